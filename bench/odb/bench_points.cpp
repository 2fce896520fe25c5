// 10,000 new points (abstract and technical point, one combined 232-byte record each)
// committed through the object layer on a job in a fresh folder (security level HIGH: on
// disk when the commit returns), then reloaded by key through d_RefC in a fresh connection;
// beside SQLite writing the same 232-byte rows in one transaction at the same promise (WAL,
// synchronous=FULL) and selecting them by rowid, and beside SQLite writing them with the
// columns of the job's four point keys, each under an index. The store's syncs of the
// commit come from its own counters (counter "syncs"). Then every point changed in one
// transaction beside SQLite updating every row in one, and beside SQLite updating the same
// rows with the time in a column of its own under an index (as the job keeps its points'
// times in a key), and under that index and one after an application column (as the job's
// two keys that hold the time). The ratios (object layer / SQLite) are printed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ODM_Database.h"
#include "ODM_KS7Storage.h"
#include "ODM_Points.h"
#include "ODM_Transaction.h"
#include "bench_folder.h"
#include "records/KS7_Formats.h"
#include "table/KS7_Journal.h"

namespace {

using odbbench::FolderT;
using odbbench::seconds;

using namespace ODM;
// Points per commit: 10,000 (BENCH_ODB_POINTS sets another count).
const int COUNT = [] {
    const char* n = std::getenv("BENCH_ODB_POINTS");
    const int v = n ? std::atoi(n) : 0;
    return v > 0 ? v : 10000;
}();
double g_dOdbCommit = 0, g_dSqlCommit = 0, g_dOdbReload = 0, g_dSqlReload = 0;
uint64_t g_ulSyncs = 0;

std::unique_ptr<d_DatabaseC> openJob(ConnectionC& connection, const std::string& folder, int32_t access) {
    connection.selectStorage(nullptr);
    connection.connect(folder.c_str());
    auto db = std::make_unique<d_DatabaseC>("Bench");
    db->setConnection(&connection);
    db->open("Bench", access);
    return db;
}

// Commits the points into a new job and returns their keys (kept out of line so a profiler
// can collect the commit alone).
[[gnu::noinline]] std::vector<uint32_t> commitPoints(const std::string& folder) {
    {
        KS7StorageC creator;
        creator.connect(folder.c_str());
        creator.createDatabase("Bench");
    }
    ConnectionC connection;
    auto db = openJob(connection, folder, 2);
    std::vector<TechnicalPointC*> points;
    points.reserve(COUNT);
    d_TransactionC t;
    t.begin();
    for (int i = 0; i < COUNT; ++i) {
        const std::string digits = std::to_string(i);
        const std::u16string id = u"P" + std::u16string(digits.begin(), digits.end());
        auto* ap = new (db.get()) AbstractPointC(id.c_str());
        auto* tp = new (db.get()) TechnicalPointC();
        tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
        tp->setTime(i);
        points.push_back(tp);
    }
    KS7_IoStatsReset();
    t.checkpoint();
    std::vector<uint32_t> keys;
    keys.reserve(COUNT);
    for (TechnicalPointC* p : points) keys.push_back(p->getOid().getKey());
    t.commit();
    const KS7_IOSTATS io = KS7_IoStats();
    g_ulSyncs = io.fileSyncs + io.dirSyncs;
    return keys;
}

void BM_OdbCommitAndReload(benchmark::State& state) {
    double commit = 0, reload = 0;
    for (auto _ : state) {
        FolderT folder("odbbench-");
        std::vector<uint32_t> keys;
        commit += seconds([&] { keys = commitPoints(folder.path); });
        reload += seconds([&] {
            ConnectionC connection;
            auto db = openJob(connection, folder.path, 1);
            d_TransactionC t;
            t.begin();
            double sum = 0;
            for (uint32_t k : keys)
                sum += d_RefC<TechnicalPointC>(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 2, k))).ptr()->getTime();
            benchmark::DoNotOptimize(sum);
            t.abort();
        });
    }
    g_dOdbCommit = commit / static_cast<double>(state.iterations());
    g_dOdbReload = reload / static_cast<double>(state.iterations());
    state.counters["commit_ms"] = g_dOdbCommit * 1e3;
    state.counters["reload_ms"] = g_dOdbReload * 1e3;
    state.counters["syncs"] = static_cast<double>(g_ulSyncs);
    state.SetItemsProcessed(state.iterations() * 2 * COUNT);
}

