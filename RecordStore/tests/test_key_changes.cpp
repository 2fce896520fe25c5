// Keys changed in place by record updates and deletes, against a model: every read through
// a key's entry and every walk along a key answers as the model after each batch of
// inserts, updates and deletes, with no damage on healthy data. The keys are those whose
// comparisons tie often: a case-blind text with many duplicates, a real holding zeros of
// both signs, a natural text of mixed lengths, and a compound key of a cut case-blind text
// and a descending real; records of one part and of several.
#include "ks7_test_util.h"

#include "Bss_Uti/BSS_UTI_Codec.h"
#include "table/KS7_Table.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace ks7test;
using namespace BSS::UTI;

namespace {

enum : uint8_t { kName = 1, kCode = 2, kValue = 3, kLabel = 4, kMixed = 5 };
constexpr uint16_t kBlobMax = 2600;   // a blob this long needs several parts

const KS7_SEGMENT* MixedSegments() {
    static KS7_SEGMENT seg[3];
    seg[0].type = 1;   // the name, case-blind, cut to three characters
    seg[0].field = 0;
    seg[0].maxLen = 3;
    seg[1].type = 7;   // the value, descending
    seg[1].field = 2;
    seg[1].descending = 1;
    seg[2].type = 31;
    return seg;
}

const KS7_INDEXDEF* Defs() {
    static const KS7_INDEXDEF defs[] = {{kName, 1, nullptr},  {kCode, 3, nullptr},
                                        {kValue, 7, nullptr}, {kLabel, 24, nullptr},
                                        {kMixed, 8, MixedSegments()}, {0, 0, nullptr}};
    return defs;
}

struct RowT {
    char name[20] = {};
    int32_t code = 0;
    double value = 0.0;
    char label[12] = {};
    uint16_t blobLen = 0;
    uint8_t blob[kBlobMax] = {};
};

// late: the unique code is the fourth keyed field (behind the name, the label and the
// value) instead of the second; the compound key's segments stay fields 0 and 2.
struct FieldsT {
    KS7_FIELD f[7];
    FieldsT(RowT& r, uint16_t blobLen, bool late = false) {
        f[0] = {'S', 1, 'D', 0, sizeof r.name, kName, 0, r.name};
        f[late ? 3 : 1] = {'I', 3, 'U', 0, 4, kCode, 0, &r.code};
        f[2] = {'D', 7, 'D', 0, 8, kValue, 0, &r.value};
        f[late ? 1 : 3] = {'S', 24, 'D', 0, sizeof r.label, kLabel, 0, r.label};
        f[4] = {'X', 8, 'D', 0, 0, kMixed, 0, nullptr};
        f[5] = {'B', 'N', 'N', 0, blobLen, 0, 0, r.blob};
        f[6] = {'E', 'N', 'N', 0, 0, 0, 0, nullptr};
    }
};

// The model's orders, written here from the keys' rules: a text compared without case, a
// real by its value (zeros of either sign alike), ties by record number.
std::string Folded(const char* s, size_t n = std::string::npos) {
    std::string f(s, std::min(std::strlen(s), n));
    for (char& c : f)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return f;
}

const char* const kNames[] = {"ab", "AB", "Ab", "abc", "ABC", "abd", "b", "B", "", "abcdefghij", "ABCDEFGHIJ", "zz"};
const double kValues[] = {-1.5, -0.0, 0.0, 0.5, 2.0, 1e300, -1e-300, 3.25};
const char* const kLabels[] = {"P1", "P01", "P10", "P2", "p2", "P1a", "", "X100", "X99", "X0099"};

struct ModelT {
    std::map<int32_t, RowT> rows;   // by record number
    std::map<int32_t, int32_t> byCode;
};

void Draw(std::mt19937& g, RowT& r) {
    std::snprintf(r.name, sizeof r.name, "%s", kNames[g() % std::size(kNames)]);
    r.value = kValues[g() % std::size(kValues)];
    std::snprintf(r.label, sizeof r.label, "%s", kLabels[g() % std::size(kLabels)]);
    const uint32_t len = g() % 4;
    r.blobLen = uint16_t(len == 0 ? 1 : len == 1 ? 9 : len == 2 ? 300 : kBlobMax);
    for (uint16_t i = 0; i < r.blobLen; ++i) r.blob[i] = uint8_t(g());
}

// The record numbers along key k in the model's order (keys 1, 2, 3, 5), or sorted (key 4,
// whose natural order the walk's own check of ascending entries stands for).
std::vector<int32_t> ModelOrder(const ModelT& m, uint8_t k) {
    std::vector<int32_t> order;
    for (const auto& [n, r] : m.rows) order.push_back(n);
    const auto by = [&](auto less) {
        std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
            const RowT &x = m.rows.at(a), &y = m.rows.at(b);
            if (less(x, y)) return true;
            if (less(y, x)) return false;
            return a < b;
        });
    };
    switch (k) {
    case kName: by([](const RowT& x, const RowT& y) { return Folded(x.name) < Folded(y.name); }); break;
    case kCode: by([](const RowT& x, const RowT& y) { return x.code < y.code; }); break;
    case kValue: by([](const RowT& x, const RowT& y) { return x.value < y.value; }); break;
    case kMixed:
        by([](const RowT& x, const RowT& y) {
            const std::string a = Folded(x.name, 3), b = Folded(y.name, 3);
            return a != b ? a < b : x.value > y.value;
        });
        break;
    default: break;
    }
    return order;
}

