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
#include "table/KS7_Table.h"

#include "table/KS7_Journal.h"

#include "Bss_Os/BSS_OS_Path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr off_t kShareBase = off_t(1) << 62;
enum { kAccRead = 0, kAccWrite = 1, kDenyRead = 2, kDenyWrite = 3, kGate = 8 };

thread_local uint32_t g_lastError = 0;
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

void SetError(int err) { g_lastError = WindowsCode(err); }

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

// Takes the share-mode bytes of a new descriptor; false on a sharing violation.
bool ShareAcquire(int fd, bool accR, bool accW, bool denyR, bool denyW) {
    bool gate = IsWritable(fd) && Lock(fd, F_WRLCK, kShareBase + kGate, 1, true) == 0;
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
    if (!ShareAcquire(fd, true, accW, denyR, denyW)) {
        ::close(fd);
        g_lastError = 32;
        return -1;
    }
    if (t) {
        t->fdWritable = IsWritable(fd);
        t->fileGen = g_nextGen++;
        t->journalGen = 0;
        KS7_JournalTrackTable(t, true);
    }
    g_lastError = 0;
    return fd;
}

short LockType(const KS7_TABLE* t) { return t->fdWritable ? F_WRLCK : F_RDLCK; }

}  // namespace

uint32_t KS7_IoLastError() { return g_lastError; }

int KS7_IoCreate(KS7_TABLE* t, const char* name) {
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
    if (KS7_JFILE* f = KS7_JournalFileOf(t)) return KS7_JournalRead(f, t->file, offset, buf, n);
    uint32_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(t->file, static_cast<uint8_t*>(buf) + done, n - done, offset + done);
        if (r < 0) {
            if (errno == EINTR) continue;
            SetError(errno);
            return KS7_ERR_SHORT_READ;   // a failed read is damage to the caller, never "not found"
        }
        if (r == 0) return KS7_ERR_SHORT_READ;
        done += static_cast<uint32_t>(r);
    }
    return 0;
}

int32_t KS7_IoWrite(KS7_TABLE* t, int64_t offset, const void* buf, uint32_t n) {
    if (t->file < 0 || offset < 0 || !t->fdWritable) return KS7_ERR_WRITE;
    KS7_StoreForget(t, offset, n);   // kept images of these bytes are no longer known good
    if (KS7_JFILE* f = KS7_JournalFileOf(t)) return KS7_JournalWrite(f, t->file, offset, buf, n);
    KS7_IoEvent();
    KS7_IoCountWrite();
    uint32_t done = 0;
    while (done < n) {
        ssize_t r = ::pwrite(t->file, static_cast<const uint8_t*>(buf) + done, n - done,
                             offset + done);
        if (r < 0) {
            if (errno == EINTR) continue;
            SetError(errno);
            return KS7_ERR_WRITE;
        }
        if (r == 0) return KS7_ERR_WRITE;
        done += static_cast<uint32_t>(r);
    }
    return 0;
}

int32_t KS7_IoFlush(KS7_TABLE* t) {
    if (t->file < 0) return -1;
    if (!t->fdWritable) return 0;
    if (KS7_JournalFileOf(t)) {
        // The commit syncs the file once, with everything else it changed.
        KS7_IoCountDeferredSync();
        return 0;
    }
    KS7_IoEvent();
    KS7_IoCountSync(false);
    if (::fdatasync(t->file) != 0) {
        SetError(errno);
        return -1;
    }
    return 0;
}

int64_t KS7_IoSize(KS7_TABLE* t) {
    if (t->file < 0) return -1;
    if (KS7_JFILE* f = KS7_JournalFileOf(t)) return KS7_JournalSize(f);
    struct stat st;
    return ::fstat(t->file, &st) == 0 ? int64_t(st.st_size) : -1;
}

int32_t KS7_IoClose(KS7_TABLE* t) {
    if (t->file < 0) return -1;
    KS7_JournalTrackTable(t, false);
    t->journalGen = 0;
    t->journalFile = nullptr;
    int fd = t->file;
    t->file = -1;
    if (::close(fd) != 0) {
        SetError(errno);
        return -1;
    }
    return 0;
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
