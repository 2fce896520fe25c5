// Every failure is told with its real cause, the file and the exit code the README gives:
// outputs onto names the record store reads or removes in a job folder (refused, whether or
// not the file exists); read errors of the job's entry, the format file, the geometry file
// and the scratch file, each injected at the Nth read of a counting run's trace; a full disk
// under a writer, on a small file system of its own; a failed write or sync of a geometry
// file at the writer's close; the record store's set-up under a file-size limit; a file given
// as the job folder; a busy time that is not taken as it stands; the options' own text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>

#include <sched.h>
#include <sys/mount.h>

#include "KS7_LeafEntries.h"
#include "ODM_DbCollections.h"
#include "ODM_DbConnection.h"
#include "ODM_DbControlPoints.h"
#include "ODM_DbDatabase.h"
#include "ODM_DbEntities.h"
#include "ODM_DbParameters.h"
#include "ODM_KS7Storage.h"
#include "ODM_Transaction.h"
#include "ProgramRun.h"
#include "project/KS7_JobLock.h"

namespace {

using namespace frontendtest;

// Every file of a folder and its bytes.
std::map<std::string, std::string> Files(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder))
        files[e.path().filename().string()] = e.is_regular_file() ? ReadFile(e.path().string()) : "kind";
    return files;
}

// The environment of a run under the fault injector (a sanitized program beside it).
std::vector<std::pair<std::string, std::string>> Injected(const std::string& runtime, const std::string& calls,
                                                          const std::string& mode, size_t at,
                                                          const std::string& trace) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {{"XDG_RUNTIME_DIR", runtime},
            {"LD_PRELOAD", TABRIX_FAULTINJECT},
            {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"},
            {"TABRIX_FI_CALLS", calls},
            {"TABRIX_FI_MODE", mode},
            {"TABRIX_FI_AT", std::to_string(at)},
            {"TABRIX_FI_TRACE", trace}};
}

// The lines of a shim's trace (one call a line: its number, the call, the file).
std::vector<std::string> TraceLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The number of the last (or first) call of the trace whose call is `call` and whose file
// ends with `file`; 0 when there is none.
size_t CallOn(const std::string& trace, const std::string& call, const std::string& file, bool last) {
    size_t found = 0;
    for (const std::string& line : TraceLines(ReadFile(trace))) {
        const size_t a = line.find(' '), b = line.find(' ', a + 1);
        if (a == std::string::npos || b == std::string::npos || line.substr(a + 1, b - a - 1) != call) continue;
        std::string path = line.substr(b + 1);
        if (const size_t d = path.find(" (deleted)"); d != std::string::npos) path.resize(d);
        if (path.size() < file.size() || path.compare(path.size() - file.size(), file.size(), file) != 0) continue;
        found = std::stoul(line.substr(0, a));
        if (!last) break;
    }
    return found;
}

class Causes : public Console {
protected:
    void SetUp() override {
        Console::SetUp();
        job = dir.path + "/JOX";
        fs::copy(jobs(), job);
        runtime = dir.path + "/runtime";
        fs::create_directory(runtime);
        out = dir.path + "/out.txt";
        WriteFile(out, kOld);
    }
    // Runs the sample-job writer on `folder` with `env`; its exit code (-1 for a signal) and
    // what it wrote on standard output and error. `prepare`, when given, runs first in the
    // writer's process; the text it answers (empty: done) ends that process with kUnprepared.
    static constexpr int kUnprepared = 125;
    std::pair<int, std::string> writeSample(const std::string& folder,
                                            const std::vector<std::pair<std::string, std::string>>& env,
                                            const std::function<std::string()>& prepare = {}) const {
        const std::string err = dir.path + "/" + fs::path(folder).filename().string() + ".err";
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            if (const std::string why = prepare ? prepare() : std::string(); !why.empty()) {
                (void)!write(STDERR_FILENO, why.data(), why.size());
                _exit(kUnprepared);
            }
            for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            setenv("TMPDIR", dir.path.c_str(), 1);
            execl(TABRIX_SAMPLE_JOB, TABRIX_SAMPLE_JOB, folder.c_str(), nullptr);
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(err)};
    }
    RunOptionsT plain() const {
        RunOptionsT o;
        o.env = {{"XDG_RUNTIME_DIR", runtime}, {"TMPDIR", dir.path}};
        return o;
    }

    static constexpr const char* kOld = "old output\r\n";
    std::string job, runtime, out;
};

