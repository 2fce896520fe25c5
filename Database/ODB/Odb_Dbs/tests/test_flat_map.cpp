// The commit's array hash map against std::unordered_map: random insertions, look-ups and
// removals over a small key range (so that keys come back onto their removal marks) and a
// wide one (growths), with the extreme keys, agree at every step and after a clear.
#include <cstdint>
#include <random>
#include <set>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "ODM_KS7FlatMap.h"

using namespace ODM;

namespace {

template <class K, class MakeKey>
void runAgainstModel(MakeKey makeKey, uint32_t range, int steps, unsigned seed) {
    std::mt19937 random(seed);
    FlatMapT<K, int> map;
    std::unordered_map<K, int> model;
    for (int step = 0; step < steps; ++step) {
        const K key = makeKey(static_cast<uint32_t>(random() % range));
        switch (random() % 8) {
        case 0:
        case 1:
        case 2: {
            const auto [value, made] = map.tryEmplace(key, step);
            const auto [at, modelMade] = model.try_emplace(key, step);
            ASSERT_EQ(modelMade, made) << "step " << step;
            ASSERT_EQ(at->second, *value) << "step " << step;
            ++*value;  // the entry is the map's own
            ++at->second;
            break;
        }
        case 3:
        case 4: ASSERT_EQ(model.erase(key) == 1, map.erase(key)) << "step " << step; break;
        case 5:
            if (random() % 64 == 0) {
                map.clear();
                model.clear();
            }
            break;
        default: {
            const int* value = map.find(key);
            const auto at = model.find(key);
            ASSERT_EQ(at != model.end(), value != nullptr) << "step " << step;
            if (value) {
                ASSERT_EQ(at->second, *value) << "step " << step;
            }
        }
        }
        ASSERT_EQ(model.size(), map.size());
        ASSERT_EQ(model.empty(), map.empty());
    }
    for (const auto& [key, value] : model) {
        const int* found = map.find(key);
        ASSERT_NE(nullptr, found);
        EXPECT_EQ(value, *found);
    }
}

TEST(FlatMap, AgreesWithAnUnorderedMap) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        // Record numbers: a few keys, many, and the ends of the range.
        runAgainstModel<uint32_t>([](uint32_t k) { return k; }, 24, 4000, seed);
        runAgainstModel<uint32_t>([](uint32_t k) { return k * 7u + 1u; }, 30000, 60000, seed);
        runAgainstModel<uint32_t>([](uint32_t k) { return k % 2 ? UINT32_MAX - k : k; }, 64, 4000, seed);
        // Object addresses, aligned as allocations are.
        runAgainstModel<const void*>(
            [](uint32_t k) { return reinterpret_cast<const void*>(uintptr_t(0x10000) + 48 * uintptr_t(k)); }, 5000,
            30000, seed);
    }
}

// Removing and adding in turn (a reserve handing keys out and taking others back) keeps the
// array at its size: the removal marks are reused or dropped, not piled up until it grows.
TEST(FlatMap, TurnsOfRemovalsAndInsertionsFindEveryKey) {
    FlatMapT<uint32_t, int> map;
    for (uint32_t k = 0; k < 100; ++k) map.tryEmplace(k, int(k));
    for (uint32_t round = 0; round < 2000; ++round) {
        ASSERT_TRUE(map.erase(round));
        ASSERT_TRUE(map.tryEmplace(round + 100, int(round + 100)).second);
        ASSERT_EQ(100u, map.size());
    }
    for (uint32_t k = 2000; k < 2100; ++k) ASSERT_NE(nullptr, map.find(k)) << k;
    for (uint32_t k = 0; k < 2000; ++k) ASSERT_EQ(nullptr, map.find(k)) << k;
}

// The array's size follows the entries, not the removals: a growth (a doubling or a placing
// again that drops the removal marks) leaves at least three quarters of the array free, so
// that the next one is that many insertions away, and turns of removals and insertions at
// one size do not make the array grow on.
TEST(FlatMap, TheArrayFollowsTheEntriesNotTheRemovals) {
    FlatMapT<uint32_t, int> map;
    for (uint32_t k = 0; k < 100; ++k) map.tryEmplace(k, int(k));
    const size_t loaded = map.capacity();
    for (uint32_t round = 0; round < 5000; ++round) {
        map.erase(round);
        map.tryEmplace(round + 100, 0);
    }
    EXPECT_LE(map.capacity(), 2 * loaded);
    EXPECT_GE(map.capacity(), 4 * map.size());
}

// A reserve of n entries takes at once the array that n insertions into an empty map grow
// to (a reserve for a commit's run costs no more memory than the run would), and the n
// insertions after it grow nothing; a map holding entries keeps them through the reserve.
TEST(FlatMap, AReserveTakesTheSizeTheGrowthsReach) {
    for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(1000), size_t(1024), size_t(4097)}) {
        FlatMapT<uint32_t, int> grown;
        for (uint32_t k = 0; k < n; ++k) grown.tryEmplace(k, int(k));
        FlatMapT<uint32_t, int> reserved;
        reserved.reserve(n);
        const size_t capacity = reserved.capacity();
        if (n > 0) EXPECT_EQ(grown.capacity(), capacity) << n;
        for (uint32_t k = 0; k < n; ++k) ASSERT_TRUE(reserved.tryEmplace(k, int(k)).second);
        EXPECT_EQ(capacity, reserved.capacity()) << n;
        for (uint32_t k = 0; k < n; ++k) ASSERT_EQ(int(k), *reserved.find(k)) << n;
    }
    FlatMapT<uint32_t, int> map;
    for (uint32_t k = 0; k < 10; ++k) map.tryEmplace(k * 7, int(k));
    for (uint32_t k = 0; k < 5; ++k) map.erase(k * 7);
    map.reserve(500);
    EXPECT_EQ(5u, map.size());
    for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(k >= 5, map.contains(k * 7)) << k;
}

