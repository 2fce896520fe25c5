// Table operations: records with keyed fields and a compound key, against a model; the
// find modes; record numbers; counters and the custom header; record locks of shared
// tables; the table copy.
#include "ks7_test_util.h"

#include "table/KS7_FileSys.h"
#include "table/KS7_Table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace ks7test;

namespace {

struct Rec {
    int32_t code = 0;
    char name[24] = {};
    double x = 0.0;
    uint8_t flag = 0;
};

KS7_SEGMENT* Segments() {
    static KS7_SEGMENT seg[3];
    seg[0].type = 24;
    seg[0].field = 0;
    seg[1].type = 3;
    seg[1].field = 1;
    seg[2].type = 31;
    return seg;
}

const KS7_INDEXDEF* Defs() {
    static const KS7_INDEXDEF defs[] = {
        {1, 24, nullptr}, {2, 3, nullptr}, {3, 8, Segments()}, {0, 0, nullptr}};
    return defs;
}

struct FieldsT {
    KS7_FIELD f[6];
    explicit FieldsT(Rec& r) {
        f[0] = {'S', 24, 'D', 0, sizeof r.name, 1, 0, r.name};
        f[1] = {'I', 3, 'U', 0, 4, 2, 0, &r.code};
        f[2] = {'D', 'N', 'N', 0, 8, 0, 0, &r.x};
        f[3] = {'C', 'N', 'N', 0, 1, 0, 0, &r.flag};
        f[4] = {'X', 8, 'D', 0, 0, 3, 0, nullptr};
        f[5] = {'E', 'N', 'N', 0, 0, 0, 0, nullptr};
    }
};

Rec Make(int32_t code, const char* name, double x = 0.0, uint8_t flag = 0) {
    Rec r;
    r.code = code;
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.x = x;
    r.flag = flag;
    return r;
}

int32_t Insert(KS7_TABLE* t, Rec r) {
    FieldsT f(r);
    return KS7_TblInsert(t, f.f);
}

struct Fixture {
    TempDirC dir;
    std::string path = dir.Path("R.X01");
    uint8_t buf[2048];
    KS7_TABLE t;
    explicit Fixture(uint8_t sharing = 'E') {
        EXPECT_EQ(KS7_TblCreateWithBuffer(&t, path.c_str(), buf, sizeof buf, sharing, 1, Defs()), 0);
        if (sharing == 'E') {
            EXPECT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
        }
    }
    ~Fixture() { KS7_TblClose(&t); }
};

}  // namespace

TEST(TableOps, ModelOfRecords) {
    Fixture fx;
    KS7_TABLE* t = &fx.t;
    std::map<int32_t, Rec> model;   // by record number
    std::map<int32_t, int32_t> byCode;
    std::mt19937 g(77);
    for (int op = 0; op < 3000; ++op) {
        uint32_t what = g() % 10;
        if (what < 5 || model.empty()) {
            char name[24];
            std::snprintf(name, sizeof name, "P%u", unsigned(g() % 500));
            Rec r = Make(int32_t(g() % 4000), name, (g() % 3) ? double(g() % 1000) / 8 : 0.0,
                         uint8_t(g()));
            int32_t expect = byCode.count(r.code) ? KS7_ERR_NOT_FOUND : 0;
            ASSERT_EQ(Insert(t, r), expect);
            if (expect == 0) {
                ASSERT_GT(t->curRecord, 0);
                ASSERT_EQ(model.count(t->curRecord), 0u);
                model[t->curRecord] = r;
                byCode[r.code] = t->curRecord;
            }
        } else {
            auto it = model.begin();
            std::advance(it, g() % model.size());
            int32_t n = it->first;
            // Find by the unique code, read and compare.
            ASSERT_EQ(KS7_TblFind(t, 2, &it->second.code, 3, 1), 0);
            ASSERT_EQ(t->curRecord, n);
            Rec got;
            FieldsT gf(got);
            ASSERT_EQ(KS7_TblReadCurrent(t, gf.f), 0);
            ASSERT_EQ(got.code, it->second.code);
            ASSERT_STREQ(got.name, it->second.name);
            ASSERT_EQ(got.x, it->second.x);
            ASSERT_EQ(got.flag, it->second.flag);
            if (what < 8) {   // update: name, x and maybe code change
                Rec r = it->second;
                std::snprintf(r.name, sizeof r.name, "Q%u", unsigned(g() % 500));
                r.x = double(g() % 100);
                int32_t newCode = (g() % 2) ? int32_t(g() % 4000) : r.code;
                bool clash = newCode != r.code && byCode.count(newCode);
                int32_t old = r.code;
                r.code = newCode;
                FieldsT uf(r);
                ASSERT_EQ(KS7_TblUpdate(t, uf.f), clash ? KS7_ERR_NOT_FOUND : 0);
                if (!clash) {
                    byCode.erase(old);
                    byCode[r.code] = n;
                    it->second = r;
                }
            } else {
                FieldsT df(got);
                ASSERT_EQ(KS7_TblDelete(t, df.f), 0);
                ASSERT_EQ(t->curRecord, -1);
                byCode.erase(it->second.code);
                model.erase(it);
            }
        }
        if (op % 500 == 499) {
            KS7_CHECKREPORT rep;
            ASSERT_EQ(KS7_TblCheck(t, &rep), 0) << rep.message;
            ASSERT_EQ(rep.entries[19], model.size());
            ASSERT_EQ(rep.entries[2], model.size());
            ASSERT_EQ(rep.entries[3], model.size());
            ASSERT_EQ(rep.entries[1], model.size());
            ASSERT_EQ(KS7_TblGetRecCount(t), 0);
            ASSERT_EQ(t->recNo, int32_t(model.size()));
        }
    }
    // Key 1 walks the records in natural order of their names, then by record number.
    std::vector<std::pair<std::string, int32_t>> order;
    for (auto& [n, r] : model) order.push_back({r.name, n});
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        int c = KS7_CompareNatural(a.first.c_str(), b.first.c_str());
        return c != 0 ? c < 0 : a.second < b.second;
    });
    size_t i = 0;
    for (int32_t r = KS7_TblStep(t, 1, 3); r == 0; r = KS7_TblStep(t, 1, 1), ++i) {
        ASSERT_LT(i, order.size());
        ASSERT_EQ(t->curRecord, order[i].second);
    }
    EXPECT_EQ(i, order.size());
    // The compound key: name then code; its leading segment alone finds the first match.
    const Rec& any = model.begin()->second;
    Rec probe = Make(0, any.name);
    FieldsT pf(probe);
    uint8_t key[256];
    pf.f[1].value = nullptr;
    EXPECT_EQ(KS7_TblGetField(t, 3, pf.f, -1, key), KS7_ERR_NO_FIELD) << "a segment without value";
    pf.f[1].value = &probe.code;
    ASSERT_EQ(KS7_TblGetField(t, 3, pf.f, -1, key), 0);
    key[0] = uint8_t(std::strlen(any.name) + 1);   // leading segment only
    ASSERT_EQ(KS7_TblFind(t, 3, key, 8, 1), 0);
    Rec got;
    FieldsT gf(got);
    ASSERT_EQ(KS7_TblReadCurrent(t, gf.f), 0);
    EXPECT_STREQ(got.name, any.name);
}

