#include "Bss_Os/BSS_OS_NamedMutex.h"

#include "Bss_Os/BSS_OS_BusyWait.h"
#include "Bss_Os/BSS_OS_Path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace BSS::OS {

namespace {

// The pid of another process holding a flock on the file of `fd`, from /proc/locks ("N:
// FLOCK ADVISORY WRITE pid maj:min:inode 0 EOF"); 0 when the system does not say.
int32_t FlockHolder(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return 0;
    char dev[64];
    std::snprintf(dev, sizeof dev, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    FILE* f = std::fopen("/proc/locks", "re");
    if (!f) return 0;
    char line[256];
    long long found = 0;
    const long long me = ::getpid();
    while (!found && std::fgets(line, sizeof line, f)) {
        char kind[16], mode[16], type[16], at[64];
        long long pid = 0;
        const char* p = std::strchr(line, ':');
        if (!p || std::strstr(p, "->")) continue;   // a waiter, not a holder
        if (std::sscanf(p + 1, "%15s %15s %15s %lld %63s", kind, mode, type, &pid, at) != 5) continue;
        if (std::strcmp(kind, "FLOCK") == 0 && std::strcmp(at, dev) == 0 && pid > 0 && pid != me) found = pid;
    }
    std::fclose(f);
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
