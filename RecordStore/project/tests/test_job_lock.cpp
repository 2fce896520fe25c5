// The locks on a job's project file: readers share it, a writer has it alone, a waiting
// writer keeps new readers out, a reader becomes a writer and back, the lock follows a
// replaced file, the holder is named; and the shared table's key of a folder does not
// depend on how the folder is spelled. Two descriptors of one process conflict as two
// processes do (open-file-description locks), so most cases run in this process; the
// kernel's lock table is the oracle of what a descriptor holds.
#include "project/KS7_Commit.h"
#include "project/KS7_JobLock.h"
#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"
#include "records/KS7_Records.h"
#include "table/KS7_Table.h"

#include "project_test_util.h"
#include "KS7_StoppedHolder.h"

#include "Bss_Os/BSS_OS_BusyWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace prjtest;

namespace {

// The busy time for the life of the object.
struct BusyT {
    explicit BusyT(int32_t ms) { KS7_JobLockSetBusyTimeout(ms); }
    ~BusyT() { KS7_JobLockSetBusyTimeout(-1); }
};

struct JobLockF : ::testing::Test {
    TempDirC dir;
    std::string xcf = dir.Path("P.XCF");
    void SetUp() override { WriteFile(xcf, std::vector<uint8_t>(64, 7)); }
    // The lock another descriptor would meet on a byte: F_UNLCK, F_RDLCK or F_WRLCK.
    short LockOn(int64_t byte) const {
        const int fd = ::open(xcf.c_str(), O_RDWR);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = off_t(byte);
        fl.l_len = 1;
        const int r = ::fcntl(fd, F_OFD_GETLK, &fl);
        ::close(fd);
        return r == 0 ? fl.l_type : -1;
    }
};

TEST_F(JobLockF, ReadersShareAWriterIsAlone) {
    const BusyT busy(0);
    const struct {
        uint8_t first, second;
        uint16_t expect;
    } cases[] = {
        {KS7_JOBLOCK_READER, KS7_JOBLOCK_READER, 0},
        {KS7_JOBLOCK_READER, KS7_JOBLOCK_WRITER, KS7_RC_IN_USE},
        {KS7_JOBLOCK_WRITER, KS7_JOBLOCK_READER, KS7_RC_IN_USE},
        {KS7_JOBLOCK_WRITER, KS7_JOBLOCK_WRITER, KS7_RC_IN_USE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        KS7_JOBLOCK a, b;
        ASSERT_EQ(KS7_JobLockTake(a, xcf, c.first), 0);
        EXPECT_EQ(KS7_JobLockTake(b, xcf, c.second), c.expect);
        EXPECT_EQ(b.held, c.expect == 0 ? c.second : KS7_JOBLOCK_NONE);
        EXPECT_EQ(KS7_JobLockHolder(), 0) << "this process names no holder of its own";
        KS7_JobLockRelease(a);
        KS7_JobLockRelease(b);
        EXPECT_EQ(LockOn(KS7_JobLockSharedByte()), F_UNLCK);
        EXPECT_EQ(LockOn(KS7_JobLockPendingByte()), F_UNLCK);
    }
    KS7_JOBLOCK none;
    EXPECT_EQ(KS7_JobLockTake(none, dir.Path("Q.XCF"), KS7_JOBLOCK_READER), KS7_RC_NOT_FOUND);
}

// A writer waits within the busy time; while it waits for a reader, no new reader comes in;
// once the reader leaves it has the job.
TEST_F(JobLockF, AWaitingWriterKeepsNewReadersOut) {
    KS7_JOBLOCK reader, writer, late;
    {
        const BusyT busy(0);
        ASSERT_EQ(KS7_JobLockTake(reader, xcf, KS7_JOBLOCK_READER), 0);
    }
    KS7_JobLockSetBusyTimeout(5000);
    uint16_t got = 1;
    std::thread t([&] { got = KS7_JobLockTake(writer, xcf, KS7_JOBLOCK_WRITER); });
    for (int i = 0; i < 5000 && LockOn(KS7_JobLockPendingByte()) != F_WRLCK; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(LockOn(KS7_JobLockPendingByte()), F_WRLCK) << "the waiting writer holds the pending byte";
    KS7_JobLockSetBusyTimeout(30);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(KS7_JobLockTake(late, xcf, KS7_JOBLOCK_READER), KS7_RC_IN_USE);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30)) << "tried for the busy time";
    KS7_JobLockRelease(reader);
    t.join();
    KS7_JobLockSetBusyTimeout(-1);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(writer.held, KS7_JOBLOCK_WRITER);
    EXPECT_EQ(LockOn(KS7_JobLockSharedByte()), F_WRLCK);
    KS7_JobLockRelease(writer);
}

// Up and down: a reader alone becomes a writer; beside another reader it is refused and
// keeps its reader's lock; a writer becomes a reader at once, and then readers join it.
TEST_F(JobLockF, UpgradeAndDowngrade) {
    const BusyT busy(0);
    KS7_JOBLOCK a, b, c;
    ASSERT_EQ(KS7_JobLockTake(a, xcf, KS7_JOBLOCK_READER), 0);
    ASSERT_EQ(KS7_JobLockTake(b, xcf, KS7_JOBLOCK_READER), 0);
    EXPECT_EQ(KS7_JobLockUpgrade(a, xcf), KS7_RC_IN_USE);
    EXPECT_EQ(a.held, KS7_JOBLOCK_READER);
    EXPECT_EQ(KS7_JobLockTake(c, xcf, KS7_JOBLOCK_WRITER), KS7_RC_IN_USE) << "a keeps the job from writers";
    KS7_JobLockRelease(b);
    ASSERT_EQ(KS7_JobLockUpgrade(a, xcf), 0);
    EXPECT_EQ(KS7_JobLockTake(c, xcf, KS7_JOBLOCK_READER), KS7_RC_IN_USE);
    ASSERT_EQ(KS7_JobLockDowngrade(a), 0);
    EXPECT_EQ(LockOn(KS7_JobLockPendingByte()), F_UNLCK);
    EXPECT_EQ(KS7_JobLockTake(c, xcf, KS7_JOBLOCK_READER), 0);
    EXPECT_EQ(KS7_JobLockTake(b, xcf, KS7_JOBLOCK_WRITER), KS7_RC_IN_USE);
    KS7_JobLockRelease(a);
    KS7_JobLockRelease(c);
}

// A project file replaced under its name by the process that holds it: the new file is
// locked before it has the name, so at no moment does the name lead to an unlocked file; a
// locker that waited on the old file ends on the new one, once its holder lets it go.
TEST_F(JobLockF, TheLockNeverLeavesAReplacedFile) {
    for (const uint8_t kind : {KS7_JOBLOCK_WRITER, KS7_JOBLOCK_READER}) {
        SCOPED_TRACE(kind == KS7_JOBLOCK_WRITER ? "writer" : "reader");
        KS7_JOBLOCK a;
        ASSERT_EQ(KS7_JobLockTake(a, xcf, kind), 0);
        // A writer waiting on the old file all along.
        KS7_JOBLOCK waiter;
        uint16_t waited = 0xFFFF;
        KS7_JobLockSetBusyTimeout(20000);
        std::thread t([&] { waited = KS7_JobLockTake(waiter, xcf, KS7_JOBLOCK_WRITER); });
        struct stat old {};
        ASSERT_EQ(::stat(xcf.c_str(), &old), 0);
        KS7_JOBLOCK renewed;
        ASSERT_EQ(KS7_ReplaceLockedFile(xcf, std::vector<uint8_t>(64, 8), renewed, kind), 0);
        struct stat now {};
        ASSERT_EQ(::stat(xcf.c_str(), &now), 0);
        ASSERT_NE(now.st_ino, old.st_ino) << "the file was not replaced";
        EXPECT_EQ(LockOn(KS7_JobLockSharedByte()), kind == KS7_JOBLOCK_WRITER ? F_WRLCK : F_RDLCK)
            << "the new file had its name unlocked";
        KS7_JobLockHandOver(a, renewed);
        EXPECT_EQ(a.held, kind);
        EXPECT_EQ(renewed.held, KS7_JOBLOCK_NONE);
        EXPECT_NE(LockOn(KS7_JobLockSharedByte()), F_UNLCK);
        KS7_JobLockRelease(a);
        t.join();
        KS7_JobLockSetBusyTimeout(-1);
        ASSERT_EQ(waited, 0);
        struct stat got {};
        ASSERT_EQ(::fstat(waiter.fd, &got), 0);
        EXPECT_EQ(got.st_ino, now.st_ino) << "the waiter kept its lock on the replaced file";
        KS7_JobLockRelease(waiter);
    }
}

// Another process holds the job: the refusal names it; when it dies, its lock goes with it.
TEST_F(JobLockF, TheHolderIsNamedAndItsDeathFreesTheJob) {
    const BusyT busy(0);
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        KS7_JOBLOCK held;
        char c = KS7_JobLockTake(held, xcf, KS7_JOBLOCK_WRITER) == 0 ? 'y' : 'n';
        if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) < 0) ::_exit(1);
        ::_exit(0);   // dies holding the lock
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    KS7_JOBLOCK mine;
    EXPECT_EQ(KS7_JobLockTake(mine, xcf, KS7_JOBLOCK_READER), KS7_RC_IN_USE);
    EXPECT_EQ(KS7_JobLockHolder(), int32_t(child));
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(KS7_JobLockTake(mine, xcf, KS7_JOBLOCK_WRITER), 0);
    KS7_JobLockRelease(mine);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

