// The locks on a job's project file that say who has it open (KS7_JobLock.h).
#include "project/KS7_JobLock.h"

#include "records/KS7_Records.h"

#include "Bss_Os/BSS_OS_BusyWait.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <utility>
#include <unistd.h>

namespace {

// Far beyond any data, and apart from the share-mode bytes every descriptor of the store
// takes at 2^62 and on.
constexpr off_t kPendingByte = (off_t(1) << 62) + 0x100;
constexpr off_t kSharedByte = kPendingByte + 1;
constexpr int32_t kDefaultBusyMs = 5000;

int32_t g_busyMs = -1;
int32_t g_holder = 0;
std::string g_refusal;
uint16_t g_refusalCode = 0;
uint64_t g_follows = 0;

uint16_t Refuse(uint16_t code, std::string why) {
    g_refusal = std::move(why);
    g_refusalCode = code;
    return code;
}

int SetLock(int fd, short type, off_t at) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    int r;
    do {
        r = ::fcntl(fd, F_OFD_SETLK, &fl);
    } while (r < 0 && errno == EINTR);
    return r;
}

void Unlock(int fd) {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kPendingByte;
    fl.l_len = 2;
    ::fcntl(fd, F_OFD_SETLK, &fl);
}

// Whether a lock line of /proc/locks or of a descriptor's fdinfo ("N: OFDLCK ADVISORY WRITE
// pid dev:inode start end") is a held lock on byte P or S of the file `dev` (of any file when
// `dev` is null; with `writeOnly`, an exclusive one: only those keep a reader out); its pid
// then.
bool HoldsOurBytes(const char* line, const char* dev, bool writeOnly, long long* pid) {
    const char* p = std::strchr(line, ':');
    if (!p) return false;
    ++p;
    while (*p == ' ' || *p == '\t') ++p;
    if (std::strncmp(p, "->", 2) == 0) return false;   // a waiter, not a holder
    char kind[16], mode[16], type[16], at[64], start[32], end[32];
    if (std::sscanf(p, "%15s %15s %15s %lld %63s %31s %31s", kind, mode, type, pid, at, start, end) != 7) return false;
    if (dev && std::strcmp(at, dev) != 0) return false;
    if (writeOnly && std::strcmp(type, "WRITE") != 0) return false;
    const long long from = std::atoll(start);
    const long long to = std::strcmp(end, "EOF") == 0 ? -1 : std::atoll(end);
    return from <= kSharedByte && (to < 0 || to >= kPendingByte);
}

// Whether a descriptor's fdinfo lists a lock on our bytes of the file `dev` (of its own file
// when `dev` is null).
bool FdHolds(const std::string& fdinfo, const char* dev, bool writeOnly) {
    FILE* f = std::fopen(fdinfo.c_str(), "re");
    if (!f) return false;
    bool found = false;
    char line[256];
    long long pid = 0;
    while (!found && std::fgets(line, sizeof line, f))
        found = std::strncmp(line, "lock:", 5) == 0 && HoldsOurBytes(line + 5, dev, writeOnly, &pid);
    std::fclose(f);
    return found;
}

