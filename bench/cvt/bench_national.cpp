// Points per second of the customized national grids, Alaska zone 1 and the Cartesian to
// geodetic step, forward and inverse, beside proj_trans on the same points (PROJ's rigorous
// projection of each grid; its cart for the geodetic step). Filter with e.g.
// --benchmark_filter='Krovak|Stereo70'. Each inverse runs on the grid's own forward images.
#include <benchmark/benchmark.h>
#include <proj.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "conversion/CVT_GeodeticCartesian.h"
#include "projections/CVT_AlaskaZoneOne.h"
#include "projections/CVT_FinnishGrid.h"
#include "projections/CVT_HungarianGrid.h"
#include "projections/CVT_KrovakGrid.h"
#include "projections/CVT_MalayanGrid.h"
#include "projections/CVT_NewZealandGrid.h"
#include "projections/CVT_RomanianGrid.h"
#include "projections/CVT_SwissGrid.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180.0;
constexpr int kPoints = 4096;
using GridFn = void (*)(double, double, double&, double&);

// Computes the constants once, at the first call. The figures match the Alaska1 entry of kGrids:
// origin at 57 degrees north, scale 0.9999 and the GRS80 ellipsoid.
const CVT::AlaskaZoneOneConstS& AlaskaForward() {
    static const CVT::AlaskaZoneOneConstS c = CVT::SetUpAlaskaZoneOne(
        {5000000.0, -5000000.0, 57 * kDeg, -133.66666666666666 * kDeg, 0.9999}, 6378137.0, 1 / 298.257222101, true);
    return c;
}
// Differs from AlaskaForward in the last argument alone, which selects the constants for the
// inverse.
const CVT::AlaskaZoneOneConstS& AlaskaInverse() {
    static const CVT::AlaskaZoneOneConstS c = CVT::SetUpAlaskaZoneOne(
        {5000000.0, -5000000.0, 57 * kDeg, -133.66666666666666 * kDeg, 0.9999}, 6378137.0, 1 / 298.257222101, false);
    return c;
}
// Brings the projection to the GridFn signature by dropping its last two outputs, so that it fits
// the table beside the other grids.
void AlaskaFwd(double lat, double lon, double& n, double& e) {
    double k, g;
    CVT::AlaskaZoneOneForward(AlaskaForward(), lat, lon, n, e, k, g);
}
void AlaskaInv(double n, double e, double& lat, double& lon) { CVT::AlaskaZoneOneInverse(AlaskaInverse(), n, e, lat, lon); }

// One row of the comparison: the two functions, the PROJ definition of the same grid and the area
// to draw points from. The limits are in degrees, while the functions take radians.
struct GridT {
    const char* name;
    GridFn forward, inverse;
    const char* proj;
    bool swapped;  // PROJ's (x, y) is our (second, first)
    double lat0, lat1, lon0, lon1;
};

// Each PROJ string must describe the grid of the functions beside it. Krovak is not swapped
// because +axis=swu already makes PROJ give southing and westing in our order. For KKJ the last
// step adds 3000000 to the false easting of 500000, so eastings lie around 3500000.
const GridT kGrids[] = {
    {"Krovak", CVT::Geo2Krovak, CVT::Krovak2Geo,
     "+proj=krovak +lat_0=49.5 +lon_0=24.83333333333333 +alpha=30.28813972222222 +k=0.9999 +x_0=0 +y_0=0 "
     "+ellps=bessel +axis=swu",
     false, 48.2, 51, 12.5, 22.5},
    {"Stereo70", CVT::Geo2Romania, CVT::Romania2Geo,
     "+proj=sterea +lat_0=46 +lon_0=25 +k=0.99975 +x_0=500000 +y_0=500000 +ellps=krass", true, 43.7, 48.2, 20.3, 29.7},
    {"EOV", CVT::Geo2Hungarian, CVT::Hungarian2Geo,
     "+proj=somerc +lat_0=47.14439372222222 +lon_0=19.04857177777778 +k_0=0.99993 +x_0=650000 +y_0=200000 "
     "+ellps=GRS67",
     true, 45.8, 48.5, 16.2, 22.8},
    {"SwissLV03", CVT::Geo2Swiss, CVT::Swiss2Geo,
     "+proj=somerc +lat_0=46.95240555555556 +lon_0=7.43958333333333 +k_0=1 +x_0=600000 +y_0=200000 +ellps=bessel",
     true, 45.8, 47.8, 5.95, 10.5},
    {"NZMG", CVT::Geo2NewZealand, CVT::NewZealand2Geo,
     "+proj=nzmg +lat_0=-41 +lon_0=173 +x_0=2510000 +y_0=6023150 +ellps=intl", true, -46.5, -34.5, 166.5, 178.5},
    {"KKJ", CVT::Geo2Finnish, CVT::Finnish2Geo,
     "+proj=pipeline +step +proj=tmerc +lon_0=27 +k=1 +x_0=500000 +ellps=intl +step +proj=affine +xoff=95.6925 "
     "+yoff=-61.5718 +s11=1.00000075 +s12=4.39e-6 +s21=-4.39e-6 +s22=1.00000075 +step +proj=affine +xoff=3000000",
     true, 60, 69.5, 25.6, 28.4},
    {"Malayan", CVT::Geo2Malayan, CVT::Malayan2Geo,
     "+proj=omerc +no_uoff +lat_0=4 +lonc=102.25 +alpha=323.0257905 +gamma=323.1301023611111 +k=0.99984 "
     "+x_0=804671.299784 +y_0=0 +a=6377304.063181056 +rf=300.8017",
     true, 1.3, 6.7, 100.2, 104.2},
    {"Alaska1", AlaskaFwd, AlaskaInv,
     "+proj=omerc +no_uoff +lat_0=57 +lonc=-133.66666666666666 +alpha=-36.869897645844 +gamma=-36.869897645844 "
     "+k=0.9999 +x_0=5000000 +y_0=-5000000 +ellps=GRS80",
     true, 54.5, 59.5, -141, -130.5},
};

