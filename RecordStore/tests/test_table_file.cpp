// Table files: the bytes of a new file, header checks, index definitions, write modes and
// the block cache.
#include "ks7_test_util.h"

#include "Bss_Uti/BSS_UTI_Codec.h"
#include "table/KS7_Journal.h"
#include "table/KS7_Table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace ks7test;
using BSS::UTI::DecodeI16;
using BSS::UTI::DecodeI32;
using BSS::UTI::DecodeU16;
using BSS::UTI::DecodeU32;
using BSS::UTI::EncodeU16;
using BSS::UTI::EncodeU32;

namespace {

const KS7_INDEXDEF kDefs[] = {{1, 0, nullptr}, {2, 3, nullptr}, {0, 0, nullptr}};

std::string NewTable(const TempDirC& dir, const char* name = "T.X01", uint8_t sharing = 'E') {
    std::string p = dir.Path(name);
    KS7_TABLE t;
    EXPECT_EQ(KS7_TblCreate(&t, p.c_str(), sharing, 1, kDefs), 0);
    EXPECT_EQ(KS7_TblClose(&t), 0);
    return p;
}

}  // namespace

// The header and blocks of a new table, written by hand from the layout.
TEST(TableFile, NewFileGoldenBytes) {
    TempDirC dir;
    std::string p = NewTable(dir);
    auto f = ReadFile(p);
    ASSERT_EQ(f.size(), 1024u + 10 * 1024u);

    struct {
        int off;
        uint32_t value;
    } const words[] = {
        {4, 86}, {8, 1}, {12, 0}, {16, 65}, {20, 76}, {24, 73}, {28, 1}, {32, 68},
        {36, 1}, {40, 65}, {44, 1}, {48, 84}, {52, 10}, {56, 49}, {60, 0xFFFFFFFFu},
        {64, 0}, {68, 0}, {72, 0}, {360, 0}, {488, 0xFFFFFFFFu}, {492, 0xFFFFFFFFu},
    };
    for (const auto& w : words) EXPECT_EQ(DecodeU32(&f[size_t(w.off)]), w.value) << "offset " << w.off;
    EXPECT_GE(DecodeU32(&f[0]), 1u);   // update counter, never 0
    for (int i = 76; i < 335; ++i) EXPECT_EQ(f[size_t(i)], 0) << "custom/zero " << i;
    for (int k = 0; k < 22; ++k) {
        uint8_t expect = k == 2 ? 3 : (k == 20 ? 2 : 0);
        EXPECT_EQ(f[size_t(335 + k)], expect) << "key type " << k;
    }
    for (int i = 364; i < 488; ++i) EXPECT_EQ(f[size_t(i)], 0) << "trees " << i;
    for (int i = 496; i < 1024; ++i) EXPECT_EQ(f[size_t(i)], 0) << "lock bytes and marker " << i;

    // Block 0: the empty root leaf; blocks 1..9 zero.
    const uint8_t* b0 = &f[1024];
    EXPECT_EQ(DecodeI32(b0 + 0), 0);
    EXPECT_EQ(DecodeI32(b0 + 4), -1);
    EXPECT_EQ(DecodeI32(b0 + 8), -1);
    EXPECT_EQ(DecodeU16(b0 + 12), 0);
    EXPECT_EQ(DecodeI16(b0 + 14), 0);
    EXPECT_EQ(DecodeI16(b0 + 16), 1006);
    for (int i = 18; i < 1024; ++i) EXPECT_EQ(b0[i], 0);
    for (size_t i = 2048; i < f.size(); ++i) ASSERT_EQ(f[i], 0) << i;

    KS7_TABLE t;
    ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 2, kDefs), 0);
    EXPECT_EQ(t.blocksUsed, 1);
    EXPECT_EQ(t.blocksInFile, 10);
    EXPECT_EQ(t.nextRecNo, 1);
    EXPECT_EQ(t.writeMode, 3);
    EXPECT_EQ(Check(&t), "");
    EXPECT_EQ(KS7_TblClose(&t), 0);
}

