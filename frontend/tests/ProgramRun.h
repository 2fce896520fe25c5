// Shared by the tests that run the built program on a real sample job: the run of the program
// in a child (its output, error output, exit code and peak memory) and a fixture with one
// sample job folder written by the sample writer for every test of a suite.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FrontendTestSupport.h"
#include "KS7_OtherUser.h"

namespace frontendtest {

namespace fs = std::filesystem;

// A whole file read in large pieces (the tests' large outputs).
inline std::string ReadLarge(const std::string& path) {
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return bytes;
    char buf[1 << 16];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
    close(fd);
    return bytes;
}

struct ChildT {
    std::string out;
    std::string err;
    int code = -1;        // the exit code, or -1 when a signal ended it
    long maxRssKb = 0;    // the child's peak resident memory
};

struct RunOptionsT {
    std::string cwd = "/";
    int stdinFd = -1;      // default /dev/null
    int stdoutFd = -1;     // default a file that is read back
    rlim_t fileSizeLimit = RLIM_INFINITY;
    // Called with the child's pid while it runs (the child's own files are given).
    std::function<void(pid_t)> whileRunning;
    // Set in the child's environment.
    std::vector<std::pair<std::string, std::string>> env;
    // The child runs as this user and group (setgid, setuid) when it is not -1: root reads
    // every file, so a test of unreadable files drops root's rights. A child that cannot
    // drop them ends with 125.
    int uid = -1;
};

// The user a test of unreadable files runs the program as: "nobody" when the tests run as
// root, else -1 (the test's own user cannot read a file of mode 0).
constexpr int kNobody = static_cast<int>(ks7test::kNobody);
inline int UnprivilegedUser() { return ::geteuid() == 0 ? kNobody : -1; }

// The program as the user runs it: itself, or a copy where the user reaches it; empty when
// there is none (UnreachableForUser says why).
inline std::string ProgramForUser(int uid) {
    return uid == -1 ? std::string(TABRIXPC_BINARY)
                     : ks7test::ForUser(static_cast<uid_t>(uid)).place(TABRIXPC_BINARY, true);
}
// Why a child of the user cannot run the program on the folders given (skip the test), or
// empty.
inline std::string UnreachableForUser(int uid, const std::vector<std::string>& folders) {
    if (uid == -1) return {};
    if (ProgramForUser(uid).empty()) return ks7test::ForUser(static_cast<uid_t>(uid)).why();
    return ks7test::ForUser(static_cast<uid_t>(uid)).unsearchable(folders);
}

inline ChildT RunTabrix(const std::vector<std::string>& args, const RunOptionsT& o = {}) {
    // Looked for before the fork: the look runs a child of its own.
    const std::string program = ProgramForUser(o.uid);
    if (program.empty()) return {"", ks7test::ForUser(static_cast<uid_t>(o.uid)).why(), 126, 0};
    TempDirT capture;
    const std::string outFile = capture.path + "/out", errFile = capture.path + "/err";
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = o.stdinFd >= 0 ? o.stdinFd : open("/dev/null", O_RDONLY);
        const int out = o.stdoutFd >= 0 ? o.stdoutFd : open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (o.fileSizeLimit != RLIM_INFINITY) {
            const rlimit l{o.fileSizeLimit, o.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &l);
        }
        if (chdir(o.cwd.c_str()) != 0) _exit(126);
        for (const auto& [k, v] : o.env) setenv(k.c_str(), v.c_str(), 1);
        if (o.uid != -1 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(o.uid)) != 0 ||
                            setuid(static_cast<uid_t>(o.uid)) != 0))
            _exit(125);
        std::vector<std::string> copy = args;
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (o.whileRunning) o.whileRunning(pid);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ChildT r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.maxRssKb = usage.ru_maxrss;
    r.out = ReadFile(outFile);
    r.err = ReadFile(errFile);
    return r;
}

// One sample job folder for every test of the program: made once by the sample writer.
class Console : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sample = new TempDirT;
        const pid_t pid = fork();
        if (pid == 0) {
            const int devNull = open("/dev/null", O_WRONLY);
            dup2(devNull, STDOUT_FILENO);
            execl(TABRIX_SAMPLE_JOB, TABRIX_SAMPLE_JOB, sample->path.c_str(), nullptr);
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    static void TearDownTestSuite() {
        delete sample;
        sample = nullptr;
    }
    void SetUp() override { ASSERT_FALSE(dir.path.empty()); }

    static std::string jobs() { return sample->path + "/JOX"; }
    std::vector<std::string> convert(const std::string& out, const std::string& format = TABRIX_POINTS_FORMAT,
                                     const std::string& folder = jobs(), const std::string& job = "Sample") {
        return {"/j", job, "/f", format, "/o", out, "/p", folder};
    }
    // The files of the folder whose names begin with "." (temporary outputs).
    static std::vector<std::string> hidden(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
        return names;
    }

    static TempDirT* sample;
    TempDirT dir;
};
inline TempDirT* Console::sample = nullptr;

}  // namespace frontendtest
