// Road entities.
#include <gtest/gtest.h>

#include "EntityConformance.h"
#include "ODM_Roads.h"

using namespace ODM;
using namespace ODM::TEST;

namespace ODM::TEST {
template <>
struct EntitySampleT<RoadStationingC> {
    // Both feature references stay empty, so the sample needs no stored feature.
    static RoadStationingC* stored(const ObjectIdC& id) { return new RoadStationingC(id, {}, {}, 1, 2, 3, 4); }
};
template <>
struct EntitySampleT<RoadStationEquationC> {
    static RoadStationEquationC* stored(const ObjectIdC& id) { return new RoadStationEquationC(id, {}, 1, 2, 3); }
};
template <>
struct EntitySampleT<RoadSuperElevationC> {
    static RoadSuperElevationC* stored(const ObjectIdC& id) { return new RoadSuperElevationC(id, {}, 0.1, 0.2, 0.3, 0.4); }
};
template <>
struct EntitySampleT<RoadPathStationC> {
    static RoadPathStationC* stored(const ObjectIdC& id) { return new RoadPathStationC(id, {}, 7, 1.5, 2.5); }
};
}  // namespace ODM::TEST

using RoadEntityTypes = ::testing::Types<RoadStationingC, RoadStationEquationC, RoadSuperElevationC, RoadPathStationC>;
INSTANTIATE_TYPED_TEST_SUITE_P(Roads, EntityConformanceTest, RoadEntityTypes);

namespace {

// Two databases are needed to offer a feature from a foreign one. They are deleted before the
// backend is reset and while env still exists.
class RoadsTest : public ::testing::Test {
protected:
    void TearDown() override {
        delete db2;
        delete db1;
        TestBackendC::instance().reset();
    }
    TestStorageEnvC env;
    TestDbC* db1 = new TestDbC("R1");
    TestDbC* db2 = new TestDbC("R2");
};

TEST_F(RoadsTest, ReferencesNarrowValuesAndCopies) {
    d_TransactionC t;
    t.begin();
    auto* s = new (db1->database) RoadStationingC();
    s->setFirstFeature(refIn<FeatureC>(db1, 3));
    s->setSecondFeature(refIn<FeatureC>(db1, 3));  // the same feature twice is accepted
    // A feature from the other database is refused with 20015 before anything is written, so key 3
    // is still there.
    EXPECT_EQ(codeOf([&] { s->setFirstFeature(refIn<FeatureC>(db2, 4)); }), 20015);
    EXPECT_EQ(s->getFirstFeature().getKey(), 3u);
    const uint32_t wide = 0x12345;
    // The attribute has 16 bits, so the cast keeps the low half: 0x12345 becomes 0x2345. The
    // caller has to check the range if the upper bits matter.
    s->setSecondAttribute(static_cast<uint16_t>(wide));
    EXPECT_EQ(s->getSecondAttribute(), 0x2345);
    t.abort();

    RoadPathStationC stored(idIn(db1, CID_ROAD_PATH_STATION, 5), refIn<FeatureC>(db1, 8), 7, 1.5, 2.5);
    // A copy of a stored object starts as a new one: state 0 and key 0, so it cannot be taken for
    // the stored object. The feature reference and the values are copied.
    RoadPathStationC copy(stored);
    EXPECT_EQ(copy.getState(), 0u);
    EXPECT_EQ(copy.peekOid().getKey(), 0u);
    EXPECT_EQ(copy.getFeature().getKey(), 8u);
    EXPECT_EQ(copy.getSecondValue(), 2.5);
}

}  // namespace
