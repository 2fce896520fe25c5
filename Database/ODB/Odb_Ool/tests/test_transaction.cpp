// Transactions, persistent objects and references on the in-memory test storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ODM_Database.h"
#include "ODM_DbError.h"
#include "ODM_Transaction.h"
#include "testsupport/ODM_TestEntities.h"
#include "testsupport/ODM_TestStorage.h"
#include "testsupport/ODM_TestErrors.h"

using namespace ODM;
using namespace ODM::TEST;

namespace {
std::vector<std::string>& log() { return TestBackendC::instance().log(); }
bool logHas(const std::string& entry) {
    return std::find(log().begin(), log().end(), entry) != log().end();
}
// Objects alive beyond the stored records.
int inMemory() {
    auto& b = TestBackendC::instance();
    return TestItemC::s_iLive - static_cast<int>(b.recordCount("mem", "D1", 2) + b.recordCount("mem", "D2", 2));
}
size_t logIndex(const std::string& entry, size_t from = 0) {
    for (size_t i = from; i < log().size(); ++i)
        if (log()[i] == entry) return i;
    return SIZE_MAX;
}

class TransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        db1 = new TestDbC("D1");
        key = TestBackendC::instance().seed("mem", "D1", TestItemC(2, 10));
        TestBackendC::instance().clearLog();
    }
    void TearDown() override {
        delete db1;
        TestBackendC::instance().reset();  // the stored records are objects too
        EXPECT_EQ(TestItemC::s_iLive, 0);
    }
    // Records of class 2 with the values 0 to n - 1 in each of the databases D1 and D2.
    static void seedBoth(int n) {
        for (int i = 0; i < n; ++i) {
            TestBackendC::instance().seed("mem", "D1", TestItemC(2, i));
            TestBackendC::instance().seed("mem", "D2", TestItemC(2, i));
        }
    }
    d_Ref_AnyC refTo(uint32_t k, d_DatabaseC* db = nullptr) {
        DbHandleC* h = (db ? db : db1->database)->getDbHandle();
        d_Ref_AnyC r(ObjectIdC(h, 2, k));
        h->release();
        return r;
    }
    TestStorageEnvC env;
    TestDbC* db1 = nullptr;
    uint32_t key = 0;
};
}  // namespace

TEST_F(TransactionTest, BeginTwiceAndTwoTransactionsOnOneThread) {
    d_TransactionC t1, t2;
    t1.begin();
    EXPECT_EQ(codeOf([&] { t1.begin(); }), 20048);
    EXPECT_EQ(codeOf([&] { t2.begin(); }), 20048);
    EXPECT_EQ(d_TransactionC::current(), &t1);
    t1.commit();
    EXPECT_TRUE(log().empty());  // no database touched: no storage call
    t2.begin();
    EXPECT_EQ(d_TransactionC::current(), &t2);
    t2.abort();
    t1.begin();  // an ended transaction can be begun again
    EXPECT_TRUE(t1.isActive());
    t1.abort();
    EXPECT_EQ(codeOf([&] { t1.commit(); }), 20047);
    EXPECT_EQ(codeOf([&] { t1.abort(); }), 20047);
    try {
        t1.checkpoint();
    } catch (const DbErrorC& e) {
        EXPECT_EQ(e.getCode(), 20047);
        EXPECT_NE(std::string(e.what()).find("d_TransactionC::checkpoint()\n"), std::string::npos);
    }
}

TEST_F(TransactionTest, ThreadKeyedContextsEndWithTheirTransaction) {
    const size_t before = TaskContextRegistryC::instance()->size();
    {
        d_TransactionC mine;
        mine.begin();
        std::thread other([&] {
            EXPECT_EQ(d_TransactionC::current(), nullptr);
            d_TransactionC theirs;
            theirs.begin();  // a second thread has its own current transaction
            EXPECT_EQ(d_TransactionC::current(), &theirs);
            theirs.commit();
        });
        other.join();
        EXPECT_EQ(d_TransactionC::current(), &mine);
        mine.commit();
    }
    // The entries went with their transactions: a reused thread id finds nothing stale.
    EXPECT_EQ(TaskContextRegistryC::instance()->size(), before);
    // A thread that ends while its transaction lives on leaves no entry behind either.
    d_TransactionC* orphan = new d_TransactionC();
    std::thread([&] { orphan->begin(); }).join();
    EXPECT_EQ(TaskContextRegistryC::instance()->size(), before);
    delete orphan;
    EXPECT_EQ(d_TransactionC::current(), nullptr);
}

TEST_F(TransactionTest, LoadingAndReferences) {
    d_Ref_AnyC r = refTo(key);
    EXPECT_EQ(codeOf([&] { r.ptr(); }), 20047);
    d_TransactionC t;
    t.begin();
    auto* o = dynamic_cast<TestItemC*>(r.ptr());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->getValue(), 10);
    EXPECT_EQ(o->getState(), d_ObjectC::STATE_CLEAN);
    EXPECT_EQ(r.ptr(), o);  // found in the object map, not loaded again
    EXPECT_EQ(std::count(log().begin(), log().end(), "Find@D1"), 1);
    EXPECT_EQ(log().front(), "beginTransaction(0)@D1");  // first touch starts the storage transaction
    EXPECT_TRUE(r.isLoaded());
    EXPECT_TRUE(r.isValid());
    EXPECT_FALSE(refTo(999).isValid());  // 30002 turns into false
    EXPECT_EQ(codeOf([&] { refTo(999).ptr(); }), 30002);
    TestBackendC::instance().unknownClasses().insert(2);
    EXPECT_EQ(codeOf([&] { refTo(998).ptr(); }), 10003);
    TestBackendC::instance().unknownClasses().clear();
    EXPECT_EQ(codeOf([&] { d_Ref_AnyC(ObjectIdC(db1->database->peekDbHandle(), 0, 3)).ptr(); }), 20014);
    t.commit();
    EXPECT_EQ(inMemory(), 0);  // objects are gone from memory
    t.begin();
    auto* again = dynamic_cast<TestItemC*>(r.ptr());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::count(log().begin(), log().end(), "Find@D1"), 4);  // 999 twice, then the reload
    t.abort();
    db1->database->close();
    t.begin();
    EXPECT_EQ(codeOf([&] { r.ptr(); }), 20039);
    t.abort();
}

