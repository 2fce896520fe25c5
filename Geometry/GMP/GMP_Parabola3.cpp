/*
 * Fits the curve y = a x^3 to given radii and an arc length, then answers for points, directions
 * and radii along it. The free functions work in the local frame and know nothing of stations.
 * Parabola3C::Calculate picks a solver by transition kind, fixes the sign of a, the axis and the
 * origin, and keeps them in m_oData. The queries turn a station into an arc length from the
 * origin, that into an abscissa by iteration, and the abscissa into a point or tangent, so they
 * need the results of Calculate.
 */
#include "GMP_Parabola3.h"

#include <cmath>
#include <numbers>

#include "GMP_CurveNumerics.h"
#include "GMP_Envelope.h"
#include "GMP_Line.h"

namespace GMP {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kIntegralTolerance = 1e-5;
constexpr uint16_t kIntegralRows = 20;
constexpr double kSolveTolerance = 1e-8;
constexpr int kAbscissaSteps = 50;
constexpr int kBisections = 100;
constexpr int kFullSolverRounds = 101;
constexpr int kPartialSolverRounds = 100;

}  // namespace

double LengthCalculatorC::Evaluate(double x) {
    if (IsUndefined(m_dFactor)) return kUndefined;
    const double s = 3 * m_dFactor * x * x;
    return std::sqrt(s * s + 1);
}

double GetCubicDeflection(double x, double a) { return std::fabs(std::atan(3 * a * x * x)); }

double GetCubicOrdinate(double x, double a) { return a * x * x * x; }

// Gives the size of the radius without a sign, from R = (1 + s^2)^1.5 / (6 |a| |x|) with the slope
// s = 3 |a| x^2. The negated comparison also refuses a NaN coefficient. At x = 0 the curve is
// straight and 1e10 stands for the infinite radius.
bool GetCubicRadius(double a, double x, double* pdRadius) {
    if (!(std::fabs(a) >= 1e-12)) return false;
    if (x == 0) {
        *pdRadius = 1e10;
        return true;
    }
    const double s = 3 * std::fabs(a) * x * x;
    *pdRadius = std::pow(1 + s * s, 1.5) / (6 * std::fabs(x) * std::fabs(a));
    return true;
}

// With the slope written as tan f, the radius formula becomes t - t^3 = q / (2 r) for t = sin f,
// and the cosine form of the cubic yields its smallest positive root. A root exists only up to q /
// r = 4 / (3 sqrt 3), about 0.77; beyond that d falls below -1 and the call fails. Example: r =
// 500 and q = 100 give d = -0.26, t = 0.101 and a = 3.385e-6.
bool GetCubicCoefficient(double dRadius, double x, double* pdA) {
    if (dRadius == 0 || x == 0) return false;
    const double r = std::fabs(dRadius), q = std::fabs(x);
    const double d = -0.75 * std::sqrt(3.0) * q / r;
    if (IsUndefined(d) || d < -1) return false;
    const double s = (2 / std::sqrt(3.0)) * std::cos((std::acos(d) + 4 * kPi) / 3);
    if (!(std::fabs(s) <= 1)) return false;
    const double a = std::tan(std::asin(s)) / (3 * q * q);
    if (IsUndefined(a)) return false;
    *pdA = a;
    return true;
}

bool GetCubicLength(double x, double a, double* pdLength) {
    if (!std::isfinite(x) || !std::isfinite(a)) {
        *pdLength = kUndefined;
        return false;
    }
    LengthCalculatorC oIntegrand(a);
    double d = kUndefined;
    // The last estimate is handed out even when the tolerance was not met; only the return value
    // tells the two cases apart.
    const bool bMet = oIntegrand.Integrate(d, 0.0, x, kIntegralTolerance, kIntegralRows);
    *pdLength = d;
    return bMet;
}

// Inverts the arc length by scaling: each round multiplies x by the wanted over the reached
// length. The start just under u suits a flat curve, whose arc is slightly longer than its
// abscissa. u = 0 succeeds at once, while a zero length for another u would divide by zero and
// fails. On failure pdX holds the last trial.
bool GetCubicAbscissa(double u, double a, double dTolerance, double* pdX) {
    double x = 0.998 * u;
    *pdX = x;
    for (int i = 0; i < kAbscissaSteps; ++i) {
        double l = kUndefined;
        if (!GetCubicLength(x, a, &l)) return false;
        if (std::fabs(l - u) <= std::fabs(dTolerance)) {
            *pdX = x;
            return true;
        }
        if (l == 0) return false;
        x = u / l * x;
        *pdX = x;
    }
    return false;
}

bool GetCubicPoint(double* pdX, double* pdY, double u, double a, double dTolerance) {
    double x = 0.0;
    if (!GetCubicAbscissa(u, a, dTolerance, &x)) return false;
    *pdX = x;
    *pdY = a * x * x * x;
    return true;
}

