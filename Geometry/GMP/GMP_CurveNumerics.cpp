/*
 * Provides stateless plane geometry for the curve code: distances and directions, polar and local
 * coordinates, intersections of lines and circles, arc quantities, and roots of polynomials up to
 * degree three. Angles are in radians, anticlockwise from +x, and offsets are positive to the
 * right of a direction; a positive radius means a curve to the right. GetDistanceDirection and
 * PolarPoint are the base on which most of the point calculations rest. Functions that can fail
 * return a status, and the intersections of points empty their output points first, so a failure
 * leaves no stale result.
 */
#include "GMP_CurveNumerics.h"

#include <cfloat>
#include <cmath>
#include <numbers>
#include <utility>

#include "GMP_Point.h"

namespace GMP {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Distance from base to point times the cosine of the angle between the direction to the
// point and the line's direction; 0 when the point is the base point.
double SignedStation(const Point3DC* pBase, double dDirection, const Point3DC* pPoint) {
    double b = 0.0;
    const double r = GetDistanceDirection(pPoint, pBase, &b, nullptr);
    if (r == 0.0) return 0.0;
    // Points behind the base get a negative station: from (0,0) along direction 0, the point
    // (-3,4) has r = 5 and a cosine of -0.6, which gives -3.
    return r * std::cos(b - dDirection);
}

// Sign 1 goes along direction a, sign -1 the other way. Negating along and offset is
// exact, so either sign rounds as the direct sums with + and - would.
VertexC* PolarPointSigned(Point3DC* pOut, const Point3DC* pBase, const double* pdDirection,
                          const double* pdAlong, const double* pdOffset, double dSign) {
    if (!pBase) {
        pOut->SetEmpty();
        return pOut;
    }
    pOut->SetSpatialReference(pBase->GetSpatialReferenceRef());
    const double a = *pdDirection, d = dSign * *pdAlong, o = dSign * *pdOffset;
    // The right-hand normal of direction a is (sin a, -cos a). From (0,0) with direction 0, along
    // 10 and offset 2 the result is (10,-2). Only x and y are written; z keeps its value.
    pOut->SetX(pBase->GetX() + d * std::cos(a) + o * std::sin(a));
    pOut->SetY(pBase->GetY() + d * std::sin(a) - o * std::cos(a));
    return pOut;
}

}  // namespace

double NormalizedAngle(double a) {
    NormalizeAngle(&a);
    return a;
}

// The result lies between -pi and pi, and both limits can occur, since neither is folded onto the
// other.
double SignedAngle(double a) {
    NormalizeAngleSigned(&a);
    return a;
}

double DirectionBetween(const Point3DC& oTo, const Point3DC& oFrom) {
    double a = 0.0;
    GetDistanceDirection(&oTo, &oFrom, &a, nullptr);
    return a;
}

// Measures from pFrom to pTo, although pTo comes first in the list. The direction runs from 0 to 2
// pi: dx = -1 and dy = -1 give -3 pi/4 from atan2, which becomes 5 pi/4.
double GetDistanceDirection(const Point3DC* pTo, const Point3DC* pFrom, double* pdDirection,
                            double* pdDistance) {
    const double dx = pTo->GetX() - pFrom->GetX();
    const double dy = pTo->GetY() - pFrom->GetY();
    if (pdDirection) {
        // Vertical directions are set to the constants themselves, which the vertical test in
        // IntersectDirections looks for. Coincident points have no direction and fall into this
        // case with 3 pi/2.
        if (dx != 0.0 || IsUndefined(dx)) {
            double a = std::atan2(dy, dx);
            if (a < 0.0) a += kTwoPi;
            *pdDirection = a;
        } else {
            *pdDirection = dy > 0.0 ? kPi / 2 : 3 * kPi / 2;
        }
    }
    const double d = std::sqrt(dx * dx + dy * dy);
    if (pdDistance) *pdDistance = d;
    return d;
}

VertexC* PolarPoint(Point3DC* pOut, const Point3DC* pBase, const double* pdDirection,
                    const double* pdAlong, const double* pdOffset) {
    return PolarPointSigned(pOut, pBase, pdDirection, pdAlong, pdOffset, 1.0);
}

// Both distances are reversed, so the offset is to the right of the backward travel: from (0,0)
// with direction 0, along 10 and offset 2 give (-10,2).
VertexC* PolarPointBackward(Point3DC* pOut, const Point3DC* pBase, const double* pdDirection,
                            const double* pdAlong, const double* pdOffset) {
    return PolarPointSigned(pOut, pBase, pdDirection, pdAlong, pdOffset, -1.0);
}