// keyed: the row keeps the job's point keys beside the blob, each under an index of its own
// (the key text, the time, the application and time, the point id, unique as the insert's
// look-up keeps it), as the job's point record keeps four keys beside its record number.
void sqliteInsertAndSelect(benchmark::State& state, bool keyed, double& commitOut, double& reloadOut) {
    double commit = 0, reload = 0;
    for (auto _ : state) {
        FolderT folder("odbbench-");
        sqlite3* db = nullptr;
        // As the object layer's side: the database made and opened inside the measurement.
        commit += seconds([&] {
            sqlite3_open((folder.path + "/bench.db").c_str(), &db);
            sqlite3_exec(db,
                         keyed ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE p(id INTEGER PRIMARY KEY, "
                                 "keytext TEXT, time REAL, app INTEGER, pointid TEXT, rec BLOB); "
                                 "CREATE INDEX p_keytext ON p(keytext); CREATE INDEX p_time ON p(time); "
                                 "CREATE INDEX p_app ON p(app, time); CREATE UNIQUE INDEX p_pointid ON p(pointid)"
                               : "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE p(id INTEGER PRIMARY KEY, rec BLOB)",
                         nullptr, nullptr, nullptr);
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_stmt* insert = nullptr;
            sqlite3_prepare_v2(db,
                               keyed ? "INSERT INTO p(keytext, time, app, pointid, rec) VALUES(?, ?, 0, ?, ?)"
                                     : "INSERT INTO p(rec) VALUES(?)",
                               -1, &insert, nullptr);
            KS7_POINTCOMBI row{};
            for (int i = 0; i < COUNT; ++i) {
                const int id = std::snprintf(row.abstractPoint.pointId, sizeof row.abstractPoint.pointId, "P%d", i);
                row.techPoint.time = i;
                if (keyed) {
                    char text[sizeof row.abstractPoint.pointId + 1];
                    std::snprintf(text, sizeof text, "%s\n", row.abstractPoint.pointId);
                    sqlite3_bind_text(insert, 1, text, id + 1, SQLITE_TRANSIENT);
                    sqlite3_bind_double(insert, 2, i);
                    sqlite3_bind_text(insert, 3, row.abstractPoint.pointId, id, SQLITE_STATIC);
                }
                sqlite3_bind_blob(insert, keyed ? 4 : 1, &row, sizeof row, SQLITE_STATIC);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
            sqlite3_finalize(insert);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        });
        reload += seconds([&] {
            sqlite3_stmt* select = nullptr;
            sqlite3_prepare_v2(db, "SELECT rec FROM p WHERE id = ?", -1, &select, nullptr);
            double sum = 0;
            for (int i = 1; i <= COUNT; ++i) {
                sqlite3_bind_int(select, 1, i);
                if (sqlite3_step(select) == SQLITE_ROW) {
                    KS7_POINTCOMBI row;
                    std::memcpy(&row, sqlite3_column_blob(select, 0), sizeof row);
                    sum += row.techPoint.time;
                }
                sqlite3_reset(select);
            }
            benchmark::DoNotOptimize(sum);
            sqlite3_finalize(select);
        });
        sqlite3_close(db);
    }
    commitOut = commit / static_cast<double>(state.iterations());
    reloadOut = reload / static_cast<double>(state.iterations());
    state.counters["commit_ms"] = commitOut * 1e3;
    state.counters["reload_ms"] = reloadOut * 1e3;
    state.SetItemsProcessed(state.iterations() * 2 * COUNT);
}

double g_dSqlKeyedCommit = 0, g_dSqlKeyedReload = 0;
void BM_SqliteInsertAndSelect(benchmark::State& state) { sqliteInsertAndSelect(state, false, g_dSqlCommit, g_dSqlReload); }
void BM_SqliteKeyedInsertAndSelect(benchmark::State& state) {
    sqliteInsertAndSelect(state, true, g_dSqlKeyedCommit, g_dSqlKeyedReload);
}

// Every point of the job changed in one transaction (as a transformation of its
// coordinates does): loaded by key, its time set, committed; beside SQLite updating every
// row by rowid in one transaction. The job is written outside the measurement.
double g_dOdbUpdate = 0, g_dSqlUpdate = 0;

void BM_OdbUpdateAll(benchmark::State& state) {
    double change = 0, total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FolderT folder("odbbench-");
        const std::vector<uint32_t> keys = commitPoints(folder.path);
        state.ResumeTiming();
        total += seconds([&] {
            ConnectionC connection;
            auto db = openJob(connection, folder.path, 2);
            d_TransactionC t;
            t.begin();
            change += seconds([&] {
                int32_t time = COUNT;
                for (uint32_t k : keys)
                    d_RefC<TechnicalPointC>(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 2, k))).ptr()->setTime(time++);
            });
            t.commit();
        });
    }
    g_dOdbUpdate = total / static_cast<double>(state.iterations());
    state.counters["update_ms"] = g_dOdbUpdate * 1e3;
    state.counters["change_ms"] = change / static_cast<double>(state.iterations()) * 1e3;
    state.SetItemsProcessed(state.iterations() * COUNT);
}

