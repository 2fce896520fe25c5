// The overlay's page table against a std::map, and the memory of the journal's overlay
// against the pages it holds rather than the size of the file.
#include "ks7_test_util.h"

#include "table/KS7_Journal.h"
#include "table/KS7_PageTable.h"
#include "table/KS7_Table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <random>
#include <unistd.h>
#include <vector>

using namespace ks7test;

namespace {

// Page numbers the way an overlay meets them: low and dense, clustered near a far page,
// spread over the whole range, multiples of large powers of two (which a weak hash piles
// into few slots) and the extremes.
uint32_t PageNumber(std::mt19937& rng) {
    switch (rng() % 5) {
        case 0: return rng() % 600;
        case 1: return 3000000 + rng() % 400;
        case 2: return uint32_t(rng());
        case 3: return (rng() % 64) << (12 + rng() % 18);
        default: return rng() % 2 ? 0u : UINT32_MAX - rng() % 3;
    }
}

void Tag(KS7_OVERLAYPAGE* p, uint32_t number, uint32_t round) {
    std::memset(p->b, int(round & 0xFF), sizeof p->b);
    std::memcpy(p->b, &number, 4);
}

}  // namespace

// Every epoch adds pages and looks them (and absent ones) up, then drops them all, as a
// commit or a rollback does; the table must answer as the map does throughout, list its
// pages in order and keep its slots within its bound.
TEST(PageTable, AnswersAsAMapOverRandomPageNumbersAcrossEpochs) {
    std::mt19937 rng(146);
    KS7_PageTableC table;
    for (uint32_t epoch = 0; epoch < 12; ++epoch) {
        std::map<uint32_t, KS7_OVERLAYPAGE*> model;
        const uint32_t adds = epoch % 3 == 0 ? 5 : 700 + epoch * 150;
        for (uint32_t n = 0; n < adds; ++n) {
            const uint32_t page = PageNumber(rng);
            auto bytes = std::make_unique<KS7_OVERLAYPAGE>();
            Tag(bytes.get(), page, epoch);
            KS7_OVERLAYPAGE* const raw = bytes.get();
            KS7_OVERLAYPAGE* got = table.Add(page, bytes);
            if (model.count(page)) {
                EXPECT_EQ(got, nullptr) << page;
                EXPECT_EQ(bytes.get(), raw) << "a refused page stays with the caller";
            } else {
                ASSERT_EQ(got, raw) << page;
                EXPECT_EQ(bytes.get(), nullptr);
                model[page] = raw;
            }
            for (int k = 0; k < 3; ++k) {
                const uint32_t probe = PageNumber(rng);
                auto it = model.find(probe);
                EXPECT_EQ(table.Find(probe), it == model.end() ? nullptr : it->second) << probe;
            }
            ASSERT_EQ(table.Size(), model.size());
            EXPECT_LE(table.TableBytes(), std::max<size_t>(16, 4 * model.size()) * 16);
            // At most half full: a free slot ends every probe of an absent page.
            EXPECT_GE(table.TableBytes(), 2 * model.size() * 16);
        }
        for (const auto& [page, p] : model) {
            ASSERT_EQ(table.Find(page), p);
            uint32_t stored = 0;
            std::memcpy(&stored, p->b, 4);
            EXPECT_EQ(stored, page);
            EXPECT_EQ(p->b[1023], uint8_t(epoch));
        }
        const auto sorted = table.Sorted();
        ASSERT_EQ(sorted.size(), model.size());
        EXPECT_TRUE(std::equal(sorted.begin(), sorted.end(), model.begin(),
                               [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; }));
        table.Clear();
        EXPECT_EQ(table.Size(), 0u);
        EXPECT_EQ(table.TableBytes(), 0u);
        for (const auto& [page, p] : model) EXPECT_EQ(table.Find(page), nullptr) << page;
        EXPECT_TRUE(table.Sorted().empty());
    }
}

namespace {

const KS7_INDEXDEF kDefs[] = {{1, 3, nullptr}, {0, 0, nullptr}};

std::vector<uint8_t> PreadPage(int fd, uint64_t page) {
    std::vector<uint8_t> b(1024, 0);
    const ssize_t got = ::pread(fd, b.data(), b.size(), off_t(page * 1024));
    if (got < 0) b.assign(1, 0xEE);
    return b;
}

}  // namespace

