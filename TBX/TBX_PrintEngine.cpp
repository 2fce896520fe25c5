/*
 * Prints a line of wide text from a block's format and its value items. parseFormatText splits the
 * format into steps, a stretch of literal text followed by at most one conversion. formatLine
 * walks the steps, takes the next item for a conversion and lets PutConversion fetch the value,
 * make its text and pad it into the caller's buffer; checkBlock walks the same steps without
 * values. The callback and the adaptor are shared by the whole process. Call setHandle and
 * setValueCallback before formatLine: without a format it answers 13, without a callback the
 * values come out empty.
 */
#include "TBX_PrintEngine.h"

#include <cmath>
#include <cstring>

namespace {

// Read without a lock at every conversion of every engine, so set it before lines are formatted on
// another thread.
TabrixValueCallbackT g_valueCallback = nullptr;

// ---------------------------------------------------------------------------------------
// Floating formatter

// 10^(2^i) for i = 0..8.
const double kPowersOfTen[9] = {1e1, 1e2, 1e4, 1e8, 1e16, 1e32, 1e64, 1e128, 1e256};
// 10^i for i = 2..13 (at i; below 2 unused).
const double kPowersOfTenBelow[14] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13};

// v > 0 and finite: decimal exponent x and mantissa m in [1, 10) with v = m * 10^x.
void Decompose(double v, int& x, double& m) {
    // frexp yields a fraction in [0.5, 1), so e2 - 1 is the binary exponent. 308/1024 is just
    // under log10(2), which puts the first guess of x close to the true exponent: for 1000, e2 is
    // 10 and x = 2772 >> 10 = 2.
    int e2 = 0;
    std::frexp(v, &e2);
    // The shift has to round down for negative exponents too: for 0.001, e2 is -9 and -3080 >> 10
    // gives -4, not -3.
    x = ((e2 - 1) * 308) >> 10;
    m = v;
    const int mag = x < 0 ? -x : x;
    // Scales by 10^|x| with one table factor per set bit of |x|, so no power beyond 1e256 is
    // needed: 300 = 256 + 32 + 8 + 4 takes four factors.
    for (int b = 8; b >= 0; --b) {
        if (mag & (1 << b)) {
            if (x >= 0) m /= kPowersOfTen[b];
            else m *= kPowersOfTen[b];
        }
    }
    // Corrects a guess that is off, and any rounding of the scaling. For 1000 the guess 2 leaves m
    // = 10, which becomes m = 1 and x = 3.
    for (int step = 0; step < 2; ++step) {
        if (m >= 10.0) {
            m /= 10.0;
            ++x;
        } else if (m < 1.0) {
            m *= 10.0;
            --x;
        }
    }
}

// The integer part of r * 1e9 (0 <= r < 1) as nine digits, of which the first `count`
// (0 to 9) are written; returns the rest.
double NineDigits(double r, char* dst, int count) {
    // Divisor that leaves the first `count` of nine digits: with count 3, 0.5 gives 500000000 /
    // 1000000 = 500. With count 0 nothing is written.
    static constexpr uint32_t kDropped[10] = {1000000000, 100000000, 10000000, 1000000, 100000,
                                              10000,      1000,      100,      10,      1};
    double scaled = r * 1e9;
    double whole = std::floor(scaled);
    // r * 1e9 can round up to 1000000000, which would need a tenth digit.
    if (whole > 999999999.0) whole = 999999999.0;
    if (whole < 0.0) whole = 0.0;
    uint32_t g = static_cast<uint32_t>(whole) / kDropped[count];
    for (int i = count - 1; i >= 0; --i) {
        dst[i] = static_cast<char>('0' + g % 10);
        g /= 10;
    }
    // The rest is the fraction below the ninth digit and feeds the next nine. After the clamp
    // above it may reach 1, which is outside the range the next call takes, so it becomes 0.
    double rest = scaled - whole;
    if (rest < 0.0) rest = 0.0;
    if (rest >= 1.0) rest = 0.0;
    return rest;
}

