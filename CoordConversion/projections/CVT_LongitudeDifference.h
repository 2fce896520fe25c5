// The longitude of a point less a projection's central longitude, reduced to [-pi, pi]:
// every projection measures its longitude from the central one by this difference, so that a
// point just across the antimeridian from the centre lies beside it, not a turn away. A pole
// is no farther from one meridian than from another (OnEveryMeridian). The kinds that pass
// through a conformal sphere whose longitude is a multiple of the ellipsoid's have a cut
// half a turn round on the sphere (OnTheSphereCut).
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

// The kinds that take the longitude on a conformal sphere as a multiple (not 1) of the
// ellipsoid's from a central meridian (oblique Mercator, Alaska zone 1, double stereographic,
// Dutch RD) map the two meridians a half turn of the sphere either side of it onto one line of
// the grid, the cut: the inverse answers only one of them, and the rounding of the grid
// cannot tell a point beside the cut from one beside its other edge. across and along are
// the components of the point's unit vector on the sphere across the plane of the cut and
// along it towards the central meridian. The forward refuses what lies within kSphereCut
// (radians on the sphere, 0.06 micrometres on the ground; the inverse's rounding of them is
// some 1e-16) of the cut, the inverse what lies within half that, so that each answers the
// other's points. The pole lies on every meridian, the cut's too: the inverse answers a point
// within half of kSphereCut of the sphere's axis as the pole.
constexpr double kSphereCut = 1e-14;
inline bool OnTheSphereCut(double across, double along) {
    return along < 0 && std::fabs(across) < kSphereCut;
}
// The inverse's test, on the components times a positive scale.
enum class SphereCutE { kBeside, kPole, kCut };
inline SphereCutE InverseSphereCut(double across, double along, double scale = 1) {
    const double within = kSphereCut / 2 * scale;
    if (!(std::fabs(across) < within) || !(along < within)) return SphereCutE::kBeside;
    return along > -within ? SphereCutE::kPole : SphereCutE::kCut;
}

}  // namespace CVT