// The pid of another process that holds a lock on byte P or S of the file, as the system
// tells it: /proc/locks where it names the pid (open-file-description locks show -1 there),
// else the process whose descriptor's fdinfo lists the lock (processes this one may look
// into). The look into other processes takes a while, in which a writer that replaces the
// project file on every commit has moved on to newer files: a descriptor of another file
// under the job's name (`name`, canonical; or an older file that name led to, "(deleted)")
// with a lock on the bytes names its process too. A reader is kept out only by a writer's
// lock, a writer by any. 0 when the system does not say.
int32_t HolderOf(int fd, uint8_t kind, const std::string& name) {
    const bool writeOnly = kind == KS7_JOBLOCK_READER;
    struct stat st;
    if (::fstat(fd, &st) != 0) return 0;
    char dev[64];
    std::snprintf(dev, sizeof dev, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    const long long me = ::getpid();
    if (FILE* f = std::fopen("/proc/locks", "re")) {
        char line[256];
        long long pid = 0, found = 0;
        while (!found && std::fgets(line, sizeof line, f))
            if (HoldsOurBytes(line, dev, writeOnly, &pid) && pid > 0 && pid != me) found = pid;
        std::fclose(f);
        if (found) return int32_t(found);
    }
    DIR* procs = ::opendir("/proc");
    if (!procs) return 0;
    int32_t found = 0;
    char link[4096];
    while (dirent* e = found ? nullptr : ::readdir(procs)) {
        char* end = nullptr;
        const long long pid = std::strtoll(e->d_name, &end, 10);
        if (pid <= 0 || *end != 0 || pid == me) continue;
        const std::string proc = std::string("/proc/") + e->d_name;
        const std::string base = proc + "/fdinfo";
        DIR* fds = ::opendir(base.c_str());
        if (!fds) continue;
        while (dirent* d = found ? nullptr : ::readdir(fds)) {
            if (d->d_name[0] == '.') continue;
            bool named = false;
            if (!name.empty()) {
                const ssize_t n = ::readlink((proc + "/fd/" + d->d_name).c_str(), link, sizeof link - 1);
                const std::string to = n > 0 ? std::string(link, size_t(n)) : std::string();
                named = to == name || to == name + " (deleted)";
            }
            if (FdHolds(base + "/" + d->d_name, named ? nullptr : dev, writeOnly)) found = int32_t(pid);
        }
        ::closedir(fds);
    }
    ::closedir(procs);
    return found;
}

// The canonical path of a file, for HolderOf (empty when it cannot be told).
std::string Canonical(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string out = real;
    std::free(real);
    return out;
}

bool SameFile(int fd, const std::string& path) {
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file opened for reading and writing where this process may, else for reading; the
// errno of the refused open for writing in *denied (0 when it was not refused).
int OpenFile(const std::string& path, int* denied) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    *denied = fd >= 0 ? 0 : errno;
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    return fd;
}

bool Writable(int fd) {
    const int fl = ::fcntl(fd, F_GETFL);
    return fl >= 0 && (fl & O_ACCMODE) == O_RDWR;
}

// One try at the locks of `kind` without waiting: 0, or the errno of the lock in the way. A
// writer keeps byte P when only S is in the way, so that no new reader comes in while it
// waits.
int TryOnce(int fd, uint8_t kind, bool* holdsPending) {
    if (kind == KS7_JOBLOCK_READER) {
        if (SetLock(fd, F_RDLCK, kPendingByte) != 0) return errno;
        const int r = SetLock(fd, F_RDLCK, kSharedByte) == 0 ? 0 : errno;
        SetLock(fd, F_UNLCK, kPendingByte);
        return r;
    }
    if (!*holdsPending) {
        if (SetLock(fd, F_WRLCK, kPendingByte) != 0) return errno;
        *holdsPending = true;
    }
    return SetLock(fd, F_WRLCK, kSharedByte) == 0 ? 0 : errno;
}

// Takes the locks on the open descriptor, trying again (as BusyWaitC spaces the tries) until
// the wait's deadline. `wanted`, when given, is asked between tries: once it answers false
// the wait ends without the lock (0, `*given` false).
uint16_t TakeOn(int fd, uint8_t kind, BSS::OS::BusyWaitC& wait, const std::function<bool()>& wanted, bool* given,
               const std::string& path = {}) {
    *given = true;
    if (kind == KS7_JOBLOCK_WRITER && !Writable(fd))
        return g_refusal.empty() ? Refuse(KS7_RC_ACCESS_DENIED, "the writer's lock cannot be taken on a file opened "
                                                                "for reading only")
                                 : KS7_RC_ACCESS_DENIED;
    bool pending = false;
    for (;;) {
        const int err = TryOnce(fd, kind, &pending);
        if (err == 0) return 0;
        if (err != EAGAIN && err != EACCES) {
            Unlock(fd);
            return Refuse(KS7_RC_CREATE_FAILED,
                          std::string("the lock on the job's project file cannot be taken: ") + std::strerror(err));
        }
        if (!wait.Pause()) {
            g_holder = HolderOf(fd, kind, path.empty() ? path : Canonical(path));
            Unlock(fd);
            return KS7_RC_IN_USE;
        }
        if (wanted && !wanted()) {
            Unlock(fd);
            *given = false;
            return 0;
        }
    }
}

// A file replaced while this process waited for its lock is locked anew by its name, under
// the one deadline of the wait: however often the writer replaces it, the wait ends by the
// busy time (each replacement once restarted the clock).
uint16_t Take(KS7_JOBLOCK& lock, const std::string& path, uint8_t kind, BSS::OS::BusyWaitC& wait,
              const std::function<bool()>& wanted = {}) {
    g_holder = 0;
    g_refusal.clear();
    g_refusalCode = 0;
    int late = 0;
    for (;;) {
        if (lock.fd < 0) {
            int denied = 0;
            lock.fd = OpenFile(path, &denied);
            if (lock.fd < 0) {
                const int err = errno;
                if (err == ENOENT) return KS7_RC_NOT_FOUND;
                return Refuse(KS7_RC_ACCESS_DENIED, path + ": " + std::strerror(err));
            }
            if (kind == KS7_JOBLOCK_WRITER && denied != 0)
                Refuse(KS7_RC_ACCESS_DENIED, "the writer's lock cannot be taken on " + path +
                                                 ": this process may not write it (" + std::strerror(denied) + ")");
        }
        bool given = true;
        const uint16_t r = TakeOn(lock.fd, kind, wait, wanted, &given, path);
        if (r != 0 || !given) {
            ::close(lock.fd);
            lock.fd = -1;
            lock.held = KS7_JOBLOCK_NONE;
            return r;
        }
        if (SameFile(lock.fd, path)) {
            lock.held = kind;
            return 0;
        }
        Unlock(lock.fd);
        ::close(lock.fd);
        lock.fd = -1;
        ++g_follows;
        // Past the deadline a file replaced again and again without a lock in the way (by a
        // program that takes none) ends the wait too.
        if (wait.LeftMs() == 0 && ++late > 100) return KS7_RC_IN_USE;
    }
}

}  // namespace

