// Extents of applications, point results, instruments and total-station records on real
// job files: the application and point-result blocks against a model predicate (same order
// and count), the total-station block's fields, and the single-key rows.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ODM_Applications.h"
#include "ODM_Database.h"
#include "ODM_Images.h"
#include "ODM_KS7ExtentTable.h"
#include "ODM_OTS.h"
#include "ODM_Points.h"
#include "ODM_Results.h"
#include "ODM_KS7FieldCodec.h"
#include "ODM_Transaction.h"
#include "access/KS7_Insert.h"
#include "access/KS7_InsertPoint.h"
#include "project/KS7_Projects.h"
#include "dbs_fixture.h"
#include "extent_support.h"

using namespace ODM;
using extent_test::select;

namespace {

// The expected side of the comparisons is built from plain rows such as this one: SetUp stores six
// applications and nine point results, reads their keys back and keeps one row per record. model()
// filters and sorts such rows in memory, and the tests hold its key list against what select()
// gets from the extent of a class id. A stored value and its row have to change together, or the
// two sides part. A second fixture at the end writes a long job through the record layer, so that
// one scan has to be resumed.
struct AppT {
    uint32_t key, type, domain;
    double time;
};
// The application is held as its stored key, so that it compares directly with a parent filter's
// key and takes part in the sort. The role is a std::string because both the filter cases and the
// ordering compare its bytes, not a pointer.
struct ResultT {
    uint32_t key, application;
    std::string role;
    uint32_t flags;
};

// What the model knows of a stored measurement; the records storeMeasurements makes (the
// objects live as long as the fixture's transaction).
struct MeasT {
    // Key and point stay 0 until storeMeasurements has run its checkpoint and fills them in from
    // the stored objects; the other fields are known when the object is made.
    uint32_t key, application, point, status;
    double time;
};
struct StoredOtsT {
    std::vector<TechnicalPointC*> points;
    OTSInstrumentSetupC* setup = nullptr;
    OTSCalibrationC* calibration = nullptr;
    OTSCorrectionC* correction = nullptr;
    std::vector<MeasT> meas;
    std::vector<std::u16string> vectorIds;
    std::vector<uint32_t> vectorKeys;  // in the order of the ids
};

// Each test starts inside a begun transaction, and TearDown commits it. A test that commits or
// aborts on the way therefore has to begin another before it returns.
class ResultExtentTest : public extent_test::JobTest {
protected:
    // The objects are made and committed in a transaction of their own, and the fixture's
    // transaction is begun afterwards, so the tests read records that are already committed. The
    // rows are filled between the checkpoint and the commit, while the raw pointers can still be
    // used.
    void SetUp() override {
        openNewJob("Res");
        d_TransactionC t;
        t.begin();
        auto* ap = new (db.get()) AbstractPointC(u"P1");
        auto* tp = new (db.get()) TechnicalPointC();
        tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
        std::vector<ApplicationC*> made;
        for (int i = 0; i < 6; ++i) {
            const std::u16string name = u"app" + std::u16string(1, char16_t(u'0' + i));
            // The second argument is the domain and the third the type. For i = 0 to 5 the domains
            // are 0, 1, 2, 3, 0, 1 and the types 100, 105, 104, 103, 102, 101: no type occurs
            // twice, and the type order differs from the order of creation.
            auto* a = new (db.get()) ApplicationC(name.c_str(), uint32_t(i % 4), uint32_t(100 + (i * 5) % 6));
            // Times fall from 10 to 5 as i rises, so an order by time runs against the order of
            // creation and cannot be mistaken for it.
            a->setTime(10.0 - i);
            made.push_back(a);
        }
        std::vector<PointResultC*> results;
        // Role names of 16 bytes (the longest) that differ in their last byte only.
        const auto roleOf = [](int i) {
            // Results 0, 3 and 6 get "A", 1, 4 and 7 get "B", 2 and 5 the long name ending in 6,
            // and 8 alone the one ending in 7. The test for 8 has to come first, since 8 % 3 is 2
            // as well. A comparison that dropped the sixteenth byte would let the long-name filter
            // pass three results instead of two.
            return i == 8 ? "ROLE-67890123457" : i % 3 == 2 ? "ROLE-67890123456" : i % 3 ? "B" : "A";
        };
        for (int i = 0; i < 9; ++i) {
            auto* r = new (db.get()) PointResultC();
            r->setRoleName(roleOf(i));
            // The low two bits run through 0, 1, 2, 3, so each combination of the bits 0x1 and 0x2
            // occurs at least twice among the nine results.
            r->setFlags(uint32_t(i % 4), 0);
            r->setTechnicalPoint(d_RefC<TechnicalPointC>(tp));
            // Even results belong to the first application (five of them) and odd ones to the
            // second (four); the other four applications have no results.
            r->setApplication(d_RefC<ApplicationC>(made[i % 2]));
            results.push_back(r);
        }
        // This is the one record that the extent of class 8 counts in the single-key test.
        // storeMeasurements adds another, so that count of 1 holds just for jobs without its
        // measurements.
        auto* info = new (db.get()) InstrumentInfoC();
        (void)info;
        // The checkpoint comes before the keys are read: the rows below need the keys of the
        // stored records, and the commit that follows ends the life of the objects the pointers
        // lead to.
        t.checkpoint();
        // The type and domain formulas repeat those of the constructor call above, with the two
        // values in the order of the AppT fields: type first, then domain.
        for (int i = 0; i < 6; ++i)
            apps.push_back({made[i]->peekOid().getKey(), uint32_t(100 + (i * 5) % 6), uint32_t(i % 4), 10.0 - i});
        for (int i = 0; i < 9; ++i)
            points.push_back({results[i]->peekOid().getKey(), made[i % 2]->peekOid().getKey(), roleOf(i), uint32_t(i % 4)});
        t.commit();
        transaction.begin();
    }
    void TearDown() override {
        transaction.commit();
        // The makers are set on the class, not on this fixture's storage, so they outlast the
        // test. They are cleared here as well as in the test that sets them, because a failed
        // ASSERT leaves that test before its own clearing line.
        for (uint32_t classId : {3u, 5u, 6u, 7u}) KS7StorageC::setMapperMaker(classId, nullptr);
        db.reset();
    }
    // Gives the keys a walk should yield: the rows that pass, ordered by less, with equal rows in
    // key order. T needs just a key member. The predicate less has to be a strict weak ordering
    // for std::stable_sort; one that returns false for every pair leaves plain key order.
    template <class T, class Pass, class Less>
    static std::vector<uint32_t> model(const std::vector<T>& all, Pass pass, Less less, uint32_t direction) {
        std::vector<T> s;
        for (const auto& x : all)
            if (pass(x)) s.push_back(x);
        // Sorting by key first and then stably by less is what puts ties in key order. With a
        // single sort by less, rows that compare equal would keep the order in which they were put
        // into the vector.
        std::stable_sort(s.begin(), s.end(), [](const T& a, const T& b) { return a.key < b.key; });
        std::stable_sort(s.begin(), s.end(), less);
        std::vector<uint32_t> keys;
        for (const auto& x : s) keys.push_back(x.key);
        // The whole list is turned round, ties included. Rows a and b with the same sort value and
        // keys 5 and 9 come as 5, 9 in direction 0 and as 9, 5 in direction 1; sorting with a
        // reversed less would leave them 5, 9.
        if (direction) std::reverse(keys.begin(), keys.end());
        return keys;
    }
    StoredOtsT storeMeasurements();
    std::vector<AppT> apps;
    std::vector<ResultT> points;
    d_TransactionC transaction;
};

// Each filter is run under two sort kinds and both directions, and the complete key list is
// compared, so a wrong order or a repeated record fails as surely as a wrong set. The cases hold
// factories, which gives every case a fresh filter.
TEST_F(ResultExtentTest, ApplicationFiltersAgreeWithTheModel) {
    auto e = extent(3);
    struct CaseT {
        const char* name;
        std::function<AnyFilterC*()> make;
        std::function<bool(const AppT&)> pass;
    };
    const CaseT cases[] = {
        {"none", [] { return nullptr; }, [](const AppT&) { return true; }},
        {"types 101 and 104", [] {
             auto* f = new ApplTypeFilterC(101, 0);
             f->addType(104);
             return f;
         }, [](const AppT& a) { return a.type == 101 || a.type == 104; }},
        {"all but type 101", [] { return new ApplTypeFilterC(101, 1); }, [](const AppT& a) { return a.type != 101; }},
        {"64 types (the most), 100 and 102 among them", [] {
             // Type 0 from the constructor and 63 more from the loop make 64. Two of them, at t =
             // 10 and t = 20, are replaced by types that exist in the job, so the expected records
             // are applications 0 (type 100) and 4 (type 102).
             auto* f = new ApplTypeFilterC(0, 0);
             for (uint32_t t = 1; t < 64; ++t) f->addType(t == 10 ? 100 : t == 20 ? 102 : t);
             return f;
         }, [](const AppT& a) { return a.type == 100 || a.type == 102; }},
        {"domains 0 and 2", [] { return new ApplDomainFilterC(0x5, 0); },
         [](const AppT& a) { return a.domain == 0 || a.domain == 2; }},
        {"all but domains 0 and 2", [] { return new ApplDomainFilterC(0x5, 1); },
         [](const AppT& a) { return a.domain != 0 && a.domain != 2; }},
        {"every domain excluded", [] { return new ApplDomainFilterC(0xF, 1); }, [](const AppT&) { return false; }},
        {"every domain included", [] { return new ApplDomainFilterC(0xF, 0); }, [](const AppT&) { return true; }},
    };
    for (const CaseT& c : cases) {
        // The factory hands over a new object, which is released at the end of the pass. The
        // "none" case gives a null pointer, and select() then runs without a filter.
        std::unique_ptr<AnyFilterC> filter(c.make());
        for (uint32_t kind : {0u, 1u}) {
            for (uint32_t direction : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << c.name << ", kind " << kind << ", direction " << direction);
                // For kind 0 the predicate is false for every pair, which leaves the model in key
                // order; kind 1 orders by type.
                auto less = [kind](const AppT& a, const AppT& b) { return kind == 1 && a.type < b.type; };
                EXPECT_EQ(model(apps, c.pass, less, direction), select(*e, filter.get(), kind, direction));
            }
        }
    }
    // Bit d of the mask stands for domain d: 0x5 is domains 0 and 2, and 0xF is the four domains
    // in use. 0x10 would be a fifth, and the select is refused with 20006.
    ApplDomainFilterC bad(0x10, 0);
    IteratorImplI* impl = nullptr;
    EXPECT_DB_ERROR(20006, e->select(&bad, nullptr, &impl, nullptr));
    // The types are accepted by addType and the limit is enforced at the select: 64 pass in the
    // case above, while the 65 distinct types here end in 20012.
    ApplTypeFilterC many;
    for (uint32_t i = 0; i < 65; ++i) many.addType(i);
    EXPECT_DB_ERROR(20012, e->select(&many, nullptr, &impl, nullptr));
    // Both refused selects shared this pointer, so it is still null just when neither of them
    // handed out an iterator.
    EXPECT_EQ(nullptr, impl);
}

