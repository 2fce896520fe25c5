// The rollback journal on real table files: what a rollback, a commit and a spill leave;
// the syncs and writes of a commit counted through the store's counters (they must not grow
// with the records); a writer killed at every step of a commit (the files hold all of it or,
// after recovery, none of it); damaged and truncated journals (never applied, not in part).
#include "ks7_test_util.h"

#include "table/KS7_Journal.h"
#include "table/KS7_Table.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ks7test;

namespace {

const KS7_INDEXDEF kDefs[] = {{1, 24, nullptr}, {2, 3, nullptr}, {0, 0, nullptr}};

struct Rec {
    int32_t code = 0;
    char name[32] = {};
    char note[200] = {};
};

struct FieldsT {
    Rec r;
    KS7_FIELD f[4];
    FieldsT() {
        f[0] = {'S', 24, 'D', 0, sizeof r.name, 1, 0, r.name};
        f[1] = {'I', 3, 'U', 0, 4, 2, 0, &r.code};
        f[2] = {'S', 'N', 'N', 0, sizeof r.note, 0, 0, r.note};
        f[3] = {'E', 'N', 'N', 0, 0, 0, 0, nullptr};
    }
    void Set(int32_t code) {
        r.code = code;
        std::snprintf(r.name, sizeof r.name, "N%07d", code * 7919 % 100003);
        std::memset(r.note, 0, sizeof r.note);
        std::memset(r.note, 'a' + code % 26, size_t(40 + code % 150));
    }
};

// A project-like folder: two tables, a third that does not exist yet, a plain file that is
// appended to and one that is rewritten whole.
struct FilesT {
    TempDirC dir;
    std::string stem = dir.Path("J");
    std::string a = stem + ".X01", b = stem + ".X02", c = stem + ".X03";
    std::string log = stem + ".GPS", entry = stem + ".XCF", journal = stem + ".XJN";

    FilesT() {
        for (const std::string& p : {a, b}) {
            KS7_TABLE t;
            EXPECT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, kDefs), 0);
            FieldsT f;
            for (int32_t i = 1; i <= 40; ++i) {
                f.Set(i);
                EXPECT_EQ(KS7_TblInsert(&t, f.f), 0);
            }
            EXPECT_EQ(KS7_TblClose(&t), 0);
        }
        WriteFile(log, std::vector<uint8_t>(100, 7));
        WriteFile(entry, std::vector<uint8_t>(300, 9));
    }
    KS7_JOURNAL* Journal() const {
        // The whole file ahead of a plain one: its content must not split the file records.
        return KS7_JournalOpen(journal, {{a}, {b}, {c}, {entry, true}, {log}});
    }
    // Every file of the folder but the journal, by name.
    std::map<std::string, std::vector<uint8_t>> Snapshot() const {
        std::map<std::string, std::vector<uint8_t>> m;
        for (const auto& e : std::filesystem::directory_iterator(dir.Dir())) {
            const std::string name = e.path().filename().string();
            if (name != "J.XJN") m[name] = ReadFile(e.path().string());
        }
        return m;
    }
    void Restore(const std::map<std::string, std::vector<uint8_t>>& m) const {
        for (const auto& e : std::filesystem::directory_iterator(dir.Dir())) std::filesystem::remove(e.path());
        for (const auto& [name, bytes] : m) WriteFile(dir.Path(name), bytes);
    }
};

// What one commit does: records into both tables (some deleted again, one rewritten), a new
// table, an append to the plain file and a rewrite of the whole one.
struct WorkT {
    int32_t records = 30;
    bool create = true;
    bool plain = true;
};

// inEpoch: the plain files' changes must find the journal's guard.
int32_t Work(const FilesT& f, const WorkT& w, bool inEpoch = true) {
    KS7_TABLE ta, tb;
    if (KS7_TblOpen(&ta, f.a.c_str(), 'E', 2, kDefs) != 0 || KS7_TblOpen(&tb, f.b.c_str(), 'E', 2, kDefs) != 0)
        return -1000;
    KS7_TblSetWriteMode(&ta, 3);
    KS7_TblSetWriteMode(&tb, 3);
    FieldsT r;
    for (int32_t i = 0; i < w.records; ++i) {
        r.Set(1000 + i);
        if (KS7_TblInsert(&ta, r.f) != 0 || KS7_TblInsert(&tb, r.f) != 0) return -1001;
        if (i % 5 == 4) {
            int32_t code = 1000 + i - 2;
            for (KS7_TABLE* t : {&ta, &tb})
                if (KS7_TblFind(t, 2, &code, 3, 1) != 0 || KS7_TblDelete(t, r.f) != 0) return -1002;
        }
    }
    int32_t code = 5;
    if (KS7_TblFind(&ta, 2, &code, 3, 1) != 0 || KS7_TblReadCurrent(&ta, r.f) != 0) return -1003;
    std::memset(r.r.note, 'z', 120);
    if (KS7_TblUpdate(&ta, r.f) != 0) return -1004;
    if (w.create) {
        KS7_TABLE tc;
        if (KS7_TblCreate(&tc, f.c.c_str(), 'E', 1, kDefs) != 0) return -1005;
        r.Set(1);
        if (KS7_TblInsert(&tc, r.f) != 0 || KS7_TblClose(&tc) != 0) return -1006;
    }
    if (w.plain) {
        int32_t deferred = 0;
        if (KS7_JournalBeforeDirectChange(f.log, &deferred) != 0 || deferred != int32_t(inEpoch)) return -1007;
        int fd = ::open(f.log.c_str(), O_WRONLY | O_APPEND);
        const uint8_t more[50] = {1, 2, 3};
        if (fd < 0 || ::write(fd, more, sizeof more) != ssize_t(sizeof more)) return -1008;
        ::close(fd);
        if (KS7_JournalBeforeDirectChange(f.entry) != 0) return -1009;
        WriteFile(f.entry, std::vector<uint8_t>(280, 4));
    }
    if (KS7_TblClose(&ta) != 0 || KS7_TblClose(&tb) != 0) return -1010;
    return 0;
}

