// The feature-relation, feature-result and road mappings (classes 20-25): one row per class
// with every attribute non-default, written with the mappers and read back in a fresh
// process through the object layer; the role-name limit, bags (none, empty, with entries)
// and cached records of the wrong size. The features they name are written straight
// through the table layer.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_Transaction.h"
#include "dbs_fixture.h"
#include "project/KS7_Context.h"
#include "project/KS7_ProjectTables.h"

using namespace ODM;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// The table layer writes no field whose number is zero (unless it feeds a key), so a
// stored -0.0 of a plain field reads back as 0.0; NaN keeps its bits.

// Keys: features 1 and 2, relation (bag with an entry), relation (empty bag), result (role
// of 16 bytes, kind 65535), result (no bag, kind 65536), stationing, equation,
// superelevation, path station.
enum : size_t { F1, F2, REL1, REL2, RES1, RES2, STA, EQU, SUP, PATH, KEYS };

TEST(LinksChild, ReadThroughTheObjectLayer) {
    const char* dir = std::getenv("DBS_CHILD_FOLDER");
    const std::vector<uint32_t> k = dbs_test::childKeys();
    if (!dir || k.size() != KEYS) GTEST_SKIP() << "helper of the fresh-process read";
    dbs_test::ChildChecks expect;
    {
        dbs_test::ObjectLayerDatabase db(dir, "Links");
        d_TransactionC t;
        t.begin();
        auto ref = [&](uint32_t classId, size_t i) { return d_Ref_AnyC(db.id(classId, k[i])); };
        d_RefC<FeatureRelationC> r1(ref(20, REL1));
        FeatureRelationC* rel = r1.ptr();
        expect(rel && rel->getFirstFeature().peekOid().getKey() == k[F1] &&
                   rel->getSecondFeature().peekOid().getKey() == k[F2] && rel->getRelationKind() == 0xFEDCBA98 &&
                   rel->getFlags() == 0x80000001,
               "relation 1");
        VariantC v;
        expect(rel && rel->peekGenericResult() && rel->peekGenericResult()->getVariant("n", v) &&
                   v == VariantC(VariantC::VT_DOUBLE, 1.25, 0),
               "relation bag");
        d_RefC<FeatureRelationC> r2(ref(20, REL2));
        expect(r2.ptr() && r2.ptr()->getSecondFeature().peekOid().getKey() == k[F1] && r2.ptr()->peekGenericResult() &&
                   r2.ptr()->peekGenericResult()->getEntryCount() == 0,
               "relation 2");
        d_RefC<FeatureResultC> s1(ref(21, RES1));
        const FeatureResultC* res = s1.ptr();
        expect(res && std::string(res->getRoleName()) == "role-of-16-bytes" && res->getStatus() == 0x12345678 &&
                   res->getFlags() == 65535 && res->getTime() == 0.0 &&
                   res->getFeature().peekOid().getKey() == k[F1] && res->getApplication().peekOid().getClassId() == 3 &&
                   !res->getApplication().peekOid().isNull(),
               "result 1");
        d_RefC<FeatureResultC> s2(ref(21, RES2));
        expect(s2.ptr() && s2.ptr()->getFlags() == 0 && !s2.ptr()->peekGenericResult() &&
                   std::isnan(s2.ptr()->getTime()),
               "result 2");
        d_RefC<RoadStationingC> sta(ref(22, STA));
        expect(sta.ptr() && sta.ptr()->getFirstFeature().peekOid().getKey() == k[F1] &&
                   sta.ptr()->getSecondFeature().peekOid().getKey() == k[F2] && sta.ptr()->getFirstAttribute() == -7 &&
                   sta.ptr()->getSecondAttribute() == 65535 && sta.ptr()->getThirdAttribute() == INT32_MIN &&
                   sta.ptr()->getFourthAttribute() == INT32_MAX,
               "stationing");
        d_RefC<RoadStationEquationC> equ(ref(23, EQU));
        expect(equ.ptr() && equ.ptr()->getFeature().peekOid().getKey() == k[F2] &&
                   equ.ptr()->getFirstAttribute() == 0xFFFE && equ.ptr()->getSecondAttribute() == -1 &&
                   equ.ptr()->getThirdAttribute() == 77,
               "equation");
        d_RefC<RoadSuperElevationC> sup(ref(24, SUP));
        expect(sup.ptr() && std::isnan(sup.ptr()->getFirstValue()) && sup.ptr()->getSecondValue() == 0.0 &&
                   sup.ptr()->getThirdValue() == 1e300 && sup.ptr()->getFourthValue() == -2.5,
               "superelevation");
        d_RefC<RoadPathStationC> path(ref(25, PATH));
        expect(path.ptr() && path.ptr()->getAttribute() == -3 && std::isnan(path.ptr()->getFirstValue()) &&
                   path.ptr()->getSecondValue() == 0.0 && path.ptr()->getFeature().peekOid().getKey() == k[F1],
               "path station");
        t.abort();
    }
    expect.finish();
}