// Here the filters are checked in key order alone, in both directions; the other sort kinds of the
// class are walked without a filter in the conformance test.
TEST_F(ResultExtentTest, PointResultFiltersAgreeWithTheModel) {
    auto e = extent(5);
    const uint32_t first = apps[0].key;
    struct CaseT {
        const char* name;
        std::function<AnyFilterC*()> make;
        std::function<bool(const ResultT&)> pass;
    };
    const CaseT cases[] = {
        {"role A", [] { return new PointResRolenameFilterC("A"); }, [](const ResultT& r) { return r.role == "A"; }},
        {"an empty role passes all", [] { return new PointResRolenameFilterC(""); }, [](const ResultT&) { return true; }},
        {"a role of 16 bytes", [] { return new PointResRolenameFilterC("ROLE-67890123456"); },
         [](const ResultT& r) { return r.role == "ROLE-67890123456"; }},
        {"a null parent passes all", [] { return new PointResParentFilterC(d_RefC<ApplicationC>()); },
         [](const ResultT&) { return true; }},
        {"status with both bits", [] { return new PointResStatusFilterC(0x3, 0); },
         [](const ResultT& r) { return (r.flags & 3) == 3; }},
        {"status without bit 0x1", [] { return new PointResStatusFilterC(0, 0x1); },
         [](const ResultT& r) { return (r.flags & 1) == 0; }},
        {"parent", [this] { return new PointResParentFilterC(d_RefC<ApplicationC>(ref(3, apps[0].key))); },
         [first](const ResultT& r) { return r.application == first; }},
        {"parent, role B and bit 0x2",
         [this] {
             // The three conditions are joined by "and", and they have no record in common: of the
             // first application's results 0, 2, 4, 6 and 8 only 4 has role "B", and its flags are
             // 4 % 4 = 0, without bit 0x2. Model and walk both have to come out empty.
             auto* list = new EntityFilterListC<PointResultC>(true);
             PointResParentFilterC parent(d_RefC<ApplicationC>(ref(3, apps[0].key)));
             PointResRolenameFilterC role("B");
             PointResStatusFilterC status(0x2, 0);
             list->appendFilter(&parent);
             list->appendFilter(&role);
             list->appendFilter(&status);
             return list;
         },
         [first](const ResultT& r) { return r.application == first && r.role == "B" && (r.flags & 2); }},
    };
    for (const CaseT& c : cases) {
        std::unique_ptr<AnyFilterC> filter(c.make());
        for (uint32_t direction : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", direction " << direction);
            auto byKey = [](const ResultT&, const ResultT&) { return false; };
            EXPECT_EQ(model(points, c.pass, byKey, direction), select(*e, filter.get(), 0, direction));
        }
    }
    EXPECT_EQ(9u, select(*e, nullptr, 0, 0).size());  // a plain iterator after the filtered ones
    // A filtered and a plain iterator stepped in turn share the store's one installed block:
    // each installs or clears it before its own reads.
    {
        // The role filter passes results 0, 3 and 6 while the plain iterator has all nine to
        // yield. A block left installed would shorten the plain walk, and one left cleared would
        // lengthen the filtered walk, so either slip shows in one of the two lists.
        PointResRolenameFilterC roleA("A");
        extent_test::KindC byKey(0, 0);
        IteratorImplI *rawFiltered = nullptr, *rawPlain = nullptr;
        e->select(&roleA, &byKey, &rawFiltered, nullptr);
        e->select(nullptr, &byKey, &rawPlain, nullptr);
        std::unique_ptr<IteratorImplI> filtered(rawFiltered), plain(rawPlain);
        const auto [seenFiltered, seenPlain] = extent_test::inTurn(*filtered, *plain);
        const auto none = [](const ResultT&, const ResultT&) { return false; };
        EXPECT_EQ(model(points, [](const ResultT& r) { return r.role == "A"; }, none, 0), seenFiltered);
        EXPECT_EQ(model(points, [](const ResultT&) { return true; }, none, 0), seenPlain);
    }
    // The cases above use the bits 0x1 and 0x2; 0x4 lies outside them and is refused at the
    // select, before an iterator is made.
    PointResStatusFilterC bad(0x4, 0);
    IteratorImplI* impl = nullptr;
    EXPECT_DB_ERROR(20006, e->select(&bad, nullptr, &impl, nullptr));
    EXPECT_EQ(nullptr, impl);
    // The count covers all nine results, so the refused filter has left nothing behind that
    // narrows it.
    EXPECT_EQ(9u, e->cardinality());
}

