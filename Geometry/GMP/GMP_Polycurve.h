// Polycurves: curves made of several segments (paths, polylines, rings, areas), and the
// ordered path collection that a polycurve owns.
//
// The segments of a polycurve are numbered across its paths in collection order: path k
// holds the global indices S_k .. S_k + n_k - 1, where S_k sums the segment counts of the
// paths before it. A path keeps its segments itself and leaves its own collection empty.
// The polycurve's stored record is the geometry record; segments are stored through the
// segment-storage operations of the concrete classes.
#pragma once

#include <cstdint>
#include <vector>

#include "GMP_Curve.h"

namespace GMP {

class PolycurveC;
class SegmentsPartManagerC;

class PathCollectionC {
public:
    PathCollectionC() = default;
    PathCollectionC(const PathCollectionC&) = default;
    PathCollectionC& operator=(const PathCollectionC&) = default;
    virtual ~PathCollectionC() = default;

    // A null reference changes nothing.
    virtual void SetSpatialReference(const RefPtrC<SpatialReferenceC>& pRef);

    StatusT Add(const RefPtrC<PolycurveC>& pPath);
    uint32_t GetCount() const { return static_cast<uint32_t>(m_aPaths.size()); }
    StatusT GetAt(uint32_t ulIndex, RefPtrC<PolycurveC>& pPath) const;
    StatusT RemoveAt(uint32_t ulIndex);
    void Clear() { m_aPaths.clear(); }
    // Without paths: the collection's own (empty) point.
    Point3DC* GetStartPoint();
    Point3DC* GetEndPoint();
    const Point3DC* GetStartPoint() const;
    const Point3DC* GetEndPoint() const;
    uint32_t GetSegmentCount() const;
    StatusT GetSegment(uint32_t ulIndex, RefPtrC<SegmentC>& pSegment) const;
    // The path that holds a global index, and the global index of its first segment.
    StatusT FindPathOfSegment(uint32_t ulIndex, RefPtrC<PolycurveC>& pPath,
                              uint32_t* pulPathStart = nullptr) const;
    // The sum of the defined areas of the paths (0.0 without any).
    double GetTotalArea() const;

private:
    std::vector<RefPtrC<PolycurveC>> m_aPaths;
    Point3DC m_oPoint;
};

class PolycurveC : public CurveC {
public:
    PolycurveC() = default;
    ~PolycurveC() override = default;

    uint32_t GetPathCount() const { return m_oPaths.GetCount(); }
    StatusT GetPath(uint32_t ulIndex, RefPtrC<PolycurveC>& pPath) const {
        return m_oPaths.GetAt(ulIndex, pPath);
    }
    StatusT FindPathOfSegment(uint32_t ulIndex, RefPtrC<PolycurveC>& pPath) const {
        return m_oPaths.FindPathOfSegment(ulIndex, pPath);
    }
    PathCollectionC& GetPathCollection() { return m_oPaths; }
    const PathCollectionC& GetPathCollection() const { return m_oPaths; }
    // E_INVALIDARG unless CanAddPath accepts it; the dirty flag is not touched.
    StatusT AddPath(const RefPtrC<PolycurveC>& pPath);
    StatusT RemovePath(uint32_t ulIndex) { return m_oPaths.RemoveAt(ulIndex); }
    void RemoveAllPaths() { m_oPaths.Clear(); }
    // A station on a joint belongs to the segment that starts there, the total length to
    // the last segment.
    StatusT FindSegmentAtStation(double dStation, RefPtrC<SegmentC>& pSegment,
                                 uint32_t* pulIndex, double* pdStartStation) const;

    bool IsEmpty() const override;
    void SetEmpty() override;
    void SetSpatialReference(const RefPtrC<SpatialReferenceC>& pRef) override;
    Point3DC* GetStartPoint() override { return m_oPaths.GetStartPoint(); }
    Point3DC* GetEndPoint() override { return m_oPaths.GetEndPoint(); }
    const Point3DC* GetStartPoint() const override { return m_oPaths.GetStartPoint(); }
    const Point3DC* GetEndPoint() const override { return m_oPaths.GetEndPoint(); }
    double GetStartDirection() const override;
    double GetEndDirection() const override;
    double GetStartRadius() const override;
    double GetEndRadius() const override;
    // The nearest hit over the paths; on a tie the earlier path.
    StatusT HitTest(const Point3DC& oPoint, double dTolerance, Point3DC* pHit,
                    double* pdDistance) const override;

    virtual uint32_t GetSegmentCount() const = 0;
    // By global index through the paths.
    virtual StatusT GetSegment(uint32_t ulIndex, RefPtrC<SegmentC>& pSegment) const;
    virtual StatusT AppendSegment(SegmentC* pSegment) = 0;
    virtual StatusT InsertSegmentInPath(SegmentC* pSegment, uint32_t ulPath, uint32_t ulPosition);
    virtual StatusT InsertSegment(SegmentC* pSegment, uint32_t ulIndex) = 0;
    virtual StatusT InsertSegments(uint32_t ulCount, SegmentC* const* ppSegments,
                                   uint32_t ulIndex) = 0;
    virtual StatusT RemoveSegmentInPath(uint32_t ulPath, uint32_t ulPosition);
    virtual StatusT RemoveSegment(uint32_t ulIndex) = 0;
    virtual StatusT RemoveAllSegments() = 0;
    virtual StatusT ReplaceSegmentInPath(uint32_t ulPath, uint32_t ulPosition, SegmentC* pSegment);
    virtual StatusT ReplaceSegment(uint32_t ulIndex, SegmentC* pSegment);
    virtual StatusT ReadSegments(StreamC& oStream) = 0;
    virtual StatusT CommitSegments(SegmentsPartManagerC* pManager) = 0;
    virtual StatusT WriteSegments(StreamC& oStream) = 0;
    virtual StatusT GetSegmentsSize(uint32_t* pulSize) = 0;
    virtual StatusT AttachSegmentStore(SegmentsPartManagerC* pManager) = 0;
    virtual SegmentsPartManagerC* GetSegmentStore() = 0;
    virtual double GetArea() const { return kUndefined; }
    virtual bool IsItemAccepted(const void*) const { return true; }
    // A bare polycurve and a path take no paths.
    virtual bool CanAddPath(const RefPtrC<PolycurveC>&) const { return false; }

protected:
    PolycurveC(const PolycurveC&) = default;
    PolycurveC& operator=(const PolycurveC&) = default;

    // Runs fn on the path that holds the global index with the local position; dirty on
    // success.
    template <class F>
    StatusT AtGlobalIndex(uint32_t ulIndex, F&& fn);
    template <class F>
    StatusT AtPath(uint32_t ulPath, F&& fn);

private:
    PathCollectionC m_oPaths;
};

}  // namespace GMP
