// Connection, database, database-information and transaction wrappers on real job files of
// the record-store storage; the few cases that need stored objects run on the in-memory
// test storage (the record-store class mappers are not built yet).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "ApiFixture.h"
#include "ODM_DbConnection.h"
#include "ODM_DbDatabase.h"
#include "ODM_DbDatabaseInfo.h"
#include "ODM_DbEntities.h"
#include "ODM_DbError.h"
#include "ODM_DbTransaction.h"

namespace ODM::TEST {
namespace {

namespace fs = std::filesystem;

// The error a call raises (code 0 when none).
DbErrorC errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DbErrorC& e) {
        // The copy is a plain DbErrorC, so code and text survive but the derived class of the
        // raised error does not. ErrorTable has to tell LogicalErrorC from RuntimeErrorC and
        // therefore catches by itself.
        return e;
    }
    return DbErrorC();
}

// Without a newline find gives npos and substr returns the whole text; "abc\ndef" gives "abc".
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Picks the class that ErrorTable looks for with dynamic_cast: LogicalErrorC or RuntimeErrorC.
enum class KindT { LOGICAL, RUNTIME };

// One case of ErrorTable: the label for the trace, the code that has to come, the class of the
// error, and the call that has to raise it.
struct ErrorRowT {
    const char* what;
    int32_t code;
    KindT kind;
    // The fixture comes in as an argument because the table is static and built once. A captured
    // fixture would be the one of the first run and would dangle when the test is repeated in the
    // same process.
    std::function<void(ApiStoreFixture&)> call;
};

using DatabaseApiTest = ApiStoreFixture;

// The converter's road: connection, storage, folder, raw reader, database, open, transaction,
// job, database list, abort, close.
TEST_F(DatabaseApiTest, ConverterSequenceEndToEnd) {
    // The fixture starts with an open database and an active transaction. That transaction has to
    // end first: while it is active, the begin of t further down would raise 20048.
    transaction->abort();
    database->close();
    EXPECT_FALSE(database->isOpen());

    DbConnectionC conn;
    // Selecting again before connect is accepted, and no address exists until connect. A name the
    // selection does not know returns false, as the "Vorla_StoreKS8" row of ErrorTable shows.
    EXPECT_TRUE(conn.selectStorage(nullptr));
    EXPECT_TRUE(conn.selectStorage(""));
    EXPECT_TRUE(conn.selectStorage("Vorla_StoreKS7"));
    EXPECT_EQ(conn.getAddress(), nullptr);
    EXPECT_EQ(conn.connect(folder().c_str()), 0u);
    ASSERT_NE(conn.getAddress(), nullptr);
    uint32_t version = 0;
    // The version is checked on the return value; what the call writes to its argument is not
    // compared.
    EXPECT_EQ(conn.getStorageVersion(version), 0x1000005Bu);
    conn.initRawDataReader();
    // The second call shows that repeating the initialisation raises nothing.
    conn.initRawDataReader();

    DbDatabaseC db;
    // The connection has to be set before open; a database without one raises 20038, see
    // StorageOperationsWithoutStorage.
    db.setConnection(&conn);
    EXPECT_EQ(db.getConnection(), &conn);
    EXPECT_FALSE(db.isOpen());
    EXPECT_TRUE(conn.isDatabaseOpen(JOB) == false);
    // The connection answers isDatabaseOpen by name, so the same question gives false before this
    // line and true after it. The second argument is the access; 0 is refused with 20043.
    db.open(JOB, 1);
    EXPECT_TRUE(db.isOpen());
    EXPECT_TRUE(conn.isDatabaseOpen(JOB));
    ASSERT_NE(db.getName(), nullptr);
    EXPECT_STREQ(db.getName(), JOB);
    EXPECT_GT(db.getSize(), 0);

    DbTransactionC t;
    // The first argument is what getBeginFlag reads back, the second what isAllowDirtyReadOnly
    // reads back. With false and true, objects may be created, but writing them fails with 20049.
    t.begin(false, true);
    EXPECT_EQ(DbTransactionC::current(), &t);
    DbJobRefC job = db.getJob();
    ASSERT_NE(job.GetImpl(), nullptr);
    const uint32_t jobClass = job.GetImpl()->getOid().getClassId();
    EXPECT_TRUE(jobClass == 4 || jobClass == 0) << jobClass;

    DbDatabaseInfoC info;
    // With false the walk creates nothing. The folder holds one database, so the first call finds
    // JOB and the next one ends the walk.
    ASSERT_TRUE(conn.getFirstDatabaseInfo(info, false));
    EXPECT_STREQ(info.getName(), JOB);
    EXPECT_EQ(info.getJobType(), 0);
    EXPECT_EQ(info.getJobSubType(), 0);
    EXPECT_FALSE(conn.getNextDatabaseInfo(info));
    // Aborting frees the task's slot, so current() is null again before the database is closed.
    t.abort();
    EXPECT_EQ(DbTransactionC::current(), nullptr);
    db.close();
    EXPECT_FALSE(db.isOpen());
    EXPECT_EQ(DbDatabaseC::getVersion(), 0x4000003u);
}

