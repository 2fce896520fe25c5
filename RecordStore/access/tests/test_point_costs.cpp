// What the point inserts and the sequential point reads cost on a real project, counted
// through the table engine's counters (never timed): a combined-point insert looks its
// point id up once, and a read along the point-id key or the record numbers neither
// descends the trees nor recomputes checksums per point once the blocks are in memory; at
// the lowest security level the inserts write nothing to the file before the close.
#include "access/KS7_Filters.h"
#include "access/KS7_InsertPoint.h"
#include "access/KS7_PointRead.h"
#include "access/KS7_Update.h"
#include "access/KS7_UpdatePoint.h"

#include "Bss_Os/BSS_OS_Path.h"
#include "project/KS7_Commit.h"
#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "project/tests/project_test_util.h"
#include "records/KS7_CoordSysRecords.h"
#include "records/KS7_Params.h"
#include "table/KS7_Journal.h"
#include "table/KS7_Table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace prjtest;

namespace {

struct CostF : OpenProjectF {
    std::map<std::string, double> yById;   // the model: point id -> stored y

    // The table files of project base in the work folder, by their names without the base. A
    // table header's custom bytes (from 92 to the tree roots at 408) name the project and the
    // time it was made: they are left out.
    std::map<std::string, std::vector<uint8_t>> TableFiles(const std::string& base) const {
        std::map<std::string, std::vector<uint8_t>> files;
        for (const auto& f : std::filesystem::directory_iterator(work.Dir())) {
            const std::string name = f.path().filename().string();
            if (!f.is_regular_file() || name.rfind(base + ".", 0) != 0) continue;
            std::vector<uint8_t> bytes = ReadFile(f.path().string());
            if (bytes.size() < size_t(KS7_FIRST_BLOCK_OFFSET)) continue;   // not a table file
            std::fill(bytes.begin() + 92, bytes.begin() + 408, uint8_t(0));
            files[name.substr(base.size())] = std::move(bytes);
        }
        return files;
    }

    void AddPoints(int n, bool shuffled) {
        std::vector<int> ids(static_cast<size_t>(n));
        std::iota(ids.begin(), ids.end(), 0);
        std::mt19937 g(11);
        if (shuffled) std::shuffle(ids.begin(), ids.end(), g);
        for (int i : ids) {
            KS7_POINTCOMBI p{};
            std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "P%06d", i);
            p.techPoint.classA = uint8_t(i % 4);
            p.techPoint.coordY = 1000.0 + i;
            p.techPoint.coordX = 2000.0 + i * 0.5;
            ASSERT_EQ(KS7_AddPointCombi(handle, &p, 0, 0), 0);
            yById[p.abstractPoint.pointId] = p.techPoint.coordY;
        }
    }

    // Every id of the model is found with its y.
    void ExpectModelFound() {
        for (const auto& [id, y] : yById) {
            KS7_POINTCOMBI rec{};
            KS7_POSITION pos{};
            std::strcpy(rec.abstractPoint.pointId, id.c_str());
            ASSERT_EQ(KS7_FindPointCombi(handle, &rec, &pos, 6, 1, 0), 0u) << id;
            EXPECT_EQ(rec.techPoint.coordY, y) << id;
        }
    }

    // Every id of the model is found with its y, and a walk along key 5 meets the model's ids
    // in natural order.
    void ExpectModelFoundAndAlongKey5InNaturalOrder() {
        ExpectModelFound();
        std::vector<std::string> along5;
        KS7_POINTCOMBI rec{};
        KS7_POSITION pos{0, 5};
        for (uint32_t r = KS7_ReadPointCombi(handle, &rec, &pos, 3, 0); r == 0;
             r = KS7_ReadPointCombi(handle, &rec, &pos, 1, 0))
            along5.emplace_back(rec.abstractPoint.pointId);
        EXPECT_EQ(along5.size(), yById.size());
        for (size_t i = 1; i < along5.size(); ++i)
            EXPECT_LT(KS7_CompareNatural(along5[i - 1].c_str(), along5[i].c_str()), 0) << along5[i];
    }

    // The position of the first point along the record numbers (key 19), read into rec
    // (its members released).
    KS7_POSITION FirstByRecordNumber(KS7_POINTCOMBI& rec) {
        KS7_POSITION pos{0, 19};
        EXPECT_EQ(KS7_ReadPointCombi(handle, &rec, &pos, 3, 0), 0u);
        KS7_FreeBlobPointCombi(handle, &rec);
        return pos;
    }

    // A record number reserved for an abstract point.
    uint32_t ReserveNumber() {
        KS7_ABSTRACTPOINT a{};
        EXPECT_EQ(KS7_ReserveKey(handle, 6, &a), 0);
        return a.key;
    }

    // A combined point at record number key, of id or else of a new id (prefix and the next
    // serial): what the insert answers; a stored one goes into used and the model.
    int32_t AddAtNumber(uint32_t key, const char* id, char prefix, int& serial, std::set<uint32_t>& used) {
        KS7_POINTCOMBI p{};
        p.abstractPoint.key = key;
        if (id)
            std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "%s", id);
        else
            std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "%c%05d", prefix, ++serial);
        p.techPoint.coordY = 10.0 + serial;
        const int32_t r = KS7_AddPointCombi(handle, &p, 0, 0);
        if (r == 0) {
            used.insert(key);
            yById[p.abstractPoint.pointId] = p.techPoint.coordY;
        }
        return r;
    }

    // Gives the stored point `id` the y value y, in the model too.
    void SetY(const std::string& id, double y) {
        KS7_POINTCOMBI p{};
        KS7_POSITION pos{};
        std::strcpy(p.abstractPoint.pointId, id.c_str());
        ASSERT_EQ(KS7_FindPointCombi(handle, &p, &pos, 6, 1, 0), 0u) << id;
        p.techPoint.coordY = y;
        ASSERT_EQ(KS7_UpdateTechPoint(handle, &p.techPoint, nullptr, nullptr), 0) << id;
        KS7_FreeBlobPointCombi(handle, &p);
        yById[id] = y;
    }

    // Deletes the stored point `id`, in the model too.
    void Delete(const std::string& id) {
        KS7_POINTCOMBI p{};
        KS7_POSITION pos{};
        std::strcpy(p.abstractPoint.pointId, id.c_str());
        ASSERT_EQ(KS7_FindPointCombi(handle, &p, &pos, 6, 1, 0), 0u) << id;
        ASSERT_EQ(KS7_DelByKeyTechPoint(handle, &p.techPoint), 0) << id;
        ASSERT_EQ(KS7_DelByKeyAbstractPoint(handle, &p.abstractPoint), 0) << id;
        KS7_FreeBlobPointCombi(handle, &p);
        yById.erase(id);
    }

    // The model's ids in the order of a walk along key (1 point id, 19 record number; the
    // record numbers are found by id).
    std::vector<std::string> InWalkOrder(uint16_t key) {
        std::vector<std::pair<uint32_t, std::string>> order;
        for (const auto& [id, y] : yById) {
            KS7_POSITION pos{};
            if (key == 19) {
                KS7_POINTCOMBI p{};
                std::strcpy(p.abstractPoint.pointId, id.c_str());
                EXPECT_EQ(KS7_FindPointCombi(handle, &p, &pos, 6, 1, 0), 0u) << id;
                KS7_FreeBlobPointCombi(handle, &p);
            }
            order.emplace_back(pos.recNo, id);
        }
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> ids;
        for (auto& o : order) ids.push_back(std::move(o.second));
        return ids;
    }

    // Adds n points P<(i * 7919) % n> (record number -> id into idOf), every sixth with the
    // data block {1, 2, i}; set gives point i its other values. The number of blocks.
    int AddPointsWithBlocks(int n, std::map<uint32_t, std::string>& idOf, void (*set)(KS7_POINTCOMBI&, int)) {
        int blocks = 0;
        for (int i = 0; i < n; ++i) {
            KS7_POINTCOMBI p{};
            std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "P%06d", (i * 7919) % n);
            set(p, i);
            uint8_t block[3] = {1, 2, uint8_t(i)};
            if (i % 6 == 0) {
                p.techPoint.dataBlock = block;
                p.techPoint.dataBlockLength = sizeof block;
                ++blocks;
            }
            EXPECT_EQ(KS7_AddPointCombi(handle, &p, 0, 0), 0);
            if (::testing::Test::HasFailure()) return blocks;
            idOf[p.abstractPoint.key] = p.abstractPoint.pointId;
        }
        return blocks;
    }

    // The job of the class walks: n points (AddPointsWithBlocks), point i of class 25 when
    // i % 10 == 3 (else 15), y 1000 + i, and with deleted, status 1 (deleted) when i % 7 == 0.
    // The job is opened again exclusively under the class-25 inclusion list (and with deleted,
    // the status mask that leaves deleted points out). The model: id -> y of the points of
    // class 25 the block lets through.
    std::map<std::string, double> ClassWalkJob(int n, bool deleted) {
        std::map<uint32_t, std::string> idOf;
        AddPointsWithBlocks(n, idOf, deleted ? +[](KS7_POINTCOMBI& p, int i) {
            p.techPoint.classA = i % 10 == 3 ? 25 : 15;
            p.techPoint.status = i % 7 == 0 ? 1 : 0;
            p.techPoint.coordY = 1000.0 + i;
        } : +[](KS7_POINTCOMBI& p, int i) {
            p.techPoint.classA = i % 10 == 3 ? 25 : 15;
            p.techPoint.coordY = 1000.0 + i;
        });
        std::map<std::string, double> expected;
        if (::testing::Test::HasFailure()) return expected;
        for (int i = 3; i < n; i += 10) {
            if (deleted && i % 7 == 0) continue;
            char id[16];
            std::snprintf(id, sizeof id, "P%06d", (i * 7919) % n);
            expected[id] = 1000.0 + i;
        }
        EXPECT_EQ(KS7_Close(handle), 0);
        EXPECT_EQ(KS7_Open(&entry, &handle, 'E'), 0);
        KS7_POINTFILTER b;
        b.classAMode = 1;   // inclusion
        b.classACount = 1;
        b.classA[0] = 25;
        if (deleted) {
            b.statusExcMode = 2;   // any of the bits
            b.statusExcMask = 1;
        }
        EXPECT_EQ(KS7_SetFilterPoint(handle, &b), 0);
        return expected;
    }

    // Creates and opens a second project "Q" beside the fixture's: its handle, 0 on failure.
    uint16_t OpenOtherProject() {
        KS7_JOB other;
        return CreateAndOpen(other, "Q");
    }

    // A y value no point of the model holds (a walk as technical points knows them by y),
    // and an id no point holds, made of `id`.
    double FreshY() { return -0.5 - double(++fresh); }
    std::string FreshId(const std::string& prefix, const std::string& id) {
        return prefix + id + "_" + std::to_string(++fresh);
    }
    int fresh = 0;

    // Class A as AddPoints gives it (i % 4 for the point P<i>), 0 for the points the walk
    // test adds.
    static int ClassAOf(const std::string& id) {
        return id.size() == 7 && id[0] == 'P' ? std::stoi(id.substr(1)) % 4 : 0;
    }

    // One read of a walk as type (28 combined, 6 abstract, 7 technical) into rec.
    uint32_t ReadAs(int type, KS7_POINTCOMBI& rec, KS7_POSITION& pos, uint32_t mode) {
        switch (type) {
        case 6: return KS7_ReadAbstractPoint(handle, &rec.abstractPoint, &pos, mode, 0);
        case 7: return KS7_ReadTechPoint(handle, &rec.techPoint, &pos, mode, 0);
        default: return KS7_ReadPointCombi(handle, &rec, &pos, mode, 0);
        }
    }

    // What a walk as type shows of a point: its id (an abstract point), its y (a technical
    // point, which carries no id) or both.
    static std::string Shown(int type, const std::string& id, double y) {
        const std::string ys = std::to_string(y);
        return type == 6 ? id : type == 7 ? ys : id + " " + ys;
    }
    std::string Shown(int type, const KS7_POINTCOMBI& rec) const {
        return Shown(type, rec.abstractPoint.pointId, rec.techPoint.coordY);
    }

    // Reads every point along key (1 point id, 19 record number), checked with the model.
    int ReadAll(uint16_t key) {
        KS7_POINTCOMBI rec{};
        KS7_POSITION pos{0, key};
        int n = 0;
        for (uint32_t r = KS7_ReadPointCombi(handle, &rec, &pos, 3, 0); r == 0;
             r = KS7_ReadPointCombi(handle, &rec, &pos, 1, 0)) {
            auto it = yById.find(rec.abstractPoint.pointId);
            EXPECT_NE(it, yById.end()) << rec.abstractPoint.pointId;
            if (it != yById.end()) EXPECT_EQ(rec.techPoint.coordY, it->second);
            KS7_FreeBlobPointCombi(handle, &rec);
            ++n;
        }
        return n;
    }
};

}  // namespace

// IdExists answers from the point-id entry and the key-1 entry of the new point goes in at
// the place that search found: one search of key 1 per point (two before: the id test read
// the record it found, and the key insert searched again).
TEST_F(CostF, CombinedPointInsertLooksItsIdUpOnce) {
    constexpr int kPoints = 3000;
    struct CaseT {
        const char* what;
        bool shuffled;
    } cases[] = {{"ascending ids", false}, {"random ids", true}};
    int done = 0;
    for (const CaseT& c : cases) {
        const KS7_TREESTATS before = KS7_TreeCounters();
        if (done == 0) AddPoints(kPoints, c.shuffled);
        else {
            // Further points between the ones there, in random order.
            std::vector<int> ids(kPoints);
            std::iota(ids.begin(), ids.end(), 0);
            std::mt19937 g(12);
            std::shuffle(ids.begin(), ids.end(), g);
            for (int i : ids) {
                KS7_POINTCOMBI p{};
                std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "P%06dA", i);
                p.techPoint.coordY = 5000.0 + i;
                ASSERT_EQ(KS7_AddPointCombi(handle, &p, 0, 0), 0);
                yById[p.abstractPoint.pointId] = p.techPoint.coordY;
            }
        }
        ++done;
        const KS7_TREESTATS after = KS7_TreeCounters();
        const uint64_t key1 = after.keyDescents[1] - before.keyDescents[1];
        // One per point (two before), and a few more where a leaf splits or the new entry's
        // place is the first of a leaf with a left neighbour (the parent decides there).
        EXPECT_LE(key1, uint64_t(kPoints + kPoints / 5)) << c.what;
        std::printf("%-14s key 1: %llu descents, all keys: %llu, for %d points\n", c.what,
                    static_cast<unsigned long long>(key1),
                    static_cast<unsigned long long>(after.descents - before.descents), kPoints);
    }
    // An existing id is still refused.
    KS7_POINTCOMBI dup{};
    std::strcpy(dup.abstractPoint.pointId, "P000007");
    EXPECT_EQ(KS7_AddPointCombi(handle, &dup, 0, 0), 3340);
    EXPECT_EQ(ReadAll(1), 2 * kPoints);
}

// A combined-point insert rarely descends its trees: the id look-up finds its key-1 leaf in
// the directory of that tree's leaves, the key-1 entry goes in at the place the look-up
// found, the entries of time, application and record number behind their keys' last ones,
// and the point-id entry (key 5) into the leaf where the point-id entry of a point beside
// it in key 1 went. Before, each insert descended twice: for the look-up and for the
// point-id entry. With ids of varying length, whose natural order is not their text order,
// the point-id entries still go where they belong: every id is found, and a walk along
// key 5 meets the ids in natural order.
TEST_F(CostF, PointInsertsRarelyDescend) {
    constexpr int kPoints = 4000;
    struct CaseT {
        const char* what;
        const char* format;
        uint64_t mostKey1, mostKey5;   // descents of the id look-ups and key-1 entries, of the point-id entries
        uint64_t mostAll;              // descents of every key
    } cases[] = {
        // Splits of a leaf still descend (to find the parent), and so does a place that
        // lies between two leaves.
        {"ids of one width", "P%07d", kPoints / 5, kPoints / 10, kPoints / 3},
        // Here a point's neighbours in key 1 are often not its neighbours in key 5.
        {"ids of varying width", "%d", kPoints / 5, kPoints / 2, kPoints / 2},
    };
    std::vector<int> ids(kPoints);
    std::iota(ids.begin(), ids.end(), 1);
    std::mt19937 g(13);
    for (const CaseT& c : cases) {
        std::shuffle(ids.begin(), ids.end(), g);
        const KS7_TREESTATS before = KS7_TreeCounters();
        for (int i : ids) {
            KS7_POINTCOMBI p{};
            std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, c.format, i);
            p.techPoint.coordY = 100.0 + i;
            ASSERT_EQ(KS7_AddPointCombi(handle, &p, 0, 0), 0);
            yById[p.abstractPoint.pointId] = p.techPoint.coordY;
        }
        const KS7_TREESTATS after = KS7_TreeCounters();
        const uint64_t key1 = after.keyDescents[1] - before.keyDescents[1];
        const uint64_t key5 = after.keyDescents[5] - before.keyDescents[5];
        const uint64_t all = after.descents - before.descents;
        EXPECT_LE(key1, c.mostKey1) << c.what;
        EXPECT_LE(key5, c.mostKey5) << c.what;
        EXPECT_LE(all, c.mostAll) << c.what;
        std::printf("%-22s key 1: %llu, key 5: %llu descents, all keys: %llu, for %d points\n", c.what,
                    static_cast<unsigned long long>(key1), static_cast<unsigned long long>(key5),
                    static_cast<unsigned long long>(all), kPoints);
    }
    ExpectModelFoundAndAlongKey5InNaturalOrder();
    // An existing id is still refused.
    KS7_POINTCOMBI dup{};
    std::strcpy(dup.abstractPoint.pointId, "17");
    EXPECT_EQ(KS7_AddPointCombi(handle, &dup, 0, 0), 3340);
}

// In project mode 5 the entries of a combined insert, the point-id entry (key 5) among them, share the
// record's validation and update bracket where the table ends its updates with a flush at
// most (write modes 0 to 3): no tree write sets up on its own. In write mode 4 (whose end of
// an update writes the header and the blocks) the point-id entry takes a bracket of its
// own. The header's update counter moves by as much an insert in every mode (the shared
// bracket moves it as the point-id entry's own would have), and every id is found through
// its point-id entry, in natural order along key 5.
TEST_F(CostF, APointInsertWritesItsEntriesInOneBracket) {
    constexpr int kPoints = 300;
    struct CaseT {
        int32_t mode;
        uint64_t setupsPerPoint;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}};
    C()->projectMode = 5;
    AddPoints(1, false);   // the table's first point makes the table
    KS7_TABLE* t = &C()->tables[1];
    uint32_t updatesPerPoint = 0;
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(KS7_TblSetWriteMode(t, c.mode), 0);
        const uint64_t setups = KS7_TreeCounters().writeSetups;
        const uint32_t updates = t->updateCount;
        for (int i = 0; i < kPoints; ++i) {
            KS7_POINTCOMBI p{};
            std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "W%d-%d", c.mode,
                          (i * 37) % kPoints);
            p.techPoint.coordY = 100.0 * c.mode + i;
            ASSERT_EQ(KS7_AddPointCombi(handle, &p, 0, 0), 0);
            yById[p.abstractPoint.pointId] = p.techPoint.coordY;
        }
        EXPECT_EQ(KS7_TreeCounters().writeSetups - setups, c.setupsPerPoint * kPoints);
        if (c.mode == 0) updatesPerPoint = (t->updateCount - updates) / kPoints;
        EXPECT_EQ(t->updateCount - updates, updatesPerPoint * kPoints);
    }
    ExpectModelFoundAndAlongKey5InNaturalOrder();
}

