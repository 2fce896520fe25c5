// The record-level point filter as a table of criteria, the best position, and the
// restore of a read position among many records of one key value against a model.
#include "access/KS7_Filters.h"
#include "access/KS7_InsertPoint.h"
#include "access/KS7_PointFilter.h"
#include "access/KS7_PointRead.h"

#include "project/KS7_Commit.h"
#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"
#include "access_fixture.h"
#include "project/tests/project_test_util.h"
#include "records/KS7_Params.h"
#include "table/KS7_Table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace prjtest;

namespace {

struct FilterPointF : AccessF {
    // A point record of id with classes, position type and status; its record number.
    uint32_t AddPoint(const char* id, uint8_t classA, uint8_t classB, uint8_t positionType, uint8_t heightFlag,
                      uint32_t status, double time, float xx = 0, float yy = 0, float zz = 0) {
        KS7_PROJECT* c = KS7_CurrentContext();
        if (KS7_OpenTable(1) != 0) {
            EXPECT_EQ(KS7_CreateTable(1), 0);
        }
        KS7_POINTBUFFER& b = c->point;
        b = KS7_POINTBUFFER{};
        EXPECT_EQ(KS7_MakePointKey(b.pointKeyText, id, classB, classA), 0);
        b.flags = KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL;
        b.classA = classA;
        b.classB = classB;
        b.positionType = positionType;
        b.heightFlag = heightFlag;
        b.status = status;
        b.time = time;
        b.quality1 = 1;
        b.quality2 = xx;
        b.quality5 = yy;
        b.quality7 = zz;
        c->tables[1].recKind = 0;
        EXPECT_EQ(KS7_TblInsert(&c->tables[1], KS7_FieldList(28)), 0);
        return uint32_t(c->tables[1].curRecord);
    }
};

KS7_POINTCOMBI Combi(const char* id, uint8_t classA, uint8_t classB, uint32_t status) {
    KS7_POINTCOMBI p;
    std::strcpy(p.abstractPoint.pointId, id);
    p.abstractPoint.flags = KS7_POINT_ABSTRACT;
    p.techPoint.classA = classA;
    p.techPoint.classB = classB;
    p.techPoint.status = status;
    p.techPoint.positionType = 2;
    p.techPoint.coordY = 10;
    p.techPoint.coordX = 20;
    p.techPoint.time = 5;
    return p;
}

}  // namespace

