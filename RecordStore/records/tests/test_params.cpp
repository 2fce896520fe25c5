// Parameter blobs against the test's own reading of the field lists (offsets derived by
// natural alignment here), key texts, code-list names and the point transfers.
#include "records/KS7_Params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Offsets of a field list at natural alignment (each field aligned to its width).
std::vector<std::pair<int, int>> Natural(std::vector<int> widths) {
    std::vector<std::pair<int, int>> out;
    int o = 0;
    for (int w : widths) {
        int a = w > 8 ? 1 : w;
        o = (o + a - 1) / a * a;
        out.push_back({o, w});
        o += w;
    }
    return out;
}
std::vector<int> Repeat(std::vector<std::pair<int, int>> runs) {
    std::vector<int> w;
    for (auto [n, width] : runs) w.insert(w.end(), size_t(n), width);
    return w;
}
std::vector<uint8_t> Area(int size) {
    std::vector<uint8_t> a(static_cast<size_t>(size), 0);
    for (int i = 0; i < size; ++i) a[size_t(i)] = uint8_t(i * 5 + 1);
    return a;
}

}  // namespace

TEST(ParamBlobs, GoldenBytesOfEveryKind) {
    struct K { bool projection; int kind; std::vector<std::pair<int, int>> fields; int size; };
    const std::vector<K> kinds = {
        {false, 1, Natural(Repeat({{1, 2}, {1, 1}, {9, 8}, {2, 4}, {1, 1}})), 84},
        {false, 2, Natural(Repeat({{1, 2}, {4, 8}, {4, 4}, {1, 1}})), 51},
        {false, 3, Natural(Repeat({{8, 8}})), 64},
        {false, 4, Natural(Repeat({{1, 2}, {1, 1}, {2, 8}, {6, 4}})), 43},
        {false, 5, Natural(Repeat({{2, 4}, {1, 1}})), 9},
        {false, 6, Natural(Repeat({{1, 1}, {9, 8}, {12, 4}})), 121},
        {true, 1, {{0, 48}}, 48}, {true, 3, {{0, 48}}, 48}, {true, 8, {{0, 48}}, 48},
        {true, 2, {{0, 2}, {2, 1}}, 3}, {true, 4, {{0, 2}}, 2}, {true, 5, {{0, 48}, {48, 1}}, 49},
        {true, 6, {{0, 32}}, 32}, {true, 7, {{0, 24}}, 24}, {true, 9, {{0, 40}}, 40}, {true, 11, {{0, 40}}, 40},
        {true, 10, {{0, 48}, {48, 1}, {49, 1}}, 50},
        // Slot k of kind 12 holds struct value 1..6, then 9, 7, 8, 10.
        {true, 12, {{0, 8}, {8, 8}, {16, 8}, {24, 8}, {32, 8}, {40, 8}, {64, 8}, {48, 8}, {56, 8}, {72, 8}}, 80},
    };
    // Transformation kind 1 as the note gives it: u16 at 0, u8 at 2, f64 from 8, u32 at 80.
    EXPECT_EQ(kinds[0].fields[2].first, 8);
    EXPECT_EQ(kinds[0].fields[11].first, 80);
    EXPECT_EQ(kinds[0].fields[13].first, 88);
    for (const K& k : kinds) {
        SCOPED_TRACE((k.projection ? "projection " : "transformation ") + std::to_string(k.kind));
        int areaSize = k.projection ? KS7_PROJECTION_PARAMS_SIZE : KS7_TRANSFORMATION_PARAMS_SIZE;
        auto area = Area(areaSize);
        std::vector<uint8_t> want;
        for (auto [off, w] : k.fields) want.insert(want.end(), area.begin() + off, area.begin() + off + w);
        ASSERT_EQ(int(want.size()), k.size);
        EXPECT_EQ(k.projection ? KS7_ProjectionParamsSize(k.kind) : KS7_TransformationParamsSize(k.kind), k.size);
        uint8_t* blob = nullptr;
        uint16_t len = 0;
        ASSERT_EQ(k.projection ? KS7_EncodeProjectionParams(area.data(), &blob, &len, k.kind)
                               : KS7_EncodeTransformationParams(area.data(), &blob, &len, k.kind), 0);
        ASSERT_EQ(len, k.size);
        EXPECT_EQ(std::vector<uint8_t>(blob, blob + len), want);
        // Decoding restores the fields; a shorter blob answers 3334 and changes nothing.
        std::vector<uint8_t> back(size_t(areaSize), 0xEE);
        auto decode = [&](uint16_t l) {
            return k.projection ? KS7_DecodeProjectionParams(back.data(), blob, l, k.kind)
                                : KS7_DecodeTransformationParams(back.data(), blob, l, k.kind);
        };
        EXPECT_EQ(decode(uint16_t(len - 1)), 3334);
        EXPECT_EQ(back, std::vector<uint8_t>(size_t(areaSize), 0xEE));
        ASSERT_EQ(decode(len), 0);
        for (auto [off, w] : k.fields)
            EXPECT_EQ(std::memcmp(back.data() + off, area.data() + off, size_t(w)), 0) << off;
        std::free(blob);
    }
    uint8_t* blob = nullptr;
    uint16_t len = 0;
    uint8_t area[128] = {};
    EXPECT_EQ(KS7_EncodeTransformationParams(area, &blob, &len, 7), 3353);
    EXPECT_EQ(KS7_EncodeProjectionParams(area, &blob, &len, 13), 3353);
    EXPECT_EQ(KS7_DecodeProjectionParams(area, area, 80, 0), 3353);
    EXPECT_EQ(KS7_DecodeTransformationParams(area, nullptr, 0, 1), 3334);
}