void ExpectRow(const RowT& got, const RowT& want, const char* what) {
    EXPECT_STREQ(got.name, want.name) << what;
    EXPECT_EQ(got.code, want.code) << what;
    EXPECT_EQ(got.value, want.value) << what;
    EXPECT_STREQ(got.label, want.label) << what;
    ASSERT_EQ(got.blobLen, want.blobLen) << what;
    EXPECT_EQ(std::memcmp(got.blob, want.blob, want.blobLen), 0) << what;
}

// Reads every record through its code, and walks every key reading each record: all as the
// model, no damage.
void ReadAll(KS7_TABLE* t, const ModelT& m, int batch, bool late = false) {
    const std::string at = "batch " + std::to_string(batch);
    for (const auto& [n, want] : m.rows) {
        int32_t code = want.code;
        ASSERT_EQ(KS7_TblFind(t, kCode, &code, 3, 1), 0) << at << ", code " << code;
        ASSERT_EQ(t->curRecord, n) << at;
        RowT got;
        FieldsT f(got, kBlobMax, late);
        ASSERT_EQ(KS7_TblReadCurrent(t, f.f), 0) << at << ", record " << n;
        got.blobLen = f.f[5].length;
        ExpectRow(got, want, at.c_str());
        // A find of the record's own name and value reaches a record of that name or value.
        char name[20];
        std::snprintf(name, sizeof name, "%s", want.name);
        ASSERT_EQ(KS7_TblFind(t, kName, name, 1, 1), 0) << at << ", name " << name;
        ASSERT_EQ(KS7_TblReadCurrent(t, f.f), 0) << at << ", name " << name;
        EXPECT_EQ(Folded(got.name), Folded(want.name)) << at;
        uint8_t value[8];
        EncodeF64(value, want.value);
        ASSERT_EQ(KS7_TblFind(t, kValue, value, 7, 1), 0) << at << ", value " << want.value;
        ASSERT_EQ(KS7_TblReadCurrent(t, f.f), 0) << at << ", value " << want.value;
        EXPECT_EQ(got.value, want.value) << at;
    }
    for (const uint8_t k : {kName, kCode, kValue, kLabel, kMixed}) {
        std::vector<int32_t> walked;
        RowT got;
        FieldsT f(got, kBlobMax, late);
        int32_t r = KS7_TblStep(t, k, 3);
        for (; r == 0 && walked.size() <= m.rows.size(); r = KS7_TblStep(t, k, 1)) {
            f.f[5].length = kBlobMax;
            ASSERT_EQ(KS7_TblReadCurrent(t, f.f), 0) << at << ", key " << int(k) << ", record " << t->curRecord;
            walked.push_back(t->curRecord);
            got.blobLen = f.f[5].length;
            ExpectRow(got, m.rows.at(t->curRecord), at.c_str());
        }
        EXPECT_FALSE(KS7_IsDamageStatus(r)) << at << ", key " << int(k) << ": " << r;
        if (k == kLabel) std::sort(walked.begin(), walked.end());
        ASSERT_EQ(walked, ModelOrder(m, k)) << at << ", key " << int(k);
    }
    KS7_CHECKREPORT rep;
    ASSERT_EQ(KS7_TblCheck(t, &rep), 0) << at << ": " << rep.message;
}

}  // namespace

