// Meteorology and angle helpers against closed forms and worked values; text narrowing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>

#include "TBX_Helpers.h"

using namespace TBX;

namespace {

// Checks the meteorology, angle and text-narrowing helpers case by case. Two closed forms written
// out here give most of the humidity reference values, so a slip in the library cannot cancel
// itself out. Wet temperatures are solved by the library and put back into the closed form. Most
// refusal cases preload the output with a marker value and expect it back, because a refused call
// must report a code and leave the caller's variable alone.
constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Closed forms, written independently of the library: Magnus and the psychrometer.
double magnus(bool water, double t) {
    // The exponent is 0 at t = 0 for both constant pairs, so water and ice meet at 10^0.7857,
    // about 6.105.
    const double a = water ? 7.5 : 9.5, b = water ? 237.3 : 265.5;
    return std::pow(10.0, a * t / (b + t) + 0.7857);
}
double psychrometerHumidity(double p, double t, double tw) {
    // The dry temperature picks the constants, even when the wet one lies on the other side of
    // zero.
    const bool water = t >= 0.0;
    const double A = water ? 0.000662 : 0.000583;
    return 100.0 * (magnus(water, tw) - (t - tw) * p * A) / magnus(water, t);
}

// The limit of -200 degrees is itself accepted and -200.01 is not. Refused rows expect the -1 that
// E held before the call.
TEST(Meteorology, SaturationPressure) {
    struct {
        bool water;
        double t;
        uint32_t code;
        double E;
    } const cases[] = {
        {true, 0.0, 0, std::pow(10.0, 0.7857)},  {false, 0.0, 0, std::pow(10.0, 0.7857)},
        {true, 20.0, 0, magnus(true, 20.0)},      {false, -200.0, 0, magnus(false, -200.0)},
        {true, -200.0, 0, magnus(true, -200.0)},  {true, -200.01, kResultNotComputable, -1.0},
        {false, kNaN, kResultNotComputable, -1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        double E = -1.0;
        EXPECT_EQ(computeSaturationPressure(c.water, c.t, E), c.code);
        // The tolerance is relative because the pressures near -200 degrees are tiny, below 1e-27.
        // A fixed tolerance would accept any small number there.
        EXPECT_NEAR(E, c.E, 1e-12 * std::fabs(c.E));
    }
    double E = 0.0;
    computeSaturationPressure(true, 0.0, E);
    // A literal value, so this check does not rest on the closed form above.
    EXPECT_NEAR(E, 6.105, 0.001);
}

// The range is inclusive at 288 and 1302, with height 0 at 1013.25. Higher pressure gives a
// negative height: 1302 yields about -2003.
TEST(Meteorology, HeightFromPressure) {
    struct {
        double p;
        uint32_t code;
        double h;
    } const cases[] = {{1013.25, 0, 0.0},
                       {288.0, 0, -7990.0 * std::log(288.0 / 1013.25)},
                       {1302.0, 0, -7990.0 * std::log(1302.0 / 1013.25)},
                       {287.99, kResultRefused, 123.0},
                       {1302.01, kResultRefused, 123.0},
                       {kNaN, kResultRefused, 123.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p);
        double h = 123.0;
        EXPECT_EQ(computeHeightFromPressure(c.p, h), c.code);
        EXPECT_NEAR(h, c.h, 1e-9);
    }
    double h = 0.0;
    computeHeightFromPressure(288.0, h);
    EXPECT_NEAR(h, 10051.0, 1.0);
}

TEST(Meteorology, VapourPressureResidualAndDerivative) {
    double e = 0.0, r = 0.0, d = 0.0;
    ASSERT_EQ(computeVapourPressure(true, 1000.0, 20.0, 15.0, e), 0u);
    // The 5 is the dry minus the wet temperature, so the correction is 5 * 1000 * 0.000662 = 3.31.
    EXPECT_NEAR(e, magnus(true, 15.0) - 5.0 * 1000.0 * 0.000662, 1e-12);
    ASSERT_EQ(computeHumidityResidual(true, 50.0, 1000.0, 20.0, 15.0, r), 0u);
    // The residual is the humidity asked for minus the computed one: 50 - 58.77, about -8.77 here.
    EXPECT_NEAR(r, 50.0 - psychrometerHumidity(1000.0, 20.0, 15.0), 1e-9);
    // The derivative squares b + t, the dry temperature (not the wet one).
    ASSERT_EQ(computeHumidityDerivative(true, 1000.0, 20.0, 15.0, d), 0u);
    // 2.302585093 is ln 10, from differentiating the power of ten, and 257.3 is 237.3 + 20. The
    // negative last factor comes from the residual subtracting the computed humidity.
    const double want = (7.5 * 2.302585093 * 237.3 * magnus(true, 15.0) / (257.3 * 257.3) +
                         0.000662 * 1000.0) * (-100.0 / magnus(true, 20.0));
    EXPECT_NEAR(d, want, 1e-12);

    double keep = 7.0;
    EXPECT_EQ(computeVapourPressure(true, 1000.0, -201.0, 0.0, keep), kResultNotComputable);
    // The same unusable wet temperature gives a different code here than from the derivative, so
    // callers cannot test for one code alone.
    EXPECT_EQ(computeHumidityResidual(true, 0.0, 1000.0, 0.0, -201.0, keep), kResultOutOfRange);
    EXPECT_EQ(computeHumidityDerivative(true, 1000.0, 0.0, -201.0, keep), kResultNotComputable);
    EXPECT_EQ(keep, 7.0);
}

TEST(Meteorology, WetTemperature) {
    // rh = 100: the residual is 0 at x = t, so one pass returns the dry temperature.
    for (double t : {-20.0, 0.0, 25.0}) {
        double tw = 0.0;
        EXPECT_EQ(computeWetTemperature(1013.25, t, 100.0, tw), 0u);
        EXPECT_NEAR(tw, t, 1e-12);
    }
    // Converged results put back into the closed forms give the humidity asked for.
    struct {
        double p, t, rh;
    } const solved[] = {{1013.25, 20.0, 50.0}, {900.0, 35.0, 10.0}, {1200.0, 5.0, 80.0},
                        {700.0, -10.0, 60.0},  {288.0, 82.5, 0.0}};
    for (const auto& c : solved) {
        SCOPED_TRACE(c.t);
        // Starting from NaN makes an output that was never written fail both comparisons below.
        double tw = kNaN;
        ASSERT_EQ(computeWetTemperature(c.p, c.t, c.rh, tw), 0u);
        EXPECT_LE(tw, c.t);
        EXPECT_NEAR(psychrometerHumidity(c.p, c.t, tw), c.rh, 1e-3);
    }
    // Converging only in the 20th pass: the value is stored, the code says it was not.
    double tw = kNaN;
    // A failure code does not always mean an untouched output: here the value is written, while
    // the refused inputs below leave it as it was. The 82.5 degree row above, at the same
    // pressure, still succeeds.
    EXPECT_EQ(computeWetTemperature(288.0, 85.0, 0.0, tw), kResultNotComputable);
    EXPECT_NEAR(psychrometerHumidity(288.0, 85.0, tw), 0.0, 1e-3);

    // Each row breaks one limit and keeps the other inputs valid, so a dropped check shows up by
    // itself.
    struct {
        double p, t, rh;
    } const refused[] = {{287.0, 20.0, 50.0}, {1303.0, 20.0, 50.0}, {1000.0, -50.1, 50.0},
                         {1000.0, 100.1, 50.0}, {1000.0, 20.0, -0.1}, {1000.0, 20.0, 100.1},
                         {kNaN, 20.0, 50.0}, {1000.0, 20.0, kNaN}};
    for (const auto& c : refused) {
        double keep = 3.0;
        EXPECT_EQ(computeWetTemperature(c.p, c.t, c.rh, keep), kResultOutOfRange);
        EXPECT_EQ(keep, 3.0);
    }
}

TEST(Meteorology, RelativeHumidity) {
    double rh = -1.0;
    // The wet temperature comes before the dry one here, the reverse of the vapour pressure and
    // residual helpers. Equal temperatures cancel the correction, so the result is exactly 100.
    ASSERT_EQ(computeRelativeHumidity(1013.25, 20.0, 20.0, rh), 0u);
    EXPECT_EQ(rh, 100.0);
    ASSERT_EQ(computeRelativeHumidity(1013.25, 15.0, 20.0, rh), 0u);
    EXPECT_NEAR(rh, psychrometerHumidity(1013.25, 20.0, 15.0), 1e-9);

    // t = 0 uses the water constants, -0.01 the ice constants.
    ASSERT_EQ(computeRelativeHumidity(1000.0, -2.0, 0.0, rh), 0u);
    EXPECT_NEAR(rh, 100.0 * (magnus(true, -2.0) - 2.0 * 1000.0 * 0.000662) / magnus(true, 0.0),
                1e-9);
    ASSERT_EQ(computeRelativeHumidity(1000.0, -2.0, -0.01, rh), 0u);
    // 1.99 is -0.01 minus -2, the difference between dry and wet temperature.
    EXPECT_NEAR(rh, 100.0 * (magnus(false, -2.0) - 1.99 * 1000.0 * 0.000583) /
                        magnus(false, -0.01), 1e-9);

    double tw0 = 0.0;
    ASSERT_EQ(computeWetTemperature(1013.25, 20.0, 0.0, tw0), 0u);
    ASSERT_EQ(computeRelativeHumidity(1013.25, tw0 - 0.5, 20.0, rh), 0u);
    EXPECT_EQ(rh, 0.0);  // below the 0 % wet temperature: clamped
    // A wet temperature 0.5 below the 0 % value is clamped, but 1.01 below is refused, as is one
    // above the dry temperature.
    struct {
        double p, tw, t;
        uint32_t code;
    } const refused[] = {{1013.25, 20.5, 20.0, kResultNotComputable},
                         {1013.25, tw0 - 1.01, 20.0, kResultNotComputable},
                         {1013.25, 0.0, 101.0, kResultOutOfRange},
                         {287.0, 0.0, 20.0, kResultOutOfRange},
                         {1013.25, kNaN, 20.0, kResultNotComputable}};
    for (const auto& c : refused) {
        double keep = 5.0;
        EXPECT_EQ(computeRelativeHumidity(c.p, c.tw, c.t, keep), c.code) << c.tw;
        EXPECT_EQ(keep, 5.0);
    }
}

// Steep slopes give a fixed 1000 instead of the tangent: 80 degrees would be about 567. The value
// is positive even for -72, whereas -60 is still computed and keeps its sign.
TEST(Angles, SlopePercent) {
    struct {
        double degrees, percent;
    } const cases[] = {{45.0, 100.0}, {80.0, 1000.0}, {-72.0, 1000.0}, {0.0, 0.0},
                       {-60.0, -100.0 * std::sqrt(3.0)}};
    for (const auto& c : cases) {
        double p = 0.0;
        computeSlopePercent(c.degrees * kDeg, p);
        EXPECT_NEAR(p, c.percent, 1e-9) << c.degrees;
    }
}

// The result keeps the sign of the input and lies within one turn either way. Exactly 2 pi or -2
// pi stays as it is and does not become 0.
TEST(Angles, NormalizeAngle) {
    struct {
        double in, out;
    } const cases[] = {{7 * kPi, kPi},   {-3 * kPi, -kPi}, {2 * kPi, 2 * kPi}, {-2 * kPi, -2 * kPi},
                       {0.5, 0.5},       {64 * kPi + 1, 1.0}, {-(64 * kPi + 1), -1.0}};
    for (const auto& c : cases) {
        double a = c.in;
        normalizeAngle(a);
        EXPECT_NEAR(a, c.out, 1e-9) << c.in;
    }
    // Beyond the whole-turn steps: reduced at once into the same range.
    for (double big : {1e10, 1e17, 1e300, -1e300, std::numeric_limits<double>::max()}) {
        double a = big;
        normalizeAngle(a);
        EXPECT_LE(std::fabs(a), 2 * kPi) << big;
        EXPECT_EQ(a > 0, big > 0) << big;
        // Exact equality is intended. At 1e17 neighbouring doubles are 16 apart, so subtracting
        // single turns would not change the value at all.
        EXPECT_EQ(a, std::fmod(big, 2 * kPi)) << big;
    }
    for (double x : {kInf, -kInf, kNaN}) {
        double a = x;
        normalizeAngle(a);
        EXPECT_TRUE(std::isnan(a)) << x;
    }
}

// The bearing is pi/2 - x brought into -pi to pi. At the half turn both signs occur: 1.5 pi gives
// pi, but -pi/2 gives -pi. Inputs of 3 pi and -3 pi give 0, not a wrapped bearing.
TEST(Angles, MathToBearing) {
    struct {
        double x, bearing;
    } const cases[] = {{0.0, kPi / 2},        {kPi / 4, kPi / 4},      {kPi, -kPi / 2},
                       {1.5 * kPi, kPi},      {2 * kPi, kPi / 2},      {-kPi / 4, 3 * kPi / 4},
                       {-3 * kPi / 4, -3 * kPi / 4}, {-kPi / 2, -kPi}, {-2 * kPi, kPi / 2},
                       {3 * kPi, 0.0},        {-3 * kPi, 0.0}};
    for (const auto& c : cases) {
        double b = 99.0;
        mathToBearing(c.x, b);
        EXPECT_NEAR(b, c.bearing, 1e-12) << c.x;
    }
    double b = 0.0;
    mathToBearing(kNaN, b);
    EXPECT_TRUE(std::isnan(b));
}

TEST(Narrowing, ToNarrow) {
    const std::u16string forty(40, u'a');
    char out[33];
    std::memset(out, 'z', sizeof out);
    // The return value is the length of the source, 40, not the 32 characters that fit before the
    // terminator. A caller can detect truncation by comparing it with the size.
    EXPECT_EQ(toNarrow(out, forty.c_str(), 33), 40u);
    EXPECT_EQ(std::string(out), std::string(32, 'a'));

    char two[4] = "zzz";
    // A unit above 0xFF becomes a space, while U+00FF is kept as a single byte.
    EXPECT_EQ(toNarrow(two, u"\u20ac1", 4), 2u);
    EXPECT_STREQ(two, " 1");
    EXPECT_EQ(toNarrow(two, u"\u00ff", 4), 1u);
    EXPECT_STREQ(two, "\xff");

    char untouched[2] = {'q', 'q'};
    // Size 0 writes nothing, not even a terminator, and size 1 writes only the terminator. Both
    // still return the full length.
    EXPECT_EQ(toNarrow(untouched, u"abc", 0), 3u);
    EXPECT_EQ(untouched[0], 'q');
    EXPECT_EQ(toNarrow(untouched, u"abc", 1), 3u);
    EXPECT_EQ(untouched[0], '\0');
    EXPECT_EQ(toNarrow(two, static_cast<const char16_t*>(nullptr), 4), 0u);
    EXPECT_STREQ(two, "");
    // A view without a terminator is bounded by its length; a 0 unit ends the text.
    const char16_t noTerm[3] = {u'x', u'y', u'z'};
    EXPECT_EQ(toNarrow(two, std::u16string_view(noTerm, 2), 4), 2u);
    EXPECT_STREQ(two, "xy");
    EXPECT_EQ(toNarrow(two, std::u16string_view(u"a\0b", 3), 4), 1u);
    EXPECT_STREQ(two, "a");
}

TEST(Narrowing, CharToNarrow) {
    char out[2] = {'q', 'q'};
    charToNarrow(out, u'A');
    EXPECT_EQ(out[0], 'A');
    EXPECT_EQ(out[1], '\0');
    charToNarrow(out, u'\u0100');
    EXPECT_EQ(out[0], ' ');
    out[1] = 'q';
    charToNarrow(out, 0);
    EXPECT_EQ(out[0], '\0');
    // A zero character ends the text in the first byte, so the second is left alone; other
    // characters write both bytes.
    EXPECT_EQ(out[1], 'q');
}

}  // namespace
