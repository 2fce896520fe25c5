// Unit factors, angle splitting and packing, date conversions and bounds. Expected values
// were computed offline (Python floats and datetime).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "BSS_TestLogCapture.h"
#include "UTL_UnitConfig.h"
#include "UnitConst.h"
#include "UnitConv.h"

namespace {

// The double nearest to pi. UnitConst::PI is compared with it by EXPECT_EQ further down, so the
// two must agree to the last bit.
const double kPi = std::acos(-1.0);

// Adds the three parts without looking at a sign, so a negative angle is written by negating the
// whole result, as in -Rad(0, 30, 0). A minus on the degrees alone would leave the minutes and
// seconds pulling the other way.
double Rad(double d, double m, double s) { return (d + m / 60.0 + s / 3600.0) * kPi / 180.0; }

// Runs one table of function pointers and compares with EXPECT_EQ, not a tolerance. Reordering the
// factors of a product, or folding two of them into one constant, can change the last bit and fail
// here even though the unit is still right.
TEST(UnitFactors, ExactProducts) {
    struct {
        const char* name;
        double (*f)(double);
        double in, expected;
    } const cases[] = {
        {"foot", UTL::MetreToFoot, 1.0, 3.280839895},
        {"us foot", UTL::MetreToUsFoot, 1.0, 3.28083333333},
        {"us mile", UTL::MetreToUsMile, 1.0, 0.0006213699493769715},
        {"sq foot", UTL::SqMetreToSqFoot, 1.0, 10.763910416623613},
        {"us sq foot", UTL::SqMetreToUsSqFoot, 1.0, 10.763867361089238},
        {"acre", UTL::SqMetreToAcre, 1.0, 0.0002471053814671653},
        {"us acre", UTL::SqMetreToUsAcre, 1.0, 0.00024710439291682847},
        {"hectare", UTL::SqMetreToHectare, 25000.0, 2.5},
        {"cu foot", UTL::CubicMetreToCubicFoot, 1.0, 35.314666721064825},
        {"us cu foot", UTL::CubicMetreToUsCubicFoot, 1.0, 35.3144548338044},
        {"us cu yard", UTL::CubicMetreToUsCubicYard, 1.0, 1.307942771622385},
    };
    for (const auto& c : cases) EXPECT_EQ(c.f(c.in), c.expected) << c.name;
    // The cubic yard has to be the finished cubic foot product divided by 27. Multiplying by a
    // rounded 1/27 could differ in the last bit.
    EXPECT_EQ(UTL::CubicMetreToUsCubicYard(1.0), UTL::CubicMetreToUsCubicFoot(1.0) / 27);
    // The definitions round-trip to one unit.
    EXPECT_NEAR(UTL::MetreToUsMile(1609.347219), 1.0, 1e-15);
    // The two acres differ by about 4 parts in a million (4046.8564224 against 4046.872612 square
    // metres), far more than the 1e-15 allowed, so exchanging the factors would show.
    EXPECT_NEAR(UTL::SqMetreToAcre(4046.8564224), 1.0, 1e-15);
    EXPECT_NEAR(UTL::SqMetreToUsAcre(4046.872612), 1.0, 1e-15);
    EXPECT_EQ(UnitConst::PI, kPi);
    // The constant holds the flattening itself, about 0.00335, and not the 298.257 its name
    // suggests.
    EXPECT_EQ(UnitConst::WGS84_INV_FLATTENING, 1.0 / 298.257223563);
    // NaN stays NaN.
    EXPECT_TRUE(std::isnan(UTL::MetreToFoot(std::numeric_limits<double>::quiet_NaN())));
}

// Checks each row of inputs against the expected split. The sign is reported even when the angle
// is refused: -1e300 gives -1 with zeros, while NaN, which is not below zero, gives 1.
TEST(UnitAngles, DegToDMSModesAndCarries) {
    // 12 degrees 34 minutes 47.3 seconds tells the modes apart: 47.3 s goes down to 45 in steps of
    // 5 and up to 50 in steps of 10, it lifts 34 minutes to 35, and 34.79 minutes lift 12 degrees
    // to 13.
    const double a = 12.0 + 34.0 / 60.0 + 47.3 / 3600.0;
    struct {
        double deg;
        int32_t decimals, mode;
        int32_t sign, d, m;
        double s;
    } const cases[] = {
        {-0.5, 0, 0, -1, 0, 30, 0.0},
        {10.99999999, 3, 0, 1, 11, 0, 0.0},     // 59.99996 s + 0.0005 passes 60
        {10.9999999, 3, 0, 1, 11, 0, 0.0},
        {10.999999, 3, 0, 1, 10, 59, 59.9964},  // 59.9964 + 0.0005 stays below
        {10.999999, 2, 0, 1, 11, 0, 0.0},       // + 0.005 does not
        {10.999999, -1, 0, 1, 10, 59, 59.9964}, // negative decimals: no carry
        {a, 0, 0, 1, 12, 34, 47.3},
        {a, 0, 1, 1, 12, 34, 45.0},
        {a, 0, 2, 1, 12, 34, 50.0},
        {a, 0, 3, 1, 12, 35, 0.0},
        {a, 0, 4, 1, 13, 0, 0.0},
        {a, 0, 5, 1, 12, 34, 47.3},
        {a, 0, 6, 1, 12, 34, 47.0},
        {a, 0, 9, 1, 12, 34, 47.3},             // unknown mode: unrounded
        {5.0 + 59.0 / 60 + 45.0 / 3600, 0, 3, 1, 6, 0, 0.0},
        {5.0 + 12.0 / 60 + 58.0 / 3600, 0, 1, 1, 5, 13, 0.0},  // 60 s carries
        {359.0 + 59.0 / 60 + 56.0 / 3600, 0, 2, 1, 360, 0, 0.0},  // degrees never wrap here
        {7.0 + 29.9 / 60, 0, 4, 1, 7, 0, 0.0},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0, 1, 0, 0, 0.0},
        {-1e300, 0, 0, -1, 0, 0, 0.0},
    };
    // Declared before the loop so that it gathers the assertions of the whole table.
    AssertCapture cap;
    for (const auto& c : cases) {
        int32_t sign = 0, d = 0, m = 0;
        // Starts at -1 because many rows expect 0, which an output that was never written would
        // otherwise match.
        double s = -1;
        UTL::DegToDMS(c.deg, sign, d, m, s, c.decimals, c.mode);
        EXPECT_EQ(sign, c.sign) << c.deg << " mode " << c.mode;
        EXPECT_EQ(d, c.d) << c.deg << " mode " << c.mode;
        EXPECT_EQ(m, c.m) << c.deg << " mode " << c.mode;
        EXPECT_NEAR(s, c.s, 1e-6) << c.deg << " mode " << c.mode;
    }
    // The count of one also proves that NaN, the huge angle and the negative decimals pass without
    // an assertion.
    EXPECT_EQ(cap.Count(), 1u);  // the unknown mode
    EXPECT_NE(cap.Last().find("false"), std::string::npos);
    EXPECT_NE(cap.Last().find("UnitConv"), std::string::npos);

