// Lookup by key, the member load and release, the position restore and the sequential
// reads, on real project tables in a private folder, against std::map models.
#include "access/KS7_Access.h"
#include "access/KS7_Find.h"

#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"
#include "access_fixture.h"
#include "project/tests/project_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

using namespace prjtest;

namespace {

struct ProjectF : AccessF {

    KS7_PROJECT* Ctx() { return KS7_CurrentContext(); }
    KS7_TABLE* Table(int n) {
        if (KS7_OpenTable(n) != 0) {
            EXPECT_EQ(KS7_CreateTable(n), 0);
        }
        return &Ctx()->tables[n];
    }
    // Writes the type's record buffer as a new record of its table; its record number.
    template <class Buf>
    uint32_t Insert(int type, const Buf& b) {
        EXPECT_EQ(KS7_SelectProject(handle), 0);
        const KS7_ACCESSTYPE* a = KS7_AccessType(type);
        KS7_TABLE* t = Table(KS7_TableOfTypeInContext(type));
        std::memcpy(a->buffer(Ctx()), &b, sizeof b);
        const KS7_RECORDTYPE* rt = KS7_RecordType(type);
        t->recKind = rt->tag == KS7_NO_TAG ? 0 : uint8_t(rt->tag);
        EXPECT_EQ(KS7_TblInsert(t, KS7_FieldList(type)), 0);
        return uint32_t(t->curRecord);
    }
};

}  // namespace

TEST_F(ProjectF, FindByKeyCases) {
    KS7_INSTRUMENTINFOBUF info;
    std::strcpy(info.rec.field2, "TS");
    uint32_t k45 = Insert(45, info);
    KS7_OTSCALIBRATION cal;
    cal.field1 = 2.5;
    uint32_t k47 = Insert(47, cal);
    KS7_POINTBUFFER tech;
    std::strcpy(tech.pointKeyText, "P1\n0\n0");
    tech.flags = KS7_POINT_TECHNICAL;
    uint32_t kp = Insert(28, tech);
    KS7_PROJECTINFOBUF pi;
    std::strcpy(pi.rec.name, "SITE");
    uint32_t k5 = Insert(5, pi);

    struct C { uint32_t type; uint32_t key; uint16_t want; };
    const C cases[] = {
        {0, 1, 3353}, {81, 1, 3353}, {3, 1, 5}, {70, 1, 5}, {1, 1, 5},
        {45, k45, 0}, {46, k45, 3347}, {54, k45, 3347},
        {47, k47, 0}, {47, k45, 3347},   // the calibration requires its tag
        {45, k47 + 100, 3347},
        {6, kp, 3347}, {7, kp, 0}, {28, kp, 0},
        {5, k5, 0}, {5, k5 + 65536, 0},   // only the low 16 bits count
    };
    for (const C& c : cases) EXPECT_EQ(KS7_FindByKey(c.type, &c.key), c.want) << c.type << " " << c.key;
    uint32_t k = kp;
    ASSERT_EQ(KS7_FindByKey(7, &k), 0);
    EXPECT_EQ(Ctx()->point.techPointKey, kp);
    EXPECT_EQ(Ctx()->point.key, kp);
    k = k5 + 65536;
    ASSERT_EQ(KS7_FindByKey(5, &k), 0);
    EXPECT_STREQ(Ctx()->projectInfo.rec.name, "SITE");
    EXPECT_EQ(Ctx()->projectInfo.rec.key, k5);
}

