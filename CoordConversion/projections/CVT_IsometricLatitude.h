// The latitude of a point of the ellipsoid from its isometric latitude, for the inverses that
// come back from a conformal sphere. Newton's method on the tangent of the latitude keeps the
// digits up to the poles, where the latitude itself (a quarter turn less a small angle) and
// the sine (one less a smaller one) lose them.
#pragma once

#include <cmath>

namespace CVT {

// The isometric latitude asinh(tan phi) - e atanh(e sin phi) of the latitude whose tangent is
// tau.
inline double IsometricOfTangent(double tau, double e) {
    return std::asinh(tau) - e * std::atanh(e * tau / std::hypot(1.0, tau));
}

// The latitude phi (radians) whose isometric latitude is psi, on the ellipsoid of eccentricity
// e < 1. A psi beyond +-40 is a pole to the last bit of the latitude (its distance from the
// pole below 1e-17 radians); an infinite psi is the pole.
inline double LatitudeOfIsometric(double psi, double e) {
    constexpr double kHalfPi = 1.5707963267948966, kPoleIsometric = 40;
    if (!(std::fabs(psi) < kPoleIsometric)) return std::isnan(psi) ? psi : std::copysign(kHalfPi, psi);
    const double e2 = e * e;
    // The sphere's tangent is the first guess; each step of Newton's method doubles the digits
    // (the derivative of the isometric latitude by the tangent is
    // (1 - e^2) sqrt(1 + tau^2) / (1 + (1 - e^2) tau^2)).
    double tau = std::sinh(psi);
    constexpr int kSteps = 8;
    for (int step = 0; step < kSteps; ++step) {
        const double h = std::hypot(1.0, tau);
        const double slope = (1 - e2) * h / (1 + (1 - e2) * tau * tau);
        const double change = (psi - IsometricOfTangent(tau, e)) / slope;
        tau += change;
        if (!(std::fabs(change) > 1e-15 * std::fmax(1.0, std::fabs(tau)))) break;
    }
    return std::atan(tau);
}

// The geodetic latitude of the conformal latitude chi, given by its sine and cosine, on the
// ellipsoid of squared eccentricity e2: the series to e2^4 (within 1e-11 radians of the
// rigorous answer for e2 up to 0.0068, within 1e-13 for the Earth's ellipsoids).
inline double GeodeticOfConformal(double chi, double sinChi, double cosChi, double e2) {
    const double e4 = e2 * e2, e6 = e4 * e2, e8 = e6 * e2;
    const double C2 = e2 / 2 + 5 * e4 / 24 + e6 / 12 + 13 * e8 / 360;
    const double C4 = 7 * e4 / 48 + 29 * e6 / 240 + 811 * e8 / 11520;
    const double C6 = 7 * e6 / 120 + 81 * e8 / 1120;
    const double C8 = 4279 * e8 / 161280;
    const double c2 = cosChi * cosChi;
    return chi + sinChi * cosChi *
                     (2 * (C2 - 2 * C4 + 3 * C6 - 4 * C8) + 8 * (C4 - 4 * C6 + 10 * C8) * c2 +
                      32 * (C6 - 6 * C8) * c2 * c2 + 128 * C8 * c2 * c2 * c2);
}

}  // namespace CVT
