// The process-shared project table: register and unregister against a model, byte for
// byte; other processes' entries, their purge after a kill; bounded reads of a damaged
// mapping; the full table refusing a context.
#include "project_test_util.h"

#include "project/KS7_Context.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"

#include "Bss_Os/BSS_OS_Path.h"
#include "Bss_Uti/BSS_UTI_Codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace prjtest;

namespace {

struct SharedTableF : ::testing::Test {
    RuntimeDirC runtime;
    SharedTableF() { EXPECT_TRUE(KS7_InitProcess(true)); }
    ~SharedTableF() override { KS7_InitProcess(false); }
};

struct Key {
    std::string folder, name, base;
};

KS7_SHAREDENTRY E(const Key& k) { return KS7_MakeSharedEntry(k.folder.c_str(), k.name.c_str(), k.base.c_str()); }

std::vector<uint8_t> Expected(const std::vector<Key>& model) {
    std::vector<uint8_t> b(KS7_SHARED_TABLE_SIZE, 0);
    b[0] = uint8_t(model.size());
    for (size_t i = 0; i < model.size(); ++i) {
        uint8_t* e = b.data() + 1 + 333 * i;
        std::memcpy(e, model[i].folder.data(), model[i].folder.size());
        std::memcpy(e + 171, model[i].name.data(), model[i].name.size());
        std::memcpy(e + 268, model[i].base.data(), model[i].base.size());
    }
    return b;
}

std::vector<uint8_t> Mapped() {
    const uint8_t* v = KS7_SharedTableView();
    return std::vector<uint8_t>(v, v + KS7_SHARED_TABLE_SIZE);
}

// Model of the table's rules: append; remove the first match (empty base matches any) by
// moving the last entry in.
void ModelUnregister(std::vector<Key>& m, const Key& k) {
    for (size_t i = 0; i < m.size(); ++i) {
        if (m[i].folder != k.folder || m[i].name != k.name) continue;
        if (!k.base.empty() && m[i].base != k.base) continue;
        m[i] = m.back();
        m.pop_back();
        return;
    }
}

struct Step {
    char op;   // 'R' register, 'U' unregister
    Key key;
};

}  // namespace

TEST_F(SharedTableF, RegisterAndUnregisterFollowTheModelByteForByte) {
    const Key a{"/w/", "A", "a"}, b{"/w/", "B", "b"}, c{"/w/", "C", "c"};
    const Key ax{"/w/", "A", "x"}, ay{"/w/", "A", "y"}, anyBase{"/w/", "A", ""};
    const std::vector<std::vector<Step>> cases = {
        {{'R', a}, {'R', b}, {'R', c}, {'U', b}},             // the third moves in
        {{'R', ax}, {'R', ay}, {'U', anyBase}},               // empty base: first match
        {{'R', a}, {'U', {"/w/", "Z", "z"}}, {'U', {"/W/", "A", "a"}}},   // unknown keys
        {{'R', a}, {'R', b}, {'U', b}, {'U', a}, {'U', a}},   // down to empty and beyond
        {{'R', a}, {'R', b}, {'U', {"/w/", "A", "other"}}},   // base name must match
    };
    for (size_t n = 0; n < cases.size(); ++n) {
        std::vector<Key> model;
        for (const auto& s : cases[n]) {
            if (s.op == 'R') {
                ASSERT_EQ(KS7_RegisterOpenProject(E(s.key)), 0);
                model.push_back(s.key);
            } else {
                KS7_UnregisterOpenProject(E(s.key));
                ModelUnregister(model, s.key);
            }
            ASSERT_EQ(Mapped(), Expected(model)) << "case " << n;
        }
        for (const auto& k : std::vector<Key>(model)) KS7_UnregisterOpenProject(E(k));
        ASSERT_EQ(KS7_SharedTableCount(), 0);
    }
}

TEST_F(SharedTableF, TheHundredAndFirstRegistrationChangesNothingAndNoContextIsHandedOut) {
    for (int i = 0; i < 100; ++i) {
        std::string name = "P" + std::to_string(i);
        ASSERT_EQ(KS7_RegisterOpenProject(KS7_MakeSharedEntry("/w/", name.c_str(), name.c_str())), 0);
    }
    auto before = Mapped();
    EXPECT_EQ(KS7_RegisterOpenProject(KS7_MakeSharedEntry("/w/", "X", "X")), 3354);
    EXPECT_EQ(Mapped(), before);
    KS7_PROJECT* ctx = nullptr;
    EXPECT_EQ(KS7_AllocProjectContext(KS7_WorkDb(), &ctx), 3354);
    EXPECT_EQ(ctx, nullptr);
}