TEST_F(TransactionTest, ObjectLifecycleNewChangedDeleted) {
    d_DatabaseC* db = db1->database;
    EXPECT_EQ(codeOf([&] { new (db) TestItemC(2); }), 20047);
    EXPECT_EQ(inMemory(), 0);
    d_TransactionC t;
    t.begin();
    auto* transient = new TestItemC(2, 1);
    EXPECT_TRUE(transient->peekOid().hasNoDatabase());
    d_Ref_AnyC tr(transient);
    EXPECT_EQ(tr.ptr(), transient);
    auto* n = new (db) TestItemC(2, 5);
    EXPECT_EQ(n->peekOid().peekDbHandle(), db->peekDbHandle());
    EXPECT_TRUE(n->peekOid().isNull());
    EXPECT_EQ(n->getState(), d_ObjectC::STATE_NEW);
    UnitOfWorkC* u = t.peekUnitOfWork(db->peekDbHandle());
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(u->m_vecNew.size(), 1u);
    n->setValue(6);  // a new object is already recorded
    EXPECT_TRUE(u->m_vecChanged.empty());
    d_Ref_AnyC rn(n);
    EXPECT_EQ(rn.ptr(), n);  // null key: found among the new objects
    EXPECT_TRUE(rn.isLoaded());

    auto* loaded = dynamic_cast<TestItemC*>(refTo(key).ptr());
    loaded->setValue(11);
    loaded->setValue(12);
    EXPECT_EQ(loaded->getState(), d_ObjectC::STATE_MODIFIED);
    EXPECT_EQ(u->m_vecChanged.size(), 1u);
    ASSERT_NE(u->findBeforeImage(loaded->getOid()), nullptr);  // trackChanges keeps the original
    EXPECT_EQ(dynamic_cast<TestItemC*>(u->findBeforeImage(loaded->getOid()))->getValue(), 10);

    delete n;  // a new object only leaves the new list
    EXPECT_TRUE(u->m_vecNew.empty());
    EXPECT_TRUE(u->m_vecDeleted.empty());
    d_Ref_AnyC rl(loaded);
    rl.delete_object();
    EXPECT_TRUE(rl.is_null());
    ASSERT_EQ(u->m_vecDeleted.size(), 1u);
    EXPECT_EQ(t.findInMap(refTo(key).getOid()), nullptr);
    EXPECT_TRUE(u->m_vecChanged.empty());
    EXPECT_EQ(refTo(key).ptr(), nullptr);  // a deleted object is not loaded again
    t.commit();
    EXPECT_EQ(TestBackendC::instance().recordCount("mem", "D1", 2), 0u);
    delete transient;
}

// A reload answers the stored state and drops a change of the earlier copy: the copy leaves
// the changed list before it goes, so that neither the commit nor the abort touches it.
TEST_F(TransactionTest, AReloadOfAChangedObjectDropsTheChangedCopyFromTheList) {
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "abort");
        d_TransactionC t;
        t.begin();
        d_Ref_AnyC r = refTo(key);
        auto* earlier = dynamic_cast<TestItemC*>(r.ptr());
        ASSERT_NE(earlier, nullptr);
        earlier->setValue(11);
        UnitOfWorkC* u = t.peekUnitOfWork(db1->database->peekDbHandle());
        ASSERT_NE(u, nullptr);
        ASSERT_EQ(u->m_vecChanged.size(), 1u);
        auto* reloaded = dynamic_cast<TestItemC*>(t.getObject(r.getOid(), true));
        ASSERT_NE(reloaded, nullptr);
        EXPECT_EQ(reloaded->getValue(), 10);
        EXPECT_EQ(reloaded->getState(), d_ObjectC::STATE_CLEAN);
        EXPECT_FALSE(u->hasChanges());
        EXPECT_EQ(r.ptr(), reloaded);  // the reference that held the earlier copy finds the new one
        if (commit) t.commit();
        else t.abort();
        EXPECT_EQ(inMemory(), 0);
        t.begin();
        auto* stored = dynamic_cast<TestItemC*>(refTo(key).ptr());
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->getValue(), 10);
        t.abort();
    }
}

TEST_F(TransactionTest, SetterOutsideTransactionOnStoredObjectRaises20047) {
    d_TransactionC t;
    t.begin();
    auto* o = dynamic_cast<TestItemC*>(refTo(key).ptr());
    d_TransactionC* cur = d_TransactionC::current();
    ASSERT_EQ(cur, &t);
    // Simulate a clean stored object used with no active transaction.
    auto* loose = static_cast<TestItemC*>(o->clone());
    loose->takeStoredId(o->getOid());
    t.abort();
    EXPECT_EQ(codeOf([&] { loose->setValue(3); }), 20047);
    EXPECT_EQ(loose->getValue(), 10);
    d_ObjectC::destroy(loose);
}

TEST_F(TransactionTest, CommitWritesAndCheckpointRekeysNewObjects) {
    d_TransactionC t;
    t.begin();
    auto* n = new (db1->database) TestItemC(2, 42);
    t.checkpoint();
    EXPECT_TRUE(t.isActive());
    EXPECT_FALSE(n->peekOid().isNull());
    EXPECT_EQ(t.findInMap(n->getOid()), n);
    EXPECT_EQ(n->getState(), d_ObjectC::STATE_CLEAN);
    EXPECT_TRUE(logHas("checkpointTransaction@D1"));
    n->setValue(43);
    t.commit();
    const size_t w = logIndex("commitUnitOfWork@D1", logIndex("checkpointTransaction@D1"));
    ASSERT_NE(w, SIZE_MAX);
    EXPECT_EQ(log()[w - 2], "beginTransaction(0)@D1");
    EXPECT_EQ(log()[w - 1], "preCommit@D1");
    EXPECT_EQ(log()[w + 1], "commitTransaction@D1");
    EXPECT_EQ(log()[w + 2], "abortTransaction@D1");  // the clean-up call
    EXPECT_EQ(TestBackendC::instance().recordCount("mem", "D1", 2), 2u);
}

TEST_F(TransactionTest, DirtyReadOnlyCommit) {
    d_TransactionC t;
    t.begin(true, true);
    EXPECT_FALSE(t.hasLock());
    ASSERT_NE(refTo(key).ptr(), nullptr);
    EXPECT_EQ(log().front(), "beginTransaction(1)@D1");
    t.commit();  // only read: fine
    t.begin(true, true);
    dynamic_cast<TestItemC*>(refTo(key).ptr())->setValue(99);
    try {
        t.commit();
        FAIL();
    } catch (const DbErrorC& e) {
        EXPECT_EQ(e.getCode(), 20049);
        EXPECT_NE(std::string(e.what()).find("Illegal write operation in a read-only transaction.\n"),
                  std::string::npos);
    }
    EXPECT_FALSE(t.isActive());
    EXPECT_EQ(t.getObjectMapSize(), 0u);
    EXPECT_EQ(inMemory(), 0);
    EXPECT_TRUE(logHas("rollbackUnitOfWork@D1"));
    t.begin();
    EXPECT_EQ(dynamic_cast<TestItemC*>(refTo(key).ptr())->getValue(), 10);
    t.abort();
}

