// What a conversion reads is never written, and every refusal names its real cause: the
// output onto a file the conversion reads, unreadable job files, entry files and folders,
// other kinds of file in a table's place, an unwritable temporary folder; the job list over
// a folder with jobs it cannot read; appends that run at once into one output; the batch
// mode's failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include <sys/stat.h>

#include "ProgramRun.h"
#include "TabrixPC_Inputs.h"
#include "project/KS7_SharedTable.h"

namespace {

using namespace frontendtest;

// Every file of a folder tree and its bytes (a link as the text it holds), but for the
// program's runtime folder.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
        const std::string name = e.path().string().substr(folder.size());
        if (name.rfind("/runtime", 0) == 0) continue;
        if (e.is_symlink())
            files[name] = "link:" + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            files[name] = ReadFile(e.path().string());
        else
            files[name] = "kind";
    }
    return files;
}

// Gives everyone every right on the tree (a child that dropped root's rights works in it).
void OpenToAll(const std::string& folder) {
    fs::permissions(folder, fs::perms::all);
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::all);
}

class Inputs : public Console {
protected:
    void SetUp() override {
        Console::SetUp();
        job = dir.path + "/JOX";
        fs::copy(jobs(), job);
        format = dir.path + "/format.frt";
        fs::copy_file(TABRIX_POINTS_FORMAT, format);
        out = dir.path + "/out.txt";
        WriteFile(out, kOld);
        // A runtime folder of the user the program runs as.
        runtime = dir.path + "/runtime";
        fs::create_directory(runtime);
        OpenToAll(dir.path);
        if (UnprivilegedUser() != -1) ASSERT_EQ(chown(runtime.c_str(), kNobody, kNobody), 0);
        fs::permissions(runtime, fs::perms::owner_all);
    }
    void TearDown() override {
        // A folder made unsearchable must be removable again.
        std::error_code ec;
        fs::permissions(job, fs::perms::owner_all, ec);
    }
    // Why the unprivileged child cannot run the program on the test's folders (the test
    // skips), or empty.
    std::string unreachable() const { return UnreachableForUser(UnprivilegedUser(), {dir.path, job, runtime}); }
    RunOptionsT unprivileged() const {
        RunOptionsT o;
        o.uid = UnprivilegedUser();
        // The test's own TMPDIR may be closed to that user.
        o.env = {{"XDG_RUNTIME_DIR", runtime}, {"TMPDIR", dir.path}};
        return o;
    }

    static constexpr const char* kOld = "old output\r\n";
    std::string job, format, out, runtime;
};

