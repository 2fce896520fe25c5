// Meteorology and angle helpers of the data blocks, and the narrowing of UTF-16 texts into
// the 8-bit text variables.
//
// Pure functions: no state, no allocation. Units: hPa, degrees Celsius, percent, radians.
// Result codes: 0 computed; kResultOutOfRange (0x2000002) an input outside what the formula
// accepts; kResultNotComputable (0x2000003) not computable (temperature below -200, a failed
// inner step, a divisor too close to 0, no convergence, inconsistent temperatures);
// kResultRefused (0x200001A) a pressure outside 288 to 1302 hPa for the height. An out
// argument is written only on success unless a function says otherwise. A NaN input fails
// every range check; an input the formulas accept as a number gives the formulas' result.
#pragma once

#include <cstdint>
#include <string_view>

namespace TBX {

inline constexpr uint32_t kResultOk = 0;
inline constexpr uint32_t kResultOutOfRange = 0x2000002u;
inline constexpr uint32_t kResultNotComputable = 0x2000003u;
inline constexpr uint32_t kResultRefused = 0x200001Au;

// Magnus formula: E = 10^(a t / (b + t) + 0.7857), a and b over water or ice.
uint32_t computeSaturationPressure(bool water, double t, double& E);
// Psychrometer formula: e = E(tw) - (t - tw) p A.
uint32_t computeVapourPressure(bool water, double p, double t, double tw, double& e);
// h = -7990 ln(p / 1013.25) for 288 <= p <= 1302.
uint32_t computeHeightFromPressure(double p, double& h);
// r = rh - 100 e(p, t, tw) / E(t), the residual that the wet temperature drives to 0.
uint32_t computeHumidityResidual(bool water, double rh, double p, double t, double tw, double& r);
// Derivative of the residual by tw, with the square taken of b + t (the dry temperature).
uint32_t computeHumidityDerivative(bool water, double p, double t, double tw, double& d);
// Newton's method on the residual from tw = t, at most 20 passes; on reaching the limit tw
// is stored and the result is kResultNotComputable.
uint32_t computeWetTemperature(double p, double t, double rh, double& tw);
// Relative humidity of a dry and a wet temperature, clamped to 0..100.
uint32_t computeRelativeHumidity(double p, double tw, double t, double& rh);

// 100 tan(angle); beyond +-300 the result is 1000.
void computeSlopePercent(double angle, double& percent);
// Brings the angle into [-2 pi, 2 pi] by whole turns (2 pi and -2 pi stay). Infinities give
// NaN, NaN stays NaN.
void normalizeAngle(double& angle);
// Bearing (clockwise from north) of a mathematical angle (counter-clockwise from the first
// axis), in [-pi, pi]; 0 for angles beyond +-2 pi, NaN for NaN.
void mathToBearing(double angle, double& bearing);

// One code unit as a text: out[0] the unit (a blank above 255), out[1] 0; unit 0 gives "".
void charToNarrow(char out[2], char16_t unit);
// Copies a zero-terminated UTF-16 text into `out` of `size` bytes: units above 255 become
// blanks, the copy ends with its terminator or is cut to size - 1 characters and terminated.
// Size 0 stores nothing. Returns the length of the whole source (null counts as empty).
uint32_t toNarrow(char* out, const char16_t* text, uint32_t size);
// The same for a text of known length (it may hold no terminator); a 0 unit ends the copy.
uint32_t toNarrow(char* out, std::u16string_view text, uint32_t size);

}  // namespace TBX
