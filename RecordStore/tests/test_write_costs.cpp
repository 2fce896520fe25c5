// What inserts cost in file work, counted through the engine's counters (never timed): an
// exclusive table keeps the pages its cache writes back beneath it until a flush or close,
// so many inserts cost a few writes and one sync, however often the cache evicts a dirty
// block; reads through the handle see those pages; a bound on the pages held writes them
// early; a journal epoch begins with them on disk. Every table is checked against a
// std::map model of its rows and by the tree checker.
#include "ks7_test_util.h"

#include "table/KS7_FileSys.h"
#include "table/KS7_Journal.h"
#include "table/KS7_Table.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace ks7test;

namespace {

using WcRow = NamedRowT;
using WcFieldsT = NamedRowFieldsT;
const KS7_INDEXDEF* const kWcDefs = kNamedRowDefs;

// An exclusive table in write mode 0 filled with rows of shuffled names and random codes.
struct WcTableT {
    TempDirC dir;
    std::string path = dir.Path("W.X01");
    uint8_t buf[4096];
    KS7_TABLE t;
    std::map<std::string, WcRow> model;   // by name
    std::mt19937 g{11};

    explicit WcTableT(uint8_t mode = 'E') {
        EXPECT_EQ(KS7_TblCreateWithBuffer(&t, path.c_str(), buf, sizeof buf, mode, 1, kWcDefs), 0);
        EXPECT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
    }
    ~WcTableT() { KS7_TblClose(&t); }
    void Insert(int n, uint32_t firstId) {
        std::vector<uint32_t> ids(static_cast<size_t>(n));
        std::iota(ids.begin(), ids.end(), firstId);
        std::shuffle(ids.begin(), ids.end(), g);
        for (uint32_t id : ids) {
            WcRow r;
            std::snprintf(r.name, sizeof r.name, "P%07u", id);
            r.code = int32_t(g() % 100000);
            r.x = id * 0.25;
            WcFieldsT f(r);
            ASSERT_EQ(KS7_TblInsert(&t, f.f), 0) << id;
            model[r.name] = r;
        }
    }
    // Deletes n rows that pick chooses (all there are when fewer), each found by its name.
    void DeleteAtRandom(int n, std::mt19937& pick) {
        for (int i = 0; i < n && !model.empty(); ++i) {
            auto it = model.begin();
            std::advance(it, pick() % model.size());
            WcRow r;
            WcFieldsT f(r);
            ASSERT_EQ(KS7_TblFind(&t, 1, it->first.c_str(), 'N', 1), 0) << it->first;
            ASSERT_EQ(KS7_TblReadCurrent(&t, f.f), 0);
            ASSERT_EQ(KS7_TblDelete(&t, f.f), 0) << it->first;
            model.erase(it);
        }
    }
    void Reopen() {
        ASSERT_EQ(KS7_TblClose(&t), 0);
        ASSERT_EQ(KS7_TblOpenWithBuffer(&t, path.c_str(), buf, sizeof buf, 'E', 2, kWcDefs), 0);
        ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
    }
    // Steps along key 1 and compares every record with the model; the records read.
    size_t Scan() {
        size_t n = 0;
        WcRow got;
        WcFieldsT f(got);
        auto it = model.begin();
        for (int32_t r = KS7_TblStep(&t, 1, 3); r == 0; r = KS7_TblStep(&t, 1, 1), ++it) {
            EXPECT_EQ(KS7_TblReadCurrent(&t, f.f), 0);
            if (it == model.end()) {
                ADD_FAILURE() << "more records than rows";
                break;
            }
            EXPECT_STREQ(got.name, it->second.name);
            EXPECT_EQ(got.code, it->second.code);
            EXPECT_EQ(got.x, it->second.x);
            ++n;
        }
        return n;
    }
};

// Whether the file system of dir takes room past a file's end without changing its size
// (some refuse it, and the drain then writes as it would without).
bool TakesRoomPastTheEnd(const TempDirC& dir) {
    const std::string probe = dir.Path("probe");
    const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) return false;
    const bool takes = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 4096) == 0;
    ::close(fd);
    std::filesystem::remove(probe);
    return takes;
}

// The rows of tb read back as the model holds them and the tree checks, before and after a
// close; the file's bytes at the close (none when the close or the open after it failed).
std::vector<uint8_t> BytesAtACheckedClose(WcTableT& tb, size_t rows) {
    EXPECT_EQ(tb.Scan(), rows) << "reads see the pending pages";
    EXPECT_EQ(Check(&tb.t), "");
    if (KS7_TblClose(&tb.t) != 0) {
        ADD_FAILURE() << "the close failed";
        return {};
    }
    std::vector<uint8_t> bytes = ReadFile(tb.path);
    if (KS7_TblOpenWithBuffer(&tb.t, tb.path.c_str(), tb.buf, sizeof tb.buf, 'E', 2, kWcDefs) != 0) {
        ADD_FAILURE() << "the open after the close failed";
        return {};
    }
    EXPECT_EQ(tb.Scan(), rows);
    EXPECT_EQ(Check(&tb.t), "");
    return bytes;
}

// Leaves n more chunks of page buffers to be had (negative: any) while it lives.
struct FailChunksT {
    explicit FailChunksT(int64_t n) { KS7_IoFailChunksAfter(n); }
    ~FailChunksT() { KS7_IoFailChunksAfter(-1); }
};

// Restores the bounds a test lowers, whatever happens.
struct BoundsT {
    ~BoundsT() {
        KS7_IoSetPendingLimit(0);
        KS7_ImageStoreSetBound(KS7_IMAGE_STORE_BYTES);
    }
};

}  // namespace

// Thousands of inserts with far more blocks than the cache holds: the cache writes dirty
// blocks back on eviction as always, yet nothing reaches the file before the close, which
// writes each page once, in runs of neighbouring pages, and syncs once.
TEST(WriteCosts, InsertsReachTheFileOnceAtClose) {
    constexpr int kRows = 6000;
    WcTableT tb;
    const KS7_IOSTATS io0 = KS7_IoStats();
    const KS7_CACHESTATS c0 = KS7_BlockCacheStats(&tb.t);
    tb.Insert(kRows, 1);
    ASSERT_GT(tb.t.blocksUsed, 4 * int32_t(KS7_CACHE_CAPACITY));
    const KS7_IOSTATS io1 = KS7_IoStats();
    const KS7_CACHESTATS c1 = KS7_BlockCacheStats(&tb.t);
    EXPECT_GT(c1.fileWrites - c0.fileWrites, uint64_t(kRows / 2)) << "evictions write dirty blocks back";
    EXPECT_EQ(io1.fileWrites - io0.fileWrites, 0u) << "no write reached the file before the close";
    EXPECT_EQ(io1.fileSyncs - io0.fileSyncs, 0u);
    EXPECT_GT(KS7_IoPendingPages(&tb.t), size_t(tb.t.blocksUsed) / 2);
    EXPECT_EQ(tb.Scan(), size_t(kRows)) << "reads see the pending pages";
    EXPECT_EQ(Check(&tb.t), "");

    const int32_t blocks = tb.t.blocksInFile;
    tb.Reopen();
    const KS7_IOSTATS io2 = KS7_IoStats();
    // The blocks, with those the cache still held dirty, and the zero blocks of growth are one
    // run of neighbouring pages (a write per IOV_MAX pages), then the header: the cache's
    // blocks take no writes of their own behind it (up to one per entry before).
    EXPECT_LE(io2.fileWrites - io1.fileWrites, uint64_t(blocks / IOV_MAX + 3));
    EXPECT_EQ(io2.fileSyncs - io1.fileSyncs, 1u);
    // The pages past the file's end take their room in one call before they are written,
    // which leaves the file's size to the writes: the header and the blocks, no more.
    EXPECT_EQ(io2.fileReserves - io1.fileReserves, TakesRoomPastTheEnd(tb.dir) ? 1u : 0u);
    // Each long run goes to the disk as soon as it is written, ahead of the sync: the runs of
    // IOV_MAX pages and a last one of at least 256.
    ASSERT_GE(blocks, 256);
    const uint64_t runs = uint64_t(blocks) / IOV_MAX, writeOuts = io2.fileWriteOuts - io1.fileWriteOuts;
    EXPECT_GE(writeOuts, std::max<uint64_t>(runs, 1));
    EXPECT_LE(writeOuts, runs + 1);
    EXPECT_EQ(std::filesystem::file_size(tb.path), uintmax_t(KS7_FIRST_BLOCK_OFFSET) + uintmax_t(blocks) * KS7_BLOCK_SIZE);
    EXPECT_EQ(KS7_IoPendingPages(&tb.t), 0u);
    EXPECT_EQ(tb.Scan(), size_t(kRows));
    EXPECT_EQ(Check(&tb.t), "");

    // A flush writes what is pending and syncs once; a flush with nothing pending writes
    // nothing but the header.
    tb.Insert(500, 100000);
    const KS7_IOSTATS io3 = KS7_IoStats();
    EXPECT_EQ(io3.fileWrites, io2.fileWrites);
    ASSERT_EQ(KS7_TblFlush(&tb.t), 0);
    const KS7_IOSTATS io4 = KS7_IoStats();
    EXPECT_GT(io4.fileWrites, io3.fileWrites);
    EXPECT_EQ(io4.fileSyncs - io3.fileSyncs, 1u);
    EXPECT_EQ(io4.fileReserves, io3.fileReserves) << "a few pages past the end take no room first";
    EXPECT_EQ(io4.fileWriteOuts, io3.fileWriteOuts) << "a few pages are left to the sync";
    EXPECT_EQ(KS7_IoPendingPages(&tb.t), 0u);
    ASSERT_EQ(KS7_TblFlush(&tb.t), 0);
    EXPECT_LE(KS7_IoStats().fileWrites - io4.fileWrites, 1u);
    tb.Reopen();
    EXPECT_EQ(tb.Scan(), size_t(kRows + 500));
    EXPECT_EQ(Check(&tb.t), "");
}

namespace {
// The sizes of a file, taken before every step that writes, syncs or removes a file.
std::string g_sizedPath;
std::vector<int64_t> g_sizes;
void NoteSize(uint64_t) {
    struct stat st;
    if (!g_sizedPath.empty() && ::stat(g_sizedPath.c_str(), &st) == 0) g_sizes.push_back(int64_t(st.st_size));
}
}  // namespace

// A close that writes more pages than two writes take: the file grows write by write, and
// each write that a further one follows ends at a page of the system's memory (so no page of
// the system is written by two of the writes). The table holds the model's rows after it.
TEST(WriteCosts, AClosesWritesEndAtPagesOfTheSystem) {
    WcTableT tb;
    for (uint32_t id = 1; tb.t.blocksInFile < 2 * IOV_MAX + 300 && id < 400000; id += 2000) tb.Insert(2000, id);
    ASSERT_GE(tb.t.blocksInFile, 2 * IOV_MAX + 300);
    const int64_t before = int64_t(std::filesystem::file_size(tb.path));
    g_sizedPath = tb.path;
    g_sizes.clear();
    KS7_IoSetEventHook(NoteSize);
    const std::vector<uint8_t> bytes = BytesAtACheckedClose(tb, tb.model.size());
    KS7_IoSetEventHook(nullptr);
    g_sizedPath.clear();
    ASSERT_FALSE(bytes.empty());
    const int64_t after = int64_t(bytes.size()), system = ::sysconf(_SC_PAGESIZE);
    ASSERT_GT(system, 0);
    // The sizes the writes left between the first and the last: where each write ended.
    std::vector<int64_t> ends;
    for (const int64_t s : g_sizes)
        if (s > before && s < after && (ends.empty() || s > ends.back())) ends.push_back(s);
    EXPECT_GE(ends.size(), 2u);
    for (const int64_t end : ends) EXPECT_EQ(end % system, 0) << "a write ends at byte " << end;
}

namespace {
// The writes to one descriptor, as the write hook sees them: place and length.
int g_watchedFd = -1;
std::vector<std::pair<int64_t, size_t>> g_writes;
void NoteWrite(int fd, int64_t offset, size_t bytes) {
    if (fd == g_watchedFd) g_writes.emplace_back(offset, bytes);
}
}  // namespace

