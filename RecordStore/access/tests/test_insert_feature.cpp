// Feature inserts on real project tables: the id rule per geometry type, the stored
// geometry buffer read back, refused geometries, the quad-tree item (also for a feature
// without a reserved key) and a failed write that leaves no item and no record.
#include "access/KS7_InsertFeature.h"

#include "access/KS7_Delete.h"
#include "access/KS7_InsertPoint.h"
#include "access/KS7_Update.h"
#include "project/KS7_FeatureGeometry.h"
#include "project/KS7_GeometryStore.h"
#include "project/KS7_ProjectTables.h"
#include "access/tests/spatial_items.h"
#include "project/tests/project_test_util.h"

#include "GMP_Line.h"
#include "GMP_Multipoint.h"
#include "GMP_Point.h"
#include "GMP_Polyline.h"
#include "GMP_QuadTreeIndex.h"
#include "GMP_QuadTreeSearch.h"
#include "GMP_Ring.h"
#include "GMP_SegmentsPartManager.h"
#include "GMP_SpatialReference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

using namespace prjtest;
using spatialtest::ItemIds;

namespace {

// Drives feature inserts, updates and deletes through the project handle of the base fixture and
// judges them by what was really stored. The builders make geometries in a geographic reference,
// Feature wraps one in a record, and after the call a test reads back the raw geometry bytes, the
// record count of table 16 or the item ids of the spatial index. Stored bytes are decoded by
// filling the holder of a fresh feature. Table and index belong to the selected project, so the
// tests select it before they look into the index. The last test needs no project, as it only
// computes items.
GMP::RefPtrC<GMP::SpatialReferenceC> Geographic() {
    return GMP::RefPtrC<GMP::SpatialReferenceC>(new GMP::GeographicCoordinateSystemC());
}

// A 2D polyline of n segments (a zigzag from x0) in a geographic reference.
GMP::RefPtrC<GMP::GeometryC> Polyline(uint32_t n, double x0 = 0) {
    GMP::RefPtrC<GMP::Polyline2DC> p(new GMP::Polyline2DC());
    for (uint32_t i = 0; i < n; ++i) {
        // Each segment starts where the one before ended, with y switching between 0 and 1: from
        // x0 = 0 the first runs (0,0) to (1,1) and the second (1,1) to (2,0). The extent is
        // therefore x0 to x0 + n by 0 to 1, which the search rectangles and item bounds in the
        // tests rely on.
        GMP::RefPtrC<GMP::LineC> l(new GMP::LineC(GMP::Point3DC(x0 + i, i % 2, 0), GMP::Point3DC(x0 + i + 1, (i + 1) % 2, 0)));
        EXPECT_EQ(p->AppendSegment(l.Get()), GMP::S_OK);
    }
    // The reference decides which spatial index takes the feature, and a geographic one leads to
    // slot 0. Tests that want another slot or none replace it afterwards.
    p->SetSpatialReference(Geographic());
    return GMP::RefPtrC<GMP::GeometryC>(p.Get());
}

GMP::RefPtrC<GMP::GeometryC> Multipoint() {
    GMP::RefPtrC<GMP::MultipointC> m(new GMP::MultipointC());
    // The extent is 5 to 7 by 6 to 9, and the item test expects the lower y of 6.
    GMP::Point3DC a(5, 6, 0), b(7, 9, 0);
    EXPECT_GE(m->Add(a), 0);
    EXPECT_GE(m->Add(b), 0);
    m->SetSpatialReference(Geographic());
    return GMP::RefPtrC<GMP::GeometryC>(m.Get());
}

// The stored size the insert measures: object block and segment section with its flag.
uint64_t StoredSize(const GMP::RefPtrC<GMP::GeometryC>& g) {
    uint32_t n = 0;
    // The cast is unchecked, so only curves may be passed here, not the multipoint.
    static_cast<GMP::PolycurveC*>(g.Get())->GetSegmentsSize(&n);
    // The sum is widened to 64 bits before the additions so that it cannot wrap. The extra byte is
    // the flag, which lies directly behind the object block, at offset GetSizeMax of the stored
    // buffer.
    return uint64_t(g->GetSizeMax()) + n + 1;
}

struct FeatureInsertF : OpenProjectF {
    // Builds a feature that has not been stored and has no key chosen by the test. An empty
    // geometry pointer leaves the holder untouched, which gives a feature of type 0. The id must
    // fit its field together with the terminating NUL.
    KS7_FEATURE Feature(const char* id, const GMP::RefPtrC<GMP::GeometryC>& g) {
        KS7_FEATURE f;
        std::strcpy(f.id, id);
        if (g) {
            EXPECT_EQ(f.SetGeometry(g.Get()), 0);
        }
        return f;
    }
    // The stored geometry bytes of record key (empty when none or unreadable).
    std::vector<uint8_t> StoredGeometry(uint32_t key) {
        // Reads in two passes: the first, with null targets, only learns the length, and the
        // second fills a buffer of that size. An empty result can mean a record without geometry
        // or no record at all, so tests that must tell these apart also check the record count.
        KS7_SelectProject(handle);
        KS7_TABLE* t = &C()->tables[16];
        // The table read works on the current record, so the key has to be set here before either
        // pass.
        t->curRecord = int32_t(key);
        KS7_FIELD* list = KS7_FieldList(9);
        list[KS7_FEATURE_BLOCK_FIELD].value = nullptr;
        list[KS7_FEATURE_GEOMETRY_FIELD].value = nullptr;
        if (KS7_TblReadCurrent(t, list) != 0) return {};
        std::vector<uint8_t> bytes(list[KS7_FEATURE_GEOMETRY_FIELD].length);
        // The first pass has filled in the length of the data block as well. Clearing both members
        // leaves the geometry as the one field of these two that the second pass delivers.
        list[KS7_FEATURE_BLOCK_FIELD].value = nullptr;
        list[KS7_FEATURE_BLOCK_FIELD].length = 0;
        list[KS7_FEATURE_GEOMETRY_FIELD].value = bytes.data();
        EXPECT_EQ(KS7_TblReadCurrent(t, list), 0);
        // The field list is not owned by this method, so its pointer into the vector is taken out
        // before the vector goes to the caller and is later freed.
        list[KS7_FEATURE_GEOMETRY_FIELD].value = nullptr;
        list[KS7_FEATURE_GEOMETRY_FIELD].length = 0;
        return bytes;
    }
    // Counts records, not index items, so it also sees features without geometry or with a
    // reference that has no index.
    uint32_t FeatureCount() {
        KS7_TABLEINFO info;
        EXPECT_EQ(KS7_ReadTableInfo(&C()->tables[16], &info, 1), 0);
        return info.counts[0];
    }
};

TEST_F(FeatureInsertF, AnIdIsUniquePerGeometryTypeAndTheGeometryReadsBack) {
    KS7_FEATURE line = Feature("F1", Polyline(3));
    uint8_t block[3] = {1, 2, 3};
    line.dataBlock = block;
    line.dataBlockLength = 3;
    ASSERT_EQ(KS7_AddFeature(handle, &line), 0);
    ASSERT_NE(line.key, 0u);
    EXPECT_EQ(line.geometryType, 4u);
    EXPECT_EQ(line.dataBlock, block);   // the caller's block stays the caller's
    EXPECT_EQ(line.dataBlockLength, 3);
    EXPECT_EQ(FeatureCount(), 1u);

    // The stored buffer decodes to the same polyline.
    std::vector<uint8_t> b = StoredGeometry(line.key);
    ASSERT_FALSE(b.empty());
    KS7_FEATURE back;
    // The length is passed in 16 bits, so this way of decoding holds only for stored buffers
    // shorter than 65536 bytes.
    ASSERT_EQ(KS7_FillFeatureGeometryHolder(back, b.data(), uint16_t(b.size())), 0);
    GMP::RefPtrC<GMP::GeometryC> out;
    ASSERT_EQ(back.GetGeometry(out), 0);
    // A fatal assertion, because the downcast that follows is valid only for this type.
    ASSERT_EQ(out->GetType(), 4u);
    EXPECT_EQ(static_cast<GMP::Polyline2DC*>(out.Get())->GetSegmentCount(), 3u);

    // Another geometry type under the same id is stored; the same type again is not.
    KS7_FEATURE points = Feature("F1", Multipoint());
    EXPECT_EQ(KS7_AddFeature(handle, &points), 0);
    EXPECT_EQ(points.geometryType, 2u);
    KS7_FEATURE again = Feature("F1", Polyline(2));
    EXPECT_EQ(KS7_AddFeature(handle, &again), 3340);
    // A refused insert leaves the key at 0, so the caller cannot take the feature for a stored
    // one.
    EXPECT_EQ(again.key, 0u);
    KS7_FEATURE other = Feature("F2", Polyline(2));
    EXPECT_EQ(KS7_AddFeature(handle, &other), 0);
    // Without geometry: type 0, once per id.
    KS7_FEATURE bare = Feature("F1", {});
    EXPECT_EQ(KS7_AddFeature(handle, &bare), 0);
    EXPECT_TRUE(StoredGeometry(bare.key).empty());
    KS7_FEATURE bare2 = Feature("F1", {});
    EXPECT_EQ(KS7_AddFeature(handle, &bare2), 3340);
    // The four are F1 with types 4, 2 and 0, and F2 with type 4. The two repeated pairs of id and
    // type were refused and add nothing.
    EXPECT_EQ(FeatureCount(), 4u);
}

TEST_F(FeatureInsertF, RefusalsWriteNothing) {
    KS7_APPLICATION app{};
    struct CaseT {
        const char* what;
        KS7_FEATURE f;
        int32_t want;
    };
    std::vector<CaseT> cases;
    GMP::RefPtrC<GMP::GeometryC> point(new GMP::Point3DC(1, 2, 3));
    cases.push_back({"point geometry", Feature("P", point), 3334});
    cases.push_back({"missing application", Feature("A", Polyline(1)), 3350});
    // The case is completed after it was put into the vector, so this must happen before the next
    // push_back makes another element the last one. No application has been stored yet, so key 77
    // names none.
    cases.back().f.applicationKey = 77;
    // This feature must really be stored: its key is the taken one of the next case, and it is the
    // single record the count below allows.
    KS7_FEATURE taken = Feature("K", Polyline(1));
    ASSERT_EQ(KS7_AddFeature(handle, &taken), 0);
    cases.push_back({"key taken", Feature("K2", Polyline(1)), 3340});
    // The id differs from the stored one, so the key alone causes the refusal.
    cases.back().f.key = taken.key;
    cases.push_back({"a buffer of no project", Feature("B", {}), 3334});
    const uint8_t junk[20] = {};
    ASSERT_TRUE(cases.back().f.geometryHolder->setBuffer(junk, sizeof junk));
    cases.push_back({"unterminated id", Feature("", Polyline(1)), 3334});
    // Fills the whole field, the last byte included, so no NUL is left and the insert must notice
    // this from the field size.
    std::memset(cases.back().f.id, 'x', sizeof cases.back().f.id);
    for (CaseT& c : cases) {
        EXPECT_EQ(KS7_AddFeature(handle, &c.f), c.want) << c.what;
    }
    EXPECT_EQ(FeatureCount(), 1u);
    // With the application stored the feature names it.
    std::strcpy(app.applId, "APP");
    ASSERT_EQ(KS7_AddApplication(handle, &app), 0);
    // The same id and type as the case refused for its application. That it is accepted now shows
    // the refusal left no id entry behind.
    KS7_FEATURE named = Feature("A", Polyline(1));
    named.applicationKey = app.key;
    EXPECT_EQ(KS7_AddFeature(handle, &named), 0);
}

TEST_F(FeatureInsertF, IndexedFeaturesHaveOneItemAndAFailedWriteLeavesNone) {
    ASSERT_EQ(KS7_SetPointOption(handle, 1), 0);
    // A reserved key and key 0 (the item takes the number the write uses).
    KS7_FEATURE reserved = Feature("R", Polyline(2));
    // Reserving writes the next key into the feature without storing a record. The insert then has
    // to use exactly this number, so it is kept in a separate constant before the insert can write
    // to the feature.
    ASSERT_EQ(KS7_GetPrimaryKeyFeature(handle, &reserved), 0);
    const uint32_t want = reserved.key;
    ASSERT_EQ(KS7_AddFeature(handle, &reserved), 0);
    EXPECT_EQ(reserved.key, want);
    KS7_FEATURE fresh = Feature("N", Multipoint());
    ASSERT_EQ(KS7_AddFeature(handle, &fresh), 0);
    KS7_SelectProject(handle);
    // The item must carry the number of the record, also for the feature that came with key 0 and
    // got its number during the insert.
    EXPECT_EQ(ItemIds(KS7_SpatialIndex(0)), (std::set<uint32_t>{reserved.key, fresh.key}));
    // No geometry, or a reference that chooses no index: no item.
    KS7_FEATURE bare = Feature("B", {});
    ASSERT_EQ(KS7_AddFeature(handle, &bare), 0);
    GMP::RefPtrC<GMP::GeometryC> plain = Polyline(1);
    plain->SetSpatialReference(GMP::RefPtrC<GMP::SpatialReferenceC>(new GMP::UnknownCoordinateSystemC(4)));
    KS7_FEATURE unindexed = Feature("U", plain);
    ASSERT_EQ(KS7_AddFeature(handle, &unindexed), 0);
    KS7_SelectProject(handle);
    // Four records are stored by now, but two of them have no place in an index.
    EXPECT_EQ(ItemIds(KS7_SpatialIndex(0)).size(), 2u);

    // A write the table refuses: no record, no item.
    KS7_TABLE* t = &C()->tables[16];
    // Access 1 makes the table refuse writes, and 2 allows them again. It is set back before the
    // checks so that the retry can write.
    t->access = 1;
    KS7_FEATURE refused = Feature("X", Polyline(2, 50));
    EXPECT_NE(KS7_AddFeature(handle, &refused), 0);
    t->access = 2;
    EXPECT_EQ(refused.key, 0u);
    KS7_SelectProject(handle);
    EXPECT_EQ(ItemIds(KS7_SpatialIndex(0)).size(), 2u);
    // The same id and geometry as the refused feature: they go in only if the failed write left no
    // id entry that would answer 3340.
    KS7_FEATURE retry = Feature("X", Polyline(2, 50));
    EXPECT_EQ(KS7_AddFeature(handle, &retry), 0);
    KS7_SelectProject(handle);
    EXPECT_EQ(ItemIds(KS7_SpatialIndex(0)).size(), 3u);
}

TEST_F(FeatureInsertF, ACurveBelowOneDataObjectIsInlineAndOneAtItInSegmentParts) {
    // Every segment adds the same bytes.
    const uint64_t one = StoredSize(Polyline(1)), step = StoredSize(Polyline(2)) - one;
    // The size grows linearly, one + (n - 1) * step, and this is the largest n that stays below
    // the capacity. With one = 200, step = 50 and a capacity of 1000, 799 / 50 gives 15, so n is
    // 16: 950 bytes fit, while 17 segments make exactly 1000. The two assertions that follow
    // confirm both sides of the limit.
    const uint32_t n = uint32_t((KS7_DATA_OBJECT_CAPACITY - 1 - one) / step + 1);
    ASSERT_LT(StoredSize(Polyline(n)), KS7_DATA_OBJECT_CAPACITY);
    ASSERT_GE(StoredSize(Polyline(n + 1)), KS7_DATA_OBJECT_CAPACITY);
    KS7_FEATURE below = Feature("BELOW", Polyline(n));
    ASSERT_EQ(KS7_AddFeature(handle, &below), 0);
    std::vector<uint8_t> b = StoredGeometry(below.key);
    ASSERT_FALSE(b.empty());
    GMP::RefPtrC<GMP::GeometryC> g = Polyline(n);
    EXPECT_EQ(b[g->GetSizeMax()], 0);   // the inline flag
    // At the capacity the segments go into segment parts of the geometry data file.
    KS7_FEATURE at = Feature("AT", Polyline(n + 1));
    ASSERT_EQ(KS7_AddFeature(handle, &at), 0);
    std::vector<uint8_t> p = StoredGeometry(at.key);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p[Polyline(n + 1)->GetSizeMax()], 1);   // segments in parts
    // With the segments moved out, the buffer in the record is again below the limit that the
    // whole curve had reached.
    EXPECT_LT(p.size(), size_t(KS7_DATA_OBJECT_CAPACITY));
    EXPECT_EQ(FeatureCount(), 2u);
    KS7_FEATURE back;
    ASSERT_EQ(KS7_FillFeatureGeometryHolder(back, p.data(), uint16_t(p.size())), 0);
    GMP::RefPtrC<GMP::GeometryC> out;
    ASSERT_EQ(back.GetGeometry(out), 0);
    // Decoding has to fetch the segments from their parts, so a full count shows that the stored
    // buffer leads to all of them.
    EXPECT_EQ(static_cast<GMP::Polyline2DC*>(out.Get())->GetSegmentCount(), n + 1);
}

