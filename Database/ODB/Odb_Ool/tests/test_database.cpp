// Connection, database, registry, object identity and untyped references on the test storage.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "ODM_Database.h"
#include "ODM_DbError.h"
#include "ODM_Transaction.h"
#include "testsupport/ODM_TestEntities.h"
#include "testsupport/ODM_TestStorage.h"
#include "testsupport/ODM_TestErrors.h"

using namespace ODM;
using namespace ODM::TEST;

namespace {

// Gives each test its own storage environment, built before the test body runs and torn down after
// it. The ObjectId tests below do without it because they work on handles made on the stack.
class DatabaseTest : public ::testing::Test {
protected:
    TestStorageEnvC env;
};
}  // namespace

TEST_F(DatabaseTest, ConnectionSelectionAndErrors) {
    ConnectionC c;
    // Connecting needs a selected storage first; without one it raises 20032.
    EXPECT_EQ(codeOf([&] { c.connect("mem"); }), 20032);
    // Storage names must match exactly: other case or a trailing blank is refused with false,
    // while an empty name is accepted.
    EXPECT_FALSE(c.selectStorage("vorla_storeks7"));
    EXPECT_FALSE(c.selectStorage("Vorla_StoreKS7 "));
    EXPECT_TRUE(c.selectStorage(""));
    EXPECT_TRUE(c.selectStorage("Vorla_StoreKS7"));
    EXPECT_FALSE(c.isConnected());
    EXPECT_EQ(c.getAddress(), nullptr);
    // A selected storage is not yet a connection, so work on databases still raises 20038 here.
    EXPECT_EQ(codeOf([&] { c.createDatabase("x"); }), 20038);
    EXPECT_EQ(codeOf([&] { c.connect(""); }), 20036);  // the new storage is deleted again
    EXPECT_EQ(c.getStorage(), nullptr);
    // The failed connect dropped only the storage it had made. The selection still holds, so this
    // connect works without another selectStorage.
    c.connect("mem");
    EXPECT_STREQ(c.getAddress(), "mem");
    EXPECT_EQ(codeOf([&] { c.connect("mem"); }), 20035);
    EXPECT_EQ(c.getStorageVersion(), 0x1000005Bu);
    EXPECT_EQ(codeOf([&] { c.makeUniqueName(nullptr); }), 20003);
    char name[80] = {};
    std::string sixty(60, 'n');
    std::strcpy(name, sixty.c_str());
    c.makeUniqueName(name);
    // The name is rewritten in place, so the buffer needs room for the result. From 60 characters
    // the first 51 stay, then come an underscore and 11 more characters: 63 in all.
    EXPECT_EQ(std::strlen(name), 51u + 1 + 11);
    EXPECT_EQ(std::string(name).substr(0, 52), std::string(51, 'n') + "_");
    c.createDatabase("job1");
    EXPECT_EQ(c.getSizeOfDatabase("job1"), 3u);  // closed: the closed-size query
    c.disconnect();
    EXPECT_FALSE(c.isConnected());
    EXPECT_EQ(c.getStorage(), nullptr);
    // Disconnecting took the storage away, so a call that needs it raises 20038 again.
    EXPECT_EQ(codeOf([&] { c.setEngineFlag(1); }), 20038);
}