// After an insert each key's cursor stands on the record's new entry: a step along the key
// reaches the neighbour of the new entry in the model, whichever way the entry went in
// (behind the key's last one in runs of rising values, in front of a cursor's entry, by a
// search). Deletes leave gaps that later inserts fill.
TEST(TableOps, StepsFromAnInsertedRecordReachItsNeighbours) {
    const auto byName = [](const std::pair<std::string, int32_t>& a, const std::pair<std::string, int32_t>& b) {
        const int c = KS7_CompareNatural(a.first.c_str(), b.first.c_str());
        return c != 0 ? c < 0 : a.second < b.second;
    };
    const uint64_t behindBefore = KS7_TreeCounters().putsBehind;
    int steps = 0;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        Fixture fx;
        KS7_TABLE* t = &fx.t;
        std::mt19937 g(seed);
        std::map<int32_t, int32_t> codes;   // code -> record
        std::set<std::pair<std::string, int32_t>, decltype(byName)> names(byName);
        std::map<int32_t, std::string> nameOf;   // record -> name
        uint32_t nextName = 0, nextCode = 0;
        for (int op = 0; op < 2500; ++op) {
            if (g() % 5 == 0 && !codes.empty()) {
                auto it = codes.begin();
                std::advance(it, g() % codes.size());
                int32_t code = it->first;
                ASSERT_EQ(KS7_TblFind(t, 2, &code, 3, 1), 0);
                Rec got;
                FieldsT df(got);
                ASSERT_EQ(KS7_TblDelete(t, df.f), 0);
                names.erase({nameOf[it->second], it->second});
                nameOf.erase(it->second);
                codes.erase(it);
                continue;
            }
            // Mostly runs of rising names and codes, else anywhere.
            const bool rising = g() % 4 != 0;
            nextName = rising ? nextName + 1 + g() % 3 : g() % 20000;
            nextCode = rising ? nextCode + 1 + g() % 3 : g() % 20000;
            char name[24];
            std::snprintf(name, sizeof name, "N%05u", unsigned(nextName));
            const Rec r = Make(int32_t(nextCode), name, double(op));
            if (codes.count(r.code)) {
                ASSERT_EQ(Insert(t, r), KS7_ERR_NOT_FOUND);
                continue;
            }
            ASSERT_EQ(Insert(t, r), 0);
            const int32_t n = t->curRecord;
            codes[r.code] = n;
            names.insert({name, n});
            nameOf[n] = name;
            // One step from the new entry along a key taken at random.
            const int32_t k = int32_t(1 + g() % 2), mode = int32_t(1 + g() % 2);
            int32_t expect = -1;
            if (k == 2) {
                auto at = codes.find(r.code);
                if (mode == 1 && ++at != codes.end()) expect = at->second;
                if (mode == 2 && at != codes.begin()) expect = std::prev(at)->second;
            } else {
                auto at = names.find({name, n});
                if (mode == 1 && ++at != names.end()) expect = at->second;
                if (mode == 2 && at != names.begin()) expect = std::prev(at)->second;
            }
            const int32_t s = KS7_TblStep(t, k, mode);
            ASSERT_EQ(s == 0, expect >= 0) << "op " << op << " key " << k << " mode " << mode;
            ASSERT_EQ(t->curRecord, expect) << "op " << op << " key " << k << " mode " << mode;
            ++steps;
        }
        EXPECT_EQ(Check(t), "");
        size_t i = 0;
        auto it = codes.begin();
        for (int32_t s = KS7_TblStep(t, 2, 3); s == 0; s = KS7_TblStep(t, 2, 1), ++i, ++it) {
            ASSERT_NE(it, codes.end());
            ASSERT_EQ(t->curRecord, it->second);
        }
        EXPECT_EQ(i, codes.size());
    }
    EXPECT_GT(steps, 6000);
    EXPECT_GT(KS7_TreeCounters().putsBehind - behindBefore, uint64_t(steps)) << "few entries went behind the last";
}