// A job another process has open (from any runtime folder) is neither removed nor renamed
// under it: both are refused as open and leave every file as it was.
TEST_F(OpenProjectF, RemoveAndRenameWaitForTheJobsOtherUsers) {
    const BusyT busy(0);
    ASSERT_NE(handle, 0);
    ASSERT_EQ(KS7_Close(handle), 0);
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const std::string xcf = work.Path("P.XCF");
    const pid_t child = ::fork();
    if (child == 0) {
        KS7_JOBLOCK held;
        char c = KS7_JobLockTake(held, xcf, KS7_JOBLOCK_READER) == 0 ? 'y' : 'n';
        if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) < 0) ::_exit(1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    const auto before = ReadFile(xcf);
    KS7_JOB renamed = entry;
    std::strcpy(renamed.baseName, "Q");
    EXPECT_EQ(renameProjectFiles(&renamed), KS7_RC_ALREADY_OPEN);
    KS7_JOB removed = entry;
    EXPECT_EQ(KS7_Remove(&removed, 0), KS7_RC_ALREADY_OPEN);
    EXPECT_EQ(ReadFile(xcf), before);
    EXPECT_FALSE(FileExists(work.Path("Q.XCF")));
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(KS7_Remove(&removed, 0), 0);
    EXPECT_FALSE(FileExists(xcf));
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

// A job that takes another name while another process waits for it by its old one: the
// old project file is gone by the time its lock is let go, so the waiter finds no job there
// (never a lock on the old file, whose tables are being moved to the new name), and the new
// file is held all along.
TEST_F(OpenProjectF, AWaiterOnARenamedJobFindsNoJobByItsOldName) {
    ASSERT_NE(handle, 0);
    const std::string oldXcf = work.Path("P.XCF");
    KS7_JOBLOCK waiter;
    uint16_t waited = 0xFFFF;
    KS7_JobLockSetBusyTimeout(20000);
    // Waiting on the old file's lock, or (when it starts late) finding the old name gone.
    std::thread t([&] { waited = KS7_JobLockTake(waiter, oldXcf, KS7_JOBLOCK_READER); });
    KS7_JOB renamed = entry;
    std::strcpy(renamed.baseName, "Q");
    EXPECT_EQ(renameProjectFiles(&renamed), 0);
    t.join();
    KS7_JobLockSetBusyTimeout(-1);
    EXPECT_EQ(waited, KS7_RC_NOT_FOUND) << "the waiter locked the old file";
    EXPECT_EQ(waiter.held, KS7_JOBLOCK_NONE);
    EXPECT_FALSE(FileExists(oldXcf));
    KS7_JOBLOCK other;
    KS7_JobLockSetBusyTimeout(0);
    EXPECT_EQ(KS7_JobLockTake(other, work.Path("Q.XCF"), KS7_JOBLOCK_READER), KS7_RC_IN_USE);
    KS7_JobLockSetBusyTimeout(-1);
}

// A writer in another process (and runtime folder) that replaces the project file on every
// commit, as often as every few milliseconds, each moment after the rename held a little: a
// reader or writer that waits for the job follows each new file, yet is refused within the
// one busy time (1 s), naming the writer, and never with another cause. (Each replacement
// once restarted the wait's clock: it waited for the writer's whole run, and after 100
// replacements gave up with 3328.)
TEST_F(JobLockF, OneDeadlineHoweverOftenTheWriterReplacesTheFile) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        KS7_JOBLOCK held;
        char c = KS7_JobLockTake(held, xcf, KS7_JOBLOCK_WRITER) == 0 ? 'y' : 'n';
        if (::write(ready[1], &c, 1) != 1) ::_exit(1);
        // Long past both waits, however late a loaded machine ends them; killed at the end.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (uint8_t n = 0; std::chrono::steady_clock::now() < end; ++n) {
            KS7_JOBLOCK renewed;
            if (KS7_ReplaceLockedFile(xcf, std::vector<uint8_t>(64, n), renewed, KS7_JOBLOCK_WRITER) != 0) ::_exit(2);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));   // the moment after the rename
            KS7_JobLockHandOver(held, renewed);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));   // the commit's own work
        }
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    for (const uint8_t kind : {KS7_JOBLOCK_READER, KS7_JOBLOCK_WRITER}) {
        SCOPED_TRACE(kind == KS7_JOBLOCK_WRITER ? "writer" : "reader");
        const BusyT busy(1000);
        const uint64_t follows = KS7_JobLockFollows();
        const uint64_t pauses = BSS::OS::BusyWaitC::Pauses();
        KS7_JOBLOCK waiter;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(KS7_JobLockTake(waiter, xcf, kind), KS7_RC_IN_USE);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(KS7_JobLockHolder(), int32_t(writer));
        EXPECT_GT(KS7_JobLockFollows(), follows) << "no replaced file was followed";
        // The pauses of one wait of 1 s: 1, 2, 4, ... 32 ms, then 62 ms each (some 22).
        EXPECT_LE(BSS::OS::BusyWaitC::Pauses() - pauses, 24u);
        EXPECT_GE(waited, std::chrono::milliseconds(1000));
        // Loosely: on a loaded machine the last try may come late, never a writer's run late.
        EXPECT_LT(waited, std::chrono::milliseconds(4000));
    }
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