TEST_F(FilterPointF, RecordFilterCriteria) {
    const char ids[1][49] = {"P1"};
    const uint32_t keys[1] = {42};
    const char ranges[1][2][49] = {{"P10", "P20"}};
    const double times[1][2] = {{1.0, 6.0}};
    const double later[1][2] = {{6.0, 9.0}};
    struct C {
        const char* what;
        std::function<void(KS7_POINTFILTER&)> set;
        KS7_POINTCOMBI record;
        uint16_t want;
    };
    const C cases[] = {
        {"all off", [](KS7_POINTFILTER&) {}, Combi("X", 1, 1, 0), 0},
        {"selection id hit", [&](KS7_POINTFILTER& b) { b.selectionCount = 1; b.selectionIds = ids; }, Combi("P1", 0, 0, 0), 0},
        {"selection id miss", [&](KS7_POINTFILTER& b) { b.selectionCount = 1; b.selectionIds = ids; }, Combi("P2", 0, 0, 0), 3347},
        {"selection key miss", [&](KS7_POINTFILTER& b) { b.selectionCount = 1; b.selectionKeys = keys; }, Combi("P1", 0, 0, 0), 3347},
        {"range in", [&](KS7_POINTFILTER& b) { b.idRangeCount = 1; b.idRanges = ranges; }, Combi("P15", 0, 0, 0), 0},
        {"range out", [&](KS7_POINTFILTER& b) { b.idRangeCount = 1; b.idRanges = ranges; }, Combi("P3", 0, 0, 0), 3347},
        {"pattern", [](KS7_POINTFILTER& b) { std::strcpy(b.idPattern, "A*1"); }, Combi("AB1", 0, 0, 0), 0},
        {"pattern miss", [](KS7_POINTFILTER& b) { std::strcpy(b.idPattern, "A*1"); }, Combi("AB2", 0, 0, 0), 3347},
        {"status include all", [](KS7_POINTFILTER& b) { b.statusIncMode = 1; b.statusIncMask = 6; }, Combi("X", 0, 0, 2), 3347},
        {"status include all hit", [](KS7_POINTFILTER& b) { b.statusIncMode = 1; b.statusIncMask = 6; }, Combi("X", 0, 0, 6), 0},
        {"deleted excluded", [](KS7_POINTFILTER& b) { b.statusExcMode = 2; b.statusExcMask = 1; }, Combi("X", 0, 0, 1), 3347},
        {"class B list", [](KS7_POINTFILTER& b) { b.classBMode = 1; b.classBCount = 1; b.classB[0] = 3; }, Combi("X", 0, 2, 0), 3347},
        {"class B main only", [](KS7_POINTFILTER& b) { b.classBMode = 1; b.classBCount = 1; b.classB[0] = 3; b.mainPointOnly = 1; }, Combi("X", 0, 2, 0), 0},
        {"class A exclude", [](KS7_POINTFILTER& b) { b.classAMode = 2; b.classACount = 2; b.classA[1] = 7; }, Combi("X", 7, 0, 0), 3347},
        {"position type", [](KS7_POINTFILTER& b) { b.positionTypeMode = 1; b.positionTypeCount = 1; b.positionTypes[0] = 4; }, Combi("X", 0, 0, 0), 3347},
        {"height flag", [](KS7_POINTFILTER& b) { b.heightFlagMode = 1; b.heightFlagCount = 1; b.heightFlags[0] = 1; }, Combi("X", 0, 0, 0), 3347},
        {"byte 12", [](KS7_POINTFILTER& b) { b.byte12Mode = 1; b.byte12Count = 1; b.byte12[0] = 5; }, Combi("X", 0, 0, 0), 3347},
        {"byte 30", [](KS7_POINTFILTER& b) { b.byte30Mode = 1; b.byte30Count = 1; b.byte30[0] = 5; }, Combi("X", 0, 0, 0), 3347},
        {"byte 30 excluded", [](KS7_POINTFILTER& b) { b.byte30Mode = 2; b.byte30Count = 1; b.byte30[0] = 5; }, Combi("X", 0, 0, 0), 0},
        {"time in", [&](KS7_POINTFILTER& b) { b.timeRangeCount = 1; b.timeRanges = times; }, Combi("X", 0, 0, 0), 0},
        {"time out", [&](KS7_POINTFILTER& b) { b.timeRangeCount = 1; b.timeRanges = later; }, Combi("X", 0, 0, 0), 3347},
        {"area hit", [](KS7_POINTFILTER& b) { b.areas[1] = {1, 0, 2, 0, 0, 30, 0, {}, 15, 0, 0, {}}; }, Combi("X", 0, 0, 0), 0},
        {"area bounds included", [](KS7_POINTFILTER& b) { b.areas[0] = {1, 0, 2, 0, 10, 20, 0, {}, 15, 25, 0, {}}; }, Combi("X", 0, 0, 0), 0},
        {"area miss", [](KS7_POINTFILTER& b) { b.areas[0] = {1, 0, 2, 0, 11, 20, 0, {}, 15, 25, 0, {}}; }, Combi("X", 0, 0, 0), 3347},
        {"area other kind", [](KS7_POINTFILTER& b) { b.areas[0] = {1, 0, 3, 0, 0, 0, 0, {}, 99, 99, 0, {}}; }, Combi("X", 0, 0, 0), 3347},
        {"area class 50", [](KS7_POINTFILTER& b) { b.areas[0] = {1, 0, 2, 0, 0, 0, 0, {}, 99, 99, 0, {}}; }, Combi("X", 50, 0, 0), 3347},
    };
    KS7_CurrentContext()->readKeys[28] = 19;
    for (const C& c : cases) {
        KS7_POINTFILTER b;
        c.set(b);
        ASSERT_EQ(KS7_SetFilterPoint(handle, &b), 0) << c.what;
        EXPECT_EQ(KS7_TestPointRecord(28, 28, &c.record), c.want) << c.what;
        // As a read tests its records: the parts of the block taken once.
        EXPECT_EQ(KS7_TestPointCoord(28, c.record, KS7_PointTestsOf()), c.want) << c.what;
    }
    // The read option off lets everything pass.
    ASSERT_EQ(KS7_SetReadOptionTechPoint(handle, 0), 0);
    KS7_POINTCOMBI p = Combi("AB2", 0, 0, 1);
    EXPECT_EQ(KS7_TestPointRecord(28, 28, &p), 0);
    EXPECT_EQ(KS7_InTimeRanges(1, nullptr, 1.0), 3351);
    EXPECT_EQ(KS7_InTimeRanges(0, times, 1.0), 3347);
}

