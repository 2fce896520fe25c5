// Quad-tree items, item blocks, the data-object manager cache and the set managers: quadrant
// rules, golden bytes, cache replacement seen through the file, splits against the rules,
// rectangles against a map model, reopening, leaf iterators and damaged stored contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Bss_Uti/BSS_UTI_Codec.h"
#include "GMP_DataFile.h"
#include "GMP_DataObjectMgr.h"
#include "GMP_ItemBlock.h"
#include "GMP_ItemSetMgr.h"
#include "GMP_QuadTreeItem.h"
#include "storage_test_util.h"
#include "table/KS7_Table.h"

using namespace GMP;
using gmptest::TempDirC;

namespace {

std::vector<uint8_t> Saved(PersistStreamC& o) {
    StreamC s(1000);
    EXPECT_EQ(o.Save(s, true, false), S_OK);
    return std::vector<uint8_t>(s.GetBuffer(), s.GetBuffer() + s.GetLength());
}

std::vector<uint8_t> Content(const DataObjectC& o) {
    return o.GetData() ? std::vector<uint8_t>(o.GetData(), o.GetData() + o.GetLength())
                       : std::vector<uint8_t>{};
}

// True when the file's index 1 holds the id (read through the table engine).
bool StoredInFile(const std::string& path, int32_t id) {
    const KS7_INDEXDEF defs[] = {{1, 5, nullptr}, {2, 5, nullptr}, {3, 5, nullptr}, {0, 0, nullptr}};
    KS7_TABLE t;
    uint8_t buf[31124];
    if (KS7_TblOpenWithBuffer(&t, path.c_str(), buf, sizeof buf, 'E', 1, defs) != 0) return false;
    uint8_t key[4];
    BSS::UTI::EncodeI32(key, id);
    const bool found = KS7_TblFind(&t, 1, key, 5, 1) == 0;
    KS7_TblClose(&t);
    return found;
}

// The stored content of an object, read through a fresh data file (the test's file closed).
std::vector<uint8_t> StoredContent(const std::string& path, int32_t id) {
    DataFileC f(path.c_str());
    DataObjectC o;
    if (o.Load(id, &f) < 0) return {};
    auto v = Content(o);
    f.Close();
    return v;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(file.Create(path.c_str()), S_OK); }
    TempDirC dir;
    std::string path = dir.Path("index.gdf");
    DataFileC file;
};

// The point rule written with branches, as the quadrant was first chosen: the oracle of the
// branchless form.
int BranchedPointQuadrant(double dX, double dY, double dCX, double dCY) {
    if (dX > dCX) return dY >= dCY ? 1 : 2;
    return dY < dCY ? 3 : 0;
}

}  // namespace

TEST(QuadTreeItems, QuadrantRules) {
    struct P {
        double x, y;
        int q;
    } points[] = {
        {1, 1, 1}, {1, -1, 2}, {-1, -1, 3}, {-1, 1, 0}, {0, 0, 0}, {0, 1, 0},
        {0, -1, 3}, {1, 0, 1}, {-1, 0, 0}, {1e-300, 0, 1}, {0, -1e-300, 3},
        // A NaN compares false: an x of NaN is west, a y of NaN north when west, south when east.
        {std::nan(""), 1, 0}, {std::nan(""), -1, 3}, {1, std::nan(""), 2}, {-1, std::nan(""), 0},
        {std::nan(""), std::nan(""), 0},
    };
    for (const P& p : points) EXPECT_EQ(PointQuadrant(p.x, p.y, 0, 0), p.q) << p.x << "," << p.y;
    struct R {
        double x0, y0, x1, y1;
        unsigned m;
    } rects[] = {
        {-1, -1, 1, 1, 15},   // crosses both centre lines
        {1, 1, 2, 2, 2},      // inside north-east
        {-2, -2, -1, -1, 8},  // inside south-west
        {-2, 1, 0, 2, 3},     // touches the vertical line from the west: east as well
        {0, 1, 1, 2, 2},      // starts on the vertical line: east only
        {1, -2, 2, 0, 4},     // touches the horizontal line from the south: not north
        {1, 0, 2, 1, 6},      // starts on the horizontal line: south-east and north-east
        {0, 0, 0, 0, 4},      // the centre itself
        {-1, 0, 0, 0, 12},
    };
    for (const R& r : rects)
        EXPECT_EQ(RectQuadrants(r.x0, r.y0, r.x1, r.y1, 0, 0), r.m) << r.x0 << "," << r.y0;
}

// The branchless quadrant equals the branched rule on every pairing of the values where
// comparisons differ (NaNs, signed zeros, infinities, denormals, neighbours of 1 and of the
// limits) for point and centre, and on random bit patterns and near-ties.
TEST(QuadTreeItems, PointQuadrantEqualsTheBranchedRule) {
    using L = std::numeric_limits<double>;
    const double kValues[] = {L::quiet_NaN(),   -L::quiet_NaN(),  L::signaling_NaN(), L::infinity(),
                              -L::infinity(),   0.0,              -0.0,               L::denorm_min(),
                              -L::denorm_min(), L::min(),         -L::min(),          1.0,
                              -1.0,             std::nextafter(1.0, 2.0), std::nextafter(1.0, 0.0),
                              L::max(),         -L::max()};
    size_t differ = 0;
    auto check = [&](double x, double y, double cx, double cy) {
        if (PointQuadrant(x, y, cx, cy) == BranchedPointQuadrant(x, y, cx, cy)) return;
        if (++differ <= 20) ADD_FAILURE() << x << "," << y << " centre " << cx << "," << cy;
    };
    for (double x : kValues)
        for (double y : kValues)
            for (double cx : kValues)
                for (double cy : kValues) check(x, y, cx, cy);
    std::mt19937_64 rng(146);
    auto bits = [&] {
        const uint64_t u = rng();
        double d;
        std::memcpy(&d, &u, sizeof d);
        return d;
    };
    std::uniform_int_distribution<int> pick(0, 3);
    for (int i = 0; i < 200000; ++i) {
        double v[4] = {bits(), bits(), bits(), bits()};
        // Near-ties: a coordinate equal to, or one step from, the centre's.
        for (int a = 0; a < 2; ++a) {
            const int how = pick(rng);
            if (how == 1) v[a] = v[a + 2];
            if (how == 2) v[a] = std::nextafter(v[a + 2], v[a]);
        }
        check(v[0], v[1], v[2], v[3]);
    }
    EXPECT_EQ(differ, 0u);
}

TEST(QuadTreeItems, RecordsTypesAndOrder) {
    QuadTreePointC p(1.5, -2.0);
    p.m_ulKey1 = 0x01020304;
    p.m_ulKey2 = 7;
    auto b = Saved(p);
    ASSERT_EQ(b.size(), 28u);
    const std::vector<uint8_t> head = {0x04, 0x03, 0x02, 0x01, 0x01, 0, 0, 0, 0x07, 0, 0, 0};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), b.begin()));
    EXPECT_EQ(BSS::UTI::DecodeF64(b.data() + 12), 1.5);
    EXPECT_EQ(BSS::UTI::DecodeF64(b.data() + 20), -2.0);
    QuadTreeRectC r(0, 1, 2, 3);
    r.m_ulLeafCount = 5;
    b = Saved(r);
    ASSERT_EQ(b.size(), 48u);
    EXPECT_EQ(BSS::UTI::DecodeU32(b.data() + 4), 4u);
    EXPECT_EQ(BSS::UTI::DecodeU32(b.data() + 44), 5u);
    _ITEMID id(3, 9);
    EXPECT_EQ(Saved(id), (std::vector<uint8_t>{3, 0, 0, 0, 9, 0, 0, 0}));
    QuadTreeRectC back;
    StreamC s(100);
    r.Save(s, true, false);
    s.Seek(0, 0);
    ASSERT_EQ(back.Load(s), S_OK);
    EXPECT_EQ(back.m_dMaxY, 3.0);
    EXPECT_EQ(back.m_ulLeafCount, 5u);

    EXPECT_EQ(r.SetType(3), E_INVALIDARG);
    EXPECT_EQ(r.GetType(), 4);
    EXPECT_EQ(p.SetType(2), E_INVALIDARG);
    EXPECT_EQ(p.GetType(), 1);
    EXPECT_FALSE(QuadTreePointC(1, kUndefined).IsValid());
    EXPECT_FALSE(QuadTreeRectC(0, 0, kUndefined, 1).IsValid());
    QuadTreeObjectC a, c;
    a.m_lType = 1, a.m_ulKey1 = 5, a.m_ulKey2 = 2;
    c.m_lType = 1, c.m_ulKey1 = 5, c.m_ulKey2 = 2;
    EXPECT_TRUE(a >= c);
    c.m_ulKey2 = 3;
    EXPECT_FALSE(a >= c);
    c.m_lType = 0;
    EXPECT_TRUE(a >= c);
}

TEST(ItemBlocks, BoundsAndRemoval) {
    std::vector<uint8_t> buf(14 + 3 * 8);
    ItemBlockHeaderT h;
    h.ulRecordSize = 8;
    h.ulCapacity = 3;
    ASSERT_EQ(ItemBlockC::StoreHeader(h, buf.data()), S_OK);
    EXPECT_EQ(ItemBlockC::StoreHeader(h, nullptr), E_INVALIDARG);
    ItemBlockC b(buf.data(), buf.size());
    for (uint32_t i = 0; i < 3; ++i) {
        _ITEMID id(i, i);
        ASSERT_EQ(b.Append(id), S_OK);
    }
    _ITEMID extra(9, 9);
    EXPECT_EQ(b.Append(extra), E_FAIL);
    EXPECT_EQ(b.GetCount(), 3u);
    _ITEMID out;
    EXPECT_EQ(b.ReadAt(3, out), E_FAIL);
    // A record larger than its room fails instead of spilling over.
    QuadTreePointC big(1, 1);
    EXPECT_EQ(b.WriteAt(0, big), E_FAIL);
    // Headers that do not fit their bytes show no block.
    ItemBlockC v;
    EXPECT_EQ(v.Attach(buf.data(), buf.size() - 1), E_FAIL);
    EXPECT_FALSE(v.HasBlock());
    h.ulCount = 4;
    std::vector<uint8_t> bad(buf);
    ItemBlockC::StoreHeader(h, bad.data());
    EXPECT_EQ(v.Attach(bad.data(), bad.size()), E_FAIL);
    h.ulCount = 0;
    h.ulCapacity = 0x40000000u;
    h.ulRecordSize = 0x10;
    ItemBlockC::StoreHeader(h, bad.data());
    EXPECT_EQ(v.Attach(bad.data(), bad.size()), E_FAIL);
    EXPECT_EQ(v.Append(extra), E_FAIL);

    std::vector<uint8_t> four(14 + 4 * 8);
    h = ItemBlockHeaderT{1, 0, 8, 4};
    ItemBlockC::StoreHeader(h, four.data());
    ItemBlockC w(four.data(), four.size());
    for (uint32_t i = 0; i < 4; ++i) {
        _ITEMID id(i, 10 * i);
        w.Append(id);
    }
    EXPECT_EQ(w.RemoveAt(1, 0), E_INVALIDARG);
    EXPECT_EQ(w.RemoveAt(3, 2), E_INVALIDARG);
    ASSERT_EQ(w.RemoveAt(1, 2), S_OK);
    EXPECT_EQ(BSS::UTI::DecodeU32(four.data() + 2), 2u);
    ASSERT_EQ(w.ReadAt(1, out), S_OK);
    EXPECT_EQ(out, _ITEMID(3, 30));
}

