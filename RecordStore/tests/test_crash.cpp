// A writer killed in the middle of its updates (fork + SIGKILL): the table opens and passes
// the tree checker, or reports the damage with a status code. In write mode 4 a table
// left inside an update is refused with -40 and an open one is always whole. A writer whose
// updates of several tables are commits of a journal leaves every table whole and all of
// them at the same commit.
#include "ks7_test_util.h"

#include "table/KS7_Journal.h"
#include "table/KS7_Table.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <numeric>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ks7test;

namespace {

const KS7_INDEXDEF kDefs[] = {{1, 24, nullptr}, {2, 3, nullptr}, {0, 0, nullptr}};

struct Rec {
    int32_t code;
    char name[32];
    char note[200];
};

void Fields(Rec& r, KS7_FIELD* f) {
    f[0] = {'S', 24, 'D', 0, sizeof r.name, 1, 0, r.name};
    f[1] = {'I', 3, 'U', 0, 4, 2, 0, &r.code};
    f[2] = {'S', 'N', 'N', 0, sizeof r.note, 0, 0, r.note};
    f[3] = {'E', 'N', 'N', 0, 0, 0, 0, nullptr};
}

[[noreturn]] void Writer(const std::string& p, int32_t mode, int readyFd) {
    KS7_TABLE t;
    uint8_t buf[1024];
    if (KS7_TblOpenWithBuffer(&t, p.c_str(), buf, sizeof buf, 'E', 2, kDefs) != 0) ::_exit(1);
    if (KS7_TblSetWriteMode(&t, mode) != 0) ::_exit(2);
    std::mt19937 g{uint32_t(::getpid())};
    Rec r{};
    KS7_FIELD f[4];
    Fields(r, f);
    bool told = false;
    for (int32_t i = 1;; ++i) {
        r.code = i;
        std::snprintf(r.name, sizeof r.name, "P%u", unsigned(g() % 100000));
        std::memset(r.note, 'n', 40 + g() % 150);
        r.note[40 + g() % 150] = 0;
        if (KS7_TblInsert(&t, f) != 0) ::_exit(3);
        if (i % 7 == 0) {
            int32_t code = i - 3;
            if (KS7_TblFind(&t, 2, &code, 3, 1) == 0 && KS7_TblDelete(&t, f) != 0) ::_exit(4);
        }
        if (!told && i == 50) {
            told = true;
            if (::write(readyFd, "x", 1) != 1) ::_exit(5);
        }
    }
}

}  // namespace

TEST(Crash, KilledWriterLeavesAReadableTable) {
    std::mt19937 g(99);
    int whole = 0, refused = 0, damaged = 0;
    for (int32_t mode : {4, 3, 1}) {
        for (int round = 0; round < 5; ++round) {
            TempDirC dir;
            std::string p = dir.Path("C.X01");
            {
                KS7_TABLE t;
                ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, kDefs), 0);
                ASSERT_EQ(KS7_TblClose(&t), 0);
            }
            int fds[2];
            ASSERT_EQ(::pipe(fds), 0);
            pid_t pid = ::fork();
            if (pid == 0) {
                ::close(fds[0]);
                Writer(p, mode, fds[1]);
            }
            ::close(fds[1]);
            char c;
            ASSERT_EQ(::read(fds[0], &c, 1), 1) << "the writer did not start";
            ::close(fds[0]);
            std::this_thread::sleep_for(std::chrono::milliseconds(5 + g() % 60));
            ::kill(pid, SIGKILL);
            int st = 0;
            ASSERT_EQ(::waitpid(pid, &st, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(st)) << "the writer ended by itself: " << st;

            KS7_TABLE t;
            int32_t r = KS7_TblOpen(&t, p.c_str(), 'E', 1, kDefs);
            if (mode == 4) {
                ASSERT_TRUE(r == 0 || r == KS7_ERR_MARKER) << r;
            } else {
                ASSERT_TRUE(r == 0 || r == KS7_ERR_NOT_TABLE) << r;
            }
            if (r != 0) {
                ++refused;
                continue;
            }
            KS7_CHECKREPORT rep;
            int32_t c2 = KS7_TblCheck(&t, &rep);
            if (mode == 4) {
                EXPECT_EQ(c2, 0) << rep.message;
            }
            SCOPED_TRACE(testing::Message() << "write mode " << mode);
            if (c2 == 0) {
                ++whole;
                // Whole updates only in mode 4; the other modes may lose the last record's
                // key entries or image (each block is its own write).
                if (mode == 4) {
                    EXPECT_EQ(rep.entries[1], rep.entries[19]);
                    EXPECT_EQ(rep.entries[2], rep.entries[19]);
                }
            } else {
                ++damaged;
                EXPECT_LT(c2, 0);
            }
            // Reading along a key ends, whatever the state.
            int steps = 0;
            for (int32_t s = First(&t, 1); s == 0 && steps < 1000000; s = Next(&t, 1)) ++steps;
            EXPECT_LT(steps, 1000000);
            EXPECT_EQ(KS7_TblClose(&t), 0);
        }
    }
    std::printf("whole %d, refused %d, damaged %d\n", whole, refused, damaged);
    RecordProperty("whole", whole);
    RecordProperty("refused", refused);
    RecordProperty("damaged", damaged);
}

