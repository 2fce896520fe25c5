#include "MAT_GeoHelper.h"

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
