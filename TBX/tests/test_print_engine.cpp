// Print engine: %-state machine, conversions, flags, default texts, unit letters and the
// floating formatter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "TBX_PrintEngine.h"

namespace {

// Stops at the terminating zero, so the buffer must be terminated. A character of 128 or more
// becomes '?', so an unexpected one shows up as a mismatch in the comparison instead of being
// truncated to some other letter.
std::string Narrow(const char16_t* s) {
    std::string r;
    for (; *s; ++s) r.push_back(*s < 128 ? static_cast<char>(*s) : '?');
    return r;
}

// Going through unsigned char keeps bytes above 127 in the range 128 to 255; a signed char would
// be sign-extended to 0xFFxx.
std::u16string Wide(const std::string& s) {
    std::u16string r;
    for (unsigned char c : s) r.push_back(c);
    return r;
}

// What the test value source answers for each variable number.
struct SourceValue {
    // Returned as it stands by TestCallback. The tests use 1 for a served value, 3 for a missing
    // one that prints the default text, and 0 for not served.
    int32_t answer = 1;
    bool deliver = true;  // false: answer without a value pointer
    // The engine has already put the requested type into the item when the callback runs, so
    // leaving it alone means agreeing to that type.
    int answeredType = -1;  // -1: leave the requested type
    double d = 0.0;
    float f = 0.0f;
    int32_t i32 = 0;
    int16_t i16 = 0;
    std::string text;
};

// Indexed by CFormatItem::variable. Within a test it only grows, so the numbers stored in earlier
// items stay valid until the next SetUp.
std::vector<SourceValue> g_values;
std::vector<uint32_t> g_requests;

// Looks up the entry by the item's variable number and points the engine at the field that fits
// the requested type. The pointer leads into g_values, so it holds only until that vector next
// grows; Block adds entries before a line is printed, not during it.
int32_t TestCallback(CFormatItem* item, const void** value, uint32_t requested) {
    g_requests.push_back(requested);
    if (item->variable >= g_values.size()) return 3;
    SourceValue& v = g_values[item->variable];
    // Written before the answer is checked, so an entry can change the item's type even when it
    // delivers no value.
    if (v.answeredType >= 0) item->valueType = static_cast<uint8_t>(v.answeredType);
    // Leaves *value untouched, which is how the tests produce an answer with no value behind it.
    if (v.answer != 1 || !v.deliver) return v.answer;
    switch (requested) {
        // Both floating requests get the double, unless the entry answered type 10, in which case
        // the engine is given the float.
        case 8:
        case 9:
            *value = item->valueType == 10 ? static_cast<const void*>(&v.f)
                                           : static_cast<const void*>(&v.d);
            break;
        case 11:
        case 12: *value = v.text.c_str(); break;
        // The 16-bit requests need their own field: pointing them at i32 would make the result
        // depend on byte order.
        case 2:
        case 1: *value = &v.i16; break;
        default: *value = &v.i32; break;
    }
    return 1;
}

class PrintEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        format.init();
        engine.setHandle(&format);
        CTabrixImpl::setValueCallback(&TestCallback);
        // Entry 0 is a plain default that answers 1, so an item with variable 0 is served, and the
        // items made by Block start at variable 1.
        g_values.assign(1, SourceValue{});
        g_requests.clear();
    }
    // The callback is static and outlives the fixture, so it is removed here to keep it from
    // reaching tests that do not set their own.
    void TearDown() override { CTabrixImpl::setValueCallback(nullptr); }

    // Adds a block with the text and one item per value, each item with the flags.
    CFormatBlock* Block(const std::string& text, const std::vector<SourceValue>& values,
                        int32_t flags = 0, uint8_t category = 0) {
        CFormatBlockKey key;
        // Derived from the block count, so blocks with the same text still get different keys
        // within one format.
        key.id = static_cast<uint32_t>(format.getBlockCount() + 1);
        CFormatBlock* b = nullptr;
        EXPECT_EQ(format.addBlock(b, key), 1);
        b->setText(Wide(text));
        for (const SourceValue& v : values) {
            CFormatItem item;
            // Taken before the push_back below, so it is the index the new entry is about to get.
            item.variable = static_cast<uint16_t>(g_values.size());
            item.flags = flags;
            item.unitCategory = category;
            g_values.push_back(v);
            b->addItem(item);
        }
        return b;
    }

    // The default line flag of 1 lets items with flag 16 print. The text is read back from buf,
    // which the next call overwrites.
    std::string Print(CFormatBlock* b, int32_t* result = nullptr, int32_t lineFlag = 1) {
        const int32_t r = engine.formatLine(b, buf, lineFlag);
        if (result) *result = r;
        return Narrow(buf);
    }

    static SourceValue D(double d) {
        SourceValue v;
        v.d = d;
        return v;
    }
    static SourceValue T(const std::string& t) {
        SourceValue v;
        v.text = t;
        return v;
    }
    // Fills both integer widths, since the size letter decides which one is read: %d takes i32,
    // %hd takes i16. The 16-bit copy keeps only the low half, so INT32_MIN becomes 0 there.
    static SourceValue I(int32_t i) {
        SourceValue v;
        v.i32 = i;
        v.i16 = static_cast<int16_t>(i);
        return v;
    }
    static SourceValue Missing() {
        SourceValue v;
        v.answer = 3;
        return v;
    }

    CFormat format;
    CTabrixImpl engine;
    // formatLine is given no size, so the buffer has to hold the full kLineBuffer characters,
    // terminator included.
    char16_t buf[CTabrixImpl::kLineBuffer];
};

