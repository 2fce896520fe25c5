// Quad-tree index and search: a seeded model run against a multimap of the inserted items
// (points and rectangles, capacity 4, magnitudes 1 and 5e6 on a 1 mm grid) with the tree's
// invariants after every batch and across reopening, window and nearest searches against
// brute force, the edge cases of inserts and searches, the mended faults and damaged stored
// indexes.
#include <geos_c.h>
#include <sys/mman.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Bss_Uti/BSS_UTI_Codec.h"
#include "GMP_DataFile.h"
#include "GMP_QuadTreeIndex.h"
#include "GMP_QuadTreeNode.h"
#include "GMP_QuadTreeSearch.h"
#include "storage_test_util.h"
#include "table/KS7_Journal.h"
#include "table/KS7_Table.h"

using namespace GMP;
using gmptest::TempDirC;

// Every heap allocation of this test program, for the counted test of the allocations a
// parse makes.
#include "BSS_CountedAllocations.h"


namespace {

// A new index in a new file written through at once.
StatusT NewIndexFile(DataFileC& f, QuadTreeIndexC& x, const std::string& path) {
    const StatusT r = f.Create(path.c_str());
    if (r != S_OK) return r;
    f.SetWriteMode(0);
    return QuadTreeIndexC::Create(x, &f);
}

// The same, its point and rectangle leaves holding at most the given numbers of items.
StatusT NewIndex(DataFileC& f, QuadTreeIndexC& x, const std::string& path, uint32_t points, uint32_t rects) {
    StatusT r = NewIndexFile(f, x, path);
    if (r != S_OK) return r;
    if ((r = x.SetCapacity(1, points)) != S_OK) return r;
    return x.SetCapacity(30, rects);
}

using KeyT = std::tuple<int32_t, uint32_t, uint32_t>;  // type, first key, second key

struct ItemT {
    int32_t type;
    uint32_t k1, k2;
    double x0, y0, x1, y1;  // a point has x0 = x1, y0 = y1
};

QuadTreePointC MakePoint(const ItemT& i) {
    QuadTreePointC p(i.x0, i.y0);
    p.m_ulKey1 = i.k1;
    p.m_ulKey2 = i.k2;
    return p;
}
QuadTreeRectC MakeRect(const ItemT& i) {
    QuadTreeRectC r(i.x0, i.y0, i.x1, i.y1);
    r.m_lType = i.type;
    r.m_ulKey1 = i.k1;
    r.m_ulKey2 = i.k2;
    return r;
}
StatusT InsertItem(QuadTreeIndexC& x, const ItemT& i) {
    if (i.type == 1) return x.Insert(MakePoint(i));
    return x.Insert(MakeRect(i));
}
StatusT RemoveItem(QuadTreeIndexC& x, const ItemT& i) {
    if (i.type == 1) return x.Remove(MakePoint(i));
    return x.Remove(MakeRect(i));
}

std::multiset<KeyT> WindowSearch(QuadTreeIndexC& x, uint32_t mask, double x0, double y0, double x1, double y1,
                                 bool reuse, StatusT* pStart = nullptr) {
    QuadTreeSearchC s;
    QuadTreeSearchC::Create(s);
    EnvelopeC w;
    w.Set2D(x0, y0, x1, y1);
    std::multiset<KeyT> got;
    const StatusT hr = x.Search(mask, w, s);
    if (pStart) *pStart = hr;
    if (hr < 0) return got;
    RefPtrC<QuadTreeObjectC> item;
    while (s.Next(item, 0, reuse) == S_OK) got.insert({item->GetType(), item->m_ulKey1, item->m_ulKey2});
    return got;
}

std::multiset<KeyT> Brute(const std::map<KeyT, ItemT>& model, uint32_t mask, double x0, double y0, double x1,
                          double y1) {
    std::multiset<KeyT> want;
    for (const auto& [k, i] : model) {
        if (i.type == 1 && !(mask & 1)) continue;
        if (i.type != 1 && !(mask & 30)) continue;
        if (i.x1 >= x0 && i.x0 <= x1 && i.y1 >= y0 && i.y0 <= y1) want.insert(k);
    }
    return want;
}

std::vector<double> NearestDistances(QuadTreeIndexC& x, double qx, double qy, bool reuse) {
    QuadTreeSearchC s;
    QuadTreeSearchC::Create(s);
    std::vector<double> d;
    if (x.SearchNearest(1, EnvelopeC(), Point3DC(qx, qy, kUndefined), s) < 0) return d;
    RefPtrC<QuadTreeObjectC> item;
    while (s.Next(item, 0, reuse) == S_OK) {
        auto* p = dynamic_cast<QuadTreePointC*>(item.Get());
        if (!p) return {};
        d.push_back(std::hypot(p->m_dX - qx, p->m_dY - qy));
        if (d.size() > 100000) break;
    }
    return d;
}

std::vector<double> BruteDistances(const std::map<KeyT, ItemT>& model, double qx, double qy) {
    std::vector<double> d;
    for (const auto& [k, i] : model)
        if (i.type == 1) d.push_back(std::hypot(i.x0 - qx, i.y0 - qy));
    std::sort(d.begin(), d.end());
    return d;
}

// A window hit in the order handed out: keys, the stored coordinates bit for bit (a damaged
// index may hold NaNs) and a rectangle's leaf count.
using HitT = std::tuple<int32_t, uint32_t, uint32_t, std::array<uint64_t, 4>, uint32_t>;
HitT HitOf(const QuadTreeObjectC& o) {
    std::array<double, 4> c{};
    uint32_t leaves = 0;
    if (auto* p = dynamic_cast<const QuadTreePointC*>(&o)) {
        c = {p->m_dX, p->m_dY, 0, 0};
    } else if (auto* r = dynamic_cast<const QuadTreeRectC*>(&o)) {
        c = {r->m_dMinX, r->m_dMinY, r->m_dMaxX, r->m_dMaxY};
        leaves = r->m_ulLeafCount;
    }
    std::array<uint64_t, 4> bits;
    std::memcpy(bits.data(), c.data(), sizeof bits);
    return {o.GetType(), o.m_ulKey1, o.m_ulKey2, bits, leaves};
}

struct WalkT {
    StatusT start = E_FAIL;
    std::vector<HitT> hits;
    bool operator==(const WalkT&) const = default;
};

WalkT SearchWalk(QuadTreeIndexC& x, uint32_t mask, const double w[4], bool reuse) {
    QuadTreeSearchC s;
    QuadTreeSearchC::Create(s);
    EnvelopeC e;
    e.Set2D(w[0], w[1], w[2], w[3]);
    WalkT out;
    RefPtrC<QuadTreeObjectC> item;
    if ((out.start = x.Search(mask, e, s)) < 0) {
        // A start that fails hands out nothing.
        if (s.Next(item, 0, reuse) == S_OK) out.hits.push_back(HitOf(*item));
        return out;
    }
    StatusT hr;
    while ((hr = s.Next(item, 0, reuse)) == S_OK && out.hits.size() < 100000) out.hits.push_back(HitOf(*item));
    // A walk that ends, or fails on a leaf it cannot read, hands out no item with its status.
    if (hr != S_OK) EXPECT_FALSE(item) << "status " << hr;
    return out;
}

// Every Next of a window walk that goes on past the leaves it cannot read, with its status
// and hit, until eight calls in a row fail (the end, or that many unreadable leaves).
std::vector<std::pair<StatusT, HitT>> WalkPastFailures(QuadTreeIndexC& x, uint32_t mask, const double w[4],
                                                        bool reuse) {
    QuadTreeSearchC s;
    QuadTreeSearchC::Create(s);
    EnvelopeC e;
    e.Set2D(w[0], w[1], w[2], w[3]);
    std::vector<std::pair<StatusT, HitT>> out;
    out.push_back({x.Search(mask, e, s), HitT()});
    RefPtrC<QuadTreeObjectC> item;
    for (int failed = 0; failed < 8 && out.size() < 100000;) {
        const StatusT hr = s.Next(item, 0, reuse);
        failed = hr == S_OK ? 0 : failed + 1;
        out.push_back({hr, hr == S_OK ? HitOf(*item) : HitT()});
    }
    return out;
}

// The rectangle leaves that meet the box, in the order a window walk takes them.
std::vector<_ITEMID> RectLeavesIn(QuadTreeIndexC& x, const double box[4]) {
    auto* b = x.GetBody();
    std::vector<_ITEMID> leaves;
    uint32_t root;
    EXPECT_EQ(b->pRectNodes->GetRootIndex(&root), S_OK);
    EXPECT_EQ(CollectLeaves(*b->pRectNodes, root, box, nullptr, leaves, nullptr), S_OK);
    return leaves;
}

// The same window walked leaf by leaf with the set managers' leaf iterators: the collected
// point leaves in order, then the rectangle leaves, each rectangle at its first leaf only, a
// leaf that cannot be begun ending the walk and a rectangle that cannot be read ending its
// leaf. The index's own start comes first (it places the root of a tree without extent).
WalkT IteratorWalk(QuadTreeIndexC& x, uint32_t mask, const double w[4]) {
    WalkT out;
    {
        QuadTreeSearchC s;
        QuadTreeSearchC::Create(s);
        EnvelopeC e;
        e.Set2D(w[0], w[1], w[2], w[3]);
        if ((out.start = x.Search(mask, e, s)) < 0) return out;
    }
    auto* b = x.GetBody();
    EnvelopeC e;
    e.Set2D(w[0], w[1], w[2], w[3]);
    std::vector<_ITEMID> pl, rl;
    uint32_t root;
    if ((mask & 1) && b->pPointNodes->GetRootIndex(&root) >= 0 &&
        CollectLeaves(*b->pPointNodes, root, w, nullptr, pl, nullptr) < 0)
        return {E_FAIL, {}};
    if ((mask & 30) && b->pRectNodes->GetRootIndex(&root) >= 0 &&
        CollectLeaves(*b->pRectNodes, root, w, nullptr, rl, nullptr) < 0)
        return {E_FAIL, {}};
    PointLeafIteratorC pi;
    RectLeafIteratorC ri;
    if (!pl.empty() && pi.Begin(e, Point3DC(), pl[0], b->pPointSets.Get()) < 0) return {E_FAIL, {}};
    b->pRectSets->GetReturnedList().Clear();
    if (!rl.empty() && ri.Begin(e, Point3DC(), rl[0], b->pRectSets.Get()) < 0) return {E_FAIL, {}};
    QuadTreePointC p;
    QuadTreeRectC r;
    double d;
    for (size_t i = 0; i < pl.size(); ++i) {
        if (i > 0 && pi.Begin(e, Point3DC(), pl[i], b->pPointSets.Get()) < 0) return out;
        while (pi.Next(p, d) == S_OK) out.hits.push_back(HitOf(p));
    }
    for (size_t i = 0; i < rl.size(); ++i) {
        if (ri.Begin(e, Point3DC(), rl[i], b->pRectSets.Get()) < 0) return out;
        while (ri.Next(r, d) == S_OK) out.hits.push_back(HitOf(r));
    }
    return out;
}

// The leaves of a tree with their squares: (set id, box).
struct LeafT {
    _ITEMID id;
    double box[4];
};
std::vector<LeafT> Leaves(QuadTreeNodeManagerC& n) {
    std::vector<LeafT> out;
    uint32_t root;
    if (n.GetRootIndex(&root) < 0) return out;
    std::vector<uint32_t> stack{root};
    while (!stack.empty()) {
        const QuadTreeNodeC* p = n.GetNodeAt(stack.back());
        stack.pop_back();
        for (int q = 0; q < 4; ++q) {
            const _ITEMID& c = p->m_aChildren[q];
            if (int32_t(c.m_ulKey1) > 0) {
                LeafT l{c, {}};
                p->QuadrantBox(q, l.box);
                out.push_back(l);
            } else if (c.m_ulKey1 == 0 && c.m_ulKey2 > 0) {
                stack.push_back(c.m_ulKey2 - 1);
            }
        }
    }
    return out;
}

// The invariants of an index against the model.
void CheckInvariants(QuadTreeIndexC& x, const std::map<KeyT, ItemT>& model) {
    auto* b = x.GetBody();
    ASSERT_EQ(x.GetCount(), model.size());
    if (b->bPointExtent) {
        for (const LeafT& l : Leaves(*b->pPointNodes)) {
            ItemSetRefC r;
            r.oId = l.id;
            for (uint32_t i = 0, n = b->pPointSets->GetItemCount(r); i < n; ++i) {
                QuadTreePointC p;
                ASSERT_EQ(b->pPointSets->ReadItem(r, i, p), S_OK);
                EXPECT_TRUE(p.m_dX >= l.box[0] && p.m_dX <= l.box[2] && p.m_dY >= l.box[1] && p.m_dY <= l.box[3])
                    << p.m_dX << "," << p.m_dY;
            }
        }
    }
    std::map<_ITEMID, uint32_t> held;
    std::vector<LeafT> rl = Leaves(*b->pRectNodes);
    for (const LeafT& l : rl) {
        ItemSetRefC r;
        r.oId = l.id;
        for (uint32_t i = 0, n = b->pRectSets->GetItemCount(r); i < n; ++i) {
            _ITEMID id;
            ASSERT_EQ(b->pRectSets->ReadItem(r, i, id), S_OK);
            ++held[id];
        }
    }
    for (const auto& [id, n] : held) EXPECT_EQ(b->pRectSets->GetDataMgr().GetLeafCount(id), n);
    size_t rects = 0;
    for (const auto& [k, i] : model) rects += i.type != 1;
    EXPECT_EQ(held.size(), rects);
    if (!model.empty()) {
        EnvelopeC e;
        ASSERT_EQ(x.GetExtent(e), S_OK);
        for (const auto& [k, i] : model)
            EXPECT_TRUE(i.x0 >= e.GetMinX() && i.x1 <= e.GetMaxX() && i.y0 >= e.GetMinY() && i.y1 <= e.GetMaxY());
    }
}

// GEOS's STRtree over the same items: a second oracle of the window searches (its query
// returns the items whose envelopes meet the window's, closed boxes as here).
class GeosOracleC {
public:
    explicit GeosOracleC(const std::map<KeyT, ItemT>& model) {
        for (const auto& [k, i] : model) {
            m_aKeys.push_back(k);
            GEOSGeometry* g = (i.x0 == i.x1 && i.y0 == i.y1) ? GEOSGeom_createPointFromXY_r(m_h, i.x0, i.y0)
                                                              : GEOSGeom_createRectangle_r(m_h, i.x0, i.y0, i.x1, i.y1);
            m_aGeoms.push_back(g);
        }
        for (size_t n = 0; n < m_aGeoms.size(); ++n)
            GEOSSTRtree_insert_r(m_h, m_pTree, m_aGeoms[n], reinterpret_cast<void*>(n + 1));
    }
    ~GeosOracleC() {
        GEOSSTRtree_destroy_r(m_h, m_pTree);
        for (auto* g : m_aGeoms) GEOSGeom_destroy_r(m_h, g);
        GEOS_finish_r(m_h);
    }
    std::multiset<KeyT> Query(uint32_t mask, double x0, double y0, double x1, double y1) {
        GEOSGeometry* w = GEOSGeom_createRectangle_r(m_h, x0, y0, x1, y1);
        std::vector<size_t> hits;
        GEOSSTRtree_query_r(m_h, m_pTree, w, [](void* item, void* out) {
            static_cast<std::vector<size_t>*>(out)->push_back(reinterpret_cast<size_t>(item) - 1);
        }, &hits);
        GEOSGeom_destroy_r(m_h, w);
        std::multiset<KeyT> got;
        for (size_t n : hits) {
            const KeyT& k = m_aKeys[n];
            if ((std::get<0>(k) == 1 && (mask & 1)) || (std::get<0>(k) != 1 && (mask & 30))) got.insert(k);
        }
        return got;
    }

private:
    GEOSContextHandle_t m_h = GEOS_init_r();
    GEOSSTRtree* m_pTree = GEOSSTRtree_create_r(m_h, 10);
    std::vector<KeyT> m_aKeys;
    std::vector<GEOSGeometry*> m_aGeoms;
};

void CheckSearches(QuadTreeIndexC& x, const std::map<KeyT, ItemT>& model, double mag, std::mt19937& rng, bool reuse) {
    auto coord = [&](double span) { return std::round((double(rng() % 2000001) / 1000000.0 - 1.0) * span * 1000) / 1000; };
    EnvelopeC ext;
    if (x.GetExtent(ext) < 0) return;
    std::vector<std::array<double, 4>> windows = {
        {ext.GetMinX(), ext.GetMinY(), ext.GetMaxX(), ext.GetMaxY()},  // everything
        {ext.GetMaxX() + 1, ext.GetMaxY() + 1, ext.GetMaxX() + 2, ext.GetMaxY() + 2},  // outside
    };
    for (const auto& [k, i] : model) {
        windows.push_back({i.x0, i.y0, i.x0, i.y0});  // size 0 on an item
        if (windows.size() > 6) break;
    }
    for (int n = 0; n < 12; ++n) {
        const double a = mag + coord(1), b = mag + coord(1), w = std::fabs(coord(0.5));
        windows.push_back({a, b, a + w, b + w});
    }
    GeosOracleC geos(model);
    for (const auto& w : windows)
        for (uint32_t mask : {1u, 6u, 31u}) {
            auto got = WindowSearch(x, mask, w[0], w[1], w[2], w[3], reuse);
            EXPECT_EQ(got, Brute(model, mask, w[0], w[1], w[2], w[3])) << "mask " << mask << " window " << w[0] << "," << w[1];
            // Degenerate windows are left to brute force: GEOS builds no polygon of size 0.
            if (w[2] > w[0] && w[3] > w[1]) {
                EXPECT_EQ(got, geos.Query(mask, w[0], w[1], w[2], w[3]));
            }
        }
    size_t points = 0;
    for (const auto& [k, i] : model) points += i.type == 1;
    if (points == 0) return;
    std::vector<std::pair<double, double>> queries = {
        {mag, mag}, {ext.GetMinX(), ext.GetMaxY()}, {mag + 1e3, mag - 1e3}, {mag + coord(1), mag + coord(1)}};
    for (auto [qx, qy] : queries) {
        auto got = NearestDistances(x, qx, qy, reuse);
        auto want = BruteDistances(model, qx, qy);
        ASSERT_EQ(got.size(), want.size()) << qx << "," << qy;
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], want[i], 1e-9 * (1 + std::fabs(mag))) << i;
    }
}

// The cache limits the model run goes through: kept by bytes (all of it), seven objects,
// and a bound so small that objects and parsed sets leave and come back all the time.
const CacheLimitT kModelLimits[] = {CacheLimitT{}, kSevenObjectCache, {CacheModeT::kBytes, 96 << 10}};

class QuadTreeTest : public ::testing::TestWithParam<std::tuple<double, int>> {
protected:
    TempDirC dir;
    std::string path = dir.Path("qt.gdf");
};

}  // namespace

TEST_P(QuadTreeTest, ModelRunAcrossReopen) {
    const double mag = std::get<0>(GetParam());
    const CacheLimitT limit = kModelLimits[std::get<1>(GetParam())];
    std::mt19937 rng(mag > 10 ? 99 : 42);
    std::map<KeyT, ItemT> model;
    int32_t id = 0;
    {
        DataFileC f;
        QuadTreeIndexC x;
        ASSERT_EQ(NewIndexFile(f, x, path), S_OK);
        ASSERT_EQ(x.SetCacheLimit(limit), S_OK);
        ASSERT_EQ(x.SetCapacity(1, 4), S_OK);
        ASSERT_EQ(x.SetCapacity(30, 4), S_OK);
        // A 1 mm grid inside a few metres, so that items fall on cell boundaries.
        auto grid = [&](int range) { return mag + double(int(rng() % uint32_t(2 * range + 1)) - range) / 1000.0; };
        uint32_t next = 1;
        for (int batch = 0; batch < 10; ++batch) {
            for (int op = 0; op < 250; ++op) {
                const uint32_t r = rng() % 10;
                if (r < 6 || model.size() < 5) {
                    ItemT i{};
                    i.k1 = next++;
                    i.k2 = rng() % 3;
                    i.x0 = grid(3000);
                    i.y0 = grid(3000);
                    if (rng() % 2) {
                        i.type = 1;
                        i.x1 = i.x0, i.y1 = i.y0;
                    } else {
                        i.type = 2 << (rng() % 4);
                        i.x1 = i.x0 + double(rng() % 40) / 1000.0;
                        i.y1 = i.y0 + double(rng() % 40) / 1000.0;
                    }
                    const StatusT hr = InsertItem(x, i);
                    // More rectangles than the capacity over one spot cannot be split
                    // apart: refused, and nothing of them stays behind.
                    if (hr == E_FAIL && i.type != 1) continue;
                    ASSERT_EQ(hr, S_OK);
                    model[{i.type, i.k1, i.k2}] = i;
                } else if (r < 8) {
                    auto it = model.begin();
                    std::advance(it, rng() % model.size());
                    ASSERT_EQ(RemoveItem(x, it->second), S_OK) << it->second.x0 << "," << it->second.y0;
                    model.erase(it);
                } else {
                    auto it = model.begin();
                    std::advance(it, rng() % model.size());
                    ItemT moved = it->second;
                    const double dx = grid(3000) - mag, dy = grid(3000) - mag;
                    const double w = moved.x1 - moved.x0, h = moved.y1 - moved.y0;
                    moved.x0 = mag + dx, moved.y0 = mag + dy, moved.x1 = moved.x0 + w, moved.y1 = moved.y0 + h;
                    StatusT hr = moved.type == 1 ? x.Move(MakePoint(it->second), MakePoint(moved))
                                                 : x.Move(MakeRect(it->second), MakeRect(moved));
                    ASSERT_EQ(hr, S_OK);
                    it->second = moved;
                }
            }
            CheckInvariants(x, model);
        }
        CheckSearches(x, model, mag, rng, true);
        ASSERT_EQ(x.Save(nullptr, &id), S_OK);
        ASSERT_GT(id, 0);
        ASSERT_EQ(f.Close(), S_OK);
    }
    DataFileC f(path.c_str());
    QuadTreeIndexC x;
    ASSERT_EQ(QuadTreeIndexC::Create(x, nullptr), S_OK);
    ASSERT_EQ(x.SetCacheLimit(limit), S_OK);
    ASSERT_EQ(x.Load(id, &f), S_OK);
    ASSERT_EQ(x.SetCapacity(1, 4), S_OK);
    ASSERT_EQ(x.SetCapacity(30, 4), S_OK);
    CheckInvariants(x, model);
    CheckSearches(x, model, mag, rng, false);
    for (const auto& [k, i] : model) ASSERT_EQ(RemoveItem(x, i), S_OK) << i.x0 << "," << i.y0;
    EXPECT_EQ(x.GetCount(), 0u);
    EXPECT_TRUE(WindowSearch(x, 31, -1e9, -1e9, 1e9, 1e9, true).empty());
}

INSTANTIATE_TEST_SUITE_P(MagnitudesAndCaches, QuadTreeTest,
                         ::testing::Combine(::testing::Values(1.0, 5e6), ::testing::Values(0, 1, 2)));

class IndexEdgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(file.Create(path.c_str()), S_OK);
        file.SetWriteMode(0);
        ASSERT_EQ(QuadTreeIndexC::Create(x, &file), S_OK);
    }
    StatusT Point(double px, double py, uint32_t key) {
        QuadTreePointC p(px, py);
        p.m_ulKey1 = key;
        return x.Insert(p);
    }
    TempDirC dir;
    std::string path = dir.Path("edge.gdf");
    DataFileC file;
    QuadTreeIndexC x;
};