TEST(KeyTexts, PointKeys) {
    char key[KS7_POINT_KEY_SIZE];
    ASSERT_EQ(KS7_MakePointKey(key, "P1", 2, 17), 0);
    EXPECT_STREQ(key, "P1\n17\n2");
    uint8_t b = 9, a = 9;
    KS7_SplitPointKey(key, &b, &a);
    EXPECT_STREQ(key, "P1");
    EXPECT_EQ(a, 17);
    EXPECT_EQ(b, 2);
    ASSERT_EQ(KS7_MakePointKey(key, "P7\nrest", 3, 40), 0);   // the id is cut at its line feed
    EXPECT_STREQ(key, "P7\n40\n3");
    // 48 characters: class A 99 fits the 53 characters, 100 or class B 10 would not.
    std::string id(48, 'X');
    ASSERT_EQ(KS7_MakePointKey(key, id.c_str(), 9, 99), 0);
    EXPECT_EQ(std::strlen(key), 53u);
    EXPECT_EQ(KS7_MakePointKey(key, id.c_str(), 0, 100), 3334);
    EXPECT_STREQ(key, "");
    EXPECT_EQ(KS7_MakePointKey(key, id.c_str(), 10, 99), 3334);
    // Odd stored keys.
    struct C { const char* stored; const char* id; uint8_t a, b; };
    const C odd[] = {{"P1", "P1", 0, 0}, {"P1\n12345\n3", "P1\n12345\n3", 0, 0}, {"P1\n7", "P1", 7, 0},
                     {"P1\n\n", "P1", 0, 0}, {"\n5\n6", "", 5, 6}, {"P1\n1x\n9z", "P1", 1, 9}};
    for (const C& c : odd) {
        char k[64];
        std::strcpy(k, c.stored);
        KS7_SplitPointKey(k, &b, &a);
        EXPECT_STREQ(k, c.id) << c.stored;
        EXPECT_EQ(a, c.a) << c.stored;
        EXPECT_EQ(b, c.b) << c.stored;
    }
}