// Find is given an object and a mode and places an existing iterator. The test checks both the
// answer and the position: after a hit, the walk has to go on from the record found to the end of
// the order.
TEST_F(ResultExtentTest, PointResultFindsByPointRoleAndTime) {
    // The nine results of the fixture share one technical point; a second point has one
    // result, a third result has a NaN time.
    auto* ap = new (db.get()) AbstractPointC(u"P2");
    auto* p2 = new (db.get()) TechnicalPointC();
    p2->setAbstractPoint(d_RefC<AbstractPointC>(ap));
    auto* other = new (db.get()) PointResultC();
    other->setRoleName("A");
    other->setTechnicalPoint(d_RefC<TechnicalPointC>(p2));
    other->setApplication(codec::getRef<ApplicationC>(*storage, apps[0].key));
    auto* nan = new (db.get()) PointResultC();
    nan->setRoleName("N");
    nan->setTime(std::nan(""));
    nan->setTechnicalPoint(d_RefC<TechnicalPointC>(p2));
    nan->setApplication(codec::getRef<ApplicationC>(*storage, apps[0].key));
    // The two new results need stored records and keys before the extent reads them; the select
    // below expects 9 + 2 = 11.
    transaction.checkpoint();
    auto e = extent(5);
    // Opens an unfiltered iterator in direction 0. The criterion passed to a later find has to
    // name the same kind, since the find works on the order this iterator walks.
    const auto open = [&](uint32_t kind) {
        extent_test::KindC criterion(0, kind);
        IteratorImplI* raw = nullptr;
        e->select(nullptr, &criterion, &raw, nullptr);
        return std::unique_ptr<IteratorImplI>(raw);
    };
    // Takes the key from the reference's object id, without going through ptr(), so looking at the
    // position does not ask for the object.
    const auto at = [](IteratorImplI& impl) {
        d_Ref_AnyC r;
        impl.get_element(r);
        return r.peekOid().getKey();
    };
    // Mode 6 on the point key lands on the object's own record among the point's results
    // and walks on from there.
    extent_test::KindC byPoint(0, 1);
    const auto order = select(*e, nullptr, 1, 0);
    ASSERT_EQ(11u, order.size());
    // The first, a middle and the last of the nine results made on one point. They all have the
    // same point key, so a find that stopped at the start of the run would give the right record
    // for one target at most.
    for (const ResultT& target : {points[0], points[4], points[8]}) {
        SCOPED_TRACE(target.key);
        auto impl = open(1);
        d_RefC<PointResultC> object(ref(5, target.key));
        ASSERT_TRUE(e->find(impl.get(), object.ptr(), &byPoint, 6));
        EXPECT_EQ(target.key, at(*impl));
        const auto from = std::find(order.begin(), order.end(), target.key);
        // The expected tail starts with the target itself and runs past the end of its point's run
        // to the end of the order. release() gives the iterator up to walk, so impl must not be
        // used after this.
        EXPECT_EQ(std::vector<uint32_t>(from, order.end()), extent_test::walk(impl.release()));
    }
    // An object of the first point's run whose own record is not in it: the run is walked
    // and the key changes first.
    {
        d_RefC<PointResultC> first(ref(5, points[0].key));
        // The point is changed on the object in memory with no checkpoint before the find, so the
        // search goes by the first point's key while the stored record still stands under the
        // second.
        other->setTechnicalPoint(first.ptr()->getTechnicalPoint());
        auto impl = open(1);
        EXPECT_FALSE(e->find(impl.get(), other, &byPoint, 6));
        // The second point is put back before anything is written, so the commit in TearDown
        // stores the result as it was.
        other->setTechnicalPoint(d_RefC<TechnicalPointC>(p2));
    }
    // Mode 1 on application, status and role (key 64) and on application and time (74):
    // the first record with the object's key; a NaN time matches nothing.
    for (uint32_t kind : {2u, 3u}) {
        SCOPED_TRACE(kind);
        extent_test::KindC criterion(0, kind);
        // Result 5 belongs to the second application, has the long role name ending in 6 and flags
        // 1.
        const ResultT& target = points[5];
        auto impl = open(kind);
        d_RefC<PointResultC> object(ref(5, target.key));
        ASSERT_TRUE(e->find(impl.get(), object.ptr(), &criterion, 1));
        const uint32_t found = at(*impl);
        // The record found is looked up in the rows and its fields are compared rather than its
        // key. By application and time, results 1, 3, 5 and 7 are all equal, so the first hit may
        // be another record than the target; status and role are checked for kind 2 alone, where
        // they are part of the key.
        const auto r = std::find_if(points.begin(), points.end(), [&](const ResultT& x) { return x.key == found; });
        ASSERT_NE(points.end(), r);
        EXPECT_EQ(target.application, r->application);
        if (kind == 2) {
            EXPECT_EQ(target.role, r->role);
            EXPECT_EQ(target.flags, r->flags);
        }
    }
    extent_test::KindC byTime(0, 3);
    auto impl = open(3);
    // The object has its own stored record with a NaN time, yet the find fails: NaN compares
    // unequal even to itself, so an exact match on the time cannot succeed.
    EXPECT_FALSE(e->find(impl.get(), nan, &byTime, 1));
}

// The mapper is called directly here, without a select, so that the fields of the block can be
// read. It turns what the block can hold into the wrapper and hands the remaining filters back in
// rest; both are outputs that are reused from call to call.
TEST_F(ResultExtentTest, TheTotalStationBlockAndTheSingleKeyRows) {
    std::unique_ptr<KS7OTSMeasurementFilterWrapperC> wrapper;
    std::unique_ptr<AnyFilterC> rest;
    EntityFilterListC<OTSMeasurementC> list(true);
    OTSMeasStatusFilterC status(0x6, 0x20);
    OTSMeasParentFilterC parent(ref(3, apps[1].key));
    list.appendFilter(&status);
    list.appendFilter(&parent);
    KS7OTSMeasurementFilterMapperC::mapFilter(&list, wrapper, rest);
    ASSERT_TRUE(wrapper);
    // Null means that the block took both the status and the parent filter and nothing is left
    // over for another test.
    EXPECT_FALSE(rest);
    // The two masks have modes of their own: 1 goes with the bits that must be set, 2 with the
    // bits that must be clear. The parent filter lands in field0 as the application's key.
    EXPECT_EQ(1u, wrapper->block().statusIncMode);
    EXPECT_EQ(0x6u, wrapper->block().statusIncMask);
    EXPECT_EQ(2u, wrapper->block().statusExcMode);
    EXPECT_EQ(0x20u, wrapper->block().statusExcMask);
    EXPECT_EQ(apps[1].key, wrapper->block().field0);
    // Nothing to write: no block.
    OTSMeasTechPointFilterC none;
    KS7OTSMeasurementFilterMapperC::mapFilter(&none, wrapper, rest);
    // The wrapper still held the first block when this call was made, so the mapper has to reset
    // it; otherwise the old status and parent conditions would stay in force.
    EXPECT_FALSE(wrapper);
    // 0x1 is not a status bit the mapper accepts, whereas 0x2, 0x4 and 0x20 went through above.
    OTSMeasStatusFilterC bad(0x1, 0);
    EXPECT_DB_ERROR(20006, KS7OTSMeasurementFilterMapperC::mapFilter(&bad, wrapper, rest));
    EXPECT_FALSE(wrapper);

    auto info = extent(8);
    EXPECT_EQ(1u, info->cardinality());
    EXPECT_EQ(1u, select(*info, &list, 5, 1).size());  // one key for every kind, filters ignored
    // SetUp stores no vectors, measurements, set-ups, calibrations or corrections, so these
    // extents have to count 0 without an error.
    for (uint32_t c : {6u, 7u, 9u, 10u, 11u}) EXPECT_EQ(0u, extent(c)->count(nullptr, nullptr, nullptr)) << c;
}

