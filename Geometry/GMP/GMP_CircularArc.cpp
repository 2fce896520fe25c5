/*
 * Defines a circular arc by centre, by radius or by three points, and answers measures, points,
 * intersections and transforms for it. Each definer stores the ends, finds centre, signed radius
 * and tangent directions, and closes with FinishDefinition, which records the mode. Changing an
 * end clears m_ucCalculated, and EnsureCalculated then runs the definer of the stored mode again.
 * The turn flag and the sign of m_dRadius must agree: 1 with a positive radius is clockwise, 0
 * with a negative one counter-clockwise. Transforms move copies of the defining points and rebuild
 * the arc through the same definers.
 */
#include "GMP_CircularArc.h"

#include <cmath>
#include <numbers>

#include "GMP_CurveNumerics.h"
#include "GMP_Envelope.h"
#include "GMP_Line.h"
#include "GMP_Transform.h"

namespace GMP {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = kPi / 2;
constexpr double kTwoPi = 2 * kPi;
constexpr double kCentreTolerance = 0.001;
constexpr double kMinSeparation = 0.0001;

// The tangent of a turn from the radial direction: a quarter turn ahead of the radius.
double TangentOf(double dRadial, uint8_t ucTurn) {
    // At the top of the circle (radial pi/2) a clockwise turn gives 0, heading along +x, and a
    // counter-clockwise one gives pi.
    return NormalizedAngle(dRadial + (ucTurn ? -kHalfPi : kHalfPi));
}

}  // namespace

CircularArcC::CircularArcC(RefPtrC<SpatialReferenceC> pRef) {
    if (pRef) SetSpatialReference(pRef);
}

bool CircularArcC::IsEmpty() const {
    // The tangent point and the third point do not count: a half circle has no tangent point, and
    // only the three-point definition keeps a third point.
    return SegmentC::IsEmpty() || m_oCentre.IsEmpty() || IsUndefined(m_dRadius);
}

// Mode 0 has no definer, so EnsureCalculated refuses the arc until it is defined anew.
void CircularArcC::SetEmpty() {
    SegmentC::SetEmpty();
    m_oCentre.SetEmpty();
    m_oTangent.SetEmpty();
    m_oThird.SetEmpty();
    m_dRadius = m_dStartDirection = m_dEndDirection = kUndefined;
    m_ucTurn = 0;
    m_sMode = 0;
    m_ucCalculated = 0;
}

StatusT CircularArcC::SetStartPoint(const Point3DC& oPoint) {
    StatusT hr = SegmentC::SetStartPoint(oPoint);
    // The centre, radius and directions still belong to the old end point; clearing the flag makes
    // EnsureCalculated derive them again.
    if (hr >= 0) m_ucCalculated = 0;
    return hr;
}

StatusT CircularArcC::SetEndPoint(const Point3DC& oPoint) {
    StatusT hr = SegmentC::SetEndPoint(oPoint);
    if (hr >= 0) m_ucCalculated = 0;
    return hr;
}

// ---------------------------------------------------------------------------------------
// Definition

StatusT CircularArcC::CheckAndSetEnds(const Point3DC& oStart, const Point3DC& oEnd,
                                      const Point3DC* pThird) {
    // Checks come before the first write, so rejected arguments leave the arc as it was. Once the
    // ends are set, m_ucCalculated is 0 until FinishDefinition runs.
    if (!IsProjected()) return GMP_E_NOTPROJECTED;
    if (!HasSameSpatialReference(oStart) || !HasSameSpatialReference(oEnd) ||
        (pThird && !HasSameSpatialReference(*pThird)))
        return GMP_E_SRMISMATCH;
    if (!oStart.HasXY() || !oEnd.HasXY() || (pThird && !pThird->HasXY())) return E_INVALIDARG;
    StatusT hr = SetStartPoint(oStart);
    if (hr < 0) return hr;
    return SetEndPoint(oEnd);
}

