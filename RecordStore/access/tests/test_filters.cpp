// Filter blocks: installation checks, list and mask criteria, and filtered reads with key
// pre-tests and scan limits on a real table 8.
#include "access/KS7_Filters.h"

#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"
#include "access_fixture.h"
#include "project/tests/project_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace prjtest;

TEST(FilterCriteria, ListsAndMasks) {
    const uint8_t list[3] = {4, 7, 9};
    struct C { uint32_t mode, count, value; uint16_t want; };
    const C lists[] = {
        {0, 3, 5, 0}, {0, 0, 5, 0},               // off
        {1, 3, 7, 0}, {1, 3, 5, 3347}, {1, 0, 5, 3347},
        {2, 3, 7, 3347}, {2, 3, 5, 0}, {2, 0, 5, 0},   // exclude with an empty list passes
        {1, 2, 9, 3347},                           // only the first count values count
        {1, 1000, 9, 0},                           // a count beyond the list is bounded
    };
    for (const C& c : lists) EXPECT_EQ(KS7_InList(c.mode, c.count, list, 1, 3, c.value), c.want) << c.mode << c.count << c.value;
    struct M { uint32_t im, imask, em, emask, word; uint16_t want; };
    const M masks[] = {
        {0, 0, 0, 0, 0, 0}, {1, 6, 0, 0, 2, 3347}, {1, 6, 0, 0, 6, 0}, {2, 6, 0, 0, 2, 0},
        {2, 6, 0, 0, 1, 3347}, {0, 0, 2, 1, 3, 3347}, {0, 0, 2, 1, 2, 0}, {0, 0, 1, 3, 1, 0},
        {0, 0, 1, 3, 3, 3347},
    };
    for (const M& m : masks) EXPECT_EQ(KS7_TestMasks(m.im, m.imask, m.em, m.emask, m.word), m.want);
}

namespace {

struct FilterF : AccessF {
    std::vector<uint32_t> keys;
    void Applications(int n) {
        ASSERT_EQ(KS7_CreateTable(8), 0);
        KS7_TABLE* t = &KS7_CurrentContext()->tables[8];
        for (int i = 0; i < n; ++i) {
            KS7_APPLICATIONBUF& b = KS7_CurrentContext()->application;
            b = KS7_APPLICATIONBUF{};
            b.rec.applKind = uint32_t(i % 4);
            b.rec.domainKind = uint8_t(i % 3);
            b.rec.time = i;
            ASSERT_EQ(KS7_TblInsert(t, KS7_FieldList(42)), 0);
            keys.push_back(uint32_t(t->curRecord));
        }
    }
};

}  // namespace

TEST_F(FilterF, InstallationChecks) {
    KS7_POINTFILTER p;
    p.selectionCount = 1;
    EXPECT_EQ(KS7_SetFilterPoint(handle, &p), 3334);   // neither keys nor ids
    uint16_t option = 0;
    EXPECT_EQ(KS7_GetReadOptionTechPoint(handle, &option), 0);
    EXPECT_EQ(option, 1);                               // switched on all the same
    KS7_POINTFILTER got;
    got.areaMode = 9;
    EXPECT_EQ(KS7_GetFilterPoint(handle, &got), 0);
    EXPECT_EQ(got.selectionCount, 0);                   // the old block stays
    const char ids[1][49] = {"P1"};
    p.selectionIds = ids;
    EXPECT_EQ(KS7_SetFilterPoint(handle, &p), 0);
    struct C { void (*change)(KS7_POINTFILTER&); uint16_t want; };
    const C cases[] = {
        {[](KS7_POINTFILTER& b) { b.statusIncMode = 3; }, 3334},
        {[](KS7_POINTFILTER& b) { b.flags9ExcMode = 2; }, 0},
        {[](KS7_POINTFILTER& b) { b.classB[1] = 2; }, 3334},
        {[](KS7_POINTFILTER& b) { b.classB[1] = 2; b.classBMode = 1; }, 0},
        {[](KS7_POINTFILTER& b) { b.positionTypeMode = 1; b.positionTypeCount = 6; }, 3334},
        {[](KS7_POINTFILTER& b) { b.positionTypeCount = 6; }, 0},
        {[](KS7_POINTFILTER& b) { b.byte30Mode = 2; b.byte30Count = 12; }, 3334},
        {[](KS7_POINTFILTER& b) { b.descriptorCount = 1; }, 3334},
        {[](KS7_POINTFILTER& b) { b.idRangeCount = 1; }, 3334},
    };
    for (const C& c : cases) {
        KS7_POINTFILTER b;
        c.change(b);
        EXPECT_EQ(KS7_SetFilterPoint(handle, &b), c.want);
    }
    KS7_APPLICATIONFILTER a;
    a.kindMode = 3;
    EXPECT_EQ(KS7_SetFilterApplication(handle, &a), 3334);
    KS7_SCANFILTER s;
    s.field0Mode = 7;                                   // scan blocks have no checks
    EXPECT_EQ(KS7_SetFilterScan(handle, &s), 0);
    EXPECT_EQ(KS7_ClearFilter(handle, 28), 0);
    EXPECT_EQ(KS7_ClearFilter(handle, 43), 5);
    EXPECT_EQ(KS7_ClearFilter(handle, 90), 3353);
    EXPECT_EQ(KS7_SetFilterPoint(0x7777, &p), KS7_RC_NO_PROJECT);
}

