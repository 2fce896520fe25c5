// Feature reads and finds over a table of features (with a feature relation in between):
// the own block and the geometry buffer reach the caller as copies, failed reads leave it
// as passed, the feature filter, and the spatial find with the reads along key 9.
#include "access/KS7_FeatureRead.h"
#include "access/KS7_Filters.h"
#include "access/KS7_Find.h"
#include "access/KS7_SpatialFind.h"

#include "project/KS7_FeatureGeometry.h"
#include "project/KS7_GeometryStore.h"
#include "project/KS7_ProjectTables.h"
#include "records/KS7_FeatureGeometry.h"
#include "access_fixture.h"

#include "GMP_Point.h"
#include "GMP_QuadTreeIndex.h"
#include "GMP_QuadTreeItem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kCount = 30;

struct FeatureF : AccessF {
    std::vector<uint32_t> keys;   // by feature number i (id "F%02d")
    uint32_t relationKey = 0;

    FeatureF() {
        EXPECT_EQ(KS7_CreateTable(16), 0);
        KS7_TABLE* t = &KS7_CurrentContext()->tables[16];
        for (int i = 0; i < kCount; ++i) {
            keys.push_back(Add(i));
            if (i == 10) {
                // A feature relation between the features: another tag in the same table.
                KS7_CurrentContext()->featureRelationRow = KS7_FEATURERELATION{};
                t->recKind = 51;
                EXPECT_EQ(KS7_TblInsert(t, KS7_FieldList(11)), 0);
                relationKey = uint32_t(t->curRecord);
            }
        }
    }

    // Feature i: even ones a point (i, 2i) of type 1, odd ones type 2 without geometry;
    // value1 = i; own block {i, i + 1, i + 2}.
    uint32_t Add(int i) {
        KS7_PROJECT* c = KS7_CurrentContext();
        KS7_TABLE* t = &c->tables[16];
        KS7_FEATURE& f = c->feature;
        f.copyFields(KS7_FEATURE());
        std::snprintf(f.id, sizeof f.id, "F%02d", i);
        f.value1 = i;
        f.value2 = -i;
        f.byteAttribute = uint8_t(i % 4);
        f.geometryType = i % 2 ? 2 : 1;
        uint8_t block[3] = {uint8_t(i), uint8_t(i + 1), uint8_t(i + 2)};
        uint16_t n = 0;
        uint8_t* geometry = nullptr;
        if (i % 2 == 0) {
            GMP::RefPtrC<GMP::GeometryC> p(new GMP::Point3DC(i, 2.0 * i, 0));
            EXPECT_EQ(KS7_WriteFeatureGeometry(p, {}, {}, &n, &geometry), 0);
        }
        KS7_FIELD* list = KS7_FieldList(9);
        list[18].value = block, list[18].length = 3;
        list[KS7_FEATURE_GEOMETRY_FIELD].value = geometry, list[KS7_FEATURE_GEOMETRY_FIELD].length = n;
        t->recKind = 50;
        EXPECT_EQ(KS7_TblInsert(t, list), 0);
        list[18].value = nullptr, list[18].length = 0;
        list[KS7_FEATURE_GEOMETRY_FIELD].value = nullptr, list[KS7_FEATURE_GEOMETRY_FIELD].length = 0;
        std::free(geometry);
        return uint32_t(t->curRecord);
    }

    static int Number(const KS7_FEATURE& f) { return std::atoi(f.id + 1); }

