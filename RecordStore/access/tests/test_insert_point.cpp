// Point inserts on real project tables in a private folder: abstract points, technical
// points joining their abstract point's record or getting their own, combined points, the
// class rule, measurement data without a store callback, and the spatial-index items.
#include "access/KS7_Delete.h"
#include "access/KS7_InsertPoint.h"
#include "access/KS7_MeasurementData.h"
#include "access/KS7_PointRead.h"
#include "access/KS7_UpdatePoint.h"

#include "project/KS7_Commit.h"
#include "project/KS7_GeometryStore.h"
#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "access/tests/spatial_items.h"
#include "project/tests/project_test_util.h"

#include "GMP_DataFile.h"
#include "GMP_QuadTreeIndex.h"
#include "GMP_QuadTreeSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace prjtest;
using spatialtest::ItemIds;

namespace {

struct PointF : OpenProjectF {
    KS7_POINTBUFFER Stored(uint32_t key) {
        KS7_SelectProject(handle);
        KS7_CurrentContext()->tables[1].curRecord = int32_t(key);
        EXPECT_EQ(KS7_LoadRecordBuffer(nullptr, 28, 0), 0);
        return KS7_CurrentContext()->point;
    }
    KS7_TECHPOINT Tech(uint32_t owner, uint8_t classA, uint8_t classB = 0) {
        KS7_TECHPOINT t{};
        t.abstractPointKey = owner;
        t.classA = classA;
        t.classB = classB;
        t.coordY = 100 + classA;
        t.coordX = 200 + classB;
        return t;
    }
    // The n-th point of a band moving east, positioned in slot 0; its key joins keys.
    void AddBandPoint(uint32_t n, std::set<uint32_t>& keys) {
        KS7_POINTCOMBI pc{};
        const std::string id = "T" + std::to_string(n);
        std::strcpy(pc.abstractPoint.pointId, id.c_str());
        pc.techPoint = Tech(0, 2, 0);
        pc.techPoint.positionType = 2;   // slot 0
        pc.techPoint.coordY = 600000.0 + 0.25 * n;
        pc.techPoint.coordX = 5500000.0 + 0.5 * (n % 200);
        ASSERT_EQ(KS7_AddPointCombi(handle, &pc, 0, 0), 0);
        keys.insert(pc.techPoint.key);
    }
};

TEST_F(PointF, TechnicalPointsJoinTheirAbstractPointOrGetRecordsOfTheirOwn) {
    KS7_ABSTRACTPOINT ap{};
    std::strcpy(ap.pointId, "P1");
    ASSERT_EQ(KS7_AddAbstractPoint(handle, &ap), 0);
    ASSERT_NE(ap.key, 0u);
    EXPECT_EQ(Stored(ap.key).flags, KS7_POINT_ABSTRACT);
    // The id exists: nothing is stored, the key stays 0.
    KS7_ABSTRACTPOINT again{};
    std::strcpy(again.pointId, "P1");
    EXPECT_EQ(KS7_AddAbstractPoint(handle, &again), 0);
    EXPECT_EQ(again.key, 0u);

    KS7_TECHPOINT t1 = Tech(ap.key, 1, 2);
    ASSERT_EQ(KS7_AddTechPoint(handle, &t1, 0, 0), 0);
    EXPECT_EQ(t1.key, ap.key);   // stored in the abstract point's record
    KS7_POINTBUFFER b = Stored(ap.key);
    EXPECT_EQ(b.flags, KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL);
    EXPECT_STREQ(b.pointKeyText, "P1\n1\n2");
    EXPECT_EQ(b.coordY, 101.0);

    KS7_TECHPOINT t2 = Tech(ap.key, 3);
    ASSERT_EQ(KS7_AddTechPoint(handle, &t2, 0, 0), 0);
    EXPECT_NE(t2.key, ap.key);
    b = Stored(t2.key);
    EXPECT_EQ(b.flags, KS7_POINT_TECHNICAL);
    EXPECT_EQ(b.abstractPointKey, ap.key);

    struct CaseT {
        uint8_t classA;
        int32_t want;
    };
    for (const CaseT& c : {CaseT{1, 3340}, CaseT{3, 3340}, CaseT{35, 0}, CaseT{35, 0}, CaseT{50, 0}}) {
        KS7_TECHPOINT t = Tech(ap.key, c.classA);
        EXPECT_EQ(KS7_AddTechPoint(handle, &t, 0, 0), c.want) << int(c.classA);
    }
    // No abstract point: 3350; measurement data without a store callback: 3334.
    KS7_TECHPOINT lost = Tech(999, 4);
    EXPECT_EQ(KS7_AddTechPoint(handle, &lost, 0, 0), 3350);
    KS7_TECHPOINT raw = Tech(ap.key, 5);
    const int data = 1;
    EXPECT_EQ(KS7_AddTechPoint(handle, &raw, &data, nullptr), 3334);
    raw.byte30 = 6;
    EXPECT_EQ(KS7_AddTechPoint(handle, &raw, 0, 0), 3334);
}

// Store and check callbacks of the test: the requests they were handed and a locator.
struct CallbackLogT {
    std::vector<KS7_MDBREQUEST> stores, checks;
    const void* data = nullptr;
    const void* context = nullptr;
    int32_t answer = 0;
};
CallbackLogT g_log;
int32_t StoreData(const void* context, const void* data, KS7_MDBREQUEST* request) {
    g_log.stores.push_back(*request);
    g_log.data = data;
    g_log.context = context;
    std::strcpy(request->extension, "GPS");
    request->offset = 64u * uint32_t(g_log.stores.size());
    return g_log.answer;
}
int32_t CheckData(void* output, const KS7_MDBREQUEST* request) {
    g_log.checks.push_back(*request);
    return output ? 1 : g_log.answer;
}
struct CallbacksT {
    void* words[3] = {reinterpret_cast<void*>(&StoreData), nullptr, reinterpret_cast<void*>(&CheckData)};
    CallbacksT() {
        g_log = CallbackLogT{};
        KS7_SetCallbackWords(words);
    }
    ~CallbacksT() { KS7_SetCallbackWords(nullptr); }
};

TEST_F(PointF, MeasurementDataGoToTheStoreCallbackAndItsLocatorIsStored) {
    CallbacksT callbacks;
    const int data = 7, context = 8;
    KS7_POINTCOMBI pc{};
    std::strcpy(pc.abstractPoint.pointId, "G1");
    pc.techPoint = Tech(0, 2);
    ASSERT_EQ(KS7_AddPointCombi(handle, &pc, &data, &context), 0);
    ASSERT_EQ(g_log.stores.size(), 1u);
    EXPECT_EQ(g_log.data, &data);
    EXPECT_EQ(g_log.context, &context);
    EXPECT_STREQ(reinterpret_cast<const char*>(g_log.stores[0].reserved + 4), "G1");
    EXPECT_EQ(g_log.stores[0].stem[0], 0);
    // The request carries the record number the new point got, not the 0 it came with.
    auto recNoOf = [](const KS7_MDBREQUEST& r) {
        return uint32_t(r.reserved[0]) | uint32_t(r.reserved[1]) << 8 | uint32_t(r.reserved[2]) << 16 |
               uint32_t(r.reserved[3]) << 24;
    };
    EXPECT_NE(pc.techPoint.key, 0u);
    EXPECT_EQ(recNoOf(g_log.stores[0]), pc.techPoint.key);
    EXPECT_EQ(pc.techPoint.value32, 64u);
    EXPECT_EQ(std::string(pc.techPoint.code33, 3), "GPS");
    KS7_POINTBUFFER b = Stored(pc.techPoint.key);
    EXPECT_EQ(b.value32, 64u);
    EXPECT_EQ(std::string(b.code33, 3), "GPS");
    // A technical point of its own with data; position type 6 calls without taking a locator.
    KS7_TECHPOINT t = Tech(pc.abstractPoint.key, 4);
    ASSERT_EQ(KS7_AddTechPoint(handle, &t, &data, nullptr), 0);
    EXPECT_EQ(t.value32, 128u);
    EXPECT_NE(t.key, pc.abstractPoint.key);
    EXPECT_EQ(recNoOf(g_log.stores[1]), t.key);
    // Refusals come before the store: a combined point whose id is taken, with a free
    // requested key or none, hands nothing over.
    for (uint32_t requested : {0u, 900u}) {
        KS7_POINTCOMBI dup{};
        std::strcpy(dup.abstractPoint.pointId, "G1");
        dup.abstractPoint.key = requested;
        dup.techPoint = Tech(0, 2);
        EXPECT_EQ(KS7_AddPointCombi(handle, &dup, &data, &context), 3340) << requested;
        EXPECT_EQ(g_log.stores.size(), 2u) << requested;
    }
    KS7_TECHPOINT six = Tech(pc.abstractPoint.key, 5);
    six.byte30 = 6;
    ASSERT_EQ(KS7_AddTechPoint(handle, &six, nullptr, nullptr), 0);
    ASSERT_EQ(g_log.stores.size(), 3u);
    EXPECT_EQ(uint8_t(g_log.stores[2].stem[KS7_MDB_FLAGS_OFFSET + 1]), 5);
    EXPECT_EQ(six.value32, 0u);
    // A point that names stored data is put to the check callback; its refusal is 3334.
    KS7_TECHPOINT named = Tech(pc.abstractPoint.key, 6);
    named.value32 = 64;
    std::memcpy(named.code33, "GPS", 3);
    ASSERT_EQ(KS7_AddTechPoint(handle, &named, nullptr, nullptr), 0);
    ASSERT_EQ(g_log.checks.size(), 1u);
    EXPECT_EQ(g_log.checks[0].offset, 64u);
    EXPECT_STREQ(g_log.checks[0].extension, "GPS");
    EXPECT_NE(g_log.checks[0].stem[0], 0);
    g_log.answer = 1;
    KS7_TECHPOINT refused = Tech(pc.abstractPoint.key, 7);
    refused.value32 = 64;
    std::memcpy(refused.code33, "GPS", 3);
    EXPECT_EQ(KS7_AddTechPoint(handle, &refused, nullptr, nullptr), 3334);
    EXPECT_EQ(KS7_AddTechPoint(handle, &refused, &data, nullptr), 3334);
    // An update hands new data of a point without a locator over; a failing callback
    // leaves the locator as it was and the update stands.
    g_log.answer = 0;
    KS7_TECHPOINT u = Tech(pc.abstractPoint.key, 9);
    ASSERT_EQ(KS7_AddTechPoint(handle, &u, nullptr, nullptr), 0);
    u.coordZ = 5;
    const size_t before = g_log.stores.size();
    ASSERT_EQ(KS7_UpdateTechPoint(handle, &u, &data, nullptr), 0);
    EXPECT_EQ(g_log.stores.size(), before + 1);
    EXPECT_EQ(Stored(u.key).value32, 64u * (before + 1));
    EXPECT_EQ(Stored(u.key).coordZ, 5);
}

TEST_F(PointF, CombinedPointsAreOneRecordAndIdsAreUnique) {
    KS7_POINTCOMBI pc{};
    std::strcpy(pc.abstractPoint.pointId, "C1");
    pc.techPoint = Tech(0, 2);
    ASSERT_EQ(KS7_AddPointCombi(handle, &pc, 0, 0), 0);
    EXPECT_EQ(pc.abstractPoint.key, pc.techPoint.key);
    EXPECT_EQ(pc.techPoint.abstractPointKey, pc.abstractPoint.key);
    EXPECT_STREQ(pc.abstractPoint.pointId, "C1");
    EXPECT_EQ(Stored(pc.abstractPoint.key).flags, KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL);
    KS7_POINTCOMBI dup = pc;
    dup.abstractPoint.key = dup.techPoint.key = 0;
    EXPECT_EQ(KS7_AddPointCombi(handle, &dup, 0, 0), 3340);
    std::memset(dup.abstractPoint.pointId, 'x', 49);
    dup.abstractPoint.pointId[49] = 0;
    EXPECT_EQ(KS7_AddPointCombi(handle, &dup, 0, 0), 3334);   // 49 characters
    // A reserved key is used as given; a taken one refused.
    KS7_POINTCOMBI k{};
    ASSERT_EQ(KS7_GetPrimaryKeyPoint(handle, &k), 0);
    uint32_t reserved = k.abstractPoint.key;
    std::strcpy(k.abstractPoint.pointId, "C2");
    ASSERT_EQ(KS7_AddPointCombi(handle, &k, 0, 0), 0);
    EXPECT_EQ(k.abstractPoint.key, reserved);
    std::strcpy(k.abstractPoint.pointId, "C3");
    EXPECT_EQ(KS7_AddPointCombi(handle, &k, 0, 0), 3340);
}

TEST_F(PointF, TransformationSetAndProjectInformationReferencesAndTheCount) {
    KS7_ABSTRACTPOINT ap{};
    std::strcpy(ap.pointId, "W");
    ASSERT_EQ(KS7_AddAbstractPoint(handle, &ap), 0);
    KS7_TECHPOINT t = Tech(ap.key, 1);
    t.word6 = 7;   // no transformation set
    EXPECT_EQ(KS7_AddTechPoint(handle, &t, 0, 0), 3350);
    KS7_TRANSFORMATIONSET set{};
    std::strcpy(set.name, "S");
    ASSERT_EQ(KS7_AddTransformationSet(handle, &set), 0);
    t.word6 = uint16_t(set.key);
    t.word5 = 3;   // no project information record
    EXPECT_EQ(KS7_AddTechPoint(handle, &t, 0, 0), 3350);

    // A project information record counts the technical points that name it.
    KS7_SelectProject(handle);
    if (KS7_OpenTable(0) != 0) {
        ASSERT_EQ(KS7_CreateTable(0), 0);
    }
    KS7_PROJECT* c = KS7_CurrentContext();
    c->projectInfo = KS7_PROJECTINFOBUF{};
    std::strcpy(c->projectInfo.rec.name, "INFO");
    ASSERT_EQ(KS7_InsertRecord(0, KS7_FieldList(5)), 0);
    uint16_t info = uint16_t(c->tables[0].curRecord);
    t.word5 = info;
    ASSERT_EQ(KS7_AddTechPoint(handle, &t, 0, 0), 0);
    KS7_TECHPOINT t2 = Tech(ap.key, 2);
    t2.word5 = info;
    ASSERT_EQ(KS7_AddTechPoint(handle, &t2, 0, 0), 0);
    KS7_SelectProject(handle);
    c->tables[0].curRecord = info;
    ASSERT_EQ(KS7_TblReadCurrent(&c->tables[0], KS7_FieldList(5)), 0);
    EXPECT_EQ(c->projectInfo.field5, 2u);
}

TEST_F(PointF, TechnicalPointDeletesLeaveTheAbstractPointAndTheirItemsGo) {
    ASSERT_EQ(KS7_SetPointOption(handle, 1), 0);
    KS7_ABSTRACTPOINT ap{};
    std::strcpy(ap.pointId, "D");
    ASSERT_EQ(KS7_AddAbstractPoint(handle, &ap), 0);
    KS7_TECHPOINT joined = Tech(ap.key, 1);
    joined.positionType = 2;
    ASSERT_EQ(KS7_AddTechPoint(handle, &joined, 0, 0), 0);
    KS7_TECHPOINT own = Tech(ap.key, 2);
    own.positionType = 2;
    std::memcpy(own.code33, "GPS", 3);   // a stored locator: the delete still stands
    own.value32 = 0;
    ASSERT_EQ(KS7_AddTechPoint(handle, &own, 0, 0), 0);
    own.value32 = 9;
    GMP::QuadTreeIndexC* tree = KS7_SpatialIndex(0);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(ItemIds(tree), (std::set<uint32_t>{joined.key, own.key}));

    // A point result names the joined technical point: refused, nothing changes.
    KS7_APPLICATION app{};
    std::strcpy(app.applId, "A");
    ASSERT_EQ(KS7_AddApplication(handle, &app), 0);
    KS7_POINTRESULT res{};
    std::strcpy(res.roleName, "R");
    res.applicationKey = app.key;
    res.pointKey = joined.key;
    ASSERT_EQ(KS7_AddPointResult(handle, &res), 0);
    KS7_TECHPOINT del{};
    del.key = joined.key;
    EXPECT_EQ(KS7_DelByKeyTechPoint(handle, &del), 3350);
    EXPECT_EQ(ItemIds(tree), (std::set<uint32_t>{joined.key, own.key}));
    ASSERT_EQ(KS7_DelByKeyPointResult(handle, &res), 0);

    del.key = own.key;
    ASSERT_EQ(KS7_DelByKeyTechPoint(handle, &del), 0);
    EXPECT_EQ(del.coordY, own.coordY);
    del.key = joined.key;
    ASSERT_EQ(KS7_DelByKeyTechPoint(handle, &del), 0);
    EXPECT_TRUE(ItemIds(tree).empty());
    KS7_POINTBUFFER b = Stored(ap.key);   // the abstract point stays, alone
    EXPECT_EQ(b.flags, KS7_POINT_ABSTRACT);
    EXPECT_STREQ(b.pointKeyText, "D\n0\n0");
    EXPECT_EQ(KS7_DelByKeyTechPoint(handle, &del), 3347);
    KS7_SelectProject(handle);
    KS7_CurrentContext()->tables[1].curRecord = int32_t(own.key);
    EXPECT_NE(KS7_LoadRecordBuffer(nullptr, 28, 0), 0);   // its own record is gone
}

TEST_F(PointF, AnAbstractPointGoesOnlyWhenNothingNamesIt) {
    KS7_ABSTRACTPOINT ap{};
    std::strcpy(ap.pointId, "A");
    ASSERT_EQ(KS7_AddAbstractPoint(handle, &ap), 0);
    KS7_TECHPOINT joined = Tech(ap.key, 1);
    ASSERT_EQ(KS7_AddTechPoint(handle, &joined, 0, 0), 0);
    KS7_TECHPOINT own = Tech(ap.key, 2);
    ASSERT_EQ(KS7_AddTechPoint(handle, &own, 0, 0), 0);
    KS7_ABSTRACTPOINT del{};
    del.key = ap.key;
    EXPECT_EQ(KS7_DelByKeyAbstractPoint(handle, &del), 3350);   // both halves name it
    KS7_TECHPOINT t{};
    t.key = joined.key;
    ASSERT_EQ(KS7_DelByKeyTechPoint(handle, &t), 0);
    EXPECT_EQ(KS7_DelByKeyAbstractPoint(handle, &del), 3350);   // its own record still does
    t.key = own.key;
    ASSERT_EQ(KS7_DelByKeyTechPoint(handle, &t), 0);

    // A code instance of owner kind 1 names it too.
    KS7_SelectProject(handle);
    if (KS7_OpenTable(14) != 0) {
        ASSERT_EQ(KS7_CreateTable(14), 0);
    }
    KS7_PROJECT* c = KS7_CurrentContext();
    c->codeInstanceRow = KS7_CODEINSTANCE{};
    c->codeInstanceRow.parentKind = 1;
    c->codeInstanceRow.parentKey = ap.key;
    c->tables[14].recKind = 46;
    ASSERT_EQ(KS7_InsertRecord(14, KS7_FieldList(49)), 0);
    int32_t instance = c->tables[14].curRecord;
    EXPECT_EQ(KS7_DelByKeyAbstractPoint(handle, &del), 3350);
    KS7_SelectProject(handle);
    c->tables[14].curRecord = instance;
    ASSERT_EQ(KS7_DeleteRecord(14, KS7_FieldList(49)), 0);

    ASSERT_EQ(KS7_DelByKeyAbstractPoint(handle, &del), 0);
    EXPECT_STREQ(del.pointId, "A");   // the stored abstract point comes back
    EXPECT_EQ(KS7_DelByKeyAbstractPoint(handle, &del), 3347);
}

TEST_F(PointF, IndexedPointsHaveOneItemAndAFailedWriteLeavesNone) {
    ASSERT_EQ(KS7_SetPointOption(handle, 1), 0);
    KS7_POINTCOMBI pc{};
    std::strcpy(pc.abstractPoint.pointId, "I1");
    pc.techPoint = Tech(0, 2, 0);
    pc.techPoint.positionType = 2;   // slot 0
    EXPECT_EQ(KS7_PointIndexSlot(&pc.techPoint), 0);
    ASSERT_EQ(KS7_AddPointCombi(handle, &pc, 0, 0), 0);
    GMP::QuadTreeIndexC* tree = KS7_SpatialIndex(0);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(ItemIds(tree), std::set<uint32_t>{pc.techPoint.key});

    // The write fails (a read-only table): the item goes again.
    KS7_POINTCOMBI fail{};
    std::strcpy(fail.abstractPoint.pointId, "I2");
    fail.techPoint = Tech(0, 2, 0);
    fail.techPoint.positionType = 2;
    KS7_CurrentContext()->tables[1].access = 1;
    EXPECT_NE(KS7_AddPointCombi(handle, &fail, 0, 0), 0);
    KS7_CurrentContext()->tables[1].access = 2;
    EXPECT_EQ(ItemIds(tree), std::set<uint32_t>{pc.techPoint.key});
    // The write fails after the item went in (project mode 5, a point-id entry already
    // names the next number): the item goes again with the record.
    KS7_PROJECT* c = KS7_CurrentContext();
    KS7_TABLE* t = &c->tables[1];
    c->projectMode = 5;
    char stale[] = "I2\n2\n0";
    ASSERT_EQ(KS7_PointIdEntry(t, stale, t->nextRecNo, true, KS7_FieldList(28)), 0);
    EXPECT_NE(KS7_AddPointCombi(handle, &fail, 0, 0), 0);
    EXPECT_EQ(ItemIds(tree), std::set<uint32_t>{pc.techPoint.key});
    EXPECT_NE(KS7_TblFind(t, 1, "I2\n2\n0", 'N', 1), 0);
    // Class 50 is never indexed.
    KS7_TECHPOINT never = Tech(0, 50);
    never.positionType = 2;
    EXPECT_EQ(KS7_PointIndexSlot(&never), 5);
}

// What read answers in a fresh process that opens the closed project of entry exclusively
// (read gets its handle); false when the process cannot open it or send the answer.
bool ReadInFreshProcess(const KS7_JOB& entry, const std::function<std::string(uint16_t)>& read, std::string* all) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::close(fds[0]);
        KS7_JOB e = entry;
        uint16_t h = 0;
        if (KS7_Open(&e, &h, 'E') != 0) ::_exit(2);
        const std::string out = read(h);
        KS7_Close(h);
        for (size_t at = 0; at < out.size();) {
            const ssize_t w = ::write(fds[1], out.data() + at, out.size() - at);
            if (w <= 0) ::_exit(3);
            at += size_t(w);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    all->clear();
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) all->append(buf, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What a fresh process reads of the point table of the fixture's closed project: its record
// count and its counters of record numbers, every entry of every key (record number and key
// bytes, in key order) and every record image.
std::string FreshReadOfPointTable(const KS7_JOB& entry) {
    std::string all;
    const bool read = ReadInFreshProcess(entry, [](uint16_t) {
        if (KS7_OpenTable(1) != 0) return std::string("no table");
        KS7_TABLE* t = &KS7_CurrentContext()->tables[1];
        if (KS7_TblGetRecCount(t) != 0) return std::string("no count");
        std::string out = "records " + std::to_string(t->recNo) + ", next number " + std::to_string(t->nextRecNo) +
                          ", free numbers " + std::to_string(t->freeRecNos) + "\n";
        std::vector<uint8_t> image(1 << 16);
        for (int32_t k = 1; k <= 21; ++k) {
            out += "key " + std::to_string(k) + ":";
            int32_t s = KS7_TblStep(t, k, 3);
            for (; s == 0; s = KS7_TblStep(t, k, 1)) {
                const int32_t recNo = t->curRecord;
                const int32_t size = std::max(0, KS7_FieldSizeBounded(t->keyTypes[k], t->keyBuf, 255));
                out += " " + std::to_string(recNo) + "=" +
                       std::string(reinterpret_cast<const char*>(t->keyBuf), size_t(size));
                KS7_RECORDREF ref;
                if (k == KS7_KEY_RECORDS &&
                    KS7_TblRecordImage(t, recNo, image.data(), uint32_t(image.size()), &ref) == 0 && ref.image)
                    out += "[" + std::string(reinterpret_cast<const char*>(ref.image), size_t(ref.len)) + "]";
                t->curRecord = recNo;
            }
            out += " end " + std::to_string(s) + "\n";
        }
        return out;
    }, &all);
    return read ? all : "no fresh read";
}

// In project mode 5 a combined insert writes the point-id entry last. A damaged point-id
// tree (an entry of the id naming the record number the insert takes, a record that is not
// there) makes that entry fail: the record goes again with all its entries, in every write
// mode (those whose updates end with a flush at most write the entry in the record's
// bracket, the others in one of its own), and the insert answers the taken id. A fresh
// process then reads the table as it read it before the insert, the damage included, but for
// the record number the insert took: it is free, as after any delete.
TEST_F(PointF, AFailedPointIdEntryLeavesTheTableAsAFreshReadSawItBefore) {
    const auto reopen = [&] {
        ASSERT_EQ(KS7_Open(&entry, &handle, 'E'), 0);
        KS7_CurrentContext()->projectMode = 5;
    };
    const auto close = [&] {
        ASSERT_EQ(KS7_Close(handle), 0);
        handle = 0;
    };
    KS7_CurrentContext()->projectMode = 5;
    for (const int32_t mode : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(mode);
        for (int i = 0; i < 40; ++i) {
            KS7_POINTCOMBI pc{};
            std::snprintf(pc.abstractPoint.pointId, sizeof pc.abstractPoint.pointId, "M%dP%02d", mode, i);
            pc.techPoint = Tech(0, uint8_t(i % 3));
            ASSERT_EQ(KS7_AddPointCombi(handle, &pc, 0, 0), 0);
        }
        KS7_TABLE* t = &KS7_CurrentContext()->tables[1];
        char stale[32];
        std::snprintf(stale, sizeof stale, "M%dX\n2\n0", mode);
        const int32_t taken = t->nextRecNo, free = t->freeRecNos;
        ASSERT_EQ(KS7_PointIdEntry(t, stale, taken, true, KS7_FieldList(28)), 0);
        close();
        const std::string before = FreshReadOfPointTable(entry);
        ASSERT_NE(before.find(std::to_string(taken) + "=" + stale), std::string::npos) << before;
        // The record number taken is given back to the free ones (key 18), as by any delete.
        std::string expected = before;
        const auto replace = [&](const std::string& from, const std::string& to) {
            ASSERT_NE(expected.find(from), std::string::npos) << from << " in " << before;
            expected.replace(expected.find(from), from.size(), to);
        };
        replace(", next number " + std::to_string(taken) + ", free numbers " + std::to_string(free) + "\n",
                ", next number " + std::to_string(taken + 1) + ", free numbers " + std::to_string(free + 1) + "\n");
        const size_t key18 = expected.find("key 18:");
        ASSERT_NE(key18, std::string::npos);
        expected.insert(expected.find(" end ", key18), " " + std::to_string(taken) + "=" + std::string(1, '\0'));

        reopen();
        ASSERT_EQ(KS7_OpenTable(1), 0);
        t = &KS7_CurrentContext()->tables[1];
        // Write modes 0, 1 and 3 are the security levels 2, 1 and 0; 2 and 4 are set on the table.
        if (mode == 0 || mode == 1 || mode == 3)
            ASSERT_EQ(KS7_SetSecurityLevel(handle, mode == 0 ? 2 : mode == 1 ? 1 : 0), 0);
        else
            ASSERT_EQ(KS7_TblSetWriteMode(t, mode), 0);
        ASSERT_EQ(t->writeMode, mode);
        KS7_POINTCOMBI fail{};
        std::snprintf(fail.abstractPoint.pointId, sizeof fail.abstractPoint.pointId, "M%dX", mode);
        fail.techPoint = Tech(0, 2);
        EXPECT_EQ(KS7_AddPointCombi(handle, &fail, 0, 0), 3340);
        EXPECT_EQ(t->curRecord, -1);
        close();
        EXPECT_EQ(FreshReadOfPointTable(entry), expected);
        reopen();
    }
}

}  // namespace

TEST_F(PointF, LogicalDeletesKeepThePointsWithTheirDeletedBits) {
    KS7_ABSTRACTPOINT ap{};
    std::strcpy(ap.pointId, "L");
    ASSERT_EQ(KS7_AddAbstractPoint(handle, &ap), 0);
    KS7_TECHPOINT joined = Tech(ap.key, 1);
    ASSERT_EQ(KS7_AddTechPoint(handle, &joined, 0, 0), 0);
    KS7_ABSTRACTPOINT del{};
    del.key = ap.key;
    EXPECT_EQ(KS7_DeleteAbstractPoint(handle, &del), 3350);   // a live technical point
    KS7_TECHPOINT t{};
    t.key = joined.key;
    ASSERT_EQ(KS7_DeleteTechnicalPoint(handle, &t), 0);
    EXPECT_EQ(t.status & 1, 1u);
    KS7_POINTBUFFER b = Stored(ap.key);
    EXPECT_EQ(b.status & 1, 1u);
    EXPECT_EQ(b.flags & KS7_POINT_DELETED, 0);
    EXPECT_EQ(b.coordY, joined.coordY);
    // Only deleted technical points left: the logical delete goes through, the physical one not.
    ASSERT_EQ(KS7_DeleteAbstractPoint(handle, &del), 0);
    EXPECT_EQ(del.flags & KS7_POINT_DELETED, KS7_POINT_DELETED);
    b = Stored(ap.key);
    EXPECT_EQ(b.flags & KS7_POINT_DELETED, KS7_POINT_DELETED);
    EXPECT_NE(b.flags & KS7_POINT_TECHNICAL, 0);   // the technical half stays
    EXPECT_EQ(KS7_DelByKeyAbstractPoint(handle, &del), 3350);
    KS7_ABSTRACTPOINT none{};
    none.key = ap.key + 100;
    EXPECT_EQ(KS7_DeleteAbstractPoint(handle, &none), 3347);
    KS7_TECHPOINT noneT{};
    noneT.key = ap.key + 100;
    EXPECT_EQ(KS7_DeleteTechnicalPoint(handle, &noneT), 3347);
    // By type: 28 changes nothing, other types are refused.
    EXPECT_EQ(KS7_DelByKeyPoint(handle, 28, &del), 0);
    EXPECT_EQ(KS7_DelByKeyPoint(handle, 9, &del), 3353);
    EXPECT_EQ(KS7_DelByKeyPoint(handle, 6, &del), 3350);
}

TEST(IndexSlots, KindAndSubKindChooseTheTree) {
    struct C {
        uint32_t kind, subKind;
        uint8_t slot;
    };
    const C cases[] = {{2, 0, 0}, {3, 1, 1}, {3, 2, 2}, {2, 1, 5}, {3, 0, 5}, {1, 0, 5}, {3, 3, 5}, {0, 0, 5}};
    for (const C& c : cases) {
        EXPECT_EQ(KS7_FeatureIndexSlot(&c.kind, &c.subKind), c.slot) << c.kind << " " << c.subKind;
        KS7_TECHPOINT p{};
        p.positionType = uint8_t(c.kind);
        p.classB = uint8_t(c.subKind);
        EXPECT_EQ(KS7_PointIndexSlot(&p), c.slot);
        p.classA = 50;   // never indexed
        EXPECT_EQ(KS7_PointIndexSlot(&p), 5);
    }
    uint32_t k = 2;
    EXPECT_EQ(KS7_FeatureIndexSlot(&k, nullptr), 5);
}

// The id part of a key text and the search text of an id, against the text cut at its first
// line feed and then to the room given: ids short and long, with and without the classes
// behind them, a line feed first, bytes above 127, and room for fewer bytes than the id has.
TEST(PointKeyTexts, TheIdPartAndTheSearchTextAreTheTextUpToItsLineFeed) {
    const std::string longId(60, 'X');
    const std::string texts[] = {"",           "P1",       "P1\n17\n2", "\n3\n0",          "A\nB\nC",
                                 "\x80\xff\n1", "P0001234", "abcdefg",   longId,            longId.substr(0, 48) + "\n9\n99",
                                 "\x01",       "A\t\n0\n0"};
    const size_t sizes[] = {KS7_POINT_KEY_SIZE, 9, 8, 3, 2};
    for (const std::string& text : texts) {
        const std::string id = text.substr(0, text.find('\n'));
        for (const size_t size : sizes) {
            char out[KS7_POINT_KEY_SIZE + 8];
            std::memset(out, '#', sizeof out);
            KS7_PointIdOf(text.c_str(), out, size);
            EXPECT_EQ(std::string(out), id.substr(0, size - 1)) << text << " " << size;
            std::memset(out, '#', sizeof out);
            const size_t n = KS7_PointIdSearchText(text.c_str(), out, size);
            EXPECT_EQ(n, std::min(id.size(), size - 2)) << text << " " << size;
            EXPECT_EQ(std::string(out), id.substr(0, size - 2) + "\n") << text << " " << size;
        }
    }
}

// The search text of a stored id read a word at a time is the one the byte walk gives: ids of
// every length up to 48, each ended by its NUL or by a line feed at every place, of bytes
// that lie next to the line feed and the NUL (and those with the high bit set), with bytes
// behind the NUL that the walk never reads; and ids longer than ValidId lets through, up to
// a field without a NUL, which the byte walk cuts to fit.
TEST(PointKeyTexts, TheSearchTextOfAStoredIdReadByWordsIsTheBytewiseOne) {
    const char fills[] = {'P', '\x09', '\x0b', '\x01', '\x8a', '\x80', '\xff', '0'};
    for (size_t length = 0; length <= sizeof KS7_ABSTRACTPOINT::pointId; ++length)
        for (const char fill : fills)
            for (size_t feed = 0; feed <= length; ++feed) {
                char id[sizeof KS7_ABSTRACTPOINT::pointId];
                std::memset(id, '\n', sizeof id);   // behind the NUL: line feeds the walk never reaches
                std::memset(id, fill, length);
                if (length < sizeof id) id[length] = 0;
                if (feed < length) id[feed] = '\n';
                char slow[KS7_POINT_KEY_SIZE], fast[KS7_POINT_KEY_SIZE];
                const size_t n = KS7_PointIdSearchText(id, slow, sizeof slow);
                ASSERT_EQ(KS7_PointIdSearchTextOfId(id, fast), n) << length << " " << int(fill) << " " << feed;
                EXPECT_EQ(std::memcmp(fast, slow, n + 2), 0) << length << " " << int(fill) << " " << feed;
            }
}

namespace {

// The object records of data files written while fn runs (content writes only): id and count.
template <class F>
std::map<int32_t, uint32_t> DataWritesDuring(F&& fn) {
    std::map<int32_t, uint32_t> writes;
    GMP::DataFileCounts().pContext = &writes;
    GMP::DataFileCounts().pfnOnWrite = [](void* p, int32_t id, uint32_t n) {
        if (n) ++(*static_cast<std::map<int32_t, uint32_t>*>(p))[id];
    };
    fn();
    GMP::DataFileCounts().pfnOnWrite = nullptr;
    GMP::DataFileCounts().pContext = nullptr;
    return writes;
}

}  // namespace

// Within a storage transaction the positioned inserts write nothing of the spatial index:
// the commit writes each changed set collection, node block and header once, a few records
// for hundreds of points. An abort drops the uncommitted items. Each round's items are all
// found after its commit, by a tree loaded again from the file.
TEST_F(PointF, InsideATransactionTheCommitWritesTheSpatialIndexOnce) {
    ASSERT_EQ(KS7_SetPointOption(handle, 1), 0);
    std::set<uint32_t> committed;
    uint32_t made = 0;
    auto insert = [&](std::set<uint32_t>& keys) { AddBandPoint(++made, keys); };
    // The first point, outside any transaction, makes the index (and saves it at once); the
    // loaded tree defers from the start of the transaction on.
    insert(committed);
    ASSERT_NE(KS7_SpatialIndex(0), nullptr);
    EXPECT_FALSE(KS7_SpatialIndex(0)->IsSaveDeferred());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(KS7_OnStartTransaction(handle), 0);
        std::set<uint32_t> keys;
        const auto during = DataWritesDuring([&] {
            for (int i = 0; i < 400; ++i) insert(keys);
        });
        GMP::QuadTreeIndexC* tree = KS7_SpatialIndex(0);
        ASSERT_NE(tree, nullptr);
        EXPECT_TRUE(tree->IsSaveDeferred());
        // Only the set manager's header, when its first collection is added.
        std::map<int32_t, uint32_t> rest = during;
        rest.erase(tree->GetBody()->pPointSets->GetHeaderObject().GetId());
        EXPECT_TRUE(rest.empty()) << rest.size() << " records written by the inserts";
        const auto at = DataWritesDuring([&] { ASSERT_EQ(KS7_OnCommitTransaction(handle), 0); });
        for (const auto& [obj, n] : at) EXPECT_EQ(n, 1u) << "object " << obj;
        // Index header, two manager headers, the slot's header object, the node chain and
        // the collections of the changed sets: far fewer than the points.
        EXPECT_GE(at.size(), 2u);
        EXPECT_LE(at.size(), 12u);
        committed.insert(keys.begin(), keys.end());
        ASSERT_EQ(KS7_LoadSpatialIndex(0), 0);
        EXPECT_EQ(ItemIds(KS7_SpatialIndex(0)), committed);
    }
    // Aborted: the items of the transaction are gone with it.
    ASSERT_EQ(KS7_OnStartTransaction(handle), 0);
    std::set<uint32_t> dropped;
    for (int i = 0; i < 100; ++i) insert(dropped);
    EXPECT_EQ(ItemIds(KS7_SpatialIndex(0)).size(), committed.size() + dropped.size());
    ASSERT_EQ(KS7_OnAbortTransaction(handle), 0);
    ASSERT_EQ(KS7_LoadSpatialIndex(0), 0);
    EXPECT_EQ(ItemIds(KS7_SpatialIndex(0)), committed);
    // Outside a transaction a loaded tree saves as its write mode says again.
    EXPECT_FALSE(KS7_SpatialIndex(0)->IsSaveDeferred());
}

