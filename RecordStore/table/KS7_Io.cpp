// File wrappers and byte-range locks of a table handle.
//
// Byte locks are open-file-description locks: two handles of one process conflict like
// two processes, and closing one descriptor drops no other handle's locks. A descriptor
// opened for writing takes exclusive locks; a descriptor that could only be opened for
// reading takes shared locks, and claims a byte only after probing it free.
//
// Windows share modes are emulated on four bytes far beyond any data: a handle holds a
// shared lock on "has read access", "has write access", "denies read", "denies write" as
// it applies; an opener is refused (sharing violation) when its access meets another
// handle's denial or its denial meets another handle's access.
//
// Inside a journal epoch (KS7_Journal.h) the reads, writes and flushes of a guarded file's
// handle go to the epoch's overlay, and creating or removing a guarded file asks the
// journal first.
//
// Outside an epoch, a handle that alone has its file (exclusive sharing, open for writing)
// keeps the whole 1,024-byte pages it writes in memory (its pending pages) and every read
// through it sees them: a block written back many times between two flushes reaches the
// file once. No other handle or process can open the file meanwhile, so none can tell. The
// pending pages go to the file in page order, neighbouring pages in one write, at a flush
// (before the sync), at close, before any write that is not whole pages (the header, the
// marker), at the start of a journal epoch, and whenever the process holds 16 MB of them; a
// failed write is returned there and the pages stay pending. A page lent by the block cache
// (one that reads the kept image of its block where it lies) holds no bytes of its own and
// does not count against those 16 MB: the image store bounds them. When the image must go,
// the page takes a copy of its own while the bound leaves room, else the pages go to the
// file first.
#include "table/KS7_Table.h"

#include "table/KS7_Journal.h"

#include "Bss_Os/BSS_OS_Path.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unordered_map>
#include <utility>
#include <vector>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr off_t kShareBase = off_t(1) << 62;
enum { kAccRead = 0, kAccWrite = 1, kDenyRead = 2, kDenyWrite = 3, kGate = 8 };

thread_local uint32_t g_lastError = 0;
thread_local int g_lastErrno = 0;
uint64_t g_nextGen = 1;

uint32_t WindowsCode(int err) {
    using BSS::OS::ErrorKindT;
    switch (BSS::OS::MapErrno(err)) {
    case ErrorKindT::None: return 0;
    case ErrorKindT::AccessDenied: return 5;
    case ErrorKindT::WriteProtected: return 19;
    case ErrorKindT::DiskFull: return 112;
    case ErrorKindT::PathNotFound: return 3;
    case ErrorKindT::NotReady: return 21;
    case ErrorKindT::AlreadyExists: return 80;
    default: return 31;
    }
}

void SetError(int err) {
    g_lastError = WindowsCode(err);
    g_lastErrno = err;
}

int Fcntl(int fd, int cmd, struct flock* fl) {
    int r;
    do {
        r = ::fcntl(fd, cmd, fl);
    } while (r < 0 && errno == EINTR);
    return r;
}

int Lock(int fd, short type, off_t start, off_t len, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    fl.l_pid = 0;
    return Fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
}

// True when another open file description holds any lock on the range.
bool LockedByOther(int fd, off_t start, off_t len) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    fl.l_pid = 0;
    if (Fcntl(fd, F_OFD_GETLK, &fl) < 0) return true;
    return fl.l_type != F_UNLCK;
}

bool IsWritable(int fd) {
    int fl = ::fcntl(fd, F_GETFL);
    return fl >= 0 && (fl & O_ACCMODE) == O_RDWR;
}

// Takes the share-mode bytes of a new descriptor, which is open for writing when writable;
// false on a sharing violation.
bool ShareAcquire(int fd, bool writable, bool accR, bool accW, bool denyR, bool denyW) {
    bool gate = writable && Lock(fd, F_WRLCK, kShareBase + kGate, 1, true) == 0;
    bool ok = !(accR && LockedByOther(fd, kShareBase + kDenyRead, 1)) &&
              !(accW && LockedByOther(fd, kShareBase + kDenyWrite, 1)) &&
              !(denyR && LockedByOther(fd, kShareBase + kAccRead, 1)) &&
              !(denyW && LockedByOther(fd, kShareBase + kAccWrite, 1));
    if (ok) {
        const bool want[4] = {accR, accW, denyR, denyW};
        for (int b = 0; b < 4 && ok; ++b)
            if (want[b] && Lock(fd, F_RDLCK, kShareBase + b, 1, false) != 0) ok = false;
    }
    if (gate) Lock(fd, F_UNLCK, kShareBase + kGate, 1, false);
    return ok;
}

// Names are limited as the wide conversion into 260 characters limits them.
bool NameOk(const char* name) { return name && name[0] && std::strlen(name) < 260; }

int OpenWithShare(KS7_TABLE* t, const std::string& path, int flags, bool accW, bool denyR,
                  bool denyW, bool allowReadOnlyFallback) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0 && allowReadOnlyFallback && (errno == EACCES || errno == EROFS))
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetError(errno);
        return -1;
    }
    const bool writable = IsWritable(fd);
    if (!ShareAcquire(fd, writable, true, accW, denyR, denyW)) {
        ::close(fd);
        g_lastError = 32;
        return -1;
    }
    if (t) {
        t->fdWritable = writable;
        t->fileGen = g_nextGen++;
        t->journalGen = 0;
        KS7_JournalTrackTable(t, true);
    }
    g_lastError = 0;
    return fd;
}

short LockType(const KS7_TABLE* t) { return t->fdWritable ? F_WRLCK : F_RDLCK; }

// --- Pending pages of exclusive handles

constexpr uint32_t kPage = KS7_BLOCK_SIZE;
constexpr size_t kPendingLimit = 16384;   // 16 MB for the process
size_t g_pendingLimit = kPendingLimit;
constexpr uint32_t kNoSlot = UINT32_MAX;
// Chunks of page buffers taken before taking one fails (KS7_IoFailChunksAfter); negative:
// none fails.
int64_t g_chunksBeforeFailure = -1;
bool ChunkAllocFails() {
    if (g_chunksBeforeFailure < 0) return false;
    if (g_chunksBeforeFailure == 0) return true;
    --g_chunksBeforeFailure;
    return false;
}
// A pending page of zeros (the growth of a file) holds no buffer: it reads and writes as
// this one page of zeros until bytes are written over it.
constexpr uint32_t kZeroSlot = UINT32_MAX - 1;
const uint8_t kZeroPage[kPage] = {};
// A page lent by the block cache reads the kept image of its block where it lies and holds
// no page buffer: its slot is this bit with the number of its lending, which names where
// the bytes lie.
constexpr uint32_t kLentBit = 1u << 31;
bool IsLent(uint32_t slot) { return slot < kZeroSlot && (slot & kLentBit) != 0; }
// Whether a page in `slot` holds a page buffer of its own.
bool HasBuffer(uint32_t slot) { return slot < kZeroSlot && (slot & kLentBit) == 0; }
// Whether a page in `slot` counts against the bound on the pages held: every pending page
// but a lent one.
bool Bounded(uint32_t slot) { return slot != kNoSlot && !IsLent(slot); }
uint32_t LendingOf(uint32_t slot) { return slot & ~kLentBit; }
constexpr uint32_t kChunkPages = 64;      // page buffers allocated together
constexpr size_t kKeptChunks = 16;        // chunks a drained handle keeps for its next pages