TEST_F(IndexEdgeTest, GrowthAndEdgePoints) {
    ASSERT_EQ(x.SetCapacity(1, 4), S_OK);
    uint32_t k = 1;
    for (auto [px, py] : {std::pair{-1.0, -1.0}, {1.0, 1.0}, {-1.0, 1.0}, {1.0, -1.0}, {0.5, 0.5}})
        ASSERT_EQ(Point(px, py, k++), S_OK);
    auto* b = x.GetBody();
    ASSERT_TRUE(b->bPointExtent);
    uint32_t root;
    ASSERT_EQ(b->pPointNodes->GetRootIndex(&root), S_OK);
    QuadTreeNodeC n;
    b->pPointNodes->GetNode(root, n);
    EXPECT_EQ(n.m_dCX, 0.0);
    EXPECT_EQ(n.m_dCY, 0.0);
    EXPECT_EQ(n.m_dSize, 4.0);
    // A point on the root's north edge, then growth towards quadrant 1: it still removes.
    ASSERT_EQ(Point(0.3, 2.0, 50), S_OK);
    ASSERT_EQ(Point(10, 0, 60), S_OK);
    std::vector<std::tuple<double, double, double>> got;
    for (uint32_t i = 0; i < b->pPointNodes->GetNodeCount(); ++i) {
        b->pPointNodes->GetNode(i, n);
        got.push_back({n.m_dCX, n.m_dCY, n.m_dSize});
    }
    EXPECT_NE(std::find(got.begin(), got.end(), std::tuple{2.0, 2.0, 8.0}), got.end());
    b->pPointNodes->GetRootIndex(&root);
    b->pPointNodes->GetNode(root, n);
    EXPECT_EQ(std::tuple(n.m_dCX, n.m_dCY, n.m_dSize), std::tuple(6.0, -2.0, 16.0));
    QuadTreePointC edge(0.3, 2.0);
    edge.m_ulKey1 = 50;
    EXPECT_EQ(x.Remove(edge), S_OK);
    EXPECT_EQ(x.Remove(edge), E_FAIL);
    // Refused items.
    EXPECT_EQ(x.Insert(QuadTreePointC(1, kUndefined)), E_INVALIDARG);
    EXPECT_EQ(x.Insert(QuadTreePointC(INFINITY, 0)), E_INVALIDARG);
    EXPECT_EQ(x.Insert(QuadTreeRectC(0, 0, NAN, 1)), E_INVALIDARG);
    EXPECT_EQ(x.Insert(QuadTreeRectC(0, 0, INFINITY, 1)), E_INVALIDARG);
    QuadTreeObjectC odd;
    odd.m_lType = 32;
    EXPECT_EQ(x.Insert(odd), E_FAIL);
    EXPECT_EQ(x.SetCapacity(2, 5), E_FAIL);
    EXPECT_EQ(x.Move(QuadTreePointC(0, 0), QuadTreeRectC(0, 0, 1, 1)), E_INVALIDARG);
    EXPECT_EQ(x.GetCount(), 6u);
}

// A capacity whose sets leave no room for their collection's header in a data object (the
// slots that fit 30,000 bytes fill more than 29,990 of them) could make no set, so every
// later insert failed: the index refuses it and keeps the capacity it had. The capacities
// are those below one slot a collection where 30,000 mod (15 + record size * capacity) < 10.
TEST_F(IndexEdgeTest, CapacitiesThatMakeNoSetAreRefused) {
    ASSERT_EQ(x.SetCapacity(1, 4), S_OK);
    ASSERT_EQ(x.SetCapacity(30, 2), S_OK);
    for (uint32_t c : {3u, 178u, 1071u, 5000u}) EXPECT_EQ(x.SetCapacity(1, c), E_INVALIDARG) << c;
    for (uint32_t c : {1u, 3u, 36u, 45u, 137u, 339u, 623u, 748u, 1248u, 1873u, 3747u, 3748u, 3749u})
        EXPECT_EQ(x.SetCapacity(30, c), E_INVALIDARG) << c;
    for (uint32_t c : {2u, 177u, 179u, 1070u}) EXPECT_EQ(x.SetCapacity(1, c), S_OK) << c;
    for (uint32_t c : {2u, 35u, 37u, 3746u}) EXPECT_EQ(x.SetCapacity(30, c), S_OK) << c;
    // Back at small capacities (both accepted), and a refused one between: the items split
    // into sets of four points and two rectangles, and every one of them is found again.
    ASSERT_EQ(x.SetCapacity(1, 4), S_OK);
    ASSERT_EQ(x.SetCapacity(30, 2), S_OK);
    EXPECT_EQ(x.SetCapacity(1, 3), E_INVALIDARG);
    EXPECT_EQ(x.SetCapacity(30, 1), E_INVALIDARG);
    EXPECT_EQ(x.GetBody()->ulPointCapacity, 4u);
    EXPECT_EQ(x.GetBody()->ulRectCapacity, 2u);
    std::multiset<KeyT> want;
    for (uint32_t k = 1; k <= 40; ++k) {
        const double px = double(k % 7), py = double(k / 7);
        ASSERT_EQ(Point(px, py, k), S_OK);
        want.insert({1, k, 0});
        QuadTreeRectC r(px, py, px + 0.5, py + 0.5);
        r.m_ulKey1 = 100 + k;
        ASSERT_EQ(x.Insert(r), S_OK);
        want.insert({r.m_lType, 100 + k, 0});
    }
    EXPECT_EQ(WindowSearch(x, 31, -1, -1, 10, 10, true), want);
}

TEST_F(IndexEdgeTest, PointsOnOneSpotEndAndMoveRestores) {
    // 101 points at the origin: the 101st cannot be split (no cell), and the next point
    // elsewhere still enters without growing for ever.
    for (uint32_t i = 1; i <= 100; ++i) ASSERT_EQ(Point(0, 0, i), S_OK);
    EXPECT_EQ(Point(0, 0, 101), GMP_E_CELLTOOSMALL);
    EXPECT_FALSE(x.GetBody()->bPointExtent);
    EXPECT_EQ(Point(5, 5, 102), S_OK);
    EXPECT_EQ(Point(0, 0, 103), GMP_E_CELLTOOSMALL);
    EXPECT_EQ(x.GetCount(), 101u);
    // A move whose insert fails leaves the old item in place.
    QuadTreePointC from(5, 5), to(0, 0);
    from.m_ulKey1 = to.m_ulKey1 = 102;
    EXPECT_EQ(x.Move(from, to), GMP_E_CELLTOOSMALL);
    auto got = WindowSearch(x, 1, 4, 4, 6, 6, true);
    EXPECT_EQ(got, (std::multiset<KeyT>{{1, 102, 0}}));
    EXPECT_EQ(x.Remove(from), S_OK);
}

TEST_F(IndexEdgeTest, HundredFirstPointAtLargeMagnitude) {
    std::mt19937 rng(1);
    double xs[101], ys[101];
    for (int i = 0; i < 101; ++i) {
        xs[i] = 5e6 + double(rng() % 1000) / 100;
        ys[i] = 5e6 + double(rng() % 1000) / 100;
    }
    for (int i = 0; i < 100; ++i) ASSERT_EQ(Point(xs[i], ys[i], uint32_t(i + 1)), S_OK);
    auto* b = x.GetBody();
    EXPECT_EQ(b->pPointNodes->GetNodeCount(), 1u);
    EXPECT_FALSE(b->bPointExtent);
    ASSERT_EQ(Point(xs[100], ys[100], 101), S_OK);
    ASSERT_TRUE(b->bPointExtent);
    const double s = std::max(*std::max_element(xs, xs + 101) - *std::min_element(xs, xs + 101),
                              *std::max_element(ys, ys + 101) - *std::min_element(ys, ys + 101));
    QuadTreeNodeC n;
    b->pPointNodes->GetNode(0, n);
    EXPECT_NEAR(n.m_dSize, 2 * (s / 2 + 2.220446049250313e-9), 1e-9);
    for (int q = 0; q < 4; ++q) EXPECT_GT(int32_t(n.m_aChildren[q].m_ulKey1), 0);
}

TEST_F(IndexEdgeTest, WriteModesAndStoredBytes) {
    // Mode 1: the first point creates a root and saves the index; a second into the same
    // set does not.
    file.SetWriteMode(1);
    ASSERT_EQ(Point(1, 1, 1), S_OK);
    const int32_t id = x.GetId();
    ASSERT_GT(id, 0);
    auto stored = [&] {
        DataObjectC h;
        EXPECT_EQ(h.Load(id, &file), S_OK);
        return std::vector<uint8_t>(h.GetData(), h.GetData() + h.GetLength());
    };
    const auto first = stored();
    ASSERT_EQ(Point(2, 2, 2), S_OK);
    EXPECT_EQ(stored(), first);
    file.SetWriteMode(2);
    ASSERT_EQ(Point(3, 3, 3), S_OK);
    auto h = stored();
    ASSERT_EQ(h.size(), 24u);
    EXPECT_EQ(BSS::UTI::DecodeU16(h.data()), 1u);
    EXPECT_EQ(BSS::UTI::DecodeU32(h.data() + 20), 3u);  // the automatic save counts the new item
    {
        // Loaded from what the automatic saves left, without a Save of its own.
        QuadTreeIndexC y;
        QuadTreeIndexC::Create(y, nullptr);
        ASSERT_EQ(y.Load(id, &file), S_OK);
        EXPECT_EQ(y.GetCount(), 3u);
    }
    const uint32_t block = BSS::UTI::DecodeU32(h.data() + 2);
    EXPECT_GT(block, 0u);
    EXPECT_GT(BSS::UTI::DecodeU32(h.data() + 6), 0u);
    EXPECT_EQ(BSS::UTI::DecodeU32(h.data() + 10), 0u);
    EXPECT_EQ(h[18], 0);
    DataObjectC nb;
    ASSERT_EQ(nb.Load(int32_t(block), &file), S_OK);
    ASSERT_EQ(nb.GetLength(), 14u + 56u);
    const uint8_t* p = nb.GetData();
    EXPECT_EQ(BSS::UTI::DecodeU16(p), 1u);
    EXPECT_EQ(BSS::UTI::DecodeU32(p + 2), 1u);
    EXPECT_EQ(BSS::UTI::DecodeU32(p + 6), 0u);
    EXPECT_EQ(BSS::UTI::DecodeU32(p + 10), 0u);
    EXPECT_TRUE(std::isnan(BSS::UTI::DecodeF64(p + 14)));
    EXPECT_GT(BSS::UTI::DecodeU32(p + 14 + 24 + 8), 0u);  // child 1 is a set
    EXPECT_EQ(BSS::UTI::DecodeU32(p + 14 + 24), 0u);      // child 0 empty
    // Version 2 in the header is refused.
    DataObjectC hdr;
    hdr.Load(id, &file);
    hdr.Seek(0, 0);
    hdr.WriteU16(2);
    ASSERT_EQ(hdr.Save(nullptr, nullptr), S_OK);
    QuadTreeIndexC y;
    QuadTreeIndexC::Create(y, nullptr);
    EXPECT_EQ(y.Load(id, &file), E_FAIL);
}

TEST_F(IndexEdgeTest, NodeBlocksOf534And535) {
    for (uint32_t count : {534u, 535u}) {
        QuadTreeNodeManagerC m(&file, 0);
        for (uint32_t i = 0; i < count; ++i) {
            QuadTreeNodeC n;
            n.InitFromPoint(1, i, i);
            m.AddNode(n);
        }
        m.SetRootIndex(count - 1);
        uint32_t first = 0;
        ASSERT_EQ(m.SaveNodes(nullptr, &first), S_OK);
        DataObjectC b;
        ASSERT_EQ(b.Load(int32_t(first), &file), S_OK);
        const uint32_t next = BSS::UTI::DecodeU32(b.GetData() + 10);
        EXPECT_EQ(BSS::UTI::DecodeU32(b.GetData() + 2), std::min(count, 535u));
        if (count == 534) {
            EXPECT_EQ(next, 0u);
        } else {
            ASSERT_GT(next, 0u);
            DataObjectC c;
            ASSERT_EQ(c.Load(int32_t(next), &file), S_OK);
            EXPECT_EQ(c.GetLength(), 14u);
            EXPECT_EQ(BSS::UTI::DecodeU32(c.GetData() + 2), 0u);
        }
        QuadTreeNodeManagerC l;
        ASSERT_EQ(l.LoadNodes(first, &file), S_OK);
        EXPECT_EQ(l.GetNodeCount(), count);
        uint32_t root;
        ASSERT_EQ(l.GetRootIndex(&root), S_OK);
        EXPECT_EQ(root, count - 1);
        // A block whose length disagrees with its count is refused.
        b.SetLength(-1, 2);
        ASSERT_EQ(b.Save(nullptr, nullptr), S_OK);
        EXPECT_EQ(l.LoadNodes(first, &file), E_FAIL);
    }
}

TEST_F(IndexEdgeTest, SearchEdgeCases) {
    QuadTreeSearchC s;
    ASSERT_EQ(QuadTreeSearchC::Create(s), S_OK);
    RefPtrC<QuadTreeObjectC> item;
    EXPECT_EQ(s.Next(item, 0, true), E_FAIL);
    EnvelopeC w;
    w.Set2D(0, 0, 10, 10);
    EXPECT_EQ(x.Search(1, w, s), E_FAIL);  // no points yet
    EXPECT_EQ(x.Search(64, w, s), E_INVALIDARG);
    EXPECT_EQ(x.SearchNearest(1, w, Point3DC(0, 0, kUndefined), s), E_NOTIMPL);
    // One leaf without extent: the points inside the window, in set order.
    for (auto [px, py, key] : {std::tuple{5.0, 5.0, 1u}, {20.0, 20.0, 2u}, {1.0, 9.0, 3u}, {10.0, 10.0, 4u}})
        ASSERT_EQ(Point(px, py, key), S_OK);
    ASSERT_EQ(x.Search(1, w, s), S_OK);
    std::vector<uint32_t> keys;
    while (s.Next(item, 0, false) == S_OK) keys.push_back(item->m_ulKey1);
    EXPECT_EQ(keys, (std::vector<uint32_t>{1, 3, 4}));
    EXPECT_FALSE(x.GetBody()->bPointExtent);
    // A start that fails hands out nothing of the search before it.
    ASSERT_EQ(x.Search(1, w, s), S_OK);
    ASSERT_EQ(s.Next(item, 0, true), S_OK);
    EXPECT_EQ(x.Search(1, EnvelopeC(), s), E_FAIL);
    EXPECT_EQ(s.Next(item, 0, true), E_FAIL);
    // Rectangles of every kind with mask 6, no points; one in two leaves comes back once.
    ASSERT_EQ(x.SetCapacity(30, 2), S_OK);
    int32_t kinds[] = {2, 4, 8, 16, 2};
    for (uint32_t i = 0; i < 5; ++i) {
        QuadTreeRectC r(i * 3.0, 0, i * 3.0 + 2, 2);
        r.m_lType = kinds[i];
        r.m_ulKey1 = 100 + i;
        ASSERT_EQ(x.Insert(r), S_OK);
    }
    QuadTreeRectC wide(0, 0, 14, 1);
    wide.m_ulKey1 = 200;
    ASSERT_EQ(x.Insert(wide), S_OK);
    auto got = WindowSearch(x, 6, -1, -1, 20, 20, true);
    std::multiset<KeyT> want = {{2, 100, 0}, {4, 101, 0}, {8, 102, 0}, {16, 103, 0}, {2, 104, 0}, {4, 200, 0}};
    EXPECT_EQ(got, want);
    // Nearest: a query far outside starts at the root and returns the nearest point first.
    auto d = NearestDistances(x, 1000, 1000, true);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_NEAR(d[0], std::hypot(980, 980), 1e-9);
}

TEST_F(IndexEdgeTest, NearestOverManyCollectionsAndEmptyLeaves) {
    // More than 7 x 10 point sets (capacity 4 -> many collections), distances checked
    // against brute force from inside, on the boundary, far outside and in an empty leaf.
    std::map<KeyT, ItemT> model;
    std::mt19937 rng(13);
    for (uint32_t i = 1; i <= 9000; ++i) {
        ItemT it{1, i, 0, double(rng() % 10000) / 100, double(rng() % 10000) / 100, 0, 0};
        it.x1 = it.x0, it.y1 = it.y0;
        ASSERT_EQ(InsertItem(x, it), S_OK);
        model[{1, i, 0}] = it;
    }
    // A corner without points: its leaves stay empty.
    for (auto [qx, qy] : {std::pair{50.0, 50.0}, {0.0, 0.0}, {-500.0, 30.0}, {99.99, 0.0}, {150.0, 150.0}}) {
        auto got = NearestDistances(x, qx, qy, false);
        auto want = BruteDistances(model, qx, qy);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-9) << i;
    }
    EXPECT_GT(x.GetBody()->pPointSets->GetObjectCount(), 7u);
}

// Damaged stored indexes: load, then searches, inserts and removes end in status codes.
TEST_F(IndexEdgeTest, SeededMutationsOfStoredIndexes) {
    ASSERT_EQ(x.SetCapacity(1, 4), S_OK);
    ASSERT_EQ(x.SetCapacity(30, 4), S_OK);
    std::mt19937 rng(4);
    for (uint32_t i = 1; i <= 120; ++i) {
        ASSERT_EQ(Point(double(rng() % 1000), double(rng() % 1000), i), S_OK);
        QuadTreeRectC r(double(rng() % 1000), double(rng() % 1000), 0, 0);
        r.m_dMaxX = r.m_dMinX + 30, r.m_dMaxY = r.m_dMinY + 20;
        r.m_ulKey1 = i;
        ASSERT_EQ(x.Insert(r), S_OK);
    }
    int32_t id = 0;
    ASSERT_EQ(x.Save(nullptr, &id), S_OK);
    std::vector<int32_t> ids;
    for (int32_t k = 1; k < 400; ++k) {
        DataObjectC o;
        if (o.Load(k, &file) == S_OK) ids.push_back(k);
    }
    const double whole[4] = {0, 0, 1100, 1100}, part[4] = {100, 200, 600, 450};
    for (const double* w : {whole, part})
        for (uint32_t mask : {1u, 6u, 31u}) ASSERT_EQ(SearchWalk(x, mask, w, true), IteratorWalk(x, mask, w));
    // Damages in the headers, node blocks, collections and rectangle objects alike; most
    // leave an index that still loads (a changed coordinate or key), so that searches,
    // inserts and removes run over it.
    int loaded = 0;
    for (int round = 0; round < 150; ++round) {
        const int32_t victim = ids[rng() % ids.size()];
        DataObjectC good;
        ASSERT_EQ(good.Load(victim, &file), S_OK);
        std::vector<uint8_t> v(good.GetData(), good.GetData() + good.GetLength());
        DataObjectC bad(good);
        const int flips = 1 + int(rng() % 4);
        for (int i = 0; i < flips && !v.empty(); ++i) {
            const size_t at = rng() % (rng() % 2 ? std::min<size_t>(v.size(), 40) : v.size());
            v[at] = rng() % 3 == 0 ? uint8_t(rng()) : uint8_t(v[at] ^ (1u << (rng() % 8)));
        }
        if (rng() % 8 == 0) v.resize(rng() % (v.size() + 1));
        bad.Clear();
        if (!v.empty()) bad.Write(v.data(), uint32_t(v.size()));
        ASSERT_EQ(bad.Save(nullptr, nullptr), S_OK);
        QuadTreeIndexC y;
        QuadTreeIndexC::Create(y, nullptr);
        if (y.Load(id, &file) == S_OK) {
            ++loaded;
            // The search hands out what the leaf iterators walk, in their order, whatever
            // the damage.
            for (const double* w : {whole, part})
                for (uint32_t mask : {1u, 6u, 31u}) {
                    const WalkT want = IteratorWalk(y, mask, w);
                    for (bool reuse : {true, false})
                        EXPECT_EQ(SearchWalk(y, mask, w, reuse), want) << "round " << round << " mask " << mask;
                    // Past a leaf it cannot read the walk goes on with the next one, the same
                    // whether it fills its own item or hands out new ones.
                    EXPECT_EQ(WalkPastFailures(y, mask, w, true), WalkPastFailures(y, mask, w, false))
                        << "round " << round << " mask " << mask;
                }
            WindowSearch(y, 31, 0, 0, 500, 500, true);
            NearestDistances(y, 250, 250, true);
            QuadTreePointC p(double(rng() % 1000), double(rng() % 1000));
            p.m_ulKey1 = 7;
            y.Insert(p);
            y.Remove(p);
            QuadTreeRectC r(1, 1, 5, 5);
            y.Insert(r);
            y.Remove(r);
        }
        ASSERT_EQ(good.Save(nullptr, nullptr), S_OK);
    }
    EXPECT_GT(loaded, 30);
}

// A child node's centre and size come from its parent's quadrant square rounded, so its own
// edges can lie an ulp inside the parent's centre lines. A rectangle on such a line that the
// quadrant rule placed in the child must still be found by a window at it, and remove.
TEST_F(IndexEdgeTest, ItemsOnAParentCentreLineAreFound) {
    ASSERT_EQ(x.SetCapacity(30, 2), S_OK);
    // The third rectangle lies on the root's vertical centre line x = 0.25; the fifth splits
    // the south-east leaf into a node whose own square starts at 0.25000000000000006.
    const double at[][2] = {{-0.25, -0.625}, {0.75, 0.375}, {0.25, -0.5}, {0.5, -0.3}, {0.6, -0.2}};
    std::map<KeyT, ItemT> model;
    uint32_t key = 1;
    for (auto& p : at) {
        const ItemT i{4, key++, 0, p[0], p[1], p[0], p[1]};
        ASSERT_EQ(InsertItem(x, i), S_OK);
        model[{i.type, i.k1, i.k2}] = i;
    }
    QuadTreeNodeManagerC& n = *x.GetBody()->pRectNodes;
    ASSERT_EQ(n.GetNodeCount(), 2u);
    ASSERT_GT(n.GetNodeAt(1)->m_dCX - n.GetNodeAt(1)->m_dSize / 2, 0.25);
    for (auto& p : at)
        EXPECT_EQ(WindowSearch(x, 4, p[0], p[1], p[0], p[1], false), Brute(model, 4, p[0], p[1], p[0], p[1]))
            << p[0] << "," << p[1];
    for (const auto& [k, i] : model) EXPECT_EQ(RemoveItem(x, i), S_OK) << std::get<1>(k);
}

// The same for points and rectangles on binary grids at small capacities: a window of size 0
// at each item (each corner of a rectangle) returns that item once, and every item removes.
TEST(QuadTreeCentreLines, EveryItemIsFoundAtItsOwnSpot) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 60; ++trial) {
        TempDirC dir;
        DataFileC f;
        QuadTreeIndexC x;
        ASSERT_EQ(NewIndexFile(f, x, dir.Path("spots.gdf")), S_OK);
        // Small capacities that make sets (3 points or 1 rectangle a set make none).
        const uint32_t pick = rng() % 4;
        ASSERT_EQ(x.SetCapacity(1, std::array<uint32_t, 4>{1, 2, 4, 5}[pick]), S_OK);
        ASSERT_EQ(x.SetCapacity(30, std::array<uint32_t, 4>{2, 4, 5, 6}[pick]), S_OK);
        const double off = (trial % 2) ? 5e6 + 0.37 : -3.1, span = (trial % 3 + 1) * 0.7;
        const double grid = (trial % 4 == 0) ? 1024 : 16;
        std::uniform_real_distribution<double> u(-span, span);
        auto at = [&](double v) { return std::round(v * grid) / grid; };
        std::map<KeyT, ItemT> model;
        for (uint32_t k = 1; k < 80; ++k) {
            ItemT i{(rng() % 2) ? 1 : 4, k, 0, off + at(u(rng)), off + at(u(rng)), 0, 0};
            i.x1 = i.type == 1 ? i.x0 : i.x0 + at(std::fabs(u(rng)) * 0.2);
            i.y1 = i.type == 1 ? i.y0 : i.y0 + at(std::fabs(u(rng)) * 0.2);
            if (InsertItem(x, i) == S_OK) model[{i.type, i.k1, i.k2}] = i;  // too many on one spot may fail
        }
        ASSERT_FALSE(model.empty()) << "trial " << trial;
        for (const auto& [k, i] : model)
            for (int c = 0; c < (i.type == 1 ? 1 : 4); ++c) {
                const double px = (c & 1) ? i.x1 : i.x0, py = (c & 2) ? i.y1 : i.y0;
                const auto got = WindowSearch(x, i.type == 1 ? 1 : 4, px, py, px, py, false);
                ASSERT_EQ(got.count(k), 1u) << "trial " << trial << " key " << i.k1 << " corner " << c;
            }
        for (const auto& [k, i] : model) ASSERT_EQ(RemoveItem(x, i), S_OK) << "trial " << trial << " key " << i.k1;
    }
}

namespace {

// Seeded items on a 1 km square: points, or rectangles of up to 20 m.
std::vector<ItemT> SeededItems(bool rects, uint32_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1000), w(0, 20);
    std::vector<ItemT> v;
    for (uint32_t k = 1; k <= n; ++k) {
        ItemT i{rects ? 4 : 1, k, 0, 2500000 + u(rng), 5600000 + u(rng), 0, 0};
        i.x1 = rects ? i.x0 + w(rng) : i.x0;
        i.y1 = rects ? i.y0 + w(rng) : i.y0;
        v.push_back(i);
    }
    return v;
}

// Seeded rectangles and points in one list, the points keyed from 5001 on.
std::vector<ItemT> SeededMix(uint32_t rects, uint32_t rectSeed, uint32_t points, uint32_t pointSeed) {
    std::vector<ItemT> v = SeededItems(true, rects, rectSeed);
    for (ItemT& p : SeededItems(false, points, pointSeed)) {
        p.k1 += 5000;
        v.push_back(p);
    }
    return v;
}

