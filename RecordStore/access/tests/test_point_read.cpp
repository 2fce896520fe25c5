// Point reads of types 6, 7 and 28 over one table 1 against a model: the type test, the
// record-number and point-id orders in both directions, the cleared technical part, the
// id range and a filter that rejects.
#include "access/KS7_Filters.h"
#include "access/KS7_InsertPoint.h"
#include "access/KS7_PointRead.h"

#include "project/KS7_GeometryStore.h"
#include "GMP_QuadTreeIndex.h"
#include "GMP_QuadTreeItem.h"

#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"
#include "access_fixture.h"
#include "project/tests/project_test_util.h"
#include "records/KS7_Params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace prjtest;

namespace {

struct Row {
    std::string id;
    uint16_t flags;
    uint8_t classA;
    uint32_t recNo;
};

struct PointReadF : AccessF {
    std::vector<Row> rows;
    PointReadF() {
        EXPECT_EQ(KS7_CreateTable(1), 0);
        std::mt19937 rng(3);
        const uint16_t kinds[3] = {KS7_POINT_ABSTRACT, KS7_POINT_TECHNICAL, KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL};
        for (int i = 0; i < 90; ++i) {
            Row r{"A" + std::to_string(rng() % 12), kinds[rng() % 3], uint8_t(rng() % 3), 0};
            KS7_POINTBUFFER& b = KS7_CurrentContext()->point;
            b = KS7_POINTBUFFER{};
            EXPECT_EQ(KS7_MakePointKey(b.pointKeyText, r.id.c_str(), 0, r.classA), 0);
            b.flags = r.flags;
            b.classA = r.classA;
            b.coordY = i;
            uint8_t blob[3] = {1, 2, uint8_t(i)};
            KS7_FIELD* list = KS7_FieldList(28);
            if (r.flags & KS7_POINT_TECHNICAL) {
                list[40].value = blob;
                list[40].length = 3;
            }
            KS7_CurrentContext()->tables[1].recKind = 0;
            EXPECT_EQ(KS7_TblInsert(&KS7_CurrentContext()->tables[1], list), 0);
            list[40].value = nullptr;
            list[40].length = 0;
            r.recNo = uint32_t(KS7_CurrentContext()->tables[1].curRecord);
            rows.push_back(r);
        }
    }
    // Record numbers of the type in the order of key (19 or 1), forwards.
    std::vector<uint32_t> Model(int type, uint16_t key, const std::string& onlyId = "") {
        std::multimap<std::string, uint32_t> byKey;
        for (const Row& r : rows) {
            uint16_t need = type == 6 ? KS7_POINT_ABSTRACT : type == 7 ? KS7_POINT_TECHNICAL : 0;
            if ((r.flags & need) != need) continue;
            if (!onlyId.empty() && r.id != onlyId) continue;
            char text[64];
            KS7_MakePointKey(text, r.id.c_str(), 0, r.classA);
            byKey.insert({key == 19 ? std::string() : std::string(text), r.recNo});
        }
        std::vector<std::pair<std::string, uint32_t>> v(byKey.begin(), byKey.end());
        std::sort(v.begin(), v.end());
        std::vector<uint32_t> out;
        for (auto& [k, n] : v) out.push_back(n);
        return out;
    }
    std::vector<uint32_t> Read(int type, uint16_t key, uint32_t first, uint32_t next) {
        KS7_POINTCOMBI rec;
        KS7_POSITION pos{0, key};
        std::vector<uint32_t> out;
        for (uint32_t r = KS7_ReadPoint(type, handle, &rec, &pos, first, 0); r == 0;
             r = KS7_ReadPoint(type, handle, &rec, &pos, next, 0)) {
            out.push_back(pos.recNo);
            if (type != 6 && (rec.abstractPoint.flags & KS7_POINT_TECHNICAL || type == 7)) {
                EXPECT_EQ(rec.techPoint.dataBlockLength, 3);
                EXPECT_EQ(rec.techPoint.key, pos.recNo);
            } else {
                EXPECT_EQ(rec.techPoint.dataBlock, nullptr);   // cleared technical part
                if (type != 6) {
                    EXPECT_EQ(rec.techPoint.coordY, 0);
                }
            }
            KS7_FreeBlobPointCombi(handle, &rec);
            if (out.size() > 500) break;
        }
        return out;
    }
};

}  // namespace

TEST_F(PointReadF, EveryTypeAlongRecordNumbersAndPointIds) {
    for (int type : {6, 7, 28}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(Read(type, 19, 3, 1), Model(type, 19));
        auto back = Read(type, 19, 4, 2);
        auto want = Model(type, 19);
        EXPECT_EQ(back, std::vector<uint32_t>(want.rbegin(), want.rend()));
        EXPECT_EQ(Read(type, 1, 3, 1), Model(type, 1));
    }
}

TEST_F(PointReadF, PartReadsAndTheIdRange) {
    KS7_ABSTRACTPOINT ap{};
    KS7_POSITION pos{0, 1};
    ASSERT_EQ(KS7_ReadAbstractPoint(handle, &ap, &pos, 3, 0), 0u);
    EXPECT_EQ(ap.pointId[0], 'A');
    EXPECT_NE(ap.flags & KS7_POINT_ABSTRACT, 0);
    KS7_TECHPOINT tp{};
    pos = {0, 19};
    ASSERT_EQ(KS7_ReadTechPoint(handle, &tp, &pos, 3, 0), 0u);
    EXPECT_EQ(tp.key, Model(7, 19).front());
    EXPECT_EQ(KS7_FreeBlobTechPoint(handle, &tp), 0);
    // Id range mode 1 with the pattern A1: only records of A1 along key 1.
    KS7_POINTFILTER f;
    f.idRangeMode = 1;
    const char* id = "A1";
    f.idPointer = id;
    ASSERT_EQ(KS7_SetFilterPoint(handle, &f), 0);
    EXPECT_EQ(Read(28, 1, 3, 1), Model(28, 1, "A1"));
    auto last = Read(28, 1, 4, 2);
    auto want = Model(28, 1, "A1");
    EXPECT_EQ(last, std::vector<uint32_t>(want.rbegin(), want.rend()));
    // A pattern filter rejecting all but A1x ids.
    KS7_POINTFILTER g;
    std::strcpy(g.idPattern, "A1?");
    ASSERT_EQ(KS7_SetFilterPoint(handle, &g), 0);
    std::vector<uint32_t> ab;
    for (const Row& r : rows)
        if (r.id.size() == 3 && r.id.compare(0, 2, "A1") == 0 && (r.flags & KS7_POINT_ABSTRACT)) ab.push_back(r.recNo);
    EXPECT_EQ(Read(6, 19, 3, 1), ab);
    // Mode 1 after the last: 3346 and the caller's record as it was.
    ASSERT_EQ(KS7_SetReadOptionTechPoint(handle, 0), 0);
    KS7_POINTCOMBI rec;
    pos = {0, 19};
    ASSERT_EQ(KS7_ReadPoint(28, handle, &rec, &pos, 4, 0), 0u);
    KS7_POSITION keep = pos;
    uint32_t keepKey = rec.abstractPoint.key;
    EXPECT_EQ(KS7_ReadPoint(28, handle, &rec, &pos, 1, 0), 3346u);
    EXPECT_EQ(pos.recNo, keep.recNo);
    EXPECT_EQ(rec.abstractPoint.key, keepKey);
    KS7_FreeBlobPointCombi(handle, &rec);
}

TEST_F(PointReadF, PointFinds) {
    // The fixture writes through the table layer, which keeps no key-5 entries: the point
    // ids are searched on key 1 (project mode 1).
    KS7_SetProjectMode(0);
    KS7_POINTCOMBI rec;
    KS7_POSITION pos{};
    // Selectors of other point types.
    KS7_TECHPOINT tp{};
    EXPECT_EQ(KS7_FindTechPoint(handle, &tp, &pos, 6, 1, 0), 3337u);
    KS7_ABSTRACTPOINT ap{};
    for (uint32_t s : {8u, 41u, 74u}) EXPECT_EQ(KS7_FindAbstractPoint(handle, &ap, &pos, s, 1, 0), 3337u) << s;
    EXPECT_EQ(KS7_FindPointCombi(handle, &rec, &pos, 65, 1, 0), 3337u);
    // By point id: the first record of the id in key order.
    auto a1 = Model(28, 1, "A1");
    ASSERT_FALSE(a1.empty());
    std::strcpy(rec.abstractPoint.pointId, "A1");
    ASSERT_EQ(KS7_FindPointCombi(handle, &rec, &pos, 6, 1, 0), 0u);
    EXPECT_EQ(pos.recNo, a1.front());
    EXPECT_STREQ(rec.abstractPoint.pointId, "A1");
    KS7_FreeBlobPointCombi(handle, &rec);
    // A reading on from it stays in key order.
    KS7_POINTCOMBI next = rec;
    if (a1.size() > 1) {
        ASSERT_EQ(KS7_ReadPointCombi(handle, &next, &pos, 1, 0), 0u);
        EXPECT_EQ(pos.recNo, a1[1]);
        KS7_FreeBlobPointCombi(handle, &next);
    }
    // A missing id whose longer relatives exist (A1x are not here, but A10 and A11 are).
    rec = KS7_POINTCOMBI{};
    std::strcpy(rec.abstractPoint.pointId, "A");
    EXPECT_EQ(KS7_FindPointCombi(handle, &rec, &pos, 6, 1, 0), 3347u);
    EXPECT_EQ(pos.recNo, 0u);
    EXPECT_EQ(pos.keyNo, 1);
    // Mode 2: the first record of the next id.
    std::strcpy(rec.abstractPoint.pointId, "A1");
    ASSERT_EQ(KS7_FindPointCombi(handle, &rec, &pos, 6, 2, 0), 0u);
    EXPECT_STRNE(rec.abstractPoint.pointId, "A1");
    EXPECT_GT(std::strcmp(rec.abstractPoint.pointId, "A1"), 0);
    KS7_FreeBlobPointCombi(handle, &rec);
    // By record number: found for its own part, 3347 for a part it does not carry.
    for (const Row& r : rows) {
        KS7_ABSTRACTPOINT a{};
        a.key = r.recNo;
        uint32_t want = (r.flags & KS7_POINT_ABSTRACT) ? 0u : 3347u;
        EXPECT_EQ(KS7_FindAbstractPoint(handle, &a, &pos, 7, 1, 0), want) << r.recNo;
        KS7_TECHPOINT t{};
        t.key = r.recNo;
        want = (r.flags & KS7_POINT_TECHNICAL) ? 0u : 3347u;
        EXPECT_EQ(KS7_FindTechPoint(handle, &t, &pos, 7, 1, 0), want) << r.recNo;
        if (want == 0) {
            EXPECT_EQ(t.key, r.recNo);
            EXPECT_EQ(KS7_FreeBlobTechPoint(handle, &t), 0);
        }
    }
}