// Runs the work inside an epoch and commits it (rollback instead when asked).
int32_t Epoch(const FilesT& f, const WorkT& w, int32_t level, bool rollback = false) {
    KS7_JOURNAL* j = f.Journal();
    int32_t r = KS7_JournalBegin(j, level);
    if (r == 0) r = Work(f, w);
    if (r == 0) r = rollback ? KS7_JournalRollback(j) : KS7_JournalCommit(j, level);
    KS7_JournalClose(j);
    return r;
}

// Records of a table along key 2.
std::vector<int32_t> Codes(const std::string& path) {
    std::vector<int32_t> v;
    KS7_TABLE t;
    if (KS7_TblOpen(&t, path.c_str(), 'E', 1, kDefs) != 0) return {-1};
    FieldsT r;
    for (int32_t s = KS7_TblFind(&t, 2, &r.r.code, 3, 3); s >= 0 && s != KS7_ERR_NOT_FOUND;
         s = KS7_TblStep(&t, 2, 1)) {
        if (KS7_TblReadCurrent(&t, r.f) != 0) break;
        v.push_back(r.r.code);
    }
    if (!Check(&t).empty()) v.push_back(-2);
    KS7_TblClose(&t);
    return v;
}

}  // namespace

TEST(Journal, RollbackLeavesEveryFileAsItWasAndCommitKeepsAll) {
    const struct {
        const char* what;
        WorkT work;
        uint32_t spill;
    } rows[] = {
        {"records only", {30, false, false}, 32768},
        {"records, a new table, plain files", {30, true, true}, 32768},
        {"spilled early", {400, true, true}, 6},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        KS7_JournalSetSpillLimit(row.spill);
        FilesT f;
        const auto before = f.Snapshot();
        KS7_IoStatsReset();
        ASSERT_EQ(Epoch(f, row.work, KS7_SYNC_FULL, true), 0);
        EXPECT_EQ(f.Snapshot(), before);
        EXPECT_FALSE(std::filesystem::exists(f.journal));
        if (row.spill < 100) {
            EXPECT_GT(KS7_IoStats().spills, 0u);
        }
        ASSERT_EQ(Epoch(f, row.work, KS7_SYNC_FULL), 0);
        EXPECT_FALSE(std::filesystem::exists(f.journal));
        EXPECT_NE(f.Snapshot(), before);
        std::vector<int32_t> codes = Codes(f.a);
        EXPECT_EQ(codes, Codes(f.b));
        EXPECT_EQ(codes.size(), 40u + uint32_t(row.work.records) - uint32_t(row.work.records / 5));
        EXPECT_EQ(std::filesystem::exists(f.c), row.work.create);
        if (row.work.plain) {
            EXPECT_EQ(ReadFile(f.log).size(), 150u);
            EXPECT_EQ(ReadFile(f.entry), std::vector<uint8_t>(280, 4));
        }
        // The same work without the journal gives the same bytes.
        FilesT plain;
        const auto kept = f.Snapshot();
        ASSERT_EQ(Work(plain, row.work, false), 0);
        auto direct = plain.Snapshot();
        EXPECT_EQ(direct.size(), kept.size());
        for (const auto& [name, bytes] : kept)
            if (name != "J.X03" || !row.work.create) EXPECT_EQ(direct[name].size(), bytes.size()) << name;
    }
    KS7_JournalSetSpillLimit(32768);
}