std::map<KeyT, ItemT> ModelOf(const std::vector<ItemT>& v) {
    std::map<KeyT, ItemT> m;
    for (const ItemT& i : v) m[{i.type, i.k1, i.k2}] = i;
    return m;
}

// The items as quad-tree objects and the list InsertMany takes of them (a test may put other
// entries into the list).
struct BatchT {
    std::vector<QuadTreePointC> points;
    std::vector<QuadTreeRectC> rects;
    std::vector<const QuadTreeObjectC*> list;
    explicit BatchT(const std::vector<ItemT>& v) {
        points.reserve(v.size());
        rects.reserve(v.size());
        for (const ItemT& i : v) {
            if (i.type == 1) {
                points.push_back(MakePoint(i));
                list.push_back(&points.back());
            } else {
                rects.push_back(MakeRect(i));
                list.push_back(&rects.back());
            }
        }
    }
    StatusT InsertInto(QuadTreeIndexC& x) const { return x.InsertMany(list.data(), uint32_t(list.size())); }
};

// Inserts the items in one InsertMany call.
StatusT InsertAll(QuadTreeIndexC& x, const std::vector<ItemT>& v) { return BatchT(v).InsertInto(x); }

struct CacheCaseT {
    const char* name;
    bool rects;
    CacheLimitT limit;
    bool kept;  // the cache holds the whole index
};
const CacheCaseT kCacheCases[] = {
    {"points kept by bytes", false, CacheLimitT{}, true},
    {"rectangles kept by bytes", true, CacheLimitT{}, true},
    {"points in seven objects", false, kSevenObjectCache, false},
    {"rectangles in seven objects", true, kSevenObjectCache, false},
};

}  // namespace

// A window search over an index loaded from its file reads the sets it needs once; the same
// search again, and any other over what is kept, reads no record at all. Seven objects (the
// setting of the first managers) read again and again. Results against brute force.
TEST(QuadTreeCache, RepeatedWindowSearchReadsNoRecordOnceLoaded) {
    for (const CacheCaseT& c : kCacheCases) {
        SCOPED_TRACE(c.name);
        TempDirC dir;
        const auto items = SeededItems(c.rects, 6000, 11);
        const auto model = ModelOf(items);
        int32_t id = 0;
        {
            DataFileC f;
            QuadTreeIndexC x;
            ASSERT_EQ(NewIndexFile(f, x, dir.Path("w.gdf")), S_OK);
            ASSERT_EQ(InsertAll(x, items), S_OK);
            ASSERT_EQ(x.Save(nullptr, &id), S_OK);
            ASSERT_EQ(f.Close(), S_OK);
        }
        DataFileC f(dir.Path("w.gdf").c_str());
        QuadTreeIndexC x;
        ASSERT_EQ(QuadTreeIndexC::Create(x, nullptr), S_OK);
        ASSERT_EQ(x.SetCacheLimit(c.limit), S_OK);
        ASSERT_EQ(x.Load(id, &f), S_OK);
        const uint32_t mask = c.rects ? 4 : 1;
        const double whole[4] = {2500000, 5600000, 2501020, 5601020}, part[4] = {2500200, 5600300, 2500450, 5600500};
        auto reads = [&](const double w[4]) {
            const uint64_t before = DataFileCounts().ullReads;
            EXPECT_EQ(WindowSearch(x, mask, w[0], w[1], w[2], w[3], true), Brute(model, mask, w[0], w[1], w[2], w[3]));
            return DataFileCounts().ullReads - before;
        };
        EXPECT_GT(reads(whole), 0u);  // the first search brings the sets in
        const uint64_t again = reads(whole), other = reads(part), once_more = reads(whole);
        if (c.kept) {
            EXPECT_EQ(again, 0u);
            EXPECT_EQ(other, 0u);
            EXPECT_EQ(once_more, 0u);
        } else {
            EXPECT_GT(again, 0u);
            EXPECT_GT(once_more, 0u);
        }
    }
}

// Bulk insert builds the sets in memory: after InsertMany and Save every set collection and
// rectangle object went to the file with its content once. Seven objects write some of them
// again and again as they leave the cache and come back.
TEST(QuadTreeCache, BulkInsertWritesEachSetOnce) {
    for (const CacheCaseT& c : kCacheCases) {
        SCOPED_TRACE(c.name);
        TempDirC dir;
        DataFileC f;
        QuadTreeIndexC x;
        ASSERT_EQ(NewIndexFile(f, x, dir.Path("b.gdf")), S_OK);
        ASSERT_EQ(x.SetCacheLimit(c.limit), S_OK);
        std::map<int32_t, uint32_t> writes;
        DataFileCounts().pContext = &writes;
        DataFileCounts().pfnOnWrite = [](void* p, int32_t id, uint32_t n) {
            if (n) ++(*static_cast<std::map<int32_t, uint32_t>*>(p))[id];
        };
        const auto items = SeededItems(c.rects, 6000, 12);
        const StatusT hrInsert = InsertAll(x, items);
        int32_t id = 0;
        const StatusT hrSave = x.Save(nullptr, &id);
        DataFileCounts().pfnOnWrite = nullptr;
        ASSERT_EQ(hrInsert, S_OK);
        ASSERT_EQ(hrSave, S_OK);
        EXPECT_EQ(x.GetCount(), items.size());
        // The managers' own header objects are written when they are first needed and again
        // at the save; everything else holds items or nodes.
        auto* b = x.GetBody();
        const std::set<int32_t> headers = {b->pPointSets->GetHeaderObject().GetId(),
                                           b->pRectSets->GetHeaderObject().GetId(),
                                           b->pRectSets->GetDataMgr().GetHeaderObject().GetId()};
        uint32_t most = 0;
        size_t objects = 0;
        for (const auto& [obj, n] : writes) {
            if (headers.count(obj)) continue;
            most = std::max(most, n);
            ++objects;
        }
        EXPECT_GT(objects, 10u);
        if (c.kept)
            EXPECT_EQ(most, 1u);
        else
            EXPECT_GT(most, 1u);
        const auto model = ModelOf(items);
        const uint32_t mask = c.rects ? 4 : 1;
        EXPECT_EQ(WindowSearch(x, mask, 2500100, 5600100, 2500400, 5600700, true),
                  Brute(model, mask, 2500100, 5600100, 2500400, 5600700));
    }
}

// Two stored rectangles with the same keys are two items: each comes back once from a
// window that meets it, however many leaves hold it (a rectangle's identity in a search is
// its stored record, not its keys). Capacity 4 spreads them over many leaves.
TEST(QuadTreeCache, RectanglesWithEqualKeysComeBackEach) {
    struct CaseT {
        const char* name;
        uint32_t keys;  // the items take keys 1 .. keys in turn
        uint32_t count;
    } cases[] = {{"all keys equal", 1, 60}, {"pairs of equal keys", 30, 60}, {"keys 0", 0, 40}};
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirC dir;
        DataFileC f;
        QuadTreeIndexC x;
        ASSERT_EQ(NewIndexFile(f, x, dir.Path("k.gdf")), S_OK);
        ASSERT_EQ(x.SetCapacity(30, 4), S_OK);
        std::mt19937 rng(c.count + c.keys);
        std::uniform_real_distribution<double> u(0, 100), w(0, 12);
        std::vector<ItemT> items;
        for (uint32_t k = 0; k < c.count; ++k) {
            ItemT i{4, c.keys ? 1 + k % c.keys : 0, 0, u(rng), u(rng), 0, 0};
            i.x1 = i.x0 + w(rng);
            i.y1 = i.y0 + w(rng);
            // More rectangles than the capacity over one spot are refused (nothing stays).
            const StatusT hr = InsertItem(x, i);
            if (hr == E_FAIL) continue;
            ASSERT_EQ(hr, S_OK);
            items.push_back(i);
        }
        EXPECT_GT(items.size(), c.count / 2);
        bool spread = false;
        auto& data = x.GetBody()->pRectSets->GetDataMgr();
        for (uint32_t e = 0; e < c.count; ++e)
            spread = spread || data.GetLeafCount(_ITEMID(uint32_t(data.GetCurrentObjectId()), e)) >= 2;
        EXPECT_TRUE(spread);  // some rectangles lie in several leaves
        const double windows[][4] = {{-10, -10, 200, 200}, {20, 20, 60, 60}, {50, 0, 50, 130}, {0, 70, 130, 75}};
        for (const auto& wd : windows) {
            std::multiset<KeyT> want;
            for (const ItemT& i : items)
                if (i.x1 >= wd[0] && i.x0 <= wd[2] && i.y1 >= wd[1] && i.y0 <= wd[3]) want.insert({4, i.k1, 0});
            EXPECT_EQ(WindowSearch(x, 4, wd[0], wd[1], wd[2], wd[3], true), want) << wd[0] << "," << wd[1];
        }
    }
}

namespace {

// Points along a band that moves east, as a survey walks: every round of inserts lands in a
// few sets at the band's front.
std::vector<ItemT> BandItems(uint32_t n) {
    std::vector<ItemT> v;
    for (uint32_t k = 1; k <= n; ++k) {
        const double x = 600000.0 + 0.25 * k, y = 5500000.0 + 0.5 * (k % 1000);
        v.push_back({1, k, 0, x, y, x, y});
    }
    return v;
}

// The object records written while fn runs: their ids and how often each.
template <class F>
std::map<int32_t, uint32_t> WritesDuring(F&& fn) {
    std::map<int32_t, uint32_t> writes;
    DataFileCounts().pContext = &writes;
    DataFileCounts().pfnOnWrite = [](void* p, int32_t id, uint32_t n) {
        if (n) ++(*static_cast<std::map<int32_t, uint32_t>*>(p))[id];
    };
    fn();
    DataFileCounts().pfnOnWrite = nullptr;
    DataFileCounts().pContext = nullptr;
    return writes;
}

}  // namespace

// With deferred saves (as within a storage transaction) an insert writes nothing; each save
// (the commit) writes every set collection that changed once, and of the node chain only
// the blocks that changed. Write mode 2 throughout, so that without the deferral every
// insert would save. A fresh index loaded after the last save holds what one-by-one
// inserts give, against a model and against an index that saved after every insert.
TEST(QuadTreeDeferredSave, SavesWriteOnlyTheChangedSetsAndNodeBlocks) {
    TempDirC dir;
    const auto items = BandItems(8000);
    const uint32_t round = 1000;
    int32_t id = 0;
    DataFileC f;
    ASSERT_EQ(f.Create(dir.Path("d.gdf").c_str()), S_OK);
    f.SetWriteMode(2);
    QuadTreeIndexC x;
    ASSERT_EQ(QuadTreeIndexC::Create(x, &f), S_OK);
    x.SetDeferredSave(true);
    // Sets of four points: a long node chain from few points.
    ASSERT_EQ(x.SetCapacity(1, 4), S_OK);
    auto* b = x.GetBody();
    size_t ulMultiBlockRounds = 0;
    for (size_t from = 0; from < items.size(); from += round) {
        SCOPED_TRACE(from);
        const uint32_t nodesBefore = b->pPointNodes->GetNodeCount();
        std::vector<QuadTreeNodeC> nodes(nodesBefore);
        for (uint32_t i = 0; i < nodesBefore; ++i) b->pPointNodes->GetNode(i, nodes[i]);
        uint32_t rootBefore = 0;
        b->pPointNodes->GetRootIndex(&rootBefore);
        std::map<int32_t, uint32_t> during = WritesDuring([&] {
            for (size_t k = from; k < from + round; ++k) ASSERT_EQ(InsertItem(x, items[k]), S_OK);
        });
        EXPECT_TRUE(x.HasUnsavedChanges());
        // A new collection takes its id from an empty record; nothing holds content yet but
        // the set manager's header, written when the first collection is added.
        during.erase(b->pPointSets->GetHeaderObject().GetId());
        EXPECT_TRUE(during.empty()) << during.size() << " records written before the save";
        const uint64_t blockWritesBefore = b->pPointNodes->GetBlockWrites();
        std::map<int32_t, uint32_t> at = WritesDuring([&] { ASSERT_EQ(x.Save(nullptr, &id), S_OK); });
        EXPECT_FALSE(x.HasUnsavedChanges());
        const uint64_t blockWrites = b->pPointNodes->GetBlockWrites() - blockWritesBefore;
        const uint32_t nodesAfter = b->pPointNodes->GetNodeCount();
        const size_t blocksAfter = nodesAfter / kNodesPerBlock + 1;
        // Every record at most once per save.
        for (const auto& [obj, n] : at) EXPECT_EQ(n, 1u) << "object " << obj;
        // The chain as stored now holds every node as it stands in memory, bit for bit.
        {
            QuadTreeIndexC l;
            ASSERT_EQ(QuadTreeIndexC::Create(l, nullptr), S_OK);
            ASSERT_EQ(l.Load(id, &f), S_OK);
            auto& stored = *l.GetBody()->pPointNodes;
            ASSERT_EQ(stored.GetNodeCount(), nodesAfter);
            uint32_t storedRoot = 0;
            stored.GetRootIndex(&storedRoot);
            uint32_t memRoot = 0;
            b->pPointNodes->GetRootIndex(&memRoot);
            EXPECT_EQ(storedRoot, memRoot);
            size_t ulStale = 0;
            for (uint32_t i = 0; i < nodesAfter; ++i) {
                const QuadTreeNodeC& s = *stored.GetNodeAt(i);
                const QuadTreeNodeC& m = *b->pPointNodes->GetNodeAt(i);
                bool same = !std::memcmp(&s.m_dCX, &m.m_dCX, 8) && !std::memcmp(&s.m_dCY, &m.m_dCY, 8) &&
                            !std::memcmp(&s.m_dSize, &m.m_dSize, 8);
                for (int q = 0; q < 4; ++q) same = same && s.m_aChildren[q] == m.m_aChildren[q];
                ulStale += same ? 0 : 1;
            }
            EXPECT_EQ(ulStale, 0u) << "stored nodes that differ from memory";
        }
        // The node blocks whose bytes differ from the last save's, found by comparing the
        // nodes with the copy taken then: every block when the root moved (each block
        // stores it); else those with a node added or changed, and the last one before
        // new blocks (its next id). Never the whole chain for a change in one block.
        uint32_t rootAfter = 0;
        b->pPointNodes->GetRootIndex(&rootAfter);
        const size_t blocksBefore = nodesBefore / kNodesPerBlock + 1;
        size_t expected = 0;
        for (size_t k = 0; k < blocksAfter; ++k) {
            bool differs = rootAfter != rootBefore || k >= blocksBefore ||
                           (k + 1 == blocksBefore && blocksAfter > blocksBefore);
            for (size_t i = k * kNodesPerBlock; i < std::min<size_t>(nodesAfter, (k + 1) * kNodesPerBlock); ++i) {
                if (i >= nodesBefore) {
                    differs = true;
                    break;
                }
                const QuadTreeNodeC& n = *b->pPointNodes->GetNodeAt(uint32_t(i));
                const QuadTreeNodeC& o = nodes[i];
                for (int q = 0; q < 4; ++q) differs = differs || !(n.m_aChildren[q] == o.m_aChildren[q]);
                differs = differs || std::memcmp(&n.m_dCX, &o.m_dCX, 8) || std::memcmp(&n.m_dSize, &o.m_dSize, 8);
            }
            expected += differs ? 1 : 0;
        }
        EXPECT_EQ(blockWrites, expected);
        if (blocksBefore > 2 && rootAfter == rootBefore) {
            ++ulMultiBlockRounds;
            EXPECT_LT(blockWrites, blocksAfter);
        }
        // Set records (with the two header objects): at most the collections of the sets
        // the round changed, which lie at the band's front (the sets made since the last
        // save and the few they were split from).
        const size_t setRecords = at.size() - blockWrites;
        const size_t slots = SetSlotCount(kPointItemSize, 4);
        EXPECT_LE(setRecords, 2 + 4 + round / slots) << setRecords;
    }
    EXPECT_GE(ulMultiBlockRounds, 2u);  // rounds where the long chain was spared
    ASSERT_EQ(f.Close(), S_OK);

    // The first 6000 points saved after every insert, and deferred and saved once: the same
    // tree, node for node, and the same items.
    const std::vector<ItemT> head(items.begin(), items.begin() + 6000);
    DataFileC g, h;
    ASSERT_EQ(g.Create(dir.Path("i.gdf").c_str()), S_OK);
    ASSERT_EQ(h.Create(dir.Path("o.gdf").c_str()), S_OK);
    g.SetWriteMode(2);
    h.SetWriteMode(2);
    QuadTreeIndexC y, z;
    ASSERT_EQ(QuadTreeIndexC::Create(y, &g), S_OK);
    ASSERT_EQ(QuadTreeIndexC::Create(z, &h), S_OK);
    z.SetDeferredSave(true);
    for (const ItemT& i : head) {
        ASSERT_EQ(InsertItem(y, i), S_OK);
        ASSERT_EQ(InsertItem(z, i), S_OK);
    }
    int32_t yid = 0, zid = 0;
    ASSERT_EQ(y.Save(nullptr, &yid), S_OK);
    ASSERT_EQ(z.Save(nullptr, &zid), S_OK);
    {
        QuadTreeIndexC ly, lz;
        ASSERT_EQ(QuadTreeIndexC::Create(ly, nullptr), S_OK);
        ASSERT_EQ(QuadTreeIndexC::Create(lz, nullptr), S_OK);
        ASSERT_EQ(ly.Load(yid, &g), S_OK);
        ASSERT_EQ(lz.Load(zid, &h), S_OK);
        auto& ny = *ly.GetBody()->pPointNodes;
        auto& nz = *lz.GetBody()->pPointNodes;
        ASSERT_EQ(ny.GetNodeCount(), nz.GetNodeCount());
        for (uint32_t i = 0; i < ny.GetNodeCount(); ++i) {
            const QuadTreeNodeC& a = *ny.GetNodeAt(i);
            const QuadTreeNodeC& c = *nz.GetNodeAt(i);
            EXPECT_EQ(a.m_dCX, c.m_dCX);
            EXPECT_EQ(a.m_dSize, c.m_dSize);
            for (int q = 0; q < 4; ++q) EXPECT_EQ(a.m_aChildren[q].m_ulKey1 == 0, c.m_aChildren[q].m_ulKey1 == 0);
        }
        const auto hm = ModelOf(head);
        EXPECT_EQ(WindowSearch(lz, 1, 600000, 5500000, 601501, 5500500, true), Brute(hm, 1, 600000, 5500000, 601501, 5500500));
        EXPECT_EQ(WindowSearch(ly, 1, 600000, 5500000, 601501, 5500500, true),
                  WindowSearch(lz, 1, 600000, 5500000, 601501, 5500500, true));
    }
    {
        DataFileC f2(dir.Path("d.gdf").c_str());
        QuadTreeIndexC l;
        ASSERT_EQ(QuadTreeIndexC::Create(l, nullptr), S_OK);
        ASSERT_EQ(l.Load(id, &f2), S_OK);
        EXPECT_EQ(l.GetCount(), items.size());
        const auto model = ModelOf(items);
        const double windows[][4] = {{600000, 5500000, 615001, 5500500}, {601000, 5500100, 601300, 5500300},
                                     {614000, 5500000, 614999, 5500499}};
        for (const auto& w : windows)
            EXPECT_EQ(WindowSearch(l, 1, w[0], w[1], w[2], w[3], true), Brute(model, 1, w[0], w[1], w[2], w[3]));
    }
}

// Rolling back a deferred index is dropping it: the file keeps what the last save wrote.
TEST(QuadTreeDeferredSave, DroppedIndexLeavesTheLastSave) {
    TempDirC dir;
    const auto items = BandItems(3000);
    int32_t id = 0;
    {
        DataFileC f;
        ASSERT_EQ(f.Create(dir.Path("r.gdf").c_str()), S_OK);
        f.SetWriteMode(2);
        QuadTreeIndexC x;
        ASSERT_EQ(QuadTreeIndexC::Create(x, &f), S_OK);
        x.SetDeferredSave(true);
        for (size_t k = 0; k < 1000; ++k) ASSERT_EQ(InsertItem(x, items[k]), S_OK);
        ASSERT_EQ(x.Save(nullptr, &id), S_OK);
        for (size_t k = 1000; k < 3000; ++k) ASSERT_EQ(InsertItem(x, items[k]), S_OK);
        ASSERT_EQ(f.Close(), S_OK);  // no save: the index is dropped
    }
    DataFileC f(dir.Path("r.gdf").c_str());
    QuadTreeIndexC l;
    ASSERT_EQ(QuadTreeIndexC::Create(l, nullptr), S_OK);
    ASSERT_EQ(l.Load(id, &f), S_OK);
    EXPECT_EQ(l.GetCount(), 1000u);
    const auto model = ModelOf(std::vector<ItemT>(items.begin(), items.begin() + 1000));
    EXPECT_EQ(WindowSearch(l, 1, 599000, 5499000, 602000, 5501000, true), Brute(model, 1, 599000, 5499000, 602000, 5501000));
}

// Window searches over parsed sets hand out what brute force does over the items: sets
// emptied by removes, of one item and full (capacity 6), random windows of every size, the
// whole area, lines and points; on a first pass, after every parsed rectangle set is dropped
// by a change of rectangle data (each parsed again while its collection stays cached), and
// after the index is loaded again from its file. A set parsed again makes one allocation,
// its block (counted through operator new around each fetch of a set's records), and a
// kept set none.
TEST(QuadTreeParsedSets, OneAllocationPerParseAndBruteForceHits) {
    for (bool rects : {true, false}) {
        SCOPED_TRACE(rects ? "rectangles" : "points");
        TempDirC dir;
        DataFileC f;
        QuadTreeIndexC x;
        ASSERT_EQ(NewIndex(f, x, dir.Path("s.gdf"), 6, 6), S_OK);
        auto items = SeededItems(rects, 700, 47);
        // One item alone in a far corner of the grown root: its leaf holds it only.
        ItemT lone = items.back();
        lone.k1 = 9000;
        lone.x0 = 2501990, lone.y0 = 5601990;
        lone.x1 = rects ? lone.x0 + 5 : lone.x0, lone.y1 = rects ? lone.y0 + 5 : lone.y0;
        items.push_back(lone);
        ASSERT_EQ(InsertAll(x, items), S_OK);
        std::vector<ItemT> kept;
        for (const ItemT& i : items)
            if (i.x0 < 2500150 && i.y0 < 5600150)
                ASSERT_EQ(RemoveItem(x, i), S_OK);
            else
                kept.push_back(i);
        const auto model = ModelOf(kept);
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u(-50, 2050), len(0, 700);
        std::vector<std::array<double, 4>> windows = {
            {2499000, 5599000, 2503000, 5603000}, {2500000, 5600000, 2500150, 5600150},
            {2500500, 5599000, 2500500, 5603000}, {2501990, 5601990, 2501990, 5601990}};
        for (int k = 0; k < 40; ++k) {
            const double x0 = 2500000 + u(rng), y0 = 5600000 + u(rng);
            windows.push_back({x0, y0, x0 + (k % 5 ? len(rng) : 0), y0 + (k % 7 ? len(rng) : 0)});
        }
        const uint32_t mask = rects ? 4 : 1;
        auto pass = [&](const char* what) {
            for (const auto& w : windows)
                for (bool reuse : {true, false})
                    ASSERT_EQ(WindowSearch(x, mask, w[0], w[1], w[2], w[3], reuse), Brute(model, mask, w[0], w[1], w[2], w[3]))
                        << what << ": " << w[0] << "," << w[1] << " " << w[2] << "," << w[3];
        };
        pass("first");
        auto* b = x.GetBody();
        std::vector<_ITEMID> leaves;
        uint32_t root;
        QuadTreeNodeManagerC& nodes = rects ? *b->pRectNodes : *b->pPointNodes;
        ASSERT_EQ(nodes.GetRootIndex(&root), S_OK);
        ASSERT_EQ(CollectLeaves(nodes, root, windows[0].data(), nullptr, leaves, nullptr), S_OK);
        ASSERT_GT(leaves.size(), 30u);
        // The records of every leaf, each fetch with the allocations and parses it made.
        auto fetchAll = [&](uint64_t wantNews) {
            size_t empty = 0, one = 0, full = 0;
            for (const _ITEMID& leaf : leaves) {
                const uint64_t parses = b->pPointSets->GetParseCount() + b->pRectSets->GetParseCount();
                const uint64_t news = BssAllocationCount().load();
                size_t n = 0;
                if (rects) {
                    RectObjectSetMgrC::RecordsT p;
                    ASSERT_EQ(b->pRectSets->GetRecords(leaf, p), S_OK);
                    n = p->size();
                } else {
                    PointObjectSetMgrC::RecordsT p;
                    ASSERT_EQ(b->pPointSets->GetRecords(leaf, p), S_OK);
                    n = p->size();
                }
                const uint64_t made = BssAllocationCount().load() - news;
                EXPECT_EQ(b->pPointSets->GetParseCount() + b->pRectSets->GetParseCount() - parses, wantNews);
                EXPECT_EQ(made, wantNews);
                empty += n == 0, one += n == 1, full += n == 6;
            }
            EXPECT_GT(empty, 0u);
            EXPECT_GT(one, 0u);
            EXPECT_GT(full, 0u);
        };
        fetchAll(0);  // kept from the pass
        if (rects) {
            // The same leaf count written back: a change of rectangle data, which drops
            // every parsed rectangle set and leaves the stored values as they were.
            RectObjectDataMgrC& data = b->pRectSets->GetDataMgr();
            _ITEMID any;
            for (uint32_t e = 0; e < kRectRecordsPerObject; ++e) {
                const _ITEMID id(static_cast<uint32_t>(data.GetCurrentObjectId()), e);
                if (data.GetLeafCount(id) != static_cast<uint32_t>(E_FAIL)) {
                    any = id;
                    break;
                }
            }
            ASSERT_NE(any.m_ulKey1, 0u);
            ASSERT_EQ(data.SetLeafCount(any, data.GetLeafCount(any)), S_OK);
            fetchAll(1);
            fetchAll(0);
            pass("parsed again");
        }
        int32_t id = 0;
        ASSERT_EQ(x.Save(nullptr, &id), S_OK);
        ASSERT_EQ(x.Load(id, &f), S_OK);
        pass("loaded again");
        QuadTreeIndexC::Destroy(x);
    }
}