namespace {

// Commits of one update of three tables each: record i into A and B, its square into C;
// every seventh commit deletes record i - 3 from all three again. A commit is whole when the
// three tables hold the same records.
[[noreturn]] void JournalWriter(const std::string& dir, int32_t level, int readyFd) {
    const std::string names[3] = {dir + "/M.X01", dir + "/M.X02", dir + "/M.X03"};
    KS7_JOURNAL* j = KS7_JournalOpen(dir + "/M.XJN", {{names[0]}, {names[1]}, {names[2]}});
    KS7_TABLE t[3];
    uint8_t buf[3][1024];
    for (int k = 0; k < 3; ++k) {
        if (KS7_TblOpenWithBuffer(&t[k], names[k].c_str(), buf[k], sizeof buf[k], 'E', 2, kDefs) != 0) ::_exit(1);
        KS7_TblSetWriteMode(&t[k], 3);
    }
    Rec r{};
    KS7_FIELD f[4];
    Fields(r, f);
    for (int32_t i = 1;; ++i) {
        if (KS7_JournalBegin(j, level) != 0) ::_exit(2);
        for (int k = 0; k < 3; ++k) {
            r.code = k == 2 ? i * i : i;
            std::snprintf(r.name, sizeof r.name, "P%d", i % 977);
            std::memset(r.note, 'n', 40 + i % 150);
            r.note[40 + i % 150] = 0;
            if (KS7_TblInsert(&t[k], f) != 0) ::_exit(3);
            if (i % 7 == 0) {
                int32_t code = k == 2 ? (i - 3) * (i - 3) : i - 3;
                if (KS7_TblFind(&t[k], 2, &code, 3, 1) != 0 || KS7_TblDelete(&t[k], f) != 0) ::_exit(4);
            }
        }
        if (KS7_JournalCommit(j, level) != 0) ::_exit(5);
        if (i == 20 && ::write(readyFd, "x", 1) != 1) ::_exit(6);
    }
}

std::set<int32_t> CodesOf(KS7_TABLE* t, bool squared) {
    std::set<int32_t> s;
    Rec r{};
    KS7_FIELD f[4];
    Fields(r, f);
    for (int32_t st = First(t, 2); st == 0; st = Next(t, 2)) {
        t->curRecord = t->recNo;
        if (KS7_TblReadCurrent(t, f) != 0) return {-1};
        s.insert(r.code);
    }
    if (!squared) return s;
    std::set<int32_t> roots;
    for (int32_t v : s) {
        int32_t q = 0;
        while (q * q < v) ++q;
        roots.insert(q * q == v ? q : -2);
    }
    return roots;
}

}  // namespace