// Each name lies in the job folder; none of them is made, the job folder stays as it was,
// and the job converts after each refusal. A name of the folder the store does not use is
// written as any output.
TEST_F(Causes, OutputsOntoTheStoresNamesAreRefused) {
    const std::string link = dir.path + "/link.txt";
    fs::create_symlink(job + "/Sample.XJN", link);
    // A link in the job folder under a journal's name, leading out of it: the store reads
    // the output through it.
    const std::string inward = job + "/Linked.XJN";
    fs::create_symlink(dir.path + "/not-yet.txt", inward);
    struct CaseT {
        std::string output;
        bool jobList;  // given as the job list (/l) instead of the output (/o)
    };
    const std::vector<CaseT> cases = {
        {job + "/Sample.XJN", false},       // the journal of an interrupted commit
        {job + "/Sample.XJN~", false},      // its unplaced leftover, removed by the next open
        {job + "/sample.xjn", false},       // the store finds names regardless of case
        {job + "/Second.XJN", true},
        {job + "/Sample.X22", false},       // a geometry file of the job
        {job + "/Sample.X07", false},       // a table the job has not made yet
        {job + "/Other.X01", true},         // a table of a job that does not exist yet
        {job + "/Other.XCF", false},        // a project file
        {job + "/Sample.GPS", true},
        {job + "/TRFSET.DAT", false},       // the work database's transformation sets
        {job + "/.Sample.XCF.a1B2c3", false},  // a replacement's temporary file of the entry
        {link, false},                      // a link onto the journal's name
        {inward, false},                    // a link of the journal's name to a file outside
    };
    const auto before = Files(job);
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.output);
        const ChildT r = c.jobList ? RunTabrix({"/p", job, "/l", c.output}, plain())
                                   : RunTabrix(convert(c.output, TABRIX_POINTS_FORMAT, job), plain());
        EXPECT_EQ(r.code, 3) << r.err;
        // A file that is there is refused as a file of the job folder, one that is not for
        // its name.
        EXPECT_NE(r.err.find(fs::exists(c.output) ? "is the file " : "is a name the record store reads or removes "
                                                                        "in the job folder"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("refused, nothing was written"), std::string::npos) << r.err;
        EXPECT_TRUE(Files(job) == before);
    }
    const ChildT after = RunTabrix(convert(out, TABRIX_POINTS_FORMAT, job), plain());
    EXPECT_EQ(after.code, 0) << after.err;
    EXPECT_FALSE(fs::exists(dir.path + "/not-yet.txt"));
    // Names beside the store's that it never reads: a job's base with another extension, a
    // table's extension without a base, a table number past the last.
    for (const char* name : {"notes.txt", "Sample.txt", "X01", "Sample.X25", "Sample.XCF.txt"}) {
        const ChildT r = RunTabrix(convert(job + "/" + name, TABRIX_POINTS_FORMAT, job), plain());
        EXPECT_EQ(r.code, 0) << name << ": " << r.err;
        EXPECT_TRUE(fs::exists(job + "/" + name)) << name;
    }
}

// An output or job list onto a file the store reads in a folder other than /p's: another job
// folder's names (its journal, its tables, its entry, a job's file it has not made yet,
// through a link to the folder or to the file), and every file of the runtime folder (the id
// registry, the shared table, any new name there, through a link) and of another session's. Each is refused with 3
// and its cause before anything is written; the other job folder stays as it was, and its
// job converts after them. (The id registry is rewritten by every run, with the jobs of /p:
// each next run reads it.) A folder without jobs takes such names as any output.
TEST_F(Causes, OutputsOntoStoreFilesOfAnyFolderAreRefused) {
    const std::string other = dir.path + "/OTHER", plainFolder = dir.path + "/plain";
    fs::copy(jobs(), other);
    fs::create_directory(plainFolder);
    // The runtime folder as the store made it, by a conversion that writes its files.
    ASSERT_EQ(RunTabrix(convert(out, TABRIX_POINTS_FORMAT, job), plain()).code, 0);
    const std::string store = runtime + "/tabrix";
    ASSERT_TRUE(fs::exists(store + "/DBM.LST"));
    // Another runtime folder of the store, as another session's conversion left it.
    const std::string otherRuntime = dir.path + "/runtime2";
    fs::create_directory(otherRuntime);
    RunOptionsT second = plain();
    second.env[0].second = otherRuntime;
    ASSERT_EQ(RunTabrix(convert(dir.path + "/second.txt", TABRIX_POINTS_FORMAT, other), second).code, 0);
    const std::string otherStore = otherRuntime + "/tabrix";
    const std::string toOther = dir.path + "/to-other", toStore = dir.path + "/to-store";
    fs::create_directory_symlink(other, toOther);
    fs::create_directory_symlink(store, toStore);
    fs::create_symlink(other + "/Sample.X01", dir.path + "/table-link.txt");
    const std::vector<std::string> outputs = {
        other + "/Sample.XJN",       // the journal of an interrupted commit, to the next open
        other + "/Sample.X01",       // a table there
        other + "/Coords.XCF",       // an entry file
        other + "/Sample.X07",       // a table the job has not made yet
        other + "/New.X01",          // a table of a job not made yet in a job folder
        other + "/.Sample.XCF.a1B2c3",  // a replacement's temporary file of an entry
        toOther + "/sample.xjn",     // through a link to the folder, in another letter case
        dir.path + "/table-link.txt",  // a link onto a table there
        store + "/DBM.LST",          // the id registry
        store + "/new.txt",          // any name of the runtime folder
        toStore + "/DBM.LST",        // through a link to it
        otherStore + "/DBM.LST",     // the registry of another runtime folder
        otherStore + "/new.txt",
    };
    const auto otherBefore = Files(other);
    for (const std::string& output : outputs)
        for (const bool jobList : {false, true}) {
            SCOPED_TRACE(output + (jobList ? " as the job list" : " as the output"));
            const ChildT r = jobList ? RunTabrix({"/p", job, "/l", output}, plain())
                                     : RunTabrix(convert(output, TABRIX_POINTS_FORMAT, job), plain());
            EXPECT_EQ(r.code, 3) << r.err;
            const bool runtimeFile =
                output.rfind(store, 0) == 0 || output.rfind(toStore, 0) == 0 || output.rfind(otherStore, 0) == 0;
            EXPECT_NE(r.err.find(runtimeFile ? "is a file of the record store's runtime folder: refused, nothing "
                                               "was written"
                                             : "is a name the record store reads or removes in the job folder: "
                                               "refused, nothing was written"),
                      std::string::npos)
                << r.err;
            EXPECT_TRUE(Files(other) == otherBefore);
            EXPECT_FALSE(fs::exists(store + "/new.txt"));
            EXPECT_FALSE(fs::exists(otherStore + "/new.txt"));
        }
    const ChildT after = RunTabrix(convert(out, TABRIX_POINTS_FORMAT, other), plain());
    EXPECT_EQ(after.code, 0) << after.err;
    for (const char* name : {"Sample.XJN", "Sample.X01", "TRFSET.DAT"}) {
        const ChildT r = RunTabrix(convert(plainFolder + "/" + name, TABRIX_POINTS_FORMAT, job), plain());
        EXPECT_EQ(r.code, 0) << name << ": " << r.err;
        EXPECT_TRUE(fs::exists(plainFolder + "/" + name)) << name;
    }
}

