// The reference-counted wide string and the narrow/wide conversions.
#include "Bss_Uti/BSS_UTI_String.h"

#include "BSS_TestLogCapture.h"

#include <boost/numeric/conversion/cast.hpp>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using BSS::UTI::StringC;
using BSS::UTI::StringRepC;

namespace {

std::u16string Units(size_t n, char16_t first = u'a') {
    std::u16string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(first + i % 26));
    return s;
}

uint32_t EmptyCount() { return StringC::SharedEmptyRep()->refCount.load(); }

// Constructed before the empty representation exists, so destroyed after its exit handler
// ran: the handler must leave it valid for this last release (the sanitizer build checks).
StringC g_outlivesTheExitHandler(u"a global text");

}  // namespace

TEST(String, GlobalStringSharingTheEmptyRepresentationOutlivesItsExitHandler) {
    g_outlivesTheExitHandler.Empty();
    EXPECT_EQ(g_outlivesTheExitHandler.GetRep(), StringC::SharedEmptyRep());
}

TEST(String, EveryEmptyValueSharesOneRepresentation) {
    const StringRepC* empty = StringC::SharedEmptyRep();
    ASSERT_NE(empty, nullptr);
    const uint32_t before = EmptyCount();
    {
        StringC a;
        StringC b(static_cast<const char16_t*>(nullptr));
        StringC c(u"");
        StringC d(static_cast<const char*>(nullptr));
        StringC e("");
        StringC f(std::string{});
        StringC g(u"text");
        g.Empty();
        StringC h(u"x");
        h = static_cast<const char16_t*>(nullptr);
        for (const StringC* s : {&a, &b, &c, &d, &e, &f, &g, &h}) {
            EXPECT_EQ(s->GetRep(), empty);
            EXPECT_TRUE(s->IsEmpty());
            EXPECT_EQ(s->GetLength(), 0);
        }
        EXPECT_EQ(EmptyCount(), before + 8);
        StringC copy(a);
        EXPECT_EQ(EmptyCount(), before + 9);
        // Empty on an empty string changes nothing.
        copy.Empty();
        EXPECT_EQ(EmptyCount(), before + 9);
    }
    EXPECT_EQ(EmptyCount(), before);
    // A narrow assignment leaves an empty text in a representation of its own.
    StringC n;
    n = "";
    EXPECT_NE(n.GetRep(), empty);
    EXPECT_EQ(n.GetRefCount(), 1u);
    EXPECT_TRUE(n.IsEmpty());
    EXPECT_EQ(EmptyCount(), before);
}

TEST(String, InlineUpTo15UnitsThenHeap) {
    struct Case {
        size_t units;
        bool isInline;
        uint32_t capacity;
    };
    for (const Case& c : {Case{1, true, 0}, Case{15, true, 0}, Case{16, false, 17}, Case{40, false, 41}}) {
        const std::u16string text = Units(c.units);
        StringC s(text.c_str());
        EXPECT_EQ(s.IsInline(), c.isInline) << c.units;
        EXPECT_EQ(s.GetCapacity(), c.capacity) << c.units;
        EXPECT_EQ(s.GetLength(), static_cast<int32_t>(c.units));
        EXPECT_EQ(std::u16string(s.c_str()), text);
    }
    // Narrow texts are widened by zero extension, room strlen + 1.
    StringC n("\xE9t\xE9");
    EXPECT_EQ(std::u16string(n.c_str()), u"\u00E9t\u00E9");
    StringC n15("abcdefghijklmno");
    EXPECT_FALSE(n15.IsInline());
    EXPECT_EQ(n15.GetCapacity(), 16u);
    StringC fromStd(std::string("ab\0cd", 5));
    EXPECT_EQ(std::u16string(fromStd.c_str()), u"ab");
}