// Folders are compared by their canonical paths byte for byte: a spelling in another letter
// case of the one folder there is is that folder, two folders that differ only in case are
// two; names and base names compare exactly.
TEST_F(SharedTableF, OpenElsewhereComparesCanonicalFoldersAndNamesExactly) {
    TempDirC root;
    ASSERT_EQ(::mkdir(root.Path("Jobs").c_str(), 0700), 0);
    ASSERT_EQ(KS7_RegisterOpenProject(KS7_MakeSharedEntry((root.Path("Jobs") + "\\").c_str(), "Job", "JOB1")), 0);
    EXPECT_EQ(KS7_SharedTableOpenElsewhere((root.Path("jobs") + "\\").c_str(), "Job", "JOB1"), 3330);
    EXPECT_EQ(KS7_SharedTableOpenElsewhere((root.Path("Jobs") + "\\").c_str(), "Job", ""), 3330);
    EXPECT_EQ(KS7_SharedTableOpenElsewhere((root.Path("Jobs") + "\\").c_str(), "job", "JOB1"), 0);
    EXPECT_EQ(KS7_SharedTableOpenElsewhere((root.Path("Jobs") + "\\").c_str(), "Job", "job1"), 0);
    ASSERT_EQ(::mkdir(root.Path("jobs").c_str(), 0700), 0);
    EXPECT_EQ(KS7_SharedTableOpenElsewhere((root.Path("jobs") + "\\").c_str(), "Job", "JOB1"), 0)
        << "another folder, differing only in letter case";
    EXPECT_EQ(KS7_SharedTableOpenElsewhere((root.Path("Jobs") + "\\").c_str(), "Job", "JOB1"), 3330);
    EXPECT_EQ(KS7_SharedTableOpenElsewhere((root.Path("other") + "\\").c_str(), "Job", "JOB1"), 0);
    KS7_UnregisterOpenProject(KS7_MakeSharedEntry((root.Path("Jobs") + "\\").c_str(), "Job", "JOB1"));
}

TEST_F(SharedTableF, DamagedMappingIsReadWithinItsFields) {
    uint8_t* v = KS7_SharedTableView();
    // Every entry this process's: its liveness byte, as its first registration wrote it.
    ASSERT_EQ(KS7_RegisterOpenProject(KS7_MakeSharedEntry("/w/", "O", "O")), 0);
    uint32_t owner = 0;
    std::memcpy(&owner, v + KS7_SHARED_TABLE_SIZE, 4);
    EXPECT_EQ(owner, uint32_t(::getpid())) << "alone in its pid namespace, the byte is the pid";
    std::memset(v, 'A', KS7_SHARED_TABLE_SIZE);
    v[0] = 255;
    for (int i = 0; i < KS7_SHARED_MAX_ENTRIES; ++i) std::memcpy(v + KS7_SHARED_TABLE_SIZE + 4 * i, &owner, 4);
    EXPECT_EQ(KS7_SharedTableCount(), 100);
    EXPECT_EQ(KS7_SharedTableOpenElsewhere(std::string(171, 'A').c_str(),
                                           std::string(97, 'A').c_str(), ""), 3330);
    KS7_UnregisterOpenProject(KS7_MakeSharedEntry(std::string(170, 'A').c_str(),
                                                  std::string(96, 'A').c_str(), ""));
    EXPECT_EQ(KS7_SharedTableCount(), 100);   // the fields hold 171 and 97 bytes: no match
    EXPECT_EQ(KS7_RegisterOpenProject(KS7_MakeSharedEntry("/w/", "X", "X")), 3354);
    std::memset(v, 0, KS7_SHARED_MAPPING_SIZE);
}

