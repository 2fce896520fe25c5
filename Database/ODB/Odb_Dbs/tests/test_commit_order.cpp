// Commit order of a unit of work on real job files: the rank orderings, references between
// new objects recorded in either order (the referent is written first, or the referring
// object is written again once the referent has its key), and deletes in descending rank.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ODM_Applications.h"
#include "ODM_Codes.h"
#include "ODM_Database.h"
#include "ODM_OTS.h"
#include "ODM_GeodeticModels.h"
#include "ODM_KS7ClassRank.h"
#include "ODM_KS7PointMappers.h"
#include "ODM_Parameters.h"
#include "ODM_Points.h"
#include "ODM_Projection.h"
#include "ODM_Results.h"
#include "ODM_Stations.h"
#include "ODM_Transaction.h"
#include "ODM_Transformations.h"
#include "dbs_fixture.h"

using namespace ODM;

namespace {

// A new station of an application: the application, its set-up with an instrument, and the
// set-up's station point (a technical point of the application on an abstract point of id).
struct StationT {
    ApplicationC* application;
    OTSInstrumentSetupC* setup;
    TechnicalPointC* point;
    AbstractPointC* abstract;
};
StationT NewStation(d_DatabaseC* db, const char16_t* id) {
    auto* application = new (db) ApplicationC(u"survey", 0, 1);
    auto* ap = new (db) AbstractPointC(id);
    auto* tp = new (db) TechnicalPointC();
    tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
    tp->setApplication(d_RefC<ApplicationC>(application));
    auto* info = new (db) InstrumentInfoC();
    auto* setup = new (db) OTSInstrumentSetupC();
    setup->setStationPoint(d_RefC<TechnicalPointC>(tp));
    setup->setInstrumentInfo(d_RefC<InstrumentInfoC>(info));
    application->setOTSInstrumentSetup(d_RefC<OTSInstrumentSetupC>(setup));
    return {application, setup, tp, ap};
}

// An object of a class, for the orderings alone (never stored).
class ProbeC : public d_ObjectC {
public:
    ProbeC(uint32_t classId, uint32_t tag) : d_ObjectC(classId), tag(tag) {}
    uint32_t tag;
};

TEST(ClassRanks, OrderingsAreStableAndRefuseClassesOutsideTheTable) {
    KS7StorageC storage;
    const int32_t* ranks = storage.getClassWriteOrder();
    EXPECT_EQ(ranks, storage.getClassRanks());  // the same table every time, by either name
    EXPECT_EQ(10000, ranks[0]);
    EXPECT_EQ(700, ranks[2]);
    for (uint32_t c = 1; c <= 42; ++c) EXPECT_LT(ranks[c], ranks[0]) << c;  // class 0 sorts last

    // Equal classes and equal ranks keep their recording order.
    std::vector<ProbeC> probes = {{41, 1}, {0, 2}, {2, 3}, {12, 4}, {2, 5}, {41, 6}, {12, 7}};
    std::vector<d_ObjectC*> list;
    for (auto& p : probes) list.push_back(&p);
    std::stable_sort(list.begin(), list.end(), ClassRankLessC(ranks));
    std::vector<uint32_t> keys;
    for (d_ObjectC* o : list) keys.push_back(static_cast<ProbeC*>(o)->tag);
    EXPECT_EQ((std::vector<uint32_t>{4, 7, 3, 5, 1, 6, 2}), keys);

    std::vector<ObjectIdC> ids = {ObjectIdC(nullptr, 5, 1), ObjectIdC(nullptr, 2, 2), ObjectIdC(nullptr, 5, 3)};
    std::stable_sort(ids.begin(), ids.end(), ObjectIdClassRankLessC(ranks));
    EXPECT_EQ(2u, ids[0].getKey());
    EXPECT_EQ(1u, ids[1].getKey());
    EXPECT_EQ(3u, ids[2].getKey());

    ProbeC outside(43, 1), inside(2, 1);
    const ClassRankLessC byObject(ranks);
    const ObjectIdClassRankLessC byId(ranks);
    EXPECT_DB_ERROR(10003, byObject(&outside, &inside));
    EXPECT_DB_ERROR(10003, byId(ObjectIdC(nullptr, 2, 1), ObjectIdC(nullptr, 99, 1)));
}

// The ends of the runs of one class in a sorted list, read off the list.
std::vector<size_t> classRunEnds(const std::vector<d_ObjectC*>& sorted) {
    std::vector<size_t> ends;
    for (size_t i = 1; i <= sorted.size(); ++i)
        if (i == sorted.size() || sorted[i]->getClassId() != sorted[i - 1]->getClassId()) ends.push_back(i);
    return ends;
}

// The counted placement of a commit's objects gives what the stable sort by rank gives, for
// long lists of every class in recording order shuffled, and the ends of the class runs of
// the sorted list; it leaves short lists and a class outside the table to the sort (which
// refuses that class), and gives no run ends for them.
TEST(ClassRanks, TheCountedPlacementIsTheStableSortByRank) {
    KS7StorageC storage;
    const int32_t* ranks = storage.getClassRanks();
    uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (size_t size : {0u, 1u, 5u, 31u, 32u, 33u, 200u, 5000u}) {
        SCOPED_TRACE(size);
        std::vector<ProbeC> probes;
        probes.reserve(size);
        // Few classes in the small lists, all of them in the large ones.
        for (size_t i = 0; i < size; ++i) probes.emplace_back(next() % (size < 100 ? 4u : 43u), uint32_t(i));
        std::vector<d_ObjectC*> counted, sorted;
        for (auto& p : probes) counted.push_back(&p);
        sorted = counted;
        std::vector<size_t> runEnds = {7};  // a list from before is replaced
        const bool inTable = sortByClassRank(counted, ranks, &runEnds);
        std::stable_sort(sorted.begin(), sorted.end(), ClassRankLessC(ranks));
        EXPECT_EQ(sorted, counted);
        EXPECT_EQ(size >= 32, inTable);
        EXPECT_EQ(inTable ? classRunEnds(sorted) : std::vector<size_t>(), runEnds);
    }
    std::vector<ProbeC> probes;
    for (uint32_t i = 0; i < 40; ++i) probes.emplace_back(i == 20 ? 43u : i % 3, i);
    std::vector<d_ObjectC*> list;
    for (auto& p : probes) list.push_back(&p);
    EXPECT_DB_ERROR(10003, sortByClassRank(list, ranks));
}

// The classes of the objects, one byte each as a unit records them (255 for 255 and above).
std::vector<uint8_t> classBytes(const std::vector<d_ObjectC*>& list) {
    std::vector<uint8_t> bytes;
    for (const d_ObjectC* o : list) bytes.push_back(static_cast<uint8_t>(std::min<uint32_t>(o->getClassId(), 255)));
    return bytes;
}

// Given the recorded classes of the list, the placement gives the stable sort by rank and its
// run ends as when it reads the objects, short lists, equal ranks and long lists alike, and
// the recorded classes come out placed with their objects. A record of another length is
// not the list's and is left alone; and with a record of the list's length the record alone
// decides: objects that all claim class 0 are placed by the classes recorded for them.
TEST(ClassRanks, RecordedClassesPlaceAsTheObjectsWouldAndStayWithThem) {
    KS7StorageC storage;
    const int32_t* own = storage.getClassRanks();
    int32_t shared[KS7ClassRankC::CLASS_COUNT];
    for (uint32_t c = 0; c < KS7ClassRankC::CLASS_COUNT; ++c) shared[c] = int32_t(c % 5) * 10 - 20;
    struct CaseT {
        const char* name;
        const int32_t* ranks;
        size_t size;
        uint32_t classes;
    };
    const CaseT cases[] = {{"short", own, 20, 43},         {"long, few classes", own, 300, 3},
                           {"long, every class", own, 5000, 43}, {"equal ranks", shared, 300, 43}};
    uint32_t seed = 4242;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ProbeC> probes;
        probes.reserve(c.size);
        for (size_t i = 0; i < c.size; ++i) probes.emplace_back(next() % c.classes, uint32_t(i));
        std::vector<d_ObjectC*> read, recorded;
        for (auto& p : probes) read.push_back(&p);
        recorded = read;
        std::vector<uint8_t> bytes = classBytes(recorded);
        std::vector<size_t> readEnds, recordedEnds;
        EXPECT_EQ(sortByClassRank(read, c.ranks, &readEnds), sortByClassRank(recorded, c.ranks, &recordedEnds, &bytes));
        EXPECT_EQ(read, recorded);
        EXPECT_EQ(readEnds, recordedEnds);
        EXPECT_EQ(classBytes(recorded), bytes);
        std::vector<uint8_t> other(c.size + 1, 7);
        sortByClassRank(read, c.ranks, nullptr, &other);
        EXPECT_EQ(std::vector<uint8_t>(c.size + 1, 7), other);
    }
    std::vector<ProbeC> probes;
    std::vector<d_ObjectC*> list;
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < 64; ++i) probes.emplace_back(0, i);
    for (auto& p : probes) {
        list.push_back(&p);
        bytes.push_back(p.tag % 2 ? 1 : 2);  // abstract points before technical points
    }
    std::vector<size_t> runEnds;
    ASSERT_TRUE(sortByClassRank(list, own, &runEnds, &bytes));
    EXPECT_EQ((std::vector<size_t>{32, 64}), runEnds);
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(i < 32 ? 2 * i + 1 : 2 * (i - 32), static_cast<ProbeC*>(list[i])->tag) << i;
}