// Each case: how the job folder (or the temporary folder) is spoilt, the output the run is
// given, the exit code and the words of the cause. The job folder stays byte for byte the
// same, and so do the format file and an old output.
TEST_F(Inputs, RefusalsNameTheirCauseAndTouchNothing) {
    if (const std::string why = unreachable(); !why.empty()) GTEST_SKIP() << why;
    const std::string link = dir.path + "/link.txt", tmp = dir.path + "/tmp";
    struct CaseT {
        const char* name;
        std::function<void()> spoil;
        std::string output;
        int code;
        std::vector<std::string> words;
    };
    const std::vector<CaseT> cases = {
        {"output onto a table", [] {}, job + "/Sample.X06", 3, {job + "/Sample.X06", "which the conversion reads"}},
        {"output through a link", [&] { fs::create_symlink(job + "/Sample.X01", link); }, link, 3,
         {link, job + "/Sample.X01", "refused, nothing was written"}},
        {"output onto the format file", [] {}, format, 3, {format, "which the conversion reads"}},
        {"unreadable table", [&] { fs::permissions(job + "/Sample.X06", fs::perms::none); }, out, 5,
         {"job file: " + job + "/Sample.X06", "Permission denied"}},
        {"unreadable entry file", [&] { fs::permissions(job + "/Sample.XCF", fs::perms::none); }, out, 5,
         {"job entry file: " + job + "/Sample.XCF", "Permission denied"}},
        {"unsearchable folder",
         [&] { fs::permissions(job, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read); }, out, 5,
         {"job folder: " + job, "Permission denied"}},
        {"directory as a table", [&] { fs::remove(job + "/Sample.X06"), fs::create_directory(job + "/Sample.X06"); },
         out, 5, {job + "/Sample.X06", "not a regular file (a directory)"}},
        {"FIFO as a table", [&] { fs::remove(job + "/Sample.X06"), mkfifo((job + "/Sample.X06").c_str(), 0666); },
         out, 5, {job + "/Sample.X06", "not a regular file (a FIFO)"}},
        {"dangling link as a table",
         [&] { fs::remove(job + "/Sample.X06"), fs::create_symlink(dir.path + "/gone", job + "/Sample.X06"); }, out, 5,
         {"job file: " + job + "/Sample.X06", "a link that leads nowhere (to " + dir.path + "/gone: No such file"}},
        {"dangling link as the entry file",
         [&] { fs::remove(job + "/Sample.XCF"), fs::create_symlink(dir.path + "/gone", job + "/Sample.XCF"); }, out, 5,
         {"job entry file: " + job + "/Sample.XCF",
          "a link that leads nowhere (to " + dir.path + "/gone: No such file"}},
        {"device as a table", [&] { fs::remove(job + "/Sample.X06"), fs::create_symlink("/dev/zero", job + "/Sample.X06"); },
         out, 5, {job + "/Sample.X06", "not a regular file (a character device)"}},
        {"unwritable TMPDIR", [&] { fs::create_directory(tmp), fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_exec); },
         out, 1, {"temporary folder: " + tmp, "TMPDIR", "Permission denied"}},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        const auto before = Snapshot(dir.path);
        RunOptionsT o = unprivileged();
        if (fs::exists(tmp)) o.env.push_back({"TMPDIR", tmp});
        const ChildT r = RunTabrix(convert(c.output, format, job), o);
        ASSERT_NE(r.code, 125) << "the child could not drop root's rights";
        EXPECT_EQ(r.code, c.code) << r.err;
        for (const std::string& w : c.words) EXPECT_NE(r.err.find(w), std::string::npos) << w << " in " << r.err;
        EXPECT_EQ(r.err.find('\\'), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
        EXPECT_TRUE(Snapshot(dir.path) == before);
        EXPECT_EQ(ReadFile(out), kOld);
        // The next case begins with the job as it was.
        std::error_code ec;
        fs::permissions(job, fs::perms::all, ec);
        fs::remove_all(job);
        fs::copy(jobs(), job);
        OpenToAll(job);
        fs::remove_all(tmp, ec);
        fs::remove(link, ec);
    }
    // The intact job converts in the same set-up, so that every refusal above was the case's.
    const ChildT ok = RunTabrix(convert(out, format, job), unprivileged());
    EXPECT_EQ(ok.code, 0) << ok.err;
}