// A record and its key entry in the file: the leaf entries of key 1 and key 19 with the
// stored image, in key-number order, written by hand from the layouts.
TEST(TableOps, StoredRecordGoldenBytes) {
    TempDirC dir;
    std::string p = dir.Path("G.X01");
    const KS7_INDEXDEF defs[] = {{1, 5, nullptr}, {0, 0, nullptr}};
    int32_t code = 0x01020304;
    char name[8] = "ab";
    KS7_FIELD d[] = {{'L', 5, 'U', 0, 4, 1, 0, &code},
                     {'S', 'N', 'N', 0, 8, 0, 0, name},
                     {'E', 'N', 'N', 0, 0, 0, 0, nullptr}};
    KS7_TABLE t;
    uint8_t buf[256];
    ASSERT_EQ(KS7_TblCreateWithBuffer(&t, p.c_str(), buf, sizeof buf, 'E', 1, defs), 0);
    t.recKind = 'K';
    ASSERT_EQ(KS7_TblInsert(&t, d), 0);
    EXPECT_EQ(t.curRecord, 1);
    ASSERT_EQ(KS7_TblClose(&t), 0);
    auto f = ReadFile(p);
    const std::vector<uint8_t> block0 = {
        0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0,
        uint8_t(969 & 0xFF), uint8_t(969 >> 8),
        // key 1: L, key number, part byte, record number, key value
        10, 1, 0x80, 1, 0, 0, 0, 4, 3, 2, 1,
        // key 19: L, key number, part byte, record number, empty string, image
        25, 19, 0x80, 1, 0, 0, 0, 0,
        0xB8, 0x6C, 0xBA, 0x03, 'K', 0, 0, 4, 3, 2, 1, 1, 0, 'a', 'b', 0, 0xFF, 0xFF};
    ASSERT_GE(f.size(), 2048u);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 1024, f.begin() + 1024 + long(block0.size())), block0);
    for (size_t i = 1024 + block0.size(); i < 2048; ++i) ASSERT_EQ(f[i], 0) << i;
    EXPECT_EQ(f[44], 2) << "next record number";
    EXPECT_EQ(f[68], 1) << "record count";
}

// An update whose last stored field is a long block writes the record's entries from where
// the caller holds the value, not from a copy in the record buffer. For values around the
// length held apart and around the entries' 244 bytes, with the field behind the block empty
// (not stored: the block is the last) or holding a value, the stored image is the one laid
// out by hand (signature, checksum of the last 16 bytes, kind, the fields' numbers and values,
// the block's length, the end mark), before and after a reopen, and reads back as written;
// a record buffer one byte short of the image refuses the update.
TEST(TableOps, AnUpdateWritesALongBlockFromWhereItLies) {
    TempDirC dir;
    const std::string p = dir.Path("B.X01");
    const KS7_INDEXDEF defs[] = {{1, 5, nullptr}, {0, 0, nullptr}};
    static uint8_t buf[32000];
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreateWithBuffer(&t, p.c_str(), buf, sizeof buf, 'E', 1, defs), 0);
    ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
    struct RowT {
        int32_t id = 0, tail = 0;
        std::vector<uint8_t> value;
    };
    auto fields = [](RowT& r, uint8_t* value, uint16_t len) {
        return std::vector<KS7_FIELD>{{'L', 5, 'U', 0, 4, 1, 0, &r.id},
                                      {'B', 'N', 'N', 0, len, 0, 0, value},
                                      {'L', 'N', 'N', 0, 4, 0, 0, &r.tail},
                                      {'E', 'N', 'N', 0, 0, 0, 0, nullptr}};
    };
    auto put16 = [](std::vector<uint8_t>& v, uint32_t x) {
        v.push_back(uint8_t(x));
        v.push_back(uint8_t(x >> 8));
    };
    // The image laid out by hand.
    auto expected = [&](RowT& r) {
        std::vector<uint8_t> v;
        put16(v, KS7_DescriptorSignature(fields(r, r.value.data(), uint16_t(r.value.size())).data()));
        put16(v, 0);   // the checksum, below
        v.push_back(0);   // kind
        put16(v, 0);
        for (int i = 0; i < 4; ++i) v.push_back(uint8_t(uint32_t(r.id) >> (8 * i)));
        put16(v, 1);
        put16(v, uint32_t(r.value.size()));
        v.insert(v.end(), r.value.begin(), r.value.end());
        if (r.tail != 0) {
            put16(v, 2);
            for (int i = 0; i < 4; ++i) v.push_back(uint8_t(uint32_t(r.tail) >> (8 * i)));
        }
        put16(v, 0xFFFF);
        uint16_t sum = 0;
        for (size_t i = std::max<size_t>(4, v.size() - 16); i < v.size(); ++i)
            sum = uint16_t(2 * (sum + int32_t(int8_t(v[i]))));
        v[2] = uint8_t(sum);
        v[3] = uint8_t(sum >> 8);
        return v;
    };
    auto find = [&](int32_t id) {
        const uint8_t key[4] = {uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)};
        return KS7_TblFind(&t, 1, key, 5, 1);
    };
    std::mt19937 g(17);
    std::vector<RowT> rows;
    for (int32_t len : {1023, 1024, 1025, 5 * 244 - 1, 5 * 244, 5 * 244 + 1, 4099, 30000})
        for (int32_t tail : {0, 7}) {
            RowT r;
            r.id = int32_t(rows.size()) + 1;
            r.tail = tail;
            r.value.resize(size_t(len));
            for (uint8_t& b : r.value) b = uint8_t(g());
            rows.push_back(r);
        }
    for (RowT& r : rows) {
        SCOPED_TRACE(testing::Message() << r.value.size() << " bytes, tail " << r.tail);
        auto empty = fields(r, nullptr, 0);
        ASSERT_EQ(KS7_TblInsert(&t, empty.data()), 0);
        ASSERT_EQ(find(r.id), 0);
        const std::vector<uint8_t> image = expected(r);
        auto d = fields(r, r.value.data(), uint16_t(r.value.size()));
        t.recBufSize = uint32_t(image.size()) - 1;
        EXPECT_EQ(KS7_TblUpdate(&t, d.data()), KS7_ERR_BUFFER) << "one byte short";
        t.recBufSize = uint32_t(image.size());
        ASSERT_EQ(KS7_TblUpdate(&t, d.data()), 0);
        t.recBufSize = sizeof buf;
    }
    {
        // A value that lies in the record buffer where the image puts it (after the head, the
        // first field and the block's number and length: 15 bytes) is written as it lies.
        RowT r;
        r.id = int32_t(rows.size()) + 1;
        r.value.resize(3000);
        for (uint8_t& b : r.value) b = uint8_t(g());
        rows.push_back(r);
        auto empty = fields(r, nullptr, 0);
        ASSERT_EQ(KS7_TblInsert(&t, empty.data()), 0);
        ASSERT_EQ(find(r.id), 0);
        std::memcpy(buf + 15, r.value.data(), r.value.size());
        auto d = fields(r, buf + 15, uint16_t(r.value.size()));
        ASSERT_EQ(KS7_TblUpdate(&t, d.data()), 0);
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (RowT& r : rows) {
            SCOPED_TRACE(testing::Message() << "pass " << pass << ", " << r.value.size() << " bytes, tail " << r.tail);
            ASSERT_EQ(find(r.id), 0);
            static uint8_t img[32000];
            KS7_RECORDREF ref;
            ASSERT_EQ(KS7_TblRecordImage(&t, t.curRecord, img, sizeof img, &ref), 0);
            EXPECT_EQ(std::vector<uint8_t>(ref.image, ref.image + ref.len), expected(r));
            RowT got;
            static uint8_t value[31000];
            auto d = fields(got, value, uint16_t(sizeof value));
            ASSERT_EQ(KS7_TblReadCurrent(&t, d.data()), 0);
            EXPECT_EQ(got.id, r.id);
            EXPECT_EQ(got.tail, r.tail);
            EXPECT_EQ(std::vector<uint8_t>(value, value + d[1].length), r.value);
        }
        KS7_CHECKREPORT rep;
        EXPECT_EQ(KS7_TblCheck(&t, &rep), 0);
        ASSERT_EQ(KS7_TblClose(&t), 0);
        ASSERT_EQ(KS7_TblOpenWithBuffer(&t, p.c_str(), buf, sizeof buf, 'E', 2, defs), 0);
    }
    ASSERT_EQ(KS7_TblClose(&t), 0);
}