TEST(TableFile, KindFlagsAndCreateErrors) {
    TempDirC dir;
    KS7_TABLE t;
    std::string p = dir.Path("K.X02");
    EXPECT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 4, nullptr), KS7_ERR_KIND);
    ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 2, nullptr), 0);
    EXPECT_EQ(KS7_TblClose(&t), 0);
    auto before = ReadFile(p);
    EXPECT_EQ(before[8], 0);
    EXPECT_EQ(before[11], 1);
    // An existing file is left as it was.
    EXPECT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, nullptr), KS7_ERR_EXISTS);
    EXPECT_EQ(ReadFile(p), before);

    const KS7_INDEXDEF badNo[] = {{16, 0, nullptr}, {0, 0, nullptr}};
    const KS7_INDEXDEF badType[] = {{3, 25, nullptr}, {0, 0, nullptr}};
    EXPECT_EQ(KS7_TblCreate(&t, dir.Path("a").c_str(), 'E', 1, badNo), KS7_ERR_KEY_NO);
    EXPECT_EQ(KS7_TblCreate(&t, dir.Path("b").c_str(), 'E', 1, badType), KS7_ERR_INDEX_DEF);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("a")));
    EXPECT_FALSE(std::filesystem::exists(dir.Path("b")));
}

// Damaged headers give the status codes of the layer, never a crash.
TEST(TableFile, DamagedHeaders) {
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>&);
        int32_t expect;
    } const cases[] = {
        {"check word V", [](std::vector<uint8_t>& f) { f[4] = 'W'; }, KS7_ERR_NOT_TABLE},
        {"check word 1", [](std::vector<uint8_t>& f) { f[56] = '2'; }, KS7_ERR_NOT_TABLE},
        {"short file", [](std::vector<uint8_t>& f) { f.resize(300); }, KS7_ERR_NOT_TABLE},
        {"empty file", [](std::vector<uint8_t>& f) { f.clear(); }, KS7_ERR_NOT_TABLE},
        {"marker set", [](std::vector<uint8_t>& f) { EncodeU16(&f[1010], 13245); }, KS7_ERR_MARKER},
        {"tree number", [](std::vector<uint8_t>& f) { f[364] = 21; }, KS7_ERR_NOT_TABLE},
        {"tree height", [](std::vector<uint8_t>& f) { f[386] = 200; }, KS7_ERR_NOT_TABLE},
        {"height of tree 0", [](std::vector<uint8_t>& f) { EncodeU32(&f[28], 0x7FFFFFFF); },
         KS7_ERR_NOT_TABLE},
        {"custom length 244", [](std::vector<uint8_t>& f) { EncodeU32(&f[72], 244); }, 0},
        {"custom length huge", [](std::vector<uint8_t>& f) { EncodeU32(&f[72], 0xFFFFFFF0u); }, 0},
    };
    for (uint8_t sharing : {uint8_t('E'), uint8_t('S')}) {
        for (const auto& c : cases) {
            TempDirC dir;
            std::string p = NewTable(dir);
            auto f = ReadFile(p);
            c.damage(f);
            WriteFile(p, f);
            KS7_TABLE t;
            int32_t r = KS7_TblOpen(&t, p.c_str(), sharing, 2, kDefs);
            EXPECT_EQ(r, c.expect) << c.what << " sharing " << sharing;
            if (r == 0) {
                EXPECT_EQ(t.customLen, 0) << c.what;
                EXPECT_EQ(KS7_TblClose(&t), 0);
            } else {
                EXPECT_EQ(KS7_TblValidate(&t), 'C');
                EXPECT_EQ(ReadFile(p), f) << "a refused file is not written: " << c.what;
            }
        }
    }
}