class LinksTest : public dbs_test::StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        createAndOpen("Links");
    }
    // A feature record written through the table layer (its key).
    uint32_t rawFeature() {
        EXPECT_EQ(0, KS7_SelectProject(handle()));
        if (KS7_OpenTable(16) != 0) {
            EXPECT_EQ(0, KS7_CreateTable(16));
        }
        KS7_TABLE* t = &KS7_CurrentContext()->tables[16];
        t->recKind = static_cast<uint8_t>(KS7_RecordType(9)->tag);
        EXPECT_EQ(0, KS7_TblInsert(t, KS7_FieldList(9)));
        return static_cast<uint32_t>(t->curRecord);
    }
    d_RefC<FeatureC> feature(uint32_t key) { return codec::getRef<FeatureC>(*storage, key); }
};

TEST_F(LinksTest, EveryClassRoundTripsInAFreshProcess) {
    std::vector<uint32_t> keys(KEYS);
    keys[F1] = rawFeature();
    keys[F2] = rawFeature();
    KS7_APPLICATION app{};
    std::strcpy(app.applId, "roads");
    ASSERT_EQ(0, KS7_AddApplication(handle(), &app));
    const d_RefC<ApplicationC> application = codec::getRef<ApplicationC>(*storage, app.key);
    storage->beginTransaction(0);
    auto* withEntry = new GenericResultC("links");
    withEntry->setVariant("n", VariantC(VariantC::VT_DOUBLE, 1.25, 0));
    FeatureRelationC rel1(reserve(20), feature(keys[F1]), feature(keys[F2]), 0xFEDCBA98, withEntry, 0x80000001);
    FeatureRelationC rel2(reserve(20), feature(keys[F2]), feature(keys[F1]), 1, new GenericResultC("empty"), 0);
    FeatureResultC res1(reserve(21), "role-of-16-bytes", 0x12345678, nullptr, 65535, feature(keys[F1]), application,
                        -0.0);
    FeatureResultC res2(reserve(21), "r", 0, nullptr, 65536, feature(keys[F2]), application, kNaN);
    RoadStationingC sta(reserve(22), feature(keys[F1]), feature(keys[F2]), -7, 65535, INT32_MIN, INT32_MAX);
    RoadStationEquationC equ(reserve(23), feature(keys[F2]), 0xFFFE, -1, 77);
    RoadSuperElevationC sup(reserve(24), feature(keys[F1]), kNaN, -0.0, 1e300, -2.5);
    RoadPathStationC path(reserve(25), feature(keys[F1]), -3, kNaN, -0.0);
    const std::pair<size_t, d_ObjectC*> rows[] = {{REL1, &rel1}, {REL2, &rel2}, {RES1, &res1}, {RES2, &res2},
                                                  {STA, &sta},   {EQU, &equ},   {SUP, &sup},   {PATH, &path}};
    for (const auto& [slot, object] : rows) {
        storage->createClassMapper(object->peekOid().getClassId())->Add(object);
        keys[slot] = object->peekOid().getKey();
    }
    storage->commitTransaction();
    // Stored bytes: a relation without a bag has length 0; the result's kind its low 16 bits.
    KS7_FEATURERESULT raw{};
    raw.key = keys[RES2];
    KS7_POSITION pos{};
    ASSERT_EQ(0u, KS7_FindRecord(12, handle(), &raw, &pos, 130, 1, 0));
    EXPECT_EQ(0u, raw.status);
    EXPECT_EQ(0u, raw.resultsLength);
    storage->close();
    std::string list;
    for (uint32_t k : keys) list += std::to_string(k) + " ";
    const pid_t child = dbs_test::spawnSelf("LinksChild.ReadThroughTheObjectLayer",
                                            {{"DBS_CHILD_FOLDER", folder.path()}, {"DBS_CHILD_KEYS", list}});
    EXPECT_EQ(0, dbs_test::waitChild(child));
}