TEST_F(TransactionTest, ObserverEventsWithFlagsAndBeforeImages) {
    struct EvT {
        int32_t kind, flags;
        uint32_t key;
        bool hasObject, hasBefore;
        uint32_t total;
    };
    struct ObsT : DatabaseObserverI {
        std::vector<EvT> events;
        void notify(DatabaseEventC& e) override {
            events.push_back({e.m_lKind, e.m_lFlags, e.m_ulKey, e.m_poObject != nullptr,
                              e.m_poBeforeImage != nullptr, e.m_pulCounts[3]});
        }
    } o1, o2;
    db1->database->addObserver(&o1);
    db1->database->addObserver(&o2);
    d_TransactionC t;
    t.begin(false, false);  // no trackChanges: observers alone make before-images wanted
    new (db1->database) TestItemC(2, 1);
    new (db1->database) TestItemC(2, 2);
    refTo(key).delete_object();
    t.commit();
    for (ObsT* o : {&o1, &o2}) {
        ASSERT_EQ(o->events.size(), 3u);
        EXPECT_EQ(o->events[0].kind, 1);
        EXPECT_EQ(o->events[1].kind, 1);
        EXPECT_EQ(o->events[2].kind, 3);
        EXPECT_EQ(o->events[0].flags, 1);
        EXPECT_EQ(o->events[1].flags, 0);
        EXPECT_EQ(o->events[2].flags, 2);
        EXPECT_TRUE(o->events[0].hasObject);
        EXPECT_NE(o->events[0].key, 0u);  // written: the new key
        EXPECT_FALSE(o->events[2].hasObject);
        EXPECT_TRUE(o->events[2].hasBefore);
        EXPECT_EQ(o->events[2].key, key);
        EXPECT_EQ(o->events[2].total, 3u);
    }
    db1->database->removeObserver(&o1);
    db1->database->removeObserver(&o2);
}

TEST_F(TransactionTest, FailedWriteOverTwoDatabasesRollsBackInReverseOrder) {
    TestDbC db2("D2");
    uint32_t k2 = TestBackendC::instance().seed("mem", "D2", TestItemC(2, 20));
    d_TransactionC t;
    t.begin();
    d_DatabaseC* first = db1->database;
    d_DatabaseC* second = db2.database;
    if (second->peekDbHandle() < first->peekDbHandle()) std::swap(first, second);  // map order
    const std::string n1 = first == db1->database ? "D1" : "D2";
    const std::string n2 = n1 == "D1" ? "D2" : "D1";
    dynamic_cast<TestItemC*>(refTo(key).ptr())->setValue(11);
    dynamic_cast<TestItemC*>(refTo(k2, db2.database).ptr())->setValue(21);
    TestBackendC::instance().clearLog();
    TestBackendC::instance().injectFault("commitUnitOfWork", n2, 40001);
    try {
        t.commit();
        FAIL();
    } catch (const ConstraintErrorC&) {
        FAIL() << "passes on as a plain DbErrorC";
    } catch (const DbErrorC& e) {
        EXPECT_EQ(e.getCode(), 40001);
        EXPECT_NE(std::string(e.what()).find("Cannot create persistent object in database"), std::string::npos);
    }
    const size_t r2 = logIndex("rollbackUnitOfWork@" + n2);
    const size_t r1 = logIndex("rollbackUnitOfWork@" + n1);
    ASSERT_NE(r2, SIZE_MAX);
    ASSERT_NE(r1, SIZE_MAX);
    EXPECT_LT(r2, r1);
    EXPECT_TRUE(logHas("abortTransaction@" + n1));
    EXPECT_TRUE(logHas("abortTransaction@" + n2));
    EXPECT_FALSE(logHas("commitTransaction@" + n1));
    EXPECT_FALSE(t.isActive());
    EXPECT_EQ(inMemory(), 0);
    t.begin();
    EXPECT_EQ(dynamic_cast<TestItemC*>(refTo(key).ptr())->getValue(), 10);  // rolled back
    EXPECT_EQ(dynamic_cast<TestItemC*>(refTo(k2, db2.database).ptr())->getValue(), 20);
    t.abort();
}

TEST_F(TransactionTest, FailingStorageCommitStillCommitsTheOther) {
    TestDbC db2("D2");
    uint32_t k2 = TestBackendC::instance().seed("mem", "D2", TestItemC(2, 20));
    d_TransactionC t;
    t.begin();
    dynamic_cast<TestItemC*>(refTo(key).ptr())->setValue(11);
    dynamic_cast<TestItemC*>(refTo(k2, db2.database).ptr())->setValue(21);
    TestBackendC::instance().injectFault("commitTransaction", "D2", 20050);
    EXPECT_EQ(codeOf([&] { t.commit(); }), 10005);
    EXPECT_FALSE(t.isActive());
    EXPECT_EQ(t.getObjectMapSize(), 0u);
    EXPECT_EQ(t.getUnitCount(), 0u);
    t.begin();
    EXPECT_EQ(dynamic_cast<TestItemC*>(refTo(key).ptr())->getValue(), 11);  // committed
    EXPECT_EQ(dynamic_cast<TestItemC*>(refTo(k2, db2.database).ptr())->getValue(), 20);  // aborted
    t.abort();
}

TEST_F(TransactionTest, CheckpointWhoseEndFailsToo) {
    d_TransactionC t;
    t.begin();
    dynamic_cast<TestItemC*>(refTo(key).ptr())->setValue(11);
    TestBackendC::instance().injectFault("commitUnitOfWork", "D1", 40002);
    TestBackendC::instance().injectFault("abortTransaction", "D1", 30019, 2);
    try {
        t.checkpoint();
        FAIL();
    } catch (const ConstraintErrorC& e) {
        EXPECT_EQ(e.getCode(), 40007);
        EXPECT_NE(std::string(e.what()).find("d_TransactionC::checkpoint()\n"), std::string::npos);
    }
    EXPECT_FALSE(t.isActive());
    EXPECT_EQ(t.getObjectMapSize(), 0u);
}

TEST_F(TransactionTest, AbortWhoseStorageFailsStaysAbortingUntilDestroyed) {
    auto* t = new d_TransactionC();
    t->begin();
    ASSERT_NE(refTo(key).ptr(), nullptr);
    TestBackendC::instance().injectFault("abortTransaction", "D1", 30019);
    EXPECT_EQ(codeOf([&] { t->abort(); }), 30019);
    EXPECT_EQ(t->getState(), d_TransactionC::STATE_ABORTING);
    EXPECT_EQ(t->getObjectMapSize(), 1u);
    delete t;  // the destructor clears it
    EXPECT_EQ(inMemory(), 0);
}