// Updates whose last stored field is a long block, on many seeded records: the stored image
// is the one the encoder gives for the same fields into a buffer of its own, byte for byte,
// after every update and after a reopen. A text of any length ahead of the block moves where
// the value begins among the entries' 244 bytes, the value's length where it ends; a field
// behind it is stored or left out (empty, or never stored); some values lie in the record
// buffer, some records are updated twice. The parts go behind one another, in deferred and
// direct write mode, and each with a descent of its own.
TEST(TableOps, LongBlockUpdatesStoreTheEncodersImage) {
    struct RowT {
        int32_t id = 0, tail = 0;
        double skipped = 0;
        char lead[40] = {};
        std::vector<uint8_t> value;
        std::vector<uint8_t> image;   // as the encoder gives it
    };
    const KS7_INDEXDEF defs[] = {{1, 5, nullptr}, {0, 0, nullptr}};
    static uint8_t buf[40000];
    auto fields = [](RowT& r, const uint8_t* value, uint16_t len) {
        return std::vector<KS7_FIELD>{{'L', 5, 'U', 0, 4, 1, 0, &r.id},
                                      {'S', 'N', 'N', 0, 40, 0, 0, r.lead},
                                      {'B', 'N', 'N', 0, len, 0, 0, const_cast<uint8_t*>(value)},
                                      {'L', 'N', 'N', 0, 4, 0, 0, &r.tail},
                                      {'D' | 0x80, 'N', 'N', 0, 8, 0, 0, &r.skipped},
                                      {'E', 'N', 'N', 0, 0, 0, 0, nullptr}};
    };
    for (const int32_t writeMode : {0, 1})
        for (const bool partByPart : {false, true}) {
            SCOPED_TRACE(testing::Message() << "write mode " << writeMode << (partByPart ? ", part by part" : ""));
            KS7_SetPartByPartWrites(partByPart);
            TempDirC dir;
            const std::string p = dir.Path("L.X01");
            KS7_TABLE t;
            ASSERT_EQ(KS7_TblCreateWithBuffer(&t, p.c_str(), buf, sizeof buf, 'E', 1, defs), 0);
            ASSERT_EQ(KS7_TblSetWriteMode(&t, writeMode), 0);
            auto find = [&](int32_t id) {
                const uint8_t key[4] = {uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)};
                return KS7_TblFind(&t, 1, key, 5, 1);
            };
            auto stored = [&](const RowT& r) {
                static uint8_t img[40000];
                KS7_RECORDREF ref;
                EXPECT_EQ(find(r.id), 0);
                EXPECT_EQ(KS7_TblRecordImage(&t, t.curRecord, img, sizeof img, &ref), 0);
                return std::vector<uint8_t>(ref.image, ref.image + ref.len);
            };
            std::mt19937 g(uint32_t(101 + writeMode * 2 + partByPart));
            std::vector<RowT> rows(60);
            for (size_t i = 0; i < rows.size(); ++i) {
                RowT& r = rows[i];
                r.id = int32_t(i) + 1;
                auto empty = fields(r, nullptr, 0);
                ASSERT_EQ(KS7_TblInsert(&t, empty.data()), 0);
            }
            for (int round = 0; round < 2; ++round)
                for (RowT& r : rows) {
                    if (round == 1 && g() % 2) continue;
                    std::memset(r.lead, 0, sizeof r.lead);
                    std::memset(r.lead, 'a' + int(g() % 26), g() % sizeof r.lead);
                    r.tail = g() % 3 ? int32_t(g()) : 0;
                    r.skipped = double(g());
                    r.value.resize(1000 + g() % 9000);
                    for (uint8_t& b : r.value) b = uint8_t(g());
                    // A value in the record buffer, where the image puts it or beyond the image.
                    const bool inBuffer = g() % 4 == 0;
                    const uint8_t* v = r.value.data();
                    if (inBuffer) {
                        const size_t at = g() % 2 ? (r.lead[0] ? 18 + std::strlen(r.lead) : 15) : 20000;
                        std::memcpy(buf + at, r.value.data(), r.value.size());
                        v = buf + at;
                    }
                    auto d = fields(r, v, uint16_t(r.value.size()));
                    r.image.assign(40000, 0);
                    const int32_t len = KS7_RecordEncode(&t, r.image.data(), d.data(), t.recKind, 40000);
                    ASSERT_GT(len, 0);
                    r.image.resize(size_t(len));
                    SCOPED_TRACE(testing::Message() << "record " << r.id << ", round " << round << ", "
                                                    << r.value.size() << " bytes" << (inBuffer ? " in the buffer" : ""));
                    ASSERT_EQ(find(r.id), 0);
                    ASSERT_EQ(KS7_TblUpdate(&t, d.data()), 0);
                    EXPECT_EQ(stored(r), r.image);
                }
            for (int pass = 0; pass < 2; ++pass) {
                for (const RowT& r : rows) EXPECT_EQ(stored(r), r.image) << "record " << r.id << ", pass " << pass;
                KS7_CHECKREPORT rep;
                EXPECT_EQ(KS7_TblCheck(&t, &rep), 0);
                ASSERT_EQ(KS7_TblClose(&t), 0);
                ASSERT_EQ(KS7_TblOpenWithBuffer(&t, p.c_str(), buf, sizeof buf, 'E', 2, defs), 0);
            }
            ASSERT_EQ(KS7_TblClose(&t), 0);
        }
    KS7_SetPartByPartWrites(false);
}

