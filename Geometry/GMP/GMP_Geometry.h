// The abstract geometry and the interfaces that every geometry shares.
//
// Stored geometry record (nested in every concrete geometry's record, little-endian):
//   0  u16  version word 0x100
//   2  u32  reserved size (spatial reference record + 9 = 24 when new)
//   6  u16  geometry type code (low 16 bits of GetType)
//   8  u8   kind of spatial reference: 0 unknown, 1 geographic, 2 projected
//   9  ..   the spatial reference's own record (15 bytes)
// A loaded geometry always points at one of the shared spatial-reference instances.
#pragma once

#include <cstdint>
#include <memory>

#include "GMP_RefCount.h"
#include "GMP_SpatialReference.h"
#include "GMP_Stream.h"
#include "GMP_Types.h"

namespace GMP {

class EnvelopeC;
class Point3DC;
class TranslationC;
class RotationC;
class CompositeTransformC;
class GeoTransformationSetC;

class TransformC {
public:
    virtual ~TransformC() = default;
    virtual StatusT Translate(const TranslationC& oTranslation) = 0;
    // About pCentre, or about the origin when it is null.
    virtual StatusT Rotate(const RotationC& oRotation, const Point3DC* pCentre) = 0;
    // The three components of oFactors scale x, y and z.
    virtual StatusT Scale(const TranslationC& oFactors) = 0;
    // Rotation, then scaling, then translation.
    virtual StatusT Transform(const CompositeTransformC& oTransform) = 0;
};

class HitTestC {
public:
    virtual ~HitTestC() = default;
    // S_OK when the geometry lies within dTolerance of the point in the horizontal plane.
    virtual StatusT HitTest(const Point3DC& oPoint, double dTolerance, Point3DC* pHit,
                            double* pdDistance) const = 0;
};

class GeometryBaseC : public RefCountC {
public:
    virtual uint32_t GetType() const = 0;
};

class GeometryC : public GeometryBaseC, public PersistStreamC, public TransformC {
public:
    GeometryC();
    GeometryC(const GeometryC& o);
    GeometryC& operator=(const GeometryC& o);
    ~GeometryC() override;

    virtual bool IsEmpty() const = 0;
    virtual void SetEmpty() = 0;
    // A null reference leaves the geometry unchanged.
    virtual void SetSpatialReference(const RefPtrC<SpatialReferenceC>& pRef);
    // Dimension 1 horizontal, 2 spatial.
    virtual StatusT GetDistance(const Point3DC& oPoint, double* pdDistance,
                                uint32_t ulDimension) const = 0;
    virtual StatusT GetEnvelope(EnvelopeC& oEnvelope) const = 0;
    virtual StatusT Project(const RefPtrC<SpatialReferenceC>& pTarget,
                            GeoTransformationSetC* pTransformationSet) = 0;
    virtual bool IsProjected() const;

    const RefPtrC<SpatialReferenceC>& GetSpatialReferenceRef() const { return m_pSpatialRef; }
    bool HasSameSpatialReference(const GeometryC& o) const;

    // Persistent stream: the geometry record (version 1.0).
    void GetClassVersion(uint8_t& ucMajor, uint8_t& ucMinor) const override {
        ucMajor = 1;
        ucMinor = 0;
    }
    uint32_t GetSizeMax() const override;
    StatusT Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) override;
    StatusT Load(StreamC& oStream) override;

protected:
    // The common checks of GetDistance: empty, not projected, other spatial reference.
    StatusT CheckDistanceArgs(const GeometryC& oOther) const;
    // Steps of Project shared by every class: S_FALSE-like 1 means "done, unchanged".
    StatusT ProjectPrecheck(const RefPtrC<SpatialReferenceC>& pTarget) const;

    RefPtrC<SpatialReferenceC> m_pSpatialRef;
    std::unique_ptr<uint8_t[]> m_pGeomScratch;
};

}  // namespace GMP
