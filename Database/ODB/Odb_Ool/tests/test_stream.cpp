// Object streams: golden bytes of the value format, growth, bounds.
#include <gtest/gtest.h>

#include <boost/numeric/conversion/cast.hpp>
#include <functional>
#include <string>
#include <vector>

#include "ODM_DbError.h"
#include "ODM_Stream.h"
#include "testsupport/ODM_TestErrors.h"

using namespace ODM;
using ODM::TEST::codeOf;

namespace {
// Copies up to the write position only, because the buffer's capacity is usually larger than what
// was written.
std::vector<uint8_t> bytes(const OutStreamC& s) {
    return std::vector<uint8_t>(s.getBuffer(), s.getBuffer() + s.getPosition());
}
}  // namespace

// Numbers go out low byte first, so 500 (0x01F4) becomes F4 01. Booleans are the characters "1"
// and "0". Texts carry a 16-bit count and no terminator; for wide text it counts characters, so
// two take four bytes after it. A std::string keeps its embedded zero, and write() adds no count
// at all.
TEST(OutStream, GoldenBytes) {
    struct CaseT {
        std::function<void(OutStreamC&)> write;
        std::vector<uint8_t> expected;
    } cases[] = {
        {[](OutStreamC& s) { s.put(uint16_t{500}); }, {0xF4, 0x01}},
        {[](OutStreamC& s) { s.put(1.5); }, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
        {[](OutStreamC& s) { s.put(true).put(false); }, {0x31, 0x30}},
        {[](OutStreamC& s) { s.put("abc"); }, {3, 0, 'a', 'b', 'c'}},
        {[](OutStreamC& s) { s.put(u"ab"); }, {2, 0, 'a', 0, 'b', 0}},
        {[](OutStreamC& s) { s.put(std::string("a\0b", 3)); }, {3, 0, 'a', 0, 'b'}},
        {[](OutStreamC& s) { s.put(int32_t{-2}).put(1.0f); }, {0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0x80, 0x3F}},
        {[](OutStreamC& s) { s.write("xyz", 3); }, {'x', 'y', 'z'}},
    };
    for (auto& c : cases) {
        OutStreamC s;
        c.write(s);
        EXPECT_EQ(bytes(s), c.expected);
    }
}

TEST(OutStream, GrowsInStepsOf1024AndRefusesLongTexts) {
    OutStreamC s;
    EXPECT_EQ(s.getCapacity(), 1024);
    // The 1025th byte is the first that does not fit into 1024, so exactly one growth step
    // follows.
    for (int i = 0; i < 1025; ++i) s.put(uint8_t(i));
    EXPECT_EQ(s.getCapacity(), 2048);
    EXPECT_EQ(s.getPosition(), 1025);
    // The 16-bit count ends at 65535. One character more must fail before the count is written, or
    // a reader would meet a count without its text.
    const std::string tooLong(65536, 'a');
    EXPECT_THROW(s.put(tooLong), boost::numeric::positive_overflow);
    EXPECT_EQ(s.getPosition(), 1025);  // nothing written
    s.put(std::string(65535, 'b'));
    EXPECT_EQ(s.getPosition(), 1025 + 2 + 65535);
}

TEST(OutStream, CallersBufferDropsWhatDoesNotFit) {
    uint8_t buf[3] = {0xEE, 0xEE, 0xEE};
    OutStreamC s(buf, 3);
    // The second value needs two bytes where one is left, so it is dropped whole and not split.
    // The stream stays usable: the single byte after it still takes the last place.
    s.put(uint16_t{0x0102}).put(uint16_t{0x0304}).put(uint8_t{9});
    EXPECT_EQ(s.getPosition(), 3);
    EXPECT_EQ(buf[0], 0x02);
    EXPECT_EQ(buf[1], 0x01);
    EXPECT_EQ(buf[2], 9);
    // The size arrives as a 64-bit number and is narrowed with a range check, so 2^40 raises an
    // error in either direction instead of wrapping to a small size.
    EXPECT_THROW(OutStreamC(buf, int64_t{1} << 40), boost::numeric::positive_overflow);
    EXPECT_THROW(OutStreamC(buf, -(int64_t{1} << 40)), boost::numeric::negative_overflow);
}

TEST(InStream, ReadsValuesAndRaises30006AtTheEnd) {
    const uint8_t data[] = {0xF4, 0x01, 0x30, 0x00, 3, 0, 'a', 0, 'b', 2, 0, 'a', 0, 'b', 0};
    InStreamC in(data, sizeof data);
    EXPECT_TRUE(in.good());
    uint16_t u = 0;
    // Each starts as the opposite of what is expected, so a read that stores nothing would fail
    // the checks.
    bool b1 = true, b2 = false;
    std::string t;
    char16_t* w = nullptr;
    in >> u >> b1 >> b2 >> t;
    EXPECT_EQ(u, 500);
    EXPECT_FALSE(b1);
    EXPECT_TRUE(b2);  // any byte but "0" reads as true
    // The count of 3 consumes all three bytes, but the text ends at the embedded zero. The wide
    // text read next only comes out right if the "b" was consumed.
    EXPECT_EQ(t, "a");
    in.get(w);
    EXPECT_EQ(std::u16string(w), u"ab");
    // The stream allocates the array for wide text and the caller has to free it with delete[].
    delete[] w;
    EXPECT_EQ(in.get(), -1);

    const uint8_t three[] = {1, 2, 3};
    InStreamC short3(three, 3);
    uint32_t v = 0;
    EXPECT_EQ(codeOf([&] { short3.get(v); }), 30006);
    // A failed read still uses up the bytes that were there: four were wanted, and the position
    // ends at 3.
    EXPECT_EQ(short3.rdbuf()->tell(), 3);

    // The cases run short in different places: no byte at all, a count of 5 with one character
    // behind it, a raw read of 2 from 1, and a wide character with only half its bytes.
    struct CaseT {
        std::vector<uint8_t> data;
        std::function<void(InStreamC&)> read;
        const char* extra;
    } cases[] = {
        {{}, [](InStreamC& s) { bool b; s.get(b); }, "template<> void InStreamC::get(d_Boolean&)\nReached end of stream\n"},
        {{5, 0, 'a'}, [](InStreamC& s) { std::string x; s.get(x); }, "template<> void InStreamC::get(string&)\nReached end of stream\n"},
        {{'a'}, [](InStreamC& s) { char b[3]; s.read(b, 2); }, "InStream::read(char*, unsigned short)\n"},
        {{1, 0, 0}, [](InStreamC& s) { char16_t* p = nullptr; s.get(p); }, "template<class T>void InStreamC::get(T& i_T)\n"},
    };
    for (auto& c : cases) {
        InStreamC s(c.data.data(), static_cast<uint32_t>(c.data.size()));
        try {
            c.read(s);
            // Records the missing error without leaving the test, so the remaining cases still
            // run.
            ADD_FAILURE();
        } catch (const DbErrorC& e) {
            EXPECT_EQ(e.getCode(), 30006);
            EXPECT_NE(std::string(e.what()).find(c.extra), std::string::npos) << e.what();
        }
    }
}

TEST(InStream, WindowAndPeeks) {
    const uint8_t data[] = {7, 8, 0x34, 0x12, 0, 0};
    InStreamC in(data, sizeof data);
    StreamBufC* w = in.rdbuf();
    EXPECT_EQ(in.peek(), 7);
    EXPECT_EQ(w->sbumpc(), 7);
    EXPECT_EQ(w->sputbackc(7), 7);
    // Putting back only steps the position back, and only if the byte before it equals the
    // argument. It fails here for lack of an earlier byte, and below because 9 is not the 7 just
    // read.
    EXPECT_EQ(w->sputbackc(7), -1);  // at begin
    EXPECT_EQ(in.get(), 7);
    EXPECT_EQ(w->sputbackc(9), -1);  // different byte
    uint8_t two[2];
    EXPECT_EQ(w->sgetn(two, 1), 1u);
    uint32_t p32 = 0;
    // The peek assembles 34 12 00 00 into 0x1234 and leaves the position at 2, so the read below
    // gets the same four bytes.
    EXPECT_TRUE(in.peek(p32));
    EXPECT_EQ(p32, 0x1234u);
    EXPECT_EQ(w->tell(), 2);
    // One byte more than is read, because read() puts a zero behind the data.
    char buf[5];
    in.read(buf, 4);
    EXPECT_EQ(buf[4], 0);
    EXPECT_EQ(w->sgetn(two, 2), 0u);
    StreamBufC none(nullptr, 0);
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(none.sbumpc(), -1);
    EXPECT_EQ(none.tell(), 0);
}
