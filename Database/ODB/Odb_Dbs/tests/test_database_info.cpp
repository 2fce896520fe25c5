// Database information, sizes, the file walk and the primary-key reserve on real job
// files in a temporary folder.
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_KS7Storage.h"
#include "dbs_fixture.h"
#include "table/KS7_TableOption.h"
#include "project/KS7_Projects.h"

using namespace ODM;
using namespace dbs_test;

namespace {

// Checks the storage's answers against sources the tests gather themselves: file sizes and names
// read from the disk, records written straight through the store, and a queue model of the key
// reserve. Each test starts in the fixture's folder and moves through the states a call depends
// on, unconnected, connected, job open, in a transaction, expecting a particular error code
// wherever a state is missing. A second connection stands in where the outcome depends on another
// holder of the job.
class InfoTest : public StorageFixture {
protected:
    // A job made through the store with its texts (UTF-8) filled.
    void createWithTexts(const char* base, const std::string& name, const std::string& creator,
                         const std::string& comment) {
        KS7_JOB job;
        KS7_ClearJob(&job);
        std::strcpy(job.baseName, base);
        // The texts go in without a length check and without their NUL, so callers must keep them
        // within the fields, and what follows each text is whatever the cleared record holds.
        std::memcpy(job.name, name.data(), name.size());
        std::memcpy(job.creator, creator.data(), creator.size());
        std::memcpy(job.comment, comment.data(), comment.size());
        job.attrB = 7;
        job.attrC = 9;
        job.attrJ = 61000.5;
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_EQ(0, KS7_Create(&job));
    }
    // Sum of st_size over the folder's files whose name up to the last dot is the job's.
    uint64_t oracleSize(const std::string& base) {
        uint64_t sum = 0;
        for (const auto& [rel, size] : fileSizes(folder.path())) {
            // The stem drops the folder part and the last extension: "Sized.X18" counts for
            // "Sized", while a file of "Sized2" does not.
            const std::string stem = std::filesystem::path(rel).stem().string();
            if (stem == base) sum += size;
        }
        return sum;
    }
};

// Counts units, not bytes: 32 units of three bytes make 96 bytes, 64 make 192.
std::string repeat(const char* unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
}

// Turns the record's array into a string, so that EXPECT_EQ compares characters and not addresses.
std::u16string wide(const char16_t* s) { return s; }

}  // namespace

TEST_F(InfoTest, EnumerationGivesEveryJobWithItsTexts) {
    DatabaseInfoC info;
    // Asking for the next entry is an error until a first one was found. An empty folder starts no
    // enumeration, so the same code comes again after it, and also once a walk has run to its end.
    EXPECT_DB_ERROR(20011, storage->getNextDatabaseInfo(info));
    EXPECT_FALSE(storage->getFirstDatabaseInfo(info));  // empty folder
    EXPECT_DB_ERROR(20011, storage->getNextDatabaseInfo(info));

    // "€" is three bytes in UTF-8: each text fills its field to the last byte before the NUL.
    const std::string name = repeat("\xE2\x82\xAC", 32), creator = repeat("\xE2\x82\xAC", 32),
                      comment = repeat("\xE2\x82\xAC", 64);
    const char* bases[] = {"JobA", "JobB", "JobC"};
    for (const char* b : bases) createWithTexts(b, name, creator, comment);
    storage->releaseFolderProjects(true);

    // A set, because the order in which the jobs come is not part of what is tested.
    std::set<std::string> seen;
    for (bool more = storage->getFirstDatabaseInfo(info); more; more = storage->getNextDatabaseInfo(info)) {
        seen.insert(info.m_szDatabaseName);
        EXPECT_EQ(std::u16string(32, u'\u20AC'), wide(info.m_wszJobName));
        EXPECT_EQ(std::u16string(32, u'\u20AC'), wide(info.m_wszCreator));
        EXPECT_EQ(std::u16string(64, u'\u20AC'), wide(info.m_wszComment));
        EXPECT_EQ(7u, info.m_ulNumber1);
        EXPECT_EQ(9u, info.m_ulNumber2);
        // The third number is the access status, 0 here as no connection has the job open.
        EXPECT_EQ(0u, info.m_ulNumber3);
        EXPECT_DOUBLE_EQ(61000.5, info.m_dDate);
    }
    EXPECT_EQ((std::set<std::string>{"JobA", "JobB", "JobC"}), seen);
    EXPECT_DB_ERROR(20011, storage->getNextDatabaseInfo(info));

    // The access status shows the strongest holder.
    connectOther();
    // The other connection holds JobB in mode 3, so a fresh enumeration must report 3 for JobB and
    // still 0 for JobA.
    openJob(*other, "JobB", 3);
    std::map<std::string, uint32_t> access;
    for (bool more = storage->getFirstDatabaseInfo(info); more; more = storage->getNextDatabaseInfo(info))
        access[info.m_szDatabaseName] = info.m_ulNumber3;
    EXPECT_EQ(3u, access["JobB"]);
    EXPECT_EQ(0u, access["JobA"]);
}

