#include "projections/CVT_NewZealandGrid.h"

#include <cmath>

#include "conversion/CVT_Error.h"
#include "projections/CVT_GridArea.h"
#include "projections/CVT_InverseOnForward.h"

namespace CVT {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kA = 6378388.0;
constexpr double kFalseNorthing = 6023150.0;
constexpr double kFalseEasting = 2510000.0;
constexpr double kLat0Deg = -41.0;
constexpr double kLon0Deg = 173.0;
constexpr double kDegToUnit = 0.036;  // 1e5 arc seconds per degree

struct Cx {
    double re, im;
};
Cx Add(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
Cx Mul(Cx a, Cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
Cx Scale(Cx a, double s) { return {a.re * s, a.im * s}; }
// Division scaled by the larger part of the divisor; a zero or non-finite divisor gives NaN parts.
Cx Div(Cx a, Cx b) {
    const double re = std::fabs(b.re), im = std::fabs(b.im), m = re > im ? re : im;
    if (!(m > 0) || !std::isfinite(m)) return {NAN, NAN};
    const Cx bs{b.re / m, b.im / m};
    const Cx as{a.re / m, a.im / m};
    const double d = bs.re * bs.re + bs.im * bs.im;
    return {(as.re * bs.re + as.im * bs.im) / d, (as.im * bs.re - as.re * bs.im) / d};
}

// Coefficients of the published New Zealand Map Grid definition.
constexpr double kA_[10] = {0.6399175073,  -0.1358797613, 0.063294409, -0.02526853, 0.0117879,
                            -0.0055161,    0.0026906,     -0.001333,   0.00067,     -0.00034};
constexpr Cx kB_[6] = {{0.7557853228, 0.0},   {0.249204646, 0.003371507}, {-0.001541739, 0.04105856},
                       {-0.10162907, 0.01727609}, {-0.26623489, -0.36249218}, {-0.6870983, -1.1651967}};
constexpr Cx kC_[6] = {{1.3231270439, 0.0},  {-0.577245789, -0.007809598}, {0.508307513, -0.112208952},
                       {-0.15094762, 0.18200602}, {1.01418179, 1.64497696},     {1.9660549, 2.5127645}};
constexpr double kD_[9] = {1.5627014243, 0.5185406398, -0.03333098, -0.1052906, -0.0368594,
                           0.007317,     0.0122,       0.00394,     -0.0013};

[[noreturn]] void Outside() { ThrowError(21, "Outside of New Zealand projection", 0); }

// The forward's area; the inverse applies it to its answer with room for the rounding of both
// directions (GridAreaS), so that a point is answered both ways or refused both ways, edges
// included.
constexpr GridAreaS kArea{kPi * -48.0 / 180, kPi * -33.5 / 180, kPi * 164.8 / 180, kPi * 179.4 / 180};

// The forward's series, without the area test.
void NewZealandForward(double phi, double lambda, double& north, double& east) {
    const double dphi = (phi * 180 / kPi - kLat0Deg) * kDegToUnit;
    double dpsi = 0.0;
    for (int i = 9; i >= 0; --i) dpsi = (dpsi + kA_[i]) * dphi;
    const double dlambda = lambda - kLon0Deg / (180 / kPi);
    const Cx zeta{dpsi, dlambda};
    Cx z{0, 0};
    for (int i = 5; i >= 0; --i) z = Mul(Add(z, kB_[i]), zeta);
    north = kFalseNorthing + kA * z.re;
    east = kFalseEasting + kA * z.im;
}

// The inverse series, without the area tests (inline in the inverse's common path).
[[gnu::always_inline]] inline void NewZealandSeries2Geo(double north, double east, double& lat, double& lon) {
    const Cx z{(north - kFalseNorthing) / kA, (east - kFalseEasting) / kA};
    Cx zeta{0, 0};
    for (int i = 5; i >= 0; --i) zeta = Mul(Add(zeta, kC_[i]), z);
    for (int step = 0; step < 2; ++step) {
        // numerator z + sum (n-1) Bn zeta^n, denominator sum n Bn zeta^(n-1)
        Cx num{0, 0};
        for (int i = 5; i >= 1; --i) num = Mul(Add(num, Scale(kB_[i], i)), zeta);
        num = Mul(num, zeta);
        num = Add(num, z);
        Cx den{0, 0};
        for (int i = 5; i >= 1; --i) den = Mul(Add(den, Scale(kB_[i], i + 1)), zeta);
        den = Add(den, kB_[0]);
        zeta = Div(num, den);
    }
    const double dpsi = zeta.re, dlambda = zeta.im;
    double s = 0.0;
    for (int i = 8; i >= 0; --i) s = (s + kD_[i]) * dpsi;
    lat = (kLat0Deg + s / kDegToUnit) / (180 / kPi);
    lon = kLon0Deg / (180 / kPi) + dlambda;
}

// The answer near or beyond the area's edge, corrected on the forward and refused outside
// the area. Out of line: the common point never comes here.
[[gnu::noinline]] void NearTheEdge(double north, double east, double& phi, double& lambda) {
    InvertCorrectedOnForward(NewZealandForward, NewZealandSeries2Geo, north, east, phi, lambda);
    if (!kArea.TakeAnswer(phi, lambda)) Outside();
}

}  // namespace

void Geo2NewZealand(double phi, double lambda, double& north, double& east) {
    if (kArea.Outside(phi, lambda)) Outside();
    NewZealandForward(phi, lambda, north, east);
}

// The inverse series answers up to 0.34 mm from the point the forward maps onto the grid
// point (at the area's corners), more than the area's room for rounding: within kNearEdge of
// the area's edges its answer is corrected once on the forward, which leaves some nanometres,
// so that the forward's own grid point of an edge point is answered; elsewhere the series
// alone. An answer outside the area is refused. The first test of the grid point holds the
// forward's image of the whole area (northings 5.21 to 6.86 million, eastings 1.74 to 3.11
// million).
void NewZealand2Geo(double north, double east, double& lat, double& lon) {
    if (!(north >= 5100000 && north <= 6950000)) Outside();
    if (!(east >= 1650000 && east <= 3200000)) Outside();
    double phi, lambda;
    NewZealandSeries2Geo(north, east, phi, lambda);
    // 1e-9 rad, 6 mm on the ground: well beyond the series' error.
    constexpr double kNearEdge = 1e-9;
    if (!(phi > kArea.latMin + kNearEdge && phi < kArea.latMax - kNearEdge && lambda > kArea.lonMin + kNearEdge &&
          lambda < kArea.lonMax - kNearEdge))
        NearTheEdge(north, east, phi, lambda);
    lat = phi;
    lon = lambda;
}

}  // namespace CVT
