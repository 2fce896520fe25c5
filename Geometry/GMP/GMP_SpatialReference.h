// Spatial references: the kind of coordinate system a geometry's coordinates are given in.
//
// This unit holds the coordinate-system kinds (system, geodetic datum, height), their
// validity per class, equality and the stored record. The parameter objects of projected
// systems (ellipsoid, projection, geoid and grid models) and the projection of geometries
// through the coordinate conversion are not part of it.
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

#include "GMP_RefCount.h"
#include "GMP_Stream.h"
#include "GMP_Types.h"

namespace GMP {

// The three kinds of a coordinate system (system 1 Cartesian, 2 geodetic, 3 grid; datum
// 0 global, 1 local; height 0 none, 1 ellipsoidal, 2 orthometric).
struct CrsKindsT {
    uint8_t ucSystem = 0;
    uint8_t ucDatum = 1;
    uint8_t ucHeight = 0;
    bool operator==(const CrsKindsT&) const = default;
};

inline constexpr uint32_t kSpatialReferenceRecordSize = 15;

class SpatialReferenceC : public RefCountC, public PersistStreamC {
public:
    enum KindT : uint32_t { UNKNOWN = 0, GEOGRAPHIC = 1, PROJECTED = 2 };

    ~SpatialReferenceC() override = default;

    virtual uint32_t GetType() const = 0;
    virtual bool IsEqual(const RefPtrC<SpatialReferenceC>& other, uint16_t usLevel) const;
    virtual StatusT SetCRS(const CrsKindsT& kinds);
    virtual CrsKindsT GetCRS() const { return m_oKinds; }
    virtual uint32_t GetSystemKind() const { return m_oKinds.ucSystem; }
    virtual StatusT SetSystemKind(uint32_t k);
    virtual uint32_t GetDatumKind() const { return m_oKinds.ucDatum; }
    virtual StatusT SetDatumKind(uint32_t k);
    virtual uint32_t GetHeightKind() const { return m_oKinds.ucHeight; }
    virtual StatusT SetHeightKind(uint32_t k);
    virtual bool IsCompatible(const CrsKindsT& kinds) const;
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
    SpatialReferenceC(uint8_t ucSystem, uint8_t ucDatum, uint8_t ucHeight);
    SpatialReferenceC(const SpatialReferenceC&) = default;

    CrsKindsT m_oKinds;
};

class UnknownCoordinateSystemC final : public SpatialReferenceC {
public:
    explicit UnknownCoordinateSystemC(uint32_t ulSystemKind = 3);
    uint32_t GetType() const override { return UNKNOWN; }
    bool IsValidSystemKind(uint32_t k) const override { return k <= 4; }
    bool IsValidDatumKind(uint32_t k) const override { return k <= 2; }
    bool IsValidHeightKind(uint32_t k) const override { return k <= 2; }
};

class GeographicCoordinateSystemC final : public SpatialReferenceC {
public:
    GeographicCoordinateSystemC() : SpatialReferenceC(2, 0, 1) {}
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
