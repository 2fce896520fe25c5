// Shared by the record-store benchmarks: their set-up (a private folder, the shuffled ids of
// the rows, the SQLite side built in one transaction, the files of a size built once), SQLite
// opened as both sides compare it (durable at commit, synchronous=NORMAL, in-memory journal),
// and a console reporter that prints the store/SQLite ratio of the items per second of each
// KS7_/SQLite_ pair of benchmarks.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace benchsupport {

// A new private folder in $TMPDIR (else /tmp), removed with its content when the process
// exits; /tmp when none can be made.
inline std::string PrivateDir(const char* stem) {
    static std::vector<std::string> made;
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + stem + "XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!::mkdtemp(buf.data())) return "/tmp";
    if (made.empty())
        std::atexit([] {
            std::error_code ec;
            for (const std::string& d : made) std::filesystem::remove_all(d, ec);
        });
    made.emplace_back(buf.data());
    return made.back();
}

// The ids 0 to n - 1, shuffled by a generator seeded with n when asked; the generator goes
// on for the caller's other values.
inline std::vector<uint32_t> Ids(int64_t n, std::mt19937& g, bool shuffle) {
    std::vector<uint32_t> ids(static_cast<size_t>(n));
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<uint32_t>(i);
    if (shuffle) std::shuffle(ids.begin(), ids.end(), g);
    return ids;
}

// What a benchmark reads, built once per size and kept for the process.
template <class T, class Build>
const T& OncePerSize(int64_t n, Build&& build) {
    static std::map<int64_t, T> cache;
    auto it = cache.find(n);
    if (it == cache.end()) it = cache.emplace(n, build(n)).first;
    return it->second;
}

sqlite3* OpenDb(const std::string& path, bool fresh);

// A fresh SQLite file: the schema, then every row through one prepared insert inside one
// transaction (bind sets the statement's parameters from a row); durable at the commit.
template <class Rows, class Bind>
void BuildSqlite(const std::string& path, const char* schema, const char* insert, const Rows& rows, Bind&& bind) {
    sqlite3* db = OpenDb(path, true);
    sqlite3_exec(db, schema, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, insert, -1, &st, nullptr);
    for (const auto& row : rows) {
        bind(st, row);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

inline sqlite3* OpenDb(const std::string& path, bool fresh) {
    if (fresh) std::filesystem::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL; PRAGMA journal_mode=MEMORY;", nullptr, nullptr, nullptr);
    return db;
}

// The SQLite side of a benchmark on a built file: the query prepared once; each iteration
// runs step(statement) and the items are counted per iteration. The value step adds to the
// sink keeps the reads from being optimised away.
template <class Step>
void RunSqlite(benchmark::State& state, const std::string& path, const char* query, int64_t itemsPerIteration,
               Step&& step) {
    sqlite3* db = OpenDb(path, false);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, query, -1, &st, nullptr);
    double sink = 0;
    for (auto _ : state) sink += step(st);
    benchmark::DoNotOptimize(sink);
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * itemsPerIteration);
}

// One full pass of a query, summing one double column.
inline double SqliteScanOnce(sqlite3_stmt* st, int column) {
    double sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) sum += sqlite3_column_double(st, column);
    sqlite3_reset(st);
    return sum;
}

// One find by a text key, the row's double column (0 when nothing is found).
inline double SqliteFindOnce(sqlite3_stmt* st, const char* key, int column) {
    sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
    const double v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_double(st, column) : 0.0;
    sqlite3_reset(st);
    return v;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(const char* what) : what_(what) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end()) rate_[r.benchmark_name()] = it->second;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [name, rate] : rate_) {
            if (name.rfind("KS7_", 0) != 0) continue;
            auto other = rate_.find("SQLite_" + name.substr(4));
            if (other != rate_.end() && other->second > 0)
                std::printf("%-28s %s: %.2f\n", name.substr(4).c_str(), what_, rate / other->second);
        }
    }

private:
    const char* what_;
    std::map<std::string, double> rate_;
};

// Runs the registered benchmarks with the ratio reporter.
inline int Main(int argc, char** argv, const char* what) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(what);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchsupport
