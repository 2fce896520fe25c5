/*
 * Supplies the behaviour that segment kinds inherit, built on the virtual queries each kind
 * implements. The Start and Check helpers open a query by testing its inputs in a fixed order and
 * bringing derived values up to date, after which the kind does its own geometry. Perpendiculars
 * and tangents go through GetPointAt, while intersection candidates and hit tests are judged by
 * GetStationOffset, whose range check decides whether a point belongs to the segment. Changing an
 * end point marks the segment dirty.
 */
#include "GMP_Curve.h"

#include <cfloat>
#include <cmath>
#include <numbers>
#include <vector>

#include "GMP_CurveNumerics.h"
#include "GMP_Envelope.h"
#include "GMP_Projection.h"
#include "GMP_Transform.h"

namespace GMP {

namespace {

// The station of a candidate that was not measured.
constexpr double kNoStation = 1e50;

}  // namespace

SegmentC::SegmentC() = default;

SegmentC::SegmentC(const SegmentC& o) : CurveC(o), m_oStart(o.m_oStart), m_oEnd(o.m_oEnd) {}

SegmentC& SegmentC::operator=(const SegmentC& o) {
    if (this == &o) return *this;
    GeometryC::operator=(o);
    m_oStart = o.m_oStart;
    m_oEnd = o.m_oEnd;
    return *this;
}

SegmentC::~SegmentC() = default;

// One empty end point is enough to make the whole segment empty.
bool SegmentC::IsEmpty() const { return m_oStart.IsEmpty() || m_oEnd.IsEmpty(); }

void SegmentC::SetEmpty() {
    SetDirty(false);
    m_oStart.SetEmpty();
    m_oEnd.SetEmpty();
}

void SegmentC::SetSpatialReference(const RefPtrC<SpatialReferenceC>& pRef) {
    // A null reference is ignored, so a segment cannot lose its reference this way.
    if (!pRef) return;
    for (Point3DC* p : GetFurtherPoints()) p->SetSpatialReference(pRef);
    m_oStart.SetSpatialReference(pRef);
    m_oEnd.SetSpatialReference(pRef);
    GeometryC::SetSpatialReference(pRef);
}

StatusT SegmentC::ProjectPoints(const std::vector<Point3DC*>& aFurther,
                                const RefPtrC<SpatialReferenceC>& pTarget,
                                GeoTransformationSetC* pTransformationSet) {
    ProjectionContextC oContext;
    StatusT hr = oContext.Prepare(m_pSpatialRef, pTarget, pTransformationSet);
    if (hr < 0) return hr;
    // This comes after Prepare, so a projection that cannot be set up reports its own error even
    // for an empty segment.
    if (m_oStart.IsEmpty() || m_oEnd.IsEmpty()) return E_FAIL;
    std::vector<Point3DC*> aPoints = {&m_oStart, &m_oEnd};
    // Empty further points have no coordinates to convert; they are left out here and only take
    // the new reference below.
    for (Point3DC* p : aFurther)
        if (!p->IsEmpty()) aPoints.push_back(p);
    // Every point is converted into a copy; the segment takes them only when all converted.
    std::vector<Point3DC> aCopies(aPoints.size());
    // The first failure returns while the segment's own points are still unchanged.
    for (size_t i = 0; i < aPoints.size(); ++i)
        if ((hr = oContext.ConvertPointCopy(*aPoints[i], aCopies[i])) < 0) return hr;
    for (size_t i = 0; i < aPoints.size(); ++i) {
        *aPoints[i] = aCopies[i];
        aPoints[i]->SetSpatialReference(pTarget);
    }
    // This also reaches the empty points that were left out of the conversion.
    for (Point3DC* p : aFurther) p->SetSpatialReference(pTarget);
    // The base version is enough because the points already carry the target reference.
    GeometryC::SetSpatialReference(pTarget);
    return S_OK;
}

StatusT SegmentC::Project(const RefPtrC<SpatialReferenceC>& pTarget,
                          GeoTransformationSetC* pTransformationSet) {
    return ProjectPoints(GetFurtherPoints(), pTarget, pTransformationSet);
}

StatusT SegmentC::SetStartPoint(const Point3DC& oPoint) {
    if (!IsSameSpatialReference(m_pSpatialRef, oPoint.GetSpatialReferenceRef()))
        return GMP_E_SRMISMATCH;
    m_oStart = oPoint;
    // The assignment also brought over the other point's reference; the stored point goes back to
    // the segment's own.
    m_oStart.SetSpatialReference(m_pSpatialRef);
    SetDirty(true);
    return S_OK;
}

StatusT SegmentC::SetEndPoint(const Point3DC& oPoint) {
    if (!IsSameSpatialReference(m_pSpatialRef, oPoint.GetSpatialReferenceRef()))
        return GMP_E_SRMISMATCH;
    m_oEnd = oPoint;
    m_oEnd.SetSpatialReference(m_pSpatialRef);
    SetDirty(true);
    return S_OK;
}

StatusT SegmentC::CheckQueryPoint(const Point3DC* pPoint) const {
    if (IsEmpty()) return E_FAIL;
    if (!IsProjected()) return GMP_E_NOTPROJECTED;
    // A missing point is reported as a reference mismatch, not as E_POINTER.
    if (!pPoint || !HasSameSpatialReference(*pPoint)) return GMP_E_SRMISMATCH;
    return pPoint->HasXY() ? S_OK : E_INVALIDARG;
}

StatusT SegmentC::CheckOtherCurve(const CurveC* pOther) const {
    if (IsEmpty()) return E_FAIL;
    if (!pOther || pOther->IsEmpty()) return E_INVALIDARG;
    if (!IsProjected()) return GMP_E_NOTPROJECTED;
    return HasSameSpatialReference(*pOther) ? S_OK : GMP_E_SRMISMATCH;
}

StatusT SegmentC::UnsupportedCurveType(uint32_t ulType) {
    // The range test relies on the numeric order of the type codes from GMP_POLYLINE2D to
    // GMP_MULTIPOINTCURVE; GMP_BLOSS is named on its own. A code added between the two limits
    // becomes E_NOTIMPL.
    return (ulType >= GMP_POLYLINE2D && ulType <= GMP_MULTIPOINTCURVE) || ulType == GMP_BLOSS
               ? E_NOTIMPL
               : E_INVALIDARG;
}

// With an extent of 100, EXTEND_NONE accepts -0.0002 to 100.0002, EXTEND_START drops the lower
// limit and EXTEND_END the upper one. An extension code without a case answers E_NOTIMPL, not an
// out-of-range error.
StatusT SegmentC::CheckStationRange(double dValue, double dExtent, int32_t lExtension) {
    bool bInside = true;
    switch (lExtension) {
        case EXTEND_NONE:
            bInside = dValue >= -kStationTolerance && dValue <= dExtent + kStationTolerance;
            break;
        case EXTEND_BOTH: return S_OK;
        case EXTEND_START: bInside = dValue <= dExtent + kStationTolerance; break;
        case EXTEND_END: bInside = dValue >= -kStationTolerance; break;
        default: return E_NOTIMPL;
    }
    return bInside ? S_OK : GMP_E_OUTOFRANGE;
}

// The x and y extents are signed: a segment from x 10 to x 4 has the extent -6.
double SegmentC::GetExtent(int32_t lMeasure) const {
    switch (lMeasure) {
        case MEASURE_X: return m_oEnd.GetX() - m_oStart.GetX();
        case MEASURE_Y: return m_oEnd.GetY() - m_oStart.GetY();
        case MEASURE_CURVE: return GetLength();
        default: return kUndefined;
    }
}

StatusT SegmentC::CheckTransformable(const RotationC* pRotation) const {
    if (IsEmpty()) return GMP_E_EMPTY;
    // The negated comparisons also refuse a rotation whose omega or phi is not a number. Only
    // these two angles are tested, so a turn within the plane passes.
    if (pRotation && (!(std::fabs(pRotation->GetOmega()) < DBL_MIN) ||
                      !(std::fabs(pRotation->GetPhi()) < DBL_MIN)))
        return GMP_E_NOTPROJECTED;
    if (!m_pSpatialRef || m_pSpatialRef->GetDatumKind() != 1 || m_pSpatialRef->GetSystemKind() != 3)
        return GMP_E_NOTPROJECTED;
    return S_OK;
}

StatusT SegmentC::LineAtStation(double dStation, double dLength, SegmentC* pLine,
                                int32_t lExtension, double dTurn) const {
    if (!pLine) return E_POINTER;
    Point3DC oFrom(m_pSpatialRef);
    double dDirection = kUndefined;
    StatusT hr = GetPointAt(dStation, 0.0, &oFrom, MEASURE_CURVE, lExtension, &dDirection, nullptr);
    if (hr < 0) return hr;
    // SetStartPoint compares references, so the line must already have the segment's reference or
    // the call fails. If the end point is refused later, the line keeps its new start point.
    if ((hr = pLine->SetStartPoint(oFrom)) < 0) return hr;
    // Angles grow anticlockwise, so subtracting pi/2 turns right: for travel along +x the line
    // points along -y, and a negative length reaches to the left.
    const double a = dDirection - dTurn, dZero = 0.0;
    Point3DC oTo(m_pSpatialRef);
    PolarPoint(&oTo, &oFrom, &a, &dLength, &dZero);
    if ((hr = pLine->SetEndPoint(oTo)) < 0) return hr;
    pLine->SetSpatialReference(m_pSpatialRef);
    return S_OK;
}

StatusT SegmentC::CheckStationAlong(double dValue, int32_t lMeasure, int32_t lExtension, bool bAlongY) const {
    if (lMeasure != MEASURE_X && lMeasure != MEASURE_CURVE && !(bAlongY && lMeasure == MEASURE_Y)) return E_NOTIMPL;
    return CheckStationRange(dValue, GetExtent(lMeasure), lExtension);
}

StatusT SegmentC::StartPointAt(double* pdDirection, double* pdRadius) const {
    // Both outputs are reset before any check, so a failing query never leaves old values in them.
    if (pdDirection) *pdDirection = kUndefined;
    if (pdRadius) *pdRadius = kUndefined;
    if (!IsProjected()) return GMP_E_NOTPROJECTED;
    return BringUpToDate();
}

StatusT SegmentC::StartIntersect(const CurveC* pOther, Point3DCollectionC* pPoints) const {
    if (StatusT hr = CheckOtherCurve(pOther); hr < 0) return hr;
    if (StatusT hr = BringUpToDate(); hr < 0) return hr;
    if (!pPoints) return E_POINTER;
    pPoints->SetSpatialReference(m_pSpatialRef);
    return S_OK;
}

StatusT SegmentC::StartStationOffset(const Point3DC* pPoint, Point3DC* pFoot) const {
    if (StatusT hr = CheckQueryPoint(pPoint); hr < 0) return hr;
    if (pFoot) pFoot->SetSpatialReference(m_pSpatialRef);
    return BringUpToDate();
}

StatusT SegmentC::GetPerpendicular(double dStation, double dLength, SegmentC* pLine,
                                   int32_t lExtension) const {
    StatusT hr = BringUpToDate();
    if (hr < 0) return hr;
    return LineAtStation(dStation, dLength, pLine, lExtension, std::numbers::pi / 2);
}

StatusT SegmentC::GetTangent(double dStation, double dLength, SegmentC* pLine, int32_t lExtension) const {
    StatusT hr = BringUpToDate();
    if (hr < 0) return hr;
    return LineAtStation(dStation, dLength, pLine, lExtension, 0.0);
}

// Relies on GetStationOffset failing for a point whose station lies outside the extension. When
// nothing is added, the station output is not written.
StatusT SegmentC::AddCandidates(std::initializer_list<const Point3DC*> aCandidates,
                             const CurveC* pJudge, Point3DCollectionC* pPoints,
                             int32_t lExtension, double* pdStation) const {
    double dBest = kNoStation;
    uint32_t ulAdded = 0;
    for (const Point3DC* pCandidate : aCandidates) {
        if (pCandidate->IsEmpty()) continue;
        double dStation = kNoStation;
        if (GetStationOffset(pCandidate, MEASURE_CURVE, nullptr, lExtension, &dStation, nullptr,
                             nullptr) < 0)
            continue;
        // The other curve judges the candidate under the same extension code; its station is not
        // kept, since the reported one belongs to this segment.
        if (pJudge && pJudge->GetStationOffset(pCandidate, MEASURE_CURVE, nullptr, lExtension,
                                               nullptr, nullptr, nullptr) < 0)
            continue;
        // A candidate the collection refuses does not count, so it cannot set the station or turn
        // the answer into success.
        if (pPoints->Add(*pCandidate) < 0) continue;
        ++ulAdded;
        if (dStation < dBest) dBest = dStation;
    }
    if (ulAdded == 0) return GMP_E_NOINTERSECTION;
    if (pdStation) *pdStation = dBest;
    return S_OK;
}

StatusT SegmentC::HitTest(const Point3DC& oPoint, double dTolerance, Point3DC* pHit,
                          double* pdDistance) const {
    return HitTestSegment(oPoint, dTolerance, pHit, pdDistance, false);
}

StatusT SegmentC::HitTestSegment(const Point3DC& oPoint, double dTolerance, Point3DC* pHit,
                                 double* pdDistance, bool bEndsCompete) const {
    if (pHit) pHit->SetEmpty();
    if (pdDistance) *pdDistance = kUndefined;
    if (oPoint.IsEmpty() || IsUndefined(dTolerance) || dTolerance < 0.0) return E_INVALIDARG;
    // Without outputs the test still runs: the answer is its real result.
    EnvelopeC oEnvelope;
    // Comparing the envelope with a square window around the point rejects distant segments before
    // the costlier foot calculation.
    if (GetEnvelope(oEnvelope) < 0) return E_FAIL;
    EnvelopeC oWindow(m_pSpatialRef);
    oWindow.Set2D(oPoint.GetX() - dTolerance, oPoint.GetY() - dTolerance,
                  oPoint.GetX() + dTolerance, oPoint.GetY() + dTolerance);
    bool bMeets = false;
    if (oEnvelope.Intersects(oWindow, &bMeets, 1) < 0 || !bMeets) return E_FAIL;

    Point3DC oCandidate;
    double dBest = DBL_MAX;
    double dOffset = DBL_MAX;
    if (GetStationOffset(&oPoint, MEASURE_CURVE, &oCandidate, EXTEND_NONE, nullptr, &dOffset,
                         nullptr) >= 0 &&
        !IsUndefined(dOffset)) {
        dBest = std::fabs(dOffset);
    } else {
        // GetStationOffset writes its outputs even when the range check fails, so a foot beyond an
        // end must be discarded. The end points then decide: for a straight segment from (0,0) to
        // (10,0), the point (10.5,0) with tolerance 1 hits the end at distance 0.5.
        oCandidate.SetEmpty();
        dBest = DBL_MAX;
        bEndsCompete = true;
    }
    if (bEndsCompete) {
        for (const Point3DC* pEnd : {&m_oEnd, &m_oStart}) {
            double d = kUndefined;
            // The strict comparison keeps the earlier candidate on a tie, so the foot wins over an
            // end and the end point over the start point.
            if (oPoint.GetDistance(*pEnd, &d, 1) >= 0 && d < dBest) {
                dBest = d;
                oCandidate = *pEnd;
            }
        }
    }
    // A distance equal to the tolerance still counts as a hit.
    if (oCandidate.IsEmpty() || IsUndefined(dBest) || dBest > dTolerance) return E_FAIL;
    if (pHit) *pHit = oCandidate;
    if (pdDistance) *pdDistance = dBest;
    return S_OK;
}

}  // namespace GMP