using ChunkT = std::unique_ptr<uint8_t[]>;

// Numbers 0 .. next - 1 handed out, those given back taken again first. The list of those
// given back has room for every number handed out, so giving one back never allocates.
struct NumbersT {
    uint32_t next = 0;
    std::vector<uint32_t> back;
    uint32_t inUse() const { return next - uint32_t(back.size()); }
    // The next number, within `room` numbers (kNoSlot when all are out or memory is lacking).
    uint32_t take(uint32_t room) noexcept {
        if (!back.empty()) {
            const uint32_t n = back.back();
            back.pop_back();
            return n;
        }
        if (next >= room) return kNoSlot;
        if (back.capacity() <= next) {
            try {
                back.reserve(std::max<size_t>(room, 2 * back.capacity()));
            } catch (const std::bad_alloc&) {
                return kNoSlot;
            }
        }
        return next++;
    }
    void give(uint32_t n) { back.push_back(n); }
    void clear() {
        next = 0;
        back.clear();
    }
};

struct PendingT {
    uint64_t gen = 0;   // open generation of the handle the pages belong to
    std::vector<uint32_t> slotOf;   // per page number of the file: its buffer, a lending, kZeroSlot or kNoSlot
    std::vector<ChunkT> chunks;     // kChunkPages page buffers each
    std::vector<int64_t> pageOf;    // the pending pages' numbers, in the order they came
    std::vector<const uint8_t*> lent;   // where the lent pages' bytes lie, by their lending
    NumbersT buffers;               // page buffers of the chunks, by number
    NumbersT lendings;              // places of lent, by number
    int64_t end = 0;                // end of the last pending page
    // Pages went to the file ahead of the header that names them: drained at a bound on the
    // memory held or at a caller's demand, not by the header's write or a flush after it.
    bool ahead = false;
    size_t held() const { return pageOf.size(); }
    // The pages that count against the bound on the pages held (all but the lent ones).
    size_t bounded() const { return held() - lendings.inUse(); }
    const uint8_t* bytes(uint32_t slot) const {
        return slot == kZeroSlot ? kZeroPage : IsLent(slot) ? lent[LendingOf(slot)] : data(slot);
    }
    uint8_t* data(uint32_t slot) const { return chunks[slot / kChunkPages].get() + size_t(slot % kChunkPages) * kPage; }
};

struct PendingsT {
    std::unordered_map<const KS7_TABLE*, PendingT> tables;
    size_t held = 0;   // pending pages of every handle that count against the bound (PendingT::bounded)
    // Chunks that drained handles gave back, for the next pages of any handle: allocated
    // again, their memory would be faulted in page by page once more. At most as many as
    // the pages the process may hold.
    std::vector<ChunkT> spare;
    KS7_PENDINGSTATS stats;
    // The handle's pages PendingOf answered last (the elements of the map stay where they
    // are until they go): the writes of one handle in a row do not search the map.
    const KS7_TABLE* lastTable = nullptr;
    PendingT* last = nullptr;
    // t's pending pages when they are those met last and of t's current open, else null.
    PendingT* lastOf(const KS7_TABLE* t) const {
        return last && lastTable == t && last->gen == t->fileGen ? last : nullptr;
    }
    void forgetLast() {
        lastTable = nullptr;
        last = nullptr;
    }
};
// Never destroyed: a table closed by a static destructor at exit still finds it. Made at
// the first use (a table opened by a static constructor finds it too); the pointer is
// constant-initialized, so that the look-up every kept page makes is a load and a test.
PendingsT* g_pendings = nullptr;
[[gnu::noinline]] PendingsT& MakePendings() {
    g_pendings = new PendingsT;
    return *g_pendings;
}
inline PendingsT& Pendings() { return g_pendings ? *g_pendings : MakePendings(); }

// A forked child must never write its parent's pending pages into the shared file.
void ForgetPendingInChild() {
    g_ks7HeadersBehind = 0;
    Pendings().tables.clear();
    Pendings().forgetLast();
    Pendings().held = 0;
}

// Gives p's chunks beyond `keep` to the spare ones of the process, within their bound.
void SpareChunks(PendingT& p, size_t keep) {
    PendingsT& all = Pendings();
    while (p.chunks.size() > keep) {
        if ((all.spare.size() + 1) * kChunkPages <= g_pendingLimit) {
            try {
                all.spare.push_back(std::move(p.chunks.back()));
            } catch (const std::bad_alloc&) {
            }
        }
        p.chunks.pop_back();
    }
}

// A chunk for p's next page buffers: a spare one, else a new one. False when memory is
// lacking.
bool AddChunk(PendingT& p) noexcept {
    PendingsT& all = Pendings();
    if (ChunkAllocFails()) return false;
    try {
        p.chunks.reserve(p.chunks.size() + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!all.spare.empty()) {
        p.chunks.push_back(std::move(all.spare.back()));
        all.spare.pop_back();
        return true;
    }
    ChunkT chunk(new (std::nothrow) uint8_t[size_t(kChunkPages) * kPage]);
    if (!chunk) return false;
    p.chunks.push_back(std::move(chunk));
    ++all.stats.chunksAllocated;
    return true;
}

// A page buffer of p for a page that holds none: kNoSlot when memory is lacking.
uint32_t NewBuffer(PendingT& p) noexcept {
    const uint32_t room = uint32_t(std::min<size_t>(p.chunks.size() * kChunkPages, kLentBit));
    if (uint32_t b = p.buffers.take(room); b != kNoSlot) return b;
    if (p.buffers.next >= kLentBit - kChunkPages || !AddChunk(p)) return kNoSlot;
    return p.buffers.take(uint32_t(p.chunks.size() * kChunkPages));
}

// The pending pages of t's current open, or null when it has none.
PendingT* PendingOf(const KS7_TABLE* t) {
    PendingsT& all = Pendings();
    if (PendingT* last = all.lastOf(t)) return last;
    if (all.tables.empty()) return nullptr;
    auto it = all.tables.find(t);
    if (it == all.tables.end()) return nullptr;
    if (it->second.gen != t->fileGen) {   // pages of an earlier open never reach a new one
        all.held -= it->second.bounded();
        if (it->second.ahead) --g_ks7HeadersBehind;
        if (all.last == &it->second) all.forgetLast();
        all.tables.erase(it);
        return nullptr;
    }
    all.lastTable = t;
    all.last = &it->second;
    return &it->second;
}

// Copies a page into a pending page buffer. The buffer is read again only when the pages
// go to the file (or for a block that no kept image holds), long after: the copy streams
// past the processor's caches instead of first fetching the buffer's old bytes into them,
// where it would push out the blocks and images the inserts use. Such stores may wait
// unordered: every read of pending pages fences them first (SeePages).
void CopyPage(uint8_t* to, const uint8_t* from) {
#if defined(__SSE2__)
    if (reinterpret_cast<uintptr_t>(to) % 16 == 0) {
        for (uint32_t o = 0; o < kPage; o += 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + o));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + o + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + o + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + o + 48));
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + o), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + o + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + o + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + o + 48), d);
        }
        return;
    }