// The inverse of PolarPoint. With the origin (0,0) and direction 0, the point (10,-2) gives along
// 10 and across 2, positive to the right.
void ToLocal(const Point3DC* pOrigin, const double* pdDirection, const Point3DC* pPoint,
             double* pdAlong, double* pdAcross) {
    double b = 0.0;
    const double r = GetDistanceDirection(pPoint, pOrigin, &b, nullptr);
    if (pdAlong) *pdAlong = r * std::cos(b - *pdDirection);
    if (pdAcross) *pdAcross = -r * std::sin(b - *pdDirection);
}

// The step in x counts from pA, and the point may lie outside the two given ones. For (0,0),
// (10,5) and a step of 4, s is -10 and y becomes (0 - 5) / -10 * 4 = 2. Both distances are
// unsigned.
StatusT PointAtX(const Point3DC* pA, const Point3DC* pB, const double* pdDx, double* pdY,
                 double* pdDistA, double* pdDistB, Point3DC* pPoint) {
    const double s = pA->GetX() - pB->GetX();
    if (s == 0.0) return GMP_E_NOXEXTENT;
    const double y = pA->GetY() + (pA->GetY() - pB->GetY()) / s * *pdDx;
    Point3DC p(pA->GetX() + *pdDx, y, kUndefined);
    if (pdY) *pdY = y;
    if (pPoint) *pPoint = p;
    if (pdDistA) *pdDistA = GetDistanceDirection(&p, pA, nullptr, nullptr);
    if (pdDistB) *pdDistB = GetDistanceDirection(pB, &p, nullptr, nullptr);
    return S_OK;
}

void NormalizeAngle(double* pdAngle) {
    if (IsUndefined(*pdAngle)) return;
    // The remainder keeps the sign of the input, so a negative one needs a full turn added: -pi/2
    // becomes 3 pi/2.
    double a = std::fmod(*pdAngle, kTwoPi);
    if (a < 0.0) a += kTwoPi;
    *pdAngle = a;
}

void NormalizeAngleSigned(double* pdAngle) {
    if (IsUndefined(*pdAngle)) return;
    double a = std::fmod(*pdAngle, kTwoPi);
    // The remainder lies within one full turn either way, so a single correction is enough: 3 pi/2
    // becomes -pi/2.
    if (a > kPi) a -= kTwoPi;
    if (a < -kPi) a += kTwoPi;
    *pdAngle = a;
}

void Swap(double* pdA, double* pdB) { std::swap(*pdA, *pdB); }

// An undefined value is never above the limit. The absolute flag affects the value only, not the
// limit, and equality does not count as above.
bool IsAbove(const double* pdValue, const double* pdLimit, uint8_t ucAbsolute) {
    if (IsUndefined(*pdValue)) return false;
    const double v = ucAbsolute ? std::fabs(*pdValue) : *pdValue;
    return v > *pdLimit;
}

StatusT MeanRadius(double* pdRadius, const double* pdR1, const double* pdR2,
                   const double* pdTolerance) {
    // The small factor lets a difference equal to the tolerance pass despite rounding. The radii
    // are compared with their signs, so 100 and -100 differ by 200. On a mismatch the output is
    // not written.
    if (std::fabs(*pdR1 - *pdR2) > std::fabs(*pdTolerance) * 1.000001) return GMP_E_RADIUSMISMATCH;
    *pdRadius = (*pdR1 + *pdR2) / 2;
    return S_OK;
}

