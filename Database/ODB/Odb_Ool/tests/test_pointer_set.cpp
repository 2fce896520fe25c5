// The units' array set of object pointers against a std::set model: random insertions,
// removals, re-insertions and clears over pools small enough to bring pointers back onto
// removal marks and large enough to make the array grow across them, agreeing at every
// step. The counted side: an emptied set refills to the same size without a new array, and
// an insertion makes one only when the array doubles (or sheds its marks).
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "ODM_PointerSet.h"

using namespace ODM;

namespace {

struct ItemT {
    alignas(16) char bytes[16];
};

void checkAgainst(const PointerSetT<const ItemT>& set, const std::set<const ItemT*>& model,
                  const std::vector<ItemT>& pool) {
    ASSERT_EQ(set.size(), model.size());
    for (const ItemT& item : pool) ASSERT_EQ(set.contains(&item), model.count(&item) == 1);
    EXPECT_EQ(set.empty(), model.empty());
}

TEST(PointerSet, AgreesWithASetModelOverInsertsErasesReinsertsAndClears) {
    struct CaseT {
        const char* name;
        size_t pool;   // distinct pointers
        int steps;
        int eraseIn;   // one step in eraseIn removes
        int clearIn;   // one step in clearIn empties the set (0: never)
    };
    const CaseT cases[] = {
        {"few pointers, many removal marks", 40, 20000, 2, 0},
        {"growth across marks", 5000, 40000, 3, 0},
        {"mostly insertions", 20000, 30000, 8, 0},
        {"cleared now and then", 3000, 30000, 3, 4000},
    };
    for (const CaseT& c : cases) {
        for (unsigned seed = 1; seed <= 2; ++seed) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(seed);
            std::mt19937 random(seed);
            std::vector<ItemT> pool(c.pool);
            PointerSetT<const ItemT> set;
            std::set<const ItemT*> model;
            for (int step = 0; step < c.steps; ++step) {
                const ItemT* p = &pool[random() % pool.size()];
                if (c.clearIn && random() % c.clearIn == 0) {
                    set.clear();
                    model.clear();
                } else if (random() % c.eraseIn == 0) {
                    ASSERT_EQ(set.erase(p), model.erase(p) == 1) << step;
                } else {
                    ASSERT_EQ(set.insert(p), model.insert(p).second) << step;
                }
                ASSERT_EQ(set.size(), model.size()) << step;
                ASSERT_EQ(set.contains(p), model.count(p) == 1) << step;
                if (step % 4999 == 0) checkAgainst(set, model, pool);
            }
            checkAgainst(set, model, pool);
            // Everything out one by one, then everything in again onto the marks.
            for (const ItemT& item : pool) ASSERT_EQ(set.erase(&item), model.erase(&item) == 1);
            checkAgainst(set, model, pool);
            for (const ItemT& item : pool) ASSERT_TRUE(set.insert(&item));
            for (const ItemT& item : pool) model.insert(&item);
            checkAgainst(set, model, pool);
            // The array keeps at least half of itself free.
            EXPECT_LE(2 * set.size(), set.capacity());
        }
    }
}

TEST(PointerSet, NullAndTheRemovalMarkAreNeverElements) {
    PointerSetT<const ItemT> set;
    std::vector<ItemT> pool(3);
    const ItemT* mark = reinterpret_cast<const ItemT*>(uintptr_t(1));
    EXPECT_FALSE(set.contains(nullptr));
    EXPECT_FALSE(set.insert(nullptr));
    for (const ItemT& item : pool) set.insert(&item);
    set.erase(&pool[1]);  // leaves a mark
    EXPECT_FALSE(set.contains(nullptr));
    EXPECT_FALSE(set.contains(mark));
    EXPECT_FALSE(set.erase(mark));
    EXPECT_FALSE(set.erase(nullptr));
    EXPECT_EQ(set.size(), 2u);
    EXPECT_TRUE(set.contains(&pool[0]));
    EXPECT_FALSE(set.contains(&pool[1]));
    EXPECT_TRUE(set.contains(&pool[2]));
}

