// A sequential point read along the point ids meets the records' leaves in no order (ids
// inserted shuffled): once the project's blocks are held beneath the cache, each record is
// read from its leaf where the clean image lies instead of copying the leaf into the cache,
// counted through the cache's counters (never timed), and every point read is the one
// stored (checked against a std::map model of the ids), also after updates between walks.
#include "access/KS7_InsertPoint.h"
#include "access/KS7_PointRead.h"
#include "access/KS7_UpdatePoint.h"

#include "project/KS7_Projects.h"
#include "project/tests/project_test_util.h"
#include "table/KS7_Table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using namespace prjtest;

namespace {

struct PointViewF : OpenProjectF {
    std::map<std::string, double> yById;   // the model: point id -> stored y

    void AddShuffled(int n) {
        std::vector<int> ids(static_cast<size_t>(n));
        std::iota(ids.begin(), ids.end(), 0);
        std::mt19937 g(17);
        std::shuffle(ids.begin(), ids.end(), g);
        for (int i : ids) {
            KS7_POINTCOMBI p{};
            std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "Q%06d", i);
            p.techPoint.classA = uint8_t(i % 3);
            p.techPoint.coordY = 10.0 + i;
            ASSERT_EQ(KS7_AddPointCombi(handle, &p, 0, 0), 0);
            yById[p.abstractPoint.pointId] = p.techPoint.coordY;
        }
    }

    // A plain walk of every point by record number, in runs of up to capacity records after
    // each read: the points read (id, y) in order, the runs read and the walk's answer.
    struct RunWalkT {
        std::vector<std::pair<std::string, double>> points;
        int runs = 0;
        uint32_t answer = 0;
    };
    RunWalkT WalkInRuns(uint32_t capacity) {
        RunWalkT w;
        std::vector<KS7_POINTCOMBI> records(capacity);
        std::vector<KS7_POSITION> positions(capacity);
        uint32_t lastRecNo = 0;
        const auto take = [&](KS7_POINTCOMBI& r, const KS7_POSITION& p) {
            EXPECT_GT(p.recNo, lastRecNo);
            lastRecNo = p.recNo;
            w.points.emplace_back(r.abstractPoint.pointId, r.techPoint.coordY);
            KS7_FreeBlobPointCombi(handle, &r);
        };
        KS7_POINTCOMBI rec{};
        KS7_POSITION pos{0, 19};
        w.answer = KS7_ReadPointCombi(handle, &rec, &pos, 3, 0);
        while (w.answer == 0) {
            take(rec, pos);
            KS7_POINTRUN run{records.data(), positions.data(), capacity};
            w.answer = KS7_ReadPointCombiRun(handle, &rec, &pos, 1, 0, &run);
            if (w.answer != 0 || run.count == 0) continue;
            ++w.runs;
            take(rec, pos);
            for (uint32_t k = 0; k + 1 < run.count; ++k) take(records[k], positions[k]);
            rec = records[run.count - 1];
            pos = positions[run.count - 1];
        }
        return w;
    }

    // Reads every point along the point ids, each checked with the model: the points read.
    int ReadAll() {
        KS7_POINTCOMBI rec{};
        KS7_POSITION pos{0, 1};
        int n = 0;
        auto it = yById.begin();
        for (uint32_t r = KS7_ReadPointCombi(handle, &rec, &pos, 3, 0); r == 0;
             r = KS7_ReadPointCombi(handle, &rec, &pos, 1, 0), ++n, ++it) {
            if (it == yById.end()) {
                ADD_FAILURE() << "more points than the model";
                break;
            }
            EXPECT_STREQ(rec.abstractPoint.pointId, it->first.c_str());
            EXPECT_EQ(rec.techPoint.coordY, it->second) << it->first;
            KS7_FreeBlobPointCombi(handle, &rec);
        }
        return n;
    }
};

}  // namespace

TEST_F(PointViewF, SequentialReadsViewTheRecordLeaves) {
    constexpr int kPoints = 3000;
    AddShuffled(kPoints);
    ASSERT_EQ(ReadAll(), kPoints);
    const KS7_CACHESTATS before = KS7_BlockCacheStats(nullptr);
    ASSERT_EQ(ReadAll(), kPoints);
    const KS7_CACHESTATS after = KS7_BlockCacheStats(nullptr);
    const uint64_t views = after.views - before.views;
    const uint64_t copies = (after.misses - before.misses) - views;
    // Before, about one leaf per point was copied into the cache.
    EXPECT_GE(views, uint64_t(kPoints / 2));
    EXPECT_LE(copies, uint64_t(kPoints / 10)) << views << " views";
    std::printf("second walk of %d points: %llu views, %llu copies into the cache\n", kPoints,
                static_cast<unsigned long long>(views), static_cast<unsigned long long>(copies));
    // Changed points between the walks are read as changed.
    std::mt19937 g(3);
    for (int i = 0; i < 300; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "Q%06d", int(g() % kPoints));
        KS7_POINTCOMBI rec{};
        KS7_POSITION pos{};
        std::strcpy(rec.abstractPoint.pointId, id);
        ASSERT_EQ(KS7_FindPointCombi(handle, &rec, &pos, 6, 1, 0), 0u) << id;
        rec.techPoint.coordY += 0.5;
        ASSERT_EQ(KS7_UpdateTechPoint(handle, &rec.techPoint, nullptr, nullptr), 0) << id;
        yById[id] = rec.techPoint.coordY;
        KS7_FreeBlobPointCombi(handle, &rec);
    }
    EXPECT_EQ(ReadAll(), kPoints);
}