// The job list keeps the lines of the jobs it can read and names each job it cannot read on
// standard error, with the cause; it still ends with 0.
TEST_F(Inputs, JobListNamesTheJobsItLeavesOut) {
    if (const std::string why = unreachable(); !why.empty()) GTEST_SKIP() << why;
    const std::string whole = dir.path + "/whole.txt", part = dir.path + "/part.txt";
    const ChildT all = RunTabrix({"/p", job, "/l", whole}, unprivileged());
    ASSERT_EQ(all.code, 0) << all.err;
    fs::permissions(job + "/Coords.XCF", fs::perms::none);
    WriteFile(job + "/Bogus.XCF", "not an entry file");
    fs::permissions(job + "/Bogus.XCF", fs::perms::all);
    // A job whose coordinate-system table cannot be read keeps its line, and is named.
    fs::permissions(job + "/Sample.X18", fs::perms::none);
    const ChildT r = RunTabrix({"/p", job, "/l", part}, unprivileged());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("job list: job Sample: listed without its geoid and LGRM files, a file cannot be read: " +
                         job + "/Sample.X18: Permission denied"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("job list: " + job + "/Coords.XCF: not listed: Permission denied"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("job list: " + job + "/Bogus.XCF: not listed: damaged"), std::string::npos) << r.err;
    // The lines of the others, as the whole list gives them.
    std::string expected;
    const std::string wholeText = ReadFile(whole);
    for (size_t at = 0; at < wholeText.size();) {
        const size_t end = wholeText.find("\r\n", at) + 2;
        const std::string line = wholeText.substr(at, end - at);
        if (line.rfind("\"Coords\"", 0) != 0) expected += line;
        at = end;
    }
    EXPECT_EQ(ReadFile(part), expected);
    // Nor may the list replace a file of the jobs.
    const auto before = Snapshot(job);
    const ChildT onto = RunTabrix({"/p", job, "/l", job + "/Sample.X01"}, unprivileged());
    EXPECT_EQ(onto.code, 3);
    EXPECT_NE(onto.err.find("refused, nothing was written"), std::string::npos) << onto.err;
    EXPECT_TRUE(Snapshot(job) == before);
}

// Each kind of damage to one job's files, on each of its files, beside healthy jobs: the job
// list ends with 0 and holds the other jobs' lines as the whole list gives them; the damaged
// job is named on standard error with its file and cause wherever its line is missing or
// lacks its model files. A damaged entry leaves the job out, named with the entry file.
TEST_F(Inputs, TheJobListSurvivesEachKindOfDamagedJob) {
    if (const std::string why = unreachable(); !why.empty()) GTEST_SKIP() << why;
    const std::string list = dir.path + "/jobs.txt";
    const ChildT whole = RunTabrix({"/p", job, "/l", list}, unprivileged());
    ASSERT_EQ(whole.code, 0) << whole.err;
    std::map<std::string, std::string> lines;   // job name: its line
    const std::string wholeText = ReadFile(list);
    for (size_t at = 0; at < wholeText.size();) {
        const size_t end = wholeText.find("\r\n", at) + 2;
        const std::string line = wholeText.substr(at, end - at);
        lines[line.substr(1, line.find('"', 1) - 1)] = line;
        at = end;
    }
    ASSERT_EQ(lines.count("Sample"), 1u) << wholeText;
    ASSERT_GE(lines.size(), 3u) << wholeText;
    struct DamageT {
        const char* name;
        std::function<void(const std::string&)> spoil;
    };
    const std::vector<DamageT> damages = {
        {"emptied", [](const std::string& f) { WriteFile(f, ""); }},
        {"removed", [](const std::string& f) { fs::remove(f); }},
        {"unreadable", [](const std::string& f) { fs::permissions(f, fs::perms::none); }},
        {"bytes not its own", [](const std::string& f) {
             std::string bytes = ReadFile(f);
             for (size_t i = 0; i < bytes.size(); i += 7) bytes[i] = char(bytes[i] ^ 0x69);
             WriteFile(f, bytes);
         }},
        {"a dangling link", [&](const std::string& f) { fs::remove(f), fs::create_symlink(dir.path + "/gone", f); }},
        {"a directory", [](const std::string& f) { fs::remove(f), fs::create_directory(f); }},
    };
    const std::vector<std::string> files = TabrixInputs::FilesOfJob(TabrixInputs::FolderEntries(job), "Sample");
    ASSERT_GE(files.size(), 10u);
    for (const std::string& file : files) {
        const bool entry = fs::path(file).extension() == ".XCF";
        for (const DamageT& d : damages) {
            SCOPED_TRACE(file + " " + d.name);
            d.spoil(file);
            const ChildT r = RunTabrix({"/p", job, "/l", list}, unprivileged());
            EXPECT_EQ(r.code, 0) << r.err;
            const std::string got = ReadFile(list);
            for (const auto& [name, line] : lines)
                if (name != "Sample") EXPECT_NE(got.find(line), std::string::npos) << name << " in " << got;
            if (entry) {
                // A job without its entry file is no job; any other entry is named.
                EXPECT_EQ(got.find("\"Sample\""), std::string::npos) << got;
                if (std::string(d.name) != "removed")
                    EXPECT_NE(r.err.find("job list: " + file + ": not listed: "), std::string::npos) << r.err;
            } else if (got.find(lines["Sample"]) == std::string::npos) {
                EXPECT_NE(got.find("\"Sample\""), std::string::npos) << got;
                EXPECT_NE(r.err.find("job list: job Sample: listed without its geoid and LGRM files, "),
                          std::string::npos)
                    << r.err;
            }
            // A file the system refused is named with the system's cause.
            if (std::string(d.name) == "unreadable")
                EXPECT_NE(r.err.find(file + (entry ? ": not listed" : "") + ": Permission denied"), std::string::npos)
                    << r.err;
            if (entry && std::string(d.name) == "a dangling link")
                EXPECT_NE(r.err.find("a link that leads nowhere (to " + dir.path + "/gone: No such file or directory)"),
                          std::string::npos)
                    << r.err;
            std::error_code ec;
            fs::remove_all(file, ec);
            fs::copy_file(jobs() + "/" + fs::path(file).filename().string(), file);
            fs::permissions(file, fs::perms::all);
        }
    }
}

// The batch converts every job the list holds, and ends with 1 when one was left out or
// failed: each kind of damaged job beside the healthy ones, whose outputs are written.
TEST_F(Inputs, TheBatchConvertsTheJobsBesideADamagedOne) {
    if (const std::string why = unreachable(); !why.empty()) GTEST_SKIP() << why;
    const std::string project = dir.path + "/project";
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> damages = {
        {"an emptied table", [](const std::string& jox) { WriteFile(jox + "/Sample.X18", ""); }},
        {"an unreadable table", [](const std::string& jox) { fs::permissions(jox + "/Sample.X06", fs::perms::none); }},
        {"a damaged entry", [](const std::string& jox) { WriteFile(jox + "/Sample.XCF", "not an entry file"); }},
        {"a dangling entry link",
         [](const std::string& jox) { fs::remove(jox + "/Sample.XCF"), fs::create_symlink("gone", jox + "/Sample.XCF"); }},
    };
    for (const auto& [name, spoil] : damages) {
        SCOPED_TRACE(name);
        std::error_code ec;
        fs::remove_all(project, ec);
        fs::create_directories(project + "/CONVERT");
        fs::create_directories(project + "/DATA");
        fs::copy(job, project + "/JOX");
        fs::copy_file(format, project + "/CONVERT/points.frt");
        OpenToAll(project);
        spoil(project + "/JOX");
        const ChildT r = RunTabrix({"/p", project, "/d", "Dev", "/f", "points.frt", "/s", "1", "/r", "1"}, unprivileged());
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find("Sample"), std::string::npos) << r.err;
        for (const char* healthy : {"Coords", "Second"}) {
            const std::string output = project + "/DATA/" + healthy + "_points_ALL_ID_SUAll.txt";
            EXPECT_TRUE(fs::exists(output)) << output << "\n" << r.err;
        }
        fs::permissions(project + "/JOX/Sample.X06", fs::perms::all, ec);
    }
    std::error_code ec;
    fs::remove_all(project, ec);
}