// Counted: n insertions into an empty set make one array per doubling from 16 slots up to
// the first size that keeps half free; once emptied, the same n make none (the array stays),
// as do insertions of pointers already there and re-insertions onto marks.
TEST(PointerSet, AnEmptiedSetRefillsWithoutANewArray) {
    const size_t counts[] = {1, 8, 9, 1000, 20000};
    for (size_t n : counts) {
        SCOPED_TRACE(n);
        std::vector<ItemT> pool(n);
        PointerSetT<const ItemT> set;
        for (const ItemT& item : pool) set.insert(&item);
        size_t slots = 16, arrays = 1;
        while (2 * n > slots) {
            slots *= 2;
            ++arrays;
        }
        EXPECT_EQ(set.capacity(), slots);
        EXPECT_EQ(set.rebuilds(), arrays);
        for (int turn = 0; turn < 3; ++turn) {
            set.clear();
            EXPECT_TRUE(set.empty());
            EXPECT_EQ(set.capacity(), slots);
            for (const ItemT& item : pool) ASSERT_TRUE(set.insert(&item));
            for (const ItemT& item : pool) ASSERT_FALSE(set.insert(&item));
            EXPECT_EQ(set.size(), n);
        }
        EXPECT_EQ(set.rebuilds(), arrays);
        // A half out and back in takes the marks again.
        for (size_t i = 0; i < n; i += 2) ASSERT_TRUE(set.erase(&pool[i]));
        for (size_t i = 0; i < n; i += 2) ASSERT_TRUE(set.insert(&pool[i]));
        EXPECT_EQ(set.size(), n);
        EXPECT_EQ(set.rebuilds(), arrays);
    }
}

// A set emptied after holding a small part of a large array gives the array back, so that
// one large transaction does not make every later small one clear the large array.
TEST(PointerSet, ASetThatHeldLittleOfALargeArrayGivesItBack) {
    std::vector<ItemT> pool(20000);
    PointerSetT<const ItemT> set;
    for (const ItemT& item : pool) set.insert(&item);
    const size_t large = set.capacity();
    set.clear();
    for (size_t i = 0; i < 100; ++i) set.insert(&pool[i]);
    EXPECT_EQ(set.capacity(), large);  // (still the array of the large fill)
    set.clear();
    EXPECT_EQ(set.capacity(), 0u);
    for (size_t i = 0; i < 100; ++i) ASSERT_TRUE(set.insert(&pool[i]));
    EXPECT_EQ(set.capacity(), 256u);
    EXPECT_EQ(set.size(), 100u);
}

}  // namespace

// A set that stays small while many distinct pointers pass through it (a long transaction
// that makes and lets go of objects at ever new addresses) fills its array with removal
// marks; the growth they cause places the entries again in an array of the same size
// instead of doubling it, so the array is bounded by the entries, not by the pointers seen.
TEST(PointerSet, PointersPassingThroughASmallSetKeepItsArraySmall) {
    std::vector<ItemT> pool(100000);
    PointerSetT<const ItemT> set;
    std::set<const ItemT*> model;
    const size_t live = 10;
    for (size_t i = 0; i < pool.size(); ++i) {
        ASSERT_TRUE(set.insert(&pool[i]));
        model.insert(&pool[i]);
        if (i >= live) {
            ASSERT_TRUE(set.erase(&pool[i - live]));
            model.erase(&pool[i - live]);
        }
        ASSERT_LE(set.capacity(), 64u) << i;  // 16 slots doubled while 10 entries fill a quarter
    }
    ASSERT_EQ(set.size(), live);
    for (const ItemT* p : model) EXPECT_TRUE(set.contains(p));
    EXPECT_FALSE(set.contains(&pool[pool.size() - live - 1]));
}