TEST(Crash, KilledWriterOfJournalCommitsLeavesEveryTableAtOneCommit) {
    std::mt19937 g(4242);
    int rounds = 0;
    for (int32_t level : {KS7_SYNC_NONE, KS7_SYNC_FULL}) {
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE(testing::Message() << "level " << level << " round " << round);
            TempDirC dir;
            for (const char* n : {"M.X01", "M.X02", "M.X03"}) {
                KS7_TABLE t;
                ASSERT_EQ(KS7_TblCreate(&t, dir.Path(n).c_str(), 'E', 1, kDefs), 0);
                ASSERT_EQ(KS7_TblClose(&t), 0);
            }
            int fds[2];
            ASSERT_EQ(::pipe(fds), 0);
            pid_t pid = ::fork();
            if (pid == 0) {
                ::close(fds[0]);
                JournalWriter(dir.Dir(), level, fds[1]);
            }
            ::close(fds[1]);
            char c;
            ASSERT_EQ(::read(fds[0], &c, 1), 1) << "the writer did not start";
            ::close(fds[0]);
            std::this_thread::sleep_for(std::chrono::milliseconds(1 + g() % 40));
            ::kill(pid, SIGKILL);
            int st = 0;
            ASSERT_EQ(::waitpid(pid, &st, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(st)) << "the writer ended by itself: " << st;

            ASSERT_GE(KS7_JournalRecover(dir.Path("M.XJN")), 0);
            EXPECT_FALSE(std::filesystem::exists(dir.Path("M.XJN")));
            std::set<int32_t> codes[3];
            for (int k = 0; k < 3; ++k) {
                KS7_TABLE t;
                const std::string p = dir.Path(k == 0 ? "M.X01" : k == 1 ? "M.X02" : "M.X03");
                ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 1, kDefs), 0);
                EXPECT_EQ(Check(&t), "");
                codes[k] = CodesOf(&t, k == 2);
                EXPECT_EQ(KS7_TblClose(&t), 0);
            }
            EXPECT_EQ(codes[0], codes[1]);
            EXPECT_EQ(codes[0], codes[2]);
            // The records are those of commits 1..n: i, less every i - 3 of a seventh i.
            const int32_t n = codes[0].empty() ? 0 : *codes[0].rbegin();
            EXPECT_GE(n, 20);
            std::set<int32_t> want;
            for (int32_t i = 1; i <= n; ++i) {
                want.insert(i);
                if (i % 7 == 0) want.erase(i - 3);
            }
            EXPECT_EQ(codes[0], want);
            ++rounds;
        }
    }
    RecordProperty("rounds", rounds);
}

namespace {

// Inserts of rows in no order (long names: key 1 has far more leaves than the cache holds)
// into a new exclusive table in write mode `mode`, then its close; edits: whether an insert
// changes an index leaf the cache does not hold in its kept image (KS7_BlockSetImageEdits).
// killAfter (1 ..): the process kills itself once that many inserts returned; flushEvery
// (where not 0): the table is flushed after every so many inserts; afterInsert, where given,
// is called after each insert (and flush) with the count returned. 0, or the step that
// failed; *imageEdits gets the edits made in images.
constexpr int32_t kKillRows = 1200;
std::string KillRowName(int32_t code) {
    char name[32];
    std::snprintf(name, sizeof name, "%08xlong-name-of-row-%05d", unsigned(code) * 2654435761u, code);
    return name;
}
int32_t InsertRows(const std::string& p, int32_t mode, bool edits, int32_t killAfter, uint64_t* imageEdits,
                   const std::function<void(int32_t)>& afterInsert = {}, int32_t flushEvery = 0) {
    KS7_BlockSetImageEdits(edits);
    const uint64_t before = KS7_BlockCacheStats(nullptr).imageEdits;
    KS7_TABLE t;
    uint8_t buf[1024];
    if (KS7_TblCreateWithBuffer(&t, p.c_str(), buf, sizeof buf, 'E', 1, kDefs) != 0) return 1;
    if (KS7_TblSetWriteMode(&t, mode) != 0) return 2;
    std::vector<int32_t> codes(kKillRows);
    std::iota(codes.begin(), codes.end(), 1);
    std::shuffle(codes.begin(), codes.end(), std::mt19937(5));
    Rec r{};
    KS7_FIELD f[4];
    Fields(r, f);
    int32_t done = 0;
    for (int32_t code : codes) {
        r.code = code;
        std::snprintf(r.name, sizeof r.name, "%s", KillRowName(code).c_str());
        std::memset(r.note, 'n', size_t(20 + code % 60));
        r.note[20 + code % 60] = 0;
        if (KS7_TblInsert(&t, f) != 0) return 3;
        if (++done == killAfter) ::kill(::getpid(), SIGKILL);
        if (flushEvery > 0 && done % flushEvery == 0 && KS7_TblFlush(&t) != 0) return 5;
        if (afterInsert) afterInsert(done);
    }
    *imageEdits = KS7_BlockCacheStats(nullptr).imageEdits - before;
    KS7_BlockSetImageEdits(true);
    return KS7_TblClose(&t) == 0 ? 0 : 4;
}

// How child process pid ended, once it has: -signal or its exit status.
int StatusOf(pid_t pid) {
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFSIGNALED(st) ? -WTERMSIG(st) : WEXITSTATUS(st);
}

// A child process's end: the words to the file path, then exit status 0.
[[noreturn]] void ExitWritingWords(const std::string& path, const std::vector<uint64_t>& words) {
    const std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(words.data()),
                                     reinterpret_cast<const uint8_t*>(words.data() + words.size()));
    WriteFile(path, bytes);
    ::_exit(0);
}