TEST_F(FeatureInsertF, APolylineAndAnAreaShareAnId) {
    GMP::RefPtrC<GMP::Area2DC> area(new GMP::Area2DC());
    GMP::RefPtrC<GMP::RingC> ring(new GMP::RingC());
    ASSERT_EQ(ring->SetKind(2), GMP::S_OK);   // an outer ring
    // The first corner is repeated at the end, so the loop over four pairs of neighbours also
    // makes the side that closes the ring.
    const double v[5][2] = {{0, 0}, {4, 0}, {4, 3}, {0, 3}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        GMP::RefPtrC<GMP::LineC> l(new GMP::LineC(GMP::Point3DC(v[i][0], v[i][1], 0), GMP::Point3DC(v[i + 1][0], v[i + 1][1], 0)));
        ASSERT_EQ(ring->AppendSegment(l.Get()), GMP::S_OK);
    }
    ASSERT_EQ(area->AddRing(ring), GMP::S_OK);
    area->SetSpatialReference(Geographic());
    KS7_FEATURE line = Feature("F1", Polyline(2));
    ASSERT_EQ(KS7_AddFeature(handle, &line), 0);
    KS7_FEATURE surface = Feature("F1", GMP::RefPtrC<GMP::GeometryC>(area.Get()));
    ASSERT_EQ(KS7_AddFeature(handle, &surface), 0);
    EXPECT_EQ(surface.geometryType, 6u);
    KS7_FEATURE again = Feature("F1", Polyline(3));
    // The area stored in between under the same id must not hide the polyline from the duplicate
    // check.
    EXPECT_EQ(KS7_AddFeature(handle, &again), 3340);
    std::vector<uint8_t> b = StoredGeometry(surface.key);
    KS7_FEATURE back;
    ASSERT_EQ(KS7_FillFeatureGeometryHolder(back, b.data(), uint16_t(b.size())), 0);
    GMP::RefPtrC<GMP::GeometryC> out;
    ASSERT_EQ(back.GetGeometry(out), 0);
    ASSERT_EQ(out->GetType(), 6u);
    EXPECT_EQ(static_cast<GMP::Area2DC*>(out.Get())->GetSegmentCount(), 4u);
    GMP::EnvelopeC e;
    ASSERT_GE(out->GetEnvelope(e), 0);
    EXPECT_EQ(e.GetMaxX(), 4);
    EXPECT_EQ(e.GetMaxY(), 3);
}