TEST(String, CopyOnWriteLeavesSharersUnchanged) {
    const std::u16string longText = Units(20);
    StringC a(longText.c_str());
    StringC b(a);
    EXPECT_EQ(a.GetRep(), b.GetRep());
    EXPECT_EQ(a.GetRefCount(), 2u);

    // Assigning to a shared string builds a new representation.
    b = u"other";
    EXPECT_NE(a.GetRep(), b.GetRep());
    EXPECT_EQ(std::u16string(a.c_str()), longText);
    EXPECT_EQ(a.GetRefCount(), 1u);

    // An unshared string with room reuses its buffer.
    const StringRepC* rep = a.GetRep();
    const char16_t* buffer = a.c_str();
    a = u"shorter text";
    EXPECT_EQ(a.GetRep(), rep);
    EXPECT_EQ(a.c_str(), buffer);
    EXPECT_EQ(std::u16string(a.c_str()), u"shorter text");
    // ... also from a part of its own text.
    a = a.c_str() + 8;
    EXPECT_EQ(std::u16string(a.c_str()), u"text");
    // Too long for it: a new representation.
    a = longText.c_str();
    a = (longText + u"more").c_str();
    EXPECT_EQ(a.GetCapacity(), 25u);

    // operator+= on a shared string.
    StringC c(u"abc");
    StringC d(c);
    d += u"def";
    EXPECT_EQ(std::u16string(c.c_str()), u"abc");
    EXPECT_EQ(std::u16string(d.c_str()), u"abcdef");
    EXPECT_EQ(c.GetRefCount(), 1u);
    d += static_cast<const char16_t*>(nullptr);
    EXPECT_EQ(std::u16string(d.c_str()), u"abcdef");
    d += d;
    EXPECT_EQ(std::u16string(d.c_str()), u"abcdefabcdef");
    const StringC e = c + d;
    EXPECT_EQ(std::u16string(e.c_str()), u"abcabcdefabcdef");
    EXPECT_EQ(std::u16string(c.c_str()), u"abc");

    // MakeUnique and Reserve.
    StringC f(c);
    f.MakeUnique();
    EXPECT_NE(f.GetRep(), c.GetRep());
    EXPECT_EQ(std::u16string(f.c_str()), u"abc");
    const StringRepC* frep = f.GetRep();
    f.Reserve(10);
    EXPECT_EQ(f.GetRep(), frep);
    EXPECT_TRUE(f.IsEmpty());
    f.Reserve(100);
    EXPECT_EQ(f.GetCapacity(), 100u);
    StringC g(c);
    g.Reserve(2);
    EXPECT_NE(g.GetRep(), c.GetRep());
    EXPECT_EQ(std::u16string(c.c_str()), u"abc");

    // Self-assignment and assignment between sharers.
    StringC& alias = g;
    g = alias;
    EXPECT_EQ(g.GetRefCount(), 1u);
    StringC h(c);
    h = c;
    EXPECT_EQ(c.GetRefCount(), 2u);
}

TEST(String, Truncate) {
    // Entity names: 40 units cut to 32 ending in "...".
    const std::u16string forty = Units(40, u'A');
    StringC name(forty.c_str());
    StringC sharer(name);
    name.Truncate(32, u"...");
    EXPECT_EQ(std::u16string(name.c_str()), forty.substr(0, 29) + u"...");
    EXPECT_EQ(std::u16string(sharer.c_str()), forty) << "a sharer changed";

    struct Case {
        int32_t n;
        const char16_t* tail;
        const char16_t* expect;
    };
    const Case cases[] = {
        {10, u"...", u"ABCDEFGHIJ"},  // not shorter than n: unchanged
        {32, u"...", u"ABCDEFGHIJ"},
        {-1, u"...", u"ABCDEFGHIJ"},  // negative: unchanged
        {9, u"...", u"ABCDEF..."},
        {4, u"...", u"A..."},
        {3, u"...", u"ABC"},          // tail not shorter than n: only cut
        {2, u"...", u"AB"},
        {5, nullptr, u"ABCDE"},
        {5, u"", u"ABCDE"},
        {0, u"...", u""},
    };
    for (const Case& c : cases) {
        StringC s(u"ABCDEFGHIJ");
        s.Truncate(c.n, c.tail);
        EXPECT_EQ(std::u16string(s.c_str()), c.expect) << c.n;
    }
    // The tail may be a part of the string itself.
    StringC self(u"0123456789abcdefXYZ");
    self.Truncate(8, self.c_str() + 16);
    EXPECT_EQ(std::u16string(self.c_str()), u"01234XYZ");
}

