// Damaged table files: a seeded random-mutation run over header and blocks, and the named
// kinds of damage (sibling cycle, too many entries, bad links). Every operation answers a
// status code; nothing crashes, reads out of bounds or walks without end.
#include "../fuzz/table_schema.h"
#include "ks7_test_util.h"

#include "Bss_Uti/BSS_UTI_Codec.h"
#include "table/KS7_Journal.h"
#include "table/KS7_Table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <tuple>

using namespace ks7test;
using namespace BSS::UTI;

namespace {

const KS7_INDEXDEF kDefs[] = {{1, 24, nullptr}, {2, 3, nullptr}, {0, 0, nullptr}};

std::vector<uint8_t> Build(const TempDirC& dir, const std::string& p) {
    KS7_TABLE t;
    EXPECT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, kDefs), 0);
    EXPECT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
    char key[32], data[300];
    for (int i = 0; i < 600; ++i) {
        std::snprintf(key, sizeof key, "P%d", (i * 7919) % 600);
        std::memset(data, 'a' + i % 26, sizeof data);
        EXPECT_EQ(Add(&t, 1, key, i + 1, data, 40 + i % 260), 0);
        int32_t n = i * 31;
        EXPECT_EQ(Add(&t, 2, &n, i + 1), 0);
    }
    EXPECT_EQ(Check(&t), "");
    EXPECT_EQ(KS7_TblClose(&t), 0);
    (void)dir;
    return ReadFile(p);
}

bool Known(int32_t r) { return r >= -211 && r <= 3; }

// Opens read-only and walks everything; true when every answer was a known code.
::testing::AssertionResult Walk(const std::string& p, uint8_t sharing) {
    KS7_TABLE t;
    int32_t r = KS7_TblOpen(&t, p.c_str(), sharing, 1, kDefs);
    if (!Known(r)) return ::testing::AssertionFailure() << "open " << r;
    if (r != 0) return ::testing::AssertionSuccess();
    char buf[2000];
    for (int k : {1, 2, 19}) {
        int steps = 0;
        for (r = First(&t, k, buf, sizeof buf); r == 0 && steps < 5000; r = Next(&t, k, buf, sizeof buf))
            ++steps;
        if (!Known(r)) return ::testing::AssertionFailure() << "next " << r;
        if (steps >= 5000) return ::testing::AssertionFailure() << "walk did not end";
        steps = 0;
        for (r = Last(&t, k, buf, sizeof buf); r == 0 && steps < 5000; r = Prev(&t, k, buf, sizeof buf))
            ++steps;
        if (!Known(r)) return ::testing::AssertionFailure() << "prev " << r;
        if (steps >= 5000) return ::testing::AssertionFailure() << "backward walk did not end";
    }
    for (int i = 0; i < 20; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "P%d", i * 29);
        r = Find(&t, 1, key, 0, buf, sizeof buf);
        if (!Known(r)) return ::testing::AssertionFailure() << "find " << r;
    }
    KS7_CHECKREPORT rep;
    r = KS7_TblCheck(&t, &rep);
    if (!Known(r)) return ::testing::AssertionFailure() << "check " << r;
    r = KS7_TblClose(&t);
    if (!Known(r)) return ::testing::AssertionFailure() << "close " << r;
    return ::testing::AssertionSuccess();
}

// The small table of the named damage cases: records 1..n with the images
// {0, 'D', 'A', 'T', 'A', '0' + n, 0, 0} and, when keyed, the entries "K<n>" of key 1.
const KS7_INDEXDEF kSmallDefs[] = {{1, 0, nullptr}, {0, 0, nullptr}};
::testing::AssertionResult MakeSmall(const std::string& p, int32_t records, bool keyed) {
    KS7_TABLE t;
    if (KS7_TblCreate(&t, p.c_str(), 'E', 1, kSmallDefs) != 0) return ::testing::AssertionFailure() << "create";
    for (int32_t rec = 1; rec <= records; ++rec) {
        const char key[4] = {'K', char('0' + rec), 0, 0};
        uint8_t data[8] = {0, 'D', 'A', 'T', 'A', uint8_t('0' + rec), 0, 0};
        if (Add(&t, KS7_KEY_RECORDS, "", rec, data, sizeof data) != 0 || (keyed && Add(&t, 1, key, rec) != 0))
            return ::testing::AssertionFailure() << "record " << rec;
    }
    return KS7_TblClose(&t) == 0 ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "close";
}

// The offset of the last copy of the bytes in f (0 when there is none).
template <size_t N>
size_t OffsetOf(const std::vector<uint8_t>& f, const uint8_t (&bytes)[N]) {
    size_t at = 0;
    for (size_t i = 0; i + N < f.size(); ++i)
        if (std::equal(bytes, bytes + N, f.begin() + long(i))) at = i;
    return at;
}

}  // namespace

