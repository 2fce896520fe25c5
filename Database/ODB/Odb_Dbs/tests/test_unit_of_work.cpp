// The unit of work on real job files: class order of writes and deletes, the checks of
// commit and undo, and the undo of a commit that the record store refused part-way, read
// back by a fresh process.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_Points.h"
#include "ODM_Transaction.h"
#include "dbs_fixture.h"

using namespace ODM;
using dbs_test::StorageFixture;

namespace {

// ---------------------------------------------------------------------------------------
// Order: mappers that record what the unit of work asks of them.

std::vector<std::string> g_calls;

template <uint32_t ClassId>
class RecordingMapperC : public ClassMapperI {
public:
    explicit RecordingMapperC(KS7StorageC&) {}
    int32_t reservePrimaryKeys(uint32_t count) override {
        g_calls.push_back("reserve " + std::to_string(ClassId) + " " + std::to_string(count));
        return 0;
    }
    ObjectIdC getReservedObjectId() override { return ObjectIdC(nullptr, ClassId, ++m_ulNext); }
    void releaseReservedKey(ObjectIdC) override {}
    void Add(d_ObjectC* o) override { g_calls.push_back("add " + name(o->peekOid())); }
    d_ObjectC* Find(const ObjectIdC&) override { return nullptr; }
    void Update(d_ObjectC* o) override { g_calls.push_back("update " + name(o->peekOid())); }
    void DelByKey(ObjectIdC id) override { g_calls.push_back("delete " + name(id)); }
    void resetState() override { g_calls.push_back("reset " + std::to_string(ClassId)); }
    ExtentImplI* createExtentImpl() override { return nullptr; }
    uint32_t getClassId() override { return ClassId; }
    void onTransactionEnd() override {}

private:
    static std::string name(const ObjectIdC& id) {
        return std::to_string(id.getClassId()) + ":" + std::to_string(id.getKey());
    }
    uint32_t m_ulNext = 0;
};

template <uint32_t ClassId>
ClassMapperI* recordingMaker(KS7StorageC& s) {
    return new RecordingMapperC<ClassId>(s);
}

class UnitOfWorkTest : public StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        dbs_test::createJob(*storage, "Uow");
        dbs_test::openJob(*storage, "Uow", 2);
        g_calls.clear();
    }
    void TearDown() override {
        for (uint32_t id : {12u, 2u, 42u}) KS7StorageC::setMapperMaker(id, nullptr);
        StorageFixture::TearDown();
    }
};

// A plain object of a class: only its id's class matters to the order.
struct Plain : d_ObjectC {
    explicit Plain(uint32_t classId) : d_ObjectC(classId) {}
};

TEST_F(UnitOfWorkTest, RankTableOrdersClassesAndPlacesScansAfterWhatTheyReferTo) {
    const int32_t* ranks = storage->getClassWriteOrder();
    ASSERT_EQ(ranks, storage->getClassWriteOrder());  // one table per storage
    const std::pair<uint32_t, int32_t> expected[] = {{12, 45}, {28, 95}, {4, 100}, {1, 600}, {2, 700},
                                                     {9, 800}, {30, 810}, {34, 820}, {33, 830}, {6, 850},
                                                     {41, 2600}, {42, 3000}, {0, 10000}};
    for (const auto& [classId, rank] : expected) EXPECT_EQ(rank, ranks[classId]) << "class " << classId;
}

TEST_F(UnitOfWorkTest, WritesAscendAndDeletesDescendByRankKeepingListOrder) {
    KS7StorageC::setMapperMaker(12, &recordingMaker<12>);
    KS7StorageC::setMapperMaker(2, &recordingMaker<2>);
    KS7StorageC::setMapperMaker(42, &recordingMaker<42>);
    Plain attachment(42), ellipsoid1(12), point(2), ellipsoid2(12);
    UnitOfWorkC unit(nullptr, false);
    unit.m_vecNew = {&attachment, &ellipsoid1, &point, &ellipsoid2};
    unit.m_vecDeleted = {ObjectIdC(nullptr, 12, 5), ObjectIdC(nullptr, 42, 6), ObjectIdC(nullptr, 2, 7),
                         ObjectIdC(nullptr, 12, 8)};
    storage->beginTransaction(0);
    storage->commitUnitOfWork(&unit, 1);
    const std::vector<std::string> expected = {
        "reserve 12 2", "add 12:1", "add 12:2", "reset 12", "reserve 2 1", "add 2:1", "reset 2",
        "reserve 42 1", "add 42:1", "reset 42",
        "delete 42:6", "reset 42", "delete 2:7", "reset 2", "delete 12:8", "delete 12:5", "reset 12"};
    EXPECT_EQ(expected, g_calls);
    // Written ids in write order; every written object is stored and unchanged.
    ASSERT_EQ(4u, unit.m_vecWrittenNew.size());
    EXPECT_EQ(42u, unit.m_vecWrittenNew.back().getClassId());
    EXPECT_EQ(4u, unit.m_vecWrittenDeleted.size());
    EXPECT_EQ(uint32_t(d_ObjectC::STATE_CLEAN), attachment.getState());
    storage->abortTransaction();
}

