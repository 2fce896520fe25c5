// Index trees: model-based runs against an ordered map, split points, parts, empty
// leaves, keys sharing a tree, own trees and dropping them. The tree checker runs after
// every batch.
#include "ks7_test_util.h"

#include "Bss_Uti/BSS_UTI_Codec.h"
#include "table/KS7_Journal.h"
#include "table/KS7_Table.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace ks7test;
using namespace BSS::UTI;

namespace {

struct NodeInfo {
    int32_t leftmost, right, left, level, count, freeBytes;
};
NodeInfo NodeAt(const std::vector<uint8_t>& f, int32_t b) {
    const uint8_t* n = &f[size_t(1024 + 1024 * b)];
    return {DecodeI32(n), DecodeI32(n + 4), DecodeI32(n + 8), DecodeU16(n + 12), DecodeI16(n + 14),
            DecodeI16(n + 16)};
}

// The natural order of key type 24 written out plainly, as the model of its runs (neither a
// shortcut of the tree's searches nor a change of the library's compare then orders the
// model too): the texts (to their first NUL) walk byte by byte as signed characters, the end
// as 0; where both hold a digit, their runs compare as numbers (saturated at 2^63-1), equal
// numbers putting the longer run first.
int NaturalOrder(const std::string& a, const std::string& b) {
    const std::string x = a.substr(0, a.find('\0')), y = b.substr(0, b.find('\0'));
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto number = [](std::string run) {   // decimal digits without leading zeros, saturated
        run.erase(0, std::min(run.find_first_not_of('0'), run.size()));
        const std::string most = "9223372036854775807";
        if (run.size() > most.size() || (run.size() == most.size() && run > most)) run = most;
        return run;
    };
    for (size_t i = 0, j = 0;;) {
        const int ca = i < x.size() ? int(static_cast<signed char>(x[i])) : 0;
        const int cb = j < y.size() ? int(static_cast<signed char>(y[j])) : 0;
        if (i == x.size() || j == y.size()) return sign(ca - cb);
        if (digit(x[i]) && digit(y[j])) {
            size_t ei = i, ej = j;
            while (ei < x.size() && digit(x[ei])) ++ei;
            while (ej < y.size() && digit(y[ej])) ++ej;
            const std::string nx = number(x.substr(i, ei - i)), ny = number(y.substr(j, ej - j));
            if (nx != ny) return nx.size() != ny.size() ? sign(int(nx.size()) - int(ny.size())) : (nx < ny ? -1 : 1);
            if (ei - i != ej - j) return ei - i > ej - j ? -1 : 1;
            i = ei;
            j = ej;
        } else if (ca != cb) {
            return sign(ca - cb);
        } else {
            ++i;
            ++j;
        }
    }
}

// Key kinds of the model runs: how a key is made and how the model orders it.
struct KindT {
    uint8_t type;
    std::string (*make)(std::mt19937&);   // stored bytes of a key value
    int (*order)(const std::string&, const std::string&);
};

std::string IntKey(int32_t v) {
    std::string s(4, '\0');
    EncodeI32(reinterpret_cast<uint8_t*>(s.data()), v);
    return s;
}

const KindT kKinds[] = {
    // Texts of key type 0 about eight bytes long (shorter, as long, longer), with long
    // leading parts in common and bytes above 127, in byte order.
    {0,
     [](std::mt19937& g) {
         static const char* pre[] = {"", "ab", "abcdefg", "abcdefgh"};
         static const char letters[] = {'a', 'b', '\x7f', '\x80', '\xff'};
         std::string s = pre[g() % 4];
         for (size_t n = g() % 7; n > 0; --n) s.push_back(letters[g() % 5]);
         return s + std::string(1, '\0');
     },
     [](const std::string& a, const std::string& b) {
         // std::string compares its chars as unsigned bytes.
         const std::string x = a.substr(0, a.find('\0')), y = b.substr(0, b.find('\0'));
         return (x > y) - (x < y);
     }},
    // Texts of key type 24 about eight bytes long and longer: runs of digits (leading zeros,
    // up to 21 digits) that end before, at and behind the eighth byte, letters, bytes above
    // 127, in the natural order.
    {24,
     [](std::mt19937& g) {
         static const char* pre[] = {"P", "P000", "AB-", "abcdefg", "1234567", ""};
         static const char letters[] = {'a', 'Z', '-', '\x80', '\xff'};
         std::string s = pre[g() % 6];
         for (int part = int(g() % 3); part >= 0; --part) {
             for (size_t n = g() % 13; n > 0; --n) s.push_back(char('0' + g() % 10));
             if (g() % 9 == 0) s.append(std::string(g() % 10, '0') + "12345678901");   // long runs
             if (part > 0) s.push_back(letters[g() % 5]);
         }
         return s + std::string(1, '\0');
     },
     NaturalOrder},
    // Short texts of key type 24 over a few bytes that border the digits and the signed
    // bytes, with runs of zeros and runs of 17 to 20 digits about the eighth byte.
    {24,
     [](std::mt19937& g) {
         static const char* pre[] = {"", "0", "0000000", "1234567", "a1", "12345678901234567"};
         static const char bytes[] = {'0', '0', '1', '9', 'a', '/', ':', '\x7f', '\x80', '\xff'};
         std::string s = pre[g() % 6];
         for (size_t n = g() % 9; n > 0; --n) s.push_back(bytes[g() % 10]);
         return s + std::string(1, '\0');
     },
     NaturalOrder},
    {24,
     [](std::mt19937& g) {
         static const char* pre[] = {"P", "P0", "A", "x", ""};
         return std::string(pre[g() % 5]) + std::to_string(g() % 300) + std::string(1, '\0');
     },
     NaturalOrder},
    {3, [](std::mt19937& g) { return IntKey(int32_t(g() % 2000) - 1000); },
     [](const std::string& a, const std::string& b) {
         int32_t x = DecodeI32(reinterpret_cast<const uint8_t*>(a.data()));
         int32_t y = DecodeI32(reinterpret_cast<const uint8_t*>(b.data()));
         return (x > y) - (x < y);
     }},
    {2,
     [](std::mt19937& g) {
         std::string s(1, '\0');
         size_t n = g() % 120;
         for (size_t i = 0; i < n; ++i) s.push_back(char('a' + g() % 2));
         s[0] = char(n);
         return s;
     },
     [](const std::string& a, const std::string& b) {
         std::string x = a.substr(1), y = b.substr(1);
         return (x > y) - (x < y);
     }},
};

struct ModelKeyT {
    std::string key;
    int32_t rec;
};

// The order of the model's entries: by the kind's order of keys, then by record number.
struct ModelLessT {
    const KindT* kind;
    bool operator()(const ModelKeyT& a, const ModelKeyT& b) const {
        const int c = kind->order(a.key, b.key);
        return c != 0 ? c < 0 : a.rec < b.rec;
    }
};

// A new table at path of the keys defs names, written without syncs.
void CreateTable(KS7_TABLE* t, const std::string& path, const KS7_INDEXDEF* defs) {
    ASSERT_EQ(KS7_TblCreate(t, path.c_str(), 'E', 1, defs), 0);
    ASSERT_EQ(KS7_TblSetWriteMode(t, 0), 0);
}

}  // namespace

TEST(Trees, ModelBasedRuns) {
    for (const KindT& kind : kKinds) {
        TempDirC dir;
        std::string p = dir.Path("M.X01");
        const KS7_INDEXDEF defs[] = {{1, kind.type, nullptr}, {2, kind.type, nullptr}, {0, 0, nullptr}};
        KS7_TABLE t;
        ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, defs), 0);
        ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
        auto less = [&](const ModelKeyT& a, const ModelKeyT& b) {
            int c = kind.order(a.key, b.key);
            return c != 0 ? c < 0 : a.rec < b.rec;
        };
        std::map<ModelKeyT, std::string, decltype(less)> model(less);
        std::mt19937 g(1000 + kind.type);
        auto dataFor = [&](int32_t rec) {
            size_t n = (rec % 17 == 0) ? 300 + rec % 900 : rec % 60;   // some need parts
            return std::string(n, char('A' + rec % 26));
        };
        char buf[2048];
        int32_t nextRec = 1;
        for (int batch = 0; batch < 12; ++batch) {
            for (int op = 0; op < 250; ++op) {
                uint32_t what = g() % 10;
                if (what < 5 || model.empty()) {   // insert (key 1; key 2 stays empty)
                    ModelKeyT k{kind.make(g), (g() % 4 == 0 && nextRec > 2) ? int32_t(g() % nextRec) + 1
                                                                            : nextRec++};
                    std::string d = dataFor(k.rec);
                    int32_t expect = model.count(k) ? KS7_ERR_NOT_FOUND : 0;
                    ASSERT_EQ(Add(&t, 1, k.key.data(), k.rec, d.data(), int32_t(d.size())), expect);
                    if (expect == 0) model[k] = d;
                } else if (what < 7) {   // delete an existing entry or a missing one
                    auto it = model.begin();
                    std::advance(it, g() % model.size());
                    ModelKeyT k = it->first;
                    if (g() % 5 == 0) {
                        k.rec += 100000;
                        ASSERT_EQ(Del(&t, 1, k.key.data(), k.rec), KS7_ERR_NOT_FOUND);
                    } else {
                        ASSERT_EQ(Del(&t, 1, k.key.data(), k.rec), 0);
                        model.erase(it);
                        // After a delete, Next goes to the entry that followed.
                        auto after = model.lower_bound(k);
                        int32_t r = Next(&t, 1, buf, sizeof buf);
                        if (after == model.end()) {
                            ASSERT_EQ(r, KS7_ERR_NOT_FOUND);
                        } else {
                            ASSERT_EQ(r, 0);
                            ASSERT_EQ(t.recNo, after->first.rec);
                        }
                    }
                } else {   // find, then step a few times either way
                    ModelKeyT k{kind.make(g), int32_t(g() % (nextRec + 1))};
                    auto it = model.lower_bound(k);
                    int32_t expect;
                    if (it == model.end())
                        expect = KS7_ERR_NOT_FOUND;
                    else if (kind.order(it->first.key, k.key) != 0)
                        expect = 2;
                    else
                        expect = it->first.rec == k.rec ? 0 : 1;
                    // Every other find goes through the directory of the leaves (an insert's find).
                    const int32_t found = op % 2 ? FindListed(&t, 1, k.key.data(), k.rec, buf, sizeof buf)
                                                 : Find(&t, 1, k.key.data(), k.rec, buf, sizeof buf);
                    ASSERT_EQ(found, expect);
                    if (expect < 0) {
                        // Previous from behind the end is the last entry.
                        int32_t r = Prev(&t, 1);
                        if (model.empty()) {
                            ASSERT_EQ(r, KS7_ERR_NOT_FOUND);
                        } else {
                            ASSERT_EQ(r, 0);
                            ASSERT_EQ(t.recNo, model.rbegin()->first.rec);
                        }
                        continue;
                    }
                    ASSERT_EQ(t.recNo, it->first.rec);
                    ASSERT_EQ(t.dataRead, int32_t(it->second.size()));
                    ASSERT_EQ(std::string(buf, size_t(t.dataLen)), it->second);
                    bool forward = g() % 2;
                    for (int s = 0; s < 5; ++s) {
                        int32_t r = forward ? Next(&t, 1) : Prev(&t, 1);
                        if (forward) {
                            ++it;
                            if (it == model.end()) {
                                ASSERT_EQ(r, KS7_ERR_NOT_FOUND);
                                break;
                            }
                        } else {
                            if (it == model.begin()) {
                                ASSERT_EQ(r, KS7_ERR_NOT_FOUND);
                                break;
                            }
                            --it;
                        }
                        ASSERT_EQ(r, 0);
                        ASSERT_EQ(t.recNo, it->first.rec);
                    }
                }
            }
            ASSERT_EQ(Check(&t), "") << "type " << int(kind.type) << " batch " << batch;
            KS7_CHECKREPORT rep;
            KS7_TblCheck(&t, &rep);
            ASSERT_EQ(rep.entries[1], model.size());
            ASSERT_EQ(rep.entries[2], 0u);
            // A full walk in both directions matches the model.
            auto it = model.begin();
            for (int32_t r = First(&t, 1); r == 0; r = Next(&t, 1), ++it) {
                ASSERT_NE(it, model.end());
                ASSERT_EQ(t.recNo, it->first.rec);
            }
            ASSERT_EQ(it, model.end());
            auto rit = model.rbegin();
            for (int32_t r = Last(&t, 1); r == 0; r = Prev(&t, 1), ++rit) {
                ASSERT_NE(rit, model.rend());
                ASSERT_EQ(t.recNo, rit->first.rec);
            }
            ASSERT_EQ(rit, model.rend());
            if (batch == 6) {   // survives a close and open
                ASSERT_EQ(KS7_TblClose(&t), 0);
                ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 2, defs), 0);
                ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
            }
        }
        EXPECT_GT(model.size(), 500u);
        EXPECT_EQ(KS7_TblClose(&t), 0);
    }
}

// Finds through the leaf directory (KS7_TblKeyFindListed) answer as the std::map model and
// as a plain find: points just behind, at and just before entries (a point behind a leaf's
// last entry lies before its right sibling's first), with few key values, so that equal
// values span leaves, while inserts split leaves, deletes of runs empty them, listings are
// scrambled and the table is opened again between the finds. Each find is followed by a
// step either way. The texts of byte order share their first eight bytes, end before, at and
// behind them, and hold bytes above 127: the listings' words are equal or tell the order.
TEST(Trees, ListedFindsAnswerAsTheModelWhileLeavesSplitAndEmpty) {
    const KindT kinds[] = {
        {0,
         [](std::mt19937& g) {
             static const char* pre[] = {"abcdefgh", "abcdefgh\xff", "abcdefg", "abcdef\x80", "ab", "\x80"};
             return std::string(pre[g() % 6]) + std::to_string(g() % 30) + std::string(1, '\0');
         },
         kKinds[0].order},
        {24,
         [](std::mt19937& g) {
             static const char* pre[] = {"P", "P0", "P00", "Q"};
             return std::string(pre[g() % 4]) + std::to_string(g() % 40) + std::string(1, '\0');
         },
         NaturalOrder},
        {3, [](std::mt19937& g) { return IntKey(int32_t(g() % 60) - 30); },
         [](const std::string& a, const std::string& b) {
             const int32_t x = DecodeI32(reinterpret_cast<const uint8_t*>(a.data()));
             const int32_t y = DecodeI32(reinterpret_cast<const uint8_t*>(b.data()));
             return (x > y) - (x < y);
         }},
    };
    for (const KindT& kind : kinds) {
        TempDirC dir;
        const std::string path = dir.Path("L.X01");
        const KS7_INDEXDEF defs[] = {{1, kind.type, nullptr}, {0, 0, nullptr}};
        KS7_TABLE t;
        CreateTable(&t, path, defs);
        std::map<ModelKeyT, int32_t, ModelLessT> model(ModelLessT{&kind});   // entry -> data size
        std::mt19937 g(77 + kind.type);
        char buf[1024];
        int32_t nextRec = 1;
        const uint64_t listedBefore = KS7_TreeCounters().listedFinds;
        for (int op = 0; op < 24000; ++op) {
            const uint32_t what = g() % 20;
            if (what < 8 || model.size() < 50) {
                const ModelKeyT k{kind.make(g), nextRec++};
                const std::string d(g() % 90, char('a' + k.rec % 26));
                ASSERT_EQ(Add(&t, 1, k.key.data(), k.rec, d.data(), int32_t(d.size())), 0);
                model[k] = int32_t(d.size());
            } else if (what < 10) {   // a run of entries goes: leaves empty
                auto it = model.begin();
                std::advance(it, g() % model.size());
                for (int n = what == 9 && g() % 8 == 0 ? 40 : 1; n > 0 && it != model.end(); --n) {
                    ASSERT_EQ(Del(&t, 1, it->first.key.data(), it->first.rec), 0);
                    it = model.erase(it);
                }
            } else if (what == 10 && g() % 40 == 0) {
                for (KS7_LISTEDLEAF& l : t.listedLeaves) l.leaf = int32_t(g() % uint32_t(t.blocksUsed + 2)) - 1;
            } else if (what == 11 && g() % 200 == 0) {
                ASSERT_EQ(KS7_TblClose(&t), 0);
                ASSERT_EQ(KS7_TblOpen(&t, path.c_str(), 'E', 2, defs), 0);
                ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
            } else {
                ModelKeyT k;
                if (g() % 4 == 0) {
                    k = ModelKeyT{kind.make(g), int32_t(g() % uint32_t(nextRec + 1))};
                } else {
                    auto at = model.begin();
                    std::advance(at, g() % model.size());
                    k = ModelKeyT{at->first.key, at->first.rec + int32_t(g() % 3) - 1};
                }
                auto it = model.lower_bound(k);
                const int32_t expect = it == model.end()                    ? KS7_ERR_NOT_FOUND
                                       : kind.order(it->first.key, k.key) != 0 ? 2
                                       : it->first.rec == k.rec               ? 0
                                                                              : 1;
                const bool listed = g() % 4 != 0;
                const int32_t found = listed ? FindListed(&t, 1, k.key.data(), k.rec, buf, sizeof buf)
                                             : Find(&t, 1, k.key.data(), k.rec, buf, sizeof buf);
                ASSERT_EQ(found, expect) << "type " << int(kind.type) << " op " << op;
                if (expect >= 0) {
                    ASSERT_EQ(t.recNo, it->first.rec) << "op " << op;
                    ASSERT_EQ(t.dataRead, it->second) << "op " << op;
                }
                // A step from the find's place: from a missed point, Next meets the entry not
                // below it and Prev the one before.
                if (g() % 2) {
                    if (expect >= 0) ++it;
                    const int32_t r = Next(&t, 1);
                    if (it == model.end()) {
                        ASSERT_EQ(r, KS7_ERR_NOT_FOUND) << "op " << op;
                    } else {
                        ASSERT_EQ(r, 0) << "op " << op;
                        ASSERT_EQ(t.recNo, it->first.rec) << "op " << op;
                    }
                } else {
                    const int32_t r = Prev(&t, 1);
                    if (it == model.begin()) {
                        ASSERT_EQ(r, KS7_ERR_NOT_FOUND) << "op " << op;
                    } else {
                        ASSERT_EQ(r, 0) << "op " << op;
                        ASSERT_EQ(t.recNo, std::prev(it)->first.rec) << "op " << op;
                    }
                }
            }
            if (op % 4000 == 3999) ASSERT_EQ(Check(&t), "") << "op " << op;
        }
        EXPECT_GT(KS7_TreeCounters().listedFinds - listedBefore, 1000u);
        EXPECT_GT(t.blocksUsed, 40);
        EXPECT_EQ(KS7_TblClose(&t), 0);
    }
}

// Finds through the leaf directory of keys that mostly come next to the one found and
// inserted before (rising numbers "P<n>" as byte-ordered or natural texts, each looked up
// by its text up to a line feed as the first entry not below it, then inserted when no
// entry starts with it) answer as the std::map model, while some keys jump far away, some
// exist already, runs of entries go, finds elsewhere move the key's cursor and the table is
// opened again. Most finds of the rising keys take the leaf of the key's cursor without a
// search of the directory (counted).
TEST(Trees, ListedFindsOfKeysNextToTheLastAnswerAsTheModel) {
    const KindT kinds[] = {kKinds[0], {24, nullptr, NaturalOrder}};   // byte order; natural order
    for (const KindT& kind : kinds) {
        TempDirC dir;
        const std::string path = dir.Path("N.X01");
        const KS7_INDEXDEF defs[] = {{1, kind.type, nullptr}, {0, 0, nullptr}};
        KS7_TABLE t;
        CreateTable(&t, path, defs);
        std::map<ModelKeyT, int32_t, ModelLessT> model(ModelLessT{&kind});
        std::mt19937 g(31 + kind.type);
        char buf[256];
        int32_t nextRec = 1;
        uint32_t rising = 0;
        uint64_t risingFinds = 0;
        const uint64_t nearBefore = KS7_TreeCounters().nearFinds;
        for (int op = 0; op < 30000; ++op) {
            const uint32_t what = g() % 100;
            if (what < 3 && model.size() > 100) {   // a run of entries goes
                auto it = model.begin();
                std::advance(it, g() % model.size());
                for (uint32_t n = 1 + g() % 30; n > 0 && it != model.end(); --n) {
                    ASSERT_EQ(Del(&t, 1, it->first.key.data(), it->first.rec), 0);
                    it = model.erase(it);
                }
                continue;
            }
            if (what == 3 && !model.empty()) {   // the key's cursor goes elsewhere
                auto at = model.begin();
                std::advance(at, g() % model.size());
                ASSERT_EQ(Find(&t, 1, at->first.key.data(), at->first.rec, buf, sizeof buf), 0);
                continue;
            }
            if (what == 4 && g() % 30 == 0) {
                ASSERT_EQ(KS7_TblClose(&t), 0);
                ASSERT_EQ(KS7_TblOpen(&t, path.c_str(), 'E', 2, defs), 0);
                ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
                continue;
            }
            uint32_t id = rising;
            if (what < 10)
                id = g() % 40000;   // far away, or an id that exists
            else if (what < 14 && rising > 0)
                id = rising - 1 - g() % std::min<uint32_t>(rising, 20);   // one just before
            else
                ++rising, ++risingFinds;
            const std::string text = "P" + std::to_string(id) + "\n";
            const ModelKeyT probe{text + std::string(1, '\0'), 0};
            auto it = model.lower_bound(probe);
            const int32_t expect = it == model.end() ? KS7_ERR_NOT_FOUND : 2;
            ASSERT_EQ(FindListed(&t, 1, probe.key.data(), 0, buf, sizeof buf), expect)
                << "type " << int(kind.type) << " op " << op;
            const bool exists = it != model.end() && it->first.key.compare(0, text.size(), text) == 0;
            if (expect >= 0) {
                ASSERT_EQ(t.recNo, it->first.rec) << "op " << op;
                ASSERT_EQ(std::string(reinterpret_cast<const char*>(t.keyBuf)), it->first.key.c_str()) << "op " << op;
            }
            if (exists) continue;
            const ModelKeyT k{text + std::to_string(g() % 4) + "\n0" + std::string(1, '\0'), nextRec++};
            ASSERT_EQ(Add(&t, 1, k.key.data(), k.rec, "d", 1), 0) << "op " << op;
            model[k] = 1;
            if (op % 5000 == 4999) ASSERT_EQ(Check(&t), "") << "op " << op;
        }
        // The rising keys are most of the finds; more than half of them took the listing of
        // the find before and searched its leaf from the cursor (each jump, delete and move
        // of the cursor breaks the run for a find or two).
        EXPECT_GT(KS7_TreeCounters().nearFinds - nearBefore, risingFinds / 2) << "type " << int(kind.type);
        EXPECT_GT(t.blocksUsed, 40);
        EXPECT_EQ(Check(&t), "");
        EXPECT_EQ(KS7_TblClose(&t), 0);
    }
}

