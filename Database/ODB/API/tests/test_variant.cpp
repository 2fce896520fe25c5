// Variant and generic-result wrappers with their accessors and the point annotations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ApiFixture.h"
#include "ODM_DbEntities.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbVariant.h"
#include "ODM_Stream.h"
#include "fuzz/GenericResultInput.h"

namespace ODM::TEST {
namespace {

using Bytes = std::vector<uint8_t>;

// Returns the variant's stored form as written by its implementation object. The bytes are copied
// up to the stream's current position, so they outlive the local stream.
Bytes bytesOf(const DbVariantC& v) {
    OutStreamC out;
    v.GetImpl()->write(out);
    return Bytes(out.getBuffer(), out.getBuffer() + out.getPosition());
}

// Same for a whole result: the block starts with a version and the type name, then the entry count
// and the entries.
Bytes bytesOf(const DbGenericResultC& r) {
    OutStreamC out;
    r.writeToStream(out);
    return Bytes(out.getBuffer(), out.getBuffer() + out.getPosition());
}

// Runs f and reports which source a database error names. An empty string means nothing was
// thrown, "-" means an error whose text has no source part; exceptions of other types pass
// through.
std::string sourceOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DbErrorC& e) {
        const std::string& t = e.getText();
        const size_t at = t.find("\nSource: ");
        if (at == std::string::npos) return "-";
        // 9 is the length of the marker, newline included, so the text from there up to the next
        // comma is returned. Without a comma the count becomes huge and substr stops at the end of
        // the text.
        return t.substr(at + 9, t.find(',', at) - at - 9);
    }
    return {};
}