TEST_F(PointReadF, SpatialFindAndReadsAlongKey9) {
    ASSERT_EQ(KS7_CreateSpatialIndex(0), 0);
    ASSERT_EQ(KS7_LoadSpatialIndex(0), 0);
    GMP::QuadTreeIndexC* tree = KS7_SpatialIndex(0);
    ASSERT_NE(tree, nullptr);
    // Technical point i lies at (i, i).
    std::map<uint32_t, int> at;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!(rows[i].flags & KS7_POINT_TECHNICAL)) continue;
        GMP::QuadTreePointC item{double(i), double(i)};
        item.m_ulKey1 = rows[i].recNo;
        ASSERT_EQ(tree->Insert(item), GMP::S_OK);
        at[rows[i].recNo] = int(i);
    }
    auto walk = [&](KS7_POSITION pos) {
        std::vector<int> out;
        KS7_POINTCOMBI rec;
        for (uint32_t mode = 3; KS7_ReadPointCombi(handle, &rec, &pos, mode, 0) == 0; mode = 1) {
            EXPECT_EQ(pos.keyNo, 9);
            EXPECT_EQ(pos.recNo / 4, 3u);   // the first group, at entry 3
            out.push_back(at.at(rec.techPoint.key));
            KS7_FreeBlobPointCombi(handle, &rec);
        }
        return out;
    };
    KS7_POINTFILTER filter;
    filter.areas[0].set = 1;
    filter.areas[0].kind = 2;
    filter.areas[0].subKind = 0;
    filter.areas[0].x1 = 10, filter.areas[0].y1 = 10;
    filter.areas[0].x2 = 30, filter.areas[0].y2 = 30;
    ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
    KS7_TECHPOINT tp;
    KS7_POSITION pos{};
    ASSERT_EQ(KS7_FindTechPoint(handle, &tp, &pos, 8, 1, 0), 0u);
    EXPECT_EQ(pos.keyNo, 9);
    EXPECT_EQ(pos.recNo, 12u);
    std::vector<int> got = walk(pos);
    std::vector<int> want;
    for (auto& [recNo, i] : at)
        if (i >= 10 && i <= 30) want.push_back(i);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(KS7_FreeFeatureGeometryCache(handle, 7, {pos.recNo, 9}), 0);
    KS7_ABSTRACTPOINT ap;
    EXPECT_EQ(KS7_FindAbstractPoint(handle, &ap, &pos, 8, 1, 0), 3337u);
    // Area mode 1: the reference point's nearest first, within the reference's index.
    filter.areaMode = 1;
    filter.reference.kind = 2;
    filter.reference.subKind = 0;
    filter.reference.x = 20.2, filter.reference.y = 20.2;
    ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
    KS7_POINTCOMBI combi;
    ASSERT_EQ(KS7_FindPointCombi(handle, &combi, &pos, 8, 1, 0), 0u);
    int nearest = -1;
    for (auto& [recNo, i] : at)
        if (nearest < 0 || std::abs(i - 20) < std::abs(nearest - 20)) nearest = i;
    ASSERT_EQ(KS7_ReadPointCombi(handle, &combi, &pos, 3, 0), 0u);
    EXPECT_EQ(at.at(combi.techPoint.key), nearest);
    KS7_FreeBlobPointCombi(handle, &combi);
    // A second area in area mode 1, and slot 0 without an index: 3334.
    filter.areas[1] = filter.areas[0];
    ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
    EXPECT_EQ(KS7_FindPointCombi(handle, &combi, &pos, 8, 1, 0), 3334u);
    filter = KS7_POINTFILTER{};
    filter.areas[0].set = 1;
    filter.areas[0].kind = 4;
    ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
    EXPECT_EQ(KS7_FindPointCombi(handle, &combi, &pos, 8, 1, 0), 3334u);
    EXPECT_EQ(pos.recNo, 0u);
    // The option on without an area: the find runs by record number (selector 7).
    filter = KS7_POINTFILTER{};
    ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
    combi = KS7_POINTCOMBI{};
    combi.abstractPoint.key = rows[5].recNo;
    ASSERT_EQ(KS7_FindPointCombi(handle, &combi, &pos, 8, 1, 0), 0u);
    EXPECT_EQ(pos.keyNo, 19);
    EXPECT_EQ(pos.recNo, rows[5].recNo);
    KS7_FreeBlobPointCombi(handle, &combi);
}

TEST_F(PointReadF, MainPointsOnePerPointId) {
    // The main record of an id (best position off): its first record along key 1.
    std::map<std::string, uint32_t> main;
    std::vector<uint32_t> byKey = Model(28, 1);
    for (uint32_t recNo : byKey)
        for (const Row& r : rows)
            if (r.recNo == recNo) main.insert({r.id, recNo});
    std::vector<uint32_t> want;
    for (uint32_t recNo : byKey)
        for (auto& [id, m] : main)
            if (m == recNo) want.push_back(recNo);
    KS7_POINTFILTER filter;
    filter.mainPointOnly = 1;
    ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
    EXPECT_EQ(Read(28, 1, 3, 1), want);
    // Backwards the same records in reverse; along the record numbers the same set.
    std::vector<uint32_t> back = Read(28, 1, 4, 2);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, want);
    std::vector<uint32_t> numbers = Read(28, 19, 3, 1);
    std::sort(numbers.begin(), numbers.end());
    std::vector<uint32_t> sorted = want;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(numbers, sorted);
    // A record that is not its id's main record is stepped over along the record numbers,
    // both ways (the read does not end there).
    std::vector<uint32_t> down = Read(28, 19, 4, 2);
    std::reverse(down.begin(), down.end());
    EXPECT_EQ(down, Read(28, 19, 3, 1));
    // Without the flag every record.
    filter.mainPointOnly = 0;
    ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
    EXPECT_EQ(Read(28, 1, 3, 1), byKey);
}

TEST_F(PointReadF, ClassListsAlongThePointIdKey) {
    // Technical points of class A 1 only: along key 1 the first of each id (the choice on
    // the key text), along the record numbers every one (the record filter).
    KS7_POINTFILTER filter;
    filter.classAMode = 1;
    filter.classACount = 1;
    filter.classA[0] = 1;
    ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
    std::vector<uint32_t> want, all;
    std::vector<std::string> ids;
    for (uint32_t recNo : Model(7, 1))
        for (const Row& r : rows)
            if (r.recNo == recNo && r.classA == 1) {
                all.push_back(recNo);
                if (std::find(ids.begin(), ids.end(), r.id) == ids.end()) want.push_back(recNo);
                ids.push_back(r.id);
            }
    ASSERT_LT(want.size(), all.size());
    EXPECT_EQ(Read(7, 1, 3, 1), want);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(Read(7, 19, 3, 1), all);
}

// An inclusion list on class A gives each point id at most one record per listed value:
// along key 1 the first record of each (id, class) in the walk's direction, against the
// model; an exclusion list passes every record of the other classes.
TEST_F(PointReadF, ClassChoiceGivesOneRecordPerListedClassAndId) {
    struct CaseT {
        uint32_t mode;
        std::vector<uint8_t> classes;
    };
    for (const CaseT& c : {CaseT{1, {1, 2}}, CaseT{1, {0, 1, 2}}, CaseT{1, {2}}, CaseT{2, {1}}}) {
        KS7_POINTFILTER filter;
        filter.classAMode = c.mode;
        filter.classACount = uint16_t(c.classes.size());
        for (size_t i = 0; i < c.classes.size(); ++i) filter.classA[i] = c.classes[i];
        ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
        auto listed = [&](uint8_t classA) {
            bool in = std::find(c.classes.begin(), c.classes.end(), classA) != c.classes.end();
            return c.mode == 1 ? in : !in;
        };
        for (int type : {7, 28}) {
            for (bool forwards : {true, false}) {
                std::vector<uint32_t> order = Model(type, 1);
                if (!forwards) std::reverse(order.begin(), order.end());
                std::vector<uint32_t> want;
                std::map<std::string, std::vector<uint8_t>> delivered;
                for (uint32_t recNo : order) {
                    const Row& r = *std::find_if(rows.begin(), rows.end(), [&](const Row& x) { return x.recNo == recNo; });
                    // The choice takes the key text's classes; the record filter then judges a
                    // record without technical part by its cleared part (class 0).
                    const uint8_t classA = r.classA;
                    if (!listed(classA)) continue;
                    if (!(r.flags & KS7_POINT_TECHNICAL) && !listed(0)) continue;
                    auto& seen = delivered[r.id];
                    if (c.mode == 1 && std::find(seen.begin(), seen.end(), classA) != seen.end()) continue;
                    seen.push_back(classA);
                    want.push_back(recNo);
                }
                ASSERT_FALSE(want.empty());
                EXPECT_EQ(forwards ? Read(type, 1, 3, 1) : Read(type, 1, 4, 2), want)
                    << "mode " << c.mode << " type " << type << (forwards ? " forwards" : " backwards");
            }
        }
    }
}