// An entry file that the store's listing did not give is read again: one that holds a whole
// entry now (made or replaced by a writer while the folder was listed) is in use, never
// damaged; one whose bytes are no entry is damaged; one whose base name the store never
// lists (too long) is neither, whatever it holds; a listed one is not named.
TEST_F(Inputs, AnUnlistedWholeEntryIsInUseNotDamaged) {
    fs::copy_file(job + "/Sample.XCF", job + "/Made.XCF");
    WriteFile(job + "/Bogus.XCF", "not an entry file");
    const std::string longName = std::string(65, 'L') + ".XCF";
    fs::copy_file(job + "/Sample.XCF", job + "/" + longName);
    const auto found = TabrixInputs::UnlistedEntryFiles(TabrixInputs::FolderEntries(job),
                                                        {"Sample", "Coords", "Second", "Typed"});
    std::map<std::string, TabrixInputs::UnlistedT> byName;
    for (const auto& u : found) byName[fs::path(u.path).filename().string()] = u;
    ASSERT_EQ(byName.size(), 3u);
    EXPECT_FALSE(byName[longName].inUse);
    EXPECT_EQ(byName[longName].cause, "not listed: its base name is longer than 64 characters");
    EXPECT_TRUE(byName["Made.XCF"].inUse);
    EXPECT_EQ(byName["Made.XCF"].jobName, "Sample");
    EXPECT_EQ(byName["Made.XCF"].cause, "in use: a writer made or replaced it while the folder was listed");
    EXPECT_FALSE(byName["Bogus.XCF"].inUse);
    EXPECT_EQ(byName["Bogus.XCF"].cause, "damaged: it was read, and its bytes are not a job's entry");
}