TEST_F(DatabaseTest, DatabaseAttachOpenLookupAndErrors) {
    // Puts the database straight into the backend, so that the open below finds it without this
    // test creating it through a connection.
    TestBackendC::instance().createDatabase("mem", "J");
    ConnectionC c;
    c.selectStorage(nullptr);
    c.connect("mem");
    d_DatabaseC db("J");
    // The storage handle stays 0 until the database is opened; after the open it must be non-zero.
    EXPECT_EQ(db.getStorageHandle(), 0u);
    EXPECT_EQ(codeOf([&] { db.open("J", 1); }), 20038);
    EXPECT_EQ(codeOf([&] { db.lookup_object("JOB"); }), 20038);
    EXPECT_EQ(codeOf([&] { db.setConnection(nullptr); }), 20033);
    db.setConnection(&c);
    // A connection can be set once: repeating it raises 20034 even with the same connection, and a
    // second database object cannot take a connection already in use.
    EXPECT_EQ(codeOf([&] { db.setConnection(&c); }), 20034);
    d_DatabaseC other;
    EXPECT_EQ(codeOf([&] { other.setConnection(&c); }), 20034);
    db.open("J", 1);
    EXPECT_EQ(db.peekDbHandle()->getState(), DbHandleC::STATE_OPEN);
    EXPECT_NE(db.getStorageHandle(), 0u);
    EXPECT_STREQ(db.getDatabaseName(), "J");
    d_Ref_AnyC job = db.lookup_object("JOB");
    EXPECT_EQ(job.getOid().getClassId(), 4u);
    // Root names are case-sensitive, and an unknown name gives a null reference, not an error.
    // Without a connection the same call raises 20038.
    EXPECT_TRUE(db.lookup_object("job").is_null());
    EXPECT_EQ(codeOf([&] { db.set_object_name(job, "x"); }), 20001);
    EXPECT_EQ(d_DatabaseC::getVersion(), 0x04000003u);
    db.close();
    EXPECT_EQ(db.peekDbHandle()->getState(), DbHandleC::STATE_CLOSED);
    EXPECT_EQ(db.getStorage(), nullptr);
    // Closing also takes the storage from the database object, so a second close finds no
    // connection and raises 20038.
    EXPECT_EQ(codeOf([&] { db.close(); }), 20038);
}

TEST_F(DatabaseTest, RegistryKeepsRecordsWhileIdsReferToThem) {
    // Both databases are on the heap so that the test decides when each one is destroyed.
    auto* a = new d_DatabaseC("A");
    auto* b = new d_DatabaseC("B");
    DbHandleC* ha = a->peekDbHandle();
    EXPECT_EQ(b->peekDbHandle()->getId(), ha->getId() + 1);
    EXPECT_EQ(ha->getUseCount(), 1u);
    // The database object holds one use of its handle and each id adds one: 1 for the database, 2
    // with this id, 3 while the copy lives.
    ObjectIdC* id = new ObjectIdC(ha, 2, 7);
    {
        ObjectIdC copy(*id);
        EXPECT_EQ(ha->getUseCount(), 3u);
    }
    EXPECT_EQ(ha->getUseCount(), 2u);
    const uint16_t before = DatabaseRegistryC::instance()->count();
    // Destroying the database gives up its own use and marks the handle as gone. The handle can
    // still be read below because the id keeps its record.
    delete a;
    EXPECT_EQ(ha->getState(), DbHandleC::STATE_GONE);
    EXPECT_EQ(ha->getKey(), 0u);
    EXPECT_EQ(DatabaseRegistryC::instance()->count(), before);  // kept: the id still holds it
    // Dropping the last use does not remove the record by itself; that waits for the next database
    // destruction.
    delete id;
    EXPECT_EQ(DatabaseRegistryC::instance()->count(), before);
    delete b;  // the next destruction purges both unused records
    EXPECT_EQ(DatabaseRegistryC::instance()->count(), before - 2);
    DbHandleC lone(0, 1, "");
    lone.release();
    EXPECT_EQ(lone.getUseCount(), 0u);  // never below 0
    // More holders than 16 bits count: the handle stays in use until the last lets go.
    constexpr uint32_t many = 70000;
    // 70000 is above 65535, the most 16 bits hold. A 16-bit counter would wrap to 4464 and reach 0
    // long before the last holder let go.
    for (uint32_t i = 0; i < many; ++i) lone.addRef();
    // Starts at 1, so it releases 69999 times and leaves exactly one use.
    for (uint32_t i = 1; i < many; ++i) lone.release();
    EXPECT_EQ(lone.getUseCount(), 1u);
    lone.release();
    EXPECT_EQ(lone.getUseCount(), 0u);
}

