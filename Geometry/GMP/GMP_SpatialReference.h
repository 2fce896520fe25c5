// Spatial references: the kind of coordinate system a geometry's coordinates are given in.
//
// A spatial reference owns a coordinate-system record: the kinds (system, geodetic datum,
// height) and four optional parameter objects of the coordinate conversion (ellipsoid,
// projection, geoid model, LGRM model). Only the kinds are stored; the parameter objects are
// set at run time. The projection of geometries lives in GMP_Projection.h.
//
// Stored record of a concrete spatial reference (15 bytes, little-endian):
//   0  u16  version word 0x100 of the concrete class
//   2  u32  reserved size 15
//   6  u16  version word 0x100 of the spatial-reference base
//   8  u32  reserved size 15 (the header step asks the object, i.e. the concrete class)
//  12  u8   system kind
//  13  u8   geodetic datum kind
//  14  u8   height kind
#pragma once

#include <cstdint>
#include <memory>

#include "GMP_RefCount.h"
#include "GMP_Stream.h"
#include "GMP_Types.h"
#include "SDI_Position.h"

namespace CVT {
class EllipsoidC;
class ProjectionC;
class GeoidModelC;
class LGRMModelC;
}  // namespace CVT

namespace GMP {

// The three kinds of a coordinate system (system 1 Cartesian, 2 geodetic, 3 grid, 4 height
// only; datum 0 global, 1 local, 2 secondary grid; height 0 none, 1 ellipsoidal,
// 2 orthometric), as the spatial data services describe them.
using CrsKindsT = SDI::CoordinateReferenceSystemC;

// The coordinate-system record of a spatial reference: the kinds and the optional, owned
// parameter objects (null until set).
struct CoordSysRecordT {
    CoordSysRecordT();
    CoordSysRecordT(const CoordSysRecordT& o);
    ~CoordSysRecordT();

    SDI::CoordinateReferenceSystemC oCrs;
    std::unique_ptr<CVT::EllipsoidC> pEllipsoid;
    std::unique_ptr<CVT::ProjectionC> pProjection;
    std::unique_ptr<CVT::GeoidModelC> pGeoidModel;
    std::unique_ptr<CVT::LGRMModelC> pLgrmModel;
};

// Ellipsoid equality of spatial references: both absent, or both present with bit-for-bit
// equal semi-major axis and flattening.
bool IsSameEllipsoid(const CVT::EllipsoidC* a, const CVT::EllipsoidC* b);

inline constexpr uint32_t kSpatialReferenceRecordSize = 15;

class SpatialReferenceC : public RefCountC, public PersistStreamC {
public:
    enum KindT : uint32_t { UNKNOWN = 0, GEOGRAPHIC = 1, PROJECTED = 2 };

    ~SpatialReferenceC() override;

    virtual uint32_t GetType() const = 0;
    // Level 2: equal system and datum kinds; levels 1 and 3: equal height kinds; every level:
    // equal type and equal ellipsoids.
    virtual bool IsEqual(const RefPtrC<SpatialReferenceC>& other, uint16_t usLevel) const;
    virtual StatusT SetCRS(const SDI::CoordinateReferenceSystemC& oCrs);
    virtual const SDI::CoordinateReferenceSystemC& GetCRS() const { return m_pRecord->oCrs; }
    virtual uint32_t GetSystemKind() const { return m_pRecord->oCrs.GetSystemKind(); }
    virtual StatusT SetSystemKind(uint32_t k);
    virtual uint32_t GetDatumKind() const { return m_pRecord->oCrs.GetDatumKind(); }
    virtual StatusT SetDatumKind(uint32_t k);
    virtual uint32_t GetHeightKind() const { return m_pRecord->oCrs.GetHeightKind(); }
    virtual StatusT SetHeightKind(uint32_t k);
    // Null removes the ellipsoid; otherwise the record keeps a copy.
    virtual StatusT SetEllipsoid(const CVT::EllipsoidC* pEllipsoid);
    virtual const CVT::EllipsoidC* GetEllipsoid() const { return m_pRecord->pEllipsoid.get(); }
    virtual bool IsCompatible(const SDI::CoordinateReferenceSystemC& oCrs) const;
    virtual bool IsValidSystemKind(uint32_t k) const = 0;
    virtual bool IsValidDatumKind(uint32_t k) const = 0;
    virtual bool IsValidHeightKind(uint32_t k) const = 0;