// Four runs appending into one output at once, over ten rounds: every run is in the output,
// whole, behind the old content, and every run ends with 0.
TEST_F(Inputs, ConcurrentAppendsLoseNoRun) {
    // A job is open in one process at a time: each run has a job folder of its own.
    const std::vector<std::string> names = {"Sample", "Coords", "Sample", "Coords"};
    for (size_t i = 0; i < names.size(); ++i) fs::copy(job, job + std::to_string(i));
    std::map<std::string, std::string> single;
    for (const std::string& n : {"Sample", "Coords"}) {
        const std::string one = dir.path + "/" + n + ".txt";
        const ChildT r = RunTabrix(convert(one, format, job, n));
        ASSERT_EQ(r.code, 0) << r.err;
        single[n] = ReadFile(one);
        ASSERT_FALSE(single[n].empty());
    }
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        WriteFile(out, kOld);
        std::vector<ChildT> results(names.size());
        std::vector<std::thread> runs;
        for (size_t i = 0; i < names.size(); ++i)
            runs.emplace_back([&, i] {
                std::vector<std::string> args = convert(out, format, job + std::to_string(i), names[i]);
                args.insert(args.end(), {"/a", "1"});
                results[i] = RunTabrix(args);
            });
        for (std::thread& t : runs) t.join();
        for (const ChildT& r : results) EXPECT_EQ(r.code, 0) << r.err;
        // The old content, then the four runs in some order.
        const std::string all = ReadFile(out);
        ASSERT_EQ(all.rfind(kOld, 0), 0u);
        std::string rest = all.substr(std::string(kOld).size());
        std::vector<std::string> order = names;
        std::sort(order.begin(), order.end());
        bool found = false;
        do {
            std::string joined;
            for (const std::string& n : order) joined += single[n];
            found = found || joined == rest;
        } while (!found && std::next_permutation(order.begin(), order.end()));
        EXPECT_TRUE(found) << all.size() << " bytes; one run is " << single["Sample"].size() << " and "
                           << single["Coords"].size();
        EXPECT_TRUE(hidden(dir.path).empty());
    }
}

