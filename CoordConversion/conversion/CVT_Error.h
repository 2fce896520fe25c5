// The one exception type of the coordinate conversion and the datum transformations.
//
// An error carries an id that selects a fixed text from the error table and a detail that
// the thrower appends (or puts in place of the table text). Library code raises errors only
// through ThrowError, ThrowErrorW and ThrowErrorS; none of them returns.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "Bss_Err/BSS_ERR_Error.h"

namespace CVT {

[[noreturn]] void ThrowError(uint32_t id, const char* detail, uint8_t replace);

class ErrorC : public BSS::UTI::CloneableI, public std::exception {
public:
    static constexpr uint32_t WIDE_TEXT_SIZE = 32;  // 31 characters and the terminator

    ErrorC();
    explicit ErrorC(uint32_t id);
    ErrorC(const ErrorC& other);
    ErrorC& operator=(const ErrorC& other);
    ~ErrorC() override = default;

    // A new heap copy; the caller owns it.
    virtual ErrorC* Clone() const;
    BSS::UTI::CloneableI* clone() const override { return Clone(); }
    virtual const char16_t* GetWideText() const { return m_wszText; }
    const char* what() const noexcept override { return m_strText.c_str(); }

    uint32_t GetId() const { return m_ulId; }
    // Sets the id and replaces the text by the table text of the new id.
    void SetId(uint32_t id);

    ErrorC& operator<<(const char* text);
    ErrorC& operator<<(const std::string& text);
    ErrorC& operator<<(const ErrorC& other);
    ErrorC& operator<<(char c);
    ErrorC& operator<<(short v);
    ErrorC& operator<<(unsigned short v);
    ErrorC& operator<<(int32_t v);
    ErrorC& operator<<(uint32_t v);
    ErrorC& operator<<(float v);
    ErrorC& operator<<(double v);
    // Replaces the wide text by the first 31 characters of the argument.
    ErrorC& operator<<(const char16_t* text);

private:
    friend void ThrowError(uint32_t id, const char* detail, uint8_t replace);
    void SetWideText(const char16_t* text);

    uint32_t m_ulId = 0;
    std::string m_strText;
    char16_t m_wszText[WIDE_TEXT_SIZE] = {};
};

// The table text of an id; "" for an id without an entry or an entry without text.
const char* GetErrorText(uint32_t id);

// Raises the error of the id. A non-empty detail is appended to the table text, or, with
// replace 1, becomes the whole text.
[[noreturn]] void ThrowError(uint32_t id, const char* detail, uint8_t replace);
// Raises the error of the id with the first 31 characters of the detail as its wide text.
[[noreturn]] void ThrowErrorW(uint32_t id, const char16_t* detail, uint8_t flag);
[[noreturn]] void ThrowErrorS(uint32_t id, const std::string& detail, uint8_t replace);

}  // namespace CVT
