// Fixed-capacity UTF-16 strings: N code units, a terminating NUL and a 32-bit length, held
// by value (no heap). Capacities in use: 10, 16, 30, 32, 64, 80 and 255.
//
// Guarantees: length <= N; units[length] and units[N] are NUL. The constructors from C
// strings never cut: a text longer than N gives an empty string. UTF-8 conversion works one
// UTF-16 unit at a time (sequences of one to three bytes, no surrogate pairing).
#pragma once

#include <bit>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace BSS {

template <uint32_t N>
class FixedWStringC {
    static_assert(N > 0, "capacity must be positive");

public:
    static constexpr uint32_t kCapacity = N;
    // Default byte limit of fromUtf8 and the size of a buffer that holds any UTF-8 form
    // (without the NUL).
    static constexpr uint32_t kUtf8Max = 3 * N;

    FixedWStringC() { Clear(); }
    FixedWStringC(const FixedWStringC&) = default;
    FixedWStringC& operator=(const FixedWStringC&) = default;

    // Each byte becomes one unit (zero extension); null or more than N bytes: empty.
    FixedWStringC(const char* text) {
        Clear();
        if (!text) return;
        const size_t len = std::strlen(text);
        if (len > N) return;
        for (size_t i = 0; i < len; ++i)
            m_units[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
        m_length = static_cast<uint32_t>(len);
    }

    // Plain ASCII in one pass: when text's first n bytes hold a NUL within the first N + 1
    // and every byte before it is 1..0x7F, the string becomes those bytes (true); otherwise
    // it is left empty (false). At most min(n, N + 1) bytes are read.
    bool assignAscii(const char* text, size_t n) {
#if defined(__SSE2__)
        // Sixteen bytes at once where they may be read and a NUL among them ends the text.
        if constexpr (N >= 15) {
            if (n >= 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
                const uint32_t nuls =
                    static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
                if (nuls != 0) {
                    const uint32_t length = static_cast<uint32_t>(std::countr_zero(nuls));
                    const uint32_t before = (1u << length) - 1u;
                    if ((static_cast<uint32_t>(_mm_movemask_epi8(bytes)) & before) != 0) {
                        Clear();  // a byte over 0x7F
                        return false;
                    }
                    // The units past the NUL stay 0, whatever the bytes behind it.
                    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
                    const __m128i kept = _mm_and_si128(
                        bytes, _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(length))));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(&m_units[0]), _mm_unpacklo_epi8(kept, _mm_setzero_si128()));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(&m_units[8]), _mm_unpackhi_epi8(kept, _mm_setzero_si128()));
                    for (uint32_t i = 16; i <= N; ++i) m_units[i] = 0;
                    m_length = length;
                    return true;
                }
            }
        }
