// What the polycurves that hold their segments in paths (polylines, areas) share: walks
// over the polycurve-wide segment index and over the paths, and PathsCurveC, their base.
#pragma once

#include <cstdint>

#include "GMP_Polycurve.h"
#include "GMP_SegmentsPartManager.h"
#include "GMP_Stream.h"

namespace GMP::Walk {

// The sum of the paths' defined lengths; undefined when none is defined or not projected.
double SumOfPathLengths(const PolycurveC& oCurve);
// The union of the paths' envelopes, with the curve's spatial reference.
StatusT UnionOfPathEnvelopes(const PolycurveC& oCurve, EnvelopeC& oEnvelope);
// The point at a station measured along the segments (measure 0 x, 1 y, 2 length); a joint
// belongs to the earlier segment; E_FAIL when no segment takes the station.
StatusT PointAtStation(const PolycurveC& oCurve, double dStation, double dOffset, Point3DC* pPoint,
                       int32_t lMeasure, int32_t lExtension, double* pdDirection, double* pdRadius);
// The nearest segment's station (from the curve's start) and offset of a point.
StatusT StationAndOffset(const PolycurveC& oCurve, const Point3DC* pPoint, int32_t lMeasure,
                         Point3DC* pFoot, int32_t lExtension, double* pdStation, double* pdOffset,
                         double* pdDirection);
// Runs fn(path, position within it) on the path that holds a polycurve-wide index.
template <class F>
StatusT AtIndex(const PolycurveC& oCurve, uint32_t ulIndex, F&& fn) {
    RefPtrC<PolycurveC> p;
    uint32_t ulStart = 0;
    if (oCurve.GetPathCollection().FindPathOfSegment(ulIndex, p, &ulStart) < 0 || !p) return E_INVALIDARG;
    return fn(*p, ulIndex - ulStart);
}

// The same on a curve that then counts as changed (its dirty flag set on success).
template <class F>
StatusT AtIndexDirty(PolycurveC& oCurve, uint32_t ulIndex, F&& fn) {
    const StatusT hr = AtIndex(oCurve, ulIndex, fn);
    if (hr < 0) return hr;
    oCurve.SetDirty(true);
    return S_OK;
}

// Appends a segment to the last non-empty path when it continues it (Point3DC equality),
// else to the first empty path, else to a new path from fnNew. Paths for which fnSkip is
// true (closed rings) are passed over in the backward search.
template <class FNew, class FSkip>
StatusT AppendByConnection(PolycurveC& oCurve, SegmentC* pSegment, FNew&& fnNew, FSkip&& fnSkip) {
    if (!pSegment) return E_INVALIDARG;
    const PathCollectionC& oPaths = oCurve.GetPathCollection();
    RefPtrC<PolycurveC> pTarget;
    for (uint32_t i = oPaths.GetCount(); i-- > 0;) {
        RefPtrC<PolycurveC> p;
        if (oPaths.GetAt(i, p) < 0 || !p || p->GetSegmentCount() == 0 || fnSkip(*p)) continue;
        const Point3DC* pEnd = p->GetEndPoint();
        const Point3DC* pStart = pSegment->GetStartPoint();
        if (!pEnd || !pStart || pEnd->IsEmpty() || pStart->IsEmpty()) return E_FAIL;
        if (*pEnd == *pStart) pTarget = p;
        break;
    }
    for (uint32_t i = 0; !pTarget && i < oPaths.GetCount(); ++i) {
        RefPtrC<PolycurveC> p;
        if (oPaths.GetAt(i, p) >= 0 && p && p->GetSegmentCount() == 0) pTarget = p;
    }
    if (!pTarget) {
        StatusT hr = fnNew(pTarget);
        if (hr < 0) return hr;
    }
    const StatusT hr = pTarget->AppendSegment(pSegment);
    if (hr < 0) return hr;
    oCurve.SetDirty(true);
    return S_OK;
}

// Bytes WriteSegmentsOfPaths needs: 4 + each path's record and stored segments.
StatusT SegmentsSizeOfPaths(PolycurveC& oCurve, uint32_t* pulSize);
// The path count, then each path's record and stored segments; GMP_E_NOSPACE (nothing
// written) when the stream has less room than that.
StatusT WriteSegmentsOfPaths(PolycurveC& oCurve, StreamC& oStream);

// Reads what WriteSegmentsOfPaths wrote: the path count, then each path's record and
// stored segments, each path made by fnMake and handed to fnAdd. ulMinPathBytes is the
// least a stored path takes, so that a damaged count fails before anything is allocated.
template <class FMake, class FAdd>
StatusT ReadSegmentsOfPaths(StreamC& oStream, uint32_t ulMinPathBytes, FMake&& fnMake,
                            FAdd&& fnAdd) {
    uint32_t ulPaths = 0;
    StatusT hr = oStream.ReadU32(ulPaths);
    if (hr < 0) return hr;
    if (uint64_t{ulPaths} * ulMinPathBytes > oStream.GetLength() - oStream.GetPosition())
        return E_FAIL;
    for (uint32_t i = 0; i < ulPaths; ++i) {
        auto p = fnMake();
        if ((hr = p->Load(oStream)) < 0 || (hr = p->ReadSegments(oStream)) < 0) return hr;
        fnAdd(p);
    }
    return S_OK;
}

// The record of a geometry that stores only its header and the geometry record.
template <class T>
StatusT SaveGeometryRecord(T& o, StreamC& oStream, bool bNewRecord, bool bClearDirty) {
    uint32_t ulReserved = 0;
    StatusT hr = o.WriteHeader(oStream, bNewRecord, &ulReserved);
    if (hr < 0) return hr;
    if ((hr = o.GeometryC::Save(oStream, true, bClearDirty)) < 0) return hr;
    if (!bNewRecord) o.SkipRest(oStream, ulReserved);
    return o.PersistStreamC::Save(oStream, bNewRecord, bClearDirty);
}
template <class T>
StatusT LoadGeometryRecord(T& o, StreamC& oStream) {
    uint32_t ulReserved = 0;
    StatusT hr = o.ReadHeader(oStream, nullptr, nullptr, &ulReserved);
    if (hr < 0) return hr;
    if ((hr = o.GeometryC::Load(oStream)) < 0) return hr;
    o.SetDirty(false);
    o.SkipRest(oStream, ulReserved);
    return S_OK;
}

}  // namespace GMP::Walk

