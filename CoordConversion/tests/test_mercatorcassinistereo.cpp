// Mercator, Cassini-Soldner and double stereographic against PROJ's merc, cass and sterea,
// with the parameter checks, the origin cases and the guards of the inverse iterations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include "CvtTestSupport.h"
#include "ProjOracle.h"
#include "conversion/CVT_Error.h"
#include "projections/CVT_CassiniSoldner.h"
#include "projections/CVT_DoubleStereographic.h"
#include "projections/CVT_Mercator.h"

namespace {

using cvttest::Caught;
using oracle::kDeg;
// The double nearest to pi. The parameter checks use it as a central meridian right on the limit,
// which has to be accepted.
constexpr double kPi = 3.141592653589793;
constexpr double kA = 6377397.155, kF = 1 / 299.1528128;  // Bessel 1841
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Fn = std::function<void(double, double, double&, double&)>;

// One projection under test next to its PROJ equivalent. Both functions put the north-south value
// first: forward takes latitude and longitude in radians and gives northing and easting, inverse
// goes the other way.
struct OracleCaseS {
    const char* name;
    Fn forward, inverse;
    // Must describe the same parameters as the constants behind forward and inverse, or the
    // comparison measures the mismatch instead of the formulas.
    std::string proj;
    // Sampling box in degrees, unlike the radians that the functions take.
    double lat0, lat1, lon0, lon1;
    // The grid tolerance is in metres, the angle tolerance in radians; the latter serves both the
    // inverse and the round trip.
    double gridTolerance, angleTolerance;
};

// The false easting comes before the false northing, the reverse of the argument order in the
// forward and inverse calls. These constants are built during static initialisation, so a set-up
// that throws here ends the program before a test runs.
const CVT::MercatorConstS kMerc = CVT::SetUpMercator({1000000, 2000000, 12 * kDeg}, kA, kF);
const CVT::CassiniSoldnerConstS kCass = CVT::SetUpCassiniSoldner({170251.555, 126867.909, 31.73409694 * kDeg,
                                                                   35.21208055 * kDeg},
                                                                  kA, kF);
// Order: false easting, false northing, latitude and longitude of origin in radians, scale factor.
const CVT::DoubleStereographicConstS kSter =
    CVT::SetUpDoubleStereographic({155000, 463000, 52.15616055555555 * kDeg, 5.38763888888889 * kDeg, 0.9999079}, kA, kF);

// Drops the scale and convergence outputs so that the call fits the Fn signature; the factors have
// their own test.
void SterFwd(double la, double lo, double& n, double& e) {
    double k, g;
    CVT::DoubleStereographicForward(kSter, la, lo, n, e, k, g);
}

// Other tests pick rows by index, 0 for Mercator and 2 for double stereographic, so keep the
// order. The Mercator box runs from -168 to 180 degrees because the meridian is 12: the longitude
// difference stays within -180 to 168 and needs no wrapping.
const OracleCaseS kCases[] = {
    {"Mercator", [](double la, double lo, double& n, double& e) { CVT::MercatorForward(kMerc, la, lo, n, e); },
     [](double n, double e, double& la, double& lo) { CVT::MercatorInverse(kMerc, n, e, la, lo); },
     "+proj=merc +lon_0=12 +x_0=1000000 +y_0=2000000 +ellps=bessel", -80, 80, -168, 180, 1e-6, 1e-9},
    {"Cassini-Soldner",
     [](double la, double lo, double& n, double& e) { CVT::CassiniSoldnerForward(kCass, la, lo, n, e); },
     [](double n, double e, double& la, double& lo) { CVT::CassiniSoldnerInverse(kCass, n, e, la, lo); },
     "+proj=cass +lat_0=31.73409694 +lon_0=35.21208055 +x_0=170251.555 +y_0=126867.909 +ellps=bessel", 29.7, 33.7, 33.7,
     36.7, 1e-3, 1e-9},
    {"double stereographic", SterFwd,
     [](double n, double e, double& la, double& lo) { CVT::DoubleStereographicInverse(kSter, n, e, la, lo); },
     "+proj=sterea +lat_0=52.15616055555555 +lon_0=5.38763888888889 +k=0.9999079 +x_0=155000 +y_0=463000 "
     "+ellps=bessel",
     47, 57, -2, 13, 1e-6, 1e-13},
};

TEST(GeneralProjections, AgreeWithProjOnRandomPoints) {
    for (const OracleCaseS& c : kCases) {
        oracle::ProjC pj(c.proj);
        oracle::BoxSamplerC box(127, c.lat0, c.lat1, c.lon0, c.lon1);
        double worstGrid = 0, worstInverse = 0, worstRoundTrip = 0;
        for (int i = 0; i < 400; ++i) {
            double lat, lon, n, e, px, py, la, lo;
            box.Next(lat, lon);
            c.forward(lat, lon, n, e);
            pj.Forward(lat, lon, px, py);
            // PROJ returns x as easting and y as northing, so the pairs are crossed: n against py,
            // e against px.
            worstGrid = std::max(worstGrid, std::hypot(n - py, e - px));
            // Feeding PROJ's coordinates to the inverse tests it independently of our forward. The
            // round trip below uses our own coordinates and shows whether the two directions fit
            // each other.
            c.inverse(py, px, la, lo);
            worstInverse = std::max(worstInverse, std::hypot(la - lat, lo - lon));
            c.inverse(n, e, la, lo);
            worstRoundTrip = std::max(worstRoundTrip, std::hypot(la - lat, lo - lon));
        }
        std::printf("[ agreement ] %-22s forward %.3g m, inverse %.3g rad, round trip %.3g rad\n", c.name, worstGrid,
                    worstInverse, worstRoundTrip);
        EXPECT_LT(worstGrid, c.gridTolerance) << c.name;
        EXPECT_LT(worstInverse, c.angleTolerance) << c.name;
        EXPECT_LT(worstRoundTrip, c.angleTolerance) << c.name;
    }
}

TEST(GeneralProjections, DoubleStereographicFactorsAgreeWithProj) {
    oracle::ProjC pj(kCases[2].proj);
    oracle::BoxSamplerC box(11, 49, 55, 1, 10);
    double worstScale = 0, worstConv = 0;
    for (int i = 0; i < 200; ++i) {
        // pc and pk are PROJ's convergence and scale, in that order, while our forward returns
        // scale first.
        double lat, lon, n, e, k, g, pc, pk;
        box.Next(lat, lon);
        CVT::DoubleStereographicForward(kSter, lat, lon, n, e, k, g);
        pj.Factors(lat, lon, pc, pk);
        worstScale = std::max(worstScale, std::fabs(k - pk));
        worstConv = std::max(worstConv, std::fabs(g - pc));
    }
    std::printf("[ agreement ] double stereographic scale %.3g, convergence %.3g rad\n", worstScale, worstConv);
    // The scale is the sphere's stereographic scale; it leaves out the small scale of the
    // conformal mapping from the ellipsoid to the Gaussian sphere.
    EXPECT_LT(worstScale, 1e-6);
    // A tighter limit than for the scale is possible because a conformal mapping that takes
    // meridians to meridians leaves the convergence unchanged.
    EXPECT_LT(worstConv, 1e-9);
}

TEST(GeneralProjections, Origins) {
    double n, e, lat, lon;
    // The meridian is the same expression as in kMerc, so the longitude difference is exactly zero
    // and the easting can be compared without a tolerance.
    CVT::MercatorForward(kMerc, 0, 12 * kDeg, n, e);
    EXPECT_NEAR(n, 2000000, 1e-9);
    EXPECT_EQ(e, 1000000);
    CVT::MercatorInverse(kMerc, 2000000, 1000000, lat, lon);
    EXPECT_EQ(lat, 0.0);
    EXPECT_EQ(lon, 12 * kDeg);

    CVT::CassiniSoldnerForward(kCass, 31.73409694 * kDeg, 35.21208055 * kDeg, n, e);
    EXPECT_EQ(n, 126867.909);
    EXPECT_EQ(e, 170251.555);

    double k, g;
    CVT::DoubleStereographicInverse(kSter, 463000, 155000, lat, lon);  // the r = 0 branch
    EXPECT_NEAR(lat, 52.15616055555555 * kDeg, 1e-12);
    EXPECT_NEAR(lon, 5.38763888888889 * kDeg, 1e-12);
    // At the origin the point scale equals the scale factor parameter, and grid north coincides
    // with true north.
    CVT::DoubleStereographicForward(kSter, 52.15616055555555 * kDeg, 5.38763888888889 * kDeg, n, e, k, g);
    EXPECT_NEAR(k, 0.9999079, 1e-12);
    EXPECT_NEAR(g, 0.0, 1e-15);
    // Convergence: positive east of the central meridian, negative west, mirror-symmetric.
    double gEast, gWest;
    CVT::DoubleStereographicForward(kSter, 53 * kDeg, 7 * kDeg, n, e, k, gEast);
    // Reflects 7 degrees across the central meridian: 2 * 5.38763888888889 - 7 = 3.77527777777778,
    // so both points lie 1.61236111111111 degrees from it.
    CVT::DoubleStereographicForward(kSter, 53 * kDeg, (2 * 5.38763888888889 - 7) * kDeg, n, e, k, gWest);
    EXPECT_GT(gEast, 0);
    EXPECT_NEAR(gWest, -gEast, 1e-12);
}

struct CheckCaseS {
    const char* name;
    std::function<void()> setUp;
    // Otherwise the text expected after the general message of error 20.
    const char* detail;  // null: passes
};

// Tries values on and just past the limits: 3.1416 exceeds pi by about 0.000007, and 1.6 exceeds
// pi/2, about 1.5708. "Cassini latitude first" breaks both limits, with 1.6 and 4.0, so its
// message proves that latitude is checked before the meridian. The texts are compared character by
// character and must match the library's spelling.
TEST(GeneralProjections, ParameterChecks) {
    const CheckCaseS cases[] = {
        {"Mercator meridian pi", [] { CVT::SetUpMercator({0, 0, kPi}, kA, kF); }, nullptr},
        {"Mercator meridian 3.1416", [] { CVT::SetUpMercator({0, 0, 3.1416}, kA, kF); },
         "Invalid Mercator Projection Parameter: Central Meridian"},
        {"Cassini latitude first", [] { CVT::SetUpCassiniSoldner({0, 0, 1.6, 4.0}, kA, kF); },
         "Invalid Cassisi-Soldner Projection Parameter: Latitude of Origin"},
        {"Cassini meridian", [] { CVT::SetUpCassiniSoldner({0, 0, 0.5, -3.2}, kA, kF); },
         "Invalid Cassisi-Soldner Projection Parameter: Central Meridian"},
        {"stereographic latitude", [] { CVT::SetUpDoubleStereographic({0, 0, -1.6, 0, 1}, kA, kF); },
         "Invalid DoubleStereographic Projection Parameter: Latitude of Origin"},
        {"stereographic meridian", [] { CVT::SetUpDoubleStereographic({0, 0, 0.5, 3.2, 1}, kA, kF); },
         "Invalid DoubleStereographic Projection Parameter: Central Meridian"},
        {"stereographic scale 0.9", [] { CVT::SetUpDoubleStereographic({0, 0, 0.5, 0, 0.9}, kA, kF); }, nullptr},
        {"stereographic scale 1.1", [] { CVT::SetUpDoubleStereographic({0, 0, 0.5, 0, 1.1}, kA, kF); }, nullptr},
        {"stereographic scale 1.1000001", [] { CVT::SetUpDoubleStereographic({0, 0, 0.5, 0, 1.1000001}, kA, kF); },
         "Invalid DoubleStereographic Projection Parameter: Scale Factor"},
    };
    for (const CheckCaseS& c : cases) {
        try {
            c.setUp();
            // Reached only if the set-up did not throw, which is right only for rows with a null
            // detail.
            EXPECT_EQ(c.detail, nullptr) << c.name << " did not fail";
        } catch (const CVT::ErrorC& e) {
            // ASSERT rather than EXPECT: it leaves the test before the null detail is appended to
            // a string below.
            ASSERT_NE(c.detail, nullptr) << c.name << ": " << e.what();
            EXPECT_EQ(e.GetId(), 20u) << c.name;
            EXPECT_EQ(std::string(e.what()), std::string(CVT::GetErrorText(20)) + c.detail) << c.name;
        }
    }
}

TEST(GeneralProjections, NonFiniteGridInputIsRefusedByTheIterations) {
    // Mercator and double stereographic; Cassini-Soldner is checked separately at the end.
    const Fn inverses[] = {kCases[0].inverse, kCases[2].inverse};
    for (const Fn& inv : inverses) {
        // Northing first: NaN in each coordinate in turn, then an infinite northing.
        for (const auto& p : {std::pair{kNaN, 0.0}, std::pair{0.0, kNaN}, std::pair{double(INFINITY), 0.0}}) {
            double lat, lon;
            try {
                inv(p.first, p.second, lat, lon);
                ADD_FAILURE() << "no failure";
            } catch (const CVT::ErrorC& e) {
                EXPECT_EQ(e.GetId(), 21u);
            }
        }
    }
    // Extreme finite coordinates end the iterations too: a result or id 21, never a loop.
    for (const Fn& inv : inverses) {
        // The value serves as both northing and easting. A normal return passes whatever the
        // result, and an error must carry id 21. The square of 1e300 already overflows a double.
        for (double v : {1e8, -1e12, 1e300, -1e300}) {
            double la, lo;
            try {
                inv(v, v, la, lo);
            } catch (const CVT::ErrorC& e) {
                EXPECT_EQ(e.GetId(), 21u) << v;
            }
        }
    }
    // Cassini-Soldner refines its series by Newton steps: an undefined coordinate is refused too.
    double lat, lon;
    // Only the northing is undefined here, so a single NaN must be enough for the refusal.
    EXPECT_EQ(Caught([&] { CVT::CassiniSoldnerInverse(kCass, kNaN, 0, lat, lon); }).GetId(), 21u);
}

}  // namespace
