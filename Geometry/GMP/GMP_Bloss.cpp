/*
 * Computes points, directions, radii and foot points on a transition curve whose curvature follows
 * the Bloss law. Calculate comes first: it finds the missing directions from the chord, or, when a
 * start direction is given, the end point and end direction from that. A station then passes
 * through EvaluateInFrame to EvaluateSeries, and PolarPoint turns the local x and y into plane
 * coordinates. GetStationOffset inverts this by stepping along tangents and falls back on halving
 * the station range. The placements share m_oData and the end points, so one direction must be
 * stored before GetDirectionAt can derive the other.
 */
#include "GMP_Bloss.h"

#include <cmath>
#include <numbers>

#include "GMP_CurveNumerics.h"
#include "GMP_Envelope.h"

namespace GMP {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kFitTolerance = 0.003;
constexpr double kSeriesTolerance = 1e-6;
// Also sizes the coefficient arrays: tau^12 reaches s^48, hence 4 * 12 + 1 entries.
constexpr int kSeriesPowers = 12;
constexpr int kTangentPasses = 35;
constexpr int kBisections = 200;

}  // namespace

// Needs n of 1 or more; n = 0 would answer x, not 1. The callers here pass 2 or higher.
double IntPower(const double& x, const int32_t& n) {
    double r = x;
    for (int32_t i = 1; i < n; ++i) r *= x;
    return r;
}

StatusT BlossC::EvaluateSeries(double s, double L, double R1, double R2, double* pdX, double* pdY,
                               double* pdAngle, double* pdRadius) {
    // A start radius of 0 stands for a straight start (curvature 0). The end radius has no such
    // reading and is divided by directly.
    const double k1 = std::fabs(R1) > 1e-6 ? 1 / R1 : 0.0;
    const double k2 = 1 / R2;
    if (pdRadius) {
        // With R1 = 0, R2 = 100, L = 50 and s = 25, t is 0.5 and k = 0.0075 - 0.0025 = 0.005, a
        // radius of 200. Where the curvature vanishes, the sign of 1e100 is taken from the value
        // already in *pdRadius, so the caller must initialise it.
        const double t = s / L;
        const double k = k1 + 3 * (k2 - k1) * t * t - 2 * (k2 - k1) * t * t * t;
        *pdRadius = std::fabs(k) > 1e-100 ? 1 / k : std::copysign(1e100, *pdRadius);
    }
    // tau(s) = sum of c[j] s^j, j = 1 .. 4.
    const double c[5] = {0.0, k1, 0.0, (k2 - k1) / (L * L), -(k2 - k1) / (2 * L * L * L)};
    // At s = L from a straight start this gives L / (2 R2): 0.5 - 0.25 = 0.25 for L = 50 and R2 =
    // 100.
    if (pdAngle) *pdAngle = c[1] * s + c[3] * IntPower(s, 3) + c[4] * IntPower(s, 4);
    // Without both coordinates the series is skipped, so a call for angle or radius alone cannot
    // end in GMP_E_NOCONVERGENCE.
    if (!pdX || !pdY) return S_OK;
    // The first terms of the two series: the integral of 1 for the cosine, and below it the
    // integral of tau for the sine.
    double x = s, y = 0.0;
    for (int j = 1; j <= 4; ++j) y += c[j] * IntPower(s, j + 1) / (j + 1);
    // tau^p as coefficients of s^p .. s^(4p).
    double adPower[4 * kSeriesPowers + 1] = {};
    for (int j = 1; j <= 4; ++j) adPower[j] = c[j];
    double dFactorial = 1.0;
    for (int p = 2; p <= kSeriesPowers; ++p) {
        double adNext[4 * kSeriesPowers + 1] = {};
        // tau^(p-1) holds powers p-1 to 4(p-1); multiplying by tau, whose powers are 1 to 4, moves
        // them to p to 4p.
        for (int i = p - 1; i <= 4 * (p - 1); ++i)
            for (int j = 1; j <= 4; ++j) adNext[i + j] += adPower[i] * c[j];
        for (int i = 0; i <= 4 * p; ++i) adPower[i] = adNext[i];
        dFactorial *= p;
        double dIntegral = 0.0;
        for (int i = p; i <= 4 * p; ++i)
            if (adPower[i] != 0.0) dIntegral += adPower[i] * IntPower(s, i + 1) / (i + 1);
        const double dTerm = dIntegral / dFactorial;
        // Even powers belong to cos tau and odd ones to sin tau, with alternating signs: p = 2 and
        // 3 are subtracted, 4 and 5 added.
        if (p % 2 == 0)
            x += (p / 2 % 2 == 0 ? 1 : -1) * dTerm;
        else
            y += ((p - 1) / 2 % 2 == 0 ? 1 : -1) * dTerm;
        if (std::fabs(dTerm) < kSeriesTolerance) {
            *pdX = x;
            *pdY = y;
            return S_OK;
        }
    }
    // *pdX and *pdY are still as the caller left them.
    return GMP_E_NOCONVERGENCE;
}