#endif
    KS7_CopyBytes(to, from, kPage);
}

// Makes the pages CopyPage wrote seen by the reads that follow.
void SeePages() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// Whether writes through t may wait in memory.
bool MayDefer(const KS7_TABLE* t) { return t->mode == 'E' && t->fdWritable; }

// Pages beyond this number are written at once: the pending pages index the file's pages
// densely, and a damaged header must not make a write of one page allocate gigabytes.
constexpr int64_t kDeferredPagesMax = int64_t(1) << 22;   // 4 GB of file

KS7_IOWRITEHOOK g_writeHook = nullptr;

int32_t WriteAll(int fd, const struct iovec* iov, int count, int64_t offset, size_t bytes) {
    KS7_IoCountWriteParts(uint64_t(count));
    std::vector<struct iovec> rest(iov, iov + count);
    size_t at = 0;
    while (bytes > 0) {
        KS7_IoEvent();
        KS7_IoCountWrite();
        if (g_writeHook) g_writeHook(fd, offset, bytes);
        ssize_t r = ::pwritev(fd, rest.data() + at, int(rest.size() - at), offset);
        if (r < 0) {
            if (errno == EINTR) continue;
            SetError(errno);
            KS7_NoteWriteFailure(fd, errno);
            return KS7_ERR_WRITE;
        }
        if (r == 0) return KS7_ERR_WRITE;
        bytes -= size_t(r);
        offset += r;
        while (r > 0 && at < rest.size()) {
            if (size_t(r) >= rest[at].iov_len) {
                r -= ssize_t(rest[at].iov_len);
                ++at;
            } else {
                rest[at].iov_base = static_cast<uint8_t*>(rest[at].iov_base) + r;
                rest[at].iov_len -= size_t(r);
                r = 0;
            }
        }
    }
    return 0;
}

// A drain that writes at least this many pages past the file's end takes their room first.
constexpr int64_t kReservePages = 256;

// Before a drain that writes many pages past the file's end (the close of a bulk write),
// the file's blocks for them are taken in one call that leaves the file's size as it is:
// the writes then fill blocks the file system holds already instead of reserving each page
// as it comes, which costs the kernel about a seventh less for the close of a new file of
// 1.7 MB. The file's bytes and size are those the writes give, whether the call succeeds
// or not (a file system without it refuses it, and nothing depends on it). order: the
// pending pages in file order.
void ReserveBeyondEnd(int fd, const std::vector<int64_t>& order) {
    if (int64_t(order.size()) < kReservePages) return;
    struct stat st;
    if (::fstat(fd, &st) != 0) return;
    const int64_t end = (order.back() + 1) * kPage;
    if ((end - int64_t(st.st_size)) / kPage < kReservePages) return;
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, st.st_size, end - st.st_size) == 0) KS7_IoCountReserve();
}

// After a drain wrote a long run of pages (a bulk write's close writes runs of up to IOV_MAX
// pages), the system is asked to start writing them to the disk at once: the disk then writes
// the run while the drain hands over the next one, and the sync that follows the drain waits
// for less. It changes neither the bytes nor when they are durable (only the sync tells
// that), and the system may write dirty pages at any time anyway. A file system without the
// call refuses it, and nothing depends on it.
void StartWriteOut(int fd, int64_t offset, size_t pages) {
    if (int64_t(pages) < kReservePages) return;
    // Counted as asked, whatever the file system answers, so the count is the drain's own.
    KS7_IoCountWriteOut();
    (void)::sync_file_range(fd, offset, int64_t(pages) * kPage, SYNC_FILE_RANGE_WRITE);
}

long g_systemPage = 0;   // KS7_IoSetSystemPage; 0: the system's

// The pages of a page of the system's memory (1 where a page of the system is not a whole
// number of them).
size_t CutPages() {
    static const long s_system = ::sysconf(_SC_PAGESIZE);
    const long system = g_systemPage > 0 ? g_systemPage : s_system;
    return system > long(kPage) && system % long(kPage) == 0 ? size_t(system / long(kPage)) : size_t(1);
}

// Forgets the pending pages of p from page `from` on, which reached the file.
void ForgetFrom(PendingT& p, int64_t from) {
    PendingsT& all = Pendings();
    size_t kept = 0;
    for (const int64_t page : p.pageOf) {
        uint32_t& slot = p.slotOf[size_t(page)];
        if (page < from) {
            p.pageOf[kept++] = page;
            continue;
        }
        all.held -= size_t(Bounded(slot));
        if (HasBuffer(slot))
            p.buffers.give(slot);
        else if (IsLent(slot))
            p.lendings.give(LendingOf(slot));
        slot = kNoSlot;
    }
    p.pageOf.resize(kept);
}

