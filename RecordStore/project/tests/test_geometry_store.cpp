// Spatial indexes of a project (create, save at close, reload after reopening, the header's
// version test, damaged headers) and the geometry cache's slot release and trim.
#include "project_test_util.h"

#include "project/KS7_Context.h"
#include "project/KS7_GeometryStore.h"
#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"

#include "GMP_DataFile.h"
#include "GMP_Point.h"
#include "GMP_QuadTreeIndex.h"
#include "GMP_QuadTreeSearch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

using namespace prjtest;

namespace {

// Adds two steps to the open project: closing and opening it again, and writing raw bytes over a
// stored index header. An ASSERT that fails in these void helpers leaves only the helper, so the
// calling test runs on.
struct GeometryProjectF : OpenProjectF {
    void Reopen() {
        ASSERT_EQ(KS7_Close(handle), 0);
        ASSERT_EQ(KS7_Open(&entry, &handle, 'E'), 0);
    }
    // Overwrites the header object of slot k with the given bytes.
    void PutHeaderObject(int k, const std::vector<uint8_t>& bytes) {
        // The object is written through the context's spatialIndexFile, so table 22 is opened
        // first. The slot must already have a header id in the entry, as that id addresses the
        // object.
        ASSERT_EQ(KS7_OpenTable(22), 0);
        GMP::DataObjectC obj(C()->spatialIndexFile, int32_t(C()->entry.indexHeaderIds[k]));
        ASSERT_GE(obj.Write(bytes.data(), uint32_t(bytes.size())), 0);
        ASSERT_GE(obj.Save(nullptr, nullptr), 0);
    }
};

using Hits = std::set<std::pair<int32_t, uint32_t>>;

// Collects the hits as a set of type and key pairs, so the order in which the tree yields them
// does not matter. A search that fails gives an empty set, the same as one that finds nothing; a
// caller comparing two results must also check that one is not empty.
Hits Query(GMP::QuadTreeIndexC& t, double x0, double y0, double x1, double y1) {
    GMP::QuadTreeSearchC s;
    GMP::QuadTreeSearchC::Create(s);
    GMP::EnvelopeC w;
    w.Set2D(x0, y0, x1, y1);
    Hits got;
    if (t.Search(31, w, s) < 0) return got;
    GMP::RefPtrC<GMP::QuadTreeObjectC> item;
    while (s.Next(item, 0, false) == GMP::S_OK) got.insert({item->GetType(), item->m_ulKey1});
    return got;
}

// Inserts keys 1 to 40, points for odd keys and 3 by 2 rectangles for even ones, so both item
// kinds are stored. The slot shifts x by 100, which tells the trees apart: key 1 lies at (1, 7) in
// slot 0 and at (201, 7) in slot 2.
void Fill(GMP::QuadTreeIndexC& t, int slot) {
    for (uint32_t i = 1; i <= 40; ++i) {
        const double x = 100.0 * slot + i, y = 7.0 * i;
        if (i % 2) {
            GMP::QuadTreePointC p(x, y);
            p.m_ulKey1 = i;
            ASSERT_EQ(t.Insert(p), GMP::S_OK);
        } else {
            GMP::QuadTreeRectC r(x, y, x + 3, y + 2);
            r.m_lType = 2;
            r.m_ulKey1 = i;
            ASSERT_EQ(t.Insert(r), GMP::S_OK);
        }
    }
}

}  // namespace

