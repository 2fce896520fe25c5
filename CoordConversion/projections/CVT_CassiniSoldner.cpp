#include "projections/CVT_CassiniSoldner.h"

#include <algorithm>
#include <cmath>

#include "conversion/CVT_Error.h"
#include "projections/CVT_GridArea.h"
#include "projections/CVT_LongitudeDifference.h"

namespace CVT {

namespace {

constexpr double kPi = 3.141592653589793;
// The series hold near the central meridian only; both directions answer within 10 degrees
// of longitude of it, and refuse beyond.
constexpr double kCassiniReach = 10 * kPi / 180;
constexpr int kMaxNewtonSteps = 30;
constexpr double kGridTolerance = 1e-7;  // metres
constexpr double kLastStep = 1e-5;       // metres: a step from here is the last

// The meridian arc series' coefficients, which depend on the ellipsoid only: worked out once
// at set-up, by the same expressions as the arc itself would, so the arc keeps its bits.
void SetUpMeridianArc(CassiniSoldnerConstS& c) {
    const double e2 = c.e2, e4 = e2 * e2, e6 = e4 * e2;
    c.arc0 = 1 - e2 / 4 - 3 * e4 / 64 - 5 * e6 / 256;
    c.arc2 = 3 * e2 / 8 + 3 * e4 / 32 + 45 * e6 / 1024;
    c.arc4 = 15 * e4 / 256 + 45 * e6 / 1024;
    c.arc6 = 35 * e6 / 3072;
}

double MeridianArc(const CassiniSoldnerConstS& c, double x) {
    return c.a * (c.arc0 * x - c.arc2 * std::sin(2 * x) + c.arc4 * std::sin(4 * x) - c.arc6 * std::sin(6 * x));
}

}  // namespace

CassiniSoldnerConstS SetUpCassiniSoldner(const CassiniSoldnerParamS& p, double a, double f) {
    if (p.latitudeOfOrigin < -kPi / 2 || p.latitudeOfOrigin > kPi / 2)
        ThrowError(20, "Invalid Cassisi-Soldner Projection Parameter: Latitude of Origin", 0);
    if (p.centralMeridian < -kPi || p.centralMeridian > kPi)
        ThrowError(20, "Invalid Cassisi-Soldner Projection Parameter: Central Meridian", 0);
    CassiniSoldnerConstS c;
    c.a = a;
    c.e2 = 2 * f - f * f;
    c.oneMinusE2 = 1 - c.e2;
    c.falseEasting = p.falseEasting;
    c.falseNorthing = p.falseNorthing;
    c.phi0 = p.latitudeOfOrigin;
    c.lambda0 = p.centralMeridian;
    SetUpMeridianArc(c);
    c.M0 = MeridianArc(c, c.phi0);
    const double r = std::sqrt(c.oneMinusE2);
    const double e1 = (1 - r) / (1 + r);
    const double e1_2 = e1 * e1, e1_3 = e1_2 * e1, e1_4 = e1_3 * e1;
    c.foot2 = 3 * e1 / 2 - 27 * e1_3 / 32;
    c.foot4 = 21 * e1_2 / 16 - 55 * e1_4 / 32;
    c.foot6 = 151 * e1_3 / 96;
    c.foot8 = 1097 * e1_4 / 512;
    return c;
}

namespace {

// What the forward computes that a Newton step reuses.
struct PartsS {
    double sinPhi = 0, cosPhi = 0, nu = 0;
};

// The forward series at a longitude difference dl already reduced.
void ForwardAt(const CassiniSoldnerConstS& c, double phi, double dl, double& northing, double& easting,
               PartsS& parts) {
    const double sinPhi = std::sin(phi), cosPhi = std::cos(phi), tanPhi = std::tan(phi);
    const double nu = c.a / std::sqrt(1 - c.e2 * sinPhi * sinPhi);
    parts = {sinPhi, cosPhi, nu};
    const double T = tanPhi * tanPhi;
    const double A = dl * cosPhi;
    const double C = c.e2 * cosPhi * cosPhi / c.oneMinusE2;
    const double A2 = A * A, A3 = A2 * A, A4 = A2 * A2, A5 = A4 * A;
    easting = c.falseEasting + nu * (A - T * A3 / 6 - (8 - T + 8 * C) * T * A5 / 120);
    // The arc difference first, so that the origin maps exactly onto the false origin.
    northing = c.falseNorthing + ((MeridianArc(c, phi) - c.M0) +
                                  nu * tanPhi * (A2 / 2 + (5 - T + 6 * C) * A4 / 24));
}

// The inverse series, a start within metres of the point the forward maps onto the grid point.
void SeriesInverse(const CassiniSoldnerConstS& c, double northing, double easting, double& lat, double& dl) {
    const double e2 = c.e2;
    const double M1 = c.M0 + (northing - c.falseNorthing);
    const double mu1 = M1 / (c.a * c.arc0);
    const double phi1 = mu1 + c.foot2 * std::sin(2 * mu1) + c.foot4 * std::sin(4 * mu1) + c.foot6 * std::sin(6 * mu1) +
                        c.foot8 * std::sin(8 * mu1);
    const double sin1 = std::sin(phi1), tan1 = std::tan(phi1);
    const double T1 = tan1 * tan1;
    const double w = 1 - e2 * sin1 * sin1;
    const double nu1 = c.a / std::sqrt(w);
    const double rho1 = c.a * c.oneMinusE2 / (w * std::sqrt(w));
    const double D = (easting - c.falseEasting) / nu1;
    const double D2 = D * D, D3 = D2 * D, D4 = D2 * D2, D5 = D4 * D;
    lat = phi1 - (nu1 * tan1 / rho1) * (D2 / 2 - (1 + 3 * T1) * D4 / 24);
    dl = (D - T1 * D3 / 3 + (1 + 3 * T1) * T1 * D5 / 15) / std::cos(phi1);
}

}  // namespace

void CassiniSoldnerForward(const CassiniSoldnerConstS& c, double phi, double lam, double& northing,
                           double& easting) {
    // The pole lies on every meridian: it is the central meridian's, whatever its longitude.
    const double dl = OnEveryMeridian(phi) ? 0.0 : LongitudeDifference(lam, c.lambda0);
    if (std::fabs(dl) > kCassiniReach)
        ThrowError(21, "Invalid Cassini-Soldner Coordinates: farther than 10 degrees from the central meridian", 0);
    PartsS parts;
    ForwardAt(c, phi, dl, northing, easting, parts);
}

// The series' answer moves by Newton steps on the forward until the forward maps it within
// 0.1 micrometre of the grid point, or a last step from within 10 micrometres (which leaves
// well under a micrometre): the inverse series alone lies 1 mm from its own forward at 1.5
// degrees from the central meridian and 15 mm at 3. The Jacobian is that of the projection
// on the sphere with the ellipsoid's radii, which the series approaches as the point nears
// the meridian; the steps converge the faster the nearer.
void CassiniSoldnerInverse(const CassiniSoldnerConstS& c, double northing, double easting, double& lat,
                           double& lon) {
    if (!std::isfinite(northing) || !std::isfinite(easting))
        ThrowError(21, "Invalid Cassini-Soldner Coordinates: not a finite number", 0);
    double phi, dl;
    SeriesInverse(c, northing, easting, phi, dl);
    for (int step = 0;; ++step) {
        if (step == kMaxNewtonSteps || !std::isfinite(phi) || !std::isfinite(dl) || std::fabs(phi) > kPi / 2 ||
            std::fabs(dl) > 2 * kCassiniReach) {
            // The steps' Jacobian vanishes at a pole: its own grid point (to a micrometre) is
            // the pole, on the central meridian.
            for (const double pole : {kPi / 2, -kPi / 2}) {
                double n, e;
                PartsS parts;
                ForwardAt(c, pole, 0, n, e, parts);
                if (std::hypot(northing - n, easting - e) <= 1e-6) {
                    lat = pole;
                    lon = c.lambda0;
                    return;
                }
            }
            ThrowError(21, "Invalid Cassini-Soldner Coordinates: no point within 10 degrees of the central meridian "
                           "maps onto them", 0);
        }
        double n, e;
        PartsS parts;
        ForwardAt(c, phi, dl, n, e, parts);
        const double rN = northing - n, rE = easting - e;
        const double residual = std::max(std::fabs(rN), std::fabs(rE));
        if (residual <= kGridTolerance) break;
        const double s = parts.sinPhi, co = parts.cosPhi, nu = parts.nu, sdl = std::sin(dl), cdl = std::cos(dl);
        const double w = 1 - c.e2 * s * s, rho = nu * (1 - c.e2) / w;
        const double x = co * sdl, q = 1 - x * x, sq = std::sqrt(q);
        const double j11 = rho * cdl / q, j12 = nu * s * co * sdl / q;
        const double j21 = -nu * s * sdl / sq, j22 = nu * co * cdl / sq;
        const double det = j11 * j22 - j12 * j21;
        phi += (rN * j22 - rE * j12) / det;
        dl += (j11 * rE - j21 * rN) / det;
        if (residual <= kLastStep) {
            if (!std::isfinite(phi) || !std::isfinite(dl)) continue;  // refused above
            break;
        }
    }
    // The forward's own grid point of a point at the reach comes back within the steps'
    // tolerance of it, on either side: an answer within kAreaSlack beyond on the ground (in
    // longitude, the more the nearer a pole) is brought onto the reach, and its longitude (as
    // the map projection reduces it) a unit of the last place back wherever the sum rounds
    // beyond, so that the forward answers it.
    if (std::fabs(dl) > kCassiniReach && std::fabs(dl) > kCassiniReach + kAreaSlack / std::max(std::cos(phi), 1e-300))
        ThrowError(21, "Invalid Cassini-Soldner Coordinates: farther than 10 degrees from the central meridian", 0);
    double l = c.lambda0 + std::clamp(dl, -kCassiniReach, kCassiniReach);
    if (std::fabs(dl) > kCassiniReach - 1e-9) {
        if (l < -kPi || l > kPi) l = std::remainder(l, 2 * kPi);
        for (double d = LongitudeDifference(l, c.lambda0); std::fabs(d) > kCassiniReach;
             d = LongitudeDifference(l, c.lambda0))
            l = std::nextafter(l, d > 0 ? -2 * kPi : 2 * kPi);
    }
    lat = phi;
    lon = l;
}

}  // namespace CVT
