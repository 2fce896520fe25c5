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
template <>
struct SampleValueT<VectorValueRecordT> {
    static VectorValueRecordT make(uint32_t seed) { return VectorValueRecordT{seed, seed + 0.5, seed * 2, seed + 0.25f}; }
};
template <>
struct EntitySampleT<AbstractPointC> {
    static AbstractPointC* stored(const ObjectIdC& id) { return new AbstractPointC(id, u"P1", 1); }
};
template <>
struct EntitySampleT<TechnicalPointC> {
    static TechnicalPointC* stored(const ObjectIdC& id) {
        return new TechnicalPointC(id, {}, PositionC(), 60000.5, {}, 1, 2, nullptr, nullptr);
    }
};
template <>
struct EntitySampleT<VectorC> {
    static VectorC* stored(const ObjectIdC& id) {
        return new VectorC(id, u"V1", {}, {}, 3, 1.5, VectorValueRecordT{1, 2.0, 3, 4.0f}, 5, 0.1f, 0.2f, 0.3f, 6, 7, 8);
    }
};
}  // namespace ODM::TEST

using PointEntityTypes = ::testing::Types<AbstractPointC, TechnicalPointC, VectorC>;
INSTANTIATE_TYPED_TEST_SUITE_P(Points, EntityConformanceTest, PointEntityTypes);

