// The programs as a user runs them, each in a child process with stdin not a terminal: the
// sample job written by TabrixSampleJob and converted by TabrixPC against the outputs the
// harness computes from the manifest; the README's sample block run verbatim; the exit codes
// of the binary on a copy of the sample folder; the job list; a seeded damage run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef TABRIX_HAVE_PROJ
#include <proj.h>
#endif

#include "E2E_Apps.h"
#include "KS7_LeafEntries.h"
#include "KS7_StoreHold.h"
#include "E2E_Child.h"
#include "E2E_Expected.h"

namespace {

namespace fs = std::filesystem;

struct TempDirT {
    std::string path;
    explicit TempDirT(const char* stem = "tabrix_e2e") {
        std::string p = (fs::temp_directory_path() / (std::string(stem) + "_XXXXXX")).string();
        if (mkdtemp(p.data())) path = p;
    }
    ~TempDirT() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

using SnapshotT = std::map<std::string, std::string>;

// The names of the files that differ between two snapshots (empty: identical).
std::string Changed(const SnapshotT& before, const SnapshotT& after) {
    std::string out;
    for (const auto& [name, bytes] : before) {
        const auto it = after.find(name);
        if (it == after.end()) out += " -" + name;
        else if (it->second != bytes) out += " ~" + name;
    }
    for (const auto& [name, bytes] : after)
        if (!before.count(name)) out += " +" + name;
    return out;
}

SnapshotT Snapshot(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out[e.path().lexically_relative(folder).string()] = ReadFile(e.path().string());
    return out;
}

// A child's end: its exit code, or the signal that ended it; its console text.
struct RunT {
    int code = -1;
    int signal = 0;
    bool timedOut = false;
    std::string console;
};

// Runs `argv` with stdin from /dev/null, stdout and stderr into one file, under a time
// limit; `fileSizeLimit` > 0 caps the files it writes (a write past it raises SIGXFSZ).
RunT RunChild(const std::vector<std::string>& argv, const std::string& cwd = "", unsigned seconds = 60,
         rlim_t fileSizeLimit = 0, const std::vector<std::pair<std::string, std::string>>& env = {}) {
    TempDirT scratch("tabrix_e2e_run");
    const std::string console = scratch.path + "/console";
    const E2E::ChildEndT end = E2E::runChild(argv, console, {cwd, seconds, fileSizeLimit, env});
    RunT r;
    r.code = end.code;
    r.signal = end.signal;
    r.timedOut = end.timedOut;
    r.console = ReadFile(console);
    return r;
}

// Programs started together from this thread, each with stdin from /dev/null and stdout and
// stderr into its console file (posix_spawn runs no code of this process in the child, where
// a fork from a second thread can hang before its exec), each under `timeout` (60 s, then exit
// 124). wait() answers each one's exit code (-1 when a signal ended it or it could not be
// waited for); children a failed test leaves behind are waited for when the object goes.
class TogetherC {
public:
    TogetherC() = default;
    TogetherC(const TogetherC&) = delete;
    TogetherC& operator=(const TogetherC&) = delete;
    ~TogetherC() { wait(); }
    bool start(const std::vector<std::string>& argv, const std::string& console) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> limited = {"/usr/bin/timeout", "60"};
        limited.insert(limited.end(), argv.begin(), argv.end());
        std::vector<char*> args;
        for (const std::string& a : limited) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_t pid = 0;
        const bool ok = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        if (ok) m_pids.push_back(pid);
        return ok;
    }
    std::vector<int> wait() {
        std::vector<int> codes;
        for (const pid_t pid : m_pids) {
            int status = 0;
            pid_t r;
            while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            codes.push_back(r == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        }
        m_pids.clear();
        return codes;
    }

private:
    std::vector<pid_t> m_pids;
};

// The sample folder, written once for the program by the writer in a child process.
class SampleFolderC {
public:
    static SampleFolderC& get() {
        static SampleFolderC folder;
        return folder;
    }
    const std::string& path() const { return m_oDir.path; }
    std::string jobs() const { return m_oDir.path + "/JOX"; }
    const E2E::ManifestC& manifest() const { return m_oManifest; }
    const RunT& writer() const { return m_oWriter; }

private:
    SampleFolderC() : m_oDir("tabrix_e2e_sample") {
        m_oWriter = RunChild({TABRIX_SAMPLE_JOB, m_oDir.path});
        if (m_oWriter.code == 0) m_oManifest = E2E::ManifestC::read(m_oDir.path + "/manifest.txt");
    }
    TempDirT m_oDir;
    RunT m_oWriter;
    E2E::ManifestC m_oManifest;
};

const std::string kFormats = std::string(TABRIX_SOURCE_DIR) + "/samples/formats";

// A private runtime folder for the store's shared state, for every child of this program.
struct RuntimeT {
    TempDirT dir{"tabrix_e2e_rt"};
    RuntimeT() { ::setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1); }
};
const RuntimeT g_runtime;

RunT Convert(const std::string& jobs, const std::string& job, const std::string& format,
             const std::string& output, unsigned seconds = 60, rlim_t fileSizeLimit = 0) {
    return RunChild({TABRIXPC_BINARY, "/p", jobs, "/j", job, "/f", format, "/o", output}, "", seconds,
               fileSizeLimit);
}

class SampleTest : public ::testing::Test {
protected:
    void SetUp() override {
        const RunT& w = SampleFolderC::get().writer();
        ASSERT_EQ(w.code, 0) << w.console;
        ASSERT_FALSE(out.path.empty());
    }
    const SampleFolderC& sample() const { return SampleFolderC::get(); }
    TempDirT out{"tabrix_e2e_out"};
};

// The writer's folder: the four jobs' project files and the manifest of what was stored.
TEST_F(SampleTest, WriterMakesTheFourJobs) {
    for (const char* name : {"Sample.XCF", "Second.XCF", "Typed.XCF", "Coords.XCF"})
        EXPECT_TRUE(fs::exists(sample().jobs() + "/" + name)) << name;
    const auto jobs = sample().manifest().jobs();
    EXPECT_EQ(jobs, (std::vector<std::string>{"Sample", "Second", "Typed", "Coords"}));
    const auto points = sample().manifest().objects("Sample", "point");
    ASSERT_GE(points.size(), 4u);
    // Hex floats come back exactly.
    EXPECT_EQ(points[0].number("east"), 512345.1234375);
    // "Sample" and "Coords" hold the WGS84 / UTM 32 N set, "Second" stays plain.
    for (const char* job : {"Sample", "Coords"}) {
        const auto systems = sample().manifest().objects(job, "system");
        ASSERT_EQ(systems.size(), 1u) << job;
        EXPECT_EQ(systems[0].text("ellipsoid"), "WGS84") << job;
        EXPECT_EQ(systems[0].integer("zone"), 32u) << job;
    }
    EXPECT_TRUE(sample().manifest().objects("Second", "system").empty());
    // A second folder is refused rather than written over.
    const RunT again = RunChild({TABRIX_SAMPLE_JOB, sample().path()});
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.console.find("exists already"), std::string::npos) << again.console;
    EXPECT_EQ(RunChild({TABRIX_SAMPLE_JOB, sample().path(), "--points", "-3"}).code, 2);
}

// sample_v1.frt on "Sample", in time order (/s 0) and database order (/s 1): the file's
// header and footer, the job lines, the records of types 14, 140, 141, 75, 37 and 72 with
// their groups (hidden points and vertices no point lines), CR LF; the job folder stays
// byte-identical. The grid values of the geodetic point are the job's projection of it, the
// harness's by PROJ.
TEST_F(SampleTest, SampleV1ByteForByte) {
    const auto before = Snapshot(sample().jobs());
    const std::string output = out.path + "/Sample.txt";
    const RunT r = Convert(sample().jobs(), "Sample", kFormats + "/sample_v1.frt", output);
    ASSERT_EQ(r.code, 0) << r.console;
    EXPECT_NE(r.console.find("0:  Conversion OK"), std::string::npos) << r.console;
    EXPECT_EQ(Changed(before, Snapshot(sample().jobs())), "");
    const std::string text = ReadFile(output);
    EXPECT_EQ(text, E2E::expectedSampleV1(sample().manifest()));
    // Database order (/s 1).
    const std::string byId = out.path + "/Sample_s1.txt";
    const RunT s1 = RunChild({TABRIXPC_BINARY, "/p", sample().jobs(), "/j", "Sample", "/f", kFormats + "/sample_v1.frt",
                              "/o", byId, "/s", "1"});
    ASSERT_EQ(s1.code, 0) << s1.console;
    EXPECT_EQ(ReadFile(byId), E2E::expectedSampleV1(sample().manifest(), true));
    // Hidden points and the vertices of the features are no point lines.
    size_t absent = 0;
    for (const auto& p : sample().manifest().objects("Sample", "point"))
        if ((p.integer("status") & 1u) || p.has("vertex")) {
            ++absent;
            EXPECT_EQ(("\n" + text).find("\n" + p.text("id") + " "), std::string::npos) << p.text("id");
        }
    EXPECT_GE(absent, 3u);
}

// points_v1.frt on a generated job (--points: plain points in ascending time, every tenth
// coded) byte for byte against the harness; the job folder stays byte-identical.
TEST(GeneratedJob, PointsV1ByteForByte) {
    TempDirT folder("tabrix_e2e_points");
    // Enough points for codes on many of them; the writer is bound by the store's syncs.
    const RunT w = RunChild({TABRIX_SAMPLE_JOB, folder.path, "--points", "300"}, "", 300);
    ASSERT_EQ(w.code, 0) << w.console;
    const E2E::ManifestC manifest = E2E::ManifestC::read(folder.path + "/manifest.txt");
    size_t coded = 0;
    for (const auto& p : manifest.objects("Sample", "point"))
        if (p.text("id").rfind("P", 0) == 0 && p.has("code")) ++coded;
    EXPECT_EQ(coded, 30u);
    const auto before = Snapshot(folder.path + "/JOX");
    const std::string output = folder.path + "/points.txt";
    const RunT r = Convert(folder.path + "/JOX", "Sample", kFormats + "/points_v1.frt", output);
    ASSERT_EQ(r.code, 0) << r.console;
    EXPECT_EQ(ReadFile(output), E2E::expectedPointsV1(manifest));
    EXPECT_EQ(Changed(before, Snapshot(folder.path + "/JOX")), "");
}

// The fields of one output line, split at blanks.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::string Printf(const char* format, double v) {
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