BlossC::BlossC(RefPtrC<SpatialReferenceC> pRef) {
    if (pRef) SetSpatialReference(pRef);
}

// Running an exit backwards swaps left and right, hence the negated radii. For kind 2 with L = 50
// and start radius 100, station 0 is evaluated at 50 on a run from straight to -100.
StatusT BlossC::EvaluateInFrame(double s, double* pdX, double* pdY, double* pdAngle,
                                double* pdRadius) const {
    const BlossDataC& d = m_oData;
    const double R1 = d.dStartRadius, R2 = d.dEndRadius, L = d.dLength;
    switch (d.ulKind) {
        case 1: return EvaluateSeries(s, L, 0.0, R2, pdX, pdY, pdAngle, pdRadius);
        case 3: return EvaluateSeries(s, L, R1, R2, pdX, pdY, pdAngle, pdRadius);
        case 2: return EvaluateSeries(L - s, L, 0.0, -R1, pdX, pdY, pdAngle, pdRadius);
        case 4: return EvaluateSeries(L - s, L, -R2, -R1, pdX, pdY, pdAngle, pdRadius);
        default: return E_NOTIMPL;
    }
}

StatusT BlossC::GetDirectionAt(double* pdDirection, double s, double* pdRadius) const {
    if (!IsProjected()) return GMP_E_NOTPROJECTED;
    if (m_oData.ulKind < 1 || m_oData.ulKind > 4) return E_NOTIMPL;
    double tau = 0.0, r = 0.0;
    StatusT hr = EvaluateInFrame(s, nullptr, nullptr, &tau, &r);
    if (hr < 0) return hr;
    // Exits measure tau back from the end, so the end direction is the base. For the exit with L =
    // 50 and start radius 100, tau at station 0 is -0.25 and the start direction is the end
    // direction plus 0.25.
    const bool bEntry = IsEntryKind();
    if (pdDirection)
        *pdDirection = NormalizedAngle((bEntry ? m_oData.dStartDirection : m_oData.dEndDirection) - tau);
    if (pdRadius) {
        // At the origin of the frame the stored radius is answered, because a straight end would
        // otherwise come out as 1e100. Elsewhere an exit's radius gets its sign back.
        const double dFrameStation = bEntry ? s : m_oData.dLength - s;
        if (dFrameStation > 1e-6)
            *pdRadius = bEntry ? r : -r;
        else
            *pdRadius = bEntry ? m_oData.dStartRadius : m_oData.dEndRadius;
    }
    return S_OK;
}