// The entries of a point whose keys ascend go in just behind the entries put before (their
// leaf neither searched nor copied): all five of a combined point (record, key text, time,
// class compound, point id) when the ids ascend, the three of the keys that ascend with the
// record numbers when they come in random order; the ones a split interrupts search.
TEST_F(CostF, AscendingKeysOfPointInsertsGoInBehindTheLastEntries) {
    constexpr int kPoints = 3000;
    const KS7_TREESTATS before = KS7_TreeCounters();
    AddPoints(kPoints, false);
    const KS7_TREESTATS middle = KS7_TreeCounters();
    const uint64_t ascending = middle.putsBehind - before.putsBehind;
    EXPECT_GE(ascending, uint64_t(kPoints) * 44 / 10);
    EXPECT_LE(ascending, uint64_t(kPoints) * 5);
    // Further points between the ones there, in random order.
    std::vector<int> ids(kPoints);
    std::iota(ids.begin(), ids.end(), 0);
    std::mt19937 g(14);
    std::shuffle(ids.begin(), ids.end(), g);
    for (int i : ids) {
        KS7_POINTCOMBI p{};
        std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "P%06dB", i);
        p.techPoint.coordY = 7000.0 + i;
        ASSERT_EQ(KS7_AddPointCombi(handle, &p, 0, 0), 0);
        yById[p.abstractPoint.pointId] = p.techPoint.coordY;
    }
    const uint64_t shuffled = KS7_TreeCounters().putsBehind - middle.putsBehind;
    EXPECT_GE(shuffled, uint64_t(kPoints) * 25 / 10);
    EXPECT_LE(shuffled, uint64_t(kPoints) * 3);
    std::printf("entries put behind the last ones: %llu of %d points in id order, %llu of %d in random order\n",
                static_cast<unsigned long long>(ascending), kPoints, static_cast<unsigned long long>(shuffled),
                kPoints);
    ExpectModelFound();
    EXPECT_EQ(ReadAll(1), 2 * kPoints);
    // The last id again is refused.
    KS7_POINTCOMBI dup{};
    std::strcpy(dup.abstractPoint.pointId, "P002999");
    EXPECT_EQ(KS7_AddPointCombi(handle, &dup, 0, 0), 3340);
}

// A combined insert makes its point's key text once: the technical part's transfer does not
// make it again from the id and the classes it was just made of. The entries the insert
// makes are not checked again as the node parser would check them before they go into a
// leaf in place (only an insert through a split checks them). Every point reads back with
// its id and classes, against a model.
TEST_F(CostF, CombinedInsertMakesItsKeyTextOnceAndRechecksNoEntryItPutsInPlace) {
    constexpr int kPoints = 2000;
    constexpr uint8_t kClassA[] = {0, 7, 35, 99, 100, 255};
    std::vector<int> ids(kPoints);
    std::iota(ids.begin(), ids.end(), 0);
    std::mt19937 g(23);
    std::shuffle(ids.begin(), ids.end(), g);
    std::map<std::string, std::pair<uint8_t, uint8_t>> classes;   // id -> (A, B)
    const uint64_t buildsBefore = KS7_PointKeyBuilds();
    const KS7_TREESTATS before = KS7_TreeCounters();
    for (int i : ids) {
        KS7_POINTCOMBI p{};
        std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "Q%05d", i);
        p.techPoint.classA = kClassA[i % 6];
        p.techPoint.classB = uint8_t(i % 10);
        p.techPoint.coordY = 5.0 + i;
        ASSERT_EQ(KS7_AddPointCombi(handle, &p, 0, 0), 0);
        classes[p.abstractPoint.pointId] = {p.techPoint.classA, p.techPoint.classB};
    }
    const uint64_t builds = KS7_PointKeyBuilds() - buildsBefore;
    const uint64_t checks = KS7_TreeCounters().entryChecks - before.entryChecks;
    std::printf("per %d combined inserts: %llu key texts made, %llu entries checked before a put\n", kPoints,
                static_cast<unsigned long long>(builds), static_cast<unsigned long long>(checks));
    EXPECT_EQ(builds, uint64_t(kPoints));       // two per insert before
    EXPECT_LE(checks, uint64_t(kPoints) / 3);   // five per insert before
    for (const auto& [id, ab] : classes) {
        KS7_POINTCOMBI rec{};
        KS7_POSITION pos{};
        std::strcpy(rec.abstractPoint.pointId, id.c_str());
        ASSERT_EQ(KS7_FindPointCombi(handle, &rec, &pos, 6, 1, 0), 0u) << id;
        EXPECT_STREQ(rec.abstractPoint.pointId, id.c_str());
        EXPECT_EQ(rec.techPoint.classA, ab.first) << id;
        EXPECT_EQ(rec.techPoint.classB, ab.second) << id;
        KS7_FreeBlobPointCombi(handle, &rec);
    }
    // Every id again is refused. Its lookup finds the id's entry through the directory of
    // the key-text leaves, also where the id lies behind the last entry of the leaf listed for
    // it and its entry is the first of the right sibling: that find takes the sibling's first
    // entry without a descent.
    const uint64_t descentsBefore = KS7_TreeCounters().keyDescents[1];
    for (const auto& [id, ab] : classes) {
        KS7_POINTCOMBI again{};
        std::strcpy(again.abstractPoint.pointId, id.c_str());
        again.techPoint.classA = uint8_t(ab.first + 1);
        EXPECT_EQ(KS7_AddPointCombi(handle, &again, 0, 0), 3340) << id;
    }
    const uint64_t refusalDescents = KS7_TreeCounters().keyDescents[1] - descentsBefore;
    std::printf("descents of the key-text tree for %d refused ids: %llu\n", kPoints,
                static_cast<unsigned long long>(refusalDescents));
    EXPECT_LE(refusalDescents, uint64_t(kPoints) / 100);
}

// A sequential read steps from its cursor and reads each record beside the cursor of the
// record numbers or through its slot; the checksums are computed once per record. A step
// goes on from the leaf its cursor was put on from while the cache holds that leaf's bytes,
// without finding the cursor's entry again; along the record numbers the record read is the
// one the cursor stands on, taken there.
TEST_F(CostF, SequentialReadsNeitherDescendNorCheckAgain) {
    constexpr int kPoints = 3000;
    AddPoints(kPoints, true);
    struct CaseT {
        const char* what;
        uint16_t key;
        uint64_t mostDescents, mostRefinds, leastAtCursor;
        uint64_t leastAtSlot;   // records taken where their slot said, no layout copied
    } cases[] = {
        {"record numbers", 19, 8, 4, kPoints - 4, 0},
        // Ids were inserted in random order: the first visit of each leaf of records descends.
        {"point ids, first pass", 1, kPoints / 4, 4, 0, 0},
        {"point ids, second pass", 1, 8, 4, 0, kPoints - 4},
    };
    const uint64_t checks0 = KS7_TreeCounters().imageChecks;
    for (const CaseT& c : cases) {
        const KS7_TREESTATS before = KS7_TreeCounters();
        EXPECT_EQ(ReadAll(c.key), kPoints) << c.what;
        const KS7_TREESTATS& after = KS7_TreeCounters();
        const uint64_t descents = after.descents - before.descents;
        const uint64_t refinds = after.cursorRefinds - before.cursorRefinds;
        const uint64_t kept = after.stepsFromKeptLeaf - before.stepsFromKeptLeaf;
        const uint64_t atCursor = after.recordsAtCursor - before.recordsAtCursor;
        const uint64_t atSlot = after.recordsAtSlot - before.recordsAtSlot;
        EXPECT_LE(descents, c.mostDescents) << c.what;
        EXPECT_LE(refinds, c.mostRefinds) << c.what;
        EXPECT_GE(kept + refinds, uint64_t(kPoints - 1)) << c.what;
        EXPECT_GE(atCursor, c.leastAtCursor) << c.what;
        EXPECT_GE(atSlot, c.leastAtSlot) << c.what;
        std::printf("%-24s %llu descents, %llu refinds, %llu steps from the kept leaf, %llu records at the "
                    "cursor, %llu at their slot for %d points\n",
                    c.what, static_cast<unsigned long long>(descents), static_cast<unsigned long long>(refinds),
                    static_cast<unsigned long long>(kept), static_cast<unsigned long long>(atCursor),
                    static_cast<unsigned long long>(atSlot), kPoints);
    }
    // Each record's checksum was computed at most once (the inserts' own reads included).
    EXPECT_LE(KS7_TreeCounters().imageChecks - checks0, uint64_t(kPoints));
}

// A read decodes each point record it meets once: the type test of its steps, the id that
// a main-point read looks up, that id's candidates and the record it delivers share one
// decode; only a record delivered with a data block has the block decoded once more, alone.
// A main-point read along the time key finds each id on key 1 (a descent) and goes back to
// its place on the time key without one.
TEST_F(CostF, EachRecordIsDecodedOncePerRead) {
    constexpr int kPoints = 1200;
    std::map<uint32_t, std::string> idOf;   // the model: record number -> point id
    const int blocks = AddPointsWithBlocks(kPoints, idOf, [](KS7_POINTCOMBI& p, int i) {
        p.techPoint.classA = 1;
        p.techPoint.time = 5000.0 - i;   // the time order is not the id order
    });
    if (HasFailure()) return;
    struct CaseT {
        const char* what;
        int32_t type;
        uint16_t key;
        bool mainPoint;
    } cases[] = {
        {"combined, record numbers", 28, 19, false}, {"combined, point ids", 28, 1, false},
        {"technical, point ids", 7, 1, false},       {"abstract, point ids", 6, 1, false},
        {"main points along the time", 28, 3, true}, {"main points along the ids", 28, 1, true},
    };
    for (const CaseT& c : cases) {
        KS7_POINTFILTER filter;
        filter.mainPointOnly = c.mainPoint;
        filter.bestPosition = c.mainPoint;
        ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
        const KS7_TREESTATS before = KS7_TreeCounters();
        KS7_POINTCOMBI rec{};
        KS7_POSITION pos{0, c.key};
        int n = 0, delivered = 0;
        for (uint32_t r = KS7_ReadPoint(c.type, handle, &rec, &pos, 3, 0); r == 0;
             r = KS7_ReadPoint(c.type, handle, &rec, &pos, 1, 0)) {
            EXPECT_EQ(rec.abstractPoint.pointId, idOf[pos.recNo]) << c.what;
            if (rec.techPoint.dataBlock) {
                EXPECT_EQ(rec.techPoint.dataBlock[0] + rec.techPoint.dataBlock[1], 3) << c.what;
                ++delivered;
            }
            KS7_FreeBlobPointCombi(handle, &rec);
            ++n;
        }
        EXPECT_EQ(n, kPoints) << c.what;
        EXPECT_EQ(delivered, c.type == 6 ? 0 : blocks) << c.what;
        const KS7_TREESTATS after = KS7_TreeCounters();
        EXPECT_EQ(after.recordDecodes - before.recordDecodes, uint64_t(kPoints + delivered)) << c.what;
        if (c.mainPoint && c.key == 3) {
            EXPECT_LE(after.keyDescents[3] - before.keyDescents[3], 4u) << "back on the time key without a descent";
            EXPECT_LE(after.keyDescents[1] - before.keyDescents[1], uint64_t(kPoints + 4)) << "one find per id";
        }
        std::printf("%-28s %llu decodes, %llu descents for %d points\n", c.what,
                    static_cast<unsigned long long>(after.recordDecodes - before.recordDecodes),
                    static_cast<unsigned long long>(after.descents - before.descents), n);
    }
    // Ids with a second technical point (of another class): a main-point read delivers one
    // record per id, and decodes each record at most once per visit of a record of its id.
    int extra = 0;
    for (const auto& [recNo, id] : idOf) {
        if (recNo % 10 != 0) continue;
        KS7_TECHPOINT tp{};
        tp.abstractPointKey = recNo;
        tp.classA = 2;
        tp.time = 100.0 + recNo;
        ASSERT_EQ(KS7_AddTechPoint(handle, &tp, 0, 0), 0);
        ++extra;
    }
    KS7_POINTFILTER filter;
    filter.mainPointOnly = 1;
    filter.bestPosition = 1;
    ASSERT_EQ(KS7_SetFilterPoint(handle, &filter), 0);
    const KS7_TREESTATS before = KS7_TreeCounters();
    KS7_POINTCOMBI rec{};
    KS7_POSITION pos{0, 3};
    std::map<std::string, int> seen;
    for (uint32_t r = KS7_ReadPoint(28, handle, &rec, &pos, 3, 0); r == 0; r = KS7_ReadPoint(28, handle, &rec, &pos, 1, 0)) {
        ++seen[rec.abstractPoint.pointId];
        KS7_FreeBlobPointCombi(handle, &rec);
    }
    EXPECT_EQ(seen.size(), size_t(kPoints));
    for (const auto& [id, times] : seen) EXPECT_EQ(times, 1) << id;
    const uint64_t decodes = KS7_TreeCounters().recordDecodes - before.recordDecodes;
    EXPECT_LE(decodes, uint64_t(kPoints + 3 * extra + blocks));
    std::printf("%d records of %d ids: %llu decodes\n", kPoints + extra, kPoints,
                static_cast<unsigned long long>(decodes));
}

// At the lowest security level the point table is written back once, at the close: the
// inserts themselves make no file write and no sync however often the cache evicts a dirty
// block, and the close syncs each table it wrote once. The points read back whole.
TEST_F(CostF, PointInsertsReachTheFileAtTheClose) {
    constexpr int kPoints = 1500;
    ASSERT_EQ(KS7_SetSecurityLevel(handle, 2), 0);
    AddPoints(1, false);   // the tables exist and are open
    const KS7_IOSTATS io0 = KS7_IoStats();
    const KS7_CACHESTATS c0 = KS7_BlockCacheStats(nullptr);
    yById.clear();
    for (int i = 0; i < kPoints; ++i) {   // ids that go between the first one's
        KS7_POINTCOMBI p{};
        std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "Q%06d", (i * 7919) % kPoints);
        p.techPoint.coordY = 10.0 + i;
        ASSERT_EQ(KS7_AddPointCombi(handle, &p, 0, 0), 0);
        yById[p.abstractPoint.pointId] = p.techPoint.coordY;
    }
    yById["P000000"] = 1000.0;
    const KS7_IOSTATS io1 = KS7_IoStats();
    EXPECT_GT(KS7_BlockCacheStats(nullptr).fileWrites - c0.fileWrites, uint64_t(kPoints / 2))
        << "the cache wrote dirty blocks back";
    EXPECT_EQ(io1.fileWrites - io0.fileWrites, 0u);
    EXPECT_EQ(io1.fileSyncs - io0.fileSyncs, 0u);
    ASSERT_EQ(KS7_Close(handle), 0);
    const KS7_IOSTATS io2 = KS7_IoStats();
    EXPECT_GT(io2.fileWrites - io1.fileWrites, 0u);
    EXPECT_LE(io2.fileSyncs - io1.fileSyncs, uint64_t(sizeof(KS7_PROJECT::tables) / sizeof(KS7_TABLE)) + 8)
        << "a sync per file, not per point";
    ASSERT_EQ(KS7_Open(&entry, &handle, 'E'), 0);
    EXPECT_EQ(ReadAll(1), kPoints + 1);
}

// The first point of a project makes its tables, which are laid down under the project's
// security level: at the lowest the new files and their key trees reach the disk with the
// rest at the close, whose syncs take every table made (none before); at the highest each
// file is synced as it is made and each tree's assignment as it is made. The table files
// after the close hold the same bytes at either level (but for the header's custom bytes,
// which name the project and its time), and their points read back.
TEST_F(CostF, TheTablesOfAFirstPointSyncAsTheSecurityLevelAsks) {
    constexpr int kPoints = 300;
    // The key-tree assignments of the tables that the first point made, by their files.
    auto assignments = [](const std::map<std::string, std::vector<uint8_t>>& files) {
        uint64_t n = 0;
        for (const auto& [name, bytes] : files) {
            const int table = std::atoi(name.c_str() + 2);   // ".Xnn"
            for (auto* a = KS7_KeyTreeAssignments(table); (*a)[0] != 0; ++a) ++n;
        }
        return n;
    };
    struct CaseT {
        const char* base;
        int32_t level;
    };
    std::map<int32_t, std::map<std::string, std::vector<uint8_t>>> filesAt;
    const uint16_t own = handle;
    for (const CaseT c : {CaseT{"L2", 2}, CaseT{"L0", 0}}) {
        yById.clear();
        yById["A"] = 0.0;
        KS7_JOB job{};
        uint16_t h = CreateAndOpen(job, c.base);
        ASSERT_NE(h, 0) << c.base;
        ASSERT_EQ(KS7_SetSecurityLevel(h, c.level), 0);
        const KS7_IOSTATS io0 = KS7_IoStats();
        KS7_POINTCOMBI first{};
        std::strcpy(first.abstractPoint.pointId, "A");
        ASSERT_EQ(KS7_AddPointCombi(h, &first, 0, 0), 0);
        const uint64_t syncs = KS7_IoStats().fileSyncs - io0.fileSyncs;
        const auto made = TableFiles(c.base);
        ASSERT_GE(made.size(), 1u) << c.base;
        const uint64_t trees = assignments(made);
        ASSERT_GE(trees, 1u);
        if (c.level == 2)
            EXPECT_EQ(syncs, 0u) << "no sync of a table made or of its key trees before the close";
        else
            EXPECT_GE(syncs, uint64_t(made.size()) + trees) << "each key tree's assignment synced";
        for (int i = 1; i < kPoints; ++i) {
            KS7_POINTCOMBI p{};
            std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "P%04d", (i * 37) % kPoints);
            p.techPoint.coordY = double(i);
            ASSERT_EQ(KS7_AddPointCombi(h, &p, 0, 0), 0);
            yById[p.abstractPoint.pointId] = p.techPoint.coordY;
        }
        const uint64_t beforeClose = KS7_IoStats().fileSyncs;
        ASSERT_EQ(KS7_Close(h), 0);
        EXPECT_GE(KS7_IoStats().fileSyncs - beforeClose, uint64_t(made.size())) << "the close syncs each table";
        filesAt[c.level] = TableFiles(c.base);
        ASSERT_EQ(KS7_Open(&job, &handle, 'E'), 0);
        EXPECT_EQ(ReadAll(1), kPoints) << c.base;
        EXPECT_EQ(ReadAll(19), kPoints) << c.base;
        ASSERT_EQ(KS7_Close(handle), 0);
        handle = own;
    }
    ASSERT_EQ(filesAt[2].size(), filesAt[0].size());
    for (const auto& [name, bytes] : filesAt[0]) {
        ASSERT_TRUE(filesAt[2].count(name)) << name;
        EXPECT_TRUE(filesAt[2].at(name) == bytes) << "table file " << name << " differs between the levels";
    }
}

