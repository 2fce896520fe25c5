#include "MAT_GeoHelper.h"

#include <algorithm>
#include <cmath>

namespace MAT {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kSamePoint = 0.0001;
// Beyond this many turns the angle is first reduced by fmod, so the loops stay short (and
// terminate at magnitudes where adding a turn no longer changes the value).
constexpr double kLoopBound = 1024.0 * kTwoPi;

bool Defined(double c) { return std::fabs(c - kUndefinedCoord) >= DBL_MIN; }

}  // namespace

void NormalizeAngle2Pi(double& angle) {
    if (!std::isfinite(angle)) return;
    if (std::fabs(angle) > kLoopBound) angle = std::fmod(angle, kTwoPi);
    while (angle < 0.0) angle += kTwoPi;
    while (angle >= kTwoPi) angle -= kTwoPi;
}

bool IsSamePoint2D(const double p[2], const double q[2]) {
    return std::fabs(p[0] - q[0]) < kSamePoint && std::fabs(p[1] - q[1]) < kSamePoint;
}

void GeoHelperC::AzimuthFromMathAngle(double& angle) {
    angle = kPi / 2.0 - angle;
    NormalizeAngle2Pi(angle);
}

int32_t GeoHelperC::Dimension(const double p[3]) {
    int32_t d = (Defined(p[0]) && Defined(p[1])) ? 2 : 0;
    if (Defined(p[2])) d += 1;
    return d;
}

int32_t GeoHelperC::BearingAndDistance(const double p[2], const double q[2], double& azimuth,
                                       double& distance, double& out3, double& out4) {
    if (IsSamePoint2D(p, q)) {
        azimuth = 0.0;
        distance = 0.0;
        return GEO_SAME_POINT;
    }
    const double d0 = q[0] - p[0];
    const double d1 = q[1] - p[1];
    if (d0 == 0.0) {
        azimuth = d1 > 0.0 ? 0.0 : kPi;
    } else {
        azimuth = std::atan2(d1, d0);
        NormalizeAngle2Pi(azimuth);
        AzimuthFromMathAngle(azimuth);
        NormalizeAngle2Pi(azimuth);
    }
    distance = std::sqrt(d0 * d0 + d1 * d1);
    out3 = 0.0;
    out4 = 0.0;
    return 0;
}

int32_t GeoHelperC::ZenithAndSlope(const double p[3], const double q[3], double heightAtP,
                                   double heightAtQ, double& zenith, double& slope, double& out3,
                                   double& out4) {
    const double dh = (q[2] - p[2]) - heightAtP + heightAtQ;
    double az = 0.0, hd = 0.0, t3 = 0.0, t4 = 0.0;
    if (BearingAndDistance(p, q, az, hd, t3, t4) != GEO_SAME_POINT) {
        zenith = (dh == 0.0) ? kPi / 2.0 : std::fabs(std::atan(hd / std::fabs(dh)));
        slope = hd / std::sin(zenith);
        if (dh < 0.0) zenith = kPi - zenith;
    } else {
        if (std::fabs(dh) < kSamePoint) return GEO_SAME_POINT;
        zenith = dh > 0.0 ? 0.0 : kPi;
        slope = std::fabs(dh);
    }
    out3 = 0.0;
    out4 = 0.0;
    return 0;
}

void GeoHelperC::PolarFromPoints(const double p[3], const double q[3], double& azimuth,
                                 double& zenith, double& slope) {
    double dist = 0.0, t1 = 0.0, t2 = 0.0;
    BearingAndDistance(p, q, azimuth, dist, t1, t2);
    ZenithAndSlope(p, q, 0.0, 0.0, zenith, slope, t1, t2);
}

