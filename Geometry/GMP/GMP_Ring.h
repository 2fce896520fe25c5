// Rings and areas.
//
// A ring is a closed path: while its last stored segment does not end at its start point
// it reports one more segment, a line back to the start, built on each request and never
// stored; storing the ring closes it explicitly. A ring has a kind (2 outer, 1 inner) and
// child rings of the other kind (holes, islands) in its path collection. A child knows its
// owner by a plain back link that the owner clears when it lets the child go, so a tree of
// rings holds no reference cycle.
//
// Records: a ring is 12 bytes (its header and the path's), an area its header and the
// geometry record (type 6). Segment form of a ring: its record, the path's stored
// segments, u32 child count, then each child's record and its segment form (so every
// child's record stands twice in a row). Nesting read from a stream is bounded.
#pragma once

#include <cstdint>

#include "GMP_Path.h"
#include "GMP_PolycurveWalk.h"

namespace GMP {

class RingC : public PathC {
public:
    explicit RingC(RefPtrC<SpatialReferenceC> pRef = nullptr);
    ~RingC() override;

    uint32_t GetType() const override { return GMP_RING; }
    bool IsEmpty() const override { return GetSegmentCount() == 0; }
    void SetEmpty() override;
    void SetSpatialReference(const RefPtrC<SpatialReferenceC>& pRef) override;
    StatusT Project(const RefPtrC<SpatialReferenceC>& pTarget,
                    GeoTransformationSetC* pTransformationSet) override;
    double GetLength() const override;

    uint32_t GetSegmentCount() const override;
    StatusT GetSegment(uint32_t ulIndex, RefPtrC<SegmentC>& pSegment) const override;
    StatusT AppendSegment(SegmentC* pSegment) override;
    StatusT InsertSegment(SegmentC* pSegment, uint32_t ulIndex) override;
    StatusT InsertSegments(uint32_t, SegmentC* const*, uint32_t) override { return E_NOTIMPL; }
    StatusT RemoveSegment(uint32_t ulIndex) override;
    StatusT RemoveAllSegments() override;
    StatusT ReplaceSegment(uint32_t ulIndex, SegmentC* pSegment) override;
    StatusT InsertSegmentInPath(SegmentC* p, uint32_t a, uint32_t b) override {
        return PolycurveC::InsertSegmentInPath(p, a, b);
    }
    StatusT RemoveSegmentInPath(uint32_t a, uint32_t b) override {
        return PolycurveC::RemoveSegmentInPath(a, b);
    }
    StatusT ReplaceSegmentInPath(uint32_t a, uint32_t b, SegmentC* p) override {
        return PolycurveC::ReplaceSegmentInPath(a, b, p);
    }
    StatusT ReadSegments(StreamC& oStream) override;
    StatusT CommitSegments(SegmentsPartManagerC* pManager) override;
    StatusT WriteSegments(StreamC& oStream) override;
    StatusT GetSegmentsSize(uint32_t* pulSize) override;
    StatusT AttachSegmentStore(SegmentsPartManagerC* pManager) override;
    double GetArea() const override;
    bool CanAddPath(const RefPtrC<PolycurveC>& p) const override { return p && p->GetType() == GMP_RING; }

    StatusT Translate(const TranslationC&) override { return E_NOTIMPL; }
    StatusT Rotate(const RotationC&, const Point3DC*) override { return E_NOTIMPL; }
    StatusT Scale(const TranslationC& oFactors) override;

    uint32_t GetSizeMax() const override { return 12; }
    StatusT Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) override;
    StatusT Load(StreamC& oStream) override;

    StatusT AddRing(const RefPtrC<RingC>& pChild);
    StatusT RemoveRing(uint32_t ulIndex);
    RingC* GetOwner() const { return m_pOwner; }
    uint32_t GetKind() const { return m_ulKind; }
    StatusT SetKind(uint32_t ulKind);
    bool IsClosed() const { return m_bClosed; }

private:
    StatusT CloseExplicitly();
    StatusT RebuildClosure();
    void ReleaseChildren();
    StatusT ReadBounded(StreamC& oStream, uint32_t ulDepth);
    RefPtrC<RingC> ChildAt(uint32_t i) const;

    bool m_bClosed = false;
    Point3DC m_oStart;
    RingC* m_pOwner = nullptr;  // not counted: the owner holds the child
    uint32_t m_ulKind = 2;
};

class Area2DC : public PathsCurveC {
public:
    explicit Area2DC(RefPtrC<SpatialReferenceC> pRef = nullptr);
    ~Area2DC() override;

    uint32_t GetType() const override { return GMP_AREA2D; }
    // The checks, then E_NOTIMPL.
    StatusT Intersect(const CurveC* pOther, Point3DCollectionC* pPoints, int32_t lExtension,
                      double* pdStation) const override;

    StatusT AppendSegment(SegmentC* pSegment) override;
    StatusT RemoveAllSegments() override;
    StatusT ReadSegments(StreamC& oStream) override;
    StatusT CommitSegments(SegmentsPartManagerC* pManager) override;
    StatusT AttachSegmentStore(SegmentsPartManagerC* pManager) override;
    double GetArea() const override { return GetPathCollection().GetTotalArea(); }

    StatusT Translate(const TranslationC&) override { return E_NOTIMPL; }
    StatusT Rotate(const RotationC&, const Point3DC*) override { return E_NOTIMPL; }
    StatusT Scale(const TranslationC& oFactors) override;

    StatusT AddRing(const RefPtrC<RingC>& pRing);
    StatusT RemoveRing(uint32_t ulIndex) { return RemovePath(ulIndex); }
    static RefPtrC<RingC> GetRing(const PolycurveC& oCurve, uint32_t ulIndex);
    StatusT FindRingOfSegment(uint32_t ulIndex, RefPtrC<RingC>& pRing, uint32_t* pulStart = nullptr) const;
};

}  // namespace GMP