// A parsed rectangle set's serial end lies one past its greatest read serial (0 when it has
// none), over the leaves of an index with rectangles held by several leaves: a window walk
// reserves the marks up to it and looks up every shared rectangle's mark below it.
TEST(QuadTreeParsedSets, SerialEndLiesPastEveryReadSerial) {
    TempDirC dir;
    DataFileC f;
    QuadTreeIndexC x;
    ASSERT_EQ(NewIndex(f, x, dir.Path("s.gdf"), 6, 6), S_OK);
    ASSERT_EQ(InsertAll(x, SeededItems(true, 900, 23)), S_OK);
    auto* b = x.GetBody();
    uint32_t root;
    ASSERT_EQ(b->pRectNodes->GetRootIndex(&root), S_OK);
    const double all[4] = {-1e300, -1e300, 1e300, 1e300};
    std::vector<_ITEMID> leaves;
    ASSERT_EQ(CollectLeaves(*b->pRectNodes, root, all, nullptr, leaves, nullptr), S_OK);
    ASSERT_GT(leaves.size(), 10u);
    size_t shared = 0;
    for (const _ITEMID& leaf : leaves) {
        RectObjectSetMgrC::RecordsT p;
        ASSERT_EQ(b->pRectSets->GetRecords(leaf, p), S_OK);
        uint64_t end = 0;
        for (size_t i = 0; i < p->size(); ++i)
            if (p->IsRead(i)) end = std::max<uint64_t>(end, uint64_t(p->aSerials[i]) + 1);
        EXPECT_EQ(p->ulSerialEnd, end);
        shared += p->aShared.size();
    }
    EXPECT_GT(shared, 0u);
}

// A search goes on over the parsed set of the leaf it stands on after the index was loaded
// again (which drops every parsed set) and then destroyed: the search holds the set (and the managers) alone
// from then on, and it hands out what brute force finds. Sanitized builds see any read of a
// set freed under it.
TEST(QuadTreeParsedSets, SearchHoldsItsLeafSetAfterTheIndexIsGone) {
    for (bool rects : {true, false})
        for (bool reuse : {true, false}) {
            SCOPED_TRACE(rects ? "rectangles" : "points");
            TempDirC dir;
            DataFileC f;
            std::multiset<KeyT> got;
            const auto items = SeededItems(rects, 300, 91);
            const auto model = ModelOf(items);
            const uint32_t mask = rects ? 4 : 1;
            const double w[4] = {2500000, 5600000, 2501020, 5601020};
            QuadTreeSearchC s;
            ASSERT_EQ(QuadTreeSearchC::Create(s), S_OK);
            RefPtrC<QuadTreeObjectC> item;
            {
                QuadTreeIndexC x;
                ASSERT_EQ(NewIndex(f, x, dir.Path("h.gdf"), 6, 6), S_OK);
                ASSERT_EQ(InsertAll(x, items), S_OK);
                EnvelopeC e;
                e.Set2D(w[0], w[1], w[2], w[3]);
                ASSERT_EQ(x.Search(mask, e, s), S_OK);
                ASSERT_EQ(s.Next(item, 0, reuse), S_OK);
                got.insert({item->GetType(), item->m_ulKey1, item->m_ulKey2});
                auto* b = x.GetBody();
                // Loaded again from its file, the index keeps no parsed set.
                int32_t id = 0;
                ASSERT_EQ(x.Save(nullptr, &id), S_OK);
                ASSERT_EQ(x.Load(id, &f), S_OK);
                ASSERT_EQ(b->pPointSets->GetParsedSetCount() + b->pRectSets->GetParsedSetCount(), 0u);
                QuadTreeIndexC::Destroy(x);
            }
            while (s.Next(item, 0, reuse) == S_OK) got.insert({item->GetType(), item->m_ulKey1, item->m_ulKey2});
            EXPECT_EQ(got, Brute(model, mask, w[0], w[1], w[2], w[3]));
        }
}

// A window search over sets already parsed parses none again, points and rectangles, and
// each rectangle held by several leaves still comes back once.
TEST(QuadTreeCache, RepeatedWindowSearchParsesNoSet) {
    for (bool rects : {false, true}) {
        SCOPED_TRACE(rects ? "rectangles" : "points");
        TempDirC dir;
        DataFileC f;
        QuadTreeIndexC x;
        ASSERT_EQ(NewIndexFile(f, x, dir.Path("p.gdf")), S_OK);
        const auto items = SeededItems(rects, 8000, 21);
        ASSERT_EQ(InsertAll(x, items), S_OK);
        const auto model = ModelOf(items);
        auto* b = x.GetBody();
        auto parses = [&] { return b->pPointSets->GetParseCount() + b->pRectSets->GetParseCount(); };
        const uint32_t mask = rects ? 4 : 1;
        const double windows[][4] = {{2500100, 5600100, 2500300, 5600400}, {2500000, 5600000, 2501020, 5601020},
                                     {2500500, 5600500, 2500500, 5600500}};
        for (const auto& w : windows) {
            EXPECT_EQ(WindowSearch(x, mask, w[0], w[1], w[2], w[3], true), Brute(model, mask, w[0], w[1], w[2], w[3]));
            const uint64_t before = parses();
            for (int again = 0; again < 3; ++again)
                for (bool reuse : {true, false})
                    EXPECT_EQ(WindowSearch(x, mask, w[0], w[1], w[2], w[3], reuse),
                              Brute(model, mask, w[0], w[1], w[2], w[3]));
            EXPECT_EQ(parses() - before, 0u);
        }
    }
}

// Searches over one index walked side by side (as a find over several areas keeps them) each
// hand out what the same search alone does, in its order: every search has its own marks of
// the rectangles it returned. Rectangles of up to 20 m in leaves of at most 6 items lie in
// several leaves; some searches are left midway and a new one starts over the same index.
TEST(QuadTreeCache, InterleavedSearchesOverOneIndexMatchEachAlone) {
    TempDirC dir;
    DataFileC f;
    QuadTreeIndexC x;
    ASSERT_EQ(NewIndex(f, x, dir.Path("i.gdf"), 6, 6), S_OK);
    auto items = SeededMix(1500, 31, 500, 32);
    ASSERT_EQ(InsertAll(x, items), S_OK);
    const double windows[][4] = {{2500000, 5600000, 2501020, 5601020}, {2500100, 5600150, 2500600, 5600500},
                                 {2500300, 5600000, 2500340, 5601020}, {2500000, 5600480, 2501020, 5600520}};
    std::vector<WalkT> alone;
    for (const auto& w : windows) {
        alone.push_back(SearchWalk(x, 31, w, true));
        ASSERT_EQ(alone.back().start, S_OK);
        size_t rects = 0;
        for (const HitT& h : alone.back().hits) rects += std::get<4>(h) >= 2;
        EXPECT_GT(rects, 0u);  // rectangles held by several leaves come back
    }
    std::mt19937 rng(147);
    for (int round = 0; round < 12; ++round) {
        const bool reuse = round % 2 == 0;
        QuadTreeSearchC s[4];
        std::vector<WalkT> got(4);
        RefPtrC<QuadTreeObjectC> item[4];
        bool live[4];
        int restarts[4] = {};
        // Every search started before the first Next, then walked in a seeded interleaving;
        // in later rounds some are left and started again midway.
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(QuadTreeSearchC::Create(s[i]), S_OK);
            EnvelopeC e;
            e.Set2D(windows[i][0], windows[i][1], windows[i][2], windows[i][3]);
            ASSERT_EQ(x.Search(31, e, s[i]), S_OK);
            live[i] = true;
        }
        for (int left = 4; left > 0;) {
            const int i = int(rng() % 4);
            if (!live[i]) continue;
            if (round >= 6 && restarts[i] < 2 && rng() % 97 == 0) {
                ++restarts[i];
                EnvelopeC e;
                e.Set2D(windows[i][0], windows[i][1], windows[i][2], windows[i][3]);
                ASSERT_EQ(x.Search(31, e, s[i]), S_OK);
                got[i].hits.clear();
            }
            if (s[i].Next(item[i], 0, reuse) == S_OK) {
                got[i].hits.push_back(HitOf(*item[i]));
            } else {
                live[i] = false;
                --left;
            }
        }
        for (int i = 0; i < 4; ++i) {
            got[i].start = S_OK;
            EXPECT_EQ(got[i], alone[size_t(i)]) << "round " << round << " search " << i;
        }
        // A search left midway does not change the next one over the index.
        QuadTreeSearchC t;
        ASSERT_EQ(QuadTreeSearchC::Create(t), S_OK);
        EnvelopeC e;
        e.Set2D(windows[0][0], windows[0][1], windows[0][2], windows[0][3]);
        ASSERT_EQ(x.Search(31, e, t), S_OK);
        RefPtrC<QuadTreeObjectC> half;
        for (size_t k = 0; k < alone[0].hits.size() / 2; ++k) ASSERT_EQ(t.Next(half, 0, reuse), S_OK);
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(SearchWalk(x, 31, windows[i], reuse), alone[i]) << "after " << round;
    }
}

// The window test is inclusive on every edge of both axes, for points and for rectangles that
// touch the window from outside, and -0.0 is 0: items on each edge, on -0.0, and just
// outside each edge, against brute force, in windows with 0.0 and -0.0 corners.
TEST_F(IndexEdgeTest, WindowEdgesAreInclusiveOnEveryAxis) {
    ASSERT_EQ(x.SetCapacity(1, 6), S_OK);
    ASSERT_EQ(x.SetCapacity(30, 4), S_OK);
    const double lo = 0.0, hi = 10.0, out_lo = -1e-6, out_hi = std::nextafter(hi, 11.0);
    std::map<KeyT, ItemT> model;
    uint32_t key = 0;
    auto add = [&](int32_t type, double x0, double y0, double x1, double y1) {
        const ItemT i{type, ++key, 0, x0, y0, x1, y1};
        ASSERT_EQ(InsertItem(x, i), S_OK) << key;
        model[{type, i.k1, 0}] = i;
    };
    for (double a : {lo, -0.0, hi, out_lo, out_hi, 5.0})
        for (double b : {lo, -0.0, hi, out_lo, out_hi, 5.0}) {
            add(1, a, b, a, b);
        }
    // Rectangles ending on an edge from outside, or starting there, and just short of it.
    for (double e : {lo, -0.0, out_lo}) {
        add(4, -3, 4, e, 6);
        add(4, 4, -3, 6, e);
    }
    for (double e : {hi, out_hi}) {
        add(4, e, 4, 13, 6);
        add(4, 4, e, 6, 13);
    }
    add(4, -3, -3, 13, 13);  // covers the window
    const double windows[][4] = {{lo, lo, hi, hi}, {-0.0, -0.0, hi, hi}, {lo, lo, lo, lo}, {-0.0, 5, -0.0, 5},
                                 {hi, hi, hi, hi}, {out_lo, out_lo, out_lo, out_lo}, {5, 5, 5, 5}};
    for (const auto& w : windows)
        for (uint32_t mask : {1u, 4u, 31u})
            for (bool reuse : {true, false}) {
                const WalkT got = SearchWalk(x, mask, w, reuse);
                ASSERT_EQ(got.start, S_OK);
                std::multiset<KeyT> keys;
                for (const HitT& h : got.hits) keys.insert({std::get<0>(h), std::get<1>(h), std::get<2>(h)});
                EXPECT_EQ(keys, Brute(model, mask, w[0], w[1], w[2], w[3]))
                    << "mask " << mask << " window " << w[0] << "," << w[1] << "," << w[2] << "," << w[3];
                EXPECT_EQ(got, IteratorWalk(x, mask, w));
            }
}

// A NaN in a parsed record (a damaged stored item) compares false in the window test, as in
// the leaf iterators: a point with a NaN coordinate is in no window, and a rectangle with one
// is apart on no axis where it is NaN, so a window that meets its other sides returns it.
TEST_F(IndexEdgeTest, NaNsInParsedRecordsCompareAsTheLeafIterators) {
    ASSERT_EQ(x.SetCapacity(1, 4), S_OK);
    ASSERT_EQ(x.SetCapacity(30, 4), S_OK);
    std::mt19937 rng(5);
    for (uint32_t k = 1; k <= 40; ++k) {
        const double px = rng() % 100, py = rng() % 100, w = 1 + rng() % 15;
        ASSERT_EQ(InsertItem(x, {1, k, 0, px, py, px, py}), S_OK);
        ASSERT_EQ(InsertItem(x, {4, k, 0, px, py, px + w, py + w}), S_OK);
    }
    auto* b = x.GetBody();
    const double nan = std::numeric_limits<double>::quiet_NaN(), whole[4] = {-1, -1, 130, 130};
    std::vector<_ITEMID> pl, rl;
    uint32_t root;
    ASSERT_EQ(b->pPointNodes->GetRootIndex(&root), S_OK);
    ASSERT_EQ(CollectLeaves(*b->pPointNodes, root, whole, nullptr, pl, nullptr), S_OK);
    ASSERT_EQ(b->pRectNodes->GetRootIndex(&root), S_OK);
    ASSERT_EQ(CollectLeaves(*b->pRectNodes, root, whole, nullptr, rl, nullptr), S_OK);
    ASSERT_GT(pl.size(), 2u);
    ASSERT_GT(rl.size(), 2u);
    // The kept parsed records are damaged in place: one coordinate in turn of every other
    // record. What a rectangle set keeps of its records as a whole is derived again from
    // them, as the parse of a stored NaN derives it.
    uint32_t turn = 0;
    for (const _ITEMID& leaf : pl) {
        PointObjectSetMgrC::RecordsT p, again;
        ASSERT_EQ(b->pPointSets->GetRecords(leaf, p), S_OK);
        for (PointRecordT& r : const_cast<PointObjectSetMgrC::SetT&>(*p))
            if (++turn % 2) (turn % 4 == 1 ? r.dX : r.dY) = nan;
        ASSERT_EQ(b->pPointSets->GetRecords(leaf, again), S_OK);
        ASSERT_EQ(p, again);  // kept between searches
    }
    for (const _ITEMID& leaf : rl) {
        RectObjectSetMgrC::RecordsT p, again;
        ASSERT_EQ(b->pRectSets->GetRecords(leaf, p), S_OK);
        auto& set = const_cast<RectObjectSetMgrC::SetT&>(*p);
        for (RectRecordT& r : set) {
            double* c[4] = {&r.dMinX, &r.dMinY, &r.dMaxX, &r.dMaxY};
            if (++turn % 2) *c[(turn / 2) % 4] = nan;
        }
        set.Summarize();
        ASSERT_EQ(b->pRectSets->GetRecords(leaf, again), S_OK);
        ASSERT_EQ(p, again);
    }
    const double part[4] = {20, 30, 70, 60}, line[4] = {50, -1, 50, 130};
    // With the wide compares (where the processor has them) and the narrow ones, sets taken
    // whole where every record meets the window and every record tested.
    const bool wide = SetWideWindowScan(true);
    for (bool whole_sets : {true, false})
    for (bool narrow : {false, true})
    for (const double* w : {whole, part, line})
        for (uint32_t mask : {1u, 4u, 31u}) {
            SetWholeSetTake(whole_sets);
            SetWideWindowScan(!narrow);
            const WalkT want = IteratorWalk(x, mask, w);
            size_t nans = 0;
            for (const HitT& h : want.hits) {
                double c[4];
                std::memcpy(c, std::get<3>(h).data(), sizeof c);
                nans += std::isnan(c[0]) || std::isnan(c[1]) || std::isnan(c[2]) || std::isnan(c[3]);
            }
            if (w == whole) EXPECT_EQ(nans > 0, mask != 1) << mask;
            for (bool reuse : {true, false}) EXPECT_EQ(SearchWalk(x, mask, w, reuse), want) << "mask " << mask << " narrow " << narrow;
        }
    SetWholeSetTake(true);
    SetWideWindowScan(wide);
}

// A record that could not be read ends its leaf for a window walk as for the leaf iterators,
// also where rectangles held by several leaves lie behind it: those are neither returned nor
// marked there, so that the leaf after that holds one returns it. Parsed sets damaged in
// place: in each set with a shared rectangle past its first records, one record before it
// is made one not read (its set summarized again). Windows that cut the sets and one that
// holds them all (sets taken whole are never cut short), both compare widths.
TEST_F(IndexEdgeTest, RecordsNotReadEndTheLeafBeforeItsSharedRectangles) {
    ASSERT_EQ(x.SetCapacity(30, 6), S_OK);
    std::mt19937 rng(17);
    for (uint32_t k = 1; k <= 300; ++k) {
        const double px = rng() % 1000, py = rng() % 1000, w = 5 + rng() % 60, h = 5 + rng() % 60;
        ASSERT_EQ(InsertItem(x, {4, k, 0, px, py, px + w, py + h}), S_OK);
    }
    auto* b = x.GetBody();
    const double whole[4] = {-10, -10, 1100, 1100};
    const std::vector<_ITEMID> leaves = RectLeavesIn(x, whole);
    size_t damaged = 0, behind = 0;
    for (const _ITEMID& leaf : leaves) {
        RectObjectSetMgrC::RecordsT p, again;
        ASSERT_EQ(b->pRectSets->GetRecords(leaf, p), S_OK);
        auto& set = const_cast<RectObjectSetMgrC::SetT&>(*p);
        if (set.aShared.empty() || set.aShared[set.aShared.size() - 1] < 2) continue;
        const uint32_t cut = set.aShared[set.aShared.size() - 1] / 2;
        set.aSerials[cut] = RectObjectSetMgrC::SetT::kNotRead;
        set.Summarize();
        ASSERT_EQ(set.ulReadCount, cut);
        for (const uint32_t s : set.aShared) behind += s > cut;
        ++damaged;
        ASSERT_EQ(b->pRectSets->GetRecords(leaf, again), S_OK);
        ASSERT_EQ(p, again);  // kept between searches
    }
    ASSERT_GT(damaged, 4u);
    ASSERT_GT(behind, 4u);
    std::vector<std::array<double, 4>> windows = {{whole[0], whole[1], whole[2], whole[3]}};
    for (int n = 0; n < 12; ++n) {
        const double x0 = rng() % 900, y0 = rng() % 900, side = 50 + rng() % 400;
        windows.push_back({x0, y0, x0 + side, y0 + side});
    }
    const bool wide = SetWideWindowScan(true);
    size_t hits = 0;
    for (const auto& w : windows) {
        const WalkT want = IteratorWalk(x, 4, w.data());
        hits += want.hits.size();
        for (bool narrow : {false, true}) {
            SetWideWindowScan(!narrow);
            EXPECT_EQ(SearchWalk(x, 4, w.data(), true), want) << "narrow " << narrow << " window " << w[0] << "," << w[1];
        }
    }
    SetWideWindowScan(wide);
    EXPECT_GT(hits, 100u);
}

// The window test of a leaf's records with wide compares (several records or a whole box at
// a time, where the processor has them) and with narrow ones against the leaf iterators:
// the same hits in the same order, for leaves of every length (a capacity of 13 leaves
// lengths that are no multiple of the records taken at a time), windows whose edges lie on
// item coordinates, degenerate windows and windows outside every item.
TEST(QuadTreeSearchScan, WideAndNarrowComparesHandOutWhatTheLeafIteratorsDo) {
    TempDirC dir;
    DataFileC f;
    QuadTreeIndexC x;
    ASSERT_EQ(NewIndex(f, x, dir.Path("i.gdf"), 13, 13), S_OK);
    const auto items = SeededMix(1200, 51, 1200, 52);
    ASSERT_EQ(InsertAll(x, items), S_OK);
    std::mt19937 rng(53);
    std::vector<std::array<double, 4>> windows = {{2500000, 5600000, 2501020, 5601020}, {0, 0, 1, 1}};
    for (int n = 0; n < 30; ++n) {
        const ItemT& a = items[rng() % items.size()];
        const ItemT& b = items[rng() % items.size()];
        // Edges on item coordinates: a corner of one item to a corner of another.
        windows.push_back({std::min(a.x0, b.x1), std::min(a.y0, b.y1), std::max(a.x0, b.x1), std::max(a.y0, b.y1)});
        windows.push_back({a.x1, a.y1, a.x1, a.y1});
    }
    const bool wide = SetWideWindowScan(true);
    size_t hits = 0;
    for (const auto& w : windows)
        for (uint32_t mask : {1u, 4u, 31u}) {
            const WalkT want = IteratorWalk(x, mask, w.data());
            ASSERT_EQ(want.start, S_OK);
            hits += want.hits.size();
            for (bool narrow : {false, true}) {
                SetWideWindowScan(!narrow);
                EXPECT_EQ(SearchWalk(x, mask, w.data(), true), want) << "mask " << mask << " narrow " << narrow;
            }
        }
    SetWideWindowScan(wide);
    EXPECT_GT(hits, 2000u);
}

// Leaves of many records, with few and with many rectangles held by several leaves, walked
// with both compare widths, with and without the whole take of a set: the same hits in the
// same order as the leaf iterators (each rectangle at its first leaf), the same items as
// GEOS. The leaves include long sets tested by pass bits (a shared rectangle in every
// sixteen records or more; lengths no multiple of four and past the eight fours written at
// once) and long sets taken in runs between few shared rectangles. Windows on the integer
// grid of the items (edges on item sides), windows that hold many leaves whole, and the
// whole extent.
TEST(QuadTreeSearchScan, LongLeavesHandOutWhatTheLeafIteratorsDo) {
    struct CaseT {
        const char* name;
        uint32_t capacity, count, side;
    };
    const CaseT kCases[] = {
        {"small rectangles in leaves of 100", 100, 3000, 4},
        {"large rectangles in leaves of 100", 100, 2000, 60},
        {"mixed rectangles in leaves of 37", 37, 1500, 25},
    };
    for (const CaseT& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDirC dir;
        DataFileC f;
        QuadTreeIndexC x;
        ASSERT_EQ(NewIndex(f, x, dir.Path("i.gdf"), 13, c.capacity), S_OK);
        std::mt19937 rng(c.capacity * 131 + c.side);
        std::vector<ItemT> items;
        for (uint32_t k = 1; k <= c.count; ++k) {
            const double px = rng() % 1000, py = rng() % 1000;
            const uint32_t side = k % 7 == 0 ? c.side * 3 : c.side;
            items.push_back({4, k, 0, px, py, px + rng() % (side + 1), py + rng() % (side + 1)});
        }
        ASSERT_EQ(InsertAll(x, items), S_OK);
        GeosOracleC geos(ModelOf(items));
        // The kinds of long sets the walk tells apart, each present.
        auto* b = x.GetBody();
        const double all[4] = {-10, -10, 1300, 1300};
        size_t manyShared = 0, fewShared = 0;
        for (const _ITEMID& leaf : RectLeavesIn(x, all)) {
            RectObjectSetMgrC::RecordsT p;
            ASSERT_EQ(b->pRectSets->GetRecords(leaf, p), S_OK);
            const size_t n = p->size(), shared = p->aShared.size();
            if (n <= 33 || n % 4 == 0) continue;
            manyShared += shared * 16 >= n;
            fewShared += shared > 0 && shared * 16 < n;
        }
        EXPECT_GT(manyShared, 3u);
        if (c.side < 10) EXPECT_GT(fewShared, 3u);
        std::vector<std::array<double, 4>> windows = {{all[0], all[1], all[2], all[3]}};
        for (int n = 0; n < 24; ++n) {
            const double x0 = rng() % 1000, y0 = rng() % 1000, w = 1 + rng() % 400, h = 1 + rng() % 400;
            windows.push_back({x0, y0, x0 + w, y0 + h});
        }
        const bool wide = SetWideWindowScan(true);
        size_t hits = 0;
        for (const auto& w : windows) {
            const WalkT want = IteratorWalk(x, 4, w.data());
            ASSERT_EQ(want.start, S_OK);
            hits += want.hits.size();
            std::multiset<KeyT> keys;
            for (const HitT& h : want.hits) keys.insert({std::get<0>(h), std::get<1>(h), std::get<2>(h)});
            ASSERT_EQ(keys, geos.Query(4, w[0], w[1], w[2], w[3]));
            for (bool whole : {false, true})
                for (bool narrow : {false, true}) {
                    SetWholeSetTake(whole);
                    SetWideWindowScan(!narrow);
                    EXPECT_EQ(SearchWalk(x, 4, w.data(), true), want)
                        << "whole " << whole << " narrow " << narrow << " window " << w[0] << "," << w[1] << "," << w[2] << "," << w[3];
                }
        }
        SetWholeSetTake(true);
        SetWideWindowScan(wide);
        EXPECT_GT(hits, c.count);
    }
}