// Finds of texts of key type 0 (plain and through the leaf directory) answer as the model
// in byte order: texts of up to 13 bytes that share a leading part of the alphabet and differ
// from it at each of the bytes 0 to 8 or end there, by bytes below and above the shared one,
// 1 and 127, 128 and 255, and those with three bytes more; half of them stored (under one
// to three records), all looked up, each from a buffer of its own length (a read behind the
// text's end is a fault under the address checker). Answer, record, key text and the next
// entry match the model.
TEST(Trees, FindsOfTextsThatDifferAtEachOfTheirFirstBytesOrderAsBytes) {
    const std::string base = "abcdefghij";
    const char others[] = {'\x01', '\x60', '\x62', '\x7f', '\x80', '\xff'};
    std::set<std::string> texts;
    for (size_t len = 0; len <= 9; ++len) {
        texts.insert(base.substr(0, len));
        for (size_t at = 0; at <= std::min<size_t>(len, 8); ++at)
            for (const char c : others) {
                std::string v = base.substr(0, len);
                if (at < len)
                    v[at] = c;
                else
                    v.push_back(c);
                texts.insert(v);
                texts.insert(v + "xyz");   // longer than the probe of a shorter text
            }
    }
    TempDirC dir;
    const std::string path = dir.Path("B.X01");
    const KS7_INDEXDEF defs[] = {{1, 0, nullptr}, {0, 0, nullptr}};
    KS7_TABLE t;
    CreateTable(&t, path, defs);
    const KindT& kind = kKinds[0];
    std::map<ModelKeyT, int32_t, ModelLessT> model(ModelLessT{&kind});
    const auto heldText = [](const std::string& text) {   // the text and its NUL, no byte more
        std::unique_ptr<char[]> held(new char[text.size() + 1]);
        std::memcpy(held.get(), text.c_str(), text.size() + 1);
        return held;
    };
    std::mt19937 g(5);
    int32_t rec = 1;
    for (const std::string& text : texts) {
        if (g() % 2 != 0) continue;
        for (int copies = 1 + g() % 3; copies > 0; --copies, rec += 2) {
            ASSERT_EQ(Add(&t, 1, heldText(text).get(), rec, "d", 1), 0) << text;
            model[ModelKeyT{text + std::string(1, '\0'), rec}] = 1;
        }
    }
    ASSERT_EQ(Check(&t), "");
    EXPECT_GT(t.blocksUsed, 8);
    for (int round = 0; round < 2; ++round) {
        for (const std::string& text : texts) {
            for (const int32_t at : {0, 6, rec}) {
                const ModelKeyT point{text + std::string(1, '\0'), at};
                auto it = model.lower_bound(point);
                const int32_t expect = it == model.end()              ? KS7_ERR_NOT_FOUND
                                       : it->first.key != point.key  ? 2
                                       : it->first.rec != at         ? 1
                                                                     : 0;
                const auto held = heldText(text);
                const int32_t found = round == 0 ? Find(&t, 1, held.get(), at) : FindListed(&t, 1, held.get(), at);
                ASSERT_EQ(found, expect) << "round " << round << " text " << text << " rec " << at;
                if (expect < 0) continue;
                ASSERT_EQ(t.recNo, it->first.rec) << text;
                ASSERT_EQ(std::string(reinterpret_cast<const char*>(t.keyBuf)), it->first.key.c_str()) << text;
                const int32_t next = Next(&t, 1);
                if (++it == model.end()) {
                    ASSERT_EQ(next, KS7_ERR_NOT_FOUND) << text;
                } else {
                    ASSERT_EQ(next, 0) << text;
                    ASSERT_EQ(t.recNo, it->first.rec) << text;
                }
            }
        }
    }
    EXPECT_EQ(KS7_TblClose(&t), 0);
}

// Listed finds of rising keys ("P<n>" and a line feed, looked up as the first entry not
// below) through one handle answer as the model while the leaf of its key's cursor changes
// under it: another handle of the file puts entries just ahead of the finds (splitting that
// leaf) and deletes runs of entries about them (emptying leaves), or, through one handle
// with a journal, epochs of such writes are rolled back; now and then the finder's blocks
// leave the cache. Each find's answer, record and key
// text are the model's; the finds of the runs between those writes took the listing of the
// find before (counted).
TEST(Trees, ListedFindsOfNearKeysWhileOtherWritesAndRollbacksChangeTheirLeaf) {
    const std::string eol = "\n";
    for (const bool rollbacks : {false, true}) {
        TempDirC dir;
        const std::string path = dir.Path("W.X01"), journal = dir.Path("W.XJN");
        const KS7_INDEXDEF defs[] = {{1, 0, nullptr}, {0, 0, nullptr}};
        KS7_TABLE a, b;
        KS7_JOURNAL* j = nullptr;
        ASSERT_EQ(KS7_TblCreate(&a, path.c_str(), 'E', 1, defs), 0);
        if (rollbacks) {
            j = KS7_JournalOpen(journal, {{path}});
            ASSERT_NE(j, nullptr);
        } else {
            ASSERT_EQ(KS7_TblClose(&a), 0);
            ASSERT_EQ(KS7_TblOpen(&a, path.c_str(), 'S', 2, defs), 0);
            ASSERT_EQ(KS7_TblOpen(&b, path.c_str(), 'S', 2, defs), 0);
        }
        KS7_TABLE* writer = rollbacks ? &a : &b;
        const KindT& kind = kKinds[0];
        std::map<ModelKeyT, int32_t, ModelLessT> model(ModelLessT{&kind}), saved(ModelLessT{&kind});
        const auto stored = [](uint32_t id, uint32_t tail) {
            return "P" + std::to_string(id) + "\n" + std::to_string(tail) + std::string(1, '\0');
        };
        std::mt19937 g(rollbacks ? 12 : 11);
        int32_t nextRec = 1;
        uint32_t rising = 100000;
        const uint64_t nearBefore = KS7_TreeCounters().nearFinds;
        char buf[64];
        for (int epoch = 0; epoch < 60; ++epoch) {
            if (j) ASSERT_EQ(KS7_JournalBegin(j, KS7_SYNC_NONE), 0);
            saved = model;
            for (int op = 0; op < 80; ++op) {
                const uint32_t what = g() % 40;
                if (what == 0) {   // entries just ahead of the finds, through the writer
                    for (uint32_t n = 1 + g() % 12; n > 0; --n) {
                        const ModelKeyT k{stored(rising + 1 + g() % 8, g() % 1000), nextRec++};
                        ASSERT_EQ(Add(writer, 1, k.key.data(), k.rec, "w", 1), 0);
                        model[k] = 1;
                    }
                    continue;
                }
                if (what == 2) {   // the finder's blocks leave the cache
                    ASSERT_EQ(KS7_BlockWriteBackTable(&a), 0);
                    KS7_BlockDropTable(&a);
                    continue;
                }
                if (what == 1 && model.size() > 50) {   // a run about the finds goes
                    auto it = model.lower_bound(ModelKeyT{stored(rising - 1 - g() % 30, 0), 0});
                    for (uint32_t n = 1 + g() % 40; n > 0 && it != model.end(); --n) {
                        ASSERT_EQ(Del(writer, 1, it->first.key.data(), it->first.rec), 0);
                        it = model.erase(it);
                    }
                    continue;
                }
                const std::string text = "P" + std::to_string(++rising) + eol;
                const ModelKeyT point{text + std::string(1, '\0'), 0};
                auto it = model.lower_bound(point);
                const int32_t expect = it == model.end() ? KS7_ERR_NOT_FOUND : 2;
                ASSERT_EQ(FindListed(&a, 1, point.key.data(), 0, buf, sizeof buf), expect)
                    << "epoch " << epoch << " op " << op;
                if (expect >= 0) {
                    ASSERT_EQ(a.recNo, it->first.rec) << "epoch " << epoch << " op " << op;
                    ASSERT_EQ(std::string(reinterpret_cast<const char*>(a.keyBuf)), it->first.key.c_str());
                }
                if (it != model.end() && it->first.key.compare(0, text.size(), text) == 0) continue;
                const ModelKeyT k{stored(rising, g() % 4), nextRec++};
                ASSERT_EQ(Add(&a, 1, k.key.data(), k.rec, "d", 1), 0);
                model[k] = 1;
            }
            if (j && epoch % 3 == 2) {
                ASSERT_EQ(KS7_JournalRollback(j), 0);
                model = saved;
                rising -= 20;   // the next finds run into the entries rolled back
            } else if (j) {
                ASSERT_EQ(KS7_JournalCommit(j, KS7_SYNC_NONE), 0);
            }
        }
        ASSERT_EQ(Check(&a), "");
        // Every entry as the model holds it, in its order.
        auto it = model.begin();
        for (int32_t r = First(&a, 1); r == 0; r = Next(&a, 1), ++it) {
            ASSERT_NE(it, model.end());
            ASSERT_EQ(a.recNo, it->first.rec);
        }
        EXPECT_EQ(it, model.end());
        EXPECT_GT(a.blocksUsed, 40);
        EXPECT_GT(KS7_TreeCounters().nearFinds - nearBefore, 1000u) << rollbacks;
        if (j) KS7_JournalClose(j);
        if (!rollbacks) EXPECT_EQ(KS7_TblClose(&b), 0);
        EXPECT_EQ(KS7_TblClose(&a), 0);
    }
}

// The leaf directory keeps each listing once and its order numbers every kept listing once,
// while finds drop listings that name no leaf (after the leaf numbers were scrambled) and
// splits list new leaves between the others. A drop or a new listing leaves the others in
// the order they had: of the leaves listed once before and once after a find or an insert,
// each keeps its place among the others. The listings' search words follow their first
// entries through drops, splits and the finds that take a leaf's first entry anew.
TEST(Trees, LeafDirectoryNumbersEachListingOnceThroughDropsAndSplits) {
    TempDirC dir;
    const std::string path = dir.Path("D.X01");
    const KS7_INDEXDEF defs[] = {{1, 24, nullptr}, {0, 0, nullptr}};
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreate(&t, path.c_str(), 'E', 1, defs), 0);
    ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
    std::mt19937 g(5);
    char buf[256];
    size_t drops = 0, most = 0;
    const uint64_t listedBefore = KS7_TreeCounters().listedFinds;
    // The leaves listed, in the directory's order.
    auto listed = [&t] {
        std::vector<int32_t> leaves;
        for (const uint32_t at : t.listedOrder) leaves.push_back(at < t.listedLeaves.size() ? t.listedLeaves[at].leaf : -2);
        return leaves;
    };
    // Of the leaves listed once in both, those of `after` in the order of `before`.
    auto keptInOrder = [](const std::vector<int32_t>& before, const std::vector<int32_t>& after) {
        std::map<int32_t, int> times;
        for (const int32_t l : before) times[l] += 1;
        for (const int32_t l : after) times[l] += 16;
        std::vector<int32_t> was, is;
        for (const int32_t l : before) if (times[l] == 17) was.push_back(l);
        for (const int32_t l : after) if (times[l] == 17) is.push_back(l);
        return was == is;
    };
    size_t kept = 0;
    for (int32_t rec = 1; rec <= 6000; ++rec) {
        const std::string key = "P" + std::to_string(g() % 100000) + std::string(1, '\0');
        const std::vector<int32_t> beforeFind = listed();
        ASSERT_GE(FindListed(&t, 1, key.data(), rec, buf, sizeof buf), KS7_ERR_NOT_FOUND);
        const std::vector<int32_t> afterFind = listed();
        if (afterFind.size() < beforeFind.size()) ++drops;
        ASSERT_TRUE(keptInOrder(beforeFind, afterFind)) << "find " << rec;
        ASSERT_EQ(Add(&t, 1, key.data(), rec, "d", 1), 0);
        ASSERT_TRUE(keptInOrder(afterFind, listed())) << "insert " << rec;
        kept += afterFind.size();
        if (rec % 100 == 50)
            for (KS7_LISTEDLEAF& l : t.listedLeaves) l.leaf = int32_t(g() % uint32_t(t.blocksUsed + 2)) - 1;
        if (rec % 100 != 0) continue;
        most = std::max(most, t.listedOrder.size());
        ASSERT_EQ(t.listedOrder.size(), t.listedLeaves.size()) << "insert " << rec;
        std::vector<bool> seen(t.listedLeaves.size());
        for (const uint32_t at : t.listedOrder) {
            ASSERT_LT(at, seen.size()) << "insert " << rec;
            ASSERT_FALSE(seen[at]) << "insert " << rec;
            seen[at] = true;
        }
        // Each listing's search word is that of its first entry as the listing holds it now:
        // its key number, and its key's bytes up to the NUL as a number of eight bytes, the
        // first highest and zeros behind the text.
        ASSERT_EQ(t.listedWords.size(), t.listedOrder.size()) << "insert " << rec;
        for (size_t i = 0; i < t.listedOrder.size(); ++i) {
            const uint8_t* first = t.listedLeaves[t.listedOrder[i]].first;
            const std::string text(reinterpret_cast<const char*>(first + 7));
            uint64_t word = 0;
            for (size_t b = 0; b < 8; ++b) word = word << 8 | (b < text.size() ? uint8_t(text[b]) : 0u);
            ASSERT_EQ(t.listedWords[i].word, word) << "insert " << rec << " listing " << i << " " << text;
            ASSERT_EQ(t.listedWords[i].keyNo, first[1]) << "insert " << rec << " listing " << i;
        }
    }
    EXPECT_GT(drops, 10u);
    EXPECT_GT(most, 50u);
    EXPECT_GT(kept, 100000u);
    EXPECT_GT(KS7_TreeCounters().listedFinds - listedBefore, 3000u);
    EXPECT_EQ(Check(&t), "");
    EXPECT_EQ(KS7_TblClose(&t), 0);
}

// Steps that pass entries (KS7_TblStepPassing) against a std::map model: the judge is
// handed each entry's key whole (texts of up to 121 bytes, key 2 sharing the tree behind
// key 1), in the model's order from the entry after the cursor's; the step stands on the
// first entry not passed, or on the last one passed where it could take no more from the
// leaf, with the handle's key buffer and record as a plain step onto it leaves them. Then a
// plain Next, Prev, a find of the current entry, a delete of it and Next, or another passing
// step follows from there as from a step of its own. Entries are added and deleted between
// steps; the last rounds run on a cache of a few blocks. The judge passes runs of entries by
// their key, up to a budget (a scan limit) that stops it anywhere in a leaf. The steps of the
// last two rounds go on across the leaves within one call (the last on a cache of two blocks),
// and answer the same.
TEST(Trees, PassingStepsJudgeEachKeyInOrderAndStandWhereAStepWould) {
    // Zero-ended texts (a key type whose compare the steps from a kept leaf may skip).
    const KindT kind{0,
                     [](std::mt19937& g) {
                         std::string s;
                         for (size_t i = 0, n = g() % 121; i < n; ++i) s.push_back(char('a' + g() % 2));
                         return s + std::string(1, '\0');
                     },
                     [](const std::string& a, const std::string& b) {
                         const int c = std::strcmp(a.c_str(), b.c_str());
                         return (c > 0) - (c < 0);
                     }};
    TempDirC dir;
    std::string p = dir.Path("P.X01");
    const KS7_INDEXDEF defs[] = {{1, kind.type, nullptr}, {2, kind.type, nullptr}, {0, 0, nullptr}};
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, defs), 0);
    ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
    auto less = [&](const ModelKeyT& a, const ModelKeyT& b) {
        int c = kind.order(a.key, b.key);
        return c != 0 ? c < 0 : a.rec < b.rec;
    };
    std::map<ModelKeyT, int, decltype(less)> model(less);   // key 1's entries
    std::mt19937 g(4711);
    int32_t nextRec = 1;
    const auto add = [&](int32_t k) {
        const ModelKeyT m{kind.make(g), nextRec++};
        const char d[3] = {'d', char(m.rec), 0};
        ASSERT_EQ(Add(&t, k, m.key.data(), m.rec, d, 2), 0);
        if (k == 1) model[m] = 0;
    };
    for (int i = 0; i < 1200; ++i) add(1);
    for (int i = 0; i < 40; ++i) add(2);
    struct JudgeT {
        std::vector<std::string> seen;   // the keys handed over, in order
        uint32_t budget = 0;             // passes allowed (0: any)
        uint32_t passes = 0;
        uint32_t every = 5;              // a key whose 'a' count is a multiple of it is taken
    } judge;
    const auto pass = [](void* ctx, const uint8_t* key, int32_t ks) {
        JudgeT& j = *static_cast<JudgeT*>(ctx);
        j.seen.emplace_back(reinterpret_cast<const char*>(key), size_t(std::max(ks, 0)));
        const std::string& s = j.seen.back();
        if (std::count(s.begin(), s.end(), 'a') % j.every == 0) return false;
        if (j.budget && j.passes + 1 > j.budget) return false;
        ++j.passes;
        return true;
    };
    // The handle stands on model entry it as a plain step leaves it (stepped: through
    // KS7_TblStep or KS7_TblStepPassing, which set the current record).
    const auto standsOn = [&](auto it, const char* what, bool stepped = true) {
        ASSERT_EQ(t.recNo, it->first.rec) << what;
        if (stepped) ASSERT_EQ(t.curRecord, it->first.rec) << what;
        std::string want(sizeof t.keyBuf, '\0');
        std::memcpy(want.data(), it->first.key.data(), it->first.key.size());
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(t.keyBuf), sizeof t.keyBuf), want) << what;
    };
    uint64_t leafStops = 0, judgeStops = 0, budgetStops = 0, ends = 0, longViewed = 0;
    // The last rounds' steps go on across the leaves (on a cache of two blocks at the end);
    // crossings: their steps that judged entries of more than one leaf.
    uint64_t crossings = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool across = round >= 6;
        if (round == 4 || round == 7) {
            ASSERT_EQ(KS7_TblClose(&t), 0);
            KS7_BlockCacheSetCapacity(round == 4 ? 5 : 2);
            ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 2, defs), 0);
            ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
        }
        judge.every = round % 2 == 0 ? 5 : 40;
        ASSERT_EQ(KS7_TblStep(&t, 1, 3), 0);
        auto it = model.begin();
        ASSERT_NO_FATAL_FAILURE(standsOn(it, "first"));
        for (int steps = 0; steps < 4000; ++steps) {
            judge.seen.clear();
            judge.passes = 0;
            judge.budget = g() % 3 == 0 ? 1 + g() % 40 : 0;
            const KS7_TREESTATS before = KS7_TreeCounters();
            bool passedLast = true;
            const int32_t r = KS7_TblStepPassing(&t, 1, pass, &judge, &passedLast, nullptr, false, across);
            crossings += KS7_TreeCounters().passingLeafSteps - before.passingLeafSteps > 0 && judge.seen.size() > 1;
            if (std::next(it) == model.end()) {
                ASSERT_EQ(r, KS7_ERR_NOT_FOUND);
                ASSERT_TRUE(judge.seen.empty());
                ASSERT_FALSE(passedLast);
                ++ends;
                break;
            }
            ASSERT_EQ(r, 0) << steps;
            ASSERT_EQ(t.keyNo, 1);
            // The keys judged are the model's next ones, whole.
            ASSERT_FALSE(judge.seen.empty());
            for (const std::string& s : judge.seen) {
                longViewed += &s != &judge.seen.front() && s.size() > 70;
                ++it;
                ASSERT_NE(it, model.end());
                ASSERT_EQ(s, it->first.key) << steps;
            }
            ASSERT_EQ(KS7_TreeCounters().entriesPassed - before.entriesPassed, judge.passes);
            // Every one judged was passed but the last; the step stands on the last.
            ASSERT_EQ(judge.passes, judge.seen.size() - (passedLast ? 0 : 1)) << steps;
            ASSERT_NO_FATAL_FAILURE(standsOn(it, "after the passing step"));
            if (passedLast) {
                leafStops += judge.seen.size() > 1;
            } else if (judge.budget && judge.passes == judge.budget) {
                ++budgetStops;
            } else {
                ++judgeStops;
            }
            // What follows.
            const uint32_t what = g() % 10;
            if (what == 0) {
                const int32_t rr = KS7_TblStep(&t, 1, 1);
                if (++it == model.end()) {
                    ASSERT_EQ(rr, KS7_ERR_NOT_FOUND);
                    ++ends;
                    break;
                }
                ASSERT_EQ(rr, 0);
                ASSERT_NO_FATAL_FAILURE(standsOn(it, "next"));
            } else if (what == 1 && it != model.begin()) {
                ASSERT_EQ(KS7_TblStep(&t, 1, 2), 0);
                --it;
                ASSERT_NO_FATAL_FAILURE(standsOn(it, "prev"));
            } else if (what == 2) {
                char buf[8];
                ASSERT_EQ(Find(&t, 1, it->first.key.data(), it->first.rec, buf, sizeof buf), 0);
                ASSERT_NO_FATAL_FAILURE(standsOn(it, "find", false));
            } else if (what == 3) {
                // The current entry deleted: Next goes to the one that followed.
                const ModelKeyT gone = it->first;
                ASSERT_EQ(Del(&t, 1, gone.key.data(), gone.rec), 0);
                it = model.erase(it);
                const int32_t rr = Next(&t, 1);
                if (it == model.end()) {
                    ASSERT_EQ(rr, KS7_ERR_NOT_FOUND);
                    ++ends;
                    break;
                }
                ASSERT_EQ(rr, 0);
                ASSERT_NO_FATAL_FAILURE(standsOn(it, "next after the delete", false));
                add(1);   // the model keeps its size; the walk goes on from the entry found
                ASSERT_EQ(Find(&t, 1, it->first.key.data(), it->first.rec), 0);
            } else if (what == 4) {
                // Entries added elsewhere change leaves under the walk; it goes on from its
                // entry.
                add(1);
                add(1);
                ASSERT_EQ(Find(&t, 1, it->first.key.data(), it->first.rec), 0);
            }
        }
        ASSERT_EQ(Check(&t), "");
    }
    // The ways under test were taken: stops in a leaf's last entry after passing some in it,
    // at the judge, at the budget, at the end of the key; long keys judged in the leaf.
    EXPECT_GT(leafStops, 10u);
    EXPECT_GT(judgeStops, 10u);
    EXPECT_GT(budgetStops, 10u);
    EXPECT_GT(ends, 2u);
    EXPECT_GT(longViewed, 100u);
    EXPECT_GT(crossings, 20u);
    EXPECT_EQ(KS7_TblClose(&t), 0);
    KS7_BlockCacheSetCapacity(KS7_CACHE_CAPACITY);
}