TEST_F(FeatureInsertF, ADeleteTakesItemAndImageInstancesAndIsRefusedWhileARoadRecordNamesIt) {
    ASSERT_EQ(KS7_SetPointOption(handle, 1), 0);
    KS7_FEATURE f = Feature("D", Polyline(2));
    ASSERT_EQ(KS7_AddFeature(handle, &f), 0);
    KS7_FEATURE keep = Feature("K", Polyline(2, 100));
    ASSERT_EQ(KS7_AddFeature(handle, &keep), 0);
    KS7_IMGIMAGE img{};
    std::strcpy(img.fileName, "I");
    ASSERT_EQ(KS7_AddImgImage(handle, &img), 0);
    // The instances stay in the vector because the deletes at the end need the keys their inserts
    // wrote into them.
    std::vector<KS7_IMGIMAGEINSTANCE> insts(3);
    for (size_t i = 0; i < insts.size(); ++i) {
        insts[i].field0 = 2;
        // The first two instances belong to the feature to be deleted and the third to the one
        // that stays, so the test can tell a delete by owner from one that clears too much.
        insts[i].field2 = i < 2 ? f.key : keep.key;
        insts[i].field4 = img.key;
        ASSERT_EQ(KS7_AddImgImageInstance(handle, &insts[i]), 0);
    }
    KS7_ROADSTATIONEQUATION eq{};
    eq.field0 = f.key;
    ASSERT_EQ(KS7_AddRoadStationEquation(handle, &eq), 0);

    KS7_FEATURE del;
    del.key = f.key;
    // The road record still names the feature, which gives 3350. That record has to go before the
    // later attempts can reach the removal itself.
    EXPECT_EQ(KS7_DelByKeyFeature(handle, &del), 3350);
    ASSERT_EQ(KS7_DelByKeyRoadStationEquation(handle, &eq), 0);
    // A removal the table refuses: record and item stay.
    C()->tables[16].access = 1;
    EXPECT_EQ(KS7_DelByKeyFeature(handle, &del), 3334);
    C()->tables[16].access = 2;
    KS7_SelectProject(handle);
    EXPECT_EQ(ItemIds(KS7_SpatialIndex(0)), (std::set<uint32_t>{f.key, keep.key}));
    EXPECT_FALSE(StoredGeometry(f.key).empty());

    ASSERT_EQ(KS7_DelByKeyFeature(handle, &del), 0);
    EXPECT_TRUE(StoredGeometry(f.key).empty());
    KS7_SelectProject(handle);
    EXPECT_EQ(ItemIds(KS7_SpatialIndex(0)), (std::set<uint32_t>{keep.key}));
    EXPECT_EQ(FeatureCount(), 1u);
    // Its image instances went with it; the other feature's stayed.
    EXPECT_EQ(KS7_DelByKeyImgImageInstance(handle, &insts[0]), 3347);
    EXPECT_EQ(KS7_DelByKeyImgImageInstance(handle, &insts[1]), 3347);
    EXPECT_EQ(KS7_DelByKeyImgImageInstance(handle, &insts[2]), 0);
    EXPECT_EQ(KS7_DelByKeyFeature(handle, &del), 3347);
}

