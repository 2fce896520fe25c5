#include "MAT_GeoHelper.h"

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicExact.hpp>

#include <cmath>
#include <exception>
#include <optional>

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

// The flattening up to which GeographicLib's series solution holds to double precision;
// beyond it the elliptic-integral one (GeodesicExact) takes over.
constexpr double kSeriesFlattening = 1.0 / 50;
// b / a within [0.01, 100]: the ellipsoids for which the library states its exact solution
// holds (the error grows with the axis ratio outside them).
constexpr double kMinFlattening = -99.0;
constexpr double kMaxFlattening = 0.99;

// The solution object of the last ellipsoid asked for on this thread: building one costs
// more than an inverse, and callers ask many pairs on one ellipsoid.
struct GeodesicCacheT {
    double a = 0, f = 0;
    std::optional<GeographicLib::Geodesic> series;
    std::optional<GeographicLib::GeodesicExact> exact;
};

// Radians from the library's degrees, turned into [0, 2 pi) (a negative zero becomes 0).
double AzimuthFromDegrees(double degrees) {
    double az = degrees / 180 * kPi + 0.0;
    NormalizeAngle2Pi(az);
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
    if (!(std::isfinite(a) && a > 0 && f >= kMinFlattening && f <= kMaxFlattening)) return false;
    // One place: the longitudes taken modulo a whole turn, so that -pi and pi are one meridian.
    double dlon = lon[1] - lon[0];
    if (dlon > kPi)
        dlon -= kTwoPi;
    else if (dlon < -kPi)
        dlon += kTwoPi;
    if (!(std::fabs(dlon) >= DBL_MIN || std::fabs(lat[1] - lat[0]) >= DBL_MIN)) return false;

    thread_local GeodesicCacheT cache;
    const bool useExact = std::fabs(f) > kSeriesFlattening;
    if (cache.a != a || cache.f != f) {
        cache.series.reset();
        cache.exact.reset();
        cache.a = cache.f = 0;
        try {
            if (useExact)
                cache.exact.emplace(a, f);
            else
                cache.series.emplace(a, f);
        } catch (const std::exception&) {
            return false;
        }
        cache.a = a;
        cache.f = f;
    }

    // In degrees for the library (pi / 2 becomes exactly 90).
    constexpr double kDeg = 180 / kPi;
    double s12 = 0, azi1 = 0, azi2 = 0;
    if (useExact)
        cache.exact->Inverse(lat[0] * kDeg, lon[0] * kDeg, lat[1] * kDeg, lon[1] * kDeg, s12, azi1, azi2);
    else
        cache.series->Inverse(lat[0] * kDeg, lon[0] * kDeg, lat[1] * kDeg, lon[1] * kDeg, s12, azi1, azi2);
    // Every pair in range has a solution, antipodal ones included (there the shortest line
    // is not unique, only its length, and one of the lines is returned). Only a result that
    // is not a number is refused, which the library does not give for valid input.
    if (!(std::isfinite(s12) && s12 >= 0 && std::isfinite(azi1) && std::isfinite(azi2))) return false;
    distance = s12;
    azimuth1 = AzimuthFromDegrees(azi1);
    azimuth2 = AzimuthFromDegrees(azi2);
    return true;
}

}  // namespace MAT
