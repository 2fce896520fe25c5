// What reads and inserts cost, counted through the engine's counters (never timed): tree
// descents of scans and inserts, checksums of stored images (once per load from the file),
// and the bytes the store of clean images beneath the cache holds. Every walk is checked
// against a std::map model of the rows.
#include "../fuzz/table_schema.h"
#include "ks7_test_util.h"

#include "Bss_Uti/BSS_UTI_Codec.h"

#include "table/KS7_Table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace ks7test;

namespace {

using Row = NamedRowT;
using FieldsT = NamedRowFieldsT;
const KS7_INDEXDEF* const kDefs = kNamedRowDefs;

Row MakeRow(uint32_t id, int32_t code) {
    Row r;
    std::snprintf(r.name, sizeof r.name, "P%07u", id);
    r.code = code;
    r.x = id * 0.5;
    return r;
}

KS7_TREESTATS Counters() { return KS7_TreeCounters(); }

// A table of n rows: names ascending with the record numbers (or shuffled), codes random.
struct TableT {
    TempDirC dir;
    std::string path = dir.Path("C.X01");
    uint8_t buf[4096];
    KS7_TABLE t;
    std::map<int32_t, Row> model;   // by record number
    uint8_t dup;

    TableT(int n, bool shuffled, uint8_t nameDup = 'U') : dup(nameDup) {
        std::vector<uint32_t> ids(static_cast<size_t>(n));
        std::iota(ids.begin(), ids.end(), 1u);
        std::mt19937 g(5);
        if (shuffled) std::shuffle(ids.begin(), ids.end(), g);
        EXPECT_EQ(KS7_TblCreateWithBuffer(&t, path.c_str(), buf, sizeof buf, 'E', 1, kDefs), 0);
        EXPECT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
        for (uint32_t id : ids) {
            Row r = MakeRow(id, int32_t(g() % 100000));
            FieldsT f(r, nameDup);
            EXPECT_EQ(KS7_TblInsert(&t, f.f), 0);
            model[t.curRecord] = r;
        }
    }
    void Reopen() {
        ASSERT_EQ(KS7_TblClose(&t), 0);
        ASSERT_EQ(KS7_TblOpenWithBuffer(&t, path.c_str(), buf, sizeof buf, 'E', 1, kDefs), 0);
    }
    ~TableT() { KS7_TblClose(&t); }

    // Steps along key k and reads every record, each compared with the model.
    int Scan(int32_t k) { return ScanAgainstModel(&t, k, model, dup); }
};

// A fresh table of defs in dir (writes kept until the close), the given keys in trees of
// their own (key k in tree k).
void CreateTable(KS7_TABLE& t, const TempDirC& dir, uint8_t (&buf)[4096], const KS7_INDEXDEF* defs,
                 std::initializer_list<int32_t> ownTrees) {
    ASSERT_EQ(KS7_TblCreateWithBuffer(&t, dir.Path("T.X01").c_str(), buf, sizeof buf, 'E', 1, defs), 0);
    ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
    for (int32_t k : ownTrees) ASSERT_EQ(KS7_TblAssignKeyTree(&t, k, k), 0);
}

// The tables of the following-key tests: key 3 follows each record's entry of key 1.
constexpr int32_t kFollow = 3;
const KS7_INDEXDEF kFollowDefs[] = {{1, 24, nullptr}, {2, 3, nullptr}, {kFollow, 0, nullptr}, {0, 0, nullptr}};

// The entry of key kFollow of the record just inserted: put after its entry of key 1
// (KS7_TblAddKeyAfter, with the follower hints), or else by a plain insert.
int32_t AddFollower(KS7_TABLE* t, const char* value, bool after) {
    t->keyNo = kFollow;
    t->keyPtr = value;
    t->recNo = t->curRecord;
    t->dataPtr = nullptr;
    t->dataLen = 0;
    return after ? KS7_TblAddKeyAfter(t, 1) : KS7_TblAddKey(t);
}

// Walks key k from its first entry: the key texts and record numbers met are the model's, in
// its order; returns the entries met.
int WalkAsModel(KS7_TABLE* t, int32_t k, const std::map<std::string, int32_t>& model, const char* what) {
    auto it = model.begin();
    int n = 0;
    for (int32_t r = First(t, k); r == 0; r = Next(t, k), ++it, ++n) {
        if (it == model.end()) {
            ADD_FAILURE() << what << ": more entries than the model";
            break;
        }
        EXPECT_STREQ(reinterpret_cast<const char*>(t->keyBuf), it->first.c_str()) << what;
        EXPECT_EQ(t->recNo, it->second) << what;
    }
    return n;
}

}  // namespace

// A scan steps from its cursor's leaf and reads each record through its slot or beside the
// cursor of key 19: descents stay close to none per record, whatever the key's order.
TEST(ReadCosts, ScanDescents) {
    constexpr int kRows = 10000;
    TableT tb(kRows, false);
    struct CaseT {
        const char* what;
        int32_t key;
        bool reopen;     // the table opened anew first: nothing in memory
        uint64_t most;   // descents allowed for the whole scan
    } cases[] = {
        {"key 19, record order", KS7_KEY_RECORDS, true, 4},
        {"key 1, names rise with the record numbers", 1, true, 4},
        // Codes are random: the first read of each leaf of records descends once.
        {"key 2, records in random order", 2, true, kRows / 10},
        {"key 2 again, every slot known", 2, false, 4},
    };
    for (const CaseT& c : cases) {
        if (c.reopen) tb.Reopen();
        const KS7_TREESTATS before = Counters();
        EXPECT_EQ(tb.Scan(c.key), kRows) << c.what;
        const uint64_t descents = Counters().descents - before.descents;
        EXPECT_LE(descents, c.most) << c.what;
        std::printf("%-44s %llu descents for %d records\n", c.what,
                    static_cast<unsigned long long>(descents), kRows);
    }
}

// A unique key is checked and placed by one search; keys that follow a find or the last
// insert are placed at their cursor's leaf without one, and keys in random order at the leaf
// the directory of their tree lists (the first tree this open descended).
TEST(ReadCosts, InsertDescents) {
    constexpr int kRows = 5000;
    struct CaseT {
        const char* what;
        bool shuffled;
        uint8_t nameDup;
        uint64_t mostKey1;    // descents of key 1
        uint64_t mostKey19;   // descents of key 19
    } cases[] = {
        // Ascending names and record numbers: both go behind the last entry of their key;
        // only a leaf that splits costs descents (one to place the entry, one for the cursor).
        {"ascending, unique names", false, 'U', kRows / 8, kRows / 8},
        // Random names: placed through the directory, but for splits (one search each
        // before, two before that: the check, then the insert).
        {"random, unique names", true, 'U', kRows / 8, kRows / 8},
        {"random, duplicate names allowed", true, 'D', kRows / 8, kRows / 8},
    };
    for (const CaseT& c : cases) {
        const KS7_TREESTATS before = Counters();
        TableT tb(kRows, c.shuffled, c.nameDup);
        const KS7_TREESTATS after = Counters();
        const uint64_t k1 = after.keyDescents[1] - before.keyDescents[1];
        const uint64_t k19 = after.keyDescents[19] - before.keyDescents[19];
        EXPECT_LE(k1, c.mostKey1) << c.what;
        EXPECT_LE(k19, c.mostKey19) << c.what;
        EXPECT_EQ(after.keyDescents[18], before.keyDescents[18]) << c.what << ": no free numbers to look for";
        EXPECT_EQ(Check(&tb.t), "") << c.what;
        EXPECT_EQ(tb.Scan(1), kRows) << c.what;
        std::printf("%-34s key 1: %llu, key 19: %llu descents for %d inserts\n", c.what,
                    static_cast<unsigned long long>(k1), static_cast<unsigned long long>(k19), kRows);
    }
    // A unique value that exists is refused by the same search, and leaves nothing behind.
    TableT tb(100, false);
    Row dup = MakeRow(50, 7);
    FieldsT f(dup, 'U');
    const KS7_TREESTATS before = Counters();
    EXPECT_EQ(KS7_TblInsert(&tb.t, f.f), KS7_ERR_NOT_FOUND);
    EXPECT_LE(Counters().keyDescents[1] - before.keyDescents[1], 1u);
    EXPECT_EQ(Check(&tb.t), "");
    EXPECT_EQ(tb.Scan(1), 100);
}