uint16_t KS7_JobLockTake(KS7_JOBLOCK& lock, const std::string& xcfPath, uint8_t kind) {
    BSS::OS::BusyWaitC wait(KS7_JobLockBusyTimeout());
    return KS7_JobLockTake(lock, xcfPath, kind, wait);
}

uint16_t KS7_JobLockTake(KS7_JOBLOCK& lock, const std::string& xcfPath, uint8_t kind, BSS::OS::BusyWaitC& wait,
                         const std::function<bool()>& wanted) {
    KS7_JobLockRelease(lock);
    return Take(lock, xcfPath, kind, wait, wanted);
}

uint16_t KS7_JobLockUpgrade(KS7_JOBLOCK& lock, const std::string& xcfPath) {
    if (lock.held == KS7_JOBLOCK_WRITER) return 0;
    const uint8_t had = lock.held;
    KS7_JobLockRelease(lock);
    BSS::OS::BusyWaitC wait(KS7_JobLockBusyTimeout());
    const uint16_t r = Take(lock, xcfPath, KS7_JOBLOCK_WRITER, wait);
    if (r != 0 && had == KS7_JOBLOCK_READER) {
        // Back to what it held, within a busy time of its own (a writer that came in
        // meanwhile may hold the job); the refusal stays the answer.
        const int32_t holder = g_holder;
        const std::string refusal = g_refusal;
        const uint16_t refusalCode = g_refusalCode;
        BSS::OS::BusyWaitC back(KS7_JobLockBusyTimeout());
        Take(lock, xcfPath, KS7_JOBLOCK_READER, back);
        g_holder = holder;
        g_refusal = refusal;
        g_refusalCode = refusalCode;
    }
    return r;
}