// The store accepts the broken bytes at creation; the refusal comes when the enumeration turns the
// name into UTF-16.
TEST_F(InfoTest, BadJobTextIsRefusedNotOverread) {
    createWithTexts("Bad", "ok\xC3", "c", "d");  // a lead byte without its continuation
    storage->releaseFolderProjects(true);
    DatabaseInfoC info;
    EXPECT_DB_ERROR(30009, storage->getFirstDatabaseInfo(info));
}

TEST_F(InfoTest, SizesMatchTheFilesOnDisk) {
    // Neither object is connected, yet the 97-character name gives 20042 and the short one 20038:
    // the name is checked before the connection.
    EXPECT_DB_ERROR(20042, KS7StorageC().getSizeOfDatabase(std::string(97, 'x').c_str()));
    EXPECT_DB_ERROR(20038, KS7StorageC().getSizeOfDatabase("Sized"));
    createJob(*storage, "Sized");
    const uint64_t closedSize = oracleSize("Sized");
    ASSERT_GT(closedSize, 0u);
    EXPECT_EQ(closedSize, storage->getSizeOfDatabase("Sized"));
    // A job without a code list has size 0, whereas a name with no job behind it is an error.
    EXPECT_EQ(0u, storage->getSizeOfCodeList("Sized"));  // no code list file
    EXPECT_DB_ERROR(30015, storage->getSizeOfCodeList("Unlisted"));
    EXPECT_DB_ERROR(20039, storage->getSizeOfOpenDatabase("Sized"));
    EXPECT_DB_ERROR(20039, storage->getSize());

    openJob(*storage, "Sized");
    // The size by name is for closed jobs only: an open one is refused for its own connection and
    // for another one alike. The open-database call is the counterpart and works from the other
    // connection too.
    EXPECT_DB_ERROR(30016, storage->getSizeOfDatabase("Sized"));
    connectOther();
    EXPECT_DB_ERROR(30016, other->getSizeOfDatabase("Sized"));
    // The files are measured again instead of reusing closedSize, so the test does not assume that
    // opening leaves their sizes alone.
    EXPECT_EQ(oracleSize("Sized"), other->getSizeOfOpenDatabase("Sized"));
    EXPECT_EQ(oracleSize("Sized"), storage->getSize());
    storage->closeAllProjectFiles();
}

TEST_F(InfoTest, FileWalkEndsAfterTheLastFile) {
    createJob(*storage, "Walk");
    std::set<std::string> expected;
    for (const auto& [rel, size] : fileSizes(folder.path()))
        if (std::filesystem::path(rel).stem() == "Walk") expected.insert((std::filesystem::path(folder.path()) / rel).string());
    // The second walk starts again with next false and must give the same files, so reaching the
    // end leaves nothing behind that spoils a new walk.
    for (int walk = 0; walk < 2; ++walk) {
        std::set<std::string> got;
        DbFileInfoRecordC file;
        bool next = false;
        int guard = 0;
        // The guard ends a walk that never finishes: the hundredth file found stops the loop
        // before it is recorded.
        while (storage->getFileOfDatabase("Walk", file, next) && ++guard < 100) {
            EXPECT_EQ(1, file.m_ucKind);
            got.insert(file.m_szFileName);
            next = true;
        }
        EXPECT_EQ(expected, got) << "walk " << walk;
    }
    DbFileInfoRecordC file;
    // An unknown job simply has no files and gives false, unlike an open job, which is an error.
    EXPECT_FALSE(storage->getFileOfDatabase("Nothing", file, false));
    EXPECT_FALSE(storage->queryReserved("Walk", file, false));
    openJob(*storage, "Walk");
    EXPECT_DB_ERROR(30016, storage->getFileOfDatabase("Walk", file, false));
}

