// The update workers and the update family on real project tables in a private folder:
// new values written, the extra member kept from the stored record, the point-id entries
// of project mode 5 following a rename, and the refusals.
#include "access/KS7_Update.h"

#include "access/KS7_InsertPoint.h"
#include "access/KS7_PointRead.h"
#include "access/KS7_UpdatePoint.h"

#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "project/tests/project_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace prjtest;

namespace {

struct UpdateF : OpenProjectF {
    KS7_TABLE* Table(int n) { return &KS7_CurrentContext()->tables[n]; }
    uint32_t AddApplication() {
        KS7_APPLICATION app{};
        std::strcpy(app.applId, "APP");
        EXPECT_EQ(KS7_AddApplication(handle, &app), 0);
        return app.key;
    }
};

TEST_F(UpdateF, NewValuesAreWrittenAndRefusalsChangeNothing) {
    uint32_t app = AddApplication();
    KS7_POINTRESULT res{};
    std::strcpy(res.roleName, "R");
    res.applicationKey = app;
    ASSERT_EQ(KS7_AddPointResult(handle, &res), 0);

    struct CaseT {
        const char* what;
        void (*change)(KS7_POINTRESULT&);
        int32_t want;
    };
    const CaseT cases[] = {
        {"empty role name", [](KS7_POINTRESULT& r) { r.roleName[0] = 0; }, 3334},
        {"no such record", [](KS7_POINTRESULT& r) { r.key += 50; }, 3347},
        {"missing application", [](KS7_POINTRESULT& r) { r.applicationKey = 999; }, 3350},
        {"new values", [](KS7_POINTRESULT& r) { r.kind = 7, std::strcpy(r.roleName, "NEW"); }, 0},
    };
    for (const CaseT& c : cases) {
        KS7_POINTRESULT u = res;
        c.change(u);
        u.kind = u.kind ? u.kind : 3;
        EXPECT_EQ(KS7_UpdatePointResult(handle, &u), c.want) << c.what;
        KS7_POINTRESULT back{};
        KS7_POSITION pos{};
        uint32_t key = res.key;
        ASSERT_EQ(KS7_FindByKey(41, &key), 0);
        back.key = res.key;
        ASSERT_EQ(KS7_RestorePosition(41, &back, &pos), 0u);
        ASSERT_EQ(KS7_ReadPointResult(handle, &back, &pos, 0, 0), 0u);
        EXPECT_EQ(back.kind, c.want == 0 ? 7u : 0u) << c.what;
        EXPECT_STREQ(back.roleName, c.want == 0 ? "NEW" : "R") << c.what;
        KS7_FreeBlobPointResult(handle, &back);
    }
    // A key of table 12 held by another type is no record of this type.
    KS7_INSTRUMENTINFO info{};
    ASSERT_EQ(KS7_AddInstrumentInfo(handle, &info), 0);
    KS7_OTSCALIBRATION cal{};
    cal.key = info.key;
    cal.field0 = int32_t(info.key);
    EXPECT_EQ(KS7_UpdateOTSCalibration(handle, &cal), 3347);
}

TEST_F(UpdateF, AVectorKeepsItsOwnIdButNotAnothers) {
    KS7_VECTOR a{}, b{};
    std::strcpy(a.vectorId, "A");
    std::strcpy(b.vectorId, "B");
    ASSERT_EQ(KS7_AddVector(handle, &a), 0);
    ASSERT_EQ(KS7_AddVector(handle, &b), 0);
    a.field2 = 1.5;
    EXPECT_EQ(KS7_UpdateVector(handle, &a), 0);
    std::strcpy(a.vectorId, "B");
    EXPECT_EQ(KS7_UpdateVector(handle, &a), 3340);
    std::strcpy(a.vectorId, "C");
    EXPECT_EQ(KS7_UpdateVector(handle, &a), 0);
    KS7_VECTOR d{};
    std::strcpy(d.vectorId, "A");
    EXPECT_EQ(KS7_AddVector(handle, &d), 0);   // the old id is free again
}

TEST_F(UpdateF, TheExtraMemberOfARecordWrittenElsewhereIsKept) {
    // An instrument record with the buffer-only block, as another writer stores it.
    KS7_SelectProject(handle);
    if (KS7_OpenTable(12) != 0) {
        ASSERT_EQ(KS7_CreateTable(12), 0);
    }
    KS7_PROJECT* c = KS7_CurrentContext();
    KS7_TABLE* t = Table(12);
    uint8_t extra[6] = {9, 8, 7, 6, 5, 4};
    c->instrumentInfo = KS7_INSTRUMENTINFOBUF{};
    c->instrumentInfo.rec.field0 = 1;
    KS7_FIELD* list = KS7_FieldList(45);
    int32_t blockField = 12;
    ASSERT_EQ(list[blockField].type, 'B');
    list[blockField].value = extra;
    list[blockField].length = sizeof extra;
    t->recKind = 42;
    ASSERT_EQ(KS7_TblInsert(t, list), 0);
    list[blockField].value = nullptr;
    list[blockField].length = 0;
    uint32_t key = uint32_t(t->curRecord);

    KS7_INSTRUMENTINFO u{};
    u.key = key;
    u.field0 = 77;
    std::strcpy(u.field3, "NEW");
    ASSERT_EQ(KS7_UpdateInstrumentInfo(handle, &u), 0);

    // Read back: the caller's values and the stored block.
    std::vector<uint8_t> got(sizeof extra);
    t->curRecord = int32_t(key);
    list[blockField].value = got.data();
    list[blockField].length = uint16_t(got.size());
    ASSERT_EQ(KS7_TblReadCurrent(t, list), 0);
    list[blockField].value = nullptr;
    list[blockField].length = 0;
    EXPECT_EQ(c->instrumentInfo.rec.field0, 77u);
    EXPECT_STREQ(c->instrumentInfo.rec.field3, "NEW");
    EXPECT_EQ(std::memcmp(got.data(), extra, sizeof extra), 0);

    // With bit 0 of the type's flag byte set the block is not carried over.
    c->typeFlags[45] |= 1;
    ASSERT_EQ(KS7_UpdateInstrumentInfo(handle, &u), 0);
    c->typeFlags[45] &= uint8_t(~1);
    t->curRecord = int32_t(key);
    list[blockField].value = nullptr;
    list[blockField].length = 0;
    ASSERT_EQ(KS7_TblReadCurrent(t, list), 0);
    EXPECT_EQ(list[blockField].length, 0);
}

TEST_F(UpdateF, APointIdEntryFollowsTheRenameInProjectMode5) {
    KS7_SelectProject(handle);
    if (KS7_OpenTable(1) != 0) {
        ASSERT_EQ(KS7_CreateTable(1), 0);
    }
    KS7_PROJECT* c = KS7_CurrentContext();
    KS7_TABLE* t = Table(1);
    c->projectMode = 5;
    c->point = KS7_POINTBUFFER{};
    std::strcpy(c->point.pointKeyText, "OLD");
    c->point.flags = KS7_POINT_ABSTRACT;
    ASSERT_EQ(KS7_InsertRecord(1, KS7_FieldList(28)), 0);
    int32_t recNo = t->curRecord;

    std::strcpy(c->point.pointKeyText, "NEW");
    t->curRecord = recNo;
    ASSERT_EQ(KS7_UpdatePointRecord(), 0);
    EXPECT_NE(KS7_TblFind(t, 5, "OLD", 'N', 1), 0);
    ASSERT_EQ(KS7_TblFind(t, 5, "NEW", 'N', 1), 0);
    EXPECT_EQ(t->curRecord, recNo);

    // The new entry cannot be written (it exists already): record and entries stay as
    // they were.
    char taken[] = "NEWER";
    t->keyNo = 5;
    t->keyPtr = taken;
    t->recNo = recNo;
    ASSERT_EQ(KS7_TblAddKey(t), 0);
    std::strcpy(c->point.pointKeyText, "NEWER");
    t->curRecord = recNo;
    EXPECT_NE(KS7_UpdatePointRecord(), 0);
    ASSERT_EQ(KS7_TblFind(t, 1, "NEW", 'N', 1), 0);
    EXPECT_EQ(t->curRecord, recNo);
    ASSERT_EQ(KS7_TblFind(t, 5, "NEW", 'N', 1), 0);
    EXPECT_NE(KS7_TblFind(t, 1, "NEWER", 'N', 1), 0);
}


// A technical point's update keeps the member of its record that no caller gives, as
// another writer stored it, and writes none for a record that stores none (the find of the
// update measured it).
TEST_F(UpdateF, APointUpdateKeepsTheStoredExtraMemberOfItsRecord) {
    KS7_PROJECT* c = KS7_CurrentContext();
    uint32_t keys[2] = {};
    for (int i = 0; i < 2; ++i) {
        KS7_POINTCOMBI p{};
        std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "X%d", i);
        p.techPoint.coordY = 10.0 + i;
        ASSERT_EQ(KS7_AddPointCombi(handle, &p, 0, 0), 0);
        keys[i] = p.techPoint.key;
    }
    KS7_FIELD* list = KS7_FieldList(28);
    constexpr int32_t kExtra = 38;
    ASSERT_EQ(list[kExtra].type, 'B');
    uint8_t extra[5] = {5, 4, 3, 2, 1};
    uint32_t found = keys[0];
    ASSERT_EQ(KS7_FindByKey(7, &found), 0);
    KS7_TABLE* t = Table(1);
    t->curRecord = int32_t(keys[0]);
    t->recKind = 0;
    list[kExtra].value = extra;
    list[kExtra].length = sizeof extra;
    ASSERT_EQ(KS7_TblUpdate(t, list), 0);
    list[kExtra].value = nullptr;
    list[kExtra].length = 0;
    for (int i = 0; i < 2; ++i) {
        KS7_TECHPOINT u{};
        KS7_POSITION pos{};
        u.key = keys[i];
        ASSERT_EQ(KS7_FindTechPoint(handle, &u, &pos, 7, 1, 0), 0u) << i;
        u.time = 99.5 + i;
        ASSERT_EQ(KS7_UpdateTechPoint(handle, &u, nullptr, nullptr), 0) << i;
        KS7_FreeBlobTechPoint(handle, &u);
    }
    for (int i = 0; i < 2; ++i) {
        // The stored lengths of the members (the extra member's first, the data block's).
        uint16_t lengths[KS7_MEMBER_ROWS_MAX] = {};
        found = keys[i];
        ASSERT_EQ(KS7_FindPointByKey(7, &found, lengths), 0) << i;
        EXPECT_EQ(c->point.time, 99.5 + i) << i;
        EXPECT_EQ(lengths[0], i == 0 ? sizeof extra : 0u) << i;
        if (i != 0) continue;
        uint8_t got[sizeof extra] = {};
        t->curRecord = int32_t(keys[i]);
        list[kExtra].value = got;
        list[kExtra].length = sizeof got;
        ASSERT_EQ(KS7_TblReadCurrent(t, list), 0);
        EXPECT_EQ(std::memcmp(got, extra, sizeof extra), 0);
        list[kExtra].value = nullptr;
        list[kExtra].length = 0;
    }
}

}  // namespace
