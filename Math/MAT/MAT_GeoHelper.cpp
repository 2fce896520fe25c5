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

namespace {
// The shooting ends when the end latitude misses by less than 1e-6 arc seconds.
constexpr double kShootTolerance = 1e-6 / 3600.0 * kPi / 180.0;
// Bounds of one geodesic: passes of the shooting and integration steps per pass.
constexpr int kMaxPasses = 50;
constexpr double kMaxSteps = 1e5;

struct GeodesicStateT {
    double lat, az, s;
};

// Derivatives along the longitude of latitude, azimuth and arc length.
GeodesicStateT Slope(const GeodesicStateT& x, double c, double ep2) {
    const double cl = std::cos(x.lat), V = std::sqrt(1 + ep2 * cl * cl);
    const double N = c / V, M = c / (V * V * V);
    return {N * cl / (M * std::tan(x.az)), std::sin(x.lat), N * cl / std::sin(x.az)};
}

GeodesicStateT Advance(const GeodesicStateT& x, const GeodesicStateT& d, double h) {
    return {x.lat + h * d.lat, x.az + h * d.az, x.s + h * d.s};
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
    // The shorter way round: across the antimeridian the longitude difference is taken
    // modulo a whole turn (179.9 E to 179.9 W is 0.2 degrees east, not 359.8 west).
    double dlon = lon[1] - lon[0];
    if (dlon > kPi)
        dlon -= kTwoPi;
    else if (dlon < -kPi)
        dlon += kTwoPi;
    const double dlat = lat[1] - lat[0];
    if (!(std::fabs(dlon) >= DBL_MIN || std::fabs(dlat) >= DBL_MIN)) return false;
    const double e2 = 1 - (1 - f) * (1 - f), ep2 = e2 / (1 - e2), c = a / (1 - f);

    if (std::fabs(dlon) < DBL_MIN) {
        const double e4 = ep2 * ep2, e6 = e4 * ep2, e8 = e6 * ep2;
        const double A0 = c * (1 - 0.75 * ep2 + 45.0 / 64 * e4 - 175.0 / 256 * e6 + 11025.0 / 16384 * e8);
        const double A2 = -c / 2 * (0.75 * ep2 - 15.0 / 16 * e4 + 525.0 / 512 * e6 - 2205.0 / 2048 * e8);
        const double A4 = c / 4 * (15.0 / 64 * e4 - 105.0 / 256 * e6 + 2205.0 / 4096 * e8);
        const double A6 = -c / 6 * (35.0 / 512 * e6 - 315.0 / 2048 * e8);
        auto G = [&](double phi) {
            return A0 * phi + A2 * std::sin(2 * phi) + A4 * std::sin(4 * phi) + A6 * std::sin(6 * phi);
        };
        distance = std::fabs(G(lat[1]) - G(lat[0]));
        azimuth1 = azimuth2 = lat[1] < lat[0] ? kPi : 0;
        return true;
    }

    double alpha = std::atan2(std::sin(dlon), std::cos(lat[0]) * std::tan(lat[1]) - std::sin(lat[0]) * std::cos(dlon));
    const double cl0 = std::cos(lat[0]);
    const double N0 = c / std::sqrt(1 + ep2 * cl0 * cl0);
    const double s = 40000 * std::sin(alpha) / (std::cos((lat[0] + lat[1]) / 2) * N0);
    // Lines without an east-west start (s 0) or with more steps than the bound have no result.
    const double q = std::fabs(dlon / s);
    if (!std::isfinite(q) || q > kMaxSteps) return false;
    const int n = std::max(5, static_cast<int>(q));
    const double h = dlon / n;
    const double gain = -(cl0) / (std::cos(lat[1]) * std::cos(lat[1]) * std::sin(dlon));
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        GeodesicStateT x{lat[0], alpha, 0};
        for (int i = 0; i < n; ++i) {
            const GeodesicStateT k1 = Slope(x, c, ep2);
            const GeodesicStateT k2 = Slope(Advance(x, k1, h / 2), c, ep2);
            const GeodesicStateT k3 = Slope(Advance(x, k2, h / 2), c, ep2);
            const GeodesicStateT k4 = Slope(Advance(x, k3, h), c, ep2);
            x.lat += h / 6 * (k1.lat + 2 * k2.lat + 2 * k3.lat + k4.lat);
            x.az += h / 6 * (k1.az + 2 * k2.az + 2 * k3.az + k4.az);
            x.s += h / 6 * (k1.s + 2 * k2.s + 2 * k3.s + k4.s);
        }
        const double miss = lat[1] - x.lat;
        if (!std::isfinite(miss)) return false;
        if (std::fabs(miss) < kShootTolerance) {
            distance = std::fabs(x.s);
            azimuth1 = alpha;
            azimuth2 = x.az;
            if (azimuth1 < 0) azimuth1 += kTwoPi, azimuth2 += kTwoPi;
            return true;
        }
        alpha += gain * std::sin(alpha) * std::sin(alpha) * miss;
        if (!std::isfinite(alpha)) return false;
    }
    return false;
}

}  // namespace MAT