TEST_F(InfoTest, IndexFilesAndTableOption) {
    DatabaseInfoC info;
    std::strcpy(info.m_szDatabaseName, "Idx");
    // The value 2 is refused as an argument with 20042; 1 passes that check and reaches the next
    // failure, 20001. Once a job is open, the same call gives 20040 instead.
    info.m_ulNumber1 = 2;
    EXPECT_DB_ERROR(20042, storage->createIndexFiles(info, 0));
    info.m_ulNumber1 = 1;
    EXPECT_DB_ERROR(20001, storage->createIndexFiles(info, 0));
    EXPECT_DB_ERROR(20001, storage->createGlobalIndexFiles(0));
    // The number is stored as the whole option word, and the word belongs to the process, not to a
    // connection, which is why a static call reads it back.
    storage->setEngineFlag(5, true);
    EXPECT_EQ(5u, KS7StorageC::getTableOption());
    EXPECT_EQ(5u, KS7_TableOption());  // the record store's word
    createJob(*storage, "Idx");
    openJob(*storage, "Idx");
    EXPECT_DB_ERROR(20040, storage->createIndexFiles(info, 0));
    EXPECT_DB_ERROR(20040, storage->setEngineFlag(1, true));
    // With false the call must succeed even while a job is open, and below even without a
    // connection. It also puts the word back to 0 for the tests that follow in this process.
    storage->setEngineFlag(0, false);  // the connection's destructor: no check
    EXPECT_EQ(0u, KS7StorageC::getTableOption());
    KS7StorageC unconnected;
    unconnected.setEngineFlag(0, false);
}

// ---------------------------------------------------------------------------------------

TEST_F(InfoTest, KeyReserveChecksInOrder) {
    EXPECT_DB_ERROR(20039, storage->reservePrimaryKeys(3, 1));
    createJob(*storage, "Keys");
    openJob(*storage, "Keys", 1);  // read-only
    // Each operation names itself in the error's text.
    const struct {
        std::function<void()> call;
        const char* text;
    } calls[] = {
        {[&] { storage->reservePrimaryKeys(3, 1); }, "Cannot reserve pkey for class id 3 \n"},
        {[&] { storage->getReservedPrimaryKey(3); }, "Cannot get reserved pkey for class id 3 \n"},
        {[&] { storage->getNewPrimaryKey(3); }, "Cannot get pkey for class id 3 \n"},
    };
    for (const auto& c : calls) {
        const DbErrorC readOnly = errorOf(c.call);
        EXPECT_EQ(20041, readOnly.getCode()) << c.text;
        EXPECT_NE(std::string::npos, readOnly.getText().find(c.text)) << readOnly.getText();
    }
    // Even on a read-only job the key is put into the reserve as given, though the store never
    // handed out 11.
    storage->releaseReservedPrimaryKey(3, 11);  // no checks
    EXPECT_EQ(std::vector<uint32_t>{11}, storage->reservedKeys(3));
    storage->close();
    openJob(*storage, "Keys", 2);
    // The job is writable now, so the check that fails is the next one, the missing transaction.
    const DbErrorC e = errorOf([&] { storage->getNewPrimaryKey(3); });
    EXPECT_EQ(20047, e.getCode());
    EXPECT_NE(std::string::npos, e.getText().find("Cannot get pkey for class id 3 \n"));
    storage->beginTransaction(0);
    const DbErrorC job = errorOf([&] { storage->getNewPrimaryKey(4); });
    EXPECT_EQ(10003, job.getCode());
    EXPECT_NE(std::string::npos, job.getText().find("Cannot get pkey for class id 4 \n")) << job.getText();
    // Class 4 has nothing reserved, so the call goes on to draw a new key, and the error carries
    // that operation's text, not "Cannot get reserved pkey".
    const DbErrorC taken = errorOf([&] { storage->getReservedPrimaryKey(4); });
    EXPECT_EQ(10003, taken.getCode());
    EXPECT_NE(std::string::npos, taken.getText().find("Cannot get pkey for class id 4 \n")) << taken.getText();
    EXPECT_DB_ERROR(10003, storage->getNewPrimaryKey(4));
    EXPECT_DB_ERROR(10003, storage->getNewPrimaryKey(0));
    EXPECT_DB_ERROR(10003, storage->getNewPrimaryKey(43));
}

