#include "projections/CVT_KrovakGrid.h"

#include <cmath>

#include "conversion/CVT_Error.h"
#include "projections/CVT_GridArea.h"
#include "projections/CVT_InverseOnForward.h"

namespace CVT {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kRho = 180 / kPi;

// Selector 12, angles in degrees.
constexpr double kPhi0 = 49.5;
constexpr double kU0 = 49.459957293;
constexpr double kAlpha = 1.000597498372;
constexpr double kFerro = 17.666666666666668;
constexpr double kPoleLat = 59.711860247;
constexpr double kPoleLon = 42.525393681;
constexpr double kS0 = 78.5;
constexpr double kR = 6380703.6105;
constexpr double kScale = 0.9999;

double SinD(double x) { return std::sin(x / kRho); }
double CosD(double x) { return std::cos(x / kRho); }
double TanD(double x) { return std::tan(x / kRho); }

// Selector 17, radians.
constexpr double kE2 = 0.00667437223062;
const double kE = std::sqrt(kE2);
constexpr double kB = 1.00059749837154;
constexpr double kT0 = 1.00341916396657;
constexpr double kAlphaC = kPi / 2 - 1.04216856380474;
constexpr double kFerroRad = 0.308341501185665;
constexpr double kN = 0.97992470462083;
constexpr double kPhiP = 1.37008346281555;
constexpr double kR0 = 1298039.0046227;

constexpr double kX0 = 1089000.0, kY0 = 654000.0;
constexpr double kC1 = 0.02946529277, kC2 = 0.02515965696, kC3 = 1.193845912e-07, kC4 = -4.668270147e-07,
                 kC5 = 9.233980362e-12, kC6 = 1.523735715e-12, kC7 = 1.696780024e-18, kC8 = 4.408314235e-18,
                 kC9 = -8.331083518e-24, kC10 = -3.689471323e-24;

[[noreturn]] void Outside() { ThrowError(21, "Outside of Chech. rep. & Slovakia projection", 0); }

// The forward's area.
constexpr GridAreaS kArea{47.5 / kRho, 51.5 / kRho, 12.0 / kRho, 23.0 / kRho};

// The forward's power series, without the area test.
void KrovakForward(double phi, double lambda, double& X, double& Y) {
    const double latD = phi * kRho, lonD = lambda * kRho;
    const double d = latD - kPhi0;
    const double d2 = d * d, d3 = d2 * d, d4 = d2 * d2, d5 = d4 * d;
    const double U = kU0 + 0.998585979496 * d + 8.650351075e-05 * d2 - 1.510901e-07 * d3 - 1.173673e-08 * d4 -
                     1.8e-12 * d5;
    const double V = (lonD + kFerro) * kAlpha;
    const double S = std::asin(SinD(U) * SinD(kPoleLat) + CosD(U) * CosD(kPoleLat) * CosD(kPoleLon - V)) * kRho;
    const double D = std::asin(CosD(U) * SinD(kPoleLon - V) / CosD(S));
    const double n = SinD(kS0);
    const double rho0 = kR / TanD(kS0);
    const double r = kScale * rho0 * std::pow(TanD(84.25) / TanD(S / 2 + 45), n);
    const double eps = n * D;
    X = r * std::cos(eps);
    Y = r * std::sin(eps);
}

}  // namespace

void Geo2Krovak(double phi, double lambda, double& X, double& Y) {
    if (kArea.Outside(phi, lambda)) Outside();
    KrovakForward(phi, lambda, X, Y);
}

namespace {

// The inverse power series, without the area tests.
void KrovakSeries2Geo(double X, double Y, double& lat, double& lon) {
    const double n = SinD(kS0);
    const double rho0 = kR / TanD(kS0);
    const double r = std::sqrt(X * X + Y * Y);
    const double D = std::atan(Y / X) / n;  // radians
    const double S = 2 * std::atan(TanD(84.25) * std::pow(kScale * rho0 / r, 1 / n)) * kRho - 90;
    const double U = std::asin(SinD(S) * SinD(kPoleLat) - std::cos(D) * CosD(S) * CosD(kPoleLat)) * kRho;
    const double dV = std::asin(std::sin(D) * CosD(S) / CosD(U)) * kRho;
    const double lonD = (kPoleLon - dV) / kAlpha - kFerro;
    const double dU = U - kU0;
    const double dU2 = dU * dU, dU3 = dU2 * dU, dU4 = dU2 * dU2, dU5 = dU4 * dU;
    const double latD = kPhi0 + 1.001416022789 * dU - 8.687150417e-05 * dU2 + 1.6707197e-07 * dU3 -
                        1.175089e-08 * dU4 - 4.2e-12 * dU5;
    lat = latD / kRho;
    lon = lonD / kRho;
}

}  // namespace

// The inverse series, 34 mm from the point the forward maps onto (X, Y), corrected once on the
// forward: within 0.0001 mm of it over the whole area. An answer outside the forward's area
// is refused, so a point is answered both ways or refused both ways.
void Krovak2Geo(double X, double Y, double& lat, double& lon) {
    if (!(X >= 850000 && X <= 1400000)) Outside();
    if (!(Y >= 100000 && Y <= 990000)) Outside();
    double phi, lambda;
    InvertCorrectedOnForward(KrovakForward, KrovakSeries2Geo, X, Y, phi, lambda);
    if (!kArea.TakeAnswer(phi, lambda)) Outside();
    lat = phi;
    lon = lambda;
}