    // Checks the caller's copy of feature i: fields, own block, geometry.
    static void ExpectFeature(KS7_FEATURE& f, int i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f.value1, i);
        ASSERT_EQ(f.dataBlockLength, 3);
        EXPECT_EQ(f.dataBlock[2], uint8_t(i + 2));
        EXPECT_NE(f.dataBlock, KS7_CurrentContext()->feature.dataBlock);
        GMP::RefPtrC<GMP::GeometryC> g;
        if (i % 2) {
            EXPECT_EQ(f.geometryHolder->usBufferLength, 0);
            EXPECT_EQ(f.GetGeometry(g), 3346);
            return;
        }
        EXPECT_EQ(f.geometryHolder->poDataFile.Get(), KS7_CurrentContext()->geometryFile);
        ASSERT_EQ(f.GetGeometry(g), 0);
        auto* p = static_cast<GMP::Point3DC*>(g.Get());
        EXPECT_EQ(p->GetX(), i);
        EXPECT_EQ(p->GetY(), 2.0 * i);
    }

    // Reads from a position in a first mode and then in the next mode until 3346.
    std::vector<int> Walk(KS7_POSITION pos, uint32_t first, uint32_t next, KS7_FEATURE& f) {
        std::vector<int> out;
        for (uint32_t mode = first; KS7_ReadFeature(handle, &f, &pos, mode, 0) == 0; mode = next)
            out.push_back(Number(f));
        return out;
    }
};

}  // namespace

TEST_F(FeatureF, ReadsAlongKeysWithBlocksAndGeometry) {
    KS7_FEATURE f;
    KS7_POSITION pos{0, 19};
    std::vector<int> seen;
    for (uint32_t mode = 3;; mode = 1) {
        const uint32_t r = KS7_ReadFeature(handle, &f, &pos, mode, 0);
        if (r != 0) {
            EXPECT_EQ(r, 3346u);
            break;
        }
        EXPECT_EQ(pos.recNo, keys[size_t(Number(f))]);
        EXPECT_EQ(f.key, pos.recNo);
        ExpectFeature(f, Number(f));
        seen.push_back(Number(f));
    }
    ASSERT_EQ(seen.size(), size_t(kCount));   // the relation record is stepped over
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(seen[size_t(i)], i);
    // The failed read left the caller's feature and position as they were.
    EXPECT_EQ(Number(f), kCount - 1);
    EXPECT_EQ(pos.recNo, keys.back());
    EXPECT_EQ(f.dataBlock[0], uint8_t(kCount - 1));
    // Backwards along the id key.
    std::vector<int> back = Walk({0, 1}, 4, 2, f);
    ASSERT_EQ(back.size(), size_t(kCount));
    EXPECT_EQ(back.front(), kCount - 1);
    EXPECT_EQ(back.back(), 0);
    // Mode 0 reads the position's record again; a new read drops the decoded geometry.
    KS7_POSITION at{keys[4], 19};
    ASSERT_EQ(KS7_ReadFeature(handle, &f, &at, 0, 0), 0u);
    ExpectFeature(f, 4);
    GMP::RefPtrC<GMP::GeometryC> g4;
    ASSERT_EQ(f.GetGeometry(g4), 0);
    ASSERT_EQ(KS7_ReadFeature(handle, &f, &at, 1, 0), 0u);
    EXPECT_EQ(f.geometryHolder->poGeometry.Get(), nullptr);
    ExpectFeature(f, 5);
    EXPECT_EQ(KS7_FreeBlobFeature(handle, &f), 0);
    EXPECT_EQ(KS7_FreeBlobFeature(handle, &f), 3334);
}