namespace {

TEST(AbstractPoints, IdsStatusAndEquality) {
    const std::u16string id16(16, u'p'), id17(17, u'p'), id300(300, u'p');
    EXPECT_EQ(std::u16string(AbstractPointC(id16.c_str()).getPointId()), id16);
    const std::string line = "String attribute 'm_wstrPointId' has max size 'MAX_POINT_ID_SIZE'\n";
    for (const std::u16string* id : {&id17, &id300}) {
        EXPECT_EQ(extraOf([&] { AbstractPointC p(id->c_str()); }), "\nAbstractPointC::AbstractPointC()\n" + line);
        AbstractPointC p(u"A");
        EXPECT_EQ(extraOf([&] { p.setPointId(id->c_str()); }), "\nAbstractPointC::setPointId()\n" + line);
        EXPECT_EQ(std::u16string(p.getPointId()), u"A");
    }
    EXPECT_EQ(std::u16string(AbstractPointC(ObjectIdC(nullptr, CID_ABSTRACT_POINT, 1), id17.c_str(), 0).getPointId()), u"");
    AbstractPointC p;
    p.setStatus(0x2, 0);
    p.setStatus(0x5, 0x4);
    EXPECT_EQ(p.getStatus(), 0x3u);
    EXPECT_FALSE(AbstractPointC(u"abc").isEqual(AbstractPointC(u"ABC")));
    EXPECT_TRUE(AbstractPointC(u"abc").isEqual(AbstractPointC(u"abc")));
    EXPECT_TRUE(p.getTechnicalPoint(1, 2).is_null());
    EXPECT_TRUE(p.getTechnicalPoint(3).is_null());
    AbstractPointC copy(p);
    EXPECT_EQ(copy.getCodeInstanceSet().getOwner(), &copy);
    EXPECT_EQ(copy.getCodeInstanceSet().getParentKind(), 1u);
}

TEST(GpsContainers, Flags) {
    GPSMeasDataContainerC empty;
    SDI::GPSMeasDataImplC out, data;
    out.SetRefStationCount(7);
    EXPECT_FALSE(empty.hasData());
    EXPECT_FALSE(empty.getData(&out));
    EXPECT_EQ(out.GetRefStationCount(), 7);
    data.SetRefStationCount(1);
    empty.setData(data);
    EXPECT_TRUE(empty.hasData());
    EXPECT_TRUE(empty.isModified());
    GPSMeasDataContainerC built(&data);
    EXPECT_TRUE(built.hasData());
    EXPECT_FALSE(built.isModified());
    std::unique_ptr<GPSMeasDataContainerC> copy(empty.clone());
    EXPECT_TRUE(copy->hasData());
    EXPECT_TRUE(copy->isModified());
}

class PointsTest : public ::testing::Test {
protected:
    void TearDown() override {
        delete db2;
        delete db1;
        TestBackendC::instance().reset();
    }
    ObjectIdC idOf(TestDbC* db, uint32_t cid, uint32_t key) {
        DbHandleC* h = db->database->getDbHandle();
        ObjectIdC id(h, cid, key);
        h->release();
        return id;
    }
    template <class T>
    d_RefC<T> ref(TestDbC* db, uint32_t key) {
        return d_RefC<T>(d_Ref_AnyC(idOf(db, EntityTraitsC<T>::classId, key)));
    }
    TestStorageEnvC env;
    TestDbC* db1 = new TestDbC("A");
    TestDbC* db2 = new TestDbC("B");
};

TEST_F(PointsTest, MovingAPointThatSharesItsAbstractPointsKey) {
    d_TransactionC t;
    t.begin();
    // Key 5 for both the point and its abstract point.
    TechnicalPointC shared(idOf(db1, CID_TECHNICAL_POINT, 5), ref<AbstractPointC>(db1, 5), PositionC(), 0, {}, 0, 0,
                           nullptr, nullptr);
    shared.setAbstractPoint(ref<AbstractPointC>(db1, 8));
    EXPECT_TRUE(shared.hasAbstractPointChanged());
    EXPECT_EQ(shared.getPreviousAbstractPoint().getKey(), 5u);
    shared.setAbstractPoint(ref<AbstractPointC>(db1, 9));  // keys differ now: the first stays previous
    EXPECT_EQ(shared.getPreviousAbstractPoint().getKey(), 5u);
    TechnicalPointC other(idOf(db1, CID_TECHNICAL_POINT, 6), ref<AbstractPointC>(db1, 5), PositionC(), 0, {}, 0, 0,
                          nullptr, nullptr);
    other.setAbstractPoint(ref<AbstractPointC>(db1, 8));
    EXPECT_FALSE(other.hasAbstractPointChanged());
    EXPECT_TRUE(other.getPreviousAbstractPoint().is_null());
    EXPECT_EQ(codeOf([&] { other.setAbstractPoint(ref<AbstractPointC>(db2, 1)); }), 20015);
    t.abort();
}

TEST_F(PointsTest, DeletedAbstractPointIsClearedFromLoadedPoints) {
    auto& b = TestBackendC::instance();
    const uint32_t a = b.seed("mem", "A", AbstractPointC(u"A"));
    TechnicalPointC proto;
    proto.setAbstractPoint(ref<AbstractPointC>(db1, a));
    const uint32_t k = b.seed("mem", "A", proto);
    d_TransactionC t;
    t.begin();
    auto* p = ref<TechnicalPointC>(db1, k).ptr();
    ASSERT_NE(p, nullptr);
    delete p->getAbstractPoint().ptr();
    t.checkpoint();
    EXPECT_TRUE(p->getAbstractPoint().is_null());
    t.abort();
}

TEST_F(PointsTest, CopiesInAnotherDatabaseDropForeignReferences) {
    d_TransactionC t;
    t.begin();
    TechnicalPointC source;
    source.setAbstractPoint(ref<AbstractPointC>(db1, 3));
    source.setApplication(ref<ApplicationC>(db1, 4));
    auto* inB = new (db2->database) TechnicalPointC(source);
    EXPECT_TRUE(inB->getAbstractPoint().is_null());
    EXPECT_TRUE(inB->getApplication().is_null());
    std::unique_ptr<d_ObjectC> c(source.clone());
    EXPECT_EQ(static_cast<TechnicalPointC*>(c.get())->getAbstractPoint().getKey(), 3u);
    EXPECT_EQ(static_cast<TechnicalPointC*>(c.get())->getApplication().getKey(), 4u);
    t.abort();
}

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
    EXPECT_EQ(dynamic_cast<TestGpsContainerC*>(p->peekGPSMeasDataContainer()), nullptr);
    // The storage makes its own.
    b.makeGpsContainers = true;
    auto* q = new (db1->database) TechnicalPointC();
    q->setGPSMeasData(data);
    EXPECT_NE(dynamic_cast<TestGpsContainerC*>(q->peekGPSMeasDataContainer()), nullptr);
    EXPECT_EQ(b.gpsContainersMade, 1);
    // A copy in the database gets a storage-made container with the data; a clone a plain copy.
    auto* copy = new (db1->database) TechnicalPointC(*p);
    SDI::GPSMeasDataImplC out;
    EXPECT_TRUE(copy->getGPSMeasData(&out));
    EXPECT_EQ(out.GetRefStationCount(), 2);
    EXPECT_EQ(b.gpsContainersMade, 2);
    t.abort();