struct DoubleCase {
    const char* fmt;
    double value;
    // Flags of the item, separate from the '-', '+', '0', ' ' and '#' written in the format text.
    int32_t flags;
    const char* expected;
};

TEST_F(PrintEngineTest, FloatingConversions) {
    // Item flag 2 cuts instead of rounding: 2.999 gives 2.99. Flag 4 also cuts, then keeps the
    // tail that fits the width: 123456.78 with %5.1f becomes 123456.7 and prints 456.7, while the
    // negative value keeps its sign and prints -56.7. Flag 8 turns the sign, so 5.0 prints -5.00.
    const DoubleCase cases[] = {
        {"%.0f", 0.5, 0, "1"},
        {"%.0f", 2.5, 0, "3"},
        {"%.15e", 3.14159265358979, 0, "3.141592653590000e+00"},
        {"%.2f", 123.456, 0, "123.46"},
        {"%g", 0.0001, 0, "0.0001"},
        {"%g", 1234567.0, 0, "1.23457e+06"},
        {"%.1f", 99.99, 0, "100.0"},
        {"%.3f", -0.0004, 0, "-0.000"},
        {"%.0f", -0.4, 0, "0"},
        {"%5.1f", 123456.78, 4, "456.7"},
        {"%5.1f", -123456.78, 4, "-56.7"},
        {"%.2f", 5.0, 8, "-5.00"},
        {"%.3g", 0.00012345, 0, "0.000123"},
        {"%.3g", 123456.0, 0, "1.23e+05"},
        {"%.14f", 1.0 / 3.0, 0, "0.33333333333000"},
        {"%#.0f", 2.5, 0, "3"},
        {"%.0e", 9.6, 0, "1e+01"},
        {"%f", 0.0, 0, "0.000000"},
        {"%e", 0.0, 0, "0.000000e+00"},
        {"%g", 0.0, 0, "0"},
        {"%#g", 0.0, 0, "0.00000"},
        {"%E", 12345.678, 0, "1.234568E+04"},
        {"%e", 1e-300, 0, "1.000000e-300"},
        {"%e", 1.5e300, 0, "1.500000e+300"},
        {"%.2e", 5e-324, 0, "4.94e-324"},
        {"%10.3f", 3.14159, 0, "     3.142"},
        {"%-10.3f|", 3.14159, 0, "3.142     |"},
        {"%010.3f", -3.14159, 0, "-00003.142"},
        {"%+.1f", 2.0, 0, "+2.0"},
        {"% .1f", 2.0, 0, " 2.0"},
        {"%.2f", 1.005, 2, "1.00"},
        {"%.2f", 2.999, 2, "2.99"},
        {"%.0f", 9.5, 0, "10"},
        {"%.3g", 999.7, 0, "1000"},
        {"%.1f", 0.15, 0, "0.2"},
        {"%.12f", 0.1, 0, "0.100000000000"},
        {"%f", 1e20, 0, "100000000000000000000.000000"},
        {"%.0f", 123456789012345678.0, 0, "123456789012345680"},
        {"%.0f", 1234567890123456789.0, 0, "1234567890123456700"},
        {"%.3f", std::nan(""), 0, "0.000"},
        {"%f", INFINITY, 0, "inf"},
        {"%f", -INFINITY, 0, "-inf"},
        {"%g", 100000.0, 0, "100000"},
        {"%g", 1e-5, 0, "1e-05"},
        {"%.20g", 0.1, 0, "0.1"},
        {"%#.3g", 1.0, 0, "1.00"},
        {"%#.0e", 3.0, 0, "3.e+00"},
    };
    for (const DoubleCase& c : cases) {
        CFormatBlock* b = Block(c.fmt, {D(c.value)}, c.flags);
        int32_t r = 0;
        EXPECT_EQ(Print(b, &r), c.expected) << c.fmt << " of " << c.value;
        EXPECT_EQ(r, 1) << c.fmt;
    }
}

