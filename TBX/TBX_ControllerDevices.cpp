#include "TBX_ControllerDevices.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Bss_Os/BSS_OS_Path.h"

namespace TBX {
namespace {

// Writes all of [data, data + size); false on any failure.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

FileOutputC::~FileOutputC() { discard(); }

void FileOutputC::setFileName(const char* name) {
    m_name.assign(name ? name : "");
    if (m_name.size() > kMaxFileName) m_name.resize(kMaxFileName);
}

int32_t FileOutputC::open() {
    discard();
    m_failed = false;
    m_closedClean = false;
    m_used = 0;
    if (m_name.empty()) return 0;

    const std::string target = BSS::OS::NativePath(m_name);
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) return 0;

    std::string temp = folder + "/." + base + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return 0;
    m_fd = fd;
    m_tempName = temp;

    // The new file gets the mode of the one it replaces, else what a plain create would give.
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    const mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
    if (::fchmod(m_fd, mode) != 0) {
        discard();
        return 0;
    }

    if (m_append && exists) {
        const int in = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            discard();
            return 0;
        }
        char chunk[1 << 15];
        bool ok = true;
        for (;;) {
            const ssize_t n = ::read(in, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            if (!WriteAll(m_fd, chunk, static_cast<size_t>(n))) {
                ok = false;
                break;
            }
        }
        ::close(in);
        if (!ok) {
            discard();
            return 0;
        }
    }
    return 1;
}

bool FileOutputC::flush() {
    if (m_used == 0) return true;
    const bool ok = WriteAll(m_fd, m_buffer, m_used);
    m_used = 0;
    if (!ok) m_failed = true;
    return ok;
}

int32_t FileOutputC::writeLine(const char16_t* text) {
    if (m_fd < 0 || m_failed) return 0;
    if (!text) return 1;
    for (size_t i = 0; i < kMaxLineCharacters && text[i]; ++i) {
        // Room for CR LF.
        if (m_used + 2 > sizeof m_buffer && !flush()) return 0;
        const char16_t c = text[i];
        if (c == u'\n') {
            m_buffer[m_used++] = '\r';
            m_buffer[m_used++] = '\n';
        } else {
            m_buffer[m_used++] = c > 255 ? ' ' : static_cast<char>(static_cast<unsigned char>(c));
        }
    }
    return 1;
}

int32_t FileOutputC::close() {
    if (m_fd < 0) return 0;
    const bool flushed = !m_failed && flush();
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    m_closedClean = flushed && closed;
    return m_closedClean ? 1 : 0;
}

bool FileOutputC::commit() {
    if (m_fd >= 0 || !m_closedClean || m_tempName.empty()) {
        discard();
        return false;
    }
    if (std::rename(m_tempName.c_str(), BSS::OS::NativePath(m_name).c_str()) != 0) {
        discard();
        return false;
    }
    m_tempName.clear();
    m_closedClean = false;
    return true;
}

void FileOutputC::discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempName.empty()) {
        ::unlink(m_tempName.c_str());
        m_tempName.clear();
    }
    m_closedClean = false;
}

}  // namespace TBX