TEST(TableOps, FindModes) {
    Fixture fx;
    KS7_TABLE* t = &fx.t;
    int32_t rec[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Insert(t, Make(10 * (i + 1), "n")), 0);
        rec[i] = t->curRecord;
    }
    struct Case {
        int32_t value, mode, expect, current;
    } const cases[] = {
        {20, 1, 0, rec[1]},  {25, 1, -1, -1},     {20, 2, 0, rec[2]},  {30, 2, -1, -1},
        {25, 3, 2, rec[2]},  {20, 3, 0, rec[1]},  {35, 3, -1, -1},     {20, 4, 0, rec[0]},
        {10, 4, -1, -1},     {25, 4, 0, rec[1]},  {20, 5, 0, rec[1]},  {25, 5, 3, rec[1]},
        {5, 5, -1, -1},      {99, 5, 3, rec[2]},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KS7_TblFind(t, 2, &c.value, 3, c.mode), c.expect) << c.value << " mode " << c.mode;
        EXPECT_EQ(t->curRecord, c.current) << c.value << " mode " << c.mode;
    }
    int32_t v = 20;
    EXPECT_EQ(KS7_TblFind(t, 2, &v, 24, 1), KS7_ERR_KEY_TYPE);
    EXPECT_EQ(t->curRecord, -1);
    EXPECT_EQ(KS7_TblFind(t, 2, &v, 'N', 1), 0);
    EXPECT_EQ(KS7_TblFind(t, 21, &v, 'N', 1), KS7_ERR_BAD_ARG);
    // A missing key value is a bad argument at every key-level entry point.
    for (int32_t mode = 1; mode <= 5; ++mode) {
        EXPECT_EQ(KS7_TblFind(t, 2, nullptr, 3, mode), KS7_ERR_BAD_ARG) << mode;
        EXPECT_EQ(t->curRecord, -1);
    }
    for (auto op : {KS7_TblAddKey, KS7_TblAddUniqueKey, KS7_TblDeleteKey, KS7_TblKeyFind,
                    KS7_TblReplaceData}) {
        t->keyNo = 2;
        t->keyPtr = nullptr;
        t->recNo = rec[0];
        t->dataPtr = nullptr;
        t->dataLen = 0;
        EXPECT_EQ(op(t), KS7_ERR_BAD_ARG);
    }
    EXPECT_EQ(Check(t), "");
    EXPECT_EQ(KS7_TblStep(t, 2, 7), KS7_ERR_BAD_ARG);
    EXPECT_EQ(KS7_TblStep(t, 2, 4), 0);
    EXPECT_EQ(t->curRecord, rec[2]);
    EXPECT_EQ(KS7_TblStep(t, 2, 2), 0);
    EXPECT_EQ(t->curRecord, rec[1]);
}