TEST(Damage, RandomMutations) {
    TempDirC dir;
    std::string p = dir.Path("F.X01");
    const auto good = Build(dir, p);
    const int32_t blocks = int32_t((good.size() - 1024) / 1024);
    std::mt19937 g(20261215);
    for (int iter = 0; iter < 400; ++iter) {
        auto f = good;
        int n = 1 + int(g() % 4);
        for (int m = 0; m < n; ++m) {
            switch (g() % 6) {
            case 0:   // a header byte other than the check words
                f[size_t(g() % 496)] = uint8_t(g());
                EncodeU32(&f[4], 'V');
                break;
            case 1:   // a byte of a node header
                f[size_t(1024 + 1024 * (g() % uint32_t(blocks)) + g() % 18)] = uint8_t(g());
                break;
            case 2:   // a byte inside the entries
                f[size_t(1024 + 1024 * (g() % uint32_t(blocks)) + 18 + g() % 1006)] = uint8_t(g());
                break;
            case 3: {   // a link to another block
                size_t b = size_t(1024 + 1024 * (g() % uint32_t(blocks)));
                EncodeI32(&f[b + 4 * (g() % 3)], int32_t(g() % uint32_t(blocks + 3)) - 1);
                break;
            }
            case 4:   // a count or free-byte field
                EncodeI16(&f[size_t(1024 + 1024 * (g() % uint32_t(blocks)) + 14 + 2 * (g() % 2))],
                          int16_t(g() % 400) - 100);
                break;
            default:   // the file is cut
                f.resize(size_t(g() % f.size()));
                break;
            }
        }
        WriteFile(p, f);
        ASSERT_TRUE(Walk(p, iter % 2 ? 'S' : 'E')) << "iteration " << iter;
    }
}

TEST(Damage, SiblingCycleAndOverfullNode) {
    TempDirC dir;
    std::string p = dir.Path("F.X01");
    const auto good = Build(dir, p);
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 1, kDefs), 0);
    // Find the leftmost leaf and its right sibling.
    int32_t root = t.rootBlock, height = t.treeHeight;
    ASSERT_GE(height, 2);
    ASSERT_EQ(KS7_TblClose(&t), 0);
    int32_t b = root;
    for (int lv = height - 1; lv > 0; --lv) b = DecodeI32(&good[size_t(1024 + 1024 * b)]);
    const int32_t leaf0 = b;
    const int32_t leaf1 = DecodeI32(&good[size_t(1024 + 1024 * leaf0 + 4)]);
    const int32_t leaf2 = DecodeI32(&good[size_t(1024 + 1024 * leaf1 + 4)]);
    ASSERT_GT(leaf2, 0);

    {   // leaf 2 points back to leaf 0: a cycle along the right links
        auto f = good;
        EncodeI32(&f[size_t(1024 + 1024 * leaf2 + 4)], leaf0);
        WriteFile(p, f);
        ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 1, kDefs), 0);
        int32_t r = First(&t, 1);
        int steps = 0;
        while (r == 0 && steps < 100000) {
            r = Next(&t, 1);
            ++steps;
        }
        EXPECT_EQ(r, KS7_ERR_NODE);
        EXPECT_LT(steps, 100000);
        EXPECT_NE(Check(&t), "");
        EXPECT_EQ(KS7_TblClose(&t), 0);
    }
    {   // an entry count over 143
        auto f = good;
        EncodeI16(&f[size_t(1024 + 1024 * leaf0 + 14)], 144);
        WriteFile(p, f);
        ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 1, kDefs), 0);
        EXPECT_EQ(First(&t, 1), KS7_ERR_NODE);
        KS7_CHECKREPORT rep;
        EXPECT_EQ(KS7_TblCheck(&t, &rep), KS7_ERR_NODE);
        EXPECT_EQ(rep.block, leaf0);
        EXPECT_EQ(KS7_TblClose(&t), 0);
    }
    {   // a cached leaf replaced by damaged bytes is checked again, not taken as parsed before
        WriteFile(p, good);
        ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 2, kDefs), 0);
        ASSERT_EQ(First(&t, 1), 0);
        std::vector<uint8_t> bad(good.begin() + 1024 + 1024 * leaf0,
                                 good.begin() + 1024 + 1024 * (leaf0 + 1));
        EncodeI16(&bad[14], 144);
        ASSERT_EQ(KS7_BlockPut(&t, bad.data(), leaf0), 0);
        EXPECT_EQ(First(&t, 1), KS7_ERR_NODE);
        ASSERT_EQ(KS7_BlockPut(&t, &good[size_t(1024 + 1024 * leaf0)], leaf0), 0);
        EXPECT_EQ(First(&t, 1), 0);
        EXPECT_EQ(KS7_TblClose(&t), 0);
    }
    {   // a root beyond the blocks in use
        auto f = good;
        EncodeU32(&f[12], 100000);
        WriteFile(p, f);
        ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 1, kDefs), 0);
        EXPECT_EQ(First(&t, 1), KS7_ERR_BLOCK_RANGE);
        EXPECT_EQ(KS7_TblClose(&t), 0);
    }
    {   // a child one level too low
        auto f = good;
        EncodeU16(&f[size_t(1024 + 1024 * leaf0 + 12)], 5);
        WriteFile(p, f);
        ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 1, kDefs), 0);
        EXPECT_EQ(First(&t, 1), KS7_ERR_NODE);
        EXPECT_EQ(KS7_TblClose(&t), 0);
    }
}

