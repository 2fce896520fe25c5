// The longitude of a point less a projection's central longitude, reduced to [-pi, pi]:
// every projection measures its longitude from the central one by this difference, so that a
// point just across the antimeridian from the centre lies beside it, not a turn away. A pole
// is no farther from one meridian than from another (OnEveryMeridian).
#pragma once

#include <cmath>

namespace CVT {

// lam - lam0 brought into [-pi, pi]. A difference already within is returned as it is
// (to the bit); outside, the exact remainder by 2 pi (which, for the differences of two
// longitudes in [-pi, pi], equals the one subtraction or addition of 2 pi).
inline double LongitudeDifference(double lam, double lam0) {
    constexpr double kPi = 3.141592653589793, kTwoPi = 6.283185307179586;
    const double d = lam - lam0;
    if (d >= -kPi && d <= kPi) return d;
    return std::remainder(d, kTwoPi);
}

// True at a geographic pole, which lies on every meridian: a kind's gate on the distance in
// longitude from its central one lets the pole through at any longitude, and its formulas
// then answer the pole's one grid point.
inline bool OnEveryMeridian(double lat) {
    constexpr double kHalfPi = 1.5707963267948966;
    return std::fabs(lat) == kHalfPi;
}

}  // namespace CVT
