// Fault injection by LD_PRELOAD: counts a process's I/O calls of one class and, at call N,
// ends the process or makes calls fail. The classes (TABRIX_FI_CALLS):
//   changes  (default) calls that change files or make them durable: write, pwrite, pwritev,
//            writev, fsync, fdatasync, ftruncate and close of regular files other than 0, 1
//            and 2; rename (renameat, renameat2), link (linkat) and unlink; the open
//            (O_DIRECTORY) and the fsync or fdatasync of a folder
//   reads    read and pread of regular files other than 0, 1 and 2
//
//   TABRIX_FI_MODE   count (default), exit (SIGKILL at call N, before it runs), eio (call N
//                    fails with EIO; a close still closes), enospc (every write from call N
//                    on fails with ENOSPC), emfile (call N fails with EMFILE when it is an
//                    open: the opens of folders are the only opens counted)
//   TABRIX_FI_CALLS  changes (default) or reads
//   TABRIX_FI_AT     N, from 1
//   TABRIX_FI_COUNT  file that receives the number of calls when the process ends normally
//   TABRIX_FI_TRACE  file that receives one line per call: "<N> <call> <path>"
//
// The moment after a job's entry file is replaced can be widened, to race other processes
// against it (independent of the mode; the rename itself is counted as above):
//   TABRIX_FI_XCF_SLEEP_MS  after every successful rename onto a name ending in ".XCF" (ASCII
//                           case ignored), sleep that many milliseconds
//   TABRIX_FI_XCF_HOLD      a file: after such a rename made while it exists, write the
//                           target's path to "<file>.at" and wait until "<file>.at" or the
//                           file is gone (at most 60 s); a test runs its processes in that
//                           moment, then removes "<file>.at" (the next such rename holds
//                           again) or the file (none does), or kills the held process
//   TABRIX_FI_XCF_FROM      N: widen only from the Nth such rename of the process on (from 1)
//   TABRIX_FI_XJN_SLEEP_MS  before every removal (unlink) of a name ending in ".XJN" (a
//                           commit's end, or a recovery's, which has put the files back by
//                           then), sleep that many milliseconds
//   TABRIX_FI_SHARED_HOLD_MS  after the process first takes a reader's lock on a job (a
//                           shared lock on its project file's "shared" byte, 2^62 + 0x101),
//                           sleep that many milliseconds: readers started at once all hold
//                           their locks then, and look for a journal together
//   TABRIX_FI_READ_SLEEP_MS before every read of a regular file, sleep that many milliseconds
//                           (a conversion that reads for longer); with
//   TABRIX_FI_READ_SLEEP_SUFFIX only of files whose names end so (".frt": a conversion's
//                           format, read once the job is open)
//   TABRIX_FI_XCF_BEFORE    1: widen the moment before each such rename instead, once the
//                           file that is to take the name is complete (the hold's ".at"
//                           names the target as well); the rename's outcome is not known yet
// The fallbacks of a file system without the rename that never replaces, or without links
// (neither call made nor counted):
//   TABRIX_FI_NO_RENAMEAT2  ENOSYS or EINVAL: every renameat2 with RENAME_NOREPLACE fails so
//   TABRIX_FI_NO_LINK       EPERM: every link and linkat fails so
// A rename here is every call that gives a file a name: rename, renameat, renameat2 (the one
// that never replaces among them), link and linkat.
//
// Calls made by the C library itself (stdio flushing) are not seen; nor are calls before the
// library's constructor. Only what the process does through its own calls counts.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

enum { kCount, kExit, kEio, kEnospc, kEmfile };
enum { kChanges, kReads };

static int g_mode = kCount;
static int g_calls_class = kChanges;
static unsigned long g_at = 0;
static unsigned long g_calls = 0;
static const char* g_countPath = NULL;
static const char* g_tracePath = NULL;
static int g_traceFd = -1;

#define REAL(name) static __typeof__(&name) real_##name; if (!real_##name) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

