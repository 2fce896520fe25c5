// Record reads view a leaf that the cache does not hold in the store of clean images beneath
// it: a walk along a key whose order is not the records' neither copies each record's leaf
// into the cache nor evicts the entries its steps keep using (counted through the cache's
// counters, never timed), and what it reads is always the table's current bytes, also
// while updates keep blocks dirty in the cache and write them back on eviction (checked
// against a std::map model of the rows).
#include "ks7_test_util.h"

#include "table/KS7_Journal.h"
#include "table/KS7_Table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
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
// an image, and the walk reads what the model holds. So is the look-ahead into a handle's
// pending pages, at any offset, of the handle whose pages wait (lent to their images) or of
// one whose pages went to the file: the pages and their counts stay as they were.
TEST(RecordViews, LookAheadIntoTheImagesChangesNothing) {
    ViewTableT tab(600);
    tab.Reopen();
    ASSERT_EQ(tab.Scan(), 600);
    ViewTableT other(10);
    ViewTableT writing(600);   // its pages wait, lent to the images of their blocks
    ASSERT_GT(KS7_IoPendingPages(&writing.t), 0u);
    const std::vector<KS7_TABLE*> tables = {&tab.t, &other.t, &writing.t};
    std::vector<size_t> pendingBefore;
    for (KS7_TABLE* t : tables) pendingBefore.push_back(KS7_IoPendingPages(t));
    const KS7_PENDINGSTATS pagesBefore = KS7_IoPendingStats();
    const KS7_IMAGESTORESTATS before = KS7_ImageStoreStats();
    for (KS7_TABLE* t : tables) {
        for (int32_t block : {-1, 0, 1, t->blocksUsed / 2, t->blocksUsed - 1, t->blocksUsed, INT32_MAX}) {
            for (bool image : {false, true}) KS7_ImagePrefetch(t, block, image);
            KS7_IoPrefetchLent(t, KS7_FIRST_BLOCK_OFFSET + int64_t(KS7_BLOCK_SIZE) * block);
        }
        for (int64_t offset : {int64_t(-1), int64_t(0), int64_t(KS7_BLOCK_SIZE) - 1, INT64_MAX})
            KS7_IoPrefetchLent(t, offset);
    }
    const KS7_IMAGESTORESTATS after = KS7_ImageStoreStats();
    EXPECT_EQ(after.finds, before.finds);
    EXPECT_EQ(after.slotReads, before.slotReads);
    EXPECT_EQ(after.imagesHeld, before.imagesHeld);
    EXPECT_EQ(after.evictions, before.evictions);
    const KS7_PENDINGSTATS pagesAfter = KS7_IoPendingStats();
    EXPECT_EQ(pagesAfter.pagesLent, pagesBefore.pagesLent);
    EXPECT_EQ(pagesAfter.pageCopies, pagesBefore.pageCopies);
    for (size_t i = 0; i < tables.size(); ++i) EXPECT_EQ(KS7_IoPendingPages(tables[i]), pendingBefore[i]) << i;
    EXPECT_EQ(tab.Scan(), 600);
    EXPECT_EQ(writing.Scan(), 600);
}

namespace {

// Finds before inserts (through the leaf directory), inserts, deletes and drains of two
// handles at once, from one seed, in a store of images of `bound` bytes; lookAhead: a
// look-ahead into a block picked at random, of either handle, after every step. Each find
// is checked against a std::map model of the names; the files' bytes are answered.
std::vector<std::vector<uint8_t>> ListedWorkload(uint64_t bound, bool lookAhead) {
    KS7_ImageStoreSetBound(bound);
    TempDirC dir;
    const std::string paths[2] = {dir.Path("A.X01"), dir.Path("B.X01")};
    uint8_t bufs[2][4096];
    KS7_TABLE tabs[2];
    std::map<std::string, int32_t> names[2];
    for (int h = 0; h < 2; ++h) {
        EXPECT_EQ(KS7_TblCreateWithBuffer(&tabs[h], paths[h].c_str(), bufs[h], sizeof bufs[h], 'E', 1, kNamedRowDefs), 0);
        EXPECT_EQ(KS7_TblSetWriteMode(&tabs[h], 0), 0);
    }
    std::mt19937 g(5);
    std::mt19937 ahead(9);   // its own draws: the steps stay the same with and without look-ahead
    for (int i = 0; i < 5000; ++i) {
        const int h = i % 5 == 4 ? 1 : 0;
        KS7_TABLE* t = &tabs[h];
        std::map<std::string, int32_t>& model = names[h];
        Row r;
        std::snprintf(r.name, sizeof r.name, "P%07u", unsigned(g() % 1000000));
        r.code = int32_t(g() % 1000);
        r.x = i * 0.5;
        const int32_t found = KS7_TblFindListed(t, 1, r.name, 'N', 3);
        const auto next = model.lower_bound(r.name);
        if (next == model.end()) {
            EXPECT_EQ(found, KS7_ERR_NOT_FOUND) << r.name;
        } else if (next->first == r.name) {
            continue;   // a name already taken
        } else {
            EXPECT_EQ(found, 2) << r.name;
            EXPECT_STREQ(reinterpret_cast<const char*>(t->keyBuf), next->first.c_str());
            EXPECT_EQ(t->curRecord, next->second);
        }
        FieldsT f(r);
        EXPECT_EQ(KS7_TblInsert(t, f.f), 0) << r.name;
        model[r.name] = t->curRecord;
        if (i % 9 == 8) {
            auto gone = model.begin();
            std::advance(gone, g() % model.size());
            Row old;
            FieldsT of(old);
            t->curRecord = gone->second;
            EXPECT_EQ(KS7_TblReadCurrent(t, of.f), 0);
            EXPECT_EQ(KS7_TblDelete(t, of.f), 0) << gone->first;
            model.erase(gone);
        }
        if (i % 700 == 699) EXPECT_EQ(KS7_TblFlush(t), 0);   // the pending pages go to the file
        if (lookAhead) {
            KS7_TABLE* other = &tabs[ahead() % 2];
            KS7_ImagePrefetch(other, int32_t(ahead() % uint32_t(other->blocksUsed + 2)) - 1, true);
        }
    }
    std::vector<std::vector<uint8_t>> files;
    for (int h = 0; h < 2; ++h) {
        EXPECT_EQ(Check(&tabs[h]), "") << h;
        for (const auto& [name, rec] : names[h]) {
            EXPECT_EQ(KS7_TblFindListed(&tabs[h], 1, name.c_str(), 'N', 1), 0) << name;
            EXPECT_EQ(tabs[h].curRecord, rec) << name;
        }
        EXPECT_EQ(KS7_TblClose(&tabs[h]), 0);
        files.push_back(ReadFile(paths[h]));
    }
    KS7_ImageStoreSetBound(KS7_IMAGE_STORE_BYTES);
    return files;
}

}  // namespace

