// Polylines: the line geometry of a feature, one or more paths in a path collection.
//
// A segment that starts where the last non-empty path ends (Point3DC equality, ids
// included) continues it; any other segment opens a path (an empty path waiting is
// reused). A 3D polyline owns a second 2D polyline that follows its vertical moves only.
//
// Records: a 2D polyline is its header and the geometry record (type 4); a 3D polyline is
// its header and geometry record (type 5), the 2D part's header and geometry record (type
// 5, the same reserved size), then the second polyline's record.
// Stored segments: u32 path count, then each path's 6-byte record and stored segments.
#pragma once

#include <cstdint>

#include "GMP_Path.h"
#include "GMP_PolycurveWalk.h"

namespace GMP {

class Polyline2DC : public PathsCurveC {
public:
    explicit Polyline2DC(RefPtrC<SpatialReferenceC> pRef = nullptr);
    ~Polyline2DC() override;

    uint32_t GetType() const override { return GMP_POLYLINE2D; }
    // Lines only: the first hit of a segment.
    StatusT Intersect(const CurveC* pOther, Point3DCollectionC* pPoints, int32_t lExtension,
                      double* pdStation) const override;
    // The perpendicular of the segment at the station.
    StatusT GetPerpendicular(double dStation, double dLength, SegmentC* pLine,
                             int32_t lExtension) const override;

    StatusT AppendSegment(SegmentC* pSegment) override;
    StatusT RemoveAllSegments() override;
    StatusT ReadSegments(StreamC& oStream) override;
    StatusT CommitSegments(SegmentsPartManagerC* pManager) override;
    StatusT AttachSegmentStore(SegmentsPartManagerC* pManager) override;

    StatusT Translate(const TranslationC& oTranslation) override;
    StatusT Rotate(const RotationC& oRotation, const Point3DC* pCentre) override;
    StatusT Scale(const TranslationC& oFactors) override;

protected:
    template <class F>
    StatusT RebuildFrom(F&& fnTransform);
    bool IsPlane() const;
};

class Polyline3DC : public Polyline2DC {
public:
    Polyline3DC();
    ~Polyline3DC() override;

    uint32_t GetType() const override { return GMP_POLYLINE3D; }
    Polyline2DC* GetSecondPolyline() const { return m_pSecond.Get(); }

    bool IsEmpty() const override;
    void SetEmpty() override;
    void SetSpatialReference(const RefPtrC<SpatialReferenceC>& pRef) override;
    StatusT Translate(const TranslationC& oTranslation) override;
    StatusT Scale(const TranslationC& oFactors) override;

    uint32_t GetSizeMax() const override;
    StatusT Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) override;
    StatusT Load(StreamC& oStream) override;
    bool IsDirty() const override;

private:
    RefPtrC<Polyline2DC> m_pSecond;
};

}  // namespace GMP