// A commit whose spatial index cannot be saved fails, and so does every commit after it
// until the transaction is aborted: the records never reach the job without their index
// items, nor beside a half-saved tree. The abort leaves the job as the last commit made it.
TEST_F(PointF, ACommitThatCannotSaveTheIndexFailsUntilTheAbort) {
    ASSERT_EQ(KS7_SetPointOption(handle, 1), 0);
    uint32_t made = 0;
    auto insert = [&](std::set<uint32_t>& keys) { AddBandPoint(++made, keys); };
    std::set<uint32_t> committed, lost;
    ASSERT_EQ(KS7_OnStartTransaction(handle), 0);
    for (int i = 0; i < 50; ++i) insert(committed);
    ASSERT_EQ(KS7_OnCommitTransaction(handle), 0);
    ASSERT_EQ(KS7_OnStartTransaction(handle), 0);
    for (int i = 0; i < 50; ++i) insert(lost);
    // The context loses its index file: the loaded tree cannot be saved at the commit (and
    // is dropped). The commits after it have no tree left to save and must fail all the same.
    KS7_PROJECT* c = KS7_CurrentContext();
    GMP::DataFileC* file = c->spatialIndexFile;
    ASSERT_NE(file, nullptr);
    c->spatialIndexFile = nullptr;
    EXPECT_EQ(KS7_OnCommitTransaction(handle), KS7_RC_CREATE_FAILED);
    c->spatialIndexFile = file;
    EXPECT_EQ(KS7_SpatialIndex(0), nullptr);
    EXPECT_EQ(KS7_OnCheckPointTransaction(handle), KS7_RC_CREATE_FAILED);
    EXPECT_EQ(KS7_OnCommitTransaction(handle), KS7_RC_CREATE_FAILED);
    ASSERT_EQ(KS7_OnAbortTransaction(handle), 0);
    ASSERT_EQ(KS7_LoadSpatialIndex(0), 0);
    EXPECT_EQ(ItemIds(KS7_SpatialIndex(0)), committed);
    // The project works on: the next transaction commits with its items.
    ASSERT_EQ(KS7_OnStartTransaction(handle), 0);
    std::set<uint32_t> later;
    for (int i = 0; i < 10; ++i) insert(later);
    ASSERT_EQ(KS7_OnCommitTransaction(handle), 0);
    committed.insert(later.begin(), later.end());
    ASSERT_EQ(KS7_LoadSpatialIndex(0), 0);
    EXPECT_EQ(ItemIds(KS7_SpatialIndex(0)), committed);
}

