/*
 * Builds a curve whose radius changes along its length from two end points, two radii and a
 * length, and answers station, offset, line intersection, envelope and transform requests on it.
 * Define() checks the input, clears the curve, stores the values and calls Calculate();
 * EnsureCalculated() repeats that call from the stored values whenever ucCalculated is 0. The
 * signs of the radii carry the direction of turning, so storing, loading and mirroring all work
 * through them. Point queries run iterations on top of GetPointAt(), and the line intersection in
 * turn alternates between the station and offset queries of line and curve.
 */
#include "GMP_TransitionCurve.h"

#include <cmath>
#include <numbers>

#include "GMP_CurveNumerics.h"
#include "GMP_Envelope.h"
#include "GMP_Line.h"
#include "GMP_Transform.h"

#include <cfloat>

namespace GMP {

namespace {

constexpr double kHalfPi = std::numbers::pi / 2;
constexpr double kInfiniteRadius = 0.0001;
constexpr double kMinLength = 0.0001;
constexpr double kRefineTolerance = 0.0001;
constexpr int kRefinePasses = 1000;
constexpr int kCentrePasses = 100;
constexpr double kAxisWidening = 5.0;

// An end counts as curved only when IsAbove puts its radius over kInfiniteRadius; otherwise the
// kind logic treats that end as straight.
bool IsSignificant(double r) {
    const double dLimit = kInfiniteRadius;
    return IsAbove(&r, &dLimit, 1);
}

}  // namespace

// One undefined radius is normal, since it marks a straight end. The data is empty only when both
// radii are undefined, or a direction or the length is.
bool TransitionCurveDataC::IsEmpty() const {
    return IsUndefined(dStartDirection) || IsUndefined(dEndDirection) ||
           (IsUndefined(dStartRadius) && IsUndefined(dEndRadius)) || IsUndefined(dLength);
}

// Clearing ulKind and ucCalculated matters as much as clearing the values: a kept kind would
// override new radii, and a kept flag would stop EnsureCalculated() from placing the curve.
StatusT TransitionCurveDataC::Reset() {
    oTangentPoint.SetEmpty();
    dLength = dStartRadius = dEndRadius = dStartDirection = dEndDirection = kUndefined;
    ucTurn = 1;
    ulKind = 0;
    usDefinitionCode = 0;
    dClosingTolerance = kUndefined;
    ucCalculated = 0;
    return S_OK;
}

bool TransitionCurveC::IsEmpty() const {
    const TransitionCurveDataC* pData = GetData();
    return !pData || pData->IsEmpty() || SegmentC::IsEmpty();
}

void TransitionCurveC::SetEmpty() {
    if (TransitionCurveDataC* pData = GetData()) pData->Reset();
    SegmentC::SetEmpty();
}

// A kind already stored wins; otherwise it follows from the radii. Kind 1 goes from straight to
// curved and 2 from curved to straight; with two curved ends, 3 tightens and 4 flattens. Radii 500
// and 200 give 3, 200 and 500 give 4, and equal magnitudes give 0.
uint32_t TransitionCurveC::ComputeTransitionKind() const {
    const TransitionCurveDataC* pData = GetData();
    if (!pData) return 0;
    if (pData->ulKind != 0) return pData->ulKind;
    const double r1 = pData->dStartRadius, r2 = pData->dEndRadius;
    const bool b1 = IsSignificant(r1), b2 = IsSignificant(r2);
    if (b1 && !b2) return 2;
    if (!b1 && b2) return 1;
    if (b1 && b2) {
        if (std::fabs(r1) > std::fabs(r2)) return 3;
        if (std::fabs(r2) > std::fabs(r1)) return 4;
    }
    return 0;
}

// Stores the kind, so later changes to the radius magnitudes have no effect on it until Reset()
// clears ulKind. A change of sign alone does not alter the kind.
uint32_t TransitionCurveC::GetTransitionKind() {
    TransitionCurveDataC* pData = GetData();
    if (!pData) return 0;
    pData->ulKind = ComputeTransitionKind();
    return pData->ulKind;
}

bool TransitionCurveC::IsExit() const {
    const uint32_t k = ComputeTransitionKind();
    return k == 2 || k == 4;
}

bool TransitionCurveC::IsFullTransition() const {
    const uint32_t k = ComputeTransitionKind();
    return k == 1 || k == 2;
}

StatusT OriginDataC::Reset() {
    oOrigin.SetEmpty();
    dAxis = kUndefined;
    return TransitionCurveDataC::Reset();
}

bool TransitionCurveC::IsPartialTransition() const {
    const uint32_t k = ComputeTransitionKind();
    return k == 3 || k == 4;
}

double TransitionCurveC::GetStartStation() const {
    return !IsEmpty() && IsProjected() ? 0.0 : kUndefined;
}

// Places the curve from its stored values unless ucCalculated says that is done. The turn is read
// from the radius signs before they are dropped. With ulKind still 0, stored radii 0 and -300 give
// bTurn false and kind 1, so Define() receives an undefined start radius and 300, and stores -300.
StatusT TransitionCurveC::EnsureCalculated() {
    if (!IsProjected()) return GMP_E_NOTPROJECTED;
    TransitionCurveDataC* pData = GetData();
    if (!pData) return E_FAIL;
    if (pData->ucCalculated) return S_OK;
    const bool bTurn = !((!IsUndefined(pData->dEndRadius) && pData->dEndRadius < 0) ||
                         (!IsUndefined(pData->dStartRadius) && pData->dStartRadius < 0));
    pData->dStartRadius = std::fabs(pData->dStartRadius);
    pData->dEndRadius = std::fabs(pData->dEndRadius);
    double r1 = pData->dStartRadius, r2 = pData->dEndRadius;
    // Define() takes an undefined radius as a straight end, so the radius on the straight side is
    // replaced here. Kind 0 offers no usable pair of radii.
    switch (GetTransitionKind()) {
        case 1: r1 = kUndefined; break;
        case 2: r2 = kUndefined; break;
        case 3:
        case 4: break;
        default: return E_UNEXPECTED;
    }
    return Define(m_oStart, m_oEnd, r1, r2, pData->dLength, bTurn, pData->dClosingTolerance);
}

// The points and numbers are taken by value because EnsureCalculated() passes the curve's own
// members, which SetEmpty() below wipes before they are stored again. References would lose them.
StatusT TransitionCurveC::Define(Point3DC oStart, Point3DC oEnd, double dStartRadius,
                                 double dEndRadius, double dLength, bool bTurn,
                                 double dClosingTolerance) {
    if (!IsProjected()) return GMP_E_NOTPROJECTED;
    if (!HasSameSpatialReference(oStart) || !HasSameSpatialReference(oEnd)) return GMP_E_SRMISMATCH;
    // At least one radius is needed, and two radii must differ in magnitude. The negated
    // comparisons also turn away a NaN length or distance, which a plain "less than" would let
    // through.
    if (!oStart.HasXY() || !oEnd.HasXY() || (IsUndefined(dStartRadius) && IsUndefined(dEndRadius)) ||
        IsUndefined(dLength) || !(std::fabs(dLength) >= kMinLength) ||
        (!IsUndefined(dStartRadius) && !IsUndefined(dEndRadius) &&
         std::fabs(dStartRadius) == std::fabs(dEndRadius)) ||
        !(GetDistanceDirection(&oEnd, &oStart, nullptr, nullptr) > 0))
        return E_INVALIDARG;
    TransitionCurveDataC* pData = GetData();
    if (!pData) return E_FAIL;
    // Every argument check comes before this line, so rejected input leaves the existing curve as
    // it was.
    SetEmpty();
    SetStartPoint(oStart);
    SetEndPoint(oEnd);
    // Both radii get the same sign, positive when bTurn is set, whatever signs the caller passed.
    // An undefined radius stays undefined.
    auto sign = [&](double r) { return IsUndefined(r) ? r : (bTurn ? std::fabs(r) : -std::fabs(r)); };
    pData->dStartRadius = sign(dStartRadius);
    pData->dEndRadius = sign(dEndRadius);
    pData->ucTurn = bTurn ? 1 : 0;
    pData->usDefinitionCode = 1;
    pData->dLength = std::fabs(dLength);
    pData->dClosingTolerance = dClosingTolerance;
    return Calculate();
}

// Intersects the tangent through the start with the tangent through the end, so both directions
// must be set first. The result has no height, and on failure the previous tangent point remains.
StatusT TransitionCurveC::UpdateTangentPoint() {
    if (SegmentC::IsEmpty()) return E_FAIL;
    if (!IsProjected()) return GMP_E_NOTPROJECTED;
    TransitionCurveDataC* pData = GetData();
    if (!pData) return E_FAIL;
    Point3DC oPoint(m_pSpatialRef);
    StatusT hr = IntersectDirections(&oPoint, &m_oStart, &pData->dStartDirection, &m_oEnd,
                                     &pData->dEndDirection, nullptr, nullptr);
    if (hr >= 0) {
        pData->oTangentPoint.SetSpatialReference(m_pSpatialRef);
        pData->oTangentPoint.SetXYZ(oPoint.GetX(), oPoint.GetY(), kUndefined);
    }
    return hr;
}

// The pointer leads into the curve's own data: a later Define() or SetEmpty() clears the point
// behind it.
const Point3DC* TransitionCurveC::GetTangentPoint() const {
    if (!GetData()) return nullptr;
    Refresh();
    return &GetData()->oTangentPoint;
}

StatusT TransitionCurveC::CheckStation(double dValue, int32_t lMeasure, int32_t lExtension) const {
    return CheckStationAlong(dValue, lMeasure, lExtension, true);
}

StatusT TransitionCurveC::GetPointAt(double dStation, double dOffset, Point3DC* pPoint,
                                     int32_t lMeasure, int32_t lExtension, double* pdDirection,
                                     double* pdRadius) const {
    StatusT hr = StartPointAt(pdDirection, pdRadius);
    if (hr < 0) return hr;
    // The station is checked before the output pointer, so an unacceptable station is reported
    // even when pPoint is null.
    if ((hr = CheckStation(dStation, lMeasure, lExtension)) < 0) return hr;
    if (!pPoint) return E_POINTER;
    pPoint->SetSpatialReference(m_pSpatialRef);
    if (lMeasure != MEASURE_CURVE) return E_NOTIMPL;
    return ComputePointAt(dStation, dOffset, pPoint, pdDirection, pdRadius);
}

StatusT TransitionCurveC::Intersect(const CurveC* pOther, Point3DCollectionC* pPoints,
                                    int32_t lExtension, double* pdStation) const {
    if (StatusT hr = StartIntersect(pOther, pPoints); hr < 0) return hr;
    switch (pOther->GetType()) {
        case GMP_LINE: {
            const auto* pLine = dynamic_cast<const LineC*>(pOther);
            if (!pLine) return E_NOTIMPL;
            return IntersectLine(*pLine, lExtension, pPoints, pdStation);
        }
        default: return UnsupportedCurveType(pOther->GetType());
    }
}

StatusT TransitionCurveC::GetDistance(const Point3DC& oPoint, double* pdDistance,
                                      uint32_t ulDimension) const {
    if (pdDistance) *pdDistance = kUndefined;
    StatusT hr = CheckDistanceArgs(oPoint);
    if (hr < 0) return hr;
    if (ulDimension != 1) return E_NOTIMPL;
    return oPoint.HasXY() ? E_NOTIMPL : E_INVALIDARG;
}

StatusT TransitionCurveC::Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) {
    const TransitionCurveDataC* pData = GetData();
    if (!pData) return E_FAIL;
    return SaveRecord(oStream, bNewRecord, bClearDirty, [&] {
        // The field order must match Load(). The code and six doubles take 2 + 6 * 8 = 50 bytes.
        // The turn needs no field of its own because the radius signs hold it.
        StatusT hr = oStream.WriteU16(pData->usDefinitionCode);
        for (double d : {pData->dStartDirection, pData->dEndDirection, pData->dStartRadius,
                         pData->dEndRadius, pData->dLength, pData->dClosingTolerance})
            if (hr >= 0) hr = oStream.WriteF64(d);
        return hr;
    });
}