// Writes t's pending pages from page `from` on to its file, in page order, one write per run
// of neighbouring pages; forgets them once all are written. 0 or the first failure (the pages
// then stay).
int32_t Drain(KS7_TABLE* t, int64_t from = 0) {
    PendingT* p = PendingOf(t);
    if (!p || p->held() == 0) return 0;
    SeePages();
    // The pages in file order: where they are many to the file's pages, one pass over the
    // pages' slots finds them in order; else (or should the two disagree) a sort of the list.
    std::vector<int64_t> order;
    if (from > 0) {
        for (const int64_t page : p->pageOf)
            if (page >= from) order.push_back(page);
        std::sort(order.begin(), order.end());
    } else if (p->pageOf.size() * 8 >= p->slotOf.size()) {
        order.reserve(p->pageOf.size());
        for (size_t page = 0; page < p->slotOf.size(); ++page)
            if (p->slotOf[page] != kNoSlot) order.push_back(int64_t(page));
    }
    if (from == 0 && order.size() != p->pageOf.size()) {
        order.assign(p->pageOf.begin(), p->pageOf.end());
        std::sort(order.begin(), order.end());
    }
    // A file a journal epoch guards takes its writes through the epoch's overlay only: pages
    // left pending by an earlier failed drain never reach it beneath the journal.
    KS7_JFILE* guarded = KS7_JournalFileOf(t);
    for (size_t i = 0; guarded && i < order.size(); ++i)
        if (int32_t r = KS7_JournalWrite(guarded, t->file, order[i] * kPage, p->bytes(p->slotOf[size_t(order[i])]), kPage))
            return r;
    // As many pages a write as the system takes: the kernel's work per byte is the same, and a
    // close of a bulk write of 1.7 MB makes two calls instead of seven.
    if (!guarded) ReserveBeyondEnd(t->file, order);
    const int maxIov = IOV_MAX;
    std::vector<struct iovec> iov;
    iov.reserve(size_t(maxIov));
    const size_t cut = CutPages();
    for (size_t i = 0; !guarded && i < order.size();) {
        // The run of neighbouring pages from i, at most maxIov of them.
        size_t end = i + 1;
        while (end < order.size() && int(end - i) < maxIov && order[end] == order[end - 1] + 1) ++end;
        // A run that the bound stops inside a longer one ends at a page of the system's, where
        // it can: else the system's page at the cut is written to the disk with the run's
        // write-out, dirtied again by the next run's write while that write-out goes on, and
        // written a second time by the sync, in a request of its own.
        if (end < order.size() && order[end] == order[end - 1] + 1 && cut > 1)
            if (const size_t over = size_t(order[end]) % cut; over < end - i) end -= over;
        size_t j = i;
        iov.clear();
        // Pages whose bytes lie one behind the other in memory (images kept in a row) go as one
        // part of the write: the kernel copies a part at a time, and costs less for fewer,
        // longer ones. A write still takes at most maxIov pages.
        while (j < end) {
            auto* bytes = const_cast<uint8_t*>(p->bytes(p->slotOf[size_t(order[j])]));
            if (!iov.empty() && static_cast<uint8_t*>(iov.back().iov_base) + iov.back().iov_len == bytes)
                iov.back().iov_len += kPage;
            else
                iov.push_back({bytes, kPage});
            ++j;
        }
        int32_t r = WriteAll(t->file, iov.data(), int(iov.size()), order[i] * kPage, (j - i) * kPage);
        if (r != 0) return r;
        StartWriteOut(t->file, order[i] * kPage, j - i);
        i = j;
    }
    if (from > 0) {
        ForgetFrom(*p, from);
        return 0;
    }
    for (int64_t page : p->pageOf) p->slotOf[size_t(page)] = kNoSlot;
    Pendings().held -= p->bounded();
    p->pageOf.clear();
    p->buffers.clear();
    p->lendings.clear();
    p->end = 0;
    SpareChunks(*p, kKeptChunks);
    return 0;
}

// Marks p's handle as one whose pages went to the file ahead of its header.
void MarkAhead(PendingT& p) {
    if (p.ahead) return;
    p.ahead = true;
    ++g_ks7HeadersBehind;
}

// Drain, where the header that names the pages is not written right after: t's header is
// then behind its file until it is written (KS7_IoHeadersBehind). The pages of a handle a
// journal's epoch guards go into the overlay, which its commit writes with the header.
int32_t DrainAhead(KS7_TABLE* t) {
    PendingT* p = PendingOf(t);
    if (!p || p->held() == 0) return 0;
    if (!KS7_JournalFileOf(t)) MarkAhead(*p);
    return Drain(t);
}

// The first page of t's file beyond the blocks its header on disk names: pages from there on
// change nothing that header describes.
int64_t PageBeyondHeader(const KS7_TABLE* t) {
    return (KS7_FIRST_BLOCK_OFFSET + int64_t(KS7_BLOCK_SIZE) * std::max(t->headerFileBlocks, 0)) / kPage;
}

// The drain of t's pages at a bound on the memory they take: those beyond the blocks its header
// on disk names go first, and only while the process still holds `enough` pages or more the
// others too (its header then follows at the end of the update, DrainAhead).
int32_t DrainAtBound(KS7_TABLE* t, size_t enough) {
    PendingT* p = PendingOf(t);
    if (!p || p->held() == 0) return 0;
    if (!KS7_JournalFileOf(t)) {
        if (int32_t r = Drain(t, std::max<int64_t>(PageBeyondHeader(t), 1)); r != 0) return r;
        if (Pendings().held < enough) return 0;
    }
    return DrainAhead(t);
}

// The pages the process holds, after a drain at the bound, from which the others' pages go too:
// half the bound, so that the next drain waits for that many pages again.
size_t HalfBound() { return std::max<size_t>(g_pendingLimit / 2, 1); }

// The handles that hold pending pages, but `except`: listed before any of them drains, since a
// drain's look-up lets go of the pages of a handle opened again (an entry of the map).
std::vector<KS7_TABLE*> TablesWithPages(const KS7_TABLE* except = nullptr) {
    std::vector<KS7_TABLE*> tables;
    for (auto& [t, p] : Pendings().tables)
        if (t != except && p.held() > 0) tables.push_back(const_cast<KS7_TABLE*>(t));
    return tables;
}

// DrainAtBound for every handle with pages but t (its own are drained): others' failures show
// at their flush or close.
void DrainOthersAtBound(const KS7_TABLE* t, size_t enough) {
    for (KS7_TABLE* other : TablesWithPages(t))
        if (other->file >= 0 && PendingOf(other)) (void)DrainAtBound(other, enough);
}

// PendingFor where t's pages are not those met last.
[[gnu::noinline]] PendingT& FindOrMakePending(const KS7_TABLE* t) {
    PendingsT& all = Pendings();
    if (all.tables.empty()) {
        static bool s_atfork = (pthread_atfork(nullptr, nullptr, ForgetPendingInChild), true);
        (void)s_atfork;
    }
    if (PendingT* p = PendingOf(t)) return *p;
    PendingT& p = all.tables[t];
    p.gen = t->fileGen;
    return p;
}