// More than 100 jobs open at once in one runtime folder: the refusal names the limit of the
// record store's shared table, not a lack of memory.
TEST_F(Inputs, AFullSharedTableIsNamedAsSuch) {
    const std::string own = dir.path + "/own-runtime";
    fs::create_directory(own);
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    // A process that holds the table full, with entries of its own (alive, so not purged).
    const pid_t holder = fork();
    if (holder == 0) {
        KS7_InitProcess(false);
        setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
        bool ok = KS7_InitProcess(true);
        for (int i = 0; ok && i < KS7_SHARED_MAX_ENTRIES; ++i) {
            const std::string name = "held" + std::to_string(i);
            ok = KS7_RegisterOpenProject(KS7_MakeSharedEntry("/nowhere", name.c_str(), name.c_str())) == 0;
        }
        char c = ok ? 1 : 0;
        (void)!write(ready[1], &c, 1);
        (void)!read(done[0], &c, 1);
        KS7_InitProcess(false);  // the last user: the table goes
        _exit(0);
    }
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    RunOptionsT o;
    o.env = {{"XDG_RUNTIME_DIR", own}};
    const ChildT r = c == 1 ? RunTabrix(convert(out, format, job), o) : ChildT{};
    EXPECT_EQ(write(done[1], "x", 1), 1);
    int status = 0;
    waitpid(holder, &status, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
    ASSERT_EQ(c, 1) << "the holder could not fill the table";
    EXPECT_EQ(r.code, 5) << r.err;
    EXPECT_NE(r.err.find("shared table of open jobs is full: at most 100 jobs may be open at once in one "
                         "runtime folder (" + own + "/tabrix)"),
              std::string::npos)
        << r.err;
    // The limit is the cause: no lack of memory is told before it.
    EXPECT_EQ(r.err.find("Cannot allocate memory"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(out), kOld);
}

// Something at the shared table's name that is no table file (here a folder): the run ends
// with 5, naming the table's file and why, and leaves the older output as it was.
TEST_F(Inputs, ATableFileThatIsNoneIsNamed) {
    const std::string own = dir.path + "/own-runtime";
    fs::create_directories(own + "/tabrix/DBM_FMObjPMTable");
    fs::permissions(own + "/tabrix", fs::perms::owner_all, fs::perm_options::replace);
    RunOptionsT o;
    o.env = {{"XDG_RUNTIME_DIR", own}};
    const ChildT r = RunTabrix(convert(out, format, job), o);
    EXPECT_EQ(r.code, 5) << r.err;
    EXPECT_NE(r.err.find(own + "/tabrix/DBM_FMObjPMTable: " + std::strerror(EISDIR)), std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFile(out), kOld);
    EXPECT_TRUE(fs::is_directory(own + "/tabrix/DBM_FMObjPMTable"));
}

// A failed sync names its file: the output's (the old output stays, no temporary file is
// left) and the id registry's in the runtime folder (not the job folder). The Nth call is
// failed with EIO by the fault injector, N found in a counting run's trace.
TEST_F(Inputs, FailedSyncsNameTheirFile) {
    const std::string trace = dir.path + "/trace";
    auto run = [&](const std::string& mode, size_t at) {
        // A fresh runtime folder: each run writes the id registry anew.
        std::error_code ec;
        fs::remove_all(runtime + "/tabrix", ec);
        RunOptionsT o;
        o.env = {{"XDG_RUNTIME_DIR", runtime}, {"LD_PRELOAD", TABRIX_FAULTINJECT},
                 {"ASAN_OPTIONS", std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") +
                                      ":verify_asan_link_order=0"},
                 {"TABRIX_FI_MODE", mode}, {"TABRIX_FI_AT", std::to_string(at)}, {"TABRIX_FI_TRACE", trace}};
        return RunTabrix(convert(out, format, job), o);
    };
    ASSERT_EQ(run("count", 0).code, 0);
    // The number of the first call of each kind on a file whose name holds the text.
    const std::string calls = ReadFile(trace);
    auto callOn = [&](const std::string& call, const std::string& file) -> size_t {
        for (size_t at = 0; at < calls.size();) {
            const size_t end = calls.find('\n', at);
            const std::string line = calls.substr(at, end - at);
            const size_t space = line.find(' ');
            if (line.find(" " + call + " ") == space && line.find(file) != std::string::npos)
                return std::stoul(line.substr(0, space));
            at = end == std::string::npos ? calls.size() : end + 1;
        }
        return 0;
    };
    const size_t outputSync = callOn("fsync", "/.out.txt."), registrySync = callOn("fdatasync", "/DBM.LST");
    ASSERT_GT(outputSync, 0u) << calls;
    ASSERT_GT(registrySync, 0u) << calls;
    WriteFile(out, kOld);

    const ChildT output = run("eio", outputSync);
    EXPECT_NE(output.code, 0);
    EXPECT_NE(output.err.find("output file: " + out), std::string::npos) << output.err;
    EXPECT_NE(output.err.find("Input/output error"), std::string::npos) << output.err;
    EXPECT_EQ(ReadFile(out), kOld);
    EXPECT_TRUE(hidden(dir.path).empty());

    const ChildT registry = run("eio", registrySync);
    EXPECT_EQ(registry.code, 5);
    EXPECT_NE(registry.err.find("id registry: " + runtime + "/tabrix/DBM.LST"), std::string::npos) << registry.err;
    EXPECT_NE(registry.err.find("could not be updated: Input/output error"), std::string::npos) << registry.err;
    EXPECT_EQ(registry.err.find("job folder"), std::string::npos) << registry.err;
    EXPECT_EQ(ReadFile(out), kOld);
}

// The batch mode ends with 0 only when everything was done: a failed job list gives its
// code, a failed conversion 1, each failure named on standard error.
TEST_F(Inputs, BatchModeReportsItsFailures) {
    const std::string project = dir.path + "/project";
    fs::create_directories(project + "/CONVERT");
    fs::create_directories(project + "/DATA");
    // No job folder: the job list fails.
    const ChildT noJobs = RunTabrix({"/p", project, "/d", "Dev"});
    EXPECT_EQ(noJobs.code, 7) << noJobs.out;
    EXPECT_NE(noJobs.out.find("Writing Joblist failed, cannot continue!"), std::string::npos);
    EXPECT_NE(noJobs.err.find("job folder"), std::string::npos) << noJobs.err;
    // An empty job folder: no job found.
    fs::create_directory(project + "/JOX");
    EXPECT_EQ(RunTabrix({"/p", project, "/d", "Dev"}).code, 16);
    fs::remove(project + "/JOX");
    fs::copy(job, project + "/JOX");
    fs::copy_file(format, project + "/CONVERT/good.frt");
    // Every run of the good format succeeds.
    const ChildT good = RunTabrix({"/p", project, "/d", "Dev", "/s", "1", "/r", "1"});
    EXPECT_EQ(good.code, 0) << good.err;
    EXPECT_EQ(good.err, "");
    // A format that does not convert fails its runs, and the batch.
    WriteFile(project + "/CONVERT/bad.frt", "@t:FRT\nbad\n");
    const ChildT bad = RunTabrix({"/p", project, "/d", "Dev", "/s", "1", "/r", "1"});
    EXPECT_EQ(bad.code, 1) << bad.out;
    EXPECT_NE(bad.err.find("batch run: Sample with bad (ALL, ID, SUAll): exit code 1; format file"), std::string::npos)
        << bad.err;
    EXPECT_EQ(bad.err.find("with good"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("conversions failed"), std::string::npos) << bad.err;
    EXPECT_TRUE(fs::exists(project + "/DATA/Sample_good_ALL_ID_SUAll.txt"));
    // A log whose name leads to a file of a job is not written: the batch says so, converts
    // and ends with 1, and the job's file stays as it was.
    fs::remove(project + "/CONVERT/bad.frt");
    const std::string log = project + "/DATA/TabrixPC_overview.log", table = project + "/JOX/Sample.X01";
    fs::remove(log);
    fs::create_symlink(table, log);
    const std::string before = ReadFile(table);
    const ChildT linked = RunTabrix({"/p", project, "/d", "Dev", "/s", "1", "/r", "1"});
    EXPECT_EQ(linked.code, 1) << linked.err;
    EXPECT_NE(linked.err.find("batch log: " + log + ": leads to " + table + ", a file of the store: refused"),
              std::string::npos)
        << linked.err;
    EXPECT_NE(linked.err.find("its log was refused"), std::string::npos) << linked.err;
    EXPECT_TRUE(ReadFile(table) == before);
    EXPECT_TRUE(fs::exists(project + "/DATA/Sample_good_ALL_ID_SUAll.txt"));
}

// A batch whose overview log cannot be opened is refused before it writes anything: exit 3,
// the log named with the system's cause, the old job list and every other file of the output
// folder as they were. The log's name a folder, a link that leads into no folder, a pipe
// without a reader; with a log it can open, the same batch converts.
TEST_F(Inputs, ABatchWhoseLogCannotBeOpenedWritesNothing) {
    const std::string project = dir.path + "/project", data = project + "/DATA";
    fs::create_directories(project + "/CONVERT");
    fs::create_directories(data);
    fs::copy(job, project + "/JOX");
    fs::copy_file(format, project + "/CONVERT/good.frt");
    WriteFile(data + "/JobList.txt", "old list\r\n");
    const std::string log = data + "/TabrixPC_overview.log";
    // Every entry of the output folder: its name, kind and bytes.
    const auto entries = [&data] {
        std::map<std::string, std::string> found;
        for (const auto& e : fs::directory_iterator(data)) {
            const fs::file_status s = e.symlink_status();
            found[e.path().filename().string()] = fs::is_regular_file(s) ? ReadFile(e.path().string())
                                                  : fs::is_symlink(s)    ? "link " + fs::read_symlink(e.path()).string()
                                                                         : "kind " + std::to_string(int(s.type()));
        }
        return found;
    };
    const struct {
        const char* name;
        std::function<void()> make;
        std::string cause;
    } cases[] = {
        {"a folder", [&] { fs::create_directory(log); }, "Is a directory"},
        {"a link into no folder", [&] { fs::create_symlink(dir.path + "/none/log.txt", log); },
         "No such file or directory"},
        {"a pipe", [&] { ASSERT_EQ(mkfifo(log.c_str(), 0600), 0); }, "No such device or address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const auto before = entries();
        const ChildT r = RunTabrix({"/p", project, "/d", "Dev", "/s", "1", "/r", "1"});
        EXPECT_EQ(r.code, 3) << r.err;
        EXPECT_NE(r.out.find("Error 3:  File generation failed"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Writing Joblist"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("batch log: " + log + ": cannot be opened: " + c.cause + ": refused, nothing was written"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(entries(), before);
        fs::remove(log);
    }
    const ChildT good = RunTabrix({"/p", project, "/d", "Dev", "/s", "1", "/r", "1"});
    EXPECT_EQ(good.code, 0) << good.err;
    EXPECT_EQ(ReadFile(log), "No Error occured!");
    EXPECT_TRUE(fs::exists(data + "/Sample_good_ALL_ID_SUAll.txt"));
}

}  // namespace