TEST(SharedTableProcesses, ALaterSetUpSeesAnotherProcessEntryAndPurgesItAfterAKill) {
    RuntimeDirC runtime;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool ok = KS7_InitProcess(true) &&
                  KS7_RegisterOpenProject(KS7_MakeSharedEntry("/w/", "Child", "C")) == 0;
        char c = ok ? '1' : '0';
        if (::write(ready[1], &c, 1) != 1) ::_exit(2);
        for (;;) ::pause();
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    ASSERT_TRUE(KS7_InitProcess(true));   // opens the child's table, does not clear it
    EXPECT_EQ(KS7_SharedTableOpenElsewhere("/w/", "Child", "C"), 3330);
    EXPECT_EQ(KS7_SharedTableCount(), 1);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(KS7_SharedTableCount(), 0);
    EXPECT_EQ(KS7_SharedTableOpenElsewhere("/w/", "Child", "C"), 0);
    KS7_InitProcess(false);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(SharedTableProcesses, TwoProcessesRegisteringFiftyEachLeaveAHundred) {
    RuntimeDirC runtime;
    ASSERT_TRUE(KS7_InitProcess(true));
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
        kids[k] = ::fork();
        ASSERT_GE(kids[k], 0);
        if (kids[k] == 0) {
            ::close(release[1]);
            int bad = 0;
            for (int i = 0; i < 50; ++i) {
                std::string n = std::to_string(k) + "-" + std::to_string(i);
                bad += KS7_RegisterOpenProject(KS7_MakeSharedEntry("/w/", n.c_str(), n.c_str())) != 0;
            }
            char c = bad ? '0' : '1';
            if (::write(ready[1], &c, 1) != 1) ::_exit(2);
            ::read(release[0], &c, 1);   // returns at EOF when the parent closes
            ::_exit(0);
        }
    }
    for (int k = 0; k < 2; ++k) {
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        EXPECT_EQ(c, '1');
    }
    EXPECT_EQ(KS7_SharedTableCount(), 100);
    ::close(release[1]);
    for (pid_t p : kids) ::waitpid(p, nullptr, 0);
    EXPECT_EQ(KS7_SharedTableCount(), 0);   // both are gone: their entries are purged
    KS7_InitProcess(false);
    ::close(release[0]);
    ::close(ready[0]);
    ::close(ready[1]);
}