StatusT TransitionCurveC::Load(StreamC& oStream) {
    TransitionCurveDataC* pData = GetData();
    if (!pData) return E_FAIL;
    return LoadRecord(oStream, [&](uint8_t ucMinor) {
        StatusT hr = oStream.ReadU16(pData->usDefinitionCode);
        for (double* p : {&pData->dStartDirection, &pData->dEndDirection, &pData->dStartRadius,
                          &pData->dEndRadius, &pData->dLength})
            if (hr >= 0) hr = oStream.ReadF64(*p);
        if (hr < 0) return hr;
        pData->dClosingTolerance = kUndefined;
        // A record with minor version 0 ends after the length, so the closing tolerance stays
        // undefined for it.
        if (ucMinor != 0 && (hr = oStream.ReadF64(pData->dClosingTolerance)) < 0) return hr;
        // The turn follows the signs of the radii.
        pData->ucTurn = (pData->dStartRadius < 0 || pData->dEndRadius < 0) ? 0 : 1;
        return S_OK;
    });
}

StatusT TransitionCurveC::Project(const RefPtrC<SpatialReferenceC>& pTarget,
                                  GeoTransformationSetC* pTransformationSet) {
    if (!GetData()) return E_UNEXPECTED;
    // Decided before ProjectPoints() runs, because the comparison needs the reference the curve
    // had on entry.
    const bool bSame = m_pSpatialRef && pTarget && m_pSpatialRef->IsEqual(pTarget, 3);
    StatusT hr = ProjectPoints(GetFurtherPoints(), pTarget, pTransformationSet);
    if (hr < 0 || bSame) return hr;
    // The projected ends are a new distance apart and the old directions no longer fit them.
    // Clearing the flag places the curve again from the stored radii and length.
    GetData()->ucCalculated = 0;
    return EnsureCalculated();
}