// Batches of inserts, updates (keys changed and kept, records of the same size rewritten,
// of one part made several and back) and deletes (runs of rising codes among them), some
// batches in one update bracket where a record is inserted and then updated, the table
// closed and opened again between some (its nodes then parsed from the file): after each
// batch every read answers as the model. The runs take the in-place ways (deletes placed in
// the leaf of the last delete, rewrites over the old entry), counted through the hooks.
// TABRIX_KEY_CHANGE_BATCHES sets the number of batches (default 40).
TEST(KeyChanges, ReadsAfterInPlaceKeyChangesAnswerAsTheModel) {
    const char* env = std::getenv("TABRIX_KEY_CHANGE_BATCHES");
    const int batches = env ? std::max(1, std::atoi(env)) : 40;
    TempDirC dir;
    const std::string p = dir.Path("K.X01");
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, Defs()), 0);
    ModelT m;
    std::mt19937 g(182);
    const KS7_TREESTATS before = KS7_TreeCounters();
    int32_t nextCode = 0;
    const auto insert = [&](RowT r) {
        r.code = nextCode += 1 + int32_t(g() % 3);
        FieldsT f(r, r.blobLen);
        ASSERT_EQ(KS7_TblInsert(&t, f.f), 0);
        ASSERT_GT(t.curRecord, 0);
        m.rows[t.curRecord] = r;
        m.byCode[r.code] = t.curRecord;
    };
    // Finds the record of code and reads it: its number.
    const auto load = [&](int32_t code, RowT& got) {
        int32_t c = code;
        EXPECT_EQ(KS7_TblFind(&t, kCode, &c, 3, 1), 0) << code;
        FieldsT f(got, kBlobMax);
        EXPECT_EQ(KS7_TblReadCurrent(&t, f.f), 0) << code;
        got.blobLen = f.f[5].length;
        return t.curRecord;
    };
    const auto update = [&](int32_t code, bool sameSize) {
        RowT r;
        const int32_t n = load(code, r);
        ASSERT_EQ(n, m.byCode.at(code));
        if (sameSize) {
            // The name's case flipped (the same bytes' count, a key that compares equal), the
            // value and label of the same size.
            for (char* c = r.name; *c; ++c) {
                const int u = static_cast<unsigned char>(*c);
                *c = char(std::isupper(u) ? std::tolower(u) : std::toupper(u));
            }
            r.value = kValues[g() % std::size(kValues)];
            r.label[0] = r.label[0] == 'P' ? 'p' : r.label[0] == 'p' ? 'P' : r.label[0];
        } else {
            const int32_t keep = r.code;
            Draw(g, r);
            r.code = keep;
            if (g() % 3 == 0) {
                // A new unique code where no record has one.
                const int32_t to = nextCode += 1 + int32_t(g() % 3);
                m.byCode.erase(r.code);
                r.code = to;
            }
        }
        FieldsT f(r, r.blobLen);
        ASSERT_EQ(KS7_TblUpdate(&t, f.f), 0) << code;
        m.byCode.erase(code);
        m.byCode[r.code] = n;
        m.rows[n] = r;
    };
    const auto erase = [&](int32_t code) {
        RowT r;
        const int32_t n = load(code, r);
        ASSERT_EQ(n, m.byCode.at(code));
        FieldsT f(r, kBlobMax);
        ASSERT_EQ(KS7_TblDelete(&t, f.f), 0) << code;
        m.rows.erase(n);
        m.byCode.erase(code);
    };
    const auto anyCode = [&] {
        auto it = m.byCode.begin();
        std::advance(it, long(g() % m.byCode.size()));
        return it->first;
    };
    for (int b = 0; b < batches; ++b) {
        const bool bracket = b % 3 == 1;
        if (bracket) ASSERT_EQ(KS7_TblBeginUpdate(&t), 0);
        for (int op = 0; op < 30; ++op) {
            const uint32_t what = g() % 10;
            if (what < 4 || m.rows.size() < 8) {
                RowT r;
                Draw(g, r);
                insert(r);
                if (bracket && what == 0) update(nextCode, g() % 2 == 0);
            } else if (what < 8) {
                update(anyCode(), what < 6);
            } else {
                erase(anyCode());
            }
            if (HasFatalFailure()) return;
        }
        if (b % 4 == 3 && m.byCode.size() > 12) {
            // A run of rising codes: the same-size rewrites of some, then the deletes of others.
            auto it = m.byCode.lower_bound(anyCode());
            std::vector<int32_t> run;
            for (; it != m.byCode.end() && run.size() < 10; ++it) run.push_back(it->first);
            for (size_t i = 0; i < run.size(); i += 2) update(run[i], true);
            for (size_t i = 1; i < run.size(); i += 2) erase(run[i]);
            if (HasFatalFailure()) return;
        }
        if (bracket) ASSERT_EQ(KS7_TblEndUpdate(&t), 0);
        ReadAll(&t, m, b);
        if (HasFatalFailure()) return;
        if (b % 5 == 4) {
            ASSERT_EQ(KS7_TblClose(&t), 0);
            ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 2, Defs()), 0);
            ReadAll(&t, m, b);
            if (HasFatalFailure()) return;
        }
    }
    const KS7_TREESTATS& after = KS7_TreeCounters();
    EXPECT_GT(after.placedDeletes, before.placedDeletes);
    EXPECT_GT(after.recordsInPlace, before.recordsInPlace);
    EXPECT_GT(after.entryKeyChecks, before.entryKeyChecks);
    EXPECT_EQ(KS7_TblClose(&t), 0);
}

