#include "projections/CVT_RomanianGrid.h"

#include <cmath>

#include "conversion/CVT_Error.h"
#include "projections/CVT_GridArea.h"
#include "projections/CVT_InverseOnForward.h"

namespace CVT {

namespace {

constexpr double kPi = 3.141592653589793;

struct TermS {
    double coefficient;
    int pu, pv;
};

constexpr TermS kNorth[] = {
    {308681.7683, 1, 0}, {3751.2077, 0, 2}, {75.3397, 2, 0}, {-99.9031, 1, 2}, {60.2009, 3, 0},
    {0.3358, 0, 4},      {-6.6728, 2, 2},   {-0.0151, 4, 0}, {-0.064, 1, 4},   {-0.0713, 3, 2},
    {0.0141, 5, 0},      {-0.0001, 0, 6},   {0.0002, 2, 4},  {-0.0026, 4, 2},
};
constexpr TermS kEast[] = {
    {215125.6259, 0, 1}, {-10765.1463, 1, 1}, {-23.2081, 0, 3}, {-128.6279, 2, 1},
    {-1.9276, 1, 3},     {-2.1063, 3, 1},     {-0.0089, 0, 5},  {0.1316, 2, 3},
    {-0.05, 4, 1},       {0.0005, 1, 5},      {0.0032, 3, 3},   {-0.0005, 5, 1},
};
constexpr TermS kLatitude[] = {
    {3239.5823236, 1, 0}, {-26.2588578, 0, 2}, {-0.2561561, 2, 0}, {-0.6206711, 1, 2},
    {-0.0662667, 3, 0},   {0.0033155, 0, 4},   {-0.0099912, 2, 2}, {3.15e-5, 4, 0},
    {0.0001738, 1, 4},    {-0.0001889, 3, 2},  {2.3e-6, 5, 0},     {-5.1e-7, 0, 6},
    {4.7e-6, 2, 4},       {-2.19e-6, 4, 2},    {-1e-7, 6, 0},
};
constexpr TermS kLongitude[] = {
    {4648.4466717, 0, 1}, {75.3571839, 1, 1}, {-0.5024567, 0, 3}, {1.5073712, 2, 1},
    {-0.0290284, 1, 3},   {0.0290284, 3, 1},  {0.0001125, 0, 5},  {-0.0011257, 2, 3},
    {0.0005629, 4, 1},    {9.68e-6, 1, 5},    {-3.225e-5, 3, 3},  {9.68e-6, 5, 1},
};

// The powers 0 to 6 of u and v. The forward takes each by std::pow once, so that every term
// has the values it would compute itself and the forward keeps its bytes; the inverse, whose
// answer is corrected on the forward anyway, takes them by products.
struct PowersS {
    double u[7], v[7];
    PowersS(double uu, double vv, bool byPow) {
        u[0] = v[0] = 1;
        for (int k = 1; k < 7; ++k) {
            u[k] = byPow ? std::pow(uu, k) : u[k - 1] * uu;
            v[k] = byPow ? std::pow(vv, k) : v[k - 1] * vv;
        }
    }
};

template <size_t N>
double Sum(const TermS (&terms)[N], const PowersS& p) {
    double s = 0.0;
    for (const TermS& t : terms) s += t.coefficient * p.u[t.pu] * p.v[t.pv];
    return s;
}

[[noreturn]] void Outside() { ThrowError(21, "Outside of Romania projection", 0); }

// The forward's area; the inverse applies it to its answer, so that a point is answered both
// ways or refused both ways.
constexpr GridAreaS kArea{kPi * 43.5 / 180, kPi * 48.5 / 180, kPi * 20 / 180, kPi * 30 / 180};

// The forward polynomials, without the area test.
void RomaniaForward(double phi, double lambda, double& north, double& east) {
    const double u = (phi * 180 / kPi - 46) * 0.36;
    const double v = (lambda * 180 / kPi - 25) * 0.36;
    const PowersS p(u, v, true);
    north = 500000 + Sum(kNorth, p);
    east = 500000 + Sum(kEast, p);
}

}  // namespace

void Geo2Romania(double phi, double lambda, double& north, double& east) {
    if (kArea.Outside(phi, lambda)) Outside();
    RomaniaForward(phi, lambda, north, east);
}

namespace {

// The inverse polynomials, without the area tests.
void RomaniaSeries2Geo(double north, double east, double& lat, double& lon) {
    const double u = (north - 500000) / 100000;
    const double v = (east - 500000) / 100000;
    const PowersS p(u, v, false);
    lat = (46 + Sum(kLatitude, p) / 3600) / 180 * kPi;
    lon = (25 + Sum(kLongitude, p) / 3600) / 180 * kPi;
}

}  // namespace

// The inverse polynomials, 77 mm from the point the forward polynomials map onto the grid
// point, corrected once on the forward: within 0.0001 mm of it over the whole area. An answer
// outside the forward's area is refused, so a point is answered both ways or refused both
// ways.
void Romania2Geo(double north, double east, double& lat, double& lon) {
    if (!(north >= 200000 && north <= 800000)) Outside();
    if (!(east >= 90000 && east <= 910000)) Outside();
    double phi, lambda;
    InvertCorrectedOnForward(RomaniaForward, RomaniaSeries2Geo, north, east, phi, lambda);
    if (!kArea.TakeAnswer(phi, lambda)) Outside();
    lat = phi;
    lon = lambda;
}

}  // namespace CVT
