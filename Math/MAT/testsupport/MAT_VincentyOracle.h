// An independent oracle of the inverse geodetic problem for the tests of every component:
// Vincenty's iteration, written from his paper, sharing no code with the solver the product
// calls.
#pragma once

#include <cmath>

namespace mat_oracle {

inline const double kOraclePi = std::acos(-1.0);

// Vincenty's inverse solution (Survey Review 23(176), 1975): Lambda iterated on the
// auxiliary sphere, the distance by his series in u^2; not converged when the iteration
// does not settle (near the antipode).
struct VincentyT {
    bool converged = false;
    double s = 0, az1 = 0, az2 = 0;
};

inline VincentyT Vincenty(double phi1, double lon1, double phi2, double lon2, double a, double f) {
    const double b = a * (1 - f);
    const double L = std::remainder(lon2 - lon1, 2 * kOraclePi);
    const double U1 = std::atan((1 - f) * std::tan(phi1)), U2 = std::atan((1 - f) * std::tan(phi2));
    const double sU1 = std::sin(U1), cU1 = std::cos(U1), sU2 = std::sin(U2), cU2 = std::cos(U2);
    double lambda = L, sinSigma = 0, cosSigma = 0, sigma = 0, cos2Alpha = 0, cos2SigmaM = 0;
    VincentyT v;
    for (int it = 0; it < 200; ++it) {
        const double sl = std::sin(lambda), cl = std::cos(lambda);
        sinSigma = std::hypot(cU2 * sl, cU1 * sU2 - sU1 * cU2 * cl);
        cosSigma = sU1 * sU2 + cU1 * cU2 * cl;
        sigma = std::atan2(sinSigma, cosSigma);
        const double sinAlpha = cU1 * cU2 * sl / sinSigma;
        cos2Alpha = 1 - sinAlpha * sinAlpha;
        cos2SigmaM = cos2Alpha != 0 ? cosSigma - 2 * sU1 * sU2 / cos2Alpha : 0;
        const double C = f / 16 * cos2Alpha * (4 + f * (4 - 3 * cos2Alpha));
        const double next =
            L + (1 - C) * f * sinAlpha *
                    (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)));
        const bool done = std::fabs(next - lambda) < 1e-13;
        lambda = next;
        if (done) {
            v.converged = std::fabs(lambda) <= kOraclePi;
            break;
        }
    }
    if (!v.converged) return v;
    const double u2 = cos2Alpha * (a * a - b * b) / (b * b);
    const double A = 1 + u2 / 16384 * (4096 + u2 * (-768 + u2 * (320 - 175 * u2)));
    const double B = u2 / 1024 * (256 + u2 * (-128 + u2 * (74 - 47 * u2)));
    const double c2 = cos2SigmaM * cos2SigmaM;
    const double dSigma =
        B * sinSigma *
        (cos2SigmaM + B / 4 * (cosSigma * (-1 + 2 * c2) -
                               B / 6 * cos2SigmaM * (-3 + 4 * sinSigma * sinSigma) * (-3 + 4 * c2)));
    v.s = b * A * (sigma - dSigma);
    const double sl = std::sin(lambda), cl = std::cos(lambda);
    v.az1 = std::atan2(cU2 * sl, cU1 * sU2 - sU1 * cU2 * cl);
    v.az2 = std::atan2(cU1 * sl, -sU1 * cU2 + cU1 * sU2 * cl);
    return v;
}

}  // namespace mat_oracle