TEST_F(ProjectF, MembersLoadReleaseAndTheirBounds) {
    // A record holds at most the table layer's record size: the largest block that fits.
    for (size_t len : {size_t(0), size_t(1), size_t(30000)}) {
        SCOPED_TRACE(len);
        std::vector<uint8_t> bytes(len);
        for (size_t i = 0; i < len; ++i) bytes[i] = uint8_t(i * 7 + 1);
        KS7_APPLICATIONBUF app;
        app.rec.applKind = 3;
        KS7_FIELD* list = KS7_FieldList(42);
        uint32_t key = 0;
        {
            ASSERT_EQ(KS7_SelectProject(handle), 0);
            KS7_TABLE* t = Table(8);
            Ctx()->application = app;
            list[10].value = len ? bytes.data() : nullptr;
            list[10].length = uint16_t(len);
            ASSERT_EQ(KS7_TblInsert(t, list), 0);
            list[10].value = nullptr;
            list[10].length = 0;
            key = uint32_t(t->curRecord);
        }
        ASSERT_EQ(KS7_FindByKey(42, &key), 0);
        Ctx()->tables[8].curRecord = int32_t(key);
        ASSERT_EQ(KS7_LoadRecordBuffer(nullptr, 42, 1), 0);
        KS7_APPLICATION got = Ctx()->application.rec;
        EXPECT_EQ(got.key, key);
        ASSERT_EQ(got.resultsLength, len);
        if (len) {
            ASSERT_NE(got.results, nullptr);
            EXPECT_EQ(std::memcmp(got.results, bytes.data(), len), 0);
        } else {
            EXPECT_EQ(got.results, nullptr);
        }
        EXPECT_EQ(got.results2, nullptr);
        // Only the first member present: it is freed and the answer is 3334; again: 3334.
        EXPECT_EQ(KS7_FreeBlobApplication(handle, &got), len ? 3334 : 3334);
        EXPECT_EQ(got.results, nullptr);
        EXPECT_EQ(got.resultsLength, 0);
        EXPECT_EQ(Ctx()->application.rec.results, nullptr);
        EXPECT_EQ(KS7_FreeBlobApplication(handle, &got), 3334);
    }
    // A block beyond the table layer's record size is refused before anything is written.
    {
        std::vector<uint8_t> big(40000, 1);
        KS7_FIELD* list = KS7_FieldList(42);
        list[10].value = big.data();
        list[10].length = uint16_t(big.size());
        EXPECT_EQ(KS7_TblInsert(&Ctx()->tables[8], list), KS7_ERR_FIELD_LEN);
        list[10].value = nullptr;
        list[10].length = 0;
    }
    // Both members: 0, then the double release 3334.
    KS7_APPLICATION two{};
    two.results = static_cast<uint8_t*>(std::malloc(3));
    two.resultsLength = 3;
    two.results2 = static_cast<uint8_t*>(std::malloc(5));
    two.results2Length = 5;
    EXPECT_EQ(KS7_FreeBlobApplication(handle, &two), 0);
    EXPECT_EQ(KS7_FreeBlobApplication(handle, &two), 3334);
    EXPECT_EQ(KS7_FreeBlobApplication(0xFFF0, &two), KS7_RC_NO_PROJECT);
    // A type without a case: 3353.
    EXPECT_EQ(KS7_LoadRecordBuffer(nullptr, 5, 1), 3353);
    EXPECT_EQ(KS7_LoadRecordBuffer(nullptr, 69, 1), 3353);
    EXPECT_EQ(KS7_ReleaseMembersOfType(handle, 43, &two, 0), 3334);
    EXPECT_EQ(KS7_ReleaseMembersOfType(handle, 5, &two, 0), 3353);
    EXPECT_EQ(KS7_ReleaseMembersOfType(handle, 56, &two, 1), 0);
}

namespace {

// A model of one type in a table: (key value, record number) in index order.
template <class K>
using ModelT = std::map<std::pair<K, uint32_t>, uint32_t>;

template <class Rec, class K>
std::vector<uint32_t> ReadAll(uint16_t handle, int type, uint16_t keyNo, uint32_t first, uint32_t next,
                              std::vector<K>* keys, K (*keyOf)(const Rec&)) {
    Rec rec{};
    KS7_POSITION pos{0, keyNo};
    std::vector<uint32_t> out;
    uint32_t r = KS7_ReadRecord(type, handle, &rec, &pos, first, 0);
    for (int guard = 0; r == 0 && guard < 10000; ++guard) {
        EXPECT_EQ(pos.recNo, rec.key);
        EXPECT_EQ(pos.keyNo, keyNo);
        out.push_back(rec.key);
        if (keys) keys->push_back(keyOf(rec));
        r = KS7_ReadRecord(type, handle, &rec, &pos, next, 0);
    }
    EXPECT_EQ(r, 3346u);
    return out;
}

}  // namespace