// Must be the last step of a definer, because setting the ends clears the flag and the tangent
// point needs both directions. Parallel end tangents, as on a half circle, leave the tangent point
// empty and are no error.
void CircularArcC::FinishDefinition(int16_t sMode) {
    if (UpdateTangentPoint() < 0) m_oTangent.SetEmpty();
    m_ucCalculated = 1;
    m_sMode = sMode;
}

StatusT CircularArcC::SetByCentre(const Point3DC& oStart, const Point3DC& oEnd,
                                  const Point3DC& oCentre, uint8_t ucTurn, double dTolerance) {
    // The arguments may be the arc's own points.
    const Point3DC oS(oStart), oE(oEnd), oC(oCentre);
    StatusT hr = CheckAndSetEnds(oS, oE, &oC);
    if (hr < 0) return hr;
    m_oCentre = oC;
    m_oThird.SetEmpty();
    m_ucTurn = ucTurn ? 1 : 0;
    // Both ends are measured from the centre, since the three given points need not fit one circle
    // exactly; MeanRadius makes one radius of the two under the given tolerance. If it fails, the
    // new ends, centre and turn stay stored, but the arc is not marked calculated.
    const double rEnd = GetDistanceDirection(&m_oEnd, &m_oCentre, nullptr, nullptr);
    const double rStart = GetDistanceDirection(&m_oStart, &m_oCentre, nullptr, nullptr);
    double r = kUndefined;
    if ((hr = MeanRadius(&r, &rStart, &rEnd, &dTolerance)) < 0) return hr;
    m_dRadius = m_ucTurn ? r : -r;
    // Needs the centre and m_ucTurn in place, and must come before FinishDefinition, which
    // intersects the directions.
    UpdateDirections();
    FinishDefinition(1);
    return S_OK;
}

StatusT CircularArcC::SetByRadius(const Point3DC& oStart, const Point3DC& oEnd, double dRadius,
                                  uint8_t ucTurn) {
    // EnsureCalculated passes the arc's own members, which are overwritten below, so the points
    // are copied first.
    const Point3DC oS(oStart), oE(oEnd);
    StatusT hr = CheckAndSetEnds(oS, oE, nullptr);
    if (hr < 0) return hr;
    // An undefined or infinite radius gives no circle.
    if (!std::isfinite(dRadius)) return E_INVALIDARG;
    m_oThird.SetEmpty();
    m_ucTurn = ucTurn ? 1 : 0;
    // The sign of the argument is ignored and the turn alone decides: -50 with turn 1 is stored as
    // 50, and 50 with turn 0 as -50.
    m_dRadius = m_ucTurn ? std::fabs(dRadius) : -std::fabs(dRadius);
    Point3DC oCentre(m_pSpatialRef);
    if ((hr = ArcFromChord(&m_oStart, &m_oEnd, &m_dRadius, nullptr, nullptr, nullptr, &oCentre,
                           nullptr, nullptr)) < 0)
        return hr;
    // Only x and y are taken over; a height already held by the centre stays.
    m_oCentre.SetX(oCentre.GetX());
    m_oCentre.SetY(oCentre.GetY());
    UpdateDirections();
    FinishDefinition(2);
    return S_OK;
}