// The coordinate-quality figures of a stored quality as the position computes them: the
// scale factor times the root of the cofactor sum, summed and scaled in single precision;
// 0 where the component mask lacks a component the figure needs.
struct QualityFiguresT {
    float height = 0, position = 0, spatial = 0;
};
QualityFiguresT QualityFigures(const E2E::StoredObjectT& p) {
    const float scale = static_cast<float>(p.number("scale"));
    const float xx = static_cast<float>(p.number("qxx")), yy = static_cast<float>(p.number("qyy")),
                zz = static_cast<float>(p.number("qzz"));
    const uint64_t mask = p.integer("mask");
    const bool cartesian = p.integer("system") == 1;
    auto root = [](float sum) { return static_cast<float>(std::sqrt(static_cast<double>(sum))); };
    QualityFiguresT q;
    if ((mask & 4) && !cartesian) q.height = root(zz) * scale;
    if ((mask & 3) == 3 && !cartesian) q.position = root(xx + yy) * scale;
    if ((mask & 7) == 7) q.spatial = root(xx + yy + zz) * scale;
    return q;
}

// The fields of a job-list line: each a double quote, its text, a double quote and ";".
std::vector<std::string> ListFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < line.size()) {
        if (line[at] != '"') return {"<bad line>", line};
        const size_t end = line.find("\";", at + 1);
        if (end == std::string::npos) return {"<bad line>", line};
        fields.push_back(line.substr(at + 1, end - at - 1));
        at = end + 2;
    }
    return fields;
}

// A text of a job's entry as the manifest records it; empty when it records none.
std::string JobText(const E2E::ManifestC& m, const std::string& job, const std::string& attr) {
    const auto entries = m.objects(job, "job");
    return !entries.empty() && entries[0].has(attr) ? entries[0].text(attr) : std::string();
}

// dd/mm/yyyy of a calendar day `daysBack` before now, in local time.
std::string ListDate(int daysBack) {
    const time_t now = time(nullptr) - static_cast<time_t>(daysBack) * 86400;
    tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
    return text;
}

// sample_v2.frt (version 2: "@BA", "@BE", "$J", "$F", "@_F", "#W", "#L", "&W", "&L", "%N",
// three-digit variables) on "Sample", sorted by time and by id: the harness's text; the
// harness's calendar against known days.
TEST_F(SampleTest, SampleV2ByteForByte) {
    const struct { int64_t mjd; int y, m, d; } days[] = {
        {0, 1858, 11, 17}, {51544, 2000, 1, 1}, {60676, 2025, 1, 1}, {61010, 2025, 12, 1}, {51603, 2000, 2, 29}};
    for (const auto& k : days) {
        int y = 0, m = 0, d = 0;
        E2E::civilFromMjd(k.mjd, y, m, d);
        EXPECT_EQ(std::vector<int>({y, m, d}), std::vector<int>({k.y, k.m, k.d})) << k.mjd;
    }
    const auto before = Snapshot(sample().jobs());
    for (const char* sorting : {"0", "1"}) {
        const std::string output = out.path + "/Sample_v2_" + sorting + ".txt";
        const RunT r = RunChild({TABRIXPC_BINARY, "/p", sample().jobs(), "/j", "Sample", "/f",
                                 kFormats + "/sample_v2.frt", "/o", output, "/s", sorting});
        ASSERT_EQ(r.code, 0) << r.console;
        EXPECT_EQ(ReadFile(output), E2E::expectedSampleV2(sample().manifest(), sorting[0] == '1')) << "/s " << sorting;
    }
    EXPECT_EQ(Changed(before, Snapshot(sample().jobs())), "");
}

// coords_v1.frt on "Coords" (WGS84, UTM zone 32 north, no datum transformation), field by
// field: grid values as stored or projected, the WGS84 and local geodetic latitude and
// longitude with their degree, minute and second parts and hemisphere letters, the WGS84 and
// local Cartesian values against PROJ (1e-9 rad, 1 mm); heights as the point's height kind
// gives them (without a geoid model no undulation: the other height and 703 are missing, the
// height passes into 701 unchanged); 808 and 800-802 by the quality figures' closed form; a
// GNSS point's antenna height and dilutions.
TEST_F(SampleTest, CoordsV1AgainstProjAndClosedForms) {
    const auto before = Snapshot(sample().jobs());
    const std::string output = out.path + "/Coords.txt";
    const RunT r = Convert(sample().jobs(), "Coords", kFormats + "/coords_v1.frt", output);
    ASSERT_EQ(r.code, 0) << r.console;
    EXPECT_EQ(Changed(before, Snapshot(sample().jobs())), "");
    std::map<std::string, std::vector<std::string>> lines;  // "<id> <kind>" -> the fields after it
    const std::string text = ReadFile(output);
    for (size_t at = 0, end; at < text.size(); at = end + 2) {
        end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << text.substr(at);
        std::vector<std::string> w = Words(text.substr(at, end - at));
        if (w.size() > 2) lines[w[0] + " " + w[1]] = std::vector<std::string>(w.begin() + 2, w.end());
    }
    const auto points = sample().manifest().objects("Coords", "point");
    ASSERT_EQ(points.size(), 4u);
    const double deg = std::numbers::pi / 180.0;
#ifdef TABRIX_HAVE_PROJ
    PJ_CONTEXT* ctx = proj_context_create();
    PJ* utm = proj_create(ctx, "+proj=utm +zone=32 +ellps=WGS84");
    PJ* cart = proj_create(ctx, "+proj=cart +ellps=WGS84");
    ASSERT_TRUE(utm && cart);
#endif
    for (const E2E::StoredObjectT& p : points) {
        const std::string id = p.text("id");
        SCOPED_TRACE(id);
        const auto& grid = lines[id + " grid"];
        const auto& wgs = lines[id + " wgs"];
        const auto& local = lines[id + " local"];
        const auto& xyz = lines[id + " xyz"];
        const auto& cq = lines[id + " cq"];
        // GNSS: antenna height and dilutions (the closed forms of the stored tenths).
        std::string gnss;
        for (const std::string& w : lines[id + " gnss"]) gnss += (gnss.empty() ? "" : " ") + w;
        EXPECT_EQ(gnss, E2E::gnssValues(p));
        ASSERT_EQ(grid.size(), 7u);
        ASSERT_EQ(wgs.size(), 10u);
        ASSERT_EQ(local.size(), 8u);
        ASSERT_EQ(xyz.size(), 6u);
        ASSERT_EQ(cq.size(), 4u);
        const bool isGrid = p.integer("system") == 3;
        const double z = p.number("z");
        // Heights: 1049 and 702 by the height kind, the other missing, so 703 is missing too.
        const bool orthometric = p.integer("heightkind") == 2;
        EXPECT_EQ(grid[3], orthometric ? Printf("%.4f", z) : "-.-");
        EXPECT_EQ(grid[4], orthometric ? "-.-" : Printf("%.4f", z));
        EXPECT_EQ(grid[5], "-.-");
        EXPECT_EQ(grid[6], Printf("%.4f", z));
        // Quality: 808 the scale factor, 800 3D, 801 position, 802 height.
        const QualityFiguresT q = QualityFigures(p);
        EXPECT_EQ(cq[0], Printf("%.6f", p.number("scale")));
        EXPECT_EQ(cq[1], Printf("%.9f", q.spatial));
        EXPECT_EQ(cq[2], Printf("%.9f", q.position));
        EXPECT_EQ(cq[3], Printf("%.9f", q.height));
        // Both geodetic lines print the same (the local ellipsoid is WGS84, no datum shift).
        for (size_t k = 0; k < local.size(); ++k) EXPECT_EQ(local[k], wgs[k]) << k;
#ifdef TABRIX_HAVE_PROJ
        double lat = 0, lon = 0, east = 0, north = 0;
        if (isGrid) {
            north = p.number("x"), east = p.number("y");
            EXPECT_EQ(grid[0], Printf("%.4f", north));
            EXPECT_EQ(grid[1], Printf("%.4f", east));
            const PJ_COORD g = proj_trans(utm, PJ_INV, proj_coord(east, north, 0, 0));
            lon = g.lp.lam, lat = g.lp.phi;
        } else {
            lat = p.number("x"), lon = p.number("y");
            const PJ_COORD g = proj_trans(utm, PJ_FWD, proj_coord(lon, lat, 0, 0));
            east = g.enu.e, north = g.enu.n;
            EXPECT_NEAR(std::stod(grid[0]), north, 1e-3);
            EXPECT_NEAR(std::stod(grid[1]), east, 1e-3);
        }
        EXPECT_NEAR(std::stod(wgs[0]), lat, 1e-9);
        EXPECT_NEAR(std::stod(wgs[1]), lon, 1e-9);
        // Degrees and minutes whole, seconds within 1e-9 rad of PROJ's angle.
        for (const auto& [angle, at] : {std::pair{lat, size_t{2}}, std::pair{lon, size_t{5}}}) {
            const double a = std::fabs(angle) / deg;
            const double d = std::floor(a), m = std::floor((a - d) * 60.0);
            EXPECT_EQ(wgs[at], Printf("%.0f", d));
            EXPECT_EQ(wgs[at + 1], Printf("%.0f", m));
            EXPECT_NEAR(std::stod(wgs[at + 2]), (a - d - m / 60.0) * 3600.0, 1e-9 / deg * 3600.0);
        }
        EXPECT_EQ(wgs[8], lat < 0 ? "S" : "N");
        EXPECT_EQ(wgs[9], lon < 0 ? "W" : "E");
        const PJ_COORD c = proj_trans(cart, PJ_FWD, proj_coord(lon, lat, z, 0));
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(std::stod(xyz[k]), c.v[k], 1e-3) << k;
            EXPECT_NEAR(std::stod(xyz[3 + k]), c.v[k], 1e-3) << k;
        }
#else
        (void)isGrid;
        (void)deg;
#endif
    }
#ifdef TABRIX_HAVE_PROJ
    proj_destroy(cart);
    proj_destroy(utm);
    proj_context_destroy(ctx);
#else
    GTEST_SKIP() << "PROJ not found: the converted values are not checked";
#endif
}