TEST(TableOps, RecordNumbersAndEmptyTable) {
    Fixture fx;
    KS7_TABLE* t = &fx.t;
    EXPECT_EQ(KS7_TblStep(t, 19, 3), KS7_ERR_NOT_FOUND);
    EXPECT_EQ(KS7_TblGetRecCount(t), 0);
    EXPECT_EQ(t->recNo, 0);
    Rec r0;
    FieldsT f0(r0);
    EXPECT_EQ(KS7_TblReadCurrent(t, f0.f), KS7_ERR_NO_CURRENT);
    EXPECT_EQ(KS7_TblUpdate(t, f0.f), KS7_ERR_NO_CURRENT);
    EXPECT_EQ(KS7_TblDelete(t, f0.f), KS7_ERR_NO_CURRENT);

    ASSERT_EQ(Insert(t, Make(1, "a")), 0);
    EXPECT_EQ(t->curRecord, 1);
    ASSERT_EQ(Insert(t, Make(2, "b")), 0);
    ASSERT_EQ(Insert(t, Make(3, "c")), 0);
    // A unique value that exists: -1, no key entry and no record number left behind.
    EXPECT_EQ(Insert(t, Make(2, "dup")), KS7_ERR_NOT_FOUND);
    KS7_CHECKREPORT rep;
    ASSERT_EQ(KS7_TblCheck(t, &rep), 0);
    EXPECT_EQ(rep.entries[1], 3u);
    EXPECT_EQ(rep.entries[3], 3u);
    ASSERT_EQ(Insert(t, Make(4, "d")), 0);
    EXPECT_EQ(t->curRecord, 4);
    // Delete, then insert: the lowest free number comes back.
    int32_t two = 2;
    ASSERT_EQ(KS7_TblFind(t, 2, &two, 3, 1), 0);
    ASSERT_EQ(KS7_TblDelete(t, f0.f), 0);
    ASSERT_EQ(KS7_TblFind(t, 2, &two, 3, 1), KS7_ERR_NOT_FOUND);
    EXPECT_EQ(t->freeRecNos, 1);
    ASSERT_EQ(Insert(t, Make(5, "e")), 0);
    EXPECT_EQ(t->curRecord, 2);
    EXPECT_EQ(t->freeRecNos, 0);
    // A requested number is taken as it is; a taken one gives -18.
    t->requestedRecNo = 40;
    ASSERT_EQ(Insert(t, Make(6, "f")), 0);
    EXPECT_EQ(t->curRecord, 40);
    EXPECT_EQ(t->requestedRecNo, -1);
    t->requestedRecNo = 40;
    EXPECT_EQ(Insert(t, Make(7, "g")), KS7_ERR_RECNO);
    ASSERT_EQ(KS7_TblCheck(t, &rep), 0);
    EXPECT_EQ(rep.entries[19], 5u);
    EXPECT_EQ(rep.entries[2], 5u);
    ASSERT_EQ(KS7_TblNextRecordNumber(t), 0);
    EXPECT_EQ(t->recNo, 5);
    ASSERT_EQ(KS7_TblSetNextRecNo(t, 100), 0);
    t->reuseRecNos = 0;
    ASSERT_EQ(Insert(t, Make(8, "h")), 0);
    EXPECT_EQ(t->curRecord, 100);
    ASSERT_EQ(KS7_TblSetRecCount(t, 77), 0);
    ASSERT_EQ(KS7_TblGetRecCount(t), 0);
    EXPECT_EQ(t->recNo, 77);
}

TEST(TableOps, ImagesBuffersAndUnchangedKeys) {
    Fixture fx;
    KS7_TABLE* t = &fx.t;
    ASSERT_EQ(Insert(t, Make(1, "a", 2.5, 9)), 0);
    int32_t n = t->curRecord;
    // An image larger than the record buffer: -28 and the fields unchanged.
    t->recBufSize = 10;
    Rec got = Make(55, "keep");
    FieldsT gf(got);
    EXPECT_EQ(KS7_TblReadCurrent(t, gf.f), KS7_ERR_BUFFER);
    EXPECT_EQ(got.code, 55);
    EXPECT_STREQ(got.name, "keep");
    EXPECT_EQ(Insert(t, Make(2, "b")), KS7_ERR_BUFFER);
    EXPECT_EQ(KS7_TblUpdate(t, gf.f), KS7_ERR_BUFFER) << "the image is built before any key changes";
    t->recBufSize = sizeof fx.buf;
    ASSERT_EQ(KS7_TblReadCurrent(t, gf.f), 0);
    EXPECT_EQ(got.code, 1);
    EXPECT_EQ(got.x, 2.5);
    KS7_CHECKREPORT rep;
    ASSERT_EQ(KS7_TblCheck(t, &rep), 0);
    EXPECT_EQ(rep.entries[19], 1u);
    EXPECT_EQ(rep.entries[2], 1u);
    // An update that changes no key value leaves the key entries as they are.
    ASSERT_EQ(KS7_TblRefreshCurrent(t), 0);
    got.x = std::nan("");
    t->recKind = 'Z';
    ASSERT_EQ(KS7_TblUpdate(t, gf.f), 0);
    Rec again;
    FieldsT af(again);
    t->recKind = 0;
    ASSERT_EQ(KS7_TblReadCurrent(t, af.f), 0);
    EXPECT_TRUE(std::isnan(again.x));
    EXPECT_EQ(t->recKind, 'Z');
    t->recKind = 0;
    ASSERT_EQ(KS7_TblRefreshCurrent(t), 0);
    EXPECT_EQ(t->recKind, 'Z');
    ASSERT_EQ(KS7_TblCheck(t, &rep), 0);
    EXPECT_EQ(rep.entries[1] + rep.entries[2] + rep.entries[3], 3u);
    EXPECT_EQ(t->curRecord, n);
    // Descriptors the table does not know are refused before anything happens.
    FieldsT bad(got);
    bad.f[1].keyType = 7;
    EXPECT_EQ(KS7_TblInsert(t, bad.f), KS7_ERR_KEY_TYPE);
}