// With a rank table where classes share ranks, the placement still gives the stable sort:
// the objects of equal rank keep their recording order across their classes.
TEST(ClassRanks, TheCountedPlacementKeepsRecordingOrderInEqualRanks) {
    int32_t ranks[KS7ClassRankC::CLASS_COUNT];
    for (uint32_t c = 0; c < KS7ClassRankC::CLASS_COUNT; ++c) ranks[c] = int32_t(c % 5) * 10 - 20;
    uint32_t seed = 777;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (uint32_t classes : {2u, 5u, 43u}) {
        for (size_t size : {32u, 40u, 300u}) {
            SCOPED_TRACE(std::to_string(classes) + " " + std::to_string(size));
            std::vector<ProbeC> probes;
            probes.reserve(size);
            // Classes 0 and 5 share a rank in every list.
            for (size_t i = 0; i < size; ++i) probes.emplace_back(5 * (next() % classes) % 43, uint32_t(i));
            std::vector<d_ObjectC*> counted, sorted;
            for (auto& p : probes) counted.push_back(&p);
            sorted = counted;
            std::vector<size_t> runEnds;
            sortByClassRank(counted, ranks, &runEnds);
            std::stable_sort(sorted.begin(), sorted.end(), ClassRankLessC(ranks));
            EXPECT_EQ(sorted, counted);
            // Equal ranks leave the placement to the sort: no run ends.
            EXPECT_EQ(std::vector<size_t>(), runEnds);
        }
    }
}

