// The inverse geodetic problem against PROJ's geodesic solution and a stored table of
// GeodSolve's answers, the meridian arc, bad input and ellipsoids outside the solution's range.
#include <geodesic.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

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
    EXPECT_EQ(done, 300);
    EXPECT_LT(worstS, 1e-3);
    EXPECT_LT(worstAz1, 1e-9);
    EXPECT_LT(worstAz2, 1e-9);
}

// Across the antimeridian the shorter way round: the longitude difference modulo a whole
// turn, against PROJ on fixed and seeded pairs.
TEST(Geodesic, AcrossTheAntimeridianTheShortWay) {
    geod_geodesic g;
    geod_init(&g, kA, kF);
    const struct {
        double lat0, lon0, lat1, lon1;
    } fixed[] = {
        {10, 179.9, 10.1, -179.9},    // 0.2 degrees east over the line
        {-40, -179.5, -39, 179.0},    // 1.5 degrees west over it
        {65, 170, 66, -170},          // 20 degrees east at high latitude
        {0, -179.999, 0, 179.999},    // along the equator
    };
    std::vector<std::array<double, 4>> pairs;
    for (const auto& f : fixed) pairs.push_back({f.lat0, f.lon0, f.lat1, f.lon1});
    std::mt19937_64 rng(1806);
    std::uniform_real_distribution<double> lat(-70, 70), near(150, 180), azi(-180, 180), dist(1e3, 3000e3);
    while (pairs.size() < 60) {
        const double lat0 = lat(rng), lon0 = near(rng) * (rng() % 2 ? 1 : -1);
        double lat1, lon1, azEnd;
        geod_direct(&g, lat0, lon0, azi(rng), dist(rng), &lat1, &lon1, &azEnd);
        if (std::fabs(lon1 - lon0) > 180 && std::fabs(lat1) < 89) pairs.push_back({lat0, lon0, lat1, lon1});
    }
    for (const auto& p : pairs) {
        SCOPED_TRACE(testing::Message() << p[0] << " " << p[1] << " -> " << p[2] << " " << p[3]);
        double s12, azi1, azi2;
        geod_inverse(&g, p[0], p[1], p[2], p[3], &s12, &azi1, &azi2);
        const double la[2] = {p[0] * kDeg, p[2] * kDeg}, lo[2] = {p[1] * kDeg, p[3] * kDeg};
        double s, a1, a2;
        ASSERT_TRUE(GeoHelperC::GeodesicInverse(la, lo, kA, kF, s, a1, a2));
        EXPECT_NEAR(s, s12, 1e-3);
        EXPECT_LT(AngleDiff(a1, azi1 * kDeg), 1e-9);
        EXPECT_LT(AngleDiff(a2, azi2 * kDeg), 1e-9);
    }
    // One place on both sides of the line is no line at all.
    const double la[2] = {0.3, 0.3}, lo[2] = {-kPi, kPi};
    double s, a1, a2;
    EXPECT_FALSE(GeoHelperC::GeodesicInverse(la, lo, kA, kF, s, a1, a2));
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
        double lat0, lat1, lon0, lon1, f = kF;
    } bad[] = {
        {1.6, 0.2, 0, 0.1},                       // latitude above pi / 2
        {0.2, 0.2, 0.1, 0.1},                     // the same point
        {0.2, 0.3, 0.1, 3.5},                     // longitude above pi
        {NAN, 0.3, 0.1, 0.2},                     // not a number
        {0.2, 0.3, 0.1, 0.2, -1 / 298.0},          // a prolate ellipsoid (f below 0)
        {0.2, 0.3, 0.1, 0.2, 0.3},                // a flattening beyond the series' range
    };
    for (const auto& b : bad) {
        const double la[2] = {b.lat0, b.lat1}, lo2[2] = {b.lon0, b.lon1};
        s = a1 = a2 = 7;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(GeoHelperC::GeodesicInverse(la, lo2, kA, b.f, s, a1, a2)) << b.lat0 << " " << b.lon1;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(s, 0.0);
        EXPECT_EQ(a1, 0.0);
        EXPECT_EQ(a2, 0.0);
    }
    // Nearly antipodal points: GeodSolve gives 20003931.4586254 m, azimuths 6.19195e-10 and
    // 179.99999999938 degrees.
    {
        const double la[2] = {0.5, -0.5}, lo2[2] = {-kPi / 2, kPi / 2 - 1e-13};
        ASSERT_TRUE(GeoHelperC::GeodesicInverse(la, lo2, kA, kF, s, a1, a2));
        EXPECT_NEAR(s, 20003931.4586254, 1e-6);
        EXPECT_NEAR(a1, 6.19195e-10 * kDeg, 1e-13);  // 2 um sideways at 20,000 km
        EXPECT_NEAR(a2, 179.99999999938 * kDeg, 1e-13);
    }
    // Antipodal points on the equator: a line over a pole, found at once.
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

