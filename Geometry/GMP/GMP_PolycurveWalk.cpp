/*
 * Queries, projection and storage for a curve made of paths, done by looping over its paths or its
 * globally numbered segments and combining their answers. The loops for length, envelope, stations
 * and segment storage are free functions on a PolycurveC, and the PathsCurveC methods forward to
 * them. Station work keeps a running sum of the segments already passed, which converts between a
 * station on the whole curve and one on a single segment. Storage first computes an upper bound
 * for the size, then writes the path count and, path by path, the record followed by its segments.
 */
#include "GMP_PolycurveWalk.h"

#include <cmath>

#include "GMP_Envelope.h"
#include "GMP_SpatialReference.h"

namespace GMP::Walk {

namespace {

// Slack at both ends of a segment in PointAtStation, so that rounding in the summed extents does
// not make a station at a joint or at the curve's end miss.
constexpr double kStationTolerance = 0.0002;
// Starting value of the smallest-offset search. An offset of this size or larger is not accepted,
// and StationAndOffset reports this value as station and offset when it finds nothing.
constexpr double kNoBest = 10000000000.0;

}  // namespace

double SumOfPathLengths(const PolycurveC& oCurve) {
    if (!oCurve.IsProjected()) return kUndefined;
    double dSum = 0.0;
    bool bAny = false;
    for (uint32_t i = 0; i < oCurve.GetPathCount(); ++i) {
        RefPtrC<PolycurveC> p;
        if (oCurve.GetPath(i, p) < 0 || !p) continue;
        const double d = p->GetLength();
        if (IsUndefined(d)) continue;
        dSum += d;
        bAny = true;
    }
    // Paths with an undefined length are left out of the sum; if none has a defined length the
    // result is undefined, not 0.0.
    return bAny ? dSum : kUndefined;
}

StatusT UnionOfPathEnvelopes(const PolycurveC& oCurve, EnvelopeC& oEnvelope) {
    oEnvelope.SetEmpty();
    oEnvelope.SetSpatialReference(oCurve.GetSpatialReferenceRef());
    for (uint32_t i = 0; i < oCurve.GetPathCount(); ++i) {
        RefPtrC<PolycurveC> p;
        const StatusT hr = oCurve.GetPath(i, p);
        if (hr < 0) return hr;
        EnvelopeC e;
        // A path that has no envelope or an empty one is skipped, so a curve without usable paths
        // still returns S_OK, with an empty envelope.
        if (p->GetEnvelope(e) < 0 || e.IsEmpty()) continue;
        if (oEnvelope.IsEmpty()) {
            oEnvelope = e;
            // The assignment above may bring along the path's reference, so the curve's own is set
            // again.
            oEnvelope.SetSpatialReference(oCurve.GetSpatialReferenceRef());
        } else {
            oEnvelope.Merge(e);
        }
    }
    return S_OK;
}

// Turns the curve station into a station d on one segment and lets that segment compute the point.
// lExtension is only passed on; it does not widen the range accepted here, so a station beyond the
// ends by more than the tolerance gives E_FAIL.
StatusT PointAtStation(const PolycurveC& oCurve, double dStation, double dOffset, Point3DC* pPoint,
                       int32_t lMeasure, int32_t lExtension, double* pdDirection, double* pdRadius) {
    if (pdDirection) *pdDirection = kUndefined;
    if (pdRadius) *pdRadius = kUndefined;
    if (!oCurve.IsProjected()) return GMP_E_NOTPROJECTED;
    double a = 0.0;
    for (uint32_t i = 0; i < oCurve.GetSegmentCount(); ++i) {
        RefPtrC<SegmentC> s;
        if (oCurve.GetSegment(i, s) < 0 || !s) return E_UNEXPECTED;
        double dExtent;
        switch (lMeasure) {
            case 0: dExtent = s->GetEndPoint()->GetX() - s->GetStartPoint()->GetX(); break;
            case 1: dExtent = s->GetEndPoint()->GetY() - s->GetStartPoint()->GetY(); break;
            case 2: dExtent = s->GetLength(); break;
            default: return E_NOTIMPL;
        }
        const double d = dStation - a;
        // The first match wins, so a joint belongs to the segment that ends there, unlike in
        // FindSegmentAtStation. With lengths 10 and 20, station 10 goes to the first segment with
        // d = 10. The value is not clamped: station 10.0001 also goes there, as d = 10.0001.
        if (d >= -kStationTolerance && d <= dExtent + kStationTolerance)
            return s->GetPointAt(d, dOffset, pPoint, lMeasure, lExtension, pdDirection, pdRadius);
        a += dExtent;
    }
    return E_FAIL;
}

StatusT StationAndOffset(const PolycurveC& oCurve, const Point3DC* pPoint, int32_t lMeasure,
                         Point3DC* pFoot, int32_t lExtension, double* pdStation, double* pdOffset,
                         double* pdDirection) {
    const RefPtrC<SpatialReferenceC>& pRef = oCurve.GetSpatialReferenceRef();
    if (oCurve.IsEmpty()) return E_FAIL;
    if (!oCurve.IsProjected()) return GMP_E_NOTPROJECTED;
    if (!pPoint || !IsSameSpatialReference(pRef, pPoint->GetSpatialReferenceRef())) return GMP_E_SRMISMATCH;
    if (!pPoint->HasXY()) return E_INVALIDARG;
    if (pFoot) pFoot->SetSpatialReference(pRef);
    double dBestStation = kNoBest, dBestOffset = kNoBest, dBestDirection = 0.0;
    Point3DC oBest(pRef);
    bool bFound = false;
    StatusT hrLast = E_FAIL;
    double a = 0.0, dPrevious = 0.0;
    for (uint32_t i = 0; i < oCurve.GetSegmentCount(); ++i) {
        // The previous length is added at the top of the loop, so a is the start station of
        // segment i for the whole pass. With lengths 10 and 20, a foot at 4 on the second segment
        // gives station 14.
        a += dPrevious;
        RefPtrC<SegmentC> s;
        if (oCurve.GetSegment(i, s) < 0 || !s) return E_UNEXPECTED;
        dPrevious = s->GetLength();
        double st = 0.0, off = 0.0, dir = 0.0;
        Point3DC oFoot(pRef);
        hrLast = s->GetStationOffset(pPoint, lMeasure, &oFoot, lExtension, &st, &off, &dir);
        // Offsets are compared by magnitude because they may be negative; the signed value is what
        // gets stored. On a tie the earlier segment stays.
        if (hrLast == S_OK && std::fabs(off) < std::fabs(dBestOffset)) {
            dBestStation = a + st;
            dBestOffset = off;
            dBestDirection = dir;
            oBest = oFoot;
            bFound = true;
        }
        // Measure 0 takes the first segment that answers S_OK; the other measures go on to look
        // for a smaller offset.
        if (lMeasure == 0 && hrLast == S_OK) break;
    }
    // Outputs are written even when no segment qualified, so callers must check the result before
    // using them.
    if (pdStation) *pdStation = dBestStation;
    if (pdOffset) *pdOffset = dBestOffset;
    if (pdDirection) *pdDirection = dBestDirection;
    if (pFoot) *pFoot = oBest;
    return bFound ? S_OK : hrLast;
}

StatusT SegmentsSizeOfPaths(PolycurveC& oCurve, uint32_t* pulSize) {
    if (!pulSize) return E_POINTER;
    *pulSize = 0;
    // Starts with the 4 bytes of the path count. The sum is 64-bit so that an oversized total is
    // caught below instead of wrapping; a path with a record bound of 40 and 100 bytes of segments
    // brings it to 144.
    uint64_t ullSize = 4;
    for (uint32_t i = 0; i < oCurve.GetPathCount(); ++i) {
        RefPtrC<PolycurveC> p;
        StatusT hr = oCurve.GetPath(i, p);
        if (hr < 0) return hr;
        uint32_t ulPath = 0;
        if ((hr = p->GetSegmentsSize(&ulPath)) < 0) return hr;
        ullSize += p->GetSizeMax() + uint64_t{ulPath};
    }
    if (ullSize > UINT32_MAX) return E_FAIL;
    *pulSize = static_cast<uint32_t>(ullSize);
    return S_OK;
}

StatusT WriteSegmentsOfPaths(PolycurveC& oCurve, StreamC& oStream) {
    uint32_t ulSize = 0;
    StatusT hr = SegmentsSizeOfPaths(oCurve, &ulSize);
    if (hr < 0) return hr;
    // Checked before the first write, so a stream that is too small is refused without a partial
    // record. The size is an upper bound, so the space actually used may be less.
    if (oStream.GetFreeSize() < ulSize) return GMP_E_NOSPACE;
    if ((hr = oStream.WriteU32(oCurve.GetPathCount())) < 0) return hr;
    for (uint32_t i = 0; i < oCurve.GetPathCount(); ++i) {
        RefPtrC<PolycurveC> p;
        if ((hr = oCurve.GetPath(i, p)) < 0) return hr;
        // The record must come directly before the segments of the same path. Dirty flags are
        // cleared path by path, so a later failure does not restore those of paths already saved.
        if ((hr = p->Save(oStream, true, true)) < 0 || (hr = p->WriteSegments(oStream)) < 0) return hr;
    }
    return S_OK;
}

}  // namespace GMP::Walk