StatusT IntersectDirections(Point3DC* pOut, const Point3DC* pP1, const double* pdDir1,
                            const Point3DC* pP2, const double* pdDir2, double* pdStation1,
                            double* pdStation2) {
    pOut->SetEmpty();
    if (pdStation1) *pdStation1 = kUndefined;
    if (pdStation2) *pdStation2 = kUndefined;
    if (!pP1 || !pP2 || IsUndefined(pP1->GetX()) || IsUndefined(pP2->GetX()) ||
        IsUndefined(pP1->GetY()) || IsUndefined(pP2->GetY()))
        return E_UNEXPECTED;
    auto slope = [](double a) {
        // The tangent has no usable value at a vertical direction, so a huge slope stands for it.
        if (std::fabs(a - kPi / 2) < 1e-9 || std::fabs(a - 3 * kPi / 2) < 1e-9) return 1e20;
        return std::tan(a);
    };
    const double m1 = slope(*pdDir1), m2 = slope(*pdDir2);
    // Comparing slopes makes opposite directions parallel too: 0 and pi both have a slope of
    // practically 0.
    if (std::fabs(m1 - m2) < 1e-9) return GMP_E_PARALLEL;
    double x, y;
    const double t1 = std::atan(m1);
    if (std::fabs(t1 - kPi / 2) >= 1e-9 && std::fabs(t1 + kPi / 2) >= 1e-9) {
        // Equates the two line equations. For (0,0) at pi/4 and (10,0) at 3 pi/4 the slopes are 1
        // and -1, so x = 10 / 2 = 5 and y = 5; both stations are about 7.07.
        x = ((pP2->GetY() - pP1->GetY()) + m1 * pP1->GetX() - m2 * pP2->GetX()) / (m1 - m2);
        y = (x - pP1->GetX()) * m1 + pP1->GetY();
    } else {
        // A vertical first line fixes x directly, and y follows from the second line. Using the
        // huge slope to get y would swamp the real coordinates.
        x = pP1->GetX();
        y = (pP1->GetX() - pP2->GetX()) * m2 + pP2->GetY();
    }
    pOut->SetXYZ(x, y, kUndefined);
    if (pdStation1) *pdStation1 = SignedStation(pP1, *pdDir1, pOut);
    if (pdStation2) *pdStation2 = SignedStation(pP2, *pdDir2, pOut);
    return S_OK;
}

// Treats each pair of points as an infinite line. For (0,0)-(2,2) and (0,8)-(2,6) the result is
// (4,4), beyond both pairs. DBL_MAX marks a missing coordinate on input and stays in the output on
// failure.
bool IntersectLines2D(const double p0[2], const double p1[2], const double p2[2],
                      const double p3[2], double out[2], uint8_t* pucParallel) {
    out[0] = out[1] = DBL_MAX;
    if (pucParallel) *pucParallel = 0;
    const double* pts[4] = {p0, p1, p2, p3};
    for (const double* p : pts)
        if (p[0] == DBL_MAX || p[1] == DBL_MAX) return false;
    if ((p0[0] == p1[0] && p0[1] == p1[1]) || (p2[0] == p3[0] && p2[1] == p3[1])) return false;
    // Working relative to the mean of the four points keeps the products small, so large map
    // coordinates do not use up the available digits.
    const double mx = (p0[0] + p1[0] + p2[0] + p3[0]) / 4;
    const double my = (p0[1] + p1[1] + p2[1] + p3[1]) / 4;
    const double x0 = p0[0] - mx, y0 = p0[1] - my, x1 = p1[0] - mx, y1 = p1[1] - my;
    const double x2 = p2[0] - mx, y2 = p2[1] - my, x3 = p3[0] - mx, y3 = p3[1] - my;
    const double D = (y2 - y3) * (x0 - x1) - (x2 - x3) * (y0 - y1);
    // Only an exact zero counts as parallel; nearly parallel lines give a point far away. The flag
    // lets IntersectLines tell this case from unusable input.
    if (D == 0.0) {
        if (pucParallel) *pucParallel = 1;
        return false;
    }
    const double a = y3 * x2 - y2 * x3;
    const double b = y1 * x0 - y0 * x1;
    out[0] = (b * (x2 - x3) - a * (x0 - x1)) / D + mx;
    out[1] = (b * (y2 - y3) - a * (y0 - y1)) / D + my;
    return true;
}

// The lines are defined by their points alone. The directions serve only to measure the stations
// from pA1 and pB1, so they are needed only when those outputs are requested.
StatusT IntersectLines(Point3DC* pOut, const Point3DC* pA1, const Point3DC* pA2,
                       const double* pdDirA, const Point3DC* pB1, const Point3DC* pB2,
                       const double* pdDirB, double* pdStationA, double* pdStationB) {
    pOut->SetEmpty();
    if (pdStationA) *pdStationA = kUndefined;
    if (pdStationB) *pdStationB = kUndefined;
    const Point3DC* pts[4] = {pA1, pA2, pB1, pB2};
    for (const Point3DC* p : pts)
        if (!p || IsUndefined(p->GetX()) || IsUndefined(p->GetY())) return E_UNEXPECTED;
    const double a1[2] = {pA1->GetX(), pA1->GetY()}, a2[2] = {pA2->GetX(), pA2->GetY()};
    const double b1[2] = {pB1->GetX(), pB1->GetY()}, b2[2] = {pB2->GetX(), pB2->GetY()};
    double xy[2];
    uint8_t ucParallel = 0;
    if (!IntersectLines2D(a1, a2, b1, b2, xy, &ucParallel))
        return ucParallel ? GMP_E_PARALLEL : E_UNEXPECTED;
    pOut->SetXYZ(xy[0], xy[1], kUndefined);
    if (pdStationA) *pdStationA = SignedStation(pA1, *pdDirA, pOut);
    if (pdStationB) *pdStationB = SignedStation(pB1, *pdDirB, pOut);
    return S_OK;
}