// A look-up that follows a look-ahead may take the slot the look-ahead found without a
// probe: where that slot went to another image (a store too small for the tables, another
// handle's images, evictions by the steps in between, drains), it answers as the probe
// does. Every find answers as the model, and the files hold the bytes of the same steps
// without look-aheads.
TEST(RecordViews, LookUpsAfterLookAheadsAnswerAsWithout) {
    const uint64_t bounds[] = {160u << 10, 400u << 10, KS7_IMAGE_STORE_BYTES};
    for (uint64_t bound : bounds) {
        SCOPED_TRACE(bound);
        const std::vector<std::vector<uint8_t>> plain = ListedWorkload(bound, false);
        const std::vector<std::vector<uint8_t>> ahead = ListedWorkload(bound, true);
        ASSERT_EQ(plain.size(), ahead.size());
        for (size_t h = 0; h < plain.size(); ++h) EXPECT_TRUE(plain[h] == ahead[h]) << "file " << h;
    }
}

namespace {

// A node parser that counts its runs: the entries from the node header on, each its length
// byte and that many bytes.
uint64_t g_parses = 0;
int32_t CountedParse(const KS7_TABLE*, const uint8_t* node, KS7_NODELAYOUT& lay) {
    ++g_parses;
    const int32_t count = int16_t(node[14] | node[15] << 8);
    if (count < 0 || count > KS7_NODE_MAX_ENTRIES) return KS7_ERR_NODE;
    int32_t o = KS7_NODE_HEADER;
    for (int32_t k = 0; k < count; ++k) {
        if (o >= KS7_NODE_HEADER + KS7_NODE_SPACE) return KS7_ERR_NODE;
        lay.off[k] = o;
        o += node[o] + 1;
    }
    if (o > KS7_NODE_HEADER + KS7_NODE_SPACE) return KS7_ERR_NODE;
    lay.off[count] = o;
    lay.count = count;
    return 0;
}

std::vector<int32_t> Offsets(const KS7_NODELAYOUT& lay) {
    return std::vector<int32_t>(lay.off, lay.off + lay.count + 1);
}

// A block, its bytes and its layout as a peek of the cache gave them.
struct BlockT {
    int32_t block = -1;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> off;
};

struct ViewedT {
    const uint8_t* bytes;
    std::vector<int32_t> off;
};

// What a view of block answers: its bytes and the offsets of its layout (none when it has
// none).
ViewedT View(KS7_TABLE* t, int32_t block) {
    int32_t r;
    const KS7_NODELAYOUT* lay;
    uint64_t stamp;
    const uint8_t* p = KS7_BlockViewParsed(t, block, &r, CountedParse, &lay, &stamp);
    EXPECT_NE(p, nullptr) << r;
    return {p, lay ? Offsets(*lay) : std::vector<int32_t>{}};
}

// Takes block out of the cache: other blocks are peeked until as many missed as the cache
// holds.
void Evict(KS7_TABLE* t, int32_t block) {
    int32_t r;
    const uint64_t misses = KS7_BlockCacheStats(t).misses;
    for (int32_t b = 0; KS7_BlockCacheStats(t).misses - misses < KS7_CACHE_CAPACITY; b = (b + 1) % t->blocksUsed)
        if (b != block) ASSERT_NE(KS7_BlockPeek(t, b, &r), nullptr) << r;
}

}  // namespace