// The reserve counts in 16 bits: a class of more new objects than that reserves their keys
// a run of at most 65535 at a time, each run when the one before is used up, and every
// object is added in list order.
TEST_F(UnitOfWorkTest, MoreNewObjectsOfAClassThanOneReserveHoldsAreReservedInRuns) {
    KS7StorageC::setMapperMaker(12, &recordingMaker<12>);
    const size_t n = 2 * 65535 + 5;
    std::vector<Plain> objects(n, Plain(12));
    UnitOfWorkC unit(nullptr, false);
    for (Plain& o : objects) unit.m_vecNew.push_back(&o);
    storage->beginTransaction(0);
    storage->commitUnitOfWork(&unit, 0);
    std::vector<std::string> reserves;
    size_t adds = 0;
    for (size_t i = 0; i < g_calls.size(); ++i) {
        if (g_calls[i].rfind("reserve ", 0) == 0) reserves.push_back(g_calls[i] + " before " + std::to_string(adds));
        if (g_calls[i].rfind("add ", 0) == 0 && g_calls[i] == "add 12:" + std::to_string(adds + 1)) ++adds;
    }
    EXPECT_EQ((std::vector<std::string>{"reserve 12 65535 before 0", "reserve 12 65535 before 65535",
                                        "reserve 12 5 before 131070"}),
              reserves);
    EXPECT_EQ(n, adds);
    storage->abortTransaction();
}

// A mapper of class 12 on the storage's real key reserve whose added objects give their key
// back to the reserve, two of every three (as a technical point does that joins the record of its
// abstract point).
std::vector<uint32_t> g_givenBack;
class GivingBackMapperC : public RecordingMapperC<12> {
public:
    explicit GivingBackMapperC(KS7StorageC& s) : RecordingMapperC<12>(s), m_oStorage(s) {}
    int32_t reservePrimaryKeys(uint32_t count) override {
        m_oStorage.reservePrimaryKeys(12, static_cast<uint16_t>(count));
        return 0;
    }
    ObjectIdC getReservedObjectId() override { return ObjectIdC(nullptr, 12, m_oStorage.getReservedPrimaryKey(12)); }
    void Add(d_ObjectC* o) override {
        if (++m_uAdds % 3 != 0) {
            g_givenBack.push_back(o->peekOid().getKey());
            m_oStorage.releaseReservedPrimaryKey(12, o->peekOid().getKey());
        }
    }

private:
    KS7StorageC& m_oStorage;
    size_t m_uAdds = 0;
};
ClassMapperI* givingBackMaker(KS7StorageC& s) { return new GivingBackMapperC(s); }

// Keys given back during a run wait behind the next run's keys, as behind one reserve of
// them all: the objects take the keys the reserve held first, then the table's next numbers
// in order, the table's counter moves on by their count, and what was given back stays in
// the reserve in the order it came, more keys than one reservation counts.
TEST_F(UnitOfWorkTest, KeysGivenBackDuringARunOfTheReserveAreNotTakenByTheNextRun) {
    KS7StorageC::setMapperMaker(12, &givingBackMaker);
    g_givenBack.clear();
    const size_t n = 2 * 65535 + 5;
    const std::vector<uint32_t> held = {900001, 900003, 900002};
    std::vector<Plain> objects(n, Plain(12));
    UnitOfWorkC unit(nullptr, false);
    for (Plain& o : objects) unit.m_vecNew.push_back(&o);
    storage->beginTransaction(0);
    for (uint32_t key : held) storage->releaseReservedPrimaryKey(12, key);
    storage->commitUnitOfWork(&unit, 0);
    for (size_t i = 0; i < held.size(); ++i) ASSERT_EQ(held[i], objects[i].peekOid().getKey()) << "object " << i;
    const uint32_t base = objects[held.size()].peekOid().getKey();
    ASSERT_LT(base, held[0]);
    for (size_t i = held.size(); i < n; ++i)
        ASSERT_EQ(base + (i - held.size()), objects[i].peekOid().getKey()) << "object " << i;
    EXPECT_EQ(base + (n - held.size()), storage->getNewPrimaryKey(12));
    EXPECT_EQ(g_givenBack, storage->reservedKeys(12));
    EXPECT_EQ(n - n / 3, g_givenBack.size());
    // A reserve that holds more keys than a reservation counts holds enough for one.
    EXPECT_NO_THROW(storage->reservePrimaryKeys(12, 1));
    EXPECT_EQ(g_givenBack, storage->reservedKeys(12));
    EXPECT_EQ(g_givenBack.front(), storage->getReservedPrimaryKey(12));
    storage->abortTransaction();
}