TEST(TableFile, IndexDefinitionsAtOpen) {
    TempDirC dir;
    std::string p = NewTable(dir);
    static const KS7_SEGMENT noSegments[] = {KS7_SEGMENT{}};
    KS7_SEGMENT badSegment[2];
    badSegment[0].type = 25;
    const KS7_INDEXDEF otherType[] = {{1, 24, nullptr}, {0, 0, nullptr}};
    const KS7_INDEXDEF keyNo16[] = {{16, 0, nullptr}, {0, 0, nullptr}};
    const KS7_INDEXDEF subset[] = {{2, 3, nullptr}, {0, 0, nullptr}};
    struct Case {
        const KS7_INDEXDEF* defs;
        int32_t expect;
    } const cases[] = {
        {kDefs, 0}, {subset, 0}, {nullptr, KS7_ERR_INDEX_DEF}, {otherType, KS7_ERR_INDEX_DEF},
        {keyNo16, KS7_ERR_KEY_NO},
    };
    for (const auto& c : cases) {
        KS7_TABLE t;
        EXPECT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 1, c.defs), c.expect);
        if (c.expect == 0) {
            EXPECT_EQ(KS7_TblClose(&t), 0);
        }
    }
    // Compound keys need 1..243 segments of types 0..24.
    const KS7_INDEXDEF compound[] = {{3, 8, nullptr}, {0, 0, nullptr}};
    std::string q = dir.Path("C.X03");
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreate(&t, q.c_str(), 'E', 1, compound), KS7_ERR_SEGMENTS);
    const KS7_INDEXDEF noSeg[] = {{3, 8, noSegments}, {0, 0, nullptr}};
    EXPECT_EQ(KS7_TblCreate(&t, q.c_str(), 'E', 1, noSeg), KS7_ERR_SEGMENTS);
    const KS7_INDEXDEF badSeg[] = {{3, 8, badSegment}, {0, 0, nullptr}};
    EXPECT_EQ(KS7_TblCreate(&t, q.c_str(), 'E', 1, badSeg), KS7_ERR_SEGMENTS);
    EXPECT_FALSE(std::filesystem::exists(q));
}

TEST(TableFile, HandleStateAndWriteModes) {
    TempDirC dir;
    std::string p = NewTable(dir);
    KS7_TABLE t;
    EXPECT_EQ(KS7_TblClose(&t), KS7_ERR_NOT_OPEN);
    EXPECT_EQ(KS7_TblFlush(&t), KS7_ERR_NOT_OPEN);
    ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 2, kDefs), 0);
    EXPECT_EQ(KS7_TblSetWriteMode(&t, 5), -1);
    EXPECT_EQ(KS7_TblSetWriteMode(&t, 2), 0);
    EXPECT_EQ(t.writeMode, 2);
    t.guardT = 'x';
    EXPECT_EQ(KS7_TblValidate(&t), 'I');
    EXPECT_EQ(KS7_TblSetWriteMode(&t, 1), KS7_ERR_NOT_OPEN);
    t.guardT = 'T';
    EXPECT_EQ(KS7_TblClose(&t), 0);
    // A shared table turns modes 2 and 3 into 1.
    ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'S', 2, kDefs), 0);
    EXPECT_EQ(t.writeMode, 1);
    EXPECT_EQ(KS7_TblSetWriteMode(&t, 3), 0);
    EXPECT_EQ(t.writeMode, 1);
    EXPECT_EQ(KS7_TblClose(&t), 0);
}