// The centre is where the perpendicular bisectors of the two chords meet. For (0,0), (1,1), (2,0)
// it is (1,0) with radius 1.
StatusT CircularArcC::SetByThreePoints(const Point3DC& oStart, const Point3DC& oThird,
                                       const Point3DC& oEnd) {
    const Point3DC p1(oStart), p2(oThird), p3(oEnd);
    StatusT hr = CheckAndSetEnds(p1, p3, &p2);
    if (hr < 0) return hr;
    m_oThird = p2;
    auto mid = [&](const Point3DC& a, const Point3DC& b) {
        Point3DC m(m_pSpatialRef);
        m.SetXYZ((a.GetX() + b.GetX()) / 2, (a.GetY() + b.GetY()) / 2, kUndefined);
        return m;
    };
    const Point3DC m1 = mid(p1, p2), m2 = mid(p2, p3);
    const double a12 = DirectionBetween(p2, p1), a23 = DirectionBetween(p3, p2);
    const double b1 = NormalizedAngle(a12 + kHalfPi), b2 = NormalizedAngle(a23 + kHalfPi);
    Point3DC oCentre(m_pSpatialRef);
    hr = IntersectDirections(&oCentre, &m1, &b1, &m2, &b2, nullptr, nullptr);
    // Parallel bisectors mean that the three points lie on one line, so the caller gets that more
    // telling code.
    if (hr == GMP_E_PARALLEL) return GMP_E_COLLINEAR;
    if (hr < 0) return hr;
    m_oCentre.SetXYZ(oCentre.GetX(), oCentre.GetY(), kUndefined);
    m_sMode = 4;
    m_dRadius = GetDistanceDirection(&m_oStart, &m_oCentre, nullptr, nullptr);
    double sd = DirectionBetween(m_oStart, m_oCentre), ed = DirectionBetween(m_oEnd, m_oCentre);
    // The change of direction from the first chord to the second gives the turn. With chords at 45
    // and 315 degrees the difference of 270 becomes -90, so the arc runs clockwise and keeps a
    // positive radius.
    double d = a23 - a12;
    NormalizeAngleSigned(&d);
    if (d >= 0) {
        m_dRadius = -m_dRadius;
        m_ucTurn = 0;
    } else {
        m_ucTurn = 1;
    }
    m_dStartDirection = TangentOf(sd, m_ucTurn);
    m_dEndDirection = TangentOf(ed, m_ucTurn);
    FinishDefinition(4);
    return S_OK;
}

StatusT CircularArcC::EnsureCalculated() {
    if (!IsProjected()) return GMP_E_NOTPROJECTED;
    if (m_ucCalculated) return S_OK;
    // The radius modes 3, 5 and 6 are rebuilt like mode 2 and carry mode 2 afterwards, because
    // SetByRadius finishes with it.
    switch (m_sMode) {
        case 1: return SetByCentre(m_oStart, m_oEnd, m_oCentre, m_ucTurn, kCentreTolerance);
        case 2:
        case 3:
        case 5:
        case 6: return SetByRadius(m_oStart, m_oEnd, m_dRadius, m_ucTurn);
        case 4: return SetByThreePoints(m_oStart, m_oThird, m_oEnd);
        default: return GMP_E_NOTPROJECTED;
    }
}

// Reads m_ucTurn, so the turn has to be stored before this is called.
StatusT CircularArcC::UpdateDirections() {
    m_dStartDirection = TangentOf(DirectionBetween(m_oStart, m_oCentre), m_ucTurn);
    m_dEndDirection = TangentOf(DirectionBetween(m_oEnd, m_oCentre), m_ucTurn);
    return S_OK;
}

StatusT CircularArcC::UpdateTangentPoint() {
    if (!IsProjected()) return GMP_E_NOTPROJECTED;
    Point3DC oPoint(m_pSpatialRef);
    StatusT hr = IntersectDirections(&oPoint, &m_oStart, &m_dStartDirection, &m_oEnd,
                                     &m_dEndDirection, nullptr, nullptr);
    // On failure the former tangent point stays; FinishDefinition is the caller that empties it.
    if (hr >= 0) m_oTangent = oPoint;
    return hr;
}

// ---------------------------------------------------------------------------------------
// Measures

double CircularArcC::GetSweepAngle() const {
    // Measured in the direction of travel: clockwise from pi/2 to 3pi/2 gives -pi, normalised to
    // pi. Equal directions give 0, not a full circle.
    return NormalizedAngle(m_ucTurn ? m_dStartDirection - m_dEndDirection
                               : m_dEndDirection - m_dStartDirection);
}