// A filter of the caller's own, which no store block expresses.
template <class E, uint32_t Id>
class OwnFilterT : public TypedFilterC<E, Id> {
public:
    using FilterC<E>::meets_condition;
    // It accepts every object, so an extent that skipped it would return a full and plausible
    // list; the error is the one sign that it was noticed. The using declaration above keeps the
    // base class's other overloads visible, which this override would otherwise hide.
    bool meets_condition(const E*) const override { return true; }
    AnyFilterC* clone() const override { return new OwnFilterT(*this); }
};

// Three points, one set-up, calibration and correction; measurements of three applications
// to the points with status words and times out of key order, one time NaN (alone in its
// application); vectors. Made in the fixture's transaction, which is checkpointed.
StoredOtsT ResultExtentTest::storeMeasurements() {
    StoredOtsT stored;
    std::vector<TechnicalPointC*>& tps = stored.points;
    for (const char16_t* id : {u"M1", u"M2", u"M3"}) {
        auto* ap = new (db.get()) AbstractPointC(id);
        auto* tp = new (db.get()) TechnicalPointC();
        tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
        tps.push_back(tp);
    }
    auto* info = new (db.get()) InstrumentInfoC();
    auto* setup = stored.setup = new (db.get()) OTSInstrumentSetupC();
    setup->setStationPoint(d_RefC<TechnicalPointC>(tps[0]));
    setup->setInstrumentInfo(d_RefC<InstrumentInfoC>(info));
    auto* calibration = stored.calibration = new (db.get()) OTSCalibrationC();
    calibration->setInstrumentInfo(d_RefC<InstrumentInfoC>(info));
    auto* correction = stored.correction = new (db.get()) OTSCorrectionC();
    // The eight words are dealt out by i % 8, so the first five occur twice among the 13
    // measurements. Bits 0x2 and 0x4 occur alone and together, and with and without 0x20 and 0x40,
    // which lets the include and exclude masks part the records differently.
    const uint32_t statuses[] = {0x0, 0x2, 0x6, 0x20, 0x26, 0x4, 0x46, 0x80};
    std::vector<OTSMeasurementC*> made;
    std::vector<MeasT>& meas = stored.meas;
    for (int i = 0; i < 13; ++i) {
        // The last measurement gets the NaN time and an application that no other measurement has.
        // NaN is neither less than nor greater than a number, so beside other times in one
        // application it would break the ordering that the model's sort depends on.
        const bool nan = i == 12;
        // For i = 0 to 11 this gives 0, 5, 10, 3, 8, 1, 6, 11, 4, 9, 2, 7. 5 and 12 share no
        // factor, so each value occurs once and the order by application and time has no ties.
        const double time = nan ? std::nan("") : double((i * 5) % 12);
        auto* m = new (db.get()) OTSMeasurementC();
        // The word the status filter tests: the record's at offset 24, the measurement data's
        // validity mask (the entity's own status is a byte elsewhere in the record).
        m->setMeasData(OTSMeasDataC(u"R", time, 1, 2, 3, 4, 5, 0.5f, 6, 7, 8, 9, 10, 0.0f, 1, 0, 0, 0, 1, 1, 1, 1, 1,
                                    1, 1, 1, statuses[i % 8], 1));
        // All bits are set in the entity's own status, so an include mask tested against it
        // instead of the validity mask would pass every measurement and disagree with the model.
        m->setStatus(0xFF);
        // The points go 0, 2, 1, 0, 2, 1 and so on, which gives runs of four or five measurements
        // with the same point key.
        m->setTechnicalPoint(d_RefC<TechnicalPointC>(tps[size_t((i * 2) % 3)]));
        m->setOTSInstrumentSetup(d_RefC<OTSInstrumentSetupC>(setup));
        m->setOTSCalibration(d_RefC<OTSCalibrationC>(calibration));
        m->setApplication(codec::getRef<ApplicationC>(*storage, apps[nan ? 5 : size_t(i % 3)].key));
        m->setOTSCorrection(d_RefC<OTSCorrectionC>(correction));
        made.push_back(m);
        meas.push_back({0, apps[nan ? 5 : size_t(i % 3)].key, 0, statuses[i % 8], time});
    }
    std::vector<VectorC*> vectors;
    // Made in an order that is not the order of the ids, so a walk by key and a walk by id give
    // different lists.
    stored.vectorIds = {u"VD", u"VA", u"VC", u"VB"};
    for (const auto& id : stored.vectorIds) {
        auto* v = new (db.get()) VectorC(id.c_str());
        v->setSecondPoint(d_RefC<TechnicalPointC>(tps[1]));
        vectors.push_back(v);
    }
    transaction.checkpoint();
    // Fills the two fields left at 0 above. meas[i] and made[i] describe the same object, since
    // both were appended in the same pass of the loop.
    for (size_t i = 0; i < made.size(); ++i) {
        meas[i].key = made[i]->peekOid().getKey();
        meas[i].point = made[i]->getTechnicalPoint().peekOid().getKey();
    }
    for (VectorC* v : vectors) stored.vectorKeys.push_back(v->peekOid().getKey());
    return stored;
}

