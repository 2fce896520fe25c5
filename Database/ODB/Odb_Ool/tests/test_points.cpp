// Abstract and technical points, GNSS measurement containers and vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EntityConformance.h"
#include "ODM_Points.h"
#include "testsupport/ODM_TestEntities.h"

using namespace ODM;
using namespace ODM::TEST;

namespace ODM::TEST {
// Derives the four members from one seed so that different seeds give different records: seed 4
// gives 4, 4.5, 8 and 4.25f. The halves and quarters are exact in binary for small seeds, so a
// record that is stored and read back can be compared without rounding.
template <>
struct SampleValueT<VectorValueRecordT> {
    static VectorValueRecordT make(uint32_t seed) { return VectorValueRecordT{seed, seed + 0.5, seed * 2, seed + 0.25f}; }
};
// The sample is a new heap object and nothing here keeps hold of it, so whoever calls stored() has
// to delete it.
template <>
struct EntitySampleT<AbstractPointC> {
    static AbstractPointC* stored(const ObjectIdC& id) { return new AbstractPointC(id, u"P1", 1); }
};
// The reference to the abstract point stays empty, so the sample can be built from an id alone,
// without another object in the database.
template <>
struct EntitySampleT<TechnicalPointC> {
    static TechnicalPointC* stored(const ObjectIdC& id) {
        return new TechnicalPointC(id, {}, PositionC(), 60000.5, {}, 1, 2, nullptr, nullptr);
    }
};
// The single numbers given to the constructor differ from one another (3, 1.5, 5, 0.1f and so on),
// so a value that ended up in the wrong member can be told from the right one. The two point
// references stay empty.
template <>
struct EntitySampleT<VectorC> {
    static VectorC* stored(const ObjectIdC& id) {
        return new VectorC(id, u"V1", {}, {}, 3, 1.5, VectorValueRecordT{1, 2.0, 3, 4.0f}, 5, 0.1f, 0.2f, 0.3f, 6, 7, 8);
    }
};
}  // namespace ODM::TEST

using PointEntityTypes = ::testing::Types<AbstractPointC, TechnicalPointC, VectorC>;
// An explicit specialisation has to be declared before the first use that would instantiate it, so
// the samples stand above this line. A type added to the list above runs through the same typed
// tests.
INSTANTIATE_TYPED_TEST_SUITE_P(Points, EntityConformanceTest, PointEntityTypes);

