// Stored formats of the coordinate-system, code and feature record types: every format
// against a transcription of its field table, golden images of all-zero records, member
// round trips, the reserved one-byte block after foreign records, key-1 entries through a
// real table, and the code descriptor's key-text match.
#include "project_test_util.h"

#include "project/KS7_Context.h"
#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"
#include "records/KS7_CodeRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace prjtest;

namespace {

// One stored field as the tables give it: letter, then for strings the array size, for the
// reserved block "1"; ":k" feeds key k (strings key type 0, 'X' key type 8), ":k/t" with
// key type t.
struct FormatRow {
    // The type selects the field list, while the tag is the byte written after signature and
    // checksum in each image.
    int type;
    uint8_t tag;
    const char* fields;
};
// Tests below pick rows by position: 4 is type 32, 10 is type 33 and 14 is type 11. Inserting a
// row before one of these shifts those tests to another format.
const FormatRow kFormatRows[] = {
    {20, 16, "P P P P D N N N S97:1 P P P B1 N B"},
    {21, 17, "D N S97:1 B N"},
    {22, 18, "D N S97:1 B N"},
    {23, 19, "D S97:1 D D N"},
    {32, 25, "N N N S97:1 S241 D B1"},
    {36, 30, "S107:1 N S49 N N N N D D D F N S49 N N N N D D D F N D D D B1 "
             "N F F F F F F F N F F F F F F F B"},
    {40, 36, "S97:1 S241 D N S241 B1"},
    {14, 3, "S107:1 N B"},
    {15, 4, "P P:6/5 P:2/5 D D:5/7 S97:4 N S107:1 P U U U U U U P U B"},
    {17, 5, "P:2/5 S107:1 U B B"},
    {33, 26, "P D:3/7 B1 X:2"},
    {49, 46, "N N P P:1/5 D:3/7 X:2"},
    {50, 47, "P:1/5 P B"},
    {9, 50, "S49:1 P P D:2/7 D:3/7 X:4 N N P U U U U U U P P X:7 B B"},
    {11, 51, "P P:5/5 P X:6 P B"},
};

struct Field {
    uint8_t letter;
    uint16_t length = 0;
    uint8_t keyNo = 0;
    // Holds the character 'N' for a field without a key and a plain number for one that feeds a
    // key.
    uint8_t keyType = 'N';
    bool reserved = false;
};

// Turns the row text into fields. "S97:1" gives letter S, length 97, key 1 and type 0. "P:6/5"
// gives P with key 6 and type 5. "X:2" gives key 2 with type 8, and "B1" a reserved block.
std::vector<Field> Parse(const char* text) {
    std::vector<Field> out;
    std::istringstream in(text);
    std::string tok;
    while (in >> tok) {
        Field f;
        f.letter = uint8_t(tok[0]);
        size_t colon = tok.find(':');
        std::string num = tok.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
        if (!num.empty()) f.length = uint16_t(std::stoi(num));
        if (f.letter == 'B' && f.length == 1) f.reserved = true;
        // Composite keys carry no number in the text. Their length is the same for all of them and
        // is filled in here.
        if (f.letter == 'X') f.length = 242;
        if (colon != std::string::npos) {
            std::string k = tok.substr(colon + 1);
            size_t slash = k.find('/');
            f.keyNo = uint8_t(std::stoi(k.substr(0, slash)));
            f.keyType = slash == std::string::npos ? (f.letter == 'X' ? 8 : 0) : uint8_t(std::stoi(k.substr(slash + 1)));
        }
        out.push_back(f);
    }
    return out;
}

// Strings, blocks and composite keys answer 0, as their stored size is not fixed by the letter.
// Callers handle the first two on their own.
uint32_t FixedSize(uint8_t l) {
    switch (l) {
    case 'N': return 1;
    case 'U': return 2;
    case 'P': case 'L': case 'F': return 4;
    case 'D': return 8;
    default: return 0;
    }
}

void PutU16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// The image of a record whose members are all zero: key-feeding fields, composite key
// positions and reserved blocks only.
std::vector<uint8_t> ZeroImage(const std::vector<Field>& fs, uint8_t tag) {
    // This list exists only to compute the signature, so the value pointers stay null.
    std::vector<KS7_FIELD> list;
    for (const Field& f : fs)
        list.push_back(KS7_FIELD{f.letter, f.keyType, uint8_t(f.keyNo ? 'D' : 'N'), 0, f.length, f.keyNo, 0, nullptr});
    list.push_back(KS7_FIELD{'E', 'N', 'N', 0, 0, 0, 0, nullptr});
    // Bytes 0 and 1 take the signature and 2 and 3 the checksum. They are reserved now and filled
    // in at the end, and the tag follows as byte 4.
    std::vector<uint8_t> b(4, 0);
    b.push_back(tag);
    for (size_t i = 0; i < fs.size(); ++i) {
        const Field& f = fs[i];
        // A zero member that feeds no key takes no room in the image, not even its field index.
        if (!f.keyNo && !f.reserved) continue;
        PutU16(b, uint16_t(i));
        // A composite key position is marked by its index alone, with no value after it.
        if (f.letter == 'X') continue;
        if (f.reserved) {
            // The reserved block has a count of 1 and one zero byte. For type 32 the whole image
            // is 5 header bytes, 3 for the name key, 5 for this block and 2 for the end marker, 15
            // in all.
            PutU16(b, 1);
            b.push_back(0);
        } else if (f.letter == 'S') {
            b.push_back(0);
        } else {
            b.insert(b.end(), FixedSize(f.letter), 0);
        }
    }
    PutU16(b, 0xFFFF);
    const uint16_t sig = KS7_DescriptorSignature(list.data());
    b[0] = uint8_t(sig);
    b[1] = uint8_t(sig >> 8);
    // Taken last, when the signature and all the fields are in place.
    const uint16_t sum = KS7_ImageChecksum(b.data(), int32_t(b.size()), true);
    b[2] = uint8_t(sum);
    b[3] = uint8_t(sum >> 8);
    return b;
}

// Rows, sizes and buffers of every format, from the context's own table.
struct Format {
    const KS7_FORMATROW* rows;
    int32_t n;
    size_t size;
};
// The macro expands once per catalogued format. It has to see the format array itself, since
// std::size does not work on a pointer.
std::map<int, Format> Formats() {
    std::map<int, Format> m;
#define KS7_X_FORMAT(type, Struct, member, format) m[type] = {format, int32_t(std::size(format)), sizeof(Struct)};
    KS7_ALL_FORMATS(KS7_X_FORMAT)
#undef KS7_X_FORMAT
    return m;
}

std::vector<uint8_t> Encode(const KS7_FIELD* list, uint8_t tag) {
    std::vector<uint8_t> image(4096);
    int32_t n = KS7_RecordEncode(nullptr, image.data(), list, tag, uint32_t(image.size()));
    // A negative answer from the encoder becomes an empty image, which then fails the caller's
    // comparison or its check for emptiness.
    image.resize(size_t(std::max(n, 0)));
    return image;
}

struct FormatsF : OpenProjectF {};

}  // namespace