// Writes through the overlay to pages spread over a file of gigabytes: reads see them at
// once, the overlay's page table costs bytes per page held (a table of every page up to the
// farthest would take megabytes), a rollback leaves the file as it was and frees the
// overlay, and a commit puts every page where it belongs and nothing elsewhere.
TEST(PageTable, AnOverlayOfFarPagesCostsItsPagesAndLandsWhereItWasWritten) {
    TempDirC dir;
    const std::string path = dir.Path("J.X01");
    {
        KS7_TABLE t;
        ASSERT_EQ(KS7_TblCreate(&t, path.c_str(), 'E', 1, kDefs), 0);
        ASSERT_EQ(KS7_TblClose(&t), 0);
    }
    // Page 0 holds the table's header, which its handle rewrites on its own: the test
    // writes and compares the pages behind it.
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        const std::vector<uint8_t> original = ReadFile(path);
        ASSERT_GT(original.size(), 1024u);
        const uint64_t origPages = (original.size() + 1023) / 1024;
        // What a page of the file holds before the epoch.
        auto before = [&](uint64_t page) {
            std::vector<uint8_t> b(1024, 0);
            if (page * 1024 < original.size())
                std::memcpy(b.data(), original.data() + page * 1024,
                            std::min<size_t>(1024, original.size() - page * 1024));
            return b;
        };
        KS7_JOURNAL* j = KS7_JournalOpen(dir.Path("J.XJN"), {{path}});
        ASSERT_NE(j, nullptr);
        ASSERT_EQ(KS7_JournalBegin(j, KS7_SYNC_NONE), 0);
        KS7_TABLE t;
        ASSERT_EQ(KS7_TblOpen(&t, path.c_str(), 'E', 2, kDefs), 0);
        KS7_JFILE* f = KS7_JournalFileOf(&t);
        ASSERT_NE(f, nullptr);

        std::mt19937 rng(commit ? 7 : 8);
        std::map<uint64_t, std::vector<uint8_t>> model;
        const uint64_t farthest = 4000000;   // about 4 GB into the file
        auto write = [&](uint64_t page, uint32_t at, uint32_t n) {
            auto& m = model.try_emplace(page, before(page)).first->second;
            std::vector<uint8_t> bytes(n);
            for (auto& b : bytes) b = uint8_t(rng());
            std::memcpy(m.data() + at, bytes.data(), n);
            ASSERT_EQ(KS7_JournalWrite(f, t.file, int64_t(page * 1024 + at), bytes.data(), n), 0);
        };
        write(farthest, 0, 1024);
        for (int n = 0; n < 300; ++n) {
            uint64_t page = 0;
            switch (rng() % 3) {
                case 0: page = 1 + rng() % std::max<uint64_t>(1, origPages + 4); break;
                case 1: page = 2000000 + rng() % 200; break;
                default: page = 1 + rng() % (farthest - 1); break;
            }
            if (rng() % 2)
                write(page, 0, 1024);
            else
                write(page, rng() % 512, 1 + rng() % 512);
        }
        for (const auto& [page, bytes] : model) {
            std::vector<uint8_t> got(1024);
            ASSERT_EQ(KS7_JournalRead(f, t.file, int64_t(page * 1024), got.data(), 1024), 0) << page;
            ASSERT_EQ(got, bytes) << page;
        }
        for (uint64_t page : {uint64_t(1), farthest - 1, uint64_t(2000000 + 300)}) {
            if (model.count(page)) continue;
            std::vector<uint8_t> got(1024);
            ASSERT_EQ(KS7_JournalRead(f, t.file, int64_t(page * 1024), got.data(), 1024), 0) << page;
            EXPECT_EQ(got, before(page)) << page;
        }
        const KS7_OVERLAYSTATS held = KS7_JournalOverlay(j);
        EXPECT_EQ(held.pages, model.size());
        EXPECT_LE(held.tableBytes, std::max<uint64_t>(16, 4 * model.size()) * 16);
        EXPECT_LE(held.markBytes, 1024u);

        if (commit) {
            ASSERT_EQ(KS7_JournalCommit(j, KS7_SYNC_NONE), 0);
        } else {
            ASSERT_EQ(KS7_JournalRollback(j), 0);
        }
        const KS7_OVERLAYSTATS after = KS7_JournalOverlay(j);
        EXPECT_EQ(after.pages, 0u);
        EXPECT_EQ(after.tableBytes, 0u);
        ASSERT_EQ(KS7_TblClose(&t), 0);
        KS7_JournalClose(j);

        int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const off_t size = ::lseek(fd, 0, SEEK_END);
        if (!commit) {
            EXPECT_EQ(size, off_t(original.size()));
            const std::vector<uint8_t> now = ReadFile(path);
            ASSERT_EQ(now.size(), original.size());
            EXPECT_TRUE(std::equal(now.begin() + 1024, now.end(), original.begin() + 1024));
        } else {
            EXPECT_EQ(uint64_t(size), (farthest + 1) * 1024);
            for (const auto& [page, bytes] : model) ASSERT_EQ(PreadPage(fd, page), bytes) << page;
            for (uint64_t page : {farthest - 1, uint64_t(2000000 + 300), origPages + 10})
                if (!model.count(page)) EXPECT_EQ(PreadPage(fd, page), before(page)) << page;
        }
        ::close(fd);
    }
}