StatusT BlossC::ComputePointAt(double s, double dOffset, Point3DC* pPoint, double* pdDirection,
                               double* pdRadius) const {
    // Set before the checks, so a failing call leaves undefined values and not stale ones.
    if (pdDirection) *pdDirection = kUndefined;
    if (pdRadius) *pdRadius = kUndefined;
    if (!IsProjected()) return GMP_E_NOTPROJECTED;
    if (!pPoint || !HasSameSpatialReference(*pPoint)) return GMP_E_SRMISMATCH;
    if (m_oData.ulKind < 1 || m_oData.ulKind > 4) return E_NOTIMPL;
    double x = 0.0, y = 0.0;
    StatusT hr = EvaluateInFrame(s, &x, &y, nullptr, nullptr);
    if (hr < 0) return hr;
    Point3DC oOn(m_pSpatialRef);
    if (IsEntryKind()) {
        PolarPoint(&oOn, &m_oStart, &m_oData.dStartDirection, &x, &y);
    } else {
        // The exit's x axis points back along the end tangent, so half a turn is added.
        const double a = m_oData.dEndDirection + kPi;
        PolarPoint(&oOn, &m_oEnd, &a, &x, &y);
    }
    double dDirection = kUndefined;
    // The result may be dropped: projection and kind were checked above, and a call without x and
    // y has no series to fail.
    GetDirectionAt(&dDirection, s, pdRadius);
    const double dZero = 0.0;
    PolarPoint(pPoint, &oOn, &dDirection, &dZero, &dOffset);
    if (pdDirection) *pdDirection = dDirection;
    return S_OK;
}

StatusT BlossC::Calculate() {
    BlossDataC& d = m_oData;
    d.dClosingTolerance = kUndefined;
    const uint32_t k = GetTransitionKind();
    StatusT hr = E_FAIL;
    // The chord route fills in dStartDirection, so it is taken only while that value is undefined.
    // With a direction given, only kinds 1 and 2 can be placed.
    if (IsUndefined(d.dStartDirection))
        hr = (k == 1 || k == 3) ? PlaceEntryByChord() : (k == 2 || k == 4) ? PlaceExitByChord() : E_FAIL;
    else
        hr = k == 1 ? PlaceEntryByDirection() : k == 2 ? PlaceExitByDirection() : GMP_E_NOTPROJECTED;
    if (hr < 0) return Fail(hr);
    d.ucCalculated = 1;
    return S_OK;
}

StatusT BlossC::PlaceEntryByChord() {
    BlossDataC& d = m_oData;
    double delta = 0.0, x = 0.0, y = 0.0;
    GetDistanceDirection(&m_oEnd, &m_oStart, &delta, nullptr);
    if (EvaluateInFrame(d.dLength, &x, &y, nullptr, nullptr) < 0) return GMP_E_NOCONVERGENCE;
    // The chord leaves the start tangent by atan(y / x). A right-hand curve (positive radius) lies
    // right of its tangent, so the tangent is the chord direction plus alpha, about 0.075 for L =
    // 50 and R = 100.
    double alpha = std::fabs(std::atan(y / x));
    if (d.dEndRadius < 0) alpha = -alpha;
    d.dStartDirection = NormalizedAngle(delta + alpha);
    double dEnd = kUndefined;
    GetDirectionAt(&dEnd, d.dLength, nullptr);
    d.dEndDirection = dEnd;
    UpdateTangentPoint();
    // Closing check: the end computed from the start must meet the given end point.
    Point3DC oFar(m_pSpatialRef);
    PolarPoint(&oFar, &m_oStart, &d.dStartDirection, &x, &y);
    return GetDistanceDirection(&oFar, &m_oEnd, nullptr, nullptr) < kFitTolerance ? S_OK : GMP_E_NOTCLOSED;
}