// Mode 1 lists the plain jobs (the typed one left out), one CR LF line each, field by field:
// name, date (the job's own, or the day the sample was written), the two texts, no geoid or LGRM file
// (no job has a geoid or LGRM model), the database name; "0:  Conversion OK". An empty folder: 16.
TEST_F(SampleTest, JobList) {
    const std::string list = out.path + "/jobs.txt";
    const RunT r = RunChild({TABRIXPC_BINARY, "/p", sample().jobs(), "/l", list});
    ASSERT_EQ(r.code, 0) << r.console;
    EXPECT_NE(r.console.find("0:  Conversion OK"), std::string::npos);
    const std::string text = ReadFile(list);
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 2) {
        end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "a line without CR LF: " << text.substr(at);
        lines.push_back(text.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), 3u) << text;
    const std::string today = ListDate(0), yesterday = ListDate(1);
    const char* jobs[] = {"Coords", "Sample", "Second"};  // by name
    for (size_t i = 0; i < 3; ++i) {
        const std::vector<std::string> f = ListFields(lines[i]);
        ASSERT_EQ(f.size(), 7u) << lines[i];
        const E2E::ManifestC& m = sample().manifest();
        const std::string job = jobs[i];
        const std::string name = JobText(m, job, "entryname");
        EXPECT_EQ(f[0], name.empty() ? job : name);
        // The job's date where it has one, else the day the database was made.
        const auto entry = m.objects(job, "job");
        if (!entry.empty() && entry[0].has("date")) {
            int y = 0, mo = 0, d = 0;
            E2E::civilFromMjd(static_cast<int64_t>(std::floor(entry[0].number("date"))), y, mo, d);
            char date[32];
            std::snprintf(date, sizeof date, "%02d/%02d/%d", d, mo, y);
            EXPECT_EQ(f[1], date);
        } else {
            EXPECT_TRUE(f[1] == today || f[1] == yesterday) << f[1];
        }
        EXPECT_EQ(f[2], JobText(m, job, "creator")) << lines[i];
        // The comment's LFs become blanks, one blank at its end is cut off.
        std::string comment = JobText(m, job, "comment");
        std::replace(comment.begin(), comment.end(), '\n', ' ');
        if (!comment.empty() && comment.back() == ' ') comment.pop_back();
        EXPECT_EQ(f[3], comment) << lines[i];
        EXPECT_EQ(f[4], "") << lines[i];
        EXPECT_EQ(f[5], "") << lines[i];
        EXPECT_EQ(f[6], job);
    }
    // An empty job folder: no job to list.
    TempDirT empty("tabrix_e2e_empty");
    const RunT e = RunChild({TABRIXPC_BINARY, "/p", empty.path, "/l", list});
    EXPECT_EQ(e.code, 16) << e.console;
}

// Mode 3 on a project folder (JOX with the sample jobs, CONVERT with the shipped formats,
// DATA): one output per job, format, filter and sorting; the time-sorted runs of sample_v1
// are the harness's text; the log says "No Error occured!". A broken format added: its runs
// fail, are logged and named on standard error, the others are still written, exit 1.
TEST_F(SampleTest, DeveloperBatch) {
    TempDirT project("tabrix_e2e_project");
    fs::copy(sample().jobs(), project.path + "/JOX", fs::copy_options::recursive);
    fs::create_directory(project.path + "/CONVERT");
    fs::create_directory(project.path + "/DATA");
    for (const char* f : {"sample_v1.frt", "sample_v2.frt", "points_v1.frt"})
        fs::copy_file(kFormats + "/" + f, project.path + "/CONVERT/" + f);
    const RunT r = RunChild({TABRIXPC_BINARY, "/p", project.path, "/d", "Dev"});
    ASSERT_EQ(r.code, 0) << r.console;
    const std::string data = project.path + "/DATA/";
    for (const char* job : {"Sample", "Second"})
        for (const char* format : {"sample_v1", "sample_v2", "points_v1"})
            for (const char* filter : {"Main", "ALL"})
                for (const char* sorting : {"ID", "Time"}) {
                    const std::string name = std::string(job) + "_" + format + "_" + filter + "_" + sorting + "_SUAll.txt";
                    EXPECT_TRUE(fs::exists(data + name)) << name;
                }
    EXPECT_FALSE(fs::exists(data + "Typed_sample_v1_ALL_Time_SUAll.txt"));
    EXPECT_EQ(ReadFile(data + "Sample_sample_v1_ALL_Time_SUAll.txt"), E2E::expectedSampleV1(sample().manifest()));
    // Each output byte for byte as a conversion of one job with the same options gives it
    // ("ALL" is /r 1, "Main" /r 0; "ID" is /s 1, "Time" /s 0).
    TempDirT single("tabrix_e2e_single");
    for (const char* job : {"Sample", "Second"})
        for (const char* format : {"sample_v1", "sample_v2", "points_v1"})
            for (const auto& [filter, r] : {std::pair{"Main", "0"}, std::pair{"ALL", "1"}})
                for (const auto& [sorting, s] : {std::pair{"ID", "1"}, std::pair{"Time", "0"}}) {
                    const std::string name = std::string(job) + "_" + format + "_" + filter + "_" + sorting + "_SUAll.txt";
                    const std::string output = single.path + "/" + name;
                    const RunT one = RunChild({TABRIXPC_BINARY, "/p", project.path + "/JOX", "/j", job, "/f",
                                               project.path + "/CONVERT/" + format + ".frt", "/o", output, "/s", s,
                                               "/r", r});
                    EXPECT_EQ(one.code, 0) << name << ": " << one.console;
                    EXPECT_EQ(ReadFile(data + name), ReadFile(output)) << name;
                }
    // The batch leaves the job folder as it was.
    EXPECT_EQ(Changed(Snapshot(sample().jobs()), Snapshot(project.path + "/JOX")), "");
    EXPECT_NE(ReadFile(data + "TabrixPC_overview.log").find("No Error occured!"), std::string::npos);

    WriteFile(project.path + "/CONVERT/broken.frt", "@t:FRT\n@i:SYS7400\nbroken\n");
    fs::remove_all(data);
    fs::create_directory(data);
    const RunT b = RunChild({TABRIXPC_BINARY, "/p", project.path, "/d", "Dev"});
    EXPECT_EQ(b.code, 1) << b.console;
    EXPECT_NE(b.console.find("Error 1:  Conversion failed"), std::string::npos) << b.console;
    EXPECT_NE(b.console.find("TabrixPC: batch run: Sample with broken (ALL, Time, SUAll): exit code 1; format file"),
              std::string::npos)
        << b.console;
    EXPECT_EQ(ReadFile(data + "Sample_sample_v1_ALL_Time_SUAll.txt"), E2E::expectedSampleV1(sample().manifest()));
    EXPECT_NE(ReadFile(data + "TabrixPC_overview.log").find("Error 1:  Conversion failed"), std::string::npos)
        << ReadFile(data + "TabrixPC_overview.log");
}

// The exit codes of the binary on a copy of the sample folder: each failing case names its
// error on the console, leaves an existing output byte-identical, leaves no temporary file
// beside it and every file of the job folder byte-identical.
TEST_F(SampleTest, ExitCodes) {
    TempDirT copy("tabrix_e2e_copy");
    const std::string jobs = copy.path + "/JOX";
    fs::copy(sample().jobs(), jobs, fs::copy_options::recursive);
    const std::string v1 = kFormats + "/sample_v1.frt";
    const std::string output = out.path + "/out.txt";
    const std::string bad = out.path + "/bad.frt";
    WriteFile(bad, "@t:FRT\n@i:SYS7400\nbroken\n");
    const std::string product = out.path + "/product.frt";
    {
        std::string f = ReadFile(v1);
        f.replace(f.find("@l:System 7400_Field"), 20, "@l:Other 1000_Field ");
        WriteFile(product, f);
    }
    const std::string unreadable = out.path + "/locked.frt";
    WriteFile(unreadable, ReadFile(v1));
    chmod(unreadable.c_str(), 0);
    const bool root = geteuid() == 0;  // root reads and writes regardless of the mode bits
    const std::string locked = out.path + "/locked";
    fs::create_directory(locked);
    chmod(locked.c_str(), 0500);

    const struct {
        const char* name;
        std::string jobs, job, format, output;
        int code;
        rlim_t sizeLimit;
        bool needsNonRoot;
    } rows[] = {
        {"job folder missing", copy.path + "/none", "Sample", v1, output, 7, 0, false},
        {"job missing", jobs, "Nope", v1, output, 10, 0, false},
        {"non-plain job", jobs, "Typed", v1, output, 4, 0, false},
        {"format missing", jobs, "Sample", out.path + "/none.frt", output, 6, 0, false},
        {"format syntax error", jobs, "Sample", bad, output, 1, 0, false},
        {"format for another product", jobs, "Sample", product, output, 1, 0, false},
        {"format unreadable", jobs, "Sample", unreadable, output, 1, 0, true},
        {"output folder missing", jobs, "Sample", v1, out.path + "/none/out.txt", 8, 0, false},
        {"output folder not writable", jobs, "Sample", v1, locked + "/out.txt", 1, 0, true},
        {"output name of 240 characters", jobs, "Sample", v1, out.path + "/" + std::string(240, 'n'), 1, 0, false},
        {"write failing midway", jobs, "Sample", v1, output, 1, 64, false},
    };
    const auto before = Snapshot(jobs);
    for (const auto& row : rows) {
        if (row.needsNonRoot && root) continue;
        WriteFile(output, "old\r\n");
        // Under a file-size limit the store could not make its shared state (the table of
        // open jobs, the id registry): this process holds it, so that only the output fails.
        StoreHoldT hold(row.sizeLimit ? row.jobs : std::string());
        const RunT r = Convert(row.jobs, row.job, row.format, row.output, 60, row.sizeLimit);
        EXPECT_EQ(r.signal, 0) << row.name;
        EXPECT_EQ(r.code, row.code) << row.name << ": " << r.console;
        EXPECT_NE(r.console.find("Error " + std::to_string(row.code) + ":"), std::string::npos)
            << row.name << ": " << r.console;
        EXPECT_EQ(ReadFile(output), "old\r\n") << row.name;
        for (const auto& e : fs::directory_iterator(out.path)) {
            const std::string n = e.path().filename().string();
            EXPECT_TRUE(n == "out.txt" || n == "bad.frt" || n == "product.frt" || n == "locked.frt" ||
                        n == "locked")
                << row.name << " left " << n;
        }
        EXPECT_EQ(Changed(before, Snapshot(jobs)), "") << row.name;
    }
}

// The leaf of the point table (Sample.X01) whose entries belong to index `key`: 1,024-byte
// blocks after the header block, entries from byte 18 on, each [length][key number]...
size_t LeafOfIndex(const std::string& table, int key) {
    for (size_t at = 1024; at + 1024 <= table.size(); at += 1024)
        if (table[at + 12] == 0 && table[at + 13] == 0 && static_cast<uint8_t>(table[at + 19]) == key &&
            table[at + 14] != 0)
            return at;
    return 0;
}