    TechnicalPointC loose;
    SDI::GPSMeasDataImplC untouched;
    untouched.SetRefStationCount(9);
    EXPECT_FALSE(loose.getGPSMeasData(&untouched));
    EXPECT_EQ(untouched.GetRefStationCount(), 9);
    loose.setGPSMeasData(data);
    TechnicalPointC without;
    loose = without;  // default data remain held
    EXPECT_TRUE(loose.hasGPSMeasData());
    EXPECT_TRUE(loose.getGPSMeasData(&out));
    EXPECT_EQ(out.GetRefStationCount(), SDI::GPSMeasDataImplC().GetRefStationCount());
    EXPECT_TRUE(loose.isPositionModified());
}

TEST(TechnicalPoints, EqualityIgnoresTheGenericResult) {
    TechnicalPointC a, b;
    a.getGenericResult("TPGenRes")->setVariant("x", VariantC(VariantC::VT_LONG, int32_t(1), 0u));
    EXPECT_TRUE(a.isEqual(b, true));
    b.setTime(1.0);
    EXPECT_FALSE(a.isEqual(b, false));
    TechnicalPointC c(a);
    ASSERT_NE(c.peekGenericResult(), nullptr);
    EXPECT_NE(c.peekGenericResult(), a.peekGenericResult());
    c.setCoordinateClass(7);
    EXPECT_EQ(c.getCoordinateClass(), 7u);
    EXPECT_TRUE(c.isPositionModified());
    c.markClean();
    EXPECT_FALSE(c.isPositionModified());
}

TEST(Vectors, IdsAndTolerances) {
    const std::u16string id16(16, u'v'), id17(17, u'v');
    EXPECT_EQ(std::u16string(VectorC(id16.c_str()).getVectorId()), id16);
    const std::string line = "String attribute 'm_wstrVectorId' has max size 'MAX_VECTOR_ID_SIZE'\n";
    EXPECT_EQ(extraOf([&] { VectorC v(id17.c_str()); }), "\nVectorC::VectorC()\n" + line);
    EXPECT_EQ(extraOf([&] { VectorC v(ObjectIdC(), id17.c_str(), {}, {}, 0, 0, {}, 0, 0, 0, 0, 0, 0, 0); }),
              "\nVectorC::VectorC()\n" + line);
    VectorC v;
    EXPECT_EQ(extraOf([&] { v.setVectorId(id17.c_str()); }), "\nVectorC::setVectorId()\n" + line);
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
    ends.setFirstPoint(d_RefC<TechnicalPointC>(d_Ref_AnyC(ObjectIdC(nullptr, CID_TECHNICAL_POINT, 3))));
    EXPECT_TRUE(ends.isEqual(VectorC(), false));
    EXPECT_FALSE(ends.isEqual(VectorC(), true));
    EXPECT_TRUE(ends.hasFirstPoint());
    EXPECT_FALSE(ends.hasKind());
    ends.setValueRecord(VectorValueRecordT{1, 2.0, 3, 4.0f});
    EXPECT_EQ(ends.getValueRecord().m_ulSecond, 3u);
}

}  // namespace
