// The whole write of a positioned job: N new points (abstract and technical point, a grid
// position of class 35 and a time each) made through the API in one transaction on a job in
// a fresh folder and committed (security level HIGH: on disk when the commit returns),
// beside SQLite writing the same rows (a text id, five doubles, the 232-byte record as a
// blob and a unique integer id) with an R*Tree of the points, in WAL mode with
// synchronous=FULL and one transaction. Each run is a child process of its own, so that its
// peak resident set (counter "peak_rss_mb") is its own; the time (counter "us_per_point")
// runs from opening the job to its close.
//
// BM_OdbWriteJobWrittenOut is the same write by a program that lets go of each point's
// wrappers and writes the pending points out within the transaction every 16,384 points
// (d_TransactionC::writeOut): still one transaction, committed once, holding one batch.
//
// N = 10^4 and 10^5; BENCH_WRITE_JOB_MILLION=1 adds N = 10^6 (some 5-8 s of wall time a run
// of the object layer and 12-23 s of SQLite's on one core; the object layer's peak RSS is
// about 910 MB in one batch and 128 MB written out; not part of a routine run).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ODM_DbConnection.h"
#include "ODM_DbDatabase.h"
#include "ODM_DbEntities.h"
#include "ODM_DbPoints.h"
#include "ODM_DbRefAny.h"
#include "ODM_KS7Storage.h"
#include "ODM_Transaction.h"
#include "SDI_Position.h"
#include "bench_folder.h"
#include "records/KS7_Formats.h"
#include "table/KS7_Journal.h"