TEST_F(DatabaseApiTest, InfoWalkOverTwoDatabasesAndDefaultDatabase) {
    // Goes through the fixture's connection while JOB is open on it, so a connection that serves
    // an open database can still create others.
    connection->createDatabase("JOB2");
    std::set<std::string> names;
    DbDatabaseInfoC info;
    // The true flag adds nothing here because the folder is not empty: the names are JOB1 and
    // JOB2, without a "Default". The set leaves the order of the walk open.
    for (bool more = connection->getFirstDatabaseInfo(info, true); more;
         more = connection->getNextDatabaseInfo(info))
        names.insert(info.getName());
    EXPECT_EQ(names, (std::set<std::string>{"JOB1", "JOB2"}));

    // An empty folder: false leaves it empty, true creates "Default".
    TempFolderT empty;
    // A second connection is needed for the other folder; the fixture's is connected already and
    // would raise 20035.
    DbConnectionC other;
    ASSERT_TRUE(other.selectStorage(nullptr));
    other.connect(empty.path.c_str());
    EXPECT_FALSE(other.getFirstDatabaseInfo(info, false));
    ASSERT_TRUE(other.getFirstDatabaseInfo(info, true));
    EXPECT_STREQ(info.getName(), "Default");
    EXPECT_FALSE(other.getNextDatabaseInfo(info));
    EXPECT_GT(other.getDatabaseSize("Default"), 0);
    EXPECT_GE(other.getCodeListSize("Default"), 0);
    // info has to name "Default" still, although the getNextDatabaseInfo before it returned false;
    // the removal takes the name from it. The walk after it finds the folder empty again.
    other.removeDatabase(info);
    EXPECT_FALSE(other.getFirstDatabaseInfo(info, false));
}

