// Deletes with their relation checks on real project tables in a private folder: the
// inverse of the inserts' references refuses with 3350 and changes nothing, counts follow
// the removals, and the point-id entry of project mode 5 goes with its record.
#include "access/KS7_Delete.h"

#include "project/KS7_ProjectTables.h"
#include "project/tests/project_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace prjtest;

namespace {

// Exercises deletion in two ways: the DelByKey calls take the project handle and a record carrying
// the key, while KS7_DeleteRecord works on whatever record is current in a table. The helpers read
// the outcome through the current context, so a project has to be selected before Table or Count
// is used; Exists selects it itself. The relation tests insert the referred record before its
// referrer and then delete in the opposite order, checking the refusal while the reference still
// stands.
struct DeleteF : OpenProjectF {
    KS7_TABLE* Table(int n) { return &KS7_CurrentContext()->tables[n]; }
    uint32_t Count(int table, int slot) {
        KS7_TABLEINFO info;
        EXPECT_EQ(KS7_ReadTableInfo(Table(table), &info, 1), 0);
        return info.counts[slot];
    }
    // Any non-zero result counts as absent, so a lookup that fails for another reason looks the
    // same as a missing record.
    bool Exists(int type, uint32_t key) {
        KS7_SelectProject(handle);
        return KS7_FindByKey(uint32_t(type), &key) == 0;
    }
};

TEST_F(DeleteF, ReferredRecordsAreRefusedUntilTheirReferrersAreGone) {
    KS7_INSTRUMENTINFO info{};
    ASSERT_EQ(KS7_AddInstrumentInfo(handle, &info), 0);
    KS7_OTSCALIBRATION cal{};
    cal.field0 = int32_t(info.key);
    ASSERT_EQ(KS7_AddOTSCalibration(handle, &cal), 0);
    KS7_APPLICATION app{};
    std::strcpy(app.applId, "A");
    app.instrumentInfoKey = info.key;
    ASSERT_EQ(KS7_AddApplication(handle, &app), 0);

    struct StepT {
        const char* what;
        int type;
        uint32_t key;
        int32_t want;
    };
    // The order matters, as each step starts from what the earlier ones left. The instrument is
    // refused twice: first with both referrers present, then with the calibration gone and the
    // application alone still naming it.
    const StepT steps[] = {
        {"instrument under calibration and application", 45, info.key, 3350},
        {"calibration", 47, cal.key, 0},
        {"calibration again", 47, cal.key, 3347},
        {"instrument under the application", 45, info.key, 3350},
        {"application", 42, app.key, 0},
        {"instrument", 45, info.key, 0},
    };
    for (const StepT& s : steps) {
        // The key goes in the first element and the other 63 are zero, so one buffer serves all
        // three record types.
        uint32_t rec[64] = {s.key};
        EXPECT_EQ(KS7_DelByKeyRecord(s.type, handle, rec), s.want) << s.what;
        // Only a refusal leaves the record in place; after 0 and after 3347 alike the key must not
        // be found.
        EXPECT_EQ(Exists(s.type, s.key), s.want == 3350) << s.what;
    }
    KS7_SelectProject(handle);
    EXPECT_EQ(Count(12, 0), 0u);
    EXPECT_EQ(Count(12, 2), 0u);
    // A key held by another type is no record of the type.
    KS7_INSTRUMENTINFO other{};
    ASSERT_EQ(KS7_AddInstrumentInfo(handle, &other), 0);
    uint32_t rec[64] = {other.key};
    EXPECT_EQ(KS7_DelByKeyOTSCalibration(handle, reinterpret_cast<KS7_OTSCALIBRATION*>(rec)), 3347);
    EXPECT_TRUE(Exists(45, other.key));
}

TEST_F(DeleteF, ReferencesTheInsertsCheckAlsoHoldOffDeletes) {
    // A panorama owning an image instance (owner kind 3), and an application named by a
    // point record.
    KS7_IMGIMAGE img{};
    std::strcpy(img.fileName, "F");
    ASSERT_EQ(KS7_AddImgImage(handle, &img), 0);
    KS7_IMGPANORAMA pano{};
    ASSERT_EQ(KS7_AddImgPanorama(handle, &pano), 0);
    KS7_IMGIMAGEINSTANCE inst{};
    // field2 names the owner and field4 the image, so this single instance holds off both deletes
    // below.
    inst.field0 = 3;
    inst.field2 = pano.key;
    inst.field4 = img.key;
    ASSERT_EQ(KS7_AddImgImageInstance(handle, &inst), 0);
    EXPECT_EQ(KS7_DelByKeyImgPanorama(handle, &pano), 3350);
    EXPECT_EQ(KS7_DelByKeyImgImage(handle, &img), 3350);
    ASSERT_EQ(KS7_DelByKeyImgImageInstance(handle, &inst), 0);
    EXPECT_EQ(KS7_DelByKeyImgPanorama(handle, &pano), 0);
    EXPECT_EQ(KS7_DelByKeyImgImage(handle, &img), 0);
    KS7_SelectProject(handle);
    EXPECT_EQ(Count(4, 0), 0u);
    EXPECT_EQ(Count(4, 4), 0u);
    EXPECT_EQ(Count(5, 0), 0u);

    KS7_APPLICATION app{};
    std::strcpy(app.applId, "A");
    ASSERT_EQ(KS7_AddApplication(handle, &app), 0);
    KS7_SelectProject(handle);
    if (KS7_OpenTable(1) != 0) {
        ASSERT_EQ(KS7_CreateTable(1), 0);
    }
    KS7_PROJECT* c = KS7_CurrentContext();
    // The insert gets its values from this buffer in the context, so it is cleared first to keep
    // out values from earlier use.
    c->point = KS7_POINTBUFFER{};
    std::strcpy(c->point.pointKeyText, "P");
    c->point.flags = KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL;
    c->point.applicationKey = app.key;
    ASSERT_EQ(KS7_InsertRecord(1, KS7_FieldList(28)), 0);
    EXPECT_EQ(KS7_DelByKeyApplication(handle, &app), 3350);
    EXPECT_TRUE(Exists(42, app.key));
}

TEST_F(DeleteF, APointIdEntryGoesWithItsRecordOrStays) {
    KS7_SelectProject(handle);
    if (KS7_OpenTable(1) != 0) {
        ASSERT_EQ(KS7_CreateTable(1), 0);
    }
    KS7_PROJECT* c = KS7_CurrentContext();
    KS7_TABLE* t = Table(1);
    // Set before the inserts, so that both records get their entry under key 5.
    c->projectMode = 5;
    for (const char* id : {"KEEP", "GONE"}) {
        c->point = KS7_POINTBUFFER{};
        std::strcpy(c->point.pointKeyText, id);
        c->point.flags = KS7_POINT_ABSTRACT;
        ASSERT_EQ(KS7_InsertRecord(1, KS7_FieldList(28)), 0);
    }
    // "GONE" is inserted last, so the table's current record is the one to delete.
    int32_t gone = t->curRecord;
    // A table that refuses the write keeps both record and entry.
    t->access = 1;
    t->curRecord = gone;
    EXPECT_NE(KS7_DeleteRecord(1, KS7_FieldList(28)), 0);
    t->access = 2;
    ASSERT_EQ(KS7_TblFind(t, 5, "GONE", 'N', 1), 0);
    // The entry must still lead to the same record, not merely exist.
    EXPECT_EQ(t->curRecord, gone);
    t->curRecord = gone;
    ASSERT_EQ(KS7_DeleteRecord(1, KS7_FieldList(28)), 0);
    EXPECT_NE(KS7_TblFind(t, 5, "GONE", 'N', 1), 0);
    // Key 1 is searched as well as key 5, so neither path may still reach the deleted record.
    EXPECT_NE(KS7_TblFind(t, 1, "GONE", 'N', 1), 0);
    EXPECT_EQ(KS7_TblFind(t, 5, "KEEP", 'N', 1), 0);
}

}  // namespace