int32_t GeoHelperC::ComparePoints(const double p[3], const double q[3], uint32_t mode,
                                  int32_t shape, double th, double tv) {
    const int32_t dp = Dimension(p), dq = Dimension(q);
    if (dp == 0 || dq == 0) return GEO_NOT_COMPARABLE;
    if (mode != DIM_2D && (dp == 2 || dq == 2)) return GEO_NOT_COMPARABLE;
    if (mode != DIM_HEIGHT && (dp == 1 || dq == 1)) return GEO_NOT_COMPARABLE;
    if (mode > DIM_3D || (shape != NORM_COMPONENT && shape != NORM_RADIAL))
        return GEO_NOT_COMPARABLE;

    const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
    if (shape == NORM_COMPONENT) {
        if (mode != DIM_HEIGHT && (std::fabs(dx) > th || std::fabs(dy) > th)) return GEO_OUTSIDE;
        if (mode != DIM_2D && std::fabs(dz) > tv) return GEO_OUTSIDE;
        return GEO_WITHIN;
    }
    const double h2 = dx * dx + dy * dy, v2 = dz * dz;
    switch (mode) {
    case DIM_HEIGHT:
        return v2 > tv * tv ? GEO_OUTSIDE : GEO_WITHIN;
    case DIM_2D:
        return h2 > th * th ? GEO_OUTSIDE : GEO_WITHIN;
    case DIM_2D_AND_HEIGHT:
        return (h2 > th * th || v2 > tv * tv) ? GEO_OUTSIDE : GEO_WITHIN;
    default:
        return h2 + v2 > th * th ? GEO_OUTSIDE : GEO_WITHIN;
    }
}

int32_t GeoHelperC::GridInverse(double& azimuth, double& zenith, double& slope,
                                double& horizontal, double& heightDiff, const double from[3],
                                const double to[3], double heightAtFrom, double heightAtTo) {
    azimuth = zenith = slope = horizontal = heightDiff = 0.0;
    const int32_t df = Dimension(from), dt = Dimension(to);
    const int32_t m = df < dt ? df : dt;
    if (m == 0 || (m == 1 && df + dt == 3)) return GEO_NOT_COMPUTABLE;
    if (m >= 2 && ComparePoints(from, to, m == 2 ? DIM_2D : DIM_3D, NORM_COMPONENT, kSamePoint,
                                kSamePoint) == GEO_WITHIN)
        return GEO_SAME_POINT;

    const double f[3] = {from[1], from[0], from[2] + heightAtFrom};
    const double t[3] = {to[1], to[0], to[2] + heightAtTo};
    int32_t result;
    if (m == 1) {
        heightDiff = t[2] - f[2];
        result = GEO_HEIGHT_ONLY;
    } else if (m == 2) {
        double t3 = 0.0, t4 = 0.0;
        BearingAndDistance(f, t, azimuth, horizontal, t3, t4);
        result = GEO_POSITION_ONLY;
    } else {
        PolarFromPoints(f, t, azimuth, zenith, slope);
        horizontal = std::fabs(std::sin(zenith) * slope);
        heightDiff = t[2] - f[2];
        result = GEO_FULL;
    }
    AdjustAngle(azimuth, 0.0, kTwoPi);
    return result;
}

}  // namespace MAT

bool AdjustAngle(double& angle, double lo, double hi) {
    constexpr double kTwoPi = 2.0 * 3.14159265358979323846;
    const auto inside = [](double v) { return v >= -100.0 && v <= 100.0; };
    if (!(lo < hi) || !inside(lo) || !inside(hi) || !inside(angle)) return false;
    double a = angle;
    if (a < lo)
        a = a + std::ceil((lo - a) / kTwoPi) * kTwoPi;
    else if (a > hi)
        a = a - std::ceil((a - hi) / kTwoPi) * kTwoPi;
    if ((a >= lo && a <= hi) || std::fabs(a - lo) <= 1e-10 || std::fabs(a - hi) <= 1e-10) {
        angle = a;
        return true;
    }
    return false;
}