// A header that counts more blocks in use than the file has: an insert answers the damage
// instead of writing zero blocks up to the count (1.2 billion in the case a fuzz run found).
TEST(Damage, BlocksInUseBeyondTheFileNeverGrowIt) {
    TempDirC dir;
    std::string p = dir.Path("F.X01");
    auto f = Build(dir, p);
    EncodeU32(&f[36], DecodeU32(&f[52]) + 5000);
    WriteFile(p, f);
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 2, kDefs), 0);
    int32_t n = 7;
    EXPECT_EQ(Add(&t, 2, &n, 9999), KS7_ERR_NODE);
    EXPECT_EQ(KS7_TblClose(&t), 0);
    EXPECT_EQ(ReadFile(p).size(), f.size());
}

// Damaged key types of the fixed keys 18..20 in the header: the engine still sizes their
// values by their fixed types, so deleting a record (which enters its number under key 18)
// neither reads past the empty key value nor leaves entries the tree check refuses.
TEST(Damage, FixedKeysKeepTheirTypes) {
    TempDirC dir;
    std::string p = dir.Path("F.X01");
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, ks7fuzz::IndexDefs()), 0);
    ks7fuzz::RecordT rec;
    for (int32_t i = 1; i <= 3; ++i) {
        std::snprintf(rec.name, sizeof rec.name, "P%d", i);
        rec.code = i;
        ks7fuzz::FieldsT f(rec, 4);
        ASSERT_EQ(KS7_TblInsert(&t, f.f), 0);
    }
    ASSERT_EQ(KS7_TblClose(&t), 0);
    auto f = ReadFile(p);
    f[335 + 18] = 3;
    f[335 + 19] = 7;
    f[335 + 20] = 0;
    WriteFile(p, f);
    ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 2, ks7fuzz::IndexDefs()), 0);
    int32_t code = 2;
    ASSERT_EQ(KS7_TblFind(&t, ks7fuzz::kCode, &code, 3, 1), 0);
    ks7fuzz::FieldsT fields(rec, ks7fuzz::kBlobMax);
    ASSERT_EQ(KS7_TblReadCurrent(&t, fields.f), 0);
    EXPECT_STREQ(rec.name, "P2");
    EXPECT_EQ(KS7_TblDelete(&t, fields.f), 0);
    EXPECT_EQ(Check(&t), "");
    EXPECT_EQ(First(&t, KS7_KEY_FREE_RECNOS), 0);
    EXPECT_EQ(t.recNo, 2);
    EXPECT_EQ(KS7_TblClose(&t), 0);
}

// Two leaves of one key swapped in the file: a walk along the leaf links (the read-only
// step views leaves in the cache) meets a leaf that does not name the one it came from and
// ends with an error, never as a normal end with the records of the swapped leaves missing.
TEST(Damage, SwappedLeavesEndAWalkWithAnError) {
    TempDirC dir;
    std::string p = dir.Path("S.X01");
    auto bytes = Build(dir, p);
    const size_t blocks = (bytes.size() - 1024) / 1024;
    auto block = [&](size_t b) { return &bytes[1024 + 1024 * b]; };
    // The leaf chain from its left end, and the leaves that hold only key-1 entries.
    int32_t start = -1;
    for (size_t b = 0; b < blocks; ++b)
        if (DecodeU16(block(b) + 12) == 0 && DecodeI32(block(b) + 8) == -1 && DecodeU16(block(b) + 14) > 0)
            start = int32_t(b);
    ASSERT_GE(start, 0);
    std::vector<int32_t> keyOne;
    for (int32_t b = start, hops = 0; b != -1 && hops < int32_t(blocks); b = DecodeI32(block(b) + 4), ++hops) {
        const uint8_t* n = block(size_t(b));
        bool only = DecodeU16(n + 14) > 0;
        size_t off = 18;
        for (int i = 0; i < int16_t(DecodeU16(n + 14)); ++i) {
            only = only && n[off + 1] == 1;
            off += size_t(n[off]) + 1;
        }
        if (only) keyOne.push_back(b);
    }
    ASSERT_GE(keyOne.size(), 4u);
    std::vector<uint8_t> a(block(size_t(keyOne[1])), block(size_t(keyOne[1])) + 1024);
    std::memcpy(block(size_t(keyOne[1])), block(size_t(keyOne[3])), 1024);
    std::memcpy(block(size_t(keyOne[3])), a.data(), 1024);
    WriteFile(p, bytes);

    KS7_TABLE t;
    ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 1, kDefs), 0);
    int32_t n = 0, r = KS7_TblStep(&t, 1, 3);
    for (; r == 0 && n < 5000; r = KS7_TblStep(&t, 1, 1)) ++n;
    EXPECT_TRUE(n == 600 || r != -1) << n << " records, then the normal end";
    EXPECT_NE(r, -1);
    EXPECT_EQ(KS7_TblClose(&t), 0);
}

// A key of a type the engine does not know marks the table at every comparison: steps along
// it report the mark, also where the cursor goes on from the leaf it stands on.
TEST(Damage, StepsAlongAKeyOfUnknownTypeReportTheMark) {
    TempDirC dir;
    const std::string p = dir.Path("U.X01");
    const KS7_INDEXDEF defs[] = {{1, 12, nullptr}, {0, 0, nullptr}};
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, defs), 0);
    const int32_t key = 0;
    for (int32_t rec = 1; rec <= 5; ++rec) Add(&t, 1, &key, rec);
    ASSERT_EQ(First(&t, 1), 0);
    for (int i = 0; i < 4; ++i) EXPECT_NE(Next(&t, 1), 0) << "step " << i;
    KS7_TblClose(&t);
}