// Runs the rows one after another on the same fixture, so a row has to leave the fixture's
// connection, database and transaction as it found them. Rows that need another state build their
// own objects.
TEST_F(DatabaseApiTest, ErrorTable) {
    static const ErrorRowT rows[] = {
        {"database copy", 20001, KindT::LOGICAL, [](ApiStoreFixture& f) { DbDatabaseC copy(*f.database); }},
        {"database assignment", 20001, KindT::LOGICAL,
         [](ApiStoreFixture& f) { DbDatabaseC other; other = *f.database; }},
        {"connection assignment", 20001, KindT::LOGICAL,
         [](ApiStoreFixture& f) { DbConnectionC other; other = *f.connection; }},
        {"set_object_name", 20001, KindT::LOGICAL,
         [](ApiStoreFixture& f) { f.database->set_object_name(DbRefAnyC(), "X"); }},
        {"database without implementation", 20003, KindT::LOGICAL,
         [](ApiStoreFixture&) { DbDatabaseC d(static_cast<d_DatabaseC*>(nullptr)); d.isOpen(); }},
        {"transaction without implementation", 20003, KindT::LOGICAL,
         [](ApiStoreFixture&) { DbTransactionC t(static_cast<d_TransactionC*>(nullptr)); t.isActive(); }},
        {"info without implementation", 20003, KindT::LOGICAL,
         [](ApiStoreFixture&) { DbDatabaseInfoC i(static_cast<DatabaseInfoC*>(nullptr)); i.getName(); }},
        {"unique name of null", 20003, KindT::LOGICAL,
         [](ApiStoreFixture& f) { f.connection->makeUniqueDatabaseName(nullptr); }},
        {"code list from null", 20003, KindT::LOGICAL,
         [](ApiStoreFixture& f) { f.connection->copyCodeList(nullptr, "", "B", ""); }},
        {"unknown storage, then connect", 20032, KindT::LOGICAL,
         [](ApiStoreFixture& f) {
             // An unknown name makes selectStorage return false and raises nothing yet. The
             // connection is left without storage, and the error comes with connect.
             DbConnectionC c;
             EXPECT_FALSE(c.selectStorage("Vorla_StoreKS8"));
             c.connect(f.folder().c_str());
         }},
        {"connection serving another database", 20034, KindT::LOGICAL,
         [](ApiStoreFixture& f) { DbDatabaseC other; other.setConnection(f.connection.get()); }},
        {"second connect", 20035, KindT::LOGICAL,
         [](ApiStoreFixture& f) { f.connection->connect(f.folder().c_str()); }},
        {"engine flag while open", 20040, KindT::LOGICAL,
         [](ApiStoreFixture& f) { f.connection->setEngineFlag(1); }},
        {"open with access 0", 20043, KindT::LOGICAL,
         [](ApiStoreFixture& f) {
             // The row needs its own connection because the fixture's already serves a database,
             // which would give 20034 at setConnection.
             DbConnectionC c;
             c.selectStorage(nullptr);
             c.connect(f.folder().c_str());
             // JOB3 is created first so that the name exists and the error is about the access
             // value, not about a missing database.
             c.createDatabase("JOB3");
             DbDatabaseC d;
             d.setConnection(&c);
             d.open("JOB3", 0);
         }},
        {"commit of an idle transaction", 20047, KindT::LOGICAL,
         [](ApiStoreFixture&) { DbTransactionC t; t.commit(); }},
        {"abort of an idle transaction", 20047, KindT::LOGICAL,
         [](ApiStoreFixture&) { DbTransactionC t; t.abort(); }},
        {"checkpoint of an idle transaction", 20047, KindT::LOGICAL,
         [](ApiStoreFixture&) { DbTransactionC t; t.checkpoint(); }},
        {"begin twice", 20048, KindT::LOGICAL,
         [](ApiStoreFixture& f) { f.transaction->begin(false, true); }},
        {"second transaction of the task", 20048, KindT::LOGICAL,
         [](ApiStoreFixture&) { DbTransactionC t; t.begin(false, true); }},
    };
    for (const ErrorRowT& row : rows) {
        SCOPED_TRACE(row.what);
        // Starts with code 0, so a row that raises nothing fails at the code check, for example
        // with 0 against 20001.
        DbErrorC e;
        bool ofItsKind = false;
        try {
            row.call(*this);
        } catch (const DbErrorC& raised) {
            e = raised;
            // The class has to be tested on the caught reference. The assignment to e above keeps
            // just the DbErrorC part, on which either cast would give null.
            ofItsKind = row.kind == KindT::LOGICAL ? dynamic_cast<const LogicalErrorC*>(&raised) != nullptr
                                                   : dynamic_cast<const RuntimeErrorC*>(&raised) != nullptr;
        }
        ASSERT_EQ(e.getCode(), row.code);
        EXPECT_TRUE(ofItsKind);
        // The text must not be null before firstLine makes a std::string of it in the next step;
        // the ASSERT leaves the test in that case.
        ASSERT_NE(getErrorText(row.code), nullptr);
        // Later lines are left out of the comparison, so an error may add details of its case
        // below the general text.
        EXPECT_EQ(firstLine(e.getText()), firstLine(getErrorText(row.code)));
    }
    // The refused begins, among them the second begin on this very transaction, must not have
    // ended it.
    EXPECT_TRUE(transaction->isActive());
}

