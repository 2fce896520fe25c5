/*
 * Checks the plane geometry helpers of GeoHelperC, and the free angle and point functions next to
 * them, against tables of hand-worked cases. Each test loops over its own table and compares
 * return codes and results with the expected columns. Where a helper answers through reference
 * parameters, these are preset to -1, so that a written zero can be told from an output left
 * alone. The tests share nothing but constants and can run in any order.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "MAT_GeoHelper.h"

namespace {

using MAT::GeoHelperC;
const double kPi = std::acos(-1.0);
// Marks a coordinate as absent; the tables use it for points without a height or without a
// position.
constexpr double U = MAT::kUndefinedCoord;

// The azimuth starts at the second axis and grows towards the first: (0, 5) gives 0 and (5, 0)
// gives pi / 2. For (3, 4) it is pi / 2 - atan2(4, 3), about 0.6435.
TEST(GeoHelper, BearingAndDistance) {
    struct {
        double q0, q1;
        int32_t code;
        double azimuth, distance;
    } const cases[] = {
        {0, 5, 0, 0.0, 5},
        {0, -5, 0, kPi, 5},
        {5, 0, 0, kPi / 2, 5},
        {-5, 0, 0, 3 * kPi / 2, 5},
        {3, 4, 0, kPi / 2 - std::atan2(4.0, 3.0), 5},
        {-3, -4, 0, kPi + kPi / 2 - std::atan2(4.0, 3.0), 5},
        {0.00009, -0.00009, 14, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        const double p[2] = {0, 0}, q[2] = {c.q0, c.q1};
        double az = -1, d = -1, o3 = -1, o4 = -1;
        // The coincident row lies about 0.000127 from the origin and still yields 14, as neither
        // axis differs by 0.0001. Its azimuth and distance are set to 0, unlike the last two
        // outputs.
        EXPECT_EQ(GeoHelperC::BearingAndDistance(p, q, az, d, o3, o4), c.code) << c.q0 << "," << c.q1;
        EXPECT_NEAR(az, c.azimuth, 1e-15) << c.q0 << "," << c.q1;
        EXPECT_NEAR(d, c.distance, 1e-15);
        EXPECT_EQ(o3, c.code == 0 ? 0.0 : -1.0);  // not written for coincident points
        EXPECT_EQ(o4, c.code == 0 ? 0.0 : -1.0);
    }
}

TEST(GeoHelper, ZenithAndSlope) {
    struct {
        double q[3];
        double hp, hq;
        int32_t code;
        double zenith, slope;
    } const cases[] = {
        {{0, 0, 10}, 0, 0, 0, 0.0, 10},
        {{0, 0, -10}, 0, 0, 0, kPi, 10},
        {{0, 0, 0.00005}, 0, 0, 14, -1, -1},  // nothing written
        {{0, 0, 1}, 1.5, 0.5, 14, -1, -1},    // dh = 1 - 1.5 + 0.5 = 0
        {{3, 4, 0}, 0, 0, 0, kPi / 2, 5},
        {{3, 4, 5}, 0, 0, 0, kPi / 4, 5 * std::sqrt(2.0)},
        {{3, 4, -5}, 0, 0, 0, 3 * kPi / 4, 5 * std::sqrt(2.0)},
        {{3, 4, 0}, 1.6, 1.6 + 5, 0, kPi / 4, 5 * std::sqrt(2.0)},
    };
    for (const auto& c : cases) {
        const double p[3] = {0, 0, 0};
        // The presets must equal the -1 in the table's code 14 rows, which is how those rows prove
        // that nothing was written.
        double z = -1, s = -1, o3 = -1, o4 = -1;
        EXPECT_EQ(GeoHelperC::ZenithAndSlope(p, c.q, c.hp, c.hq, z, s, o3, o4), c.code);
        EXPECT_NEAR(z, c.zenith, 1e-14) << c.q[0] << "," << c.q[1] << "," << c.q[2];
        EXPECT_NEAR(s, c.slope, 1e-14) << c.q[0] << "," << c.q[1] << "," << c.q[2];
    }
}

// Code 14 means within tolerance, 15 beyond it, and 16 that the points cannot be compared: a
// coordinate the mode needs is undefined, or the mode or shape is unknown.
TEST(GeoHelper, ComparePoints) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct {
        double p[3], q[3];
        uint32_t mode;
        // In mode 3, shape 1 holds the spatial distance against th, while shape 0 judges height
        // apart from position. Offsets of 0.6 and 0.6 therefore fail the first (0.72 > 0.64) and
        // pass the second (0.6 < 0.8 twice).
        int32_t shape;
        double th, tv;
        int32_t expected;
    } const cases[] = {
        {{0, 0, 0}, {0.6, 0, 0.6}, 3, 1, 0.8, 0.8, 15},  // 0.72 > 0.64
        {{0, 0, 0}, {0.5, 0, 0.6}, 3, 1, 0.8, 0.8, 14},  // 0.61
        {{0, 0, 0}, {0.5, 0, 0.6}, 3, 1, 0.7, 0.8, 15},
        {{0, 0, 0}, {0.5, 0, 0.6}, 3, 1, 0.8, 0.0, 14},  // mode 3 radial uses th only
        {{0, 0, 0}, {0.6, 0, 0.6}, 3, 0, 0.8, 0.8, 14},
        {{0, 0, 0}, {0.6, 0, 0.9}, 3, 0, 0.8, 0.8, 15},
        {{0, 0, 0}, {0.6, 0, 0.9}, 2, 1, 0.8, 0.8, 15},
        {{0, 0, 0}, {0.6, 0, 0.7}, 2, 1, 0.8, 0.8, 14},
        {{0, 0, 0}, {0.6, 0, 99}, 1, 1, 0.8, 0.8, 14},
        {{0, 0, 0}, {0.6, 0.6, 99}, 1, 1, 0.8, 0.8, 15},
        {{0, 0, 0}, {9, 9, 0.7}, 0, 1, 0.0, 0.8, 14},
        {{0, 0, 0}, {9, 9, 0.9}, 0, 0, 0.0, 0.8, 15},
        {{U, U, 0}, {9, 9, 0.7}, 0, 0, 0.0, 0.8, 14},   // height only against full, mode 0
        {{U, U, 0}, {9, 9, 0.7}, 1, 0, 1.0, 0.8, 16},   // mode 1 needs positions
        {{0, 0, U}, {0, 0, 0}, 3, 0, 1, 1, 16},         // 2D point in a 3D mode
        {{0, 0, U}, {0, 0, 0}, 1, 0, 1, 1, 14},
        {{U, 0, U}, {0, 0, 0}, 1, 0, 1, 1, 16},         // no dimension
        {{nan, nan, 0}, {0, 0, 0}, 1, 0, 1, 1, 16},     // NaN is undefined as well
        {{0, 0, 0}, {0, 0, 0}, 4, 0, 1, 1, 16},
        {{0, 0, 0}, {0, 0, 0}, 1, 2, 1, 1, 16},
        {{0, 0, DBL_MAX - 1e292}, {0, 0, 0}, 1, 0, 1, 1, 14},  // a value near the mark is defined
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GeoHelperC::ComparePoints(c.p, c.q, c.mode, c.shape, c.th, c.tv), c.expected)
            << "mode " << c.mode << " shape " << c.shape << " q " << c.q[0] << "," << c.q[2];
    }
}

// Unlike in BearingAndDistance, the azimuth here starts at the first axis: (100, 0) gives 0 and
// (0, 100) gives pi / 2.
TEST(GeoHelper, GridInverse) {
    struct {
        double from[3], to[3];
        double hf, ht;
        // The code tells which results are meaningful: 11 all of them, 10 azimuth and horizontal
        // distance, 9 the height difference alone, 6 none, 14 coincident points.
        int32_t code;
        double az, zen, slope, hor, dh;
    } const cases[] = {
        {{0, 0, U}, {100, 0, U}, 0, 0, 10, 0, 0, 0, 100, 0},
        {{0, 0, U}, {0, 100, U}, 0, 0, 10, kPi / 2, 0, 0, 100, 0},
        {{0, 0, U}, {-100, 0, 5}, 0, 0, 10, kPi, 0, 0, 100, 0},
        {{0, 0, 0}, {0, -100, 0}, 0, 0, 11, 3 * kPi / 2, kPi / 2, 100, 100, 0},
        {{0, 0, 0}, {100, 0, 100}, 0, 0, 11, 0, kPi / 4, 100 * std::sqrt(2.0), 100, 100},
        {{0, 0, 10}, {30, 40, 8}, 1.5, 1.7, 11, std::atan2(40.0, 30.0), 0, 0, 50, -2 - 1.5 + 1.7},
        {{U, U, 10}, {0, 0, U}, 0, 0, 6, 0, 0, 0, 0, 0},
        {{U, U, U}, {0, 0, 0}, 0, 0, 6, 0, 0, 0, 0, 0},
        {{U, U, 10}, {U, U, 12}, 1, 0.5, 9, 0, 0, 0, 0, 1.5},
        {{U, U, 10}, {5, 5, 12}, 1, 0.5, 9, 0, 0, 0, 0, 1.5},
        {{1, 1, 1}, {1.00005, 1, 1.00005}, 0, 0, 14, 0, 0, 0, 0, 0},
        {{1, 1, U}, {1.00005, 1, U}, 0, 0, 14, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Every output is expected to be overwritten, with 0 where it has no meaning, so a
        // leftover -1 fails in any row.
        double az = -1, zen = -1, sl = -1, hor = -1, dh = -1;
        EXPECT_EQ(GeoHelperC::GridInverse(az, zen, sl, hor, dh, c.from, c.to, c.hf, c.ht), c.code)
            << c.to[0] << "," << c.to[1];
        EXPECT_NEAR(az, c.az, 1e-12) << c.to[0] << "," << c.to[1];
        // A zenith of 0 in a code 11 row means "not tabulated", so a truly vertical line could not
        // be listed this way. The one such row has dh = -2 - 1.5 + 1.7 = -1.8, which the slope
        // times the cosine of the zenith must reproduce.
        if (c.code == 11 && c.zen == 0) {
            // zenith and slope checked through their relations
            EXPECT_NEAR(std::cos(zen) * sl, c.dh, 1e-12);
        } else {
            EXPECT_NEAR(zen, c.zen, 1e-12);
            EXPECT_NEAR(sl, c.slope, 1e-12);
        }
        EXPECT_NEAR(hor, c.hor, 1e-12);
        EXPECT_NEAR(dh, c.dh, 1e-12);
    }
}

// AdjustAngle shifts by whole turns into a closed range, so 2 pi stays 2 pi in [0, 2 pi]. On
// failure the angle keeps its value. Magnitudes beyond 100 are refused, for the limits too: 10
// turns (about 63) pass, 20 turns (about 126) do not.
TEST(GeoHelper, AnglesIntoRanges) {
    const double twoPi = 2 * kPi;
    struct {
        double angle, lo, hi;
        bool ok;
        double expected;
    } const cases[] = {
        {7.0, 0, twoPi, true, 7.0 - twoPi},
        {-0.5, 0, twoPi, true, twoPi - 0.5},
        {150, 0, twoPi, false, 150},
        {1.0, 0, twoPi, true, 1.0},
        {twoPi, 0, twoPi, true, twoPi},
        {-kPi - 0.1, -kPi, kPi, true, kPi - 0.1},
        {3.5, 0, 1, false, 3.5},        // no whole turn lands in [0, 1]
        {1, 2, 2, false, 1},            // empty range
        {1, 3, 2, false, 1},
        {1, -101, 2, false, 1},
        {10 * twoPi + 0.25, 0, twoPi, true, 0.25},
        {20 * twoPi + 0.25, 0, twoPi, false, 20 * twoPi + 0.25},  // beyond 100
        {twoPi + 1e-11, 0, twoPi, true, 1e-11},
        {1.0 + 5e-11, 0, 1, false, 1.0 + 5e-11},  // a turn down overshoots the range
        {std::nan(""), 0, twoPi, false, 0},
    };
    for (const auto& c : cases) {
        double a = c.angle;
        EXPECT_EQ(AdjustAngle(a, c.lo, c.hi), c.ok) << c.angle;
        // NaN compares false with everything, so EXPECT_NEAR could not confirm it.
        if (std::isnan(c.angle))
            EXPECT_TRUE(std::isnan(a));
        else
            EXPECT_NEAR(a, c.expected, 1e-12) << c.angle;
    }

    struct {
        double in, out;
    } const norm[] = {
        {-0.5, twoPi - 0.5}, {twoPi, 0}, {3 * twoPi + 1, 1}, {-3 * twoPi - 1, twoPi - 1}, {0, 0},
        {1e6 + 0.0, std::fmod(1e6, twoPi)},
    };
    // This range is half open, in contrast to AdjustAngle: 2 pi itself becomes 0.
    for (const auto& n : norm) {
        double a = n.in;
        MAT::NormalizeAngle2Pi(a);
        EXPECT_NEAR(a, n.out, 1e-9) << n.in;
    }
    // Unbounded values leave the loops at once.
    double big = 1e300, inf = std::numeric_limits<double>::infinity();
    // Near 1e300 neighbouring doubles lie far more than 2 pi apart, so subtracting single turns
    // would never change the value. Just the range of the result is checked.
    MAT::NormalizeAngle2Pi(big);
    EXPECT_GE(big, 0.0);
    EXPECT_LT(big, twoPi);
    MAT::NormalizeAngle2Pi(inf);
    EXPECT_TRUE(std::isinf(inf));

    double m = 0;  // mathematical 0 (the first axis) is azimuth pi/2
    GeoHelperC::AzimuthFromMathAngle(m);
    EXPECT_NEAR(m, kPi / 2, 1e-15);
    // The tolerance applies to each axis by itself: q is off by 0.00009 on both and counts as the
    // same point, r is off by 0.00011 on one and does not.
    const double p[2] = {1, 1}, q[2] = {1.00009, 0.99991}, r[2] = {1.00011, 1};
    EXPECT_TRUE(MAT::IsSamePoint2D(p, q));
    EXPECT_FALSE(MAT::IsSamePoint2D(p, r));
}

}  // namespace
