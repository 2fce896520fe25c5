// The rollback journal of a group of files: overlay, seals, write-out, rollback, recovery.
//
// The order of one commit, and why each step comes where it does:
// 1. The pending state of the guarded open tables joins the overlay, so that the commit
//    holds every change made since the epoch began, whatever the tables' write modes.
// 2. The original image of every overlay page that lies inside a file's size at the
//    epoch's start, and was not journaled before, goes into one segment; the segment is
//    written behind the sealed end, synced, and only then the control block names the new
//    end (synced again). A crash before the control block leaves the new bytes unsealed:
//    recovery ignores them, and no file has been touched yet.
// 3. The overlay pages go into their files, a run of neighbouring pages per write.
// 4. Every file changed on disk is synced, then the folder when files were created.
// 5. The journal is removed: the commit point. Level 0 syncs the folder once more, so
//    that the removal, and with it the commit, survives a power loss.
// Recovery reads and checks the whole journal before it changes anything, so a journal
// that fails a check is never applied in part.
#include "table/KS7_Journal.h"

#include "table/KS7_PageTable.h"
#include "table/KS7_Table.h"

#include "Bss_Os/BSS_OS_Path.h"
#include "Bss_Uti/BSS_UTI_Codec.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <memory>
#include <new>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

using namespace BSS::UTI;