// A view of a block's clean image takes the layout kept with the image: repeated views of an
// unchanged image neither parse its bytes nor lay their layout out again (a record leaf's
// offsets are kept with the image; a leaf of more than 63 entries keeps its count, and its
// offsets are walked once for the views of it in a row). A view of another image in between
// lays out that one's. Bytes written past the cache, whole or in part, are parsed again, and
// their new layout is what the next views answer. Counted through the cache's counters and
// the parser's runs.
TEST(RecordViews, ViewsOfAnUnchangedImageTakeItsKeptLayout) {
    constexpr int kRows = 3000;
    ViewTableT tab(kRows);
    tab.Reopen();
    KS7_TABLE* t = &tab.t;
    ASSERT_GT(t->blocksUsed, int32_t(KS7_CACHE_CAPACITY) + 20);

    // The leaves, peeked once: each read from the file and parsed, its layout kept with its
    // image.
    BlockT records, names;
    for (int32_t b = 0; b < t->blocksUsed; ++b) {
        int32_t r;
        const KS7_NODELAYOUT* lay;
        const uint8_t* p = KS7_BlockPeekParsed(t, b, &r, CountedParse, &lay);
        ASSERT_NE(p, nullptr) << r;
        if (!lay || lay->count == 0 || (p[12] | p[13] << 8) != 0) continue;
        const bool ofRecords = p[lay->off[0] + 1] == KS7_KEY_RECORDS;
        BlockT& pick = ofRecords ? records : names;
        if (pick.block >= 0 || (ofRecords ? lay->count > 63 : lay->count <= 63)) continue;
        pick = BlockT{b, std::vector<uint8_t>(p, p + KS7_BLOCK_SIZE), Offsets(*lay)};
    }
    ASSERT_GE(records.block, 0);
    ASSERT_GE(names.block, 0) << "a leaf of keys with more than 63 entries";

    struct CaseT {
        const char* what;
        const BlockT& leaf;
        const BlockT& other;
        uint64_t relays;   // walks of entry lengths for the first view of the image
    } cases[] = {
        {"record leaf (offsets kept)", records, names, 0},
        {"key leaf of more than 63 entries (count kept)", names, records, 1},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.what);
        Evict(t, c.leaf.block);
        const KS7_CACHESTATS s0 = KS7_BlockCacheStats(t);
        const uint64_t p0 = g_parses;
        for (int i = 0; i < 4; ++i) {
            const ViewedT v = View(t, c.leaf.block);
            EXPECT_EQ(std::memcmp(v.bytes, c.leaf.bytes.data(), KS7_BLOCK_SIZE), 0);
            EXPECT_EQ(v.off, c.leaf.off);
        }
        const KS7_CACHESTATS s1 = KS7_BlockCacheStats(t);
        EXPECT_EQ(s1.views - s0.views, 4u);
        EXPECT_EQ(s1.viewLayouts - s0.viewLayouts, 1u);
        EXPECT_EQ(s1.relays - s0.relays, c.relays);
        EXPECT_EQ(s1.parses - s0.parses, 0u);
        EXPECT_EQ(g_parses - p0, 0u);
        EXPECT_EQ(s1.fileReads, s0.fileReads);

        // Another image viewed in between: each view lays out the layout of its image.
        Evict(t, c.other.block);
        EXPECT_EQ(View(t, c.other.block).off, c.other.off);
        EXPECT_EQ(View(t, c.leaf.block).off, c.leaf.off);
        const KS7_CACHESTATS s2 = KS7_BlockCacheStats(t);
        EXPECT_EQ(s2.views - s1.views, 2u);
        EXPECT_EQ(s2.viewLayouts - s1.viewLayouts, 2u);
        EXPECT_EQ(s2.parses - s1.parses, 0u);
        EXPECT_EQ(g_parses - p0, 0u);
    }

    // The record leaf changed past the cache: its last entry dropped (count and free bytes),
    // the block written whole (the image takes the bytes without a layout) or those four
    // bytes written alone (the image is forgotten and the block read from the file again).
    std::vector<uint8_t> changed = records.bytes;
    const int32_t last = records.off[records.off.size() - 2];
    const int32_t count = int32_t(records.off.size()) - 2;
    const int32_t freeBytes = changed[16] | changed[17] << 8;
    changed[14] = uint8_t(count);
    changed[15] = uint8_t(count >> 8);
    changed[16] = uint8_t((freeBytes + changed[last] + 1) & 0xFF);
    changed[17] = uint8_t((freeBytes + changed[last] + 1) >> 8);
    std::vector<int32_t> changedOff(records.off.begin(), records.off.end() - 1);
    const int64_t at = KS7_FIRST_BLOCK_OFFSET + int64_t(KS7_BLOCK_SIZE) * records.block;
    struct ChangeT {
        const char* what;
        bool whole;
    } changes[] = {{"written whole", true}, {"written in part", false}};
    for (const ChangeT& c : changes) {
        SCOPED_TRACE(c.what);
        // Viewed right before it changes (an image written whole, as the leaf is restored
        // below, is parsed once first).
        for (int i = 0; i < 2; ++i) {
            Evict(t, records.block);
            EXPECT_EQ(View(t, records.block).off, records.off);
        }
        Evict(t, records.block);
        ASSERT_EQ(c.whole ? KS7_BlockWrite(t, changed.data(), records.block)
                          : KS7_IoWrite(t, at + 14, changed.data() + 14, 4),
                  0);
        const KS7_CACHESTATS s0 = KS7_BlockCacheStats(t);
        const uint64_t p0 = g_parses;
        ViewedT v = View(t, records.block);
        EXPECT_EQ(std::memcmp(v.bytes, changed.data(), KS7_BLOCK_SIZE), 0);
        EXPECT_EQ(v.off, changedOff);
        const KS7_CACHESTATS s1 = KS7_BlockCacheStats(t);
        EXPECT_EQ(s1.parses - s0.parses, 1u);
        EXPECT_EQ(g_parses - p0, 1u);
        EXPECT_EQ(s1.views, s0.views) << "no layout kept for the new bytes: copied and parsed";
        EXPECT_EQ(s1.fileReads - s0.fileReads, c.whole ? 0u : 1u);

        // The new layout is kept with the new image.
        Evict(t, records.block);
        v = View(t, records.block);
        EXPECT_EQ(v.off, changedOff);
        const KS7_CACHESTATS s2 = KS7_BlockCacheStats(t);
        EXPECT_EQ(s2.views - s1.views, 1u);
        EXPECT_EQ(g_parses - p0, 1u);

        // The leaf as it was, for the next change.
        Evict(t, records.block);
        ASSERT_EQ(KS7_BlockWrite(t, records.bytes.data(), records.block), 0);
    }
    EXPECT_EQ(View(t, records.block).off, records.off);
    EXPECT_EQ(tab.Scan(), kRows);
    EXPECT_EQ(Check(t), "");
}