// Passing steps given tails to pass on sight (KS7_PASSTAILS) against a std::map model and a
// judge that parses each key it is handed: a key whose text up to its first line feed or end
// is followed by one of the refused tails ("\n15\n0", "\n7\n0") is passed, any other taken.
// Keys of ids of 1 to 12 bytes ('a', 'b', now and then a byte 5 or a line feed), some
// entries with data behind the key. Every step stands where the judge alone would have
// stopped it (the passes counted, up to a budget), and the judge is handed no entry the
// tails pass on sight while the budget lasts: a key of 8 to 16 bytes filling its entry whose
// id holds no byte below 11. The last rounds give one tail on sight, the other one's keys
// left to the judge.
TEST(Trees, PassingStepsPassTheTailsOnSightAsTheJudgeWould) {
    TempDirC dir;
    std::string p = dir.Path("P.X01");
    const KS7_INDEXDEF defs[] = {{1, 0, nullptr}, {0, 0, nullptr}};
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, defs), 0);
    ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
    struct EntryT {
        std::string key;   // its zero included
        int32_t rec;
        size_t data;
    };
    auto less = [](const EntryT& a, const EntryT& b) {
        const int c = std::strcmp(a.key.c_str(), b.key.c_str());
        return c != 0 ? c < 0 : a.rec < b.rec;
    };
    std::map<EntryT, int, decltype(less)> model(less);
    std::mt19937 g(815);
    const char* const classes[] = {"15", "25", "7", "15", "7"};
    std::set<std::string> texts;
    for (int32_t rec = 1; rec <= 3000; ++rec) {
        std::string key;
        for (size_t i = 0, n = 1 + g() % 12; i < n; ++i) {
            const uint32_t c = g() % 40;
            key.push_back(c == 0 ? '\x05' : c == 1 ? '\n' : char('a' + c % 2));
        }
        key += std::string("\n") + classes[g() % 5] + "\n0";
        key.push_back('\0');
        if (!texts.insert(key).second) continue;   // one entry a text
        const size_t data = g() % 4 == 0 ? 1 + g() % 3 : 0;
        const char d[3] = {'d', char(rec), 0};
        ASSERT_EQ(Add(&t, 1, key.data(), rec, data ? d : nullptr, int32_t(data)), 0);
        model[EntryT{key, rec, data}] = 0;
    }
    const std::string refusedTails[] = {std::string("\n15\n0", 6), std::string("\n7\n0", 5)};
    uint64_t tails[2] = {};
    for (int i = 0; i < 2; ++i) std::memcpy(&tails[i], refusedTails[i].data(), refusedTails[i].size());
    const auto refused = [&](const std::string& key) {
        const size_t lf = key.find_first_of(std::string("\n\0", 2));
        return lf != std::string::npos && key[lf] == '\n' &&
               std::find(std::begin(refusedTails), std::end(refusedTails), key.substr(lf)) != std::end(refusedTails);
    };
    struct JudgeT {
        const std::function<bool(const std::string&)>* refused;
        const uint8_t* keyBuf;
        uint64_t budget = 0, passes = 0;
        std::vector<std::pair<std::string, bool>> seen;   // the keys handed over, in the handle's buffer
    } judge{nullptr, t.keyBuf, 0, 0, {}};
    const std::function<bool(const std::string&)> refusedFn = refused;
    judge.refused = &refusedFn;
    const auto pass = [](void* ctx, const uint8_t* key, int32_t ks) {
        JudgeT& j = *static_cast<JudgeT*>(ctx);
        j.seen.emplace_back(std::string(reinterpret_cast<const char*>(key), size_t(std::max(ks, 0))), key == j.keyBuf);
        if (!(*j.refused)(j.seen.back().first)) return false;
        if (j.budget && j.passes + 1 > j.budget) return false;
        ++j.passes;
        return true;
    };
    uint32_t count = 2;
    const KS7_PASSTAILS onSight{tails, &count, uint8_t('\n'), 0, &judge.passes};
    // Whether the tails given pass the key on sight (the first `count` of the refused ones).
    const auto onSightTail = [&](const std::string& key) {
        const size_t lf = key.find('\n');
        return lf != std::string::npos &&
               std::find(std::begin(refusedTails), std::begin(refusedTails) + count, key.substr(lf)) !=
                   std::begin(refusedTails) + count;
    };
    uint64_t passed = 0, judgedOnSight = 0, budgetStops = 0, steps = 0;
    for (int round = 0; round < 4; ++round) {
        count = round < 2 ? 2 : 1;   // both tails given, then one (the other left to the judge)
        ASSERT_EQ(KS7_TblStep(&t, 1, 3), 0);
        auto it = model.begin();
        for (;;) {
            judge.seen.clear();
            judge.passes = 0;
            judge.budget = g() % 4 == 0 ? 1 + g() % 30 : 0;
            KS7_PASSTAILS q = onSight;
            q.budget = judge.budget;
            bool passedLast = false;
            const int32_t r = KS7_TblStepPassing(&t, 1, pass, &judge, &passedLast, &q);
            if (r == KS7_ERR_NOT_FOUND) {
                // Only passed entries lay behind the walk's: none was taken.
                for (auto rest = std::next(it); rest != model.end(); ++rest) ASSERT_TRUE(refused(rest->first.key));
                break;
            }
            ASSERT_EQ(r, 0);
            ++steps;
            // Where the step stands, in the model.
            const std::string now(reinterpret_cast<const char*>(t.keyBuf));
            const auto at = model.find(EntryT{now + std::string(1, '\0'), t.recNo, 0});
            ASSERT_NE(at, model.end());
            ASSERT_TRUE(less(it->first, at->first));
            // Every entry between was passed; the one it stands on too, or it was taken
            // (a key the judge takes, or one at the budget).
            uint64_t between = 0;
            for (auto e = std::next(it); e != at; ++e, ++between) ASSERT_TRUE(refused(e->first.key));
            if (passedLast) {
                ASSERT_TRUE(refused(at->first.key));
                ASSERT_EQ(judge.passes, between + 1);
            } else {
                ASSERT_EQ(judge.passes, between);
                const bool atBudget = judge.budget && judge.passes == judge.budget;
                ASSERT_TRUE(!refused(at->first.key) || atBudget);
                budgetStops += atBudget;
            }
            passed += judge.passes;
            // The keys handed to the judge are the model's, in order; none of those the tails
            // pass on sight came from the leaf while the budget lasted.
            auto e = it;
            for (const auto& [key, inBuffer] : judge.seen) {
                while (++e != at && e->first.key != key) {
                }
                ASSERT_EQ(e->first.key, key);
                const size_t id = key.find('\n');
                const bool plain = key.size() >= 8 && key.size() <= 16 && e->first.data == 0 &&
                                   std::all_of(key.begin(), key.begin() + std::ptrdiff_t(id),
                                               [](char c) { return uint8_t(c) >= 11; });
                judgedOnSight += !inBuffer && plain && onSightTail(key) && !(judge.budget && e == at);
            }
            it = at;
        }
    }
    EXPECT_EQ(judgedOnSight, 0u);
    EXPECT_GT(passed, 4000u);
    EXPECT_GT(budgetStops, 10u);
    EXPECT_GT(steps, 500u);
    ASSERT_EQ(Check(&t), "");
    EXPECT_EQ(KS7_TblClose(&t), 0);
}

// The judge of passing steps: it passes a key whose text from its first stop byte on is one
// of the tails (each with the zero that ends the key), at most budget of them a step (0: no
// bound); passes counts those of the step, judged those of the walk.
struct TailJudgeT {
    const std::string* tails;
    uint32_t count;
    char stop;
    uint64_t budget = 0, passes = 0, judged = 0;
    bool Passable(const std::string& k) const {
        const size_t at = k.find(stop);
        return at != std::string::npos && std::find(tails, tails + count, k.substr(at)) != tails + count;
    }
    static bool Pass(void* ctx, const uint8_t* key, int32_t ks) {
        TailJudgeT& j = *static_cast<TailJudgeT*>(ctx);
        if (!j.Passable(std::string(reinterpret_cast<const char*>(key), size_t(std::max(ks, 0))))) return false;
        if (j.budget && j.passes + 1 > j.budget) return false;
        ++j.passes;
        ++j.judged;
        return true;
    }
};

// What a passing step answered: its status, the record and key it stands on, whether it
// stands on an entry it passed, and the entries its judge passed.
struct PassingStepT {
    int32_t r, recNo;
    std::string key;
    bool passedLast;
    uint64_t passes;
    bool operator==(const PassingStepT&) const = default;
};

// Passing steps with tails on sight against the same steps without them, the judge alone
// deciding: a judge that passes a key whose text from its first stop byte on is one of the
// tails given. For stops below 11 and of their own, one tail or several, budgets of none to
// a few entries (and none at all), every step stands where the judge alone stood it, with
// the same passes counted and the same entry delivered. Some entries carry data that ends
// in a tail's bytes, which no tail passes on sight.
TEST(Trees, PassingStepsOnSightMatchTheJudgeAlone) {
    struct CaseT {
        char stop;
        uint32_t tails;   // of the three, the first ones given
    } cases[] = {{'\n', 1}, {'\n', 3}, {';', 1}, {';', 2}, {';', 3}};
    const char* const classes[] = {"15", "7", "25", "31"};
    for (const CaseT& cs : cases) {
        const std::string what = std::string("stop ") + std::to_string(int(cs.stop)) + ", " +
                                 std::to_string(cs.tails) + " tails";
        TempDirC dir;
        const std::string p = dir.Path("O.X01");
        const KS7_INDEXDEF defs[] = {{1, 0, nullptr}, {0, 0, nullptr}};
        KS7_TABLE t;
        ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, defs), 0);
        ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
        const std::string s(1, cs.stop);
        std::string tailText[3];
        uint64_t tails[3] = {};
        for (int i = 0; i < 3; ++i) {
            tailText[i] = s + classes[i] + s + "0" + std::string(1, '\0');
            std::memcpy(&tails[i], tailText[i].data(), tailText[i].size());
        }
        std::mt19937 g(4711u + uint32_t(cs.stop) * 8u + cs.tails);
        std::set<std::string> texts;
        for (int32_t rec = 1; rec <= 3000; ++rec) {
            std::string key;
            for (size_t i = 0, n = 1 + g() % 12; i < n; ++i) {
                const uint32_t c = g() % 40;
                key.push_back(c == 0 ? '\x05' : c == 1 ? cs.stop : char('a' + c % 2));
            }
            key += s + classes[g() % 4] + s + "0";
            if (!texts.insert(key).second) continue;
            const std::string& data = tailText[g() % 3];
            const bool withData = g() % 6 == 0;
            ASSERT_EQ(Add(&t, 1, key.c_str(), rec, withData ? data.data() : nullptr,
                          withData ? int32_t(data.size()) : 0), 0);
        }
        TailJudgeT judge{tailText, cs.tails, cs.stop};
        const auto pass = TailJudgeT::Pass;
        using StepT = PassingStepT;
        // A walk of passing steps (with the tails on sight or without), budgets drawn from seed.
        // given: the tails on sight, those the judge passes.
        const uint64_t* given = tails;
        // version: the tails' version given with them (null: none).
        const auto walk = [&](bool onSight, uint32_t seed, uint64_t* judged, const uint64_t* version = nullptr) {
            std::mt19937 b(seed);
            std::vector<StepT> steps;
            uint32_t count = judge.count;
            EXPECT_EQ(KS7_TblStep(&t, 1, 3), 0);
            judge.judged = 0;
            for (;;) {
                const uint32_t d = b() % 8;
                judge.budget = d < 3 ? 0 : d < 6 ? 1 + b() % 3 : 1 + b() % 40;
                judge.passes = 0;
                const KS7_PASSTAILS q{given, &count, uint8_t(cs.stop), judge.budget, &judge.passes, version};
                bool passedLast = false;
                const int32_t r = KS7_TblStepPassing(&t, 1, pass, &judge, &passedLast, onSight ? &q : nullptr);
                steps.push_back(StepT{r, r == 0 ? t.recNo : 0,
                                      r == 0 ? std::string(reinterpret_cast<const char*>(t.keyBuf)) : "",
                                      passedLast, judge.passes});
                if (r != 0) break;
            }
            *judged = judge.judged;
            return steps;
        };
        uint64_t onSightPasses = 0, allPasses = 0;
        // The walks meet the same leaves again (seeds 2 and 3: their marks of the entries passed
        // on sight, kept from seed 1); then after inserts have changed the leaves; then under
        // another tail, the judge passing its entries alone; then under the first tails again.
        const KS7_TREESTATS before = KS7_TreeCounters();
        struct RoundT {
            uint32_t seed, first, count;
            int32_t inserts;
        } rounds[] = {{1, 0, cs.tails, 0}, {2, 0, cs.tails, 0}, {3, 0, cs.tails, 0},
                      {4, 0, cs.tails, 400}, {5, 2, 1, 0},      {6, 0, cs.tails, 0}};
        int32_t rec = 3000;
        for (const RoundT& round : rounds) {
            for (int32_t i = 0; i < round.inserts; ++i) {
                std::string key(1 + g() % 6, 'a');
                for (char& c : key) c = char('a' + g() % 2);
                key += s + classes[g() % 4] + s + "0";
                if (texts.insert(key).second) ASSERT_EQ(Add(&t, 1, key.c_str(), ++rec, nullptr, 0), 0);
            }
            judge.tails = tailText + round.first;
            judge.count = round.count;
            given = tails + round.first;
            // Tails given with a version, a new one for each round's tails: the steps take
            // them as the round gives them, not as the round before left them.
            const uint64_t version = KS7_NewPassTailsVersion();
            uint64_t judgedWith = 0, judgedAlone = 0, judgedVersioned = 0;
            const std::vector<StepT> versioned = walk(true, round.seed, &judgedVersioned, &version),
                                     with = walk(true, round.seed, &judgedWith),
                                     alone = walk(false, round.seed, &judgedAlone);
            EXPECT_EQ(versioned, alone) << what << ", round " << round.seed;
            EXPECT_EQ(judgedVersioned, judgedWith) << what << ", round " << round.seed;
            ASSERT_EQ(with.size(), alone.size()) << what << ", round " << round.seed;
            for (size_t i = 0; i < with.size(); ++i)
                ASSERT_EQ(with[i], alone[i]) << what << ", round " << round.seed << ", step " << i;
            EXPECT_EQ(alone.back().r, KS7_ERR_NOT_FOUND) << what;
            for (const StepT& st : with) allPasses += st.passes;
            onSightPasses += judgedAlone - judgedWith;
        }
        const uint64_t fills = KS7_TreeCounters().sieveFills - before.sieveFills;
        const uint64_t sieved = KS7_TreeCounters().sieveRuns - before.sieveRuns;
        std::printf("%-22s %llu of %llu passes on sight, %llu runs by the marks of %llu leaves marked\n",
                    what.c_str(), static_cast<unsigned long long>(onSightPasses),
                    static_cast<unsigned long long>(allPasses), static_cast<unsigned long long>(sieved),
                    static_cast<unsigned long long>(fills));
        EXPECT_GT(onSightPasses, allPasses / 4) << what << ": the tails passed next to nothing on sight";
        EXPECT_GT(sieved, 4 * fills) << what << ": the marks of a leaf were made again for each walk";
        ASSERT_EQ(Check(&t), "");
        EXPECT_EQ(KS7_TblClose(&t), 0);
    }
}

// Walks of passing steps (tails on sight or the judge alone) that go from the last entry of
// a leaf into the leaf right of it, on a file whose leaf chain is intact or damaged: a right
// link that skips a leaf, one back to the first leaf, one beyond the file, two leaves swapped.
// Each walk delivers what a walk of plain steps over the same file delivers, less the entries
// the judge passes, and ends with the status the plain walk ends with, whether its steps stop
// at each leaf's end or go on across the leaves within one call, with no budget or one that a
// step carries over a leaf's end. On the intact file that is a std::map model of the entries,
// and the walks step into the leaves right of their own from the leaves they viewed, on a
// cache of its usual size and on ones of a few blocks down to one. The walk going on across the
// leaves counts the work the walk one leaf a step counts (entries passed, steps, moves into
// the leaf right, finds again, file reads, damage met) and leaves its cursor where a plain step from it
// answers as from the other's. lastPassed: the key last in order is one the judge passes (the
// walks end on an entry passed, their last step stopping at the end of the key's entries),
// or one it refuses (they end on an entry delivered).
void PassingStepsIntoTheLeafRight(const bool lastPassed) {
    TempDirC dir;
    const std::string p = dir.Path("R.X01");
    const KS7_INDEXDEF defs[] = {{1, 0, nullptr}, {0, 0, nullptr}};
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, defs), 0);
    ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
    const std::string refused = "\n15\n0";
    std::map<std::string, int32_t> model;   // key text (zero-ended) -> record
    std::mt19937 g(90210);
    for (int32_t rec = 1; rec <= 2500; ++rec) {
        // The number drawn before the tail, whatever order a compiler gives the operands.
        const uint32_t number = g() % 1000000;
        std::string key = "P" + std::to_string(number) + (g() % 10 == 3 ? "\n25\n0" : refused);
        if (!model.emplace(key, rec).second) continue;
        ASSERT_EQ(Add(&t, 1, key.c_str(), rec), 0);
    }
    const std::string lastKey = std::string("P9999999") + (lastPassed ? refused : "\n25\n0");
    ASSERT_TRUE(model.emplace(lastKey, 2501).second);
    ASSERT_EQ(Add(&t, 1, lastKey.c_str(), 2501), 0);
    ASSERT_EQ(KS7_TblClose(&t), 0);
    const std::vector<uint8_t> good = ReadFile(p);
    // The chain of the leaves that hold key 1 (the records' entries follow them), from its
    // left end.
    std::vector<int32_t> chain;
    const int32_t blocks = int32_t((good.size() - 1024) / 1024);
    for (int32_t b = 0; b < blocks && chain.empty(); ++b) {
        const NodeInfo n = NodeAt(good, b);
        if (n.level == 0 && n.left == -1 && n.count > 0) chain.push_back(b);
    }
    ASSERT_EQ(chain.size(), 1u);
    while (chain.size() <= size_t(blocks) && NodeAt(good, chain.back()).right != -1 &&
           good[size_t(1024 + 1024 * NodeAt(good, chain.back()).right + 18 + 1)] == 1)
        chain.push_back(NodeAt(good, chain.back()).right);
    ASSERT_GE(chain.size(), 20u);
    const std::string tailText = refused + std::string(1, '\0');
    uint64_t tail = 0;
    std::memcpy(&tail, tailText.data(), tailText.size());
    TailJudgeT judge{&tailText, 1, '\n'};
    // What a walk delivered: each record and key, then the status it ended with.
    using DeliveredT = std::vector<std::pair<int32_t, std::string>>;
    const auto key = [&] { return std::string(reinterpret_cast<const char*>(t.keyBuf)); };
    // budget: the entries a step may pass before it delivers one (0: any), counted anew from
    // each entry delivered.
    uint64_t budget = 0;
    const auto plainWalk = [&](DeliveredT& out) {
        int32_t r = KS7_TblStep(&t, 1, 3);
        uint64_t passed = 0;
        for (bool first = true; r == 0 && out.size() <= model.size(); first = false, r = KS7_TblStep(&t, 1, 1)) {
            if (!first && judge.Passable(key() + std::string(1, '\0')) && (budget == 0 || passed < budget)) {
                ++passed;
                continue;
            }
            out.emplace_back(t.recNo, key());
            passed = 0;
        }
        return r;
    };
    // across: the steps go on into the leaves right of theirs. A step that stands on an entry it
    // passed stopped at a leaf's end where the walk goes on from it (counted in leafEnds), at
    // the end of the key's entries where the next step finds none (counted in walkEnds).
    uint64_t leafEnds = 0, walkEnds = 0;
    const auto passingWalk = [&](bool onSight, bool across, DeliveredT& out) {
        uint32_t count = 1;
        judge.budget = budget;
        judge.passes = 0;
        const KS7_PASSTAILS q{&tail, &count, uint8_t('\n'), budget, &judge.passes};
        int32_t r = KS7_TblStep(&t, 1, 3);
        if (r == 0) out.emplace_back(t.recNo, key());
        bool stopped = false;   // the step before stands on an entry it passed
        while (r == 0 && out.size() <= model.size()) {
            bool passedLast = false;
            r = KS7_TblStepPassing(&t, 1, TailJudgeT::Pass, &judge, &passedLast, onSight ? &q : nullptr, false, across);
            if (r == 0 && !passedLast) {
                out.emplace_back(t.recNo, key());
                judge.passes = 0;
            }
            if (stopped) ++(r == 0 ? leafEnds : walkEnds);
            stopped = r == 0 && passedLast;
        }
        return r;
    };
    const auto expectedFor = [&](uint64_t b) {
        DeliveredT expected;
        uint64_t passed = 0;
        for (const auto& [text, rec] : model) {
            if (!expected.empty() && judge.Passable(text + std::string(1, '\0')) && (b == 0 || passed < b)) {
                ++passed;
                continue;
            }
            expected.emplace_back(rec, text);
            passed = 0;
        }
        return expected;
    };
    struct CaseT {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const auto right = [](std::vector<uint8_t>& f, int32_t b, int32_t to) { EncodeI32(&f[size_t(1024 + 1024 * b + 4)], to); };
    const CaseT cases[] = {
        {"intact", [](std::vector<uint8_t>&) {}},
        {"a right link that skips a leaf", [&](std::vector<uint8_t>& f) { right(f, chain[6], chain[8]); }},
        {"a right link back to the first leaf", [&](std::vector<uint8_t>& f) { right(f, chain[9], chain[0]); }},
        {"a right link beyond the file", [&](std::vector<uint8_t>& f) { right(f, chain[4], blocks + 50); }},
        {"two leaves swapped", [&](std::vector<uint8_t>& f) {
             std::vector<uint8_t> a(f.begin() + 1024 + 1024 * chain[3], f.begin() + 1024 + 1024 * (chain[3] + 1));
             std::memcpy(&f[size_t(1024 + 1024 * chain[3])], &f[size_t(1024 + 1024 * chain[11])], 1024);
             std::memcpy(&f[size_t(1024 + 1024 * chain[11])], a.data(), 1024);
         }},
        // Their links kept: each names the leaf left of its place, the entries lie out of order.
        {"the entries of two leaves swapped", [&](std::vector<uint8_t>& f) {
             for (const int32_t b : {chain[3], chain[11]}) {
                 const int32_t other = b == chain[3] ? chain[11] : chain[3];
                 std::copy_n(good.begin() + 1024 + 1024 * other + 12, 1024 - 12, f.begin() + 1024 + 1024 * b + 12);
             }
         }},
    };
    for (const CaseT& cs : cases) {
        std::vector<uint8_t> f = good;
        cs.damage(f);
        WriteFile(p, f);
        const bool intact = f == good;
        for (const uint32_t capacity : {KS7_CACHE_CAPACITY, 5u, 2u, 1u}) {
            KS7_BlockCacheSetCapacity(capacity);
            ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 1, defs), 0);
            for (const uint64_t b : {uint64_t(0), uint64_t(29)}) {
                SCOPED_TRACE(std::string(cs.what) + ", a cache of " + std::to_string(capacity) + " blocks, budget " +
                             std::to_string(b));
                budget = b;
                // The walks end on an entry passed where the model's last key is not delivered.
                const bool endsOnPassed = expectedFor(b).back().second != model.rbegin()->first;
                if (b == 0) ASSERT_EQ(endsOnPassed, lastPassed);
                DeliveredT plain;
                const int32_t plainEnd = plainWalk(plain);
                if (intact) {
                    EXPECT_EQ(plainEnd, KS7_ERR_NOT_FOUND);
                    EXPECT_EQ(plain, expectedFor(b));
                } else {
                    EXPECT_NE(plainEnd, KS7_ERR_NOT_FOUND);
                }
                // What a walk left: the work it counted, and the answer of a plain step from
                // where it ended. The walk going on across the leaves leaves what the walk one
                // leaf a step leaves.
                struct LeftT {
                    uint64_t passed, fromKeptLeaf, into, refinds, sieveRuns, fileReads, damage;
                    int32_t later, laterRec;
                    std::string laterKey;
                    bool operator==(const LeftT&) const = default;
                };
                for (const bool onSight : {true, false}) {
                    LeftT oneLeafAStep{};
                    for (const bool across : {false, true}) {
                        SCOPED_TRACE(std::string(onSight ? "tails on sight" : "the judge alone") +
                                     (across ? ", on across the leaves" : ""));
                        const KS7_TREESTATS before = KS7_TreeCounters();
                        const KS7_CACHESTATS cacheBefore = KS7_BlockCacheStats(&t);
                        const uint32_t damageBefore = KS7_DamageCount();
                        leafEnds = walkEnds = 0;
                        DeliveredT passing;
                        EXPECT_EQ(passingWalk(onSight, across, passing), plainEnd);
                        EXPECT_EQ(passing, plain);
                        const KS7_TREESTATS& n = KS7_TreeCounters();
                        LeftT left{n.entriesPassed - before.entriesPassed,
                                   n.stepsFromKeptLeaf - before.stepsFromKeptLeaf,
                                   n.passingLeafSteps - before.passingLeafSteps,
                                   n.cursorRefinds - before.cursorRefinds,
                                   n.sieveRuns - before.sieveRuns,
                                   KS7_BlockCacheStats(&t).fileReads - cacheBefore.fileReads,
                                   KS7_DamageCount() - damageBefore, 0, -1, ""};
                        left.later = KS7_TblStep(&t, 1, 1);
                        if (left.later == 0) left.laterRec = t.recNo, left.laterKey = key();
                        if (intact) {
                            // Every leaf but the first entered from the one left, no entry found
                            // again; going on across them, no step stops at a leaf's end. A walk
                            // that ends on an entry passed stops once at the end of the entries.
                            EXPECT_EQ(left.into, chain.size() - 1);
                            EXPECT_EQ(left.refinds, 0u);
                            if (across) EXPECT_EQ(leafEnds, 0u);
                            else EXPECT_GT(leafEnds, 0u);
                            EXPECT_EQ(walkEnds, endsOnPassed ? 1u : 0u);
                        }
                        if (across) EXPECT_TRUE(left == oneLeafAStep);
                        oneLeafAStep = left;
                    }
                }
            }
            EXPECT_EQ(KS7_TblClose(&t), 0);
        }
    }
    KS7_BlockCacheSetCapacity(KS7_CACHE_CAPACITY);
}
TEST(Trees, PassingStepsIntoTheLeafRightAnswerAsPlainSteps) {
    for (const bool lastPassed : {false, true}) {
        SCOPED_TRACE(lastPassed ? "the last key passed" : "the last key delivered");
        PassingStepsIntoTheLeafRight(lastPassed);
    }
}