TEST_F(InfoTest, KeysFromTheStoreRiseAndPointsShareOneSequence) {
    createJob(*storage, "Rise");
    openJob(*storage, "Rise", 2);
    storage->beginTransaction(0);
    storage->reservePrimaryKeys(3, 4);
    const std::vector<uint32_t> keys = storage->reservedKeys(3);
    ASSERT_EQ(4u, keys.size());
    for (size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1], keys[i]);
    // The count is a level to fill up to, not a number to add: with 4 keys held, asking for 2
    // changes nothing.
    storage->reservePrimaryKeys(3, 2);  // holds enough: nothing drawn
    EXPECT_EQ(keys, storage->reservedKeys(3));
    // Classes 1 and 2 are drawn in turn, so a < b < c holds only if both take from the same rising
    // sequence.
    const uint32_t a = storage->getNewPrimaryKey(1), b = storage->getNewPrimaryKey(2), c = storage->getNewPrimaryKey(1);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    const uint32_t f1 = storage->getNewPrimaryKey(19), f2 = storage->getNewPrimaryKey(19);
    EXPECT_LT(f1, f2);
}

TEST_F(InfoTest, ReadOnlyDatabaseDrawsNoKey) {
    createJob(*storage, "Ro");
    openJob(*storage, "Ro", 2);
    storage->beginTransaction(0);
    // Two keys are drawn to learn the sequence's step, so that the test need not assume it is 1.
    const uint32_t first = storage->getNewPrimaryKey(3), second = storage->getNewPrimaryKey(3);
    storage->commitTransaction();
    storage->close();
    openJob(*storage, "Ro", 1);
    storage->beginTransaction(0);
    EXPECT_DB_ERROR(20041, storage->reservePrimaryKeys(3, 5));
    EXPECT_DB_ERROR(20041, storage->getReservedPrimaryKey(3));
    storage->releaseReservedPrimaryKey(3, 77);
    storage->abortTransaction();
    storage->close();
    openJob(*storage, "Ro", 2);
    storage->beginTransaction(0);
    // Had the keys been 5 and 6, this one must be 7: neither the refused calls nor the released 77
    // moved the sequence.
    EXPECT_EQ(second + (second - first), storage->getNewPrimaryKey(3));
}