StatusT IntersectLineCircle(Point3DC* pOut1, Point3DC* pOut2, const Point3DC* pLinePoint,
                            double t, const Point3DC* pCentre, double r,
                            double dMinSeparation) {
    if (pOut1) pOut1->SetEmpty();
    if (pOut2) pOut2->SetEmpty();
    if (!pLinePoint || pLinePoint->IsEmpty() || !pCentre || pCentre->IsEmpty() || !pOut1 || !pOut2)
        return E_INVALIDARG;
    double b = 0.0, d = 0.0;
    GetDistanceDirection(pCentre, pLinePoint, &b, &d);
    // h is the signed distance of the centre from the line, and u the station of its foot. For a
    // line from (0,0) along +x, centre (10,3) and radius 5, h is -3, u is 10 and the half chord is
    // about 4, which gives (6,0) and (14,0). The first output has the smaller station.
    const double h = d * std::sin(t - b);
    const double u = d * std::cos(t - b);
    if (std::fabs(r) < std::fabs(h) - 1e-10) return GMP_E_NOINTERSECTION;
    // A line that passes outside by less than the tolerance touches: the radicand would be
    // slightly negative there, so it is taken as 0 (an undefined one stays undefined).
    const double rad = r * r - (h * h - 1e-10);
    const double w = std::sqrt(rad < 0.0 ? 0.0 : rad);
    const double zero = 0.0, s1 = u - w, s2 = u + w;
    PolarPoint(pOut1, pLinePoint, &t, &s1, &zero);
    PolarPoint(pOut2, pLinePoint, &t, &s2, &zero);
    // The added 1e-10 gives even an exactly touching line a half chord of 1e-5, so two points
    // about 2e-5 apart. A larger minimum separation reduces them to one.
    if (GetDistanceDirection(pOut2, pOut1, nullptr, nullptr) < dMinSeparation) pOut2->SetEmpty();
    return S_OK;
}

StatusT IntersectCircles(Point3DC* pOut1, Point3DC* pOut2, const Point3DC* pC1, double r1,
                         const Point3DC* pC2, double r2) {
    r1 = std::fabs(r1);
    r2 = std::fabs(r2);
    pOut1->SetEmpty();
    pOut2->SetEmpty();
    double alpha = 0.0, d = 0.0;
    GetDistanceDirection(pC2, pC1, &alpha, &d);
    // No common point exists when the circles are too far apart or one lies inside the other.
    if (d > r1 + r2 || std::fabs(r1 - r2) > d) return GMP_E_NOINTERSECTION;
    // Touching circles can round the cosine just beyond 1 (or -1); it is held to the range
    // so that they give the touching point (an undefined cosine stays undefined).
    double cosGamma = (r2 * r2 - r1 * r1 - d * d) / (-2 * r1 * d);
    if (cosGamma > 1.0) cosGamma = 1.0;
    if (cosGamma < -1.0) cosGamma = -1.0;
    const double gamma = std::acos(cosGamma);
    const double zero = 0.0, a1 = alpha - gamma, a2 = alpha + gamma;
    PolarPoint(pOut1, pC1, &a1, &r1, &zero);
    PolarPoint(pOut2, pC1, &a2, &r1, &zero);
    return S_OK;
}

