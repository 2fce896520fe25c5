// The conversion of generated point jobs beside ogr2ogr on the same points.
//
// Each size is a job written once by `TabrixSampleJob --points N` under the build folder and
// reused. Own: `TabrixPC` converts the job "Sample" with points_v1.frt in a child process.
// Peer: ogr2ogr turns a GeoPackage of the same points (id, x, y, z and code, made once from
// the conversion's own output) into CSV, also in a child process. A plain copy of the output
// file (64 KiB writes) shows what writing the bytes alone costs, and a synced copy (the file
// synced, renamed into place and its folder synced, as the conversion does) what making them
// durable adds. Every child's peak RSS (ru_maxrss) is reported beside its time.
//
// Sizes: TABRIX_BENCH_POINTS, comma-separated (default 10000,100000; add 1000000 on
// request). Each benchmark runs three times; the summary gives the median and the range per
// point and the ratio own/peer of the medians, all measured in this run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 3;

struct ChildT {
    int status = -1;
    long maxRssKb = 0;
    double seconds = 0.0;
};

// Runs the program with its output and input on /dev/null; the wall time and peak RSS.
ChildT RunChild(const std::vector<std::string>& argv) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    ChildT c;
    rusage usage{};
    wait4(pid, &c.status, 0, &usage);
    c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    c.maxRssKb = usage.ru_maxrss;
    return c;
}

bool Succeeded(const ChildT& c) { return WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0; }

// The job folder of `points` generated points, written once. A folder whose writing did not
// finish (no "complete" mark) is written again, never reused half-written.
std::string JobFolder(long points) {
    const std::string folder = std::string(TABRIX_BENCH_JOBS) + "/points_" + std::to_string(points);
    const std::string mark = folder + "/complete";
    if (fs::exists(mark)) return folder;
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    const ChildT c = RunChild({TABRIX_SAMPLE_JOB, folder, "--points", std::to_string(points)});
    if (Succeeded(c)) std::ofstream(mark) << points << '\n';
    else std::fprintf(stderr, "TabrixSampleJob failed for %ld points\n", points);
    return folder;
}

std::vector<std::string> ConvertCommand(const std::string& folder) {
    return {TABRIXPC_BINARY, "/p", folder + "/JOX", "/j", "Sample", "/f", TABRIX_POINTS_FORMAT,
            "/o", folder + "/points.txt"};
}

// The GeoPackage of the points the conversion printed ("id x y z [code]" a line), made once
// with ogr2ogr from a CSV of them.
std::string GeoPackage(const std::string& folder) {
    const std::string gpkg = folder + "/points.gpkg";
    if (fs::exists(gpkg)) return gpkg;
    if (!fs::exists(folder + "/points.txt")) RunChild(ConvertCommand(folder));
    std::ifstream in(folder + "/points.txt");
    const std::string csvPath = folder + "/points_in.csv";
    std::ofstream csv(csvPath);
    csv << "id,x,y,z,code\n";
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string id, x, y, z, code;
        if (!(words >> id >> x >> y >> z)) continue;
        std::getline(words >> std::ws, code);
        csv << id << ',' << x << ',' << y << ',' << z << ',' << code << '\n';
    }
    csv.close();
    const ChildT c = RunChild({"ogr2ogr", "-f", "GPKG", gpkg, csvPath, "-nln", "points", "-oo",
                               "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y", "-oo",
                               "Z_POSSIBLE_NAMES=z", "-oo", "AUTODETECT_TYPE=YES"});
    if (!Succeeded(c)) std::fprintf(stderr, "ogr2ogr could not make %s\n", gpkg.c_str());
    return gpkg;
}

struct SeriesT {
    std::vector<double> seconds;
    long maxRssKb = 0;
};
std::map<std::string, std::map<long, SeriesT>> g_series;  // name -> size -> runs

void Record(benchmark::State& state, const std::string& name, long points, const ChildT& c) {
    state.SetIterationTime(c.seconds);
    SeriesT& s = g_series[name][points];
    s.seconds.push_back(c.seconds);
    s.maxRssKb = std::max(s.maxRssKb, c.maxRssKb);
    state.counters["per_point_us"] = c.seconds / static_cast<double>(points) * 1e6;
    state.counters["peak_rss_kb"] = static_cast<double>(c.maxRssKb);
}

void Convert(benchmark::State& state) {
    const long points = state.range(0);
    const std::string folder = JobFolder(points);
    for (auto _ : state) {
        const ChildT c = RunChild(ConvertCommand(folder));
        if (!Succeeded(c)) state.SkipWithError("the conversion failed");
        Record(state, "TabrixPC", points, c);
    }
}