// The pending pages of t's current open, made when it has none. Those met last are taken
// without a call: every page a bulk write keeps asks for them.
[[gnu::always_inline]] inline PendingT& PendingFor(const KS7_TABLE* t) {
    if (PendingT* last = Pendings().lastOf(t)) return *last;
    return FindOrMakePending(t);
}

// The slot of page number `page` of p (kNoSlot for a page not pending). The list of the
// pending pages has room for one more first: SetSlot, after a buffer or lending was taken
// for the page, then allocates nothing, and a failed allocation here takes nothing (a
// number taken and not given back would count a lent page too many, and bounded() one too
// few).
//
// RoomFor makes that room for `count` pages from page `first` on at once (a write of many
// pages grows the lists once): the slots reach past the last of them, and the list of the
// pending pages has room for all of them.
[[gnu::noinline]] void GrowFor(PendingT& p, size_t first, size_t count) {
    if (first + count > p.slotOf.size()) p.slotOf.resize(std::max(first + count, p.slotOf.size() * 2), kNoSlot);
    if (p.pageOf.capacity() - p.pageOf.size() < count)
        p.pageOf.reserve(std::max({size_t(kChunkPages), 2 * p.pageOf.capacity(), p.pageOf.size() + count}));
}

[[gnu::always_inline]] inline void RoomFor(PendingT& p, size_t first, size_t count) {
    if (first + count > p.slotOf.size() || p.pageOf.capacity() - p.pageOf.size() < count) [[unlikely]]
        GrowFor(p, first, count);
}

[[gnu::always_inline]] inline uint32_t& SlotAt(PendingT& p, size_t page) {
    RoomFor(p, page, 1);
    return p.slotOf[page];
}

// Gives page number `page` of p its new slot (`at`, from SlotAt), counting the page as
// pending when it was not, and against the bound when it is not lent. The buffer or lending
// the page held before goes back (none is allocated). Every allocation of a change comes
// before this, so a failed one leaves each slot naming what it did.
[[gnu::always_inline]] inline void SetSlot(PendingT& p, uint32_t& at, size_t page, uint32_t slot) {
    const uint32_t old = at;
    if (old == kNoSlot) p.pageOf.push_back(int64_t(page));
    Pendings().held += size_t(Bounded(slot)) - size_t(Bounded(old));
    at = slot;
    if (old == slot) return;
    if (IsLent(old) && !(IsLent(slot) && LendingOf(slot) == LendingOf(old))) p.lendings.give(LendingOf(old));
    if (HasBuffer(old) && old != slot) p.buffers.give(old);
}

// The page buffer of a page in `slot`: the one it holds, else a new one.
uint32_t BufferFor(PendingT& p, uint32_t slot) {
    if (HasBuffer(slot)) return slot;
    const uint32_t b = NewBuffer(p);
    if (b == kNoSlot) throw std::bad_alloc();
    return b;
}

void CopyIntoBuffer(PendingT& p, uint32_t buffer, const uint8_t* from) {
    ++Pendings().stats.pageCopies;
    CopyPage(p.data(buffer), from);
}

// The drain of DrainOverLimit once the process holds too many pages: t's own, then the
// others' while the process still holds half the bound or more (HalfBound). 0 or t's own
// failure.
[[gnu::noinline]] int32_t DrainOverBound(KS7_TABLE* t) {
    PendingsT& all = Pendings();
    ++all.stats.boundDrains;
    const size_t enough = HalfBound();
    const int32_t own = DrainAtBound(t, enough);
    if (all.held >= enough) DrainOthersAtBound(t, enough);
    return own;
}

// After pages of t were kept up to end: the pages go to the file once the process holds
// too many. 0 or t's own failure.
[[gnu::always_inline]] inline int32_t DrainOverLimit(KS7_TABLE* t, PendingT& p, int64_t end) {
    p.end = std::max(p.end, end);
    if (Pendings().held < g_pendingLimit) [[likely]]
        return 0;
    return DrainOverBound(t);
}

// Keeps whole pages written at offset (a multiple of the page size) as t's pending pages;
// zeros: buf is all zeros.
int32_t Defer(KS7_TABLE* t, int64_t offset, const uint8_t* buf, uint32_t n, bool zeros) {
    PendingT& p = PendingFor(t);
    RoomFor(p, size_t(offset / kPage), n / kPage);
    for (uint32_t at = 0; at < n; at += kPage) {
        const size_t page = size_t((offset + at) / kPage);
        uint32_t& slot = p.slotOf[page];
        if (zeros && !HasBuffer(slot)) {
            // A page of zeros takes no buffer (a page that holds one keeps it).
            SetSlot(p, slot, page, kZeroSlot);
            ++Pendings().stats.zeroPages;
            continue;
        }
        const uint32_t buffer = BufferFor(p, slot);
        SetSlot(p, slot, page, buffer);
        CopyIntoBuffer(p, buffer, buf + at);
    }
    return DrainOverLimit(t, p, offset + int64_t(n));
}

// Keeps the page at offset as t's pending page that reads `page` where it lies (a page
// that held a buffer lets it go).
int32_t Lend(KS7_TABLE* t, int64_t offset, const uint8_t* page) {
    PendingT& p = PendingFor(t);
    const size_t at = size_t(offset / kPage);
    uint32_t& slot = SlotAt(p, at);
    uint32_t lending = IsLent(slot) ? LendingOf(slot) : kNoSlot;
    if (lending == kNoSlot) {
        if (p.lendings.next == p.lent.size() && p.lendings.back.empty()) p.lent.resize(p.lent.size() + kChunkPages);
        lending = p.lendings.take(uint32_t(p.lent.size()));
        if (lending == kNoSlot) throw std::bad_alloc();
    }
    p.lent[lending] = page;
    SetSlot(p, slot, at, kLentBit | lending);
    ++Pendings().stats.pagesLent;
    return DrainOverLimit(t, p, offset + kPage);
}

// Reads n bytes at offset from t's file fd. A failed or short read is damage to the caller,
// never "not found"; a failed one is noted as such at once, whatever the caller makes of
// its status.
int32_t ReadAll(const KS7_TABLE* t, int fd, uint8_t* buf, uint32_t n, int64_t offset) {
    uint32_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd, buf + done, n - done, offset + done);
        if (r < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            SetError(err);
            KS7_NoteReadError(t, err);
            return KS7_ERR_SHORT_READ;
        }
        if (r == 0) return KS7_ERR_SHORT_READ;
        done += static_cast<uint32_t>(r);
    }
    return 0;
}

