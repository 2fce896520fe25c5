// Processes that open one job at once: the sample writer and conversions from other runtime
// folders, from another user, through other spellings of the job folder, beside a writer
// stopped in the middle of a commit. Whatever the readers do, the writer exits 0 and its job
// converts to exactly what a job written alone converts to (or, after a kill, to the state
// of its last commit); a reader refused while the writer has the job says so with exit 5 and
// the writer's pid, never as damage, and no reader changes a byte of the job's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "project/KS7_JobLock.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"
#include "KS7_OtherUser.h"
#include "KS7_StoppedHolder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string kFormat = std::string(TABRIX_SOURCE_DIR) + "/samples/formats/sample_v1.frt";
constexpr uid_t kNobody = ks7test::kNobody;

struct DirT {
    std::string path;
    DirT() {
        std::string p = (fs::temp_directory_path() / "tabrix_locks_XXXXXX").string();
        if (::mkdtemp(p.data())) path = p;
    }
    ~DirT() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using SnapshotT = std::map<std::string, std::string>;
SnapshotT Snapshot(const std::string& folder) {
    SnapshotT out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out[e.path().lexically_relative(folder).string()] = ReadFile(e.path().string());
    return out;
}

// A child with stdin from /dev/null, stdout and stderr into `console` and the extra
// environment given. posix_spawn runs no code of this process in the child (a fork from a
// second thread can hang before its exec); a child that runs as another user (`uid` not 0)
// is forked, from the test's one thread, and gives its rights up before its exec.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& console,
            uid_t uid = 0) {
    std::vector<std::string> vars = env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        const std::string name = v.substr(0, v.find('='));
        if (std::none_of(env.begin(), env.end(), [&](const std::string& x) { return x.rfind(name + "=", 0) == 0; }))
            vars.push_back(v);
    }
    std::vector<std::string> limited = {"/usr/bin/timeout", "60"};   // a hang ends
    limited.insert(limited.end(), argv.begin(), argv.end());
    std::vector<char*> args, envp;
    for (const auto& a : limited) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& v : vars) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    if (uid == 0) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        // The writer is spawned without `timeout`, so that its pid is the one signalled.
        char** first = argv[0] == TABRIX_SAMPLE_JOB ? args.data() + 2 : args.data();
        if (posix_spawn(&pid, first[0], &actions, nullptr, first, envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(126);
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(126);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
}

// The exit code, or 128 + the signal that ended the child.
int Wait(pid_t pid) {
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (r != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A conversion's output with the dates of this year left out: a job is dated when it is made
// (the sample's own dates lie in 2025).
std::string Normalized(const std::string& text) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    const std::regex made("[0-9]{1,2}/[0-9]{1,2}/" + std::to_string(tm.tm_year + 1900) +
                          " [0-9]{1,2}:[0-9]{1,2}:[0-9]{1,2}\\.[0-9]");
    return std::regex_replace(text, made, "(made)");
}

struct ConversionT {
    int code = -1;
    std::string console, output;
};

// The sample writer's folder and the processes around it, each with a runtime folder of
// its own unless told otherwise.
class JobRunC {
public:
    JobRunC() {
        for (const char* d : {"/run", "/tmp"}) fs::create_directories(m_oDir.path + d);
    }
    const std::string& root() const { return m_oDir.path; }
    std::string jobs() const { return m_oDir.path + "/job/JOX"; }
    std::string runtime(const std::string& name) const {
        const std::string r = m_oDir.path + "/run/" + name;
        fs::create_directories(r);
        return r;
    }
    std::vector<std::string> env(const std::string& runtimeName, int32_t busyMs = -1) const {
        std::vector<std::string> e = {"XDG_RUNTIME_DIR=" + runtime(runtimeName), "TMPDIR=" + m_oDir.path + "/tmp"};
        if (busyMs >= 0) e.push_back("TABRIX_BUSY_TIMEOUT=" + std::to_string(busyMs));
        return e;
    }
    pid_t startWriter(bool points = true, const std::vector<std::string>& more = {}) {
        std::vector<std::string> argv = {TABRIX_SAMPLE_JOB, m_oDir.path + "/job"};
        if (points) argv.insert(argv.end(), {"--points", "3000"});
        std::vector<std::string> e = env("writer");
        e.insert(e.end(), more.begin(), more.end());
        return Spawn(argv, e, m_oDir.path + "/writer.out");
    }
    // The job list of the job folder from a runtime folder of its own: exit code and console.
    ConversionT list(const std::string& runtimeName) const {
        const std::string tag = std::to_string(m_iNext++);
        const std::string out = m_oDir.path + "/list" + tag + ".txt";
        const std::string console = m_oDir.path + "/console" + tag;
        const pid_t pid = Spawn({TABRIXPC_BINARY, "/p", jobs(), "/l", out}, env(runtimeName, 50), console);
        ConversionT c;
        c.code = Wait(pid);
        c.console = ReadFile(console);
        c.output = ReadFile(out);
        std::error_code ec;
        fs::remove(out, ec);
        fs::remove(console, ec);
        return c;
    }
    std::string writerConsole() const { return ReadFile(m_oDir.path + "/writer.out"); }
    // Why a conversion as another user cannot be run here (the program, its format or the
    // run's folder out of that user's reach), or empty. Asked before the run's threads.
    std::string otherUserProblem(uid_t uid) const {
        ks7test::PlacedForUserC& placed = ks7test::ForUser(uid);
        if (placed.place(TABRIXPC_BINARY, true).empty() || placed.place(kFormat, false).empty()) return placed.why();
        return placed.unsearchable({m_oDir.path});
    }
    // A conversion of "Sample"; readers wait a short busy time unless told otherwise.
    ConversionT convert(const std::string& runtimeName, const std::string& jobs = "", int32_t busyMs = 50,
                        uid_t uid = 0, const std::vector<std::string>& more = {}) const {
        const std::string tag = std::to_string(m_iNext++);
        const std::string out = m_oDir.path + "/out" + tag + ".txt";
        const std::string console = m_oDir.path + "/console" + tag;
        std::vector<std::string> e = env(runtimeName, busyMs);
        e.insert(e.end(), more.begin(), more.end());
        // Another user runs the program and reads the format where it reaches them.
        const std::string program = uid == 0 ? TABRIXPC_BINARY : ks7test::ForUser(uid).place(TABRIXPC_BINARY, true);
        const std::string format = uid == 0 ? kFormat : ks7test::ForUser(uid).place(kFormat, false);
        const pid_t pid = Spawn({program, "/p", jobs.empty() ? this->jobs() : jobs, "/j", "Sample", "/f", format,
                                 "/o", out},
                                e, console, uid);
        ConversionT c;
        c.code = Wait(pid);
        c.console = ReadFile(console);
        c.output = Normalized(ReadFile(out));
        std::error_code ec;
        fs::remove(out, ec);
        fs::remove(console, ec);
        return c;
    }

private:
    DirT m_oDir;
    mutable std::atomic<int> m_iNext{0};
};

// What "Sample" converts to when its writer ran alone (with the 3,000 further points in one
// transaction, or without).
const std::string& AloneState(bool points = true) {
    static std::map<bool, std::string> states;
    if (!states.count(points)) {
        JobRunC run;
        const int code = Wait(run.startWriter(points));
        const ConversionT c = run.convert("alone");
        states[points] = code == 0 && c.code == 0 ? c.output : std::string();
    }
    return states[points];
}

// A refusal as a reader meets it while another process has the job: exit 5 with the cause
// (the writer's pid when given), or the shared table's refusal within one runtime folder.
// A writer that ends its open while the refused reader looks for it is not named: the pid is
// required only where the writer is known to hold the job (requirePid).
::testing::AssertionResult RefusedAsInUse(const ConversionT& c, pid_t writer, bool sameRuntimeFolder = false,
                                          bool requirePid = false) {
    if (c.code != 5) return ::testing::AssertionFailure() << "exit " << c.code << ": " << c.console;
    const std::string named = "in use by another process (pid " + std::to_string(writer) + ")";
    if (c.console.find(named) != std::string::npos ||
        (!requirePid && c.console.find("(in use by another process)") != std::string::npos) ||
        (sameRuntimeFolder && c.console.find("already open") != std::string::npos))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not refused as in use: " << c.console;
}

// Converted, or met before the writer made the job: no job folder yet (7), no job (10).
bool NotMadeYet(const ConversionT& c) { return c.code == 0 || c.code == 7 || c.code == 10; }

// Readers beside a running writer: each kind runs until the writer ends. A reader either
// converts (a committed state) or is refused as in use; the writer exits 0 and its job
// converts as one written alone.
struct BesideCaseT {
    const char* name;
    std::function<void(JobRunC&, pid_t writer, std::vector<ConversionT>&)> readers;
    bool needsRoot = false;
    bool sameRuntimeFolder = false;
    bool points = false;   // the writer with 3,000 further points in one transaction
};

// Whether the child has not ended yet (a stopped child has not); it stays to be waited for.
bool Running(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// Loops `one` until the writer has ended (at least once).
void Loop(pid_t writer, const std::function<void()>& one) {
    do one();
    while (Running(writer));
}

TEST(JobLocks, ReadersBesideAWriterNeverHarmIt) {
    const bool root = ::geteuid() == 0;
    const BesideCaseT cases[] = {
        {"a reader looping from another runtime folder",
         [](JobRunC& run, pid_t w, std::vector<ConversionT>& got) {
             Loop(w, [&] { got.push_back(run.convert("reader")); });
         },
         false, false, true},
        {"a reader naming the folder through a link, with /./ and //, in the writer's runtime folder",
         [](JobRunC& run, pid_t w, std::vector<ConversionT>& got) {
             fs::create_directory_symlink(run.root() + "/job", run.root() + "/link");
             const std::string spellings[] = {run.root() + "/link/JOX", run.root() + "/job/./JOX",
                                              run.root() + "//job//JOX", run.root() + "/run/../job/JOX"};
             size_t i = 0;
             Loop(w, [&] { got.push_back(run.convert("writer", spellings[i++ % std::size(spellings)])); });
         },
         false, true},
        {"six readers at once, each from its own runtime folder",
         [](JobRunC& run, pid_t w, std::vector<ConversionT>& got) {
             Loop(w, [&] {
                 std::vector<std::thread> threads;
                 std::vector<ConversionT> six(6);
                 for (int i = 0; i < 6; ++i)
                     threads.emplace_back([&, i] { six[i] = run.convert("six" + std::to_string(i)); });
                 for (auto& t : threads) t.join();
                 got.insert(got.end(), six.begin(), six.end());
             });
         }},
        {"a reader of another user on a folder it may write",
         [](JobRunC& run, pid_t w, std::vector<ConversionT>& got) {
             const std::string rt = run.runtime("nobody");
             EXPECT_EQ(::chown(rt.c_str(), kNobody, kNobody), 0);
             Loop(w, [&] { got.push_back(run.convert("nobody", "", 50, kNobody)); });
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(AloneState(c.points).empty());
        if (c.needsRoot && !root) {
            std::printf("skipped without the rights to run as another user: %s\n", c.name);
            continue;
        }
        JobRunC run;
        // The other user writes its output and temporary files where it may; the job's
        // files stay the writer's, readable to others.
        if (c.needsRoot)
            for (const std::string& d : {run.root(), run.root() + "/tmp"}) ::chmod(d.c_str(), 0777);
        if (const std::string why = c.needsRoot ? run.otherUserProblem(kNobody) : ""; !why.empty()) {
            std::printf("skipped: %s: %s\n", c.name, why.c_str());
            continue;
        }
        const pid_t writer = run.startWriter(c.points);
        std::vector<ConversionT> got;
        c.readers(run, writer, got);
        const int code = Wait(writer);
        EXPECT_EQ(code, 0) << run.writerConsole();
        // Before the writer made the job, a reader does not find it or its folder.
        for (const ConversionT& r : got)
            if (!NotMadeYet(r)) EXPECT_TRUE(RefusedAsInUse(r, writer, c.sameRuntimeFolder));
        // The job as written alone, and a reader of it changes no byte.
        const SnapshotT before = Snapshot(run.jobs());
        const ConversionT after = run.convert(c.needsRoot ? "nobody" : "after", "", 50, c.needsRoot ? kNobody : 0);
        EXPECT_EQ(after.output, AloneState(c.points)) << after.console;
        EXPECT_TRUE(Snapshot(run.jobs()) == before) << "a reader changed the job's files";
    }
}

// Six conversions started at once, each from a runtime folder of its own ("<prefix>N").
std::vector<ConversionT> SixAtOnce(JobRunC& run, const std::string& prefix) {
    std::vector<std::thread> threads;
    std::vector<ConversionT> six(6);
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&, i] { six[i] = run.convert(prefix + std::to_string(i), "", 5000); });
    for (auto& t : threads) t.join();
    return six;
}

// Six readers of a finished job at once, each from its own runtime folder: all convert it as
// one reader alone does, and none changes a byte of it.
TEST(JobLocks, SixReadersAtOnceShareTheJob) {
    ASSERT_FALSE(AloneState(false).empty());
    JobRunC run;
    ASSERT_EQ(Wait(run.startWriter(false)), 0) << run.writerConsole();
    const SnapshotT before = Snapshot(run.jobs());
    for (const ConversionT& r : SixAtOnce(run, "r")) {
        EXPECT_EQ(r.code, 0) << r.console;
        EXPECT_EQ(r.output, AloneState(false));
    }
    EXPECT_TRUE(Snapshot(run.jobs()) == before) << "a reader changed the job's files";
}

// Readers started at seeded moments of the writer's run, from another runtime folder
// (TABRIX_LOCK_SEED seeds them, default 173).
TEST(JobLocks, ReadersAtSeededMomentsOfTheWriter) {
    ASSERT_FALSE(AloneState(false).empty());
    const char* seed = std::getenv("TABRIX_LOCK_SEED");
    std::mt19937 random(seed && *seed ? unsigned(std::strtoul(seed, nullptr, 10)) : 173u);
    for (int round = 0; round < 4; ++round) {
        JobRunC run;
        const int delayMs = std::uniform_int_distribution<int>(0, 150)(random);
        SCOPED_TRACE("reader after " + std::to_string(delayMs) + " ms");
        const pid_t writer = run.startWriter(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        const ConversionT r = run.convert("reader");
        if (!NotMadeYet(r)) EXPECT_TRUE(RefusedAsInUse(r, writer));
        EXPECT_EQ(Wait(writer), 0) << run.writerConsole();
        EXPECT_EQ(run.convert("after").output, AloneState(false));
    }
}

// Stops the writer (SIGSTOP) while the journal of a commit of "Sample" lies beside its files;
// false when the writer ended first.
bool StopInCommit(const JobRunC& run, pid_t writer) {
    const std::string journal = run.jobs() + "/Sample.XJN";
    struct stat st;
    while (Running(writer)) {
        if (::stat(journal.c_str(), &st) != 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
        }
        ::kill(writer, SIGSTOP);
        if (::stat(journal.c_str(), &st) == 0) return true;
        ::kill(writer, SIGCONT);
    }
    return false;
}

// A writer of a new job stopped in one of its commits with its journal present (a few
// tries, as a commit may be missed): its pid, or 0.
pid_t WriterStoppedInCommit(JobRunC& run) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::error_code ec;
        fs::remove_all(run.root() + "/job", ec);
        const pid_t writer = run.startWriter();
        if (StopInCommit(run, writer)) return writer;
        Wait(writer);
    }
    return 0;
}

// A crashed writer's journal in the run's job for a reader of the user nobody: the writer
// killed in its commit, the run's folders open to every user and a runtime folder of
// nobody's own. Empty when set, else why the test cannot run; a failed step is a failure.
std::string CrashedJournalForNobody(JobRunC& run) {
    if (::geteuid() != 0) return "without the rights to run as another user";
    const pid_t writer = WriterStoppedInCommit(run);
    if (writer == 0) {
        ADD_FAILURE() << "the writer's commit was never met";
        return "";
    }
    ::kill(writer, SIGKILL);
    EXPECT_EQ(Wait(writer), 128 + SIGKILL);
    for (const std::string& d : {run.root(), run.root() + "/tmp"}) ::chmod(d.c_str(), 0777);
    if (const std::string why = run.otherUserProblem(kNobody); !why.empty()) return ": " + why;
    const std::string rt = run.runtime("nobody");
    EXPECT_EQ(::chown(rt.c_str(), kNobody, kNobody), 0) << rt;
    return "";
}

// A writer stopped with its journal present: a reader from another runtime folder is
// refused as in use (the writer's pid named) and changes nothing; then the writer goes on
// and ends as alone, or is killed, and the next reader puts the job back to the commit
// before (what a copy of the files taken while it was stopped converts to).
TEST(JobLocks, AWriterStoppedInItsCommit) {
    ASSERT_FALSE(AloneState().empty());
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "then killed" : "then continued");
        JobRunC run;
        const pid_t writer = WriterStoppedInCommit(run);
        ASSERT_NE(writer, 0) << "the writer's commit was never met";
        const SnapshotT held = Snapshot(run.jobs());
        const ConversionT r = run.convert("reader");
        EXPECT_TRUE(RefusedAsInUse(r, writer, false, true));
        EXPECT_EQ(r.console.find("damaged"), std::string::npos) << r.console;
        EXPECT_TRUE(Snapshot(run.jobs()) == held) << "the refused reader changed the job's files";
        if (!kill) {
            ::kill(writer, SIGCONT);
            EXPECT_EQ(Wait(writer), 0) << run.writerConsole();
            EXPECT_EQ(run.convert("after").output, AloneState());
            continue;
        }
        // The files as the writer left them, copied while it is stopped: their recovery is
        // the state of the last commit.
        const std::string copy = run.root() + "/copy";
        fs::copy(run.root() + "/job", copy, fs::copy_options::recursive);
        ::kill(writer, SIGKILL);
        EXPECT_EQ(Wait(writer), 128 + SIGKILL);
        const ConversionT boundary = run.convert("copy", copy + "/JOX");
        ASSERT_EQ(boundary.code, 0) << boundary.console;
        // In the killed writer's runtime folder: the shared table it left goes with this run.
        const ConversionT after = run.convert("writer");
        EXPECT_EQ(after.code, 0) << after.console;
        EXPECT_EQ(after.output, boundary.output);
        EXPECT_FALSE(fs::exists(run.jobs() + "/Sample.XJN"));
    }
}