// Finds the arc of at most half a turn through both points. For a chord from (0,0) to (10,0) and
// radius 10, the sweep is pi/3, the start direction pi/6, the length about 10.47 and the centre
// about (5,-8.66). A negative radius mirrors this to the left and makes the sweep negative.
StatusT ArcFromChord(const Point3DC* pStart, const Point3DC* pEnd, const double* pdRadius,
                     double* pdLength, double* pdStartDirection, double* pdSweep,
                     Point3DC* pCentre, double* pdChordDirection, double* pdChordLength) {
    double a = 0.0, c = 0.0;
    GetDistanceDirection(pEnd, pStart, &a, &c);
    const double r = *pdRadius;
    if (std::fabs(r) + 1e-6 <= c / 2) return GMP_E_RADIUSTOOSMALL;
    double phi;
    // Near a half circle, rounding could push the arcsine argument beyond 1, so the sweep is set
    // to half a turn. The check above lets the chord exceed the diameter by just under 2e-6.
    if (std::fabs(r) - c / 2 >= 1e-6)
        phi = 2 * std::asin(c / (2 * r));
    else
        phi = r >= 0 ? kPi : -kPi;
    // The start direction differs from the chord by half the sweep. It is not normalised, so it
    // can fall outside 0 to 2 pi.
    const double beta = a + phi / 2;
    const double L = std::fabs(r * phi);
    if (pdLength) *pdLength = L;
    if (pdStartDirection) *pdStartDirection = beta;
    if (pdSweep) *pdSweep = phi;
    if (pCentre) {
        Point3DC centre(pStart->GetX() + r * std::sin(beta), pStart->GetY() - r * std::cos(beta),
                        kUndefined);
        *pCentre = centre;
    }
    if (pdChordDirection) *pdChordDirection = a;
    if (pdChordLength) *pdChordLength = c;
    return S_OK;
}

// The sign of the radius selects the half of the circle: around (0,0) at x = 3, radius 5 gives y =
// 4 and radius -5 gives y = -4.
StatusT CircleYAtX(double* pdY, const double* pdX, const Point3DC* pCentre,
                   const double* pdRadius) {
    const double r = *pdRadius, dx = *pdX - pCentre->GetX();
    if (std::fabs(dx) > std::fabs(r)) return GMP_E_OUTOFRANGE;
    const double h = std::sqrt(r * r - dx * dx);
    *pdY = r >= 0 ? pCentre->GetY() + h : pCentre->GetY() - h;
    return S_OK;
}

// Both positions are taken on the same upper or lower half. The length is signed, positive when
// dX2 is greater: with radius 5 and centre 0, going from -5 to 5 gives 5 pi.
StatusT ArcLengthBetweenX(double* pdLength, double dCentreX, double dRadius, double dX1,
                          double dX2) {
    const double R = std::fabs(dRadius);
    const double k1 = (dX1 - dCentreX) / R, k2 = (dX2 - dCentreX) / R;
    if (std::fabs(k1) > 1 || std::fabs(k2) > 1) return GMP_E_OUTSIDECIRCLE;
    *pdLength = (std::acos(k1) - std::acos(k2)) * R;
    return S_OK;
}

double GetCircumference(const double* pdRadius) { return kTwoPi * std::fabs(*pdRadius); }

void GetArcExtremes(double dStart, double dEnd, double dRadius, uint8_t* p0, uint8_t* p90,
                    uint8_t* p180, uint8_t* p270) {
    uint8_t* flags[4] = {p0, p90, p180, p270};
    // Equal angles mean a full circle, which passes all four axis directions.
    if (dStart == dEnd) {
        for (uint8_t* f : flags)
            if (f) *f = 1;
        return;
    }
    for (uint8_t* f : flags)
        if (f) *f = 0;
    const double thetas[4] = {0.0, kPi / 2, kPi, 3 * kPi / 2};
    // A positive radius runs clockwise, so its sweep is counted with falling angles. An axis is
    // passed when its distance from the start, in the same sense, does not exceed the sweep. From
    // 3 pi/4 to pi/4 a positive radius sets only p90; a negative one sets the other three.
    const double sweep = NormalizedAngle(dRadius > 0 ? dStart - dEnd : dEnd - dStart);
    for (int i = 0; i < 4; ++i) {
        if (!flags[i]) continue;
        const double need =
            NormalizedAngle(dRadius > 0 ? dStart - thetas[i] : thetas[i] - dStart);
        if (sweep >= need) *flags[i] = 1;  // false for undefined angles
    }
}

// Names the axis between two neighbouring quadrants: 1 for +x, 2 for +y, 3 for -x and 4 for -y.
// Angles in the same or in opposite quadrants give 0.
uint32_t GetQuadrantCrossing(double dAngle1, double dAngle2) {
    const double a1 = NormalizedAngle(dAngle1), a2 = NormalizedAngle(dAngle2);
    auto in = [](double a, int q) {
        const double lo = (q - 1) * kPi / 2, hi = q * kPi / 2;
        // Both limits belong to the quadrant, so an angle on an axis can count for two: pi/4 and
        // pi/2 answer 2.
        return a >= lo && a <= hi;
    };
    if ((in(a1, 1) && in(a2, 4)) || (in(a1, 4) && in(a2, 1))) return 1;
    if ((in(a1, 1) && in(a2, 2)) || (in(a1, 2) && in(a2, 1))) return 2;
    if ((in(a1, 2) && in(a2, 3)) || (in(a1, 3) && in(a2, 2))) return 3;
    if ((in(a1, 3) && in(a2, 4)) || (in(a1, 4) && in(a2, 3))) return 4;
    return 0;
}