TEST_F(UnitOfWorkTest, CollectFlagOtherThanOneRecordsNothing) {
    KS7StorageC::setMapperMaker(12, &recordingMaker<12>);
    Plain ellipsoid(12);
    UnitOfWorkC unit(nullptr, false);
    unit.m_vecNew = {&ellipsoid};
    unit.m_vecDeleted = {ObjectIdC(nullptr, 12, 5)};
    storage->beginTransaction(0);
    storage->commitUnitOfWork(&unit, 2);
    EXPECT_TRUE(unit.m_vecWrittenNew.empty());
    EXPECT_TRUE(unit.m_vecWrittenDeleted.empty());
    g_calls.clear();
    storage->rollbackUnitOfWork(&unit, 0);  // flag 0: nothing is undone
    EXPECT_TRUE(g_calls.empty());
    storage->abortTransaction();
}

TEST_F(UnitOfWorkTest, ChecksOfCommitAndUndo) {
    UnitOfWorkC unit(nullptr, false);
    EXPECT_DB_ERROR(20047, storage->commitUnitOfWork(&unit, 1));
    EXPECT_DB_ERROR(20047, storage->rollbackUnitOfWork(&unit, 1));
    storage->beginTransaction(0);
    const DbErrorC e = dbs_test::errorOf([&] { storage->commitUnitOfWork(nullptr, 1); });
    EXPECT_EQ(20003, e.getCode());
    EXPECT_NE(std::string::npos, std::string(e.what()).find("UnitOfWorkC        = NULL\n"));
    EXPECT_DB_ERROR(20003, storage->rollbackUnitOfWork(nullptr, 1));
    // A class without a mapper.
    Plain unmapped(43);
    unit.m_vecNew = {&unmapped};
    EXPECT_DB_ERROR(10003, storage->commitUnitOfWork(&unit, 1));
    storage->abortTransaction();
    storage->close();
    EXPECT_DB_ERROR(20039, storage->commitUnitOfWork(&unit, 1));
    EXPECT_DB_ERROR(20039, storage->rollbackUnitOfWork(&unit, 1));
}

TEST_F(UnitOfWorkTest, PendingAbstractPointQueue) {
    AbstractPointC a(u"A"), b(u"B");
    storage->addPendingAbstractPoint(&a);
    storage->addPendingAbstractPoint(nullptr);
    storage->addPendingAbstractPoint(&b);
    EXPECT_FALSE(storage->removePendingAbstractPoint(nullptr));
    EXPECT_TRUE(storage->removePendingAbstractPoint(&b));
    EXPECT_FALSE(storage->removePendingAbstractPoint(&b));
    storage->addPendingAbstractPoint(&b);
    EXPECT_EQ(&a, storage->popPendingAbstractPoint());
    // A queued point that no modified technical point refers to fails the commit.
    storage->beginTransaction(0);
    UnitOfWorkC unit(nullptr, false);
    const DbErrorC e = dbs_test::errorOf([&] { storage->commitUnitOfWork(&unit, 1); });
    EXPECT_EQ(20026, e.getCode());
    EXPECT_NE(std::string::npos, std::string(e.what()).find("not refered to by any TechnicalPoint"));
    storage->abortTransaction();
    EXPECT_EQ(nullptr, storage->popPendingAbstractPoint());  // the abort empties the queue
}

