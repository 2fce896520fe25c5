// Processes that give names to a job's files at once, each from a runtime folder of its own
// (they share no mutex of the store): two creators of one new job, two renames of two jobs
// onto one base name, and a replacement of a job's entry file killed in its middle. Each
// moment is widened by the preloaded shim (tools/faultinject) where it matters: before the
// entry file takes its name, so that both processes have passed every check by then, and
// right after it took it. Whatever the order: one process succeeds, the other is refused
// with 3332, no commit and no job is lost, and a fresh process reads what the winner wrote;
// nothing a replacement made is left once a writer or reader has opened the folder's job.
//
// The processes are this test program run again with a role (NameRaceChild.Run).
#include "project_test_util.h"

#include "project/KS7_Commit.h"
#include "project/KS7_Context.h"
#include "project/KS7_JobLock.h"
#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"
#include "table/KS7_Table.h"

#include "Bss_Os/BSS_OS_Replacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using prjtest::TempDirC;

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// ---- the roles of a child ------------------------------------------------------------------
// Exit codes: 0 done, 3 refused with 3332 (the name is another job's), 4 another code of the
// step (written to TABRIX_RACE_OUT), 20 and up a set-up that failed.

constexpr int kRowsPerWriter = 3;

void Note(const std::string& text) {
    const std::string out = Env("TABRIX_RACE_OUT");
    if (out.empty()) return;
    std::ofstream(out, std::ios::app) << text << "\n";
}

int Refused(const char* step, uint16_t r) {
    const std::string why = KS7_JobLockRefusal(r);
    Note(std::string(step) + " " + std::to_string(r) + (why.empty() ? "" : ": " + why));
    return r == KS7_RC_EXISTS ? 3 : 4;
}

KS7_JOB* Listed(const std::string& base) {
    KS7_JOB* list = nullptr;
    if (KS7_LookupWorkDb(&list, nullptr) != 0) return nullptr;
    for (KS7_JOB* j = list; j; j = j->next)
        if (base == j->baseName) return j;
    return nullptr;
}

// Commits rows of type tag * 10 + i (i < 3), one transaction each, into table 23 of an open job.
int CommitRows(uint16_t h, int tag) {
    for (int i = 0; i < kRowsPerWriter; ++i) {
        if (KS7_OnStartTransaction(h, 0) != 0 || KS7_SelectProject(h) != 0) return 30;
        KS7_PROJECT* c = KS7_CurrentContext();
        if (KS7_OpenTable(23) != 0 && KS7_CreateTable(23) != 0) return 31;
        c->versionRow = KS7_TYPEVERSION{};
        c->versionRow.type = uint32_t(tag * 10 + i);
        if (KS7_TblInsert(&c->tables[23], KS7_FieldList(80)) != 0) return 32;
        if (const uint16_t r = KS7_OnCommitTransaction(h, 0); r != 0) return Refused("commit", r);
    }
    return 0;
}

int RunRole(const std::string& role) {
    const std::string folder = Env("TABRIX_RACE_FOLDER"), base = Env("TABRIX_RACE_BASE");
    const int tag = std::atoi(Env("TABRIX_RACE_TAG").c_str());
    if (!KS7_InitProcess(true)) return 20;
    if (KS7_SetWorkDB(folder.c_str()) != 0) return 21;
    uint16_t h = 0, r = 0;
    int code = 0;
    if (role == "create") {
        // A new job, then its rows.
        KS7_JOB job{};
        std::snprintf(job.name, sizeof job.name, "%s", base.c_str());
        std::snprintf(job.baseName, sizeof job.baseName, "%s", base.c_str());
        job.attrB = 1;
        if ((r = KS7_Create(&job)) != 0) return Refused("create", r);
        if ((r = KS7_Open(&job, &h, 'E')) != 0) return Refused("open", r);
        code = CommitRows(h, tag);
    } else if (role == "write") {
        // More rows into a job that is there.
        KS7_JOB* j = Listed(base);
        if (!j) return 22;
        KS7_JOB job = *j;
        if ((r = KS7_Open(&job, &h, 'E')) != 0) return Refused("open", r);
        code = CommitRows(h, tag);
    } else if (role == "rename" || role == "comment") {
        // The job's base name changed (to TABRIX_RACE_TO), or only its comment (its entry
        // file replaced).
        KS7_JOB* j = Listed(base);
        if (!j) return 22;
        KS7_JOB job = *j;
        if (role == "rename")
            std::snprintf(job.baseName, sizeof job.baseName, "%s", Env("TABRIX_RACE_TO").c_str());
        else
            std::snprintf(job.comment, sizeof job.comment, "comment %d", tag);
        if ((r = KS7_UpdateJob(&job)) != 0) return Refused("update", r);
    } else if (role == "remove") {
        // The job and its files gone.
        KS7_JOB* j = Listed(base);
        if (!j) return 22;
        KS7_JOB job = *j;
        if ((r = KS7_Remove(&job, 0)) != 0) return Refused("remove", r);
    } else if (role == "read") {
        // Which rows the job holds, one line each, and its comment.
        KS7_JOB* j = Listed(base);
        if (!j) return Refused("list", KS7_RC_NOT_FOUND);
        KS7_JOB job = *j;
        if ((r = KS7_OpenForReading(&job, &h, 'S')) != 0) return Refused("open", r);
        Note(std::string("comment ") + job.comment);
        if (KS7_SelectProject(h) != 0) return 23;
        KS7_PROJECT* c = KS7_CurrentContext();
        if (KS7_OpenTable(23) == 0) {
            for (int t = 10; t < 1000; ++t) {
                uint32_t key = uint32_t(t);
                if (KS7_TblFind(&c->tables[23], 1, &key, 5, 1) == 0) Note("row " + std::to_string(t));
            }
        }
    } else {
        return 24;
    }
    if (h != 0 && (r = KS7_Close(h)) != 0) return Refused("close", r);
    KS7_InitProcess(false);
    return code;
}