// An entry that follows its record's entry of another key (KS7_TblAddKeyAfter) goes into the
// leaf where the follower of a record beside it went. When the two keys order the records
// alike that leaf holds its place and no descent is needed, and most entries go in at the
// position the hint names, in the bytes the entry before went into (the leaf not searched);
// when they order them the other way round, or every hint names a wrong block (another
// tree's leaf, an inner node, none) or a wrong position in bytes its stamp names, each
// entry costs a descent and still goes where it belongs: the tree checks, and a walk
// along the key meets every entry in the model's order. A lead leaf made by a split has no
// follower noted: its first followers take the hint of the leaf to its left (in trees of
// their own, the split lead leaves are not the follower's), which saves their descents.
TEST(ReadCosts, FollowingEntriesGoWhereTheirNeighboursWent) {
    constexpr int kRows = 5000;
    struct CaseT {
        const char* what;
        bool ownTrees;    // keys 1 and 3 in trees of their own, else all in tree 0
        bool unrelated;   // the followers order the records at random
        bool scrambled;   // every hint replaced by a random block number before each insert
        uint64_t most;    // descents of the following key
        uint64_t least;   // entries put where the hint named, in the bytes its stamp names
    } cases[] = {
        // In one tree the lead's entries change the leaves between the follower's (2414 put).
        {"one tree, same order", false, false, false, kRows / 10, kRows / 3},
        // 295 descents when a split lead leaf's followers descend until one notes its hint.
        {"own trees, same order", true, false, false, kRows / 20, kRows * 3 / 4},
        {"own trees, unrelated order", true, true, false, kRows + kRows / 8, 0},
        {"one tree, hints on random blocks", false, false, true, kRows + kRows / 8, 0},
        {"own trees, hints on random blocks", true, false, true, kRows + kRows / 8, 0},
    };
    for (const CaseT& c : cases) {
        TempDirC dir;
        uint8_t buf[4096];
        KS7_TABLE t;
        if (c.ownTrees)
            CreateTable(t, dir, buf, kFollowDefs, {1, kFollow});
        else
            CreateTable(t, dir, buf, kFollowDefs, {});
        std::vector<uint32_t> ids(kRows);
        std::iota(ids.begin(), ids.end(), 0u);
        std::mt19937 g(9);
        std::shuffle(ids.begin(), ids.end(), g);
        std::vector<uint32_t> other = ids;
        std::shuffle(other.begin(), other.end(), g);
        std::map<std::string, int32_t> model;   // follower value -> record number
        const KS7_TREESTATS before = Counters();
        for (uint32_t id : ids) {
            Row r = MakeRow(id, int32_t(id % 17));
            FieldsT f(r);
            ASSERT_EQ(KS7_TblInsert(&t, f.f), 0);
            char value[24];
            std::snprintf(value, sizeof value, "F%07u", c.unrelated ? other[id] : id);
            // A scrambled hint keeps its stamp or takes the last one given out: the stamp may
            // then name the bytes of the leaf it names, at a position that is not the place.
            if (c.scrambled)
                for (KS7_FOLLOWHINT& h : t.followLeaves)
                    h = {int32_t(g() % uint32_t(t.blocksUsed + 3)) - 1, int32_t(g() % 80) - 40,
                         g() % 2 ? h.stamp : KS7_BlockStampNow()};
            ASSERT_EQ(AddFollower(&t, value, true), 0) << c.what;
            model[value] = t.recNo;
        }
        const uint64_t descents = Counters().keyDescents[kFollow] - before.keyDescents[kFollow];
        const uint64_t borrows = Counters().followBorrows - before.followBorrows;
        const uint64_t placed = Counters().followPuts - before.followPuts;
        EXPECT_LE(descents, c.most) << c.what;
        if (c.ownTrees && !c.unrelated && !c.scrambled) EXPECT_GT(borrows, 0u) << c.what;
        EXPECT_GE(placed, c.least) << c.what;
        EXPECT_EQ(Check(&t), "") << c.what;
        EXPECT_EQ(WalkAsModel(&t, kFollow, model, c.what), kRows) << c.what;
        EXPECT_EQ(KS7_TblClose(&t), 0);
        std::printf("%-36s %llu descents of the following key for %d inserts, %llu hints borrowed, %llu put where named\n",
                    c.what, static_cast<unsigned long long>(descents), kRows, static_cast<unsigned long long>(borrows),
                    static_cast<unsigned long long>(placed));
    }
}

// A follow hint whose stamp names the bytes of another tree's leaf, at the end of the lead
// key's last leaf (where the new entry lies above every entry there), is not taken: no
// entry of the following key there makes the leaf one of its tree. The entry goes into its
// own tree, and both trees check.
TEST(ReadCosts, AHintNamingAnotherTreesLeafIsNotTaken) {
    TempDirC dir;
    uint8_t buf[4096];
    KS7_TABLE t;
    CreateTable(t, dir, buf, kFollowDefs, {1, kFollow});
    std::map<std::string, int32_t> model;   // follower value -> record number
    const auto add = [&](uint32_t id, const char* value, bool hinted) {
        Row r = MakeRow(id, 1);
        FieldsT f(r);
        ASSERT_EQ(KS7_TblInsert(&t, f.f), 0);
        const int32_t rec = t.curRecord;
        if (hinted) {
            // The lead entry is the last of key 1: every hint names the place behind it, in
            // the bytes of its leaf as a find views them.
            ASSERT_EQ(Find(&t, 1, r.name, rec), 0);
            const KS7_CURSOR& lead = *t.cursors[1];
            ASSERT_NE(lead.leafStamp, 0u);
            if (t.followLeaves.size() <= size_t(lead.leaf)) t.followLeaves.resize(size_t(lead.leaf) + 1);
            for (KS7_FOLLOWHINT& h : t.followLeaves) h = {lead.leaf, 1, lead.leafStamp};
        }
        const uint64_t placed = Counters().followPuts;
        ASSERT_EQ(AddFollower(&t, value, true), 0);
        if (hinted) EXPECT_EQ(Counters().followPuts, placed) << "a place in key 1's tree";
        model[value] = rec;
    };
    for (uint32_t id = 0; id < 400; ++id) {   // leaves of key 1, followers in the same order
        char value[24];
        std::snprintf(value, sizeof value, "F%07u", id + 100);
        add(id, value, false);
    }
    add(400, "F0000001", true);   // not behind the follower's last entry: the hint is tried
    EXPECT_EQ(Check(&t), "");
    EXPECT_EQ(WalkAsModel(&t, kFollow, model, "a hint into key 1's tree"), int(model.size()));
    EXPECT_EQ(KS7_TblClose(&t), 0);
}

// Follower hints outlive what they name: runs of follower entries deleted (leaves emptied),
// records deleted (lead leaves emptied), the follower's tree dropped mid-way (its blocks freed,
// then taken by the splits of the other trees and of the follower's new tree). Each entry of
// the follower (hinted, hints borrowed from the leaf to the left) goes where a plain insert of
// a twin table puts it: the files are byte for byte the same, and the walk is the model's.
TEST(ReadCosts, FollowerHintsOfChangedLeavesPutEntriesWhereADescentWould) {
    constexpr int kRows = 3000;
    struct CaseT {
        const char* what;
        bool reversed;   // the followers order the records the other way round
    } cases[] = {{"same order", false}, {"reversed order", true}};
    for (const CaseT& c : cases) {
        TempDirC dir[2];
        uint8_t buf[2][4096];
        KS7_TABLE t[2];   // 0: hinted follower entries, 1: plain inserts
        for (int i = 0; i < 2; ++i) CreateTable(t[i], dir[i], buf[i], kFollowDefs, {1, kFollow});
        std::vector<uint32_t> ids(kRows);
        std::iota(ids.begin(), ids.end(), 0u);
        std::mt19937 g(23);
        std::shuffle(ids.begin(), ids.end(), g);
        std::map<std::string, int32_t> model;   // follower value -> record number
        const uint64_t borrowsBefore = Counters().followBorrows;
        uint64_t borrowsAtDrop = 0;
        for (size_t n = 0; n < ids.size(); ++n) {
            const uint32_t id = ids[n];
            char value[24];
            std::snprintf(value, sizeof value, "F%07u", c.reversed ? kRows - id : id);
            for (int i = 0; i < 2; ++i) {
                Row r = MakeRow(id, int32_t(id % 17));
                FieldsT f(r);
                ASSERT_EQ(KS7_TblInsert(&t[i], f.f), 0) << c.what;
                ASSERT_EQ(AddFollower(&t[i], value, i == 0), 0) << c.what;
            }
            ASSERT_EQ(t[0].curRecord, t[1].curRecord) << c.what;
            model[value] = t[0].curRecord;
            if (n % 50 == 49) {
                // A run of neighbouring follower entries goes: leaves of the follower emptied.
                auto from = model.lower_bound(value);
                for (int gone = 0; gone < 60 && from != model.end(); ++gone) {
                    for (int i = 0; i < 2; ++i) ASSERT_EQ(Del(&t[i], kFollow, from->first.c_str(), from->second), 0);
                    from = model.erase(from);
                }
            }
            if (n % 97 == 96) {
                // A record goes with its entries of keys 1 and 2 (its follower entry stays).
                Row old;
                FieldsT of(old);
                const int32_t rec = int32_t(g() % uint32_t(t[0].curRecord)) + 1;
                for (int i = 0; i < 2; ++i) {
                    t[i].curRecord = rec;
                    if (KS7_TblReadCurrent(&t[i], of.f) == 0) ASSERT_EQ(KS7_TblDelete(&t[i], of.f), 0);
                }
            }
            if (n == ids.size() / 2) {
                // The follower's tree goes and comes back empty: its blocks are taken anew.
                borrowsAtDrop = Counters().followBorrows;
                for (int i = 0; i < 2; ++i) {
                    ASSERT_EQ(KS7_TblDropTree(&t[i], kFollow), 0) << c.what;
                    ASSERT_EQ(KS7_TblAssignKeyTree(&t[i], kFollow, kFollow), 0) << c.what;
                }
                model.clear();
            }
        }
        EXPECT_GT(borrowsAtDrop, borrowsBefore) << c.what;
        EXPECT_GT(Counters().followBorrows, borrowsAtDrop) << c.what;
        for (int i = 0; i < 2; ++i) EXPECT_EQ(Check(&t[i]), "") << c.what;
        EXPECT_EQ(WalkAsModel(&t[0], kFollow, model, c.what), int(model.size())) << c.what;
        for (int i = 0; i < 2; ++i) EXPECT_EQ(KS7_TblClose(&t[i]), 0);
        EXPECT_TRUE(ReadFile(dir[0].Path("T.X01")) == ReadFile(dir[1].Path("T.X01"))) << c.what;
    }
}

