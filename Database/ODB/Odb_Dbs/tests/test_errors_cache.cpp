// Return codes as database errors, the record cache and the open-storage registry.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>
#include "dbs_fixture.h"

#include "ODM_DbError.h"
#include "ODM_KS7Storage.h"
#include "ODM_KS7StorageCache.h"
#include "ODM_KS7Storage_GetRet.h"
#include "ODM_NamedMutex.h"
#include "records/KS7_Feature.h"
#include "records/KS7_Formats.h"
#include "table/KS7_Table.h"
#include "project/KS7_JobLock.h"
#include "project/KS7_SharedTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ODM;

namespace {

enum KindT { SYSTEM, LOGICAL, RUNTIME, CONSTRAINT };

KindT kindOf(const DbErrorC& e) {
    if (dynamic_cast<const SystemErrorC*>(&e)) return SYSTEM;
    if (dynamic_cast<const LogicalErrorC*>(&e)) return LOGICAL;
    if (dynamic_cast<const RuntimeErrorC*>(&e)) return RUNTIME;
    if (dynamic_cast<const ConstraintErrorC*>(&e)) return CONSTRAINT;
    ADD_FAILURE() << "plain DbErrorC";
    return SYSTEM;
}

struct CodeCase {
    int32_t code;
    int32_t number;
    KindT kind;
    const char* text;
};

// Every row, the gaps between rows and codes outside them; default 30000.
const CodeCase kCodes[] = {
    {0, 30000, RUNTIME, nullptr},
    {5, 20001, LOGICAL, "(functionality not implemented)\n"},
    {3328, 30020, RUNTIME, "(the database file could not be created)\n"},
    {3329, 20039, LOGICAL, "(database is not open)\n"},
    {3330, 20040, LOGICAL, "(database is already open)\n"},
    {3331, 30015, RUNTIME, "(database file was not found)\n"},
    {3332, 30014, RUNTIME, "(database already exists)\n"},
    {3333, 30017, RUNTIME, "(database is empty)\n"},
    {3334, 30003, RUNTIME, "(found or got record with invalid data)\n"},
    {3335, 30004, RUNTIME, "(uninitialized or bad formatted string passed)\n"},
    {3336, 20030, LOGICAL, "(bad index information)\n"},
    {3337, 20013, LOGICAL, "(invalid key for the requested data structure)\n"},
    {3338, 30000, RUNTIME, "(unspecified error)\n"},
    {3339, 20031, LOGICAL, "(values in invalid range)\n"},
    {3340, 40004, CONSTRAINT, "(a unique-constraint is violated; probably duplicate key)\n"},
    {3341, 30003, RUNTIME, "(record is incomplete)\n"},
    {3342, 20002, LOGICAL, "(invalid database id)\n"},
    {3343, 20036, LOGICAL, "(invalid path name)\n"},
    {3344, 30000, RUNTIME, "(unspecified error)\n"},
    {3345, 30000, RUNTIME, "(unspecified error)\n"},
    {3346, 30001, RUNTIME, "(no data found)\n"},
    {3347, 30002, RUNTIME, "(the specified object was not found)\n"},
    {3348, 10002, SYSTEM, "(no more disk space available)\n"},
    {3349, 30019, RUNTIME, "(could not close database due to a system error)\n"},
    {3350, 40005, CONSTRAINT, "(relations to existing other data are violated)\n"},
    {3351, 20003, LOGICAL, "(got an unexpected null pointer)\n"},
    {3352, 20044, LOGICAL, "(database has unknown data format; conversion necessary)\n"},
    {3353, 30003, RUNTIME, "(got an invalid input parameter)\n"},
    {3354, 10001, SYSTEM, "(no more (memory) space left)\n"},
    {3355, 30000, RUNTIME, "(unspecified error)\n"},
    {3356, 20032, LOGICAL, "(system not initialized)\n"},
    {3357, 30000, RUNTIME, "(unspecified error)\n"},
    {3366, 30000, RUNTIME, "(unspecified error)\n"},
    {3367, 10004, SYSTEM, "(no more primary keys available)\n"},
    {3368, 30000, RUNTIME, "(unspecified error)\n"},
    {3369, 30024, RUNTIME, "(the database version has a different semantic meaning)\n"},
    {3370, 30000, RUNTIME, "(unspecified error)\n"},
    {-1, 30000, RUNTIME, "(unspecified error)\n"},
};

}  // namespace

TEST(ReturnCodes, EveryCodeGivesItsKindNumberAndText) {
    KS7_ClearLastDamagedFile();
    for (const auto& c : kCodes) {
        SCOPED_TRACE(c.code);
        try {
            KS7ReturnCodeTextC::throwError(c.code, "KS7_Open( Project )", 30000, "Src\\File", 4000000000u);
            FAIL();
        } catch (const DbErrorC& e) {
            EXPECT_EQ(c.number, e.getCode());
            EXPECT_EQ(c.kind, kindOf(e));
            std::string expected = std::string(getErrorText(c.number)) + "\nKS7_Open( Project )";
            if (c.text) expected += " returned " + std::to_string(c.code) + " " + c.text;
            expected += "\n\t\tSource: Src\\File (Ln:4000000000)\n";
            EXPECT_EQ(expected, e.getText());
        }
    }
}