    int32_t sign = 0, d = 0, m = 0;
    double s = 0;
    UTL::RadToDMS(Rad(45, 30, 15.25), sign, d, m, s, 2, 0);
    EXPECT_EQ(d, 45);
    EXPECT_EQ(m, 30);
    EXPECT_NEAR(s, 15.25, 1e-9);
    EXPECT_NEAR(UTL::DMSToRad(1, 45, 30, 15.25), Rad(45, 30, 15.25), 1e-15);
    // The sign argument alone decides the direction: -45 enters by its magnitude, so the two minus
    // signs do not cancel, and the -3 seconds count as 0.
    EXPECT_NEAR(UTL::DMSToRad(-1, -45, 30, -3), -Rad(45, 30, 0), 1e-15);
}

// Covers the second rounding stage. With decimals -1 the split keeps 59.6 s and the integer
// rounding makes it 60; with decimals 0 the split has already carried to 360 degrees. Both routes
// must end at 0.
TEST(UnitAngles, RadToDMSIntCarriesAndWraps) {
    struct {
        double rad;
        int32_t decimals, mode;
        int32_t d, m, s;
    } const cases[] = {
        {Rad(359, 59, 59.6), -1, 0, 0, 0, 0},  // 60 s -> 60 min -> 360 deg -> 0
        {Rad(359, 59, 59.6), 0, 0, 0, 0, 0},
        {Rad(10, 59, 59.5), -1, 0, 11, 0, 0},
        {Rad(10, 59, 59.4), -1, 0, 10, 59, 59},
        {Rad(10, 20, 30.5), -1, 0, 10, 20, 31},  // half away from zero
        {Rad(180, 0, 0.2), 1, 0, 180, 0, 0},
    };
    for (const auto& c : cases) {
        // Zero is a legitimate result in several rows, so the outputs start at -1 to show that
        // they were written.
        int32_t sign = 0, d = -1, m = -1, s = -1;
        UTL::RadToDMSInt(c.rad, sign, d, m, s, c.decimals, c.mode);
        EXPECT_EQ(d, c.d) << c.rad;
        EXPECT_EQ(m, c.m) << c.rad;
        EXPECT_EQ(s, c.s) << c.rad;
    }
}

