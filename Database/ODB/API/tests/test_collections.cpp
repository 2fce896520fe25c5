// Extent and iterator wrappers on the in-memory test storage: walked over ellipsoids and
// transformations, and every extent row with two stored objects.
#include <utility>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "ApiFixture.h"
#include "ODM_DbCollections.h"
#include "ODM_DbError.h"

namespace ODM::TEST {
namespace {

// Stores a few objects in a test job, lets an extent fill an iterator through select, and compares
// what the iterator walks with the keys known from storing. The ellipsoid tests share
// storeEllipsoids, which commits the objects and leaves a second transaction open for the extent
// to work in. Iterators are walked either with next, which fills a reference and moves on, or with
// not_done, get_element and advance. Misuse is checked by error number through codeOf. A typed
// test at the end repeats the basic walk for a list of extent, iterator, reference and entity
// classes.
class CollectionTest : public ApiJobFixture {
protected:
    DbDatabaseC& db() { return *dynamic_cast<DbDatabaseC*>(database().GetApiObject()); }
    // Stores n ellipsoids and answers their keys; a transaction stays open.
    std::vector<uint32_t> storeEllipsoids(int n) {
        // Creates the objects in one transaction and opens another before returning, so the caller
        // starts with committed objects and must end the open transaction itself. With n = 0
        // nothing is stored and the result is empty, but the transaction is opened all the same.
        begin();
        std::vector<DbEllipsoidC*> made;
        for (int i = 0; i < n; ++i) made.push_back(DbEllipsoidC::create(database()));
        checkpoint();
        std::vector<uint32_t> keys;
        // The keys are read between checkpoint and commit, while the creating transaction is still
        // open; after the commit the tests work with keys and no longer with these pointers.
        for (DbEllipsoidC* e : made) keys.push_back(e->getObjectKey());
        commit();
        begin();
        return keys;
    }
    // Walks from the iterator's current position to its end and leaves it exhausted, so a second
    // walk needs a reset or a new select first.
    static std::vector<uint32_t> walkNext(DbEllipsoidIteratorC& it) {
        std::vector<uint32_t> keys;
        DbEllipsoidRefC ref;
        while (it.next(ref)) keys.push_back(ref.getObjectKey());
        return keys;
    }
    // get_element reads without moving; the advance in the loop head is what ends the walk.
    static std::vector<uint32_t> walkSteps(DbEllipsoidIteratorC& it) {
        std::vector<uint32_t> keys;
        for (; it.not_done(); it.advance()) keys.push_back(it.get_element().getObjectKey());
        return keys;
    }
};

TEST_F(CollectionTest, EmptyOneAndManyInBothWalkingStyles) {
    int total = 0;  // every round adds to the stored ones
    // The job keeps its objects from round to round, so the extent holds 0, then 1, then 5
    // ellipsoids; the empty case has to come first.
    for (int n : {0, 1, 4}) {
        SCOPED_TRACE(n);
        const std::vector<uint32_t> stored = storeEllipsoids(n);
        DbEllipsoidExtentC extent(db(), true);
        DbEllipsoidIteratorC it;
        extent.select(nullptr, it);
        const std::vector<uint32_t> byNext = walkNext(it);
        // walkNext has used the iterator up; without the reset the second walk would find nothing.
        it.reset(0);
        const std::vector<uint32_t> bySteps = walkSteps(it);
        // The total is raised inside the macro argument, which googletest evaluates once, so it
        // grows by n once a round.
        EXPECT_EQ(byNext.size(), static_cast<size_t>(total += n));
        EXPECT_EQ(byNext, bySteps);
        EXPECT_EQ(extent.cardinality(), byNext.size());
        EXPECT_EQ(extent.is_empty(), byNext.empty());
        for (uint32_t k : stored) EXPECT_NE(std::find(byNext.begin(), byNext.end(), k), byNext.end());
        // Past the end the two styles differ: advance and get_element raise 20010, while next just
        // answers false and leaves the reference null.
        EXPECT_EQ(codeOf([&] { it.advance(); }), 20010);
        EXPECT_EQ(codeOf([&] { it.get_element(); }), 20010);
        DbEllipsoidRefC untouched;
        EXPECT_FALSE(it.next(untouched));
        EXPECT_TRUE(untouched.is_null());
        commit();
    }
}

TEST_F(CollectionTest, ResetRetreatCopiesAndUnfilledIterators) {
    storeEllipsoids(3);
    DbEllipsoidExtentC extent(db(), true);
    DbEllipsoidIteratorC it;
    // An iterator that no select has filled raises 20009 when it is read, but 20003 when it is the
    // source of a copy or an assignment.
    EXPECT_EQ(codeOf([&] { it.get_element(); }), 20009);
    DbEllipsoidRefC ref;
    EXPECT_EQ(codeOf([&] { it.next(ref); }), 20009);
    EXPECT_EQ(codeOf([&] { DbEllipsoidIteratorC copy(it); }), 20003);
    DbEllipsoidIteratorC target;
    EXPECT_EQ(codeOf([&] { target = it; }), 20003);

    extent.select(nullptr, it);
    const std::vector<uint32_t> forward = walkSteps(it);
    ASSERT_EQ(forward.size(), 3u);
    it.reset(1);  // the last element, walked backwards
    std::vector<uint32_t> backward;
    // Stepping back from the first element also makes not_done false, so the loop ends after all
    // three elements.
    for (; it.not_done(); it.retreat()) backward.push_back(it.get_element().getObjectKey());
    EXPECT_EQ(backward, (std::vector<uint32_t>(forward.rbegin(), forward.rend())));

    it.reset(0);
    it.advance();
    DbEllipsoidIteratorC copy(it);  // independent, at the same position
    it.advance();
    // The original has moved on to index 2 while the copy still stands at index 1, so the two
    // share no position.
    EXPECT_EQ(copy.get_element().getObjectKey(), forward[1]);
    EXPECT_EQ(it.get_element().getObjectKey(), forward[2]);
    target = copy;
    copy.advance();
    EXPECT_EQ(target.get_element().getObjectKey(), forward[1]);
    target = std::as_const(target);  // assigned to itself on purpose: that it changes nothing is the point
    EXPECT_EQ(target.get_element().getObjectKey(), forward[1]);

    // A new select replaces the storage iterator; the old position is gone.
    extent.select(nullptr, it);
    // The iterator stood at index 2 before the select, so reading the first key shows that it
    // starts anew.
    EXPECT_EQ(it.get_element().getObjectKey(), forward[0]);
}

TEST_F(CollectionTest, AtCopiesAndErrors) {
    const std::vector<uint32_t> keys = storeEllipsoids(2);
    DbEllipsoidExtentC extent(db(), true);
    DbEllipsoidRefC ref = extent.at(keys[1]);
    EXPECT_EQ(ref.getObjectKey(), keys[1]);
    EXPECT_EQ(ref->getObjectKey(), keys[1]);
    // Key 0 gives a null reference. An unknown key such as 999999 still gives a reference, and the
    // error comes only when that is dereferenced.
    EXPECT_TRUE(extent.at(0).is_null());
    DbEllipsoidRefC unknown = extent.at(999999);
    EXPECT_NE(codeOf([&] { unknown->getObjectKey(); }), 0);

    DbEllipsoidExtentC copy(extent);
    EXPECT_EQ(copy.cardinality(), 2u);
    copy = extent;
    copy = std::as_const(copy);  // assigned to itself on purpose: that it changes nothing is the point
    EXPECT_EQ(copy.cardinality(), 2u);

    // A filtered family: count and the element operations take the abstract filter.
    DbTransformationExtentC transformations(db(), true);
    // No transformation has been stored, so the null filters meet an empty extent: a count of 0,
    // no element, and a null reference instead of an error.
    EXPECT_EQ(transformations.count(nullptr, nullptr), 0u);
    EXPECT_FALSE(transformations.exists_element(nullptr, nullptr));
    EXPECT_TRUE(transformations.select_element(nullptr, nullptr).is_null());

    commit();
    // The extent object outlives its transaction, but counting or selecting with it afterwards
    // raises 20047.
    EXPECT_EQ(codeOf([&] { extent.cardinality(); }), 20047);
    DbEllipsoidIteratorC it;
    EXPECT_EQ(codeOf([&] { extent.select(nullptr, it); }), 20047);
    database().close();
    // On a closed database the constructor of the extent itself raises, with 30018; the job is
    // then opened again.
    EXPECT_EQ(codeOf([&] { DbEllipsoidExtentC closed(db(), true); }), 30018);
    database().open(JOB, 1);
}

// find through the wrapper: the test storage orders kind 1 by the semi-major axis.
TEST_F(CollectionTest, FindPositionsThenWalksInTheOrderCriterionsOrder) {
    // The cast holds because this test stores ellipsoids only. Kinds other than 1 get the negated
    // axis, which turns the order round.
    TestBackendC::instance().sortValue = [](const d_ObjectC& o, uint32_t kind) {
        const auto& e = static_cast<const EllipsoidC&>(o);
        return kind == 1 ? e.getSemiMajorAxis() : -e.getSemiMajorAxis();
    };
    begin();
    // Stored out of order on purpose: a sorted walk below cannot come from the order of creation.
    for (double a : {30.0, 10.0, 20.0, 40.0}) {
        DbEllipsoidC* e = DbEllipsoidC::create(database());
        e->setSemiMajorAxis(a);
    }
    commit();
    begin();
    DbEllipsoidExtentC extent(db(), true);
    // The two criteria differ only in their first argument: 0 walks towards larger axes, 1 towards
    // smaller ones.
    const DbEllipsoidSortCriterionC byAxis(0u, 1), byAxisDown(1u, 1);
    DbEllipsoidIteratorC it;
    DbEllipsoidC pattern;
    pattern.setSemiMajorAxis(20.0);
    // find positions an iterator that select has already filled; on an unfilled one it raises
    // 20009, and without a find criterion 20003.
    EXPECT_EQ(codeOf([&] { extent.find(it, pattern, &byAxis, 1); }), 20009);
    extent.select(nullptr, it);
    EXPECT_EQ(codeOf([&] { extent.find(it, pattern, nullptr, 1); }), 20003);

    auto axes = [](DbEllipsoidIteratorC& i) {
        std::vector<double> out;
        for (DbEllipsoidRefC r; i.next(r);) out.push_back(r->getSemiMajorAxis());
        return out;
    };
    // Null and equal order criteria position once, in the find criterion's order.
    ASSERT_TRUE(extent.find(it, pattern, &byAxis, 1));
    // The 10 is missing because find sets a position and does not filter: the walk begins at 20
    // and takes what follows in the order.
    EXPECT_EQ(axes(it), (std::vector<double>{20.0, 30.0, 40.0}));
    extent.select(nullptr, it);
    ASSERT_TRUE(extent.find(it, pattern, &byAxis, 1, &byAxis));
    EXPECT_EQ(axes(it), (std::vector<double>{20.0, 30.0, 40.0}));
    // Another direction: positioned again on the found object, then walked downwards.
    extent.select(nullptr, it);
    ASSERT_TRUE(extent.find(it, pattern, &byAxis, 1, &byAxisDown));
    // From 20 downwards only 10 follows; 30 and 40 lie before the position in this order.
    EXPECT_EQ(axes(it), (std::vector<double>{20.0, 10.0}));
    // Not found: the iterator keeps its position.
    extent.select(nullptr, it);
    // Moved off the first element, so that a kept position can be told from a return to the start.
    it.advance();
    const uint32_t before = it.get_element().getObjectKey();
    pattern.setSemiMajorAxis(99.0);
    EXPECT_FALSE(extent.find(it, pattern, &byAxis, 1));
    EXPECT_EQ(it.get_element().getObjectKey(), before);
    commit();
    // The sort function sits in the shared backend instance and would otherwise stay in force
    // after this test.
    TestBackendC::instance().sortValue = nullptr;
}

TEST_F(CollectionTest, TheObjectLayerFindsTheWrappersOfItsCollections) {
    begin();
    d_ExtentC<EllipsoidC> extent(&database(), true);
    // The extent is built directly in the object layer, so its API object must have been made for
    // it there; a wrapper of another class would make the cast null.
    EXPECT_NE(dynamic_cast<DbEllipsoidExtentC*>(extent.GetApiObject()), nullptr);
    d_IteratorC<d_RefC<ScanDefinitionC>> it;
    EXPECT_NE(dynamic_cast<DbScanDefinitionIteratorC*>(it.GetApiObject()), nullptr);
    commit();
}

}  // namespace
}  // namespace ODM::TEST