// A view of a block the cache holds is a hit like a peek of it: one hit, no miss, and the
// block becomes the most recently used, so the evictions that follow take the others first.
// Seeded runs of peeks and views (views only of blocks the model holds) against a std::list
// model of the cache's order of use: each step's hit or miss, and the bytes given, are the
// model's.
TEST(RecordViews, ViewsOfCachedBlocksKeepTheCachesOrderOfUse) {
    ViewTableT tab(3000);
    tab.Reopen();
    KS7_TABLE* t = &tab.t;
    constexpr int32_t kBlocks = int32_t(KS7_CACHE_CAPACITY) * 3 / 2;
    ASSERT_GT(t->blocksUsed, kBlocks);
    std::vector<std::vector<uint8_t>> bytes(kBlocks);
    std::list<int32_t> order;   // most recently used first
    for (int32_t b = 0; b < kBlocks; ++b) {
        int32_t r;
        const uint8_t* p = KS7_BlockPeek(t, b, &r);
        ASSERT_NE(p, nullptr) << r;
        bytes[size_t(b)].assign(p, p + KS7_BLOCK_SIZE);
        order.push_front(b);
    }
    order.resize(KS7_CACHE_CAPACITY);   // the blocks peeked last are the ones cached
    for (const uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 g{seed};
        for (int step = 0; step < 3000; ++step) {
            const bool view = g() % 2 == 0;
            const int32_t block = view ? *std::next(order.begin(), long(g() % order.size())) : int32_t(g() % kBlocks);
            const auto at = std::find(order.begin(), order.end(), block);
            const bool hit = at != order.end();
            const KS7_CACHESTATS s0 = KS7_BlockCacheStats(t);
            int32_t r;
            const uint8_t* p;
            if (view) {
                const KS7_NODELAYOUT* lay;
                p = KS7_BlockViewParsed(t, block, &r, CountedParse, &lay, nullptr);
            } else {
                p = KS7_BlockPeek(t, block, &r);
            }
            const KS7_CACHESTATS s1 = KS7_BlockCacheStats(t);
            ASSERT_NE(p, nullptr) << r;
            ASSERT_EQ(std::memcmp(p, bytes[size_t(block)].data(), KS7_BLOCK_SIZE), 0) << block;
            ASSERT_EQ(s1.hits - s0.hits, hit ? 1u : 0u) << seed << " step " << step << (view ? " view " : " peek ") << block;
            ASSERT_EQ(s1.misses - s0.misses, hit ? 0u : 1u) << seed << " step " << step << (view ? " view " : " peek ") << block;
            ASSERT_EQ(s1.views, s0.views);
            if (hit) order.erase(at);
            order.push_front(block);
            if (order.size() > KS7_CACHE_CAPACITY) order.pop_back();
        }
    }
}

// A look-up that follows a look-ahead may take the slot the look-ahead found without a
// probe. Where that slot holds another image by then (the store too small, the slot taken
// for another block of the handle or for another handle's, the store let go, the handle
// opened again), a view of the block still reads the file's bytes of it.
TEST(RecordViews, ViewAfterLookAheadReadsTheBlocksBytes) {
    constexpr uint64_t kSmall = 160u << 10;   // one group of slots
    ViewTableT tab(3000), other(3000);
    tab.Reopen();
    other.Reopen();
    // The tables' node blocks, peeked once.
    auto nodes = [](KS7_TABLE* t) {
        std::vector<int32_t> found;
        for (int32_t b = 0; b < t->blocksUsed; ++b) {
            int32_t r;
            const KS7_NODELAYOUT* lay;
            if (KS7_BlockPeekParsed(t, b, &r, CountedParse, &lay) && lay && lay->count > 0) found.push_back(b);
        }
        return found;
    };
    const std::vector<int32_t> ours = nodes(&tab.t), theirs = nodes(&other.t);
    ASSERT_GT(ours.size(), 200u);
    ASSERT_GT(theirs.size(), 200u);
    const int32_t block = ours[ours.size() / 2];
    const std::vector<uint8_t> file = ReadFile(tab.path);
    const uint8_t* want = file.data() + KS7_FIRST_BLOCK_OFFSET + int64_t(KS7_BLOCK_SIZE) * block;
    auto viewAll = [](KS7_TABLE* t, const std::vector<int32_t>& blocks, int32_t skip) {
        for (int32_t b : blocks)
            if (b != skip) View(t, b);
    };
    struct CaseT {
        const char* what;
        std::function<void()> between;
    } cases[] = {
        {"slot taken for the handle's other blocks", [&] { viewAll(&tab.t, ours, block); }},
        {"slot taken for another handle's blocks", [&] { viewAll(&other.t, theirs, -1); }},
        {"store let go, then its slots taken again",
         [&] {
             KS7_ImageStoreSetBound(0);
             KS7_ImageStoreSetBound(kSmall);
             viewAll(&tab.t, ours, block);
         }},
        {"handle opened again", [&] {
             tab.Reopen();
             viewAll(&tab.t, ours, block);
         }},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.what);
        KS7_ImageStoreSetBound(kSmall);
        Evict(&tab.t, block);
        ASSERT_EQ(std::memcmp(View(&tab.t, block).bytes, want, KS7_BLOCK_SIZE), 0);   // its image held
        KS7_ImagePrefetch(&tab.t, block, true);
        const uint64_t evictions = KS7_ImageStoreStats().evictions;
        c.between();
        EXPECT_GT(KS7_ImageStoreStats().evictions, evictions);   // the store was too small for the views
        Evict(&tab.t, block);
        EXPECT_EQ(std::memcmp(View(&tab.t, block).bytes, want, KS7_BLOCK_SIZE), 0);
    }
    KS7_ImageStoreSetBound(KS7_IMAGE_STORE_BYTES);
    EXPECT_EQ(tab.Scan(), 3000);
    EXPECT_EQ(other.Scan(), 3000);
}