// A record-number entry whose empty key text was overwritten is no exact entry of its record,
// however its record is reached (walking the record numbers or through its slot).
TEST(Damage, ARecordEntryWithAKeyTextIsNoExactRecord) {
    TempDirC dir;
    const std::string p = dir.Path("R.X01");
    const KS7_INDEXDEF* defs = kSmallDefs;
    ASSERT_TRUE(MakeSmall(p, 5, false));
    auto f = ReadFile(p);
    const uint8_t entry3[] = {KS7_KEY_RECORDS, 0x80, 3, 0, 0, 0, 0, 0, 'D', 'A', 'T', 'A', '3'};
    const size_t at = OffsetOf(f, entry3);
    ASSERT_NE(at, 0u);
    f[at + 6] = 'a';   // record 3's empty key text becomes "a"
    WriteFile(p, f);
    for (const bool walk : {true, false}) {
        KS7_TABLE t;
        ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 1, defs), 0);
        uint8_t buf[64];
        KS7_RECORDREF ref;
        int32_t third = 0;
        if (walk) {
            // The text puts the entry out of its leaf's order: damage where the walk reads
            // the leaf, or at record 3.
            third = First(&t, KS7_KEY_RECORDS);
            EXPECT_TRUE(third == 0 || KS7_IsDamageStatus(third)) << third;
            for (int i = 0; i < 5 && third == 0; ++i) {
                const int32_t st = KS7_TblRecordImage(&t, t.recNo, buf, sizeof buf, &ref);
                if (i == 2) third = st;
                if (Next(&t, KS7_KEY_RECORDS) != 0) break;
            }
        } else {
            for (int32_t rec = 1; rec <= 5; ++rec) KS7_TblRecordImage(&t, rec, buf, sizeof buf, &ref);
            third = KS7_TblRecordImage(&t, 3, buf, sizeof buf, &ref);
        }
        EXPECT_NE(third, 0) << (walk ? "walk" : "by slot");
        KS7_TblClose(&t);
    }
}

// A record whose only entry's part byte was changed (part 0 became another part) has no
// first part: reading it, by its number or on a walk along the record numbers, is damage
// (-12), never an absent record.
TEST(Damage, ARecordWithoutItsFirstPartIsDamage) {
    TempDirC dir;
    const std::string p = dir.Path("P.X01");
    const KS7_INDEXDEF* defs = kSmallDefs;
    ASSERT_TRUE(MakeSmall(p, 3, false));
    auto f = ReadFile(p);
    const uint8_t entry1[] = {KS7_KEY_RECORDS, 0x80, 1, 0, 0, 0, 0, 0, 'D', 'A', 'T', 'A', '1'};
    const size_t at = OffsetOf(f, entry1);
    ASSERT_NE(at, 0u);
    f[at + 1] = 0xBB;   // part 59, the last
    WriteFile(p, f);
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 1, defs), 0);
    uint8_t buf[64];
    KS7_RECORDREF ref;
    EXPECT_EQ(KS7_TblRecordImage(&t, 1, buf, sizeof buf, &ref), KS7_ERR_PARTS);
    EXPECT_EQ(KS7_TblRecordImage(&t, 2, buf, sizeof buf, &ref), 0);
    const int32_t first = First(&t, KS7_KEY_RECORDS, buf, sizeof buf);
    EXPECT_TRUE(first == KS7_ERR_PARTS || (first == 0 && KS7_TblRecordImage(&t, t.recNo, buf, sizeof buf, &ref) != 0))
        << first << " on record " << t.recNo;
    // Walking back, the record without its first part is not passed over.
    EXPECT_EQ(Last(&t, KS7_KEY_RECORDS), 0);
    EXPECT_EQ(t.recNo, 3);
    EXPECT_EQ(Prev(&t, KS7_KEY_RECORDS), 0);
    EXPECT_EQ(t.recNo, 2);
    EXPECT_EQ(Prev(&t, KS7_KEY_RECORDS), KS7_ERR_PARTS);
    KS7_TblClose(&t);
}

// An index entry whose record number was changed names a record that is not there: the
// record read that follows the find is damage (-30), while a number that no entry named
// reads as absent.
TEST(Damage, AnIndexEntryNamingAMissingRecordIsDamage) {
    TempDirC dir;
    const std::string p = dir.Path("I.X01");
    const KS7_INDEXDEF* defs = kSmallDefs;
    ASSERT_TRUE(MakeSmall(p, 3, true));
    auto f = ReadFile(p);
    const uint8_t entry2[] = {1, 0x80, 2, 0, 0, 0, 'K', '2', 0};
    const size_t at = OffsetOf(f, entry2);
    ASSERT_NE(at, 0u);
    f[at + 3] = 0x30;   // record 2 becomes 0x3002
    WriteFile(p, f);
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 1, defs), 0);
    uint8_t buf[64];
    KS7_RECORDREF ref;
    const int32_t unnamed = KS7_TblRecordImage(&t, 0x3001, buf, sizeof buf, &ref);   // named by no entry
    EXPECT_TRUE(unnamed == KS7_ERR_NOT_FOUND || unnamed > 0) << unnamed;
    ASSERT_EQ(Find(&t, 1, "K2", 0), 1);
    EXPECT_EQ(t.recNo, 0x3002);
    KS7_ClearLastDamagedFile();
    EXPECT_EQ(KS7_TblRecordImage(&t, t.recNo, buf, sizeof buf, &ref), KS7_ERR_NODE);
    EXPECT_NE(std::string(KS7_LastDamagedFile()).find("I.X01"), std::string::npos);
    ASSERT_EQ(Find(&t, 1, "K3", 0), 1);
    EXPECT_EQ(KS7_TblRecordImage(&t, t.recNo, buf, sizeof buf, &ref), 0);
    KS7_TblClose(&t);
}