TEST_F(GeometryProjectF, IndexesSurviveCloseAndReopenWithTheirRootsAndItems) {
    uint32_t roots[3];
    Hits before[3];
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(KS7_CreateSpatialIndex(k), 0) << k;
        EXPECT_NE(C()->entry.indexHeaderIds[k], 0u);
        uint8_t kind = 0, parameter = 0;
        ASSERT_TRUE(KS7_IndexSlotKind(k, &kind, &parameter));
        EXPECT_EQ(C()->indexHeaders[k].kind, kind);
        EXPECT_EQ(C()->indexHeaders[k].parameter, parameter);
        EXPECT_EQ(C()->indexHeaders[k].versionLow, KS7_VersionRecord(1)[0]);
        EXPECT_EQ(C()->indexHeaders[k].versionHigh, KS7_VersionRecord(1)[1]);
        // Taken before the forty inserts, so the later comparisons also require that filling a
        // tree leaves its root position alone.
        roots[k] = C()->indexHeaders[k].rootPosition;
        EXPECT_NE(roots[k], 0u);
        Fill(*KS7_SpatialIndex(k), k);
        // The window takes in keys 1 to 11: key 11 lies at y = 77, while key 12 starts at y = 84,
        // above the limit of 80.
        before[k] = Query(*KS7_SpatialIndex(k), 100.0 * k, 0, 100.0 * k + 20, 80);
        EXPECT_FALSE(before[k].empty());
    }
    EXPECT_EQ(C()->entry.entryChanged, 1);
    // No index is saved explicitly here, so whatever the reopened project finds was written by the
    // close itself.
    ASSERT_EQ(KS7_Close(handle), 0);
    ASSERT_EQ(KS7_Open(&entry, &handle, 'E'), 0);
    for (int k = 0; k < 3; ++k) {
        // Opening loads no tree. The null slot proves that the count and hits below come from the
        // file and not from memory.
        EXPECT_EQ(KS7_SpatialIndex(k), nullptr);
        ASSERT_EQ(KS7_LoadSpatialIndex(k), 0) << k;
        EXPECT_EQ(C()->indexHeaders[k].kind, k);
        EXPECT_EQ(C()->indexHeaders[k].rootPosition, roots[k]) << k;
        EXPECT_EQ(KS7_SpatialIndex(k)->GetCount(), 40u);
        EXPECT_EQ(Query(*KS7_SpatialIndex(k), 100.0 * k, 0, 100.0 * k + 20, 80), before[k]) << k;
    }
    // An unchanged close and reopen keeps every root.
    Reopen();
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(KS7_LoadSpatialIndex(k), 0);
        EXPECT_EQ(C()->indexHeaders[k].rootPosition, roots[k]);
        EXPECT_EQ(Query(*KS7_SpatialIndex(k), 100.0 * k, 0, 100.0 * k + 20, 80), before[k]) << k;
    }
    // Closing all files saves and unloads; the trees load again on demand.
    ASSERT_EQ(KS7_CloseAllPrjFiles(handle), 0);
    EXPECT_EQ(KS7_SpatialIndex(1), nullptr);
    // The handle is still open here: the slot reloads in the same context without another
    // KS7_Open.
    ASSERT_EQ(KS7_LoadSpatialIndex(1), 0);
    EXPECT_EQ(KS7_SpatialIndex(1)->GetCount(), 40u);
}

TEST_F(GeometryProjectF, LoadingALoadedSlotKeepsItsTree) {
    ASSERT_EQ(KS7_CreateSpatialIndex(1), 0);
    ASSERT_EQ(KS7_SaveSpatialIndex(1), 0);
    // Saving also unloads the slot, so the next load has to build the tree anew.
    EXPECT_EQ(KS7_SpatialIndex(1), nullptr);
    ASSERT_EQ(KS7_LoadSpatialIndex(1), 0);
    GMP::QuadTreeIndexC* first = KS7_SpatialIndex(1);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(KS7_LoadSpatialIndex(1), 0);
    // The second load answers 0 and keeps the same object, so a pointer fetched before it still
    // refers to the slot's tree.
    EXPECT_EQ(KS7_SpatialIndex(1), first);
}

// A header is refused only when both version bytes differ from the current record; one matching
// byte is enough to load it.
TEST_F(GeometryProjectF, HeaderVersionMatrix) {
    const uint8_t low = KS7_VersionRecord(1)[0], high = KS7_VersionRecord(1)[1];
    struct Case {
        uint8_t low, high;
        uint16_t answer;
    } cases[] = {
        {low, high, 0},
        {low, uint8_t(high + 1), 0},
        {uint8_t(low + 1), high, 0},
        {uint8_t(low + 1), uint8_t(high + 1), 3331},
    };
    ASSERT_EQ(KS7_CreateSpatialIndex(0), 0);
    ASSERT_EQ(KS7_SaveSpatialIndex(0), 0);
    // Copied from a good header, so the root stays valid and only the two version bytes decide
    // each case.
    KS7_INDEXHEADER h = C()->indexHeaders[0];
    for (const Case& c : cases) {
        // Unloads the tree that an accepted case left behind; with it still loaded, the next load
        // would keep it and the new header would go untested. The answer is not checked because on
        // the first pass the slot is already unloaded.
        KS7_SaveSpatialIndex(0);
        h.versionLow = c.low;
        h.versionHigh = c.high;
        uint8_t b[KS7_INDEX_HEADER_SIZE];
        KS7_EncodeIndexHeader(h, b);
        PutHeaderObject(0, std::vector<uint8_t>(b, b + sizeof b));
        EXPECT_EQ(KS7_LoadSpatialIndex(0), c.answer) << int(c.low) << " " << int(c.high);
        EXPECT_EQ(KS7_SpatialIndex(0) != nullptr, c.answer == 0);
    }
}