// A table just created, in each sharing mode, is open as an open of its name leaves it: the
// same handle state as an open of a copy of its file, one sync, its byte locks refusing a
// second handle, and what it writes then reaching the file.
TEST(TableFile, CreatedTableIsOpenAsAnOpenOfItsName) {
    TempDirC dir;
    for (uint8_t sharing : {uint8_t('E'), uint8_t('S'), uint8_t('D')}) {
        const std::string p = dir.Path(std::string("C") + char(sharing) + ".X01");
        const std::string copy = p + ".copy";
        KS7_TABLE t;
        KS7_IoStatsReset();
        ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), sharing, 1, kDefs), 0) << sharing;
        EXPECT_EQ(KS7_IoStats().fileSyncs, 1u) << sharing;
        WriteFile(copy, ReadFile(p));
        {
            KS7_TABLE o;
            ASSERT_EQ(KS7_TblOpen(&o, copy.c_str(), sharing, 2, kDefs), 0) << sharing;
            EXPECT_EQ(t.state, o.state);
            EXPECT_EQ(t.isOpen, o.isOpen);
            EXPECT_EQ(t.mode, o.mode) << sharing;
            EXPECT_EQ(t.access, o.access);
            EXPECT_EQ(t.writeMode, o.writeMode) << sharing;
            EXPECT_EQ(t.lockState, o.lockState);
            EXPECT_EQ(t.updateLock, o.updateLock);
            EXPECT_EQ(t.soleWriter, o.soleWriter);
            EXPECT_EQ(t.updateCount, o.updateCount);
            EXPECT_EQ(t.kindFlags, o.kindFlags);
            EXPECT_EQ(t.rootBlock, o.rootBlock);
            EXPECT_EQ(t.treeHeight, o.treeHeight);
            EXPECT_EQ(t.blocksUsed, o.blocksUsed);
            EXPECT_EQ(t.blocksInFile, o.blocksInFile);
            EXPECT_EQ(t.fileBlocks, o.fileBlocks);
            EXPECT_EQ(t.nextRecNo, o.nextRecNo);
            EXPECT_EQ(t.freeBlock, o.freeBlock);
            EXPECT_EQ(t.recCount, o.recCount);
            EXPECT_EQ(t.headerDirty, o.headerDirty);
            EXPECT_EQ(t.curRecord, o.curRecord);
            EXPECT_EQ(t.checkFields, o.checkFields);
            EXPECT_EQ(t.reuseRecNos, o.reuseRecNos);
            EXPECT_EQ(std::memcmp(t.keyTypes, o.keyTypes, sizeof t.keyTypes), 0);
            EXPECT_EQ(KS7_TblClose(&o), 0);
        }
        if (sharing == 'E') {
            KS7_TABLE second;
            EXPECT_NE(KS7_TblOpen(&second, p.c_str(), 'E', 1, kDefs), 0);
        }
        char key[16];
        for (int i = 0; i < 300; ++i) {
            std::snprintf(key, sizeof key, "k%05d", i);
            ASSERT_EQ(Add(&t, 1, key, i + 1), 0) << sharing << i;
        }
        ASSERT_EQ(KS7_TblClose(&t), 0);
        ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 1, kDefs), 0);
        for (int i = 0; i < 300; ++i) {
            std::snprintf(key, sizeof key, "k%05d", i);
            EXPECT_EQ(Find(&t, 1, key, i + 1), 0) << sharing << i;
        }
        EXPECT_EQ(Check(&t), "");
        EXPECT_EQ(KS7_TblClose(&t), 0);
    }
}

