#include "projections/CVT_DutchGrid.h"

#include <cmath>

#include "conversion/CVT_Error.h"
#include "projections/CVT_InverseOnForward.h"
#include "projections/CVT_LongitudeDifference.h"

namespace CVT {

namespace {

constexpr double kPi = 3.141592653589793;
const double kB0 = kPi * 52.121097249 / 180;
const double kLambda0 = kPi * 5.387638889 / 180;
constexpr double kE = 0.081696831222;
constexpr double kN = 1.00047585668;
constexpr double kM = 0.003773953832;
constexpr double kR = 6382644.571;
constexpr double kK0 = 0.9999079;
constexpr double kFalseEasting = 155000.0;
constexpr double kFalseNorthing = 463000.0;
constexpr int kMaxLatitudeSteps = 50;
const double kSinNearPole = std::sin(80 * kPi / 180);
// The reach: sin^2 of half of its angle from the origin on the sphere, and the grid radius
// there (with room for its rounding).
constexpr double kReachDeg = 90;
const double kMaxHaversine = std::pow(std::sin(kReachDeg / 2 * kPi / 180), 2);
const double kMaxGridRadius = 2 * kK0 * kR * std::tan(kReachDeg / 2 * kPi / 180) * (1 + 1e-9);

}  // namespace

// The forward's reach: points within a half turn of the sphere's longitude from the central
// meridian (farther, two points would share a grid point) and within 90 degrees of the origin
// on the sphere. The grid's constants, given to 11 or 12 digits, part it from the projection
// rigorously derived from the ellipsoid in proportion to the grid radius: 0.2 mm at 90
// degrees, 2 mm at 120; and towards the origin's antipode (at infinity) the rounding of the
// radius grows as its cube. A point not a number passes the tests, as it passes the other
// grids' areas, and stays one.
void Geo2Dutch(double phi, double lambda, double& north, double& east) {
    const double sp = std::sin(phi), es = kE * sp;
    // Beyond 80 degrees of latitude the isometric latitude from the cosine, whose digits
    // survive where the sine rounds towards +-1 (which put every point within 1e-7 degrees of
    // a pole onto it); nearer the equator the form as always.
    const double q = std::fabs(sp) <= kSinNearPole
                         ? 0.5 * std::log((1 + sp) / (1 - sp)) - (kE / 2) * std::log((1 + es) / (1 - es))
                         : std::copysign(std::log((1 + std::fabs(sp)) / std::cos(phi)), sp) - kE * std::atanh(es);
    const double b = 2 * std::atan(std::exp(kN * q + kM)) - kPi / 2;
    // The pole lies on every meridian: it is the central meridian's, whatever its longitude.
    const double dl = OnEveryMeridian(phi) ? 0.0 : kN * LongitudeDifference(lambda, kLambda0);
    if (std::fabs(dl) > kPi) ThrowError(21, "Outside of Dutch projection: beyond half a turn of the sphere", 0);
    // Within a hair of the half turn of the sphere the grid cannot tell the point from its
    // twin on the cut's other edge (the sphere's point is cos b sin dl across it, and on the far side where |dl| > pi / 2).
    const double cosB = std::cos(b), sinDl = std::sin(dl);
    if (std::fabs(dl) > kPi / 2 && OnTheSphereCut(cosB * sinDl, -1))
        ThrowError(21, "Outside of Dutch projection: on the cut half a turn of the sphere from the central meridian", 0);
    const double sb = std::sin((b - kB0) / 2), sl = std::sin(dl / 2);
    const double s = sb * sb + sl * sl * cosB * std::cos(kB0);
    if (s == 0.0) {
        north = kFalseNorthing;
        east = kFalseEasting;
        return;
    }
    if (s > kMaxHaversine) ThrowError(21, "Outside of Dutch projection: farther than 90 degrees from the origin", 0);
    const double sh = std::sqrt(s), ch = std::sqrt(1 - s);
    const double sinPsi = 2 * sh * ch;
    const double sinAlpha = cosB * sinDl / sinPsi;
    const double cosAlpha = (std::sin(b) - std::sin(kB0) * (1 - 2 * s)) / (std::cos(kB0) * sinPsi);
    const double r = 2 * kK0 * kR * sh / ch;
    east = r * sinAlpha + kFalseEasting;
    north = r * cosAlpha + kFalseNorthing;
}

// The sphere's point from the grid point by the stereographic inverse, its longitude by the arc
// tangent of both legs (every point more than a quarter turn round would fold back by the
// sine alone); the latitude iterated. An answer is given only where the forward maps it
// within a millimetre of the grid point: every grid point of the forward's reach.
void Dutch2Geo(double north, double east, double& lat, double& lon) {
    if (!std::isfinite(north) || !std::isfinite(east))
        ThrowError(21, "Outside of Dutch projection: not a finite number", 0);
    const double dx = east - kFalseEasting, dy = north - kFalseNorthing;
    const double r = std::sqrt(dx * dx + dy * dy);
    if (!(r <= kMaxGridRadius)) ThrowError(21, "Outside of Dutch projection: farther than 90 degrees from the origin", 0);
    double psi = 0.0, sinAlpha = 0.0, cosAlpha = 1.0;
    if (!(r < 1e-6)) {
        sinAlpha = dx / r;
        cosAlpha = dy / r;
        psi = 2 * std::atan2(r, 2 * kK0 * kR);
    }
    const double sinPsi = std::sin(psi), cosPsi = std::cos(psi);
    const double sinB = std::cos(kB0) * cosAlpha * sinPsi + std::sin(kB0) * cosPsi;
    const double y = sinPsi * sinAlpha, x = std::cos(kB0) * cosPsi - std::sin(kB0) * sinPsi * cosAlpha;
    const SphereCutE cut = InverseSphereCut(y, x);
    if (cut == SphereCutE::kCut)
        ThrowError(21, "Outside of Dutch projection: on the cut half a turn of the sphere from the central meridian", 0);
    // The pole's point is the pole on the central meridian.
    lon = cut == SphereCutE::kPole ? kLambda0 : kLambda0 + std::atan2(y, x) / kN;
    if (lon < -kPi || lon > kPi) lon = std::remainder(lon, 2 * kPi);
    const double w = (std::log(std::tan(kPi / 4 + std::atan2(sinB, std::hypot(x, y)) / 2)) - kM) / kN;
    double phi = 2 * std::atan(std::exp(w)) - kPi / 2;
    for (int step = 0;; ++step) {
        if (step == kMaxLatitudeSteps || !std::isfinite(phi))
            ThrowError(21, "Outside of Dutch projection: latitude does not converge", 0);
        const double es = kE * std::sin(phi);
        const double next = 2 * std::atan(std::exp(w + (kE / 2) * std::log((1 + es) / (1 - es)))) - kPi / 2;
        const double change = std::fabs(next - phi);
        phi = next;
        if (change <= 1e-10) break;
    }
    lat = phi;
    double n, e;
    Geo2Dutch(lat, lon, n, e);  // refuses what it does not answer
    if (!(std::hypot(n - north, e - east) <= kOwnForwardMetres))
        ThrowError(21, "Outside of Dutch projection: no point maps onto the grid point", 0);
}

}  // namespace CVT