// A class walk forward along key 1 reads runs: each record of a run is what the walk's next
// read would have delivered. The walk takes some records of each run (all, none, one, half),
// then reads on from the last one taken; between reads the lists change, records ahead go,
// the current record is rewritten, or a read from an end of another key intervenes. Every
// record delivered, by a read or taken from a run, is the model's: the records in key-text
// order, chosen by the lists of the read, and with an inclusion list on class A one per
// class and id, by a memory (the id walked last, its classes delivered) that only the reads
// and the records taken move. A run whose table, block or project memory moved on is
// refused.
TEST_F(PointReadF, ClassRunsDeliverWhatReadsOneByOneDeliver) {
    struct ListsT {
        uint32_t mode;
        std::vector<uint8_t> classes;
    };
    const std::vector<ListsT> lists = {{1, {1, 2}}, {1, {0, 1, 2}}, {2, {1}}, {1, {2}}, {1, {0, 1}}};
    const auto listed = [](const ListsT& l, uint8_t classA) {
        const bool in = std::find(l.classes.begin(), l.classes.end(), classA) != l.classes.end();
        return l.mode == 1 ? in : !in;
    };
    const auto install = [&](const ListsT& l) {
        KS7_POINTFILTER filter;
        filter.classAMode = l.mode;
        filter.classACount = uint16_t(l.classes.size());
        std::copy(l.classes.begin(), l.classes.end(), filter.classA);
        ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
    };
    struct MemoryT {
        std::string id;
        std::set<uint8_t> classes;
        uint32_t recNo = 0;   // the record delivered last under it (0: none since it moved)
    };
    const std::vector<Row> original = rows;
    uint64_t taken = 0, refused = 0;
    for (const uint32_t capacity : {1u, 4u, 9u}) {
        for (int variant = 0; variant < 4; ++variant) {
            const std::string where = "capacity " + std::to_string(capacity) + ", variant " + std::to_string(variant);
            std::vector<std::pair<std::string, const Row*>> order;   // key text, row
            std::vector<Row> model = original;
            auto orderOf = [&] {
                order.clear();
                for (const Row& r : model) {
                    char text[64];
                    KS7_MakePointKey(text, r.id.c_str(), 0, r.classA);
                    order.emplace_back(text, &r);
                }
                std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
                    return a.first != b.first ? a.first < b.first : a.second->recNo < b.second->recNo;
                });
            };
            orderOf();
            size_t which = 0;
            install(lists[which]);
            if (HasFatalFailure()) return;
            MemoryT memory;
            std::pair<std::string, uint32_t> at{"", 0};   // the model's record delivered last
            std::optional<Row> atRow;   // a copy: deletions move the model's rows
            // The model's next record from at under the current lists (moving the memory). A
            // read (not a record taken from a run) whose memory was not left by the record it
            // reads from takes it up from that record: its id and its key value's class A
            // (0 for a record without technical part).
            auto next = [&](bool read) -> const Row* {
                const ListsT& l = lists[which];
                const bool onePerClass = l.mode == 1 && !l.classes.empty();
                if (read && onePerClass && atRow && memory.recNo != atRow->recNo)
                    memory = MemoryT{atRow->id, {uint8_t((atRow->flags & KS7_POINT_TECHNICAL) ? atRow->classA : 0)},
                                     atRow->recNo};
                for (const auto& [text, r] : order) {
                    if (std::make_pair(text, r->recNo) <= at) continue;
                    if (!listed(l, r->classA)) continue;
                    if (onePerClass) {
                        if (memory.id != r->id) memory = MemoryT{r->id, {}};
                        if (memory.classes.count(r->classA)) continue;
                    }
                    if (!(r->flags & KS7_POINT_TECHNICAL) && !listed(l, 0)) continue;
                    if (onePerClass) {
                        memory.classes.insert(r->classA);
                        memory.recNo = r->recNo;
                    }
                    at = {text, r->recNo};
                    atRow = *r;
                    return r;
                }
                return nullptr;
            };
            KS7_POINTCOMBI records[9];
            KS7_POSITION positions[9];
            KS7_POINTCOMBI rec{};
            KS7_POSITION pos{0, 1};
            int reads = 0, delivered = 0;
            for (uint32_t mode = 3;; mode = 1, ++reads) {
                ASSERT_LT(reads, 400) << where;
                KS7_POINTRUN run{records, positions, capacity};
                KS7_FreeBlobPointCombi(handle, &rec);   // the record delivered last is used
                const uint32_t r = KS7_ReadPointCombiRun(handle, &rec, &pos, mode, 0, &run);
                const Row* want = next(true);
                if (!want) {
                    EXPECT_EQ(r, uint32_t(KS7_RC_NO_RECORD)) << where << ", read " << reads;
                    break;
                }
                ASSERT_EQ(r, 0u) << where << ", read " << reads;
                ASSERT_EQ(pos.recNo, want->recNo) << where << ", read " << reads;
                ++delivered;
                // The records taken of the run: all, none, one or half, by turns.
                const uint32_t pattern[4] = {run.count, 0, std::min(1u, run.count), run.count / 2};
                const uint32_t take = pattern[size_t(reads + variant) % 4];
                for (uint32_t i = 0; i < take; ++i) {
                    ASSERT_TRUE(KS7_TakeFromPointRun(handle, run)) << where << ", read " << reads;
                    const Row* then = next(false);
                    ASSERT_NE(then, nullptr) << where << ", read " << reads << ", record " << i;
                    EXPECT_EQ(run.positions[i].recNo, then->recNo) << where << ", read " << reads << ", record " << i;
                    if (then->flags & KS7_POINT_TECHNICAL) {
                        EXPECT_EQ(run.records[i].techPoint.classA, then->classA) << where;
                    }
                    KS7_FreeBlobPointCombi(handle, &rec);
                    rec = run.records[i];
                    pos = run.positions[i];
                    ++taken;
                    ++delivered;
                }
                const bool left = take < run.count;
                // A change between the reads, by turns and variant.
                switch ((reads * 3 + variant) % 7) {
                case 1:   // other lists
                    which = (which + 1) % lists.size();
                    install(lists[which]);
                    break;
                case 2: {   // a record ahead of the walk goes
                    auto ahead = std::find_if(order.begin(), order.end(),
                                              [&](const auto& o) { return std::make_pair(o.first, o.second->recNo) > at; });
                    if (ahead == order.end() || ++ahead == order.end()) break;
                    const uint32_t gone = ahead->second->recNo;
                    KS7_TABLE* t = &KS7_CurrentContext()->tables[1];
                    ASSERT_EQ(KS7_PutOnRecord(t, int32_t(gone)), 0);
                    ASSERT_EQ(KS7_LoadRecordBuffer(nullptr, 28, 0), 0);
                    ASSERT_EQ(KS7_TblDelete(t, KS7_FieldList(28)), 0);
                    model.erase(std::find_if(model.begin(), model.end(), [&](const Row& x) { return x.recNo == gone; }));
                    orderOf();
                    break;
                }
                case 4: {   // the current record rewritten as it is
                    KS7_TABLE* t = &KS7_CurrentContext()->tables[1];
                    ASSERT_EQ(KS7_PutOnRecord(t, int32_t(pos.recNo)), 0);
                    ASSERT_EQ(KS7_LoadRecordBuffer(nullptr, 28, 0), 0);
                    KS7_FIELD* list = KS7_FieldList(28);
                    ASSERT_EQ(KS7_TblUpdate(t, list), 0);
                    KS7_PROJECT* c = KS7_CurrentContext();
                    std::free(c->point.dataBlock);
                    c->point.dataBlock = nullptr;
                    c->point.dataBlockLength = 0;
                    break;
                }
                case 6: {   // a read from the start of the record numbers: the memory starts anew
                    KS7_POINTCOMBI other{};
                    KS7_POSITION otherPos{0, 19};
                    ASSERT_EQ(KS7_ReadPointCombi(handle, &other, &otherPos, 3, 0), 0u) << where;
                    KS7_FreeBlobPointCombi(handle, &other);
                    memory = MemoryT{};
                    break;
                }
                default:
                    break;
                }
                if (left && (reads * 3 + variant) % 7 != 0 && (reads * 3 + variant) % 7 != 3 &&
                    (reads * 3 + variant) % 7 != 5) {
                    EXPECT_FALSE(KS7_TakeFromPointRun(handle, run)) << where << ", read " << reads;
                    ++refused;
                }
                for (uint32_t i = take; i < run.count; ++i) KS7_FreeBlobPointCombi(handle, &run.records[i]);
            }
            KS7_FreeBlobPointCombi(handle, &rec);
            EXPECT_GT(delivered, 15) << where;
            // Back to the fixture's records for the next walk.
            KS7_TABLE* t = &KS7_CurrentContext()->tables[1];
            for (const Row& r : original)
                if (std::none_of(model.begin(), model.end(), [&](const Row& x) { return x.recNo == r.recNo; })) {
                    KS7_POINTBUFFER& b = KS7_CurrentContext()->point;
                    b = KS7_POINTBUFFER{};
                    ASSERT_EQ(KS7_MakePointKey(b.pointKeyText, r.id.c_str(), 0, r.classA), 0);
                    b.flags = r.flags;
                    b.classA = r.classA;
                    uint8_t blob[3] = {1, 2, 3};
                    KS7_FIELD* list = KS7_FieldList(28);
                    if (r.flags & KS7_POINT_TECHNICAL) {
                        list[40].value = blob;
                        list[40].length = 3;
                    }
                    t->recKind = 0;
                    ASSERT_EQ(KS7_TblInsert(t, list), 0);
                    list[40].value = nullptr;
                    list[40].length = 0;
                    for (Row& o : const_cast<std::vector<Row>&>(original))
                        if (o.recNo == r.recNo) o.recNo = uint32_t(t->curRecord);
                }
        }
    }
    EXPECT_GT(taken, 100u);
    EXPECT_GT(refused, 10u);
    ASSERT_EQ(KS7_SetReadOptionTechPoint(handle, 0), 0);
}