// Every storage operation without storage raises 20038, as the interface lists them.
TEST_F(DatabaseApiTest, StorageOperationsWithoutStorage) {
    DbConnectionC c;  // no storage
    DbDatabaseInfoC info;
    // makeUniqueDatabaseName changes the name in place, so it gets a writable buffer of 64
    // characters plus the terminator, not a literal.
    char name[65] = "N";
    uint32_t v = 0;
    // Both overloads are listed where a call takes a name or an info, since each needs its own
    // check for the storage.
    const std::function<void()> calls[] = {
        [&] { c.getStorageVersion(v); }, [&] { c.makeUniqueDatabaseName(name); },
        [&] { c.copyCodeList("A", "", "B", ""); }, [&] { c.copyCodeList(info, "", info, ""); },
        [&] { c.createDatabase("A"); }, [&] { c.createDatabase(info); },
        [&] { c.removeDatabase("A"); }, [&] { c.removeDatabase(info); },
        [&] { c.isDatabaseOpen("A"); }, [&] { c.getFirstDatabaseInfo(info, true); },
        [&] { c.getNextDatabaseInfo(info); }, [&] { c.releaseProjectFiles(1); },
        [&] { c.getDatabaseSize("A"); }, [&] { c.getCodeListSize("A"); },
        [&] { c.createIndexFiles(info, 0); }, [&] { c.createTransformationSetIndexFiles(0); },
        [&] { c.setEngineFlag(0); },
    };
    // The streamed index tells which call of the table failed, as the lambdas have no label.
    for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(codeOf(calls[i]), 20038) << i;
    EXPECT_EQ(c.getAddress(), nullptr);
    c.disconnect();  // nothing to do

    DbDatabaseC d;  // no connection, no storage
    DbTransformationSetRefC set;
    const std::function<void()> dbCalls[] = {
        [&] { d.open("A", 1); }, [&] { d.open(info, 1); }, [&] { d.close(); },
        [&] { d.closeAllProjectFiles(); }, [&] { d.getJob(); }, [&] { d.getSize(); },
        [&] { d.getTransformationSetSize(set); }, [&] { d.setParameter(u"SecurityLevel", u"HIGH"); },
        [&] { d.getParameter(u"SecurityLevel"); }, [&] { d.getName(); }, [&] { d.getStorageHandle(); },
    };
    for (size_t i = 0; i < std::size(dbCalls); ++i) EXPECT_EQ(codeOf(dbCalls[i]), 20038) << i;
    d.setConnection(&c);  // a connection without storage
    // The database has a connection now, but that one never selected a storage; the code stays the
    // same as with no connection.
    EXPECT_EQ(codeOf([&] { d.open("A", 1); }), 20038);
    d.setConnection(nullptr);  // does nothing
    EXPECT_EQ(d.getConnection(), &c);
}