// Damaged bytes (3334) name the file the store met them in; other codes do not.
// The text of a refusal whose cause the store knows, as a process meets it (each in a child
// of its own): a writer's lock on a project file this process may not write is access denied
// with the file and why (never "unspecified error"); a store whose process set-up failed (a
// runtime folder that is not there) answers a refused open with that cause, never as a lack
// of memory.
TEST(ReturnCodes, ARefusalWithAKnownCauseNamesTheFileAndWhy) {
    const auto textIn = [](int32_t code) {
        try {
            KS7ReturnCodeTextC::throwError(code, "KS7_Open( Project )", 30000, "Src", 1);
        } catch (const DbErrorC& e) {
            return e.getText();
        }
        return std::string();
    };
    const auto inChild = [](const std::function<int()>& f) {
        const pid_t p = ::fork();
        if (p == 0) ::_exit(f());
        int st = 0;
        ::waitpid(p, &st, 0);
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    };
    std::string base = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/odm_refusalXXXXXX";
    ASSERT_NE(::mkdtemp(base.data()), nullptr);
    ::chmod(base.c_str(), 0755);
    const std::string xcf = base + "/P.XCF";
    const int fd = ::open(xcf.c_str(), O_WRONLY | O_CREAT, 0444);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(inChild([&] {
                  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 9;
                  KS7_JOBLOCK lock;
                  if (KS7_JobLockTake(lock, xcf, KS7_JOBLOCK_WRITER) != 3363) return 1;
                  const std::string text = textIn(3363);
                  if (text.find("returned 3363 (access denied)\nthe writer's lock cannot be taken on " + xcf +
                                ": this process may not write it (Permission denied)\n") == std::string::npos)
                      return 2;
                  return text.find("unspecified") == std::string::npos ? 0 : 3;
              }),
              0);
    EXPECT_EQ(inChild([&] {
                  KS7_InitProcess(false);
                  ::setenv("XDG_RUNTIME_DIR", (base + "/gone").c_str(), 1);
                  if (KS7_InitProcess(true)) return 1;
                  const std::string text = textIn(3354);
                  if (text.find("returned 3354 (the record store's process set-up failed)\nthe record store's process "
                                "set-up failed: the runtime folder " + base + "/gone/tabrix cannot be made: No such "
                                "file or directory") == std::string::npos)
                      return 2;
                  return text.find("memory") == std::string::npos ? 0 : 3;
              }),
              0);
    ::unlink(xcf.c_str());
    ::rmdir(base.c_str());
}

TEST(ReturnCodes, DamageNamesTheFileItWasMetIn) {
    KS7_ClearLastDamagedFile();
    KS7_NoteDamagedFile("JOX\\Sample.X01");
    for (int32_t code : {3334, 3347}) {
        try {
            KS7ReturnCodeTextC::throwError(code, "KS7_Read()", 30000, "f", 1);
            FAIL();
        } catch (const DbErrorC& e) {
            const bool named = e.getText().find("returned " + std::to_string(code) + " (") != std::string::npos &&
                               e.getText().find("damaged table: JOX\\Sample.X01\n") != std::string::npos;
            EXPECT_EQ(code == 3334, named) << e.getText();
        }
    }
    // A listed file that is gone is named as missing, not as damaged bytes.
    KS7_NoteMissingFile("JOX\\Sample.X02");
    try {
        KS7ReturnCodeTextC::throwError(3334, "KS7_Read()", 30000, "f", 1);
        FAIL();
    } catch (const DbErrorC& e) {
        EXPECT_NE(e.getText().find("missing table file (the job lists it): JOX\\Sample.X02\n"), std::string::npos)
            << e.getText();
        EXPECT_EQ(e.getText().find("damaged"), std::string::npos) << e.getText();
    }
    KS7_ClearLastDamagedFile();
}