// The drain of an exclusive handle's pending pages, for pages of the system of several sizes
// (whole numbers of pages or not, larger or smaller) and runs shorter and longer than one write
// takes, written in a shuffled order and partly twice: against a std::map model of the file's
// pages, each pending page reaches the file once with its last bytes, and no other page is
// written; each write is a run of at most IOV_MAX neighbouring pages; a write ends inside a
// run only where the run goes on past IOV_MAX pages, and there at the last page of the
// system's it reaches (IOV_MAX pages where it reaches none).
TEST(WriteCosts, ADrainWritesEachPageOnceInRunsCutAtPagesOfTheSystem) {
    const int64_t m = IOV_MAX;
    struct PatternT {
        const char* name;
        std::vector<std::pair<int64_t, int64_t>> runs;   // first page, pages
    };
    const PatternT patterns[] = {
        {"short runs", {{1, 3}, {9, 1}, {20, 7}}},
        {"one write's pages from page 0", {{0, m}}},
        {"one page more than a write from page 1", {{1, m + 1}}},
        {"three writes and some from page 3", {{3, 3 * m + 7}}},
        {"a long run, a gap, a longer run", {{5, m + 10}, {m + 40, 2 * m - 1}}},
        {"runs of a write and one page, one page apart", {{2, m + 1}, {m + 4, m + 2}}},
    };
    std::mt19937 g(5);
    for (const long system : {4096L, 16384L, 65536L, 3072L, 1024L, 512L, 6000L, 1000L}) {
        KS7_IoSetSystemPage(system);
        const int64_t cut = system > 1024 && system % 1024 == 0 ? system / 1024 : 1;
        for (const PatternT& pattern : patterns) {
            SCOPED_TRACE(testing::Message() << "system page " << system << ", " << pattern.name);
            TempDirC dir;
            const std::string path = dir.Path("D.X01");
            KS7_TABLE t;
            t.file = KS7_IoCreate(&t, path.c_str());
            ASSERT_GE(t.file, 0);
            std::vector<int64_t> pages;
            for (const auto& [first, count] : pattern.runs)
                for (int64_t p = first; p < first + count; ++p) pages.push_back(p);
            std::shuffle(pages.begin(), pages.end(), g);
            pages.insert(pages.end(), pages.begin(), pages.begin() + std::ptrdiff_t(pages.size() / 4));
            std::map<int64_t, std::vector<uint8_t>> model;
            for (size_t i = 0; i < pages.size(); ++i) {
                std::vector<uint8_t> bytes(KS7_BLOCK_SIZE);
                for (size_t b = 0; b < bytes.size(); b += 8) {
                    const uint64_t word = uint64_t(pages[i]) << 32 | uint64_t(i) << 12 | b;
                    std::memcpy(bytes.data() + b, &word, 8);
                }
                ASSERT_EQ(KS7_IoWrite(&t, pages[i] * KS7_BLOCK_SIZE, bytes.data(), KS7_BLOCK_SIZE), 0);
                model[pages[i]] = bytes;
            }
            ASSERT_EQ(KS7_IoPendingPages(&t), model.size()) << "pages went to the file before the drain";
            g_watchedFd = t.file;
            g_writes.clear();
            KS7_IoSetWriteHook(NoteWrite);
            const int32_t closed = KS7_IoClose(&t);
            KS7_IoSetWriteHook(nullptr);
            ASSERT_EQ(closed, 0);
            std::map<int64_t, int> written;   // page: writes that took it
            for (size_t w = 0; w < g_writes.size(); ++w) {
                const auto [offset, bytes] = g_writes[w];
                ASSERT_EQ(offset % KS7_BLOCK_SIZE, 0);
                ASSERT_EQ(bytes % KS7_BLOCK_SIZE, 0u);
                const int64_t first = offset / KS7_BLOCK_SIZE, count = int64_t(bytes / KS7_BLOCK_SIZE);
                ASSERT_GT(count, 0);
                EXPECT_LE(count, m) << "write " << w;
                for (int64_t p = first; p < first + count; ++p) {
                    EXPECT_TRUE(model.count(p)) << "page " << p << " is written and was not pending";
                    ++written[p];
                }
                const int64_t after = first + count;
                const bool goesOn = w + 1 < g_writes.size() && g_writes[w + 1].first == after * KS7_BLOCK_SIZE;
                if (!goesOn) {
                    EXPECT_FALSE(model.count(after)) << "write " << w << " ends inside a run at page " << after;
                    continue;
                }
                const int64_t reach = (first + m) / cut * cut;   // the last page of the system's in reach
                if (reach > first)
                    EXPECT_EQ(after, reach) << "write " << w << " from page " << first;
                else
                    EXPECT_EQ(count, m) << "write " << w << " from page " << first;
            }
            for (const auto& [p, bytes] : model) EXPECT_EQ(written[p], 1) << "page " << p;
            EXPECT_EQ(written.size(), model.size());
            const std::vector<uint8_t> file = ReadFile(path);
            ASSERT_EQ(int64_t(file.size()), (model.rbegin()->first + 1) * KS7_BLOCK_SIZE);
            const std::vector<uint8_t> zeros(KS7_BLOCK_SIZE);
            for (int64_t p = 0; p * KS7_BLOCK_SIZE < int64_t(file.size()); ++p) {
                const auto it = model.find(p);
                const uint8_t* want = it == model.end() ? zeros.data() : it->second.data();
                EXPECT_EQ(std::memcmp(file.data() + p * KS7_BLOCK_SIZE, want, KS7_BLOCK_SIZE), 0) << "page " << p;
            }
        }
    }
    KS7_IoSetSystemPage(0);
}

namespace {

uint64_t g_reservesBefore = 0;
// Ends the process at the first step that writes after a drain took room past a file's end.
void KillAfterReserve(uint64_t) {
    if (KS7_IoStats().fileReserves > g_reservesBefore) ::kill(::getpid(), SIGKILL);
}

}  // namespace

// A close killed right after it took the room of its blocks past the file's end leaves the
// file's size as it was. The room left taken changes nothing a later open reads or writes:
// the same inserts and close in a fresh open leave the bytes of a file that never saw the
// failed close.
TEST(WriteCosts, RoomLeftTakenByAFailedCloseChangesNoByteOrSize) {
    constexpr int kRows = 6000;
    WcTableT a;
    if (!TakesRoomPastTheEnd(a.dir)) GTEST_SKIP() << "the file system takes no room past a file's end";
    const uintmax_t created = std::filesystem::file_size(a.path);
    const pid_t pid = ::fork();
    if (pid == 0) {
        a.Insert(kRows, 1);
        g_reservesBefore = KS7_IoStats().fileReserves;
        KS7_IoSetEventHook(KillAfterReserve);
        ::_exit(KS7_TblClose(&a.t) == 0 ? 7 : 8);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << "the close took no room first: " << st;
    EXPECT_EQ(std::filesystem::file_size(a.path), created);
    struct stat fs;
    ASSERT_EQ(::stat(a.path.c_str(), &fs), 0);
    EXPECT_GE(uintmax_t(fs.st_blocks) * 512, created + 256u * KS7_BLOCK_SIZE) << "the room taken stays past the end";

    // A fresh open of the file writes the child's rows again (the parent's generator is where
    // the child's started), and so does a table that never failed.
    a.Reopen();
    a.Insert(kRows, 1);
    a.Reopen();
    WcTableT b;
    b.Reopen();
    b.Insert(kRows, 1);
    b.Reopen();
    EXPECT_TRUE(TableBytes(a.path) == TableBytes(b.path)) << "the room left taken changed the file";
    EXPECT_EQ(a.Scan(), size_t(kRows));
    EXPECT_EQ(Check(&a.t), "");
}

// A close flushes the table's blocks and then ends its update, and in write modes 1-3 both
// asked for a sync: the second found nothing written since the first. Each write mode's close
// syncs the file once (the pending pages and the header reach it first), a close right after
// a flush syncs again only for the header the close writes, and a flush between another
// file's writes still syncs. A fresh process then reads every row as the model holds it.
TEST(WriteCosts, ACloseSyncsTheFileOnce) {
    for (int32_t mode : {0, 1, 3}) {
        SCOPED_TRACE(mode);
        WcTableT tb;
        ASSERT_EQ(KS7_TblSetWriteMode(&tb.t, mode), 0);
        tb.Insert(600, 1);
        const KS7_IOSTATS io0 = KS7_IoStats();
        ASSERT_EQ(KS7_TblClose(&tb.t), 0);
        const KS7_IOSTATS io1 = KS7_IoStats();
        EXPECT_EQ(io1.fileSyncs - io0.fileSyncs, 1u);
        EXPECT_GE(io1.fileWrites - io0.fileWrites, 1u);  // at least the header

        // Flushed, then closed: the close's header is a write after the flush's sync.
        ASSERT_EQ(KS7_TblOpenWithBuffer(&tb.t, tb.path.c_str(), tb.buf, sizeof tb.buf, 'E', 2, kWcDefs), 0);
        ASSERT_EQ(KS7_TblSetWriteMode(&tb.t, mode), 0);
        tb.Insert(300, 100000);
        ASSERT_EQ(KS7_TblFlush(&tb.t), 0);
        const KS7_IOSTATS io2 = KS7_IoStats();
        ASSERT_EQ(KS7_TblClose(&tb.t), 0);
        const KS7_IOSTATS io3 = KS7_IoStats();
        EXPECT_EQ(io3.fileSyncs - io2.fileSyncs, io3.fileWrites > io2.fileWrites ? 1u : 0u);

        // A sync of the file with nothing written since its last one is left out; with
        // another file written since, it is not (the rule knows no file of its own).
        ASSERT_EQ(KS7_TblOpenWithBuffer(&tb.t, tb.path.c_str(), tb.buf, sizeof tb.buf, 'E', 2, kWcDefs), 0);
        ASSERT_EQ(KS7_TblSetWriteMode(&tb.t, mode), 0);
        tb.Insert(10, 200000);
        ASSERT_EQ(KS7_TblFlush(&tb.t), 0);
        const KS7_IOSTATS io4 = KS7_IoStats();
        ASSERT_EQ(KS7_IoFlush(&tb.t), 0);
        EXPECT_EQ(KS7_IoStats().fileSyncs, io4.fileSyncs);
        {
            WcTableT other;
            other.Insert(5, 1);
            ASSERT_EQ(KS7_TblFlush(&other.t), 0);
        }
        const KS7_IOSTATS io5 = KS7_IoStats();
        ASSERT_EQ(KS7_IoFlush(&tb.t), 0);
        EXPECT_EQ(KS7_IoStats().fileSyncs - io5.fileSyncs, 1u);
        ASSERT_EQ(KS7_TblClose(&tb.t), 0);

        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            KS7_TABLE fresh;
            uint8_t buf[4096];
            if (KS7_TblOpenWithBuffer(&fresh, tb.path.c_str(), buf, sizeof buf, 'E', 1, kWcDefs) != 0) ::_exit(2);
            WcRow got;
            WcFieldsT f(got);
            auto it = tb.model.begin();
            int32_t r = KS7_TblStep(&fresh, 1, 3);
            for (; r == 0 && it != tb.model.end(); r = KS7_TblStep(&fresh, 1, 1), ++it) {
                if (KS7_TblReadCurrent(&fresh, f.f) != 0) ::_exit(3);
                if (std::strcmp(got.name, it->second.name) != 0 || got.code != it->second.code ||
                    got.x != it->second.x)
                    ::_exit(4);
            }
            ::_exit(r != 0 && it == tb.model.end() ? 0 : 5);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        ASSERT_EQ(KS7_TblOpenWithBuffer(&tb.t, tb.path.c_str(), tb.buf, sizeof tb.buf, 'E', 2, kWcDefs), 0);
    }
}

// A sync is left out only when nothing reached a file since the last one: a sync that failed
// is made again at the next flush, and bytes written into the file through a plain-file
// descriptor of its own are synced by the table's next flush.
TEST(WriteCosts, AFlushSyncsAgainAfterAFailedSyncOrAPlainWriteOfTheFile) {
    enum class ChangeT { FailedSync, PlainWrite };
    for (ChangeT change : {ChangeT::FailedSync, ChangeT::PlainWrite}) {
        SCOPED_TRACE(int(change));
        WcTableT tb;
        ASSERT_EQ(KS7_TblSetWriteMode(&tb.t, 1), 0);
        tb.Insert(200, 1);
        ASSERT_EQ(KS7_TblFlush(&tb.t), 0);
        const KS7_IOSTATS io0 = KS7_IoStats();
        ASSERT_EQ(KS7_IoFlush(&tb.t), 0);
        ASSERT_EQ(KS7_IoStats().fileSyncs, io0.fileSyncs) << "nothing written since the sync";
        if (change == ChangeT::FailedSync) {
            // The header's first bytes written again as they are, then a sync that fails:
            // the table's descriptor names a pipe for it, which cannot be synced.
            uint8_t head[16];
            ASSERT_EQ(KS7_IoRead(&tb.t, 0, head, sizeof head), 0);
            ASSERT_EQ(KS7_IoWrite(&tb.t, 0, head, sizeof head), 0);
            const int saved = ::dup(tb.t.file);
            int pipeFds[2];
            ASSERT_EQ(::pipe(pipeFds), 0);
            ASSERT_GE(::dup2(pipeFds[0], tb.t.file), 0);
            EXPECT_NE(KS7_IoFlush(&tb.t), 0);
            ASSERT_GE(::dup2(saved, tb.t.file), 0);
            ::close(saved);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
        } else {
            // The first page written again, as it is, through a descriptor of the file's own.
            uint8_t page[KS7_BLOCK_SIZE];
            const int fd = ::open(tb.path.c_str(), O_RDWR);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pread(fd, page, sizeof page, 0), ssize_t(sizeof page));
            EXPECT_EQ(KS7_FileWrite(fd, page, sizeof page), 0);
            ::close(fd);
        }
        const KS7_IOSTATS io1 = KS7_IoStats();
        ASSERT_EQ(KS7_IoFlush(&tb.t), 0);
        EXPECT_EQ(KS7_IoStats().fileSyncs - io1.fileSyncs, 1u);
        tb.Reopen();
        EXPECT_EQ(tb.Scan(), tb.model.size());
        EXPECT_EQ(Check(&tb.t), "");
    }
}

// With no clean images kept and a small bound on the pages held, blocks come back through
// the file and the pending pages laid over it, and the bound writes the pages early: every
// record reads back as inserted, before and after the close. With the images kept, the
// pages lent to them do not count against the bound: more of them wait than it allows, and
// none is written early.
TEST(WriteCosts, PendingPagesUnderSmallBoundsReadBackWhole) {
    BoundsT restore;
    struct CaseT {
        size_t limit;
        uint64_t imageBytes;
    } cases[] = {{64, 0}, {1, 0}, {100, KS7_IMAGE_STORE_BYTES}, {0, 0}};
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.limit);
        KS7_IoSetPendingLimit(c.limit);
        KS7_ImageStoreSetBound(c.imageBytes);
        WcTableT tb;
        const KS7_IOSTATS io0 = KS7_IoStats();
        tb.Insert(3000, 1);
        if (c.limit > 0) {
            EXPECT_LE(KS7_IoPendingBounded(&tb.t), c.limit);
            EXPECT_LE(KS7_IoPendingBuffers(&tb.t), c.limit);
            if (c.imageBytes == 0) {
                EXPECT_LE(KS7_IoPendingPages(&tb.t), c.limit);
                EXPECT_GT(KS7_IoStats().fileWrites, io0.fileWrites) << "the bound wrote pages early";
            } else {
                EXPECT_GT(KS7_IoPendingPages(&tb.t), 2 * c.limit) << "lent pages counted against the bound";
                EXPECT_EQ(KS7_IoStats().fileWrites, io0.fileWrites) << "lent pages written early";
            }
        }
        EXPECT_EQ(tb.Scan(), size_t(3000));
        EXPECT_EQ(Check(&tb.t), "");
        tb.Reopen();
        EXPECT_EQ(tb.Scan(), size_t(3000));
        EXPECT_EQ(Check(&tb.t), "");
    }
}

// An epoch begins with what the handle kept pending on disk, beneath the journal: a rollback
// takes the table back to exactly the rows from before the epoch.
TEST(WriteCosts, JournalEpochBeginsWithThePendingPagesOnDisk) {
    WcTableT tb;
    tb.Insert(2000, 1);
    ASSERT_GT(KS7_IoPendingPages(&tb.t), 0u);
    const std::map<std::string, WcRow> before = tb.model;
    KS7_JOURNAL* j = KS7_JournalOpen(tb.dir.Path("W.XJN"), {{tb.path}});
    ASSERT_NE(j, nullptr);
    ASSERT_EQ(KS7_JournalBegin(j, KS7_SYNC_NONE), 0);
    EXPECT_EQ(KS7_IoPendingPages(&tb.t), 0u);
    tb.Insert(1500, 50000);
    EXPECT_EQ(KS7_IoPendingPages(&tb.t), 0u) << "inside the epoch the overlay holds the writes";
    ASSERT_EQ(KS7_JournalRollback(j), 0);
    KS7_JournalClose(j);
    tb.model = before;
    EXPECT_EQ(tb.Scan(), before.size());
    EXPECT_EQ(Check(&tb.t), "");
    tb.Reopen();
    EXPECT_EQ(tb.Scan(), before.size());
    EXPECT_EQ(Check(&tb.t), "");
}