void Ogr2ogr(benchmark::State& state) {
    const long points = state.range(0);
    const std::string folder = JobFolder(points);
    const std::string gpkg = GeoPackage(folder);
    const std::string out = folder + "/points_ogr.csv";
    for (auto _ : state) {
        std::error_code ec;
        fs::remove(out, ec);
        const ChildT c = RunChild({"ogr2ogr", "-f", "CSV", out, gpkg, "-lco", "GEOMETRY=AS_XYZ"});
        if (!Succeeded(c)) state.SkipWithError("ogr2ogr failed (is gdal-bin installed?)");
        Record(state, "ogr2ogr", points, c);
    }
}

// The copy of the conversion's output; `synced`: into a file beside the copy that is synced,
// renamed over it and its folder synced, as the conversion puts its output in place (what
// making the output durable costs, beside the plain copy).
void CopyOutput(benchmark::State& state, bool synced) {
    const long points = state.range(0);
    const std::string folder = JobFolder(points);
    if (!fs::exists(folder + "/points.txt")) RunChild(ConvertCommand(folder));
    const std::string input = folder + "/points.txt";
    const std::string output = folder + "/points.copy";
    const std::string written = synced ? folder + "/.points.copy.new" : output;
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int in = open(input.c_str(), O_RDONLY);
        const int out = open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) state.SkipWithError("no output to copy");
        for (ssize_t n; in >= 0 && (n = read(in, buffer.data(), buffer.size())) > 0;)
            if (write(out, buffer.data(), static_cast<size_t>(n)) != n) break;
        bool ok = true;
        if (synced && out >= 0) ok = fsync(out) == 0;
        if (in >= 0) close(in);
        if (out >= 0) close(out);
        if (synced) {
            ok = ok && std::rename(written.c_str(), output.c_str()) == 0;
            const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            ok = ok && dir >= 0 && fsync(dir) == 0;
            if (dir >= 0) close(dir);
            if (!ok) state.SkipWithError("the synced copy failed");
        }
        ChildT c;
        c.status = 0;
        c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Record(state, synced ? "copy+sync" : "copy", points, c);
    }
}

void Copy(benchmark::State& state) { CopyOutput(state, false); }
void CopySynced(benchmark::State& state) { CopyOutput(state, true); }

std::vector<long> Sizes() {
    std::vector<long> sizes;
    const char* env = std::getenv("TABRIX_BENCH_POINTS");
    const std::string list = env && *env ? env : "10000,100000";
    size_t pos = 0;
    while (pos < list.size()) {
        const size_t comma = list.find(',', pos);
        const long n = std::atol(list.substr(pos, comma - pos).c_str());
        if (n > 0) sizes.push_back(n);
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return sizes;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const auto minOf = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    const auto maxOf = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    for (long n : Sizes()) {
        for (const auto& [name, fn] : {std::pair{"Convert/TabrixPC_points_v1", &Convert},
                                       std::pair{"Peer/ogr2ogr_gpkg_to_csv", &Ogr2ogr},
                                       std::pair{"Floor/copy_output_64KiB", &Copy},
                                       std::pair{"Floor/copy_output_64KiB_synced", &CopySynced}}) {
            benchmark::RegisterBenchmark(name, fn)
                ->Arg(n)
                ->UseManualTime()
                ->Iterations(1)
                ->Repetitions(kRuns)
                ->ComputeStatistics("min", minOf)
                ->ComputeStatistics("max", maxOf)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Summary: median [min, max] per point and peak RSS of each program, and own/peer.
    std::printf("\n%-10s %9s %28s %12s\n", "program", "points", "us per point: median [range]", "peak RSS kB");
    for (const auto& [name, bySize] : g_series)
        for (const auto& [points, s] : bySize) {
            const double scale = 1e6 / static_cast<double>(points);
            std::printf("%-10s %9ld %12.2f [%.2f, %.2f] %12ld\n", name.c_str(), points,
                        Median(s.seconds) * scale, minOf(s.seconds) * scale, maxOf(s.seconds) * scale,
                        s.maxRssKb);
        }
    for (const auto& [points, own] : g_series["TabrixPC"]) {
        const auto peer = g_series["ogr2ogr"].find(points);
        if (peer == g_series["ogr2ogr"].end() || peer->second.seconds.empty()) continue;
        std::printf("%ld points: TabrixPC/ogr2ogr time %.2f, peak RSS %ld kB / %ld kB\n", points,
                    Median(own.seconds) / Median(peer->second.seconds), own.maxRssKb, peer->second.maxRssKb);
    }
    const auto& own = g_series["TabrixPC"];
    if (own.size() >= 2) {
        const auto first = own.begin();
        const auto last = std::prev(own.end());
        std::printf("TabrixPC peak RSS %ld kB at %ld points, %ld kB at %ld points: %.2f times\n",
                    first->second.maxRssKb, first->first, last->second.maxRssKb, last->first,
                    static_cast<double>(last->second.maxRssKb) / static_cast<double>(first->second.maxRssKb));
    }
    return 0;
}