// Inserts of ids in no order put their key-1 and point-id entries into index leaves the
// cache holds seldom: such a leaf is changed in its kept image, where the handle's pending
// page reads it, instead of being copied into the cache and, dirty, out of it again when it
// leaves (about two copies in and out per insert before, at 2 x 10^4 points). The table
// files hold the bytes that the way through the cache writes (a second project, the edits
// in images off), the inserts still write nothing to the file before the close, and every
// point reads back.
TEST_F(CostF, PointInsertsInNoOrderChangeUncachedLeavesInTheirImages) {
    constexpr int kPoints = 20000;
    struct RunT {
        uint64_t loads = 0, imageEdits = 0, ioWrites = 0;
    };
    // The points of AddPoints (shuffled) into the open project at the lowest security level,
    // after a first point that makes the tables.
    auto insert = [&]() {
        RunT run;
        EXPECT_EQ(KS7_SetSecurityLevel(handle, 2), 0);
        KS7_POINTCOMBI first{};
        std::strcpy(first.abstractPoint.pointId, "Z");
        EXPECT_EQ(KS7_AddPointCombi(handle, &first, 0, 0), 0);
        const KS7_IOSTATS io0 = KS7_IoStats();
        const KS7_CACHESTATS c0 = KS7_BlockCacheStats(nullptr);
        yById.clear();
        yById["Z"] = 0.0;
        AddPoints(kPoints, true);
        const KS7_CACHESTATS c1 = KS7_BlockCacheStats(nullptr);
        run.loads = (c1.misses - c1.views) - (c0.misses - c0.views);
        run.imageEdits = c1.imageEdits - c0.imageEdits;
        run.ioWrites = KS7_IoStats().fileWrites - io0.fileWrites;
        EXPECT_EQ(KS7_Close(handle), 0);
        return run;
    };
    const RunT edited = insert();
    std::printf("in images: %.3f block loads, %.3f image edits per insert\n", double(edited.loads) / kPoints,
                double(edited.imageEdits) / kPoints);
    EXPECT_LE(edited.loads, uint64_t(kPoints / 4));
    EXPECT_GE(edited.imageEdits, uint64_t(kPoints) * 3 / 2);
    EXPECT_EQ(edited.ioWrites, 0u);
    const auto files = TableFiles("P");
    ASSERT_GE(files.size(), 2u);

    KS7_JOB q{};
    std::strcpy(q.name, "Q");
    std::strcpy(q.baseName, "Q");
    q.attrB = 1;
    ASSERT_EQ(KS7_Create(&q), 0);
    ASSERT_EQ(KS7_Open(&q, &handle, 'E'), 0);
    KS7_BlockSetImageEdits(false);
    const RunT cached = insert();
    KS7_BlockSetImageEdits(true);
    std::printf("through the cache: %.3f block loads per insert\n", double(cached.loads) / kPoints);
    EXPECT_EQ(cached.imageEdits, 0u);
    EXPECT_GE(cached.loads, uint64_t(kPoints));
    EXPECT_EQ(cached.ioWrites, 0u);
    const auto oracle = TableFiles("Q");
    ASSERT_EQ(files.size(), oracle.size());
    for (const auto& [name, bytes] : oracle) {
        ASSERT_TRUE(files.count(name)) << name;
        EXPECT_TRUE(files.at(name) == bytes) << "table file " << name << " differs";
    }
    ASSERT_EQ(KS7_Open(&entry, &handle, 'E'), 0);
    EXPECT_EQ(ReadAll(1), kPoints + 1);
}

// Inside a transaction (a journal epoch) the blocks wait in the cache until the commit, so
// an index leaf that a look-up viewed where its image lies comes into the cache for the
// insert's edit, as the look-up's peek brought it before: nothing is changed in an image,
// and the inserts descend their trees no more often than outside one (an edit that gave up
// on the viewed leaf made each insert descend again). The points read back after the commit.
TEST_F(CostF, PointInsertsInATransactionTakeViewedLeavesIntoTheCache) {
    constexpr int kPoints = 4000;
    ASSERT_EQ(KS7_OnStartTransaction(handle), 0);
    const KS7_TREESTATS before = KS7_TreeCounters();
    const KS7_CACHESTATS c0 = KS7_BlockCacheStats(nullptr);
    AddPoints(kPoints, true);
    const KS7_TREESTATS after = KS7_TreeCounters();
    const KS7_CACHESTATS c1 = KS7_BlockCacheStats(nullptr);
    EXPECT_EQ(c1.imageEdits - c0.imageEdits, 0u);
    const uint64_t key1 = after.keyDescents[1] - before.keyDescents[1];
    const uint64_t key5 = after.keyDescents[5] - before.keyDescents[5];
    EXPECT_LE(key1, uint64_t(kPoints / 5));
    EXPECT_LE(key5, uint64_t(kPoints / 10));
    std::printf("in a transaction: key 1: %llu, key 5: %llu descents for %d points\n",
                static_cast<unsigned long long>(key1), static_cast<unsigned long long>(key5), kPoints);
    ASSERT_EQ(KS7_OnCommitTransaction(handle), 0);
    EXPECT_EQ(ReadAll(1), kPoints);
}

// The reserved one-byte blocks of the point list are found by one walk over its descriptors
// and reset from there by every insert after it (each insert walked all of them before). The
// points read back as inserted.
TEST_F(CostF, PointInsertsWalkTheirListForReservedBlocksOnce) {
    constexpr int kPoints = 500;
    AddPoints(1, false);   // the tables exist, the list was walked
    const uint64_t walks0 = KS7_ReservedBlockWalks();
    for (int i = 1; i < kPoints; ++i) {
        KS7_POINTCOMBI p{};
        std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "R%05d", i);
        p.techPoint.coordY = 10.0 + i;
        ASSERT_EQ(KS7_AddPointCombi(handle, &p, 0, 0), 0);
        yById[p.abstractPoint.pointId] = p.techPoint.coordY;
    }
    EXPECT_LE(KS7_ReservedBlockWalks() - walks0, 2u);
    EXPECT_EQ(ReadAll(1), kPoints);
}

// A walk along the point ids continues from the caller's record without building its key
// value or searching again: every read after the first finds table 1 still on the record it
// delivered. What changes between two reads (an insert before or behind the current point, a
// delete of the current or the next one, an update, a write or read of another project, a
// reopen, the point filter switched on) is seen by the next read, checked against the model,
// along the point ids and along the record numbers (whose steps and record reads go on from
// the leaf their cursor kept while its bytes are unchanged), for combined, technical and
// abstract points. Every read of mode 1 with the filter off takes the plain walk.
TEST_F(CostF, PointIdWalkContinuesAndSeesChangesBetweenReads) {
    constexpr int kPoints = 600;
    AddPoints(kPoints, true);
    for (const uint16_t key : {uint16_t(1), uint16_t(19)}) {
        const KS7_POINTREADSTATS before = KS7_PointReadCounters();
        EXPECT_EQ(ReadAll(key), kPoints);
        const KS7_POINTREADSTATS after = KS7_PointReadCounters();
        // Every read of mode 1, the one that meets the end included.
        EXPECT_EQ(after.restoresKept - before.restoresKept, uint64_t(kPoints)) << "key " << key;
        EXPECT_EQ(after.plainWalks - before.plainWalks, uint64_t(kPoints)) << "key " << key;
        EXPECT_LE(after.keyValuesBuilt - before.keyValuesBuilt, 2u) << "key " << key;
    }
    const uint16_t otherHandle = OpenOtherProject();
    ASSERT_NE(otherHandle, 0);
    KS7_POINTCOMBI q{};
    std::strcpy(q.abstractPoint.pointId, "Q1");
    ASSERT_EQ(KS7_AddPointCombi(otherHandle, &q, 0, 0), 0);

    using ChangeT = void (*)(CostF&, const std::string& current, const std::string& next, uint16_t other);
    auto insert = [](CostF& f, const std::string& id) {
        KS7_POINTCOMBI p{};
        std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "%s", id.c_str());
        p.techPoint.coordY = f.FreshY();
        ASSERT_EQ(KS7_AddPointCombi(f.handle, &p, 0, 0), 0);
        f.yById[id] = p.techPoint.coordY;
    };
    static decltype(insert) insertPoint = insert;
    struct CaseT {
        const char* what;
        ChangeT change;
        bool filtered;   // the rest of the walk passes class A 1 by
        bool ends;       // the walk ends (3346) at the next read: its record is gone
    } cases[] = {
        {"an insert behind the current id",
         [](CostF& f, const std::string& cur, const std::string&, uint16_t) { insertPoint(f, f.FreshId("", cur)); }, false,
         false},
        {"an insert before the current id",
         [](CostF& f, const std::string& cur, const std::string&, uint16_t) { insertPoint(f, f.FreshId("O", cur)); }, false,
         false},
        {"a delete of the next id",
         [](CostF& f, const std::string&, const std::string& next, uint16_t) { f.Delete(next); }, false, false},
        {"a delete of the current id",
         [](CostF& f, const std::string& cur, const std::string&, uint16_t) { f.Delete(cur); }, false, true},
        // The records stored behind it in their leaf move one place: where their slots knew
        // them lies another record (or none), and a read finds each where it lies now.
        {"a delete of the first record stored",
         [](CostF& f, const std::string& cur, const std::string&, uint16_t) {
             const std::vector<std::string> stored = f.InWalkOrder(19);
             f.Delete(stored[0] != cur ? stored[0] : stored[1]);
         },
         false, false},
        {"an update of the next record",
         [](CostF& f, const std::string&, const std::string& next, uint16_t) { f.SetY(next, f.FreshY()); }, false,
         false},
        {"an update of the current record",
         [](CostF& f, const std::string& cur, const std::string&, uint16_t) { f.SetY(cur, f.FreshY()); }, false,
         false},
        {"a reopen",
         [](CostF& f, const std::string&, const std::string&, uint16_t) {
             ASSERT_EQ(KS7_Close(f.handle), 0);
             ASSERT_EQ(KS7_Open(&f.entry, &f.handle, 'E'), 0);
         },
         false, false},
        {"a read of another project",
         [](CostF&, const std::string&, const std::string&, uint16_t other) {
             KS7_POINTCOMBI p{};
             KS7_POSITION pos{0, 1};
             ASSERT_EQ(KS7_ReadPointCombi(other, &p, &pos, 3, 0), 0u);
             EXPECT_STREQ(p.abstractPoint.pointId, "Q1");
             KS7_FreeBlobPointCombi(other, &p);
         },
         false, false},
        {"a write of another project",
         [](CostF& f, const std::string& cur, const std::string&, uint16_t other) {
             KS7_POINTCOMBI p{};
             // Behind the other project's first id, which its read case expects.
             std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "%s",
                           f.FreshId("R", cur).c_str());
             p.techPoint.coordY = 1.0;
             ASSERT_EQ(KS7_AddPointCombi(other, &p, 0, 0), 0);
         },
         false, false},
        {"the point filter switched on",
         [](CostF& f, const std::string&, const std::string&, uint16_t) {
             KS7_POINTFILTER b;
             b.classAMode = 2;   // exclusion
             b.classACount = 1;
             b.classA[0] = 1;
             ASSERT_EQ(KS7_SetFilterPoint(f.handle, &b), 0);
         },
         true, false},
    };
    // Walks along each key as each type; before the read after the at-th point of the walk,
    // the case's change is made. The rest of the walk meets the model's points behind that
    // one (an abstract point is not chosen by class).
    int at = 40;
    for (const int type : {28, 7, 6}) {
        for (const uint16_t key : {uint16_t(1), uint16_t(19)}) {
            for (const CaseT& c : cases) {
                if (c.filtered && type == 6) continue;
                const std::string where = std::string(c.what) + ", key " + std::to_string(key) + ", type " +
                                          std::to_string(type);
                const std::vector<std::string> order = InWalkOrder(key);
                at = 40 + (at - 40 + 37) % int(order.size() - 80);
                const std::string current = order[size_t(at)], next = order[size_t(at) + 1];
                const std::string shownCurrent = Shown(type, current, yById.at(current));
                KS7_POINTCOMBI rec{};
                KS7_POSITION pos{0, key};
                ASSERT_EQ(ReadAs(type, rec, pos, 3), 0u) << where;
                while (Shown(type, rec) != shownCurrent) {
                    KS7_FreeBlobPointCombi(handle, &rec);
                    ASSERT_EQ(ReadAs(type, rec, pos, 1), 0u) << where;
                }
                c.change(*this, current, next, otherHandle);
                if (HasFatalFailure()) return;
                const KS7_POINTREADSTATS before = KS7_PointReadCounters();
                std::vector<std::string> rest;
                uint32_t r;
                for (r = ReadAs(type, rec, pos, 1); r == 0; r = ReadAs(type, rec, pos, 1)) {
                    rest.push_back(Shown(type, rec));
                    KS7_FreeBlobPointCombi(handle, &rec);
                }
                EXPECT_EQ(r, uint32_t(KS7_RC_NO_RECORD)) << where;
                const uint64_t plain = KS7_PointReadCounters().plainWalks - before.plainWalks;
                EXPECT_EQ(plain, c.filtered ? 0u : uint64_t(rest.size() + 1)) << where;
                if (c.filtered) ASSERT_EQ(KS7_SetReadOptionTechPoint(handle, 0), 0);
                std::vector<std::string> expected;
                if (!c.ends) {
                    const std::vector<std::string> after = InWalkOrder(key);
                    auto it = std::find(after.begin(), after.end(), current);
                    ASSERT_NE(it, after.end()) << where;
                    for (++it; it != after.end(); ++it)
                        if (!c.filtered || ClassAOf(*it) != 1) expected.push_back(Shown(type, *it, yById.at(*it)));
                }
                EXPECT_EQ(rest, expected) << where;
            }
        }
    }
    EXPECT_EQ(KS7_Close(otherHandle), 0);
}

// A walk along the point ids that chooses class A on the key text (an inclusion list of
// one value, a tenth of the points) delivers the chosen points in id order, as the model
// has them, and tests each class value met against the lists once per read, not once per
// entry it passes: with two values of class A and one of class B a read tests three at most.
TEST_F(CostF, ClassChoiceTestsEachValueOncePerRead) {
    constexpr int kPoints = 600;
    std::map<uint32_t, std::string> idOf;
    AddPointsWithBlocks(kPoints, idOf, [](KS7_POINTCOMBI& p, int i) { p.techPoint.classA = i % 10 == 3 ? 25 : 15; });
    if (HasFailure()) return;
    std::vector<std::string> expected;   // the model: ids of class 25, in id order
    for (int i = 0; i < kPoints; ++i) {
        if (i % 10 != 3) continue;
        char id[16];
        std::snprintf(id, sizeof id, "P%06d", (i * 7919) % kPoints);
        expected.push_back(id);
    }
    std::sort(expected.begin(), expected.end());
    KS7_POINTFILTER b;
    b.classAMode = 1;   // inclusion
    b.classACount = 1;
    b.classA[0] = 25;
    ASSERT_EQ(KS7_SetFilterPoint(handle, &b), 0);
    const KS7_POINTREADSTATS before = KS7_PointReadCounters();
    std::vector<std::string> got;
    KS7_POINTCOMBI rec{};
    KS7_POSITION pos{0, 1};
    uint32_t reads = 1;
    uint32_t r = KS7_ReadPointCombi(handle, &rec, &pos, 3, 0);
    for (; r == 0; r = KS7_ReadPointCombi(handle, &rec, &pos, 1, 0), ++reads) {
        EXPECT_EQ(rec.techPoint.classA, 25) << rec.abstractPoint.pointId;
        got.push_back(rec.abstractPoint.pointId);
        KS7_FreeBlobPointCombi(handle, &rec);
    }
    EXPECT_EQ(r, uint32_t(KS7_RC_NO_RECORD));
    EXPECT_EQ(got, expected);
    const uint64_t tests = KS7_PointReadCounters().classListTests - before.classListTests;
    EXPECT_GT(tests, 0u);
    EXPECT_LE(tests, uint64_t(reads) * 3);
    EXPECT_LT(tests, uint64_t(kPoints) / 2);   // one per entry passed would be kPoints
    // Two class texts: each parsed once at most, the kept parses answer every other entry.
    EXPECT_LE(KS7_PointReadCounters().classTailsParsed - before.classTailsParsed, 2u);
    ASSERT_EQ(KS7_SetReadOptionTechPoint(handle, 0), 0);
}

// The same choice among more class texts than the parses kept (nine values of class A, three
// of class B: 27 texts), an inclusion list of two class-A values: the walk delivers the
// chosen points in id order with their classes, as the model has them, while the kept
// parses are replaced again and again.
TEST_F(CostF, ClassChoiceAmongManyClassTextsDeliversTheModel) {
    constexpr int kPoints = 900;
    std::map<uint32_t, std::string> idOf;
    AddPointsWithBlocks(kPoints, idOf, [](KS7_POINTCOMBI& p, int i) {
        p.techPoint.classA = uint8_t(20 + i % 9);
        p.techPoint.classB = uint8_t(i % 3);
    });
    if (HasFailure()) return;
    std::map<std::string, std::pair<int, int>> expected;   // the model: id -> classes A and B
    for (int i = 0; i < kPoints; ++i) {
        if (20 + i % 9 != 21 && 20 + i % 9 != 25) continue;
        char id[16];
        std::snprintf(id, sizeof id, "P%06d", (i * 7919) % kPoints);
        expected[id] = {20 + i % 9, i % 3};
    }
    KS7_POINTFILTER b;
    b.classAMode = 1;   // inclusion
    b.classACount = 2;
    b.classA[0] = 25;
    b.classA[1] = 21;
    ASSERT_EQ(KS7_SetFilterPoint(handle, &b), 0);
    const KS7_POINTREADSTATS before = KS7_PointReadCounters();
    std::map<std::string, std::pair<int, int>> got;
    std::vector<std::string> order;
    KS7_POINTCOMBI rec{};
    KS7_POSITION pos{0, 1};
    uint32_t r = KS7_ReadPointCombi(handle, &rec, &pos, 3, 0);
    for (; r == 0; r = KS7_ReadPointCombi(handle, &rec, &pos, 1, 0)) {
        got[rec.abstractPoint.pointId] = {rec.techPoint.classA, rec.techPoint.classB};
        order.push_back(rec.abstractPoint.pointId);
        KS7_FreeBlobPointCombi(handle, &rec);
    }
    EXPECT_EQ(r, uint32_t(KS7_RC_NO_RECORD));
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(order.size(), expected.size());
    EXPECT_GT(KS7_PointReadCounters().classTailsParsed - before.classTailsParsed, 4u);
    ASSERT_EQ(KS7_SetReadOptionTechPoint(handle, 0), 0);
}