TEST(ItemBlocks, ReturnedListAgainstMapModel) {
    RectItemListC l;
    std::map<std::tuple<int32_t, uint32_t, uint32_t>, uint32_t> model;
    std::mt19937 rng(11);
    for (int step = 0; step < 2000; ++step) {
        RectItemListC::EntryT e;
        e.oItem.m_lType = 2 << (rng() % 4);
        e.oItem.m_ulKey1 = rng() % 20;
        e.oItem.m_ulKey2 = rng() % 3;
        e.ulCount = rng() % 5;
        auto key = std::make_tuple(e.oItem.m_lType, e.oItem.m_ulKey1, e.oItem.m_ulKey2);
        if (rng() % 3) {
            const bool fresh = !model.count(key);
            EXPECT_EQ(l.InsertUnique(e) != l.End(), fresh);
            if (fresh) model[key] = e.ulCount;
        } else {
            auto pos = l.Find(e);
            ASSERT_EQ(pos != l.End(), model.count(key) == 1);
            if (pos != l.End()) {
                EXPECT_EQ(l.At(pos).ulCount, model[key]);
                ASSERT_EQ(l.Erase(pos), S_OK);
                model.erase(key);
            } else {
                EXPECT_EQ(l.Erase(pos), E_FAIL);
            }
        }
        ASSERT_EQ(l.Size(), model.size());
    }
    size_t i = 0;
    for (const auto& [k, v] : model) {
        const auto& it = l.At(i++).oItem;
        EXPECT_EQ(std::make_tuple(it.m_lType, it.m_ulKey1, it.m_ulKey2), k);
    }
}

// A parsed rectangle record fills an item (the hit's copy) and is filled from one: every field
// arrives, and nothing of the item beyond its keys, type, leaf count and box changes (its
// count, heap flag and dirty flag), whether the copy is one block or field by field.
TEST(QuadTreeItems, RectRecordCopiesEveryFieldAndNothingElse) {
    struct CaseT {
        uint32_t k1, k2;
        int32_t type;
        uint32_t leaves;
        double box[4];
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const CaseT cases[] = {
        {0x01020304u, 0xA0B0C0D0u, QT_RECT2, 2, {-1.5, 2.25, 1e300, -0.0}},
        {0xFFFFFFFFu, 0, QT_RECT16, 0xFFFFFFFFu, {-inf, nan, inf, 5}},
        {7, 9, QT_RECT8, 1, {2500000.125, 5600000.5, 2500020, 5600020}},
    };
    for (const CaseT& c : cases) {
        RectRecordT rec;
        rec.ulKey1 = c.k1, rec.ulKey2 = c.k2, rec.lType = c.type, rec.ulLeafCount = c.leaves;
        rec.dMinX = c.box[0], rec.dMinY = c.box[1], rec.dMaxX = c.box[2], rec.dMaxY = c.box[3];
        QuadTreeRectC item(10, 20, 30, 40);
        item.m_ulKey1 = 11, item.m_ulKey2 = 12, item.m_ulLeafCount = 13;
        item.SetDirty(true);
        RefPtrC<QuadTreeObjectC> held(&item);
        const uint32_t refs = item.GetRefCount();
        rec.CopyTo(item);
        EXPECT_EQ(item.m_ulKey1, c.k1);
        EXPECT_EQ(item.m_ulKey2, c.k2);
        EXPECT_EQ(item.GetType(), c.type);
        EXPECT_EQ(item.m_ulLeafCount, c.leaves);
        const double got[4] = {item.m_dMinX, item.m_dMinY, item.m_dMaxX, item.m_dMaxY};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(&got[i], &c.box[i], sizeof(double)), 0) << i;
        EXPECT_EQ(item.GetRefCount(), refs);
        EXPECT_FALSE(item.IsHeapOwned());
        EXPECT_TRUE(item.IsDirty());
        RectRecordT back;
        back.CopyFrom(item);
        EXPECT_EQ(std::memcmp(&back, &rec, sizeof(RectRecordT)), 0);
    }
}

