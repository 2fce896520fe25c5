#include "Bss_Os/BSS_OS_NamedMutex.h"

#include "Bss_Os/BSS_OS_Path.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace BSS::OS {

NamedMutexC::NamedMutexC(std::string_view name) {
    if (!IsPlainName(name)) return;
    std::string dir = PrivateRuntimeDir();
    if (dir.empty()) return;
    m_path = dir + "/" + std::string(name) + ".lock";
}

NamedMutexC::~NamedMutexC() { Unlock(); }

bool NamedMutexC::Lock() {
    if (m_fd >= 0 || m_path.empty()) return m_fd >= 0;
    int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    int r;
    do r = ::flock(fd, LOCK_EX);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        ::close(fd);
        return false;
    }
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