// An epoch begun in name (KS7_JournalArm) looks at its files only at their first change:
// one that only reads looks at none, writes and syncs nothing; one that works ends with the
// bytes of an epoch begun at once, and its rollback with none of them.
TEST(Journal, AnEpochBegunInNameStartsAtItsFirstChange) {
    const struct {
        const char* what;
        bool work, rollback;
    } rows[] = {
        {"reads, commit", false, false},
        {"reads, rollback", false, true},
        {"records, a new table, plain files, commit", true, false},
        {"records, a new table, plain files, rollback", true, true},
    };
    const WorkT w{30, true, true};
    FilesT f;
    const auto before = f.Snapshot();
    ASSERT_EQ(Epoch(f, w, KS7_SYNC_FULL), 0);
    const auto after = f.Snapshot();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        f.Restore(before);
        KS7_JOURNAL* j = f.Journal();
        // The first epoch of a journal object asks whether a journal file lies there.
        ASSERT_EQ(KS7_JournalArm(j, KS7_SYNC_FULL), 0);
        ASSERT_EQ(KS7_JournalCommit(j, KS7_SYNC_FULL), 0);
        KS7_IoStatsReset();
        ASSERT_EQ(KS7_JournalArm(j, KS7_SYNC_FULL), 0);
        EXPECT_TRUE(KS7_JournalActive(j));
        EXPECT_FALSE(KS7_JournalStarted(j));
        if (row.work) {
            ASSERT_EQ(Work(f, w), 0);
            EXPECT_TRUE(KS7_JournalStarted(j));
        } else {
            EXPECT_EQ(Codes(f.a).size(), 40u);
            EXPECT_FALSE(KS7_JournalStarted(j));
        }
        EXPECT_EQ(KS7_JournalChanged(j), row.work);
        ASSERT_EQ(row.rollback ? KS7_JournalRollback(j) : KS7_JournalCommit(j, KS7_SYNC_FULL), 0);
        EXPECT_FALSE(KS7_JournalActive(j));
        KS7_JournalClose(j);
        const KS7_IOSTATS s = KS7_IoStats();
        EXPECT_EQ(f.Snapshot(), row.work && !row.rollback ? after : before);
        EXPECT_FALSE(std::filesystem::exists(f.journal));
        if (!row.work) {
            EXPECT_EQ(s.fileLooks, 0u);
            EXPECT_EQ(s.fileSyncs + s.dirSyncs, 0u);
            EXPECT_EQ(s.fileWrites, 0u);
        } else {
            EXPECT_GT(s.fileLooks, 5u);
        }
    }
}

// A guarded file that cannot be looked at (here a link to itself) is not taken for absent:
// the epoch does not start, begun at once or in name, and nothing of the work reaches a file.
TEST(Journal, AGuardedFileThatCannotBeLookedAtStartsNoEpoch) {
    for (const bool armed : {false, true}) {
        SCOPED_TRACE(armed ? "begun in name" : "begun at once");
        FilesT f;
        std::filesystem::create_symlink(f.c, f.c);
        KS7_JOURNAL* j = f.Journal();
        if (!armed) {
            EXPECT_EQ(KS7_JournalBegin(j, KS7_SYNC_FULL), KS7_ERR_JOURNAL_IO);
            EXPECT_FALSE(KS7_JournalActive(j));
        } else {
            ASSERT_EQ(KS7_JournalArm(j, KS7_SYNC_FULL), 0);
            EXPECT_NE(Work(f, WorkT{30, false, false}), 0);
            EXPECT_EQ(KS7_JournalCommit(j, KS7_SYNC_FULL), KS7_ERR_JOURNAL_IO);
            KS7_JournalRollback(j);
        }
        KS7_JournalClose(j);
        std::filesystem::remove(f.c);
        EXPECT_EQ(Codes(f.a).size(), 40u);
        EXPECT_EQ(Codes(f.b).size(), 40u);
        EXPECT_FALSE(std::filesystem::exists(f.journal));
    }
}