namespace ODM::TEST {
namespace {

// Every extent row: two stored objects selected, walked, counted and rebuilt from their keys.
template <class Extent, class Iterator, class Ref, class Entity>
struct RowT {
    using ExtentT = Extent;
    using IteratorT = Iterator;
    using RefT = Ref;
    using EntityT = Entity;
};
// Pastes the stem into four class names: Ellipsoid gives DbEllipsoidExtentC, DbEllipsoidIteratorC,
// DbEllipsoidRefC and DbEllipsoidC. A row compiles only if all four exist.
#define ODM_TEST_ROW(stem) RowT<Db##stem##ExtentC, Db##stem##IteratorC, Db##stem##RefC, Db##stem##C>
using ExtentRows = ::testing::Types<
    ODM_TEST_ROW(TechnicalPoint), ODM_TEST_ROW(Application), ODM_TEST_ROW(PointResult), ODM_TEST_ROW(Vector),
    ODM_TEST_ROW(OTSMeasurement), ODM_TEST_ROW(InstrumentInfo), ODM_TEST_ROW(OTSInstrumentSetup),
    ODM_TEST_ROW(OTSCalibration), ODM_TEST_ROW(OTSCorrection), ODM_TEST_ROW(Feature), ODM_TEST_ROW(FeatureRelation),
    ODM_TEST_ROW(FeatureResult), ODM_TEST_ROW(RoadStationing), ODM_TEST_ROW(RoadStationEquation),
    ODM_TEST_ROW(RoadSuperElevation), ODM_TEST_ROW(RoadPathStation), ODM_TEST_ROW(FreeCode),
    ODM_TEST_ROW(GpsReferenceStation), ODM_TEST_ROW(JobAttachment), ODM_TEST_ROW(Ellipsoid), ODM_TEST_ROW(GeoidModel), ODM_TEST_ROW(LGRMModel),
    ODM_TEST_ROW(ControlPointPair), ODM_TEST_ROW(Transformation), ODM_TEST_ROW(TransformationSet),
    ODM_TEST_ROW(Projection), ODM_TEST_ROW(ImgPanorama), ODM_TEST_ROW(ImgChipWindow),
    ODM_TEST_ROW(ImgInteriorOrientation), ODM_TEST_ROW(ImgCameraCalibration), ODM_TEST_ROW(ImgImage),
    ODM_TEST_ROW(ImgImageInstance), ODM_TEST_ROW(ImgPanoramaInstance), ODM_TEST_ROW(Scan),
    ODM_TEST_ROW(CodeGroup), ODM_TEST_ROW(CodeDescriptor), ODM_TEST_ROW(CodeInstance),
    ODM_TEST_ROW(CodeAttributeDescriptor), ODM_TEST_ROW(CodeAttributeInstance)>;
#undef ODM_TEST_ROW

template <class Row>
class ExtentRowTest : public ApiJobFixture {};
TYPED_TEST_SUITE(ExtentRowTest, ExtentRows);

TYPED_TEST(ExtentRowTest, SelectCountAndAt) {
    using Extent = typename TypeParam::ExtentT;
    using Iterator = typename TypeParam::IteratorT;
    using Ref = typename TypeParam::RefT;
    using Entity = typename TypeParam::EntityT;
    // Inside a typed test the fixture is a dependent base class, so its members are found only
    // through this->.
    auto& db = *dynamic_cast<DbDatabaseC*>(this->database().GetApiObject());
    this->begin();
    {
        // The block ends the empty extent's life before the first object is created.
        Extent empty(db, true);
        EXPECT_TRUE(empty.is_empty());
    }
    Entity::create(this->database());
    Entity::create(this->database());
    this->commit();
    this->begin();
    Extent extent(db, true);
    EXPECT_EQ(extent.cardinality(), 2u);
    EXPECT_FALSE(extent.is_empty());
    Iterator it;
    extent.select(nullptr, it);
    std::vector<uint32_t> keys;
    for (Ref ref; it.next(ref);) keys.push_back(ref.getObjectKey());
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_NE(keys[0], keys[1]);
    it.reset(0);
    // Copied straight after the reset, so the copy must stand on the first element too.
    Iterator copy(it);
    EXPECT_EQ(copy.get_element().getObjectKey(), keys[0]);
    Ref again = extent.at(keys[1]);
    EXPECT_EQ(again->getObjectKey(), keys[1]);
    EXPECT_TRUE(extent.at(0).is_null());
    // For extents without a filter the compiler discards this branch, so those classes need not
    // have the three filter operations at all.
    if constexpr (Extent::HAS_FILTER) {
        EXPECT_EQ(extent.count(nullptr, nullptr), 2u);
        EXPECT_TRUE(extent.exists_element(nullptr, nullptr));
        EXPECT_FALSE(extent.select_element(nullptr, nullptr).is_null());
    }
    this->commit();
    EXPECT_EQ(codeOf([&] { extent.cardinality(); }), 20047);
}

}  // namespace
}  // namespace ODM::TEST