// An index entry whose record number was changed below 1 (0, or its high byte made 0xff)
// names no record at all: the leaf that holds it is damage wherever a find or a walk along
// the key meets it, never an entry that is not there or the end of the key.
TEST(Damage, AnIndexEntryNamingANumberBelowOneIsDamage) {
    for (const int32_t named : {0, int32_t(0xFF000002u)}) {
        SCOPED_TRACE(named);
        TempDirC dir;
        const std::string p = dir.Path("N.X01");
        ASSERT_TRUE(MakeSmall(p, 3, true));
        auto f = ReadFile(p);
        const uint8_t entry2[] = {1, 0x80, 2, 0, 0, 0, 'K', '2', 0};
        const size_t at = OffsetOf(f, entry2);
        ASSERT_NE(at, 0u);
        std::memcpy(&f[at + 2], &named, 4);
        WriteFile(p, f);
        KS7_TABLE t;
        ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 1, kSmallDefs), 0);
        EXPECT_TRUE(KS7_IsDamageStatus(Find(&t, 1, "K2", 0))) << "find";
        int32_t r = First(&t, 1);
        for (int i = 0; i < 5 && r == 0; ++i) r = Next(&t, 1);
        EXPECT_TRUE(KS7_IsDamageStatus(r)) << "walk: " << r;
        KS7_TblClose(&t);
    }
}

// A record an index entry named is absent, not damage, once the handle may see another
// state of the file: the same handle opened on another file, another handle's delete of
// the record, a rollback of the epoch that inserted it. The update counts agree in each
// case (equal counts of two files; the count a rollback takes back), so only the handle's
// own record of what changed tells.
TEST(Damage, ARecordNamedBeforeTheFileChangedIsAbsentNotDamage) {
    TempDirC dir;
    const KS7_INDEXDEF* defs = kSmallDefs;
    auto countOf = [&](const std::string& p) {
        KS7_TABLE t;
        EXPECT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 1, defs), 0);
        const uint32_t c = t.updateCount;
        KS7_TblClose(&t);
        return c;
    };
    // Updates that change no record, until the file's count is the other's.
    auto raise = [&](const std::string& p, uint32_t to) {
        for (int guard = 0; countOf(p) < to && guard < 100; ++guard) {
            KS7_TABLE t;
            ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 2, defs), 0);
            ASSERT_EQ(KS7_TblSetRecCount(&t, t.recCount), 0);
            ASSERT_EQ(KS7_TblClose(&t), 0);
        }
        ASSERT_EQ(countOf(p), to);
    };
    uint8_t buf[64];
    KS7_RECORDREF ref;
    auto absent = [&](KS7_TABLE* t, int32_t n) {
        const int32_t r = KS7_TblRecordImage(t, n, buf, sizeof buf, &ref);
        return r == KS7_ERR_NOT_FOUND || r > 0 ? ::testing::AssertionSuccess()
                                               : ::testing::AssertionFailure() << "record " << n << ": " << r;
    };
    const std::string three = dir.Path("T.X01"), two = dir.Path("W.X01");
    ASSERT_TRUE(MakeSmall(three, 3, true));
    ASSERT_TRUE(MakeSmall(two, 2, true));
    raise(two, countOf(three));
    raise(three, countOf(two));
    {
        SCOPED_TRACE("the same handle on another file");
        KS7_TABLE t;
        ASSERT_EQ(KS7_TblOpen(&t, three.c_str(), 'E', 1, defs), 0);
        ASSERT_EQ(Find(&t, 1, "K3", 0), 1);
        ASSERT_EQ(t.recNo, 3);
        ASSERT_EQ(KS7_TblClose(&t), 0);
        ASSERT_EQ(KS7_TblOpen(&t, two.c_str(), 'E', 1, defs), 0);
        EXPECT_TRUE(absent(&t, 3));
        KS7_TblClose(&t);
    }
    {
        SCOPED_TRACE("another handle deletes the record");
        KS7_TABLE a, b;
        ASSERT_EQ(KS7_TblOpen(&a, three.c_str(), 'S', 1, defs), 0);
        ASSERT_EQ(KS7_TblOpen(&b, three.c_str(), 'S', 2, defs), 0);
        ASSERT_EQ(Find(&a, 1, "K3", 0), 1);
        ASSERT_EQ(a.recNo, 3);
        ASSERT_EQ(Del(&b, 1, "K3", 3), 0);
        ASSERT_EQ(Del(&b, KS7_KEY_RECORDS, "", 3), 0);
        EXPECT_TRUE(absent(&a, 3));
        KS7_TblClose(&b);
        KS7_TblClose(&a);
    }
    {
        SCOPED_TRACE("a rollback takes the record back");
        KS7_JOURNAL* j = KS7_JournalOpen(dir.Path("W.XJN"), {{two}});
        ASSERT_NE(j, nullptr);
        KS7_TABLE t;
        ASSERT_EQ(KS7_TblOpen(&t, two.c_str(), 'E', 2, defs), 0);
        ASSERT_EQ(KS7_TblSetWriteMode(&t, 3), 0);
        ASSERT_EQ(KS7_JournalBegin(j, KS7_SYNC_NONE), 0);
        const uint32_t before = t.updateCount;
        uint8_t data[8] = {0, 'D', 'A', 'T', 'A', '9', 0, 0};
        ASSERT_EQ(Add(&t, KS7_KEY_RECORDS, "", 9, data, sizeof data), 0);
        ASSERT_EQ(Add(&t, 1, "K9", 9), 0);
        ASSERT_EQ(Find(&t, 1, "K9", 0), 1);
        ASSERT_EQ(t.recNo, 9);
        const uint32_t named = t.updateCount;
        ASSERT_EQ(KS7_JournalRollback(j), 0);
        ASSERT_EQ(Find(&t, 1, "K9", 0), KS7_ERR_NOT_FOUND);
        // Updates after the rollback bring the count back to where the entry was read.
        for (int guard = 0; t.updateCount < named && guard < 100; ++guard)
            ASSERT_EQ(KS7_TblSetRecCount(&t, t.recCount), 0);
        ASSERT_LE(before, named);
        ASSERT_EQ(t.updateCount, named);
        EXPECT_TRUE(absent(&t, 9));
        KS7_TblClose(&t);
        KS7_JournalClose(j);
    }
}