namespace MAT {

// The inverse problem is solved on the auxiliary sphere of reduced latitudes: the distance,
// the longitude and the reduced length along a geodesic are integrals over the spherical arc
// sigma, evaluated by their series in the third flattening n and in eps (a function of the
// geodesic's equatorial azimuth), which hold to double precision for |f| up to 1/50. Newton's
// method on the start azimuth alpha1 finds the geodesic whose longitude difference is the
// given one, kept inside a bracket (the longitude difference grows with alpha1 from 0 to pi
// in the canonical arrangement below) and falling back to bisection when a step leaves it.
// Near-antipodal pairs start from the astroid approximation of the geodesics near the
// antipode, other pairs from the great circle on the sphere of the mean latitude.
//
// The method is C. F. F. Karney's ("Algorithms for geodesics", J. Geodesy 87:43-55, 2013). The
// longitude step (Lambda) and the start guess follow the arrangement of his GeographicLib, which
// the tests use as their oracle; for those parts its notice applies:
//   Copyright (c) 2008-2023, Charles Karney. Permission is hereby granted, free of charge, to any
//   person obtaining a copy of this software and associated documentation files (the
//   "Software"), to deal in the Software without restriction, including without limitation the
//   rights to use, copy, modify, merge, publish, distribute, sublicense, and/or sell copies of
//   the Software, and to permit persons to whom the Software is furnished to do so, subject to
//   the following conditions: The above copyright notice and this permission notice shall be
//   included in all copies or substantial portions of the Software. THE SOFTWARE IS PROVIDED
//   "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE
//   WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO
//   EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
//   LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN
//   CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.
namespace {

constexpr double kMaxFlattening = 1.0 / 50;
constexpr int kMaxIterations = 200;
// Convergence of the longitude difference, in radians (about 10 nm on the ground).
constexpr double kLambdaTolerance = 8 * DBL_EPSILON;
// The longitude miss accepted when the bracket on the start azimuth holds no other double
// (1e-12 radians: at most 6.4 micrometres on the ground).
constexpr double kCollapsedTolerance = 1e-12;

double Sq(double x) { return x * x; }

void Normalize(double& s, double& c) {
    const double h = std::hypot(s, c);
    s /= h;
    c /= h;
}

// Sum of c[l] sin(2 l sigma) for l = 1 .. n by Clenshaw's recurrence (c[0] is not used).
double SinSeries(double ssig, double csig, const double* c, int n) {
    const double s2 = 2 * ssig * csig, c2 = (csig - ssig) * (csig + ssig);
    double b1 = 0, b2 = 0;
    for (int l = n; l >= 1; --l) {
        const double b0 = c[l] + 2 * c2 * b1 - b2;
        b2 = b1;
        b1 = b0;
    }
    return s2 * b1;
}

struct EllipsoidT {
    double a, f, f1, n, e2, ep2, b;
};

// The series of the three integrals: distance I1 = A1 (sigma + sum C1 sin 2l sigma), I2 (in
// the reduced length) likewise with A2, C2, and the longitude integral I3 with A3, C3.
struct SeriesT {
    double A1, C1[7], A2, C2[7], A3, C3[6];
};

double A3Of(double eps, double n) {
    return 1 - (0.5 - n / 2) * eps - (0.25 + n / 8 - 3 * n * n / 8) * eps * eps -
           (1.0 / 16 + 3 * n / 16 + n * n / 16) * eps * eps * eps - (3.0 / 64 + n / 32) * Sq(eps * eps) -
           3.0 / 128 * Sq(eps * eps) * eps;
}

SeriesT SeriesOf(double eps, double n) {
    SeriesT s{};
    const double e2 = eps * eps, e3 = e2 * eps, e4 = e2 * e2, e5 = e4 * eps, e6 = e3 * e3;
    s.A1 = (1 + e2 / 4 + e4 / 64 + e6 / 256) / (1 - eps);
    s.C1[1] = -eps / 2 + 3 * e3 / 16 - e5 / 32;
    s.C1[2] = -e2 / 16 + e4 / 32 - 9 * e6 / 2048;
    s.C1[3] = -e3 / 48 + 3 * e5 / 256;
    s.C1[4] = -5 * e4 / 512 + 3 * e6 / 512;
    s.C1[5] = -7 * e5 / 1280;
    s.C1[6] = -7 * e6 / 2048;
    s.A2 = (1 + e2 / 4 + 9 * e4 / 64 + 25 * e6 / 256) * (1 - eps);
    s.C2[1] = eps / 2 + e3 / 16 + e5 / 32;
    s.C2[2] = 3 * e2 / 16 + e4 / 32 + 35 * e6 / 2048;
    s.C2[3] = 5 * e3 / 48 + 5 * e5 / 256;
    s.C2[4] = 35 * e4 / 512 + 7 * e6 / 512;
    s.C2[5] = 63 * e5 / 1280;
    s.C2[6] = 77 * e6 / 2048;
    s.A3 = A3Of(eps, n);
    const double n2 = n * n;
    s.C3[1] = (0.25 - n / 4) * eps + (1.0 / 8 - n2 / 8) * e2 + (3.0 / 64 + 3 * n / 64 - n2 / 64) * e3 +
              (5.0 / 128 + n / 64) * e4 + 3.0 / 128 * e5;
    s.C3[2] = (1.0 / 16 - 3 * n / 32 + n2 / 32) * e2 + (3.0 / 64 - n / 32 - 3 * n2 / 64) * e3 +
              (3.0 / 128 + n / 128) * e4 + 5.0 / 256 * e5;
    s.C3[3] = (5.0 / 192 - 3 * n / 64 + 5 * n2 / 192) * e3 + (3.0 / 128 - 5 * n / 192) * e4 + 7.0 / 512 * e5;
    s.C3[4] = (7.0 / 512 - 7 * n / 256) * e4 + 7.0 / 512 * e5;
    s.C3[5] = 21.0 / 2560 * e5;
    return s;
}

double EpsOf(double k2) { return k2 / (2 * (1 + std::sqrt(1 + k2)) + k2); }

// One geodesic from reduced latitude beta1 with start azimuth alpha1 to its first crossing of
// beta2: the miss v of its longitude difference against the wanted one (lam12), dv/dalpha1,
// distance and reduced length over b, end azimuth and spherical arc.
struct LineT {
    double v, dv, s12b, m12b, salp2, calp2, sig12;
};

LineT Lambda(const EllipsoidT& E, double sbet1, double cbet1, double sbet2, double cbet2, double salp1,
             double calp1, double slam12, double clam12) {
    LineT r{};
    const double salp0 = salp1 * cbet1, calp0 = std::hypot(calp1, salp1 * sbet1);
    double ssig1 = sbet1, csig1 = calp1 * cbet1;
    const double somg1 = salp0 * sbet1, comg1 = csig1;
    Normalize(ssig1, csig1);
    r.salp2 = cbet2 != cbet1 ? salp0 / cbet2 : salp1;
    // cos^2 beta2 - cos^2 beta1 written so that it does not cancel.
    r.calp2 = (cbet2 != cbet1 || std::fabs(sbet2) != -sbet1)
                  ? std::sqrt(std::max(0.0, Sq(calp1 * cbet1) + (cbet1 < -sbet1 ? (cbet2 - cbet1) * (cbet1 + cbet2)
                                                                             : (sbet1 - sbet2) * (sbet1 + sbet2)))) /
                        cbet2
                  : std::fabs(calp1);
    double ssig2 = sbet2, csig2 = r.calp2 * cbet2;
    const double somg2 = salp0 * sbet2, comg2 = csig2;
    Normalize(ssig2, csig2);
    r.sig12 = std::atan2(std::max(0.0, csig1 * ssig2 - ssig1 * csig2), csig1 * csig2 + ssig1 * ssig2);
    // omega12 - lam12 by one rotation, so that neither angle wraps at pi.
    const double somg12 = somg2 * comg1 - comg2 * somg1, comg12 = comg1 * comg2 + somg1 * somg2;
    const double eta = std::atan2(somg12 * clam12 - comg12 * slam12, comg12 * clam12 + somg12 * slam12);
    const double k2 = Sq(calp0) * E.ep2;
    const SeriesT S = SeriesOf(EpsOf(k2), E.n);
    const double B3 = SinSeries(ssig2, csig2, S.C3, 5) - SinSeries(ssig1, csig1, S.C3, 5);
    r.v = eta - E.f * S.A3 * salp0 * (r.sig12 + B3);
    const double B1 = SinSeries(ssig2, csig2, S.C1, 6) - SinSeries(ssig1, csig1, S.C1, 6);
    const double B2 = SinSeries(ssig2, csig2, S.C2, 6) - SinSeries(ssig1, csig1, S.C2, 6);
    r.s12b = S.A1 * (r.sig12 + B1);
    const double J12 = (S.A1 - S.A2) * r.sig12 + (S.A1 * B1 - S.A2 * B2);
    const double dn1 = std::sqrt(1 + k2 * Sq(ssig1)), dn2 = std::sqrt(1 + k2 * Sq(ssig2));
    r.m12b = dn2 * (csig1 * ssig2) - dn1 * (ssig1 * csig2) - csig1 * csig2 * J12;
    // d lam12 / d alpha1 = m12 / (a cos alpha2 cos beta2); at a vertex the bisection steps.
    r.dv = r.calp2 > 0 ? E.f1 * r.m12b / (r.calp2 * cbet2) : std::nan("");
    return r;
}

// The positive root of mu^4 + 2 mu^3 + (1 - x^2 - y^2) mu^2 - 2 y^2 mu - y^2 (y != 0): the
// one zero of x^2 / (1 + mu)^2 + y^2 / mu^2 - 1, which falls with mu, within [|y|, |x| + |y|].
double AstroidRoot(double x, double y) {
    double lo = std::fabs(y), hi = std::fabs(x) + std::fabs(y);
    for (int i = 0; i < 200 && lo < hi; ++i) {
        const double mid = (lo + hi) / 2;
        if (mid <= lo || mid >= hi) break;
        if (Sq(x / (1 + mid)) + Sq(y / mid) > 1)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2;
}

double AzimuthOf(double s, double c) {
    double az = std::atan2(s, c) + 0.0;
    if (az < 0) az += kTwoPi;
    if (az >= kTwoPi) az = 0;
    return az;
}

}  // namespace

double GeoHelperC::PrimeVerticalRadius(double lat, double a, double f) {
    const double b = a * (1 - f), c = a * a / b, ep2 = a * a / (b * b) - 1, cl = std::cos(lat);
    return c / std::sqrt(1 + ep2 * cl * cl);
}

int32_t GeoHelperC::MapConversionError(int32_t id) {
    switch (id) {
        case 0: return 0;
        case 11: return 17;
        case 21: return 18;
        case 61: return 19;
        case 71: return 20;
        default: return 21;
    }
}

bool GeoHelperC::GeodesicInverse(const double lat[2], const double lon[2], double a, double f, double& distance,
                                 double& azimuth1, double& azimuth2) {
    distance = azimuth1 = azimuth2 = 0;
    for (int i = 0; i < 2; ++i)
        if (!(lat[i] >= -kPi / 2 && lat[i] <= kPi / 2 && lon[i] >= -kPi && lon[i] <= kPi)) return false;
    if (!(std::isfinite(a) && a > 0 && f >= 0 && f <= kMaxFlattening)) return false;
    // The shorter way round: across the antimeridian the longitude difference is taken
    // modulo a whole turn (179.9 E to 179.9 W is 0.2 degrees east, not 359.8 west).
    double dlon = lon[1] - lon[0];
    if (dlon > kPi)
        dlon -= kTwoPi;
    else if (dlon < -kPi)
        dlon += kTwoPi;
    const double dlat = lat[1] - lat[0];
    if (!(std::fabs(dlon) >= DBL_MIN || std::fabs(dlat) >= DBL_MIN)) return false;

    EllipsoidT E{};
    E.a = a;
    E.f = f;
    E.f1 = 1 - f;
    E.n = f / (2 - f);
    E.e2 = f * (2 - f);
    E.ep2 = E.e2 / Sq(E.f1);
    E.b = a * E.f1;

    // Canonical arrangement: lam12 >= 0 (mirrored in longitude), |phi1| >= |phi2| (the line
    // reversed, and mirrored again to keep lam12), phi1 <= 0 (mirrored in the equator).
    double lam12 = dlon;
    const bool lonMirror = lam12 < 0;
    if (lonMirror) lam12 = -lam12;
    double phi1 = lat[0], phi2 = lat[1];
    const bool swapped = std::fabs(phi1) < std::fabs(phi2);
    if (swapped) std::swap(phi1, phi2);
    const bool latMirror = phi1 > 0;
    if (latMirror) phi1 = -phi1, phi2 = -phi2;
    const double slam12 = lam12 == kPi ? 0.0 : std::sin(lam12), clam12 = std::cos(lam12);

    double sbet1 = E.f1 * std::sin(phi1), cbet1 = std::cos(phi1);
    Normalize(sbet1, cbet1);
    double sbet2 = E.f1 * std::sin(phi2), cbet2 = std::cos(phi2);
    Normalize(sbet2, cbet2);
    constexpr double kTiny = 1e-150;
    cbet1 = std::max(cbet1, kTiny);
    cbet2 = std::max(cbet2, kTiny);

    double salp1 = 0, calp1 = 1, salp2 = 0, calp2 = 1, s12 = 0;
    bool solved = false;
    if (slam12 == 0 || phi1 <= -kPi / 2) {
        // Along a meridian (through the pole when lam12 is pi): the shortest line unless it
        // runs past the point conjugate to the start.
        const LineT r = Lambda(E, sbet1, cbet1, sbet2, cbet2, slam12, clam12, slam12, clam12);
        if (r.sig12 < 1 || r.m12b >= 0) {
            salp1 = slam12;
            calp1 = clam12;
            salp2 = r.salp2;
            calp2 = r.calp2;
            s12 = E.b * r.s12b;
            solved = true;
        }
    } else if (phi1 == 0 && lam12 <= E.f1 * kPi) {
        // Along the equator.
        salp1 = salp2 = 1;
        calp1 = calp2 = 0;
        s12 = a * lam12;
        solved = true;
    }

    if (!solved) {
        // Start: the great circle on the sphere of the mean latitude.
        const double sbet12 = sbet2 * cbet1 - cbet2 * sbet1, sbet12a = sbet2 * cbet1 + cbet2 * sbet1;
        const double wbar = std::sqrt(1 - E.e2 * Sq((cbet1 + cbet2) / 2));
        const double omg12 = lam12 / wbar, somg12 = std::sin(omg12), comg12 = std::cos(omg12);
        salp1 = cbet2 * somg12;
        calp1 = comg12 >= 0 ? sbet12 + cbet2 * sbet1 * Sq(somg12) / (1 + comg12)
                            : sbet12a - cbet2 * sbet1 * Sq(somg12) / (1 - comg12);
        const double ssig12 = std::hypot(salp1, calp1), csig12 = sbet1 * sbet2 + cbet1 * cbet2 * comg12;
        if (csig12 < 0 && ssig12 < 6 * E.n * kPi * Sq(cbet1)) {
            // Nearly antipodal: the geodesics near the antipode in coordinates scaled by the
            // longitude shortfall of the equatorial line from beta1 touch an astroid.
            const double A3 = A3Of(EpsOf(Sq(sbet1) * E.ep2), E.n);
            const double lamscale = E.f * cbet1 * A3 * kPi, betscale = lamscale * cbet1;
            const double x = (lam12 - kPi) / lamscale, y = sbet12a / betscale;
            if (y > -1e-13) {
                salp1 = std::min(1.0, -x);
                calp1 = -std::sqrt(1 - Sq(salp1));
            } else {
                const double mu = AstroidRoot(x, y);
                salp1 = -x / (1 + mu);
                calp1 = y / mu;
            }
        }
        // The unknown is t = alpha1 - pi / 2, in (-pi / 2, pi / 2): near an east-west start,
        // where a line from near the equator has its spherical arc fixed by the ratio of the
        // small cos alpha1 = -sin t to the small sin beta1, t keeps cos alpha1 to its relative
        // precision; alpha1 itself would hold it only to 2e-16, kilometres there.
        double t = std::atan2(-calp1, std::max(0.0, salp1));
        if (!std::isfinite(t)) t = 0;
        double lo = -kPi / 2, hi = kPi / 2;
        LineT r{};
        int extra = -1;
        for (int it = 0; it < kMaxIterations; ++it) {
            r = Lambda(E, sbet1, cbet1, sbet2, cbet2, std::cos(t), -std::sin(t), slam12, clam12);
            if (!std::isfinite(r.v)) break;
            if (std::fabs(r.v) <= kLambdaTolerance) {
                // One more Newton step brings the azimuth of a short line to rounding level.
                if (extra < 0) extra = 1;
                if (extra-- == 0) {
                    solved = true;
                    break;
                }
            }
            if (r.v > 0)
                hi = std::min(hi, t);
            else
                lo = std::max(lo, t);
            double next = t - r.v / r.dv;
            if (!(std::isfinite(next) && r.dv > 0 && next > lo && next < hi)) next = (lo + hi) / 2;
            if (next == t || next <= lo || next >= hi) {
                // The bracket holds no other double: the azimuth is as good as it gets, and
                // the line is the pair's if it meets the end to within a few micrometres.
                solved = std::fabs(r.v) <= kCollapsedTolerance;
                break;
            }
            t = next;
        }
        if (!solved || !std::isfinite(r.s12b)) return false;
        salp1 = std::cos(t);
        calp1 = -std::sin(t);
        salp2 = r.salp2;
        calp2 = r.calp2;
        s12 = E.b * r.s12b;
    }
    if (!std::isfinite(s12) || s12 < 0) return false;

    // Back from the canonical arrangement.
    if (latMirror) calp1 = -calp1, calp2 = -calp2;
    if (swapped) {
        std::swap(salp1, salp2);
        std::swap(calp1, calp2);
        calp1 = -calp1;
        calp2 = -calp2;
    }
    if (lonMirror) salp1 = -salp1, salp2 = -salp2;
    distance = s12;
    azimuth1 = AzimuthOf(salp1, calp1);
    azimuth2 = AzimuthOf(salp2, calp2);
    return true;
}

}  // namespace MAT
