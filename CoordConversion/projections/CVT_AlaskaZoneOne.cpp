#include "projections/CVT_AlaskaZoneOne.h"

#include <cmath>

#include "conversion/CVT_Error.h"
#include "projections/CVT_IsometricLatitude.h"
#include "projections/CVT_LongitudeDifference.h"
#include "projections/CVT_ObliqueMercator.h"

namespace CVT {

namespace {

constexpr double kPi = 3.141592653589793;

// Beyond this latitude 1 - sin(phi) has lost more than six bits to the rounding of the sine.
constexpr double kIsometricByTangent = 1.4;
// Below this share of T' the inverse's p or q has lost more than ten bits to cancellation.
constexpr double kNearPole = 1e-3;

double IsometricLatitude(double phi, double e) {
    const double s = std::sin(phi);
    // Near a pole by the tangent, which keeps the digits the sine's quotient loses (a metre on
    // the grid at 1e-7 degrees from the pole); elsewhere the quotient, bit for bit.
    if (std::fabs(phi) > kIsometricByTangent) return std::asinh(std::tan(phi)) - e * std::atanh(e * s);
    return 0.5 * (std::log((1 + s) / (1 - s)) - e * std::log((1 + e * s) / (1 - e * s)));
}

void Grid(const AlaskaZoneOneConstS& c, double u, double v, double& northing, double& easting) {
    northing = u * c.cosAlphaC - v * c.sinAlphaC + c.falseNorthing;
    easting = u * c.sinAlphaC + v * c.cosAlphaC + c.falseEasting;
}

// A pole, whatever its longitude: the formulas' limits as S / T goes to +-1 (the sign of the
// latitude). u is a quarter turn of the sphere; the point scale vanishes there (as
// cos(phi)^(B - 1)); the convergence is the limit along the point's meridian.
void PoleForward(const AlaskaZoneOneConstS& c, double phi, double L, double& northing, double& easting,
                 double& pointScale, double& convergence) {
    const double sign = phi > 0 ? 1 : -1;
    const double u = sign * c.H * kPi / 2;
    const double v = (c.H / 2) * std::log((1 - sign * c.sinGamma0) / (1 + sign * c.sinGamma0));
    Grid(c, u, v, northing, easting);
    pointScale = 0.0;
    const double cy = -sign * std::sin(L), cc = std::cos(L);
    convergence = (cc > 0 ? std::atan(cy / cc) : std::atan2(cy, cc)) - c.alphaC;
}

}  // namespace

AlaskaZoneOneConstS SetUpAlaskaZoneOne(const AlaskaZoneOneParamS& p, double a, double f,
                                       bool forward) {
    const double phiC = p.latitudeOfOrigin;
    if (phiC == 0.0 || std::fabs(phiC) == kPi / 2)
        ThrowError(20,
                   forward ? "Invalid Oblique Mercator Projection Parameter: Latitude Of Origin"
                           : "Invalid Oblique Mercator Projection Parameter: Latitude of Origin",
                   0);
    AlaskaZoneOneConstS c;
    c.a = a;
    c.e2 = 2 * f - f * f;
    c.e = std::sqrt(c.e2);
    c.k0 = p.scaleFactor;
    c.falseEasting = p.falseEasting;
    c.falseNorthing = p.falseNorthing;
    c.alphaC = std::atan(-0.75);
    c.sinAlphaC = std::sin(c.alphaC);
    c.cosAlphaC = std::cos(c.alphaC);

    const double sinC = std::sin(phiC), cosC = std::cos(phiC);
    c.B = std::sqrt(1 + std::pow(cosC, 4) * c.e2 / (1 - c.e2));
    const double W = std::sqrt(1 - c.e2 * sinC * sinC);
    c.A = a * c.B * std::sqrt(1 - c.e2) / (W * W);
    const double psiC = IsometricLatitude(phiC, c.e);
    const double D = c.B * std::sqrt(1 - c.e2) / (cosC * W);
    c.C = std::log(D + std::sqrt(D * D - 1)) - c.B * psiC;
    c.H = c.A * c.k0 / c.B;
    const double sinG = c.sinAlphaC * a * cosC / (c.A * W);
    if (std::fabs(sinG) > 1) ThrowError(20, "Invalid Oblique Mercator Projection Parameter: Angle", 0);
    c.gamma0 = std::asin(sinG);
    c.sinGamma0 = std::sin(c.gamma0);
    c.cosGamma0 = std::cos(c.gamma0);
    c.lambda0West = std::fabs(p.centralMeridian) +
                    std::asin(std::sinh(c.B * psiC + c.C) * std::tan(c.gamma0)) / c.B;
    return c;
}

void AlaskaZoneOneForward(const AlaskaZoneOneConstS& c, double phi, double lam,
                          double& northing, double& easting, double& pointScale,
                          double& convergence) {
    // Longitudes count positive west from the natural origin, reduced to a half turn either
    // way: an eastern longitude lies across the antimeridian, not mirrored to the west.
    const double L = c.B * LongitudeDifference(-lam, c.lambda0West);
    if (OnEveryMeridian(phi)) {
        PoleForward(c, phi, L, northing, easting, pointScale, convergence);
        return;
    }
    // Beyond a half turn of L the grid repeats the points of the other side: the inverse
    // answers those, so the forward refuses these.
    if (std::fabs(L) > kPi)
        ThrowError(21, "Point where the grid repeats itself, across the antimeridian of the natural origin", 0);
    // The equator is mapped like any other latitude (its isometric latitude is 0; nothing
    // divides by it), so that the inverse's answer of exactly 0 to its grid points is answered
    // both ways.
    const double w = c.B * IsometricLatitude(phi, c.e) + c.C;
    const double S = std::sinh(w), T = std::cosh(w);
    const double sinL = std::sin(L), cosL = std::cos(L);
    // Within a hair of the half turn the grid cannot tell the point from its twin on the
    // cut's other edge (the sphere's point is (cos L, sin L) / T across it).
    if (c.B != 1 && OnTheSphereCut(sinL / T, cosL / T))
        ThrowError(21, "Invalid Oblique Mercator Coordinates: on the cut half a turn of the sphere from the natural origin", 0);
    // Beyond a quarter turn from the natural origin the arctangent keeps its quadrant.
    const double uy = S * c.cosGamma0 - sinL * c.sinGamma0;
    const double u = c.H * (cosL > 0 ? std::atan(uy / cosL) : std::atan2(uy, cosL));
    const double d = sinL * c.cosGamma0 + S * c.sinGamma0 + T;
    if (d == 0.0) ThrowError(20, "divide by zero in Geo2AlaskaZoneOne", 0);
    const double v = (c.H / 2) * std::log((T - S * c.sinGamma0 - sinL * c.cosGamma0) / d);
    // The oblique Mercator's reach across the central line (beyond it the rounding of the
    // logarithm's quotient costs millimetres on the grid).
    if (std::fabs(v) > kObliqueMercatorReach * c.H)
        ThrowError(21, "Invalid Oblique Mercator Coordinates: farther than 89 degrees from the central line", 0);
    Grid(c, u, v, northing, easting);

    const double sinPhi = std::sin(phi);
    if (c.e2 * sinPhi * sinPhi > 1) ThrowError(20, "No ScaleFactor Available", 0);
    const double den = std::cos(phi) * cosL;
    if (den == 0.0) ThrowError(20, "No ScaleFactor Available", 0);
    pointScale = std::cos(u / c.H) * std::sqrt(1 - c.e2 * sinPhi * sinPhi) * (c.A * c.k0 / c.a) / den;

    const double cc = cosL * T * c.cosGamma0;
    if (cc == 0.0) ThrowError(20, "No Convergence Angle Available", 0);
    const double cy = c.sinGamma0 - sinL * S * c.cosGamma0;
    convergence = (cc > 0 ? std::atan(cy / cc) : std::atan2(cy, cc)) - c.alphaC;
}

void AlaskaZoneOneInverse(const AlaskaZoneOneConstS& c, double northing, double easting,
                          double& lat, double& lon) {
    const double dE = easting - c.falseEasting, dN = northing - c.falseNorthing;
    const double u = dE * c.sinAlphaC + dN * c.cosAlphaC;
    const double v = dE * c.cosAlphaC - dN * c.sinAlphaC;
    if (std::fabs(v) > kObliqueMercatorReach * c.H)
        ThrowError(21, "Invalid Oblique Mercator Coordinates: farther than 89 degrees from the central line", 0);
    // The forward's u lies within a half turn of the sphere either way; beyond, the grid
    // point is no point's (its answer's forward lay up to 40,000 km from it).
    if (std::fabs(u) > kPi * c.H)
        ThrowError(21, "Invalid Oblique Mercator Coordinates: beyond half a turn of the sphere along the central line", 0);
    const double Sp = std::sinh(v / c.H), Tp = std::cosh(v / c.H), Vp = std::sin(u / c.H);
    const double cu = std::cos(u / c.H);
    double p = Tp - Sp * c.sinGamma0 + Vp * c.cosGamma0;
    double q = Sp * c.sinGamma0 + Tp - Vp * c.cosGamma0;
    // p / q = (1 + U) / (1 - U), U = (V' cos gamma0 - S' sin gamma0) / T' the sine of the
    // sphere's latitude. Near a pole p or q is a difference that loses the digits of the
    // rounding (half of them at a millimetre from it): there, with o the point's unit vector
    // on the sphere and P = (0, cos gamma0, -sin gamma0) the pole's, 1 +- U = |o +- P|^2 / 2,
    // which keeps them. Elsewhere the differences, bit for bit.
    if (p < kNearPole * Tp || q < kNearPole * Tp) {
        const double ox = cu / Tp, oy = Vp / Tp, oz = Sp / Tp;
        p = ox * ox + (oy + c.cosGamma0) * (oy + c.cosGamma0) + (oz - c.sinGamma0) * (oz - c.sinGamma0);
        q = ox * ox + (oy - c.cosGamma0) * (oy - c.cosGamma0) + (oz + c.sinGamma0) * (oz + c.sinGamma0);
    }
    // The sphere's point across the cut and along it towards the natural origin.
    const double ly = Sp * c.cosGamma0 + Vp * c.sinGamma0;
    const SphereCutE cut = c.B != 1 ? InverseSphereCut(ly, cu, Tp) : SphereCutE::kBeside;
    if (cut == SphereCutE::kCut)
        ThrowError(21, "Invalid Oblique Mercator Coordinates: on the cut half a turn of the sphere from the natural origin", 0);
    // The grid point of a pole is the pole, on the natural origin's meridian.
    if (p <= 0.0 || q <= 0.0 || cut == SphereCutE::kPole) {
        lat = q <= 0.0 || (p > 0.0 && q < p) ? kPi / 2 : -kPi / 2;
        lon = std::remainder(-c.lambda0West, 2 * kPi);
        return;
    }
    const double psi = (0.5 * std::log(p / q) - c.C) / c.B;
    const double ep = std::exp(psi);
    const double chi = 2 * std::atan((ep - 1) / (ep + 1));

    lat = GeodeticOfConformal(chi, std::sin(chi), std::cos(chi), c.e2);

    if (cu == 0.0) ThrowError(20, "divide by zero in AlaskaZoneOne2Geo", 0);
    lon = -(c.lambda0West - (cu > 0 ? std::atan(ly / cu) : std::atan2(ly, cu)) / c.B);
    if (std::fabs(lon) > kPi) lon = std::remainder(lon, 2 * kPi);
}

}  // namespace CVT
