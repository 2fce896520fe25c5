#include "Bss_Os/BSS_OS_NamedMutex.h"

#include "Bss_Os/BSS_OS_BusyWait.h"
#include "Bss_Os/BSS_OS_Path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace BSS::OS {

namespace {

// Whether a lock line ("N: FLOCK ADVISORY WRITE pid maj:min:inode 0 EOF", of /proc/locks or
// of a descriptor's fdinfo after "lock:") is a held flock on the file `dev`; its pid.
bool HeldFlockOn(const char* line, const char* dev, long long* pid) {
    char kind[16], mode[16], type[16], at[64];
    const char* p = std::strchr(line, ':');
    if (p && std::strncmp(line, "lock:", 5) == 0) p = std::strchr(p + 1, ':');   // fdinfo's "lock:\tN:"
    if (!p || std::strstr(p, "->")) return false;   // a waiter, not a holder
    if (std::sscanf(p + 1, "%15s %15s %15s %lld %63s", kind, mode, type, pid, at) != 5) return false;
    return std::strcmp(kind, "FLOCK") == 0 && std::strcmp(at, dev) == 0;
}

// The pid of another process holding a flock on the file of `fd`, from /proc/locks; else
// (a read of /proc/locks may pass over a line while other processes' locks come and go) from
// the fdinfo of the descriptors of the processes this one may look into; 0 when the system
// does not say.
int32_t FlockHolder(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return 0;
    char dev[64];
    std::snprintf(dev, sizeof dev, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    const long long me = ::getpid();
    char line[256];
    long long pid = 0, found = 0;
    if (FILE* f = std::fopen("/proc/locks", "re")) {
        while (!found && std::fgets(line, sizeof line, f))
            if (HeldFlockOn(line, dev, &pid) && pid > 0 && pid != me) found = pid;
        std::fclose(f);
    }
    DIR* procs = found ? nullptr : ::opendir("/proc");
    while (dirent* e = procs && !found ? ::readdir(procs) : nullptr) {
        char* end = nullptr;
        const long long p = std::strtoll(e->d_name, &end, 10);
        if (p <= 0 || *end != 0 || p == me) continue;
        const std::string base = std::string("/proc/") + e->d_name + "/fdinfo";
        DIR* fds = ::opendir(base.c_str());
        while (dirent* d = fds && !found ? ::readdir(fds) : nullptr) {
            if (d->d_name[0] == '.') continue;
            FILE* info = std::fopen((base + "/" + d->d_name).c_str(), "re");
            while (info && !found && std::fgets(line, sizeof line, info))
                if (HeldFlockOn(line, dev, &pid)) found = p;
            if (info) std::fclose(info);
        }
        if (fds) ::closedir(fds);
    }
    if (procs) ::closedir(procs);
    return int32_t(found);
}

}  // namespace

NamedMutexC::NamedMutexC(std::string_view name) {
    if (!IsPlainName(name)) {
        m_why = "the mutex name " + std::string(name) + " is not a plain name";
        return;
    }
    std::string dir = PrivateRuntimeDir(&m_why);
    if (dir.empty()) return;
    m_path = dir + "/" + std::string(name) + ".lock";
}

NamedMutexC::~NamedMutexC() { Unlock(); }

bool NamedMutexC::Lock(int32_t timeoutMs) {
    if (m_fd >= 0 || m_path.empty()) return m_fd >= 0;
    m_timedOut = false;
    m_holder = 0;
    int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_why = m_path + ": " + std::strerror(errno);
        return false;
    }
    int r = 0, err = 0;
    BusyWaitC wait(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        r = ::flock(fd, timeoutMs < 0 ? LOCK_EX : LOCK_EX | LOCK_NB);
        if (r == 0) break;
        err = errno;
        if (err == EINTR) continue;
        if (err != EWOULDBLOCK || !wait.Pause()) break;
    }
    if (r != 0 && err == EWOULDBLOCK) {
        m_timedOut = true;
        m_holder = FlockHolder(fd);
        m_why = m_path + " is held by another process" +
                (m_holder > 0 ? " (pid " + std::to_string(m_holder) + ")" : std::string()) + " beyond " +
                std::to_string(timeoutMs) + " ms";
        ::close(fd);
        return false;
    }
    if (r != 0) {
        m_why = m_path + ": " + std::strerror(err);
        ::close(fd);
        return false;
    }
    m_why.clear();
    m_fd = fd;
    return true;
}

void NamedMutexC::Unlock() {
    if (m_fd < 0) return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

}  // namespace BSS::OS