double CircularArcC::GetStartRadialDirection() const {
    // The inverse of TangentOf: from the start tangent back to the direction from centre to start.
    return NormalizedAngle(GetStartDirection() + (m_ucTurn ? kHalfPi : -kHalfPi));
}

double CircularArcC::GetStartStation() const {
    return !IsEmpty() && IsProjected() ? 0.0 : kUndefined;
}

double CircularArcC::GetLength() const {
    if (!IsProjected() || Refresh() < 0) return kUndefined;
    double ts = NormalizedAngle(m_dStartDirection), te = NormalizedAngle(m_dEndDirection);
    // Lifts the angle that should be the larger one over the zero direction. Counter-clockwise
    // from 3pi/2 to pi/2, te becomes 5pi/2 and the sweep is pi.
    if (!m_ucTurn && te < ts) te += kTwoPi;
    if (m_ucTurn && ts < te) ts += kTwoPi;
    return std::fabs((ts - te) * m_dRadius);
}

double CircularArcC::GetStartDirection() const {
    if (!IsProjected()) return kUndefined;
    // Fills the directions, and the radius if that is missing too, on first use. This const call
    // can therefore write to the object, which matters when an arc is shared between threads.
    if (IsUndefined(m_dStartDirection) && !SegmentC::IsEmpty() && !m_oCentre.IsEmpty()) {
        auto* pThis = const_cast<CircularArcC*>(this);
        if (IsUndefined(m_dRadius)) {
            const double rEnd = GetDistanceDirection(&m_oEnd, &m_oCentre, nullptr, nullptr);
            const double rStart = GetDistanceDirection(&m_oStart, &m_oCentre, nullptr, nullptr);
            double r = kUndefined;
            if (MeanRadius(&r, &rEnd, &rStart, &kCentreTolerance) < 0) return kUndefined;
            // Signed by the turn flag, as the definers store it.
            pThis->m_dRadius = m_ucTurn ? r : -r;
        }
        pThis->UpdateDirections();
    }
    return m_dStartDirection;
}

double CircularArcC::GetEndDirection() const {
    if (!IsProjected()) return kUndefined;
    // GetStartDirection fills both directions at once, but only when the start direction is
    // undefined as well.
    if (IsUndefined(m_dEndDirection)) GetStartDirection();
    return m_dEndDirection;
}

StatusT CircularArcC::CheckStation(double dValue, int32_t lMeasure, int32_t lExtension) const {
    return CheckStationAlong(dValue, lMeasure, lExtension, false);
}

StatusT CircularArcC::GetPointAt(double dStation, double dOffset, Point3DC* pPoint,
                                 int32_t lMeasure, int32_t lExtension, double* pdDirection,
                                 double* pdRadius) const {
    StatusT hr = StartPointAt(pdDirection, pdRadius);
    if (hr < 0) return hr;
    if (!pPoint) return E_POINTER;
    // Set before the station check, so the point carries the arc's reference even when the station
    // is refused.
    pPoint->SetSpatialReference(m_pSpatialRef);
    if ((hr = CheckStation(dStation, lMeasure, lExtension)) < 0) return hr;
    double dDirection = kUndefined;
    // Here the station is a distance in x from the start, and the offset is added to y instead of
    // being laid off square to the arc.
    if (lMeasure == MEASURE_X) {
        const double x = m_oStart.GetX() + dStation;
        double y = kUndefined;
        if ((hr = CircleYAtX(&y, &x, &m_oCentre, &m_dRadius)) < 0) return hr;
        Point3DC oOn(m_pSpatialRef);
        oOn.SetXYZ(x, y, kUndefined);
        pPoint->SetX(x);
        pPoint->SetY(y + dOffset);
        dDirection = TangentOf(DirectionBetween(oOn, m_oCentre), m_ucTurn);
    } else {
        const double rho = GetStartRadialDirection();
        // The signed radius carries the turn. Station 50 on radius 100 gives delta 0.5 and moves
        // clockwise; on radius -100 it gives -0.5 and moves counter-clockwise.
        const double delta = dStation / m_dRadius;
        const double a = rho - delta;
        // Positive offsets lie to the right of travel, which is towards the centre on a clockwise
        // arc and away from it on a counter-clockwise one.
        const double dDistance = m_ucTurn ? std::fabs(m_dRadius) - dOffset
                                          : std::fabs(m_dRadius) + dOffset;
        const double dZero = 0.0;
        PolarPoint(pPoint, &m_oCentre, &a, &dDistance, &dZero);
        dDirection = NormalizedAngle(m_dStartDirection - delta);
    }
    if (pdDirection) *pdDirection = dDirection;
    if (pdRadius) *pdRadius = m_dRadius;
    return S_OK;
}