TEST_F(GeometryProjectF, DamagedOrMissingHeadersAndBadSlots) {
    // Slots run from 0 to 2. Creating outside that range answers 3334, while loading outside it
    // answers 3331, as for a slot that has no index.
    EXPECT_EQ(KS7_CreateSpatialIndex(3), 3334);
    EXPECT_EQ(KS7_CreateSpatialIndex(-1), 3334);
    // No X22 yet.
    EXPECT_EQ(KS7_LoadSpatialIndex(2), 3331);
    ASSERT_EQ(KS7_CreateSpatialIndex(2), 0);
    ASSERT_EQ(KS7_SaveSpatialIndex(2), 0);
    // A header object of 5 bytes is never read past.
    PutHeaderObject(2, {1, 2, 3, 4, 5});
    EXPECT_EQ(KS7_LoadSpatialIndex(2), 3331);
    EXPECT_EQ(KS7_SpatialIndex(2), nullptr);
    // A header pointing at no tree: the slot and its entry id are cleared.
    KS7_INDEXHEADER h = C()->indexHeaders[2];
    // Only the root is changed, so the load gets past the version test and fails at the tree, with
    // 3328 instead of 3331.
    h.rootPosition = 999999;
    uint8_t b[KS7_INDEX_HEADER_SIZE];
    KS7_EncodeIndexHeader(h, b);
    PutHeaderObject(2, std::vector<uint8_t>(b, b + sizeof b));
    EXPECT_EQ(KS7_LoadSpatialIndex(2), 3328);
    EXPECT_EQ(C()->entry.indexHeaderIds[2], 0u);
    // The failed load cleared the id, so this one stops at the missing header and does not try the
    // bad root again.
    EXPECT_EQ(KS7_LoadSpatialIndex(2), 3331);
    // A slot without a header id.
    EXPECT_EQ(KS7_LoadSpatialIndex(1), 3331);
    EXPECT_EQ(KS7_LoadSpatialIndex(3), 3331);
}

// The root takes four bytes, lowest first, so 0x04030201 becomes 1, 2, 3, 4; the version bytes,
// kind and parameter follow, and the ninth byte is 0. Decoding needs all nine: even 8 bytes are
// refused.
TEST(IndexHeader, NineBytesAndShortInput) {
    KS7_INDEXHEADER h;
    h.rootPosition = 0x04030201;
    h.versionLow = 5;
    h.versionHigh = 6;
    h.kind = 2;
    h.parameter = 3;
    uint8_t b[KS7_INDEX_HEADER_SIZE];
    KS7_EncodeIndexHeader(h, b);
    const uint8_t want[] = {1, 2, 3, 4, 5, 6, 2, 3, 0};
    EXPECT_EQ(std::memcmp(b, want, sizeof want), 0);
    KS7_INDEXHEADER back;
    ASSERT_EQ(KS7_DecodeIndexHeader(&back, b, 9), 0);
    EXPECT_EQ(back.rootPosition, h.rootPosition);
    EXPECT_EQ(back.parameter, 3);
    for (uint32_t n : {0u, 5u, 8u}) EXPECT_EQ(KS7_DecodeIndexHeader(&back, b, n), 3331) << n;
}

// ---------------------------------------------------------------------------------------
namespace {

// A started search as the spatial finds keep them.
KS7_SPATIALSEARCH NewSearch() {
    // The returned pointer owns the search. The check below is an EXPECT because an ASSERT cannot
    // be used in a function that returns a value.
    KS7_SPATIALSEARCH s(new GMP::QuadTreeSearchC());
    EXPECT_EQ(GMP::QuadTreeSearchC::Create(*s), GMP::S_OK);
    return s;
}

// One character per entry, so a single string comparison checks both the cache's size and which
// entries are null.
std::string Layout(const std::vector<KS7_SPATIALSEARCH>& cache) {
    std::string out;
    for (const auto& s : cache) out += s ? 'x' : '.';
    return out;
}

}  // namespace