static void Trace(const char* call, const char* what, int fd) {
    if (!g_tracePath) return;
    if (g_traceFd < 0) g_traceFd = (int)syscall(SYS_openat, AT_FDCWD, g_tracePath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (g_traceFd < 0) return;
    char line[600], path[512];
    if (!what) {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t k = readlink(link, path, sizeof path - 1);
        path[k > 0 ? k : 0] = 0;
        what = path;
    }
    int n = snprintf(line, sizeof line, "%lu %s %s\n", g_calls, call, what);
    if (n > 0) syscall(SYS_write, g_traceFd, line, (size_t)(n < (int)sizeof line ? n : (int)sizeof line - 1));
}

static int RegularFd(int fd) {
    if (fd <= 2 || fd == g_traceFd) return 0;
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

static int FolderFd(int fd) {
    if (fd < 0 || fd == g_traceFd) return 0;
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// kind of a call for Enter: a data write (ENOSPC applies), an open (EMFILE applies), other.
enum { kOther, kWrite, kOpen };

// A counted call of class cls: 0 go on, -1 fail it (errno set).
static int Enter(int cls, const char* call, const char* what, int fd, int kind) {
    if (cls != g_calls_class) return 0;
    ++g_calls;
    Trace(call, what, fd);
    if (g_at == 0) return 0;
    if (g_mode == kExit && g_calls == g_at) {
        kill(getpid(), SIGKILL);
        for (;;) pause();
    }
    if (g_mode == kEio && g_calls == g_at) {
        errno = EIO;
        return -1;
    }
    if (g_mode == kEnospc && kind == kWrite && g_calls >= g_at) {
        errno = ENOSPC;
        return -1;
    }
    if (g_mode == kEmfile && kind == kOpen && g_calls == g_at) {
        errno = EMFILE;
        return -1;
    }
    return 0;
}

__attribute__((constructor)) static void FiInit(void) {
    const char* m = getenv("TABRIX_FI_MODE");
    if (m && strcmp(m, "exit") == 0) g_mode = kExit;
    else if (m && strcmp(m, "eio") == 0) g_mode = kEio;
    else if (m && strcmp(m, "enospc") == 0) g_mode = kEnospc;
    else if (m && strcmp(m, "emfile") == 0) g_mode = kEmfile;
    const char* cls = getenv("TABRIX_FI_CALLS");
    if (cls && strcmp(cls, "reads") == 0) g_calls_class = kReads;
    const char* at = getenv("TABRIX_FI_AT");
    if (at && *at) g_at = strtoul(at, NULL, 10);
    g_countPath = getenv("TABRIX_FI_COUNT");
    g_tracePath = getenv("TABRIX_FI_TRACE");
    if (g_countPath && !*g_countPath) g_countPath = NULL;
    if (g_tracePath && !*g_tracePath) g_tracePath = NULL;
}

__attribute__((destructor)) static void FiEnd(void) {
    if (!g_countPath) return;
    char b[32];
    int n = snprintf(b, sizeof b, "%lu\n", g_calls);
    int fd = (int)syscall(SYS_openat, AT_FDCWD, g_countPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    syscall(SYS_write, fd, b, (size_t)n);
    syscall(SYS_close, fd);
}

ssize_t write(int fd, const void* buf, size_t n) {
    REAL(write);
    if (RegularFd(fd) && Enter(kChanges, "write", NULL, fd, kWrite) != 0) return -1;
    return real_write(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
    REAL(pwrite);
    if (RegularFd(fd) && Enter(kChanges, "pwrite", NULL, fd, kWrite) != 0) return -1;
    return real_pwrite(fd, buf, n, off);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off) {
    REAL(pwrite64);
    if (RegularFd(fd) && Enter(kChanges, "pwrite", NULL, fd, kWrite) != 0) return -1;
    return real_pwrite64(fd, buf, n, off);
}

ssize_t writev(int fd, const struct iovec* v, int n) {
    REAL(writev);
    if (RegularFd(fd) && Enter(kChanges, "writev", NULL, fd, kWrite) != 0) return -1;
    return real_writev(fd, v, n);
}

ssize_t pwritev(int fd, const struct iovec* v, int n, off_t off) {
    REAL(pwritev);
    if (RegularFd(fd) && Enter(kChanges, "pwritev", NULL, fd, kWrite) != 0) return -1;
    return real_pwritev(fd, v, n, off);
}

ssize_t pwritev64(int fd, const struct iovec* v, int n, off_t off) {
    REAL(pwritev64);
    if (RegularFd(fd) && Enter(kChanges, "pwritev", NULL, fd, kWrite) != 0) return -1;
    return real_pwritev64(fd, v, n, off);
}

int fsync(int fd) {
    REAL(fsync);
    if ((RegularFd(fd) || FolderFd(fd)) && Enter(kChanges, "fsync", NULL, fd, kOther) != 0) return -1;
    return real_fsync(fd);
}

int fdatasync(int fd) {
    REAL(fdatasync);
    if ((RegularFd(fd) || FolderFd(fd)) && Enter(kChanges, "fdatasync", NULL, fd, kOther) != 0) return -1;
    return real_fdatasync(fd);
}

int ftruncate(int fd, off_t len) {
    REAL(ftruncate);
    if (RegularFd(fd) && Enter(kChanges, "ftruncate", NULL, fd, kOther) != 0) return -1;
    return real_ftruncate(fd, len);
}

int ftruncate64(int fd, off_t len) {
    REAL(ftruncate64);
    if (RegularFd(fd) && Enter(kChanges, "ftruncate", NULL, fd, kOther) != 0) return -1;
    return real_ftruncate64(fd, len);
}

int close(int fd) {
    REAL(close);
    if (RegularFd(fd) && Enter(kChanges, "close", NULL, fd, kOther) != 0) {
        real_close(fd);   // the descriptor is gone even when close reports an error
        errno = EIO;
        return -1;
    }
    return real_close(fd);
}

static void SleepMs(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

static int EndsInXcf(const char* p) {
    size_t n = p ? strlen(p) : 0;
    return n >= 4 && p[n - 4] == '.' && (p[n - 3] | 0x20) == 'x' && (p[n - 2] | 0x20) == 'c' &&
           (p[n - 1] | 0x20) == 'f';
}

static int WidenBefore(void) {
    const char* b = getenv("TABRIX_FI_XCF_BEFORE");
    return b && *b == '1';
}

// The widened moment around a rename onto an entry file (see the head of this file).
static void Widen(const char* target) {
    static unsigned long renames = 0;
    const char* from = getenv("TABRIX_FI_XCF_FROM");
    if (++renames < (from && *from ? strtoul(from, NULL, 10) : 1)) return;
    const int keep = errno;
    const char* ms = getenv("TABRIX_FI_XCF_SLEEP_MS");
    if (ms && *ms) SleepMs(strtol(ms, NULL, 10));
    const char* hold = getenv("TABRIX_FI_XCF_HOLD");
    if (hold && *hold && access(hold, F_OK) == 0) {
        char at[600];
        snprintf(at, sizeof at, "%s.at", hold);
        int fd = (int)syscall(SYS_openat, AT_FDCWD, at, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            char line[600];
            int n = snprintf(line, sizeof line, "%s\n", target);
            if (n > 0) syscall(SYS_write, fd, line, (size_t)(n < (int)sizeof line ? n : (int)sizeof line - 1));
            syscall(SYS_close, fd);
        }
        for (int i = 0; i < 60000 && access(hold, F_OK) == 0 && access(at, F_OK) == 0; ++i) SleepMs(1);
    }
    errno = keep;
}

static void BeforeRename(const char* target) {
    if (WidenBefore() && EndsInXcf(target)) Widen(target);
}

static void AfterRename(int r, const char* target) {
    if (r == 0 && !WidenBefore() && EndsInXcf(target)) Widen(target);
}

int rename(const char* a, const char* b) {
    REAL(rename);
    if (Enter(kChanges, "rename", b, -1, kOther) != 0) return -1;
    BeforeRename(b);
    const int r = real_rename(a, b);
    AfterRename(r, b);
    return r;
}

int renameat(int da, const char* a, int db, const char* b) {
    REAL(renameat);
    if (Enter(kChanges, "rename", b, -1, kOther) != 0) return -1;
    BeforeRename(b);
    const int r = real_renameat(da, a, db, b);
    AfterRename(r, b);
    return r;
}

static int EndsInXjn(const char* p) {
    size_t n = p ? strlen(p) : 0;
    return n >= 4 && p[n - 4] == '.' && (p[n - 3] | 0x20) == 'x' && (p[n - 2] | 0x20) == 'j' &&
           (p[n - 1] | 0x20) == 'n';
}

// The widened moment before a journal goes (see the head of this file).
static void BeforeJournalRemoval(const char* p) {
    const char* ms = getenv("TABRIX_FI_XJN_SLEEP_MS");
    if (!EndsInXjn(p) || !ms || !*ms) return;
    const int keep = errno;
    SleepMs(strtol(ms, NULL, 10));
    errno = keep;
}

// The widened moment after the process first takes a reader's lock on a job (see the head
// of this file): a successful F_OFD_SETLK of a shared lock on the job's "shared" byte.
static void AfterLock(int r, int cmd, const struct flock* fl) {
    static int held = 0;
    const char* ms = getenv("TABRIX_FI_SHARED_HOLD_MS");
    if (r != 0 || held || cmd != F_OFD_SETLK || !fl || !ms || !*ms) return;
    if (fl->l_type != F_RDLCK || fl->l_start != (off_t)((1ULL << 62) + 0x101)) return;
    held = 1;
    const int keep = errno;
    SleepMs(strtol(ms, NULL, 10));
    errno = keep;
}

int fcntl(int fd, int cmd, ...) {
    REAL(fcntl);
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    const int r = real_fcntl(fd, cmd, arg);
    AfterLock(r, cmd, (const struct flock*)arg);
    return r;
}

int fcntl64(int fd, int cmd, ...) {
    REAL(fcntl64);
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    const int r = real_fcntl64(fd, cmd, arg);
    AfterLock(r, cmd, (const struct flock*)arg);
    return r;
}

// Reads of regular files slowed (see the head of this file).
static void BeforeRead(int fd) {
    const char* ms = getenv("TABRIX_FI_READ_SLEEP_MS");
    if (!ms || !*ms || !RegularFd(fd)) return;
    const char* suffix = getenv("TABRIX_FI_READ_SLEEP_SUFFIX");
    if (suffix && *suffix) {
        char link[64], name[600];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = readlink(link, name, sizeof name - 1);
        const size_t k = strlen(suffix);
        if (n < (ssize_t)k || memcmp(name + n - (ssize_t)k, suffix, k) != 0) return;
    }
    const int keep = errno;
    SleepMs(strtol(ms, NULL, 10));
    errno = keep;
}

// The errno a fallback variable names (0 when unset or unknown).
static int FallbackErrno(const char* name) {
    const char* v = getenv(name);
    if (!v || !*v) return 0;
    if (strcmp(v, "ENOSYS") == 0) return ENOSYS;
    if (strcmp(v, "EINVAL") == 0) return EINVAL;
    if (strcmp(v, "EPERM") == 0) return EPERM;
    return 0;
}

int renameat2(int da, const char* a, int db, const char* b, unsigned int flags) {
    REAL(renameat2);
    const int missing = (flags & 1u /* RENAME_NOREPLACE */) ? FallbackErrno("TABRIX_FI_NO_RENAMEAT2") : 0;
    if (missing) {
        errno = missing;
        return -1;
    }
    if (Enter(kChanges, "rename", b, -1, kOther) != 0) return -1;
    BeforeRename(b);
    const int r = real_renameat2(da, a, db, b, flags);
    AfterRename(r, b);
    return r;
}

int link(const char* a, const char* b) {
    REAL(link);
    if (FallbackErrno("TABRIX_FI_NO_LINK")) {
        errno = FallbackErrno("TABRIX_FI_NO_LINK");
        return -1;
    }
    if (Enter(kChanges, "link", b, -1, kOther) != 0) return -1;
    BeforeRename(b);
    const int r = real_link(a, b);
    AfterRename(r, b);
    return r;
}

int linkat(int da, const char* a, int db, const char* b, int flags) {
    REAL(linkat);
    if (FallbackErrno("TABRIX_FI_NO_LINK")) {
        errno = FallbackErrno("TABRIX_FI_NO_LINK");
        return -1;
    }
    if (Enter(kChanges, "link", b, -1, kOther) != 0) return -1;
    BeforeRename(b);
    const int r = real_linkat(da, a, db, b, flags);
    AfterRename(r, b);
    return r;
}

int unlink(const char* p) {
    REAL(unlink);
    if (Enter(kChanges, "unlink", p, -1, kOther) != 0) return -1;
    BeforeJournalRemoval(p);
    return real_unlink(p);
}

int unlinkat(int d, const char* p, int flags) {
    REAL(unlinkat);
    if (Enter(kChanges, "unlink", p, -1, kOther) != 0) return -1;
    BeforeJournalRemoval(p);
    return real_unlinkat(d, p, flags);
}

ssize_t read(int fd, void* buf, size_t n) {
    REAL(read);
    BeforeRead(fd);
    if (g_calls_class == kReads && RegularFd(fd) && Enter(kReads, "read", NULL, fd, kOther) != 0) return -1;
    return real_read(fd, buf, n);
}

ssize_t pread(int fd, void* buf, size_t n, off_t off) {
    REAL(pread);
    BeforeRead(fd);
    if (g_calls_class == kReads && RegularFd(fd) && Enter(kReads, "pread", NULL, fd, kOther) != 0) return -1;
    return real_pread(fd, buf, n, off);
}

ssize_t pread64(int fd, void* buf, size_t n, off_t off) {
    REAL(pread64);
    BeforeRead(fd);
    if (g_calls_class == kReads && RegularFd(fd) && Enter(kReads, "pread", NULL, fd, kOther) != 0) return -1;
    return real_pread64(fd, buf, n, off);
}

// The opens of folders (O_DIRECTORY), as the syncs of a folder make them.
static int FolderOpen(const char* p, int flags) {
    return g_calls_class == kChanges && (flags & O_DIRECTORY) && Enter(kChanges, "open", p, -1, kOpen) != 0;
}

// The mode argument of an open that creates, taken from the caller's arguments.
#define TAKE_MODE(flags, m)                                                                    \
    mode_t m = 0;                                                                              \
    do {                                                                                       \
        va_list a_;                                                                            \
        va_start(a_, flags);                                                                   \
        if ((flags) & (O_CREAT | O_TMPFILE)) m = (mode_t)va_arg(a_, int);                      \
        va_end(a_);                                                                            \
    } while (0)

int open(const char* p, int flags, ...) {
    REAL(open);
    TAKE_MODE(flags, mode);
    return FolderOpen(p, flags) ? -1 : real_open(p, flags, mode);
}

int open64(const char* p, int flags, ...) {
    REAL(open64);
    TAKE_MODE(flags, mode);
    return FolderOpen(p, flags) ? -1 : real_open64(p, flags, mode);
}

int openat(int d, const char* p, int flags, ...) {
    REAL(openat);
    TAKE_MODE(flags, mode);
    return FolderOpen(p, flags) ? -1 : real_openat(d, p, flags, mode);
}