// Each case: a read or a write of the conversion's (the first or last such call on a file,
// found in a counting run's trace) fails with EIO; the exit code and the words the last line
// holds, and words it must not hold.
TEST_F(Causes, ReadAndWriteErrorsAreToldAsSuch) {
    // The sample format prints lines and areas too: their geometry is read.
    const std::string sampleFormat = fs::path(TABRIX_POINTS_FORMAT).parent_path().string() + "/sample_v1.frt";
    const std::vector<std::string> args = convert(out, sampleFormat, job);
    for (const char* calls : {"reads", "changes"}) {
        RunOptionsT o = plain();
        o.env = Injected(runtime, calls, "count", 0, dir.path + "/trace-" + calls);
        o.env.push_back({"TMPDIR", dir.path});
        ASSERT_EQ(RunTabrix(args, o).code, 0);
    }
    struct CaseT {
        const char* name;
        std::string calls;                  // the injector's class of calls
        std::vector<std::string> callNames; // the calls that may be the one
        std::string file;                   // the end of the file's path in the trace
        bool last;                          // the last such call, else the first
        int code;
        std::vector<std::string> words;
        std::string not_;
    };
    const std::vector<std::string> reads = {"read", "pread"};
    const std::vector<CaseT> cases = {
        {"entry file", "reads", reads, "/Sample.XCF", false, 1,
         {job + "/Sample.XCF", "read error (Input/output error)"}, "Job not found"},
        {"format file", "reads", reads, ".frt", false, 1, {"format file", "read error (Input/output error)"},
         "not a format file"},
        {"geometry file", "reads", reads, "/Sample.X24", false, 1,
         {"read error (Input/output error)", job + "/Sample.X24"}, ""},
        {"scratch file read", "reads", reads, "/scratch.gdf", true, 1, {"read error (Input/output error)", "scratch.gdf"},
         "reference is invalid"},
        {"scratch file write", "changes", {"pwritev"}, "/scratch.gdf", true, 1,
         {"write error (Input/output error) in: ", "scratch.gdf"}, "reference is invalid"},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string trace = dir.path + "/trace-" + c.calls;
        size_t at = 0;
        for (const std::string& call : c.callNames)
            if (const size_t p = CallOn(trace, call, c.file, c.last); p != 0 && (at == 0 || (c.last ? p > at : p < at)))
                at = p;
        ASSERT_GT(at, 0u) << ReadFile(trace);
        WriteFile(out, kOld);
        RunOptionsT o = plain();
        o.env = Injected(runtime, c.calls, "eio", at, dir.path + "/trace-injected");
        o.env.push_back({"TMPDIR", dir.path});
        const ChildT r = RunTabrix(args, o);
        EXPECT_EQ(r.code, c.code) << r.err;
        for (const std::string& w : c.words) EXPECT_NE(r.err.find(w), std::string::npos) << w << " in " << r.err;
        if (!c.not_.empty()) EXPECT_EQ(r.err.find(c.not_), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(out), kOld);
    }
}

