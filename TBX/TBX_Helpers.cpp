/*
 * Converts between temperatures, air pressure and humidity with a Magnus-type formula, and holds
 * small helpers for angles and narrow text. The humidity functions return a result code and hand
 * the value back through a reference. computeWetTemperature iterates on the residual and its
 * derivative, both built on the pressure functions; computeRelativeHumidity calls it to find the
 * lowest wet temperature it accepts.
 */
#include "TBX_Helpers.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace TBX {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

constexpr double kMagnusOffset = 0.7857;   // 10^0.7857: saturation pressure at 0 degrees
constexpr double kLn10 = 2.302585093;      // ln 10 to nine decimals, as the formulas use it
constexpr double kStandardPressure = 1013.25;
constexpr double kHeightScale = -7990.0;   // metres per unit of ln(p / 1013.25)
constexpr double kMinDivisor = 1e-6;
constexpr double kConvergence = 0.0001;
constexpr int kMaxPasses = 20;
// Keeps b + t well above zero in the exponent: at -200 it is still 37.3 over water and 65.5 over
// ice.
constexpr double kLowestTemperature = -200.0;

// a and b shape the exponent a * t / (b + t); A scales the product of pressure and temperature
// difference.
struct MagnusT {
    double a;
    double b;
    double A;  // psychrometer constant
};
constexpr MagnusT kWater{7.5, 237.3, 0.000662};
constexpr MagnusT kIce{9.5, 265.5, 0.000583};

const MagnusT& constants(bool water) { return water ? kWater : kIce; }

// Range checks written as inclusion, so that NaN is outside every range.
bool computableTemperature(double t) { return t >= kLowestTemperature; }
// With the height formula below, these limits correspond to about 10051 m at 288 and -2003 m at
// 1302.
bool pressureInRange(double p) { return p >= 288.0 && p <= 1302.0; }
bool dryTemperatureInRange(double t) { return t >= -50.0 && t <= 100.0; }

// Angles beyond this are reduced with fmod instead of whole-turn steps: the steps would take
// seconds above about 1e10 and never end once 2 pi no longer changes the value.
constexpr double kStepLimit = 64.0 * kPi;

}  // namespace

uint32_t computeSaturationPressure(bool water, double t, double& E) {
    if (!computableTemperature(t)) return kResultNotComputable;
    const MagnusT& c = constants(water);
    // Over water, 0 degrees gives about 6.11 and 20 degrees about 23.37.
    E = std::pow(10.0, c.a * t / (c.b + t) + kMagnusOffset);
    return kResultOk;
}

uint32_t computeVapourPressure(bool water, double p, double t, double tw, double& e) {
    if (!computableTemperature(tw) || !computableTemperature(t)) return kResultNotComputable;
    double Ew = 0.0;
    if (computeSaturationPressure(water, tw, Ew) != kResultOk) return kResultOutOfRange;
    // For p = 1000, t = 20 and tw = 15 over water this is about 17.05 - 3.31 = 13.74. A low tw can
    // make it negative.
    e = Ew - (t - tw) * p * constants(water).A;
    return kResultOk;
}

uint32_t computeHeightFromPressure(double p, double& h) {
    if (!pressureInRange(p)) return kResultRefused;
    h = kHeightScale * std::log(p / kStandardPressure);
    return kResultOk;
}

// The wanted humidity minus the one that tw would produce; it is zero at the wet temperature being
// sought.
uint32_t computeHumidityResidual(bool water, double rh, double p, double t, double tw, double& r) {
    if (!computableTemperature(tw) || !computableTemperature(t)) return kResultOutOfRange;
    double e = 0.0, E = 0.0;
    if (computeVapourPressure(water, p, t, tw, e) != kResultOk) return kResultNotComputable;
    if (computeSaturationPressure(water, t, E) != kResultOk) return kResultNotComputable;
    if (std::fabs(E) < kMinDivisor) return kResultNotComputable;
    r = rh - e * 100.0 / E;
    return kResultOk;
}

// Slope of computeHumidityResidual with respect to tw. Because s uses the dry temperature, it is
// approximate where tw differs from t; that changes the step size, not the root.
uint32_t computeHumidityDerivative(bool water, double p, double t, double tw, double& d) {
    if (!computableTemperature(tw) || !computableTemperature(t)) return kResultNotComputable;
    const MagnusT& c = constants(water);
    double E = 0.0, Ew = 0.0;
    if (computeSaturationPressure(water, t, E) != kResultOk) return kResultNotComputable;
    if (computeSaturationPressure(water, tw, Ew) != kResultOk) return kResultNotComputable;
    const double s = c.b + t;  // b plus the dry temperature, as the formula is defined
    if (std::fabs(E) < kMinDivisor || std::fabs(s) < kMinDivisor) return kResultNotComputable;
    d = (c.a * kLn10 * c.b * Ew / (s * s) + c.A * p) * (-100.0 / E);
    return kResultOk;
}

