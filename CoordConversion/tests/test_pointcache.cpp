// The raster-point cache against a model: a queue of the keys in insertion order, the oldest
// replaced when full. Keys are drawn from a small range so that hits, misses, replacements
// and keys sharing a bucket all occur; finds answer as the model does, and so do the counts.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <utility>

#include "grids/CVT_PointCache.h"

namespace {

struct CachedPointT {
    uint32_t row = 0, column = 0;
    double value = 0;
};

template <uint32_t N>
void RunAgainstModel(uint32_t keyRange, uint32_t seed) {
    CVT::PointCacheT<CachedPointT, N> cache;
    std::deque<std::pair<uint32_t, uint32_t>> order;
    std::map<std::pair<uint32_t, uint32_t>, double> model;
    std::mt19937 gen(seed);
    std::uniform_int_distribution<uint32_t> key(0, keyRange - 1);
    uint32_t hits = 0, misses = 0;
    for (int step = 0; step < 20000; ++step) {
        if (step == 12000) {
            cache.Clear();
            order.clear();
            model.clear();
            hits = misses = 0;
        }
        const uint32_t r = key(gen), c = key(gen);
        const CachedPointT* found = cache.Find(r, c);
        const auto it = model.find({r, c});
        ASSERT_EQ(found != nullptr, it != model.end()) << "step " << step;
        if (found) {
            ++hits;
            EXPECT_EQ(found->row, r);
            EXPECT_EQ(found->column, c);
            EXPECT_EQ(found->value, it->second);
            continue;
        }
        ++misses;
        if (order.size() == N) {
            model.erase(order.front());
            order.pop_front();
        }
        const double v = step * 0.5;
        cache.Insert(r, c, CachedPointT{r, c, v});
        order.push_back({r, c});
        model[{r, c}] = v;
    }
    EXPECT_EQ(cache.hits, hits);
    EXPECT_EQ(cache.misses, misses);
    EXPECT_GT(hits, 0u);
    EXPECT_GT(misses, N);
}

}  // namespace

TEST(RasterPointCache, FindsAndReplacesAsTheInsertionOrderModel) {
    RunAgainstModel<256>(24, 1);   // mostly hits
    RunAgainstModel<256>(64, 2);   // replacements throughout
    RunAgainstModel<4>(3, 3);      // a tiny cache: every bucket chain is exercised
    RunAgainstModel<1>(2, 4);      // one entry
}