// A key text made of an id whose length is known is the one made of the id alone, and both
// are the id up to its line feed, then class A and class B in decimal behind line feeds (or,
// when that text would not fit, 3334 and an empty text); counted as one text made each.
TEST(KeyTexts, PointKeysOfAnIdOfKnownLength) {
    const std::string ids[] = {"", "P1", "P7\nrest", std::string(44, 'X'), std::string(47, 'Y'), std::string(48, 'Z'),
                               "\x80\xff", "A\tB", std::string(48, 'W') + "\n9"};
    const uint8_t classes[] = {0, 9, 10, 99, 100, 255};
    for (const std::string& text : ids)
        for (const uint8_t classA : classes)
            for (const uint8_t classB : classes) {
                const std::string id = text.substr(0, text.find('\n'));
                const std::string want = id + "\n" + std::to_string(classA) + "\n" + std::to_string(classB);
                const bool fits = want.size() < size_t(KS7_POINT_KEY_SIZE);
                char whole[KS7_POINT_KEY_SIZE], known[KS7_POINT_KEY_SIZE];
                std::memset(whole, '#', sizeof whole);
                std::memset(known, '#', sizeof known);
                const uint64_t before = KS7_PointKeyBuilds();
                EXPECT_EQ(KS7_MakePointKey(whole, text.c_str(), classB, classA), fits ? 0 : 3334) << want;
                EXPECT_EQ(KS7_MakePointKeyOfId(known, text.c_str(), id.size(), classB, classA), fits ? 0 : 3334) << want;
                EXPECT_EQ(KS7_PointKeyBuilds() - before, 2u);
                EXPECT_EQ(std::string(whole), fits ? want : "") << want;
                EXPECT_EQ(std::string(known), fits ? want : "") << want;
            }
}

TEST(KeyTexts, CodeListNames) {
    char n[120];
    ASSERT_EQ(KS7_MakeCodeListName(n, sizeof n, 4, "ABC", 12, 1), 0);
    EXPECT_STREQ(n, "4ABC\n121");
    ASSERT_EQ(KS7_MakeCodeListName(n, sizeof n, 3, "ABC", 0, 0), 0);
    EXPECT_STREQ(n, "3ABC");
    ASSERT_EQ(KS7_MakeCodeListName(n, sizeof n, 5, "ABC", 0, 0), 0);
    EXPECT_STREQ(n, "5ABC");
    EXPECT_EQ(KS7_MakeCodeListName(n, 5, 4, "ABC", 12, 1), 3334);
    EXPECT_EQ(KS7_MakeCodeListName(n, sizeof n, 6, "ABC", 0, 0), 3353);
    // A code kind that one digit cannot hold is refused, not stored as another kind.
    ASSERT_EQ(KS7_MakeCodeListName(n, sizeof n, 4, "ABC", 12, 9), 0);
    EXPECT_STREQ(n, "4ABC\n129");
    EXPECT_EQ(KS7_MakeCodeListName(n, sizeof n, 4, "ABC", 12, 12), 3334);
    EXPECT_STREQ(n, "");
    char name[97];
    int32_t kind = 0;
    uint8_t codeKind = 0;
    ASSERT_EQ(KS7_SplitCodeListName("4ABC\n121", name, sizeof name, &kind, &codeKind), 0);
    EXPECT_STREQ(name, "ABC");
    EXPECT_EQ(kind, 4);
    EXPECT_EQ(codeKind, 1);
    ASSERT_EQ(KS7_SplitCodeListName("3GRP", name, sizeof name, &kind, &codeKind), 0);
    EXPECT_STREQ(name, "GRP");
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(KS7_SplitCodeListName("GRP", name, sizeof name, &kind, &codeKind), 3334);
}