// A find that an insert follows (KS7_TblFindListed) goes through the directory of its key's
// leaves instead of descending: the answers, and the place the insert then takes, are those
// of the plain find, checked against a std::map model, while deletes, inserts before a leaf's
// first entry and a directory scrambled on purpose make its listings wrong.
TEST(ReadCosts, FindsBeforeInsertsUseTheLeafDirectory) {
    constexpr int kRows = 6000;
    struct CaseT {
        const char* what;
        bool deletes;     // every seventh row goes again, later
        bool scrambled;   // listings given wrong leaves and wrong first entries on purpose
        uint64_t most;    // descents of key 1
    } cases[] = {
        {"inserts", false, false, kRows / 8},
        // Each delete descends to its entries.
        {"inserts and deletes", true, false, kRows / 8 + kRows / 7},
        {"scrambled listings", false, true, kRows + kRows / 8},
    };
    for (const CaseT& c : cases) {
        TempDirC dir;
        uint8_t buf[4096];
        KS7_TABLE t;
        CreateTable(t, dir, buf, kDefs, {1});
        std::vector<uint32_t> ids(kRows);
        std::iota(ids.begin(), ids.end(), 0u);
        std::mt19937 g(17);
        std::shuffle(ids.begin(), ids.end(), g);
        std::map<std::string, int32_t> model;   // name -> record number
        const KS7_TREESTATS before = Counters();
        for (size_t i = 0; i < ids.size(); ++i) {
            Row r = MakeRow(ids[i], 3);
            if (c.scrambled)
                for (KS7_LISTEDLEAF& l : t.listedLeaves) {
                    l.leaf = int32_t(g() % uint32_t(t.blocksUsed + 2)) - 1;
                    l.first[8 + g() % 7] = uint8_t('0' + g() % 10);
                }
            // The find before the insert answers as the model: the first name not below.
            const int32_t found = KS7_TblFindListed(&t, 1, r.name, 'N', 3);
            auto next = model.lower_bound(r.name);
            if (next == model.end()) {
                ASSERT_EQ(found, KS7_ERR_NOT_FOUND) << c.what << " " << r.name;
            } else {
                ASSERT_EQ(found, 2) << c.what << " " << r.name;
                ASSERT_STREQ(reinterpret_cast<const char*>(t.keyBuf), next->first.c_str()) << c.what;
                ASSERT_EQ(t.curRecord, next->second) << c.what;
            }
            FieldsT f(r);
            ASSERT_EQ(KS7_TblInsert(&t, f.f), 0) << c.what;
            model[r.name] = t.curRecord;
            if (c.deletes && i % 7 == 6) {
                auto gone = model.begin();
                std::advance(gone, g() % model.size());
                Row old;
                FieldsT of(old);
                t.curRecord = gone->second;
                ASSERT_EQ(KS7_TblReadCurrent(&t, of.f), 0);
                ASSERT_EQ(KS7_TblDelete(&t, of.f), 0) << c.what;
                model.erase(gone);
            }
        }
        const uint64_t descents = Counters().keyDescents[1] - before.keyDescents[1];
        EXPECT_LE(descents, c.most) << c.what;
        EXPECT_EQ(Check(&t), "") << c.what;
        // Every name is found, and a walk along key 1 meets the model's.
        for (const auto& [name, rec] : model) {
            ASSERT_EQ(KS7_TblFindListed(&t, 1, name.c_str(), 'N', 1), 0) << c.what << " " << name;
            EXPECT_EQ(t.curRecord, rec) << c.what;
        }
        EXPECT_EQ(WalkAsModel(&t, 1, model, c.what), int(model.size())) << c.what;
        EXPECT_EQ(KS7_TblClose(&t), 0);
        std::printf("%-24s %llu descents of key 1 for %d finds and inserts\n", c.what,
                    static_cast<unsigned long long>(descents), kRows);
    }
}

// A record read again is met at the position in its leaf that its slot remembered, without
// a search of the leaf; a remembered position that no longer holds the record costs a
// search, never another record. Where the slot names no position that holds it (none
// remembered, as a slot given its leaf by the parent has, or a wrong one), the record is met
// where its number places it in a leaf of one-part records without gaps, no search either.
// The last cases renumber the records' entries of some leaves (their numbers shifted by a
// gap, as deletes leave one): the place a number gives then holds another record or none,
// and the leaf is searched.
TEST(ReadCosts, RecordsMetAtTheirPosition) {
    constexpr int kRows = 4000;
    TableT tb(kRows, true);
    tb.Reopen();
    EXPECT_EQ(tb.Scan(2), kRows);   // records in random order: each slot learns its place
    struct CaseT {
        const char* what;
        int32_t shift;       // added to every remembered position first (0: as they are)
        bool forget;         // every remembered position dropped first (the leaf kept)
        uint64_t atHint;     // records met at their position
        uint64_t atNumber;   // records met where their number places them
    } cases[] = {
        {"positions as remembered", 0, false, kRows, 0},
        {"every position off by one", 1, false, 0, kRows},
        {"every position beyond its leaf", 1000, false, 0, kRows},
        {"positions learnt again by the reads before", 0, false, kRows, 0},
        {"positions forgotten, leaves kept", 0, true, 0, kRows},
        {"positions learnt again by the reads before", 0, false, kRows, 0},
    };
    for (const CaseT& c : cases) {
        for (KS7_RECORDSLOT& slot : tb.t.recordSlots)
            if (slot.recNo > 0 && slot.pos >= 0) slot.pos = c.forget ? -1 : slot.pos + c.shift;
        const KS7_TREESTATS before = Counters();
        EXPECT_EQ(tb.Scan(2), kRows) << c.what;   // every record compared with the model
        const uint64_t hints = Counters().recordHints - before.recordHints;
        const uint64_t atNumber = Counters().recordsAtNumber - before.recordsAtNumber;
        const uint64_t descents = Counters().descents - before.descents;
        EXPECT_EQ(hints, c.atHint) << c.what;
        // (A record or two whose leaf starts with another key's entries is searched.)
        EXPECT_GE(atNumber, c.atNumber * 99 / 100) << c.what;
        EXPECT_LE(atNumber, c.atNumber) << c.what;
        EXPECT_LE(descents, 4u) << c.what << ": a wrong position is searched in its leaf";
        std::printf("%-44s %llu of %d records at their position, %llu where their number places them\n", c.what,
                    static_cast<unsigned long long>(hints), kRows, static_cast<unsigned long long>(atNumber));
    }
    // Every seventh record of a table deleted: a leaf holds gaps in its numbers from the first
    // one on, so that the place a number gives holds another record or lies beyond the leaf's
    // last entry, and the leaf is searched.
    TableT gaps(kRows, true);
    for (int32_t n = 1; n <= kRows; n += 7) {
        Row old;
        FieldsT of(old);
        gaps.t.curRecord = n;
        ASSERT_EQ(KS7_TblReadCurrent(&gaps.t, of.f), 0);
        ASSERT_EQ(KS7_TblDelete(&gaps.t, of.f), 0);
        gaps.model.erase(n);
    }
    EXPECT_EQ(gaps.Scan(2), int(gaps.model.size()));
    for (KS7_RECORDSLOT& slot : gaps.t.recordSlots)
        if (slot.recNo > 0 && slot.pos >= 0) slot.pos = -1;
    const KS7_TREESTATS before = Counters();
    EXPECT_EQ(gaps.Scan(2), int(gaps.model.size()));   // every record compared with the model
    const uint64_t atNumber = Counters().recordsAtNumber - before.recordsAtNumber;
    std::printf("%d records with gaps in their numbers: %llu where their number places them\n",
                int(gaps.model.size()), static_cast<unsigned long long>(atNumber));
    EXPECT_LT(atNumber, uint64_t(gaps.model.size()) / 2) << "a record met at a place its number does not give";
    EXPECT_LE(Counters().descents - before.descents, 4u) << "a leaf with gaps is searched";
    // A table just written, its slots empty: a descent gives the records below the node above
    // its leaf their leaves, each with the position its number gives there. Its leaves hold
    // their records without gaps, so that the first scan meets nearly every record at its
    // slot's position, no leaf laid out or searched for it.
    TableT fresh(kRows, true);
    fresh.t.recordSlots.clear();
    fresh.t.recordSlotsHeld = 0;
    const KS7_TREESTATS first = Counters();
    EXPECT_EQ(fresh.Scan(2), kRows);   // every record compared with the model
    const uint64_t atSlot = Counters().recordsAtSlot - first.recordsAtSlot;
    const uint64_t searched = Counters().recordsAtNumber - first.recordsAtNumber;
    std::printf("first scan of %d records with fresh slots: %llu at their slot's position, %llu placed by their "
                "number in a leaf laid out\n",
                kRows, static_cast<unsigned long long>(atSlot), static_cast<unsigned long long>(searched));
    EXPECT_GE(atSlot, uint64_t(kRows) * 9 / 10);
}