// Class walks over ids of every shape the key texts take (1 to 14 bytes: letters, digits,
// bytes 5 and 11, a space, a byte above 127), of classes whose tails recur, against a model
// of the lists and the choice of one record per id and class: read one by one, read in runs
// taking every record, and read in runs with the same block installed again between the
// reads, each walk delivers the model's records in its order.
TEST_F(AccessF, ClassWalksOverIdsOfEveryShapeDeliverTheModelsRecords) {
    ASSERT_EQ(KS7_CreateTable(1), 0);
    struct RecT {
        std::string text;
        std::string id;
        uint8_t classA;
        bool technical;
        uint32_t recNo;
    };
    std::vector<RecT> recs;
    std::mt19937 g(2718);
    const char alphabet[] = {'a', 'b', 'c', '1', '9', '\x05', '\x0b', ' ', '\xc3'};
    const uint8_t classes[] = {0, 3, 7, 25, 120};
    const uint16_t kinds[3] = {KS7_POINT_ABSTRACT, KS7_POINT_TECHNICAL, KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL};
    KS7_PROJECT* c = KS7_CurrentContext();
    std::vector<std::string> ids;
    for (int i = 0; i < 60; ++i) {
        std::string id;
        for (size_t n = 1 + g() % 14; id.size() < n;) id.push_back(alphabet[g() % (g() % 3 ? 3 : std::size(alphabet))]);
        ids.push_back(id);
    }
    for (int i = 0; i < 700; ++i) {
        RecT r;
        r.id = ids[g() % ids.size()];
        r.classA = classes[g() % std::size(classes)];
        const uint16_t flags = kinds[g() % 3];
        r.technical = flags & KS7_POINT_TECHNICAL;
        char text[KS7_POINT_KEY_SIZE];
        ASSERT_EQ(KS7_MakePointKey(text, r.id.c_str(), uint8_t(g() % 2), r.classA), 0);
        r.text = text;
        KS7_POINTBUFFER& b = c->point;
        b = KS7_POINTBUFFER{};
        std::memcpy(b.pointKeyText, text, sizeof text);
        b.flags = flags;
        b.classA = r.classA;
        uint8_t blob[3] = {1, 2, uint8_t(i)};
        KS7_FIELD* list = KS7_FieldList(28);
        if (r.technical) {
            list[40].value = blob;
            list[40].length = 3;
        }
        c->tables[1].recKind = 0;
        ASSERT_EQ(KS7_TblInsert(&c->tables[1], list), 0);
        list[40].value = nullptr;
        list[40].length = 0;
        r.recNo = uint32_t(c->tables[1].curRecord);
        recs.push_back(r);
    }
    std::sort(recs.begin(), recs.end(),
              [](const RecT& a, const RecT& b) { return a.text != b.text ? a.text < b.text : a.recNo < b.recNo; });
    struct ListsT {
        uint32_t mode;
        std::vector<uint8_t> classes;
    };
    const ListsT lists[] = {{1, {25}}, {1, {3, 25}}, {1, {0, 7, 120}}, {2, {25}}, {2, {0, 3}}, {1, {7}}};
    for (const ListsT& l : lists) {
        const auto listed = [&](uint8_t classA) {
            const bool in = std::find(l.classes.begin(), l.classes.end(), classA) != l.classes.end();
            return l.mode == 1 ? in : !in;
        };
        // The model: in key order, the records the lists take, one per id and class when the
        // lists name classes to take.
        std::vector<uint32_t> want;
        std::string memoryId;
        std::set<uint8_t> memory;
        const bool onePerClass = l.mode == 1;
        for (const RecT& r : recs) {
            if (!listed(r.classA)) continue;
            if (onePerClass) {
                if (memoryId != r.id) memoryId = r.id, memory.clear();
                if (memory.count(r.classA)) continue;
            }
            if (!r.technical && !listed(0)) continue;
            memory.insert(r.classA);
            want.push_back(r.recNo);
        }
        KS7_POINTFILTER filter;
        filter.classAMode = l.mode;
        filter.classACount = uint16_t(l.classes.size());
        std::copy(l.classes.begin(), l.classes.end(), filter.classA);
        for (int walk = 0; walk < 3; ++walk) {
            const std::string where = "mode " + std::to_string(l.mode) + ", class " + std::to_string(l.classes[0]) +
                                      ", walk " + std::to_string(walk);
            ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
            std::vector<uint32_t> seen;
            KS7_POINTCOMBI records[9];
            KS7_POSITION positions[9];
            KS7_POINTCOMBI rec{};
            KS7_POSITION pos{0, 1};
            for (uint32_t mode = 3; seen.size() <= want.size(); mode = 1) {
                KS7_POINTRUN run{records, positions, walk == 0 ? 0u : 9u};
                KS7_FreeBlobPointCombi(handle, &rec);
                const uint32_t r = walk == 0 ? KS7_ReadPointCombi(handle, &rec, &pos, mode, 0)
                                             : KS7_ReadPointCombiRun(handle, &rec, &pos, mode, 0, &run);
                if (r != 0) {
                    EXPECT_EQ(r, uint32_t(KS7_RC_NO_RECORD)) << where;
                    break;
                }
                seen.push_back(pos.recNo);
                for (uint32_t i = 0; i < run.count; ++i) {
                    if (walk == 2 && i % 2 == 1) {
                        // The same lists again, and the option: a run still taken delivers the
                        // same records (one refused is read anew).
                        ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
                        ASSERT_EQ(KS7_SetReadOptionTechPoint(handle, 1), 0);
                    }
                    if (!KS7_TakeFromPointRun(handle, run)) {
                        ASSERT_EQ(walk, 2) << where;
                        for (uint32_t j = i; j < run.count; ++j) KS7_FreeBlobPointCombi(handle, &run.records[j]);
                        break;
                    }
                    KS7_FreeBlobPointCombi(handle, &rec);
                    rec = run.records[i];
                    pos = run.positions[i];
                    seen.push_back(pos.recNo);
                }
            }
            KS7_FreeBlobPointCombi(handle, &rec);
            EXPECT_EQ(seen, want) << where;
        }
        EXPECT_GT(want.size(), 20u);
    }
    ASSERT_EQ(KS7_SetReadOptionTechPoint(handle, 0), 0);
}

// Walks table 1 along key 1 from its first point (mode 3, then 1) in runs of capacity records
// (0: one read at a time), handing each record read to deliver; more than most records fail.
static void WalkInRuns(uint16_t handle, uint32_t capacity, size_t most,
                       const std::function<void(const KS7_POINTCOMBI&, const KS7_POSITION&)>& deliver) {
    KS7_POINTCOMBI records[8];
    KS7_POSITION positions[8];
    ASSERT_LE(capacity, std::size(records));
    KS7_POINTCOMBI rec{};
    KS7_POSITION pos{0, 1};
    size_t read = 0;
    for (uint32_t mode = 3;; mode = 1) {
        KS7_POINTRUN run{records, positions, capacity};
        KS7_FreeBlobPointCombi(handle, &rec);
        if (KS7_ReadPointCombiRun(handle, &rec, &pos, mode, 0, &run) != 0) break;
        deliver(rec, pos);
        for (uint32_t i = 0; i < run.count; ++i) {
            ASSERT_TRUE(KS7_TakeFromPointRun(handle, run));
            KS7_FreeBlobPointCombi(handle, &rec);
            rec = run.records[i];
            pos = run.positions[i];
            deliver(rec, pos);
        }
        read += 1 + run.count;
        ASSERT_LE(read, most);
    }
    KS7_FreeBlobPointCombi(handle, &rec);
}

// The choice of one record per id and class tells ids of one length apart by each of their
// bytes: ids of 0 to 49 bytes (the longest a key text of one-digit classes holds) follow, in
// key order, an id of their length that differs from them in the first, a middle or the last
// byte only (each length has first bytes of its own). Each id holds two records of class 1
// and one of class 2; the model takes the first of each class per id, read one by one and in
// runs.
TEST_F(AccessF, OneRecordPerClassTellsIdsApartByEveryByte) {
    ASSERT_EQ(KS7_CreateTable(1), 0);
    struct RecT {
        std::string text, id;
        uint8_t classA;
        uint32_t recNo;
    };
    std::vector<RecT> recs;
    KS7_PROJECT* c = KS7_CurrentContext();
    char first = '0';
    for (const size_t length : {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24, 49}) {
        // In key order: x[mid] = 'i', x[mid] = 'j', x[last] = 'j', x, and x with another first
        // byte, where x is the length's first byte and 'k's.
        std::set<std::string> ids;
        std::string x(length, 'k');
        if (length > 0) {
            x[0] = first;
            for (const auto& [at, to] : {std::pair{length / 2, 'i'}, {length / 2, 'j'}, {length - 1, 'j'}})
                if (at > 0) {
                    std::string id = x;
                    id[at] = to;
                    ids.insert(id);
                }
            std::string y = x;
            y[0] = char(first + 1);
            ids.insert(y);
            first = char(first + 2);
        }
        ids.insert(x);
        for (const std::string& id : ids)
            for (const uint8_t classA : {1, 1, 2}) {
                char text[KS7_POINT_KEY_SIZE];
                ASSERT_EQ(KS7_MakePointKeyOfId(text, id.data(), id.size(), 0, classA), 0) << id.size();
                KS7_POINTBUFFER& b = c->point;
                b = KS7_POINTBUFFER{};
                std::memcpy(b.pointKeyText, text, sizeof text);
                b.flags = KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL;
                b.classA = classA;
                c->tables[1].recKind = 0;
                ASSERT_EQ(KS7_TblInsert(&c->tables[1], KS7_FieldList(28)), 0);
                recs.push_back(RecT{text, id, classA, uint32_t(c->tables[1].curRecord)});
            }
    }
    std::sort(recs.begin(), recs.end(),
              [](const RecT& a, const RecT& b) { return a.text != b.text ? a.text < b.text : a.recNo < b.recNo; });
    std::map<std::string, std::set<uint8_t>> delivered;   // the model: classes taken per id
    std::vector<uint32_t> want;
    for (const RecT& r : recs)
        if (delivered[r.id].insert(r.classA).second) want.push_back(r.recNo);
    KS7_POINTFILTER filter;
    filter.classAMode = 1;
    filter.classACount = 2;
    filter.classA[0] = 1;
    filter.classA[1] = 2;
    ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
    for (const uint32_t capacity : {0u, 5u}) {
        std::vector<uint32_t> got;
        ASSERT_NO_FATAL_FAILURE(WalkInRuns(handle, capacity, want.size(),
                                           [&](const KS7_POINTCOMBI&, const KS7_POSITION& at) { got.push_back(at.recNo); }));
        EXPECT_EQ(got, want) << "run capacity " << capacity;
    }
}