// Every member out of the buffer lands in its namesake, whatever bytes the record held,
// and the record's spare (never moved) stays: each member of the buffer takes its own value.
TEST(PointTransfers, OutOfTheBufferEveryMemberByName) {
    KS7_POINTBUFFER b;
    b.techPointKey = 101;
    b.abstractPointKey = 102;
    b.applicationKey = 103;
    b.word5 = 104;
    b.word6 = 105;
    b.time = 106.5;
    b.status = 107;
    b.flags9 = 108;
    b.classA = 109;
    b.byte30 = 110;
    b.byte11 = 111;
    b.byte12 = 112;
    b.byte13 = 113;
    b.byte31 = 114;
    b.classB = 115;
    b.positionType = 116;
    b.heightFlag = 117;
    b.coordY = 118.25;
    b.coordX = 119.25;
    b.coordZ = 120.25;
    b.float20 = 121.5f;
    b.byte21 = 122;
    b.byte22 = 123;
    b.quality1 = 124.5f;
    b.quality2 = 125.5f;
    b.quality3 = 126.5f;
    b.quality4 = 127.5f;
    b.quality5 = 128.5f;
    b.quality6 = 129.5f;
    b.quality7 = 130.5f;
    b.value32 = 131;
    std::memcpy(b.code33, "WXYZ", 5);
    b.byte34 = 132;
    b.value35 = 133.75;
    b.value36 = 134.75;
    b.value37 = 135.75;
    b.dataBlockLength = 136;
    uint8_t block[1];
    b.dataBlock = block;
    KS7_TECHPOINT r;
    std::memset(static_cast<void*>(&r), 0xA5, sizeof r);
    ASSERT_EQ(KS7_TransferTechPointPart(&r, &b, 2), 0);
    EXPECT_EQ(r.key, 101u);
    EXPECT_EQ(r.abstractPointKey, 102u);
    EXPECT_EQ(r.applicationKey, 103u);
    EXPECT_EQ(r.word5, 104);
    EXPECT_EQ(r.word6, 105);
    EXPECT_EQ(r.time, 106.5);
    EXPECT_EQ(r.status, 107u);
    EXPECT_EQ(r.flags9, 108);
    EXPECT_EQ(r.classA, 109);
    EXPECT_EQ(r.byte30, 110);
    EXPECT_EQ(r.byte11, 111);
    EXPECT_EQ(r.byte12, 112);
    EXPECT_EQ(r.byte13, 113);
    EXPECT_EQ(r.byte31, 114);
    EXPECT_EQ(r.classB, 115);
    EXPECT_EQ(r.positionType, 116);
    EXPECT_EQ(r.heightFlag, 117);
    EXPECT_EQ(r.coordY, 118.25);
    EXPECT_EQ(r.coordX, 119.25);
    EXPECT_EQ(r.coordZ, 120.25);
    EXPECT_EQ(r.float20, 121.5f);
    EXPECT_EQ(r.byte21, 122);
    EXPECT_EQ(r.byte22, 123);
    EXPECT_EQ(r.quality1, 124.5f);
    EXPECT_EQ(r.quality2, 125.5f);
    EXPECT_EQ(r.quality3, 126.5f);
    EXPECT_EQ(r.quality4, 127.5f);
    EXPECT_EQ(r.quality5, 128.5f);
    EXPECT_EQ(r.quality6, 129.5f);
    EXPECT_EQ(r.quality7, 130.5f);
    EXPECT_EQ(r.value32, 131u);
    EXPECT_EQ(std::memcmp(r.code33, "WXYZ", 4), 0);
    EXPECT_EQ(r.byte34, 132);
    EXPECT_EQ(r.value35, 133.75);
    EXPECT_EQ(r.value36, 134.75);
    EXPECT_EQ(r.value37, 135.75);
    EXPECT_EQ(r.dataBlockLength, 136);
    EXPECT_EQ(r.dataBlock, block);
    EXPECT_EQ(r.spare, 0xA5A5A5A5u);
    // The bytes between the members (the record's padding) stay as they were too: the runs
    // of members moved as one block hold no byte of another.
#define MEMBER_BYTES(m) {offsetof(KS7_TECHPOINT, m), sizeof(KS7_TECHPOINT::m)}
    const std::pair<size_t, size_t> members[] = {
        MEMBER_BYTES(key), MEMBER_BYTES(abstractPointKey), MEMBER_BYTES(applicationKey), MEMBER_BYTES(word5),
        MEMBER_BYTES(value32), MEMBER_BYTES(code33), MEMBER_BYTES(status), MEMBER_BYTES(flags9),
        MEMBER_BYTES(classA), MEMBER_BYTES(byte30), MEMBER_BYTES(byte11), MEMBER_BYTES(byte13),
        MEMBER_BYTES(byte31), MEMBER_BYTES(byte12), MEMBER_BYTES(classB), MEMBER_BYTES(positionType),
        MEMBER_BYTES(heightFlag), MEMBER_BYTES(word6), MEMBER_BYTES(time), MEMBER_BYTES(coordY),
        MEMBER_BYTES(coordX), MEMBER_BYTES(coordZ), MEMBER_BYTES(float20), MEMBER_BYTES(byte21),
        MEMBER_BYTES(byte34), MEMBER_BYTES(value35), MEMBER_BYTES(value36), MEMBER_BYTES(value37),
        MEMBER_BYTES(byte22), MEMBER_BYTES(quality1), MEMBER_BYTES(quality2), MEMBER_BYTES(quality3),
        MEMBER_BYTES(quality4), MEMBER_BYTES(quality5), MEMBER_BYTES(quality6), MEMBER_BYTES(quality7),
        MEMBER_BYTES(spare), MEMBER_BYTES(dataBlockLength), MEMBER_BYTES(dataBlock),
    };
#undef MEMBER_BYTES
    std::vector<bool> ofMember(sizeof r, false);
    for (const auto& [at, size] : members)
        for (size_t i = at; i < at + size; ++i) ofMember[i] = true;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
    size_t padding = 0;
    for (size_t i = 0; i < sizeof r; ++i) {
        if (ofMember[i]) continue;
        ++padding;
        EXPECT_EQ(bytes[i], 0xA5) << "byte " << i;
    }
    EXPECT_GT(padding, 0u);
}

