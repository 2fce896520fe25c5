// The storage on real record-store files: connect, create, open, share, close, remove,
// unique names, transactions, parameters and the factory's registration.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_KS7Storage.h"
#include "dbs_fixture.h"
#include "project/KS7_Context.h"
#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "records/KS7_Formats.h"

using namespace ODM;
using namespace dbs_test;

namespace {

// Adds a shortcut to the fixture for tests that need an open job. Access is 1 for reading, 2 for
// writing and 3 for exclusive use; 0 is refused.
class StorageTest : public StorageFixture {
protected:
    void createOpen(const char* name, int32_t access = 1) {
        createJob(*storage, name);
        openJob(*storage, name, access);
    }
};

}  // namespace

TEST(StorageFactory, ConnectionSelectsTheRegisteredFactory) {
    ConnectionC c;
    // Null and the empty string are accepted as well as the registered name. Any other name has to
    // match exactly, including case and trailing blanks.
    EXPECT_TRUE(c.selectStorage(nullptr));
    EXPECT_TRUE(c.selectStorage(""));
    EXPECT_TRUE(c.selectStorage("Vorla_StoreKS7"));
    EXPECT_FALSE(c.selectStorage("vorla_storeks7"));
    EXPECT_FALSE(c.selectStorage("Vorla_StoreKS7 "));
    ASSERT_NE(nullptr, KS7StorageFactoryC::getInstance());
    EXPECT_TRUE(KS7StorageFactoryC::getInstance()->isRegistered());
    std::unique_ptr<StorageI> s(KS7StorageFactoryC::getInstance()->createStorage());
    EXPECT_NE(nullptr, dynamic_cast<KS7StorageC*>(s.get()));
}

TEST(StorageConnect, ChecksTheAddressAndTrimsSeparators) {
    WorkFolder folder;
    struct {
        std::string address;
        int32_t code;
    } cases[] = {
        {"", 20036}, {"/", 20036}, {"relative/dir", 20036}, {"c:/data", 20036},
        {"/" + std::string(239, 'a'), 20036},
    };
    // An address must be an absolute path below the root; drive letters are refused, and so is a
    // path of 240 characters (a slash and 239 letters). Each case gets a fresh storage, and a
    // failed connect must leave it without an address.
    for (const auto& c : cases) {
        KS7StorageC s;
        EXPECT_DB_ERROR(c.code, s.connect(c.address.c_str())) << c.address;
        EXPECT_EQ(nullptr, s.getAddress());
    }
    KS7StorageC s;
    s.connect((folder.path() + "//").c_str());
    // The folder as the store reports it: the trailing slashes never reach the store.
    ASSERT_NE(nullptr, s.getAddress());
    // Compares just the leading part, because the store may report the folder with something after
    // it.
    EXPECT_EQ(folder.path(), std::string(s.getAddress()).substr(0, folder.path().size()));
    EXPECT_EQ(std::string::npos, std::string(s.getAddress()).find("//"));
    // A connected storage refuses a second connect even to the same folder; disconnect has to come
    // first.
    EXPECT_DB_ERROR(20035, s.connect(folder.path().c_str()));
    s.disconnect();
    EXPECT_FALSE(s.isConnected());
    EXPECT_EQ(nullptr, s.getAddress());
}

TEST_F(StorageTest, NameChecksComeBeforeAnyStoreCall) {
    // The three lengths surround the limit: 64 is the longest name accepted, 65 the first one
    // refused, and 96 is still refused by the same check.
    const std::string n96(96, 'n'), n65(65, 'n'), n64(64, 'n');
    EXPECT_DB_ERROR(20042, storage->createDatabase(""));
    EXPECT_DB_ERROR(20042, storage->createDatabase(std::string(97, 'n').c_str()));
    // The store's base name holds 64 bytes: longer names are refused, not cut.
    EXPECT_DB_ERROR(20042, storage->createDatabase(n96.c_str()));
    EXPECT_DB_ERROR(20042, storage->open(n65.c_str(), 1, nullptr));
    EXPECT_DB_ERROR(20042, storage->checkDatabase(n65.c_str()));
    storage->createDatabase(n64.c_str());
    storage->open(n64.c_str(), 1, nullptr);
    EXPECT_STREQ(n64.c_str(), storage->getDatabaseName());
    // The name is valid here, so the error comes from the missing connection and not from the name
    // check.
    KS7StorageC unconnected;
    EXPECT_DB_ERROR(20038, unconnected.createDatabase("J"));
    EXPECT_DB_ERROR(20038, unconnected.open("J", 1, nullptr));
}

