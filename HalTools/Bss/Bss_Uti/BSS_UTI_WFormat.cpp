/*
 * Formats printf-style UTF-16 text into a caller's buffer. VFormatWide walks the format, copies
 * plain units and parses each conversion into a SpecC; it then takes the argument and hands both
 * to FormatInteger, FormatFloat or Emit, which write through one SinkC. The sink records when a
 * unit no longer fits, which ends the walk and turns the result into -1. A caller who wants the
 * whole text must call again with a larger buffer. Floating-point digits come from std::to_chars,
 * so the locale has no influence on them.
 */
#include "Bss_Uti/BSS_UTI_WFormat.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/types.h>

namespace BSS::UTI {

namespace {

// Output into a bounded buffer. Everything past the room is counted as overflow and not
// produced, so a huge width or precision costs nothing once the buffer is full.
class SinkC {
public:
    // One unit is set aside for the NUL: a buffer of 10 units takes 9 units of text. With n = 0
    // nothing is written, not even the NUL.
    SinkC(char16_t* dst, size_t n) : m_dst(dst), m_room(n > 0 ? n - 1 : 0), m_hasRoom(n > 0) {}

    // True only once a unit has been refused, so a text that exactly fills the room still counts
    // as a success.
    bool Full() const { return m_overflow; }

    void Put(char16_t c) {
        if (m_len < m_room) {
            m_dst[m_len++] = c;
        } else {
            m_overflow = true;
        }
    }
    void Repeat(char16_t c, uint64_t count) {
        // The overflow test ends the loop at the first refused unit, so a width of 2,000,000,000
        // costs no more than the buffer's size.
        while (count > 0 && !m_overflow) {
            Put(c);
            --count;
        }
    }
    void PutNarrow(const char* s, size_t len) {
        for (size_t i = 0; i < len && !m_overflow; ++i)
            Put(static_cast<char16_t>(static_cast<unsigned char>(s[i])));
    }
    void PutWide(const char16_t* s, size_t len) {
        for (size_t i = 0; i < len && !m_overflow; ++i) Put(s[i]);
    }