// Reads n bytes at offset from t's file with its pending pages laid over them.
int32_t ReadWithPending(KS7_TABLE* t, const PendingT& p, int64_t offset, uint8_t* buf, uint32_t n) {
    SeePages();
    uint32_t done = 0;
    while (done < n) {
        const int64_t at = offset + done;
        const int64_t page = at / kPage;
        const uint32_t in = uint32_t(at - page * kPage);
        const uint32_t take = std::min<uint32_t>(n - done, kPage - in);
        const uint32_t slot = size_t(page) < p.slotOf.size() ? p.slotOf[size_t(page)] : kNoSlot;
        if (slot != kNoSlot) {
            std::memcpy(buf + done, p.bytes(slot) + in, take);
        } else {
            if (int32_t r = ReadAll(t, t->file, buf + done, take, at)) return r;
        }
        done += take;
    }
    return 0;
}

}  // namespace

int32_t KS7_IoDrain(KS7_TABLE* t) {
    if (t->file < 0) return 0;
    return DrainAhead(t);
}

int32_t KS7_IoDrainAll() {
    int32_t first = 0;
    for (KS7_TABLE* t : TablesWithPages()) {
        int32_t r = KS7_IoDrain(t);
        if (r != 0 && first == 0) first = r;
    }
    return first;
}

int32_t KS7_IoDrainAllForSizes() {
    int32_t first = 0;
    for (KS7_TABLE* t : TablesWithPages()) {
        struct stat st;
        int32_t r = 0;
        if (t->file < 0) continue;
        if (KS7_JournalFileOf(t) || ::fstat(t->file, &st) != 0) {
            r = KS7_IoDrain(t);
        } else if (PendingT* p = PendingOf(t)) {
            // Pages within the file and named by its header on disk change no size; those
            // the header names beyond the file's end (a short file) go too, ahead of it.
            const int64_t beyond = PageBeyondHeader(t);
            const int64_t from = std::min(beyond, int64_t(st.st_size) / kPage);
            if (from < beyond) MarkAhead(*p);
            r = Drain(t, from);
        }
        if (r != 0 && first == 0) first = r;
    }
    return first;
}

uint32_t g_ks7HeadersBehind = 0;

std::vector<KS7_TABLE*> KS7_IoHeadersBehind() {
    std::vector<KS7_TABLE*> out;
    if (g_ks7HeadersBehind == 0) return out;
    for (auto& [t, p] : Pendings().tables)
        if (p.ahead && p.gen == t->fileGen) out.push_back(const_cast<KS7_TABLE*>(t));
    return out;
}

void KS7_IoHeaderWritten(const KS7_TABLE* t) {
    if (g_ks7HeadersBehind == 0) return;
    PendingT* p = PendingOf(t);
    if (!p || !p->ahead) return;
    p->ahead = false;
    --g_ks7HeadersBehind;
}

void KS7_IoSetPendingLimit(size_t pages) { g_pendingLimit = pages > 0 ? pages : kPendingLimit; }

void KS7_IoFailChunksAfter(int64_t n) { g_chunksBeforeFailure = n; }

void KS7_IoSetSystemPage(long bytes) { g_systemPage = bytes; }

void KS7_IoSetWriteHook(KS7_IOWRITEHOOK hook) { g_writeHook = hook; }

size_t KS7_IoPendingPages(const KS7_TABLE* t) {
    const PendingT* p = PendingOf(t);
    return p ? p->held() : 0;
}

size_t KS7_IoPendingBuffers(const KS7_TABLE* t) {
    const PendingT* p = PendingOf(t);
    return p ? p->buffers.inUse() : 0;
}

size_t KS7_IoPendingBounded(const KS7_TABLE* t) {
    const PendingT* p = PendingOf(t);
    return p ? p->bounded() : 0;
}

KS7_PENDINGSTATS KS7_IoPendingStats() { return Pendings().stats; }

uint32_t KS7_IoLastError() { return g_lastError; }
int KS7_IoLastErrno() { return g_lastErrno; }

namespace {
// Plain bytes, not a string: tables closed by the destructors at the process's end (after
// thread-local objects are gone) may still note a failure.
thread_local int g_writeErrno = 0;
thread_local char g_writeFile[PATH_MAX];
}  // namespace

void KS7_NoteWriteFailureOf(const char* path, int err) {
    g_writeErrno = err != 0 ? err : EIO;
    std::snprintf(g_writeFile, sizeof g_writeFile, "%s", path ? path : "");
}

void KS7_NoteWriteFailure(int fd, int err) {
    // The file behind the descriptor, as the system names it (a removed scratch file ends in
    // " (deleted)").
    char link[64], path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    path[n > 0 ? n : 0] = 0;
    KS7_NoteWriteFailureOf(path, err);
}

bool KS7_LastWriteFailure(int* err, std::string* file) {
    if (g_writeErrno == 0) return false;
    if (err) *err = g_writeErrno;
    if (file) *file = g_writeFile;
    return true;
}

void KS7_ClearWriteFailure() {
    g_writeErrno = 0;
    g_writeFile[0] = 0;
}

void KS7_CopyBytes(void* to, const void* from, size_t n) { std::memcpy(to, from, n); }
void KS7_ZeroBytes(void* to, size_t n) { std::memset(to, 0, n); }

int KS7_IoCreate(KS7_TABLE* t, const char* name) {
    if (t) t->syncedAt = 0;
    if (!NameOk(name)) {
        g_lastError = 123;
        return -1;
    }
    const std::string path = BSS::OS::NativePath(name);
    if (KS7_JournalBeforeCreate(path) != 0) {
        g_lastError = 31;
        return -1;
    }
    KS7_IoEvent();
    int fd = OpenWithShare(t, path, O_RDWR | O_CREAT | O_EXCL, true, true, true, false);
    if (fd >= 0) KS7_JournalCreated(path, fd);
    return fd;
}

int KS7_IoOpenExclusive(KS7_TABLE* t, const char* name, int access) {
    if (t) t->syncedAt = 0;
    if (!NameOk(name)) {
        g_lastError = 123;
        return -1;
    }
    // A read-only handle still opens for writing where it may, so that its slot and read
    // bytes can be locked exclusively; it never writes.
    return OpenWithShare(t, BSS::OS::ResolveExisting(name), O_RDWR, access == 2, true, true,
                         access != 2);
}

int KS7_IoOpenShared(KS7_TABLE* t, const char* name, int access) {
    if (t) t->syncedAt = 0;
    if (!NameOk(name)) {
        g_lastError = 123;
        return -1;
    }
    bool denyW = access == 2 && t && t->modeAsked == 'D';
    int fd = OpenWithShare(t, BSS::OS::ResolveExisting(name), O_RDWR, access == 2, false,
                           denyW, access != 2);
    if (fd < 0 && t) t->openError = g_lastError;
    return fd;
}