TEST_F(TransactionTest, ReferenceEqualityAndTypedChecks) {
    TestItemC a(2), b(3);
    d_Ref_AnyC n1, n2, ra(&a), ra2(&a), rb(&b);
    EXPECT_TRUE(n1 == n2);
    EXPECT_TRUE(ra == ra2);
    EXPECT_FALSE(ra == rb);
    EXPECT_FALSE(refTo(key) == ra);
    EXPECT_TRUE(refTo(key) == refTo(key));
    EXPECT_TRUE(ra == &a);
    EXPECT_EQ(codeOf([&] { rb.checkClass(2); }), 20005);
    EXPECT_EQ(codeOf([&] { ra.set(&b, 2); }), 20005);
    EXPECT_TRUE(ra == &a);  // unchanged
    ra.set(nullptr, 2);
    EXPECT_TRUE(ra.is_null());
    EXPECT_FALSE(ra2.isValid());  // no database
    EXPECT_TRUE(ra2.isLoaded());
    EXPECT_FALSE(ra2.refreshOid());
}

namespace {
struct WrapperT : API::BaseC {
    explicit WrapperT(API::ImplObjectC* i) : API::BaseC(i) { ++alive; }
    ~WrapperT() override { --alive; }
    static inline int alive = 0;
};
}  // namespace

TEST_F(TransactionTest, DestroyRunsTheDestructorAndDeletesTheWrapper) {
    auto* o = new TestItemC(2);
    new WrapperT(o);
    EXPECT_EQ(WrapperT::alive, 1);
    d_ObjectC::destroy(o);
    EXPECT_EQ(WrapperT::alive, 0);
    d_ObjectC::destroy(nullptr);
}

// A reference to a new object names it by address until it is stored. Once the object
// leaves memory (aborted, deleted, dropped after its commit) the reference must not resolve
// to, nor compare equal with, the next new object, which may take the same block.
TEST_F(TransactionTest, AReferenceToANewObjectThatLeftMemoryNamesNoOtherObject) {
    struct CaseT {
        const char* what;
        std::function<void(d_TransactionC&, d_ObjectC*)> end;
    };
    const CaseT cases[] = {
        {"aborted", [](d_TransactionC& t, d_ObjectC*) { t.abort(); t.begin(); }},
        {"deleted", [](d_TransactionC&, d_ObjectC* n) { delete n; }},
        {"committed", [](d_TransactionC& t, d_ObjectC*) { t.commit(); t.begin(); }},
        {"commit failed",
         [](d_TransactionC& t, d_ObjectC*) {
             // The write phase gave the object an id; the rollback gives it back.
             TestBackendC::instance().injectFault("commitUnitOfWork", "D1", 40001);
             EXPECT_EQ(codeOf([&] { t.commit(); }), 40001);
             t.begin();
         }},
        {"storage commit failed",
         [](d_TransactionC& t, d_ObjectC*) {
             TestBackendC::instance().injectFault("commitTransaction", "D1", 20050);
             EXPECT_EQ(codeOf([&] { t.commit(); }), 10005);
             t.begin();
         }},
        {"aborted, other blocks taken between",
         [](d_TransactionC& t, d_ObjectC*) {
             t.abort();
             std::vector<void*> others;
             for (int i = 0; i < 16; ++i) others.push_back(::operator new(sizeof(TestItemC)));
             for (void* p : others) ::operator delete(p);
             t.begin();
         }},
    };
    d_DatabaseC* db = db1->database;
    for (const CaseT& c : cases) {
        d_TransactionC t;
        t.begin();
        auto* n = new (db) TestItemC(2, 5);
        d_Ref_AnyC rn(n);
        ASSERT_EQ(rn.ptr(), n) << c.what;
        c.end(t, n);
        auto* m = new (db) TestItemC(2, 7);
        d_Ref_AnyC rm(m);
        d_ObjectC* got = nullptr;
        try {
            got = rn.ptr();
        } catch (const DbErrorC&) {
        }
        EXPECT_NE(got, m) << c.what;
        EXPECT_FALSE(rn == rm) << c.what;
        if (std::string(c.what) != "committed") {
            EXPECT_EQ(got, nullptr) << c.what;
            EXPECT_FALSE(rn.isLoaded()) << c.what;
            EXPECT_TRUE(rn.is_null()) << c.what;
        }
        t.abort();
    }
}

namespace {
// A wrapper that notes its object's key when the object goes.
std::vector<uint32_t> g_destroyedKeys;
struct KeyNotingWrapperT : API::BaseC {
    KeyNotingWrapperT(API::ImplObjectC* i, uint32_t k) : API::BaseC(i), key(k) {}
    ~KeyNotingWrapperT() override { g_destroyedKeys.push_back(key); }
    uint32_t key;
};

// Loads the objects of keys in the given order (their positions in keys) through ref, each
// under a noting wrapper, ends the transaction and expects them destroyed greatest key first.
void ExpectDestroyedGreatestKeyFirst(std::vector<uint32_t> keys, const std::vector<size_t>& order,
                                     const std::function<d_Ref_AnyC(uint32_t)>& ref) {
    d_TransactionC t;
    t.begin();
    for (size_t i : order) {
        d_Ref_AnyC r = ref(keys[i]);
        new KeyNotingWrapperT(r.ptr(nullptr), keys[i]);
    }
    g_destroyedKeys.clear();
    t.abort();
    std::sort(keys.begin(), keys.end(), std::greater<uint32_t>());
    EXPECT_EQ(keys, g_destroyedKeys);
}
}  // namespace

// The end of a transaction destroys its objects greatest id first, whatever order they were
// loaded in.
TEST_F(TransactionTest, TheEndOfATransactionDestroysItsObjectsGreatestKeyFirst) {
    std::vector<uint32_t> keys = {key};
    for (int value : {11, 12, 13, 14}) keys.push_back(TestBackendC::instance().seed("mem", "D1", TestItemC(2, value)));
    ExpectDestroyedGreatestKeyFirst(keys, {2, 0, 4, 1, 3}, [&](uint32_t k) { return refTo(k); });
}

// The same for a transaction of many objects (which the end orders by their ids' bytes, here
// over two bytes of the keys), loaded in a shuffled order.
TEST_F(TransactionTest, TheEndOfATransactionOfManyObjectsDestroysThemGreatestKeyFirst) {
    std::vector<uint32_t> keys = {key};
    for (int value = 0; value < 600; ++value)
        keys.push_back(TestBackendC::instance().seed("mem", "D1", TestItemC(2, value)));
    std::vector<size_t> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = (i * 397) % order.size();  // 397 is prime to 601
    ExpectDestroyedGreatestKeyFirst(keys, order, [&](uint32_t k) { return refTo(k); });
}

