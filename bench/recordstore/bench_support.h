// Shared by the record-store benchmarks: SQLite opened as both sides compare it (durable at
// commit, synchronous=NORMAL, in-memory journal), and a console reporter that prints the
// store/SQLite ratio of the items per second of each KS7_/SQLite_ pair of benchmarks.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace benchsupport {

inline sqlite3* OpenDb(const std::string& path, bool fresh) {
    if (fresh) std::filesystem::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL; PRAGMA journal_mode=MEMORY;", nullptr, nullptr, nullptr);
    return db;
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