#endif
        Clear();
        const size_t last = n < N + 1 ? n : N + 1;
        for (size_t i = 0; i < last; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == 0) {
                m_length = static_cast<uint32_t>(i);
                return true;
            }
            if (c >= 0x80) break;
            m_units[i] = c;
        }
        Clear();
        return false;
    }

    // Null or more than N units: empty.
    FixedWStringC(const char16_t* text) {
        Clear();
        if (!text) return;
        size_t len = 0;
        while (len <= N && text[len]) ++len;
        if (len > N) return;
        for (size_t i = 0; i < len; ++i) m_units[i] = text[i];
        m_length = static_cast<uint32_t>(len);
    }

    // One unit; NUL gives the empty string.
    explicit FixedWStringC(char16_t c) {
        Clear();
        if (c) {
            m_units[0] = c;
            m_length = 1;
        }
    }

    bool operator==(const FixedWStringC& o) const {
        if (m_length != o.m_length) return false;
        for (uint32_t i = 0; i <= m_length; ++i)
            if (m_units[i] != o.m_units[i]) return false;
        return true;
    }
    bool operator!=(const FixedWStringC& o) const { return !(*this == o); }

    // Byte order of the UTF-8 forms (unsigned bytes).
    bool operator<=(const FixedWStringC& o) const {
        unsigned char a[kUtf8Max + 1];
        unsigned char b[kUtf8Max + 1];
        toUtf8(reinterpret_cast<char*>(a), sizeof a);
        o.toUtf8(reinterpret_cast<char*>(b), sizeof b);
        size_t i = 0;
        while (a[i] == b[i] && a[i] != 0) ++i;
        return a[i] <= b[i];
    }

    // Appends up to the capacity; the result is cut at N units.
    FixedWStringC& operator+=(const FixedWStringC& o) {
        // A copy first, so that s += s works.
        const FixedWStringC src(o);
        uint32_t pos = m_length;
        for (uint32_t i = 0; i < src.m_length && pos < N; ++i) m_units[pos++] = src.m_units[i];
        m_units[pos] = 0;
        m_length = pos;
        return *this;
    }
    // A text longer than N (or null) appends nothing.
    FixedWStringC& operator+=(const char16_t* text) { return *this += FixedWStringC(text); }

    // Replaces the text by decoded UTF-8. *io holds on entry the largest number of bytes
    // to consume (negative: 3 * N) and on return the bytes consumed; a null io means the
    // default limit. At most limit + 1 bytes of src are read. Returns 0 (fits), -1 (more
    // than N characters: the first N are kept), -2 (the limit ends inside a character) or
    // -3 (invalid sequence); on -2 and -3 the characters decoded before remain.
    int32_t fromUtf8(const char* src, int32_t* io) {
        int64_t limit = io ? *io : -1;
        if (io) *io = 0;
        if (!src) return 0;
        if (limit < 0) limit = kUtf8Max;
        Clear();
        const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
        int64_t used = 0;
        uint64_t chars = 0;
        auto isCont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
        int32_t result = 0;
        for (;;) {
            const unsigned char b = s[used];
            char16_t unit;
            if (b == 0) break;
            if (b >= 0x80 && b <= 0xBF) {
                result = -3;
                break;
            }
            if (b >= 0xE0) {
                if (limit - used < 3) {
                    result = -2;
                    break;
                }
                const unsigned char b2 = s[used + 1];
                if (!isCont(b2)) {
                    result = -3;
                    break;
                }
                const unsigned char b3 = s[used + 2];
                if (!isCont(b3)) {
                    result = -3;
                    break;
                }
                unit = static_cast<char16_t>(((b & 0x0F) << 12) | ((b2 & 0x3F) << 6) | (b3 & 0x3F));
                used += 3;
            } else if (b >= 0xC0) {
                if (limit - used < 2) {
                    result = -2;
                    break;
                }
                const unsigned char b2 = s[used + 1];
                if (!isCont(b2)) {
                    result = -3;
                    break;
                }
                unit = static_cast<char16_t>(((b & 0x1F) << 6) | (b2 & 0x3F));
                used += 2;
            } else {
                unit = b;
                used += 1;
            }
            if (m_length < N) m_units[m_length++] = unit;
            ++chars;
            if (used > limit) break;
        }
        if (io) *io = static_cast<int32_t>(used);
        if (result != 0) return result;
        return chars <= N ? 0 : -1;
    }
    int32_t fromUtf8(const char* src) { return fromUtf8(src, nullptr); }

    // Writes the UTF-8 form into n bytes: a character is written only when all its bytes
    // fit; the NUL when one byte of room remains. Returns the bytes the whole text needs
    // (NUL not counted); a null dst only measures.
    uint32_t toUtf8(char* dst, size_t n) const {
        size_t room = dst ? n : 0;
        uint32_t needed = 0;
        unsigned char* d = reinterpret_cast<unsigned char*>(dst);
        for (uint32_t i = 0; i < m_length; ++i) {
            const char16_t u = m_units[i];
            unsigned char bytes[3];
            uint32_t k;
            if (u < 0x80) {
                bytes[0] = static_cast<unsigned char>(u);
                k = 1;
            } else if (u < 0x800) {
                bytes[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
                bytes[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
                k = 2;
            } else {
                bytes[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
                bytes[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
                bytes[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
                k = 3;
            }
            if (room >= k) {
                for (uint32_t j = 0; j < k; ++j) *d++ = bytes[j];
                room -= k;
            }
            needed += k;
        }
        if (room >= 1) *d = 0;
        return needed;
    }

    // Writes the length + 1 units (NUL included) as their low bytes when n > length;
    // false when nothing was written or a unit is above 255 (its low byte written anyway).
    bool toAnsi(char* dst, size_t n) const {
        if (!dst || n <= m_length) return false;
        bool ok = true;
        for (uint32_t i = 0; i <= m_length; ++i) {
            if (m_units[i] > 0xFF) ok = false;
            dst[i] = static_cast<char>(static_cast<unsigned char>(m_units[i] & 0xFF));
        }
        return ok;
    }

    bool isEmpty() const { return m_length == 0; }
    uint32_t length() const { return m_length; }
    const char16_t* c_str() const { return m_units; }

    // Narrow formatted print into a work buffer of 512 bytes; the result replaces the text
    // as by the narrow constructor (more than N characters: empty). Returns the formatted
    // length, or -1 for a null format or one longer than 255 bytes (string unchanged).
    int32_t format(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (!fmt || std::strlen(fmt) > 255) return -1;
        char work[512];
        va_list ap;
        va_start(ap, fmt);
        const int r = std::vsnprintf(work, sizeof work, fmt, ap);
        va_end(ap);
        work[sizeof work - 1] = 0;
        if (r < 0) work[0] = 0;
        *this = FixedWStringC(static_cast<const char*>(work));
        return r;
    }

private:
    void Clear() {
        for (uint32_t i = 0; i <= N; ++i) m_units[i] = 0;
        m_length = 0;
    }

    char16_t m_units[N + 1];
    uint32_t m_length;
};

}  // namespace BSS