TEST(String, FormatGrowsToTheLimitThenAsserts) {
    CaptureOutput out{0};
    ScopedOutput scope{"SystemErrorLogger", 0, &out};
    StringC s;
    EXPECT_EQ(s.Format(u"%d", 42), 2);
    EXPECT_EQ(std::u16string(s.c_str()), u"42");

    // Width w of "%*d" with 1 gives exactly w units. 511 fits the stack buffer with its NUL,
    // 512 goes to the first heap buffer, 65,535 to the last one.
    for (int w : {511, 512, 1023, 1024, 65535}) {
        EXPECT_EQ(s.Format(u"%*d", w, 1), w);
        EXPECT_EQ(s.GetLength(), w);
        EXPECT_EQ(s.c_str()[w - 1], u'1');
        EXPECT_EQ(s.c_str()[0], u' ');
    }
    EXPECT_TRUE(out.Take().empty());

    s = u"kept";
    for (int w : {65536, 200000}) {
        EXPECT_EQ(s.Format(u"%*d", w, 1), 0);
        EXPECT_EQ(std::u16string(s.c_str()), u"kept");
        const auto lines = out.Take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].first, "<<ASSERT at BSS_UTI_String(628): iDynamicSize < (100 * 1024)>>\n");
        EXPECT_EQ(lines[0].second, 6);
    }
    // An empty result is a success of 0 units.
    EXPECT_EQ(s.Format(u"%s", u""), 0);
    EXPECT_TRUE(s.IsEmpty());
}

namespace {
struct Provider : BSS::UTI::TextProviderI {
    const char16_t* GetText(int32_t module, uint32_t token) override {
        if (module != 7) return nullptr;
        return token == 1 ? u"" : u"Loaded text";
    }
};
struct ProviderScope {
    explicit ProviderScope(BSS::UTI::TextProviderI* p) { BSS::UTI::SetTextProvider(p); }
    ~ProviderScope() { BSS::UTI::SetTextProvider(nullptr); }
};
}  // namespace

TEST(String, LoadTxt) {
    // No provider: empty, sharing the empty representation, false.
    StringC s(u"before");
    EXPECT_FALSE(s.LoadTxt(1, 2));
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetRep(), StringC::SharedEmptyRep());
    StringC byToken(3, 4);
    EXPECT_TRUE(byToken.IsEmpty());

    Provider provider;
    ProviderScope scope(&provider);
    EXPECT_TRUE(s.LoadTxt(7, 300));
    EXPECT_EQ(std::u16string(s.c_str()), u"Loaded text");
    EXPECT_EQ(s.GetTextModule(), 7);
    EXPECT_EQ(s.GetTextToken(), 300);
    EXPECT_FALSE(s.LoadTxt(8, 300));
    EXPECT_TRUE(s.IsEmpty());
    // An empty loaded text is marked in a representation of its own, never in the shared one.
    EXPECT_TRUE(s.LoadTxt(7, 1));
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_NE(s.GetRep(), StringC::SharedEmptyRep());
    EXPECT_EQ(s.GetTextModule(), 7);
    EXPECT_EQ(StringC().GetTextModule(), 0);
    EXPECT_EQ(StringC().GetTextToken(), StringRepC::kNoToken);
    // A token beyond 16 bits overflows.
    EXPECT_THROW(s.LoadTxt(7, 65536), boost::numeric::positive_overflow);
    EXPECT_THROW(StringC(7, 70000), boost::numeric::positive_overflow);
    StringC ok(7, 65535);
    EXPECT_EQ(ok.GetTextToken(), 65535);
}

TEST(String, CountIsSafeAcrossThreads) {
    const StringC shared(u"a text that lives on the heap");
    const uint32_t emptyBefore = EmptyCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i) {
                StringC copy(shared);
                StringC empty;
                StringC other(copy);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(shared.GetRefCount(), 1u);
    EXPECT_EQ(EmptyCount(), emptyBefore);
}