// A conversion that breaks off drops what was read so far and prints the offending character:
// "x%hy" loses "%h" and keeps "y". In "a%5%.1f" the second % starts a new conversion, which still
// gets the first item. A double backslash prints one; a single one before another letter stays.
TEST_F(PrintEngineTest, StateMachinePlainCharacters) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"100%%", "100%"},
        {"a%5%.1f", "a2.0"},  // the unfinished first conversion prints nothing
        {"%X", "X"},
        {"%.f", "f"},
        {"%*d", "*d"},
        {"a\\\\b\\c", "a\\b\\c"},
        {"x%hy", "xy"},
    };
    for (const Case& c : cases) {
        CFormatBlock* b = Block(c.text, {D(2.0)});
        EXPECT_EQ(Print(b), c.expected) << c.text;
    }
}

// Cases worth knowing: the 0x prefix counts towards the width (%#6x of 255 gives two blanks and
// 0xff), zero has no prefix, %.0d of 0 prints nothing, and %.0s prints the whole text, where C
// would print none of it. %c takes the first character of a text value.
TEST_F(PrintEngineTest, IntegerTextAndCharacterConversions) {
    SourceValue neg = I(-42);
    struct Case {
        const char* text;
        SourceValue v;
        const char* expected;
    } cases[] = {
        {"%d", I(-42), "-42"},
        {"%5d|", I(42), "   42|"},
        {"%-5d|", I(42), "42   |"},
        {"%05d", I(-42), "-0042"},
        {"%05.3d", I(42), "  042"},  // a precision cancels zero padding
        {"%.0d|", I(0), "|"},
        {"%+i", I(7), "+7"},
        {"%hd", I(-5), "-5"},
        {"%x", I(255), "ff"},
        {"%#x", I(255), "0xff"},
        {"%#6x", I(255), "  0xff"},
        {"%#x", I(0), "0"},
        {"%o", I(8), "10"},
        {"%#o", I(8), "010"},
        {"%ld", I(123456), "123456"},
        {"[%s]", T("abc"), "[abc]"},
        {"[%6s]", T("abc"), "[   abc]"},
        {"[%-6s]", T("abc"), "[abc   ]"},
        {"[%.2s]", T("abcdef"), "[ab]"},
        {"[%.0s]", T("abcdef"), "[abcdef]"},
        {"[%c]", T("xyz"), "[x]"},
    };
    (void)neg;
    for (const Case& c : cases) {
        CFormatBlock* b = Block(c.text, {c.v});
        EXPECT_EQ(Print(b), c.expected) << c.text;
    }
}