// A point table that is damaged is a failure, never a short or empty point section. Each
// row damages a fresh copy of the sample folder; the run names its error, leaves the old
// output as it was and the (damaged) job folder byte-identical. A table whose check words
// are broken, a truncated one, a damaged leaf of the time index the walk reads along (in the
// middle of the table's used blocks), of the id index the main-point read looks up, and of
// the record images: 1, as the point table opens and is read within the driver's walk.
TEST_F(SampleTest, DamagedPointTableFails) {
    const std::string good = ReadFile(sample().jobs() + "/Sample.X01");
    ASSERT_GT(good.size(), 6u * 1024);
    auto overwrite = [](size_t at, size_t n) {
        return [at, n](std::string& t) {
            if (at == 0) return false;
            for (size_t i = 0; i < n; ++i) t[at + i] = static_cast<char>(0xA5);
            return true;
        };
    };
    const struct {
        const char* name;
        std::function<bool(std::string&)> damage;
        int code;
    } rows[] = {
        {"check words broken", [](std::string& t) { t[4] = 'X'; return true; }, 1},
        {"cut to 100 bytes", [](std::string& t) { t.resize(100); return true; }, 1},
        {"cut within the used blocks", [](std::string& t) { t.resize(3 * 1024 + 500); return true; }, 1},
        {"time-index leaf damaged", overwrite(LeafOfIndex(good, 3), 1024), 1},
        {"id-index leaf damaged", overwrite(LeafOfIndex(good, 1), 1024), 1},
        {"record images damaged", overwrite(LeafOfIndex(good, 19), 1024), 1},
    };
    for (const auto& row : rows) {
        TempDirT copy("tabrix_e2e_cut");
        const std::string jobs = copy.path + "/JOX";
        fs::copy(sample().jobs(), jobs, fs::copy_options::recursive);
        std::string table = good;
        ASSERT_TRUE(row.damage(table)) << row.name << ": no such block";
        WriteFile(jobs + "/Sample.X01", table);
        const auto before = Snapshot(jobs);
        const std::string output = out.path + "/out.txt";
        WriteFile(output, "old\r\n");
        const RunT r = Convert(jobs, "Sample", kFormats + "/sample_v1.frt", output, 60);
        EXPECT_EQ(r.signal, 0) << row.name << ": " << r.console;
        EXPECT_EQ(r.code, row.code) << row.name << ": " << r.console;
        EXPECT_NE(r.console.find("Error " + std::to_string(row.code) + ":"), std::string::npos)
            << row.name << ": " << r.console;
        EXPECT_EQ(r.console.find("Conversion OK"), std::string::npos) << row.name << ": " << r.console;
        EXPECT_EQ(ReadFile(output), "old\r\n") << row.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(out.path), fs::directory_iterator{}), 1) << row.name;
        EXPECT_EQ(Changed(before, Snapshot(jobs)), "") << row.name;
    }
}

// The index entries in the leaves of a table (not the records' key-19 entries).
std::vector<KS7_LeafEntryT> IndexEntries(const std::string& table) { return KS7_LeafEntries(table, false); }

// The key bytes of the index entries in the leaves of a table: per entry, the file offsets of
// its key, from the byte after the entry's head to its end.
std::vector<std::vector<size_t>> IndexKeyBytes(const std::string& table) {
    std::vector<std::vector<size_t>> out;
    for (const KS7_LeafEntryT& e : IndexEntries(table)) {
        std::vector<size_t> key;
        for (size_t at = e.at + 7; at < e.at + e.size; ++at) key.push_back(at);
        out.push_back(key);
    }
    return out;
}

// A changed key byte of an index entry in a leaf of the point table is damage, never a point
// left out or printed elsewhere. The rows: a key that no longer ascends within its leaf (the
// key 1002 of point 1002 made 100[), one that ascends but names the record of another key
// (1002 made 1001, beside the entry of point 1001), and one that ascends and names no
// record of its own (1001 made 1000: the look-up of point 1001 by its id finds no entry of
// it): each fails with 1, names the table and keeps the old output. Then a sweep over the
// key bytes of a seeded sample of the leaves' entries (TABRIX_KEY_SWEEP=1: every entry of
// every key, three values a byte): each change fails in the same way or prints the
// undamaged output, never another one with exit 0.
TEST_F(SampleTest, DamagedIndexKeyFails) {
    const std::string good = ReadFile(sample().jobs() + "/Sample.X01");
    const std::string format = kFormats + "/points_v1.frt";
    const std::string output = out.path + "/out.txt";
    TempDirT copy("tabrix_e2e_key");
    const std::string jobs = copy.path + "/JOX";
    fs::copy(sample().jobs(), jobs, fs::copy_options::recursive);
    ASSERT_EQ(Convert(jobs, "Sample", format, output).code, 0);
    const std::string undamaged = ReadFile(output);
    ASSERT_NE(undamaged.find("\n1002 "), std::string::npos) << undamaged;
    // Converts the job with the table's byte at changed to `to`: the run's end.
    const auto convertWith = [&](size_t at, uint8_t to, std::string* text) {
        std::string bytes = good;
        bytes[at] = static_cast<char>(to);
        WriteFile(jobs + "/Sample.X01", bytes);
        const auto before = Snapshot(jobs);
        WriteFile(output, "old\r\n");
        const RunT r = Convert(jobs, "Sample", format, output, 30);
        EXPECT_EQ(Changed(before, Snapshot(jobs)), "") << at;
        *text = ReadFile(output);
        return r;
    };
    const auto failedAsDamage = [&](const RunT& r, const std::string& text) {
        return r.signal == 0 && r.code == 1 && text == "old\r\n" &&
               r.console.find("damaged table: " + jobs + "/Sample.X01") != std::string::npos &&
               r.console.find("Conversion OK") == std::string::npos;
    };
    const std::vector<std::vector<size_t>> entries = IndexKeyBytes(good);
    ASSERT_GE(entries.size(), 20u);
    // The id key's entry of point 1002 (key 1; key 5 holds the same text).
    size_t key1002 = 0;
    for (const std::vector<size_t>& e : entries)
        if (good[e.front() - 6] == 1 && good.compare(e.front(), e.size(), std::string("1002\n35\n1\0", 10)) == 0)
            key1002 = e.front();
    ASSERT_NE(key1002, 0u);
    const struct {
        const char* name;
        size_t at;
        uint8_t to;
    } rows[] = {
        {"1002 made 100[ (out of order)", key1002 + 3, 0x5B},
        {"1002 made 1001 (in order, another record's key)", key1002 + 3, 0x31},
        {"1001 made 1000 (in order, no record's key)", key1002 - 14, 0x30},
    };
    ASSERT_EQ(good.compare(key1002 - 17, 10, std::string("1001\n35\n1\0", 10)), 0);
    for (const auto& row : rows) {
        std::string text;
        const RunT r = convertWith(row.at, row.to, &text);
        EXPECT_TRUE(failedAsDamage(r, text)) << row.name << ": exit " << r.code << ": " << r.console << text;
    }

    const bool every = std::getenv("TABRIX_KEY_SWEEP") != nullptr;
    std::mt19937 random(20261225u);
    std::vector<size_t> picked;
    for (size_t i = 0; i < entries.size(); ++i) picked.push_back(i);
    if (!every) {
        std::shuffle(picked.begin(), picked.end(), random);
        picked.resize(3);
    }
    std::map<std::string, int> outcomes;
    for (const size_t e : picked)
        for (const size_t at : entries[e]) {
            const uint8_t from = static_cast<uint8_t>(good[at]);
            std::vector<uint8_t> values = {static_cast<uint8_t>(from ^ (1u + random() % 255u))};
            if (every) values = {static_cast<uint8_t>(from - 1), static_cast<uint8_t>(from + 1), static_cast<uint8_t>(from ^ 0x69)};
            for (const uint8_t to : values) {
                std::string text;
                const RunT r = convertWith(at, to, &text);
                char what[64];
                std::snprintf(what, sizeof what, "byte %zu 0x%02x to 0x%02x", at, from, to);
                if (r.code != 0) {
                    ++outcomes["failed"];
                    EXPECT_TRUE(failedAsDamage(r, text)) << what << ": exit " << r.code << ": " << r.console;
                } else if (text == undamaged) {
                    ++outcomes["same output"];
                } else {
                    ++outcomes["other output"];
                    ADD_FAILURE() << what << ": exit 0 with another output";
                }
            }
        }
    std::string tally;
    for (const auto& [what, count] : outcomes) tally += " " + what + ": " + std::to_string(count) + ";";
    RecordProperty("outcomes", tally);
    std::printf("index key changes in %zu entries of Sample.X01:%s\n", picked.size(), tally.c_str());
}

// Damage that once printed a wrong output with exit 0: the leaves of two indexes swapped
// (each the root of its tree, so no parent's separators held it in place) in the point
// table, the set-up table and the code table, and the geometry file that the project file
// lists deleted or emptied. Each now fails with 1, keeps the old output and leaves the folder
// as it was.
TEST_F(SampleTest, SwappedIndexRootsAndALostGeometryFileFail) {
    auto swapLeaves = [](int a, int b) {
        return [a, b](std::string& t) {
            const size_t x = LeafOfIndex(t, a), y = LeafOfIndex(t, b);
            if (x == 0 || y == 0) return false;
            std::swap_ranges(t.begin() + static_cast<long>(x), t.begin() + static_cast<long>(x + 1024),
                             t.begin() + static_cast<long>(y));
            return true;
        };
    };
    const struct {
        const char* file;
        const char* format;
        std::function<bool(std::string&)> damage;   // false: the folder lacks what it damages
        bool remove;
    } rows[] = {
        {"Sample.X01", "sample_v1", swapLeaves(3, 5), false},
        {"Sample.X13", "sample_v2", swapLeaves(1, 2), false},
        {"Sample.X14", "points_v1", swapLeaves(1, 2), false},
        {"Sample.X24", "sample_v1", [](std::string&) { return true; }, true},
        {"Sample.X24", "sample_v1", [](std::string& t) { t.clear(); return true; }, false},
    };
    for (const auto& row : rows) {
        const std::string name = std::string(row.file) + " with " + row.format + (row.remove ? ", deleted" : "");
        TempDirT copy("tabrix_e2e_swap");
        const std::string jobs = copy.path + "/JOX";
        fs::copy(sample().jobs(), jobs, fs::copy_options::recursive);
        std::string bytes = ReadFile(jobs + "/" + row.file);
        ASSERT_TRUE(row.damage(bytes)) << name << ": no such block";
        if (row.remove) fs::remove(jobs + "/" + row.file);
        else WriteFile(jobs + "/" + row.file, bytes);
        const auto before = Snapshot(jobs);
        const std::string output = out.path + "/out.txt";
        WriteFile(output, "old\r\n");
        const RunT r = Convert(jobs, "Sample", kFormats + "/" + row.format + ".frt", output, 60);
        EXPECT_EQ(r.signal, 0) << name << ": " << r.console;
        EXPECT_EQ(r.code, 1) << name << ": " << r.console;
        EXPECT_EQ(r.console.find("Conversion OK"), std::string::npos) << name << ": " << r.console;
        EXPECT_EQ(ReadFile(output), "old\r\n") << name;
        EXPECT_EQ(Changed(before, Snapshot(jobs)), "") << name;
    }
}

// One damage of the seeded damage run, applied to a table file's bytes: a cut, a zeroed
// block, two blocks swapped, or a few bits flipped. `what` says what was done.
enum class DamageKindT { Cut, ZeroBlock, SwapBlocks, FlipBits };
constexpr DamageKindT kDamageKinds[] = {DamageKindT::Cut, DamageKindT::ZeroBlock, DamageKindT::SwapBlocks,
                                        DamageKindT::FlipBits};