// The pause schedule: doubling from 1 ms to a sixteenth of the busy time (1 to 100 ms), and
// the pauses of one wait never run past its deadline.
TEST(BusyWait, TheScheduleDoublesToItsCeilingAndEndsAtTheDeadline) {
    const struct {
        int32_t busy;
        std::vector<int32_t> first;
    } cases[] = {
        {5000, {1, 2, 4, 8, 16, 32, 64, 100, 100}},
        {1000, {1, 2, 4, 8, 16, 32, 62, 62}},
        {100, {1, 2, 4, 6, 6}},
        {10, {1, 1, 1}},
        {0, {1, 1}},
    };
    for (const auto& c : cases)
        for (size_t n = 0; n < c.first.size(); ++n)
            EXPECT_EQ(BSS::OS::BusyWaitC::PauseMs(uint32_t(n), c.busy), c.first[n]) << c.busy << " ms, pause " << n;
    BSS::OS::BusyWaitC none(0);
    EXPECT_FALSE(none.Pause());
    BSS::OS::BusyWaitC wait(50);
    const auto start = std::chrono::steady_clock::now();
    int pauses = 0;
    while (wait.Pause()) ++pauses;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_GE(pauses, 3);
    EXPECT_EQ(wait.LeftMs(), 0);
}

// A process of the same runtime folder stopped (SIGSTOP) while it holds one of the folder's
// mutexes: every other process of the folder waits for it up to the busy time only, and is
// refused as in use (3372), the holder and the mutex's file named; a process that starts
// then is refused its set-up with the same cause. Once the holder is gone, all goes on.
TEST_F(OpenProjectF, AStoppedHolderOfARuntimeMutexKeepsNobodyBeyondTheBusyTime) {
    ASSERT_NE(handle, 0);
    ASSERT_EQ(KS7_Close(handle), 0);
    for (const char* name : {"KS7_MUTEXObjOpenPrj", KS7_SHARED_MUTEX_NAME}) {
        SCOPED_TRACE(name);
        const pid_t holder = ks7test::StoppedMutexHolder(name);
        ASSERT_GT(holder, 0) << "no process stopped holding the mutex";
        {
            const BusyT busy(300);
            KS7_JOB e = entry;
            uint16_t h = 0;
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(KS7_Open(&e, &h, 'E'), KS7_RC_IN_USE);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
            EXPECT_EQ(KS7_JobLockHolder(), int32_t(holder));
            const std::string why = KS7_JobLockRefusal(KS7_RC_IN_USE);
            EXPECT_NE(why.find(std::string(name) + ".lock is held by another process (pid " +
                               std::to_string(holder) + ")"),
                      std::string::npos)
                << why;
        }
        if (std::string(name) == KS7_SHARED_MUTEX_NAME) {
            const pid_t fresh = ::fork();
            if (fresh == 0) {
                KS7_JobLockSetBusyTimeout(300);
                KS7_InitProcess(false);
                const bool up = KS7_InitProcess(true);
                const std::string why = KS7_SharedTableFailure();
                const bool named = why.find("DBM_MUTEXObjPMTable") != std::string::npos &&
                                   why.find("pid " + std::to_string(holder)) != std::string::npos;
                ::_exit(up ? 1 : named ? 0 : 2);
            }
            int st = 0;
            ASSERT_EQ(::waitpid(fresh, &st, 0), fresh);
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
        }
        ::kill(holder, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(holder, &status, 0), holder);
        KS7_JOB e = entry;
        uint16_t h = 0;
        ASSERT_EQ(KS7_Open(&e, &h, 'E'), 0);
        ASSERT_EQ(KS7_Close(h), 0);
    }
}