namespace {
// A table of key 1 holding "k00010" to "k10000" (records 1 to 1000) in two levels, written
// and closed: *root is its root's block.
void WriteTwoLevelTable(const std::string& p, const KS7_INDEXDEF* defs, int32_t* root) {
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, defs), 0);
    ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
    char key[16];
    for (int32_t i = 1; i <= 1000; ++i) {
        std::snprintf(key, sizeof key, "k%05d", 10 * i);
        ASSERT_EQ(Add(&t, 1, key, i), 0);
    }
    *root = t.rootBlock;
    ASSERT_EQ(t.treeHeight, 2);
    ASSERT_EQ(KS7_TblClose(&t), 0);
}
}  // namespace

// A parent that names one leaf twice, by the pointer whose range holds the leaf's entries and
// by another one: inserts into that range split the leaf, and each separator goes in beside
// the pointer the descent followed or the insert answers damage. Never does an insert succeed
// with its separator out of order in the parent (the entries of the root read back from the
// file are the oracle). The pointers are the root's leftmost one (-1) and its entries 0..3.
TEST(Damage, AParentNamingALeafTwiceKeepsItsSeparatorsInOrder) {
    struct CaseT {
        const char* name;
        int32_t holder, other;   // the pointer the leaf's range belongs to; the one given its leaf
    };
    const CaseT cases[] = {
        {"the later pointer names the leaf of the earlier one", 1, 2},
        {"the earlier pointer names the leaf of the later one", 2, 1},
        {"the leftmost pointer names the leaf of the first entry", 0, -1},
        {"the first entry names the leaf of the leftmost pointer", -1, 0},
    };
    const KS7_INDEXDEF defs[] = {{1, 0, nullptr}, {0, 0, nullptr}};
    struct EntryT {
        int32_t keyNo, rec, part;
        std::string key;
        int32_t child;
    };
    auto rootEntries = [](const std::vector<uint8_t>& f, int32_t root, int32_t* leftmost) {
        const uint8_t* n = &f[size_t(1024 + 1024 * root)];
        *leftmost = DecodeI32(n);
        std::vector<EntryT> out;
        for (int32_t i = 0, o = KS7_NODE_HEADER; i < DecodeI16(n + 14); ++i, o += n[o] + 1)
            out.push_back({n[o + 1], DecodeI32(n + o + 3), n[o + 2] & 0x7F,
                           std::string(reinterpret_cast<const char*>(n + o + 7)), DecodeI32(n + o + 1 + n[o] - 4)});
        return out;
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirC dir;
        const std::string p = dir.Path("D.X01");
        int32_t root = 0;
        ASSERT_NO_FATAL_FAILURE(WriteTwoLevelTable(p, defs, &root));
        KS7_TABLE t;
        char key[16];
        auto f = ReadFile(p);
        int32_t leftmost;
        const std::vector<EntryT> before = rootEntries(f, root, &leftmost);
        ASSERT_GE(before.size(), 4u);
        // The damage: pointer other names the leaf of pointer holder.
        uint8_t* n = &f[size_t(1024 + 1024 * root)];
        auto pointer = [&](int32_t k) {
            if (k < 0) return n;
            int32_t o = KS7_NODE_HEADER;
            for (int32_t i = 0; i < k; ++i) o += n[o] + 1;
            return n + o + 1 + n[o] - 4;
        };
        std::memcpy(pointer(c.other), pointer(c.holder), 4);
        WriteFile(p, f);
        // Keys in the holder's range (between its separator and the next one).
        const int32_t lo = c.holder < 0 ? 0 : std::atoi(before[size_t(c.holder)].key.c_str() + 1);
        const int32_t hi = std::atoi(before[size_t(c.holder + 1)].key.c_str() + 1);
        ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 2, defs), 0);
        ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
        int32_t added = 0, status = 0;
        for (int32_t v = lo + 1; v < hi && status == 0; ++v) {
            std::snprintf(key, sizeof key, "k%05da", v);
            status = Add(&t, 1, key, 5000 + v);
            if (status == 0) ++added;
        }
        EXPECT_TRUE(status == 0 || status == KS7_ERR_NODE) << status;
        ASSERT_EQ(KS7_TblClose(&t), 0);
        const std::vector<EntryT> after = rootEntries(ReadFile(p), root, &leftmost);
        // The leaf split (the root took separators) or the insert answered damage.
        EXPECT_TRUE(after.size() > before.size() || status == KS7_ERR_NODE) << added;
        for (size_t i = 1; i < after.size(); ++i) {
            const EntryT& a = after[i - 1];
            const EntryT& b = after[i];
            EXPECT_LT(std::tie(a.keyNo, a.key, a.rec, a.part), std::tie(b.keyNo, b.key, b.rec, b.part))
                << "entries " << i - 1 << " and " << i << " of the root: " << a.key << ", " << b.key;
        }
    }
}