// The first `count` (0 to 18) decimal digits of r (0 <= r < 1), made nine at a time.
void FractionDigits(double r, char* dst, int count) {
    r = NineDigits(r, dst, count < 9 ? count : 9);
    if (count > 9) NineDigits(r, dst + 9, count - 9);
}

// Size of the working digit array. formatDouble answers false when a text would not fit here, even
// if the caller's n is larger.
constexpr int kDigitCap = 2400;

}  // namespace

bool formatDouble(double value, char16_t* out, size_t n, char conversion, int32_t precision,
                  bool capital, bool stripZeros, bool keepPoint, bool noRounding) {
    if (!out || n == 0) return false;
    // Leaves an empty string behind for the failures that follow.
    out[0] = 0;
    double v = std::fabs(value);
    if (std::isnan(v)) v = 0.0;
    if (std::isinf(v)) {
        if (n < 4) return false;
        out[0] = u'i';
        out[1] = u'n';
        out[2] = u'f';
        out[3] = 0;
        return true;
    }
    if (precision < 0) precision = 6;
    const bool isG = conversion == 'g';
    // Digits from the leading one on for e and g; for f, the decimals plus one. A precision larger
    // than the buffer is refused before the value is narrowed to int.
    const int64_t sig = isG ? (precision == 0 ? 1 : precision) : int64_t{precision} + 1;
    if (sig > static_cast<int64_t>(n)) return false;
    const int nsig = static_cast<int>(sig);
    // At most 12 positions keep their digits and later ones print as 0. For f this counts from the
    // last integer digit: 1/3 with 15 decimals prints 0.333333333330000, eleven threes and four
    // zeros.
    int k = nsig < 12 ? nsig : 12;

    // A fixed conversion needs the exponent only from 10^(14-k) on, where its digits may run
    // past the 17th (it is at most one above the true exponent); below, it is not made.
    int x = 0;
    double m = 0.0;
    if (v != 0.0 && !(conversion == 'f' && v < kPowersOfTenBelow[14 - k])) Decompose(v, x, m);
    // The choice for g: exponents from -4 up to one below the digit count print in fixed form.
    // Zero has x = 0 and so prints fixed.
    const bool expo = conversion == 'e' || (isG && !(-5 < x && x < nsig));

    char digits[kDigitCap];
    int intLen = 0;
    int dropped = 0;  // first dropped position, counted after the decimal point
    int fracWanted = 0;
    char fracProduced[18];
    bool fracZeros = false;
    double fraction = 0.0;  // the fraction whose digits follow the integer ones

    if (expo) {
        // The leading digit is clamped to one character; zero, for which Decompose is not called,
        // gives digit 0 here.
        int d0 = static_cast<int>(m);
        if (d0 > 9) d0 = 9;
        if (d0 < 0) d0 = 0;
        digits[0] = static_cast<char>('0' + d0);
        intLen = 1;
        fraction = m - d0;
        dropped = k;
        fracWanted = nsig - 1;
    } else {
        // Below 2^64 the integer part fits uint64_t, so its digits are exact; casting a larger
        // double would be undefined. The do loop gives a zero integer part its single 0.
        if (v < 18446744073709551616.0) {
            uint64_t ip = static_cast<uint64_t>(v);
            char tmp[24];
            int t = 0;
            do {
                tmp[t++] = static_cast<char>('0' + ip % 10);
                ip /= 10;
            } while (ip != 0);
            for (int i = 0; i < t; ++i) digits[i] = tmp[t - 1 - i];
            intLen = t;
            fraction = v - std::floor(v);
        } else {
            // Whole number: the mantissa gives the leading digits.
            char lead[19];
            int d0 = static_cast<int>(m);
            if (d0 > 9) d0 = 9;
            lead[0] = static_cast<char>('0' + d0);
            FractionDigits(m - d0, lead + 1, 18);
            // The digit count comes from the exponent: 1e300 has 301 integer digits, 19 taken from
            // the mantissa and the others filled with 0.
            intLen = x + 1;
            if (intLen + 8 > kDigitCap) return false;
            for (int i = 0; i < intLen; ++i) digits[i] = i < 19 ? lead[i] : '0';
            fracZeros = true;
        }
        // Integer digits after the 17th print as 0: 9223372036854775808 becomes
        // 9223372036854775800.
        for (int i = 17; i < intLen; ++i) digits[i] = '0';
        if (isG) {
            // Moves the rounding position by the exponent, as g counts from the first nonzero
            // digit. For 0.00123 with six digits, x = -3 gives dropped = 9 and fracWanted = 8.
            dropped = k - x;
            fracWanted = nsig - x - 1;
        } else {
            // Rounding a fixed text may not start beyond the 17th digit. With x = 10 and k = 12, k
            // becomes 7, and the first dropped index is 10 + 7 = 17.
            if (k + x > 16) {
                k = 17 - x;
                if (k < 1) {
                    k = 1;
                    // With the exponent at 17 or more, no decimal digit is meaningful: the
                    // decimals are zeros, so the rounding below changes nothing.
                    fracZeros = true;
                }
            }
            dropped = k;
            fracWanted = nsig - 1;
        }
    }
    if (fracWanted < 0) fracWanted = 0;

    // Room for the digits, a carry, the point, the exponent and the NUL.
    const int64_t need = int64_t{intLen} + 1 + 1 + fracWanted + (expo ? 5 : 0) + 1;
    if (need > static_cast<int64_t>(n) || need + 2 > kDigitCap) return false;

    // One digit more than is printed or kept, so that the digit that decides the rounding exists.
    int fracLen = fracWanted > dropped ? fracWanted : dropped;
    fracLen += 1;
    if (!fracZeros) FractionDigits(fraction, fracProduced, fracLen < 18 ? fracLen : 18);
    for (int i = 0; i < fracLen; ++i) {
        digits[intLen + i] = (!fracZeros && i < 18) ? fracProduced[i] : '0';
    }
    int total = intLen + fracLen;

    // Round half up (or cut) at the first dropped position, then clear it and all after.
    int idx = intLen - 1 + dropped;
    if (idx < 0) idx = 0;
    if (idx < total) {
        // Looks at a single digit, so ties go away from zero: 0.125 with two decimals has 5 at
        // index 3 and prints 0.13.
        if (!noRounding && digits[idx] >= '5') {
            int j = idx - 1;
            // The carry turns trailing nines to zeros. 9.996 with two decimals runs through all
            // its digits, and the shift below puts a 1 in front: 10.00.
            while (j >= 0 && digits[j] == '9') {
                digits[j] = '0';
                --j;
            }
            if (j >= 0) {
                ++digits[j];
            } else {
                std::memmove(digits + 1, digits, static_cast<size_t>(total));
                digits[0] = '1';
                ++intLen;
                ++total;
                // The dropped position moves right with the digits, or the clearing below would
                // wipe a kept digit.
                ++idx;
            }
        }
        for (int i = idx; i < total; ++i) digits[i] = '0';
    }
    if (expo && intLen == 2) {
        // 9.99... became 10.00...: one digit before the point again.
        intLen = 1;
        ++x;
    }

    size_t o = 0;
    for (int i = 0; i < intLen; ++i) out[o++] = static_cast<char16_t>(digits[i]);
    // Stripping zeros stops behind this point, so zeros of the integer part stay: 100.000 becomes
    // 100 and not 1.
    const size_t pointAt = o;
    out[o++] = u'.';
    for (int i = 0; i < fracWanted; ++i) out[o++] = static_cast<char16_t>(digits[intLen + i]);
    if (stripZeros) {
        while (o > pointAt + 1 && out[o - 1] == u'0') --o;
    }
    // A point with nothing behind it goes too, unless keepPoint asks for it. A fixed text with a
    // digit count of 1 loses it even then.
    if (o == pointAt + 1 && (!keepPoint || (!expo && nsig == 1))) --o;
    if (expo) {
        out[o++] = capital ? u'E' : u'e';
        out[o++] = x < 0 ? u'-' : u'+';
        int ax = x < 0 ? -x : x;
        char e[4];
        int t = 0;
        do {
            e[t++] = static_cast<char>('0' + ax % 10);
            ax /= 10;
        } while (ax != 0 && t < 4);
        // The exponent has at least two digits, collected in reverse: 5 is printed as 05, 123 as
        // 123.
        if (t < 2) e[t++] = '0';
        while (t > 0) out[o++] = static_cast<char16_t>(e[--t]);
    }
    out[o] = 0;
    return true;
}