namespace GMP {

// The base of the 2D polyline (its paths are paths) and the area (its paths are rings): a
// curve made of the paths of its collection, measured along them, whose segments may be
// kept in one segment store, and whose record is its header and the geometry record.
class PathsCurveC : public PolycurveC {
public:
    uint32_t GetSegmentCount() const override { return GetPathCollection().GetSegmentCount(); }
    StatusT InsertSegment(SegmentC* pSegment, uint32_t ulIndex) override;
    StatusT InsertSegments(uint32_t ulCount, SegmentC* const* ppSegments, uint32_t ulIndex) override;
    StatusT RemoveSegment(uint32_t ulIndex) override;
    StatusT GetSegmentsSize(uint32_t* pulSize) override;
    StatusT WriteSegments(StreamC& oStream) override;
    SegmentsPartManagerC* GetSegmentStore() override { return m_pStore.Get(); }
    bool CanAddPath(const RefPtrC<PolycurveC>& pPath) const override {
        return pPath && pPath->GetType() == m_ulPathType;
    }

    // The distance is set undefined; the checks (empty, not projected, another reference, a
    // point without x or y for dimension 1), then E_NOTIMPL.
    StatusT GetDistance(const Point3DC& oPoint, double* pdDistance, uint32_t ulDimension) const override;
    StatusT GetEnvelope(EnvelopeC& oEnvelope) const override;
    // Every path, then the curve, takes the target reference.
    StatusT Project(const RefPtrC<SpatialReferenceC>& pTarget,
                    GeoTransformationSetC* pTransformationSet) override;
    double GetLength() const override;
    StatusT GetPointAt(double dStation, double dOffset, Point3DC* pPoint, int32_t lMeasure,
                       int32_t lExtension, double* pdDirection, double* pdRadius) const override;
    StatusT GetStationOffset(const Point3DC* pPoint, int32_t lMeasure, Point3DC* pFoot,
                             int32_t lExtension, double* pdStation, double* pdOffset,
                             double* pdDirection) const override;
    // Not computed for these curves: the out line is set empty; an empty curve E_FAIL, not
    // projected GMP_E_NOTPROJECTED, otherwise E_NOTIMPL.
    StatusT GetPerpendicular(double dStation, double dLength, SegmentC* pLine,
                             int32_t lExtension) const override;
    StatusT GetTangent(double dStation, double dLength, SegmentC* pLine,
                       int32_t lExtension) const override;
    StatusT Transform(const CompositeTransformC&) override { return E_NOTIMPL; }

    uint32_t GetSizeMax() const override { return GeometryC::GetSizeMax() + 6; }
    StatusT Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) override;
    StatusT Load(StreamC& oStream) override;

protected:
    // ulPathType: the geometry type of the paths the curve takes.
    explicit PathsCurveC(uint32_t ulPathType) : m_ulPathType(ulPathType) {}

    // The checks that open Intersect: an empty curve E_FAIL, an empty other curve
    // E_INVALIDARG, not projected GMP_E_NOTPROJECTED, another reference GMP_E_SRMISMATCH.
    StatusT CheckOtherCurve(const CurveC* pOther) const;

    RefPtrC<SegmentsPartManagerC> m_pStore;

private:
    uint32_t m_ulPathType;
};

}  // namespace GMP
