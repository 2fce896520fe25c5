#include "projections/CVT_Mercator.h"

#include <cmath>

#include "conversion/CVT_Error.h"
#include "projections/CVT_LongitudeDifference.h"

namespace CVT {

namespace {
constexpr double kPi = 3.141592653589793;
constexpr int kMaxLatitudeSteps = 50;
// Within this of a pole tan(pi/4 + phi/2) has lost more than a hundredth of a millimetre of
// the northing to the rounding of its argument (at the double nearest the pole, 4,400 km);
// there the isometric latitude is taken from the sine and cosine of the latitude, which keep
// their precision.
constexpr double kNearPole = 1.5706217938696971;  // 89.99 degrees
}  // namespace

MercatorConstS SetUpMercator(const MercatorParamS& p, double a, double f) {
    if (p.centralMeridian < -kPi || p.centralMeridian > kPi)
        ThrowError(20, "Invalid Mercator Projection Parameter: Central Meridian", 0);
    MercatorConstS c;
    c.a = a;
    c.e2 = 2 * f - f * f;
    c.e = std::sqrt(c.e2);
    c.falseEasting = p.falseEasting;
    c.falseNorthing = p.falseNorthing;
    c.lambda0 = p.centralMeridian;
    return c;
}

void MercatorForward(const MercatorConstS& c, double phi, double lam, double& northing, double& easting) {
    const double sinPhi = std::sin(phi);
    easting = c.a * LongitudeDifference(lam, c.lambda0) + c.falseEasting;
    const double es = c.e * sinPhi;
    if (std::fabs(phi) > kNearPole) {
        const double iso = std::log((1 + std::fabs(sinPhi)) / std::cos(phi));
        northing = c.a * ((phi < 0 ? -iso : iso) - c.e * std::atanh(es)) + c.falseNorthing;
        return;
    }
    northing = c.a * std::log(std::tan(kPi / 4 + phi / 2) * std::pow((1 - es) / (1 + es), c.e / 2)) +
               c.falseNorthing;
}

void MercatorInverse(const MercatorConstS& c, double northing, double easting, double& lat, double& lon) {
    if (!std::isfinite(northing) || !std::isfinite(easting))
        ThrowError(21, "Invalid Mercator Coordinates: not a finite number", 0);
    // The forward maps the half turn either side of the central meridian onto +-pi a.
    if (std::fabs(easting - c.falseEasting) > kPi * c.a)
        ThrowError(21, "Invalid Mercator Coordinates: easting beyond half a turn from the central meridian", 0);
    const double t = std::exp(-(northing - c.falseNorthing) / c.a);
    const double chi = kPi / 2 - 2 * std::atan(t);
    const double e2 = c.e2, e4 = e2 * e2, e6 = e4 * e2, e8 = e6 * e2;
    double phi = chi + (e2 / 2 + 5 * e4 / 24 + e6 / 12 + 13 * e8 / 360) * std::sin(2 * chi) +
                 (7 * e4 / 48 + 29 * e6 / 240 + 811 * e8 / 11520) * std::sin(4 * chi) +
                 (7 * e6 / 120 + 81 * e8 / 1120) * std::sin(6 * chi) +
                 (4279 * e8 / 161280) * std::sin(8 * chi);
    for (int step = 0;; ++step) {
        if (step == kMaxLatitudeSteps || !std::isfinite(phi))
            ThrowError(21, "Invalid Mercator Coordinates: latitude does not converge", 0);
        const double es = c.e * std::sin(phi);
        const double next = kPi / 2 - 2 * std::atan(t * std::pow((1 - es) / (1 + es), c.e / 2));
        const double change = std::fabs(next - phi);
        phi = next;
        if (change < 1e-9) break;
    }
    lat = phi;
    lon = (easting - c.falseEasting) / c.a + c.lambda0;
}

}  // namespace CVT