// A walk along the point ids chooses by both class lists, among class texts of one to three
// digits of class A and every digit of class B, behind ids of lengths whose line feed lies
// on either side of the last place where eight bytes from it fit in the key text. Between
// the walks the classes of points change, points go and come with texts met before, a walk
// of another project meets the same texts, and the lists change: every walk delivers the
// model's chosen points in id order, so that no class part taken from the kept parses
// answers for another text, another table or another filter.
TEST_F(CostF, ClassChoiceOnBothListsFollowsChangesAndFilters) {
    const uint8_t classesA[] = {0, 7, 25, 99, 100, 130, 255};
    const size_t idLengths[] = {2, 9, 31, 44, 45, 46, 47};
    std::map<std::string, std::pair<int, int>> model;   // id -> classes A and B
    auto idOf = [&](int i) {
        std::string id = "P" + std::to_string(i);
        const size_t length = idLengths[size_t(i) % std::size(idLengths)];
        if (id.size() < length) id.insert(1, length - id.size(), '0');
        return id;
    };
    auto add = [&](uint16_t h, const std::string& id, int a, int b) {
        KS7_POINTCOMBI p{};
        std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "%s", id.c_str());
        p.techPoint.classA = uint8_t(a);
        p.techPoint.classB = uint8_t(b);
        ASSERT_EQ(KS7_AddPointCombi(h, &p, 0, 0), 0) << id;
    };
    constexpr int kPoints = 420;
    for (int i = 0; i < kPoints; ++i) {
        const int a = classesA[size_t(i / 3) % std::size(classesA)], b = i % 10;
        add(handle, idOf(i), a, b);
        if (HasFatalFailure()) return;
        model[idOf(i)] = {a, b};
    }
    const uint16_t other = OpenOtherProject();
    ASSERT_NE(other, 0);
    // The other project holds the same ids with other classes.
    for (int i = 0; i < kPoints; i += 5) {
        add(other, idOf(i), classesA[size_t(i) % std::size(classesA)], (i + 3) % 10);
        if (HasFatalFailure()) return;
    }
    struct ListT {
        uint32_t mode;   // 1 inclusion, 2 exclusion
        std::vector<uint8_t> values;
        bool Passes(int v) const {
            if (values.empty()) return true;
            const bool in = std::find(values.begin(), values.end(), uint8_t(v)) != values.end();
            return mode == 1 ? in : !in;
        }
    };
    auto setLists = [](uint16_t h, const ListT& a, const ListT& b) {
        KS7_POINTFILTER f;
        f.classAMode = a.mode;
        f.classACount = uint32_t(a.values.size());
        std::copy(a.values.begin(), a.values.end(), f.classA);
        f.classBMode = b.mode;
        f.classBCount = uint32_t(b.values.size());
        std::copy(b.values.begin(), b.values.end(), f.classB);
        ASSERT_EQ(KS7_SetFilterPoint(h, &f), 0);
    };
    auto walk = [&](uint16_t h) {
        std::vector<std::pair<std::string, std::pair<int, int>>> got;
        KS7_POINTCOMBI rec{};
        KS7_POSITION pos{0, 1};
        uint32_t r = KS7_ReadPointCombi(h, &rec, &pos, 3, 0);
        for (; r == 0; r = KS7_ReadPointCombi(h, &rec, &pos, 1, 0)) {
            got.push_back({rec.abstractPoint.pointId, {rec.techPoint.classA, rec.techPoint.classB}});
            KS7_FreeBlobPointCombi(h, &rec);
        }
        EXPECT_EQ(r, uint32_t(KS7_RC_NO_RECORD));
        return got;
    };
    auto setClasses = [&](const std::string& id, int a, int b) {
        KS7_POINTCOMBI p{};
        KS7_POSITION pos{};
        std::strcpy(p.abstractPoint.pointId, id.c_str());
        ASSERT_EQ(KS7_FindPointCombi(handle, &p, &pos, 6, 1, 0), 0u) << id;
        p.techPoint.classA = uint8_t(a);
        p.techPoint.classB = uint8_t(b);
        ASSERT_EQ(KS7_UpdateTechPoint(handle, &p.techPoint, nullptr, nullptr), 0) << id;
        KS7_FreeBlobPointCombi(handle, &p);
        model[id] = {a, b};
    };
    auto remove = [&](const std::string& id) {
        Delete(id);
        model.erase(id);
    };
    struct StepT {
        const char* what;
        ListT a, b;
        std::function<void()> change;   // made before the walk
    };
    const StepT steps[] = {
        {"class B included", {1, {}}, {1, {3, 7}}, [] {}},
        {"class A and B excluded", {2, {25, 255}}, {2, {0}}, [] {}},
        {"both included", {1, {7, 130}}, {1, {1, 2, 3, 4}}, [] {}},
        {"classes changed",
         {1, {7, 130}},
         {1, {1, 2, 3, 4}},
         [&] {
             for (int i = 0; i < kPoints; i += 7) setClasses(idOf(i), i % 2 ? 7 : 100, (i / 7) % 10);
         }},
        {"points deleted and added with texts met",
         {1, {7, 130}},
         {1, {1, 2, 3, 4}},
         [&] {
             for (int i = 1; i < kPoints; i += 11) remove(idOf(i));
             for (int i = kPoints; i < kPoints + 30; ++i) {
                 add(handle, idOf(i), i % 2 ? 7 : 130, i % 5);
                 model[idOf(i)] = {i % 2 ? 7 : 130, i % 5};
             }
         }},
        {"another project walked",
         {2, {7}},
         {2, {1, 9}},
         [&] {
             setLists(other, {1, {7, 130}}, {1, {1, 2, 3, 4}});
             EXPECT_FALSE(walk(other).empty());
             ASSERT_EQ(KS7_SetReadOptionTechPoint(other, 0), 0);
         }},
        {"lists swapped", {1, {0, 99, 255}}, {2, {2, 3, 4, 5}}, [] {}},
    };
    for (const StepT& step : steps) {
        step.change();
        if (HasFatalFailure()) return;
        setLists(handle, step.a, step.b);
        if (HasFatalFailure()) return;
        std::vector<std::pair<std::string, std::pair<int, int>>> expected;
        for (const auto& [id, classes] : model)
            if (step.a.Passes(classes.first) && step.b.Passes(classes.second)) expected.push_back({id, classes});
        ASSERT_FALSE(expected.empty()) << step.what;
        EXPECT_EQ(walk(handle), expected) << step.what;
        ASSERT_EQ(KS7_SetReadOptionTechPoint(handle, 0), 0);
    }
    EXPECT_EQ(KS7_Close(other), 0);
}

// A walk along the point ids of a freshly opened project that chooses a tenth of the points
// by class meets their records in no order, most of them in leaves of the record tree it has
// not met yet. The first descent below a node one level above the leaves gives every record
// below that node its leaf (the separators bound each child's record numbers), so the other
// records there are found in their leaf without a descent of their own: a few descents of the
// record tree for the whole walk, where there was one per record delivered. The entries the
// choice rejects are passed within the steps. The walk delivers the chosen points in id
// order with their values, as the model has them.
TEST_F(CostF, ClassWalkAlongIdsFindsRecordLeavesWithoutDescents) {
    constexpr int kPoints = 3000;
    const std::map<std::string, double> expected = ClassWalkJob(kPoints, false);   // the model
    if (HasFailure()) return;
    const KS7_TREESTATS before = KS7_TreeCounters();
    std::vector<std::pair<std::string, double>> got;
    KS7_POINTCOMBI rec{};
    KS7_POSITION pos{0, 1};
    uint32_t r = KS7_ReadPointCombi(handle, &rec, &pos, 3, 0);
    for (; r == 0; r = KS7_ReadPointCombi(handle, &rec, &pos, 1, 0)) {
        EXPECT_EQ(rec.techPoint.classA, 25) << rec.abstractPoint.pointId;
        got.emplace_back(rec.abstractPoint.pointId, rec.techPoint.coordY);
        KS7_FreeBlobPointCombi(handle, &rec);
    }
    EXPECT_EQ(r, uint32_t(KS7_RC_NO_RECORD));
    const KS7_TREESTATS& after = KS7_TreeCounters();
    using WalkT = std::vector<std::pair<std::string, double>>;
    EXPECT_EQ(got, WalkT(expected.begin(), expected.end()));
    const uint64_t descents = after.keyDescents[KS7_KEY_RECORDS] - before.keyDescents[KS7_KEY_RECORDS];
    const uint64_t noted = after.childSlotsNoted - before.childSlotsNoted;
    const uint64_t passed = after.entriesPassed - before.entriesPassed;
    std::printf("%zu points of class 25 read along the ids: %llu descents of the record tree, %llu slots "
                "given their leaf by its parent, %llu entries passed within a step\n",
                got.size(), static_cast<unsigned long long>(descents), static_cast<unsigned long long>(noted),
                static_cast<unsigned long long>(passed));
    EXPECT_LE(descents, uint64_t(got.size()) / 8) << "a descent per record delivered";
    EXPECT_GT(noted, uint64_t(got.size()));
    // The entries rejected on their key text are passed within the steps, not each stepped
    // onto through the table's checks (only those at the end of a leaf are).
    EXPECT_GE(passed, uint64_t(kPoints - got.size()) * 3 / 4);
    EXPECT_LE(passed, uint64_t(kPoints - got.size()));
    ASSERT_EQ(KS7_SetReadOptionTechPoint(handle, 0), 0);
}

// The runs of a class walk over a table no other process writes read their records within
// one read bracket of the table, each record's step and load nested in it, and check the
// point list once per run: the brackets and list checks of the walk are a few per read of
// the walk, none per record a run reads. The records delivered, refused ones (deleted
// points, which the status mask leaves out after their load) passed, are the model's. The
// run's loads decode by the image shapes met before in the read: the decodes that walk the
// image's headers are a few per read.
TEST_F(CostF, ClassRunsReadWithinOneBracketAndCheckTheirListOnce) {
    constexpr int kPoints = 3000;
    const std::map<std::string, double> expected = ClassWalkJob(kPoints, true);   // the model
    if (HasFailure()) return;
    const KS7_TREESTATS before = KS7_TreeCounters();
    const KS7_POINTREADSTATS readsBefore = KS7_PointReadCounters();
    std::vector<std::pair<std::string, double>> got;
    std::vector<KS7_POINTCOMBI> records(64);
    std::vector<KS7_POSITION> positions(64);
    KS7_POINTCOMBI rec{};
    KS7_POSITION pos{0, 1};
    uint64_t reads = 0;
    for (uint32_t mode = 3;; mode = 1) {
        KS7_POINTRUN run{records.data(), positions.data(), uint32_t(records.size())};
        KS7_FreeBlobPointCombi(handle, &rec);
        if (KS7_ReadPointCombiRun(handle, &rec, &pos, mode, 0, &run) != 0) break;
        ++reads;
        got.emplace_back(rec.abstractPoint.pointId, rec.techPoint.coordY);
        for (uint32_t i = 0; i < run.count; ++i) {
            ASSERT_TRUE(KS7_TakeFromPointRun(handle, run));
            KS7_FreeBlobPointCombi(handle, &rec);
            rec = run.records[i];
            pos = run.positions[i];
            got.emplace_back(rec.abstractPoint.pointId, rec.techPoint.coordY);
        }
        ASSERT_LT(got.size(), size_t(kPoints));
    }
    KS7_FreeBlobPointCombi(handle, &rec);
    const KS7_TREESTATS& after = KS7_TreeCounters();
    using WalkT = std::vector<std::pair<std::string, double>>;
    EXPECT_EQ(got, WalkT(expected.begin(), expected.end()));
    const uint64_t runRecords = KS7_PointReadCounters().classRunReads - readsBefore.classRunReads;
    EXPECT_EQ(runRecords, got.size() - reads);
    EXPECT_LE(reads, got.size() / 64 + 2);
    const uint64_t brackets = after.readBrackets - before.readBrackets;
    const uint64_t checks = after.listChecks - before.listChecks;
    std::printf("%zu points of class 25 in %llu reads: %llu read brackets, %llu list checks\n", got.size(),
                static_cast<unsigned long long>(reads), static_cast<unsigned long long>(brackets),
                static_cast<unsigned long long>(checks));
    // A step and a load each of a bracket of their own would take two a record at least.
    EXPECT_LE(brackets, reads * 12) << "brackets of the records of runs";
    EXPECT_LE(checks, reads * 6) << "list checks of the records of runs";
    const uint64_t decodes = after.plannedDecodes - before.plannedDecodes;
    const uint64_t shaped = after.shapedDecodes - before.shapedDecodes;
    EXPECT_GE(decodes, got.size());
    EXPECT_LE(decodes - shaped, reads * 8) << "decodes of the records of runs by their headers";
    ASSERT_EQ(KS7_SetReadOptionTechPoint(handle, 0), 0);
}

// A walk along the point ids (keys 1 and 5) that chooses class A on the key text passes the
// entries whose class text the lists refused once on that text's bytes alone,
// and takes the key value of each point it delivers from the entry it stood on: the value
// in the position block is the one the record gives the key (the id's key text, and along
// key 5 the id's bytes behind it), as the walk's model builds it; no key value is built
// from a record, and the class texts judged in full are a few per read, not one per entry.
// The ids have lengths of one to eleven characters, so that ids with a line feed within
// and beyond the first eight bytes of their key text, and a caller's record that keeps the
// bytes of a longer id behind a shorter one, are met. Points change class between walks.
TEST_F(CostF, ClassWalkTakesKeyValuesFromEntriesAndPassesRefusedTextsOnTheirTail) {
    constexpr int kPoints = 700;
    std::map<std::string, std::pair<int, int>> classOf;   // the model: id -> classes A and B
    std::mt19937 g(29);
    for (int i = 0; i < kPoints; ++i) {
        KS7_POINTCOMBI p{};
        std::string id(1 + g() % 11, 'x');
        for (char& ch : id) ch = char('a' + g() % 26);
        id += std::to_string(i);   // unique
        id.resize(std::min<size_t>(id.size(), 12));
        if (classOf.count(id)) continue;
        std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "%s", id.c_str());
        p.techPoint.classA = uint8_t(i % 7 == 2 ? 25 : i % 3 == 0 ? 5 : 115);
        p.techPoint.classB = uint8_t(i % 2);
        ASSERT_EQ(KS7_AddPointCombi(handle, &p, 0, 0), 0) << id;
        classOf[id] = {p.techPoint.classA, p.techPoint.classB};
    }
    KS7_POINTFILTER b;
    b.classAMode = 1;   // inclusion
    b.classACount = 1;
    b.classA[0] = 25;
    // The value of the id key `key` the record gives: its key text, and along key 5 the id's
    // bytes behind that text up to the key text's size; zeros behind.
    const auto valueOf = [](const KS7_POINTCOMBI& r, uint16_t key) {
        std::array<uint8_t, 256> v{};
        char text[KS7_POINT_KEY_SIZE];
        std::memcpy(text, r.abstractPoint.pointId, sizeof text);
        text[sizeof text - 1] = 0;
        char id[KS7_POINT_KEY_SIZE];
        std::memcpy(id, text, sizeof id);
        const bool made = KS7_MakePointKey(text, id, r.techPoint.classB, r.techPoint.classA) == 0;
        const size_t n = key == 5 ? sizeof text : made ? std::strlen(text) + 1 : 0;
        std::memcpy(v.data(), text, n);
        return v;
    };
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(KS7_SetFilterPoint(handle, &b), 0);
        for (const uint16_t key : {uint16_t(1), uint16_t(5)}) {
            // In the order of the key texts (id, line feed, class A, line feed, class B).
            std::vector<std::pair<std::string, std::string>> chosen;   // key text, id
            for (const auto& [id, cls] : classOf)
                if (cls.first == 25) chosen.emplace_back(id + "\n25\n" + std::to_string(cls.second), id);
            std::sort(chosen.begin(), chosen.end(), [&](const auto& x, const auto& y) {
                return key == 5 ? KS7_CompareNatural(x.first.c_str(), y.first.c_str()) < 0 : x.first < y.first;
            });
            std::vector<std::string> expected;
            for (const auto& [text, id] : chosen) expected.push_back(id);
            const KS7_POINTREADSTATS before = KS7_PointReadCounters();
            const uint64_t passedBefore = KS7_TreeCounters().entriesPassed;
            std::vector<std::string> got;
            KS7_POINTCOMBI rec{};
            KS7_POSITION pos{0, key};
            uint32_t reads = 1;
            uint32_t r = KS7_ReadPointCombi(handle, &rec, &pos, 3, 0);
            for (; r == 0; r = KS7_ReadPointCombi(handle, &rec, &pos, 1, 0), ++reads) {
                got.push_back(rec.abstractPoint.pointId);
                const std::array<uint8_t, 256> want = valueOf(rec, key);
                EXPECT_EQ(std::memcmp(C()->positions[28].key, want.data(), want.size()), 0)
                    << "key " << key << ", " << rec.abstractPoint.pointId;
                KS7_FreeBlobPointCombi(handle, &rec);
            }
            EXPECT_EQ(r, uint32_t(KS7_RC_NO_RECORD));
            EXPECT_EQ(got, expected) << "key " << key << ", round " << round;
            const KS7_POINTREADSTATS& after = KS7_PointReadCounters();
            const uint64_t judged = after.classTextsJudged - before.classTextsJudged;
            const uint64_t passed = KS7_TreeCounters().entriesPassed - passedBefore;
            std::printf("key %u, round %d: %u reads, %llu entries passed, %llu class texts judged, %llu key "
                        "values built\n",
                        unsigned(key), round, reads, static_cast<unsigned long long>(passed),
                        static_cast<unsigned long long>(judged),
                        static_cast<unsigned long long>(after.keyValuesBuilt - before.keyValuesBuilt));
            // Before: one key value built per read along key 5, one text judged per entry.
            EXPECT_EQ(after.keyValuesBuilt - before.keyValuesBuilt, 0u) << "key " << key;
            // The text taken is judged once a read; a text the lists refuse once while they
            // stay as they are.
            EXPECT_LE(judged, uint64_t(reads) + 8) << "key " << key;
            EXPECT_GT(passed, uint64_t(kPoints) / 2) << "key " << key;
        }
        // Points change class between the walks: some chosen ones leave, others come.
        ASSERT_EQ(KS7_SetReadOptionTechPoint(handle, 0), 0);
        int changed = 0;
        for (auto& [id, cls] : classOf) {
            if (++changed % 5 != round) continue;
            KS7_POINTCOMBI p{};
            KS7_POSITION pos{};
            std::strcpy(p.abstractPoint.pointId, id.c_str());
            ASSERT_EQ(KS7_FindPointCombi(handle, &p, &pos, 6, 1, 0), 0u) << id;
            p.techPoint.classA = uint8_t(cls.first == 25 ? 5 : 25);
            ASSERT_EQ(KS7_UpdateTechPoint(handle, &p.techPoint, nullptr, nullptr), 0) << id;
            KS7_FreeBlobPointCombi(handle, &p);
            cls.first = p.techPoint.classA;
        }
    }
}