TEST(RecordFormats, EveryFormatMatchesItsFieldTable) {
    auto formats = Formats();
    for (const FormatRow& s : kFormatRows) {
        SCOPED_TRACE(s.type);
        ASSERT_TRUE(formats.count(s.type));
        const Format& f = formats[s.type];
        auto want = Parse(s.fields);
        // Has to hold before the loop, which indexes the expected fields by the format's row
        // count.
        ASSERT_EQ(size_t(f.n), want.size());
        for (int32_t i = 0; i < f.n; ++i) {
            SCOPED_TRACE(i);
            const KS7_FORMATROW& r = f.rows[i];
            EXPECT_EQ(r.letter, want[i].letter);
            EXPECT_EQ(r.keyNo, want[i].keyNo);
            EXPECT_EQ(r.keyType, want[i].keyType);
            EXPECT_EQ(r.dup, want[i].keyNo ? 'D' : 'N');
            // For the other letters the length is not compared, because the row text gives none.
            if (r.letter == 'S' || r.letter == 'X' || want[i].reserved) {
                EXPECT_EQ(r.length, want[i].length);
            }
            // Composite keys have no member, fixed fields and strings always one; a block
            // names its pointer and its length member together, or neither.
            if (r.letter == 'X') {
                EXPECT_EQ(r.offset, KS7_NO_MEMBER);
            } else if (r.letter == 'B') {
                EXPECT_EQ(r.offset == KS7_NO_MEMBER, r.lengthOffset == KS7_NO_MEMBER);
                if (want[i].reserved) {
                    EXPECT_EQ(r.offset, KS7_NO_MEMBER);
                }
            } else {
                EXPECT_NE(r.offset, KS7_NO_MEMBER);
            }
        }
        // Members lie inside the buffer and never overlap.
        std::vector<std::pair<uint32_t, uint32_t>> spans;
        // Collects the bytes each member occupies. A block contributes two spans, its pointer and
        // its 2-byte length, and composite keys contribute none.
        for (int32_t i = 0; i < f.n; ++i) {
            const KS7_FORMATROW& r = f.rows[i];
            if (r.offset == KS7_NO_MEMBER) continue;
            if (r.letter == 'B') {
                spans.push_back({r.offset, uint32_t(sizeof(uint8_t*))});
                spans.push_back({r.lengthOffset, 2});
                continue;
            }
            spans.push_back({r.offset, r.letter == 'S' ? r.length : FixedSize(r.letter)});
        }
        // Once sorted by offset, comparing each span with its successor is enough. A 4-byte member
        // at 8 ends at 12, so the next may start at 12 but not at 11.
        std::sort(spans.begin(), spans.end());
        for (size_t i = 0; i < spans.size(); ++i) {
            EXPECT_LE(spans[i].first + spans[i].second, f.size);
            if (i + 1 < spans.size()) {
                EXPECT_LE(spans[i].first + spans[i].second, spans[i + 1].first);
            }
        }
    }
}