// Seeded searches over one set of marks, each begun with Clear, that body checks against a
// set model of the serials met.
template <class BodyT>
void SeededMarkSearches(uint32_t ulSeed, int iSearches, BodyT body) {
    RectMarksC marks;
    std::mt19937 rng(ulSeed);
    for (int search = 0; search < iSearches; ++search) {
        marks.Clear();
        std::set<uint32_t> model;
        SCOPED_TRACE("search " + std::to_string(search));
        body(marks, model, rng, search);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// The returned-rectangle marks against a set model: seeded serials, sparse and dense, over
// many searches (each begun with Clear, which clears only what the last search set, or
// everything after a dense one).
TEST(RectMarks, SeededSearchesFollowTheSetModel) {
    SeededMarkSearches(7, 300, [](RectMarksC& marks, std::set<uint32_t>& model, std::mt19937& rng, int search) {
        const uint32_t span = search % 3 == 0 ? 200 : 100000;
        const int n = int(rng() % (search % 5 == 0 ? 3000 : 60));
        for (int i = 0; i < n; ++i) {
            const uint32_t serial = rng() % span;
            ASSERT_EQ(marks.FirstTime(serial), model.insert(serial).second);
        }
    });
}

// The same with the marks reserved for a run of serials before they are looked up without a
// bounds check (as a window walk reserves a set's serials), mixed with checked lookups.
TEST(RectMarks, ReservedRunsFollowTheSetModel) {
    SeededMarkSearches(11, 200, [](RectMarksC& marks, std::set<uint32_t>& model, std::mt19937& rng, int search) {
        const uint32_t span = search % 4 == 0 ? 64 : 1u << (8 + search % 12);
        for (int set = 0; set < 20; ++set) {
            const uint32_t end = 1 + rng() % span;
            marks.Reserve(end);
            for (int i = 0, n = int(rng() % 40); i < n; ++i) {
                const uint32_t serial = rng() % end;
                const bool bChecked = rng() % 4 == 0;
                const bool bFirst = bChecked ? marks.FirstTime(serial) : marks.FirstTimeIn(serial);
                ASSERT_EQ(bFirst, model.insert(serial).second) << "set " << set;
            }
        }
    });
}

// Serials met by one search are not met in a search long after it, past the point where
// the marks' count of searches starts again: the first search marks one serial in each of
// 200 words, and each search around that point looks up one of them for the first time
// since (besides a serial of its own, met twice).
TEST(RectMarks, ALongPastSearchLeavesNoMarks) {
    RectMarksC marks;
    marks.Clear();
    constexpr uint32_t kWords = 200, kFrom = 65450, kTo = kFrom + kWords;
    for (uint32_t w = 0; w < kWords; ++w) ASSERT_TRUE(marks.FirstTime(64 * w + w % 64));
    for (uint32_t search = 1; search < kTo; ++search) {
        marks.Clear();
        const uint32_t own = 64 * (kWords + search % 300) + search % 61;
        ASSERT_TRUE(marks.FirstTime(own)) << search;
        ASSERT_FALSE(marks.FirstTime(own)) << search;
        if (search >= kFrom) {
            const uint32_t w = search - kFrom;
            ASSERT_TRUE(marks.FirstTime(64 * w + w % 64)) << search;
            ASSERT_FALSE(marks.FirstTime(64 * w + w % 64)) << search;
        }
    }
}

// The marks against a set model over two wraps of their count of searches, each search
// begun with Clear and left at a seeded point: seeded serials of a span that grows between
// searches, met one by one (checked, or in a reserved span) and as runs of set positions
// (MeetEach, whose pass bit is cleared for a serial met before); besides, a serial of a
// word last met 65,535 searches before and one of a word last met 65,536 before, the
// lags at which a count that starts again would find its own number on an old word.
TEST(RectMarks, SearchesPastTheWrapFollowTheSetModel) {
    RectMarksC marks;
    std::mt19937 rng(29);
    constexpr uint32_t kSearches = 2 * 65536 + 700, kLagged = 64 * 2048;
    std::vector<uint32_t> serials(64), positions;
    std::vector<uint8_t> pass;
    for (uint32_t search = 0; search < kSearches; ++search) {
        marks.Clear();
        std::set<uint32_t> model;
        const uint32_t span = 64 + (search % 40000) / 2;
        const auto meet = [&](uint32_t serial, int how) {
            bool bFirst;
            if (how == 0) {
                bFirst = marks.FirstTime(serial);
            } else {
                marks.Reserve(serial + 1 + rng() % 200);
                bFirst = marks.FirstTimeIn(serial);
            }
            ASSERT_EQ(bFirst, model.insert(serial).second) << "search " << search << " serial " << serial;
        };
        for (int i = 0, n = int(rng() % 8); i < n; ++i) {
            meet(rng() % span, int(rng() % 2));
            if (::testing::Test::HasFatalFailure()) return;
        }
        for (const uint32_t period : {65535u, 65536u}) {
            const uint32_t w = kLagged / 64 + (period & 1 ? 0 : 65535) + search % period;
            meet(64 * w + w % 64, int(search % 2));
            if (::testing::Test::HasFatalFailure()) return;
        }
        if (rng() % 3 == 0) {
            for (uint32_t& v : serials) v = rng() % span;
            marks.Reserve(span);
            positions.clear();
            for (uint32_t s = 0; s < serials.size(); ++s)
                if (rng() % 3 == 0) positions.push_back(s);
            pass.assign(serials.size() / 4, uint8_t(15));
            marks.MeetEach(positions.data(), positions.data() + positions.size(), serials.data(), pass.data());
            for (uint32_t s = 0; s < serials.size(); ++s) {
                const bool bListed = std::find(positions.begin(), positions.end(), s) != positions.end();
                const bool bPass = pass[s >> 2] >> (s & 3) & 1u;
                ASSERT_EQ(bPass, !bListed || model.insert(serials[s]).second) << "search " << search << " position " << s;
            }
        }
    }
}

// The parsed-set table (open addressing, entries moved up on removal) against a map model:
// seeded puts, drops, drops by collection and of the oldest, with ids that crowd few homes
// and wrap around the table, and every id looked up after every step.
TEST(ParsedSets, SeededOperationsFollowTheMapModel) {
    struct ModelT {
        uint32_t gen, stamp, size;
    };
    ParsedSetsT<PointRecordT> t;
    std::map<std::pair<uint32_t, uint32_t>, ModelT> model;
    std::mt19937 rng(147);
    uint32_t stamp = 0;
    auto bytes = [](uint32_t n) { return uint64_t(48) + n * sizeof(PointRecordT); };
    for (int step = 0; step < 6000; ++step) {
        const _ITEMID id(1 + rng() % 6, rng() % 40);
        const auto k = std::make_pair(id.m_ulKey1, id.m_ulKey2);
        switch (rng() % 8) {
        case 0:
        case 1:
        case 2: {
            const uint32_t n = rng() % 5, gen = rng() % 2;
            ParsedSetsT<PointRecordT>::RecordsT v(ParsedSetT<PointRecordT>::Make(n));
            for (PointRecordT& r : *v.Edit()) r.ulKey1 = uint32_t(step);
            t.Put(id, v, gen, ++stamp);
            model[k] = {gen, stamp, n};
            break;
        }
        case 3:
            t.Drop(id);
            model.erase(k);
            break;
        case 4:
            if (rng() % 20 == 0) {
                t.DropCollection(id.m_ulKey1);
                std::erase_if(model, [&](const auto& e) { return e.first.first == id.m_ulKey1; });
            }
            break;
        case 5: {
            uint32_t oldest = 0;
            auto it = std::min_element(model.begin(), model.end(),
                                       [](const auto& a, const auto& b) { return a.second.stamp < b.second.stamp; });
            ASSERT_EQ(t.Oldest(oldest), it != model.end());
            if (it != model.end()) {
                EXPECT_EQ(oldest, it->second.stamp);
                t.DropOldest();
                model.erase(it);
            }
            break;
        }
        default: {
            const uint32_t gen = rng() % 2;
            auto it = model.find(k);
            const auto* p = t.Find(id, gen, ++stamp);
            ASSERT_EQ(p != nullptr, it != model.end() && it->second.gen == gen);
            if (p) {
                EXPECT_EQ((*p)->size(), it->second.size);
                it->second.stamp = stamp;
            }
        }
        }
        if (step % 500 == 0 && rng() % 2) {
            t.Clear();
            model.clear();
        }
        ASSERT_EQ(t.Count(), model.size()) << "step " << step;
        uint64_t want = 0;
        for (const auto& [key, m] : model) want += bytes(m.size);
        ASSERT_EQ(t.Bytes(), want) << "step " << step;
        for (uint32_t c = 1; c <= 6; ++c)
            for (uint32_t i = 0; i < 40; ++i) {
                auto it = model.find({c, i});
                const bool kept = it != model.end();
                const auto* p = t.Find(_ITEMID(c, i), kept ? it->second.gen : 0, kept ? it->second.stamp : 0);
                ASSERT_EQ(p != nullptr, kept && it->second.gen == (kept ? it->second.gen : 0)) << c << "," << i;
                if (p) ASSERT_EQ((*p)->size(), it->second.size);
            }
    }
}

TEST_F(StoreTest, ManagerHeaderAndCacheThroughTheFile) {
    DataObjectMgrC<DataObjectC> m(&file, 0);
    m.SetCacheLimit(kSevenObjectCache);
    EXPECT_EQ(Content(m.GetHeaderObject()), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(m.IsDirty());
    // Eight objects: seven stay cached, the first one added leaves first.
    std::vector<int32_t> ids;
    for (int i = 0; i < 8; ++i) {
        DataObjectC o(&file);
        const uint8_t b = uint8_t(i);
        o.Write(&b, 1);
        ASSERT_EQ(m.AddObject(o), S_OK);
        ids.push_back(o.GetId());
    }
    EXPECT_EQ(m.GetCachedCount(), 7u);
    EXPECT_FALSE(m.IsCached(ids[0]));
    EXPECT_EQ(m.GetObjectCount(), 8u);
    // A change to a cached object reaches the file only when it is evicted.
    DataObjectC* p = m.GetObject(ids[1]);
    ASSERT_NE(p, nullptr);
    p->Seek(0, 0);
    const uint8_t x = 0xEE;
    p->Write(&x, 1);
    file.Close();
    EXPECT_EQ(StoredContent(path, ids[1]), std::vector<uint8_t>{1});
    ASSERT_EQ(file.Open(), S_OK);
    for (int i = 2; i < 8; ++i) ASSERT_NE(m.GetObject(ids[i]), nullptr);
    ASSERT_NE(m.GetObject(ids[0]), nullptr);  // evicts ids[1], the least recently used
    EXPECT_FALSE(m.IsCached(ids[1]));
    file.Close();
    EXPECT_EQ(StoredContent(path, ids[1]), std::vector<uint8_t>{0xEE});
    ASSERT_EQ(file.Open(), S_OK);
    p = m.GetObject(ids[1]);  // read from the file again
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Content(*p), std::vector<uint8_t>{0xEE});
    EXPECT_EQ(m.GetObject(999), nullptr);
    // A change to a cached object reaches the file when the manager is saved.
    p->Seek(0, 0);
    const uint8_t y = 0x77;
    p->Write(&y, 1);
    ASSERT_TRUE(m.IsCached(ids[1]));
    ASSERT_EQ(m.Save(nullptr, nullptr), S_OK);
    file.Close();
    EXPECT_EQ(StoredContent(path, ids[1]), std::vector<uint8_t>{0x77});
    ASSERT_EQ(file.Open(), S_OK);

    // Destroy removes the whole family from the file.
    int32_t headerId = 0;
    ASSERT_EQ(m.Save(nullptr, &headerId), S_OK);
    ASSERT_GT(headerId, 0);
    ASSERT_EQ(m.Destroy(), S_OK);
    EXPECT_EQ(m.GetObjectCount(), 0u);
    file.Close();
    for (int32_t id : ids) EXPECT_FALSE(StoredInFile(path, id)) << id;
    EXPECT_FALSE(StoredInFile(path, headerId));
}

TEST_F(StoreTest, SeededCacheStampsFollowTheModel) {
    DataObjectMgrC<DataObjectC> m(&file, 0);
    m.SetCacheLimit(kSevenObjectCache);
    std::vector<int32_t> ids;
    std::vector<std::pair<uint32_t, int32_t>> model;  // (stamp, id), list order
    uint32_t counter = 0;
    std::mt19937 rng(5);
    auto touch = [&](int32_t id) {
        for (auto& e : model)
            if (e.second == id) {
                e.first = ++counter;
                return;
            }
        if (model.size() == 7) {
            auto victim = std::min_element(model.begin(), model.end());
            *victim = {++counter, id};
        } else {
            model.push_back({++counter, id});
        }
    };
    for (int step = 0; step < 400; ++step) {
        if (ids.size() < 3 || rng() % 4 == 0) {
            DataObjectC o(&file);
            const uint8_t b = uint8_t(step);
            o.Write(&b, 1);
            ASSERT_EQ(m.AddObject(o), S_OK);
            ids.push_back(o.GetId());
            if (model.size() == 7) model.erase(std::min_element(model.begin(), model.end()));
            model.push_back({++counter, o.GetId()});
        } else {
            const int32_t id = ids[rng() % ids.size()];
            ASSERT_NE(m.GetObject(id), nullptr);
            touch(id);
        }
        ASSERT_EQ(m.GetCachedCount(), model.size());
        for (auto& e : model) ASSERT_EQ(m.GetCacheStamp(e.second), e.first) << step;
    }
}

// The cache kept by bytes, against a model of what it must hold (least recently used out
// first, within the bound) and through the file (a modified object that leaves is saved; an
// object added is written once; a kept object is never read again).
TEST_F(StoreTest, CacheKeptByBytesFollowsTheModel) {
    struct CaseT {
        const char* name;
        uint64_t bound;  // in objects of 1,000 bytes
        uint32_t objects;
    } cases[] = {{"all kept", 1000, 60}, {"ten kept", 10, 60}, {"one kept", 1, 20}};
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirC d;
        DataFileC f;
        ASSERT_EQ(f.Create(d.Path("c.gdf").c_str()), S_OK);
        DataObjectMgrC<DataObjectC> m(&f, 0);
        // A cached copy holds exactly its content.
        const uint64_t one = sizeof(DataObjectC) + 1000;
        m.SetCacheLimit({CacheModeT::kBytes, c.bound * one});
        std::map<int32_t, uint32_t> writes;
        DataFileCounts().pContext = &writes;
        DataFileCounts().pfnOnWrite = [](void* p, int32_t id, uint32_t n) {
            if (n) ++(*static_cast<std::map<int32_t, uint32_t>*>(p))[id];
        };
        std::vector<int32_t> ids;
        std::vector<std::pair<uint32_t, int32_t>> model;  // (stamp order, id) of what must stay
        uint32_t clock = 0;
        auto touch = [&](int32_t id) {
            for (auto& e : model)
                if (e.second == id) e.first = ++clock;
            if (std::none_of(model.begin(), model.end(), [&](auto& e) { return e.second == id; }))
                model.push_back({++clock, id});
            while (model.size() > c.bound) model.erase(std::min_element(model.begin(), model.end()));
        };
        for (uint32_t i = 0; i < c.objects; ++i) {
            DataObjectC o(&f);
            std::vector<uint8_t> v(1000, uint8_t(i));
            o.Write(v.data(), 1000);
            ASSERT_EQ(m.AddObject(o), S_OK);
            ids.push_back(o.GetId());
            touch(o.GetId());
        }
        std::mt19937 rng(3);
        for (int step = 0; step < 200; ++step) {
            const int32_t id = ids[rng() % ids.size()];
            const uint64_t before = DataFileCounts().ullReads;
            const bool kept = m.IsCached(id);
            DataObjectC* p = m.GetObject(id);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->GetData()[0], uint8_t(std::find(ids.begin(), ids.end(), id) - ids.begin()));
            EXPECT_EQ(DataFileCounts().ullReads - before, kept ? 0u : 1u);
            touch(id);
            ASSERT_EQ(m.GetCachedCount(), model.size()) << step;
            for (auto& e : model) ASSERT_TRUE(m.IsCached(e.second)) << step;
            EXPECT_LE(m.GetCachedBytes(), c.bound * one);
        }
        ASSERT_EQ(m.Save(nullptr, nullptr), S_OK);
        DataFileCounts().pfnOnWrite = nullptr;
        // Each object's content went to the file exactly once: when it left the cache or at
        // the save, never when it was added.
        for (int32_t id : ids) EXPECT_EQ(writes[id], 1u) << id;
        f.Close();
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(StoredContent(d.Path("c.gdf"), ids[i]), std::vector<uint8_t>(1000, uint8_t(i)));
    }
}

