#include "projections/CVT_HungarianGrid.h"

#include <cmath>

#include "conversion/CVT_Error.h"
#include "projections/CVT_GridArea.h"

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

// The forward's area; the inverse applies it to its answer, so that a point is answered both
// ways or refused both ways.
constexpr GridAreaS kArea{44.95 * kPi / 180, 49.1 * kPi / 180, 14.6 * kPi / 180, 24.0 * kPi / 180};

}  // namespace

namespace {

// The forward's formulas, without the area test.
void HungarianForward(double phi, double lambda, double& north, double& east) {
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

}  // namespace

void Geo2Hungarian(double phi, double lambda, double& north, double& east) {
    if (kArea.Outside(phi, lambda)) Outside();
    HungarianForward(phi, lambda, north, east);
}

namespace {

// The inverse series, without the area tests.
void HungarianSeries2Geo(double north, double east, double& lat, double& lon) {
    const double Rp = kR * kK0;
    const double bbar = 2 * (std::atan(std::pow(2.7182818285, (north - kFalseNorthing) / Rp)) - kPi / 4);
    const double lbar = (east - kFalseEasting) / Rp;
    const double b = std::asin(std::sin(bbar) * std::cos(kPhiC) + std::sin(kPhiC) * std::cos(bbar) * std::cos(lbar));
    const double l = std::asin(std::cos(bbar) * std::sin(lbar) / std::cos(b));
    const double d = (b - kB0) * kRho;
    lat = kPhi0 + (1.00155641 * d - 2.4436e-8 * d * d + 6.5e-15 * d * d * d) / kRho;
    lon = kLambda0 + l / kN;
}

}  // namespace

// The inverse series lands up to 1.6 mm from the point the forward maps onto the grid point.
// One Newton step on the forward takes that back to micrometres: the forward is conformal to
// well within a thousandth, so its Jacobian at the series' answer is the grid's scale (the
// sphere's radius times the latitude series' slope, and times the cosine of the latitude along
// the parallel) turned by the meridian convergence, which the oblique sphere gives as the
// sphere longitude times the sine of the oblique pole's colatitude. An answer outside the
// forward's area is refused. The first test of the grid point holds the forward's image of the
// whole area (northings -44 to 429 km, eastings 299 to 1041 km).
void Hungarian2Geo(double north, double east, double& lat, double& lon) {
    if (!(north >= -50000 && north <= 435000)) Outside();
    if (!(east >= 290000 && east <= 1050000)) Outside();
    double phi, lambda, n, e;
    HungarianSeries2Geo(north, east, phi, lambda);
    HungarianForward(phi, lambda, n, e);
    const double dn = north - n, de = east - e;
    const double gamma = kN * (lambda - kLambda0) * std::sin(kPhiC);
    const double cg = 1 - gamma * gamma / 2;
    const double Rp = kR * kK0;
    phi += (dn * cg - de * gamma) / (Rp * 0.99844601);
    lambda += (dn * gamma + de * cg) / (Rp * kN * std::cos(phi));
    if (!kArea.TakeAnswer(phi, lambda)) Outside();
    lat = phi;
    lon = lambda;
}

}  // namespace CVT