TEST_F(FormatsF, AllZeroRecordsGiveTheirGoldenImages) {
    for (const FormatRow& s : kFormatRows) {
        SCOPED_TRACE(s.type);
        KS7_FIELD* list = KS7_FieldList(s.type);
        ASSERT_NE(list, nullptr);
        // Nothing is assigned to the buffers here, so the comparison also depends on their still
        // being all zero in the project just opened.
        EXPECT_EQ(Encode(list, s.tag), ZeroImage(Parse(s.fields), s.tag));
    }
    // The format's cases, spelt out: a geoid model holds its name key and field 6 (count 1,
    // byte 00); a feature relation fields 1 and 3; a free code fields 1, 2 and 3.
    auto fieldsOf = [](const std::vector<uint8_t>& img, const std::vector<Field>& fs) {
        std::vector<int> out;
        // Skips signature, checksum and tag. In the 15-byte geoid image, index 3 is read at 5, its
        // empty string at 7, index 6 at 8 and the count at 10, and the end marker is met at 13.
        size_t o = 5;
        while (o + 2 <= img.size()) {
            uint16_t i = uint16_t(img[o] | img[o + 1] << 8);
            o += 2;
            if (i == 0xFFFF) break;
            out.push_back(i);
            const Field& f = fs[i];
            // Steps over the 2-byte count and as many bytes as it announces. A composite key ends
            // up in the last branch, where its size of 0 moves nothing.
            if (f.letter == 'B') o += 2 + (img[o] | img[o + 1] << 8);
            else if (f.letter == 'S') o += std::strlen(reinterpret_cast<const char*>(&img[o])) + 1;
            else o += FixedSize(f.letter);
        }
        return out;
    };
    EXPECT_EQ(fieldsOf(Encode(KS7_FieldList(32), 25), Parse(kFormatRows[4].fields)), (std::vector<int>{3, 6}));
    EXPECT_EQ(fieldsOf(Encode(KS7_FieldList(11), 51), Parse(kFormatRows[14].fields)), (std::vector<int>{1, 3}));
    EXPECT_EQ(fieldsOf(Encode(KS7_FieldList(33), 26), Parse(kFormatRows[10].fields)), (std::vector<int>{1, 2, 3}));
}