// The refused class texts a class walk keeps from read to read belong to the class lists
// they were judged by: a walk along keys 1 and 5 whose lists change between its reads (a new
// block, a cleared filter and the read option off and on) delivers, at every read, the next
// record after the caller's in key order whose classes the lists of that read accept, as a
// std::map model gives it. Ids of 1 to 40 characters put the class text in the first word,
// in the last one, and beyond the two-word sizing.
TEST_F(CostF, ClassWalkWhoseListsChangeBetweenReadsFollowsTheListsOfEachRead) {
    struct ListsT {
        uint32_t modeA;
        std::vector<uint8_t> a;
        uint32_t modeB;
        std::vector<uint8_t> b;
    };
    const std::vector<ListsT> lists = {
        {1, {25}, 0, {}},    {2, {25, 115}, 0, {}}, {1, {5, 7}, 1, {1}},
        {0, {}, 2, {0}},     {2, {7}, 1, {0, 3}},   {1, {115}, 0, {}},
    };
    const auto accepts = [](const ListsT& l, int classA, int classB) {
        const auto in = [](const std::vector<uint8_t>& v, int x) { return std::count(v.begin(), v.end(), x) != 0; };
        const bool a = l.a.empty() || (l.modeA == 1) == in(l.a, classA);
        const bool b = l.b.empty() || (l.modeB == 1) == in(l.b, classB);
        return a && b;
    };
    struct PointT {
        std::string id;
        int classA, classB;
    };
    std::vector<PointT> points;
    std::mt19937 g(47);
    const int classesA[] = {5, 25, 115, 7}, classesB[] = {0, 1, 3};
    for (int i = 0; i < 600; ++i) {
        std::string id = std::to_string(i) + "q";
        id += std::string(g() % 38, 'a' + char(g() % 26));
        PointT pt{id, classesA[g() % 4], classesB[g() % 3]};
        KS7_POINTCOMBI p{};
        std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "%s", id.c_str());
        p.techPoint.classA = uint8_t(pt.classA);
        p.techPoint.classB = uint8_t(pt.classB);
        ASSERT_EQ(KS7_AddPointCombi(handle, &p, 0, 0), 0) << id;
        points.push_back(pt);
    }
    const auto install = [&](const ListsT& l, bool reset) {
        if (reset) {
            ASSERT_EQ(KS7_ClearFilter(handle, 7), 0);
            ASSERT_EQ(KS7_SetReadOptionTechPoint(handle, 0), 0);
        }
        KS7_POINTFILTER b;
        b.classAMode = l.modeA;
        b.classACount = uint16_t(l.a.size());
        std::copy(l.a.begin(), l.a.end(), b.classA);
        b.classBMode = l.modeB;
        b.classBCount = uint16_t(l.b.size());
        std::copy(l.b.begin(), l.b.end(), b.classB);
        ASSERT_EQ(KS7_SetFilterPoint(handle, &b), 0);
    };
    for (const uint16_t key : {uint16_t(1), uint16_t(5)}) {
        for (const int every : {1, 2, 5}) {
            // The model: the points in the order of their key texts.
            std::vector<std::pair<std::string, size_t>> order;   // key text, point
            for (size_t i = 0; i < points.size(); ++i)
                order.emplace_back(points[i].id + "\n" + std::to_string(points[i].classA) + "\n" +
                                       std::to_string(points[i].classB),
                                   i);
            std::sort(order.begin(), order.end(), [&](const auto& x, const auto& y) {
                return key == 5 ? KS7_CompareNatural(x.first.c_str(), y.first.c_str()) < 0 : x.first < y.first;
            });
            size_t which = 0, at = 0, reads = 0;
            install(lists[0], false);
            KS7_POINTCOMBI rec{};
            KS7_POSITION pos{0, key};
            for (uint32_t mode = 3;; mode = 1) {
                while (at < order.size() && !accepts(lists[which], points[order[at].second].classA,
                                                      points[order[at].second].classB))
                    ++at;
                const uint32_t r = KS7_ReadPointCombi(handle, &rec, &pos, mode, 0);
                if (at == order.size()) {
                    EXPECT_EQ(r, uint32_t(KS7_RC_NO_RECORD)) << "key " << key << ", read " << reads;
                    break;
                }
                ASSERT_EQ(r, 0u) << "key " << key << ", read " << reads << ", lists " << which;
                EXPECT_EQ(std::string(rec.abstractPoint.pointId), points[order[at].second].id)
                    << "key " << key << ", read " << reads << ", lists " << which;
                KS7_FreeBlobPointCombi(handle, &rec);
                ++at;
                if (++reads % every == 0) {
                    which = (which + 1) % lists.size();
                    install(lists[which], reads % 3 == 0);
                }
            }
            EXPECT_GT(reads, 100u);
        }
    }
}

// A plain walk (mode 1 from the caller's record, the point filter off) of combined,
// technical and abstract points along the record numbers and the point ids: every read
// finds table 1 still on the caller's record, builds no key value after the first, decodes
// each record once (a delivered data block once more, alone) through the point format's
// decode plan with no plan made per read (a combined point along the record numbers where
// its step found it, without another lookup), descends no tree, and keeps no copy of a decoded record unless its
// type test needs one.
TEST_F(CostF, PlainWalkKeepsAndBuildsNothingPerRead) {
    constexpr int kPoints = 900;
    std::map<uint32_t, std::string> idOf;   // the model: record number -> point id
    const int blocks =
        AddPointsWithBlocks(kPoints, idOf, [](KS7_POINTCOMBI& p, int i) { p.techPoint.coordY = 1000.0 + i; });
    if (HasFailure()) return;
    struct CaseT {
        int32_t type;
        uint16_t key;
        bool kept;   // the type test keeps the records it loads
    } cases[] = {{28, 19, false}, {28, 1, false}, {7, 19, true}, {7, 1, true}, {6, 19, true}, {6, 1, true}};
    for (const CaseT& c : cases) {
        const std::string what = "type " + std::to_string(c.type) + ", key " + std::to_string(c.key);
        KS7_POINTCOMBI rec{};
        KS7_POSITION pos{0, c.key};
        ASSERT_EQ(KS7_ReadPoint(c.type, handle, &rec, &pos, 3, 0), 0u) << what;
        const int first = rec.techPoint.dataBlock ? 1 : 0;
        KS7_FreeBlobPointCombi(handle, &rec);
        const KS7_POINTREADSTATS before = KS7_PointReadCounters();
        const KS7_TREESTATS tree = KS7_TreeCounters();
        const KS7_CACHESTATS cache = KS7_BlockCacheStats(nullptr);
        int n = 1, delivered = 0;
        uint32_t r;
        for (r = KS7_ReadPoint(c.type, handle, &rec, &pos, 1, 0); r == 0; r = KS7_ReadPoint(c.type, handle, &rec, &pos, 1, 0)) {
            if (c.type != 7) EXPECT_EQ(rec.abstractPoint.pointId, idOf[pos.recNo]) << what;
            if (c.type != 6) EXPECT_EQ(rec.techPoint.key, pos.recNo) << what;
            if (rec.techPoint.dataBlock) {
                EXPECT_EQ(rec.techPoint.dataBlock[0] + rec.techPoint.dataBlock[1], 3) << what;
                ++delivered;
            }
            KS7_FreeBlobPointCombi(handle, &rec);
            ++n;
        }
        EXPECT_EQ(r, uint32_t(KS7_RC_NO_RECORD)) << what;
        EXPECT_EQ(n, kPoints) << what;
        EXPECT_EQ(first + delivered, c.type == 6 ? 0 : blocks) << what;
        const KS7_POINTREADSTATS after = KS7_PointReadCounters();
        const uint64_t reads = uint64_t(kPoints);   // the mode-1 reads, the one that met the end included
        EXPECT_EQ(after.plainWalks - before.plainWalks, reads) << what;
        EXPECT_EQ(after.restoresKept - before.restoresKept, reads) << what;
        EXPECT_LE(after.keyValuesBuilt - before.keyValuesBuilt, 1u) << what;
        EXPECT_EQ(after.loadsKept - before.loadsKept, c.kept ? uint64_t(kPoints - 1) : 0u) << what;
        const KS7_TREESTATS& t = KS7_TreeCounters();
        // No plan is made per read, not even for a record with a data block: its first decode
        // goes through the decode plan of the point format, and its second one (of the block
        // alone, into the block's new memory) plans nothing.
        EXPECT_EQ(t.decodePlans - tree.decodePlans, 0u) << what;
        EXPECT_EQ(t.plannedDecodes - tree.plannedDecodes, uint64_t(kPoints - 1)) << what;
        EXPECT_EQ(t.recordDecodes - tree.recordDecodes, uint64_t(kPoints - 1 + delivered)) << what;
        EXPECT_LE(t.descents - tree.descents, 4u) << what;
        // A combined point is stepped to and read in one read bracket of the table, along
        // either key (the type tests of the others load each record they pass on its own).
        EXPECT_EQ(t.stepReads - tree.stepReads, c.type == 28 ? reads : 0u) << what;
        // A combined point along the record numbers is decoded where its step found its
        // entry, and the steps within a leaf go on from the leaf's bytes as the step before
        // looked them up: one cache lookup for each leaf the walk enters (a leaf holds some
        // six records) and one for a delivered block, none for a step within a leaf; along
        // the point ids one a read (the step's) and one more, for the leaf of the record's
        // image.
        const KS7_CACHESTATS peeks = KS7_BlockCacheStats(nullptr);
        const uint64_t lookups = peeks.hits + peeks.misses - cache.hits - cache.misses;
        if (c.type == 28 && c.key == 19) {
            EXPECT_EQ(t.imagesAtStep - tree.imagesAtStep, uint64_t(kPoints - 1)) << what;
            EXPECT_LE(lookups, delivered + reads / 4) << what;
        } else if (c.type == 28) {
            EXPECT_LE(lookups, 2 * reads + delivered + reads / 4) << what;
        }
    }
}

// A plain walk of combined points along the record numbers steps from entry to entry of the
// leaf it stands in without the general step: every step but those that enter a leaf, or
// that follow a cache call (a data block's load), goes the short way, in runs and read by
// read alike, and every record comes out as written (against the model). A walk back or
// along the point ids never takes it.
TEST_F(CostF, WalkAlongRecordNumbersStepsWithinALeafTheShortWay) {
    constexpr int kPoints = 600;
    std::map<uint32_t, std::string> idOf;   // the model: record number -> point id
    AddPointsWithBlocks(kPoints, idOf, [](KS7_POINTCOMBI& p, int i) { p.techPoint.coordY = 1000.0 + i; });
    if (HasFailure()) return;
    struct CaseT {
        uint16_t key;
        uint32_t mode;
        uint32_t capacity;   // 0: read by read
    } cases[] = {{19, 1, 0}, {19, 1, 32}, {19, 1, 5}, {19, 2, 32}, {1, 1, 32}, {1, 1, 0}};
    for (const CaseT& c : cases) {
        const std::string what = "key " + std::to_string(c.key) + ", mode " + std::to_string(c.mode) + ", runs of " +
                                 std::to_string(c.capacity);
        std::vector<KS7_POINTCOMBI> records(std::max(c.capacity, 1u));
        std::vector<KS7_POSITION> positions(records.size());
        std::map<uint32_t, std::string> seen;
        const auto take = [&](const KS7_POINTCOMBI& r, const KS7_POSITION& p) {
            EXPECT_EQ(r.techPoint.key, p.recNo) << what;
            EXPECT_EQ(r.techPoint.coordY, 1000.0 + double(p.recNo - 1)) << what;
            EXPECT_TRUE(seen.emplace(p.recNo, r.abstractPoint.pointId).second) << what;
        };
        KS7_POINTCOMBI rec{};
        KS7_POSITION pos{0, c.key};
        ASSERT_EQ(KS7_ReadPointCombi(handle, &rec, &pos, c.mode + 2, 0), 0u) << what;
        take(rec, pos);
        KS7_FreeBlobPointCombi(handle, &rec);
        const KS7_TREESTATS tree = KS7_TreeCounters();
        const KS7_CACHESTATS cache = KS7_BlockCacheStats(nullptr);
        uint32_t r;
        for (;;) {
            KS7_POINTRUN run{records.data(), positions.data(), c.capacity};
            r = KS7_ReadPointCombiRun(handle, &rec, &pos, c.mode, 0, c.capacity ? &run : nullptr);
            if (r != 0) break;
            take(rec, pos);
            KS7_FreeBlobPointCombi(handle, &rec);
            if (!c.capacity || run.count == 0) continue;
            for (uint32_t i = 0; i < run.count; ++i) {
                take(records[i], positions[i]);
                if (i + 1 < run.count) KS7_FreeBlobPointCombi(handle, &records[i]);
            }
            rec = records[run.count - 1];
            pos = positions[run.count - 1];
            KS7_FreeBlobPointCombi(handle, &rec);
        }
        EXPECT_EQ(r, uint32_t(KS7_RC_NO_RECORD)) << what;
        EXPECT_EQ(seen, idOf) << what;
        const KS7_TREESTATS& t = KS7_TreeCounters();
        const uint64_t steps = t.stepReads - tree.stepReads;
        const uint64_t viewed = t.viewedStepReads - tree.viewedStepReads;
        const KS7_CACHESTATS peeks = KS7_BlockCacheStats(nullptr);
        const uint64_t lookups = peeks.hits + peeks.misses - cache.hits - cache.misses;
        if (c.key == 19 && c.mode == 1) {
            // A step the general way looks a leaf up (one entered, or one looked up again
            // after a block's load), or meets the end.
            EXPECT_GE(steps, uint64_t(kPoints)) << what;
            EXPECT_GE(viewed + lookups + 1, steps) << what;
            EXPECT_GT(viewed, steps / 2) << what;
        } else {
            EXPECT_EQ(viewed, 0u) << what;
        }
    }
}

// Runs along the record numbers over records without members step from one leaf into the
// next without the general step: only a run's first step goes that way (and the end), however
// many leaves the runs cross. The walk delivers the model's points in record-number order,
// each once, for runs of several sizes, a changed point between the runs included.
TEST_F(CostF, RunsAlongRecordNumbersGoOnIntoTheNextLeafTheShortWay) {
    constexpr int kPoints = 900;
    AddPoints(kPoints, true);
    if (HasFailure()) return;
    for (const uint32_t capacity : {128u, 40u, 3u}) {
        const std::string what = "runs of " + std::to_string(capacity);
        const std::vector<std::string> order = InWalkOrder(19);
        ASSERT_EQ(order.size(), size_t(kPoints)) << what;
        std::vector<KS7_POINTCOMBI> records(capacity);
        std::vector<KS7_POSITION> positions(capacity);
        std::vector<std::string> seen;
        KS7_POINTCOMBI rec{};
        KS7_POSITION pos{0, 19};
        ASSERT_EQ(KS7_ReadPointCombi(handle, &rec, &pos, 3, 0), 0u) << what;
        seen.push_back(Shown(28, rec));
        KS7_FreeBlobPointCombi(handle, &rec);
        const KS7_TREESTATS tree = KS7_TreeCounters();
        uint64_t runs = 0;
        uint32_t r;
        for (;;) {
            KS7_POINTRUN run{records.data(), positions.data(), capacity};
            r = KS7_ReadPointCombiRun(handle, &rec, &pos, 1, 0, &run);
            if (r != 0) break;
            ++runs;
            seen.push_back(Shown(28, rec));
            KS7_FreeBlobPointCombi(handle, &rec);
            if (run.count == 0) continue;
            for (uint32_t i = 0; i < run.count; ++i) {
                EXPECT_EQ(records[i].techPoint.key, positions[i].recNo) << what;
                seen.push_back(Shown(28, records[i]));
                if (i + 1 < run.count) KS7_FreeBlobPointCombi(handle, &records[i]);
            }
            rec = records[run.count - 1];
            pos = positions[run.count - 1];
            KS7_FreeBlobPointCombi(handle, &rec);
        }
        EXPECT_EQ(r, uint32_t(KS7_RC_NO_RECORD)) << what;
        std::vector<std::string> expected;
        for (const std::string& id : order) expected.push_back(Shown(28, id, yById.at(id)));
        EXPECT_EQ(seen, expected) << what;
        const KS7_TREESTATS& t = KS7_TreeCounters();
        const uint64_t general = (t.stepReads - tree.stepReads) - (t.viewedStepReads - tree.viewedStepReads);
        const uint64_t intoNext = t.viewedLeafSteps - tree.viewedLeafSteps;
        // Some seventy leaves hold the records: runs longer than a leaf cross leaves.
        if (capacity > 3) EXPECT_GT(intoNext, uint64_t(kPoints) / capacity) << what;
        EXPECT_LE(general, runs + 2) << what;
        // Each run leaves the cursor on its last record, in the leaf it lies in: the next run
        // steps on from there without finding it again.
        EXPECT_LE(t.cursorRefinds - tree.cursorRefinds, 2u) << what;
        EXPECT_LE(t.descents - tree.descents, 2u) << what;
        // A change between the walks: the next walk reads the point as it is now.
        SetY(order[order.size() / 2], -5.0 - capacity);
    }
}