// A write that failed before a database was opened (another job's, a run's scratch file) is
// not the cause of that database's errors: its texts name no write failure.
using WriteFailureTest = dbs_test::StorageFixture;
TEST_F(WriteFailureTest, AFailureBeforeTheOpenIsNotNamedInTheOpenedDatabasesErrors) {
    auto textOf = [](int32_t code) {
        try {
            KS7ReturnCodeTextC::throwError(code, "KS7_Read()", 30000, "f", 1);
        } catch (const DbErrorC& e) {
            return e.getText();
        }
        return std::string();
    };
    dbs_test::createJob(*storage, "FRESH");
    KS7_NoteWriteFailureOf("/elsewhere/Other.X24", ENOSPC);
    ASSERT_NE(textOf(3334).find("write error (" + std::string(std::strerror(ENOSPC)) + ") in: /elsewhere/Other.X24"),
              std::string::npos);
    dbs_test::openJob(*storage, "FRESH", 1);  // read only, as a conversion opens it: no transaction
    for (int32_t code : {3328, 3334, 3348, 3349}) {
        const std::string text = textOf(code);
        EXPECT_EQ(text.find("write error"), std::string::npos) << code << ": " << text;
        EXPECT_EQ(text.find("Other.X24"), std::string::npos) << code << ": " << text;
    }
    EXPECT_NE(textOf(3334).find("(found or got record with invalid data)"), std::string::npos);
}

TEST(ReturnCodes, NumberOutsideTheRangesRaisesSystemError10000) {
    try {
        KS7ReturnCodeTextC::throwError(3338, "ctx", 5, "f", 1);
        FAIL();
    } catch (const SystemErrorC& e) {
        EXPECT_EQ(10000, e.getCode());
        EXPECT_NE(std::string::npos, e.getText().find("ctx returned 3338 (unspecified error)\nUnknown ErrorKindT 5 \n"));
    }
}

// ---------------------------------------------------------------------------------------

namespace {
ObjectIdC idOf(uint32_t classId, uint32_t key) { return ObjectIdC(nullptr, classId, key); }
}  // namespace

TEST(StorageCache, KeepsTheEightNewestAndAnswersTheOldestCopy) {
    KS7StorageCacheC cache;
    for (uint32_t k = 1; k <= 9; ++k) {
        uint32_t rec[4] = {k, k * 10, 0, 0};
        cache.insert(idOf(6, k), rec, sizeof rec, 0xFFFF);
    }
    EXPECT_EQ(nullptr, cache.find(idOf(6, 1)));
    for (uint32_t k = 2; k <= 9; ++k) {
        const auto* e = cache.find(idOf(6, k));
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(k * 10, static_cast<const uint32_t*>(e->getData())[1]);
        EXPECT_EQ(16, e->getSize());
    }
    uint32_t again[4] = {5, 999, 0, 0};
    cache.insert(idOf(6, 5), again, sizeof again, 0xFFFF);
    EXPECT_EQ(50u, static_cast<const uint32_t*>(cache.find(idOf(6, 5))->getData())[1]);
    EXPECT_EQ(nullptr, cache.find(idOf(7, 5)));  // class is part of the id
    cache.clear();
    EXPECT_EQ(0, cache.count());
    EXPECT_EQ(nullptr, cache.find(idOf(6, 9)));
}

// Every entry is found in whichever slot the ring put it, before and after the ring
// wrapped, and the keys that left it or never came are found in none.
TEST(StorageCache, FindsEachEntryInEverySlotOfTheRing) {
    constexpr uint32_t kCapacity = KS7StorageCacheC::CAPACITY;
    for (uint32_t total = 1; total <= 2 * kCapacity + 1; ++total) {
        SCOPED_TRACE(testing::Message() << total << " inserts");
        KS7StorageCacheC cache;
        for (uint32_t k = 1; k <= total; ++k) {
            uint32_t rec[2] = {k, k * 3};
            cache.insert(idOf(6, k), rec, sizeof rec, 0xFFFF);
        }
        const uint32_t oldest = total > kCapacity ? total - kCapacity + 1 : 1;
        for (uint32_t k = 1; k <= total + 1; ++k) {
            const auto* e = cache.find(idOf(6, k));
            EXPECT_EQ(e, cache.findOr(idOf(6, k), 5));
            if (k < oldest || k > total) {
                EXPECT_EQ(nullptr, e) << "key " << k;
                continue;
            }
            ASSERT_NE(nullptr, e) << "key " << k;
            EXPECT_EQ(k * 3, static_cast<const uint32_t*>(e->getData())[1]);
        }
    }
}