// A block the cache writes back keeps its clean image, which takes the new bytes where it
// lies instead of being let go by the write and kept anew; and a look-up in the index of
// images reads at most the image of its own block (the index tells blocks apart by itself),
// so that a miss of the cache costs one image read, not one per place its probe passes.
// Every row reads back as inserted, before and after the close, with pages written early
// by a small bound as well.
TEST(WriteCosts, WriteBacksRefreshTheirImagesAndLookUpsReadOneImage) {
    BoundsT restore;
    struct CaseT {
        const char* what;
        size_t pendingLimit;   // 0: the default
    } cases[] = {{"default bound on pending pages", 0}, {"pages written early", 64}};
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.what);
        KS7_IoSetPendingLimit(c.pendingLimit);
        WcTableT tb;
        const KS7_CACHESTATS c0 = KS7_BlockCacheStats(&tb.t);
        const KS7_IMAGESTORESTATS s0 = KS7_ImageStoreStats();
        tb.Insert(6000, 1);
        const KS7_CACHESTATS c1 = KS7_BlockCacheStats(&tb.t);
        const KS7_IMAGESTORESTATS s1 = KS7_ImageStoreStats();
        const uint64_t writeBacks = c1.fileWrites - c0.fileWrites, finds = s1.finds - s0.finds;
        ASSERT_GT(writeBacks, 3000u) << "evictions write dirty blocks back";
        EXPECT_EQ(s1.forgotten - s0.forgotten, 0u) << "no write-back lets its image go";
        EXPECT_GT(finds, writeBacks);
        EXPECT_LE(s1.slotReads - s0.slotReads, finds);
        std::printf("%-32s %llu write-backs, %llu look-ups reading %llu images, %llu images let go\n", c.what,
                    static_cast<unsigned long long>(writeBacks), static_cast<unsigned long long>(finds),
                    static_cast<unsigned long long>(s1.slotReads - s0.slotReads),
                    static_cast<unsigned long long>(s1.forgotten - s0.forgotten));
        EXPECT_EQ(tb.Scan(), tb.model.size());
        EXPECT_EQ(Check(&tb.t), "");
        tb.Reopen();
        EXPECT_EQ(tb.Scan(), tb.model.size());
        EXPECT_EQ(Check(&tb.t), "");
    }
}

// The growth of an exclusive table waits in memory as pages of zeros that take no buffer
// (a page takes one when the cache writes a block over it), so the pending pages copy
// exactly the write-backs that keep no image, and a write-back that keeps one lends it (the
// page reads the image where it lies and holds no buffer: it takes one only when the image
// takes its bytes back); the chunks of page buffers a close lets go serve the next pages
// instead of being allocated (and their memory faulted in) again. Grown blocks not yet
// written read as zeros through the handle and on disk, and every row reads back as
// inserted.
TEST(WriteCosts, GrowthTakesNoPageBuffersAndClosedChunksServeAgain) {
    constexpr int kRows = 4000;
    BoundsT restore;
    struct CaseT {
        const char* what;
        uint64_t imageBytes;
        bool lends;
    } cases[] = {{"images kept", KS7_IMAGE_STORE_BYTES, true}, {"no images", 0, false}};
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.what);
        KS7_ImageStoreSetBound(c.imageBytes);
        WcTableT tb;
        const KS7_PENDINGSTATS p0 = KS7_IoPendingStats();
        const KS7_CACHESTATS c0 = KS7_BlockCacheStats(&tb.t);
        const KS7_IMAGESTORESTATS s0 = KS7_ImageStoreStats();
        tb.Insert(kRows, 1);
        const KS7_PENDINGSTATS p1 = KS7_IoPendingStats();
        const KS7_CACHESTATS c1 = KS7_BlockCacheStats(&tb.t);
        const KS7_IMAGESTORESTATS s1 = KS7_ImageStoreStats();
        if (c.lends) EXPECT_GT(s1.finds - s0.finds, uint64_t(kRows));
        EXPECT_EQ(s1.slotReads, s0.slotReads) << "the index alone tells the images apart";
        ASSERT_GT(tb.t.blocksInFile, 4 * int32_t(KS7_CACHE_CAPACITY));
        EXPECT_GE(p1.zeroPages - p0.zeroPages, uint64_t(tb.t.blocksInFile - 20)) << "every grown block";
        const uint64_t writeBacks = c1.fileWrites - c0.fileWrites;
        EXPECT_EQ(p1.pageCopies - p0.pageCopies, c.lends ? 0 : writeBacks)
            << "only write-backs without an image are copied";
        EXPECT_EQ(p1.pagesLent - p0.pagesLent, c.lends ? writeBacks : 0) << "write-backs with an image lend it";
        ASSERT_GT(tb.t.blocksInFile, tb.t.blocksUsed);
        uint8_t grown[KS7_BLOCK_SIZE];
        std::memset(grown, 0xAB, sizeof grown);
        ASSERT_EQ(KS7_IoRead(&tb.t, KS7_FIRST_BLOCK_OFFSET + int64_t(KS7_BLOCK_SIZE) * (tb.t.blocksInFile - 1),
                             grown, sizeof grown),
                  0);
        EXPECT_EQ(std::count(grown, grown + sizeof grown, 0), std::ptrdiff_t(sizeof grown))
            << "a grown block reads as zeros";
        EXPECT_EQ(tb.Scan(), size_t(kRows));
        EXPECT_EQ(Check(&tb.t), "");

        // Half as many rows again after the close: their pages fit in the chunks let go.
        tb.Reopen();
        const KS7_PENDINGSTATS p2 = KS7_IoPendingStats();
        tb.Insert(kRows / 2, 100000);
        if (c.lends)
            EXPECT_EQ(KS7_IoPendingBuffers(&tb.t), 0u) << "lent pages hold buffers";
        else
            EXPECT_GT(KS7_IoPendingBuffers(&tb.t), 0u) << "the pages need chunks";
        EXPECT_EQ(KS7_IoPendingStats().chunksAllocated, p2.chunksAllocated);
        tb.Reopen();
        EXPECT_EQ(tb.Scan(), size_t(kRows + kRows / 2));
        EXPECT_EQ(Check(&tb.t), "");

        // On disk the file is as long as its header says, and its grown blocks not yet used
        // hold zeros.
        const int64_t used = tb.t.blocksUsed, inFile = tb.t.blocksInFile;
        ASSERT_GT(inFile, used);
        ASSERT_EQ(KS7_TblClose(&tb.t), 0);
        const std::vector<uint8_t> bytes = ReadFile(tb.path);
        ASSERT_EQ(int64_t(bytes.size()), KS7_FIRST_BLOCK_OFFSET + int64_t(KS7_BLOCK_SIZE) * inFile);
        const auto grownFrom = bytes.begin() + std::ptrdiff_t(KS7_FIRST_BLOCK_OFFSET + KS7_BLOCK_SIZE * used);
        EXPECT_EQ(std::count(grownFrom, bytes.end(), 0), bytes.end() - grownFrom);
        ASSERT_EQ(KS7_TblOpenWithBuffer(&tb.t, tb.path.c_str(), tb.buf, sizeof tb.buf, 'E', 2, kWcDefs), 0);
    }
}

// A pending page that reads the image of its block gets a copy of its own before that image
// changes for another block or goes: when the clock of a small store takes the image's slot,
// when a bound lowered under it lets every image go, and when pages go to the file early
// (under a small bound on the pages held) while others stay lent. The same rows give the
// same file in every case, byte for byte, and read back as inserted; the copies are exactly
// the pages taken back, none while the images stay; the page buffers never outnumber the
// pages held. A page written again while it still reads its image stays lent as it was
// (only while images are kept), and in every case the file is the same.
TEST(WriteCosts, LentPagesAreTakenBackBeforeTheirImagesGo) {
    constexpr int kRows = 5000;
    BoundsT restore;
    struct CaseT {
        const char* what;
        uint64_t imageBytes;      // the store's bound while inserting
        uint64_t lowerTo;         // the bound after half the rows (UINT64_MAX: unchanged)
        size_t pendingLimit;      // 0: the default
        bool lendsAll;            // every write-back lends its image
        bool copies;              // pages are copied (taken back, or written without an image)
    } cases[] = {
        {"images kept", KS7_IMAGE_STORE_BYTES, UINT64_MAX, 0, true, false},
        {"no images (every page copied)", 0, UINT64_MAX, 0, false, true},
        {"a small store's clock takes lent images", 200u << 10, UINT64_MAX, 0, true, true},
        {"the bound lowered under lent images", KS7_IMAGE_STORE_BYTES, 0, 0, false, true},
        {"pages written early beside lent ones", KS7_IMAGE_STORE_BYTES, UINT64_MAX, 64, true, false},
    };
    std::vector<uint8_t> first;
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.what);
        KS7_ImageStoreSetBound(c.imageBytes);
        KS7_IoSetPendingLimit(c.pendingLimit);
        std::vector<uint8_t> bytes;
        {
            WcTableT tb;
            const KS7_PENDINGSTATS p0 = KS7_IoPendingStats();
            const KS7_CACHESTATS c0 = KS7_BlockCacheStats(&tb.t);
            tb.Insert(kRows / 2, 1);
            if (c.lowerTo != UINT64_MAX) KS7_ImageStoreSetBound(c.lowerTo);
            tb.Insert(kRows / 2, 100000);
            const KS7_PENDINGSTATS p1 = KS7_IoPendingStats();
            const uint64_t writeBacks = KS7_BlockCacheStats(&tb.t).fileWrites - c0.fileWrites;
            const uint64_t copies = p1.pageCopies - p0.pageCopies, lent = p1.pagesLent - p0.pagesLent;
            const uint64_t relends = p1.relends - p0.relends;
            ASSERT_GT(writeBacks, uint64_t(kRows / 2));
            EXPECT_GE(lent + copies, writeBacks) << "every write-back lends or copies";
            // A leaf edited again in its image finds its page lent already (where no take-back
            // came between): the lending stands, counted as one.
            EXPECT_LE(relends, lent);
            if (c.imageBytes == 0)
                EXPECT_EQ(relends, 0u) << "no image, no lending";
            else
                EXPECT_GT(relends, 0u) << "no page was found lent already";
            EXPECT_LE(KS7_IoPendingBuffers(&tb.t), KS7_IoPendingPages(&tb.t)) << "page buffers beyond the pages held";
            if (c.lendsAll)
                EXPECT_EQ(lent, writeBacks);
            else
                EXPECT_LT(lent, writeBacks);
            if (c.copies)
                EXPECT_GT(copies, 0u);
            else
                EXPECT_EQ(copies, 0u);
            bytes = BytesAtACheckedClose(tb, kRows);
        }
        if (first.empty())
            first = bytes;
        else
            EXPECT_TRUE(bytes == first) << "the file differs from the one of the first case";
    }
}

// A small store lends and takes back the same pages again and again (its clock takes the
// images of blocks the inserts read anew): a page lent gives its buffer back and a page
// taken back takes one of those given back first, so the memory of the pending pages stays
// bounded by the pages held however many such rounds there are.
TEST(WriteCosts, TakeBacksReuseTheirPagesBuffer) {
    BoundsT restore;
    KS7_ImageStoreSetBound(200u << 10);
    WcTableT tb;
    const KS7_PENDINGSTATS p0 = KS7_IoPendingStats();
    tb.Insert(30000, 1);
    const KS7_PENDINGSTATS p1 = KS7_IoPendingStats();
    const size_t held = KS7_IoPendingPages(&tb.t);
    ASSERT_GT(p1.pageCopies - p0.pageCopies, 4 * held) << "pages are taken back many times over";
    EXPECT_LE(KS7_IoPendingBuffers(&tb.t), held) << "page buffers beyond the pages held";
    EXPECT_LE(64 * (p1.chunksAllocated - p0.chunksAllocated), held + 64) << "chunks beyond the pages held";
    EXPECT_EQ(tb.Scan(), size_t(30000));
    EXPECT_EQ(Check(&tb.t), "");
}

// A page taken back when a small store's clock takes its image gets a copy of its own while
// the pages that hold bytes of their own (and the pages of zeros) stay under their bound and
// a chunk of page buffers can be had; else the handle's pages go to the file, the page read
// where it lies. The bound holds after every insert, and however the pages went, the file
// is the one a store that keeps every image leaves, byte for byte, and reads back as
// inserted.
TEST(WriteCosts, TakeBacksCopyWithinTheBoundOrWriteThePagesOut) {
    constexpr int kRows = 5000;
    BoundsT restore;
    struct CaseT {
        const char* what;
        uint64_t imageBytes;
        size_t pendingLimit;     // 0: the default
        int64_t chunksLeft;      // chunks that can be had (negative: any)
        bool drains;             // take-backs write the pages out
        bool copies;             // take-backs copy
    } cases[] = {
        {"every image kept", KS7_IMAGE_STORE_BYTES, 0, -1, false, false},
        {"room for the copies", 200u << 10, 0, -1, false, true},
        {"a tiny bound", 200u << 10, 8, -1, true, true},
        {"a bound of one page (a copy only where none is held)", 200u << 10, 1, -1, true, true},
        {"no chunk to be had", 200u << 10, 0, 0, true, false},
        {"one chunk to be had", 200u << 10, 0, 1, true, true},
    };
    std::vector<uint8_t> first;
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.what);
        KS7_ImageStoreSetBound(c.imageBytes);
        KS7_IoSetPendingLimit(c.pendingLimit);
        const size_t limit = c.pendingLimit > 0 ? c.pendingLimit : 16384;
        std::vector<uint8_t> bytes;
        {
            WcTableT tb;
            const KS7_PENDINGSTATS p0 = KS7_IoPendingStats();
            size_t overBound = 0, overChunks = 0;
            {
                FailChunksT fail(c.chunksLeft);
                for (int i = 0; i < kRows; ++i) {
                    tb.Insert(1, uint32_t(1 + i * 7919 % kRows));
                    overBound += KS7_IoPendingBounded(&tb.t) > limit || KS7_IoPendingBuffers(&tb.t) > limit;
                    if (c.chunksLeft >= 0)
                        overChunks += KS7_IoPendingBuffers(&tb.t) > size_t(c.chunksLeft) * 64;
                }
            }
            const KS7_PENDINGSTATS p1 = KS7_IoPendingStats();
            EXPECT_EQ(overBound, 0u) << "inserts left more pages held than the bound";
            EXPECT_EQ(overChunks, 0u) << "page buffers beyond the chunks that could be had";
            EXPECT_EQ(p1.takeBackDrains > p0.takeBackDrains, c.drains) << p1.takeBackDrains - p0.takeBackDrains;
            EXPECT_EQ(p1.pageCopies > p0.pageCopies, c.copies) << p1.pageCopies - p0.pageCopies;
            bytes = BytesAtACheckedClose(tb, kRows);
        }
        if (first.empty())
            first = bytes;
        else
            EXPECT_TRUE(bytes == first) << "the file differs from the one of the first case";
    }
}