namespace {

// The cost counters of the tree layer, as one copy.
KS7_TREESTATS TreeCounters() { return KS7_TreeCounters(); }

// Flips the last byte of record n's value where its leaf's bytes lie (its checksum then fails),
// as a write of the block through the cache puts it; answers the leaf's bytes before, empty
// when the value was not found.
std::vector<uint8_t> AlterStored(KS7_TABLE* t, int32_t n, double x, int32_t* leaf) {
    Row got;
    FieldsT f(got);
    t->curRecord = n;
    if (KS7_TblReadCurrent(t, f.f) != 0 || !t->cursors[KS7_KEY_RECORDS]) return {};
    *leaf = t->cursors[KS7_KEY_RECORDS]->leaf;
    std::vector<uint8_t> bytes(KS7_BLOCK_SIZE);
    if (KS7_BlockGet(t, bytes.data(), *leaf) != 0) return {};
    const std::vector<uint8_t> before = bytes;
    uint8_t v[8];
    std::memcpy(v, &x, sizeof v);
    for (size_t i = 0; i + 10 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], v, 8) == 0 && bytes[i + 8] == 0xFF && bytes[i + 9] == 0xFF) {
            bytes[i + 7] ^= 0x5A;
            return KS7_BlockPut(t, bytes.data(), *leaf) == 0 ? before : std::vector<uint8_t>{};
        }
    return {};
}

// AlterStored of record n of tab, whose value the model holds: false when not found.
bool AlterStoredX(ViewTableT& tab, int32_t n) {
    int32_t leaf = -1;
    return !AlterStored(&tab.t, n, tab.model[n].x, &leaf).empty();
}

}  // namespace

// A record read again takes the entry its slot kept where the image of its leaf lies: a
// walk along the names that read every record before neither looks a record leaf up again
// nor checks a record image again (counted, never timed), and reads what the model holds.
TEST(RecordViews, RecordsReadAgainTakeTheEntryTheirSlotKept) {
    constexpr int kRows = 3000;
    ViewTableT tab(kRows);
    tab.Reopen();
    ASSERT_EQ(tab.Scan(), kRows);   // the blocks come from the file once, each image checked
    ASSERT_EQ(tab.Scan(), kRows);   // the record leaves viewed in their images
    const KS7_TREESTATS before = TreeCounters();
    const KS7_CACHESTATS cacheBefore = KS7_BlockCacheStats(&tab.t);
    ASSERT_EQ(tab.Scan(), kRows);
    const KS7_TREESTATS after = TreeCounters();
    const KS7_CACHESTATS cacheAfter = KS7_BlockCacheStats(&tab.t);
    const uint64_t atView = after.recordsAtView - before.recordsAtView;
    // Records whose leaves the cache holds are read from the cache, the others at their entry.
    EXPECT_GE(atView, uint64_t(kRows) / 2);
    EXPECT_LE(after.imageChecks - before.imageChecks, uint64_t(kRows) / 100);
    EXPECT_LE(after.descents - before.descents, 4u);
    // The walk's own look-ups of the name leaves, and one for each record read not at its entry
    // (a read at its entry counts as a view of the image, the cache not asked).
    const uint64_t lookUps =
        (cacheAfter.hits - cacheBefore.hits) + (cacheAfter.misses - cacheBefore.misses) - atView;
    EXPECT_GE(cacheAfter.views - cacheBefore.views, atView);
    EXPECT_LE(lookUps, (uint64_t(kRows) - atView) + uint64_t(tab.t.blocksUsed)) << atView << " at their entry";
    std::printf("third walk of %d records: %llu at the entry their slot kept, %llu look-ups of blocks\n", kRows,
                static_cast<unsigned long long>(atView), static_cast<unsigned long long>(lookUps));
}

// The entry a slot keeps holds only while no image of its table changes: after each change of
// the table's blocks between two walks that read every record at its kept entry (updates in
// the cache and in the images, records deleted and put, a block written through the cache,
// the store too small for the table, the store let go, the handle opened again), every record
// read is the model's row, and a record whose stored bytes were altered fails its checksum
// on every read instead of answering its old row.
TEST(RecordViews, KeptEntriesGoWithEveryChangeOfTheBytes) {
    constexpr int kRows = 2500;
    struct CaseT {
        const char* what;
        std::function<void(ViewTableT&)> change;
    } cases[] = {
        {"records updated", [](ViewTableT& tab) { tab.UpdateSome(300); }},
        {"records deleted and new ones put",
         [](ViewTableT& tab) {
             std::vector<int32_t> recs;
             for (const auto& [rec, row] : tab.model) recs.push_back(rec);
             for (int i = 0; i < 200; ++i) {
                 const int32_t n = recs[size_t(i) * 7 % recs.size()];
                 if (!tab.model.count(n)) continue;
                 Row old;
                 FieldsT of(old);
                 tab.t.curRecord = n;
                 ASSERT_EQ(KS7_TblReadCurrent(&tab.t, of.f), 0);
                 ASSERT_EQ(KS7_TblDelete(&tab.t, of.f), 0);
                 tab.model.erase(n);
             }
             for (int i = 0; i < 400; ++i) {
                 Row r;
                 std::snprintf(r.name, sizeof r.name, "Q%07d", i);
                 r.code = i % 1000;
                 r.x = i * 3.0;
                 FieldsT f(r);
                 ASSERT_EQ(KS7_TblInsert(&tab.t, f.f), 0);
                 tab.model[tab.t.curRecord] = r;
             }
         }},
        {"store too small for the table", [](ViewTableT&) { KS7_ImageStoreSetBound(160u << 10); }},
        {"store let go", [](ViewTableT&) {
             KS7_ImageStoreSetBound(0);
             KS7_ImageStoreSetBound(KS7_IMAGE_STORE_BYTES);
         }},
        {"handle opened again", [](ViewTableT& tab) { tab.Reopen(); }},
        {"the images of another table changed and let go",
         [](ViewTableT&) {
             ViewTableT other(300);
             other.Reopen();
             ASSERT_EQ(other.Scan(), 300);
             other.UpdateSome(50);
             ASSERT_EQ(other.Scan(), 300);
         }},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.what);
        ViewTableT tab(kRows);
        tab.Reopen();
        for (int walk = 0; walk < 3; ++walk) ASSERT_EQ(tab.Scan(), kRows);
        const uint64_t atView = TreeCounters().recordsAtView;
        ASSERT_EQ(tab.Scan(), kRows);
        EXPECT_GE(TreeCounters().recordsAtView - atView, uint64_t(kRows) / 2);
        c.change(tab);
        for (int walk = 0; walk < 2; ++walk) EXPECT_EQ(tab.Scan(), int(tab.model.size()));
        KS7_ImageStoreSetBound(KS7_IMAGE_STORE_BYTES);
        EXPECT_EQ(tab.Scan(), int(tab.model.size()));
        EXPECT_EQ(Check(&tab.t), "");
    }
    // A record leaf written into the cache, one stored record's bytes altered, in each write
    // mode: the cache keeps the block dirty (mode 0), or writes it through at once (mode 3),
    // the image beneath then taking its bytes. Before that, the image held the bytes before,
    // which the record's kept entry names.
    for (const int32_t mode : {0, 3}) {
        SCOPED_TRACE(mode);
        ViewTableT tab(kRows);
        tab.Reopen();
        ASSERT_EQ(KS7_TblSetWriteMode(&tab.t, mode), 0);
        for (int walk = 0; walk < 3; ++walk) ASSERT_EQ(tab.Scan(), kRows);
        Row got;
        FieldsT f(got);
        // A record read at its kept entry.
        int32_t victim = -1;
        for (auto it = std::next(tab.model.begin(), kRows / 2); victim < 0 && it != tab.model.end(); ++it) {
            const uint64_t atView = TreeCounters().recordsAtView;
            tab.t.curRecord = it->first;
            ASSERT_EQ(KS7_TblReadCurrent(&tab.t, f.f), 0);
            if (TreeCounters().recordsAtView - atView == 1) victim = it->first;
        }
        ASSERT_GT(victim, 0) << "no record read at its kept entry";
        ASSERT_TRUE(AlterStoredX(tab, victim));
        for (int read = 0; read < 2; ++read) {
            tab.t.curRecord = victim;
            EXPECT_EQ(KS7_TblReadCurrent(&tab.t, f.f), KS7_ERR_CHECKSUM) << "read " << read;
        }
    }
}

