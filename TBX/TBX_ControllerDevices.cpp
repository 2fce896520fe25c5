#include "TBX_ControllerDevices.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "Bss_Os/BSS_OS_Path.h"

namespace TBX {

FileOutputC::~FileOutputC() { discard(); }

void FileOutputC::setFileName(const char* name) {
    m_name.assign(name ? name : "");
    if (m_name.size() > kMaxFileName) m_name.resize(kMaxFileName);
}

void FileOutputC::noteErrno(int err, bool readingOld) {
    if (m_errno != 0) return;
    m_errno = err != 0 ? err : EIO;
    m_failedReadingOld = readingOld;
}

int32_t FileOutputC::open() {
    discard();
    m_failed = false;
    m_errno = 0;
    m_failedReadingOld = false;
    m_used = 0;
    m_appended = false;
    m_last = 0;
    if (m_name.empty()) return 0;

    // The temporary file beside the output (the leftovers of dead runs go first).
    const std::string target = BSS::OS::NativePath(m_name);
    // An appending run waits for its turn before it looks at the old output: whatever it
    // copies stays the output's content until its own rename.
    if (m_append && !m_lock.lock(target)) {
        noteErrno(errno);
        return 0;
    }
    if (!m_file.begin(target)) {
        noteErrno(errno);
        return 0;
    }

    // An appending run copies the old output into its temporary file first, in pieces: the
    // new run is written behind it, and memory stays flat in the output's size.
    if (m_append && BSS::OS::IsRegularFile(target)) {
        const int in = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            noteErrno(errno, true);
            discard();
            return 0;
        }
        char chunk[1 << 15];
        bool ok = true;
        for (;;) {
            const ssize_t n = ::read(in, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                noteErrno(errno, true);
                ok = false;
            }
            if (n <= 0) break;
            if (!m_file.write(chunk, static_cast<size_t>(n))) {
                noteErrno(errno);
                ok = false;
                break;
            }
        }
        ::close(in);
        if (!ok) {
            discard();
            return 0;
        }
        m_appended = true;
    }
    return 1;
}

bool FileOutputC::flush() {
    if (m_used == 0) return true;
    const bool ok = m_file.write(m_buffer, m_used);
    m_used = 0;
    if (!ok) {
        noteErrno(errno);
        m_failed = true;
    }
    return ok;
}

int32_t FileOutputC::writeLine(const char16_t* text) {
    if (m_file.fd() < 0 || m_failed) return 0;
    if (!text) return 1;
    size_t i = 0;
    while (i < kMaxLineCharacters && text[i]) {
        // Every character takes at most two bytes (CR LF): so many fit before the buffer
        // must be written out.
        size_t fit = (sizeof m_buffer - m_used) / 2;
        if (fit == 0) {
            if (!flush()) return 0;
            continue;
        }
        if (fit > kMaxLineCharacters - i) fit = kMaxLineCharacters - i;
        char* out = m_buffer + m_used;  // a local cursor: the byte stores cannot move it
        for (const size_t end = i + fit; i < end && text[i]; ++i) {
            const char16_t c = text[i];
            if (c == u'\n') {
                *out++ = '\r';
                *out++ = '\n';
            } else {
                *out++ = c > 255 ? ' ' : static_cast<char>(static_cast<unsigned char>(c));
            }
        }
        if (out != m_buffer + m_used) m_last = out[-1];
        m_used = static_cast<size_t>(out - m_buffer);
    }
    return 1;
}

int32_t FileOutputC::close() {
    if (m_file.fd() < 0) return 0;
    // An appended run whose last line has no line break gets one, so that the next run
    // appended to the output begins on a line of its own.
    if (m_appended && m_last != 0 && m_last != '\n' && !m_failed) {
        if (sizeof m_buffer - m_used < 2 && !flush()) m_failed = true;
        if (!m_failed) {
            m_buffer[m_used++] = '\r';
            m_buffer[m_used++] = '\n';
        }
    }
    const bool flushed = !m_failed && flush();
    const bool closed = m_file.close();
    if (!closed) noteErrno(errno);
    return flushed && closed ? 1 : 0;
}

bool FileOutputC::commit() {
    const bool done = m_file.commit();
    if (!done) noteErrno(errno);
    m_lock.release();
    return done;
}

void FileOutputC::discard() {
    m_file.discard();
    m_lock.release();
}

}  // namespace TBX