// Runs along the record numbers with writes between them that split, merge and rewrite the
// leaves ahead of the walk and behind it: each run delivers the model's points that follow
// the last one delivered, in record-number order, as they are after the writes.
TEST_F(CostF, RunsAlongRecordNumbersSeeTheLeavesAsWritesBetweenThemLeftThem) {
    constexpr int kPoints = 900;
    AddPoints(kPoints, true);
    if (HasFailure()) return;
    // The model's points by record number (found by id).
    auto byNumber = [&] {
        std::map<int32_t, std::string> order;
        for (const auto& [id, y] : yById) {
            KS7_POINTCOMBI p{};
            KS7_POSITION pos{};
            std::strcpy(p.abstractPoint.pointId, id.c_str());
            EXPECT_EQ(KS7_FindPointCombi(handle, &p, &pos, 6, 1, 0), 0u) << id;
            KS7_FreeBlobPointCombi(handle, &p);
            order[int32_t(pos.recNo)] = id;
        }
        return order;
    };
    // The ids of the n points behind record number after (all: n 0).
    auto behind = [&](int32_t after, size_t n) {
        std::vector<std::string> ids;
        const std::map<int32_t, std::string> order = byNumber();
        for (auto it = order.upper_bound(after); it != order.end() && (n == 0 || ids.size() < n); ++it)
            ids.push_back(it->second);
        return ids;
    };
    using ChangeT = void (*)(CostF&, const std::vector<std::string>& ahead, const std::string& first);
    const ChangeT changes[] = {
        // Some leaves ahead emptied and merged.
        [](CostF& f, const std::vector<std::string>& ahead, const std::string&) {
            for (size_t i = 1; i < ahead.size() && i < 30; ++i) f.Delete(ahead[i]);
        },
        // The records ahead rewritten.
        [](CostF& f, const std::vector<std::string>& ahead, const std::string&) {
            for (size_t i = 0; i < ahead.size() && i < 20; i += 3) f.SetY(ahead[i], f.FreshY());
        },
        // New records, the last leaves split.
        [](CostF& f, const std::vector<std::string>&, const std::string& first) {
            for (int i = 0; i < 40; ++i) {
                KS7_POINTCOMBI p{};
                std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "%s",
                              f.FreshId("N", first).c_str());
                p.techPoint.coordY = f.FreshY();
                ASSERT_EQ(KS7_AddPointCombi(f.handle, &p, 0, 0), 0);
                f.yById[p.abstractPoint.pointId] = p.techPoint.coordY;
            }
        },
        // The first record stored deleted: the records behind it in its leaf move.
        [](CostF& f, const std::vector<std::string>&, const std::string& first) { f.Delete(first); },
    };
    for (const uint32_t capacity : {64u, 9u}) {
        const std::string what = "runs of " + std::to_string(capacity);
        std::vector<KS7_POINTCOMBI> records(capacity);
        std::vector<KS7_POSITION> positions(capacity);
        KS7_POINTCOMBI rec{};
        KS7_POSITION pos{0, 19};
        ASSERT_EQ(KS7_ReadPointCombi(handle, &rec, &pos, 3, 0), 0u) << what;
        KS7_FreeBlobPointCombi(handle, &rec);
        size_t runs = 0;
        uint32_t r;
        for (;;) {
            const int32_t last = int32_t(pos.recNo);
            const std::map<int32_t, std::string> order = byNumber();
            const std::vector<std::string> ahead = behind(last, capacity + 40);
            if (runs % 2 == 1 && !ahead.empty()) {
                // The first record stored that is not the one the walk stands on.
                const std::string& first = order.begin()->first != last ? order.begin()->second
                                                                        : std::next(order.begin())->second;
                changes[(runs / 2) % std::size(changes)](*this, ahead, first);
                if (HasFatalFailure()) return;
            }
            const std::vector<std::string> expectedIds = behind(last, capacity + 1);
            KS7_POINTRUN run{records.data(), positions.data(), capacity};
            r = KS7_ReadPointCombiRun(handle, &rec, &pos, 1, 0, &run);
            if (r != 0) {
                EXPECT_TRUE(expectedIds.empty()) << what << " after " << last;
                break;
            }
            ++runs;
            std::vector<std::string> got{Shown(28, rec)};
            KS7_FreeBlobPointCombi(handle, &rec);
            for (uint32_t i = 0; i < run.count; ++i) {
                got.push_back(Shown(28, records[i]));
                if (i + 1 < run.count) KS7_FreeBlobPointCombi(handle, &records[i]);
            }
            ASSERT_LE(got.size(), expectedIds.size()) << what << " after " << last;
            std::vector<std::string> expected;
            for (size_t i = 0; i < got.size(); ++i)
                expected.push_back(Shown(28, expectedIds[i], yById.at(expectedIds[i])));
            ASSERT_EQ(got, expected) << what << " after " << last;
            if (run.count == 0) continue;
            rec = records[run.count - 1];
            pos = positions[run.count - 1];
            KS7_FreeBlobPointCombi(handle, &rec);
        }
        EXPECT_EQ(r, uint32_t(KS7_RC_NO_RECORD)) << what;
        EXPECT_GT(runs, 8u) << what;
    }
}

// A run read ahead by a plain walk of combined points holds what the walk's reads one by one
// would deliver, record for record (its data block's bytes too) and position for position,
// along the record numbers and the point ids, forward and back, for runs of several sizes;
// a walk going on from a run's last record goes on as from any read. The run tells whether
// table 1 is still as it read it: a write of the project ends that, a read or a write of
// another project does not. A project opened for sharing reads no run.
TEST_F(CostF, RunsHoldTheReadsTheyStandFor) {
    constexpr int kPoints = 200;
    std::map<uint32_t, std::string> idOf;
    AddPointsWithBlocks(kPoints, idOf, [](KS7_POINTCOMBI& p, int i) { p.techPoint.coordY = 1000.0 + i; });
    if (HasFailure()) return;
    for (int i = 0; i < kPoints; ++i) yById[idOf[uint32_t(i + 1)]] = 1000.0 + i;
    // A record as a walk delivers it: its bytes with the block's address left out, then the
    // block's bytes, and its position.
    const auto shown = [](const KS7_POINTCOMBI& r, const KS7_POSITION& pos) {
        KS7_POINTCOMBI bare = r;
        bare.techPoint.dataBlock = nullptr;
        std::string s(reinterpret_cast<const char*>(&bare), sizeof bare);
        if (r.techPoint.dataBlock)
            s.append(reinterpret_cast<const char*>(r.techPoint.dataBlock), r.techPoint.dataBlockLength);
        return s + "@" + std::to_string(pos.recNo) + "/" + std::to_string(pos.keyNo);
    };
    for (const uint16_t key : {uint16_t(19), uint16_t(1)}) {
        for (const uint32_t mode : {1u, 2u}) {
            // The walk read by read.
            std::vector<std::string> one;
            KS7_POINTCOMBI rec{};
            // The one field no read writes: every record of the walk keeps the caller's.
            constexpr uint32_t kSpare = 0x5EED0A11u;
            rec.techPoint.spare = kSpare;
            KS7_POSITION pos{0, key};
            uint32_t r = KS7_ReadPointCombi(handle, &rec, &pos, mode + 2, 0);
            for (; r == 0; r = KS7_ReadPointCombi(handle, &rec, &pos, mode, 0)) {
                one.push_back(shown(rec, pos));
                KS7_FreeBlobPointCombi(handle, &rec);
            }
            ASSERT_EQ(r, uint32_t(KS7_RC_NO_RECORD));
            ASSERT_EQ(one.size(), size_t(kPoints));
            for (const uint32_t capacity : {1u, 5u, 32u}) {
                const std::string what = "key " + std::to_string(key) + ", mode " + std::to_string(mode) +
                                         ", runs of " + std::to_string(capacity);
                std::vector<KS7_POINTCOMBI> records(capacity);
                std::vector<KS7_POSITION> positions(capacity);
                std::vector<std::string> ahead;
                const uint64_t runs0 = KS7_PointReadCounters().runReads;
                pos = KS7_POSITION{0, key};
                rec.techPoint.spare = kSpare;
                ASSERT_EQ(KS7_ReadPointCombi(handle, &rec, &pos, mode + 2, 0), 0u) << what;
                ahead.push_back(shown(rec, pos));
                KS7_FreeBlobPointCombi(handle, &rec);
                uint32_t calls = 0;
                for (;;) {
                    KS7_POINTRUN run{records.data(), positions.data(), capacity};
                    r = KS7_ReadPointCombiRun(handle, &rec, &pos, mode, 0, &run);
                    ++calls;
                    if (r != 0) {
                        EXPECT_EQ(run.count, 0u) << what;
                        break;
                    }
                    ahead.push_back(shown(rec, pos));
                    KS7_FreeBlobPointCombi(handle, &rec);
                    EXPECT_TRUE(KS7_PointRunHolds(handle, run)) << what;
                    for (uint32_t i = 0; i < run.count; ++i) {
                        ahead.push_back(shown(records[i], positions[i]));
                        if (i + 1 < run.count) KS7_FreeBlobPointCombi(handle, &records[i]);
                    }
                    if (run.count == 0) continue;
                    // The walk goes on from the run's last record.
                    rec = records[run.count - 1];
                    pos = positions[run.count - 1];
                    KS7_FreeBlobPointCombi(handle, &rec);
                }
                EXPECT_EQ(r, uint32_t(KS7_RC_NO_RECORD)) << what;
                EXPECT_EQ(ahead, one) << what;
                ASSERT_FALSE(one.empty());
                KS7_POINTCOMBI last;
                std::memcpy(&last, one.back().data(), sizeof last);
                EXPECT_EQ(last.techPoint.spare, kSpare) << what;
                EXPECT_EQ(KS7_PointReadCounters().runReads - runs0, uint64_t(kPoints) - calls) << what;
                EXPECT_LE(calls, uint32_t(kPoints) / (capacity + 1) + 2) << what;
            }
        }
    }
    // What ends a run's hold.
    const uint16_t otherHandle = OpenOtherProject();
    ASSERT_NE(otherHandle, 0);
    struct HoldT {
        const char* what;
        std::function<void(CostF&, uint16_t)> then;
        bool holds;
    } holds[] = {
        {"nothing", [](CostF&, uint16_t) {}, true},
        {"a read of another project",
         [](CostF&, uint16_t o) {
             KS7_POINTCOMBI p{};
             KS7_POSITION at{0, 1};
             EXPECT_EQ(KS7_ReadPointCombi(o, &p, &at, 3, 0), uint32_t(KS7_RC_NO_RECORD));
         },
         true},
        {"a write of another project",
         [](CostF&, uint16_t o) {
             KS7_POINTCOMBI p{};
             std::strcpy(p.abstractPoint.pointId, "Q1");
             EXPECT_EQ(KS7_AddPointCombi(o, &p, 0, 0), 0);
         },
         true},
        {"a point moved", [](CostF& f, uint16_t) { f.SetY(f.yById.begin()->first, f.FreshY()); }, false},
        {"a point added",
         [](CostF& f, uint16_t) {
             KS7_POINTCOMBI p{};
             std::strcpy(p.abstractPoint.pointId, "ZZ");
             EXPECT_EQ(KS7_AddPointCombi(f.handle, &p, 0, 0), 0);
             f.yById["ZZ"] = 0;
         },
         false},
        {"a point deleted", [](CostF& f, uint16_t) { f.Delete(f.yById.rbegin()->first); }, false},
        {"a reopen",
         [](CostF& f, uint16_t) {
             ASSERT_EQ(KS7_Close(f.handle), 0);
             ASSERT_EQ(KS7_Open(&f.entry, &f.handle, 'E'), 0);
         },
         false},
    };
    for (const HoldT& h : holds) {
        KS7_POINTCOMBI records[4];
        KS7_POSITION positions[4];
        KS7_POINTCOMBI rec{};
        KS7_POSITION pos{0, 19};
        ASSERT_EQ(KS7_ReadPointCombi(handle, &rec, &pos, 3, 0), 0u) << h.what;
        KS7_FreeBlobPointCombi(handle, &rec);
        KS7_POINTRUN run{records, positions, 4};
        ASSERT_EQ(KS7_ReadPointCombiRun(handle, &rec, &pos, 1, 0, &run), 0u) << h.what;
        KS7_FreeBlobPointCombi(handle, &rec);
        for (uint32_t i = 0; i < run.count; ++i) KS7_FreeBlobPointCombi(handle, &records[i]);
        ASSERT_EQ(run.count, 4u) << h.what;
        h.then(*this, otherHandle);
        EXPECT_EQ(KS7_PointRunHolds(handle, run), h.holds) << h.what;
    }
    EXPECT_EQ(KS7_Close(otherHandle), 0);
    // Shared, another process could write the table between two reads: no run is read.
    ASSERT_EQ(KS7_Close(handle), 0);
    ASSERT_EQ(KS7_Open(&entry, &handle, 'S'), 0);
    KS7_POINTCOMBI records[4];
    KS7_POSITION positions[4];
    KS7_POINTCOMBI rec{};
    KS7_POSITION pos{0, 19};
    ASSERT_EQ(KS7_ReadPointCombi(handle, &rec, &pos, 3, 0), 0u);
    KS7_FreeBlobPointCombi(handle, &rec);
    KS7_POINTRUN run{records, positions, 4};
    EXPECT_EQ(KS7_ReadPointCombiRun(handle, &rec, &pos, 1, 0, &run), 0u);
    KS7_FreeBlobPointCombi(handle, &rec);
    EXPECT_EQ(run.count, 0u);
    EXPECT_EQ(ReadAll(19), int(yById.size()));
}

// A plain walk that meets a damaged block (a leaf of the key it walks, or of the record
// images it reads) answers 3334 there, never the end of the points: the points it delivered
// before are the model's first ones in walk order, and the walk goes no further.
// Every field of every point, as written, through runs along the record numbers that
// cross many leaves, with a point changed ahead of the walk between two runs: the model is
// the fields the test wrote (a std::map), not a read one by one.
TEST_F(CostF, RunsDeliverEveryFieldAsWritten) {
    constexpr int kPoints = 300;
    const auto fill = [](KS7_POINTCOMBI& p, int i) {
        KS7_TECHPOINT& t = p.techPoint;
        t.applicationKey = 0;
        t.word5 = 0;   // a code list record's number, counted on insert: none here
        t.time = 1e6 + i * 0.125;
        t.classA = 15;
        t.classB = 0;
        t.positionType = 1;
        t.coordY = 1000.0 + i * 0.75;
        t.coordX = 2000.0 + i * 0.5;
        t.coordZ = 100.0 + i;
        t.float20 = float(i) * 0.25f;
        t.byte21 = uint8_t(i % 29);
        t.quality1 = float(i) + 0.5f;
        t.quality2 = float(i) + 1.5f;
        t.quality3 = float(i) + 2.5f;
        t.quality4 = float(i) + 3.5f;
        t.quality5 = float(i) + 4.5f;
        t.quality6 = float(i) + 5.5f;
        t.quality7 = float(i) + 6.5f;
        t.value35 = i * 1.5;
        t.value36 = i * 2.5;
        t.value37 = i * 3.5;
    };
    // The model: record number -> the fields written, a data block on every sixth point.
    std::map<uint32_t, KS7_POINTCOMBI> model;
    std::map<uint32_t, std::string> idOf;
    std::map<uint32_t, int> indexOf;
    for (int i = 0; i < kPoints; ++i) {
        KS7_POINTCOMBI p{};
        std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "P%06d", (i * 7919) % kPoints);
        fill(p, i);
        uint8_t block[3] = {7, 8, uint8_t(i)};
        if (i % 6 == 0) {
            p.techPoint.dataBlock = block;
            p.techPoint.dataBlockLength = sizeof block;
        }
        ASSERT_EQ(KS7_AddPointCombi(handle, &p, 0, 0), 0);
        KS7_POINTCOMBI want{};
        fill(want, i);
        std::snprintf(want.abstractPoint.pointId, sizeof want.abstractPoint.pointId, "P%06d", (i * 7919) % kPoints);
        want.techPoint.dataBlockLength = i % 6 == 0 ? 3 : 0;
        ASSERT_TRUE(model.emplace(p.abstractPoint.key, want).second);
        indexOf[p.abstractPoint.key] = i;
        idOf[p.abstractPoint.key] = p.abstractPoint.pointId;
    }
    const auto same = [&indexOf](const KS7_POINTCOMBI& got, const KS7_POINTCOMBI& want, uint32_t recNo) {
        const KS7_TECHPOINT& a = got.techPoint;
        const KS7_TECHPOINT& b = want.techPoint;
        SCOPED_TRACE("record " + std::to_string(recNo));
        EXPECT_STREQ(got.abstractPoint.pointId, want.abstractPoint.pointId);
        EXPECT_EQ(a.key, recNo);
        EXPECT_EQ(a.word5, b.word5);
        EXPECT_EQ(a.word6, b.word6);
        EXPECT_EQ(a.time, b.time);
        ASSERT_EQ(a.dataBlockLength, b.dataBlockLength);
        if (b.dataBlockLength) {
            ASSERT_NE(a.dataBlock, nullptr);
            EXPECT_EQ(a.dataBlock[0], 7);
            EXPECT_EQ(a.dataBlock[1], 8);
            EXPECT_EQ(a.dataBlock[2], uint8_t(indexOf.at(recNo)));
        } else {
            // No block of the record before (loaded or not) reaches a record without one.
            EXPECT_EQ(a.dataBlock, nullptr);
        }
        EXPECT_EQ(a.flags9, b.flags9);
        EXPECT_EQ(a.classA, b.classA);
        EXPECT_EQ(a.byte30, b.byte30);
        EXPECT_EQ(a.byte11, b.byte11);
        EXPECT_EQ(a.byte12, b.byte12);
        EXPECT_EQ(a.byte13, b.byte13);
        EXPECT_EQ(a.byte31, b.byte31);
        EXPECT_EQ(a.classB, b.classB);
        EXPECT_EQ(a.positionType, b.positionType);
        EXPECT_EQ(a.heightFlag, b.heightFlag);
        EXPECT_EQ(a.coordY, b.coordY);
        EXPECT_EQ(a.coordX, b.coordX);
        EXPECT_EQ(a.coordZ, b.coordZ);
        EXPECT_EQ(a.float20, b.float20);
        EXPECT_EQ(a.byte21, b.byte21);
        EXPECT_EQ(a.byte22, b.byte22);
        EXPECT_EQ(a.quality1, b.quality1);
        EXPECT_EQ(a.quality2, b.quality2);
        EXPECT_EQ(a.quality3, b.quality3);
        EXPECT_EQ(a.quality4, b.quality4);
        EXPECT_EQ(a.quality5, b.quality5);
        EXPECT_EQ(a.quality6, b.quality6);
        EXPECT_EQ(a.quality7, b.quality7);
        EXPECT_EQ(a.value32, b.value32);
        EXPECT_EQ(std::memcmp(a.code33, b.code33, 2), 0);
        EXPECT_EQ(a.byte34, b.byte34);
        EXPECT_EQ(a.value35, b.value35);
        EXPECT_EQ(a.value36, b.value36);
        EXPECT_EQ(a.value37, b.value37);
        EXPECT_EQ(a.spare, 0u);
    };
    const uint64_t runs0 = KS7_PointReadCounters().runReads;
    KS7_POINTCOMBI records[32];
    KS7_POSITION positions[32];
    KS7_POINTCOMBI rec{};
    KS7_POSITION pos{0, 19};
    ASSERT_EQ(KS7_ReadPointCombi(handle, &rec, &pos, 3, 0), 0u);
    std::vector<uint32_t> walked{pos.recNo};
    same(rec, model.at(pos.recNo), pos.recNo);
    KS7_FreeBlobPointCombi(handle, &rec);
    bool changed = false;
    for (;;) {
        KS7_POINTRUN run{records, positions, 32};
        const uint32_t r = KS7_ReadPointCombiRun(handle, &rec, &pos, 1, 0, &run);
        if (r != 0) {
            EXPECT_EQ(r, uint32_t(KS7_RC_NO_RECORD));
            break;
        }
        walked.push_back(pos.recNo);
        same(rec, model.at(pos.recNo), pos.recNo);
        KS7_FreeBlobPointCombi(handle, &rec);
        for (uint32_t k = 0; k < run.count; ++k) {
            walked.push_back(positions[k].recNo);
            same(records[k], model.at(positions[k].recNo), positions[k].recNo);
            if (k + 1 < run.count) KS7_FreeBlobPointCombi(handle, &records[k]);
        }
        if (run.count == 0) continue;
        rec = records[run.count - 1];
        pos = positions[run.count - 1];
        KS7_FreeBlobPointCombi(handle, &rec);
        if (!changed && walked.size() > 40) {
            // A point well ahead of the walk moves between two runs.
            auto ahead = model.upper_bound(pos.recNo);
            std::advance(ahead, 20);
            ASSERT_NE(ahead, model.end());
            const double y = FreshY();
            SetY(idOf.at(ahead->first), y);
            if (HasFailure()) return;
            ahead->second.techPoint.coordY = y;
            changed = true;
        }
    }
    EXPECT_TRUE(changed);
    std::vector<uint32_t> all;
    for (const auto& [recNo, p] : model) all.push_back(recNo);
    EXPECT_EQ(walked, all);
    EXPECT_GT(KS7_PointReadCounters().runReads - runs0, uint64_t(kPoints) / 2);
}

