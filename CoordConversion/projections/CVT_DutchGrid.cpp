#include "projections/CVT_DutchGrid.h"

#include <cmath>

#include "conversion/CVT_Error.h"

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

}  // namespace

void Geo2Dutch(double phi, double lambda, double& north, double& east) {
    const double sp = std::sin(phi), es = kE * sp;
    const double q = 0.5 * std::log((1 + sp) / (1 - sp)) - (kE / 2) * std::log((1 + es) / (1 - es));
    const double b = 2 * std::atan(std::exp(kN * q + kM)) - kPi / 2;
    const double dl = kN * (lambda - kLambda0);
    const double sb = std::sin((b - kB0) / 2), sl = std::sin(dl / 2);
    const double s = sb * sb + sl * sl * std::cos(b) * std::cos(kB0);
    if (s == 0.0) {
        north = kFalseNorthing;
        east = kFalseEasting;
        return;
    }
    const double sh = std::sqrt(s), ch = std::sqrt(1 - s);
    const double sinPsi = 2 * sh * ch;
    const double sinAlpha = std::cos(b) * std::sin(dl) / sinPsi;
    const double cosAlpha = (std::sin(b) - std::sin(kB0) * (1 - 2 * s)) / (std::cos(kB0) * sinPsi);
    const double r = 2 * kK0 * kR * sh / ch;
    east = r * sinAlpha + kFalseEasting;
    north = r * cosAlpha + kFalseNorthing;
}

void Dutch2Geo(double north, double east, double& lat, double& lon) {
    if (!std::isfinite(north) || !std::isfinite(east))
        ThrowError(21, "Outside of Dutch projection: not a finite number", 0);
    const double dx = east - kFalseEasting, dy = north - kFalseNorthing;
    const double r = std::sqrt(dx * dx + dy * dy);
    double psi = 0.0, sinAlpha = 0.0, cosAlpha = 1.0;
    if (!(r < 1e-6)) {
        sinAlpha = dx / r;
        cosAlpha = dy / r;
        psi = 2 * std::atan2(r, 2 * kK0 * kR);
    }
    const double sinB = std::cos(kB0) * cosAlpha * std::sin(psi) + std::sin(kB0) * std::cos(psi);
    const double cosB = std::sqrt(1 - sinB * sinB);
    lon = kLambda0 + std::asin(std::sin(psi) * sinAlpha / cosB) / kN;
    const double w = (std::log(std::tan(kPi / 4 + std::asin(sinB) / 2)) - kM) / kN;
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
}

}  // namespace CVT
