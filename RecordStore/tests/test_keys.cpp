// Key types (sizes, orders, successors), field descriptors and the stored record image.
#include "ks7_test_util.h"

#include "Bss_Uti/BSS_UTI_Codec.h"
#include "table/KS7_Table.h"
#include "table/KS7_TreeProbes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace ks7test;
using namespace BSS::UTI;

namespace {

std::vector<uint8_t> I32(int32_t v) { std::vector<uint8_t> b(4); EncodeI32(b.data(), v); return b; }
std::vector<uint8_t> U32(uint32_t v) { std::vector<uint8_t> b(4); EncodeU32(b.data(), v); return b; }
std::vector<uint8_t> I16(int16_t v) { std::vector<uint8_t> b(2); EncodeI16(b.data(), v); return b; }
std::vector<uint8_t> U16(uint16_t v) { std::vector<uint8_t> b(2); EncodeU16(b.data(), v); return b; }
std::vector<uint8_t> F32(float v) { std::vector<uint8_t> b(4); EncodeF32(b.data(), v); return b; }
std::vector<uint8_t> F64(double v) { std::vector<uint8_t> b(8); EncodeF64(b.data(), v); return b; }
std::vector<uint8_t> Str(const std::string& s) { std::vector<uint8_t> b(s.begin(), s.end()); b.push_back(0); return b; }
std::vector<uint8_t> Counted(const std::string& s) {
    std::vector<uint8_t> b(s.size() + 1);
    b[0] = uint8_t(s.size());
    std::copy(s.begin(), s.end(), b.begin() + 1);
    return b;
}

int Sgn(int32_t v) { return (v > 0) - (v < 0); }

}  // namespace

TEST(KeyTypes, OrderTable) {
    const float nanf = std::nanf("");
    struct Case {
        uint8_t type;
        std::vector<uint8_t> a, b;
        int expect;
    } const cases[] = {
        {24, Str("A2"), Str("A10"), -1}, {24, Str("A10"), Str("B1"), -1},
        {24, Str("x01"), Str("x1"), -1}, {24, Str("abc"), Str("abd"), -1},
        {24, Str(""), Str("a"), -1},     {24, Str("P9"), Str("P10"), -1},
        {24, Str("P007"), Str("P7"), -1}, {24, Str("P7"), Str("P7"), 0},
        {24, Str("a99999999999999999999"), Str("a99999999999999999998"), 0},
        {24, Str("P0012x"), Str("P0021a"), -1}, {24, Str("P0012b"), Str("P0012a"), 1},
        {24, Str("a999999999999999998"), Str("a999999999999999999"), -1},
        // Digit runs saturate just above the largest 64-bit value.
        {24, Str("a9223372036854775806"), Str("a9223372036854775807"), -1},
        {24, Str("a9223372036854775807"), Str("a9223372036854775808"), 0},
        {24, Str("a922337203685477580"), Str("a9223372036854775799"), -1},
        {0, Str("P10"), Str("P9"), -1},  {0, Str("\x80"), Str("a"), 1},
        {0, Str("ab"), Str("abc"), -1},  {1, Str("ABC"), Str("abc"), 0},
        {1, Str("abc"), Str("ABD"), -1}, {2, Counted("ab"), Counted("abc"), -1},
        {2, Counted("b"), Counted("ab"), 1}, {2, Counted("\xff"), Counted("\x01"), 1},
        {17, Counted("ab"), Counted("ab"), 0}, {3, I32(-5), I32(3), -1},
        {5, I32(INT32_MIN), I32(INT32_MAX), -1}, {4, I16(-1), I16(1), -1},
        {10, U16(65535), U16(1), 1},     {21, {0xFF}, {0x01}, -1},
        {22, {0xFF}, {0x01}, 1},         {23, U32(0xFFFFFFFFu), U32(1), 1},
        {6, F32(-1.5f), F32(2.0f), -1},  {6, F32(nanf), F32(1.0f), 0},
        {7, F64(1e300), F64(-1e300), 1}, {7, F64(std::nan("")), F64(0.0), 0},
        {9, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 7}, -1},
    };
    KS7_TABLE t;
    for (const auto& c : cases) {
        EXPECT_EQ(Sgn(KS7_KeyCompare(&t, 1, c.type, c.a.data(), c.b.data())), c.expect)
            << "type " << int(c.type);
        EXPECT_EQ(Sgn(KS7_KeyCompare(&t, 1, c.type, c.b.data(), c.a.data())), -c.expect)
            << "type " << int(c.type) << " reversed";
    }
    EXPECT_EQ(t.stickyError, 0);
    // Unsupported types compare equal and mark the table.
    EXPECT_EQ(KS7_KeyCompare(&t, 1, 12, "a", "b"), 0);
    EXPECT_EQ(t.lastStatus, -1);
    EXPECT_EQ(t.stickyError, 1);
}

TEST(KeyTypes, SizesAndSuccessors) {
    struct Size {
        uint8_t type;
        std::vector<uint8_t> v;
        int32_t size;
    } const sizes[] = {
        {0, Str("abc"), 4}, {1, Str(""), 1}, {24, Str("P10"), 4}, {2, Counted("abc"), 4},
        {8, Counted("xy"), 3}, {16, Counted(""), 1}, {3, I32(1), 4}, {4, I16(1), 2},
        {5, I32(1), 4}, {6, F32(1), 4}, {7, F64(1), 8}, {9, {1, 2, 3, 4, 5, 6}, 6},
        {10, U16(1), 2}, {13, {1}, 0}, {21, {1}, 1}, {22, {1}, 1}, {23, U32(1), 4},
        {24 + 32, Str("ab"), 3},
    };
    for (const auto& s : sizes) EXPECT_EQ(KS7_FieldSize(s.type, s.v.data()), s.size) << int(s.type);
    EXPECT_EQ(KS7_FieldSize(0, nullptr), 0);
    uint8_t unterminated[3] = {'a', 'b', 'c'};
    EXPECT_EQ(KS7_FieldSizeBounded(0, unterminated, 3), -1);
    uint8_t counted[2] = {5, 'a'};
    EXPECT_EQ(KS7_FieldSizeBounded(2, counted, 2), -1);

    KS7_TABLE t;
    struct Succ {
        uint8_t type;
        std::vector<uint8_t> before, after;
    } const succ[] = {
        {0, Str("ab"), Str("ab\x01")}, {24, Str(""), Str("\x01")},
        {2, Counted("ab"), {3, 'a', 'b', 0}}, {3, I32(7), I32(8)},
        {3, I32(INT32_MAX), I32(INT32_MAX)}, {4, I16(-1), I16(0)}, {10, U16(9), U16(10)},
        {21, {0x7F}, {0x7F}}, {22, {0x01}, {0x02}}, {7, F64(1.5), F64(2.5)},
    };
    for (const auto& s : succ) {
        uint8_t v[256] = {};
        std::memcpy(v, s.before.data(), s.before.size());
        KS7_KeySuccessor(&t, 1, s.type, v);
        EXPECT_EQ(std::vector<uint8_t>(v, v + s.after.size()), s.after) << int(s.type);
        EXPECT_GT(KS7_KeyCompare(&t, 1, s.type, v, s.before.data()) +
                      (s.before == s.after ? 1 : 0),
                  0);
    }
}

TEST(KeyTypes, CompoundSegments) {
    KS7_SEGMENT seg[3];
    seg[0].type = 0;
    seg[1].type = 3;
    seg[1].descending = 1;
    seg[2].type = 31;
    KS7_TABLE t;
    t.segments[4] = seg;
    auto make = [](const std::string& s, int32_t n, bool withInt = true) {
        std::vector<uint8_t> v(s.size() + 2, 0);
        std::copy(s.begin(), s.end(), v.begin() + 1);
        if (withInt) {
            auto i = I32(n);
            v.insert(v.end(), i.begin(), i.end());
        }
        v[0] = uint8_t(v.size() - 1);
        return v;
    };
    auto a = make("P1", 5), b = make("P1", 9), c = make("P2", 0), lead = make("P1", 0, false);
    EXPECT_GT(KS7_KeyCompare(&t, 4, 8, a.data(), b.data()), 0) << "descending segment";
    EXPECT_LT(KS7_KeyCompare(&t, 4, 8, a.data(), c.data()), 0);
    EXPECT_EQ(KS7_KeyCompare(&t, 4, 8, lead.data(), a.data()), 0) << "leading segments match";
    EXPECT_EQ(KS7_KeyCompare(&t, 4, 8, lead.data(), b.data()), 0);
}

// The size of a text read within a limit, for every limit up to 40 bytes and every place of
// its end (none within the limit among them): the end's place plus one, or -1 without an
// end. Each text lies in a buffer of exactly the limit's bytes, its other bytes of one value
// but zero (the high ones among them) and the byte behind the end a zero, a one or that
// value, so that a read beyond the limit or a byte taken for an end shows.
TEST(KeyTypes, BoundedTextSizeAtEveryEndAndLimit) {
    for (int32_t limit = 1; limit <= 40; ++limit)
        for (int32_t end = 0; end <= limit; ++end)
            for (const uint8_t fill : {uint8_t(1), uint8_t('a'), uint8_t(0x80), uint8_t(0xFF)})
                for (const uint8_t behind : {uint8_t(0), uint8_t(1), fill}) {
                    const auto text = std::make_unique<uint8_t[]>(size_t(limit));
                    std::memset(text.get(), fill, size_t(limit));
                    if (end < limit) text[size_t(end)] = 0;
                    if (end + 1 < limit) text[size_t(end + 1)] = behind;
                    for (const uint8_t type : {uint8_t(0), uint8_t(1), uint8_t(24)})
                        EXPECT_EQ(KS7_FieldSizeBounded(type, text.get(), limit), end < limit ? end + 1 : -1)
                            << "limit " << limit << " end " << end << " fill " << int(fill) << " behind "
                            << int(behind) << " type " << int(type);
                }
}

// A compound key made from a record's image holds its segments' values in a row behind its
// length: a fixed-size value as its stored bytes (of its field's size, whatever the segment's
// type), a text with its end, and a value the image does not hold (a zero one) as zeros of
// its segment type's size. The expected bytes are written out by hand.
TEST(KeyTypes, CompoundKeyFromImageIsItsSegmentsInARow) {
    struct RecT {
        int32_t i = 0;
        double d = 0;
        uint16_t u = 0;
        uint8_t c = 0;
        char s[8] = {};
        uint8_t m[6] = {};
    };
    const auto seg = [](uint8_t type, uint32_t field) {
        KS7_SEGMENT x{};
        x.type = type;
        x.field = field;
        return x;
    };
    const auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> v(1, 0);
        for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
        v[0] = uint8_t(v.size() - 1);
        return v;
    };
    const std::vector<uint8_t> z4(4, 0), z8(8, 0), six = {1, 2, 3, 4, 5, 6};
    struct CaseT {
        const char* what;
        RecT rec;
        std::vector<KS7_SEGMENT> segs;
        std::vector<uint8_t> expect;
    };
    const CaseT cases[] = {
        {"fixed values of every size", {-7, 2.5, 0x1234, 0x80, {}, {}},
         {seg(5, 0), seg(7, 1), seg(10, 2), seg(22, 3)}, cat({I32(-7), F64(2.5), U16(0x1234), {0x80}})},
        {"a zero value is zeros of its segment's size", {0, 2.5, 0, 0, {}, {}}, {seg(5, 0), seg(7, 1)},
         cat({z4, F64(2.5)})},
        {"every value zero", {}, {seg(5, 0), seg(7, 1)}, cat({z4, z8})},
        {"a byte under a segment of four bytes is its own byte", {0, 0, 0, 5, {}, {}}, {seg(5, 3)}, cat({{5}})},
        {"and no byte at all is four zeros", {}, {seg(5, 3)}, cat({z4})},
        {"a text, then a number", {0, 0, 7, 0, {'P', '1', '2'}, {}}, {seg(0, 4), seg(10, 2)},
         cat({Str("P12"), U16(7)})},
        {"a number, then a six-byte value", {9, 0, 0, 0, {}, {1, 2, 3, 4, 5, 6}}, {seg(5, 0), seg(9, 5)},
         cat({I32(9), six})},
        {"a negative real and a number", {3, -0.125, 0, 0, {}, {}}, {seg(7, 1), seg(5, 0)},
         cat({F64(-0.125), I32(3)})},
    };
    for (const CaseT& c : cases) {
        RecT r = c.rec;
        const std::vector<KS7_FIELD> d = {
            {'I', 'N', 'N', 0, 4, 0, 0, &r.i},  {'D', 'N', 'N', 0, 8, 0, 0, &r.d},
            {'U', 'N', 'N', 0, 2, 0, 0, &r.u},  {'C', 'N', 'N', 0, 1, 0, 0, &r.c},
            {'S', 'N', 'N', 0, 8, 0, 0, r.s},   {'M', 'N', 'N', 0, 6, 0, 0, r.m},
            {'X', 8, 'D', 0, 242, 4, 0, nullptr}, {'E', 'N', 'N', 0, 0, 0, 0, nullptr},
        };
        std::vector<KS7_SEGMENT> segs = c.segs;
        segs.push_back(seg(31, 0));
        KS7_TABLE t;
        t.segments[4] = segs.data();
        uint8_t img[256];
        const int32_t len = KS7_RecordEncode(&t, img, d.data(), 1, sizeof img);
        ASSERT_GT(len, 0) << c.what;
        uint8_t key[256] = {};
        ASSERT_EQ(KS7_KeyFromImage(&t, d.data(), 6, img, len, key), 0) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(key, key + key[0] + 1), c.expect) << c.what;
        t.segments[4] = nullptr;
    }
}