// The queue against a vector searched and erased in place (what a queue of waiting points
// means): random pushes (points queued twice among them), removals, pops and look-ups agree
// at every step, and a queue of distinct points looks at no slot beyond the ones it hands out.
TEST(PendingPointsModel, AgreesWithASearchedVector) {
    // Real points: the queue keeps its marks on them.
    std::vector<std::unique_ptr<AbstractPointC>> pool;
    std::vector<AbstractPointC*> points;
    for (int i = 0; i < 12; ++i) points.push_back(pool.emplace_back(std::make_unique<AbstractPointC>()).get());
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::srand(seed);
        PendingPointsT queue;
        std::vector<AbstractPointC*> model;
        for (int step = 0; step < 400; ++step) {
            if (std::rand() % 40 == 0) {  // an emptying: the points' marks no longer count
                queue.clear();
                model.clear();
                continue;
            }
            AbstractPointC* p = points[size_t(std::rand()) % points.size()];
            switch (std::rand() % 4) {
            case 0: queue.push(p); model.push_back(p); break;
            case 1: {
                auto it = std::find(model.begin(), model.end(), p);
                const bool inModel = it != model.end();
                if (inModel) model.erase(it);
                ASSERT_EQ(inModel, queue.remove(p)) << "seed " << seed << " step " << step;
                break;
            }
            case 2: {
                AbstractPointC* first = model.empty() ? nullptr : model.front();
                if (!model.empty()) model.erase(model.begin());
                ASSERT_EQ(first, queue.pop()) << "seed " << seed << " step " << step;
                break;
            }
            default:
                ASSERT_EQ(std::find(model.begin(), model.end(), p) != model.end(), queue.contains(p));
            }
        }
        for (AbstractPointC* p : model) ASSERT_EQ(p, queue.pop());
        EXPECT_EQ(nullptr, queue.pop());
    }
    PendingPointsT queue;
    const size_t n = 10000;
    std::vector<AbstractPointC*> many(n);
    for (size_t i = 0; i < n; ++i) many[i] = pool.emplace_back(std::make_unique<AbstractPointC>()).get();
    for (AbstractPointC* p : many) queue.push(p);
    for (size_t i = 0; i < n; i += 2) ASSERT_TRUE(queue.remove(many[i]));  // as technical points take theirs
    for (size_t i = 1; i < n; i += 2) ASSERT_EQ(many[i], queue.pop());
    EXPECT_EQ(nullptr, queue.pop());
    EXPECT_LE(queue.slotSteps(), n / 2);  // the holes passed once, not a search per point
}

// ---------------------------------------------------------------------------------------
// Through the object layer: stations (class 41) on real files.

GpsReferenceStationC* newStation(d_DatabaseC* db, uint16_t value, const d_RefC<TechnicalPointC>& tp) {
    auto* station = new (db) GpsReferenceStationC();
    station->setFirstValue(value);
    if (!tp.is_null()) station->setTechnicalPoint(tp);
    return station;
}

// Helper of the fresh-process read: prints "key=value" of every station key it is given
// (value -1 for a key that is not found).
TEST(UnitOfWorkChild, ReadStations) {
    const char* dir = std::getenv("DBS_UOW_FOLDER");
    const char* keys = std::getenv("DBS_UOW_KEYS");
    if (!dir || !keys || !std::getenv("DBS_OUT")) GTEST_SKIP() << "helper of the fresh-process read";
    std::string result;
    {
        ConnectionC connection;
        auto database = dbs_test::openDatabase(connection, dir, "Uow", 1);
        d_TransactionC t;
        t.begin();
        for (const char* p = keys; *p;) {
            char* end = nullptr;
            const unsigned long key = std::strtoul(p, &end, 10);
            long value = -1;
            try {
                d_RefC<GpsReferenceStationC> ref(
                    d_Ref_AnyC(ObjectIdC(database->peekDbHandle(), 41, static_cast<uint32_t>(key))));
                if (GpsReferenceStationC* s = ref.ptr()) value = s->getFirstValue();
            } catch (const DbErrorC&) {
            }
            result += std::to_string(key) + "=" + std::to_string(value) + " ";
            p = *end ? end + 1 : end;
        }
        t.abort();
    }
    std::_Exit(dbs_test::writeChildOutput(result) ? 0 : 1);
}