// A run that stays empty leaves the class memory as the read before it left it, though its
// try passed on to another id: behind a record of id ZW (class 1 delivered), the try passes
// ZW's second record of class 1, meets ZX (class 1 on its key text, no technical part, so
// refused) and the end. The walk's read from ZW then meets the same: no record.
TEST_F(PointReadF, AnEmptyClassRunLeavesTheClassMemoryAsItWas) {
    const struct {
        const char* id;
        uint16_t flags;
    } added[] = {{"ZA", KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL},
                 {"ZW", KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL},
                 {"ZW", KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL},
                 {"ZX", KS7_POINT_ABSTRACT}};
    KS7_TABLE* t = &KS7_CurrentContext()->tables[1];
    for (const auto& a : added) {
        KS7_POINTBUFFER& b = KS7_CurrentContext()->point;
        b = KS7_POINTBUFFER{};
        ASSERT_EQ(KS7_MakePointKey(b.pointKeyText, a.id, 0, 1), 0);
        b.flags = a.flags;
        b.classA = 1;
        t->recKind = 0;
        ASSERT_EQ(KS7_TblInsert(t, KS7_FieldList(28)), 0);
    }
    KS7_POINTFILTER filter;
    filter.classAMode = 1;
    filter.classACount = 1;
    filter.classA[0] = 1;
    ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
    KS7_POINTCOMBI rec{};
    KS7_POSITION pos{0, 1};
    for (uint32_t mode = 3; std::strcmp(rec.abstractPoint.pointId, "ZA") != 0; mode = 1) {
        KS7_FreeBlobPointCombi(handle, &rec);
        ASSERT_EQ(KS7_ReadPointCombi(handle, &rec, &pos, mode, 0), 0u);
    }
    KS7_FreeBlobPointCombi(handle, &rec);
    KS7_POINTCOMBI records[1];
    KS7_POSITION positions[1];
    KS7_POINTRUN run{records, positions, 1};
    ASSERT_EQ(KS7_ReadPointCombiRun(handle, &rec, &pos, 1, 0, &run), 0u);
    EXPECT_STREQ(rec.abstractPoint.pointId, "ZW");
    EXPECT_EQ(run.count, 0u);
    KS7_FreeBlobPointCombi(handle, &rec);
    EXPECT_EQ(KS7_ReadPointCombi(handle, &rec, &pos, 1, 0), uint32_t(KS7_RC_NO_RECORD)) << rec.abstractPoint.pointId;
    ASSERT_EQ(KS7_SetReadOptionTechPoint(handle, 0), 0);
}

// A class walk under a scan limit delivers through its runs what its reads one by one deliver:
// each record of a run has a budget of its own, and a record handed out at the limit (with
// its status) is left to the walk's own read. Long stretches of refused records (class 2)
// between the chosen ones make the limit bite.
TEST_F(PointReadF, ClassRunsKeepTheScanLimitOfReadsOneByOne) {
    KS7_TABLE* t = &KS7_CurrentContext()->tables[1];
    for (int i = 0; i < 260; ++i) {
        KS7_POINTBUFFER& b = KS7_CurrentContext()->point;
        b = KS7_POINTBUFFER{};
        const std::string id = "A0x" + std::to_string(i / 10);   // one stretch, between A0 and A1
        ASSERT_EQ(KS7_MakePointKey(b.pointKeyText, id.c_str(), 0, 2), 0);
        b.flags = KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL;
        b.classA = 2;
        t->recKind = 0;
        ASSERT_EQ(KS7_TblInsert(t, KS7_FieldList(28)), 0);
    }
    for (const uint32_t listMode : {1u, 2u}) {
        KS7_POINTFILTER filter;
        filter.classAMode = listMode;
        filter.classACount = listMode == 1 ? 2 : 1;
        filter.classA[0] = listMode == 1 ? 1 : 2;
        filter.classA[1] = 0;
        ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
        for (const uint32_t limit : {1u, 2u}) {
            std::vector<std::pair<uint32_t, uint32_t>> oneByOne, byRuns;   // (status, record)
            KS7_POINTCOMBI rec{};
            KS7_POSITION pos{0, 1};
            for (uint32_t mode = 3;; mode = 1) {
                KS7_FreeBlobPointCombi(handle, &rec);
                const uint32_t r = KS7_ReadPointCombi(handle, &rec, &pos, mode, limit);
                if (r != 0 && r != KS7_RC_SCAN_LIMIT) break;
                oneByOne.emplace_back(r, pos.recNo);
                ASSERT_LT(oneByOne.size(), 1000u);
            }
            KS7_FreeBlobPointCombi(handle, &rec);
            rec = KS7_POINTCOMBI{};
            pos = KS7_POSITION{0, 1};
            KS7_POINTCOMBI records[4];
            KS7_POSITION positions[4];
            uint64_t fromRuns = 0;
            for (uint32_t mode = 3;; mode = 1) {
                KS7_POINTRUN run{records, positions, 4};
                KS7_FreeBlobPointCombi(handle, &rec);
                const uint32_t r = KS7_ReadPointCombiRun(handle, &rec, &pos, mode, limit, &run);
                if (r != 0 && r != KS7_RC_SCAN_LIMIT) break;
                byRuns.emplace_back(r, pos.recNo);
                for (uint32_t i = 0; i < run.count; ++i) {
                    ASSERT_TRUE(KS7_TakeFromPointRun(handle, run));
                    KS7_FreeBlobPointCombi(handle, &rec);
                    rec = run.records[i];
                    pos = run.positions[i];
                    byRuns.emplace_back(0u, pos.recNo);
                    ++fromRuns;
                }
                ASSERT_LT(byRuns.size(), 1000u);
            }
            KS7_FreeBlobPointCombi(handle, &rec);
            const std::string where = "list mode " + std::to_string(listMode) + ", limit " + std::to_string(limit);
            EXPECT_EQ(byRuns, oneByOne) << where;
            EXPECT_GT(std::count_if(oneByOne.begin(), oneByOne.end(),
                                    [](const auto& d) { return d.first == KS7_RC_SCAN_LIMIT; }),
                      0)
                << where;
            EXPECT_GT(fromRuns, 0u) << where;
        }
    }
    ASSERT_EQ(KS7_SetReadOptionTechPoint(handle, 0), 0);
}

// The class memory is the open job's: a job closed and opened again (in the same project
// context) walks backward from a record of the id that the walk before the close left its
// memory at, and meets the id's record of the other class, as a walk of a fresh open does.
TEST_F(PointReadF, AJobOpenedAgainWalksWithoutTheClassMemoryOfTheOpenBefore) {
    KS7_TABLE* t = &KS7_CurrentContext()->tables[1];
    uint32_t recNo[2] = {};
    for (const uint8_t classA : {1, 2}) {
        KS7_POINTBUFFER& b = KS7_CurrentContext()->point;
        b = KS7_POINTBUFFER{};
        ASSERT_EQ(KS7_MakePointKey(b.pointKeyText, "ZZ", 0, classA), 0);
        b.flags = KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL;
        b.classA = classA;
        t->recKind = 0;
        ASSERT_EQ(KS7_TblInsert(t, KS7_FieldList(28)), 0);
        recNo[classA - 1] = uint32_t(t->curRecord);
    }
    KS7_POINTFILTER filter;
    filter.classAMode = 1;
    filter.classACount = 2;
    filter.classA[0] = 1;
    filter.classA[1] = 2;
    ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
    // Forward to ZZ's record of class 2: the memory holds ZZ's classes 1 and 2.
    KS7_POINTCOMBI rec{};
    KS7_POSITION pos{0, 1};
    for (uint32_t mode = 3; pos.recNo != recNo[1]; mode = 1) {
        KS7_FreeBlobPointCombi(handle, &rec);
        ASSERT_EQ(KS7_ReadPointCombi(handle, &rec, &pos, mode, 0), 0u);
    }
    KS7_FreeBlobPointCombi(handle, &rec);
    ASSERT_EQ(KS7_SetReadOptionTechPoint(handle, 0), 0);
    ASSERT_EQ(KS7_Close(handle), 0);
    ASSERT_EQ(KS7_Open(&entry, &handle, 'E'), 0);
    ASSERT_EQ(KS7_SelectProject(handle), 0);
    ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
    // Backward from ZZ's record of class 2 (the record and position kept over the close):
    // ZZ's record of class 1 comes next.
    EXPECT_EQ(KS7_ReadPointCombi(handle, &rec, &pos, 2, 0), 0u);
    EXPECT_EQ(pos.recNo, recNo[0]) << rec.abstractPoint.pointId;
    KS7_FreeBlobPointCombi(handle, &rec);
    ASSERT_EQ(KS7_SetReadOptionTechPoint(handle, 0), 0);
}

// The class lists of the reads: an exclusion of class A 0 (every other class is taken).
static void TakeEveryClassButZero(uint16_t handle) {
    KS7_POINTFILTER filter;
    filter.classAMode = 2;
    filter.classACount = 1;
    filter.classA[0] = 0;
    ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
}