// The child's entry: a test that does nothing unless a role is given.
TEST(NameRaceChild, Run) {
    const std::string role = Env("TABRIX_RACE_ROLE");
    if (role.empty()) GTEST_SKIP() << "run by the race tests only";
    const int code = RunRole(role);
    std::fflush(nullptr);
    ::_exit(code);
}

// ---- the parent ---------------------------------------------------------------------------

std::string SelfPath() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether the child has not ended yet; it stays to be waited for.
bool Running(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// The exit code, or 128 + the signal that ended the child.
int Wait(pid_t pid) {
    if (pid <= 0) return -1;   // never started
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (r != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The shim's ways to widen the moment of a rename onto an entry file.
struct WidenT {
    int sleepMs = 0;         // every such moment lasts that long
    bool before = false;     // the moment before the rename, else after it
    std::string hold;        // a hold file (TABRIX_FI_XCF_HOLD)
    int killAt = 0;          // SIGKILL at that change call (TABRIX_FI_MODE=exit)
    int eioAt = 0;           // that change call fails with EIO (TABRIX_FI_MODE=eio)
    std::string noRenameat2; // the rename that never replaces fails so (ENOSYS, EINVAL)
    std::string noLink;      // links fail so (EPERM)
    std::string trace;       // one line for each change call is written there
};

// A job folder and the processes that work on it, each from a runtime folder of its own.
class RaceC {
public:
    RaceC() {
        fs::create_directories(folder());
        fs::create_directories(m_oDir.Path("run"));
    }
    std::string folder() const { return m_oDir.Path("jobs"); }
    std::string path(const std::string& name) const { return folder() + "/" + name; }

    // The folders made searchable and the job folder writable for every user, so that a
    // process of another user works in it beside this one's.
    void share() {
        for (const std::string& d : {root(), m_oDir.Path("run")}) ::chmod(d.c_str(), 0755);
        ::chmod(folder().c_str(), 0777);
    }

    // A child of the role from a runtime folder of its own, as user `uid` when not 0.
    pid_t start(const std::string& role, const std::string& base, int tag, const WidenT& widen = {},
                const std::string& to = "", uid_t uid = 0) {
        const std::string tagText = std::to_string(m_iNext++);
        const std::string runtime = m_oDir.Path("run/" + tagText);
        fs::create_directories(runtime);
        if (uid != 0 && ::chown(runtime.c_str(), uid, uid) != 0) return -1;
        const std::string out = m_oDir.Path("out" + tagText);
        std::vector<std::string> vars = {"TABRIX_RACE_ROLE=" + role, "TABRIX_RACE_FOLDER=" + folder(),
                                         "TABRIX_RACE_BASE=" + base, "TABRIX_RACE_TAG=" + std::to_string(tag),
                                         "TABRIX_RACE_TO=" + to, "TABRIX_RACE_OUT=" + out,
                                         "XDG_RUNTIME_DIR=" + runtime, "TABRIX_BUSY_TIMEOUT=2000"};
        if (widen.sleepMs || !widen.hold.empty() || widen.killAt || widen.eioAt || !widen.trace.empty() ||
            !widen.noRenameat2.empty() || !widen.noLink.empty()) {
            if (!widen.noRenameat2.empty()) vars.push_back("TABRIX_FI_NO_RENAMEAT2=" + widen.noRenameat2);
            if (!widen.noLink.empty()) vars.push_back("TABRIX_FI_NO_LINK=" + widen.noLink);
            vars.push_back("LD_PRELOAD=" + std::string(TABRIX_FAULTINJECT_LIB));
            vars.push_back("ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0");
            if (widen.sleepMs) vars.push_back("TABRIX_FI_XCF_SLEEP_MS=" + std::to_string(widen.sleepMs));
            if (widen.before) vars.push_back("TABRIX_FI_XCF_BEFORE=1");
            if (!widen.hold.empty()) vars.push_back("TABRIX_FI_XCF_HOLD=" + widen.hold);
            if (widen.killAt) {
                vars.push_back("TABRIX_FI_MODE=exit");
                vars.push_back("TABRIX_FI_AT=" + std::to_string(widen.killAt));
            }
            if (widen.eioAt) {
                vars.push_back("TABRIX_FI_MODE=eio");
                vars.push_back("TABRIX_FI_AT=" + std::to_string(widen.eioAt));
            }
            if (!widen.trace.empty()) vars.push_back("TABRIX_FI_TRACE=" + widen.trace);
        }
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            const std::string name = v.substr(0, v.find('=') + 1);
            if (std::none_of(vars.begin(), vars.end(), [&](const std::string& x) { return x.rfind(name, 0) == 0; }))
                vars.push_back(v);
        }
        const std::string self = SelfPath();
        std::vector<std::string> argv = {self, "--gtest_filter=NameRaceChild.Run"};
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        if (uid == 0) {
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            if (posix_spawn(&pid, self.c_str(), &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
            posix_spawn_file_actions_destroy(&actions);
        } else {
            // Forked from the test's one thread; the child gives its rights up before its exec,
            // and notes where the other user may write.
            std::ofstream(out).flush();
            if (::chown(out.c_str(), uid, uid) != 0) return -1;
            pid = ::fork();
            if (pid == 0) {
                const int null = ::open("/dev/null", O_RDWR);
                if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0) ::_exit(126);
                if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(126);
                ::execve(self.c_str(), args.data(), envp.data());
                ::_exit(127);
            }
        }
        m_outputs[pid] = out;
        return pid;
    }
    // What a child noted (its refusals, the rows it read).
    std::string noted(pid_t pid) const {
        const auto it = m_outputs.find(pid);
        return it == m_outputs.end() ? std::string() : ReadText(it->second);
    }
    // Runs a child to its end: its exit code and what it noted.
    std::pair<int, std::string> run(const std::string& role, const std::string& base, int tag = 0,
                                    const WidenT& widen = {}, const std::string& to = "") {
        const pid_t pid = start(role, base, tag, widen, to);
        const int code = Wait(pid);
        return {code, noted(pid)};
    }
    // The rows a fresh process reads in the job (its noted lines), or the reason it could not.
    std::string read(const std::string& base) {
        const auto [code, text] = run("read", base);
        return code == 0 ? text : "exit " + std::to_string(code) + ": " + text;
    }
    // The names in the job folder.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(folder())) out.insert(e.path().filename().string());
        return out;
    }
    // The temporary files of replacements in the job folder (any of the store's names, or the
    // ".replace.XXXXXX" of earlier versions).
    std::set<std::string> temporaries() const {
        std::set<std::string> out;
        for (const std::string& n : names())
            if (!BSS::OS::ReplacedNameOf(n).empty()) out.insert(n);
        return out;
    }
    std::string root() const { return m_oDir.Dir(); }

private:
    TempDirC m_oDir;
    int m_iNext = 0;
    std::map<pid_t, std::string> m_outputs;
};

// The rows a writer of `tag` commits, as a reader notes them (after the comment line).
std::string RowsOf(std::initializer_list<int> tags) {
    std::string out;
    for (int tag : tags)
        for (int i = 0; i < kRowsPerWriter; ++i) out += "row " + std::to_string(tag * 10 + i) + "\n";
    return out;
}

// What a reader of a job with an empty comment notes.
std::string Read(std::initializer_list<int> tags, const std::string& comment = "") {
    return "comment " + comment + "\n" + RowsOf(tags);
}

// The files of a job by its base name in the folder: the extensions.
std::set<std::string> FilesOf(const RaceC& race, const std::string& base) {
    std::set<std::string> out;
    for (const std::string& n : race.names())
        if (n.rfind(base + ".", 0) == 0) out.insert(n.substr(base.size()));
    return out;
}

// The hold file of the shim: the next held moment (the target's path), or empty when the
// child ended first.
std::string NextHeld(const std::string& hold, pid_t pid) {
    for (;;) {
        const std::string at = ReadText(hold + ".at");
        if (!at.empty() && at.back() == '\n') return at.substr(0, at.size() - 1);
        if (!Running(pid)) return {};
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

WidenT Slept(int ms, bool before) {
    WidenT w;
    w.sleepMs = ms;
    w.before = before;
    return w;
}

// How the two processes of a race meet: widened before or after the entry file takes its
// name, or not widened (rounds of a start at once).
struct MeetingT {
    const char* name;
    WidenT widen;
    int rounds;
    bool otherUser = false;   // the second process another user's (skipped without the rights)
};
constexpr uid_t kNobody = 65534;
const MeetingT kMeetings[] = {
    {"both held 300 ms before the entry file takes its name", Slept(300, true), 2},
    {"both held 300 ms after the entry file took its name", Slept(300, false), 2},
    {"not widened", {}, 4},
    {"the second another user's, both held 300 ms before the entry file takes its name", Slept(300, true), 1,
     true},
};

// The ways a name is taken only if free: the rename that never replaces, else (a file system
// without it) a second link and the first name removed, else (no links either) an exclusive
// create of the name and a rename over it.
struct FallbackT {
    const char* name;
    const char* noRenameat2;
    const char* noLink;
};
const FallbackT kFallbacks[] = {
    {"renameat2 RENAME_NOREPLACE", "", ""},
    {"link and unlink (renameat2 ENOSYS)", "ENOSYS", ""},
    {"an exclusive create and a rename (renameat2 EINVAL, link EPERM)", "EINVAL", "EPERM"},
};
WidenT With(WidenT w, const FallbackT& f) {
    w.noRenameat2 = f.noRenameat2;
    w.noLink = f.noLink;
    return w;
}

// The rounds of a meeting: TABRIX_NAME_RACE_ROUNDS times its own (default 1); on a fallback,
// half as many (at least one).
int RoundsOf(const MeetingT& m, const FallbackT& f = kFallbacks[0]) {
    const std::string times = Env("TABRIX_NAME_RACE_ROUNDS");
    const int rounds = m.rounds * (times.empty() ? 1 : std::max(1, std::atoi(times.c_str())));
    return &f == &kFallbacks[0] ? rounds : std::max(1, rounds / 2);
}

// A seeded pause of 0 to 3 ms between the starts of a race's two processes, so that rounds
// meet at other moments: TABRIX_NAME_RACE_SEED (default 188) seeds it.
void Stagger() {
    static std::mt19937 random([] {
        const std::string seed = Env("TABRIX_NAME_RACE_SEED");
        return seed.empty() ? 188u : unsigned(std::strtoul(seed.c_str(), nullptr, 10));
    }());
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
}

// Whether `uid` may run this program (a clone in a folder only its owner may enter is not).
bool MayRun(uid_t uid, const std::string& program) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(1);
        ::_exit(::access(program.c_str(), X_OK) == 0 ? 0 : 1);
    }
    return pid > 0 && Wait(pid) == 0;
}

// Whether the meeting can run here; says why not.
bool CanMeet(const MeetingT& m) {
    if (!m.otherUser) return true;
    if (::geteuid() != 0) {
        std::printf("skipped without the rights to run as another user: %s\n", m.name);
        return false;
    }
    if (!MayRun(kNobody, SelfPath())) {
        std::printf("skipped, as another user may not run the test program where it lies: %s\n", m.name);
        return false;
    }
    return true;
}

// Two creators of one new job from two runtime folders, each then committing three rows: one
// creates it and commits all its rows, the other is refused with 3332 and writes nothing; a
// fresh process reads exactly the first one's rows, and the folder holds no temporary file.
TEST(NameRaces, TwoCreatorsOfOneJob) {
    for (const FallbackT& f : kFallbacks)
    for (const MeetingT& m : kMeetings) {
        if (!CanMeet(m)) continue;
        for (int round = 0; round < RoundsOf(m, f); ++round) {
            SCOPED_TRACE(std::string(f.name) + ", " + m.name + ", round " + std::to_string(round));
            RaceC race;
            if (m.otherUser) race.share();
            const pid_t a = race.start("create", "Fresh", 1, With(m.widen, f));
            Stagger();
            const pid_t b = race.start("create", "Fresh", 2, With(m.widen, f), "", m.otherUser ? kNobody : 0);
            const int ca = Wait(a), cb = Wait(b);
            ASSERT_TRUE((ca == 0 && cb == 3) || (ca == 3 && cb == 0))
                << "exit " << ca << " (" << race.noted(a) << ") and " << cb << " (" << race.noted(b) << ")";
            const int winner = ca == 0 ? 1 : 2;
            EXPECT_NE(race.noted(ca == 0 ? b : a).find("create 3332"), std::string::npos);
            EXPECT_EQ(race.read("Fresh"), Read({winner}));
            EXPECT_TRUE(race.temporaries().empty()) << *race.temporaries().begin();
        }
    }
}

// A creator held right after its entry file took the name, before it opened the job: a second
// creator (another runtime folder) is refused then, and the first commits all its rows.
TEST(NameRaces, ACreatorInTheMomentAfterTheOtherTookTheName) {
    RaceC race;
    const std::string hold = race.root() + "/hold";
    std::ofstream(hold).put('h');
    WidenT widen;
    widen.hold = hold;
    const pid_t a = race.start("create", "Fresh", 1, widen);
    ASSERT_EQ(fs::path(NextHeld(hold, a)).filename(), "Fresh.XCF");
    const auto [cb, noted] = race.run("create", "Fresh", 2);
    EXPECT_EQ(cb, 3) << noted;
    fs::remove(hold);
    fs::remove(hold + ".at");
    EXPECT_EQ(Wait(a), 0) << race.noted(a);
    EXPECT_EQ(race.read("Fresh"), Read({1}));
}

// A creator killed at each of its change calls up to its first commit (its entry file's
// making among them), then a second creator from another runtime folder: the second makes the
// job and commits its rows, or is refused with 3332 where the first had taken the name; either
// way a fresh process opens the job (never unreadable) and reads only the rows committed, and
// no temporary file is left once it has opened it.
TEST(NameRaces, ACreatorKilledAtEachCallThenAnother) {
    int calls = 0;
    {
        RaceC race;
        WidenT trace;
        trace.trace = race.root() + "/trace";
        ASSERT_EQ(race.run("create", "Fresh", 1, trace).first, 0);
        // The calls up to the first commit's journal (its making is the first write of a file
        // ending in .XJN~ or .XJN).
        std::ifstream in(trace.trace);
        for (std::string line; std::getline(in, line);) {
            ++calls;
            if (line.find(".XJN") != std::string::npos) break;
        }
    }
    ASSERT_GT(calls, 2);
    for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE("first creator killed at change call " + std::to_string(n) + " of " + std::to_string(calls));
        RaceC race;
        WidenT kill;
        kill.killAt = n;
        EXPECT_EQ(race.run("create", "Fresh", 1, kill).first, 128 + SIGKILL);
        const auto [second, noted] = race.run("create", "Fresh", 2);
        ASSERT_TRUE(second == 0 || second == 3) << second << ": " << noted;
        EXPECT_EQ(race.read("Fresh"), second == 0 ? Read({2}) : Read({}));
        EXPECT_TRUE(race.temporaries().empty()) << *race.temporaries().begin();
    }
}

// Two jobs renamed onto one new base name at once from two runtime folders: one takes the
// name with all its files, the other is refused with 3332 and keeps all its files under its
// old name; fresh processes read both jobs' rows where they belong.
TEST(NameRaces, TwoRenamesOntoOneBaseName) {
    for (const FallbackT& f : kFallbacks)
    for (const MeetingT& m : kMeetings) {
        if (!CanMeet(m)) continue;
        for (int round = 0; round < RoundsOf(m, f); ++round) {
            SCOPED_TRACE(std::string(f.name) + ", " + m.name + ", round " + std::to_string(round));
            RaceC race;
            const uid_t other = m.otherUser ? kNobody : 0;
            if (m.otherUser) race.share();
            ASSERT_EQ(race.run("create", "A", 1).first, 0);
            ASSERT_EQ(Wait(race.start("create", "B", 2, {}, "", other)), 0);
            const std::set<std::string> filesA = FilesOf(race, "A"), filesB = FilesOf(race, "B");
            const pid_t a = race.start("rename", "A", 0, With(m.widen, f), "C");
            Stagger();
            const pid_t b = race.start("rename", "B", 0, With(m.widen, f), "C", other);
            const int ca = Wait(a), cb = Wait(b);
            ASSERT_TRUE((ca == 0 && cb == 3) || (ca == 3 && cb == 0))
                << "exit " << ca << " (" << race.noted(a) << ") and " << cb << " (" << race.noted(b) << ")";
            const bool aWon = ca == 0;
            EXPECT_EQ(race.read("C"), Read({aWon ? 1 : 2}));
            EXPECT_EQ(race.read(aWon ? "B" : "A"), Read({aWon ? 2 : 1}));
            EXPECT_EQ(FilesOf(race, "C"), aWon ? filesA : filesB) << "the new name holds another set of files";
            EXPECT_EQ(FilesOf(race, aWon ? "B" : "A"), aWon ? filesB : filesA) << "the refused job lost files";
            EXPECT_TRUE(FilesOf(race, aWon ? "A" : "B").empty());
            EXPECT_TRUE(race.temporaries().empty());
        }
    }
}

// A rename whose new base name is free for the entry file but taken by another file of the
// job's (a table left by a job removed by hand): refused with 3332, and every file moved so far
// goes back: the job keeps all its files and rows under its old name, the other file stays
// as it was, and no entry file is left under the new name.
TEST(NameRaces, ARenameMeetingATakenTableNameIsUndone) {
    RaceC race;
    ASSERT_EQ(race.run("create", "A", 1).first, 0);
    // A GNSS raw-record file too, so that one file has moved when the table meets its name.
    prjtest::WriteFile(race.path("A.GPS"), {9, 9});
    const std::set<std::string> files = FilesOf(race, "A");
    ASSERT_EQ(files, (std::set<std::string>{".GPS", ".X23", ".XCF"}));
    const std::string last = ".X23";   // the files move in the order of their names
    prjtest::WriteFile(race.path("C" + last), {1, 2, 3});
    const auto [code, noted] = race.run("rename", "A", 0, {}, "C");
    EXPECT_EQ(code, 3) << noted;
    EXPECT_EQ(FilesOf(race, "A"), files);
    EXPECT_EQ(FilesOf(race, "C"), std::set<std::string>{last});
    EXPECT_EQ(prjtest::ReadFile(race.path("C" + last)), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(race.read("A"), Read({1}));
}

// A rename that changes only the letter case of a job's name renames its files where they
// are, and never over another file: a file whose name differs from one of the job's in letter
// case alone (left by hand) is refused as taken (3332) and stays as it was, and the job reads
// every row.
TEST(NameRaces, ALetterCaseRenameTakesNoOtherFilesName) {
    RaceC race;
    ASSERT_EQ(race.run("create", "a", 1).first, 0);
    ASSERT_TRUE(fs::exists(race.path("a.X23")));
    prjtest::WriteFile(race.path("A.X23"), {1, 2, 3});
    const auto [code, noted] = race.run("rename", "a", 0, {}, "A");
    EXPECT_EQ(code, 3) << noted;
    EXPECT_NE(noted.find("3332"), std::string::npos) << noted;
    EXPECT_EQ(prjtest::ReadFile(race.path("A.X23")), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(fs::exists(race.path("a.X23")));
    EXPECT_EQ(race.read("a"), Read({1}));
}

// The change calls a child made, one line each ("<N> <call> <path>").
std::vector<std::string> TraceLines(const std::string& trace) {
    std::vector<std::string> out;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A rename of a job's files onto a new base name killed at each of its change calls (the
// marker, the new entry file, each file's move, the old entry file's removal, the syncs):
// fresh processes then list exactly one of the two names, the job whole under it (every file,
// every row), nothing of the rename left (no marker, no temporary file, no file under the
// other name); the job takes a writer's commit, and a rename onto the new name goes through
// where it was undone.
// On the fallbacks, the calls that give or remove names only (every call with
// TABRIX_NAME_RACE_ROUNDS set).
TEST(NameRaces, ARenameKilledAtEachCallLeavesTheJobWholeUnderOneName) {
  for (const FallbackT& f : kFallbacks) {
    SCOPED_TRACE(f.name);
    std::vector<int> points;
    int calls = 0;
    {
        RaceC race;
        ASSERT_EQ(race.run("create", "A", 1).first, 0);
        prjtest::WriteFile(race.path("A.GPS"), {9, 9});
        WidenT trace = With({}, f);
        trace.trace = race.root() + "/trace";
        ASSERT_EQ(race.run("rename", "A", 0, trace, "C").first, 0);
        const std::vector<std::string> lines = TraceLines(trace.trace);
        calls = int(lines.size());
        const bool every = &f == &kFallbacks[0] || !Env("TABRIX_NAME_RACE_ROUNDS").empty();
        for (int n = 1; n <= calls; ++n)
            if (every || std::regex_search(lines[size_t(n - 1)], std::regex("^[0-9]+ (rename|link|unlink) ")))
                points.push_back(n);
        points.push_back(calls + 1);   // not killed
    }
    ASSERT_GT(calls, 5);
    int undone = 0, done = 0, shorter = 0;
    for (int n : points) {
        SCOPED_TRACE("killed at change call " + std::to_string(n) + " of " + std::to_string(calls));
        RaceC race;
        ASSERT_EQ(race.run("create", "A", 1).first, 0);
        prjtest::WriteFile(race.path("A.GPS"), {9, 9});
        const std::set<std::string> files = FilesOf(race, "A");
        WidenT kill = With({}, f);
        kill.killAt = n;
        kill.trace = race.root() + "/trace-kill";
        const auto [killed, noted] = race.run("rename", "A", 0, kill, "C");
        // Killed at call n where this run made n calls (the shim writes a call's line before
        // it kills); a run of fewer change calls than the counted one (a claim or temporary
        // of another moment to remove, or none) ends whole, and is checked as such.
        const int made = int(TraceLines(kill.trace).size());
        ASSERT_EQ(killed, n <= made ? 128 + SIGKILL : 0) << noted;
        if (n <= calls && n > made) ++shorter;
        // Which name the job has: a fresh process lists it under one of them only.
        const std::string readA = race.read("A"), readC = race.read("C");
        const bool renamed = readC == Read({1});
        ++(renamed ? done : undone);
        EXPECT_EQ(renamed ? readA : readC, "exit 4: list 3331\n") << "both names listed";
        EXPECT_EQ(renamed ? readC : readA, Read({1}));
        const std::string now = renamed ? "C" : "A", gone = renamed ? "A" : "C";
        EXPECT_EQ(FilesOf(race, now), files);
        EXPECT_TRUE(FilesOf(race, gone).empty()) << *FilesOf(race, gone).begin();
        EXPECT_TRUE(race.temporaries().empty()) << *race.temporaries().begin();
        EXPECT_EQ(prjtest::ReadFile(race.path(now + ".GPS")), (std::vector<uint8_t>{9, 9}));
        // No commit lost after it either, and the names it had taken are free again.
        ASSERT_EQ(race.run("write", now, 2).first, 0);
        EXPECT_EQ(race.read(now), Read({1, 2}));
        if (!renamed) {
            EXPECT_EQ(race.run("rename", "A", 0, {}, "C").first, 0);
            EXPECT_EQ(race.read("C"), Read({1, 2}));
        }
    }
    EXPECT_GT(undone, 2);
    EXPECT_GT(done, 0);
    EXPECT_LE(shorter, 1) << "runs that made fewer change calls than the counted one";
    std::printf("%s: killed at %zu of %d change calls; %d undone, %d renamed; %d runs ended before the call\n",
                f.name, points.size() - 1, calls, undone, done, shorter);
  }
}

// A rename of job A (its files .GPS, .X23, .XCF) onto C killed at its second move, when the
// first has moved A.GPS: the call is counted by a rename of a job of the same files in
// another folder. The kill's exit code (128 + SIGKILL).
int KillRenameAtItsSecondMove(RaceC& race) {
    WidenT trace;
    trace.trace = race.root() + "/trace";
    {
        RaceC probe;
        if (probe.run("create", "A", 1).first != 0) return -1;
        prjtest::WriteFile(probe.path("A.GPS"), {9, 9});
        if (probe.run("rename", "A", 0, trace, "C").first != 0) return -1;
    }
    int second = 0;
    for (const std::string& line : TraceLines(trace.trace))
        if (second == 0 && line.size() > 6 && line.compare(line.size() - 6, 6, "/C.X23") == 0)
            second = std::atoi(line.c_str());
    if (second == 0) return -1;
    WidenT kill;
    kill.killAt = second;
    return race.run("rename", "A", 0, kill, "C").first;
}

// A rename killed after its first move, then a reader that may not write the job (another
// user): it is refused with 3363, naming the marker of the rename it may not undo, and leaves
// the files as they are; a process that may write the job undoes it and reads every row.
TEST(NameRaces, AReaderThatMayNotUndoAnInterruptedRenameIsToldWhy) {
    const MeetingT other{"a reader of another user", {}, 1, true};
    if (!CanMeet(other)) return;
    RaceC race;
    race.share();
    ASSERT_EQ(race.run("create", "A", 1).first, 0);
    prjtest::WriteFile(race.path("A.GPS"), {9, 9});
    ::chmod(race.path("A.GPS").c_str(), 0644);
    ASSERT_EQ(KillRenameAtItsSecondMove(race), 128 + SIGKILL);
    const std::set<std::string> before = race.names();
    ASSERT_EQ(FilesOf(race, "C"), (std::set<std::string>{".GPS", ".XCF"}));
    const pid_t reader = race.start("read", "A", 0, {}, "", kNobody);
    EXPECT_EQ(Wait(reader), 4);
    const std::string noted = race.noted(reader);
    EXPECT_NE(noted.find("open 3363: the job's files are in the middle of a rename that a kill interrupted, which "
                         "only a process allowed to write the job can undo: "),
              std::string::npos)
        << noted;
    EXPECT_NE(noted.find("/A.XRN"), std::string::npos) << noted;
    EXPECT_EQ(race.names(), before);
    EXPECT_EQ(race.read("A"), Read({1}));
    EXPECT_EQ(FilesOf(race, "A"), (std::set<std::string>{".GPS", ".X23", ".XCF"}));
    EXPECT_TRUE(FilesOf(race, "C").empty());
}

// A rename killed after its first move, then a removal of the job: every file of the job
// goes, none is left under the rename's new name.
TEST(NameRaces, ARemovalAfterAnInterruptedRenameTakesEveryFile) {
    RaceC race;
    ASSERT_EQ(race.run("create", "A", 1).first, 0);
    prjtest::WriteFile(race.path("A.GPS"), {9, 9});
    ASSERT_EQ(KillRenameAtItsSecondMove(race), 128 + SIGKILL);
    ASSERT_EQ(FilesOf(race, "C"), (std::set<std::string>{".GPS", ".XCF"}));
    const auto [code, noted] = race.run("remove", "A");
    EXPECT_EQ(code, 0) << noted;
    EXPECT_TRUE(FilesOf(race, "A").empty()) << *FilesOf(race, "A").begin();
    EXPECT_TRUE(FilesOf(race, "C").empty()) << *FilesOf(race, "C").begin();
}

// A rename that meets a taken name and cannot put a moved file back (EIO on that move back):
// refused, naming the file and where it stands, never success; the next process puts the job
// back whole under its old name.
TEST(NameRaces, ARenameThatCannotBeUndoneIsToldAndTheNextProcessUndoesIt) {
    auto setUp = [](RaceC& race) {
        EXPECT_EQ(race.run("create", "A", 1).first, 0);
        prjtest::WriteFile(race.path("A.GPS"), {9, 9});
        prjtest::WriteFile(race.path("C.X23"), {1, 2, 3});
    };
    int back = 0;
    {
        RaceC race;
        setUp(race);
        WidenT trace;
        trace.trace = race.root() + "/trace";
        ASSERT_EQ(race.run("rename", "A", 0, trace, "C").first, 3);
        const std::vector<std::string> lines = TraceLines(trace.trace);
        for (size_t i = 0; i < lines.size() && back == 0; ++i)
            if (lines[i].find(" rename ") != std::string::npos && lines[i].size() > 6 &&
                lines[i].compare(lines[i].size() - 6, 6, "/A.GPS") == 0)
                back = std::atoi(lines[i].c_str());
    }
    ASSERT_GT(back, 0) << "no move back of A.GPS";
    RaceC race;
    setUp(race);
    WidenT eio;
    eio.eioAt = back;
    const auto [code, noted] = race.run("rename", "A", 0, eio, "C");
    EXPECT_EQ(code, 4) << noted;
    EXPECT_NE(noted.find("could not be undone: "), std::string::npos) << noted;
    EXPECT_NE(noted.find("A.GPS stands as "), std::string::npos) << noted;
    EXPECT_NE(noted.find("C.GPS (Input/output error)"), std::string::npos) << noted;
    EXPECT_EQ(race.read("A"), Read({1}));
    EXPECT_EQ(FilesOf(race, "A"), (std::set<std::string>{".GPS", ".X23", ".XCF"}));
    EXPECT_EQ(FilesOf(race, "C"), std::set<std::string>{".X23"});
    EXPECT_EQ(prjtest::ReadFile(race.path("C.X23")), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(prjtest::ReadFile(race.path("A.GPS")), (std::vector<uint8_t>{9, 9}));
}

// A replacement of a job's entry file killed at each of its change calls (the moment before
// the rename held open by the shim among them), then a writer of the job: the job reads as
// before with the writer's rows, its comment one that was written, and no temporary file is
// left, nor the unlocked ".replace.XXXXXX" of an earlier version; a live replacement's
// temporary file is never taken by an opener.
TEST(NameRaces, AKillInsideAReplacementLeavesNothingOnceTheJobIsOpened) {
    RaceC race;
    ASSERT_EQ(race.run("create", "Fresh", 1).first, 0);
    ASSERT_EQ(race.run("create", "Other", 2).first, 0);
    // The live one: held before its rename, while another job of the folder is opened.
    {
        const std::string hold = race.root() + "/hold";
        std::ofstream(hold).put('h');
        WidenT widen;
        widen.hold = hold;
        widen.before = true;
        const pid_t live = race.start("comment", "Fresh", 5, widen);
        ASSERT_EQ(fs::path(NextHeld(hold, live)).filename(), "Fresh.XCF");
        const std::set<std::string> held = race.temporaries();
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(race.read("Other"), Read({2}));
        EXPECT_EQ(race.temporaries(), held) << "an opener took a live replacement's file";
        // Killed there: the temporary file stays until the next open of the job.
        ::kill(live, SIGKILL);
        EXPECT_EQ(Wait(live), 128 + SIGKILL);
        fs::remove(hold);
        fs::remove(hold + ".at");
        EXPECT_EQ(race.temporaries(), held);
        EXPECT_EQ(race.read("Fresh"), Read({1}));
        EXPECT_TRUE(race.temporaries().empty());
    }
    // Every change call of the replacement.
    WidenT count;
    count.trace = race.root() + "/trace";
    ASSERT_EQ(race.run("comment", "Fresh", 6, count).first, 0);
    const std::string trace = ReadText(count.trace);
    const int calls = int(std::count(trace.begin(), trace.end(), '\n'));
    ASSERT_GT(calls, 2);
    int tag = 3;
    for (int n = 1; n <= calls; ++n, ++tag) {
        SCOPED_TRACE("killed at change call " + std::to_string(n) + " of " + std::to_string(calls));
        prjtest::WriteFile(race.path(".replace.Ab12Cd"), {7});
        WidenT kill;
        kill.killAt = n;
        const auto [killed, noted] = race.run("comment", "Fresh", 100 + n, kill);
        EXPECT_EQ(killed, 128 + SIGKILL) << noted;
        const auto [wrote, writeNoted] = race.run("write", "Fresh", tag);
        ASSERT_EQ(wrote, 0) << writeNoted;
        EXPECT_TRUE(race.temporaries().empty()) << *race.temporaries().begin();
        const std::string got = race.read("Fresh");
        const std::string rows = got.substr(got.find('\n') + 1);
        std::vector<int> tags = {1};
        for (int t = 3; t <= tag; ++t) tags.push_back(t);
        std::string want;
        for (int t : tags) want += RowsOf({t});
        EXPECT_EQ(rows, want);
        // The comment of the last replacement that took the name.
        EXPECT_EQ(got.rfind("comment comment ", 0), 0u) << got;
    }
}

// The store counts every temporary file of a replacement of its names as its own, and the
// ".replace.XXXXXX" of earlier versions too: no output or job list takes such a name.
TEST(NameRaces, TheStoreCountsReplacementTemporariesAsItsNames) {
    for (const char* name : {".replace.Ab12Cd", ".Sample.XCF.x1Y2z3", ".Sample.X01.000000", ".DBM.LST.abcdef"})
        EXPECT_TRUE(KS7_IsJobFolderFileName(name)) << name;
    for (const char* name : {".replace.Ab12C", ".out.txt.Ab12Cd", "replace.Ab12Cd", ".replace.Ab-2Cd"})
        EXPECT_FALSE(KS7_IsJobFolderFileName(name)) << name;
}

}  // namespace