int32_t KS7_IoRead(KS7_TABLE* t, int64_t offset, void* buf, uint32_t n) {
    if (t->file < 0 || offset < 0) return -1;
    if (KS7_JFILE* f = KS7_JournalFileForRead(t)) {
        // A read the system failed (not one short of the file's end) is noted as ReadAll
        // notes it.
        errno = 0;
        const int32_t r = KS7_JournalRead(f, t->file, offset, buf, n);
        if (r != 0 && errno != 0) KS7_NoteReadError(t, errno);
        return r;
    }
    if (const PendingT* p = PendingOf(t); p && p->held() > 0)
        return ReadWithPending(t, *p, offset, static_cast<uint8_t*>(buf), n);
    return ReadAll(t, t->file, static_cast<uint8_t*>(buf), n, offset);
}

namespace {

// Whether the write of n bytes at offset waits in memory as whole pages.
bool Defers(KS7_TABLE* t, int64_t offset, uint32_t n) {
    const bool pages = offset % kPage == 0 && n % kPage == 0 && n > 0;
    return pages && MayDefer(t) && (offset + n) / kPage <= kDeferredPagesMax;
}

// Writes n bytes at offset to t's file at once, after t's pending pages (what came before
// reaches the file first).
int32_t WriteNow(KS7_TABLE* t, int64_t offset, const void* buf, uint32_t n) {
    if (int32_t d = Drain(t); d != 0) return d;
    const struct iovec whole = {const_cast<void*>(buf), n};
    return WriteAll(t->file, &whole, 1, offset, n);
}

// The write of n bytes at offset that waits in memory (Defers holds), lent or copied as
// WriteBytes takes them. Where memory for the pages is lacking, the bytes are written now
// instead (a page that could not be kept changed nothing; those kept before it go with the
// drain).
[[gnu::always_inline]] inline int32_t KeepOrWriteNow(KS7_TABLE* t, int64_t offset, const uint8_t* bytes,
                                                     uint32_t n, bool zeros, bool* lent) {
    try {
        if (lent) *lent = true;
        return lent ? Lend(t, offset, bytes) : Defer(t, offset, bytes, n, zeros);
    } catch (const std::bad_alloc&) {
        if (lent) *lent = false;
        ++Pendings().stats.writtenAtOnce;
    }
    // The block and the pages before it reach the file ahead of the header that names them.
    if (PendingT* p = PendingOf(t); p && !KS7_JournalFileOf(t)) MarkAhead(*p);
    return WriteNow(t, offset, bytes, n);
}

// The write of KS7_IoWrite without the forgetting of kept images; zeros: buf is all zeros;
// lent (non-null): buf is a page kept where it lies, which a write that waits in memory reads
// there instead of copying it (*lent tells whether it does).
int32_t WriteBytes(KS7_TABLE* t, int64_t offset, const void* buf, uint32_t n, bool zeros = false,
                   bool* lent = nullptr) {
    if (KS7_JFILE* f = KS7_JournalFileOf(t)) return KS7_JournalWrite(f, t->file, offset, buf, n);
    if (Defers(t, offset, n)) return KeepOrWriteNow(t, offset, static_cast<const uint8_t*>(buf), n, zeros, lent);
    return WriteNow(t, offset, buf, n);
}

// The write of a caller that keeps the clean image of the bytes itself; lend: the bytes are
// that image, which a pending page may read where it lies (*lent tells whether it does).
int32_t WriteKept(KS7_TABLE* t, int64_t offset, const uint8_t* buf, uint32_t n, bool lend, bool* lent) {
    *lent = false;
    if (t->file < 0 || offset < 0 || !t->fdWritable) return KS7_ERR_WRITE;
    const int32_t r = WriteBytes(t, offset, buf, n, false, lend ? lent : nullptr);
    // A failed write may have left the new bytes pending: the old image no longer tells.
    // An image a pending page still reads stays: it holds the bytes that page holds.
    if (r != 0) (void)KS7_StoreForget(t, offset, n);
    return r;
}

// A write whose bytes the store's kept images no longer hold good; zeros: buf is all zeros.
// An image that a pending page still reads and cannot give it its bytes (the pages could
// not be written) stays, and nothing is written.
int32_t WriteForgetting(KS7_TABLE* t, int64_t offset, const void* buf, uint32_t n, bool zeros) {
    if (t->file < 0 || offset < 0 || !t->fdWritable) return KS7_ERR_WRITE;
    if (int32_t r = KS7_StoreForget(t, offset, n); r != 0) return r;
    return WriteBytes(t, offset, buf, n, zeros);
}

}  // namespace

int32_t KS7_IoWrite(KS7_TABLE* t, int64_t offset, const void* buf, uint32_t n) {
    return WriteForgetting(t, offset, buf, n, false);
}

int32_t KS7_IoWriteZeros(KS7_TABLE* t, int64_t offset, const void* zeros, uint32_t n) {
    return WriteForgetting(t, offset, zeros, n, true);
}

int32_t KS7_IoWriteKept(KS7_TABLE* t, int64_t offset, const void* buf, uint32_t n) {
    bool lent = false;
    return WriteKept(t, offset, static_cast<const uint8_t*>(buf), n, false, &lent);
}

int32_t KS7_IoWriteLent(KS7_TABLE* t, int64_t offset, const uint8_t* page, bool* lent) {
    // Taken only for the handle whose pages were met last, where the way through WriteKept
    // would defer (a file that a journal guards takes that way). A block written again whose
    // pending page reads these bytes where they lie already (an index leaf edited in its
    // image once more): the lending stands as it is, and the write changes nothing but the
    // count, as the way through Lend would leave it. Else (mostly a new block of a bulk
    // write) the page is lent as WriteKept lends it, without its checks made again.
    PendingsT& all = Pendings();
    if (all.lastOf(t) && t->file >= 0 && offset >= 0 && t->fdWritable && Defers(t, offset, kPage) &&
        !KS7_JournalFileOf(t)) {
        PendingT& p = *all.last;
        const size_t at = size_t(offset / kPage);
        int32_t r;
        if (at < p.slotOf.size() && IsLent(p.slotOf[at]) && p.lent[LendingOf(p.slotOf[at])] == page) {
            *lent = true;
            ++all.stats.pagesLent;
            ++all.stats.relends;
            r = DrainOverLimit(t, p, offset + kPage);
        } else {
            r = KeepOrWriteNow(t, offset, page, kPage, false, lent);
        }
        if (r != 0) (void)KS7_StoreForget(t, offset, kPage);   // as WriteKept forgets after a failure
        return r;
    }
    return WriteKept(t, offset, page, kPage, true, lent);
}