TEST_F(FeatureInsertF, AnUpdateMovesTheItemAndAFailedOneChangesNothing) {
    ASSERT_EQ(KS7_SetPointOption(handle, 1), 0);
    KS7_FEATURE a = Feature("A", Polyline(2));
    ASSERT_EQ(KS7_AddFeature(handle, &a), 0);
    KS7_FEATURE b = Feature("B", Polyline(2, 10));
    ASSERT_EQ(KS7_AddFeature(handle, &b), 0);
    // Kept as raw bytes so that a failed update can be shown to change nothing at all, not just to
    // decode to a similar curve.
    const std::vector<uint8_t> before = StoredGeometry(a.key);

    // Renamed onto B (same geometry type): refused; onto its own id: fine.
    KS7_FEATURE u = Feature("B", Polyline(3, 50));
    u.key = a.key;
    EXPECT_EQ(KS7_UpdateFeature(handle, &u), 3340);
    // The record itself already holds this id and type, so the duplicate check must not count the
    // record being updated.
    std::strcpy(u.id, "A");
    // The table refuses the write: the old geometry and item stay.
    C()->tables[16].access = 1;
    EXPECT_NE(KS7_UpdateFeature(handle, &u), 0);
    C()->tables[16].access = 2;
    EXPECT_EQ(StoredGeometry(a.key), before);
    KS7_SelectProject(handle);
    // The rectangle covers x from -1 to 3 and holds the old curve but not B. Finding the key here
    // shows the item was not moved ahead of the failed write.
    EXPECT_EQ(ItemIds(KS7_SpatialIndex(0), {-1, -1, 3, 2}), (std::set<uint32_t>{a.key}));

    ASSERT_EQ(KS7_UpdateFeature(handle, &u), 0);
    KS7_SelectProject(handle);
    EXPECT_TRUE(ItemIds(KS7_SpatialIndex(0), {-1, -1, 3, 2}).empty());
    // The new curve spans 50 to 53 and lies inside this rectangle. Together with the empty search
    // before it, this proves a move and not a second item.
    EXPECT_EQ(ItemIds(KS7_SpatialIndex(0), {49, -1, 54, 2}), (std::set<uint32_t>{a.key}));
    std::vector<uint8_t> after = StoredGeometry(a.key);
    KS7_FEATURE back;
    ASSERT_EQ(KS7_FillFeatureGeometryHolder(back, after.data(), uint16_t(after.size())), 0);
    GMP::RefPtrC<GMP::GeometryC> out;
    ASSERT_EQ(back.GetGeometry(out), 0);
    EXPECT_EQ(static_cast<GMP::Polyline2DC*>(out.Get())->GetSegmentCount(), 3u);

    // Another geometry type under B's id is no clash; dropping the geometry drops the item.
    KS7_FEATURE m = Feature("B", Multipoint());
    m.key = a.key;
    ASSERT_EQ(KS7_UpdateFeature(handle, &m), 0);
    EXPECT_EQ(m.geometryType, 2u);
    KS7_FEATURE none = Feature("B", {});
    none.key = a.key;
    ASSERT_EQ(KS7_UpdateFeature(handle, &none), 0);
    KS7_SelectProject(handle);
    EXPECT_EQ(ItemIds(KS7_SpatialIndex(0)), (std::set<uint32_t>{b.key}));
    // Into segment parts and back inline.
    const uint64_t one = StoredSize(Polyline(1)), step = StoredSize(Polyline(2)) - one;
    // Gives a count that surely reaches the capacity. With one = 200, step = 50 and a capacity of
    // 1000, 800 / 50 + 2 is 18 segments, or 1050 bytes.
    const uint32_t n = uint32_t((KS7_DATA_OBJECT_CAPACITY - one) / step + 2);
    // The order matters: the long curve must be stored first, so that the short one has to replace
    // a geometry whose segments lie in parts.
    for (uint32_t segments : {n, 2u}) {
        KS7_FEATURE l = Feature("A", Polyline(segments));
        l.key = a.key;
        ASSERT_EQ(KS7_UpdateFeature(handle, &l), 0) << segments;
        std::vector<uint8_t> g = StoredGeometry(a.key);
        ASSERT_FALSE(g.empty());
        EXPECT_EQ(g[Polyline(segments)->GetSizeMax()], segments == n ? 1 : 0);
        KS7_FEATURE back2;
        ASSERT_EQ(KS7_FillFeatureGeometryHolder(back2, g.data(), uint16_t(g.size())), 0);
        GMP::RefPtrC<GMP::GeometryC> decoded;
        ASSERT_EQ(back2.GetGeometry(decoded), 0);
        EXPECT_EQ(static_cast<GMP::Polyline2DC*>(decoded.Get())->GetSegmentCount(), segments);
    }
    KS7_FEATURE lost = Feature("Z", {});
    lost.key = 999;
    EXPECT_EQ(KS7_UpdateFeature(handle, &lost), 3347);
    // Updates replace records in place, and the one for the unknown key 999 did not create any.
    EXPECT_EQ(FeatureCount(), 2u);
}