// Kept entries are of their own table: another table's images written, changed and let go
// leave them, and the walk after reads every record at its kept entry still.
TEST(RecordViews, KeptEntriesStayWhileAnotherTablesImagesChange) {
    constexpr int kRows = 2000;
    ViewTableT tab(kRows);
    tab.Reopen();
    for (int walk = 0; walk < 3; ++walk) ASSERT_EQ(tab.Scan(), kRows);
    {
        ViewTableT other(300);
        other.Reopen();
        ASSERT_EQ(other.Scan(), 300);
        other.UpdateSome(50);
    }
    const KS7_TREESTATS before = TreeCounters();
    ASSERT_EQ(tab.Scan(), kRows);
    const uint64_t atView = TreeCounters().recordsAtView - before.recordsAtView;
    EXPECT_GE(atView, uint64_t(kRows) / 2);
    EXPECT_EQ(TreeCounters().imageChecks - before.imageChecks, 0u);
}

// A few records read again and again keep their entries in slots the table lists (fewer than
// KS7_VIEWED_SLOTS_LISTED): a change of the table's images lets them go, and every record
// read after it is the model's row.
TEST(RecordViews, ListedKeptEntriesGoWithAChange) {
    constexpr int kRows = 2500;
    ViewTableT tab(kRows);
    tab.Reopen();
    ASSERT_EQ(tab.Scan(), kRows);   // the leaves come from the file into the images
    ASSERT_EQ(tab.Scan(), kRows);   // every record keeps its entry: more than the table lists
    EXPECT_TRUE(tab.t.viewsUnlisted);
    tab.UpdateSome(1);   // a change: the entries kept go, and those kept next are listed
    std::vector<int32_t> picked;
    for (const auto& [rec, row] : tab.model)
        if (rec % 4 == 0) picked.push_back(rec);
    ASSERT_LT(picked.size(), size_t(KS7_VIEWED_SLOTS_LISTED));
    const auto readAll = [&tab, &picked] {
        for (const int32_t n : picked) {
            Row got;
            FieldsT f(got);
            tab.t.curRecord = n;
            ASSERT_EQ(KS7_TblReadCurrent(&tab.t, f.f), 0) << n;
            const Row& want = tab.model.at(n);
            EXPECT_STREQ(got.name, want.name) << n;
            EXPECT_EQ(got.code, want.code) << n;
            EXPECT_EQ(got.x, want.x) << n;
        }
    };
    for (int pass = 0; pass < 3; ++pass) readAll();
    const uint64_t atView = TreeCounters().recordsAtView;
    readAll();
    EXPECT_GE(TreeCounters().recordsAtView - atView, picked.size() / 2);
    EXPECT_FALSE(tab.t.viewsUnlisted);
    tab.UpdateSome(300);
    for (int pass = 0; pass < 2; ++pass) readAll();
    EXPECT_EQ(tab.Scan(), kRows);
    EXPECT_EQ(Check(&tab.t), "");
}

namespace {

// A table of rows whose names differ in length (their records differ in length, so that a
// change moves the entries behind it in their leaf), changed and read at random beside a
// std::map model of its rows, through a handle of the given sharing.
struct RandomRunT {
    TempDirC dir;
    std::string path = dir.Path("R.X01"), journal = dir.Path("R.XJN");
    uint8_t buf[4096];
    KS7_TABLE t;
    uint8_t sharing;
    std::map<int32_t, Row> model;
    std::mt19937 g;
    int named = 0, values = 0;   // names and values given out (each one once)

