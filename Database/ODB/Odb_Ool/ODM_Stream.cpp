/*
 * Turns numbers and text into a flat run of bytes in memory and back. Typed reads go through
 * takeOrRaise, which moves the cursor, records the byte count and raises 30006 when too little is
 * left; the caller then decodes the bytes it returns. Writes end in append, which enlarges a
 * buffer the stream owns but keeps to the size of one it was given. Text that is put or got
 * carries a 16-bit count in front of its units. Nothing in the bytes names a type, so values must
 * be read in the order and types in which they were written.
 */
#include "ODM_Stream.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <boost/numeric/conversion/cast.hpp>

#include "Bss_Uti/BSS_UTI_Codec.h"
#include "ODM_DbError.h"
#include "ODM_ErrorSources.h"

namespace ODM {

using namespace BSS::UTI;

// Copies at most what is left and returns that number, so asking for 10 with 4 left gives 4 and no
// error. The two guards keep a null cursor out of memcpy and out of pointer arithmetic.
uint32_t StreamBufC::sgetn(uint8_t* dst, uint32_t n) {
    const uint32_t k = n < remaining() ? n : remaining();
    if (k) std::memcpy(dst, m_pCursor, k);
    if (m_pCursor) m_pCursor += k;
    return k;
}

// ---------------------------------------------------------------------------------------

namespace {
// Extra text for the raises below; the wide-text reads pass it too, not only the number reads.
const char* const NUMBER_EXTRA = "template<class T>void InStreamC::get(T& i_T)\n";
}

// Returns the position before the advance, so the caller decodes from there. On a short buffer the
// rest is consumed first: 4 wanted with 3 left puts the cursor at the end, sets the last count to
// 3 and raises 30006.
const uint8_t* InStreamC::takeOrRaise(uint32_t n, const char* extra) {
    const uint8_t* p = m_oBuf.cursor();
    const uint32_t rem = m_oBuf.remaining();
    if (rem < n) {
        m_oBuf.advance(rem);
        m_lLastCount = static_cast<int32_t>(rem);
        ODM_RAISE_FROM(STREAM, 30006, extra);
    }
    m_oBuf.advance(n);
    m_lLastCount = static_cast<int32_t>(n);
    return p;
}

// A negative value from sbumpc means the end; it is returned as it is, with a last count of 0
// instead of a raise.
int32_t InStreamC::get() {
    int32_t c = m_oBuf.sbumpc();
    m_lLastCount = c < 0 ? 0 : 1;
    return c;
}

int32_t InStreamC::peek() {
    m_lLastCount = 0;
    return m_oBuf.sgetc();
}

// In these number reads the raise comes before the assignment, so a failed read leaves v as it
// was.
InStreamC& InStreamC::get(char& v) { v = static_cast<char>(DecodeU8(takeOrRaise(1, NUMBER_EXTRA))); return *this; }
InStreamC& InStreamC::get(uint8_t& v) { v = DecodeU8(takeOrRaise(1, NUMBER_EXTRA)); return *this; }
InStreamC& InStreamC::get(int8_t& v) { v = DecodeI8(takeOrRaise(1, NUMBER_EXTRA)); return *this; }
InStreamC& InStreamC::get(int16_t& v) { v = DecodeI16(takeOrRaise(2, NUMBER_EXTRA)); return *this; }
InStreamC& InStreamC::get(uint16_t& v) { v = DecodeU16(takeOrRaise(2, NUMBER_EXTRA)); return *this; }
InStreamC& InStreamC::get(int32_t& v) { v = DecodeI32(takeOrRaise(4, NUMBER_EXTRA)); return *this; }
InStreamC& InStreamC::get(uint32_t& v) { v = DecodeU32(takeOrRaise(4, NUMBER_EXTRA)); return *this; }
InStreamC& InStreamC::get(float& v) { v = DecodeF32(takeOrRaise(4, NUMBER_EXTRA)); return *this; }
InStreamC& InStreamC::get(double& v) { v = DecodeF64(takeOrRaise(8, NUMBER_EXTRA)); return *this; }

// Only the character '0' is false; any other byte, a binary zero included, reads as true.
InStreamC& InStreamC::get(bool& v) {
    const uint8_t* p = takeOrRaise(1, "template<> void InStreamC::get(d_Boolean&)\nReached end of stream\n");
    v = p[0] != '0';
    return *this;
}

// The text stops at the first zero byte, yet all n bytes are consumed. With a count of 5 and the
// bytes A, B, 0, x, x the result is "AB", the cursor moves 7 and the last count is 5, without the
// two count bytes.
InStreamC& InStreamC::get(std::string& v) {
    static const char* const extra = "template<> void InStreamC::get(string&)\nReached end of stream\n";
    const uint16_t n = DecodeU16(takeOrRaise(2, extra));
    const uint8_t* p = takeOrRaise(n, extra);
    uint32_t len = 0;
    while (len < n && p[len] != 0) ++len;
    v.assign(reinterpret_cast<const char*>(p), len);
    m_lLastCount = n;
    return *this;
}

// Hands the caller a new zero-terminated array to release with delete[]. What v pointed to before
// is not freed, and v changes only on success.
InStreamC& InStreamC::get(char16_t*& v) {
    const uint16_t n = DecodeU16(takeOrRaise(2, NUMBER_EXTRA));
    // The nothrow form lets a failed allocation be reported as 10001 rather than as
    // std::bad_alloc.
    char16_t* buf = new (std::nothrow) char16_t[static_cast<size_t>(n) + 1];
    if (!buf) ODM_RAISE_FROM(STREAM, 10001, "template<> void InStreamC::get(wchar*&)\n");
    try {
        const uint8_t* p = takeOrRaise(2u * n, NUMBER_EXTRA);
        for (uint32_t i = 0; i < n; ++i) buf[i] = static_cast<char16_t>(DecodeU16(p + 2 * i));
    } catch (...) {
        // The count may promise more units than the buffer holds; the array must go before the
        // raise travels on, as v does not own it yet.
        delete[] buf;
        throw;
    }
    buf[n] = 0;
    v = buf;
    return *this;
}

// No count is read from the stream, so the caller must know n and supply room for n + 1
// characters, the last for the terminator.
void InStreamC::read(char* buffer, uint16_t n) {
    const uint8_t* p = takeOrRaise(n, "InStream::read(char*, unsigned short)\n");
    if (n) std::memcpy(buffer, p, n);
    buffer[n] = 0;
}

// Here n counts 16-bit units: 2n bytes are consumed and the buffer needs n + 1 units.
void InStreamC::read(char16_t* buffer, uint16_t n) {
    const uint8_t* p = takeOrRaise(2u * n, NUMBER_EXTRA);
    for (uint32_t i = 0; i < n; ++i) buffer[i] = static_cast<char16_t>(DecodeU16(p + 2 * i));
    buffer[n] = 0;
}

// The typed peeks report too few bytes with false, leaving v, the cursor and the last count
// untouched.
bool InStreamC::peek(bool& v) {
    if (m_oBuf.remaining() < 1) return false;
    v = m_oBuf.cursor()[0] != '0';
    return true;
}
bool InStreamC::peek(uint16_t& v) {
    if (m_oBuf.remaining() < 2) return false;
    v = DecodeU16(m_oBuf.cursor());
    return true;
}
bool InStreamC::peek(uint32_t& v) {
    if (m_oBuf.remaining() < 4) return false;
    v = DecodeU32(m_oBuf.cursor());
    return true;
}
bool InStreamC::peek(uint64_t& v) {
    if (m_oBuf.remaining() < 8) return false;
    v = DecodeU64(m_oBuf.cursor());
    return true;
}
bool InStreamC::peek(std::u16string& v) {
    if (m_oBuf.remaining() < 2) return false;
    const uint16_t n = DecodeU16(m_oBuf.cursor());
    // The check above keeps this subtraction from wrapping. A count of 3 needs 6 bytes after the
    // count, so 8 in all.
    if (m_oBuf.remaining() - 2 < 2u * n) return false;
    v.resize(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<char16_t>(DecodeU16(m_oBuf.cursor() + 2 + 2 * i));
    return true;
}

// ---------------------------------------------------------------------------------------

OutStreamC::OutStreamC()
    : m_pBuffer(static_cast<uint8_t*>(std::malloc(GROWTH))), m_lCapacity(GROWTH), m_ucOwnsBuffer(1) {
    // Capacity 0 keeps the state consistent after a failed malloc; the next append then calls
    // realloc on null, which allocates afresh.
    if (!m_pBuffer) m_lCapacity = 0;
}

// The buffer stays the caller's and is never freed or resized here. A size beyond int32_t makes
// numeric_cast throw.
OutStreamC::OutStreamC(uint8_t* buffer, int64_t size)
    : m_pBuffer(buffer), m_lCapacity(boost::numeric_cast<int32_t>(size)), m_ucOwnsBuffer(0) {}

OutStreamC::~OutStreamC() {
    if (m_ucOwnsBuffer) std::free(m_pBuffer);
}

void OutStreamC::append(const uint8_t* bytes, uint32_t n) {
    // Summed in 64 bits so that position plus n cannot wrap before it is compared.
    const int64_t needed = static_cast<int64_t>(m_lPosition) + n;
    if (needed > m_lCapacity) {
        if (!m_ucOwnsBuffer) return;  // does not fit the caller's buffer: dropped whole
        if (needed > INT32_MAX) return;
        int64_t cap = m_lCapacity;
        while (cap < needed) cap += GROWTH;
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // valid; buffer, capacity and position then stay as they were.
        void* p = std::realloc(m_pBuffer, static_cast<size_t>(cap));
        if (!p) return;
        m_pBuffer = static_cast<uint8_t*>(p);
        m_lCapacity = static_cast<int32_t>(cap);
    }
    if (n) std::memcpy(m_pBuffer + m_lPosition, bytes, n);
    m_lPosition += static_cast<int32_t>(n);
}

void OutStreamC::putCount(size_t n) {
    // Throws above 65535 before a byte of the count or the text is written.
    const uint16_t c = boost::numeric_cast<uint16_t>(n);
    uint8_t b[2];
    EncodeU16(b, c);
    append(b, 2);
}

OutStreamC& OutStreamC::put(char v) { uint8_t b = static_cast<uint8_t>(v); append(&b, 1); return *this; }
OutStreamC& OutStreamC::put(uint8_t v) { append(&v, 1); return *this; }
OutStreamC& OutStreamC::put(int8_t v) { uint8_t b = static_cast<uint8_t>(v); append(&b, 1); return *this; }
OutStreamC& OutStreamC::put(int16_t v) { uint8_t b[2]; EncodeI16(b, v); append(b, 2); return *this; }
OutStreamC& OutStreamC::put(uint16_t v) { uint8_t b[2]; EncodeU16(b, v); append(b, 2); return *this; }
OutStreamC& OutStreamC::put(int32_t v) { uint8_t b[4]; EncodeI32(b, v); append(b, 4); return *this; }
OutStreamC& OutStreamC::put(uint32_t v) { uint8_t b[4]; EncodeU32(b, v); append(b, 4); return *this; }
OutStreamC& OutStreamC::put(float v) { uint8_t b[4]; EncodeF32(b, v); append(b, 4); return *this; }
OutStreamC& OutStreamC::put(double v) { uint8_t b[8]; EncodeF64(b, v); append(b, 8); return *this; }
OutStreamC& OutStreamC::put(bool v) { uint8_t b = v ? '1' : '0'; append(&b, 1); return *this; }

// A null pointer is written like an empty text: a count of 0 and no units.
OutStreamC& OutStreamC::put(const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    putCount(n);
    for (size_t i = 0; i < n; ++i) put(text[i]);
    return *this;
}

OutStreamC& OutStreamC::put(const std::string& text) {
    const size_t n = text.size();
    putCount(n);
    for (size_t i = 0; i < n; ++i) put(text[i]);
    return *this;
}

OutStreamC& OutStreamC::put(const char16_t* text) {
    size_t n = 0;
    if (text)
        while (text[n]) ++n;
    putCount(n);
    for (size_t i = 0; i < n; ++i) put(static_cast<uint16_t>(text[i]));
    return *this;
}

OutStreamC& OutStreamC::put(const std::u16string& text) {
    // Counts only up to the first zero unit, so an embedded zero cuts the text as it does in the
    // pointer form; the std::string form writes its full size.
    size_t n = 0;
    while (n < text.size() && text[n]) ++n;
    putCount(n);
    for (size_t i = 0; i < n; ++i) put(static_cast<uint16_t>(text[i]));
    return *this;
}

OutStreamC& OutStreamC::write(const void* bytes, uint32_t n) {
    append(static_cast<const uint8_t*>(bytes), n);
    return *this;
}

}  // namespace ODM