void KrovakModifiedCorrection(double Xp, double Yp, double& dX, double& dY) {
    const double Xr = Xp - kX0, Yr = Yp - kY0;
    const double Xr2 = Xr * Xr, Yr2 = Yr * Yr;
    dX = kC1 + kC3 * Xr - kC4 * Yr - 2 * kC6 * Xr * Yr + kC5 * (Xr2 - Yr2) + kC7 * Xr * (Xr2 - 3 * Yr2) -
         kC8 * Yr * (3 * Xr2 - Yr2) + 4 * kC9 * Xr * Yr * (Xr2 - Yr2) + kC10 * (Xr2 * Xr2 + Yr2 * Yr2 - 6 * Xr2 * Yr2);
    dY = kC2 + kC3 * Yr + kC4 * Xr + 2 * kC5 * Xr * Yr + kC6 * (Xr2 - Yr2) + kC8 * Xr * (Xr2 - 3 * Yr2) +
         kC7 * Yr * (3 * Xr2 - Yr2) - 4 * kC10 * Xr * Yr * (Xr2 - Yr2) + kC9 * (Xr2 * Xr2 + Yr2 * Yr2 - 6 * Xr2 * Yr2);
}

namespace {

// Selector 17's reach, both ways: the plane within 1,000 km of the correction polynomial's
// centre (beyond it the polynomial's fourth powers take over, 15 m at the reach and 37 km at
// 10,000 km, and its fixed point no longer converges), on the cone's side of the oblique
// sphere's meridian a quarter turn from the axis (beyond it the arc sine of the sphere's
// longitude folds each point onto another one's image).
constexpr double kModifiedReach = 1e6;  // metres
constexpr int kMaxCorrectionSteps = 20;

[[noreturn]] void BeyondModified() {
    ThrowError(21, "Outside of Chech. rep. & Slovakia projection: beyond the reach of the modified grid", 0);
}

}  // namespace

void Geo2KrovakModified(double phi, double lambda, double& X, double& Y) {
    const double es = kE * std::sin(phi);
    const double U = 2 * (std::atan(kT0 * std::pow(std::tan(phi / 2 + kPi / 4), kB) /
                                    std::pow((1 + es) / (1 - es), kE * kB / 2)) -
                          kPi / 4);
    const double V = kB * (42.5 / kRho - (lambda + kFerroRad));
    const double sinT = std::cos(kAlphaC) * std::sin(U) + std::sin(kAlphaC) * std::cos(U) * std::cos(V);
    // cos T cos D, up to the positive factor sin(alpha): negative a quarter turn and more round.
    // A point not a number passes the reach's tests, as it passes the areas', and stays one.
    if (std::cos(kAlphaC) * sinT - std::sin(U) < 0) BeyondModified();
    const double T = std::asin(sinT);
    const double D = std::asin(std::cos(U) * std::sin(V) / std::cos(T));
    const double theta = kN * D;
    const double r = kR0 * std::pow(std::tan(kPhiP / 2 + kPi / 4) / std::tan(T / 2 + kPi / 4), kN);
    const double Xp = r * std::cos(theta), Yp = r * std::sin(theta);
    if (std::hypot(Xp - kX0, Yp - kY0) > kModifiedReach) BeyondModified();
    double dX, dY;
    KrovakModifiedCorrection(Xp, Yp, dX, dY);
    X = Xp - dX;
    Y = Yp - dY;
}

// The correction taken back by its fixed point (a few steps: its slope is below 1e-4 within
// the reach), then the rigorous inverse. An answer is given only where the forward maps it
// within a millimetre of the grid point: every grid point of the forward's reach.
void KrovakModified2Geo(double X, double Y, double& lat, double& lon) {
    // The correction is below 20 m within the reach.
    if (!(std::hypot(X - kX0, Y - kY0) <= kModifiedReach + 100)) BeyondModified();
    double dX, dY;
    KrovakModifiedCorrection(X, Y, dX, dY);
    for (int i = 0; i < kMaxCorrectionSteps; ++i) {
        const double pX = dX, pY = dY;
        KrovakModifiedCorrection(X + dX, Y + dY, dX, dY);
        if (i >= 1 && dX == pX && dY == pY) break;
    }
    const double Xp = X + dX, Yp = Y + dY;
    const double r = std::sqrt(Xp * Xp + Yp * Yp);
    const double theta = std::atan2(Yp, Xp);
    const double D = theta / std::sin(kPhiP);
    const double T = 2 * (std::atan(std::pow(kR0 / r, 1 / kN) * std::tan(kPhiP / 2 + kPi / 4)) - kPi / 4);
    const double U = std::asin(std::cos(kAlphaC) * std::sin(T) - std::sin(kAlphaC) * std::cos(T) * std::cos(D));
    const double V = std::asin(std::cos(T) * std::sin(D) / std::cos(U));
    double phi = U;
    const double base = std::pow(kT0, -1 / kB) * std::pow(std::tan(U / 2 + kPi / 4), 1 / kB);
    for (int i = 0; i < 5; ++i) {
        const double es = kE * std::sin(phi);
        phi = 2 * (std::atan(base * std::pow((1 + es) / (1 - es), kE / 2)) - kPi / 4);
    }
    lat = phi;
    lon = 24.83333333333333 / kRho - V / kB;
    double fX, fY;
    Geo2KrovakModified(lat, lon, fX, fY);  // refuses what it does not answer
    if (!(std::hypot(fX - X, fY - Y) <= kOwnForwardMetres))
        ThrowError(21, "Outside of Chech. rep. & Slovakia projection: no point maps onto the grid point", 0);
}

}  // namespace CVT