TEST_F(FilterF, FilteredReadsPreTestKeysAndStopAtTheScanLimit) {
    Applications(300);
    // Along key 1 with a key list: only applKind 2, in key order.
    KS7_APPLICATIONFILTER f;
    f.keyMode = 1;
    f.keyCount = 1;
    f.keys[0] = 2;
    ASSERT_EQ(KS7_SetFilterApplication(handle, &f), 0);
    KS7_APPLICATION r{};
    KS7_POSITION pos{0, 1};
    int n = 0;
    for (uint32_t s = KS7_ReadApplication(handle, &r, &pos, 3, 0); s == 0; s = KS7_ReadApplication(handle, &r, &pos, 1, 0)) {
        EXPECT_EQ(r.applKind, 2u);
        ++n;
    }
    EXPECT_EQ(n, 75);
    // Off again: every record.
    ASSERT_EQ(KS7_SetReadOptionApplication(handle, 0), 0);
    n = 0;
    pos = {0, 19};
    for (uint32_t s = KS7_ReadApplication(handle, &r, &pos, 3, 0); s == 0; s = KS7_ReadApplication(handle, &r, &pos, 1, 0)) ++n;
    EXPECT_EQ(n, 300);
    // A filter that rejects everything: to the end without a limit, 3368 after 101
    // records with limit 1, and the next read continues after the 101st.
    ASSERT_EQ(KS7_SetReadOptionApplication(handle, 1), 0);
    f.keys[0] = 77;
    ASSERT_EQ(KS7_SetFilterApplication(handle, &f), 0);
    pos = {0, 19};
    EXPECT_EQ(KS7_ReadApplication(handle, &r, &pos, 3, 0), 3346u);
    pos = {0, 19};
    ASSERT_EQ(KS7_ReadApplication(handle, &r, &pos, 3, 1), 3368u);
    EXPECT_EQ(pos.recNo, keys[100]);
    EXPECT_EQ(r.key, keys[100]);
    EXPECT_EQ(r.results, nullptr);
    ASSERT_EQ(KS7_ReadApplication(handle, &r, &pos, 1, 1), 3368u);
    EXPECT_EQ(pos.recNo, keys[201]);
    // A rejected record in mode 0: 3346.
    EXPECT_EQ(KS7_ReadApplication(handle, &r, &pos, 0, 1), 3346u);
    // The kind list in the full test.
    KS7_APPLICATIONFILTER k;
    k.kindMode = 2;
    k.kindCount = 2;
    k.kinds[0] = 0;
    k.kinds[1] = 1;
    ASSERT_EQ(KS7_SetFilterApplication(handle, &k), 0);
    n = 0;
    pos = {0, 19};
    for (uint32_t s = KS7_ReadApplication(handle, &r, &pos, 3, 0); s == 0; s = KS7_ReadApplication(handle, &r, &pos, 1, 0)) {
        EXPECT_EQ(r.domainKind, 2);
        ++n;
    }
    EXPECT_EQ(n, 100);
}