TEST_F(ProjectF, ReadsOfASharedTableFollowTheModelAlongEveryKey) {
    std::mt19937 rng(17);
    std::map<int, std::vector<uint32_t>> byType;   // record numbers per type
    ModelT<uint16_t> station;                      // type 54 along key 1
    for (int i = 0; i < 300; ++i) {
        int pick = int(rng() % 4);
        uint32_t k;
        if (pick == 0) {
            KS7_INSTRUMENTINFOBUF b;
            b.rec.field0 = uint32_t(i);
            k = Insert(45, b);
            byType[45].push_back(k);
        } else if (pick == 1) {
            KS7_OTSINSTRUMENTSETUPBUF b;
            b.rec.field0 = i;
            k = Insert(46, b);
            byType[46].push_back(k);
        } else if (pick == 2) {
            KS7_OTSCALIBRATION b;
            b.field0 = i;
            k = Insert(47, b);
            byType[47].push_back(k);
        } else {
            KS7_GPSREFERENCESTATIONBUF b;
            b.rec.field2 = uint16_t(rng() % 20);   // many duplicates
            k = Insert(54, b);
            byType[54].push_back(k);
            station[{b.rec.field2, k}] = k;
        }
    }
    // Along the record-number index, foreign tags are skipped, both directions.
    for (auto& [type, keys] : byType) {
        SCOPED_TRACE(type);
        std::vector<uint32_t> fwd, back;
        if (type == 45) {
            fwd = ReadAll<KS7_INSTRUMENTINFO, int>(handle, 45, 19, 3, 1, nullptr, nullptr);
            back = ReadAll<KS7_INSTRUMENTINFO, int>(handle, 45, 19, 4, 2, nullptr, nullptr);
        } else if (type == 46) {
            fwd = ReadAll<KS7_OTSINSTRUMENTSETUP, int>(handle, 46, 19, 3, 1, nullptr, nullptr);
            back = ReadAll<KS7_OTSINSTRUMENTSETUP, int>(handle, 46, 19, 4, 2, nullptr, nullptr);
        } else if (type == 47) {
            fwd = ReadAll<KS7_OTSCALIBRATION, int>(handle, 47, 19, 3, 1, nullptr, nullptr);
            back = ReadAll<KS7_OTSCALIBRATION, int>(handle, 47, 19, 4, 2, nullptr, nullptr);
        } else {
            fwd = ReadAll<KS7_GPSREFERENCESTATION, int>(handle, 54, 19, 3, 1, nullptr, nullptr);
            back = ReadAll<KS7_GPSREFERENCESTATION, int>(handle, 54, 19, 4, 2, nullptr, nullptr);
        }
        EXPECT_EQ(fwd, keys);
        std::vector<uint32_t> rev(keys.rbegin(), keys.rend());
        EXPECT_EQ(back, rev);
    }
    // Type 54 along its 16-bit key 1: ordered by value, then record number.
    std::vector<uint32_t> want;
    for (auto& [kv, k] : station) want.push_back(k);
    std::vector<uint16_t> values;
    auto got = ReadAll<KS7_GPSREFERENCESTATION, uint16_t>(
        handle, 54, 1, 3, 1, &values, [](const KS7_GPSREFERENCESTATION& r) { return r.field2; });
    EXPECT_EQ(got, want);
}