TEST_F(FormatsF, MembersSurviveEncodeAndDecode) {
    auto formats = Formats();
    for (const FormatRow& s : kFormatRows) {
        SCOPED_TRACE(s.type);
        const Format& f = formats[s.type];
        // The first buffer is filled and encoded, and the second starts at zero and receives the
        // decoded record. A field lost on the way therefore stays zero and differs.
        std::vector<uint8_t> a(f.size, 0), b(f.size, 0);
        for (int32_t i = 0; i < f.n; ++i) {
            const KS7_FORMATROW& r = f.rows[i];
            if (r.offset == KS7_NO_MEMBER) continue;
            uint8_t* p = a.data() + r.offset;
            switch (r.letter) {
            case 'S': std::snprintf(reinterpret_cast<char*>(p), r.length, "v%d", i); break;
            case 'N': *p = uint8_t(i + 1); break;
            // The values depend on the field index, so exchanged fields differ. 300 does not fit
            // in one byte and 70000 not in two, so a member stored too narrow would be cut
            // visibly.
            case 'U': { uint16_t v = uint16_t(300 + i); std::memcpy(p, &v, 2); break; }
            case 'P': { uint32_t v = 70000u + uint32_t(i); std::memcpy(p, &v, 4); break; }
            case 'F': { float v = float(i) + 0.25f; std::memcpy(p, &v, 4); break; }
            case 'D': { double v = i + 0.5; std::memcpy(p, &v, 8); break; }
            }
        }
        // One entry more than there are rows, for the entry that ends the list.
        std::vector<KS7_FIELD> la(size_t(f.n) + 1), lb(size_t(f.n) + 1);
        KS7_BuildFieldList(f.rows, f.n, a.data(), la.data());
        KS7_BuildFieldList(f.rows, f.n, b.data(), lb.data());
        auto img = Encode(la.data(), s.tag);
        ASSERT_FALSE(img.empty());
        ASSERT_EQ(KS7_RecordDecode(img.data(), lb.data(), nullptr, int32_t(img.size())), 0);
        for (int32_t i = 0; i < f.n; ++i) {
            const KS7_FORMATROW& r = f.rows[i];
            if (r.offset == KS7_NO_MEMBER) continue;
            // Strings are compared up to their NUL only. For a block the size is 0, so its pointer
            // and length are not compared.
            const size_t n = r.letter == 'S' ? std::strlen(reinterpret_cast<char*>(a.data() + r.offset)) + 1 : FixedSize(r.letter);
            EXPECT_EQ(std::memcmp(a.data() + r.offset, b.data() + r.offset, n), 0) << "field " << i;
        }
    }
}

TEST_F(FormatsF, ForeignReservedBlockDoesNotCarryIntoTheNextWrite) {
    KS7_FIELD* list = KS7_FieldList(32);
    // The reference is taken before any foreign record has been decoded through this list.
    const auto zero = Encode(list, 25);
    const auto fields = Parse(kFormatRows[4].fields);
    // Hand-built geoid images: the name key and field 6 holding FF, or a count of 0.
    for (std::vector<uint8_t> block : {std::vector<uint8_t>{1, 0, 0xFF}, std::vector<uint8_t>{0, 0}}) {
        std::vector<uint8_t> img = ZeroImage(fields, 25);
        // Replace field 6's count and byte (the 3 bytes before the end marker).
        img.erase(img.end() - 5, img.end() - 2);
        // After the erase the last two bytes are the end marker again, so the new block goes in
        // just before it.
        img.insert(img.end() - 2, block.begin(), block.end());
        // The changed bytes need a new checksum. The signature stays, as it depends on the field
        // list and not on the values.
        const uint16_t sum = KS7_ImageChecksum(img.data(), int32_t(img.size()), true);
        img[2] = uint8_t(sum);
        img[3] = uint8_t(sum >> 8);
        ASSERT_EQ(KS7_RecordDecode(img.data(), list, nullptr, int32_t(img.size())), 0);
        // Every write resets the block first.
        KS7_ResetReservedBlocks(list);
        EXPECT_EQ(Encode(list, 25), zero);
        // So does binding the lists to a context.
        ASSERT_EQ(KS7_RecordDecode(img.data(), list, nullptr, int32_t(img.size())), 0);
        // The decode just before brings the foreign block back, so this part does not profit from
        // the reset above. The reserved byte is cleared by the test itself, which leaves the
        // block's count for the rebinding to restore.
        KS7_BindRecordBuffers(KS7_CurrentContext());
        *KS7_ReservedByte() = 0;
        EXPECT_EQ(Encode(list, 25), zero);
    }
}