// A closed table of one index of up to 2,500 keys "Q<n>" with tails that passing walks
// refuse ("\n15\n0"), but one in ten ("\n25\n0"); the model of its keys and the judge.
struct TailedKeysT {
    const std::string refused = "\n15\n0";
    const std::string tailText = refused + std::string(1, '\0');
    uint64_t tail = 0;
    TailJudgeT judge{&tailText, 1, '\n'};
    std::map<std::string, int32_t> model;   // key text -> record
    TailedKeysT() { std::memcpy(&tail, tailText.data(), tailText.size()); }
    TailedKeysT(const TailedKeysT&) = delete;
    TailedKeysT& operator=(const TailedKeysT&) = delete;
    bool Passable(const std::string& key) const { return judge.Passable(key + std::string(1, '\0')); }
    // What a walk from the first key delivers: that key, then every key the judge refuses.
    std::vector<std::pair<int32_t, std::string>> Expected() const {
        std::vector<std::pair<int32_t, std::string>> steps;
        for (const auto& [text, rec] : model)
            if (steps.empty() || !Passable(text)) steps.emplace_back(rec, text);
        return steps;
    }
};
void WriteTailedKeys(KS7_TABLE& t, const std::string& p, const KS7_INDEXDEF* defs, std::mt19937& g, TailedKeysT& k) {
    ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, defs), 0);
    ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
    for (int32_t rec = 1; rec <= 2500; ++rec) {
        const uint32_t number = g() % 1000000;   // drawn before the tail on every compiler
        std::string key = "Q" + std::to_string(number) + (g() % 10 == 3 ? "\n25\n0" : k.refused);
        if (!k.model.emplace(key, rec).second) continue;
        ASSERT_EQ(Add(&t, 1, key.c_str(), rec), 0);
    }
    ASSERT_EQ(KS7_TblClose(&t), 0);
}

// Passing steps across leaves the cache does not hold (a cache of one block) view the leaves
// they step into in their clean images, where they lie: against the model they deliver what
// the judge takes, a warm walk copies no leaf into the cache on its way, and loads of other
// blocks between its steps (new cache stamps) leave it on its leaf, found again by its stamp
// without a search from the root.
TEST(Trees, PassingStepsViewUncachedLeavesWhereTheyLie) {
    TempDirC dir;
    const std::string p = dir.Path("V.X01");
    const KS7_INDEXDEF defs[] = {{1, 0, nullptr}, {0, 0, nullptr}};
    KS7_TABLE t;
    TailedKeysT keys;
    std::mt19937 g(4711);
    ASSERT_NO_FATAL_FAILURE(WriteTailedKeys(t, p, defs, g, keys));
    const std::map<std::string, int32_t>& model = keys.model;
    TailJudgeT& judge = keys.judge;
    const uint64_t& tail = keys.tail;
    const std::vector<std::pair<int32_t, std::string>> expected = keys.Expected();
    KS7_BlockCacheSetCapacity(1);
    ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 1, defs), 0);
    for (const bool loadsBetween : {false, true}) {
        for (const bool warm : {false, true}) {
            SCOPED_TRACE(std::string(loadsBetween ? "a block loaded between the steps" : "steps alone") +
                         (warm ? ", warm" : ", cold"));
            const KS7_TREESTATS before = KS7_TreeCounters();
            const KS7_CACHESTATS cacheBefore = KS7_BlockCacheStats(&t);
            uint64_t loads = 0;
            std::vector<std::pair<int32_t, std::string>> got;
            uint32_t count = 1;
            judge.passes = 0;
            const KS7_PASSTAILS q{&tail, &count, uint8_t('\n'), 0, &judge.passes};
            int32_t r = KS7_TblStep(&t, 1, 3);
            if (r == 0) got.emplace_back(t.recNo, reinterpret_cast<const char*>(t.keyBuf));
            while (r == 0 && got.size() <= model.size()) {
                if (loadsBetween) {
                    // The file's first block and the last, by turns: each a load into the
                    // cache of one block, a new stamp.
                    int32_t status = 0;
                    ASSERT_NE(KS7_BlockPeek(&t, loads % 2 ? t.blocksUsed - 1 : 0, &status), nullptr);
                    ++loads;
                }
                bool passedLast = false;
                r = KS7_TblStepPassing(&t, 1, TailJudgeT::Pass, &judge, &passedLast, &q, false, true);
                if (r == 0 && !passedLast) got.emplace_back(t.recNo, reinterpret_cast<const char*>(t.keyBuf));
            }
            EXPECT_EQ(r, KS7_ERR_NOT_FOUND);
            EXPECT_EQ(got, expected);
            const KS7_TREESTATS& n = KS7_TreeCounters();
            const KS7_CACHESTATS cache = KS7_BlockCacheStats(&t);
            const uint64_t into = n.passingLeafSteps - before.passingLeafSteps;
            EXPECT_GE(into, 20u);
            EXPECT_EQ(n.cursorRefinds - before.cursorRefinds, 0u);
            if (warm) {
                // The first step's descent copies blocks into the cache, and so does each load
                // between the steps (and a plain step out of a leaf whose last entry was
                // delivered, after one); no passing step into a leaf does.
                const uint64_t copies = (cache.misses - cacheBefore.misses) - (cache.views - cacheBefore.views);
                if (loadsBetween)
                    EXPECT_LT(copies - loads, into / 2);
                else
                    EXPECT_LE(copies, 4u);
                EXPECT_EQ(cache.fileReads - cacheBefore.fileReads, 0u);
            }
        }
    }
    ASSERT_EQ(KS7_TblClose(&t), 0);
    KS7_BlockCacheSetCapacity(KS7_CACHE_CAPACITY);
}

// Passing steps whose view lies in a clean image the store then lets go of (its bound set
// below what it holds: every image and the pool go) read their leaves again: against the
// model a walk delivers what the judge takes, the images let go at one of its steps after a
// walk that laid them out, and no step reads the bytes let go (the sanitizer's check).
TEST(Trees, PassingStepsOverImagesLetGoReadTheirLeavesAgain) {
    TempDirC dir;
    const std::string p = dir.Path("G.X01");
    const KS7_INDEXDEF defs[] = {{1, 0, nullptr}, {0, 0, nullptr}};
    KS7_TABLE t;
    TailedKeysT keys;
    std::mt19937 g(815);
    ASSERT_NO_FATAL_FAILURE(WriteTailedKeys(t, p, defs, g, keys));
    const std::map<std::string, int32_t>& model = keys.model;
    TailJudgeT& judge = keys.judge;
    const uint64_t& tail = keys.tail;
    const std::vector<std::pair<int32_t, std::string>> expected = keys.Expected();
    const uint64_t bound = KS7_ImageStoreBound();
    KS7_BlockCacheSetCapacity(1);
    ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 1, defs), 0);
    // A walk in one read bracket, as a read's walk goes (no step reads the header); the images
    // let go before its step dropAt (0: none).
    const auto walk = [&](uint32_t dropAt) {
        std::vector<std::pair<int32_t, std::string>> got;
        uint32_t count = 1, steps = 0;
        judge.passes = 0;
        const KS7_PASSTAILS q{&tail, &count, uint8_t('\n'), 0, &judge.passes};
        EXPECT_EQ(KS7_TblBeginRead(&t), 0);
        int32_t r = KS7_TblStep(&t, 1, 3);
        if (r == 0) got.emplace_back(t.recNo, reinterpret_cast<const char*>(t.keyBuf));
        while (r == 0 && got.size() <= model.size()) {
            if (++steps == dropAt) {
                KS7_ImageStoreSetBound(0);
                KS7_ImageStoreSetBound(bound);
            }
            bool passedLast = false;
            r = KS7_TblStepPassing(&t, 1, TailJudgeT::Pass, &judge, &passedLast, &q, true, true);
            if (r == 0 && !passedLast) got.emplace_back(t.recNo, reinterpret_cast<const char*>(t.keyBuf));
        }
        EXPECT_EQ(KS7_TblEndRead(&t), 0);
        EXPECT_EQ(r, KS7_ERR_NOT_FOUND);
        return got;
    };
    EXPECT_EQ(walk(0), expected);
    for (const uint32_t dropAt : {2u, 9u, 40u, 121u}) {
        SCOPED_TRACE("images let go before step " + std::to_string(dropAt));
        EXPECT_EQ(walk(0), expected);   // lays the images out again
        const KS7_CACHESTATS before = KS7_BlockCacheStats(&t);
        EXPECT_EQ(walk(dropAt), expected);
        EXPECT_GT(KS7_BlockCacheStats(&t).fileReads, before.fileReads);
    }
    ASSERT_EQ(KS7_TblClose(&t), 0);
    KS7_ImageStoreSetBound(bound);
    KS7_BlockCacheSetCapacity(KS7_CACHE_CAPACITY);
}

// Passing steps across leaves with inserts between them (every third step, the cursor then on
// the entry added), in the write modes that keep the blocks in the cache, write leaves through
// or write every block through, with a cache of one block and of four: against the model each
// step stands on the next entry beyond the cursor's that the judge does not pass, or on the
// last it passed, and a walk ends where the model holds no entry the judge takes.
TEST(Trees, PassingStepsBetweenInsertsAnswerAsTheModel) {
    TempDirC dir;
    const std::string p = dir.Path("W.X01");
    const KS7_INDEXDEF defs[] = {{1, 0, nullptr}, {0, 0, nullptr}};
    KS7_TABLE t;
    TailedKeysT keys;
    std::mt19937 g(99);
    ASSERT_NO_FATAL_FAILURE(WriteTailedKeys(t, p, defs, g, keys));
    std::map<std::string, int32_t>& model = keys.model;
    TailJudgeT& judge = keys.judge;
    const uint64_t& tail = keys.tail;
    const std::string& refused = keys.refused;
    int32_t rec = 2501;
    const auto passable = [&](const std::string& k) { return keys.Passable(k); };
    const KS7_TREESTATS before = KS7_TreeCounters();
    for (const int32_t mode : {0, 1, 3}) {
        for (const uint32_t capacity : {1u, 4u}) {
            SCOPED_TRACE("write mode " + std::to_string(mode) + ", cache of " + std::to_string(capacity));
            KS7_BlockCacheSetCapacity(capacity);
            ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 2, defs), 0);
            ASSERT_EQ(KS7_TblSetWriteMode(&t, mode), 0);
            uint32_t count = 1, steps = 0;
            const KS7_PASSTAILS q{&tail, &count, uint8_t('\n'), 0, &judge.passes};
            int32_t r = KS7_TblStep(&t, 1, 3);
            ASSERT_EQ(r, 0);
            std::string pos = reinterpret_cast<const char*>(t.keyBuf);   // the key the cursor stands on
            ASSERT_EQ(pos, model.begin()->first);
            while (r == 0 && steps < 20000) {
                if (++steps % 3 == 0) {
                    const uint32_t number = g() % 1000000;   // drawn before the tail on every compiler
                    std::string key = "Q" + std::to_string(number) + (g() % 2 ? "\n25\n0" : refused);
                    if (model.emplace(key, rec).second) {
                        ASSERT_EQ(Add(&t, 1, key.c_str(), rec++), 0);
                        pos = key;
                    }
                }
                bool passedLast = false;
                judge.passes = 0;
                r = KS7_TblStepPassing(&t, 1, TailJudgeT::Pass, &judge, &passedLast, &q, false, true);
                auto it = model.upper_bound(pos);
                const std::string stood = r == 0 ? reinterpret_cast<const char*>(t.keyBuf) : "";
                while (it != model.end() && (r != 0 || it->first < stood) && passable(it->first)) ++it;
                if (r != 0) {
                    ASSERT_EQ(r, KS7_ERR_NOT_FOUND);
                    ASSERT_TRUE(it == model.end()) << "not reached: " << it->first;
                    break;
                }
                ASSERT_TRUE(it != model.end() && it->first == stood) << "from " << pos << " to " << stood;
                ASSERT_EQ(t.recNo, it->second) << stood;
                ASSERT_EQ(passedLast, passable(stood)) << stood;
                pos = stood;
            }
            EXPECT_EQ(r, KS7_ERR_NOT_FOUND);
            EXPECT_EQ(Check(&t), "");
            ASSERT_EQ(KS7_TblClose(&t), 0);
        }
    }
    EXPECT_GE(KS7_TreeCounters().passingLeafSteps - before.passingLeafSteps, 100u);
    KS7_BlockCacheSetCapacity(KS7_CACHE_CAPACITY);
}

// Walks of passing steps with the tails on sight against a model of the key's entries, with
// changes between the walks that give the leaves new bytes or read them again: inserts
// (records of several parts among them), deletes, a close and open, a flush with the cache
// given up, an epoch rolled back and one committed, the store of images bounded to next to
// nothing. Each change is followed by walks under two sets of tails, the first set both last
// before the change and first after it, so that the marks a walk made of a leaf's entries
// meet the leaf again changed, or unchanged under other tails.
// Without a budget every step delivers the model's next entry that the judge refuses, with
// the entries the judge passes before it counted; with budgets every step stands where the
// judge alone stood it.
TEST(Trees, PassingStepsOnSightFollowAModelThroughChanges) {
    TempDirC dir;
    const std::string path = dir.Path("W.X01"), journal = dir.Path("W.XJN");
    const KS7_INDEXDEF defs[] = {{1, 0, nullptr}, {0, 0, nullptr}};
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreate(&t, path.c_str(), 'E', 1, defs), 0);
    KS7_JOURNAL* j = KS7_JournalOpen(journal, {{path}});
    ASSERT_NE(j, nullptr);
    const char* const classes[] = {"15", "7", "25", "31"};
    std::string tailText[4];
    uint64_t tails[4] = {};
    for (int i = 0; i < 4; ++i) {
        tailText[i] = std::string(";") + classes[i] + ";0" + std::string(1, '\0');
        std::memcpy(&tails[i], tailText[i].data(), tailText[i].size());
    }
    using KeyT = std::pair<std::string, int32_t>;   // the key's text with its zero, record
    std::map<KeyT, size_t> model, saved;             // the data's length
    std::mt19937 g(9173);
    int32_t nextRec = 1;
    const auto insert = [&](int32_t n, bool track) {
        for (int32_t i = 0; i < n; ++i) {
            std::string text(1 + g() % 10, 'a');
            for (char& c : text) c = char('a' + g() % 3);
            text += std::string(";") + classes[g() % 4] + ";0";
            const size_t dataLen = g() % 10 == 0 ? 300 + g() % 400 : g() % 4 == 0 ? 6 : 0;
            const std::string data(dataLen, char('a' + nextRec % 26));
            const int32_t rec = nextRec++;
            ASSERT_EQ(Add(&t, 1, text.c_str(), rec, dataLen ? data.data() : nullptr, int32_t(dataLen)), 0);
            if (track) model[{text + std::string(1, '\0'), rec}] = dataLen;
        }
    };
    const auto erase = [&](int32_t n, bool track) {
        std::vector<KeyT> keys;
        for (const auto& [key, len] : model) keys.push_back(key);
        std::shuffle(keys.begin(), keys.end(), g);
        for (int32_t i = 0; i < n && size_t(i) < keys.size(); ++i) {
            ASSERT_EQ(Del(&t, 1, keys[size_t(i)].first.data(), keys[size_t(i)].second), 0);
            if (track) model.erase(keys[size_t(i)]);
        }
    };
    TailJudgeT judge{tailText, 1, ';'};
    using StepT = PassingStepT;
    // A walk from the first entry, budgets drawn from seed (none with seed 0), with the tails
    // on sight or without.
    const auto walk = [&](bool onSight, uint32_t seed) {
        std::mt19937 b(seed);
        std::vector<StepT> steps;
        uint32_t count = judge.count;
        const uint64_t* given = tails + (judge.tails - tailText);
        EXPECT_EQ(KS7_TblStep(&t, 1, 3), 0);
        steps.push_back(StepT{0, t.recNo, std::string(reinterpret_cast<const char*>(t.keyBuf)), false, 0});
        for (;;) {
            judge.budget = seed == 0 || b() % 3 == 0 ? 0 : 1 + b() % 6;
            judge.passes = 0;
            const KS7_PASSTAILS q{given, &count, uint8_t(';'), judge.budget, &judge.passes};
            bool passedLast = false;
            const int32_t r = KS7_TblStepPassing(&t, 1, TailJudgeT::Pass, &judge, &passedLast, onSight ? &q : nullptr);
            steps.push_back(StepT{r, r == 0 ? t.recNo : 0,
                                  r == 0 ? std::string(reinterpret_cast<const char*>(t.keyBuf)) : "", passedLast,
                                  judge.passes});
            if (r != 0) break;
        }
        return steps;
    };
    // The steps of a walk without budgets as the model gives them: each delivers the next
    // entry the judge refuses, the ones it passes before that counted; the last one passes
    // the passable entries at the end and meets the end.
    const auto modelled = [&]() {
        std::vector<StepT> steps;
        uint64_t passes = 0;
        for (auto it = model.begin(); it != model.end(); ++it) {
            const std::string text = it->first.first.substr(0, it->first.first.size() - 1);
            if (it == model.begin() || !judge.Passable(it->first.first)) {
                steps.push_back(StepT{0, it->first.second, text, false, passes});
                passes = 0;
            } else {
                ++passes;
            }
        }
        steps.push_back(StepT{KS7_ERR_NOT_FOUND, 0, "", false, passes});
        return steps;
    };
    // Steps that passed the last entries of a leaf stand on the last one passed; the caller
    // steps on, and the passes of both steps are those of the one the model makes.
    const auto delivered = [](const std::vector<StepT>& steps) {
        std::vector<StepT> out;
        uint64_t passes = 0;
        for (const StepT& st : steps) {
            passes += st.passes;
            if (st.passedLast) continue;
            out.push_back(StepT{st.r, st.recNo, st.key, false, passes});
            passes = 0;
        }
        return out;
    };
    insert(2500, true);
    const KS7_TREESTATS before = KS7_TreeCounters();
    for (int32_t round = 0; round < 14; ++round) {
        const int32_t kind = round % 7;
        if (kind == 0) insert(200, true);
        if (kind == 1) erase(300, true);
        if (kind == 2) {
            ASSERT_EQ(KS7_TblClose(&t), 0);
            ASSERT_EQ(KS7_TblOpen(&t, path.c_str(), 'E', 2, defs), 0);
        }
        if (kind == 3) {
            ASSERT_EQ(KS7_TblFlush(&t), 0);
            KS7_BlockDropTable(&t);
        }
        if (kind == 4 || kind == 5) {
            // An epoch: rolled back (the model as before it), or committed.
            const bool rollback = kind == 4;
            ASSERT_EQ(KS7_JournalBegin(j, KS7_SYNC_NONE), 0);
            insert(150, !rollback);
            erase(150, !rollback);
            ASSERT_EQ(rollback ? KS7_JournalRollback(j) : KS7_JournalCommit(j, KS7_SYNC_NONE), 0);
        }
        if (kind == 6) KS7_ImageStoreSetBound(16u << 10);
        for (uint32_t turn = 0; turn < 4; ++turn) {
            // One tail, then two others twice, then the first again, which the next round's
            // change meets first. Marks kept under other tails or bytes pass entries the judge
            // refuses, or refuse entries the judge then passes.
            const bool two = turn == 1 || turn == 2;
            judge.tails = tailText + (two ? 0 : 2);
            judge.count = two ? 2 : 1;
            const std::string what = "round " + std::to_string(round) + ", turn " + std::to_string(turn);
            const uint32_t seed = uint32_t(round * 4 + turn + 1);
            for (const auto& [got, want, how] :
                 {std::tuple(delivered(walk(true, 0)), modelled(), "against the model"),
                  std::tuple(walk(true, seed), walk(false, seed), "against the judge alone")}) {
                ASSERT_EQ(got.size(), want.size()) << what << ", " << how;
                for (size_t i = 0; i < got.size(); ++i)
                    ASSERT_TRUE(got[i] == want[i]) << what << ", " << how << ", step " << i << ": record "
                                                   << got[i].recNo << " " << got[i].passes << " passes, not "
                                                   << want[i].recNo << " " << want[i].passes;
            }
        }
        if (kind == 6) KS7_ImageStoreSetBound(KS7_IMAGE_STORE_BYTES);
        ASSERT_EQ(Check(&t), "") << "round " << round;
    }
    const uint64_t fills = KS7_TreeCounters().sieveFills - before.sieveFills;
    const uint64_t sieved = KS7_TreeCounters().sieveRuns - before.sieveRuns;
    std::printf("%llu runs passed by the marks of %llu leaves marked\n", static_cast<unsigned long long>(sieved),
                static_cast<unsigned long long>(fills));
    EXPECT_GT(sieved, 2 * fills) << "the marks of the leaves were not met again";
    EXPECT_EQ(KS7_TblClose(&t), 0);
    KS7_JournalClose(j);
}