TEST_F(FeatureF, FindsBySelectorAndFilter) {
    KS7_FEATURE f;
    KS7_POSITION pos{};
    f.key = keys[7];
    ASSERT_EQ(KS7_FindFeature(handle, &f, &pos, 120, 1), 0u);
    ExpectFeature(f, 7);
    EXPECT_EQ(pos.keyNo, 19);
    std::snprintf(f.id, sizeof f.id, "F12");
    ASSERT_EQ(KS7_FindFeature(handle, &f, &pos, 121, 1), 0u);
    ExpectFeature(f, 12);
    // Read on from the find.
    ASSERT_EQ(KS7_ReadFeature(handle, &f, &pos, 1, 0), 0u);
    EXPECT_EQ(Number(f), 13);
    f.value1 = 20.5;
    ASSERT_EQ(KS7_FindFeature(handle, &f, &pos, 122, 3), 0u);
    EXPECT_EQ(Number(f), 21);
    // Misses: the relation's number (mode 1: 3347, mode 3: 3334), a selector of another
    // type, an id that is not there.
    f.key = relationKey;
    EXPECT_EQ(KS7_FindFeature(handle, &f, &pos, 120, 1), 3347u);
    EXPECT_EQ(pos.recNo, 0u);
    EXPECT_EQ(KS7_FindFeature(handle, &f, &pos, 120, 3), 3334u);
    EXPECT_EQ(KS7_FindFeature(handle, &f, &pos, 130, 1), 3337u);
    std::snprintf(f.id, sizeof f.id, "G");
    EXPECT_EQ(KS7_FindFeature(handle, &f, &pos, 121, 1), 3347u);

    // The filter: geometry type 2 only. A find of a type-1 feature moves on to the next
    // feature that passes, in mode 1 as well.
    KS7_FEATUREFILTER filter;
    filter.geometryTypeMode = 1;
    filter.geometryTypeCount = 1;
    filter.geometryTypes[0] = 2;
    ASSERT_EQ(KS7_SetFilterFeature(handle, &filter), 0);
    std::snprintf(f.id, sizeof f.id, "F04");
    ASSERT_EQ(KS7_FindFeature(handle, &f, &pos, 121, 1), 0u);
    EXPECT_EQ(Number(f), 5);
    std::vector<int> odd = Walk({0, 19}, 3, 1, f);
    ASSERT_EQ(odd.size(), size_t(kCount / 2));
    for (size_t k = 0; k < odd.size(); ++k) EXPECT_EQ(odd[k], int(2 * k + 1));
    // Selection by ids and the byte list on top.
    const char ids[3][49] = {"F03", "F04", "F05"};
    filter.selectionCount = 3;
    filter.selectionIds = ids;
    filter.byteMode = 1;
    filter.byteCount = 1;
    filter.bytes[0] = 3;   // F03 has byte 3, F05 byte 1
    ASSERT_EQ(KS7_SetFilterFeature(handle, &filter), 0);
    EXPECT_EQ(Walk({0, 1}, 3, 1, f), std::vector<int>{3});
    // Nothing passes: the find answers 3347 and leaves the caller's feature.
    filter.geometryTypes[0] = 9;
    ASSERT_EQ(KS7_SetFilterFeature(handle, &filter), 0);
    std::snprintf(f.id, sizeof f.id, "F00");
    EXPECT_EQ(KS7_FindFeature(handle, &f, &pos, 121, 3), 3347u);
    EXPECT_STREQ(f.id, "F00");
    ASSERT_EQ(KS7_SetReadOptionFeature(handle, 0), 0);
    ASSERT_EQ(KS7_FindFeature(handle, &f, &pos, 121, 3), 0u);
    ExpectFeature(f, 0);
    EXPECT_EQ(KS7_FreeBlobFeature(handle, &f), 0);   // the caller's, released by the caller
}