// A guarded file whose name on disk differs in case from the name the journal was given is
// guarded under its name on disk, beside files that are absent (one is created in the
// epoch): a change announced under either name is deferred, a rollback leaves every file as
// it was and a commit keeps the change. The folder is given as it is and with a "." part
// (the files then resolved one by one).
TEST(Journal, AGuardedFileNamedInAnotherCaseIsGuarded) {
    const struct {
        const char* what;
        const char* onDisk;  // the plain file's name in the folder (the journal names it J.GPS)
    } rows[] = {
        {"as named", "J.GPS"},
        {"name and extension in other case", "j.gps"},
        {"extension in other case", "J.Gps"},
    };
    for (const auto& row : rows) {
        for (const char* via : {"/", "/./"}) {
            for (const bool rollback : {true, false}) {
                SCOPED_TRACE(std::string(row.what) + ", folder as " + via +
                             (rollback ? ", rollback" : ", commit"));
                FilesT f;
                const std::string onDisk = f.dir.Path(row.onDisk);
                std::filesystem::rename(f.log, onDisk);
                auto expected = f.Snapshot();
                const std::string at = f.dir.Dir() + via + "J";
                KS7_JOURNAL* j = KS7_JournalOpen(
                    at + ".XJN", {{at + ".X01"}, {at + ".X02"}, {at + ".X03"}, {at + ".XCF", true}, {at + ".GPS"}});
                ASSERT_EQ(KS7_JournalBegin(j, KS7_SYNC_FULL), 0);
                // Announced in the form the journal was given (files are matched by path).
                for (const std::string& named : {at + ".GPS", f.dir.Dir() + via + row.onDisk}) {
                    int32_t deferred = 0;
                    ASSERT_EQ(KS7_JournalBeforeDirectChange(named, &deferred), 0);
                    EXPECT_EQ(deferred, 1) << named;
                }
                const std::vector<uint8_t> more(50, 3);
                int fd = ::open(onDisk.c_str(), O_WRONLY | O_APPEND);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(::write(fd, more.data(), more.size()), ssize_t(more.size()));
                ::close(fd);
                KS7_TABLE t;
                ASSERT_EQ(KS7_TblCreate(&t, f.c.c_str(), 'E', 1, kDefs), 0);
                ASSERT_EQ(KS7_TblClose(&t), 0);
                ASSERT_EQ(rollback ? KS7_JournalRollback(j) : KS7_JournalCommit(j, KS7_SYNC_FULL), 0);
                KS7_JournalClose(j);
                if (!rollback) {
                    auto& bytes = expected[row.onDisk];
                    bytes.insert(bytes.end(), more.begin(), more.end());
                }
                auto now = f.Snapshot();
                if (!rollback) {
                    EXPECT_TRUE(now.count("J.X03"));
                    now.erase("J.X03");
                }
                EXPECT_EQ(now, expected);
                EXPECT_FALSE(std::filesystem::exists(f.journal));
            }
        }
    }
}

TEST(Journal, SyncsAndWritesOfACommitDoNotGrowWithItsRecords) {
    struct CountT {
        uint64_t syncs, writes, deferred;
    };
    auto measure = [](int32_t records, int32_t level) {
        FilesT f;
        KS7_IoStatsReset();
        EXPECT_EQ(Epoch(f, {records, false, true}, level), 0);
        const KS7_IOSTATS s = KS7_IoStats();
        return CountT{s.fileSyncs + s.dirSyncs, s.fileWrites, s.deferredSyncs};
    };
    const CountT small = measure(10, KS7_SYNC_FULL), large = measure(2000, KS7_SYNC_FULL);
    // The journal twice when the plain file's first change seals it and twice at the commit,
    // the two tables and the two plain files once each, the folder twice.
    EXPECT_EQ(small.syncs, large.syncs);
    EXPECT_EQ(large.syncs, 10u);
    // Every per-update flush of write mode 3 was left to the commit.
    EXPECT_GT(large.deferred, 2000u);
    // A write per run of neighbouring pages, not per record.
    EXPECT_LT(large.writes, 40u);
    EXPECT_EQ(measure(2000, KS7_SYNC_NONE).syncs, 0u);
    const CountT normal = measure(2000, KS7_SYNC_NORMAL);
    EXPECT_EQ(normal.syncs + 1, large.syncs);
    // Outside an epoch the same updates flush each time.
    FilesT f;
    KS7_IoStatsReset();
    ASSERT_EQ(Work(f, {200, false, false}, false), 0);
    EXPECT_GT(KS7_IoStats().fileSyncs, 200u);
}

