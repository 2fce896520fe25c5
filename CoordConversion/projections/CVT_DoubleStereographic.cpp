#include "projections/CVT_DoubleStereographic.h"

#include <cmath>

#include "conversion/CVT_Error.h"
#include "projections/CVT_IsometricLatitude.h"
#include "projections/CVT_LongitudeDifference.h"

namespace CVT {

namespace {

constexpr double kPi = 3.141592653589793;
// Reach: 170 degrees from the origin on the conformal sphere. Nearer the antipode the grid
// coordinates grow as 1 / B and their rounding as 1 / B^2; at the reach (B = 1 + cos 170
// degrees, 2 R tan 85 degrees from the origin) it is still some micrometres.
constexpr double kMinB = 0.01519224698779198;
constexpr double kTanHalfReach = 11.430052302761348;
// An origin whose cosine of latitude is below this (within 0.57 degrees of a pole, not at it)
// takes its sphere's constants in forms that keep their digits there (the arc sine's loss,
// 1e-16 over the square of that cosine, passes 1e-12 of the grid nearer the pole).
constexpr double kNearPoleCosine = 1e-2;

double Gfunc(double x, double e) {
    const double es = e * std::sin(x);
    return std::tan(kPi / 4 + x / 2) * std::pow((1 - es) / (1 + es), e / 2);
}

}  // namespace

DoubleStereographicConstS SetUpDoubleStereographic(const DoubleStereographicParamS& p, double a, double f) {
    if (p.latitudeOfOrigin < -kPi / 2 || p.latitudeOfOrigin > kPi / 2)
        ThrowError(20, "Invalid DoubleStereographic Projection Parameter: Latitude of Origin", 0);
    if (p.centralMeridian < -kPi || p.centralMeridian > kPi)
        ThrowError(20, "Invalid DoubleStereographic Projection Parameter: Central Meridian", 0);
    if (p.scaleFactor < 0.9 || p.scaleFactor > 1.1)
        ThrowError(20, "Invalid DoubleStereographic Projection Parameter: Scale Factor", 0);
    DoubleStereographicConstS c;
    c.e2 = 2 * f - f * f;
    c.e = std::sqrt(c.e2);
    c.k0 = p.scaleFactor;
    c.falseEasting = p.falseEasting;
    c.falseNorthing = p.falseNorthing;
    c.lambda0 = p.centralMeridian;
    const double phi0 = p.latitudeOfOrigin;
    const double s0 = std::sin(phi0);
    const double w = 1 - c.e2 * s0 * s0;
    const double rho0 = a * (1 - c.e2) / std::pow(w, 1.5);
    const double nu0 = a / std::sqrt(w);
    c.R = std::sqrt(rho0 * nu0);
    c.n = std::sqrt(1 + c.e2 * std::pow(std::cos(phi0), 4) / (1 - c.e2));
    c.chi0 = std::asin(s0 / c.n);
    c.sinChi0 = std::sin(c.chi0);
    c.cosChi0 = std::cos(c.chi0);
    // A southern origin takes the reciprocal of its mirror's constant (G(-phi) = 1 / G(phi)),
    // which stays finite at the south pole where the direct form is 0 / 0; at either pole the
    // projection is then the polar stereographic one.
    double K = std::tan(kPi / 4 + std::fabs(c.chi0) / 2) / std::pow(Gfunc(std::fabs(phi0), c.e), c.n);
    const double c0 = std::cos(phi0), as0 = std::fabs(s0);
    if (c0 < kNearPoleCosine && std::fabs(phi0) != kPi / 2) {
        // Near a pole (but not at it) the arc sine of s0 / n, a hair below 1, kept half its
        // digits, and the tangents of a quarter turn less a small angle lost the rest: the
        // equator came 1,859 km off for an origin 1e-6 degrees from the pole. There
        // cos chi0 = sqrt((n - |s0|)(n + |s0|)) / n with n - |s0| as the sum of its two
        // positive parts, and tan(pi/4 + x/2) = (1 + sin x) / cos x.
        const double nLessSine = c.e2 * c0 * c0 * c0 * c0 / ((1 - c.e2) * (c.n + 1)) + c0 * c0 / (1 + as0);
        c.sinChi0 = s0 / c.n;
        c.cosChi0 = std::sqrt(nLessSine * (c.n + as0)) / c.n;
        c.chi0 = std::atan2(c.sinChi0, c.cosChi0);
        const double es = c.e * as0;
        const double G = (1 + as0) / c0 * std::pow((1 - es) / (1 + es), c.e / 2);
        K = (1 + as0 / c.n) / c.cosChi0 / std::pow(G, c.n);
    }
    c.K = phi0 < 0 ? 1 / K : K;
    if (!std::isfinite(c.K) || !(c.K > 0) || !std::isfinite(c.R) || !std::isfinite(c.n))
        ThrowError(20, "Invalid DoubleStereographic Projection Parameter: no finite constants", 0);
    return c;
}

void DoubleStereographicForward(const DoubleStereographicConstS& c, double phi, double lam, double& northing,
                                double& easting, double& pointScale, double& convergence) {
    const double d = LongitudeDifference(lam, c.lambda0);
    // Beyond pi / n from the central meridian the sphere's longitude passes a half turn, and
    // the point would take the place of one on the other side: no point of the map.
    if (std::fabs(d) * c.n > kPi && !OnEveryMeridian(phi))
        ThrowError(21, "Invalid DoubleStereographic Coordinates: beyond half a turn of the sphere from the central meridian", 0);
    const double chi = 2 * (std::atan(c.K * std::pow(Gfunc(phi, c.e), c.n)) - kPi / 4);
    const double L = d == lam - c.lambda0 ? c.n * lam - c.n * c.lambda0 : c.n * d;
    const double sinChi = std::sin(chi), cosChi = std::cos(chi), cosL = std::cos(L);
    const double B = 1 + sinChi * c.sinChi0 + c.cosChi0 * cosChi * cosL;
    // The antipode of the origin (on the conformal sphere) lies at infinity.
    if (!(B > 1e-12)) ThrowError(21, "Invalid DoubleStereographic Coordinates: antipode of the origin", 0);
    if (B < kMinB)
        ThrowError(21, "Invalid DoubleStereographic Coordinates: farther than 170 degrees from the origin", 0);
    const double dE = 2 * c.R * c.k0 * cosChi * std::sin(L) / B;
    const double dN = 2 * c.R * c.k0 * (sinChi * c.cosChi0 - cosChi * c.sinChi0 * cosL) / B;
    easting = dE + c.falseEasting;
    northing = dN + c.falseNorthing;
    const double r2 = dN * dN + dE * dE;
    pointScale = c.k0 * (1 + r2 / (4 * c.k0 * c.k0 * c.R * c.R));
    // By its sine and cosine: where the denominator is negative (far round from the origin)
    // the arc tangent of the quotient alone is half a turn off.
    const double num = (c.sinChi0 + sinChi) * std::sin(std::fabs(L));
    const double den = cosChi * c.cosChi0 + cosL * (1 + c.sinChi0 * sinChi);
    double gamma = den > 0 ? std::atan(num / den) : std::atan2(num, den);
    if (d < 0) gamma = -gamma;
    convergence = gamma;
}

void DoubleStereographicInverse(const DoubleStereographicConstS& c, double northing, double easting,
                                double& lat, double& lon) {
    if (!std::isfinite(northing) || !std::isfinite(easting))
        ThrowError(21, "Invalid DoubleStereographic Coordinates: not a finite number", 0);
    const double x = (northing - c.falseNorthing) / c.k0;
    const double y = (easting - c.falseEasting) / c.k0;
    const double r = std::sqrt(x * x + y * y);
    if (r > 2 * c.R * kTanHalfReach)
        ThrowError(21, "Invalid DoubleStereographic Coordinates: farther than 170 degrees from the origin", 0);
    double xr = 0.0, yr = 1.0;
    if (r > 1e-20) {
        xr = x / r;
        yr = y / r;
    }
    const double cc = 2 * std::atan(r / (2 * c.R));
    // The point on the sphere as a unit vector (p along the origin's meridian plane, q east,
    // z north): its latitude by the tangent z / |(p, q)|, which keeps its digits up to a pole,
    // where the arc sine of z would keep half of them (and refused the pole's own point).
    const double sinC = std::sin(cc), cosC = std::cos(cc);
    const double p = c.cosChi0 * cosC - xr * c.sinChi0 * sinC, q = yr * sinC;
    const double z = cosC * c.sinChi0 + sinC * c.cosChi0 * xr;
    // The longitude on the sphere by its sine and cosine: the arc sine of the sine alone
    // folded every point more than 90 degrees round from the central meridian back into it.
    const double L = std::atan2(q, p);
    lon = (L + c.n * c.lambda0) / c.n;

    // tan(pi/4 + chi/2) = K G(phi)^n: the isometric latitude of phi is that of chi, less ln K,
    // over n.
    const double psiChi = std::asinh(z / std::hypot(p, q));
    lat = LatitudeOfIsometric((psiChi - std::log(c.K)) / c.n, c.e);
}

}  // namespace CVT