TEST(VariantTest, StoredFormOfEveryType) {
    // Expected layout: a type byte, a unit byte, then the value with its low byte first. Only the
    // low byte of the unit is stored, so 0x1FF gives 0xFF. Texts carry a two-byte count of
    // characters and no terminator, and a bool is stored as the character '1' or '0'.
    const struct {
        DbVariantC v;
        Bytes bytes;
    } cases[] = {
        {DbVariantC(), {0, 0}},
        {DbVariantC(1, int8_t(-2), 0x1FFu), {1, 0xFF, 0xFE}},
        {DbVariantC(2, uint8_t(0xAB), 3u), {2, 3, 0xAB}},
        {DbVariantC(3, int16_t(-2), 0u), {3, 0, 0xFE, 0xFF}},
        {DbVariantC(4, uint16_t(0x1234), 0u), {4, 0, 0x34, 0x12}},
        {DbVariantC(5, 0x12345678, 0u), {5, 0, 0x78, 0x56, 0x34, 0x12}},
        {DbVariantC(6, 0x89ABCDEFu, 0u), {6, 0, 0xEF, 0xCD, 0xAB, 0x89}},
        {DbVariantC(7, 1.0f, 0u), {7, 0, 0x00, 0x00, 0x80, 0x3F}},
        {DbVariantC(8, 1.0, 0u), {8, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {DbVariantC(9, u"Ab"), {9, 0, 2, 0, 'A', 0, 'b', 0}},
        {DbVariantC(10, "Ab"), {10, 0, 2, 0, 'A', 'b'}},
        {DbVariantC(11, true), {11, 0, '1'}},
        {DbVariantC(11, false), {11, 0, '0'}},
    };
    // The announced size must equal the bytes really written, because a result adds these sizes up
    // against its limit.
    for (const auto& c : cases) {
        EXPECT_EQ(bytesOf(c.v), c.bytes) << c.v.getType();
        EXPECT_EQ(c.v.getStreamSize(), c.bytes.size()) << c.v.getType();
    }
    // References: the primary key.
    DbHandleHoldC none;
    // Only the last ObjectIdC argument reaches the bytes: 0x01020304 is stored as 4, 3, 2, 1, and
    // neither the null handle nor the 2 leaves a trace.
    DbTechnicalPointRefC point(new d_RefC<TechnicalPointC>(d_Ref_AnyC(ObjectIdC(nullptr, 2, 0x01020304))));
    EXPECT_EQ(bytesOf(DbVariantC(12, point)), (Bytes{12, 0, 4, 3, 2, 1}));
    DbVectorRefC vector(new d_RefC<VectorC>(d_Ref_AnyC(ObjectIdC(nullptr, 6, 5))));
    EXPECT_EQ(bytesOf(DbVariantC(13, vector)), (Bytes{13, 0, 5, 0, 0, 0}));
    DbFeatureRefC feature(new d_RefC<FeatureC>(d_Ref_AnyC(ObjectIdC(nullptr, 19, 6))));
    EXPECT_EQ(bytesOf(DbVariantC(14, feature)), (Bytes{14, 0, 6, 0, 0, 0}));
}

TEST(VariantTest, OverloadsTypesAndSizes) {
    EXPECT_EQ(DbVariantC(5, 7, 0u).getType(), 5u);     // an int literal is a 32-bit value
    EXPECT_EQ(DbVariantC(5, 7, 0u).getLong(), 7);
    EXPECT_EQ(DbVariantC(8, 0u).getDouble(), 0.0);     // (type, unit): the empty value
    EXPECT_EQ(DbVariantC(11, true).getBool(), true);
    // The cast selects the overload, which a bare nullptr could not do between the narrow and the
    // wide one. A null text still yields a variant of the text type.
    EXPECT_EQ(DbVariantC(10, static_cast<const char*>(nullptr)).getType(), 10u);
    EXPECT_EQ(DbVariantC(9, static_cast<const char16_t*>(nullptr)).getType(), 9u);
    EXPECT_EQ(DbVariantC(5, "text").getType(), 10u);  // a text switches to its type
    // Type 14 is the highest one used in these tests; 15 is refused in the constructor with 20025.
    EXPECT_EQ(codeOf([] { DbVariantC(15, 0u); }), 20025);
    EXPECT_EQ(DbVariantC(5, 1, 0u).getStreamSize(), 6u);
    // Exact sizes of long texts: 255 wide units take 514 bytes, 255 narrow bytes 259.
    const std::u16string wide(255, u'w');
    const std::string narrow(255, 'n');
    // Type, unit and count take 4 bytes: 4 + 255 * 2 = 514 for the wide text, 4 + 255 = 259 for
    // the narrow one.
    EXPECT_EQ(DbVariantC(9, wide.c_str()).getStreamSize(), 514u);
    EXPECT_EQ(DbVariantC(10, narrow.c_str()).getStreamSize(), 259u);
    const std::u16string wide256(256, u'w');
    DbVariantC kept(9, u"old");
    // One unit above 255 is refused with 20022, and the refusal comes before the old text is given
    // up, as the next check shows.
    EXPECT_EQ(codeOf([&] { kept.setWString(wide256.c_str()); }), 20022);
    EXPECT_EQ(std::u16string(kept.getWStringPtr(nullptr)), u"old");
    DbVariantC n;
    n.setString("abc", DbVariantC::WHOLE_TEXT_2);
    EXPECT_EQ(std::string(n.getStringPtr(nullptr)), "abc");
}

TEST(VariantTest, GettersOfAnotherTypeAndCopyOut) {
    DbVariantC empty;
    EXPECT_EQ(codeOf([&] { empty.getLong(); }), 20021);
    DbVariantC d(8, 2.5, 0u);
    EXPECT_EQ(d.getDouble(), 2.5);
    // Getters do not convert: even a double read as a float is refused with 20021.
    EXPECT_EQ(codeOf([&] { d.getFloat(); }), 20021);
    // Starts at 99 so that the 0 below proves the call wrote it. The pointer getters answer a
    // wrong type with null and length 0, while the copying getter further down throws.
    uint32_t length = 99;
    EXPECT_EQ(d.getWStringPtr(&length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(d.getStringPtr(&length), nullptr);
    char16_t w[4];
    uint32_t cap = 4;
    EXPECT_EQ(codeOf([&] { d.getWString(w, &cap); }), 20021);

    DbVariantC s(10, "0123456789");
    // The capacity counts characters, terminator included if there is room for it. With 10 the ten
    // digits fill the space and no zero follows; with 11 the zero lands at index 10.
    const struct {
        uint32_t capacity;
        size_t copied;
        bool zero;
    } cases[] = {{0, 0, false}, {5, 5, false}, {10, 10, false}, {11, 10, true}, {20, 10, true}};
    for (const auto& c : cases) {
        char buffer[24];
        // The filler makes a write past the allowed capacity visible: with capacity 5, buffer[5]
        // must still be '#'.
        std::memset(buffer, '#', sizeof buffer);
        // The argument works both ways, capacity in and full text length out, so a caller sees a
        // cut when the returned 10 exceeds what it passed.
        uint32_t capacity = c.capacity;
        s.getString(buffer, &capacity);
        EXPECT_EQ(capacity, 10u);
        EXPECT_EQ(std::string(buffer, c.copied), std::string("0123456789").substr(0, c.copied));
        EXPECT_EQ(buffer[c.copied], c.zero ? '\0' : '#') << c.capacity;
    }
    DbVariantC ws(9, u"0123456789");
    char16_t wb[12];
    uint32_t wc = 10;
    ws.getWString(wb, &wc);
    EXPECT_EQ(wc, 10u);

    // A typed setter over a string: the string goes, the unit stays.
    DbVariantC t(10, "abc");
    t.setUnit(4);
    t.setLong(9);
    EXPECT_EQ(t.getType(), 5u);
    EXPECT_EQ(t.getUnit(), 4u);
    DbVectorRefC vector(new d_RefC<VectorC>(d_Ref_AnyC(ObjectIdC(nullptr, 6, 5))));
    DbVariantC v(13, vector);
    // References are typed as well: a vector reference is not handed out as a technical point.
    EXPECT_EQ(codeOf([&] { v.getTechnicalPointRef(); }), 20021);
    EXPECT_EQ(v.getVectorRef().getObjectKey(), 5u);
}

TEST(VariantTest, Equality) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Equality needs the same type, unit and value. Doubles compare exactly: 0.25 * 2 is exactly
    // 0.5 and matches, while the very next double after 0.1 does not. NaN differs from itself, and
    // so do two empty variants.
    const struct {
        DbVariantC a, b;
        bool equal;
    } cases[] = {
        {DbVariantC(5, 1, 0u), DbVariantC(5, 1, 0u), true},
        {DbVariantC(5, 1, 0u), DbVariantC(5, 1, 1u), false},  // unit differs
        {DbVariantC(5, 1, 0u), DbVariantC(6, 1u, 0u), false},  // type differs
        {DbVariantC(8, 0.5, 0u), DbVariantC(8, 0.25 * 2, 0u), true},
        {DbVariantC(8, 0.1, 0u), DbVariantC(8, std::nextafter(0.1, 1.0), 0u), false},
        {DbVariantC(8, nan, 0u), DbVariantC(8, nan, 0u), false},
        {DbVariantC(7, 1.5f, 0u), DbVariantC(7, 1.5f, 0u), true},
        {DbVariantC(9, u"ab"), DbVariantC(9, u"ab"), true},
        {DbVariantC(9, u"ab"), DbVariantC(9, u"abc"), false},
        {DbVariantC(10, "ab"), DbVariantC(10, "ab"), true},
        {DbVariantC(), DbVariantC(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.a.getType();
    DbVariantC a(5, 3, 2u), b;
    b = a;
    EXPECT_TRUE(a == b);
    // A wrapper around a null implementation can be built, but copying it raises an error that
    // names its source.
    DbVariantC noImpl(static_cast<VariantC*>(nullptr));
    EXPECT_EQ(sourceOf([&] { DbVariantC copy(noImpl); }), "ODM_DbVariant");
}

// ---------------------------------------------------------------------------------------

TEST(GenericResultTest, StoresKeysAndLimits) {
    DbGenericResultC r("T", 15000);
    const DbVariantC one(5, 1, 0u);
    // Key rules: an empty or null key gives 20016, more than 16 characters 20027, a leading
    // underscore 20017. The 17-character key with an underscore breaks two rules, and its code
    // shows which is checked first.
    EXPECT_EQ(codeOf([&] { r.setVariant("", one); }), 20016);
    EXPECT_EQ(codeOf([&] { r.setVariant(nullptr, one); }), 20016);
    EXPECT_EQ(codeOf([&] { r.setVariant("12345678901234567", one); }), 20027);
    EXPECT_EQ(codeOf([&] { r.setVariant("_x", one); }), 20017);
    EXPECT_EQ(codeOf([&] { r.setVariant("_1234567890123456", one); }), 20027);  // length first
    r.setVariant("1234567890123456", one);
    // Keys with a leading underscore go in through this setter only; setVariant has just refused
    // the same key.
    r.setReservedVariant("_x", one);
    // An entry costs its key length, two bytes for that length, and the variant's stream size: 3 +
    // 2 + 6 = 11.
    EXPECT_EQ(r.getEntrySize("key", one), 3u + 2u + 6u);
    // The fixed part is 5 bytes: version, type name length and entry count. Together with the name
    // "T" and both entries this makes 1 + 5 + 24 + 10 = 40.
    EXPECT_EQ(r.getSize(), 1u + 5u + (16 + 2 + 6) + (2 + 2 + 6));

    // Fill to exactly 15000, then a same-size replacement still fits.
    DbGenericResultC full("", 15000);
    const std::string text(251, 't');
    const DbVariantC big(10, text.c_str());  // 2 + 2 + 251 = 255 bytes
    uint32_t i = 0;
    char key[17];
    // Each entry takes 5 + 2 + 255 = 262 bytes on top of the 5 fixed ones. After 57 entries the
    // size is 5 + 57 * 262 = 14939, and one more would pass 15000.
    while (true) {
        std::snprintf(key, sizeof key, "k%04u", i);
        if (full.getSize() + full.getEntrySize(key, big) > 15000) break;
        full.setVariant(key, big);
        ++i;
    }
    const uint32_t rest = 15000 - full.getSize();
    // The loop stopped before storing, so key still holds the first name that did not fit,
    // "k0057".
    EXPECT_EQ(codeOf([&] { full.setVariant(key, big); }), 20020);
    if (rest >= 2 + 5 + 2 + 1) {
        // The pad fills the remainder exactly: of the 61 bytes left, 7 go to the key and 4 to the
        // variant's head, which leaves 50 characters.
        const std::string pad(rest - (2 + 5 + 4), 'p');
        full.setVariant(key, DbVariantC(10, pad.c_str()));
        EXPECT_EQ(full.getSize(), 15000u);
    }
    full.setVariant("k0000", big);  // same size, full result
    // Replacing with a text one character longer would need 15001 bytes and is refused.
    EXPECT_EQ(codeOf([&] { full.setVariant("k0000", DbVariantC(10, (text + "x").c_str())); }), 20020);
}

TEST(GenericResultTest, WalkInKeyOrderAndCopyOut) {
    DbGenericResultC r("", 15000);
    char key[17];
    DbVariantC v;
    EXPECT_FALSE(r.getFirstVariant(key, v));
    r.setVariant("Zeta", DbVariantC(5, 3, 0u));
    r.setVariant("Alpha", DbVariantC(5, 1, 0u));
    r.setVariant("AlphaBeta", DbVariantC(5, 2, 0u));
    std::vector<std::string> keys;
    for (bool more = r.getFirstVariant(key, v); more; more = r.getNextVariant(key, v)) {
        keys.push_back(key);
        // Added while the walk stands on "Alpha", "Beta" sorts further on and is therefore still
        // visited. A key that is a prefix of another, like "Alpha", comes before it.
        if (keys.size() == 1) r.setVariant("Beta", DbVariantC(5, 9, 0u));  // the cursor stays
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "AlphaBeta", "Beta", "Zeta"}));
    DbVariantC untouched(8, 1.0, 0u);
    // A missing key returns false and leaves the output variant alone; a hit replaces type and
    // value together, here a double by a long.
    EXPECT_FALSE(r.getVariant("none", untouched));
    EXPECT_EQ(untouched.getDouble(), 1.0);
    EXPECT_TRUE(r.getVariant("Zeta", untouched));
    EXPECT_EQ(untouched.getLong(), 3);

    // A two-entry block: version, type, count, entries.
    DbGenericResultC two("R", 15000);
    two.setVariant("b", DbVariantC(2, uint8_t(7), 1u));
    two.setVariant("a", DbVariantC(11, true));
    // Version 1, name length 1 and 'R', count 2, then each entry as key length, key and variant.
    // "a" comes first although "b" was set first, so the bytes do not depend on the order of
    // insertion.
    EXPECT_EQ(bytesOf(two), (Bytes{1, 1, 0, 'R', 2, 0, 1, 0, 'a', 11, 0, '1', 1, 0, 'b', 2, 1, 7}));
    // Read back into another result.
    const Bytes block = bytesOf(two);
    DbGenericResultC back("", 15000);
    InStreamC in(block.data(), static_cast<uint32_t>(block.size()));
    // Reading takes over the stored type name too: back was made with an empty one and ends up
    // with "R".
    back.readFromStream(in);
    EXPECT_EQ(bytesOf(back), block);
    EXPECT_EQ(std::string(back.getResultType()), "R");
}

TEST(GenericResultTest, AccessorsAndAnnotations) {
    DbGenericResultAccessorC none;
    DbVariantC v;
    // Using an accessor without a result is an error, while releasing from it or attaching null is
    // not.
    EXPECT_EQ(sourceOf([&] { none.getVariant("a", v); }), "ODM_GenericResultAccessor");
    EXPECT_EQ(none.releaseGenericResult(), nullptr);
    none.attach(nullptr);
    none.createGenericResult();
    none.setVariant("a", DbVariantC(5, 1, 0u));
    EXPECT_EQ(none.getMaxSize(), 15000u);
    // Release hands the created result over to the caller, hence the delete below.
    DbGenericResultC* made = none.releaseGenericResult();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(std::string(made->getResultType()), "");
    delete made;

    DbGenericResultC result("TPGenRes", 15000);
    DbTechnicalPointGenResultAccessorC notes(&result);
    EXPECT_EQ(std::string(notes.getResultTypeName()), "TPGenRes");
    EXPECT_EQ(notes.getGenericResult(), &result);
    const std::u16string t128(128, u'a'), t129(129, u'a');
    // Return codes of the setter: 3 for an index out of range, 4 for a text above 128 units, 0
    // when stored.
    EXPECT_EQ(notes.SetPointAnnotation(20, u"x", 1), 3u);
    EXPECT_EQ(notes.SetPointAnnotation(0, t129.c_str(), 1), 4u);
    // 5 fixed bytes and the 8 letters of the type name: the refused calls left no entry behind.
    EXPECT_EQ(result.getSize(), 5u + 8u);  // nothing stored
    EXPECT_EQ(notes.SetPointAnnotation(0, t128.c_str(), 11), 0u);
    // A null text is stored as an empty annotation; index 3 reads back below as found, with a zero
    // in front.
    EXPECT_EQ(notes.SetPointAnnotation(3, nullptr, 33), 0u);
    EXPECT_EQ(notes.SetPointAnnotation(7, u"seven", 77), 0u);
    DbVariantC stored;
    // An annotation is an ordinary wide text entry under the reserved key "_an" plus its index,
    // with the number passed along kept as the unit.
    ASSERT_TRUE(result.getVariant("_an0", stored));
    EXPECT_EQ(stored.getType(), 9u);
    EXPECT_EQ(stored.getUnit(), 11u);

    // The getter is given no capacity, so the buffer must hold the longest annotation, 128 units,
    // and its terminator.
    char16_t buffer[129];
    uint32_t value = 0;
    // Return codes of the getter: 3 for an index out of range, 2 for a null buffer, 1 when there
    // is no such annotation, 0 when copied. The value pointer may be null.
    EXPECT_EQ(notes.GetPointAnnotation(20, buffer, &value), 3u);
    EXPECT_EQ(notes.GetPointAnnotation(0, nullptr, &value), 2u);
    EXPECT_EQ(notes.GetPointAnnotation(1, buffer, &value), 1u);
    EXPECT_EQ(notes.GetPointAnnotation(0, buffer, &value), 0u);
    EXPECT_EQ(std::u16string(buffer), t128);
    EXPECT_EQ(value, 11u);
    EXPECT_EQ(notes.GetPointAnnotation(3, buffer, nullptr), 0u);
    EXPECT_EQ(buffer[0], u'\0');
    uint32_t highest = 99;
    // Counts the entries at 0, 3 and 7 and also reports the highest index, which can exceed the
    // count because gaps are allowed.
    EXPECT_EQ(notes.GetPointAnnotationCount(&highest), 3u);
    EXPECT_EQ(highest, 7u);
    result.setReservedVariant("_an7x", DbVariantC(9, u"y"));
    result.setReservedVariant("_anx", DbVariantC(9, u"y"));
    // Two odd keys were added, yet the count rises only by one.
    EXPECT_EQ(notes.GetPointAnnotationCount(&highest), 4u);
    // A stored entry of another type under an annotation key is never copied out.
    result.setReservedVariant("_an5", DbVariantC(5, 1, 0u));
    buffer[0] = u'#';
    EXPECT_EQ(notes.GetPointAnnotation(5, buffer, &value), 1u);
    EXPECT_EQ(buffer[0], u'#');

    DbTechnicalPointGenResultAccessorC unattached;
    // "-" shows that an error was thrown, but one without a source part; an empty string would
    // mean no error at all.
    EXPECT_EQ(sourceOf([&] { unattached.SetPointAnnotation(0, u"x", 0); }), "-");  // no file
}

using GenericResultDbTest = ApiJobFixture;

// A result takes the database of its first reference; a reference of another open database
// is refused (20019) and changes nothing.
TEST_F(GenericResultDbTest, ReferencesKeepToOneDatabase) {
    TestDbC other("OTHER");
    DbHandleHoldC here(database().getDbHandle(), true);
    DbHandleHoldC there(other.database->getDbHandle(), true);
    // The handle inside the object id ties the reference to its database; this is what the result
    // compares.
    const DbTechnicalPointRefC mine(new d_RefC<TechnicalPointC>(d_Ref_AnyC(ObjectIdC(here.get(), 2, 7))));
    const DbTechnicalPointRefC foreign(new d_RefC<TechnicalPointC>(d_Ref_AnyC(ObjectIdC(there.get(), 2, 8))));
    DbGenericResultC r("", 15000);
    r.setVariant("p", DbVariantC(12, mine));
    // The result had no database until this entry brought one in.
    EXPECT_EQ(r.GetImpl()->peekDbHandle(), here.get());
    const uint32_t size = r.getSize();
    EXPECT_EQ(codeOf([&] { r.setVariant("q", DbVariantC(12, foreign)); }), 20019);
    EXPECT_EQ(r.getSize(), size);
    DbVariantC back;
    ASSERT_TRUE(r.getVariant("p", back));
    EXPECT_EQ(back.getTechnicalPointRef().getObjectKey(), 7u);
    EXPECT_FALSE(r.getVariant("q", back));
}

// An owner of a result, as records are: it forgets a deleted result and marks on changes.
struct OwnerT : GenericResultObserverI {
    GenericResultC* result = nullptr;
    int changes = 0;
    void notifyGenericResult(uint32_t event, GenericResultC* set) override {
        // The comparison keeps the end of some other result from clearing the pointer this owner
        // holds.
        if (event == DESTROYED && set == result) result = nullptr;
        if (event == ABOUT_TO_CHANGE) ++changes;
    }
};

TEST(GenericResultTest, AssignmentIntoAnOwnedResultKeepsTheOwner) {
    OwnerT owner;
    // On the heap, so that it can be destroyed while the owner is still there to be told.
    auto* owned = new DbGenericResultC("TPGenRes", 15000);
    owner.result = owned->GetImpl();
    owned->GetImpl()->setObserver(&owner);
    DbGenericResultC other("X", 15000);
    other.setVariant("a", DbVariantC(5, 1, 0u));
    *owned = other;
    // The whole assignment counts as one change, and it is announced to the observer that was set
    // before it.
    EXPECT_EQ(owner.changes, 1);
    EXPECT_EQ(std::string(owned->getResultType()), "X");
    delete owned;  // the owner learns of it (without the mend it kept a freed result)
    EXPECT_EQ(owner.result, nullptr);
}

// The fuzz body over deterministic mutations of stored blocks (the bounded libFuzzer run is
// tools/fuzz.sh's): a database error at most, never a crash or a write past a buffer (ASan).
TEST(GenericResultTest, DamagedBlocksAreRefusedOrReadSafely) {
    // The seed mixes entry kinds, among them an annotation of full length, so that edits hit
    // counts, keys, texts and numbers.
    DbGenericResultC seed("TPGenRes", 15000);
    DbTechnicalPointGenResultAccessorC notes(&seed);
    notes.SetPointAnnotation(0, u"first", 11);
    notes.SetPointAnnotation(7, std::u16string(128, u'z').c_str(), 7);
    seed.setVariant("k", DbVariantC(10, "value"));
    seed.setVariant("d", DbVariantC(8, 2.5, 0u));
    const Bytes block = bytesOf(seed);
    // A fixed start value makes each run produce the same damaged blocks, so a failing round can
    // be repeated. The unsigned arithmetic wraps by definition.
    uint32_t state = 12345;
    auto next = [&] { return state = state * 1103515245u + 12345u; };
    for (int round = 0; round < 3000; ++round) {
        Bytes b = block;
        const int edits = 1 + static_cast<int>(next() % 4);
        for (int e = 0; e < edits; ++e) {
            const uint32_t at = next() % b.size();
            switch (next() % 3) {
            case 0: b[at] = static_cast<uint8_t>(next()); break;
            // at is below the size, so this always shortens the block, down to nothing when at is
            // 0.
            case 1: b.resize(at); break;
            default: b.insert(b.begin() + at, static_cast<uint8_t>(next())); break;
            }
            // The next edit takes a remainder by the size and indexes the block, so it must not be
            // empty.
            if (b.empty()) b.push_back(1);
        }
        consumeGenericResultInput(b.data(), b.size());
    }
}

// An accessor attached to a record takes the record's result, made with the accessor's type
// when missing; the result stays the record's and changes through the accessor reach it.
TEST_F(GenericResultDbTest, AccessorsAttachToTheRecordsResult) {
    begin();
    DbTechnicalPointC* point = DbTechnicalPointC::create(database());
    DbApplicationC* app = DbApplicationC::create(database());
    DbPointResultC* result = DbPointResultC::create(database());
    DbTechnicalPointGenResultAccessorC annotations;
    annotations.attach(*point);
    // The point had its result made by the attach; the accessor and the record now share one
    // object.
    ASSERT_NE(point->peekGenericResult(), nullptr);
    EXPECT_EQ(annotations.getGenericResult(), point->peekGenericResult());
    EXPECT_STREQ(point->peekGenericResult()->GetImpl()->getResultType(), "TPGenRes");
    // Written through the accessor and read back from the record, which shows that no copy lies
    // between them.
    annotations.setVariant("k", DbVariantC(8, 2.5, 0));
    DbVariantC v;
    EXPECT_TRUE(point->peekGenericResult()->getVariant("k", v));
    EXPECT_EQ(v.getDouble(), 2.5);

    // An existing result is taken as it is, whatever its type.
    DbGenericResultAccessorC plain;
    plain.attach(*point);
    EXPECT_EQ(plain.getGenericResult(), point->peekGenericResult());
    plain.attach(*result);
    EXPECT_EQ(plain.getGenericResult(), result->peekGenericResult());
    plain.attach(*app);
    EXPECT_EQ(plain.getGenericResult(), app->GetImpl()->peekGenericResult()->GetApiObject());
    // An application record has two separate results; this call moves the accessor to the second,
    // made on demand like the first.
    plain.attachSecond(*app);
    ASSERT_NE(app->GetImpl()->peekSecondGenericResult(), nullptr);
    EXPECT_EQ(plain.getGenericResult()->GetImpl(), app->GetImpl()->peekSecondGenericResult());
    EXPECT_NE(app->GetImpl()->peekSecondGenericResult(), app->GetImpl()->peekGenericResult());
    commit();
    // A record wrapper without object: 20003, nothing attached anew.
    DbTechnicalPointC none(static_cast<TechnicalPointC*>(nullptr));
    EXPECT_EQ(codeOf([&] { plain.attach(none); }), 20003);
}

}  // namespace
}  // namespace ODM::TEST