// The type asked for depends on both the letter and the size: %d asks for 4, %hd for 2, %x for 3
// and %hx for 1, while %ld and %lx share 6. The two arrays are paired by index and must stay in
// step.
TEST_F(PrintEngineTest, RequestedTypes) {
    const char* specs[] = {"%c", "%s", "%d", "%hd", "%x", "%hx", "%ld", "%lx", "%f", "%lf", "%Le"};
    const uint32_t expected[] = {12, 11, 4, 2, 3, 1, 6, 6, 8, 9, 9};
    for (size_t i = 0; i < std::size(specs); ++i) {
        g_requests.clear();
        SourceValue v = I(1);
        // The request is recorded before the answer is given, so a missing value is enough here
        // and no field has to match the type.
        v.answer = 3;
        Print(Block(specs[i], {v}));
        ASSERT_EQ(g_requests.size(), 1u);
        EXPECT_EQ(g_requests[0], expected[i]) << specs[i];
    }
}

// Default texts are stored per type, and the one set under 2 also serves %d, although that
// conversion requests type 4. Width and the '+' or ' ' prefix still apply to the default, but item
// flag 32 suppresses it together with its padding.
TEST_F(PrintEngineTest, DefaultTexts) {
    format.setDefaultText(8, u"n/a", 3);
    format.setDefaultText(2, u"--", 2);
    format.setDefaultText(11, u"?", 1);
    int32_t r = 0;
    EXPECT_EQ(Print(Block("[%10.3f]", {Missing()}), &r), "[       n/a]");
    EXPECT_EQ(r, 3);
    EXPECT_EQ(Print(Block("[%+.1f]", {Missing()})), "[+n/a]");
    EXPECT_EQ(Print(Block("[% d]", {Missing()})), "[ --]");
    EXPECT_EQ(Print(Block("[%5s]", {Missing()})), "[    ?]");
    EXPECT_EQ(Print(Block("[%10.3f]", {Missing()}, 32)), "[]");

    // A format whose default texts were not set, to see the state that init leaves behind.
    CFormat fresh;
    fresh.init();
    engine.setHandle(&fresh);
    CFormatBlock* b = nullptr;
    fresh.addBlock(b, CFormatBlockKey{});
    b->setText(u"[%10.3f]");
    CFormatItem item;
    item.variable = static_cast<uint16_t>(g_values.size());
    g_values.push_back(Missing());
    b->addItem(item);
    EXPECT_EQ(Print(b), "[0000000000000000]");  // the initial default is printed whole
}

TEST_F(PrintEngineTest, ResultsAndCuts) {
    int32_t r = 0;
    // Fewer items than conversions: the line ends at the third conversion.
    EXPECT_EQ(Print(Block("%.1f;%.1f;%.1f;tail", {D(1), D(2)}), &r), "1.0;2.0;");
    // Running out of items gives the same code as a missing value.
    EXPECT_EQ(r, 3);
    // The last conversion decides the result.
    EXPECT_EQ(Print(Block("%.1f %.1f", {Missing(), D(2)}), &r), "0000000000000000 2.0");
    EXPECT_EQ(r, 1);
    // An unaccepted answer type cuts the line.
    SourceValue wrong = D(1);
    // The request is 8, and answering with the text type 11 ends the line before the conversion,
    // so the "b" after it is lost too.
    wrong.answeredType = 11;
    EXPECT_EQ(Print(Block("a%fb", {wrong}), &r), "a");
    EXPECT_EQ(r, 12);
    // A float answer is accepted for a plain floating request.
    SourceValue asFloat;
    // With type 10 the callback points at f rather than d; reading it as a double would give a
    // wrong number.
    asFloat.answeredType = 10;
    asFloat.f = 1.5f;
    EXPECT_EQ(Print(Block("%.2f", {asFloat}), &r), "1.50");
    EXPECT_EQ(r, 1);
    // Item flag 16 prints only with the line flag.
    EXPECT_EQ(Print(Block("<%5.1f>", {D(1)}, 16), &r, 0), "<>");
    EXPECT_EQ(Print(Block("<%5.1f>", {D(1)}, 16), &r, 1), "<  1.0>");
    // Without a callback nothing is served.
    CTabrixImpl::setValueCallback(nullptr);
    // The literal characters still print; only the conversion between them is empty.
    EXPECT_EQ(Print(Block("x%fy", {D(1)}), &r), "xy");
    EXPECT_EQ(r, 0);
    // A null block and a null buffer are both refused with 13.
    EXPECT_EQ(engine.formatLine(nullptr, buf, 1), 13);
    EXPECT_EQ(engine.formatLine(Block("x", {}), nullptr, 1), 13);
}