namespace {

// Point ids hold up to 16 characters. The constructor and the setter that take an id report a
// longer one through an exception whose extra text names the method and the attribute; extraOf
// runs the lambda and returns that text.
TEST(AbstractPoints, IdsStatusAndEquality) {
    // 16 is the longest accepted length and 17 the first refused one; 300 shows that a far longer
    // id ends in the same report.
    const std::u16string id16(16, u'p'), id17(17, u'p'), id300(300, u'p');
    EXPECT_EQ(std::u16string(AbstractPointC(id16.c_str()).getPointId()), id16);
    const std::string line = "String attribute 'm_wstrPointId' has max size 'MAX_POINT_ID_SIZE'\n";
    for (const std::u16string* id : {&id17, &id300}) {
        EXPECT_EQ(extraOf([&] { AbstractPointC p(id->c_str()); }), "\nAbstractPointC::AbstractPointC()\n" + line);
        AbstractPointC p(u"A");
        EXPECT_EQ(extraOf([&] { p.setPointId(id->c_str()); }), "\nAbstractPointC::setPointId()\n" + line);
        // The setter checks the length before it writes, so a refused id leaves the old one in
        // place.
        EXPECT_EQ(std::u16string(p.getPointId()), u"A");
    }
    // The constructor that takes an object id behaves differently: an id that is too long is not
    // reported and not cut to 16 characters, but leaves the point with an empty id.
    EXPECT_EQ(std::u16string(AbstractPointC(ObjectIdC(nullptr, CID_ABSTRACT_POINT, 1), id17.c_str(), 0).getPointId()), u"");
    AbstractPointC p;
    p.setStatus(0x2, 0);
    // The first argument sets bits and the second clears them, and clearing wins where both name a
    // bit: 0x2 with 0x5 set is 0x7, and without 0x4 it is 0x3. Clearing first would give 0x7.
    p.setStatus(0x5, 0x4);
    EXPECT_EQ(p.getStatus(), 0x3u);
    // Ids that differ just in upper and lower case are different ids.
    EXPECT_FALSE(AbstractPointC(u"abc").isEqual(AbstractPointC(u"ABC")));
    EXPECT_TRUE(AbstractPointC(u"abc").isEqual(AbstractPointC(u"abc")));
    // A point that was not stored has no technical points to look up; both overloads answer a null
    // reference instead of raising an error.
    EXPECT_TRUE(p.getTechnicalPoint(1, 2).is_null());
    EXPECT_TRUE(p.getTechnicalPoint(3).is_null());
    AbstractPointC copy(p);
    // The code instance set holds a pointer back to its owner, so a copy has to point its set at
    // itself. Taking over the source's pointer would leave it dangling once the source is gone.
    // Kind 1 marks an abstract point as the parent; free codes use 2.
    EXPECT_EQ(copy.getCodeInstanceSet().getOwner(), &copy);
    EXPECT_EQ(copy.getCodeInstanceSet().getParentKind(), 1u);
}

// Follows the two marks of a container, one for holding data and one for being modified, through
// an empty container, a set value, construction from data and a clone.
TEST(GpsContainers, Flags) {
    GPSMeasDataContainerC empty;
    SDI::GPSMeasDataImplC out, data;
    // The 7 is a marker: getData on an empty container has to answer false and leave the caller's
    // object untouched, so the 7 must still be there afterwards.
    out.SetRefStationCount(7);
    EXPECT_FALSE(empty.hasData());
    EXPECT_FALSE(empty.getData(&out));
    EXPECT_EQ(out.GetRefStationCount(), 7);
    data.SetRefStationCount(1);
    empty.setData(data);
    EXPECT_TRUE(empty.hasData());
    EXPECT_TRUE(empty.isModified());
    // Data given at construction count as the initial state and leave the container unmodified,
    // whereas setData marks it. Code that builds a container from read data depends on this
    // difference.
    GPSMeasDataContainerC built(&data);
    EXPECT_TRUE(built.hasData());
    EXPECT_FALSE(built.isModified());
    // The clone belongs to the caller and takes over the modified mark along with the data.
    std::unique_ptr<GPSMeasDataContainerC> copy(empty.clone());
    EXPECT_TRUE(copy->hasData());
    EXPECT_TRUE(copy->isModified());
}

// Gives each test two databases, so that references within one database and across two can be
// compared.
class PointsTest : public ::testing::Test {
protected:
    // The databases go in reverse order of their creation and before the shared backend is reset.
    // This runs before the members are destroyed, so env still exists while they are deleted.
    void TearDown() override {
        delete db2;
        delete db1;
        TestBackendC::instance().reset();
    }
    ObjectIdC idOf(TestDbC* db, uint32_t cid, uint32_t key) { return idIn(db, cid, key); }
    template <class T>
    d_RefC<T> ref(TestDbC* db, uint32_t key) {
        return refIn<T>(db, key);
    }
    // Members are initialised in the order of their declaration, so env has to stay above the
    // databases for the storage environment to exist when they are created.
    TestStorageEnvC env;
    TestDbC* db1 = new TestDbC("A");
    TestDbC* db2 = new TestDbC("B");
};

// A point remembers its previous abstract point when it is moved while its own key equals the key
// of that abstract point. The test moves one point with equal keys and one with different keys,
// and then looks at what a copy and a release do to the remembered reference.
TEST_F(PointsTest, MovingAPointThatSharesItsAbstractPointsKey) {
    d_TransactionC t;
    t.begin();
    // Key 5 for both the point and its abstract point.
    TechnicalPointC shared(idOf(db1, CID_TECHNICAL_POINT, 5), ref<AbstractPointC>(db1, 5), PositionC(), 0, {}, 0, 0,
                           nullptr, nullptr);
    // The point's key 5 equals the old abstract point's key 5, so the old reference is remembered
    // before 8 replaces it.
    shared.setAbstractPoint(ref<AbstractPointC>(db1, 8));
    EXPECT_TRUE(shared.hasAbstractPointChanged());
    EXPECT_EQ(shared.getPreviousAbstractPoint().getKey(), 5u);
    shared.setAbstractPoint(ref<AbstractPointC>(db1, 9));  // keys differ now: the first stays previous
    EXPECT_EQ(shared.getPreviousAbstractPoint().getKey(), 5u);
    TechnicalPointC other(idOf(db1, CID_TECHNICAL_POINT, 6), ref<AbstractPointC>(db1, 5), PositionC(), 0, {}, 0, 0,
                          nullptr, nullptr);
    // Key 6 differs from the abstract point's key 5, so nothing is remembered.
    // hasAbstractPointChanged therefore answers false although the reference has just moved from 5
    // to 8: it reports a remembered previous point, not any change of the reference.
    other.setAbstractPoint(ref<AbstractPointC>(db1, 8));
    EXPECT_FALSE(other.hasAbstractPointChanged());
    EXPECT_TRUE(other.getPreviousAbstractPoint().is_null());
    // An abstract point from another database is refused with 20015, because a reference has to
    // stay within the database of the object that holds it.
    EXPECT_EQ(codeOf([&] { other.setAbstractPoint(ref<AbstractPointC>(db2, 1)); }), 20015);
    // A copy starts without a previous abstract point while the point keeps its own, which
    // its release clears.
    const TechnicalPointC copy(shared);
    EXPECT_TRUE(copy.getPreviousAbstractPoint().is_null());
    EXPECT_EQ(shared.getPreviousAbstractPoint().getKey(), 5u);
    shared.release();
    EXPECT_TRUE(shared.getPreviousAbstractPoint().is_null());
    t.abort();
}

// Deleting an abstract point has to reach the points already in memory that refer to it; otherwise
// a loaded point would go on holding a reference to an object that no longer exists.
TEST_F(PointsTest, DeletedAbstractPointIsClearedFromLoadedPoints) {
    auto& b = TestBackendC::instance();
    // The abstract point is seeded first because the prototype of the technical point needs its
    // key.
    const uint32_t a = b.seed("mem", "A", AbstractPointC(u"A"));
    TechnicalPointC proto;
    proto.setAbstractPoint(ref<AbstractPointC>(db1, a));
    const uint32_t k = b.seed("mem", "A", proto);
    d_TransactionC t;
    t.begin();
    auto* p = ref<TechnicalPointC>(db1, k).ptr();
    ASSERT_NE(p, nullptr);
    // Deletes the persistent object through the pointer that the reference resolves to. The loaded
    // point is checked after the checkpoint, which carries out the deletion while the transaction
    // goes on, so p can still be used.
    delete p->getAbstractPoint().ptr();
    t.checkpoint();
    EXPECT_TRUE(p->getAbstractPoint().is_null());
    t.abort();
}

// The database in which a copy is created decides about its references: those that lead into
// another database are dropped, since the copy could not hold them there. A clone belongs to no
// database and keeps both.
TEST_F(PointsTest, CopiesInAnotherDatabaseDropForeignReferences) {
    d_TransactionC t;
    t.begin();
    TechnicalPointC source;
    source.setAbstractPoint(ref<AbstractPointC>(db1, 3));
    source.setApplication(ref<ApplicationC>(db1, 4));
    auto* inB = new (db2->database) TechnicalPointC(source);
    EXPECT_TRUE(inB->getAbstractPoint().is_null());
    EXPECT_TRUE(inB->getApplication().is_null());
    // clone() answers a pointer to the base class that the caller owns. The casts below are valid
    // because the source is a TechnicalPointC.
    std::unique_ptr<d_ObjectC> c(source.clone());
    EXPECT_EQ(static_cast<TechnicalPointC*>(c.get())->getAbstractPoint().getKey(), 3u);
    EXPECT_EQ(static_cast<TechnicalPointC*>(c.get())->getApplication().getKey(), 4u);
    t.abort();
}

// The storage may supply its own container for the measurement data. The test switches this on
// halfway, so p holds a plain container and q one made by the storage, and the counter shows which
// calls reached the storage.
TEST_F(PointsTest, GnssDataStorageMadeOrPlain) {
    auto& b = TestBackendC::instance();
    SDI::GPSMeasDataImplC data;
    data.SetRefStationCount(2);
    d_TransactionC t;
    t.begin();
    // The storage makes none: the point falls back to a plain container and keeps the data.
    auto* p = new (db1->database) TechnicalPointC();
    p->setGPSMeasData(data);
    ASSERT_TRUE(p->hasGPSMeasData());
    // TestGpsContainerC is the type the storage makes, so a null result of the cast shows that the
    // point holds the plain container.
    EXPECT_EQ(dynamic_cast<TestGpsContainerC*>(p->peekGPSMeasDataContainer()), nullptr);
    // The storage makes its own.
    b.makeGpsContainers = true;
    auto* q = new (db1->database) TechnicalPointC();
    q->setGPSMeasData(data);
    EXPECT_NE(dynamic_cast<TestGpsContainerC*>(q->peekGPSMeasDataContainer()), nullptr);
    EXPECT_EQ(b.gpsContainersMade, 1);
    // A copy in the database gets a storage-made container with the data; a clone a plain copy.
    auto* copy = new (db1->database) TechnicalPointC(*p);
    // The copied point p has a plain container, yet the counter goes from 1 to 2: the kind of
    // container follows the database of the copy, not the container of the source.
    SDI::GPSMeasDataImplC out;
    EXPECT_TRUE(copy->getGPSMeasData(&out));
    EXPECT_EQ(out.GetRefStationCount(), 2);
    EXPECT_EQ(b.gpsContainersMade, 2);
    t.abort();

    TechnicalPointC loose;
    SDI::GPSMeasDataImplC untouched;
    // The 9 is a marker that has to survive, since a point without data answers false and leaves
    // the caller's object as it was.
    untouched.SetRefStationCount(9);
    EXPECT_FALSE(loose.getGPSMeasData(&untouched));
    EXPECT_EQ(untouched.GetRefStationCount(), 9);
    loose.setGPSMeasData(data);
    TechnicalPointC without;
    // Assigning from a point without measurement data does not take the container away. It resets
    // the contents to default data, so hasGPSMeasData stays true, getGPSMeasData succeeds, and the
    // station count is that of a default object instead of the 2 set before.
    loose = without;  // default data remain held
    EXPECT_TRUE(loose.hasGPSMeasData());
    EXPECT_TRUE(loose.getGPSMeasData(&out));
    EXPECT_EQ(out.GetRefStationCount(), SDI::GPSMeasDataImplC().GetRefStationCount());
    // The position counts as modified here although no position setter was called on this point.
    EXPECT_TRUE(loose.isPositionModified());
}

// Two points stay equal when just one of them has a generic result, even with the stricter
// comparison that the second argument asks for, while a different time makes them unequal in the
// looser one. Code that has to notice changes in the set cannot rely on isEqual.
TEST(TechnicalPoints, EqualityIgnoresTheGenericResult) {
    TechnicalPointC a, b;
    a.getGenericResult("TPGenRes")->setVariant("x", VariantC(VariantC::VT_LONG, int32_t(1), 0u));
    EXPECT_TRUE(a.isEqual(b, true));
    b.setTime(1.0);
    EXPECT_FALSE(a.isEqual(b, false));
    // The copy has to own a set of its own; sharing the pointer would let a change in one point
    // show in the other and would have two owners delete the same set.
    TechnicalPointC c(a);
    ASSERT_NE(c.peekGenericResult(), nullptr);
    EXPECT_NE(c.peekGenericResult(), a.peekGenericResult());
    // The coordinate class is kept in the position, so setting it marks the position as modified.
    // markClean takes that mark away again.
    c.setCoordinateClass(7);
    EXPECT_EQ(c.getCoordinateClass(), 7u);
    EXPECT_TRUE(c.isPositionModified());
    c.markClean();
    EXPECT_FALSE(c.isPositionModified());
}

// The position is handed out where the point holds it, not as a copy: each read sees the
// point's own value, and a change through the point shows in what was read before.
TEST(TechnicalPoints, ThePositionIsReadWhereItLies) {
    TechnicalPointC point;
    // Binding a reference is essential here: a PositionC variable would take a copy and miss the
    // changes made below. The reference is valid as long as the point exists.
    const PositionC& read = point.getPosition();
    EXPECT_EQ(&read, &point.getPosition());
    PositionC moved;
    moved.setCoordinatePoint(CoordinatePointC(1.5, 2.5, 3.5));
    moved.setCoordinateClass(35);
    point.setPosition(moved);
    EXPECT_DOUBLE_EQ(read.getCoordinatePoint().getY(), 2.5);
    EXPECT_EQ(read.getCoordinateClass(), 35u);
    // This setter goes straight to the held position: the class changes from 35 to 7 and the
    // reference bound at the start shows it.
    point.setCoordinateClass(7);
    EXPECT_EQ(read.getCoordinateClass(), 7u);
}

// Vector ids have the same limit of 16 characters, but here the constructor that takes an object
// id reports a longer one too, unlike the one of AbstractPointC. The second half fixes the
// tolerances of the comparison and which members it leaves out.
TEST(Vectors, IdsAndTolerances) {
    const std::u16string id16(16, u'v'), id17(17, u'v');
    EXPECT_EQ(std::u16string(VectorC(id16.c_str()).getVectorId()), id16);
    const std::string line = "String attribute 'm_wstrVectorId' has max size 'MAX_VECTOR_ID_SIZE'\n";
    EXPECT_EQ(extraOf([&] { VectorC v(id17.c_str()); }), "\nVectorC::VectorC()\n" + line);
    EXPECT_EQ(extraOf([&] { VectorC v(ObjectIdC(), id17.c_str(), {}, {}, 0, 0, {}, 0, 0, 0, 0, 0, 0, 0); }),
              "\nVectorC::VectorC()\n" + line);
    VectorC v;
    EXPECT_EQ(extraOf([&] { v.setVectorId(id17.c_str()); }), "\nVectorC::setVectorId()\n" + line);
    // Each row moves one value away from 1 and leaves the other at 1. Near 1 the float step is
    // 2^-23 and the double step 2^-52, so a difference of two steps still counts as equal and one
    // of four steps does not. ldexp gives these differences exactly.
    struct CaseT {
        float f;
        double d;
        bool equal;
    } cases[] = {
        {1.0f + std::ldexp(1.0f, -22), 1.0, true},
        {1.0f + std::ldexp(1.0f, -21), 1.0, false},
        {1.0f, 1.0 + std::ldexp(1.0, -51), true},
        {1.0f, 1.0 + std::ldexp(1.0, -50), false},
    };
    for (const CaseT& c : cases) {
        VectorC a, b;
        a.setFloatValue1(1.0f);
        a.setFirstValue(1.0);
        b.setFloatValue1(c.f);
        b.setFirstValue(c.d);
        EXPECT_EQ(a.isEqual(b, false), c.equal) << c.f << " " << c.d;
    }
    VectorC ends;
    // The end points are compared when the second argument of isEqual is true. With false, a
    // vector with a first point still equals an empty one.
    ends.setFirstPoint(d_RefC<TechnicalPointC>(d_Ref_AnyC(ObjectIdC(nullptr, CID_TECHNICAL_POINT, 3))));
    EXPECT_TRUE(ends.isEqual(VectorC(), false));
    EXPECT_FALSE(ends.isEqual(VectorC(), true));
    EXPECT_TRUE(ends.hasFirstPoint());
    EXPECT_FALSE(ends.hasKind());
    ends.setValueRecord(VectorValueRecordT{1, 2.0, 3, 4.0f});
    // m_ulSecond is the third member of the record, after the double, so it holds the 3 and not
    // the 2.0.
    EXPECT_EQ(ends.getValueRecord().m_ulSecond, 3u);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Technical point filters

#include "ODM_TechPointFilters.h"

namespace {

// Runs the same checks on each row of the filter table: type number, spatial flag, clone and the
// answer for one point in memory. A filter added to the table is covered without a change here,
// provided its default object rejects this point.
TEST(TechPointFilters, TableTypesSpatialFlagsAndMemoryRule) {
    // Class 50 in a system other than the filters' defaults: every in-memory test rejects it.
    TechnicalPointC point;
    PositionC position;
    // The default coordinate system filter holds system kind 0 and datum kind 1, so 3 and 0 make
    // it reject the point.
    position.getCRS() = CoordinateReferenceSystemC(3, 0, 1);
    point.setPosition(position);
    // A default application filter accepts a point without an application, so the point needs one
    // to be rejected.
    point.setApplication(d_RefC<ApplicationC>(d_Ref_AnyC(ObjectIdC(nullptr, CID_APPLICATION, 9))));
// The braces give each row its own f and c. The class name is added to the messages because the
// expanded rows share one source line. Rows that test in memory must also refuse a null point with
// 20003; for the other rows nothing is claimed about null.
#define ODM_TEST_ROW(type, cls, spatial, inMemory)                                          \
    {                                                                                      \
        cls f;                                                                             \
        EXPECT_EQ(f.getFilterType(), static_cast<uint32_t>(type)) << #cls;                 \
        EXPECT_EQ(f.isSpatialFilter(), spatial) << #cls;                                   \
        std::unique_ptr<AnyFilterC> c(f.clone());                                          \
        EXPECT_EQ(c->getFilterType(), static_cast<uint32_t>(type));                        \
        EXPECT_FALSE(f.meets_condition(&point)) << #cls;                                   \
        if (inMemory) {                                                                    \
            EXPECT_EQ(codeOf([&] { f.meets_condition(static_cast<const TechnicalPointC*>(nullptr)); }), 20003); \
        }                                                                                  \
    }
    ODM_TECH_POINT_FILTERS(ODM_TEST_ROW)
#undef ODM_TEST_ROW
}

TEST(TechPointFilters, DefaultsAndPointIdLimits) {
    EXPECT_EQ(std::u16string(TechPointIdFilterC().getComparisonString()), u"*");
    EXPECT_EQ(TechPointIdFilterC().getPatternFlag(), 1);
    // The default range runs from the single character 1 to the single character 0xFFFF, so it
    // encloses ids whose first character lies between these two values.
    EXPECT_EQ(std::u16string(TechPointIdRangeFilterC().getStartPointId()), std::u16string(1, char16_t(1)));
    EXPECT_EQ(std::u16string(TechPointIdRangeFilterC().getEndPointId()), std::u16string(1, char16_t(0xFFFF)));
    EXPECT_EQ(TechPointTimeRangeFilterC().getFrom(), 0.0);
    EXPECT_EQ(TechPointTimeRangeFilterC().getTo(), 1.7e308);
    const CoordinateReferenceSystemC crs = TechPointCoordinateSystemFilterC().getReferenceSystem();
    EXPECT_EQ(crs.getSystemKind(), 0u);
    EXPECT_EQ(crs.getDatumKind(), 1u);
    const std::u16string id16(16, u'i'), id17(17, u'i');
    const std::string line = "' has max size 'AbstractPointC::MAX_POINT_ID_SIZE'\n";
    TechPointIdFilterC id(id16.c_str(), 0);
    EXPECT_EQ(extraOf([&] { TechPointIdFilterC(id17.c_str(), 0); }),
              "\nTechPointIdFilterC - ctor\nString attribute 'm_wstrComparison" + line);
    EXPECT_EQ(extraOf([&] { id.setComparisonString(id17.c_str()); }),
              "\nTechPointIdFilterC::setComparisonString(wszComparison)\nString attribute 'm_wstrComparison" + line);
    // Both refusals above, from the constructor and from the setter, leave this filter with its 16
    // characters.
    EXPECT_EQ(std::u16string(id.getComparisonString()), id16);
    TechPointIdRangeFilterC range(id16.c_str(), id16.c_str());
    EXPECT_EQ(extraOf([&] { TechPointIdRangeFilterC(id16.c_str(), id17.c_str()); }),
              "\nTechPointIdRangeFilterC - ctor\nString attribute 'm_wstrEndPt" + line);
    EXPECT_EQ(extraOf([&] { range.setStartPointId(id17.c_str()); }),
              "\nTechPointIdRangeFilterC::setStartPointId(pwszStartPoint)\nString attribute 'm_wstrStartPt" + line);
    EXPECT_EQ(extraOf([&] { range.setEndPointId(id17.c_str()); }),
              "\nTechPointIdRangeFilterC::setEndPointId(pwszEndPoint)\nString attribute 'm_wstrEndPt" + line);
    TechPointCodeGroupFilterC groups(d_RefC<CodeGroupC>{});
    // One group was given, even though its reference is null, so the count is 1 and 0 is the sole
    // valid index. Index 1 is refused with 20031 and not answered with a null reference.
    EXPECT_EQ(groups.getCount(), 1);
    EXPECT_EQ(codeOf([&] { groups.getCodeGroup(1); }), 20031);
    TechPointInstrumentGroupFilterC instruments(4, 1);
    EXPECT_EQ(codeOf([&] { instruments.getInstrumentGroup(1); }), 20031);
}

// Builds a point in memory with the members the spatial filters look at. The position is filled
// through the references its getters return and then handed over as a whole.
TechnicalPointC pointAt(double x, double y, uint32_t coordinateClass, const CoordinateReferenceSystemC& crs = {}) {
    TechnicalPointC p;
    PositionC position;
    position.getCoordinatePoint() = CoordinatePointC(x, y, 0);
    position.getCRS() = crs;
    position.setCoordinateClass(coordinateClass);
    p.setPosition(position);
    return p;
}

// System kind 3 passes the validation and 0 does not. The first corner has to be the lower one;
// the tests swap the corners on purpose to get an invalid rectangle.
RectangleC rect(double x1, double y1, double x2, double y2, uint32_t systemKind = 3) {
    return RectangleC(CoordinateReferenceSystemC(systemKind, 1, 0), CoordinatePointC(x1, y1, 0), CoordinatePointC(x2, y2, 0));
}

TEST(TechPointFilters, RectangleCases) {
    TechPointRectangleFilterC f(rect(0, 0, 10, 10));
    // The cast turns the temporary point into something whose address can be taken. The temporary
    // lives until the end of the full expression, long enough for the call but not for a pointer
    // kept afterwards.
    EXPECT_TRUE(f.meets_condition(&static_cast<const TechnicalPointC&>(pointAt(10, 0, 15))));  // bounds inclusive
    EXPECT_FALSE(f.meets_condition(&static_cast<const TechnicalPointC&>(pointAt(5, 5, 50))));  // class 50 never
    EXPECT_FALSE(f.meets_condition(&static_cast<const TechnicalPointC&>(pointAt(11, 5, 15))));
    EXPECT_EQ(f.validate(), 0u);
    EXPECT_EQ(f.addRectangle(rect(20, 20, 30, 30)), 0u);
    // With a further rectangle the main one is not tested.
    EXPECT_FALSE(f.meets_condition(&static_cast<const TechnicalPointC&>(pointAt(5, 5, 15))));
    EXPECT_TRUE(f.meets_condition(&static_cast<const TechnicalPointC&>(pointAt(25, 25, 15))));
    // addRectangle does not look at the contents: this rectangle with system kind 0 and the next
    // one with swapped corners are both taken with 0. It refuses just the fourth, with 1; finding
    // bad rectangles is left to validate.
    EXPECT_EQ(f.addRectangle(rect(0, 0, 1, 1, 0)), 0u);
    EXPECT_EQ(f.addRectangle(rect(5, 5, 1, 1)), 0u);
    EXPECT_EQ(f.addRectangle(rect(0, 0, 1, 1)), 1u);  // a fourth: nothing changes
    EXPECT_EQ(f.getAdditionalRectangleCount(), 3u);
    EXPECT_EQ(f.validate(), 1u);  // the first bad one (system kind 0) decides
    RectangleC out;
    // The answer is a code: 0 for success, 2 for an index past the end and 3 for a missing output
    // pointer. Index 0 is the first added rectangle, not the main one.
    EXPECT_EQ(f.getAdditionalRectangle(0, &out), 0u);
    EXPECT_EQ(out.getFirstCorner().getX(), 20.0);
    EXPECT_EQ(f.getAdditionalRectangle(3, &out), 2u);
    EXPECT_EQ(f.getAdditionalRectangle(0, nullptr), 3u);
    TechPointRectangleFilterC reversed(rect(5, 5, 1, 1));
    // System kind 3 is accepted, so the check gets as far as the corners, and 5 above 1 gives 2.
    EXPECT_EQ(reversed.validate(), 2u);
    EXPECT_TRUE(TechPointDistanceSortFilterC(CoordinateReferenceSystemC(4, 0, 0), {}).hasInappropriateReferenceSystem());
    EXPECT_FALSE(TechPointDistanceSortFilterC(CoordinateReferenceSystemC(3, 0, 0), {}).hasInappropriateReferenceSystem());
}

// The three flags after the system switch off the comparison of its three parts in turn. The point
// has (3, 1, 2): a filter with (3, 0, 2) rejects it until the second flag is set, and with all
// three flags even (1, 0, 0) accepts it.
TEST(TechPointFilters, CoordinateSystemAndApplication) {
    const TechnicalPointC p = pointAt(1, 1, 15, CoordinateReferenceSystemC(3, 1, 2));
    EXPECT_TRUE(TechPointCoordinateSystemFilterC(CoordinateReferenceSystemC(3, 1, 2), 0, 0, 0).meets_condition(&p));
    EXPECT_FALSE(TechPointCoordinateSystemFilterC(CoordinateReferenceSystemC(3, 0, 2), 0, 0, 0).meets_condition(&p));
    EXPECT_TRUE(TechPointCoordinateSystemFilterC(CoordinateReferenceSystemC(3, 0, 2), 0, 1, 0).meets_condition(&p));
    EXPECT_TRUE(TechPointCoordinateSystemFilterC(CoordinateReferenceSystemC(1, 0, 0), 1, 1, 1).meets_condition(&p));
    // The application filter compares keys only.
    DbHandleC other(1, 77, "other");
    TechnicalPointC q;
    q.setApplication(d_RefC<ApplicationC>(d_Ref_AnyC(ObjectIdC(nullptr, CID_APPLICATION, 5))));
    TechPointApplicationFilterC f(d_RefC<ApplicationC>(d_Ref_AnyC(ObjectIdC(&other, CID_APPLICATION, 5))));
    EXPECT_TRUE(f.meets_condition(&q));
    // A filter without an application accepts a point without one, since both sides are null.
    EXPECT_TRUE(TechPointApplicationFilterC().meets_condition(&static_cast<const TechnicalPointC&>(TechnicalPointC())));
}

}  // namespace