class UnitOfWorkObjectTest : public ::testing::Test {
protected:
    // Keys -> first value as a fresh process reads them.
    std::string readInChild(const std::vector<uint32_t>& keys) {
        std::string list;
        for (uint32_t k : keys) list += (list.empty() ? "" : ",") + std::to_string(k);
        return dbs_test::childOutput("UnitOfWorkChild.ReadStations", folder.path(),
                                     {{"DBS_UOW_FOLDER", folder.path()}, {"DBS_UOW_KEYS", list}});
    }
    // A new job "Uow" in the folder (the fixture's when none is named), opened for writing on
    // connection.
    std::unique_ptr<d_DatabaseC> openNewJob(ConnectionC& connection, const std::string& in = {}) {
        const std::string& path = in.empty() ? folder.path() : in;
        {
            KS7StorageC creator;
            dbs_test::connectStorage(creator, path);
            dbs_test::createJob(creator, "Uow");
        }
        return dbs_test::openDatabase(connection, path, "Uow", 2);
    }
    // The transaction's new objects written through unit (which collects the written ids),
    // while the transaction's own unit keeps them.
    static void writeNewObjects(d_TransactionC& t, KS7StorageC& storage, UnitOfWorkC& unit) {
        UnitOfWorkC* own = t.peekUnitOfWork(unit.getDbHandle());
        ASSERT_NE(nullptr, own);
        unit.m_vecNew = own->m_vecNew;
        storage.commitUnitOfWork(&unit, 1);
    }
    // A point "S" committed in a transaction of its own; its key.
    static uint32_t commitStoredPoint(d_DatabaseC* db) {
        d_TransactionC t;
        t.begin();
        auto* ap = new (db) AbstractPointC(u"S");
        auto* tp = new (db) TechnicalPointC();
        tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
        t.checkpoint();
        const uint32_t key = tp->getOid().getKey();
        t.commit();
        return key;
    }
    // n new technical points in db, the i-th on a new abstract point "Q<i>" at time i + 0.5;
    // the abstract points go to abstractPoints when given.
    static std::vector<TechnicalPointC*> newPoints(d_DatabaseC* db, int n,
                                                   std::vector<AbstractPointC*>* abstractPoints = nullptr) {
        std::vector<TechnicalPointC*> points;
        for (int i = 0; i < n; ++i) {
            auto* ap = new (db) AbstractPointC(pointId(i).c_str());
            auto* tp = new (db) TechnicalPointC();
            tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
            tp->setTime(i + 0.5);
            if (abstractPoints) abstractPoints->push_back(ap);
            points.push_back(tp);
        }
        return points;
    }
    static std::u16string pointId(int i) {
        const std::string digits = std::to_string(i);
        return u"Q" + std::u16string(digits.begin(), digits.end());
    }
    dbs_test::WorkFolder folder;
};

// Commits two stations and returns their keys.
std::vector<uint32_t> commitTwo(d_DatabaseC* db) {
    d_TransactionC t;
    t.begin();
    GpsReferenceStationC* c = newStation(db, 100, {});
    GpsReferenceStationC* d = newStation(db, 200, {});
    t.checkpoint();  // writes them; the objects stay until the commit
    std::vector<uint32_t> keys = {c->getOid().getKey(), d->getOid().getKey()};
    t.commit();
    return keys;
}

void runUndoCase(bool track, const std::string& folder, std::vector<uint32_t>& keys) {
    ConnectionC connection;
    {
        KS7StorageC creator;
        dbs_test::connectStorage(creator, folder);
        dbs_test::createJob(creator, "Uow");
    }
    auto db = dbs_test::openDatabase(connection, folder, "Uow", 2);
    keys = commitTwo(db.get());
    d_TransactionC t;
    t.begin(track);
    // A new station, a changed one, and a changed one that refers to a technical point the
    // job does not hold: the record store refuses the last update (referential integrity).
    GpsReferenceStationC* fresh = newStation(db.get(), 300, {});
    d_RefC<GpsReferenceStationC> c(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 41, keys[0])));
    d_RefC<GpsReferenceStationC> d(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 41, keys[1])));
    c.ptr()->setFirstValue(111);
    d.ptr()->setTechnicalPoint(d_RefC<TechnicalPointC>(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 2, 999))));
    ASSERT_NE(nullptr, fresh);
    // The record store's refusal (3350) reaches the caller, not an error of the undo.
    EXPECT_DB_ERROR(40005, t.commit());
}

// The two stations' keys and the next few (the new station took one of them).
std::vector<uint32_t> probeKeys(const std::vector<uint32_t>& keys) {
    std::vector<uint32_t> probe = keys;
    for (uint32_t k = 1; k <= 8; ++k) probe.push_back(std::max(keys[0], keys[1]) + k);
    return probe;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(UnitOfWorkObjectTest, FreshProcessReadsCommittedInsertsAndDeletes) {
    std::vector<uint32_t> keys;
    {
        ConnectionC connection;
        {
            KS7StorageC creator;
            dbs_test::connectStorage(creator, folder.path());
            dbs_test::createJob(creator, "Uow");
        }
        auto db = dbs_test::openDatabase(connection, folder.path(), "Uow", 2);
        keys = commitTwo(db.get());
        ASSERT_NE(keys[0], keys[1]);
        d_TransactionC t;
        t.begin();
        d_RefC<GpsReferenceStationC>(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 41, keys[1]))).delete_object();
        t.commit();
    }
    EXPECT_EQ(std::to_string(keys[0]) + "=100 " + std::to_string(keys[1]) + "=-1 ", readInChild(keys));
}