// A find whose value lies inside the leaf its key's cursor stands in, unchanged since, is
// answered there without a descent: finds of rising values descend about once per leaf.
// Every answer is the model's (the first entry not below the value), in rising and in random
// order, and after inserts have changed the leaves in between.
TEST(ReadCosts, FindsOfRisingValuesStayInTheirLeaf) {
    constexpr int kRows = 6000;
    TableT tb(kRows, true);
    tb.Reopen();
    std::set<std::pair<int32_t, int32_t>> byCode;   // (code, record number), as key 2 orders
    for (const auto& [n, r] : tb.model) byCode.insert({r.code, n});
    std::mt19937 g(17);
    std::vector<int32_t> rising;
    for (int i = 0; i < 3 * kRows; ++i) rising.push_back(int32_t(g() % 110000));
    std::sort(rising.begin(), rising.end());
    std::vector<int32_t> random = rising;
    std::shuffle(random.begin(), random.end(), g);
    // Finds every value and checks each answer; the descents they made.
    auto findAll = [&](const std::vector<int32_t>& values, const char* what) {
        const KS7_TREESTATS before = Counters();
        for (int32_t v : values) {
            const int32_t r = KS7_TblFind(&tb.t, 2, &v, 'N', 3);
            auto it = byCode.lower_bound({v, 0});
            if (it == byCode.end() || tb.model.find(it->second) == tb.model.end()) {
                EXPECT_EQ(r, KS7_ERR_NOT_FOUND) << what << " " << v;
                continue;
            }
            EXPECT_EQ(r, it->first == v ? 0 : KS7_FOUND_GREATER_KEY) << what << " " << v;
            EXPECT_EQ(tb.t.curRecord, it->second) << what << " " << v;
        }
        return Counters().descents - before.descents;
    };
    const uint64_t risingDescents = findAll(rising, "rising");
    EXPECT_LE(risingDescents, uint64_t(rising.size() / 20)) << "about one per leaf";
    // Finds that take turns between the first entry and rising values keep both places.
    std::vector<int32_t> turns;
    for (int32_t v : rising) turns.insert(turns.end(), {-1, v});
    EXPECT_LE(findAll(turns, "taking turns"), uint64_t(rising.size() / 20));
    findAll(random, "random");
    // Rows between the ones there change the leaves: the next finds see the new bytes.
    ASSERT_EQ(KS7_TblClose(&tb.t), 0);
    ASSERT_EQ(KS7_TblOpenWithBuffer(&tb.t, tb.path.c_str(), tb.buf, sizeof tb.buf, 'E', 2, kDefs), 0);
    for (int i = 0; i < 1500; ++i) {
        Row r = MakeRow(uint32_t(kRows + 1 + i), int32_t(g() % 110000));
        FieldsT f(r, 'U');
        ASSERT_EQ(KS7_TblInsert(&tb.t, f.f), 0);
        tb.model[tb.t.curRecord] = r;
        byCode.insert({r.code, tb.t.curRecord});
        if (i % 100 == 0) findAll(std::vector<int32_t>(rising.begin() + i, rising.begin() + i + 400), "among inserts");
    }
    const KS7_TREESTATS before = Counters();
    findAll(rising, "rising after the inserts");
    EXPECT_GT(Counters().leafFinds - before.leafFinds, uint64_t(rising.size() * 9 / 10));
    std::printf("%zu rising finds: %llu descents\n", rising.size(), static_cast<unsigned long long>(risingDescents));
}

// An image's checksum is computed when its bytes come from the file, not on every read; a
// record whose blocks are read from the file again is checked again, and a bad image fails
// every time it is read.
TEST(ReadCosts, ChecksumOncePerLoadFromFile) {
    constexpr int kRows = 3000;
    TableT tb(kRows, true);
    tb.Reopen();
    uint64_t c0 = Counters().imageChecks;
    EXPECT_EQ(tb.Scan(2), kRows);
    const uint64_t first = Counters().imageChecks - c0;
    EXPECT_EQ(first, uint64_t(kRows));
    c0 = Counters().imageChecks;
    EXPECT_EQ(tb.Scan(1), kRows);
    EXPECT_EQ(tb.Scan(2), kRows);
    EXPECT_EQ(Counters().imageChecks - c0, 0u) << "blocks served from the cache or the kept images";

    // Opened again, the blocks come from the file again: each record is checked once more.
    tb.Reopen();
    c0 = Counters().imageChecks;
    EXPECT_EQ(tb.Scan(1), kRows);
    EXPECT_EQ(Counters().imageChecks - c0, uint64_t(kRows));

    // A store too small for the table sends blocks back to the file: those are checked again.
    KS7_ImageStoreSetBound(256u << 10);
    tb.Reopen();
    EXPECT_EQ(tb.Scan(1), kRows);
    c0 = Counters().imageChecks;
    EXPECT_EQ(tb.Scan(2), kRows);
    const uint64_t again = Counters().imageChecks - c0;
    EXPECT_GT(again, 0u);
    EXPECT_LE(again, uint64_t(kRows));
    KS7_ImageStoreSetBound(KS7_IMAGE_STORE_BYTES);

    // A damaged image: the last byte before its end marker is changed in the file.
    const int32_t victim = tb.model.begin()->first;
    ASSERT_EQ(KS7_TblClose(&tb.t), 0);
    std::vector<uint8_t> bytes = ReadFile(tb.path);
    const Row& row = tb.model.begin()->second;
    // The stored x (8 bytes) ends right before the end marker 0xFFFF.
    uint8_t x[8];
    std::memcpy(x, &row.x, 8);
    size_t at = std::string::npos;
    for (size_t i = KS7_FIRST_BLOCK_OFFSET; i + 10 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], x, 8) == 0 && bytes[i + 8] == 0xFF && bytes[i + 9] == 0xFF) {
            at = i + 7;
            break;
        }
    ASSERT_NE(at, std::string::npos);
    bytes[at] ^= 0x5A;
    WriteFile(tb.path, bytes);
    ASSERT_EQ(KS7_TblOpenWithBuffer(&tb.t, tb.path.c_str(), tb.buf, sizeof tb.buf, 'E', 1, kDefs), 0);
    Row got;
    FieldsT f(got, 'U');
    int bad = 0;
    for (int round = 0; round < 2; ++round) {
        for (const auto& [n, r] : tb.model) {
            tb.t.curRecord = n;
            int32_t s = KS7_TblReadCurrent(&tb.t, f.f);
            if (s == KS7_ERR_CHECKSUM) ++bad;
            else EXPECT_EQ(s, 0);
        }
    }
    EXPECT_EQ(bad, 2) << "record " << victim << " fails on every read";
}

// A record read through the entry of a key has its key compared with the entry's once per
// read; along the record numbers (whose entries hold the records) nothing is compared.
TEST(ReadCosts, OneKeyComparisonPerRecordReadThroughAKey) {
    constexpr int kRows = 2000;
    TableT tb(kRows, true);
    tb.Reopen();
    for (const int32_t k : {1, 2}) {
        const uint64_t c0 = Counters().entryKeyChecks;
        EXPECT_EQ(tb.Scan(k), kRows);
        EXPECT_EQ(Counters().entryKeyChecks - c0, uint64_t(kRows)) << "key " << k;
    }
    const uint64_t c0 = Counters().entryKeyChecks;
    EXPECT_EQ(tb.Scan(KS7_KEY_RECORDS), kRows);
    EXPECT_EQ(Counters().entryKeyChecks - c0, 0u);
}