// The storage's errors come through unchanged: the same code and text as the object layer's
// own call.
TEST_F(DatabaseApiTest, StorageErrorsAsTheObjectLayerRaisesThem) {
    // The object layer's own connection to the same folder. The two sides are asked for the same
    // thing, and their errors are compared.
    ConnectionC plain;
    ASSERT_TRUE(plain.selectStorage(nullptr));
    plain.connect(folder().c_str());
    // The fixture still has JOB open, and both removals have to fail.
    const DbErrorC viaApi = errorOf([&] { connection->removeDatabase(JOB); });
    const DbErrorC viaLayer = errorOf([&] { plain.removeDatabase(JOB); });
    // Needed besides the comparison: if neither call raised anything, both codes would be 0 and
    // the two sides would still agree.
    EXPECT_NE(viaApi.getCode(), 0);
    EXPECT_EQ(viaApi.getCode(), viaLayer.getCode());
    EXPECT_EQ(viaApi.getText(), viaLayer.getText());

    // The fixture's connection cannot be used for a second database (20034), so the API side gets
    // a connection of its own, as the layer side has with plain.
    DbConnectionC apiConn;
    apiConn.selectStorage(nullptr);
    apiConn.connect(folder().c_str());
    DbDatabaseC apiDb;
    apiDb.setConnection(&apiConn);
    d_DatabaseC layerDb;
    layerDb.setConnection(&plain);
    const DbErrorC missingApi = errorOf([&] { apiDb.open("MISSING", 1); });
    const DbErrorC missingLayer = errorOf([&] { layerDb.open("MISSING", 1); });
    EXPECT_NE(missingApi.getCode(), 0);
    EXPECT_EQ(missingApi.getCode(), missingLayer.getCode());
    EXPECT_EQ(missingApi.getText(), missingLayer.getText());
}

// Names go to the storage unchanged; one that would leave the folder is refused.
TEST_F(DatabaseApiTest, NamesThatWouldLeaveTheFolderAreRefused) {
    // "../escape" would land here, beside the fixture's folder; the last check looks for it to see
    // that nothing was made before the refusal.
    const fs::path parent = fs::path(folder()).parent_path();
    for (const char* name : {"../escape", "a/b", "..", "/tmp/x"}) {
        SCOPED_TRACE(name);
        // Creating has to give exactly 20042, while for open any error will do.
        EXPECT_EQ(codeOf([&] { connection->createDatabase(name); }), 20042);
        EXPECT_EQ(codeOf([&] { database->open(name, 1); }) != 0, true);
    }
    EXPECT_FALSE(fs::exists(parent / "escape"));
}

TEST_F(DatabaseApiTest, TransactionStatesAndCurrent) {
    EXPECT_TRUE(transaction->isActive());
    EXPECT_FALSE(transaction->getBeginFlag());
    EXPECT_TRUE(transaction->isAllowDirtyReadOnly());
    EXPECT_EQ(DbTransactionC::current(), transaction.get());
    // A checkpoint keeps the transaction active; the commit below ends it and frees the task's
    // slot.
    transaction->checkpoint();
    EXPECT_TRUE(transaction->isActive());
    transaction->commit();
    EXPECT_FALSE(transaction->isActive());
    EXPECT_EQ(DbTransactionC::current(), nullptr);
    // The same object can begin again after its commit. The flags are swapped against the
    // fixture's begin, so both getters are seen with both values.
    transaction->begin(true, false);
    EXPECT_TRUE(transaction->getBeginFlag());
    EXPECT_FALSE(transaction->isAllowDirtyReadOnly());

    // Another thread has none and begins its own.
    bool otherHadNone = false, otherBegan = false;
    // The current transaction is kept per thread. The main thread's transaction is active all the
    // while, and yet this begin does not raise 20048. The results leave through two flags that are
    // read after join.
    std::thread([&] {
        otherHadNone = DbTransactionC::current() == nullptr;
        DbTransactionC t;
        t.begin(false, true);
        otherBegan = DbTransactionC::current() == &t;
        t.abort();
    }).join();
    EXPECT_TRUE(otherHadNone);
    EXPECT_TRUE(otherBegan);
    EXPECT_EQ(DbTransactionC::current(), transaction.get());

    // Destroying an active transaction aborts it and frees the task's slot.
    transaction.reset();
    EXPECT_EQ(DbTransactionC::current(), nullptr);
    DbTransactionC next;
    next.begin(false, true);
    EXPECT_EQ(DbTransactionC::current(), &next);
    // Assignment copies nothing.
    DbTransactionC idle;
    // next is active at this point; if its state were copied, idle would count as active too.
    idle = next;
    EXPECT_FALSE(idle.isActive());
    next.abort();
}

