// The inverse geodetic problem against PROJ's geodesic solution, the meridian arc, bad input
// and lines that have no result.
#include <geodesic.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>

#include "MAT_GeoHelper.h"

namespace {

using MAT::GeoHelperC;
const double kPi = std::acos(-1.0);
const double kDeg = kPi / 180;
const double kA = 6378137.0, kF = 1 / 298.257223563;

double AngleDiff(double x, double y) { return std::fabs(std::remainder(x - y, 2 * kPi)); }

TEST(Geodesic, AgreesWithProjOnSeededPairs) {
    geod_geodesic g;
    geod_init(&g, kA, kF);
    std::mt19937_64 rng(114);
    std::uniform_real_distribution<double> lat(-70, 70), lon(-180, 180), dist(1, 10000e3), azi(-180, 180);
    double worstS = 0, worstAz1 = 0, worstAz2 = 0;
    int done = 0;
    for (int i = 0; i < 300; ++i) {
        // The end point by PROJ's direct solution, so that every distance up to 10,000 km occurs.
        const double lat0 = lat(rng), lon0 = lon(rng);
        double lat1, lon1, azEnd;
        // Drawn in a fixed order (the order of a call's arguments is the compiler's).
        const double length = dist(rng), azimuth = azi(rng);
        geod_direct(&g, lat0, lon0, azimuth, length, &lat1, &lon1, &azEnd);
        if (std::fabs(lat1) > 89 || std::fabs(lon1 - lon0) > 180) continue;  // the Part's longitudes do not wrap
        double s12, azi1, azi2;
        geod_inverse(&g, lat0, lon0, lat1, lon1, &s12, &azi1, &azi2);
        const double la[2] = {lat0 * kDeg, lat1 * kDeg}, lo[2] = {lon0 * kDeg, lon1 * kDeg};
        double s, a1, a2;
        ASSERT_TRUE(GeoHelperC::GeodesicInverse(la, lo, kA, kF, s, a1, a2)) << lat0 << " " << lon0 << " " << lat1 << " " << lon1;
        EXPECT_GE(a1, 0);
        worstS = std::max(worstS, std::fabs(s - s12));
        worstAz1 = std::max(worstAz1, AngleDiff(a1, azi1 * kDeg));
        worstAz2 = std::max(worstAz2, AngleDiff(a2, azi2 * kDeg));
        ++done;
    }
    EXPECT_GT(done, 200);
    EXPECT_LT(worstS, 1e-3);
    EXPECT_LT(worstAz1, 1e-9);
    EXPECT_LT(worstAz2, 1e-9);
}

TEST(Geodesic, MeridianBadInputAndNoResult) {
    const double lo[2] = {0.2, 0.2};
    double s, a1, a2;
    const double up[2] = {0, 1 * kDeg}, down[2] = {1 * kDeg, 0};
    ASSERT_TRUE(GeoHelperC::GeodesicInverse(up, lo, kA, kF, s, a1, a2));
    EXPECT_NEAR(s, 110574.39, 0.01);
    EXPECT_EQ(a1, 0.0);
    EXPECT_EQ(a2, 0.0);
    ASSERT_TRUE(GeoHelperC::GeodesicInverse(down, lo, kA, kF, s, a1, a2));
    EXPECT_NEAR(s, 110574.39, 0.01);
    EXPECT_EQ(a1, kPi);
    EXPECT_EQ(a2, kPi);

    const struct {
        double lat0, lat1, lon0, lon1;
    } bad[] = {
        {1.6, 0.2, 0, 0.1},                       // latitude above pi / 2
        {0.2, 0.2, 0.1, 0.1},                     // the same point
        {0.2, 0.3, 0.1, 3.5},                     // longitude above pi
        {NAN, 0.3, 0.1, 0.2},                     // not a number
        {0.5, -0.5, -kPi / 2, kPi / 2 - 1e-13},   // near-antipodal: no east-west start
    };
    for (const auto& b : bad) {
        const double la[2] = {b.lat0, b.lat1}, lo2[2] = {b.lon0, b.lon1};
        s = a1 = a2 = 7;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(GeoHelperC::GeodesicInverse(la, lo2, kA, kF, s, a1, a2)) << b.lat0 << " " << b.lon1;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(s, 0.0);
        EXPECT_EQ(a1, 0.0);
        EXPECT_EQ(a2, 0.0);
    }
    // Antipodal points on the equator: the integration runs along it and returns at once.
    const double eq[2] = {0, 0}, opp[2] = {-kPi / 2, kPi / 2};
    const auto start = std::chrono::steady_clock::now();
    GeoHelperC::GeodesicInverse(eq, opp, kA, kF, s, a1, a2);
    // Two longitudes at the pole: one place, distance 0.
    const double pole[2] = {kPi / 2, kPi / 2}, lons[2] = {0.1, 0.2};
    EXPECT_TRUE(GeoHelperC::GeodesicInverse(pole, lons, kA, kF, s, a1, a2));
    EXPECT_LT(s, 1e-6);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    EXPECT_DOUBLE_EQ(GeoHelperC::PrimeVerticalRadius(0, kA, kF), kA);
    EXPECT_NEAR(GeoHelperC::PrimeVerticalRadius(kPi / 2, kA, kF), kA / (1 - kF), 1e-6);
    for (auto [id, code] : {std::pair{0, 0}, {11, 17}, {21, 18}, {61, 19}, {71, 20}, {10, 21}, {60, 21}})
        EXPECT_EQ(GeoHelperC::MapConversionError(id), code);
}

}  // namespace
