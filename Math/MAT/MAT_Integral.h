// Romberg integration: the trapezoid rule on halved steps refined by Richardson
// extrapolation, at most 20 rows, no allocation.
#pragma once

#include <cstdint>

namespace GMAT {

class IntegralCalculatorC {
public:
    virtual ~IntegralCalculatorC() = default;
    // The integrand.
    virtual double Evaluate(double x) = 0;

    // Integrates Evaluate over [lo, hi] (hi < lo gives the negated integral). True when two
    // successive diagonal values differ by at most the tolerance, false when the row limit
    // (clamped to 1 .. 20) came first; result holds the last diagonal value either way (a
    // quiet NaN until one exists). At least two rows are always computed.
    bool Integrate(double& result, double lo, double hi, double tolerance, uint16_t rowLimit);
};

}  // namespace GMAT