    int32_t Finish() {
        if (!m_hasRoom) return -1;
        // A cut text is terminated as well, so the buffer holds a readable beginning even when the
        // result is -1. m_len is at most n - 1 here.
        m_dst[m_len] = 0;
        if (m_overflow || m_len > static_cast<size_t>(INT32_MAX)) return -1;
        return static_cast<int32_t>(m_len);
    }

private:
    char16_t* m_dst;
    size_t m_room;
    bool m_hasRoom;
    size_t m_len = 0;
    bool m_overflow = false;
};

enum class LenE { None, HH, H, L, LL, J, Z, T, BigL, I32, I64 };

// The parsed form of one conversion. Width is not negative, because a negative '*' width becomes
// the left flag. Precision 0 differs from none: "%.0d" of 0 prints nothing, "%d" prints "0".
struct SpecC {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int64_t width = 0;
    int64_t precision = -1;  // -1: none
    LenE len = LenE::None;
    bool wideForm = false;    // 'w' prefix
};

// Pads the body (prefix, leading zeros, text) to the width.
void Emit(SinkC& out, const SpecC& sp, const char* prefix, size_t prefixLen, uint64_t zeros,
          const char16_t* wtext, const char* ntext, size_t textLen) {
    // Example: "%6.3d" of -5 has a prefix of 1, two zeros and one digit, so the body is 4, the
    // padding 2 and the output "  -005".
    const uint64_t body = prefixLen + zeros + textLen;
    const uint64_t pad = sp.width > 0 && static_cast<uint64_t>(sp.width) > body
                             ? static_cast<uint64_t>(sp.width) - body
                             : 0;
    // The zero flag is not looked at here. Callers that want zero padding pass it in as zeros, so
    // "%05s" pads with blanks.
    if (!sp.left) out.Repeat(u' ', pad);
    out.PutNarrow(prefix, prefixLen);
    out.Repeat(u'0', zeros);
    if (wtext)
        out.PutWide(wtext, textLen);
    else
        out.PutNarrow(ntext, textLen);
    if (sp.left) out.Repeat(u' ', pad);
}

// Integers: digits of |v| in the base, precision and flags as in C.
void FormatInteger(SinkC& out, const SpecC& sp, uint64_t magnitude, bool negative, bool isSigned,
                   int base, bool upper) {
    // 64 bits need at most 22 digits in base 8, the smallest base used, so 32 are enough. The
    // value 0 yields no digit at all.
    char digits[32];
    size_t nd = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (uint64_t v = magnitude; v != 0; v /= static_cast<uint64_t>(base))
        digits[nd++] = set[v % static_cast<uint64_t>(base)];
    // The default precision of 1 is what prints a plain 0: there are no digits, so one leading
    // zero is added. An explicit precision of 0 leaves the number empty.
    const int64_t precision = sp.precision < 0 ? 1 : sp.precision;
    // Reverse into text order.
    char text[32];
    for (size_t i = 0; i < nd; ++i) text[i] = digits[nd - 1 - i];

    uint64_t zeros = static_cast<uint64_t>(precision) > nd ? static_cast<uint64_t>(precision) - nd : 0;
    // The alternate octal form needs a leading 0, added only if the precision has not supplied
    // one: "%#o" of 8 gives "010", and "%#.4o" gives "0010".
    if (base == 8 && sp.alt && zeros == 0 && (nd == 0 || text[0] != '0')) zeros = 1;

    char prefix[2];
    size_t prefixLen = 0;
    if (isSigned) {
        if (negative)
            prefix[prefixLen++] = '-';
        else if (sp.plus)
            prefix[prefixLen++] = '+';
        else if (sp.space)
            prefix[prefixLen++] = ' ';
    }
    if (base == 16 && sp.alt && magnitude != 0) {
        prefix[prefixLen++] = '0';
        prefix[prefixLen++] = upper ? 'X' : 'x';
    }
    // Zero padding applies only without left alignment and without a precision. "%06d" of -42 has
    // a body of 3, so three zeros follow the sign: "-00042". Emit then finds no padding left to
    // add.
    if (sp.zero && !sp.left && sp.precision < 0 && sp.width > 0) {
        const uint64_t body = prefixLen + zeros + nd;
        if (static_cast<uint64_t>(sp.width) > body) zeros += static_cast<uint64_t>(sp.width) - body;
    }
    Emit(out, sp, prefix, prefixLen, zeros, nullptr, text, nd);
}

// Beyond these many digits after the point every digit of the exact value is 0.
template <class F>
constexpr int64_t kExactDigits = sizeof(F) > sizeof(double) ? 16500 : 1100;

// Text of |v| in fixed or scientific form with the precision, locale-independent. Digits
// past the exact expansion are returned as a count of zeros to append (before the exponent).
template <class F>
std::string ToChars(F v, std::chars_format form, int64_t precision, uint64_t& extraZeros) {
    const int64_t cap = kExactDigits<F>;
    // A precision of 2000 for a double asks to_chars for 1100 digits and returns 900 zeros for the
    // sink to write, which bounds the buffer below.
    extraZeros = precision > cap ? static_cast<uint64_t>(precision - cap) : 0;
    const int p = static_cast<int>(precision > cap ? cap : precision);
    // The extra room holds the digits before the point, up to 309 for a double and 4933 for the
    // larger long double formats, with the point or exponent.
    std::string buf(static_cast<size_t>(p) + (sizeof(F) > sizeof(double) ? 5000 : 400), '\0');
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, form, p);
    buf.resize(r.ec == std::errc() ? static_cast<size_t>(r.ptr - buf.data()) : 0);
    return buf;
}

template <class F>
void FormatFloat(SinkC& out, const SpecC& sp, F value, char conv) {
    const bool upper = conv == 'F' || conv == 'E' || conv == 'G';
    // signbit also sees the sign of -0.0, which a comparison with 0 would miss.
    const bool negative = std::signbit(value);
    char prefix[1] = {};
    size_t prefixLen = 0;
    if (negative)
        prefix[prefixLen++] = '-';
    else if (sp.plus)
        prefix[prefixLen++] = '+';
    else if (sp.space)
        prefix[prefixLen++] = ' ';

    // Infinity and NaN go through Emit, so the zero flag has no effect on them: "%06f" of infinity
    // gives three blanks and "inf".
    if (!std::isfinite(value)) {
        const char* t = std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        Emit(out, sp, prefix, prefixLen, 0, nullptr, t, 3);
        return;
    }
    const F a = std::fabs(value);
    const int64_t precision = sp.precision < 0 ? 6 : sp.precision;
    std::string text;
    uint64_t extraZeros = 0;  // zeros owed after the digits (before any exponent)
    bool scientific = false;
    bool stripZeros = false;
    const char lower = static_cast<char>(conv | 0x20);
    if (lower == 'f') {
        text = ToChars(a, std::chars_format::fixed, precision, extraZeros);
    } else if (lower == 'e') {
        text = ToChars(a, std::chars_format::scientific, precision, extraZeros);
        scientific = true;
    } else {
        const int64_t P = precision == 0 ? 1 : precision;
        uint64_t ignored = 0;
        // The exponent is read from the rounded text because rounding can raise it. 999999.9 with
        // P = 6 becomes "1.00000e+06", so x is 6, the scientific form is chosen and the result is
        // "1e+06".
        const std::string sci = ToChars(a, std::chars_format::scientific, P - 1, ignored);
        const size_t epos = sci.find('e');
        const long x = epos == std::string::npos ? 0 : std::strtol(sci.c_str() + epos + 1, nullptr, 10);
        if (P > x && x >= -4) {
            // P counts significant digits, so the places after the point depend on x: 0.0001 has x
            // = -4 and gets 9 places, "0.000100000", stripped to "0.0001".
            text = ToChars(a, std::chars_format::fixed, P - 1 - x, extraZeros);
        } else {
            text = ToChars(a, std::chars_format::scientific, P - 1, extraZeros);
            scientific = true;
        }
        stripZeros = !sp.alt;
    }
    // Split into mantissa and exponent.
    std::string exponent;
    // The exponent is taken off so that stripping, the added point and the owed zeros act on the
    // mantissa alone: "1.50000e+10" becomes "1.5" and "e+10".
    if (scientific) {
        const size_t epos = text.find('e');
        if (epos != std::string::npos) {
            exponent = text.substr(epos);
            text.resize(epos);
        }
        if (upper && !exponent.empty()) exponent[0] = 'E';
    }
    if (stripZeros) {
        // The owed zeros would stand at the end of the fraction, where stripping removes them
        // anyway.
        extraZeros = 0;
        if (text.find('.') != std::string::npos) {
            while (!text.empty() && text.back() == '0') text.pop_back();
            if (!text.empty() && text.back() == '.') text.pop_back();
        }
    }
    // The alternate form keeps a point even without a fraction: "%#.0f" of 3 gives "3.".
    if (sp.alt && text.find('.') == std::string::npos) text += '.';

    // Width with zero padding goes between the sign and the digits.
    const uint64_t body = prefixLen + text.size() + extraZeros + exponent.size();
    uint64_t pad = sp.width > 0 && static_cast<uint64_t>(sp.width) > body
                       ? static_cast<uint64_t>(sp.width) - body
                       : 0;
    // Unlike for integers, a precision does not cancel the zero flag: "%08.2f" of -3.14159 has a
    // body of 5 and gives "-0003.14".
    const bool zeroPad = sp.zero && !sp.left;
    if (!zeroPad && !sp.left) out.Repeat(u' ', pad);
    out.PutNarrow(prefix, prefixLen);
    if (zeroPad) out.Repeat(u'0', pad);
    out.PutNarrow(text.data(), text.size());
    out.Repeat(u'0', extraZeros);
    out.PutNarrow(exponent.data(), exponent.size());
    if (sp.left) out.Repeat(u' ', pad);
}

// The limit is tested before the unit is read, so "%.4s" may be given four units without a NUL.
size_t BoundedLength(const char16_t* s, int64_t max) {
    size_t n = 0;
    while ((max < 0 || static_cast<int64_t>(n) < max) && s[n]) ++n;
    return n;
}
size_t BoundedLength(const char* s, int64_t max) {
    size_t n = 0;
    while ((max < 0 || static_cast<int64_t>(n) < max) && s[n]) ++n;
    return n;
}

// Reads a decimal number, saturating at INT32_MAX.
int64_t ReadNumber(const char16_t*& p) {
    int64_t v = 0;
    // Clamping after each digit keeps the next multiplication within 64 bits. Without digits the
    // result is 0, so "%.d" means precision 0.
    while (*p >= u'0' && *p <= u'9') {
        v = v * 10 + (*p - u'0');
        if (v > INT32_MAX) v = INT32_MAX;
        ++p;
    }
    return v;
}

// Takes the list by pointer so that the caller's position advances. Types shorter than int arrive
// promoted and are cut back here: "%hhd" of 300 gives 44.
int64_t SignedArg(va_list* ap, LenE len) {
    switch (len) {
        case LenE::HH: return static_cast<signed char>(va_arg(*ap, int));
        case LenE::H: return static_cast<short>(va_arg(*ap, int));
        case LenE::L: return va_arg(*ap, long);
        case LenE::LL:
        case LenE::BigL:
        case LenE::I64: return va_arg(*ap, long long);
        case LenE::J: return va_arg(*ap, intmax_t);
        case LenE::Z: return va_arg(*ap, ssize_t);
        case LenE::T: return va_arg(*ap, ptrdiff_t);
        case LenE::I32:
        case LenE::None: break;
    }
    return va_arg(*ap, int);
}

uint64_t UnsignedArg(va_list* ap, LenE len) {
    switch (len) {
        case LenE::HH: return static_cast<unsigned char>(va_arg(*ap, unsigned));
        case LenE::H: return static_cast<unsigned short>(va_arg(*ap, unsigned));
        case LenE::L: return va_arg(*ap, unsigned long);
        case LenE::LL:
        case LenE::BigL:
        case LenE::I64: return va_arg(*ap, unsigned long long);
        case LenE::J: return va_arg(*ap, uintmax_t);
        case LenE::Z: return va_arg(*ap, size_t);
        case LenE::T: return static_cast<uint64_t>(va_arg(*ap, ptrdiff_t));
        case LenE::I32:
        case LenE::None: break;
    }
    return va_arg(*ap, unsigned);
}

}  // namespace