// A writer's lock asked of a project file this process may not write: refused (3363) with
// the file and the reason, and no lock stays behind.
TEST_F(JobLockF, AWriterOnAFileItMayNotWriteIsToldWhichAndWhy) {
    ASSERT_EQ(::chmod(xcf.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.Dir().c_str(), 0755), 0);
    const pid_t p = ::fork();
    if (p == 0) {
        // Root may write any file: the case is met as another user.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        KS7_JOBLOCK lock;
        if (KS7_JobLockTake(lock, xcf, KS7_JOBLOCK_WRITER) != KS7_RC_ACCESS_DENIED) ::_exit(1);
        const std::string why = KS7_JobLockRefusal(KS7_RC_ACCESS_DENIED);
        if (why != "the writer's lock cannot be taken on " + xcf + ": this process may not write it (" +
                       std::strerror(EACCES) + ")")
            ::_exit(2);
        if (lock.held != KS7_JOBLOCK_NONE || lock.fd >= 0) ::_exit(4);
        // A reader's lock it may take.
        ::_exit(KS7_JobLockTake(lock, xcf, KS7_JOBLOCK_READER) == 0 ? 0 : 5);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(p, &st, 0), p);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    EXPECT_EQ(LockOn(KS7_JobLockSharedByte()), F_UNLCK);
}