// Inserts a combined point into table 1 whose key text names id with the classes keyA and
// keyB and whose record holds the classes ownA and ownB and y: its record number, 0 when the
// insert fails.
static uint32_t InsertPointOfClasses(const std::string& id, uint8_t keyA, uint8_t keyB, uint8_t ownA, uint8_t ownB,
                                     double y) {
    KS7_PROJECT* c = KS7_CurrentContext();
    KS7_POINTBUFFER& b = c->point;
    b = KS7_POINTBUFFER{};
    if (KS7_MakePointKey(b.pointKeyText, id.c_str(), keyB, keyA) != 0) return 0;
    b.flags = KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL;
    b.classA = ownA;
    b.classB = ownB;
    b.coordY = y;
    c->tables[1].recKind = 0;
    if (KS7_TblInsert(&c->tables[1], KS7_FieldList(28)) != 0) return 0;
    return uint32_t(c->tables[1].curRecord);
}

// A class walk chooses its records on the classes of their key texts, and a record's own
// classes decide whether it is delivered: a record whose key text names another class A than
// the record holds (a key text that no longer agrees with its record) is delivered only when
// the lists take both, read by read and in runs, under an inclusion and an exclusion list.
TEST_F(AccessF, AClassWalkTestsEachRecordOnItsOwnClasses) {
    ASSERT_EQ(KS7_CreateTable(1), 0);
    struct RowT {
        std::string id;
        uint8_t keyClass, ownClass;
        uint32_t recNo;
    };
    std::vector<RowT> rows;
    for (int i = 0; i < 40; ++i) {
        RowT r{"C" + std::to_string(10 + i), uint8_t(i % 3), uint8_t((i / 3) % 3), 0};
        r.recNo = InsertPointOfClasses(r.id, r.keyClass, 0, r.ownClass, 0, i);
        ASSERT_NE(r.recNo, 0u) << r.id;
        rows.push_back(r);
    }
    struct ListsT {
        uint32_t mode;
        uint8_t classA;
    };
    for (const ListsT lists : {ListsT{1, 1}, ListsT{2, 0}}) {
        KS7_POINTFILTER filter;
        filter.classAMode = lists.mode;
        filter.classACount = 1;
        filter.classA[0] = lists.classA;
        ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
        const auto listed = [&](uint8_t v) { return (v == lists.classA) == (lists.mode == 1); };
        std::map<std::string, uint32_t> model;   // by id, which orders the key texts here
        for (const RowT& r : rows)
            if (listed(r.keyClass) && listed(r.ownClass)) model.emplace(r.id, r.recNo);
        std::vector<uint32_t> want;
        for (const auto& [id, recNo] : model) want.push_back(recNo);
        ASSERT_GE(want.size(), 4u);
        for (const uint32_t capacity : {0u, 4u}) {
            std::vector<uint32_t> got;
            ASSERT_NO_FATAL_FAILURE(WalkInRuns(handle, capacity, 99, [&](const KS7_POINTCOMBI& r, const KS7_POSITION& at) {
                got.push_back(at.recNo);
                EXPECT_TRUE(listed(r.techPoint.classA)) << at.recNo;
            }));
            EXPECT_EQ(got, want) << "list mode " << lists.mode << ", run capacity " << capacity;
        }
    }
}

// As above, over both class lists: every pair of key-text classes (A, B) meets every pair of
// record classes, so that a record whose key text agrees with it on one class and not on the
// other is tested on its own classes, under lists on A, on B and on both, of inclusion and
// of exclusion, read by read and in runs of several sizes.
TEST_F(AccessF, AClassWalkTestsBothOfARecordsOwnClasses) {
    ASSERT_EQ(KS7_CreateTable(1), 0);
    struct RowT {
        std::string id;
        uint8_t keyA, keyB, ownA, ownB;
        uint32_t recNo;
    };
    std::vector<RowT> rows;
    for (int i = 0; i < 81; ++i) {
        RowT r{"C" + std::to_string(100 + i), uint8_t(i % 3), uint8_t(i / 3 % 3), uint8_t(i / 9 % 3),
               uint8_t(i / 27 % 3), 0};
        r.recNo = InsertPointOfClasses(r.id, r.keyA, r.keyB, r.ownA, r.ownB, i);
        ASSERT_NE(r.recNo, 0u) << r.id;
        rows.push_back(r);
    }
    struct ListsT {
        uint32_t modeA;   // 0: no list on the class
        uint8_t classA;
        uint32_t modeB;
        uint8_t classB;
    };
    for (const ListsT lists : {ListsT{0, 0, 1, 1}, ListsT{0, 0, 2, 0}, ListsT{1, 1, 2, 2}, ListsT{2, 2, 1, 0},
                               ListsT{2, 0, 2, 1}, ListsT{1, 2, 2, 2}}) {
        KS7_POINTFILTER filter;
        filter.classAMode = lists.modeA;
        filter.classACount = lists.modeA ? 1 : 0;
        filter.classA[0] = lists.classA;
        filter.classBMode = lists.modeB;
        filter.classBCount = lists.modeB ? 1 : 0;
        filter.classB[0] = lists.classB;
        ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
        const auto listed = [](uint32_t mode, uint8_t listedValue, uint8_t v) {
            return mode == 0 || (v == listedValue) == (mode == 1);
        };
        const auto taken = [&](uint8_t a, uint8_t b) {
            return listed(lists.modeA, lists.classA, a) && listed(lists.modeB, lists.classB, b);
        };
        std::map<std::string, uint32_t> model;   // by id, which orders the key texts here
        for (const RowT& r : rows)
            if (taken(r.keyA, r.keyB) && taken(r.ownA, r.ownB)) model.emplace(r.id, r.recNo);
        std::vector<uint32_t> want;
        for (const auto& [id, recNo] : model) want.push_back(recNo);
        ASSERT_GE(want.size(), 4u);
        for (const uint32_t capacity : {0u, 3u, 4u}) {
            std::vector<uint32_t> got;
            ASSERT_NO_FATAL_FAILURE(WalkInRuns(handle, capacity, 199, [&](const KS7_POINTCOMBI& r, const KS7_POSITION& at) {
                got.push_back(at.recNo);
                EXPECT_TRUE(taken(r.techPoint.classA, r.techPoint.classB)) << at.recNo;
            }));
            EXPECT_EQ(got, want) << "lists " << lists.modeA << "/" << int(lists.classA) << " "
                                 << lists.modeB << "/" << int(lists.classB) << ", run capacity " << capacity;
        }
    }
}

// A class walk that takes every record of its runs reads the table once per run: the
// records behind a read come from the run (counted), and the walk's reads are a ninth of
// the records it delivers, all of them the model's.
TEST_F(PointReadF, ClassWalkTakesRecordsInRuns) {
    ASSERT_NO_FATAL_FAILURE(TakeEveryClassButZero(handle));
    std::vector<uint32_t> want;
    for (uint32_t recNo : Model(28, 1))
        for (const Row& r : rows)
            if (r.recNo == recNo && r.classA != 0 && (r.flags & KS7_POINT_TECHNICAL)) want.push_back(recNo);
    ASSERT_GT(want.size(), 30u);
    const KS7_POINTREADSTATS before = KS7_PointReadCounters();
    KS7_POINTCOMBI records[9];
    KS7_POSITION positions[9];
    KS7_POINTCOMBI rec{};
    KS7_POSITION pos{0, 1};
    std::vector<uint32_t> got;
    uint64_t reads = 0;
    for (uint32_t mode = 3;; mode = 1) {
        KS7_POINTRUN run{records, positions, 9};
        KS7_FreeBlobPointCombi(handle, &rec);
        if (KS7_ReadPointCombiRun(handle, &rec, &pos, mode, 0, &run) != 0) break;
        ++reads;
        got.push_back(pos.recNo);
        for (uint32_t i = 0; i < run.count; ++i) {
            ASSERT_TRUE(KS7_TakeFromPointRun(handle, run));
            KS7_FreeBlobPointCombi(handle, &rec);
            rec = run.records[i];
            pos = run.positions[i];
            got.push_back(pos.recNo);
        }
        ASSERT_LT(got.size(), 500u);
    }
    KS7_FreeBlobPointCombi(handle, &rec);
    EXPECT_EQ(got, want);
    EXPECT_EQ(KS7_PointReadCounters().classRunReads - before.classRunReads, got.size() - reads);
    EXPECT_LE(reads, got.size() / 9 + 1);
    ASSERT_EQ(KS7_SetReadOptionTechPoint(handle, 0), 0);
}

// Takes every record of a class run in turn, the walk going on from each: rec and pos are the
// record and position the walk stands on (the record before is given back).
static void TakeWholeRun(uint16_t handle, const KS7_POINTRUN& run, KS7_POINTCOMBI& rec, KS7_POSITION& pos) {
    for (uint32_t i = 0; i < run.count; ++i) {
        ASSERT_TRUE(KS7_TakeFromPointRun(handle, run));
        KS7_FreeBlobPointCombi(handle, &rec);
        rec = run.records[i];
        pos = run.positions[i];
    }
}

// The records of a class run keep what no load writes (the technical part's spare) as the
// caller's record holds it, whatever the run's records held before: with runs of one record
// and of several, the caller's record marked anew before each read.
TEST_F(PointReadF, ClassRunRecordsKeepWhatNoLoadWritesAsTheCallersRecordHoldsIt) {
    ASSERT_NO_FATAL_FAILURE(TakeEveryClassButZero(handle));
    for (const uint32_t capacity : {1u, 9u}) {
        KS7_POINTCOMBI records[9];
        KS7_POSITION positions[9];
        KS7_POINTCOMBI rec{};
        KS7_POSITION pos{0, 1};
        uint32_t inRuns = 0, reads = 0;
        for (uint32_t mode = 3;; mode = 1, ++reads) {
            ASSERT_LT(reads, 500u);
            const uint32_t mark = 0x5A000000u + reads, room = 0xEEEEEEEEu;
            for (KS7_POINTCOMBI& r : records) r.techPoint.spare = room;
            rec.techPoint.spare = mark;
            KS7_POINTRUN run{records, positions, capacity};
            KS7_FreeBlobPointCombi(handle, &rec);
            if (KS7_ReadPointCombiRun(handle, &rec, &pos, mode, 0, &run) != 0) break;
            EXPECT_EQ(rec.techPoint.spare, mark) << "capacity " << capacity << ", read " << reads;
            for (uint32_t i = 0; i < run.count; ++i)
                EXPECT_EQ(records[i].techPoint.spare, mark) << "capacity " << capacity << ", read " << reads << ", record " << i;
            inRuns += run.count;
            ASSERT_NO_FATAL_FAILURE(TakeWholeRun(handle, run, rec, pos));
        }
        KS7_FreeBlobPointCombi(handle, &rec);
        EXPECT_GT(inRuns, 10u) << "capacity " << capacity;
    }
    ASSERT_EQ(KS7_SetReadOptionTechPoint(handle, 0), 0);
}