// A point of exactly its class, one of a class derived from it and an object of another
// class: the cast answers what a dynamic cast answers.
class DerivedTechnicalPointC : public TechnicalPointC {};
TEST(PointCast, AnswersAsTheDynamicCast) {
    TechnicalPointC point;
    DerivedTechnicalPointC derived;
    AbstractPointC abstract(u"A1");
    d_ObjectC* objects[] = {&point, &derived, &abstract, nullptr};
    for (d_ObjectC* object : objects) {
        EXPECT_EQ(dynamic_cast<TechnicalPointC*>(object), pointCast<TechnicalPointC>(object));
        EXPECT_EQ(dynamic_cast<AbstractPointC*>(object), pointCast<AbstractPointC>(object));
    }
    EXPECT_EQ(static_cast<TechnicalPointC*>(&derived), pointCast<TechnicalPointC>(static_cast<d_ObjectC*>(&derived)));
}

class CommitOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        KS7StorageC creator;
        dbs_test::connectStorage(creator, folder.path());
        dbs_test::createJob(creator, "Ord");
    }
    std::unique_ptr<d_DatabaseC> open(ConnectionC& connection) {
        return dbs_test::openDatabase(connection, folder.path(), "Ord", 2);
    }
    dbs_test::WorkFolder folder;
};

// A wrapper that notes the id of its object when the object's end takes it along.
struct IdNotingWrapperT : API::BaseC {
    IdNotingWrapperT(d_ObjectC* object, std::vector<std::pair<uint32_t, uint32_t>>& noted)
        : API::BaseC(object), id{object->getClassId(), object->peekOid().getKey()}, noted(noted) {}
    ~IdNotingWrapperT() override { noted.push_back(id); }
    std::pair<uint32_t, uint32_t> id;  // class, key
    std::vector<std::pair<uint32_t, uint32_t>>& noted;
};

