// Replacement files: the target is either its old self or wholly the new content; the
// temporary files of dead runs beside it are removed, those of live runs and every other
// file are not. Dead and live runs are child processes (a lock ends with its process).
#include "Bss_Os/BSS_OS_Path.h"
#include "Bss_Os/BSS_OS_Replacement.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>
#include <set>
#include <string>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using BSS::OS::ReplacementFileC;

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ReplacementF : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = BSS::OS::TempDir() + "/bss-replace-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        target = root + "/out.txt";
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }

    std::set<std::string> Names() const {
        std::set<std::string> out;
        DIR* d = ::opendir(root.c_str());
        while (const dirent* e = d ? ::readdir(d) : nullptr)
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.insert(e->d_name);
        if (d) ::closedir(d);
        return out;
    }
    void Put(const std::string& name, const std::string& bytes) { std::ofstream(root + "/" + name) << bytes; }

    // A child that begins a replacement of the target and then either dies without a word
    // (SIGKILL) or waits, holding it, until the pipe closes. Returns the child's pid.
    pid_t Child(bool die, int* release = nullptr) {
        int ready[2], hold[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(hold), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            ReplacementFileC file;
            if (!file.begin(target) || !file.write("part", 4)) ::_exit(2);
            if (::write(ready[1], "x", 1) != 1) ::_exit(3);
            if (die) ::raise(SIGKILL);
            char c;
            while (::read(hold[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        char c = 0;
        EXPECT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        if (release) *release = hold[1];
        else ::close(hold[1]);
        return pid;
    }

    std::string root, target;
};

TEST_F(ReplacementF, CommitReplacesWholeAndKeepsTheMode) {
    Put("out.txt", "old");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ReplacementFileC file;
    ASSERT_TRUE(file.begin(target));
    const std::string temp = file.temporaryName();
    EXPECT_EQ(temp.rfind(root + "/.out.txt.", 0), 0u) << temp;
    ASSERT_TRUE(file.write("new ", 4));
    ASSERT_TRUE(file.write("content", 7));
    EXPECT_EQ(Read(target), "old");  // nothing is in place before the commit
    ASSERT_TRUE(file.close());
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(Read(target), "new content");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(), (std::set<std::string>{"out.txt"}));
}

// A name that stands for a folder is no file to replace: refused at once, nothing made.
TEST_F(ReplacementF, AFolderIsNotReplaced) {
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    ReplacementFileC file;
    EXPECT_FALSE(file.begin(target));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(Names(), (std::set<std::string>{"out.txt"}));
}

TEST_F(ReplacementF, AnyFailureKeepsTheOldFileAndLeavesNoTemporary) {
    const struct {
        const char* name;
        bool close, commit, destroyOnly;
    } rows[] = {
        {"discarded by its destructor", false, false, true},
        {"commit before close", false, true, false},
        {"closed, not committed", true, false, true},
    };
    for (const auto& row : rows) {
        Put("out.txt", "old");
        {
            ReplacementFileC file;
            ASSERT_TRUE(file.begin(target)) << row.name;
            ASSERT_TRUE(file.write("new", 3)) << row.name;
            if (row.close) file.close();
            if (row.commit) EXPECT_FALSE(file.commit()) << row.name;
        }
        EXPECT_EQ(Read(target), "old") << row.name;
        EXPECT_EQ(Names(), (std::set<std::string>{"out.txt"})) << row.name;
    }
}

TEST_F(ReplacementF, AWriteBeyondTheFileSizeLimitFailsTheReplacement) {
    Put("out.txt", "old");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        ReplacementFileC file;
        if (!file.begin(target)) ::_exit(2);
        const std::string big(64, 'x');
        const bool wrote = file.write(big.data(), big.size());
        const bool later = file.write("y", 1);
        const bool closed = file.close();
        const bool committed = file.commit();
        ::_exit(!wrote && !later && !closed && !committed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(Names(), (std::set<std::string>{"out.txt"}));
}

// A dead run's temporary file goes, a live run's stays, and nothing else is touched: other
// names, another target's temporaries, a folder of the pattern, a file that only resembles
// one (a seventh character, a character mkstemp does not give).
TEST_F(ReplacementF, OnlyTheTemporariesOfDeadRunsAreRemoved) {
    Put("out.txt", "old");
    const std::set<std::string> others = {".other.txt.AbC123", ".out.txt.AbC1234", ".out.txt.AbC-12",
                                          "out.txt.AbC123", ".out.txt", "notes"};
    for (const std::string& n : others) Put(n, "keep");
    ASSERT_EQ(::mkdir((root + "/.out.txt.Dir123").c_str(), 0700), 0);

    // The live run begins first; the dead run's own beginning cannot take its file.
    int release = -1;
    const pid_t live = Child(false, &release);
    const pid_t dead = Child(true);
    int status = 0;
    ASSERT_EQ(::waitpid(dead, &status, 0), dead);
    ASSERT_TRUE(WIFSIGNALED(status));

    std::set<std::string> before = Names();
    ASSERT_EQ(before.size(), others.size() + 4);  // out.txt, the folder and two temporaries
    EXPECT_EQ(ReplacementFileC::removeLeftovers(target), 1);
    std::set<std::string> after = Names();
    EXPECT_EQ(after.size(), before.size() - 1);
    for (const std::string& n : others) EXPECT_TRUE(after.count(n)) << n;
    EXPECT_TRUE(after.count(".out.txt.Dir123"));
    EXPECT_EQ(Read(target), "old");

    // The live run still finishes its replacement; its file was not taken from it.
    ::close(release);
    ASSERT_EQ(::waitpid(live, &status, 0), live);
    EXPECT_EQ(ReplacementFileC::removeLeftovers(target), 1);  // now dead too
    after = Names();
    EXPECT_EQ(after.size(), others.size() + 2);
}

// A new replacement begins by removing what dead runs left (an unlocked file of the
// pattern is what a run leaves that was killed; so does each killed child here, whose own
// beginning removed its predecessor's).
TEST_F(ReplacementF, BeginRemovesTheLeftoversOfDeadRuns) {
    Put(".out.txt.aaaaaa", "left");
    Put(".out.txt.B0B0B0", "left");
    const pid_t dead = Child(true);
    int status = 0;
    ASSERT_EQ(::waitpid(dead, &status, 0), dead);
    EXPECT_EQ(Names().size(), 1u);
    Put(".out.txt.aaaaaa", "left");
    Put(".out.txt.B0B0B0", "left");
    EXPECT_EQ(Names().size(), 3u);
    ReplacementFileC file;
    ASSERT_TRUE(file.begin(target));
    EXPECT_EQ(Names(), (std::set<std::string>{file.temporaryName().substr(root.size() + 1)}));
    ASSERT_TRUE(file.write("x", 1) && file.close() && file.commit());
    EXPECT_EQ(Names(), (std::set<std::string>{"out.txt"}));
}

// Runs that begin while others clean up never lose their temporary file: two processes
// replace the same target over and over, each clean-up racing the other's creation.
TEST_F(ReplacementF, ConcurrentRunsNeverLoseTheirFile) {
    constexpr int kRounds = 300;
    pid_t pids[2];
    for (pid_t& pid : pids) {
        pid = ::fork();
        if (pid == 0) {
            for (int i = 0; i < kRounds; ++i) {
                ReplacementFileC file;
                const std::string text = std::to_string(::getpid()) + ":" + std::to_string(i);
                if (!file.begin(target) || !file.write(text.data(), text.size()) || !file.close() || !file.commit())
                    ::_exit(1);
            }
            ::_exit(0);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(Names(), (std::set<std::string>{"out.txt"}));
    EXPECT_NE(Read(target).find(":" + std::to_string(kRounds - 1)), std::string::npos);
}


// A target that is a symbolic link: the file it leads to is replaced, beside it, and the
// link stays a link; a link to nothing is refused and left alone.
TEST_F(ReplacementF, ALinkStaysALink) {
    ::mkdir((root + "/real").c_str(), 0700);
    Put("real/file.txt", "old");
    ASSERT_EQ(::symlink("real/file.txt", target.c_str()), 0);
    ReplacementFileC r;
    ASSERT_TRUE(r.begin(target));
    EXPECT_EQ(r.temporaryName().rfind(root + "/real/.file.txt.", 0), 0u) << r.temporaryName();
    ASSERT_TRUE(r.write("new", 3));
    ASSERT_TRUE(r.close());
    ASSERT_TRUE(r.commit());
    struct stat st {};
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Read(root + "/real/file.txt"), "new");
    const std::string dangling = root + "/dangling";
    ASSERT_EQ(::symlink("nowhere/x", dangling.c_str()), 0);
    ReplacementFileC d;
    EXPECT_FALSE(d.begin(dangling));
    ASSERT_EQ(::lstat(dangling.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A link that another user planted in a shared sticky folder (/tmp) is not followed: the
// file it leads to stays as it was. The same link in a folder without the sticky bit, or a
// link of this user in the shared folder, is followed. Giving a link to another user needs
// the right to change owners; without it the case is skipped.
TEST_F(ReplacementF, APlantedLinkInASharedFolderIsRefused) {
    const std::string shared = root + "/shared", plain = root + "/plain";
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::mkdir(plain.c_str(), 0755), 0);
    const struct {
        const char* name;
        std::string link;
        bool foreign;
        bool followed;
    } rows[] = {
        {"another's link, shared sticky folder", shared + "/planted", true, false},
        {"another's link, plain folder", plain + "/planted", true, true},
        {"own link, shared sticky folder", shared + "/own", false, true},
    };
    // An own link in a plain folder that leads to the planted one is refused too.
    const std::string chain = plain + "/chain";
    ASSERT_EQ(::symlink((shared + "/planted").c_str(), chain.c_str()), 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Put("victim.txt", "mine");
        ::unlink(row.link.c_str());
        ASSERT_EQ(::symlink((root + "/victim.txt").c_str(), row.link.c_str()), 0);
        if (row.foreign && ::lchown(row.link.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "no right to change owners";
        if (row.link == shared + "/planted") {
            ReplacementFileC viaChain;
            EXPECT_FALSE(viaChain.begin(chain));
            EXPECT_EQ(errno, EACCES);
        }
        ReplacementFileC r;
        ASSERT_EQ(r.begin(row.link), row.followed);
        if (row.followed) {
            ASSERT_TRUE(r.write("new", 3));
            ASSERT_TRUE(r.close());
            ASSERT_TRUE(r.commit());
        } else {
            EXPECT_EQ(errno, EACCES);
        }
        EXPECT_EQ(Read(root + "/victim.txt"), row.followed ? "new" : "mine");
        struct stat st {};
        ASSERT_EQ(::lstat(row.link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
}

// The temporary files under way are listed for the stop handlers: the list holds each
// replacement from its begin to its commit or discard, and the handler's removal takes
// exactly those files, leaving the targets as they were.
TEST(ReplacementList, HoldsTheTemporariesUnderWay) {
    std::string tmpl = BSS::OS::TempDir() + "/bss-list-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::string root = tmpl;
    const int before = ReplacementFileC::temporariesUnderWay();
    {
        std::ofstream(root + "/a.txt") << "old a";
        ReplacementFileC a, b, c;
        ASSERT_TRUE(a.begin(root + "/a.txt"));
        ASSERT_TRUE(b.begin(root + "/b.txt"));
        ASSERT_TRUE(c.begin(root + "/c.txt"));
        EXPECT_EQ(ReplacementFileC::temporariesUnderWay(), before + 3);
        ASSERT_TRUE(c.write("c", 1));
        ASSERT_TRUE(c.close());
        ASSERT_TRUE(c.commit());
        b.discard();
        EXPECT_EQ(ReplacementFileC::temporariesUnderWay(), before + 1);
        const std::string temp = a.temporaryName();
        ASSERT_TRUE(std::ifstream(temp).good());
        BSS::OS::RemoveTemporariesOnSignal();
        EXPECT_FALSE(std::ifstream(temp).good());
        EXPECT_EQ(Read(root + "/a.txt"), "old a");
        EXPECT_EQ(Read(root + "/c.txt"), "c");
    }
    EXPECT_EQ(ReplacementFileC::temporariesUnderWay(), before);
    // More replacements at once than the list holds still work (the surplus is not listed).
    {
        std::vector<std::unique_ptr<ReplacementFileC>> many;
        for (int i = 0; i < 40; ++i) {
            many.push_back(std::make_unique<ReplacementFileC>());
            ASSERT_TRUE(many.back()->begin(root + "/m" + std::to_string(i)));
        }
        EXPECT_LE(ReplacementFileC::temporariesUnderWay(), 32);
    }
    EXPECT_EQ(ReplacementFileC::temporariesUnderWay(), before);
    std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace

namespace {

// The name lock: held on "." + name + ".lock" beside the file a link leads to, so that a
// second holder through another name waits; a lock file removed under a waiter is not
// taken for the lock (the waiter takes the name's new file); nothing is left after release.
TEST_F(ReplacementF, NameLockIsOneLockPerFileAndLeavesNothing) {
    ::mkdir((root + "/real").c_str(), 0700);
    Put("real/file.txt", "old");
    ASSERT_EQ(::symlink("real/file.txt", target.c_str()), 0);
    const std::string lockFile = root + "/real/.file.txt.lock";
    auto heldElsewhere = [&] {
        const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        return held;
    };
    {
        BSS::OS::NameLockC viaLink;
        ASSERT_TRUE(viaLink.lock(target));
        EXPECT_TRUE(heldElsewhere());
        // A second holder through the real name (another thread: a forked child would keep
        // the first one's lock with its copy of the descriptor) waits until the first lets go.
        int done[2];
        ASSERT_EQ(::pipe(done), 0);
        std::thread waiter([&] {
            BSS::OS::NameLockC direct;
            const char ok = direct.lock(root + "/real/file.txt") ? 1 : 0;
            EXPECT_EQ(::write(done[1], &ok, 1), 1);
        });
        pollfd p{done[0], POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 200), 0) << "the second holder did not wait";
        viaLink.release();
        char ok = 0;
        EXPECT_EQ(::read(done[0], &ok, 1), 1);
        EXPECT_EQ(ok, 1);
        waiter.join();
        ::close(done[0]);
        ::close(done[1]);
    }
    EXPECT_EQ(Names(), (std::set<std::string>{"out.txt", "real"}));
    std::set<std::string> inReal;
    DIR* d = ::opendir((root + "/real").c_str());
    while (const dirent* e = d ? ::readdir(d) : nullptr)
        if (e->d_name[0] != '.' || std::string(e->d_name).size() > 2) inReal.insert(e->d_name);
    if (d) ::closedir(d);
    EXPECT_EQ(inReal, (std::set<std::string>{"file.txt"}));
}

}  // namespace

namespace {

// A new file takes its name only if no file has it: a file, a folder or a link (even one to
// nothing) of the name refuses it at once, one made between begin and commit refuses the
// commit; a refused one changes nothing and leaves no temporary file.
TEST_F(ReplacementF, ANewFileTakesOnlyAFreeName) {
    ReplacementFileC file;
    ASSERT_TRUE(file.beginNew(target, 0640));
    ASSERT_TRUE(file.write("first", 5));
    ASSERT_TRUE(file.close());
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(Read(target), "first");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
    } taken[] = {
        {"a file", [&](const std::string& p) { std::ofstream(p) << "other"; }},
        {"a folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }},
        {"a link to nothing", [&](const std::string& p) { ASSERT_EQ(::symlink((root + "/none").c_str(), p.c_str()), 0); }},
    };
    for (const auto& t : taken) {
        SCOPED_TRACE(t.what);
        const std::string name = root + "/new.txt";
        std::error_code ec;
        std::filesystem::remove_all(name, ec);
        t.make(name);
        const std::set<std::string> before = Names();
        ReplacementFileC refused;
        errno = 0;
        EXPECT_FALSE(refused.beginNew(name));
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(Names(), before);
        // Made by another between the begin and the commit.
        std::filesystem::remove_all(name, ec);
        ReplacementFileC late;
        ASSERT_TRUE(late.beginNew(name));
        ASSERT_TRUE(late.write("late", 4));
        ASSERT_TRUE(late.close());
        t.make(name);
        errno = 0;
        EXPECT_FALSE(late.commit());
        EXPECT_EQ(errno, EEXIST);
        EXPECT_FALSE(late.placed());
        EXPECT_EQ(Names(), before) << "a refused commit changed the folder";
    }
    EXPECT_EQ(Read(target), "first");
}

// Processes that make one new file at once (each begins, writes and commits): exactly one
// takes the name in every round, the file holds its bytes whole, and no temporary file is
// left.
TEST_F(ReplacementF, OfMakersOfOneNewFileExactlyOneTakesTheName) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> makers;
        for (int k = 0; k < 4; ++k) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(go[1]);
                char c;
                (void)!::read(go[0], &c, 1);
                const std::string bytes(4096, char('a' + k));
                const int err = BSS::OS::ReplaceFile(target, bytes.data(), bytes.size(), 0600, {},
                                                     BSS::OS::PlaceT::OnlyIfFree);
                ::_exit(err == 0 ? 0 : err == EEXIST ? 3 : 4);
            }
            makers.push_back(pid);
        }
        ::close(go[0]);
        ::close(go[1]);   // all start together
        int won = 0, refused = 0;
        char winner = 0;
        for (size_t k = 0; k < makers.size(); ++k) {
            int status = 0;
            ASSERT_EQ(::waitpid(makers[k], &status, 0), makers[k]);
            ASSERT_TRUE(WIFEXITED(status));
            if (WEXITSTATUS(status) == 0) ++won, winner = char('a' + k);
            else if (WEXITSTATUS(status) == 3) ++refused;
        }
        EXPECT_EQ(won, 1);
        EXPECT_EQ(refused, 3);
        EXPECT_EQ(Read(target), std::string(4096, winner));
        EXPECT_EQ(Names(), (std::set<std::string>{"out.txt"}));
        ::unlink(target.c_str());
    }
}

// A rename that takes only a free name: refused when the name is a file's (both stay as they
// were), done when it is free.
TEST_F(ReplacementF, ARenameIfFreeNeverReplaces) {
    Put("a", "A");
    Put("b", "B");
    EXPECT_EQ(BSS::OS::RenameIfFree(root + "/a", root + "/b"), EEXIST);
    EXPECT_EQ(Read(root + "/a"), "A");
    EXPECT_EQ(Read(root + "/b"), "B");
    EXPECT_EQ(BSS::OS::RenameIfFree(root + "/a", root + "/c"), 0);
    EXPECT_EQ(Names(), (std::set<std::string>{"b", "c"}));
    EXPECT_EQ(Read(root + "/c"), "A");
}

// The claim of a name by an exclusive create (a file system without the rename that never
// replaces and without links) that its maker left when it was killed: removed by the next
// taker of the name and by the folder's sweep; a claim its maker holds, an empty file of
// another mode and a file with bytes are never taken for one.
TEST_F(ReplacementF, ADeadClaimOfANameIsRemovedAndNothingElse) {
    auto claim = [&](const std::string& name, mode_t mode) {
        const int fd = ::open((root + "/" + name).c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        EXPECT_GE(fd, 0);
        ::fchmod(fd, mode);
        return fd;
    };
    ::close(claim("dead", 0));
    const int held = claim("live", 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ::close(claim("empty", 0600));
    Put("full", "bytes");
    ::chmod((root + "/full").c_str(), 0);
    EXPECT_FALSE(BSS::OS::RemoveDeadClaim(root + "/live"));
    EXPECT_FALSE(BSS::OS::RemoveDeadClaim(root + "/empty"));
    EXPECT_FALSE(BSS::OS::RemoveDeadClaim(root + "/full"));
    Put("a", "A");
    EXPECT_EQ(BSS::OS::RenameIfFree(root + "/a", root + "/live"), EEXIST);
    EXPECT_EQ(BSS::OS::RenameIfFree(root + "/a", root + "/empty"), EEXIST);
    EXPECT_EQ(BSS::OS::ReplaceFile(root + "/dead", "new", 3, 0644, {}, BSS::OS::PlaceT::OnlyIfFree), 0);
    EXPECT_EQ(Read(root + "/dead"), "new");
    ::close(claim("swept", 0));
    EXPECT_EQ(ReplacementFileC::removeAbandoned(root, [](const std::string&) { return true; }), 1);
    EXPECT_EQ(Names(), (std::set<std::string>{"a", "dead", "empty", "full", "live"}));
    ::close(held);
}

// The sweep of a folder removes the dead runs' temporary files of the names it is given, and
// keeps a live run's, those of other names and every other file.
TEST_F(ReplacementF, TheSweepOfAFolderTakesOnlyDeadRunsOfItsNames) {
    int release = -1;
    const pid_t live = Child(false, &release);
    const pid_t dead = Child(true);
    int status = 0;
    ASSERT_EQ(::waitpid(dead, &status, 0), dead);
    Put(".other.txt.Zz9Yy8", "another name's");
    Put("notes", "keep");
    const std::set<std::string> before = Names();
    ASSERT_EQ(before.size(), 4u);   // two temporaries of out.txt, the other and notes
    EXPECT_EQ(ReplacementFileC::removeAbandoned(root, [](const std::string& n) { return n == "notes"; }), 0);
    EXPECT_EQ(ReplacementFileC::removeAbandoned(root, [](const std::string& n) { return n == "out.txt"; }), 1);
    EXPECT_EQ(Names().size(), 3u);
    ::close(release);
    ASSERT_EQ(::waitpid(live, &status, 0), live);
    EXPECT_EQ(ReplacementFileC::removeAbandoned(root, [](const std::string&) { return true; }), 2);
    EXPECT_EQ(Names(), (std::set<std::string>{"notes"}));
}

}  // namespace
