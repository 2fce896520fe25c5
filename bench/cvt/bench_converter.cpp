// Positions per second of the converter's ConvertToLocalGrid (WGS84 geodetic -> Helmert 3D
// -> Transverse Mercator, through the active coordinate system) beside proj_trans on the
// same pipeline, with the ratio printed at the end.
#include <benchmark/benchmark.h>
#include <proj.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ConverterFixtures.h"
#include "conversion/CVT_ActiveCoordSys.h"

namespace {

constexpr double kDeg = 3.141592653589793 / 180.0;
constexpr int kPoints = 4096;

// Has to describe the same conversion as the set that Install activates, otherwise the ratio
// compares different work. The steps are geodetic to Cartesian on WGS84, the Helmert shift, back
// to geodetic on the local ellipsoid, and the projection. Angles go in as radians, longitude
// first.
const char* kPipeline =
    "+proj=pipeline +step +proj=cart +ellps=WGS84 "
    "+step +proj=helmert +exact +convention=coordinate_frame +x=-674.374 +y=-15.056 +z=-405.346 "
    "+rx=0.1 +ry=-0.2 +rz=0.3 +s=2.5 "
    "+step +inv +proj=cart +a=6377397.155 +rf=299.1528128 "
    "+step +proj=tmerc +lat_0=46 +lon_0=8 +k_0=1 +x_0=600000 +y_0=200000 +a=6377397.155 +rf=299.1528128";

// The fixed seed gives the same positions on every run, in radians and metres, so both sides
// convert identical input.
struct Points {
    std::vector<double> lat, lon, h;
    Points() {
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> la(45.5 * kDeg, 48 * kDeg), lo(6 * kDeg, 10.5 * kDeg), hh(200, 3000);
        for (int i = 0; i < kPoints; ++i) lat.push_back(la(rng)), lon.push_back(lo(rng)), h.push_back(hh(rng));
    }
};

const Points& Get() {
    static Points p;
    return p;
}

// The set of the converter tests: Bessel, Helmert 3D to the local datum, Transverse Mercator.
void Install() { CVT::ActiveCoordSysImplC().SetActiveTransformationSet(cvttest::SwissLikeSet()); }

// withQuality: every position carries a cofactor matrix, rotated twice on the way.
void Own(benchmark::State& state, bool withQuality) {
    // The set is installed through a temporary object and used through another one, so it lives
    // outside both. It is installed on each call because the Reset at the end of the previous call
    // has removed it.
    Install();
    const Points& p = Get();
    CVT::ActiveCoordSysImplC active;
    ODM::PositionC in, out;
    in.m_oCrs = ODM::CoordinateReferenceSystemC(2, 0, 1);
    // Set once before the loop, since the loop replaces just the point of the input and the matrix
    // stays in place.
    if (withQuality) in.m_oQuality.m_oQMatrix.set(0.0004f, 0.0001f, 0, 0.0004f, 0, 0.0009f);
    double sink = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            in.m_oPoint = ODM::CoordinatePointC(p.lat[i], p.lon[i], p.h[i]);
            active.ConvertToLocalGrid(in, &out);
            // Summing one coordinate gives the results a use, so the compiler cannot drop the
            // conversions.
            sink += out.m_oPoint.m_dX;
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kPoints);
    active.Reset();
}

// Creation of the context and the pipeline stays outside the timed loop. The transformation is
// destroyed before the context it was created in.
void Proj_ConvertToLocalGrid(benchmark::State& state) {
    const Points& p = Get();
    PJ_CONTEXT* ctx = proj_context_create();
    PJ* pj = proj_create(ctx, kPipeline);
    double sink = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            PJ_COORD r = proj_trans(pj, PJ_FWD, proj_coord(p.lon[i], p.lat[i], p.h[i], 0));
            sink += r.v[0];
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kPoints);
    proj_destroy(pj);
    proj_context_destroy(ctx);
}

// Prints the normal console output and remembers the rate of each benchmark by name. The ratios
// wait for Finalize because the runs arrive in separate calls.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // The counter exists for runs that called SetItemsProcessed.
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end()) rate_[r.benchmark_name()] = it->second;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // Looking up a missing name inserts 0. If the PROJ benchmark was filtered out, the test
        // below therefore skips the division.
        const double proj = rate_["Proj_ConvertToLocalGrid"];
        for (const char* k : {"Own_ConvertToLocalGrid", "Own_ConvertToLocalGrid_WithQuality"}) {
            const double own = rate_[k];
            if (proj > 0)
                std::printf("%s: own %.0f, PROJ %.0f positions per second, own/PROJ %.2f\n", k, own, proj,
                            own / proj);
        }
    }

private:
    std::map<std::string, double> rate_;
};

}  // namespace

// The names given here are the keys that Finalize looks up, so they must be changed together.
BENCHMARK_CAPTURE(Own, plain, false)->Name("Own_ConvertToLocalGrid");
BENCHMARK_CAPTURE(Own, quality, true)->Name("Own_ConvertToLocalGrid_WithQuality");
BENCHMARK(Proj_ConvertToLocalGrid);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