// A checkpoint takes the new objects as the write stored them, reading no object again:
// points (their abstract points stored with them), stations (an application written again
// for the key of its set-up), an abstract point stored alone (for a technical point of an
// earlier checkpoint), points deleted from the list before their checkpoint (the list and its
// recorded classes close up) and two checkpoints of points in one transaction. Each object is
// found by its id as that very object, nothing loaded, and the end destroys them in descending
// order of class and key, whether the look-ups entered them into the object map or they end
// from the checkpoint's list (abstract points whose technical points came in another order
// than they did end in the order of the keys they took).
TEST_F(CommitOrderTest, ACheckpointTakesTheNewObjectsAsTheWriteStoredThem) {
    struct CaseT {
        const char* name;
        std::function<void(d_DatabaseC*, d_TransactionC&, std::vector<d_ObjectC*>&)> make;
    };
    const auto points = [](d_DatabaseC* db, std::vector<d_ObjectC*>& made, int n, const char* prefix) {
        for (int i = 0; i < n; ++i) {
            const std::string id = prefix + std::to_string(i);
            auto* ap = new (db) AbstractPointC(std::u16string(id.begin(), id.end()).c_str());
            auto* tp = new (db) TechnicalPointC();
            tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
            made.push_back(ap);
            made.push_back(tp);
        }
    };
    const CaseT cases[] = {
        {"points", [&](d_DatabaseC* db, d_TransactionC& t, std::vector<d_ObjectC*>& made) {
             points(db, made, 70, "P");
             t.checkpoint();
         }},
        {"stations", [](d_DatabaseC* db, d_TransactionC& t, std::vector<d_ObjectC*>& made) {
             for (const char16_t* id : {u"S1", u"S2", u"S3"}) {
                 const StationT s = NewStation(db, id);
                 made.insert(made.end(), {s.application, s.setup, s.point, s.abstract});
             }
             t.checkpoint();
         }},
        {"an abstract point alone", [&](d_DatabaseC* db, d_TransactionC& t, std::vector<d_ObjectC*>& made) {
             points(db, made, 1, "A");
             t.checkpoint();
             auto* moved = new (db) AbstractPointC(u"B1");
             static_cast<TechnicalPointC*>(made[1])->setAbstractPoint(d_RefC<AbstractPointC>(moved));
             made.erase(made.begin());  // (the point it left takes another key)
             made.push_back(moved);
             t.checkpoint();
         }},
        {"points, every third one deleted before its checkpoint",
         [](d_DatabaseC* db, d_TransactionC& t, std::vector<d_ObjectC*>& made) {
             // All abstract points first, so that each deletion moves the later objects of
             // the list by one place across the classes.
             std::vector<AbstractPointC*> aps;
             std::vector<TechnicalPointC*> tps;
             for (int i = 0; i < 60; ++i) {
                 const std::u16string id = u"E" + std::u16string(1, char16_t(u'A' + i));
                 aps.push_back(new (db) AbstractPointC(id.c_str()));
             }
             for (AbstractPointC* ap : aps) {
                 tps.push_back(new (db) TechnicalPointC());
                 tps.back()->setAbstractPoint(d_RefC<AbstractPointC>(ap));
             }
             for (size_t i = 0; i < aps.size(); ++i) {
                 if (i % 3 == 1) {  // the technical point first, then its abstract point
                     d_Ref_AnyC(tps[i]).delete_object();
                     d_Ref_AnyC(aps[i]).delete_object();
                 } else {
                     made.insert(made.end(), {aps[i], tps[i]});
                 }
             }
             t.checkpoint();
         }},
        {"two checkpoints", [&](d_DatabaseC* db, d_TransactionC& t, std::vector<d_ObjectC*>& made) {
             points(db, made, 40, "C");
             t.checkpoint();
             points(db, made, 40, "D");
             t.checkpoint();
         }},
        {"abstract points made first, their technical points in reverse",
         [](d_DatabaseC* db, d_TransactionC& t, std::vector<d_ObjectC*>& made) {
             std::vector<AbstractPointC*> aps;
             for (int i = 0; i < 40; ++i) {
                 const std::u16string id = u"R" + std::u16string(1, char16_t(u'A' + i));
                 aps.push_back(new (db) AbstractPointC(id.c_str()));
                 made.push_back(aps.back());
             }
             for (size_t i = aps.size(); i-- > 0;) {
                 auto* tp = new (db) TechnicalPointC();
                 tp->setAbstractPoint(d_RefC<AbstractPointC>(aps[i]));
                 made.push_back(tp);
             }
             t.checkpoint();
         }},
    };
    for (const CaseT& c : cases)
    for (const bool lookUp : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (lookUp ? ", each looked up" : ""));
        dbs_test::WorkFolder own;
        {
            KS7StorageC creator;
            dbs_test::connectStorage(creator, own.path());
            dbs_test::createJob(creator, "Ord");
        }
        ConnectionC connection;
        auto db = dbs_test::openDatabase(connection, own.path(), "Ord", 2);
        std::vector<std::pair<uint32_t, uint32_t>> destroyed, expected;
        {
            d_TransactionC t;
            t.begin();
            std::vector<d_ObjectC*> made;
            c.make(db.get(), t, made);
            EXPECT_EQ(0u, t.getCheckpointIdReads());
            const uint64_t loaded = t.getLoadedCount();
            for (d_ObjectC* o : made) {
                ASSERT_NE(0u, o->peekOid().getKey());
                if (lookUp)  // (the look-ups enter the stored objects into the map by their own ids)
                    EXPECT_EQ(o, d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), o->getClassId(), o->peekOid().getKey())).ptr());
                expected.emplace_back(o->getClassId(), o->peekOid().getKey());
                new IdNotingWrapperT(o, destroyed);
            }
            EXPECT_EQ(loaded, t.getLoadedCount());
            t.commit();
        }
        std::sort(expected.begin(), expected.end(), std::greater<>());
        EXPECT_EQ(expected, destroyed);
    }
}

