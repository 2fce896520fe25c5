// Points per second of the record layer beside SQLite holding the same rows with a
// point-id index: combined-point inserts (KS7_AddPointCombi), finds by point id (selector
// 6) and sequential reads (KS7_ReadPointCombi, mode 1, along the point-id key). Both sides
// make their file durable once: the project at close (security level 2 while inserting),
// SQLite at commit (synchronous=NORMAL, in-memory journal). The ratios (store / SQLite) are
// printed at the end; the inserts give the store's cache work, tree work, file writes and
// syncs per insert, the finds its file reads and cache misses per find, the sequential reads
// its file reads and tree descents per record.
#include "bench_support.h"


#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "access/KS7_InsertPoint.h"
#include "access/KS7_PointRead.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"
#include "table/KS7_Journal.h"
#include "table/KS7_Table.h"

namespace {

struct PointT {
    char id[24];
    uint8_t classA;
    double y, x, z;
};

// The store runs once per process over a private runtime folder and work folder (both
// removed at exit, after the store has shut down).
struct StoreT {
    std::string runtime = benchsupport::PrivateDir("ks7rt"), work = benchsupport::PrivateDir("ks7rec");
    bool up = false;
    StoreT() {
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        up = KS7_InitProcess(true) && KS7_SetWorkDB(work.c_str()) == 0;
    }
    ~StoreT() { KS7_InitProcess(false); }
};
StoreT& Store() {
    static StoreT s;
    return s;
}

std::vector<PointT> MakePoints(int64_t n) {
    std::vector<PointT> pts(static_cast<size_t>(n));
    std::mt19937 g(static_cast<uint32_t>(n));
    const std::vector<uint32_t> ids = benchsupport::Ids(n, g, true);
    for (size_t i = 0; i < pts.size(); ++i) {
        std::snprintf(pts[i].id, sizeof pts[i].id, "P%07u", ids[i]);
        pts[i].classA = uint8_t(i % 4);
        pts[i].y = 1000.0 + double(g() % 100000) * 0.01;
        pts[i].x = 2000.0 + double(g() % 100000) * 0.01;
        pts[i].z = double(i % 500);
    }
    return pts;
}

KS7_JOB Entry(const std::string& base) {
    KS7_JOB e{};
    std::snprintf(e.name, sizeof e.name, "%s", base.c_str());
    std::snprintf(e.baseName, sizeof e.baseName, "%s", base.c_str());
    e.attrB = 1;
    return e;
}

// A fresh project of the points, closed (durable) at the end: 0 or the first failure.
int32_t BuildProject(const std::string& base, const std::vector<PointT>& pts) {
    KS7_JOB e = Entry(base);
    KS7_Remove(&e, 0);
    e = Entry(base);
    uint16_t h = 0;
    int32_t r = KS7_Create(&e);
    if (r == 0) r = KS7_Open(&e, &h, 'E');
    if (r != 0) return r;
    KS7_SetSecurityLevel(h, 2);
    for (size_t i = 0; r == 0 && i < pts.size(); ++i) {
        KS7_POINTCOMBI p{};
        std::memcpy(p.abstractPoint.pointId, pts[i].id, sizeof pts[i].id);
        p.techPoint.classA = pts[i].classA;
        p.techPoint.coordY = pts[i].y;
        p.techPoint.coordX = pts[i].x;
        p.techPoint.coordZ = pts[i].z;
        r = KS7_AddPointCombi(h, &p, 0, 0);
    }
    int32_t c = KS7_Close(h);
    return r != 0 ? r : c;
}

void BuildDb(const std::string& path, const std::vector<PointT>& pts) {
    benchsupport::BuildSqlite(path,
                              "CREATE TABLE p(id INTEGER PRIMARY KEY, pointId TEXT NOT NULL, classA INTEGER, "
                              "y REAL, x REAL, z REAL); CREATE UNIQUE INDEX p_id ON p(pointId);",
                              "INSERT INTO p(pointId, classA, y, x, z) VALUES(?, ?, ?, ?, ?)", pts,
                              [](sqlite3_stmt* st, const PointT& p) {
                                  sqlite3_bind_text(st, 1, p.id, -1, SQLITE_STATIC);
                                  sqlite3_bind_int(st, 2, p.classA);
                                  sqlite3_bind_double(st, 3, p.y);
                                  sqlite3_bind_double(st, 4, p.x);
                                  sqlite3_bind_double(st, 5, p.z);
                              });
}

// Prepared project and database of n points, built once per size.
struct PreparedT {
    std::vector<PointT> pts;
    std::string base, db;
    bool ok = false;
};
const PreparedT& Prepare(int64_t n) {
    return benchsupport::OncePerSize<PreparedT>(n, [](int64_t size) {
        PreparedT p;
        p.pts = MakePoints(size);
        char name[32];
        std::snprintf(name, sizeof name, "R%lld", static_cast<long long>(size));
        p.base = name;
        p.db = Store().work + "/" + p.base + ".db";
        p.ok = Store().up && BuildProject(p.base, p.pts) == 0;
        BuildDb(p.db, p.pts);
        return p;
    });
}

void KS7_Insert(benchmark::State& state) {
    if (!Store().up) return state.SkipWithError("store not started");
    auto pts = MakePoints(state.range(0));
    const KS7_CACHESTATS cacheBefore = KS7_BlockCacheStats(nullptr);
    const KS7_TREESTATS treeBefore = KS7_TreeCounters();
    const KS7_IOSTATS ioBefore = KS7_IoStats();
    for (auto _ : state)
        if (BuildProject("I", pts) != 0) state.SkipWithError("insert failed");
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // The cache's work per insert: blocks not found in it, and file reads.
    const double inserts = double(state.iterations()) * double(state.range(0));
    const KS7_CACHESTATS cacheAfter = KS7_BlockCacheStats(nullptr);
    state.counters["misses/ins"] = double(cacheAfter.misses - cacheBefore.misses) / inserts;
    state.counters["hits/ins"] = double(cacheAfter.hits - cacheBefore.hits) / inserts;
    state.counters["views/ins"] = double(cacheAfter.views - cacheBefore.views) / inserts;
    state.counters["reads/ins"] = double(cacheAfter.fileReads - cacheBefore.fileReads) / inserts;
    state.counters["inImage/ins"] = double(cacheAfter.imageEdits - cacheBefore.imageEdits) / inserts;
    // The file work per insert: write calls (the pending pages drained once the process holds
    // their bound, and at close) and syncs.
    const KS7_IOSTATS ioAfter = KS7_IoStats();
    state.counters["writes/ins"] = double(ioAfter.fileWrites - ioBefore.fileWrites) / inserts;
    state.counters["syncs/ins"] = double(ioAfter.fileSyncs - ioBefore.fileSyncs) / inserts;
    // The tree's work per insert: descents, and entries put into leaf bytes known by their
    // stamp without a search (behind the key's last entry, in front of the entry the id's
    // lookup found, where the point id's follow hint named).
    const KS7_TREESTATS treeAfter = KS7_TreeCounters();
    state.counters["descents/ins"] = double(treeAfter.descents - treeBefore.descents) / inserts;
    state.counters["named/ins"] = double((treeAfter.putsBehind - treeBefore.putsBehind) +
                                         (treeAfter.cursorPuts - treeBefore.cursorPuts) +
                                         (treeAfter.followPuts - treeBefore.followPuts)) /
                                  inserts;
}

void SQLite_Insert(benchmark::State& state) {
    auto pts = MakePoints(state.range(0));
    const std::string path = Store().work + "/insert.db";
    for (auto _ : state) BuildDb(path, pts);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

constexpr int kLookups = 1000;

// The prepared project opened for reading.
struct OpenT {
    uint16_t h = 0;
    bool ok = false;
    explicit OpenT(const PreparedT& p) {
        KS7_JOB e = Entry(p.base);
        ok = p.ok && KS7_Open(&e, &h, 'E') == 0;
    }
    ~OpenT() {
        if (ok) KS7_Close(h);
    }
};

void KS7_Find(benchmark::State& state) {
    const PreparedT& p = Prepare(state.range(0));
    OpenT o(p);
    if (!o.ok) return state.SkipWithError("open failed");
    std::mt19937 g(7);
    double sink = 0;
    const KS7_CACHESTATS cacheBefore = KS7_BlockCacheStats(nullptr);
    for (auto _ : state) {
        for (int i = 0; i < kLookups; ++i) {
            KS7_POINTCOMBI rec{};
            KS7_POSITION pos{};
            std::memcpy(rec.abstractPoint.pointId, p.pts[g() % p.pts.size()].id, sizeof p.pts[0].id);
            if (KS7_FindPointCombi(o.h, &rec, &pos, 6, 1, 0) != 0) {
                state.SkipWithError("find failed");
                break;
            }
            sink += rec.techPoint.coordY;
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kLookups);
    // The work per find: file reads, and blocks not found in the cache.
    const double finds = double(state.iterations()) * kLookups;
    const KS7_CACHESTATS cacheAfter = KS7_BlockCacheStats(nullptr);
    state.counters["reads/find"] = double(cacheAfter.fileReads - cacheBefore.fileReads) / finds;
    state.counters["misses/find"] = double(cacheAfter.misses - cacheBefore.misses) / finds;
}

void SQLite_Find(benchmark::State& state) {
    const PreparedT& p = Prepare(state.range(0));
    std::mt19937 g(7);
    benchsupport::RunSqlite(state, p.db, "SELECT classA, y, x, z FROM p WHERE pointId = ?", kLookups,
                            [&](sqlite3_stmt* st) {
                                double sum = 0;
                                for (int i = 0; i < kLookups; ++i)
                                    sum += benchsupport::SqliteFindOnce(st, p.pts[g() % p.pts.size()].id, 1);
                                return sum;
                            });
}

void KS7_Read(benchmark::State& state) {
    const PreparedT& p = Prepare(state.range(0));
    OpenT o(p);
    if (!o.ok) return state.SkipWithError("open failed");
    double sink = 0;
    const KS7_CACHESTATS cacheBefore = KS7_BlockCacheStats(nullptr);
    const KS7_TREESTATS treeBefore = KS7_TreeCounters();
    for (auto _ : state) {
        KS7_POINTCOMBI rec{};
        KS7_POSITION pos{};
        int64_t n = 0;
        for (uint32_t r = KS7_ReadPointCombi(o.h, &rec, &pos, 3, 0); r == 0;
             r = KS7_ReadPointCombi(o.h, &rec, &pos, 1, 0)) {
            sink += rec.techPoint.coordY;
            ++n;
        }
        if (n != state.range(0)) state.SkipWithError("read incomplete");
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // The work per record read: file reads (of one block or several), and descents.
    const double records = double(state.iterations()) * double(state.range(0));
    const KS7_CACHESTATS cacheAfter = KS7_BlockCacheStats(nullptr);
    state.counters["reads/rec"] = double(cacheAfter.fileReads - cacheBefore.fileReads) / records;
    state.counters["descents/rec"] = double(KS7_TreeCounters().descents - treeBefore.descents) / records;
}

void SQLite_Read(benchmark::State& state) {
    const PreparedT& p = Prepare(state.range(0));
    benchsupport::RunSqlite(state, p.db, "SELECT pointId, classA, y, x, z FROM p ORDER BY pointId", state.range(0),
                            [](sqlite3_stmt* st) { return benchsupport::SqliteScanOnce(st, 2); });
}

}  // namespace

BENCHMARK(KS7_Insert)->Name("KS7_PointInsert")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(SQLite_Insert)->Name("SQLite_PointInsert")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(KS7_Find)->Name("KS7_FindByPointId")->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(SQLite_Find)->Name("SQLite_FindByPointId")->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(KS7_Read)->Name("KS7_ReadSequential")->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(SQLite_Read)->Name("SQLite_ReadSequential")->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return benchsupport::Main(argc, argv, "store/SQLite points per second"); }