// InsertRows in a child killed after killAfter inserts (0: never): -signal or its exit
// status.
int InsertRowsKilled(const std::string& p, int32_t mode, bool edits, int32_t killAfter) {
    std::filesystem::remove(p);
    pid_t pid = ::fork();
    if (pid == 0) {
        uint64_t imageEdits = 0;
        ::_exit(InsertRows(p, mode, edits, killAfter, &imageEdits));
    }
    return StatusOf(pid);
}

}  // namespace

// A writer whose inserts change index leaves the cache does not hold in their kept images
// (an exclusive table outside an epoch, write modes 0 and 3), killed once some inserts
// returned, leaves the same file as a writer that takes such leaves into the cache: an edit
// reaches the file no earlier and no later (mode 0 writes nothing before the close, mode 3
// syncs each insert's pages). Unkilled, both leave the same file, where a fresh open finds
// every row by both keys.
TEST(Crash, AWriterKilledAfterAnyInsertLeavesWhatTheWayThroughTheCacheLeaves) {
    std::mt19937 g(17);
    for (int32_t mode : {0, 3}) {
        SCOPED_TRACE(testing::Message() << "write mode " << mode);
        TempDirC dir;
        const std::string a = dir.Path("A.X01"), b = dir.Path("B.X01"), w = dir.Path("W.X01");
        uint64_t imageEdits = 0;
        ASSERT_EQ(InsertRows(w, mode, true, 0, &imageEdits), 0);
        EXPECT_GT(imageEdits, uint64_t(kKillRows) / 4) << "the leaves are not changed in their images";
        KS7_TABLE t;
        ASSERT_EQ(KS7_TblOpen(&t, w.c_str(), 'E', 1, kDefs), 0);
        KS7_CHECKREPORT rep;
        EXPECT_EQ(KS7_TblCheck(&t, &rep), 0) << rep.message;
        Rec r{};
        KS7_FIELD f[4];
        Fields(r, f);
        for (int32_t code = 1; code <= kKillRows; ++code) {
            const std::string name = KillRowName(code);
            ASSERT_EQ(KS7_TblFind(&t, 2, &code, 3, 1), 0) << code;
            ASSERT_EQ(KS7_TblFind(&t, 1, name.c_str(), 'N', 1), 0) << name;
        }
        EXPECT_EQ(KS7_TblClose(&t), 0);
        ASSERT_EQ(InsertRowsKilled(a, mode, true, 0), 0);
        ASSERT_EQ(InsertRowsKilled(b, mode, false, 0), 0);
        ASSERT_TRUE(TableBytes(a) == TableBytes(b)) << "the whole runs leave different files";
        // Killed after some inserts (in mode 3 each syncs: fewer), at random and after the last.
        std::set<int32_t> after{kKillRows};
        while (after.size() < (mode == 0 ? 12u : 4u)) after.insert(int32_t(1 + g() % kKillRows));
        for (int32_t i : after) {
            SCOPED_TRACE(testing::Message() << "killed after insert " << i);
            ASSERT_EQ(InsertRowsKilled(a, mode, true, i), -SIGKILL);
            ASSERT_EQ(InsertRowsKilled(b, mode, false, i), -SIGKILL);
            ASSERT_TRUE(TableBytes(a) == TableBytes(b)) << "the files differ";
        }
    }
}