TEST(TableOps, CustomHeaderAndReadOnly) {
    Fixture fx;
    KS7_TABLE* t = &fx.t;
    uint8_t big[244] = {};
    EXPECT_EQ(KS7_TblSetCustomHeader(t, big, 244), KS7_ERR_BAD_ARG);
    ASSERT_EQ(KS7_TblSetCustomHeader(t, "project-info", 12), 0);
    char out[32] = {};
    EXPECT_EQ(KS7_TblGetCustomHeader(t, out, 4), KS7_ERR_BUFFER);
    EXPECT_EQ(std::string(out, 4), "proj");
    EXPECT_EQ(t->dataRead, 4);
    EXPECT_EQ(t->dataLen, 12);
    ASSERT_EQ(Insert(t, Make(1, "a")), 0);
    ASSERT_EQ(KS7_TblClose(t), 0);
    ASSERT_EQ(KS7_TblOpenWithBuffer(t, fx.path.c_str(), fx.buf, sizeof fx.buf, 'E', 1, Defs()), 0);
    EXPECT_EQ(KS7_TblGetCustomHeader(t, out, sizeof out), 0);
    EXPECT_EQ(std::string(out, 12), "project-info");
    Rec r = Make(2, "b");
    FieldsT f(r);
    EXPECT_EQ(KS7_TblInsert(t, f.f), KS7_ERR_READ_ONLY);
    EXPECT_EQ(KS7_TblSetCustomHeader(t, "x", 1), KS7_ERR_READ_ONLY);
    EXPECT_EQ(KS7_TblSetRecCount(t, 1), KS7_ERR_READ_ONLY);
    ASSERT_EQ(KS7_TblStep(t, 19, 3), 0);
    EXPECT_EQ(KS7_TblDelete(t, f.f), KS7_ERR_READ_ONLY);
    EXPECT_EQ(KS7_TblLockRecord(t), KS7_ERR_READ_ONLY);
}

// In a shared table, update and delete need the record lock unless the table has its
// record locks switched off.
TEST(TableOps, SharedRecordLocks) {
    Fixture fx('S');
    KS7_TABLE* t = &fx.t;
    ASSERT_EQ(Insert(t, Make(1, "a")), 0);
    KS7_TABLE other;
    uint8_t obuf[2048];
    ASSERT_EQ(KS7_TblOpenWithBuffer(&other, fx.path.c_str(), obuf, sizeof obuf, 'S', 2, Defs()), 0);
    Rec r = Make(1, "a2");
    FieldsT f(r);
    int32_t one = 1;
    ASSERT_EQ(KS7_TblFind(t, 2, &one, 3, 1), 0);
    EXPECT_EQ(KS7_TblUpdate(t, f.f), KS7_ERR_NOT_LOCKED);
    ASSERT_EQ(KS7_TblLockRecord(t), 0);
    EXPECT_EQ(KS7_TblTestRecordLock(t), KS7_LOCKED_SELF);
    ASSERT_EQ(KS7_TblFind(&other, 2, &one, 3, 1), 0);
    EXPECT_EQ(KS7_TblTestRecordLock(&other), KS7_ERR_LOCKED_OTHER);
    EXPECT_EQ(KS7_TblLockRecord(&other), KS7_ERR_LOCKED_OTHER);
    other.noRecordLocks = 1;
    EXPECT_EQ(KS7_TblDelete(&other, f.f), KS7_ERR_LOCKED_OTHER);
    // Nor may it rewrite the record, and nothing of it changes.
    Rec foreign = Make(1, "zz");
    FieldsT ff(foreign);
    EXPECT_EQ(KS7_TblUpdate(&other, ff.f), KS7_ERR_LOCKED_OTHER);
    EXPECT_EQ(KS7_TblFind(&other, 1, "zz", 24, 1), KS7_ERR_NOT_FOUND);
    ASSERT_EQ(KS7_TblFind(&other, 1, "a", 24, 1), 0);
    ASSERT_EQ(KS7_TblUpdate(t, f.f), 0);
    EXPECT_EQ(KS7_TblTestRecordLock(t), KS7_NOT_LOCKED) << "the rewrite ends the lock";
    EXPECT_EQ(KS7_TblUnlockRecord(t), 0);
    // The other handle sees the change and may now delete.
    Rec got;
    FieldsT gf(got);
    ASSERT_EQ(KS7_TblFind(&other, 2, &one, 3, 1), 0);
    ASSERT_EQ(KS7_TblReadCurrent(&other, gf.f), 0);
    EXPECT_STREQ(got.name, "a2");
    ASSERT_EQ(KS7_TblDelete(&other, gf.f), 0);
    EXPECT_EQ(KS7_TblFind(t, 2, &one, 3, 1), KS7_ERR_NOT_FOUND);
    EXPECT_EQ(Check(t), "");
    EXPECT_EQ(KS7_TblClose(&other), 0);
}