// An object moved is what its copy is (content, length, allocation, cursor, id, tag, file,
// modified flag), whether its buffer was larger than its content or not; the source keeps
// its id, tag and file and holds no content. A manager that adopts an object holds, counts
// and stores what it holds, counts and stores when it copies it, in both cache modes.
TEST_F(StoreTest, MovedAndAdoptedObjectsAreTheirCopies) {
    struct CaseT {
        const char* name;
        uint32_t length;  // written in steps of 100 bytes: the buffer grows beyond the content
        uint32_t cursor;
        bool modified;
    } cases[] = {{"empty", 0, 0, false},
                 {"one step", 100, 40, true},
                 {"grown past its content", 7600, 7600, true},
                 {"a set collection's length", 30000, 12, false}};
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        DataObjectC o(&file, 0);
        std::vector<uint8_t> v(c.length);
        for (uint32_t i = 0; i < c.length; ++i) v[i] = uint8_t(i * 7 + 3);
        for (uint32_t i = 0; i < c.length; i += 100) o.Write(v.data() + i, std::min(100u, c.length - i));
        o.Seek(int32_t(c.cursor), 0);
        o.SetId(41);
        o.SetTag(7);
        o.SetModified(c.modified);
        const DataObjectC copy(o);
        const DataObjectC moved(std::move(o));
        EXPECT_EQ(Content(moved), Content(copy));
        EXPECT_EQ(Content(moved), v);
        EXPECT_EQ(moved.GetAllocated(), copy.GetAllocated());
        EXPECT_EQ(moved.GetAllocated(), c.length);
        EXPECT_EQ(moved.GetPosition(), copy.GetPosition());
        EXPECT_EQ(moved.GetId(), 41);
        EXPECT_EQ(moved.GetTag(), 7u);
        EXPECT_EQ(moved.IsModified(), copy.IsModified());
        EXPECT_EQ(moved.GetState(), copy.GetState());
        EXPECT_EQ(o.GetId(), 41);
        EXPECT_EQ(o.GetTag(), 7u);
        EXPECT_EQ(o.GetState(), file.GetState());
        EXPECT_EQ(o.GetLength(), 0u);
        EXPECT_EQ(o.GetData(), nullptr);
    }
    for (const CacheLimitT& limit : {CacheLimitT{}, kSevenObjectCache}) {
        SCOPED_TRACE(limit == kSevenObjectCache ? "seven objects" : "kept by bytes");
        TempDirC d;
        DataFileC f[2];
        std::vector<int32_t> ids[2];
        uint64_t bytes[2] = {0, 0};
        for (int adopt = 0; adopt < 2; ++adopt) {
            ASSERT_EQ(f[adopt].Create(d.Path(adopt ? "a.gdf" : "c.gdf").c_str()), S_OK);
            DataObjectMgrC<DataObjectC> m(&f[adopt], 0);
            m.SetCacheLimit(limit);
            for (uint32_t i = 0; i < 9; ++i) {
                DataObjectC o(&f[adopt]);
                std::vector<uint8_t> v(1000 + 900 * i, uint8_t(i + 1));
                o.Write(v.data(), uint32_t(v.size()));
                ASSERT_EQ(adopt ? m.AdoptObject(o) : m.AddObject(o), S_OK);
                ids[adopt].push_back(o.GetId());
                if (adopt) EXPECT_EQ(o.GetLength(), 0u);
                const DataObjectC* p = m.GetObject(o.GetId());
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(Content(*p), v);
            }
            bytes[adopt] = m.GetCachedBytes();
            ASSERT_EQ(m.Save(nullptr, nullptr), S_OK);
            ASSERT_EQ(f[adopt].Close(), S_OK);
        }
        EXPECT_EQ(bytes[1], bytes[0]);
        ASSERT_EQ(ids[1], ids[0]);
        for (size_t i = 0; i < ids[0].size(); ++i)
            EXPECT_EQ(StoredContent(d.Path("a.gdf"), ids[0][i]), StoredContent(d.Path("c.gdf"), ids[0][i]));
    }
}

// Lookups by id against a map model while objects are added (copied and adopted), read,
// replaced, removed (the last entry takes the removed one's place) and the manager is
// reloaded: more objects than the table of recently found entries holds, so its slots are
// shared, in both cache modes and with evictions. A lookup returns the object of its id
// with that object's current content, and nothing for an id removed.
TEST_F(StoreTest, LookupsFollowTheModelThroughRemovesReplacesAndReloads) {
    struct MgrT : DataObjectMgrC<DataObjectC> {
        using DataObjectMgrC::DataObjectMgrC;
        using DataObjectMgrC::RemoveFromFamily;
        using DataObjectMgrC::StoreInCache;
    };
    auto value = [](const DataObjectC& o) {
        uint32_t v = 0;
        if (o.GetLength() == 4) std::memcpy(&v, o.GetData(), 4);
        return v;
    };
    const CacheLimitT limits[] = {CacheLimitT{}, CacheLimitT{CacheModeT::kBytes, 300 * (sizeof(DataObjectC) + 4)},
                                  kSevenObjectCache};
    for (const CacheLimitT& limit : limits) {
        SCOPED_TRACE(limit == kSevenObjectCache ? "seven objects" : limit == CacheLimitT{} ? "all kept" : "300 kept");
        TempDirC d;
        DataFileC f;
        ASSERT_EQ(f.Create(d.Path("l.gdf").c_str()), S_OK);
        f.SetWriteMode(0);
        MgrT m(&f, 0);
        m.SetCacheLimit(limit);
        std::map<int32_t, uint32_t> model;  // id -> content
        std::set<int32_t> removed;
        std::vector<int32_t> ids;           // every id handed out
        std::mt19937 rng(11);
        uint32_t next = 1;
        auto pick = [&](const auto& c) {
            auto it = c.begin();
            std::advance(it, rng() % c.size());
            return *it;
        };
        for (int step = 0; step < 4000; ++step) {
            const uint32_t op = model.size() < 800 ? rng() % 3 : rng() % 10;
            if (op < 3) {  // add
                DataObjectC o(&f);
                const uint32_t v = next++;
                o.Write(&v, 4);
                ASSERT_EQ(op == 0 ? m.AddObject(o) : m.AdoptObject(o), S_OK) << step;
                model[o.GetId()] = v;
                removed.erase(o.GetId());
                ids.push_back(o.GetId());
            } else if (op < 7) {  // read
                const int32_t id = pick(model).first;
                const DataObjectC* p = m.GetObject(id);
                ASSERT_NE(p, nullptr) << step;
                ASSERT_EQ(p->GetId(), id) << step;
                ASSERT_EQ(value(*p), model[id]) << step;
                ASSERT_TRUE(m.IsCached(id)) << step;
            } else if (op == 7) {  // replace
                const int32_t id = pick(model).first;
                const DataObjectC* p = m.GetObject(id);
                ASSERT_NE(p, nullptr) << step;
                DataObjectC o(*p);
                const uint32_t v = next++;
                o.Seek(0, 0);
                o.Write(&v, 4);
                ASSERT_EQ(m.StoreInCache(o), S_OK) << step;
                model[id] = v;
            } else if (op == 8) {  // remove
                const int32_t id = pick(model).first;
                const DataObjectC* p = m.GetObject(id);
                ASSERT_NE(p, nullptr) << step;
                DataObjectC o(*p);
                ASSERT_EQ(m.RemoveFromFamily(o), S_OK) << step;
                model.erase(id);
                removed.insert(id);
                ASSERT_FALSE(m.IsCached(id)) << step;
            } else if (!removed.empty()) {  // an id removed
                const int32_t id = pick(removed);
                ASSERT_FALSE(m.IsCached(id)) << step;
                ASSERT_EQ(m.GetObject(id), nullptr) << step;
            }
            if (step % 1000 == 999) {  // saved and loaded again: the cache starts empty
                int32_t lHeader = 0;
                ASSERT_EQ(m.Save(nullptr, &lHeader), S_OK);
                ASSERT_EQ(m.Load(lHeader, &f), S_OK);
                ASSERT_EQ(m.GetCachedCount(), 0u);
                for (int32_t id : ids) ASSERT_FALSE(m.IsCached(id)) << step;
            }
        }
        ASSERT_GT(ids.size(), 1000u);
        for (const auto& [id, v] : model) {
            const DataObjectC* p = m.GetObject(id);
            ASSERT_NE(p, nullptr) << id;
            ASSERT_EQ(value(*p), v) << id;
        }
        ASSERT_EQ(m.Save(nullptr, nullptr), S_OK);
        ASSERT_EQ(f.Close(), S_OK);
        // The file holds what the model holds (every fifth object read back).
        size_t n = 0;
        for (const auto& [id, v] : model) {
            if (n++ % 5) continue;
            std::vector<uint8_t> want(4);
            std::memcpy(want.data(), &v, 4);
            ASSERT_EQ(StoredContent(d.Path("l.gdf"), id), want) << id;
        }
        n = 0;
        for (int32_t id : removed)
            if (n++ % 5 == 0) ASSERT_FALSE(StoredInFile(d.Path("l.gdf"), id)) << id;
    }
}