// An answer without a value is never read through the out pointer.
TEST_F(PrintEngineTest, AnswerWithoutValueIsNotRead) {
    // The width is still honoured for an answer of 0: %5.1f leaves five blanks, while %s and %d
    // have no width and leave nothing.
    SourceValue notServed = D(1);
    notServed.answer = 0;
    int32_t r = 0;
    EXPECT_EQ(Print(Block("[%5.1f][%s][%d]", {notServed, notServed, notServed}), &r),
              "[     ][][]");
    EXPECT_EQ(r, 0);
    SourceValue noPointer = D(1);
    // The callback returns 1 here without setting the pointer, and the engine has to report 0 for
    // it.
    noPointer.deliver = false;
    EXPECT_EQ(Print(Block("[%f]", {noPointer}), &r), "[]");
    EXPECT_EQ(r, 0);
}

TEST_F(PrintEngineTest, WidthAndPrecisionBounds) {
    int32_t r = 0;
    // A padding count above 32767 is a format error, not an overflow.
    EXPECT_EQ(Print(Block("a%40000.1fb", {D(1)}), &r), "a");
    EXPECT_EQ(r, 19);
    // Twenty nines do not fit in 64 bits, so the width must be bounded while its digits are being
    // read.
    Print(Block("%99999999999999999999d", {I(1)}), &r);
    EXPECT_EQ(r, 19);
    // 32767 blanks fit the count but not the line: the line is cut at its end.
    std::string line = Print(Block("%32770.1f", {D(1)}), &r);
    EXPECT_EQ(r, 1);
    // The last place in the buffer belongs to the terminator.
    EXPECT_EQ(line.size(), CTabrixImpl::kLineBuffer - 1);
    // A precision beyond the conversion buffer is refused.
    Print(Block("%.5000f", {D(1)}), &r);
    EXPECT_EQ(r, 19);
    Print(Block("%.5000d", {I(1)}), &r);
    EXPECT_EQ(r, 19);
    // A long text is cut at the line's end.
    line = Print(Block("%1500s%1500s", {T(std::string(1500, 'x')), T(std::string(1500, 'y'))}), &r);
    EXPECT_EQ(line.size(), CTabrixImpl::kLineBuffer - 1);
    EXPECT_EQ(r, 1);
    // Cut-to-tail of a text.
    EXPECT_EQ(Print(Block("%4s", {T("abcdef")}, 4)), "cdef");
}