// What no load writes (the technical part's spare, never moved nor stored) stays in every
// record of a run as the caller's record holds it, whatever the run's room held before:
// each record is the one before it with the load written over it. Records of points with
// a technical part, in runs that end at the room's capacity and at the end.
TEST_F(CostF, RunRecordsKeepWhatNoLoadWritesAsTheCallersRecordHoldsIt) {
    constexpr int kPoints = 40;
    for (int i = 0; i < kPoints; ++i) {
        KS7_POINTCOMBI p{};
        std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "K%03d", i);
        p.techPoint.classA = 15;
        p.techPoint.positionType = 1;
        p.techPoint.coordY = 10.0 + i;
        ASSERT_EQ(KS7_AddPointCombi(handle, &p, 0, 0), 0);
    }
    constexpr uint32_t kMark = 0x5A5A5A5Au, kRoom = 0xEEEEEEEEu;
    KS7_POINTCOMBI rec{};
    KS7_POSITION pos = FirstByRecordNumber(rec);
    ASSERT_FALSE(HasFailure());
    KS7_POINTCOMBI records[16];
    KS7_POSITION positions[16];
    int delivered = 1, runs = 0;
    for (;;) {
        for (KS7_POINTCOMBI& r : records) r.techPoint.spare = kRoom;
        rec.techPoint.spare = kMark;
        KS7_POINTRUN run{records, positions, 16};
        const uint32_t r = KS7_ReadPointCombiRun(handle, &rec, &pos, 1, 0, &run);
        if (r != 0) {
            EXPECT_EQ(r, uint32_t(KS7_RC_NO_RECORD));
            break;
        }
        ++delivered;
        EXPECT_EQ(rec.techPoint.spare, kMark);
        for (uint32_t k = 0; k < run.count; ++k) {
            EXPECT_EQ(records[k].techPoint.spare, kMark) << "run " << runs << ", record " << k;
            EXPECT_EQ(records[k].techPoint.coordY, 10.0 + delivered) << "run " << runs << ", record " << k;
            ++delivered;
        }
        runs += run.count ? 1 : 0;
        if (run.count) {
            rec = records[run.count - 1];
            pos = positions[run.count - 1];
        }
        for (uint32_t k = 0; k + 1 < run.count; ++k) KS7_FreeBlobPointCombi(handle, &records[k]);
        KS7_FreeBlobPointCombi(handle, &rec);
    }
    EXPECT_EQ(delivered, kPoints);
    EXPECT_GE(runs, 2);
}

TEST_F(CostF, PlainWalkMeetingDamageAnswersDamage) {
    constexpr int kPoints = 600;
    AddPoints(kPoints, true);
    const std::vector<std::string> byId = InWalkOrder(1), byNumber = InWalkOrder(19);
    const std::string path = BSS::OS::NativePath(KS7_TableFileName(1));
    ASSERT_EQ(KS7_Close(handle), 0);
    std::string good;
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) good.append(buf, n);
        std::fclose(f);
    }
    // The leaves of key (level 0 at bytes 12-13, entries counted at 14, the first entry's key
    // number at 19), in file order.
    auto leavesOf = [&](uint8_t key) {
        std::vector<size_t> at;
        for (size_t b = 1024; b + 1024 <= good.size(); b += 1024)
            if (good[b + 12] == 0 && good[b + 13] == 0 && good[b + 14] != 0 && uint8_t(good[b + 19]) == key)
                at.push_back(b);
        return at;
    };
    // Little-endian words of the file's bytes at b.
    auto wordAt = [](const std::string& bytes, size_t b) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(bytes[b + size_t(i)]);
        return int32_t(v);
    };
    auto setWord = [](std::string& bytes, size_t b, int32_t v) {
        for (int i = 0; i < 4; ++i) bytes[b + size_t(i)] = char(uint32_t(v) >> (8 * i) & 0xFF);
    };
    enum class DamageT {
        kFilled,          // a leaf's bytes overwritten whole
        kSwapped,         // two leaves swapped whole (each a good leaf in another's place)
        kRightSkips,      // a leaf's right link names the leaf after its right one
        kLeftOther,       // a leaf's left link names another leaf than the one before it
        kOrderBehind,     // a leaf's first entry lies below the last one of the leaf before
    };
    // The link and order damage leaves every block a well-formed leaf (links at bytes 4 and 8,
    // the first entry's record number at 21): only a walk that checks each leaf it steps into
    // against the one it left meets it, a run's steps from one leaf into the next included.
    struct CaseT {
        const char* what;
        uint16_t walkKey;
        uint8_t damagedKey;
        DamageT damage = DamageT::kFilled;
    } cases[] = {
        {"a leaf of the point ids", 1, 1},
        {"a leaf of the record numbers", 19, 19},
        {"a leaf of the records met along the point ids", 1, 19},
        {"two leaves of the record numbers swapped", 19, 19, DamageT::kSwapped},
        {"a right link of the record numbers skipping a leaf", 19, 19, DamageT::kRightSkips},
        {"a left link of the record numbers naming another leaf", 19, 19, DamageT::kLeftOther},
        {"a leaf of the record numbers starting behind the one before", 19, 19, DamageT::kOrderBehind},
    };
    for (const int type : {28, 7, 6}) {
        for (const CaseT& c : cases) {
            const std::string what = std::string(c.what) + ", type " + std::to_string(type);
            const std::vector<size_t> leaves = leavesOf(c.damagedKey);
            ASSERT_GE(leaves.size(), 3u) << what;
            std::string bad = good;
            // A leaf in the middle, the one right of it and the one right of that, by their links
            // (block n lies at byte 1024 (n + 1)).
            auto at = [](int32_t block) { return size_t(block + 1) * 1024; };
            auto blockAt = [](size_t b) { return int32_t(b / 1024) - 1; };
            const size_t a = leaves[leaves.size() / 2];
            const size_t b = at(wordAt(good, a + 4)), next = at(wordAt(good, b + 4));
            ASSERT_NE(std::find(leaves.begin(), leaves.end(), b), leaves.end()) << what;
            ASSERT_NE(std::find(leaves.begin(), leaves.end(), next), leaves.end()) << what;
            switch (c.damage) {
            case DamageT::kFilled:
                for (size_t i = 0; i < 1024; ++i) bad[a + i] = '\xA5';
                break;
            case DamageT::kSwapped: {
                ASSERT_GE(leaves.size(), 5u) << what;
                const size_t other = leaves[leaves.size() / 2 + 2];
                for (size_t i = 0; i < 1024; ++i) std::swap(bad[a + i], bad[other + i]);
                break;
            }
            case DamageT::kRightSkips: setWord(bad, a + 4, blockAt(next)); break;
            case DamageT::kLeftOther: setWord(bad, b + 8, blockAt(next)); break;
            case DamageT::kOrderBehind: {
                const int32_t count = wordAt(good, a + 12) >> 16;
                size_t lastOfA = a + 18;
                for (int32_t i = 1; i < count; ++i) lastOfA += size_t(uint8_t(good[lastOfA])) + 1;
                ASSERT_EQ(uint8_t(good[lastOfA + 1]), 19u) << what;
                setWord(bad, b + 21, wordAt(good, lastOfA + 3) - 1);
                break;
            }
            }
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(bad.data(), 1, bad.size(), f);
            std::fclose(f);
            ASSERT_EQ(KS7_Open(&entry, &handle, 'E'), 0) << what;
            const std::vector<std::string>& order = c.walkKey == 1 ? byId : byNumber;
            KS7_POINTCOMBI rec{};
            KS7_POSITION pos{0, c.walkKey};
            std::vector<std::string> seen;
            uint32_t r = KS7_ReadPoint(type, handle, &rec, &pos, 3, 0);
            for (; r == 0; r = KS7_ReadPoint(type, handle, &rec, &pos, 1, 0)) {
                const size_t i = seen.size();
                seen.push_back(Shown(type, rec));
                KS7_FreeBlobPointCombi(handle, &rec);
                ASSERT_LT(i, order.size()) << what;
                EXPECT_EQ(seen.back(), Shown(type, order[i], yById.at(order[i]))) << what << " at " << i;
            }
            EXPECT_EQ(r, uint32_t(KS7_RC_INVALID)) << what;
            EXPECT_GT(seen.size(), 0u) << what << ": the damage lies behind the first points";
            EXPECT_LT(seen.size(), order.size()) << what;
            if (type == 28) {
                // Read ahead in runs, the walk delivers the same points and meets the same
                // damage: a run ends before it, and the walk's own read answers for it.
                // Runs of two sizes, that the step from one leaf into the next falls within a run.
                for (const uint32_t capacity : {8u, 29u}) {
                    std::vector<std::string> inRuns;
                    std::vector<KS7_POINTCOMBI> records(capacity);
                    std::vector<KS7_POSITION> positions(capacity);
                    pos = KS7_POSITION{0, c.walkKey};
                    r = KS7_ReadPointCombi(handle, &rec, &pos, 3, 0);
                    while (r == 0) {
                        inRuns.push_back(Shown(type, rec));
                        KS7_FreeBlobPointCombi(handle, &rec);
                        KS7_POINTRUN run{records.data(), positions.data(), capacity};
                        r = KS7_ReadPointCombiRun(handle, &rec, &pos, 1, 0, &run);
                        if (r != 0 || run.count == 0) continue;
                        inRuns.push_back(Shown(type, rec));
                        KS7_FreeBlobPointCombi(handle, &rec);
                        for (uint32_t i = 0; i + 1 < run.count; ++i) {
                            inRuns.push_back(Shown(type, records[i]));
                            KS7_FreeBlobPointCombi(handle, &records[i]);
                        }
                        rec = records[run.count - 1];
                        pos = positions[run.count - 1];
                    }
                    EXPECT_EQ(r, uint32_t(KS7_RC_INVALID)) << what << ", in runs of " << capacity;
                    EXPECT_EQ(inRuns, seen) << what << ", in runs of " << capacity;
                }
            }
            ASSERT_EQ(KS7_Close(handle), 0);
        }
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(good.data(), 1, good.size(), f);
    std::fclose(f);
    ASSERT_EQ(KS7_Open(&entry, &handle, 'E'), 0);
    EXPECT_EQ(ReadAll(1), kPoints);
}

// Walks over a table far larger than the block cache, along the point ids and the record
// numbers, after an open: the first pass checks the records' checksums (their bytes came
// from the file), about one a record, and no later pass along either key checks one again,
// since the bytes stayed as they were verified.
TEST_F(CostF, LaterPassesCheckNoChecksumAgain) {
    constexpr int kPoints = 6000;
    AddPoints(kPoints, true);
    ASSERT_EQ(KS7_Close(handle), 0);
    ASSERT_EQ(KS7_Open(&entry, &handle, 'E'), 0);
    for (const uint16_t key : {uint16_t(1), uint16_t(19)}) {
        for (int pass = 0; pass < 3; ++pass) {
            const uint64_t checks0 = KS7_TreeCounters().imageChecks;
            EXPECT_EQ(ReadAll(key), kPoints) << "key " << key << ", pass " << pass;
            const uint64_t checks = KS7_TreeCounters().imageChecks - checks0;
            if (pass == 0 && key == 1)
                EXPECT_LE(checks, uint64_t(kPoints + 1)) << "key " << key << ", pass " << pass;
            else
                EXPECT_EQ(checks, 0u) << "key " << key << ", pass " << pass;
        }
    }
}

// A walk along the point ids over a table past the store of images takes every point from
// the runs gathered in record order, however long its records are: a run takes as many
// records as its bytes hold (a point's entry is some 80 bytes; a run sized for 48 left four
// in ten of them to reads one block at a time). Descents and file reads per point stay close
// to none, and the store keeps its bound. (The bound is set small so that some 10^4 points
// lie past it, as 10^6 lie past the default one.)
TEST_F(CostF, PointIdWalkPastTheStoreTakesEveryPointFromRuns) {
    constexpr int kPoints = 12000;
    constexpr uint64_t kBound = 1u << 20;
    ASSERT_EQ(KS7_SetSecurityLevel(handle, 2), 0);   // the inserts reach the file at the close
    AddPoints(kPoints, true);
    ASSERT_EQ(KS7_Close(handle), 0);
    struct BoundT {
        explicit BoundT(uint64_t b) { KS7_ImageStoreSetBound(b); }
        ~BoundT() { KS7_ImageStoreSetBound(KS7_IMAGE_STORE_BYTES); }
    } bound(kBound);
    ASSERT_EQ(KS7_Open(&entry, &handle, 'E'), 0);
    for (int pass = 0; pass < 2; ++pass) {
        const KS7_TREESTATS before = KS7_TreeCounters();
        const KS7_CACHESTATS cb = KS7_BlockCacheStats(nullptr);
        EXPECT_EQ(ReadAll(1), kPoints) << pass;
        const KS7_TREESTATS& after = KS7_TreeCounters();
        const KS7_CACHESTATS ca = KS7_BlockCacheStats(nullptr);
        const uint64_t fromRuns = after.recordsFromRun - before.recordsFromRun;
        const double descents = double(after.descents - before.descents) / kPoints;
        const double reads = double(ca.fileReads - cb.fileReads) / kPoints;
        EXPECT_GE(fromRuns, uint64_t(kPoints) * 99 / 100) << pass;
        EXPECT_LT(descents, 0.01) << pass;
        EXPECT_LT(reads, 0.1) << pass;
        EXPECT_LE(KS7_ImageStoreStats().bytesPeak, kBound);
        std::printf("pass %d: %llu of %d points from %llu runs, %.4f descents and %.4f file reads a point\n", pass,
                    static_cast<unsigned long long>(fromRuns), kPoints,
                    static_cast<unsigned long long>(after.recordRuns - before.recordRuns), descents, reads);
    }
}

// A combined point at a record number the counter handed out, above every record of table 1,
// is stored without a search for that number: one descent to the greatest record makes the
// numbers above it known free, and each insert there keeps what it knows. Any other write
// to table 1 in between makes it search again, and a record above the counter makes the
// numbers below it unknown: a number that such a write took is still refused (3340, before
// the id is looked at), as is a known-free number with an id that exists. Checked against a
// model of the record numbers in use.
TEST_F(CostF, ReservedNumbersNeedNoSearch) {
    constexpr int kPoints = 1500, kEvery = 50;
    std::set<uint32_t> used;
    int serial = 0;
    auto reserve = [&] { return ReserveNumber(); };
    auto combined = [&](uint32_t key, const char* id = nullptr) { return AddAtNumber(key, id, 'R', serial, used); };
    enum class BETWEEN { NOTHING, UPDATE, ABOVE };
    struct CaseT {
        const char* what;
        BETWEEN between;   // what comes every kEvery points
    } cases[] = {{"reserved numbers only", BETWEEN::NOTHING},
                 {"an update between", BETWEEN::UPDATE},
                 {"an abstract point above the counter between", BETWEEN::ABOVE}};
    for (const CaseT& c : cases) {
        const KS7_TREESTATS before = KS7_TreeCounters();
        const KS7_FRESHSTATS fresh = KS7_FreshNumberCounters();
        std::vector<uint32_t> keys;
        for (int i = 0; i < kPoints; ++i) keys.push_back(reserve());
        std::vector<uint32_t> above;   // numbers the counter hands out later, taken now
        for (int i = 0; i < kPoints; ++i) {
            if (c.between == BETWEEN::UPDATE && i % kEvery == 0) SetY("R00001", 1.0 + i);
            if (c.between == BETWEEN::ABOVE && i % kEvery == 0) {
                KS7_ABSTRACTPOINT a{};
                a.key = keys.back() + 3 + uint32_t(above.size());
                std::snprintf(a.pointId, sizeof a.pointId, "B%05d", ++serial);
                ASSERT_EQ(KS7_AddAbstractPoint(handle, &a), 0) << c.what;
                used.insert(a.key);
                above.push_back(a.key);
            }
            ASSERT_EQ(combined(keys[size_t(i)]), 0) << c.what << " " << i;
        }
        const KS7_TREESTATS after = KS7_TreeCounters();
        const KS7_FRESHSTATS now = KS7_FreshNumberCounters();
        const uint64_t known = now.knownFree - fresh.knownFree, searches = now.searches - fresh.searches;
        const uint64_t records = after.keyDescents[KS7_KEY_RECORDS] - before.keyDescents[KS7_KEY_RECORDS];
        std::printf("%-44s known free: %llu, searches: %llu, record-number descents: %llu, for %d points\n",
                    c.what, static_cast<unsigned long long>(known), static_cast<unsigned long long>(searches),
                    static_cast<unsigned long long>(records), kPoints);
        // The first point, and the first after each other write, searches; the others take
        // their numbers as known free, unless a record lies above them.
        const uint64_t writes = c.between == BETWEEN::NOTHING ? 1 : kPoints / kEvery;
        // (Searches whose knowledge goes unused come ever more seldom.)
        if (c.between == BETWEEN::ABOVE)
            EXPECT_LE(searches, writes) << c.what;
        else
            EXPECT_EQ(searches, writes) << c.what;
        EXPECT_EQ(known, c.between == BETWEEN::ABOVE ? 0 : kPoints - writes) << c.what;
        // Before, each point looked its number up with a descent (the updates descend too).
        if (c.between != BETWEEN::ABOVE) EXPECT_LE(records, uint64_t(kPoints / 5)) << c.what;
        // The numbers the abstract points took come from the counter now: refused.
        for (size_t i = 0; i < above.size() + 2; ++i) {
            const uint32_t key = reserve();
            const int32_t expected = used.count(key) ? 3340 : 0;
            // A number in use is refused before the id is looked at: nothing known of it.
            if (expected) EXPECT_EQ(combined(key, ""), 3340) << c.what << " " << key;
            EXPECT_EQ(combined(key), expected) << c.what << " " << key;
        }
    }
    // A known-free number with an id that exists is refused and stays free; a number in use
    // is refused before its id is looked at (an empty id: 3340, not 3334).
    const uint32_t next = reserve();
    EXPECT_EQ(combined(next, "R00007"), 3340);
    EXPECT_EQ(combined(next, ""), 3334);
    EXPECT_EQ(combined(next), 0);
    EXPECT_EQ(combined(*used.begin(), ""), 3340);
    EXPECT_EQ(combined(*used.rbegin(), "R99999"), 3340);
    // Every number the model holds is stored, and none beside them that it does not.
    for (uint32_t key = *used.begin(); key <= *used.rbegin() + 2; ++key) {
        uint32_t k = key;
        EXPECT_EQ(KS7_FindByKey(6, &k) == 0, used.count(key) != 0) << key;
    }
}