// The code lists on the code instances of the points' abstract points, through the point
// reads of every type along the record numbers: a technical point in a record of its own
// counts its abstract point's codes, an abstract point without a technical point its own,
// instances of other owner kinds with the same key do not, a descriptor list decides alone,
// and a job without code instances passes no point.
TEST_F(FilterPointF, CodeListsSelectByTheAbstractPointsCodeInstances) {
    KS7_PROJECT* c = KS7_CurrentContext();
    // Abstract points A, B, C, E with a technical point in their record; A a second one in
    // a record of its own; F without one.
    std::map<char, uint32_t> abstractKey;
    std::map<uint32_t, char> ownerOfTech;
    for (char id : {'A', 'B', 'C', 'E', 'F'}) {
        KS7_ABSTRACTPOINT ap{};
        ap.pointId[0] = id;
        ASSERT_EQ(KS7_AddAbstractPoint(handle, &ap), 0);
        abstractKey[id] = ap.key;
        for (uint8_t classA : {uint8_t(1), uint8_t(2)}) {
            if (id == 'F' || (classA == 2 && id != 'A')) continue;
            KS7_TECHPOINT t{};
            t.abstractPointKey = ap.key;
            t.classA = classA;
            ASSERT_EQ(KS7_AddTechPoint(handle, &t, nullptr, nullptr), 0);
            ownerOfTech[t.key] = id;
        }
    }
    ASSERT_EQ(ownerOfTech.size(), 5u);   // A, A, B, C, E
    ASSERT_EQ(KS7_SelectProject(handle), 0);
    const auto read = [&](int32_t type) {
        std::string owners;
        KS7_POINTCOMBI rec;
        KS7_POSITION pos{0, 19};
        for (uint32_t r = KS7_ReadPoint(type, handle, &rec, &pos, 3, 0); r == 0;
             r = KS7_ReadPoint(type, handle, &rec, &pos, 1, 0)) {
            owners += type == 7 ? ownerOfTech[pos.recNo] : rec.abstractPoint.pointId[0];
            KS7_FreeBlobPointCombi(handle, &rec);
            if (owners.size() > 20) break;
        }
        return owners;
    };
    const uint32_t none[1] = {9999};
    KS7_POINTFILTER f;
    f.descriptorCount = 1;
    f.descriptorKeys = none;
    ASSERT_EQ(KS7_SetFilterPoint(handle, &f), 0);
    EXPECT_EQ(read(7), "");   // no code-instance table yet

    // Groups G1, G2; D1 and D3 in G1, D2 in G2. A has D1; B has D2 and D3; C has none, but
    // a feature and a free code of its key carry D1; E has D3; F has D1.
    ASSERT_EQ(KS7_CreateTable(6), 0);
    ASSERT_EQ(KS7_CreateTable(14), 0);
    const uint32_t g1 = AddCodeListRecord(14, "G1", 0), g2 = AddCodeListRecord(14, "G2", 0);
    const uint32_t d1 = AddCodeListRecord(15, "D1", g1), d2 = AddCodeListRecord(15, "D2", g2),
                   d3 = AddCodeListRecord(15, "D3", g1);
    AddCodeInstance(1, abstractKey['E'], d3);
    AddCodeInstance(1, abstractKey['B'], d2);
    AddCodeInstance(3, abstractKey['C'], d1);
    AddCodeInstance(1, abstractKey['A'], d1);
    AddCodeInstance(2, abstractKey['C'], d1);
    AddCodeInstance(1, abstractKey['B'], d3);
    AddCodeInstance(1, abstractKey['F'], d1);

    struct CaseT {
        const char* what;
        std::vector<uint32_t> groups, descriptors;
        const char* technical;   // owners of the technical points read, in record order
        const char* abstract;
        const char* combined;
    };
    const CaseT cases[] = {
        {"no lists", {}, {}, "AABCE", "ABCEF", "AABCEF"},
        {"descriptor D1", {}, {d1}, "AA", "AF", "AAF"},
        {"descriptors D2, D1", {}, {d2, d1}, "AAB", "ABF", "AABF"},
        {"group G1", {g1}, {}, "AABE", "ABEF", "AABEF"},
        {"group G2", {g2}, {}, "B", "B", "B"},
        {"groups G2, G1", {g2, g1}, {}, "AABE", "ABEF", "AABEF"},
        {"unknown group", {9999}, {}, "", "", ""},
        {"descriptor D2 before group G1", {g1}, {d2}, "B", "B", "B"},
    };
    for (const CaseT& k : cases) {
        SCOPED_TRACE(k.what);
        KS7_POINTFILTER b;
        b.groupCount = uint32_t(k.groups.size());
        b.groupKeys = k.groups.empty() ? nullptr : k.groups.data();
        b.descriptorCount = uint32_t(k.descriptors.size());
        b.descriptorKeys = k.descriptors.empty() ? nullptr : k.descriptors.data();
        ASSERT_EQ(KS7_SetFilterPoint(handle, &b), 0);
        EXPECT_EQ(read(7), k.technical);
        EXPECT_EQ(read(6), k.abstract);
        EXPECT_EQ(read(28), k.combined);
        // The buffers the test walked over are put back.
        EXPECT_EQ(c->codeInstanceRow.parentKind, 1);
        EXPECT_EQ(c->codeInstanceRow.field3, d1);
    }
}

