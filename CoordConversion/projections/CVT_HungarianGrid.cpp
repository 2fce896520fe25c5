#include "projections/CVT_HungarianGrid.h"

#include <cmath>

#include "conversion/CVT_Error.h"

namespace CVT {

namespace {

constexpr double kPi = 3.141592653589793;
const double kPhi0 = 47.166666666666664 * kPi / 180;
const double kB0 = 47.122238277777775 * kPi / 180;
const double kLambda0 = 19.048571777777777 / (180 / kPi);
const double kPhiC = 47.1 * kPi / 180;
constexpr double kN = 1.0007197049;
constexpr double kR = 6379743.001;
constexpr double kK0 = 0.99993;
constexpr double kFalseEasting = 650000.0;
constexpr double kFalseNorthing = 200000.0;
constexpr double kRho = 180 * 3600 / kPi;

[[noreturn]] void Outside() { ThrowError(21, "Outside of Hungarian projection", 0); }

}  // namespace

void Geo2Hungarian(double phi, double lambda, double& north, double& east) {
    if (phi < 44.95 * kPi / 180 || phi > 49.1 * kPi / 180) Outside();
    if (lambda < 14.6 * kPi / 180 || lambda > 24.0 * kPi / 180) Outside();
    const double d = (phi - kPhi0) * kRho;
    const double b = kB0 + (0.99844601 * d + 2.4323e-8 * d * d - 5.3e-15 * d * d * d) / kRho;
    const double l = kN * (lambda - kLambda0);
    const double bbar = std::asin(std::cos(kPhiC) * std::sin(b) - std::sin(kPhiC) * std::cos(b) * std::cos(l));
    const double lbar = std::asin(std::cos(b) * std::sin(l) / std::cos(bbar));
    const double Rp = kR * kK0;
    east = Rp * lbar + kFalseEasting;
    const double b3 = bbar * bbar * bbar;
    north = Rp * (bbar + b3 / 6 + b3 * bbar * bbar / 24) + kFalseNorthing;
}

void Hungarian2Geo(double north, double east, double& lat, double& lon) {
    if (north < -30125 || north > 417831.5) Outside();
    if (east < 330700 || east > 1041000) Outside();
    const double Rp = kR * kK0;
    const double bbar = 2 * (std::atan(std::pow(2.7182818285, (north - kFalseNorthing) / Rp)) - kPi / 4);
    const double lbar = (east - kFalseEasting) / Rp;
    const double b = std::asin(std::sin(bbar) * std::cos(kPhiC) + std::sin(kPhiC) * std::cos(bbar) * std::cos(lbar));
    const double l = std::asin(std::cos(bbar) * std::sin(lbar) / std::cos(b));
    const double d = (b - kB0) * kRho;
    lat = kPhi0 + (1.00155641 * d - 2.4436e-8 * d * d + 6.5e-15 * d * d * d) / kRho;
    lon = kLambda0 + l / kN;
}

}  // namespace CVT