// ---------------------------------------------------------------------------------------
// Adaptor

Adaptor7400C& Adaptor7400C::Instance() {
    // Built at the first call and shared by all engines from then on.
    static Adaptor7400C instance;
    return instance;
}

int32_t Adaptor7400C::setFormat(CFormat* format) {
    // A null format leaves the earlier binding in place.
    if (!format) return 13;
    m_format = format;
    return 1;
}

int32_t Adaptor7400C::getValue(CFormatItem* item, const void** value, uint32_t requestedType) {
    // 0 is neither 1 (delivered) nor 3 (no value), so PutConversion prints an empty text and the
    // line goes on.
    if (!g_valueCallback) return 0;
    return g_valueCallback(item, value, requestedType);
}

// ---------------------------------------------------------------------------------------
// Engine

int32_t CTabrixImpl::setValueCallback(TabrixValueCallbackT callback) {
    g_valueCallback = callback;
    return 1;
}

TabrixValueCallbackT CTabrixImpl::getValueCallback() { return g_valueCallback; }

int32_t CTabrixImpl::setHandle(CFormat* format) {
    if (!format) return 13;
    m_format = format;
    // The adaptor is shared, so it keeps the format of the engine bound last; this engine's own
    // lines use m_format.
    Adaptor7400C::Instance().setFormat(format);
    m_flags |= 16;
    return 1;
}