bool GetCubicAbscissaForRadius(double dRadius, double a, double* pdX) {
    const double r = std::fabs(dRadius), aa = std::fabs(a);
    // The radius shrinks from infinity at the origin to a minimum where 45 a^2 x^4 = 1 and grows
    // again beyond it. The bisection stays between 0 and that abscissa, where one radius belongs
    // to one x; a radius below the minimum has no solution.
    const double xm = std::pow(1 / (45 * aa * aa), 0.25);
    double rm = 0.0;
    if (!GetCubicRadius(aa, xm, &rm) || r < rm) return false;
    double lo = 0.0, hi = xm, x = xm / 2;
    for (int i = 0;; ++i) {
        double rx = 0.0;
        if (!GetCubicRadius(aa, x, &rx)) return false;
        if (!(std::fabs(r - rx) > 1e-10)) break;
        if (i >= kBisections) return false;
        // Too large a radius at x means that x is still too near the origin, so the lower bound
        // moves up.
        if (r < rx)
            lo = x;
        else
            hi = x;
        x = (lo + hi) / 2;
    }
    *pdX = x;
    return true;
}

// Takes the coefficient that gives the radius at x, measures the arc and shifts x by the length
// error. Example: radius 500 and length 100 start at x = 100 with an arc of about 100.103, so the
// next x is about 99.897.
bool SolveCubicTransition(double dRadius, double dLength, double* pdX, double* pdA, double dTolerance) {
    double x = dLength;
    for (int i = 0; i < kFullSolverRounds; ++i) {
        double a = 0.0, l = 0.0;
        if (!GetCubicCoefficient(std::fabs(dRadius), x, &a)) return false;
        if (!GetCubicLength(x, a, &l)) return false;
        *pdX = x;
        *pdA = a;
        if (std::fabs(l - dLength) < std::fabs(dTolerance)) return true;
        x += dLength - l;
    }
    return false;
}

double EstimateCubicStartAbscissa(double dBig, double dSmall, double dLength) {
    const double b = std::fabs(dBig), s = std::fabs(dSmall);
    // c is the distance from the origin to the larger radius if curvature grew evenly with length;
    // f corrects it by how fast the radius changes. Example: radii 1000 and 500 over 100 give q =
    // 5, c = 100, f = 2.796 and a start of about 35.8.
    const double q = (b - s) / dLength, c = s * dLength / (b - s);
    double f = 1.0;
    if (q <= 2.7)
        f = 1.44;
    else if (q <= 6.8)
        f = (6.8 - q) / 1.107 + 1.17;
    else if (q <= 22)
        f = (22 - q) / 2.128 + 1.03;
    return c / f;
}

// Each round the far abscissa takes up the length error, the coefficient follows from the smaller
// radius there, and the near abscissa from the larger radius under that coefficient. Equal radii
// are refused because the estimate divides by their difference. dTolerance is used with its sign,
// so it must be positive.
bool SolvePartialCubicTransition(double R1, double R2, double dLength, double* pdNear, double* pdFar,
                                 double* pdA, double dTolerance) {
    const double rBig = std::fmax(std::fabs(R1), std::fabs(R2)), rSmall = std::fmin(std::fabs(R1), std::fabs(R2));
    if (rBig == 0 || rSmall == 0 || rBig == rSmall || IsUndefined(rBig) || IsUndefined(rSmall)) return false;
    double xn = EstimateCubicStartAbscissa(rBig, rSmall, dLength), a = 0.0, xf = 0.0;
    if (!GetCubicCoefficient(rBig, xn, &a)) return false;
    a *= 1.1;
    if (!GetCubicAbscissaForRadius(rSmall, a, &xf)) return false;
    for (int i = 0; i < kPartialSolverRounds; ++i) {
        double lf = 0.0, ln = 0.0;
        GetCubicLength(xf, a, &lf);
        GetCubicLength(xn, a, &ln);
        const double d = lf - ln;
        *pdNear = xn;
        *pdFar = xf;
        *pdA = a;
        if (std::fabs(d - dLength) < dTolerance) return true;
        xf += dLength - d;
        if (!GetCubicCoefficient(rSmall, xf, &a)) return false;
        if (!GetCubicAbscissaForRadius(rBig, a, &xn)) return false;
    }
    return false;
}

StatusT Parabola3DataC::Reset() {
    dStartOffset = dCoefficient = kUndefined;
    ucReference = 0;
    return OriginDataC::Reset();
}

Parabola3C::Parabola3C(RefPtrC<SpatialReferenceC> pRef) {
    if (pRef) SetSpatialReference(pRef);
}