StatusT CircularArcC::GetStationOffset(const Point3DC* pPoint, int32_t lMeasure, Point3DC* pFoot,
                                       int32_t lExtension, double* pdStation, double* pdOffset,
                                       double* pdDirection) const {
    StatusT hr = StartStationOffset(pPoint, pFoot);
    if (hr < 0) return hr;
    const double r = m_dRadius, R = std::fabs(r);
    double dStation = 0.0, dOffset = 0.0, dDirection = 0.0;
    Point3DC oFoot(m_pSpatialRef);
    if (lMeasure == MEASURE_X) {
        const double x = pPoint->GetX();
        double y = kUndefined;
        if ((hr = CircleYAtX(&y, &x, &m_oCentre, &r)) < 0) return hr;
        dOffset = pPoint->GetY() - y;
        dDirection = NormalizedAngle(DirectionBetween(*pPoint, m_oCentre) + (r >= 0 ? -kHalfPi : kHalfPi));
        oFoot.SetXYZ(x, y, kUndefined);
        ArcLengthBetweenX(&dStation, m_oCentre.GetX(), r, m_oStart.GetX(), x);
        // The range is judged by the x distance from the start, while dStation was filled by
        // ArcLengthBetweenX.
        hr = CheckStation(x - m_oStart.GetX(), MEASURE_X, lExtension);
    } else if (lMeasure == MEASURE_CURVE) {
        if (lExtension != EXTEND_NONE && lExtension != EXTEND_BOTH &&
            lExtension != EXTEND_START && lExtension != EXTEND_END)
            return E_NOTIMPL;
        double beta = 0.0;
        const double d = GetDistanceDirection(pPoint, &m_oCentre, &beta, nullptr);
        const double dZero = 0.0;
        PolarPoint(&oFoot, &m_oCentre, &beta, &R, &dZero);
        const double sigma = DirectionBetween(m_oStart, m_oCentre);
        // The angle from the start to the point in the direction of travel, so the station lies
        // between 0 and a full circumference, even for a point behind the start.
        dStation = std::fabs(r * NormalizedAngle(r >= 0 ? sigma - beta : beta - sigma));
        // For R = 100 and a point 90 from the centre the offset is 10 on a clockwise arc and -10
        // on a counter-clockwise one.
        dOffset = r >= 0 ? R - d : d - R;
        dDirection = NormalizedAngle(beta + (r >= 0 ? -kHalfPi : kHalfPi));
        if (lExtension == EXTEND_BOTH || lExtension == EXTEND_START) {
            // A station beyond the length may lie past the end or before the start. With only the
            // start extendable it is taken as before the start.
            if (GetLength() < dStation) {
                bool bBehindStart = lExtension == EXTEND_START;
                if (lExtension == EXTEND_BOTH) {
                    const double gamma = DirectionBetween(m_oEnd, m_oCentre);
                    // a becomes the angle by which the point lies behind the start, b the angle by
                    // which it lies past the end; the smaller one decides.
                    double a = beta - sigma, b = gamma - beta;
                    if (r < 0) {
                        a = -a;
                        b = -b;
                    }
                    bBehindStart = NormalizedAngle(a) < NormalizedAngle(b);
                }
                // A point 30 degrees behind the start of a quarter circle with R = 100 first gets
                // station 575.96; taking off the circumference of 628.32 gives -52.36.
                if (bBehindStart) dStation -= kTwoPi * R;
            }
        }
        hr = CheckStation(dStation, MEASURE_CURVE, lExtension);
    } else {
        return E_NOTIMPL;
    }
    // The results are written even when CheckStation refused the station; the code returned at the
    // end tells the caller so.
    if (pFoot) *pFoot = oFoot;
    if (pdStation) *pdStation = dStation;
    if (pdOffset) *pdOffset = dOffset;
    if (pdDirection) *pdDirection = dDirection;
    return hr;
}