TEST_F(StoreTest, CollectionAndRectObjectSizes) {
    EXPECT_EQ(SetSlotCount(28, 100), 10u);
    EXPECT_EQ(SetSlotCount(8, 100), 36u);
    PointObjectSetMgrC pm(&file);
    ItemSetRefC r;
    ASSERT_EQ(pm.AllocateSet(r), S_OK);
    PointSetCollectionC* c = pm.GetObject(int32_t(r.oId.m_ulKey1));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetLength(), 28160u);
    // Golden bytes of the collection header and the first slot.
    const uint8_t* d = c->GetData();
    const std::vector<uint8_t> head(d, d + 25);
    EXPECT_EQ(head, (std::vector<uint8_t>{1, 0, 1, 0, 0, 0, 100, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0,
                                          28, 0, 0, 0, 100, 0, 0, 0}));
    for (int i = 1; i < 10; ++i) {
        ItemSetRefC more;
        ASSERT_EQ(c->AllocateSlot(more), S_OK);
    }
    ItemSetRefC eleventh;
    EXPECT_EQ(c->AllocateSlot(eleventh), E_FAIL);
    const int32_t first = pm.GetCurrentCollectionId();
    ASSERT_EQ(pm.AllocateSet(eleventh), S_OK);
    EXPECT_NE(pm.GetCurrentCollectionId(), first);
    EXPECT_EQ(eleventh.oId.m_ulKey2, 0u);

    RectObjectSetMgrC rm(&file);
    ASSERT_EQ(rm.AllocateSet(r), S_OK);
    EXPECT_EQ(rm.GetObject(int32_t(r.oId.m_ulKey1))->GetLength(), 29350u);
    QuadTreeRectC rect(0, 0, 1, 1);
    _ITEMID rid;
    ASSERT_EQ(rm.GetDataMgr().AddRect(rect, rid), S_OK);
    DataObjectC* o = rm.GetDataMgr().GetObject(int32_t(rid.m_ulKey1));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetLength(), 29966u);
    EXPECT_EQ(BSS::UTI::DecodeU32(o->GetData()), 1u);
    EXPECT_EQ(BSS::UTI::DecodeU32(o->GetData() + 4), 0u);
    const uint8_t* blk = o->GetData() + 4 * 576;
    EXPECT_EQ(BSS::UTI::DecodeU16(blk), 1u);
    EXPECT_EQ(BSS::UTI::DecodeU32(blk + 2), 1u);
    EXPECT_EQ(BSS::UTI::DecodeU32(blk + 6), 48u);
    EXPECT_EQ(BSS::UTI::DecodeU32(blk + 10), 576u);

    // The three stored headers begin with version words 1, 1 and 2.
    int32_t pid = 0, rsid = 0;
    ASSERT_EQ(pm.Save(nullptr, &pid), S_OK);
    ASSERT_EQ(rm.Save(&file, &rsid), S_OK);
    DataObjectC h;
    ASSERT_EQ(h.Load(pid, &file), S_OK);
    EXPECT_EQ(BSS::UTI::DecodeU16(h.GetData()), 1u);
    EXPECT_EQ(h.GetLength(), 16u);
    ASSERT_EQ(h.Load(rsid, &file), S_OK);
    EXPECT_EQ(BSS::UTI::DecodeU16(h.GetData()), 1u);
    EXPECT_EQ(h.GetLength(), 20u);
    ASSERT_EQ(h.Load(int32_t(BSS::UTI::DecodeU32(h.GetData() + 10)), &file), S_OK);
    EXPECT_EQ(BSS::UTI::DecodeU16(h.GetData()), 2u);
    EXPECT_EQ(BSS::UTI::DecodeU32(h.GetData() + 10), 576u);
}

// A collection holds as many slots as fit whole in the largest object (30,000 bytes, 15 bytes
// of slot header and the records): every slot up to the last that fits is found, none past it,
// at capacities from one record to the largest that leaves one slot (and none past that).
TEST_F(StoreTest, SlotLookupEndsAtTheLastSlotThatFits) {
    auto check = [](auto* c, uint32_t want) {
        for (uint32_t i = 1; i < want; ++i) {
            ItemSetRefC more;
            ASSERT_EQ(c->AllocateSlot(more), S_OK) << "slot " << i;
        }
        ItemSetRefC over;
        EXPECT_EQ(c->AllocateSlot(over), E_FAIL);
        for (uint32_t i = 0; i < want; ++i) EXPECT_NE(c->GetSlot(i), nullptr) << "slot " << i;
        for (uint32_t i : {want, want + 1, 29999u, 30000u, 30001u, 0x7FFFFFFFu, 0xFFFFFFFFu})
            EXPECT_EQ(c->GetSlot(i), nullptr) << "slot " << i;
    };
    for (uint32_t cap : {1u, 2u, 7u, 100u, 535u, 536u, 1069u, 1070u}) {
        SCOPED_TRACE(cap);
        CapacityScopeC scope(PointSetCapacity(), cap);
        PointObjectSetMgrC m(&file);
        ItemSetRefC r;
        ASSERT_EQ(m.AllocateSet(r), S_OK);
        check(m.GetObject(int32_t(r.oId.m_ulKey1)), 30000 / (15 + 28 * cap));
    }
    {
        // A slot of 1,071 records (30,003 bytes) fits nowhere: no set is made.
        CapacityScopeC scope(PointSetCapacity(), 1071);
        PointObjectSetMgrC m(&file);
        ItemSetRefC r;
        EXPECT_LT(m.AllocateSet(r), 0);
    }
    for (uint32_t cap : {2u, 99u, 3746u}) {
        SCOPED_TRACE(cap);
        CapacityScopeC scope(RectSetCapacity(), cap);
        RectObjectSetMgrC m(&file);
        ItemSetRefC r;
        ASSERT_EQ(m.AllocateSet(r), S_OK);
        check(m.GetObject(int32_t(r.oId.m_ulKey1)), 30000 / (15 + 8 * cap));
    }
}

TEST_F(StoreTest, PointSplitsFollowTheRuleAndKeepOrder) {
    std::mt19937 rng(3);
    for (int round = 0; round < 12; ++round) {
        PointObjectSetMgrC m(&file);
        ItemSetRefC r;
        ASSERT_EQ(m.AllocateSet(r), S_OK);
        std::vector<QuadTreePointC> in;
        const double cx = 0.5, cy = -0.25;
        for (uint32_t i = 0; i < 100; ++i) {
            // On a coarse grid, so that many points sit on the centre lines.
            QuadTreePointC p(double(int(rng() % 9) - 4) * 0.25 + 0.5, double(int(rng() % 9) - 4) * 0.25 - 0.25);
            p.m_ulKey1 = i + 1;
            in.push_back(p);
            ASSERT_EQ(m.AddItem(r, p), S_OK);
        }
        // Allocate collections in between so the new sets land in another collection too.
        for (int k = 0; k < round % 10; ++k) {
            ItemSetRefC x;
            m.AllocateSet(x);
        }
        _ITEMID ids[4];
        ASSERT_EQ(m.Split(r.oId, cx, cy, ids), S_OK);
        EXPECT_EQ(ids[0], r.oId);
        for (int q = 0; q < 4; ++q) {
            std::vector<uint32_t> want, got;
            for (auto& p : in)
                if (PointQuadrant(p.m_dX, p.m_dY, cx, cy) == q) want.push_back(p.m_ulKey1);
            ItemSetRefC s;
            s.oId = ids[q];
            const uint32_t n = m.GetItemCount(s);
            for (uint32_t i = 0; i < n; ++i) {
                QuadTreePointC p;
                ASSERT_EQ(m.ReadItem(s, i, p), S_OK);
                got.push_back(p.m_ulKey1);
            }
            EXPECT_EQ(got, want) << "round " << round << " quadrant " << q;
        }
    }
}

// Splits where some quadrants get nothing (and where all records stay or all leave), with
// the quadrant of every point given by hand: each set takes its records whole and in set
// order, and the split set's bytes behind its new count stay as they were.
TEST_F(StoreTest, PointSplitsWithEmptyQuadrants) {
    // Points of quadrant q around the centre (0, 0): one of each kind of place, centre lines
    // included (west and north take them).
    const double kAt[4][3][2] = {{{-1, 1}, {0, 2}, {-3, 0}},
                                 {{1, 1}, {2, 0}, {5, 3}},
                                 {{1, -1}, {4, -2}, {1e-9, -1e-9}},
                                 {{-1, -1}, {0, -2}, {-7, -1e-9}}};
    const char* kLayouts[] = {"0000", "1111", "2222", "3333", "0123", "1313", "0202", "3210", "2", "01", "33330"};
    for (const char* layout : kLayouts) {
        SCOPED_TRACE(layout);
        PointObjectSetMgrC m(&file);
        ItemSetRefC r;
        ASSERT_EQ(m.AllocateSet(r), S_OK);
        std::vector<uint32_t> want[4];
        uint32_t key = 0;
        for (int round = 0; round < 3; ++round)
            for (const char* c = layout; *c; ++c) {
                const int q = *c - '0';
                QuadTreePointC p(kAt[q][key % 3][0], kAt[q][key % 3][1]);
                p.m_ulKey1 = ++key;
                want[q].push_back(key);
                ASSERT_EQ(m.AddItem(r, p), S_OK);
            }
        PointSetCollectionC* c = m.GetObject(static_cast<int32_t>(r.oId.m_ulKey1));
        ASSERT_NE(c, nullptr);
        const uint8_t* pSlot = c->GetSlot(r.oId.m_ulKey2);
        ASSERT_NE(pSlot, nullptr);
        const std::vector<uint8_t> before(pSlot, pSlot + c->GetSlotBytes());
        _ITEMID ids[4];
        ASSERT_EQ(m.Split(r.oId, 0, 0, ids), S_OK);
        for (int q = 0; q < 4; ++q) {
            ItemSetRefC s;
            s.oId = ids[q];
            std::vector<uint32_t> got;
            for (uint32_t i = 0, n = m.GetItemCount(s); i < n; ++i) {
                QuadTreePointC p;
                ASSERT_EQ(m.ReadItem(s, i, p), S_OK);
                got.push_back(p.m_ulKey1);
            }
            EXPECT_EQ(got, want[q]) << "quadrant " << q;
            // Each record holds the bytes it had in the split set (its key gives its place there).
            PointSetCollectionC* d = m.GetObject(static_cast<int32_t>(ids[q].m_ulKey1));
            ASSERT_NE(d, nullptr);
            const uint8_t* pTo = d->GetSlot(ids[q].m_ulKey2);
            ASSERT_NE(pTo, nullptr);
            pTo += kItemBlockHeaderSize;
            for (size_t i = 0; i < std::min(got.size(), want[q].size()); ++i) {
                const size_t at = kItemBlockHeaderSize + (want[q][i] - 1) * kPointItemSize;
                const auto from = before.begin() + std::ptrdiff_t(at);
                EXPECT_TRUE(std::equal(from, from + kPointItemSize, pTo + i * kPointItemSize))
                    << "quadrant " << q << " record " << i;
            }
        }
        c = m.GetObject(static_cast<int32_t>(ids[0].m_ulKey1));
        ASSERT_NE(c, nullptr);
        pSlot = c->GetSlot(ids[0].m_ulKey2);
        ASSERT_NE(pSlot, nullptr);
        const size_t behind = kItemBlockHeaderSize + want[0].size() * kPointItemSize;
        EXPECT_TRUE(std::equal(before.begin() + std::ptrdiff_t(behind), before.end(), pSlot + behind));
    }
}

