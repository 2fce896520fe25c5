// Point results, free codes and their filters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "EntityConformance.h"
#include "ODM_Results.h"
#include "ODM_d_Extent_EXP.h"

using namespace ODM;
using namespace ODM::TEST;

namespace ODM::TEST {
template <>
struct EntitySampleT<PointResultC> {
    static PointResultC* stored(const ObjectIdC& id) { return new PointResultC(id, "role", 1, nullptr, 2, {}, {}, 0.5); }
};
template <>
struct EntitySampleT<FreeCodeC> {
    static FreeCodeC* stored(const ObjectIdC& id) { return new FreeCodeC(id, 60000.5, {}); }
};
}  // namespace ODM::TEST

using ResultTypes = ::testing::Types<PointResultC, FreeCodeC>;
INSTANTIATE_TYPED_TEST_SUITE_P(Results, EntityConformanceTest, ResultTypes);

namespace {

class ResultsTest : public ::testing::Test {
protected:
    void TearDown() override {
        delete db2;
        delete db;
        TestBackendC::instance().reset();
    }
    TestStorageEnvC env;
    TestDbC* db = new TestDbC("P");
    TestDbC* db2 = new TestDbC("Q");
};

// Role names hold up to 16 characters, and null is stored as an empty name. A refused name leaves
// the previous one in place.
TEST(PointResults, RoleNames) {
    PointResultC r;
    r.setRoleName(std::string(16, 'r').c_str());
    EXPECT_EQ(extraOf([&] { r.setRoleName(std::string(17, 'r').c_str()); }),
              "\nPointResultC::setRoleName()\nString attribute 'm_strRoleName' has max size 'MAX_ROLE_ID_SIZE'\n");
    EXPECT_EQ(std::string(r.getRoleName()), std::string(16, 'r'));
    r.setRoleName(nullptr);
    EXPECT_EQ(std::string(r.getRoleName()), "");
    // The filter does not check the length: 17 characters raise no error, so extraOf returns an
    // empty text.
    EXPECT_EQ(extraOf([] { PointResRolenameFilterC f(std::string(17, 'r').c_str()); }), "");
    // Unlike AbstractPointC::setStatus, this setter takes no mask and replaces the value: 0x3
    // followed by 0x4 gives 0x4, not 0x7.
    r.setStatus(0x3);
    r.setStatus(0x4);  // the whole word
    EXPECT_EQ(r.getStatus(), 0x4u);
}

TEST_F(ResultsTest, AssignmentMarksFirstAndCopiesTheExtraValues) {
    // A clean stored result outside a transaction: 20047 before anything changes.
    auto* set = new GenericResultC("S");
    // The result keeps the very set it is given, as the pointer comparison below shows, so the set
    // must be a heap object and must not be deleted here as well.
    PointResultC clean(idIn(db, CID_POINT_RESULT, 4), "a", 1, set, 0, {}, {}, 0);
    PointResultC other;
    other.setRoleName("b");
    // Assignment marks the target as changed before it copies anything. Outside a transaction the
    // marking fails, and set and role name are still the old ones.
    EXPECT_EQ(codeOf([&] { clean = other; }), 20047);
    EXPECT_EQ(clean.peekGenericResult(), set);
    EXPECT_EQ(std::string(clean.getRoleName()), "a");
    // Inside, the copy takes the other's values and a copy of its set; foreign references go.
    d_TransactionC t;
    t.begin();
    auto* target = new (db->database) PointResultC();
    // Gives the target a set of its own, to show that assignment replaces it with a copy of the
    // source's set instead of merging the two.
    target->getGenericResult("Old");
    PointResultC source;
    source.getGenericResult("New")->setVariant("k", VariantC(VariantC::VT_LONG, int32_t(3), 0u));
    // The application lies in db2 while the target lives in db, so this reference is dropped; the
    // technical point lies in db and is kept.
    source.setApplication(refIn<ApplicationC>(db2, 5));
    source.setTechnicalPoint(refIn<TechnicalPointC>(db, 6));
    *target = source;
    ASSERT_NE(target->peekGenericResult(), nullptr);
    EXPECT_STREQ(target->peekGenericResult()->getResultType(), "New");
    EXPECT_TRUE(target->getApplication().is_null());
    EXPECT_EQ(target->getTechnicalPoint().getKey(), 6u);
    t.abort();
}

TEST_F(ResultsTest, PointResultsOfAnApplicationThroughTheStoragePredicate) {
    auto& b = TestBackendC::instance();
    // Two of the three results belong to application 1, so a filter that was ignored would count 3
    // and not 2.
    for (uint32_t app : {1u, 2u, 1u}) {
        PointResultC r;
        r.setApplication(refIn<ApplicationC>(db, app));
        b.seed("mem", "P", r);
    }
    d_TransactionC t;
    t.begin();
    d_ExtentC<PointResultC> extent(db->database, true);
    PointResParentFilterC byApp(refIn<ApplicationC>(db, 1));
    EXPECT_EQ(extent.getImpl()->count(&byApp, nullptr, nullptr), 2u);
    t.abort();
}

// Both ends of the time range belong to it, so 10.0 and 20.0 pass and 20.5 does not. A time that
// is not a number fails, since comparisons with it are false.
TEST(FreeCodes, FiltersAndSets) {
    FreeCodeC c;
    c.setTime(10.0);
    FreeCodeTimeRangeFilterC range(10.0, 20.0);
    EXPECT_TRUE(range.meets_condition(&c));
    c.setTime(20.0);
    EXPECT_TRUE(range.meets_condition(&c));
    c.setTime(20.5);
    EXPECT_FALSE(range.meets_condition(&c));
    c.setTime(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(range.meets_condition(&c));
    EXPECT_EQ(FreeCodeTimeRangeFilterC().getTo(), 1.7e308);
    DbHandleC other(1, 3, "other");
    c.setApplication(d_RefC<ApplicationC>(d_Ref_AnyC(ObjectIdC(nullptr, CID_APPLICATION, 5))));
    // The two references name different databases but the same key 5, and the key is what counts.
    EXPECT_TRUE(FreeCodeApplicationFilterC(d_RefC<ApplicationC>(d_Ref_AnyC(ObjectIdC(&other, CID_APPLICATION, 5))))
                    .meets_condition(&c));
    EXPECT_EQ(codeOf([] { FreeCodeApplicationFilterC().meets_condition(static_cast<const FreeCodeC*>(nullptr)); }), 20003);
    FreeCodeC copy(c);
    EXPECT_EQ(copy.getCodeInstanceSet().getParentKind(), 2u);
    EXPECT_EQ(copy.getCodeInstanceSet().getOwner(), &copy);
    PointResultC r;
    EXPECT_FALSE(PointResStatusFilterC(1, 0).meets_condition(&r));
    // In memory this filter rejects even when neither side has a parent, unlike the application
    // filter of the technical points. Its matching is done by the storage, as the extent test
    // above shows.
    EXPECT_FALSE(PointResParentFilterC().meets_condition(&r));
}

}  // namespace