// A take-back that must write the pages out (no chunk of page buffers can be had, the
// pages held at their bound) and whose write fails (the file may not grow: a real EFBIG)
// keeps its image: the write over the image's block is refused, and the block reads its
// bytes through the handle still, also after another table's reads took slots of the store
// (a slot let go is taken first). Once the file may grow, the same write goes through, and
// the file at the close is byte for byte the one of a run without the failure.
TEST(WriteCosts, AFailedTakeBackKeepsItsImageAndRefusesTheWrite) {
    BoundsT restore;
    std::vector<uint8_t> want;
    {
        WcTableT ref;
        ref.Insert(600, 1);
        ASSERT_EQ(KS7_TblClose(&ref.t), 0);
        want = ReadFile(ref.path);
        ASSERT_EQ(KS7_TblOpenWithBuffer(&ref.t, ref.path.c_str(), ref.buf, sizeof ref.buf, 'E', 2, kWcDefs), 0);
    }
    WcTableT other;
    other.Insert(600, 100000);
    other.Reopen();   // its images go: its reads below take slots anew
    WcTableT tb;
    tb.Insert(600, 1);
    ASSERT_EQ(KS7_BlockWriteBackTable(&tb.t), 0);   // the blocks lend their images
    // The first block beyond the file's bytes on disk (the blocks of its creation).
    const int64_t size = int64_t(ReadFile(tb.path).size());
    const int64_t offset = KS7_FIRST_BLOCK_OFFSET + (size - KS7_FIRST_BLOCK_OFFSET + KS7_BLOCK_SIZE - 1) /
                                                        KS7_BLOCK_SIZE * KS7_BLOCK_SIZE;
    ASSERT_LT(offset, KS7_FIRST_BLOCK_OFFSET + int64_t(KS7_BLOCK_SIZE) * tb.t.blocksUsed);
    std::vector<uint8_t> before(KS7_BLOCK_SIZE), read(KS7_BLOCK_SIZE);
    ASSERT_EQ(KS7_IoRead(&tb.t, offset, before.data(), KS7_BLOCK_SIZE), 0);
    struct FileLimitT {
        struct rlimit was {};
        void (*handler)(int) = SIG_DFL;
        explicit FileLimitT(rlim_t bytes) {
            ::getrlimit(RLIMIT_FSIZE, &was);
            handler = ::signal(SIGXFSZ, SIG_IGN);
            const struct rlimit lim = {bytes, was.rlim_max};
            EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
        }
        ~FileLimitT() {
            ::setrlimit(RLIMIT_FSIZE, &was);
            ::signal(SIGXFSZ, handler);
            KS7_IoFailChunksAfter(-1);
        }
    };
    {
        FileLimitT limit{rlim_t(size)};
        KS7_IoFailChunksAfter(0);
        KS7_IoSetPendingLimit(1);
        const KS7_PENDINGSTATS p0 = KS7_IoPendingStats();
        EXPECT_NE(KS7_IoWrite(&tb.t, offset, before.data(), KS7_BLOCK_SIZE), 0) << "the write went through";
        EXPECT_GT(KS7_IoPendingStats().takeBackDrains, p0.takeBackDrains) << "no take-back wrote the pages out";
        EXPECT_EQ(int64_t(ReadFile(tb.path).size()), size) << "the file grew";
        ASSERT_EQ(KS7_IoRead(&tb.t, offset, read.data(), KS7_BLOCK_SIZE), 0);
        EXPECT_TRUE(read == before) << "the block reads other bytes";
        EXPECT_EQ(other.Scan(), other.model.size());
        ASSERT_EQ(KS7_IoRead(&tb.t, offset, read.data(), KS7_BLOCK_SIZE), 0);
        EXPECT_TRUE(read == before) << "the block reads other bytes after the other table's reads";
    }
    KS7_IoSetPendingLimit(0);
    EXPECT_EQ(KS7_IoWrite(&tb.t, offset, before.data(), KS7_BLOCK_SIZE), 0);
    EXPECT_EQ(tb.Scan(), tb.model.size());
    EXPECT_EQ(Check(&tb.t), "");
    ASSERT_EQ(KS7_TblClose(&tb.t), 0);
    EXPECT_TRUE(ReadFile(tb.path) == want) << "the file differs from the one of a run without the failure";
    ASSERT_EQ(KS7_TblOpenWithBuffer(&tb.t, tb.path.c_str(), tb.buf, sizeof tb.buf, 'E', 2, kWcDefs), 0);
    EXPECT_EQ(tb.Scan(), tb.model.size());
}

// A page lent at the file layer reads the bytes of its image where they lie until the image
// takes it back; written again from the same image while still lent, the lending stands
// (counted as one that stood); written again after a take-back or a drain, or from another
// image, it is lent anew. The pages are images of this test's own at a block behind the
// table's, on the exclusive handle's real file: what the handle reads there and what the file
// holds after the pages are drained are the bytes of the last write or of the image a page
// still reads (the oracle of each case), and a take-back by an image the page no longer reads
// changes nothing.
TEST(WriteCosts, PagesWrittenAgainReadTheirLastBytes) {
    struct OpT {
        char op;        // 'W': fill the image and write it lent, 'E': fill the image alone,
                        // 'T': the image takes its page back, 'D': the handle's pages drain
        int image;      // 0 or 1
        uint8_t fill;
    };
    struct CaseT {
        const char* what;
        std::vector<OpT> ops;
        uint64_t relends;   // writes whose lending stood
        uint8_t reads;      // the byte the page reads at the end
    } cases[] = {
        {"written again while lent", {{'W', 0, 1}, {'W', 0, 2}}, 1, 2},
        {"edited in its image while lent", {{'W', 0, 1}, {'E', 0, 3}}, 0, 3},
        {"written again while lent, then edited", {{'W', 0, 1}, {'W', 0, 2}, {'E', 0, 4}}, 1, 4},
        {"taken back, then edited without a write", {{'W', 0, 1}, {'T', 0, 0}, {'E', 0, 3}}, 0, 1},
        {"taken back, its image's place written again", {{'W', 0, 1}, {'T', 0, 0}, {'W', 0, 2}}, 0, 2},
        {"taken back, written again, edited", {{'W', 0, 1}, {'T', 0, 0}, {'W', 0, 2}, {'E', 0, 5}}, 0, 5},
        {"taken back, written from another image", {{'W', 0, 1}, {'T', 0, 0}, {'W', 1, 2}}, 0, 2},
        {"written from another image while lent", {{'W', 0, 1}, {'W', 1, 2}, {'T', 0, 0}, {'E', 1, 6}}, 0, 6},
        {"drained, written again", {{'W', 0, 1}, {'D', 0, 0}, {'W', 0, 2}, {'E', 0, 7}}, 0, 7},
        {"drained, edited without a write", {{'W', 0, 1}, {'D', 0, 0}, {'E', 0, 3}}, 0, 1},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> images[2] = {std::vector<uint8_t>(KS7_BLOCK_SIZE), std::vector<uint8_t>(KS7_BLOCK_SIZE)};
        const std::vector<uint8_t> beside(KS7_BLOCK_SIZE, 9);
        WcTableT tb;
        const int64_t offset = KS7_FIRST_BLOCK_OFFSET + int64_t(KS7_BLOCK_SIZE) * (tb.t.blocksInFile + 8);
        // A page of its own lent first beside the block: the handle has pages pending, as
        // the writes of its cache leave it.
        bool besideLent = false;
        ASSERT_EQ(KS7_IoWriteLent(&tb.t, offset + KS7_BLOCK_SIZE, beside.data(), &besideLent), 0);
        const uint64_t relends0 = KS7_IoPendingStats().relends;
        for (const OpT& op : c.ops) {
            std::vector<uint8_t>& image = images[op.image];
            switch (op.op) {
            case 'W': {
                std::fill(image.begin(), image.end(), op.fill);
                bool lent = false;
                ASSERT_EQ(KS7_IoWriteLent(&tb.t, offset, image.data(), &lent), 0);
                EXPECT_TRUE(lent);
                break;
            }
            case 'E': std::fill(image.begin(), image.end(), op.fill); break;
            case 'T': KS7_IoTakeBack(&tb.t, tb.t.fileGen, offset, image.data()); break;
            default: ASSERT_EQ(KS7_IoDrain(&tb.t), 0);
            }
        }
        EXPECT_EQ(KS7_IoPendingStats().relends - relends0, c.relends);
        const std::vector<uint8_t> want(KS7_BLOCK_SIZE, c.reads);
        std::vector<uint8_t> read(KS7_BLOCK_SIZE);
        ASSERT_EQ(KS7_IoRead(&tb.t, offset, read.data(), KS7_BLOCK_SIZE), 0);
        EXPECT_EQ(read, want) << "the handle reads other bytes";
        ASSERT_EQ(KS7_IoDrain(&tb.t), 0);
        const std::vector<uint8_t> file = ReadFile(tb.path);
        ASSERT_GE(int64_t(file.size()), offset + KS7_BLOCK_SIZE);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), file.begin() + std::ptrdiff_t(offset)))
            << "the file holds other bytes";
    }
}

// Writes of many pages at once (the growth of a file, a run of blocks) by two handles in
// turn, against a model of each file: far past the file's end and over pages the handle
// holds already, as copies and as zeros. After every write each handle holds exactly the
// pages written since its last drain (a write that brings the process's pages to the bound
// drains them once it is whole, never midway; one whose pages cannot all be kept goes to
// the file at once with those kept before it), is as long as the model, and reads the
// model's bytes; after a drain each file holds the model's bytes.
TEST(WriteCosts, WritesOfManyPagesKeepWhatAModelOfTheFilesHolds) {
    constexpr int64_t kPage = KS7_BLOCK_SIZE;
    BoundsT restore;
    struct CaseT {
        const char* what;
        size_t limit;     // pages the process may hold (0: the default)
        int64_t chunks;   // chunks of page buffers to be had (negative: any)
    } cases[] = {
        {"the default bound", 0, -1},
        {"a small bound crossed within writes", 40, -1},
        {"chunks that run out within a write", 0, 1},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.what);
        KS7_IoSetPendingLimit(c.limit);
        WcTableT tables[2];
        struct ModelT {
            std::vector<uint8_t> bytes;   // the file as it must read
            std::set<int64_t> pending;    // the pages the handle holds
            std::set<int64_t> known;      // pages written or in the file at the start
            int64_t base = 0;             // the first page the test writes
        } model[2];
        for (int h = 0; h < 2; ++h) {
            ASSERT_EQ(KS7_IoDrain(&tables[h].t), 0);
            ASSERT_EQ(KS7_IoPendingPages(&tables[h].t), 0u);
            model[h].bytes = ReadFile(tables[h].path);
            ASSERT_EQ(model[h].bytes.size() % kPage, 0u);
            for (int64_t pg = 0; pg < int64_t(model[h].bytes.size()) / kPage; ++pg) model[h].known.insert(pg);
            model[h].base = int64_t(model[h].bytes.size()) / kPage + 4;
        }
        std::mt19937 g(23);
        uint64_t atOnce = 0;
        const uint64_t boundDrains0 = KS7_IoPendingStats().boundDrains;
        {
            FailChunksT fail(c.chunks);
            for (int step = 0; step < 240; ++step) {
                const int h = (step / 3 + step) % 2;   // runs of one handle and turns
                ModelT& m = model[h];
                int64_t first = m.base + int64_t(g() % 400);
                if (step % 40 == 39) first += 3000 + int64_t(g() % 2000);   // far past the slots
                const int64_t count = 1 + int64_t(g() % (step % 5 == 0 ? 130 : 24));
                const bool zeros = g() % 3 == 0;
                std::vector<uint8_t> bytes(size_t(count * kPage), 0);
                if (!zeros)
                    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(1 + (step * 131 + i / kPage * 7 + i) % 251);
                const uint64_t atOnce0 = KS7_IoPendingStats().writtenAtOnce;
                const int64_t offset = first * kPage;
                ASSERT_EQ(zeros ? KS7_IoWriteZeros(&tables[h].t, offset, bytes.data(), uint32_t(bytes.size()))
                                : KS7_IoWrite(&tables[h].t, offset, bytes.data(), uint32_t(bytes.size())),
                          0)
                    << step;
                if (m.bytes.size() < size_t(offset) + bytes.size()) m.bytes.resize(size_t(offset) + bytes.size(), 0);
                std::copy(bytes.begin(), bytes.end(), m.bytes.begin() + std::ptrdiff_t(offset));
                for (int64_t pg = first; pg < first + count; ++pg) m.known.insert(pg);
                if (KS7_IoPendingStats().writtenAtOnce != atOnce0) {
                    ++atOnce;
                    m.pending.clear();   // the pages kept before it went first
                } else {
                    for (int64_t pg = first; pg < first + count; ++pg) m.pending.insert(pg);
                    const size_t limit = c.limit > 0 ? c.limit : 16384;
                    if (model[0].pending.size() + model[1].pending.size() >= limit) {
                        m.pending.clear();
                        if (model[0].pending.size() + model[1].pending.size() >= limit / 2)
                            model[0].pending.clear(), model[1].pending.clear();
                    }
                }
                for (int k = 0; k < 2; ++k) {
                    ASSERT_EQ(KS7_IoPendingPages(&tables[k].t), model[k].pending.size()) << "step " << step << ", handle " << k;
                    ASSERT_EQ(KS7_IoSize(&tables[k].t), int64_t(model[k].bytes.size())) << "step " << step << ", handle " << k;
                }
                // The pages written and their neighbours read as the model holds them.
                std::vector<uint8_t> read(static_cast<size_t>(kPage));
                for (int64_t pg = std::max<int64_t>(0, first - 2); pg < first + count + 2; ++pg) {
                    if (!m.known.count(pg)) continue;
                    ASSERT_EQ(KS7_IoRead(&tables[h].t, pg * kPage, read.data(), uint32_t(kPage)), 0) << pg;
                    ASSERT_TRUE(std::equal(read.begin(), read.end(), m.bytes.begin() + std::ptrdiff_t(pg * kPage)))
                        << "step " << step << ": page " << pg << " reads other bytes";
                }
            }
        }
        EXPECT_EQ(atOnce > 0, c.chunks >= 0) << atOnce << " writes ran out of page buffers";
        EXPECT_EQ(KS7_IoPendingStats().boundDrains > boundDrains0, c.limit > 0) << "the bound drained pages";
        for (int h = 0; h < 2; ++h) {
            SCOPED_TRACE(h);
            for (int64_t pg : model[h].known) {   // every page reads back, the file's and the kept ones
                std::vector<uint8_t> read(static_cast<size_t>(kPage));
                ASSERT_EQ(KS7_IoRead(&tables[h].t, pg * kPage, read.data(), uint32_t(kPage)), 0) << pg;
                ASSERT_TRUE(std::equal(read.begin(), read.end(), model[h].bytes.begin() + std::ptrdiff_t(pg * kPage)))
                    << "page " << pg << " reads other bytes";
            }
            ASSERT_EQ(KS7_IoDrain(&tables[h].t), 0);
            EXPECT_EQ(KS7_IoPendingPages(&tables[h].t), 0u);
            EXPECT_TRUE(ReadFile(tables[h].path) == model[h].bytes) << "the file holds other bytes";
        }
    }
}