namespace {

int32_t g_killAt = 0;
void KillHook(uint64_t event) {
    if (int64_t(event) == g_killAt) ::kill(::getpid(), SIGKILL);
}
uint64_t g_events = 0;
void CountHook(uint64_t event) { g_events = event; }

// Runs the epoch in a child killed at event k (0: never); its exit status or -signal.
int RunChild(const FilesT& f, const WorkT& w, int32_t level, int32_t k) {
    pid_t pid = ::fork();
    if (pid == 0) {
        g_killAt = k;
        KS7_IoSetEventHook(k > 0 ? KillHook : nullptr);
        ::_exit(Epoch(f, w, level) == 0 ? 0 : 3);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFSIGNALED(st) ? -WTERMSIG(st) : WEXITSTATUS(st);
}

}  // namespace

namespace {

// The order of a commit's first writes, seen before every step: no guarded file differs
// from its state before the epoch until the journal has its own name and the folder was
// synced after it got it.
struct OrderWatchT {
    const FilesT* f = nullptr;
    std::map<std::string, std::vector<uint8_t>> before;
    uint64_t syncsAtName = 0;
    bool named = false, changed = false, namedFirst = false, syncedFirst = false;
};
OrderWatchT* g_order = nullptr;
void OrderHook(uint64_t) {
    OrderWatchT& o = *g_order;
    if (o.changed) return;
    if (!o.named && std::filesystem::exists(o.f->journal)) {
        o.named = true;
        o.syncsAtName = KS7_IoStats().dirSyncs;
    }
    auto now = o.f->Snapshot();
    now.erase("J.XJN~");
    if (now == o.before) return;
    o.changed = true;
    o.namedFirst = o.named;
    o.syncedFirst = o.named && KS7_IoStats().dirSyncs > o.syncsAtName;
}

}  // namespace

// Also when the pages held reach the bound and are written out early behind sealed parts
// of the journal, and when a plain file is changed directly.
TEST(Journal, NoGuardedFileChangesBeforeTheJournalHasItsNameAndTheFolderIsSynced) {
    for (uint32_t spill : {32768u, 1u}) {
        SCOPED_TRACE(testing::Message() << "spill limit " << spill);
        FilesT f;
        OrderWatchT o;
        o.f = &f;
        o.before = f.Snapshot();
        g_order = &o;
        KS7_JournalSetSpillLimit(spill);
        KS7_IoStatsReset();
        KS7_IoSetEventHook(OrderHook);
        const int32_t r = Epoch(f, {30, true, true}, KS7_SYNC_NORMAL);
        KS7_IoSetEventHook(nullptr);
        KS7_JournalSetSpillLimit(32768);
        g_order = nullptr;
        ASSERT_EQ(r, 0);
        if (spill == 1) {
            EXPECT_GT(KS7_IoStats().spills, 0u);
        }
        EXPECT_TRUE(o.changed);
        EXPECT_TRUE(o.namedFirst);
        EXPECT_TRUE(o.syncedFirst);
    }
}

TEST(Journal, AWriterKilledAtAnyStepOfItsCommitLeavesAllOrNothing) {
    for (int32_t level : {KS7_SYNC_NONE, KS7_SYNC_FULL}) {
        SCOPED_TRACE(testing::Message() << "sync level " << level);
        const WorkT w{12, true, true};
        FilesT f;
        const auto before = f.Snapshot();
        g_events = 0;
        KS7_IoSetEventHook(CountHook);
        ASSERT_EQ(Epoch(f, w, level), 0);
        KS7_IoSetEventHook(nullptr);
        const uint64_t total = g_events;
        const auto after = f.Snapshot();
        ASSERT_GT(total, 20u);
        int seenBefore = 0, seenAfter = 0;
        bool committed = false;
        // Every step at level 2; with syncs every third one, and the last.
        std::vector<uint64_t> kills;
        for (uint64_t k = 1; k <= total; k += level == KS7_SYNC_NONE ? 1 : 3) kills.push_back(k);
        if (kills.back() != total) kills.push_back(total);
        for (uint64_t k : kills) {
            SCOPED_TRACE(testing::Message() << "killed at step " << k << " of " << total);
            f.Restore(before);
            ASSERT_EQ(RunChild(f, w, level, int32_t(k)), -SIGKILL);
            ASSERT_GE(KS7_JournalRecover(f.journal), 0);
            EXPECT_FALSE(std::filesystem::exists(f.journal));
            const auto now = f.Snapshot();
            const bool isBefore = now == before, isAfter = now == after;
            ASSERT_TRUE(isBefore || isAfter);
            // Once the commit point has passed, every later kill leaves the commit whole.
            if (committed) {
                ASSERT_TRUE(isAfter);
            }
            committed = committed || isAfter;
            seenBefore += isBefore;
            seenAfter += isAfter;
        }
        EXPECT_GT(seenBefore, 0);
        // At level 0 the last step is the folder's sync after the journal went: the commit is
        // whole there. (At level 2 nothing follows the removal.)
        if (level == KS7_SYNC_FULL) {
            EXPECT_GT(seenAfter, 0);
        }
    }
}

namespace {

// The folder as a killed writer leaves it with a journal that must be applied: killed in
// the write-out of its pages.
bool HotJournal(FilesT& f, std::map<std::string, std::vector<uint8_t>>* crashed) {
    const WorkT w{30, true, true};
    const auto before = f.Snapshot();
    g_events = 0;
    KS7_IoSetEventHook(CountHook);
    if (Epoch(f, w, KS7_SYNC_NONE) != 0) return false;
    KS7_IoSetEventHook(nullptr);
    const uint64_t total = g_events;
    for (uint64_t k = total; k > 0; --k) {
        f.Restore(before);
        if (RunChild(f, w, KS7_SYNC_NONE, int32_t(k)) != -SIGKILL) return false;
        KS7_JOURNALINFO info;
        const std::vector<uint8_t> j = ReadFile(f.journal);
        if (KS7_JournalInspect(j.data(), j.size(), &info) == 0 && info.pages > 0 && f.Snapshot() != before) {
            *crashed = f.Snapshot();
            return true;
        }
    }
    return false;
}

}  // namespace

// A writer whose files may not grow beyond a limit: writes that cross it are cut short, the
// next one fails, wherever in the commit that falls (the journal, a table's pages, the
// write-out's runs of pages, a plain file). Recovery then leaves every file as it was before
// the commit or as the commit left it, never a part of it.
TEST(Journal, AWriterWhoseWritesAreCutShortLeavesAllOrNothing) {
    // The tables grow well beyond the journal, which holds their first pages only.
    const WorkT w{200, true, true};
    FilesT f;
    const auto before = f.Snapshot();
    ASSERT_EQ(Epoch(f, w, KS7_SYNC_FULL), 0);
    const auto after = f.Snapshot();
    uint64_t largest = 0;
    for (const auto& [name, bytes] : after) largest = std::max<uint64_t>(largest, bytes.size());
    int failed = 0, seenBefore = 0;
    // Limits off the page size, so that a write stops inside a page of a run.
    for (uint64_t limit = 301; limit < largest + 1024; limit += 1021) {
        SCOPED_TRACE(testing::Message() << "files limited to " << limit << " bytes");
        f.Restore(before);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit lim = {rlim_t(limit), rlim_t(limit)};
            if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(4);
            ::_exit(Epoch(f, w, KS7_SYNC_FULL) == 0 ? 0 : 3);
        }
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFEXITED(st) && (WEXITSTATUS(st) == 0 || WEXITSTATUS(st) == 3)) << st;
        failed += WEXITSTATUS(st) == 3;
        ASSERT_GE(KS7_JournalRecover(f.journal), 0);
        const auto now = f.Snapshot();
        const bool isBefore = now == before, isAfter = now == after;
        ASSERT_TRUE(isBefore || isAfter);
        if (WEXITSTATUS(st) == 0) {
            EXPECT_TRUE(isAfter);
        }
        seenBefore += isBefore;
    }
    EXPECT_GT(failed, 0);
    EXPECT_GT(seenBefore, 0);
}

