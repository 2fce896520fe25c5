// Features: geometry on demand, the generic result of 4096 bytes, the sets, the filters.
#include <gtest/gtest.h>

#include <string>

#include "EntityConformance.h"
#include "GMP_Multipoint.h"
#include "ODM_Features.h"

using namespace ODM;
using namespace ODM::TEST;

namespace ODM::TEST {
template <>
struct EntitySampleT<FeatureC> {
    // A stored feature whose geometry is no longer pending (copies of a pending one load).
    static FeatureC* stored(const ObjectIdC& id) {
        auto* f = new FeatureC(id, u"F1", {}, 1.5, 2.5, 3, 4, 5, DisplayAttributesC(), nullptr, 0xFFFFFFFFu, 7);
        f->takeGeometryPending(0);
        return f;
    }
};
}  // namespace ODM::TEST

using FeatureTypes = ::testing::Types<FeatureC>;
INSTANTIATE_TYPED_TEST_SUITE_P(Features, EntityConformanceTest, FeatureTypes);

namespace {

class FeatureTest : public ::testing::Test {
protected:
    void TearDown() override {
        delete db;
        TestBackendC::instance().reset();
    }
    // A feature as the storage builds it: geometry pending.
    FeatureC* storedFeature(uint32_t key) {
        return new FeatureC(idIn(db, CID_FEATURE, key), u"F", {}, 0, 0, 0, 0, 0, {}, nullptr, 0xFFFFFFFFu, 0);
    }
    TestStorageEnvC env;
    TestDbC* db = new TestDbC("G");
};

TEST_F(FeatureTest, GeometryLoadsOnceInsideATransaction) {
    auto* stored = new GMP::MultipointC();
    TestBackendC::instance().seedFeatureGeometry(4, stored);
    EXPECT_EQ(stored->GetRefCount(), 1u);
    FeatureC* f = storedFeature(4);
    EXPECT_EQ(codeOf([&] { f->getGeometry(); }), 20047);  // no transaction: nothing changes
    EXPECT_EQ(f->getGeometryPending(), 1);
    EXPECT_EQ(TestBackendC::instance().geometryLoads, 0);
    d_TransactionC t;
    t.begin();
    GMP::GeometryC* g = f->getGeometry();
    EXPECT_EQ(g, stored);
    EXPECT_EQ(stored->GetRefCount(), 3u);  // backend, feature, caller
    g->Release();
    GMP::GeometryC* again = f->getGeometry();
    EXPECT_EQ(TestBackendC::instance().geometryLoads, 1);
    again->Release();
    // A copy shares the geometry and is not pending.
    FeatureC copy(*f);
    EXPECT_EQ(stored->GetRefCount(), 3u);
    EXPECT_EQ(copy.getGeometryPending(), 0);
    // setGeometry (null) releases it; a later get returns null without loading.
    // The first change keeps a before-image, which shares the geometry too.
    f->setGeometry(nullptr);
    EXPECT_EQ(stored->GetRefCount(), 3u);  // backend, copy, before-image
    EXPECT_EQ(f->getGeometry(), nullptr);
    EXPECT_EQ(TestBackendC::instance().geometryLoads, 1);
    copy.release();
    EXPECT_EQ(stored->GetRefCount(), 2u);
    t.abort();
    EXPECT_EQ(stored->GetRefCount(), 1u);
    delete f;

    // Copying a pending feature loads it.
    FeatureC* pending = storedFeature(4);
    t.begin();
    FeatureC loaded(*pending);
    EXPECT_EQ(TestBackendC::instance().geometryLoads, 2);
    GMP::GeometryC* shared = loaded.getGeometry();
    EXPECT_EQ(shared, stored);
    shared->Release();
    t.abort();
    delete pending;
}

TEST(Features, NewFeaturesNeverLoad) {
    FeatureC f;
    EXPECT_EQ(f.getGeometry(), nullptr);
    auto* g = new GMP::MultipointC();
    f.setGeometry(g);
    EXPECT_EQ(g->GetRefCount(), 1u);
    GMP::GeometryC* out = f.getGeometry();
    EXPECT_EQ(out, g);
    out->Release();
    f.release();  // the last reference: the geometry is freed (ASan sees a leak otherwise)
}

TEST(Features, GenericResultOf4096) {
    FeatureC f;
    GenericResultC* s = f.getGenericResult("F");
    EXPECT_EQ(s->getMaxSize(), 4096u);
    EXPECT_EQ(codeOf([&] { f.setGenericResult(s); }), 0);  // the held set again
    auto* big = new GenericResultC("B", 15000);
    EXPECT_EQ(codeOf([&] { f.setGenericResult(big); }), 20020);
    EXPECT_EQ(f.peekGenericResult(), s);  // the caller keeps the refused set
    delete big;
    auto* small = new GenericResultC("S", 4096);
    f.setGenericResult(small);
    EXPECT_EQ(f.peekGenericResult(), small);
    FeatureC copy(f);
    ASSERT_NE(copy.peekGenericResult(), nullptr);
    EXPECT_EQ(copy.peekGenericResult()->getMaxSize(), 4096u);
    EXPECT_EQ(copy.getCodeInstanceSet().getParentKind(), 3u);
    EXPECT_EQ(copy.getRelationsAsFirstFeature().getEnd(), 1);
    EXPECT_EQ(copy.getRelationsAsSecondFeature().getEnd(), 0);
    EXPECT_EQ(copy.getRelationsAsFirstFeature().getOwner(), &copy);
}

TEST(Features, Filters) {
    FeatureC f;
    EXPECT_EQ(codeOf([] { FeatureDistanceSortFilterC x; }), 20001);
    EXPECT_EQ(codeOf([] { FeatureDistanceSortFilterC x{CoordinateReferenceSystemC(), CoordinatePointC()}; }), 20001);
    FeatureTypeFilterC types(7, 1);
    EXPECT_EQ(types.getFeatureTypeCount(), 1u);
    EXPECT_EQ(types.getFeatureType(0), 7u);
    EXPECT_EQ(types.getModeFlag(), 1);
    EXPECT_EQ(codeOf([&] { types.getFeatureType(1); }), 20031);
    EXPECT_EQ(codeOf([&] { FeatureCodeGroupFilterC().getCodeGroup(0); }), 20031);
    FeatureRectangleFilterC reversed(RectangleC(CoordinateReferenceSystemC(0, 0, 0), CoordinatePointC(5, 5, 0),
                                                CoordinatePointC(1, 1, 0)));
    EXPECT_EQ(reversed.getRectangleKind(), 1u);
    EXPECT_TRUE(reversed.isSpatialFilter());
    EXPECT_EQ(FeatureRectangleFilterC(RectangleC(CoordinateReferenceSystemC(3, 0, 0), CoordinatePointC(5, 5, 0),
                                                 CoordinatePointC(1, 1, 0)))
                  .getRectangleKind(),
              2u);
    EXPECT_FALSE(FeatureStatusFilterC(1, 0).meets_condition(&f));
    EXPECT_FALSE(FeatureGeometryTypeFilterC(2, 0).meets_condition(&f));
    // The application filter: keys only, no wrapper of its own.
    DbHandleC other(1, 9, "other");
    f.setApplication(d_RefC<ApplicationC>(d_Ref_AnyC(ObjectIdC(nullptr, CID_APPLICATION, 5))));
    FeatureApplicationFilterC app(d_RefC<ApplicationC>(d_Ref_AnyC(ObjectIdC(&other, CID_APPLICATION, 5))));
    EXPECT_TRUE(app.meets_condition(&f));
    EXPECT_EQ(app.GetApiObject(), nullptr);
    EXPECT_EQ(codeOf([&] { app.meets_condition(static_cast<const FeatureC*>(nullptr)); }), 20003);
    // An id over 16 units.
    EXPECT_EQ(codeOf([&] { f.setId(std::u16string(17, u'f').c_str()); }), 20027);
    EXPECT_EQ(codeOf([] { FeatureC x(ObjectIdC(), std::u16string(17, u'f').c_str(), {}, 0, 0, 0, 0, 0, {}, nullptr, 0, 0); }),
              20027);
}

}  // namespace