// A close lets its table's images go by one walk over the slots of the pool that stops at
// the last of them (two whole walks before), and a drop of a table that holds none walks
// none, however many slots another table's images fill.
TEST(WriteCosts, ClosesWalkOnlyToTheirOwnImages) {
    WcTableT big;
    big.Insert(3000, 1);
    // Its blocks the cache holds dirty go to their images now, not while the other table's
    // inserts evict them.
    ASSERT_EQ(KS7_BlockWriteBackTable(&big.t), 0);
    const KS7_IMAGESTORESTATS s0 = KS7_ImageStoreStats();
    ASSERT_GT(s0.imagesHeld, uint64_t(big.t.blocksUsed) / 2);
    TempDirC dir;
    const std::string path = dir.Path("S.X01");
    uint8_t buf[4096];
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreateWithBuffer(&t, path.c_str(), buf, sizeof buf, 'E', 1, kWcDefs), 0);
    for (int i = 0; i < 20; ++i) {
        WcRow r;
        std::snprintf(r.name, sizeof r.name, "S%05d", i);
        WcFieldsT f(r);
        ASSERT_EQ(KS7_TblInsert(&t, f.f), 0);
    }
    const KS7_IMAGESTORESTATS s1 = KS7_ImageStoreStats();
    ASSERT_GT(s1.imagesHeld, s0.imagesHeld);
    ASSERT_EQ(KS7_TblClose(&t), 0);
    const KS7_IMAGESTORESTATS s2 = KS7_ImageStoreStats();
    EXPECT_LE(s2.dropVisits - s1.dropVisits, s2.slots) << "one walk at most";
    EXPECT_EQ(s2.imagesHeld, s0.imagesHeld) << "the large table keeps its images";
    KS7_BlockDropTable(&t);   // holds nothing now
    EXPECT_EQ(KS7_ImageStoreStats().dropVisits, s2.dropVisits);
    std::printf("a close looked at %llu of %llu slots\n", static_cast<unsigned long long>(s2.dropVisits - s1.dropVisits),
                static_cast<unsigned long long>(s2.slots));
    EXPECT_EQ(big.Scan(), big.model.size());
    EXPECT_EQ(Check(&big.t), "");
}

// A table whose images are of few blocks (one created beside a large one) lets them go at
// its close by a probe of each block's place in the index: it looks at no more places than
// its file has blocks, wherever its images lie among the slots the large table fills, and
// leaves the large table's images as they were (its scan reads nothing from its file). The
// small table reads back from its file as written.
TEST(WriteCosts, ACloseOfFewBlocksProbesTheirPlaces) {
    WcTableT big;
    big.Insert(3000, 1);
    ASSERT_EQ(KS7_BlockWriteBackTable(&big.t), 0);   // its blocks become images
    const KS7_IMAGESTORESTATS s0 = KS7_ImageStoreStats();
    WcTableT small;
    small.Insert(200, 100000);
    ASSERT_EQ(KS7_BlockWriteBackTable(&small.t), 0);
    const int32_t blocks = small.t.blocksInFile;
    const KS7_IMAGESTORESTATS s1 = KS7_ImageStoreStats();
    ASSERT_GT(s1.imagesHeld, s0.imagesHeld);
    ASSERT_GT(s1.slots, uint64_t(8 * blocks)) << "the large table fills many more slots";
    ASSERT_EQ(KS7_TblClose(&small.t), 0);
    const KS7_IMAGESTORESTATS s2 = KS7_ImageStoreStats();
    EXPECT_LE(s2.dropVisits - s1.dropVisits, uint64_t(blocks)) << "a probe a block at most";
    EXPECT_EQ(s2.imagesHeld, s0.imagesHeld) << "every image of the small table goes, the others stay";
    const uint64_t reads0 = KS7_BlockCacheStats(&big.t).fileReads;
    EXPECT_EQ(big.Scan(), big.model.size());
    EXPECT_EQ(KS7_BlockCacheStats(&big.t).fileReads, reads0) << "every block is found among the images";
    ASSERT_EQ(KS7_TblOpenWithBuffer(&small.t, small.path.c_str(), small.buf, sizeof small.buf, 'E', 2, kWcDefs), 0);
    EXPECT_EQ(small.Scan(), small.model.size());
    EXPECT_EQ(Check(&small.t), "");
}

// The images of a table's blocks lie in its block map, not in the index: in a store that
// holds every image, inserts (whose write-backs keep new images), deletes, scans and a reopen
// look up and enter no image at a place of the index, and a scan whose blocks all lie among
// the images reads nothing from the file. In a store of a few slots, whose maps cannot reach
// the table's later blocks, those go to the index, and the clock takes slots from under both:
// every scan reads the rows as the model holds them all the same, and the tree checks.
TEST(WriteCosts, ImagesOfATablesBlocksLieInItsBlockMap) {
    struct CaseT {
        const char* what;
        uint64_t bound;   // of the store of images
        int rows;
        bool mapped;      // the maps reach every block: nothing visits the index
    } cases[] = {
        {"a store that holds every image", KS7_IMAGE_STORE_BYTES, 2000, true},
        {"a store of a few slots", 200u << 10, 6000, false},
    };
    const BoundsT restore;
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.what);
        KS7_ImageStoreSetBound(c.bound);
        {
            // The pool grown first (its slots stay once the table closes): the maps' share
            // of it is there before the table's blocks are.
            WcTableT grow;
            grow.Insert(c.rows, 1);
        }
        WcTableT tb;
        uint64_t visited = 0;
        KS7_IMAGESTORESTATS s0 = KS7_ImageStoreStats();
        // Every block written gets its image, and the rows are scanned twice (the first scan
        // keeps the images of the blocks it reads from the file): the visits of the index
        // since s0 are counted, and the second scan reads none in a store that holds them all.
        auto scanTwice = [&](const char* after) {
            SCOPED_TRACE(after);
            ASSERT_EQ(KS7_BlockWriteBackTable(&tb.t), 0);
            EXPECT_EQ(tb.Scan(), tb.model.size());
            const uint64_t reads0 = KS7_BlockCacheStats(&tb.t).fileReads;
            const uint64_t finds0 = KS7_ImageStoreStats().finds;
            EXPECT_EQ(tb.Scan(), tb.model.size());
            const KS7_IMAGESTORESTATS s1 = KS7_ImageStoreStats();
            EXPECT_GT(s1.finds, finds0) << "the scan looks blocks up among the images";
            if (c.mapped) {
                EXPECT_EQ(s1.indexVisits, s0.indexVisits);
                EXPECT_EQ(KS7_BlockCacheStats(&tb.t).fileReads, reads0);
            }
            visited += s1.indexVisits - s0.indexVisits;
            EXPECT_EQ(Check(&tb.t), "");
            s0 = s1;
        };
        tb.Insert(c.rows, 1);
        scanTwice("inserts");
        ASSERT_NO_FATAL_FAILURE(tb.DeleteAtRandom(c.rows / 3, tb.g));
        tb.Insert(c.rows / 4, 1000000);
        scanTwice("deletes and inserts");
        tb.Reopen();
        tb.Insert(c.rows / 4, 2000000);
        scanTwice("a reopen");
        if (!c.mapped) EXPECT_GT(visited, 0u) << "the later blocks go to the index";
        EXPECT_GT(KS7_ImageStoreStats().imagesHeld, 0u);
    }
}

// Seeded runs of block writes, reads, drops of a table's images, reopens (a new open of the
// handle at the same address) and drops of the whole store, over three tables sharing stores
// of several sizes, with blocks near the start (which their block maps reach), farther on
// (which the maps of a small store do not) and a million blocks on. Every read through the
// store answers the bytes a std::map model holds for the block, and so does the file after a
// flush; in a store that holds every image, a block written since the table's last drop is
// answered without a read of the file and holds one image for each block kept; once the
// tables close, the store holds no image of theirs.
TEST(WriteCosts, BlocksReadThroughTheStoreAreTheLastWritten) {
    using BytesT = std::array<uint8_t, KS7_BLOCK_SIZE>;
    struct CaseT {
        const char* what;
        uint64_t bound;
        bool holdsAll;   // no image is evicted
    } cases[] = {
        {"a store that holds every image", KS7_IMAGE_STORE_BYTES, true},
        {"a store of a few groups of slots", 400u << 10, false},
        {"a store of one group of slots", 90u << 10, false},
    };
    const BoundsT restore;
    for (const CaseT& c : cases) {
        for (uint32_t seed : {3u, 41u, 97u}) {
            SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
            KS7_ImageStoreSetBound(c.bound);
            const uint64_t held0 = KS7_ImageStoreStats().imagesHeld;
            std::mt19937 g(seed);
            constexpr int kTables = 3;
            constexpr int32_t kBase = 64;   // past the blocks of the tables' own trees
            {
                std::vector<std::unique_ptr<WcTableT>> tables;
                std::vector<std::map<int32_t, BytesT>> model(kTables);
                std::vector<std::set<int32_t>> kept(kTables);   // written since the last drop
                for (int i = 0; i < kTables; ++i) tables.push_back(std::make_unique<WcTableT>());
                auto fileMatches = [&](size_t k) {
                    ASSERT_EQ(KS7_TblFlush(&tables[k]->t), 0);
                    const int fd = ::open(tables[k]->path.c_str(), O_RDONLY);
                    ASSERT_GE(fd, 0);
                    for (const auto& [b, bytes] : model[k]) {
                        BytesT got{};
                        const off_t at = off_t(KS7_FIRST_BLOCK_OFFSET) + off_t(KS7_BLOCK_SIZE) * b;
                        EXPECT_EQ(::pread(fd, got.data(), got.size(), at), ssize_t(got.size())) << b;
                        EXPECT_TRUE(got == bytes) << "the file's block " << b;
                    }
                    ::close(fd);
                };
                for (int step = 0; step < 3000; ++step) {
                    const size_t k = g() % kTables;
                    KS7_TABLE* t = &tables[k]->t;
                    const uint32_t what = g() % 1000;
                    if (what < 600 || model[k].empty()) {
                        // A block written before (a third of the writes), one near the start,
                        // one farther on or one a million blocks on.
                        const uint32_t far = g() % 10;
                        int32_t b = kBase + int32_t(far < 5 ? g() % 300 : far < 8 ? g() % 5000 : 1000000 + g() % 50);
                        if (g() % 3 == 0 && !model[k].empty()) b = std::next(model[k].begin(), g() % model[k].size())->first;
                        BytesT bytes;
                        for (uint8_t& x : bytes) x = uint8_t(g());
                        ASSERT_EQ(KS7_BlockWrite(t, bytes.data(), b), 0) << b;
                        model[k][b] = bytes;
                        kept[k].insert(b);
                    } else if (what < 970) {
                        auto it = model[k].begin();
                        std::advance(it, g() % model[k].size());
                        const uint64_t reads0 = KS7_BlockCacheStats(t).fileReads;
                        BytesT got{};
                        ASSERT_EQ(KS7_BlockRead(t, got.data(), it->first), 0) << it->first;
                        EXPECT_TRUE(got == it->second) << "block " << it->first << " at step " << step;
                        if (c.holdsAll && kept[k].count(it->first))
                            EXPECT_EQ(KS7_BlockCacheStats(t).fileReads, reads0) << "block " << it->first;
                        kept[k].insert(it->first);   // read from the file, its image kept
                        if (c.holdsAll) {
                            // One image for each block kept, and some of the trees' blocks.
                            uint64_t images = held0, trees = 0;
                            for (int i = 0; i < kTables; ++i) {
                                images += kept[size_t(i)].size();
                                trees += uint64_t(tables[size_t(i)]->t.blocksUsed);
                            }
                            const uint64_t held = KS7_ImageStoreStats().imagesHeld;
                            EXPECT_GE(held, images);
                            EXPECT_LE(held, images + trees) << "images of no block they are found for";
                        }
                    } else if (what < 978) {
                        ASSERT_EQ(KS7_TblFlush(t), 0);
                        KS7_BlockDropTable(t);
                        kept[k].clear();
                    } else if (what < 986) {
                        ASSERT_NO_FATAL_FAILURE(tables[k]->Reopen());
                        kept[k].clear();
                    } else if (what < 993) {
                        ASSERT_NO_FATAL_FAILURE(fileMatches(k));
                    } else {
                        KS7_ImageStoreSetBound(1);   // every image goes, and the pool
                        KS7_ImageStoreSetBound(c.bound);
                        for (auto& s : kept) s.clear();
                    }
                }
                for (size_t k = 0; k < kTables; ++k) {
                    ASSERT_NO_FATAL_FAILURE(fileMatches(k));
                    ASSERT_NO_FATAL_FAILURE(tables[k]->Reopen());
                    for (const auto& [b, bytes] : model[k]) {
                        BytesT got{};
                        ASSERT_EQ(KS7_BlockRead(&tables[k]->t, got.data(), b), 0) << b;
                        EXPECT_TRUE(got == bytes) << "block " << b << " after a reopen";
                    }
                }
            }
            EXPECT_EQ(KS7_ImageStoreStats().imagesHeld, held0);
        }
    }
}