namespace {

constexpr uint32_t kPage = KS7_BLOCK_SIZE;
constexpr uint32_t kControlMagic = 0x4E4A374B;
constexpr uint32_t kSegmentMagic = 0x544D4753;
constexpr uint16_t kVersion = 1;
constexpr uint32_t kControlSize = 64;
constexpr uint64_t kDataStart = 512;
constexpr uint32_t kSegmentHeader = 16;
constexpr uint32_t kMaxWhole = 1u << 20;       // content kept whole: 1 MB at most
constexpr uint32_t kMaxFiles = 64;
constexpr uint32_t kMaxPageNumber = 0x7FFFFFFFu / kPage * 4;   // far beyond any table
constexpr uint32_t kRunPages = 256;            // pages per write of the write-out
static_assert(kRunPages <= IOV_MAX, "a run of the write-out is one pwritev of a part per page");

uint32_t CrcTableEntry(uint32_t i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    return c;
}

// v[0]: the remainder of each byte; v[k]: of each byte followed by k zero bytes, so that
// eight bytes go in one step of eight look-ups.
struct CrcTableT {
    uint32_t v[8][256];
    CrcTableT() {
        for (uint32_t i = 0; i < 256; ++i) v[0][i] = CrcTableEntry(i);
        for (int k = 1; k < 8; ++k)
            for (uint32_t i = 0; i < 256; ++i) v[k][i] = (v[k - 1][i] >> 8) ^ v[0][v[k - 1][i] & 0xFF];
    }
};

// CRC-32 (IEEE 802.3), continued from crc (0 to start): eight bytes a step (the journal
// checksums every page it keeps), the rest byte by byte.
uint32_t Crc(uint32_t crc, const uint8_t* p, size_t n) {
    static const CrcTableT table;
    const auto& v = table.v;
    crc = ~crc;
    for (; n >= 8; p += 8, n -= 8) {
        const uint32_t lo = DecodeU32(p) ^ crc, hi = DecodeU32(p + 4);
        crc = v[7][lo & 0xFF] ^ v[6][(lo >> 8) & 0xFF] ^ v[5][(lo >> 16) & 0xFF] ^ v[4][lo >> 24] ^
              v[3][hi & 0xFF] ^ v[2][(hi >> 8) & 0xFF] ^ v[1][(hi >> 16) & 0xFF] ^ v[0][hi >> 24];
    }
    for (size_t i = 0; i < n; ++i) crc = v[0][(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

static_assert(sizeof(KS7_OVERLAYPAGE) == kPage, "an overlay page holds one block");

struct RegistryT {
    uint64_t gen = 1;   // grows whenever the guarded identities change
    std::vector<KS7_JOURNAL*> active;
    std::vector<KS7_JOURNAL*> armed;   // epochs that start at their first change
    std::map<std::pair<uint64_t, uint64_t>, KS7_JFILE*> byId;
    std::unordered_set<KS7_TABLE*> open;
    KS7_IOSTATS stats;
    KS7_IOEVENTHOOK hook = nullptr;
    uint64_t events = 0;
    uint64_t serial = 0;   // KS7_IoSerial
    uint32_t spill = 32768;
};
// Never destroyed: tables closed by static destructors at exit still find it.
RegistryT& R() {
    static RegistryT* r = new RegistryT;
    return *r;
}

uint32_t g_lastErrno = 0;
uint64_t g_fixedNonce = 0;

}  // namespace

struct KS7_JFILE {
    KS7_JOURNAL* owner = nullptr;
    uint16_t number = 0;
    std::string path;   // native
    std::string ext;    // the name behind the journal's stem, such as ".X01"
    bool whole = false;
    bool existed = false;
    uint64_t origSize = 0;
    std::vector<uint8_t> content;
    bool known = false;
    bool flushed = false;   // its open table's pending state was written as the epoch began
    uint64_t dev = 0, ino = 0;
    bool created = false, removed = false, direct = false, written = false;
    uint64_t diskSize = 0;      // bytes of the file on disk
    uint64_t logicalSize = 0;   // bytes as handles see them
    KS7_PageTableC pages;   // the overlay: page images by page number
    uint32_t held = 0;
    std::vector<bool> journaled;   // by page number: its original image is in the journal
    int io = -1;   // the journal's own descriptor of the file (write-out, syncs)
};

struct KS7_JOURNAL {
    std::string path, folder, stem;
    std::vector<KS7_JOURNALSPEC> specs;
    std::vector<std::unique_ptr<KS7_JFILE>> files;
    bool active = false;
    bool armed = false;        // an epoch begun in name: its files are looked at on the first change
    bool mayRemain = true;     // a journal file of this object may lie on disk (unknown at first)
    int32_t level = KS7_SYNC_FULL;
    int fd = -1;
    uint64_t nonce = 0, end = kDataStart;
    uint32_t segments = 0;
    bool changed = false, folderChanged = false;
    int32_t failed = 0;
    bool stands = false;   // a failed commit got past its commit point: the files hold it
    uint64_t held = 0;
};

namespace {

void Event() {
    RegistryT& g = R();
    ++g.serial;
    ++g.events;
    if (g.hook) g.hook(g.events);
}

void SetErrno() { g_lastErrno = uint32_t(errno); }

int OpenPath(const std::string& p, int flags) {
    int fd;
    do {
        fd = ::open(p.c_str(), flags | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) SetErrno();
    return fd;
}

bool IdOf(int fd, uint64_t* dev, uint64_t* ino, uint64_t* size = nullptr) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    *dev = uint64_t(st.st_dev);
    *ino = uint64_t(st.st_ino);
    if (size) *size = uint64_t(st.st_size);
    return true;
}

int32_t PreadAll(int fd, uint64_t off, uint8_t* b, uint32_t n, uint32_t* got) {
    uint32_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd, b + done, n - done, off_t(off + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            SetErrno();
            return -1;
        }
        if (r == 0) break;
        done += uint32_t(r);
    }
    *got = done;
    return 0;
}

// The bytes of iov (count parts, n bytes in all) at off, as one step of the hook however
// often a short write makes it go on.
int32_t PwritevAll(int fd, uint64_t off, struct iovec* iov, int count, size_t n) {
    Event();
    KS7_IoCountWrite();
    size_t done = 0;
    int at = 0;
    while (done < n) {
        ssize_t r = ::pwritev(fd, iov + at, count - at, off_t(off + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            SetErrno();
            KS7_NoteWriteFailure(fd, errno);
            return KS7_ERR_JOURNAL_IO;
        }
        if (r == 0) return KS7_ERR_JOURNAL_IO;
        done += size_t(r);
        for (size_t left = size_t(r); left > 0 && at < count;) {
            if (left >= iov[at].iov_len) {
                left -= iov[at].iov_len;
                ++at;
            } else {
                iov[at].iov_base = static_cast<uint8_t*>(iov[at].iov_base) + left;
                iov[at].iov_len -= left;
                left = 0;
            }
        }
    }
    return 0;
}

int32_t PwriteAll(int fd, uint64_t off, const uint8_t* b, size_t n) {
    struct iovec one = {const_cast<uint8_t*>(b), n};
    return PwritevAll(fd, off, &one, 1, n);
}

int32_t SyncFd(int fd) {
    Event();
    KS7_IoCountSync(false);
    if (::fdatasync(fd) != 0) {
        SetErrno();
        KS7_NoteWriteFailure(fd, errno);
        return KS7_ERR_JOURNAL_IO;
    }
    return 0;
}

int32_t SyncFolder(const std::string& folder) {
    Event();
    KS7_IoCountSync(true);
    int fd = OpenPath(folder.empty() ? std::string(".") : folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return KS7_ERR_JOURNAL_IO;
    int r = ::fsync(fd);
    if (r != 0) {
        SetErrno();
        KS7_NoteWriteFailure(fd, errno);
    }
    ::close(fd);
    return r == 0 ? 0 : KS7_ERR_JOURNAL_IO;
}

uint64_t NewNonce() {
    if (g_fixedNonce) return g_fixedNonce;
    uint64_t v = 0;
    if (::getrandom(&v, sizeof v, 0) != sizeof v) {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        v = uint64_t(ts.tv_nsec) * 0x9E3779B97F4A7C15ull ^ uint64_t(ts.tv_sec) ^ (uint64_t(::getpid()) << 32);
    }
    return v ? v : 1;
}

// The name part of a path behind its last separator.
std::string NameOf(const std::string& p) {
    size_t cut = p.rfind('/');
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

// ".EXT" of a file name (its last point on), or "" when it has none.
std::string ExtOf(const std::string& name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

bool ExtOk(const uint8_t* p, size_t n) {
    if (n < 2 || n > 9 || p[0] != '.') return false;
    for (size_t i = 1; i < n; ++i) {
        const uint8_t c = p[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

bool SameAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The epochs begun in name start: a file is about to change.
void StartArmed();

KS7_JFILE* FileByPath(const std::string& path) {
    StartArmed();
    RegistryT& g = R();
    if (g.active.empty()) return nullptr;
    const std::string native = BSS::OS::NativePath(path);
    for (KS7_JOURNAL* j : g.active)
        for (auto& f : j->files)
            if (f->path == native) return f.get();
    // A name found without regard to case.
    const std::string resolved = BSS::OS::ResolveExisting(path);
    if (resolved == native) return nullptr;
    for (KS7_JOURNAL* j : g.active)
        for (auto& f : j->files)
            if (f->path == resolved) return f.get();
    return nullptr;
}

void Forget(KS7_JFILE* f) {
    if (!f->known) return;
    R().byId.erase({f->dev, f->ino});
    f->known = false;
    ++R().gen;
}

void Remember(KS7_JFILE* f, uint64_t dev, uint64_t ino) {
    Forget(f);
    f->dev = dev;
    f->ino = ino;
    f->known = true;
    R().byId[{dev, ino}] = f;
    ++R().gen;
}

void DropPages(KS7_JFILE* f) {
    f->owner->held -= f->held;
    f->held = 0;
    f->pages.Clear();
}

// The journal's own descriptor of a file, opened by path on first use.
int IoOf(KS7_JFILE* f) {
    if (f->io < 0) f->io = OpenPath(f->path, O_RDWR);
    return f->io;
}

// Whether page p of f lies inside the file as it was at the epoch's start.
bool Original(const KS7_JFILE* f, uint64_t p) { return f->existed && p * kPage < f->origSize; }

bool Journaled(const KS7_JFILE* f, uint64_t p) { return p < f->journaled.size() && f->journaled[p]; }

// Table handles whose descriptor is one of j's files.
std::vector<KS7_TABLE*> TablesOf(KS7_JOURNAL* j) {
    std::vector<KS7_TABLE*> out;
    for (KS7_TABLE* t : R().open) {
        KS7_JFILE* f = KS7_JournalFileForRead(t);
        if (f && f->owner == j) out.push_back(t);
    }
    return out;
}

// Writes the pending header and dirty cached blocks of a read-write table through its
// handle (into the overlay while the epoch runs, else into the file).
int32_t WritePending(KS7_TABLE* t) {
    if (t->state != 'O' || t->access != 2) return 0;
    int32_t r = 0;
    if (t->headerDirty) r = KS7_TblWriteHeader(t);
    int32_t b = KS7_BlockWriteBackTable(t);
    return r != 0 ? r : b;
}

// Writes one segment behind the sealed end and seals it: the segment is synced before the
// control block names it, and the control block before anything relies on it. The first
// segment creates the journal file and begins with the file records.
int32_t Seal(KS7_JOURNAL* j, const std::vector<std::pair<KS7_JFILE*, uint64_t>>& pages, int32_t level) {
    const bool first = j->segments == 0;
    const bool created = j->fd < 0;
    // The first seal writes the journal under a name of its own and gives it its name only
    // when it is sealed (and synced): a file by the journal's name always held a valid
    // control block, so one that fails its checks was damaged, never cut short by a kill.
    const std::string unplaced = KS7_JournalUnplacedPath(j->path);
    if (created) {
        j->nonce = NewNonce();
        j->end = kDataStart;
        Event();
        j->mayRemain = true;
        if (::unlink(unplaced.c_str()) != 0 && errno != ENOENT) {
            SetErrno();
            return KS7_ERR_JOURNAL_IO;
        }
        j->fd = OpenPath(unplaced, O_RDWR | O_CREAT | O_EXCL);
        if (j->fd < 0) return KS7_ERR_JOURNAL_IO;
    }
    // Until it has its name, a journal that fails goes (nothing relied on it).
    struct DropUnplacedT {
        KS7_JOURNAL* j;
        const std::string& path;
        bool armed;
        ~DropUnplacedT() {
            if (!armed) return;
            ::close(j->fd);
            j->fd = -1;
            ::unlink(path.c_str());
        }
    } dropUnplaced{j, unplaced, created};
    ByteVectorT seg(kSegmentHeader, 0);
    uint32_t count = 0;
    if (first) {
        for (auto& f : j->files) {
            PutU8(seg, 1);
            PutU16(seg, f->number);
            PutU8(seg, uint8_t((f->existed ? 1 : 0) | (f->whole ? 2 : 0)));
            PutU64(seg, f->existed ? f->origSize : 0);
            PutU16(seg, uint16_t(f->ext.size()));
            PutBytes(seg, f->ext.data(), f->ext.size());
            ++count;
        }
        // The contents kept whole follow every file record (a reader takes the file
        // records as the segment's head).
        for (auto& f : j->files) {
            if (f->whole && f->existed) {
                PutU8(seg, 3);
                PutU16(seg, f->number);
                PutU32(seg, uint32_t(f->content.size()));
                PutBytes(seg, f->content.data(), f->content.size());
                ++count;
            }
        }
    }
    for (const auto& [f, p] : pages) {
        int io = IoOf(f);
        if (io < 0) return KS7_ERR_JOURNAL_IO;
        uint8_t b[kPage] = {};
        uint32_t want = uint32_t(std::min<uint64_t>(kPage, f->origSize - p * kPage)), got = 0;
        if (PreadAll(io, p * kPage, b, want, &got) != 0) return KS7_ERR_JOURNAL_IO;
        PutU8(seg, 2);
        PutU16(seg, f->number);
        PutU32(seg, uint32_t(p));
        PutBytes(seg, b, kPage);
        ++count;
    }
    EncodeU32(seg.data(), kSegmentMagic);
    EncodeU32(seg.data() + 4, j->segments);
    EncodeU32(seg.data() + 8, count);
    EncodeU32(seg.data() + 12, uint32_t(seg.size() - kSegmentHeader));
    uint8_t nonce[8];
    EncodeU64(nonce, j->nonce);
    PutU32(seg, Crc(Crc(0, nonce, 8), seg.data(), seg.size()));
    int32_t r = PwriteAll(j->fd, j->end, seg.data(), seg.size());
    if (r == 0 && level < KS7_SYNC_NONE) r = SyncFd(j->fd);
    if (r != 0) return r;
    uint8_t c[kControlSize] = {};
    EncodeU32(c, kControlMagic);
    EncodeU16(c + 4, kVersion);
    EncodeU16(c + 6, uint16_t(kPage));
    EncodeU64(c + 8, j->nonce);
    EncodeU64(c + 16, j->end + seg.size());
    EncodeU32(c + 24, j->segments + 1);
    EncodeU32(c + 60, Crc(0, c, 60));
    r = PwriteAll(j->fd, 0, c, kControlSize);
    if (r == 0 && level < KS7_SYNC_NONE) r = SyncFd(j->fd);
    if (r == 0 && created) {
        Event();
        if (::rename(unplaced.c_str(), j->path.c_str()) != 0) {
            SetErrno();
            r = KS7_ERR_JOURNAL_IO;
        } else {
            dropUnplaced.armed = false;
        }
    }
    // The journal's own entry in its folder, before any file relies on it.
    if (r == 0 && first && level < KS7_SYNC_NONE) r = SyncFolder(j->folder);
    if (r != 0) return r;
    j->end += seg.size();
    ++j->segments;
    ++R().stats.seals;
    for (const auto& [f, p] : pages) {
        if (f->journaled.size() <= p) f->journaled.resize(p + 1, false);
        f->journaled[p] = true;
    }
    return 0;
}

// The overlay pages not yet journaled whose originals lie inside their files.
std::vector<std::pair<KS7_JFILE*, uint64_t>> PagesToJournal(KS7_JOURNAL* j) {
    std::vector<std::pair<KS7_JFILE*, uint64_t>> out;
    for (auto& f : j->files)
        for (const auto& [p, page] : f->pages.Sorted())
            if (Original(f.get(), p) && !Journaled(f.get(), p)) out.emplace_back(f.get(), p);
    return out;
}

// Writes every overlay page into its file (runs of neighbouring pages, one write each)
// and drops it from memory.
int32_t WriteOut(KS7_JOURNAL* j) {
    // A run's pages are written from where they lie, one part each, without a copy.
    std::vector<struct iovec> run;
    run.reserve(kRunPages);
    for (auto& fp : j->files) {
        KS7_JFILE* f = fp.get();
        if (f->held == 0) continue;
        int io = IoOf(f);
        if (io < 0) return KS7_ERR_JOURNAL_IO;
        const auto pages = f->pages.Sorted();
        size_t k = 0;
        while (k < pages.size()) {
            const size_t k0 = k;
            const uint64_t first = pages[k].first;
            run.clear();
            size_t bytes = 0;
            // Neighbouring pages only; a page cut short by the file's end ends its run.
            while (k < pages.size() && pages[k].first - first == k - k0 && k - k0 < kRunPages) {
                const uint64_t at = uint64_t(pages[k].first) * kPage;
                const uint32_t n = uint32_t(std::min<uint64_t>(kPage, f->logicalSize > at ? f->logicalSize - at : 0));
                if (n > 0) run.push_back({pages[k].second->b, n});
                bytes += n;
                ++k;
                if (n < kPage) break;
            }
            if (bytes == 0) continue;
            int32_t r = PwritevAll(io, first * kPage, run.data(), int(run.size()), bytes);
            if (r != 0) return r;
            f->diskSize = std::max<uint64_t>(f->diskSize, first * kPage + bytes);
            f->written = true;
        }
        DropPages(f);
    }
    return 0;
}

int32_t Spill(KS7_JOURNAL* j) {
    int32_t r = Seal(j, PagesToJournal(j), j->level);
    if (r == 0) r = WriteOut(j);
    if (r != 0) j->failed = r;
    ++R().stats.spills;
    return r;
}

int32_t EnsureSealed(KS7_JOURNAL* j) {
    if (j->failed) return j->failed;
    if (j->segments > 0) return 0;
    int32_t r = Seal(j, {}, j->level);
    if (r != 0) j->failed = r;
    return r;
}

void End(KS7_JOURNAL* j) {
    for (auto& f : j->files) {
        if (f->io >= 0) ::close(f->io);
        f->io = -1;
        Forget(f.get());
        DropPages(f.get());
    }
    j->files.clear();
    if (j->fd >= 0) ::close(j->fd);
    j->fd = -1;
    j->end = kDataStart;
    j->segments = 0;
    j->held = 0;
    j->changed = j->folderChanged = false;
    j->failed = 0;
    j->stands = false;
    j->active = false;
    auto& a = R().active;
    a.erase(std::remove(a.begin(), a.end(), j), a.end());
    ++R().gen;
}

// --- Parsing a journal

struct PlanFileT {
    std::string ext;
    bool existed = false, whole = false;
    uint64_t size = 0;
    const uint8_t* content = nullptr;
    uint32_t contentLen = 0;
    bool hasContent = false;
    std::map<uint32_t, const uint8_t*> pages;   // the first image of each page
};

struct PlanT {
    std::vector<PlanFileT> files;
    KS7_JOURNALINFO info;
};

// 0 a plan to apply, 1 a finished commit (nothing to apply), or a failure status. An
// empty, short or zeroed control block fails: a journal has its name only once sealed.
int32_t Parse(const uint8_t* d, size_t size, PlanT* plan) {
    if (size < kControlSize) return KS7_ERR_JOURNAL_SHORT;
    if (DecodeU32(d) != kControlMagic || DecodeU16(d + 4) != kVersion || DecodeU16(d + 6) != kPage ||
        DecodeU32(d + 60) != Crc(0, d, 60))
        return KS7_ERR_JOURNAL_DAMAGED;
    for (int i = 28; i < 60; ++i)
        if (d[i] != 0) return KS7_ERR_JOURNAL_DAMAGED;
    const uint64_t nonce = DecodeU64(d + 8);
    const uint64_t sealed = DecodeU64(d + 16);
    const uint32_t segments = DecodeU32(d + 24);
    if (sealed == 0 && segments == 0) return 1;
    if (sealed < kDataStart || segments == 0) return KS7_ERR_JOURNAL_DAMAGED;
    if (sealed > size) return KS7_ERR_JOURNAL_SHORT;
    uint8_t nb[8];
    EncodeU64(nb, nonce);
    const uint32_t nonceCrc = Crc(0, nb, 8);
    uint64_t pos = kDataStart;
    for (uint32_t s = 0; s < segments; ++s) {
        if (sealed - pos < kSegmentHeader + 4) return KS7_ERR_JOURNAL_DAMAGED;
        const uint8_t* h = d + pos;
        const uint32_t count = DecodeU32(h + 8);
        const uint64_t len = DecodeU32(h + 12);
        if (DecodeU32(h) != kSegmentMagic || DecodeU32(h + 4) != s) return KS7_ERR_JOURNAL_DAMAGED;
        if (sealed - pos - kSegmentHeader - 4 < len) return KS7_ERR_JOURNAL_DAMAGED;
        if (DecodeU32(h + kSegmentHeader + len) != Crc(nonceCrc, h, kSegmentHeader + len))
            return KS7_ERR_JOURNAL_DAMAGED;
        const uint8_t* p = h + kSegmentHeader;
        const uint8_t* e = p + len;
        bool filesDone = s > 0;
        for (uint32_t k = 0; k < count; ++k) {
            if (p >= e) return KS7_ERR_JOURNAL_DAMAGED;
            const uint8_t kind = *p++;
            auto need = [&](size_t n) { return size_t(e - p) >= n; };
            if (!need(2)) return KS7_ERR_JOURNAL_DAMAGED;
            const uint16_t number = DecodeU16(p);
            p += 2;
            if (kind == 1) {
                if (filesDone || number != plan->files.size() || plan->files.size() >= kMaxFiles || !need(11))
                    return KS7_ERR_JOURNAL_DAMAGED;
                PlanFileT f;
                const uint8_t flags = p[0];
                if (flags > 3) return KS7_ERR_JOURNAL_DAMAGED;
                f.existed = (flags & 1) != 0;
                f.whole = (flags & 2) != 0;
                f.size = DecodeU64(p + 1);
                const uint16_t n = DecodeU16(p + 9);
                p += 11;
                if (!need(n) || !ExtOk(p, n)) return KS7_ERR_JOURNAL_DAMAGED;
                f.ext.assign(reinterpret_cast<const char*>(p), n);
                p += n;
                if (!f.existed && f.size != 0) return KS7_ERR_JOURNAL_DAMAGED;
                for (const PlanFileT& o : plan->files)
                    if (SameAsciiCase(o.ext, f.ext)) return KS7_ERR_JOURNAL_DAMAGED;
                plan->files.push_back(std::move(f));
                continue;
            }
            filesDone = true;
            if (number >= plan->files.size()) return KS7_ERR_JOURNAL_DAMAGED;
            PlanFileT& f = plan->files[number];
            if (kind == 2) {
                if (!need(4 + kPage)) return KS7_ERR_JOURNAL_DAMAGED;
                const uint32_t page = DecodeU32(p);
                p += 4;
                if (!f.existed || page > kMaxPageNumber || uint64_t(page) * kPage >= f.size)
                    return KS7_ERR_JOURNAL_DAMAGED;
                if (f.pages.emplace(page, p).second) ++plan->info.pages;
                p += kPage;
            } else if (kind == 3) {
                if (!need(4)) return KS7_ERR_JOURNAL_DAMAGED;
                const uint32_t n = DecodeU32(p);
                p += 4;
                if (!f.whole || !f.existed || f.hasContent || n != f.size || n > kMaxWhole || !need(n))
                    return KS7_ERR_JOURNAL_DAMAGED;
                f.content = p;
                f.contentLen = n;
                f.hasContent = true;
                ++plan->info.wholeFiles;
                p += n;
            } else {
                return KS7_ERR_JOURNAL_DAMAGED;
            }
        }
        if (p != e || plan->files.empty()) return KS7_ERR_JOURNAL_DAMAGED;
        pos += kSegmentHeader + len + 4;
    }
    if (pos != sealed) return KS7_ERR_JOURNAL_DAMAGED;
    for (const PlanFileT& f : plan->files)
        if (f.whole && f.existed && !f.hasContent) return KS7_ERR_JOURNAL_DAMAGED;
    plan->info.files = uint32_t(plan->files.size());
    plan->info.segments = segments;
    plan->info.sealedEnd = sealed;
    return 0;
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>* out, bool* missing) {
    *missing = false;
    int fd = OpenPath(path, O_RDONLY);
    if (fd < 0) {
        *missing = errno == ENOENT;
        return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok) {
        out->resize(size_t(st.st_size));
        uint32_t got = 0;
        ok = st.st_size < 0x7FFFFFFF && PreadAll(fd, 0, out->data(), uint32_t(st.st_size), &got) == 0 &&
             got == uint64_t(st.st_size);
    }
    ::close(fd);
    return ok;
}

// Puts one file back as the plan gives it.
int32_t Restore(const std::string& stem, const PlanFileT& f) {
    const std::string path = BSS::OS::ResolveExisting(stem + f.ext);
    if (!f.existed) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return 0;
        if (!S_ISREG(st.st_mode)) return KS7_ERR_JOURNAL_IO;
        Event();
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            SetErrno();
            return KS7_ERR_JOURNAL_IO;
        }
        return 0;
    }
    int fd = OpenPath(path, O_RDWR | O_CREAT | O_NOFOLLOW);
    if (fd < 0) return KS7_ERR_JOURNAL_IO;
    int32_t r = 0;
    for (const auto& [page, bytes] : f.pages) {
        const uint64_t at = uint64_t(page) * kPage;
        r = PwriteAll(fd, at, bytes, size_t(std::min<uint64_t>(kPage, f.size - at)));
        if (r != 0) break;
    }
    if (r == 0 && f.hasContent && f.contentLen > 0) r = PwriteAll(fd, 0, f.content, f.contentLen);
    if (r == 0) {
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            SetErrno();
            r = KS7_ERR_JOURNAL_IO;
        } else if (uint64_t(st.st_size) != f.size) {
            Event();
            if (::ftruncate(fd, off_t(f.size)) != 0) {
                SetErrno();
                r = KS7_ERR_JOURNAL_IO;
            }
        }
    }
    if (r == 0) r = SyncFd(fd);
    ::close(fd);
    return r;
}

std::string StemOf(const std::string& journalPath) {
    const std::string name = NameOf(journalPath);
    const std::string ext = ExtOf(name);
    return journalPath.substr(0, journalPath.size() - ext.size());
}

std::string FolderOf(const std::string& path) {
    size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string("./") : path.substr(0, cut + 1);
}

// The paths of the guarded files as BSS::OS::ResolveExisting gives them: a file that is there
// as named keeps its name, another takes the first entry of its folder whose name equals its
// own without regard to ASCII case (none: its name as given). The files of a journal share
// one folder (KS7_JournalOpen), which is read once for all of them where it is there as named.
std::vector<std::string> GuardedPaths(const KS7_JOURNAL* j) {
    std::vector<std::string> paths;
    paths.reserve(j->specs.size());
    for (const KS7_JOURNALSPEC& s : j->specs) paths.push_back(s.path);
    return BSS::OS::ResolveExistingEach(paths);
}

// How an epoch starts: after the pending state of the guarded open tables went to disk
// (it belongs to before the epoch), after a recovery (the open tables forget what they
// held), or at the first change of an epoch begun in name (whatever the tables hold then
// belongs to the epoch, and the files are as they were when it was begun).
enum class StartT { Flushed, Recovered, Armed };

int32_t Start(KS7_JOURNAL* j, int32_t level, StartT how) {
    struct stat st;
    RegistryT& g = R();
    j->level = level;
    j->files.clear();
    bool unreadable = false;
    int32_t failed = 0;
    // A start that fails: one begun at once returns the failure and starts nothing; one begun
    // in name has let its transaction go on, so it starts failed (no change reaches a file
    // unguarded and its commit fails).
    const auto fail = [&]() {
        if (how != StartT::Armed) {
            j->files.clear();
            return true;
        }
        failed = KS7_ERR_JOURNAL_IO;
        return false;
    };
    std::vector<std::string> paths = GuardedPaths(j);
    for (size_t i = 0; i < j->specs.size(); ++i) {
        auto f = std::make_unique<KS7_JFILE>();
        f->owner = j;
        f->number = uint16_t(i);
        f->path = std::move(paths[i]);
        f->ext = ExtOf(NameOf(f->path));
        f->whole = j->specs[i].whole;
        ++g.stats.fileLooks;
        if (::stat(f->path.c_str(), &st) == 0) {
            if (S_ISREG(st.st_mode)) {
                f->existed = true;
                f->dev = uint64_t(st.st_dev);
                f->ino = uint64_t(st.st_ino);
                f->origSize = uint64_t(st.st_size);
            }
        } else if (errno != ENOENT && errno != ENOTDIR) {
            // A file that cannot be looked at is not known to be absent: taken for absent, its
            // changes would pass unguarded and a rollback would remove it.
            unreadable = true;
        }
        j->files.push_back(std::move(f));
    }
    if (unreadable && fail()) return KS7_ERR_JOURNAL_IO;
    // The open tables of these files: at the first change of an epoch begun in name, what
    // they hold belongs to the epoch and stays.
    const std::vector<KS7_TABLE*> open =
        how == StartT::Armed ? std::vector<KS7_TABLE*>() : std::vector<KS7_TABLE*>(g.open.begin(), g.open.end());
    for (KS7_TABLE* t : open) {
        uint64_t dev, ino;
        ++g.stats.fileLooks;
        if (t->file < 0 || !IdOf(t->file, &dev, &ino)) continue;
        for (auto& f : j->files) {
            if (!f->existed || f->dev != dev || f->ino != ino) continue;
            if (how == StartT::Flushed) {
                WritePending(t);
                // Pages the handle keeps pending lie beneath the overlay: they go first.
                if (KS7_IoDrain(t) != 0) {
                    j->files.clear();
                    return KS7_ERR_JOURNAL_IO;
                }
                f->flushed = true;
                continue;
            }
            KS7_BlockDropTable(t);
            KS7_MarkCursorsStale(t);
            t->headerDirty = 0;
            if (t->state == 'O') KS7_TblReadHeader(t);
        }
    }
    for (auto& f : j->files) {
        if (!f->existed) continue;
        // A file whose table was just written may have grown.
        if (f->flushed) {
            ++g.stats.fileLooks;
            if (::stat(f->path.c_str(), &st) != 0) {
                f->existed = false;
                continue;
            }
            f->origSize = uint64_t(st.st_size);
        }
        f->diskSize = f->logicalSize = f->origSize;
        if (f->whole) {
            bool missing = false;
            ++g.stats.fileLooks;
            if ((f->origSize > kMaxWhole || !ReadWhole(f->path, &f->content, &missing) ||
                 f->content.size() != f->origSize) &&
                fail())
                return KS7_ERR_JOURNAL_IO;
        }
    }
    j->active = true;
    j->fd = -1;
    j->end = kDataStart;
    j->segments = 0;
    j->changed = j->folderChanged = false;
    j->failed = failed;
    j->held = 0;
    g.active.push_back(j);
    for (auto& f : j->files)
        if (f->existed) Remember(f.get(), f->dev, f->ino);
    ++g.gen;
    return 0;
}

// Whether a read-write table holds changes in memory (its header, cached blocks).
bool HoldsChanges(const KS7_TABLE* t) {
    return t->access == 2 && (t->headerDirty || KS7_BlockCacheStats(t).dirtyEntries > 0);
}

// Whether an open read-write table holds changes not yet written (header, cached blocks,
// pending pages).
bool AnyPending() {
    for (KS7_TABLE* t : R().open)
        if (KS7_IoPendingPages(t) > 0 || (t->state == 'O' && HoldsChanges(t))) return true;
    return false;
}

void Disarm(KS7_JOURNAL* j) {
    auto& a = R().armed;
    a.erase(std::remove(a.begin(), a.end(), j), a.end());
    j->armed = false;
}

void StartArmed() {
    if (R().armed.empty()) return;
    std::vector<KS7_JOURNAL*> armed;
    armed.swap(R().armed);
    for (KS7_JOURNAL* j : armed) {
        j->armed = false;
        Start(j, j->level, StartT::Armed);
    }
}

// An epoch begun in name at its end: started when a table holds changes, else ended
// (it changed nothing). Whether the epoch runs now.
bool Settle(KS7_JOURNAL* j) {
    if (j && j->armed) {
        if (AnyPending())
            StartArmed();
        else
            Disarm(j);
    }
    return j && j->active;
}

}  // namespace

// ---------------------------------------------------------------------------------------
KS7_JOURNAL* KS7_JournalOpen(const std::string& journalPath, const std::vector<KS7_JOURNALSPEC>& files) {
    if (journalPath.empty() || files.size() > kMaxFiles) return nullptr;
    auto* j = new (std::nothrow) KS7_JOURNAL;
    if (!j) return nullptr;
    j->path = BSS::OS::NativePath(journalPath);
    j->folder = FolderOf(j->path);
    j->stem = StemOf(j->path);
    for (const KS7_JOURNALSPEC& s : files) {
        KS7_JOURNALSPEC n{BSS::OS::NativePath(s.path), s.whole};
        // Every guarded file is the journal's stem with an extension of its own.
        if (ExtOf(NameOf(n.path)).empty() || FolderOf(n.path) != j->folder) continue;
        j->specs.push_back(n);
    }
    return j;
}

void KS7_JournalClose(KS7_JOURNAL* j) {
    if (!j) return;
    if (j->active || j->armed) KS7_JournalRollback(j);
    delete j;
}

const std::string& KS7_JournalPath(const KS7_JOURNAL* j) {
    static const std::string none;
    return j ? j->path : none;
}

bool KS7_JournalActive(const KS7_JOURNAL* j) { return j && (j->active || j->armed); }

bool KS7_JournalStarted(const KS7_JOURNAL* j) { return j && j->active; }

bool KS7_JournalChanged(const KS7_JOURNAL* j) {
    if (j && j->armed && AnyPending()) StartArmed();
    if (!j || !j->active) return false;
    if (j->changed || j->held > 0 || j->fd >= 0) return true;
    // Changes still in the open tables' cached blocks and headers count too.
    for (KS7_TABLE* t : TablesOf(const_cast<KS7_JOURNAL*>(j)))
        if (HoldsChanges(t)) return true;
    return false;
}

int32_t KS7_JournalBegin(KS7_JOURNAL* j, int32_t level) {
    if (!j || j->active || j->armed) return KS7_ERR_JOURNAL_STATE;
    // A journal left behind (a rollback that could not finish) is applied first; what the
    // open tables of its files held is then forgotten.
    bool recovered = false;
    struct stat st;
    ++R().stats.fileLooks;
    if (::lstat(j->path.c_str(), &st) == 0) {
        const int32_t r = KS7_JournalRecover(j->path);
        if (r < 0) return r;
        recovered = true;
    }
    j->mayRemain = false;
    return Start(j, level, recovered ? StartT::Recovered : StartT::Flushed);
}

int32_t KS7_JournalArm(KS7_JOURNAL* j, int32_t level) {
    if (!j || j->active || j->armed) return KS7_ERR_JOURNAL_STATE;
    struct stat st;
    if (j->mayRemain) {
        ++R().stats.fileLooks;
        if (::lstat(j->path.c_str(), &st) == 0) return KS7_JournalBegin(j, level);
        j->mayRemain = false;
    }
    // Changes made before the epoch must reach the files before it: then it begins now.
    if (AnyPending()) return KS7_JournalBegin(j, level);
    j->armed = true;
    j->level = level;
    R().armed.push_back(j);
    return 0;
}

int32_t KS7_JournalPrepare(KS7_JOURNAL* j, int32_t level) {
    if (!Settle(j)) return 0;
    if (j->failed) return j->failed;
    for (KS7_TABLE* t : TablesOf(j)) {
        int32_t r = WritePending(t);
        if (r != 0) return j->failed = r;
    }
    if (j->held == 0 && j->fd < 0 && !j->changed) return 0;
    auto pages = PagesToJournal(j);
    int32_t r = 0;
    if (!pages.empty() || j->segments == 0) r = Seal(j, pages, level);
    if (r == 0) r = WriteOut(j);
    if (r != 0) j->failed = r;
    return r;
}

int32_t KS7_JournalFinish(KS7_JOURNAL* j, int32_t level) {
    if (!Settle(j)) return 0;
    if (j->failed) return j->failed;
    int32_t r = 0;
    if (level < KS7_SYNC_NONE) {
        for (auto& f : j->files) {
            if ((!f->written && !f->direct) || f->removed) continue;
            int fd = f->io >= 0 ? f->io : OpenPath(f->path, O_RDONLY);
            if (fd < 0) {
                if (errno == ENOENT) continue;
                r = KS7_ERR_JOURNAL_IO;
                break;
            }
            r = SyncFd(fd);
            // The close of a descriptor opened for the sync may still tell of a write that
            // failed: the commit fails then too.
            if (fd != f->io && ::close(fd) != 0 && r == 0) {
                SetErrno();
                KS7_NoteWriteFailureOf(f->path.c_str(), errno);
                r = KS7_ERR_JOURNAL_IO;
            }
            if (r != 0) break;
        }
        if (r == 0 && j->folderChanged) r = SyncFolder(j->folder);
    }
    if (r == 0 && j->fd >= 0) {
        ::close(j->fd);
        j->fd = -1;
        Event();
        if (::unlink(j->path.c_str()) != 0 && errno != ENOENT) {
            // A journal that cannot go must not undo the commit later: its control block
            // says so (no segment, sealed end 0), which recovery removes unapplied.
            SetErrno();
            int fd = OpenPath(j->path, O_WRONLY);
            uint8_t done[kControlSize] = {};
            EncodeU32(done, kControlMagic);
            EncodeU16(done + 4, kVersion);
            EncodeU16(done + 6, uint16_t(kPage));
            EncodeU64(done + 8, j->nonce);
            EncodeU32(done + 60, Crc(0, done, 60));
            r = fd < 0 ? KS7_ERR_JOURNAL_IO : PwriteAll(fd, 0, done, kControlSize);
            if (r == 0) {
                j->stands = true;   // once the control block says "done", no recovery undoes it
                r = SyncFd(fd);
            }
            if (fd >= 0) ::close(fd);
        } else {
            // The removal is the commit point: a failed sync after it is reported, but the
            // files hold the commit, and the epoch stays failed so that nothing more is
            // written until its rollback, which keeps the commit.
            j->stands = true;
            j->mayRemain = false;
            if (level == KS7_SYNC_FULL) r = SyncFolder(j->folder);
        }
    }
    if (r != 0) return j->failed = r;
    // An epoch that changed nothing ends without counting as a commit.
    const bool wrote = j->changed || j->segments > 0;
    End(j);
    if (wrote) ++R().stats.commits;
    return 0;
}

int32_t KS7_JournalCommit(KS7_JOURNAL* j, int32_t level) {
    int32_t r = KS7_JournalPrepare(j, level);
    return r != 0 ? r : KS7_JournalFinish(j, level);
}

bool KS7_JournalCommitStands(const KS7_JOURNAL* j) { return j && j->active && j->stands; }

int32_t KS7_JournalRollback(KS7_JOURNAL* j) {
    // An epoch begun in name whose tables hold no change has nothing to undo: what they
    // cached is what the files hold.
    const bool armed = j && j->armed;
    if (!Settle(j)) {
        if (armed) ++R().stats.rollbacks;
        return 0;
    }
    std::vector<KS7_TABLE*> tables = TablesOf(j);
    for (auto& f : j->files) DropPages(f.get());
    int32_t r = 0;
    // A journal closed by a commit that failed before its commit point may still lie on
    // disk (its removal failed, and so did marking it done): it is applied as well.
    if (j->fd >= 0 || (j->segments > 0 && !j->stands)) {
        if (j->fd >= 0) ::close(j->fd);
        j->fd = -1;
        for (auto& f : j->files) {
            if (f->io >= 0) ::close(f->io);
            f->io = -1;
        }
        r = KS7_JournalRecover(j->path);
        if (r >= 0) j->mayRemain = false;
        if (r > 0) r = 0;
    }
    End(j);
    ++R().stats.rollbacks;
    // The handles forget what they cached of the epoch and take the files as they are.
    for (KS7_TABLE* t : tables) {
        KS7_BlockDropTable(t);
        KS7_MarkCursorsStale(t);
        t->headerDirty = 0;
        t->extended = 0;
        t->markerSet = 0;
        if (t->state == 'O' && t->file >= 0) KS7_TblReadHeader(t);
    }
    return r;
}

int32_t KS7_JournalBeforeDirectChange(const std::string& path, int32_t* deferred) {
    if (deferred) *deferred = 0;
    KS7_JFILE* f = FileByPath(path);
    if (!f) return 0;
    int32_t r = EnsureSealed(f->owner);
    if (r != 0) return r;
    f->direct = true;
    f->owner->changed = true;
    if (deferred) *deferred = 1;
    return 0;
}

int32_t KS7_JournalRecover(const std::string& journalPath) {
    const std::string path = BSS::OS::NativePath(journalPath);
    // A journal that never got its name was never relied on.
    const std::string unplaced = KS7_JournalUnplacedPath(path);
    if (::unlink(unplaced.c_str()) != 0 && errno != ENOENT) {
        SetErrno();
        return KS7_ERR_JOURNAL_IO;
    }
    std::vector<uint8_t> bytes;
    bool missing = false;
    if (!ReadWhole(path, &bytes, &missing)) return missing ? 0 : KS7_ERR_JOURNAL_IO;
    // What open handles keep pending reaches the files before they are put back; pages that
    // cannot be written must not outlive the recovery beneath the restored files.
    if (KS7_IoDrainAll() != 0) return KS7_ERR_JOURNAL_IO;
    PlanT plan;
    int32_t r = Parse(bytes.data(), bytes.size(), &plan);
    if (r < 0) return r;
    const std::string stem = StemOf(path);
    const std::string own = ExtOf(NameOf(path));
    for (const PlanFileT& f : plan.files)
        if (SameAsciiCase(f.ext, own)) return KS7_ERR_JOURNAL_DAMAGED;
    const std::string folder = FolderOf(path);
    if (r == 0) {
        for (const PlanFileT& f : plan.files)
            if ((r = Restore(stem, f)) != 0) return r;
        if ((r = SyncFolder(folder)) != 0) return r;
    }
    Event();
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        SetErrno();
        return KS7_ERR_JOURNAL_IO;
    }
    if ((r = SyncFolder(folder)) != 0) return r;
    ++R().stats.recoveries;
    return plan.files.empty() ? 0 : 1;
}

int32_t KS7_JournalInspect(const uint8_t* data, size_t size, KS7_JOURNALINFO* info) {
    if (!data && size) return KS7_ERR_JOURNAL_DAMAGED;
    static const uint8_t none[1] = {0};
    PlanT plan;
    int32_t r = Parse(data ? data : none, size, &plan);
    if (info) *info = plan.info;
    return r;
}

uint32_t KS7_JournalLastErrno() { return g_lastErrno; }

std::string KS7_JournalUnplacedPath(const std::string& journalPath) { return journalPath + "~"; }

void KS7_JournalSetNonce(uint64_t nonce) { g_fixedNonce = nonce; }

KS7_OVERLAYSTATS KS7_JournalOverlay(const KS7_JOURNAL* j) {
    KS7_OVERLAYSTATS s;
    if (!j) return s;
    for (const auto& f : j->files) {
        s.pages += f->pages.Size();
        s.tableBytes += f->pages.TableBytes();
        s.markBytes += f->journaled.capacity() / 8;
    }
    return s;
}

void KS7_JournalSetSpillLimit(uint32_t pages) { R().spill = pages ? pages : 1; }
uint32_t KS7_JournalSpillLimit() { return R().spill; }

// ---------------------------------------------------------------------------------------
namespace {
// The guard of t's descriptor, looked up again when the guarded identities changed since.
KS7_JFILE* GuardOf(KS7_TABLE* t, RegistryT& g) {
    if (t->journalGen == g.gen) return t->journalFile;
    t->journalGen = g.gen;
    t->journalFile = nullptr;
    uint64_t dev, ino;
    if (!g.byId.empty() && t->file >= 0 && IdOf(t->file, &dev, &ino)) {
        auto it = g.byId.find({dev, ino});
        if (it != g.byId.end()) t->journalFile = it->second;
    }
    return t->journalFile;
}
}  // namespace

// Asked before every block write and flush: the registry is found once, and the armed
// epochs are started only when there are any.
KS7_JFILE* KS7_JournalFileOf(KS7_TABLE* t) {
    RegistryT& g = R();
    if (!g.armed.empty()) StartArmed();
    return GuardOf(t, g);
}

KS7_JFILE* KS7_JournalFileForRead(KS7_TABLE* t) { return GuardOf(t, R()); }

int32_t KS7_JournalRead(KS7_JFILE* f, int fd, int64_t offset, void* buf, uint32_t n) {
    if (offset < 0) return -1;
    uint8_t* out = static_cast<uint8_t*>(buf);
    uint64_t pos = uint64_t(offset);
    const uint64_t want = pos + n;
    const uint64_t avail = std::min<uint64_t>(want, f->logicalSize);
    while (pos < avail) {
        const uint64_t p = pos / kPage;
        const uint32_t in = uint32_t(pos % kPage);
        const uint32_t take = uint32_t(std::min<uint64_t>(kPage - in, avail - pos));
        if (const KS7_OVERLAYPAGE* page = p <= UINT32_MAX ? f->pages.Find(uint32_t(p)) : nullptr) {
            std::memcpy(out, page->b + in, take);
        } else {
            const uint64_t diskEnd = std::min<uint64_t>(pos + take, f->diskSize);
            uint32_t got = 0;
            if (pos < diskEnd) {
                if (PreadAll(fd, pos, out, uint32_t(diskEnd - pos), &got) != 0) return KS7_ERR_SHORT_READ;
                if (got != diskEnd - pos) return KS7_ERR_SHORT_READ;
            }
            std::memset(out + got, 0, take - got);
        }
        pos += take;
        out += take;
    }
    return avail < want ? KS7_ERR_SHORT_READ : 0;
}

int32_t KS7_JournalWrite(KS7_JFILE* f, int fd, int64_t offset, const void* buf, uint32_t n) {
    Event();
    ++R().stats.overlayWrites;
    KS7_JOURNAL* j = f->owner;
    if (j->failed || offset < 0) return KS7_ERR_WRITE;
    const uint8_t* in = static_cast<const uint8_t*>(buf);
    uint64_t pos = uint64_t(offset);
    const uint64_t end = pos + n;
    if (end / kPage > kMaxPageNumber) return KS7_ERR_WRITE;
    while (pos < end) {
        const uint64_t p = pos / kPage;
        const uint32_t at = uint32_t(pos % kPage);
        const uint32_t take = uint32_t(std::min<uint64_t>(kPage - at, end - pos));
        KS7_OVERLAYPAGE* page = f->pages.Find(uint32_t(p));
        if (!page) {
            std::unique_ptr<KS7_OVERLAYPAGE> pg(new (std::nothrow) KS7_OVERLAYPAGE);
            if (!pg) return KS7_ERR_MEMORY;
            if (at != 0 || take != kPage) {
                // The rest of the page as the file holds it.
                std::memset(pg->b, 0, kPage);
                const uint64_t base = p * kPage;
                if (base < f->diskSize) {
                    uint32_t got = 0;
                    const uint32_t len = uint32_t(std::min<uint64_t>(kPage, f->diskSize - base));
                    if (PreadAll(fd, base, pg->b, len, &got) != 0) return KS7_ERR_WRITE;
                }
            }
            page = f->pages.Add(uint32_t(p), pg);
            if (!page) return KS7_ERR_MEMORY;
            ++f->held;
            ++j->held;
        }
        std::memcpy(page->b + at, in, take);
        pos += take;
        in += take;
    }
    f->logicalSize = std::max(f->logicalSize, end);
    j->changed = true;
    if (j->held > R().spill) return Spill(j) == 0 ? 0 : KS7_ERR_WRITE;
    return 0;
}

int64_t KS7_JournalSize(const KS7_JFILE* f) { return int64_t(f->logicalSize); }

int32_t KS7_JournalBeforeCreate(const std::string& nativePath) {
    KS7_JFILE* f = FileByPath(nativePath);
    if (!f) return 0;
    return EnsureSealed(f->owner);
}

void KS7_JournalCreated(const std::string& nativePath, int fd) {
    KS7_JFILE* f = FileByPath(nativePath);
    uint64_t dev, ino;
    if (!f || fd < 0 || !IdOf(fd, &dev, &ino)) return;
    DropPages(f);
    Remember(f, dev, ino);
    f->created = true;
    f->removed = false;
    f->diskSize = f->logicalSize = 0;
    if (f->io >= 0) ::close(f->io);
    f->io = -1;
    f->owner->folderChanged = true;
    f->owner->changed = true;
}

int32_t KS7_JournalBeforeRemove(const std::string& nativePath) {
    KS7_JFILE* f = FileByPath(nativePath);
    if (!f) return 0;
    KS7_JOURNAL* j = f->owner;
    if (j->failed) return j->failed;
    // Every original page not yet journaled goes into the journal: nothing else keeps it.
    std::vector<std::pair<KS7_JFILE*, uint64_t>> pages;
    if (f->existed && !f->removed && !f->created)
        for (uint64_t p = 0; p * kPage < f->origSize; ++p)
            if (!Journaled(f, p)) pages.emplace_back(f, p);
    int32_t r = 0;
    if (!pages.empty() || j->segments == 0) r = Seal(j, pages, j->level);
    if (r != 0) j->failed = r;
    return r;
}

void KS7_JournalRemoved(const std::string& nativePath) {
    KS7_JFILE* f = FileByPath(nativePath);
    if (!f) return;
    DropPages(f);
    Forget(f);
    if (f->io >= 0) ::close(f->io);
    f->io = -1;
    f->removed = true;
    f->written = false;
    f->direct = false;
    f->diskSize = f->logicalSize = 0;
    f->owner->folderChanged = true;
    f->owner->changed = true;
}

void KS7_JournalTrackTable(KS7_TABLE* t, bool open) {
    if (open)
        R().open.insert(t);
    else
        R().open.erase(t);
}

// ---------------------------------------------------------------------------------------
KS7_IOSTATS KS7_IoStats() { return R().stats; }
void KS7_IoStatsReset() { R().stats = KS7_IOSTATS{}; }
void KS7_IoCountSync(bool folder) {
    if (folder)
        ++R().stats.dirSyncs;
    else
        ++R().stats.fileSyncs;
}
void KS7_IoCountWrite() { ++R().stats.fileWrites; }
void KS7_IoCountReserve() { ++R().stats.fileReserves; }
void KS7_IoCountWriteOut() { ++R().stats.fileWriteOuts; }
void KS7_IoCountWriteParts(uint64_t parts) { R().stats.fileWriteParts += parts; }
void KS7_IoCountDeferredSync() { ++R().stats.deferredSyncs; }
void KS7_IoSetEventHook(KS7_IOEVENTHOOK hook) {
    R().hook = hook;
    R().events = 0;
}
void KS7_IoEvent() { Event(); }
uint64_t KS7_IoSerial() { return R().serial; }
void KS7_IoNoteChange() { ++R().serial; }
