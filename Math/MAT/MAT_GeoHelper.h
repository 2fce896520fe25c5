// Point-pair geometry on a plane grid with heights: azimuth, horizontal distance, zenith
// angle, slope distance and height difference between two points as an instrument measures
// them, tolerant point comparison and angle ranges. Radians and metres; zenith 0 is straight
// up. A coordinate equal to the largest double (kUndefinedCoord), or NaN, is undefined.
//
// The two-dimensional operations take (first, second) pairs and measure azimuths from the
// second axis clockwise towards the first; GridInverse passes grid points (X, Y, Z) as
// (Y, X, Z), so its azimuths run from grid north (X) towards Y.
#pragma once

#include <cfloat>
#include <cstdint>

namespace SDI {
class PositionC;
}  // namespace SDI

namespace MAT {

inline constexpr double kUndefinedCoord = DBL_MAX;

// Result codes.
inline constexpr int32_t GEO_NOT_COMPUTABLE = 6;
inline constexpr int32_t GEO_HEIGHT_ONLY = 9;
inline constexpr int32_t GEO_POSITION_ONLY = 10;
inline constexpr int32_t GEO_FULL = 11;
inline constexpr int32_t GEO_SAME_POINT = 14;
inline constexpr int32_t GEO_WITHIN = 14;
inline constexpr int32_t GEO_OUTSIDE = 15;
inline constexpr int32_t GEO_NOT_COMPARABLE = 16;

// Comparison modes and shapes.
inline constexpr uint32_t DIM_HEIGHT = 0;
inline constexpr uint32_t DIM_2D = 1;
inline constexpr uint32_t DIM_2D_AND_HEIGHT = 2;
inline constexpr uint32_t DIM_3D = 3;
inline constexpr int32_t NORM_COMPONENT = 0;
inline constexpr int32_t NORM_RADIAL = 1;

class GeoHelperC {
public:
    // 6, 9, 10, 11 or 14 (see the codes above); the five outputs are 0 unless computed.
    static int32_t GridInverse(double& azimuth, double& zenith, double& slope, double& horizontal,
                               double& heightDiff, const double from[3], const double to[3],
                               double heightAtFrom, double heightAtTo);
    // 14 within the tolerances, 15 outside, 16 not comparable.
    static int32_t ComparePoints(const double p[3], const double q[3], uint32_t mode,
                                 int32_t shape, double horizontalTol, double verticalTol);
    // 0, or 14 when the points coincide in plan (azimuth and distance 0, the last two
    // outputs not written).
    static int32_t BearingAndDistance(const double p[2], const double q[2], double& azimuth,
                                      double& distance, double& out3, double& out4);
    static void PolarFromPoints(const double p[3], const double q[3], double& azimuth,
                                double& zenith, double& slope);
    // 0, or 14 when the points coincide within 0.0001 m (nothing written).
    static int32_t ZenithAndSlope(const double p[3], const double q[3], double heightAtP,
                                  double heightAtQ, double& zenith, double& slope, double& out3,
                                  double& out4);
    // Mathematical angle (counter-clockwise from the first axis) to azimuth, in [0, 2 pi).
    static void AzimuthFromMathAngle(double& angle);

    // 0 .. 3: 2 when X and Y are defined, plus 1 when Z is.
    static int32_t Dimension(const double p[3]);

    // Inverse geodetic problem on the ellipsoid (a, f) between (lat[0], lon[0]) and
    // (lat[1], lon[1]), solved by GeographicLib: distance, start azimuth and forward azimuth
    // at the end, both in [0, 2 pi), of the shortest line (the shorter way round across the
    // antimeridian; one of the shortest lines between antipodal points). The library's
    // error on an ellipsoid of Earth size: about 15 nm by its series solution (|f| <= 1/50),
    // else by its elliptic-integral one below 0.4 um for b / a down to 0.01 and below 20 um
    // for b / a up to 100, the range admitted (f in [-99, 0.99]).
    // False, with the three outputs 0, for coinciding points (longitudes modulo a turn),
    // a latitude outside [-pi/2, pi/2] or a longitude outside [-pi, pi], NaN or infinite
    // input, and an ellipsoid outside that range.
    static bool GeodesicInverse(const double lat[2], const double lon[2], double a, double f, double& distance,
                                double& azimuth1, double& azimuth2);
    // Radius of curvature in the prime vertical at the latitude.
    static double PrimeVerticalRadius(double lat, double a, double f);
    // Result code of a converter error id: 0 -> 0, 11 -> 17, 21 -> 18, 61 -> 19, 71 -> 20,
    // any other -> 21.
    static int32_t MapConversionError(int32_t id);

    // Azimuth, zenith, slope and horizontal distance and height difference between two
    // positions converted by the active coordinate system, in the local grid or on an
    // ellipsoid (reduction modes 0 to 4); result codes 0, 6, 9, 10, 11, 14, 17 to 21. The
    // positions are converted in place. Built in library mat_geo (CoordConversion/geo, with
    // the position comparison of MAT_Geo.h), above the coordinate conversion it uses:
    // callers link mat_geo; nothing in library mat calls it.
    static int32_t ComputeInverse(double& azimuth, double& zenith, double& slope, double& horizontal,
                                  double& heightDiff, SDI::PositionC& from, SDI::PositionC& to,
                                  uint32_t reductionMode, double heightAtFrom, double heightAtTo,
                                  uint32_t onEllipsoid, const double* radius);
    static int32_t ComputeInverse(double& azimuth, double& zenith, double& slope, double& horizontal,
                                  double& heightDiff, SDI::PositionC from, SDI::PositionC to,
                                  uint32_t reductionMode, double heightAtFrom, double heightAtTo,
                                  uint32_t onEllipsoid);
};

// Reduction modes of ComputeInverse.
inline constexpr uint32_t REDUCTION_NONE = 0;
inline constexpr uint32_t REDUCTION_WGS84 = 1;
inline constexpr uint32_t REDUCTION_LOCAL = 2;
inline constexpr uint32_t REDUCTION_WGS84_RAISED = 3;
inline constexpr uint32_t REDUCTION_LOCAL_RAISED = 4;

// Into [0, 2 pi) by whole turns. Infinite and NaN angles stay as they are.
void NormalizeAngle2Pi(double& angle);
// Both coordinates within 0.0001.
bool IsSamePoint2D(const double p[2], const double q[2]);

}  // namespace MAT

// Brings the angle into [lo, hi] by whole turns; false, with the angle unchanged, when
// lo >= hi, when lo, hi or the angle lies outside [-100, 100], or when no whole number of
// turns brings it within 1e-10 of the range.
bool AdjustAngle(double& angle, double lo, double hi);