TEST_F(FeatureF, SpatialFindsAndReadsAlongKey9) {
    ASSERT_EQ(KS7_CreateSpatialIndex(0), 0);
    ASSERT_EQ(KS7_LoadSpatialIndex(0), 0);
    GMP::QuadTreeIndexC* tree = KS7_SpatialIndex(0);
    ASSERT_NE(tree, nullptr);
    // Feature i: a rectangle at (i, 2i) of kind curve (4) for even, area (8) for odd i.
    for (int i = 0; i < kCount; ++i) {
        GMP::QuadTreeRectC r(i, 2.0 * i, i + 0.5, 2.0 * i + 0.5);
        ASSERT_EQ(r.SetType(i % 2 ? 8 : 4), GMP::S_OK);
        r.m_ulKey1 = keys[size_t(i)];
        ASSERT_EQ(tree->Insert(r), GMP::S_OK);
    }
    KS7_FEATUREFILTER filter;
    // x from 2 to 10, y from 0 to 19.9, given in the feature order (y before x).
    filter.areas[0].set = 1;
    filter.areas[0].kind = 2;
    filter.areas[0].subKind = 0;
    filter.areas[0].x1 = 0, filter.areas[0].y1 = 2;
    filter.areas[0].x2 = 19.9, filter.areas[0].y2 = 10;
    ASSERT_EQ(KS7_SetFilterFeature(handle, &filter), 0);
    KS7_FEATURE f;
    KS7_POSITION pos{};
    ASSERT_EQ(KS7_FindFeature(handle, &f, &pos, 8, 1), 0u);
    EXPECT_EQ(pos.keyNo, 9);
    EXPECT_EQ(pos.recNo, 12u);   // after the list's first three entries
    KS7_POSITION second{};
    ASSERT_EQ(KS7_FindFeature(handle, &f, &second, 8, 1), 0u);
    EXPECT_EQ(second.recNo, 24u);
    // Features 2 to 9 lie in the window (their rectangles reach y 18.5 at most).
    std::vector<int> got = Walk(pos, 3, 1, f);
    EXPECT_EQ(std::set<int>(got.begin(), got.end()), (std::set<int>{2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(got.size(), 8u);
    // Curves only: the kind list decides before any load (a 3D polyline's type matches
    // the curve kind too); the records' own type 1 then passes the record test.
    filter.geometryTypeMode = 1;
    filter.geometryTypeCount = 2;
    filter.geometryTypes[0] = 5;
    filter.geometryTypes[1] = 1;
    ASSERT_EQ(KS7_SetFilterFeature(handle, &filter), 0);
    got = Walk(second, 3, 1, f);
    EXPECT_EQ(std::set<int>(got.begin(), got.end()), (std::set<int>{2, 4, 6, 8}));
    ExpectFeature(f, 8);
    // The group is released; its position names nothing afterwards.
    EXPECT_EQ(KS7_FreeFeatureGeometryCache(handle, 9, {second.recNo, 9}), 0);
    EXPECT_EQ(KS7_ReadFeature(handle, &f, &second, 3, 0), 3346u);

    // Slot 0 without an index (kind 4), or empty while slot 1 holds an area: 3334.
    filter.areas[0].kind = 4;
    ASSERT_EQ(KS7_SetFilterFeature(handle, &filter), 0);
    EXPECT_EQ(KS7_FindFeature(handle, &f, &pos, 8, 1), 3334u);
    EXPECT_EQ(pos.recNo, 0u);
    filter.areas[1] = filter.areas[0];
    filter.areas[1].kind = 2;
    filter.areas[0] = KS7_AREASLOT{};
    ASSERT_EQ(KS7_SetFilterFeature(handle, &filter), 0);
    EXPECT_EQ(KS7_FindFeature(handle, &f, &pos, 8, 1), 3334u);
    // No area at all with the filter on: the find runs by record number.
    filter.areas[1] = KS7_AREASLOT{};
    filter.geometryTypeMode = 0;
    ASSERT_EQ(KS7_SetFilterFeature(handle, &filter), 0);
    f.key = keys[3];
    ASSERT_EQ(KS7_FindFeature(handle, &f, &pos, 8, 1), 0u);
    EXPECT_EQ(pos.keyNo, 19);
    ExpectFeature(f, 3);
    EXPECT_EQ(KS7_FreeBlobFeature(handle, &f), 0);
}

TEST_F(FeatureF, CodeInstancesInTheFilter) {
    ASSERT_EQ(KS7_CreateTable(6), 0);
    ASSERT_EQ(KS7_CreateTable(14), 0);
    // Two groups, a descriptor in each; feature 3 carries the first, feature 5 the second.
    const uint32_t g1 = AddCodeListRecord(14, "G1", 0), g2 = AddCodeListRecord(14, "G2", 0);
    const uint32_t d1 = AddCodeListRecord(15, "D1", g1), d2 = AddCodeListRecord(15, "D2", g2);
    for (auto [feature, descriptor] : {std::pair{3, d1}, std::pair{5, d2}}) AddCodeInstance(3, keys[size_t(feature)], descriptor);
    KS7_FEATURE f;
    KS7_FEATUREFILTER filter;
    const uint32_t descriptors[1] = {d1}, groups[1] = {g2};
    filter.descriptorCount = 1;
    filter.descriptorKeys = descriptors;
    ASSERT_EQ(KS7_SetFilterFeature(handle, &filter), 0);
    EXPECT_EQ(Walk({0, 19}, 3, 1, f), std::vector<int>{3});
    filter.descriptorCount = 0;
    filter.descriptorKeys = nullptr;
    filter.groupCount = 1;
    filter.groupKeys = groups;
    ASSERT_EQ(KS7_SetFilterFeature(handle, &filter), 0);
    EXPECT_EQ(Walk({0, 1}, 3, 1, f), std::vector<int>{5});
    EXPECT_EQ(KS7_FreeBlobFeature(handle, &f), 0);
}

// The key pre-test: selected ids along key 1 and selected keys along the record numbers
// give the selection both ways; on the index entry alone it rejects, and past the last
// listed value in the walk's direction it reports that nothing further can pass.
TEST_F(FeatureF, KeyPreTestSelectsOnTheIndexEntryAndEndsPastTheList) {
    KS7_FEATURE f;
    const char ids[3][49] = {"F21", "F03", "F07"};
    KS7_FEATUREFILTER filter;
    filter.selectionCount = 3;
    filter.selectionIds = ids;
    ASSERT_EQ(KS7_SetFilterFeature(handle, &filter), 0);
    EXPECT_EQ(Walk({0, 1}, 3, 1, f), (std::vector<int>{3, 7, 21}));
    EXPECT_EQ(Walk({0, 1}, 4, 2, f), (std::vector<int>{21, 7, 3}));
    KS7_PROJECT* c = KS7_CurrentContext();
    KS7_TABLE* t = &c->tables[16];
    c->readKeys[9] = 1;
    struct CaseT {
        const char* at;
        uint32_t direction;
        uint16_t result;
        bool end;
    };
    for (const CaseT& k : {CaseT{"F07", 1, 0, false}, CaseT{"F10", 1, 3347, false}, CaseT{"F22", 1, 3347, true},
                           CaseT{"F22", 2, 3347, false}, CaseT{"F02", 2, 3347, true}, CaseT{"F02", 0, 3347, false}}) {
        ASSERT_EQ(KS7_TblFind(t, 1, k.at, 'N', 3), 0) << k.at;
        bool end = !k.end;
        EXPECT_EQ(KS7_PreTestFeature(k.direction, &end), k.result) << k.at << " " << k.direction;
        EXPECT_EQ(end, k.end) << k.at << " " << k.direction;
    }
    const uint32_t selected[2] = {keys[12], keys[5]};
    filter.selectionIds = nullptr;
    filter.selectionKeys = selected;
    filter.selectionCount = 2;
    ASSERT_EQ(KS7_SetFilterFeature(handle, &filter), 0);
    EXPECT_EQ(Walk({0, 19}, 3, 1, f), (std::vector<int>{5, 12}));
    EXPECT_EQ(Walk({0, 19}, 4, 2, f), (std::vector<int>{12, 5}));
    c->readKeys[9] = 19;
    t->curRecord = int32_t(keys[20]);
    bool end = false;
    EXPECT_EQ(KS7_PreTestFeature(1, &end), 3347);
    EXPECT_TRUE(end);
    EXPECT_EQ(KS7_SetReadOptionFeature(handle, 0), 0);
    EXPECT_EQ(KS7_PreTestFeature(1, &end), 0);
    EXPECT_FALSE(end);
    EXPECT_EQ(KS7_FreeBlobFeature(handle, &f), 0);
}