TEST(Journal, ADamagedOrTruncatedJournalIsNeverApplied) {
    FilesT f;
    const auto before = f.Snapshot();
    std::map<std::string, std::vector<uint8_t>> crashed;
    ASSERT_TRUE(HotJournal(f, &crashed));
    const std::vector<uint8_t> journal = ReadFile(f.journal);
    KS7_JOURNALINFO info;
    ASSERT_EQ(KS7_JournalInspect(journal.data(), journal.size(), &info), 0);
    ASSERT_GT(info.segments, 0u);
    const size_t sealed = size_t(info.sealedEnd);
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        int32_t status;
    } rows[] = {
        {"control magic", [](auto& b) { b[0] ^= 1; }, KS7_ERR_JOURNAL_DAMAGED},
        {"control checksum", [](auto& b) { b[61] ^= 0x40; }, KS7_ERR_JOURNAL_DAMAGED},
        {"sealed end moved", [](auto& b) { b[16] += 1; }, KS7_ERR_JOURNAL_DAMAGED},
        {"first segment's payload", [](auto& b) { b[512 + 40] ^= 0x10; }, KS7_ERR_JOURNAL_DAMAGED},
        {"last sealed byte", [&](auto& b) { b[sealed - 1] ^= 0x80; }, KS7_ERR_JOURNAL_DAMAGED},
        {"cut inside the last segment", [&](auto& b) { b.resize(sealed - 700); }, KS7_ERR_JOURNAL_SHORT},
        {"cut before the first segment", [](auto& b) { b.resize(500); }, KS7_ERR_JOURNAL_SHORT},
        {"cut inside the control block", [](auto& b) { b.resize(40); }, KS7_ERR_JOURNAL_SHORT},
        {"cut by one byte", [&](auto& b) { b.resize(sealed - 1); }, KS7_ERR_JOURNAL_SHORT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        f.Restore(crashed);
        std::vector<uint8_t> bad = journal;
        row.damage(bad);
        WriteFile(f.journal, bad);
        EXPECT_EQ(KS7_JournalRecover(f.journal), row.status);
        // Nothing changed, the journal stays for whoever mends it.
        EXPECT_EQ(f.Snapshot(), crashed);
        EXPECT_EQ(ReadFile(f.journal), bad);
    }
    // Bytes behind the sealed end are a seal that never completed: the journal applies.
    f.Restore(crashed);
    std::vector<uint8_t> longer = journal;
    longer.insert(longer.end(), 3000, 0x5A);
    WriteFile(f.journal, longer);
    EXPECT_EQ(KS7_JournalRecover(f.journal), 1);
    EXPECT_EQ(f.Snapshot(), before);
    // A journal has its name only once sealed: emptied or zeroed after the first page was
    // written, it is refused as well, and nothing changes.
    for (size_t keep : {size_t(0), size_t(64), journal.size()}) {
        SCOPED_TRACE(testing::Message() << "zeroed, " << keep << " bytes kept");
        f.Restore(crashed);
        std::vector<uint8_t> zeroed(journal.begin(), journal.begin() + long(keep));
        std::fill(zeroed.begin(), zeroed.begin() + long(std::min<size_t>(keep, 64)), uint8_t(0));
        WriteFile(f.journal, zeroed);
        EXPECT_EQ(KS7_JournalRecover(f.journal), keep == 0 ? KS7_ERR_JOURNAL_SHORT : KS7_ERR_JOURNAL_DAMAGED);
        EXPECT_EQ(f.Snapshot(), crashed);
        EXPECT_EQ(ReadFile(f.journal), zeroed);
    }
    // Before its first seal completed, the journal lies under its unplaced name and no
    // guarded file has changed: recovery removes it, whatever it holds.
    f.Restore(before);
    const std::string unplaced = KS7_JournalUnplacedPath(f.journal);
    for (const std::vector<uint8_t>& partial : {std::vector<uint8_t>{}, std::vector<uint8_t>(journal.begin(), journal.begin() + 600)}) {
        std::filesystem::remove(f.journal);
        WriteFile(unplaced, partial);
        EXPECT_EQ(KS7_JournalRecover(f.journal), 0);
        EXPECT_FALSE(std::filesystem::exists(unplaced));
        EXPECT_EQ(f.Snapshot(), before);
    }
    // An epoch does not begin while a journal waits for recovery: it recovers it first.
    f.Restore(crashed);
    WriteFile(f.journal, journal);
    KS7_JOURNAL* j = f.Journal();
    EXPECT_EQ(KS7_JournalBegin(j, KS7_SYNC_NONE), 0);
    EXPECT_EQ(f.Snapshot(), before);
    KS7_JournalClose(j);
}