int32_t VFormatWide(char16_t* dst, size_t n, const char16_t* fmt, va_list apIn) {
    // A null buffer counts as size 0 and yields -1, so the call cannot be used to measure a text.
    if (!dst) n = 0;
    SinkC out(dst, n);
    if (!fmt) {
        out.Finish();
        return -1;
    }
    va_list ap;
    // Working on a copy leaves the caller's list where it was.
    va_copy(ap, apIn);
    const char16_t* p = fmt;
    // Overflow is checked between conversions, so the arguments after the one that overflowed are
    // not read.
    while (*p && !out.Full()) {
        if (*p != u'%') {
            out.Put(*p++);
            continue;
        }
        const char16_t* start = p++;
        SpecC sp;
        for (;; ++p) {
            if (*p == u'-') sp.left = true;
            else if (*p == u'+') sp.plus = true;
            else if (*p == u' ') sp.space = true;
            else if (*p == u'#') sp.alt = true;
            else if (*p == u'0') sp.zero = true;
            else break;
        }
        if (*p == u'*') {
            ++p;
            const int w = va_arg(ap, int);
            // A negative '*' width means left alignment: -6 acts like "%-6d". Widening to 64 bits
            // first lets even INT_MIN be negated.
            if (w < 0) {
                sp.left = true;
                sp.width = -static_cast<int64_t>(w);
            } else {
                sp.width = w;
            }
        } else {
            sp.width = ReadNumber(p);
        }
        if (*p == u'.') {
            ++p;
            if (*p == u'*') {
                ++p;
                const int pr = va_arg(ap, int);
                sp.precision = pr < 0 ? -1 : pr;
            } else {
                sp.precision = ReadNumber(p);
            }
        }
        // Longer prefixes are tested before the shorter ones they begin with: hh before h, ll
        // before l, I64 and I32 before a lone I, which also means 64 bits.
        if (p[0] == u'h' && p[1] == u'h') { sp.len = LenE::HH; p += 2; }
        else if (*p == u'h') { sp.len = LenE::H; ++p; }
        else if (p[0] == u'l' && p[1] == u'l') { sp.len = LenE::LL; p += 2; }
        else if (*p == u'l') { sp.len = LenE::L; ++p; }
        else if (*p == u'q') { sp.len = LenE::LL; ++p; }
        else if (*p == u'L') { sp.len = LenE::BigL; ++p; }
        else if (*p == u'j') { sp.len = LenE::J; ++p; }
        else if (*p == u'z') { sp.len = LenE::Z; ++p; }
        else if (*p == u't') { sp.len = LenE::T; ++p; }
        else if (*p == u'w') { sp.wideForm = true; ++p; }
        else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') { sp.len = LenE::I64; p += 3; }
        else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') { sp.len = LenE::I32; p += 3; }
        else if (*p == u'I') { sp.len = LenE::I64; ++p; }

        // This is NUL when the format ends inside a conversion. The default case then copies what
        // was read without the NUL, and p is not moved past the end.
        const char16_t conv = *p;
        switch (conv) {
            case u'd':
            case u'i': {
                const int64_t v = SignedArg(&ap, sp.len);
                // Subtracting in unsigned arithmetic also works for the smallest value, whose
                // magnitude 9223372036854775808 does not fit a signed 64-bit number.
                const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                FormatInteger(out, sp, mag, v < 0, true, 10, false);
                break;
            }
            case u'u': FormatInteger(out, sp, UnsignedArg(&ap, sp.len), false, false, 10, false); break;
            case u'o': FormatInteger(out, sp, UnsignedArg(&ap, sp.len), false, false, 8, false); break;
            case u'x': FormatInteger(out, sp, UnsignedArg(&ap, sp.len), false, false, 16, false); break;
            case u'X': FormatInteger(out, sp, UnsignedArg(&ap, sp.len), false, false, 16, true); break;
            case u'f':
            case u'F':
            case u'e':
            case u'E':
            case u'g':
            case u'G':
                // Only the prefix L reads a long double; with other prefixes the argument must be
                // a double.
                if (sp.len == LenE::BigL)
                    FormatFloat(out, sp, va_arg(ap, long double), static_cast<char>(conv));
                else
                    FormatFloat(out, sp, va_arg(ap, double), static_cast<char>(conv));
                break;
            case u'c':
            case u'C': {
                const int v = va_arg(ap, int);
                // "%c" keeps the low 16 bits, while "%C" and "%hc" keep the low byte. A value of 0
                // is written and counted as a unit like any other.
                const bool narrow = conv == u'C' || sp.len == LenE::H || sp.len == LenE::HH;
                const char16_t unit =
                    narrow ? static_cast<char16_t>(static_cast<unsigned char>(v)) : static_cast<char16_t>(v);
                Emit(out, sp, "", 0, 0, &unit, nullptr, 1);
                break;
            }
            case u's':
            case u'S': {
                // "%s", "%ls" and "%ws" read char16_t text; "%hs" and "%S" read bytes, and an l
                // before S does not change that.
                const bool narrow = conv == u'S' || sp.len == LenE::H || sp.len == LenE::HH;
                if (narrow) {
                    const char* s = va_arg(ap, const char*);
                    // "(null)" has 6 characters; a precision too small for all of them prints
                    // nothing instead of a part.
                    if (!s) s = sp.precision >= 0 && sp.precision < 6 ? "" : "(null)";
                    Emit(out, sp, "", 0, 0, nullptr, s, BoundedLength(s, sp.precision));
                } else {
                    const char16_t* s = va_arg(ap, const char16_t*);
                    if (!s) s = sp.precision >= 0 && sp.precision < 6 ? u"" : u"(null)";
                    Emit(out, sp, "", 0, 0, s, nullptr, BoundedLength(s, sp.precision));
                }
                break;
            }
            case u'p': {
                const void* v = va_arg(ap, const void*);
                if (!v) {
                    SpecC plain = sp;
                    plain.precision = -1;
                    Emit(out, plain, "", 0, 0, nullptr, "(nil)", 5);
                } else {
                    SpecC hex = sp;
                    // The alternate flag supplies the "0x" in front of the hexadecimal address.
                    hex.alt = true;
                    FormatInteger(out, hex, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(v)), false,
                                  false, 16, false);
                }
                break;
            }
            case u'%': out.Put(u'%'); break;
            // No argument is taken for such a conversion, so the next valid one reads from the
            // same position in the list.
            default:
                // Unknown, unsupported (%n) or cut off: copied as written.
                out.PutWide(start, static_cast<size_t>(p - start) + (conv ? 1 : 0));
                break;
        }
        if (conv) ++p;
    }
    va_end(ap);
    return out.Finish();
}

int32_t FormatWide(char16_t* dst, size_t n, const char16_t* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int32_t r = VFormatWide(dst, n, fmt, ap);
    va_end(ap);
    return r;
}

}  // namespace BSS::UTI
