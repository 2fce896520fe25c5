#include "projections/CVT_PolarStereographic.h"

#include <cmath>

#include "conversion/CVT_Error.h"
#include "projections/CVT_IsometricLatitude.h"

namespace CVT {

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr int kMaxLatitudeSteps = 100;
// Reach: 170 degrees from the origin on the conformal sphere, both ways. Nearer the point
// opposite the origin the grid coordinates grow as 1 / (1 + cos c) and their rounding as its
// square; at the reach it is still some micrometres.
constexpr double kMinDenominator = 0.01519224698779198;  // 1 + cos 170 degrees
constexpr double kTanHalfReach = 11.430052302761348;     // tan 85 degrees
constexpr double kReach = 2.9670597283903604;            // 170 degrees
// An origin whose cosine of latitude is below this (within 0.057 degrees of a pole) takes the
// sine and cosine of its conformal latitude from the isometric latitude.
constexpr double kNearPoleCosine = 1e-3;

double Chi(double e, double phi) {
    const double es = e * std::sin(phi);
    return 2 * std::atan(std::tan(kPi / 4 + phi / 2) * std::pow((1 - es) / (1 + es), e / 2)) -
           kPi / 2;
}
double Mfun(double e2, double phi) {
    const double s = std::sin(phi);
    return std::cos(phi) / std::sqrt(1 - e2 * s * s);
}
double Tfun(double e, double phi) {
    const double es = e * std::sin(phi);
    return std::tan(kPi / 4 - phi / 2) / std::pow((1 - es) / (1 + es), e / 2);
}
}  // namespace

PolarStereographicConstS SetUpPolarStereographic(const ProjectionParamImplC& record, double a,
                                                 double f) {
    const auto* r = dynamic_cast<const PolarStereographicPrjParamImplC*>(&record);
    if (!r) ThrowError(20, "Wrong Projection Type", 0);
    const double phi0 = r->GetLatitudeOfOrigin(), lam0 = r->GetCentralMeridian();
    const double k0 = r->GetScaleFactor();
    if (phi0 < -kPi / 2 || phi0 > kPi / 2)
        ThrowError(20, "Invalid PolarStereographic Projection Parameter: Latitude of Origin", 0);
    if (lam0 < -kPi || lam0 > kPi)
        ThrowError(20, "Invalid PolarStereographic Projection Parameter: Central Meridian", 0);
    if (k0 < 0.9 || k0 > 1.1)
        ThrowError(20, "Invalid PolarStereographic Projection Parameter: Scale Factor", 0);

    PolarStereographicConstS c;
    c.a = a;
    c.e2 = 2 * f - f * f;
    c.e = std::sqrt(c.e2);
    c.falseEasting = r->GetFalseEasting();
    c.falseNorthing = r->GetFalseNorthing();
    c.k0 = k0;
    c.reversed = phi0 < 0;
    c.phi0 = c.reversed ? -phi0 : phi0;
    c.lambda0 = c.reversed ? -lam0 : lam0;
    c.aspect = c.phi0 == 1.5707963267948966 ? PolarStereographicConstS::POLAR
               : c.phi0 == 0.0              ? PolarStereographicConstS::EQUATORIAL
                                            : PolarStereographicConstS::OBLIQUE;
    c.chi1 = Chi(c.e, c.phi0);
    c.sinChi1 = std::sin(c.chi1);
    c.cosChi1 = std::cos(c.chi1);
    // Near a pole chi1 is a quarter turn less a small angle, and the rounding of the quarter
    // turn (1e-16) swamps that angle: its cosine, which scales the whole grid, was off by 1e-16
    // over the origin's distance from the pole in radians (3.8 m at 60 degrees of latitude for
    // an origin 1e-8 degrees from the pole). There the sine and cosine come from the origin's
    // isometric latitude, as tanh and sech, which keep their digits; any other origin keeps
    // the constants and their bytes.
    if (c.aspect == PolarStereographicConstS::OBLIQUE && std::cos(c.phi0) < kNearPoleCosine) {
        const double psi = IsometricOfTangent(std::tan(c.phi0), c.e);
        c.sinChi1 = std::tanh(psi);
        c.cosChi1 = 1 / std::cosh(psi);
    }
    c.m1 = Mfun(c.e2, c.phi0);
    c.P = std::sqrt(std::pow(1 + c.e, 1 + c.e) * std::pow(1 - c.e, 1 - c.e));
    return c;
}