// First each filter under the sort kinds, then finds, then the vectors and the classes with a
// single record. The rows serve as the model; the object pointers stay usable because the
// fixture's transaction is open throughout.
TEST_F(ResultExtentTest, StoredMeasurementsAndVectorsAgreeWithTheModel) {
    const StoredOtsT stored = storeMeasurements();
    const std::vector<TechnicalPointC*>& tps = stored.points;
    const std::vector<MeasT>& meas = stored.meas;
    const std::vector<std::u16string>& vectorIds = stored.vectorIds;
    auto e = extent(7);
    ASSERT_TRUE(e);
    EXPECT_EQ(13u, e->cardinality());
    // The application has the measurements with i % 3 == 1 and the point those with (i * 2) % 3 ==
    // 2. Both are 1, 4, 7 and 10, so the cases for the application, for the point and for the two
    // together expect the same four keys.
    const uint32_t appA = apps[1].key, pointT = tps[2]->peekOid().getKey();
    struct CaseT {
        std::string name;
        std::function<AnyFilterC*()> make;
        std::function<bool(const MeasT&)> pass;
    };
    const std::vector<CaseT> cases = {
        {"none", [] { return nullptr; }, [](const MeasT&) { return true; }},
        {"all of 0x6", [] { return new OTSMeasStatusFilterC(0x6, 0); },
         [](const MeasT& m) { return (m.status & 0x6) == 0x6; }},
        {"none of 0x20", [] { return new OTSMeasStatusFilterC(0, 0x20); },
         [](const MeasT& m) { return (m.status & 0x20) == 0; }},
        {"all of 0x2, none of 0x40", [] { return new OTSMeasStatusFilterC(0x2, 0x40); },
         [](const MeasT& m) { return (m.status & 0x2) && !(m.status & 0x40); }},
        {"application A", [&] { return new OTSMeasParentFilterC(ref(3, appA)); },
         [&](const MeasT& m) { return m.application == appA; }},
        {"point T", [&] { return new OTSMeasTechPointFilterC(codec::getRef<TechnicalPointC>(*storage, pointT)); },
         [&](const MeasT& m) { return m.point == pointT; }},
        {"application A to point T",
         [&] {
             auto* list = new EntityFilterListC<OTSMeasurementC>(true);
             OTSMeasParentFilterC parent(ref(3, appA));
             OTSMeasTechPointFilterC point(codec::getRef<TechnicalPointC>(*storage, pointT));
             list->appendFilter(&parent);
             list->appendFilter(&point);
             return list;
         },
         [&](const MeasT& m) { return m.application == appA && m.point == pointT; }},
        {"a null point and empty masks (no block)",
         [] {
             // An empty point filter and two zero masks add no condition, so the list as a whole
             // has to behave like no filter: all 13 measurements come back.
             auto* list = new EntityFilterListC<OTSMeasurementC>(true);
             OTSMeasTechPointFilterC point;
             OTSMeasStatusFilterC status(0, 0);
             list->appendFilter(&point);
             list->appendFilter(&status);
             return list;
         },
         [](const MeasT&) { return true; }},
    };
    for (const CaseT& c : cases) {
        std::unique_ptr<AnyFilterC> filter(c.make());
        // Kind 7 is not a sort kind of this class; it is expected in key order, which the model
        // gives by returning false for every pair.
        for (uint32_t kind : {0u, 1u, 2u, 7u}) {
            for (uint32_t direction : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << c.name << ", kind " << kind << ", direction " << direction);
                const auto expected = model(meas, c.pass, [&](const MeasT& a, const MeasT& b) {
                    if (kind == 1) return a.point < b.point;
                    // std::tie compares the application first and looks at the time only when the
                    // applications are equal, so the NaN is not compared with a time of another
                    // application.
                    if (kind == 2) return std::tie(a.application, a.time) < std::tie(b.application, b.time);
                    return false;
                }, direction);
                EXPECT_EQ(expected, select(*e, filter.get(), kind, direction));
            }
        }
    }
    // Finds on the point key (73) and the application and time (74) land on the object and
    // walk on; a NaN time matches nothing.
    for (uint32_t kind : {1u, 2u}) {
        SCOPED_TRACE(kind);
        extent_test::KindC criterion(0, kind);
        const auto order = model(meas, [](const MeasT&) { return true; }, [&](const MeasT& a, const MeasT& b) {
            return kind == 1 ? a.point < b.point : std::tie(a.application, a.time) < std::tie(b.application, b.time);
        }, 0);
        // Measurement 4 lies inside its run in both orders. By time, its application's four
        // measurements come as 10 (2), 1 (5), 4 (8) and 7 (11), so it is the third of them, and a
        // find that stopped at the first record of the application would give a longer walk.
        const uint32_t target = meas[4].key;
        IteratorImplI* raw = nullptr;
        e->select(nullptr, &criterion, &raw, nullptr);
        std::unique_ptr<IteratorImplI> it(raw);
        d_RefC<OTSMeasurementC> object(ref(7, target));
        ASSERT_TRUE(e->find(it.get(), object.ptr(), &criterion, 6));
        const auto at = std::find(order.begin(), order.end(), target);
        EXPECT_EQ(std::vector<uint32_t>(at, order.end()), extent_test::walk(it.release()));
    }
    extent_test::KindC byTime(0, 2);
    IteratorImplI* raw = nullptr;
    e->select(nullptr, &byTime, &raw, nullptr);
    std::unique_ptr<IteratorImplI> it(raw);
    // Its application has this one measurement, so a match on the application alone would find it;
    // the NaN in the time part is what makes the exact find fail.
    d_RefC<OTSMeasurementC> nanTime(ref(7, meas[12].key));
    EXPECT_FALSE(e->find(it.get(), nanTime.ptr(), &byTime, 1));

    // Vectors: by key or by id (exactly, case included); filters ignored.
    auto v = extent(6);
    EXPECT_EQ(4u, v->cardinality());
    std::vector<std::pair<std::u16string, uint32_t>> byId;
    std::vector<uint32_t> byKey;
    for (size_t i = 0; i < vectorIds.size(); ++i) {
        // The pairs sort by id first, which gives VA, VB, VC, VD; the keys are carried along and
        // then taken out on their own as the expected order.
        byId.push_back({vectorIds[i], stored.vectorKeys[i]});
        byKey.push_back(stored.vectorKeys[i]);
    }
    std::sort(byId.begin(), byId.end());
    std::sort(byKey.begin(), byKey.end());
    std::vector<uint32_t> idOrder;
    for (const auto& [id, key] : byId) idOrder.push_back(key);
    // A list meant for measurements is passed to extents of other classes, which have to walk all
    // their records regardless.
    EntityFilterListC<OTSMeasurementC> ignored(true);
    EXPECT_EQ(byKey, select(*v, &ignored, 0, 0));
    EXPECT_EQ(idOrder, select(*v, nullptr, 1, 0));
    EXPECT_EQ(std::vector<uint32_t>(idOrder.rbegin(), idOrder.rend()), select(*v, nullptr, 1, 1));
    extent_test::KindC vById(0, 1);
    IteratorImplI* rv = nullptr;
    v->select(nullptr, &vById, &rv, nullptr);
    std::unique_ptr<IteratorImplI> iv(rv);
    // The probe is a plain local object that is not stored in the database; the find goes by its
    // id alone.
    VectorC probe(u"VC");
    ASSERT_TRUE(v->find(iv.get(), &probe, &vById, 1));
    // VC stands third in the order of the ids, so the walk from the hit yields the keys of VC and
    // VD.
    EXPECT_EQ((std::vector<uint32_t>(idOrder.begin() + 2, idOrder.end())), extent_test::walk(iv.release()));
    // The first iterator was given up to walk, so the next find needs a new one.
    v->select(nullptr, &vById, &rv, nullptr);
    iv.reset(rv);
    VectorC lower(u"vc");
    EXPECT_FALSE(v->find(iv.get(), &lower, &vById, 1));

    // The single-key rows walk their one stored record in every kind, filters ignored.
    const std::pair<uint32_t, d_ObjectC*> single[] = {
        {9, stored.setup}, {10, stored.calibration}, {11, stored.correction}};
    for (const auto& [classId, object] : single) {
        SCOPED_TRACE(classId);
        auto x = extent(classId);
        EXPECT_EQ(1u, x->cardinality());
        for (uint32_t kind : {0u, 3u})
            EXPECT_EQ(std::vector<uint32_t>{object->peekOid().getKey()}, select(*x, &ignored, kind, 1));
    }
}

