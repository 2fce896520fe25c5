// Window searches of the quad-tree index (kept in a data file in a temporary folder, loaded
// back from it before the searches) beside GEOS's STRtree on the same seeded items and
// windows, and bulk insert (InsertMany, Save, Close) beside building an STRtree, each from
// items made beforehand; beside it InsertMany alone (BM_QuadTreeBulkBuild). At the end the
// ratio of the rates (quad tree / STRtree) is printed per case.
#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../bench_iterations.h"
#include "GMP_DataFile.h"
#include "GMP_QuadTreeIndex.h"
#include "GMP_QuadTreeSearch.h"

using namespace GMP;

namespace {

constexpr int kWindows = 256;

struct ItemT {
    double x0, y0, x1, y1;
};

std::vector<ItemT> Items(int n, bool rects) {
    std::mt19937 rng(uint32_t(n) * 7 + (rects ? 1 : 0));
    std::uniform_real_distribution<double> u(0, 10000), s(0, 20);
    std::vector<ItemT> v(static_cast<size_t>(n));
    for (auto& i : v) {
        i.x0 = 2500000 + u(rng);
        i.y0 = 5600000 + u(rng);
        i.x1 = i.x0 + (rects ? s(rng) : 0);
        i.y1 = i.y0 + (rects ? s(rng) : 0);
    }
    return v;
}

// Windows of 1% of the area (about 1% of the items each).
std::vector<ItemT> Windows() {
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> u(0, 9000);
    std::vector<ItemT> v(kWindows);
    for (auto& w : v) {
        w.x0 = 2500000 + u(rng);
        w.y0 = 5600000 + u(rng);
        w.x1 = w.x0 + 1000;
        w.y1 = w.y0 + 1000;
    }
    return v;
}

std::string TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string t = std::string(base && *base ? base : "/tmp") + "/gmpbench-XXXXXX";
    std::vector<char> b(t.begin(), t.end());
    b.push_back(0);
    return ::mkdtemp(b.data()) ? std::string(b.data()) : std::string();
}

// The items as quad-tree objects (keys 1, 2, ...), made once: the timed bulk insert starts
// from them, as the STRtree's starts from its geometries.
struct QuadTreeItemsT {
    std::vector<QuadTreePointC> points;
    std::vector<QuadTreeRectC> boxes;
    std::vector<const QuadTreeObjectC*> all;
    QuadTreeItemsT(const std::vector<ItemT>& items, bool rects) {
        points.reserve(items.size());
        boxes.reserve(items.size());
        uint32_t k = 1;
        for (const ItemT& i : items) {
            if (rects) {
                boxes.emplace_back(i.x0, i.y0, i.x1, i.y1);
                boxes.back().m_ulKey1 = k++;
                all.push_back(&boxes.back());
            } else {
                points.emplace_back(i.x0, i.y0);
                points.back().m_ulKey1 = k++;
                all.push_back(&points.back());
            }
        }
    }
};