// A referencing pair: makes the referring object first, then the referent, links them and
// answers (referring, referent); check reads the stored key of the reference back.
struct PairT {
    const char* name;
    std::function<std::pair<d_ObjectC*, d_ObjectC*>(d_DatabaseC*)> make;
    std::function<uint32_t(d_ObjectC*)> storedKey;
};

TransformationSetC* newSet(d_DatabaseC* db) {
    return new (db) TransformationSetC(1, u"set", 0, 0, 0.0, 0);
}

const PairT kPairs[] = {
    {"set -> ellipsoid",
     [](d_DatabaseC* db) -> std::pair<d_ObjectC*, d_ObjectC*> {
         auto* s = newSet(db);
         auto* e = new (db) EllipsoidC(u"e", 6378137.0, 0.003, 0, 0);
         s->setEllipsoid(d_RefC<EllipsoidC>(e));
         return {s, e};
     },
     [](d_ObjectC* o) { return static_cast<TransformationSetC*>(o)->getEllipsoid().peekOid().getKey(); }},
    {"set -> geoid model",
     [](d_DatabaseC* db) -> std::pair<d_ObjectC*, d_ObjectC*> {
         auto* s = newSet(db);
         auto* g = new (db) GeoidModelC(u"g", "g.ggf", 2, 0, 0);
         s->setGeoidModel(d_RefC<GeoidModelC>(g));
         return {s, g};
     },
     [](d_ObjectC* o) { return static_cast<TransformationSetC*>(o)->getGeoidModel().peekOid().getKey(); }},
    {"set -> LGRM model",
     [](d_DatabaseC* db) -> std::pair<d_ObjectC*, d_ObjectC*> {
         auto* s = newSet(db);
         auto* m = new (db) LGRMModelC(u"m", "l.lgr", "o.lgr", 1, 0);
         s->setLGRMModel(d_RefC<LGRMModelC>(m));
         return {s, m};
     },
     [](d_ObjectC* o) { return static_cast<TransformationSetC*>(o)->getLGRMModel().peekOid().getKey(); }},
    {"set -> transformation",
     [](d_DatabaseC* db) -> std::pair<d_ObjectC*, d_ObjectC*> {
         auto* s = newSet(db);
         auto* t = new (db) TransformationC(u"t", 0.0, 0, nullptr);
         s->setTransformation1(d_RefC<TransformationC>(t));
         return {s, t};
     },
     [](d_ObjectC* o) { return static_cast<TransformationSetC*>(o)->getTransformation1().peekOid().getKey(); }},
    {"station -> technical point",
     [](d_DatabaseC* db) -> std::pair<d_ObjectC*, d_ObjectC*> {
         auto* station = new (db) GpsReferenceStationC();
         auto* ap = new (db) AbstractPointC(u"S1");
         auto* tp = new (db) TechnicalPointC();
         tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
         station->setTechnicalPoint(d_RefC<TechnicalPointC>(tp));
         return {station, tp};
     },
     [](d_ObjectC* o) { return static_cast<GpsReferenceStationC*>(o)->getTechnicalPoint().peekOid().getKey(); }},
};

TEST_F(CommitOrderTest, AReferenceToAClassOfLowerRankStoresTheReferentsKeyAndBothDeleteTogether) {
    for (const PairT& pair : kPairs) {
        SCOPED_TRACE(pair.name);
        ObjectIdC referringId, referentId;
        {
            ConnectionC connection;
            auto db = open(connection);
            d_TransactionC t;
            t.begin();
            auto [referring, referent] = pair.make(db.get());
            t.checkpoint();
            referringId = ObjectIdC(nullptr, referring->getClassId(), referring->peekOid().getKey());
            referentId = ObjectIdC(nullptr, referent->getClassId(), referent->peekOid().getKey());
            t.commit();
        }
        ConnectionC connection;
        auto db = open(connection);
        d_TransactionC t;
        t.begin();
        d_Ref_AnyC referring(ObjectIdC(db->peekDbHandle(), referringId.getClassId(), referringId.getKey()));
        d_Ref_AnyC referent(ObjectIdC(db->peekDbHandle(), referentId.getClassId(), referentId.getKey()));
        ASSERT_NE(nullptr, referring.ptr());
        EXPECT_EQ(referentId.getKey(), pair.storedKey(referring.ptr()));
        referring.delete_object();
        referent.delete_object();
        if (referentId.getClassId() == 2)  // the technical point's abstract point goes too
            d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 1, referentId.getKey())).delete_object();
        EXPECT_NO_THROW(t.commit());
    }
}