namespace {

// The table of seeded WGS84 pairs (made once by data/make_geodsolve_table.py) with
// GeodSolve's answers. Every pair answered must lie within 1 mm of GeodSolve in distance and
// within 1 mm sideways at either end (azimuth difference times distance), with azimuths in
// [0, 2 pi). The worst and 99th-percentile differences per kind are printed.
struct GeodRowT {
    std::string kind;
    double lat1, lon1, lat2, lon2, azi1, azi2, s12;
};

std::vector<GeodRowT> ReadGeodTable() {
    std::ifstream in(std::string(MAT_TEST_DATA_DIR) + "/geodsolve_wgs84.txt");
    std::vector<GeodRowT> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream is(line);
        GeodRowT r;
        is >> r.kind >> r.lat1 >> r.lon1 >> r.lat2 >> r.lon2 >> r.azi1 >> r.azi2 >> r.s12;
        if (is) rows.push_back(r);
    }
    return rows;
}

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5))];
}

TEST(Geodesic, AgreesWithGeodSolveTable) {
    const std::vector<GeodRowT> rows = ReadGeodTable();
    ASSERT_GT(rows.size(), 2000u);
    struct StatsT {
        std::vector<double> ds, dside, daz;  // m, m, arc seconds
        int refused = 0;
        double slowest = 0;  // seconds
    };
    std::map<std::string, StatsT> kinds;
    for (const GeodRowT& r : rows) {
        SCOPED_TRACE(testing::Message() << std::setprecision(17) << r.kind << " " << r.lat1 << " " << r.lon1 << " "
                                        << r.lat2 << " " << r.lon2);
        StatsT& st = kinds[r.kind];
        const double la[2] = {r.lat1 * kDeg, r.lat2 * kDeg}, lo[2] = {r.lon1 * kDeg, r.lon2 * kDeg};
        double s = 0, a1 = 0, a2 = 0;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = GeoHelperC::GeodesicInverse(la, lo, kA, kF, s, a1, a2);
        st.slowest = std::max(st.slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!ok) {
            ++st.refused;
            continue;
        }
        EXPECT_TRUE(a1 >= 0 && a1 < 2 * kPi) << a1;
        EXPECT_TRUE(a2 >= 0 && a2 < 2 * kPi) << a2;
        const double ds = std::fabs(s - r.s12);
        const double d1 = AngleDiff(a1, r.azi1 * kDeg), d2 = AngleDiff(a2, r.azi2 * kDeg);
        const double side = std::max(d1, d2) * s;
        EXPECT_LT(ds, 1e-3);
        EXPECT_LT(side, 1e-3) << d1 << " " << d2;
        st.ds.push_back(ds);
        st.dside.push_back(side);
        st.daz.push_back(std::max(d1, d2) / kDeg * 3600);
    }
    int refused = 0;
    std::printf("%-13s %5s %7s %11s %11s %11s %11s %11s %11s %9s\n", "kind", "pairs", "refused", "ds max m",
                "ds p99 m", "side max m", "side p99 m", "az max \"", "az p99 \"", "slowest s");
    for (const auto& [kind, st] : kinds) {
        refused += st.refused;
        std::printf("%-13s %5zu %7d %11.3g %11.3g %11.3g %11.3g %11.3g %11.3g %9.2g\n", kind.c_str(),
                    st.ds.size() + st.refused, st.refused, Percentile(st.ds, 1), Percentile(st.ds, 0.99),
                    Percentile(st.dside, 1), Percentile(st.dside, 0.99), Percentile(st.daz, 1),
                    Percentile(st.daz, 0.99), st.slowest);
    }
    // Every pair of the table has a solution to that accuracy: none may be refused.
    EXPECT_EQ(refused, 0);
}

}  // namespace

