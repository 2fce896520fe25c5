// Records per second of the table engine beside SQLite on the same rows: inserts with
// ascending record numbers and point ids, inserts with random point ids, finds by point
// id, and a full scan along the point-id key. Both sides write one file and make it
// durable once at the end (the table at close, SQLite at commit with synchronous=NORMAL and
// an in-memory journal). The ratios (table / SQLite) are printed at the end; the finds also
// give the table's file reads and cache misses per find.
#include "bench_support.h"


#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "table/KS7_Table.h"

namespace {

// One row as both sides store it. The 24 bytes of name are also the length of the table's field
// and of its key, so a change here must be carried into kDefs, FieldsT and the find.
struct Row {
    char name[24];
    int32_t code;
    double x;
};

// Keys 1 and 2 have the lengths of the name and code fields in FieldsT, 24 and 5. Create and open
// are given the same array. The SQLite schema has an index on each of the same two columns, so an
// insert maintains both on either side.
const KS7_INDEXDEF kDefs[] = {{1, 24, nullptr}, {2, 5, nullptr}, {0, 0, nullptr}};

// Holds the addresses of one Row's members, not their values: an insert takes the values from that
// row and a read fills it. The row must therefore outlive this object and stay where it is.
struct FieldsT {
    KS7_FIELD f[4];
    explicit FieldsT(Row& r) {
        f[0] = {'S', 24, 'U', 0, sizeof r.name, 1, 0, r.name};
        f[1] = {'L', 5, 'D', 0, 4, 2, 0, &r.code};
        f[2] = {'D', 'N', 'N', 0, 8, 0, 0, &r.x};
        f[3] = {'E', 'N', 'N', 0, 0, 0, 0, nullptr};
    }
};

// The folder is made at the first call and shared by the benchmarks in this file; PrivateDir has
// it removed at exit.
const std::string& Dir() {
    static const std::string dir = benchsupport::PrivateDir("ks7bench-");
    return dir;
}

std::vector<Row> MakeRows(int64_t n, bool random) {
    // The elements start zeroed, so the bytes of name behind the text are zero. The finds pass all
    // 24 bytes as the key, not just the text.
    std::vector<Row> rows(static_cast<size_t>(n));
    std::mt19937 g(static_cast<uint32_t>(n));
    // Seeding with n gives the same rows for the same n, so the table and SQLite get identical
    // input in identical order.
    const std::vector<uint32_t> ids = benchsupport::Ids(n, g, random);
    for (int64_t i = 0; i < n; ++i) {
        std::snprintf(rows[size_t(i)].name, sizeof rows[size_t(i)].name, "P%07u", ids[size_t(i)]);
        // Codes repeat after 1000 rows while names stay unique: without shuffling, row 1001 is
        // P0001001 with code 1 and x 250.25. This is why r_name can be a unique index and r_code
        // cannot.
        rows[size_t(i)].code = int32_t(i % 1000);
        rows[size_t(i)].x = double(i) * 0.25;
    }
    return rows;
}

// Returns 0 or the first failure.
int32_t BuildTable(const std::string& path, const std::vector<Row>& rows) {
    std::filesystem::remove(path);
    KS7_TABLE t;
    // Static, so calls share it and only one table may be under construction at a time.
    static uint8_t buf[KS7_MAX_RECORD];
    int32_t r = KS7_TblCreateWithBuffer(&t, path.c_str(), buf, sizeof buf, 'E', 1, kDefs);
    if (r == 0) r = KS7_TblSetWriteMode(&t, 0);
    Row cur{};
    FieldsT f(cur);
    for (size_t i = 0; r == 0 && i < rows.size(); ++i) {
        // Copied into cur because f points there; the field list is then set up once for all rows.
        cur = rows[i];
        r = KS7_TblInsert(&t, f.f);
    }
    int32_t c = KS7_TblClose(&t);
    // An earlier error wins over the close result, but a failed close alone still fails the build,
    // as the file becomes durable there.
    return r != 0 ? r : c;
}

void BuildDb(const std::string& path, const std::vector<Row>& rows) {
    benchsupport::BuildSqlite(path,
                              "CREATE TABLE r(id INTEGER PRIMARY KEY, name TEXT NOT NULL, code INTEGER, x REAL);"
                              "CREATE UNIQUE INDEX r_name ON r(name); CREATE INDEX r_code ON r(code);",
                              "INSERT INTO r(name, code, x) VALUES(?, ?, ?)", rows, [](sqlite3_stmt* st, const Row& row) {
                                  // SQLITE_STATIC makes SQLite use the text in place without a
                                  // copy; the row stays alive in rows until its step is done.
                                  sqlite3_bind_text(st, 1, row.name, -1, SQLITE_STATIC);
                                  sqlite3_bind_int(st, 2, row.code);
                                  sqlite3_bind_double(st, 3, row.x);
                              });
}

// Prepared files of n rows (random point ids), built once per size.
struct Prepared {
    std::vector<Row> rows;
    std::string table, db;
};
// The first call for a size pays for both builds, before the caller's timed loop starts. The
// reference stays valid because map entries do not move.
const Prepared& Prepare(int64_t n) {
    return benchsupport::OncePerSize<Prepared>(n, [](int64_t size) {
        Prepared p;
        p.rows = MakeRows(size, true);
        p.table = Dir() + "/find" + std::to_string(size) + ".X01";
        p.db = Dir() + "/find" + std::to_string(size) + ".db";
        if (BuildTable(p.table, p.rows) != 0) std::fprintf(stderr, "table build failed\n");
        BuildDb(p.db, p.rows);
        return p;
    });
}

// The prepared table opened for reading, or the benchmark skipped.
bool OpenPrepared(benchmark::State& state, const Prepared& p, KS7_TABLE& t) {
    static uint8_t buf[KS7_MAX_RECORD];
    if (KS7_TblOpenWithBuffer(&t, p.table.c_str(), buf, sizeof buf, 'E', 1, kDefs) == 0) return true;
    state.SkipWithError("open failed");
    return false;
}

// The rows are made outside the loop; each timed iteration covers removing the old file, creating,
// inserting and closing.
void KS7_Insert(benchmark::State& state, bool random) {
    auto rows = MakeRows(state.range(0), random);
    std::string path = Dir() + "/insert.X01";
    for (auto _ : state) {
        if (BuildTable(path, rows) != 0) state.SkipWithError("insert failed");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void SQLite_Insert(benchmark::State& state, bool random) {
    auto rows = MakeRows(state.range(0), random);
    std::string path = Dir() + "/insert.db";
    for (auto _ : state) BuildDb(path, rows);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

constexpr int kLookups = 1000;

void KS7_Find(benchmark::State& state) {
    const Prepared& p = Prepare(state.range(0));
    KS7_TABLE t;
    if (!OpenPrepared(state, p, t)) return;
    Row cur{};
    FieldsT f(cur);
    // The same seed as in SQLite_Find, so both sides look up the same sequence of names.
    std::mt19937 g(7);
    double sink = 0;
    const KS7_CACHESTATS cacheBefore = KS7_BlockCacheStats(nullptr);
    for (auto _ : state) {
        for (int i = 0; i < kLookups; ++i) {
            const Row& want = p.rows[g() % p.rows.size()];
            // The find only positions the table; the read then fills cur through f, and is not
            // tried when the find failed.
            if (KS7_TblFind(&t, 1, want.name, 24, 1) != 0 || KS7_TblReadCurrent(&t, f.f) != 0) {
                state.SkipWithError("find failed");
                break;
            }
            sink += cur.x;
        }
    }
    benchmark::DoNotOptimize(sink);
    // The work per find: file reads, and blocks not found in the cache.
    const double finds = double(state.iterations()) * kLookups;
    // Taken before the close, so that its work stays out of the counters. With 50 iterations there
    // are 50000 finds, and 5000 misses would show as 0.1.
    const KS7_CACHESTATS cacheAfter = KS7_BlockCacheStats(nullptr);
    state.counters["reads/find"] = double(cacheAfter.fileReads - cacheBefore.fileReads) / finds;
    state.counters["misses/find"] = double(cacheAfter.misses - cacheBefore.misses) / finds;
    KS7_TblClose(&t);
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void SQLite_Find(benchmark::State& state) {
    const Prepared& p = Prepare(state.range(0));
    std::mt19937 g(7);
    benchsupport::RunSqlite(state, p.db, "SELECT code, x FROM r WHERE name = ?", kLookups, [&](sqlite3_stmt* st) {
        double sum = 0;
        for (int i = 0; i < kLookups; ++i) sum += benchsupport::SqliteFindOnce(st, p.rows[g() % p.rows.size()].name, 1);
        return sum;
    });
}

void KS7_Scan(benchmark::State& state) {
    const Prepared& p = Prepare(state.range(0));
    KS7_TABLE t;
    if (!OpenPrepared(state, p, t)) return;
    Row cur{};
    FieldsT f(cur);
    double sink = 0;
    for (auto _ : state) {
        int64_t n = 0;
        // Mode 3 starts the pass at the beginning of key 1 in every iteration, and mode 1 moves on
        // from there until a non-zero result.
        for (int32_t r = KS7_TblStep(&t, 1, 3); r == 0; r = KS7_TblStep(&t, 1, 1)) {
            if (KS7_TblReadCurrent(&t, f.f) != 0) break;
            sink += cur.x;
            ++n;
        }
        // Catches a pass that ended early as well as a failed read, since both leave n short.
        if (n != state.range(0)) state.SkipWithError("scan incomplete");
    }
    benchmark::DoNotOptimize(sink);
    KS7_TblClose(&t);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Ordering by name gives the rows in the same sequence as key 1; column 2, counted from 0, is x.
void SQLite_Scan(benchmark::State& state) {
    const Prepared& p = Prepare(state.range(0));
    benchsupport::RunSqlite(state, p.db, "SELECT name, code, x FROM r ORDER BY name", state.range(0),
                            [](sqlite3_stmt* st) { return benchsupport::SqliteScanOnce(st, 2); });
}

}  // namespace

// The sizes are 10000, 100000 and 1000000. The reporter pairs names by what follows KS7_ and
// SQLite_, so both registrations need the same ending and sizes to get a ratio.
BENCHMARK_CAPTURE(KS7_Insert, Ascending, false)->Name("KS7_InsertAscending")->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SQLite_Insert, Ascending, false)->Name("SQLite_InsertAscending")->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KS7_Insert, Random, true)->Name("KS7_InsertRandomIds")->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SQLite_Insert, Random, true)->Name("SQLite_InsertRandomIds")->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(KS7_Find)->Name("KS7_FindById")->RangeMultiplier(10)->Range(10000, 1000000);
BENCHMARK(SQLite_Find)->Name("SQLite_FindById")->RangeMultiplier(10)->Range(10000, 1000000);
BENCHMARK(KS7_Scan)->Name("KS7_ScanById")->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(SQLite_Scan)->Name("SQLite_ScanById")->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return benchsupport::Main(argc, argv, "table/SQLite records per second"); }
