/*
 * Builds and throws the library's exception, whose narrow text starts as the table text of an id
 * and grows through the stream operators. The throw functions construct the error from the id,
 * stream the detail into it and throw it by value. A separate wide text of fixed size travels with
 * the error through copies and never mixes with the narrow one.
 */
#include "conversion/CVT_Error.h"

#include <cstdio>

namespace CVT {

namespace {

struct ErrorEntryS {
    uint32_t id;
    const char* text;
};

// The texts are kept exactly as the system has always reported them, trailing blanks and
// spelling included; the entry with id 72 closes the table.
constexpr ErrorEntryS kErrorTable[] = {
    {0, "No Error has occured"},
    {10, "A severe conversion failure has occured. "},
    {11, "No coordinate system -> Calculation not possible! "},
    {12, "No map projection -> Calculation not possible"},
    {13, "The datum kind for the target could not be reached"},
    {14, "The system kind for the target could not be reached"},
    {15, "The height kind for the target could not be reached"},
    {16, "The position has an not valid undulation"},
    {20, "A severe projection failure has occured. "},
    {21, "Point is outside the projection! "},
    {30, "A severe transformation failure has occured. "},
    {40, "A severe residual failure has occured. "},
    {50, "A severe determination failure has occured. "},
    {51, nullptr},
    {52, nullptr},
    {53, nullptr},
    {54, nullptr},
    {55, nullptr},
    {60, "A severe geoid failure has occured. "},
    {61, "Point is outside of field file! "},
    {70, "A severe lgrm failure has occured. "},
    {71, "Point is outside of field file! "},
    {72, nullptr},
};

// The 32 bytes hold the longest result of the formats used here: a 64-bit long takes at most 20
// characters. If snprintf fails it returns a negative count and the text stays as it was.
template <class T>
void AppendFormatted(std::string& s, const char* format, T value) {
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, format, value);
    if (n > 0) s += buffer;
}

}  // namespace

const char* GetErrorText(uint32_t id) {
    for (const ErrorEntryS& e : kErrorTable) {
        // The closing entry is tested before the comparison, so id 72 gets "" just like an id that
        // isn't in the table.
        if (e.id == 72) break;
        // Null texts become "" because callers build a std::string from the result, which must not
        // be given a null pointer.
        if (e.id == id) return e.text ? e.text : "";
    }
    return "";
}

ErrorC::ErrorC() : m_strText(GetErrorText(0)) {}

ErrorC::ErrorC(uint32_t id) : m_ulId(id), m_strText(GetErrorText(id)) {}

ErrorC::ErrorC(const ErrorC& other)
    : BSS::UTI::CloneableI(other),
      std::exception(other),
      m_ulId(other.m_ulId),
      m_strText(other.m_strText) {
    SetWideText(other.m_wszText);
}

ErrorC& ErrorC::operator=(const ErrorC& other) {
    if (this != &other) {
        m_ulId = other.m_ulId;
        m_strText = other.m_strText;
        SetWideText(other.m_wszText);
    }
    return *this;
}

ErrorC* ErrorC::Clone() const { return new ErrorC(*this); }

// Details appended earlier are lost here, while the wide text stays.
void ErrorC::SetId(uint32_t id) {
    m_ulId = id;
    m_strText = GetErrorText(id);
}

void ErrorC::SetWideText(const char16_t* text) {
    uint32_t i = 0;
    // Stops at index 31 at the latest, so a text of 40 characters keeps its first 31 and the loop
    // below writes the terminator. A null text clears the whole array.
    if (text)
        for (; i + 1 < WIDE_TEXT_SIZE && text[i] != 0; ++i) m_wszText[i] = text[i];
    for (; i < WIDE_TEXT_SIZE; ++i) m_wszText[i] = 0;
}

ErrorC& ErrorC::operator<<(const char* text) {
    if (text) m_strText += text;
    return *this;
}
ErrorC& ErrorC::operator<<(const std::string& text) {
    m_strText += text;
    return *this;
}
// Takes over only the narrow text; the id and wide text of the other error are ignored.
ErrorC& ErrorC::operator<<(const ErrorC& other) {
    m_strText += other.m_strText;
    return *this;
}
ErrorC& ErrorC::operator<<(char c) {
    m_strText += c;
    return *this;
}
ErrorC& ErrorC::operator<<(short v) {
    AppendFormatted(m_strText, "%d", static_cast<int>(v));
    return *this;
}
ErrorC& ErrorC::operator<<(unsigned short v) {
    AppendFormatted(m_strText, "%u", static_cast<unsigned>(v));
    return *this;
}
ErrorC& ErrorC::operator<<(int32_t v) {
    AppendFormatted(m_strText, "%ld", static_cast<long>(v));
    return *this;
}
ErrorC& ErrorC::operator<<(uint32_t v) {
    AppendFormatted(m_strText, "%lu", static_cast<unsigned long>(v));
    return *this;
}
// %G keeps six significant digits, so 1234567 is appended as 1.23457E+06.
ErrorC& ErrorC::operator<<(float v) {
    AppendFormatted(m_strText, "%G", static_cast<double>(v));
    return *this;
}
ErrorC& ErrorC::operator<<(double v) {
    AppendFormatted(m_strText, "%G", v);
    return *this;
}
ErrorC& ErrorC::operator<<(const char16_t* text) {
    SetWideText(text);
    return *this;
}

void ThrowError(uint32_t id, const char* detail, uint8_t replace) {
    ErrorC e(id);
    // An empty detail leaves the table text in place even when replace is 1.
    if (detail && *detail) {
        if (replace == 1) e.m_strText.clear();
        e << detail;
    }
    throw e;
}

void ThrowErrorW(uint32_t id, const char16_t* detail, uint8_t /*flag*/) {
    ErrorC e(id);
    if (detail) e << detail;
    throw ErrorC(e);
}

void ThrowErrorS(uint32_t id, const std::string& detail, uint8_t replace) {
    ThrowError(id, detail.c_str(), replace);
}

}  // namespace CVT