TEST_F(DatabaseTest, ObserversAndRawReader) {
    struct ObsT : DatabaseObserverI {
        // Stays 0 as long as the observer has not been notified, which is how the test tells o1
        // from o2 at the end.
        int kind = 0;
        void notify(DatabaseEventC& e) override { kind = e.m_lKind; }
    } o1, o2;
    auto* db = new d_DatabaseC();
    // A null observer and one already registered are refused with false and do not change the
    // count.
    EXPECT_FALSE(db->addObserver(nullptr));
    EXPECT_TRUE(db->addObserver(&o1));
    EXPECT_FALSE(db->addObserver(&o1));
    EXPECT_TRUE(db->addObserver(&o2));
    EXPECT_EQ(db->getObserverCount(), 2u);
    DatabaseObserverI* out = nullptr;
    // Valid indexes run from 0 to count - 1, so with two observers index 2 is out of range.
    EXPECT_FALSE(db->getObserver(2, &out));
    EXPECT_FALSE(db->getObserver(0, nullptr));
    EXPECT_TRUE(db->getObserver(1, &out));
    EXPECT_EQ(out, &o2);
    EXPECT_TRUE(db->removeObserver(&o2));
    EXPECT_FALSE(db->removeObserver(&o2));
    // The destructor notifies the observers still registered, so they must outlive the database.
    // Here o1 gets the event, and o2, removed before, does not.
    delete db;
    EXPECT_EQ(o1.kind, DatabaseEventC::DATABASE_DESTROYED);
    EXPECT_EQ(o2.kind, 0);

    // Static, so that the registered address stays valid after the test body ends.
    static int reader = 0;
    ConnectionC::setRawReaderFunction(&reader);
    // Installing returns the reader that was installed before: null at first, then the address
    // from the first call.
    EXPECT_EQ(ConnectionC::installRawReader(), nullptr);
    EXPECT_EQ(ReaderCallbackHolderC::instance()->getFirst(1), &reader);
    EXPECT_EQ(ConnectionC::installRawReader(), &reader);
}

TEST_F(DatabaseTest, DatabaseInfoDefaults) {
    DatabaseInfoC info;
    EXPECT_EQ(info.m_szDatabaseName[0], 0);
    EXPECT_EQ(info.m_dDate, 0.0);
    EXPECT_EQ(info.m_aucFlags[2], 0);
    DatabaseInfoC::setLayoutFlagSource([]() -> uint16_t { return 1; });
    DatabaseInfoC sub;
    EXPECT_EQ(sub.m_aucFlags[2], 1);
    // Reset before the copy is made, so the 1 in the copy can only come from sub and not from
    // asking the source again.
    DatabaseInfoC::setLayoutFlagSource(nullptr);
    DatabaseInfoC copy(sub);
    EXPECT_EQ(copy.m_aucFlags[2], 1);
}

TEST(ObjectId, OrderNullAndDatabase) {
    DbHandleC h1(1, 1, ""), h2(2, 2, "");
    // The order of ids depends on the handle's address, and the language does not fix which local
    // lies lower, so the two are sorted first.
    DbHandleC* lo = &h1 < &h2 ? &h1 : &h2;
    DbHandleC* hi = lo == &h1 ? &h2 : &h1;
    // Picked so that each level decides alone: a comes before b by class (2 before 3) despite its
    // larger object number, and b before c by handle despite its larger class.
    ObjectIdC a(lo, 2, 5), b(lo, 3, 1), c(hi, 1, 1), n(lo, 2, 0), neg(lo, 0x80000000u, 9);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b < c);
    EXPECT_TRUE(neg < a);  // class ids compare as signed numbers
    // An object number of 0 makes the id null even though it names a handle and a class.
    EXPECT_TRUE(n.isNull());
    EXPECT_FALSE(a.isNull());
    // An id without a handle counts as being in the same database as an id that has one.
    EXPECT_TRUE(a.sameDatabase(ObjectIdC(nullptr, 2, 5)));
    EXPECT_FALSE(a.sameDatabase(c));
    EXPECT_NE(a, ObjectIdC(hi, 2, 5));
    EXPECT_EQ(a, ObjectIdC(lo, 2, 5));
    ObjectIdC x(a);
    x = c;
    EXPECT_EQ(x, c);
    x.clear();
    EXPECT_TRUE(x.hasNoDatabase());
    // The four are a, b, n and neg. The copy x also held one, but gave it up when c was assigned
    // to it.
    EXPECT_EQ(lo->getUseCount(), 4u);
}