    // Persistent stream: version 1.0, 15 bytes.
    void GetClassVersion(uint8_t& ucMajor, uint8_t& ucMinor) const override {
        ucMajor = 1;
        ucMinor = 0;
    }
    uint32_t GetSizeMax() const override { return kSpatialReferenceRecordSize; }
    StatusT Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) override;
    StatusT Load(StreamC& oStream) override;

protected:
    SpatialReferenceC(uint32_t ulSystem, uint32_t ulDatum, uint32_t ulHeight);
    SpatialReferenceC(const SpatialReferenceC& o);
    SpatialReferenceC& operator=(const SpatialReferenceC&) = delete;

    std::unique_ptr<CoordSysRecordT> m_pRecord;
    std::unique_ptr<uint8_t[]> m_pScratch;
};

class UnknownCoordinateSystemC final : public SpatialReferenceC {
public:
    explicit UnknownCoordinateSystemC(uint32_t ulSystemKind = 3);
    uint32_t GetType() const override { return UNKNOWN; }
    bool IsValidSystemKind(uint32_t k) const override { return k <= 4; }
    bool IsValidDatumKind(uint32_t k) const override { return k <= 2; }
    bool IsValidHeightKind(uint32_t k) const override { return k <= 2; }
    // An unknown system has no ellipsoid and cannot get one.
    StatusT SetEllipsoid(const CVT::EllipsoidC*) override { return E_FAIL; }
};

class GeographicCoordinateSystemC final : public SpatialReferenceC {
public:
    // WGS 1984 ellipsoid.
    GeographicCoordinateSystemC();
    uint32_t GetType() const override { return GEOGRAPHIC; }
    bool IsValidSystemKind(uint32_t k) const override { return k == 1 || k == 2; }
    bool IsValidDatumKind(uint32_t k) const override { return k <= 1; }
    bool IsValidHeightKind(uint32_t k) const override { return k == 1; }
};

class ProjectedCoordinateSystemC final : public SpatialReferenceC {
public:
    ProjectedCoordinateSystemC() : SpatialReferenceC(3, 1, 2) {}
    uint32_t GetType() const override { return PROJECTED; }
    bool IsValidSystemKind(uint32_t k) const override { return k == 3 || k == 4; }
    bool IsValidDatumKind(uint32_t k) const override { return k == 1 || k == 2; }
    bool IsValidHeightKind(uint32_t k) const override { return k == 1 || k == 2; }

    // A setter with an object keeps a copy of it, one with null removes the parameter.
    StatusT SetProjection(const CVT::ProjectionC* pProjection);
    const CVT::ProjectionC* GetProjection() const { return m_pRecord->pProjection.get(); }
    StatusT SetGeoidModel(const CVT::GeoidModelC* pModel);
    const CVT::GeoidModelC* GetGeoidModel() const { return m_pRecord->pGeoidModel.get(); }
    StatusT SetLgrmModel(const CVT::LGRMModelC* pModel);
    const CVT::LGRMModelC* GetLgrmModel() const { return m_pRecord->pLgrmModel.get(); }
};

// The process-wide instances shared by every loaded geometry: kind 0 (and any unknown
// kind) the unknown system of system kind 3, 1 geographic, 2 projected. Created on first
// request, released at program end.
RefPtrC<SpatialReferenceC> GetSharedSpatialReference(uint32_t ulKind);

// Equality used before geometries combine coordinates: false when either is null; IsEqual
// at level 3 when neither is unknown, otherwise equal kind triples.
bool IsSameSpatialReference(const RefPtrC<SpatialReferenceC>& a,
                            const RefPtrC<SpatialReferenceC>& b);

}  // namespace GMP