    RandomRunT(uint8_t share, uint32_t seed, int rows) : sharing(share), g(seed) {
        EXPECT_EQ(KS7_TblCreateWithBuffer(&t, path.c_str(), buf, sizeof buf, sharing, 1, kNamedRowDefs), 0);
        for (int i = 0; i < rows; ++i) Insert();
        Reopen();
    }
    ~RandomRunT() { KS7_TblClose(&t); }
    void Reopen() {
        ASSERT_EQ(KS7_TblClose(&t), 0);
        ASSERT_EQ(KS7_TblOpenWithBuffer(&t, path.c_str(), buf, sizeof buf, sharing, 2, kNamedRowDefs), 0);
    }
    // A name not given before, of 2 to 21 characters.
    void Rename(Row& r) {
        const int digits = 1 + int(g() % 20);
        std::snprintf(r.name, sizeof r.name, "N%0*d", digits, ++named);
    }
    void Change(Row& r) {
        if (g() % 3 == 0) Rename(r);
        r.code = int32_t(g() % 1000);
        r.x = ++values * 0.125;
    }
    int32_t Pick() { return std::next(model.begin(), long(g() % model.size()))->first; }
    void Insert() {
        Row r;
        Change(r);
        Rename(r);
        FieldsT f(r);
        ASSERT_EQ(KS7_TblInsert(&t, f.f), 0);
        model[t.curRecord] = r;
    }
    // Reads record n (0, with the model's row) or its status.
    int32_t Read(int32_t n) {
        Row got;
        FieldsT f(got);
        t.curRecord = n;
        if (const int32_t r = KS7_TblReadCurrent(&t, f.f); r != 0) return r;
        const Row& want = model.at(n);
        EXPECT_STREQ(got.name, want.name) << n;
        EXPECT_EQ(got.code, want.code) << n;
        EXPECT_EQ(got.x, want.x) << n;
        return 0;
    }
    void Update(int32_t n) {
        Row r;
        FieldsT f(r);
        t.curRecord = n;
        ASSERT_EQ(KS7_TblReadCurrent(&t, f.f), 0) << n;
        if (sharing == 'S') ASSERT_EQ(KS7_TblLockRecord(&t), 0) << n;   // (the update lets it go)
        Change(r);
        ASSERT_EQ(KS7_TblUpdate(&t, f.f), 0) << n;
        model[n] = r;
    }
    void Delete(int32_t n) {
        Row r;
        FieldsT f(r);
        t.curRecord = n;
        ASSERT_EQ(KS7_TblReadCurrent(&t, f.f), 0) << n;
        if (sharing == 'S') ASSERT_EQ(KS7_TblLockRecord(&t), 0) << n;
        ASSERT_EQ(KS7_TblDelete(&t, f.f), 0) << n;
        model.erase(n);
    }
    // Changes of a few records, then reads of a few at random, each twice (the second read
    // takes the entry the first one kept, where it holds).
    void Changes() {
        for (int i = int(g() % 12); i > 0 && !model.empty(); --i) {
            const uint32_t what = g() % 10;
            if (what < 5)
                Update(Pick());
            else if (what < 7 || model.size() < 200)
                Insert();
            else
                Delete(Pick());
        }
    }
    void Reads() {
        std::vector<int32_t> picked;
        for (int i = 0; i < 200; ++i) picked.push_back(Pick());
        for (int pass = 0; pass < 2; ++pass)
            for (const int32_t n : picked) ASSERT_EQ(Read(n), 0) << n;
    }
};

}  // namespace

