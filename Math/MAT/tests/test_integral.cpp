/*
 * Checks the numeric integrator on integrands with known answers, through a subclass that counts
 * its evaluations. The tests compare the returned flag and value, and use the count to tell how
 * many refinement levels ran. Nothing resets the count, so each run gets its own integrand object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "MAT_Integral.h"

namespace {

class FunctionC : public GMAT::IntegralCalculatorC {
public:
    explicit FunctionC(std::function<double(double)> f) : m_f(std::move(f)) {}
    double Evaluate(double x) override {
        ++calls;
        return m_f(x);
    }
    int64_t calls = 0;

private:
    std::function<double(double)> m_f;
};

TEST(Romberg, ClosedFormIntegrals) {
    const double pi = std::acos(-1.0);
    struct {
        const char* name;
        std::function<double(double)> f;
        double lo, hi, tol, expected;
    } const cases[] = {
        {"x^2", [](double x) { return x * x; }, 0, 1, 1e-12, 1.0 / 3.0},
        {"sin", [](double x) { return std::sin(x); }, 0, pi, 1e-10, 2.0},
        {"exp", [](double x) { return std::exp(x); }, 0, 1, 1e-12, std::exp(1.0) - 1.0},
        {"1/x", [](double x) { return 1.0 / x; }, 1, 2, 1e-12, std::log(2.0)},
        {"reversed", [](double x) { return x * x; }, 1, 0, 1e-12, -1.0 / 3.0},
        {"clothoid x", [](double t) { return std::cos(t * t); }, 0, 1, 1e-7, 0.904524237900272},
        {"sqrt(1+4x^2)", [](double x) { return std::sqrt(1 + 4 * x * x); }, 0, 1, 1e-5,
         (2 * std::sqrt(5.0) + std::asinh(2.0)) / 4},
    };
    for (const auto& c : cases) {
        FunctionC f(c.f);
        double r = 0;
        EXPECT_TRUE(f.Integrate(r, c.lo, c.hi, c.tol, 20)) << c.name;
        // The tolerance decides when refinement stops and does not bound the true error, so the
        // check allows ten times as much.
        EXPECT_NEAR(r, c.expected, 10 * c.tol) << c.name;
    }
}

TEST(Romberg, QuadraticIsExactAfterTwoLevels) {
    FunctionC f([](double x) { return x * x; });
    double r = 0;
    ASSERT_TRUE(f.Integrate(r, 0, 1, 1e-12, 20));
    EXPECT_DOUBLE_EQ(r, 1.0 / 3.0);
    // Level k evaluates all 2^k - 1 interior points, earlier ones included. The trapezoid gives
    // 0.5 and level 1 already 1/3, but only level 2 finds two estimates that agree.
    EXPECT_EQ(f.calls, 2 + 1 + 3);  // ends, level 1, level 2
}

TEST(Romberg, RowLimitsAndEmptyInterval) {
    // Never meets a negative tolerance: runs to the limit. Calls: 2 + sum(2^k - 1).
    const auto callsUpTo = [](int lastLevel) {
        int64_t n = 2;
        for (int k = 1; k <= lastLevel; ++k) n += (int64_t{1} << k) - 1;
        return n;
    };
    // Limit n ends at level n - 1, held between 1 and 19: 0 still runs level 1, and 25 stops where
    // 20 does.
    struct {
        uint16_t limit;
        int lastLevel;
    } const cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {7, 6}, {20, 19}, {25, 19}};
    for (const auto& c : cases) {
        FunctionC f([](double x) { return std::exp(x); });
        double r = 0;
        EXPECT_FALSE(f.Integrate(r, 0, 1, -1.0, c.limit)) << c.limit;
        EXPECT_EQ(f.calls, callsUpTo(c.lastLevel)) << c.limit;
        EXPECT_NEAR(r, std::exp(1.0) - 1.0, c.lastLevel == 1 ? 1e-3 : 1e-6) << c.limit;
    }
    // Limit 1 or 2: Simpson's rule on two intervals.
    FunctionC cube([](double x) { return x * x * x * x; });
    double s = 0;
    EXPECT_FALSE(cube.Integrate(s, 0, 1, 1.0, 1));
    EXPECT_DOUBLE_EQ(s, (0 + 4 * 0.0625 + 1) / 6.0);

    FunctionC g([](double x) { return x; });
    // Starts at 1 so that the 0 must come from Integrate. Two equal estimates meet even a zero
    // tolerance, here at level 1.
    double z = 1;
    EXPECT_TRUE(g.Integrate(z, 2, 2, 0.0, 20));
    EXPECT_EQ(z, 0.0);
    EXPECT_EQ(g.calls, 3);
}

TEST(Romberg, NanIntegrandStopsAtTheLimit) {
    FunctionC f([](double) { return std::nan(""); });
    double r = 0;
    // Comparisons with NaN are false, so the tolerance is never met.
    EXPECT_FALSE(f.Integrate(r, 0, 1, 1e-3, 5));
    EXPECT_TRUE(std::isnan(r));
}

}  // namespace