// A class run leaves the position blocks (their key values) of its last record as the read
// of that record one by one leaves them, also where the read that ended the run stepped over
// refused entries first: walked with and without runs, under lists that refuse the records of
// one class and of two.
TEST_F(PointReadF, ClassRunsLeaveTheLastRecordsKeyValues) {
    using BlocksT = std::array<std::array<uint8_t, sizeof KS7_POSITIONBLOCK::key>, 3>;
    const auto blocks = [] {
        BlocksT b;
        const int32_t types[3] = {6, 7, 28};
        for (int i = 0; i < 3; ++i)
            std::memcpy(b[size_t(i)].data(), KS7_CurrentContext()->positions[types[i]].key, b[size_t(i)].size());
        return b;
    };
    for (const std::vector<uint8_t>& refused : {std::vector<uint8_t>{0}, std::vector<uint8_t>{1, 2}}) {
        KS7_POINTFILTER filter;
        filter.classAMode = 2;
        filter.classACount = uint16_t(refused.size());
        std::copy(refused.begin(), refused.end(), filter.classA);
        ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
        std::map<uint32_t, BlocksT> oneByOne;   // by record delivered
        KS7_POINTCOMBI rec{};
        KS7_POSITION pos{0, 1};
        for (uint32_t mode = 3; KS7_ReadPointCombi(handle, &rec, &pos, mode, 0) == 0; mode = 1) {
            oneByOne[pos.recNo] = blocks();
            KS7_FreeBlobPointCombi(handle, &rec);
            ASSERT_LT(oneByOne.size(), 200u);
        }
        ASSERT_GT(oneByOne.size(), 20u);
        KS7_POINTCOMBI records[9];
        KS7_POSITION positions[9];
        pos = KS7_POSITION{0, 1};
        size_t runs = 0;
        for (uint32_t mode = 3;; mode = 1) {
            KS7_POINTRUN run{records, positions, 9};
            KS7_FreeBlobPointCombi(handle, &rec);
            if (KS7_ReadPointCombiRun(handle, &rec, &pos, mode, 0, &run) != 0) break;
            const uint32_t last = run.count ? run.positions[run.count - 1].recNo : pos.recNo;
            ASSERT_EQ(oneByOne.count(last), 1u) << last;
            EXPECT_TRUE(blocks() == oneByOne[last]) << "record " << last;
            runs += run.count != 0;
            ASSERT_NO_FATAL_FAILURE(TakeWholeRun(handle, run, rec, pos));
        }
        KS7_FreeBlobPointCombi(handle, &rec);
        EXPECT_GT(runs, 2u);
    }
    ASSERT_EQ(KS7_SetReadOptionTechPoint(handle, 0), 0);
}

// Class walks over a table of many leaves, read one by one and in runs of several sizes, on
// caches of several sizes, against a std::map model of what the lists pass (one record per id
// and class under an inclusion list): each walk delivers the model's records in its order, and
// the point buffer is always that of the record delivered last, also where a run ended at the
// end of the key (its buffer put back to what the run's last record left, not the read's).
// Every record is marked by its position's y.
TEST_F(AccessF, ClassRunsLeaveThePointBufferOfTheirLastRecord) {
    ASSERT_EQ(KS7_CreateTable(1), 0);
    KS7_PROJECT* c = KS7_CurrentContext();
    std::mt19937 g(5309);
    const uint8_t classes[] = {15, 15, 25, 31, 7};
    // (key text, record) -> (id, class A, mark)
    struct RecT {
        std::string id;
        uint8_t classA;
        double mark;
    };
    std::map<std::pair<std::string, uint32_t>, RecT> model;
    std::map<uint32_t, double> markOf;
    for (int i = 0; i < 1500; ++i) {
        const std::string id = "Q" + std::to_string(g() % 400);
        const uint8_t classA = classes[g() % std::size(classes)];
        KS7_POINTBUFFER& b = c->point;
        b = KS7_POINTBUFFER{};
        ASSERT_EQ(KS7_MakePointKey(b.pointKeyText, id.c_str(), 0, classA), 0);
        b.flags = KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL;
        b.classA = classA;
        b.coordY = 0.5 + i;
        const std::string text = b.pointKeyText;
        c->tables[1].recKind = 0;
        ASSERT_EQ(KS7_TblInsert(&c->tables[1], KS7_FieldList(28)), 0);
        const auto recNo = uint32_t(c->tables[1].curRecord);
        model[{text, recNo}] = RecT{id, classA, 0.5 + i};
        markOf[recNo] = 0.5 + i;
    }
    struct ListsT {
        uint32_t mode;
        std::vector<uint8_t> classes;
    };
    const ListsT lists[] = {{1, {25}}, {1, {7, 31}}, {2, {15}}};
    const auto mark = [&] { return c->point.coordY; };
    for (const ListsT& l : lists) {
        std::vector<uint32_t> want;
        std::string memoryId;
        std::set<uint8_t> memory;
        for (const auto& [at, r] : model) {
            const bool in = std::find(l.classes.begin(), l.classes.end(), r.classA) != l.classes.end();
            if (in != (l.mode == 1)) continue;
            if (l.mode == 1) {
                if (memoryId != r.id) memoryId = r.id, memory.clear();
                if (!memory.insert(r.classA).second) continue;
            }
            want.push_back(at.second);
        }
        ASSERT_GT(want.size(), 150u);
        KS7_POINTFILTER filter;
        filter.classAMode = l.mode;
        filter.classACount = uint16_t(l.classes.size());
        std::copy(l.classes.begin(), l.classes.end(), filter.classA);
        ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
        for (const uint32_t blocks : {KS7_CACHE_CAPACITY, 12u, 5u}) {
            KS7_BlockCacheSetCapacity(blocks);
            for (const uint32_t capacity : {0u, 2u, 9u, 128u}) {
                const std::string where = "mode " + std::to_string(l.mode) + ", class " + std::to_string(l.classes[0]) +
                                          ", cache " + std::to_string(blocks) + ", run " + std::to_string(capacity);
                std::vector<KS7_POINTCOMBI> records(std::max(capacity, 1u));
                std::vector<KS7_POSITION> positions(records.size());
                KS7_POINTCOMBI rec{};
                KS7_POSITION pos{0, 1};
                std::vector<uint32_t> seen;
                uint32_t endedRuns = 0;
                for (uint32_t mode = 3; seen.size() <= want.size(); mode = 1) {
                    KS7_POINTRUN run{records.data(), positions.data(), capacity};
                    KS7_FreeBlobPointCombi(handle, &rec);
                    const uint32_t r = KS7_ReadPointCombiRun(handle, &rec, &pos, mode, 0, &run);
                    if (r != 0) {
                        ASSERT_EQ(r, uint32_t(KS7_RC_NO_RECORD)) << where;
                        ASSERT_FALSE(seen.empty()) << where;
                        EXPECT_EQ(mark(), markOf[seen.back()]) << where << ", at the end";
                        break;
                    }
                    seen.push_back(pos.recNo);
                    EXPECT_EQ(rec.techPoint.coordY, markOf[pos.recNo]) << where;
                    for (uint32_t i = 0; i < run.count; ++i) {
                        EXPECT_EQ(run.records[i].techPoint.coordY, markOf[run.positions[i].recNo]) << where;
                        seen.push_back(run.positions[i].recNo);
                    }
                    // The buffer as the read of the record delivered last left it.
                    EXPECT_EQ(mark(), markOf[seen.back()]) << where << ", read of " << pos.recNo;
                    endedRuns += run.count != 0 && run.count < capacity;
                    ASSERT_NO_FATAL_FAILURE(TakeWholeRun(handle, run, rec, pos));
                }
                KS7_FreeBlobPointCombi(handle, &rec);
                EXPECT_EQ(seen, want) << where;
                if (capacity >= 9) EXPECT_GT(endedRuns, 0u) << where;   // the last run met the end
            }
        }
        KS7_BlockCacheSetCapacity(KS7_CACHE_CAPACITY);
    }
    ASSERT_EQ(KS7_SetReadOptionTechPoint(handle, 0), 0);
}

namespace {

// Points P<i> of one class with ascending times (key 3 is the time), every record both
// abstract and technical, as a converted job holds them.
void AddTimedPoints(int from, int to) {
    KS7_PROJECT* c = KS7_CurrentContext();
    for (int i = from; i < to; ++i) {
        KS7_POINTBUFFER& b = c->point;
        b = KS7_POINTBUFFER{};
        const std::string id = "P" + std::to_string(i);
        ASSERT_EQ(KS7_MakePointKey(b.pointKeyText, id.c_str(), 0, 35), 0);
        b.flags = KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL;
        b.classA = 35;
        b.positionType = 2;
        b.time = 1000.25 + i;
        c->tables[1].recKind = 0;
        ASSERT_EQ(KS7_TblInsert(&c->tables[1], KS7_FieldList(28)), 0);
    }
}

}  // namespace