TEST_F(FeatureInsertF, ProjectInformationIsHeldByItsCountedPoints) {
    KS7_PROJECTINFO info{};
    std::strcpy(info.name, "INFO");
    ASSERT_EQ(KS7_AddProjectInfo(handle, &info), 0);
    KS7_POINTCOMBI p{};
    std::strcpy(p.abstractPoint.pointId, "P");
    // Naming the project information here makes the insert of the point raise the count kept in
    // that record.
    p.techPoint.word5 = info.key;
    ASSERT_EQ(KS7_AddPointCombi(handle, &p, 0, 0), 0);
    // A feature of its own for the delete, since a successful delete writes the stored record into
    // it, while info is still needed for the updates.
    KS7_PROJECTINFO del{};
    del.key = info.key;
    EXPECT_EQ(KS7_DelByKeyProjectInfo(handle, &del), 3350);
    // The update keeps the count.
    std::strcpy(info.name, "RENAMED");
    ASSERT_EQ(KS7_UpdateProjectInfo(handle, &info), 0);
    KS7_SelectProject(handle);
    uint32_t key = info.key;
    ASSERT_EQ(KS7_FindByKey(5, &key), 0);
    EXPECT_STREQ(C()->projectInfo.rec.name, "RENAMED");
    // The count is kept by the table and is no part of what the caller updates. If the update
    // reset it, the record could be deleted while a point still names it.
    EXPECT_EQ(C()->projectInfo.field5, 1u);
    // Deleting the point that names the record takes the count back down, and only then does the
    // next delete go through.
    ASSERT_EQ(KS7_DelByKeyTechPoint(handle, &p.techPoint), 0);
    ASSERT_EQ(KS7_DelByKeyProjectInfo(handle, &del), 0);
    EXPECT_STREQ(del.name, "RENAMED");
    EXPECT_EQ(KS7_DelByKeyProjectInfo(handle, &del), 3347);
    EXPECT_EQ(KS7_UpdateProjectInfo(handle, &info), 3347);
}