// Entries are freed in groups of three. Null groups at the end are then cut off, but the first
// three entries remain: "xxx......xxx" freed at 9 shrinks to "xxx", while "xxxxxx" freed at 0
// keeps its length because the later group is in use.
TEST(GeometryCache, GroupReleaseAndTrim) {
    // Layout: 'x' a search, '.' null; first entry of the group to free; layout afterwards.
    struct Case {
        const char* before;
        // The largest value guards the range test: adding 3 to it in 32 bits wraps to 2, which
        // would look like a valid end.
        uint32_t first;
        const char* after;
        // Counts searches released, not entries: "xxxx.x" freed at 3 gives 2, as the middle entry
        // was already null.
        uint32_t released;
    } cases[] = {
        {"xxxxxxxxx", 6, "xxxxxx", 3},   // nine entries, the third group
        {"xxxxxx", 3, "xxx", 3},
        {"xxx......xxx", 9, "xxx", 3},   // null groups in the middle go with the last
        {"xxx", 0, "...", 3},            // the first group stays
        {"xxxxxx", 0, "...xxx", 3},
        {"xxxxxx", 6, "xxxxxx", 0},      // past the end: nothing
        {"xxxxxxx", 6, "xxxxxxx", 0},    // a short last group is never touched
        {"xxxx.x", 3, "xxx", 2},
        {"...", 0, "...", 0},
        {"xxxxxx", 0xFFFFFFFFu, "xxxxxx", 0},
    };
    for (const Case& c : cases) {
        std::vector<KS7_SPATIALSEARCH> cache;
        for (const char* p = c.before; *p; ++p) cache.push_back(*p == 'x' ? NewSearch() : nullptr);
        EXPECT_EQ(KS7_FreeGeometryCacheSlot(cache, c.first), c.released) << c.before << " " << c.first;
        EXPECT_EQ(Layout(cache), c.after) << c.before << " " << c.first;
        // Whatever the case left, a reset ends at three null entries, the size a newly opened
        // project's cache has.
        KS7_ResetGeometryCache(cache);
        EXPECT_EQ(Layout(cache), "...");
    }
}

TEST_F(GeometryProjectF, FreeFeatureGeometryCacheChecksTypeAndTag) {
    auto& cache = C()->geometryCache;
    ASSERT_EQ(cache.size(), 3u);
    for (int i = 0; i < 6; ++i) cache.push_back(NewSearch());
    // Each refused call has one wrong argument: the type, the tag or the handle. Position 12 would
    // name the group at entry 3, so a check that let one through would show in the layout.
    EXPECT_EQ(KS7_FreeFeatureGeometryCache(handle, 8, {12, 9}), 3353);
    EXPECT_EQ(KS7_FreeFeatureGeometryCache(handle, 9, {12, 8}), 3334);
    EXPECT_EQ(KS7_FreeFeatureGeometryCache(uint16_t(handle + 7), 9, {12, 9}), 3329);
    EXPECT_EQ(Layout(C()->geometryCache), "...xxxxxx");
    // Position 24 names the group at entry 6 (a read's entry number in the low bits).
    EXPECT_EQ(KS7_FreeFeatureGeometryCache(handle, 28, {24 + 2, 9}), 0);
    EXPECT_EQ(Layout(C()->geometryCache), "...xxx");
    // The close releases what is left (LeakSanitizer checks).
    EXPECT_EQ(KS7_Close(handle), 0);
}

TEST_F(GeometryProjectF, StoreOptionReachesCreatedAndLoadedTrees) {
    KS7_SetGeometryStoreOption(7);
    ASSERT_EQ(KS7_CreateSpatialIndex(1), 0);
    EXPECT_EQ(KS7_SpatialIndex(1)->GetBody()->ulRectCapacity, 7u);
    ASSERT_EQ(KS7_SaveSpatialIndex(1), 0);
    // Changed between save and load to show that a loaded tree takes the option in force at that
    // moment, 9, and not the 7 it was created with.
    KS7_SetGeometryStoreOption(9);
    ASSERT_EQ(KS7_LoadSpatialIndex(1), 0);
    EXPECT_EQ(KS7_SpatialIndex(1)->GetBody()->ulRectCapacity, 9u);
    // The option is set without a handle, so it is put back to 0 for the tests that run after this
    // one.
    KS7_SetGeometryStoreOption(0);
}