// The slope changes evenly from grade 1 at x = 0 to grade 2 at x = L, so L must not be 0. With
// grades 0.02 and -0.02, length 100 and start value 10, x = 50 gives slope 0 and value 10.5.
double EvaluateParabola2(const double* pdX, const double* pdGrade1, const double* pdGrade2,
                         const double* pdLength, const double* pdValue0, double* pdSlope) {
    const double x = *pdX, g1 = *pdGrade1, g2 = *pdGrade2, L = *pdLength;
    if (pdSlope) *pdSlope = (g2 - g1) * (x / L) + g1;
    return (g2 - g1) / (2 * L) * x * x + g1 * x + *pdValue0;
}

double CubeRoot(double x) {
    // Zero works as well: its logarithm is minus infinity, and the exponential of that is 0.
    // Negative numbers have no real logarithm, so their sign is taken out first.
    if (x >= 0) return std::exp(std::log(x) / 3);
    return -std::exp(std::log(std::fabs(x)) / 3);
}

// Returns the number of distinct real roots and leaves unused entries undefined. A leading
// coefficient of exactly 0 drops the problem to the next lower degree.
uint32_t SolveCubic(double a, double b, double c, double d, double adRoots[3]) {
    adRoots[0] = adRoots[1] = adRoots[2] = kUndefined;
    if (IsUndefined(a) || IsUndefined(b) || IsUndefined(c) || IsUndefined(d)) return 0;
    if (a != 0.0) {
        // Dividing by a and shifting x by p/3 removes the square term, so each root below has p/3
        // subtracted again. The sign of D decides how many real roots there are.
        const double p = b / a, q = c / a, s = d / a;
        const double Q = (p * p - 3 * q) / 9;
        const double R = (2 * p * p * p / 27 - p * q / 3 + s) / 2;
        const double D = R * R - Q * Q * Q;
        if (D > 0) {
            // Adding the two non-negative terms avoids cancellation, and the sign of R is restored
            // afterwards. For x^3 - 8, R is -4 and D is 16, so A = 2 and the root is 2.
            const double A = CubeRoot(std::fabs(R) + std::sqrt(D));
            double root = A + Q / A;
            if (R > 0) root = -root;
            adRoots[0] = root - p / 3;
            return 1;
        }
        if (D < 0) {
            const double sq = std::sqrt(Q * Q * Q);
            // Here Q must be positive, so the root and the arccosine are defined. The roots come
            // out as largest, smallest, middle: x^3 - x gives 1, -1 and 0.
            const double theta = std::acos(-R / sq);
            const double k = 2 * CubeRoot(sq);
            adRoots[0] = k * std::cos(theta / 3) - p / 3;
            adRoots[1] = k * std::cos((theta + 2 * kPi) / 3) - p / 3;
            adRoots[2] = k * std::cos((theta + 4 * kPi) / 3) - p / 3;
            return 3;
        }
        if (R != 0.0) {
            // A double root is reported once, after the single one: x^3 - 3x + 2 gives R = 1 and A
            // = -1, so the roots are -2 and 1.
            const double A = CubeRoot(-R);
            adRoots[0] = 2 * A - p / 3;
            adRoots[1] = -A - p / 3;
            return 2;
        }
        adRoots[0] = -p / 3;
        return 1;
    }
    if (b != 0.0) {
        // For x^2 - 3x + 2 the discriminant is 1 and the roots are 2 and 1. The larger comes first
        // only when b is positive.
        const double disc = c * c - 4 * b * d;
        if (disc > 0) {
            adRoots[0] = (std::sqrt(disc) - c) / (2 * b);
            adRoots[1] = -(std::sqrt(disc) + c) / (2 * b);
            return 2;
        }
        if (disc == 0) {
            adRoots[0] = -c / (2 * b);
            return 1;
        }
        return 0;
    }
    if (c != 0.0) {
        adRoots[0] = -d / c;
        return 1;
    }
    // A constant has no roots to list, and this also covers the case where all four coefficients
    // are 0.
    return 0;
}

}  // namespace GMP
