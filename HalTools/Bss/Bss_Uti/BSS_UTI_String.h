// The system's wide-text string and the narrow/wide text conversions.
//
// StringC holds one pointer to a shared representation (StringRepC) with an atomic
// reference count. Copies share the representation; every operation that writes into the
// buffer in place first makes it unique (copy-on-write). Texts of up to 15 code units live
// in the representation's inline buffer, longer ones in a heap buffer. Every empty string
// made by sharing uses one process-wide empty representation, which holds a reference of its
// own. Only the reference count is safe across threads; one string object is used by one
// thread at a time.
//
// Text conversions: narrow text is widened byte by byte (zero extension); narrowing keeps
// units up to 255. The "ANSI" code page of the system is Latin-1: a unit above 255 becomes
// '?' in WideToAnsi and a blank in NarrowString.
#pragma once

#include "Bss_Uti/BSS_UTI_WFormat.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace BSS::UTI {

// The text-provider hook behind StringC::LoadTxt: one process-wide pointer, null at start.
// GetText returns the text of a module and token, or null when it has none.
class TextProviderI {
public:
    virtual const char16_t* GetText(int32_t module, uint32_t token) = 0;

protected:
    ~TextProviderI() = default;
};

void SetTextProvider(TextProviderI* provider);
TextProviderI* GetTextProvider();

// Shared representation of a StringC.
struct StringRepC {
    static constexpr uint32_t kInlineUnits = 16;
    static constexpr uint16_t kNoToken = 65535;

    char16_t inlineBuffer[kInlineUnits] = {};
    char16_t* heapBuffer = nullptr;       // null while the inline buffer is used
    std::atomic<uint32_t> refCount{1};
    uint32_t capacity = 0;                // units of the heap buffer, NUL included; 0 inline
    int32_t textModule = 0;               // module of a text loaded by LoadTxt
    uint16_t textToken = kNoToken;        // token of a text loaded by LoadTxt

    char16_t* Text() { return heapBuffer ? heapBuffer : inlineBuffer; }
    const char16_t* Text() const { return heapBuffer ? heapBuffer : inlineBuffer; }
    // Code units the representation can hold, NUL not counted.
    uint32_t Usable() const { return heapBuffer ? capacity - 1 : kInlineUnits - 1; }
};

class StringC {
public:
    StringC();
    StringC(const char16_t* text);
    StringC(const char* text);
    StringC(const std::string& text);
    StringC(int32_t module, uint32_t token);
    StringC(const StringC& other);
    ~StringC();

    StringC& operator=(const StringC& other);
    StringC& operator=(const char16_t* text);
    // Leaves an unshared representation, also for a null or empty text.
    StringC& operator=(const char* text);

    StringC operator+(const StringC& other) const;
    // Always builds a new representation. A null text appends nothing.
    StringC& operator+=(const char16_t* text);
    StringC& operator+=(const StringC& other);

    // Shares the empty representation unless the text is empty already.
    void Empty();
    // Formats into the string: a stack buffer of 512 units first, then heap buffers of 1024
    // doubling up to 65,536 units. Returns the units written; 0, with an assertion report and
    // the string unchanged, when the output needs 65,536 units or more.
    int32_t Format(const char16_t* format, ...);
    int32_t FormatV(const char16_t* format, va_list ap);

    // Throws boost::numeric::positive_overflow above 2,147,483,647 units.
    int32_t GetLength() const;
    bool IsEmpty() const { return m_rep->Text()[0] == 0; }
    // Valid until the next modifying operation on this string.
    const char16_t* c_str() const { return m_rep->Text(); }

    // Loads a text through the text-provider hook. Without a provider or a text, the string
    // becomes empty and the result is false. A token above 65535 throws the overflow of
    // boost::numeric_cast.
    bool LoadTxt(int32_t module, uint32_t token);

    void MakeUnique();
    // Room for n code units (NUL counted) and an empty text; the previous text is lost.
    void Reserve(uint32_t n);
    // Cuts to n units when 0 <= n < length; a tail shorter than n replaces the last units of
    // the cut text, so that the result is n units long and ends with the tail.
    void Truncate(int32_t n, const char16_t* tail = nullptr);

    // Inspection, for tests and diagnostics.
    const StringRepC* GetRep() const { return m_rep; }
    uint32_t GetRefCount() const { return m_rep->refCount.load(); }
    bool IsInline() const { return m_rep->heapBuffer == nullptr; }
    uint32_t GetCapacity() const { return m_rep->capacity; }
    int32_t GetTextModule() const { return m_rep->textModule; }
    uint16_t GetTextToken() const { return m_rep->textToken; }
    // The process-wide empty representation (null after the exit handler released it).
    static const StringRepC* SharedEmptyRep();

private:
    explicit StringC(StringRepC* rep) : m_rep(rep) {}
    StringRepC* m_rep;
};

// Byte-by-byte widening (zero extension) into a caller-sized buffer; null gives "".
void WidenString(char16_t* dst, const char* src);
// As WidenString, at most n - 1 bytes and the NUL; n = 0 writes nothing.
void WidenStringN(char16_t* dst, size_t n, const char* src);
// Units up to 255 become their low byte, units above become a blank; null gives "".
void NarrowString(char* dst, const char16_t* src);
// Latin-1 to UTF-16 into n units; the last unit of the buffer is set to NUL; n = 0 does
// nothing. A text that does not fit is cut.
void AnsiToWide(char16_t* dst, const char* src, size_t n);
// UTF-16 to Latin-1 into n bytes, units above 255 becoming '?'; the last byte of the buffer
// is set to NUL; n = 0 does nothing. Note the order: source first.
void WideToAnsi(const char16_t* src, char* dst, size_t n);

// ASCII case-insensitive comparison; -1, 0 or 1.
int stricmp(const char* a, const char* b);
// Unsigned comparison of code units; -1, 0 or 1.
int wcscmp(const char16_t* a, const char16_t* b);
size_t wcslen(const char16_t* s);
char16_t* wcscpy(char16_t* dst, const char16_t* src);
char16_t* wcscat(char16_t* dst, const char16_t* src);
// Copies up to and including the NUL, or n units; adds no NUL after n units.
char16_t* wcsncpy(char16_t* dst, const char16_t* src, size_t n);
// Copies at most n units and always writes a NUL: dst holds n + 1 units.
char16_t* CopyWideN(char16_t* dst, const char16_t* src, size_t n);

}  // namespace BSS::UTI