// A point id is found whatever longer ids share its start: "A\x01" and "A\t" (bytes below
// the line feed that ends the id in the key text) sort before "A\n...", and an id with a
// line feed is the id up to it. Each insert answers as a model of the stored ids says, and
// a fresh process reading the job finds each id once.
TEST_F(PointF, AnIdIsFoundBesideLongerIdsThatShareItsStart) {
    std::map<std::string, int> model;   // id (up to its first line feed) -> points stored
    struct CaseT {
        const char* id;
        bool combined;   // or an abstract point
    } cases[] = {
        {"A\x01", true}, {"A", true},    {"A", true},     {"A", false},   {"A\t", true},
        {"A", true},     {"A\nB", true}, {"B\x02", false}, {"B", false},  {"B", true},
        {"B\n", false},  {"B\x02", true}, {"\x01", true},  {"\x01\x01", true}, {"\x01", false},
        {"C1", true},    {"C", true},    {"C", false},    {"D\x7F", true}, {"D", false},
    };
    for (const CaseT& c : cases) {
        const std::string id = std::string(c.id).substr(0, std::string(c.id).find('\n'));
        const bool exists = model.count(id) != 0;
        int32_t r;
        if (c.combined) {
            KS7_POINTCOMBI pc{};
            std::strcpy(pc.abstractPoint.pointId, c.id);
            pc.techPoint = Tech(0, 2);
            r = KS7_AddPointCombi(handle, &pc, 0, 0);
            EXPECT_EQ(r, exists ? 3340 : 0) << int(c.id[0]) << " " << c.id;
        } else {
            KS7_ABSTRACTPOINT ap{};
            std::strcpy(ap.pointId, c.id);
            r = KS7_AddAbstractPoint(handle, &ap);
            EXPECT_EQ(r, 0) << c.id;
            EXPECT_EQ(ap.key == 0, exists) << c.id;   // an id that exists: nothing stored
        }
        if (r == 0 && !(exists && !c.combined)) model[id] = 1;
    }
    ASSERT_EQ(KS7_Close(handle), 0);
    handle = 0;
    std::string all;
    ASSERT_TRUE(ReadInFreshProcess(entry, [](uint16_t h) {
        std::string out;
        KS7_ABSTRACTPOINT ap{};
        KS7_POSITION pos{0, 19};
        for (uint32_t s = KS7_ReadAbstractPoint(h, &ap, &pos, 3, 0); s == 0;
             s = KS7_ReadAbstractPoint(h, &ap, &pos, 1, 0)) {
            std::string got(ap.pointId);
            out += got.substr(0, got.find('\n')) + '\0';
        }
        return out;
    }, &all));
    std::map<std::string, int> stored;
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find('\0', at);
        ++stored[all.substr(at, end - at)];
        at = end + 1;
    }
    EXPECT_EQ(stored, model);
    KS7_JOB e = entry;
    ASSERT_EQ(KS7_Open(&e, &handle, 'E'), 0);
}