// The limits of checkBlock against the engine itself: at each conversion's widest width and
// largest precision every value prints (never 19), and one beyond fails for some value, so
// the limits are neither loose nor too strict. Values: the extremes of each kind.
TEST_F(PrintEngineTest, CheckedLimitsAreTheEnginesOwn) {
    const std::vector<SourceValue> doubles = {D(0), D(-0.0), D(1e-300), D(0.00012345), D(9.5), D(-9.99999999999e307),
                                              D(1.7976931348623157e308), D(-1.7976931348623157e308)};
    const std::vector<SourceValue> integers = {I(0), I(-1), I(INT32_MIN), I(INT32_MAX)};
    const std::vector<SourceValue> texts = {T(""), T("x"), T(std::string(1927, 't'))};
    const struct {
        const char* conversion;   // the letters after the width and precision
        const std::vector<SourceValue>* values;
        int32_t flags;
    } rows[] = {
        {"f", &doubles, 0},  {"lf", &doubles, 0}, {"e", &doubles, 0},  {"E", &doubles, 0},
        {"g", &doubles, 0},  {"#g", &doubles, 0}, {"f", &doubles, kItemCut},
        {"d", &integers, 0}, {"hd", &integers, 0}, {"i", &integers, 0}, {"o", &integers, 0},
        {"#o", &integers, 0}, {"x", &integers, 0}, {"#x", &integers, 0},
        {"s", &texts, 0},    {"s", &texts, kItemCutKeepTail}, {"c", &texts, 0},
    };
    for (const auto& row : rows) {
        format.init();  // room for the row's blocks
        const std::string c(row.conversion);
        // The letter comes last; anything before it is either the '#' flag or a size letter. So
        // "#g" splits into flag and letter, and "lf" into size and letter.
        const char16_t letter = static_cast<char16_t>(c.back());
        const std::string flags = c.size() > 1 && c[0] == '#' ? "#" : "";
        const std::string size = c.size() > 1 && c[0] != '#' ? c.substr(0, 1) : "";
        // INT64_MAX means that the letter has no precision limit. Such rows are printed with a
        // precision of 3000 instead.
        const int64_t precision = CTabrixImpl::maxPrecision(letter);
        const bool bounded = precision != INT64_MAX;
        auto text = [&](int64_t w, int64_t p) {
            return "%" + flags + std::to_string(w) + "." + std::to_string(bounded ? p : 3000) + size + std::string(1, c.back());
        };
        // Gives 19 as soon as one value of the row fails, and 1 otherwise. Other result codes are
        // not told apart, since only the format error matters here.
        auto worst = [&](const std::string& t) {
            int32_t r = 1;
            for (const SourceValue& v : *row.values) {
                int32_t got = 0;
                Print(Block(t, {v}, row.flags), &got);
                if (got == 19) r = 19;
            }
            return r;
        };
        SCOPED_TRACE(text(CTabrixImpl::kMaxWidth, precision));
        const std::string widest = text(CTabrixImpl::kMaxWidth, precision);
        // The check reads the text, not the value; D(0) is there only so that the conversion has
        // an item and is counted.
        EXPECT_EQ(CTabrixImpl::checkBlock(*Block(widest, {D(0)})), 1);
        EXPECT_EQ(worst(widest), 1);
        // A width one beyond is refused (an empty text would overflow the padding count),
        // and a precision one beyond fails for some value.
        const std::string wider = text(CTabrixImpl::kMaxWidth + 1, precision);
        EXPECT_EQ(CTabrixImpl::checkBlock(*Block(wider, {D(0)})), 19);
        // With the empty text the whole width becomes padding, so the engine itself must fail
        // here. Other conversions may print characters that bring the count back within its limit.
        if (c.back() == 's') EXPECT_EQ(worst(wider), 19);
        // Has to come before the next line: adding one to INT64_MAX would overflow.
        if (!bounded) continue;
        const std::string finer = text(1, precision + 1);
        // On refusal the optional argument receives the offending conversion exactly as written,
        // from the % to the letter.
        std::u16string refused;
        EXPECT_EQ(CTabrixImpl::checkBlock(*Block(finer, {D(0)}), &refused), 19);
        EXPECT_EQ(refused, Wide(finer));
        EXPECT_EQ(worst(finer), 19);
    }
    // Only conversions that have an item count: the line ends at the first that has none.
    format.init();
    // There is one item for two conversions, so the excessive width in the second is never
    // reached; with the order turned round below, it is.
    EXPECT_EQ(CTabrixImpl::checkBlock(*Block("%d %99999d", {I(1)})), 1);
    EXPECT_EQ(CTabrixImpl::checkBlock(*Block("%99999d %d", {I(1)})), 19);
    EXPECT_EQ(CTabrixImpl::checkBlock(*Block("100%% %%99999d", {})), 1);
}