TEST_F(FeatureInsertF, ALongCurveGoesIntoSegmentPartsOfTheGeometryFile) {
    const uint64_t one = StoredSize(Polyline(1)), step = StoredSize(Polyline(2)) - one;
    const uint32_t n = uint32_t((KS7_DATA_OBJECT_CAPACITY - one) / step + 2);
    ASSERT_GE(StoredSize(Polyline(n)), KS7_DATA_OBJECT_CAPACITY);
    KS7_SelectProject(handle);
    // The preparation is called directly here, without the insert around it, and nothing has been
    // stored yet in this test. The table is therefore opened first, or created if it cannot be
    // opened.
    ASSERT_EQ(KS7_OpenTable(16) == 0 || KS7_CreateTable(16) == 0, true);
    KS7_FEATURE f = Feature("LONG", Polyline(n));
    GMP::RefPtrC<GMP::SegmentsPartManagerKS7C> main, height;
    const int32_t r = KS7_PrepareFeatureGeometry(&f, main, height);
    EXPECT_EQ(r, 0);
    ASSERT_TRUE(main);
    // The curve is two-dimensional, so no second manager for heights is made.
    EXPECT_FALSE(height);
    EXPECT_GT(main->GetPartCount(), 0u);
    EXPECT_EQ(main->GetSegmentCount(), n);
    GMP::RefPtrC<GMP::GeometryC> g;
    ASSERT_EQ(f.GetGeometry(g), 0);
    EXPECT_EQ(static_cast<GMP::Polyline2DC*>(g.Get())->GetSegmentCount(), n);   // the caller's stays whole
    // No record will be written that refers to these parts, so the test removes them itself.
    EXPECT_GE(main->Clear(), 0);
    EXPECT_EQ(main->GetPartCount(), 0u);
}

