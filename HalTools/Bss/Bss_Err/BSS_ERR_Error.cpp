/*
 * Implements an exception whose code is kept at all times and whose text exists only if a buffer
 * was allocated. The constructors consult the message switch once; afterwards the presence of
 * m_message decides whether the append methods do anything. Each append continues at m_used, the
 * current text length.
 */
#include "Bss_Err/BSS_ERR_Error.h"

#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace ERR {

namespace {
std::atomic<bool> g_messageSwitch{false};
}

void ErrorBaseC::SetMessageSwitch(bool on) { g_messageSwitch.store(on); }
bool ErrorBaseC::MessageSwitch() { return g_messageSwitch.load(); }

ErrorBaseC::ErrorBaseC(uint32_t code, const char* text) : m_code(code) {
    if (!MessageSwitch()) return;
    m_message = new char[kBufferSize];
    m_message[0] = '\0';
    m_used = 0;
    // Passing the text through "%s" keeps percent signs in it from being read as directives.
    if (text) AppendFormat("%s", text);
}

// The switch counts at the time of the copy: while it is off, the copy keeps the code but drops
// the message.
ErrorBaseC::ErrorBaseC(const ErrorBaseC& other) : std::exception(other), m_code(other.m_code) {
    if (!MessageSwitch()) return;
    m_message = new char[kBufferSize];
    m_message[0] = '\0';
    m_used = 0;
    if (other.m_message) AppendFormat("%s", other.m_message);
}

// Unlike the copy constructor, assignment ignores the switch and follows the source, allocating or
// freeing the buffer to match.
ErrorBaseC& ErrorBaseC::operator=(const ErrorBaseC& other) {
    if (this == &other) return *this;
    m_code = other.m_code;
    if (!other.m_message) {
        delete[] m_message;
        m_message = nullptr;
        m_used = kBufferSize;
        return *this;
    }
    if (!m_message) m_message = new char[kBufferSize];
    std::memcpy(m_message, other.m_message, kBufferSize);
    m_used = other.m_used;
    return *this;
}

ErrorBaseC::~ErrorBaseC() { delete[] m_message; }

const char* ErrorBaseC::what() const noexcept { return m_message ? m_message : ""; }

void ErrorBaseC::AppendFormat(const char* format, ...) {
    if (!m_message || m_used >= kBufferSize - 1) return;
    va_list args;
    va_start(args, format);
    // At most 239 - used characters after the text; what does not fit is cut.
    std::vsnprintf(m_message + m_used, kBufferSize - m_used, format, args);
    va_end(args);
    m_message[kBufferSize - 1] = '\0';
    // Measured again because vsnprintf returns the uncut length, which could push m_used past the
    // buffer.
    m_used = static_cast<uint32_t>(std::strlen(m_message));
}

// Pads to at least eight digits: 0x1f becomes "0x0000001f", while longer values keep all their
// digits.
ErrorBaseC& ErrorBaseC::AppendHex(uint64_t value) {
    if (m_message) AppendFormat("0x%08" PRIx64, value);
    return *this;
}

ErrorBaseC& ErrorBaseC::AppendText(const char* text) {
    if (m_message && text) AppendFormat("%s", text);
    return *this;
}

}  // namespace ERR
