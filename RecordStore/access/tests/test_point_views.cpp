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

// A plain walk by record number in runs reads what the walk one by one reads, each record
// whole (every stored member, the block, and the spare the caller's record holds), under a
// block cache and an image store of several sizes: runs whose steps view the leaves beneath
// the cache and put the one they end in into it (evicting others, some written and not yet
// in the file), records with a block (a run's steps settle before their block is loaded)
// and records of several parts (a run stops before them). Between runs, points ahead of the
// walk change, and points of another project are read (their leaves viewed beneath the
// cache); the file then holds the model's points.
TEST_F(PointViewF, RunsOfAPlainWalkReadWhatTheWalkOneByOneReadsUnderAnyCache) {
    struct SnapT {
        std::string id, block;
        uint32_t techKey = 0, status = 0;
        double y = 0, x = 0;
        float quality3 = 0;
        uint8_t classA = 0;
        bool operator==(const SnapT&) const = default;
    };
    const auto snap = [](const KS7_POINTCOMBI& r) {
        const auto* b = reinterpret_cast<const char*>(r.techPoint.dataBlock);
        return SnapT{r.abstractPoint.pointId, std::string(b ? b : "", b ? r.techPoint.dataBlockLength : 0),
                     r.techPoint.key, r.techPoint.status, r.techPoint.coordY, r.techPoint.coordX,
                     r.techPoint.quality3, r.techPoint.classA};
    };
    constexpr int kPoints = 2500;
    std::map<uint32_t, SnapT> model;   // record number -> the point stored
    std::map<uint32_t, std::string> idOf;
    std::mt19937 g(23);
    for (int i = 0; i < kPoints; ++i) {
        KS7_POINTCOMBI p{};
        std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "R%06d", (i * 7919) % kPoints);
        p.techPoint.classA = uint8_t(g() % 40);
        p.techPoint.status = g() % 4;
        p.techPoint.coordY = double(g() % 100000) / 8;
        p.techPoint.coordX = double(g() % 100000) / 16;
        p.techPoint.quality3 = float(g() % 1000) / 4;
        // A short block on some records of the first few hundred, one of several parts on a
        // few records; the most have none.
        std::string block;
        if (i < 400 && i % 7 == 3) block.assign(size_t(1 + g() % 40), char('a' + i % 26));
        if (i % 97 == 50) block.assign(size_t(300 + g() % 600), char('A' + i % 26));
        p.techPoint.dataBlock = block.empty() ? nullptr : reinterpret_cast<uint8_t*>(block.data());
        p.techPoint.dataBlockLength = uint16_t(block.size());
        ASSERT_EQ(KS7_AddPointCombi(handle, &p, 0, 0), 0);
        p.techPoint.key = p.abstractPoint.key;
        model[p.abstractPoint.key] = snap(p);
        idOf[p.abstractPoint.key] = p.abstractPoint.pointId;
    }
    ASSERT_EQ(model.size(), size_t(kPoints)) << "record numbers are unique";
    // A second project, whose reads between the runs view its leaves beneath the cache (the
    // layout of the image viewed last is laid out anew, no stamp given out).
    KS7_JOB other;
    uint16_t otherHandle = CreateAndOpen(other, "Q");
    ASSERT_NE(otherHandle, 0);
    constexpr int kOther = 1500;
    for (int i = 0; i < kOther; ++i) {
        KS7_POINTCOMBI p{};
        std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "O%06d", (i * 7919) % kOther);
        p.techPoint.coordY = -1.0 - i;
        ASSERT_EQ(KS7_AddPointCombi(otherHandle, &p, 0, 0), 0);
    }
    ASSERT_EQ(KS7_Close(otherHandle), 0);
    // Reads of points of the other project by id.
    const auto readOther = [&](int from, int n) {
        for (int i = from; i < from + n; ++i) {
            KS7_POINTCOMBI p{};
            KS7_POSITION at{};
            std::snprintf(p.abstractPoint.pointId, sizeof p.abstractPoint.pointId, "O%06d", (i * 7919) % kOther);
            ASSERT_EQ(KS7_FindPointCombi(otherHandle, &p, &at, 6, 1, 0), 0u) << p.abstractPoint.pointId;
            ASSERT_EQ(p.techPoint.coordY, -1.0 - double(i % kOther));
            KS7_FreeBlobPointCombi(otherHandle, &p);
        }
    };
    const auto reopen = [&](uint32_t cacheBlocks) {
        ASSERT_EQ(KS7_Close(handle), 0);
        KS7_BlockCacheSetCapacity(cacheBlocks);
        ASSERT_EQ(KS7_Open(&entry, &handle, 'E'), 0);
        ASSERT_EQ(KS7_SelectProject(handle), 0);
    };
    // The walk one by one: every record, in record order.
    const auto oneByOne = [&] {
        std::vector<std::pair<uint32_t, SnapT>> read;
        KS7_POINTCOMBI rec{};
        KS7_POSITION pos{0, 19};
        uint32_t r = KS7_ReadPointCombi(handle, &rec, &pos, 3, 0);
        for (; r == 0; r = KS7_ReadPointCombi(handle, &rec, &pos, 1, 0)) {
            read.emplace_back(pos.recNo, snap(rec));
            KS7_FreeBlobPointCombi(handle, &rec);
        }
        EXPECT_EQ(r, uint32_t(KS7_RC_NO_RECORD));
        return read;
    };
    const auto asModel = [&] { return std::vector<std::pair<uint32_t, SnapT>>(model.begin(), model.end()); };
    struct CaseT {
        uint32_t cacheBlocks;
        uint64_t imageBytes;
        uint32_t capacity;
    } cases[] = {{KS7_CACHE_CAPACITY, KS7_IMAGE_STORE_BYTES, 128}, {8, KS7_IMAGE_STORE_BYTES, 100},
                 {3, KS7_IMAGE_STORE_BYTES, 250}, {64, 256 * 1024, 9}, {8, 64 * 1024, 37}};
    for (const CaseT& c : cases) {
        SCOPED_TRACE(testing::Message() << "cache of " << c.cacheBlocks << " blocks, images of " << c.imageBytes
                                        << " bytes, runs of " << c.capacity);
        KS7_ImageStoreSetBound(c.imageBytes);
        ASSERT_NO_FATAL_FAILURE(reopen(c.cacheBlocks));
        ASSERT_TRUE(oneByOne() == asModel());
        ASSERT_EQ(KS7_Open(&other, &otherHandle, 'E'), 0);
        ASSERT_NO_FATAL_FAILURE(readOther(0, kOther));
        constexpr uint32_t kMark = 0x5A5A5A5Au, kRoom = 0xEEEEEEEEu;
        std::vector<KS7_POINTCOMBI> records(c.capacity);
        std::vector<KS7_POSITION> positions(c.capacity);
        std::vector<std::pair<uint32_t, SnapT>> read;
        KS7_POINTCOMBI rec{};
        KS7_POSITION pos{0, 19};
        const KS7_TREESTATS tree0 = KS7_TreeCounters();
        const KS7_CACHESTATS cache0 = KS7_BlockCacheStats(nullptr);
        uint32_t r = KS7_ReadPointCombi(handle, &rec, &pos, 3, 0);
        int runs = 0, changes = 0;
        while (r == 0) {
            read.emplace_back(pos.recNo, snap(rec));
            for (KS7_POINTCOMBI& room : records) room.techPoint.spare = kRoom;
            rec.techPoint.spare = kMark;
            KS7_POINTRUN run{records.data(), positions.data(), c.capacity};
            KS7_FreeBlobPointCombi(handle, &rec);
            r = KS7_ReadPointCombiRun(handle, &rec, &pos, 1, 0, &run);
            if (r != 0) break;
            if (run.count == 0) continue;
            ++runs;
            read.emplace_back(pos.recNo, snap(rec));
            KS7_FreeBlobPointCombi(handle, &rec);
            for (uint32_t k = 0; k + 1 < run.count; ++k) {
                EXPECT_EQ(records[k].techPoint.spare, kMark) << "record " << positions[k].recNo;
                read.emplace_back(positions[k].recNo, snap(records[k]));
                KS7_FreeBlobPointCombi(handle, &records[k]);
            }
            rec = records[run.count - 1];
            pos = positions[run.count - 1];
            EXPECT_EQ(rec.techPoint.spare, kMark) << "record " << pos.recNo;
            if (runs % 3 == 1) ASSERT_NO_FATAL_FAILURE(readOther(runs * 101, 3));
            if (runs % 3 == 0) {
                // A point some leaves ahead of the walk moves (its leaf written, maybe left
                // in the cache).
                auto ahead = model.upper_bound(pos.recNo);
                for (int n = 0; n < 150 && ahead != model.end(); ++n) ++ahead;
                if (ahead == model.end()) continue;
                KS7_POINTCOMBI p{};
                KS7_POSITION at{};
                std::strcpy(p.abstractPoint.pointId, idOf.at(ahead->first).c_str());
                ASSERT_EQ(KS7_FindPointCombi(handle, &p, &at, 6, 1, 0), 0u);
                // The first point of that id: the one the model changes.
                p.techPoint.coordY += 0.5;
                ASSERT_EQ(KS7_UpdateTechPoint(handle, &p.techPoint, nullptr, nullptr), 0);
                ASSERT_TRUE(model.count(p.techPoint.key));
                model[p.techPoint.key].y = p.techPoint.coordY;
                KS7_FreeBlobPointCombi(handle, &p);
                ++changes;
            }
        }
        EXPECT_EQ(r, uint32_t(KS7_RC_NO_RECORD));
        EXPECT_GE(runs, 2);
        EXPECT_GE(changes, 1);
        // The runs went on into other leaves, viewed beneath the cache where the store keeps
        // images (a small one keeps none: they come from the file).
        EXPECT_GE(KS7_TreeCounters().viewedLeafSteps - tree0.viewedLeafSteps, uint64_t(kPoints / 40));
        if (c.imageBytes >= 256 * 1024) EXPECT_GT(KS7_BlockCacheStats(nullptr).views - cache0.views, 0u);
        ASSERT_EQ(read.size(), model.size());
        for (size_t i = 0; i < read.size(); ++i) {
            ASSERT_TRUE(model.count(read[i].first)) << read[i].first;
            EXPECT_TRUE(read[i].second == model.at(read[i].first)) << "record " << read[i].first;
        }
        // The changes are in the file.
        ASSERT_EQ(KS7_Close(otherHandle), 0);
        ASSERT_NO_FATAL_FAILURE(reopen(c.cacheBlocks));
        EXPECT_TRUE(oneByOne() == asModel());
    }
    KS7_ImageStoreSetBound(KS7_IMAGE_STORE_BYTES);
    ASSERT_NO_FATAL_FAILURE(reopen(KS7_CACHE_CAPACITY));
}