TEST(FeatureItems, SlotsAndClassesFollowReferenceAndType) {
    // Slot 5 stands for no index, and the insert then makes no item.
    EXPECT_EQ(KS7_FeatureItemOf(nullptr).slot, 5);
    KS7_FEATUREITEM line = KS7_FeatureItemOf(Polyline(4, 10).Get());
    EXPECT_EQ(line.slot, 0);
    EXPECT_EQ(line.itemClass, 4);
    EXPECT_EQ(line.minX, 10);
    // Four segments from x = 10 end at 14, and the zigzag reaches up to y = 1.
    EXPECT_EQ(line.maxX, 14);
    EXPECT_EQ(line.maxY, 1);
    KS7_FEATUREITEM points = KS7_FeatureItemOf(Multipoint().Get());
    EXPECT_EQ(points.itemClass, 2);
    EXPECT_EQ(points.minY, 6);
    GMP::RefPtrC<GMP::GeometryC> projected = Polyline(1);
    projected->SetSpatialReference(GMP::RefPtrC<GMP::SpatialReferenceC>(new GMP::ProjectedCoordinateSystemC()));
    EXPECT_EQ(KS7_FeatureItemOf(projected.Get()).slot, 1);
    // The reference alone would choose slot 0, but a curve without segments has no extent to
    // index, so it gets no slot.
    GMP::RefPtrC<GMP::GeometryC> empty(new GMP::Polyline2DC());
    empty->SetSpatialReference(Geographic());
    EXPECT_EQ(KS7_FeatureItemOf(empty.Get()).slot, 5);
}

}  // namespace
