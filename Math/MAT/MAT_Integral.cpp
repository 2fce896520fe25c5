/*
 * Integrates a function supplied by a derived class with Romberg's scheme: each row halves the
 * step, sums the trapezoid rule afresh, then extrapolates, until two successive diagonal values
 * agree.
 */
#include "MAT_Integral.h"

#include <cmath>
#include <limits>

namespace GMAT {

namespace {
constexpr int kMaxRows = 20;
}

bool IntegralCalculatorC::Integrate(double& result, double lo, double hi, double tolerance,
                                    uint16_t rowLimit) {
    result = std::numeric_limits<double>::quiet_NaN();
    int limit = rowLimit;
    if (limit > kMaxRows) limit = kMaxRows;
    if (limit == 0) limit = 1;

    double r[kMaxRows][kMaxRows];
    double h = hi - lo;
    // The end points carry half weight; every row starts from this sum, so they are evaluated only
    // once.
    const double s0 = (Evaluate(lo) + Evaluate(hi)) / 2.0;
    r[0][0] = s0 * h;
    int64_t n = 1;
    for (int k = 1; k < kMaxRows; ++k) {
        h = h / 2.0;
        n *= 2;
        double sum = s0;
        for (int64_t i = 1; i < n; ++i) sum += Evaluate(lo + static_cast<double>(i) * h);
        r[k][0] = sum * h;
        double p = 1.0;
        for (int j = 1; j <= k; ++j) {
            p *= 4.0;
            r[k][j] = (p * r[k][j - 1] - r[k - 1][j - 1]) / (p - 1.0);
        }
        result = r[k][k];
        // Tested before the tolerance, so the last permitted row returns false even if it has
        // converged: with rowLimit 3 only k = 1 can succeed.
        if (k + 1 >= limit) return false;
        if (std::fabs(r[k][k] - r[k - 1][k - 1]) <= tolerance) return true;
    }
    return false;  // not reached: the limit is at most kMaxRows
}

}  // namespace GMAT