// Destroying connection and database in either order, with the database open and the
// transaction active (ASan checks the rest).
TEST_F(DatabaseApiTest, DestructionConnectionFirst) {
    // The database wrapper outlives its connection. It has to end up closed and with a null
    // connection, not with a pointer to the destroyed one; the transaction can still be aborted
    // after both are gone.
    connection.reset();
    EXPECT_FALSE(database->isOpen());
    EXPECT_EQ(database->getConnection(), nullptr);
    database.reset();
    transaction->abort();
}

TEST_F(DatabaseApiTest, DestructionDatabaseFirst) {
    database.reset();
    EXPECT_FALSE(connection->isDatabaseOpen(JOB));
    DbDatabaseC again;
    again.setConnection(connection.get());  // the connection is free again
    again.open(JOB, 1);
    EXPECT_TRUE(again.isOpen());
    // The transaction was begun before the first database was destroyed and is still active. It is
    // destroyed here while the reopened database is open.
    transaction.reset();
}

TEST_F(DatabaseApiTest, UniqueNameStaysInTheBuffer) {
    char name[65];
    // 64 characters and the terminator fill the buffer, so there is no room to append anything.
    // The name held no '_' before; finding one within 64 characters means that at least one 'n'
    // had to give way.
    std::memset(name, 'n', 64);
    name[64] = '\0';
    connection->makeUniqueDatabaseName(name);
    EXPECT_LE(std::strlen(name), 64u);
    EXPECT_NE(std::strchr(name, '_'), nullptr);
}

TEST(DatabaseInfoTest, BoundedTextsClearAndFolderNames) {
    DbDatabaseInfoC info;
    // 100 characters exceed both limits: the name, comment and extra text keep 64, the job name
    // and creator 32. Longer texts are cut without an error.
    const std::string longName(100, 'n');
    info.setName(longName.c_str());
    EXPECT_EQ(std::string(info.getName()), longName.substr(0, 64));
    const std::u16string longText(100, u'w');
    info.setJobName(longText.c_str());
    info.setCreator(longText.c_str());
    info.setComment(longText.c_str());
    info.setExtraText(longName.c_str());
    EXPECT_EQ(std::u16string(info.getJobName()), longText.substr(0, 32));
    EXPECT_EQ(std::u16string(info.getCreator()), longText.substr(0, 32));
    EXPECT_EQ(std::u16string(info.getComment()), longText.substr(0, 64));
    EXPECT_EQ(std::string(info.getExtraText()), longName.substr(0, 64));
    info.setName(nullptr);
    EXPECT_STREQ(info.getName(), "");
    info.setName("JOB");

    // The numbers differ from one another, so a value that landed in the wrong field would show
    // below.
    info.setDate(3.5);
    info.setJobType(7);
    info.setJobSubType(8);
    info.setSize(9);
    info.setFlag1(1);
    info.setFlag2(1);
    // Starts at 0 so that the loop below changes it in both directions: clear under mask 0 sets it
    // to 1, and clear under mask 1 sets it back to 0.
    info.setFlag3(0);
    DbDatabaseInfoC copy(info);
    EXPECT_STREQ(copy.getName(), "JOB");
    EXPECT_EQ(copy.getDate(), 3.5);
    DbDatabaseInfoC assigned;
    assigned = info;
    EXPECT_EQ(assigned.getSize(), 9);
    EXPECT_EQ(std::u16string(assigned.getComment()), longText.substr(0, 64));

    // The layout is static and clear depends on it, so it is saved here and put back after the
    // loop for the tests that follow.
    const uint8_t layout = DbDatabaseC::getFileLayout();
    for (uint8_t mask : {0, 1}) {
        DbDatabaseC::setFileLayout(mask);
        info.clear();
        EXPECT_STREQ(info.getName(), "");
        EXPECT_EQ(info.getJobName()[0], u'\0');
        EXPECT_EQ(info.getCreator()[0], u'\0');
        EXPECT_EQ(info.getComment()[0], u'\0');
        EXPECT_STREQ(info.getExtraText(), "");
        EXPECT_EQ(info.getDate(), 0.0);
        EXPECT_EQ(info.getFlag1(), 0);
        EXPECT_EQ(info.getFlag2(), 0);
        EXPECT_EQ(info.getFlag3(), mask == 0 ? 1 : 0);
        // clear leaves the job type, the subtype and the size alone; they keep the values set
        // above through both passes.
        EXPECT_EQ(info.getJobType(), 7);
        EXPECT_EQ(info.getJobSubType(), 8);
        EXPECT_EQ(info.getSize(), 9);
    }
    DbDatabaseC::setFileLayout(layout);

    const char* folders[] = {"Map files", "Images", "Scans", "Surfaces", "", ""};
    // Kinds 0 to 3 have a folder each. 4 and 255 lie beyond them and still have to give a string,
    // not null.
    const uint8_t kinds[] = {0, 1, 2, 3, 4, 255};
    for (size_t i = 0; i < std::size(kinds); ++i)
        EXPECT_STREQ(DbDatabaseInfoC::getAttachmentFolderName(kinds[i]), folders[i]);
}