TEST_F(FormatsF, SameNamesOnKeyOneAndControlPairsByOwnerKeyText) {
    ASSERT_EQ(KS7_CreateTable(18), 0);
    KS7_PROJECT* c = KS7_CurrentContext();
    KS7_TABLE* t = &c->tables[18];
    // Two records that share a name and differ only in their stamp. Both inserts have to succeed,
    // so key 1 accepts duplicates.
    for (double stamp : {60000.5, 60001.25}) {
        c->ellipsoidRow = KS7_ELLIPSOID{};
        std::strcpy(c->ellipsoidRow.name, "Bessel 1841");
        c->ellipsoidRow.stamp = stamp;
        c->ellipsoidRow.semiMajorAxis = 6377397.155;
        c->ellipsoidRow.flattening = 1 / 299.1528128;
        ASSERT_EQ(KS7_TblInsert(t, KS7_FieldList(23)), 0);
    }
    c->controlPointPairRow = KS7_CONTROLPOINTPAIR_BUFFER{};
    c->controlPointPairRow.rec.ownerKey = 12;
    // Key 1 of this format is a string field, so the numeric owner key is also written as text,
    // here "12", before the insert.
    KS7_OwnerKeyToText(c->controlPointPairRow.rec.ownerKey, c->controlPointPairRow.keyText);
    ASSERT_EQ(KS7_TblInsert(t, KS7_FieldList(36)), 0);
    KS7_CHECKREPORT rep;
    ASSERT_EQ(KS7_TblCheck(t, &rep), 0) << rep.message;
    // All record types of the table share key 1: two ellipsoids and one pair make three entries.
    EXPECT_EQ(rep.entries[1], 3u);
    // Both ellipsoids are found on key 1 under the one name.
    std::vector<double> stamps;
    int32_t r = KS7_TblFind(t, 1, "Bessel 1841", 0, 1);
    // Both 0 and 1 go on to read the current record, and the name comparison decides whether it
    // still belongs to the run.
    while (r == 0 || r == 1) {
        // Cleared before each read, so that a value seen afterwards cannot be left over from the
        // insert or from the record before.
        c->ellipsoidRow = KS7_ELLIPSOID{};
        ASSERT_EQ(KS7_TblReadCurrent(t, KS7_FieldList(23)), 0);
        if (std::strcmp(c->ellipsoidRow.name, "Bessel 1841") != 0) break;
        stamps.push_back(c->ellipsoidRow.stamp);
        r = KS7_TblStep(t, 1, 1);
    }
    // Sorted first, because the order among records of equal name is not part of what is checked.
    std::sort(stamps.begin(), stamps.end());
    EXPECT_EQ(stamps, (std::vector<double>{60000.5, 60001.25}));
    // The pair is found by the text of its owner key and gives the number back.
    ASSERT_EQ(KS7_TblFind(t, 1, "12", 0, 1), 0);
    c->controlPointPairRow = KS7_CONTROLPOINTPAIR_BUFFER{};
    ASSERT_EQ(KS7_TblReadCurrent(t, KS7_FieldList(36)), 0);
    EXPECT_STREQ(c->controlPointPairRow.keyText, "12");
    EXPECT_EQ(KS7_OwnerKeyFromText(c->controlPointPairRow.keyText), 12u);
    // The conversion takes digits only: trailing letters and an empty text both give 0.
    EXPECT_EQ(KS7_OwnerKeyFromText("12x"), 0u);
    EXPECT_EQ(KS7_OwnerKeyFromText(""), 0u);
}