TEST_F(UnitOfWorkObjectTest, AbortWritesNothing) {
    ConnectionC connection;
    {
        KS7StorageC creator;
        dbs_test::connectStorage(creator, folder.path());
        dbs_test::createJob(creator, "Uow");
    }
    auto db = dbs_test::openDatabase(connection, folder.path(), "Uow", 2);
    const std::vector<uint32_t> keys = commitTwo(db.get());
    const auto before = dbs_test::hashFolder(folder.path());
    {
        d_TransactionC t;
        t.begin();
        newStation(db.get(), 300, {});
        d_RefC<GpsReferenceStationC> c(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 41, keys[0])));
        c.ptr()->setFirstValue(111);
        d_RefC<GpsReferenceStationC>(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 41, keys[1]))).delete_object();
        t.abort();
    }
    EXPECT_EQ(before, dbs_test::hashFolder(folder.path()));
}

TEST_F(UnitOfWorkObjectTest, RefusedUpdateIsUndoneWithTheCollectFlag) {
    std::vector<uint32_t> keys;
    runUndoCase(true, folder.path(), keys);
    // The changed station has its old value, the refused one is unchanged, and the inserted
    // station is gone again.
    const std::string text = readInChild(probeKeys(keys));
    EXPECT_EQ(0u, text.find(std::to_string(keys[0]) + "=100 " + std::to_string(keys[1]) + "=200 ")) << text;
    EXPECT_EQ(0u, count(text, "=300 ")) << text;
}

TEST_F(UnitOfWorkObjectTest, WithoutTheCollectFlagTheStoreStillLeavesNoHalfCommit) {
    // The undo passes have no ids to reverse, but the records written before the refusal
    // never reach the files: the transaction's abort drops them with the rest of it.
    std::vector<uint32_t> keys;
    runUndoCase(false, folder.path(), keys);
    const std::string text = readInChild(probeKeys(keys));
    EXPECT_EQ(0u, text.find(std::to_string(keys[0]) + "=100 " + std::to_string(keys[1]) + "=200 ")) << text;
    EXPECT_EQ(0u, count(text, "=300 ")) << text;
}

}  // namespace

// A commit of many new points through the object layer takes each abstract point out of
// the queue of waiting points once: the queue looks at no slot beyond the ones it hands out
// (a search of the queue per technical point would look at about n*n/2), its index is asked
// twice a point, and every point reads back with its id and time in a fresh transaction.
TEST_F(UnitOfWorkObjectTest, ACommitOfManyPointsTakesEachQueuedPointOnce) {
    constexpr int kPoints = 3000;
    ConnectionC connection;
    auto db = openNewJob(connection);
    auto* storage = dynamic_cast<KS7StorageC*>(db->getStorage());
    ASSERT_NE(nullptr, storage);
    d_TransactionC t;
    t.begin();
    const std::vector<TechnicalPointC*> points = newPoints(db.get(), kPoints);
    const uint64_t stepsBefore = storage->pendingAbstractPoints().slotSteps();
    const uint64_t lookupsBefore = storage->pendingAbstractPoints().lookups();
    t.checkpoint();
    // Each abstract point is looked up in the queue's index twice, when it comes and when
    // its technical point takes it (the write of a technical point asks nothing more).
    EXPECT_EQ(storage->pendingAbstractPoints().lookups() - lookupsBefore, 2u * kPoints);
    std::vector<uint32_t> keys;
    for (TechnicalPointC* p : points) keys.push_back(p->getOid().getKey());
    t.commit();
    EXPECT_EQ(0u, storage->pendingAbstractPoints().slotSteps() - stepsBefore);
    d_TransactionC read;
    read.begin();
    for (int i = 0; i < kPoints; ++i) {
        d_RefC<TechnicalPointC> tp(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 2, keys[size_t(i)])));
        ASSERT_NE(nullptr, tp.ptr());
        EXPECT_EQ(i + 0.5, tp.ptr()->getTime());
        EXPECT_EQ(pointId(i), std::u16string(tp.ptr()->getAbstractPoint().ptr()->getPointId()));
    }
    read.abort();
}