// The conformance walk of the rows: every sort kind, kinds 7 and 0xFFFFFFFF (the default
// key), both directions, against the model (equal keys in key order, direction 1 the
// reverse): the walk, the count, select_element and exists_element; outside a transaction
// 20047, and the extents work again in the next one.
TEST_F(ResultExtentTest, EveryRowWalksEveryKindLikeTheModel) {
    const StoredOtsT stored = storeMeasurements();
    struct KeyT {
        uint32_t key;
    };
    std::vector<KeyT> vectors;  // in key order, which their ids are not
    for (size_t i = 0; i < stored.vectorKeys.size(); ++i) vectors.push_back({stored.vectorKeys[i]});
    std::sort(vectors.begin(), vectors.end(), [](const KeyT& a, const KeyT& b) { return a.key < b.key; });
    // Looks the id up by key, because the model's rows carry keys alone. Equal positions in the
    // two vectors belong to the same record.
    const auto vectorId = [&](uint32_t key) {
        for (size_t i = 0; i < stored.vectorKeys.size(); ++i)
            if (stored.vectorKeys[i] == key) return stored.vectorIds[i];
        return std::u16string();
    };
    const auto any = [](const auto&) { return true; };
    // The one record of a single-key row (its key read now: the objects go with the transaction).
    const auto single = [](const d_ObjectC* o) {
        // The key is copied into the returned function, so the function no longer needs the
        // object. Kind and direction are ignored: one record has one order.
        return [key = o->peekOid().getKey()](uint32_t, uint32_t) { return std::vector<uint32_t>{key}; };
    };
    using OrderT = std::function<std::vector<uint32_t>(uint32_t kind, uint32_t direction)>;
    const struct {
        uint32_t classId;
        std::vector<uint32_t> kinds;  // besides 0, 7 and 0xFFFFFFFF
        OrderT order;
    } rows[] = {
        {3, {1, 2}, [&](uint32_t kind, uint32_t direction) {
             return model(apps, any, [kind](const AppT& a, const AppT& b) {
                 // For kinds other than 1 and 2 the expression is false, which is the plain key
                 // order.
                 return kind == 1 ? a.type < b.type : kind == 2 && a.time < b.time;
             }, direction);
         }},
        {5, {1, 2, 3}, [&](uint32_t kind, uint32_t direction) {
             // One point, kind 0 and time 0 for every result.
             return model(points, any, [kind](const ResultT& a, const ResultT& b) {
                 if (kind == 2) return std::tie(a.application, a.role) < std::tie(b.application, b.role);
                 return kind == 3 && a.application < b.application;
             }, direction);
         }},
        {6, {1}, [&](uint32_t kind, uint32_t direction) {
             return model(vectors, any, [&](const KeyT& a, const KeyT& b) {
                 return kind == 1 && vectorId(a.key) < vectorId(b.key);
             }, direction);
         }},
        {7, {1, 2}, [&](uint32_t kind, uint32_t direction) {
             return model(stored.meas, any, [kind](const MeasT& a, const MeasT& b) {
                 if (kind == 1) return a.point < b.point;
                 // The NaN time is alone in its application.
                 return kind == 2 && std::tie(a.application, a.time) < std::tie(b.application, b.time);
             }, direction);
         }},
        {9, {}, single(stored.setup)},
        {10, {}, single(stored.calibration)},
        {11, {}, single(stored.correction)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.classId);
        auto e = extent(row.classId);
        std::vector<uint32_t> kinds = row.kinds;
        kinds.insert(kinds.end(), {0u, 7u, 0xFFFFFFFFu});
        for (uint32_t kind : kinds) {
            for (uint32_t direction : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << "kind " << kind << ", direction " << direction);
                // The conditional applies to the whole "or": 7 and 0xFFFFFFFF both ask the model
                // for kind 0, while the extent below is still given the original number.
                const std::vector<uint32_t> expected = row.order(kind == 7 || kind == 0xFFFFFFFFu ? 0 : kind, direction);
                // An empty list would make front() below undefined, and comparing two empty walks
                // would show nothing about the order.
                ASSERT_FALSE(expected.empty());
                extent_test::KindC criterion(direction, kind);
                EXPECT_EQ(expected, select(*e, nullptr, kind, direction));
                EXPECT_EQ(expected.size(), e->count(nullptr, &criterion, nullptr));
                // The single element has to be the first one of the walk in the given direction,
                // so for direction 1 it is the last in ascending order.
                EXPECT_EQ(expected.front(), e->select_element(nullptr, &criterion, nullptr).peekOid().getKey());
                EXPECT_TRUE(e->exists_element(nullptr, &criterion, nullptr));
            }
        }
    }
    // From here on the object pointers in stored are not used; the expected orders rest on the
    // keys read before.
    transaction.commit();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.classId);
        // The extent is made outside a transaction and kept: the calls on it fail first, and the
        // same extent then has to work once a transaction is begun.
        auto e = extent(row.classId);
        IteratorImplI* impl = nullptr;
        EXPECT_DB_ERROR(20047, e->count(nullptr, nullptr, nullptr));
        EXPECT_DB_ERROR(20047, e->select(nullptr, nullptr, &impl, nullptr));
        EXPECT_EQ(nullptr, impl);
        transaction.begin();
        EXPECT_EQ(row.order(0, 0), select(*e, nullptr, 0, 0));
        transaction.commit();
    }
    // Gives TearDown a begun transaction to commit, since the loop ended its last one.
    transaction.begin();
}

// A filter no store block expresses, alone or beside one that a block takes (the rest list
// the mapper hands back), is refused with 20001 before any iterator exists.
TEST_F(ResultExtentTest, AFilterNoBlockExpressesIsRefusedBeforeAnyIterator) {
    OwnFilterT<ApplicationC, 199> ownApplication;
    OwnFilterT<PointResultC, 299> ownResult;
    OwnFilterT<OTSMeasurementC, 399> ownMeasurement;
    ApplTypeFilterC type(101, 0);
    PointResRolenameFilterC role("A");
    OTSMeasStatusFilterC status(0x2, 0);
    EntityFilterListC<ApplicationC> applicationList(true);
    applicationList.appendFilter(&type);
    applicationList.appendFilter(&ownApplication);
    EntityFilterListC<PointResultC> resultList(true);
    resultList.appendFilter(&role);
    resultList.appendFilter(&ownResult);
    EntityFilterListC<OTSMeasurementC> measurementList(true);
    measurementList.appendFilter(&status);
    measurementList.appendFilter(&ownMeasurement);
    const std::pair<uint32_t, const AnyFilterC*> cases[] = {
        {3, &ownApplication}, {3, &applicationList}, {5, &ownResult},
        {5, &resultList},     {7, &ownMeasurement}, {7, &measurementList},
    };
    for (const auto& row : cases) {
        const uint32_t classId = row.first;
        const AnyFilterC* const filter = row.second;
        SCOPED_TRACE(testing::Message() << classId << (filter->isFilterList() ? ", a list" : ""));
        auto e = extent(classId);
        IteratorImplI* impl = nullptr;
        EXPECT_DB_ERROR(20001, e->select(filter, nullptr, &impl, nullptr));
        EXPECT_EQ(nullptr, impl);
        // The count has to refuse as well: leaving the foreign filter out would give a number that
        // looks right.
        EXPECT_DB_ERROR(20001, e->count(filter, nullptr, nullptr));
    }
}