// Entries of 50 bytes: the last node of a level keeps what fits below 1,006 bytes, any
// other node what stays below 503.
TEST(Trees, SplitPoints) {
    TempDirC dir;
    std::string p = dir.Path("S.X01");
    const KS7_INDEXDEF defs[] = {{1, 3, nullptr}, {0, 0, nullptr}};
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, defs), 0);
    char data[39] = {};
    for (int32_t i = 0; i < 20; ++i) {
        int32_t key = 1000 + i;
        ASSERT_EQ(Add(&t, 1, &key, 1, data, sizeof data), 0);
    }
    EXPECT_EQ(t.blocksUsed, 1) << "20 entries of 50 bytes fit one leaf";
    int32_t key = 2000;
    ASSERT_EQ(Add(&t, 1, &key, 1, data, sizeof data), 0);
    ASSERT_EQ(KS7_TblFlush(&t), 0);
    auto f = ReadFile(p);
    NodeInfo a = NodeAt(f, 0), b = NodeAt(f, 1), root = NodeAt(f, 2);
    EXPECT_EQ(a.count, 20);
    EXPECT_EQ(a.freeBytes, 6);
    EXPECT_EQ(a.right, 1);
    EXPECT_EQ(b.count, 1);
    EXPECT_EQ(b.left, 0);
    EXPECT_EQ(root.level, 1);
    EXPECT_EQ(root.leftmost, 0);
    EXPECT_EQ(root.count, 1);
    EXPECT_EQ(root.freeBytes, 1006 - 15) << "internal entry: key + 10 bytes + length byte";
    // The separator: the old leaf's last entry (key 1019, record 1, last part) without its
    // data, then the new leaf's block number.
    const std::vector<uint8_t> sep = {14, 1, 0x80, 1, 0, 0, 0, 0xFB, 0x03, 0, 0, 1, 0, 0, 0};
    const size_t at = 1024 + 2 * 1024 + 18;
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + long(at), f.begin() + long(at + sep.size())), sep);
    EXPECT_EQ(t.rootBlock, 2);
    EXPECT_EQ(t.treeHeight, 2);
    // A node with a right sibling splits at 503 bytes: 10 entries stay.
    key = 999;
    ASSERT_EQ(Add(&t, 1, &key, 1, data, sizeof data), 0);
    ASSERT_EQ(KS7_TblFlush(&t), 0);
    f = ReadFile(p);
    a = NodeAt(f, 0);
    NodeInfo c = NodeAt(f, 3);
    EXPECT_EQ(a.count, 10);
    EXPECT_EQ(a.freeBytes, 1006 - 500);
    EXPECT_EQ(a.right, 3);
    EXPECT_EQ(c.count, 11);
    EXPECT_EQ(c.right, 1);
    EXPECT_EQ(NodeAt(f, 1).left, 3);
    EXPECT_EQ(NodeAt(f, 2).count, 2);
    EXPECT_EQ(Check(&t), "");
    EXPECT_EQ(KS7_TblClose(&t), 0);
}

// Ascending record numbers fill every leaf but the last to nearly 1,006 bytes.
TEST(Trees, AscendingInsertsFillLeaves) {
    TempDirC dir;
    std::string p = dir.Path("A.X01");
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, nullptr), 0);
    ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
    char data[100] = {};
    for (int32_t i = 1; i <= 3000; ++i) ASSERT_EQ(Add(&t, 19, "", i, data, sizeof data), 0);
    ASSERT_EQ(KS7_TblFlush(&t), 0);
    EXPECT_EQ(Check(&t), "");
    auto f = ReadFile(p);
    int32_t b = t.rootBlock;
    for (int lv = t.treeHeight - 1; lv > 0; --lv) b = NodeAt(f, b).leftmost;
    int leaves = 0;
    for (; b != -1; b = NodeAt(f, b).right, ++leaves) {
        NodeInfo n = NodeAt(f, b);
        if (n.right != -1) {
            EXPECT_LT(n.freeBytes, 108) << "leaf " << b;
        }
    }
    EXPECT_EQ(leaves, (3000 + 8) / 9);
    EXPECT_EQ(KS7_TblClose(&t), 0);
}

TEST(Trees, PartsOfLongData) {
    TempDirC dir;
    std::string p = dir.Path("P.X01");
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, nullptr), 0);
    ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
    std::string d243(243, 'x'), d244(244, 'y'), big(243 * 128, 'z'), tooBig(243 * 128 + 1, 'q');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 23);
    ASSERT_EQ(Add(&t, 19, "", 1, d243.data(), 243), 0);
    ASSERT_EQ(Add(&t, 19, "", 2, d244.data(), 244), 0);
    ASSERT_EQ(Add(&t, 19, "", 3, big.data(), int32_t(big.size())), 0);
    EXPECT_EQ(Add(&t, 19, "", 4, tooBig.data(), int32_t(tooBig.size())), KS7_ERR_BAD_ARG);
    ASSERT_EQ(Add(&t, 19, "", 5, nullptr, 0), 0);
    KS7_CHECKREPORT rep;
    ASSERT_EQ(KS7_TblCheck(&t, &rep), 0);
    EXPECT_EQ(rep.entries[19], 4u);
    // Part bytes: record 1 is one entry (part 128), record 2 two (0 and 129).
    std::vector<uint8_t> buf(big.size());
    ASSERT_EQ(Find(&t, 19, "", 1, buf.data(), int32_t(buf.size())), 0);
    EXPECT_EQ(t.partNo, 0x80);
    EXPECT_EQ(t.dataRead, 243);
    ASSERT_EQ(Find(&t, 19, "", 2, buf.data(), int32_t(buf.size())), 0);
    EXPECT_EQ(t.partNo, 0x00);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + t.dataLen), d244);
    ASSERT_EQ(Find(&t, 19, "", 3, buf.data(), 1000), 0);
    EXPECT_EQ(t.dataRead, int32_t(big.size()));
    EXPECT_EQ(t.dataLen, 1000) << "cut at the buffer";
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 1000), big.substr(0, 1000));
    ASSERT_EQ(Find(&t, 19, "", 3, buf.data(), int32_t(buf.size())), 0);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), big);
    ASSERT_EQ(Find(&t, 19, "", 5, buf.data(), 10), 0);
    EXPECT_EQ(t.partNo, 0x80);
    EXPECT_EQ(t.dataRead, 0);
    // Stepping skips the parts of a record.
    ASSERT_EQ(First(&t, 19), 0);
    std::vector<int32_t> recs{t.recNo};
    while (Next(&t, 19) == 0) recs.push_back(t.recNo);
    EXPECT_EQ(recs, (std::vector<int32_t>{1, 2, 3, 5}));
    ASSERT_EQ(Last(&t, 19), 0);
    recs = {t.recNo};
    while (Prev(&t, 19) == 0) recs.push_back(t.recNo);
    EXPECT_EQ(recs, (std::vector<int32_t>{5, 3, 2, 1}));
    // Deleting a record removes all its parts.
    ASSERT_EQ(Del(&t, 19, "", 3), 0);
    ASSERT_EQ(KS7_TblCheck(&t, &rep), 0);
    EXPECT_EQ(rep.entries[19], 3u);
    // Keys of 243 bytes or more are refused.
    const KS7_INDEXDEF defs[] = {{1, 0, nullptr}, {0, 0, nullptr}};
    ASSERT_EQ(KS7_TblClose(&t), 0);
    std::string q = dir.Path("Q.X01");
    ASSERT_EQ(KS7_TblCreate(&t, q.c_str(), 'E', 1, defs), 0);
    std::string longKey(242, 'k'), okKey(241, 'k');
    EXPECT_EQ(Add(&t, 1, longKey.c_str(), 1), KS7_ERR_BAD_ARG);
    EXPECT_EQ(Add(&t, 1, okKey.c_str(), 1, d243.data(), 3), 0);
    EXPECT_EQ(KS7_TblClose(&t), 0);
}

TEST(Trees, EmptyLeavesAndSharedTrees) {
    TempDirC dir;
    std::string p = dir.Path("E.X01");
    const KS7_INDEXDEF defs[] = {{3, 3, nullptr}, {4, 3, nullptr}, {0, 0, nullptr}};
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, defs), 0);
    ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
    char data[80] = {};
    for (int32_t i = 0; i < 200; ++i) ASSERT_EQ(Add(&t, 3, &i, 1, data, sizeof data), 0);
    int32_t four = 7;
    ASSERT_EQ(Add(&t, 4, &four, 1), 0);
    // Remove keys 20..119: whole leaves become empty and stay in the tree.
    for (int32_t i = 20; i < 120; ++i) ASSERT_EQ(Del(&t, 3, &i, 1), 0);
    EXPECT_EQ(Check(&t), "");
    int32_t k = 19;
    ASSERT_EQ(Find(&t, 3, &k, 1), 0);
    ASSERT_EQ(Next(&t, 3), 0);
    EXPECT_EQ(DecodeI32(t.keyBuf), 120);
    ASSERT_EQ(Prev(&t, 3), 0);
    EXPECT_EQ(DecodeI32(t.keyBuf), 19);
    k = 50;
    EXPECT_EQ(Find(&t, 3, &k, 0), 2);
    EXPECT_EQ(DecodeI32(t.keyBuf), 120);
    k = 10;
    EXPECT_EQ(Find(&t, 3, &k, 0), 1) << "existing key, record number 0";
    // Keys 3 and 4 share tree 0 but never see each other.
    ASSERT_EQ(Last(&t, 3), 0);
    EXPECT_EQ(DecodeI32(t.keyBuf), 199);
    EXPECT_EQ(Next(&t, 3), KS7_ERR_NOT_FOUND);
    EXPECT_EQ(Next(&t, 3), KS7_ERR_NOT_FOUND) << "stays at the end";
    ASSERT_EQ(Prev(&t, 3), 0);
    EXPECT_EQ(DecodeI32(t.keyBuf), 199);
    k = 500;
    EXPECT_EQ(Find(&t, 3, &k, 0), KS7_ERR_NOT_FOUND);
    ASSERT_EQ(First(&t, 4), 0);
    EXPECT_EQ(Prev(&t, 4), KS7_ERR_NOT_FOUND);
    EXPECT_EQ(Next(&t, 4), 0) << "before the first: Next finds it";
    EXPECT_EQ(DecodeI32(t.keyBuf), 7);
    EXPECT_EQ(Next(&t, 5), KS7_ERR_NOT_FOUND) << "unused key: Next is First";
    EXPECT_EQ(Prev(&t, 6), KS7_ERR_NOT_FOUND);
    EXPECT_EQ(Next(&t, 21), KS7_ERR_BAD_ARG);
    // Deleting every entry leaves empty leaves only.
    for (int32_t i = 0; i < 200; ++i) {
        int32_t r = Del(&t, 3, &i, 1);
        ASSERT_TRUE(r == 0 || (i >= 20 && i < 120 && r == KS7_ERR_NOT_FOUND)) << i << " " << r;
    }
    EXPECT_EQ(First(&t, 3), KS7_ERR_NOT_FOUND);
    EXPECT_EQ(Last(&t, 3), KS7_ERR_NOT_FOUND);
    EXPECT_EQ(Check(&t), "");
    EXPECT_EQ(KS7_TblClose(&t), 0);
}

TEST(Trees, OwnTreesAndDrop) {
    TempDirC dir;
    std::string p = dir.Path("O.X01");
    const KS7_INDEXDEF defs[] = {{1, 3, nullptr}, {2, 3, nullptr}, {0, 0, nullptr}};
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, defs), 0);
    EXPECT_EQ(KS7_TblAssignKeyTree(&t, 1, 21), KS7_ERR_BAD_ARG);
    ASSERT_EQ(KS7_TblAssignKeyTree(&t, 1, 5), 0);
    ASSERT_EQ(KS7_TblAssignKeyTree(&t, 2, 5), 0);
    ASSERT_EQ(KS7_TblAssignKeyTree(&t, 19, 6), 0);
    ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
    char data[100] = {};
    for (int32_t i = 0; i < 500; ++i) {
        ASSERT_EQ(Add(&t, 1, &i, 1, data, sizeof data), 0);
        ASSERT_EQ(Add(&t, 2, &i, 2), 0);
        ASSERT_EQ(Add(&t, 19, "", i + 1, data, 20), 0);
    }
    EXPECT_EQ(Check(&t), "");
    EXPECT_GT(t.treeHeights[5], 1);
    ASSERT_EQ(KS7_TblClose(&t), 0);
    ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 2, defs), 0);
    EXPECT_EQ(t.keyTree[1], 5);
    EXPECT_EQ(t.keyTree[19], 6);
    int32_t k = 250;
    EXPECT_EQ(Find(&t, 2, &k, 2), 0);
    int32_t used = t.blocksUsed;
    ASSERT_EQ(KS7_TblDropTree(&t, 5), 0);
    EXPECT_EQ(t.treeRoots[5], 0u);
    EXPECT_EQ(t.keyTree[1], 0);
    KS7_CHECKREPORT rep;
    ASSERT_EQ(KS7_TblCheck(&t, &rep), 0) << rep.message;
    EXPECT_GT(rep.blocksFree, 10u);
    EXPECT_EQ(rep.entries[19], 500u);
    EXPECT_EQ(Find(&t, 1, &k, 1), KS7_ERR_NOT_FOUND) << "key 1 now maps to the empty tree 0";
    // New splits take blocks from the free list first.
    for (int32_t i = 0; i < 300; ++i) ASSERT_EQ(Add(&t, 1, &i, 1, data, sizeof data), 0);
    EXPECT_EQ(t.blocksUsed, used);
    ASSERT_EQ(KS7_TblCheck(&t, &rep), 0) << rep.message;
    EXPECT_EQ(rep.entries[1], 300u);
    // A new tree's root comes from the free list too, and then the file needs no growth.
    ASSERT_EQ(KS7_TblDropTree(&t, 6), 0);
    ASSERT_EQ(KS7_TblClose(&t), 0);
    auto f = ReadFile(p);
    EncodeU32(&f[52], DecodeU32(&f[36]));   // no unused block left at the end
    WriteFile(p, f);
    ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 2, defs), 0);
    int32_t head = t.freeBlock, inFile = t.blocksInFile;
    ASSERT_GE(head, 0);
    ASSERT_EQ(KS7_TblAssignKeyTree(&t, 1, 7), 0);
    EXPECT_EQ(int32_t(t.treeRoots[7]), head);
    EXPECT_EQ(t.blocksInFile, inFile);
    EXPECT_EQ(Check(&t), "");
    EXPECT_EQ(KS7_TblClose(&t), 0);
}

// A cursor finds its entry again after its leaf changed under it: entries of a lower key
// inserted in the same leaf move it, and the entry now at its old position has the same key
// number, record and part (values of one record under key 2), so only its key tells them apart.
TEST(Trees, CursorAfterItsLeafChanged) {
    TempDirC dir;
    std::string p = dir.Path("L.X01");
    const KS7_INDEXDEF defs[] = {{1, 24, nullptr}, {2, 24, nullptr}, {0, 0, nullptr}};
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, defs), 0);
    for (const char* v : {"A", "B", "C"}) ASSERT_EQ(Add(&t, 2, v, 7), 0);
    ASSERT_EQ(Add(&t, 1, "K5", 5), 0);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(Find(&t, 2, "B", 7), 0);
        if (round == 1) {  // same leaf, before the cursor
            ASSERT_EQ(Add(&t, 1, "K1", 1), 0);
        }
        ASSERT_EQ(Next(&t, 2), 0) << "round " << round;
        EXPECT_EQ(t.recNo, 7);
        EXPECT_STREQ(reinterpret_cast<const char*>(t.keyBuf), "C") << "round " << round;
        EXPECT_EQ(Next(&t, 2), KS7_ERR_NOT_FOUND);
        ASSERT_EQ(Find(&t, 2, "B", 7), 0);
        if (round == 1) {
            ASSERT_EQ(Del(&t, 1, "K1", 1), 0);
        }
        ASSERT_EQ(Prev(&t, 2), 0);
        EXPECT_STREQ(reinterpret_cast<const char*>(t.keyBuf), "A") << "round " << round;
    }
    ASSERT_EQ(Check(&t), "");
    EXPECT_EQ(KS7_TblClose(&t), 0);
}

// An edit in place of a leaf whose bytes changed since its stamp was taken changes nothing
// and answers "not applied" (positive), so an insert at that place falls back to a descent
// instead of ending with a status.
TEST(Trees, AnEditOfChangedBytesIsRefusedAsNotApplied) {
    TempDirC dir;
    std::string p = dir.Path("E.X01");
    const KS7_INDEXDEF defs[] = {{1, 24, nullptr}, {0, 0, nullptr}};
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, defs), 0);
    ASSERT_EQ(Add(&t, 1, "A", 1), 0);
    ASSERT_EQ(Find(&t, 1, "A", 1), 0);
    const int32_t leaf = t.cursors[1]->leaf;
    const auto peek = [&](uint64_t* stamp) {
        int32_t status = 0;
        const KS7_NODELAYOUT* lay = nullptr;
        // Entries as the tree lays them out: a length byte and that many bytes each.
        const KS7_NODEPARSER parse = [](const KS7_TABLE*, const uint8_t* n, KS7_NODELAYOUT& l) {
            l.count = DecodeI16(n + 14);
            int32_t o = KS7_NODE_HEADER;
            for (int32_t k = 0; k < l.count; ++k) l.off[k] = o, o += n[o] + 1;
            l.off[l.count] = o;
            return 0;
        };
        const uint8_t* bytes = KS7_BlockPeekParsed(&t, leaf, &status, parse, &lay, stamp);
        EXPECT_TRUE(bytes && lay) << status;
        return std::vector<uint8_t>(bytes, bytes + KS7_BLOCK_SIZE);
    };
    uint64_t before = 0, now = 0;
    const std::vector<uint8_t> bytes = peek(&before);
    ASSERT_EQ(KS7_BlockPut(&t, bytes.data(), leaf), 0);   // same bytes, a new stamp
    int edits = 0;
    const KS7_NODEEDIT count = [](uint8_t*, KS7_NODELAYOUT&, void* c) { return ++*static_cast<int*>(c), 0; };
    EXPECT_EQ(KS7_BlockEditParsed(&t, leaf, before, count, &edits), 1);
    EXPECT_EQ(edits, 0);
    peek(&now);
    EXPECT_EQ(KS7_BlockEditParsed(&t, leaf, now, count, &edits), 0);
    EXPECT_EQ(edits, 1);
    ASSERT_EQ(Check(&t), "");
    EXPECT_EQ(KS7_TblClose(&t), 0);
}

// The roots of two trees swapped (each a single leaf, so no parent's separators hold them in
// place): a search or walk of either key reaches the other tree's entries, which is damage
// (-30) that names the file, not a key without entries. A root that is empty in its own place
// and one of the same tree are left alone.
TEST(Trees, RootsOfTwoTreesSwappedAreDamage) {
    TempDirC dir;
    std::string p = dir.Path("R.X01");
    const KS7_INDEXDEF defs[] = {{1, 3, nullptr}, {2, 3, nullptr}, {3, 3, nullptr}, {0, 0, nullptr}};
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, defs), 0);
    ASSERT_EQ(KS7_TblAssignKeyTree(&t, 1, 5), 0);
    ASSERT_EQ(KS7_TblAssignKeyTree(&t, 2, 6), 0);
    ASSERT_EQ(KS7_TblAssignKeyTree(&t, 3, 6), 0);
    for (int32_t i = 1; i <= 20; ++i) {
        ASSERT_EQ(Add(&t, 1, IntKey(i).data(), i), 0);
        ASSERT_EQ(Add(&t, 2, IntKey(100 + i).data(), i), 0);
        ASSERT_EQ(Add(&t, 3, IntKey(200 + i).data(), i), 0);
    }
    const int32_t r1 = int32_t(t.treeRoots[5]), r2 = int32_t(t.treeRoots[6]);
    ASSERT_EQ(t.treeHeights[5], 1);
    ASSERT_EQ(t.treeHeights[6], 1);
    ASSERT_EQ(KS7_TblClose(&t), 0);
    auto f = ReadFile(p);
    std::swap_ranges(f.begin() + 1024 + 1024 * r1, f.begin() + 2048 + 1024 * r1, f.begin() + 1024 + 1024 * r2);
    WriteFile(p, f);
    ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 1, defs), 0);
    for (int32_t k : {1, 2, 3}) {
        SCOPED_TRACE(k);
        KS7_ClearLastDamagedFile();
        const uint32_t before = KS7_DamageCount();
        EXPECT_EQ(First(&t, k), KS7_ERR_NODE);
        EXPECT_EQ(Find(&t, k, IntKey(100 * (k - 1) + 5).data(), 5), KS7_ERR_NODE);
        EXPECT_GT(KS7_DamageCount(), before);
        EXPECT_NE(std::string(KS7_LastDamagedFile()).find("R.X01"), std::string::npos) << KS7_LastDamagedFile();
    }
    ASSERT_EQ(KS7_TblClose(&t), 0);
}