// Point inserts by the direct way (AddPointIfRoom) and splits on one manager, the same points
// through the record interface (AddItemIfRoom) on a second one, and a map model of every set:
// in every cache state (all kept; a bound that evicts collections and kept parsed sets; seven
// objects), with sets parsed between inserts and sets that fill up, the two give the same
// answers, records, use stamps and parses, and files of the same bytes.
TEST(PointInserts, DirectWayFollowsTheRecordInterfaceAndTheModel) {
    struct CaseT {
        const char* name;
        uint32_t capacity;  // records per set
        CacheLimitT limit;
        uint32_t parses;  // in 16 steps, a set parsed (the rest: inserts, splits, new sets)
        int steps;        // fewer where collections leave the cache and are written
        uint32_t seed;
    } cases[] = {
        {"all kept, small sets", 6, {}, 0, 1500, 11},
        {"all kept, small sets parsed between inserts", 6, {}, 3, 1500, 15},
        {"all kept, large sets", 200, {}, 0, 1500, 12},
        {"a bound of two collections", 200, {CacheModeT::kBytes, 2 * (sizeof(PointSetCollectionC) + 30000)}, 1, 700, 13},
        {"seven objects", 400, kSevenObjectCache, 2, 700, 14},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        CapacityScopeC scope(PointSetCapacity(), c.capacity);
        TempDirC dir;
        const std::string pathA = dir.Path("direct.gdf"), pathB = dir.Path("records.gdf");
        DataFileC fa, fb;
        ASSERT_EQ(fa.Create(pathA.c_str()), S_OK);
        ASSERT_EQ(fb.Create(pathB.c_str()), S_OK);
        {
            PointObjectSetMgrC a(&fa), b(&fb);
            a.SetCacheLimit(c.limit);
            b.SetCacheLimit(c.limit);
            std::map<_ITEMID, std::vector<QuadTreePointC>> model;
            std::vector<_ITEMID> sets;
            std::set<uint32_t> collections;
            auto allocate = [&] {
                ItemSetRefC ra, rb;
                EXPECT_EQ(a.AllocateSet(ra), S_OK);
                EXPECT_EQ(b.AllocateSet(rb), S_OK);
                EXPECT_EQ(ra.oId, rb.oId);
                sets.push_back(ra.oId);
                collections.insert(ra.oId.m_ulKey1);
                model[ra.oId];
            };
            auto same = [](const PointRecordT& r, const QuadTreePointC& p) {
                return r.ulKey1 == p.m_ulKey1 && r.ulKey2 == p.m_ulKey2 && r.lType == p.m_lType && r.dX == p.m_dX &&
                       r.dY == p.m_dY;
            };
            for (int i = 0; i < 16; ++i) allocate();
            ASSERT_FALSE(HasFailure());
            std::mt19937 rng(c.seed);
            uint32_t key = 0;
            for (int step = 0; step < c.steps; ++step) {
                SCOPED_TRACE("step " + std::to_string(step));
                const _ITEMID id = sets[rng() % sets.size()];
                std::vector<QuadTreePointC>& want = model[id];
                const uint32_t op = rng() % 16;
                if (op < 14 - c.parses) {
                    // On a coarse grid, so that points sit on the centre lines of later splits.
                    QuadTreePointC p(double(int(rng() % 17) - 8) * 0.5, double(int(rng() % 17) - 8) * 0.5);
                    p.m_ulKey1 = ++key;
                    p.m_ulKey2 = key * 7;
                    bool bFullA = false, bFullB = false;
                    ASSERT_EQ(a.AddPointIfRoom(id, p, &bFullA), S_OK);
                    ItemSetRefC r;
                    r.oId = id;
                    QuadTreePointC oCopy(p);
                    ASSERT_EQ(b.AddItemIfRoom(r, oCopy, &bFullB), S_OK);
                    ASSERT_EQ(bFullA, bFullB);
                    ASSERT_EQ(bFullA, want.size() == c.capacity);
                    if (!bFullA) want.push_back(p);
                } else if (op < 14) {
                    // Parsed (and kept where the cache keeps bytes) between inserts.
                    for (PointObjectSetMgrC* m : {&a, &b}) {
                        PointObjectSetMgrC::RecordsT got;
                        ASSERT_EQ(m->GetRecords(id, got), S_OK);
                        ASSERT_EQ(got->size(), want.size());
                        for (size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(same((*got)[i], want[i])) << i;
                    }
                } else if (op == 14 && !want.empty()) {
                    // Around one of its points: some records on the centre lines; half of the
                    // splits take a set held parsed.
                    const QuadTreePointC at = want[rng() % want.size()];
                    if (rng() % 2)
                        for (PointObjectSetMgrC* m : {&a, &b}) {
                            PointObjectSetMgrC::RecordsT got;
                            ASSERT_EQ(m->GetRecords(id, got), S_OK);
                        }
                    _ITEMID ia[4], ib[4];
                    ASSERT_EQ(a.Split(id, at.m_dX, at.m_dY, ia), S_OK);
                    ASSERT_EQ(b.Split(id, at.m_dX, at.m_dY, ib), S_OK);
                    std::vector<QuadTreePointC> old;
                    old.swap(want);
                    for (int q = 0; q < 4; ++q) {
                        ASSERT_EQ(ia[q], ib[q]);
                        if (q == 0) continue;
                        model[ia[q]].clear();
                        sets.push_back(ia[q]);
                        collections.insert(ia[q].m_ulKey1);
                    }
                    ASSERT_EQ(ia[0], id);
                    for (const QuadTreePointC& p : old)
                        model[ia[BranchedPointQuadrant(p.m_dX, p.m_dY, at.m_dX, at.m_dY)]].push_back(p);
                } else if (op == 15) {
                    allocate();
                    ASSERT_FALSE(HasFailure());
                }
                ASSERT_EQ(a.GetCachedCount(), b.GetCachedCount());
                ASSERT_EQ(a.GetParsedSetCount(), b.GetParsedSetCount());
                ASSERT_EQ(a.GetParseCount(), b.GetParseCount());
                for (uint32_t k : collections)
                    ASSERT_EQ(a.GetCacheStamp(int32_t(k)), b.GetCacheStamp(int32_t(k))) << "collection " << k;
            }
            // Every set read back through the record interface.
            for (auto& [id, want] : model) {
                ItemSetRefC r;
                r.oId = id;
                ASSERT_EQ(a.GetItemCount(r), want.size());
                for (uint32_t i = 0; i < want.size(); ++i) {
                    QuadTreePointC p;
                    ASSERT_EQ(a.ReadItem(r, i, p), S_OK);
                    ASSERT_EQ(p.m_ulKey1, want[i].m_ulKey1);
                    ASSERT_EQ(p.m_dX, want[i].m_dX);
                    ASSERT_EQ(p.m_dY, want[i].m_dY);
                }
            }
            ASSERT_GT(key, uint32_t(c.steps / 2));
            ASSERT_EQ(a.Save(nullptr, nullptr), S_OK);
            ASSERT_EQ(b.Save(nullptr, nullptr), S_OK);
        }
        fa.Close();
        fb.Close();
        EXPECT_EQ(gmptest::ReadFile(pathA), gmptest::ReadFile(pathB));
    }
}

// A split deals the set's records in one pass where every new set has room for all of
// them, else in two (counts first), and record by record through the set interface where a
// collection is not cached. Three managers take the same inserts, parses, new sets and
// splits, each splitting its own way: the one pass gives the records, use stamps and parses
// of the two, and the record-by-record split (the oracle of both) the same records, parses
// and order of the collections' last uses; the three files hold the same bytes. All kept,
// and with a bound that evicts collections between splits.
TEST(PointInserts, OnePassSplitsFollowTheTwoPassAndRecordSplits) {
    using WayT = PointObjectSetMgrC::SplitWayT;
    struct CaseT {
        const char* name;
        uint32_t capacity;
        CacheLimitT limit;
        int steps;
        uint32_t seed;
    } cases[] = {
        {"all kept, small sets", 6, {}, 1500, 21},
        {"all kept, large sets", 120, {}, 2000, 22},
        {"a bound of two collections", 120, {CacheModeT::kBytes, 2 * (sizeof(PointSetCollectionC) + 30000)}, 1000, 23},
    };
    const WayT ways[3] = {WayT::kAny, WayT::kTwoPasses, WayT::kByRecords};
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        CapacityScopeC scope(PointSetCapacity(), c.capacity);
        TempDirC dir;
        std::string paths[3];
        DataFileC files[3];
        for (int w = 0; w < 3; ++w) {
            paths[w] = dir.Path("way" + std::to_string(w) + ".gdf");
            ASSERT_EQ(files[w].Create(paths[w].c_str()), S_OK);
        }
        {
            PointObjectSetMgrC m0(&files[0]), m1(&files[1]), m2(&files[2]);
            PointObjectSetMgrC* m[3] = {&m0, &m1, &m2};
            for (PointObjectSetMgrC* x : m) x->SetCacheLimit(c.limit);
            std::map<_ITEMID, std::vector<QuadTreePointC>> model;
            std::vector<_ITEMID> sets;
            std::set<uint32_t> collections;
            auto allocate = [&] {
                ItemSetRefC r[3];
                for (int w = 0; w < 3; ++w) EXPECT_EQ(m[w]->AllocateSet(r[w]), S_OK);
                EXPECT_EQ(r[1].oId, r[0].oId);
                EXPECT_EQ(r[2].oId, r[0].oId);
                sets.push_back(r[0].oId);
                collections.insert(r[0].oId.m_ulKey1);
                model[r[0].oId];
            };
            // The cached collections from the least recently used on.
            auto byUse = [&](PointObjectSetMgrC& x) {
                std::vector<std::pair<uint32_t, uint32_t>> a;
                for (uint32_t k : collections)
                    if (const uint32_t st = x.GetCacheStamp(int32_t(k))) a.push_back({st, k});
                std::sort(a.begin(), a.end());
                std::vector<uint32_t> order;
                for (const auto& [st, k] : a) order.push_back(k);
                return order;
            };
            for (int i = 0; i < 8; ++i) allocate();
            ASSERT_FALSE(HasFailure());
            std::mt19937 rng(c.seed);
            uint32_t key = 0, splits = 0;
            for (int step = 0; step < c.steps; ++step) {
                SCOPED_TRACE("step " + std::to_string(step));
                const _ITEMID id = sets[rng() % sets.size()];
                std::vector<QuadTreePointC>& want = model[id];
                const uint32_t op = rng() % 16;
                if (op < 12) {
                    // On a coarse grid, so that points sit on the centre lines of later splits.
                    QuadTreePointC p(double(int(rng() % 17) - 8) * 0.5, double(int(rng() % 17) - 8) * 0.5);
                    p.m_ulKey1 = ++key;
                    bool bFull[3] = {};
                    for (int w = 0; w < 3; ++w) ASSERT_EQ(m[w]->AddPointIfRoom(id, p, &bFull[w]), S_OK);
                    ASSERT_EQ(bFull[0], want.size() == c.capacity);
                    ASSERT_EQ(bFull[1], bFull[0]);
                    ASSERT_EQ(bFull[2], bFull[0]);
                    if (!bFull[0]) want.push_back(p);
                } else if (op == 12) {
                    for (PointObjectSetMgrC* x : m) {
                        PointObjectSetMgrC::RecordsT got;
                        ASSERT_EQ(x->GetRecords(id, got), S_OK);
                        ASSERT_EQ(got->size(), want.size());
                    }
                } else if (op < 15 && !want.empty()) {
                    // Around one of its points (some records on the centre lines), full sets
                    // mostly, as the tree splits them.
                    const QuadTreePointC at = want[rng() % want.size()];
                    _ITEMID ids[3][4];
                    for (int w = 0; w < 3; ++w) {
                        PointObjectSetMgrC::SplitWay() = ways[w];
                        const StatusT hr = m[w]->Split(id, at.m_dX, at.m_dY, ids[w]);
                        PointObjectSetMgrC::SplitWay() = WayT::kAny;
                        ASSERT_EQ(hr, S_OK) << "way " << w;
                    }
                    ++splits;
                    std::vector<QuadTreePointC> old;
                    old.swap(want);
                    for (int q = 0; q < 4; ++q) {
                        ASSERT_EQ(ids[1][q], ids[0][q]);
                        ASSERT_EQ(ids[2][q], ids[0][q]);
                        if (q == 0) continue;
                        model[ids[0][q]].clear();
                        sets.push_back(ids[0][q]);
                        collections.insert(ids[0][q].m_ulKey1);
                    }
                    ASSERT_EQ(ids[0][0], id);
                    for (const QuadTreePointC& p : old)
                        model[ids[0][BranchedPointQuadrant(p.m_dX, p.m_dY, at.m_dX, at.m_dY)]].push_back(p);
                } else if (op == 15) {
                    allocate();
                    ASSERT_FALSE(HasFailure());
                }
                for (int w = 1; w < 3; ++w) {
                    ASSERT_EQ(m[w]->GetCachedCount(), m0.GetCachedCount()) << "way " << w;
                    ASSERT_EQ(m[w]->GetParsedSetCount(), m0.GetParsedSetCount()) << "way " << w;
                    ASSERT_EQ(m[w]->GetParseCount(), m0.GetParseCount()) << "way " << w;
                }
                for (uint32_t k : collections)
                    ASSERT_EQ(m1.GetCacheStamp(int32_t(k)), m0.GetCacheStamp(int32_t(k))) << "collection " << k;
                ASSERT_EQ(byUse(m2), byUse(m0));
            }
            ASSERT_GT(splits, uint32_t(c.steps / 20));
            for (auto& [id, want] : model)
                for (PointObjectSetMgrC* x : m) {
                    PointObjectSetMgrC::RecordsT got;
                    ASSERT_EQ(x->GetRecords(id, got), S_OK);
                    ASSERT_EQ(got->size(), want.size());
                    for (size_t i = 0; i < want.size(); ++i) {
                        ASSERT_EQ((*got)[i].ulKey1, want[i].m_ulKey1) << i;
                        ASSERT_EQ((*got)[i].dX, want[i].m_dX) << i;
                        ASSERT_EQ((*got)[i].dY, want[i].m_dY) << i;
                    }
                }
            for (PointObjectSetMgrC* x : m) ASSERT_EQ(x->Save(nullptr, nullptr), S_OK);
        }
        for (DataFileC& f : files) ASSERT_EQ(f.Close(), S_OK);
        EXPECT_EQ(gmptest::ReadFile(paths[1]), gmptest::ReadFile(paths[0]));
        EXPECT_EQ(gmptest::ReadFile(paths[2]), gmptest::ReadFile(paths[0]));
    }
}