namespace {

// An FNV-1a over the 8-byte words of each 1024-byte block of a table file (the header with its clock bytes masked
// first), as a fresh reader finds them on disk.
std::vector<uint64_t> BlockDigests(const std::string& p) {
    const std::vector<uint8_t> b = TableBytes(p);
    std::vector<uint64_t> d((b.size() + 1023) / 1024, 14695981039346656037ull);
    for (size_t i = 0; i < b.size(); i += 8) {
        uint64_t w = 0;
        std::memcpy(&w, b.data() + i, std::min<size_t>(8, b.size() - i));
        d[i / 1024] = (d[i / 1024] ^ w) * 1099511628211ull;
    }
    return d;
}

// InsertRows of a child process in write mode `mode` that records the table file's block
// digests after every insert and after the close, each step as its block count and the
// digests, behind the count of edits made in images, in the file steps.
int InsertRowsRecordingSteps(const std::string& p, const std::string& steps, int32_t mode, bool edits) {
    std::filesystem::remove(p);
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<uint64_t> out(1, 0);
        auto record = [&](int32_t) {
            const std::vector<uint64_t> d = BlockDigests(p);
            out.push_back(d.size());
            out.insert(out.end(), d.begin(), d.end());
        };
        uint64_t imageEdits = 0;
        const int32_t r = InsertRows(p, mode, edits, 0, &imageEdits, record);
        if (r != 0) ::_exit(r);
        out[0] = imageEdits;
        record(0);
        ExitWritingWords(steps, out);
    }
    return StatusOf(pid);
}

// The steps file of InsertRowsRecordingSteps: the image edits and each step's digests.
std::vector<std::vector<uint64_t>> ReadSteps(const std::string& steps, uint64_t* imageEdits) {
    const std::vector<uint8_t> bytes = ReadFile(steps);
    std::vector<uint64_t> w(bytes.size() / 8);
    if (!w.empty()) std::memcpy(w.data(), bytes.data(), w.size() * 8);
    std::vector<std::vector<uint64_t>> out;
    *imageEdits = w.empty() ? 0 : w[0];
    for (size_t i = 1; i < w.size() && i + w[i] < w.size(); i += 1 + w[i])
        out.emplace_back(w.begin() + std::ptrdiff_t(i) + 1, w.begin() + std::ptrdiff_t(i + 1 + w[i]));
    return out;
}

}  // namespace

// After every insert's end (and after the close) a fresh reader finds on disk the same
// bytes whether the inserts change index nodes the cache does not hold in their kept images
// or take them into the cache, in the write modes that write before the close. Write mode 2
// writes a leaf through at once but keeps a node above the leaves in the cache past the
// update's end, which syncs the pending pages: such a node (a parent that takes a separator,
// or a root leaf that splits in place) edited in its image reached the file at that sync,
// before the cache wrote it, so mode 2 takes the way through the cache. The inserts in no
// order split leaves throughout, so parents take separators at many steps.
TEST(Crash, EachInsertLeavesOnDiskWhatTheWayThroughTheCacheLeaves) {
    for (int32_t mode : {2, 3}) {
        SCOPED_TRACE(testing::Message() << "write mode " << mode);
        TempDirC dir;
        const std::string p = dir.Path("S.X01");
        uint64_t editsOn = 0, editsOff = 0;
        ASSERT_EQ(InsertRowsRecordingSteps(p, dir.Path("on"), mode, true), 0);
        ASSERT_EQ(InsertRowsRecordingSteps(p, dir.Path("off"), mode, false), 0);
        const auto on = ReadSteps(dir.Path("on"), &editsOn), off = ReadSteps(dir.Path("off"), &editsOff);
        ASSERT_EQ(on.size(), size_t(kKillRows) + 1);
        ASSERT_EQ(off.size(), on.size());
        EXPECT_EQ(editsOff, 0u);
        // Mode 3 changes the leaves in their images; mode 2 takes the way through the cache.
        if (mode == 3) EXPECT_GT(editsOn, uint64_t(kKillRows) / 4) << "the leaves are not changed in their images";
        else EXPECT_EQ(editsOn, 0u);
        for (size_t step = 0; step < on.size(); ++step) {
            const auto& a = on[step];
            const auto& b = off[step];
            const char* when = step + 1 < on.size() ? "insert " : "the close after insert ";
            ASSERT_EQ(a.size(), b.size()) << "the file's length differs after " << when << std::min(step + 1, on.size() - 1);
            for (size_t k = 0; k < a.size(); ++k) {
                ASSERT_EQ(a[k], b[k]) << "after " << when << std::min(step + 1, on.size() - 1)
                                      << " the file differs in its block at byte " << k * 1024;
            }
        }
    }
}