TEST(BestPosition, LiveTechPointOfClass) {
    struct C { uint8_t classA; uint32_t status; uint8_t value; int32_t want; };
    const C cases[] = {{30, 0, 30, 1},          {30, 0, 31, 0},          {30, 1, 30, 0},
                       {30, 2 | 16, 30, 1},     {30, 0x80000000u, 30, 0}, {0, 0, 0, 1}};
    for (const C& c : cases) {
        KS7_TECHPOINT t;
        t.classA = c.classA;
        t.status = c.status;
        EXPECT_EQ(KS7_IsLiveTechPointOfClass(c.value, t), c.want) << int(c.classA) << ' ' << c.status;
    }
}

TEST(BestPosition, ClassQualityAndChoice) {
    struct C { uint8_t t, f; int cls; };
    const C classes[] = {{1, 0, 3}, {2, 0, 2}, {2, 1, 3}, {3, 0, 2}, {4, 0, 0}, {4, 1, 1}, {0, 1, 0}, {9, 1, 0}};
    for (const C& c : classes) EXPECT_EQ(KS7_PositionClass(c.t, c.f), c.cls) << int(c.t) << int(c.f);
    KS7_TECHPOINT t;
    t.quality1 = 2;
    t.quality2 = 9;
    t.quality5 = 16;
    t.quality7 = 11;
    float q = 0;
    EXPECT_EQ(KS7_PositionQuality(2, t, &q), 3362);
    t.status = 2 | 4;
    ASSERT_EQ(KS7_PositionQuality(2, t, &q), 0);
    EXPECT_FLOAT_EQ(q, 10.0f);
    EXPECT_EQ(KS7_PositionQuality(3, t, &q), 3362);
    t.status |= 16;
    ASSERT_EQ(KS7_PositionQuality(3, t, &q), 0);
    EXPECT_FLOAT_EQ(q, 12.0f);

    auto point = [](uint8_t type, uint8_t height, uint32_t status, float var, double time) {
        KS7_POINTCOMBI p;
        p.techPoint.positionType = type;
        p.techPoint.heightFlag = height;
        p.techPoint.status = status;
        p.techPoint.quality1 = 1;
        p.techPoint.quality2 = p.techPoint.quality5 = p.techPoint.quality7 = var;
        p.techPoint.time = time;
        return p;
    };
    KS7_POINTCOMBI best;
    // A 3D result without quality beats a 2D one with quality.
    KS7_POINTCOMBI a[] = {point(2, 0, 6, 1, 1), point(1, 0, 0, 0, 2)};
    ASSERT_EQ(KS7_SelectBestPointResult(a, 2, '#', &best), 0);
    EXPECT_EQ(best.techPoint.positionType, 1);
    // The smallest quality wins; without quality the latest time; deleted ones are skipped.
    KS7_POINTCOMBI b[] = {point(1, 0, 22, 4, 1), point(1, 0, 22, 1, 2), point(1, 0, 23, 0.5f, 3)};
    ASSERT_EQ(KS7_SelectBestPointResult(b, 3, '#', &best), 0);
    EXPECT_EQ(best.techPoint.time, 2);
    KS7_POINTCOMBI c[] = {point(2, 0, 0, 0, 7), point(2, 0, 0, 0, 9), point(2, 0, 1, 0, 11)};
    ASSERT_EQ(KS7_SelectBestPointResult(c, 3, '#', &best), 0);
    EXPECT_EQ(best.techPoint.time, 9);
    KS7_POINTCOMBI d[] = {point(2, 0, 1, 0, 7), point(2, 0, 0x80000000u, 0, 9)};
    EXPECT_EQ(KS7_SelectBestPointResult(d, 2, '#', &best), 3346);
    EXPECT_EQ(KS7_SelectBestPointResult(d, 0, '#', &best), 3346);
}