// What a transaction knew free goes with its rollback: inside it the greatest point is
// deleted and an insert below it searches (so the numbers from the deleted one up are known
// free); the rollback brings that point back, and its number is refused again (3340, before
// the empty id is looked at). A reopen and other writes forget as well. Checked against a
// model of the record numbers in use.
TEST_F(CostF, WhatWasKnownFreeGoesWithARollbackAndOtherWrites) {
    std::set<uint32_t> used;
    int serial = 0;
    auto reserve = [&] { return ReserveNumber(); };
    auto combined = [&](uint32_t key, const char* id = nullptr) { return AddAtNumber(key, id, 'W', serial, used); };
    auto idAt = [&](uint32_t key) {
        for (const auto& [id, y] : yById) {
            KS7_POINTCOMBI p{};
            KS7_POSITION pos{};
            std::strcpy(p.abstractPoint.pointId, id.c_str());
            const bool at = KS7_FindPointCombi(handle, &p, &pos, 6, 1, 0) == 0 && p.abstractPoint.key == key;
            KS7_FreeBlobPointCombi(handle, &p);
            if (at) return id;
        }
        return std::string();
    };
    std::vector<uint32_t> keys;
    for (int i = 0; i < 6; ++i) keys.push_back(reserve());
    for (uint32_t k : keys) ASSERT_EQ(combined(k), 0) << k;
    const uint32_t hole = keys[1], greatest = keys.back();
    EXPECT_EQ(combined(greatest, ""), 3340);   // the number just taken is known no more
    Delete(idAt(hole));
    used.erase(hole);
    ASSERT_EQ(KS7_OnStartTransaction(handle), 0);
    const std::string last = idAt(greatest);
    const double lastY = yById[last];
    Delete(last);
    const KS7_FRESHSTATS before = KS7_FreshNumberCounters();
    ASSERT_EQ(combined(hole), 0);
    char rolledBack[16];
    std::snprintf(rolledBack, sizeof rolledBack, "W%05d", serial);
    EXPECT_EQ(KS7_FreshNumberCounters().searches, before.searches + 1);
    // Inside the transaction the deleted point's number is free, and known so; the greatest
    // point left is not.
    EXPECT_EQ(combined(keys[keys.size() - 2], ""), 3340);
    const KS7_FRESHSTATS known = KS7_FreshNumberCounters();
    EXPECT_EQ(combined(greatest, ""), 3334);
    EXPECT_EQ(KS7_FreshNumberCounters().knownFree, known.knownFree + 1);
    ASSERT_EQ(KS7_OnAbortTransaction(handle), 0);
    used.erase(hole);
    used.insert(greatest);
    yById.erase(rolledBack);
    yById[last] = lastY;
    EXPECT_EQ(combined(greatest, ""), 3340);
    EXPECT_EQ(combined(greatest), 3340);
    // Nor do as many writes after the rollback as the transaction made bring it back.
    for (int i = 0; i < 24; ++i) {
        SetY(last, 100.0 + i);
        EXPECT_EQ(combined(greatest, ""), 3340) << i;
    }
    // A reopen forgets too: the greatest number is refused again after it.
    ASSERT_EQ(combined(hole), 0);
    ASSERT_EQ(KS7_Close(handle), 0);
    ASSERT_EQ(KS7_Open(&entry, &handle, 'E'), 0);
    EXPECT_EQ(combined(greatest, ""), 3340);
    // Abstract points above everything between the combined ones: each makes the next
    // combined insert search, and those searches come ever more seldom. What was known before
    // such a write is not taken up again by an insert made while it is unknown, and the
    // numbers those points took are refused (3340, before the empty id).
    std::vector<uint32_t> run;
    for (int i = 0; i < 8; ++i) run.push_back(reserve());
    uint32_t top = run.back() + 5;
    ASSERT_EQ(combined(run[0]), 0);
    for (size_t i = 1; i < run.size(); ++i) {
        KS7_ABSTRACTPOINT a{};
        a.key = top += 10;
        std::snprintf(a.pointId, sizeof a.pointId, "V%05d", ++serial);
        ASSERT_EQ(KS7_AddAbstractPoint(handle, &a), 0) << i;
        used.insert(a.key);
        yById[a.pointId] = 0;
        ASSERT_EQ(combined(run[i]), 0) << i;
        EXPECT_EQ(combined(top, ""), 3340) << i;
    }
    for (uint32_t key = keys.front(); key <= top + 2; ++key) {
        uint32_t k = key;
        EXPECT_EQ(KS7_FindByKey(6, &k) == 0, used.count(key) != 0) << key;
    }
    EXPECT_EQ(ReadAll(19), int(yById.size()));
}

// A walk along the point ids that chooses class A on the key text (an inclusion list), with
// each read's steps passing the rejected entries, meets a change between two of its reads:
// the rest of the walk delivers the model's chosen points behind the current one, in id
// order, whatever the change made of the entries the next read passes or stops at (a point
// that came to be chosen or no longer is, one inserted or deleted there, the current record
// rewritten, the list itself changed), as a combined and as a technical point.
TEST_F(CostF, ClassWalkSeesChangesBetweenItsReads) {
    constexpr int kPoints = 600;
    AddPoints(kPoints, true);
    if (HasFatalFailure()) return;
    std::map<std::string, int> classOf;   // the model's class A beside yById
    for (const auto& [id, y] : yById) classOf[id] = ClassAOf(id);
    auto setFilter = [this](std::initializer_list<uint8_t> values) {
        KS7_POINTFILTER b;
        b.classAMode = 1;   // inclusion
        b.classACount = uint32_t(values.size());
        std::copy(values.begin(), values.end(), b.classA);
        ASSERT_EQ(KS7_SetFilterPoint(handle, &b), 0);
    };
    auto setClass = [&](const std::string& id, int a) {
        KS7_POINTCOMBI p{};
        KS7_POSITION pos{};
        std::strcpy(p.abstractPoint.pointId, id.c_str());
        ASSERT_EQ(KS7_FindPointCombi(handle, &p, &pos, 6, 1, 0), 0u) << id;
        p.techPoint.classA = uint8_t(a);
        ASSERT_EQ(KS7_UpdateTechPoint(handle, &p.techPoint, nullptr, nullptr), 0) << id;
        KS7_FreeBlobPointCombi(handle, &p);
        classOf[id] = a;
    };
    // The model's ids behind `from` (in id order) whose class A is in `chosen`.
    auto chosenBehind = [&](const std::string& from, const std::set<int>& chosen) {
        std::vector<std::string> ids;
        for (auto it = classOf.upper_bound(from); it != classOf.end(); ++it)
            if (chosen.count(it->second)) ids.push_back(it->first);
        return ids;
    };
    // The first id behind `from` that the list {1} rejects.
    auto rejectedBehind = [&](const std::string& from) {
        for (auto it = classOf.upper_bound(from); it != classOf.end(); ++it)
            if (it->second != 1) return it->first;
        return std::string();
    };
    struct CaseT {
        const char* what;
        std::function<void(const std::string& current)> change;
        std::set<int> chosenAfter;
    };
    const CaseT cases[] = {
        {"the next chosen point no longer chosen",
         [&](const std::string& cur) { setClass(chosenBehind(cur, {1})[0], 2); }, {1}},
        {"the next rejected point chosen", [&](const std::string& cur) { setClass(rejectedBehind(cur), 1); }, {1}},
        {"the point after the next chosen one chosen",
         [&](const std::string& cur) { setClass(rejectedBehind(chosenBehind(cur, {1})[0]), 1); }, {1}},
        {"the next chosen point deleted",
         [&](const std::string& cur) {
             const std::string next = chosenBehind(cur, {1})[0];
             Delete(next);
             classOf.erase(next);
         },
         {1}},
        {"a chosen point inserted right behind",
         [&](const std::string& cur) {
             KS7_POINTCOMBI p{};
             const std::string id = FreshId("", cur);
             std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "%s", id.c_str());
             p.techPoint.classA = 1;
             p.techPoint.coordY = FreshY();
             ASSERT_EQ(KS7_AddPointCombi(handle, &p, 0, 0), 0);
             yById[id] = p.techPoint.coordY;
             classOf[id] = 1;
         },
         {1}},
        {"the current record rewritten", [&](const std::string& cur) { SetY(cur, FreshY()); }, {1}},
        {"the list changed", [&](const std::string&) { setFilter({1, 3}); }, {1, 3}},
    };
    int at = 7;
    for (const int type : {28, 7}) {
        for (const CaseT& c : cases) {
            const std::string where = std::string(c.what) + ", type " + std::to_string(type);
            setFilter({1});
            if (HasFatalFailure()) return;
            // Stops on the at-th chosen point of the walk (a position that moves from case
            // to case, so that the change meets leaf ends too).
            const std::vector<std::string> chosen = chosenBehind("", {1});
            at = (at + 23) % int(chosen.size() - 10);
            const std::string current = chosen[size_t(at)];
            KS7_POINTCOMBI rec{};
            KS7_POSITION pos{0, 1};
            ASSERT_EQ(ReadAs(type, rec, pos, 3), 0u) << where;
            while (Shown(type, rec) != Shown(type, current, yById.at(current))) {
                KS7_FreeBlobPointCombi(handle, &rec);
                ASSERT_EQ(ReadAs(type, rec, pos, 1), 0u) << where;
            }
            KS7_FreeBlobPointCombi(handle, &rec);
            // The finds of the change see every point: the read option is off meanwhile.
            ASSERT_EQ(KS7_SetReadOptionTechPoint(handle, 0), 0);
            c.change(current);
            if (HasFatalFailure()) return;
            ASSERT_EQ(KS7_SetReadOptionTechPoint(handle, 1), 0);
            std::vector<std::string> rest, expected;
            uint32_t r;
            for (r = ReadAs(type, rec, pos, 1); r == 0; r = ReadAs(type, rec, pos, 1)) {
                rest.push_back(Shown(type, rec));
                KS7_FreeBlobPointCombi(handle, &rec);
            }
            EXPECT_EQ(r, uint32_t(KS7_RC_NO_RECORD)) << where;
            for (const std::string& id : chosenBehind(current, c.chosenAfter))
                expected.push_back(Shown(type, id, yById.at(id)));
            ASSERT_FALSE(expected.empty()) << where;
            EXPECT_EQ(rest, expected) << where;
        }
    }
    ASSERT_EQ(KS7_SetReadOptionTechPoint(handle, 0), 0);
}

// An update of every point's time (as a change of every point in one transaction makes it)
// reads each record once, to find it (the find measures the member the caller does not
// give, which none of these points stores, so the rewrite reads nothing back), encodes it
// through the insert plan of the point list, descends no tree for a key it changes (the
// delete of the old value is placed where the delete before left off, the new value goes
// in behind the last one), and writes the record over its old entry, the key changes and the
// entry under the rewrite's own validation and bracket; the trees stay sound
// and every point reads back as the model has it.
TEST_F(CostF, AnUpdateOfEveryPointReadsEachRecordOnceAndChangesItsKeysWhereTheyLie) {
    constexpr int kPoints = 400;
    AddPoints(kPoints, false);
    std::vector<KS7_POINTCOMBI> stored(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        KS7_POSITION pos{};
        std::snprintf(stored[size_t(i)].abstractPoint.pointId, sizeof stored[0].abstractPoint.pointId, "P%06d", i);
        ASSERT_EQ(KS7_FindPointCombi(handle, &stored[size_t(i)], &pos, 6, 1, 0), 0u) << i;
        KS7_FreeBlobPointCombi(handle, &stored[size_t(i)]);
    }
    std::map<std::string, double> timeById;
    const KS7_TREESTATS before = KS7_TreeCounters();
    for (int i = 0; i < kPoints; ++i) {
        KS7_TECHPOINT u = stored[size_t(i)].techPoint;
        u.time = double(kPoints + i);
        ASSERT_EQ(KS7_UpdateTechPoint(handle, &u, nullptr, nullptr), 0) << i;
        timeById[stored[size_t(i)].abstractPoint.pointId] = u.time;
    }
    const KS7_TREESTATS& after = KS7_TreeCounters();
    const uint64_t n = kPoints;
    EXPECT_EQ(after.recordDecodes - before.recordDecodes, n);
    EXPECT_EQ(after.plannedEncodes - before.plannedEncodes, n);
    EXPECT_LT(after.descents - before.descents, n / 8);
    EXPECT_GE(after.placedDeletes - before.placedDeletes, 3 * n / 2);   // two changed keys a point
    EXPECT_EQ(after.recordsInPlace - before.recordsInPlace, n);
    // The key changes and the record's entry share the rewrite's validation and bracket.
    EXPECT_EQ(after.writeSetups - before.writeSetups, 0u);
    KS7_CHECKREPORT report;
    EXPECT_EQ(KS7_TblCheck(&C()->tables[1], &report), 0) << report.message;
    EXPECT_EQ(report.entries[KS7_KEY_RECORDS], n);
    for (const auto& [id, time] : timeById) {
        KS7_POINTCOMBI rec{};
        KS7_POSITION pos{};
        std::strcpy(rec.abstractPoint.pointId, id.c_str());
        ASSERT_EQ(KS7_FindPointCombi(handle, &rec, &pos, 6, 1, 0), 0u) << id;
        EXPECT_EQ(rec.techPoint.time, time) << id;
        EXPECT_EQ(rec.techPoint.coordY, yById[id]) << id;
        KS7_FreeBlobPointCombi(handle, &rec);
    }
    // Along the time key (3) every point once, at its new time: no entry of an old one left.
    std::vector<double> alongTime;
    KS7_POINTCOMBI rec{};
    KS7_POSITION pos{0, 3};
    for (uint32_t r = KS7_ReadPointCombi(handle, &rec, &pos, 3, 0); r == 0; r = KS7_ReadPointCombi(handle, &rec, &pos, 1, 0))
        alongTime.push_back(rec.techPoint.time);
    KS7_FreeBlobPointCombi(handle, &rec);
    std::vector<double> expected;
    for (int i = 0; i < kPoints; ++i) expected.push_back(double(kPoints + i));
    EXPECT_EQ(alongTime, expected);
}

// The update of a point writes the bytes the generic rewrite of the same record writes
// (the record list bound to the point buffer as a find loads it, its time changed, written
// through KS7_UpdateRecord with the member the list does not carry given as the test stored
// it): two projects of the same points, every fourth record storing that member (as another
// writer stores it), every time changed one way in the one and the other way in the other,
// hold byte-identical table files.
TEST_F(CostF, AnUpdateOfEveryPointWritesTheBytesOfTheGenericRewrite) {
    constexpr int kPoints = 300;
    constexpr int32_t kExtra = 38;   // the member no caller gives
    KS7_FIELD* list = KS7_FieldList(28);
    ASSERT_EQ(list[kExtra].type, 'B');
    const auto extraOf = [](uint32_t key) {
        std::vector<uint8_t> e(1 + key % 23);
        for (size_t i = 0; i < e.size(); ++i) e[i] = uint8_t(key * 7 + i);
        return e;
    };
    const auto bind = [&](std::vector<uint8_t>* e) {
        list[kExtra].value = e ? e->data() : nullptr;
        list[kExtra].length = e ? uint16_t(e->size()) : 0;
    };
    const auto changeAll = [&](bool generic) {
        AddPoints(kPoints, true);
        KS7_PROJECT* c = C();
        for (uint32_t key = 1; key <= uint32_t(kPoints); key += 4) {
            uint32_t found = key;
            ASSERT_EQ(KS7_FindByKey(7, &found), 0) << key;
            c->tables[1].curRecord = int32_t(key);
            c->tables[1].recKind = 0;
            std::vector<uint8_t> e = extraOf(key);
            bind(&e);
            const int32_t w = KS7_TblUpdate(&c->tables[1], list);
            bind(nullptr);
            ASSERT_EQ(w, 0) << key;
        }
        for (uint32_t key = 1; key <= uint32_t(kPoints); ++key) {
            const double time = 7000.5 + key;
            if (!generic) {
                KS7_TECHPOINT u{};
                KS7_POSITION pos{};
                u.key = key;
                ASSERT_EQ(KS7_FindTechPoint(handle, &u, &pos, 7, 1, 0), 0u) << key;
                u.time = time;
                ASSERT_EQ(KS7_UpdateTechPoint(handle, &u, nullptr, nullptr), 0) << key;
                KS7_FreeBlobTechPoint(handle, &u);
                continue;
            }
            uint32_t found = key;
            ASSERT_EQ(KS7_FindByKey(7, &found), 0) << key;
            c->point.time = time;
            c->tables[1].curRecord = int32_t(key);
            c->tables[1].recKind = 0;
            std::vector<uint8_t> e = extraOf(key);
            bind(key % 4 == 1 ? &e : nullptr);
            const int32_t w = KS7_UpdateRecord(1, list);
            bind(nullptr);
            ASSERT_EQ(w, 0) << key;
        }
        EXPECT_EQ(KS7_Close(handle), 0);
    };
    changeAll(false);
    if (HasFatalFailure()) return;
    const auto files = TableFiles("P");
    ASSERT_GE(files.size(), 2u);
    handle = OpenOtherProject();
    ASSERT_NE(handle, 0);
    yById.clear();
    changeAll(true);
    if (HasFatalFailure()) return;
    const auto oracle = TableFiles("Q");
    ASSERT_EQ(files.size(), oracle.size());
    for (const auto& [name, bytes] : oracle) {
        ASSERT_TRUE(files.count(name)) << name;
        EXPECT_TRUE(files.at(name) == bytes) << "table file " << name << " differs";
    }
}