TEST_F(ProjectF, CallersInterleaveAndAFailedReadRestoresTheCaller) {
    ModelT<uint32_t> model;
    for (uint32_t i = 0; i < 60; ++i) {
        KS7_APPLICATIONBUF b;
        b.rec.applKind = (i * 7) % 5;
        b.rec.time = 100.0 + i;
        uint32_t k = Insert(42, b);
        model[{b.rec.applKind, k}] = k;
    }
    std::vector<uint32_t> want;
    for (auto& [kv, k] : model) want.push_back(k);
    // Two callers along key 1, alternating: each sees the whole sequence.
    KS7_APPLICATION a{}, b{};
    KS7_POSITION pa{0, 1}, pb{0, 1};
    std::vector<uint32_t> ga, gb;
    ASSERT_EQ(KS7_ReadApplication(handle, &a, &pa, 3, 0), 0u);
    ga.push_back(a.key);
    ASSERT_EQ(KS7_ReadApplication(handle, &b, &pb, 3, 0), 0u);
    gb.push_back(b.key);
    for (int i = 0; i < 200; ++i) {
        bool moreA = ga.size() < want.size(), moreB = gb.size() < want.size();
        if (!moreA && !moreB) break;
        if (moreA && (i % 3 != 2)) {
            ASSERT_EQ(KS7_ReadApplication(handle, &a, &pa, 1, 0), 0u);
            ga.push_back(a.key);
        }
        if (moreB && (i % 2 == 0)) {
            ASSERT_EQ(KS7_ReadApplication(handle, &b, &pb, 1, 0), 0u);
            gb.push_back(b.key);
        }
    }
    EXPECT_EQ(ga, want);
    EXPECT_EQ(gb, want);
    // After the last record: 3346, the caller's record and position as they were; then
    // the previous record.
    KS7_APPLICATION keep = a;
    KS7_POSITION keepPos = pa;
    EXPECT_EQ(KS7_ReadApplication(handle, &a, &pa, 1, 0), 3346u);
    EXPECT_EQ(std::memcmp(&keep, &a, sizeof a), 0);
    EXPECT_EQ(pa.recNo, keepPos.recNo);
    EXPECT_EQ(pa.keyNo, keepPos.keyNo);
    ASSERT_EQ(KS7_ReadApplication(handle, &a, &pa, 2, 0), 0u);
    EXPECT_EQ(a.key, want[want.size() - 2]);
    // Mode 0 reads the caller's record again.
    ASSERT_EQ(KS7_ReadApplication(handle, &a, &pa, 0, 0), 0u);
    EXPECT_EQ(a.key, want[want.size() - 2]);
    // Along key 2 (the time), in insertion order here.
    KS7_APPLICATION c{};
    KS7_POSITION pc{0, 2};
    ASSERT_EQ(KS7_ReadApplication(handle, &c, &pc, 3, 0), 0u);
    EXPECT_DOUBLE_EQ(c.time, 100.0);
    ASSERT_EQ(KS7_ReadApplication(handle, &c, &pc, 4, 0), 0u);
    EXPECT_DOUBLE_EQ(c.time, 159.0);
}

TEST_F(ProjectF, RestoreIsANoOpWhenCurrentAndSharesTheTablePosition) {
    KS7_APPLICATIONBUF b;
    b.rec.time = 5;
    Insert(42, b);
    b.rec.time = 6;
    Insert(42, b);
    KS7_APPLICATION a{};
    KS7_POSITION p{0, 19};
    ASSERT_EQ(KS7_ReadApplication(handle, &a, &p, 3, 0), 0u);
    KS7_TABLE* t = &Ctx()->tables[8];
    int32_t cur = t->curRecord;
    KS7_CACHESTATS before = KS7_BlockCacheStats(t);
    EXPECT_EQ(KS7_RestorePosition(42, &a, &p), 0u);
    KS7_CACHESTATS after = KS7_BlockCacheStats(t);
    EXPECT_EQ(t->curRecord, cur);
    EXPECT_EQ(before.hits + before.misses, after.hits + after.misses);
    // A lookup by key in between moves the table: mode 0 still reads the caller's record.
    uint32_t second = a.key + 1;
    ASSERT_EQ(KS7_FindByKey(42, &second), 0);
    KS7_APPLICATION again = a;
    ASSERT_EQ(KS7_ReadApplication(handle, &again, &p, 0, 0), 0u);
    EXPECT_EQ(again.key, a.key);
    EXPECT_DOUBLE_EQ(again.time, 5);
    // A double key that differs by 1e-7 counts as current.
    KS7_POSITION p2{0, 2};
    ASSERT_EQ(KS7_ReadApplication(handle, &a, &p2, 3, 0), 0u);
    a.time += 1e-7;
    before = KS7_BlockCacheStats(t);
    EXPECT_EQ(KS7_RestorePosition(42, &a, &p2), 0u);
    after = KS7_BlockCacheStats(t);
    EXPECT_EQ(before.hits + before.misses, after.hits + after.misses);
    // Record number 0 only sets the read key.
    KS7_POSITION p0{0, 2};
    Ctx()->readKeys[42] = 19;
    EXPECT_EQ(KS7_RestorePosition(42, &a, &p0), 0u);
    EXPECT_EQ(Ctx()->readKeys[42], 2u);

    // Table 12: a type-45 position on key 19 goes into the blocks of 46, 47 and 54.
    KS7_INSTRUMENTINFOBUF info;
    uint32_t k45 = Insert(45, info);
    KS7_OTSCALIBRATION cal;
    Insert(47, cal);
    KS7_INSTRUMENTINFO rec{};
    rec.key = k45;
    KS7_POSITION p45{k45, 19};
    ASSERT_EQ(KS7_RestorePosition(45, &rec, &p45), 0u);
    for (int type : {46, 47, 54}) {
        EXPECT_EQ(KS7_PositionBlockOf(Ctx(), type).recNo, k45) << type;
        EXPECT_EQ(KS7_PositionBlockOf(Ctx(), type).keyNo, 19) << type;
        EXPECT_EQ(std::memcmp(KS7_PositionBlockOf(Ctx(), type).key, &k45, 4), 0) << type;
    }
    // A key the type does not feed: 3347, the block still takes the position.
    KS7_POSITION bad{k45, 7};
    EXPECT_EQ(KS7_RestorePosition(45, &rec, &bad), 3347u);
    EXPECT_EQ(KS7_PositionBlockOf(Ctx(), 45).keyNo, 7);
    // A record deleted since: 3334.
    rec.key = k45 + 1000;
    KS7_POSITION gone{k45 + 1000, 19};
    EXPECT_EQ(KS7_RestorePosition(45, &rec, &gone), 3334u);
}