// Rectangle sets taken whole (every record meets the window: the set's span lies in it)
// against every record tested, the leaf iterators, brute force and GEOS: the same hits in the same order,
// with both compare widths, for windows that hold leaves wholly, cut them, are a set's own
// span (every edge on a record), that span less one step on one side, degenerate windows on
// item corners and the whole extent. Counted: whole sets are taken, and fewer records are
// tested one by one than without them.
TEST(QuadTreeSearchScan, WholeSetsHandOutWhatEveryRecordTestedDoes) {
    TempDirC dir;
    DataFileC f;
    QuadTreeIndexC x;
    ASSERT_EQ(NewIndex(f, x, dir.Path("i.gdf"), 13, 13), S_OK);
    const auto items = SeededMix(1500, 61, 1500, 62);
    ASSERT_EQ(InsertAll(x, items), S_OK);
    const auto model = ModelOf(items);
    GeosOracleC geos(model);
    std::mt19937 rng(63);
    std::vector<std::array<double, 4>> windows = {{2490000, 5590000, 2520000, 5620000}};
    for (int n = 0; n < 20; ++n) {
        const ItemT& a = items[rng() % items.size()];
        const double side = 50.0 * (1 + rng() % 40);
        windows.push_back({a.x0, a.y0, a.x0 + side, a.y0 + side});
        windows.push_back({a.x1, a.y1, a.x1, a.y1});
    }
    // The spans of kept sets, exact and one step short on each side in turn.
    auto* b = x.GetBody();
    for (uint32_t mask : {1u, 4u}) {
        const double all[4] = {-1e300, -1e300, 1e300, 1e300};
        std::vector<_ITEMID> leaves;
        uint32_t root;
        auto& nodes = mask == 1 ? *b->pPointNodes : *b->pRectNodes;
        ASSERT_EQ(nodes.GetRootIndex(&root), S_OK);
        ASSERT_EQ(CollectLeaves(nodes, root, all, nullptr, leaves, nullptr), S_OK);
        ASSERT_GT(leaves.size(), 8u);
        for (size_t i = 0; i < leaves.size(); i += leaves.size() / 6) {
            double span[4];
            size_t count;
            if (mask == 1) {
                PointObjectSetMgrC::RecordsT p;
                ASSERT_EQ(b->pPointSets->GetRecords(leaves[i], p), S_OK);
                span[0] = span[1] = 1e308, span[2] = span[3] = -1e308;
                for (const PointRecordT& r : *p) {
                    span[0] = std::min(span[0], r.dX), span[1] = std::min(span[1], r.dY);
                    span[2] = std::max(span[2], r.dX), span[3] = std::max(span[3], r.dY);
                }
                count = p->size();
            } else {
                RectObjectSetMgrC::RecordsT p;
                ASSERT_EQ(b->pRectSets->GetRecords(leaves[i], p), S_OK);
                std::copy(p->aSpan, p->aSpan + 4, span);
                count = p->size();
            }
            if (count == 0) continue;
            windows.push_back({span[0], span[1], span[2], span[3]});
            for (int side = 0; side < 4; ++side) {
                std::array<double, 4> w = {span[0], span[1], span[2], span[3]};
                w[side] = std::nextafter(w[side], side < 2 ? 1e308 : -1e308);
                if (w[0] <= w[2] && w[1] <= w[3]) windows.push_back(w);
            }
        }
    }
    const bool wide = SetWideWindowScan(true);
    uint64_t tested[2] = {}, whole[2] = {}, sets[2] = {};
    for (const auto& w : windows)
        for (uint32_t mask : {1u, 4u, 31u}) {
            const WalkT want = IteratorWalk(x, mask, w.data());
            ASSERT_EQ(want.start, S_OK);
            std::multiset<KeyT> keys;
            for (const HitT& h : want.hits) keys.insert({std::get<0>(h), std::get<1>(h), std::get<2>(h)});
            ASSERT_EQ(keys, Brute(model, mask, w[0], w[1], w[2], w[3]));
            // GEOS builds no polygon of size 0.
            if (w[2] > w[0] && w[3] > w[1]) ASSERT_EQ(keys, geos.Query(mask, w[0], w[1], w[2], w[3]));
            for (int take = 0; take < 2; ++take)
                for (bool narrow : {false, true}) {
                    SetWholeSetTake(take == 1);
                    SetWideWindowScan(!narrow);
                    QuadTreeSearchC s;
                    ASSERT_EQ(QuadTreeSearchC::Create(s), S_OK);
                    EnvelopeC e;
                    e.Set2D(w[0], w[1], w[2], w[3]);
                    WalkT got;
                    got.start = x.Search(mask, e, s);
                    RefPtrC<QuadTreeObjectC> item;
                    while (s.Next(item, 0, true) == S_OK) got.hits.push_back(HitOf(*item));
                    EXPECT_EQ(got, want) << "mask " << mask << " whole sets " << take << " narrow " << narrow;
                    const QuadTreeSearchC::ScanCountsT c = s.GetScanCounts();
                    tested[take] += c.ullTested;
                    whole[take] += c.ullWholeSets;
                    sets[take] += c.ullSets;
                }
        }
    SetWholeSetTake(true);
    SetWideWindowScan(wide);
    EXPECT_EQ(whole[0], 0u);
    EXPECT_GT(whole[1], sets[1] / 20);
    EXPECT_EQ(sets[0], sets[1]);
    EXPECT_LT(tested[1], tested[0]);
}

// A set is taken whole exactly when each of its records meets the window, also where the
// records' own tests are sharp: rectangles of size 0 and lines lying on their set's span,
// inverted, infinite, -0.0 and NaN coordinates (parsed records damaged in place, their sets
// summarized again). Windows on every set's span, each side one step in and out, its
// corners and edges as points and lines: the same hits in the same order as every record
// tested and the leaf iterators, also when a walk is left after its first hit and begun
// again. Each window on a set's own finite span takes at least that set whole.
TEST_F(IndexEdgeTest, WholeSetTakeDecidesAtTheSpanEdgesAsEachRecordTest) {
    ASSERT_EQ(x.SetCapacity(30, 4), S_OK);
    std::mt19937 rng(71);
    for (uint32_t k = 1; k <= 160; ++k) {
        const double px = rng() % 40, py = rng() % 40;
        const double wx = k % 3 == 0 ? 0 : rng() % 4, wy = k % 5 == 0 ? 0 : rng() % 4;
        ASSERT_EQ(InsertItem(x, {4, k, 0, px, py, px + wx, py + wy}), S_OK);
    }
    auto* b = x.GetBody();
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double all[4] = {-1, -1, 50, 50};
    std::vector<_ITEMID> leaves;
    uint32_t root;
    ASSERT_EQ(b->pRectNodes->GetRootIndex(&root), S_OK);
    ASSERT_EQ(CollectLeaves(*b->pRectNodes, root, all, nullptr, leaves, nullptr), S_OK);
    ASSERT_GT(leaves.size(), 20u);
    size_t shared = 0, turn = 0;
    std::vector<std::array<double, 4>> spans;
    for (size_t i = 0; i < leaves.size(); ++i) {
        RectObjectSetMgrC::RecordsT p;
        ASSERT_EQ(b->pRectSets->GetRecords(leaves[i], p), S_OK);
        auto& set = const_cast<RectObjectSetMgrC::SetT&>(*p);
        // Every third set keeps its records as stored.
        for (RectRecordT& r : set) {
            if (i % 3 == 0) continue;
            switch (++turn % 8) {
                case 1: std::swap(r.dMinX, r.dMaxX); break;
                case 2: std::swap(r.dMinY, r.dMaxY); break;
                case 3: r.dMaxX = inf; break;
                case 4: r.dMinY = -inf; break;
                case 5: r.dMinX = r.dMinX == 0 ? -0.0 : r.dMinX; break;
                case 6: *(&r.dMinX + (turn / 8) % 4) = nan; break;
                default: break;
            }
        }
        set.Summarize();
        shared += set.aShared.size();
        spans.push_back({set.aSpan[0], set.aSpan[1], set.aSpan[2], set.aSpan[3]});
    }
    ASSERT_GT(shared, 4u);
    auto walk = [&](uint32_t mask, const std::array<double, 4>& w, bool restart, uint64_t* wholeSets) {
        QuadTreeSearchC s;
        QuadTreeSearchC::Create(s);
        EnvelopeC e;
        e.Set2D(w[0], w[1], w[2], w[3]);
        WalkT out;
        RefPtrC<QuadTreeObjectC> item;
        if ((out.start = x.Search(mask, e, s)) < 0) return out;
        if (restart) {
            s.Next(item, 0, true);
            if (s.First() < 0) return WalkT{E_FAIL, {}};
        }
        while (s.Next(item, 0, true) == S_OK) out.hits.push_back(HitOf(*item));
        if (wholeSets) *wholeSets = s.GetScanCounts().ullWholeSets;
        return out;
    };
    const bool wide = SetWideWindowScan(true);
    for (const auto& span : spans) {
        std::vector<std::array<double, 4>> windows = {span};
        for (int side = 0; side < 4; ++side)
            for (double to : {-inf, inf}) {
                std::array<double, 4> w = span;
                w[side] = std::nextafter(w[side], to);
                windows.push_back(w);
            }
        for (int cx : {0, 2})
            for (int cy : {1, 3}) windows.push_back({span[cx], span[cy], span[cx], span[cy]});
        windows.push_back({span[0], span[1], span[0], span[3]});
        windows.push_back({span[2], span[1], span[2], span[3]});
        windows.push_back({span[0], span[1], span[2], span[1]});
        windows.push_back({span[0], span[3], span[2], span[3]});
        const bool finite = std::all_of(span.begin(), span.end(), [](double v) { return std::isfinite(v); });
        for (const auto& w : windows)
            for (uint32_t mask : {2u, 4u, 31u}) {
                // An envelope puts its sides in order; the leaf iterators take the window as given.
                if (!(w[0] <= w[2] && w[1] <= w[3])) continue;
                const WalkT want = IteratorWalk(x, mask, w.data());
                for (bool take : {false, true})
                    for (bool narrow : {false, true}) {
                        SetWholeSetTake(take);
                        SetWideWindowScan(!narrow);
                        uint64_t wholeSets = 0;
                        EXPECT_EQ(walk(mask, w, false, &wholeSets), want)
                            << w[0] << " " << w[1] << " " << w[2] << " " << w[3] << " whole " << take
                            << " narrow " << narrow;
                        EXPECT_EQ(walk(mask, w, true, nullptr), want);
                        if (take && finite && &w == &windows[0]) EXPECT_GE(wholeSets, 1u) << span[0] << " " << span[1];
                    }
            }
    }
    SetWholeSetTake(true);
    SetWideWindowScan(wide);
}

// The window search's walk of the node tree (each node read once, the quadrants it still has
// to walk kept in its stack entry) against the quadrant-by-quadrant walk: the same leaves in
// the same order, and the same failure, for windows cut by centre lines, degenerate,
// inverted, infinite, with NaN or -0.0 corners, outside the root, and over trees with a
// cycle, a node past the last or a bad set reference. One scratch serves every walk. The
// searches over these windows return what brute force does.
TEST_F(IndexEdgeTest, WindowLeafWalkMatchesTheQuadrantWalk) {
    ASSERT_EQ(x.SetCapacity(1, 4), S_OK);
    ASSERT_EQ(x.SetCapacity(30, 4), S_OK);
    std::mt19937 rng(11);
    std::map<KeyT, ItemT> model;
    for (uint32_t k = 1; k <= 150; ++k) {
        // On a grid of 8, so that many items lie on centre lines.
        const double px = 8.0 * (rng() % 32), py = 8.0 * (rng() % 32), w = 8.0 * (rng() % 3);
        for (const ItemT& i : {ItemT{1, k, 0, px, py, px, py}, ItemT{4, k, 0, px, py, px + w, py + w}}) {
            ASSERT_EQ(InsertItem(x, i), S_OK);
            model[{i.type, i.k1, i.k2}] = i;
        }
    }
    auto* b = x.GetBody();
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const std::vector<std::array<double, 4>> windows = {
        {-10, -10, 400, 400}, {0, 0, 256, 256},   {64, 64, 64, 64},     {128, 0, 128, 300},
        {30, 40, 100, 90},    {-0.0, -0.0, 0, 0}, {100, 100, 50, 50},   {nan, 0, 100, 100},
        {0, 0, nan, 100},     {500, 500, 600, 600}, {-50, 120, 260, 136}, {127, 127, 129, 129},
        {-inf, -inf, inf, inf}, {-inf, 100, 60, inf}, {128, -inf, 128, inf}, {inf, inf, inf, inf},
        {-inf, -inf, -inf, -inf}, {inf, 0, -inf, 10}};
    // The searches themselves against brute force over the window as the envelope orders it;
    // a window with a NaN has no box and starts no search.
    for (const auto& w : windows) {
        EnvelopeC e;
        e.Set2D(w[0], w[1], w[2], w[3]);
        StatusT hr;
        const auto got = WindowSearch(x, 31, w[0], w[1], w[2], w[3], true, &hr);
        if (!e.HasXYBox()) {
            EXPECT_EQ(hr, E_FAIL);
            continue;
        }
        EXPECT_EQ(hr, S_OK) << w[0] << "," << w[1] << "," << w[2] << "," << w[3];
        EXPECT_EQ(got, Brute(model, 31, e.GetMinX(), e.GetMinY(), e.GetMaxX(), e.GetMaxY()))
            << w[0] << "," << w[1] << "," << w[2] << "," << w[3];
    }
    CollectScratchT scratch;
    int walks = 0;
    auto compare = [&](QuadTreeNodeManagerC& nodes, const char* what) {
        uint32_t root;
        ASSERT_EQ(nodes.GetRootIndex(&root), S_OK);
        for (const auto& w : windows) {
            std::vector<_ITEMID> want, got;
            const StatusT hrWant = CollectLeaves(nodes, root, w.data(), nullptr, want, nullptr);
            const StatusT hrGot = CollectWindowLeaves(nodes, root, w.data(), got, scratch);
            EXPECT_EQ(hrGot, hrWant) << what << " " << w[0] << "," << w[1] << "," << w[2] << "," << w[3];
            if (hrWant >= 0) EXPECT_EQ(got, want) << what << " " << w[0] << "," << w[1];
            walks += hrWant >= 0 && want.size() > 2;
        }
    };
    compare(*b->pPointNodes, "points");
    compare(*b->pRectNodes, "rectangles");
    EXPECT_GT(walks, 8);
    // A child that refers back to the root, to a node past the last, or with a negative set
    // collection: both walks fail where they meet it.
    QuadTreeNodeManagerC& nodes = *b->pRectNodes;
    uint32_t root;
    ASSERT_EQ(nodes.GetRootIndex(&root), S_OK);
    ASSERT_GT(nodes.GetNodeCount(), 2u);
    const uint32_t last = nodes.GetNodeCount() - 1 == root ? 0 : nodes.GetNodeCount() - 1;
    const QuadTreeNodeC kept(*nodes.GetNodeAt(last));
    for (const _ITEMID& bad : {_ITEMID(0, root + 1), _ITEMID(0, nodes.GetNodeCount() + 1), _ITEMID(0x80000001u, 1)}) {
        QuadTreeNodeC n(kept);
        n.SetChild(2, bad);
        nodes.SetNode(last, n);
        int fails = 0;
        for (const auto& w : windows) {
            std::vector<_ITEMID> want, got;
            const StatusT hrWant = CollectLeaves(nodes, root, w.data(), nullptr, want, nullptr);
            EXPECT_EQ(CollectWindowLeaves(nodes, root, w.data(), got, scratch), hrWant)
                << bad.m_ulKey1 << "/" << bad.m_ulKey2 << " " << w[0] << "," << w[1] << "," << w[2] << "," << w[3];
            fails += hrWant < 0;
        }
        EXPECT_GT(fails, 5) << bad.m_ulKey1 << "/" << bad.m_ulKey2;
    }
    // A node whose centre or size is damaged (NaN, infinite, negative, zero): both walks take
    // the same leaves, the square of a NaN side taken from the node's quadrant.
    for (int field = 0; field < 3; ++field)
        for (const double v : {nan, inf, -inf, -8.0, 0.0}) {
            QuadTreeNodeC n(kept);
            (field == 0 ? n.m_dCX : field == 1 ? n.m_dCY : n.m_dSize) = v;
            nodes.SetNode(last, n);
            for (const auto& w : windows) {
                std::vector<_ITEMID> want, got;
                const StatusT hrWant = CollectLeaves(nodes, root, w.data(), nullptr, want, nullptr);
                EXPECT_EQ(CollectWindowLeaves(nodes, root, w.data(), got, scratch), hrWant) << field << " " << v;
                if (hrWant >= 0) EXPECT_EQ(got, want) << field << " " << v << " " << w[0] << "," << w[1];
            }
        }
    nodes.SetNode(last, kept);
}

// A tree about as deep as finite coordinates and the smallest cell allow (over a thousand
// levels): items on a diagonal whose distances to one spot halve from 2^1000 down past the
// smallest cell, leaves of one or two items, so that each item takes a level of its own, on
// the side of the spot that leaves later quadrants to walk at every level (the window walk's
// stack then holds a node per level). The window walk keeps its stack in a buffer sized by
// the node count: the walks must return what brute force and the quadrant walk return, with
// the wide compares and the narrow ones, and sanitized builds see any write past the buffer.
TEST(QuadTreeSearchScan, TreeOfTheLargestDepthIsWalkedWhole) {
    TempDirC dir;
    DataFileC f;
    QuadTreeIndexC x;
    ASSERT_EQ(NewIndex(f, x, dir.Path("d.gdf"), 1, 2), S_OK);
    std::map<KeyT, ItemT> model;
    uint32_t k = 0;
    const double huge = std::ldexp(1.0, 1000);
    for (const double c : {-huge, huge})
        for (int32_t type : {1, 4}) {
            const ItemT i{type, ++k, 0, c, c, c, c};
            ASSERT_EQ(InsertItem(x, i), S_OK);
            model[{i.type, i.k1, i.k2}] = i;
        }
    for (int e = 999; e >= -60; --e) {
        const double d = std::ldexp(1.0, e);
        // Points upper left of the spot, degenerate rectangles lower right of it: the deeper
        // items lie in quadrant 2 or 0 of each node, never in the last one.
        for (const ItemT& i : {ItemT{1, ++k, 0, 3 - d, 5 + d, 3 - d, 5 + d}, ItemT{4, ++k, 0, 3 + d, 5 - d, 3 + d, 5 - d}}) {
            // Below the smallest cell a leaf cannot split: a point is refused as such, a
            // rectangle with a failure.
            const StatusT hr = InsertItem(x, i);
            ASSERT_TRUE(hr == S_OK || (d < 1e-11 && hr == (i.type == 1 ? GMP_E_CELLTOOSMALL : E_FAIL))) << e << " " << hr;
            if (hr == S_OK) model[{i.type, i.k1, i.k2}] = i;
        }
    }
    auto* b = x.GetBody();
    // The depth of each tree, walked here on its own.
    auto depth = [](QuadTreeNodeManagerC& nodes) {
        uint32_t root;
        if (nodes.GetRootIndex(&root) < 0) return 0u;
        uint32_t deepest = 0;
        std::vector<std::pair<uint32_t, uint32_t>> todo = {{root, 1}};
        while (!todo.empty()) {
            const auto [at, d] = todo.back();
            todo.pop_back();
            deepest = std::max(deepest, d);
            const QuadTreeNodeC* n = nodes.GetNodeAt(at);
            if (!n || d > nodes.GetNodeCount()) return 0u;
            for (const _ITEMID& c : n->m_aChildren)
                if (c.m_ulKey1 == 0 && c.m_ulKey2 != 0) todo.push_back({c.m_ulKey2 - 1, d + 1});
        }
        return deepest;
    };
    EXPECT_GT(depth(*b->pPointNodes), 1000u);
    EXPECT_GT(depth(*b->pRectNodes), 1000u);
    const double nearSpot = std::ldexp(1.0, -30);
    const std::vector<std::array<double, 4>> windows = {
        {-2 * huge, -2 * huge, 2 * huge, 2 * huge}, {3 - nearSpot, 5, 3 + nearSpot, 5 + nearSpot},
        {3, 5, 3, 5}, {2, 5, 4, 1e10}, {2, -1e10, 4, 5}, {3 - 0.25, 5 + 0.25, 3 - 0.25, 5 + 0.25}};
    // The wide compares are taken again however the test ends.
    struct ScanGuardT {
        bool bWide = SetWideWindowScan(true);
        ~ScanGuardT() { SetWideWindowScan(bWide); }
    } guard;
    CollectScratchT scratch;
    for (bool narrow : {false, true}) {
        SetWideWindowScan(!narrow);
        for (const auto& w : windows) {
            EXPECT_EQ(WindowSearch(x, 31, w[0], w[1], w[2], w[3], true), Brute(model, 31, w[0], w[1], w[2], w[3]))
                << w[0] << "," << w[1] << "," << w[2] << "," << w[3] << " narrow " << narrow;
            for (QuadTreeNodeManagerC* nodes : {b->pPointNodes.Get(), b->pRectNodes.Get()}) {
                uint32_t root;
                ASSERT_EQ(nodes->GetRootIndex(&root), S_OK);
                std::vector<_ITEMID> want, got;
                ASSERT_EQ(CollectLeaves(*nodes, root, w.data(), nullptr, want, nullptr), S_OK);
                ASSERT_EQ(CollectWindowLeaves(*nodes, root, w.data(), got, scratch), S_OK);
                EXPECT_EQ(got, want);
            }
        }
    }
    EXPECT_GT(model.size(), 2000u);
}

