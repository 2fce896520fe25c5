// The bounded wide formatter against glibc's narrow snprintf ("C" locale), plus what only
// the wide side has: wide and narrow string arguments, the -1 result on overflow.
#include "Bss_Uti/BSS_UTI_WFormat.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"

using BSS::UTI::FormatWide;

namespace {

// Goes through unsigned char so that a byte such as 0xE9 becomes U+00E9 and is not sign-extended
// to 0xFFE9.
std::u16string Widen(const std::string& s) {
    std::u16string w;
    for (unsigned char c : s) w.push_back(c);
    return w;
}
// Units above 0xFF become '?'. Cutting them to one byte could turn a wrong character into a
// matching one.
std::string Narrow(const char16_t* s) {
    std::string n;
    for (; *s; ++s) n.push_back(*s < 0x100 ? static_cast<char>(*s) : '?');
    return n;
}

// A string argument: narrow for snprintf, wide for the formatter.
struct Str {
    const char* text;
    std::u16string wide;
    // A null text stays null in text and leaves wide empty, since a std::string cannot be built
    // from a null pointer. ForWide tests text, so null reaches the formatter as null and not as an
    // empty string.
    explicit Str(const char* t) : text(t), wide(t ? Widen(t) : std::u16string()) {}
};
// Numbers pass through unchanged; for a Str the non-template overload wins and gives the pointer
// of the right width. That pointer is valid as long as the Str lives.
template <class T> T ForNarrow(T v) { return v; }
inline const char* ForNarrow(const Str& s) { return s.text; }
template <class T> T ForWide(T v) { return v; }
inline const char16_t* ForWide(const Str& s) { return s.text ? s.wide.c_str() : nullptr; }

// Formats with both and compares text and result. A trailing int argument keeps every
// call non-empty; surplus arguments are ignored by both.
template <class... A>
void Same(const char* fmt, const A&... args) {
    // 8192 leaves room for the longest case, about 3500 characters, so neither side is cut off.
    std::vector<char> nbuf(8192);
    const int nr = std::snprintf(nbuf.data(), nbuf.size(), fmt, ForNarrow(args)..., 0);
    std::vector<char16_t> wbuf(8192);
    const std::u16string wfmt = Widen(fmt);
    const int32_t wr = FormatWide(wbuf.data(), wbuf.size(), wfmt.c_str(), ForWide(args)..., 0);
    EXPECT_EQ(wr, nr) << "format \"" << fmt << "\"";
    EXPECT_EQ(Narrow(wbuf.data()), std::string(nbuf.data())) << "format \"" << fmt << "\"";
}

}  // namespace

TEST(WFormat, IntegersMatchSnprintf) {
    Same("%d|%i|%u", 42, -42, 42u);
    Same("[%5d][%-5d][%05d][%+d][% d][%+ d]", 42, 42, -42, 42, 42, -1);
    // A zero with precision 0 prints no digits, and a precision switches the 0 flag off: "%08.3d"
    // of -7 is padded with spaces to "    -007".
    Same("[%.3d][%.0d][%5.0d][%-+8.4d][%08.3d]", 7, 0, 0, 7, -7);
    Same("%d %d", INT_MIN, INT_MAX);
    Same("%u %x %X %o", UINT_MAX, 0xBEEFu, 0xBEEFu, 8u);
    // Zero gets no 0x prefix, while "%#.0o" of zero still prints one 0.
    Same("[%#x][%#X][%#o][%#x][%#o][%#.0o][%#08x]", 255u, 255u, 8u, 0u, 0u, 0u, 255u);
    // The arguments are cut to the given size: 300 becomes 44 as a char, 70000 becomes 4464 as a
    // short.
    Same("%hhd %hhu %hd %hu", 300, 300, 70000, 70000);
    Same("%ld %lu %lx", LONG_MIN, ULONG_MAX, 0x123456789abcdefUL);
    Same("%lld %llu %llX", LLONG_MIN, ULLONG_MAX, 0xFEDCBA9876543210ULL);
    Same("%zu %zd %jd %td", static_cast<size_t>(SIZE_MAX), static_cast<ssize_t>(-5),
         static_cast<intmax_t>(INTMAX_MIN), static_cast<ptrdiff_t>(-9));
    Same("%08lx|%08x", 0xABCDUL, 0x12u);
    // A negative width from * means left-aligned, so -6 with 3 gives "3" and five spaces. A
    // negative precision counts as not given.
    Same("[%*d][%-*d][%*d][%.*d][%.*d]", 6, 1, 6, 2, -6, 3, 4, 5, -1, 6);
    Same("[%c][%3c][%-3c]", 'a', 'b', 'c');
    Same("%% 100%% %d%%", 5);
}

TEST(WFormat, FloatsMatchSnprintf) {
    // Chosen for edges: 0.5, 1.5 and 2.5 are ties that "%.0f" rounds to even (0, 2, 2), 9.6
    // carries into a new digit, and 1e-4 and 1e-5 lie on either side of the point where %g changes
    // to an exponent.
    const double values[] = {0.0,     -0.0,   0.5,       1.5,      2.5,      -2.5,     0.1,
                             1.0 / 3, 123.456, 99.99,    1e-5,     1e-4,     0.00012345,
                             123456., 1234567., 1e15,    1e16,     1e17,     1.7976931348623157e308,
                             DBL_MIN, 5e-324, 3.14159265358979, -1234.5678, 9.6, 0.05, 1e100};
    const char* formats[] = {"%f",    "%.0f", "%.1f", "%.2f",  "%.15f", "%e",   "%.0e",  "%.3E",
                             "%.15e", "%g",   "%G",   "%.0g",  "%.3g",  "%.17g", "%#g",  "%#.0f",
                             "%#.0e", "%+.3f", "% .2e", "%012.3f", "%-12.2f|", "%+012.4e", "%#.3g",
                             "%10.4g", "%-+10.1f|", "%.30f"};
    for (const char* f : formats)
        for (double v : values) Same(f, v);
}