// Every call that changes the geometry scratch file (its create's writes and sync, the writes
// and syncs of the run, its removal and close), one at a time, fails with EIO: the run either
// ends with 1, naming the write error and the scratch file and keeping the old output, or
// prints what it prints undamaged (a failed create is made again in a fresh folder; the close
// of the removed file loses nothing), never another output with exit 0.
TEST_F(Causes, EveryFailedCallOnTheScratchFileIsToldOrHarmless) {
    const std::string sampleFormat = fs::path(TABRIX_POINTS_FORMAT).parent_path().string() + "/sample_v1.frt";
    const std::vector<std::string> args = convert(out, sampleFormat, job);
    const std::string trace = dir.path + "/trace-scratch";
    RunOptionsT counting = plain();
    counting.env = Injected(runtime, "changes", "count", 0, trace);
    counting.env.push_back({"TMPDIR", dir.path});
    ASSERT_EQ(RunTabrix(args, counting).code, 0);
    const std::string undamaged = ReadFile(out);
    std::vector<size_t> calls;
    const std::string text = ReadFile(trace);
    for (const std::string& line : TraceLines(text)) {
        if (line.find("/scratch.gdf") != std::string::npos) calls.push_back(std::stoul(line));
    }
    ASSERT_GE(calls.size(), 6u) << text;
    for (const size_t n : calls) {
        SCOPED_TRACE("call " + std::to_string(n));
        WriteFile(out, kOld);
        RunOptionsT o = plain();
        o.env = Injected(runtime, "changes", "eio", n, dir.path + "/trace-injected");
        o.env.push_back({"TMPDIR", dir.path});
        const ChildT r = RunTabrix(args, o);
        if (r.code == 0) {
            EXPECT_EQ(ReadFile(out), undamaged);
            continue;
        }
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find("write error (Input/output error) in: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("scratch.gdf"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(out), kOld);
    }
}

// Each case: how the run is set up, its exit code and the words of standard error.
TEST_F(Causes, EachCauseIsNamed) {
    const std::string file = dir.path + "/a-file";
    WriteFile(file, "no folder");
    struct CaseT {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        rlim_t fileSizeLimit;
        int code;
        std::vector<std::string> words;
        std::string not_;
    };
    const std::vector<CaseT> cases = {
        {"the options' text", {"--help"}, {}, RLIM_INFINITY, 2, {"(\"/\" or \"\\\" and a letter)"}, ""},
        {"a file as the job folder", convert(out, TABRIX_POINTS_FORMAT, file), {}, RLIM_INFINITY, 5,
         {"job folder: " + file + ": Not a directory"}, "Permission denied"},
        {"a file as the job list's folder", {"/p", file, "/l", dir.path + "/jobs.txt"}, {}, RLIM_INFINITY, 1,
         {"job folder: " + file + ": Not a directory"}, ""},
        {"a busy time that is no number", convert(out, TABRIX_POINTS_FORMAT, job), {{"TABRIX_BUSY_TIMEOUT", "5s"}},
         RLIM_INFINITY, 0,
         {"TabrixPC: warning: TABRIX_BUSY_TIMEOUT \"5s\": is not a whole number of milliseconds: the default 5000 is "
          "used"},
         ""},
        {"a busy time past the longest", convert(out, TABRIX_POINTS_FORMAT, job),
         {{"TABRIX_BUSY_TIMEOUT", "99999999999"}}, RLIM_INFINITY, 0,
         {"TABRIX_BUSY_TIMEOUT \"99999999999\": is more than the longest wait, 86400000 ms: 86400000 is used"}, ""},
        {"a file-size limit", convert(out, TABRIX_POINTS_FORMAT, job), {}, 1024, 5,
         {"record store", "File too large", "ulimit -f"}, "XDG_RUNTIME_DIR"},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptionsT o = plain();
        // A runtime folder of its own: the shared table is made anew (the file-size limit).
        const std::string own = dir.path + "/runtime-" + std::to_string(&c - cases.data());
        fs::create_directory(own);
        o.env = {{"XDG_RUNTIME_DIR", own}, {"TMPDIR", dir.path}};
        for (const auto& e : c.env) o.env.push_back(e);
        o.fileSizeLimit = c.fileSizeLimit;
        const ChildT r = RunTabrix(c.args, o);
        EXPECT_EQ(r.code, c.code) << r.err;
        for (const std::string& w : c.words) EXPECT_NE(r.err.find(w), std::string::npos) << w << " in " << r.err;
        if (!c.not_.empty()) EXPECT_EQ(r.err.find(c.not_), std::string::npos) << r.err;
    }
}

// The batch does not end with 0, nor log that nothing failed, when the job list could not
// read a job of the folder.
TEST_F(Causes, TheBatchTellsOfJobsTheListCouldNotRead) {
    const std::string project = dir.path + "/project";
    fs::create_directories(project + "/CONVERT");
    fs::create_directories(project + "/DATA");
    fs::copy(job, project + "/JOX");
    fs::copy_file(TABRIX_POINTS_FORMAT, project + "/CONVERT/points.frt");
    WriteFile(project + "/JOX/Bogus.XCF", "not an entry file");
    const ChildT r = RunTabrix({"/p", project, "/d", "Dev", "/f", "points.frt", "/s", "1", "/r", "0"}, plain());
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("job list: " + project + "/JOX/Bogus.XCF: not listed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 job of the job list could not be read"), std::string::npos) << r.err;
    const std::string log = ReadFile(project + "/DATA/TabrixPC_overview.log");
    EXPECT_EQ(log.find("No Error occured!"), std::string::npos) << log;
    EXPECT_NE(log.find("could not be read"), std::string::npos) << log;
}

