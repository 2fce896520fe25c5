// Feature relations, feature results, the relation sets of a feature and their filters.
#include <gtest/gtest.h>

#include <string>

#include "EntityConformance.h"
#include "ODM_FeatureLinks.h"
#include "testsupport/ODM_TestEntities.h"

using namespace ODM;
using namespace ODM::TEST;

namespace ODM::TEST {
// The stored() functions below give the typed suite instantiated further down a sample of each
// class as if it had come from storage, built through the constructor that takes an object id. The
// id is passed on unchanged, so a caller decides which key the sample has.
template <>
struct EntitySampleT<FeatureRelationC> {
    static FeatureRelationC* stored(const ObjectIdC& id) { return new FeatureRelationC(id, {}, {}, 2, nullptr, 1); }
};
template <>
struct EntitySampleT<FeatureResultC> {
    static FeatureResultC* stored(const ObjectIdC& id) {
        return new FeatureResultC(id, "role", 1, nullptr, 2, {}, {}, 60000.25);
    }
};
}  // namespace ODM::TEST

using FeatureLinkTypes = ::testing::Types<FeatureRelationC, FeatureResultC>;
INSTANTIATE_TYPED_TEST_SUITE_P(FeatureLinks, EntityConformanceTest, FeatureLinkTypes);

namespace {

class FeatureLinksTest : public ::testing::Test {
protected:
    // The database goes first and the backend singleton is emptied after it, so nothing seeded
    // here reaches the next test. The environment is a member and is destroyed later still, with
    // the fixture.
    void TearDown() override {
        delete db;
        TestBackendC::instance().reset();
    }
    TestStorageEnvC env;
    TestDbC* db = new TestDbC("L");
};

TEST_F(FeatureLinksTest, RelationsAreListedByTheirEnds) {
    auto& b = TestBackendC::instance();
    // Features stand in as test objects of class 19.
    const uint32_t a = b.seed("mem", "L", TestItemC(CID_FEATURE, 1));
    const uint32_t c = b.seed("mem", "L", TestItemC(CID_FEATURE, 2));
    const uint32_t self = b.seed("mem", "L", TestItemC(CID_FEATURE, 3));
    // Two relations are stored: one from a to c, and one whose two ends are the same feature.
    for (auto [first, second] : {std::pair{a, c}, std::pair{self, self}}) {
        FeatureRelationC r;
        r.setFirstFeature(refIn<FeatureC>(db, first));
        r.setSecondFeature(refIn<FeatureC>(db, second));
        b.seed("mem", "L", r);
    }
    d_TransactionC t;
    t.begin();
    // The end picks the side on which the owner is looked for: 1 lists the relations that have it
    // as first feature, 0 those that have it as second.
    auto setOf = [&](uint32_t key, uint8_t end) {
        return FeatureRelationSetC(d_Ref_AnyC(idIn(db, CID_FEATURE, key)).ptr(), end);
    };
    // The relation from a to c counts once for a at end 1 and once for c at end 0. The relation of
    // self with itself shows at both ends.
    EXPECT_EQ(setOf(a, 1).count(), 1u);
    EXPECT_EQ(setOf(a, 0).count(), 0u);
    EXPECT_EQ(setOf(c, 1).count(), 0u);
    EXPECT_EQ(setOf(c, 0).count(), 1u);
    EXPECT_EQ(setOf(self, 1).count(), 1u);
    EXPECT_EQ(setOf(self, 0).count(), 1u);
    // An owner of another class: 20005.
    const uint32_t other = b.seed("mem", "L", TestItemC(2, 4));
    // Building the set on an owner of class 2 passes; the class is checked when the set is
    // counted.
    FeatureRelationSetC wrong(d_Ref_AnyC(idIn(db, 2, other)).ptr(), 1);
    EXPECT_EQ(codeOf([&] { wrong.count(); }), 20005);
    t.abort();
}

TEST(FeatureLinks, RoleNamesAndTheGenericResult) {
    FeatureResultC r;
    const std::string n16(16, 'r'), n17(17, 'r'), n20(20, 's');
    r.setRoleName(n16.c_str());
    // Sixteen characters fit and seventeen are refused. The refused call leaves the earlier name
    // in place, as the next check shows.
    EXPECT_EQ(extraOf([&] { r.setRoleName(n17.c_str()); }),
              "\nFeatureResultC::setRoleName()\nString attribute 'm_strRoleName' has max size 'MAX_ROLE_ID_SIZE'\n");
    EXPECT_EQ(std::string(r.getRoleName()), n16);
    // The constructor for stored objects takes a name of 20 characters that the setter would
    // refuse, so existing records stay loadable.
    FeatureResultC stored(ObjectIdC(nullptr, CID_FEATURE_RESULT, 2), n20.c_str(), 0, nullptr, 0, {}, {}, 0);
    EXPECT_EQ(std::string(stored.getRoleName()), n20);
    EXPECT_EQ(codeOf([&] { FeatureResRolenameFilterC f(n17.c_str()); }), 20027);
    FeatureResRolenameFilterC f(n16.c_str());
    // The answer is false although the filter's name equals the role name of r: the in-memory
    // check does not compare names.
    EXPECT_FALSE(f.meets_condition(&r));
    EXPECT_FALSE(FeatureResStatusFilterC(1, 2).meets_condition(&r));
    EXPECT_FALSE(FeatureResParentFilterC().meets_condition(&r));

    FeatureRelationC rel;
    auto* set = new GenericResultC("R", GenericResultC::DEFAULT_MAX_SIZE);
    EXPECT_EQ(codeOf([&] { rel.setGenericResult(set); }), 0);
    // The relation keeps the very pointer it was given, so the entry added below through set also
    // reaches the copies made from rel.
    EXPECT_EQ(rel.peekGenericResult(), set);
    set->setVariant("k", VariantC(VariantC::VT_LONG, int32_t(1), 0u));
    FeatureRelationC copy(rel);
    ASSERT_NE(copy.peekGenericResult(), nullptr);
    // Copies hold a set of their own with equal content, not a shared pointer.
    EXPECT_NE(copy.peekGenericResult(), set);
    EXPECT_TRUE(copy.peekGenericResult()->isEqual(*set));
    FeatureRelationC assigned;
    assigned = rel;
    EXPECT_TRUE(assigned.peekGenericResult()->isEqual(*set));
    // A null object is an error here and does not count as a mere mismatch.
    EXPECT_EQ(codeOf([&] { FeatureRelationParentFilterC().meets_condition(static_cast<const FeatureRelationC*>(nullptr)); }),
              20003);
}

}  // namespace

namespace {

TEST_F(FeatureLinksTest, ApplicationResultsThroughTheStoragePredicate) {
    auto& b = TestBackendC::instance();
    // No application is stored under keys 3 or 4. The filter needs just the key in the reference,
    // so two of the three results match application 3.
    for (uint32_t app : {3u, 3u, 4u}) {
        FeatureResultC r;
        r.setApplication(refIn<ApplicationC>(db, app));
        b.seed("mem", "L", r);
    }
    d_TransactionC t;
    t.begin();
    d_ExtentC<FeatureResultC> extent(db->database, true);
    FeatureResParentFilterC byApp(refIn<ApplicationC>(db, 3));
    EXPECT_EQ(extent.getImpl()->count(&byApp, nullptr, nullptr), 2u);
    t.abort();
}

}  // namespace