// findOr in one pass over a ring that has wrapped: the oldest entry of the id, else the
// oldest of the same handle and key under the other class; another handle is no match.
TEST(StorageCache, FindOrAnswersTheOwnClassFirstThenTheOldestOfTheOther) {
    DbHandleC handle(1, 1, "other");
    KS7StorageCacheC cache;
    struct InsertT {
        DbHandleC* handle;
        uint32_t classId, key, tag;
    };
    // Eleven inserts: the first three leave the ring, so slot 0 is not the oldest.
    const InsertT inserts[] = {
        {nullptr, 1, 4, 1}, {nullptr, 2, 4, 2}, {nullptr, 2, 9, 3},  {nullptr, 2, 4, 4},
        {nullptr, 2, 5, 5}, {&handle, 1, 5, 6}, {nullptr, 2, 4, 7},  {nullptr, 1, 7, 8},
        {nullptr, 2, 7, 9}, {nullptr, 1, 7, 10}, {nullptr, 3, 4, 11},
    };
    for (const InsertT& i : inserts) {
        uint32_t rec[2] = {i.key, i.tag};
        cache.insert(ObjectIdC(i.handle, i.classId, i.key), rec, sizeof rec, 0xFFFF);
    }
    struct CaseT {
        uint32_t classId, key, other;
        uint32_t tag;  // of the entry answered, 0 for none
    };
    const CaseT cases[] = {
        {1, 4, 2, 4},   // no class-1 entry of key 4 is left: the oldest class-2 one
        {2, 4, 1, 4},   // the oldest of two copies
        {1, 7, 2, 8},   // the own class before an older entry of the other
        {2, 7, 1, 9},
        {1, 5, 2, 5},   // the class-1 entry of key 5 belongs to another handle
        {1, 9, 3, 0},   // key 9 left the ring
        {1, 4, 3, 11},
        {6, 4, 5, 0},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << c.classId << " key " << c.key << " or " << c.other);
        const auto* e = cache.findOr(idOf(c.classId, c.key), c.other);
        if (c.tag == 0) {
            EXPECT_EQ(nullptr, e);
            continue;
        }
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(c.tag, static_cast<const uint32_t*>(e->getData())[1]);
        const auto* own = cache.find(idOf(c.classId, c.key));
        EXPECT_EQ(own, e->getObjectId().getClassId() == c.classId ? e : nullptr);
    }
    cache.clear();
}

namespace {
// The two ways into the cache: insert, and a walk's insert of a point record of both parts.
enum class EntryT { INSERT, WALK_STEP };
constexpr EntryT kEntries[] = {EntryT::INSERT, EntryT::WALK_STEP};
const char* nameOf(EntryT e) { return e == EntryT::INSERT ? "insert" : "walk step"; }
// Inserts a record of size bytes; a point record of both parts by the way entry names.
void insertBy(EntryT entry, KS7StorageCacheC& cache, const ObjectIdC& id, const void* data, size_t size,
              uint16_t handle) {
    if (entry == EntryT::WALK_STEP && size == sizeof(KS7_POINTCOMBI))
        cache.insertPoint<sizeof(KS7_POINTCOMBI), offsetof(KS7_POINTCOMBI, techPoint.dataBlock)>(id, data, handle);
    else
        cache.insert(id, data, static_cast<uint16_t>(size), handle);
}

// find and findOr against a model of the ring (the eight newest inserts, oldest first) over
// a stream of inserts of few keys, classes and handles, so that ids repeat, keys are shared
// between classes and handles, and the newest entry is sometimes the only one of its key and
// sometimes not; each insert is followed by the look-ups of a walk (the inserted id, its key
// under the other point class) and of a few other ids. The records are point records of both
// parts (key and tag in their first words), put in by either entry.
void findAndFindOrAsTheModel(EntryT entry) {
    DbHandleC other(1, 1, "other");
    DbHandleC* handles[] = {nullptr, &other};
    KS7StorageCacheC cache;
    std::deque<std::pair<ObjectIdC, uint32_t>> model;  // id and tag, oldest first
    auto modelFind = [&](const ObjectIdC& id) -> int64_t {
        for (const auto& [at, tag] : model)
            if (at == id) return tag;
        return -1;
    };
    auto modelFindOr = [&](const ObjectIdC& id, uint32_t otherClass) -> int64_t {
        if (const int64_t own = modelFind(id); own >= 0) return own;
        return modelFind(ObjectIdC(id.peekDbHandle(), otherClass, id.getKey()));
    };
    auto tagOf = [](const KS7StorageCacheEntryC* e) -> int64_t {
        return e ? int64_t{static_cast<const uint32_t*>(e->getData())[1]} : int64_t{-1};
    };
    uint32_t state = 12345;
    auto next = [&](uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % n;
    };
    for (uint32_t tag = 1; tag <= 2000; ++tag) {
        const ObjectIdC id(handles[next(4) == 0 ? 1 : 0], 1 + next(2), 1 + next(tag % 3 == 0 ? 3 : 40));
        const uint32_t words[2] = {id.getKey(), tag};
        KS7_POINTCOMBI rec{};
        std::memcpy(static_cast<void*>(&rec), words, sizeof words);
        insertBy(entry, cache, id, &rec, sizeof rec, 0xFFFF);
        model.emplace_back(id, tag);
        if (model.size() > KS7StorageCacheC::CAPACITY) model.pop_front();
        const ObjectIdC asked[] = {id,
                                   ObjectIdC(id.peekDbHandle(), 3 - id.getClassId(), id.getKey()),
                                   ObjectIdC(handles[next(2)], 1 + next(2), 1 + next(3))};
        for (const ObjectIdC& a : asked) {
            SCOPED_TRACE(testing::Message() << "insert " << tag << " class " << a.getClassId() << " key "
                                            << a.getKey() << (a.peekDbHandle() ? " other handle" : ""));
            ASSERT_EQ(tagOf(cache.find(a)), modelFind(a));
            ASSERT_EQ(tagOf(cache.findOr(a, 3 - a.getClassId())), modelFindOr(a, 3 - a.getClassId()));
        }
    }
    cache.clear();
    EXPECT_EQ(nullptr, cache.find(model.back().first));
}
}  // namespace