namespace {
// A wrapper that notes its object's database, class and key when the object goes.
struct IdT {
    uintptr_t handle;
    int32_t classId;
    uint32_t key;
    bool operator==(const IdT& o) const { return handle == o.handle && classId == o.classId && key == o.key; }
};
std::vector<IdT> g_destroyedIds;
struct IdNotingWrapperT : API::BaseC {
    IdNotingWrapperT(API::ImplObjectC* i, const IdT& id) : API::BaseC(i), id(id) {}
    ~IdNotingWrapperT() override { g_destroyedIds.push_back(id); }
    IdT id;
};
// The noted ids are the expected ones in descending order of handle, signed class id and key.
void ExpectDestroyedInDescendingIdOrder(std::vector<IdT> expected) {
    std::sort(expected.begin(), expected.end(), [](const IdT& a, const IdT& b) {
        if (a.handle != b.handle) return a.handle > b.handle;
        if (a.classId != b.classId) return a.classId > b.classId;
        return a.key > b.key;
    });
    ASSERT_EQ(expected.size(), g_destroyedIds.size());
    EXPECT_TRUE(expected == g_destroyedIds);
}
}  // namespace

// Many objects of classes with and without the top bit set, in one database and in two: the
// end destroys them in descending order of handle, signed class id and key, as the
// comparison of ids orders them.
TEST_F(TransactionTest, TheEndOfATransactionOfManyObjectsOrdersByHandleClassAndKey) {
    TestDbC db2("D2");
    const uint32_t classes[] = {2, 7, 0x80000003u, 0xFFFFFFF0u, 0x100};
    for (int databases : {1, 2}) {
        SCOPED_TRACE(databases);
        std::vector<std::pair<d_DatabaseC*, IdT>> ids;
        for (int value = 0; value < 400; ++value) {
            d_DatabaseC* db = databases == 2 && value % 2 ? db2.database : db1->database;
            const uint32_t classId = classes[value % 5];
            const uint32_t k = TestBackendC::instance().seed("mem", db == db1->database ? "D1" : "D2",
                                                            TestItemC(classId, value));
            ids.push_back({db, IdT{reinterpret_cast<uintptr_t>(db->peekDbHandle()), int32_t(classId), k}});
        }
        d_TransactionC t;
        t.begin();
        for (size_t n = 0; n < ids.size(); ++n) {
            const auto& [db, id] = ids[(n * 157) % ids.size()];  // 157 is prime to 400
            DbHandleC* h = db->getDbHandle();
            d_Ref_AnyC r(ObjectIdC(h, uint32_t(id.classId), id.key));
            h->release();
            new IdNotingWrapperT(r.ptr(nullptr), id);
        }
        g_destroyedIds.clear();
        t.abort();
        std::vector<IdT> expected;
        for (const auto& entry : ids) expected.push_back(entry.second);
        ExpectDestroyedInDescendingIdOrder(expected);
    }
}

// New objects that a checkpoint stored enter the object map only when the map is next
// used: a look-up after the checkpoint finds each as the very object, loading nothing, and
// the end destroys them in descending order of handle, signed class id and key (the order
// the comparison of ids gives, sorted here by std::sort) whether they entered the map or not,
// of one class (written in ascending order) or of several, alone or beside a loaded object.
TEST_F(TransactionTest, ObjectsACheckpointStoredEndInIdOrderInOrOutOfTheMap) {
    struct CaseT {
        const char* name;
        std::vector<uint32_t> classes;  // of the new objects, in turn
        bool loadFirst;                 // a stored object loaded before them
        bool lookUp;                    // each looked up by id after the checkpoint
    };
    const CaseT cases[] = {
        {"one class, never asked for", {2}, false, false},
        {"several classes, never asked for", {2, 7, 0x80000003u, 0xFFFFFFF0u, 0x100}, false, false},
        {"one class, each looked up", {2}, false, true},
        {"several classes, each looked up", {7, 2, 0x80000003u}, false, true},
        {"beside a loaded object", {2, 7}, true, false},
    };
    constexpr int kObjects = 700;
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        const int live = TestItemC::s_iLive;  // (the stored records are objects too)
        d_TransactionC t;
        t.begin();
        std::vector<IdT> expected;
        if (c.loadFirst) {
            const IdT noted{reinterpret_cast<uintptr_t>(db1->database->peekDbHandle()), 2, key};
            new IdNotingWrapperT(refTo(key).ptr(nullptr), noted);
            expected.push_back(noted);
        }
        std::vector<TestItemC*> made;
        for (int i = 0; i < kObjects; ++i)
            made.push_back(new (db1->database) TestItemC(c.classes[size_t(i) % c.classes.size()], i));
        t.checkpoint();
        EXPECT_EQ(0u, t.getStoredEnteredCount());
        for (TestItemC* o : made) {
            const ObjectIdC id = o->getOid();
            ASSERT_FALSE(id.isNull());
            const IdT noted{reinterpret_cast<uintptr_t>(id.peekDbHandle()), int32_t(id.getClassId()), id.getKey()};
            new IdNotingWrapperT(o, noted);
            expected.push_back(noted);
        }
        if (c.lookUp) {
            const uint64_t loaded = t.getLoadedCount();
            for (TestItemC* o : made) {
                d_Ref_AnyC r(o->getOid());
                ASSERT_EQ(o, r.ptr());
            }
            EXPECT_EQ(loaded, t.getLoadedCount());
            EXPECT_EQ(uint64_t(kObjects), t.getStoredEnteredCount());
            EXPECT_EQ(size_t(kObjects), t.getObjectMapSize());
        }
        g_destroyedIds.clear();
        t.commit();
        // Nothing asked for the map: the objects went without it.
        EXPECT_EQ(c.lookUp || c.loadFirst ? uint64_t(kObjects) : 0u, t.getStoredEnteredCount());
        ExpectDestroyedInDescendingIdOrder(expected);
        EXPECT_EQ(live + kObjects, TestItemC::s_iLive);  // only the new records stay
    }
}