// A hybrid transformation refers to transformations of its own class. In a ring, each refers
// to the next (written after it, so stored with key 0 and written again) and to the one
// before (the last refers to the first, written before it): two that refer to each other,
// three, and forty (a commit whose write notes the references of its objects itself, the
// classes all being in the rank table) store every key.
TEST_F(CommitOrderTest, TransformationsReferringToEachOtherStoreTheirKeys) {
    for (const size_t n : {size_t(2), size_t(3), size_t(40)}) {
        SCOPED_TRACE(n);
        std::vector<uint32_t> keys;
        {
            ConnectionC connection;
            auto db = open(connection);
            d_TransactionC t;
            t.begin();
            std::vector<TransformationC*> ring;
            for (size_t i = 0; i < n; ++i) {
                const std::string name = "r" + std::to_string(n) + "t" + std::to_string(i);  // unique in the job
                ring.push_back(new (db.get()) TransformationC(std::u16string(name.begin(), name.end()).c_str(), 0.0,
                                                              0, nullptr));
            }
            for (size_t i = 0; i < n; ++i) {
                Hybrid3dTrfParamC param;
                param.setTransformation1(d_RefC<TransformationC>(ring[(i + 1) % n]));
                param.setTransformation2(d_RefC<TransformationC>(ring[(i + n - 1) % n]));
                ring[i]->setTransformationParam(&param);
            }
            t.checkpoint();
            for (TransformationC* transformation : ring) keys.push_back(transformation->peekOid().getKey());
            t.commit();
        }
        std::vector<uint32_t> distinct = keys;
        std::sort(distinct.begin(), distinct.end());
        ASSERT_EQ(distinct.end(), std::unique(distinct.begin(), distinct.end()));
        ConnectionC connection;
        auto db = open(connection);
        d_TransactionC t;
        t.begin();
        for (size_t i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            d_RefC<TransformationC> stored(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 16, keys[i])));
            ASSERT_TRUE(stored.ptr());
            const auto& param = static_cast<const Hybrid3dTrfParamC&>(*stored.ptr()->getTransformationParam());
            EXPECT_EQ(keys[(i + 1) % n], param.getTransformation1().peekOid().getKey());  // written again
            EXPECT_EQ(keys[(i + n - 1) % n], param.getTransformation2().peekOid().getKey());
        }
        t.abort();
    }
}

// An application refers to its set-up, which ranks after it (and needs its station point,
// which needs the application): the application is written with key 0 and again once the
// set-up has its key. Deleting both in one commit runs in descending rank, set-up first,
// which the application's reference to it refuses; the undo keeps both.
TEST_F(CommitOrderTest, AnApplicationStoresTheKeyOfItsSetUpOfTheSameCommit) {
    uint32_t applicationKey = 0, setupKey = 0;
    {
        ConnectionC connection;
        auto db = open(connection);
        d_TransactionC t;
        t.begin();
        const StationT station = NewStation(db.get(), u"ST");
        t.checkpoint();
        applicationKey = station.application->peekOid().getKey();
        setupKey = station.setup->peekOid().getKey();
        t.commit();
    }
    ConnectionC connection;
    auto db = open(connection);
    {
        d_TransactionC t;
        t.begin();
        d_RefC<ApplicationC> application(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 3, applicationKey)));
        ASSERT_NE(nullptr, application.ptr());
        EXPECT_EQ(setupKey, application.ptr()->getOTSInstrumentSetup().peekOid().getKey());
        t.abort();
    }
    {
        d_TransactionC t;
        t.begin();
        d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 3, applicationKey)).delete_object();
        d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 9, setupKey)).delete_object();
        const DbErrorC e = dbs_test::errorOf([&] { t.commit(); });
        EXPECT_NE(std::string::npos, std::string(e.what()).find("3350")) << e.what();
    }
    d_TransactionC t;
    t.begin();
    EXPECT_NE(nullptr, d_RefC<ApplicationC>(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 3, applicationKey))).ptr());
    EXPECT_NE(nullptr, d_RefC<OTSInstrumentSetupC>(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 9, setupKey))).ptr());
    t.commit();
}