// ---------------------------------------------------------------------------------------
// Intersections and lines at a station

StatusT CircularArcC::Intersect(const CurveC* pOther, Point3DCollectionC* pPoints,
                                int32_t lExtension, double* pdStation) const {
    StatusT hr = StartIntersect(pOther, pPoints);
    if (hr < 0) return hr;
    switch (pOther->GetType()) {
        case GMP_LINE: {
            const auto* pLine = dynamic_cast<const LineC*>(pOther);
            if (!pLine) return E_UNEXPECTED;
            // The centre and the radius 0 only fill the parameters, as the line branch does not
            // use them.
            return IntersectCircle(m_oCentre, 0.0, true, pLine, pPoints, lExtension, pdStation);
        }
        case GMP_CIRCULARARC: {
            const auto* pArc = dynamic_cast<const CircularArcC*>(pOther);
            if (!pArc) return E_UNEXPECTED;
            // The other arc's circle as its definition gives it now.
            CircularArcC oOther(*pArc);
            // Worked on a copy, because the other arc is const and EnsureCalculated may redefine
            // it.
            if ((hr = oOther.EnsureCalculated()) < 0) return hr;
            return IntersectCircle(*oOther.GetCentre(), oOther.GetRadius(), false, nullptr,
                                   pPoints, lExtension, pdStation);
        }
        default: return UnsupportedCurveType(pOther->GetType());
    }
}

// Shared by lines and arcs: bLine selects the branch, and pLine must then not be null. The
// candidates of either branch go through AddCandidates, which receives the extension.
StatusT CircularArcC::IntersectCircle(const Point3DC& oCentre, double dRadius, bool bLine,
                                      const LineC* pLine, Point3DCollectionC* pPoints,
                                      int32_t lExtension, double* pdStation) const {
    // Cleared first, so a failure below leaves no points or station from an earlier call.
    pPoints->RemoveAll();
    if (pdStation) *pdStation = kUndefined;
    StatusT hr = Refresh();
    if (hr < 0) return hr;
    Point3DC c1(m_pSpatialRef), c2(m_pSpatialRef);
    hr = bLine ? IntersectLineCircle(&c1, &c2, pLine->GetStartPoint(), pLine->GetDirection(),
                                     &m_oCentre, m_dRadius, kMinSeparation)
               : IntersectCircles(&c1, &c2, &m_oCentre, m_dRadius, &oCentre, dRadius);
    if (hr < 0) return hr;
    return AddCandidates({&c1, &c2}, nullptr, pPoints, lExtension, pdStation);
}

// ---------------------------------------------------------------------------------------
// Envelope, distance, projection, transforms