// Entries run away from the origin and exits towards it, so an exit counts its station backwards:
// with offset 0 and length 100, station 30 lies 70 from the origin.
double Parabola3C::GetLengthFromOrigin(double s) const {
    const Parabola3DataC& d = m_oData;
    const bool bEntry = IsEntryKind();
    if (d.ulKind < 1 || d.ulKind > 4) return kUndefined;
    if (!d.ucReference) return bEntry ? d.dStartOffset + s : d.dStartOffset + d.dLength - s;
    return bEntry ? d.dStartOffset - d.dLength + s : d.dStartOffset - s;
}

// Kinds 1 and 2 are the full entry and exit, 3 and 4 the partial ones. The order matters:
// GetDirectionAt reads axis, offset, coefficient and length from m_oData, so these are stored
// before the end directions are asked for.
StatusT Parabola3C::Calculate() {
    Parabola3DataC& d = m_oData;
    if (!IsUndefined(d.dClosingTolerance) && d.dClosingTolerance < 0) return Fail(E_INVALIDARG);
    const uint32_t k = GetTransitionKind();
    const double L = d.dLength;
    double xn = 0.0, xf = 0.0, a = 0.0;
    bool bSolved = false;
    if (k == 1) bSolved = SolveCubicTransition(d.dEndRadius, L, &xf, &a, kSolveTolerance);
    else if (k == 2) bSolved = SolveCubicTransition(d.dStartRadius, L, &xf, &a, kSolveTolerance);
    else if (k == 3 || k == 4)
        bSolved = SolvePartialCubicTransition(d.dEndRadius, d.dStartRadius, L, &xn, &xf, &a, kSolveTolerance);
    else
        return Fail(E_UNEXPECTED);
    if (!bSolved) return Fail(GMP_E_NOCONVERGENCE);
    const bool bPartial = k == 3 || k == 4;
    if (!d.ucReference) {
        d.dStartOffset = 0.0;
        if (bPartial) GetCubicLength(xn, a, &d.dStartOffset);
    } else if (!bPartial) {
        d.dStartOffset = L;
    } else if (!GetCubicLength(xf, a, &d.dStartOffset)) {
        return Fail(GMP_E_NOCONVERGENCE);
    }
    const bool bEntry = IsEntryKind();
    // The axis of an exit points against the travel, which swaps left and right, so the same turn
    // needs the opposite sign of a.
    if ((bEntry && !d.ucTurn) || (!bEntry && d.ucTurn)) a = -a;
    d.dCoefficient = a;
    const double yn = bPartial ? a * xn * xn * xn : 0.0, yf = a * xf * xf * xf;
    const double d0 = d.dStartDirection;
    const bool bStartGiven = !IsUndefined(d0);
    double theta = 0.0;
    // With a start direction the axis is that tangent plus the slope angle at the start. Without
    // one it is the chord between the end points plus the chord's slope angle in the local frame,
    // and exits are then placed from their end point.
    if (bStartGiven) {
        const double xs = k == 1 ? 0.0 : k == 3 ? xn : xf;
        theta = d0 + std::atan(3 * a * xs * xs);
    } else {
        double chord = 0.0;
        GetDistanceDirection(&m_oEnd, &m_oStart, &chord, nullptr);
        theta = chord + std::atan((yf - yn) / (xf - xn));
    }
    if (!bEntry) theta += kPi;
    d.dAxis = theta = NormalizedAngle(theta);
    // The origin: the start or end point less its local point.
    auto back = [&](const Point3DC& base, double x, double y) {
        Point3DC o(m_pSpatialRef);
        PolarPointBackward(&o, &base, &theta, &x, &y);
        o.SetZ(kUndefined);
        return o;
    };
    switch (k) {
        case 1: d.oOrigin = back(m_oStart, 0, 0); break;
        case 2: d.oOrigin = bStartGiven ? back(m_oStart, xf, yf) : back(m_oEnd, 0, 0); break;
        case 3: d.oOrigin = back(m_oStart, xn, yn); break;
        default: d.oOrigin = bStartGiven ? back(m_oStart, xf, yf) : back(m_oEnd, xn, yn);
    }
    double dir = kUndefined;
    if (k == 1) {
        if (!bStartGiven) d.dStartDirection = theta;
        GetDirectionAt(&dir, L, nullptr);
        d.dEndDirection = dir;
    } else if (k == 2) {
        if (bStartGiven) {
            GetDirectionAt(&dir, L, nullptr);
            d.dEndDirection = dir;
        } else {
            GetDirectionAt(&dir, 0, nullptr);
            d.dStartDirection = dir;
            d.dEndDirection = NormalizedAngle(theta - kPi);
        }
    } else {
        GetDirectionAt(&dir, 0, nullptr);
        d.dStartDirection = dir;
        GetDirectionAt(&dir, L, nullptr);
        d.dEndDirection = dir;
    }
    if (m_oEnd.IsEmpty()) {
        Point3DC oEnd(m_pSpatialRef);
        const double x = k == 2 ? 0.0 : k == 4 ? xn : xf, y = k == 2 ? 0.0 : k == 4 ? yn : yf;
        PolarPoint(&oEnd, &d.oOrigin, &theta, &x, &y);
        SetEndPoint(oEnd);
    }
    StatusT hr = UpdateTangentPoint();
    if (hr >= 0 && d.usDefinitionCode == 1 && !IsUndefined(d.dClosingTolerance)) {
        // The flag is raised because the check asks this same curve for its end point before
        // Calculate has finished. It is lowered again so that a curve missing its end by more than
        // the tolerance is not left marked as calculated.
        d.ucCalculated = 1;
        Point3DC oAtEnd(m_pSpatialRef);
        if (GetPointAt(L, 0.0, &oAtEnd, MEASURE_CURVE, EXTEND_NONE, nullptr, nullptr) < 0 ||
            GetDistanceDirection(&oAtEnd, &m_oEnd, nullptr, nullptr) > d.dClosingTolerance)
            hr = GMP_E_NOTCLOSED;
        d.ucCalculated = 0;
    }
    if (hr < 0) return Fail(hr);
    d.ucCalculated = 1;
    return S_OK;
}