namespace {

// An independent writer of the journal layout documented in KS7_Journal.h, for journals the
// store would never write.
uint32_t Crc32(uint32_t crc, const uint8_t* p, size_t n) {
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}
void Put(std::vector<uint8_t>& b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
struct CraftT {
    std::vector<uint8_t> payload;
    uint32_t records = 0;
    CraftT& File(uint16_t n, uint8_t flags, uint64_t size, const std::string& ext) {
        Put(payload, 1, 1), Put(payload, n, 2), Put(payload, flags, 1), Put(payload, size, 8);
        Put(payload, ext.size(), 2);
        payload.insert(payload.end(), ext.begin(), ext.end());
        ++records;
        return *this;
    }
    CraftT& Page(uint16_t n, uint32_t page, uint8_t fill) {
        Put(payload, 2, 1), Put(payload, n, 2), Put(payload, page, 4);
        payload.insert(payload.end(), 1024, fill);
        ++records;
        return *this;
    }
    CraftT& Content(uint16_t n, const std::vector<uint8_t>& bytes) {
        Put(payload, 3, 1), Put(payload, n, 2), Put(payload, bytes.size(), 4);
        payload.insert(payload.end(), bytes.begin(), bytes.end());
        ++records;
        return *this;
    }
    CraftT& Raw(uint8_t kind) {
        Put(payload, kind, 1), Put(payload, 0, 2);
        ++records;
        return *this;
    }
    std::vector<uint8_t> Bytes() const {
        const uint64_t nonce = 0x1122334455667788ull;
        std::vector<uint8_t> seg;
        Put(seg, 0x544D4753, 4), Put(seg, 0, 4), Put(seg, records, 4), Put(seg, payload.size(), 4);
        seg.insert(seg.end(), payload.begin(), payload.end());
        std::vector<uint8_t> nb;
        Put(nb, nonce, 8);
        Put(seg, Crc32(Crc32(0, nb.data(), 8), seg.data(), seg.size()), 4);
        std::vector<uint8_t> out;
        Put(out, 0x4E4A374B, 4), Put(out, 1, 2), Put(out, 1024, 2), Put(out, nonce, 8);
        Put(out, 512 + seg.size(), 8), Put(out, 1, 4);
        out.resize(60, 0);
        Put(out, Crc32(0, out.data(), 60), 4);
        out.resize(512, 0);
        out.insert(out.end(), seg.begin(), seg.end());
        return out;
    }
};

// The control block of a commit whose journal could not be removed: no segment, sealed
// end 0.
std::vector<uint8_t> FinishedJournal() {
    std::vector<uint8_t> out;
    Put(out, 0x4E4A374B, 4), Put(out, 1, 2), Put(out, 1024, 2), Put(out, 0x99, 8);
    out.resize(60, 0);
    Put(out, Crc32(0, out.data(), 60), 4);
    return out;
}

}  // namespace

// A journal marked finished is removed unapplied; one zeroed is refused.
TEST(Journal, AFinishedJournalGoesAndAZeroedOneStays) {
    TempDirC dir;
    WriteFile(dir.Path("K.X01"), std::vector<uint8_t>(2048, 7));
    WriteFile(dir.Path("K.XJN"), FinishedJournal());
    EXPECT_EQ(KS7_JournalRecover(dir.Path("K.XJN")), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("K.XJN")));
    EXPECT_EQ(ReadFile(dir.Path("K.X01")), std::vector<uint8_t>(2048, 7));
    WriteFile(dir.Path("K.XJN"), std::vector<uint8_t>(64, 0));
    EXPECT_EQ(KS7_JournalRecover(dir.Path("K.XJN")), KS7_ERR_JOURNAL_DAMAGED);
    EXPECT_TRUE(std::filesystem::exists(dir.Path("K.XJN")));
}

