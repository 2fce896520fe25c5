// Exception base of the base services and the clone interface.
//
// An ErrorBaseC carries a 32-bit code and, only while the process-wide message switch is
// on, a narrow message of at most 239 characters. The switch is off at start and nothing in
// the system turns it on, so what() normally gives an empty text (never a null pointer).
#pragma once

#include <cstdint>
#include <exception>

namespace ERR {

class ErrorBaseC : public std::exception {
public:
    static constexpr uint32_t kBufferSize = 240;  // 239 characters and the terminator

    explicit ErrorBaseC(uint32_t code, const char* text = nullptr);
    ErrorBaseC(const ErrorBaseC& other);
    ErrorBaseC& operator=(const ErrorBaseC& other);
    ~ErrorBaseC() override;

    const char* what() const noexcept override;
    uint32_t GetCode() const { return m_code; }

    // Appends one formatted value after the text; what does not fit into 239 characters is
    // cut. Does nothing while there is no buffer.
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // "0x%08lx" of the value (pointers and 32-bit values alike, printed at full width).
    ErrorBaseC& AppendHex(uint64_t value);
    ErrorBaseC& AppendText(const char* text);

    // The process-wide message switch (off at start).
    static void SetMessageSwitch(bool on);
    static bool MessageSwitch();

private:
    uint32_t m_code = 0;
    char* m_message = nullptr;       // heap buffer of kBufferSize bytes, or null
    uint32_t m_used = kBufferSize;   // length of the text; kBufferSize while there is no buffer
};

}  // namespace ERR

namespace BSS {

// Base of the errors of the system services; never thrown by itself.
class SysServiceErrorC : public ::ERR::ErrorBaseC {
public:
    using ::ERR::ErrorBaseC::ErrorBaseC;
};

namespace UTI {

// An object that can be copied through a base pointer.
class CloneableI {
public:
    virtual ~CloneableI() = default;
    virtual CloneableI* clone() const = 0;
};

}  // namespace UTI
}  // namespace BSS