// The technical points of an abstract point are found beside a longer id that shares its
// start ("A\x01" sorts before the key texts of "A"): an abstract point whose technical point
// has a record of its own is not deleted, and goes once that one has.
TEST_F(PointF, AnAbstractPointIsNotDeletedBesideALongerIdWhileATechnicalPointNamesIt) {
    for (const char* other : {"A\x01", "A\t", "A\x01\x01"}) {
        KS7_ABSTRACTPOINT near{};
        std::strcpy(near.pointId, other);
        ASSERT_EQ(KS7_AddAbstractPoint(handle, &near), 0);
    }
    KS7_ABSTRACTPOINT ap{};
    std::strcpy(ap.pointId, "A");
    ASSERT_EQ(KS7_AddAbstractPoint(handle, &ap), 0);
    KS7_TECHPOINT joined = Tech(ap.key, 1);
    ASSERT_EQ(KS7_AddTechPoint(handle, &joined, 0, 0), 0);
    KS7_TECHPOINT own = Tech(ap.key, 2);
    ASSERT_EQ(KS7_AddTechPoint(handle, &own, 0, 0), 0);
    ASSERT_NE(own.key, ap.key);
    KS7_TECHPOINT t{};
    t.key = joined.key;
    ASSERT_EQ(KS7_DelByKeyTechPoint(handle, &t), 0);
    KS7_ABSTRACTPOINT del{};
    del.key = ap.key;
    EXPECT_EQ(KS7_DelByKeyAbstractPoint(handle, &del), 3350);   // its own record names it
    EXPECT_EQ(Stored(ap.key).flags, KS7_POINT_ABSTRACT);
    t.key = own.key;
    ASSERT_EQ(KS7_DelByKeyTechPoint(handle, &t), 0);
    EXPECT_EQ(KS7_DelByKeyAbstractPoint(handle, &del), 0);
}