bool ShmExists(const std::string& name) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Runs f in a child and gives its exit status (or 128 + the signal that ended it).
template <class F>
int InChild(F f) {
    pid_t p = ::fork();
    if (p == 0) ::_exit(f());
    int st = 0;
    ::waitpid(p, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// A job created and opened exclusively, then the store ended: 0, or the failing step.
int OpenAJob() {
    TempDirC work;
    if (!KS7_InitProcess(true)) return 1;
    if (KS7_SetWorkDB(work.Dir().c_str()) != 0) return 2;
    KS7_JOB e{};
    std::strcpy(e.name, "P");
    std::strcpy(e.baseName, "P");
    e.attrB = 1;
    uint16_t h = 0;
    if (KS7_Create(&e) != 0) return 3;
    if (KS7_Open(&e, &h, 'E') != 0) return 4;
    KS7_InitProcess(false);
    return 0;
}

// An object left short, empty, unmarked or too long (a process killed while it set the
// table up, or one of another build) is initialised again: the store starts and opens jobs.
TEST(SharedTableProcesses, AnObjectLeftShortOrUnmarkedIsInitialisedAgain) {
    for (off_t size : {off_t(0), off_t(100), off_t(KS7_SHARED_MAPPING_SIZE), off_t(KS7_SHARED_OBJECT_SIZE),
                       off_t(KS7_SHARED_OBJECT_SIZE + 4096)}) {
        SCOPED_TRACE(size);
        RuntimeDirC runtime;
        std::string name = KS7_SharedTableName();
        int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        if (size >= 1) {
            void* p = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            ASSERT_NE(p, MAP_FAILED);
            std::memset(p, 'A', size_t(std::min<off_t>(size, KS7_SHARED_MAPPING_SIZE)));
            ::munmap(p, size_t(size));
        }
        ::close(fd);
        ASSERT_TRUE(KS7_InitProcess(true));
        ASSERT_NE(KS7_SharedTableView(), nullptr);
        EXPECT_EQ(KS7_SharedTableCount(), 0);
        EXPECT_EQ(KS7_RegisterOpenProject(KS7_MakeSharedEntry("/w/", "X", "X")), 0);
        KS7_InitProcess(false);
        EXPECT_FALSE(ShmExists(name));
        EXPECT_EQ(InChild(OpenAJob), 0);
        EXPECT_FALSE(ShmExists(name));
    }
}

// Whatever lies at the table's name: a marked table of random bytes (a damaged one) is
// read within its fields and its entries of processes that are gone purged; what is no
// table file of this user (a folder, a FIFO, a link, a file others may read) is refused
// with a cause that names it, and left as it was. Never a crash.
TEST(SharedTableProcesses, WhateverLiesAtTheTablesNameEndsInATableOrANamedRefusal) {
    enum { kTable, kRefused };
    const struct {
        const char* what;
        int expect;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"marked random bytes", kTable,
         [](const std::string& n) {
             std::mt19937 rng(7);
             std::vector<uint8_t> b(KS7_SHARED_OBJECT_SIZE);
             for (auto& x : b) x = uint8_t(rng());
             BSS::UTI::EncodeU32(b.data() + KS7_SHARED_MAPPING_SIZE, KS7_SHARED_MARK);
             WriteFile(n, b);
             ::chmod(n.c_str(), 0600);
         }},
        {"a folder", kRefused, [](const std::string& n) { ::mkdir(n.c_str(), 0700); }},
        {"a FIFO", kRefused, [](const std::string& n) { ::mkfifo(n.c_str(), 0600); }},
        {"a link", kRefused, [](const std::string& n) { ::symlink("/dev/null", n.c_str()); }},
        {"a file others may read", kRefused,
         [](const std::string& n) {
             WriteFile(n, std::vector<uint8_t>(16, 1));
             ::chmod(n.c_str(), 0644);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RuntimeDirC runtime;
        const std::string name = KS7_SharedTableName();
        c.make(name);
        struct stat before {};
        ASSERT_EQ(::lstat(name.c_str(), &before), 0);
        if (c.expect == kTable) {
            EXPECT_EQ(InChild([] {
                          if (!KS7_InitProcess(true)) return 1;
                          if (KS7_SharedTableCount() != 0) return 2;
                          if (KS7_RegisterOpenProject(KS7_MakeSharedEntry("/w/", "X", "X")) != 0) return 3;
                          return KS7_SharedTableCount() == 1 ? 0 : 4;
                      }),
                      0);
            EXPECT_EQ(InChild(OpenAJob), 0);
            continue;
        }
        EXPECT_EQ(InChild([] {
                      if (KS7_InitProcess(true)) return 1;
                      const std::string& why = KS7_SharedTableFailure();
                      return why.find(KS7_SharedTableName()) == 0 ? 0 : 2;
                  }),
                  0);
        struct stat after {};
        ASSERT_EQ(::lstat(name.c_str(), &after), 0) << "removed";
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (S_ISDIR(after.st_mode)) ::rmdir(name.c_str());
        else ::unlink(name.c_str());
    }
}

// A process killed before each step of the set-up locks nobody out: the next process
// starts, opens a job, and on leaving removes the table.
TEST(SharedTableProcesses, AKillAtEachStepOfTheSetUpLeavesTheStoreUsable) {
    for (int32_t step = 1; step <= 8; ++step) {
        SCOPED_TRACE(step);
        RuntimeDirC runtime;
        const std::string name = KS7_SharedTableName();
        static int32_t s_killAt = 0;
        s_killAt = step;
        // Step 8 is past the set-up: a process killed while it holds the table.
        EXPECT_EQ(InChild([] {
                      KS7_SharedTableSetStepHook([](int32_t s) {
                          if (s == s_killAt) ::raise(SIGKILL);
                      });
                      if (KS7_InitProcess(true)) ::raise(SIGKILL);
                      return 1;
                  }),
                  128 + SIGKILL);
        EXPECT_EQ(InChild(OpenAJob), 0);
        EXPECT_FALSE(ShmExists(name));
    }
}

// While another process maps the table, a process that leaves keeps it; the last removes
// it, and the liveness file with it.
TEST(SharedTableProcesses, TheLastProcessToLeaveRemovesTheTable) {
    RuntimeDirC runtime;
    const std::string name = KS7_SharedTableName();
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(release[1]);
        char c = KS7_InitProcess(true) ? '1' : '0';
        if (::write(ready[1], &c, 1) != 1) ::_exit(2);
        ::read(release[0], &c, 1);
        KS7_InitProcess(false);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    ASSERT_TRUE(KS7_InitProcess(true));
    KS7_InitProcess(false);
    EXPECT_TRUE(ShmExists(name));   // the child still maps it
    ASSERT_TRUE(KS7_InitProcess(true));
    ::close(release[1]);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(ShmExists(name));   // this process still maps it
    KS7_InitProcess(false);
    EXPECT_FALSE(ShmExists(name));
    EXPECT_FALSE(FileExists(KS7_LivenessFilePath()));
    ::close(release[0]);
    ::close(ready[0]);
    ::close(ready[1]);
}

// The table lives in the runtime folder: a process killed while it holds it leaves it there
// and nowhere else, and it goes with the folder.
TEST(SharedTableProcesses, AKilledProcessLeavesNothingOutsideItsRuntimeFolder) {
    std::string table, folder;
    {
        RuntimeDirC runtime;
        table = KS7_SharedTableName();
        folder = BSS::OS::PrivateRuntimeDir();
        ASSERT_EQ(table.rfind(folder + "/", 0), 0u) << table << " is not in " << folder;
        EXPECT_EQ(InChild([] {
                      if (KS7_InitProcess(true) &&
                          KS7_RegisterOpenProject(KS7_MakeSharedEntry("/w/", "K", "K")) == 0)
                          ::raise(SIGKILL);
                      return 1;
                  }),
                  128 + SIGKILL);
        EXPECT_TRUE(ShmExists(table));
    }
    EXPECT_FALSE(ShmExists(table)) << "the table outlived its runtime folder";
}

// A table file that cannot be given its size (here a file-size limit; EIO or ENOSPC alike)
// is removed again by the process that made it: no empty object is left behind, and the next
// process sets the table up.
TEST(SharedTableProcesses, ATableThatCannotBeSizedIsNotLeftEmpty) {
    RuntimeDirC runtime;
    const std::string name = KS7_SharedTableName();
    EXPECT_EQ(InChild([] {
                  ::signal(SIGXFSZ, SIG_IGN);
                  const rlimit limit{1024, 1024};
                  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
                  if (KS7_InitProcess(true)) return 1;
                  return KS7_SharedTableFailure() ==
                                 KS7_SharedTableName() + ": cannot be given its size: " + std::strerror(EFBIG)
                             ? 0
                             : 3;
              }),
              0);
    EXPECT_FALSE(ShmExists(name)) << "an empty table was left";
    EXPECT_FALSE(FileExists(KS7_LivenessFilePath())) << "the refused set-up left the liveness file it made";
    EXPECT_EQ(InChild(OpenAJob), 0);
    EXPECT_FALSE(ShmExists(name));
}

TEST(SharedTableProcesses, AChildOfADeadProcessDoesNotKeepItsEntriesAlive) {
    RuntimeDirC runtime;
    ASSERT_TRUE(KS7_InitProcess(true));
    int info[2];
    ASSERT_EQ(::pipe(info), 0);
    pid_t a = ::fork();
    ASSERT_GE(a, 0);
    if (a == 0) {
        if (KS7_RegisterOpenProject(KS7_MakeSharedEntry("/w/", "A", "A")) != 0) ::_exit(1);
        if (::fork() == 0) {
            // Past fork: the inherited liveness descriptor is already dropped.
            pid_t me = ::getpid();
            if (::write(info[1], &me, sizeof me) != sizeof me) ::_exit(2);
            for (;;) ::pause();
        }
        for (;;) ::pause();
    }
    pid_t b = 0;
    ASSERT_EQ(::read(info[0], &b, sizeof b), ssize_t(sizeof b));
    EXPECT_EQ(KS7_SharedTableCount(), 1);
    ::kill(a, SIGKILL);
    ::waitpid(a, nullptr, 0);
    EXPECT_EQ(KS7_SharedTableCount(), 0);   // b inherited a's descriptors but not its lock
    ::kill(b, SIGKILL);
    KS7_InitProcess(false);
    ::close(info[0]);
    ::close(info[1]);
}

// Whatever lies at the liveness file's name that is no file of this user that only it may
// read and write (a folder, a link that leads nowhere, a FIFO, a file others may read,
// another user's file): the set-up is refused with a cause that names the file and why, it
// is left as it was, and no table file is made. Once it is gone, a fresh process opens jobs.
TEST(SharedTableProcesses, ABadLivenessFileIsNamedAndTheRefusedSetUpLeavesNothing) {
    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        const char* why;
        bool needsRoot;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"a folder", "Is a directory", false, [](const std::string& n) { ::mkdir(n.c_str(), 0700); }},
        {"a dangling link", "is a symbolic link", false,
         [](const std::string& n) { ::symlink((n + ".nowhere").c_str(), n.c_str()); }},
        {"a link to a file", "is a symbolic link", false,
         [](const std::string& n) {
             WriteFile(n + ".target", {});
             ::chmod((n + ".target").c_str(), 0600);
             ::symlink((n + ".target").c_str(), n.c_str());
         }},
        {"a FIFO", "not a regular file of this user", false, [](const std::string& n) { ::mkfifo(n.c_str(), 0600); }},
        {"a file others may read", "not a regular file of this user", false,
         [](const std::string& n) {
             WriteFile(n, {});
             ::chmod(n.c_str(), 0644);
         }},
        {"another user's file", "not a regular file of this user", true,
         [](const std::string& n) {
             WriteFile(n, {});
             ::chmod(n.c_str(), 0600);
             if (::chown(n.c_str(), 65534, 65534) != 0) std::perror("chown");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root) {
            std::printf("skipped without the rights to make another user's file: %s\n", c.what);
            continue;
        }
        RuntimeDirC runtime;
        const std::string live = KS7_LivenessFilePath();
        c.make(live);
        struct stat before {};
        ASSERT_EQ(::lstat(live.c_str(), &before), 0);
        const std::string why = c.why;
        EXPECT_EQ(InChild([&] {
                      if (KS7_InitProcess(true)) return 1;
                      const std::string& got = KS7_SharedTableFailure();
                      if (got.rfind(KS7_LivenessFilePath() + ": ", 0) != 0) return 2;
                      return got.find(why) != std::string::npos ? 0 : 3;
                  }),
                  0);
        EXPECT_FALSE(ShmExists(KS7_SharedTableName())) << "the refused set-up left a table file";
        struct stat after {};
        ASSERT_EQ(::lstat(live.c_str(), &after), 0) << "removed";
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (S_ISDIR(after.st_mode)) ::rmdir(live.c_str());
        else ::unlink(live.c_str());
        ::unlink((live + ".target").c_str());
        EXPECT_EQ(InChild(OpenAJob), 0);
        EXPECT_FALSE(ShmExists(KS7_SharedTableName()));
    }
}

// A runtime folder the store cannot use: the set-up is refused with a cause that names the
// folder and why (never only its mutex), and makes nothing there.
TEST(SharedTableProcesses, AnUnusableRuntimeFolderIsNamedWithItsCause) {
    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        const char* why;
        bool asNobody;   // run as another user (root may write anywhere)
        std::function<std::string(const std::string& base)> make;   // gives XDG_RUNTIME_DIR
    } cases[] = {
        {"XDG_RUNTIME_DIR missing", "cannot be made: No such file or directory", false,
         [](const std::string& b) { return b + "/gone"; }},
        {"XDG_RUNTIME_DIR not writable", "cannot be made: Permission denied", true,
         [](const std::string& b) {
             const std::string d = b + "/ro";
             ::mkdir(d.c_str(), 0500);
             if (::geteuid() == 0 && ::chown(d.c_str(), 65534, 65534) != 0) std::perror("chown");
             return d;
         }},
        {"its tabrix a file", "is not a folder", false,
         [](const std::string& b) {
             WriteFile(b + "/tabrix", {});
             return b;
         }},
        {"its tabrix another user's", "belongs to another user (uid 65534)", false,
         [](const std::string& b) {
             ::mkdir((b + "/tabrix").c_str(), 0700);
             if (::chown((b + "/tabrix").c_str(), 65534, 65534) != 0) std::perror("chown");
             return b;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!root && std::string(c.why).find("another user") != std::string::npos) {
            std::printf("skipped without the rights to make another user's folder: %s\n", c.what);
            continue;
        }
        TempDirC base;
        ::chmod(base.Dir().c_str(), 0755);
        const std::string xdg = c.make(base.Dir());
        const std::string folder = xdg + "/tabrix";
        const std::string why = c.why;
        const bool asNobody = c.asNobody && root;
        EXPECT_EQ(InChild([&] {
                      if (asNobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 9;
                      ::setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
                      if (KS7_InitProcess(true)) return 1;
                      const std::string& got = KS7_SharedTableFailure();
                      if (got.find("the runtime folder " + folder + " " + why) == std::string::npos) return 2;
                      return got.find("XDG_RUNTIME_DIR=" + xdg) != std::string::npos ? 0 : 3;
                  }),
                  0);
        struct stat st {};
        if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            EXPECT_FALSE(FileExists(folder + "/DBM_FMObjPMTable"));
            EXPECT_FALSE(FileExists(folder + "/DBM_PMTable.live"));
        }
    }
}

// Two processes of one runtime folder, each the first (pid 1) of a pid namespace of its own,
// as two containers sharing a mounted runtime folder are: both register their jobs, neither
// refuses the other, a process outside sees both entries alive, and each goes when its
// process does. Skipped with the reason where the system does not allow new pid namespaces.
TEST(SharedTableProcesses, ProcessesOfSeparatePidNamespacesShareTheTable) {
    RuntimeDirC runtime;
    // Each child makes a pid namespace and runs its first process there, which registers an
    // entry, reports (its pid and the answer) and waits until told to go.
    int report[2], go[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(go), 0);
    const auto start = [&](const char* name) {
        const pid_t p = ::fork();
        if (p != 0) return p;
        if (::unshare(CLONE_NEWPID) != 0) {
            const int32_t answer[2] = {-errno, 0};
            if (::write(report[1], answer, sizeof answer) != sizeof answer) ::_exit(3);
            ::_exit(0);
        }
        const pid_t first = ::fork();
        if (first == 0) {
            int32_t answer[2] = {int32_t(::getpid()), -1};
            if (KS7_InitProcess(true)) answer[1] = KS7_RegisterOpenProject(KS7_MakeSharedEntry("/w/", name, name));
            if (::write(report[1], answer, sizeof answer) != sizeof answer) ::_exit(3);
            char c;
            if (::read(go[0], &c, 1) < 0) ::_exit(4);
            KS7_InitProcess(false);
            ::_exit(0);
        }
        int st = 0;
        ::waitpid(first, &st, 0);
        ::_exit(WIFEXITED(st) ? WEXITSTATUS(st) : 5);
    };
    std::vector<pid_t> kids;
    std::vector<std::array<int32_t, 2>> answers;
    for (const char* name : {"A", "B"}) {
        kids.push_back(start(name));
        std::array<int32_t, 2> a{};
        ASSERT_EQ(::read(report[0], a.data(), sizeof a), ssize_t(sizeof a));
        answers.push_back(a);
        if (a[0] < 0) break;
    }
    if (answers[0][0] < 0) {
        std::printf("skipped: a new pid namespace is not allowed here (unshare: %s)\n", std::strerror(-answers[0][0]));
        for (pid_t k : kids) ::waitpid(k, nullptr, 0);
        for (int fd : {report[0], report[1], go[0], go[1]}) ::close(fd);
        return;
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0][0], 1) << "the first process of its namespace";
    EXPECT_EQ(answers[1][0], 1) << "the first process of its namespace";
    EXPECT_EQ(answers[0][1], 0);
    EXPECT_EQ(answers[1][1], 0) << "refused beside a process of the same pid in another namespace";
    ASSERT_TRUE(KS7_InitProcess(true));
    EXPECT_EQ(KS7_SharedTableCount(), 2) << "both entries alive";
    EXPECT_EQ(KS7_SharedTableOpenElsewhere("/w/", "A", "A"), 3330);
    EXPECT_EQ(KS7_SharedTableOpenElsewhere("/w/", "B", "B"), 3330);
    ASSERT_EQ(::write(go[1], "xx", 2), 2);
    for (pid_t k : kids) {
        int st = 0;
        ASSERT_EQ(::waitpid(k, &st, 0), k);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    }
    EXPECT_EQ(KS7_SharedTableCount(), 0);
    KS7_InitProcess(false);
    for (int fd : {report[0], report[1], go[0], go[1]}) ::close(fd);
}