// The window walk against the quadrant walk on seeded trees at three scales (around 1, 2^-6
// and 2^990) and seeded windows whose corners are taken from the nodes' centre lines and
// edges (exactly, and one ulp either side), random spots and the extremes (NaN, infinities,
// the largest doubles, the least subnormal, -0.0), so that windows touch node edges exactly,
// are a line or a spot, inverted or huge. Then with one node's centre or size damaged at a
// time. Both walks list the same leaves in the same order and fail alike; the searches over
// the undamaged trees return what brute force does.
TEST(QuadTreeSearchScan, WindowLeafWalkMatchesTheQuadrantWalkOnSeededWindows) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const double big = std::numeric_limits<double>::max(), tiny = std::numeric_limits<double>::denorm_min();
    const std::vector<double> extremes = {nan, inf, -inf, big, -big, tiny, -tiny, 0.0, -0.0, 1e300, -1e300};
    std::mt19937 rng(20261220);
    int walks = 0, searches = 0, damaged = 0;
    CollectScratchT scratch;
    for (const double scale : {1.0, std::ldexp(1.0, -6), std::ldexp(1.0, 990)})
        for (int tree = 0; tree < 3; ++tree) {
            TempDirC dir;
            DataFileC f;
            QuadTreeIndexC x;
            ASSERT_EQ(NewIndex(f, x, dir.Path("w.gdf"), 4, 8), S_OK);
            std::map<KeyT, ItemT> model;
            // Items at two far corners first, so that the first split's square holds every
            // later item (a root grows no further than a fixed size).
            for (const ItemT& i : {ItemT{1, 1000, 0, -16 * scale, -16 * scale, -16 * scale, -16 * scale},
                                   ItemT{1, 1001, 0, 300 * scale, 300 * scale, 300 * scale, 300 * scale},
                                   ItemT{4, 1000, 0, -16 * scale, -16 * scale, -16 * scale, -16 * scale},
                                   ItemT{4, 1001, 0, 300 * scale, 300 * scale, 300 * scale, 300 * scale}}) {
                ASSERT_EQ(InsertItem(x, i), S_OK);
                model[{i.type, i.k1, i.k2}] = i;
            }
            for (uint32_t k = 1; k <= 200; ++k) {
                // Half on a grid of 8, so that items lie on centre lines; half anywhere.
                const bool grid = rng() % 2;
                auto coord = [&] { return scale * (grid ? 8.0 * (rng() % 32) : std::uniform_real_distribution<double>(0, 256)(rng)); };
                const double px = coord(), py = coord(), wx = scale * 8.0 * (rng() % 2), wy = scale * 8.0 * (rng() % 2);
                for (const ItemT& i : {ItemT{1, k, 0, px, py, px, py}, ItemT{4, k, 0, px, py, px + wx, py + wy}}) {
                    ASSERT_EQ(InsertItem(x, i), S_OK) << scale << " " << i.type << " " << px << "," << py;
                    model[{i.type, i.k1, i.k2}] = i;
                }
            }
            auto* b = x.GetBody();
            for (QuadTreeNodeManagerC* nodes : {b->pPointNodes.Get(), b->pRectNodes.Get()}) {
                uint32_t root;
                ASSERT_EQ(nodes->GetRootIndex(&root), S_OK);
                ASSERT_GT(nodes->GetNodeCount(), 8u);
                // Corners from the nodes' lines and edges, each also an ulp either side.
                std::vector<double> xs, ys;
                for (uint32_t i = 0; i < nodes->GetNodeCount(); ++i) {
                    const QuadTreeNodeC& n = *nodes->GetNodeAt(i);
                    const double h = n.m_dSize / 2;
                    for (const auto& [v, out] : {std::pair{n.m_dCX, &xs}, {n.m_dCX - h, &xs}, {n.m_dCX + h, &xs},
                                                 {n.m_dCY, &ys}, {n.m_dCY - h, &ys}, {n.m_dCY + h, &ys}})
                        for (const double u : {v, std::nextafter(v, -inf), std::nextafter(v, inf)}) out->push_back(u);
                }
                auto pick = [&](const std::vector<double>& lines) {
                    const uint32_t r = rng() % 8;
                    if (r < 5) return lines[rng() % lines.size()];
                    if (r < 7) return scale * std::uniform_real_distribution<double>(-32, 288)(rng);
                    return extremes[rng() % extremes.size()];
                };
                // A window as CollectLeaves takes it: mostly ordered, some a line or a spot.
                auto window = [&] {
                    std::array<double, 4> w = {pick(xs), pick(ys), pick(xs), pick(ys)};
                    if (rng() % 4 == 0) w[2] = w[0];
                    if (rng() % 4 == 0) w[3] = w[1];
                    if (rng() % 5 != 0) {
                        if (w[0] > w[2]) std::swap(w[0], w[2]);
                        if (w[1] > w[3]) std::swap(w[1], w[3]);
                    }
                    return w;
                };
                auto compare = [&](const std::array<double, 4>& w, const char* what) {
                    std::vector<_ITEMID> want;
                    std::vector<SetKeyT> got;
                    const StatusT hrWant = CollectLeaves(*nodes, root, w.data(), nullptr, want, nullptr);
                    const StatusT hrGot = CollectWindowLeaves(*nodes, root, w.data(), got, scratch);
                    std::vector<_ITEMID> gotIds;
                    for (const SetKeyT& c : got) gotIds.emplace_back(c.m_ulKey1, c.m_ulKey2);
                    EXPECT_EQ(hrGot, hrWant) << what << " " << w[0] << "," << w[1] << "," << w[2] << "," << w[3];
                    if (hrWant >= 0) EXPECT_EQ(gotIds, want) << what << " " << w[0] << "," << w[1] << "," << w[2] << "," << w[3];
                    return hrWant >= 0 && want.size() > 2;
                };
                for (int i = 0; i < 400; ++i) {
                    const auto w = window();
                    walks += compare(w, "walk");
                    if (i % 8 != 0) continue;
                    EnvelopeC e;
                    e.Set2D(w[0], w[1], w[2], w[3]);
                    if (!e.HasXYBox()) continue;
                    const uint32_t mask = nodes == b->pPointNodes.Get() ? 1 : 4;
                    EXPECT_EQ(WindowSearch(x, mask, w[0], w[1], w[2], w[3], true),
                              Brute(model, mask, e.GetMinX(), e.GetMinY(), e.GetMaxX(), e.GetMaxY()))
                        << w[0] << "," << w[1] << "," << w[2] << "," << w[3];
                    ++searches;
                }
                // One node damaged at a time: its centre or size an extreme, negative, zero, a
                // neighbour's, or an ulp off.
                for (int round = 0; round < 40; ++round) {
                    const uint32_t at = rng() % nodes->GetNodeCount();
                    const QuadTreeNodeC kept(*nodes->GetNodeAt(at));
                    QuadTreeNodeC n(kept);
                    double& field = rng() % 3 == 0 ? n.m_dCX : rng() % 2 ? n.m_dCY : n.m_dSize;
                    const double other = nodes->GetNodeAt(rng() % nodes->GetNodeCount())->m_dCX;
                    const double values[] = {extremes[rng() % extremes.size()], -8 * scale, 0.0, other,
                                             std::nextafter(field, rng() % 2 ? inf : -inf)};
                    field = values[rng() % std::size(values)];
                    ASSERT_EQ(nodes->SetNode(at, n), S_OK);
                    for (int i = 0; i < 30; ++i) damaged += compare(window(), "damaged");
                    ASSERT_EQ(nodes->SetNode(at, kept), S_OK);
                }
            }
        }
    EXPECT_GT(walks, 3000);
    EXPECT_GT(searches, 700);
    EXPECT_GT(damaged, 5000);
}

// Searches left midway while the index changes under them and a small cache bound drops the
// parsed sets they walk: inserts (that split the leaves a search collected), removes and
// whole-extent searches between their Next calls. A search hands out only records it holds:
// every hit is an item that was in the index during the search, with its stored coordinates,
// and meets the window; a status is S_OK or E_FAIL. Sanitized builds see any read of a
// dropped set. A search started afterwards returns what brute force does.
TEST(QuadTreeCache, SearchesAcrossInsertsRemovesAndEvictionHandOutHeldRecords) {
    TempDirC dir;
    DataFileC f;
    QuadTreeIndexC x;
    ASSERT_EQ(NewIndexFile(f, x, dir.Path("m.gdf")), S_OK);
    ASSERT_EQ(x.SetCacheLimit({CacheModeT::kBytes, 24 << 10}), S_OK);
    ASSERT_EQ(x.SetCapacity(1, 6), S_OK);
    ASSERT_EQ(x.SetCapacity(30, 6), S_OK);
    auto items = SeededMix(600, 41, 900, 42);
    ASSERT_EQ(InsertAll(x, items), S_OK);
    std::map<KeyT, ItemT> model = ModelOf(items), ever = model;
    auto* b = x.GetBody();
    auto parses = [&] { return b->pPointSets->GetParseCount() + b->pRectSets->GetParseCount(); };
    const double windows[][4] = {{2500000, 5600000, 2501020, 5601020}, {2500100, 5600150, 2500600, 5600500},
                                 {2500300, 5600000, 2500340, 5601020}};
    std::mt19937 rng(1471);
    std::uniform_real_distribution<double> u(0, 1000), w(0, 20);
    uint32_t next = 10000;
    QuadTreeSearchC s[3];
    RefPtrC<QuadTreeObjectC> item[3];
    auto start = [&](int i) {
        EnvelopeC e;
        e.Set2D(windows[i][0], windows[i][1], windows[i][2], windows[i][3]);
        return x.Search(31, e, s[i]);
    };
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(QuadTreeSearchC::Create(s[i]), S_OK);
        ASSERT_EQ(start(i), S_OK);
    }
    const uint64_t before = parses();
    size_t hits = 0, changes = 0;
    for (int step = 0; step < 2000; ++step) {
        const uint32_t r = rng() % 32;
        if (r < 24) {
            const int i = int(rng() % 3);
            const StatusT hr = s[i].Next(item[i], 0, r % 2 == 0);
            ASSERT_TRUE(hr == S_OK || hr == E_FAIL) << hr;
            if (hr == E_FAIL) {
                const StatusT hrStart = start(i);
                ASSERT_TRUE(hrStart == S_OK || hrStart == E_FAIL) << hrStart;
                continue;
            }
            ++hits;
            const HitT h = HitOf(*item[i]);
            const auto it = ever.find({std::get<0>(h), std::get<1>(h), std::get<2>(h)});
            ASSERT_NE(it, ever.end()) << "step " << step;
            const ItemT& m = it->second;
            const QuadTreePointC p = MakePoint(m);
            const QuadTreeRectC q = MakeRect(m);
            EXPECT_EQ(std::get<3>(h), std::get<3>(HitOf(m.type == 1 ? static_cast<const QuadTreeObjectC&>(p) : q)))
                << "step " << step;
            const double* v = windows[i];
            EXPECT_TRUE(m.x1 >= v[0] && m.x0 <= v[2] && m.y1 >= v[1] && m.y0 <= v[3]) << "step " << step;
        } else if (r < 27) {
            const bool rect = rng() % 2 == 0;
            ItemT i{rect ? 8 : 1, next++, 0, 2500000 + u(rng), 5600000 + u(rng), 0, 0};
            i.x1 = rect ? i.x0 + w(rng) : i.x0;
            i.y1 = rect ? i.y0 + w(rng) : i.y0;
            ASSERT_EQ(InsertItem(x, i), S_OK);
            model[{i.type, i.k1, i.k2}] = i;
            ever[{i.type, i.k1, i.k2}] = i;
            ++changes;
        } else if (r < 31 && !model.empty()) {
            auto it = model.begin();
            std::advance(it, rng() % model.size());
            ASSERT_EQ(RemoveItem(x, it->second), S_OK);
            model.erase(it);
            ++changes;
        } else {
            WindowSearch(x, 31, 2500000, 5600000, 2501020, 5601020, rng() % 2 == 0);
        }
    }
    EXPECT_GT(hits, 1000u);
    EXPECT_GT(changes, 300u);
    EXPECT_GT(parses() - before, 1000u);  // the bound drops parsed sets all the time
    for (const auto& v : windows)
        for (bool reuse : {true, false})
            EXPECT_EQ(WindowSearch(x, 31, v[0], v[1], v[2], v[3], reuse), Brute(model, 31, v[0], v[1], v[2], v[3]));
}

// Complete window searches between changes of the index against brute force: inserts of
// rectangles wide enough to lie in several leaves (new data objects, so serials beyond every
// one met before), removes, saves and loads (which drop every parsed set and number the
// serials anew), under a cache bound that drops parsed sets, with one search object reused
// throughout (its marks only grow) and with each compare width and whole sets on and off.
// Sanitized builds see any mark looked up past the room reserved for it.
TEST(QuadTreeCache, WindowSearchesBetweenChangesAndReloadsMatchBruteForce) {
    TempDirC dir;
    DataFileC f;
    QuadTreeIndexC x;
    ASSERT_EQ(NewIndex(f, x, dir.Path("c.gdf"), 6, 6), S_OK);
    ASSERT_EQ(x.SetCacheLimit({CacheModeT::kBytes, 32 << 10}), S_OK);
    auto items = SeededMix(400, 171, 300, 172);
    ASSERT_EQ(InsertAll(x, items), S_OK);
    std::map<KeyT, ItemT> model = ModelOf(items);
    std::mt19937 rng(173);
    std::uniform_real_distribution<double> u(0, 1000), w(0, 80);
    uint32_t next = 20000;
    QuadTreeSearchC s;
    ASSERT_EQ(QuadTreeSearchC::Create(s), S_OK);
    const bool wide = SetWideWindowScan(true), whole = SetWholeSetTake(true);
    size_t hits = 0, reloads = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int c = 0, n = int(rng() % 40); c < n; ++c) {
            if (rng() % 3 != 0 || model.empty()) {
                const bool rect = rng() % 4 != 0;
                ItemT i{rect ? 4 : 1, next++, 0, 2500000 + u(rng), 5600000 + u(rng), 0, 0};
                i.x1 = rect ? i.x0 + w(rng) : i.x0;
                i.y1 = rect ? i.y0 + w(rng) : i.y0;
                ASSERT_EQ(InsertItem(x, i), S_OK);
                model[{i.type, i.k1, i.k2}] = i;
            } else {
                auto it = model.begin();
                std::advance(it, rng() % model.size());
                ASSERT_EQ(RemoveItem(x, it->second), S_OK);
                model.erase(it);
            }
        }
        if (round % 7 == 6) {
            int32_t id = 0;
            ASSERT_EQ(x.Save(nullptr, &id), S_OK);
            ASSERT_EQ(x.Load(id, &f), S_OK);
            ++reloads;
        }
        for (int q = 0; q < 4; ++q) {
            const double x0 = 2500000 + u(rng) - 100, y0 = 5600000 + u(rng) - 100;
            const double side = q == 0 ? 1300 : 10 + u(rng) / 3;
            const uint32_t mask = q % 2 ? 31 : 30;
            SetWideWindowScan(rng() % 2 == 0);
            SetWholeSetTake(rng() % 2 == 0);
            EnvelopeC e;
            e.Set2D(x0, y0, x0 + side, y0 + side);
            ASSERT_EQ(x.Search(mask, e, s), S_OK);
            std::multiset<KeyT> got;
            RefPtrC<QuadTreeObjectC> item;
            const bool reuse = rng() % 4 != 0;
            while (s.Next(item, 0, reuse) == S_OK) got.insert({item->GetType(), item->m_ulKey1, item->m_ulKey2});
            ASSERT_EQ(got, Brute(model, mask, x0, y0, x0 + side, y0 + side)) << "window " << q;
            hits += got.size();
        }
    }
    SetWideWindowScan(wide);
    SetWholeSetTake(whole);
    EXPECT_GT(hits, 5000u);
    EXPECT_GT(reloads, 5u);
}

// Two indexes built alike from the items under one cache bound, in a temporary folder.
struct TwinIndexesT {
    TempDirC dir;
    DataFileC f[2];
    QuadTreeIndexC x[2];
    StatusT Build(const std::vector<ItemT>& items, uint64_t bound) {
        for (int i = 0; i < 2; ++i)
            if (NewIndex(f[i], x[i], dir.Path(i ? "b.gdf" : "a.gdf"), 6, 6) < 0 ||
                x[i].SetCacheLimit({CacheModeT::kBytes, bound}) < 0 || InsertAll(x[i], items) < 0)
                return E_FAIL;
        return S_OK;
    }
};

// The fetch ahead of a rectangle walk's leaves changes nothing: two indexes built alike, one
// walked with it and one without, under a cache bound that drops parsed sets all the time,
// with inserts between the searches, hand out the same hits in the same order, parse the
// same sets (counted) and keep the same number of them after every search; with the bound
// that keeps every set, a repeated pass over the windows parses none, and each search
// returns what brute force does.
TEST(QuadTreeCache, LeafPrefetchChangesNoHitParseOrKeptSet) {
    const bool was = SetLeafPrefetch(true);
    for (const uint64_t bound : {24u << 10, 96u << 10, 160u << 10}) {
        TwinIndexesT t;
        const auto items = SeededMix(900, 81, 300, 82);
        ASSERT_EQ(t.Build(items, bound), S_OK);
        QuadTreeIndexC(&x)[2] = t.x;
        auto model = ModelOf(items);
        auto parses = [&](int i) {
            auto* b = x[i].GetBody();
            return b->pPointSets->GetParseCount() + b->pRectSets->GetParseCount();
        };
        auto kept = [&](int i) { return x[i].GetBody()->pRectSets->GetParsedSetCount(); };
        std::mt19937 rng(83);
        std::uniform_real_distribution<double> u(0, 1000), side(10, 300);
        const uint64_t before = parses(0);
        size_t hits = 0;
        uint32_t next = 20000;
        for (int step = 0; step < 300; ++step) {
            if (step % 10 == 9) {
                const double x0 = 2500000 + u(rng), y0 = 5600000 + u(rng);
                const ItemT it{4, next++, 0, x0, y0, x0 + side(rng) / 20, y0 + side(rng) / 20};
                for (auto& one : x) ASSERT_EQ(InsertItem(one, it), S_OK);
                model[{it.type, it.k1, it.k2}] = it;
            }
            const double x0 = 2500000 + u(rng), y0 = 5600000 + u(rng), d = side(rng);
            const double w[4] = {x0, y0, x0 + d, y0 + d};
            const uint32_t mask = step % 3 ? 4u : 31u;
            const bool reuse = step % 2 == 0;
            WalkT got[2];
            for (int i = 0; i < 2; ++i) {
                SetLeafPrefetch(i == 0);
                got[i] = SearchWalk(x[i], mask, w, reuse);
            }
            ASSERT_EQ(got[0], got[1]) << "bound " << bound << " step " << step;
            ASSERT_EQ(parses(0), parses(1)) << "bound " << bound << " step " << step;
            ASSERT_EQ(kept(0), kept(1)) << "bound " << bound << " step " << step;
            hits += got[0].hits.size();
        }
        EXPECT_GT(hits, 3000u);
        EXPECT_GT(parses(0) - before, 500u) << bound;  // the bound drops parsed sets all the time
        // Every set kept: the second pass over the windows parses nothing.
        SetLeafPrefetch(true);
        ASSERT_EQ(x[0].SetCacheLimit(CacheLimitT{}), S_OK);
        std::vector<std::array<double, 4>> windows;
        for (int n = 0; n < 40; ++n) {
            const double x0 = 2500000 + u(rng), y0 = 5600000 + u(rng), d = side(rng);
            windows.push_back({x0, y0, x0 + d, y0 + d});
        }
        for (const auto& w : windows) WindowSearch(x[0], 4, w[0], w[1], w[2], w[3], true);
        const uint64_t warm = parses(0);
        for (const auto& w : windows)
            EXPECT_EQ(WindowSearch(x[0], 4, w[0], w[1], w[2], w[3], true), Brute(model, 4, w[0], w[1], w[2], w[3]));
        EXPECT_EQ(parses(0), warm);
    }
    SetLeafPrefetch(was);
}

// The fetch ahead keeps the use order of the kept sets: it fetches the sets of leaves a walk
// may never enter (a walk left after a few hits, or before its first), so a fetch that
// stamped them would keep them past sets used later. Two indexes built alike, walked alike
// with the fetch on and off, some walks left part way and some with an insert between two
// steps, then probed alike leaf by leaf with small windows: each probe parses the same sets
// in both (the same sets kept, dropped in the same order).
TEST(QuadTreeCache, LeafPrefetchKeepsTheUseOrderOfKeptSets) {
    const bool was = SetLeafPrefetch(true);
    for (const uint64_t bound : {32u << 10, 80u << 10}) {
        TwinIndexesT t;
        ASSERT_EQ(t.Build(SeededMix(1500, 91, 0, 92), bound), S_OK);
        QuadTreeIndexC(&x)[2] = t.x;
        auto parses = [&](int i) { return x[i].GetBody()->pRectSets->GetParseCount(); };
        std::mt19937 rng(93);
        std::uniform_real_distribution<double> u(0, 700), side(200, 1000);
        uint32_t next = 30000;
        size_t left = 0;
        for (int step = 0; step < 80; ++step) {
            const double x0 = 2500000 + u(rng), y0 = 5600000 + u(rng), d = side(rng);
            EnvelopeC e;
            e.Set2D(x0, y0, x0 + d, y0 + d);
            // Hits taken before the walk is left (0: left at its start), or all of them.
            const size_t take = step % 4 == 3 ? SIZE_MAX : rng() % 40;
            const bool insert = step % 3 == 1;
            const double ix = 2500000 + u(rng), iy = 5600000 + u(rng);
            const ItemT it{4, next++, 0, ix, iy, ix + 2, iy + 2};
            std::vector<HitT> got[2];
            for (int i = 0; i < 2; ++i) {
                SetLeafPrefetch(i == 0);
                QuadTreeSearchC s;
                ASSERT_EQ(QuadTreeSearchC::Create(s), S_OK);
                RefPtrC<QuadTreeObjectC> item;
                if (x[i].Search(4, e, s) < 0) continue;
                while (got[i].size() < take && s.Next(item, 0, true) == S_OK) {
                    got[i].push_back(HitOf(*item));
                    if (insert && got[i].size() == 5) ASSERT_EQ(InsertItem(x[i], it), S_OK);
                }
            }
            left += take != SIZE_MAX && got[0].size() == take;
            ASSERT_EQ(got[0], got[1]) << "bound " << bound << " step " << step;
            ASSERT_EQ(parses(0), parses(1)) << "bound " << bound << " step " << step;
        }
        EXPECT_GT(left, 40u) << bound;
        SetLeafPrefetch(false);
        int differ = 0;
        for (double py = 0; py < 1000; py += 40)
            for (double px = 0; px < 1000; px += 40) {
                const uint64_t p0 = parses(0), p1 = parses(1);
                for (int i = 0; i < 2; ++i)
                    WindowSearch(x[i], 4, 2500000 + px, 5600000 + py, 2500000 + px + 1, 5600000 + py + 1, true);
                differ += parses(0) - p0 != parses(1) - p1;
            }
        EXPECT_EQ(differ, 0) << bound;
    }
    SetLeafPrefetch(was);
}