StatusT CircularArcC::GetEnvelope(EnvelopeC& oEnvelope) const {
    oEnvelope.SetEmpty();
    if (IsEmpty()) return E_FAIL;
    // Starts with the box of the two end points, which is too small when the arc bulges past an
    // axis direction.
    double x0 = std::fmin(m_oStart.GetX(), m_oEnd.GetX());
    double x1 = std::fmax(m_oStart.GetX(), m_oEnd.GetX());
    double y0 = std::fmin(m_oStart.GetY(), m_oEnd.GetY());
    double y1 = std::fmax(m_oStart.GetY(), m_oEnd.GetY());
    uint8_t p0 = 0, p90 = 0, p180 = 0, p270 = 0;
    GetArcExtremes(DirectionBetween(m_oStart, m_oCentre), DirectionBetween(m_oEnd, m_oCentre), m_dRadius, &p0,
                   &p90, &p180, &p270);
    const double R = std::fabs(m_dRadius), cx = m_oCentre.GetX(), cy = m_oCentre.GetY();
    // Each flagged axis direction pushes one side out to the circle. A clockwise arc from (-10,0)
    // to (10,0) about the origin passes 90 degrees, so y1 grows from 0 to 10.
    if (p0) x1 = std::fmax(x1, cx + R);
    if (p90) y1 = std::fmax(y1, cy + R);
    if (p180) x0 = std::fmin(x0, cx - R);
    if (p270) y0 = std::fmin(y0, cy - R);
    oEnvelope.Set2D(x0, y0, x1, y1);
    // Heights come from the end points alone, and only when both have one.
    if (m_oStart.HasZ() && m_oEnd.HasZ()) oEnvelope.SetZ(m_oStart.GetZ(), m_oEnd.GetZ());
    oEnvelope.SetSpatialReference(m_pSpatialRef);
    return S_OK;
}

StatusT CircularArcC::GetDistance(const Point3DC& oPoint, double* pdDistance,
                                  uint32_t ulDimension) const {
    StatusT hr = CheckDistanceArgs(oPoint);
    if (hr < 0) return hr;
    if (ulDimension != 1) return E_NOTIMPL;
    if (!oPoint.HasXY()) return E_INVALIDARG;
    // Measured to the centre point; a failure of that measurement is returned as E_FAIL whatever
    // its own code.
    return m_oCentre.GetDistance(oPoint, pdDistance, 1) < 0 ? E_FAIL : S_OK;
}

StatusT CircularArcC::Project(const RefPtrC<SpatialReferenceC>& pTarget,
                              GeoTransformationSetC* pTransformationSet) {
    // Compared before the points are converted. With equal references the radius and directions
    // remain valid and the rest is skipped.
    const bool bSame = m_pSpatialRef && pTarget && m_pSpatialRef->IsEqual(pTarget, 3);
    StatusT hr = ProjectPoints(GetFurtherPoints(), pTarget, pTransformationSet);
    if (hr < 0 || bSame) return hr;
    // The radius follows the converted points, in the target system's units.
    if (!m_oCentre.IsEmpty()) {
        const double r = GetDistanceDirection(&m_oStart, &m_oCentre, nullptr, nullptr);
        m_dRadius = m_ucTurn ? r : -r;
    }
    // Makes EnsureCalculated run the definer again on the converted points; the directions are
    // renewed at once for callers that read them before that.
    m_ucCalculated = 0;
    UpdateDirections();
    return S_OK;
}

// Moves copies of the points and touches the arc only after each transform has succeeded, so a
// failing one leaves it unchanged. iScaleTurn below 0 marks a motion that keeps size and turn;
// otherwise it is the turn after scaling.
template <class F>
StatusT CircularArcC::TransformAndRebuild(const RotationC* pRotation, int iScaleTurn,
                                          F&& fnTransform) {
    StatusT hr = CheckTransformable(pRotation);
    if (hr < 0) return hr;
    Point3DC oStart(m_oStart), oEnd(m_oEnd);
    if ((hr = fnTransform(oStart)) < 0 || (hr = fnTransform(oEnd)) < 0) return hr;
    // Three moved points determine radius and turn by themselves, so this mode needs no
    // iScaleTurn, even for a mirror.
    if (m_sMode == 4) {
        Point3DC oThird(m_oThird);
        if ((hr = fnTransform(oThird)) < 0) return hr;
        m_ucCalculated = 0;
        return SetByThreePoints(oStart, oThird, oEnd);
    }
    // Radius and turn survive a shift or rotation, so the moved ends suffice. The arc carries mode
    // 2 afterwards, also if it was defined by its centre.
    if (iScaleTurn < 0) {
        m_ucCalculated = 0;
        return SetByRadius(oStart, oEnd, m_dRadius, m_ucTurn);
    }
    // Scaling changes the radius, so the centre is scaled too and SetByCentre measures the radius
    // again; the arc then carries mode 1.
    Point3DC oCentre(m_oCentre);
    if ((hr = fnTransform(oCentre)) < 0) return hr;
    m_ucCalculated = 0;
    return SetByCentre(oStart, oEnd, oCentre, static_cast<uint8_t>(iScaleTurn),
                       kCentreTolerance);
}

