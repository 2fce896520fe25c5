#include "projections/CVT_CassiniSoldner.h"

#include <cmath>

#include "conversion/CVT_Error.h"

namespace CVT {

namespace {

constexpr double kPi = 3.141592653589793;

double MeridianArc(double a, double e2, double x) {
    const double e4 = e2 * e2, e6 = e4 * e2;
    return a * ((1 - e2 / 4 - 3 * e4 / 64 - 5 * e6 / 256) * x -
                (3 * e2 / 8 + 3 * e4 / 32 + 45 * e6 / 1024) * std::sin(2 * x) +
                (15 * e4 / 256 + 45 * e6 / 1024) * std::sin(4 * x) -
                (35 * e6 / 3072) * std::sin(6 * x));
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
    c.falseEasting = p.falseEasting;
    c.falseNorthing = p.falseNorthing;
    c.phi0 = p.latitudeOfOrigin;
    c.lambda0 = p.centralMeridian;
    c.M0 = MeridianArc(a, c.e2, c.phi0);
    return c;
}

void CassiniSoldnerForward(const CassiniSoldnerConstS& c, double phi, double lam, double& northing,
                           double& easting) {
    const double sinPhi = std::sin(phi), cosPhi = std::cos(phi), tanPhi = std::tan(phi);
    const double nu = c.a / std::sqrt(1 - c.e2 * sinPhi * sinPhi);
    const double T = tanPhi * tanPhi;
    const double A = (lam - c.lambda0) * cosPhi;
    const double C = c.e2 * cosPhi * cosPhi / (1 - c.e2);
    const double A2 = A * A, A3 = A2 * A, A4 = A2 * A2, A5 = A4 * A;
    easting = c.falseEasting + nu * (A - T * A3 / 6 - (8 - T + 8 * C) * T * A5 / 120);
    // The arc difference first, so that the origin maps exactly onto the false origin.
    northing = c.falseNorthing + ((MeridianArc(c.a, c.e2, phi) - c.M0) +
                                  nu * tanPhi * (A2 / 2 + (5 - T + 6 * C) * A4 / 24));
}

void CassiniSoldnerInverse(const CassiniSoldnerConstS& c, double northing, double easting, double& lat,
                           double& lon) {
    const double e2 = c.e2, e4 = e2 * e2, e6 = e4 * e2;
    const double M1 = c.M0 + (northing - c.falseNorthing);
    const double mu1 = M1 / (c.a * (1 - e2 / 4 - 3 * e4 / 64 - 5 * e6 / 256));
    const double r = std::sqrt(1 - e2);
    const double e1 = (1 - r) / (1 + r);
    const double e1_2 = e1 * e1, e1_3 = e1_2 * e1, e1_4 = e1_3 * e1;
    const double phi1 = mu1 + (3 * e1 / 2 - 27 * e1_3 / 32) * std::sin(2 * mu1) +
                        (21 * e1_2 / 16 - 55 * e1_4 / 32) * std::sin(4 * mu1) +
                        (151 * e1_3 / 96) * std::sin(6 * mu1) + (1097 * e1_4 / 512) * std::sin(8 * mu1);
    const double sin1 = std::sin(phi1), tan1 = std::tan(phi1);
    const double T1 = tan1 * tan1;
    const double w = 1 - e2 * sin1 * sin1;
    const double nu1 = c.a / std::sqrt(w);
    const double rho1 = c.a * (1 - e2) / std::pow(w, 1.5);
    const double D = (easting - c.falseEasting) / nu1;
    const double D2 = D * D, D3 = D2 * D, D4 = D2 * D2, D5 = D4 * D;
    lat = phi1 - (nu1 * tan1 / rho1) * (D2 / 2 - (1 + 3 * T1) * D4 / 24);
    lon = c.lambda0 + (D - T1 * D3 / 3 + (1 + 3 * T1) * T1 * D5 / 15) / std::cos(phi1);
}

}  // namespace CVT