void KS7_IoPrefetchLent(const KS7_TABLE* t, int64_t offset) {
    // Only for the handle whose pages were met last, as KS7_IoWriteLent's short way. A
    // negative offset reads as one beyond every page.
    const PendingT* p = Pendings().lastOf(t);
    if (!p) return;
    const uint64_t at = uint64_t(offset) / kPage;
    if (at >= p->slotOf.size()) return;
    // Each place is checked before its address is formed: one beyond the list is no pointer.
    const uint32_t slot = p->slotOf[at];
    if (IsLent(slot) && LendingOf(slot) < p->lent.size()) __builtin_prefetch(p->lent.data() + LendingOf(slot));
}

int32_t KS7_IoTakeBack(const KS7_TABLE* t, uint64_t gen, int64_t offset, const uint8_t* page) {
    PendingsT& all = Pendings();
    if (all.tables.empty() || offset < 0) return 0;
    auto it = all.tables.find(t);
    if (it == all.tables.end() || it->second.gen != gen) return 0;
    PendingT& p = it->second;
    const size_t at = size_t(offset / kPage);
    if (at >= p.slotOf.size()) return 0;
    uint32_t& slot = p.slotOf[at];
    if (!IsLent(slot) || p.lent[LendingOf(slot)] != page) return 0;
    // A copy of its own while the pages held leave room for one more.
    auto copied = [&] {
        if (all.held >= g_pendingLimit) return false;
        const uint32_t buffer = NewBuffer(p);
        if (buffer == kNoSlot) return false;
        SetSlot(p, slot, at, buffer);
        CopyIntoBuffer(p, buffer, page);
        return true;
    };
    if (copied()) return 0;
    // Else the handle's pages go to the file, this one read where it lies: those beyond the
    // blocks its header on disk names first, then (this page still pending with no room for
    // a copy) all of them. Pages of an earlier open of the handle never reach the file: they
    // go with it.
    auto* w = const_cast<KS7_TABLE*>(t);
    if (w->fileGen != gen || w->file < 0) return 0;
    ++all.stats.takeBackDrains;
    int32_t r = 0;
    if (!KS7_JournalFileOf(w)) {
        r = Drain(w, std::max<int64_t>(PageBeyondHeader(w), 1));
        if (r == 0 && slot != kNoSlot && !copied()) r = DrainAhead(w);
    } else {
        r = Drain(w);
    }
    const size_t enough = HalfBound();
    if (r == 0 && all.held >= enough) DrainOthersAtBound(w, enough);
    return r;
}

int32_t KS7_IoFlush(KS7_TABLE* t) {
    if (t->file < 0) return -1;
    if (!t->fdWritable) return 0;
    if (KS7_JournalFileOf(t)) {
        // The commit syncs the file once, with everything else it changed.
        KS7_IoCountDeferredSync();
        return 0;
    }
    if (Drain(t) != 0) return -1;
    // Nothing of the process reached a file since this handle's last sync (a table's close
    // flushes its blocks and then ends its update, and both sync): the file holds on disk
    // what that sync left, and a second one would write nothing.
    if (t->syncedAt != 0 && t->syncedAt == KS7_IoSerial()) return 0;
    KS7_IoEvent();
    KS7_IoCountSync(false);
    if (::fdatasync(t->file) != 0) {
        SetError(errno);
        KS7_NoteWriteFailure(t->file, errno);
        return -1;
    }
    t->syncedAt = KS7_IoSerial();
    return 0;
}

int64_t KS7_IoSize(KS7_TABLE* t) {
    if (t->file < 0) return -1;
    if (KS7_JFILE* f = KS7_JournalFileForRead(t)) return KS7_JournalSize(f);
    struct stat st;
    if (::fstat(t->file, &st) != 0) return -1;
    const PendingT* p = PendingOf(t);
    return std::max<int64_t>(int64_t(st.st_size), p ? p->end : 0);
}

int32_t KS7_IoEndPending(KS7_TABLE* t) {
    const int32_t drained = Drain(t);
    if (PendingT* p = PendingOf(t)) {   // pages that could not be written are lost with the handle
        Pendings().held -= p->bounded();
        if (p->ahead) --g_ks7HeadersBehind;
        SpareChunks(*p, 0);
        Pendings().forgetLast();
        Pendings().tables.erase(t);
    }
    return drained;
}

int32_t KS7_IoClose(KS7_TABLE* t) {
    if (t->file < 0) return -1;
    const int32_t drained = KS7_IoEndPending(t);
    KS7_JournalTrackTable(t, false);
    t->journalGen = 0;
    t->journalFile = nullptr;
    t->syncedAt = 0;
    int fd = t->file;
    t->file = -1;
    if (::close(fd) != 0) {
        SetError(errno);
        KS7_NoteWriteFailureOf(BSS::OS::NativePath(t->fileName).c_str(), errno);
        return -1;
    }
    return drained == 0 ? 0 : -1;
}

int32_t KS7_IoDelete(const char* name) {
    if (!NameOk(name)) return 0;
    const std::string path = BSS::OS::ResolveExisting(name);
    if (KS7_JournalBeforeRemove(path) != 0) {
        g_lastError = 31;
        return 0;
    }
    KS7_IoEvent();
    if (::unlink(path.c_str()) != 0) {
        SetError(errno);
        return 0;   // the Windows result: FALSE
    }
    KS7_JournalRemoved(path);
    return 1;
}

int32_t KS7_IoLockByte(KS7_TABLE* t, int64_t offset) {
    if (!t->fdWritable && LockedByOther(t->file, offset, 1)) return -1;
    return Lock(t->file, LockType(t), offset, 1, false) == 0 ? 0 : -1;
}

int32_t KS7_IoLockByteWait(KS7_TABLE* t, int64_t offset) {
    return KS7_IoLockRangeWait(t, offset, 1);
}

int32_t KS7_IoLockRangeWait(KS7_TABLE* t, int64_t offset, int64_t len) {
    return Lock(t->file, LockType(t), offset, len, true) == 0 ? 0 : -1;
}

int32_t KS7_IoUnlockByte(KS7_TABLE* t, int64_t offset) {
    return KS7_IoUnlockRange(t, offset, 1);
}

int32_t KS7_IoUnlockRange(KS7_TABLE* t, int64_t offset, int64_t len) {
    return Lock(t->file, F_UNLCK, offset, len, false) == 0 ? 0 : -1;
}

int32_t KS7_IoProbeByte(KS7_TABLE* t, int64_t offset) {
    return LockedByOther(t->file, offset, 1) ? -1 : 0;
}