// Every spelling of one folder gives one key; a folder that is not there keeps its spelling.
TEST(SharedFolderKey, OneKeyForEverySpelling) {
    TempDirC dir;
    ASSERT_EQ(::mkdir(dir.Path("jobs").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.Path("jobs/sub").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(dir.Path("jobs").c_str(), dir.Path("link").c_str()), 0);
    const std::string key = KS7_SharedFolderKey((dir.Dir() + "/jobs\\").c_str());
    EXPECT_EQ(key.back(), '/');
    for (const std::string& spelled :
         {dir.Dir() + "/jobs/", dir.Dir() + "/link\\", dir.Dir() + "/./jobs/", dir.Dir() + "//jobs//",
          dir.Dir() + "/jobs/sub/..\\", dir.Dir() + "/JOBS\\"})
        EXPECT_EQ(KS7_SharedFolderKey(spelled.c_str()), key) << spelled;
    EXPECT_NE(KS7_SharedFolderKey((dir.Dir() + "/jobs/sub/").c_str()), key);
    EXPECT_EQ(KS7_SharedFolderKey("/no/such/folder\\"), "/no/such/folder\\");
    // Past the field's size: the folder's identity, the same for each spelling.
    std::string deep = dir.Dir();
    while (deep.size() < 200) {
        deep += "/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
        ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    }
    const std::string id = KS7_SharedFolderKey((deep + "/").c_str());
    EXPECT_EQ(id[0], '@');
    EXPECT_LT(id.size(), size_t(KS7_SHARED_FOLDER_SIZE));
    EXPECT_EQ(KS7_SharedFolderKey((deep + "/./").c_str()), id);
}

}  // namespace