std::string Damage(std::string& bytes, DamageKindT kind, std::mt19937& random) {
    if (bytes.empty()) return "empty";
    const size_t blocks = (bytes.size() + 1023) / 1024;
    if (kind == DamageKindT::SwapBlocks && blocks < 2) kind = DamageKindT::FlipBits;
    switch (kind) {
        case DamageKindT::Cut: {
            const size_t keep = random() % bytes.size();
            bytes.resize(keep);
            return "cut at " + std::to_string(keep);
        }
        case DamageKindT::ZeroBlock: {
            const size_t b = random() % blocks;
            std::fill(bytes.begin() + b * 1024, bytes.begin() + std::min(bytes.size(), b * 1024 + 1024), '\0');
            return "block " + std::to_string(b) + " zeroed";
        }
        case DamageKindT::SwapBlocks: {
            const size_t full = bytes.size() / 1024;
            const size_t a = random() % std::max<size_t>(full, 2);
            size_t b = random() % std::max<size_t>(full, 2);
            if (b == a) b = (a + 1) % std::max<size_t>(full, 2);
            if (std::max(a, b) * 1024 + 1024 > bytes.size()) return Damage(bytes, DamageKindT::FlipBits, random);
            std::swap_ranges(bytes.begin() + a * 1024, bytes.begin() + a * 1024 + 1024, bytes.begin() + b * 1024);
            return "blocks " + std::to_string(a) + " and " + std::to_string(b) + " swapped";
        }
        case DamageKindT::FlipBits: {
            std::string what = "bits flipped at";
            for (int k = 1 + static_cast<int>(random() % 8); k > 0; --k) {
                const size_t at = random() % bytes.size();
                bytes[at] = static_cast<char>(bytes[at] ^ (1u << (random() % 8)));
                what += " " + std::to_string(at);
            }
            return what;
        }
    }
    return "";
}

// A job of the damage run: its folder, its name and the format files it is converted with.
struct DamageJobT {
    std::string folder, job;
    std::vector<std::string> formats;
};

// The jobs of the damage runs: the sample job with the given formats, the coordinate job and
// the application job with every format of its own; their writers must have succeeded.
std::vector<DamageJobT> DamageJobs(const std::vector<std::string>& sampleFormats) {
    const RunT& writer = SampleFolderC::get().writer();
    EXPECT_EQ(writer.code, 0) << writer.console;
    const E2E::AppsSampleC& apps = E2E::AppsSampleC::get();
    EXPECT_EQ(apps.writerCode(), 0) << apps.writerConsole();
    if (writer.code != 0 || apps.writerCode() != 0) return {};
    std::vector<std::string> appFormats;
    for (const auto& e : fs::directory_iterator(kFormats + "/apps")) appFormats.push_back("apps/" + e.path().stem().string());
    std::sort(appFormats.begin(), appFormats.end());
    return {
        {SampleFolderC::get().jobs(), "Sample", sampleFormats},
        {SampleFolderC::get().jobs(), "Coords", {"coords_v1"}},
        {apps.jobs(), "Apps", appFormats},
    };
}

// What each job prints undamaged with each of its formats, by "job format" (written to
// output); false when a conversion failed.
bool UndamagedOutputs(const std::vector<DamageJobT>& jobs, const std::string& output,
                      std::map<std::string, std::string>& baseline) {
    for (const DamageJobT& j : jobs)
        for (const std::string& f : j.formats) {
            const RunT r = Convert(j.folder, j.job, kFormats + "/" + f + ".frt", output);
            EXPECT_EQ(r.code, 0) << j.job << " " << f << ": " << r.console;
            if (r.code != 0) return false;
            baseline[j.job + " " + f] = ReadFile(output);
        }
    return true;
}

// The seeded damage run: every table file of the sample and application jobs (and each
// folder's transformation sets), each damaged once in each of the four ways (fixed seeds) in
// a fresh copy of its folder, then the job converted with one of its format files in turn.
// Every run ends in time without a signal and leaves the damaged folder byte-identical; it
// either prints exactly what the undamaged job prints with that format (code 0) or fails with
// a code of the conversion path, the old output kept and no temporary file left. The tally
// by exit code and by file is printed and recorded. TABRIX_DAMAGE_ROUNDS (default 1) runs
// more rounds with other seeds.
TEST(DamageRun, EveryTableFileOfTheSampleAndApplicationJobs) {
    const std::vector<DamageJobT> jobs = DamageJobs({"sample_v1", "sample_v2"});
    ASSERT_FALSE(jobs.empty());
    TempDirT out("tabrix_e2e_damage");
    const std::string output = out.path + "/out.txt";

    // The undamaged outputs.
    std::map<std::string, std::string> baseline;
    ASSERT_TRUE(UndamagedOutputs(jobs, output, baseline));

    // The table files and the jobs that read them.
    struct TableT {
        std::string folder, name;
        std::vector<const DamageJobT*> jobs;
    };
    std::vector<TableT> tables;
    for (const std::string& folder : {SampleFolderC::get().jobs(), E2E::AppsSampleC::get().jobs()}) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            TableT t{folder, name, {}};
            for (const DamageJobT& j : jobs) {
                const bool own = name.size() == j.job.size() + 4 && name.rfind(j.job + ".X", 0) == 0;
                if (j.folder == folder && (own || name == "TRFSET.DAT")) t.jobs.push_back(&j);
            }
            if (!t.jobs.empty()) tables.push_back(t);
        }
    }
    ASSERT_GE(tables.size(), 10u);

    const int rounds = std::getenv("TABRIX_DAMAGE_ROUNDS") ? std::max(1, std::atoi(std::getenv("TABRIX_DAMAGE_ROUNDS"))) : 1;
    std::map<int, int> byCode;
    std::map<std::string, std::map<int, int>> byFile;
    size_t trial = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const TableT& table : tables) {
            const std::string good = ReadFile(table.folder + "/" + table.name);
            std::mt19937 random(20261216u + static_cast<uint32_t>(round) * 7919u +
                                static_cast<uint32_t>(std::hash<std::string>{}(table.name) & 0xFFFFu));
            for (DamageKindT kind : kDamageKinds) {
                const DamageJobT& job = *table.jobs[trial % table.jobs.size()];
                const std::string& format = job.formats[(trial / table.jobs.size()) % job.formats.size()];
                ++trial;
                std::string bytes = good;
                const std::string what = table.name + " " + Damage(bytes, kind, random) + ", " + job.job + " with " + format;
                TempDirT copy("tabrix_e2e_dmg");
                const std::string folder = copy.path + "/JOX";
                fs::copy(table.folder, folder, fs::copy_options::recursive);
                WriteFile(folder + "/" + table.name, bytes);
                const auto before = Snapshot(folder);
                WriteFile(output, "old\r\n");
                const RunT r = Convert(folder, job.job, kFormats + "/" + format + ".frt", output, 30);
                ++byCode[r.code];
                ++byFile[table.name][r.code];
                EXPECT_FALSE(r.timedOut) << what;
                EXPECT_EQ(r.signal, 0) << what << ": " << r.console;
                EXPECT_EQ(Changed(before, Snapshot(folder)), "") << what;
                const std::string text = ReadFile(output);
                // The project file (.XCF) holds its texts without a check: a flipped bit there
                // reads as another name or comment, so its trials look for crashes, hangs and
                // changes to the folder, not for the same output.
                const bool checked = table.name.size() < 4 || table.name.compare(table.name.size() - 4, 4, ".XCF") != 0;
                if (r.code == 0) {
                    if (checked) EXPECT_EQ(text, baseline[job.job + " " + format]) << what << ": exit 0 with another output";
                } else {
                    EXPECT_TRUE(r.code == 1 || r.code == 4 || r.code == 5 || r.code == 10) << what << ": " << r.console;
                    EXPECT_EQ(text, "old\r\n") << what;
                    EXPECT_EQ(r.console.find("Conversion OK"), std::string::npos) << what << ": " << r.console;
                }
                EXPECT_EQ(std::distance(fs::directory_iterator(out.path), fs::directory_iterator{}), 1) << what;
            }
        }
    }
    auto tally = [](const std::map<int, int>& counts) {
        std::string t;
        for (const auto& [code, count] : counts) t += " " + std::to_string(code) + ":" + std::to_string(count);
        return t;
    };
    std::string files;
    for (const auto& [name, counts] : byFile) files += " " + name + tally(counts) + ";";
    RecordProperty("trials", static_cast<int>(trial));
    RecordProperty("exit_codes", tally(byCode));
    RecordProperty("by_file", files);
    std::printf("damage run: %zu trials; exit codes (code:trials):%s\nby file:%s\n", trial, tally(byCode).c_str(),
                files.c_str());
}

// The figures docs/storage.md gives for the sweep of every index entry byte of job `job`
// (the line "<!-- entry sweep <job>: <changes> changes, <record> record-number, <silent>
// silent -->" beside its text): false when the doc has no such line.
bool DocumentedSweep(const std::string& job, size_t* changes, size_t* silent) {
    const std::string doc = ReadFile(std::string(TABRIX_SOURCE_DIR) + "/docs/storage.md");
    const std::string mark = "<!-- entry sweep " + job + ": ";
    const size_t at = doc.find(mark);
    if (at == std::string::npos) return false;
    return std::sscanf(doc.c_str() + at + mark.size(), "%zu changes, %zu silent", changes, silent) == 2;
}