TEST_F(ProjectF, ProjectInfoReadsByMode) {
    KS7_PROJECTINFO r{};
    EXPECT_EQ(KS7_ReadProjectInfo(handle, &r, 3), 3346);
    KS7_PROJECTINFOBUF b;
    std::strcpy(b.rec.name, "A");
    Insert(5, b);
    std::strcpy(b.rec.name, "B");
    Insert(5, b);
    ASSERT_EQ(KS7_ReadProjectInfo(handle, &r, 3), 0);
    EXPECT_STREQ(r.name, "A");
    ASSERT_EQ(KS7_ReadProjectInfo(handle, &r, 1), 0);
    EXPECT_STREQ(r.name, "B");
    EXPECT_EQ(KS7_ReadProjectInfo(handle, &r, 1), 3346);
    EXPECT_EQ(KS7_ReadProjectInfo(handle, &r, 9), 3353);
}

TEST_F(ProjectF, FeatureRelationsAndCodeInstances) {
    // A feature relation looked up by the number of a feature: not found (the fix), so a
    // delete or update by that key cannot touch the feature.
    KS7_TABLE* t16 = Table(16);
    KS7_FIELD* features = KS7_FieldList(9);
    ASSERT_NE(features, nullptr);
    t16->recKind = 50;
    ASSERT_EQ(KS7_TblInsert(t16, features), 0);
    uint32_t feature = uint32_t(t16->curRecord);
    KS7_FEATURERELATION rel{};
    rel.field1 = 7;
    uint32_t relation = Insert(11, rel);
    EXPECT_EQ(KS7_FindByKey(11, &feature), 3347);
    EXPECT_EQ(KS7_FindByKey(11, &relation), 0);
    KS7_FEATURERELATION got{};
    KS7_POSITION pos{};
    got.field1 = 7;
    ASSERT_EQ(KS7_FindFeatureRelation(handle, &got, &pos, 127, 1), 0u);
    EXPECT_EQ(got.key, relation);
    EXPECT_EQ(pos.keyNo, 5);
    // Code instances and their attribute instances share table 14 and its blocks.
    std::vector<uint32_t> instances;
    for (uint32_t d : {4u, 2u, 4u, 9u}) {
        KS7_CODEINSTANCE ci{};
        ci.parentKind = 1;
        ci.field3 = d;
        instances.push_back(Insert(49, ci));
        KS7_CODEATTRIBUTEINSTANCE ai{};
        ai.field0 = instances.back();
        Insert(50, ai);
    }
    KS7_CODEINSTANCE ci{};
    KS7_POSITION p{0, 1};
    std::vector<uint32_t> byDescriptor;
    for (uint32_t r = KS7_ReadCodeInstance(handle, &ci, &p, 3, 0); r == 0; r = KS7_ReadCodeInstance(handle, &ci, &p, 1, 0))
        byDescriptor.push_back(ci.field3);
    EXPECT_EQ(byDescriptor, (std::vector<uint32_t>{2, 4, 4, 9}));
    KS7_CODEATTRIBUTEINSTANCE ai{};
    ai.field0 = instances[2];
    ASSERT_EQ(KS7_FindCodeAttributeInstance(handle, &ai, &p, 101, 1), 0u);
    EXPECT_EQ(ai.field0, instances[2]);
    EXPECT_EQ(KS7_PositionBlockOf(Ctx(), 49).recNo, ai.key);   // the table's blocks
    ai.field0 = 12345;
    EXPECT_EQ(KS7_FindCodeAttributeInstance(handle, &ai, &p, 101, 1), 3347u);
}
