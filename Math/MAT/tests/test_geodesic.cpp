// The inverse geodetic problem against oracles that share nothing with the solution it
// calls: the sphere's closed form, the meridian arc series, the equator, the symmetry of a
// reversed line, Vincenty's iteration on the Earth's ellipsoids and a Runge-Kutta
// integration of the geodesic's equations on flatter and prolate ones. A stored table of
// GeodSolve's answers guards against regressions; the bad input of the contract is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MAT_GeoHelper.h"
#include "MAT_VincentyOracle.h"

namespace {

using MAT::GeoHelperC;
using mat_oracle::Vincenty;
using mat_oracle::VincentyT;
const double kPi = std::acos(-1.0);
const double kDeg = kPi / 180;
const double kA = 6378137.0, kF = 1 / 298.257223563;

double AngleDiff(double x, double y) { return std::fabs(std::remainder(x - y, 2 * kPi)); }

struct InverseT {
    bool ok = false;
    double s = 0, az1 = 0, az2 = 0;
};

InverseT Inverse(double lat0, double lon0, double lat1, double lon1, double a = kA, double f = kF) {
    const double la[2] = {lat0, lat1}, lo[2] = {lon0, lon1};
    InverseT r;
    r.ok = GeoHelperC::GeodesicInverse(la, lo, a, f, r.s, r.az1, r.az2);
    return r;
}

// Every answer's azimuths lie in [0, 2 pi).
void ExpectAzimuthRange(const InverseT& r) {
    EXPECT_TRUE(r.az1 >= 0 && r.az1 < 2 * kPi) << r.az1;
    EXPECT_TRUE(r.az2 >= 0 && r.az2 < 2 * kPi) << r.az2;
}

// A point uniform on the sphere, in radians.
struct RandomPointT {
    std::mt19937_64 rng;
    std::uniform_real_distribution<double> u{-1, 1}, lon{-kPi, kPi};
    explicit RandomPointT(uint64_t seed) : rng(seed) {}
    void operator()(double& lat, double& lon_) {
        lat = std::asin(u(rng));
        lon_ = lon(rng);
    }
};

// Central angle between two points on the sphere (of their geodetic latitudes).
double CentralAngle(double lat0, double lon0, double lat1, double lon1) {
    const double dl = lon1 - lon0;
    const double x = std::cos(lat1) * std::sin(dl);
    const double y = std::cos(lat0) * std::sin(lat1) - std::sin(lat0) * std::cos(lat1) * std::cos(dl);
    const double z = std::sin(lat0) * std::sin(lat1) + std::cos(lat0) * std::cos(lat1) * std::cos(dl);
    return std::atan2(std::hypot(x, y), z);
}

// f = 0: the great circle. Distance a sigma, azimuths from the spherical triangle, on pairs
// up to 179 degrees apart (nearer the antipode the azimuths are ill-conditioned) and away
// from the poles (where the azimuth has no meaning).
TEST(Geodesic, SphereClosedForm) {
    const double R = 6371000.0;
    RandomPointT point(71);
    double worstS = 0, worstSide = 0;
    int n = 0;
    while (n < 400) {
        double lat0, lon0, lat1, lon1;
        point(lat0, lon0);
        point(lat1, lon1);
        const double sigma = CentralAngle(lat0, lon0, lat1, lon1);
        if (sigma > 179 * kDeg || sigma < 1e-9 || std::fabs(lat0) > 89.9 * kDeg || std::fabs(lat1) > 89.9 * kDeg) continue;
        ++n;
        const double dl = lon1 - lon0;
        const double az1 = std::atan2(std::cos(lat1) * std::sin(dl),
                                      std::cos(lat0) * std::sin(lat1) - std::sin(lat0) * std::cos(lat1) * std::cos(dl));
        const double az2 = std::atan2(std::cos(lat0) * std::sin(dl),
                                      -std::sin(lat0) * std::cos(lat1) + std::cos(lat0) * std::sin(lat1) * std::cos(dl));
        const InverseT r = Inverse(lat0, lon0, lat1, lon1, R, 0);
        ASSERT_TRUE(r.ok) << lat0 << " " << lon0 << " " << lat1 << " " << lon1;
        ExpectAzimuthRange(r);
        worstS = std::max(worstS, std::fabs(r.s - R * sigma));
        worstSide = std::max(worstSide, r.s * std::max(AngleDiff(r.az1, az1), AngleDiff(r.az2, az2)));
    }
    std::printf("sphere: distance %.3g m, sideways %.3g m\n", worstS, worstSide);
    EXPECT_LT(worstS, 1e-7);
    EXPECT_LT(worstSide, 1e-6);
}

// The meridian arc G(phi) by its series in e'^2 (to e'^8, a truncation of about 0.1 mm on
// the Earth): distance |G(lat1) - G(lat0)| along one meridian, azimuths 0 north and pi south;
// twice G(pi / 2) between antipodal points of the equator, where the line runs over a pole.
double MeridianArc(double phi, double a, double f) {
    const double e2 = 1 - (1 - f) * (1 - f), ep2 = e2 / (1 - e2), c = a / (1 - f);
    const double p2 = ep2, p4 = p2 * p2, p6 = p4 * p2, p8 = p4 * p4;
    const double A0 = c * (1 - 3.0 / 4 * p2 + 45.0 / 64 * p4 - 175.0 / 256 * p6 + 11025.0 / 16384 * p8);
    const double A2 = -c / 2 * (3.0 / 4 * p2 - 15.0 / 16 * p4 + 525.0 / 512 * p6 - 2205.0 / 2048 * p8);
    const double A4 = c / 4 * (15.0 / 64 * p4 - 105.0 / 256 * p6 + 2205.0 / 4096 * p8);
    const double A6 = -c / 6 * (35.0 / 512 * p6 - 315.0 / 2048 * p8);
    return A0 * phi + A2 * std::sin(2 * phi) + A4 * std::sin(4 * phi) + A6 * std::sin(6 * phi);
}

TEST(Geodesic, AlongAMeridian) {
    // The figure of the contract: 0 to 1 degree on WGS84, to the centimetre.
    const InverseT up = Inverse(0, 0.2, 1 * kDeg, 0.2), down = Inverse(1 * kDeg, 0.2, 0, 0.2);
    ASSERT_TRUE(up.ok && down.ok);
    EXPECT_NEAR(up.s, 110574.39, 0.005);
    EXPECT_NEAR(down.s, 110574.39, 0.005);
    EXPECT_EQ(up.az1, 0.0);
    EXPECT_EQ(up.az2, 0.0);
    EXPECT_EQ(down.az1, kPi);
    EXPECT_EQ(down.az2, kPi);

    const struct {
        double a, f;
    } ellipsoids[] = {{kA, kF}, {6377397.155, 1 / 299.1528128}, {6378388.0, 1 / 297.0}};
    for (const auto& e : ellipsoids) {
        SCOPED_TRACE(testing::Message() << "f " << e.f);
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> lat(-kPi / 2, kPi / 2), lon(-kPi, kPi);
        double worst = 0;
        for (int i = 0; i < 200; ++i) {
            const double lat0 = lat(rng), lat1 = lat(rng), l = lon(rng);
            const InverseT r = Inverse(lat0, l, lat1, l, e.a, e.f);
            ASSERT_TRUE(r.ok);
            worst = std::max(worst, std::fabs(r.s - std::fabs(MeridianArc(lat1, e.a, e.f) - MeridianArc(lat0, e.a, e.f))));
            const double along = lat1 > lat0 ? 0 : kPi;
            EXPECT_LT(AngleDiff(r.az1, along) * r.s, 1e-9);
            EXPECT_LT(AngleDiff(r.az2, along) * r.s, 1e-9);
        }
        std::printf("meridian, f %.6g: distance %.3g m\n", e.f, worst);
        EXPECT_LT(worst, 1e-3);
        // Antipodal on the equator: over a pole, twice the quarter meridian.
        const InverseT r = Inverse(0, -kPi / 2, 0, kPi / 2, e.a, e.f);
        ASSERT_TRUE(r.ok);
        EXPECT_NEAR(r.s, 2 * MeridianArc(kPi / 2, e.a, e.f), 1e-3);
        ExpectAzimuthRange(r);
    }
}

// Along the equator the line is the equator itself, a |dlon| long, while |dlon| < (1 - f) pi
// (beyond it, on an oblate ellipsoid, a line leaving the equator is shorter); on a prolate
// one the equator is the shortest line up to the antipode.
TEST(Geodesic, AlongTheEquator) {
    const struct {
        double a, f;
    } ellipsoids[] = {{kA, kF}, {6371000, 0}, {kA, 1 / 50.0}, {kA, 0.1}, {kA, 1 / 3.0}, {kA, -1 / 50.0}, {kA, -0.5}};
    const double lons[][2] = {{0, 1e-9}, {0.3, 1.2}, {-1, 2}, {179 * kDeg, -179 * kDeg}, {-3.1, 3.1}, {-kPi / 2, 1.5}};
    for (const auto& e : ellipsoids)
        for (const auto& l : lons)
            for (const bool reversed : {false, true}) {
                const double l0 = reversed ? l[1] : l[0], l1 = reversed ? l[0] : l[1];
                const double dl = std::remainder(l1 - l0, 2 * kPi);
                if (std::fabs(dl) >= (1 - e.f) * kPi) continue;
                SCOPED_TRACE(testing::Message() << "f " << e.f << " lon " << l0 << " -> " << l1);
                const InverseT r = Inverse(0, l0, 0, l1, e.a, e.f);
                ASSERT_TRUE(r.ok);
                EXPECT_NEAR(r.s, e.a * std::fabs(dl), 1e-7);
                const double east = dl > 0 ? kPi / 2 : 3 * kPi / 2;
                EXPECT_LT(AngleDiff(r.az1, east), 1e-15);
                EXPECT_LT(AngleDiff(r.az2, east), 1e-15);
            }
}

// Swapping the points keeps the distance and turns both azimuths by pi (the start azimuth
// of the reversed line is the end azimuth turned round), on pairs not near the antipode.
TEST(Geodesic, ReversedLine) {
    for (const double f : {kF, 0.0, 0.1, -0.2}) {
        SCOPED_TRACE(testing::Message() << "f " << f);
        RandomPointT point(1975);
        for (int n = 0; n < 200;) {
            double lat0, lon0, lat1, lon1;
            point(lat0, lon0);
            point(lat1, lon1);
            if (CentralAngle(lat0, lon0, lat1, lon1) > 170 * kDeg) continue;
            ++n;
            const InverseT fwd = Inverse(lat0, lon0, lat1, lon1, kA, f), back = Inverse(lat1, lon1, lat0, lon0, kA, f);
            ASSERT_TRUE(fwd.ok && back.ok);
            ExpectAzimuthRange(fwd);
            ExpectAzimuthRange(back);
            EXPECT_NEAR(back.s, fwd.s, 1e-7);
            EXPECT_LT(AngleDiff(back.az1, fwd.az2 + kPi) * fwd.s, 1e-7);
            EXPECT_LT(AngleDiff(back.az2, fwd.az1 + kPi) * fwd.s, 1e-7);
        }
    }
}

// On the Earth's ellipsoids, against Vincenty within 1 mm in distance and sideways at both
// ends: pairs anywhere (but not within 10 degrees of the antipode), short ones (1 mm to
// 10 km), and lines across the antimeridian.
TEST(Geodesic, AgreesWithVincentyOnTheEarth) {
    const struct {
        double a, f;
    } ellipsoids[] = {{kA, kF}, {6377397.155, 1 / 299.1528128}, {6378388.0, 1 / 297.0}};
    for (const auto& e : ellipsoids) {
        SCOPED_TRACE(testing::Message() << "f " << e.f);
        RandomPointT point(1000);
        std::uniform_real_distribution<double> step(-7, -2.2), turn(-kPi, kPi), near(150 * kDeg, kPi);
        double worstS = 0, worstSide = 0;
        int compared = 0;
        for (int i = 0; i < 600; ++i) {
            double lat0, lon0, lat1, lon1;
            point(lat0, lon0);
            if (i % 3 == 0) {  // short: offsets of 1e-7 to 6e-3 radians
                const double d = std::pow(10.0, step(point.rng)), t = turn(point.rng);
                lat0 = std::clamp(lat0, -1.5, 1.5);
                lat1 = lat0 + d * std::cos(t);
                lon1 = std::remainder(lon0 + d * std::sin(t), 2 * kPi);
            } else if (i % 3 == 1) {  // across the antimeridian
                point(lat1, lon1);
                lon0 = near(point.rng);
                lon1 = -near(point.rng);
            } else {
                point(lat1, lon1);
            }
            if (CentralAngle(lat0, lon0, lat1, lon1) > 170 * kDeg) continue;
            const VincentyT v = Vincenty(lat0, lon0, lat1, lon1, e.a, e.f);
            const InverseT r = Inverse(lat0, lon0, lat1, lon1, e.a, e.f);
            ASSERT_TRUE(r.ok) << lat0 << " " << lon0 << " " << lat1 << " " << lon1;
            ExpectAzimuthRange(r);
            if (!v.converged) continue;
            ++compared;
            worstS = std::max(worstS, std::fabs(r.s - v.s));
            worstSide = std::max(worstSide, r.s * std::max(AngleDiff(r.az1, v.az1), AngleDiff(r.az2, v.az2)));
        }
        std::printf("Vincenty, f %.6g: %d pairs, distance %.3g m, sideways %.3g m\n", e.f, compared, worstS,
                    worstSide);
        EXPECT_GT(compared, 550);
        EXPECT_LT(worstS, 1e-3);
        EXPECT_LT(worstSide, 1e-3);
    }
}

// The geodesic's equations in the distance s: dphi/ds = cos az / M, dlon/ds = sin az /
// (N cos phi), daz/ds = sin az tan phi / N. Integrated by the classical Runge-Kutta scheme
// in steps of about 5 km, from the start with the answer's start azimuth over its distance.
struct StateT {
    double phi, lon, az;
};

StateT Shoot(double phi, double lon, double az, double s, double a, double f) {
    const double e2 = f * (2 - f);
    const auto rate = [&](const StateT& x) {
        const double sp = std::sin(x.phi), cp = std::cos(x.phi), w2 = 1 - e2 * sp * sp, w = std::sqrt(w2);
        const double N = a / w, M = a * (1 - e2) / (w2 * w);
        return StateT{std::cos(x.az) / M, std::sin(x.az) / (N * cp), std::sin(x.az) * sp / (cp * N)};
    };
    const auto add = [](const StateT& x, const StateT& d, double h) {
        return StateT{x.phi + h * d.phi, x.lon + h * d.lon, x.az + h * d.az};
    };
    const int n = std::max(1, static_cast<int>(std::ceil(s / 5000)));
    const double h = s / n;
    StateT x{phi, lon, az};
    for (int i = 0; i < n; ++i) {
        const StateT k1 = rate(x), k2 = rate(add(x, k1, h / 2)), k3 = rate(add(x, k2, h / 2)), k4 = rate(add(x, k3, h));
        x.phi += h / 6 * (k1.phi + 2 * k2.phi + 2 * k3.phi + k4.phi);
        x.lon += h / 6 * (k1.lon + 2 * k2.lon + 2 * k3.lon + k4.lon);
        x.az += h / 6 * (k1.az + 2 * k2.az + 2 * k3.az + k4.az);
    }
    return x;
}

// On ellipsoids flatter than the Earth's (the last one of the series solution, and the
// elliptic-integral solution beyond it) and on prolate ones, the answer's line, integrated,
// ends at the second point within 1 mm with the answer's end azimuth (1 mm sideways), on
// pairs up to 120 degrees apart whose line stays below 75 degrees of latitude (the equations
// are singular at a pole).
TEST(Geodesic, IntegratedLineReachesTheEnd) {
    for (const double f : {1 / 50.0, 0.1, 1 / 3.0, -1 / 50.0, -0.3}) {
        SCOPED_TRACE(testing::Message() << "f " << f);
        const double e2 = f * (2 - f);
        RandomPointT point(2022);
        double worstEnd = 0, worstSide = 0;
        for (int n = 0; n < 40;) {
            double lat0, lon0, lat1, lon1;
            point(lat0, lon0);
            point(lat1, lon1);
            if (std::fabs(lat0) > 60 * kDeg || std::fabs(lat1) > 60 * kDeg ||
                CentralAngle(lat0, lon0, lat1, lon1) > 120 * kDeg)
                continue;
            const InverseT r = Inverse(lat0, lon0, lat1, lon1, kA, f);
            ASSERT_TRUE(r.ok);
            ExpectAzimuthRange(r);
            // Clairaut: cos(beta) sin(az) is constant; the vertex lies at cos(beta0) = that.
            const double beta0 = std::atan((1 - f) * std::tan(lat0));
            if (std::acos(std::fabs(std::cos(beta0) * std::sin(r.az1))) > 75 * kDeg) continue;
            ++n;
            const StateT end = Shoot(lat0, lon0, r.az1, r.s, kA, f);
            const double sp = std::sin(lat1), w2 = 1 - e2 * sp * sp;
            const double N = kA / std::sqrt(w2), M = kA * (1 - e2) / (w2 * std::sqrt(w2));
            const double north = M * (end.phi - lat1), east = N * std::cos(lat1) * std::remainder(end.lon - lon1, 2 * kPi);
            worstEnd = std::max(worstEnd, std::hypot(north, east));
            worstSide = std::max(worstSide, r.s * AngleDiff(end.az, r.az2));
        }
        std::printf("integrated, f %.6g: end %.3g m, sideways %.3g m\n", f, worstEnd, worstSide);
        EXPECT_LT(worstEnd, 1e-3);
        EXPECT_LT(worstSide, 1e-3);
    }
}

// The solution object is kept for the last ellipsoid of each thread: answers on ellipsoids
// asked in turn, and on another thread at the same time, are those asked one ellipsoid at
// a time.
TEST(Geodesic, EllipsoidsInTurnAndOnTwoThreads) {
    const double fs[] = {kF, 0.1, 0.0, -0.2};
    RandomPointT point(5);
    std::vector<std::array<double, 4>> pairs(50);
    for (auto& p : pairs) point(p[0], p[1]), point(p[2], p[3]);
    std::vector<std::vector<InverseT>> alone(std::size(fs));
    for (size_t k = 0; k < std::size(fs); ++k)
        for (const auto& p : pairs) alone[k].push_back(Inverse(p[0], p[1], p[2], p[3], kA, fs[k]));
    const auto inTurn = [&](size_t first) {
        int differ = 0;
        for (size_t i = 0; i < pairs.size(); ++i)
            for (size_t j = 0; j < std::size(fs); ++j) {
                const size_t k = (first + j) % std::size(fs);
                const InverseT r = Inverse(pairs[i][0], pairs[i][1], pairs[i][2], pairs[i][3], kA, fs[k]);
                const InverseT& want = alone[k][i];
                differ += !(r.ok && want.ok && r.s == want.s && r.az1 == want.az1 && r.az2 == want.az2);
            }
        return differ;
    };
    int other = -1;
    std::thread t([&] { other = inTurn(2); });
    const int here = inTurn(0);
    t.join();
    EXPECT_EQ(here, 0);
    EXPECT_EQ(other, 0);
}

// The contract's refusals: false with all three outputs 0.
TEST(Geodesic, RefusesBadInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        double lat0, lat1, lon0, lon1, a = kA, f = kF;
    } bad[] = {
        {"latitude above pi / 2", 1.6, 0.2, 0, 0.1},
        {"latitude below -pi / 2", 0.2, -1.6, 0, 0.1},
        {"longitude above pi", 0.2, 0.3, 0.1, 3.5},
        {"longitude below -pi", 0.2, 0.3, -3.2, 0.1},
        {"the same point", 0.2, 0.2, 0.1, 0.1},
        {"one place on both sides of the antimeridian", 0.3, 0.3, -kPi, kPi},
        {"latitude NaN", nan, 0.3, 0.1, 0.2},
        {"longitude NaN", 0.2, 0.3, 0.1, nan},
        {"latitude infinite", inf, 0.3, 0.1, 0.2},
        {"longitude infinite", 0.2, 0.3, -inf, 0.2},
        {"a zero", 0.2, 0.3, 0.1, 0.2, 0},
        {"a negative", 0.2, 0.3, 0.1, 0.2, -kA},
        {"a infinite", 0.2, 0.3, 0.1, 0.2, inf},
        {"a NaN", 0.2, 0.3, 0.1, 0.2, nan},
        {"f NaN", 0.2, 0.3, 0.1, 0.2, kA, nan},
        {"f 1 (no polar axis)", 0.2, 0.3, 0.1, 0.2, kA, 1},
        {"b / a below 0.01", 0.2, 0.3, 0.1, 0.2, kA, 0.995},
        {"b / a above 100", 0.2, 0.3, 0.1, 0.2, kA, -100},
        {"f infinite", 0.2, 0.3, 0.1, 0.2, kA, -inf},
    };
    for (const auto& b : bad) {
        const double la[2] = {b.lat0, b.lat1}, lo[2] = {b.lon0, b.lon1};
        double s = 7, a1 = 7, a2 = 7;
        EXPECT_FALSE(GeoHelperC::GeodesicInverse(la, lo, b.a, b.f, s, a1, a2)) << b.what;
        EXPECT_EQ(s, 0.0) << b.what;
        EXPECT_EQ(a1, 0.0) << b.what;
        EXPECT_EQ(a2, 0.0) << b.what;
    }
    // A refusal leaves the ellipsoid of the next call alone.
    EXPECT_TRUE(Inverse(0, 0, 0, 1).ok);
    // Two longitudes at a pole are one place reached by a line of length 0.
    const InverseT pole = Inverse(kPi / 2, 0.1, kPi / 2, 0.2);
    EXPECT_TRUE(pole.ok);
    EXPECT_LT(pole.s, 1e-6);
    // Exactly antipodal points off the equator have many shortest lines: one is given, with
    // the one distance (the meridian through both, over a pole).
    const InverseT anti = Inverse(0.5, -kPi / 2, -0.5, kPi / 2);
    ASSERT_TRUE(anti.ok);
    EXPECT_NEAR(anti.s, 2 * MeridianArc(kPi / 2, kA, kF), 1e-3);

