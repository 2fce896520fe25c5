// The customized national grids answer a point both ways or refuse it both ways. A table of
// grids; seeded random geodetic points across and beyond each grid's area and random grid
// points across and beyond its image: every forward answer comes back through the inverse,
// every inverse answer is a point the forward answers and maps back onto the grid point, and
// a grid point refused by the inverse has no preimage in the area (found by PROJ's inverse,
// the grids' rigorous projection, or for the RSO grid by the oblique Mercator's own forward).
// Beside PROJ each grid's distance from its rigorous projection is measured:
// CVT_GRID_TABLE=1 prints the table, CVT_GRID_POINTS sets the points per grid and side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "CvtTestSupport.h"
#include "ProjOracle.h"
#include "conversion/CVT_Error.h"
#include <GeographicLib/CassiniSoldner.hpp>
#include <GeographicLib/Geodesic.hpp>

#include "projections/CVT_CassiniSoldner.h"
#include "projections/CVT_DoubleStereographic.h"
#include "projections/CVT_FinnishGrid.h"
#include "projections/CVT_HungarianGrid.h"
#include "projections/CVT_KrovakGrid.h"
#include "projections/CVT_MalayanGrid.h"
#include "projections/CVT_NewZealandGrid.h"
#include "projections/CVT_RomanianGrid.h"
#include "projections/CVT_SwissGrid.h"