// A table written to right after its create, in mode E, leaves the bytes of one that was
// created, closed and opened again before the same writes (in write modes 0, 1 and 3), but for
// the count of updates, which that close moved on by one.
TEST(TableFile, ACreatedTableLeavesTheBytesOfOneClosedAndOpenedFirst) {
    TempDirC dir;
    for (const int32_t mode : {0, 1, 3}) {
        SCOPED_TRACE(testing::Message() << "write mode " << mode);
        auto fill = [mode](KS7_TABLE* t) {
            ASSERT_EQ(KS7_TblSetWriteMode(t, mode), 0);
            char key[16];
            for (int i = 0; i < 2000; ++i) {
                std::snprintf(key, sizeof key, "k%05d", (i * 7919) % 2000);
                ASSERT_EQ(Add(t, 1, key, i + 1), 0) << i;
            }
            ASSERT_EQ(KS7_TblClose(t), 0);
        };
        const std::string kept = dir.Path(std::string("K") + char('0' + mode) + ".X01");
        const std::string reopened = dir.Path(std::string("R") + char('0' + mode) + ".X01");
        {
            KS7_TABLE t;
            ASSERT_EQ(KS7_TblCreate(&t, kept.c_str(), 'E', 1, kDefs), 0);
            fill(&t);
        }
        {
            KS7_TABLE t;
            ASSERT_EQ(KS7_TblCreate(&t, reopened.c_str(), 'E', 1, kDefs), 0);
            ASSERT_EQ(KS7_TblClose(&t), 0);
            ASSERT_EQ(KS7_TblOpen(&t, reopened.c_str(), 'E', 2, kDefs), 0);
            fill(&t);
        }
        std::vector<uint8_t> a = TableBytes(kept), b = TableBytes(reopened);
        ASSERT_GT(a.size(), size_t(KS7_BLOCK_SIZE));
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(DecodeU32(a.data()) + 1, DecodeU32(b.data()));
        std::fill(a.begin(), a.begin() + 4, uint8_t(0));
        std::fill(b.begin(), b.begin() + 4, uint8_t(0));
        EXPECT_TRUE(a == b);
    }
}

// Write mode 4: the marker 13245 at offset 1010 stands while an update has written
// anything, the header and blocks are written at the end of every update, and the marker
// is cleared then; a file left with the marker set is refused.
TEST(TableFile, WriteMode4Marker) {
    for (uint8_t sharing : {uint8_t('E'), uint8_t('S')}) {
        TempDirC dir;
        std::string p = NewTable(dir);
        KS7_TABLE t;
        ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), sharing, 2, kDefs), 0);
        ASSERT_EQ(KS7_TblSetWriteMode(&t, 4), 0);
        ASSERT_EQ(KS7_TblBeginUpdate(&t), 0);
        EXPECT_EQ(DecodeU16(&ReadFile(p)[1010]), 0) << "nothing written yet";
        ASSERT_EQ(Add(&t, 1, "k", 5, "data", 4), 0);
        ASSERT_EQ(KS7_TblSetRecCount(&t, 1), 0);
        ASSERT_EQ(KS7_TblFlush(&t), 0);
        auto during = ReadFile(p);
        EXPECT_EQ(DecodeU16(&during[1010]), 13245) << sharing;
        ASSERT_EQ(KS7_TblEndUpdate(&t), 0);
        auto after = ReadFile(p);
        EXPECT_EQ(DecodeU16(&after[1010]), 0) << sharing;
        EXPECT_EQ(DecodeU32(&after[68]), 1u) << "header written at the end of the update";
        // An update that ends normally leaves a file that opens again.
        ASSERT_EQ(KS7_TblSetRecCount(&t, 2), 0);
        EXPECT_EQ(DecodeU32(&ReadFile(p)[68]), 2u);
        ASSERT_EQ(KS7_TblClose(&t), 0);
        auto left = ReadFile(p);
        EncodeU16(&left[1010], 13245);
        WriteFile(p, left);
        EXPECT_EQ(KS7_TblOpen(&t, p.c_str(), sharing, 1, kDefs), KS7_ERR_MARKER) << sharing;
    }
}

// The long name is cut and terminated, never copied unterminated.
TEST(TableFile, LongNameIsBounded) {
    TempDirC dir;
    std::string name(150, 'n');
    std::string p = dir.Path(name);
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, nullptr), 0);
    EXPECT_EQ(std::strlen(t.fileName), size_t(KS7_NAME_MAX - 1));
    EXPECT_EQ(std::string(t.fileName), p.substr(0, KS7_NAME_MAX - 1));
    EXPECT_EQ(KS7_TblClose(&t), 0);
}