// Records of many parts are written part behind part, leaf by leaf, without a descent per
// part; the tree they leave must be the one the part-by-part inserts leave, byte for byte.
// The same script of inserts (new and replacing, of keyed and record entries, between
// others and behind the last), deletes and rewrites runs once each way into two files.
namespace {

struct PartScriptT {
    std::map<std::pair<int32_t, std::string>, std::string> model;   // (rec, key) -> data
    uint64_t descents = 0;                                          // in the many-part writes
};

int32_t WriteEntry(KS7_TABLE* t, int32_t mode, int32_t k, const std::string& key, int32_t rec,
                   const std::string& data) {
    t->keyNo = k;
    t->keyPtr = key.c_str();
    t->recNo = rec;
    t->dataPtr = const_cast<char*>(data.data());
    t->dataLen = int32_t(data.size());
    return KS7_WriteEntry(t, mode);
}

// Inserts that end as edits of cached or kept nodes (runs of ascending keys put behind a
// leaf's last entry, keys at random places, the separators of splits), among replaces,
// deletes and reopens, under each write mode and with caches small enough that blocks leave
// and come back: after every write each block held with a layout has the offsets that the
// lengths of its entries give, and at the end the table reads back as the model.
TEST(Trees, EditedNodesKeepTheLayoutOfTheirBytes) {
    struct CaseT {
        const char* name;
        int32_t writeMode;
        bool imageEdits;
        uint32_t capacity;   // blocks of the cache
        uint64_t images;     // bytes of the image store
        uint32_t seed;
    };
    const CaseT cases[] = {
        {"mode 0, default cache", 0, true, KS7_CACHE_CAPACITY, KS7_IMAGE_STORE_BYTES, 31},
        {"mode 2, leaves written through", 2, true, KS7_CACHE_CAPACITY, KS7_IMAGE_STORE_BYTES, 32},
        {"mode 3, written through", 3, true, KS7_CACHE_CAPACITY, KS7_IMAGE_STORE_BYTES, 33},
        {"mode 0, tiny cache, edits in images", 0, true, 3, KS7_IMAGE_STORE_BYTES, 34},
        {"mode 0, tiny cache, edits in the cache", 0, false, 3, KS7_IMAGE_STORE_BYTES, 35},
        {"mode 3, tiny cache, no images", 3, true, 2, 0, 36},
        {"mode 2, cache of one block", 2, false, 1, KS7_IMAGE_STORE_BYTES, 37},
    };
    // Every block held with a layout, cached or kept, against the lengths of its entries.
    const auto layoutsHold = [](KS7_TABLE* t) -> std::string {
        for (int32_t b = 0; b < t->blocksUsed; ++b) {
            int32_t at = -1;
            uint64_t stamp = 0;
            const uint8_t* n = KS7_BlockEntryAt(t, b, 0, &at, &stamp);
            if (!n) continue;
            const int32_t count = DecodeI16(n + 14);
            int32_t o = KS7_NODE_HEADER;
            for (int32_t k = 0; k < count; o += n[o] + 1, ++k) {
                if (KS7_BlockEntryAt(t, b, k, &at, &stamp) != n || at != o)
                    return "block " + std::to_string(b) + " entry " + std::to_string(k) + " at " +
                           std::to_string(at) + ", its bytes put it at " + std::to_string(o);
            }
            if (o > KS7_NODE_HEADER + KS7_NODE_SPACE || KS7_BlockEntryAt(t, b, count, &at, &stamp))
                return "block " + std::to_string(b) + ": a layout of other than " + std::to_string(count) + " entries";
        }
        return "";
    };
    const KS7_INDEXDEF defs[] = {{1, 0, nullptr}, {0, 0, nullptr}};
    for (const CaseT& c : cases) {
        TempDirC dir;
        const std::string path = dir.Path("L.X01");
        KS7_BlockCacheSetCapacity(c.capacity);
        KS7_ImageStoreSetBound(c.images);
        KS7_BlockSetImageEdits(c.imageEdits);
        KS7_TABLE t;
        ASSERT_EQ(KS7_TblCreate(&t, path.c_str(), 'E', 1, defs), 0) << c.name;
        ASSERT_EQ(KS7_TblSetWriteMode(&t, c.writeMode), 0) << c.name;
        std::mt19937 g(c.seed);
        std::map<std::pair<std::string, int32_t>, std::string> model;
        uint32_t next = 0;   // the last key of the ascending run
        for (int32_t op = 0; op < 900; ++op) {
            const uint32_t what = g() % 10;
            const uint32_t number = what < 5 ? ++next * 7 : g() % (next * 7 + 50);
            char key[16];
            std::snprintf(key, sizeof key, "K%07u", number);
            const std::string k = std::string(key) + std::string(g() % 40, 'x');
            const int32_t rec = int32_t(g() % 3) + 1;
            std::string data(size_t(g() % 60), '\0');
            for (char& ch : data) ch = char('a' + g() % 26);
            auto it = model.find({k, rec});
            if (what == 9 && !model.empty()) {
                auto victim = model.lower_bound({k, 0});
                if (victim == model.end()) victim = model.begin();
                ASSERT_EQ(Del(&t, 1, victim->first.first.c_str(), victim->first.second), 0) << c.name << " op " << op;
                model.erase(victim);
            } else {
                const int32_t mode = it == model.end() ? (what < 3 ? 3 : 4) : 2;
                ASSERT_EQ(WriteEntry(&t, mode, 1, k, rec, data), 0) << c.name << " op " << op << " mode " << mode;
                model[{k, rec}] = data;
            }
            ASSERT_EQ(layoutsHold(&t), "") << c.name << " op " << op;
            if (op % 300 == 299) {
                ASSERT_EQ(Check(&t), "") << c.name << " op " << op;
                ASSERT_EQ(KS7_TblClose(&t), 0) << c.name;
                ASSERT_EQ(KS7_TblOpen(&t, path.c_str(), 'E', 2, defs), 0) << c.name;
                ASSERT_EQ(KS7_TblSetWriteMode(&t, c.writeMode), 0) << c.name;
            }
        }
        ASSERT_EQ(Check(&t), "") << c.name;
        std::vector<uint8_t> buf(256);
        auto it = model.begin();
        for (int32_t r = First(&t, 1, buf.data(), int32_t(buf.size())); r == 0;
             r = Next(&t, 1, buf.data(), int32_t(buf.size())), ++it) {
            ASSERT_NE(it, model.end()) << c.name;
            ASSERT_STREQ(reinterpret_cast<const char*>(t.keyBuf), it->first.first.c_str()) << c.name;
            ASSERT_EQ(t.recNo, it->first.second) << c.name;
            ASSERT_EQ(std::string(buf.begin(), buf.begin() + t.dataLen), it->second) << c.name;
        }
        EXPECT_EQ(it, model.end()) << c.name;
        EXPECT_GT(model.size(), 500u) << c.name;
        EXPECT_EQ(KS7_TblClose(&t), 0) << c.name;
    }
    KS7_BlockCacheSetCapacity(KS7_CACHE_CAPACITY);
    KS7_ImageStoreSetBound(KS7_IMAGE_STORE_BYTES);
    KS7_BlockSetImageEdits(true);
}

// A new table of key 1 texts at path in write mode 0, whose long records go in part by
// part (KS7_SetPartByPartWrites) or not.
void CreateInModeZero(KS7_TABLE& t, const std::string& path, bool partByPart) {
    KS7_SetPartByPartWrites(partByPart);
    static const KS7_INDEXDEF defs[] = {{1, 0, nullptr}, {0, 0, nullptr}};
    ASSERT_EQ(KS7_TblCreate(&t, path.c_str(), 'E', 1, defs), 0);
    ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
}

// n lower-case letters drawn from g.
std::string Letters(std::mt19937& g, size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = char('a' + g() % 26);
    return s;
}

void RunPartScript(const std::string& path, bool partByPart, PartScriptT& out) {
    KS7_TABLE t;
    ASSERT_NO_FATAL_FAILURE(CreateInModeZero(t, path, partByPart));
    std::mt19937 g(146);
    auto bytes = [&g](size_t n) { return Letters(g, n); };
    // Sizes around the part size (243 bytes beside the empty key of records) and a leaf's
    // four parts, up to the most parts a record may have.
    const int32_t sizes[] = {244, 486, 487, 729, 972, 973, 1216, 2000, 4861, 7290, 29573, 243 * 128};
    auto write = [&](int32_t mode, int32_t k, const std::string& key, int32_t rec, std::string data) {
        const uint64_t before = KS7_TreeCounters().descents;
        ASSERT_EQ(WriteEntry(&t, mode, k, key, rec, data), 0) << "mode " << mode << " rec " << rec;
        if (data.size() > 243) out.descents += KS7_TreeCounters().descents - before;
        out.model[{rec, k == 19 ? std::string() : key}] = std::move(data);
    };
    // Small records in no order, then many-part ones among them, behind them and replacing.
    for (int32_t i = 0; i < 700; ++i) {
        const int32_t rec = int32_t(g() % 3000) * 2 + 2;
        if (!out.model.count({rec, ""})) write(4, 19, "", rec, bytes(10 + g() % 200));
        const std::string key = "k" + std::to_string(g() % 5000);
        if (i % 3 == 0 && !out.model.count({rec, key})) write(4, 1, key, rec, bytes(g() % 100));
    }
    for (int32_t round = 0; round < 3; ++round) {
        for (int32_t i = 0; i < 30; ++i) {
            const int32_t size = sizes[g() % std::size(sizes)];
            const int32_t odd = int32_t(g() % 3000) * 2 + 1;   // between the small ones
            if (!out.model.count({odd, ""})) write(i % 5 == 0 ? 3 : 4, 19, "", odd, bytes(size_t(size)));
            write(2, 19, "", 6001 + round * 100 + i, bytes(size_t(size)));   // behind the last
            if (i % 4 == 0) write(4, 1, "m" + std::to_string(round * 100 + i), odd, bytes(size_t(size) % 5000));
        }
        // Replace some of the records with other sizes, delete others.
        std::vector<std::pair<int32_t, std::string>> keys;
        for (const auto& [id, data] : out.model)
            if (id.second.empty()) keys.push_back(id);
        for (size_t i = 0; i < keys.size(); i += 7) {
            const int32_t rec = keys[i].first;
            write(1, 19, "", rec, bytes(size_t(std::min(sizes[g() % std::size(sizes)] + int32_t(g() % 3) - 1, 243 * 128))));
        }
        for (size_t i = 3; i < keys.size(); i += 5) {
            ASSERT_EQ(Del(&t, 19, "", keys[i].first), 0);
            out.model.erase(keys[i]);
        }
        ASSERT_EQ(Check(&t), "") << "round " << round;
    }
    // Every record reads back.
    std::vector<uint8_t> buf(243 * 128);
    for (const auto& [id, data] : out.model) {
        const int32_t k = id.second.empty() ? 19 : 1;
        ASSERT_EQ(Find(&t, k, id.second.c_str(), id.first, buf.data(), int32_t(buf.size())), 0);
        ASSERT_EQ(std::string(buf.begin(), buf.begin() + t.dataLen), data) << "rec " << id.first;
    }
    ASSERT_EQ(KS7_TblClose(&t), 0);
    KS7_SetPartByPartWrites(false);
}

}  // namespace

TEST(Trees, PartsBehindPartsLeaveThePartByPartBytes) {
    TempDirC dir;
    PartScriptT oneByOne, behind;
    ASSERT_NO_FATAL_FAILURE(RunPartScript(dir.Path("A.X01"), true, oneByOne));
    ASSERT_NO_FATAL_FAILURE(RunPartScript(dir.Path("B.X01"), false, behind));
    EXPECT_EQ(oneByOne.model, behind.model);
    const std::vector<uint8_t> a = ReadFile(dir.Path("A.X01")), b = ReadFile(dir.Path("B.X01"));
    ASSERT_EQ(a.size(), b.size());
    size_t first = 0;
    while (first < a.size() && a[first] == b[first]) ++first;
    EXPECT_EQ(first, a.size()) << "first byte that differs: block " << (first / 1024) - 1;
    // The parts after the first go in without their own descents.
    EXPECT_LT(behind.descents * 5, oneByOne.descents) << behind.descents << " vs " << oneByOne.descents;
}

// Records of many parts, each behind the last, written into new tables in write mode 0 (as
// a bulk save writes its sets), each table after the one before was closed and let its
// images go: a table's blocks keep their images in a row in memory, in the order of their
// pages, and its close writes the pages from a few long runs of that memory instead of one a
// page (counted as the parts of its writes; the blocks of the tree above the records' leaves
// break the runs). Each file reads back its model after a reopen.
TEST(Trees, ManyPartRecordsReachTheFileInFewParts) {
    struct CaseT {
        const char* what;
        int32_t records, size;
        double pagesPerPart;   // at least
    };
    const CaseT cases[] = {{"the first table", 24, 29573, 4},
                           {"one after a closed one", 24, 29573, 4},
                           {"records of 4861 bytes after", 120, 4861, 1.5}};
    TempDirC dir;
    std::mt19937 g(23);
    static const KS7_INDEXDEF defs[] = {{1, 0, nullptr}, {0, 0, nullptr}};
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.Path(std::string(c.what).substr(0, 3) + ".X01");
        KS7_TABLE t;
        ASSERT_NO_FATAL_FAILURE(CreateInModeZero(t, path, false));
        std::map<int32_t, std::string> model;
        for (int32_t rec = 1; rec <= c.records; ++rec) {
            model[rec] = Letters(g, size_t(c.size));
            ASSERT_EQ(WriteEntry(&t, 2, 19, "", rec, model[rec]), 0) << rec;
        }
        const size_t pages = KS7_IoPendingPages(&t);
        ASSERT_GT(pages, size_t(c.records) * size_t(c.size) / KS7_BLOCK_SIZE);
        const KS7_IOSTATS io0 = KS7_IoStats();
        ASSERT_EQ(KS7_TblClose(&t), 0);
        const uint64_t parts = KS7_IoStats().fileWriteParts - io0.fileWriteParts;
        EXPECT_LE(double(parts) * c.pagesPerPart, double(pages)) << parts << " parts for " << pages << " pages";
        ASSERT_EQ(KS7_TblOpen(&t, path.c_str(), 'E', 2, defs), 0);
        std::vector<uint8_t> buf(size_t(c.size));
        for (const auto& [rec, data] : model) {
            ASSERT_EQ(Find(&t, 19, "", rec, buf.data(), int32_t(buf.size())), 0) << rec;
            ASSERT_EQ(std::string(buf.begin(), buf.begin() + t.dataLen), data) << rec;
        }
        EXPECT_EQ(Check(&t), "");
        ASSERT_EQ(KS7_TblClose(&t), 0);
    }
}

namespace {

// While non-zero, the size the files of the process may reach: the write step after the one
// that brought g_cutPath's file to it lifts the limit (the system had cut that write short).
rlim_t g_cutAt = 0;
std::string g_cutPath;
void LiftTheLimitOnceReached(uint64_t) {
    struct stat st;
    if (g_cutAt == 0 || ::stat(g_cutPath.c_str(), &st) != 0 || rlim_t(st.st_size) < g_cutAt) return;
    const struct rlimit lim = {RLIM_INFINITY, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &lim) == 0) g_cutAt = 0;
}

// A new table in write mode 0 at path holding `records` records of 29573 bytes drawn from
// seed 61, left open with its pages pending. 0 or the first failure.
int32_t WriteLongRecords(KS7_TABLE& t, const std::string& path, int32_t records) {
    static const KS7_INDEXDEF defs[] = {{1, 0, nullptr}, {0, 0, nullptr}};
    if (int32_t r = KS7_TblCreate(&t, path.c_str(), 'E', 1, defs); r != 0) return r;
    if (int32_t r = KS7_TblSetWriteMode(&t, 0); r != 0) return r;
    std::mt19937 g(61);
    for (int32_t rec = 1; rec <= records; ++rec)
        if (int32_t r = WriteEntry(&t, 2, 19, "", rec, Letters(g, 29573)); r != 0) return r;
    return 0;
}

}  // namespace

// The close of a bulk write whose writes the system cuts short (a limit on the file's size
// that falls inside a page, at a page's end, inside a long run of pages taken from memory as
// one part, at the end of a write of the most pages a write takes). Lifted before the next
// write step, the write goes on from the byte where it stopped and the file holds the bytes
// of a close never cut. Kept, the close fails and the file holds the close's bytes up to the
// limit and none beyond it.
TEST(Trees, AClosesWritesCutShortGoOnFromWhereTheyStopped) {
    TempDirC dir;
    const int32_t records = 40;   // more pages than one write takes
    KS7_SetPartByPartWrites(false);
    // A fresh image store, whatever the tests before left in it: the pages lent to its images
    // lie in a row only while its slots are taken in order.
    KS7_ImageStoreSetBound(0);
    KS7_ImageStoreSetBound(KS7_IMAGE_STORE_BYTES);
    const std::string refPath = dir.Path("R.X01");
    KS7_TABLE ref;
    ASSERT_EQ(WriteLongRecords(ref, refPath, records), 0);
    const size_t pages = KS7_IoPendingPages(&ref);
    ASSERT_GT(pages, size_t(IOV_MAX));
    const rlim_t open = rlim_t(ReadFile(refPath).size());
    const KS7_IOSTATS io0 = KS7_IoStats();
    ASSERT_EQ(KS7_TblClose(&ref), 0);
    // The cuts below fall inside parts of several pages.
    ASSERT_LE((KS7_IoStats().fileWriteParts - io0.fileWriteParts) * 4, pages);
    const std::vector<uint8_t> whole = ReadFile(refPath), wholeTable = TableBytes(refPath);
    const rlim_t end = rlim_t(whole.size());
    // The first write ends after IOV_MAX pages from the header's or from the first block's.
    const rlim_t firstWriteEnd = rlim_t(IOV_MAX) * KS7_BLOCK_SIZE;
    ASSERT_GT(end, firstWriteEnd + KS7_BLOCK_SIZE);
    std::vector<rlim_t> limits = {open + 1, open + 1023, open + 1024, open + 1025, open + 20 * 1024, end - 1};
    for (const rlim_t at : {firstWriteEnd, firstWriteEnd + KS7_BLOCK_SIZE})
        for (const int by : {-1, 0, 1}) limits.push_back(rlim_t(int64_t(at) + by));
    // Lifted, also at cuts spread over the whole close.
    std::vector<rlim_t> spread = limits;
    for (rlim_t at = open + 611; at < end; at += 37 * 1024 + 389) spread.push_back(at);
    for (const bool lift : {true, false}) {
        for (const rlim_t limit : lift ? spread : limits) {
            SCOPED_TRACE(testing::Message() << (lift ? "lifted" : "kept") << ", files limited to " << limit);
            const std::string path = dir.Path("C.X01");
            std::remove(path.c_str());
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::signal(SIGXFSZ, SIG_IGN);
                KS7_TABLE t;
                if (WriteLongRecords(t, path, records) != 0) ::_exit(5);
                g_cutPath = path;
                g_cutAt = limit;
                const struct rlimit lim = {limit, RLIM_INFINITY};
                if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(4);
                if (lift) KS7_IoSetEventHook(LiftTheLimitOnceReached);
                const int32_t r = KS7_TblClose(&t);
                // 0: closed after the limit was reached and lifted; 1: closed, the limit never
                // reached; 3: the close failed.
                ::_exit(r != 0 ? 3 : g_cutAt == 0 ? 0 : 1);
            }
            int st = 0;
            ASSERT_EQ(::waitpid(pid, &st, 0), pid);
            ASSERT_TRUE(WIFEXITED(st)) << st;
            if (lift) {
                ASSERT_EQ(WEXITSTATUS(st), 0);
                EXPECT_TRUE(TableBytes(path) == wholeTable);
            } else {
                ASSERT_EQ(WEXITSTATUS(st), 3);
                const std::vector<uint8_t> cut = ReadFile(path);
                ASSERT_EQ(cut.size(), size_t(limit));
                EXPECT_TRUE(std::equal(cut.begin() + ptrdiff_t(open), cut.end(), whole.begin() + ptrdiff_t(open)));
            }
        }
    }
}

// The same comparison in trees of long keys, a few entries to a node, that grow several
// levels while one record is written (its leaf's, its parent's and the root's splits), with
// a block cache of a few blocks or of one, which drops the leaf and its parent between the
// parts (and an image store that keeps nothing, so a block comes back from the file with a
// new stamp), with keys in natural order, and with unchecked inserts (mode 3) of entries
// that exist, which leave equal entries side by side: the checker, which wants a strict
// order, then does not run, and a later write may take them for damage (both ways then stop
// at the same write). Every record without such duplicates reads back.
namespace {

struct DeepCaseT {
    const char* name;
    uint8_t keyType;
    int32_t padding;     // bytes of a key beyond its number: a node's fan-out follows
    uint32_t capacity;   // blocks of the cache
    uint64_t images;     // bytes of the image store
    bool duplicates;     // mode 3 writes entries that exist
    int32_t ops;
    uint32_t seed;
};

struct DeepRunT {
    std::vector<uint8_t> bytes;
    int32_t height = 0;
    int32_t failedAt = -1;   // the write that answered damage, duplicates only
};

void RunDeepScript(const std::string& path, const DeepCaseT& c, bool partByPart, DeepRunT& out) {
    KS7_SetPartByPartWrites(partByPart);
    KS7_BlockCacheSetCapacity(c.capacity);
    KS7_ImageStoreSetBound(c.images);
    const KS7_INDEXDEF defs[] = {{1, c.keyType, nullptr}, {0, 0, nullptr}};
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreate(&t, path.c_str(), 'E', 1, defs), 0);
    ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
    std::mt19937 g(c.seed);
    auto bytes = [&g](size_t n) {
        std::string s(n, '\0');
        for (char& ch : s) ch = char('a' + g() % 26);
        return s;
    };
    struct ValueT {
        std::string data;
        bool dup = false;
    };
    std::map<std::pair<uint32_t, int32_t>, ValueT> model;   // (key number, rec)
    const char* phase = partByPart ? " part by part" : " behind";
    for (int32_t op = 0; op < c.ops; ++op) {
        const uint32_t number = g() % 97;
        const std::string k = "P" + std::to_string(number) + std::string(size_t(c.padding), 'x');
        const int32_t rec = int32_t(g() % 40) + 1;
        const int32_t per = 244 - int32_t(k.size() + 1);
        const int32_t sizes[] = {0, 1, per - 1, per, per + 1, 2 * per, 4 * per + 1, 9 * per, 30 * per - 1, 128 * per};
        const std::string data = bytes(size_t(g() % 3 == 0 ? int32_t(g() % (20 * per)) : sizes[g() % std::size(sizes)]));
        const uint32_t what = g() % 10;
        auto it = model.find({number, rec});
        if (what < 2 && it != model.end()) {
            ASSERT_EQ(Del(&t, 1, k.c_str(), rec), 0) << c.name << phase << " op " << op;
            if (!it->second.dup) model.erase(it);
            continue;
        }
        const int32_t mode = what < 4 && (c.duplicates || it == model.end()) ? 3 : it == model.end() ? 4 : 2;
        const int32_t r = WriteEntry(&t, mode, 1, k, rec, data);
        if (c.duplicates && r != 0) {
            out.failedAt = op;   // equal entries may read as damage further on: both runs stop alike
            break;
        }
        ASSERT_EQ(r, 0) << c.name << phase << " op " << op << " mode " << mode;
        ValueT& v = model[{number, rec}];
        v.dup = v.dup || (mode == 3 && it != model.end());
        v.data = data;
        if (!c.duplicates && op % 50 == 49) ASSERT_EQ(Check(&t), "") << c.name << phase << " op " << op;
    }
    if (!c.duplicates) ASSERT_EQ(Check(&t), "") << c.name << phase;
    std::vector<uint8_t> buf(256 * 128);
    for (const auto& [id, v] : model) {
        if (v.dup || out.failedAt >= 0) continue;
        const std::string k = "P" + std::to_string(id.first) + std::string(size_t(c.padding), 'x');
        ASSERT_EQ(Find(&t, 1, k.c_str(), id.second, buf.data(), int32_t(buf.size())), 0) << c.name << phase;
        ASSERT_EQ(std::string(buf.begin(), buf.begin() + t.dataLen), v.data) << c.name << phase << " " << k;
    }
    const int32_t tree = KS7_TreeOfKey(&t, 1);
    out.height = tree == 0 ? t.treeHeight : t.treeHeights[tree];
    ASSERT_EQ(KS7_TblClose(&t), 0);
    out.bytes = ReadFile(path);
}

// Every record of the model reads back by key 19 as the model holds it; then the table is
// closed and its file's bytes are put in bytes.
void ReadBackAndClose(KS7_TABLE& t, const std::map<int32_t, std::string>& model, const std::string& path,
                      std::vector<uint8_t>& bytes) {
    size_t longest = 0;
    for (const auto& [rec, data] : model) longest = std::max(longest, data.size());
    std::vector<uint8_t> buf(longest + 1);
    for (const auto& [rec, data] : model) {
        ASSERT_EQ(Find(&t, 19, "", rec, buf.data(), int32_t(buf.size())), 0) << rec;
        ASSERT_EQ(std::string(buf.begin(), buf.begin() + t.dataLen), data) << rec;
    }
    ASSERT_EQ(KS7_TblClose(&t), 0);
    bytes = ReadFile(path);
}

}  // namespace