// Records of several parts read through handles without a record buffer of their own are
// gathered in a buffer of the thread's: each read delivers its own record's bytes, also where
// records of one part (decoded where they lie) come between them and where two tables are
// read in turn (both gather in that buffer). The judge: a std::map model of the records written.
TEST(ReadCosts, RecordsOfSeveralPartsReadWithoutABufferOfTheTable) {
    TempDirC dir;
    constexpr int kTables = 2;
    KS7_TABLE t[kTables];
    std::map<int32_t, std::vector<uint8_t>> model[kTables];   // code: the blob
    static ks7fuzz::RecordT rec, got;
    for (int k = 0; k < kTables; ++k) {
        const std::string p = dir.Path(k == 0 ? "P.X01" : "Q.X01");
        ASSERT_EQ(KS7_TblCreate(&t[k], p.c_str(), 'E', 1, ks7fuzz::IndexDefs()), 0);
        std::mt19937 rng(7 + k);
        for (int32_t i = 1; i <= 60; ++i) {
            rec = {};
            std::snprintf(rec.name, sizeof rec.name, "R%d", i);
            rec.code = i;
            const auto len = uint16_t(i % 3 == k ? 40 : 1500 + rng() % (ks7fuzz::kBlobMax - 1500));
            std::vector<uint8_t> blob(len);
            for (uint8_t& b : blob) b = uint8_t(rng());
            std::memcpy(rec.blob, blob.data(), len);
            ks7fuzz::FieldsT f(rec, len);
            ASSERT_EQ(KS7_TblInsert(&t[k], f.f), 0);
            model[k][i] = blob;
        }
        ASSERT_EQ(KS7_TblClose(&t[k]), 0);
        ASSERT_EQ(KS7_TblOpen(&t[k], p.c_str(), 'E', 2, ks7fuzz::IndexDefs()), 0);
        ASSERT_EQ(t[k].recBuf, nullptr);
    }
    const auto read = [&](int k, int32_t code) {
        int32_t c = code;
        ASSERT_EQ(KS7_TblFind(&t[k], ks7fuzz::kCode, &c, 3, 1), 0) << k << " " << code;
        got = {};
        ks7fuzz::FieldsT f(got, ks7fuzz::kBlobMax);
        ASSERT_EQ(KS7_TblReadCurrent(&t[k], f.f), 0) << k << " " << code;
        const std::vector<uint8_t>& blob = model[k].at(code);
        EXPECT_EQ(got.code, code);
        ASSERT_EQ(f.f[6].length, blob.size()) << k << " " << code;
        EXPECT_EQ(std::memcmp(got.blob, blob.data(), blob.size()), 0) << k << " " << code;
    };
    for (int pass = 0; pass < 2; ++pass)   // one table's records, then the next one's
        for (int k = 0; k < kTables; ++k)
            for (const auto& entry : model[k]) read(k, entry.first);
    for (int32_t code = 1; code <= 60; ++code)   // the tables in turn
        for (int k = 0; k < kTables; ++k) read(k, code);
    for (KS7_TABLE& each : t) ASSERT_EQ(KS7_TblClose(&each), 0);
}

// The store of kept images never holds more than its bound; what it lets go is read from
// the file again, with the same bytes.
TEST(ReadCosts, ImageStoreBound) {
    constexpr int kRows = 20000;   // about 900 blocks
    TableT tb(kRows, true);
    tb.Reopen();
    struct CaseT {
        uint64_t bound;
    } cases[] = {{200u << 10}, {1u << 20}, {KS7_IMAGE_STORE_BYTES}};
    for (const CaseT& c : cases) {
        KS7_ImageStoreSetBound(c.bound);
        tb.Reopen();
        std::mt19937 g(9);
        std::vector<int32_t> numbers;
        for (const auto& [n, r] : tb.model) numbers.push_back(n);
        Row got;
        FieldsT f(got, 'U');
        for (int i = 0; i < 20000; ++i) {
            const int32_t n = numbers[g() % numbers.size()];
            tb.t.curRecord = n;
            ASSERT_EQ(KS7_TblReadCurrent(&tb.t, f.f), 0);
            ASSERT_STREQ(got.name, tb.model[n].name);
            ASSERT_EQ(got.code, tb.model[n].code);
        }
        EXPECT_EQ(tb.Scan(2), kRows);
        const KS7_IMAGESTORESTATS st = KS7_ImageStoreStats();
        EXPECT_LE(st.bytesHeld, c.bound);
        EXPECT_LE(st.bytesPeak, c.bound);
        EXPECT_GT(st.imagesHeld, 0u);
        std::printf("bound %8llu: %llu images, %llu bytes held, peak %llu, %llu images let go\n",
                    static_cast<unsigned long long>(c.bound), static_cast<unsigned long long>(st.imagesHeld),
                    static_cast<unsigned long long>(st.bytesHeld), static_cast<unsigned long long>(st.bytesPeak),
                    static_cast<unsigned long long>(st.evictions));
    }
    KS7_ImageStoreSetBound(KS7_IMAGE_STORE_BYTES);
}

// The checksum of a stored image, computed over its last 16 bytes only, equals the sum of
// its definition over every byte from offset 4 (signed and unsigned bytes).
TEST(ImageChecksum, ShortSumEqualsDefinition) {
    std::mt19937 g(3);
    // Random bytes, and the extremes of both readings of a byte.
    for (int fill : {-1, 0x00, 0xFF, 0x80, 0x7F}) {
        for (int len = 0; len <= 700; len += (len < 40 ? 1 : 13)) {
            std::vector<uint8_t> image(size_t(len) + 1);
            for (uint8_t& b : image) b = fill < 0 ? uint8_t(g()) : uint8_t(fill);
            for (bool asSigned : {true, false}) {
                uint16_t want = 0;
                for (int32_t i = 4; i < len; ++i) {
                    const int32_t b = asSigned ? int32_t(int8_t(image[size_t(i)])) : int32_t(image[size_t(i)]);
                    want = uint16_t(2 * (want + b));
                }
                EXPECT_EQ(KS7_ImageChecksum(image.data(), len, asSigned), want) << "length " << len;
            }
        }
    }
}

// The same over every length from 0 to 1024, each image in an allocation of exactly its
// length (a read past its end shows under the sanitizer) and so at every alignment of its
// last 16 bytes; and every value of one byte at each of the last 17 places of a zero image
// (the short ones at all of theirs, the header's four included), which weighs each place
// alone, with both readings of the byte.
TEST(ImageChecksum, EveryLengthAndEveryByteAtEachPlace) {
    auto definition = [](const uint8_t* image, int32_t len, bool asSigned) {
        uint16_t want = 0;
        for (int32_t i = 4; i < len; ++i) {
            const int32_t b = asSigned ? int32_t(int8_t(image[i])) : int32_t(image[i]);
            want = uint16_t(2 * (want + b));
        }
        return want;
    };
    std::mt19937 g(17);
    for (int32_t len = 0; len <= 1024; ++len) {
        for (int round = 0; round < (len < 64 ? 8 : 2); ++round) {
            const std::unique_ptr<uint8_t[]> image(new uint8_t[size_t(len) + (len == 0)]);
            for (int32_t i = 0; i < len; ++i) image[size_t(i)] = uint8_t(g());
            for (bool asSigned : {true, false})
                ASSERT_EQ(KS7_ImageChecksum(image.get(), len, asSigned), definition(image.get(), len, asSigned))
                    << "length " << len << (asSigned ? " signed" : " unsigned");
        }
    }
    for (int32_t len : {0, 4, 5, 16, 17, 18, 19, 20, 21, 36, 64}) {
        std::vector<uint8_t> image(size_t(len), 0);
        for (int32_t at = std::max(0, len - 17); at < len; ++at) {
            for (int v = 0; v < 256; ++v) {
                image[size_t(at)] = uint8_t(v);
                for (bool asSigned : {true, false})
                    ASSERT_EQ(KS7_ImageChecksum(image.data(), len, asSigned), definition(image.data(), len, asSigned))
                        << "length " << len << ", byte " << v << " at " << at;
            }
            image[size_t(at)] = 0;
        }
    }
}