// Shared path of translation, rotation and scaling. The curve is calculated first, so that the
// further points it moves are current. The transform then runs on copies, and the curve is changed
// only after every point has succeeded.
template <class F>
StatusT TransitionCurveC::TransformPoints(bool bRecalculate, F&& fnTransform, bool bMirror) {
    if (!m_pSpatialRef || m_pSpatialRef->GetDatumKind() != 1 || m_pSpatialRef->GetSystemKind() != 3)
        return GMP_E_NOTPROJECTED;
    StatusT hr = EnsureCalculated();
    if (hr < 0) return hr;
    const std::vector<Point3DC*> aData = GetFurtherPoints();
    std::vector<Point3DC> aMoved = {m_oStart, m_oEnd};
    for (const Point3DC* p : aData) aMoved.push_back(*p);
    // Points that were never set are passed over and written back empty.
    for (Point3DC& p : aMoved)
        if (!p.IsEmpty() && (hr = fnTransform(p)) < 0) return hr;
    SetStartPoint(aMoved[0]);
    SetEndPoint(aMoved[1]);
    // The first two entries are the curve's ends, so further point i sits at i + 2.
    for (size_t i = 0; i < aData.size(); ++i) *aData[i] = aMoved[i + 2];
    if (!bRecalculate) return S_OK;
    TransitionCurveDataC* pData = GetData();
    // EnsureCalculated() reads the turn from the radius signs, so flipping them is what makes the
    // new curve bend the other way.
    if (bMirror) {
        for (double* r : {&pData->dStartRadius, &pData->dEndRadius})
            if (!IsUndefined(*r)) *r = -*r;
        pData->ucTurn = pData->ucTurn ? 0 : 1;
    }
    pData->ucCalculated = 0;
    return EnsureCalculated();
}