TEST(Trees, PartsBehindPartsInDeepTreesWithATinyCache) {
    const DeepCaseT cases[] = {
        {"long keys, tiny cache, no images", 0, 170, 4, 0, false, 120, 1461},
        {"long keys, tiny cache", 0, 200, 5, KS7_IMAGE_STORE_BYTES, false, 120, 1462},
        {"natural keys, tiny cache, no images", 24, 120, 4, 0, false, 120, 1463},
        {"duplicates, tiny cache, no images", 0, 150, 4, 0, true, 120, 1464},
        {"long keys, cache of one block, no images", 0, 170, 1, 0, false, 120, 1466},
        {"short keys, default cache", 0, 0, KS7_CACHE_CAPACITY, KS7_IMAGE_STORE_BYTES, false, 120, 1465},
    };
    for (const DeepCaseT& c : cases) {
        TempDirC dir;
        DeepRunT oneByOne, behind;
        RunDeepScript(dir.Path("A.X01"), c, true, oneByOne);
        RunDeepScript(dir.Path("B.X01"), c, false, behind);
        KS7_SetPartByPartWrites(false);
        KS7_BlockCacheSetCapacity(KS7_CACHE_CAPACITY);
        KS7_ImageStoreSetBound(KS7_IMAGE_STORE_BYTES);
        if (HasFatalFailure()) return;
        if (c.padding >= 120) EXPECT_GE(oneByOne.height, 5) << c.name;
        EXPECT_EQ(oneByOne.failedAt, behind.failedAt) << c.name;
        ASSERT_EQ(oneByOne.bytes.size(), behind.bytes.size()) << c.name;
        size_t first = 0;
        while (first < behind.bytes.size() && oneByOne.bytes[first] == behind.bytes[first]) ++first;
        EXPECT_EQ(first, behind.bytes.size()) << c.name << ": first byte that differs in block " << int64_t(first / 1024) - 1;
    }
}
// A record written again into the leaves its parts had, which are empty now but for an
// entry before it: the leaf fills before the part that its separator names, so that part
// goes in with the leaf's split through the path recorded, while peeking the parent (a
// cache of one block) drops the leaf the part goes into.
TEST(Trees, PartsBehindPartsSplitALeafDroppedByItsParent) {
    const std::string key = "K" + std::string(169, 'x');   // 171 bytes with its end: 4 parts a leaf
    const int32_t per = 244 - int32_t(key.size() + 1);
    std::mt19937 g(1466);
    auto bytes = [&g](size_t n) {
        std::string s(n, '\0');
        for (char& ch : s) ch = char('a' + g() % 26);
        return s;
    };
    const std::string a = bytes(size_t(24 * per)), b = bytes(size_t(per));
    std::vector<uint8_t> files[2];
    for (const bool partByPart : {true, false}) {
        TempDirC dir;
        KS7_SetPartByPartWrites(partByPart);
        KS7_BlockCacheSetCapacity(1);
        KS7_ImageStoreSetBound(0);
        const KS7_INDEXDEF defs[] = {{1, 0, nullptr}, {0, 0, nullptr}};
        KS7_TABLE t;
        ASSERT_EQ(KS7_TblCreate(&t, dir.Path("A.X01").c_str(), 'E', 1, defs), 0);
        ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
        EXPECT_EQ(WriteEntry(&t, 4, 1, key, 10, a), 0);   // six full leaves under the root
        EXPECT_EQ(t.treeHeight, 2);
        EXPECT_EQ(Del(&t, 1, key.c_str(), 10), 0);
        EXPECT_EQ(WriteEntry(&t, 4, 1, key, 9, b), 0);
        EXPECT_EQ(WriteEntry(&t, 4, 1, key, 10, a), 0);
        EXPECT_EQ(Check(&t), "");
        std::vector<uint8_t> buf(a.size());
        EXPECT_EQ(Find(&t, 1, key.c_str(), 10, buf.data(), int32_t(buf.size())), 0);
        EXPECT_EQ(std::string(buf.begin(), buf.end()), a);
        EXPECT_EQ(KS7_TblClose(&t), 0);
        files[partByPart ? 0 : 1] = ReadFile(dir.Path("A.X01"));
    }
    KS7_SetPartByPartWrites(false);
    KS7_BlockCacheSetCapacity(KS7_CACHE_CAPACITY);
    KS7_ImageStoreSetBound(KS7_IMAGE_STORE_BYTES);
    EXPECT_TRUE(files[0] == files[1]);
}

// Long records written over short ones among many others, as the save of a set collection
// rewrites the empty record that it reserved: in write mode 0 the leaf that takes a record's
// parts is held from part to part, so that each leaf the record fills reaches the cache once,
// and the file holds the bytes that part-by-part writes leave.
TEST(Trees, PartsOfALongRecordReachTheCacheOnceALeaf) {
    constexpr int32_t kLong = 29573, kParts = (kLong + 242) / 243;   // 243 data bytes a part
    constexpr int32_t kRewrites = 6;
    struct RunT {
        std::vector<uint8_t> bytes;
        uint64_t changes = 0, held = 0, descents = 0;
        int32_t blocks = 0;
    } runs[2];
    for (const bool partByPart : {true, false}) {
        TempDirC dir;
        const std::string path = dir.Path("A.X01");
        RunT& run = runs[partByPart ? 0 : 1];
        KS7_TABLE t;
        ASSERT_NO_FATAL_FAILURE(CreateInModeZero(t, path, partByPart));
        std::mt19937 g(147);
        auto bytes = [&g](size_t n) { return Letters(g, n); };
        for (int32_t rec = 1; rec <= 600; ++rec) ASSERT_EQ(WriteEntry(&t, 4, 19, "", rec, bytes(6 + g() % 30)), 0);
        std::map<int32_t, std::string> model;
        const uint64_t changes = t.blockChanges, held = KS7_TreeCounters().heldParts;
        const uint64_t descents = KS7_TreeCounters().descents;
        const int32_t blocks = t.blocksUsed;
        for (int32_t i = 0; i < kRewrites; ++i) {
            const int32_t rec = 100 + 37 * i;
            model[rec] = bytes(kLong);
            ASSERT_EQ(WriteEntry(&t, 1, 19, "", rec, model[rec]), 0) << rec;
        }
        run.changes = t.blockChanges - changes;
        run.held = KS7_TreeCounters().heldParts - held;
        run.descents = KS7_TreeCounters().descents - descents;
        run.blocks = t.blocksUsed - blocks;
        ASSERT_EQ(Check(&t), "");
        std::vector<uint8_t> buf(kLong);
        for (const auto& [rec, data] : model) {
            ASSERT_EQ(Find(&t, 19, "", rec, buf.data(), int32_t(buf.size())), 0) << rec;
            EXPECT_EQ(std::string(buf.begin(), buf.begin() + t.dataLen), data) << rec;
        }
        ASSERT_EQ(KS7_TblClose(&t), 0);
        run.bytes = ReadFile(path);
    }
    KS7_SetPartByPartWrites(false);
    EXPECT_TRUE(runs[0].bytes == runs[1].bytes);
    EXPECT_EQ(runs[0].blocks, runs[1].blocks);
    // The parts after the first few of each record go into the held leaf.
    EXPECT_GE(runs[1].held, uint64_t(kRewrites * (kParts - 3))) << runs[1].held;
    // A new block costs its one put (or the write of its image), the write-back that its
    // entry into the cache may evict and the separator its parent takes; the left link of
    // the block behind a record's leaves is set once a record: at most 3 block writes (909
    // for these 377 blocks; 1,247 when each split sets it), where putting each part into the
    // cache as it goes in costs about 6 (2,290).
    EXPECT_LE(runs[1].changes, 3 * uint64_t(runs[1].blocks)) << runs[1].changes << " for " << runs[1].blocks;
    EXPECT_LT(runs[1].descents * 10, runs[0].descents) << runs[1].descents << " vs " << runs[0].descents;
}

// Long records written over short ones in a tree whose leaves' parents fill and split as the
// records' parts go in: a split of the parent outdates the path to the held leaf, and the
// part that splits that leaf next finds it anew by the one descent its insert makes, so that
// the run goes on to the record's last part. The parts after a record's first are held, a
// tenth of part-by-part writes' descents is made, and the file holds the bytes that
// part-by-part writes leave.
TEST(Trees, HeldRunGoesOnPastSplitsOfTheLeavesParent) {
    constexpr int32_t kLong = 29573, kParts = (kLong + 242) / 243;   // 243 data bytes a part
    constexpr int32_t kRewrites = 12;
    std::vector<uint8_t> bytes[2];
    uint64_t held[2] = {}, descents[2] = {};
    int32_t height[2] = {};
    for (const bool partByPart : {true, false}) {
        TempDirC dir;
        const std::string path = dir.Path("A.X01");
        const int k = partByPart ? 0 : 1;
        KS7_TABLE t;
        ASSERT_NO_FATAL_FAILURE(CreateInModeZero(t, path, partByPart));
        std::mt19937 g(163);
        for (int32_t rec = 1; rec <= 600; ++rec) ASSERT_EQ(WriteEntry(&t, 4, 19, "", rec, Letters(g, 6 + g() % 30)), 0);
        const uint64_t heldBefore = KS7_TreeCounters().heldParts, descentsBefore = KS7_TreeCounters().descents;
        std::map<int32_t, std::string> model;
        for (int32_t i = 0; i < kRewrites; ++i) {
            const int32_t rec = 100 + 37 * i;
            model[rec] = Letters(g, kLong);
            ASSERT_EQ(WriteEntry(&t, 1, 19, "", rec, model[rec]), 0) << rec;
        }
        held[k] = KS7_TreeCounters().heldParts - heldBefore;
        descents[k] = KS7_TreeCounters().descents - descentsBefore;
        height[k] = t.treeHeight;
        ASSERT_EQ(Check(&t), "");
        ASSERT_NO_FATAL_FAILURE(ReadBackAndClose(t, model, path, bytes[k]));
    }
    KS7_SetPartByPartWrites(false);
    EXPECT_TRUE(bytes[0] == bytes[1]);
    EXPECT_EQ(height[1], 3);   // the parents split, and the root above them
    // Of the parts after each record's first, at most a few are not held (28 of 1,452 when
    // the part after each split of a parent goes to the general insert).
    const uint64_t parts = uint64_t(kRewrites) * (kParts - 1);
    EXPECT_LE(held[1], parts);
    EXPECT_LE(parts - held[1], uint64_t(kRewrites / 4)) << held[1] << " of " << parts;
    EXPECT_LT(descents[1] * 10, descents[0]) << descents[1] << " vs " << descents[0];
}

// Long records written over short ones and between them in the shapes a held run meets:
// the first split cut among the entries before the record, runs of splits whose separators
// fill their parent until it splits (and the root grows), long neighbours in the leaf behind
// the record, the last record of the tree, records of a few parts; then seeded layouts of
// every kind (where the cuts fall among the held entries, the parts kept apart and the
// entries behind). Each case runs part by part and held; the two files hold the same bytes,
// the tree checks, and every record reads back as the model has it.
TEST(Trees, HeldRunsOfLongRecordsWriteWhatPartByPartWritesWrite) {
    struct CaseT {
        std::string name;
        int32_t shortRecords, shortMin, shortSpread;   // records gap, 2 gap, ... of these lengths
        int32_t longMin, longSpread;                    // the lengths of the records written
        int32_t first, step, rewrites;                  // the records written, in this order
        int held;                                       // the held run takes parts: 1, never 0, -1 either
        int32_t gap = 1;                                // new records (mode 4) lie between the short ones
        uint32_t seed = 151;
    };
    std::vector<CaseT> cases = {
        {"middle, short neighbours", 600, 6, 30, 29000, 900, 100, 37, 6, 1},
        {"ascending, parents split", 80, 10, 10, 29900, 100, 2, 1, 40, 1},
        {"descending", 80, 10, 10, 20000, 9000, 70, -1, 30, 1},
        {"long neighbours", 300, 150, 90, 15000, 5000, 20, 11, 20, 1},
        {"few parts", 400, 6, 30, 500, 1500, 3, 7, 50, 1},
        {"the last record", 50, 6, 30, 29000, 900, 50, 1, 1, 0},
        {"new records between", 200, 6, 40, 3000, 20000, 3, 2, 60, 1, 2},
    };
    std::mt19937 pick(152);
    const auto in = [&pick](int32_t lo, int32_t hi) { return lo + int32_t(pick() % uint32_t(hi - lo + 1)); };
    for (int32_t i = 0; i < 24; ++i) {
        CaseT c{"seeded " + std::to_string(i), in(20, 700), in(1, 220), in(0, 120), in(250, 25000), in(0, 4000),
                0, 0, in(1, 25), -1, in(1, 3), uint32_t(1000 + i)};
        const int32_t last = c.shortRecords * c.gap;
        c.step = in(-9, 9);
        if (c.step == 0) c.step = 1;
        const int32_t span = (c.rewrites - 1) * std::abs(c.step);
        c.first = c.step > 0 ? in(1, std::max(1, last - span)) : in(std::min(last, span + 1), last);
        cases.push_back(c);
    }
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes[2];
        int32_t blocks[2] = {};
        uint64_t held[2] = {};
        for (const bool partByPart : {true, false}) {
            TempDirC dir;
            const std::string path = dir.Path("A.X01");
            KS7_TABLE t;
            ASSERT_NO_FATAL_FAILURE(CreateInModeZero(t, path, partByPart));
            std::mt19937 g(c.seed);
            auto text = [&g](int32_t min, int32_t spread) {
                const size_t n = size_t(min + int32_t(g() % uint32_t(spread + 1)));
                return Letters(g, n);
            };
            std::map<int32_t, std::string> model;
            for (int32_t rec = c.gap; rec <= c.shortRecords * c.gap; rec += c.gap) {
                model[rec] = text(c.shortMin, c.shortSpread);
                ASSERT_EQ(WriteEntry(&t, 4, 19, "", rec, model[rec]), 0) << rec;
            }
            const uint64_t heldBefore = KS7_TreeCounters().heldParts;
            const int32_t used = t.blocksUsed;
            for (int32_t i = 0, rec = c.first; i < c.rewrites && rec >= 1; ++i, rec += c.step) {
                const int32_t mode = model.count(rec) ? 1 : 4;
                model[rec] = text(c.longMin, c.longSpread);
                ASSERT_EQ(WriteEntry(&t, mode, 19, "", rec, model[rec]), 0) << rec;
            }
            const int k = partByPart ? 0 : 1;
            held[k] = KS7_TreeCounters().heldParts - heldBefore;
            blocks[k] = t.blocksUsed - used;
            ASSERT_EQ(Check(&t), "");
            ASSERT_NO_FATAL_FAILURE(ReadBackAndClose(t, model, path, bytes[k]));
        }
        KS7_SetPartByPartWrites(false);
        EXPECT_TRUE(bytes[0] == bytes[1]);
        EXPECT_EQ(blocks[0], blocks[1]);
        EXPECT_EQ(held[0], 0u);
        if (c.held == 1)
            EXPECT_GT(held[1], uint64_t(c.rewrites)) << held[1];
        else if (c.held == 0)
            EXPECT_EQ(held[1], 0u);
    }
}

// Long records written again as records of more parts, of fewer and of one, and new long
// records put between them, over short ones in trees of two, three and four levels, whose
// leaves' parents and root split while the parts go in (a held run's path then outdated
// by a split above its leaf). Part by part and held, the files hold the same bytes, the
// tree checks, and every record reads back as the model has it.
TEST(Trees, RewrittenLongRecordsOfMoreOrFewerPartsWriteWhatPartByPartWritesWrite) {
    struct CaseT {
        const char* name;
        int32_t shortRecords, longRecords, rounds, height;   // height: the tree's at the end
    };
    const CaseT cases[] = {
        {"two levels, the root splits", 40, 4, 3, 3},
        {"three levels", 600, 12, 3, 3},
        {"four levels", 3000, 150, 2, 4},
    };
    // The lengths a record takes in turn: many parts, more, fewer, one, many again.
    const int32_t lengths[] = {29573, 31000, 9000, 40, 21000};
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes[2];
        int32_t height[2] = {};
        for (const bool partByPart : {true, false}) {
            TempDirC dir;
            const std::string path = dir.Path("A.X01");
            const int k = partByPart ? 0 : 1;
            KS7_TABLE t;
            ASSERT_NO_FATAL_FAILURE(CreateInModeZero(t, path, partByPart));
            std::mt19937 g(171);
            std::map<int32_t, std::string> model;
            // Short records at even numbers; the long ones among them, new ones at odd numbers.
            for (int32_t rec = 2; rec <= 2 * c.shortRecords; rec += 2) {
                model[rec] = Letters(g, 6 + g() % 30);
                ASSERT_EQ(WriteEntry(&t, 4, 19, "", rec, model[rec]), 0) << rec;
            }
            const int32_t step = std::max(2, 2 * c.shortRecords / c.longRecords) & ~1;
            for (int32_t round = 0; round < c.rounds; ++round) {
                for (int32_t i = 0; i < c.longRecords; ++i) {
                    const int32_t rec = 2 + step * i + (round % 2 == 1 && i % 3 == 0 ? 1 : 0);
                    const int32_t len = lengths[size_t(round + i) % std::size(lengths)];
                    const int32_t mode = model.count(rec) ? 1 : 4;
                    model[rec] = Letters(g, size_t(len));
                    ASSERT_EQ(WriteEntry(&t, mode, 19, "", rec, model[rec]), 0) << rec << " round " << round;
                }
                ASSERT_EQ(Check(&t), "") << "round " << round;
            }
            height[k] = t.treeHeight;
            ASSERT_NO_FATAL_FAILURE(ReadBackAndClose(t, model, path, bytes[k]));
        }
        KS7_SetPartByPartWrites(false);
        EXPECT_TRUE(bytes[0] == bytes[1]);
        EXPECT_EQ(height[0], c.height);
        EXPECT_EQ(height[1], c.height);
    }
}