// Tables of many sizes share the pool through seeded runs of inserts, deletes, write-backs,
// drops of an open table's images and closes with reopens (each close lets go of its images
// by whichever way fits its share of the pool). After every step each table reads as its
// model, a table whose scan read nothing from its file (every block among the images) reads
// nothing again unless it was itself dropped or reopened (no other table's close or drop took
// one of its images), and once every table is closed the pool holds the images it held before.
TEST(WriteCosts, ClosesAndDropsOfTablesSharingThePoolLetGoOfTheirImagesAlone) {
    const uint64_t held0 = KS7_ImageStoreStats().imagesHeld;
    for (uint32_t seed : {5u, 23u, 77u, 310u}) {
        SCOPED_TRACE(seed);
        std::mt19937 g(seed);
        constexpr int kTables = 5;
        std::vector<std::unique_ptr<WcTableT>> tables;
        std::vector<bool> imaged(kTables, false);   // its last scan read nothing from its file
        std::vector<uint32_t> next(kTables);
        for (int i = 0; i < kTables; ++i) {
            tables.push_back(std::make_unique<WcTableT>());
            tables.back()->g.seed(seed * 31 + uint32_t(i));
            next[size_t(i)] = uint32_t(i) * 1000000 + 1;
        }
        const uint64_t evictions0 = KS7_ImageStoreStats().evictions;
        int kept = 0;
        for (int step = 0; step < 40; ++step) {
            const size_t k = g() % kTables;
            WcTableT& tb = *tables[k];
            const uint32_t what = g() % 6;
            if (what <= 1) {
                // Few rows or many: the table's share of the pool from a few blocks to most.
                const int n = what == 0 ? 5 + int(g() % 60) : 300 + int(g() % 2500);
                tb.Insert(n, next[k]);
                next[k] += uint32_t(n);
            } else if (what == 2 && !tb.model.empty()) {
                ASSERT_NO_FATAL_FAILURE(tb.DeleteAtRandom(1 + int(g() % 200), g));
            } else if (what == 3) {
                ASSERT_EQ(KS7_TblFlush(&tb.t), 0);   // the file holds every block
                KS7_BlockDropTable(&tb.t);
                imaged[k] = false;
            } else if (what == 4) {
                tb.Reopen();
                imaged[k] = false;
            }
            // Every block the cache holds dirty becomes an image.
            ASSERT_EQ(KS7_BlockWriteBackTable(&tb.t), 0);
            ASSERT_EQ(KS7_ImageStoreStats().evictions, evictions0) << "the pool holds every image";
            for (size_t i = 0; i < tables.size(); ++i) {
                const uint64_t reads0 = KS7_BlockCacheStats(&tables[i]->t).fileReads;
                ASSERT_EQ(tables[i]->Scan(), tables[i]->model.size()) << "step " << step << ", table " << i;
                const bool readNone = KS7_BlockCacheStats(&tables[i]->t).fileReads == reads0;
                if (imaged[i]) {
                    ASSERT_TRUE(readNone) << "step " << step << ", table " << i << ": its blocks are among the images";
                    ++kept;
                }
                imaged[i] = readNone;
            }
        }
        EXPECT_GT(kept, 40) << "scans that found every block among the images";
        for (auto& tb : tables) ASSERT_EQ(Check(&tb->t), "");
        tables.clear();
        EXPECT_EQ(KS7_ImageStoreStats().imagesHeld, held0) << "no image of a closed table is left";
    }
}

// A table that holds most of the images lets them go in one walk, which builds the index
// anew over the other tables' images: at the close of a large table, a small one still finds
// every block it left in the store (its scan reads nothing from its file); and a drop of an
// open table's images (as a change seen through another handle makes) leaves no place that
// names one of its blocks, so that once other images fill its slots, its reads come from its
// file, as written.
TEST(WriteCosts, ADropOfMostImagesKeepsTheOthersAndForgetsItsOwn) {
    WcTableT small;
    small.Insert(1000, 1);
    ASSERT_EQ(KS7_BlockWriteBackTable(&small.t), 0);   // its blocks become images
    const KS7_IMAGESTORESTATS s0 = KS7_ImageStoreStats();
    ASSERT_GE(s0.imagesHeld, uint64_t(small.t.blocksUsed));
    {
        WcTableT large;
        large.Insert(4000, 100000);
        ASSERT_EQ(KS7_BlockWriteBackTable(&large.t), 0);
        const KS7_IMAGESTORESTATS s1 = KS7_ImageStoreStats();
        ASSERT_GE(s1.imagesHeld - s0.imagesHeld, 2 * s0.imagesHeld) << "the large table holds most images";
        ASSERT_EQ(KS7_TblClose(&large.t), 0);
        const KS7_IMAGESTORESTATS s2 = KS7_ImageStoreStats();
        EXPECT_EQ(s2.imagesHeld, s0.imagesHeld) << "the small table keeps its images";
        EXPECT_LE(s2.dropVisits - s1.dropVisits, s2.slots) << "one walk at most";
    }
    const uint64_t reads0 = KS7_BlockCacheStats(&small.t).fileReads;
    EXPECT_EQ(small.Scan(), small.model.size());
    EXPECT_EQ(KS7_BlockCacheStats(&small.t).fileReads, reads0) << "every block is found among the images";

    ASSERT_EQ(KS7_TblFlush(&small.t), 0);   // the file holds every block
    KS7_BlockDropTable(&small.t);
    EXPECT_EQ(KS7_ImageStoreStats().imagesHeld, 0u);
    WcTableT other;
    other.Insert(3000, 500000);
    ASSERT_EQ(KS7_BlockWriteBackTable(&other.t), 0);   // its images take the freed slots
    ASSERT_GE(KS7_ImageStoreStats().imagesHeld, uint64_t(small.t.blocksUsed));
    const uint64_t reads1 = KS7_BlockCacheStats(&small.t).fileReads;
    EXPECT_EQ(small.Scan(), small.model.size());
    EXPECT_GT(KS7_BlockCacheStats(&small.t).fileReads, reads1) << "its blocks come from its file";
    EXPECT_EQ(Check(&small.t), "");
    EXPECT_EQ(other.Scan(), other.model.size());
    EXPECT_EQ(Check(&other.t), "");
}

// A write into the file forgets the images of the blocks it overlaps, up to the table's last
// one; a write beyond its last image (the file's growth) looks none up.
TEST(WriteCosts, WritesForgetImagesUpToTheTablesLastOne) {
    WcTableT tb;
    tb.Insert(2000, 1);
    ASSERT_EQ(KS7_BlockWriteBackTable(&tb.t), 0);   // every block written has its image
    const int64_t last = KS7_FIRST_BLOCK_OFFSET + int64_t(KS7_BLOCK_SIZE) * (tb.t.blocksUsed - 1);
    uint8_t page[KS7_BLOCK_SIZE];
    ASSERT_EQ(KS7_IoRead(&tb.t, last, page, sizeof page), 0);
    const KS7_IMAGESTORESTATS s0 = KS7_ImageStoreStats();
    ASSERT_EQ(KS7_IoWrite(&tb.t, last, page, sizeof page), 0);   // the same bytes again
    const KS7_IMAGESTORESTATS s1 = KS7_ImageStoreStats();
    EXPECT_EQ(s1.forgotten - s0.forgotten, 1u) << "the last block's image";
    ASSERT_EQ(KS7_ExtendFile(&tb.t, tb.t.blocksInFile - tb.t.blocksUsed + 40), 0);
    const KS7_IMAGESTORESTATS s2 = KS7_ImageStoreStats();
    EXPECT_EQ(s2.finds, s1.finds) << "the growth looks no image up";
    EXPECT_EQ(s2.forgotten, s1.forgotten);
    EXPECT_EQ(tb.Scan(), tb.model.size());
    tb.Reopen();
    EXPECT_EQ(tb.Scan(), tb.model.size());
    EXPECT_EQ(Check(&tb.t), "");
}

// The same drop while pending pages of the table still read its images (written back, not
// yet flushed): the pages take their bytes back first, so that the slots can serve other
// images and the close still writes the table's own bytes.
TEST(WriteCosts, ADropOfMostImagesGivesPendingPagesTheirBytes) {
    WcTableT lent;
    lent.Insert(2000, 1);
    ASSERT_EQ(KS7_BlockWriteBackTable(&lent.t), 0);
    ASSERT_GT(KS7_IoPendingPages(&lent.t), 0u);
    const KS7_PENDINGSTATS p0 = KS7_IoPendingStats();
    KS7_BlockDropTable(&lent.t);
    EXPECT_GT(KS7_IoPendingStats().pageCopies, p0.pageCopies) << "the pages copied the images they read";
    {
        WcTableT other;
        other.Insert(3000, 500000);
        ASSERT_EQ(KS7_BlockWriteBackTable(&other.t), 0);   // its images take the freed slots
    }
    EXPECT_EQ(lent.Scan(), lent.model.size());
    lent.Reopen();
    EXPECT_EQ(lent.Scan(), lent.model.size());
    EXPECT_EQ(Check(&lent.t), "");
}

// The tree writes of a record insert (here its key-1, key-2 and record entries) share the
// insert's validation and update bracket instead of each opening its own, on an exclusive
// table and on a shared one (whose insert takes the update lock once); a key write of its own
// sets up once. The rows read back as the model holds them.
TEST(WriteCosts, TheTreeWritesOfARecordInsertShareItsSetup) {
    constexpr int kRows = 600;
    for (const uint8_t mode : {uint8_t('E'), uint8_t('S')}) {
        SCOPED_TRACE(testing::Message() << "mode " << char(mode));
        WcTableT tb(mode);
        ASSERT_EQ(tb.t.mode, mode);
        const uint64_t before = KS7_TreeCounters().writeSetups;
        tb.Insert(kRows, 1);
        EXPECT_EQ(KS7_TreeCounters().writeSetups - before, 0u);
        EXPECT_EQ(tb.Scan(), size_t(kRows));
        KS7_CHECKREPORT report;
        EXPECT_EQ(KS7_TblCheck(&tb.t, &report), 0) << report.message;
        // A key entry written on its own validates and brackets itself.
        const uint64_t own = KS7_TreeCounters().writeSetups;
        const int32_t code = 7;
        tb.t.keyNo = 2;
        tb.t.keyPtr = &code;
        tb.t.recNo = 1;
        tb.t.dataPtr = nullptr;
        tb.t.dataLen = 0;
        EXPECT_EQ(KS7_TblAddKey(&tb.t), 0);
        EXPECT_EQ(KS7_TreeCounters().writeSetups - own, 1u);
        EXPECT_EQ(KS7_TblDeleteKey(&tb.t), 0);
    }
}

// A tree's own path stays in use across the splits and descents of the other trees: rows
// of shuffled names (in a tree of their own, which splits and descends all along) with
// ascending codes (in a tree of their own too) put the code and record entries behind the
// last ones, and where those trees' last leaves split they take the path their last search
// recorded instead of a descent. Only a split of a node above a leaf (the path's parent
// changes) costs one. The table holds its model's rows and passes the tree checker, also
// after a reopen.
TEST(WriteCosts, AscendingTreesSplitWithoutDescentsAmongOthers) {
    constexpr int kRows = 4000;
    WcTableT tb;
    // The names and the codes in trees of their own, beside the records' tree 0.
    ASSERT_EQ(KS7_TblAssignKeyTree(&tb.t, 1, 1), 0);
    ASSERT_EQ(KS7_TblAssignKeyTree(&tb.t, 2, 2), 0);
    std::vector<uint32_t> ids(kRows);
    std::iota(ids.begin(), ids.end(), 1u);
    std::shuffle(ids.begin(), ids.end(), tb.g);
    const KS7_TREESTATS before = KS7_TreeCounters();
    int32_t code = 0;
    for (uint32_t id : ids) {
        WcRow r;
        std::snprintf(r.name, sizeof r.name, "P%07u", id);
        r.code = ++code;
        r.x = id * 0.25;
        WcFieldsT f(r);
        ASSERT_EQ(KS7_TblInsert(&tb.t, f.f), 0) << id;
        tb.model[r.name] = r;
    }
    const KS7_TREESTATS after = KS7_TreeCounters();
    const uint64_t names = after.keyDescents[1] - before.keyDescents[1];
    const uint64_t codes = after.keyDescents[2] - before.keyDescents[2];
    const uint64_t records = after.keyDescents[KS7_KEY_RECORDS] - before.keyDescents[KS7_KEY_RECORDS];
    std::printf("descents: %llu of names, %llu of codes, %llu of records\n", static_cast<unsigned long long>(names),
                static_cast<unsigned long long>(codes), static_cast<unsigned long long>(records));
    // The shuffled names split their leaves all along (each split a descent of its own).
    EXPECT_GE(names, uint64_t(kRows / 100));
    // Each of about kRows / 5 record leaves and kRows / 60 code leaves split once.
    EXPECT_LE(codes, uint64_t(5));
    EXPECT_LE(records, uint64_t(kRows / 100));
    EXPECT_EQ(tb.Scan(), tb.model.size());
    EXPECT_EQ(Check(&tb.t), "");
    tb.Reopen();
    EXPECT_EQ(tb.Scan(), tb.model.size());
    EXPECT_EQ(Check(&tb.t), "");
}

// The path each tree kept serves the next of its ascending keys only while it still leads to
// the tree's last leaf: seeded rounds of rows with names and codes in trees of their own
// (mostly ascending, some in no order), deletes of the last rows by name and by code (their
// leaves empty) and of rows anywhere, inserts refused for a name taken, epochs rolled back
// and committed, and reopens. After every round the table holds its model's rows along both
// keys and passes the tree checker.
TEST(WriteCosts, KeptTreePathsAnswerAsTheModelThroughDeletesRollbacksAndReopens) {
    for (uint32_t seed : {3u, 17u, 101u}) {
        SCOPED_TRACE(seed);
        WcTableT tb;
        tb.g.seed(seed);
        ASSERT_EQ(KS7_TblAssignKeyTree(&tb.t, 1, 1), 0);
        ASSERT_EQ(KS7_TblAssignKeyTree(&tb.t, 2, 2), 0);
        KS7_JOURNAL* j = KS7_JournalOpen(tb.dir.Path("W.XJN"), {{tb.path}});
        ASSERT_NE(j, nullptr);
        uint32_t next = 1;   // names and codes of the ascending rows
        auto insert = [&](const char* prefix, uint32_t id, int32_t code) {
            WcRow r;
            std::snprintf(r.name, sizeof r.name, "%s%07u", prefix, id);
            r.code = code;
            r.x = id * 0.5;
            WcFieldsT f(r);
            const bool taken = tb.model.count(r.name) > 0;
            const int32_t got = KS7_TblInsert(&tb.t, f.f);
            if (taken) {
                EXPECT_NE(got, 0) << r.name;
            } else {
                ASSERT_EQ(got, 0) << r.name;
                tb.model[r.name] = r;
            }
        };
        auto erase = [&](const std::string& name) {
            WcRow r;
            WcFieldsT f(r);
            ASSERT_EQ(KS7_TblFind(&tb.t, 1, name.c_str(), 'N', 1), 0) << name;
            ASSERT_EQ(KS7_TblReadCurrent(&tb.t, f.f), 0);
            ASSERT_EQ(KS7_TblDelete(&tb.t, f.f), 0) << name;
            tb.model.erase(name);
        };
        // Key 2 in code order: every record once, each with the code the model holds.
        auto scanCodes = [&] {
            size_t n = 0;
            int32_t prev = INT32_MIN;
            WcRow got;
            WcFieldsT f(got);
            for (int32_t r = KS7_TblStep(&tb.t, 2, 3); r == 0; r = KS7_TblStep(&tb.t, 2, 1), ++n) {
                EXPECT_EQ(KS7_TblReadCurrent(&tb.t, f.f), 0);
                EXPECT_GE(got.code, prev);
                prev = got.code;
                auto it = tb.model.find(got.name);
                EXPECT_TRUE(it != tb.model.end() && it->second.code == got.code) << got.name;
            }
            return n;
        };
        for (int round = 0; round < 36; ++round) {
            const uint32_t what = tb.g() % 8;
            const bool epoch = what == 6 || what == 7;   // rolled back (6) or committed (7)
            const std::map<std::string, WcRow> kept = tb.model;
            if (epoch) ASSERT_EQ(KS7_JournalBegin(j, KS7_SYNC_NONE), 0);
            for (int i = 0, n = 150 + int(tb.g() % 400); i < n; ++i) {
                const uint32_t pick = tb.g() % 16;
                if (pick < 11) {
                    insert("Z", next, int32_t(next));   // behind the last name and code
                    ++next;
                } else if (pick < 13) {
                    insert("M", tb.g() % 5000, int32_t(tb.g() % next));   // anywhere
                } else if (pick == 13 && next > 1) {
                    // The last name again, with the next code: refused once it is there.
                    insert("Z", next - 1, int32_t(next));
                } else if (!tb.model.empty()) {
                    auto it = tb.model.begin();
                    std::advance(it, tb.g() % tb.model.size());
                    erase(it->first);
                }
            }
            if (what == 0 || what == 1) {
                // The last rows by name, then by code: their trees' last leaves empty.
                for (int i = 0, n = 20 + int(tb.g() % 120); i < n && !tb.model.empty(); ++i)
                    erase(std::prev(tb.model.end())->first);
                for (int i = 0, n = 20 + int(tb.g() % 120); i < n && !tb.model.empty(); ++i) {
                    auto top = std::max_element(tb.model.begin(), tb.model.end(), [](const auto& a, const auto& b) {
                        return a.second.code < b.second.code;
                    });
                    erase(top->first);
                }
            }
            if (what == 6) {
                ASSERT_EQ(KS7_JournalRollback(j), 0);
                tb.model = kept;
            } else if (what == 7) {
                ASSERT_EQ(KS7_JournalCommit(j, KS7_SYNC_NONE), 0);
            } else if (what == 5) {
                tb.Reopen();
            }
            // The checker walks the trees without a search; the scans' searches would renew
            // the kept paths, so they come at some rounds only.
            ASSERT_EQ(Check(&tb.t), "") << "round " << round;
            if (round % 6 == 5) {
                ASSERT_EQ(tb.Scan(), tb.model.size()) << "round " << round;
                ASSERT_EQ(scanCodes(), tb.model.size()) << "round " << round;
            }
        }
        KS7_JournalClose(j);
        tb.Reopen();
        EXPECT_EQ(tb.Scan(), tb.model.size());
        EXPECT_EQ(scanCodes(), tb.model.size());
        EXPECT_EQ(Check(&tb.t), "");
    }
}

