// Paths: connected chains of segments kept in segment parts, one part in memory at a time.
//
// The path keeps its parts in its own segment-part manager; it can also be attached to a
// segment store (the parts a record keeps), whose parts it reads on demand. Edits over an
// attached store stay in the own manager until CommitSegments applies them.
//
// Layout of the parts: the path lists its parts in path order, each naming the manager that holds
// it (own or store), its data object id there, the store part it replaces (0 for none) and
// its segment count. Global indices are sums over this list, so they follow every edit.
// Store parts that were removed are remembered until the commit deletes them. After a
// commit the path is attached to the target, its own manager emptied.
//
// Stored segments (WriteSegments/ReadSegments): u32 part count m, then for each part its
// u32 byte size and its image. Sizes come from outside: a size beyond the bytes left is
// refused before anything is copied.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "GMP_Envelope.h"
#include "GMP_Polycurve.h"
#include "GMP_SegmentsPart.h"
#include "GMP_SegmentsPartManager.h"

namespace GMP {

class PathC : public PolycurveC {
public:
    explicit PathC(RefPtrC<SpatialReferenceC> pRef = nullptr);
    ~PathC() override;

    uint32_t GetType() const override { return GMP_PATH; }
    bool IsEmpty() const override { return GetSegmentCount() == 0; }
    void SetEmpty() override { RemoveAllSegments(); }
    void SetSpatialReference(const RefPtrC<SpatialReferenceC>& pRef) override;
    StatusT GetDistance(const Point3DC& oPoint, double* pdDistance,
                        uint32_t ulDimension) const override;
    StatusT GetEnvelope(EnvelopeC& oEnvelope) const override;
    StatusT Project(const RefPtrC<SpatialReferenceC>& pTarget,
                    GeoTransformationSetC* pTransformationSet) override;

    Point3DC* GetStartPoint() override;
    Point3DC* GetEndPoint() override;
    const Point3DC* GetStartPoint() const override;
    const Point3DC* GetEndPoint() const override;
    double GetLength() const override;
    double GetStartDirection() const override;
    double GetEndDirection() const override;
    double GetStartRadius() const override;
    double GetEndRadius() const override;
    GMP_CURVE_QUERY_OVERRIDES
    StatusT GetPerpendicular(double dStation, double dLength, SegmentC* pLine,
                             int32_t lExtension) const override;
    StatusT GetTangent(double dStation, double dLength, SegmentC* pLine,
                       int32_t lExtension) const override;
    StatusT HitTest(const Point3DC& oPoint, double dTolerance, Point3DC* pHit,
                    double* pdDistance) const override;

    uint32_t GetSegmentCount() const override;
    StatusT GetSegment(uint32_t ulIndex, RefPtrC<SegmentC>& pSegment) const override;
    StatusT AppendSegment(SegmentC* pSegment) override;
    StatusT InsertSegment(SegmentC* pSegment, uint32_t ulIndex) override;
    StatusT InsertSegments(uint32_t ulCount, SegmentC* const* ppSegments,
                           uint32_t ulIndex) override;
    StatusT RemoveSegment(uint32_t ulIndex) override;
    StatusT RemoveAllSegments() override;
    StatusT ReplaceSegment(uint32_t ulIndex, SegmentC* pSegment) override;
    StatusT InsertSegmentInPath(SegmentC*, uint32_t, uint32_t) override { return E_INVALIDARG; }
    StatusT RemoveSegmentInPath(uint32_t, uint32_t) override { return E_INVALIDARG; }
    StatusT ReplaceSegmentInPath(uint32_t, uint32_t, SegmentC*) override { return E_INVALIDARG; }
    StatusT ReadSegments(StreamC& oStream) override;
    StatusT CommitSegments(SegmentsPartManagerC* pManager) override;
    StatusT WriteSegments(StreamC& oStream) override;
    StatusT GetSegmentsSize(uint32_t* pulSize) override;
    StatusT AttachSegmentStore(SegmentsPartManagerC* pManager) override;
    SegmentsPartManagerC* GetSegmentStore() override;

    GMP_SEGMENT_MOVE_OVERRIDES
    StatusT Transform(const CompositeTransformC&) override { return E_NOTIMPL; }

    void GetClassVersion(uint8_t& ucMajor, uint8_t& ucMinor) const override {
        ucMajor = 1;
        ucMinor = 0;
    }
    uint32_t GetSizeMax() const override { return 6; }
    GMP_PERSIST_OVERRIDES
    bool IsDirty() const override;
    bool SetDirty(bool bFlag) override;

    // The path's own manager (tests and the ring).
    SegmentsPartManagerC* GetOwnManager() const;
    uint32_t GetPartCount() const;

protected:
    // A copy of a segment that starts at the given point.
    static RefPtrC<SegmentC> StartingAt(const SegmentC& oSegment, const Point3DC& oStart);

private:
    struct StateT;
    struct EntryT;
    template <class F>
    StatusT RebuildFrom(F&& fnTransform);
    StatusT ReplaceInPart(uint32_t ulIndex, SegmentC* pSegment);

    std::unique_ptr<StateT> m_pPath;
};

}  // namespace GMP