// A real key compares a value that is no number (NaN) equal to every value: entries that
// went in beside a NaN entry may stand out of the order of their numbers once it is gone.
// Such a leaf is healthy: walks along the key and along the compound key of a real deliver
// every record, and no find or walk answers damage.
TEST(KeyChanges, RealKeysBesideValuesThatAreNoNumberAreNoDamage) {
    TempDirC dir;
    const std::string p = dir.Path("N.X01");
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, Defs()), 0);
    const double values[] = {1.0, std::nan(""), 0.5, 0.25, std::nan(""), 3.0, 0.75};
    int32_t code = 0;
    for (const double v : values) {
        RowT r;
        std::snprintf(r.name, sizeof r.name, "n");
        r.code = ++code;
        r.value = v;
        r.blobLen = 1;
        FieldsT f(r, r.blobLen);
        ASSERT_EQ(KS7_TblInsert(&t, f.f), 0);
    }
    for (const int32_t gone : {2, 5}) {
        int32_t c = gone;
        RowT r;
        FieldsT f(r, kBlobMax);
        ASSERT_EQ(KS7_TblFind(&t, kCode, &c, 3, 1), 0);
        ASSERT_EQ(KS7_TblReadCurrent(&t, f.f), 0);
        ASSERT_EQ(KS7_TblDelete(&t, f.f), 0);
    }
    ASSERT_EQ(KS7_TblClose(&t), 0);
    ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 2, Defs()), 0);
    for (const uint8_t k : {kValue, kMixed}) {
        std::vector<double> walked;
        RowT got;
        FieldsT f(got, kBlobMax);
        int32_t r = KS7_TblStep(&t, k, 3);
        for (; r == 0 && walked.size() < 10; r = KS7_TblStep(&t, k, 1)) {
            f.f[5].length = kBlobMax;
            ASSERT_EQ(KS7_TblReadCurrent(&t, f.f), 0) << "key " << int(k);
            walked.push_back(got.value);
        }
        EXPECT_FALSE(KS7_IsDamageStatus(r)) << "key " << int(k) << ": " << r;
        std::sort(walked.begin(), walked.end());
        EXPECT_EQ(walked, (std::vector<double>{0.25, 0.5, 0.75, 1.0, 3.0})) << "key " << int(k);
    }
    for (const double v : {0.25, 0.5, 0.75, 1.0, 3.0}) {
        uint8_t key[8];
        EncodeF64(key, v);
        const int32_t r = KS7_TblFind(&t, kValue, key, 7, 1);
        EXPECT_FALSE(KS7_IsDamageStatus(r)) << v << ": " << r;
    }
    KS7_CHECKREPORT rep;
    EXPECT_EQ(KS7_TblCheck(&t, &rep), 0) << rep.message;
    EXPECT_EQ(KS7_TblClose(&t), 0);
}