StatusT TransitionCurveC::Translate(const TranslationC& t) {
    // A shift changes neither directions, radii nor length, so moving the points is enough and
    // nothing is recalculated.
    return TransformPoints(false, [&](Point3DC& p) { return p.Translate(t); });
}

StatusT TransitionCurveC::Rotate(const RotationC& r, const Point3DC* pCentre) {
    // Only a turn about the vertical axis keeps the curve in its plane. The negated form also
    // refuses NaN angles.
    if (!(std::fabs(r.GetOmega()) < DBL_MIN) || !(std::fabs(r.GetPhi()) < DBL_MIN)) return GMP_E_NOTPROJECTED;
    return TransformPoints(true, [&](Point3DC& p) { return p.Rotate(r, pCentre); });
}

StatusT TransitionCurveC::Scale(const TranslationC& f) {
    // Any other X or Y factor would change the radii and the length, which are kept as stored. The
    // Z factor is not restricted. Factors (-1, 1) are a mirror and turn a radius of 300 into -300;
    // (-1, -1) is a half turn and keeps the sign.
    if (std::fabs(f.GetX()) != 1.0 || std::fabs(f.GetY()) != 1.0) return GMP_E_NOTPROJECTED;
    // A mirror (exactly one factor -1) reverses the direction of turning: the radii change
    // sign before the curve is placed again, so it bends the mirrored way.
    const bool bMirror = (f.GetX() < 0) != (f.GetY() < 0);
    return TransformPoints(true, [&](Point3DC& p) { return p.Scale(f); }, bMirror);
}

