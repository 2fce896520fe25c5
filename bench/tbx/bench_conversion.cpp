// The conversion of generated jobs (TabrixSampleJob --points N, made once under the build
// folder and reused) by TabrixPC with points_v1.frt in a child process, beside the peer: the
// produced file's bytes written to a new file in the same folder with 64 KiB writes. Reports
// the time per point, the child's peak RSS (ru_maxrss) and the bytes per point between the
// sizes. Sizes: TABRIX_BENCH_POINTS (comma-separated, default 1000,10000).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct ChildT {
    int status = -1;
    long maxRssKb = 0;
};

ChildT RunChild(const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    ChildT c;
    rusage usage{};
    wait4(pid, &c.status, 0, &usage);
    c.maxRssKb = usage.ru_maxrss;
    return c;
}

// The job folder of `points` generated points, written once.
std::string JobFolder(long points) {
    const std::string folder = std::string(TABRIX_BENCH_JOBS) + "/points_" + std::to_string(points);
    if (fs::exists(folder + "/manifest.txt")) return folder;
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    const ChildT c = RunChild({TABRIX_SAMPLE_JOB, folder, "--points", std::to_string(points)});
    if (c.status != 0) std::fprintf(stderr, "TabrixSampleJob failed for %ld points\n", points);
    return folder;
}

std::map<long, long> g_rssKb;
std::map<long, double> g_convertSeconds, g_copySeconds;  // one run's time by size

// Microseconds per point of a run of `seconds` over `iterations`.
double PerPointUs(double seconds, int64_t iterations, long points) {
    return iterations ? seconds / static_cast<double>(iterations) / static_cast<double>(points) * 1e6 : 0.0;
}

void Convert(benchmark::State& state) {
    const long points = state.range(0);
    const std::string folder = JobFolder(points);
    const std::string output = folder + "/points.txt";
    long rss = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const ChildT c = RunChild({TABRIXPC_BINARY, "/p", folder + "/JOX", "/j", "Sample", "/f",
                                   TABRIX_POINTS_FORMAT, "/o", output});
        const auto end = std::chrono::steady_clock::now();
        if (c.status != 0) state.SkipWithError("the conversion failed");
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        rss = c.maxRssKb;
    }
    g_rssKb[points] = rss;
    g_convertSeconds[points] = total / static_cast<double>(state.iterations());
    state.counters["per_point_us"] = PerPointUs(total, state.iterations(), points);
    state.counters["peak_rss_kb"] = static_cast<double>(rss);
}

void CopyPeer(benchmark::State& state) {
    const long points = state.range(0);
    const std::string folder = JobFolder(points);
    const std::string input = folder + "/points.txt";
    const std::string output = folder + "/points.copy";
    std::vector<char> buffer(64 * 1024);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int in = open(input.c_str(), O_RDONLY);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) state.SkipWithError("run the conversion first");
        for (ssize_t n; in >= 0 && (n = read(in, buffer.data(), buffer.size())) > 0;)
            if (write(out, buffer.data(), static_cast<size_t>(n)) != n) break;
        if (in >= 0) close(in);
        if (out >= 0) close(out);
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    g_copySeconds[points] = total / static_cast<double>(state.iterations());
    state.counters["per_point_us"] = PerPointUs(total, state.iterations(), points);
}

std::vector<long> Sizes() {
    std::vector<long> sizes;
    const char* env = std::getenv("TABRIX_BENCH_POINTS");
    std::string list = env ? env : "1000,10000";
    size_t pos = 0;
    while (pos < list.size()) {
        const size_t comma = list.find(',', pos);
        sizes.push_back(std::atol(list.substr(pos, comma - pos).c_str()));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    for (long n : Sizes()) {
        benchmark::RegisterBenchmark("Convert/points_v1", Convert)->Arg(n)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("CopyPeer/64KiB", CopyPeer)->Arg(n)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [points, seconds] : g_convertSeconds)
        if (g_copySeconds[points] > 0)
            std::printf("%ld points: conversion %.1f us per point, conversion/copy %.0f\n", points,
                        seconds / static_cast<double>(points) * 1e6, seconds / g_copySeconds[points]);
    // Memory between the sizes: what the conversion keeps per point.
    if (g_rssKb.size() >= 2) {
        const auto first = g_rssKb.begin();
        const auto last = std::prev(g_rssKb.end());
        const double bytesPerPoint = static_cast<double>(last->second - first->second) * 1024.0 /
                                     static_cast<double>(last->first - first->first);
        std::printf("peak RSS: %ld kB at %ld points, %ld kB at %ld points: %.0f bytes per point\n",
                    first->second, first->first, last->second, last->first, bytesPerPoint);
    }
    return 0;
}