TEST(StringConversions, WidenNarrowAnsi) {
    char16_t w[16];
    BSS::UTI::WidenString(w, "a\xE9\xFF");
    EXPECT_EQ(std::u16string(w), u"a\u00E9\u00FF");
    BSS::UTI::WidenString(w, nullptr);
    EXPECT_EQ(w[0], 0);

    struct NCase {
        size_t n;
        const char16_t* expect;
    };
    for (const NCase& c : {NCase{1, u""}, NCase{3, u"ab"}, NCase{5, u"abcd"}, NCase{16, u"abcdef"}}) {
        std::fill(std::begin(w), std::end(w), u'#');
        BSS::UTI::WidenStringN(w, c.n, "abcdef");
        EXPECT_EQ(std::u16string(w), c.expect) << c.n;
        if (c.n < 7) {
            EXPECT_EQ(w[c.n], u'#') << c.n;
        }
    }
    w[0] = u'#';
    BSS::UTI::WidenStringN(w, 0, "abc");
    EXPECT_EQ(w[0], u'#');

    char n[16];
    BSS::UTI::NarrowString(n, u"a\u00E9\u20ACb");
    EXPECT_STREQ(n, "a\xE9 b");
    BSS::UTI::NarrowString(n, nullptr);
    EXPECT_STREQ(n, "");

    // ANSI is Latin-1: bytes widen, units above 255 become '?'; the last unit or byte of the
    // buffer is always NUL and a text that does not fit is cut.
    BSS::UTI::AnsiToWide(w, "\xC4rger", 16);
    EXPECT_EQ(std::u16string(w), u"\u00C4rger");
    std::fill(std::begin(w), std::end(w), u'#');
    BSS::UTI::AnsiToWide(w, "abcdef", 4);
    EXPECT_EQ(std::u16string(w), u"abc");
    EXPECT_EQ(w[4], u'#');
    BSS::UTI::WideToAnsi(u"\u00C4\u20AC\u0100z", n, 16);
    EXPECT_STREQ(n, "\xC4??z");
    std::fill(std::begin(n), std::end(n), '#');
    BSS::UTI::WideToAnsi(u"abcdef", n, 3);
    EXPECT_STREQ(n, "ab");
    EXPECT_EQ(n[3], '#');
    n[0] = '#';
    BSS::UTI::WideToAnsi(u"abc", n, 0);
    BSS::UTI::AnsiToWide(w, "abc", 0);
    EXPECT_EQ(n[0], '#');
}

TEST(StringConversions, ComparisonsAndCopies) {
    using namespace BSS::UTI;
    EXPECT_EQ(stricmp("Hello", "hELLO"), 0);
    EXPECT_EQ(stricmp("abc", "ABD"), -1);
    EXPECT_EQ(stricmp("abd", "ABC"), 1);
    EXPECT_EQ(stricmp("ab", "abc"), -1);
    EXPECT_EQ(stricmp("\xC4", "\xE4"), -1);  // ASCII folding only
    EXPECT_EQ(BSS::UTI::wcscmp(u"abc", u"abc"), 0);
    EXPECT_EQ(BSS::UTI::wcscmp(u"\uFFFF", u"a"), 1);  // unsigned units
    EXPECT_EQ(BSS::UTI::wcscmp(u"ab", u"abc"), -1);
    EXPECT_EQ(BSS::UTI::wcslen(u"abc"), 3u);

    char16_t buf[12];
    BSS::UTI::wcscpy(buf, u"ab");
    BSS::UTI::wcscat(buf, u"cd");
    EXPECT_EQ(std::u16string(buf), u"abcd");
    std::fill(std::begin(buf), std::end(buf), u'#');
    BSS::UTI::wcsncpy(buf, u"abcdef", 3);
    EXPECT_EQ(std::u16string(buf, 4), u"abc#");  // no NUL after n units
    BSS::UTI::wcsncpy(buf, u"xy", 6);
    EXPECT_EQ(std::u16string(buf, 4), std::u16string(u"xy\0#", 4));  // stops after the NUL
    std::fill(std::begin(buf), std::end(buf), u'#');
    CopyWideN(buf, u"abcdef", 3);
    EXPECT_EQ(std::u16string(buf), u"abc");
    CopyWideN(buf, u"ab", 5);
    EXPECT_EQ(std::u16string(buf), u"ab");
}
