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

}  // namespace CVT
