// Variants and generic results: golden stream bytes, sizes, comparisons, limits, and a
// bounded random-mutation run of the block reader.
#include <utility>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ODM_DbError.h"
#include "ODM_GenericResult.h"
#include "ODM_Stream.h"
#include "ODM_Variant_EXP.h"
#include "testsupport/ODM_TestErrors.h"

using namespace ODM;
using ODM::TEST::codeOf;

namespace {
// Writes into a fresh stream and copies only the bytes up to the write position, so the vector's
// size is the true stream length of the variant.
std::vector<uint8_t> streamOf(const VariantC& v) {
    OutStreamC s;
    v.write(s);
    return std::vector<uint8_t>(s.getBuffer(), s.getBuffer() + s.getPosition());
}
// The counterpart of streamOf for a whole result block; comparing its size with getCurrentSize
// checks the size bookkeeping against real output.
std::vector<uint8_t> blobOf(const GenericResultC& g) {
    OutStreamC s;
    g.writeBlob(s);
    return std::vector<uint8_t>(s.getBuffer(), s.getBuffer() + s.getPosition());
}
// Reads one variant from exactly the given bytes, with no database handle involved. Errors thrown
// by read pass through, so callers can wrap this in codeOf.
VariantC readVariant(const std::vector<uint8_t>& b) {
    InStreamC in(b.data(), static_cast<uint32_t>(b.size()));
    VariantC v;
    v.read(in);
    return v;
}
VariantC text(const char* t) { return VariantC(VariantC::VT_STRING, t, VariantC::WHOLE_TEXT); }
}  // namespace

