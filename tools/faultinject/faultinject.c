// Fault injection by LD_PRELOAD: counts a process's I/O calls that change files (write,
// pwrite, pwritev, writev, fsync, fdatasync, ftruncate and close of regular files other than
// 0, 1 and 2; rename and unlink) and, at call N, ends the process or makes calls fail.
//
//   TABRIX_FI_MODE   count (default), exit (SIGKILL at call N, before it runs), eio (call N
//                    fails with EIO; a close still closes), enospc (every write from call N
//                    on fails with ENOSPC)
//   TABRIX_FI_AT     N, from 1
//   TABRIX_FI_COUNT  file that receives the number of calls when the process ends normally
//   TABRIX_FI_TRACE  file that receives one line per call: "<N> <call> <path>"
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
#include <unistd.h>

enum { kCount, kExit, kEio, kEnospc };

static int g_mode = kCount;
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

// A counted call: 0 go on, -1 fail it (errno set). isWrite: a data write (ENOSPC applies).
static int Enter(const char* call, const char* what, int fd, int isWrite) {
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
    if (g_mode == kEnospc && isWrite && g_calls >= g_at) {
        errno = ENOSPC;
        return -1;
    }
    return 0;
}

__attribute__((constructor)) static void FiInit(void) {
    const char* m = getenv("TABRIX_FI_MODE");
    if (m && strcmp(m, "exit") == 0) g_mode = kExit;
    else if (m && strcmp(m, "eio") == 0) g_mode = kEio;
    else if (m && strcmp(m, "enospc") == 0) g_mode = kEnospc;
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
    if (RegularFd(fd) && Enter("write", NULL, fd, 1) != 0) return -1;
    return real_write(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
    REAL(pwrite);
    if (RegularFd(fd) && Enter("pwrite", NULL, fd, 1) != 0) return -1;
    return real_pwrite(fd, buf, n, off);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off) {
    REAL(pwrite64);
    if (RegularFd(fd) && Enter("pwrite", NULL, fd, 1) != 0) return -1;
    return real_pwrite64(fd, buf, n, off);
}

ssize_t writev(int fd, const struct iovec* v, int n) {
    REAL(writev);
    if (RegularFd(fd) && Enter("writev", NULL, fd, 1) != 0) return -1;
    return real_writev(fd, v, n);
}

ssize_t pwritev(int fd, const struct iovec* v, int n, off_t off) {
    REAL(pwritev);
    if (RegularFd(fd) && Enter("pwritev", NULL, fd, 1) != 0) return -1;
    return real_pwritev(fd, v, n, off);
}

ssize_t pwritev64(int fd, const struct iovec* v, int n, off_t off) {
    REAL(pwritev64);
    if (RegularFd(fd) && Enter("pwritev", NULL, fd, 1) != 0) return -1;
    return real_pwritev64(fd, v, n, off);
}

int fsync(int fd) {
    REAL(fsync);
    if (RegularFd(fd) && Enter("fsync", NULL, fd, 0) != 0) return -1;
    return real_fsync(fd);
}

int fdatasync(int fd) {
    REAL(fdatasync);
    if (RegularFd(fd) && Enter("fdatasync", NULL, fd, 0) != 0) return -1;
    return real_fdatasync(fd);
}

int ftruncate(int fd, off_t len) {
    REAL(ftruncate);
    if (RegularFd(fd) && Enter("ftruncate", NULL, fd, 0) != 0) return -1;
    return real_ftruncate(fd, len);
}

int ftruncate64(int fd, off_t len) {
    REAL(ftruncate64);
    if (RegularFd(fd) && Enter("ftruncate", NULL, fd, 0) != 0) return -1;
    return real_ftruncate64(fd, len);
}

int close(int fd) {
    REAL(close);
    if (RegularFd(fd) && Enter("close", NULL, fd, 0) != 0) {
        real_close(fd);   // the descriptor is gone even when close reports an error
        errno = EIO;
        return -1;
    }
    return real_close(fd);
}

int rename(const char* a, const char* b) {
    REAL(rename);
    if (Enter("rename", b, -1, 0) != 0) return -1;
    return real_rename(a, b);
}

int renameat(int da, const char* a, int db, const char* b) {
    REAL(renameat);
    if (Enter("rename", b, -1, 0) != 0) return -1;
    return real_renameat(da, a, db, b);
}

int unlink(const char* p) {
    REAL(unlink);
    if (Enter("unlink", p, -1, 0) != 0) return -1;
    return real_unlink(p);
}

int unlinkat(int d, const char* p, int flags) {
    REAL(unlinkat);
    if (Enter("unlink", p, -1, 0) != 0) return -1;
    return real_unlinkat(d, p, flags);
}