TEST(PointTransfers, FollowTheMemberTable) {
    KS7_POINTBUFFER b;
    KS7_ABSTRACTPOINT ap;
    ap.key = 5;
    std::strcpy(ap.pointId, "P7");
    ap.flags = KS7_POINT_ABSTRACT;
    KS7_TransferAbstractPointPart(&ap, &b, 1);
    KS7_TECHPOINT tp;
    tp.key = 5;
    tp.classA = 40;
    tp.classB = 3;
    tp.byte11 = 258;
    std::memcpy(tp.code33, "ABCD", 4);
    tp.spare = 77;
    tp.coordY = 1.5;
    tp.quality7 = 2.5f;
    ASSERT_EQ(KS7_TransferTechPointPart(&tp, &b, 1), 0);
    EXPECT_STREQ(b.pointKeyText, "P7\n40\n3");
    EXPECT_EQ(b.byte11, 2);
    EXPECT_STREQ(b.code33, "ABCD");
    EXPECT_EQ(b.techPointKey, 5u);
    KS7_TECHPOINT out;
    KS7_TransferTechPointPart(&out, &b, 2);
    EXPECT_EQ(out.byte11, 2);
    EXPECT_EQ(std::memcmp(out.code33, "ABCD", 4), 0);
    EXPECT_EQ(out.spare, 0u);
    EXPECT_EQ(out.coordY, 1.5);
    EXPECT_EQ(out.quality7, 2.5f);
    EXPECT_EQ(out.classA, 40);
    KS7_ABSTRACTPOINT back;
    KS7_TransferAbstractPointPart(&back, &b, 2);
    EXPECT_STREQ(back.pointId, "P7");
    EXPECT_EQ(back.flags, KS7_POINT_ABSTRACT);
    // An id that does not fit the key text with its classes is refused.
    std::strcpy(ap.pointId, std::string(48, 'Q').c_str());
    KS7_TransferAbstractPointPart(&ap, &b, 1);
    tp.classA = 100;
    EXPECT_EQ(KS7_TransferTechPointPart(&tp, &b, 1), 3334);
}