// Compound keys made from the images of seeded records, against keys written from the
// records' values alone: a value the image holds gives its stored bytes (by its field's
// letter, whatever its segment's type), a text its characters up to its end or its
// segment's most with an end, a value the image does not hold (a zero one) the zeros of its
// segment type's size; a key that reaches 242 bytes is refused. The fields take every fixed
// size, texts whose stored sizes cross eight and sixteen bytes, and values with their high
// bits set; the image comes from the planned encode and from the one field by field.
TEST(KeyTypes, CompoundKeysFromSeededImagesMatchTheirValues) {
    struct FieldT {
        char letter;
        uint16_t cap;   // a text's capacity with its end, else the value's size
    };
    const FieldT fields[] = {{'I', 4}, {'D', 8}, {'U', 2}, {'C', 1}, {'S', 12}, {'M', 6},
                             {'F', 4}, {'H', 2}, {'N', 1}, {'L', 4}, {'S', 20}, {'P', 4}};
    constexpr int32_t kFields = int32_t(std::size(fields));
    // Segment types with their sizes for a value not held: texts and counted values one byte.
    struct SegTypeT {
        uint8_t type;
        int32_t absentSize;
    };
    const SegTypeT segTypes[] = {{0, 1}, {1, 1}, {24, 1}, {2, 1}, {3, 4}, {4, 2}, {5, 4}, {6, 4},
                                 {7, 8}, {9, 6}, {10, 2}, {21, 1}, {22, 1}, {23, 4}};
    std::mt19937 rng(20261220);
    const auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    int32_t refused = 0, built = 0;
    for (int round = 0; round < 3000; ++round) {
        // Each field's bytes in a buffer of its capacity; a zero value one time in four.
        std::vector<std::vector<uint8_t>> values(static_cast<size_t>(kFields));
        std::vector<bool> held(static_cast<size_t>(kFields));
        for (int32_t i = 0; i < kFields; ++i) {
            std::vector<uint8_t>& v = values[size_t(i)];
            v.assign(fields[i].cap, 0);
            const bool zero = pick(4) == 0;
            if (fields[i].letter == 'S') {
                const uint32_t n = zero ? 0 : 1 + pick(fields[i].cap - 1u);
                for (uint32_t k = 0; k < n; ++k) v[k] = uint8_t(1 + pick(255));
                for (uint32_t k = n + 1; k < v.size(); ++k) v[k] = uint8_t(pick(256));   // behind the end
                held[size_t(i)] = n != 0;
            } else if (!zero) {
                for (uint8_t& b : v) b = uint8_t(pick(4) == 0 ? 0x80 | pick(128) : pick(256));
                if (fields[i].letter == 'D' && pick(8) == 0) {
                    const double belowZero = -0.0;
                    std::memcpy(v.data(), &belowZero, 8);
                }
                bool any = false;
                for (const uint8_t b : v) any |= b != 0;
                if (fields[i].letter == 'D') {
                    double x;
                    std::memcpy(&x, v.data(), 8);
                    any = !(x == 0.0);
                } else if (fields[i].letter == 'F') {
                    float x;
                    std::memcpy(&x, v.data(), 4);
                    any = !(x == 0.0f);
                }
                held[size_t(i)] = any;
            }
        }
        std::vector<KS7_FIELD> d;
        for (int32_t i = 0; i < kFields; ++i)
            d.push_back({uint8_t(fields[i].letter), 'N', 'N', 0, fields[i].cap, 0, 0, values[size_t(i)].data()});
        d.push_back({'X', 8, 'D', 0, 242, 4, 0, nullptr});
        d.push_back({'E', 'N', 'N', 0, 0, 0, 0, nullptr});
        const int32_t compound = kFields;

        std::vector<KS7_SEGMENT> segs(pick(3) == 0 ? 40 + pick(60) : 1 + pick(8));
        std::vector<uint8_t> expect(1, 0);
        bool tooLong = false;
        for (KS7_SEGMENT& s : segs) {
            const int32_t i = int32_t(pick(kFields));
            const SegTypeT st = segTypes[pick(uint32_t(std::size(segTypes)))];
            s = KS7_SEGMENT{};
            s.type = st.type;
            s.field = uint32_t(i);
            s.maxLen = pick(3) == 0 ? uint8_t(1 + pick(12)) : 0;
            std::vector<uint8_t> segBytes;
            const std::vector<uint8_t>& v = values[size_t(i)];
            if (!held[size_t(i)]) {
                segBytes.assign(size_t(st.absentSize), 0);
            } else if (fields[i].letter == 'S') {
                size_t n = 0;
                while (v[n] != 0) ++n;
                n = std::min<size_t>(n, s.maxLen ? s.maxLen : 241);
                segBytes.assign(v.begin(), v.begin() + std::ptrdiff_t(n));
                segBytes.push_back(0);
            } else {
                segBytes = v;   // the stored bytes of a fixed-size value are its native ones here
            }
            if (expect.size() - 1 + segBytes.size() >= 242) tooLong = true;
            if (!tooLong) expect.insert(expect.end(), segBytes.begin(), segBytes.end());
        }
        expect[0] = uint8_t(expect.size() - 1);
        segs.push_back(KS7_SEGMENT{});

        KS7_TABLE t;
        t.segments[4] = segs.data();
        const uint16_t signature = KS7_DescriptorSignature(d.data());
        uint8_t img[1024], planned[1024];
        const int32_t len = KS7_RecordEncode(&t, img, d.data(), 1, sizeof img);
        ASSERT_GT(len, 0) << "round " << round;
        KS7_INSERTPLAN plan;
        ASSERT_TRUE(KS7_InsertPlanFor(plan, d.data(), int32_t(d.size()) - 1));
        KS7_IMAGEMAP map;
        ASSERT_EQ(KS7_RecordEncodePlanned(planned, d.data(), plan, signature, 1, sizeof planned, &map), len)
            << "round " << round;
        ASSERT_EQ(std::memcmp(planned, img, size_t(len)), 0) << "round " << round;
        uint8_t key[256] = {};
        const int32_t r = KS7_KeyFromImage(&t, d.data(), compound, img, len, key);
        if (tooLong) {
            EXPECT_EQ(r, KS7_ERR_TOO_LONG) << "round " << round;
            ++refused;
        } else {
            ASSERT_EQ(r, 0) << "round " << round;
            EXPECT_EQ(std::vector<uint8_t>(key, key + key[0] + 1), expect) << "round " << round;
            ++built;
        }
        t.segments[4] = nullptr;
    }
    // Both outcomes were met often.
    EXPECT_GT(refused, 100);
    EXPECT_GT(built, 1000);
}

// Keys of every kind go into a table and come back in the order of an independent oracle.
TEST(KeyTypes, TableOrderMatchesOracle) {
    TempDirC dir;
    struct Kind {
        uint8_t type;
        std::vector<uint8_t> (*gen)(std::mt19937&);
        int (*oracle)(const std::vector<uint8_t>&, const std::vector<uint8_t>&);
    };
    static const char* ids[] = {"P1", "P2", "P9", "P10", "P010", "P100", "A", "a", "B7x", "", "P007", "P7"};
    const Kind kinds[] = {
        {24, [](std::mt19937& g) { return Str(ids[g() % 12]); },
         [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
             return Sgn(KS7_CompareNatural((const char*)a.data(), (const char*)b.data()));
         }},
        {0, [](std::mt19937& g) { return Str(ids[g() % 12]); },
         [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
             return Sgn(std::strcmp((const char*)a.data(), (const char*)b.data()));
         }},
        {3, [](std::mt19937& g) { return I32(int32_t(g())); },
         [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
             int32_t x = DecodeI32(a.data()), y = DecodeI32(b.data());
             return (x > y) - (x < y);
         }},
        {21, [](std::mt19937& g) { return std::vector<uint8_t>{uint8_t(g())}; },
         [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
             int8_t x = int8_t(a[0]), y = int8_t(b[0]);
             return (x > y) - (x < y);
         }},
        {22, [](std::mt19937& g) { return std::vector<uint8_t>{uint8_t(g())}; },
         [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
             return (a[0] > b[0]) - (a[0] < b[0]);
         }},
        {7, [](std::mt19937& g) { return F64(double(int32_t(g())) / 7.0); },
         [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
             double x = DecodeF64(a.data()), y = DecodeF64(b.data());
             return (x > y) - (x < y);
         }},
        {2, [](std::mt19937& g) {
             std::string s(g() % 5, 'a');
             for (auto& ch : s) ch = char('a' + g() % 3);
             return Counted(s);
         },
         [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
             std::string x(a.begin() + 1, a.end()), y(b.begin() + 1, b.end());
             return (x > y) - (x < y);
         }},
    };
    for (const auto& kind : kinds) {
        std::string p = dir.Path("order" + std::to_string(kind.type));
        const KS7_INDEXDEF defs[] = {{1, kind.type, nullptr}, {0, 0, nullptr}};
        KS7_TABLE t;
        ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, defs), 0);
        ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
        std::mt19937 g(kind.type);
        std::vector<std::pair<std::vector<uint8_t>, int32_t>> model;
        for (int32_t i = 1; i <= 300; ++i) {
            auto v = kind.gen(g);
            ASSERT_EQ(Add(&t, 1, v.data(), i), 0);
            model.push_back({v, i});
        }
        std::stable_sort(model.begin(), model.end(), [&](const auto& x, const auto& y) {
            int c = kind.oracle(x.first, y.first);
            return c != 0 ? c < 0 : x.second < y.second;
        });
        int32_t r = First(&t, 1);
        for (const auto& m : model) {
            ASSERT_EQ(r, 0);
            EXPECT_EQ(t.recNo, m.second) << "type " << int(kind.type);
            EXPECT_EQ(std::memcmp(t.keyBuf, m.first.data(), m.first.size()), 0);
            r = Next(&t, 1);
        }
        EXPECT_EQ(r, KS7_ERR_NOT_FOUND);
        EXPECT_EQ(Check(&t), "");
        EXPECT_EQ(KS7_TblClose(&t), 0);
    }
}

// ---------------------------------------------------------------------------------------
// Record image.

namespace {

struct RecordT {
    int32_t i = -7;
    char s[10] = "a\xE9";
    double d = 0.0;
    uint8_t c = 0x80;
};

std::vector<KS7_FIELD> Fields(RecordT& r) {
    return {
        {'I', 'N', 'N', 0, 4, 0, 0, &r.i},
        {'S', 'N', 'N', 0, 10, 0, 0, r.s},
        {'D', 'N', 'N', 0, 8, 0, 0, &r.d},
        {'C', 'N', 'N', 0, 1, 0, 0, &r.c},
        {'E', 'N', 'N', 0, 0, 0, 0, nullptr},
    };
}

}  // namespace

