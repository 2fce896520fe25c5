#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "MAT_Compare.h"

namespace {

constexpr double kEpsD = 0x1p-52;
constexpr float kEpsF = 0x1p-23f;

struct DoubleCase {
    double a, b, eps;
    int32_t expected;
};

TEST(MatCompare, DoubleTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const DoubleCase cases[] = {
        {1.0, 1.0 + 0x1p-52, kEpsD, 0},
        {1.0, 1.0 + 0x1p-50, kEpsD, -1},
        {1.0 + 0x1p-50, 1.0, kEpsD, 1},
        {1e6, 1e6 + 1e-10, kEpsD, 0},   // tolerance scales with 2^20
        {1e6, 1e6 + 1e-9, kEpsD, -1},
        {0.0, 1e-300, kEpsD, -1},       // tolerance shrinks with the magnitude
        {0.0, 0.0, kEpsD, 0},
        {-0.0, 0.0, kEpsD, 0},
        {0.0, 0x1p-53, kEpsD, -1},      // e of 2^-53 is -52: t = 2^-104
        // exactly t apart is still equal: 1.0 has e = 1, t = 2 * 2^-52
        {1.0, 1.0 + 0x1p-51, kEpsD, 0},
        {1.0, 1.0 - 0x1p-51, kEpsD, 0},
        // equal magnitudes of opposite sign: exponent of b, difference 2
        {-1.0, 1.0, kEpsD, -1},
        {-1.0, 1.0, 1.0, 0},            // t = 1 * 2^1 = 2, difference exactly 2
        // larger magnitude decides the exponent even when it is a
        {-8.0, 0.5, 0.5, -1},           // e(-8) = 4, t = 8, d = -8.5
        {-8.0, 0.5, 0.6, 0},            // t = 9.6
        {nan, 1.0, kEpsD, 0},
        {1.0, nan, kEpsD, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MAT::CompareWithTolerance(c.a, c.b, c.eps), c.expected)
            << c.a << " vs " << c.b << " eps " << c.eps;
        EXPECT_EQ(MAT::CompareDouble(c.a, c.b, c.eps), c.expected);
    }
}

TEST(MatCompare, FloatWidensToDouble) {
    struct {
        float a, b, eps;
        int32_t expected;
    } const cases[] = {
        {1.0f, 1.0f + 0x1p-23f, kEpsF, 0},
        {1.0f, 1.0f + 0x1p-21f, kEpsF, -1},
        {1.0f + 0x1p-21f, 1.0f, kEpsF, 1},
        {1000.0f, 1000.0f + 0x1p-14f, kEpsF, 0},
        {0.0f, 1e-30f, kEpsF, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(MAT::CompareFloat(c.a, c.b, c.eps), c.expected) << c.a;
}

TEST(MatCompare, IsEqualBelowSmallestNormal) {
    EXPECT_TRUE(MAT::IsEqual(1.0, 1.0));
    EXPECT_TRUE(MAT::IsEqual(0.0, DBL_MIN / 2));
    EXPECT_FALSE(MAT::IsEqual(0.0, DBL_MIN));
    EXPECT_FALSE(MAT::IsEqual(1.0, 1.0 + 0x1p-52));
}

TEST(MatCompare, RoundToIntHalfAwayFromZero) {
    struct {
        double x;
        int32_t expected;
    } const cases[] = {
        {2.5, 3},   {-2.5, -3}, {-2.4, -2}, {2.4, 2},   {0.0, 0},     {-0.0, 0},
        {0.5, 1},   {-0.5, -1}, {0.49999999999999994, 1},  // x + 0.5 rounds to 1.0 in binary
        {59.5, 60}, {1e9, 1000000000}, {2147483647.4, 2147483647}, {-2147483648.4, INT32_MIN},
        {2147483647.5, INT32_MIN}, {1e300, INT32_MIN}, {-1e300, INT32_MIN},
        {std::numeric_limits<double>::quiet_NaN(), INT32_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(roundToInt(c.x), c.expected) << c.x;
}

}  // namespace