// A list whose texts are shorter than the record's (the texts read cut to the capacity), or
// that takes no value of a key's field, reads a record through the entry of each key as it
// reads it along the record numbers: the key the record holds is not known from such a list,
// so it is no damage.
TEST(KeyChanges, AListOfShorterTextsReadsThroughEveryKeyAsAlongTheNumbers) {
    TempDirC dir;
    const std::string p = dir.Path("S.X01");
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, Defs()), 0);
    RowT r;
    std::snprintf(r.name, sizeof r.name, "abcdefghijklmn");
    r.code = 7;
    r.value = 2.5;
    std::snprintf(r.label, sizeof r.label, "P100000");
    r.blobLen = 1;
    FieldsT f(r, 1);
    ASSERT_EQ(KS7_TblInsert(&t, f.f), 0);
    const auto read = [&](uint8_t k, bool cut, RowT& got) {
        FieldsT g(got, kBlobMax);
        if (cut) {
            g.f[0].length = 6;
            g.f[3].length = 4;
        } else {
            g.f[0].value = nullptr;
            g.f[2].value = nullptr;
        }
        EXPECT_EQ(KS7_TblStep(&t, k, 3), 0) << int(k);
        return KS7_TblReadCurrent(&t, g.f);
    };
    for (const bool cut : {true, false}) {
        RowT along;
        ASSERT_EQ(read(KS7_KEY_RECORDS, cut, along), 0);
        for (const uint8_t k : {kName, kCode, kValue, kLabel, kMixed}) {
            RowT got;
            EXPECT_EQ(read(k, cut, got), 0) << "key " << int(k) << (cut ? ", texts cut" : ", no values");
            EXPECT_STREQ(got.name, along.name) << int(k);
            EXPECT_STREQ(got.label, along.label) << int(k);
        }
    }
    EXPECT_EQ(KS7_TblClose(&t), 0);
}

