// Sharing a table between processes (fork) and between handles of one process: open slots,
// readers and writers, the change check, share modes and record locks.
#include "ks7_test_util.h"

#include "table/KS7_Table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ks7test;

namespace {

const KS7_INDEXDEF kDefs[] = {{1, 0, nullptr}, {0, 0, nullptr}};

std::string NewTable(const TempDirC& dir) {
    std::string p = dir.Path("S.X01");
    KS7_TABLE t;
    EXPECT_EQ(KS7_TblCreate(&t, p.c_str(), 'S', 1, kDefs), 0);
    EXPECT_EQ(KS7_TblClose(&t), 0);
    return p;
}

pid_t Child(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int rc = body();
        ::_exit(rc);
    }
    return pid;
}

int Join(pid_t pid) {
    int st = 0;
    if (::waitpid(pid, &st, 0) != pid) return -1000;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 200 + WTERMSIG(st);
}

struct PipeT {
    int fd[2] = {-1, -1};
    PipeT() { EXPECT_EQ(::pipe(fd), 0); }
    ~PipeT() {
        ::close(fd[0]);
        ::close(fd[1]);
    }
    void Signal() { ASSERT_EQ(::write(fd[1], "x", 1), 1); }
    // True when a byte came within ms.
    bool Wait(int ms) {
        pollfd p{fd[0], POLLIN, 0};
        if (::poll(&p, 1, ms) != 1) return false;
        char c;
        return ::read(fd[0], &c, 1) == 1;
    }
};

}  // namespace

// 161 handles hold the 161 slots (spread over two processes); the next shared open is
// refused with -110.
TEST(Sharing, OpenSlotsExhausted) {
    TempDirC dir;
    std::string p = NewTable(dir);
    std::vector<std::unique_ptr<KS7_TABLE>> mine;
    for (int i = 0; i < 100; ++i) {
        mine.push_back(std::make_unique<KS7_TABLE>());
        ASSERT_EQ(KS7_TblOpen(mine.back().get(), p.c_str(), 'S', i % 2 ? 1 : 2, kDefs), 0) << i;
        ASSERT_EQ(mine.back()->mode, 'S');
    }
    PipeT ready, finish;
    pid_t pid = Child([&] {
        std::vector<std::unique_ptr<KS7_TABLE>> theirs;
        for (int i = 0; i < 61; ++i) {
            theirs.push_back(std::make_unique<KS7_TABLE>());
            if (KS7_TblOpen(theirs.back().get(), p.c_str(), 'S', 2, kDefs) != 0) return 1;
        }
        KS7_TABLE extra;
        if (KS7_TblOpen(&extra, p.c_str(), 'S', 2, kDefs) != KS7_ERR_NO_SLOT) return 2;
        ready.Signal();
        finish.Wait(20000);
        return 0;
    });
    ASSERT_TRUE(ready.Wait(20000));
    KS7_TABLE extra;
    EXPECT_EQ(KS7_TblOpen(&extra, p.c_str(), 'S', 1, kDefs), KS7_ERR_NO_SLOT);
    finish.Signal();
    EXPECT_EQ(Join(pid), 0);
    // The child's slots died with it.
    EXPECT_EQ(KS7_TblOpen(&extra, p.c_str(), 'S', 2, kDefs), 0);
    EXPECT_EQ(KS7_TblClose(&extra), 0);
    for (auto& t : mine) EXPECT_EQ(KS7_TblClose(t.get()), 0);
}

