// Fixed-capacity wide strings: construction limits, UTF-8 in and out, comparison, append,
// narrow conversion and format; fromUtf8 gets a seeded random-input run.
#include "Bss_Uti/BSS_UTI_FixedWString.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using BSS::FixedWStringC;

namespace {
template <uint32_t N>
std::u16string Text(const FixedWStringC<N>& s) {
    return std::u16string(s.c_str(), s.length());
}
}  // namespace

TEST(FixedWString, ConstructionNeverCuts) {
    using S10 = FixedWStringC<10>;
    EXPECT_EQ(Text(S10(u"0123456789")), u"0123456789");
    EXPECT_TRUE(S10(u"0123456789A").isEmpty());
    EXPECT_EQ(Text(S10("0123456789")), u"0123456789");
    EXPECT_TRUE(S10("0123456789A").isEmpty());
    EXPECT_TRUE(S10(static_cast<const char*>(nullptr)).isEmpty());
    EXPECT_TRUE(S10(static_cast<const char16_t*>(nullptr)).isEmpty());
    EXPECT_EQ(Text(S10("\xE9\xFF")), u"\u00E9\u00FF");  // zero extension
    EXPECT_EQ(Text(FixedWStringC<16>(u'\x01')), u"\x01");
    EXPECT_TRUE(FixedWStringC<16>(u'\0').isEmpty());
    EXPECT_EQ(FixedWStringC<16>(u'\xFFFF').length(), 1u);

    S10 full(u"0123456789");
    EXPECT_EQ(full.c_str()[10], 0);
    S10 copy(full);
    EXPECT_EQ(copy, full);
    copy = S10(u"x");
    EXPECT_EQ(Text(copy), u"x");
    EXPECT_NE(copy, full);
    // Equality needs the same length and units; an empty text equals one built from "".
    EXPECT_EQ(S10(), S10(""));
    EXPECT_NE(S10(u"ab"), S10(u"abc"));
}