// A main-point read along the time key looks up each id's best record on the id key and
// then puts table 1 back on its place along the time key. That must be one descent: a walk
// from the first entry (the place taken from a key buffer that the record load had
// overwritten) made a conversion quadratic in its points. Cache lookups per point stay flat
// as the table grows.
TEST_F(AccessF, MainPointReadAlongTheTimeKeyTouchesFewBlocksPerPoint) {
    ASSERT_EQ(KS7_CreateTable(1), 0);
    KS7_POINTFILTER filter;
    filter.mainPointOnly = 1;
    filter.bestPosition = 1;
    ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
    auto lookupsPerPoint = [&](size_t expected) {
        const KS7_CACHESTATS before = KS7_BlockCacheStats(nullptr);
        KS7_POINTCOMBI rec;
        KS7_POSITION pos{0, 3};
        size_t n = 0;
        double last = -1;
        for (uint32_t r = KS7_ReadPoint(28, handle, &rec, &pos, 3, 0); r == 0 && n <= expected;
             r = KS7_ReadPoint(28, handle, &rec, &pos, 1, 0), ++n) {
            EXPECT_GT(rec.techPoint.time, last);
            last = rec.techPoint.time;
            KS7_FreeBlobPointCombi(handle, &rec);
        }
        EXPECT_EQ(n, expected);
        const KS7_CACHESTATS after = KS7_BlockCacheStats(nullptr);
        return double(after.hits + after.misses - before.hits - before.misses) / double(n ? n : 1);
    };
    AddTimedPoints(0, 200);
    const double small = lookupsPerPoint(200);
    AddTimedPoints(200, 3000);
    const double large = lookupsPerPoint(3000);
    EXPECT_LT(large, small * 1.25 + 4) << "per point: " << small << " at 200, " << large << " at 3000";
}

// With the best position on, a main-point read delivers of each id the record that the
// choice over the id's records makes (an id of one record: that one; else among its live
// ones the highest position class, in it the smallest quality where one has a quality
// value, else the latest time; the first in id-key order on a tie; none live: the id is
// passed), along the time key and along the id key, against a model of that choice.
TEST_F(AccessF, MainPointReadDeliversTheBestRecordOfEachId) {
    ASSERT_EQ(KS7_CreateTable(1), 0);
    struct RecT {
        std::string id, keyText;
        uint8_t positionType, heightFlag, byte21;
        uint32_t status;
        float q1, q2, q5, q7;
        double time;
        uint32_t recNo;
    };
    std::vector<RecT> recs;
    std::mt19937 g(21);
    const uint32_t statuses[] = {0, 1, 2 | 4, 2 | 4 | 16, 16, 0x80000000u | 2 | 4};
    KS7_PROJECT* c = KS7_CurrentContext();
    for (int i = 0; i < 300; ++i) {
        RecT r;
        r.id = "P" + std::to_string(g() % 70);
        const uint8_t classA = uint8_t(g() % 4), classB = uint8_t(g() % 2);
        char text[KS7_POINT_KEY_SIZE];
        ASSERT_EQ(KS7_MakePointKey(text, r.id.c_str(), classB, classA), 0);
        r.keyText = text;
        r.positionType = uint8_t(g() % 5);
        r.heightFlag = uint8_t(g() % 2);
        r.byte21 = uint8_t(g() % 3);
        r.status = statuses[g() % std::size(statuses)];
        r.q1 = float(1 + g() % 3);
        r.q2 = float(g() % 4);
        r.q5 = float(g() % 4);
        r.q7 = float(g() % 4);
        r.time = 2000.0 + double(g() % 100000) * 0.125 + i * 1e-6;   // distinct times
        KS7_POINTBUFFER& b = c->point;
        b = KS7_POINTBUFFER{};
        std::memcpy(b.pointKeyText, text, sizeof text);
        b.flags = KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL;
        b.classA = classA;
        b.classB = classB;
        b.positionType = r.positionType;
        b.heightFlag = r.heightFlag;
        b.byte21 = r.byte21;
        b.status = r.status;
        b.quality1 = r.q1;
        b.quality2 = r.q2;
        b.quality5 = r.q5;
        b.quality7 = r.q7;
        b.time = r.time;
        c->tables[1].recKind = 0;
        ASSERT_EQ(KS7_TblInsert(&c->tables[1], KS7_FieldList(28)), 0);
        r.recNo = uint32_t(c->tables[1].curRecord);
        recs.push_back(r);
    }
    // The model of the choice, written out here.
    auto cls = [](const RecT& r) {
        switch (r.positionType) {
        case 1: return 3;
        case 2: case 3: return r.heightFlag ? 3 : 2;
        case 4: return r.heightFlag ? 1 : 0;
        default: return 0;
        }
    };
    auto quality = [](int k, const RecT& r, float* q) {
        const bool xx = r.status & 2u, yy = r.status & 4u, zz = r.status & 16u;
        if (k == 1 && zz && r.byte21 != 1) *q = std::sqrt(r.q7) * r.q1;
        else if (k == 2 && xx && yy && r.byte21 != 1) *q = std::sqrt(r.q2 + r.q5) * r.q1;
        else if (k == 3 && xx && yy && zz) *q = std::sqrt(r.q2 + r.q5 + r.q7) * r.q1;
        else return false;
        return true;
    };
    std::map<std::string, std::vector<const RecT*>> byId;   // each id's records in key-1 order
    for (const RecT& r : recs) byId[r.id].push_back(&r);
    std::map<std::string, uint32_t> best;
    for (auto& [id, list] : byId) {
        std::sort(list.begin(), list.end(), [](const RecT* a, const RecT* b) {
            return a->keyText != b->keyText ? a->keyText < b->keyText : a->recNo < b->recNo;
        });
        if (list.size() == 1) {
            best[id] = list[0]->recNo;
            continue;
        }
        std::vector<const RecT*> live;
        for (const RecT* r : list)
            if (!(r->status & 1u) && int32_t(r->status) >= 0) live.push_back(r);
        if (live.empty()) continue;
        int top = 0;
        for (const RecT* r : live) top = std::max(top, cls(*r));
        const RecT* pick = nullptr;
        float bestQ = 0, q = 0;
        for (const RecT* r : live)
            if (cls(*r) == top && quality(top, *r, &q) && (!pick || q < bestQ)) pick = r, bestQ = q;
        if (!pick)
            for (const RecT* r : live)
                if (cls(*r) == top && (!pick || r->time > pick->time)) pick = r;
        best[id] = pick->recNo;
    }
    ASSERT_LT(best.size(), byId.size()) << "an id without a live record is among them";
    KS7_POINTFILTER filter;
    filter.mainPointOnly = 1;
    filter.bestPosition = 1;
    ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
    for (uint16_t key : {uint16_t(3), uint16_t(1)}) {
        // Expected: along the time key the chosen records in time order, along the id key in
        // the order of the ids' key texts.
        std::vector<const RecT*> order;
        for (const RecT& r : recs) order.push_back(&r);
        std::sort(order.begin(), order.end(), [&](const RecT* a, const RecT* b) {
            if (key == 3) return a->time < b->time;
            return a->keyText != b->keyText ? a->keyText < b->keyText : a->recNo < b->recNo;
        });
        std::vector<uint32_t> want, got;
        for (const RecT* r : order)
            if (auto it = best.find(r->id); it != best.end() && it->second == r->recNo) want.push_back(r->recNo);
        KS7_POINTCOMBI rec;
        KS7_POSITION pos{0, key};
        for (uint32_t r = KS7_ReadPoint(28, handle, &rec, &pos, 3, 0); r == 0; r = KS7_ReadPoint(28, handle, &rec, &pos, 1, 0)) {
            got.push_back(pos.recNo);
            KS7_FreeBlobPointCombi(handle, &rec);
        }
        EXPECT_EQ(got, want) << "along key " << key;
    }
}

// The key value a read along the point ids leaves in the position blocks is the key text its
// record gives (the id part and the classes, zeros behind), for ids with line feeds, ids of
// the greatest length that fits and the extreme classes; the next read goes on from it, and
// a read selects its project without binding the code-list lists.
TEST_F(AccessF, PointIdReadsLeaveTheRecordsKeyValue) {
    struct CaseT {
        std::string id;
        uint8_t classA, classB;
    } cases[] = {
        {"P1", 0, 0},
        {"P2", 255, 9},
        {"A\nB", 3, 1},
        {"line\nfeed\n", 0, 255},
        {std::string(48, 'M'), 0, 0},
        {std::string(KS7_POINT_KEY_SIZE - 1 - 8, 'N'), 255, 255},
        {"Z", 17, 0},
    };
    for (const CaseT& k : cases) {
        KS7_POINTCOMBI p{};
        std::memcpy(p.abstractPoint.pointId, k.id.data(), k.id.size());
        p.techPoint.classA = k.classA;
        p.techPoint.classB = k.classB;
        ASSERT_EQ(KS7_AddPointCombi(handle, &p, 0, 0), 0) << k.id;
    }
    KS7_PROJECT* c = KS7_CurrentContext();
    KS7_POINTCOMBI rec{};
    KS7_POSITION pos{0, 1};
    size_t n = 0;
    const uint64_t binds = KS7_CodeListBinds();
    for (uint32_t r = KS7_ReadPointCombi(handle, &rec, &pos, 3, 0); r == 0;
         r = KS7_ReadPointCombi(handle, &rec, &pos, 1, 0), ++n) {
        uint8_t want[256] = {};
        ASSERT_EQ(KS7_MakePointKey(reinterpret_cast<char*>(want), rec.abstractPoint.pointId, rec.techPoint.classB,
                                   rec.techPoint.classA),
                  0);
        for (int32_t type : {6, 7, 28})
            EXPECT_EQ(std::memcmp(c->positions[type].key, want, sizeof want), 0)
                << rec.abstractPoint.pointId << " type " << type;
        KS7_FreeBlobPointCombi(handle, &rec);
    }
    EXPECT_EQ(n, std::size(cases));
    EXPECT_EQ(KS7_CodeListBinds(), binds);
}