TEST(DatabaseLayoutTest, FourMasksRoundTrip) {
    const uint8_t saved = DbDatabaseC::getFileLayout();
    DbDatabaseC::setFileLayout(0);
    EXPECT_EQ(DbDatabaseC::getFileLayout(), 0);
    // Ends with 0 after 3, so that clearing both bits is checked as well as setting them.
    for (uint8_t mask : {1, 2, 3, 0}) {
        DbDatabaseC::setFileLayout(mask);
        EXPECT_EQ(DbDatabaseC::getFileLayout(), mask);
    }
    DbDatabaseC::setFileLayout(saved);
}

// The cases that need stored objects, on the in-memory test storage.
using DatabaseObjectsTest = ApiJobFixture;

TEST_F(DatabaseObjectsTest, ChangesUnderDirtyReadOnlyAndAbortByDestruction) {
    // Held by pointer so that the test decides when the transaction is destroyed.
    auto tr = std::make_unique<DbTransactionC>();
    tr->begin(false, true);
    DbEllipsoidC::create(database());
    // Creating the object raised nothing; the refusal comes with the first write. The commit below
    // is refused in the same way.
    EXPECT_EQ(codeOf([&] { tr->checkpoint(); }), 20049);
    EXPECT_FALSE(tr->isActive());  // a refused write ends the transaction
    // This begin would raise 20048 if the refused checkpoint had left the transaction active.
    tr->begin(false, true);
    DbEllipsoidC::create(database());
    EXPECT_EQ(codeOf([&] { tr->commit(); }), 20049);
    tr.reset();

    tr = std::make_unique<DbTransactionC>();
    tr->begin(true, false);
    DbEllipsoidC* stored = DbEllipsoidC::create(database());
    // Writes the ellipsoid and keeps the transaction active, so the reference is made on an object
    // that is already stored.
    tr->checkpoint();
    DbEllipsoidRefC ref(stored);
    tr->commit();
    tr->begin(true, false);
    // The reference was made in the transaction that has just been committed and has to find its
    // object in the next one too.
    EXPECT_TRUE(ref.isResolvable());
    DbEllipsoidRefC lost(DbEllipsoidC::create(database()));
    tr.reset();  // aborts: the second ellipsoid is not stored
    // A new transaction looks at what was really stored: the committed ellipsoid is found, the one
    // from the aborted transaction is not.
    DbTransactionC check;
    check.begin(false, true);
    EXPECT_TRUE(ref.isResolvable());
    EXPECT_FALSE(lost.isResolvable());
    check.abort();
}

}  // namespace
}  // namespace ODM::TEST