// Signature, checksum, kind byte, sparse fields and end marker, computed by hand.
TEST(RecordImage, GoldenBytes) {
    RecordT rec;
    auto d = Fields(rec);
    EXPECT_EQ(KS7_DescriptorSignature(d.data()), 56920);
    KS7_TABLE t;
    uint8_t img[64];
    int32_t len = KS7_RecordEncode(&t, img, d.data(), 'K', sizeof img);
    const std::vector<uint8_t> expect = {0x58, 0xDE, 0xDA, 0x5D, 0x4B, 0, 0, 0xF9, 0xFF, 0xFF, 0xFF,
                                         1, 0, 'a', 0xE9, 0, 3, 0, 0x80, 0xFF, 0xFF};
    ASSERT_EQ(len, int32_t(expect.size()));
    EXPECT_EQ(std::vector<uint8_t>(img, img + len), expect);
    EXPECT_EQ(KS7_RecordEncode(&t, img, d.data(), 'K', 20), -1) << "one byte short";

    RecordT out;
    out.d = 3.0;
    auto od = Fields(out);
    std::memset(out.s, 'x', sizeof out.s);
    ASSERT_EQ(KS7_RecordDecode(img, od.data(), &t, len), 0);
    EXPECT_EQ(out.i, -7);
    EXPECT_STREQ(out.s, "a\xE9");
    // The whole text is cleared first: no byte of what the field held before stays behind
    // its end (fixed-width texts are copied by their size).
    EXPECT_EQ(std::string(out.s, sizeof out.s), std::string("a\xE9") + std::string(8, '\0'));
    EXPECT_EQ(out.d, 0.0) << "an empty double is cleared";
    EXPECT_EQ(out.c, 0x80);
    EXPECT_EQ(t.recKind, 'K');

    // A checksum computed with unsigned bytes is accepted.
    EncodeU16(img + 2, 60378);
    EXPECT_EQ(KS7_RecordDecode(img, od.data(), &t, len), 0);
    EncodeU16(img + 2, 1234);
    EXPECT_EQ(KS7_RecordDecode(img, od.data(), &t, len), KS7_ERR_CHECKSUM);
}

// The length check of a list refuses a capacity above the greatest record and a key field's
// above the longest key value, and nothing else: capacities whose bits together lie above
// the greatest record while each lies within it pass, as each field's rule alone says.
TEST(RecordImage, LengthChecksRefuseOnlyALengthAboveItsRule) {
    struct CaseT {
        const char* name;
        uint16_t block, other, key;   // capacities of a block, a second block and a key's block
        int32_t expect;
    };
    const CaseT cases[] = {
        {"all within", 100, 200, 242, 0},
        {"each at the greatest record", KS7_MAX_RECORD, KS7_MAX_RECORD, 0, 0},
        {"bits above, each within", 16384, 16000, 0, 0},
        {"bits above on the key, each within", 0, 31000, 242, 0},
        {"one above the greatest record", KS7_MAX_RECORD + 1, 0, 0, KS7_ERR_FIELD_LEN},
        {"the second above the greatest record", 0, 40000, 0, KS7_ERR_FIELD_LEN},
        {"a key above the longest key value", 0, 0, 243, KS7_ERR_FIELD_LEN},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t bytes[8] = {};
        const KS7_FIELD d[4] = {{'B', 'N', 'N', 0, c.block, 0, 0, bytes},
                                {'B', 'N', 'N', 0, c.other, 0, 0, nullptr},
                                {'B', 0, 'D', 0, c.key, 1, 0, nullptr},
                                {'E', 'N', 'N', 0, 0, 0, 0, nullptr}};
        uint64_t keys, texts;
        KS7_FieldLengthMasks(d, 3, &keys, &texts);
        EXPECT_EQ(KS7_CheckFieldLengthsMasked(d, 3, keys, texts), c.expect);
        EXPECT_EQ(KS7_CheckFieldLengths(d, 3), c.expect);
    }
}

// A caller's text is stored up to its end and no further wherever the end lies in its
// capacity (before, on and behind its sixteenth byte, on its last), the bytes behind the end
// not zero: the image is the field's number, the text, its end and the end mark, by the full
// and the planned encode alike. A text that fills its capacity without an end is refused by
// the length check. The text lies in a buffer of exactly its capacity (one below sixteen
// among them), so that no check or encode reads beyond it.
TEST(RecordImage, CallerTextsEndWhereTheirEndLies) {
    for (const uint16_t cap : {15, 16, 17, 31, 48}) {
        for (uint16_t n = 1; n < cap; ++n) {
            SCOPED_TRACE(std::to_string(cap) + " bytes, a text of " + std::to_string(n));
            // Exactly the capacity, so that a read beyond it is a fault of its own.
            const std::unique_ptr<char[]> owned(new char[cap]);
            char* const text = owned.get();
            std::memset(text, 'y', cap);
            for (uint16_t i = 0; i < n; ++i) text[i] = char('a' + i % 26);
            text[n] = 0;
            KS7_FIELD d[2] = {{'S', 'N', 'N', 0, cap, 0, 0, text}, {'E', 'N', 'N', 0, 0, 0, 0, nullptr}};
            std::vector<uint8_t> expect = {0, 0};
            expect.insert(expect.end(), text, text + n + 1);
            expect.insert(expect.end(), {0xFF, 0xFF});
            KS7_TABLE t;
            uint8_t img[96];
            const int32_t len = KS7_RecordEncode(&t, img, d, 1, sizeof img);
            ASSERT_EQ(len, int32_t(5 + expect.size()));
            EXPECT_EQ(std::vector<uint8_t>(img + 5, img + len), expect);
            KS7_INSERTPLAN plan;
            ASSERT_TRUE(KS7_InsertPlanFor(plan, d, 1));
            uint8_t planned[96];
            ASSERT_EQ(KS7_RecordEncodePlanned(planned, d, plan, KS7_DescriptorSignature(d), 1, sizeof planned, nullptr),
                      len);
            EXPECT_EQ(std::vector<uint8_t>(planned, planned + len), std::vector<uint8_t>(img, img + len));
            uint64_t keys, texts;
            KS7_FieldLengthMasks(d, 1, &keys, &texts);
            EXPECT_EQ(KS7_CheckFieldLengthsMasked(d, 1, keys, texts), 0);
            text[n] = 'y';
            if (n == cap - 1) {
                text[cap - 1] = 'z';
                EXPECT_EQ(KS7_CheckFieldLengthsMasked(d, 1, keys, texts), KS7_ERR_TOO_LONG);
            }
        }
    }
}

// A lone real is stored when it compares unequal to zero and left out when it compares
// equal: zero of either sign is left out; a NaN of either sign or payload, the smallest and
// greatest denormals, the infinities and ordinary values are stored. The full encode (which
// tells a value by comparing it) and the planned one give the same bytes, and the image's
// length shows whether the field went in.
TEST(RecordImage, RealsAreStoredWhenTheyCompareUnequalToZero) {
    const uint64_t doubles[] = {0, 0x8000000000000000ull, 0x7FF8000000000000ull, 0xFFF8000000000000ull,
                                0x7FF0000000000001ull, 0xFFF0000000000001ull, 1, 0x8000000000000001ull,
                                0x000FFFFFFFFFFFFFull, 0x800FFFFFFFFFFFFFull, 0x7FF0000000000000ull,
                                0xFFF0000000000000ull, 0x3FF0000000000000ull, 0x8000000000000100ull,
                                0x0010000000000000ull, 0x7FEFFFFFFFFFFFFFull};
    const uint32_t floats[] = {0, 0x80000000u, 0x7FC00000u, 0xFFC00000u, 0x7F800001u, 0xFF800001u, 1,
                               0x80000001u, 0x007FFFFFu, 0x807FFFFFu, 0x7F800000u, 0xFF800000u,
                               0x3F800000u, 0x80000100u, 0x00800000u, 0x7F7FFFFFu};
    const auto check = [](uint8_t letter, const void* bits, bool held) {
        uint8_t value[8];
        std::memcpy(value, bits, letter == 'D' ? 8 : 4);
        const KS7_FIELD d[2] = {{letter, 'N', 'N', 0, 0, 0, 0, value}, {'E', 'N', 'N', 0, 0, 0, 0, nullptr}};
        KS7_TABLE t;
        uint8_t img[64], planned[64];
        const int32_t len = KS7_RecordEncode(&t, img, d, 1, sizeof img);
        uint8_t emptyValue[8] = {};
        const KS7_FIELD e[2] = {{letter, 'N', 'N', 0, 0, 0, 0, emptyValue}, {'E', 'N', 'N', 0, 0, 0, 0, nullptr}};
        const int32_t emptyLen = KS7_RecordEncode(&t, planned, e, 1, sizeof planned);
        ASSERT_GT(len, 0);
        EXPECT_EQ(len > emptyLen, held);
        EXPECT_EQ(len == emptyLen, !held);
        KS7_INSERTPLAN plan;
        ASSERT_TRUE(KS7_InsertPlanFor(plan, d, 1));
        ASSERT_EQ(KS7_RecordEncodePlanned(planned, d, plan, KS7_DescriptorSignature(d), 1, sizeof planned, nullptr),
                  len);
        EXPECT_EQ(std::vector<uint8_t>(planned, planned + len), std::vector<uint8_t>(img, img + len));
    };
    for (const uint64_t b : doubles) {
        SCOPED_TRACE("double bits " + std::to_string(b));
        check('D', &b, std::bit_cast<double>(b) != 0.0);
    }
    for (const uint32_t b : floats) {
        SCOPED_TRACE("float bits " + std::to_string(b));
        check('F', &b, std::bit_cast<float>(b) != 0.0f);
    }
}

namespace {
// A list of n fields (n <= 80) of every letter, their values in values[i]: empty and null
// values, reals of zero below zero and not a number, fields that feed keys (stored when
// empty), fields never stored and compound keys; behind them the end mark.
std::vector<KS7_FIELD> RandomFieldList(std::mt19937& g, int32_t n, uint8_t (&values)[80][32]) {
    const uint8_t letters[] = {'B', 'S', 'M', 'L', 'H', 'U', 'F', 'D', 'C', 'N', 'I', 'P', 'X'};
    std::vector<KS7_FIELD> d(size_t(n) + 1);
    for (int32_t i = 0; i < n; ++i) {
        KS7_FIELD& f = d[size_t(i)];
        uint8_t l = letters[g() % std::size(letters)];
        const bool never = l != 'C' && l != 'N' && l != 'P' && l != 'X' && g() % 8 == 0;
        const bool keyed = l == 'X' || g() % 4 == 0;
        for (uint8_t& b : values[i]) b = g() % 3 == 0 ? uint8_t(g()) : 0;
        values[i][g() % 8] = 0;   // texts end within their field
        if ((l == 'D' || l == 'F') && g() % 4 == 0) {
            const double real = g() % 2 ? -0.0 : std::nan("");
            if (l == 'D') std::memcpy(values[i], &real, sizeof real);
            const float real4 = float(real);
            if (l == 'F') std::memcpy(values[i], &real4, sizeof real4);
        }
        f = KS7_FIELD{uint8_t(l | (never ? 0x80 : 0)), uint8_t(keyed ? 0 : 'N'), uint8_t(keyed ? 'D' : 'N'), 0,
                      uint16_t(l == 'B' ? g() % 9 : l == 'S' ? 8 : 0), uint8_t(keyed ? 1 : 0), 0,
                      g() % 6 == 0 ? nullptr : values[i]};
    }
    d[size_t(n)] = KS7_FIELD{'E', 'N', 'N', 0, 0, 0, 0, nullptr};
    return d;
}
}  // namespace