// Entries that come in ascending order go in just behind the one before, in the leaf bytes
// it went into, without a search of that leaf: rows inserted in the order of both keys put
// all three of their entries (record, name, code) that way but where a leaf splits, rows in
// no order only their record entries. A name equal to the one just put is still refused by
// the unique key, an entry below the last one still goes where it belongs, and every table
// holds its model's rows and passes the tree checker.
TEST(WriteCosts, AscendingEntriesGoInBehindTheLastOne) {
    constexpr int kRows = 3000;
    for (const bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "ascending" : "shuffled");
        WcTableT tb;
        std::vector<uint32_t> ids(kRows);
        std::iota(ids.begin(), ids.end(), 1u);
        if (!ascending) std::shuffle(ids.begin(), ids.end(), tb.g);
        const KS7_TREESTATS before = KS7_TreeCounters();
        // The second half of the rows, once each key's entries fill leaves of their own.
        KS7_TREESTATS half{};
        int32_t blocksAtHalf = 0;
        for (uint32_t id : ids) {
            if (id == ids[kRows / 2]) {
                half = KS7_TreeCounters();
                blocksAtHalf = tb.t.blocksUsed;
            }
            WcRow r;
            std::snprintf(r.name, sizeof r.name, "P%07u", id);
            r.code = int32_t(id);
            r.x = id * 0.25;
            WcFieldsT f(r);
            ASSERT_EQ(KS7_TblInsert(&tb.t, f.f), 0) << id;
            tb.model[r.name] = r;
        }
        const KS7_TREESTATS after = KS7_TreeCounters();
        const uint64_t behind = after.putsBehind - before.putsBehind;
        const uint64_t descents = after.descents - before.descents;
        // A split costs its own entry a descent; the next entry of its key goes behind it in
        // the right half again. Every split takes a block: in the second half no more entries
        // than blocks taken miss the place behind the last one.
        if (ascending) {
            const uint64_t taken = uint64_t(tb.t.blocksUsed - blocksAtHalf);
            const uint64_t behindLater = after.putsBehind - half.putsBehind;
            EXPECT_LT(descents, uint64_t(kRows / 10));
            EXPECT_GE(behind, uint64_t(3 * kRows) * 9 / 10);
            EXPECT_LE(behind, uint64_t(3 * kRows));
            EXPECT_LE(uint64_t(3 * (kRows - kRows / 2)) - behindLater, taken) << taken << " blocks taken";
        } else {
            EXPECT_GE(behind, uint64_t(kRows) * 8 / 10);
            EXPECT_LE(behind, uint64_t(kRows));
        }
        std::printf("%s: %llu of %d entries put behind the last one, %llu descents\n",
                    ascending ? "ascending" : "shuffled", static_cast<unsigned long long>(behind), 3 * kRows,
                    static_cast<unsigned long long>(descents));
        // The last name again: refused, nothing stored.
        WcRow dup;
        std::snprintf(dup.name, sizeof dup.name, "P%07u", ids.back());
        WcFieldsT df(dup);
        EXPECT_NE(KS7_TblInsert(&tb.t, df.f), 0);
        // Names below the last one, after ascending ones.
        for (const char* name : {"A0000000", "P0005000", "P0004999"}) {
            WcRow r;
            std::snprintf(r.name, sizeof r.name, "%s", name);
            r.code = 5;
            WcFieldsT f(r);
            ASSERT_EQ(KS7_TblInsert(&tb.t, f.f), 0) << name;
            tb.model[r.name] = r;
        }
        EXPECT_EQ(tb.Scan(), tb.model.size());
        EXPECT_EQ(Check(&tb.t), "");
        tb.Reopen();
        EXPECT_EQ(tb.Scan(), tb.model.size());
        EXPECT_EQ(Check(&tb.t), "");
    }
}

// Inserts of a list of fixed shapes make the list's insert plan once (its key fields and its
// encode) instead of walking its descriptors on every insert, encode every image through it,
// and store what the inserts of the same list without that promise store: the two files are
// the same bytes. The lists are the named rows' and one
// with a text of a key type but no key number and a field that is never stored beside them.
TEST(WriteCosts, InsertsOfAListOfFixedShapesPlanItOnce) {
    constexpr int kRows = 1500;
    struct RowT {
        NamedRowT row;
        char note[8] = {};
        int32_t hidden = 0;
    };
    struct ListT {
        const char* name;
        bool wide;
    };
    for (const ListT list : {ListT{"named rows", false}, ListT{"wide", true}}) {
        for (const uint8_t mode : {uint8_t('E'), uint8_t('S')}) {
            SCOPED_TRACE(testing::Message() << list.name << ", mode " << char(mode));
            std::vector<uint8_t> files[2];
            for (const bool fixed : {false, true}) {
                WcTableT tb(mode);
                RowT r;
                WcFieldsT named(r.row);
                KS7_FIELD f[6];
                const int32_t n = list.wide ? 5 : 3;
                std::copy(named.f, named.f + 3, f);
                if (list.wide) {
                    f[3] = {'S', 'S', 'N', 0, sizeof r.note, 0, 0, r.note};
                    f[4] = {uint8_t('I' | 0x80), 'N', 'N', 0, 4, 0, 0, &r.hidden};
                }
                f[n] = named.f[3];
                std::vector<uint32_t> ids(kRows);
                std::iota(ids.begin(), ids.end(), 1u);
                std::shuffle(ids.begin(), ids.end(), tb.g);
                const uint64_t plans = KS7_TreeCounters().insertPlans;
                const uint64_t encodes = KS7_TreeCounters().plannedEncodes;
                for (uint32_t id : ids) {
                    std::snprintf(r.row.name, sizeof r.row.name, "P%07u", id);
                    r.row.code = int32_t(id % 97);
                    r.row.x = id * 0.5;
                    std::snprintf(r.note, sizeof r.note, "%u", id % 1000);
                    r.hidden = int32_t(id);
                    ASSERT_EQ(KS7_TblInsert(&tb.t, f, fixed), 0) << id;
                    tb.model[r.row.name] = r.row;
                }
                EXPECT_EQ(KS7_TreeCounters().insertPlans - plans, fixed ? 1u : 0u);
                EXPECT_EQ(KS7_TreeCounters().plannedEncodes - encodes, fixed ? uint64_t(kRows) : 0u);
                // A duplicate name is refused as before, its number given back.
                const int32_t next = tb.t.nextRecNo;
                EXPECT_EQ(KS7_TblInsert(&tb.t, f, fixed), KS7_ERR_NOT_FOUND);
                EXPECT_EQ(tb.t.nextRecNo, next);
                // The named rows read back through their own list (the wide rows' images
                // are the unplanned inserts' bytes, below).
                if (!list.wide) EXPECT_EQ(tb.Scan(), size_t(kRows));
                KS7_CHECKREPORT report;
                ASSERT_EQ(KS7_TblCheck(&tb.t, &report), 0) << report.message;
                EXPECT_EQ(report.entries[1], uint64_t(kRows));
                EXPECT_EQ(report.entries[2], uint64_t(kRows));
                ASSERT_EQ(KS7_TblClose(&tb.t), 0);
                files[fixed] = ReadFile(tb.path);
                ASSERT_EQ(KS7_TblOpenWithBuffer(&tb.t, tb.path.c_str(), tb.buf, sizeof tb.buf, mode, 2, kWcDefs), 0);
            }
            ASSERT_FALSE(files[0].empty());
            EXPECT_TRUE(files[0] == files[1]) << "the planned inserts store other bytes";
        }
    }
}

// The key values of a planned insert and rewrite are built from the plan (a compound key of
// fixed-size segments from the segments it took of the table's list) as the general build
// makes them: the inserts and rewrites of the same rows with and without the promise of fixed
// shapes store the same bytes. The keys: a text, a real, two compounds of fixed-size segments whose fields are often
// not stored (their segments then the zero value of the segment's type) and one with a text
// segment (built the general way). A second table opened on the same handle with other
// segments in the same list is built of its own segments.
TEST(WriteCosts, PlannedKeyValuesAreTheGeneralBuildsValues) {
    struct RowT {
        char name[16];
        uint32_t owner;
        double t;
        uint8_t flag;
        uint16_t w;
        char note[8];
    };
    static constexpr KS7_SEGMENT kShort[] = {{22, {}, 3}, {10, {}, 4}, {}};
    static constexpr KS7_SEGMENT kWithText[] = {{0, {}, 5}, {5, {}, 1}, {}};
    const KS7_SEGMENT fixedOf[2][5] = {{{5, {}, 1}, {7, {}, 2}, {22, {}, 3}, {10, {}, 4}, {}},
                                       {{10, {}, 4}, {22, {}, 3}, {5, {}, 1}, {}, {}}};
    KS7_SEGMENT segs[5];
    const KS7_INDEXDEF defs[] = {{1, 24, nullptr}, {2, 8, segs}, {3, 7, nullptr}, {4, 8, kWithText},
                                 {5, 8, kShort}, {0, 0, nullptr}};
    constexpr int kRows = 700;
    std::vector<uint8_t> files[2][2];
    for (const bool fixed : {false, true}) {
        TempDirC dir;
        uint8_t buf[4096];
        KS7_TABLE t;
        RowT r{};
        const KS7_FIELD f[] = {{'S', 24, 'D', 0, sizeof r.name, 1, 0, r.name},
                               {'P', 'N', 'N', 0, 4, 0, 0, &r.owner},
                               {'D', 7, 'D', 0, 8, 3, 0, &r.t},
                               {'N', 'N', 'N', 0, 1, 0, 0, &r.flag},
                               {'U', 'N', 'N', 0, 2, 0, 0, &r.w},
                               {'S', 'N', 'N', 0, sizeof r.note, 0, 0, r.note},
                               {'X', 8, 'D', 0, 242, 2, 0, nullptr},
                               {'X', 8, 'D', 0, 242, 4, 0, nullptr},
                               {'X', 8, 'D', 0, 242, 5, 0, nullptr},
                               {'E', 'N', 'N', 0, 0, 0, 0, nullptr}};
        for (int open = 0; open < 2; ++open) {
            SCOPED_TRACE(testing::Message() << (fixed ? "planned" : "general") << ", table " << open);
            std::copy(fixedOf[open], fixedOf[open] + 5, segs);
            const std::string path = dir.Path(open ? "L.X01" : "K.X01");
            ASSERT_EQ(KS7_TblCreateWithBuffer(&t, path.c_str(), buf, sizeof buf, 'E', 1, defs), 0);
            std::mt19937 g(5 + open);
            const uint64_t planned = KS7_TreeCounters().plannedCompounds;
            const auto draw = [&] {
                r = RowT{};
                std::snprintf(r.name, sizeof r.name, "N%u", unsigned(g() % 300));
                r.owner = g() % 3 == 0 ? 0 : g();
                r.t = g() % 4 == 0 ? 0.0 : double(g() % 1000) * 0.5 - 100;
                r.flag = g() % 2 ? 0 : uint8_t(g());
                r.w = g() % 3 == 0 ? 0 : uint16_t(g());
                if (g() % 2) std::snprintf(r.note, sizeof r.note, "%u", unsigned(g() % 5000));
            };
            for (int i = 0; i < kRows; ++i) {
                draw();
                ASSERT_EQ(KS7_TblInsert(&t, f, fixed), 0) << i;
                // Every second row rewritten with other values at once: its keys changed
                // from the old values to the new (segments stored then not, or the reverse).
                if (i % 2 == 0) continue;
                draw();
                ASSERT_EQ(KS7_TblUpdate(&t, f, fixed), 0) << i;
            }
            // Two compound keys of each planned insert are built from the plan, none otherwise;
            // of each planned rewrite their old and new values.
            EXPECT_EQ(KS7_TreeCounters().plannedCompounds - planned, fixed ? uint64_t(2 * kRows + 4 * (kRows / 2)) : 0u);
            KS7_CHECKREPORT report;
            ASSERT_EQ(KS7_TblCheck(&t, &report), 0) << report.message;
            for (const int32_t key : {1, 2, 3, 4, 5}) EXPECT_EQ(report.entries[key], uint64_t(kRows)) << "key " << key;
            ASSERT_EQ(KS7_TblClose(&t), 0);
            files[fixed][open] = ReadFile(path);
        }
    }
    for (int open = 0; open < 2; ++open) {
        ASSERT_FALSE(files[0][open].empty());
        EXPECT_TRUE(files[0][open] == files[1][open]) << "table " << open << ": the planned key values are other bytes";
    }
}