// indexed: the time in a column of its own under an index, changed with the row; keyed also
// under a second index, after an application column (as the job keys its points' times
// twice: alone and after the point's application).
double sqliteUpdateAll(benchmark::State& state, bool indexed, bool keyed = false) {
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FolderT folder("odbbench-");
        sqlite3* db = nullptr;
        sqlite3_open((folder.path + "/bench.db").c_str(), &db);
        sqlite3_exec(db,
                     keyed ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE p(id INTEGER PRIMARY KEY, "
                             "time INTEGER, app INTEGER DEFAULT 0, rec BLOB); CREATE INDEX p_time ON p(time); "
                             "CREATE INDEX p_app ON p(app, time)"
                     : indexed ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE p(id INTEGER PRIMARY KEY, "
                                 "time INTEGER, rec BLOB); CREATE INDEX p_time ON p(time)"
                               : "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE p(id INTEGER PRIMARY KEY, rec BLOB)",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, indexed ? "INSERT INTO p(time, rec) VALUES(?, ?)" : "INSERT INTO p(rec) VALUES(?)", -1,
                           &insert, nullptr);
        KS7_POINTCOMBI row{};
        for (int i = 0; i < COUNT; ++i) {
            std::snprintf(row.abstractPoint.pointId, sizeof row.abstractPoint.pointId, "P%d", i);
            row.techPoint.time = i;
            if (indexed) sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_blob(insert, indexed ? 2 : 1, &row, sizeof row, SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        state.ResumeTiming();
        // As the object layer's side: the job opened, each row read, changed and written back.
        total += seconds([&] {
            sqlite3_open((folder.path + "/bench.db").c_str(), &db);
            sqlite3_exec(db, "PRAGMA synchronous=FULL; BEGIN", nullptr, nullptr, nullptr);
            sqlite3_stmt* select = nullptr;
            sqlite3_stmt* update = nullptr;
            sqlite3_prepare_v2(db, "SELECT rec FROM p WHERE id = ?", -1, &select, nullptr);
            sqlite3_prepare_v2(db, indexed ? "UPDATE p SET rec = ?, time = ? WHERE id = ?" : "UPDATE p SET rec = ? WHERE id = ?",
                               -1, &update, nullptr);
            for (int i = 1; i <= COUNT; ++i) {
                sqlite3_bind_int(select, 1, i);
                if (sqlite3_step(select) == SQLITE_ROW) {
                    KS7_POINTCOMBI changed;
                    std::memcpy(&changed, sqlite3_column_blob(select, 0), sizeof changed);
                    changed.techPoint.time = COUNT + i - 1;
                    sqlite3_bind_blob(update, 1, &changed, sizeof changed, SQLITE_TRANSIENT);
                    if (indexed) sqlite3_bind_int(update, 2, COUNT + i - 1);
                    sqlite3_bind_int(update, indexed ? 3 : 2, i);
                    sqlite3_step(update);
                    sqlite3_reset(update);
                }
                sqlite3_reset(select);
            }
            sqlite3_finalize(select);
            sqlite3_finalize(update);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        });
    }
    const double each = total / static_cast<double>(state.iterations());
    state.counters["update_ms"] = each * 1e3;
    state.SetItemsProcessed(state.iterations() * COUNT);
    return each;
}

double g_dSqlIndexedUpdate = 0;
void BM_SqliteUpdateAll(benchmark::State& state) { g_dSqlUpdate = sqliteUpdateAll(state, false); }
void BM_SqliteIndexedUpdateAll(benchmark::State& state) { g_dSqlIndexedUpdate = sqliteUpdateAll(state, true); }
double g_dSqlKeyedUpdate = 0;
void BM_SqliteKeyedUpdateAll(benchmark::State& state) { g_dSqlKeyedUpdate = sqliteUpdateAll(state, true, true); }

BENCHMARK(BM_OdbCommitAndReload)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteInsertAndSelect)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteKeyedInsertAndSelect)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OdbUpdateAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteUpdateAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteIndexedUpdateAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteKeyedUpdateAll)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_dSqlCommit > 0 && g_dSqlReload > 0) {
        std::printf("object layer / SQLite: commit %.1f, reload by key %.1f\n", g_dOdbCommit / g_dSqlCommit,
                    g_dOdbReload / g_dSqlReload);
    }
    if (g_dSqlKeyedCommit > 0)
        std::printf("object layer / SQLite keeping the points' four keys: commit %.1f\n", g_dOdbCommit / g_dSqlKeyedCommit);
    if (g_dSqlUpdate > 0)
        std::printf("object layer / SQLite: update of every point %.1f\n", g_dOdbUpdate / g_dSqlUpdate);
    if (g_dSqlIndexedUpdate > 0)
        std::printf("object layer / SQLite with the time under an index: update of every point %.1f\n",
                    g_dOdbUpdate / g_dSqlIndexedUpdate);
    if (g_dSqlKeyedUpdate > 0)
        std::printf("object layer / SQLite with the time under its two indexes: update of every point %.1f\n",
                    g_dOdbUpdate / g_dSqlKeyedUpdate);
    return 0;
}
