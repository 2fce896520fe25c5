// Undulations and LGRM corrections per second along a track, beside PROJ's vgridshift and
// hgridshift on the same grids, with the ratios printed at the end. The field files are
// closed between look-ups, as the converter leaves them.
#include <benchmark/benchmark.h>
#include <proj.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FieldFileBuilder.h"
#include "grids/CVT_Geoid.h"
#include "grids/CVT_Lgrm.h"

namespace {

constexpr double kDeg = 3.141592653589793 / 180.0;
constexpr int kPoints = 4096;
// 60 by 80 nodes at 0.1 degree cover latitudes 40 to 45.9 and longitudes 2 to 9.9, since n nodes
// span n - 1 steps.
constexpr int kRows = 60, kCols = 80;
constexpr double kLat0 = 40, kLon0 = 2, kStep = 0.1;

// The directory is declared first and so destroyed last, after the two grid objects that were
// loaded from files in it.
struct Setup {
    cvttest::TempDirC dir;
    std::unique_ptr<CVT::GeoidImplC> geoid;
    std::unique_ptr<CVT::LgrmImplC> lgrm;
    std::string gtx, ct2;
    std::vector<double> lat, lon;  // a track across the grid, radians
};

// Builds the grids at the first call and returns the same setup afterwards, with the geoid pointer
// as the mark that it is done. Each set of random values is written twice, once in the converter's
// format and once in PROJ's, so both sides look up the same numbers.
Setup& Get() {
    static Setup s;
    if (s.geoid) return s;
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> h(40, 50), d(-1e-5f, 1e-5f);
    cvttest::GeoidFileLayout g;
    g.flags = 16;
    // In this layout x is the latitude and y the longitude, both in radians, and the maximum is
    // the last node, not one step past it.
    g.minX = kLat0 * kDeg, g.minY = kLon0 * kDeg, g.rowSpacing = g.columnSpacing = kStep * kDeg;
    g.maxX = g.minX + (kRows - 1) * g.rowSpacing, g.maxY = g.minY + (kCols - 1) * g.columnSpacing;
    g.columns = kCols, g.count = kRows * kCols;
    std::vector<float> n;
    std::vector<std::pair<float, float>> shifts;
    // Values are stored row by row from the south-west corner, so node (r, c) is at r * kCols + c.
    // The LGRM callback below relies on this order.
    for (int k = 0; k < kRows * kCols; ++k) n.push_back(h(gen)), shifts.push_back({d(gen), d(gen)});
    g.values.assign(n.begin(), n.end());
    const std::string gpath = s.dir.Write("bench.gdf", cvttest::BuildGeoidFile(g));
    s.geoid.reset(CVT::CreateGeoidGridFromFile(gpath.c_str()));
    s.gtx = s.dir.Path("bench.gtx");
    // This writer takes degrees, latitude first and rows before columns.
    cvttest::WriteGtx(s.gtx, kLat0, kLon0, kStep, kRows, kCols, n);

    cvttest::LgrmFileLayout l;
    l.kind = 1;
    l.method = 1;  // degree grid
    const cvttest::LgrmComponent f64{0, -1.7976931348623157e308, 1.7976931348623157e308, 8};
    l.grid = cvttest::LgrmGrid(kRows, kCols, {f64, f64}, [&](uint32_t r, uint32_t c) {
        const auto& v = shifts[r * kCols + c];
        return std::vector<double>{v.first, v.second};
    }, kLat0, kLon0, kStep, kStep);
    const std::string lpath = s.dir.Write("bench.lgr", cvttest::BuildLgrmFile(l));
    s.lgrm.reset(CVT::CreateLgrmGridFromFile(lpath.c_str(), nullptr, nullptr));
    s.ct2 = s.dir.Path("bench.ct2");
    // Here the order is reversed: radians, longitude first and columns before rows. Arguments
    // copied from the WriteGtx call would give a wrong grid.
    cvttest::WriteCtable2(s.ct2, kLon0 * kDeg, kLat0 * kDeg, kStep * kDeg, kCols, kRows, shifts);

    // A track from the south-west to the north-east of the grid.
    for (int k = 0; k < kPoints; ++k) {
        // Runs from 0.05 to just under 0.95, so the track keeps about three cells away from the
        // southern and northern edges: latitudes go from 40.295 to about 45.604 degrees. Every
        // look-up thus finds a full cell around it.
        const double f = 0.05 + 0.9 * k / double(kPoints);
        s.lat.push_back((kLat0 + f * (kRows - 1) * kStep) * kDeg);
        s.lon.push_back((kLon0 + f * (kCols - 1) * kStep) * kDeg);
    }
    return s;
}

// Get() is called before the loop, so building and loading the files is not timed.
void OwnGeoid(benchmark::State& state) {
    Setup& s = Get();
    for (auto _ : state)
        for (int k = 0; k < kPoints; ++k) {
            const double p[3] = {s.lat[k], s.lon[k], 0};
            benchmark::DoNotOptimize(s.geoid->GetUndulation(false, p));
        }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// Takes the same points as OwnGeoid. The correction comes back through d, and using one component
// is enough to keep the call alive.
void OwnLgrm(benchmark::State& state) {
    Setup& s = Get();
    for (auto _ : state)
        for (int k = 0; k < kPoints; ++k) {
            const double p[3] = {s.lat[k], s.lon[k], 0};
            double d[3];
            s.lgrm->GetCorrection(p, d);
            benchmark::DoNotOptimize(d[0]);
        }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// One body for both grid kinds, chosen by the flag. PROJ expects longitude before latitude, the
// reverse of the converter's arrays.
void Proj(benchmark::State& state, bool geoid) {
    Setup& s = Get();
    PJ_CONTEXT* ctx = proj_context_create();
    const std::string def = geoid ? "+proj=vgridshift +multiplier=1 +grids=" + s.gtx : "+proj=hgridshift +grids=" + s.ct2;
    PJ* pj = proj_create(ctx, def.c_str());
    // proj_create returns null when it cannot set up the operation, for example when the grid file
    // does not load. The context still has to be released before leaving.
    if (!pj) {
        state.SkipWithError("PROJ refuses the grid");
        proj_context_destroy(ctx);
        return;
    }
    for (auto _ : state)
        for (int k = 0; k < kPoints; ++k) {
            PJ_COORD c = proj_trans(pj, PJ_FWD, proj_coord(s.lon[k], s.lat[k], 0, 0));
            benchmark::DoNotOptimize(c.v[0]);
        }
    state.SetItemsProcessed(state.iterations() * kPoints);
    proj_destroy(pj);
    proj_context_destroy(ctx);
}

// Collects the rates by name and prints the ratios after the last run. A PROJ benchmark that was
// skipped or filtered out has no rate, so its ratio is left out.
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
        for (const char* k : {"Geoid", "Lgrm"}) {
            // The keys are joined from a prefix and the grid name, such as Own_Geoid and
            // Proj_Geoid, and must match the names registered below.
            const double own = rate_[std::string("Own_") + k], proj = rate_[std::string("Proj_") + k];
            if (proj > 0) std::printf("%-6s own/PROJ look-ups per second: %.2f\n", k, own / proj);
        }
    }

private:
    std::map<std::string, double> rate_;
};

}  // namespace

BENCHMARK(OwnGeoid)->Name("Own_Geoid");
BENCHMARK_CAPTURE(Proj, Geoid, true)->Name("Proj_Geoid");
BENCHMARK(OwnLgrm)->Name("Own_Lgrm");
BENCHMARK_CAPTURE(Proj, Lgrm, false)->Name("Proj_Lgrm");

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