TEST(RecordFormats, CodeKeyTextMatch) {
    struct Case {
        const char* search;
        // A kind other than 0 has to equal the last character of the key text, so "4ABC\n121" ends
        // in 1 and matches kind 1 but not kind 2. With a search text, kind 0 accepts any ending.
        uint8_t kind;
        const char* keyText;
        // 0 stands for a match and 3347 for none.
        uint16_t answer;
    } cases[] = {
        {"4ABCD", 0, "4ABC\n121", 0},   // only the part before the line feed, over its length
        {"4AB", 0, "4ABC\n121", 3347},  // a search text that ends earlier differs
        {"4ABC", 0, "4ABC\n121", 0},
        {"4ABC", 1, "4ABC\n121", 0},
        {"4ABC", 2, "4ABC\n121", 3347},
        {"3ABC", 0, "3ABC", 0},          // no line feed: the whole text
        {"3AB", 0, "3ABC", 3347},
        {nullptr, 1, "4ABC\n121", 0},    // no search text: the last character alone
        {nullptr, 2, "4ABC\n121", 3347},
        {nullptr, 0, "4ABC\n121", 3347}, // kind 0 never matches without a search text
        {nullptr, 1, "", 3347},
        {"", 0, "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KS7_MatchCodeKeyText(c.search, c.kind, c.keyText), c.answer)
            << (c.search ? c.search : "(none)") << " " << int(c.kind) << " " << c.keyText;
}

TEST_F(FormatsF, FeatureAndCodeListRecordsFeedTheirKeys) {
    KS7_PROJECT* c = KS7_CurrentContext();
    ASSERT_EQ(KS7_CreateTable(16), 0);
    KS7_TABLE* t16 = &c->tables[16];
    c->feature.clear();
    std::strcpy(c->feature.id, "F1");
    c->feature.geometryType = 1;
    c->feature.byteAttribute = 3;
    ASSERT_EQ(KS7_TblInsert(t16, KS7_FieldList(9)), 0);
    c->featureRelationRow = KS7_FEATURERELATION{};
    c->featureRelationRow.field0 = 1;
    c->featureRelationRow.field1 = 2;
    ASSERT_EQ(KS7_TblInsert(t16, KS7_FieldList(11)), 0);
    KS7_CHECKREPORT rep;
    // The check fills the entry counts per key, which the loop below reads.
    ASSERT_EQ(KS7_TblCheck(t16, &rep), 0) << rep.message;
    // Keys 1 to 4 and 7 by the feature, 5 and 6 by the relation.
    for (int k = 1; k <= 7; ++k) EXPECT_EQ(rep.entries[k], 1u) << k;

    ASSERT_EQ(KS7_CreateTable(6), 0);
    KS7_TABLE* t6 = &c->tables[6];
    std::strcpy(c->codeGroupRow.keyText, "3ABC");
    std::strcpy(c->codeDescriptorRow.keyText, "4ABC\n121");
    std::strcpy(c->codeAttributeDescriptorRow.keyText, "5ABC");
    // Three record types go into one table, each feeding key 1 with its own text, which gives the
    // three entries counted below.
    for (int type : {14, 15, 17}) ASSERT_EQ(KS7_TblInsert(t6, KS7_FieldList(type)), 0) << type;
    ASSERT_EQ(KS7_TblCheck(t6, &rep), 0) << rep.message;
    EXPECT_EQ(rep.entries[1], 3u);
    // The search needs the full key text, line feed and digits included. Matching by the part
    // before the line feed is left to KS7_MatchCodeKeyText.
    ASSERT_EQ(KS7_TblFind(t6, 1, "4ABC\n121", 0, 1), 0);
    c->codeDescriptorRow = KS7_CODEDESCRIPTOR_BUFFER{};
    ASSERT_EQ(KS7_TblReadCurrent(t6, KS7_FieldList(15)), 0);
    // Cleared and read back, the text still matches on both parts: "4ABC" before the line feed and
    // 1 as its last character.
    EXPECT_EQ(KS7_MatchCodeKeyText("4ABC", 1, c->codeDescriptorRow.keyText), 0);
}