// Within a category an unknown letter or 0 falls back to its first code, such as 10 for 'X' in
// category 1. Categories 0 and 7 give code 0 whatever the letter.
TEST_F(PrintEngineTest, UnitCodesResolvedFromLetters) {
    struct Case {
        uint8_t category;
        char16_t letter;
        uint8_t code;
    } cases[] = {
        {1, u'R', 10}, {1, u'G', 11}, {1, u'S', 12}, {1, u'D', 13}, {1, u'M', 14}, {1, u'X', 10},
        {1, 0, 10},    {2, u'M', 20}, {2, u'F', 21}, {2, u'S', 22}, {2, u'X', 20}, {3, u'C', 30},
        {3, u'L', 31}, {3, u'F', 32}, {3, u'Q', 30}, {4, u'B', 40}, {4, u'T', 41}, {4, u'H', 42},
        {4, u'I', 43}, {4, u'Z', 40}, {0, u'R', 0},  {7, u'R', 0},
    };
    for (const Case& c : cases) {
        // The code is resolved while printing, so the letter must be set before Print. Each case
        // also needs its own block, because an item keeps the code it once got.
        format.setUnitLetter(c.category, c.letter);
        CFormatBlock* b = Block("%f", {D(1)}, 0, c.category);
        Print(b);
        CFormatItem* item = nullptr;
        ASSERT_EQ(b->getItem(0, item), 1);
        EXPECT_EQ(item->unitCode, c.code) << int(c.category) << " " << char(c.letter);
        EXPECT_EQ(item->valueType, 8);
    }
    // The initial letters give 10, 20, 30 and 41; a resolved code stays.
    CFormat fresh;
    fresh.init();
    engine.setHandle(&fresh);
    const uint8_t initial[] = {10, 20, 30, 41};
    for (uint8_t cat = 1; cat <= 4; ++cat) {
        CFormatBlock* b = nullptr;
        fresh.addBlock(b, CFormatBlockKey{});
        b->setText(u"%f");
        CFormatItem item;
        item.unitCategory = cat;
        // Uses the entry SetUp put at 0, which answers 1, so nothing has to be added to g_values.
        item.variable = 0;
        b->addItem(item);
        engine.formatLine(b, buf, 1);
        // An unknown letter would resolve to the category's first code. Category 4 shows the
        // difference: its initial code is 41, and resolving again would give 40.
        fresh.setUnitLetter(cat, u'Q');
        engine.formatLine(b, buf, 1);
        CFormatItem* got = nullptr;
        b->getItem(0, got);
        EXPECT_EQ(got->unitCode, initial[cat - 1]);
    }
}

TEST(PrintEngineSetup, HandleAndAdaptor) {
    CTabrixImpl engine;
    EXPECT_EQ(engine.setHandle(nullptr), 13);
    EXPECT_EQ(Adaptor7400C::Instance().setFormat(nullptr), 13);
    CFormat f;
    EXPECT_EQ(engine.setHandle(&f), 1);
    // setHandle also hands the format to the single shared adaptor, so the last engine to set a
    // handle decides which format the adaptor sees.
    EXPECT_EQ(Adaptor7400C::Instance().getFormat(), &f);
    EXPECT_EQ(CTabrixImpl::setValueCallback(nullptr), 1);
    CFormatItem item;
    const void* v = nullptr;
    // With the callback removed, the adaptor answers 0, the same code as a value that is not
    // served.
    EXPECT_EQ(Adaptor7400C::Instance().getValue(&item, &v, 8), 0);
}