// The encoder's map of where each field went is the map read back from the image: for
// lists of every field letter, empty and null values (reals of zero below zero, and not a
// number), fields that feed keys (stored when empty), fields never stored and compound keys.
// An encode through the list's insert plan gives the same bytes and map, for lists of more
// fields than a plan encodes too (the plan then refuses).
TEST(RecordImage, EncoderMapIsTheImagesMap) {
    std::mt19937 g(23);
    uint8_t values[80][32];
    for (int iter = 0; iter < 2000; ++iter) {
        const int32_t n = int32_t(1 + g() % (iter % 10 == 0 ? 79 : 39));
        const std::vector<KS7_FIELD> d = RandomFieldList(g, n, values);
        uint8_t img[2048];
        KS7_IMAGEMAP wrote, read;
        const int32_t len = KS7_RecordEncodeKnown(img, d.data(), n, KS7_DescriptorSignature(d.data()), 1,
                                                  sizeof img, &wrote);
        ASSERT_GT(len, 0);
        ASSERT_EQ(KS7_RecordMap(img, len, d.data(), n, read), 0);
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(wrote.off[size_t(i)], read.off[size_t(i)]) << "field " << i << " " << char(d[size_t(i)].type & 0x7F);
            EXPECT_EQ(wrote.len[size_t(i)], read.len[size_t(i)]) << "field " << i << " " << char(d[size_t(i)].type & 0x7F);
        }
        KS7_INSERTPLAN plan;
        ASSERT_TRUE(KS7_InsertPlanFor(plan, d.data(), n));
        uint8_t planned[2048];
        KS7_IMAGEMAP plannedMap;
        const int32_t plannedLen = KS7_RecordEncodePlanned(planned, d.data(), plan, KS7_DescriptorSignature(d.data()),
                                                           1, sizeof planned, &plannedMap);
        EXPECT_EQ(plan.encodes, plan.steps.size() <= 64);
        if (!plan.encodes) {
            EXPECT_EQ(plannedLen, -1);
            continue;
        }
        ASSERT_EQ(plannedLen, len);
        EXPECT_EQ(std::memcmp(planned, img, size_t(len)), 0) << "iteration " << iter;
        // An image one byte short of room is refused by both.
        const uint16_t signature = KS7_DescriptorSignature(d.data());
        EXPECT_EQ(KS7_RecordEncodeKnown(img, d.data(), n, signature, 1, uint32_t(len - 1)), -1);
        EXPECT_EQ(KS7_RecordEncodePlanned(planned, d.data(), plan, signature, 1, uint32_t(len - 1), nullptr), -1);
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(plannedMap.off[size_t(i)], wrote.off[size_t(i)]) << "field " << i;
            EXPECT_EQ(plannedMap.len[size_t(i)], wrote.len[size_t(i)]) << "field " << i;
        }
    }
}

// A planned encode into a buffer of its room and a little more, from the image's length up:
// where the plan's bound (every step at its most) fits the buffer, the values go in without
// a check of each one's room, and the bytes and the map are still those of the full encode
// (the oracle); below it each room is checked, and a buffer one byte short is refused. The
// buffer is exactly its size, so that no encode writes beyond it.
TEST(RecordImage, PlannedEncodeIntoItsRoomWritesNoFurther) {
    std::mt19937 g(41);
    uint8_t values[80][32];
    uint64_t bound = 0, checked = 0;
    for (int iter = 0; iter < 300; ++iter) {
        const int32_t n = int32_t(1 + g() % 39);
        const std::vector<KS7_FIELD> d = RandomFieldList(g, n, values);
        const uint16_t signature = KS7_DescriptorSignature(d.data());
        uint8_t img[2048];
        KS7_IMAGEMAP wrote;
        const int32_t len = KS7_RecordEncodeKnown(img, d.data(), n, signature, 1, sizeof img, &wrote);
        ASSERT_GT(len, 0);
        KS7_INSERTPLAN plan;
        ASSERT_TRUE(KS7_InsertPlanFor(plan, d.data(), n));
        ASSERT_TRUE(plan.encodes);
        for (int32_t size = len - 1; size <= len + 400; size += size < len + 16 ? 1 : 37) {
            SCOPED_TRACE(testing::Message() << "iteration " << iter << ", " << size << " bytes for " << len);
            const std::unique_ptr<uint8_t[]> owned(new uint8_t[size_t(size)]);
            KS7_IMAGEMAP plannedMap;
            const uint64_t before = KS7_TreeCounters().boundEncodes;
            const int32_t plannedLen =
                KS7_RecordEncodePlanned(owned.get(), d.data(), plan, signature, 1, uint32_t(size), &plannedMap);
            (KS7_TreeCounters().boundEncodes > before ? bound : checked) += 1;
            if (size < len) {
                EXPECT_EQ(plannedLen, -1);
                continue;
            }
            ASSERT_EQ(plannedLen, len);
            EXPECT_EQ(std::memcmp(owned.get(), img, size_t(len)), 0);
            for (int32_t i = 0; i < n; ++i) {
                EXPECT_EQ(plannedMap.off[size_t(i)], wrote.off[size_t(i)]) << "field " << i;
                EXPECT_EQ(plannedMap.len[size_t(i)], wrote.len[size_t(i)]) << "field " << i;
            }
        }
    }
    // The bound stores words of a little-endian machine; elsewhere every room is checked.
    if constexpr (std::endian::native == std::endian::little)
        EXPECT_GT(bound, 1000u) << "the plan's bound never held";
    else
        EXPECT_EQ(bound, 0u) << "words stored in a machine's own order";
    EXPECT_GT(checked, 1000u) << "every buffer held the plan's bound";
}

// Planned encodes of big texts and blocks beside values of every fixed size, into buffers
// of exactly their size around the two edges: the image's own length and the smallest
// buffer the plan's bound takes at once (found through the count of such encodes). Every
// buffer gives the bytes and the map of the full encode into a large buffer (the oracle);
// a value's word stored behind its end stays within the buffer (the buffer is exactly its
// size) and the bytes eight or more behind the image are as the caller left them; the
// bound never takes a buffer with less than eight bytes behind the image.
TEST(RecordImage, PlannedEncodesOfBigFieldsStayWithinTheirBuffer) {
    struct FieldT {
        uint8_t letter;
        uint16_t length;   // a text's or a block's capacity
        uint16_t used;     // the bytes of a text (before its end) or of a block
        bool keyed;
        bool none;         // no value (a key's is stored as zeros)
    };
    const auto fixedLast = [](uint8_t l, uint16_t big, bool text) {
        return std::vector<FieldT>{{text ? uint8_t('S') : uint8_t('B'), big, uint16_t(text ? big - 1 : big), false, false},
                                   {l, 0, 0, false, false}};
    };
    std::vector<std::vector<FieldT>> cases;
    for (const uint8_t l : {'C', 'N', 'H', 'U', 'L', 'I', 'P', 'F', 'M', 'D'}) {
        cases.push_back(fixedLast(l, 30000, false));
        cases.push_back(fixedLast(l, 20000, true));
    }
    cases.push_back({{'D', 0, 0, false, false}, {'B', 65535, 65535, false, false}});
    cases.push_back({{'M', 0, 0, false, false}, {'S', 20000, 10, false, false}, {'C', 0, 0, false, false}});
    cases.push_back({{'B', 5000, 5000, false, false}, {'L', 0, 0, true, true}});
    cases.push_back({{'S', 9000, 0, true, false}, {'H', 0, 0, true, false}, {'B', 3000, 1, false, false},
                     {'D', 0, 0, false, false}});
    std::mt19937 g(7);
    for (const std::vector<FieldT>& c : cases) {
        const int32_t n = int32_t(c.size());
        std::vector<std::vector<uint8_t>> values;
        std::vector<KS7_FIELD> d;
        for (const FieldT& f : c) {
            std::vector<uint8_t> v(std::max<size_t>(f.length, 8), 0);
            for (size_t i = 0; i < (f.letter == 'S' || f.letter == 'B' ? f.used : v.size()); ++i)
                v[i] = uint8_t(1 + g() % 255);
            values.push_back(std::move(v));
        }
        for (size_t i = 0; i < c.size(); ++i) {
            const FieldT& f = c[i];
            d.push_back(KS7_FIELD{f.letter, uint8_t(f.keyed ? 0 : 'N'), uint8_t(f.keyed ? 'D' : 'N'), 0,
                                  uint16_t(f.letter == 'B' ? f.used : f.length), uint8_t(f.keyed ? 1 : 0), 0,
                                  f.none ? nullptr : values[i].data()});
        }
        d.push_back(KS7_FIELD{'E', 'N', 'N', 0, 0, 0, 0, nullptr});
        SCOPED_TRACE(testing::Message() << "fields " << n << ", the first " << c[0].letter << " of " << c[0].length
                                        << ", the last " << c.back().letter);
        const uint16_t signature = KS7_DescriptorSignature(d.data());
        std::vector<uint8_t> img(70000);
        KS7_IMAGEMAP wrote;
        const int32_t len = KS7_RecordEncodeKnown(img.data(), d.data(), n, signature, 1, uint32_t(img.size()), &wrote);
        ASSERT_GT(len, 0);
        KS7_INSERTPLAN plan;
        ASSERT_TRUE(KS7_InsertPlanFor(plan, d.data(), n));
        ASSERT_TRUE(plan.encodes);
        // The encode into a buffer of `size` bytes; whether the bound took it.
        const auto encode = [&](uint32_t size) {
            SCOPED_TRACE(testing::Message() << size << " bytes for " << len);
            const std::unique_ptr<uint8_t[]> owned(new uint8_t[size]);
            std::memset(owned.get(), 0xA5, size);
            KS7_IMAGEMAP plannedMap;
            const uint64_t before = KS7_TreeCounters().boundEncodes;
            const int32_t plannedLen = KS7_RecordEncodePlanned(owned.get(), d.data(), plan, signature, 1, size, &plannedMap);
            const bool bound = KS7_TreeCounters().boundEncodes > before;
            if (int64_t(size) < len) {
                EXPECT_EQ(plannedLen, -1);
                return bound;
            }
            EXPECT_EQ(plannedLen, len);
            if (plannedLen != len) return bound;
            EXPECT_EQ(std::memcmp(owned.get(), img.data(), size_t(len)), 0);
            for (int32_t i = 0; i < n; ++i) {
                EXPECT_EQ(plannedMap.off[size_t(i)], wrote.off[size_t(i)]) << "field " << i;
                EXPECT_EQ(plannedMap.len[size_t(i)], wrote.len[size_t(i)]) << "field " << i;
            }
            for (uint32_t i = uint32_t(len) + 8; i < size; ++i)
                if (owned[i] != 0xA5) {
                    ADD_FAILURE() << "byte " << i << " behind the image written";
                    break;
                }
            return bound;
        };
        for (uint32_t size = uint32_t(len) - 1; size <= uint32_t(len) + 12; ++size) encode(size);
        // The smallest buffer the bound takes: encodes below it check each room.
        uint32_t lo = uint32_t(len), hi = uint32_t(len) + 70000;
        if (std::endian::native != std::endian::little) {
            EXPECT_FALSE(encode(hi)) << "stored words are of a little-endian machine";
            continue;
        }
        ASSERT_TRUE(encode(hi));
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (encode(mid))
                hi = mid;
            else
                lo = mid + 1;
        }
        EXPECT_GE(hi, uint32_t(len) + 8) << "the bound leaves less than eight bytes behind the image";
        for (uint32_t size = hi - 9; size <= hi + 9; ++size) EXPECT_EQ(encode(size), size >= hi);
    }
}