// The ids a commit keeps for its undo, by the points it wrote: a new technical point, and
// before it the abstract point that its write took out of the queue into the same record
// (under the technical point's key); a second technical point on that abstract point, and
// one on an abstract point stored before, add only their own. The oracle is the ids the
// points carry after the write.
TEST_F(UnitOfWorkObjectTest, ACommitKeepsForItsUndoTheAbstractPointsItsTechnicalPointsStored) {
    ConnectionC connection;
    auto db = openNewJob(connection);
    auto* storage = dynamic_cast<KS7StorageC*>(db->getStorage());
    ASSERT_NE(nullptr, storage);
    const uint32_t storedKey = commitStoredPoint(db.get());
    d_TransactionC t;
    t.begin();
    std::vector<AbstractPointC*> abstractPoints;
    std::vector<TechnicalPointC*> points = newPoints(db.get(), 3, &abstractPoints);
    auto* second = new (db.get()) TechnicalPointC();
    second->setAbstractPoint(d_RefC<AbstractPointC>(abstractPoints[1]));
    auto* onStored = new (db.get()) TechnicalPointC();
    onStored->setAbstractPoint(
        d_RefC<AbstractPointC>(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 1, storedKey))));
    UnitOfWorkC unit(db->peekDbHandle(), false);
    writeNewObjects(t, *storage, unit);
    std::vector<ObjectIdC> expected;
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(abstractPoints[i]->getOid().getKey(), points[i]->getOid().getKey());
        expected.push_back(abstractPoints[i]->getOid());
        expected.push_back(points[i]->getOid());
    }
    expected.push_back(second->getOid());
    expected.push_back(onStored->getOid());
    EXPECT_EQ(expected, unit.m_vecWrittenNew);
    t.abort();
}

// New technical points in any order of their abstract points (in order, reversed, in order
// and then one further on, the last first): the technical points take consecutive keys in
// their order, each abstract point the key of the first technical point naming it (a second
// one, and one on a stored point, get records of their own), the ids written for the undo
// come point by point, and the abstract points' own keys (the counter's first ones, in the
// order the points were made) wait in their reserve in the order their technical points gave
// them back. Each record reads back with its time and its abstract point's id in a fresh
// transaction.
TEST_F(UnitOfWorkObjectTest, TechnicalPointsInAnyOrderKeepTheKeysAndTheReserveOrderOfTheirAbstractPoints) {
    struct CaseT {
        const char* name;
        std::vector<int> order;  // the abstract point of each technical point, in the run's order
    };
    const CaseT cases[] = {
        {"in order", {0, 1, 2, 3, 4, 5}},
        {"reversed", {5, 4, 3, 2, 1, 0}},
        {"in order, then one further on", {0, 1, 3, 2, 5, 4}},
        {"the last first", {5, 0, 1, 2, 3, 4}},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        dbs_test::WorkFolder own;
        ConnectionC connection;
        auto db = openNewJob(connection, own.path());
        auto* storage = dynamic_cast<KS7StorageC*>(db->getStorage());
        ASSERT_NE(nullptr, storage);
        const uint32_t storedKey = commitStoredPoint(db.get());
        const size_t n = c.order.size();
        d_TransactionC t;
        t.begin();
        std::vector<AbstractPointC*> aps;
        for (size_t i = 0; i < n; ++i) aps.push_back(new (db.get()) AbstractPointC(pointId(int(i)).c_str()));
        std::vector<TechnicalPointC*> tps;
        for (size_t j = 0; j < n; ++j) {
            tps.push_back(new (db.get()) TechnicalPointC());
            tps.back()->setAbstractPoint(d_RefC<AbstractPointC>(aps[size_t(c.order[j])]));
            tps.back()->setTime(double(j));
            if (j == 1) {  // a second technical point on the first one's abstract point
                tps.push_back(new (db.get()) TechnicalPointC());
                tps.back()->setAbstractPoint(d_RefC<AbstractPointC>(aps[size_t(c.order[0])]));
                tps.push_back(new (db.get()) TechnicalPointC());
                tps.back()->setAbstractPoint(
                    d_RefC<AbstractPointC>(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 1, storedKey))));
            }
        }
        UnitOfWorkC unit(db->peekDbHandle(), false);
        writeNewObjects(t, *storage, unit);
        // Technical points: consecutive keys in the run's order, after the abstract points'.
        const uint32_t firstKey = tps.front()->getOid().getKey();
        std::vector<uint32_t> expectedReserve;
        std::vector<ObjectIdC> expectedWritten;
        std::vector<bool> claimed(n, false);
        size_t k = 0;
        for (size_t j = 0; j < n; ++j, ++k) {
            const auto i = size_t(c.order[j]);
            EXPECT_EQ(firstKey + k, tps[k]->getOid().getKey()) << "technical point " << k;
            EXPECT_EQ(tps[k]->getOid().getKey(), aps[i]->getOid().getKey()) << "abstract point " << i;
            EXPECT_EQ(aps[i]->peekOid(), tps[k]->peekAbstractPoint().peekOid());
            claimed[i] = true;
            expectedReserve.push_back(firstKey - uint32_t(n) + uint32_t(i));
            expectedWritten.push_back(aps[i]->getOid());
            expectedWritten.push_back(tps[k]->getOid());
            if (j == 1) {
                for (int extra = 0; extra < 2; ++extra) {
                    ++k;
                    EXPECT_EQ(firstKey + k, tps[k]->getOid().getKey());
                    expectedWritten.push_back(tps[k]->getOid());
                }
            }
        }
        EXPECT_EQ(expectedWritten, unit.m_vecWrittenNew);
        EXPECT_EQ(expectedReserve, storage->reservedKeys(1));
        std::vector<uint32_t> keys;
        for (TechnicalPointC* p : tps) keys.push_back(p->getOid().getKey());
        // The records are the store's now: the transaction's commit writes none of them again.
        t.peekUnitOfWork(db->peekDbHandle())->m_vecNew.clear();
        for (TechnicalPointC* tp : tps) d_ObjectC::destroy(tp);
        for (AbstractPointC* ap : aps) d_ObjectC::destroy(ap);
        t.commit();
        d_TransactionC read;
        read.begin();
        for (size_t j = 0, at = 0; j < n; ++j, ++at) {
            auto* tp = d_RefC<TechnicalPointC>(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 2, keys[at]))).ptr();
            ASSERT_NE(nullptr, tp);
            EXPECT_EQ(double(j), tp->getTime());
            AbstractPointC* ap = tp->getAbstractPoint().ptr();
            ASSERT_NE(nullptr, ap);
            EXPECT_EQ(pointId(c.order[j]), std::u16string(ap->getPointId())) << "record " << keys[at];
            if (j == 1) at += 2;
        }
        read.abort();
    }
}