namespace {

// The write steps of a child process: it ends itself before step killAt (0: never), notes
// the first step of each take-back that writes the pages out, and records the table file's
// block digests before each step that `looks` names.
uint64_t g_killAtEvent = 0;
uint64_t g_eventsSeen = 0;
uint64_t g_drainsSeen = 0;
std::vector<uint64_t> g_drainSteps;
const char* g_lookedAt = nullptr;
std::set<uint64_t> g_looks;
std::vector<uint64_t> g_looked;
void CountLookOrKill(uint64_t event) {
    g_eventsSeen = event;
    if (event == g_killAtEvent) ::kill(::getpid(), SIGKILL);
    if (const uint64_t drains = KS7_IoPendingStats().takeBackDrains; drains != g_drainsSeen) {
        g_drainsSeen = drains;
        g_drainSteps.push_back(event);
    }
    if (g_looks.count(event) != 0) {
        const std::vector<uint64_t> d = BlockDigests(g_lookedAt);
        g_looked.push_back(d.size() + 1);
        g_looked.push_back(event);
        g_looked.insert(g_looked.end(), d.begin(), d.end());
    }
}

struct UnderBoundsT {
    uint64_t imageBytes;
    size_t limit;     // pages held (0: the default)
    int64_t chunks;   // chunks of page buffers that can be had (negative: any)
};
constexpr int32_t kFlushEvery = 150;

// InsertRows in write mode 0 of a child process under the bounds b, with a flush after
// every kFlushEvery inserts, ended before its write step killAt (0: never). Unkilled, it
// records in the file steps, after every flush and after the close, the write steps so far
// and the table file's block digests (each step as its length, the steps, the digests),
// then the first write steps of the take-backs that wrote the pages out, then the same
// before each write step of looks, all behind the count of those take-backs.
int InsertRowsUnderBounds(const std::string& p, const std::string& steps, const UnderBoundsT& b,
                          const std::set<uint64_t>& looks, uint64_t killAt) {
    std::filesystem::remove(p);
    pid_t pid = ::fork();
    if (pid == 0) {
        KS7_ImageStoreSetBound(b.imageBytes);
        KS7_IoSetPendingLimit(b.limit);
        KS7_IoFailChunksAfter(b.chunks);
        g_killAtEvent = killAt;
        g_lookedAt = p.c_str();
        g_looks = looks;
        const uint64_t drains0 = g_drainsSeen = KS7_IoPendingStats().takeBackDrains;
        KS7_IoSetEventHook(CountLookOrKill);
        std::vector<uint64_t> out(1, 0);
        auto record = [&]() {
            const uint64_t events = g_eventsSeen;
            const std::vector<uint64_t> d = BlockDigests(p);
            out.push_back(d.size() + 1);
            out.push_back(events);
            out.insert(out.end(), d.begin(), d.end());
        };
        uint64_t imageEdits = 0;
        const int32_t r = InsertRows(p, 0, true, 0, &imageEdits, [&](int32_t done) {
            if (done % kFlushEvery == 0) record();
        }, kFlushEvery);
        if (r != 0) ::_exit(r);
        out[0] = KS7_IoPendingStats().takeBackDrains - drains0;
        record();
        out.push_back(g_drainSteps.size());
        out.insert(out.end(), g_drainSteps.begin(), g_drainSteps.end());
        out.insert(out.end(), g_looked.begin(), g_looked.end());
        ExitWritingWords(steps, out);
    }
    return StatusOf(pid);
}

}  // namespace