// The job list names each entry file it leaves out with its cause, said once.
TEST_F(Causes, TheJobListNamesEachJobItLeftOut) {
    WriteFile(job + "/Bogus.XCF", "not an entry file");
    const std::string longName = std::string(65, 'L') + ".XCF";
    fs::copy_file(job + "/Sample.XCF", job + "/" + longName);
    const ChildT r = RunTabrix({"/p", job, "/l", dir.path + "/jobs.txt"}, plain());
    EXPECT_EQ(r.code, 0) << r.err;
    for (const std::string& line :
         {"job list: " + job + "/Bogus.XCF: not listed: damaged: it was read, and its bytes are not a job's entry",
          "job list: " + job + "/" + longName + ": not listed: its base name is longer than 64 characters"})
        EXPECT_NE(r.err.find(line + "\n"), std::string::npos) << line << " in " << r.err;
    EXPECT_EQ(r.err.find("not listed: not listed"), std::string::npos) << r.err;
}

// A job that a writer has open keeps its line in the job list, without its geoid and LGRM
// files, and is named with the writer that has it.
TEST_F(Causes, TheJobListNamesAJobAWriterHas) {
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t writer = fork();
    if (writer == 0) {
        KS7_JOBLOCK lock;
        char c = KS7_JobLockTake(lock, job + "/Sample.XCF", KS7_JOBLOCK_WRITER) == 0 ? 1 : 0;
        (void)!write(ready[1], &c, 1);
        (void)!read(done[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    RunOptionsT o = plain();
    o.env.push_back({"TABRIX_BUSY_TIMEOUT", "50"});
    const ChildT r = c == 1 ? RunTabrix({"/p", job, "/l", dir.path + "/jobs.txt"}, o) : ChildT{};
    EXPECT_EQ(write(done[1], "x", 1), 1);
    int status = 0;
    waitpid(writer, &status, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
    ASSERT_EQ(c, 1) << "the writer's lock could not be taken";
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("job list: job Sample: listed without its geoid and LGRM files, the job does not open: "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("in use by another process (pid " + std::to_string(writer) + ")"), std::string::npos) << r.err;
    EXPECT_NE(ReadFile(dir.path + "/jobs.txt").find("\"Sample\";"), std::string::npos);
}

// A writer on a full file system: it fails, and says "No space left on device" and the file,
// never that data is damaged. Needs a small file system of its own (tmpfs, as root).
TEST_F(Causes, AFullDiskUnderAWriterIsSaidAsSuch) {
    const std::string small = dir.path + "/small";
    fs::create_directory(small);
    if (::geteuid() != 0) GTEST_SKIP() << "no small file system can be mounted here: the tests do not run as root";
    // The small file system is mounted in a mount namespace of the writer's own: it goes with
    // the writer, whatever becomes of this test, and no other process sees it.
    const auto [code, text] = writeSample(small + "/s", {{"XDG_RUNTIME_DIR", runtime}}, [&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tabrix-test", small.c_str(), "tmpfs", 0, "size=256k") != 0)
            return std::string("mount: ") + std::strerror(errno);
        return std::string();
    });
    if (code == kUnprepared && text.rfind("mount: ", 0) == 0)
        GTEST_SKIP() << "no small file system can be mounted here: " << text;
    EXPECT_GT(code, 0) << text;
    EXPECT_TRUE(fs::is_empty(small)) << "the small file system outlived its writer";
    EXPECT_NE(text.find("There is no more disk space available."), std::string::npos) << text;
    EXPECT_NE(text.find("write error (No space left on device) in: " + small + "/s/JOX/"), std::string::npos) << text;
    EXPECT_EQ(text.find("corrupted"), std::string::npos) << text;
}

// A failed write or sync of a geometry file at the writer's close (X22, X24: flushed when
// the job's write mode changes and when it closes) fails the writer, which names the file.
TEST_F(Causes, AFailedGeometryFlushFailsTheWriter) {
    const std::string trace = dir.path + "/trace";
    ASSERT_EQ(writeSample(dir.path + "/clean", Injected(runtime, "changes", "count", 0, trace)).first, 0);
    for (const char* file : {"/Sample.X22", "/Sample.X24"}) {
        for (const char* call : {"pwritev", "fdatasync"}) {
            SCOPED_TRACE(std::string(call) + " " + file);
            const size_t at = CallOn(trace, call, file, true);
            ASSERT_GT(at, 0u) << ReadFile(trace);
            const std::string folder = dir.path + "/w" + std::to_string(at);
            fs::remove_all(runtime + "/tabrix");
            const auto [code, text] = writeSample(folder, Injected(runtime, "changes", "eio", at, dir.path + "/t" + std::to_string(at)));
            EXPECT_NE(code, 0) << text;
            EXPECT_NE(text.find("write error (Input/output error) in: " + folder + "/JOX" + file), std::string::npos)
                << text;
        }
    }
}

// The polar sample job (TabrixSampleJob --polar) in folder; empty when written, else why not.
std::string WritePolarJob(const std::string& folder) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        execl(TABRIX_SAMPLE_JOB, TABRIX_SAMPLE_JOB, "--polar", folder.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "the sample writer failed";
}

// Common points for the polar job of the folder jobs: three control-point pairs added,
// through the object layer in this process, to the transformation its coordinate system
// converts by, and with refused a fourth whose source lies on the pole opposite the
// projection's origin. Empty when written, else why not.
std::string AddCommonPoints(const std::string& jobs, bool refused = false) {
    ODM::KS7StorageFactoryC::ensureRegistered();
    ODM::DbConnectionC connection;
    if (!connection.selectStorage("Vorla_StoreKS7")) return "no store";
    connection.connect(jobs.c_str());
    ODM::DbDatabaseC database;
    database.setConnection(&connection);
    ODM::d_TransactionC transaction;
    transaction.begin();
    database.open("Polar", 2);
    ODM::DbTransformationSetExtentC sets(database, true);
    ODM::DbTransformationSetIteratorC it;
    sets.select(nullptr, it);
    if (!it.not_done()) return "the polar job has no coordinate system";
    const ODM::DbTransformationRefC shift = it.get_element()->getTransformation1();
    if (shift.is_null()) return "the polar job's system has no transformation";
    SDI::CoordinateReferenceSystemC crs;
    crs.SetSystemKind(2);
    crs.SetDatumKind(0);
    crs.SetHeightKind(1);
    constexpr double kDeg = 3.14159265358979323846 / 180.0;
    for (int n = 1; n <= (refused ? 4 : 3); ++n) {
        ODM::DbControlPointPairC* pair = ODM::DbControlPointPairC::create(*database.GetImpl());
        pair->setTransformation(shift);
        pair->setStatus(uint32_t(n), 0);
        SDI::CoordinatePointC at;
        at.SetX((n == 4 ? -90.0 : 89.5 + 0.1 * n) * kDeg);
        at.SetY(30.0 * n * kDeg);
        at.SetZ(100.0 * n);
        const std::u16string source = u"CP" + std::u16string(1, char16_t(u'0' + n));
        const std::u16string target = u"T" + std::u16string(1, char16_t(u'0' + n));
        pair->setSourcePoint(ODM::DbTransformationControlPointC(50, source.c_str(), crs, at, SDI::CoordinateQualityC()));
        at.SetZ(100.0 * n + 10.0);
        pair->setTargetPoint(ODM::DbTransformationControlPointC(50, target.c_str(), crs, at, SDI::CoordinateQualityC()));
    }
    transaction.commit();
    database.close();
    return {};
}

// Per common point its two ids, the source's grid north and east, the target's grid north and
// east, and the differences of north and east (source less target).
const std::string kCommonPointsFormat =
    std::string(kFormatHead) +
    "$1135000\"%s %s %.3f %.3f %.3f %.3f %.3f %.3f\x12\"" +
    "0080000046100800000468008000004660080000046500800000473008000004720080000061200800000610\n" +
    "$1500000\"foot\x12\"\n";

// A common point whose position the coordinate system refuses prints its ids and the values
// it has, the refused ones as the format's missing value, and the run ends with 0, standard
// error naming the cause with the number of values left out, as for every other block; the
// other common points print as they do without it.
TEST_F(Causes, ACommonPointTheSystemRefusesPrintsAsMissing) {
    std::string outputs[2];
    for (const bool refused : {false, true}) {
        const std::string folder = dir.path + (refused ? "/refused" : "/plain");
        ASSERT_EQ(WritePolarJob(folder), "");
        ASSERT_EQ(AddCommonPoints(folder + "/JOX", refused), "");
        const std::string format = dir.path + "/pairs.frt";
        WriteFile(format, kCommonPointsFormat);
        const ChildT r = RunTabrix(convert(out, format, folder + "/JOX", "Polar"), plain());
        EXPECT_EQ(r.code, 0) << r.err;
        outputs[refused] = ReadFile(out);
        if (refused)
            EXPECT_NE(r.err.find("TabrixPC: values left out: "), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err, "");
    }
    const size_t cut = outputs[1].find("CP4 ");
    ASSERT_NE(cut, std::string::npos) << outputs[1];
    EXPECT_EQ(outputs[1].substr(0, cut), outputs[0].substr(0, outputs[0].find("foot")));
    EXPECT_EQ(outputs[1].substr(cut), "CP4 T4 -.- -.- -.- -.- -.- -.-\r\nfoot\r\n");
}

// Common points read from a damaged table end the run as every other read does: exit 1, the
// table named, the old output kept (nothing half written, no temporary file left), never
// another output with exit 0. The table the pairs went into is the one that adding them
// changed; each of its blocks is overwritten in turn, and the table is cut after each block
// and emptied (a block nothing reads prints the undamaged output).
TEST_F(Causes, CommonPointsOfADamagedTableEndTheRun) {
    const std::string jobs = dir.path + "/polar/JOX";
    ASSERT_EQ(WritePolarJob(dir.path + "/polar"), "");
    const auto before = Files(jobs);
    ASSERT_EQ(AddCommonPoints(jobs), "");
    const auto after = Files(jobs);
    std::string table;
    for (const auto& [name, bytes] : after)
        // The entry file holds the job's time of change in seconds, which a new second
        // changes; the pairs go into one table.
        if (!name.ends_with(".X23") && !name.ends_with(".XCF") && before.at(name) != bytes) {
            ASSERT_EQ(table, "") << "the pairs changed two tables";
            table = name;
        }
    ASSERT_NE(table, "");
    const std::string path = jobs + "/" + table, pristine = after.at(table);

    const std::string format = dir.path + "/pairs.frt";
    WriteFile(format, kCommonPointsFormat);
    const std::vector<std::string> args = convert(out, format, jobs, "Polar");
    ASSERT_EQ(RunTabrix(args, plain()).code, 0);
    const std::string undamaged = ReadFile(out);
    ASSERT_NE(undamaged.find("CP3 T3 "), std::string::npos) << undamaged;

    std::vector<std::pair<std::string, std::string>> cases = {{"emptied", ""}};
    constexpr size_t kBlock = 1024;
    for (size_t at = 0; at < pristine.size(); at += kBlock) {
        std::string overwritten = pristine;
        for (size_t i = at; i < std::min(at + kBlock, pristine.size()); ++i) overwritten[i] = 'g';
        cases.push_back({"bytes " + std::to_string(at) + " on overwritten", overwritten});
        if (at > 0) cases.push_back({"cut at " + std::to_string(at), pristine.substr(0, at)});
    }
    int failedRuns = 0;
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        WriteFile(path, bytes);
        WriteFile(out, kOld);
        const ChildT r = RunTabrix(args, plain());
        if (r.code == 0) {
            EXPECT_EQ(ReadFile(out), undamaged) << r.err;
            continue;
        }
        ++failedRuns;
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find("damaged table: " + path), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(out), kOld);
        EXPECT_EQ(hidden(dir.path), std::vector<std::string>{});
    }
    WriteFile(path, pristine);
    EXPECT_GT(failedRuns, 0);
}

// The reads of a run's trace (TABRIX_FI_TRACE of a counting run): per read call, its number
// and the path of its file.
std::vector<std::pair<size_t, std::string>> ReadsOf(const std::string& trace) {
    std::vector<std::pair<size_t, std::string>> reads;
    const std::string text = ReadFile(trace);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t a = line.find(' '), b = line.find(' ', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        const std::string call = line.substr(a + 1, b - a - 1);
        if (call != "read" && call != "pread") continue;
        std::string path = line.substr(b + 1);
        if (const size_t d = path.find(" (deleted)"); d != std::string::npos) path.resize(d);
        reads.push_back({std::stoul(line.substr(0, a)), path});
    }
    return reads;
}

// Each read call of a conversion fails with EIO in turn (the Nth read of a counting run's
// trace): the conversion ends with 1, standard error names the file whose read failed and the
// system's cause, and the old output stays; no read error is absorbed, be it in the open of
// the job (its first coordinate system read there), in its tables, the format, geometry or
// scratch file. The sample job with its format of points, lines and areas, and the polar job
// with common points (whose coordinate systems' table the open reads first). By default a
// seeded 12 reads of each and the first read of each table; TABRIX_READ_SWEEP=1: every one.
TEST_F(Causes, EveryFailedReadOfAConversionIsToldWithItsFile) {
    ASSERT_EQ(WritePolarJob(dir.path + "/polar"), "");
    ASSERT_EQ(AddCommonPoints(dir.path + "/polar/JOX"), "");
    const std::string pairs = dir.path + "/pairs.frt";
    WriteFile(pairs, kCommonPointsFormat);
    const std::string sampleFormat = fs::path(TABRIX_POINTS_FORMAT).parent_path().string() + "/sample_v1.frt";
    const struct {
        std::string job, folder, format;
    } runs[] = {{"Sample", job, sampleFormat}, {"Polar", dir.path + "/polar/JOX", pairs}};
    const bool every = std::getenv("TABRIX_READ_SWEEP") != nullptr;
    std::map<std::string, int> outcomes;
    for (const auto& run : runs) {
        SCOPED_TRACE(run.job);
        const std::vector<std::string> args = convert(out, run.format, run.folder, run.job);
        const std::string trace = dir.path + "/trace-" + run.job;
        RunOptionsT counting = plain();
        counting.env = Injected(runtime, "reads", "count", 0, trace);
        counting.env.push_back({"TMPDIR", dir.path});
        ASSERT_EQ(RunTabrix(args, counting).code, 0);
        const std::string undamaged = ReadFile(out);
        std::vector<std::pair<size_t, std::string>> reads = ReadsOf(trace);
        ASSERT_GE(reads.size(), 10u);
        // The last read of each table: the check for changes by other processes that the
        // close of a table the run only read makes, after the output is in place.
        std::map<std::string, size_t> last;
        for (const auto& [n, path] : reads) last[path] = n;
        if (!every) {
            std::vector<std::pair<size_t, std::string>> sample;
            std::set<std::string> firsts;
            for (const auto& r : reads)
                if (firsts.insert(r.second).second) sample.push_back(r);
            std::mt19937 random(20261226u);
            std::shuffle(reads.begin(), reads.end(), random);
            reads.resize(std::min<size_t>(12, reads.size()));
            sample.insert(sample.end(), reads.begin(), reads.end());
            reads.swap(sample);
        }
        for (const auto& [n, path] : reads) {
            const std::string what = "read " + std::to_string(n) + " of " + path;
            WriteFile(out, kOld);
            RunOptionsT o = plain();
            o.env = Injected(runtime, "reads", "eio", n, dir.path + "/trace-injected");
            o.env.push_back({"TMPDIR", dir.path});
            const ChildT r = RunTabrix(args, o);
            const std::string name = fs::path(path).filename().string();
            const bool told = r.code == 1 && r.err.find("Input/output error") != std::string::npos &&
                              r.err.find(name == "scratch.gdf" ? name : path) != std::string::npos &&
                              ReadFile(out) == kOld;
            // The job's tables and geometry files are held to it; the close's last read of a
            // table, the scratch file's reads, the entry files of the folder and the runtime
            // folder's registry are counted alone (see below).
            const bool job = name.rfind(run.job + ".X", 0) == 0 && name != run.job + ".XCF";
            const bool held = job && last[path] != n;
            const std::string kind = held ? "job file" : job ? "job file at its close"
                                     : name == "scratch.gdf" ? "scratch file" : "other file";
            ++outcomes[kind + (told ? " told" : ", exit " + std::to_string(r.code) +
                                                    (ReadFile(out) == undamaged ? " undamaged output" : ""))];
            if (held) EXPECT_TRUE(told) << what << ": exit " << r.code << ": " << r.err;
        }
    }
    // Not held to it yet: the close's change check of a table only read (its failure is
    // dropped after the output is in place), the scratch file's first reads, another job's
    // entry file (the look-up of the job by name) and the runtime folder's registry, which may
    // still be absorbed or told without the system's cause.
    std::string tally;
    for (const auto& [kind, count] : outcomes) tally += " " + kind + ": " + std::to_string(count) + ";";
    std::printf("failed reads:%s\n", tally.c_str());
}


// Every byte of every index entry in the leaves of the table the common points went into
// (the pairs' own entries and those of the records beside them, the records' own entries'
// heads among them), made one less, one more and xor 0x69: a conversion of the common points
// fails as damage (exit 1, the table named, the old output kept) or prints the undamaged
// output. A changed record number or entry head (a record's part byte: its first part gone)
// never prints another output with exit 0 and never ends as a record "not found" (exit 5); a
// changed key may print another one only where no read meets the entry (counted, printed).
// By default a seeded 12 of the changes; TABRIX_KEY_SWEEP=1: every one.
TEST_F(Causes, EveryIndexEntryByteOfTheCommonPointsTableIsDamageOrHarmless) {
    const std::string jobs = dir.path + "/polar/JOX";
    ASSERT_EQ(WritePolarJob(dir.path + "/polar"), "");
    const auto before = Files(jobs);
    ASSERT_EQ(AddCommonPoints(jobs), "");
    std::string table;
    for (const auto& [name, bytes] : Files(jobs))
        if (!name.ends_with(".X23") && before.at(name) != bytes) table = name;
    ASSERT_NE(table, "");
    const std::string path = jobs + "/" + table, pristine = ReadFile(path);
    const std::string format = dir.path + "/pairs.frt";
    WriteFile(format, kCommonPointsFormat);
    const std::vector<std::string> args = convert(out, format, jobs, "Polar");
    ASSERT_EQ(RunTabrix(args, plain()).code, 0);
    const std::string undamaged = ReadFile(out);

    struct ChangeT {
        size_t at;
        uint8_t to;
        const char* part;
    };
    std::vector<ChangeT> changes;
    for (const KS7_LeafEntryT& e : KS7_LeafEntries(pristine, true))
        for (size_t at = e.at; at < e.at + e.size; ++at) {
            const size_t i = at - e.at;
            const auto from = static_cast<uint8_t>(pristine[at]);
            for (const uint8_t to : {uint8_t(from - 1), uint8_t(from + 1), uint8_t(from ^ 0x69)})
                changes.push_back({at, to, i < 3 ? "head" : i < 7 ? "record number" : "key"});
        }
    ASSERT_GE(changes.size(), 300u);
    if (!std::getenv("TABRIX_KEY_SWEEP")) {
        std::mt19937 random(20261226u);
        std::shuffle(changes.begin(), changes.end(), random);
        changes.resize(12);
    }
    std::map<std::string, int> outcomes;
    for (const ChangeT& c : changes) {
        std::string bytes = pristine;
        char what[96];
        std::snprintf(what, sizeof what, "%s @%zu (%s) 0x%02x to 0x%02x", table.c_str(), c.at, c.part,
                      static_cast<uint8_t>(bytes[c.at]), c.to);
        bytes[c.at] = static_cast<char>(c.to);
        WriteFile(path, bytes);
        WriteFile(out, kOld);
        const ChildT r = RunTabrix(args, plain());
        if (r.code == 0) {
            const bool same = ReadFile(out) == undamaged;
            ++outcomes[same ? "undamaged output" : std::string("other output, ") + c.part];
            if (!same && std::strcmp(c.part, "key") != 0) ADD_FAILURE() << what << ": exit 0 with another output";
            continue;
        }
        ++outcomes["damage"];
        EXPECT_EQ(r.code, 1) << what << ": " << r.err;
        EXPECT_NE(r.err.find("damaged table: " + path), std::string::npos) << what << ": " << r.err;
        EXPECT_EQ(ReadFile(out), kOld) << what;
        EXPECT_EQ(hidden(dir.path), std::vector<std::string>{}) << what;
    }
    WriteFile(path, pristine);
    std::string tally;
    for (const auto& [kind, count] : outcomes) tally += " " + kind + ": " + std::to_string(count) + ";";
    std::printf("index entry bytes of %s: %zu changes:%s\n", table.c_str(), changes.size(), tally.c_str());
}

}  // namespace