// The plan's bound and the texts' edges, as fixed cases beside the random lists above: 64
// and 65 stored fields (a plan encodes up to 64), fields never stored that bring a longer
// list under the bound, an empty last field, and texts of no length, one byte and a full
// field, empty or full, keyed or not, beside a real of zero below zero.
TEST(RecordImage, PlannedEncodeAtItsBoundsGivesTheSameBytes) {
    const auto same = [](const KS7_FIELD* d, int32_t n, bool encodes) {
        const uint16_t signature = KS7_DescriptorSignature(d);
        uint8_t img[2048], planned[2048];
        KS7_IMAGEMAP wrote, plannedMap;
        const int32_t len = KS7_RecordEncodeKnown(img, d, n, signature, 1, sizeof img, &wrote);
        ASSERT_GT(len, 0);
        KS7_INSERTPLAN plan;
        ASSERT_TRUE(KS7_InsertPlanFor(plan, d, n));
        ASSERT_EQ(plan.encodes, encodes);
        const int32_t plannedLen = KS7_RecordEncodePlanned(planned, d, plan, signature, 1, sizeof planned, &plannedMap);
        if (!encodes) {
            EXPECT_EQ(plannedLen, -1);
            return;
        }
        ASSERT_EQ(plannedLen, len);
        EXPECT_EQ(std::memcmp(planned, img, size_t(len)), 0);
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(plannedMap.off[size_t(i)], wrote.off[size_t(i)]) << "field " << i;
            EXPECT_EQ(plannedMap.len[size_t(i)], wrote.len[size_t(i)]) << "field " << i;
        }
    };
    struct WideT {
        int32_t n, never;
        bool lastEmpty, encodes;
    };
    for (const WideT c : {WideT{64, 0, false, true}, WideT{65, 0, false, false}, WideT{67, 3, false, true},
                          WideT{67, 3, true, true}, WideT{65, 0, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.n << " fields, " << c.never << " never stored");
        std::vector<int32_t> v(size_t(c.n));
        std::vector<KS7_FIELD> d(size_t(c.n) + 1);
        for (int32_t i = 0; i < c.n; ++i) {
            v[size_t(i)] = i + 1;
            d[size_t(i)] = KS7_FIELD{uint8_t('I' | (i < c.never ? 0x80 : 0)), 'N', 'N', 0, 4, 0, 0, &v[size_t(i)]};
        }
        if (c.lastEmpty) v.back() = 0;
        d[size_t(c.n)] = KS7_FIELD{'E', 'N', 'N', 0, 0, 0, 0, nullptr};
        same(d.data(), c.n, c.encodes);
    }
    char full[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    char empty[8] = {};
    double belowZero = -0.0;
    for (const uint16_t len : {uint16_t(0), uint16_t(1), uint16_t(8)}) {
        for (char* text : {full, empty}) {
            for (const bool keyed : {false, true}) {
                SCOPED_TRACE(testing::Message() << "text of " << len << (text == full ? " full" : " empty")
                                                << (keyed ? ", keyed" : ""));
                const KS7_FIELD d[3] = {
                    {'S', uint8_t(keyed ? 0 : 'N'), uint8_t(keyed ? 'D' : 'N'), 0, len, uint8_t(keyed ? 1 : 0), 0, text},
                    {'D', 'N', 'N', 0, 8, 0, 0, &belowZero},
                    {'E', 'N', 'N', 0, 0, 0, 0, nullptr}};
                same(d, 2, true);
            }
        }
    }
}

TEST(RecordImage, RoundTripAndDamage) {
    struct Full {
        int32_t i;
        int16_t h;
        uint16_t u;
        float f;
        double d;
        uint8_t m[6];
        char s[8];
        uint8_t b[16];
        uint8_t n;
    } in{-3, -2, 65000, 1.5f, std::nan(""), {1, 2, 3, 4, 5, 6}, "abcdefg", {9, 8, 7}, 200};
    auto fields = [](Full& r, uint16_t blen) {
        return std::vector<KS7_FIELD>{
            {'L', 'N', 'N', 0, 4, 0, 0, &r.i},  {'H', 'N', 'N', 0, 2, 0, 0, &r.h},
            {'U', 'N', 'N', 0, 2, 0, 0, &r.u},  {'F', 'N', 'N', 0, 4, 0, 0, &r.f},
            {'D', 'N', 'N', 0, 8, 0, 0, &r.d},  {'M', 'N', 'N', 0, 6, 0, 0, r.m},
            {'S', 'N', 'N', 0, 8, 0, 0, r.s},   {'B', 'N', 'N', 0, blen, 0, 0, r.b},
            {'N', 'N', 'N', 0, 1, 0, 0, &r.n},  {'E', 'N', 'N', 0, 0, 0, 0, nullptr},
        };
    };
    auto d = fields(in, 3);
    KS7_TABLE t;
    uint8_t img[256];
    int32_t len = KS7_RecordEncode(&t, img, d.data(), 1, sizeof img);
    ASSERT_GT(len, 0);
    Full out{};
    auto od = fields(out, 16);
    ASSERT_EQ(KS7_RecordDecode(img, od.data(), &t, len), 0);
    EXPECT_EQ(out.i, -3);
    EXPECT_EQ(out.h, -2);
    EXPECT_EQ(out.u, 65000);
    EXPECT_EQ(out.f, 1.5f);
    EXPECT_TRUE(std::isnan(out.d)) << "a NaN is stored";
    EXPECT_EQ(std::memcmp(out.m, in.m, 6), 0);
    EXPECT_STREQ(out.s, "abcdefg");
    EXPECT_EQ(od[7].length, 3);
    EXPECT_EQ(out.b[2], 7);
    EXPECT_EQ(out.n, 200);

    // A stored byte count beyond the field's capacity is cut to it; a null pointer only
    // reports the stored count.
    Full small{};
    auto sd = fields(small, 2);
    ASSERT_EQ(KS7_RecordDecode(img, sd.data(), &t, len), 0);
    EXPECT_EQ(sd[7].length, 2);
    EXPECT_EQ(small.b[2], 0);
    sd[7].value = nullptr;
    sd[7].length = 0;
    ASSERT_EQ(KS7_RecordDecode(img, sd.data(), &t, len), 0);
    EXPECT_EQ(sd[7].length, 3);

    // Another descriptor list gives -20 when the table checks fields. (The signature shifts
    // early descriptors out of its 16 bits, so the change is in a late one.)
    auto other = fields(out, 16);
    other[8].keyNo = 1;
    other[8].keyType = 0;
    other[8].dup = 'D';
    EXPECT_EQ(KS7_RecordDecode(img, other.data(), &t, len), KS7_ERR_IMAGE);
    t.checkFields = 0;
    EXPECT_EQ(KS7_RecordDecode(img, other.data(), &t, len), 0);
    t.checkFields = 1;

    // Damaged images never read past their end and leave the fields unchanged.
    std::mt19937 g(5);
    for (int iter = 0; iter < 3000; ++iter) {
        uint8_t bad[256];
        std::memcpy(bad, img, size_t(len));
        int32_t blen = len;
        int kind = iter % 3;
        if (kind == 0) blen = int32_t(g() % uint32_t(len));
        if (kind >= 1) bad[5 + g() % uint32_t(len - 5)] = uint8_t(g());
        if (kind == 2) bad[5 + g() % uint32_t(len - 5)] = uint8_t(g());
        EncodeU16(bad + 2, KS7_ImageChecksum(bad, blen, true));
        Full probe{};
        probe.i = 4242;
        auto pd = fields(probe, 16);
        int32_t r = KS7_RecordDecode(bad, pd.data(), &t, blen);
        if (r != 0) {
            EXPECT_EQ(probe.i, 4242);
        }
        EXPECT_TRUE(r == 0 || r == KS7_ERR_IMAGE || r == KS7_ERR_CHECKSUM) << r;
    }
}

// Every fixed-size letter is decoded into exactly its bytes and a field not stored is
// cleared within them: each value lies between guard bytes that no decode touches.
TEST(RecordImage, FixedValuesStayWithinTheirBytes) {
    struct LetterT {
        uint8_t letter;
        uint16_t size;
    } const letters[] = {{'C', 1}, {'N', 1}, {'H', 2}, {'U', 2}, {'F', 4}, {'I', 4},
                         {'L', 4}, {'P', 4}, {'M', 6}, {'D', 8}};
    constexpr size_t kSlot = 16;   // 4 guard bytes, the value, guard bytes up to the next
    const size_t n = std::size(letters);
    std::vector<uint8_t> in(n * kSlot), out(n * kSlot);
    std::vector<KS7_FIELD> din, dout;
    for (size_t i = 0; i < n; ++i) {
        for (size_t b = 0; b < kSlot; ++b) in[i * kSlot + b] = uint8_t(0x11 * (i + 1) + b);
        din.push_back({letters[i].letter, 'N', 'N', 0, letters[i].size, 0, 0, &in[i * kSlot + 4]});
        dout.push_back({letters[i].letter, 'N', 'N', 0, letters[i].size, 0, 0, &out[i * kSlot + 4]});
    }
    din.push_back({'E', 'N', 'N', 0, 0, 0, 0, nullptr});
    dout.push_back({'E', 'N', 'N', 0, 0, 0, 0, nullptr});
    uint8_t img[256];
    const int32_t len = KS7_RecordEncode(nullptr, img, din.data(), 1, sizeof img);
    ASSERT_GT(len, 0);
    const uint8_t empty[7] = {0, 0, 0, 0, 1, 0xFF, 0xFF};   // no field stored
    struct CaseT {
        const char* what;
        const uint8_t* image;
        int32_t len;
        bool stored;
    } const cases[] = {{"every value stored", img, len, true}, {"none stored", empty, 7, false}};
    for (const bool fixedShapes : {false, true})
    for (const CaseT& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (fixedShapes ? ", planned clears" : ""));
        std::fill(out.begin(), out.end(), uint8_t(0xA5));
        ASSERT_EQ(KS7_RecordDecodeChecked(c.image, dout.data(), nullptr, c.len, true, -1, -1, fixedShapes), 0);
        for (size_t i = 0; i < n; ++i) {
            SCOPED_TRACE(std::string(1, char(letters[i].letter)));
            const size_t at = i * kSlot + 4, size = letters[i].size;
            for (size_t b = i * kSlot; b < (i + 1) * kSlot; ++b) {
                const bool value = b >= at && b < at + size;
                EXPECT_EQ(out[b], !value ? 0xA5 : c.stored ? in[b] : 0) << "byte " << b - at;
            }
        }
    }
}

// A list of fixed shapes has the clears of its decode planned once (its values merged into
// runs of adjacent bytes) and gives the bytes of the field-by-field decode: for adjacent and
// scattered values, texts, a block, images that store every field, some or none. A list whose
// values share bytes, or whose block has a value, is decoded field by field; a list whose
// descriptors changed has its plan made again. A decode plan made for a list over its row
// (offsets, not addresses) gives the same bytes, and is refused for the lists that would not
// decode alike.
TEST(RecordImage, PlannedClearsGiveTheSameBytes) {
    struct RowT {
        uint8_t a;
        uint16_t h;   // adjacent to a after padding: a run of its own
        int32_t l;
        double d;
        char s[10];
        uint8_t gap[3];   // no field's bytes: never written
        float f;
        char s2[6];
        uint8_t blk[8];
    };
    const auto fields = [](RowT& r, bool blockValue, bool overlap) {
        return std::vector<KS7_FIELD>{
            {'C', 'N', 'N', 0, 1, 0, 0, &r.a},
            {'U', 'N', 'N', 0, 2, 0, 0, &r.h},
            {'L', 'N', 'N', 0, 4, 0, 0, &r.l},
            {'D', 'N', 'N', 0, 8, 0, 0, overlap ? static_cast<void*>(&r.l) : &r.d},
            {'S', 'N', 'N', 0, 10, 0, 0, r.s},
            {'F', 'N', 'N', 0, 4, 0, 0, &r.f},
            {'S', 'N', 'N', 0, 6, 0, 0, r.s2},
            {'B', 'N', 'N', 0, uint16_t(blockValue ? 8 : 0), 0, 0, blockValue ? r.blk : nullptr},
            {'E', 'N', 'N', 0, 0, 0, 0, nullptr},
        };
    };
    RowT full{7, 0x1234, -5, 2.5, "abcdefghi", {}, 1.5f, "xyz", {1, 2, 3, 4, 5, 6, 7, 8}};
    RowT some{0, 9, 0, 0.0, "", {}, 0.0f, "q", {}};
    std::vector<std::vector<uint8_t>> images;
    for (RowT* r : {&full, &some}) {
        auto d = fields(*r, true, false);
        uint8_t img[256];
        const int32_t len = KS7_RecordEncode(nullptr, img, d.data(), 1, sizeof img);
        ASSERT_GT(len, 0);
        images.emplace_back(img, img + len);
    }
    images.push_back({0, 0, 0, 0, 1, 0xFF, 0xFF});   // no field stored
    struct CaseT {
        const char* what;
        bool blockValue, overlap;
    } const cases[] = {
        {"plain values", false, false},
        {"a block with a value", true, false},
        {"values that share bytes", false, true},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t plans0 = KS7_TreeCounters().decodePlans;
        for (size_t i = 0; i < images.size(); ++i) {
            SCOPED_TRACE("image " + std::to_string(i));
            RowT planned, each;
            std::memset(&planned, 0x5C, sizeof planned);
            std::memset(&each, 0x5C, sizeof each);
            auto dp = fields(planned, c.blockValue, c.overlap);
            auto de = fields(each, c.blockValue, c.overlap);
            const auto len = int32_t(images[i].size());
            ASSERT_EQ(KS7_RecordDecodeChecked(images[i].data(), dp.data(), nullptr, len, true, -1, -1, true), 0);
            ASSERT_EQ(KS7_RecordDecodeChecked(images[i].data(), de.data(), nullptr, len, true, -1, -1, false), 0);
            EXPECT_EQ(std::memcmp(&planned, &each, sizeof planned), 0);
            for (size_t k = 0; k < dp.size(); ++k) EXPECT_EQ(dp[k].length, de[k].length) << "field " << k;
            EXPECT_EQ(planned.gap[0], 0x5C);
            // A decode plan made for the list over its row: made only where no block has a
            // value and no values share bytes, and then the same bytes and block counts.
            RowT through;
            std::memset(&through, 0x5C, sizeof through);
            auto dt = fields(through, c.blockValue, c.overlap);
            KS7_DECODEPLAN plan;
            KS7_DecodePlanMake(dt.data(), 8, &through, &plan);
            EXPECT_EQ(plan.usable, !c.blockValue && !c.overlap);
            if (!plan.usable) continue;
            ASSERT_EQ(KS7_RecordDecodePlanned(images[i].data(), dt.data(), nullptr, len, -1, plan, &through), 0);
            EXPECT_EQ(std::memcmp(&through, &each, sizeof through), 0);
            for (size_t k = 0; k < dt.size(); ++k) EXPECT_EQ(dt[k].length, de[k].length) << "field " << k;
        }
        // A plan was made for the case's list (again wherever its rows lay elsewhere).
        EXPECT_GE(KS7_TreeCounters().decodePlans - plans0, 1u);
    }
    // A list decoded again and again keeps its plan; its values moved make it again.
    RowT a{}, b{};
    auto da = fields(a, false, false), db = fields(b, false, false);
    const auto& img = images[0];
    const uint64_t plans0 = KS7_TreeCounters().decodePlans;
    for (int i = 0; i < 100; ++i) {
        da[7].length = 0;   // the block's count, as a load leaves it
        ASSERT_EQ(KS7_RecordDecodeChecked(img.data(), da.data(), nullptr, int32_t(img.size()), true, -1, -1, true), 0);
    }
    EXPECT_EQ(KS7_TreeCounters().decodePlans - plans0, 1u);
    ASSERT_EQ(KS7_RecordDecodeChecked(img.data(), db.data(), nullptr, int32_t(img.size()), true, -1, -1, true), 0);
    EXPECT_EQ(KS7_TreeCounters().decodePlans - plans0, 2u);
    EXPECT_EQ(b.l, full.l);
    EXPECT_STREQ(b.s, full.s);
    // A text longer than a plan's span is refused, at the buffer's start as anywhere: its
    // clears would reach past the plan's mask (here into bytes kept behind it, which stay).
    for (const uint16_t at : {uint16_t(0), uint16_t(8)}) {
        std::vector<char> wide(2100, 0x5C);
        std::vector<KS7_FIELD> dw{{'S', 'N', 'N', 0, 2000, 0, 0, wide.data() + at},
                                  {'E', 'N', 'N', 0, 0, 0, 0, nullptr}};
        struct GuardedPlanT {
            KS7_DECODEPLAN plan;
            uint8_t behind[1024];
        } guarded;
        std::memset(guarded.behind, 0xFF, sizeof guarded.behind);
        KS7_DecodePlanMake(dw.data(), 1, wide.data(), &guarded.plan);
        EXPECT_FALSE(guarded.plan.usable) << "text at " << at;
        EXPECT_TRUE(std::all_of(std::begin(guarded.behind), std::end(guarded.behind), [](uint8_t b) { return b == 0xFF; }))
            << "text at " << at;
    }
}