// A store error (the job closed under the storage) carries the row's text; count and
// select_element raise the same code, and no iterator is left.
TEST_F(ResultExtentTest, AStoreErrorCarriesTheRowsText) {
    // The storage keeps its object while the job below it is closed, so the next reads fail in the
    // store itself and not in a check made before them.
    ASSERT_EQ(0, KS7_Close(handle()));
    const std::pair<uint32_t, const char*> rows[] = {
        {3, "KS7ApplicationExtentImplC::selectIndex\n"},   {5, "KS7PointResultExtentImplC::selectIndex\n"},
        {6, "KS7VectorExtentImplC::selectIndex\n"},        {7, "KS7OTSMeasurementExtentImplC::selectIndex\n"},
        {8, "KS7InstrumentInfoExtentImplC::selectIndex\n"}, {9, "KS7OTSInstrumentSetupExtentImplC::selectIndex\n"},
        {10, "KS7OTSCalibrationExtentImplC::selectIndex\n"}, {11, "KS7OTSCorrectionExtentImplC::selectIndex\n"},
    };
    for (const auto& [classId, text] : rows) {
        SCOPED_TRACE(classId);
        auto e = extent(classId);
        extent_test::KindC byKey(0, 1);
        IteratorImplI* impl = nullptr;
        // errorOf hands back the error the call raised. The code is compared with 0 and between
        // the three calls, not with a fixed number; the text, with its line break, has to appear
        // somewhere in the message.
        const DbErrorC open = dbs_test::errorOf([&] { e->select(nullptr, &byKey, &impl, nullptr); });
        EXPECT_NE(0, open.getCode());
        EXPECT_NE(std::string::npos, std::string(open.what()).find(text)) << open.what();
        EXPECT_EQ(nullptr, impl);
        EXPECT_EQ(open.getCode(), dbs_test::errorOf([&] { e->count(nullptr, &byKey, nullptr); }).getCode());
        EXPECT_EQ(open.getCode(), dbs_test::errorOf([&] { e->select_element(nullptr, &byKey, nullptr); }).getCode());
    }
    // The transaction on the closed job is given up with abort, and a new one without changes is
    // begun for TearDown to commit.
    transaction.abort();
    transaction.begin();
}

// The store tests these rows' filters: a walk loads no object, and resolving the elements it
// reached runs the class mapper's Find once for each, never for a record that fails.
TEST_F(ResultExtentTest, TheMapperFindsOnlyTheRecordsThatPass) {
    const StoredOtsT stored = storeMeasurements();
    // Ending the transaction lets go of the objects made in it, so resolving a reference later has
    // to go through the mapper and is counted.
    transaction.commit();
    // Does the same as model() for plain key order in direction 0, without a sort predicate.
    const auto keysOf = [](const auto& all, auto pass) {
        std::vector<uint32_t> keys;
        for (const auto& x : all)
            if (pass(x)) keys.push_back(x.key);
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    const uint32_t first = apps[0].key, appA = apps[1].key;
    std::vector<uint32_t> vectorKeys = stored.vectorKeys;
    std::sort(vectorKeys.begin(), vectorKeys.end());
    struct RowT {
        const char* name;
        uint32_t classId;
        ClassMapperI* (*maker)(KS7StorageC&);
        std::function<AnyFilterC*()> make;
        std::vector<uint32_t> expected;  // in key order
    };
    // The expected numbers are 3 of 6 applications (0, 2, 4), 1 of 9 point results (4), 3 of 13
    // measurements (1, 4 and 10, since 7 has status 0x80) and all 4 vectors.
    const RowT rows[] = {
        {"applications of domains 0 and 2", 3, &extent_test::makeCountingMapper<3>,
         [] { return new ApplDomainFilterC(0x5, 0); },
         keysOf(apps, [](const AppT& a) { return a.domain == 0 || a.domain == 2; })},
        {"point results of the first application with role B", 5, &extent_test::makeCountingMapper<5>,
         [this] {
             auto* list = new EntityFilterListC<PointResultC>(true);
             PointResParentFilterC parent(d_RefC<ApplicationC>(ref(3, apps[0].key)));
             PointResRolenameFilterC role("B");
             list->appendFilter(&parent);
             list->appendFilter(&role);
             return list;
         },
         keysOf(points, [first](const ResultT& r) { return r.application == first && r.role == "B"; })},
        {"measurements of application A with all of 0x2", 7, &extent_test::makeCountingMapper<7>,
         [this, appA] {
             auto* list = new EntityFilterListC<OTSMeasurementC>(true);
             OTSMeasParentFilterC parent(ref(3, appA));
             OTSMeasStatusFilterC status(0x2, 0);
             list->appendFilter(&parent);
             list->appendFilter(&status);
             return list;
         },
         keysOf(stored.meas, [appA](const MeasT& m) { return m.application == appA && (m.status & 0x2); })},
        {"vectors (a filter is ignored)", 6, &extent_test::makeCountingMapper<6>,
         [] { return new EntityFilterListC<OTSMeasurementC>(true); }, vectorKeys},
    };
    for (const RowT& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.expected.empty());
        // The mappers already made are dropped before the maker is set, so that the next one
        // needed for this class is the counting one. The counter is shared by all rows and starts
        // again from 0 for each.
        storage->deleteClassMappers();
        KS7StorageC::setMapperMaker(row.classId, row.maker);
        extent_test::g_finds = 0;
        d_TransactionC t;
        t.begin();
        {
            auto e = extent(row.classId);
            std::unique_ptr<AnyFilterC> filter(row.make());
            extent_test::KindC byKey(0, 0);
            IteratorImplI* raw = nullptr;
            e->select(filter.get(), &byKey, &raw, nullptr);
            std::unique_ptr<IteratorImplI> it(raw);
            std::vector<d_Ref_AnyC> reached;
            // The references are collected first and resolved in a second loop, which is what
            // allows the count of finds to be checked in between.
            for (; it->not_done(); it->advance()) {
                d_Ref_AnyC at;
                it->get_element(at);
                reached.push_back(at);
            }
            // Walking and taking references has to leave the count at 0: the records that failed
            // were turned away without an object being loaded.
            EXPECT_EQ(0, extent_test::g_finds);
            std::vector<uint32_t> keys;
            for (const d_Ref_AnyC& at : reached) {
                // ptr() is the step that loads the object; after all of them the count has to
                // equal the number of records reached, one find for each.
                const d_ObjectC* object = at.ptr();
                ASSERT_NE(nullptr, object);
                keys.push_back(object->peekOid().getKey());
            }
            EXPECT_EQ(row.expected, keys);
            EXPECT_EQ(int(row.expected.size()), extent_test::g_finds);
            // Vectors are left out because their filter is ignored and all four pass. For the
            // other classes the filter must have rejected something, or the count of finds would
            // say nothing about rejected records.
            if (row.classId != 6) {
                EXPECT_LT(row.expected.size(), size_t(e->cardinality())) << "nothing rejected";
            }
        }
        t.commit();
        KS7StorageC::setMapperMaker(row.classId, nullptr);
    }
    // Removes the counting mapper of the last row, whose maker has just been cleared, before the
    // fixture's transaction is begun again.
    storage->deleteClassMappers();
    transaction.begin();
}