namespace {

// Seeded items on a 10 m square and a 1 mm grid, a few of them twice on one spot: points,
// rectangles or both.
std::vector<ItemT> GridItems(int kind, uint32_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> u(0, 10000), w(0, 30), pick(0, 9);
    std::vector<ItemT> v;
    for (uint32_t k = 1; k <= n; ++k) {
        const bool rect = kind == 2 || (kind == 3 && pick(rng) < 3);
        ItemT i{rect ? 4 : 1, k, k % 7, 2500000 + u(rng) * 1e-3, 5600000 + u(rng) * 1e-3, 0, 0};
        if (!v.empty() && pick(rng) == 0) {
            i.x0 = v.back().x0;  // the spot of the item before
            i.y0 = v.back().y0;
        }
        i.x1 = rect ? i.x0 + w(rng) * 1e-3 : i.x0;
        i.y1 = rect ? i.y0 + w(rng) * 1e-3 : i.y0;
        v.push_back(i);
    }
    return v;
}

// Every object record of a data file by id (ids 1 up to a long run of misses), with its
// content and its children's ids.
std::map<int32_t, std::vector<uint8_t>> StoredObjects(const std::string& path) {
    std::map<int32_t, std::vector<uint8_t>> m;
    DataFileC f(path.c_str());
    for (int32_t id = 1, misses = 0; misses < 500; ++id) {
        DataObjectC o;
        if (o.Load(id, &f) < 0) {
            ++misses;
            continue;
        }
        misses = 0;
        std::vector<uint8_t>& b = m[id];
        b.assign(o.GetData(), o.GetData() + o.GetLength());
        DataObjectLinkIterC it;
        if (it.Init(o.GetState(), 3, id) >= 0)
            for (DataObjectC c; it.Next(c) == S_OK;) {
                uint8_t k[4];
                BSS::UTI::EncodeI32(k, c.GetId());
                b.insert(b.end(), k, k + 4);
            }
    }
    f.Close();
    return m;
}

// FNV-1a over ids, lengths and bytes.
uint64_t Digest(const std::map<int32_t, std::vector<uint8_t>>& m) {
    uint64_t h = 14695981039346656037ull;
    auto mix = [&](const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    for (const auto& [id, b] : m) {
        uint8_t k[8];
        BSS::UTI::EncodeI32(k, id);
        BSS::UTI::EncodeU32(k + 4, uint32_t(b.size()));
        mix(k, 8);
        mix(b.data(), b.size());
    }
    return h;
}

// The path of the point rule in words from the root, over the node objects: the nodes
// passed, and the leaf.
struct PointRuleWalkT {
    std::vector<uint32_t> nodes;
    PointLeafT leaf;
};
PointRuleWalkT PointRuleWalk(const QuadTreeNodeManagerC& m, uint32_t root, double x, double y) {
    PointRuleWalkT w;
    for (uint32_t at = root; w.nodes.size() <= m.GetNodeCount();) {
        w.nodes.push_back(at);
        const QuadTreeNodeC* n = m.GetNodeAt(at);
        const bool east = x > n->m_dCX;
        const bool north = east ? y >= n->m_dCY : !(y < n->m_dCY);
        const int q = east ? (north ? 1 : 2) : (north ? 0 : 3);
        const _ITEMID& c = n->m_aChildren[q];
        if (static_cast<int32_t>(c.m_ulKey1) > 0) {
            w.leaf.ulNode = at, w.leaf.iQuad = q, w.leaf.ulKey1 = c.m_ulKey1, w.leaf.ulKey2 = c.m_ulKey2;
            w.leaf.bFound = true;
            break;
        }
        if (c.m_ulKey1 != 0 || c.m_ulKey2 == 0) break;
        at = c.m_ulKey2 - 1;
    }
    return w;
}

}  // namespace

// InsertMany and Save store what inserting one by one and saving stores, record for record
// and byte for byte (the bytes behind a set's count included), in every cache setting; and
// the records of both are those the record-by-record set code wrote before the bulk path
// went straight into the slots (their digests, taken from that code).
TEST(QuadTreeBulkInsert, StoresWhatOneByOneStores) {
    struct CaseT {
        const char* name;
        int kind;  // 1 points, 2 rectangles, 3 both
        uint32_t capacity;
        CacheLimitT limit;
        uint64_t digest;
    };
    const CaseT cases[] = {
        {"points, capacity 28, kept by bytes", 1, 28, CacheLimitT{}, 0x81a429fd39a69784},
        {"points, capacity 4, kept by bytes", 1, 4, CacheLimitT{}, 0x79d6e3480004d68c},
        {"points, capacity 4, seven objects", 1, 4, kSevenObjectCache, 0x79d6e3480004d68c},
        {"points, capacity 4, 96 KiB", 1, 4, {CacheModeT::kBytes, 96 << 10}, 0x79d6e3480004d68c},
        {"rectangles, capacity 8, kept by bytes", 2, 8, CacheLimitT{}, 0xcbfa361e9d253ccf},
        {"both, capacity 5, 96 KiB", 3, 5, {CacheModeT::kBytes, 96 << 10}, 0x5682e80d126ac975},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirC dir;
        const auto items = GridItems(c.kind, 4000, 21);
        auto build = [&](const std::string& path, bool bulk) {
            DataFileC f;
            QuadTreeIndexC x;
            ASSERT_EQ(NewIndexFile(f, x, path), S_OK);
            ASSERT_EQ(x.SetCacheLimit(c.limit), S_OK);
            ASSERT_EQ(x.SetCapacity(1, c.capacity), S_OK);
            ASSERT_EQ(x.SetCapacity(30, c.capacity), S_OK);
            if (bulk) {
                ASSERT_EQ(InsertAll(x, items), S_OK);
            } else {
                for (const ItemT& i : items) ASSERT_EQ(InsertItem(x, i), S_OK);
            }
            int32_t id = 0;
            ASSERT_EQ(x.Save(nullptr, &id), S_OK);
            ASSERT_EQ(x.GetCount(), items.size());
            QuadTreeIndexC::Destroy(x);
            ASSERT_EQ(f.Close(), S_OK);
        };
        build(dir.Path("bulk.gdf"), true);
        build(dir.Path("one.gdf"), false);
        const auto bulk = StoredObjects(dir.Path("bulk.gdf")), one = StoredObjects(dir.Path("one.gdf"));
        EXPECT_GT(bulk.size(), 10u);
        ASSERT_EQ(bulk.size(), one.size());
        size_t differ = 0;
        for (const auto& [id, b] : bulk) {
            auto it = one.find(id);
            differ += (it == one.end() || it->second != b) ? 1 : 0;
        }
        EXPECT_EQ(differ, 0u) << "records that differ";
        EXPECT_EQ(Digest(bulk), c.digest);
    }
}

// InsertMany finds the leaves of the next points ahead, several side by side, and an insert
// takes its leaf from there only while the tree has the shape it was found in: after a split,
// a new set or a grown root the points behind it descend again. Points at random, with runs
// on one spot and points far outside the tree that make it grow, at a capacity that splits in
// nearly every run and at the default one, with few sets and with as many as make the
// look-ahead fetch their slots: the file holds what inserting one by one stores,
// a window over everything returns every point, and most inserts took their leaf from the
// look-ahead (one by one, none did).
TEST(QuadTreeBulkInsert, LeavesFoundAheadGiveTheOneByOneIndex) {
    struct CaseT {
        const char* name;
        uint32_t capacity;
        uint32_t count;
        double minAhead;  // of the points, at least this share took a leaf found ahead
    };
    const CaseT cases[] = {
        // A split or a new set sends only the points whose leaf it changed to a descent of
        // their own (2,793, 5,802 and 39,631 took a leaf found ahead when this was written).
        {"capacity 4, splits in nearly every run", 4, 3000, 0.9},
        {"capacity 28", 28, 6000, 0.95},
        // Enough sets for the look-ahead to fetch their slots (more than 64 collections).
        {"capacity 28, sets fetched ahead", 28, 40000, 0.97},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        auto items = GridItems(1, c.count, 47);
        for (size_t i = 0; i < items.size(); i += 997) {  // far outside: the root grows
            items[i].x0 = items[i].x1 = items[i].x0 + 1e4 * double(i % 3 + 1);
            items[i].y0 = items[i].y1 = items[i].y0 - 5e3 * double(i % 2 + 1);
        }
        TempDirC dir;
        PointDescentCountsT used[2];
        for (const bool bulk : {true, false}) {
            SCOPED_TRACE(bulk ? "InsertMany" : "one by one");
            DataFileC f;
            QuadTreeIndexC x;
            ASSERT_EQ(NewIndex(f, x, dir.Path(bulk ? "bulk.gdf" : "one.gdf"), c.capacity, 8), S_OK);
            const PointDescentCountsT before = PointDescentCounts();
            if (bulk) {
                ASSERT_EQ(InsertAll(x, items), S_OK);
            } else {
                for (const ItemT& i : items) ASSERT_EQ(InsertItem(x, i), S_OK);
            }
            used[bulk].ullAhead = PointDescentCounts().ullAhead - before.ullAhead;
            used[bulk].ullSerial = PointDescentCounts().ullSerial - before.ullSerial;
            EXPECT_EQ(WindowSearch(x, 1, -1e9, -1e9, 1e9, 1e9, true), Brute(ModelOf(items), 1, -1e9, -1e9, 1e9, 1e9));
            int32_t id = 0;
            ASSERT_EQ(x.Save(nullptr, &id), S_OK);
            QuadTreeIndexC::Destroy(x);
            ASSERT_EQ(f.Close(), S_OK);
        }
        EXPECT_EQ(StoredObjects(dir.Path("bulk.gdf")), StoredObjects(dir.Path("one.gdf")));
        EXPECT_EQ(used[false].ullAhead, 0u);
        EXPECT_GE(used[false].ullSerial, c.count);
        EXPECT_GE(double(used[true].ullAhead), c.minAhead * c.count);
        // Every insert took one leaf: found ahead, or by its own descent.
        EXPECT_GE(used[true].ullAhead + used[true].ullSerial, c.count);
        EXPECT_LE(used[true].ullAhead, c.count);
    }
}

// The node manager's shape version moves with every change that can turn a descent off a
// path it took (the root, a node's centre or size, a child that referred to a node) and not
// with a new node nobody refers to yet or a child that was a set or empty: a leaf found ahead
// then stays usable while its own child is as it was.
TEST(QuadTreeBulkInsert, ShapeVersionMovesWithWhatDescentsFollow) {
    auto node = [](double cx, double cy, double size) {
        QuadTreeNodeC n;
        n.m_dCX = cx, n.m_dCY = cy, n.m_dSize = size;
        return n;
    };
    struct CaseT {
        const char* name;
        std::function<void(QuadTreeNodeManagerC&)> change;
        bool moves;
    };
    // Node 0 changed by f.
    auto edit = [](std::function<void(QuadTreeNodeC&)> f) {
        return [f](QuadTreeNodeManagerC& m) {
            QuadTreeNodeC n = *m.GetNodeAt(0);
            f(n);
            m.SetNode(0, n);
        };
    };
    auto child = [&](int q, _ITEMID id) { return edit([=](QuadTreeNodeC& n) { n.SetChild(q, id); }); };
    const CaseT cases[] = {
        {"a new node", [&](QuadTreeNodeManagerC& m) { m.AddNode(node(1, 1, 2)); }, false},
        {"an empty child becomes a set", child(3, _ITEMID(9, 1)), false},
        {"a set becomes a node", child(0, _ITEMID(0, 2)), false},
        {"a node child becomes a set", child(1, _ITEMID(7, 3)), true},
        {"a node child refers to another node", child(1, _ITEMID(0, 1)), true},
        {"the centre moves", edit([](QuadTreeNodeC& n) { n.m_dCX += 1e-9; }), true},
        {"the size changes", edit([](QuadTreeNodeC& n) { n.m_dSize *= 2; }), true},
        {"the same node again", [](QuadTreeNodeManagerC& m) { m.SetNode(0, *m.GetNodeAt(0)); }, false},
        {"the root", [](QuadTreeNodeManagerC& m) { m.SetRootIndex(1); }, true},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        QuadTreeNodeManagerC m;
        QuadTreeNodeC root = node(0, 0, 8);
        root.SetChild(0, _ITEMID(5, 1));  // a set
        root.SetChild(1, _ITEMID(0, 2));  // node 1
        m.AddNode(root);
        m.AddNode(node(2, 2, 4));
        ASSERT_EQ(m.SetRootIndex(0), S_OK);
        const uint64_t before = m.GetShapeVersion();
        c.change(m);
        EXPECT_EQ(m.GetShapeVersion() != before, c.moves);
    }
}

// A point on the root's west or north edge lies in the root's closed square, so its leaf is
// found ahead; a point before it in the list that grows the root towards that side puts the
// new root's centre line through it, and the point rule then sends it to an empty quadrant of
// the new root. The leaf found ahead still holds the set it found, so only the shape version
// tells that it is no longer the point's: the file holds what inserting one by one stores.
TEST(QuadTreeBulkInsert, AGrownRootSendsAnEdgePointFoundAheadElsewhere) {
    struct CaseT {
        const char* name;
        // The point that grows the root and the edge point, as (x, y) in units of the root's
        // size from its south-west corner.
        double growX, growY, edgeX, edgeY;
    };
    const CaseT cases[] = {
        {"west edge, the root grows west", -0.5, 0.25, 0, 0.75},
        {"north edge, the root grows north", 0.25, 1.5, 0.75, 1},
    };
    const auto first = GridItems(1, 60, 13);
    auto more = GridItems(1, 14, 14);
    for (ItemT& i : more) i.k1 += 1000;
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirC dir;
        for (const bool bulk : {true, false}) {
            DataFileC f;
            QuadTreeIndexC x;
            ASSERT_EQ(NewIndex(f, x, dir.Path(bulk ? "bulk.gdf" : "one.gdf"), 4, 8), S_OK);
            for (const ItemT& i : first) ASSERT_EQ(InsertItem(x, i), S_OK);
            EnvelopeC e;
            ASSERT_EQ(x.GetExtent(e), S_OK);
            const double x0 = e.GetMinX(), y0 = e.GetMinY(), s = e.GetMaxX() - x0;
            auto at = [&](uint32_t k, double u, double v) {
                return ItemT{1, k, 0, u == 0 ? x0 : x0 + u * s, v == 1 ? e.GetMaxY() : y0 + v * s, 0, 0};
            };
            // The grower first in the first run of eight, the edge point first in the second.
            std::vector<ItemT> list{at(2001, c.growX, c.growY)};
            list.insert(list.end(), more.begin(), more.begin() + 7);
            list.push_back(at(2002, c.edgeX, c.edgeY));
            list.insert(list.end(), more.begin() + 7, more.end());
            for (ItemT& i : list) i.x1 = i.x0, i.y1 = i.y0;
            if (bulk) {
                ASSERT_EQ(InsertAll(x, list), S_OK);
            } else {
                for (const ItemT& i : list) ASSERT_EQ(InsertItem(x, i), S_OK);
            }
            int32_t id = 0;
            ASSERT_EQ(x.Save(nullptr, &id), S_OK);
            QuadTreeIndexC::Destroy(x);
            ASSERT_EQ(f.Close(), S_OK);
        }
        EXPECT_EQ(StoredObjects(dir.Path("bulk.gdf")), StoredObjects(dir.Path("one.gdf")));
    }
}

// The first item InsertMany refuses ends it with its status: the items before it stay
// inserted and counted (a window over all returns exactly them), nothing of it or after it.
// Though InsertMany finds the leaves of the points ahead, it reads its list no further than
// that item: the entries behind it point into a page that may not be read. The item stands
// at the edges of the runs of eight points found ahead and behind a mix of both kinds.
TEST(QuadTreeBulkInsert, FirstRefusedItemEndsTheRun) {
    const long page = ::sysconf(_SC_PAGESIZE);
    void* guard = ::mmap(nullptr, size_t(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(guard, MAP_FAILED);
    const auto* unreadable = static_cast<const QuadTreeObjectC*>(guard);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    QuadTreePointC nanX(nan, 5600001), infY(2500001, inf), asRect(2500002, 5600002);
    asRect.m_lType = QT_RECT4;  // a point object that says it is a rectangle
    QuadTreeRectC infRect(2500000, 5600000, inf, 5600001);
    // A point of a class of its own, with finite coordinates, that says it is not valid.
    struct RefusedPointT : QuadTreePointC {
        RefusedPointT(double x, double y) : QuadTreePointC(x, y) {}
        bool IsValid() const override { return false; }
    };
    const RefusedPointT refused(2500003, 5600003);
    struct CaseT {
        const char* name;
        const QuadTreeObjectC* bad;
        StatusT hr;
    };
    const CaseT cases[] = {
        {"null", nullptr, E_POINTER},
        {"point of a class that says it is not valid", &refused, E_INVALIDARG},
        {"point with NaN x", &nanX, E_INVALIDARG},
        {"point with infinite y", &infY, E_INVALIDARG},
        {"point typed as rectangle", &asRect, E_INVALIDARG},
        {"rectangle with infinite corner", &infRect, E_INVALIDARG},
    };
    struct PlaceT {
        std::vector<ItemT> items;
        std::vector<size_t> at;  // how many of the items stand before the refused one
    };
    const PlaceT places[] = {
        {GridItems(1, 40, 9), {0, 1, 7, 8, 9, 16, 23, 40}},
        {GridItems(3, 600, 5), {450}},
    };
    for (const CaseT& c : cases)
        for (const PlaceT& p : places)
            for (const size_t k : p.at) {
                SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(k));
                TempDirC dir;
                DataFileC f;
                QuadTreeIndexC x;
                ASSERT_EQ(NewIndex(f, x, dir.Path("r.gdf"), 4, 6), S_OK);
                const std::vector<ItemT> before(p.items.begin(), p.items.begin() + k);
                BatchT batch(before);
                batch.list.push_back(c.bad);
                batch.list.insert(batch.list.end(), 20, unreadable);
                EXPECT_EQ(batch.InsertInto(x), c.hr);
                EXPECT_EQ(x.GetCount(), k);
                EXPECT_EQ(WindowSearch(x, 1 | 4, 2499999, 5599999, 2500011, 5600011, true),
                          Brute(ModelOf(before), 1 | 4, 2499999, 5599999, 2500011, 5600011));
            }
    ::munmap(guard, size_t(page));
}

// The writes a bulk insert and its save make, object by object in their order, are those of
// the record-by-record set code (their digest, taken from that code), whether the cache holds
// every collection a split meets, holds some of them (96 KiB: the order in which a split last
// uses its sets' collections decides which one is written out next) or so few that it writes
// one out and loads it again in the middle of a split; InsertMany and inserting one by one
// make the same writes.
TEST(QuadTreeBulkInsert, WritesWhatTheRecordByRecordCodeWrites) {
    struct CaseT {
        const char* name;
        int kind;  // 1 points, 3 points and rectangles
        uint32_t capacity;
        CacheLimitT limit;
        uint32_t count;
        uint64_t writes, objects;
    };
    const CaseT cases[] = {
        {"points, capacity 4, kept by bytes", 1, 4, CacheLimitT{}, 1500, 0x0d9cc720a6136576, 0x678d114b2051d46c},
        {"points, capacity 4, seven objects", 1, 4, kSevenObjectCache, 1500, 0x6058c74d416fa216, 0x678d114b2051d46c},
        {"points, capacity 4, 40 KiB", 1, 4, {CacheModeT::kBytes, 40 << 10}, 1500, 0x9790cbbd3fa4daae, 0x678d114b2051d46c},
        {"points, capacity 28, 8 KiB", 1, 28, {CacheModeT::kBytes, 8 << 10}, 1500, 0x1aacf8bfd77de360, 0x2861a3402360f823},
        {"points, capacity 4, 96 KiB", 1, 4, {CacheModeT::kBytes, 96 << 10}, 4000, 0x7c4453653c4dcd13,
         0xdd6e0aff1bd91ff1},
        {"both, capacity 5, 40 KiB", 3, 5, {CacheModeT::kBytes, 40 << 10}, 1500, 0x9743a04d9f84aacf, 0x2bc496eec30d21d4},
    };
    struct WritesT {
        uint64_t h = 14695981039346656037ull;
        uint32_t n = 0;
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        const auto items = GridItems(c.kind, c.count, 33);
        for (const bool bulk : {true, false}) {
            SCOPED_TRACE(bulk ? "InsertMany" : "one by one");
            TempDirC dir;
            WritesT w;
            {
                DataFileC f;
                QuadTreeIndexC x;
                ASSERT_EQ(NewIndexFile(f, x, dir.Path("w.gdf")), S_OK);
                ASSERT_EQ(x.SetCacheLimit(c.limit), S_OK);
                ASSERT_EQ(x.SetCapacity(1, c.capacity), S_OK);
                ASSERT_EQ(x.SetCapacity(30, c.capacity), S_OK);
                DataFileCounts().pContext = &w;
                DataFileCounts().pfnOnWrite = [](void* p, int32_t id, uint32_t n) {
                    auto& s = *static_cast<WritesT*>(p);
                    uint8_t k[8];
                    BSS::UTI::EncodeI32(k, id);
                    BSS::UTI::EncodeU32(k + 4, n);
                    for (uint8_t b : k) s.h = (s.h ^ b) * 1099511628211ull;
                    ++s.n;
                };
                StatusT hr = S_OK;
                if (bulk) {
                    hr = InsertAll(x, items);
                } else {
                    for (size_t i = 0; i < items.size() && hr == S_OK; ++i) hr = InsertItem(x, items[i]);
                }
                int32_t id = 0;
                const StatusT hrSave = x.Save(nullptr, &id);
                DataFileCounts().pfnOnWrite = nullptr;
                ASSERT_EQ(hr, S_OK);
                ASSERT_EQ(hrSave, S_OK);
                QuadTreeIndexC::Destroy(x);
                ASSERT_EQ(f.Close(), S_OK);
            }
            EXPECT_EQ(w.h, c.writes) << w.n << " writes";
            EXPECT_EQ(Digest(StoredObjects(dir.Path("w.gdf"))), c.objects);
        }
    }
}

// The whole table file a bulk insert and its save leave, byte for byte (its digest, taken
// before the record tree's splits looked up a parent's pointer to the split node from its
// last entry and stopped clearing the node copies they fill at once): the sets' records go
// into the middle of the record tree (behind them lie the empty records of the collections
// made later), so their leaves split into halves and their separators go in next to every
// kind of pointer of their parents, across parents that split themselves.
TEST(QuadTreeBulkInsert, LeavesTheTableFileBytesAsBefore) {
    struct CaseT {
        const char* name;
        int kind;  // 1 points, 2 rectangles, 3 both
        uint32_t count, capacity;
        size_t bytes;
        uint64_t digest;
    };
    const CaseT cases[] = {
        {"10^4 points, capacity 28", 1, 10000, 28, 1895424, 0xe9cc17ac9ba10282},
        {"3000 rectangles, capacity 8", 2, 3000, 8, 615424, 0xf64c2253a9255ea9},
        {"6000 of both, capacity 5", 3, 6000, 5, 1168384, 0x743623475d8b8a66},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirC dir;
        const std::string path = dir.Path("t.gdf");
        {
            DataFileC f;
            QuadTreeIndexC x;
            ASSERT_EQ(NewIndexFile(f, x, path), S_OK);
            ASSERT_EQ(x.SetCapacity(1, c.capacity), S_OK);
            ASSERT_EQ(x.SetCapacity(30, c.capacity), S_OK);
            ASSERT_EQ(InsertAll(x, GridItems(c.kind, c.count, 41)), S_OK);
            int32_t id = 0;
            ASSERT_EQ(x.Save(nullptr, &id), S_OK);
            QuadTreeIndexC::Destroy(x);
            ASSERT_EQ(f.Close(), S_OK);
        }
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        uint64_t h = 14695981039346656037ull;
        for (char ch : b) h = (h ^ static_cast<uint8_t>(ch)) * 1099511628211ull;
        EXPECT_EQ(b.size(), c.bytes);
        EXPECT_EQ(h, c.digest);
    }
}

// The save after a bulk insert rewrites the empty records of the set collections among the
// other records: the leaf that a record's parts go into is held from part to part, so that
// each block of the record tree the save makes costs a few block writes, and the close
// writes the file in a few long runs (the test above
// holds the bytes the save leaves, and a fresh index loaded from the closed file counts
// every item), where a put of every part into the cache costs about 6.
TEST(QuadTreeBulkInsert, SaveWritesEachNewBlockAFewTimesAndTheCloseInRuns) {
    for (const int kind : {1, 2}) {
        SCOPED_TRACE(kind == 1 ? "points" : "rectangles");
        TempDirC dir;
        const std::string path = dir.Path("t.gdf");
        const auto items = GridItems(kind, 10000, 43);
        int32_t id = 0;
        {
            DataFileC f;
            QuadTreeIndexC x;
            ASSERT_EQ(NewIndexFile(f, x, path), S_OK);
            ASSERT_EQ(InsertAll(x, items), S_OK);
            KS7_TABLE* t = f.GetState()->m_pTable.get();
            const uint64_t changes = t->blockChanges, held = KS7_TreeCounters().heldParts;
            const int32_t blocks = t->blocksUsed;
            ASSERT_EQ(x.Save(nullptr, &id), S_OK);
            const uint64_t written = t->blockChanges - changes;
            const int32_t made = t->blocksUsed - blocks;
            EXPECT_GT(made, 500);
            EXPECT_GT(KS7_TreeCounters().heldParts - held, uint64_t(made));
            EXPECT_LE(written, 4 * uint64_t(made)) << written << " block writes for " << made << " blocks";
            QuadTreeIndexC::Destroy(x);
            // The close writes every block, those its cache held dirty among them, in runs of
            // 256 neighbouring pages, then the header, and syncs once.
            const int32_t inFile = t->blocksInFile;
            const KS7_IOSTATS io = KS7_IoStats();
            ASSERT_EQ(f.Close(), S_OK);
            EXPECT_LE(KS7_IoStats().fileWrites - io.fileWrites, uint64_t(inFile / 256 + 3));
            EXPECT_EQ(KS7_IoStats().fileSyncs - io.fileSyncs, 1u);
        }
        DataFileC f(path.c_str());
        ASSERT_EQ(f.Open(), S_OK);
        QuadTreeIndexC y;
        ASSERT_EQ(QuadTreeIndexC::Create(y, nullptr), S_OK);
        ASSERT_EQ(y.Load(id, &f), S_OK);
        EXPECT_EQ(y.GetCount(), items.size());
        QuadTreeIndexC::Destroy(y);
    }
}

// The compact copy of the nodes that the insert's descent reads equals the nodes after
// every kind of change: inserts that split and grow (points and rectangles, bulk and one by
// one), removes, and a load of the saved index.
TEST(QuadTreeBulkInsert, DescentCopyEqualsTheNodes) {
    auto same = [](const QuadTreeNodeManagerC& m) {
        size_t differ = 0;
        for (uint32_t i = 0; i < m.GetNodeCount(); ++i) {
            const QuadTreeNodeC* n = m.GetNodeAt(i);
            const QuadTreeNodeManagerC::DescentT* d = m.GetDescentAt(i);
            bool ok = d && std::memcmp(&d->dCX, &n->m_dCX, 8) == 0 && std::memcmp(&d->dCY, &n->m_dCY, 8) == 0;
            for (int q = 0; q < 4 && ok; ++q)
                ok = d->aKeys[q][0] == n->m_aChildren[q].m_ulKey1 && d->aKeys[q][1] == n->m_aChildren[q].m_ulKey2;
            // The steps by side of the centre lines (east, north): west-south is quadrant 3,
            // west-north 0, east-south 2, east-north 1.
            const struct {
                bool bEast, bNorth;
                int q;
            } kCells[] = {{false, false, 3}, {false, true, 0}, {true, false, 2}, {true, true, 1}};
            for (const auto& c : kCells) {
                const _ITEMID& k = n->m_aChildren[c.q];
                const uint32_t want = static_cast<int32_t>(k.m_ulKey1) > 0 ? QuadTreeNodeManagerC::kSetStep
                                      : k.m_ulKey1 == 0 && k.m_ulKey2 != 0 ? k.m_ulKey2 - 1
                                                                           : QuadTreeNodeManagerC::kStopStep;
                ok = ok && d->aStep[2 * c.bEast + c.bNorth] == want;
                // A point just off the centre on that side is sent to that quadrant.
                const double x = c.bEast ? std::nextafter(n->m_dCX, HUGE_VAL) : n->m_dCX;
                const double y = c.bNorth ? n->m_dCY : std::nextafter(n->m_dCY, -HUGE_VAL);
                ok = ok && CellQuadrant(PointCell(x, y, n->m_dCX, n->m_dCY)) == c.q;
            }
            differ += ok ? 0 : 1;
        }
        return differ == 0 && m.GetDescentAt(m.GetNodeCount()) == nullptr;
    };
    TempDirC dir;
    DataFileC f;
    QuadTreeIndexC x;
    ASSERT_EQ(NewIndex(f, x, dir.Path("d.gdf"), 4, 4), S_OK);
    const auto items = GridItems(3, 1200, 7);
    const std::vector<ItemT> first(items.begin(), items.begin() + 800);
    ASSERT_EQ(InsertAll(x, first), S_OK);
    for (size_t i = 800; i < items.size(); ++i) ASSERT_EQ(InsertItem(x, items[i]), S_OK);
    auto* b = x.GetBody();
    ASSERT_GT(b->pPointNodes->GetNodeCount(), 20u);
    ASSERT_GT(b->pRectNodes->GetNodeCount(), 20u);
    EXPECT_TRUE(same(*b->pPointNodes));
    EXPECT_TRUE(same(*b->pRectNodes));
    for (size_t i = 0; i < items.size(); i += 3) ASSERT_EQ(RemoveItem(x, items[i]), S_OK);
    EXPECT_TRUE(same(*b->pPointNodes));
    EXPECT_TRUE(same(*b->pRectNodes));
    int32_t id = 0;
    ASSERT_EQ(x.Save(nullptr, &id), S_OK);
    QuadTreeIndexC y;
    ASSERT_EQ(QuadTreeIndexC::Create(y, nullptr), S_OK);
    ASSERT_EQ(y.Load(id, &f), S_OK);
    EXPECT_EQ(y.GetBody()->pPointNodes->GetNodeCount(), b->pPointNodes->GetNodeCount());
    EXPECT_TRUE(same(*y.GetBody()->pPointNodes));
    EXPECT_TRUE(same(*y.GetBody()->pRectNodes));
    // Loaded again over a tree that grew since the save: the saved nodes replace the grown
    // ones in both forms.
    const uint32_t ulSaved = b->pPointNodes->GetNodeCount();
    auto more = GridItems(3, 600, 8);
    for (ItemT& i : more) i.k1 += 10000;
    ASSERT_EQ(InsertAll(x, more), S_OK);
    ASSERT_GT(b->pPointNodes->GetNodeCount(), ulSaved);
    ASSERT_EQ(x.Load(id, &f), S_OK);
    EXPECT_EQ(b->pPointNodes->GetNodeCount(), ulSaved);
    EXPECT_TRUE(same(*b->pPointNodes));
    EXPECT_TRUE(same(*b->pRectNodes));
}

// The entry grid starts a descent only at a node on the path that the descent from the root
// takes: for points at random, on and an ulp beside every node's centre lines and on the
// cells' edges, the node it gives lies on the path of the rule in words (walked over the node
// objects), and the leaves found with it are the leaves of that walk. Nearly every item's spot
// starts below the root, and no cell is found twice while the tree stays as it is.
TEST(QuadTreeBulkInsert, EntryGridStartsDescentsOnTheirPath) {
    struct CaseT {
        const char* name;
        uint32_t capacity, count;
        bool grow;  // points far outside: the root grows
    };
    const CaseT cases[] = {
        {"capacity 8", 8, 3000, false},
        {"capacity 28, grown root", 28, 8000, true},
        {"capacity 100", 100, 20000, false},
    };
    const auto walk = PointRuleWalk;
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        auto items = GridItems(1, c.count, 91);
        if (c.grow)
            for (size_t i = 0; i < items.size(); i += 499) {
                items[i].x0 = items[i].x1 = items[i].x0 + 30 * double(i % 3 + 1);
                items[i].y0 = items[i].y1 = items[i].y0 - 20 * double(i % 2 + 1);
            }
        TempDirC dir;
        DataFileC f;
        QuadTreeIndexC x;
        ASSERT_EQ(NewIndex(f, x, dir.Path("g.gdf"), c.capacity, 8), S_OK);
        ASSERT_EQ(InsertAll(x, items), S_OK);
        PointTreeT t = x.GetBody()->PointTree();
        ASSERT_TRUE(t.bExtent);
        uint32_t root = 0;
        ASSERT_EQ(t.oNodes.GetRootIndex(&root), S_OK);
        const QuadTreeNodeC* r = t.oNodes.GetNodeAt(root);
        const double h = r->m_dSize / 2, x0 = r->m_dCX - h, y0 = r->m_dCY - h;
        // The probes: the items' own spots (where descents go), points at random in the
        // root's square, on and beside the centre lines of every node, on the edges of the
        // grid's cells.
        std::vector<std::pair<double, double>> probes;
        for (size_t i = 0; i < items.size(); i += 2) probes.push_back({items[i].x0, items[i].y0});
        const size_t ulSpots = probes.size();
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u(0, 1);
        for (int i = 0; i < 2000; ++i) probes.push_back({x0 + u(rng) * 2 * h, y0 + u(rng) * 2 * h});
        for (uint32_t i = 0; i < t.oNodes.GetNodeCount(); ++i) {
            const QuadTreeNodeC* n = t.oNodes.GetNodeAt(i);
            for (double dx : {n->m_dCX, std::nextafter(n->m_dCX, -HUGE_VAL), std::nextafter(n->m_dCX, HUGE_VAL)})
                for (double dy : {n->m_dCY, std::nextafter(n->m_dCY, -HUGE_VAL), std::nextafter(n->m_dCY, HUGE_VAL)})
                    probes.push_back({dx, dy});
        }
        const double w = 2 * h / PointEntryGridC::kCells;
        for (uint32_t i = 0; i <= PointEntryGridC::kCells; ++i)
            for (uint32_t j = 0; j <= PointEntryGridC::kCells; ++j) probes.push_back({x0 + i * w, y0 + j * w});
        PointEntryGridC grid;
        grid.Prepare(t, root);
        size_t below = 0, off = 0, differ = 0;
        std::vector<QuadTreePointC> points;
        for (size_t k = 0; k < probes.size(); ++k) {
            const auto [px, py] = probes[k];
            if (!(px >= x0 && px <= x0 + 2 * h && py >= y0 && py <= y0 + 2 * h)) continue;
            const PointRuleWalkT want = walk(t.oNodes, root, px, py);
            const uint32_t s = grid.StartFor(t, root, px, py);
            if (std::find(want.nodes.begin(), want.nodes.end(), s) == want.nodes.end()) ++off;
            if (k < ulSpots && s != root) ++below;
            points.emplace_back(px, py);
        }
        // The leaves, in runs as the look-ahead finds them, with the grid and against the walk.
        for (size_t k = 0; k < points.size(); k += kPointLeafBatch) {
            const QuadTreePointC* run[kPointLeafBatch];
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kPointLeafBatch, points.size() - k));
            for (uint32_t j = 0; j < n; ++j) run[j] = &points[k + j];
            PointLeafT got[kPointLeafBatch];
            FindPointLeaves(t, run, n, got, &grid);
            for (uint32_t j = 0; j < n; ++j) {
                const PointLeafT want = walk(t.oNodes, root, run[j]->m_dX, run[j]->m_dY).leaf;
                if (got[j].bFound != want.bFound ||
                    (want.bFound && (got[j].ulNode != want.ulNode || got[j].iQuad != want.iQuad ||
                                     got[j].ulKey1 != want.ulKey1 || got[j].ulKey2 != want.ulKey2)))
                    ++differ;
            }
        }
        EXPECT_EQ(off, 0u);
        EXPECT_EQ(differ, 0u);
        EXPECT_GT(below, ulSpots * 9 / 10);
        // Each cell found once; nothing again while the tree stays as it is.
        EXPECT_LE(grid.GetFills(), uint64_t(PointEntryGridC::kCells) * PointEntryGridC::kCells);
        const uint64_t fills = grid.GetFills();
        grid.Prepare(t, root);
        for (const QuadTreePointC& p : points) grid.StartFor(t, root, p.m_dX, p.m_dY);
        EXPECT_EQ(grid.GetFills(), fills);
        QuadTreeIndexC::Destroy(x);
        ASSERT_EQ(f.Close(), S_OK);
    }
}