// The damage a decode meets in the stored fields of an image, each given -20 with the
// caller's fields left as they were (through a decode plan too): an image cut at any length, positions out of order or
// beyond the list, a block's count past the end, a text that does not end in the image.
TEST(RecordImage, DamagedFieldsGiveImageError) {
    struct RowT {
        int32_t l;
        uint8_t m[6];
        uint8_t b[8];
        double d;
        char s[12];
    };
    const auto fields = [](RowT& r) {
        return std::vector<KS7_FIELD>{
            {'L', 'N', 'N', 0, 4, 0, 0, &r.l}, {'M', 'N', 'N', 0, 6, 0, 0, r.m},
            {'B', 'N', 'N', 0, 5, 0, 0, r.b},  {'D', 'N', 'N', 0, 8, 0, 0, &r.d},
            {'S', 'N', 'N', 0, 12, 0, 0, r.s}, {'E', 'N', 'N', 0, 0, 0, 0, nullptr},
        };
    };
    RowT row{-9, {1, 2, 3, 4, 5, 6}, {7, 7, 7, 7, 7}, 2.5, "text"};
    auto d = fields(row);
    uint8_t img[128];
    const int32_t len = KS7_RecordEncode(nullptr, img, d.data(), 1, sizeof img);
    ASSERT_GT(len, 0);
    KS7_IMAGEMAP map;
    ASSERT_EQ(KS7_RecordMap(img, len, d.data(), 5, map), 0);
    const auto positionOf = [&](int32_t i) { return map.off[size_t(i)] - (i == 2 ? 4 : 2); };

    // Decodes bytes into a row of sentinels: the status, and whether the row stayed as it was.
    const auto decode = [&](const std::vector<uint8_t>& bytes, int32_t* status) {
        RowT probe;
        std::memset(&probe, 0x5C, sizeof probe);
        RowT before = probe;
        auto pd = fields(probe);
        bool same = true;
        for (const bool fixedShapes : {false, true}) {
            std::memset(&probe, 0x5C, sizeof probe);
            pd = fields(probe);
            *status = KS7_RecordDecodeChecked(bytes.data(), pd.data(), nullptr, int32_t(bytes.size()), true, -1,
                                              -1, fixedShapes);
            same = same && std::memcmp(&probe, &before, sizeof probe) == 0 && pd[2].length == 5;
        }
        // Through a decode plan, made for the list with its block's value withheld (as a load
        // withholds its members): the same status, and the row and the block's count stay.
        std::memset(&probe, 0x5C, sizeof probe);
        pd = fields(probe);
        pd[2].value = nullptr;
        pd[2].length = 0;
        KS7_DECODEPLAN plan;
        KS7_DecodePlanMake(pd.data(), 5, &probe, &plan);
        EXPECT_TRUE(plan.usable);
        const int32_t planned = KS7_RecordDecodePlanned(bytes.data(), pd.data(), nullptr, int32_t(bytes.size()), -1,
                                                        plan, &probe);
        EXPECT_EQ(planned, *status);
        const bool blockKept = pd[2].length == 0;
        pd[2].length = 0;
        return same && std::memcmp(&probe, &before, sizeof probe) == 0 && blockKept;
    };
    const std::vector<uint8_t> whole(img, img + len);
    int32_t r;
    EXPECT_FALSE(decode(whole, &r));
    EXPECT_EQ(r, 0);

    for (int32_t cut = 5; cut < len; ++cut) {
        std::vector<uint8_t> bytes(img, img + cut);
        EXPECT_TRUE(decode(bytes, &r)) << "cut at " << cut;
        EXPECT_EQ(r, KS7_ERR_IMAGE) << "cut at " << cut;
    }

    struct DamageT {
        const char* what;
        void (*edit)(std::vector<uint8_t>& bytes, int32_t at);
        int32_t field;   // whose position the edit is given
    } const damages[] = {
        {"a position again", [](std::vector<uint8_t>& b, int32_t at) { EncodeU16(&b[size_t(at)], 0); }, 1},
        {"positions swapped", [](std::vector<uint8_t>& b, int32_t at) { EncodeU16(&b[size_t(at)], 4); }, 3},
        {"a position beyond the list", [](std::vector<uint8_t>& b, int32_t at) { EncodeU16(&b[size_t(at)], 5); }, 4},
        {"a block's count past the end", [](std::vector<uint8_t>& b, int32_t at) { EncodeU16(&b[size_t(at) + 2], 0xFFF0); }, 2},
        {"a block's count over the end marker",
         [](std::vector<uint8_t>& b, int32_t at) { EncodeU16(&b[size_t(at) + 2], uint16_t(b.size() - size_t(at) - 4)); }, 2},
        {"a text without its end", [](std::vector<uint8_t>& b, int32_t) { b[b.size() - 3] = 'x'; }, 4},
    };
    for (const DamageT& c : damages) {
        std::vector<uint8_t> bytes = whole;
        c.edit(bytes, positionOf(c.field));
        EXPECT_TRUE(decode(bytes, &r)) << c.what;
        EXPECT_EQ(r, KS7_ERR_IMAGE) << c.what;
    }
}

// A decode through a plan saves the span of its values and masks it in one pass, in vectors
// of sixteen (or thirty-two, where the processor has them) with the last one over the ones
// before: for spans below, at and between multiples of sixteen and thirty-two, with either
// width, a whole image gives the bytes of the field-by-field decode and every cut one leaves
// the row as it was.
TEST(RecordImage, PlannedSpanOfAnySizeIsPutBackOnDamage) {
    struct CaseT {
        uint16_t text;   // a text's bytes at the row's start
        int32_t reals;   // followed by this many reals, one against the other
    } const cases[] = {{2, 0},  {15, 0}, {16, 0}, {8, 1},  {9, 1},  {16, 2},  {10, 4}, {16, 6},
                       {17, 6}, {24, 12}, {31, 1}, {33, 1}, {15, 2}, {8, 3},  {16, 4}, {31, 4},
                       {8, 7},  {9, 7},   {23, 5}, {25, 5}, {8, 11}, {16, 14}};
    struct WidthT {
        bool wide;
        ~WidthT() { KS7_SetWideSpanMask(true); }
    };
    for (const bool wide : {false, true})
        for (const CaseT& c : cases) {
            const WidthT width{KS7_SetWideSpanMask(wide)};
            if (wide && !width.wide) continue;   // no 256-bit vectors here
            SCOPED_TRACE("text " + std::to_string(c.text) + ", reals " + std::to_string(c.reals) +
                         (wide ? ", wide" : ", narrow"));
            const auto fields = [&](uint8_t* row) {
                std::vector<KS7_FIELD> d{{'S', 'N', 'N', 0, c.text, 0, 0, row}};
                for (int32_t i = 0; i < c.reals; ++i) d.push_back({'D', 'N', 'N', 0, 8, 0, 0, row + c.text + 8 * i});
                d.push_back({'E', 'N', 'N', 0, 0, 0, 0, nullptr});
                return d;
            };
            uint8_t full[256] = {};
            for (uint16_t b = 0; b + 1 < c.text; ++b) full[b] = uint8_t('a' + b % 26);
            for (int32_t b = c.text; b < c.text + 8 * c.reals; ++b) full[b] = uint8_t(b * 7 + 1);
            auto din = fields(full);
            uint8_t img[512];
            const int32_t len = KS7_RecordEncode(nullptr, img, din.data(), 1, sizeof img);
            ASSERT_GT(len, 0);
            const auto n = int32_t(din.size() - 1);
            // The rows lie in heap buffers of exactly the span's size, so that a load or store
            // past the span shows under the sanitizer.
            const size_t rowBytes = size_t(c.text) + 8 * size_t(c.reals);
            std::vector<uint8_t> eachRow(rowBytes, 0x5C), throughRow(rowBytes, 0x5C), beforeRow(rowBytes);
            uint8_t* const each = eachRow.data();
            uint8_t* const through = throughRow.data();
            uint8_t* const before = beforeRow.data();
            auto de = fields(each), dt = fields(through);
            KS7_DECODEPLAN plan;
            KS7_DecodePlanMake(dt.data(), n, through, &plan);
            ASSERT_TRUE(plan.usable);
            EXPECT_EQ(plan.to - plan.from, uint32_t(rowBytes));
            ASSERT_EQ(KS7_RecordDecodeChecked(img, de.data(), nullptr, len, true, -1, -1, false), 0);
            ASSERT_EQ(KS7_RecordDecodePlanned(img, dt.data(), nullptr, len, -1, plan, through), 0);
            EXPECT_EQ(std::memcmp(through, each, rowBytes), 0);
            // Each cut image lies in a heap buffer of exactly its size, so that a load past its end
            // (a text's end looked for sixteen bytes at a time) shows under the sanitizer.
            for (int32_t cut = 5; cut < len; ++cut) {
                const std::vector<uint8_t> bytes(img, img + cut);
                for (size_t b = 0; b < rowBytes; ++b) through[b] = uint8_t(b ^ 0xA5);
                std::memcpy(before, through, rowBytes);
                EXPECT_EQ(KS7_RecordDecodePlanned(bytes.data(), dt.data(), nullptr, cut, -1, plan, through), KS7_ERR_IMAGE)
                    << "cut at " << cut;
                EXPECT_EQ(std::memcmp(through, before, rowBytes), 0) << "cut at " << cut;
                std::memcpy(each, before, rowBytes);
                EXPECT_EQ(KS7_RecordDecodeChecked(bytes.data(), de.data(), nullptr, cut, true, -1, -1, false), KS7_ERR_IMAGE)
                    << "cut at " << cut;
                EXPECT_EQ(std::memcmp(each, before, rowBytes), 0) << "cut at " << cut;
            }
        }
}