// A set of 12 split into new sets of a smaller capacity (its collection has no free slot, and
// the capacity was lowered since it was made): each way of Split must check that every new
// set holds its share. Where each does, the split succeeds; where one new set would take
// more than its 4, the split fails, as record by record it does, and no set's slot is
// written beyond its end. The three ways give the same results, records and file bytes.
TEST(PointInserts, SplitsIntoSetsOfASmallerCapacityCheckTheirRoom) {
    using WayT = PointObjectSetMgrC::SplitWayT;
    struct CaseT {
        const char* name;
        bool fits;
    } cases[] = {{"every new set holds its share", true}, {"one new set would take all twelve", false}};
    const WayT ways[3] = {WayT::kAny, WayT::kTwoPasses, WayT::kByRecords};
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirC dir;
        std::string paths[3];
        for (int w = 0; w < 3; ++w) {
            SCOPED_TRACE("way " + std::to_string(w));
            paths[w] = dir.Path("way" + std::to_string(w) + ".gdf");
            DataFileC f;
            ASSERT_EQ(f.Create(paths[w].c_str()), S_OK);
            {
                PointObjectSetMgrC m(&f);
                std::vector<QuadTreePointC> points;
                ItemSetRefC first;
                {
                    CapacityScopeC big(PointSetCapacity(), 12);
                    // The first collection's slots, all taken.
                    for (uint32_t i = 0; i < SetSlotCount(kPointItemSize, 12); ++i) {
                        ItemSetRefC r;
                        ASSERT_EQ(m.AllocateSet(r), S_OK);
                        if (i == 0) first = r;
                        ASSERT_EQ(r.oId.m_ulKey1, first.oId.m_ulKey1);
                    }
                    for (int i = 0; i < 12; ++i) {
                        const double d = 1 + i;
                        const int q = c.fits ? i % 3 : 1;
                        QuadTreePointC p(q == 0 ? -d : d, q == 2 ? -d : d);
                        p.m_ulKey1 = uint32_t(i + 1);
                        ASSERT_EQ(BranchedPointQuadrant(p.m_dX, p.m_dY, 0, 0), q);
                        bool bFull = true;
                        ASSERT_EQ(m.AddPointIfRoom(first.oId, p, &bFull), S_OK);
                        ASSERT_FALSE(bFull);
                        points.push_back(p);
                    }
                }
                CapacityScopeC small(PointSetCapacity(), 4);
                _ITEMID ids[4];
                PointObjectSetMgrC::SplitWay() = ways[w];
                const StatusT hr = m.Split(first.oId, 0, 0, ids);
                PointObjectSetMgrC::SplitWay() = WayT::kAny;
                auto expect = [&](const _ITEMID& id, const std::vector<QuadTreePointC>& want) {
                    PointObjectSetMgrC::RecordsT got;
                    ASSERT_EQ(m.GetRecords(id, got), S_OK);
                    ASSERT_EQ(got->size(), want.size());
                    for (size_t i = 0; i < want.size(); ++i) {
                        EXPECT_EQ((*got)[i].ulKey1, want[i].m_ulKey1) << i;
                        EXPECT_EQ((*got)[i].dX, want[i].m_dX) << i;
                        EXPECT_EQ((*got)[i].dY, want[i].m_dY) << i;
                    }
                };
                if (c.fits) {
                    ASSERT_EQ(hr, S_OK);
                    ASSERT_EQ(ids[0], first.oId);
                    for (int q = 0; q < 4; ++q) {
                        std::vector<QuadTreePointC> want;
                        for (const QuadTreePointC& p : points)
                            if (BranchedPointQuadrant(p.m_dX, p.m_dY, 0, 0) == q) want.push_back(p);
                        if (q > 0) {
                            ASSERT_NE(ids[q].m_ulKey1, first.oId.m_ulKey1);
                            ItemSetRefC r;
                            r.oId = ids[q];
                            EXPECT_EQ(m.GetItemCapacity(r), 4u);
                        }
                        expect(ids[q], want);
                    }
                } else {
                    ASSERT_LT(hr, 0);
                    expect(first.oId, points);
                }
                ASSERT_EQ(m.Save(nullptr, nullptr), S_OK);
            }
            ASSERT_EQ(f.Close(), S_OK);
        }
        EXPECT_EQ(gmptest::ReadFile(paths[1]), gmptest::ReadFile(paths[0]));
        EXPECT_EQ(gmptest::ReadFile(paths[2]), gmptest::ReadFile(paths[0]));
    }
}

TEST_F(StoreTest, RectSplitsAndLeafCounts) {
    std::mt19937 rng(8);
    RectObjectSetMgrC m(&file);
    ItemSetRefC r;
    ASSERT_EQ(m.AllocateSet(r), S_OK);
    std::vector<std::pair<_ITEMID, QuadTreeRectC>> in;
    for (uint32_t i = 0; i < 100; ++i) {
        const double x = double(rng() % 20) - 10, y = double(rng() % 20) - 10;
        QuadTreeRectC rect(x, y, x + double(rng() % 6), y + double(rng() % 6));
        rect.m_ulKey1 = i;
        rect.m_ulLeafCount = 1;
        _ITEMID id;
        ASSERT_EQ(m.GetDataMgr().AddRect(rect, id), S_OK);
        ASSERT_EQ(m.AddItem(r, id), S_OK);
        in.push_back({id, rect});
    }
    _ITEMID ids[4];
    ASSERT_EQ(m.Split(r.oId, 0, 0, ids), S_OK);
    std::map<_ITEMID, uint32_t> held;
    for (int q = 0; q < 4; ++q) {
        std::vector<_ITEMID> want, got;
        for (auto& [id, rect] : in)
            if (RectQuadrants(rect.m_dMinX, rect.m_dMinY, rect.m_dMaxX, rect.m_dMaxY, 0, 0) & (1u << q))
                want.push_back(id);
        ItemSetRefC s;
        s.oId = ids[q];
        for (uint32_t i = 0, n = m.GetItemCount(s); i < n; ++i) {
            _ITEMID id;
            ASSERT_EQ(m.ReadItem(s, i, id), S_OK);
            got.push_back(id);
            ++held[id];
        }
        EXPECT_EQ(got, want) << q;
    }
    for (auto& [id, rect] : in) EXPECT_EQ(m.GetDataMgr().GetLeafCount(id), held[id]);
}

TEST_F(StoreTest, RectanglesAgainstMapModel) {
    RectObjectDataMgrC m(&file);
    std::map<_ITEMID, QuadTreeRectC> model;
    std::mt19937 rng(21);
    auto add = [&](uint32_t i) {
        QuadTreeRectC rect(i, -double(i), i + 1.0, 0.5);
        rect.m_ulKey1 = i;
        _ITEMID id;
        EXPECT_EQ(m.AddRect(rect, id), S_OK);
        EXPECT_EQ(model.count(id), 0u);
        model[id] = rect;
        return id;
    };
    // 576 fill the first object, the 577th starts a second one.
    _ITEMID firstId = add(0);
    for (uint32_t i = 1; i < 576; ++i) add(i);
    const _ITEMID next = add(576);
    EXPECT_NE(next.m_ulKey1, firstId.m_ulKey1);
    EXPECT_EQ(next.m_ulKey2, 0u);
    ASSERT_EQ(m.RemoveRect(_ITEMID(firstId.m_ulKey1, 3)), S_OK);
    model.erase(_ITEMID(firstId.m_ulKey1, 3));
    for (uint32_t i = 577; i < 900; ++i) {
        add(i);
        if (rng() % 3 == 0) {
            auto it = model.begin();
            std::advance(it, rng() % model.size());
            ASSERT_EQ(m.RemoveRect(it->first), S_OK);
            QuadTreeRectC gone;
            EXPECT_EQ(m.ReadRect(it->first, gone), E_FAIL);
            model.erase(it);
        }
    }
    EXPECT_EQ(m.GetObjectCount(), model.size());
    for (auto& [id, rect] : model) {
        QuadTreeRectC got;
        ASSERT_EQ(m.ReadRect(id, got), S_OK);
        EXPECT_EQ(got.m_ulKey1, rect.m_ulKey1);
        EXPECT_EQ(got.m_dMinY, rect.m_dMinY);
    }
    QuadTreeRectC x;
    _ITEMID first = model.begin()->first;
    EXPECT_EQ(m.ReadRect(_ITEMID(first.m_ulKey1, 576), x), E_INVALIDARG);
}