StatusT CircularArcC::Translate(const TranslationC& t) {
    return TransformAndRebuild(nullptr, -1, [&](Point3DC& p) { return p.Translate(t); });
}

StatusT CircularArcC::Rotate(const RotationC& r, const Point3DC* pCentre) {
    return TransformAndRebuild(&r, -1, [&](Point3DC& p) { return p.Rotate(r, pCentre); });
}

StatusT CircularArcC::Scale(const TranslationC& f) {
    if (IsEmpty()) return GMP_E_EMPTY;
    // Unequal factors would make an ellipse. The signs may differ: (-2, 2) is accepted.
    if (std::fabs(f.GetX()) != std::fabs(f.GetY())) return GMP_E_NONUNIFORMSCALE;
    // A mirror (exactly one negative factor) reverses the turn.
    const bool bMirror = (f.GetX() < 0) != (f.GetY() < 0);
    // Factors (-2, 2) mirror the arc and flip the turn, while (-2, -2) amount to a half turn with
    // scaling and keep it.
    const uint8_t ucTurn = bMirror ? !m_ucTurn : (m_ucTurn ? 1 : 0);
    return TransformAndRebuild(nullptr, ucTurn, [&](Point3DC& p) { return p.Scale(f); });
}

// ---------------------------------------------------------------------------------------
// Stored form

uint32_t CircularArcC::GetSizeMax() const {
    // The third point is counted for each mode, since Save writes it whether or not it is set.
    return 17 + m_oCentre.GetSizeMax() + m_oThird.GetSizeMax();
}

// The order of the fields must match Load. The two points go out as complete records of their own,
// whatever bNewRecord and bClearDirty say, and the first failing write stops the rest.
StatusT CircularArcC::Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) {
    return SaveRecord(oStream, bNewRecord, bClearDirty, [&] {
        StatusT hr = oStream.WriteU16(static_cast<uint16_t>(m_sMode));
        if (hr >= 0) hr = m_oCentre.Save(oStream, true, true);
        if (hr >= 0) hr = oStream.WriteF64(m_dRadius);
        if (hr >= 0) hr = oStream.WriteU8(m_ucTurn);
        if (hr >= 0) hr = m_oThird.Save(oStream, true, true);
        return hr;
    });
}

StatusT CircularArcC::Load(StreamC& oStream) {
    return LoadRecord(oStream, [&](uint8_t ucMinor) {
        uint16_t usMode = 0;
        StatusT hr = oStream.ReadU16(usMode);
        if (hr < 0) return hr;
        // The mode decides which definer EnsureCalculated uses later, so it has to come back
        // exactly as it was saved.
        m_sMode = static_cast<int16_t>(usMode);
        if (hr >= 0) hr = m_oCentre.Load(oStream);
        if (hr >= 0) hr = oStream.ReadF64(m_dRadius);
        if (hr >= 0) hr = oStream.ReadU8(m_ucTurn);
        // Records with minor version 0 end before the third point; reading it there would run past
        // their data.
        if (hr >= 0 && ucMinor > 0) hr = m_oThird.Load(oStream);
        return hr;
    });
}


}  // namespace GMP