TEST(Variant, GoldenStreamFormsRoundTrip) {
    // The handle is declared before the id that points to it, so it outlives every reference built
    // from it here.
    DbHandleC h(1, 1, "");
    ObjectIdC id(&h, 2, 1234);
    d_RefC<TechnicalPointC> tp{d_Ref_AnyC(id)};
    VariantC wide;
    wide.setWString(u"ab");
    struct CaseT {
        VariantC value;
        // Byte 0 is the type tag, byte 1 the low byte of the unit, then the payload, low byte
        // first: 500 is 0x01F4 and is stored as F4 01. Texts put a two-byte length before their
        // content, counted in code units, so the wide "ab" has length 2 but four content bytes.
        std::vector<uint8_t> bytes;
    } cases[] = {
        {VariantC(VariantC::VT_USHORT, uint16_t{500}, 2), {0x04, 0x02, 0xF4, 0x01}},
        {VariantC(VariantC::VT_DOUBLE, 1.5, 0), {0x08, 0x00, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
        {text("abc"), {0x0A, 0x00, 0x03, 0x00, 0x61, 0x62, 0x63}},
        {wide, {0x09, 0x00, 0x02, 0x00, 0x61, 0x00, 0x62, 0x00}},
        {VariantC(VariantC::VT_TECHPOINT_REF, tp), {0x0C, 0x00, 0xD2, 0x04, 0x00, 0x00}},
        {VariantC(), {0x00, 0x00}},
        {VariantC(VariantC::VT_BOOL, true), {0x0B, 0x00, 0x31}},
        {VariantC(VariantC::VT_CHAR, int8_t{-2}, 300), {0x01, 0x2C, 0xFE}},
        {VariantC(VariantC::VT_LONG, -1, 0), {0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {VariantC(VariantC::VT_FLOAT, 1.0f, 0), {0x07, 0x00, 0x00, 0x00, 0x80, 0x3F}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(streamOf(c.value), c.bytes);
        EXPECT_EQ(c.value.getStreamSize(), static_cast<int32_t>(c.bytes.size()));
        VariantC back = readVariant(c.bytes);
        EXPECT_EQ(back.getType(), c.value.getType());
        EXPECT_EQ(back.getUnit(), c.value.getUnit() & 0xFF);  // the unit travels as its low byte
        // Two cases cannot compare equal after the trip: an empty variant is not equal even to
        // another empty one, and a unit above 255 loses its high part, as 300 comes back as 44.
        if (c.value.getType() != 0 && c.value.getUnit() < 256) {
            EXPECT_TRUE(back == c.value);
        }
    }
    // The payload holds only the object key, 0x04D2 = 1234. The class id 2 expected below is not
    // in the bytes, so it has to come from the type tag.
    VariantC r = readVariant({0x0C, 0x00, 0xD2, 0x04, 0x00, 0x00});
    d_RefC<TechnicalPointC> out;
    r.getReference(out);
    EXPECT_EQ(out.getKey(), 1234u);
    EXPECT_EQ(out.getOid().getClassId(), 2u);
    EXPECT_TRUE(readVariant({0x0B, 0x00, 0x78}).getBool());  // any byte but "0"
    EXPECT_EQ(readVariant({0x20, 0x05}).getType(), 0x20u);   // unknown tag: no payload
    // A double needs eight payload bytes and only two follow the header, so the read must fail
    // instead of returning a partial value.
    EXPECT_EQ(codeOf([] { readVariant({0x08, 0x00, 1, 2}); }), 30006);
}

TEST(Variant, TextsLimitsAndCopies) {
    VariantC v;
    // A count of -1 takes the text up to its terminator; a count of 2, as used below, takes just
    // the first two units.
    v.setWString(u"abc", -1);
    uint32_t n = 0;
    EXPECT_NE(v.getWStringPtr(&n), nullptr);
    EXPECT_EQ(n, 3u);
    v.setWString(u"abc", 2);
    EXPECT_EQ(std::u16string(v.getWStringPtr()), u"ab");
    const std::string s255(255, 'x'), s256(256, 'x');
    EXPECT_EQ(codeOf([&] { v.setString(s255.c_str()); }), 0);
    // 255 characters plus four bytes in front: tag, unit and the two-byte length.
    EXPECT_EQ(v.getStreamSize(), 259);
    EXPECT_EQ(codeOf([&] { v.setString(s256.c_str()); }), 20022);
    EXPECT_EQ(std::string(v.getStringPtr()), s255);  // same kind: the old text stays
    VariantC num(VariantC::VT_LONG, 7, 0);
    EXPECT_EQ(codeOf([&] { num.setWString(std::u16string(256, u'y').c_str()); }), 20022);
    EXPECT_EQ(num.getType(), uint32_t(VariantC::VT_WSTRING));  // switched, left empty
    EXPECT_EQ(std::u16string(num.getWStringPtr()), u"");
    VariantC w;
    w.setWString(std::u16string(255, u'y').c_str());
    // Wide text costs two bytes per unit: 4 + 2 * 255 = 514.
    EXPECT_EQ(w.getStreamSize(), 514);

    VariantC t = text("abcd");
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    // The length argument works both ways: it goes in as the buffer's capacity and comes back as
    // the full text length. It therefore has to be set again before each call.
    uint32_t len = 4;
    t.getString(buf, len);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(buf[4], '#');  // no NUL when the buffer is exactly full
    len = 2;
    t.getString(buf, len);
    EXPECT_EQ(len, 4u);  // truncation shows in the returned length
    len = 8;
    t.getString(buf, len);
    // Position 4 still held '#' after the earlier calls, so this match also proves that a
    // terminator is written once there is room for it.
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(codeOf([&] { t.getLong(); }), 20021);
    // 15 is not an accepted type tag, so the constructor itself throws.
    EXPECT_EQ(codeOf([&] { VariantC(15, 0u); }), 20025);

    VariantC copy(t);
    t.setString("zz");
    // The copy has its own text: changing the source afterwards must not show through.
    EXPECT_STREQ(copy.getStringPtr(), "abcd");
    copy = std::as_const(copy);  // assigned to itself on purpose: that it changes nothing is the point
    EXPECT_STREQ(copy.getStringPtr(), "abcd");
    VariantC big(VariantC::VT_ULONG, 5u, 300);
    VariantC big2 = big;
    EXPECT_TRUE(big == big2);
    // Copying in memory keeps the whole unit; only the stream form cuts it to one byte.
    EXPECT_EQ(big2.getUnit(), 300u);
    // Stored texts longer than a variant holds are refused (not copied).
    std::vector<uint8_t> tooLong = {0x0A, 0x00, 0x00, 0x01};
    // The length field 00 01 means 256, and all 256 characters are supplied. The refusal therefore
    // comes from the text limit, not from a stream that ends early.
    tooLong.resize(4 + 256, 'a');
    EXPECT_EQ(codeOf([&] { readVariant(tooLong); }), 20022);
}

TEST(Variant, EqualityAndOrderTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct CaseT {
        VariantC a, b;
        // The two results are listed separately because "not less or equal" does not imply
        // "greater": values of different type or unit, NaN and empty variants give false for both
        // operators. The 65535 row would turn true if unsigned shorts were compared as signed,
        // since 65535 would then count as -1.
        bool equal, lessOrEqual;
    } cases[] = {
        {VariantC(VariantC::VT_USHORT, 5, 0), VariantC(VariantC::VT_SHORT, 5, 0), false, false},
        {VariantC(VariantC::VT_SHORT, -1, 0), VariantC(VariantC::VT_SHORT, 1, 0), false, true},
        {VariantC(VariantC::VT_USHORT, 65535, 0), VariantC(VariantC::VT_USHORT, 1, 0), false, false},
        {VariantC(VariantC::VT_LONG, 3, 1), VariantC(VariantC::VT_LONG, 3, 2), false, false},
        {VariantC(VariantC::VT_DOUBLE, nan, 0), VariantC(VariantC::VT_DOUBLE, nan, 0), false, false},
        {VariantC(VariantC::VT_DOUBLE, 2.0, 0), VariantC(VariantC::VT_DOUBLE, 2.0, 0), true, true},
        {VariantC(), VariantC(), false, false},
        {text("ab"), text("abc"), false, true},
        {text("b"), text("abc"), false, false},
        {text("\xE9"), text("z"), false, false},  // bytes compare unsigned
        {VariantC(VariantC::VT_CHAR, int8_t{-1}, 0), VariantC(VariantC::VT_CHAR, int8_t{1}, 0), false, true},
        {VariantC(VariantC::VT_BOOL, false), VariantC(VariantC::VT_BOOL, true), false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a <= c.b, c.lessOrEqual);
    }
    VariantC wa, wb;
    // As a signed 16-bit value 0xFFFF would be -1 and sort before "a"; both directions are checked
    // to rule that out.
    wa.setWString(u"\xFFFF");
    wb.setWString(u"a");
    EXPECT_FALSE(wa <= wb);  // code units compare unsigned
    EXPECT_TRUE(wb <= wa);
}

// ---------------------------------------------------------------------------------------

TEST(GenericResult, GoldenBlockAndRoundTrip) {
    GenericResultC g("T1", 15000);
    // An empty block costs 1 format byte, 2 for the type name's length, 2 for "T1" and 2 for the
    // entry count.
    EXPECT_EQ(g.getCurrentSize(), 7u);
    EXPECT_EQ(blobOf(g), (std::vector<uint8_t>{0x01, 0x02, 0x00, 0x54, 0x31, 0x00, 0x00}));
    // "b" is set before "a" on purpose: the golden block lists "a" first, so entries are written
    // in key order and not in order of insertion.
    g.setVariant("b", text("xy"));
    g.setVariant("a", VariantC(VariantC::VT_USHORT, uint16_t{500}, 2));
    // After the 7 header bytes, "a" takes 2 + 1 for its key and 4 for its value, and "b" takes 2 +
    // 1 and 6, which gives 7 + 7 + 9 = 23.
    const std::vector<uint8_t> golden = {0x01, 0x02, 0x00, 0x54, 0x31, 0x02, 0x00, 0x01, 0x00, 0x61, 0x04, 0x02,
                                         0xF4, 0x01, 0x01, 0x00, 0x62, 0x0A, 0x00, 0x02, 0x00, 0x78, 0x79};
    EXPECT_EQ(blobOf(g), golden);
    EXPECT_EQ(g.getCurrentSize(), 23u);
    // Starts without a type name, so the "T1" checked below can only have come from the block.
    GenericResultC back(nullptr, 15000);
    InStreamC in(golden.data(), static_cast<uint32_t>(golden.size()));
    back.readBlob(in);
    EXPECT_TRUE(back.isEqual(g));
    EXPECT_STREQ(back.getResultType(), "T1");
    EXPECT_EQ(back.getCurrentSize(), 23u);

    GenericResultC order(nullptr, 15000);
    order.setVariant("a", VariantC(VariantC::VT_LONG, 1, 0));
    order.setVariant("B", VariantC(VariantC::VT_LONG, 2, 0));
    // One byte more than the longest key, for the terminator. The same buffer is passed along
    // through the whole walk.
    char key[GenericResultC::MAX_KEY_NAME_SIZE + 1];
    VariantC v;
    ASSERT_TRUE(order.getFirstVariant(key, v));
    EXPECT_STREQ(key, "B");  // byte order: upper case first
    ASSERT_TRUE(order.getNextVariant(key, v));
    EXPECT_STREQ(key, "a");
    EXPECT_FALSE(order.getNextVariant(key, v));
}

TEST(GenericResult, KeyRulesAndTheSizeLimit) {
    GenericResultC g(nullptr, 15000);
    VariantC one(VariantC::VT_UCHAR, uint8_t{1}, 0);
    struct CaseT {
        const char* key;
        // The public setter and the internal one differ in a single rule: a leading underscore is
        // refused only by the public one. Sixteen characters is the longest key that both accept,
        // seventeen is too long for both.
        int32_t publicCode, internalCode;
    } keys[] = {{nullptr, 20016, 20016}, {"", 20016, 20016}, {"0123456789abcdef", 0, 0},
                {"0123456789abcdefg", 20027, 20027}, {"_x", 20017, 0}};
    for (const auto& k : keys) {
        EXPECT_EQ(codeOf([&] { g.setVariant(k.key, one); }), k.publicCode) << (k.key ? k.key : "null");
        EXPECT_EQ(codeOf([&] { g.setVariantInternal(k.key, one); }), k.internalCode);
    }
    // Fill to exactly 10 bytes below the maximum with one text entry, then replace it.
    GenericResultC s(nullptr, 15000);
    // Texts hold 255 bytes at most: fill with entries of up to 264 bytes.
    uint32_t filled = s.getCurrentSize();
    int i = 0;
    // 264 is the largest entry this loop can add: 2 for the key length, 3 for a key such as "k10",
    // 4 in front of the text and 255 characters. Testing with that maximum keeps the fill from
    // passing 14990.
    while (filled + 264 <= 15000 - 10) {
        std::string k = "k";
        k += std::to_string(i++);
        VariantC t(VariantC::VT_STRING, std::string(255, 'q').c_str(), VariantC::WHOLE_TEXT);
        s.setVariant(k.c_str(), t);
        filled = s.getCurrentSize();
    }
    // Pad the remainder with one entry so that exactly 10 bytes are left.
    const uint32_t left = 15000 - 10 - filled;
    ASSERT_GE(left, 7u);
    // The 9 bytes subtracted are the key length field (2), "pad" (3) and the tag, unit and text
    // length (4), so the entry takes up exactly what is left.
    s.setVariant("pad", VariantC(VariantC::VT_STRING, std::string(left - 2 - 3 - 4, 'p').c_str(),
                                 VariantC::WHOLE_TEXT));
    ASSERT_EQ(s.getCurrentSize(), 15000u - 10);
    // Replacing an entry must be charged by the difference only. Ten more characters bring 14990
    // to exactly 15000, which is allowed; eleven would give 15001. If the old entry were counted
    // as well, both would be refused.
    VariantC grow10(VariantC::VT_STRING, std::string(left - 9 + 10, 'p').c_str(), VariantC::WHOLE_TEXT);
    VariantC grow11(VariantC::VT_STRING, std::string(left - 9 + 11, 'p').c_str(), VariantC::WHOLE_TEXT);
    EXPECT_EQ(codeOf([&] { s.setVariant("pad", grow11); }), 20020);
    EXPECT_EQ(s.getCurrentSize(), 15000u - 10);  // unchanged
    EXPECT_EQ(codeOf([&] { s.setVariant("pad", grow10); }), 0);
    EXPECT_EQ(s.getCurrentSize(), 15000u);
    EXPECT_EQ(blobOf(s).size(), 15000u);  // the size accounting matches the block
}

TEST(GenericResult, ReadBlobErrorsAndMends) {
    GenericResultC g("keep", 15000);
    g.setVariant("x", VariantC(VariantC::VT_LONG, 1, 0));
    // The first byte is the format number. A 2 is refused before anything is changed, so the old
    // type name and entry must survive.
    const std::vector<uint8_t> v2 = {0x02, 0x00, 0x00, 0x00, 0x00};
    InStreamC in2(v2.data(), 5);
    EXPECT_EQ(codeOf([&] { g.readBlob(in2); }), 20018);
    EXPECT_STREQ(g.getResultType(), "keep");
    EXPECT_EQ(g.getEntryCount(), 1u);

    // Announces two pairs, but the first one, a long under key "a", has just one of its four
    // payload bytes.
    const std::vector<uint8_t> cut = {0x01, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x61, 0x05, 0x00, 0x01};
    InStreamC inCut(cut.data(), static_cast<uint32_t>(cut.size()));
    // Caught by hand because codeOf yields only the code, and the message text is checked too.
    try {
        g.readBlob(inCut);
        FAIL();
    } catch (const DbErrorC& e) {
        EXPECT_EQ(e.getCode(), 30007);
        EXPECT_NE(std::string(e.what()).find("Could not read name/value pairs of BLOB from stream.\n"), std::string::npos);
    }
    // The type name claims five characters and one is present, so the failure falls in the header,
    // before any pair.
    const std::vector<uint8_t> header = {0x01, 0x05, 0x00, 0x41};
    InStreamC inHeader(header.data(), 4);
    EXPECT_EQ(codeOf([&] { g.readBlob(inHeader); }), 30007);

    // A key longer than 16 bytes would overrun the 17-byte key buffers of the walk: refused.
    std::vector<uint8_t> longKey = {0x01, 0x00, 0x00, 0x01, 0x00, 0x11, 0x00};
    for (int i = 0; i < 17; ++i) longKey.push_back('k');
    // Completes the pair with a tag, a unit and one value byte, so that the key length of 0x11 =
    // 17 is what gets refused and not a short stream.
    longKey.insert(longKey.end(), {0x02, 0x00, 0x07});
    InStreamC inLong(longKey.data(), static_cast<uint32_t>(longKey.size()));
    EXPECT_EQ(codeOf([&] { g.readBlob(inLong); }), 20027);

    // A reference read from a block takes the set's database handle; duplicates keep the first.
    DbHandleC h(1, 1, "");
    GenericResultC refs(nullptr, 15000);
    // Has to come before readBlob: the stream carries only the object key, and the handle is put
    // into references as they are read.
    refs.setDbHandle(&h);
    // Two pairs share the key "r" (0x72), with object keys 7 and 8. The lookup must give 7 and the
    // entry count must be 1, not the 2 announced in the block.
    const std::vector<uint8_t> r = {0x01, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x72, 0x0C, 0x00, 0x07, 0x00, 0x00,
                                    0x00, 0x01, 0x00, 0x72, 0x0C, 0x00, 0x08, 0x00, 0x00, 0x00};
    InStreamC inR(r.data(), static_cast<uint32_t>(r.size()));
    refs.readBlob(inR);
    VariantC got;
    ASSERT_TRUE(refs.getVariant("r", got));
    d_RefC<TechnicalPointC> tp;
    got.getReference(tp);
    EXPECT_EQ(tp.getKey(), 7u);
    EXPECT_EQ(tp.getOid().peekDbHandle(), &h);
    EXPECT_EQ(refs.getEntryCount(), 1u);

    // References of another database are refused.
    DbHandleC other(2, 2, "");
    d_RefC<TechnicalPointC> foreign{d_Ref_AnyC(ObjectIdC(&other, 2, 3))};
    EXPECT_EQ(codeOf([&] { refs.setVariant("f", VariantC(VariantC::VT_TECHPOINT_REF, foreign)); }), 20019);
    // A reference with no database handle belongs to no other database, so it is accepted.
    d_RefC<TechnicalPointC> loose{d_Ref_AnyC(ObjectIdC(nullptr, 2, 3))};
    EXPECT_EQ(codeOf([&] { refs.setVariant("f", VariantC(VariantC::VT_TECHPOINT_REF, loose)); }), 0);
}

TEST(GenericResult, ObserverAccessorsAndScanAccessor) {
    struct ObsT : GenericResultObserverI {
        std::vector<uint32_t> events;
        void notifyGenericResult(uint32_t e, GenericResultC*) override { events.push_back(e); }
    } obs;
    // Allocated on the heap so that the test decides when it is destroyed and can record the event
    // this causes. The observer is a local and outlives it.
    auto* g = new GenericResultC("TPGenRes", 15000);
    g->setObserver(&obs);
    g->setVariant("a", VariantC(VariantC::VT_LONG, 1, 0));
    g->setVariant("b", VariantC(VariantC::VT_LONG, 2, 0));
    GenericResultC copy(*g);
    EXPECT_EQ(copy.getObserver(), nullptr);
    EXPECT_TRUE(copy.isEqual(*g));
    delete g;
    // Two changes and one deletion leave two events: 0 for the first change, nothing for the
    // second, and 1 for the deletion.
    EXPECT_EQ(obs.events, (std::vector<uint32_t>{0, 1}));  // told once of the first change

    GenericResultAccessorC acc;
    VariantC v;
    // With nothing attached, the accessor reports an error of its own instead of returning "not
    // found".
    EXPECT_EQ(codeOf([&] { acc.getVariant("a", v); }), 20003);
    EXPECT_EQ(codeOf([&] { acc.getEntrySize("a", v); }), 20003);
    try {
        // The type check throws after the pointer has been taken over, so a caller that catches
        // this error still has to detach.
        acc.attach(&copy, "Other");
        FAIL();
    } catch (const DbErrorC& e) {
        EXPECT_EQ(e.getCode(), 20005);
        EXPECT_NE(std::string(e.what()).find("Attached GenericResultC has type 'TPGenRes'; expected was 'Other'\n"),
                  std::string::npos);
    }
    EXPECT_EQ(acc.getAttached(), &copy);  // stays attached
    EXPECT_TRUE(acc.getVariant("b", v));
    // Detaching hands the pointer back without destroying the result, which matters here because
    // copy is a local object.
    EXPECT_EQ(acc.detach(), &copy);
    std::unique_ptr<GenericResultC> made(acc.createResult());
    EXPECT_EQ(made->getMaxSize(), 15000u);
    // Locals are destroyed in reverse order, so made is freed before acc. Detaching first keeps
    // the accessor from holding a pointer to a freed result.
    acc.detach();

    ScanBlobAccessorC scan;
    bool d = false;
    // The return value tells whether the setting exists, and the argument receives its value;
    // before setDisplay there is nothing to find.
    EXPECT_FALSE(scan.getDisplay(d));
    scan.setDisplay(true);
    EXPECT_TRUE(scan.getDisplay(d));
    EXPECT_TRUE(d);
}

TEST(GenericResult, BlockReaderSurvivesRandomMutations) {
    GenericResultC g("Fz", 15000);
    g.setVariant("a", VariantC(VariantC::VT_DOUBLE, 2.5, 1));
    g.setVariant("b", text("hello"));
    VariantC w;
    w.setWString(u"wide");
    g.setVariant("c", w);
    g.setVariant("d", VariantC(VariantC::VT_BOOL, true));
    // The seed block mixes a fixed-size value, both kinds of text and a bool, so that edits can
    // hit tags, lengths, counts and payloads.
    const std::vector<uint8_t> seed = blobOf(g);
    // A fixed seed gives the same number sequence on every run, so a failing iteration can be
    // repeated.
    std::mt19937 rng(1234);
    for (int iter = 0; iter < 3000; ++iter) {
        std::vector<uint8_t> b = seed;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 3) {
                case 0: b[rng() % b.size()] = static_cast<uint8_t>(rng()); break;
                // The new length runs from 0 to the present size, so this cuts the block or leaves
                // it as it is, but never extends it.
                case 1: b.resize(rng() % (b.size() + 1)); break;
                default: b.insert(b.begin() + static_cast<long>(rng() % (b.size() + 1)), static_cast<uint8_t>(rng())); break;
            }
            // Keeps the block from staying empty: the overwrite case takes a remainder by
            // b.size(), which must not be zero.
            if (b.empty()) b.push_back(1);
        }
        // A new result for each round, so that entries from an earlier block cannot hide or cause
        // a failure.
        GenericResultC r(nullptr, 15000);
        InStreamC in(b.data(), static_cast<uint32_t>(b.size()));
        try {
            r.readBlob(in);
            char key[GenericResultC::MAX_KEY_NAME_SIZE + 1];
            VariantC v;
            // Some edits leave a readable block, for example a changed letter in a text. The walk
            // then checks that each key still fits the 17-byte buffer with its terminator.
            for (bool more = r.getFirstVariant(key, v); more; more = r.getNextVariant(key, v))
                EXPECT_LE(std::strlen(key), GenericResultC::MAX_KEY_NAME_SIZE);
        } catch (const DbErrorC& e) {
            const int32_t c = e.getCode();
            // The accepted failures are a block that ends early, a wrong format number, a key that
            // is too long and a text that is too long. Another code fails the check, and an
            // exception of another type is not caught here and fails the test.
            EXPECT_TRUE(c == 30007 || c == 20018 || c == 20027 || c == 20022) << c;
        }
    }
}