struct PointsT {
    std::vector<double> lat, lon, first, second;
};

// Draws the points of a grid at the first request and keeps them under its name. References into a
// std::map stay valid when other grids are added later, so returning one is sound.
const PointsT& Points(const GridT& g) {
    static std::map<std::string, PointsT> all;
    auto it = all.find(g.name);
    if (it != all.end()) return it->second;
    PointsT& p = all[g.name];
    // The generator starts afresh for each grid, so its points do not depend on which benchmarks
    // the filter lets run.
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> la(g.lat0, g.lat1), lo(g.lon0, g.lon1);
    for (int i = 0; i < kPoints; ++i) {
        const double phi = la(rng) * kDeg, lam = lo(rng) * kDeg;
        double a, b;
        // The forward images are kept as input for the inverse benchmarks. Both libraries thus
        // invert the same coordinates.
        g.forward(phi, lam, a, b);
        p.lat.push_back(phi);
        p.lon.push_back(lam);
        p.first.push_back(a);
        p.second.push_back(b);
    }
    return p;
}

// Points are fetched before the loop, so the forward pass that prepares the inverse input is not
// timed.
void Own(benchmark::State& state, const GridT& g, bool forward) {
    const PointsT& p = Points(g);
    double sink = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            double a, b;
            if (forward)
                g.forward(p.lat[i], p.lon[i], a, b);
            else
                g.inverse(p.first[i], p.second[i], a, b);
            sink += a;
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void Proj(benchmark::State& state, const GridT& g, bool forward) {
    const PointsT& p = Points(g);
    PJ_CONTEXT* ctx = proj_context_create();
    PJ* pj = proj_create(ctx, g.proj);
    double sink = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            // With swapped set, our second value is PROJ's x: for a grid that gives northing then
            // easting, x is the easting. The values are used in the inverse direction.
            const double x = g.swapped ? p.second[i] : p.first[i], y = g.swapped ? p.first[i] : p.second[i];
            // Forward input goes in as longitude then latitude, in radians.
            const PJ_COORD c = forward ? proj_coord(p.lon[i], p.lat[i], 0, 0) : proj_coord(x, y, 0, 0);
            sink += proj_trans(pj, forward ? PJ_FWD : PJ_INV, c).v[0];
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kPoints);
    proj_destroy(pj);
    proj_context_destroy(ctx);
}

// Cartesian to geodetic on Bessel, heights from -500 m to 10,000 km, every latitude.
struct CartesianT {
    std::vector<double> xyz;
};
// Prepares the Cartesian points once, from geodetic positions on the Bessel ellipsoid, and shares
// them between the two geodetic benchmarks.
const CartesianT& Cartesian() {
    static const CartesianT c = [] {
        CartesianT r;
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> la(-90, 90), lo(-180, 180), h(-500, 9000);
        for (int i = 0; i < kPoints; ++i) {
            // Every eighth point has its height multiplied by 1000, so a draw of 9000 m becomes
            // 9000 km and one of -500 m becomes -500 km. This mixes far points with those near the
            // surface. The braces fix the order of the draws, which keeps the points reproducible.
            const double g[3] = {la(rng) * kDeg, lo(rng) * kDeg, i % 8 ? h(rng) : 1e3 * h(rng)};
            double X[3];
            CVT::GeodeticToCartesian(6377397.155, 1 / 299.1528128, g, X);
            // Stored flat, three values per point, so point i starts at index 3 * i.
            r.xyz.insert(r.xyz.end(), X, X + 3);
        }
        return r;
    }();
    return c;
}

void OwnGeodetic(benchmark::State& state) {
    const CartesianT& c = Cartesian();
    double sink = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            double g[3];
            // The axis and flattening must be those used to produce the points in Cartesian(). The
            // function takes the flattening, hence 1 / 299.1528128.
            CVT::CartesianToGeodetic(6377397.155, 1 / 299.1528128, &c.xyz[3 * i], g);
            sink += g[2];
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// PROJ's cart goes from geodetic to Cartesian, so this conversion is its inverse direction. The
// height is summed, as in OwnGeodetic.
void ProjGeodetic(benchmark::State& state) {
    const CartesianT& c = Cartesian();
    PJ_CONTEXT* ctx = proj_context_create();
    PJ* pj = proj_create(ctx, "+proj=cart +ellps=bessel");
    double sink = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i)
            sink += proj_trans(pj, PJ_INV, proj_coord(c.xyz[3 * i], c.xyz[3 * i + 1], c.xyz[3 * i + 2], 0)).v[2];
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kPoints);
    proj_destroy(pj);
    proj_context_destroy(ctx);
}

// The variable exists to run the lambda during static initialization, so the benchmarks are
// registered before main starts. Each grid yields four names, such as Own_Krovak_Forward and
// Proj_Krovak_Inverse, and these are what a filter matches.
const bool kRegistered = [] {
    for (const GridT& g : kGrids) {
        for (const bool forward : {true, false}) {
            const std::string suffix = std::string(g.name) + (forward ? "_Forward" : "_Inverse");
            benchmark::RegisterBenchmark(("Own_" + suffix).c_str(), Own, g, forward);
            benchmark::RegisterBenchmark(("Proj_" + suffix).c_str(), Proj, g, forward);
        }
    }
    benchmark::RegisterBenchmark("Own_Geodetic_FromCartesian", OwnGeodetic);
    benchmark::RegisterBenchmark("Proj_Geodetic_FromCartesian", ProjGeodetic);
    return true;
}();

}  // namespace