TEST(WFormat, SpecialFloatsAndLongDouble) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The 0 flag does not apply to infinities and NaNs, which "%08f" pads with spaces.
    for (const char* f : {"%f", "%F", "%e", "%E", "%g", "%G", "%8.2f|", "%-8f|", "%+f", "%08f", "% e"}) {
        Same(f, inf);
        Same(f, -inf);
        Same(f, nan);
        Same(f, -nan);
    }
    Same("%Lf %Le %Lg %.25Lf", 1.0L / 3, 1.0L / 3, 1e300L * 1e300L, 0.1L);
    // The double nearest to 0.1 has 55 decimals, so the places from there to 1100 must come out as
    // zeros.
    Same("%.1100f|%.1200e|%#.1150g", 0.1, 1.0 / 3, 2.0 / 3);  // past the exact expansion
    // The sign survives rounding to zero: -0.0004 gives "-0.000" and -0.4 gives "-0".
    Same("%.3f %.3f %.0f", -0.0004, 0.0005, -0.4);
}

TEST(WFormat, StringsAndPointersMatchSnprintf) {
    Str abc("abcdef");
    Str empty("");
    Same("[%s][%10s][%-10s][%.2s][%.0s][%10.3s][%-*.*s]", abc, abc, abc, abc, abc, abc, 8, 3, abc);
    Same("[%s][%5s]", empty, empty);
    Str null(nullptr);
    // glibc prints "(null)" for a null string, but nothing if the precision is below its 6
    // characters, as with "%.3s".
    Same("[%s][%.3s][%.6s][%10s]", null, null, null, null);
    int x = 0;
    Same("[%p][%20p][%-20p|]", static_cast<void*>(&x), static_cast<void*>(&x), static_cast<void*>(&x));
    Same("[%p][%8p]", static_cast<void*>(nullptr), static_cast<void*>(nullptr));
}

TEST(WFormat, WideAndNarrowArguments) {
    char16_t buf[64];
    // %s and %ls take UTF-16, %hs and %S take narrow bytes widened one to one.
    EXPECT_EQ(FormatWide(buf, 64, u"%s|%ls|%ws|%hs|%S", u"\u00E9\u20AC", u"b", u"c", "\xE9", "d"), 10);
    EXPECT_EQ(std::u16string(buf), u"\u00E9\u20AC|b|c|\u00E9|d");
    EXPECT_EQ(FormatWide(buf, 64, u"%c%lc%hc%C%3c", 0x20AC, u'x', 0xE9, 'y', u'z'), 7);
    EXPECT_EQ(std::u16string(buf), u"\u20ACx\u00E9y  z");
    // Microsoft length prefixes.
    EXPECT_EQ(FormatWide(buf, 64, u"%I64d %I32u %Ix", static_cast<int64_t>(-1) << 40, 7u,
                         static_cast<size_t>(0xABC)),
              20);
    EXPECT_EQ(std::u16string(buf), u"-1099511627776 7 abc");
    // Unknown, unsupported and cut-off directives are copied as written and take nothing.
    EXPECT_EQ(FormatWide(buf, 64, u"%y%d%n|%5", 5), 8);
    EXPECT_EQ(std::u16string(buf), u"%y5%n|%5");
}

// snprintf returns the length it would have needed; this formatter returns -1 on overflow and
// keeps the part that fits, ended by a NUL.
TEST(WFormat, BoundAndWindowsResult) {
    char16_t buf[16];
    struct Case {
        size_t n;
        int32_t result;
        const char16_t* text;
    };
    // "12345" needs 6 units with its NUL.
    const Case cases[] = {{6, 5, u"12345"}, {5, -1, u"1234"}, {2, -1, u"1"}, {1, -1, u""}};
    for (const Case& c : cases) {
        // The fill makes a write at buf[n], the first unit past the bound, visible.
        std::fill(std::begin(buf), std::end(buf), u'#');
        EXPECT_EQ(FormatWide(buf, c.n, u"%d", 12345), c.result) << c.n;
        EXPECT_EQ(std::u16string(buf), c.text) << c.n;
        EXPECT_EQ(buf[c.n], u'#') << "wrote past the bound " << c.n;
    }
    buf[0] = u'#';
    EXPECT_EQ(FormatWide(buf, 0, u"x", 0), -1);
    // With a bound of 0 there is no room even for the NUL, so the buffer must stay untouched.
    EXPECT_EQ(buf[0], u'#');
    EXPECT_EQ(FormatWide(nullptr, 10, u"x", 0), -1);
    EXPECT_EQ(FormatWide(buf, 16, nullptr), -1);
    // A null format also gives -1, but here the bound is not 0 and the buffer is made an empty
    // string: the '#' is replaced by a NUL.
    EXPECT_EQ(buf[0], 0);
    // Enormous widths and precisions stop at the bound at once.
    EXPECT_EQ(FormatWide(buf, 16, u"%*d", INT_MAX, 1), -1);
    EXPECT_EQ(FormatWide(buf, 16, u"%.2147483647f", 1.0), -1);
    // This width does not fit an integer type of 64 bits. It must act as a huge width and not wrap
    // to a small one: 15 spaces and the NUL fill the 16 units.
    EXPECT_EQ(FormatWide(buf, 16, u"%99999999999999999999d", 1), -1);
    EXPECT_EQ(std::u16string(buf), std::u16string(15, u' '));
}
