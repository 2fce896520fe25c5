// Points per second of the Transverse Mercator and Lambert formulas, forward and inverse,
// beside proj_trans on the same points, with the ratio printed at the end.
#include <benchmark/benchmark.h>
#include <proj.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "projections/CVT_MapProjection.h"

namespace {

constexpr double kDeg = 3.141592653589793 / 180.0;
constexpr int kPoints = 4096;

struct Setup {
    CVT::EllipsoidImplC ellipsoid{u"WGS 1984", 6378137.0, 1 / 298.257223563};
    CVT::ProjectionImplC projection;
    std::string projDef;
    std::vector<double> lat, lon, north, east;
};

Setup& Get(bool lambert) {
    static std::map<bool, Setup> setups;
    auto it = setups.find(lambert);
    if (it != setups.end()) return it->second;
    Setup& s = setups[lambert];
    if (lambert) {
        CVT::Lambert2PrjParamImplC r;
        r.SetLatitudeOfOrigin(46.5 * kDeg);
        r.SetCentralMeridian(3 * kDeg);
        r.SetFirstStandardParallel(44 * kDeg);
        r.SetSecondStandardParallel(49 * kDeg);
        r.SetFalseEasting(700000);
        r.SetFalseNorthing(6600000);
        s.projection.SetProjectionParam(&r);
        s.projDef = "+proj=lcc +lat_0=46.5 +lon_0=3 +lat_1=44 +lat_2=49 +x_0=700000 +y_0=6600000 +ellps=WGS84";
    } else {
        CVT::UtmPrjParamImplC r;
        r.SetZoneNumber(32);
        s.projection.SetProjectionParam(&r);
        s.projDef = "+proj=utm +zone=32 +ellps=WGS84";
    }
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> la(40 * kDeg, 55 * kDeg), lo(6.5 * kDeg, 11.5 * kDeg);
    CVT::MapProjectionImplC map(&s.projection, &s.ellipsoid);
    for (int i = 0; i < kPoints; ++i) {
        const double phi = la(rng), lam = lo(rng);
        double n, e;
        map.Geo2Grid(phi, lam, n, e);
        s.lat.push_back(phi);
        s.lon.push_back(lam);
        s.north.push_back(n);
        s.east.push_back(e);
    }
    return s;
}

void Own(benchmark::State& state, bool lambert, bool forward) {
    Setup& s = Get(lambert);
    double sink = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            CVT::MapProjectionImplC map(&s.projection, &s.ellipsoid);  // one per step, as the engine does
            double a, b;
            if (forward)
                map.Geo2Grid(s.lat[i], s.lon[i], a, b);
            else
                map.Grid2Geo(s.north[i], s.east[i], a, b);
            sink += a;
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void Proj(benchmark::State& state, bool lambert, bool forward) {
    Setup& s = Get(lambert);
    PJ_CONTEXT* ctx = proj_context_create();
    PJ* pj = proj_create(ctx, s.projDef.c_str());
    double sink = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            PJ_COORD c = forward ? proj_coord(s.lon[i], s.lat[i], 0, 0) : proj_coord(s.east[i], s.north[i], 0, 0);
            PJ_COORD r = proj_trans(pj, forward ? PJ_FWD : PJ_INV, c);
            sink += r.v[0];
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kPoints);
    proj_destroy(pj);
    proj_context_destroy(ctx);
}

// Collects points per second per benchmark and prints our/PROJ ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end()) rate_[r.benchmark_name()] = it->second;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* k : {"TM_Forward", "TM_Inverse", "Lambert_Forward", "Lambert_Inverse"}) {
            const double own = rate_[std::string("Own_") + k], proj = rate_[std::string("Proj_") + k];
            if (proj > 0) std::printf("%-16s own/PROJ points per second: %.2f\n", k, own / proj);
        }
    }

private:
    std::map<std::string, double> rate_;
};

}  // namespace

BENCHMARK_CAPTURE(Own, TM_Forward, false, true)->Name("Own_TM_Forward");
BENCHMARK_CAPTURE(Proj, TM_Forward, false, true)->Name("Proj_TM_Forward");
BENCHMARK_CAPTURE(Own, TM_Inverse, false, false)->Name("Own_TM_Inverse");
BENCHMARK_CAPTURE(Proj, TM_Inverse, false, false)->Name("Proj_TM_Inverse");
BENCHMARK_CAPTURE(Own, Lambert_Forward, true, true)->Name("Own_Lambert_Forward");
BENCHMARK_CAPTURE(Proj, Lambert_Forward, true, true)->Name("Proj_Lambert_Forward");
BENCHMARK_CAPTURE(Own, Lambert_Inverse, true, false)->Name("Own_Lambert_Inverse");
BENCHMARK_CAPTURE(Proj, Lambert_Inverse, true, false)->Name("Proj_Lambert_Inverse");

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