// The planned decode walks the fixed-size fields in a short loop while a header and the
// largest fixed value fit in the bytes left, and every other header the general way. Against
// the field-by-field decode (its own walk over a map of the image): random images of every
// field kind and length, cut, with bytes and positions damaged and the end mark moved, give
// the same status, the same row bytes and the same block counts.
TEST(RecordImage, PlannedWalkAnswersAsTheFieldByFieldDecodeOnRandomImages) {
    constexpr size_t kRow = 96;
    struct SlotT {
        uint8_t type;
        uint16_t length;   // a text's capacity (other kinds: their size)
        int32_t at;        // the value's offset in the row; -1: no value (a block, or a fixed-size
                           // field the caller does not take, which the walk passes over)
    } const slots[] = {
        {'C', 1, 0},  {'U', 2, 2},   {'L', 4, 4},  {'M', 6, 8},   {'D', 8, 16}, {'F', 4, 24}, {'S', 10, 28},
        {'N', 1, 38}, {'H', 2, 40},  {'B', 0, -1}, {'D', 8, 48},  {'I', 4, 56}, {'L', 4, -1}, {'S', 5, 60},
        {'P', 4, 68}, {'X', 0, -1},  {'D', 8, 72}, {'C', 1, 80},  {'S', 15, 81}, {'D', 8, -1},
    };
    constexpr int32_t n = int32_t(std::size(slots));
    const auto fields = [&](uint8_t* row) {
        std::vector<KS7_FIELD> d;
        for (const SlotT& f : slots)
            d.push_back({f.type, 'N', 'N', 0, f.length, 0, 0, f.at >= 0 ? row + f.at : nullptr});
        d.push_back({'E', 'N', 'N', 0, 0, 0, 0, nullptr});
        return d;
    };
    const auto sizeOf = [](uint8_t type) -> int32_t {
        switch (type) {
        case 'C': case 'N': return 1;
        case 'U': case 'H': return 2;
        case 'L': case 'F': case 'I': case 'P': return 4;
        case 'M': return 6;
        case 'D': return 8;
        default: return 0;
        }
    };
    std::mt19937 rng(4711);
    const auto below = [&rng](uint32_t k) { return uint32_t(rng() % k); };
    uint8_t throughRow[kRow], eachRow[kRow], before[kRow];
    auto dt = fields(throughRow);
    KS7_DECODEPLAN plan;
    KS7_DecodePlanMake(dt.data(), n, throughRow, &plan);
    ASSERT_TRUE(plan.usable);
    int32_t fails = 0, passes = 0;
    for (int32_t round = 0; round < 20000; ++round) {
        // A well-formed image of a random choice of the fields, in position order.
        std::vector<uint8_t> img = {0, 0, 0, 0, 1};
        std::string texts[n];   // the texts stored, by position
        for (int32_t pos = 0; pos < n; ++pos) {
            if (below(3) == 0) continue;
            img.push_back(uint8_t(pos));
            img.push_back(uint8_t(pos >> 8));
            const uint8_t type = slots[pos].type;
            if (type == 'S') {
                for (uint32_t k = below(22); k > 0; --k) texts[pos].push_back(char(1 + below(255)));
                img.insert(img.end(), texts[pos].begin(), texts[pos].end());
                img.push_back(0);
            } else if (type == 'B') {
                const uint32_t count = below(12);
                img.push_back(uint8_t(count));
                img.push_back(0);
                for (uint32_t k = 0; k < count; ++k) img.push_back(uint8_t(below(256)));
            } else {
                for (int32_t k = sizeOf(type); k > 0; --k) img.push_back(uint8_t(below(256)));
            }
        }
        img.push_back(0xFF);
        img.push_back(0xFF);
        // Damage of one kind in most rounds.
        const uint32_t damage = below(6);
        switch (damage) {
        case 0: img.resize(5 + below(uint32_t(img.size() - 4))); break;
        case 1: img[5 + below(uint32_t(img.size() - 5))] = uint8_t(below(256)); break;
        case 2: img[5 + below(uint32_t(img.size() - 5))] = uint8_t(below(2) ? 0xFF : below(uint32_t(n) + 2)); break;
        case 3: for (uint32_t k = 1 + below(8); k > 0; --k) img.push_back(uint8_t(below(256))); break;
        default: break;
        }
        const auto len = int32_t(img.size());
        // Each image lies in a heap buffer of exactly its size (a read past it shows under
        // the sanitizer).
        const std::vector<uint8_t> bytes(img);
        for (size_t b = 0; b < kRow; ++b) throughRow[b] = uint8_t(b * 13 + round);
        std::memcpy(eachRow, throughRow, kRow);
        std::memcpy(before, throughRow, kRow);
        auto de = fields(eachRow);
        dt = fields(throughRow);
        const int32_t each = KS7_RecordDecodeChecked(bytes.data(), de.data(), nullptr, len, true, -1, -1, false);
        const int32_t through = KS7_RecordDecodePlanned(bytes.data(), dt.data(), nullptr, len, -1, plan, throughRow);
        ASSERT_EQ(through, each) << "round " << round;
        ASSERT_EQ(std::memcmp(throughRow, eachRow, kRow), 0) << "round " << round;
        for (int32_t k = 0; k < n; ++k) ASSERT_EQ(dt[size_t(k)].length, de[size_t(k)].length) << "round " << round;
        // An undamaged image's texts, against what was stored: cut to the field, then zeros.
        if (damage >= 4) {
            ASSERT_EQ(each, 0) << "round " << round;
            for (int32_t pos = 0; pos < n; ++pos) {
                if (slots[pos].type != 'S') continue;
                const size_t cap = slots[pos].length;
                std::string want = texts[pos].substr(0, cap - 1);
                want.resize(cap, '\0');
                ASSERT_EQ(std::string(reinterpret_cast<const char*>(throughRow + slots[pos].at), cap), want)
                    << "round " << round << ", text at " << pos;
            }
        }
        if (each != 0) {
            ASSERT_EQ(std::memcmp(throughRow, before, kRow), 0) << "round " << round;
            ++fails;
        } else {
            ++passes;
        }
    }
    // Both outcomes were met often.
    EXPECT_GT(fails, 2000);
    EXPECT_GT(passes, 2000);
}

// A run of decodes keeps the shapes of the images it decoded and decodes an image of a
// shape kept by that shape alone. Against the field-by-field decode: images of a few shapes
// (a leading text of any length, then one of a few choices of fixed-size fields), damaged in
// ways that keep the image's length (a header turned into another field of the same size, the
// end mark or a header byte changed, the text's end moved, the leading text named as a later
// text, which then stands behind the fields that follow it) or change it, give the same
// status, row bytes and block counts, and a damaged image leaves the row as it was. Now and
// then a decode by a second plan, of the same fields at other places in the row, goes through
// the same shapes, which must not move its values to the first plan's places. Most images
// are decoded by their shape (counted), so the shapes' checks are what answers for them.
TEST(RecordImage, ShapedDecodesAnswerAsTheFieldByFieldDecode) {
    constexpr size_t kRow = 128;
    struct SlotT {
        uint8_t type;
        uint16_t length;
        int32_t at;   // -1: no value
    } const slots[] = {
        {'S', 12, 0}, {'D', 8, 16}, {'L', 4, 24}, {'D', 8, 32}, {'U', 2, 40}, {'C', 1, 42}, {'M', 6, 44},
        {'D', 8, -1}, {'I', 4, 52}, {'C', 1, 56}, {'H', 2, 58}, {'D', 8, 64}, {'B', 0, -1}, {'S', 6, 72},
        {'F', 4, 80}, {'C', 1, 84},
    };
    constexpr int32_t n = int32_t(std::size(slots));
    // The fields bound to row, each value shift bytes further in (the second plan's: 4).
    const auto fields = [&](uint8_t* row, int32_t shift = 0) {
        std::vector<KS7_FIELD> d;
        for (const SlotT& f : slots)
            d.push_back({f.type, 'N', 'N', 0, f.length, 0, 0, f.at >= 0 ? row + f.at + shift : nullptr});
        d.push_back({'E', 'N', 'N', 0, 0, 0, 0, nullptr});
        return d;
    };
    const auto sizeOf = [](uint8_t type) -> int32_t {
        switch (type) {
        case 'C': return 1;
        case 'U': case 'H': return 2;
        case 'L': case 'F': case 'I': return 4;
        case 'M': return 6;
        case 'D': return 8;
        default: return 0;
        }
    };
    // The choices of fields behind the text (a block or a second text make an image of no
    // shape kept); the first choice has no text in front.
    const std::vector<std::vector<int32_t>> choices = {
        {1, 2, 3, 4, 5, 6, 8}, {1, 3, 5, 7, 9, 10, 11, 14, 15}, {2, 4, 6, 8, 10}, {1, 2, 11, 15},
        {3, 5, 12, 14}, {4, 13, 15}, {1, 3, 7, 11},
    };
    std::mt19937 rng(2718);
    const auto below = [&rng](uint32_t k) { return uint32_t(rng() % k); };
    uint8_t throughRow[kRow], eachRow[kRow], before[kRow];
    auto dt = fields(throughRow);
    KS7_DECODEPLAN plan;
    KS7_DecodePlanMake(dt.data(), n, throughRow, &plan);
    ASSERT_TRUE(plan.usable);
    KS7_DECODEPLAN shifted;
    KS7_DecodePlanMake(fields(throughRow, 4).data(), n, throughRow, &shifted);
    ASSERT_TRUE(shifted.usable);
    KS7_DECODESHAPES shapes;
    const uint64_t shapedBefore = KS7_TreeCounters().shapedDecodes;
    int32_t fails = 0, passes = 0, undamaged = 0;
    for (int32_t round = 0; round < 20000; ++round) {
        // Mostly the first three choices, so that the four shapes kept are met again.
        const auto& choice = choices[below(10) < 8 ? below(3) : below(uint32_t(choices.size()))];
        const bool text = choice != choices[0] && below(8) != 0;
        std::vector<uint8_t> img = {0, 0, 0, 0, 1};
        if (text) {
            img.push_back(0);
            img.push_back(0);
            // Mostly texts of two lengths, so that their tails are met again too.
            const uint32_t chars = below(4) != 0 ? 5 + below(2) * 3 : below(20);
            for (uint32_t k = 0; k < chars; ++k) img.push_back(uint8_t(1 + below(255)));
            img.push_back(0);
        }
        std::vector<size_t> headers;
        for (const int32_t pos : choice) {
            headers.push_back(img.size());
            img.push_back(uint8_t(pos));
            img.push_back(uint8_t(pos >> 8));
            const uint8_t type = slots[pos].type;
            if (type == 'S') {
                for (uint32_t k = below(8); k > 0; --k) img.push_back(uint8_t(1 + below(255)));
                img.push_back(0);
            } else if (type == 'B') {
                const uint32_t count = below(6);
                img.push_back(uint8_t(count));
                img.push_back(0);
                for (uint32_t k = 0; k < count; ++k) img.push_back(uint8_t(below(256)));
            } else {
                for (int32_t k = sizeOf(type); k > 0; --k) img.push_back(uint8_t(below(256)));
            }
        }
        headers.push_back(img.size());
        img.push_back(0xFF);
        img.push_back(0xFF);
        const uint32_t damage = below(10);
        const size_t h = headers[below(uint32_t(headers.size()))];
        switch (damage) {
        case 0: img.resize(5 + below(uint32_t(img.size() - 4))); break;
        case 1: img[h + below(2)] = uint8_t(below(256)); break;
        case 2: {
            // Another field of the same size in the header's place, which the image's length
            // and every other header still fit.
            const uint32_t pos = DecodeU16(img.data() + h);
            if (pos < uint32_t(n)) {
                const uint32_t other = below(uint32_t(n));
                if (sizeOf(slots[other].type) == sizeOf(slots[pos].type)) img[h] = uint8_t(other);
            }
            break;
        }
        case 3:
            if (text) img[7 + below(uint32_t(img.size() - 7))] = 0;   // the text's end moved
            break;
        case 4: img.push_back(uint8_t(below(256))); break;
        case 5:
            if (text) img[5] = 13;   // the later text leads, the fields behind it below it
            break;
        default: break;
        }
        if (damage >= 6) ++undamaged;
        const auto len = int32_t(img.size());
        const std::vector<uint8_t> bytes(img);   // in a heap buffer of exactly its size
        for (size_t b = 0; b < kRow; ++b) throughRow[b] = uint8_t(b * 29 + round);
        std::memcpy(eachRow, throughRow, kRow);
        std::memcpy(before, throughRow, kRow);
        const int32_t shift = below(16) == 0 ? 4 : 0;
        auto de = fields(eachRow, shift);
        dt = fields(throughRow, shift);
        const int32_t each = KS7_RecordDecodeChecked(bytes.data(), de.data(), nullptr, len, true, -1, -1, false);
        const int32_t through = KS7_RecordDecodePlanned(bytes.data(), dt.data(), nullptr, len, -1,
                                                        shift ? shifted : plan, throughRow, shapes);
        ASSERT_EQ(through, each) << "round " << round << ", damage " << damage;
        ASSERT_EQ(std::memcmp(throughRow, eachRow, kRow), 0) << "round " << round << ", damage " << damage;
        for (int32_t k = 0; k < n; ++k) ASSERT_EQ(dt[size_t(k)].length, de[size_t(k)].length) << "round " << round;
        if (each != 0) {
            ASSERT_EQ(std::memcmp(throughRow, before, kRow), 0) << "round " << round << ", damage " << damage;
            ++fails;
        } else {
            ++passes;
        }
    }
    EXPECT_GT(fails, 2000);
    EXPECT_GT(passes, 8000);
    // Most undamaged images were of a shape met before.
    EXPECT_GT(KS7_TreeCounters().shapedDecodes - shapedBefore, uint64_t(undamaged) / 2);
}