// Write mode 3 writes every block at once; mode 0 nothing until flush or close; the 51st
// distinct block evicts the least recently used entry, writing it first when dirty.
TEST(BlockCache, WriteModesAndEviction) {
    TempDirC dir;
    std::string p = NewTable(dir);
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 2, kDefs), 0);
    char key[64];
    char data[200];
    std::memset(data, 'd', sizeof data);
    for (int i = 0; i < 400; ++i) {
        std::snprintf(key, sizeof key, "key%05d", i);
        ASSERT_EQ(Add(&t, 1, key, i + 1, data, sizeof data), 0);
        ASSERT_EQ(KS7_BlockCacheStats(&t).dirtyEntries, 0u);
    }
    ASSERT_GT(t.blocksUsed, 60);
    EXPECT_EQ(Check(&t), "");

    ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
    auto before = ReadFile(p);
    for (int i = 400; i < 420; ++i) {
        std::snprintf(key, sizeof key, "key%05d", i);
        ASSERT_EQ(Add(&t, 1, key, i + 1, data, sizeof data), 0);
    }
    EXPECT_GT(KS7_BlockCacheStats(&t).dirtyEntries, 0u);
    EXPECT_LE(KS7_BlockCacheStats(&t).tableEntries, 50u);
    auto after = ReadFile(p);
    after.resize(before.size());   // growing the file appends zero blocks only
    EXPECT_EQ(after, before) << "write mode 0 wrote before a flush";
    // Walking every block evicts the dirty ones, which are written first.
    KS7_CACHESTATS s0 = KS7_BlockCacheStats(&t);
    EXPECT_EQ(Check(&t), "");
    KS7_CACHESTATS s1 = KS7_BlockCacheStats(&t);
    EXPECT_GT(s1.fileWrites, s0.fileWrites);
    EXPECT_GT(s1.misses, s0.misses);
    EXPECT_EQ(KS7_TblFlush(&t), 0);
    EXPECT_EQ(KS7_BlockCacheStats(&t).dirtyEntries, 0u);
    EXPECT_EQ(KS7_TblClose(&t), 0);

    ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 1, kDefs), 0);
    for (int i = 0; i < 420; ++i) {
        std::snprintf(key, sizeof key, "key%05d", i);
        char got[256];
        ASSERT_EQ(Find(&t, 1, key, i + 1, got, sizeof got), 0) << i;
        EXPECT_EQ(t.dataRead, int32_t(sizeof data));
    }
    EXPECT_EQ(Check(&t), "");
    EXPECT_EQ(KS7_TblClose(&t), 0);
}

// Blocks evicted from the cache come back from the images kept beneath it: after every
// record was rewritten (in write modes 0 and 3, the dirty blocks written back on eviction
// or at once), walking far more blocks than the cache holds reads each record's latest
// data, the file read only for blocks not seen before; a table opened anew reads the same.
TEST(BlockCache, EvictedBlocksComeBackWithTheirLatestBytes) {
    for (int32_t mode : {0, 3}) {
        TempDirC dir;
        std::string p = NewTable(dir);
        KS7_TABLE t;
        ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 2, kDefs), 0);
        ASSERT_EQ(KS7_TblSetWriteMode(&t, mode), 0);
        char key[32], data[120], got[256];
        auto dataOf = [&](int i, int round) {
            std::memset(data, 0, sizeof data);
            std::snprintf(data, sizeof data, "record %d round %d", i, round);
        };
        const int n = 900;
        for (int i = 0; i < n; ++i) {
            std::snprintf(key, sizeof key, "key%05d", (i * 7919) % n);
            dataOf((i * 7919) % n, 0);
            ASSERT_EQ(Add(&t, 1, key, i + 1, data, sizeof data), 0);
        }
        ASSERT_GT(t.blocksUsed, 3 * int32_t(KS7_CACHE_CAPACITY));
        for (int round = 1; round <= 2; ++round) {
            for (int i = 0; i < n; ++i) {
                std::snprintf(key, sizeof key, "key%05d", (i * 7919) % n);
                dataOf((i * 7919) % n, round);
                t.keyNo = 1;
                t.keyPtr = key;
                t.recNo = i + 1;
                t.dataPtr = data;
                t.dataLen = sizeof data;
                ASSERT_EQ(KS7_TblReplaceData(&t), 0) << mode << " " << i;
            }
            const uint64_t readsBefore = KS7_BlockCacheStats(&t).fileReads;
            for (int i = 0; i < n; ++i) {
                std::snprintf(key, sizeof key, "key%05d", (i * 7919) % n);
                dataOf((i * 7919) % n, round);
                ASSERT_EQ(Find(&t, 1, key, i + 1, got, sizeof got), 0) << i;
                ASSERT_STREQ(got, data) << "mode " << mode << " round " << round;
            }
            // Every block was read or written by this handle before: none is read again.
            EXPECT_EQ(KS7_BlockCacheStats(&t).fileReads, readsBefore) << mode;
        }
        EXPECT_EQ(Check(&t), "");
        ASSERT_EQ(KS7_TblClose(&t), 0);
        ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 1, kDefs), 0);
        for (int i = 0; i < n; ++i) {
            std::snprintf(key, sizeof key, "key%05d", (i * 7919) % n);
            dataOf((i * 7919) % n, 2);
            ASSERT_EQ(Find(&t, 1, key, i + 1, got, sizeof got), 0) << i;
            ASSERT_STREQ(got, data);
        }
        EXPECT_EQ(KS7_TblClose(&t), 0);
    }
}