uint32_t computeWetTemperature(double p, double t, double rh, double& tw) {
    if (!pressureInRange(p) || !dryTemperatureInRange(t) || !(rh >= 0.0 && rh <= 100.0)) {
        return kResultOutOfRange;
    }
    // Chosen once from the dry temperature, so the constants can't switch between water and ice
    // during the iteration.
    const bool water = t >= 0.0;
    // At 100 percent humidity the wet and dry temperatures coincide, so this start is then already
    // the solution.
    double x = t;
    int n = 0;
    for (;;) {
        ++n;
        double r = 0.0, d = 0.0;
        // Also ends the iteration when a step has led to NaN or below -200.
        if (computeHumidityResidual(water, rh, p, t, x, r) != kResultOk ||
            computeHumidityDerivative(water, p, t, x, d) != kResultOk) {
            return kResultNotComputable;
        }
        if (std::fabs(d) < kMinDivisor) return kResultNotComputable;
        const double next = x - r / d;
        const double delta = std::fabs(next - x);
        x = next;
        if (delta <= kConvergence || n >= kMaxPasses) break;
    }
    tw = x;
    // Reaching pass 20 counts as not computable, but tw has been set to the last estimate by then.
    return n < kMaxPasses ? kResultOk : kResultNotComputable;
}

uint32_t computeRelativeHumidity(double p, double tw, double t, double& rh) {
    double tw0 = 0.0;
    // The wet temperature at 0 percent humidity is the physical lower limit for tw; the check
    // below allows one degree less.
    if (const uint32_t rc = computeWetTemperature(p, t, 0.0, tw0); rc != kResultOk) return rc;
    if (!pressureInRange(p) || !(tw >= tw0 - 1.0) || !(tw <= t) || !dryTemperatureInRange(t)) {
        return kResultNotComputable;
    }
    const bool water = t >= 0.0;
    double e = 0.0, E = 0.0;
    if (computeVapourPressure(water, p, t, tw, e) != kResultOk) return kResultNotComputable;
    if (computeSaturationPressure(water, t, E) != kResultOk) return kResultNotComputable;
    double v = e / E * 100.0;
    // The one-degree tolerance can make the vapour pressure negative, hence the clamp to 0.
    if (v < 0.0) v = 0.0;
    if (v > 100.0) v = 100.0;
    rh = v;
    return kResultOk;
}

void computeSlopePercent(double angle, double& percent) {
    percent = 100.0 * std::tan(angle);
    // Steep slopes in either direction become +1000: -400 percent does too, while exactly 300 is
    // kept.
    if (percent > 300.0 || percent < -300.0) percent = 1000.0;
}

// Brings an angle into -2 pi to 2 pi and keeps its sign: 5 pi becomes pi, -5 pi becomes -pi. NaN
// passes through unchanged.
void normalizeAngle(double& angle) {
    if (std::isinf(angle)) {
        angle = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    if (std::fabs(angle) > kStepLimit) {
        // Same range as the steps give: (0, 2 pi] from above, [-2 pi, 0) from below.
        double r = std::fmod(angle, kTwoPi);
        // An exact multiple leaves remainder 0 and becomes a full turn, as the steps would give.
        if (angle > 0.0 && r <= 0.0) r += kTwoPi;
        if (angle < 0.0 && r >= 0.0) r -= kTwoPi;
        angle = r;
        return;
    }
    while (angle > kTwoPi) angle -= kTwoPi;
    while (angle < -kTwoPi) angle += kTwoPi;
}

// Takes pi/2 minus the angle and shifts it by a full turn where needed, so results lie from -pi to
// pi: 1.75 pi gives 0.75 pi. Input beyond 2 pi either way gives 0, so normalise first.
void mathToBearing(double angle, double& bearing) {
    const double x = angle;
    if (std::isnan(x)) bearing = x;
    else if (x >= 0.0 && x < 1.5 * kPi) bearing = 0.5 * kPi - x;
    else if (x >= 1.5 * kPi && x <= kTwoPi) bearing = 2.5 * kPi - x;
    else if (x > -0.5 * kPi && x < 0.0) bearing = 0.5 * kPi - x;
    else if (x >= -kTwoPi && x <= -0.5 * kPi) bearing = -1.5 * kPi - x;
    else bearing = 0.0;
}

void charToNarrow(char out[2], char16_t unit) {
    out[0] = unit > 255 ? ' ' : static_cast<char>(static_cast<unsigned char>(unit));
    // For a zero unit out[0] is already the terminator, and out[1] keeps its old content.
    if (unit != 0) out[1] = '\0';
}

// Returns the text's length up to the first zero, not the number of characters written, so callers
// can detect truncation: "ABCDE" with size 4 writes "ABC" and returns 5. With a null out or size 0
// it only measures.
uint32_t toNarrow(char* out, std::u16string_view text, uint32_t size) {
    size_t length = 0;
    while (length < text.size() && text[length] != 0) ++length;
    if (out && size > 0) {
        const size_t n = length < size - 1u ? length : size - 1u;
        for (size_t i = 0; i < n; ++i) {
            const char16_t u = text[i];
            out[i] = u > 255 ? ' ' : static_cast<char>(static_cast<unsigned char>(u));
        }
        out[n] = '\0';
    }
    return length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
}

uint32_t toNarrow(char* out, const char16_t* text, uint32_t size) {
    // A null text counts as empty; any other must be zero-terminated, because the view searches
    // for its end.
    return toNarrow(out, text ? std::u16string_view(text) : std::u16string_view(), size);
}

}  // namespace TBX