// Checks how the image filters' bit masks become lists of values in the block. The wrapper is
// passed from call to call, so a call that yields no block also shows that the block of the call
// before is gone.
TEST_F(ResultExtentTest, TheImageBlocksValueMaps) {
    std::unique_ptr<KS7ImgImageFilterWrapperC> wrapper;
    std::unique_ptr<AnyFilterC> rest;
    // Bit b of the kind mask stands for the value b - 1: 0x06 is bits 1 and 2 and gives the values
    // 0 and 1.
    ImgImageKindFilterC kinds01(0x06, 0);
    KS7ImgImageFilterMapperC::mapFilter(&kinds01, wrapper, rest);
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(2, wrapper->block().field4Count);
    EXPECT_EQ(0, wrapper->block().field4[0]);
    EXPECT_EQ(1, wrapper->block().field4[1]);
    EXPECT_EQ(1u, wrapper->block().field4Mode);
    // 0x1E is bits 1 to 4, the full set. Including all of them is no condition, so there is no
    // block; excluding all of them does need one, and its first value is then 99.
    ImgImageKindFilterC allIncluded(0x1E, 0);
    KS7ImgImageFilterMapperC::mapFilter(&allIncluded, wrapper, rest);
    EXPECT_FALSE(wrapper);
    ImgImageKindFilterC allExcluded(0x1E, 1);
    KS7ImgImageFilterMapperC::mapFilter(&allExcluded, wrapper, rest);
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(99, wrapper->block().field4[0]);
    // The camera mask starts at bit 0, unlike the kind mask, and its values do not follow the
    // bits: the list reads 0, 2, 3, 1. The full mask still gives a block with four entries.
    ImgCameraTypeFilterC cameras(0x0F, 0);
    KS7ImgImageFilterMapperC::mapFilter(&cameras, wrapper, rest);
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(4, wrapper->block().field5Count);
    const uint16_t order[4] = {0, 2, 3, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(order[i], wrapper->block().field5[i]);
    ImgLinkedInfoFilterC linked0(0);
    KS7ImgImageFilterMapperC::mapFilter(&linked0, wrapper, rest);
    ASSERT_TRUE(wrapper);
    EXPECT_TRUE(wrapper->isZero());  // installing it clears the store's block
    // 0x01 lies just below the kind bits and 0x20 just above them. At the first of the two the
    // wrapper still holds the block from the filter before, so the check after the error also
    // shows that a refused filter clears it.
    for (uint32_t bad : {0x01u, 0x20u}) {
        ImgImageKindFilterC f(bad, 0);
        EXPECT_DB_ERROR(20006, KS7ImgImageFilterMapperC::mapFilter(&f, wrapper, rest));
        EXPECT_FALSE(wrapper);
    }
    // An image extent of a job without images; an owner kind 0 keeps no instance.
    auto images = extent(30);
    EXPECT_EQ(0u, select(*images, &kinds01, 1, 0).size());
    auto instances = extent(31);
    ImgInstOwnerFilterC none(0, 0);
    EXPECT_EQ(0u, select(*instances, &none, 0, 0).size());
}

}  // namespace

namespace {

// A job of 12,000 point results of one point that a role filter rejects (role "R") and one
// match (role "M") after them, written through the record layer, read through an
// object-layer database: more than one store call's allowance of 10,000 records.
class LongResultScanTest : public extent_test::JobTest {
protected:
    // The number has to stay above 10,000 and below 20,000 for the checks that expect one try-lock
    // call: the first store call stops after 10,000 records and the second covers the remaining
    // 2,001. A larger number would mean more stops.
    static constexpr int kRejected = 12000;
    void SetUp() override {
        openNewJob("Scan");
        KS7_APPLICATION app{};
        std::strcpy(app.applId, "survey");
        // The application and the point go in before the results, which refer to them by the keys
        // read from these two structures after the calls.
        ASSERT_EQ(0, KS7_AddApplication(handle(), &app));
        ASSERT_EQ(0, KS7_SetSecurityLevel(handle(), 2));  // no flush after every insert
        KS7_POINTCOMBI point{};
        std::strcpy(point.abstractPoint.pointId, "P1");
        point.techPoint.classA = 15;
        point.techPoint.positionType = 1;
        ASSERT_EQ(0, KS7_AddPointCombi(handle(), &point, 0, 0));
        // The loop runs to kRejected inclusive: 12,000 results with role "R" and, in the last
        // pass, the one with "M".
        for (int i = 0; i <= kRejected; ++i) {
            KS7_POINTRESULT r{};
            r.applicationKey = app.key;
            r.pointKey = point.techPoint.key;
            // The time rises with i, so the match is also last in the order by application and
            // time, and a scan in that order has to pass all the rejected records first.
            r.time = i;
            std::strcpy(r.roleName, i == kRejected ? "M" : "R");
            ASSERT_EQ(0, KS7_AddPointResult(handle(), &r)) << i;
            if (i == kRejected) matchKey = r.key;
        }
        t.begin();
    }
    // The tests of this fixture read and change nothing, so the transaction is aborted. The maker
    // is cleared here because the test leaves the counting one set.
    void TearDown() override {
        t.abort();
        KS7StorageC::setMapperMaker(5, nullptr);
        db.reset();
    }
    // The hook is the try-lock that is asked when a store call stops at its allowance; null means
    // that there is none and the read simply goes on.
    static std::unique_ptr<IteratorImplI> open(ExtentImplI& extent, const AnyFilterC& filter, uint32_t kind,
                                               StorageHookI* hook) {
        extent_test::KindC criterion(0, kind);
        IteratorImplI* raw = nullptr;
        extent.select(&filter, &criterion, &raw, hook);
        return std::unique_ptr<IteratorImplI>(raw);
    }
    d_TransactionC t;
    uint32_t matchKey = 0;
};

// One job for every case (writing it takes the time).
TEST_F(LongResultScanTest, AScanPastTheAllowanceIsRetriedATakableTryLockEndsItAndOnlyTheMatchLoads) {
    // A key of 0 would mean that the match was not stored, and every comparison below would be
    // against a meaningless key.
    ASSERT_NE(0u, matchKey);
    const PointResRolenameFilterC match("M");
    auto e = extent(5);
    // The store answers 3368 once: without a try-lock and with one that is never free the
    // read goes on from the cursor to the match.
    EXPECT_EQ(std::vector<uint32_t>{matchKey}, extent_test::walk(open(*e, match, 0, nullptr).release()));
    extent_test::TryLockAtC never(0);
    EXPECT_EQ(std::vector<uint32_t>{matchKey}, extent_test::walk(open(*e, match, 0, &never).release()));
    EXPECT_EQ(1, never.calls);
    // A try-lock free at its first try ends the scan there, without an error.
    extent_test::TryLockAtC at1(1);
    EXPECT_TRUE(extent_test::walk(open(*e, match, 0, &at1).release()).empty());
    EXPECT_EQ(1, at1.calls);
    // Along the point's run (key 63) and by application and time (key 74) likewise.
    for (uint32_t kind : {1u, 3u}) {
        SCOPED_TRACE(kind);
        extent_test::TryLockAtC lock(0);
        EXPECT_EQ(std::vector<uint32_t>{matchKey}, extent_test::walk(open(*e, match, kind, &lock).release()));
        EXPECT_EQ(1, lock.calls);
    }
    // Only the match is loaded: walking and resolving every element in a new transaction
    // runs the mapper's Find once.
    t.abort();
    e.reset();
    storage->deleteClassMappers();
    KS7StorageC::setMapperMaker(5, &extent_test::makeCountingMapper<5>);
    extent_test::g_finds = 0;
    t.begin();
    e = extent(5);
    auto impl = open(*e, match, 0, nullptr);
    std::vector<uint32_t> resolved;
    for (; impl->not_done(); impl->advance()) {
        d_Ref_AnyC at;
        impl->get_element(at);
        // The typed reference is resolved through the arrow below, which is where the mapper's
        // Find runs; for a walk that let rejected records through, the count would be higher than
        // 1.
        d_RefC<PointResultC> result(at);
        resolved.push_back(result->peekOid().getKey());
        EXPECT_EQ("M", std::string(result->getRoleName()));
    }
    EXPECT_EQ(std::vector<uint32_t>{matchKey}, resolved);
    EXPECT_EQ(1, extent_test::g_finds);
}

}  // namespace