// Every byte of every index entry in the leaves of every table of the sample job and of the
// job of applications (not the records' own entries), each made one less, one more and
// xor 0x69, in a copy of the job's folder that is converted with each of the job's formats
// and compared with what the undamaged job prints. A changed record number (a missing
// record, a record without the entry's key, one record named twice under a key) and a
// changed head byte of an entry (its length, key number, part) always fail as damage: exit
// 1, the old output kept, never another output with exit 0. A changed key byte does so too
// but in the class docs/storage.md names (a key changed within its leaf's order on an entry
// no read meets), whose count there the full sweep measures again. By default a seeded sample
// of the changes of each job; TABRIX_KEY_SWEEP=1: every change of the sample job and a seeded
// 400 of the job of applications (of its some 57,000), checked against the doc's figures
// (TABRIX_KEY_SWEEP_SHARD=i/n: one of n shards of them). The job of applications' changes
// hold one more: the part byte of the first entry of Apps.X10's key 2 made 0x7f, which once
// made a conversion that never ended. Each conversion must end within 20 s.
TEST(DamageRun, EveryIndexEntryByteOfBothJobs) {
    std::vector<DamageJobT> jobs = DamageJobs({"sample_v1", "sample_v2", "points_v1"});
    ASSERT_FALSE(jobs.empty());
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(), [](const DamageJobT& j) { return j.job == "Coords"; }),
               jobs.end());
    TempDirT out("tabrix_e2e_entries");
    const std::string output = out.path + "/out.txt";
    std::map<std::string, std::string> baseline;
    ASSERT_TRUE(UndamagedOutputs(jobs, output, baseline));
    const bool every = std::getenv("TABRIX_KEY_SWEEP") != nullptr;
    // TABRIX_KEY_SWEEP=records: every record-number byte of the job of applications alone.
    const bool recordsOnly = every && std::string(std::getenv("TABRIX_KEY_SWEEP")) == "records";
    for (const DamageJobT& j : jobs) {
        if (recordsOnly && j.job != "Apps") continue;
        SCOPED_TRACE(j.job);
        TempDirT copy("tabrix_e2e_entry");
        const std::string folder = copy.path + "/JOX";
        fs::copy(j.folder, folder, fs::copy_options::recursive);
        struct ChangeT {
            std::string table;
            size_t at;
            uint8_t to;
            const char* part;
        };
        std::vector<ChangeT> changes;
        std::map<std::string, std::string> tables;
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if (name.size() != j.job.size() + 4 || name.rfind(j.job + ".X", 0) != 0 || name == j.job + ".XCF") continue;
            const std::string bytes = ReadFile(e.path().string());
            tables[name] = bytes;
            for (const KS7_LeafEntryT& entry : IndexEntries(bytes))
                for (size_t at = entry.at; at < entry.at + entry.size; ++at) {
                    const size_t i = at - entry.at;
                    const char* part = i < 3 ? "head" : i < 7 ? "record number" : "key";
                    const auto from = static_cast<uint8_t>(bytes[at]);
                    for (const uint8_t to : {uint8_t(from - 1), uint8_t(from + 1), uint8_t(from ^ 0x69)})
                        changes.push_back({name, at, to, part});
                }
        }
        std::sort(changes.begin(), changes.end(),
                  [](const ChangeT& a, const ChangeT& b) { return std::tie(a.table, a.at, a.to) < std::tie(b.table, b.at, b.to); });
        ASSERT_GE(changes.size(), 3000u);
        const size_t all = changes.size();
        const bool whole = every && j.job == "Sample";
        if (recordsOnly) {
            changes.erase(std::remove_if(changes.begin(), changes.end(),
                                         [](const ChangeT& c) { return std::strcmp(c.part, "record number") != 0; }),
                          changes.end());
        } else if (!whole) {
            std::mt19937 random(20261226u);
            std::shuffle(changes.begin(), changes.end(), random);
            changes.resize(every ? 400 : 12);
        }
        // The change that once sent the walk of an application's point results back to the
        // first entry of their key without end: the part byte of that entry made 0x7f.
        if (j.job == "Apps" && !recordsOnly) {
            const std::string name = j.job + ".X10";
            for (const KS7_LeafEntryT& entry : IndexEntries(tables[name]))
                if (tables[name][entry.at + 1] == 2) {
                    changes.push_back({name, entry.at + 2, 0x7f, "head"});
                    break;
                }
            ASSERT_EQ(changes.back().table, name) << "no entry of key 2 in " << name;
        }
        // TABRIX_KEY_SWEEP_SHARD=i/n: the changes i, i + n, i + 2n, ... alone (shards run side
        // by side; their figures add up to the sweep's, which the doc's are then checked against
        // by hand).
        size_t shard = 0, shards = 1;
        if (const char* text = std::getenv("TABRIX_KEY_SWEEP_SHARD"))
            ASSERT_TRUE(std::sscanf(text, "%zu/%zu", &shard, &shards) == 2 && shard < shards) << text;
        if (shards > 1) {
            std::vector<ChangeT> mine;
            for (size_t i = shard; i < changes.size(); i += shards) mine.push_back(changes[i]);
            changes.swap(mine);
        }
        std::map<std::string, int> outcomes;
        size_t silent = 0;
        for (const ChangeT& c : changes) {
            std::string bytes = tables[c.table];
            const auto from = static_cast<uint8_t>(bytes[c.at]);
            bytes[c.at] = static_cast<char>(c.to);
            WriteFile(folder + "/" + c.table, bytes);
            char what[96];
            std::snprintf(what, sizeof what, "%s @%zu (%s) 0x%02x to 0x%02x", c.table.c_str(), c.at, c.part, from, c.to);
            bool other = false;
            for (const std::string& f : j.formats) {
                WriteFile(output, "old\r\n");
                // A conversion takes well under a second: one that runs on has no end.
                const RunT r = Convert(folder, j.job, kFormats + "/" + f + ".frt", output, 20);
                if (r.timedOut) {
                    ADD_FAILURE() << what << " with " << f << ": no end within 20 s";
                    ++outcomes["no end"];
                    break;
                }
                const std::string text = ReadFile(output);
                if (r.code == 0) {
                    other = other || text != baseline[j.job + " " + f];
                    continue;
                }
                EXPECT_TRUE(r.signal == 0 && r.code == 1 && text == "old\r\n" &&
                            r.console.find("Conversion OK") == std::string::npos)
                    << what << " with " << f << ": exit " << r.code << ": " << r.console;
                // The damaged file named (the job of applications' walks name the damage alone).
                ++outcomes[r.console.find("damaged table: ") != std::string::npos ||
                                   r.console.find("read error (") != std::string::npos
                               ? "failed naming the file"
                               : "failed"];
            }
            WriteFile(folder + "/" + c.table, tables[c.table]);
            if (!other) continue;
            ++silent;
            ++outcomes[std::string("silent ") + c.part];
            if (std::strcmp(c.part, "key") != 0) ADD_FAILURE() << what << ": exit 0 with another output";
        }
        std::string tally;
        for (const auto& [kind, count] : outcomes) tally += " " + kind + ": " + std::to_string(count) + ";";
        RecordProperty("outcomes " + j.job, tally);
        std::printf("index entry bytes of %s: %zu of %zu changes:%s\n", j.job.c_str(), changes.size(), all, tally.c_str());
        size_t documentedChanges = 0, documentedSilent = 0;
        if (!DocumentedSweep(j.job, &documentedChanges, &documentedSilent)) {
            ADD_FAILURE() << "docs/storage.md gives no figures of the sweep of " << j.job;
        } else if (shards > 1 || recordsOnly) {
            // One shard's figures: the sum of the shards' is the doc's.
        } else if (every) {
            // The doc's figures are this sweep's.
            EXPECT_EQ(documentedChanges, changes.size()) << "docs/storage.md: " << j.job;
            EXPECT_EQ(documentedSilent, silent) << "docs/storage.md: " << j.job;
        } else {
            EXPECT_LE(silent, documentedSilent) << j.job;
        }
    }
}

// The regions of a job file for the hunting damage run. A table file (check words V, A at
// bytes 4 and 16) is cut along its layout: the header, the lock bytes behind it, and per
// 1,024-byte block the node header, the index entries (internal nodes and the leaves of the
// caller's keys), the record images held by the key-19 entries (their signature and checksum
// words, the tail that the checksum covers, the fields before it and the later parts that
// hold the long members), the unused bytes of a node and the unused blocks. Any other file is
// one region.
struct FileRegionT {
    std::string name;
    std::vector<std::pair<size_t, size_t>> ranges;   // [begin, end) in the file
};

bool IsTableFile(const std::string& bytes) {
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
    };
    return bytes.size() >= 1024 && u32(4) == 86 && u32(16) == 65 && u32(20) == 76;
}

std::vector<FileRegionT> RegionsOf(const std::string& bytes) {
    std::map<std::string, std::vector<std::pair<size_t, size_t>>> at;
    auto add = [&](const char* name, size_t b, size_t e) {
        if (e > b) at[name].push_back({b, e});
    };
    if (!IsTableFile(bytes)) {
        add("whole file", 0, bytes.size());
    } else {
        add("header", 0, 496);
        add("lock bytes", 496, 1024);
        auto u8 = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
        auto i16 = [&](size_t i) { return static_cast<int16_t>(u8(i) | u8(i + 1) << 8); };
        // The key-19 data of every record: (record number, part) -> file range of the part.
        struct PartT {
            size_t begin, end;
            int part;
        };
        std::map<uint32_t, std::vector<PartT>> images;
        for (size_t b = 1024; b + 1024 <= bytes.size(); b += 1024) {
            const int level = u8(b + 12) | u8(b + 13) << 8;
            const int count = i16(b + 14), freeBytes = i16(b + 16);
            const int used = 1006 - freeBytes;
            bool zero = true;
            for (size_t i = b; i < b + 1024 && zero; ++i) zero = bytes[i] == 0;
            if (zero || level == 0xFFFF || count < 0 || used < 0 || used > 1006) {
                add("unused blocks", b, b + 1024);
                continue;
            }
            add("node headers", b, b + 18);
            add("unused node bytes", b + 18 + static_cast<size_t>(used), b + 1024);
            size_t o = b + 18;
            for (int i = 0; i < count && o < b + 18 + static_cast<size_t>(used); ++i) {
                const size_t L = u8(o);
                const int key = u8(o + 1);
                if (level != 0 || key != 19 || L < 7) {
                    add("index entries", o, o + 1 + L);
                } else {
                    // Key 19: entry head and the empty key, then the part of the image.
                    add("index entries", o, o + 8);
                    const uint32_t rec = u8(o + 3) | u8(o + 4) << 8 | u8(o + 5) << 16 | uint32_t(u8(o + 6)) << 24;
                    images[rec].push_back({o + 8, o + 1 + L, u8(o + 2) & 0x7F});
                }
                o += 1 + L;
            }
        }
        for (auto& [rec, parts] : images) {
            std::sort(parts.begin(), parts.end(), [](const PartT& a, const PartT& b) { return a.part < b.part; });
            size_t length = 0;
            for (const PartT& p : parts) length += p.end - p.begin;
            size_t pos = 0;   // position in the image
            for (const PartT& p : parts) {
                for (size_t i = p.begin; i < p.end; ++i, ++pos) {
                    // The checksum doubles its sum per byte in 16 bits: a change of a byte
                    // d places from the end reaches it only in its low 16 - d bits, so the
                    // last 8 bytes are checked whole, the 7 before them in part.
                    const size_t d = length - pos;
                    const char* name = pos < 4     ? "record check words"
                                       : d <= 8    ? "record tail under the checksum"
                                       : d <= 15   ? "record bytes under the checksum in part"
                                       : p.part == 0 ? "record fields"
                                                     : "record members (later parts)";
                    add(name, i, i + 1);
                }
            }
        }
    }
    std::vector<FileRegionT> out;
    for (auto& [name, ranges] : at) {
        // Adjacent single bytes joined into runs.
        std::vector<std::pair<size_t, size_t>> runs;
        std::sort(ranges.begin(), ranges.end());
        for (const auto& r : ranges)
            if (!runs.empty() && runs.back().second == r.first) runs.back().second = r.second;
            else runs.push_back(r);
        out.push_back({name, runs});
    }
    return out;
}

// A seeded offset within a region.
size_t OffsetIn(const FileRegionT& region, std::mt19937& random) {
    size_t total = 0;
    for (const auto& r : region.ranges) total += r.second - r.first;
    size_t k = random() % total;
    for (const auto& r : region.ranges) {
        if (k < r.second - r.first) return r.first + k;
        k -= r.second - r.first;
    }
    return region.ranges.front().first;
}