TEST_F(FilterPointF, ReadBestPointPutsTableOneBack) {
    AddPoint("P1", 0, 0, 2, 0, 0, 1);
    uint32_t k3d = AddPoint("P1", 1, 0, 1, 0, 0, 2);
    AddPoint("P10", 0, 0, 1, 0, 0, 3);   // another id that begins with P1
    AddPoint("P2", 0, 0, 1, 0, 0, 4);
    KS7_TABLE* t = &KS7_CurrentContext()->tables[1];
    ASSERT_EQ(KS7_TblStep(t, 19, 3), 0);
    int32_t cur = t->curRecord;
    KS7_POINTFILTER f;
    f.bestPosition = 1;
    ASSERT_EQ(KS7_SetFilterPoint(handle, &f), 0);
    KS7_POINTCOMBI p;
    ASSERT_EQ(KS7_ReadBestPoint(handle, "P1", &p), 0);
    EXPECT_EQ(p.abstractPoint.key, k3d);
    EXPECT_STREQ(p.abstractPoint.pointId, "P1");
    EXPECT_EQ(t->curRecord, cur);
    EXPECT_EQ(KS7_ReadBestPoint(handle, "P3", &p), 3347);
    // Best position off: the first record of the id.
    f.bestPosition = 0;
    ASSERT_EQ(KS7_SetFilterPoint(handle, &f), 0);
    ASSERT_EQ(KS7_ReadBestPoint(handle, "P1", &p), 0);
    EXPECT_EQ(p.techPoint.positionType, 2);
}

TEST_F(FilterPointF, RestoreAmongRecordsOfOneKeyValueFollowsTheModel) {
    ASSERT_EQ(KS7_CreateTable(8), 0);
    KS7_TABLE* t = &KS7_CurrentContext()->tables[8];
    std::set<std::pair<uint32_t, uint32_t>> model;   // (applKind, record number)
    auto insert = [&](uint32_t kind) {
        KS7_APPLICATIONBUF& b = KS7_CurrentContext()->application;
        b = KS7_APPLICATIONBUF{};
        b.rec.applKind = kind;
        ASSERT_EQ(KS7_TblInsert(t, KS7_FieldList(42)), 0);
        model.insert({kind, uint32_t(t->curRecord)});
    };
    for (int i = 0; i < 200; ++i) insert(7);
    std::mt19937 rng(99);
    for (int round = 0; round < 60; ++round) {
        // A caller's position on a random record along key 1.
        auto it = model.begin();
        std::advance(it, long(rng() % model.size()));
        KS7_APPLICATION rec{};
        rec.key = it->second;
        rec.applKind = it->first;
        KS7_POSITION pos{it->second, 1};
        // Other work in between: a lookup, an insert, a read elsewhere on the index.
        uint32_t any = model.begin()->second;
        KS7_FindByKey(42, &any);
        insert(rng() % 2 ? 7 : 3);
        KS7_APPLICATION other{};
        KS7_POSITION op{0, 1};
        ASSERT_EQ(KS7_ReadApplication(handle, &other, &op, 3, 0), 0u);
        // Restore and one step forward: the record after the saved one in the model.
        ASSERT_EQ(KS7_ReadApplication(handle, &rec, &pos, 1, 0), it == std::prev(model.end()) ? 3346u : 0u);
        auto next = std::next(model.find({it->first, it->second}));
        if (next != model.end()) {
            EXPECT_EQ(rec.key, next->second) << round;
        }
    }
}