// Starts from the box around the two ends. If the tangent passes an axis direction on the way, the
// curve can bulge out of that box, so it is widened by kAxisWidening and then extended to the
// bulging point itself.
StatusT TransitionCurveC::GetWidenedEnvelope(EnvelopeC& oEnvelope) const {
    oEnvelope.SetEmpty();
    if (IsEmpty()) return E_FAIL;
    StatusT hr = Refresh();
    if (hr < 0) return hr;
    const TransitionCurveDataC& d = *GetData();
    double x0 = std::fmin(m_oStart.GetX(), m_oEnd.GetX()), x1 = std::fmax(m_oStart.GetX(), m_oEnd.GetX());
    double y0 = std::fmin(m_oStart.GetY(), m_oEnd.GetY()), y1 = std::fmax(m_oStart.GetY(), m_oEnd.GetY());
    const uint32_t q = GetQuadrantCrossing(d.dStartDirection, d.dEndDirection);
    if (q >= 1 && q <= 4) {
        if (q == 1 || q == 3) {
            y0 -= kAxisWidening;
            y1 += kAxisWidening;
        } else {
            x0 -= kAxisWidening;
            x1 += kAxisWidening;
        }
        // The curve's point where the tangent has the axis direction: the tangent turns
        // one way only, so the angle to the axis changes sign once along the curve.
        const double dAxis = (q - 1) * kHalfPi;
        auto side = [&](double s) {
            double dir = 0.0;
            GetDirectionAt(&dir, s, nullptr);
            return SignedAngle(dir - dAxis);
        };
        // Bisection: lo keeps the sign found at the start and hi moves in from the end. Sixty
        // halvings shrink a length of 100 to about 1e-16, finer than a double can resolve at that
        // size.
        double lo = 0.0, hi = d.dLength;
        const bool bLoSign = side(lo) > 0;
        for (int i = 0; i < 60; ++i) {
            const double m = (lo + hi) / 2;
            ((side(m) > 0) == bLoSign ? lo : hi) = m;
        }
        Point3DC oExtreme(m_pSpatialRef);
        // If the point cannot be computed, the box keeps the ends and the fixed widening.
        if (ComputePointAt((lo + hi) / 2, 0.0, &oExtreme, nullptr, nullptr) >= 0) {
            x0 = std::fmin(x0, oExtreme.GetX()), x1 = std::fmax(x1, oExtreme.GetX());
            y0 = std::fmin(y0, oExtreme.GetY()), y1 = std::fmax(y1, oExtreme.GetY());
        }
    }
    oEnvelope.Set2D(x0, y0, x1, y1);
    if (m_oStart.HasZ() && m_oEnd.HasZ()) oEnvelope.SetZ(m_oStart.GetZ(), m_oEnd.GetZ());
    oEnvelope.SetSpatialReference(m_pSpatialRef);
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Station and offset

StatusT TransitionCurveC::GetStationOffset(const Point3DC* pPoint, int32_t lMeasure, Point3DC* pFoot,
                                           int32_t lExtension, double* pdStation, double* pdOffset,
                                           double* pdDirection) const {
    StatusT hr = StartStationOffset(pPoint, pFoot);
    if (hr < 0) return hr;
    if (lMeasure != MEASURE_CURVE) return E_NOTIMPL;
    // Results are gathered in locals and copied out at the end, so a search that fails midway
    // hands over none of its interim values.
    Point3DC oFoot(m_pSpatialRef);
    double dStation = kUndefined, dOffset = kUndefined, dDirection = kUndefined;
    // Without extension the foot is found through centres of curvature. With extension the tangent
    // method is used, and the curve supplies its step limits through GetTangentStepRule().
    if (lExtension == EXTEND_NONE) {
        hr = StationOffsetWithinCurve(*pPoint, &oFoot, &dStation, &dOffset, &dDirection);
    } else if (lExtension == EXTEND_BOTH || lExtension == EXTEND_START || lExtension == EXTEND_END) {
        const TangentStepRuleT r = GetTangentStepRule();
        hr = StationOffsetByTangent(*pPoint, &oFoot, lExtension, &dStation, &dOffset, &dDirection,
                                    r.dRatioMin, r.dRatioMax, r.iMaxPasses);
    } else {
        return E_NOTIMPL;
    }
    if (hr < 0) return hr;
    if (pFoot) *pFoot = oFoot;
    if (pdStation) *pdStation = dStation;
    if (pdOffset) *pdOffset = dOffset;
    if (pdDirection) *pdDirection = dDirection;
    return S_OK;
}

StatusT TransitionCurveC::StationOffsetWithinCurve(const Point3DC& oPoint, Point3DC* pFoot,
                                                   double* pdStation, double* pdOffset,
                                                   double* pdDirection) const {
    const uint32_t k = ComputeTransitionKind();
    // Kinds 1 and 3 have their flatter end at the start, so the first estimate is measured from
    // there; for the others it is measured from the end.
    return StationOffsetByCentres(oPoint, k == 1 || k == 3, pFoot, pdStation, pdOffset, pdDirection);
}

// Finds the foot of oQ by walking along the curve. At each trial point the curve is replaced by
// its circle of curvature, and the angle at the centre between oQ and the trial point gives the
// next step. The tangent legs provide the first estimate.
StatusT TransitionCurveC::StationOffsetByCentres(const Point3DC& oQ, bool bEntry, Point3DC* pFoot, double* pdStation,
                                          double* pdOffset, double* pdDirection) const {
    const TransitionCurveDataC& d = *GetData();
    const double L = d.dLength;
    const bool bTurn = d.ucTurn != 0;
    pFoot->SetEmpty();
    LineC oLeg1(m_pSpatialRef), oLeg2(m_pSpatialRef);
    oLeg1.SetPoints(m_oStart, d.oTangentPoint);
    oLeg2.SetPoints(m_oEnd, d.oTangentPoint);
    auto project = [&](const LineC& oLeg, double* pdS, double* pdO) {
        return oLeg.GetStationOffset(&oQ, MEASURE_CURVE, nullptr, EXTEND_BOTH, pdS, pdO, nullptr);
    };
    // The starting estimate from the tangent legs, nearest leg first.
    const LineC& oFirst = bEntry ? oLeg1 : oLeg2;
    const LineC& oSecond = bEntry ? oLeg2 : oLeg1;
    double s1 = 0.0, o1 = 0.0, e = 0.0;
    if (project(oFirst, &s1, &o1) < 0 || s1 + kStationTolerance < 0) return GMP_E_OUTOFRANGE;
    if (s1 <= oFirst.GetLength()) {
        // Both legs run from a curve end to the tangent point, so a distance on the second leg
        // counts back from the end. For L = 80 and s1 = 30 the estimate is 30 on an entry and 50
        // otherwise.
        e = bEntry ? s1 : L - s1;
    } else {
        double s2 = 0.0, o2 = 0.0;
        if (project(oSecond, &s2, &o2) < 0) return GMP_E_OUTOFRANGE;
        if (s2 + kStationTolerance < 0 && (o2 < 0) == bTurn) return GMP_E_OUTOFRANGE;
        // oQ projects beyond the tangent point, so the search starts one leg length in from the
        // flatter end.
        e = bEntry ? oFirst.GetLength() : L - oFirst.GetLength();
    }

    // Steps along the curve by the angle at the centre of curvature.
    double c = 0.0, dStep = e, phi = 0.0, r = 0.0;
    bool bRetry = false;
    Point3DC oP(m_pSpatialRef), oCentre(m_pSpatialRef);
    for (int iPass = 0;; ++iPass) {
        if (iPass >= kCentrePasses) return GMP_E_NOCONVERGENCE;
        if ((dStep < 0 && c < 0) || (dStep > 0 && c > L)) return GMP_E_OUTOFRANGE;
        c += dStep;
        if (GetPointAt(c, 0.0, &oP, MEASURE_CURVE, EXTEND_BOTH, &phi, &r) < 0) return GMP_E_OUTOFRANGE;
        *pFoot = oP;
        const double dZero = 0.0;
        PolarPoint(&oCentre, &oP, &phi, &dZero, &r);
        const double dAlpha = SignedAngle(DirectionBetween(oQ, oCentre) - DirectionBetween(oP, oCentre));
        const double gamma = SignedAngle(phi - DirectionBetween(oQ, oP));
        // Arc length is angle times radius. The sign comes from gamma: more than a quarter turn
        // away from the tangent means stepping back.
        dStep = std::fabs(dAlpha * r);
        if (std::fabs(gamma) > kHalfPi) dStep = -dStep;
        // A step that would leave the curve is cut once to land on the end. With L = 100, c = 90
        // and a step of 25, the step becomes 10; if the next pass wants to go further still, there
        // is no foot on the curve. A step that stays inside clears bRetry.
        if (c + dStep - kStationTolerance > L || c + dStep + kStationTolerance < 0) {
            if (bRetry) return GMP_E_OUTOFRANGE;
            bRetry = true;
            dStep = c + dStep > L ? L - c : -c;
        } else {
            bRetry = false;
        }
        // bRetry forces one more pass even when the cut step is 0, because the end itself has not
        // been tested yet.
        if (!(std::fabs(dStep) > 1e-6 || bRetry)) break;
    }
    const double dPQ = GetDistanceDirection(&oQ, &oP, nullptr, nullptr);
    // Being outside the circle means opposite sides for the two turns, so comparing with bTurn
    // gives each side the same sign whichever way the curve bends.
    const bool bOutside = GetDistanceDirection(&oQ, &oCentre, nullptr, nullptr) >
                          GetDistanceDirection(&oP, &oCentre, nullptr, nullptr);
    *pdOffset = bOutside == bTurn ? -dPQ : dPQ;
    *pdStation = c;
    *pdDirection = phi;
    return S_OK;
}

// Finds the foot by moving along the tangent until the remaining tangential distance vanishes. It
// also works beyond the ends, where lExtension permits it.
StatusT TransitionCurveC::StationOffsetByTangent(const Point3DC& oQ, Point3DC* pFoot,
                                                 int32_t lExtension, double* pdStation,
                                                 double* pdOffset, double* pdDirection,
                                                 double dRatioMin, double dRatioMax,
                                                 int iMaxPasses) const {
    const TransitionCurveDataC& d = *GetData();
    double b1 = 0.0, b2 = 0.0;
    ToLocal(&m_oStart, &d.dStartDirection, &oQ, &b1, nullptr);
    ToLocal(&m_oEnd, &d.dEndDirection, &oQ, &b2, nullptr);
    // Extension 5 may pass the start only, 6 the end only.
    if (lExtension == EXTEND_START && b2 > kStationTolerance) return GMP_E_OUTOFRANGE;
    if (lExtension == EXTEND_END && b1 < -kStationTolerance) return GMP_E_OUTOFRANGE;
    // b1 and b2 are measured along the tangents from the start and from the end, so b2 is negative
    // ahead of the end. With a length of 100, b1 = 24 and b2 = -72 the estimate is 100 * 24 / 96 =
    // 25.
    double s = d.dLength * b1 / (b1 - b2), dStep = 0.0, v = 0.0, phi = 0.0, gamma = 0.0, rho = 0.0;
    Point3DC oP(m_pSpatialRef);
    int iPass = 0;
    do {
        StatusT hr = GetPointAt(s, 0.0, &oP, MEASURE_CURVE, lExtension, &phi, nullptr);
        if (hr < 0) return hr;
        *pFoot = oP;
        double beta = 0.0;
        rho = GetDistanceDirection(&oQ, &oP, &beta, nullptr);
        gamma = SignedAngle(beta - phi);
        const double e = std::cos(gamma) * rho;
        if (iPass == 0) {
            dStep = e;
            v = s;
        } else {
            // Speeds up the approach by how much of the last step is still left. If a step of 2
            // leaves 0.5, q is 0.75 and the next step 0.667, provided q lies within the limits.
            // Where v is 0 the quotient is infinite or NaN, and fmax and fmin bring it back to a
            // limit.
            double q = std::fabs((e - v) / v);
            q = std::fmin(std::fmax(q, dRatioMin), dRatioMax);
            dStep = e / q;
            v = dStep;
        }
        s += dStep;
        // Foot, offset and direction belong to the station before the last step, which is shorter
        // than 2e-5 when the loop ends normally.
        if (++iPass > iMaxPasses) return GMP_E_NOCONVERGENCE;
    } while (std::fabs(dStep) >= 2e-5);
    *pdOffset = gamma > 0 ? -rho : rho;
    *pdStation = s;
    *pdDirection = phi;
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Line x transition curve

StatusT TransitionCurveC::IntersectLine(const LineC& oLine, int32_t lExtension, Point3DCollectionC* pPoints,
                                 double* pdStation) const {
    StatusT hr = Refresh();
    if (hr < 0) return hr;
    pPoints->RemoveAll();
    Point3DC c1(m_pSpatialRef), c2(m_pSpatialRef);
    if ((hr = IntersectLineTransition(&c1, &c2, &oLine, this)) < 0) return hr;
    return AddCandidates({&c1, &c2}, nullptr, pPoints, lExtension, pdStation);
}


// Projects back and forth between curve and line until the two feet meet. Near a crossing at 60
// degrees each round leaves about a quarter of the distance, and flatter crossings need more
// rounds. The curve foot must lie on the curve, while the line may be extended. pPoint changes
// only on success.
StatusT RefineLineIntersection(Point3DC* pPoint, const LineC* pLine,
                               const TransitionCurveC* pCurve, double dTolerance) {
    Point3DC oOnLine(*pPoint), oOnCurve(*pPoint);
    for (int iPass = 1;; ++iPass) {
        StatusT hr = pCurve->GetStationOffset(&oOnLine, MEASURE_CURVE, &oOnCurve, EXTEND_NONE,
                                              nullptr, nullptr, nullptr);
        if (hr < 0) return hr;
        hr = pLine->GetStationOffset(&oOnCurve, MEASURE_CURVE, &oOnLine, EXTEND_BOTH, nullptr,
                                     nullptr, nullptr);
        if (hr < 0) return hr;
        // A line that passes close by without touching settles on a constant gap, so the pass
        // limit is what ends the search.
        if (iPass > kRefinePasses) return GMP_E_NOINTERSECTION;
        if (GetDistanceDirection(&oOnLine, &oOnCurve, nullptr, nullptr) <= dTolerance) {
            *pPoint = oOnCurve;
            return S_OK;
        }
    }
}

// Uses the points where the line crosses the two tangent legs as starting points and refines each
// onto the curve. An output whose leg is missed is left unwritten when the other leg is hit, so
// callers should hand in fresh points as IntersectLine() does.
StatusT IntersectLineTransition(Point3DC* pOut1, Point3DC* pOut2, const LineC* pLine,
                                const TransitionCurveC* pCurve) {
    if (!pOut1 || !pOut2 || !pLine || !pCurve) return E_POINTER;
    const Point3DC* pTangent = pCurve->GetTangentPoint();
    if (!pTangent) return E_FAIL;
    // The tangent legs, in the curve's reference.
    const RefPtrC<SpatialReferenceC>& pRef = pCurve->GetSpatialReferenceRef();
    // Heights are dropped so that the legs and their hits are worked out in plan only.
    auto xy = [&](const Point3DC& p) {
        Point3DC q(pRef);
        q.SetXYZ(p.GetX(), p.GetY(), kUndefined);
        return q;
    };
    LineC oLeg1(pRef), oLeg2(pRef);
    oLeg1.SetPoints(xy(*pCurve->GetStartPoint()), xy(*pTangent));
    oLeg2.SetPoints(xy(*pTangent), xy(*pCurve->GetEndPoint()));
    const double dLine = pLine->GetDirection();
    auto onLeg = [&](const LineC& oLeg, Point3DC& oHit) {
        const double dLeg = oLeg.GetDirection();
        oHit.SetSpatialReference(pRef);
        if (IntersectDirections(&oHit, oLeg.GetStartPoint(), &dLeg, pLine->GetStartPoint(), &dLine,
                                nullptr, nullptr) < 0)
            return false;
        oHit.SetSpatialReference(pRef);
        // The intersection treats both lines as endless; this query without extension keeps only
        // hits between the ends of the leg.
        return oLeg.GetStationOffset(&oHit, MEASURE_CURVE, nullptr, EXTEND_NONE, nullptr, nullptr,
                                     nullptr) >= 0;
    };
    Point3DC oHit1(pRef), oHit2(pRef);
    const bool bOn1 = onLeg(oLeg1, oHit1);
    const bool bOn2 = onLeg(oLeg2, oHit2);
    if (bOn1) {
        if (RefineLineIntersection(&oHit1, pLine, pCurve, kRefineTolerance) >= 0)
            *pOut1 = oHit1;
        else
            pOut1->SetEmpty();
    } else if (!bOn2) {
        pOut1->SetEmpty();
        pOut2->SetEmpty();
        return GMP_E_NOINTERSECTION;
    }
    if (bOn2) {
        if (RefineLineIntersection(&oHit2, pLine, pCurve, kRefineTolerance) >= 0)
            *pOut2 = oHit2;
        else
            pOut2->SetEmpty();
    }
    // Success means that a leg was hit, not that a point was found: both outputs may be empty when
    // the refinement fails.
    return S_OK;
}

}  // namespace GMP