// A writer of long records over short ones, whose held runs go on past splits of their
// leaves' parents, killed at each of its I/O calls (the close's writes and syncs among
// them): a fresh reader finds the bytes that the same writer putting the parts in one by one
// leaves when killed at the same call, and the unkilled run's file reads as the model.
namespace {

uint64_t g_killAt = 0, g_calls = 0;
void KillAtCall(uint64_t event) {
    g_calls = event;
    if (event == g_killAt) ::kill(::getpid(), SIGKILL);
}

// The writer in a child process killed at I/O call killAt (0: never): its exit status, or
// -SIGKILL; unkilled, *calls gets the calls it made.
int WriteLongOverShortKilled(const std::string& path, bool partByPart, uint64_t killAt, uint64_t* calls) {
    std::remove(path.c_str());
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::close(fds[0]);
        g_killAt = killAt;
        KS7_IoSetEventHook(KillAtCall);
        const uint64_t before = g_calls;
        KS7_TABLE t;
        KS7_SetPartByPartWrites(partByPart);
        static const KS7_INDEXDEF defs[] = {{1, 0, nullptr}, {0, 0, nullptr}};
        if (KS7_TblCreate(&t, path.c_str(), 'E', 1, defs) != 0 || KS7_TblSetWriteMode(&t, 0) != 0) ::_exit(2);
        std::mt19937 g(163);
        for (int32_t rec = 1; rec <= 600; ++rec)
            if (WriteEntry(&t, 4, 19, "", rec, Letters(g, 6 + g() % 30)) != 0) ::_exit(3);
        for (int32_t i = 0; i < 12; ++i)
            if (WriteEntry(&t, 1, 19, "", 100 + 37 * i, Letters(g, 29573 - 4000 * (i % 3))) != 0) ::_exit(4);
        if (KS7_TblClose(&t) != 0) ::_exit(5);
        const uint64_t n = g_calls - before;
        if (::write(fds[1], &n, sizeof n) != ssize_t(sizeof n)) ::_exit(6);
        ::_exit(0);
    }
    ::close(fds[1]);
    uint64_t n = 0;
    const bool told = ::read(fds[0], &n, sizeof n) == ssize_t(sizeof n);
    ::close(fds[0]);
    int st = 0;
    if (::waitpid(pid, &st, 0) != pid) return -1;
    if (told && calls) *calls = n;
    if (WIFSIGNALED(st)) return -WTERMSIG(st);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

TEST(Trees, AWriterOfHeldRunsKilledAtAnyCallLeavesWhatPartByPartWritesLeave) {
    TempDirC dir;
    const std::string path = dir.Path("K.X01");
    uint64_t calls[2] = {};
    std::vector<uint8_t> whole[2];
    for (const bool partByPart : {true, false}) {
        ASSERT_EQ(WriteLongOverShortKilled(path, partByPart, 0, &calls[partByPart ? 0 : 1]), 0);
        whole[partByPart ? 0 : 1] = ReadFile(path);
    }
    ASSERT_TRUE(whole[0] == whole[1]);
    ASSERT_EQ(calls[0], calls[1]);
    ASSERT_GT(calls[1], 5u);
    // The unkilled run's table, opened afresh, reads as the writer's model.
    {
        KS7_TABLE t;
        static const KS7_INDEXDEF defs[] = {{1, 0, nullptr}, {0, 0, nullptr}};
        ASSERT_EQ(KS7_TblOpen(&t, path.c_str(), 'E', 2, defs), 0);
        EXPECT_EQ(Check(&t), "");
        std::mt19937 g(163);
        std::map<int32_t, std::string> model;
        for (int32_t rec = 1; rec <= 600; ++rec) model[rec] = Letters(g, 6 + g() % 30);
        for (int32_t i = 0; i < 12; ++i) model[100 + 37 * i] = Letters(g, 29573 - 4000 * (i % 3));
        std::vector<uint8_t> buf(30000);
        for (const auto& [rec, data] : model) {
            ASSERT_EQ(Find(&t, 19, "", rec, buf.data(), int32_t(buf.size())), 0) << rec;
            ASSERT_EQ(std::string(buf.begin(), buf.begin() + t.dataLen), data) << rec;
        }
        EXPECT_EQ(KS7_TblClose(&t), 0);
    }
    for (uint64_t n = 1; n <= calls[1]; ++n) {
        SCOPED_TRACE(testing::Message() << "killed at call " << n);
        std::vector<uint8_t> left[2];
        for (const bool partByPart : {true, false}) {
            ASSERT_EQ(WriteLongOverShortKilled(path, partByPart, n, nullptr), -SIGKILL);
            left[partByPart ? 0 : 1] = ReadFile(path);
        }
        ASSERT_TRUE(left[0] == left[1]) << left[0].size() << " vs " << left[1].size() << " bytes";
    }
}

namespace {

// One handle of the twin runs below: a table under its own journal. The plain handle keeps
// what its inserts remember (the cache, the place of each key's last entry); the other
// writes its blocks back and forgets them before every operation, so that each of its
// inserts searches its leaf from the file's bytes.
struct TwinT {
    std::string path, journal;
    KS7_TABLE t;
    KS7_JOURNAL* j = nullptr;
    bool forget = false;
    void Forget() {
        if (!forget) return;
        ASSERT_EQ(KS7_BlockWriteBackTable(&t), 0);
        KS7_BlockDropTable(&t);
    }
};

// Key 1 texts of type 0 sharing long leading parts (bytes above 127 among them), key 2
// numbers; the model orders texts as unsigned bytes, then by record number.
const KS7_INDEXDEF kTwinDefs[] = {{1, 0, nullptr}, {2, 3, nullptr}, {0, 0, nullptr}};

std::string TwinText(uint32_t lead, uint32_t n) {
    static const char* leads[] = {"PT-2026-", "PT-2026-\xC3\xA9", "PT-2026-\x7F", "PT-"};
    char tail[16];
    std::snprintf(tail, sizeof tail, "%08u", n);
    return std::string(leads[lead % 4]) + tail;
}

}  // namespace

// Runs of ascending, descending, repeated and random key values, with deletes, duplicates,
// stretches deleted and put back in order, values repeated just ahead of their entries,
// unique inserts, a close and open, and epochs rolled back between them, through two handles
// of two tables: one keeps what its inserts remember (entries go in behind the key's last one
// where they can), the other forgets it before every operation. Every answer is the same,
// the two files hold the same bytes after every epoch, and their content is the model's.
TEST(Trees, InsertsThatRememberTheirPlaceWriteWhatSearchesWrite) {
    TempDirC dir;
    const int kEpochs = std::getenv("KS7_TWIN_EPOCHS") ? std::atoi(std::getenv("KS7_TWIN_EPOCHS")) : 8;
    TwinT tw[2];
    for (int i = 0; i < 2; ++i) {
        tw[i].path = dir.Path(i == 0 ? "A.X01" : "B.X01");
        tw[i].journal = dir.Path(i == 0 ? "A.XJN" : "B.XJN");
        tw[i].forget = i == 1;
        ASSERT_EQ(KS7_TblCreate(&tw[i].t, tw[i].path.c_str(), 'E', 1, kTwinDefs), 0);
        tw[i].j = KS7_JournalOpen(tw[i].journal, {{tw[i].path}});
        ASSERT_NE(tw[i].j, nullptr);
    }
    using KeyT = std::pair<std::string, int32_t>;   // stored bytes of the value, record
    std::map<KeyT, std::string> model[3], saved[3];   // by key number (1, 2)
    std::mt19937 g(146);
    uint32_t counter = 500000;
    int32_t nextRec = 1;
    uint64_t behindBefore = KS7_TreeCounters().putsBehind;
    // Both handles do op; their answers must agree (and match expect when given).
    auto both = [&](const std::function<int32_t(KS7_TABLE*)>& op) {
        int32_t r[2];
        for (int i = 0; i < 2; ++i) {
            tw[i].Forget();
            r[i] = op(&tw[i].t);
        }
        EXPECT_EQ(r[0], r[1]);
        return r[0];
    };
    auto key1 = [&](const std::string& text, int32_t rec, size_t dataLen, bool unique) {
        std::string stored = text + std::string(1, '\0');
        std::string data(dataLen, char('a' + rec % 26));
        const int32_t r = both([&](KS7_TABLE* t) {
            t->keyNo = 1;
            t->keyPtr = stored.data();
            t->recNo = rec;
            t->dataPtr = data.data();
            t->dataLen = int32_t(data.size());
            return unique ? KS7_TblAddUniqueKey(t) : KS7_TblAddKey(t);
        });
        bool present = model[1].count({stored, rec}) != 0;
        if (unique) {
            auto it = model[1].lower_bound({stored, INT32_MIN});
            present = it != model[1].end() && it->first.first == stored;
        }
        EXPECT_EQ(r == 0, !present) << text << " " << rec;
        if (r == 0) model[1][{stored, rec}] = data;
    };
    auto key2 = [&](int32_t v, int32_t rec) {
        std::string stored(4, '\0');
        EncodeI32(reinterpret_cast<uint8_t*>(stored.data()), v);
        const int32_t r = both([&](KS7_TABLE* t) { return Add(t, 2, stored.data(), rec); });
        // The model orders the numbers by bytes of the sign-flipped value, most significant first.
        const uint32_t u = uint32_t(v) ^ 0x80000000u;
        const std::string order{char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
        EXPECT_EQ(r == 0, model[2].count({order, rec}) == 0);
        if (r == 0) model[2][{order, rec}] = "";
    };
    for (int epoch = 0; epoch < kEpochs; ++epoch) {
        const bool rollback = epoch % 4 == 3;
        for (int i = 0; i < 2; ++i) ASSERT_EQ(KS7_JournalBegin(tw[i].j, KS7_SYNC_NONE), 0);
        for (int k = 1; k <= 2; ++k) saved[k] = model[k];
        for (int run = 0; run < 6; ++run) {
            const uint32_t kind = g() % 8, n = 20 + g() % 120;
            if (kind == 7 && !model[1].empty()) {
                // Two new values just below an existing one, in order, then that value again
                // for a lower record through the unique insert: refused, as the entry of the
                // value lies just behind the place.
                for (uint32_t s = 0; s < n / 8; ++s) {
                    auto it = model[1].begin();
                    std::advance(it, g() % model[1].size());
                    const std::string text = it->first.first.substr(0, it->first.first.size() - 1);
                    const int32_t rec = it->first.second;
                    if (text.empty() || rec < 2) continue;
                    std::string below = text;
                    below.back() = char(below.back() - 1);
                    key1(below + "\xF0" + "a", nextRec++, 4, false);
                    key1(below + "\xF0" + "b", nextRec++, 4, false);
                    key1(text, rec - 1, 4, true);
                }
                continue;
            }
            if (kind == 6 && !model[1].empty()) {
                // A stretch of entries deleted (the separators keep their values) and its
                // values put back in ascending order, for other records.
                auto it = model[1].begin();
                std::advance(it, g() % model[1].size());
                std::vector<std::string> texts;
                for (; it != model[1].end() && texts.size() < n; it = model[1].erase(it)) {
                    const KeyT gone = it->first;
                    const int32_t r = both([&](KS7_TABLE* t) { return Del(t, 1, gone.first.data(), gone.second); });
                    EXPECT_EQ(r, 0);
                    texts.push_back(gone.first.substr(0, gone.first.size() - 1));
                }
                for (const std::string& text : texts) key1(text, nextRec++, g() % 120, false);
                continue;
            }
            const uint32_t base = counter, lead = g();
            counter += n + 10;
            for (uint32_t s = 0; s < n; ++s) {
                // 0 ascending, 1 descending, 2 random, 3 one value for ascending records,
                // 4 unique ascending (a repeat of the last now and then), 5 deletes.
                const uint32_t v = kind == 0 ? base + s : kind == 1 ? base + n - s : g() % counter;
                const int32_t rec = nextRec++;
                if (kind == 5) {
                    if (model[1].empty()) break;
                    auto it = model[1].begin();
                    std::advance(it, g() % model[1].size());
                    const KeyT gone = it->first;
                    const int32_t r = both([&](KS7_TABLE* t) { return Del(t, 1, gone.first.data(), gone.second); });
                    EXPECT_EQ(r, 0);
                    model[1].erase(gone);
                    continue;
                }
                const std::string text = kind == 3 ? "PT-2026-SAME" : TwinText(kind == 2 ? g() : lead, v);
                key1(text, rec, (g() % 3 == 0) ? 0 : g() % 200, kind == 4);
                if (kind == 4 && g() % 8 == 0) key1(text, nextRec++, 5, true);   // refused
                if (g() % 16 == 0) key1(text, rec, 3, false);                     // the same entry
                key2(kind == 1 ? -int32_t(v) : int32_t(v), rec);
            }
        }
        for (int i = 0; i < 2; ++i) {
            tw[i].Forget();
            ASSERT_EQ(rollback ? KS7_JournalRollback(tw[i].j) : KS7_JournalCommit(tw[i].j, KS7_SYNC_NONE), 0);
        }
        if (rollback)
            for (int k = 1; k <= 2; ++k) model[k] = saved[k];
        if (epoch == kEpochs / 2) {
            for (int i = 0; i < 2; ++i) {
                ASSERT_EQ(KS7_TblClose(&tw[i].t), 0);
                ASSERT_EQ(KS7_TblOpen(&tw[i].t, tw[i].path.c_str(), 'E', 2, kTwinDefs), 0);
            }
        }
        for (int i = 0; i < 2; ++i) ASSERT_EQ(KS7_BlockFlushTable(&tw[i].t), 0);
        ASSERT_EQ(ReadFile(tw[0].path), ReadFile(tw[1].path)) << "epoch " << epoch;
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(Check(&tw[i].t), "") << "epoch " << epoch;
            for (int k = 1; k <= 2; ++k) {
                auto it = model[k].begin();
                char buf[512];
                for (int32_t r = First(&tw[i].t, k, buf, sizeof buf); r == 0; r = Next(&tw[i].t, k, buf, sizeof buf), ++it) {
                    ASSERT_NE(it, model[k].end());
                    ASSERT_EQ(tw[i].t.recNo, it->first.second);
                    ASSERT_EQ(std::string(buf, size_t(tw[i].t.dataLen)), it->second);
                }
                ASSERT_EQ(it, model[k].end()) << "key " << k << " epoch " << epoch;
            }
        }
    }
    EXPECT_GT(model[1].size(), 1000u);
    EXPECT_GT(KS7_TreeCounters().putsBehind - behindBefore, 500u);
    for (int i = 0; i < 2; ++i) {
        KS7_JournalClose(tw[i].j);
        EXPECT_EQ(KS7_TblClose(&tw[i].t), 0);
    }
    EXPECT_EQ(ReadFile(tw[0].path), ReadFile(tw[1].path));
}

// An insert right after a find of its value (a test of the value's existence) goes in
// front of the entry the find stood at, in the leaf bytes the find viewed, while those bytes
// are unchanged. Random texts through two handles: one keeps its blocks, the other forgets
// them before every operation (its inserts find their places anew). Between the inserts:
// unique inserts of values taken (refused), deletes, and steps from the find's entry. Both
// handles answer alike, the two files hold the same bytes, every entry of key type 0 is
// where the model orders it, and most inserts of the first handle took the place the find
// viewed; those of the second never did. A refused insert right after a split (the file
// has fewer spare blocks than a split of every level takes) extends nothing, as a search of
// its value meets the entry before any block is taken.
TEST(Trees, AnInsertAfterAFindOfItsValueTakesThePlaceTheFindViewed) {
    struct CaseT {
        const char* what;
        uint8_t type;                          // of key 1
        std::string (*text)(std::mt19937&);    // the value of an insert
        uint32_t share;   // of the inserts right after their find that take its place, in 1/100
    } cases[] = {
        {"long texts sharing their first eight bytes", 0,
         [](std::mt19937& g) { return TwinText(g(), g() % 1000000); }, 75},
        // One to seven bytes from a few letters: every value repeats for many records.
        {"short texts, repeated", 0,
         [](std::mt19937& g) {
             std::string s(1 + g() % 7, 'a');
             for (char& c : s) c = "ab\x7F\xC3z"[g() % 5];
             return s;
         },
         50},
        // Runs of digits that the natural order compares by their numbers, before and after
        // the eighth byte, with leading zeros and letters between them.
        {"natural order, runs of digits", 24,
         [](std::mt19937& g) {
             static const char* leads[] = {"PT", "PT-", "PT-2026-", "PT-2026-00", "A1B", "", "x0"};
             char tail[24];
             std::snprintf(tail, sizeof tail, g() % 2 ? "%u" : "%u-%u", uint32_t(g() % (g() % 2 ? 100u : 100000u)),
                           uint32_t(g() % 30));
             return std::string(leads[g() % 7]) + tail;
         },
         75},
    };
    for (const CaseT& c : cases) {
        TempDirC dir;
        const KS7_INDEXDEF defs[] = {{1, c.type, nullptr}, {2, 3, nullptr}, {0, 0, nullptr}};
        TwinT tw[2];
        for (int i = 0; i < 2; ++i) {
            tw[i].path = dir.Path(i == 0 ? "A.X01" : "B.X01");
            tw[i].forget = i == 1;
            ASSERT_EQ(KS7_TblCreate(&tw[i].t, tw[i].path.c_str(), 'E', 1, defs), 0);
        }
        std::set<std::pair<std::string, int32_t>> model;   // text, record
        std::mt19937 g(151);
        constexpr int kInserts = 3000;
        uint64_t atFind[2] = {}, plain = 0;   // inserts right after their find
        int32_t nextRec = 1;
        int refusedAfterSplit = 0;
        // Both handles do op; their answers agree.
        const auto both = [&](const std::function<int32_t(KS7_TABLE*)>& op) {
            int32_t r[2];
            for (int i = 0; i < 2; ++i) {
                tw[i].Forget();
                r[i] = op(&tw[i].t);
            }
            EXPECT_EQ(r[0], r[1]) << c.what;
            return r[0];
        };
        const auto unique = [&](const std::string& text, int32_t rec) {
            return both([&](KS7_TABLE* t) {
                Find(t, 1, text.c_str(), 0);
                t->keyNo = 1;
                t->keyPtr = text.c_str();
                t->recNo = rec;
                t->dataPtr = nullptr;
                t->dataLen = 0;
                return KS7_TblAddUniqueKey(t);
            });
        };
        const auto taken = [&] {
            auto it = model.begin();
            std::advance(it, g() % model.size());
            return *it;
        };
        for (int n = 0; n < kInserts; ++n) {
            const uint32_t kind = g() % 10;
            if (kind == 0 && !model.empty()) {   // a delete
                auto it = model.begin();
                std::advance(it, g() % model.size());
                const auto gone = *it;
                EXPECT_EQ(both([&](KS7_TABLE* t) { return Del(t, 1, gone.first.c_str(), gone.second); }), 0);
                model.erase(it);
                continue;
            }
            if (kind == 1 && !model.empty()) {   // a unique insert of a value taken
                // For the record before the entry's (the place in front of it orders) or a new one.
                const auto [value, rec] = taken();
                EXPECT_NE(unique(value, g() % 2 && rec > 1 ? rec - 1 : nextRec++), 0) << c.what;
                continue;
            }
            const std::string text = c.text(g);
            const int32_t rec = nextRec++;
            const bool step = kind == 2;   // the cursor stands on the entry after the find's
            for (int i = 0; i < 2; ++i) {
                tw[i].Forget();
                Find(&tw[i].t, 1, text.c_str(), 0);   // found or not: it stands at the place
                if (step) Next(&tw[i].t, 1);
                tw[i].Forget();
                const uint64_t before = KS7_TreeCounters().cursorPuts;
                const uint32_t blocksBefore = uint32_t(tw[i].t.blocksInFile);
                ASSERT_EQ(Add(&tw[i].t, 1, text.c_str(), rec), 0) << text;
                if (!step) atFind[i] += KS7_TreeCounters().cursorPuts - before;
                // Right after a split, with too few spare blocks for another one of every
                // level, a unique insert of a value taken is refused and extends nothing.
                KS7_TABLE& t = tw[i].t;
                if (uint32_t(t.blocksInFile) == blocksBefore && t.blocksInFile - t.blocksUsed < t.treeHeight + 1 &&
                    t.putAt[1].stamp == 0) {
                    const std::string value = model.empty() ? text : taken().first;
                    Find(&t, 1, value.c_str(), 0);
                    t.keyNo = 1;
                    t.keyPtr = value.c_str();
                    t.recNo = nextRec;
                    t.dataPtr = nullptr;
                    t.dataLen = 0;
                    EXPECT_NE(KS7_TblAddUniqueKey(&t), 0) << c.what;
                    EXPECT_EQ(uint32_t(t.blocksInFile), blocksBefore) << c.what << ": a refused insert";
                    refusedAfterSplit += i == 0;
                }
            }
            model.insert({text, rec});
            plain += !step;
        }
        EXPECT_GE(atFind[0], plain * c.share / 100) << c.what;
        EXPECT_EQ(atFind[1], 0u) << c.what;
        EXPECT_GT(refusedAfterSplit, 0) << c.what;
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(Check(&tw[i].t), "") << c.what;
            int32_t r = First(&tw[i].t, 1);
            size_t entries = 0;
            for (auto it = model.begin(); r == 0; r = Next(&tw[i].t, 1), ++it, ++entries) {
                ASSERT_NE(it, model.end()) << c.what;
                if (c.type != 0) continue;   // the natural order: the two files below agree
                ASSERT_EQ(reinterpret_cast<const char*>(tw[i].t.keyBuf), it->first);
                ASSERT_EQ(tw[i].t.recNo, it->second);
            }
            EXPECT_EQ(entries, model.size()) << c.what;
            ASSERT_EQ(KS7_BlockFlushTable(&tw[i].t), 0);
        }
        EXPECT_EQ(ReadFile(tw[0].path), ReadFile(tw[1].path)) << c.what;
        for (int i = 0; i < 2; ++i) EXPECT_EQ(KS7_TblClose(&tw[i].t), 0);
        std::printf("%-44s %llu of %llu inserts took the find's place, %d refused after a split\n", c.what,
                    static_cast<unsigned long long>(atFind[0]), static_cast<unsigned long long>(plain),
                    refusedAfterSplit);
    }
}

// The place a find viewed is not taken once another write changed the leaf's bytes, though
// the cursor of the find's key stayed (a write of another key of the tree): the insert
// searches its place, and the next find and insert take the place the find viewed again.
TEST(Trees, AFindsPlaceIsNotTakenAfterItsLeafChanged) {
    TempDirC dir;
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreate(&t, dir.Path("L.X01").c_str(), 'E', 1, kTwinDefs), 0);
    ASSERT_EQ(Add(&t, 1, "A", 1), 0);
    ASSERT_EQ(Add(&t, 1, "M", 2), 0);
    uint64_t puts = KS7_TreeCounters().cursorPuts;
    Find(&t, 1, "F", 0);
    const int32_t number = 7;
    ASSERT_EQ(Add(&t, 2, &number, 9), 0);   // key 2 shares the one leaf of tree 0
    ASSERT_EQ(Add(&t, 1, "F", 3), 0);
    EXPECT_EQ(KS7_TreeCounters().cursorPuts, puts) << "the leaf changed since the find";
    Find(&t, 1, "G", 0);
    ASSERT_EQ(Add(&t, 1, "G", 4), 0);
    EXPECT_EQ(KS7_TreeCounters().cursorPuts, puts + 1) << "the leaf as the find viewed it";
    EXPECT_EQ(Check(&t), "");
    const std::pair<const char*, int32_t> order[] = {{"A", 1}, {"F", 3}, {"G", 4}, {"M", 2}};
    int32_t r = First(&t, 1);
    for (const auto& [text, rec] : order) {
        ASSERT_EQ(r, 0) << text;
        EXPECT_STREQ(reinterpret_cast<const char*>(t.keyBuf), text);
        EXPECT_EQ(t.recNo, rec);
        r = Next(&t, 1);
    }
    EXPECT_NE(r, 0) << "no fifth entry of key 1";
    EXPECT_EQ(KS7_TblClose(&t), 0);
}

// A key given a tree of its own takes its next entries there, even right after entries
// that went in behind one another in the tree it shared before.
TEST(Trees, AKeyGivenItsOwnTreeTakesItsNextEntriesThere) {
    TempDirC dir;
    std::string p = dir.Path("R.X01");
    const KS7_INDEXDEF defs[] = {{1, 3, nullptr}, {2, 3, nullptr}, {0, 0, nullptr}};
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, defs), 0);
    ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
    for (int32_t i = 0; i < 20; ++i) ASSERT_EQ(Add(&t, 1, &i, i + 1), 0);
    ASSERT_EQ(KS7_TblAssignKeyTree(&t, 1, 5), 0);
    for (int32_t i = 20; i < 40; ++i) ASSERT_EQ(Add(&t, 1, &i, i + 1), 0);
    for (int32_t i = 20; i < 40; ++i) EXPECT_EQ(Find(&t, 1, &i, i + 1), 0) << i;
    KS7_CHECKREPORT rep;
    ASSERT_EQ(KS7_TblCheck(&t, &rep), 0) << rep.message;
    EXPECT_EQ(rep.entries[1], 20u + 20u) << "the 20 of the shared tree and the 20 of its own";
    EXPECT_EQ(KS7_TblClose(&t), 0);
}

// A unique insert whose place lies behind the last entry of a leaf meets the entry of its
// value in the next leaf. A leaf keeps its separator after the entry the separator copies is
// deleted, so the value put back for a higher record goes first into the leaf to the right,
// and the same value for a lower record descends into the leaf on the left, behind its last
// entry (or into it emptied, with the values before it deleted too): only the first entry of
// the next leaf tells that the value is taken. Every value of the table in turn, with nothing
// or a stretch of the values before it deleted, then put back; the unique inserts of the
// lower record are made with the leaves in the cache and after it was dropped (a descent),
// and a plain insert of that entry goes in before the value's entry in the next leaf.
// Each answer is the model's, and the entries walked, before and after a reopen, are the
// model's.
TEST(Trees, AUniqueInsertBehindALeafsLastEntryMeetsItsValueInTheNextLeaf) {
    TempDirC dir;
    const std::string p = dir.Path("U.X01");
    const KS7_INDEXDEF defs[] = {{1, 3, nullptr}, {0, 0, nullptr}};
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreate(&t, p.c_str(), 'E', 1, defs), 0);
    ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
    constexpr int32_t kValues = 400;
    const char data[40] = {};
    std::map<int32_t, int32_t> model;   // value, record
    const auto unique = [&](int32_t v, int32_t rec) {
        t.keyNo = 1;
        t.keyPtr = &v;
        t.recNo = rec;
        t.dataPtr = const_cast<char*>(data);
        t.dataLen = sizeof data;
        const int32_t r = KS7_TblAddUniqueKey(&t);
        // A value taken is refused as the writer answers a duplicate, not by another error.
        EXPECT_EQ(r, model.count(v) == 0 ? 0 : int32_t(KS7_ERR_NOT_FOUND)) << "value " << v << " record " << rec;
        if (r == 0) model[v] = rec;
        return r;
    };
    const auto matches = [&](const char* when) {
        ASSERT_EQ(Check(&t), "") << when;
        auto it = model.begin();
        for (int32_t r = First(&t, 1); r == 0; r = Next(&t, 1), ++it) {
            ASSERT_NE(it, model.end()) << when;
            ASSERT_EQ(DecodeI32(t.keyBuf), it->first) << when;
            ASSERT_EQ(t.recNo, it->second) << when;
        }
        ASSERT_EQ(it, model.end()) << when;
    };
    // The records of the first fill lie above those of the inserts refused, and each stretch
    // puts its values back above the records before.
    for (int32_t v = 0; v < kValues; ++v) ASSERT_EQ(unique(v, 1000 + v), 0);
    ASSERT_GT(t.treeHeight, 1);
    int32_t refused = 0;
    for (const int32_t stretch : {0, 48}) {
        const int32_t above = 100000 * (stretch + 1);
        for (int32_t v = 0; v < kValues; ++v) {
            std::vector<int32_t> gone;
            for (int32_t u = std::max(0, v - stretch); u <= v; ++u) {
                ASSERT_EQ(Del(&t, 1, &u, model.at(u)), 0) << u;
                model.erase(u);
                if (u < v) gone.push_back(u);
            }
            ASSERT_EQ(unique(v, above + v), 0);
            refused += unique(v, 1 + v) != 0;
            ASSERT_EQ(KS7_BlockWriteBackTable(&t), 0);
            KS7_BlockDropTable(&t);
            refused += unique(v, 2 + v) != 0;
            // An entry of the value for that lower record where duplicates are allowed: put in,
            // found, the one above it next, and taken out again.
            ASSERT_EQ(Add(&t, 1, &v, 3 + v, data, sizeof data), 0) << v;
            ASSERT_EQ(Find(&t, 1, &v, 3 + v), 0) << v;
            ASSERT_EQ(Next(&t, 1), 0) << v;
            EXPECT_EQ(DecodeI32(t.keyBuf), v);
            EXPECT_EQ(t.recNo, above + v);
            ASSERT_EQ(Del(&t, 1, &v, 3 + v), 0) << v;
            for (const int32_t u : gone) ASSERT_EQ(unique(u, above + u), 0);
        }
        matches(stretch == 0 ? "each value alone" : "each value with a stretch before it");
    }
    EXPECT_EQ(refused, 4 * kValues);
    ASSERT_EQ(KS7_TblClose(&t), 0);
    ASSERT_EQ(KS7_TblOpen(&t, p.c_str(), 'E', 2, defs), 0);
    matches("reopened");
    EXPECT_EQ(KS7_TblClose(&t), 0);
}