// A writer waits until every reader has left; the reader then sees its change.
TEST(Sharing, WriterWaitsForReader) {
    TempDirC dir;
    std::string p = NewTable(dir);
    KS7_TABLE reader;
    ASSERT_EQ(KS7_TblOpen(&reader, p.c_str(), 'S', 1, kDefs), 0);
    ASSERT_EQ(Find(&reader, 1, "k", 1), KS7_ERR_NOT_FOUND);
    ASSERT_EQ(KS7_TblBeginRead(&reader), 0);
    EXPECT_EQ(reader.lockState, 2);
    PipeT starting, done;
    pid_t pid = Child([&] {
        KS7_TABLE w;
        if (KS7_TblOpen(&w, p.c_str(), 'S', 2, kDefs) != 0) return 1;
        starting.Signal();
        if (Add(&w, 1, "k", 1, "v1", 3) != 0) return 2;
        done.Signal();
        return KS7_TblClose(&w) == 0 ? 0 : 3;
    });
    ASSERT_TRUE(starting.Wait(20000));
    EXPECT_FALSE(done.Wait(300)) << "the writer did not wait for the reader";
    EXPECT_EQ(KS7_TblEndRead(&reader), 0);
    EXPECT_TRUE(done.Wait(20000));
    EXPECT_EQ(Join(pid), 0);
    char buf[8] = {};
    EXPECT_EQ(Find(&reader, 1, "k", 1, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "v1");
    EXPECT_EQ(KS7_TblClose(&reader), 0);
}

// Cached blocks and cursors of a reader follow changes made by another process.
TEST(Sharing, ChangeCheckDropsCachedBlocks) {
    TempDirC dir;
    std::string p = NewTable(dir);
    {
        KS7_TABLE w;
        ASSERT_EQ(KS7_TblOpen(&w, p.c_str(), 'S', 2, kDefs), 0);
        char key[16];
        for (int i = 0; i < 300; i += 2) {
            std::snprintf(key, sizeof key, "k%04d", i);
            ASSERT_EQ(Add(&w, 1, key, 1, "old", 4), 0);
        }
        ASSERT_EQ(KS7_TblClose(&w), 0);
    }
    KS7_TABLE r;
    ASSERT_EQ(KS7_TblOpen(&r, p.c_str(), 'S', 1, kDefs), 0);
    char buf[8] = {};
    ASSERT_EQ(Find(&r, 1, "k0100", 1, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "old");
    pid_t pid = Child([&] {
        KS7_TABLE w;
        if (KS7_TblOpen(&w, p.c_str(), 'S', 2, kDefs) != 0) return 1;
        w.keyNo = 1;
        w.keyPtr = "k0100";
        w.recNo = 1;
        w.dataPtr = const_cast<char*>("new");
        w.dataLen = 4;
        if (KS7_TblReplaceData(&w) != 0) return 2;
        char key[16];
        for (int i = 1; i < 300; i += 2) {   // fills the gaps: leaves split
            std::snprintf(key, sizeof key, "k%04d", i);
            if (Add(&w, 1, key, 1, "odd", 4) != 0) return 3;
        }
        return KS7_TblClose(&w) == 0 ? 0 : 4;
    });
    ASSERT_EQ(Join(pid), 0);
    // The cursor stood on k0100: the next record is now the inserted k0101.
    ASSERT_EQ(Next(&r, 1, buf, sizeof buf), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(r.keyBuf), "k0101");
    EXPECT_STREQ(buf, "odd");
    ASSERT_EQ(Find(&r, 1, "k0100", 1, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "new");
    EXPECT_EQ(Check(&r), "");
    EXPECT_EQ(KS7_TblClose(&r), 0);
}

// A reader that has seen far more blocks than the cache holds (their images kept beneath
// it) reads what another process wrote since: the changed counter drops the kept images
// with the cached blocks.
TEST(Sharing, ChangeCheckDropsKeptImages) {
    TempDirC dir;
    std::string p = NewTable(dir);
    const int n = 900;
    char key[16], data[120], got[128] = {};
    auto dataOf = [&](int i, const char* round) {
        std::memset(data, 0, sizeof data);
        std::snprintf(data, sizeof data, "%s %d", round, i);
    };
    {
        KS7_TABLE w;
        ASSERT_EQ(KS7_TblOpen(&w, p.c_str(), 'S', 2, kDefs), 0);
        for (int i = 0; i < n; ++i) {
            std::snprintf(key, sizeof key, "k%04d", i);
            dataOf(i, "old");
            ASSERT_EQ(Add(&w, 1, key, 1, data, sizeof data), 0);
        }
        ASSERT_GT(w.blocksUsed, 2 * int32_t(KS7_CACHE_CAPACITY));
        ASSERT_EQ(KS7_TblClose(&w), 0);
    }
    KS7_TABLE r;
    ASSERT_EQ(KS7_TblOpen(&r, p.c_str(), 'S', 1, kDefs), 0);
    auto readsAll = [&](const char* round) {
        for (int i = 0; i < n; ++i) {
            std::snprintf(key, sizeof key, "k%04d", i);
            dataOf(i, round);
            if (Find(&r, 1, key, 1, got, sizeof got) != 0 || std::strcmp(got, data) != 0) {
                ADD_FAILURE() << round << " " << i << ": " << got;
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(readsAll("old"));
    pid_t pid = Child([&] {
        KS7_TABLE w;
        if (KS7_TblOpen(&w, p.c_str(), 'S', 2, kDefs) != 0) return 1;
        char k[16], d[120];
        for (int i = 0; i < n; ++i) {
            std::snprintf(k, sizeof k, "k%04d", i);
            std::memset(d, 0, sizeof d);
            std::snprintf(d, sizeof d, "new %d", i);
            w.keyNo = 1;
            w.keyPtr = k;
            w.recNo = 1;
            w.dataPtr = d;
            w.dataLen = sizeof d;
            if (KS7_TblReplaceData(&w) != 0) return 2;
        }
        return KS7_TblClose(&w) == 0 ? 0 : 3;
    });
    ASSERT_EQ(Join(pid), 0);
    EXPECT_TRUE(readsAll("new"));
    EXPECT_EQ(Check(&r), "");
    EXPECT_EQ(KS7_TblClose(&r), 0);
}

// Share modes: an exclusive handle refuses every other opener, also in this process; a
// read-write handle of mode D lets others open for reading only.
TEST(Sharing, HandlesOfOneProcessRefuseEachOther) {
    TempDirC dir;
    std::string p = NewTable(dir);
    struct Case {
        uint8_t firstMode;
        int32_t firstAccess;
        uint8_t secondMode;
        int32_t secondAccess;
        int32_t expect;
        uint8_t secondRunsAs;
    } const cases[] = {
        {'E', 2, 'E', 1, -1, 0}, {'E', 1, 'S', 1, -1, 0}, {'S', 2, 'E', 2, -1, 0},
        {'S', 2, 'S', 2, 0, 'S'}, {'D', 2, 'S', 2, -1, 0}, {'D', 2, 'S', 1, 0, 'S'},
        {'S', 1, 'D', 1, 0, 'E'},
    };
    for (const auto& c : cases) {
        KS7_TABLE a, b;
        ASSERT_EQ(KS7_TblOpen(&a, p.c_str(), c.firstMode, c.firstAccess, kDefs), 0);
        EXPECT_EQ(KS7_TblOpen(&b, p.c_str(), c.secondMode, c.secondAccess, kDefs), c.expect)
            << c.firstMode << c.firstAccess << " then " << c.secondMode << c.secondAccess;
        if (c.expect == 0) {
            EXPECT_EQ(b.mode, c.secondRunsAs);
            EXPECT_EQ(KS7_TblClose(&b), 0);
        }
        if (c.firstMode == 'E') {
            EXPECT_EQ(a.slot, -1) << "mode E takes no lock bytes";
        }
        EXPECT_EQ(KS7_TblClose(&a), 0);
    }
}

// A file that opens only for reading (no write permission): its handles take shared locks
// and read. Two readers share it, and their read brackets hold; an exclusive reader still
// holds its share bytes and refuses a second opener; an open for writing is refused. Run
// in a child without the right to write the file (a superuser's child gives its rights up).
TEST(Sharing, ReadOnlyFilesShareAndRead) {
    TempDirC dir;
    std::string p = NewTable(dir);
    {
        KS7_TABLE w;
        ASSERT_EQ(KS7_TblOpen(&w, p.c_str(), 'S', 2, kDefs), 0);
        ASSERT_EQ(Add(&w, 1, "k", 1, "v1", 3), 0);
        ASSERT_EQ(KS7_TblClose(&w), 0);
    }
    ASSERT_EQ(::chmod(dir.Dir().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
    constexpr int kNoRights = 77;
    pid_t pid = Child([&] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return kNoRights;
        if (::access(p.c_str(), W_OK) == 0 || ::access(p.c_str(), R_OK) != 0) return kNoRights;
        auto reads = [](KS7_TABLE* t) {
            char buf[8] = {};
            return !t->fdWritable && Find(t, 1, "k", 1, buf, sizeof buf) == 0 && std::strcmp(buf, "v1") == 0;
        };
        KS7_TABLE a, b, c;
        if (KS7_TblOpen(&a, p.c_str(), 'S', 1, kDefs) != 0) return 1;
        if (KS7_TblOpen(&b, p.c_str(), 'S', 1, kDefs) != 0) return 2;
        if (a.mode != 'S' || b.mode != 'S' || !reads(&a) || !reads(&b)) return 3;
        if (KS7_TblBeginRead(&a) != 0 || KS7_TblBeginRead(&b) != 0) return 4;
        if (!reads(&a) || KS7_TblEndRead(&a) != 0 || KS7_TblEndRead(&b) != 0) return 5;
        if (KS7_TblOpen(&c, p.c_str(), 'S', 2, kDefs) == 0) return 6;
        if (KS7_TblClose(&a) != 0 || KS7_TblClose(&b) != 0) return 7;
        if (KS7_TblOpen(&a, p.c_str(), 'E', 1, kDefs) != 0 || !reads(&a)) return 8;
        if (KS7_TblOpen(&b, p.c_str(), 'S', 1, kDefs) == 0) return 9;
        if (KS7_TblClose(&a) != 0) return 10;
        return 0;
    });
    const int rc = Join(pid);
    if (rc == kNoRights) GTEST_SKIP() << "no process without the right to write the file";
    EXPECT_EQ(rc, 0);
}

// Record locks through index 20: refused to another live handle, replaced when the owner
// is gone, taken twice as one entry.
TEST(Sharing, RecordLocks) {
    TempDirC dir;
    std::string p = NewTable(dir);
    KS7_TABLE a, b;
    ASSERT_EQ(KS7_TblOpen(&a, p.c_str(), 'S', 2, kDefs), 0);
    ASSERT_EQ(KS7_TblOpen(&b, p.c_str(), 'S', 2, kDefs), 0);
    ASSERT_EQ(Add(&a, 1, "rec", 7), 0);
    ASSERT_EQ(Find(&a, 1, "rec", 7), 0);
    ASSERT_EQ(Find(&b, 1, "rec", 7), 0);
    EXPECT_EQ(KS7_TblTestKeyLock(&a, 1), KS7_NOT_LOCKED);
    EXPECT_EQ(KS7_TblLockKey(&a, 1), 0);
    EXPECT_EQ(KS7_TblLockKey(&a, 1), 0) << "twice through the same index";
    EXPECT_EQ(KS7_TblTestKeyLock(&a, 1), KS7_LOCKED_SELF);
    EXPECT_EQ(KS7_TblTestKeyLock(&b, 1), KS7_ERR_LOCKED_OTHER);
    EXPECT_EQ(KS7_TblLockKey(&b, 1), KS7_ERR_LOCKED_OTHER);
    EXPECT_EQ(Del(&b, 1, "rec", 7), KS7_ERR_LOCKED_OTHER);
    // One lock entry in index 20.
    int entries = 0;
    for (int32_t r = First(&b, 20); r == 0; r = Next(&b, 20)) ++entries;
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(KS7_TblLockKey(&a, 0), KS7_ERR_BAD_ARG);

    // The owner's slot goes: its entry counts as free and is replaced.
    ASSERT_EQ(KS7_TblClose(&a), 0);
    pid_t pid = Child([&] {
        KS7_TABLE c;
        if (KS7_TblOpen(&c, p.c_str(), 'S', 2, kDefs) != 0) return 1;
        if (Find(&c, 1, "rec", 7) != 0) return 2;
        if (KS7_TblLockKey(&c, 1) != 0) return 3;
        ::_exit(0);   // dies holding the lock entry
    });
    ASSERT_EQ(Join(pid), 0);
    ASSERT_EQ(Find(&b, 1, "rec", 7), 0);
    EXPECT_EQ(KS7_TblTestKeyLock(&b, 1), KS7_NOT_LOCKED);
    EXPECT_EQ(KS7_TblLockKey(&b, 1), 0);
    EXPECT_EQ(KS7_TblUnlockKey(&b, 1), 0);
    EXPECT_EQ(KS7_TblTestKeyLock(&b, 1), KS7_NOT_LOCKED);
    EXPECT_EQ(Check(&b), "");
    EXPECT_EQ(KS7_TblClose(&b), 0);
}

// The bytes of a lock entry: key [n, key number, first n - 1 bytes of the key value],
// the locked record's number, the owner's slot as u16; in the file as a leaf entry.
TEST(Sharing, LockEntryBytes) {
    TempDirC dir;
    std::string p = NewTable(dir);
    KS7_TABLE a, b;
    ASSERT_EQ(KS7_TblOpen(&a, p.c_str(), 'S', 2, kDefs), 0);
    ASSERT_EQ(KS7_TblOpen(&b, p.c_str(), 'S', 2, kDefs), 0);
    ASSERT_EQ(b.slot, a.slot + 1);
    ASSERT_EQ(Add(&b, 1, "rec", 7), 0);
    ASSERT_EQ(Find(&b, 1, "rec", 7), 0);
    ASSERT_EQ(KS7_TblLockKey(&b, 1), 0);
    uint8_t owner[2] = {};
    ASSERT_EQ(First(&a, 20, owner, 2), 0);
    EXPECT_EQ(std::vector<uint8_t>(a.keyBuf, a.keyBuf + 5),
              (std::vector<uint8_t>{4, 1, 'r', 'e', 'c'}));
    EXPECT_EQ(a.recNo, 7);
    EXPECT_EQ(owner[0] | owner[1] << 8, b.slot);
    const std::vector<uint8_t> entry = {13, 20, 0x80, 7, 0, 0, 0, 4, 1, 'r', 'e', 'c',
                                        uint8_t(b.slot), 0};
    auto f = ReadFile(p);
    EXPECT_NE(std::search(f.begin() + 1024, f.end(), entry.begin(), entry.end()), f.end());

    // The longest key values: 241 bytes keep n = 241, one more byte is cut to it.
    for (size_t chars : {240u, 241u}) {
        std::string key(chars, 'k');
        ASSERT_EQ(Add(&b, 1, key.c_str(), 9), 0);
        ASSERT_EQ(Find(&b, 1, key.c_str(), 9), 0);
        ASSERT_EQ(KS7_TblLockKey(&b, 1), 0) << chars;
        std::vector<uint8_t> lk{241, 1};
        lk.insert(lk.end(), 240, 'k');
        EXPECT_EQ(Find(&a, 20, lk.data(), 9, owner, 2), 0) << chars;
        EXPECT_EQ(owner[0] | owner[1] << 8, b.slot);
        ASSERT_EQ(KS7_TblUnlockKey(&b, 1), 0);
    }
    EXPECT_EQ(Check(&b), "");
    EXPECT_EQ(KS7_TblClose(&b), 0);
    EXPECT_EQ(KS7_TblClose(&a), 0);
}

// In mode E record locks are only letters in the handle.
TEST(Sharing, ExclusiveRecordLocksAreLetters) {
    TempDirC dir;
    std::string p = NewTable(dir);
    KS7_TABLE a;
    ASSERT_EQ(KS7_TblOpen(&a, p.c_str(), 'E', 2, kDefs), 0);
    ASSERT_EQ(Add(&a, 1, "rec", 7), 0);
    ASSERT_EQ(Find(&a, 1, "rec", 7), 0);
    EXPECT_EQ(KS7_TblLockKey(&a, 1), 0);
    EXPECT_EQ(KS7_TblTestKeyLock(&a, 1), KS7_LOCKED_SELF);
    EXPECT_EQ(First(&a, 20), KS7_ERR_NOT_FOUND) << "no lock entry in mode E";
    EXPECT_EQ(KS7_TblUnlockKey(&a, 1), 0);
    EXPECT_EQ(KS7_TblTestKeyLock(&a, 1), KS7_NOT_LOCKED);
    EXPECT_EQ(KS7_TblClose(&a), 0);
}

// A table just created in mode E holds its file as an open of its name in mode E does: the
// same descriptor flags, and every open another process or another handle of this one tries
// (each sharing mode, read and write) answered the same while it is open, and admitted once
// it is closed.
TEST(Sharing, CreatedExclusiveTableLocksAsAnOpenOfIt) {
    TempDirC dir;
    const std::string p = dir.Path("C.X01");
    const std::string q = dir.Path("O.X01");
    // Bit i set: open i of {E, S, D} x {read, write} admitted.
    auto opens = [](const std::string& name) {
        int admitted = 0, i = 0;
        for (uint8_t sharing : {uint8_t('E'), uint8_t('S'), uint8_t('D')})
            for (int access : {1, 2}) {
                KS7_TABLE o;
                if (KS7_TblOpen(&o, name.c_str(), sharing, access, kDefs) == 0) {
                    admitted |= 1 << i;
                    KS7_TblClose(&o);
                }
                ++i;
            }
        return admitted;
    };
    auto inChild = [&](const std::string& name) { return Join(Child([&] { return opens(name); })); };
    KS7_TABLE created, opened;
    ASSERT_EQ(KS7_TblCreate(&created, p.c_str(), 'E', 1, kDefs), 0);
    {
        KS7_TABLE t;
        ASSERT_EQ(KS7_TblCreate(&t, q.c_str(), 'S', 1, kDefs), 0);
        ASSERT_EQ(KS7_TblClose(&t), 0);
    }
    ASSERT_EQ(KS7_TblOpen(&opened, q.c_str(), 'E', 2, kDefs), 0);
    EXPECT_EQ(::fcntl(created.file, F_GETFL), ::fcntl(opened.file, F_GETFL));
    EXPECT_EQ(::fcntl(created.file, F_GETFD), ::fcntl(opened.file, F_GETFD));
    EXPECT_EQ(created.fdWritable, opened.fdWritable);
    EXPECT_EQ(inChild(q), 0);
    EXPECT_EQ(inChild(p), inChild(q));
    EXPECT_EQ(opens(p), opens(q));
    EXPECT_EQ(opens(q), 0);
    ASSERT_EQ(KS7_TblClose(&created), 0);
    ASSERT_EQ(KS7_TblClose(&opened), 0);
    EXPECT_EQ(inChild(p), 63);
    EXPECT_EQ(inChild(p), inChild(q));
    EXPECT_EQ(opens(p), 63);
}