TEST(Journal, ACraftedJournalNeverReachesBeyondItsOwnFiles) {
    const struct {
        const char* what;
        CraftT journal;
        int32_t status;
    } rows[] = {
        {"a page of a file that existed", CraftT().File(0, 1, 2048, ".X01").Page(0, 0, 0x33), 1},
        {"a created file", CraftT().File(0, 0, 0, ".X01"), 1},
        {"a separator in the name", CraftT().File(0, 1, 2048, "/X01").Page(0, 0, 1), KS7_ERR_JOURNAL_DAMAGED},
        {"a parent folder", CraftT().File(0, 1, 2048, "..X01"), KS7_ERR_JOURNAL_DAMAGED},
        {"no extension", CraftT().File(0, 1, 2048, "X01"), KS7_ERR_JOURNAL_DAMAGED},
        {"the journal itself", CraftT().File(0, 0, 0, ".XJN"), KS7_ERR_JOURNAL_DAMAGED},
        {"one file twice", CraftT().File(0, 1, 2048, ".X01").File(1, 0, 0, ".x01"), KS7_ERR_JOURNAL_DAMAGED},
        {"files out of order", CraftT().File(1, 1, 2048, ".X01"), KS7_ERR_JOURNAL_DAMAGED},
        {"a page beyond the file", CraftT().File(0, 1, 2048, ".X01").Page(0, 2, 1), KS7_ERR_JOURNAL_DAMAGED},
        {"a page of a created file", CraftT().File(0, 0, 0, ".X01").Page(0, 0, 1), KS7_ERR_JOURNAL_DAMAGED},
        {"a page of no file", CraftT().File(0, 1, 2048, ".X01").Page(1, 0, 1), KS7_ERR_JOURNAL_DAMAGED},
        {"content of a file not kept whole", CraftT().File(0, 1, 3, ".X01").Content(0, {1, 2, 3}),
         KS7_ERR_JOURNAL_DAMAGED},
        {"a whole file without its content", CraftT().File(0, 3, 3, ".XCF"), KS7_ERR_JOURNAL_DAMAGED},
        {"content of another length", CraftT().File(0, 3, 4, ".XCF").Content(0, {1, 2, 3}),
         KS7_ERR_JOURNAL_DAMAGED},
        {"a record of no kind", CraftT().File(0, 1, 2048, ".X01").Raw(9), KS7_ERR_JOURNAL_DAMAGED},
        {"a created file with a size", CraftT().File(0, 0, 5, ".X01"), KS7_ERR_JOURNAL_DAMAGED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempDirC dir;
        const std::vector<uint8_t> x01(2048, 0x44);
        WriteFile(dir.Path("K.X01"), x01);
        WriteFile(dir.Path("K.XJN"), row.journal.Bytes());
        EXPECT_EQ(KS7_JournalRecover(dir.Path("K.XJN")), row.status);
        const std::vector<uint8_t> now = ReadFile(dir.Path("K.X01"));
        if (row.status < 0) {
            EXPECT_EQ(now, x01);
            EXPECT_TRUE(std::filesystem::exists(dir.Path("K.XJN")));
        } else {
            EXPECT_FALSE(std::filesystem::exists(dir.Path("K.XJN")));
        }
        // Nothing is ever written beside the journal's own files.
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.Dir())) n += e.path().filename() != "K.XJN";
        EXPECT_LE(n, 1u);
    }
    // The applied rows: the page went back, the created file went away.
    TempDirC dir;
    WriteFile(dir.Path("K.X01"), std::vector<uint8_t>(3000, 0x44));
    WriteFile(dir.Path("K.XJN"), CraftT().File(0, 1, 2048, ".X01").Page(0, 1, 0x33).Bytes());
    ASSERT_EQ(KS7_JournalRecover(dir.Path("K.XJN")), 1);
    std::vector<uint8_t> want(2048, 0x44);
    std::fill(want.begin() + 1024, want.end(), 0x33);
    EXPECT_EQ(ReadFile(dir.Path("K.X01")), want);
    WriteFile(dir.Path("K.XJN"), CraftT().File(0, 0, 0, ".X01").Bytes());
    ASSERT_EQ(KS7_JournalRecover(dir.Path("K.XJN")), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("K.X01")));
}
