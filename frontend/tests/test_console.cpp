// The program as a user at a Linux shell meets it, on a real sample job: the cause of every
// failure on standard error, line ends, the key wait, bare file names, appending and stops
// by a signal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "FrontendTestSupport.h"
#include "ProgramRun.h"
#include "KS7_StoreHold.h"
#include "project/KS7_SharedTable.h"

namespace {

namespace fs = std::filesystem;
using namespace frontendtest;

// Reads what the program prints on a terminal until its key prompt (at most about 10 s).
void ReadUntilPrompt(int master) {
    std::string seen;
    char buf[4096];
    for (int i = 0; i < 1000 && seen.find("continue!") == std::string::npos; ++i) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) seen.append(buf, static_cast<size_t>(n));
        }
    }
}


// Every failure prints its code's text with a line end on standard output, and one line on
// standard error: "TabrixPC: <what failed>: <the path, file or job>: <cause>".
TEST_F(Console, EveryFailureNamesItsCause) {
    const std::string out = dir.path + "/out.txt";
    const std::string missing = dir.path + "/missing";
    WriteFile(dir.path + "/noext", ReadFile(TABRIX_POINTS_FORMAT));
    WriteFile(dir.path + "/empty.frt", "");
    WriteFile(dir.path + "/noproduct.frt", "@t:FRT\nbad\n");
    WriteFile(dir.path + "/incomplete.frt", "@t:FRT\n@i:SYS7400\nf\nf\nf\nf\nf\n@l:System 7400_Field\n#W G\n");
    fs::create_directory(dir.path + "/folder.txt");
    // A job whose journal of an interrupted commit is damaged, and one with a damaged table.
    const std::string journal = dir.path + "/journal", table = dir.path + "/table";
    fs::copy(jobs(), journal);
    fs::copy(jobs(), table);
    WriteFile(journal + "/Sample.XJN", std::string(100, '\x5a'));
    {
        std::fstream f(table + "/Sample.X01", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(600);
        f << std::string(2800, 'g');
    }
    ASSERT_EQ(mkfifo((dir.path + "/pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink("pipe", (dir.path + "/pipe-link").c_str()), 0);
    const std::string longFolder = dir.path + "/" + std::string(170, 'x');
    fs::create_directory(longFolder);
    const std::string format = TABRIX_POINTS_FORMAT;

    const struct {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;    // the line begins so (after "TabrixPC: ")
        std::string cause;  // and holds this
    } rows[] = {
        {"unknown option", {"/q"}, 2, "Error 2:  Invalid or too much options\n", "options: \"/q\": ", "no such option"},
        {"append yes", {"/a", "yes", "/p", "x"}, 2, "Error 2: invalid value for option /a \n", "option /a: \"yes\": ",
         "0 or 1"},
        {"no mode", {"/p", "x"}, 2, "Error 2:  Invalid or too much options\n", "options: ", "no mode fits"},
        {"job folder missing", convert(out, format, missing), 7, "Error 7:  Job path does not exist\n",
         "job folder: " + missing + ": ", "No such file or directory"},
        {"format without extension", convert(out, dir.path + "/noext"), 6, "Error 6:  Format file could not be found\n",
         "format file: " + dir.path + "/noext: ", "three-character extension such as \".frt\""},
        {"format missing", convert(out, missing + ".frt"), 6, "Error 6:  Format file could not be found\n",
         "format file: " + missing + ".frt: ", "No such file or directory"},
        {"empty format", convert(out, dir.path + "/empty.frt"), 1, "Error 1:  Conversion failed\n",
         "format file: " + dir.path + "/empty.frt: ", "line 1: not a format file"},
        {"format without product line", convert(out, dir.path + "/noproduct.frt"), 1, "Error 1:  Conversion failed\n",
         "format file: " + dir.path + "/noproduct.frt: ", "line 8"},
        {"incomplete format", convert(out, dir.path + "/incomplete.frt"), 1, "Error 1:  Conversion failed\n",
         "format file: " + dir.path + "/incomplete.frt: ", "incomplete"},
        {"output folder missing", convert(missing + "/out.txt"), 8, "Error 8:  Location for output file does not exist\n",
         "output folder: " + missing + ": ", "No such file or directory"},
        {"output is a folder", convert(dir.path + "/folder.txt"), 1, "Error 1:  Conversion failed\n",
         "output file: " + dir.path + "/folder.txt: ", "Is a directory"},
        {"output is a device", convert("/dev/null"), 1, "Error 1:  Conversion failed\n", "output file: /dev/null: ",
         "not a regular file"},
        {"output is a link to a pipe", convert(dir.path + "/pipe-link"), 1, "Error 1:  Conversion failed\n",
         "output file: " + dir.path + "/pipe-link: ", "not a regular file"},
        {"job not found", convert(out, format, jobs(), "Nope"), 10, "Error 10: Job not found\n", "job: Nope: ",
         std::string("no job of this name in ") + jobs()},
        {"damaged journal", convert(out, format, journal), 5, "Error 5:  Database could not be accessed\n",
         "database: job Sample (" + journal + "/Sample): ", "3371 (the journal of an interrupted commit is damaged"},
        {"damaged table", convert(out, format, table), 1, "Error 1:  Conversion failed\n",
         "database: job Sample in " + table + ": ", "3334 (found or got record with invalid data)"},
        {"long job folder, conversion", convert(out, format, longFolder), 15,
         "Error 15: Path for JOX-Folder is too long (more than 169 characters)\n", "job folder: " + longFolder + ": ",
         "the record store takes at most 169"},
        {"long job folder, job list", {"/p", longFolder, "/l", out}, 15,
         "Error 15: Path for JOX-Folder is too long (more than 169 characters)\n", "job folder: " + longFolder + ": ",
         "the record store takes at most 169"},
        {"job-list folder missing", {"/p", jobs(), "/l", missing + "/jobs.txt"}, 9,
         "Error 9:  Location for joblist file does not exist\n", "job-list folder: " + missing + ": ",
         "No such file or directory"},
        {"job-list file is a folder", {"/p", jobs(), "/l", dir.path + "/folder.txt"}, 3,
         "Error 3:  File generation failed\n", "job-list file: " + dir.path + "/folder.txt: ", "Is a directory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ChildT r = RunTabrix(row.args);
        EXPECT_EQ(r.code, row.code);
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.err.rfind("TabrixPC: " + row.err, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(row.cause), std::string::npos) << r.err;
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(hidden(dir.path).empty());
}

// A write past the file-size limit fails the run with errno's text; the old output stays.
TEST_F(Console, FileSizeLimitNamesTheOutput) {
    const std::string out = dir.path + "/out.txt";
    WriteFile(out, "old\r\n");
    RunOptionsT o;
    o.fileSizeLimit = 512;  // below the output, above the line on standard error
    const StoreHoldT hold(jobs());
    const ChildT r = RunTabrix(convert(out), o);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "Error 1:  Conversion failed\n");
    EXPECT_EQ(r.err.rfind("TabrixPC: output file: " + out + ": cannot be written: " + std::strerror(EFBIG), 0), 0u)
        << r.err;
    EXPECT_EQ(ReadFile(out), "old\r\n");
    EXPECT_TRUE(hidden(dir.path).empty());
}

// Success and help print their texts with a line end and nothing on standard error.
TEST_F(Console, MessagesEndWithALineBreak) {
    const ChildT ok = RunTabrix(convert(dir.path + "/out.txt"));
    EXPECT_EQ(ok.code, 0);
    EXPECT_EQ(ok.out, "0:  Conversion OK\n");
    EXPECT_EQ(ok.err, "");
    const ChildT list = RunTabrix({"/p", jobs(), "/l", dir.path + "/jobs.txt"});
    EXPECT_EQ(list.out, "0:  Conversion OK\n");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"/?"}, {"/v"}, {}}) {
        const ChildT r = RunTabrix(args);
        EXPECT_EQ(r.code, 0);
        ASSERT_GT(r.out.size(), 27u);
        EXPECT_EQ(r.out.substr(r.out.size() - 27), "Press any key to continue!\n");
        EXPECT_EQ(r.err, "");
    }
}

// The key wait needs someone at a terminal: standard input and standard output both.
TEST_F(Console, KeyWaitOnlyAtATerminal) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slaveName = ptsname(master);
    // Input a terminal, output a file (TabrixPC /? > help.txt): no wait.
    {
        const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        RunOptionsT o;
        o.stdinFd = slave;
        bool ended = false;
        o.whileRunning = [&](pid_t pid) {
            for (int i = 0; i < 1000 && !ended; ++i) {
                siginfo_t info{};
                if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
                    ended = true;
                if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (!ended) kill(pid, SIGKILL);
        };
        const ChildT r = RunTabrix({"/?"}, o);
        close(slave);
        EXPECT_TRUE(ended) << "the program waited for a key with its output redirected";
        EXPECT_EQ(r.code, 0);
    }
    // Both terminals: it waits until a key comes.
    {
        const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        RunOptionsT o;
        o.stdinFd = slave;
        o.stdoutFd = slave;
        bool waited = false;
        o.whileRunning = [&](pid_t pid) {
            // Read what it prints until the prompt, then check it is still there and press a key.
            ReadUntilPrompt(master);
            char buf[4096];
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            siginfo_t info{};
            waited = waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
            ASSERT_EQ(write(master, "x", 1), 1);
            for (int i = 0; i < 200; ++i) {
                pollfd p{master, POLLIN, 0};
                if (poll(&p, 1, 10) > 0 && read(master, buf, sizeof buf) <= 0) break;
                info = {};
                if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
            }
        };
        const ChildT r = RunTabrix({"/v"}, o);
        close(slave);
        EXPECT_TRUE(waited) << "the program did not wait at a terminal";
        EXPECT_EQ(r.code, 0);
    }
    // A stop by SIGINT during the wait gives the terminal its echo and line mode back.
    {
        const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        termios before{};
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        ASSERT_TRUE((before.c_lflag & ECHO) && (before.c_lflag & ICANON));
        RunOptionsT o;
        o.stdinFd = slave;
        o.stdoutFd = slave;
        bool raw = false;
        o.whileRunning = [&](pid_t pid) {
            ReadUntilPrompt(master);
            for (int i = 0; i < 300 && !raw; ++i) {
                termios now{};
                raw = tcgetattr(slave, &now) == 0 && !(now.c_lflag & ECHO);
                if (!raw) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            kill(pid, SIGINT);
        };
        const ChildT r = RunTabrix({"/v"}, o);
        termios after{};
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        close(slave);
        EXPECT_TRUE(raw) << "the wait did not turn the echo off";
        EXPECT_EQ(r.code, 128 + SIGINT);
        EXPECT_TRUE(after.c_lflag & ECHO) << "the stop left the terminal without echo";
        EXPECT_TRUE(after.c_lflag & ICANON) << "the stop left the terminal out of line mode";
    }
    close(master);
}

// An output named by a symbolic link: the file it leads to gets the output, and the link
// stays (as /dev/stdout must when standard output is a file).
TEST_F(Console, AnOutputLinkStaysALink) {
    fs::create_directory(dir.path + "/real");
    WriteFile(dir.path + "/real/out.txt", "old\r\n");
    fs::create_symlink("real/out.txt", dir.path + "/link.txt");
    const ChildT r = RunTabrix(convert(dir.path + "/link.txt"));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir.path + "/link.txt"));
    EXPECT_NE(ReadFile(dir.path + "/real/out.txt").find("1001 "), std::string::npos);
    EXPECT_TRUE(hidden(dir.path + "/real").empty());
}

// A bare output or job-list file name lies in the current folder.
TEST_F(Console, BareFileNamesMeanTheCurrentFolder) {
    RunOptionsT o;
    o.cwd = dir.path;
    const ChildT conv = RunTabrix(convert("out.txt"), o);
    EXPECT_EQ(conv.code, 0) << conv.err;
    EXPECT_EQ(conv.out, "0:  Conversion OK\n");
    EXPECT_TRUE(fs::is_regular_file(dir.path + "/out.txt"));
    const ChildT list = RunTabrix({"/p", jobs(), "/l", "jobs.txt"}, o);
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_NE(ReadFile(dir.path + "/jobs.txt").find("\"Sample\";"), std::string::npos);
}

// Appending copies the old output into the run's temporary file and writes the run behind
// it: the result is the old bytes and the run's bytes, with nothing between or after them,
// and the peak memory does not follow the old output's size.
TEST_F(Console, AppendStreamsBehindTheOldOutput) {
    const std::string fresh = dir.path + "/fresh.txt";
    ASSERT_EQ(RunTabrix(convert(fresh)).code, 0);
    const std::string run = ReadFile(fresh);
    ASSERT_FALSE(run.empty());
    const std::string out = dir.path + "/out.txt";
    WriteFile(out, "old line\r\n");
    std::vector<std::string> append = convert(out);
    append.insert(append.end(), {"/a", "1"});
    for (int i = 0; i < 3; ++i) ASSERT_EQ(RunTabrix(append).code, 0);
    EXPECT_EQ(ReadFile(out), "old line\r\n" + run + run + run);
    EXPECT_TRUE(hidden(dir.path).empty());

    auto peakWith = [&](size_t oldBytes) {
        {
            std::ofstream f(out, std::ios::binary | std::ios::trunc);
            const std::string line(99, 'o');
            for (size_t n = 0; n < oldBytes; n += 101) f << line << "\r\n";
        }
        const ChildT r = RunTabrix(append);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_GE(fs::file_size(out), oldBytes);
        return r.maxRssKb;
    };
    const long small = peakWith(1 << 20);
    const long large = peakWith(64u << 20);
    EXPECT_LT(large - small, 24 * 1024) << "peak " << small << " kB with 1 MB, " << large << " kB with 64 MB";
}

// SIGINT, SIGTERM and SIGHUP during a run remove its temporary output and end the program
// with 128 and the signal's number; the old output stays. The run was the only user of its
// runtime folder's shared table: the table is in that folder while it runs, and gone after.
TEST_F(Console, StopsBySignalLeaveNoTemporaryOutput) {
    const std::string out = dir.path + "/out.txt";
    const std::string runtime = dir.path + "/runtime";
    fs::create_directory(runtime);
    std::string table;
    {
        const std::string mine = std::getenv("XDG_RUNTIME_DIR");
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        table = KS7_SharedTableName();
        setenv("XDG_RUNTIME_DIR", mine.c_str(), 1);
    }
    // A large old output makes the appending run spend a while copying it into its
    // temporary file; the child is stopped as soon as that file appears.
    std::string old;
    const std::string line = std::string(99, 'o') + "\r\n";
    old.reserve((32u << 20) + line.size());
    while (old.size() < (32u << 20)) old += line;
    std::vector<std::string> append = convert(out);
    append.insert(append.end(), {"/a", "1"});
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        WriteFile(out, old);
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, dir.path.c_str(), IN_CREATE), 0);
        bool caught = false, tableWhileRunning = false;
        RunOptionsT o;
        o.env = {{"XDG_RUNTIME_DIR", runtime}};
        o.whileRunning = [&](pid_t pid) {
            alignas(inotify_event) char buf[4096];
            for (int i = 0; i < 3000 && !caught; ++i) {
                pollfd p{watch, POLLIN, 0};
                if (poll(&p, 1, 10) <= 0) continue;
                const ssize_t n = read(watch, buf, sizeof buf);
                for (ssize_t at = 0; at < n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                    if (e->len && std::string(e->name).rfind(".out.txt.", 0) == 0) {
                        kill(pid, SIGSTOP);
                        caught = true;
                    }
                    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                }
            }
            // Only a run that is still under way shows the stop (its temporary file is there).
            caught = caught && !hidden(dir.path).empty();
            tableWhileRunning = fs::exists(table);
            kill(pid, sig);
            kill(pid, SIGCONT);
        };
        const ChildT r = RunTabrix(append, o);
        close(watch);
        ASSERT_TRUE(caught) << "the run ended before it could be stopped";
        EXPECT_EQ(r.code, 128 + sig) << r.err;
        EXPECT_EQ(hidden(dir.path), std::vector<std::string>{});
        EXPECT_TRUE(ReadLarge(out) == old) << "the old output changed";
        EXPECT_TRUE(tableWhileRunning) << table;
        EXPECT_FALSE(fs::exists(table)) << table << " stays after the stop";
    }
}

}  // namespace