TEST_F(StorageTest, OpenCloseAndLookup) {
    // The storage is connected but has no job open, which is a different error from a storage that
    // is not connected.
    EXPECT_DB_ERROR(20039, storage->lookupObject("JOB"));
    createJob(*storage, "Job1");
    EXPECT_DB_ERROR(20043, storage->open("Job1", 0, nullptr));
    EXPECT_DB_ERROR(30015, storage->open("Missing", 1, nullptr));
    // The failed opens must leave nothing behind: no name, and -1 as the project handle. A valid
    // open can follow straight away.
    EXPECT_EQ(nullptr, storage->getDatabaseName());
    EXPECT_EQ(-1, storage->getProjectHandle());
    openJob(*storage, "Job1");
    EXPECT_EQ(1u, storage->getOpenDatabaseHandle());
    // One storage holds one job at a time, so opening even the same job again is refused until
    // close.
    EXPECT_DB_ERROR(20040, storage->open("Job1", 1, nullptr));
    EXPECT_DB_ERROR(20028, storage->lookupObject(""));
    ObjectIdC job = storage->lookupObject("JOB");
    EXPECT_EQ(4u, job.getClassId());
    EXPECT_EQ(storage->getJobKey(), job.getKey());
    // The lookup is case-sensitive, and an unknown name gives a null id. Only the empty name is an
    // error.
    EXPECT_TRUE(storage->lookupObject("job").isNull());
    EXPECT_EQ(storage->makeDatabaseKey("Job1"), storage->getDatabaseKey());
    storage->close();
    EXPECT_EQ(0u, storage->getOpenDatabaseHandle());
    EXPECT_EQ("", storage->getDatabaseKey());
    openJob(*storage, "Job1");  // again after close
}

TEST_F(StorageTest, DatabaseKeyFolds) {
    EXPECT_EQ("a,b\\c@" == std::string(), false);
    const std::string key = storage->makeDatabaseKey("a/b\\c");
    std::string folderPart = folder.path();
    // Folds the folder as the key does: "/data/x" becomes ",DATA,X". The cast to unsigned char is
    // needed because toupper is undefined for negative values, which a plain char can hold.
    for (char& c : folderPart) c = (c == '/') ? ',' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The key is the job name, "@", the folder and the storage's name in brackets. Both kinds of
    // slash in the job name become commas, but its letters keep their case, so "job" and "JOB"
    // remain two databases.
    EXPECT_EQ("a,b,c@" + folderPart + "(Vorla_StoreKS7)", key);
    EXPECT_NE(storage->makeDatabaseKey("job"), storage->makeDatabaseKey("JOB"));
    KS7StorageC s2;
    // Connected with a trailing slash, yet the key must be equal, or one job would be known under
    // two keys.
    s2.connect((folder.path() + "/").c_str());
    EXPECT_EQ(storage->makeDatabaseKey("J"), s2.makeDatabaseKey("J"));
}

TEST_F(StorageTest, TwoStoragesShareOneProjectAndTheLastCloseClosesIt) {
    createOpen("Shared");
    connectOther();
    openJob(*other, "Shared", 2);
    EXPECT_EQ(storage->getProjectHandle(), other->getProjectHandle());
    EXPECT_EQ(storage->getJobKey(), other->getJobKey());
    EXPECT_TRUE(storage->checkDatabase("Shared"));
    // Saved before the close, because the storage gives up its own handle then. The store is asked
    // directly with this number: 0 means that the project is still open, 3329 that it is not.
    const uint16_t handle = static_cast<uint16_t>(storage->getProjectHandle());
    int32_t level = -1;
    storage->close();
    EXPECT_EQ(0, KS7_GetSecurityLevel(handle, &level));  // still open for the other
    // The values are UTF-16, which this string check does not take, so the comparison is first
    // turned into "y" or "n".
    EXPECT_STREQ(u"HIGH" == std::u16string(other->getParameter(u"SecurityLevel")) ? "y" : "n", "y");
    other->close();
    EXPECT_EQ(3329, KS7_GetSecurityLevel(handle, &level));
    // The job still exists on disk, so checkDatabase tells whether a job is open and not whether
    // it is there.
    EXPECT_FALSE(storage->checkDatabase("Shared"));
}