void PolarStereographicForward(const PolarStereographicConstS& c, double phi, double lam,
                               double& northing, double& easting, double& pointScale) {
    if (c.reversed) {
        phi = -phi;
        lam = -lam;
    }
    // The pole opposite the origin lies at infinity (tan(pi / 2) is a large double, not).
    if (c.aspect == PolarStereographicConstS::POLAR && std::sin(phi) == -1)
        ThrowError(21, "Invalid PolarStereographic Coordinates: pole opposite the origin", 0);
    // Only the sine and cosine of the difference are taken, which a turn leaves as they are:
    // unreduced, it keeps the bits the zones have always printed.
    const double dl = lam - c.lambda0;
    const double chi = Chi(c.e, phi);
    const double sinChi = std::sin(chi), cosChi = std::cos(chi);
    const double sinDl = std::sin(dl), cosDl = std::cos(dl);
    const double denominator = 1 + c.sinChi1 * sinChi + c.cosChi1 * cosChi * cosDl;
    if (denominator < kMinDenominator)
        ThrowError(21, "Invalid PolarStereographic Coordinates: farther than 170 degrees from the origin", 0);
    const double A = 2 * c.a * c.k0 * c.m1 / (c.cosChi1 * denominator);
    const double rho = 2 * c.a * c.k0 * Tfun(c.e, phi) / c.P;
    const double m = c.a * Mfun(c.e2, phi);
    double x, y;
    switch (c.aspect) {
        case PolarStereographicConstS::POLAR:
            pointScale = rho / m;
            x = rho * sinDl;
            y = -rho * cosDl;
            break;
        case PolarStereographicConstS::EQUATORIAL:
            pointScale = A * cosChi / m;
            x = A * cosChi * sinDl;
            y = 2 * c.a * c.k0 * sinChi / (1 + cosChi * cosDl);
            break;
        default:
            pointScale = A * cosChi / m;
            x = A * cosChi * sinDl;
            y = A * (c.cosChi1 * sinChi - c.sinChi1 * cosChi * cosDl);
            break;
    }
    if (c.reversed) {
        x = -x;
        y = -y;
    }
    easting = c.falseEasting + x;
    northing = c.falseNorthing + y;
}

void PolarStereographicInverse(const PolarStereographicConstS& c, double N, double E,
                               double& lat, double& lon) {
    if (!std::isfinite(N) || !std::isfinite(E))
        ThrowError(21, "Invalid PolarStereographic Coordinates: not a finite number", 0);
    double x = E - c.falseEasting, y = N - c.falseNorthing;
    if (c.reversed) {
        x = -x;
        y = -y;
    }
    const double rho = std::sqrt(x * x + y * y);
    const double cc = 2 * std::atan2(rho * c.cosChi1, 2 * c.a * c.k0 * c.m1);
    double phi, lam;
    if (c.aspect == PolarStereographicConstS::POLAR ? rho * c.P / (2 * c.a * c.k0) > kTanHalfReach : cc > kReach)
        ThrowError(21, "Invalid PolarStereographic Coordinates: farther than 170 degrees from the origin", 0);
    if (c.aspect == PolarStereographicConstS::POLAR) {
        const double t = rho * c.P / (2 * c.a * c.k0);
        phi = kPi / 2 - 2 * std::atan(t);
        for (int step = 0;; ++step) {
            if (step == kMaxLatitudeSteps)
                ThrowError(21, "Invalid PolarStereographic Coordinates: latitude does not converge", 0);
            const double es = c.e * std::sin(phi);
            const double next = kPi / 2 - 2 * std::atan(t * std::pow((1 - es) / (1 + es), c.e / 2));
            const double change = std::fabs(next - phi);
            phi = next;
            if (change < 1e-9) break;
        }
        lam = c.lambda0 + std::atan2(x, -y);
        if (lam < -kPi) lam += kTwoPi;
        if (lam > kPi) lam -= kTwoPi;
    } else {
        const double sinC = std::sin(cc), cosC = std::cos(cc);
        // The point on the sphere as a unit vector (p towards the origin's meridian plane, q
        // east, z north): its latitude by the tangent z / |(p, q)|, which keeps its digits up
        // to a pole, where the arc sine of z would keep half of them. The latitude on the
        // ellipsoid has the isometric latitude of that conformal one.
        const double yr = rho == 0 ? 0.0 : y / rho, xr = rho == 0 ? 0.0 : x / rho;
        const double p = cosC * c.cosChi1 - yr * sinC * c.sinChi1, q = xr * sinC;
        const double z = cosC * c.sinChi1 + yr * sinC * c.cosChi1;
        phi = LatitudeOfIsometric(std::asinh(z / std::hypot(p, q)), c.e);
        lam = rho == 0 ? c.lambda0
                       : c.lambda0 + std::atan2(x * sinC, rho * c.cosChi1 * cosC - y * c.sinChi1 * sinC);
    }
    // The forward's own test of the reach on the answer, with the longitude as the map
    // projection object will hand it back (brought into [-pi, pi]): at the edge the two tests
    // round apart, and a point is answered both ways or refused both ways.
    double lamOut = c.reversed ? -lam : lam;
    if (lamOut < -kPi || lamOut > kPi) lamOut = std::remainder(lamOut, kTwoPi);
    const double chi = Chi(c.e, phi);
    const double dl = (c.reversed ? -lamOut : lamOut) - c.lambda0;
    if (1 + c.sinChi1 * std::sin(chi) + c.cosChi1 * std::cos(chi) * std::cos(dl) < kMinDenominator)
        ThrowError(21, "Invalid PolarStereographic Coordinates: farther than 170 degrees from the origin", 0);
    if (c.reversed) {
        phi = -phi;
        lam = -lam;
    }
    lat = phi;
    lon = lam;
}

}  // namespace CVT
