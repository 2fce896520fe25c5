// Record reads view a leaf that the cache does not hold in the store of clean images beneath
// it: a walk along a key whose order is not the records' neither copies each record's leaf
// into the cache nor evicts the entries its steps keep using (counted through the cache's
// counters, never timed), and what it reads is always the table's current bytes, also
// while updates keep blocks dirty in the cache and write them back on eviction (checked
// against a std::map model of the rows).
#include "ks7_test_util.h"

#include "table/KS7_Table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using namespace ks7test;

namespace {

using Row = NamedRowT;
using FieldsT = NamedRowFieldsT;

// A table of n rows whose names (key 1) are shuffled against their record numbers, and the
// model of its rows by record number.
struct ViewTableT {
    TempDirC dir;
    std::string path = dir.Path("V.X01");
    uint8_t buf[4096];
    KS7_TABLE t;
    std::map<int32_t, Row> model;
    std::mt19937 g{21};

    explicit ViewTableT(int n) {
        std::vector<uint32_t> ids(static_cast<size_t>(n));
        std::iota(ids.begin(), ids.end(), 1u);
        std::shuffle(ids.begin(), ids.end(), g);
        EXPECT_EQ(KS7_TblCreateWithBuffer(&t, path.c_str(), buf, sizeof buf, 'E', 1, kNamedRowDefs), 0);
        EXPECT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
        for (uint32_t id : ids) {
            Row r;
            std::snprintf(r.name, sizeof r.name, "P%07u", id);
            r.code = int32_t(g() % 1000);
            r.x = id * 0.25;
            FieldsT f(r);
            EXPECT_EQ(KS7_TblInsert(&t, f.f), 0);
            model[t.curRecord] = r;
        }
    }
    ~ViewTableT() { KS7_TblClose(&t); }
    void Reopen() {
        ASSERT_EQ(KS7_TblClose(&t), 0);
        ASSERT_EQ(KS7_TblOpenWithBuffer(&t, path.c_str(), buf, sizeof buf, 'E', 2, kNamedRowDefs), 0);
    }
    // Walks key 1 and reads every record: the number read, each one compared with the model.
    int Scan() { return ScanAgainstModel(&t, 1, model); }
    // Changes the code and value of `count` records picked at random (found by their name),
    // in the table and in the model.
    void UpdateSome(int count) {
        std::vector<int32_t> recs;
        for (const auto& [rec, row] : model) recs.push_back(rec);
        for (int i = 0; i < count; ++i) {
            Row& want = model[recs[g() % recs.size()]];
            Row r = want;
            FieldsT f(r);
            ASSERT_EQ(KS7_TblFind(&t, 1, want.name, 'N', 1), 0) << want.name;
            ASSERT_EQ(KS7_TblReadCurrent(&t, f.f), 0);
            r.code = int32_t(g() % 1000);
            r.x = -r.x - 1.0;
            ASSERT_EQ(KS7_TblUpdate(&t, f.f), 0) << want.name;
            want = r;
        }
    }
};

}  // namespace

// Once the file's blocks are held beneath the cache, a walk along the names reads each
// record from its leaf where the image lies: the record leaves are viewed, not copied into
// the cache (before, every record read missed the cache and copied its leaf there, about
// one copy per record), and the cache keeps serving the name leaves and inner nodes.
TEST(RecordViews, WalkAlongAnotherKeyViewsRecordLeaves) {
    constexpr int kRows = 3000;
    ViewTableT tab(kRows);
    tab.Reopen();
    ASSERT_EQ(tab.Scan(), kRows);   // the blocks come from the file once
    const KS7_CACHESTATS before = KS7_BlockCacheStats(&tab.t);
    ASSERT_EQ(tab.Scan(), kRows);
    const KS7_CACHESTATS after = KS7_BlockCacheStats(&tab.t);
    const uint64_t views = after.views - before.views;
    const uint64_t copies = (after.misses - before.misses) - views;
    // Some record leaves are still cached from the first walk (hits); the others are viewed.
    EXPECT_GE(views, uint64_t(kRows / 2));
    EXPECT_LE(copies, uint64_t(kRows / 10)) << views << " views";
    EXPECT_EQ(after.fileReads, before.fileReads);
    std::printf("second walk of %d records: %llu views, %llu copies into the cache\n", kRows,
                static_cast<unsigned long long>(views), static_cast<unsigned long long>(copies));
}

// Updates between the walks keep changed leaves dirty in the cache, and evictions write
// them back and renew their images: every walk reads the rows as the model holds them, in
// the cache, after write-backs, and after a reopen.
TEST(RecordViews, ViewsReadTheCurrentBytes) {
    constexpr int kRows = 2500;
    ViewTableT tab(kRows);
    for (int round = 0; round < 6; ++round) {
        if (round == 3) tab.Reopen();
        tab.UpdateSome(400);
        ASSERT_EQ(tab.Scan(), kRows) << "round " << round;
    }
    EXPECT_EQ(Check(&tab.t), "");
    tab.Reopen();
    EXPECT_EQ(tab.Scan(), kRows);
}

// The walk's look-ahead into the store of images is a hint only: for any block number, of a
// table with images or without, it neither counts a look-up nor takes, keeps or lets go of
// an image, and the walk reads what the model holds.
TEST(RecordViews, LookAheadIntoTheImagesChangesNothing) {
    ViewTableT tab(600);
    tab.Reopen();
    ASSERT_EQ(tab.Scan(), 600);
    ViewTableT other(10);
    const KS7_IMAGESTORESTATS before = KS7_ImageStoreStats();
    for (KS7_TABLE* t : {&tab.t, &other.t})
        for (int32_t block : {-1, 0, 1, t->blocksUsed / 2, t->blocksUsed - 1, t->blocksUsed, INT32_MAX})
            for (bool image : {false, true}) KS7_ImagePrefetch(t, block, image);
    const KS7_IMAGESTORESTATS after = KS7_ImageStoreStats();
    EXPECT_EQ(after.finds, before.finds);
    EXPECT_EQ(after.slotReads, before.slotReads);
    EXPECT_EQ(after.imagesHeld, before.imagesHeld);
    EXPECT_EQ(after.evictions, before.evictions);
    EXPECT_EQ(tab.Scan(), 600);
}