// What the layouts cannot check, by file and region: a change there may print another output
// with exit 0. The record image's checksum doubles its sum once per byte in 16 bits, so a
// byte d places from the image's end reaches it only in its low 16 - d bits: the last 8
// bytes are checked whole, the 7 before them only in their low bits, and the fields and
// members before those carry no check at all (a changed value, or a changed name in a
// generic result, reads as stored). The project file holds its texts without a check. Every
// other region of every file must fail or print the undamaged output.
struct UncheckedT {
    const char* file;     // a file name ending ("" any)
    const char* region;   // the region's name
};
constexpr UncheckedT kUnchecked[] = {
    {"", "record bytes under the checksum in part"},
    {"", "record fields"},
    {"", "record members (later parts)"},
    {".XCF", "whole file"},
};
bool Unchecked(const std::string& file, const std::string& region) {
    for (const UncheckedT& u : kUnchecked) {
        const std::string f = u.file;
        if (region == u.region && (f.empty() || (file.size() >= f.size() && file.compare(file.size() - f.size(), f.size(), f) == 0)))
            return true;
    }
    return false;
}

// The hunting damage run: in every file of the sample and application jobs, two blocks
// swapped (adjacent, and distant), one byte changed at a seeded offset in every region of the
// file (RegionsOf), the file deleted and the file emptied; each trial in a fresh copy of its
// folder, converted with one of its job's format files in turn. Every trial ends in time
// without a signal and leaves the folder byte-identical, and either prints exactly what the
// undamaged job prints with that format (exit 0) or fails with a code of the conversion path,
// the old output kept. A trial in a region the layouts cannot check (kUnchecked) may print
// another output with exit 0; it is counted, never hidden. The counts by outcome, by file and
// by kind are printed and recorded. Without TABRIX_DAMAGE_ROUNDS the run is bounded for CI:
// every third trial of each file (a different third per file), about 120 conversions; with
// it, that many rounds of every trial, each round with other seeds (other offsets and block
// pairs).
TEST(DamageRun, SwapsByteChangesAndLostFilesInEveryFileOfTheJobs) {
    const std::vector<DamageJobT> jobs = DamageJobs({"sample_v1", "sample_v2", "points_v1"});
    ASSERT_FALSE(jobs.empty());
    TempDirT out("tabrix_e2e_hunt");
    const std::string output = out.path + "/out.txt";
    std::map<std::string, std::string> baseline;
    ASSERT_TRUE(UndamagedOutputs(jobs, output, baseline));
    // Each job's own files.
    struct FileT {
        const DamageJobT* job;
        std::string name;
    };
    std::vector<FileT> files;
    for (const DamageJobT& j : jobs) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(j.folder)) {
            const std::string n = e.path().filename().string();
            if (n.size() == j.job.size() + 4 && n.rfind(j.job + ".", 0) == 0) names.push_back(n);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) files.push_back({&j, n});
    }
    ASSERT_GE(files.size(), 20u);

    const bool every = std::getenv("TABRIX_DAMAGE_ROUNDS") != nullptr;
    const int rounds = every ? std::max(1, std::atoi(std::getenv("TABRIX_DAMAGE_ROUNDS"))) : 1;
    std::map<std::string, int> byOutcome;
    std::map<std::string, std::map<std::string, int>> byFile, byKind;
    std::set<std::string> uncheckedSeen;
    size_t trial = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const FileT& file : files) {
            const DamageJobT& job = *file.job;
            const std::string path = job.folder + "/" + file.name;
            const std::string good = ReadFile(path);
            std::mt19937 random(20261217u + static_cast<uint32_t>(round) * 104729u +
                                static_cast<uint32_t>(std::hash<std::string>{}(file.name) & 0xFFFFFu));
            // The trials of the file: (kind, region, damage) with the damage applied to a copy.
            struct TrialT {
                std::string kind, region;
                std::function<std::string(std::string&)> damage;   // what it did; "" skips
            };
            std::vector<TrialT> trials;
            const size_t blocks = good.size() / 1024;
            if (IsTableFile(good) && blocks >= 3) {
                auto swap = [](size_t a, size_t b) {
                    return [a, b](std::string& bytes) {
                        std::swap_ranges(bytes.begin() + static_cast<long>(a * 1024),
                                         bytes.begin() + static_cast<long>(a * 1024 + 1024),
                                         bytes.begin() + static_cast<long>(b * 1024));
                        return "blocks " + std::to_string(a) + " and " + std::to_string(b) + " swapped";
                    };
                };
                // The used blocks (not zero): the swaps take two of them.
                std::vector<size_t> used;
                for (size_t b = 1; b < blocks; ++b)
                    if (good.find_first_not_of('\0', b * 1024) < b * 1024 + 1024) used.push_back(b);
                if (used.size() >= 2) {
                    const size_t i = random() % (used.size() - 1);
                    trials.push_back({"swap adjacent", "blocks", swap(used[i], used[i + 1])});
                    const size_t a = random() % used.size();
                    size_t b = (a + used.size() / 2 + random() % std::max<size_t>(1, used.size() / 2)) % used.size();
                    if (b == a) b = (a + 1) % used.size();
                    trials.push_back({"swap distant", "blocks", swap(used[a], used[b])});
                }
            }
            for (const FileRegionT& region : RegionsOf(good)) {
                const size_t at = OffsetIn(region, random);
                const uint8_t to = static_cast<uint8_t>(1 + random() % 255);
                trials.push_back({"byte changed", region.name, [at, to](std::string& bytes) {
                                      const uint8_t from = static_cast<uint8_t>(bytes[at]);
                                      bytes[at] = static_cast<char>(from ^ to);
                                      char what[64];
                                      std::snprintf(what, sizeof what, "byte %zu 0x%02x to 0x%02x", at, from,
                                                    static_cast<uint8_t>(from ^ to));
                                      return std::string(what);
                                  }});
            }
            trials.push_back({"deleted", "file", [](std::string&) { return std::string("deleted"); }});
            trials.push_back({"emptied", "file", [](std::string& bytes) {
                                  bytes.clear();
                                  return std::string("emptied");
                              }});
            const size_t third = std::hash<std::string>{}(file.name) % 3;
            for (size_t i = 0; i < trials.size(); ++i) {
                if (!every && i % 3 != third) continue;
                TrialT& t = trials[i];
                const std::string& format = job.formats[trial % job.formats.size()];
                ++trial;
                std::string bytes = good;
                const std::string did = t.damage(bytes);
                const std::string what = file.name + " [" + t.region + "] " + did + ", " + job.job + " with " + format;
                TempDirT copy("tabrix_e2e_hnt");
                const std::string folder = copy.path + "/JOX";
                fs::copy(job.folder, folder, fs::copy_options::recursive);
                if (t.kind == "deleted") fs::remove(folder + "/" + file.name);
                else WriteFile(folder + "/" + file.name, bytes);
                const auto before = Snapshot(folder);
                WriteFile(output, "old\r\n");
                const RunT r = Convert(folder, job.job, kFormats + "/" + format + ".frt", output, 30);
                EXPECT_FALSE(r.timedOut) << what;
                EXPECT_EQ(r.signal, 0) << what << ": " << r.console;
                EXPECT_EQ(Changed(before, Snapshot(folder)), "") << what;
                const std::string text = ReadFile(output);
                std::string outcome;
                if (r.code != 0) {
                    outcome = "failed";
                    EXPECT_TRUE(r.code == 1 || r.code == 4 || r.code == 5 || r.code == 10) << what << ": " << r.console;
                    EXPECT_EQ(text, "old\r\n") << what;
                    EXPECT_EQ(r.console.find("Conversion OK"), std::string::npos) << what << ": " << r.console;
                } else if (text == baseline[job.job + " " + format]) {
                    outcome = "same output";
                } else {
                    outcome = "other output";
                    if (Unchecked(file.name, t.region)) {
                        outcome = "other output (unchecked region)";
                        uncheckedSeen.insert(file.name + " [" + t.region + "]");
                    } else {
                        ADD_FAILURE() << what << ": exit 0 with another output";
                    }
                }
                ++byOutcome[outcome];
                ++byFile[file.name][outcome];
                ++byKind[t.kind == "byte changed" ? "byte changed: " + t.region : t.kind][outcome];
                EXPECT_EQ(std::distance(fs::directory_iterator(out.path), fs::directory_iterator{}), 1) << what;
            }
        }
    }
    auto tally = [](const std::map<std::string, int>& counts) {
        std::string t;
        for (const auto& [what, count] : counts) t += " " + what + ": " + std::to_string(count) + ",";
        if (!t.empty()) t.pop_back();
        return t;
    };
    std::string filesText, kindsText, unchecked;
    for (const auto& [name, counts] : byFile) filesText += "\n  " + name + tally(counts);
    for (const auto& [name, counts] : byKind) kindsText += "\n  " + name + tally(counts);
    for (const UncheckedT& u : kUnchecked)
        unchecked += std::string("\n  ") + (u.file[0] ? u.file : "every table") + ": " + u.region;
    std::string seen;
    for (const std::string& s : uncheckedSeen) seen += "\n  " + s;
    RecordProperty("trials", static_cast<int>(trial));
    RecordProperty("outcomes", tally(byOutcome));
    std::printf("hunting damage run: %zu trials;%s\nby kind:%s\nby file:%s\nregions without a check:%s\n"
                "unchecked regions where a trial printed another output:%s\n",
                trial, tally(byOutcome).c_str(), kindsText.c_str(), filesText.c_str(), unchecked.c_str(),
                seen.c_str());
}

// Two conversions of two jobs in two folders, started together, round after round: each
// prints exactly what it prints alone. Every start of the store once removed the shared id
// registry (DBM.LST) whenever nobody held it open at that instant, although the other
// process went on using the ids it had handed out.
TEST(TwoProcesses, ConversionsStartedTogetherPrintWhatEachPrintsAlone) {
    const RunT& writer = SampleFolderC::get().writer();
    ASSERT_EQ(writer.code, 0) << writer.console;
    const E2E::AppsSampleC& apps = E2E::AppsSampleC::get();
    ASSERT_EQ(apps.writerCode(), 0) << apps.writerConsole();
    TempDirT out("tabrix_e2e_two");
    const struct {
        std::string jobs, job, format;
    } runs[2] = {{SampleFolderC::get().jobs(), "Sample", kFormats + "/sample_v1.frt"},
                 {apps.jobs(), "Apps", kFormats + "/apps/cogo.frt"}};
    std::string alone[2];
    for (int i = 0; i < 2; ++i) {
        const std::string output = out.path + "/alone" + std::to_string(i) + ".txt";
        const RunT r = Convert(runs[i].jobs, runs[i].job, runs[i].format, output);
        ASSERT_EQ(r.code, 0) << r.console;
        alone[i] = ReadFile(output);
    }
    for (int round = 0; round < 30; ++round) {
        TogetherC together;
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(together.start({TABRIXPC_BINARY, "/p", runs[i].jobs, "/j", runs[i].job, "/f", runs[i].format, "/o",
                                        out.path + "/together" + std::to_string(i) + ".txt"},
                                       out.path + "/console" + std::to_string(i)));
        const std::vector<int> codes = together.wait();
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(codes[i], 0) << "round " << round << ", " << runs[i].job << ": "
                                   << ReadFile(out.path + "/console" + std::to_string(i));
            EXPECT_EQ(ReadFile(out.path + "/together" + std::to_string(i) + ".txt"), alone[i])
                << "round " << round << ", " << runs[i].job;
        }
    }
}