uint16_t KS7_JobLockDowngrade(KS7_JOBLOCK& lock) {
    if (lock.held != KS7_JOBLOCK_WRITER || lock.fd < 0) return 0;
    // Shared in place of exclusive on S in one step: no writer can come in between.
    if (SetLock(lock.fd, F_RDLCK, kSharedByte) != 0) return KS7_RC_CREATE_FAILED;
    SetLock(lock.fd, F_UNLCK, kPendingByte);
    lock.held = KS7_JOBLOCK_READER;
    return 0;
}

uint16_t KS7_JobLockNewFile(KS7_JOBLOCK& lock, int fd, uint8_t kind) {
    KS7_JobLockRelease(lock);
    if (kind == KS7_JOBLOCK_NONE) return 0;
    g_holder = 0;
    g_refusal.clear();
    g_refusalCode = 0;
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0) return KS7_RC_CREATE_FAILED;
    BSS::OS::BusyWaitC once(0);
    bool given = true;
    const uint16_t r = TakeOn(own, kind, once, {}, &given);
    if (r != 0) {
        ::close(own);
        return r;
    }
    lock.fd = own;
    lock.held = kind;
    return 0;
}

void KS7_JobLockHandOver(KS7_JOBLOCK& to, KS7_JOBLOCK& from) {
    // The new file is locked already: a process waiting on the old one finds it replaced
    // once it gets its lock there, and turns to the new one, held.
    KS7_JobLockRelease(to);
    std::swap(to.fd, from.fd);
    std::swap(to.held, from.held);
}

KS7_JOBLOCK::~KS7_JOBLOCK() { KS7_JobLockRelease(*this); }

void KS7_JobLockRelease(KS7_JOBLOCK& lock) {
    if (lock.fd >= 0) ::close(lock.fd);   // closing the description drops its locks
    lock.fd = -1;
    lock.held = KS7_JOBLOCK_NONE;
}

int32_t KS7_JobLockHolder() { return g_holder; }

std::string KS7_JobLockRefusal(uint16_t code) { return code == g_refusalCode ? g_refusal : std::string(); }

uint16_t KS7_NoteRefusal(uint16_t code, const std::string& why) { return Refuse(code, why); }

KS7_RuntimeMutexC::KS7_RuntimeMutexC(const char* name) : m_mutex(name) {
    if (m_mutex.Lock(KS7_JobLockBusyTimeout())) return;
    // Another process of the runtime folder held it to the end of the busy time (one stopped
    // or traced), or its lock file or the folder itself cannot be used: said, naming it.
    m_code = m_mutex.TimedOut() ? KS7_RC_IN_USE : KS7_RC_NO_MEMORY;
    g_holder = m_mutex.Holder();
    Refuse(m_code, m_mutex.Why());
}

uint64_t KS7_JobLockFollows() { return g_follows; }

int32_t KS7_JobLockBusyTimeout() {
    if (g_busyMs >= 0) return g_busyMs;
    if (const char* e = std::getenv("TABRIX_BUSY_TIMEOUT"); e && *e) {
        char* end = nullptr;
        const long v = std::strtol(e, &end, 10);
        if (end && *end == 0 && v >= 0) return int32_t(std::min<long>(v, 24L * 3600 * 1000));
    }
    return kDefaultBusyMs;
}

void KS7_JobLockSetBusyTimeout(int32_t milliseconds) { g_busyMs = milliseconds < 0 ? -1 : milliseconds; }

int64_t KS7_JobLockPendingByte() { return kPendingByte; }
int64_t KS7_JobLockSharedByte() { return kSharedByte; }