// A plain walk by record number in runs steps from leaf to leaf where the leaves lie beneath
// the cache: each leaf a run's steps go on into is viewed where its image lies, and only the
// leaf a run ends in is copied into the cache (before, every such leaf was). The walk reads
// every point once, in record order, as stored (checked against the model), and the next
// run goes on from where the one before settled.
TEST_F(PointViewF, RunsOfAPlainWalkViewTheLeavesTheyGoOnInto) {
    constexpr int kPoints = 3000;
    AddShuffled(kPoints);
    const auto walk = [&](uint32_t capacity) {
        RunWalkT w = WalkInRuns(capacity);
        EXPECT_EQ(w.answer, uint32_t(KS7_RC_NO_RECORD));
        std::map<std::string, double> seen(w.points.begin(), w.points.end());
        EXPECT_EQ(seen, yById);
        EXPECT_EQ(w.points.size(), yById.size());
        return w;
    };
    ASSERT_EQ(walk(128).points.size(), size_t(kPoints));
    const KS7_CACHESTATS before = KS7_BlockCacheStats(nullptr);
    const KS7_TREESTATS tree0 = KS7_TreeCounters();
    // The runs of the second walk end in other leaves than those of the first.
    const RunWalkT second = walk(100);
    ASSERT_EQ(second.points.size(), size_t(kPoints));
    const KS7_CACHESTATS after = KS7_BlockCacheStats(nullptr);
    const KS7_TREESTATS& tree = KS7_TreeCounters();
    const uint64_t leafSteps = tree.viewedLeafSteps - tree0.viewedLeafSteps;
    const uint64_t refinds = tree.cursorRefinds - tree0.cursorRefinds;
    const uint64_t views = after.views - before.views;
    const uint64_t copies = (after.misses - before.misses) - views;
    // Most leaves are met by a run's step into them, which views those beneath the cache
    // (the cache holds those the runs of the walk before ended in).
    EXPECT_GE(leafSteps, uint64_t(kPoints / 30));
    EXPECT_GE(views, leafSteps / 2);
    // Each run goes on from the leaf the one before settled in, its entry not found again.
    EXPECT_EQ(refinds, 0u);
    // A copy for the leaf each run ends in, and a few more (the walk's reads one by one).
    EXPECT_LE(copies, uint64_t(second.runs) + 8) << leafSteps << " leaves stepped into, " << views << " views";
    std::printf("walk of %d points in %d runs: %llu leaves stepped into, %llu views, %llu copies into the cache\n",
                kPoints, second.runs, static_cast<unsigned long long>(leafSteps),
                static_cast<unsigned long long>(views), static_cast<unsigned long long>(copies));
}

// A record whose stored image no longer matches its checksum (a byte of its y changed in the
// file), met by a run in the middle of its records: the walk in runs ends there with 3334
// after the points before it in record order, as the walk one by one does (the run checks
// the image of each record it reads, not only of its first).
TEST_F(PointViewF, ARunStopsAtARecordWhoseImageFailsItsChecksum) {
    constexpr int kPoints = 3000;
    AddShuffled(kPoints);
    const RunWalkT clean = WalkInRuns(128);
    ASSERT_EQ(clean.points.size(), size_t(kPoints));
    ASSERT_EQ(KS7_Close(handle), 0);
    // Records 2.., 131.., 260.. are read one by one, the others in runs: this one in a run.
    constexpr size_t kDamaged = 1000;
    uint8_t y[8];
    std::memcpy(y, &clean.points[kDamaged].second, sizeof y);
    int found = 0;
    for (const auto& f : std::filesystem::directory_iterator(work.Dir())) {
        if (!f.is_regular_file()) continue;
        std::vector<uint8_t> bytes = ReadFile(f.path().string());
        for (size_t i = 0; i + sizeof y <= bytes.size(); ++i)
            if (std::memcmp(&bytes[i], y, sizeof y) == 0) {
                bytes[i + 3] ^= 0x40;
                ++found;
            }
        if (found) WriteFile(f.path().string(), bytes);
    }
    ASSERT_EQ(found, 1) << "the y of the damaged point is stored once";
    for (const bool runs : {true, false}) {
        ASSERT_EQ(KS7_Open(&entry, &handle, 'E'), 0);
        std::vector<std::pair<std::string, double>> read;
        uint32_t answer;
        if (runs) {
            const RunWalkT w = WalkInRuns(128);
            read = w.points;
            answer = w.answer;
        } else {
            KS7_POINTCOMBI rec{};
            KS7_POSITION pos{0, 19};
            for (answer = KS7_ReadPointCombi(handle, &rec, &pos, 3, 0); answer == 0;
                 answer = KS7_ReadPointCombi(handle, &rec, &pos, 1, 0)) {
                read.emplace_back(rec.abstractPoint.pointId, rec.techPoint.coordY);
                KS7_FreeBlobPointCombi(handle, &rec);
            }
        }
        const char* what = runs ? "in runs" : "one by one";
        EXPECT_EQ(answer, uint32_t(KS7_RC_INVALID)) << what;
        ASSERT_EQ(read.size(), kDamaged) << what;
        EXPECT_TRUE(std::equal(read.begin(), read.end(), clean.points.begin())) << what;
        ASSERT_EQ(KS7_Close(handle), 0);
    }
}