// Random runs of inserts, updates and deletes, each followed by reads of records read just
// before (through the entries their slots kept): every read answers the model's row, across
// every write mode, the store's bound changed (too small for the table, let go), the handle
// opened again, journal epochs committed and rolled back, a record's stored bytes altered
// and put back, and (a shared handle) another process's updates. Each run takes the kept
// entries for many reads (counted), so that a kept entry trusted past a change is read.
TEST(RecordViews, KeptEntriesReadTheModelsRowsThroughRandomChanges) {
    const struct {
        const char* what;
        uint8_t sharing;
        uint32_t seed;
    } runs[] = {{"exclusive", 'E', 5}, {"exclusive, other seed", 'E', 77}, {"shared", 'S', 9}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        RandomRunT m(run.sharing, run.seed, 1500);
        const uint64_t atView = TreeCounters().recordsAtView;
        for (int step = 0; step < 160 && !testing::Test::HasFatalFailure(); ++step) {
            SCOPED_TRACE(step);
            const uint32_t what = m.g() % 16;
            if (what == 0) {
                ASSERT_EQ(KS7_TblSetWriteMode(&m.t, int32_t(m.g() % 4)), 0);
            } else if (what == 1) {
                const uint64_t bounds[] = {96u << 10, 256u << 10, 0, KS7_IMAGE_STORE_BYTES};
                KS7_ImageStoreSetBound(bounds[m.g() % 4]);
                if (KS7_ImageStoreBound() == 0) KS7_ImageStoreSetBound(KS7_IMAGE_STORE_BYTES);
            } else if (what == 2) {
                m.Reopen();
            } else if (what == 3 && run.sharing == 'E') {
                // An epoch of changes and reads, committed or rolled back.
                const bool rollback = m.g() % 2 == 0;
                const std::map<int32_t, Row> before = m.model;
                KS7_JOURNAL* j = KS7_JournalOpen(m.journal, {{m.path}});
                ASSERT_EQ(KS7_JournalBegin(j, KS7_SYNC_NONE), 0);
                for (int i = 0; i < 3; ++i) {
                    m.Changes();
                    m.Reads();
                }
                ASSERT_EQ(rollback ? KS7_JournalRollback(j) : KS7_JournalCommit(j, KS7_SYNC_NONE), 0);
                KS7_JournalClose(j);
                if (rollback) m.model = before;
            } else if (what == 3) {
                // Another process updates a few records (by their names, as the model has them).
                std::vector<std::pair<int32_t, Row>> changed;
                for (int i = 0; i < 20; ++i) {
                    const int32_t n = m.Pick();
                    Row r = m.model[n];
                    r.code = int32_t(m.g() % 1000);
                    r.x = ++m.values * -0.125;
                    changed.emplace_back(n, r);
                }
                const pid_t pid = ::fork();
                if (pid == 0) {
                    KS7_TABLE w;
                    uint8_t wbuf[4096];
                    if (KS7_TblOpenWithBuffer(&w, m.path.c_str(), wbuf, sizeof wbuf, 'S', 2, kNamedRowDefs) != 0)
                        ::_exit(1);
                    for (auto& [n, r] : changed) {
                        Row was;
                        FieldsT f(was);
                        w.curRecord = n;
                        if (KS7_TblReadCurrent(&w, f.f) != 0 || KS7_TblLockRecord(&w) != 0) ::_exit(2);
                        was.code = r.code;
                        was.x = r.x;
                        if (KS7_TblUpdate(&w, f.f) != 0) ::_exit(3);
                    }
                    ::_exit(KS7_TblClose(&w) == 0 ? 0 : 4);
                }
                int status = 0;
                ASSERT_EQ(::waitpid(pid, &status, 0), pid);
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                for (auto& [n, r] : changed) m.model[n] = r;
            } else if (what == 4 && run.sharing == 'E') {
                // A record's stored bytes altered: its reads fail their checksum until the
                // leaf's bytes before are put back.
                const int32_t n = m.Pick();
                int32_t leaf = -1;
                const std::vector<uint8_t> before = AlterStored(&m.t, n, m.model[n].x, &leaf);
                ASSERT_FALSE(before.empty()) << n;
                for (int read = 0; read < 2; ++read) EXPECT_EQ(m.Read(n), KS7_ERR_CHECKSUM) << n;
                ASSERT_EQ(KS7_BlockPut(&m.t, before.data(), leaf), 0);
                EXPECT_EQ(m.Read(n), 0) << n;
            } else if (what == 5) {
                EXPECT_EQ(ScanAgainstModel(&m.t, 1, m.model), int(m.model.size()));
            } else {
                m.Changes();
            }
            m.Reads();
        }
        KS7_ImageStoreSetBound(KS7_IMAGE_STORE_BYTES);
        EXPECT_EQ(ScanAgainstModel(&m.t, 1, m.model), int(m.model.size()));
        EXPECT_EQ(Check(&m.t), "");
        const uint64_t kept = TreeCounters().recordsAtView - atView;
        EXPECT_GE(kept, 10000u) << "reads at a kept entry";
        std::printf("%s: %llu reads at a kept entry\n", run.what, static_cast<unsigned long long>(kept));
    }
}

// Bytes that another process's change brings are checked again, whatever the entries kept
// before it: a shared table's record read at its kept entry, whose stored value then changes
// on disk beside another process's update (the change counter moves), fails its checksum at
// every read after, from the cache and from the image beneath it, instead of answering the
// bytes it finds at the place it kept.
TEST(RecordViews, BytesChangedUnderAnotherProcessesChangeAreCheckedAgain) {
    RandomRunT m('S', 13, 1500);
    m.Reads();
    m.Reads();
    int32_t victim = -1;
    for (auto it = std::next(m.model.begin(), long(m.model.size() / 2)); victim < 0 && it != m.model.end(); ++it) {
        const uint64_t atView = TreeCounters().recordsAtView;
        ASSERT_EQ(m.Read(it->first), 0);
        if (TreeCounters().recordsAtView - atView == 1) victim = it->first;
    }
    ASSERT_GT(victim, 0) << "no record read at its kept entry";
    const pid_t pid = ::fork();
    if (pid == 0) {
        KS7_TABLE w;
        uint8_t wbuf[4096];
        if (KS7_TblOpenWithBuffer(&w, m.path.c_str(), wbuf, sizeof wbuf, 'S', 2, kNamedRowDefs) != 0) ::_exit(1);
        Row r;
        FieldsT f(r);
        w.curRecord = m.model.begin()->first;
        if (KS7_TblReadCurrent(&w, f.f) != 0 || KS7_TblLockRecord(&w) != 0) ::_exit(2);
        r.code = 1001;
        if (KS7_TblUpdate(&w, f.f) != 0 || KS7_TblClose(&w) != 0) ::_exit(3);
        // The victim's value, as the file holds it (its last byte flipped, its length kept).
        std::vector<uint8_t> file = ReadFile(m.path);
        uint8_t x[8];
        std::memcpy(x, &m.model[victim].x, sizeof x);
        const int fd = ::open(m.path.c_str(), O_WRONLY);
        int flipped = 0;
        for (size_t i = 0; fd >= 0 && i + 10 <= file.size(); ++i)
            if (std::memcmp(&file[i], x, 8) == 0 && file[i + 8] == 0xFF && file[i + 9] == 0xFF) {
                const uint8_t b = file[i + 7] ^ 0x5A;
                if (::pwrite(fd, &b, 1, off_t(i + 7)) != 1) ::_exit(4);
                ++flipped;
            }
        ::_exit(fd >= 0 && ::fsync(fd) == 0 && ::close(fd) == 0 && flipped > 0 ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    m.model[m.model.begin()->first].code = 1001;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(m.Read(victim), KS7_ERR_CHECKSUM);
        EXPECT_EQ(m.Read(victim), KS7_ERR_CHECKSUM);
        // Other records, of other leaves, read twice (the cache lets the victim's leaf go).
        for (const auto& [n, row] : m.model)
            if (n != victim && n % 5 == round) ASSERT_EQ(m.Read(n), 0) << n;
    }
}