// Pages whose images a small store's clock takes are taken back: copied under a bound of a
// few pages held, written out with the handle's other pages when no chunk of page buffers
// can be had. After every flush and after the close a fresh reader finds the bytes that a
// store keeping every image leaves there. Killed before a write step, the writer leaves
// exactly the bytes its unkilled run had on disk before that step: every page reaches the
// file through the steps counted, as they come.
TEST(Crash, TakenBackPagesReachTheFileAsAStoreKeepingEveryImageLeavesThem) {
    TempDirC dir;
    const std::string p = dir.Path("T.X01");
    const size_t flushes = size_t(kKillRows / kFlushEvery) + 1;
    const size_t records = flushes + 1;   // and the take-backs' write steps
    uint64_t drains = 0;
    ASSERT_EQ(InsertRowsUnderBounds(p, dir.Path("whole"), {KS7_IMAGE_STORE_BYTES, 0, -1}, {}, 0), 0);
    const auto whole = ReadSteps(dir.Path("whole"), &drains);
    EXPECT_EQ(drains, 0u);
    ASSERT_EQ(whole.size(), records);
    EXPECT_TRUE(whole.back().empty());
    struct CaseT {
        const char* what;
        UnderBoundsT bounds;
        bool drains;   // take-backs write the pages out
    } cases[] = {
        {"a few pages held", {100u << 10, 8, -1}, false},
        {"no chunk to be had", {100u << 10, 0, 0}, true},
        {"room for copies", {100u << 10, 0, -1}, false},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(InsertRowsUnderBounds(p, dir.Path("bounded"), c.bounds, {}, 0), 0);
        const auto bounded = ReadSteps(dir.Path("bounded"), &drains);
        if (c.drains)
            EXPECT_GT(drains, 0u) << "take-backs found room for copies";
        else
            EXPECT_EQ(drains, 0u);
        ASSERT_EQ(bounded.size(), whole.size());
        const std::vector<uint64_t>& drainSteps = bounded.back();
        EXPECT_EQ(drainSteps.size(), drains);
        for (size_t step = 0; step < flushes; ++step) {
            // Each step: its write steps (which differ), then its digests.
            ASSERT_TRUE(std::equal(whole[step].begin() + 1, whole[step].end(), bounded[step].begin() + 1,
                                   bounded[step].end()))
                << "the file differs after flush " << step + 1;
        }
        // Killed before write steps spread over the run, and before and after the first of
        // each take-back that writes the pages out.
        std::mt19937 g(23);
        std::set<uint64_t> kills;
        for (const uint64_t step : drainSteps) kills.insert({step, step + 1});
        while (kills.size() < drainSteps.size() * 2 + 12) kills.insert(1 + g() % bounded[flushes - 1][0]);
        ASSERT_EQ(InsertRowsUnderBounds(p, dir.Path("looked"), c.bounds, kills, 0), 0);
        const auto looked = ReadSteps(dir.Path("looked"), &drains);
        ASSERT_EQ(looked.size(), records + kills.size());
        size_t at = records;
        for (const uint64_t killAt : kills) {
            SCOPED_TRACE(testing::Message() << "killed before write step " << killAt);
            ASSERT_EQ(InsertRowsUnderBounds(p, "", c.bounds, {}, killAt), -SIGKILL);
            const std::vector<uint64_t>& want = looked[at++];
            ASSERT_EQ(want[0], killAt);
            const std::vector<uint64_t> disk = BlockDigests(p);
            EXPECT_TRUE(std::equal(disk.begin(), disk.end(), want.begin() + 1, want.end()))
                << "the file holds other bytes than before that step";
        }
    }
}

namespace {

uint64_t g_killBefore = 0;   // the call of the hook's count a writer is killed before (0: none)
uint64_t g_calls = 0;
void KillBefore(uint64_t event) {
    g_calls = event;
    if (event == g_killBefore) ::kill(::getpid(), SIGKILL);
}

// The descriptors the process has open.
int OpenDescriptors() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += e.is_symlink() ? 1 : 0;
    return n;
}

// What a fresh process finds where a writer made (or was making) a table: no file, a file
// refused as no table, or a whole empty table that takes rows and keeps them.
void ExpectNoTableOrAWholeEmptyOne(const std::string& p, bool mustOpen) {
    KS7_TABLE t;
    const bool exists = std::filesystem::exists(p);
    const int32_t r = KS7_TblOpen(&t, p.c_str(), 'E', 2, kDefs);
    if (mustOpen) {
        ASSERT_EQ(r, 0);
    }
    if (r != 0) {
        EXPECT_TRUE(!exists || r == KS7_ERR_NOT_TABLE) << r;
        return;
    }
    EXPECT_EQ(Check(&t), "");
    EXPECT_NE(First(&t, 1), 0) << "a table just made holds a record";
    char key[24];
    for (int i = 0; i < 200; ++i) {
        std::snprintf(key, sizeof key, "k%05d", i);
        ASSERT_EQ(Add(&t, 1, key, i + 1), 0) << i;
    }
    ASSERT_EQ(KS7_TblClose(&t), 0);
    ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 1, kDefs), 0);
    for (int i = 0; i < 200; ++i) {
        std::snprintf(key, sizeof key, "k%05d", i);
        EXPECT_EQ(Find(&t, 1, key, i + 1), 0) << i;
    }
    EXPECT_EQ(Check(&t), "");
    EXPECT_EQ(KS7_TblClose(&t), 0);
}

}  // namespace

