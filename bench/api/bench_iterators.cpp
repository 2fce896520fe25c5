// 100,000 stored objects walked with next and get_element: the API iterator wrapper beside
// the object layer's d_IteratorC on the same selection (in-memory test storage). The ratio
// is the cost of the wrapper layer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "ODM_DbCollections.h"
#include "ODM_KS7Storage.h"
#include "ODM_Transaction.h"
#include "testsupport/ODM_TestStorage.h"

namespace {

using namespace ODM;
// Sets both the number of objects stored and the item count reported, so the two cannot drift
// apart.
constexpr int COUNT = 100000;
// Mean wall time of one walk pair per benchmark, for the ratio printed at the end.
double g_dApiSeconds = 0, g_dLayerSeconds = 0;

// Times the walk with its own clock because the ratio is needed in main, after the reporter has
// finished. The library may call a benchmark several times with growing iteration counts; each
// call overwrites the mean, so the last one stands.
template <class Walk>
void timed(benchmark::State& state, double& mean, Walk walk) {
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        walk();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++n;
    }
    if (n) mean = total / static_cast<double>(n);
    // One walk passes over the objects twice, once with next and once with get_element.
    state.SetItemsProcessed(state.iterations() * 2 * COUNT);
}

// Builds the storage once. A factory that is already registered is taken out first, then the
// environment is created, then the database inside it.
struct JobT {
    JobT() {
        if (KS7StorageFactoryC* f = KS7StorageFactoryC::getInstance(); f && f->isRegistered())
            f->unregisterFactory();
        ensureApiWrappersRegistered();
        env = std::make_unique<TEST::TestStorageEnvC>();
        job = std::make_unique<TEST::TestDbC>("JOB");
        d_TransactionC t;
        t.begin();
        for (int i = 0; i < COUNT; ++i) DbEllipsoidC::create(*job->database);
        t.commit();
    }
    // Members are destroyed in reverse order, so the environment must be declared before the
    // database to outlive it.
    std::unique_ptr<TEST::TestStorageEnvC> env;
    std::unique_ptr<TEST::TestDbC> job;
};

// Built at the first call and shared by both benchmarks, outside the timed loop.
JobT& job() {
    static JobT s_oJob;
    return s_oJob;
}

void BM_ApiIteratorNext(benchmark::State& state) {
    d_DatabaseC& db = *job().job->database;
    auto& wrapper = *dynamic_cast<DbDatabaseC*>(db.GetApiObject());
    d_TransactionC t;
    t.begin(false, true);
    DbEllipsoidExtentC extent(wrapper, true);
    timed(state, g_dApiSeconds, [&] {
        DbEllipsoidIteratorC it;
        extent.select(nullptr, it);
        uint64_t sum = 0;
        DbEllipsoidRefC ref;
        while (it.next(ref)) sum += ref.getObjectKey();
        // The first loop has run the iterator to its end, so it is rewound before the second pass.
        it.reset(0);
        for (; it.not_done(); it.advance()) sum += it.get_element().getObjectKey();
        benchmark::DoNotOptimize(sum);
    });
    // The walks only read, so there is nothing to commit.
    t.abort();
}

// Mirrors BM_ApiIteratorNext step by step. A change to one walk must be made in the other, or the
// ratio compares different work.
void BM_ObjectLayerIteratorNext(benchmark::State& state) {
    d_DatabaseC& db = *job().job->database;
    d_TransactionC t;
    t.begin(false, true);
    d_ExtentC<EllipsoidC> extent(&db, true);
    timed(state, g_dLayerSeconds, [&] {
        d_IteratorC<d_RefC<EllipsoidC>> it;
        extent.select(nullptr, it);
        uint64_t sum = 0;
        d_RefC<EllipsoidC> ref;
        while (it.next(ref)) sum += ref.getOid().getKey();
        it.reset(0);
        for (; it.not_done(); it.advance()) sum += it.get_element().getOid().getKey();
        benchmark::DoNotOptimize(sum);
    });
    t.abort();
}

BENCHMARK(BM_ApiIteratorNext)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectLayerIteratorNext)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A mean stays 0 when its benchmark was filtered out, and no ratio is printed then.
    if (g_dApiSeconds > 0 && g_dLayerSeconds > 0)
        std::printf("API wrapper / object layer walk time: %.2f\n", g_dApiSeconds / g_dLayerSeconds);
    return 0;
}
