// Tolerant comparison of floating-point values and rounding to integers.
//
// The tolerance is relative: eps is scaled by 2^e, e being the binary exponent (frexp, mantissa
// in [0.5, 1)) of the operand of larger magnitude, so that eps = machine epsilon compares to
// within about one unit in the last place. A NaN operand compares equal (0) to anything, since
// no ordering holds; callers that must tell NaN apart test for it first.
#pragma once

#include <cstdint>

namespace MAT {

// 1 when a - b > t, -1 when a - b < -t, else 0 (t = eps * 2^e as above; e = 0 for a 0 operand).
int32_t CompareWithTolerance(double a, double b, double eps);
int32_t CompareDouble(double a, double b, double eps);
// The floats widened to double, then compared as doubles.
int32_t CompareFloat(float a, float b, float eps);

// |a - b| below the smallest normal double.
bool IsEqual(const double& a, const double& b);

}  // namespace MAT

// Half away from zero: floor(x + 0.5) for x >= 0, ceil(x - 0.5) below. A result outside the
// 32-bit range, and NaN, give INT32_MIN (the x86 "integer indefinite" of the conversion).
int32_t roundToInt(double x);
