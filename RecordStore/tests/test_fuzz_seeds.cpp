// The table fuzzer's seeds, as tools/fuzz.sh seeds writes them, are tables of the current
// format that open with the seeds' keys and check clean, and they hold what the fuzzer needs
// to start from: records, a record of several parts, split trees and free blocks.
#include "../fuzz/table_schema.h"
#include "ks7_test_util.h"

#include "table/KS7_Table.h"

#include <gtest/gtest.h>

#include <string>

using namespace ks7test;

namespace {

struct SeedT {
    const char* name;
    uint64_t records;
    int32_t minHeight;
    bool freeBlocks;
};

}  // namespace

TEST(TableSeeds, OpenCheckCleanAndHoldWhatTheyClaim) {
    const SeedT seeds[] = {
        {"empty.tbl", 0, 1, false},
        {"records.tbl", 12, 1, false},
        {"split.tbl", 160, 2, false},
        {"free.tbl", 40, 1, true},
    };
    for (const SeedT& s : seeds) {
        SCOPED_TRACE(s.name);
        const std::string path = std::string(RECORDSTORE_SEED_DIR) + "/" + s.name;
        KS7_TABLE t;
        ASSERT_EQ(KS7_TblOpen(&t, path.c_str(), 'E', 1, ks7fuzz::IndexDefs()), 0);
        KS7_CHECKREPORT rep;
        EXPECT_EQ(KS7_TblCheck(&t, &rep), 0) << rep.message;
        EXPECT_EQ(rep.entries[KS7_KEY_RECORDS], s.records);
        EXPECT_GE(t.treeHeight, s.minHeight);
        EXPECT_EQ(t.freeBlock >= 0, s.freeBlocks);
        if (s.records == 12) {
            // Record 6 holds a blob of 2,500 bytes: its first part is not its last.
            char buf[64];
            EXPECT_EQ(Find(&t, KS7_KEY_RECORDS, "", 6, buf, sizeof buf), 0);
            EXPECT_EQ(t.partNo, 0x00);
            EXPECT_GT(t.dataRead, 2500);
        }
        EXPECT_EQ(KS7_TblClose(&t), 0);
    }
}