// Objects that a checkpoint stored and whose ids then change (each given a key above all
// others, in the reverse of their order) end in the order of their new ids: the end does not
// go by the ids they had when they were stored.
TEST_F(TransactionTest, StoredObjectsGivenNewIdsEndInTheOrderOfTheirNewIds) {
    constexpr int kObjects = 300;
    d_TransactionC t;
    t.begin();
    std::vector<TestItemC*> made;
    for (int i = 0; i < kObjects; ++i) made.push_back(new (db1->database) TestItemC(2, i));
    t.checkpoint();
    uint32_t top = 0;
    for (TestItemC* o : made) top = std::max(top, o->getOid().getKey());
    std::vector<IdT> expected;
    for (int i = 0; i < kObjects; ++i) {
        TestItemC* o = made[size_t(i)];
        ObjectIdC id = o->getOid();
        if (i % 3 == 0) {
            id = ObjectIdC(id.peekDbHandle(), id.getClassId(), top + uint32_t(kObjects - i));
            o->setOid(id);
        }
        const IdT noted{reinterpret_cast<uintptr_t>(id.peekDbHandle()), int32_t(id.getClassId()), id.getKey()};
        new IdNotingWrapperT(o, noted);
        expected.push_back(noted);
    }
    g_destroyedIds.clear();
    t.commit();
    ExpectDestroyedInDescendingIdOrder(expected);
}

// Random runs over two databases of new objects, checkpoints, look-ups by id, deletions and
// loads, against a std::map model of the objects the transaction holds by id: a look-up of a
// stored object finds that very object without loading, whether the map took it in yet or
// not; a deleted one goes once (the sanitizer sees a second destruction); and the end, right
// after a checkpoint, destroys exactly the model's objects, in descending id order.
TEST_F(TransactionTest, StoredObjectsFollowAModelOfIdsOverRandomRuns) {
    TestDbC db2("D2");
    seedBoth(20);
    d_DatabaseC* dbs[2] = {db1->database, db2.database};
    const uint32_t classes[] = {2, 7, 0x80000003u};
    std::mt19937 rng(2718);
    const auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    const auto idOf = [](const ObjectIdC& id) {
        return IdT{reinterpret_cast<uintptr_t>(id.peekDbHandle()), int32_t(id.getClassId()), id.getKey()};
    };
    const auto less = [](const IdT& a, const IdT& b) {
        return std::tie(a.handle, a.classId, a.key) < std::tie(b.handle, b.classId, b.key);
    };
    uint64_t entered = 0;
    for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE(run);
        std::map<IdT, d_ObjectC*, decltype(less)> model(less);  // the objects held by id
        std::vector<d_ObjectC*> pending;                         // new, not stored yet
        d_TransactionC t;
        t.begin();
        const int steps = 1 + static_cast<int>(pick(400));
        for (int step = 0; step < steps; ++step) {
            const size_t op = pick(100);
            const int d = static_cast<int>(pick(2));
            if (op < 45) {  // a new object
                pending.push_back(new (dbs[d]) TestItemC(classes[pick(3)], step));
            } else if (op < 52) {  // a checkpoint stores the new objects
                t.checkpoint();
                for (d_ObjectC* o : pending) {
                    const IdT id = idOf(o->getOid());
                    new IdNotingWrapperT(o, id);
                    model[id] = o;
                }
                pending.clear();
            } else if (op < 80 && !model.empty()) {  // a look-up of a held object by its id
                auto it = std::next(model.begin(), static_cast<std::ptrdiff_t>(pick(model.size())));
                const uint64_t loaded = t.getLoadedCount();
                ASSERT_EQ(it->second, d_Ref_AnyC(it->second->getOid()).ptr());
                ASSERT_EQ(loaded, t.getLoadedCount());
            } else if (op < 92 && !model.empty()) {  // a held object deleted, by reference or address
                auto it = std::next(model.begin(), static_cast<std::ptrdiff_t>(pick(model.size())));
                if (pick(2)) d_Ref_AnyC(it->second).delete_object();
                else delete it->second;  // no look-up before its destructor
                model.erase(it);
            } else if (op < 97) {  // a stored record loaded
                d_Ref_AnyC r = refTo(static_cast<uint32_t>(1 + pick(45)), dbs[d]);
                d_ObjectC* o = nullptr;
                try {
                    o = r.ptr();
                } catch (const DbErrorC&) {
                }
                if (o && !model.count(idOf(o->getOid()))) {
                    new IdNotingWrapperT(o, idOf(o->getOid()));
                    model[idOf(o->getOid())] = o;
                }
            }
        }
        t.checkpoint();
        for (d_ObjectC* o : pending) {
            new IdNotingWrapperT(o, idOf(o->getOid()));
            model[idOf(o->getOid())] = o;
        }
        std::vector<IdT> expected;
        for (const auto& kv : model) expected.push_back(kv.first);
        g_destroyedIds.clear();
        if (pick(2)) t.commit();
        else t.abort();
        ExpectDestroyedInDescendingIdOrder(expected);
        size_t records = 0;  // (the stored records are objects too)
        for (const char* name : {"D1", "D2"})
            for (uint32_t c : classes) records += TestBackendC::instance().recordCount("mem", name, c);
        ASSERT_EQ(size_t(TestItemC::s_iLive), records);
        entered += t.getStoredEnteredCount();
    }
    EXPECT_GT(entered, 0u);  // the runs took objects into the map as well as ending without it
}