StatusT BlossC::PlaceExitByChord() {
    BlossDataC& d = m_oData;
    double delta = 0.0, x = 0.0, y = 0.0;
    GetDistanceDirection(&m_oEnd, &m_oStart, &delta, nullptr);
    if (EvaluateInFrame(0.0, &x, &y, nullptr, nullptr) < 0) return GMP_E_NOCONVERGENCE;
    // x and y are the start point seen from the end, running backwards. For a right-hand exit y is
    // negative, which turns the end direction to the right of the chord.
    d.dEndDirection = NormalizedAngle(delta + std::atan(y / x));
    double dStart = kUndefined;
    GetDirectionAt(&dStart, 0.0, nullptr);
    d.dStartDirection = dStart;
    UpdateTangentPoint();
    Point3DC oFar(m_pSpatialRef);
    // Negating both coordinates equals running back from the end with the direction turned by half
    // a turn.
    const double mx = -x, my = -y;
    PolarPoint(&oFar, &m_oEnd, &d.dEndDirection, &mx, &my);
    return GetDistanceDirection(&oFar, &m_oStart, nullptr, nullptr) < kFitTolerance ? S_OK : GMP_E_NOTCLOSED;
}

StatusT BlossC::PlaceEntryByDirection() {
    BlossDataC& d = m_oData;
    double x = 0.0, y = 0.0;
    StatusT hr = EvaluateSeries(d.dLength, d.dLength, 0.0, d.dEndRadius, &x, &y, nullptr, nullptr);
    if (hr < 0) return hr;
    Point3DC oEnd(m_pSpatialRef);
    PolarPoint(&oEnd, &m_oStart, &d.dStartDirection, &x, &y);
    // The given end point is replaced by the computed one, so there is no closing check on this
    // route.
    SetEndPoint(oEnd);
    double dEnd = kUndefined;
    GetDirectionAt(&dEnd, d.dLength, nullptr);
    d.dEndDirection = dEnd;
    UpdateTangentPoint();
    return S_OK;
}

StatusT BlossC::PlaceExitByDirection() {
    BlossDataC& d = m_oData;
    double x = 0.0, y = 0.0, tau = 0.0;
    StatusT hr = EvaluateSeries(d.dLength, d.dLength, 0.0, -d.dStartRadius, &x, &y, &tau, nullptr);
    if (hr < 0) return hr;
    // tau comes from the reversed run with negated radius, so adding it turns a right-hand curve
    // to the right. The same x and y, laid off from the start along the end direction, reach the
    // end point.
    d.dEndDirection = NormalizedAngle(d.dStartDirection + tau);
    Point3DC oEnd(m_pSpatialRef);
    PolarPoint(&oEnd, &m_oStart, &d.dEndDirection, &x, &y);
    SetEndPoint(oEnd);
    UpdateTangentPoint();
    return S_OK;
}

StatusT BlossC::GetStationOffset(const Point3DC* pPoint, int32_t lMeasure, Point3DC* pFoot,
                                 int32_t lExtension, double* pdStation, double* pdOffset,
                                 double* pdDirection) const {
    StatusT hr = StartStationOffset(pPoint, pFoot);
    if (hr < 0) return hr;
    if (lMeasure != MEASURE_CURVE) return E_NOTIMPL;
    const BlossDataC& d = m_oData;
    double b1 = 0.0, b2 = 0.0;
    // b1 is the point's distance ahead of the start along the start tangent, b2 the same at the
    // end, negative while the point lies before it.
    ToLocal(&m_oStart, &d.dStartDirection, pPoint, &b1, nullptr);
    ToLocal(&m_oEnd, &d.dEndDirection, pPoint, &b2, nullptr);
    // Extension 5 may pass the start only, 6 the end only.
    const bool bAfterStart = b1 + kStationTolerance >= 0, bBeforeEnd = b2 <= kStationTolerance;
    switch (lExtension) {
        case EXTEND_NONE:
            if (!bAfterStart || !bBeforeEnd) return GMP_E_OUTOFRANGE;
            break;
        case EXTEND_START:
            if (!bBeforeEnd) return GMP_E_OUTOFRANGE;
            break;
        case EXTEND_END:
            if (!bAfterStart) return GMP_E_OUTOFRANGE;
            break;
        case EXTEND_BOTH: break;
        default: return E_NOTIMPL;
    }
    // First guess by proportion: L = 100, b1 = 30 and b2 = -70 give station 30.
    double s = d.dLength * b1 / (b1 - b2), v = 0.0, dStep = 0.0;
    Point3DC oP(m_pSpatialRef);
    for (int iPass = 0; iPass < kTangentPasses; ++iPass) {
        double phi = 0.0;
        if (GetPointAt(s, 0.0, &oP, MEASURE_CURVE, lExtension, &phi, nullptr) < 0) break;
        double beta = 0.0;
        const double rho = GetDistanceDirection(pPoint, &oP, &beta, nullptr);
        const double gamma = SignedAngle(beta - phi);
        const double e = std::cos(gamma) * rho;
        if (iPass == 0) {
            dStep = e;
            v = s;
        } else {
            // A secant-like correction from the last step v, or from the first station on the
            // second pass. With v = 2 and e = 0.2, q is 0.9 and the step 0.222; the limits keep
            // the step within about 0.7 to 1.43 times e.
            const double q = std::fmin(std::fmax(std::fabs((e - v) / v), 0.7), 1.429);
            dStep = e / q;
            v = dStep;
        }
        s += dStep;
        if (std::fabs(dStep) < 1e-8) {
            if (pFoot) *pFoot = oP;
            if (pdStation) *pdStation = s;
            // A positive gamma means the point lies left of the tangent; offsets count positive to
            // the right.
            if (pdOffset) *pdOffset = gamma > 0 ? -rho : rho;
            if (pdDirection) *pdDirection = phi;
            return S_OK;
        }
    }
    return BisectStationOffset(*this, *pPoint, pFoot, pdStation, pdOffset, pdDirection);
}