TEST_F(StorageTest, ExclusiveAccessRefusesOthersAndRemoval) {
    createOpen("Excl", 3);
    connectOther();
    EXPECT_DB_ERROR(30016, other->open("Excl", 1, nullptr));
    EXPECT_EQ(nullptr, other->getDatabaseName());
    EXPECT_EQ(-1, other->getProjectHandle());
    // Removal is refused to everybody while the job is open, the holder included. Once it is
    // closed, the other storage may remove it.
    EXPECT_DB_ERROR(30016, other->removeDatabase("Excl"));
    EXPECT_DB_ERROR(30016, storage->removeDatabase("Excl"));
    storage->close();
    // Taken after the close and before the removal, so the difference in the number of files comes
    // from the removal alone.
    const auto before = fileSizes(folder.path());
    other->removeDatabase("Excl");
    EXPECT_LT(fileSizes(folder.path()).size(), before.size());
    EXPECT_DB_ERROR(30015, other->open("Excl", 1, nullptr));
}

TEST_F(StorageTest, UniqueNamesCountRepeatsWithinOneSecond) {
    setenv("TZ", "UTC", 1);
    tzset();
    // The names carry the time to the second, so the three calls have to fall into the same one.
    // If the clock moves on between them, the round is repeated, up to five times.
    for (int attempt = 0; attempt < 5; ++attempt) {
        char a[80] = "Job", b[80] = "Job", c[80] = "Job", bare[80] = "";
        storage->makeUniqueName(a);
        storage->makeUniqueName(b);
        storage->makeUniqueName(c);
        // The third name must begin with the whole first name; if it does, both carry the same
        // stamp and differ by the added letter alone.
        if (std::strncmp(a, c, std::strlen(a)) != 0) continue;  // crossed a second
        std::time_t t = std::time(nullptr);
        char stamp[16];
        std::strftime(stamp, sizeof stamp, "%m%d_%H%M%S", std::gmtime(&t));
        EXPECT_EQ(0, std::strncmp(a, "Job_", 4));
        // "Job" and "_" take 4 characters and the stamp 11: four for the date, an underscore, six
        // for the time. Repeats within that second add "a", then "b".
        EXPECT_EQ(15u, std::strlen(a));
        EXPECT_EQ(std::string(a) + "a", b);
        EXPECT_EQ(std::string(a) + "b", c);
        storage->makeUniqueName(bare);
        // Without a base name the separator is left out too, so the stamp stands alone.
        EXPECT_EQ(11u, std::strlen(bare));
        char longName[80];
        std::memset(longName, 'x', 60);
        longName[60] = '\0';
        storage->makeUniqueName(longName);
        // The 60 characters are cut to 51. With the separator and the stamp that makes 63, so one
        // repeat letter still fits into the 64 bytes a job name may have.
        EXPECT_EQ(51u + 1 + 11, std::strlen(longName));
        return;
    }
    FAIL() << "clock kept crossing seconds";
}

TEST_F(StorageTest, TransactionsAndTheirBoundaries) {
    EXPECT_DB_ERROR(20039, storage->beginTransaction(0));
    // Abort is the one call that may be made at any time, so clean-up code need not know whether a
    // transaction is running. Commit and checkpoint without one are errors.
    storage->abortTransaction();  // nothing runs: no error, even closed
    createOpen("Tx");
    EXPECT_DB_ERROR(20047, storage->commitTransaction());
    EXPECT_DB_ERROR(20047, storage->checkpointTransaction());
    // Called with 1, begin starts no transaction: the flag stays 0. The calls with 0 are the ones
    // that set it.
    storage->beginTransaction(1);
    EXPECT_EQ(0, storage->getFlag());
    uint32_t rec[2] = {1, 2};
    // Puts one small record into the cache, so that each step after it can show whether it empties
    // the cache.
    auto fill = [&] { storage->getCache().insert(ObjectIdC(nullptr, 6, 1), rec, sizeof rec, 0xFFFF); };
    fill();
    storage->beginTransaction(0);
    EXPECT_EQ(1, storage->getFlag());
    EXPECT_EQ(0, storage->getCache().count());
    storage->beginTransaction(0);  // same task: nothing
    int32_t code = 0;
    std::string text;
    // A transaction belongs to the thread that began it. The error is caught inside the thread,
    // since an exception leaving a thread function ends the program, and the join makes code and
    // text ready to read afterwards.
    std::thread([&] {
        try {
            storage->beginTransaction(0);
        } catch (const DbErrorC& e) {
            code = e.getCode();
            text = e.getText();
        }
    }).join();
    EXPECT_EQ(20048, code);
    EXPECT_NE(std::string::npos,
              text.find("A concurring task (" + std::to_string(static_cast<int32_t>(storage->getTransactionTask())) +
                        " ) has already started a transaction.\n"));
    fill();
    // A checkpoint empties the cache like a commit but keeps the transaction running, as the flag
    // of 1 shows.
    storage->checkpointTransaction();
    EXPECT_EQ(0, storage->getCache().count());
    EXPECT_EQ(1, storage->getFlag());
    fill();
    storage->commitTransaction();
    EXPECT_EQ(0, storage->getCache().count());
    EXPECT_EQ(0, storage->getFlag());
    storage->beginTransaction(0);
    fill();
    storage->abortTransaction();
    EXPECT_EQ(0, storage->getCache().count());
    EXPECT_EQ(0, storage->getFlag());
    storage->beginTransaction(0);
    storage->close();  // aborts
    EXPECT_EQ(0, storage->getFlag());
}