// A read that chooses points by class takes the classes from the point-id entry's key text:
// a table of key texts, made as the store makes them and as damage or another writer might
// leave them (a class part of more than four characters, letters among the digits, no second
// line feed, ids up to the last byte and across sixteen-byte bounds), each with the classes
// written out by hand. Walks along the point ids with a class-A list and with a class-B list
// deliver exactly the records those classes choose.
TEST_F(FilterPointF, ClassChoiceReadsTheClassesOfEachKeyText) {
    struct C {
        std::string text;
        uint8_t classA, classB;
    };
    const std::string id15(15, 'a'), id16(16, 'b'), id17(17, 'c'), id31(31, 'd'), id32(32, 'e'), id33(33, 'f'),
        id47(47, 'g'), id48(48, 'h'), id50(50, 'i'), id51(51, 'j');
    const C cases[] = {
        {"A1\n25\n3", 25, 3},   {"A2\n7\n0", 7, 0},          {"A3\n255\n9", 255, 9},
        {"A4\n12345\n1", 0, 0}, {"A5\n2x5\n1", 25, 1},       {"A6\n25", 25, 0},
        {"A7\n25\nx", 25, 0},   {"A8", 0, 0},                {"A9\n\n1", 0, 1},
        {"B1\n0025\n1", 25, 1}, {id15 + "\n25\n1", 25, 1},   {id16 + "\n25\n1", 25, 1},
        {id17 + "\n25\n2", 25, 2}, {id31 + "\n25\n1", 25, 1}, {id32 + "\n24\n1", 24, 1},
        {id33 + "\n25\n1", 25, 1}, {id47 + "\n25\n1", 25, 1}, {id48 + "\n25\n1", 25, 1},
        {id50 + "\n25", 25, 0}, {id51 + "\n2", 2, 0},
    };
    std::map<uint32_t, C> byRecord;   // the model: record number -> key text and classes
    for (const C& c : cases) {
        ASSERT_LT(c.text.size(), size_t(KS7_POINT_KEY_SIZE)) << c.text;
        KS7_PROJECT* p = KS7_CurrentContext();
        if (KS7_OpenTable(1) != 0) ASSERT_EQ(KS7_CreateTable(1), 0);
        KS7_POINTBUFFER& b = p->point;
        b = KS7_POINTBUFFER{};
        std::memcpy(b.pointKeyText, c.text.c_str(), c.text.size() + 1);
        b.flags = KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL;
        b.classA = c.classA;
        b.classB = c.classB;
        b.quality1 = 1;
        p->tables[1].recKind = 0;
        ASSERT_EQ(KS7_TblInsert(&p->tables[1], KS7_FieldList(28)), 0) << c.text;
        byRecord[uint32_t(p->tables[1].curRecord)] = c;
    }
    const auto walk = [&](const KS7_POINTFILTER& b) {
        EXPECT_EQ(KS7_SetFilterPoint(handle, &b), 0);
        std::set<uint32_t> got;
        KS7_POINTCOMBI rec{};
        KS7_POSITION pos{0, 1};
        for (uint32_t r = KS7_ReadPointCombi(handle, &rec, &pos, 3, 0); r == 0;
             r = KS7_ReadPointCombi(handle, &rec, &pos, 1, 0)) {
            EXPECT_TRUE(got.insert(pos.recNo).second) << pos.recNo;
            KS7_FreeBlobPointCombi(handle, &rec);
        }
        EXPECT_EQ(KS7_SetReadOptionTechPoint(handle, 0), 0);
        return got;
    };
    for (const uint8_t value : {uint8_t(25), uint8_t(2), uint8_t(0)}) {
        KS7_POINTFILTER a;
        a.classAMode = 1;
        a.classACount = 1;
        a.classA[0] = value;
        std::set<uint32_t> want;
        for (const auto& [recNo, c] : byRecord)
            if (c.classA == value) want.insert(recNo);
        EXPECT_EQ(walk(a), want) << "class A " << int(value);
    }
    for (const uint8_t value : {uint8_t(1), uint8_t(0)}) {
        KS7_POINTFILTER b;
        b.classBMode = 1;
        b.classBCount = 1;
        b.classB[0] = value;
        std::set<uint32_t> want;
        for (const auto& [recNo, c] : byRecord)
            if (c.classB == value) want.insert(recNo);
        EXPECT_EQ(walk(b), want) << "class B " << int(value);
    }
}

