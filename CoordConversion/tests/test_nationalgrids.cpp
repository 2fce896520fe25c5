// The customized national grids against PROJ on seeded random points inside each grid's
// area, their worked values, area bounds and the guards of the inverse iterations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include "ProjOracle.h"
#include "conversion/CVT_Error.h"
#include "projections/CVT_DutchGrid.h"
#include "projections/CVT_FinnishGrid.h"
#include "projections/CVT_HungarianGrid.h"
#include "projections/CVT_KrovakGrid.h"
#include "projections/CVT_NewZealandGrid.h"
#include "projections/CVT_RomanianGrid.h"
#include "projections/CVT_SwissGrid.h"

namespace {

using oracle::kDeg;
using GridFn = std::function<void(double, double, double&, double&)>;

// Some radians below are built from kPi and some from kDeg. The two ways can differ in the last
// bit, which matters where a tolerance is 0 or a bound is met exactly.
constexpr double kPi = 3.141592653589793;
// Serves two purposes: as an input it is the undefined coordinate, and as an expected value in
// kWorked it marks an output that is not compared.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// One radian is about one earth radius on the ground, so 1e-9 rad counts as 6.4 mm.
constexpr double kArcToMetre = 6.4e6;  // radians of latitude to metres, roughly

// One grid and the PROJ definition it is held against. The forward takes latitude and longitude in
// radians and gives (first, second); the inverse takes (first, second) and gives radians back.
struct OracleCaseS {
    const char* name;
    GridFn forward, inverse;
    std::string proj;   // PROJ definition
    bool projNorthSecond;  // PROJ gives (east, north): our first coordinate is PROJ's y
    double lat0, lat1, lon0, lon1;  // sampling box, degrees
    double forwardTolerance;  // metres
    double inverseTolerance;  // metres on the ground
    double roundTripTolerance;  // metres on the ground
};

// Our (first, second) from PROJ's (x, y).
void FromProj(const OracleCaseS& c, double x, double y, double& first, double& second) {
    // Swiss Bern comes from PROJ as (600000, 200000) and must become (200000, 600000). Krovak
    // needs no swap, since +axis=swu already makes PROJ answer southing first and westing second.
    if (c.projNorthSecond) {
        first = y;
        second = x;
    } else {
        first = x;
        second = y;
    }
}

// GoogleTest finds this overload through the argument's namespace. Without it a failing parameter
// would be printed as the raw bytes of the struct.
void PrintTo(const OracleCaseS& c, std::ostream* os) { *os << c.name; }

// Used by the series case in kOracleCases and again by the modified Krovak test, which compares
// against it before the correction.
const std::string kKrovakProj =
    "+proj=krovak +lat_0=49.5 +lon_0=24.83333333333333 +alpha=30.28813972222222 +k=0.9999 +x_0=0 +y_0=0 "
    "+ellps=bessel +axis=swu";

// Zone 3 and zone 2 of the KKJ grid as PROJ pipelines: TM at 27 degrees, the affine
// correction, then (zone 2) back to geodetic and TM at 24 degrees.
const std::string kKkjAffine =
    "+step +proj=affine +xoff=95.6925 +yoff=-61.5718 +s11=1.00000075 +s12=4.39e-6 +s21=-4.39e-6 +s22=1.00000075";
// The zone's 3000000 is added after the affine step because the correction is meant for eastings
// around 500000. Added before, it would go through s21 as well and move the northing by 4.39e-6 *
// 3000000, about 13 m. At 65 N, 27 E the easting is 500000.375 + 95.6925 + 4.39e-6 * 7211461, or
// 500127.73, and then 3500127.73.
const std::string kKkjZone3 = "+proj=pipeline +step +proj=tmerc +lon_0=27 +k=1 +x_0=500000 +ellps=intl " + kKkjAffine +
                              " +step +proj=affine +xoff=3000000";
// The inverse step undoes only the projection, so the affine shift stays in the latitude and
// longitude that the last step projects. The zone number needs no step of its own here, as it is
// part of x_0=2500000.
const std::string kKkjZone2 = "+proj=pipeline +step +proj=tmerc +lon_0=27 +k=1 +x_0=500000 +ellps=intl " + kKkjAffine +
                              " +step +inv +proj=tmerc +lon_0=27 +k=1 +x_0=500000 +ellps=intl"
                              " +step +proj=tmerc +lon_0=24 +k=1 +x_0=2500000 +ellps=intl";

// Tolerances belong to the row: 1 mm for the Swiss forward, half a metre for Stereo 70. Each box
// has to stay inside the area its functions accept, or the call throws and ends the test. The two
// KKJ rows share their functions, which pick the zone from the longitude, so each box also stays
// within 1.5 degrees of its own zone's meridian, 27 or 24.
const OracleCaseS kOracleCases[] = {
    {"Swiss LV03", CVT::Geo2Swiss, CVT::Swiss2Geo,
     "+proj=somerc +lat_0=46.95240555555556 +lon_0=7.43958333333333 +k_0=1 +x_0=600000 +y_0=200000 +ellps=bessel",
     true, 45.8, 47.8, 5.95, 10.5, 0.001, 0.001, 1e-6},
    {"Swiss LV95", CVT::Geo2SwissLV95, CVT::SwissLV952Geo,
     "+proj=somerc +lat_0=46.95240555555556 +lon_0=7.43958333333333 +k_0=1 +x_0=2600000 +y_0=1200000 +ellps=bessel",
     true, 45.8, 47.8, 5.95, 10.5, 0.001, 0.001, 1e-6},
    {"Hungarian EOV", CVT::Geo2Hungarian, CVT::Hungarian2Geo,
     "+proj=somerc +lat_0=47.14439372222222 +lon_0=19.04857177777778 +k_0=0.99993 +x_0=650000 +y_0=200000 "
     "+ellps=GRS67",
     true, 45.8, 48.5, 16.2, 22.8, 0.05, 0.05, 0.005},
    {"New Zealand Map Grid", CVT::Geo2NewZealand, CVT::NewZealand2Geo,
     "+proj=nzmg +lat_0=-41 +lon_0=173 +x_0=2510000 +y_0=6023150 +ellps=intl", true, -46.5, -34.5, 166.5, 178.5,
     0.001, 0.001, 1e-3},
    {"Dutch RD", CVT::Geo2Dutch, CVT::Dutch2Geo,
     "+proj=sterea +lat_0=52.15616055555555 +lon_0=5.38763888888889 +k=0.9999079 +x_0=155000 +y_0=463000 "
     "+ellps=bessel",
     true, 50.8, 53.5, 3.4, 7.2, 0.001, 0.001, 1e-5},
    {"Romanian Stereo 70", CVT::Geo2Romania, CVT::Romania2Geo,
     "+proj=sterea +lat_0=46 +lon_0=25 +k=0.99975 +x_0=500000 +y_0=500000 +ellps=krass", true, 43.7, 48.2, 20.3, 29.7,
     0.5, 0.5, 0.1},
    {"Krovak (series)", CVT::Geo2Krovak, CVT::Krovak2Geo, kKrovakProj, false, 47.8, 51.0, 12.2, 22.5, 0.05, 0.05,
     0.05},
    {"Finnish KKJ zone 3", CVT::Geo2Finnish, CVT::Finnish2Geo, kKkjZone3, true, 59.5, 70.0, 25.6, 28.4, 0.001, 0.01,
     0.01},
    {"Finnish KKJ zone 2", CVT::Geo2Finnish, CVT::Finnish2Geo, kKkjZone2, true, 59.5, 70.0, 22.6, 25.4, 0.001, 0.01,
     0.01},
};

// Needs no state of its own; everything a run uses comes from the parameter and is built in the
// test body.
class GridOracleTest : public ::testing::TestWithParam<OracleCaseS> {};

// Measures three worst distances over the same points and judges them only after the loop, so a
// failure reports the largest error and not the first one over the limit.
TEST_P(GridOracleTest, AgreesWithProjOnRandomPoints) {
    const OracleCaseS& c = GetParam();
    oracle::ProjC pj(c.proj);
    // The fixed seed gives the same points in each run, so a failure can be repeated.
    oracle::BoxSamplerC box(20261215, c.lat0, c.lat1, c.lon0, c.lon1);
    double worstForward = 0, worstInverse = 0, worstRoundTrip = 0;
    for (int i = 0; i < 400; ++i) {
        double lat, lon;
        box.Next(lat, lon);
        double first, second;
        c.forward(lat, lon, first, second);
        double px, py, pFirst, pSecond;
        pj.Forward(lat, lon, px, py);
        FromProj(c, px, py, pFirst, pSecond);
        worstForward = std::max(worstForward, std::hypot(first - pFirst, second - pSecond));

        // Inverse of PROJ's grid point, compared on the ground.
        double iLat, iLon;
        // Feeding PROJ's grid point instead of our own keeps the inverse test independent: an
        // error shared by our forward and inverse would cancel out in a plain round trip.
        c.inverse(pFirst, pSecond, iLat, iLon);
        // Longitude differences shrink with the cosine of the latitude. At 60 degrees 1e-9 rad of
        // longitude is 3.2 mm on the ground, against 6.4 mm for the same angle of latitude.
        worstInverse = std::max(worstInverse, std::hypot(iLat - lat, (iLon - lon) * std::cos(lat)) * kArcToMetre);

        double rLat, rLon;
        // This time our own forward result goes back in, which shows how well the pair fits
        // together. That limit can be far tighter than the agreement with PROJ, such as 1e-6 m
        // against 1e-3 m for the Swiss grids.
        c.inverse(first, second, rLat, rLon);
        worstRoundTrip =
            std::max(worstRoundTrip, std::hypot(rLat - lat, (rLon - lon) * std::cos(lat)) * kArcToMetre);
    }
    // Printed before the checks and also when they pass, so the margin left under each tolerance
    // can be read from the log.
    std::printf("[ agreement ] %-22s forward %.3g m, inverse %.3g m, round trip %.3g m\n", c.name, worstForward,
                worstInverse, worstRoundTrip);
    // EXPECT and not ASSERT, so that one run reports all three limits even if the first is broken.
    EXPECT_LT(worstForward, c.forwardTolerance) << c.name;
    EXPECT_LT(worstInverse, c.inverseTolerance) << c.name;
    EXPECT_LT(worstRoundTrip, c.roundTripTolerance) << c.name;
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name, and the names
// must be unique. "Krovak (series)" becomes "Krovak__series_", so two rows must not differ by
// punctuation alone.
INSTANTIATE_TEST_SUITE_P(Grids, GridOracleTest, ::testing::ValuesIn(kOracleCases),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             // The cast matters because std::isalnum is undefined for a negative
                             // char.
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// Worked values of the grids: (function, input, expected output, tolerance).
struct WorkedCaseS {
    // The inputs are latitude and longitude for a forward function and (first, second) for an
    // inverse. The tolerance has the unit of the outputs, metres or radians, and 0.0 demands the
    // exact double.
    const char* name;
    GridFn fn;
    double in1, in2, out1, out2, tolerance;
};

// On the central meridian the longitude difference is exactly 0, so the easting has to be the
// false easting to the last bit. That works only if the input is the very double meant, hence
// spellings such as kPi * x / 180 or x / (180 / kPi), which should not be tidied up. The "Dutch
// origin branch" row lies half a micrometre north of the origin, about 8e-14 rad, so the origin's
// own position must come back within 1e-10.
const WorkedCaseS kWorked[] = {
    {"Swiss Bern", CVT::Geo2Swiss, (46 + 57 / 60.0 + 8.66 / 3600) * kDeg, (7 + 26 / 60.0 + 22.5 / 3600) * kDeg,
     200000.0002, 600000.0000, 1e-4},
    {"Swiss lambda0 east exact", CVT::Geo2Swiss, 46.5 * kDeg, kPi * 7.439583333 / 180, kNaN, 600000.0, 0.0},
    {"Hungarian lambda0 east exact", CVT::Geo2Hungarian, 47.5 * kDeg, 19.048571777777777 / (180 / kPi), kNaN,
     650000.0, 0.0},
    {"NZMG origin", CVT::Geo2NewZealand, -41 * kDeg, 173 * kDeg, 6023150, 2510000, 1e-6},
    {"NZMG inverse origin", CVT::NewZealand2Geo, 6023150, 2510000, -41 / (180 / kPi), 173 / (180 / kPi), 0.0},
    {"Dutch origin", CVT::Dutch2Geo, 463000, 155000, 52.15616056 * kDeg, kPi * 5.387638889 / 180, 1e-10},
    {"Dutch origin forward", CVT::Geo2Dutch, 52.15616056 * kDeg, kPi * 5.387638889 / 180, 463000, 155000, 1e-3},
    {"Dutch origin branch", CVT::Dutch2Geo, 463000.0000005, 155000, 52.15616056 * kDeg, kPi * 5.387638889 / 180,
     1e-10},
    {"Romania inverse origin", CVT::Romania2Geo, 500000, 500000, 46.0 / 180 * kPi, 25.0 / 180 * kPi, 0.0},
    {"Krovak series", CVT::Geo2Krovak, 50 * kDeg, 14.5 * kDeg, 1053490.739, 738632.384, 1e-3},
    {"Krovak modified", CVT::Geo2KrovakModified, 50 * kDeg, 14.5 * kDeg, 1053490.718, 738632.393, 1e-3},
    {"KKJ zone 3", CVT::Geo2Finnish, 65 * kDeg, 27 * kDeg, 7211461.09, 3500127.73, 0.01},
    {"KKJ zone 2", CVT::Geo2Finnish, 60 * kDeg, 24 * kDeg, 6654176.11, 2500127.63, 0.01},
};

TEST(GridWorkedValues, MatchTheDefinitions) {
    for (const WorkedCaseS& c : kWorked) {
        double o1 = 0, o2 = 0;
        c.fn(c.in1, c.in2, o1, o2);
        // Any comparison with NaN is false, so EXPECT_NEAR would fail on these rows whatever the
        // function returned.
        if (!std::isnan(c.out1)) {
            EXPECT_NEAR(o1, c.out1, c.tolerance) << c.name;
        }
        EXPECT_NEAR(o2, c.out2, c.tolerance) << c.name;
    }
}

TEST(GridWorkedValues, DutchAtTheSphericalOriginIsExact) {
    // Find the ellipsoidal latitude whose spherical latitude is b0: the inverse of the origin.
    double lat, lon, n, e;
    // The worked row enters the origin's latitude rounded to 52.15616056; here the forward gets
    // the latitude exactly as the inverse answers it, which puts it at or next to the centre.
    CVT::Dutch2Geo(463000, 155000, lat, lon);
    CVT::Geo2Dutch(lat, lon, n, e);
    EXPECT_NEAR(n, 463000, 1e-3);
    EXPECT_NEAR(e, 155000, 1e-3);
    // A NaN fails the two comparisons above as well; this line makes that cause visible in the
    // report.
    EXPECT_FALSE(std::isnan(n) || std::isnan(e));
}

TEST(GridWorkedValues, KrovakModifiedInverseAndCorrection) {
    double X, Y, lat, lon;
    CVT::Geo2KrovakModified(50 * kDeg, 14.5 * kDeg, X, Y);
    CVT::KrovakModified2Geo(X, Y, lat, lon);
    // 1e-13 rad is less than a micrometre on the ground.
    EXPECT_NEAR(lat, 50 * kDeg, 1e-13);
    EXPECT_NEAR(lon, 14.5 * kDeg, 1e-13);

    // Before the correction selector 17 is the rigorous Krovak: compare with PROJ.
    oracle::ProjC pj(kKrovakProj);
    oracle::BoxSamplerC box(17, 48.0, 51.0, 12.2, 22.5);
    double worst = 0, worstRoundTrip = 0;
    for (int i = 0; i < 300; ++i) {
        double la, lo, px, py, dX, dY, X2, Y2, la2, lo2;
        box.Next(la, lo);
        CVT::Geo2KrovakModified(la, lo, X2, Y2);
        pj.Forward(la, lo, px, py);
        // The correction is evaluated at the uncorrected point and then subtracted, so X2 should
        // equal px - dX. Its size can be seen in kWorked at 50 N, 14.5 E, where the series and
        // modified rows differ by 21 mm in X and 9 mm in Y, well above the 1 mm allowed here.
        CVT::KrovakModifiedCorrection(px, py, dX, dY);
        worst = std::max(worst, std::hypot(X2 - (px - dX), Y2 - (py - dY)));
        CVT::KrovakModified2Geo(X2, Y2, la2, lo2);
        // Plain radians, not scaled by the cosine of the latitude; the limit of 1e-12 is about 6
        // micrometres.
        worstRoundTrip = std::max(worstRoundTrip, std::hypot(la2 - la, lo2 - lo));
    }
    std::printf("[ agreement ] Krovak (modified)      forward %.3g m before correction, round trip %.3g rad\n", worst,
                worstRoundTrip);
    EXPECT_LT(worst, 1e-3);
    EXPECT_LT(worstRoundTrip, 1e-12);

    // At the origin longitude the uncorrected Y is 0, so Y is minus the correction's dY.
    double Xo, Yo, dX, dY;
    CVT::Geo2KrovakModified(49.5 * kDeg, 24.83333333333333 * kDeg, Xo, Yo);
    // The correction wants the uncorrected X, but only the corrected Xo = X - dX is known. This
    // first call, made at Xo, gives a close estimate of dX.
    CVT::KrovakModifiedCorrection(Xo + 0.0, 0.0, dX, dY);
    double dX2, dY2;
    // Xo + dX is the uncorrected X to a good approximation, so dY2 is the value the forward
    // subtracted from Y = 0.
    CVT::KrovakModifiedCorrection(Xo + dX, 0.0, dX2, dY2);
    EXPECT_NEAR(Yo, -dY2, 1e-6);
}

TEST(GridWorkedValues, LV95IsLV03Shifted) {
    double n1, e1, n8, e8;
    CVT::Geo2Swiss(46.8 * kDeg, 8.1 * kDeg, n1, e1);
    CVT::Geo2SwissLV95(46.8 * kDeg, 8.1 * kDeg, n8, e8);
    // Exact equality asks LV95 to be the LV03 result plus whole millions. A separate calculation
    // with its own false origin could differ in the last bits.
    EXPECT_EQ(n8, n1 + 1000000);
    EXPECT_EQ(e8, e1 + 2000000);
    double la1, lo1, la8, lo8;
    CVT::Swiss2Geo(200000, 600000, la1, lo1);
    CVT::SwissLV952Geo(1200000, 2600000, la8, lo8);
    // 1200000 - 1000000 and 2600000 - 2000000 are exact in doubles, so both inverses start from
    // identical numbers and must end in identical ones.
    EXPECT_EQ(la1, la8);
    EXPECT_EQ(lo1, lo8);
}

TEST(GridWorkedValues, FinnishZoneSelection) {
    double n, e;
    // The millions of the easting are the zone number. 19.49 degrees still gives zone 0, while
    // 19.5 and 28.5, the limits themselves, belong to the higher zones 1 and 4.
    CVT::Geo2Finnish(62 * kDeg, 19.49 * kDeg, n, e);
    EXPECT_LT(e, 1000000);
    CVT::Geo2Finnish(62 * kDeg, 19.5 / (180 / kPi), n, e);
    EXPECT_GE(e, 1000000);
    EXPECT_LT(e, 2000000);
    CVT::Geo2Finnish(62 * kDeg, 28.5 / (180 / kPi), n, e);
    EXPECT_GE(e, 4000000);
    double lat, lon;
    // Zone 4 has its meridian at 30 degrees and easting 4500000, so this point lies 150 km east of
    // it. Near 63 N that is about 0.052 rad, or 3 degrees; taking a neighbouring zone's meridian
    // would miss by as much and break the 0.01 limit.
    CVT::Finnish2Geo(7000000, 4650000, lat, lon);
    EXPECT_NEAR(lon, 30 * kDeg + (150000 / 6.39e6 / std::cos(lat)), 0.01);
}

// Area bounds and failures: (function, input, expected to fail, detail).
struct AreaCaseS {
    // A row that fails must have a detail, because it is appended to the general text of error 21.
    // Rows that pass carry nullptr, which is not read.
    const char* name;
    GridFn fn;
    double in1, in2;
    bool fails;
    const char* detail;
};

// Bounds are inclusive where a row says so: 48.1 degrees passes, and 1e-9 rad more, about 6 mm, is
// refused. An inverse can refuse a point for two reasons, its own box or a result outside the
// forward's area. Easting 2700000 shows the second: 200 km east of the 24 degree meridian at this
// northing is close to 28 degrees, where the forward would use zone 3.
const AreaCaseS kAreas[] = {
    {"Swiss upper latitude bound", CVT::Geo2Swiss, kPi * 48.1 / 180, 8 * kDeg, false, nullptr},
    {"Swiss above latitude bound", CVT::Geo2Swiss, kPi * 48.1 / 180 + 1e-9, 8 * kDeg, true, "Outside of Swiss projection"},
    // The corners of the inverse's box lie outside the forward's area, and are refused both ways.
    {"Swiss inverse corner low", CVT::Swiss2Geo, 0, 400000, true, "Outside of Swiss projection"},
    {"Swiss inverse corner high", CVT::Swiss2Geo, 350000, 900000, true, "Outside of Swiss projection"},
    {"Swiss inverse inside both", CVT::Swiss2Geo, 80000, 500000, false, nullptr},
    {"Swiss inverse below", CVT::Swiss2Geo, -0.001, 600000, true, "Outside of Swiss projection"},
    {"LV95 inverse shifted east low", CVT::SwissLV952Geo, 1200000, 2300000, true, "Outside of Swiss projection"},
    {"Hungarian inverse bound", CVT::Hungarian2Geo, -30125, 650000, false, nullptr},
    // The forward's image of its area reaches south of -30 km and west of 331 km.
    {"Hungarian inverse below", CVT::Hungarian2Geo, -40000, 650000, false, nullptr},
    {"Hungarian inverse west", CVT::Hungarian2Geo, 150000, 320000, false, nullptr},
    {"Hungarian inverse south of the area", CVT::Hungarian2Geo, -48000, 650000, true,
     "Outside of Hungarian projection"},
    {"Hungarian inverse beyond the box", CVT::Hungarian2Geo, -50000.01, 650000, true,
     "Outside of Hungarian projection"},
    {"NZMG latitude -33.4", CVT::Geo2NewZealand, -33.4 * kDeg, 173 * kDeg, true, "Outside of New Zealand projection"},
    {"NZMG latitude -33.5", CVT::Geo2NewZealand, kPi * -33.5 / 180, 173 * kDeg, false, nullptr},
    {"NZMG inverse below", CVT::NewZealand2Geo, 5199999, 2510000, true, "Outside of New Zealand projection"},
    {"NZMG inverse south of the area", CVT::NewZealand2Geo, 5200000, 2510000, true,
     "Outside of New Zealand projection"},
    {"NZMG inverse inside", CVT::NewZealand2Geo, 5250000, 2510000, false, nullptr},
    // The forward's image of its area reaches north of 6.8 million.
    {"NZMG inverse north", CVT::NewZealand2Geo, 6830000, 2510000, false, nullptr},
    {"Romania latitude bound", CVT::Geo2Romania, kPi * 48.5 / 180, 25 * kDeg, false, nullptr},
    {"Romania inverse below", CVT::Romania2Geo, 199999.9, 500000, true, "Outside of Romania projection"},
    {"Krovak longitude above", CVT::Geo2Krovak, 50 * kDeg, 23.0001 * kDeg, true,
     "Outside of Chech. rep. & Slovakia projection"},
    {"Krovak inverse X below", CVT::Krovak2Geo, 849999, 600000, true, "Outside of Chech. rep. & Slovakia projection"},
    {"KKJ inverse east bound", CVT::Finnish2Geo, 7000000, 4675000, true, "Outside of Finish projection"},
    {"KKJ inverse east inside", CVT::Finnish2Geo, 7000000, 4650000, false, nullptr},
    {"KKJ inverse zone 2 in zone 3's longitudes", CVT::Finnish2Geo, 7000000, 2700000, true,
     "Outside of Finish projection"},
    {"KKJ inverse east below", CVT::Finnish2Geo, 7000000, 529999, true, "Outside of Finish projection"},
    // Non-finite coordinates are refused before an inverse iteration can run away.
    {"Swiss inverse NaN", CVT::Swiss2Geo, kNaN, 600000, true, "Outside of Swiss projection"},
    {"Swiss inverse infinite east", CVT::Swiss2Geo, 200000, INFINITY, true, "Outside of Swiss projection"},
    {"Dutch inverse NaN", CVT::Dutch2Geo, 463000, kNaN, true, "Outside of Dutch projection: not a finite number"},
    {"Dutch inverse infinite", CVT::Dutch2Geo, -INFINITY, 155000, true, "Outside of Dutch projection: not a finite number"},
    {"KKJ inverse NaN", CVT::Finnish2Geo, kNaN, 3500000, true, "Outside of Finish projection"},
    {"KKJ inverse NaN east", CVT::Finnish2Geo, 7000000, kNaN, true, "Outside of Finish projection"},
};

TEST(GridAreas, BoundsAndFailures) {
    for (const AreaCaseS& c : kAreas) {
        double o1 = 0, o2 = 0;
        if (!c.fails) {
            // Only the absence of a failure is checked here; the converted values are covered by
            // the worked and PROJ tests.
            EXPECT_NO_THROW(c.fn(c.in1, c.in2, o1, o2)) << c.name;
            continue;
        }
        try {
            c.fn(c.in1, c.in2, o1, o2);
            // Reached only if the call returned. Without it a function that stopped refusing the
            // point would pass silently.
            ADD_FAILURE() << c.name << " did not fail";
        } catch (const CVT::ErrorC& e) {
            EXPECT_EQ(e.GetId(), 21u) << c.name;
            // Both sides are std::string so that the text is compared and not the pointers.
            EXPECT_EQ(std::string(e.what()), std::string("Point is outside the projection! ") + c.detail) << c.name;
        }
    }
}

TEST(GridAreas, ExtremeFiniteInputEndsTheInverseIteration) {
    // Far outside any sensible area the Dutch inverse either converts or fails with id 21;
    // it never loops.
    for (double v : {1e7, -1e9, 1e300, -1e300}) {
        double lat, lon;
        try {
            // Any result is accepted. A loop that did not end would show up as a test that never
            // finishes, not as a failed check.
            CVT::Dutch2Geo(v, v, lat, lon);
        } catch (const CVT::ErrorC& e) {
            EXPECT_EQ(e.GetId(), 21u) << v;
        }
    }
}

TEST(GridAreas, NaNInForwardStaysNaN) {
    // The undefined coordinate passes the forward area tests (as specified) and stays undefined.
    double n, e;
    // Comparisons with NaN are false, so a test for "below" or "above" a bound does not trigger.
    // The inverses differ: their NaN rows in kAreas expect error 21.
    CVT::Geo2Dutch(kNaN, 5 * kDeg, n, e);
    EXPECT_TRUE(std::isnan(n));
    CVT::Geo2KrovakModified(kNaN, 15 * kDeg, n, e);
    EXPECT_TRUE(std::isnan(n));
}

}  // namespace