namespace {

using odbbench::FolderT;
using odbbench::seconds;

// The coordinates and time of point i: a strip 250 m wide, 0.25 m steps east, 1000 rows.
struct PlaceT {
    double east, north, height, time;
};
PlaceT placeOf(int64_t i) {
    return {600000.0 + static_cast<double>(i / 1000) * 0.25 + 0.0625,
            5500000.0 + static_cast<double>(i % 1000) * 0.5 + 0.03013, 100.0 + 0.0137 * static_cast<double>(i % 64),
            61011.0 + static_cast<double>(i) / 691200.0};
}

SDI::PositionC gridPosition(const PlaceT& p) {
    SDI::PositionC position;
    position.GetCRS().SetSystemKind(SDI::CoordinateReferenceSystemC::CS_Grid);
    position.GetCRS().SetDatumKind(SDI::CoordinateReferenceSystemC::GD_Local);
    position.GetCRS().SetHeightKind(SDI::CoordinateReferenceSystemC::HK_Orthometric);
    position.GetCoordinatePoint().SetX(p.east);
    position.GetCoordinatePoint().SetY(p.north);
    position.GetCoordinatePoint().SetZ(p.height);
    return position;
}

// What a child reports: its write's seconds and the store's syncs (0 for SQLite).
struct ReportT {
    double seconds = -1;
    uint64_t syncs = 0;
};

// The object layer's write of n points into a new job in folder. With writeOutEvery, the
// program lets go of each point's wrappers once it is made and writes the pending points out
// within the transaction every writeOutEvery points (d_TransactionC::writeOut), so that the
// transaction holds at most that many points in memory: still one transaction, committed
// once.
ReportT writeJob(const std::string& folder, int64_t n, int64_t writeOutEvery = 0) {
    ODM::ensureApiWrappersRegistered();
    ODM::KS7StorageFactoryC::ensureRegistered();
    ReportT report;
    KS7_IoStatsReset();
    report.seconds = seconds([&] {
        ODM::DbConnectionC connection;
        if (!connection.selectStorage("Vorla_StoreKS7")) std::_Exit(3);
        connection.connect(folder.c_str());
        connection.createDatabase("Bench");
        ODM::DbDatabaseC db;
        db.setConnection(&connection);
        db.open("Bench", 2);
        {
            ODM::d_TransactionC transaction;
            transaction.begin();
            for (int64_t i = 0; i < n; ++i) {
                char digits[24];
                std::snprintf(digits, sizeof digits, "P%lld", static_cast<long long>(i + 1));
                char16_t id[24];
                size_t k = 0;
                for (; digits[k]; ++k) id[k] = static_cast<char16_t>(digits[k]);
                id[k] = 0;
                const PlaceT place = placeOf(i);
                ODM::DbAbstractPointC* a = ODM::DbAbstractPointC::create(db);
                a->setPointId(id);
                ODM::DbTechnicalPointC* t = ODM::DbTechnicalPointC::create(db);
                t->setAbstractPoint(ODM::DbAbstractPointRefC(a));
                t->setPosition(gridPosition(place));
                t->setDoubleAttr(place.time);
                t->setCoordinateClass(35);
                if (writeOutEvery > 0) {
                    delete t;  // the transaction keeps the objects
                    delete a;
                    if ((i + 1) % writeOutEvery == 0) transaction.writeOut();
                }
            }
            transaction.commit();
        }
        db.close();
        connection.disconnect();
    });
    const KS7_IOSTATS io = KS7_IoStats();
    report.syncs = io.fileSyncs + io.dirSyncs;
    return report;
}

// SQLite's write of the same rows with an R*Tree of the points.
ReportT writeSqlite(const std::string& folder, int64_t n) {
    ReportT report;
    report.seconds = seconds([&] {
        sqlite3* db = nullptr;
        sqlite3_open((folder + "/bench.db").c_str(), &db);
        const char* schema =
            "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
            "CREATE TABLE p(uid INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, east REAL, north REAL, height REAL,"
            " time REAL, quality REAL, rec BLOB);"
            "CREATE VIRTUAL TABLE p_index USING rtree(uid, minE, maxE, minN, maxN);";
        if (sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK) std::_Exit(4);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* row = nullptr;
        sqlite3_stmt* item = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO p(uid, id, east, north, height, time, quality, rec) VALUES(?,?,?,?,?,?,?,?)",
                           -1, &row, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO p_index VALUES(?,?,?,?,?)", -1, &item, nullptr);
        KS7_POINTCOMBI record{};
        for (int64_t i = 0; i < n; ++i) {
            const PlaceT place = placeOf(i);
            char id[24];
            std::snprintf(id, sizeof id, "P%lld", static_cast<long long>(i + 1));
            std::memcpy(record.abstractPoint.pointId, id, std::strlen(id) + 1);
            record.techPoint.time = place.time;
            sqlite3_bind_int64(row, 1, i + 1);
            sqlite3_bind_text(row, 2, id, -1, SQLITE_STATIC);
            sqlite3_bind_double(row, 3, place.east);
            sqlite3_bind_double(row, 4, place.north);
            sqlite3_bind_double(row, 5, place.height);
            sqlite3_bind_double(row, 6, place.time);
            sqlite3_bind_double(row, 7, 0.0);
            sqlite3_bind_blob(row, 8, &record, sizeof record, SQLITE_STATIC);
            if (sqlite3_step(row) != SQLITE_DONE) std::_Exit(5);
            sqlite3_reset(row);
            sqlite3_bind_int64(item, 1, i + 1);
            sqlite3_bind_double(item, 2, place.east);
            sqlite3_bind_double(item, 3, place.east);
            sqlite3_bind_double(item, 4, place.north);
            sqlite3_bind_double(item, 5, place.north);
            if (sqlite3_step(item) != SQLITE_DONE) std::_Exit(6);
            sqlite3_reset(item);
        }
        sqlite3_finalize(row);
        sqlite3_finalize(item);
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::_Exit(7);
        sqlite3_close(db);
    });
    return report;
}

// Runs write in a child process; its report and peak resident set in MB (-1 on failure).
template <class Write>
ReportT inChild(Write write, double& peakMb) {
    int fds[2];
    peakMb = -1;
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        FolderT folder("writejob-");
        const ReportT report = write(folder.path);
        const bool sent = ::write(fds[1], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
        ::close(fds[1]);
        std::filesystem::remove_all(folder.path);
        std::_Exit(sent ? 0 : 2);
    }
    ::close(fds[1]);
    ReportT report;
    if (::read(fds[0], &report, sizeof report) != static_cast<ssize_t>(sizeof report)) report = {};
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    else
        report = {};
    return report;
}

// Seconds per run by side and N, for the ratios printed at the end.
std::map<std::pair<int, int64_t>, std::vector<double>> g_mapSeconds;

template <int Side, class Write>
void runSide(benchmark::State& state, Write write) {
    const int64_t n = state.range(0);
    for (auto _ : state) {
        double peak = -1;
        const ReportT report = inChild([&](const std::string& folder) { return write(folder, n); }, peak);
        if (report.seconds < 0) {
            state.SkipWithError("the child's write failed");
            return;
        }
        state.SetIterationTime(report.seconds);
        g_mapSeconds[{Side, n}].push_back(report.seconds);
        state.counters["peak_rss_mb"] = peak;
        state.counters["us_per_point"] = report.seconds * 1e6 / static_cast<double>(n);
        if (Side != 1) state.counters["syncs"] = static_cast<double>(report.syncs);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Points a write-out of BM_OdbWriteJobWrittenOut: some 15 MB of pending objects.
constexpr int64_t kWriteOutEvery = 16384;

void BM_OdbWriteJob(benchmark::State& state) {
    runSide<0>(state, [](const std::string& folder, int64_t n) { return writeJob(folder, n); });
}
void BM_OdbWriteJobWrittenOut(benchmark::State& state) {
    runSide<2>(state, [](const std::string& folder, int64_t n) { return writeJob(folder, n, kWriteOutEvery); });
}
void BM_SqliteRtreeWriteJob(benchmark::State& state) { runSide<1>(state, writeSqlite); }

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10000)->Arg(100000);
    const char* million = std::getenv("BENCH_WRITE_JOB_MILLION");
    if (million && std::atoi(million) > 0) b->Arg(1000000);
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
}
BENCHMARK(BM_OdbWriteJob)->Apply(sizes);
BENCHMARK(BM_OdbWriteJobWrittenOut)->Apply(sizes);
BENCHMARK(BM_SqliteRtreeWriteJob)->Apply(sizes);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [key, own] : g_mapSeconds) {
        if (key.first == 1) continue;
        auto peer = g_mapSeconds.find({1, key.second});
        if (peer == g_mapSeconds.end()) continue;
        std::printf("N=%lld: object layer%s %.3f s, SQLite with R*Tree %.3f s (medians), speed ratio %.2f\n",
                    static_cast<long long>(key.second), key.first == 2 ? " written out" : "", median(own),
                    median(peer->second), median(peer->second) / median(own));
    }
    return 0;
}