// The same batches written to two tables, to the one through a single list at one address
// whose shapes never change (as the store's own record lists; its inserts and rewrites take
// that list's insert plan and pass the descriptor check on its address), to the other through
// a list made for each call: inserts, rewrites that change every key, that keep them, and
// rewrites refused because their new code is another record's (the code the second keyed
// field, or the fourth, so that the refusal undoes the key changes made before it). Both
// tables answer every call alike and every read as the model, hold the same bytes, and a
// fresh process reads the model back from both.
TEST(KeyChanges, RewritesThroughAFixedListWriteTheBytesOfOthersAndUndoARefusedKeyWhole) {
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "code the fourth keyed field" : "code the second keyed field");
        TempDirC dir;
        const std::string pa = dir.Path("F.X01"), pb = dir.Path("G.X01");
        KS7_TABLE a, b;
        ASSERT_EQ(KS7_TblCreate(&a, pa.c_str(), 'E', 1, Defs()), 0);
        ASSERT_EQ(KS7_TblCreate(&b, pb.c_str(), 'E', 1, Defs()), 0);
        static RowT bound;
        static FieldsT fixed(bound, 0);
        fixed = FieldsT(bound, 0, late);
        const auto viaFixed = [&](const RowT& r) {
            bound = r;
            fixed.f[5].length = r.blobLen;
            return fixed.f;
        };
        ModelT m;
        std::mt19937 g(late ? 29 : 31);
        int32_t nextCode = 0;
        int refused = 0;
        const uint64_t plannedBefore = KS7_TreeCounters().plannedEncodes;
        const auto insert = [&] {
            RowT r;
            Draw(g, r);
            r.code = nextCode += 1 + int32_t(g() % 3);
            ASSERT_EQ(KS7_TblInsert(&a, viaFixed(r), true), 0);
            FieldsT f(r, r.blobLen, late);
            ASSERT_EQ(KS7_TblInsert(&b, f.f), 0);
            ASSERT_EQ(a.curRecord, b.curRecord);
            m.rows[a.curRecord] = r;
            m.byCode[r.code] = a.curRecord;
        };
        const auto anyCode = [&] {
            auto it = m.byCode.begin();
            std::advance(it, long(g() % m.byCode.size()));
            return it->first;
        };
        const auto update = [&](int32_t code, uint32_t how) {
            const int32_t n = m.byCode.at(code);
            RowT r = m.rows.at(n);
            bool taken = false;
            if (how == 0) {
                // Every key changed, the code to one another record holds.
                Draw(g, r);
                int32_t other = anyCode();
                if (other == code && m.byCode.size() > 1) other = m.byCode.begin()->first == code ? m.byCode.rbegin()->first : m.byCode.begin()->first;
                r.code = other;
                taken = other != code;
            } else if (how == 1) {
                r.value = kValues[g() % std::size(kValues)];   // one key, the rest kept
            } else {
                Draw(g, r);
                r.code = how == 2 ? code : (nextCode += 1 + int32_t(g() % 3));
            }
            int32_t c = code;
            ASSERT_EQ(KS7_TblFind(&a, kCode, &c, 3, 1), 0);
            ASSERT_EQ(a.curRecord, n);
            c = code;
            ASSERT_EQ(KS7_TblFind(&b, kCode, &c, 3, 1), 0);
            ASSERT_EQ(b.curRecord, n);
            const int32_t ra = KS7_TblUpdate(&a, viaFixed(r), true);
            FieldsT f(r, r.blobLen, late);
            const int32_t rb = KS7_TblUpdate(&b, f.f);
            ASSERT_EQ(ra, rb) << code;
            if (taken) {
                ASSERT_NE(ra, 0) << code;
                ++refused;
                return;
            }
            ASSERT_EQ(ra, 0) << code;
            m.byCode.erase(code);
            m.byCode[r.code] = n;
            m.rows[n] = r;
        };
        const auto sameBytes = [&](int batch) {
            ASSERT_EQ(KS7_TblClose(&a), 0);
            ASSERT_EQ(KS7_TblClose(&b), 0);
            EXPECT_TRUE(TableBytes(pa) == TableBytes(pb)) << "batch " << batch;
            ASSERT_EQ(KS7_TblOpen(&a, pa.c_str(), 'E', 2, Defs()), 0);
            ASSERT_EQ(KS7_TblOpen(&b, pb.c_str(), 'E', 2, Defs()), 0);
        };
        for (int batch = 0; batch < 12; ++batch) {
            for (int op = 0; op < 40; ++op) {
                if (m.rows.size() < 8 || g() % 4 == 0)
                    insert();
                else
                    update(anyCode(), g() % 4);
                if (HasFatalFailure()) return;
            }
            ReadAll(&a, m, batch, late);
            ReadAll(&b, m, batch, late);
            if (HasFatalFailure()) return;
            if (batch % 4 == 3) sameBytes(batch);
            if (HasFatalFailure()) return;
        }
        EXPECT_GT(refused, 20);
        EXPECT_GT(a.splits, 0u);   // keys moved to other leaves, and leaves split
        // The fixed list's writes took its plan (one encode each at least).
        EXPECT_GE(KS7_TreeCounters().plannedEncodes - plannedBefore, m.rows.size());
        ASSERT_EQ(KS7_TblClose(&a), 0);
        ASSERT_EQ(KS7_TblClose(&b), 0);
        EXPECT_TRUE(TableBytes(pa) == TableBytes(pb));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (const std::string& path : {pa, pb}) {
                KS7_TABLE t;
                if (KS7_TblOpen(&t, path.c_str(), 'E', 2, Defs()) != 0) _exit(2);
                ReadAll(&t, m, -1, late);
                KS7_TblClose(&t);
            }
            _exit(HasFailure() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}