// The entry grid's cells are found again when the tree's shape moves, though the root and the
// node count stay: once a node is cut off its parent (its child there becomes a set) or its
// parent's centre moves, no descent starts at it or in a region it had before.
TEST(QuadTreeBulkInsert, EntryGridIsFoundAgainWhenTheShapeMoves) {
    struct CaseT {
        const char* name;
        std::function<void(QuadTreeNodeC& parent, int q)> change;  // q: the quadrant of the node
    };
    const CaseT cases[] = {
        {"the node is cut off its parent", [](QuadTreeNodeC& p, int q) { p.SetChild(q, _ITEMID(9999, 1)); }},
        {"its parent's centre moves",
         [](QuadTreeNodeC& p, int) { p.m_dCX += p.m_dSize / 4, p.m_dCY -= p.m_dSize / 4; }},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirC dir;
        DataFileC f;
        QuadTreeIndexC x;
        ASSERT_EQ(NewIndex(f, x, dir.Path("s.gdf"), 8, 8), S_OK);
        ASSERT_EQ(InsertAll(x, GridItems(1, 3000, 17)), S_OK);
        PointTreeT t = x.GetBody()->PointTree();
        uint32_t root = 0;
        ASSERT_EQ(t.oNodes.GetRootIndex(&root), S_OK);
        const QuadTreeNodeC* r = t.oNodes.GetNodeAt(root);
        const double h = r->m_dSize / 2, x0 = r->m_dCX - h, y0 = r->m_dCY - h;
        std::mt19937 rng(8);
        std::uniform_real_distribution<double> u(0, 1);
        std::vector<std::pair<double, double>> probes;
        for (int i = 0; i < 4000; ++i) probes.push_back({x0 + u(rng) * 2 * h, y0 + u(rng) * 2 * h});
        // Descents start at the nodes the grid gives, all on their paths; the node most of
        // them start at below the root's children is the one changed.
        PointEntryGridC grid;
        grid.Prepare(t, root);
        std::map<uint32_t, size_t> starts;
        size_t off = 0;
        for (const auto& [px, py] : probes) {
            const uint32_t s = grid.StartFor(t, root, px, py);
            const auto path = PointRuleWalk(t.oNodes, root, px, py).nodes;
            if (std::find(path.begin(), path.end(), s) == path.end()) ++off;
            if (path.size() > 2 && std::find(path.begin() + 2, path.end(), s) != path.end()) ++starts[s];
        }
        ASSERT_EQ(off, 0u);
        ASSERT_FALSE(starts.empty());
        const uint32_t node =
            std::max_element(starts.begin(), starts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
        uint32_t parent = 0;
        int quad = -1;
        for (uint32_t i = 0; i < t.oNodes.GetNodeCount(); ++i)
            for (int q = 0; q < 4; ++q) {
                const _ITEMID& k = t.oNodes.GetNodeAt(i)->m_aChildren[q];
                if (k.m_ulKey1 == 0 && k.m_ulKey2 == node + 1) parent = i, quad = q;
            }
        ASSERT_GE(quad, 0);
        QuadTreeNodeC p = *t.oNodes.GetNodeAt(parent);
        c.change(p, quad);
        const uint32_t nodes = t.oNodes.GetNodeCount();
        ASSERT_EQ(t.oNodes.SetNode(parent, p), S_OK);
        ASSERT_EQ(t.oNodes.GetNodeCount(), nodes);
        // The descents now: none starts off its path.
        grid.Prepare(t, root);
        for (const auto& [px, py] : probes) {
            const uint32_t s = grid.StartFor(t, root, px, py);
            const auto path = PointRuleWalk(t.oNodes, root, px, py).nodes;
            if (std::find(path.begin(), path.end(), s) == path.end()) ++off;
        }
        EXPECT_EQ(off, 0u);
        QuadTreeIndexC::Destroy(x);
        f.Close();
    }
}

// InsertMany over a tree that changes under it stores what inserting one by one stores, for
// lists aimed at the places where the entry grid could send a descent astray: on and an ulp
// beside every node's centre lines and the grid's cell edges as the tree stands when the list
// starts, on the root's edges (which a grown root moves onto its new centre lines), signed
// zeros and subnormals beside a centre at zero, points far outside that grow the root again
// and again while the list runs, points of a class of its own, rectangles, and a refused item
// three quarters in. Shuffled by seed and given whole or in chunks: the status, the count and
// every stored record are those of the inserts one after another.
TEST(QuadTreeBulkInsert, ListsAimedAtTheTreesLinesStoreWhatOneByOneStores) {
    struct OwnPointT : QuadTreePointC {
        OwnPointT(double x, double y) : QuadTreePointC(x, y) {}
    };
    struct CaseT {
        const char* name;
        double x0, y0, size;  // the square of the first points
        uint32_t capacity, seed, chunk;
        bool refused;  // a NaN point three quarters in
    };
    const CaseT cases[] = {
        {"metres, capacity 4, whole", 2500000, 5600000, 16, 4, 1, 0, false},
        {"metres, capacity 28, chunks of 97", 2500000, 5600000, 10, 28, 2, 97, false},
        {"around zero, capacity 5, whole, refused item", -1, -1, 2, 5, 3, 0, true},
        {"around zero, capacity 8, chunks of 8", -0.5, -0.5, 1, 8, 4, 8, false},
        {"a narrow square, capacity 4, whole", 1e-3, 1e-3, 1e-9, 4, 5, 0, false},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(c.seed);
        std::uniform_real_distribution<double> u(0, 1);
        std::vector<ItemT> first;
        for (uint32_t k = 1; k <= 400; ++k) {
            const double x = c.x0 + u(rng) * c.size, y = c.y0 + u(rng) * c.size;
            first.push_back({1, k, 0, x, y, x, y});
        }
        // The spots of the list, from the tree the first points make (the same in both runs).
        std::vector<std::pair<double, double>> spots;
        TempDirC dir;
        auto aim = [&](QuadTreeIndexC& x) {
            PointTreeT t = x.GetBody()->PointTree();
            uint32_t root = 0;
            ASSERT_EQ(t.oNodes.GetRootIndex(&root), S_OK);
            const QuadTreeNodeC* r = t.oNodes.GetNodeAt(root);
            const double h = r->m_dSize / 2, rx = r->m_dCX - h, ry = r->m_dCY - h;
            auto any = [&](double lo, double w) { return lo + u(rng) * w; };
            auto near = [](double v, int d) { return d == 0 ? v : std::nextafter(v, d * HUGE_VAL); };
            for (uint32_t i = 0; i < t.oNodes.GetNodeCount(); ++i) {
                const QuadTreeNodeC* n = t.oNodes.GetNodeAt(i);
                for (int d : {-1, 0, 1}) {
                    spots.push_back({near(n->m_dCX, d), any(ry, 2 * h)});
                    spots.push_back({any(rx, 2 * h), near(n->m_dCY, d)});
                    spots.push_back({near(n->m_dCX, d), near(n->m_dCY, -d)});
                }
            }
            const double w = 2 * h / PointEntryGridC::kCells;
            for (uint32_t i = 0; i <= PointEntryGridC::kCells; ++i)
                for (int d : {-1, 0, 1}) {
                    spots.push_back({near(rx + i * w, d), any(ry, 2 * h)});
                    spots.push_back({any(rx, 2 * h), near(ry + i * w, d)});
                }
            for (int i = 0; i < 40; ++i) {  // the root's four edges
                spots.push_back({rx, any(ry, 2 * h)}), spots.push_back({rx + 2 * h, any(ry, 2 * h)});
                spots.push_back({any(rx, 2 * h), ry}), spots.push_back({any(rx, 2 * h), ry + 2 * h});
            }
            using L = std::numeric_limits<double>;
            const double tiny[] = {0.0, -0.0, L::denorm_min(), -L::denorm_min(), L::min(), -L::min()};
            for (int i = 0; i < int(c.capacity) - 1; ++i) spots.push_back({tiny[i % 6], tiny[(i + 3) % 6]});
            std::shuffle(spots.begin(), spots.end(), rng);
        };
        struct OutcomeT {
            StatusT hr;
            uint32_t count;
        };
        OutcomeT got[2];
        for (const bool bulk : {true, false}) {
            SCOPED_TRACE(bulk ? "InsertMany" : "one by one");
            DataFileC f;
            QuadTreeIndexC x;
            ASSERT_EQ(NewIndex(f, x, dir.Path(bulk ? "bulk.gdf" : "one.gdf"), c.capacity, 6), S_OK);
            for (const ItemT& i : first) ASSERT_EQ(InsertItem(x, i), S_OK);
            if (spots.empty()) aim(x);
            std::vector<std::unique_ptr<QuadTreeObjectC>> objects;
            for (size_t k = 0; k < spots.size(); ++k) {
                const auto [px, py] = spots[k];
                std::unique_ptr<QuadTreeObjectC> o;
                if (k % 61 == 60) {  // far outside, towards a side that changes: the root grows
                    const double g = c.size * (1 + 0.731 * double(k / 61));
                    o = std::make_unique<QuadTreePointC>(k % 2 ? c.x0 - g : c.x0 + 2 * g,
                                                         k % 3 ? c.y0 + 2 * g : c.y0 - g);
                } else if (k % 23 == 22) {
                    o = std::make_unique<OwnPointT>(px, py);
                } else if (k % 29 == 28) {
                    auto rect = std::make_unique<QuadTreeRectC>(px, py, px + c.size / 64, py + c.size / 64);
                    rect->m_lType = QT_RECT4;
                    o = std::move(rect);
                } else {
                    o = std::make_unique<QuadTreePointC>(px, py);
                }
                o->m_ulKey1 = uint32_t(1000 + k), o->m_ulKey2 = uint32_t(k % 7);
                objects.push_back(std::move(o));
            }
            if (c.refused) objects[objects.size() * 3 / 4] = std::make_unique<QuadTreePointC>(std::nan(""), 0);
            std::vector<const QuadTreeObjectC*> list;
            for (const auto& o : objects) list.push_back(o.get());
            StatusT hr = S_OK;
            if (bulk) {
                const size_t step = c.chunk ? c.chunk : list.size();
                for (size_t i = 0; i < list.size() && hr >= 0; i += step)
                    hr = x.InsertMany(list.data() + i, uint32_t(std::min(step, list.size() - i)));
            } else {
                for (size_t i = 0; i < list.size() && hr >= 0; ++i) hr = x.Insert(*list[i]);
            }
            got[bulk] = {hr, x.GetCount()};
            int32_t id = 0;
            ASSERT_EQ(x.Save(nullptr, &id), S_OK);
            QuadTreeIndexC::Destroy(x);
            ASSERT_EQ(f.Close(), S_OK);
        }
        EXPECT_EQ(got[true].hr, got[false].hr);
        EXPECT_EQ(got[true].count, got[false].count);
        EXPECT_EQ(got[false].hr, c.refused ? E_INVALIDARG : S_OK);
        EXPECT_GT(got[false].count, spots.size() / 2);
        EXPECT_EQ(StoredObjects(dir.Path("bulk.gdf")), StoredObjects(dir.Path("one.gdf")));
    }
}

// The point rule at every pairing of special values for the point and the centre: NaN of
// either sign, infinities, zeros of either sign, subnormals, extremes and points exactly on a
// centre line. Against the rule in words, and against the bit formula PointQuadrant used
// before it was split into PointCell and CellQuadrant.
TEST(QuadTreePointRule, SpecialValuesTakeTheQuadrantOfTheRule) {
    using L = std::numeric_limits<double>;
    const double v[] = {-L::infinity(), -L::max(), -1.5, -1, -L::min(), -L::denorm_min(), -0.0, 0.0,
                        L::denorm_min(), L::min(), 1, std::nextafter(1.0, 2.0), L::max(), L::infinity(),
                        L::quiet_NaN(), -L::quiet_NaN(), L::signaling_NaN()};
    const auto rule = [](double x, double y, double cx, double cy) {
        if (x > cx) return y >= cy ? 1 : 2;  // east: a NaN anywhere leaves it south, 2
        return y < cy ? 3 : 0;               // west (and x or cx NaN): a NaN y or cy is 0
    };
    const auto before = [](double x, double y, double cx, double cy) {
        const unsigned e = x > cx;
        const unsigned n = (e & unsigned(y >= cy)) | ((e ^ 1u) & unsigned(!(y < cy)));
        return static_cast<int>((0x63u >> (4 * e + 2 * n)) & 3u);
    };
    size_t differ = 0, cases = 0;
    for (double x : v)
        for (double y : v)
            for (double cx : v)
                for (double cy : v) {
                    const int want = rule(x, y, cx, cy);
                    const unsigned c = PointCell(x, y, cx, cy);
                    const bool ok = c < 4 && want == before(x, y, cx, cy) && CellQuadrant(c) == want &&
                                    PointQuadrant(x, y, cx, cy) == want && c == 2u * (x > cx) + (want == 0 || want == 1);
                    if (!ok && differ++ < 5)
                        ADD_FAILURE() << x << ' ' << y << " centre " << cx << ' ' << cy << ": cell " << c;
                    ++cases;
                }
    EXPECT_EQ(differ, 0u);
    EXPECT_EQ(cases, size_t(17 * 17 * 17 * 17));
}

// Searches between bulk inserts see every item entered so far: a set the search parsed and
// kept, which then takes a point in its slot or is split, is parsed again (one window
// holds all the items, one a corner of them).
TEST(QuadTreeBulkInsert, SearchesBetweenRunsSeeEveryItem) {
    for (const uint32_t capacity : {28u, 4u}) {
        SCOPED_TRACE(capacity);
        TempDirC dir;
        DataFileC f;
        QuadTreeIndexC x;
        ASSERT_EQ(NewIndex(f, x, dir.Path("s.gdf"), capacity, capacity), S_OK);
        const auto items = GridItems(3, 400, 17);
        for (size_t done = 0; done < items.size();) {
            const size_t n = std::min<size_t>(done < 40 ? 40 : 7, items.size() - done);
            ASSERT_EQ(InsertAll(x, std::vector<ItemT>(items.begin() + done, items.begin() + done + n)), S_OK);
            done += n;
            const auto model = ModelOf(std::vector<ItemT>(items.begin(), items.begin() + done));
            ASSERT_EQ(WindowSearch(x, 1 | 4, 2499999, 5599999, 2500011, 5600011, true),
                      Brute(model, 1 | 4, 2499999, 5599999, 2500011, 5600011))
                << done;
            ASSERT_EQ(WindowSearch(x, 1 | 4, 2500000, 5600000, 2500004, 5600003, true),
                      Brute(model, 1 | 4, 2500000, 5600000, 2500004, 5600003))
                << done;
        }
        QuadTreeIndexC::Destroy(x);
        ASSERT_EQ(f.Close(), S_OK);
    }
}

// InsertMany and Insert leave the process-wide set capacities as they found them on every
// way out (all inserted, a refused item, an insert that fails): an index made afterwards
// takes them as its defaults, and its sets the capacities it was given.
TEST(QuadTreeBulkInsert, LeavesTheSetCapacitiesAsTheyWere) {
    const uint32_t points = PointSetCapacity(), rects = RectSetCapacity();
    QuadTreePointC nanX(std::nan(""), 5600001);
    const auto items = GridItems(3, 600, 5);
    struct CaseT {
        const char* name;
        const QuadTreeObjectC* last;  // appended to the batch
        StatusT hr;
    };
    const CaseT cases[] = {{"all inserted", nullptr, S_OK}, {"refused last item", &nanX, E_INVALIDARG}};
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirC dir;
        DataFileC f;
        QuadTreeIndexC x;
        ASSERT_EQ(NewIndex(f, x, dir.Path("c.gdf"), 4, 6), S_OK);
        BatchT batch(items);
        if (c.last) batch.list.push_back(c.last);
        EXPECT_EQ(batch.InsertInto(x), c.hr);
        EXPECT_EQ(PointSetCapacity(), points);
        EXPECT_EQ(RectSetCapacity(), rects);
        EXPECT_EQ(x.Insert(nanX), E_INVALIDARG);
        EXPECT_EQ(PointSetCapacity(), points);
        EXPECT_EQ(RectSetCapacity(), rects);
        EXPECT_EQ(x.GetCount(), items.size());
        QuadTreeIndexC::Destroy(x);
        ASSERT_EQ(f.Close(), S_OK);
    }
}