TEST_F(StorageTest, AbortedTransactionLeavesEveryFileUnchanged) {
    createOpen("Hash");
    // Hashed with the job already open, so changes made by creating and opening it do not count.
    // No object is touched in between, so even the checkpoint must write nothing.
    const auto before = hashFolder(folder.path());
    storage->beginTransaction(0);
    storage->checkpointTransaction();
    storage->abortTransaction();
    EXPECT_EQ(before, hashFolder(folder.path()));
}

TEST_F(StorageTest, SecurityLevelParameter) {
    EXPECT_DB_ERROR(20039, storage->setParameter(u"SecurityLevel", u"LOW"));
    createOpen("Sec");
    // HIGH is the level of a freshly created job, before anything was set.
    EXPECT_EQ(std::u16string(u"HIGH"), storage->getParameter(u"SecurityLevel"));
    storage->setParameter(u"SecurityLevel", u"LOW");
    EXPECT_EQ(std::u16string(u"LOW"), storage->getParameter(u"SecurityLevel"));
    // Values and parameter names are both matched with their case, and a mismatch in either gives
    // the same error. An empty or null name is a separate one.
    EXPECT_DB_ERROR(20007, storage->setParameter(u"SecurityLevel", u"medium"));
    EXPECT_DB_ERROR(20007, storage->setParameter(u"securitylevel", u"LOW"));
    EXPECT_DB_ERROR(20016, storage->setParameter(u"", u"LOW"));
    EXPECT_DB_ERROR(20016, storage->getParameter(nullptr));
    // Reading an unknown parameter answers null, whereas setting one is an error.
    EXPECT_EQ(nullptr, storage->getParameter(u"Other"));
    storage->setParameter(u"SecurityLevel", u"MEDIUM");
    EXPECT_EQ(std::u16string(u"MEDIUM"), storage->getParameter(u"SecurityLevel"));
}

namespace {
// Stand-alone mapper that counts its living instances, so a test can see when the storage creates
// and deletes one. The remaining methods do nothing; the class id has to agree with the number
// under which its maker is registered.
struct CountingMapperC : ClassMapperI {
    static inline int live = 0;
    CountingMapperC() { ++live; }
    ~CountingMapperC() override { --live; }
    int32_t reservePrimaryKeys(uint32_t) override { return 0; }
    ObjectIdC getReservedObjectId() override { return ObjectIdC(); }
    void releaseReservedKey(ObjectIdC) override {}
    void Add(d_ObjectC*) override {}
    d_ObjectC* Find(const ObjectIdC&) override { return nullptr; }
    void Update(d_ObjectC*) override {}
    void DelByKey(ObjectIdC) override {}
    void resetState() override {}
    ExtentImplI* createExtentImpl() override { return nullptr; }
    uint32_t getClassId() override { return 41; }
};
}  // namespace

TEST_F(StorageTest, ClassMappersComeFromTheTable) {
    EXPECT_DB_ERROR(20039, storage->createClassMapper(4));
    createOpen("Map");
    // 0 and 43 lie outside the table of class numbers, unlike 41, which is used below.
    for (uint32_t id : {0u, 43u}) EXPECT_DB_ERROR(10003, storage->createClassMapper(id)) << id;
    // The maker is set through a static function and so applies to every storage in the process.
    // The last line of the test takes it out again, or later tests would get this mapper.
    KS7StorageC::setMapperMaker(41, [](KS7StorageC&) -> ClassMapperI* { return new CountingMapperC(); });
    ClassMapperI* m = storage->createClassMapper(41);
    // Release hands the mapper back without deleting it: the next request for 41 returns the same
    // pointer, and the count stays at 1. The storage remains its owner until close, after which m
    // must not be used.
    storage->releaseClassMapper(m);
    EXPECT_EQ(m, storage->createClassMapper(41));
    EXPECT_EQ(1, CountingMapperC::live);
    storage->close();
    EXPECT_EQ(0, CountingMapperC::live);  // close deletes the mappers
    openJob(*storage, "Map");
    storage->createClassMapper(41);
    EXPECT_EQ(1, CountingMapperC::live);
    KS7StorageC::setMapperMaker(41, nullptr);
}