// The writer held by the preloaded shim right after each rename onto an entry file (.XCF),
// one moment at a time: `at` is called in each with the entry file's path; it answers whether
// to go on to the next moment (false: every later rename passes at once).
class HeldWriterC {
public:
    HeldWriterC(JobRunC& run, bool points) : m_sHold(run.root() + "/hold") {
        std::ofstream(m_sHold).put('h');
        m_iWriter = run.startWriter(points, {"LD_PRELOAD=" + std::string(TABRIX_FAULTINJECT_LIB),
                                             "TABRIX_FI_XCF_HOLD=" + m_sHold,
                                             "ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0"});
    }
    ~HeldWriterC() {
        std::error_code ec;
        fs::remove(m_sHold, ec);
        fs::remove(m_sHold + ".at", ec);
    }
    pid_t pid() const { return m_iWriter; }
    // The next held moment: the renamed entry file, or empty when the writer ended first.
    std::string next() {
        for (;;) {
            const std::string at = ReadFile(m_sHold + ".at");
            if (!at.empty() && at.back() == '\n') return at.substr(0, at.size() - 1);
            if (!Running(m_iWriter)) return {};
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    void release(bool all = false) {
        std::error_code ec;
        if (all) fs::remove(m_sHold, ec);
        fs::remove(m_sHold + ".at", ec);
    }

private:
    std::string m_sHold;
    pid_t m_iWriter = -1;
};

// A second writer of "Sample" from a runtime folder of its own, through the store: the code
// its exclusive open answers (the job closed again when it opened).
int SecondWriterOpens(const JobRunC& run) {
    const pid_t p = ::fork();
    if (p == 0) {
        const std::string rt = run.runtime("second");
        ::setenv("XDG_RUNTIME_DIR", rt.c_str(), 1);
        KS7_JobLockSetBusyTimeout(50);
        if (!KS7_InitProcess(true) || KS7_SetWorkDB((run.jobs() + "/").c_str()) != 0) ::_exit(200);
        KS7_JOB* list = nullptr;
        if (KS7_LookupWorkDb(&list, nullptr) != 0) ::_exit(201);
        for (KS7_JOB* j = list; j; j = j->next) {
            if (std::strcmp(j->baseName, "Sample") != 0) continue;
            KS7_JOB e = *j;
            uint16_t h = 0;
            const uint16_t r = KS7_Open(&e, &h, 'E');
            if (r == 0) KS7_Close(h);
            ::_exit(r == 0 ? 0 : r == KS7_RC_IN_USE ? 1 : 2);
        }
        ::_exit(202);
    }
    return Wait(p);
}

// In every moment right after the writer replaced an entry file of its jobs (held there by
// the shim): a conversion from another runtime folder converts a committed state or is
// refused as in use, a job list never calls a job damaged, a second writer of "Sample" is
// refused once the writer has it, and none of them changes a byte of the job's files. Then
// the writer exits 0 and its job converts as one written alone: nobody applied its journal.
TEST(JobLocks, TheMomentAfterTheEntryFileIsReplacedIsNeverUnlocked) {
    ASSERT_FALSE(AloneState(false).empty());
    JobRunC run;
    HeldWriterC writer(run, false);
    int moments = 0, sampleMoments = 0, withJournal = 0;
    for (std::string at = writer.next(); !at.empty(); at = writer.next()) {
        ++moments;
        SCOPED_TRACE("held after the rename onto " + at);
        const bool sample = fs::path(at).filename() == "Sample.XCF";
        const bool journal = fs::exists(run.jobs() + "/Sample.XJN");
        const SnapshotT held = Snapshot(run.jobs());
        const ConversionT c = run.convert("reader");
        EXPECT_EQ(c.console.find("damaged"), std::string::npos) << c.console;
        if (sample && journal) EXPECT_TRUE(RefusedAsInUse(c, writer.pid(), false, true));
        else if (c.code != 0) EXPECT_TRUE(NotMadeYet(c) || RefusedAsInUse(c, writer.pid())) << c.console;
        const ConversionT l = run.list("lister");
        EXPECT_EQ(l.console.find("damaged"), std::string::npos) << l.console;
        EXPECT_TRUE(l.code == 0 || l.code == 16) << l.code << ": " << l.console;
        if (sample) {
            ++sampleMoments;
            const int second = SecondWriterOpens(run);
            // Once the writer has the job open (its journal beside it), a second writer waits
            // and is refused; before, at the job's making, it may open and close it.
            if (journal) EXPECT_EQ(second, 1);
            else EXPECT_TRUE(second == 0 || second == 1) << second;
        }
        withJournal += sample && journal;
        EXPECT_TRUE(Snapshot(run.jobs()) == held) << "a process in the moment changed the job's files";
        writer.release();
    }
    EXPECT_EQ(Wait(writer.pid()), 0) << run.writerConsole();
    EXPECT_GT(sampleMoments, 0);
    EXPECT_GT(withJournal, 0) << "no replacement inside a commit of \"Sample\" was met (of " << moments << ")";
    EXPECT_EQ(run.convert("after").output, AloneState(false));
}

// The writer killed with SIGKILL in the moment right after it replaced "Sample"'s entry file
// inside a commit: the next reader puts the job back to the commit before, as the files
// copied in that moment recover to.
TEST(JobLocks, AWriterKilledRightAfterReplacingItsEntryFile) {
    ASSERT_FALSE(AloneState(false).empty());
    JobRunC run;
    HeldWriterC writer(run, false);
    bool killed = false;
    for (std::string at = writer.next(); !at.empty() && !killed; at = writer.next()) {
        if (fs::path(at).filename() != "Sample.XCF" || !fs::exists(run.jobs() + "/Sample.XJN")) {
            writer.release();
            continue;
        }
        const std::string copy = run.root() + "/copy";
        fs::copy(run.root() + "/job", copy, fs::copy_options::recursive);
        ::kill(writer.pid(), SIGKILL);
        killed = true;
    }
    ASSERT_TRUE(killed) << "no replacement inside a commit of \"Sample\" was met";
    EXPECT_EQ(Wait(writer.pid()), 128 + SIGKILL);
    const ConversionT boundary = run.convert("copy", run.root() + "/copy/JOX");
    ASSERT_EQ(boundary.code, 0) << boundary.console;
    const ConversionT after = run.convert("reader");
    EXPECT_EQ(after.code, 0) << after.console;
    EXPECT_EQ(after.output, boundary.output);
    EXPECT_FALSE(fs::exists(run.jobs() + "/Sample.XJN"));
}

// Conversions of one user that share a TMPDIR, each from its own runtime folder, beside a
// writer and after it: none fails another (their scratch folders never remove each other),
// and the TMPDIR is left empty. Rounds of six: TABRIX_LOCK_SOAK_ROUNDS (default 2).
TEST(JobLocks, ConversionsSharingATmpdirNeverFailEachOther) {
    ASSERT_FALSE(AloneState(false).empty());
    const char* soak = std::getenv("TABRIX_LOCK_SOAK_ROUNDS");
    const int rounds = soak && *soak ? std::max(1, std::atoi(soak)) : 2;
    JobRunC run;
    const pid_t writer = run.startWriter(false);
    std::vector<ConversionT> beside;
    Loop(writer, [&] { beside.push_back(run.convert("beside")); });
    ASSERT_EQ(Wait(writer), 0) << run.writerConsole();
    for (const ConversionT& r : beside)
        if (!NotMadeYet(r)) EXPECT_TRUE(RefusedAsInUse(r, writer));
    for (int round = 0; round < rounds; ++round) {
        for (const ConversionT& r : SixAtOnce(run, "s")) {
            EXPECT_EQ(r.code, 0) << r.console;
            EXPECT_EQ(r.output, AloneState(false));
        }
    }
    EXPECT_TRUE(fs::is_empty(run.root() + "/tmp")) << "left in the shared TMPDIR";
}

// A crashed writer's journal that the reader may not apply (another user's job, its files not
// the reader's to write): the conversion is refused with exit 5 and says so, naming the
// journal, and changes nothing; a process of the job's owner then applies it.
TEST(JobLocks, AJournalTheReaderMayNotApplyIsNamed) {
    JobRunC run;
    if (const std::string why = CrashedJournalForNobody(run); !why.empty() || HasFailure()) {
        if (!why.empty()) std::printf("skipped %s\n", why.c_str());
        return;
    }
    ASSERT_FALSE(AloneState().empty());
    const SnapshotT crashed = Snapshot(run.jobs());
    const ConversionT r = run.convert("nobody", "", 50, kNobody);
    EXPECT_EQ(r.code, 5) << r.console;
    EXPECT_NE(r.console.find("the job holds a crashed writer's journal that only a process allowed to write "
                             "the job can apply: " + run.jobs() + "/Sample.XJN"),
              std::string::npos)
        << r.console;
    EXPECT_EQ(r.console.find("unspecified"), std::string::npos) << r.console;
    EXPECT_TRUE(Snapshot(run.jobs()) == crashed) << "the refused reader changed the job's files";
    const ConversionT owner = run.convert("owner");
    EXPECT_EQ(owner.code, 0) << owner.console;
    EXPECT_FALSE(fs::exists(run.jobs() + "/Sample.XJN"));
}

// Readers that meet a crashed writer's journal at once, each from a runtime folder of its
// own: none refuses another. One puts the job back, the others wait for it and then read
// beside it, all of them the state of the last commit, as the crashed files copied aside
// recover to. Widened by the shim: each reader holds its reader's lock 200 ms once it has
// it, so that the readers started together all look for the journal while they hold it;
// each read of the format (once the job is open) takes 1.5 s more, so that a conversion
// holds the job for longer than the busy time of 2 s (a reader that waited for the writer's
// lock until the recovering one had read it all was refused, naming the other conversion),
// which leaves room for the readers' starts on a loaded machine; and the recovery is held
// 300 ms before the journal goes.
TEST(JobLocks, ReadersMeetingACrashedJournalAllRead) {
    ASSERT_FALSE(AloneState().empty());
    const std::vector<std::string> shim = {"LD_PRELOAD=" + std::string(TABRIX_FAULTINJECT_LIB),
                                           "ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0"};
    const auto with = [&](std::vector<std::string> more) {
        more.insert(more.end(), shim.begin(), shim.end());
        return more;
    };
    const struct {
        const char* name;
        int32_t busyMs;
        std::vector<std::string> more;
    } cases[] = {
        {"unwidened", 1000, {}},
        {"met under their locks, reading slowly", 2000,
         with({"TABRIX_FI_SHARED_HOLD_MS=200", "TABRIX_FI_READ_SLEEP_MS=1500", "TABRIX_FI_READ_SLEEP_SUFFIX=.frt"})},
        {"met under their locks, the recovery held", 2000,
         with({"TABRIX_FI_SHARED_HOLD_MS=200", "TABRIX_FI_XJN_SLEEP_MS=300"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 2; ++round) {
            JobRunC run;
            const pid_t writer = WriterStoppedInCommit(run);
            ASSERT_NE(writer, 0) << "the writer's commit was never met";
            ::kill(writer, SIGKILL);
            ASSERT_EQ(Wait(writer), 128 + SIGKILL);
            ASSERT_TRUE(fs::exists(run.jobs() + "/Sample.XJN"));
            const std::string copy = run.root() + "/copy";
            fs::copy(run.root() + "/job", copy, fs::copy_options::recursive);
            std::vector<ConversionT> three(3);
            std::vector<std::thread> threads;
            for (int i = 0; i < 3; ++i)
                threads.emplace_back(
                    [&, i] { three[i] = run.convert("r" + std::to_string(i), "", c.busyMs, 0, c.more); });
            for (auto& t : threads) t.join();
            const ConversionT boundary = run.convert("copy", copy + "/JOX");
            ASSERT_EQ(boundary.code, 0) << boundary.console;
            for (const ConversionT& r : three) {
                EXPECT_EQ(r.code, 0) << r.console;
                EXPECT_EQ(r.output, boundary.output);
            }
            EXPECT_FALSE(fs::exists(run.jobs() + "/Sample.XJN"));
            // A fresh process reads the same.
            EXPECT_EQ(run.convert("fresh").output, boundary.output);
        }
    }
}

// A process of another runtime folder that holds the job's writer's lock and replaces its
// entry file on every commit, every 5 ms (each moment after the rename held 2 ms) for up to
// 30 s, killed once the wait ended: a conversion with a busy time of 1 s is refused as in
// use, naming that process, once that busy time is spent, not at the end of the writer's run
// (it once waited for all of it), and the job converts as before once the writer is gone.
TEST(JobLocks, AConversionBesideAWriterThatReplacesItsEntryOnEveryCommit) {
    ASSERT_FALSE(AloneState(false).empty());
    JobRunC run;
    ASSERT_EQ(Wait(run.startWriter(false)), 0) << run.writerConsole();
    const std::string xcf = run.jobs() + "/Sample.XCF";
    const std::string bytes = ReadFile(xcf);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::setenv("XDG_RUNTIME_DIR", run.runtime("replacer").c_str(), 1);
        KS7_JOBLOCK held;
        char c = KS7_JobLockTake(held, xcf, KS7_JOBLOCK_WRITER) == 0 ? 'y' : 'n';
        if (::write(ready[1], &c, 1) != 1) ::_exit(1);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const std::vector<uint8_t> entry(bytes.begin(), bytes.end());
        while (std::chrono::steady_clock::now() < end) {
            KS7_JOBLOCK renewed;
            if (KS7_ReplaceLockedFile(xcf, entry, renewed, KS7_JOBLOCK_WRITER) != 0) ::_exit(2);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            KS7_JobLockHandOver(held, renewed);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    const auto start = std::chrono::steady_clock::now();
    const ConversionT r = run.convert("reader", "", 1000);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(RefusedAsInUse(r, writer, false, true));
    EXPECT_EQ(r.console.find("3328"), std::string::npos) << r.console;
    EXPECT_GE(waited, std::chrono::milliseconds(1000));
    // Loosely (a loaded machine starts the conversion late): measured, about the busy time.
    EXPECT_LT(waited, std::chrono::milliseconds(5000));
    EXPECT_TRUE(Running(writer)) << "the writer ended first: the wait was not bounded by the busy time";
    if (std::getenv("TABRIX_LOCK_MEASURE"))
        std::printf("measured: refused after %lld ms\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    ::kill(writer, SIGKILL);
    EXPECT_EQ(Wait(writer), 128 + SIGKILL);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(run.convert("after").output, AloneState(false));
}

// A process stopped (SIGSTOP) while it holds a mutex of the runtime folder: conversions of
// that folder wait for it up to the busy time only and end with exit 5, naming the holder
// and the mutex's file; conversions of other runtime folders are not held at all; once the
// holder is gone, the folder's conversions go on.
TEST(JobLocks, AStoppedHolderOfTheRuntimeFoldersMutex) {
    ASSERT_FALSE(AloneState(false).empty());
    JobRunC run;
    ASSERT_EQ(Wait(run.startWriter(false)), 0) << run.writerConsole();
    for (const char* name : {"KS7_MUTEXObjOpenPrj", "DBM_MUTEXObjPMTable"}) {
        SCOPED_TRACE(name);
        const std::string folder = run.runtime("stopped");
        const pid_t holder = ks7test::StoppedMutexHolder(name, folder);
        ASSERT_GT(holder, 0) << "no process stopped holding the mutex";
        std::vector<ConversionT> three(3);
        std::vector<std::thread> threads;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 3; ++i) threads.emplace_back([&, i] { three[i] = run.convert("stopped", "", 500); });
        for (auto& t : threads) t.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        for (const ConversionT& r : three) {
            EXPECT_EQ(r.code, 5) << r.console;
            EXPECT_NE(r.console.find(folder + "/tabrix/" + name + ".lock is held by another process (pid " +
                                     std::to_string(holder) + ")"),
                      std::string::npos)
                << r.console;
        }
        EXPECT_EQ(run.convert("elsewhere").code, 0);
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
        const ConversionT after = run.convert("stopped");
        EXPECT_EQ(after.code, 0) << after.console;
        EXPECT_EQ(after.output, AloneState(false));
    }
}

// A runtime folder the store cannot use: the conversion ends with exit 5 and names the folder
// and why, never only a mutex; another user's or an unwritable folder as another user.
TEST(JobLocks, AnUnusableRuntimeFolderIsNamed) {
    ASSERT_FALSE(AloneState(false).empty());
    JobRunC run;
    ASSERT_EQ(Wait(run.startWriter(false)), 0) << run.writerConsole();
    const std::string base = run.root() + "/rt";
    fs::create_directories(base);
    const struct {
        const char* what;
        std::string xdg;
        const char* why;
        std::function<void()> make;
    } cases[] = {
        {"missing", base + "/gone", "cannot be made: No such file or directory", [] {}},
        {"its tabrix a file", base + "/file", "is not a folder",
         [&] {
             fs::create_directories(base + "/file");
             std::ofstream(base + "/file/tabrix").put('x');
         }},
        {"its tabrix another user's", base + "/other", "belongs to another user (uid 65534)",
         [&] {
             fs::create_directories(base + "/other/tabrix");
             if (::chown((base + "/other/tabrix").c_str(), kNobody, kNobody) != 0) std::perror("chown");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (::geteuid() != 0 && std::string(c.why).find("another user") != std::string::npos) {
            std::printf("skipped without the rights to make another user's folder: %s\n", c.what);
            continue;
        }
        c.make();
        const std::string console = run.root() + "/console.rt";
        const pid_t p = Spawn({TABRIXPC_BINARY, "/p", run.jobs(), "/j", "Sample", "/f", kFormat, "/o",
                               run.root() + "/out.rt"},
                              {"XDG_RUNTIME_DIR=" + c.xdg, "TMPDIR=" + run.root() + "/tmp"}, console);
        EXPECT_EQ(Wait(p), 5);
        const std::string text = ReadFile(console);
        EXPECT_NE(text.find("the runtime folder " + c.xdg + "/tabrix " + c.why), std::string::npos) << text;
        EXPECT_EQ(text.find("cannot be taken"), std::string::npos) << text;
    }
}

// A writer through the store whose shared table cannot be given its size (a file-size limit
// of 16 KB: EFBIG on its ftruncate, SIGXFSZ ignored) is told so, naming the table's file,
// never "Cannot allocate memory"; it leaves no table or liveness file behind.
TEST(JobLocks, AWriterWhoseSharedTableCannotBeSized) {
    JobRunC run;
    const std::string console = run.root() + "/writer.efbig";
    const pid_t p = Spawn({"/bin/bash", "-c", "trap '' XFSZ; ulimit -f 16; exec \"$0\" \"$1\"", TABRIX_SAMPLE_JOB,
                           run.root() + "/job"},
                          run.env("small"), console);
    EXPECT_NE(Wait(p), 0);
    const std::string text = ReadFile(console);
    const std::string table = run.runtime("small") + "/tabrix/DBM_FMObjPMTable";
    EXPECT_NE(text.find(table + ": cannot be given its size: File too large"), std::string::npos) << text;
    EXPECT_EQ(text.find("Cannot allocate memory"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(table));
    EXPECT_FALSE(fs::exists(run.runtime("small") + "/tabrix/DBM_PMTable.live"));
}

// Two conversions of one runtime folder at once, each the first process of a pid namespace
// of its own (`unshare --pid --fork`, as two containers sharing a mounted runtime folder),
// of two jobs: both convert (one once ended with exit 5, 3354). Each holds its job 1 s (the
// shim), so that both have it open together. Skipped with the reason where unshare is not
// allowed.
TEST(JobLocks, ConversionsInSeparatePidNamespacesShareTheRuntimeFolder) {
    ASSERT_FALSE(AloneState(false).empty());
    JobRunC run;
    const std::string probe = run.root() + "/unshare.out";
    if (Wait(Spawn({"/usr/bin/unshare", "--pid", "--fork", "/bin/true"}, {}, probe)) != 0) {
        std::printf("skipped: a new pid namespace is not allowed here (unshare: %s)\n", ReadFile(probe).c_str());
        return;
    }
    ASSERT_EQ(Wait(run.startWriter(false)), 0) << run.writerConsole();
    std::vector<std::string> e = run.env("shared", 5000);
    e.insert(e.end(), {"LD_PRELOAD=" + std::string(TABRIX_FAULTINJECT_LIB), "TABRIX_FI_SHARED_HOLD_MS=1000",
                       "ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0"});
    std::vector<pid_t> kids;
    for (const char* copy : {"/a", "/b"}) {
        fs::copy(run.root() + "/job", run.root() + copy, fs::copy_options::recursive);
        kids.push_back(Spawn({"/usr/bin/unshare", "--pid", "--fork", TABRIXPC_BINARY, "/p",
                              run.root() + copy + "/JOX", "/j", "Sample", "/f", kFormat, "/o",
                              run.root() + copy + ".txt"},
                             e, run.root() + copy + ".console"));
    }
    for (size_t i = 0; i < kids.size(); ++i) {
        const std::string copy = i == 0 ? "/a" : "/b";
        EXPECT_EQ(Wait(kids[i]), 0) << ReadFile(run.root() + copy + ".console");
        EXPECT_EQ(Normalized(ReadFile(run.root() + copy + ".txt")), AloneState(false));
    }
}

// A reader that may not apply a crashed writer's journal (another user's job) beside one of the
// job's owner that may, started 300 ms later: it waits for the owner's recovery within its
// busy time and then reads, as readers of one job never refuse each other; both read the
// state of the last commit.
TEST(JobLocks, AReaderThatMayNotApplyTheJournalWaitsForOneThatMay) {
    JobRunC run;
    if (const std::string why = CrashedJournalForNobody(run); !why.empty() || HasFailure()) {
        if (!why.empty()) std::printf("skipped %s\n", why.c_str());
        return;
    }
    ASSERT_FALSE(AloneState().empty());
    const std::string copy = run.root() + "/copy";
    fs::copy(run.root() + "/job", copy, fs::copy_options::recursive);
    // The other user's conversion is forked from this thread (it gives its rights up there).
    ConversionT other;
    std::thread owner;
    ConversionT mine;
    {
        const std::string out = run.root() + "/out.nobody", console = run.root() + "/console.nobody";
        ks7test::PlacedForUserC& placed = ks7test::ForUser(kNobody);
        const pid_t p = Spawn({placed.place(TABRIXPC_BINARY, true), "/p", run.jobs(), "/j", "Sample", "/f",
                               placed.place(kFormat, false), "/o", out},
                              run.env("nobody", 5000), console, kNobody);
        owner = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            mine = run.convert("owner", "", 5000);
        });
        other.code = Wait(p);
        other.console = ReadFile(console);
        other.output = Normalized(ReadFile(out));
    }
    owner.join();
    const ConversionT boundary = run.convert("copy", copy + "/JOX");
    ASSERT_EQ(boundary.code, 0) << boundary.console;
    EXPECT_EQ(other.code, 0) << other.console;
    EXPECT_EQ(other.output, boundary.output);
    EXPECT_EQ(mine.code, 0) << mine.console;
    EXPECT_EQ(mine.output, boundary.output);
    EXPECT_FALSE(fs::exists(run.jobs() + "/Sample.XJN"));
}

}  // namespace