// Format files that would print less than they ask for are refused when they are read, with
// a message that names the line, exit 1 and the old output kept: a conversion whose width
// the print engine cannot print, a line of 10 MB (a comment) before valid blocks.
TEST_F(SampleTest, UnprintableFormatFilesAreRefused) {
    std::string v1 = ReadFile(kFormats + "/sample_v1.frt");
    const size_t eight = [&] {
        size_t at = 0;
        for (int i = 0; i < 8; ++i) at = v1.find('\n', at) + 1;
        return at;
    }();
    // The block texts of the sample format, with a width that cannot be printed in the first.
    auto widened = [&](const std::string& width) {
        std::string f = v1;
        const size_t quote = f.find("\"%", f.find("\n$", eight));
        f.insert(quote + 2, width);
        return f;
    };
    const struct {
        const char* name;
        std::string content;
        const char* message;
    } rows[] = {
        {"width 2147483647", widened("2147483647"), "the conversion %2147483647"},
        {"width -2147483648", widened("-2147483648"), "the conversion %-2147483648"},
        {"a comment line of 10 MB", v1.substr(0, eight) + "//" + std::string(10 << 20, 'c') + "\n" + v1.substr(eight),
         ", line 9: a line of 2048 or more characters"},
    };
    const std::string output = out.path + "/out.txt";
    for (const auto& row : rows) {
        const std::string format = out.path + "/refused.frt";
        WriteFile(format, row.content);
        WriteFile(output, "old\r\n");
        const RunT r = Convert(sample().jobs(), "Sample", format, output);
        EXPECT_EQ(r.code, 1) << row.name << ": " << r.console;
        EXPECT_NE(r.console.find("Format file " + format), std::string::npos) << row.name << ": " << r.console;
        EXPECT_NE(r.console.find(row.message), std::string::npos) << row.name << ": " << r.console;
        EXPECT_NE(r.console.find("Error 1:  Conversion failed"), std::string::npos) << row.name << ": " << r.console;
        EXPECT_EQ(ReadFile(output), "old\r\n") << row.name;
        fs::remove(format);
        EXPECT_EQ(std::distance(fs::directory_iterator(out.path), fs::directory_iterator{}), 1) << row.name;
    }
}

// A run begins by removing what dead runs left beside its output (their temporary files,
// unlocked since their process ended), and nothing else.
TEST_F(SampleTest, TemporaryFilesOfDeadRunsAreRemoved) {
    const std::string output = out.path + "/out.txt";
    for (const char* name : {".out.txt.k1Ll3d", ".out.txt.Zz9900", ".other.txt.k1Ll3d", ".out.txt.toolong1", "keep.txt"})
        WriteFile(out.path + "/" + name, "left");
    const RunT r = Convert(sample().jobs(), "Sample", kFormats + "/sample_v1.frt", output);
    ASSERT_EQ(r.code, 0) << r.console;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(out.path)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"out.txt", ".other.txt.k1Ll3d", ".out.txt.toolong1", "keep.txt"}));
}

// The sample writer takes a folder relative to the current one, and makes a missing one.
TEST(SampleWriter, RelativeAndMissingFolders) {
    TempDirT base("tabrix_e2e_rel");
    const RunT r = RunChild({TABRIX_SAMPLE_JOB, "made/below"}, base.path, 300);
    ASSERT_EQ(r.code, 0) << r.console;
    EXPECT_TRUE(fs::exists(base.path + "/made/below/JOX/Sample.XCF"));
    EXPECT_TRUE(fs::exists(base.path + "/made/below/manifest.txt"));
    const RunT c = Convert(base.path + "/made/below/JOX", "Sample", kFormats + "/sample_v1.frt", base.path + "/s.txt");
    EXPECT_EQ(c.code, 0) << c.console;
    WriteFile(base.path + "/plain", "x");
    const RunT file = RunChild({TABRIX_SAMPLE_JOB, "plain"}, base.path);
    EXPECT_EQ(file.code, 1);
    EXPECT_NE(file.console.find("is not a folder"), std::string::npos) << file.console;
}

// The writer's command line, each row in an empty current folder: help and wrong command lines
// make no folder (help on stdout with 0, the rest the usage and 2), options stand before or after
// the folder.
TEST(SampleWriter, OptionsTheUsualWay) {
    const struct {
        std::vector<std::string> args;
        int code;
        const char* says;
        std::vector<std::string> made;  // what the current folder holds after the run
    } rows[] = {
        {{"-h"}, 0, "usage: TabrixSampleJob", {}},
        {{"--help"}, 0, "usage: TabrixSampleJob", {}},
        {{"out", "--help"}, 0, "usage: TabrixSampleJob", {}},
        {{"--apps"}, 2, "no folder given", {}},
        {{"--bogus", "out"}, 2, "unknown option --bogus", {}},
        {{"out", "-x"}, 2, "unknown option -x", {}},
        {{"out", "other"}, 2, "one folder only", {}},
        {{"out", "--points"}, 2, "--points needs a number", {}},
        {{"out", "--points", "1e3"}, 2, "--points takes a number", {}},
        {{"--apps", "--points", "3", "out"}, 2, "exclude each other", {}},
        {{"--points", "3", "out"}, 0, "", {"out"}},
        {{"--", "-dash"}, 0, "", {"-dash"}},
    };
    for (const auto& row : rows) {
        std::string name;
        for (const std::string& a : row.args) name += " " + a;
        SCOPED_TRACE(name);
        TempDirT cwd("tabrix_e2e_opts");
        std::vector<std::string> argv = {TABRIX_SAMPLE_JOB};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        const RunT r = RunChild(argv, cwd.path, 120);
        EXPECT_EQ(r.code, row.code) << r.console;
        EXPECT_NE(r.console.find(row.says), std::string::npos) << r.console;
        if (row.code == 2) EXPECT_NE(r.console.find("usage: TabrixSampleJob"), std::string::npos) << r.console;
        std::vector<std::string> made;
        for (const auto& e : fs::directory_iterator(cwd.path)) made.push_back(e.path().filename().string());
        EXPECT_EQ(made, row.made);
        for (const std::string& m : row.made) EXPECT_TRUE(fs::exists(cwd.path + "/" + m + "/JOX/Sample.XCF")) << m;
    }
}

// Two writers started together into one new folder: one writes the jobs, the other finds the
// job folder made and says so, and the folder holds what the one wrote. A writer that looks
// for the job folder before it makes it loses the race within it in about one round of ten,
// so the rounds are many (TABRIX_WRITER_RACE_ROUNDS runs more).
TEST(SampleWriter, SecondWriterIntoOneFolderSaysTheFolderExists) {
    const char* more = std::getenv("TABRIX_WRITER_RACE_ROUNDS");
    const int rounds = more ? std::max(1, std::atoi(more)) : 40;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        TempDirT base("tabrix_e2e_race");
        const std::string folder = base.path + "/new";
        TogetherC writers;
        std::string consoles[2];
        for (int i = 0; i < 2; ++i) {
            consoles[i] = base.path + "/console" + std::to_string(i);
            ASSERT_TRUE(writers.start({TABRIX_SAMPLE_JOB, folder}, consoles[i]));
        }
        const std::vector<int> codes = writers.wait();
        const std::string a = ReadFile(consoles[0]), b = ReadFile(consoles[1]);
        EXPECT_EQ(std::min(codes[0], codes[1]), 0) << a << b;
        const int lost = codes[0] == 0 ? 1 : 0;
        const std::string& said = lost ? b : a;
        EXPECT_EQ(codes[lost], 1) << said;
        EXPECT_NE(said.find("exists already"), std::string::npos) << said;
        EXPECT_EQ(said.find("Success"), std::string::npos) << said;
        const RunT c = Convert(folder + "/JOX", "Sample", kFormats + "/sample_v1.frt", base.path + "/s.txt");
        EXPECT_EQ(c.code, 0) << c.console;
        EXPECT_EQ(ReadFile(base.path + "/s.txt"), E2E::expectedSampleV1(E2E::ManifestC::read(folder + "/manifest.txt")));
    }
}

// The README's sample block, run verbatim from README.md (between the sample-run markers)
// in the source folder with a fresh temporary folder, the programs of this build given to
// the script; its output file must be the harness's text.
TEST(Readme, SampleBlockRunsVerbatim) {
    const std::string readme = ReadFile(std::string(TABRIX_SOURCE_DIR) + "/README.md");
    // The markers stand on lines of their own.
    const std::string open = "\n<!-- sample-run -->\n", close = "\n<!-- /sample-run -->\n";
    const size_t a = readme.find(open);
    const size_t b = a == std::string::npos ? a : readme.find(close, a);
    if (a == std::string::npos || b == std::string::npos)
        GTEST_SKIP() << "README.md has no sample-run block yet";
    const std::string block = readme.substr(a + open.size(), b + 1 - a - open.size());
    // The commands: the indented code lines of the block.
    std::string script = "set -euo pipefail\n";
    bool any = false;
    size_t pos = 0;
    while (pos < block.size()) {
        size_t end = block.find('\n', pos);
        if (end == std::string::npos) end = block.size();
        const std::string line = block.substr(pos, end - pos);
        if (line.rfind("    ", 0) == 0) {
            script += line.substr(4) + "\n";
            any = true;
        }
        pos = end + 1;
    }
    ASSERT_TRUE(any) << "the sample-run block holds no indented command line";
    TempDirT clean("tabrix_e2e_readme");
    WriteFile(clean.path + "/block.sh", script);
    const RunT r = RunChild({"/bin/bash", clean.path + "/block.sh"}, TABRIX_SOURCE_DIR, 300, 0,
                       {{"TMPDIR", clean.path},
                        {"TABRIXPC_BIN", TABRIXPC_BINARY},
                        {"TABRIX_SAMPLE_JOB_BIN", TABRIX_SAMPLE_JOB}});
    ASSERT_EQ(r.code, 0) << script << r.console;
    const size_t at = r.console.find("output: ");
    ASSERT_NE(at, std::string::npos) << r.console;
    const std::string output = r.console.substr(at + 8, r.console.find('\n', at) - at - 8);
    const std::string folder = fs::path(output).parent_path().string();
    const auto manifest = E2E::ManifestC::read(folder + "/manifest.txt");
    EXPECT_EQ(ReadFile(output), E2E::expectedSampleV1(manifest));
}

}  // namespace