// A walk along a key whose current entry gets other key bytes between two steps, in the
// cached leaf it stands in, at the same position among its neighbours, meets what the model
// of the key's values says follows the value it stood on: a value grown behind the old one
// is met, one shrunk before it is not. A step goes on from the leaf its cursor kept only
// while the cache holds the very bytes it stood on (the same bytes put again get a new stamp
// and are stepped through the general way, with the same result).
TEST(ReadCosts, WalkSeesItsEntryChangedInItsLeaf) {
    struct CaseT {
        const char* what;
        int at;            // the walk's entry whose key changes after it was met
        const char* now;   // its new key bytes (as long as the old ones), null: the same
    } cases[] = {
        {"value grown behind the old one", 50, "k0101"},
        {"value shrunk before the old one", 77, "k0153"},
        {"the same bytes put again", 120, nullptr},
    };
    const KS7_INDEXDEF defs[] = {{1, 24, nullptr}, {0, 0, nullptr}};
    for (const CaseT& c : cases) {
        TempDirC dir;
        uint8_t buf[4096];
        KS7_TABLE t;
        CreateTable(t, dir, buf, defs, {1});
        std::map<std::string, int32_t> model;
        char key[16];
        for (int i = 0; i < 300; ++i) {
            std::snprintf(key, sizeof key, "k%04d", 2 * i);
            ASSERT_EQ(Add(&t, 1, key, i + 1), 0);
            model[key] = i + 1;
        }
        std::vector<std::string> rest;
        std::string stood;
        int n = 0;
        for (int32_t r = First(&t, 1); r == 0; r = Next(&t, 1), ++n) {
            const std::string got = reinterpret_cast<const char*>(t.keyBuf);
            if (!stood.empty()) rest.push_back(got);
            if (n != c.at) continue;
            stood = got;
            const KS7_CURSOR& cur = *t.cursors[1];
            std::vector<uint8_t> leaf(KS7_BLOCK_SIZE);
            ASSERT_EQ(KS7_BlockGet(&t, leaf.data(), cur.leaf), 0) << c.what;
            auto at = std::search(leaf.begin(), leaf.end(), got.begin(), got.end());
            ASSERT_NE(at, leaf.end()) << c.what;
            if (c.now) {
                std::memcpy(&*at, c.now, got.size());
                model.erase(got);
                model[c.now] = t.recNo;
            }
            ASSERT_EQ(KS7_BlockPut(&t, leaf.data(), cur.leaf), 0) << c.what;
            // Parsed again, as a read of another key in that leaf would: its layout is the one
            // the cursor knew, its bytes are not.
            const KS7_NODEPARSER parse = [](const KS7_TABLE*, const uint8_t* b, KS7_NODELAYOUT& l) {
                l.count = BSS::UTI::DecodeI16(b + 14);
                int32_t o = KS7_NODE_HEADER;
                for (int32_t e = 0; e < l.count; ++e) l.off[e] = o, o += b[o] + 1;
                l.off[l.count] = o;
                return 0;
            };
            int32_t status = 0;
            const KS7_NODELAYOUT* lay = nullptr;
            ASSERT_NE(KS7_BlockPeekParsed(&t, cur.leaf, &status, parse, &lay, nullptr), nullptr) << status;
        }
        ASSERT_FALSE(stood.empty()) << c.what;
        std::vector<std::string> behind;
        for (auto it = model.upper_bound(stood); it != model.end(); ++it) behind.push_back(it->first);
        EXPECT_EQ(rest, behind) << c.what;
        EXPECT_EQ(WalkAsModel(&t, 1, model, c.what), int(model.size())) << c.what;
        EXPECT_EQ(Check(&t), "") << c.what;
        EXPECT_EQ(KS7_TblClose(&t), 0);
    }
}
// A leaf damaged to hold one record number twice, side by side along the record numbers: the
// step within the leaf, as the general step (a step that reads the data goes the general
// way), meets damage there (the leaf's entries do not ascend), and neither meets the record
// twice.
TEST(ReadCosts, StepWithinALeafMeetsARecordNamedTwiceAsDamage) {
    const KS7_INDEXDEF defs[] = {{1, 24, nullptr}, {0, 0, nullptr}};
    for (const bool data : {false, true}) {
        const char* what = data ? "data read" : "no data";
        TempDirC dir;
        uint8_t buf[4096];
        KS7_TABLE t;
        CreateTable(t, dir, buf, defs, {1});
        std::vector<int32_t> model;
        for (int32_t n = 1; n <= 40; ++n) {
            ASSERT_EQ(Add(&t, KS7_KEY_RECORDS, "", n), 0);
            if (n != 4) model.push_back(n);
        }
        // The fourth entry of the first leaf takes the third one's record number.
        ASSERT_EQ(First(&t, KS7_KEY_RECORDS), 0);
        const int32_t leafNo = t.cursors[KS7_KEY_RECORDS]->leaf;
        std::vector<uint8_t> leaf(KS7_BLOCK_SIZE);
        ASSERT_EQ(KS7_BlockGet(&t, leaf.data(), leafNo), 0);
        int32_t at[4] = {KS7_NODE_HEADER};
        for (int i = 1; i < 4; ++i) at[i] = at[i - 1] + leaf[size_t(at[i - 1])] + 1;
        std::memcpy(&leaf[size_t(at[3]) + 3], &leaf[size_t(at[2]) + 3], 4);
        ASSERT_EQ(KS7_BlockPut(&t, leaf.data(), leafNo), 0);
        uint8_t out[64];
        std::vector<int32_t> met;
        int32_t r = First(&t, KS7_KEY_RECORDS, data ? out : nullptr, data ? int32_t(sizeof out) : 0);
        for (; r == 0; r = Next(&t, KS7_KEY_RECORDS, data ? out : nullptr, data ? int32_t(sizeof out) : 0))
            met.push_back(t.recNo);
        EXPECT_TRUE(KS7_IsDamageStatus(r)) << what << ": " << r;
        EXPECT_EQ(std::set<int32_t>(met.begin(), met.end()).size(), met.size()) << what;
        for (const int32_t n : met) EXPECT_NE(std::find(model.begin(), model.end(), n), model.end()) << what << n;
        KS7_TblClose(&t);
    }
}

// A walk along another key than the records' over a table larger than the store of images
// takes its records from runs gathered in record order: descents per record stay close to
// none at three times the rows (a run of the same size, its records further apart), the
// file is read in runs of blocks, and the store keeps its bound. (The bound is set small so
// that tables of a few thousand rows lie past it, as a table of 10^6 rows lies past the
// default one.)
TEST(ReadCosts, WalksPastTheStoreTakeRecordsInRuns) {
    constexpr uint64_t kBound = 256u << 10;
    KS7_ImageStoreSetBound(kBound);
    struct CaseT {
        int rows;
        int32_t key;
    } cases[] = {{12000, 1}, {36000, 1}, {36000, 2}};
    for (const CaseT& c : cases) {
        TableT tb(c.rows, true);
        tb.Reopen();
        const KS7_TREESTATS before = Counters();
        const KS7_CACHESTATS cb = KS7_BlockCacheStats(&tb.t);
        EXPECT_EQ(tb.Scan(c.key), c.rows);
        const KS7_TREESTATS after = Counters();
        const KS7_CACHESTATS ca = KS7_BlockCacheStats(&tb.t);
        const double descentsPerRecord = double(after.descents - before.descents) / c.rows;
        const uint64_t fromRuns = after.recordsFromRun - before.recordsFromRun;
        const uint64_t reads = ca.fileReads - cb.fileReads;
        EXPECT_LT(descentsPerRecord, 0.01) << c.rows;
        EXPECT_GE(fromRuns, uint64_t(c.rows) * 95 / 100) << c.rows;
        EXPECT_GT(ca.readAheads - cb.readAheads, 0u);
        EXPECT_LT(reads, uint64_t(c.rows) / 4) << c.rows;   // about one a record without runs
        EXPECT_LE(KS7_ImageStoreStats().bytesPeak, kBound);
        std::printf("%6d rows, key %d: %.4f descents a record, %llu from %llu runs, %llu file reads (%llu of runs)\n",
                    c.rows, c.key, descentsPerRecord, static_cast<unsigned long long>(fromRuns),
                    static_cast<unsigned long long>(after.recordRuns - before.recordRuns),
                    static_cast<unsigned long long>(reads), static_cast<unsigned long long>(ca.readAheads - cb.readAheads));
    }
    // A table the store holds is walked as before, without runs.
    KS7_ImageStoreSetBound(KS7_IMAGE_STORE_BYTES);
    TableT small(12000, true);
    small.Reopen();
    const uint64_t runs = Counters().recordRuns;
    EXPECT_EQ(small.Scan(1), 12000);
    EXPECT_EQ(Counters().recordRuns, runs);
}

// A walk past the store whose entries grow slowly along it and then turn short: each run is
// sized by the entries of the one before with an eighth to spare, so that once the first runs
// have met the entries (sized before any was) every record of the growing part is taken
// from a run; and the run never holds more than its bound, the items of short entries
// beside the bytes a run of long ones left. Every read is the model's.
TEST(ReadCosts, RunsOfGrowingAndShrinkingEntriesKeepTheirBound) {
    constexpr uint64_t kBound = 128u << 10;
    constexpr uint64_t kRunBound = kBound / 4;
    constexpr int kGrowing = 8000, kShort = 4000, kSized = 1000;
    struct NoteRowT {
        char name[24] = {};
        char note[181] = {};
    };
    const KS7_INDEXDEF defs[] = {{1, 24, nullptr}, {0, 0, nullptr}};
    NoteRowT row;
    KS7_FIELD f[3] = {{'S', 24, 'U', 0, sizeof row.name, 1, 0, row.name},
                      {'S', 'N', 'N', 0, sizeof row.note, 0, 0, row.note},
                      {'E', 'N', 'N', 0, 0, 0, 0, nullptr}};
    // The note of the i-th name: 40 letters growing to 180 along the first part, then 2.
    const auto note = [&](int i) {
        const size_t len = i < kGrowing ? size_t(40 + 140 * i / kGrowing) : 2;
        return std::string(len, char('a' + i % 26));
    };
    KS7_ImageStoreSetBound(kBound);
    TempDirC dir;
    const std::string path = dir.Path("N.X01");
    uint8_t buf[4096];
    KS7_TABLE t;
    ASSERT_EQ(KS7_TblCreateWithBuffer(&t, path.c_str(), buf, sizeof buf, 'E', 1, defs), 0);
    ASSERT_EQ(KS7_TblSetWriteMode(&t, 0), 0);
    for (int i = 0; i < kGrowing + kShort; ++i) {
        std::snprintf(row.name, sizeof row.name, "N%07d", i);
        std::snprintf(row.note, sizeof row.note, "%s", note(i).c_str());
        ASSERT_EQ(KS7_TblInsert(&t, f), 0) << i;
    }
    ASSERT_EQ(KS7_TblClose(&t), 0);
    ASSERT_EQ(KS7_TblOpenWithBuffer(&t, path.c_str(), buf, sizeof buf, 'E', 1, defs), 0);
    uint64_t fromRunsSized = 0, runBytesMost = 0;
    int i = 0;
    for (int32_t r = KS7_TblStep(&t, 1, 3); r == 0; r = KS7_TblStep(&t, 1, 1), ++i) {
        const uint64_t fromRun = Counters().recordsFromRun;
        ASSERT_EQ(KS7_TblReadCurrent(&t, f), 0) << i;
        char want[24];
        std::snprintf(want, sizeof want, "N%07d", i);
        ASSERT_STREQ(row.name, want) << i;
        ASSERT_EQ(std::string(row.note), note(i)) << i;
        if (i >= kSized && i < kGrowing) fromRunsSized += Counters().recordsFromRun - fromRun;
        runBytesMost = std::max(runBytesMost, KS7_RecordRunBytes());
    }
    EXPECT_EQ(i, kGrowing + kShort);
    EXPECT_GE(fromRunsSized, uint64_t(kGrowing - kSized) * 999 / 1000);
    EXPECT_GT(runBytesMost, kRunBound / 2);
    EXPECT_LE(runBytesMost, kRunBound);
    std::printf("%llu of %d growing entries from runs, the run at most %llu bytes of %llu\n",
                static_cast<unsigned long long>(fromRunsSized), kGrowing - kSized,
                static_cast<unsigned long long>(runBytesMost), static_cast<unsigned long long>(kRunBound));
    ASSERT_EQ(KS7_TblClose(&t), 0);
    KS7_ImageStoreSetBound(KS7_IMAGE_STORE_BYTES);
}