TEST(TableOps, CopyDatabase) {
    Fixture fx;
    KS7_TABLE* t = &fx.t;
    for (int i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "C%d", i);
        ASSERT_EQ(Insert(t, Make(i, name, i * 0.5)), 0);
    }
    Rec dummy;
    FieldsT df(dummy);
    for (int32_t code : {5, 6, 7}) {
        ASSERT_EQ(KS7_TblFind(t, 2, &code, 3, 1), 0);
        ASSERT_EQ(KS7_TblDelete(t, df.f), 0);
    }
    ASSERT_EQ(KS7_TblSetCustomHeader(t, "hdr", 3), 0);
    std::string q = fx.dir.Path("copy.X01");
    KS7_TABLE c;
    uint8_t cbuf[2048];
    ASSERT_EQ(KS7_TblCreateWithBuffer(&c, q.c_str(), cbuf, sizeof cbuf, 'E', 1, Defs()), 0);
    KS7_CopyDatabaseResetCounter();
    testing::internal::CaptureStdout();
    ASSERT_EQ(KS7_CopyDatabase(t, 0, &c), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    KS7_CHECKREPORT rep;
    ASSERT_EQ(KS7_TblCheck(&c, &rep), 0) << rep.message;
    EXPECT_EQ(rep.entries[19], 297u);
    EXPECT_EQ(rep.entries[18], 0u) << "free record numbers are not copied";
    EXPECT_EQ(c.recCount, 297);
    EXPECT_EQ(c.nextRecNo, t->nextRecNo);
    ASSERT_EQ(KS7_TblClose(&c), 0);
    ASSERT_EQ(KS7_TblOpenWithBuffer(&c, q.c_str(), cbuf, sizeof cbuf, 'E', 1, Defs()), 0);
    char hdr[8] = {};
    EXPECT_EQ(KS7_TblGetCustomHeader(&c, hdr, sizeof hdr), 0);
    EXPECT_STREQ(hdr, "hdr");
    int32_t code = 150;
    ASSERT_EQ(KS7_TblFind(&c, 2, &code, 3, 1), 0);
    Rec got;
    FieldsT gf(got);
    ASSERT_EQ(KS7_TblReadCurrent(&c, gf.f), 0);
    EXPECT_STREQ(got.name, "C150");
    EXPECT_EQ(got.x, 75.0);
}

// A record lock whose index-19 cursor moved on (reading another record's kind) is still
// released at close, so no entry of this slot stays behind.
TEST(TableOps, CloseReleasesMovedRecordLock) {
    Fixture fx('S');
    KS7_TABLE* t = &fx.t;
    ASSERT_EQ(Insert(t, Make(1, "a")), 0);
    ASSERT_EQ(Insert(t, Make(2, "b")), 0);
    int32_t one = 1, two = 2;
    ASSERT_EQ(KS7_TblFind(t, 2, &one, 3, 1), 0);
    ASSERT_EQ(KS7_TblLockRecord(t), 0);
    ASSERT_EQ(KS7_TblFind(t, 2, &two, 3, 1), 0);
    ASSERT_EQ(KS7_TblRefreshCurrent(t), 0);
    ASSERT_EQ(KS7_TblClose(t), 0);
    ASSERT_EQ(KS7_TblOpenWithBuffer(t, fx.path.c_str(), fx.buf, sizeof fx.buf, 'S', 1, Defs()), 0);
    EXPECT_EQ(First(t, 20), KS7_ERR_NOT_FOUND) << "a lock entry stayed behind";
}

// An insert through a record list that keeps its descriptors' shapes (the store's own lists)
// answers as the full descriptor check does: the list that passed last passes again on its
// address, yet every insert checks its values' lengths, and another list is checked in full.
// Each case runs on two tables, one inserting with the shortcut and one without, after the
// same first insert; their answers and record counts must agree.
TEST(TableOps, InsertsThroughAKeptListAnswerAsTheFullCheck) {
    struct CaseT {
        const char* what;
        bool otherList;     // the insert goes through a second list (a copy of the first)
        bool unterminated;  // the name fills its capacity without an end
        uint8_t keyType;    // the key type of the code's descriptor in the list used
        int32_t expect;     // the answer, or 1 for any refusal
    } cases[] = {
        {"same list, a new row", false, false, 3, 0},
        {"same list, a name without an end", false, true, 3, KS7_ERR_TOO_LONG},
        {"another list, the same shapes", true, false, 3, 0},
        {"another list, a key type the key does not take", true, false, 5, 1},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t answer[2], count[2];
        for (int fixed = 0; fixed < 2; ++fixed) {
            TempDirC dir;
            const std::string path = dir.Path("K.X01");
            uint8_t buf[4096];
            KS7_TABLE t;
            ASSERT_EQ(KS7_TblCreateWithBuffer(&t, path.c_str(), buf, sizeof buf, 'E', 1, kNamedRowDefs), 0);
            NamedRowT r;
            std::strcpy(r.name, "first");
            r.code = 1;
            NamedRowFieldsT kept(r), other(r);
            ASSERT_EQ(KS7_TblInsert(&t, kept.f, fixed == 1), 0);
            std::strcpy(r.name, "second");
            r.code = 2;
            if (c.unterminated) std::memset(r.name, 'x', sizeof r.name);
            NamedRowFieldsT& used = c.otherList ? other : kept;
            used.f[1].keyType = c.keyType;
            answer[fixed] = KS7_TblInsert(&t, used.f, fixed == 1);
            ASSERT_EQ(KS7_TblGetRecCount(&t), 0);
            count[fixed] = t.recNo;
            EXPECT_EQ(Check(&t), "");
            ASSERT_EQ(KS7_TblClose(&t), 0);
        }
        EXPECT_EQ(answer[1], answer[0]);
        EXPECT_EQ(count[1], count[0]);
        if (c.expect == 1)
            EXPECT_NE(answer[0], 0);
        else
            EXPECT_EQ(answer[0], c.expect);
        EXPECT_EQ(count[0], answer[0] == 0 ? 2 : 1);
    }
}