namespace {

// Other ellipsoids of the local modes, from the sphere to the largest flattening admitted,
// against PROJ's geodesic solution on seeded pairs of every length, near-antipodal ones
// included.
TEST(Geodesic, OtherEllipsoidsAgreeWithProj) {
    for (const double f : {0.0, 1 / 299.1528128, 1 / 293.465, 1 / 150.0, 1 / 50.0}) {
        SCOPED_TRACE(testing::Message() << "f " << f);
        geod_geodesic g;
        geod_init(&g, 6377397.155, f);
        std::mt19937_64 rng(1114);
        std::uniform_real_distribution<double> u(-1, 1), lon(-180, 180), near(-0.5, 0.5);
        double worstS = 0, worstSide = 0;
        for (int i = 0; i < 400; ++i) {
            const double lat0 = std::asin(u(rng)) / kDeg, lon0 = lon(rng);
            double lat1 = std::asin(u(rng)) / kDeg, lon1 = lon(rng);
            if (i % 4 == 0) {  // near the antipode
                lat1 = std::clamp(-lat0 + near(rng), -90.0, 90.0);
                lon1 = std::remainder(lon0 + 180 + near(rng), 360.0);
            }
            double s12, azi1, azi2;
            geod_inverse(&g, lat0, lon0, lat1, lon1, &s12, &azi1, &azi2);
            const double la[2] = {lat0 * kDeg, lat1 * kDeg}, lo[2] = {lon0 * kDeg, lon1 * kDeg};
            double s, a1, a2;
            ASSERT_TRUE(GeoHelperC::GeodesicInverse(la, lo, 6377397.155, f, s, a1, a2))
                << lat0 << " " << lon0 << " " << lat1 << " " << lon1;
            worstS = std::max(worstS, std::fabs(s - s12));
            worstSide = std::max(worstSide, s * std::max(AngleDiff(a1, azi1 * kDeg), AngleDiff(a2, azi2 * kDeg)));
        }
        EXPECT_LT(worstS, 1e-3);
        EXPECT_LT(worstSide, 1e-3);
        std::printf("f %.6g: distance %.3g m, sideways %.3g m\n", f, worstS, worstSide);
    }
}

}  // namespace

namespace {

// Lines from the equator to a point just off it (a micrometre to a tenth of a metre), which
// leave nearly east: their arc on the auxiliary sphere is fixed by the ratio of two small
// numbers, cos alpha1 and sin beta1, and came back kilometres too long with success when the
// start azimuth was resolved only to 2e-16 near 90 degrees.
TEST(Geodesic, LinesJustOffTheEquatorAgreeWithProj) {
    geod_geodesic g;
    geod_init(&g, kA, kF);
    double worstS = 0, worstSide = 0;
    for (const double lon1 : {1.0, 90.0, 150.0, 179.0, 179.39})
        for (const double lat1 : {1e-11, 1e-9, 1e-6, -1e-6})
            for (const bool reversed : {false, true}) {
                double la[2] = {0, lat1 * kDeg}, lo[2] = {0, lon1 * kDeg};
                if (reversed) std::swap(la[0], la[1]), std::swap(lo[0], lo[1]);
                double s12, azi1, azi2, s, a1, a2;
                geod_inverse(&g, la[0] / kDeg, lo[0] / kDeg, la[1] / kDeg, lo[1] / kDeg, &s12, &azi1, &azi2);
                ASSERT_TRUE(GeoHelperC::GeodesicInverse(la, lo, kA, kF, s, a1, a2)) << lat1 << " " << lon1;
                SCOPED_TRACE(testing::Message() << lat1 << " " << lon1 << " " << reversed);
                EXPECT_LT(std::fabs(s - s12), 1e-3);
                EXPECT_LT(s * std::max(AngleDiff(a1, azi1 * kDeg), AngleDiff(a2, azi2 * kDeg)), 1e-3);
                worstS = std::max(worstS, std::fabs(s - s12));
                worstSide = std::max(worstSide, s * std::max(AngleDiff(a1, azi1 * kDeg), AngleDiff(a2, azi2 * kDeg)));
            }
    std::printf("just off the equator: distance %.3g m, sideways %.3g m\n", worstS, worstSide);
}

}  // namespace