// A writer killed before any one of the file calls of a table's create, or right after the
// create returned (its table never closed), in each sharing mode, synced or not: a fresh
// process finds no file, or one it refuses as no table, or a whole empty table; after a
// create that returned, always the table.
TEST(Crash, AWriterKilledInACreateLeavesNoTableOrAWholeEmptyOne) {
    for (const uint8_t sharing : {uint8_t('E'), uint8_t('S'), uint8_t('D')}) {
        for (const bool synced : {true, false}) {
            // The calls of a whole create.
            uint64_t calls = 0;
            {
                TempDirC dir;
                KS7_TABLE t;
                g_killBefore = 0;
                KS7_IoSetEventHook(KillBefore);
                g_calls = 0;
                const int32_t r = KS7_TblCreate(&t, dir.Path("N.X01").c_str(), sharing, 1, kDefs, synced);
                calls = g_calls;
                KS7_IoSetEventHook(nullptr);
                ASSERT_EQ(r, 0);
                ASSERT_EQ(KS7_TblClose(&t), 0);
            }
            ASSERT_GT(calls, 2u);
            for (uint64_t n = 1; n <= calls + 1; ++n) {
                SCOPED_TRACE(testing::Message() << "mode " << sharing << (synced ? ", synced" : "")
                                                << ", killed before call " << n << " of " << calls);
                TempDirC dir;
                const std::string p = dir.Path("C.X01");
                const pid_t pid = ::fork();
                if (pid == 0) {
                    g_killBefore = n;
                    KS7_IoSetEventHook(KillBefore);
                    KS7_TABLE t;
                    if (KS7_TblCreate(&t, p.c_str(), sharing, 1, kDefs, synced) != 0) ::_exit(1);
                    ::kill(::getpid(), SIGKILL);   // right after the create, the table open
                    ::_exit(2);
                }
                ASSERT_EQ(StatusOf(pid), -SIGKILL);
                ExpectNoTableOrAWholeEmptyOne(p, n > calls);
            }
        }
    }
}

// A create whose writes fail, at each size of the file it makes (the file may grow no more):
// it answers an error, holds no descriptor, leaves the handle closed and no file, and a
// second create of the name then makes the table; else a fresh process finds the table whole.
TEST(Crash, ACreateWhoseWritesFailLeavesNoFileNorDescriptor) {
    int64_t size = 0;
    {
        TempDirC dir;
        KS7_TABLE t;
        ASSERT_EQ(KS7_TblCreate(&t, dir.Path("N.X01").c_str(), 'E', 1, kDefs), 0);
        ASSERT_EQ(KS7_TblClose(&t), 0);
        size = int64_t(std::filesystem::file_size(dir.Path("N.X01")));
    }
    ASSERT_GT(size, KS7_BLOCK_SIZE);
    for (const uint8_t sharing : {uint8_t('E'), uint8_t('S'), uint8_t('D')}) {
        for (int64_t limit = 0; limit <= size; limit += KS7_BLOCK_SIZE / 2) {
            SCOPED_TRACE(testing::Message() << "mode " << sharing << ", files of at most " << limit << " bytes");
            TempDirC dir;
            const std::string p = dir.Path("C.X01");
            const pid_t pid = ::fork();
            if (pid == 0) {
                // 10 + what failed: the create answered an error and left something behind.
                ::signal(SIGXFSZ, SIG_IGN);
                struct rlimit lim {};
                ::getrlimit(RLIMIT_FSIZE, &lim);
                lim.rlim_cur = rlim_t(limit);
                if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(3);
                const int before = OpenDescriptors();
                KS7_TABLE t;
                const int32_t r = KS7_TblCreate(&t, p.c_str(), sharing, 1, kDefs);
                if (r == 0) ::_exit(0);
                if (OpenDescriptors() != before) ::_exit(11);
                if (t.file >= 0 || t.state != 'C' || t.isOpen) ::_exit(12);
                if (std::filesystem::exists(p)) ::_exit(13);
                lim.rlim_cur = lim.rlim_max;
                if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(3);
                if (KS7_TblCreate(&t, p.c_str(), sharing, 1, kDefs) != 0 || KS7_TblClose(&t) != 0) ::_exit(14);
                ::_exit(1);
            }
            const int status = StatusOf(pid);
            EXPECT_TRUE(status == 0 || status == 1) << "status " << status;
            EXPECT_EQ(status == 0, limit >= size) << "status " << status;
            ExpectNoTableOrAWholeEmptyOne(p, true);
        }
    }
}