// A leaf whose entries hold keys of 246 bytes (damage: no write makes a key longer than 242
// bytes, and an internal entry's size byte holds at most 245 with the ten bytes beside the
// key). Inserts behind them split the leaf with such an entry last in its left half: its key
// cannot go into the parent, and the insert answers damage instead of putting a separator
// whose size byte wrapped. The oracle is the root read back from the file: every entry of it
// an internal entry of at least ten bytes, and the entries end where its free count says.
TEST(Damage, AKeyTooLongForASeparatorEndsTheSplitAsDamage) {
    const KS7_INDEXDEF defs[] = {{1, 0, nullptr}, {0, 0, nullptr}};
    TempDirC dir;
    const std::string p = dir.Path("L.X01");
    int32_t root = 0;
    ASSERT_NO_FATAL_FAILURE(WriteTwoLevelTable(p, defs, &root));
    KS7_TABLE t;
    char key[300];
    auto f = ReadFile(p);
    const int32_t leaf = DecodeI32(&f[size_t(1024 + 1024 * root)]);
    uint8_t* n = &f[size_t(1024 + 1024 * leaf)];
    ASSERT_EQ(DecodeU16(n + 12), 0);
    // The leaf's first three entries, their keys padded to 245 letters and their end.
    std::vector<uint8_t> entries;
    for (int32_t i = 0, o = KS7_NODE_HEADER; i < 3; ++i, o += n[o] + 1) {
        std::string k(reinterpret_cast<const char*>(n + o + 7));
        k.resize(245, 'z');
        entries.push_back(uint8_t(6 + 246));
        entries.insert(entries.end(), n + o + 1, n + o + 7);   // key number, part, record
        entries.insert(entries.end(), k.begin(), k.end());
        entries.push_back(0);
    }
    std::memset(n + KS7_NODE_HEADER, 0, KS7_NODE_SPACE);
    std::memcpy(n + KS7_NODE_HEADER, entries.data(), entries.size());
    EncodeI16(n + 14, 3);
    EncodeI16(n + 16, int16_t(KS7_NODE_SPACE - int32_t(entries.size())));
    WriteFile(p, f);
    ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 2, defs), 0);
    ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
    int32_t status = 0, added = 0;
    for (char c = 'a'; c <= 'z' && status == 0; ++c) {
        std::snprintf(key, sizeof key, "k00031%c", c);   // behind the third long key
        status = Add(&t, 1, key, 5000 + c);
        if (status == 0) ++added;
    }
    EXPECT_EQ(status, KS7_ERR_NODE) << added << " added";
    KS7_TblClose(&t);
    f = ReadFile(p);
    n = &f[size_t(1024 + 1024 * root)];
    ASSERT_EQ(DecodeU16(n + 12), 1);
    const int32_t end = KS7_NODE_HEADER + KS7_NODE_SPACE - DecodeI16(n + 16);
    int32_t o = KS7_NODE_HEADER;
    for (int32_t i = 0; i < DecodeI16(n + 14) && o < end; ++i, o += n[o] + 1)
        EXPECT_GE(n[o], 10) << "entry " << i << " of the root";
    EXPECT_EQ(o, end);
}

namespace {

// What a walk along a key delivered: the name of each record read (told by its flag, the
// record's number among the inserts, which feeds no key), then the status it ended with (-1
// the end).
struct WalkT {
    std::vector<std::string> names;
    int32_t end = 0;
};

// unbound (may be empty): the fields the walk's list names without a value to read into.
WalkT WalkReading(KS7_TABLE* t, int32_t key, std::initializer_list<int> unbound = {}) {
    WalkT w;
    ks7fuzz::RecordT rec;
    ks7fuzz::FieldsT f(rec, ks7fuzz::kBlobMax);
    for (const int i : unbound) f.f[i].value = nullptr;
    int32_t r = KS7_TblStep(t, key, 3);
    for (; r == 0 && w.names.size() < 1000; r = KS7_TblStep(t, key, 1)) {
        if ((r = KS7_TblReadCurrent(t, f.f)) != 0) break;
        char name[8];
        std::snprintf(name, sizeof name, "N%02d", rec.flag);
        w.names.push_back(name);
    }
    w.end = r;
    return w;
}

}  // namespace