// An index built with InsertMany and saved into a data file; with bReload the searches run
// on a second index loaded from that file, as the record store loads its indexes.
// The folder is made by the caller (a new temporary one by default), so that a timed run can
// make it before its timing starts: making a folder is the harness's work, not the insert's.
struct QuadTreeFixtureT {
    std::string folder;
    DataFileC file;
    QuadTreeIndexC built;
    QuadTreeIndexC loaded;
    QuadTreeIndexC* index = &built;
    QuadTreeFixtureT(const QuadTreeItemsT& items, bool bReload, std::string sFolder = TempFolder())
        : folder(std::move(sFolder)) {
        // Create keeps the table's own write mode; deferred writes are set on the open file.
        file.Create((folder + "/index.gdf").c_str());
        file.SetWriteMode(0);
        QuadTreeIndexC::Create(built, &file);
        built.InsertMany(items.all.data(), uint32_t(items.all.size()));
        int32_t id = 0;
        built.Save(nullptr, &id);
        if (bReload) {
            QuadTreeIndexC::Create(loaded, nullptr);
            loaded.Load(id, &file);
            index = &loaded;
        }
    }
    // Closes the file: everything the index wrote is in it.
    void Close() {
        QuadTreeIndexC::Destroy(loaded);
        QuadTreeIndexC::Destroy(built);
        file.Close();
    }
    ~QuadTreeFixtureT() {
        Close();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// The items as GEOS geometries, made once; a tree holds them without owning them.
struct GeosItemsT {
    GEOSContextHandle_t h = GEOS_init_r();
    std::vector<GEOSGeometry*> geoms;
    explicit GeosItemsT(const std::vector<ItemT>& items) {
        for (const ItemT& i : items)
            geoms.push_back((i.x0 == i.x1 && i.y0 == i.y1) ? GEOSGeom_createPointFromXY_r(h, i.x0, i.y0)
                                                           : GEOSGeom_createRectangle_r(h, i.x0, i.y0, i.x1, i.y1));
    }
    ~GeosItemsT() {
        for (auto* g : geoms) GEOSGeom_destroy_r(h, g);
        GEOS_finish_r(h);
    }
};

struct GeosFixtureT {
    const GeosItemsT& items;
    GEOSContextHandle_t h = items.h;
    GEOSSTRtree* tree = GEOSSTRtree_create_r(h, 10);
    explicit GeosFixtureT(const GeosItemsT& i) : items(i) {
        for (GEOSGeometry* g : items.geoms) GEOSSTRtree_insert_r(h, tree, g, g);
    }
    ~GeosFixtureT() { GEOSSTRtree_destroy_r(h, tree); }
};

// Rates by benchmark name: queries or items per second.
std::map<std::string, double> g_rate;

void CountHit(void*, void* userdata) { ++*static_cast<size_t*>(userdata); }

// Runs n steady queries apart from everything else, so that an instruction count can take them
// alone: with TABRIX_BENCH_STEADY=n, callgrind's --toggle-collect='*SteadyQueries*' counts n queries
// over the loaded index, and two values of n give the cost of one.
template <class F>
__attribute__((noinline)) void SteadyQueries(size_t n, F query) {
    for (size_t i = 0; i < n; ++i) query(i);
}

size_t SteadyCount() {
    const char* n = std::getenv("TABRIX_BENCH_STEADY");
    return n ? size_t(std::strtoul(n, nullptr, 10)) : 0;
}

void BM_QuadTreeWindow(benchmark::State& state) {
    const bool rects = state.range(1) != 0;
    const auto items = Items(int(state.range(0)), rects);
    const auto windows = Windows();
    const QuadTreeItemsT objects(items, rects);
    QuadTreeFixtureT f(objects, true);
    QuadTreeSearchC s;
    QuadTreeSearchC::Create(s);
    // The windows are made before the timed loop, as the STRtree's are.
    std::vector<EnvelopeC> env(windows.size());
    for (size_t i = 0; i < windows.size(); ++i)
        env[i].Set2D(windows[i].x0, windows[i].y0, windows[i].x1, windows[i].y1);
    size_t hits = 0, q = 0;
    // Not inlined, so that a profiler can take the queries apart from the setup.
    auto search = [&](const EnvelopeC& e) __attribute__((noinline)) {
        if (f.index->Search(rects ? 4 : 1, e, s) < 0) return;
        RefPtrC<QuadTreeObjectC> item;
        while (s.Next(item, 0, true) == S_OK) ++hits;
    };
    for (auto _ : state) search(env[q++ % env.size()]);
    benchmark::DoNotOptimize(hits);
    state.counters["qps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["hits/q"] = double(hits) / double(std::max<int64_t>(1, state.iterations()));
    // Per query of the timed loop: records tested one by one, and sets taken whole (every
    // record in the window, none tested).
    const QuadTreeSearchC::ScanCountsT counts = s.GetScanCounts();
    const double queries = double(std::max<int64_t>(1, state.iterations()));
    state.counters["tested/q"] = double(counts.ullTested) / queries;
    state.counters["whole/q"] = double(counts.ullWholeSets) / queries;
    state.counters["sets/q"] = double(counts.ullSets) / queries;
    // After the timed loop, two passes over every window: the first brings in what the run did not
    // reach, the second must read no record (the loaded index stays in memory).
    for (const EnvelopeC& e : env) search(e);
    const uint64_t before = DataFileCounts().ullReads;
    auto parses = [&] {
        const QuadTreeIndexC::BodyT* b = f.index->GetBody();
        return b->pPointSets->GetParseCount() + b->pRectSets->GetParseCount();
    };
    const uint64_t parsed = parses();
    for (const EnvelopeC& e : env) search(e);
    state.counters["reads/pass"] = double(DataFileCounts().ullReads - before);
    state.counters["parses/pass"] = double(parses() - parsed);
    SteadyQueries(SteadyCount(), [&](size_t i) { search(env[i % env.size()]); });
}

void BM_GeosWindow(benchmark::State& state) {
    const bool rects = state.range(1) != 0;
    const auto items = Items(int(state.range(0)), rects);
    const auto windows = Windows();
    const GeosItemsT geoms(items);
    GeosFixtureT f(geoms);
    std::vector<GEOSGeometry*> env;
    for (const ItemT& w : windows) env.push_back(GEOSGeom_createRectangle_r(f.h, w.x0, w.y0, w.x1, w.y1));
    size_t hits = 0, q = 0;
    GEOSSTRtree_query_r(f.h, f.tree, env[0], CountHit, &hits);  // builds the tree
    hits = 0;
    for (auto _ : state) GEOSSTRtree_query_r(f.h, f.tree, env[q++ % env.size()], CountHit, &hits);
    for (auto* g : env) GEOSGeom_destroy_r(f.h, g);
    state.counters["qps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["hits/q"] = double(hits) / double(std::max<int64_t>(1, state.iterations()));
}

// Timed: creating the data file, InsertMany, Save and closing the file. Not timed: making the
// temporary folder the file goes in, and removing the file and the folder (the STRtree has no
// such work on either side).
void BM_QuadTreeBulkInsert(benchmark::State& state) {
    const auto items = Items(int(state.range(0)), false);
    const QuadTreeItemsT objects(items, false);
    for (auto _ : state) {
        state.PauseTiming();
        std::string folder = TempFolder();
        state.ResumeTiming();
        auto f = std::make_unique<QuadTreeFixtureT>(objects, false, std::move(folder));
        benchmark::DoNotOptimize(f->index->GetCount());
        f->Close();
        state.PauseTiming();
        f.reset();
        state.ResumeTiming();
    }
    state.counters["items/s"] =
        benchmark::Counter(double(state.iterations()) * double(items.size()), benchmark::Counter::kIsRate);
}

// The same bulk insert with only InsertMany timed: the data file is created before it and
// the index saved and the file closed after it, untimed. The STRtree keeps its tree in
// memory only, while BM_QuadTreeBulkInsert also writes every set to the file; this pair
// shows the part of the gap that building the tree accounts for.
void BM_QuadTreeBulkBuild(benchmark::State& state) {
    const auto items = Items(int(state.range(0)), false);
    const QuadTreeItemsT objects(items, false);
    for (auto _ : state) {
        state.PauseTiming();
        std::string folder = TempFolder();
        auto file = std::make_unique<DataFileC>();
        file->Create((folder + "/index.gdf").c_str());
        file->SetWriteMode(0);
        auto index = std::make_unique<QuadTreeIndexC>();
        QuadTreeIndexC::Create(*index, file.get());
        state.ResumeTiming();
        index->InsertMany(objects.all.data(), uint32_t(objects.all.size()));
        benchmark::DoNotOptimize(index->GetCount());
        state.PauseTiming();
        int32_t id = 0;
        index->Save(nullptr, &id);
        index.reset();
        file->Close();
        file.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        state.ResumeTiming();
    }
    state.counters["items/s"] =
        benchmark::Counter(double(state.iterations()) * double(items.size()), benchmark::Counter::kIsRate);
}

// Timed: inserting, building the tree (its first query) and destroying it.
void BM_GeosBulkInsert(benchmark::State& state) {
    const auto items = Items(int(state.range(0)), false);
    const GeosItemsT geoms(items);
    GEOSGeometry* e = GEOSGeom_createRectangle_r(geoms.h, 0, 0, 1, 1);
    for (auto _ : state) {
        GeosFixtureT f(geoms);
        size_t hits = 0;
        GEOSSTRtree_query_r(f.h, f.tree, e, CountHit, &hits);  // build
    }
    GEOSGeom_destroy_r(geoms.h, e);
    state.counters["items/s"] =
        benchmark::Counter(double(state.iterations()) * double(items.size()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_QuadTreeWindow)->ArgsProduct({{10000, 100000}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GeosWindow)->ArgsProduct({{10000, 100000}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuadTreeBulkInsert)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(3));
BENCHMARK(BM_QuadTreeBulkBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(3));
BENCHMARK(BM_GeosBulkInsert)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(3));

// Collects the rates to print the ratio of the two libraries side by side.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            for (const char* c : {"qps", "items/s"}) {
                auto it = r.counters.find(c);
                if (it != r.counters.end()) g_rate[r.benchmark_name()] = it->second.value;
            }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nrates, quad tree / STRtree (queries/s for windows, items/s for bulk insert):\n");
    const std::pair<std::string, std::string> pairs[] = {{"BM_QuadTreeWindow", "BM_GeosWindow"},
                                                         {"BM_QuadTreeBulkInsert", "BM_GeosBulkInsert"},
                                                         {"BM_QuadTreeBulkBuild", "BM_GeosBulkInsert"}};
    for (const auto& [own, peer] : pairs)
        for (const auto& [name, rate] : g_rate) {
            if (name.rfind(own, 0) != 0) continue;
            auto it = g_rate.find(peer + name.substr(own.size()));
            if (it != g_rate.end() && it->second > 0)
                std::printf("  %-40s %12.0f / %12.0f = %.4f\n", name.c_str(), rate, it->second, rate / it->second);
        }
    benchmark::Shutdown();
    return 0;
}