// A write between two steps of a walk lets the walk's run go: the records after it are read
// as they are now, the one changed included, and the walk goes on to its end.
TEST(ReadCosts, RunOfAWalkGoesWithAWrite) {
    KS7_ImageStoreSetBound(256u << 10);
    constexpr int kRows = 12000;
    TableT tb(kRows, true);   // the creating handle, which writes
    std::vector<std::pair<std::string, int32_t>> byName;
    for (const auto& [n, r] : tb.model) byName.emplace_back(r.name, n);
    std::sort(byName.begin(), byName.end());
    Row got;
    FieldsT f(got, 'U');
    const uint64_t runsBefore = Counters().recordRuns;
    int i = 0;
    for (int32_t r = KS7_TblStep(&tb.t, 1, 3); r == 0; r = KS7_TblStep(&tb.t, 1, 1), ++i) {
        ASSERT_EQ(KS7_TblReadCurrent(&tb.t, f.f), 0) << i;
        const Row& want = tb.model[tb.t.curRecord];
        ASSERT_STREQ(got.name, want.name) << i;
        ASSERT_EQ(got.x, want.x) << got.name;
        if (i == 3000 || i == 7000) {
            EXPECT_GT(Counters().recordRuns, runsBefore) << "a run serves the walk by now";
            // The record a few names ahead (in the run) and one far ahead get a new x.
            const int32_t here = tb.t.curRecord;
            for (int ahead : {5, 2500}) {
                const int32_t n = byName[size_t(i + ahead)].second;
                tb.t.curRecord = n;
                ASSERT_EQ(KS7_TblReadCurrent(&tb.t, f.f), 0);
                got.x = -1.0 - i - ahead;
                ASSERT_EQ(KS7_TblUpdate(&tb.t, f.f), 0);
                tb.model[n].x = got.x;
            }
            tb.t.curRecord = here;
        }
    }
    EXPECT_EQ(i, kRows);
    KS7_ImageStoreSetBound(KS7_IMAGE_STORE_BYTES);
}


// Writes between the steps of a walk past the store, kept in the cache (write mode 0) until
// the cache lets them go: a run gathered after them copies the records the walk reaches next,
// some from leaves still dirty in the cache, and the cache writes some of those back while
// the run streams their neighbours from the file. Records grown first split their leaves, so
// that the leaves of the records lie out of file order. Every read is the model's.
TEST(ReadCosts, WritesAheadOfAWalkPastTheStore) {
    for (const uint32_t capacity : {KS7_CACHE_CAPACITY, 4 * KS7_CACHE_CAPACITY}) {
        KS7_BlockCacheSetCapacity(capacity);
        KS7_ImageStoreSetBound(256u << 10);
        constexpr int kRows = 20000;
        TableT tb(kRows, true);
        std::mt19937 g(11);
        Row got;
        FieldsT f(got, 'U');
        for (auto& [n, row] : tb.model) {
            if (g() % 3 != 0) continue;
            tb.t.curRecord = n;
            ASSERT_EQ(KS7_TblReadCurrent(&tb.t, f.f), 0);
            std::strcat(got.name, "-grown-longer");
            ASSERT_EQ(KS7_TblUpdate(&tb.t, f.f), 0);
            row = got;
        }
        ASSERT_EQ(KS7_TblFlush(&tb.t), 0);
        std::vector<std::pair<std::string, int32_t>> byName;
        for (const auto& [n, row] : tb.model) byName.emplace_back(row.name, n);
        std::sort(byName.begin(), byName.end());
        const uint64_t runsBefore = Counters().recordRuns;
        int i = 0, wrong = 0;
        for (int32_t r = KS7_TblStep(&tb.t, 1, 3); r == 0 && wrong < 3; r = KS7_TblStep(&tb.t, 1, 1), ++i) {
            ASSERT_EQ(KS7_TblReadCurrent(&tb.t, f.f), 0) << i;
            const Row& want = tb.model[tb.t.curRecord];
            ASSERT_STREQ(got.name, want.name) << i;
            if (got.x != want.x) ++wrong;
            EXPECT_EQ(got.x, want.x) << capacity << " entries, read " << i << ": " << got.name;
            if (i % 97 != 50) continue;
            // A hundred of the records the walk reaches next get a new x.
            const int32_t here = tb.t.curRecord;
            for (int u = 0; u < 100 && i + 600 < kRows; ++u) {
                const int32_t n = byName[size_t(i + 1 + int(g() % 600))].second;
                tb.t.curRecord = n;
                ASSERT_EQ(KS7_TblReadCurrent(&tb.t, f.f), 0);
                got.x = -1.0 - double(g() % 1000000);
                ASSERT_EQ(KS7_TblUpdate(&tb.t, f.f), 0);
                tb.model[n].x = got.x;
            }
            tb.t.curRecord = here;
        }
        EXPECT_EQ(i, kRows) << capacity;
        EXPECT_GT(Counters().recordRuns, runsBefore + 100) << capacity;
    }
    KS7_BlockCacheSetCapacity(KS7_CACHE_CAPACITY);
    KS7_ImageStoreSetBound(KS7_IMAGE_STORE_BYTES);
}

// A record damaged in the file, in a leaf that a run streams: the walk's read of it answers
// the damage, as a read of it without runs does, and every other record reads as stored.
TEST(ReadCosts, DamagedRecordInARunAnswersTheDamage) {
    constexpr int kRows = 12000;
    TableT tb(kRows, true);
    ASSERT_EQ(KS7_TblClose(&tb.t), 0);
    // Records far along the walk of key 1 (by name) and past its first run.
    std::vector<std::pair<std::string, int32_t>> byName;
    for (const auto& [n, row] : tb.model) byName.emplace_back(row.name, n);
    std::sort(byName.begin(), byName.end());
    std::set<int32_t> victims;
    std::vector<uint8_t> bytes = ReadFile(tb.path);
    for (size_t w : {size_t(3000), size_t(7001), size_t(11002)}) {
        const int32_t n = byName[w].second;
        // The stored x (8 bytes) ends right before the end marker 0xFFFF.
        uint8_t x[8];
        std::memcpy(x, &tb.model[n].x, 8);
        size_t at = std::string::npos;
        for (size_t i = KS7_FIRST_BLOCK_OFFSET; i + 10 <= bytes.size() && at == std::string::npos; ++i)
            if (std::memcmp(&bytes[i], x, 8) == 0 && bytes[i + 8] == 0xFF && bytes[i + 9] == 0xFF) at = i + 7;
        ASSERT_NE(at, std::string::npos);
        bytes[at] ^= 0x5A;
        victims.insert(n);
    }
    WriteFile(tb.path, bytes);
    for (const uint64_t bound : {uint64_t(256u << 10), KS7_IMAGE_STORE_BYTES}) {
        KS7_ImageStoreSetBound(bound);
        ASSERT_EQ(KS7_TblOpenWithBuffer(&tb.t, tb.path.c_str(), tb.buf, sizeof tb.buf, 'E', 1, kDefs), 0);
        const uint64_t fromRuns = Counters().recordsFromRun;
        Row got;
        FieldsT f(got, 'U');
        std::set<int32_t> failed;
        int i = 0;
        for (int32_t r = KS7_TblStep(&tb.t, 1, 3); r == 0; r = KS7_TblStep(&tb.t, 1, 1), ++i) {
            const int32_t s = KS7_TblReadCurrent(&tb.t, f.f);
            if (s != 0) {
                EXPECT_EQ(s, KS7_ERR_CHECKSUM) << bound << ": read " << i;
                failed.insert(tb.t.curRecord);
                continue;
            }
            const Row& want = tb.model[tb.t.curRecord];
            ASSERT_STREQ(got.name, want.name) << bound << ": read " << i;
            ASSERT_EQ(got.x, want.x) << bound << ": " << got.name;
        }
        EXPECT_EQ(i, kRows) << bound;
        EXPECT_EQ(failed, victims) << bound;
        if (bound < KS7_IMAGE_STORE_BYTES) EXPECT_GT(Counters().recordsFromRun - fromRuns, uint64_t(kRows) * 9 / 10);
        ASSERT_EQ(KS7_TblClose(&tb.t), 0);
    }
    KS7_ImageStoreSetBound(KS7_IMAGE_STORE_BYTES);
    ASSERT_EQ(KS7_TblOpenWithBuffer(&tb.t, tb.path.c_str(), tb.buf, sizeof tb.buf, 'E', 1, kDefs), 0);
}