TEST_F(StoreTest, ManagersSurviveSaveCloseReopenLoad) {
    int32_t pid = 0, rid = 0;
    std::vector<_ITEMID> psets, rsets;
    std::vector<_ITEMID> rectIds;
    {
        PointObjectSetMgrC pm(&file);
        RectObjectSetMgrC rm(&file);
        for (int s = 0; s < 25; ++s) {
            ItemSetRefC r;
            ASSERT_EQ(pm.AllocateSet(r), S_OK);
            psets.push_back(r.oId);
            for (int i = 0; i < s % 7; ++i) {
                QuadTreePointC p(s, i);
                p.m_ulKey1 = uint32_t(100 * s + i);
                ASSERT_EQ(pm.AddItem(r, p), S_OK);
            }
            ASSERT_EQ(rm.AllocateSet(r), S_OK);
            rsets.push_back(r.oId);
            QuadTreeRectC rect(s, s, s + 1, s + 2);
            rect.m_ulKey1 = uint32_t(s);
            _ITEMID id;
            ASSERT_EQ(rm.GetDataMgr().AddRect(rect, id), S_OK);
            ASSERT_EQ(rm.AddItem(r, id), S_OK);
            rectIds.push_back(id);
        }
        ASSERT_EQ(pm.Save(nullptr, &pid), S_OK);
        ASSERT_EQ(rm.Save(nullptr, &rid), S_OK);
        ASSERT_EQ(file.Close(), S_OK);
    }
    DataFileC f(path.c_str());
    PointObjectSetMgrC pm;
    RectObjectSetMgrC rm;
    ASSERT_EQ(pm.Load(pid, &f), S_OK);
    ASSERT_EQ(rm.Load(rid, &f), S_OK);
    EXPECT_EQ(rm.GetObjectCount(), 25u);
    for (int s = 0; s < 25; ++s) {
        ItemSetRefC r;
        r.oId = psets[size_t(s)];
        ASSERT_EQ(pm.GetItemCount(r), uint32_t(s % 7));
        for (uint32_t i = 0; i < uint32_t(s % 7); ++i) {
            QuadTreePointC p;
            ASSERT_EQ(pm.ReadItem(r, i, p), S_OK);
            EXPECT_EQ(p.m_ulKey1, uint32_t(100 * s) + i);
            EXPECT_EQ(p.m_dX, double(s));
        }
        QuadTreeRectC rect;
        ASSERT_EQ(rm.ReadRectOfEntry(rsets[size_t(s)], 0, rect), S_OK);
        EXPECT_EQ(rect.m_ulKey1, uint32_t(s));
        EXPECT_EQ(rect.m_dMaxY, s + 2.0);
    }
}

TEST_F(StoreTest, LeafIterators) {
    PointObjectSetMgrC pm(&file);
    ItemSetRefC r;
    ASSERT_EQ(pm.AllocateSet(r), S_OK);
    for (auto [x, y] : {std::pair{0.5, 0.5}, {2.0, 2.0}, {1.0, 1.0}}) {
        QuadTreePointC p(x, y);
        p.m_ulKey1 = uint32_t(x * 10);
        ASSERT_EQ(pm.AddItem(r, p), S_OK);
    }
    EnvelopeC w;
    w.Set2D(0, 0, 1, 1);
    Point3DC none;
    PointLeafIteratorC it;
    ASSERT_EQ(it.Begin(w, none, r.oId, &pm), S_OK);
    QuadTreePointC p;
    double d;
    std::vector<uint32_t> keys;
    while (it.Next(p, d) == S_OK) keys.push_back(p.m_ulKey1);
    EXPECT_EQ(keys, (std::vector<uint32_t>{5, 10}));
    EXPECT_EQ(it.Next(p, d), E_FAIL);
    // With a query point: by ascending distance, reported.
    Point3DC q(3, 3, kUndefined);
    ASSERT_EQ(it.Begin(EnvelopeC(), q, r.oId, &pm), S_OK);
    std::vector<double> dist;
    while (it.Next(p, d) == S_OK) dist.push_back(d);
    ASSERT_EQ(dist.size(), 3u);
    EXPECT_NEAR(dist[0], std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(dist[2], std::sqrt(12.5), 1e-12);
    EXPECT_EQ(it.GetCurrent(p, d), S_OK);
    EXPECT_EQ(p.m_ulKey1, 5u);

    // A rectangle held by two leaves comes back once from two iterators of one search.
    RectObjectSetMgrC rm(&file);
    ItemSetRefC a, b;
    ASSERT_EQ(rm.AllocateSet(a), S_OK);
    ASSERT_EQ(rm.AllocateSet(b), S_OK);
    QuadTreeRectC shared(0, 0, 2, 2), single(5, 5, 6, 6);
    shared.m_ulLeafCount = 2;
    single.m_ulLeafCount = 1;
    shared.m_ulKey1 = 1;
    single.m_ulKey1 = 2;
    _ITEMID sid, gid;
    ASSERT_EQ(rm.GetDataMgr().AddRect(shared, sid), S_OK);
    ASSERT_EQ(rm.GetDataMgr().AddRect(single, gid), S_OK);
    rm.AddItem(a, sid);
    rm.AddItem(a, gid);
    rm.AddItem(b, sid);
    rm.GetReturnedList().Clear();
    std::vector<uint32_t> got;
    for (auto* s : {&a, &b}) {
        RectLeafIteratorC ri;
        ASSERT_EQ(ri.Begin(EnvelopeC(), none, s->oId, &rm), S_OK);
        QuadTreeRectC out;
        while (ri.Next(out, d) == S_OK) got.push_back(out.m_ulKey1);
    }
    EXPECT_EQ(got, (std::vector<uint32_t>{1, 2}));
    RectLeafIteratorC ri;
    EXPECT_EQ(ri.Begin(EnvelopeC(), q, a.oId, &rm), E_FAIL);
}

TEST_F(StoreTest, DamagedHeadersAndCollectionsAreRefused) {
    PointObjectSetMgrC pm(&file);
    RectObjectSetMgrC rm(&file);
    ItemSetRefC r;
    ASSERT_EQ(pm.AllocateSet(r), S_OK);
    for (int i = 0; i < 30; ++i) {
        QuadTreePointC p(i, -i);
        pm.AddItem(r, p);
    }
    ASSERT_EQ(rm.AllocateSet(r), S_OK);
    for (int i = 0; i < 30; ++i) {
        QuadTreeRectC rect(i, i, i + 1, i + 1);
        _ITEMID id;
        ASSERT_EQ(rm.GetDataMgr().AddRect(rect, id), S_OK);
        rm.AddItem(r, id);
    }
    int32_t pid = 0, rid = 0;
    ASSERT_EQ(pm.Save(nullptr, &pid), S_OK);
    ASSERT_EQ(rm.Save(nullptr, &rid), S_OK);
    // Every stored object of both families, mutated in turn, then loaded and read in full.
    std::vector<int32_t> ids;
    for (int32_t id = 1; id < 40; ++id) {
        DataObjectC o;
        if (o.Load(id, &file) == S_OK) ids.push_back(id);
    }
    auto readAll = [&]() {
        PointObjectSetMgrC p2;
        RectObjectSetMgrC r2;
        if (p2.Load(pid, &file) == S_OK) {
            for (uint32_t k = 0; k < 12; ++k) {
                ItemSetRefC s;
                s.oId = _ITEMID(uint32_t(ids.front() + int32_t(k)), k % 3);
                PointLeafIteratorC it;
                QuadTreePointC p;
                double d;
                if (it.Begin(EnvelopeC(), Point3DC(), s.oId, &p2) == S_OK)
                    while (it.Next(p, d) == S_OK) {
                    }
            }
        }
        if (r2.Load(rid, &file) == S_OK) {
            for (int32_t c = 1; c < 40; ++c)
                for (uint32_t k = 0; k < 3; ++k) {
                    RectLeafIteratorC it;
                    QuadTreeRectC q;
                    double d;
                    if (it.Begin(EnvelopeC(), Point3DC(), _ITEMID(uint32_t(c), k), &r2) == S_OK)
                        while (it.Next(q, d) == S_OK) {
                        }
                }
        }
    };
    std::mt19937 rng(77);
    for (int32_t id : ids) {
        DataObjectC good;
        ASSERT_EQ(good.Load(id, &file), S_OK);
        const auto original = Content(good);
        for (int round = 0; round < 12; ++round) {
            DataObjectC bad(good);
            auto v = original;
            const int kind = round % 3;
            if (kind == 0 && !v.empty()) {
                v[rng() % std::min<size_t>(v.size(), 64)] ^= uint8_t(1u << (rng() % 8));
            } else if (kind == 1 && !v.empty()) {
                v[rng() % v.size()] = uint8_t(rng());
            } else {
                v.resize(rng() % (v.size() + 1));
            }
            bad.Clear();
            if (!v.empty()) bad.Write(v.data(), uint32_t(v.size()));
            ASSERT_EQ(bad.Save(nullptr, nullptr), S_OK);
            readAll();
        }
        ASSERT_EQ(good.Save(nullptr, nullptr), S_OK);
    }
    // Specific refusals: another header version, a short header, a collection one byte long.
    DataObjectC h;
    ASSERT_EQ(h.Load(pid, &file), S_OK);
    const auto hv = Content(h);
    auto v = hv;
    v[0] = 2;
    h.Clear();
    h.Write(v.data(), uint32_t(v.size()));
    ASSERT_EQ(h.Save(nullptr, nullptr), S_OK);
    PointObjectSetMgrC p3;
    EXPECT_EQ(p3.Load(pid, &file), E_FAIL);
    h.Clear();
    h.Write(hv.data(), 9);
    ASSERT_EQ(h.Save(nullptr, nullptr), S_OK);
    EXPECT_LT(p3.Load(pid, &file), 0);
    DataObjectC c;
    ASSERT_EQ(c.Load(int32_t(ids.front() == pid ? ids[1] : ids.front()), &file), S_OK);
    PointSetCollectionC pc;
    const int32_t cid = c.GetId();
    if (c.GetLength() == 28160) {
        c.SetLength(28161, 0);
        ASSERT_EQ(c.Save(nullptr, nullptr), S_OK);
        EXPECT_EQ(pc.Load(cid, &file), E_FAIL);
    }
}