namespace {

// The abstract part out of b, into a record of other bytes: b's record number and flags, and
// as id the key text as KS7_SplitPointKey leaves it in a copy with its last byte zero.
void ExpectIdOutIsTheSplit(KS7_POINTBUFFER b, const std::string& what) {
    char want[KS7_POINT_KEY_SIZE];
    std::memcpy(want, b.pointKeyText, sizeof want);
    want[sizeof want - 1] = 0;
    uint8_t cb, ca;
    KS7_SplitPointKey(want, &cb, &ca);
    KS7_ABSTRACTPOINT out;
    std::memset(static_cast<void*>(&out), 'o', sizeof out);
    KS7_TransferAbstractPointPart(&out, &b, 2);
    EXPECT_EQ(std::memcmp(out.pointId, want, sizeof want), 0) << what;
    EXPECT_EQ(out.key, b.key) << what;
    EXPECT_EQ(out.flags, b.flags) << what;
}

}  // namespace

// The id a transfer out of the buffer gives is the key text as its split leaves it, all its
// bytes: cut at the first line feed only when the class behind it has at most four
// characters, the bytes behind the cut (and behind a text without a line feed) kept, and
// the last byte zero even for a text that fills the buffer.
TEST(PointTransfers, IdOutIsTheSplitKeyText) {
    const std::string full(KS7_POINT_KEY_SIZE, 'F');
    const std::string cases[] = {
        "P1\n17\n2", "P1", "", "\n5\n6", "P1\n7", "P1\n1234", "P1\n12345", "P1\n12345\n3", "P1\n\n", "P1\n1x\n9z",
        "P1\n1234\n", std::string(48, 'X') + "\n99\n9", full, std::string(52, 'L') + "\n",
        std::string(53, 'M') + "\n", "A\n" + std::string(51, '1'), std::string(20, 'W') + "\n12\n3",
        std::string(40, 'W') + "\n12345", std::string(33, 'W') + "\n1",
    };
    for (const std::string& text : cases) {
        KS7_POINTBUFFER b;
        // Bytes behind the text's end: the transfer keeps them as the split's copy does.
        std::memset(b.pointKeyText, 'r', sizeof b.pointKeyText);
        std::memcpy(b.pointKeyText, text.data(), std::min(text.size() + 1, sizeof b.pointKeyText));
        ExpectIdOutIsTheSplit(b, text);
    }
}

// The same on seeded texts of every length whose bytes are drawn mostly from line feeds,
// zeros and digits, so that the parts end on each side of every sixteen-byte step of the
// search: the whole abstract part out of the buffer (record number, flags, all id bytes)
// is the key text as its split leaves it.
TEST(PointTransfers, SeededIdsOutAreTheSplitKeyTexts) {
    std::srand(20261220);
    const char alphabet[] = {'\n', '\n', '\0', '1', '2', '9', 'x', 'Q'};
    for (int round = 0; round < 20000; ++round) {
        KS7_POINTBUFFER b;
        b.key = uint32_t(std::rand());
        b.flags = uint16_t(std::rand());
        const size_t plain = size_t(std::rand()) % sizeof b.pointKeyText;   // letters before the draws
        for (size_t i = 0; i < sizeof b.pointKeyText; ++i)
            b.pointKeyText[i] = i < plain ? 'P' : alphabet[size_t(std::rand()) % sizeof alphabet];
        ExpectIdOutIsTheSplit(b, "round " + std::to_string(round));
        if (::testing::Test::HasFailure()) return;
    }
}