namespace GMP {

StatusT PathsCurveC::InsertSegment(SegmentC* pSegment, uint32_t ulIndex) {
    return Walk::AtIndexDirty(*this, ulIndex, [&](PolycurveC& p, uint32_t ulAt) { return p.InsertSegment(pSegment, ulAt); });
}

// The whole array goes to p in one call; it is not divided among paths.
StatusT PathsCurveC::InsertSegments(uint32_t ulCount, SegmentC* const* ppSegments, uint32_t ulIndex) {
    return Walk::AtIndexDirty(*this, ulIndex, [&](PolycurveC& p, uint32_t ulAt) {
        return p.InsertSegments(ulCount, ppSegments, ulAt);
    });
}

StatusT PathsCurveC::RemoveSegment(uint32_t ulIndex) {
    return Walk::AtIndexDirty(*this, ulIndex, [&](PolycurveC& p, uint32_t ulAt) { return p.RemoveSegment(ulAt); });
}

StatusT PathsCurveC::GetSegmentsSize(uint32_t* pulSize) { return Walk::SegmentsSizeOfPaths(*this, pulSize); }

StatusT PathsCurveC::WriteSegments(StreamC& oStream) { return Walk::WriteSegmentsOfPaths(*this, oStream); }

// Produces no distance: the checks pick the specific error, and input that passes them gets
// E_NOTIMPL with the output undefined.
StatusT PathsCurveC::GetDistance(const Point3DC& oPoint, double* pdDistance, uint32_t ulDimension) const {
    if (pdDistance) *pdDistance = kUndefined;
    if (IsEmpty()) return E_FAIL;
    if (!IsProjected()) return GMP_E_NOTPROJECTED;
    if (!IsSameSpatialReference(m_pSpatialRef, oPoint.GetSpatialReferenceRef())) return GMP_E_SRMISMATCH;
    if (ulDimension == 1 && !oPoint.HasXY()) return E_INVALIDARG;
    return E_NOTIMPL;
}

StatusT PathsCurveC::GetEnvelope(EnvelopeC& oEnvelope) const { return Walk::UnionOfPathEnvelopes(*this, oEnvelope); }

StatusT PathsCurveC::Project(const RefPtrC<SpatialReferenceC>& pTarget, GeoTransformationSetC* pTransformationSet) {
    if (!pTarget) return E_INVALIDARG;
    // Without content there are no coordinates to convert, so taking over the reference is enough.
    if (IsEmpty()) {
        SetSpatialReference(pTarget);
        return S_OK;
    }
    if (!m_pSpatialRef) return E_UNEXPECTED;
    if (m_pSpatialRef->IsEqual(pTarget, 3)) return S_OK;
    for (uint32_t i = 0; i < GetPathCount(); ++i) {
        RefPtrC<PolycurveC> p;
        StatusT hr = GetPath(i, p);
        if (hr < 0) return hr;
        if (!p) return E_FAIL;
        if ((hr = p->Project(pTarget, pTransformationSet)) < 0) return hr;
    }
    // Must follow the loop: PolycurveC's setter passes the reference on to the paths, and doing
    // that earlier would relabel them before their coordinates were converted. A failure in the
    // loop returns before this, and paths already projected are not rolled back.
    SetSpatialReference(pTarget);
    return S_OK;
}

double PathsCurveC::GetLength() const { return Walk::SumOfPathLengths(*this); }

StatusT PathsCurveC::GetPointAt(double dStation, double dOffset, Point3DC* pPoint, int32_t lMeasure,
                                int32_t lExtension, double* pdDirection, double* pdRadius) const {
    return Walk::PointAtStation(*this, dStation, dOffset, pPoint, lMeasure, lExtension, pdDirection, pdRadius);
}

StatusT PathsCurveC::GetStationOffset(const Point3DC* pPoint, int32_t lMeasure, Point3DC* pFoot,
                                      int32_t lExtension, double* pdStation, double* pdOffset,
                                      double* pdDirection) const {
    return Walk::StationAndOffset(*this, pPoint, lMeasure, pFoot, lExtension, pdStation, pdOffset, pdDirection);
}

StatusT PathsCurveC::GetPerpendicular(double, double, SegmentC* pLine, int32_t) const {
    if (pLine) pLine->SetEmpty();
    if (IsEmpty()) return E_FAIL;
    return IsProjected() ? E_NOTIMPL : GMP_E_NOTPROJECTED;
}

StatusT PathsCurveC::GetTangent(double dStation, double dLength, SegmentC* pLine, int32_t lExtension) const {
    // The qualified name bypasses virtual dispatch, so a derived class that overrides
    // GetPerpendicular does not change the answer for tangents.
    return PathsCurveC::GetPerpendicular(dStation, dLength, pLine, lExtension);
}

// The checks run in a fixed order that decides which error is seen: an empty curve reports E_FAIL
// even if pOther is null.
StatusT PathsCurveC::CheckOtherCurve(const CurveC* pOther) const {
    if (IsEmpty()) return E_FAIL;
    if (!pOther || pOther->IsEmpty()) return E_INVALIDARG;
    if (!IsProjected()) return GMP_E_NOTPROJECTED;
    return HasSameSpatialReference(*pOther) ? S_OK : GMP_E_SRMISMATCH;
}

// The paths' segments are not handed over here; a caller that wants them stored also calls
// WriteSegments, in the order WriteSegmentsOfPaths uses for each path.
StatusT PathsCurveC::Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) {
    return Walk::SaveGeometryRecord(*this, oStream, bNewRecord, bClearDirty);
}

StatusT PathsCurveC::Load(StreamC& oStream) { return Walk::LoadGeometryRecord(*this, oStream); }

}  // namespace GMP