TEST(RecordImage, DescriptorValidation) {
    KS7_TABLE t;
    t.keyTypes[1] = 0;
    t.keyTypes[2] = 3;
    int32_t v = 0;
    char s[4] = "abc";
    struct Case {
        KS7_FIELD f;
        bool lengths;
        int32_t expect;
    } const cases[] = {
        {{'I', 'N', 'N', 0, 4, 0, 0, &v}, true, 0},
        {{'Q', 'N', 'N', 0, 4, 0, 0, &v}, false, KS7_ERR_FIELD_TYPE},
        {{'C' | 0x80, 'N', 'N', 0, 1, 0, 0, &v}, false, KS7_ERR_FIELD_TYPE},
        {{'I' | 0x80, 'N', 'N', 0, 4, 0, 0, &v}, false, 0},
        {{'I', 3, 'U', 0, 4, 2, 0, &v}, false, 0},
        {{'I', 4, 'U', 0, 4, 2, 0, &v}, false, KS7_ERR_KEY_TYPE},
        {{'S', 'S', 'D', 0, 4, 1, 0, s}, true, 0},
        {{'I', 'N', 'X', 0, 4, 0, 0, &v}, false, KS7_ERR_DUP_LETTER},
        {{'B', 'N', 'N', 0, 31233, 0, 0, s}, true, KS7_ERR_FIELD_LEN},
        {{'S', 'S', 'D', 0, 243, 1, 0, s}, true, KS7_ERR_FIELD_LEN},
        {{'S', 'N', 'N', 0, 3, 0, 0, s}, true, KS7_ERR_TOO_LONG},
        {{'S', 'N', 'N', 0, 3, 0, 0, s}, false, 0},
        {{'I', 'N', 'N', 0, 4, 16, 0, &v}, false, KS7_ERR_KEY_NO},
        // The checks run in order: key type, duplicate letter and lengths before the key
        // number.
        {{'I', 4, 'U', 0, 4, 16, 0, &v}, false, KS7_ERR_KEY_TYPE},
        {{'I', 3, 'U', 0, 4, 200, 0, &v}, false, KS7_ERR_KEY_TYPE},
        {{'I', 'N', 'X', 0, 4, 200, 0, &v}, false, KS7_ERR_DUP_LETTER},
        {{'B', 'N', 'N', 0, 31233, 16, 0, s}, true, KS7_ERR_FIELD_LEN},
    };
    for (const auto& c : cases) {
        KS7_FIELD d[2] = {c.f, {'E', 'N', 'N', 0, 0, 0, 0, nullptr}};
        EXPECT_EQ(KS7_ValidateFields(&t, d, c.lengths), c.expect)
            << char(c.f.type & 0x7F) << " " << int(c.f.keyType);
    }
}

// The length check of a list whose key and text fields are known by masks accepts and
// refuses exactly what the walk over its fields does, with the same status: lists of up to
// 64 fields of random kinds, at the capacities' boundaries (0, a key's and a record's
// greatest capacity and one over, the greatest a descriptor holds), texts that end within
// their capacity, on its last byte or not within it.
TEST(RecordImage, MaskedLengthCheckAnswersAsTheWalk) {
    std::mt19937 rng(20261219);
    const uint16_t lengths[] = {0, 1, 2, 241, 242, 243, 31231, 31232, 31233, 65535};
    static char texts[64][300];
    int refused = 0;
    for (int round = 0; round < 20000; ++round) {
        const int32_t n = int32_t(rng() % 65);
        std::vector<KS7_FIELD> d(size_t(n) + 1);
        for (int32_t i = 0; i < n; ++i) {
            KS7_FIELD& f = d[size_t(i)];
            const bool text = rng() % 2 == 0;
            f = {uint8_t(text ? 'S' : "IBDC"[rng() % 4]), uint8_t(rng() % 3 == 0 ? 'S' : 'N'), 'N', 0, 0, 0, 0, nullptr};
            if (rng() % 16 == 0) f.type |= 0x80;
            // Mostly within every rule, so that one broken rule among many fields is met.
            f.length = rng() % 8 == 0 ? lengths[rng() % std::size(lengths)] : uint16_t(1 + rng() % 240);
            if (text && rng() % 4 != 0) {
                char* v = texts[i];
                const size_t cap = std::min<size_t>(f.length, sizeof texts[i]);
                std::memset(v, 'x', sizeof texts[i]);
                // The end within the capacity mostly, else on its last byte or nowhere in it.
                const uint32_t pick = rng() % 8;
                if (cap > 0 && pick < 6) v[rng() % cap] = 0;
                if (cap > 0 && pick == 6) v[cap - 1] = 0;
                f.value = f.length <= sizeof texts[i] ? v : nullptr;
            }
        }
        d[size_t(n)] = {'E', 'N', 'N', 0, 0, 0, 0, nullptr};
        uint64_t keys, texts_;
        KS7_FieldLengthMasks(d.data(), n, &keys, &texts_);
        const int32_t walk = KS7_CheckFieldLengths(d.data(), n);
        ASSERT_EQ(KS7_CheckFieldLengthsMasked(d.data(), n, keys, texts_), walk) << "round " << round;
        refused += walk != 0;
    }
    // Both answers are met often.
    EXPECT_GT(refused, 2000);
    EXPECT_LT(refused, 18000);
}

namespace {
// Natural order defined on its own: the texts as runs of digits and single other characters;
// two runs of digits compare by value (beyond INT64_MAX every value counts as INT64_MAX), then
// the longer run (more leading zeros) first; other characters, and a character against the
// end of a text (0), by their signed values.
int NaturalOracle(const std::string& a, const std::string& b) {
    using U128 = unsigned __int128;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto at = [](const std::string& s, size_t i) { return i < s.size() ? int(static_cast<int8_t>(s[i])) : 0; };
    size_t i = 0, j = 0;
    for (;;) {
        if (i < a.size() && j < b.size() && digit(a[i]) && digit(b[j])) {
            size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            auto value = [&](const std::string& s, size_t from, size_t to) {
                U128 v = 0;
                for (size_t k = from; k < to && v <= INT64_MAX; ++k) v = v * 10 + unsigned(s[k] - '0');
                return v > INT64_MAX ? U128(INT64_MAX) : v;
            };
            const U128 va = value(a, i, ei), vb = value(b, j, ej);
            if (va != vb) return va < vb ? -1 : 1;
            if (ei - i != ej - j) return ei - i > ej - j ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const int ca = at(a, i), cb = at(b, j);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
        ++i;
        ++j;
    }
}
}  // namespace

// The natural order of texts against the oracle, over pairs that share a prefix (as the keys
// of one leaf do) and then differ in or beside a run of digits, in its length, its leading
// zeros or a character of either sign, runs past 18 digits among them.
TEST(KeyTypes, NaturalOrderMatchesOracle) {
    std::mt19937 g(2024);
    const std::string alphabet = "0123456789012345678900PpA.\n\x80\xff";
    auto piece = [&](size_t maxLen) {
        std::string s(g() % (maxLen + 1), '0');
        for (char& c : s) c = alphabet[g() % alphabet.size()];
        if (g() % 8 == 0) s += std::string(17 + g() % 6, char('0' + g() % 10));   // a long run
        return s;
    };
    // Differences inside runs of digits whose common prefix ends in the run: lengths and
    // leading zeros decide, and runs past what an integer holds count as its largest value.
    const std::pair<const char*, const char*> fixed[] = {
        {"a19", "a109"},  {"x007", "x07"},  {"x07", "x7"},   {"p12b", "p12a"}, {"p120", "p12a"},
        {"k00", "k0"},    {"k0", "k"},      {"99999999999999999999", "99999999999999999998"},
        {"a1234567890123456789z", "a1234567890123456780z"}, {"a9223372036854775808", "a9223372036854775807"},
    };
    for (const auto& [a, b] : fixed) {
        const int want = NaturalOracle(a, b);
        EXPECT_EQ(Sgn(KS7_CompareNatural(a, b)), want) << a << " against " << b;
        EXPECT_EQ(Sgn(KS7_CompareNatural(b, a)), -want) << b << " against " << a;
    }
    int mismatches = 0;
    for (int n = 0; n < 200000 && mismatches < 10; ++n) {
        const std::string prefix = piece(10);
        const std::string a = prefix + piece(6), b = g() % 16 == 0 ? a : prefix + piece(6);
        const int want = NaturalOracle(a, b);
        if (Sgn(KS7_CompareNatural(a.c_str(), b.c_str())) != want ||
            Sgn(KS7_CompareNatural(b.c_str(), a.c_str())) != -want) {
            ++mismatches;
            ADD_FAILURE() << "'" << a << "' against '" << b << "': the oracle says " << want;
        }
    }
}

// The order the tree's searches take from the first eight bytes of two type 24 texts, where
// it takes one, is the oracle's: every text of eight bytes over digits, a letter and a byte
// above 127 (a tail behind them: none, digits, a letter) against each of its prefixes with
// one byte more (the end, digits, neighbours of the digits, bytes of either sign), the
// bytes behind the shorter text's end digits; then runs of digits of 17 to 21 past the
// eighth byte, near the largest value an integer holds.
TEST(KeyTypes, NaturalOrderOfTextWordsMatchesOracle) {
    const char bytes[] = {'0', '9', 'a', '\x80'};
    const char ends[] = {'\0', '0', '5', '9', '/', ':', 'a', '\x7f', '\x80', '\xff'};
    const char* tails[] = {"", "07", "a", "9"};
    int64_t decided = 0, mismatches = 0;
    auto check = [&](const std::string& a, const std::string& b) {
        char x[48], y[48];
        std::memset(x, '7', sizeof x);   // digits behind the end of a
        std::memcpy(x, a.c_str(), a.size() + 1);
        std::memcpy(y, b.c_str(), b.size() + 1);
        const int32_t got = KS7_NaturalOrderOfWords(x, y);
        if (got == 0) return;
        ++decided;
        if (got != NaturalOracle(a, b) && ++mismatches <= 10)
            ADD_FAILURE() << "'" << a << "' against '" << b << "': the words say " << got;
    };
    for (int code = 0; code < 4 * 4 * 4 * 4 * 4 * 4 * 4 * 4; ++code) {
        std::string b;
        for (int i = 0, c = code; i < 8; ++i, c /= 4) b.push_back(bytes[c % 4]);
        b += tails[code % 4];
        for (size_t p = 0; p < 8; ++p)
            for (char e : ends)
                if (e != b[p]) check(b.substr(0, p) + (e ? std::string(1, e) : std::string()), b);
    }
    std::mt19937 g(88);
    for (int n = 0; n < 20000; ++n) {
        std::string a = "9223372036854775807" + std::string(g() % 3, '0');
        std::string b = a;
        a.resize(size_t(17 + g() % 5), '9');
        b.resize(size_t(17 + g() % 5), '8');
        a[g() % a.size()] = char('0' + g() % 10);
        b[g() % b.size()] = char('0' + g() % 10);
        if (g() % 2) a.insert(0, "P"), b.insert(0, "P");
        check(a, b);
        check(b, a);
    }
    EXPECT_GT(decided, 100000);
}