// Walks along the point ids that choose points by class, against a std::map model of the
// records (id, classes, record number): order, content, the one-per-class rule of an
// inclusion list on class A, and the scan limit (every hundredth entry refused in a row is
// handed out with its status). Records are added and deleted between walks and between the
// reads of a walk (never the one the walk stands on), inside a transaction that is then
// aborted, the project is opened anew, and the last walks run on a block cache of a few
// blocks. Several records share an id; a rare class B makes long runs of refused entries.
// TABRIX_CLASS_WALK_SEEDS runs more seeds.
TEST_F(FilterPointF, ClassWalksFollowTheModelThroughChanges) {
    struct RecT {
        std::string id;
        uint8_t a, b;
    };
    struct FilterT {
        const char* what;
        uint16_t aMode, bMode;
        std::vector<uint8_t> a, b;
        uint32_t scanLimit;
    };
    const FilterT filters[] = {
        {"A in {25}", 1, 0, {25}, {}, 0},
        {"A in {25, 3}, B in {1, 2}", 1, 1, {25, 3}, {1, 2}, 0},
        {"A out {15, 200}", 2, 0, {15, 200}, {}, 0},
        {"B in {9}, scan limit", 0, 1, {}, {9}, 1},
        {"A out {15}, B in {9}, scan limit", 2, 1, {15}, {9}, 1},
        {"A in {200}, scan limit", 1, 0, {200}, {}, 1},
    };
    const char* more = std::getenv("TABRIX_CLASS_WALK_SEEDS");
    const int seeds = more ? std::max(1, std::atoi(more)) : 1;
    const KS7_TREESTATS before = KS7_TreeCounters();
    uint64_t limitsMet = 0;
    for (int seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 g(uint32_t(seed) * 7717u);
        std::map<uint32_t, RecT> model;
        // The model in the order of the point-id key: (key text, record number).
        std::map<std::pair<std::string, uint32_t>, uint32_t> order;
        const auto keyText = [](const RecT& r) { return r.id + "\n" + std::to_string(r.a) + "\n" + std::to_string(r.b); };
        auto add = [&] {
            char id[16];
            std::snprintf(id, sizeof id, "Q%04u", unsigned(g() % 400));
            const uint32_t pick = g() % 100;
            const uint8_t a = pick < 10 ? 25 : pick < 15 ? 3 : pick < 18 ? 200 : 15;
            const uint8_t b = g() % 150 == 0 ? 9 : uint8_t(g() % 3);
            const uint32_t recNo = AddPoint(id, a, b, 2, 0, 0, 1.0);
            model[recNo] = RecT{id, a, b};
            order[{keyText(model[recNo]), recNo}] = recNo;
        };
        auto remove = [&](uint32_t keep) {
            if (model.size() < 2) return;
            auto it = model.begin();
            std::advance(it, g() % model.size());
            if (it->first == keep) return;
            KS7_TABLE* t = &KS7_CurrentContext()->tables[1];
            ASSERT_EQ(KS7_PutOnRecord(t, int32_t(it->first)), 0);
            ASSERT_EQ(KS7_LoadRecordBuffer(nullptr, 28, 0), 0);
            ASSERT_EQ(KS7_TblDelete(t, KS7_FieldList(28)), 0);
            order.erase({keyText(it->second), it->first});
            model.erase(it);
        };
        for (int i = 0; i < 1500; ++i) add();
        if (HasFailure()) return;
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            if (round == 2 || round == 3) {
                ASSERT_EQ(KS7_Close(handle), 0);
                if (round == 3) KS7_BlockCacheSetCapacity(6);
                ASSERT_EQ(KS7_Open(&entry, &handle, 'E'), 0);
                ASSERT_EQ(KS7_SelectProject(handle), 0);
            }
            // Every filter's walk against the model; changing: records added and deleted
            // between its reads.
            const auto walks = [&](bool changing) {
                for (const FilterT& fl : filters) {
                    SCOPED_TRACE(fl.what);
                    KS7_POINTFILTER f;
                    f.classAMode = fl.aMode;
                    f.classACount = uint16_t(fl.a.size());
                    std::copy(fl.a.begin(), fl.a.end(), f.classA);
                    f.classBMode = fl.bMode;
                    f.classBCount = uint16_t(fl.b.size());
                    std::copy(fl.b.begin(), fl.b.end(), f.classB);
                    ASSERT_EQ(KS7_SetFilterPoint(handle, &f), 0);
                    const auto listed = [](uint16_t mode, const std::vector<uint8_t>& list, uint8_t v) {
                        if (list.empty()) return true;
                        const bool in = std::find(list.begin(), list.end(), v) != list.end();
                        return mode == 2 ? !in : in;
                    };
                    const bool onePerClass = fl.aMode == 1 && !fl.a.empty();
                    const uint64_t budget = uint64_t(fl.scanLimit) * 100;
                    std::string seenId;
                    std::set<uint8_t> seenA;
                    // The model's next delivery after (text, recNo) (none: from the start).
                    auto next = [&](const std::pair<std::string, uint32_t>* after, uint32_t* status) {
                        uint64_t passes = 0;
                        for (auto it = after ? order.upper_bound(*after) : order.begin(); it != order.end(); ++it) {
                            const auto& k = it->first;
                            const RecT* r = &model.at(it->second);
                            const bool listRefused = !listed(fl.aMode, fl.a, r->a) || !listed(fl.bMode, fl.b, r->b);
                            bool refused = listRefused;
                            if (!refused && onePerClass) {
                                if (seenId != r->id) {
                                    seenId = r->id;
                                    seenA.clear();
                                }
                                refused = seenA.count(r->a) != 0;
                            }
                            // The one the scan limit hands out is tested whole: the lists refuse
                            // it (the limit's status), a class delivered for its id already not.
                            if (refused && budget && passes + 1 > budget) {
                                *status = listRefused ? uint32_t(KS7_RC_SCAN_LIMIT) : 0u;
                                return k.second;
                            }
                            if (refused) {
                                ++passes;
                                continue;
                            }
                            *status = 0;
                            if (onePerClass) seenA.insert(r->a);
                            return k.second;
                        }
                        *status = KS7_RC_NO_RECORD;
                        return 0u;
                    };
                    KS7_POINTCOMBI rec{};
                    KS7_POSITION pos{0, 1};
                    uint32_t mode = 3;
                    std::pair<std::string, uint32_t> at;
                    for (int reads = 0;; ++reads) {
                        ASSERT_LT(reads, 5000);
                        uint32_t want = 0;
                        const uint32_t wantRec = next(mode == 3 ? nullptr : &at, &want);
                        const uint32_t r = KS7_ReadPointCombi(handle, &rec, &pos, mode, fl.scanLimit);
                        ASSERT_EQ(r, want) << "read " << reads;
                        if (r == KS7_RC_NO_RECORD) break;
                        limitsMet += r == KS7_RC_SCAN_LIMIT;
                        ASSERT_EQ(pos.recNo, wantRec) << "read " << reads;
                        const RecT& m = model.at(wantRec);
                        EXPECT_EQ(std::string(rec.abstractPoint.pointId), m.id);
                        EXPECT_EQ(rec.techPoint.classA, m.a);
                        EXPECT_EQ(rec.techPoint.classB, m.b);
                        KS7_FreeBlobPointCombi(handle, &rec);
                        at = {keyText(m), wantRec};
                        mode = 1;
                        // Changes between the reads of the walk, a few of them.
                        if (changing && g() % 4 == 0) {
                            remove(wantRec);
                            add();
                            ASSERT_FALSE(HasFailure());
                        }
                    }
                    ASSERT_EQ(KS7_SetReadOptionTechPoint(handle, 0), 0);
                }
            };
            walks(round != 1);
            if (HasFailure()) break;
            if (round == 1) {
                // Walks inside a transaction, with records added and deleted (leaves split
                // and emptied) after the first; aborted, the records of before are walked.
                const auto modelBefore = model;
                const auto orderBefore = order;
                ASSERT_EQ(KS7_OnStartTransaction(handle), 0);
                walks(true);
                for (int i = 0; i < 300; ++i) {
                    remove(0);
                    add();
                }
                walks(false);
                ASSERT_EQ(KS7_OnAbortTransaction(handle), 0);
                model = modelBefore;
                order = orderBefore;
                walks(false);
                if (HasFailure()) break;
            }
            for (int i = 0; i < 200; ++i) {
                remove(0);
                if (i % 2 == 0) add();
            }
            if (HasFailure()) break;
        }
        // The next seed starts from an empty table, on the cache as it was.
        KS7_TABLE* t = &KS7_CurrentContext()->tables[1];
        for (const auto& [recNo, r] : model) {
            ASSERT_EQ(KS7_PutOnRecord(t, int32_t(recNo)), 0);
            ASSERT_EQ(KS7_LoadRecordBuffer(nullptr, 28, 0), 0);
            ASSERT_EQ(KS7_TblDelete(t, KS7_FieldList(28)), 0);
        }
        ASSERT_EQ(KS7_Close(handle), 0);
        KS7_BlockCacheSetCapacity(KS7_CACHE_CAPACITY);
        ASSERT_EQ(KS7_Open(&entry, &handle, 'E'), 0);
        ASSERT_EQ(KS7_SelectProject(handle), 0);
    }
    // The walks took the ways under test: entries passed within steps, slots noted from the
    // separators, reads that ended at the scan limit.
    EXPECT_GT(KS7_TreeCounters().entriesPassed, before.entriesPassed);
    EXPECT_GT(KS7_TreeCounters().childSlotsNoted, before.childSlotsNoted);
    EXPECT_GT(limitsMet, 0u);
}