// Setting the cache up again at store start-up while a table holds dirty blocks keeps
// those blocks: nothing is lost or leaked.
TEST(BlockCache, InitAgainKeepsDirtyBlocks) {
    TempDirC dir;
    std::string p = NewTable(dir);
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 2, kDefs), 0);
    ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
    char key[16];
    for (int i = 0; i < 40; ++i) {
        std::snprintf(key, sizeof key, "k%03d", i);
        ASSERT_EQ(Add(&t, 1, key, i + 1, "0123456789012345678901234567890123456789", 40), 0);
    }
    ASSERT_GT(KS7_BlockCacheStats(&t).dirtyEntries, 0u);
    KS7_BlockCacheInit();
    for (int i = 40; i < 50; ++i) {
        std::snprintf(key, sizeof key, "k%03d", i);
        ASSERT_EQ(Add(&t, 1, key, i + 1, "x", 1), 0);
    }
    ASSERT_EQ(KS7_TblClose(&t), 0);
    KS7_BlockCacheInit();   // no table open: the pool is rebuilt
    ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 1, kDefs), 0);
    for (int i = 0; i < 50; ++i) {
        std::snprintf(key, sizeof key, "k%03d", i);
        EXPECT_EQ(Find(&t, 1, key, i + 1), 0) << key;
    }
    EXPECT_EQ(Check(&t), "");
    EXPECT_EQ(KS7_TblClose(&t), 0);
}

// Two tables whose blocks have the same numbers never share a cache entry.
TEST(BlockCache, TablesNeverShareEntries) {
    TempDirC dir;
    std::string a = NewTable(dir, "A.X01"), b = NewTable(dir, "B.X01");
    KS7_TABLE ta, tb;
    ASSERT_EQ(KS7_TblOpen(&ta, a.c_str(), 'E', 2, kDefs), 0);
    ASSERT_EQ(KS7_TblOpen(&tb, b.c_str(), 'E', 2, kDefs), 0);
    ASSERT_EQ(KS7_TblSetWriteMode(&ta, 0), 0);
    ASSERT_EQ(KS7_TblSetWriteMode(&tb, 0), 0);
    ASSERT_EQ(Add(&ta, 1, "alpha", 1), 0);
    ASSERT_EQ(Add(&tb, 1, "beta", 1), 0);
    EXPECT_EQ(Find(&ta, 1, "beta", 1), KS7_ERR_NOT_FOUND);
    EXPECT_EQ(Find(&tb, 1, "beta", 1), 0);
    EXPECT_EQ(Find(&ta, 1, "alpha", 1), 0);
    EXPECT_EQ(KS7_TblClose(&ta), 0);
    EXPECT_EQ(KS7_TblClose(&tb), 0);
}