// assignAscii takes plain ASCII up to a NUL among the first min(n, N + 1) bytes and gives
// the empty string for anything else; it reads no byte past n (the buffers end there).
TEST(FixedWString, AssignAsciiTakesPlainTextUpToItsNul) {
    struct Case {
        const char* what;
        std::string bytes;  // the buffer, exactly n bytes
        bool taken;
        std::u16string text;
    };
    const std::string sixteen = "0123456789abcdef";
    const std::vector<Case> cases = {
        {"empty", std::string(1, '\0'), true, u""},
        {"short", std::string("P17\0xyz", 7), true, u"P17"},
        {"exactly N", sixteen + '\0', true, u"0123456789abcdef"},
        {"N + 1 bytes before the NUL", sixteen + "g" + '\0', false, u""},
        {"no NUL within n", "abc", false, u""},
        {"a byte over 0x7F", std::string("ab\xC3\xA9\0", 5), false, u""},
        {"0x7F itself", std::string("a\x7F\0", 3), true, u"a\x7F"},
        {"bytes after the NUL are not looked at", std::string("ab\0\xFF\xFF", 5), true, u"ab"},
        {"n of zero", "", false, u""},
        // Fields of 16 bytes and more, with bytes of every kind behind the NUL.
        {"short in a long field", std::string("P17\0\xFF\x80zz", 8) + std::string(41, '\xAB'), true, u"P17"},
        {"empty in a long field", std::string(1, '\0') + std::string(48, 'x'), true, u""},
        {"15 bytes and the NUL", std::string("0123456789abcde\0", 16), true, u"0123456789abcde"},
        {"16 bytes, the NUL behind them", sixteen + '\0' + "zz", true, u"0123456789abcdef"},
        {"a byte over 0x7F in a long field", std::string("ab\x80\0", 4) + std::string(45, 'x'), false, u""},
        {"a byte over 0x7F just before the NUL", std::string("0123456789abcd\xFF\0", 16), false, u""},
        {"0x7F in a long field", std::string("\x7F\0", 2) + std::string(14, '\x7F'), true, u"\x7F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixedWStringC<16> s(u"previous text");
        // A buffer of exactly n bytes on the heap, so that a read past it is reported.
        std::vector<char> buffer(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(s.assignAscii(buffer.data(), buffer.size()), c.taken);
        EXPECT_EQ(Text(s), c.text);
        for (uint32_t i = s.length(); i <= 16; ++i) EXPECT_EQ(s.c_str()[i], 0) << i;  // every unit past the text
        EXPECT_EQ(s, FixedWStringC<16>(c.text.c_str()));  // equal to the same text built anew
    }
}

TEST(FixedWString, AppendCutsAtTheCapacity) {
    using S16 = FixedWStringC<16>;
    S16 a(u"0123456789");
    a += S16(u"abcdefghij");
    EXPECT_EQ(a.length(), 16u);
    EXPECT_EQ(Text(a), u"0123456789abcdef");
    EXPECT_EQ(a.c_str()[16], 0);
    S16 b(u"ab");
    b += u"cd";
    EXPECT_EQ(Text(b), u"abcd");
    b += u"this text is much too long";  // longer than 16: appends nothing
    EXPECT_EQ(Text(b), u"abcd");
    b += b;
    EXPECT_EQ(Text(b), u"abcdabcd");
}

TEST(FixedWString, FromUtf8Results) {
    struct Case {
        const char* bytes;
        int32_t limit;
        int32_t result;
        int32_t consumed;
        std::u16string units;
    };
    const std::string tenEuro = [] {
        std::string s;
        for (int i = 0; i < 10; ++i) s += "\xE2\x82\xAC";
        return s;
    }();
    const std::string elevenEuro = tenEuro + "\xE2\x82\xAC";
    const Case cases[] = {
        {"0123456789", -1, 0, 10, u"0123456789"},
        {"0123456789A", -1, -1, 11, u"0123456789"},
        {"\xC3\xA9", -1, 0, 2, u"\u00E9"},
        {"\xE2\x82\xAC", -1, 0, 3, u"\u20AC"},
        {"\x80", -1, -3, 0, u""},
        {"a\xBF", -1, -3, 1, u"a"},
        {"\xC3\x41", -1, -3, 0, u""},
        {"\xE2\x82", -1, -3, 0, u""},       // the NUL is no continuation byte
        {"\xF0\x9F\x98\x80", -1, -3, 3, u"\u07D8"},
        {tenEuro.c_str(), -1, 0, 30, std::u16string(10, u'\u20AC')},
        {elevenEuro.c_str(), -1, -2, 30, std::u16string(10, u'\u20AC')},
        {"ab\xC3\xA9", 3, -2, 2, u"ab"},    // the limit ends inside a character
        {"abcdef", 3, 0, 4, u"abcd"},       // no limit test before one-byte characters
        {"", -1, 0, 0, u""},
    };
    for (const Case& c : cases) {
        FixedWStringC<10> s(u"old");
        int32_t io = c.limit;
        EXPECT_EQ(s.fromUtf8(c.bytes, &io), c.result) << c.bytes;
        EXPECT_EQ(io, c.consumed) << c.bytes;
        EXPECT_EQ(Text(s), c.units) << c.bytes;
        EXPECT_EQ(s.c_str()[s.length()], 0);
    }
    // A null source changes nothing and consumes nothing.
    FixedWStringC<10> s(u"old");
    int32_t io = -1;
    EXPECT_EQ(s.fromUtf8(nullptr, &io), 0);
    EXPECT_EQ(io, 0);
    EXPECT_EQ(Text(s), u"old");
    // The default limit is 3 * N for every capacity.
    FixedWStringC<255> big;
    std::string many;
    for (int i = 0; i < 255; ++i) many += "\xE2\x82\xAC";
    io = -1;
    EXPECT_EQ(big.fromUtf8(many.c_str(), &io), 0);
    EXPECT_EQ(io, 765);
    EXPECT_EQ(big.length(), 255u);
}

TEST(FixedWString, ToUtf8Room) {
    using S10 = FixedWStringC<10>;
    const S10 s(u"a\u00E9\u20AC");  // 1 + 2 + 3 bytes
    EXPECT_EQ(s.toUtf8(nullptr, 100), 6u);

    struct Case {
        size_t room;
        std::string written;  // bytes up to and including any NUL written
    };
    const Case cases[] = {
        {0, ""},
        {1, std::string("a")},
        {2, std::string("a\0", 2)},
        {3, std::string("a\xC3\xA9")},
        {6, std::string("a\xC3\xA9\xE2\x82\xAC")},            // exactly: no NUL
        {7, std::string("a\xC3\xA9\xE2\x82\xAC\0", 7)},       // one more: the NUL
    };
    for (const Case& c : cases) {
        char buf[16];
        std::fill(std::begin(buf), std::end(buf), '#');
        EXPECT_EQ(s.toUtf8(buf, c.room), 6u) << c.room;
        EXPECT_EQ(std::string(buf, c.written.size()), c.written) << c.room;
        EXPECT_EQ(buf[c.written.size()], '#') << c.room;
    }
    // A character that does not fit is left out; a later one that fits is written.
    char buf[8];
    std::fill(std::begin(buf), std::end(buf), '#');
    EXPECT_EQ(S10(u"a\u20ACb").toUtf8(buf, 2), 5u);
    EXPECT_EQ(std::string(buf, 3), "ab#");
    // Surrogate units are encoded one by one.
    EXPECT_EQ(S10(u"\U0001F600").toUtf8(buf, 8), 6u);
    EXPECT_EQ(std::string(buf), "\xED\xA0\xBD\xED\xB8\x80");
}

TEST(FixedWString, OrderOfUtf8Bytes) {
    using S = FixedWStringC<255>;
    EXPECT_TRUE(S(u"abc") <= S(u"abc"));
    EXPECT_TRUE(S(u"B") <= S(u"a"));
    EXPECT_FALSE(S(u"a") <= S(u"B"));
    EXPECT_TRUE(S(u"z") <= S(u"\u00E9"));
    EXPECT_FALSE(S(u"\u00E9") <= S(u"z"));
    EXPECT_TRUE(S(u"ab") <= S(u"abc"));
    EXPECT_FALSE(S(u"abc") <= S(u"ab"));
    EXPECT_TRUE(S() <= S());
    const S longest(std::u16string(255, u'\u20AC').c_str());
    EXPECT_TRUE(longest <= longest);
}

TEST(FixedWString, ToAnsiAndFormat) {
    using S10 = FixedWStringC<10>;
    char buf[12];
    std::fill(std::begin(buf), std::end(buf), '#');
    const S10 s(u"abc");
    EXPECT_FALSE(s.toAnsi(buf, 3));  // no room for the NUL: nothing written
    EXPECT_EQ(buf[0], '#');
    EXPECT_FALSE(s.toAnsi(nullptr, 10));
    EXPECT_TRUE(s.toAnsi(buf, 4));
    EXPECT_STREQ(buf, "abc");
    EXPECT_FALSE(S10(u"a\u0141\u00E9").toAnsi(buf, 12));  // the low byte is written anyway
    EXPECT_STREQ(buf, "a\x41\xE9");

    FixedWStringC<255> f(u"old");
    EXPECT_EQ(f.format("%d", 42), 2);
    EXPECT_EQ(Text(f), u"42");
    EXPECT_EQ(f.format("%s-%u", "id", 7u), 4);
    EXPECT_EQ(Text(f), u"id-7");
    EXPECT_EQ(f.format(nullptr), -1);
    EXPECT_EQ(Text(f), u"id-7");
    const std::string longFormat(256, 'x');
    EXPECT_EQ(f.format(longFormat.c_str(), 0), -1);
    EXPECT_EQ(Text(f), u"id-7");
    // Longer than 255 characters: empty; longer than the work buffer: bounded.
    EXPECT_EQ(f.format("%300d", 1), 300);
    EXPECT_TRUE(f.isEmpty());
    f = FixedWStringC<255>(u"x");
    EXPECT_EQ(f.format("%1000d", 1), 1000);
    EXPECT_TRUE(f.isEmpty());
    EXPECT_EQ(f.format("%255d", 1), 255);
    EXPECT_EQ(f.length(), 255u);
}

TEST(FixedWString, Utf8RoundTripAndRandomInput) {
    std::mt19937 rng(20240611u);
    // Any units (NUL excluded) survive toUtf8 then fromUtf8.
    for (int iter = 0; iter < 2000; ++iter) {
        std::u16string units;
        const int len = static_cast<int>(rng() % 33);
        for (int i = 0; i < len; ++i) {
            const uint32_t kind = rng() % 3;
            char16_t u = kind == 0 ? static_cast<char16_t>(1 + rng() % 0x7F)
                       : kind == 1 ? static_cast<char16_t>(0x80 + rng() % 0x780)
                                   : static_cast<char16_t>(0x800 + rng() % 0xF7FF);
            units.push_back(u);
        }
        const FixedWStringC<32> s(units.c_str());
        char buf[FixedWStringC<32>::kUtf8Max + 1];
        const uint32_t need = s.toUtf8(buf, sizeof buf);
        ASSERT_LE(need, FixedWStringC<32>::kUtf8Max);
        FixedWStringC<32> back;
        int32_t io = -1;
        ASSERT_EQ(back.fromUtf8(buf, &io), 0);
        ASSERT_EQ(static_cast<uint32_t>(io), need);
        ASSERT_EQ(back, s);
    }
    // Random bytes in a field of 3N + 1 bytes, the last one NUL: fromUtf8 reads inside the
    // field (the sanitizer build checks), keeps its invariants and reports one of its codes.
    for (int iter = 0; iter < 20000; ++iter) {
        const size_t size = 1 + rng() % 31;
        std::vector<char> field(size);
        for (size_t i = 0; i + 1 < size; ++i) {
            const uint32_t r = rng();
            field[i] = static_cast<char>(r % 4 == 0 ? 0x41 + r % 26 : (r >> 8) & 0xFF);
        }
        field[size - 1] = 0;
        FixedWStringC<10> s;
        int32_t io = static_cast<int32_t>(size - 1);
        const int32_t r = s.fromUtf8(field.data(), &io);
        ASSERT_TRUE(r == 0 || r == -1 || r == -2 || r == -3) << r;
        ASSERT_LE(s.length(), 10u);
        ASSERT_EQ(s.c_str()[s.length()], 0);
        ASSERT_EQ(s.c_str()[10], 0);
        ASSERT_LE(static_cast<size_t>(io), size);
    }
}