// Blocks are read ahead only behind two reads in file order: finds at random meet a block
// just behind the one read before now and then (an index leaf and the record leaf written
// beside it), and the blocks a read ahead there would keep only push useful images out of
// the store; a walk in file order reads ahead from its third block on, and on past the
// blocks it read ahead. Every block asked for is read from the file (none was held).
TEST(ReadCosts, ReadsAheadOnlyBehindTwoReadsInFileOrder) {
    TableT tb(6000, true);
    const int32_t base = tb.t.blocksUsed / 10;
    ASSERT_GT(tb.t.blocksUsed, base + 340);
    struct CaseT {
        const char* what;
        std::vector<int32_t> at;   // blocks peeked in turn, from base
        uint64_t readAheads;
    } cases[] = {
        {"one block just behind another", {0, 3}, 0},
        {"two such pairs far apart", {0, 3, 300, 303}, 0},
        {"blocks in falling order", {9, 6, 3}, 0},
        {"three blocks in file order", {0, 3, 5}, 1},
        {"a walk on past the blocks read ahead", {0, 3, 5, 40}, 2},
    };
    for (const CaseT& c : cases) {
        tb.Reopen();
        const KS7_CACHESTATS before = KS7_BlockCacheStats(&tb.t);
        for (int32_t off : c.at) {
            int32_t st = 0;
            EXPECT_NE(KS7_BlockPeek(&tb.t, base + off, &st), nullptr) << c.what << ": " << st;
        }
        const KS7_CACHESTATS after = KS7_BlockCacheStats(&tb.t);
        EXPECT_EQ(after.readAheads - before.readAheads, c.readAheads) << c.what;
        EXPECT_EQ(after.fileReads - before.fileReads, c.at.size()) << c.what;
    }
}

// A read of a record by its number whose slot does not name its leaf looks in the leaf of
// the records' cursor and, for the records just behind it, in that leaf's right sibling: a
// walk in record order descends once. A record further on is found by a descent alone: the
// sibling holds other records, and a look there (a block read from the file, in a table
// larger than the store) would be wasted. Every image read holds the model's name.
TEST(ReadCosts, RecordsFarBehindTheCursorsLeafAreNotSoughtInItsSibling) {
    constexpr int kRows = 3000;
    TableT tb(kRows, true);
    tb.Reopen();
    const int32_t tree = KS7_TreeOfKey(&tb.t, KS7_KEY_RECORDS);
    const int32_t height = tree == 0 ? tb.t.treeHeight : tb.t.treeHeights[tree];
    ASSERT_GE(height, 2);
    std::vector<int32_t> inOrder;
    for (const auto& [n, row] : tb.model) inOrder.push_back(n);
    std::vector<int32_t> atRandom = inOrder;
    std::shuffle(atRandom.begin(), atRandom.end(), std::mt19937(11));
    struct CaseT {
        const char* what;
        const std::vector<int32_t>& order;
        uint64_t maxDescents;
        uint64_t maxPeeks;
    } cases[] = {
        {"in record order", inOrder, 1, uint64_t(kRows) * 3},
        // The cursor's leaf, a descent and a view of the node above the leaf, with a tenth
        // to spare for records just behind the cursor's leaf that its sibling does not hold
        // (a look into the sibling of every other record adds about half a peek a record).
        {"at random", atRandom, kRows, uint64_t(kRows) * uint64_t(height + 2) + kRows / 10},
    };
    for (const CaseT& c : cases) {
        const KS7_TREESTATS before = Counters();
        const KS7_CACHESTATS cb = KS7_BlockCacheStats(&tb.t);
        int wrong = 0;
        static uint8_t buf[KS7_MAX_RECORD];
        for (int32_t n : c.order) {
            KS7_ForgetRecordSlots(&tb.t);
            KS7_RECORDREF ref;
            ASSERT_EQ(KS7_TblRecordImage(&tb.t, n, buf, sizeof buf, &ref), 0) << c.what << " " << n;
            const char* name = tb.model[n].name;
            const auto* end = ref.image + ref.len;
            if (std::search(ref.image, end, name, name + std::strlen(name)) == end) ++wrong;
        }
        const KS7_CACHESTATS ca = KS7_BlockCacheStats(&tb.t);
        const uint64_t descents = Counters().descents - before.descents;
        const uint64_t peeks = (ca.hits - cb.hits) + (ca.misses - cb.misses);
        EXPECT_EQ(wrong, 0) << c.what;
        EXPECT_LE(descents, c.maxDescents) << c.what;
        EXPECT_LE(peeks, c.maxPeeks) << c.what;
        std::printf("%-16s %llu descents, %.2f peeks a record (tree height %d)\n", c.what,
                    static_cast<unsigned long long>(descents), double(peeks) / kRows, height);
    }
}

// The handle's count of record slots that hold a record (which spares descents the look at
// the slots of a node's children once nearly all hold one) is the count of such slots after
// scans in no order, finds at random, inserts that grow the slots, deletes and a reopen; a
// wrong count (none or all held) changes no record read, only which slots get noted.
TEST(ReadCosts, RecordSlotsHeldCountsTheSlotsThatHoldARecord) {
    constexpr int kRows = 4000;   // 4096 slots: a scan fills nearly all of them
    TableT tb(kRows, true);
    auto held = [&] {
        uint32_t n = 0;
        for (const KS7_RECORDSLOT& slot : tb.t.recordSlots) n += slot.recNo > 0;
        return n;
    };
    auto readAtRandom = [&](int count, uint32_t seed) {
        std::vector<int32_t> recs;
        for (const auto& [n, row] : tb.model) recs.push_back(n);
        std::mt19937 g(seed);
        static uint8_t buf[KS7_MAX_RECORD];
        for (int i = 0; i < count; ++i) {
            const int32_t n = recs[g() % recs.size()];
            KS7_RECORDREF ref;
            ASSERT_EQ(KS7_TblRecordImage(&tb.t, n, buf, sizeof buf, &ref), 0) << n;
            const char* name = tb.model[n].name;
            EXPECT_NE(std::search(ref.image, ref.image + ref.len, name, name + std::strlen(name)),
                      ref.image + ref.len) << n;
        }
    };
    std::mt19937 g(23);
    uint32_t nextId = kRows + 1;
    struct StepT {
        const char* what;
        std::function<void()> run;
    } steps[] = {
        {"a scan in no order", [&] { EXPECT_EQ(tb.Scan(2), int(tb.model.size())); }},
        {"finds at random, slots forgotten first", [&] { KS7_ForgetRecordSlots(&tb.t); readAtRandom(3000, 3); }},
        {"inserts that grow the slots", [&] {
             for (int i = 0; i < 300; ++i) {
                 Row r = MakeRow(nextId++, int32_t(g() % 100000));
                 FieldsT f(r);
                 ASSERT_EQ(KS7_TblInsert(&tb.t, f.f), 0);
                 tb.model[tb.t.curRecord] = r;
             }
             readAtRandom(2000, 4);
         }},
        {"deletes", [&] {
             for (int i = 0; i < 200; ++i) {
                 auto gone = tb.model.begin();
                 std::advance(gone, g() % tb.model.size());
                 Row old;
                 FieldsT of(old);
                 tb.t.curRecord = gone->first;
                 ASSERT_EQ(KS7_TblReadCurrent(&tb.t, of.f), 0);
                 ASSERT_EQ(KS7_TblDelete(&tb.t, of.f), 0);
                 tb.model.erase(gone);
             }
             EXPECT_EQ(tb.Scan(2), int(tb.model.size()));
         }},
        {"a reopen and a scan in no order", [&] { tb.Reopen(); EXPECT_EQ(tb.Scan(2), int(tb.model.size())); }},
    };
    for (const StepT& s : steps) {
        s.run();
        EXPECT_GT(held(), 0u) << s.what;
        EXPECT_EQ(tb.t.recordSlotsHeld, held()) << s.what;
    }
    for (uint32_t wrong : {0u, UINT32_MAX}) {
        KS7_ForgetRecordSlots(&tb.t);
        readAtRandom(1, 5);   // sizes the slots
        tb.t.recordSlotsHeld = wrong;
        EXPECT_EQ(tb.Scan(2), int(tb.model.size())) << wrong;
        readAtRandom(2000, 6);
    }
    KS7_ForgetRecordSlots(&tb.t);
}