TEST(StorageCache, FindAndFindOrAnswerAsTheModelOfTheRing) {
    for (const EntryT entry : kEntries) {
        SCOPED_TRACE(nameOf(entry));
        findAndFindOrAsTheModel(entry);
    }
}

namespace {
// A lender of the test: records in a room of its own, lent one by one to a cache as a walk's
// run lends them, the room overwritten (after the loan is settled) when the run is read anew.
struct LenderT {
    static constexpr uint32_t RUN = 5;
    std::unique_ptr<KS7_POINTCOMBI[]> room = std::make_unique<KS7_POINTCOMBI[]>(RUN);
    uint32_t next = RUN;
    std::unique_ptr<KS7CacheLoanC> loan = std::make_unique<KS7CacheLoanC>();  // settled before the room goes
};
}  // namespace

// Entries that name lent records answer as copies would: a model of each cache (the eight
// newest inserts, oldest first, each with the bytes of its record as inserted) against two
// caches and two lenders, through runs read anew over the room, copies, inserts of other
// sizes (which release a lent entry's slot), clears, and lenders and caches that go in any
// order. A stale entry shows as other bytes, or as a read of a freed room in the sanitized
// build.
TEST(StorageCache, LentRecordsAnswerAsCopiesAcrossRunsClearsAndTheEndOfLenderOrCache) {
    DbHandleC other(1, 1, "other");
    DbHandleC* handles[] = {nullptr, &other};
    struct EntryModelT {
        ObjectIdC id;
        std::vector<uint8_t> bytes;
    };
    std::unique_ptr<KS7StorageCacheC> caches[2] = {std::make_unique<KS7StorageCacheC>(),
                                                   std::make_unique<KS7StorageCacheC>()};
    std::deque<EntryModelT> models[2];
    LenderT lenders[2];
    static uint8_t block[4] = {1, 2, 3, 4};
    uint32_t state = 4711;
    auto next = [&](uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % n;
    };
    const auto remember = [&](int c, const ObjectIdC& id, const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        models[c].push_back({id, std::vector<uint8_t>(p, p + size)});
        if (models[c].size() > KS7StorageCacheC::CAPACITY) models[c].pop_front();
    };
    const auto check = [&](uint32_t step) {
        for (int c = 0; c < 2; ++c) {
            ASSERT_EQ(caches[c]->count(), models[c].size());
            for (const EntryModelT& m : models[c]) {
                // The model answers the oldest entry of the id, as find does.
                const EntryModelT* want = nullptr;
                for (const EntryModelT& o : models[c])
                    if (o.id == m.id) {
                        want = &o;
                        break;
                    }
                SCOPED_TRACE(testing::Message() << "step " << step << " cache " << c << " class "
                                                << m.id.getClassId() << " key " << m.id.getKey());
                const KS7StorageCacheEntryC* e = caches[c]->find(m.id);
                ASSERT_NE(e, nullptr);
                ASSERT_EQ(e->getSize(), want->bytes.size());
                ASSERT_EQ(0, std::memcmp(e->getData(), want->bytes.data(), want->bytes.size()));
            }
        }
    };
    const uint64_t copies0 = storageCacheCounts().loanCopies;
    uint32_t tag = 0;
    for (uint32_t step = 1; step <= 6000; ++step) {
        const uint32_t what = next(100);
        const int c = int(next(2));
        LenderT& l = lenders[next(2)];
        const ObjectIdC id(handles[next(4) == 0 ? 1 : 0], 1 + next(2), 1 + next(24));
        if (what < 60) {
            // The next record of the lender's run, lent; a run read anew first when it is taken.
            if (l.next == LenderT::RUN) {
                l.loan->settle();
                std::memset(static_cast<void*>(l.room.get()), 0xA5, LenderT::RUN * sizeof(KS7_POINTCOMBI));
                for (uint32_t i = 0; i < LenderT::RUN; ++i) {
                    KS7_POINTCOMBI& r = l.room[i];
                    r = KS7_POINTCOMBI{};
                    r.techPoint.coordY = ++tag;
                    std::snprintf(r.abstractPoint.pointId, sizeof r.abstractPoint.pointId, "P%u", tag);
                    if (next(6) == 0) {
                        r.techPoint.dataBlock = block;
                        r.techPoint.dataBlockLength = sizeof block;
                    }
                }
                l.next = 0;
            }
            KS7_POINTCOMBI& r = l.room[l.next++];
            r.techPoint.key = r.abstractPoint.key = id.getKey();
            caches[c]->insertPoint<sizeof(KS7_POINTCOMBI), offsetof(KS7_POINTCOMBI, techPoint.dataBlock)>(
                id, &r, 0xFFFF, l.loan.get());
            remember(c, id, &r, sizeof r);
        } else if (what < 80) {
            // A copy, by either entry.
            KS7_POINTCOMBI r{};
            r.techPoint.key = r.abstractPoint.key = id.getKey();
            r.techPoint.coordY = ++tag;
            insertBy(next(2) ? EntryT::INSERT : EntryT::WALK_STEP, *caches[c], id, &r, sizeof r, 0xFFFF);
            remember(c, id, &r, sizeof r);
        } else if (what < 92) {
            // A record of another size, into the oldest slot.
            const uint32_t rec[3] = {id.getKey(), ++tag, 7};
            caches[c]->insert(id, rec, sizeof rec, 0xFFFF);
            remember(c, id, rec, sizeof rec);
        } else if (what < 95) {
            caches[c]->clear();
            models[c].clear();
        } else if (what < 98) {
            // The lender goes (its loan before its room, as a walk's), and another comes.
            l.loan.reset();
            l.room.reset();
            l = LenderT{};
        } else {
            caches[c].reset();
            caches[c] = std::make_unique<KS7StorageCacheC>();
            models[c].clear();
        }
        check(step);
        if (testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(storageCacheCounts().loanCopies - copies0, 0u);
    // The caches go before the lenders.
    caches[0].reset();
    caches[1].reset();
}

// A walk looks up what it put in last: the technical point it read and its abstract point
// under the same key are answered without comparing the keys of every slot.
TEST(StorageCache, AWalkFindsTheNewestEntryWithoutScanningTheKeys) {
    KS7StorageCacheC cache;
    const KS7StorageCacheCountsT before = storageCacheCounts();
    for (uint32_t k = 1; k <= 100; ++k) {
        uint32_t rec[2] = {k, k};
        cache.insert(idOf(2, k), rec, sizeof rec, 0xFFFF);
        ASSERT_NE(nullptr, cache.find(idOf(2, k)));
        ASSERT_NE(nullptr, cache.findOr(idOf(1, k), 2));
    }
    EXPECT_EQ(storageCacheCounts().keyScans, before.keyScans);
    // An older entry of the key: the look-up compares them all.
    uint32_t rec[2] = {99, 0};
    cache.insert(idOf(1, 99), rec, sizeof rec, 0xFFFF);
    EXPECT_EQ(static_cast<const uint32_t*>(cache.find(idOf(2, 99))->getData())[1], 99u);
    EXPECT_EQ(storageCacheCounts().keyScans, before.keyScans + 1);
    cache.clear();
}

// The slots keep their copy buffers: a stream of inserts allocates once per slot, a larger
// record grows one buffer, and the oldest-first order survives the ring's wrap and a clear.
TEST(StorageCache, SlotsReuseTheirBuffers) {
    KS7StorageCacheC cache;
    const KS7StorageCacheCountsT before = storageCacheCounts();
    for (uint32_t k = 1; k <= 100; ++k) {
        uint32_t rec[8] = {k, k * 3};
        cache.insert(idOf(6, k), rec, sizeof rec, 0xFFFF);
    }
    EXPECT_EQ(storageCacheCounts().inserts - before.inserts, 100u);
    EXPECT_EQ(storageCacheCounts().bufferAllocations - before.bufferAllocations, KS7StorageCacheC::CAPACITY);
    EXPECT_EQ(storageCacheCounts().releaseCalls, before.releaseCalls);  // type 6 copies own nothing
    for (uint32_t k = 93; k <= 100; ++k) {
        ASSERT_NE(nullptr, cache.find(idOf(6, k)));
        EXPECT_EQ(k * 3, static_cast<const uint32_t*>(cache.find(idOf(6, k))->getData())[1]);
    }
    EXPECT_EQ(nullptr, cache.find(idOf(6, 92)));
    uint32_t big[32] = {7, 77};
    cache.insert(idOf(6, 101), big, sizeof big, 0xFFFF);
    EXPECT_EQ(storageCacheCounts().bufferAllocations - before.bufferAllocations, KS7StorageCacheC::CAPACITY + 1);
    EXPECT_EQ(sizeof big, cache.find(idOf(6, 101))->getSize());
    EXPECT_EQ(nullptr, cache.find(idOf(6, 93)));
    cache.clear();
    EXPECT_EQ(0, cache.count());
    EXPECT_EQ(nullptr, cache.find(idOf(6, 101)));
    for (uint32_t k = 1; k <= 3; ++k) {
        uint32_t rec[8] = {k, k * 5};
        cache.insert(idOf(6, k), rec, sizeof rec, 0xFFFF);
    }
    EXPECT_EQ(3, cache.count());
    EXPECT_EQ(10u, static_cast<const uint32_t*>(cache.find(idOf(6, 2))->getData())[1]);
    EXPECT_EQ(storageCacheCounts().bufferAllocations - before.bufferAllocations, KS7StorageCacheC::CAPACITY + 1);
}

namespace {
// Seeded streams of records of every kind a slot meets in turn (point records of both parts
// with and without a data block, technical and abstract parts, short records, features),
// against a model of the eight newest: every copy answers the bytes inserted, padding
// included; a slot's buffer grows only for a larger record; a data block under a project
// handle goes to the release call exactly once when its entry leaves, and one under no
// project (0xFFFF) stays the caller's (ASan reports a block freed twice or never).
void copiesAndReleasesAsTheModel(EntryT entry) {
    struct KeptT {
        ObjectIdC id;
        std::vector<uint8_t> bytes;  // of a record that is not a feature
        std::string featureId;
        uint8_t* block = nullptr;
        bool cacheFrees = false;
        uint16_t handle = 0;
    };
    constexpr uint16_t kNoProject = 0xFFFF, kProject = 0xFFFE;  // 0xFFFE names no open project
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        KS7StorageCacheC cache;
        std::deque<KeptT> model;
        size_t capacity[KS7StorageCacheC::CAPACITY] = {};
        const KS7StorageCacheCountsT before = storageCacheCounts();
        uint64_t allocations = 0, releases = 0;
        auto leave = [&](KeptT& k) {
            if (k.cacheFrees) ++releases;
            else std::free(k.block);  // the caller's still (or null)
        };
        for (uint32_t i = 0; i < 400; ++i) {
            KeptT k;
            const uint32_t kind = rng() % 6;
            const bool withBlock = rng() % 2 != 0;
            k.handle = rng() % 2 ? kProject : kNoProject;
            const uint32_t key = i + 1;
            if (kind == 5) {
                KS7_FEATURE f;
                f.key = key;
                k.featureId = "F" + std::to_string(rng() % 1000);
                std::strcpy(f.id, k.featureId.c_str());
                if (withBlock) {
                    f.dataBlockLength = 4;
                    f.dataBlock = static_cast<uint8_t*>(std::malloc(4));
                    std::memcpy(f.dataBlock, "wxyz", 4);
                }
                k.id = idOf(19, key);
                k.handle = kNoProject;
                cache.insert(k.id, &f, sizeof f, k.handle);
                std::free(f.dataBlock);  // the copy has its own
                f.dataBlock = nullptr;
            } else {
                const uint32_t classId = kind == 4 ? 6 : kind == 0 ? 1 : 2;
                const size_t size = kind <= 1   ? sizeof(KS7_POINTCOMBI)
                                    : kind == 2 ? sizeof(KS7_TECHPOINT)
                                    : kind == 3 ? sizeof(KS7_ABSTRACTPOINT)
                                                : 8 + rng() % 64;
                if (kind == 3 || kind == 4) k.handle = kNoProject;
                k.bytes.resize(size);
                for (uint8_t& b : k.bytes) b = static_cast<uint8_t>(rng());
                if (kind <= 2) {
                    // The data block of the technical part: a block of its own or none.
                    KS7_TECHPOINT tech;
                    const size_t at = kind == 2 ? 0 : offsetof(KS7_POINTCOMBI, techPoint);
                    std::memcpy(static_cast<void*>(&tech), k.bytes.data() + at, sizeof tech);
                    k.block = withBlock ? static_cast<uint8_t*>(std::malloc(8)) : nullptr;
                    tech.dataBlock = k.block;
                    tech.dataBlockLength = withBlock ? 8 : 0;
                    std::memcpy(k.bytes.data() + at, static_cast<const void*>(&tech), sizeof tech);
                    k.cacheFrees = withBlock && k.handle == kProject;
                }
                k.id = idOf(classId, key);
                const size_t slot = i % KS7StorageCacheC::CAPACITY;
                if (capacity[slot] < size) ++allocations, capacity[slot] = size;
                insertBy(entry, cache, k.id, k.bytes.data(), size, k.handle);
            }
            if (model.size() == KS7StorageCacheC::CAPACITY) {
                leave(model.front());
                model.pop_front();
            }
            model.push_back(std::move(k));
            ASSERT_EQ(cache.count(), model.size());
            for (const KeptT& m : model) {
                const KS7StorageCacheEntryC* e = cache.find(m.id);
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(e->getProjectHandle(), m.handle);
                if (m.featureId.empty()) {
                    ASSERT_EQ(e->getSize(), m.bytes.size());
                    EXPECT_EQ(std::memcmp(e->getData(), m.bytes.data(), m.bytes.size()), 0);
                } else {
                    EXPECT_STREQ(static_cast<const KS7_FEATURE*>(e->getData())->id, m.featureId.c_str());
                }
            }
            EXPECT_EQ(storageCacheCounts().bufferAllocations - before.bufferAllocations, allocations);
            EXPECT_EQ(storageCacheCounts().releaseCalls - before.releaseCalls, releases);
        }
        cache.clear();
        for (KeptT& m : model) leave(m);
        EXPECT_EQ(storageCacheCounts().releaseCalls - before.releaseCalls, releases);
        EXPECT_EQ(storageCacheCounts().inserts - before.inserts, 400u);
    }
}
}  // namespace

TEST(StorageCache, CopiesAndReleasesAsTheModelOfTheRing) {
    for (const EntryT entry : kEntries) {
        SCOPED_TRACE(nameOf(entry));
        copiesAndReleasesAsTheModel(entry);
    }
}

TEST(StorageCache, BadArgumentsLeaveTheQueue) {
    KS7StorageCacheC cache;
    uint32_t rec[2] = {1, 2};
    cache.insert(idOf(6, 1), rec, sizeof rec, 0xFFFF);
    EXPECT_EQ(20014, [&] { try { cache.insert(idOf(6, 0), rec, 8, 0); } catch (const DbErrorC& e) { return e.getCode(); } return 0; }());
    EXPECT_EQ(20014, [&] { try { cache.insert(idOf(0, 3), rec, 8, 0); } catch (const DbErrorC& e) { return e.getCode(); } return 0; }());
    EXPECT_EQ(20003, [&] { try { cache.insert(idOf(6, 3), nullptr, 8, 0); } catch (const DbErrorC& e) { return e.getCode(); } return 0; }());
    EXPECT_EQ(20029, [&] { try { cache.insert(idOf(6, 3), rec, 0, 0); } catch (const DbErrorC& e) { return e.getCode(); } return 0; }());
    EXPECT_EQ(1, cache.count());
}

TEST(StorageCache, FeatureRecordIsCopiedDeep) {
    KS7StorageCacheC cache;
    {
        KS7_FEATURE f;
        f.key = 7;
        std::strcpy(f.id, "F1");
        f.dataBlockLength = 3;
        f.dataBlock = static_cast<uint8_t*>(std::malloc(3));
        std::memcpy(f.dataBlock, "abc", 3);
        cache.insert(idOf(19, 7), &f, sizeof f, 0xFFFF);
        std::free(f.dataBlock);
        f.dataBlock = nullptr;
        f.dataBlockLength = 0;
    }
    const auto* e = cache.find(idOf(19, 7));
    ASSERT_NE(nullptr, e);
    const auto* copy = static_cast<const KS7_FEATURE*>(e->getData());
    EXPECT_STREQ("F1", copy->id);
    ASSERT_EQ(3, copy->dataBlockLength);
    EXPECT_EQ(0, std::memcmp(copy->dataBlock, "abc", 3));  // its own buffer (ASan checks)
    // The copy's blob is freed by the entry's release call when the cache empties.
}

TEST(StorageMutex, IsOneDescriptor) {
    ASSERT_NE(nullptr, getStorageMutex());
    EXPECT_EQ(getStorageMutex(), getStorageMutex());
    EXPECT_STREQ("ODM_STORAGE_MX", getStorageMutex()->getName());
}

// ---------------------------------------------------------------------------------------

TEST(StorageRegistry, AccessDecisions) {
    KS7StorageRegistryC* r = KS7StorageRegistryC::getInstance();
    auto* a = reinterpret_cast<KS7StorageC*>(0x10);
    auto* b = reinterpret_cast<KS7StorageC*>(0x20);
    const std::string key = "J@/X(Vorla_StoreKS7)";
    EXPECT_EQ(0, r->checkAccess(a, key, 1));
    EXPECT_EQ(1, r->checkAccess(a, "", 1));
    EXPECT_EQ(1, r->checkAccess(a, key, 0));
    EXPECT_EQ(0xFFFF, r->findProjectHandle(key));
    r->registerStorage(b, key, 0, 9);  // access 0 counts for nothing
    EXPECT_EQ(0, r->getStrongestAccess(key));
    EXPECT_EQ(0xFFFF, r->findProjectHandle(key));
    r->registerStorage(a, key, 1, 4);
    EXPECT_EQ(2, r->checkAccess(b, key, 1));
    EXPECT_EQ(2, r->checkAccess(b, key, 2));
    EXPECT_EQ(1, r->checkAccess(b, key, 3));
    EXPECT_EQ(4, r->findProjectHandle(key));
    r->registerStorage(a, key, 3, 5);  // replaces a's entry
    EXPECT_EQ(3, r->getStrongestAccess(key));
    EXPECT_EQ(1, r->checkAccess(b, key, 1));
    EXPECT_EQ(5, r->findProjectHandle(key));
    EXPECT_TRUE(r->unregisterStorage(a));
    EXPECT_FALSE(r->unregisterStorage(a));
    EXPECT_TRUE(r->unregisterStorage(b));
    EXPECT_EQ(0, r->getStrongestAccess(key));
}