// The reserve's numbers near its first one are bits of the window, the others entries of the
// map; an emptied or cleared set starts its window again at its next number.
TEST(KeySet, RunsStayInTheWindowAndTheWindowStartsAgain) {
    KeySetT keys;
    for (uint32_t k = 1000; k < 3000; ++k) keys.insert(k);
    EXPECT_EQ(0u, keys.spilled());
    for (uint32_t k : {0u, 999u - 64u, 1000u + (1u << 20), UINT32_MAX}) keys.insert(k);
    EXPECT_EQ(4u, keys.spilled());
    EXPECT_LE(keys.windowBytes(), (size_t(1) << 20) / 8);
    for (uint32_t k = 1000; k < 3000; ++k) keys.erase(k);
    for (uint32_t k : {0u, 999u - 64u, 1000u + (1u << 20), UINT32_MAX}) keys.erase(k);
    for (uint32_t k = 3000000; k < 3000100; ++k) keys.insert(k);
    EXPECT_EQ(0u, keys.spilled());
    EXPECT_TRUE(keys.contains(3000050));
    keys.clear();
    for (uint32_t k = 7000000; k < 7000100; ++k) keys.insert(k);
    EXPECT_EQ(0u, keys.spilled());
    EXPECT_FALSE(keys.contains(3000050));
    EXPECT_TRUE(keys.contains(7000099));
}

// A run inserted at once, from every place around a word of the window (its first bit, its
// last, the next word's first) and of every length around a word (0, 1, 63, 64, 65, 129),
// into a set that holds every third key of the words about it (keys already there are not
// added again): the keys added, in their order, are those that a std::set adds one by one.
TEST(KeySet, RunsAtWordEdgesAddWhatTheSetAdds) {
    constexpr uint32_t kBase = 64u * 1000u;  // the window starts at the first key, a word's first bit
    for (uint32_t offset : {0u, 1u, 62u, 63u, 64u, 65u, 127u, 128u}) {
        for (uint32_t count : {0u, 1u, 63u, 64u, 65u, 129u}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " count " << count);
            KeySetT keys;
            std::set<uint32_t> model;
            keys.insert(kBase);
            model.insert(kBase);
            for (uint32_t k = kBase + 3; k < kBase + 320; k += 3) {
                keys.insert(k);
                model.insert(k);
            }
            std::vector<uint32_t> added, expected;
            const uint32_t first = kBase + offset;
            for (uint32_t i = 0; i < count; ++i)
                if (model.insert(first + i).second) expected.push_back(first + i);
            keys.insertRun(first, count, [&added](uint32_t k) { added.push_back(k); });
            ASSERT_EQ(expected, added);
            for (uint32_t k = kBase - 70; k < kBase + 400; ++k) ASSERT_EQ(model.count(k) == 1, keys.contains(k)) << k;
            keys.insertRun(first, count, [](uint32_t k) { ADD_FAILURE() << "added again: " << k; });
        }
    }
}

// The key set of a reserve against std::set: runs of consecutive numbers, numbers below the
// first one and past its window, removals to empty (the window starts again) and clears; runs
// inserted at once (across words, into and past the window's end, past the greatest key)
// add the keys that the model adds, in the same order.
TEST(KeySet, AgreesWithASet) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        KeySetT keys;
        std::set<uint32_t> model;
        uint32_t next = 1000u * seed;
        for (int step = 0; step < 40000; ++step) {
            uint32_t key;
            switch (random() % 4) {
            case 0: key = next++; break;                                              // the counter's next
            case 1: key = model.empty() ? next : *model.begin(); break;              // the oldest
            case 2: key = static_cast<uint32_t>(random() % 3000u); break;            // below the window
            default: key = random() % 2 ? UINT32_MAX - random() % 8 : next + (1u << 20) + random() % 100;
            }
            switch (random() % 6) {
            case 0:
            case 1: ASSERT_EQ(model.insert(key).second, keys.insert(key)) << "step " << step; break;
            case 5: {
                const auto count = static_cast<uint32_t>(random() % 3 ? random() % 200 : random() % 3000);
                std::vector<uint32_t> added, expected;
                for (uint32_t i = 0; i < count; ++i)
                    if (model.insert(key + i).second) expected.push_back(key + i);
                keys.insertRun(key, count, [&added](uint32_t k) { added.push_back(k); });
                ASSERT_EQ(expected, added) << "step " << step;
                break;
            }
            case 2:
            case 3:
                model.erase(key);
                keys.erase(key);
                break;
            default:
                if (random() % 200 == 0) {
                    model.clear();
                    keys.clear();
                }
            }
            ASSERT_EQ(model.count(key) == 1, keys.contains(key)) << "step " << step;
        }
        for (uint32_t key : model) ASSERT_TRUE(keys.contains(key)) << key;
        // Emptied by removals, the set takes a new window where the next key lies.
        for (uint32_t key : model) keys.erase(key);
        EXPECT_TRUE(keys.insert(4000000000u));
        EXPECT_TRUE(keys.contains(4000000000u));
        EXPECT_FALSE(keys.contains(next));
    }
}

}  // namespace