TEST_F(InfoTest, KeyReserveFollowsAQueueModelPerClass) {
    createJob(*storage, "Fifo");
    openJob(*storage, "Fifo", 2);
    storage->beginTransaction(0);
    struct Op {
        char kind;  // 'n' reserve up to the count, 't' take, 'r' release, 's' new transaction
        int32_t classId;
        uint32_t value;
    };
    // For class 3, reserving a, b, c, taking a and releasing it twice leaves b, c, a. Reserving 2
    // adds nothing, three takes empty the queue, and the fourth draws a fresh d. At the end a
    // fresh e is reserved and d released behind it: e, d.
    const Op ops[] = {
        {'n', 3, 3}, {'t', 3, 0}, {'r', 3, 0}, {'r', 3, 0}, {'n', 3, 2}, {'n', 6, 2}, {'t', 3, 0},
        {'t', 3, 0}, {'t', 3, 0}, {'t', 3, 0}, {'n', 1, 2}, {'t', 2, 0}, {'t', 1, 0}, {'s', 0, 0},
        {'t', 6, 0}, {'n', 3, 1}, {'r', 3, 0},
    };
    std::map<int32_t, std::deque<uint32_t>> model;
    std::map<int32_t, uint32_t> taken;    // last key handed out per class
    std::map<int32_t, uint32_t> highestOf;  // highest key seen per key sequence
    // Classes 1 and 2 share one highest key, so a fresh key for class 2 must also exceed those
    // reserved for class 1.
    auto sequence = [](int32_t c) { return c <= 2 ? 1 : c; };
    for (const Op& op : ops) {
        SCOPED_TRACE(std::string(1, op.kind) + std::to_string(op.classId));
        auto& m = model[op.classId];
        uint32_t& top = highestOf[sequence(op.classId)];
        switch (op.kind) {
        case 'n': {
            const size_t before = m.size();
            storage->reservePrimaryKeys(op.classId, static_cast<uint16_t>(op.value));
            const std::vector<uint32_t> now = storage->reservedKeys(op.classId);
            // With 3 held and 2 asked for, 3 stay; with none held and 2 asked for, there are 2.
            ASSERT_EQ(std::max<size_t>(before, op.value), now.size());
            for (size_t i = before; i < now.size(); ++i) {
                EXPECT_GT(now[i], top);  // fresh keys rise within the table
                top = now[i];
                m.push_back(now[i]);
            }
            break;
        }
        case 't': {
            const uint32_t k = storage->getReservedPrimaryKey(op.classId);
            // The oldest reserved key goes out first; only an empty reserve draws from the store.
            if (!m.empty()) {
                EXPECT_EQ(m.front(), k);
                m.pop_front();
            } else {
                EXPECT_GT(k, top);
                top = k;
            }
            taken[op.classId] = k;
            break;
        }
        case 'r':
            storage->releaseReservedPrimaryKey(op.classId, taken[op.classId]);
            // Releasing a key that is already in the reserve must not queue it twice.
            if (std::find(m.begin(), m.end(), taken[op.classId]) == m.end()) m.push_back(taken[op.classId]);
            break;
        case 's':
            storage->commitTransaction();
            storage->beginTransaction(0);
            // The reserve ends with its transaction. The highest keys are kept, so the next take
            // for class 6 must exceed the two keys dropped unused. The reference m is dead after
            // this line.
            model.clear();
            break;
        }
        // Every class in the model is compared, not just the one operated on, so a change leaking
        // into another class's reserve shows up.
        for (const auto& [cls, keys] : model)
            EXPECT_EQ(std::vector<uint32_t>(keys.begin(), keys.end()), storage->reservedKeys(cls));
    }
}

TEST_F(InfoTest, CreatedFromInformationReadsBack) {
    DatabaseInfoC in;
    std::strcpy(in.m_szDatabaseName, "FromInfo");
    in.m_ulNumber1 = 0x10003;  // the low halves are stored
    in.m_ulNumber2 = 4;
    in.m_aucFlags[2] = 0;
    storage->createDatabaseFromInfo(in);
    EXPECT_EQ(0, in.m_aucFlags[2]);
    DatabaseInfoC out;
    ASSERT_TRUE(storage->getFirstDatabaseInfo(out));
    EXPECT_STREQ("FromInfo", out.m_szDatabaseName);
    // 0x10003 keeps its low 16 bits, 0x0003.
    EXPECT_EQ(3u, out.m_ulNumber1);
    EXPECT_EQ(4u, out.m_ulNumber2);
    EXPECT_GT(out.m_dDate, 0.0);  // the store's clock
    EXPECT_FALSE(storage->getNextDatabaseInfo(out));
}

TEST_F(InfoTest, TransformationSetSizeOfTheOpenDatabase) {
    const d_Ref_AnyC all;
    // The missing connection is reported before the missing open database.
    EXPECT_DB_ERROR(20038, KS7StorageC().getSizeOfTrafoSet(all));
    EXPECT_DB_ERROR(20039, storage->getSizeOfTrafoSet(all));
    createJob(*storage, "Trafo");
    openJob(*storage, "Trafo");
    uint64_t expected = 0;  // the project's transformation-set table file, 0 when missing
    for (const auto& [rel, size] : fileSizes(folder.path()))
        if (rel == "Trafo.X18") expected = size;
    EXPECT_EQ(expected, storage->getSizeOfTrafoSet(all));
}