namespace {

// The tens of the code are the category, the ones the unit within it: category 3 with L gives 31.
// An unknown letter takes the category's first unit. An unknown category gives 0, which
// PutConversion reads as not resolved yet, so it is looked up again next time.
uint8_t UnitCodeFor(uint32_t category, char16_t letter) {
    switch (category) {
        case 1:
            switch (letter) {
                case u'R': return 10;
                case u'G': return 11;
                case u'S': return 12;
                case u'D': return 13;
                case u'M': return 14;
                default: return 10;
            }
        case 2:
            switch (letter) {
                case u'M': return 20;
                case u'F': return 21;
                case u'S': return 22;
                default: return 20;
            }
        case 3:
            switch (letter) {
                case u'C': return 30;
                case u'L': return 31;
                case u'F': return 32;
                default: return 30;
            }
        case 4:
            switch (letter) {
                case u'B': return 40;
                case u'T': return 41;
                case u'H': return 42;
                case u'I': return 43;
                default: return 40;
            }
        default:
            return 0;
    }
}

// Bounded writer into the caller's line buffer: characters beyond its end are dropped.
struct LineOutC {
    char16_t* buf;
    size_t cap;  // characters, NUL included
    size_t len = 0;
    void put(char16_t c) {
        // One place stays free for the NUL, so a buffer of 2048 takes 2047 characters.
        if (len + 1 < cap) buf[len++] = c;
    }
    void put(const char16_t* text, size_t count) {
        const size_t room = len + 1 < cap ? cap - 1 - len : 0;
        if (count > room) count = room;
        std::memcpy(buf + len, text, count * sizeof(char16_t));
        len += count;
    }
    void putRepeat(char16_t c, int32_t count) {
        for (int32_t i = 0; i < count; ++i) put(c);
    }
    // put() does not terminate the text, so every way out after the first write must pass here.
    void finish() { buf[len < cap ? len : cap - 1] = 0; }
};

// Tested before a digit is added: 999999 may still grow to 9999999, then further digits are
// ignored and the number cannot overflow.
constexpr int64_t kNumberCap = 1000000;

bool IsFlagChar(char16_t c) { return c == u'#' || c == u'-' || c == u'+' || c == u' '; }
// Any other letter breaks off the conversion and is printed as literal text, without what came
// before it: %5u prints u.
bool IsConversionChar(char16_t c) {
    return c == u'c' || c == u'd' || c == u'i' || c == u'o' || c == u'x' || c == u'e' ||
           c == u'E' || c == u'f' || c == u'g' || c == u's';
}

// State machine over the format's characters. 0 is literal text, 1 the percent sign, 2 flags, 3
// width, 7 the point, 4 precision digits, 5 the size, 6 the letter that completes the conversion.
// A character that does not fit gives 0.
int NextState(int state, char16_t c) {
    const bool s12 = state == 1 || state == 2;
    // A second percent sign right after the first is a literal one; elsewhere it starts a new
    // conversion.
    if (c == u'%') return state == 1 ? 0 : 1;
    if (IsFlagChar(c)) return s12 ? 2 : 0;
    if (c == u'.') return (s12 || state == 3) ? 7 : 0;
    // 0 is a flag before the width and a digit inside it: in %010d the first is the flag, the last
    // belongs to 10.
    if (c == u'0') {
        if (s12) return 2;
        if (state == 3) return 3;
        if (state == 7 || state == 4) return 4;
        return 0;
    }
    if (c >= u'1' && c <= u'9') {
        if (s12 || state == 3) return 3;
        if (state == 7 || state == 4) return 4;
        return 0;
    }
    if (c == u'h' || c == u'l' || c == u'L') return (s12 || state == 3 || state == 4) ? 5 : 0;
    if (IsConversionChar(c)) return (s12 || state == 3 || state == 4 || state == 5) ? 6 : 0;
    return 0;
}

// Type code asked of the callback. PutConversion reads by these codes: 2 and 1 as 16-bit integers,
// the other integer codes as 32-bit, so size l changes the request but not the bytes read.
uint32_t RequestedType(char16_t conv, char16_t size) {
    const bool isLong = size == u'l' || size == u'L';
    const bool isShort = size == u'h';
    switch (conv) {
        case u'c': return 12;
        case u's': return 11;
        case u'd':
        case u'i': return isLong ? 6 : (isShort ? 2 : 4);
        case u'o':
        case u'x': return isLong ? 6 : (isShort ? 1 : 3);
        default: return isLong ? 9 : 8;
    }
}

bool Accepted(uint32_t requested, uint32_t answered) {
    // The item's type is set to the requested one before the call, so a callback that leaves it
    // alone passes. A request for 8 may also be answered with 10, which is read as float.
    if (answered == 0 || answered == requested) return true;
    return requested == 8 && answered == 10;
}

// The width (state 3), the precision's point (7) and its digits (4) of a conversion; both
// numbers stop growing at kNumberCap, well above what may print.
void AddNumberChar(CFormatConversion& spec, int state, char16_t c) {
    // A point sets the precision to 0, to which digits are then added; a negative precision stands
    // for none given.
    if (state == 7) spec.precision = 0;
    int64_t& n = state == 3 ? spec.width : spec.precision;
    if (state != 7 && n < kNumberCap) n = n * 10 + (c - u'0');
}

// Integer digits of `mag` in base 8, 10 or 16, at least `minDigits` of them.
bool IntegerText(uint64_t mag, int base, int64_t minDigits, char16_t* dst, size_t cap,
                 size_t& len) {
    char tmp[24];
    int t = 0;
    // Zero makes no digits here; its 0 comes from minDigits of 1, and with minDigits 0 the text is
    // empty.
    while (mag != 0) {
        const int d = static_cast<int>(mag % static_cast<uint64_t>(base));
        tmp[t++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        mag /= static_cast<uint64_t>(base);
    }
    const int64_t count = minDigits > t ? minDigits : t;
    if (count + 2 > static_cast<int64_t>(cap)) return false;
    len = 0;
    for (int64_t i = t; i < count; ++i) dst[len++] = u'0';
    while (t > 0) dst[len++] = static_cast<char16_t>(tmp[--t]);
    dst[len] = 0;
    return true;
}

constexpr size_t kConversionBuffer = CTabrixImpl::kConversionBuffer;

// A delivered value of the type the request named.
template <class T>
T ValueAs(const void* value) {
    // Copied bytewise, so the callback's pointer need not be aligned for T.
    T t;
    std::memcpy(&t, value, sizeof t);
    return t;
}

// One conversion of a line: its item's value fetched and printed into the line. 0 when the
// line goes on (result: the value source's answer, 0 for a delivered null), otherwise the
// answer that cuts the line there.
int32_t PutConversion(const CFormat& format, const CFormatConversion& parsed, CFormatItem* item, LineOutC& line,
                      int32_t lineFlag, int32_t& result) {
    // A copy, because a precision switches off the zero flag below and the parsed steps serve
    // later lines too.
    CFormatConversion convSpec = parsed;
    const char16_t c = parsed.letter;
    char16_t conv[kConversionBuffer];
    // Resolved once and kept in the item, before the callback gets to see it. Changing the
    // format's letter later does not alter a code already set.
    if (item->unitCode == 0) {
        char16_t letter = 0;
        format.getUnitLetter(item->unitCategory, letter);
        item->unitCode = UnitCodeFor(item->unitCategory, letter);
    }
    const uint32_t requested = RequestedType(c, convSpec.size);
    item->valueType = static_cast<uint8_t>(requested);
    const void* value = nullptr;
    const int32_t answer = Adaptor7400C::Instance().getValue(item, &value, requested);
    result = answer;

    const bool isSigned = c == u'd' || c == u'i';
    const bool isFloat = c == u'e' || c == u'E' || c == u'f' || c == u'g';
    bool negative = false;
    size_t len = 0;
    const char16_t* prefix2 = nullptr;
    conv[0] = 0;

    if (answer == 3) {
        const char16_t* def = format.getDefaultText(requested);
        if (!def) return 100;
        // With kItemDropEmpty the default text is left out, so the length stays 0 and the item
        // prints nothing.
        if (!(item->flags & kItemDropEmpty)) {
            while (def[len] && len + 1 < kConversionBuffer) {
                conv[len] = def[len];
                ++len;
            }
        }
        conv[len] = 0;
    } else {
        if (!Accepted(requested, item->valueType)) return 12;
        if (answer == 1 && !value) result = 0;
        // Only a delivered value is read; anything else prints as an empty text.
        if (answer == 1 && value) {
            if (c == u'c') {
                const char ch = *static_cast<const char*>(value);
                // Going through unsigned char keeps bytes above 127 positive: 0xE9 becomes 0x00E9,
                // not 0xFFE9.
                if (ch) conv[len++] = static_cast<char16_t>(static_cast<unsigned char>(ch));
                conv[len] = 0;
            } else if (c == u's') {
                const char* s = static_cast<const char*>(value);
                // A precision above 0 can only lower this limit. The loop has no other bound, so
                // kMaxText must stay below kConversionBuffer.
                size_t cap = CFormatBlock::kMaxText;
                if (convSpec.precision > 0 && static_cast<uint64_t>(convSpec.precision) < cap)
                    cap = static_cast<size_t>(convSpec.precision);
                while (len < cap && s[len]) {
                    conv[len] = static_cast<char16_t>(static_cast<unsigned char>(s[len]));
                    ++len;
                }
                conv[len] = 0;
            } else if (isSigned || c == u'o' || c == u'x') {
                uint64_t mag = 0;
                if (isSigned) {
                    // Widened to 64 bits first, so that negating -2147483648 does not overflow.
                    const int64_t sv = requested == 2 ? ValueAs<int16_t>(value) : ValueAs<int32_t>(value);
                    negative = sv < 0;
                    mag = static_cast<uint64_t>(negative ? -sv : sv);
                } else {
                    mag = requested == 1 ? ValueAs<uint16_t>(value) : ValueAs<uint32_t>(value);
                }
                int64_t prec = convSpec.precision;
                // Without a precision one digit is the minimum, so 0 prints as 0. A given
                // precision turns zero padding off: %05.3d prints 7 as two spaces and 007.
                if (prec < 0) prec = 1;
                else convSpec.zero = false;
                const int base = c == u'o' ? 8 : (c == u'x' ? 16 : 10);
                if (!IntegerText(mag, base, (mag == 0 && prec == 0) ? 0 : prec, conv, kConversionBuffer - 1, len))
                    return 19;
                // Adds the octal 0 only if the precision has not put one there already: 8 gives
                // 010 with both %#o and %#.3o.
                if (c == u'o' && convSpec.alt && (len == 0 || conv[0] != u'0')) {
                    std::memmove(conv + 1, conv, (len + 1) * sizeof(char16_t));
                    conv[0] = u'0';
                    ++len;
                }
                if (c == u'x' && convSpec.alt && mag != 0) prefix2 = u"0x";
            } else if (isFloat) {
                const double dv = item->valueType == 10 ? ValueAs<float>(value) : ValueAs<double>(value);
                int64_t prec = convSpec.precision < 0 ? 6 : convSpec.precision;
                if (c == u'g' && prec == 0) prec = 1;
                if (prec > static_cast<int64_t>(kConversionBuffer)) return 19;
                const char lc = c == u'E' ? 'e' : static_cast<char>(c);
                if (!formatDouble(dv, conv, kConversionBuffer, lc, static_cast<int32_t>(prec), c == u'E',
                                  c == u'g' && !convSpec.alt, convSpec.alt,
                                  (item->flags & (kItemCut | kItemCutKeepTail)) != 0))
                    return 19;
                while (conv[len]) ++len;
                // A negative value rounded to a bare 0 loses its minus: -0.3 with %.0f prints 0,
                // but -0.04 with %.1f prints -0.0.
                const bool isZeroText = len == 1 && conv[0] == u'0';
                negative = (item->flags & kItemForceMinus) != 0 || (dv < 0.0 && !isZeroText);
            }
        }
    }

    // Output step.
    const char16_t* shown = conv;
    // Keeps the last characters that fill the width, one fewer if a sign goes in front. At width
    // 4, 12345 prints 2345 and -12345 prints -345.
    if ((item->flags & kItemCutKeepTail) && convSpec.width > 0 && static_cast<int64_t>(len) >= convSpec.width) {
        const int64_t keep = (negative || convSpec.plus) ? convSpec.width - 1 : convSpec.width;
        shown = conv + (len - static_cast<size_t>(keep));
        len = static_cast<size_t>(keep);
    }
    // Checked after the fetch, so a suppressed item still calls the callback and sets the line's
    // result.
    if ((item->flags & kItemLineFlagOnly) && lineFlag == 0) return 0;
    if ((item->flags & kItemDropEmpty) && len == 0) return 0;

    char16_t prefix[3] = {0, 0, 0};
    size_t prefixLen = 0;
    if (isSigned || isFloat) {
        if (negative) prefix[prefixLen++] = u'-';
        else if (convSpec.plus) prefix[prefixLen++] = u'+';
        else if (convSpec.space) prefix[prefixLen++] = u' ';
    } else if (prefix2) {
        prefix[0] = prefix2[0];
        prefix[1] = prefix2[1];
        prefixLen = 2;
    }
    const int64_t pad = convSpec.width - static_cast<int64_t>(prefixLen) - static_cast<int64_t>(len);
    // The padding count is a signed 16-bit number.
    if (pad > 32767) return 19;
    const int32_t padding = pad > 0 ? static_cast<int32_t>(pad) : 0;
    // Spaces go before the sign or 0x, zeros after it: %#06x prints 255 as 0x00ff. Left alignment
    // overrides the zero flag.
    if (!convSpec.left && !convSpec.zero) line.putRepeat(u' ', padding);
    line.put(prefix, prefixLen);
    if (convSpec.zero && !convSpec.left) line.putRepeat(u'0', padding);
    line.put(shown, len);
    if (convSpec.left) line.putRepeat(u' ', padding);
    return 0;
}

}  // namespace

// Literal characters are gathered in one string and a step refers to its stretch by begin and
// length. For a%5.2fb the first step has literal a and a conversion from index 1 to 5, the last
// step just b.
CFormatText parseFormatText(const std::u16string& text) {
    CFormatText parsed;
    CFormatStep step;
    int state = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const int next = NextState(state, c);
        CFormatConversion& spec = step.conversion;
        switch (next) {
            case 0:
                parsed.literals.push_back(c);
                ++step.literalLength;
                // Two backslashes in a row print as one.
                if (c == u'\\' && i + 1 < text.size() && text[i + 1] == u'\\') ++i;
                break;
            case 1:
                // Clears what a broken-off conversion may have left in the same step.
                spec = CFormatConversion{};
                spec.first = static_cast<uint32_t>(i);
                break;
            case 2:
                if (c == u' ') spec.space = true;
                else if (c == u'#') spec.alt = true;
                else if (c == u'+') spec.plus = true;
                else if (c == u'-') spec.left = true;
                else if (c == u'0') spec.zero = true;
                break;
            case 3:
            case 4:
            case 7:
                AddNumberChar(spec, next, c);
                break;
            case 5:
                spec.size = c;
                break;
            case 6:
                spec.letter = c;
                spec.last = static_cast<uint32_t>(i);
                step.hasConversion = true;
                parsed.steps.push_back(step);
                step = CFormatStep{};
                step.literalBegin = static_cast<uint32_t>(parsed.literals.size());
                break;
            default:
                break;
        }
        state = next;
    }
    // The text after the last conversion, possibly empty, so there is at least one step.
    parsed.steps.push_back(step);
    return parsed;
}

