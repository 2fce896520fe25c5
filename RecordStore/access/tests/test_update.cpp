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

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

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


// Points of ids of many lengths, a third of their records storing the member no caller
// gives (as another writer stores it), changed at random: times (their key), positions,
// classes (the key text changes its length), renames (to ids longer and shorter). After
// the changes, and in a fresh process after the project's close, every point reads as a
// std::map model has it: its values, its stored member byte for byte (or none), its record
// found through its id's entry, the walk along the time key in the model's order, and the
// table's trees sound.
// In a second project of mode 5 the same, its point-id entries following every change of
// a key text.
TEST_F(UpdateF, RandomPointChangesKeepEveryPointAndItsStoredMemberAsTheModel) {
  for (const bool mode5 : {false, true}) {
    SCOPED_TRACE(mode5 ? "project mode 5" : "project mode of the fixture");
    if (mode5) {
        ASSERT_EQ(KS7_Close(handle), 0);
        handle = CreateAndOpen(entry, "M");
        ASSERT_NE(handle, 0);
        ASSERT_EQ(KS7_SelectProject(handle), 0);
        KS7_CurrentContext()->projectMode = 5;
    }
    struct PointT {
        std::string id;
        double time = 0, y = 0;
        uint8_t classA = 0;
        std::vector<uint8_t> extra;
    };
    std::map<uint32_t, PointT> model;
    std::mt19937 g(37);
    int fresh = 0;
    const auto freshId = [&] {
        std::string id = "Q" + std::to_string(++fresh);
        id.append(g() % 30, char('a' + g() % 26));
        return id;
    };
    KS7_FIELD* list = KS7_FieldList(28);
    constexpr int32_t kExtra = 38;
    ASSERT_EQ(list[kExtra].type, 'B');
    KS7_TABLE* t = Table(1);
    for (int i = 0; i < 150; ++i) {
        KS7_POINTCOMBI p{};
        PointT m;
        m.id = freshId();
        std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "%s", m.id.c_str());
        p.techPoint.coordY = m.y = 10.0 + i;
        p.techPoint.time = m.time = 1000.0 + i;
        ASSERT_EQ(KS7_AddPointCombi(handle, &p, 0, 0), 0);
        const uint32_t key = p.techPoint.key;
        if (i % 3 == 0) {
            m.extra.resize(1 + g() % 40);
            for (uint8_t& b : m.extra) b = uint8_t(g());
            uint32_t found = key;
            ASSERT_EQ(KS7_FindByKey(7, &found), 0);
            t->curRecord = int32_t(key);
            t->recKind = 0;
            list[kExtra].value = m.extra.data();
            list[kExtra].length = uint16_t(m.extra.size());
            ASSERT_EQ(KS7_TblUpdate(t, list), 0);
            list[kExtra].value = nullptr;
            list[kExtra].length = 0;
        }
        model[key] = m;
    }
    double nextTime = 5000.0;
    for (int op = 0; op < 600; ++op) {
        auto it = model.begin();
        std::advance(it, long(g() % model.size()));
        const uint32_t key = it->first;
        PointT& m = it->second;
        const uint32_t what = g() % 5;
        if (what == 4) {
            KS7_ABSTRACTPOINT a{};
            a.key = key;
            const std::string id = freshId();
            std::snprintf(a.pointId, sizeof a.pointId, "%s", id.c_str());
            ASSERT_EQ(KS7_UpdateAbstractPoint(handle, &a), 0) << key;
            m.id = id;
            continue;
        }
        KS7_TECHPOINT u{};
        KS7_POSITION pos{};
        u.key = key;
        ASSERT_EQ(KS7_FindTechPoint(handle, &u, &pos, 7, 1, 0), 0u) << key;
        if (what <= 1) u.time = m.time = (nextTime += 1.0 + g() % 3);
        if (what == 1 || what == 2) u.coordY = m.y = -double(op) - 0.5;
        if (what == 3) {
            const uint8_t classes[] = {0, 7, 123, 200};
            u.classA = m.classA = classes[g() % std::size(classes)];
        }
        ASSERT_EQ(KS7_UpdateTechPoint(handle, &u, nullptr, nullptr), 0) << key << " op " << op;
        KS7_FreeBlobTechPoint(handle, &u);
    }
    const auto check = [&] {
        KS7_PROJECT* c = KS7_CurrentContext();
        KS7_TABLE* t1 = &c->tables[1];
        for (const auto& [key, m] : model) {
            uint16_t lengths[KS7_MEMBER_ROWS_MAX] = {};
            uint32_t found = key;
            ASSERT_EQ(KS7_FindPointByKey(7, &found, lengths), 0) << key;
            const std::string text(c->point.pointKeyText);
            EXPECT_EQ(text.substr(0, text.find('\n')), m.id) << key;
            EXPECT_EQ(c->point.time, m.time) << key;
            EXPECT_EQ(c->point.coordY, m.y) << key;
            EXPECT_EQ(c->point.classA, m.classA) << key;
            ASSERT_EQ(lengths[0], m.extra.size()) << key;
            if (!m.extra.empty()) {
                std::vector<uint8_t> got(m.extra.size());
                t1->curRecord = int32_t(key);
                list[kExtra].value = got.data();
                list[kExtra].length = uint16_t(got.size());
                EXPECT_EQ(KS7_TblReadCurrent(t1, list), 0) << key;
                list[kExtra].value = nullptr;
                list[kExtra].length = 0;
                EXPECT_EQ(got, m.extra) << key;
            }
            char from[KS7_POINT_KEY_SIZE + 1];
            KS7_PointIdSearchText(m.id.c_str(), from, sizeof from);
            ASSERT_GE(KS7_TblFind(t1, 1, from, 'N', 3), 0) << m.id;
            EXPECT_EQ(t1->curRecord, int32_t(key)) << m.id;
            if (mode5) {
                ASSERT_EQ(KS7_TblFind(t1, 5, text.c_str(), 'N', 1), 0) << m.id;
                EXPECT_EQ(t1->curRecord, int32_t(key)) << m.id;
            }
        }
        std::vector<std::pair<double, uint32_t>> byTime;
        for (const auto& [key, m] : model) byTime.push_back({m.time, key});
        std::sort(byTime.begin(), byTime.end());
        std::vector<uint32_t> want, walked;
        for (const auto& [time, key] : byTime) want.push_back(key);
        for (int32_t r = KS7_TblStep(t1, 3, 3); r == 0 && walked.size() <= model.size(); r = KS7_TblStep(t1, 3, 1))
            walked.push_back(uint32_t(t1->curRecord));
        EXPECT_EQ(walked, want);
        KS7_CHECKREPORT rep;
        EXPECT_EQ(KS7_TblCheck(t1, &rep), 0) << rep.message;
    };
    check();
    if (HasFailure()) return;
    ASSERT_EQ(KS7_Close(handle), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        uint16_t h = 0;
        if (KS7_Open(&entry, &h, 'E') != 0) _exit(2);
        check();
        KS7_Close(h);
        _exit(HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(KS7_Open(&entry, &handle, 'E'), 0);
  }
}

}  // namespace