TEST_F(StorageTest, VersionFlagsAndGlobalSetName) {
    createOpen("Later");
    storage->setEngineFlag(0, false);  // the connection's destructor
    EXPECT_EQ(0x1000005Bu, storage->getVersion());
    EXPECT_EQ(0, storage->suppressWrittenIds());
    EXPECT_STREQ("GLOBAL_TRAFO_SET", storage->getGlobalTrafoSetName());
}

// ---------------------------------------------------------------------------------------
// Two processes: the child holds a job open until it is killed.

TEST(StorageChild, HoldJob) {
    // Runs as a real test only in the process that the next test starts, which sets this variable.
    // In an ordinary run it is skipped, since it would otherwise never end.
    const char* dir = std::getenv("DBS_CHILD_FOLDER");
    if (!dir) GTEST_SKIP() << "helper of the two-process test";
    KS7StorageC s;
    s.connect(dir);
    s.open("Held", 1, nullptr);
    // Written only after the open has succeeded, so the parent knows the job is held once the file
    // appears. The temporary stream is closed at the end of the statement.
    std::ofstream(std::string(dir) + "/ready") << "1";
    // pause returns after a handled signal, hence the loop. The storage's destructor is never
    // reached, so the job is not closed in an orderly way.
    for (;;) pause();
}

TEST(StorageProcesses, SecondProcessWaitsUntilTheHolderDies) {
    WorkFolder folder;
    {
        // Lives in a block of its own, so that the parent holds nothing when the child opens the
        // job.
        KS7StorageC s;
        s.connect(folder.path().c_str());
        s.createDatabase("Held");
    }
    const pid_t child = spawnSelf("StorageChild.HoldJob", {{"DBS_CHILD_FOLDER", folder.path()}});
    ASSERT_GT(child, 0);
    // Kept in a variable and asserted only after the child has been killed and waited for. An
    // assertion here would leave the test at once and the child running.
    const bool ready = waitForFile(folder.path() + "/ready", 20000);
    KS7StorageC s;
    s.connect(folder.path().c_str());
    if (ready) {
        DbErrorC e = errorOf([&] { s.open("Held", 1, nullptr); });
        // The same code as for a second open in one storage; the text tells them apart, as it
        // carries the store's own result 3330.
        EXPECT_EQ(20040, e.getCode());
        EXPECT_NE(std::string::npos, e.getText().find("returned 3330 "));
    }
    kill(child, SIGKILL);
    // A negative result is the number of the signal that ended the child. Waiting also makes sure
    // that the process is gone before the job is opened again.
    EXPECT_EQ(-SIGKILL, waitChild(child));
    ASSERT_TRUE(ready);
    std::filesystem::remove(folder.path() + "/ready");
    s.open("Held", 1, nullptr);
    EXPECT_EQ(1u, s.getOpenDatabaseHandle());
}

TEST_F(StorageTest, GlobalTransformationSetUsesTheWorkDatabase) {
    // Without the folder's transformation-set file the security level cannot be set: the
    // failed open leaves the storage closed.
    EXPECT_DB_ERROR(30008, storage->open("GLOBAL_TRAFO_SET", 1, nullptr));
    // Creates the transformation-set file whose absence made the open above fail.
    ASSERT_EQ(0, KS7_CreateWorkDbTrafoSet(0));
    const auto withSet = fileSizes(folder.path());
    storage->open("GLOBAL_TRAFO_SET", 1, nullptr);
    // 0 is a valid handle here and means the work database; a closed storage reports -1. There is
    // no job in it, so the job key is 0.
    EXPECT_EQ(0, storage->getProjectHandle());
    EXPECT_EQ(0u, storage->getJobKey());
    // The store reads no level for the work database (handle 0): the answer is null.
    EXPECT_EQ(nullptr, storage->getParameter(u"SecurityLevel"));
    EXPECT_DB_ERROR(30016, storage->removeDatabase("GLOBAL_TRAFO_SET"));
    storage->close();
    EXPECT_EQ(-1, storage->getProjectHandle());
    // Removal is refused while the set is open, as for an ordinary job, and deletes files once it
    // is closed.
    storage->removeDatabase("GLOBAL_TRAFO_SET");
    EXPECT_LT(fileSizes(folder.path()).size(), withSet.size());
}