    EXPECT_DOUBLE_EQ(GeoHelperC::PrimeVerticalRadius(0, kA, kF), kA);
    EXPECT_NEAR(GeoHelperC::PrimeVerticalRadius(kPi / 2, kA, kF), kA / (1 - kF), 1e-6);
    for (auto [id, code] : {std::pair{0, 0}, {11, 17}, {21, 18}, {61, 19}, {71, 20}, {10, 21}, {60, 21}})
        EXPECT_EQ(GeoHelperC::MapConversionError(id), code);
}

// A regression table (made once by data/make_geodsolve_table.py): seeded WGS84 pairs of
// seven kinds with GeodSolve's answers, each to be met within 1 mm in distance and 1 mm
// sideways at either end, none refused.
TEST(Geodesic, StoredGeodSolveTable) {
    std::ifstream in(std::string(MAT_TEST_DATA_DIR) + "/geodsolve_wgs84.txt");
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream is(line);
        std::string kind;
        double lat1, lon1, lat2, lon2, azi1, azi2, s12;
        if (!(is >> kind >> lat1 >> lon1 >> lat2 >> lon2 >> azi1 >> azi2 >> s12)) continue;
        ++rows;
        SCOPED_TRACE(testing::Message() << std::setprecision(17) << kind << " " << lat1 << " " << lon1 << " " << lat2
                                        << " " << lon2);
        const InverseT r = Inverse(lat1 * kDeg, lon1 * kDeg, lat2 * kDeg, lon2 * kDeg);
        ASSERT_TRUE(r.ok);
        ExpectAzimuthRange(r);
        EXPECT_LT(std::fabs(r.s - s12), 1e-3);
        EXPECT_LT(std::max(AngleDiff(r.az1, azi1 * kDeg), AngleDiff(r.az2, azi2 * kDeg)) * r.s, 1e-3);
    }
    EXPECT_GT(rows, 2000);
}

}  // namespace