// A write into part of a page first reads the rest of the page from the file. When that read
// fails the write is refused and the overlay holds nothing of it: later reads see the file,
// and a later write of the same page fills it from the file as if the failure had not been.
TEST(PageTable, AFailedFillOfAPartWrittenPageLeavesNoPageBehind) {
    TempDirC dir;
    const std::string path = dir.Path("J.X01");
    {
        KS7_TABLE t;
        ASSERT_EQ(KS7_TblCreate(&t, path.c_str(), 'E', 1, kDefs), 0);
        ASSERT_EQ(KS7_TblClose(&t), 0);
    }
    const std::vector<uint8_t> original = ReadFile(path);
    ASSERT_GT(original.size(), 1024u);
    KS7_JOURNAL* j = KS7_JournalOpen(dir.Path("J.XJN"), {{path}});
    ASSERT_NE(j, nullptr);
    ASSERT_EQ(KS7_JournalBegin(j, KS7_SYNC_NONE), 0);
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblOpen(&t, path.c_str(), 'E', 2, kDefs), 0);
    KS7_JFILE* f = KS7_JournalFileOf(&t);
    ASSERT_NE(f, nullptr);
    const uint64_t heldBefore = KS7_JournalOverlay(j).pages;
    // A descriptor that cannot read: the fill of page 1 fails.
    const int wo = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(wo, 0);
    const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_NE(KS7_JournalWrite(f, wo, 1024 + 100, bytes, sizeof bytes), 0);
    ::close(wo);
    EXPECT_EQ(KS7_JournalOverlay(j).pages, heldBefore);
    std::vector<uint8_t> got(1024);
    ASSERT_EQ(KS7_JournalRead(f, t.file, 1024, got.data(), 1024), 0);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), original.begin() + 1024));
    ASSERT_EQ(KS7_JournalWrite(f, t.file, 1024 + 100, bytes, sizeof bytes), 0);
    ASSERT_EQ(KS7_JournalRead(f, t.file, 1024, got.data(), 1024), 0);
    std::vector<uint8_t> want(original.begin() + 1024, original.begin() + 2048);
    std::memcpy(want.data() + 100, bytes, sizeof bytes);
    EXPECT_EQ(got, want);
    ASSERT_EQ(KS7_JournalRollback(j), 0);
    ASSERT_EQ(KS7_TblClose(&t), 0);
    KS7_JournalClose(j);
    // Page 0, the header, its handle rewrites on its own.
    const std::vector<uint8_t> now = ReadFile(path);
    ASSERT_EQ(now.size(), original.size());
    EXPECT_TRUE(std::equal(now.begin() + 1024, now.end(), original.begin() + 1024));
}