// A role name of 17 bytes fails before the record is touched and nothing is stored; one
// without a bag stores length 0, an empty bag its header.
TEST_F(LinksTest, RoleNameLimitAndBags) {
    const uint32_t f = rawFeature();
    storage->beginTransaction(0);
    FeatureResultC tooLong(reserve(21), "role-of-17-bytes!", 0, nullptr, 0, feature(f), {}, 0.0);
    const auto before = dbs_test::hashFolder(folder.path());
    const DbErrorC e = dbs_test::errorOf([&] { storage->createClassMapper(21)->Add(&tooLong); });
    EXPECT_EQ(20027, e.getCode());
    EXPECT_NE(std::string::npos,
              std::string(e.what()).find("FeatureResultC::m_strRoleName: String length must be less than 17 \n"));
    EXPECT_EQ(before, dbs_test::hashFolder(folder.path()));
    FeatureRelationC none(idOf(20, 3), feature(f), {}, 0, nullptr, 0);
    FeatureRelationC empty(idOf(20, 4), feature(f), {}, 0, new GenericResultC(), 0);
    KS7_FEATURERELATION record;
    using RowT = KS7MapperRowT<20>;
    RowT::writeRecord(*storage, none, record);
    EXPECT_EQ(0u, record.dataBlockLength);
    EXPECT_EQ(nullptr, record.dataBlock);
    RowT::writeRecord(*storage, empty, record);
    const uint8_t header[] = {1, 0, 0, 0, 0};  // version, empty type, no entries
    ASSERT_EQ(sizeof header, record.dataBlockLength);
    EXPECT_EQ(0, std::memcmp(header, record.dataBlock, sizeof header));
    RowT::releaseWritten(record);
    storage->commitTransaction();
}

// The store keeps relations and stationings of two features only; a null second reference
// is written as key 0 and such a record reads back null (here from the cache).
TEST_F(LinksTest, NullSecondReferencesAreKeyZero) {
    FeatureRelationC relation(idOf(20, 3), feature(9), {}, 0, nullptr, 0);
    KS7_FEATURERELATION r;
    KS7MapperRowT<20>::writeRecord(*storage, relation, r);
    EXPECT_EQ(9u, r.field0);
    EXPECT_EQ(0u, r.field1);
    storage->getCache().insert(idOf(20, 3), &r, sizeof r, handle());
    std::unique_ptr<FeatureRelationC> back(
        static_cast<FeatureRelationC*>(storage->createClassMapper(20)->Find(idOf(20, 3))));
    EXPECT_TRUE(back->getSecondFeature().peekOid().isNull());
    EXPECT_EQ(9u, back->getFirstFeature().peekOid().getKey());
    EXPECT_EQ(nullptr, back->peekGenericResult());
    RoadStationingC stationing(idOf(22, 4), feature(9), {}, 1, 2, 3, 4);
    KS7_ROADSTATIONING s;
    KS7MapperRowT<22>::writeRecord(*storage, stationing, s);
    EXPECT_EQ(0u, s.field1);
    storage->getCache().insert(idOf(22, 4), &s, sizeof s, handle());
    std::unique_ptr<RoadStationingC> read(
        static_cast<RoadStationingC*>(storage->createClassMapper(22)->Find(idOf(22, 4))));
    EXPECT_TRUE(read->getSecondFeature().peekOid().isNull());
    EXPECT_EQ(9u, read->getFirstFeature().peekOid().getKey());
}

// A cached record of another size than the record's fails Find with 20005, for each class.
TEST_F(LinksTest, CachedRecordsOfTheWrongSize) {
    uint8_t bytes[64] = {};
    const std::pair<uint32_t, size_t> cases[] = {
        {20, sizeof(KS7_FEATURERELATION)},     {21, sizeof(KS7_FEATURERESULT)},      {22, sizeof(KS7_ROADSTATIONING)},
        {23, sizeof(KS7_ROADSTATIONEQUATION)}, {24, sizeof(KS7_ROADSUPERELEVATION)}, {25, sizeof(KS7_ROADPATHSTATION)}};
    for (const auto& [classId, size] : cases) {
        storage->getCache().insert(idOf(classId, 5), bytes, static_cast<uint16_t>(size - 4), handle());
        const DbErrorC e = dbs_test::errorOf([&, classId = classId] { storage->createClassMapper(classId)->Find(idOf(classId, 5)); });
        EXPECT_EQ(20005, e.getCode()) << classId;
        EXPECT_NE(std::string::npos, std::string(e.what()).find("The cache returned an object of wrong size.")) << classId;
    }
}

}  // namespace