TEST_F(StorageTest, CacheEntryReleasesTheMembersOfItsRecord) {
    createOpen("Blobs");
    // A technical-point record as a read hands it out: its property bag on the C heap is the
    // cache's to free (ASan reports a leak otherwise).
    KS7_TECHPOINT rec{};
    rec.key = 5;
    rec.dataBlockLength = 4;
    // Must come from malloc, because the cache releases the block as C heap memory. After the
    // insert the test no longer frees it.
    rec.dataBlock = static_cast<uint8_t*>(std::malloc(4));
    std::memcpy(rec.dataBlock, "bag!", 4);
    // The id is class 2 and key 5, the key matching the record's own. The class number tells the
    // cache what kind of record it holds, and with that which members need freeing.
    storage->getCache().insert(ObjectIdC(nullptr, 2, 5), &rec, sizeof rec,
                               static_cast<uint16_t>(storage->getProjectHandle()));
    const auto* e = storage->getCache().find(ObjectIdC(nullptr, 2, 5));
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(0, std::memcmp(static_cast<const KS7_TECHPOINT*>(e->getData())->dataBlock, "bag!", 4));
    storage->beginTransaction(0);  // clears the cache
    EXPECT_EQ(0, storage->getCache().count());
}

// A reader's project that a writer joined turns read-only again when the writer leaves: the
// reader's storage writes nothing from then on (a table it would create is refused), and
// while both were open the project could write.
TEST_F(StorageTest, AReadersProjectIsReadOnlyAgainWhenItsWriterLeaves) {
    createJob(*storage, "Shared");
    openJob(*storage, "Shared", 1);  // read-only: the project opens for reading
    const uint16_t h = handle();
    // The project is selected first, because the context asked about is that of the currently
    // selected project. The check concerns table 5, the one created further down.
    auto refusesWrites = [&] {
        EXPECT_EQ(KS7_SelectProject(h), 0);
        return KS7_RefusesWrites(KS7_CurrentContext(), 5);
    };
    EXPECT_TRUE(refusesWrites());
    connectOther();
    openJob(*other, "Shared", 2);
    // The writer joins the project already open for reading instead of opening a second one, so
    // its right to write shows up under the reader's handle as well.
    EXPECT_EQ(other->getProjectHandle(), storage->getProjectHandle());
    EXPECT_FALSE(refusesWrites());
    other->close();
    EXPECT_TRUE(refusesWrites());
    // Table creation acts on the selected project, so the selection must have worked before the
    // refusal can mean anything.
    ASSERT_EQ(KS7_SelectProject(h), 0);
    EXPECT_EQ(KS7_CreateTable(5), KS7_RC_CREATE_FAILED);
    // A writer that leaves a project another writer still holds leaves it writable.
    openJob(*other, "Shared", 2);
    // A second writer beside the other storage. When it leaves, one writer remains, so the project
    // must not fall back to read-only.
    KS7StorageC third;
    connectStorage(third, folder.path());
    openJob(third, "Shared", 2);
    third.close();
    EXPECT_FALSE(refusesWrites());
}

// A record the storage's cache holds keeps members the store handed out; a project closed
// under the storage (by the store itself) still lets the cache free them (ASan reports a
// leak otherwise).
TEST_F(StorageTest, CacheEntryOfAProjectClosedUnderTheStorageFreesItsMembers) {
    createOpen("Blobs");
    const uint16_t h = handle();
    KS7_TECHPOINT rec{};
    rec.key = 5;
    rec.dataBlockLength = 4;
    rec.dataBlock = static_cast<uint8_t*>(std::malloc(4));
    std::memcpy(rec.dataBlock, "bag!", 4);
    storage->getCache().insert(ObjectIdC(nullptr, 2, 5), &rec, sizeof rec, h);
    // Closes the project directly in the store, without the storage knowing; its cache still holds
    // the record and the block that belongs to it.
    ASSERT_EQ(KS7_Close(h), 0);
    EXPECT_EQ(KS7_SelectProject(h), KS7_RC_NO_PROJECT);
    // Freeing the members must not depend on the project still being there to select.
    storage->getCache().clear();
    EXPECT_EQ(0, storage->getCache().count());
}