// A changed key byte of an index entry is damage, never a record delivered at another place
// or under another key: the entries of a leaf must ascend, and a record read through the
// entry of one of its keys must hold that key. Forty records (names N01..N40 on the natural
// text key, codes 10..400 on the integer key, values 0.5..20 on the double key); each row
// changes one byte of one entry of record 20. A walk along each key that reads every record
// either delivers what it delivers undamaged (the model: the records in the key's order) or
// ends with a damage status after a part of it; along the key damaged it ends with damage.
TEST(Damage, AChangedIndexKeyIsDamageNeverAnotherOrder) {
    TempDirC dir;
    const std::string p = dir.Path("K.X01");
    {
        KS7_TABLE t;
        ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, ks7fuzz::IndexDefs()), 0);
        for (int32_t i = 1; i <= 40; ++i) {
            ks7fuzz::RecordT rec;
            std::snprintf(rec.name, sizeof rec.name, "N%02d", i);
            rec.code = i * 10;
            rec.value = i * 0.5;
            rec.tag = uint16_t(i);
            rec.flag = uint8_t(i);
            ks7fuzz::FieldsT f(rec, 4);
            ASSERT_EQ(KS7_TblInsert(&t, f.f), 0);
        }
        ASSERT_EQ(KS7_TblClose(&t), 0);
    }
    const std::vector<uint8_t> good = ReadFile(p);
    std::vector<std::string> model;   // the names in the order of every key
    for (int32_t i = 1; i <= 40; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "N%02d", i);
        model.push_back(name);
    }
    // The entry of record 20 on a key: its head (size, key number, part, record number) and key.
    const auto entryOf = [&](uint8_t key, std::vector<uint8_t> value) {
        std::vector<uint8_t> e = {uint8_t(6 + value.size()), key, 0x80, 20, 0, 0, 0};
        e.insert(e.end(), value.begin(), value.end());
        for (size_t i = 1024; i + e.size() <= good.size(); ++i)
            if (std::equal(e.begin(), e.end(), good.begin() + long(i))) return i + 7;
        return size_t(0);
    };
    std::vector<uint8_t> code200(4), value10(8);
    EncodeI32(code200.data(), 200);
    EncodeF64(value10.data(), 10.0);
    const struct {
        const char* what;
        uint8_t key;
        std::vector<uint8_t> value;
        size_t byte;
        uint8_t to;
    } rows[] = {
        {"name N20 made N2z (below N19)", ks7fuzz::kName, {'N', '2', '0', 0}, 2, 'z'},
        {"name N20 made N21 (in order, another key)", ks7fuzz::kName, {'N', '2', '0', 0}, 2, '1'},
        {"code 200 made 201 (in order, another key)", ks7fuzz::kCode, code200, 0, 201},
        {"code 200 made 456 (above 210)", ks7fuzz::kCode, code200, 1, 1},
        {"value 10 made -10 (below 0.5)", ks7fuzz::kValue, value10, 7, uint8_t(value10[7] | 0x80)},
    };
    for (const auto& row : rows) {
        const size_t at = entryOf(row.key, row.value);
        ASSERT_NE(at, 0u) << row.what;
        std::vector<uint8_t> bytes = good;
        bytes[at + row.byte] = row.to;
        WriteFile(p, bytes);
        KS7_TABLE t;
        ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 1, ks7fuzz::IndexDefs()), 0) << row.what;
        for (const uint8_t key : {ks7fuzz::kName, ks7fuzz::kCode, ks7fuzz::kValue}) {
            const WalkT w = WalkReading(&t, key);
            const bool prefix = w.names.size() <= model.size() && std::equal(w.names.begin(), w.names.end(), model.begin());
            EXPECT_TRUE(prefix) << row.what << ", walk along key " << int(key);
            if (key == row.key)
                EXPECT_TRUE(KS7_IsDamageStatus(w.end)) << row.what << ": " << w.end << " after " << w.names.size();
            else
                EXPECT_TRUE(w.end == -1 ? w.names == model : KS7_IsDamageStatus(w.end)) << row.what << ", key " << int(key);
        }
        // A list that binds no field of the damaged key (the name, which the compound key's
        // first segment holds too; the code; the value) reads the record without the key's
        // value: the key is then taken from the record's image, and the walk ends as damage.
        const WalkT w = row.key == ks7fuzz::kName   ? WalkReading(&t, row.key, {0})
                        : row.key == ks7fuzz::kCode ? WalkReading(&t, row.key, {1})
                                                    : WalkReading(&t, row.key, {3});
        EXPECT_TRUE(w.names.size() <= model.size() && std::equal(w.names.begin(), w.names.end(), model.begin()))
            << row.what << ", a list without the key's field";
        EXPECT_TRUE(KS7_IsDamageStatus(w.end))
            << row.what << ", a list without the key's field: " << w.end << " after " << w.names.size();
        EXPECT_EQ(KS7_TblClose(&t), 0);
    }
}