// A move hands the source's use of its handle over and leaves the source null: afterwards
// the handle counts exactly the one id that names it, whatever the target named before.
struct IdMoveCaseT {
    const char* name;
    bool construct;  // move-construct, else move-assign onto the target
    int target;      // what the target named: 0 nothing, 1 the source's handle, 2 another
};
const IdMoveCaseT kIdMoveCases[] = {
    {"move-constructed", true, 0},
    {"move-assigned over a null id", false, 0},
    {"move-assigned over an id of the same handle", false, 1},
    {"move-assigned over an id of another handle", false, 2},
};

TEST(ObjectId, MovesHandTheHandleUseOver) {
    for (const IdMoveCaseT& c : kIdMoveCases) {
        SCOPED_TRACE(c.name);
        DbHandleC same(1, 1, ""), other(2, 2, "");
        {
            ObjectIdC source(&same, 2, 7);
            // Class 3 and number 9 differ from the source's 2 and 7, so a move that left the
            // target's old values would show.
            ObjectIdC target = c.target == 0 ? ObjectIdC() : ObjectIdC(c.target == 1 ? &same : &other, 3, 9);
            if (c.construct) {
                ObjectIdC made(std::move(source));
                EXPECT_EQ(made, ObjectIdC(&same, 2, 7));
            } else {
                // When both name the same handle, its count is 2 before the move. The target drops
                // its old use and takes over the source's, which leaves 1. With another handle,
                // that one falls from 1 to 0.
                target = std::move(source);
                EXPECT_EQ(target, ObjectIdC(&same, 2, 7));
            }
            EXPECT_TRUE(source.isNull());
            EXPECT_TRUE(source.hasNoDatabase());
            EXPECT_EQ(same.getUseCount(), c.construct ? 0u : 1u);  // the made id is gone
            EXPECT_EQ(other.getUseCount(), 0u);
        }
        // The emptied source must not release again when it is destroyed; only the target's use
        // was left to give back.
        EXPECT_EQ(same.getUseCount(), 0u);
    }
}

TEST_F(DatabaseTest, StorageTransactionBelongsToItsThread) {
    TestDbC db("T");
    StorageI* s = db.database->getStorage();
    s->beginTransaction(0);
    // -1 marks a result that was never written, since codeOf gives 0 when nothing is raised.
    int32_t other = -1, dirty = -1;
    std::thread t([&] {
        // Argument 0 is refused with 20048 while another thread holds the transaction; argument 1
        // is let through.
        other = codeOf([&] { s->beginTransaction(0); });
        dirty = codeOf([&] { s->beginTransaction(1); });
    });
    // The join must come before the results are read, as the other thread writes them.
    t.join();
    EXPECT_EQ(other, 20048);
    EXPECT_EQ(dirty, 0);
    EXPECT_EQ(codeOf([&] { s->beginTransaction(0); }), 0);  // the same thread: nothing
    s->abortTransaction();
    EXPECT_EQ(s->lookupObject("JOB").getClassId(), 4u);
    EXPECT_TRUE(s->lookupObject("job").isNull());
    // An empty name is an error, unlike an unknown one, which gives a null id.
    EXPECT_EQ(codeOf([&] { s->lookupObject(""); }), 20028);
}