// The per-point work of a commit's glue, counted: the key reserve of a class is searched by
// its class id once a commit, not for every key drawn and given back; writing the points
// takes no hold of an object (the readers peek at the references, the technical point's
// reference to its abstract point takes the new key in place). Each reference still names
// and holds its abstract point under the technical point's key, and the abstract points'
// own keys wait in their reserve in the order they were drawn, as the one-by-one returns
// leave them.
TEST_F(UnitOfWorkObjectTest, ACommitOfManyPointsSearchesNoReserveAndTakesNoHoldPerPoint) {
    constexpr int kPoints = 2000;
    ConnectionC connection;
    auto db = openNewJob(connection);
    auto* storage = dynamic_cast<KS7StorageC*>(db->getStorage());
    ASSERT_NE(nullptr, storage);
    std::vector<AbstractPointC*> abstractPoints;
    d_TransactionC t;
    t.begin();
    const std::vector<TechnicalPointC*> points = newPoints(db.get(), kPoints, &abstractPoints);
    const uint64_t searchesBefore = storage->keyReserveSearches();
    const uint64_t holdsBefore = d_Ref_AnyC::holdsTaken();
    t.checkpoint();
    const uint64_t holds = d_Ref_AnyC::holdsTaken() - holdsBefore;
    EXPECT_LE(storage->keyReserveSearches() - searchesBefore, 2u);  // classes 1 and 2
    EXPECT_EQ(0u, holds);
    std::vector<uint32_t> apKeys;
    for (int i = 0; i < kPoints; ++i) {
        TechnicalPointC* tp = points[size_t(i)];
        const d_RefC<AbstractPointC>& ref = tp->peekAbstractPoint();
        ASSERT_EQ(abstractPoints[size_t(i)], ref.peekObject());
        EXPECT_EQ(abstractPoints[size_t(i)], ref.peekHeld());
        EXPECT_EQ(tp->getOid().getKey(), ref.getKey());
        EXPECT_EQ(ObjectIdC(db->peekDbHandle(), 1, tp->getOid().getKey()), ref.peekOid());
        EXPECT_EQ(ref.peekOid(), abstractPoints[size_t(i)]->peekOid());
    }
    // The abstract points drew the first keys of the table's counter (their class comes
    // first), gave each back when its technical point's record took it in, in the same order.
    const std::vector<uint32_t> reserved = storage->reservedKeys(1);
    ASSERT_EQ(size_t(kPoints), reserved.size());
    for (size_t i = 0; i < reserved.size(); ++i) EXPECT_EQ(reserved[0] + i, reserved[i]);
    EXPECT_LT(reserved.back(), points.front()->getOid().getKey());
    t.commit();
}