// Many new objects in one commit, recorded class by class in turn: every application refers
// to its set-up (written after it, so written again) and to nothing else of its rank, and
// every technical point shares the record of its abstract point. Each stored reference
// names the key its referent took.
TEST_F(CommitOrderTest, ManyInterleavedNewObjectsStoreTheKeysOfTheirReferents) {
    constexpr int kCount = 40;
    std::vector<uint32_t> applicationKeys, setupKeys, pointKeys, abstractKeys;
    {
        ConnectionC connection;
        auto db = open(connection);
        d_TransactionC t;
        t.begin();
        std::vector<ApplicationC*> applications;
        std::vector<OTSInstrumentSetupC*> setups;
        std::vector<TechnicalPointC*> points;
        std::vector<AbstractPointC*> abstracts;
        for (int i = 0; i < kCount; ++i) {
            const std::string digits = std::to_string(i);
            const StationT station =
                NewStation(db.get(), (u"ST" + std::u16string(digits.begin(), digits.end())).c_str());
            applications.push_back(station.application);
            setups.push_back(station.setup);
            points.push_back(station.point);
            abstracts.push_back(station.abstract);
        }
        t.checkpoint();
        for (int i = 0; i < kCount; ++i) {
            applicationKeys.push_back(applications[i]->peekOid().getKey());
            setupKeys.push_back(setups[i]->peekOid().getKey());
            pointKeys.push_back(points[i]->peekOid().getKey());
            abstractKeys.push_back(abstracts[i]->peekOid().getKey());
        }
        t.commit();
    }
    ConnectionC connection;
    auto db = open(connection);
    d_TransactionC t;
    t.begin();
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pointKeys[i], abstractKeys[i]);  // one combined record
        d_RefC<ApplicationC> application(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 3, applicationKeys[i])));
        ASSERT_NE(nullptr, application.ptr());
        EXPECT_EQ(setupKeys[i], application.ptr()->getOTSInstrumentSetup().peekOid().getKey());
        d_RefC<OTSInstrumentSetupC> setup(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 9, setupKeys[i])));
        ASSERT_NE(nullptr, setup.ptr());
        EXPECT_EQ(pointKeys[i], setup.ptr()->getStationPoint().peekOid().getKey());
        d_RefC<TechnicalPointC> point(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 2, pointKeys[i])));
        ASSERT_NE(nullptr, point.ptr());
        EXPECT_EQ(applicationKeys[i], point.ptr()->getApplication().peekOid().getKey());
    }
    t.abort();
}

// The write of new objects visits the references only of the objects whose class may refer
// to one written after them: a point's references name classes written before it, an
// application's names its set-up (written after it), an untyped reference may name any
// class, and a transformation visits the references of its parameters too, which may name
// any class. Counted for one checkpoint of each kind.
TEST_F(CommitOrderTest, ACommitVisitsTheReferencesOfTheClassesThatMayReferForwardAlone) {
    struct CaseT {
        const char* name;
        std::function<void(d_DatabaseC*)> make;
        uint64_t visits;
    };
    constexpr int kCount = 40;
    const CaseT cases[] = {
        {"points",
         [](d_DatabaseC* db) {
             for (int i = 0; i < kCount; ++i) {
                 const std::string digits = "P" + std::to_string(i);
                 auto* ap = new (db) AbstractPointC(std::u16string(digits.begin(), digits.end()).c_str());
                 auto* tp = new (db) TechnicalPointC();
                 tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
             }
         },
         0},
        {"stations (their applications)",
         [](d_DatabaseC* db) {
             for (int i = 0; i < kCount; ++i) {
                 const std::string digits = "S" + std::to_string(i);
                 NewStation(db, std::u16string(digits.begin(), digits.end()).c_str());
             }
         },
         uint64_t(kCount)},
        {"code instances (an untyped parent may name any class)",
         [](d_DatabaseC* db) {
             auto* descriptor = new (db) CodeDescriptorC(u"C");
             descriptor->setCodeGroup(d_RefC<CodeGroupC>(new (db) CodeGroupC(u"G")));
             for (int i = 0; i < kCount; ++i) {
                 auto* free = new (db) FreeCodeC();
                 free->setTime(i);
                 auto* code = new (db) CodeInstanceC();
                 code->setCodeDescriptor(d_RefC<CodeDescriptorC>(descriptor));
                 code->setParent(d_RefC<FreeCodeC>(free));
             }
         },
         uint64_t(kCount)},
        {"transformations",
         [](d_DatabaseC* db) {
             for (int i = 0; i < kCount; ++i) {
                 const std::string name = "v" + std::to_string(i);
                 new (db) TransformationC(std::u16string(name.begin(), name.end()).c_str(), 0.0, 0, nullptr);
             }
         },
         uint64_t(kCount)},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionC connection;
        auto db = open(connection);
        const auto& storage = dynamic_cast<const KS7StorageC&>(*db->getStorage());
        d_TransactionC t;
        t.begin();
        c.make(db.get());
        const uint64_t before = storage.forwardReferenceVisits();
        t.checkpoint();
        EXPECT_EQ(c.visits, storage.forwardReferenceVisits() - before);
        t.abort();
    }
}

}  // namespace