// Oversized parts are carried before packing: 125 minutes become 2 degrees 5 minutes, hence 2.05,
// and 150.5 s become 2 minutes 30.5 s, hence 1.02305. 59.9999 s is further than 1e-9 from 60 and
// stays as it is.
TEST(UnitAngles, PackedDMS) {
    struct {
        int32_t sign, d, m;
        double s, expected;
    } const cases[] = {
        {1, 10, 59, 59.9999999999, 11.0},  // counts as 60 and carries twice
        {1, 12, 34, 56.7, 12.34567},
        {-1, 12, 34, 56.7, -12.34567},
        {-1, -12, 34, 56.7, -12.34567},
        {1, 0, 125, -3, 2.05},
        {1, 1, 0, 150.5, 1.02305},
        {1, 1, 0, 59.9999, 1.00599999},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(UTL::PackDMS(c.sign, c.d, c.m, c.s), c.expected, 1e-12) << c.d << " " << c.s;
    // Decimals of -1 skip the carry, so 56.7 s reaches the packing unrounded. The tolerance is
    // wider than in the table because the angle has been through radians.
    EXPECT_NEAR(UTL::RadToPackedDMS(Rad(12, 34, 56.7), -1), 12.34567, 1e-10);
    // -0.30 means minus 30 minutes, not minus 0.3 degrees. The degrees are 0 and cannot hold the
    // minus, so it has to travel in the separate sign.
    EXPECT_NEAR(UTL::RadToPackedDMS(-Rad(0, 30, 0), -1), -0.30, 1e-10);
    // Carrying such minutes and seconds in 32-bit integers would overflow. The test asks for a
    // finite result and leaves its value open.
    EXPECT_TRUE(std::isfinite(UTL::PackDMS(1, 2147483647, 2147483647, 1e300)));
}

TEST(UnitDates, BoundsAreExact) {
    EXPECT_EQ(UTL::EarliestDate(), -313698.0);
    EXPECT_EQ(UTL::LatestDate(), 2973483.0);
}

// The day fraction is rounded to whole seconds before the date is split: 0.999995 of a day is
// 86399.568 s and becomes the next midnight, while 0.999994 is 86399.48 s and stays at 23:59:59.
// The upper bound admits the midnight itself, and 0.00001 day (0.864 s) later is refused.
TEST(UnitDates, DoubleToDateTime) {
    struct {
        double date;
        bool written;
        int32_t y, mo, d, h, mi, s;
    } const cases[] = {
        {51544.5, true, 2000, 1, 1, 12, 0, 0},
        {51544.999995, true, 2000, 1, 2, 0, 0, 0},  // 23:59:59.568 rounds up
        {51544.999994, true, 2000, 1, 1, 23, 59, 59},
        {60369.25, true, 2024, 2, 29, 6, 0, 0},
        {15078.75, true, 1900, 2, 28, 18, 0, 0},
        {2973483.0, true, 9999, 12, 31, 0, 0, 0},
        {-313699.0, false, 0, 0, 0, 0, 0, 0},
        {2973483.00001, false, 0, 0, 0, 0, 0, 0},
        {std::numeric_limits<double>::quiet_NaN(), false, 0, 0, 0, 0, 0, 0},
    };
    AssertCapture cap;
    size_t refused = 0;
    for (const auto& c : cases) {
        // No row expects -7, so finding it afterwards proves that a refused date left the output
        // alone.
        int32_t y = -7, mo = -7, d = -7, h = -7, mi = -7, s = -7;
        UTL::DoubleToDateTime(c.date, y, mo, d, h, mi, s);
        if (!c.written) {
            ++refused;
            EXPECT_EQ(y, -7) << c.date;
            EXPECT_EQ(mo, -7);
            EXPECT_EQ(s, -7);
            continue;
        }
        EXPECT_EQ(y, c.y) << c.date;
        EXPECT_EQ(mo, c.mo) << c.date;
        EXPECT_EQ(d, c.d) << c.date;
        EXPECT_EQ(h, c.h) << c.date;
        EXPECT_EQ(mi, c.mi) << c.date;
        EXPECT_EQ(s, c.s) << c.date;
    }
    // Ties the number of assertions to the number of refused rows, so an accepted date that
    // asserts, or a refused one that stays silent, upsets the total.
    EXPECT_EQ(cap.Count(), refused);
}

// Negative dates must be split with the floor, not by cutting towards zero: -1.5 is day -2 plus
// 0.5, that is 1858-11-15 12:00, and -0.25 is day -1 plus 0.75, that is 18:00 on the 16th. Unlike
// the whole-second version, 51544.999995 stays on its day with 59.568 s.
TEST(UnitDates, DoubleToDateTimeSec) {
    struct {
        double date;
        bool written;
        int32_t y, mo, d, h, mi;
        double s;
    } const cases[] = {
        {51544.5, true, 2000, 1, 1, 12, 0, 0.0},
        {51544.999995, true, 2000, 1, 1, 23, 59, 59.568},
        {60369.25, true, 2024, 2, 29, 6, 0, 0.0},
        {-313698.0, true, 1000, 1, 1, 0, 0, 0.0},
        {-313697.25, true, 1000, 1, 1, 18, 0, 0.0},  // before MJD 0: time of day from midnight
        {-1.5, true, 1858, 11, 15, 12, 0, 0.0},
        {-0.25, true, 1858, 11, 16, 18, 0, 0.0},
        {2973483.0, true, 9999, 12, 31, 0, 0, 0.0},
        {-313698.1, false, 0, 0, 0, 0, 0, 0.0},
        {2973483.5, false, 0, 0, 0, 0, 0, 0.0},
    };
    AssertCapture cap;
    size_t refused = 0;
    for (const auto& c : cases) {
        int32_t y = -7, mo = -7, d = -7, h = -7, mi = -7;
        double s = -7;
        UTL::DoubleToDateTimeSec(c.date, y, mo, d, h, mi, s);
        if (!c.written) {
            ++refused;
            EXPECT_EQ(y, -7) << c.date;
            EXPECT_EQ(s, -7.0);
            continue;
        }
        EXPECT_EQ(y, c.y) << c.date;
        EXPECT_EQ(mo, c.mo) << c.date;
        EXPECT_EQ(d, c.d) << c.date;
        EXPECT_EQ(h, c.h) << c.date;
        EXPECT_EQ(mi, c.mi) << c.date;
        // Near the latest date neighbouring doubles lie about 4e-5 s apart, so a much tighter
        // tolerance would ask for more than an MJD can hold.
        EXPECT_NEAR(s, c.s, 1e-4) << c.date;
    }
    EXPECT_EQ(cap.Count(), refused);
}

// The instance is created on demand and may be deleted by its user. Instance() must then build a
// new one, which requires that destruction is noticed and the old pointer is not handed out again.
TEST(UnitConfig, MetricByDefaultAndRecreatedAfterDestruction) {
    UTL::UnitConfigC& a = UTL::UnitConfigC::Instance();
    EXPECT_EQ(&a, &UTL::UnitConfigC::Instance());
    EXPECT_EQ(a.GetDistanceUnit(), 0u);
    EXPECT_EQ(a.GetAngleUnit(), 0u);
    EXPECT_EQ(a.GetAreaUnit(), 0u);
    EXPECT_EQ(a.GetVolumeUnit(), 0u);
    for (int i = 0; i < UTL::UnitConfigC::kSubjectCount; ++i) EXPECT_NE(a.GetSubject(i), nullptr);
    EXPECT_EQ(a.GetSubject(5), nullptr);
    EXPECT_EQ(a.GetSubject(-1), nullptr);
    // From here on the reference a dangles. The addresses of a and b are not compared, since the
    // allocator may reuse the memory.
    delete &a;
    UTL::UnitConfigC& b = UTL::UnitConfigC::Instance();
    EXPECT_EQ(b.GetDistanceUnit(), 0u);
    // Leaves no instance behind, so a later user starts from the defaults.
    delete &b;
}

}  // namespace
