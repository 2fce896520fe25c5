// The transaction's array map of objects by id against a std::map model: random insertions
// (operator[] and try_emplace), look-ups and removals over ids of two handles, agreeing at
// every step, in what the walk gives and in the handles' use counts (every live entry holds
// its handle once, a removed one not at all). The counted side: a fill after reserve makes
// no new array, and a walk's turns of loads and drops keep the array at its size.
#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ODM_ObjectMap.h"

using namespace ODM;

namespace {

d_ObjectC* objectNo(uint32_t n) { return reinterpret_cast<d_ObjectC*>(uintptr_t(0x1000) + 16 * uintptr_t(n)); }

void checkWalk(const ObjectMapC& map, const std::map<ObjectIdC, d_ObjectC*>& model) {
    std::map<ObjectIdC, d_ObjectC*> walked;
    for (const auto& kv : map) ASSERT_TRUE(walked.emplace(kv.first, kv.second).second);
    EXPECT_EQ(model, walked);
}

TEST(ObjectMap, AgreesWithAMapModelAndCountsEachHandleOncePerEntry) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        DbHandleC first(1, 1, "A"), second(2, 2, "B");
        {
            ObjectMapC map;
            std::map<ObjectIdC, d_ObjectC*> model;
            const uint32_t range = seed % 2 ? 40 : 6000;  // keys come back onto removal marks / growths
            for (int step = 0; step < 20000; ++step) {
                DbHandleC* handle = random() % 3 ? &first : &second;
                const ObjectIdC id(handle, 1 + random() % 3, 1 + static_cast<uint32_t>(random() % range));
                d_ObjectC* value = objectNo(static_cast<uint32_t>(step));
                switch (random() % 9) {
                case 0:
                case 1: {
                    const auto [at, made] = map.try_emplace(id, value);
                    const auto [modelAt, modelMade] = model.try_emplace(id, value);
                    ASSERT_EQ(modelMade, made) << step;
                    ASSERT_EQ(modelAt->second, at->second) << step;
                    ASSERT_EQ(id, at->first) << step;
                    break;
                }
                case 2:
                    map[id] = value;
                    model[id] = value;
                    break;
                case 3:
                case 4: {
                    auto at = map.find(id);
                    const bool there = model.erase(id) == 1;
                    ASSERT_EQ(there, at != map.end()) << step;
                    if (there) map.erase(at);
                    break;
                }
                case 5:
                    if (random() % 500 == 0) map.reserve(map.size() + random() % 3000);
                    break;
                default: {
                    const auto at = map.find(id);
                    const auto modelAt = model.find(id);
                    ASSERT_EQ(modelAt != model.end(), at != map.end()) << step;
                    ASSERT_EQ(modelAt != model.end() ? 1u : 0u, map.count(id)) << step;
                    if (at != map.end()) ASSERT_EQ(modelAt->second, at->second) << step;
                }
                }
                ASSERT_EQ(model.size(), map.size()) << step;
                ASSERT_EQ(model.empty(), map.empty()) << step;
            }
            checkWalk(map, model);
            // The model's ids hold each handle once per entry as well.
            size_t ofFirst = 0, ofSecond = 0;
            for (const auto& kv : model) ++(kv.first.peekDbHandle() == &first ? ofFirst : ofSecond);
            EXPECT_EQ(2 * ofFirst, first.getUseCount());
            EXPECT_EQ(2 * ofSecond, second.getUseCount());
            ObjectMapC taken;
            taken.swap(map);
            EXPECT_TRUE(map.empty());
            EXPECT_EQ(map.begin(), map.end());
            checkWalk(taken, model);
            model.clear();
            EXPECT_EQ(ofFirst, first.getUseCount());
            taken.clear();
            EXPECT_TRUE(taken.empty());
        }
        EXPECT_EQ(0u, first.getUseCount());
        EXPECT_EQ(0u, second.getUseCount());
    }
}

// A commit's fill: after reserve, N new entries make no new array; the end walks all of them.
TEST(ObjectMap, AFillAfterReserveMakesNoNewArray) {
    DbHandleC handle(1, 1, "A");
    for (const uint32_t n : {1u, 7u, 8u, 1000u, 20000u}) {
        SCOPED_TRACE(n);
        ObjectMapC map;
        map.reserve(n);
        const uint64_t made = map.rebuilds();
        for (uint32_t k = 1; k <= n; ++k) map[ObjectIdC(&handle, 2, k)] = objectNo(k);
        EXPECT_EQ(made, map.rebuilds());
        EXPECT_LE(map.capacity(), 4u * n + 16u);
        size_t walked = 0;
        for (const auto& kv : map) walked += kv.second == objectNo(kv.first.getKey()) ? 1 : 0;
        EXPECT_EQ(n, walked);
        EXPECT_EQ(n, handle.getUseCount());
        map.clear();
        EXPECT_EQ(0u, handle.getUseCount());
    }
}

// A transaction holds an entry across a look-up through operator[] or try_emplace of an id
// that is there already (a deletion's mark, a reload): with the array at the brink of a
// growth, such a look-up makes no new array and every entry stays where it was.
TEST(ObjectMap, ALookUpOfAnIdAlreadyThereMovesNoEntry) {
    DbHandleC handle(1, 1, "A");
    for (const uint32_t n : {8u, 16u, 512u}) {
        SCOPED_TRACE(n);
        ObjectMapC map;
        // Filled until the next new id would make a new array.
        uint32_t k = 0;
        do {
            ++k;
            map[ObjectIdC(&handle, 2, k)] = objectNo(k);
        } while (k < n || (map.size() + 1) * 2 <= map.capacity());
        std::vector<std::pair<ObjectMapC::SlotT*, uint32_t>> held;
        for (auto& kv : map) held.emplace_back(&kv, kv.first.getKey());
        const uint64_t made = map.rebuilds();
        for (const auto& [slot, key] : held) {
            const ObjectIdC id(&handle, 2, key);
            const auto [at, added] = map.try_emplace(id, nullptr);
            ASSERT_FALSE(added);
            ASSERT_EQ(slot, &*at);
            ASSERT_EQ(&slot->second, &map[id]);
        }
        EXPECT_EQ(made, map.rebuilds());
        for (const auto& [slot, key] : held) {
            ASSERT_EQ(key, slot->first.getKey());
            ASSERT_EQ(objectNo(key), slot->second);
        }
    }
}

// A read walk loads an object, keeps a few and drops the oldest, over and over: the removal
// marks are reused or dropped, so that the array keeps its size and every kept id is found.
TEST(ObjectMap, AWalksTurnsOfLoadsAndDropsKeepTheArrayAtItsSize) {
    DbHandleC handle(1, 1, "A");
    ObjectMapC map;
    constexpr uint32_t kKept = 128;
    size_t most = 0;
    for (uint32_t k = 1; k <= 200000; ++k) {
        ASSERT_TRUE(map.try_emplace(ObjectIdC(&handle, 2, k), objectNo(k)).second);
        if (k > kKept) map.erase(map.find(ObjectIdC(&handle, 2, k - kKept)));
        most = std::max(most, map.capacity());
        if (k % 9973 == 0) {
            for (uint32_t back = 0; back < kKept && back < k; ++back)
                ASSERT_NE(map.end(), map.find(ObjectIdC(&handle, 2, k - back))) << k;
            ASSERT_EQ(map.end(), map.find(ObjectIdC(&handle, 2, k - kKept)));
        }
    }
    EXPECT_EQ(kKept, map.size());
    EXPECT_LE(most, 1024u);
    EXPECT_EQ(kKept, handle.getUseCount());
}

}  // namespace
