/*
 * Converts latitude and longitude in radians to Swiss plane coordinates in metres and back. The
 * forward tests the area, then maps ellipsoid to sphere, turns the sphere and applies Mercator;
 * the inverse undoes these steps in reverse order and finds the latitude by iteration. The LV95
 * pair only shifts coordinates around the LV03 pair, so limits and errors come from there. Refused
 * points end in ThrowError, and no state is kept between calls.
 */
#include "projections/CVT_SwissGrid.h"

#include <cmath>

#include "conversion/CVT_Error.h"
#include "projections/CVT_GridArea.h"

namespace CVT {

namespace {

constexpr double kPi = 3.141592653589793;
// Latitude of the projection centre on the sphere, not on the ellipsoid; the rotation uses it.
const double kB0 = 46.907731456 * kPi / 180;
const double kLambda0 = kPi * 7.439583333 / 180;
const double kE2 = 0.006674372231;
const double kE = std::sqrt(kE2);
constexpr double kAlpha = 1.00072913847;
constexpr double kK = 0.00306673233;
constexpr double kR = 6378815.9036;
constexpr double kFalseEasting = 600000.0;
constexpr double kFalseNorthing = 200000.0;
constexpr int kMaxLatitudeSteps = 50;

[[noreturn]] void Outside() { ThrowError(21, "Outside of Swiss projection", 0); }

// The forward's area; the inverse applies it to its answer, so that a point is answered both
// ways or refused both ways.
constexpr GridAreaS kArea{45.7 * kPi / 180, kPi * 48.1 / 180, 5.8 * kPi / 180, 10.6 * kPi / 180};

}  // namespace

void Geo2Swiss(double phi, double lambda, double& north, double& east) {
    if (kArea.Outside(phi, lambda)) Outside();
    const double es = kE * std::sin(phi);
    const double S = kAlpha * std::log(std::tan(kPi / 4 + phi / 2)) -
                     (kAlpha * kE / 2) * std::log((1 + es) / (1 - es)) + kK;
    const double b = 2 * (std::atan(std::exp(S)) - kPi / 4);
    const double l = kAlpha * (lambda - kLambda0);
    // Sine of the latitude after the rotation. At the centre, b = kB0 and l = 0 give 0, hence
    // northing 200000.
    const double y = std::cos(kB0) * std::sin(b) - std::sin(kB0) * std::cos(b) * std::cos(l);
    const double bbar = std::atan2(y, std::sqrt(1 - y * y));
    const double lbar = std::atan2(std::sin(l) * std::cos(b),
                                   std::cos(kB0) * std::cos(b) * std::cos(l) + std::sin(kB0) * std::sin(b));
    const double sb = std::sin(bbar);
    north = (kR / 2) * std::log((1 + sb) / (1 - sb)) + kFalseNorthing;
    east = kR * lbar + kFalseEasting;
}

void Swiss2Geo(double north, double east, double& lat, double& lon) {
    // Written so that a non-finite coordinate fails the test instead of entering the iteration.
    if (!(north >= 0 && north <= 350000)) Outside();
    if (!(east >= 400000 && east <= 900000)) Outside();
    const double lbar = (east - kFalseEasting) / kR;
    const double bbar = 2 * (std::atan(std::exp((north - kFalseNorthing) / kR)) - kPi / 4);
    const double y = std::cos(kB0) * std::sin(bbar) + std::sin(kB0) * std::cos(bbar) * std::cos(lbar);
    const double b = std::atan2(y, std::sqrt(1 - y * y));
    const double l = std::atan2(std::sin(lbar) * std::cos(bbar),
                                std::cos(kB0) * std::cos(bbar) * std::cos(lbar) - std::sin(kB0) * std::sin(bbar));
    lon = kLambda0 + l / kAlpha;
    // The part of the latitude equation that does not depend on phi, computed once before the
    // loop.
    const double base = std::log(std::tan(kPi / 4 + b / 2)) / kAlpha - kK / kAlpha;
    // The sphere's latitude lies close to the answer, so a few steps suffice.
    double phi = b;
    for (int step = 0;; ++step) {
        if (step == kMaxLatitudeSteps) ThrowError(21, "Outside of Swiss projection: latitude does not converge", 0);
        const double es = kE * std::sin(phi);
        const double next = 2 * (std::atan(std::exp(base + (kE / 2) * std::log((1 + es) / (1 - es)))) - kPi / 4);
        const double change = std::fabs(next - phi);
        phi = next;
        // Negated so that a NaN change also ends the loop.
        if (!(change > 1e-13)) break;
    }
    if (!kArea.TakeAnswer(phi, lon)) Outside();
    lat = phi;
}

void Geo2SwissLV95(double lat, double lon, double& north, double& east) {
    Geo2Swiss(lat, lon, north, east);
    north += 1000000;
    east += 2000000;
}

void SwissLV952Geo(double north, double east, double& lat, double& lon) {
    // The shift comes off first because Swiss2Geo tests LV03 ranges: 2600000, 1200000 becomes
    // 600000, 200000.
    Swiss2Geo(north - 1000000, east - 2000000, lat, lon);
}

}  // namespace CVT