int32_t CTabrixImpl::formatLine(CFormatBlock* block, char16_t* out, int32_t lineFlag) {
    if (!out) return 13;
    out[0] = 0;
    if (!block || !m_format) return 13;

    LineOutC line{out, kLineBuffer};
    const CFormatText& text = block->getParsedText();
    size_t counter = 0;
    int32_t result = 1;
    for (const CFormatStep& step : text.steps) {
        line.put(text.literals.data() + step.literalBegin, step.literalLength);
        if (!step.hasConversion) continue;
        CFormatItem* item = nullptr;
        // Stands if the block has no item for this conversion; the text written so far remains in
        // the line.
        int32_t cut = 3;
        if (block->getItem(counter++, item) == 1 && item)
            cut = PutConversion(*m_format, step.conversion, item, line, lineFlag, result);
        if (cut != 0) {
            line.finish();
            return cut;
        }
    }
    line.finish();
    return result;
}

int32_t CTabrixImpl::checkBlock(const CFormatBlock& block, std::u16string* conversion) {
    // The steps of formatLine without values.
    size_t counter = 0;
    for (const CFormatStep& step : block.getParsedText().steps) {
        if (!step.hasConversion) continue;
        // The line ends at the first conversion without an item: nothing after it prints.
        if (counter++ >= block.getItemCount()) return 1;
        const CFormatConversion& c = step.conversion;
        // Must agree with the limits of PutConversion and formatDouble: %.1616f passes, while
        // %.1617f of a 309-digit value would need 1929 characters in a buffer of 1928.
        if (c.width > kMaxWidth || c.precision > maxPrecision(c.letter)) {
            if (conversion) *conversion = block.getText().substr(c.first, c.last + 1 - c.first);
            return 19;
        }
    }
    return 1;
}