namespace {

using oracle::kDeg;
using GridFn = std::function<void(double, double, double&, double&)>;

constexpr double kMm = 1e-3;

struct GridT {
    const char* name;
    GridFn forward, inverse;
    const char* proj;      // the rigorous projection in PROJ, empty for none
    bool projSwapped;      // PROJ's (x, y) is our (second, first)
    double lat0, lat1, lon0, lon1;  // the forward's area, degrees
    double n0, n1, e0, e1;          // a box holding the forward's image, metres
    double imageTol;       // metres: the inverse's answer maps back onto the grid point (the bound
                           // the grid states; 1 mm where it states none)
    double projTol;        // metres: the forward's distance from PROJ's (measured, rounded up)
    double projLon0 = -1e9, projLon1 = 1e9;  // degrees and eastings where the PROJ definition holds
    double projE0 = -1e18, projE1 = 1e18;
};

const char* const kKrovak =
    "+proj=krovak +lat_0=49.5 +lon_0=24.83333333333333 +alpha=30.28813972222222 +k=0.9999 +x_0=0 +y_0=0 "
    "+ellps=bessel +axis=swu";
const char* const kSwiss03 =
    "+proj=somerc +lat_0=46.95240555555556 +lon_0=7.43958333333333 +k_0=1 +x_0=600000 +y_0=200000 +ellps=bessel";
const char* const kSwiss95 =
    "+proj=somerc +lat_0=46.95240555555556 +lon_0=7.43958333333333 +k_0=1 +x_0=2600000 +y_0=1200000 +ellps=bessel";
const char* const kEov =
    "+proj=somerc +lat_0=47.14439372222222 +lon_0=19.04857177777778 +k_0=0.99993 +x_0=650000 +y_0=200000 "
    "+ellps=GRS67";
const char* const kNzmg = "+proj=nzmg +lat_0=-41 +lon_0=173 +x_0=2510000 +y_0=6023150 +ellps=intl";
const char* const kStereo70 = "+proj=sterea +lat_0=46 +lon_0=25 +k=0.99975 +x_0=500000 +y_0=500000 +ellps=krass";
// KKJ zone 3: the rigorous transverse Mercator at 27 degrees, then the grid's plane affine
// correction (its figures: scale 1.00000075, rotation 4.39e-6, shift 122.0325 m east and
// -57.0718 m north, about northing 6,000,000).
const char* const kKkj3 =
    "+proj=pipeline +step +proj=tmerc +algo=poder_engsager +lon_0=27 +k=1 +x_0=500000 +ellps=intl "
    "+step +proj=affine +xoff=95.6925 +yoff=-61.5718 +s11=1.00000075 +s12=4.39e-6 +s21=-4.39e-6 +s22=1.00000075 "
    "+step +proj=affine +xoff=3000000";
// The Malayan grid: its oblique Mercator (the Hotine formulas the grid runs on) is its own
// rigorous projection, so only the both-ways rule is checked there.

const GridT kGrids[] = {
    {"Krovak", CVT::Geo2Krovak, CVT::Krovak2Geo, kKrovak, false, 47.5, 51.5, 12, 23, 850000, 1400000, 100000,
     990000, 1e-5, 1e-4},
    {"Swiss LV03", CVT::Geo2Swiss, CVT::Swiss2Geo, kSwiss03, true, 45.7, 48.1, 5.8, 10.6, 0, 350000, 400000, 900000,
     kMm, 3e-4},
    {"Swiss LV95", CVT::Geo2SwissLV95, CVT::SwissLV952Geo, kSwiss95, true, 45.7, 48.1, 5.8, 10.6, 1000000, 1350000,
     2400000, 2900000, kMm, 3e-4},
    {"Hungarian EOV", CVT::Geo2Hungarian, CVT::Hungarian2Geo, kEov, true, 44.95, 49.1, 14.6, 24.0, -44000, 429000,
     299000, 1041000, 1e-5, 0.04},
    {"New Zealand Map Grid", CVT::Geo2NewZealand, CVT::NewZealand2Geo, kNzmg, true, -48, -33.5, 164.8, 179.4,
     5200000, 6860000, 1740000, 3110000, 0.5 * kMm, 1e-5},
    {"Romania Stereo 70", CVT::Geo2Romania, CVT::Romania2Geo, kStereo70, true, 43.5, 48.5, 20, 30, 200000, 800000,
     90000, 910000, 1e-5, 0.13},
    {"Finnish KKJ", CVT::Geo2Finnish, CVT::Finnish2Geo, kKkj3, true, 58.9, 71.1, 19, 33, 6543210, 7883400, 530000,
     4675000, kMm, 1e-5, 25.5, 28.5, 3000000, 4000000},
    {"Malayan RSO", CVT::Geo2Malayan, CVT::Malayan2Geo, "", false, 0, 8.15, 97.9, 105.25, 0, 904000, -13000, 808000, kMm,
     0},
};

void PrintTo(const GridT& g, std::ostream* os) { *os << g.name; }

// Metres on the ground between two nearby geodetic points, roughly.
double Ground(double lat1, double lon1, double lat2, double lon2) {
    return std::hypot(lat1 - lat2, std::remainder(lon1 - lon2, 2 * 3.141592653589793) * std::cos(lat1)) * 6.37e6;
}

bool Answers(const GridFn& fn, double a, double b, double& c, double& d) {
    try {
        fn(a, b, c, d);
        return true;
    } catch (const CVT::ErrorC& e) {
        EXPECT_EQ(e.GetId(), 21u) << e.what();
        return false;
    }
}

int PointsPerSide() {
    const char* n = std::getenv("CVT_GRID_POINTS");
    return n ? std::max(100, std::atoi(n)) : 3000;
}

class GridBothWays : public ::testing::TestWithParam<GridT> {};

TEST_P(GridBothWays, AnswersBothWaysOrRefusesBothWays) {
    const GridT& g = GetParam();
    const bool table = std::getenv("CVT_GRID_TABLE") != nullptr;
    const int points = PointsPerSide();
    std::mt19937_64 rng(std::hash<std::string>{}(g.name) ^ 20261225);
    const double mLat = 0.25 * (g.lat1 - g.lat0), mLon = 0.25 * (g.lon1 - g.lon0);
    std::uniform_real_distribution<double> lat(g.lat0 - mLat, g.lat1 + mLat), lon(g.lon0 - mLon, g.lon1 + mLon);
    const double mN = 0.15 * (g.n1 - g.n0), mE = 0.15 * (g.e1 - g.e0);
    std::uniform_real_distribution<double> north(g.n0 - mN, g.n1 + mN), east(g.e0 - mE, g.e1 + mE);
    std::unique_ptr<oracle::ProjC> pj;
    if (*g.proj) pj = std::make_unique<oracle::ProjC>(g.proj);
    const auto toProj = [&](double a, double b, double& x, double& y) {
        x = g.projSwapped ? b : a;
        y = g.projSwapped ? a : b;
    };

    // Geodetic points: the forward answers inside its area, and its answer comes back.
    int fwd = 0, fwdRefused = 0;
    double worstBack = 0, worstProj = 0;
    for (int i = 0; i < points; ++i) {
        const double phi = lat(rng) * kDeg, lam = lon(rng) * kDeg;
        const bool inArea = phi >= g.lat0 * kDeg && phi <= g.lat1 * kDeg && lam >= g.lon0 * kDeg && lam <= g.lon1 * kDeg;
        double a, b, la, lo;
        if (!Answers(g.forward, phi, lam, a, b)) {
            ++fwdRefused;
            EXPECT_FALSE(inArea) << phi / kDeg << " " << lam / kDeg;
            continue;
        }
        ++fwd;
        EXPECT_TRUE(inArea) << phi / kDeg << " " << lam / kDeg;
        if (!Answers(g.inverse, a, b, la, lo)) {
            ADD_FAILURE() << "the inverse refuses the forward's answer at " << phi / kDeg << " " << lam / kDeg;
            continue;
        }
        const double back = Ground(phi, lam, la, lo);
        worstBack = std::max(worstBack, back);
        EXPECT_LE(back, g.imageTol) << phi / kDeg << " " << lam / kDeg;
        if (pj && lam >= g.projLon0 * kDeg && lam < g.projLon1 * kDeg) {
            double px, py, x, y;
            pj->Forward(phi, lam, px, py);
            toProj(a, b, x, y);
            worstProj = std::max(worstProj, std::hypot(px - x, py - y));
        }
    }

    // Along the area's edges, where a series is farthest from its own forward: a centimetre
    // inside, every forward answer comes back and maps back onto the grid point.
    const int perSide = points / 10;
    for (int i = 0; i < 4 * (perSide + 1); ++i) {
        const int side = i / (perSide + 1);
        const double t = static_cast<double>(i % (perSide + 1)) / perSide, in = 1e-7;
        const double latD = side == 0   ? g.lat0 + in
                            : side == 1 ? g.lat1 - in
                                        : g.lat0 + in + t * (g.lat1 - g.lat0 - 2 * in);
        const double lonD = side == 2   ? g.lon0 + in
                            : side == 3 ? g.lon1 - in
                                        : g.lon0 + in + t * (g.lon1 - g.lon0 - 2 * in);
        double a, b, la, lo, a2, b2;
        if (!Answers(g.forward, latD * kDeg, lonD * kDeg, a, b)) {
            ADD_FAILURE() << "the forward refuses " << latD << " " << lonD;
            continue;
        }
        if (!Answers(g.inverse, a, b, la, lo) || !Answers(g.forward, la, lo, a2, b2)) {
            ADD_FAILURE() << "the inverse refuses the forward's answer at " << latD << " " << lonD;
            continue;
        }
        worstBack = std::max(worstBack, Ground(latD * kDeg, lonD * kDeg, la, lo));
        EXPECT_LE(std::hypot(a2 - a, b2 - b), g.imageTol) << latD << " " << lonD;
    }

    // Grid points: an answer is a point the forward answers and maps back onto the grid
    // point; a refusal has no preimage in the area.
    int inv = 0, invRefused = 0;
    double worstImage = 0, worstProjInverse = 0;
    for (int i = 0; i < points; ++i) {
        const double n = north(rng), e = east(rng);
        double la, lo, a, b;
        if (Answers(g.inverse, n, e, la, lo)) {
            ++inv;
            if (!Answers(g.forward, la, lo, a, b)) {
                ADD_FAILURE() << "the forward refuses the inverse's answer of " << n << " " << e;
                continue;
            }
            const double off = std::hypot(a - n, b - e);
            worstImage = std::max(worstImage, off);
            EXPECT_LE(off, g.imageTol) << n << " " << e;
            if (pj && e >= g.projE0 && e < g.projE1) {
                double x, y, pla, plo;
                toProj(n, e, x, y);
                pj->Inverse(x, y, pla, plo);
                worstProjInverse = std::max(worstProjInverse, Ground(la, lo, pla, plo));
            }
            continue;
        }
        ++invRefused;
        if (!pj || !(e >= g.projE0 && e < g.projE1)) continue;
        // The rigorous preimage, when well inside the area, would be answered by the forward
        // close to this grid point: the inverse must not refuse it.
        double x, y, pla, plo;
        toProj(n, e, x, y);
        pj->Inverse(x, y, pla, plo);
        const double m = 1e-3 * kDeg;
        if (!(pla > g.lat0 * kDeg + m && pla < g.lat1 * kDeg - m && plo > std::max(g.lon0, g.projLon0) * kDeg + m &&
              plo < std::min(g.lon1, g.projLon1) * kDeg - m))
            continue;
        if (Answers(g.forward, pla, plo, a, b) && std::hypot(a - n, b - e) < 2 * g.projTol + 0.01)
            ADD_FAILURE() << "the inverse refuses " << n << " " << e << ", the image of " << pla / kDeg << " "
                          << plo / kDeg;
    }
    EXPECT_GT(fwd, points / 3);
    EXPECT_GT(fwdRefused, points / 10);
    EXPECT_GT(inv, points / 20);  // the zones of the Finnish grid fill a fifth of their box
    EXPECT_GT(invRefused, points / 20);
    if (pj) {
        EXPECT_LE(worstProj, g.projTol);
    }
    std::printf("[ both ways ] %-21s forward %d (%d refused), back %.3g mm; inverse %d (%d refused), image %.3g mm",
                g.name, fwd, fwdRefused, worstBack / kMm, inv, invRefused, worstImage / kMm);
    if (pj && table) std::printf("; from PROJ: forward %.4g mm, inverse %.4g mm", worstProj / kMm, worstProjInverse / kMm);
    std::printf("\n");
}

INSTANTIATE_TEST_SUITE_P(Grids, GridBothWays, ::testing::ValuesIn(kGrids), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// The series the grids keep beside their rigorous projections, by distance from the origin:
// Cassini-Soldner's forward (the EPSG series) beside GeographicLib's exact Cassini-Soldner
// (test-only here), the double stereographic point scale beside PROJ's sterea factors.
// CVT_GRID_TABLE=1 prints the bands.
TEST(FixedSeries, DistanceFromTheRigorousProjection) {
    const bool table = std::getenv("CVT_GRID_TABLE") != nullptr;
    constexpr double kA = 6377397.155, kF = 1 / 299.1528128;  // Bessel 1841
    const double bands[] = {0.5, 1, 1.5, 2, 3, 5};
    constexpr int kBands = sizeof bands / sizeof bands[0];
    double cass[kBands] = {}, scale[kBands] = {};
    const CVT::CassiniSoldnerConstS c = CVT::SetUpCassiniSoldner({0, 0, 50 * kDeg, 10 * kDeg}, kA, kF);
    const GeographicLib::CassiniSoldner exact(50, 10, GeographicLib::Geodesic(kA, kF));
    const CVT::DoubleStereographicConstS st =
        CVT::SetUpDoubleStereographic({155000, 463000, 52.15616055555555 * kDeg, 5.38763888888889 * kDeg, 0.9999079},
                                      kA, kF);
    oracle::ProjC sterea(
        "+proj=sterea +lat_0=52.15616055555555 +lon_0=5.38763888888889 +k=0.9999079 +x_0=155000 +y_0=463000 "
        "+ellps=bessel");
    std::mt19937_64 rng(9806);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int i = 0; i < 20000; ++i) {
        const int b = i % kBands;
        // A point within the band's distance (degrees on both axes) of the origin.
        const double dLat = bands[b] * u(rng), dLon = bands[b] * u(rng);
        double n, e, x, y;
        CVT::CassiniSoldnerForward(c, (50 + dLat) * kDeg, (10 + dLon) * kDeg, n, e);
        exact.Forward(50 + dLat, 10 + dLon, x, y);
        cass[b] = std::max(cass[b], std::hypot(n - y, e - x));
        double k, g, conv, pk;
        CVT::DoubleStereographicForward(st, (52.15616055555555 + dLat) * kDeg, (5.38763888888889 + dLon) * kDeg, n, e,
                                        k, g);
        sterea.Factors((52.15616055555555 + dLat) * kDeg, (5.38763888888889 + dLon) * kDeg, conv, pk);
        scale[b] = std::max(scale[b], std::fabs(k - pk));
    }
    for (int b = 0; b < kBands; ++b) {
        if (table)
            std::printf("[ series ] within %.1f deg: Cassini-Soldner %.4g mm from the exact, double stereographic "
                        "point scale %.3g from PROJ's\n",
                        bands[b], cass[b] * 1e3, scale[b]);
    }
    // What the docs state: the Cassini series 0.02 mm off within half a degree, 1.4 mm within
    // 3 and 16 mm within 5; the point scale 1e-8 off within a degree, 1.5e-6 within 5.
    EXPECT_LT(cass[0], 5e-5);
    EXPECT_LT(cass[4], 0.003);
    EXPECT_LT(cass[kBands - 1], 0.03);
    EXPECT_LT(scale[1], 3e-8);
    EXPECT_LT(scale[kBands - 1], 3e-6);
}

}  // namespace