namespace {

// The write notes the new objects it stores only for a checkpoint, which takes them from the
// notes without reading an id again: a plain commit notes none, nor does a commit after a
// checkpoint or a write that fails. Each step of a case makes new points in the running
// transaction (begun where none runs) and then, by its letter:
//   c  checkpoints      m  commits      a  aborts
//   f  checkpoints and fails (an abstract point that no technical point refers to)
// The points of each checkpoint and commit are then found in a fresh connection by the key
// their write gave them (kept by a reference that held the point), with their times.
TEST_F(CommitOrderTest, OnlyACheckpointNotesTheNewObjectsItStores) {
    struct CaseT {
        const char* name;
        const char* steps;
        uint64_t notes;  // per point made before a checkpoint
    };
    constexpr int kCount = 30;
    const CaseT cases[] = {
        {"a plain commit", "m", 0},
        {"a checkpoint, then a commit", "cm", 2},
        {"two checkpoints, then a commit", "ccm", 4},
        {"a checkpoint, then an abort", "ca", 2},
        {"a failed checkpoint, then a checkpoint and a commit", "fcm", 2},
        {"a checkpoint, then a failed one", "cf", 2},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        dbs_test::WorkFolder own;
        {
            KS7StorageC creator;
            dbs_test::connectStorage(creator, own.path());
            dbs_test::createJob(creator, "Ord");
        }
        std::vector<std::pair<d_Ref_AnyC, double>> kept;  // (point, time) of the points stored
        {
            ConnectionC connection;
            auto db = dbs_test::openDatabase(connection, own.path(), "Ord", 2);
            const auto& storage = dynamic_cast<const KS7StorageC&>(*db->getStorage());
            const uint64_t before = storage.storedNotes();
            d_TransactionC t;
            bool running = false;
            int made = 0;
            for (const char* step = c.steps; *step; ++step) {
                SCOPED_TRACE(std::string("step ") + *step);
                if (!running) t.begin();
                running = true;
                std::vector<std::pair<d_Ref_AnyC, double>> pending;
                for (int i = 0; i < kCount; ++i, ++made) {
                    const std::string id = "N" + std::to_string(made);
                    auto* ap = new (db.get()) AbstractPointC(std::u16string(id.begin(), id.end()).c_str());
                    auto* tp = new (db.get()) TechnicalPointC();
                    tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
                    tp->setTime(made);
                    pending.emplace_back(d_Ref_AnyC(tp), double(made));
                }
                switch (*step) {
                    case 'c':
                        t.checkpoint();
                        EXPECT_EQ(0u, t.getCheckpointIdReads());
                        break;
                    case 'm':
                        t.commit();
                        running = false;
                        break;
                    case 'a':
                        t.abort();
                        running = false;
                        pending.clear();
                        break;
                    case 'f':
                        new (db.get()) AbstractPointC(u"alone");
                        EXPECT_NE(0, dbs_test::errorOf([&] { t.checkpoint(); }).getCode());
                        running = false;
                        pending.clear();
                        break;
                }
                kept.insert(kept.end(), pending.begin(), pending.end());
            }
            if (running) t.commit();
            EXPECT_EQ(c.notes * kCount, storage.storedNotes() - before);
        }
        ConnectionC connection;
        auto db = dbs_test::openDatabase(connection, own.path(), "Ord", 1);
        d_TransactionC t;
        t.begin();
        for (const auto& [held, time] : kept) {
            const uint32_t key = held.getKey();
            ASSERT_NE(0u, key) << time;
            d_RefC<TechnicalPointC> point(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 2, key)));
            ASSERT_NE(nullptr, point.ptr()) << time;
            EXPECT_EQ(time, point.ptr()->getTime());
        }
        t.abort();
    }
}

}  // namespace