namespace {

// An open job renamed onto a name that another process gave a job meanwhile (an entry file
// this process's list does not know): refused with 3332, and the job keeps its files, its
// lock, its entry in the shared table and its transactions, as if the rename was never asked.
TEST_F(OpenProjectF, ARenameOfAnOpenJobOntoANameTakenMeanwhileIsRefused) {
    ASSERT_NE(handle, 0);
    auto commitRow = [&](uint32_t type) {
        ASSERT_EQ(KS7_OnStartTransaction(handle, 0), 0);
        ASSERT_EQ(KS7_SelectProject(handle), 0);
        KS7_PROJECT* c = KS7_CurrentContext();
        if (KS7_OpenTable(23) != 0) ASSERT_EQ(KS7_CreateTable(23), 0);
        c->versionRow = KS7_TYPEVERSION{};
        c->versionRow.type = type;
        ASSERT_EQ(KS7_TblInsert(&c->tables[23], KS7_FieldList(80)), 0);
        ASSERT_EQ(KS7_OnCommitTransaction(handle, 0), 0);
    };
    commitRow(1);
    const auto other = ReadFile(work.Path("P.XCF"));
    WriteFile(work.Path("Q.XCF"), other);
    const auto before = ReadFile(work.Path("P.XCF"));
    KS7_JOB renamed = entry;
    std::strcpy(renamed.baseName, "Q");
    EXPECT_EQ(KS7_UpdateJob(&renamed), KS7_RC_EXISTS);
    EXPECT_EQ(ReadFile(work.Path("P.XCF")), before);
    EXPECT_EQ(ReadFile(work.Path("Q.XCF")), other);
    EXPECT_TRUE(FileExists(work.Path("P.X23")));
    EXPECT_FALSE(FileExists(work.Path("Q.X23")));
    const std::string folder = work.Dir() + "/";
    EXPECT_EQ(KS7_SharedTableOpenElsewhere(folder.c_str(), entry.name, "P"), KS7_RC_ALREADY_OPEN);
    EXPECT_EQ(KS7_SharedTableOpenElsewhere(folder.c_str(), entry.name, "Q"), 0);
    {
        const BusyT busy(0);
        KS7_JOBLOCK reader;
        EXPECT_EQ(KS7_JobLockTake(reader, work.Path("P.XCF"), KS7_JOBLOCK_READER), KS7_RC_IN_USE)
            << "the job's lock left it";
    }
    commitRow(2);
    ASSERT_EQ(KS7_Close(handle), 0);
    handle = 0;
    KS7_JOB again = entry;
    uint16_t h = 0;
    ASSERT_EQ(KS7_OpenForReading(&again, &h, 'S'), 0);
    ASSERT_EQ(KS7_SelectProject(h), 0);
    ASSERT_EQ(KS7_OpenTable(23), 0);
    for (uint32_t type : {1u, 2u}) {
        uint32_t key = type;
        EXPECT_EQ(KS7_TblFind(&KS7_CurrentContext()->tables[23], 1, &key, 5, 1), 0) << type;
    }
    EXPECT_EQ(KS7_Close(h), 0);
}

}  // namespace