// The lists of a unit of work are checked before each push and each removal without a
// search: a transaction that changes, deletes or refers to N objects compares no list
// entries for it (a search would compare about N^2/2), and the lists keep the order in
// which the objects joined them, as a plain model of that order says.
TEST_F(TransactionTest, ListChecksOfManyObjectsSearchNoList) {
    struct CaseT {
        const char* name;
        size_t count;
    };
    const CaseT cases[] = {{"small", 2000}, {"ten times as many", 20000}};
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> keys;
        for (size_t i = 0; i < c.count; ++i)
            keys.push_back(TestBackendC::instance().seed("mem", "D1", TestItemC(2, static_cast<int32_t>(i))));
        d_TransactionC t;
        t.begin();
        DbHandleC* h = db1->database->peekDbHandle();
        // Changed in an order of their own, each twice (the second change adds nothing).
        std::vector<TestItemC*> loaded;
        for (uint32_t k : keys) loaded.push_back(dynamic_cast<TestItemC*>(refTo(k).ptr()));
        std::vector<TestItemC*> changedModel;
        for (size_t i = 0; i < loaded.size(); i += 2) changedModel.push_back(loaded[i]);
        for (size_t i = 1; i < loaded.size(); i += 2) changedModel.push_back(loaded[i]);
        for (TestItemC* o : changedModel) o->setValue(-1);
        for (TestItemC* o : loaded) o->setValue(-2);
        UnitOfWorkC* u = t.peekUnitOfWork(h);
        ASSERT_NE(u, nullptr);
        EXPECT_TRUE(std::equal(u->m_vecChanged.begin(), u->m_vecChanged.end(), changedModel.begin(),
                               changedModel.end()));
        // Loaded objects left unchanged and deleted: the ids join the deleted list once each.
        std::vector<uint32_t> more;
        for (size_t i = 0; i < c.count; ++i)
            more.push_back(TestBackendC::instance().seed("mem", "D1", TestItemC(2, 7)));
        for (uint32_t k : more) {
            d_Ref_AnyC r = refTo(k);
            r.ptr();
            r.delete_object();
        }
        ASSERT_EQ(u->m_vecDeleted.size(), more.size());
        for (size_t i = 0; i < more.size(); ++i) EXPECT_EQ(u->m_vecDeleted[i].getKey(), more[i]);
        // New objects, each found again through a reference that names it by pointer.
        std::vector<TestItemC*> newModel;
        for (size_t i = 0; i < c.count; ++i) {
            auto* n = new (db1->database) TestItemC(2, static_cast<int32_t>(i));
            newModel.push_back(n);
            d_Ref_AnyC r(n);
            EXPECT_EQ(r.ptr(), n);
        }
        EXPECT_TRUE(std::equal(u->m_vecNew.begin(), u->m_vecNew.end(), newModel.begin(), newModel.end()));
        EXPECT_EQ(u->m_vecChanged.size(), changedModel.size());
        EXPECT_EQ(t.getListSearchSteps(), 0u);
        t.abort();  // (the test storage's commit clears references per deleted object)
        TestBackendC::instance().reset();
        key = TestBackendC::instance().seed("mem", "D1", TestItemC(2, 10));
    }
}

// After a checkpoint the storage has sorted and emptied the lists; the checks that follow
// see the lists as they are then (an object changed again joins the changed list once).
TEST_F(TransactionTest, ListChecksAfterACheckpointSeeTheListsAfresh) {
    const uint32_t second = TestBackendC::instance().seed("mem", "D1", TestItemC(2, 20));
    d_TransactionC t;
    t.begin();
    auto* a = dynamic_cast<TestItemC*>(refTo(key).ptr());
    auto* b = dynamic_cast<TestItemC*>(refTo(second).ptr());
    b->setValue(1);
    a->setValue(1);
    auto* n = new (db1->database) TestItemC(2, 5);
    t.checkpoint();
    UnitOfWorkC* u = t.peekUnitOfWork(db1->database->peekDbHandle());
    ASSERT_NE(u, nullptr);
    EXPECT_TRUE(u->m_vecChanged.empty());
    EXPECT_TRUE(u->m_vecNew.empty());
    a->setValue(2);
    b->setValue(2);
    a->setValue(3);
    n->setValue(6);  // stored at the checkpoint: now a changed object
    ASSERT_EQ(u->m_vecChanged.size(), 3u);
    EXPECT_EQ(u->m_vecChanged[0], a);
    EXPECT_EQ(u->m_vecChanged[1], b);
    EXPECT_EQ(u->m_vecChanged[2], n);
    d_Ref_AnyC(b).delete_object();  // leaves the changed list, the others keep their order
    ASSERT_EQ(u->m_vecChanged.size(), 2u);
    EXPECT_EQ(u->m_vecChanged[0], a);
    EXPECT_EQ(u->m_vecChanged[1], n);
    ASSERT_EQ(u->m_vecDeleted.size(), 1u);
    EXPECT_EQ(u->m_vecDeleted[0].getKey(), second);
    t.commit();
    EXPECT_EQ(TestBackendC::instance().recordCount("mem", "D1", 2), 2u);
}

// The units' lists against a plain model of them (vectors searched as the lists once were)
// over random runs of creating, loading, changing, deleting and forgetting objects in two
// databases, with checkpoints, aborts and commits between: after every step each list holds
// what the model holds, in its order, so no object is pushed twice (written twice) or left
// out (a lost change). Forgetting a live object and changing it again stands for a new
// object that takes the address of a forgotten one.
TEST_F(TransactionTest, UnitListsFollowAModelOverRandomRuns) {
    TestDbC db2("D2");
    seedBoth(30);
    d_DatabaseC* dbs[2] = {db1->database, db2.database};
    struct ModelT {
        std::vector<d_ObjectC*> news, changed;
        std::vector<std::pair<uint32_t, uint32_t>> deleted;  // class, key
    };
    struct HeldT {
        d_Ref_AnyC ref;
        d_ObjectC* object;
        int db;
    };
    ModelT model[2];
    std::vector<HeldT> pool;
    const auto pushOnce = [](auto& list, const auto& value) {
        if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
    };
    const auto forget = [](ModelT& m, d_ObjectC* o) {
        m.news.erase(std::remove(m.news.begin(), m.news.end(), o), m.news.end());
        m.changed.erase(std::remove(m.changed.begin(), m.changed.end(), o), m.changed.end());
    };
    std::mt19937 rng(146);
    const auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    d_TransactionC t;
    t.begin();
    for (int step = 0; step < 6000; ++step) {
        SCOPED_TRACE(step);
        const int d = static_cast<int>(pick(2));
        const size_t op = pick(100);
        if (op < 15) {  // a new object
            auto* n = new (dbs[d]) TestItemC(2, step);
            model[d].news.push_back(n);
            pool.push_back({d_Ref_AnyC(n), n, d});
        } else if (op < 35) {  // a stored object loaded (once)
            d_Ref_AnyC r = refTo(static_cast<uint32_t>(1 + pick(60)), dbs[d]);
            d_ObjectC* o = nullptr;
            try {
                o = r.ptr();
            } catch (const DbErrorC&) {
            }
            if (o && std::none_of(pool.begin(), pool.end(), [&](const HeldT& h) { return h.object == o; }))
                pool.push_back({r, o, d});
        } else if (op < 65 && !pool.empty()) {  // a change (often of one changed before)
            HeldT& h = pool[pick(pool.size())];
            t.markModified(h.object);
            pushOnce(model[h.db].changed, h.object);
        } else if (op < 80 && !pool.empty()) {  // a deletion
            const size_t i = pick(pool.size());
            HeldT h = pool[i];
            pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(i));
            const ObjectIdC id = h.object->getOid();
            if (!id.isNull()) pushOnce(model[h.db].deleted, std::make_pair(id.getClassId(), id.getKey()));
            forget(model[h.db], h.object);
            h.ref.delete_object();
        } else if (op < 88 && !pool.empty()) {  // a stored object forgotten while it lives on
            HeldT& h = pool[pick(pool.size())];
            if (h.object->peekOid().isNull()) continue;  // a new one would leave the transaction's keeping
            t.forgetObject(h.object);
            forget(model[h.db], h.object);
        } else if (op < 95) {  // an id deleted again (no second entry)
            if (model[d].deleted.empty()) continue;
            const auto& e = model[d].deleted[pick(model[d].deleted.size())];
            DbHandleC* hd = dbs[d]->getDbHandle();
            t.markDeleted(ObjectIdC(hd, e.first, e.second));
            hd->release();
        } else if (op < 98) {  // a checkpoint: the lists are written and start empty
            t.checkpoint();
            model[0] = ModelT();
            model[1] = ModelT();
        } else {  // the end of the transaction and a new one
            pool.clear();
            if (op == 98) t.abort();
            else t.commit();
            model[0] = ModelT();
            model[1] = ModelT();
            t.begin();
        }
        for (int k = 0; k < 2; ++k) {
            const UnitOfWorkC* u = t.peekUnitOfWork(dbs[k]->peekDbHandle());
            const std::vector<d_ObjectC*> none;
            const std::vector<ObjectIdC> noIds;
            const auto& news = u ? u->m_vecNew : none;
            const auto& changed = u ? u->m_vecChanged : none;
            const auto& deleted = u ? u->m_vecDeleted : noIds;
            ASSERT_EQ(news, model[k].news) << "database " << k;
            ASSERT_EQ(changed, model[k].changed) << "database " << k;
            ASSERT_EQ(deleted.size(), model[k].deleted.size()) << "database " << k;
            for (size_t i = 0; i < deleted.size(); ++i) {
                ASSERT_EQ(deleted[i].getClassId(), model[k].deleted[i].first);
                ASSERT_EQ(deleted[i].getKey(), model[k].deleted[i].second);
                ASSERT_EQ(deleted[i].peekDbHandle(), dbs[k]->peekDbHandle());
            }
            for (d_ObjectC* n : model[k].news) {
                ObjectIdC id;
                ASSERT_TRUE(t.findByPointer(n, &id));
                ASSERT_EQ(id, n->peekOid());
            }
        }
    }
    pool.clear();
    t.abort();
}