// A key of a type wider than its field's value holds the value and zeros behind it, also
// where an insert's key built just before was a long text: each entry of the narrow fields'
// keys, stepped over, is its row's value zero-extended to its key type's size, planned or not;
// and a compound key's segment of a field the image does not hold is the zero value of the
// segment's type (four bytes for a 1-byte field under a 4-byte type), of one it holds the
// field's own bytes.
TEST(WriteCosts, NarrowKeyValuesAfterALongTextAreZeroExtended) {
    struct RowT {
        char name[40];
        uint8_t a;
        uint16_t w;
        uint8_t b;
        int32_t i;
        uint8_t c;   // stored only when not zero
    };
    struct KeyT {
        int32_t keyNo;
        int32_t size;   // of the key type
        int32_t valueSize;
        size_t offset;   // of the value in a row
    };
    const KeyT keys[] = {{2, 4, 1, offsetof(RowT, a)}, {3, 8, 2, offsetof(RowT, w)},
                         {4, 6, 1, offsetof(RowT, b)}, {5, 8, 4, offsetof(RowT, i)}};
    static constexpr KS7_SEGMENT kOfC[] = {{3, {}, 5}, {22, {}, 1}, {}};
    const KS7_INDEXDEF defs[] = {{1, 24, nullptr}, {2, 3, nullptr}, {3, 7, nullptr}, {4, 9, nullptr},
                                 {5, 7, nullptr},  {6, 8, kOfC},    {0, 0, nullptr}};
    constexpr int kRows = 400;
    for (const bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "planned" : "general");
        TempDirC dir;
        uint8_t buf[4096];
        KS7_TABLE t;
        RowT r{};
        const KS7_FIELD f[] = {{'S', 24, 'D', 0, sizeof r.name, 1, 0, r.name},
                               {'N', 3, 'D', 0, 1, 2, 0, &r.a},
                               {'H', 7, 'D', 0, 2, 3, 0, &r.w},
                               {'N', 9, 'D', 0, 1, 4, 0, &r.b},
                               {'I', 7, 'D', 0, 4, 5, 0, &r.i},
                               {'N', 'N', 'N', 0, 1, 0, 0, &r.c},
                               {'X', 8, 'D', 0, 242, 6, 0, nullptr},
                               {'E', 'N', 'N', 0, 0, 0, 0, nullptr}};
        const std::string path = dir.Path("N.X01");
        ASSERT_EQ(KS7_TblCreateWithBuffer(&t, path.c_str(), buf, sizeof buf, 'E', 1, defs), 0);
        std::mt19937 g(11);
        std::map<int32_t, RowT> model;   // by record number
        for (int k = 0; k < kRows; ++k) {
            r = RowT{};
            // Texts of 20 to 39 letters: every byte of a narrow key's type lies within them.
            const int len = 20 + int(g() % 20);
            for (int c = 0; c < len; ++c) r.name[c] = char('a' + g() % 26);
            r.a = uint8_t(g());
            r.w = uint16_t(g());
            r.b = uint8_t(g());
            r.i = int32_t(g());
            r.c = g() % 2 ? 0 : uint8_t(1 + g() % 255);
            ASSERT_EQ(KS7_TblInsert(&t, f, fixed), 0) << k;
            model[t.curRecord] = r;
        }
        for (const KeyT& key : keys) {
            SCOPED_TRACE(testing::Message() << "key " << key.keyNo);
            size_t seen = 0;
            for (int32_t s = KS7_TblStep(&t, key.keyNo, 3); s == 0; s = KS7_TblStep(&t, key.keyNo, 1)) {
                const auto row = model.find(t.recNo);
                ASSERT_NE(row, model.end()) << t.recNo;
                uint8_t want[8] = {};
                std::memcpy(want, reinterpret_cast<const uint8_t*>(&row->second) + key.offset, size_t(key.valueSize));
                ASSERT_EQ(std::memcmp(t.keyBuf, want, size_t(key.size)), 0) << "record " << t.recNo;
                ++seen;
            }
            EXPECT_EQ(seen, size_t(kRows));
        }
        size_t seen = 0;
        for (int32_t s = KS7_TblStep(&t, 6, 3); s == 0; s = KS7_TblStep(&t, 6, 1), ++seen) {
            const auto row = model.find(t.recNo);
            ASSERT_NE(row, model.end()) << t.recNo;
            const std::vector<uint8_t> want = row->second.c != 0 ? std::vector<uint8_t>{2, row->second.c, row->second.a}
                                                                 : std::vector<uint8_t>{5, 0, 0, 0, 0, row->second.a};
            ASSERT_EQ(std::vector<uint8_t>(t.keyBuf, t.keyBuf + want.size()), want) << "compound, record " << t.recNo;
        }
        EXPECT_EQ(seen, size_t(kRows));
        ASSERT_EQ(KS7_TblClose(&t), 0);
    }
}

// A plan lives no longer than the check of the list it was made for: a list whose shape
// changed passes the full check again on an insert without the promise, and a later insert
// with the promise plans it anew instead of encoding through the old plan (which would store
// a field now never stored, an image its own list cannot read back). A later key that
// refuses a duplicate takes back the entries already added through the plan's fields. Both
// leave the codes and bytes of the same inserts without the promise.
TEST(WriteCosts, APlanLivesNoLongerThanItsListsCheck) {
    for (const bool changeShape : {false, true}) {
        SCOPED_TRACE(changeShape ? "shape changed" : "shape kept");
        std::vector<uint8_t> files[2];
        std::vector<int32_t> codes[2];
        for (const bool fixed : {false, true}) {
            WcTableT tb;
            WcRow r;
            WcFieldsT f(r);
            f.f[1].dup = 'U';   // codes unique: the second key refuses after the first went in
            r.x = 1.5;
            std::vector<int32_t>& out = codes[fixed];
            for (int i = 0; i < 6; ++i) {
                std::snprintf(r.name, sizeof r.name, "P%d", i);
                r.code = i % 3;
                out.push_back(KS7_TblInsert(&tb.t, f.f, fixed));
            }
            if (changeShape) {
                f.f[2].type = 'D' | 0x80;   // never stored from now on
                std::snprintf(r.name, sizeof r.name, "Q0");
                r.code = 10;
                out.push_back(KS7_TblInsert(&tb.t, f.f, false));
                std::snprintf(r.name, sizeof r.name, "Q1");
                r.code = 11;
                out.push_back(KS7_TblInsert(&tb.t, f.f, fixed));
                out.push_back(KS7_TblReadCurrent(&tb.t, f.f));
            }
            KS7_CHECKREPORT report;
            out.push_back(KS7_TblCheck(&tb.t, &report));
            out.push_back(int32_t(report.entries[1]));
            out.push_back(int32_t(report.entries[2]));
            ASSERT_EQ(KS7_TblClose(&tb.t), 0);
            files[fixed] = ReadFile(tb.path);
            ASSERT_EQ(KS7_TblOpenWithBuffer(&tb.t, tb.path.c_str(), tb.buf, sizeof tb.buf, 'E', 2, kWcDefs), 0);
        }
        EXPECT_EQ(codes[0], codes[1]);
        EXPECT_EQ(std::count(codes[1].begin(), codes[1].end(), KS7_ERR_NOT_FOUND), 3) << "three duplicate codes";
        ASSERT_FALSE(files[0].empty());
        EXPECT_TRUE(files[0] == files[1]) << "the planned inserts store other bytes";
    }
}

// A list with more fields an image may hold than a plan encodes still finds its key fields
// through the plan, encodes without it and stores the same bytes.
TEST(WriteCosts, ListsTooWideForAPlannedEncodeStoreTheSameBytes) {
    struct WideT {
        int extra;
        uint64_t plannedEncodes;
    };
    for (const WideT c : {WideT{61, 51}, WideT{62, 0}, WideT{70, 0}}) {
        SCOPED_TRACE(testing::Message() << 3 + c.extra << " fields");
        std::vector<uint8_t> files[2];
        for (const bool fixed : {false, true}) {
            WcTableT tb;
            WcRow r;
            WcFieldsT named(r);
            std::vector<KS7_FIELD> f(size_t(3 + c.extra + 1));
            std::vector<int32_t> v(size_t(c.extra));
            std::copy(named.f, named.f + 3, f.begin());
            for (int i = 0; i < c.extra; ++i) f[size_t(3 + i)] = KS7_FIELD{'I', 'N', 'N', 0, 4, 0, 0, &v[size_t(i)]};
            f.back() = named.f[3];
            const uint64_t encodes = KS7_TreeCounters().plannedEncodes;
            for (int i = 0; i < 50; ++i) {
                std::snprintf(r.name, sizeof r.name, "P%d", i);
                r.code = i;
                r.x = i;
                for (int k = 0; k < c.extra; ++k) v[size_t(k)] = (i + k) % 3;
                ASSERT_EQ(KS7_TblInsert(&tb.t, f.data(), fixed), 0) << i;
            }
            std::snprintf(r.name, sizeof r.name, "P7");
            EXPECT_EQ(KS7_TblInsert(&tb.t, f.data(), fixed), KS7_ERR_NOT_FOUND);
            EXPECT_EQ(KS7_TreeCounters().plannedEncodes - encodes, fixed ? c.plannedEncodes : 0u);
            KS7_CHECKREPORT report;
            EXPECT_EQ(KS7_TblCheck(&tb.t, &report), 0) << report.message;
            ASSERT_EQ(KS7_TblClose(&tb.t), 0);
            files[fixed] = ReadFile(tb.path);
            ASSERT_EQ(KS7_TblOpenWithBuffer(&tb.t, tb.path.c_str(), tb.buf, sizeof tb.buf, 'E', 2, kWcDefs), 0);
        }
        ASSERT_FALSE(files[0].empty());
        EXPECT_TRUE(files[0] == files[1]) << "the planned inserts store other bytes";
    }
}

namespace {
// The entry a record insert writes after the record's own ones, in the tests of its bracket:
// key 5, the record's name, for the new record (as the point inserts write their point-id
// entry). The file work counted when its write starts goes to *atStart.
struct NameEntryT {
    const char* name;
    KS7_IOSTATS* atStart;
};
int32_t WriteNameEntry(KS7_TABLE* t, const void* arg) {
    const auto* e = static_cast<const NameEntryT*>(arg);
    *e->atStart = KS7_IoStats();
    t->keyNo = 5;
    t->keyPtr = e->name;
    t->recNo = t->curRecord;
    t->dataPtr = nullptr;
    t->dataLen = 0;
    return KS7_TblAddUniqueKey(t);
}
}  // namespace

// A record insert with an entry written after the record's own ones (KS7_EXTRAENTRY) ends
// the record's update and begins the entry's inside its one bracket where the table's update
// ends with a flush at most. Beside it, a twin table takes the same rows by two brackets: the
// record's insert, then the entry on its own. In every write mode each insert costs the file
// the syncs and writes of the two brackets, the record's before the entry's write starts (in
// write modes 1-3 the record's end syncs the file first), and the two files end with the same
// bytes, their entries of key 5 naming the model's records, also after a reopen.
TEST(WriteCosts, AnEntryWrittenWithARecordEndsTheRecordsUpdateAsTwoBracketsDo) {
    const KS7_INDEXDEF defs[] = {{1, 24, nullptr}, {2, 3, nullptr}, {5, 0, nullptr}, {0, 0, nullptr}};
    for (int32_t mode = 0; mode <= 4; ++mode) {
        SCOPED_TRACE(testing::Message() << "write mode " << mode);
        TempDirC dir;
        const std::string path[2] = {dir.Path("J.X01"), dir.Path("T.X01")};   // one bracket, two
        KS7_TABLE t[2];
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(KS7_TblCreate(&t[i], path[i].c_str(), 'E', 1, defs), 0);
            ASSERT_EQ(KS7_TblSetWriteMode(&t[i], mode), 0);
        }
        EXPECT_EQ(KS7_TblUpdatesJoin(&t[0]), mode != 4);
        std::vector<uint32_t> ids(300);
        std::iota(ids.begin(), ids.end(), 1u);
        std::mt19937 g(29);
        std::shuffle(ids.begin(), ids.end(), g);
        std::map<std::string, int32_t> model;   // name, record
        for (const uint32_t id : ids) {
            WcRow r;
            std::snprintf(r.name, sizeof r.name, "P%07u", id);
            r.code = int32_t(id % 97);
            r.x = id * 0.5;
            WcFieldsT f(r);
            KS7_IOSTATS at{};
            const NameEntryT entry{r.name, &at};
            KS7_EXTRAENTRY extra{WriteNameEntry, &entry};
            const KS7_IOSTATS j0 = KS7_IoStats();
            ASSERT_EQ(KS7_TblInsert(&t[0], f.f, false, &extra), 0) << r.name;
            const KS7_IOSTATS j2 = KS7_IoStats(), j1 = at;
            EXPECT_TRUE(extra.recordIn);
            const int32_t rec = t[0].curRecord;
            const KS7_IOSTATS s0 = KS7_IoStats();
            ASSERT_EQ(KS7_TblInsert(&t[1], f.f), 0) << r.name;
            const KS7_IOSTATS s1 = KS7_IoStats();
            ASSERT_EQ(t[1].curRecord, rec);
            ASSERT_EQ(WriteNameEntry(&t[1], &entry), 0) << r.name;
            const KS7_IOSTATS s2 = KS7_IoStats();
            if (mode <= 3)
                EXPECT_EQ(s1.fileSyncs > s0.fileSyncs, mode != 0) << r.name << ": the record's end syncs in write modes 1-3";
            EXPECT_EQ(j1.fileSyncs - j0.fileSyncs, s1.fileSyncs - s0.fileSyncs) << r.name << ": the record's end";
            EXPECT_EQ(j1.fileWrites - j0.fileWrites, s1.fileWrites - s0.fileWrites) << r.name << ": the record's end";
            EXPECT_EQ(j2.fileSyncs - j1.fileSyncs, s2.fileSyncs - s1.fileSyncs) << r.name << ": the entry";
            EXPECT_EQ(j2.fileWrites - j1.fileWrites, s2.fileWrites - s1.fileWrites) << r.name << ": the entry";
            model[r.name] = rec;
        }
        const auto matches = [&](KS7_TABLE& table, const char* when) {
            ASSERT_EQ(Check(&table), "") << when;
            auto it = model.begin();
            for (int32_t r = First(&table, 5); r == 0; r = Next(&table, 5), ++it) {
                ASSERT_NE(it, model.end()) << when;
                ASSERT_STREQ(reinterpret_cast<const char*>(table.keyBuf), it->first.c_str()) << when;
                ASSERT_EQ(table.recNo, it->second) << when;
            }
            ASSERT_EQ(it, model.end()) << when;
        };
        for (int i = 0; i < 2; ++i) {
            matches(t[i], "written");
            ASSERT_EQ(KS7_TblClose(&t[i]), 0);
        }
        EXPECT_EQ(TableBytes(path[0]), TableBytes(path[1]));
        ASSERT_EQ(KS7_TblOpen(&t[0], path[0].c_str(), 'E', 1, defs), 0);
        matches(t[0], "reopened");
        EXPECT_EQ(KS7_TblClose(&t[0]), 0);
    }
}