StatusT Parabola3C::GetDirectionAt(double* pdDirection, double s, double* pdRadius) const {
    const Parabola3DataC& d = m_oData;
    if (IsUndefined(d.dAxis) || IsUndefined(d.dStartOffset) || IsUndefined(d.dCoefficient) ||
        IsUndefined(d.dLength))
        return E_FAIL;
    if (!IsProjected()) return GMP_E_NOTPROJECTED;
    const double a = d.dCoefficient;
    double x = 0.0;
    GetCubicAbscissa(GetLengthFromOrigin(s), a, kSolveTolerance, &x);
    // The tangent deviates from the axis by atan(3 a x^2), and an exit is travelled the other way,
    // hence the added half turn.
    if (pdDirection) *pdDirection = NormalizedAngle(d.dAxis - std::atan(3 * a * x * x) + (IsEntryKind() ? 0.0 : kPi));
    if (pdRadius) {
        double r = kUndefined;
        GetCubicRadius(a, x, &r);
        *pdRadius = d.ucTurn ? r : -r;
    }
    return S_OK;
}

StatusT Parabola3C::ComputePointAt(double s, double dOffset, Point3DC* pPoint, double* pdDirection,
                                   double* pdRadius) const {
    if (pdDirection) *pdDirection = kUndefined;
    if (pdRadius) *pdRadius = kUndefined;
    if (!pPoint) return E_POINTER;
    double x = 0.0, y = 0.0;
    if (!GetCubicPoint(&x, &y, GetLengthFromOrigin(s), m_oData.dCoefficient, kSolveTolerance))
        return GMP_E_NOCONVERGENCE;
    Point3DC oOn(m_pSpatialRef);
    PolarPoint(&oOn, IsProjected() ? &m_oData.oOrigin : nullptr, &m_oData.dAxis, &x, &y);
    double dDirection = kUndefined;
    GetDirectionAt(&dDirection, s, pdRadius);
    const double dZero = 0.0;
    // The offset goes across the tangent: it is the local point (0, dOffset) in a frame at the
    // curve point, turned to the direction there.
    PolarPoint(pPoint, &oOn, &dDirection, &dZero, &dOffset);
    if (pdDirection) *pdDirection = dDirection;
    return S_OK;
}

StatusT Parabola3C::StationOffsetWithinCurve(const Point3DC& oPoint, Point3DC* pFoot,
                                             double* pdStation, double* pdOffset,
                                             double* pdDirection) const {
    // The point must lie between the normals at the two ends.
    double b1 = 0.0, b2 = 0.0;
    // b1 and b2 are measured along the end tangents. A point 5 before the start has b1 = -5 and is
    // refused before the base search runs, with the outputs untouched.
    ToLocal(&m_oStart, &m_oData.dStartDirection, &oPoint, &b1, nullptr);
    ToLocal(&m_oEnd, &m_oData.dEndDirection, &oPoint, &b2, nullptr);
    if (b1 < -kStationTolerance || b2 > kStationTolerance) return GMP_E_OUTOFRANGE;
    return TransitionCurveC::StationOffsetWithinCurve(oPoint, pFoot, pdStation, pdOffset, pdDirection);
}

StatusT Parabola3C::GetEnvelope(EnvelopeC& oEnvelope) const { return GetWidenedEnvelope(oEnvelope); }

}  // namespace GMP