// formatDouble against C's %.*e for values whose 12 significant digits are exact.
TEST(FormatDouble, AgreesWithCWithinTwelveDigits) {
    // A fixed seed, so a failing value comes up again on each run.
    uint64_t state = 12345;
    auto next = [&state]() {
        // Unsigned arithmetic wraps by definition, which this generator relies on. Its low bits
        // repeat with short periods, so they are shifted out.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 11;
    };
    for (int i = 0; i < 2000; ++i) {
        // A 10-digit mantissa with a random exponent: rounding to 8 digits is then decided
        // far from any tie.
        const double mant = 1.0 + static_cast<double>(next() % 9000000000ull) / 1e9;
        const int ex = static_cast<int>(next() % 200) - 100;
        const double v = mant * std::pow(10.0, ex);
        char16_t out[64];
        ASSERT_TRUE(formatDouble(v, out, 64, 'e', 6, false, false, false, false));
        char ref[64];
        std::snprintf(ref, sizeof ref, "%.6e", v);
        // Skip the rare case where the 8th digit sits at a rounding tie in binary.
        char ref9[64];
        std::snprintf(ref9, sizeof ref9, "%.9e", v);
        // In "1.234567500e+05" positions 8 to 10 hold the seventh to ninth decimals, here "500".
        // They decide how the sixth decimal rounds, and near one half the two formatters may
        // rightly differ.
        const std::string tail(ref9 + 8, ref9 + 11);
        if (tail == "500" || tail == "499") continue;
        EXPECT_EQ(Narrow(out), ref) << ref9;
    }
}

}  // namespace

namespace {

// Random block texts over the characters of the state machine, printed with extreme
// values of every kind: every result is an engine code and nothing leaves the buffers.
TEST_F(PrintEngineTest, RandomTexts) {
    // The % is repeated so that it is drawn more often and more of the texts contain conversions.
    const char alphabet[] = "%%%.-+# 0123456789hlLcdioxeEfgs\\aX*";
    const double extremes[] = {0.0, -0.0, 1e308, -1e308, 5e-324, 0.5, 9.5, 99999.99999,
                               std::nan(""), INFINITY, -INFINITY, 123456789.123456789};
    uint64_t state = 42;
    auto rnd = [&state](uint64_t n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The shift leaves 31 bits, so results stay below 2^31 even for the largest n used here.
        return (state >> 33) % n;
    };
    for (int iter = 0; iter < 4000; ++iter) {
        std::string text;
        const size_t len = rnd(40);
        // The -1 leaves out the terminating zero of the array, which would otherwise end the text
        // early.
        for (size_t i = 0; i < len; ++i) text.push_back(alphabet[rnd(sizeof alphabet - 1)]);
        std::vector<SourceValue> values;
        const size_t items = rnd(5);
        for (size_t i = 0; i < items; ++i) {
            SourceValue v;
            v.d = extremes[rnd(std::size(extremes))];
            // The drawn number is at most 2^31 - 1, so it fits an int32_t and can be negated
            // without overflow.
            v.i32 = static_cast<int32_t>(rnd(1u << 31)) * (rnd(2) ? -1 : 1);
            v.i16 = static_cast<int16_t>(v.i32);
            v.text = std::string(rnd(300), 't');
            // Half of the draws spoil the value: missing, not served, or served without a pointer.
            // The other half deliver it.
            switch (rnd(6)) {
                case 0: v.answer = 3; break;
                case 1: v.answer = 0; break;
                case 2: v.deliver = false; break;
                default: break;
            }
            values.push_back(v);
        }
        // 0 to 63 covers every combination of the item flags 1 to 32.
        CFormatBlock* b = Block(text, values, static_cast<int32_t>(rnd(64)), static_cast<uint8_t>(rnd(6)));
        int32_t r = 0;
        const std::string out = Print(b, &r, static_cast<int32_t>(rnd(2)));
        // 13 is not among the allowed codes because the block and the buffer are never null here.
        ASSERT_TRUE(r == 0 || r == 1 || r == 3 || r == 12 || r == 19) << text << " " << r;
        ASSERT_LT(out.size(), CTabrixImpl::kLineBuffer);
        // Emptied before the format is full, so that addBlock in Block keeps succeeding. g_values
        // is not cleared, but 4000 rounds of at most four items stay well within the 16-bit
        // variable number.
        if (format.getBlockCount() >= CFormat::kMaxBlocks - 1) format.init();
    }
}

}  // namespace