// The curve is taken by value because EnsureCalculated may change it. No extension is honoured
// here: the point must project between both end tangents.
StatusT BlossC::BisectStationOffset(BlossC oCurve, const Point3DC& oPoint, Point3DC* pFoot,
                                    double* pdStation, double* pdOffset, double* pdDirection) {
    if (pFoot) pFoot->SetSpatialReference(oCurve.GetSpatialReferenceRef());
    StatusT hr = oCurve.EnsureCalculated();
    if (hr < 0) return hr;
    const BlossDataC& d = oCurve.m_oData;
    double b1 = 0.0, b2 = 0.0;
    ToLocal(oCurve.GetStartPoint(), &d.dStartDirection, &oPoint, &b1, nullptr);
    ToLocal(oCurve.GetEndPoint(), &d.dEndDirection, &oPoint, &b2, nullptr);
    if (b1 + kStationTolerance < 0 || b2 > kStationTolerance) return GMP_E_OUTOFRANGE;
    // The station where the point lies square to the tangent: ahead of the tangent at m
    // means the foot lies beyond m.
    double lo = 0.0, hi = d.dLength;
    Point3DC oP(oCurve.GetSpatialReferenceRef());
    // A length of 100 needs 34 halvings to get below 1e-8.
    for (int i = 0; i < kBisections && hi - lo >= 1e-8; ++i) {
        const double m = (lo + hi) / 2;
        double phi = 0.0, am = 0.0;
        oCurve.GetPointAt(m, 0.0, &oP, MEASURE_CURVE, EXTEND_NONE, &phi, nullptr);
        ToLocal(&oP, &phi, &oPoint, &am, nullptr);
        if (am > 0)
            lo = m;
        else
            hi = m;
    }
    double phi = 0.0;
    oCurve.GetPointAt(lo, 0.0, &oP, MEASURE_CURVE, EXTEND_NONE, &phi, nullptr);
    double beta = 0.0;
    const double rho = GetDistanceDirection(&oPoint, &oP, &beta, nullptr);
    if (pFoot) *pFoot = oP;
    if (pdStation) *pdStation = lo;
    if (pdOffset) *pdOffset = SignedAngle(beta - phi) > 0 ? -rho : rho;
    if (pdDirection) *pdDirection = phi;
    return S_OK;
}

StatusT BlossC::GetEnvelope(EnvelopeC& oEnvelope) const { return GetWidenedEnvelope(oEnvelope); }

}  // namespace GMP
