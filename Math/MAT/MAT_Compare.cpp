#include "MAT_Compare.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace MAT {

int32_t CompareWithTolerance(double a, double b, double eps) {
    const double m = (std::fabs(a) > std::fabs(b)) ? a : b;
    int e = 0;
    if (m != 0.0 && std::isfinite(m)) std::frexp(m, &e);
    const double t = std::ldexp(eps, e);
    const double d = a - b;
    if (d > t) return 1;
    if (d < -t) return -1;
    return 0;
}

int32_t CompareDouble(double a, double b, double eps) { return CompareWithTolerance(a, b, eps); }

int32_t CompareFloat(float a, float b, float eps) {
    return CompareWithTolerance(static_cast<double>(a), static_cast<double>(b),
                                static_cast<double>(eps));
}

bool IsEqual(const double& a, const double& b) { return std::fabs(a - b) < DBL_MIN; }

}  // namespace MAT

int32_t roundToInt(double x) {
    const double r = (x >= 0.0) ? std::floor(x + 0.5) : std::ceil(x - 0.5);
    // The cast of a value outside the range is undefined in C++; answer what the x86
    // conversion instruction gives.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}