// The classes a unit records for its new objects (for the storage's ordering) stay those of
// the objects in its list, place by place, over random runs of new objects of classes below
// and above 255 in two databases, deletions of new objects from anywhere in the list,
// checkpoints and ends; a class of 255 or more is recorded as 255.
TEST_F(TransactionTest, RecordedClassesOfNewObjectsFollowTheList) {
    TestDbC db2("D2");
    d_DatabaseC* dbs[2] = {db1->database, db2.database};
    const uint32_t classes[] = {2, 7, 254, 255, 300, 0x80000003u};
    std::mt19937 rng(5150);
    const auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    std::vector<d_Ref_AnyC> made[2];
    d_TransactionC t;
    t.begin();
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        const int d = static_cast<int>(pick(2));
        const size_t op = pick(100);
        if (op < 60) {
            made[d].emplace_back(new (dbs[d]) TestItemC(classes[pick(std::size(classes))], step));
        } else if (op < 90) {
            if (made[d].empty()) continue;
            const size_t i = pick(made[d].size());
            made[d][i].delete_object();
            made[d].erase(made[d].begin() + static_cast<std::ptrdiff_t>(i));
        } else if (op < 97) {
            // The test storage notes nothing: the checkpoint reads each new object's id.
            size_t news = 0;
            for (d_DatabaseC* db : dbs)
                if (const UnitOfWorkC* u = t.peekUnitOfWork(db->peekDbHandle())) news += u->m_vecNew.size();
            const uint64_t reads = t.getCheckpointIdReads();
            t.checkpoint();
            EXPECT_EQ(reads + news, t.getCheckpointIdReads());
            made[0].clear();
            made[1].clear();
        } else {
            made[0].clear();
            made[1].clear();
            t.commit();
            t.begin();
        }
        for (int k = 0; k < 2; ++k) {
            UnitOfWorkC* u = t.peekUnitOfWork(dbs[k]->peekDbHandle());
            if (!u) continue;
            const std::vector<uint8_t>* recorded = u->newClasses();
            ASSERT_NE(recorded, nullptr) << "database " << k;
            std::vector<uint8_t> expected;
            for (const d_ObjectC* o : u->m_vecNew)
                expected.push_back(static_cast<uint8_t>(std::min<uint32_t>(o->getClassId(), 255)));
            ASSERT_EQ(expected, *recorded) << "database " << k;
        }
    }
    made[0].clear();
    made[1].clear();
    t.abort();
}

// New objects cost the unit's sets nothing until a check needs them: a transaction that
// only makes objects fills no set; the first look-up by pointer enters them all at once
// (searching no list), and the next ones enter only those made since.
TEST_F(TransactionTest, NewObjectsEnterTheSetOnlyWhenACheckNeedsThem) {
    d_TransactionC t;
    t.begin();
    std::vector<TestItemC*> made;
    for (int i = 0; i < 1000; ++i) made.push_back(new (db1->database) TestItemC(2, i));
    UnitOfWorkC* u = t.peekUnitOfWork(db1->database->peekDbHandle());
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->m_vecNew.size(), made.size());
    EXPECT_EQ(u->m_setNew.capacity(), 0u);
    EXPECT_EQ(u->m_setNew.rebuilds(), 0u);
    ObjectIdC id;
    ASSERT_TRUE(t.findByPointer(made.back(), &id));
    EXPECT_EQ(u->m_setNew.size(), made.size());
    const uint64_t arrays = u->m_setNew.rebuilds();
    for (int i = 0; i < 10; ++i) made.push_back(new (db1->database) TestItemC(2, 1000 + i));
    EXPECT_EQ(u->m_setNew.size(), 1000u);  // (not yet entered)
    for (TestItemC* n : made) ASSERT_TRUE(t.findByPointer(n, nullptr));
    EXPECT_EQ(u->m_setNew.size(), made.size());
    EXPECT_EQ(u->m_setNew.rebuilds(), arrays);
    EXPECT_EQ(t.getListSearchSteps(), 0u);
    // A checkpoint writes and empties the lists; the set keeps its array for what follows.
    const size_t slots = u->m_setNew.capacity();
    t.checkpoint();
    EXPECT_TRUE(u->m_vecNew.empty());
    EXPECT_TRUE(u->m_setNew.empty());
    EXPECT_EQ(u->m_setNew.capacity(), slots);
    auto* later = new (db1->database) TestItemC(2, 5000);
    ASSERT_TRUE(t.findByPointer(later, nullptr));
    EXPECT_EQ(u->m_setNew.size(), 1u);
    EXPECT_EQ(t.getListSearchSteps(), 0u);
    t.commit();
}
