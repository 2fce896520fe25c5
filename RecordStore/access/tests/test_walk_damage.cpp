// Walks of records along a key over a job file whose index entries were damaged byte by
// byte: every walk ends, delivers no record twice and no record it would not deliver
// undamaged, and either delivers exactly what it delivers undamaged and ends, or ends with
// damage (3334). The job is real (a project in a temporary folder, written and closed, its
// table file changed and opened again as a conversion opens it).
#include "access/KS7_Access.h"
#include "access/KS7_Filters.h"
#include "access/KS7_Insert.h"

#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "project/tests/project_test_util.h"
#include "table/KS7_Table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace prjtest;

namespace {

// The index entries of key `key` in the leaves of a table file (1,024-byte blocks after the
// header block, entries from byte 18 on: size, key number, part, record number, key): the
// file offset of each.
std::vector<size_t> EntriesOfKey(const std::vector<uint8_t>& file, int key) {
    std::vector<size_t> out;
    for (size_t b = 1024; b + 1024 <= file.size(); b += 1024) {
        const int level = file[b + 12] | file[b + 13] << 8;
        const int count = int16_t(file[b + 14] | file[b + 15] << 8);
        const int freeBytes = int16_t(file[b + 16] | file[b + 17] << 8);
        if (level != 0 || count <= 0 || freeBytes < 0 || freeBytes > 1006) continue;
        const size_t end = b + 18 + size_t(1006 - freeBytes);
        size_t o = b + 18;
        for (int i = 0; i < count && o < end; o += 1 + size_t(file[o]), ++i)
            if (file[o + 1] == key) out.push_back(o);
    }
    return out;
}

// Two applications and kResults point results of each, alternating, in table 10 (key 2:
// the application's key, the role name, the kind).
struct WalkDamageF : OpenProjectF {
    static constexpr int kResults = 10;
    uint32_t apps[2] = {};
    std::string table;

    void SetUp() override {
        ASSERT_EQ(KS7_SelectProject(handle), 0);
        for (int a = 0; a < 2; ++a) {
            KS7_APPLICATION app{};
            std::snprintf(app.applId, sizeof app.applId, "APP%d", a);
            ASSERT_EQ(KS7_AddApplication(handle, &app), 0);
            apps[a] = app.key;
        }
        for (int i = 0; i < 2 * kResults; ++i) {
            KS7_POINTRESULT res{};
            std::snprintf(res.roleName, sizeof res.roleName, "R%02d", (i * 7) % (2 * kResults));
            res.applicationKey = apps[i % 2];
            ASSERT_EQ(KS7_AddPointResult(handle, &res), 0);
        }
        ASSERT_EQ(KS7_Close(handle), 0);
        table = work.Path("P.X10");
        ASSERT_TRUE(FileExists(table));
    }

    // A walk of the point results along key 2 from a fresh shared open, forward (first,
    // next, ...) or back (last, previous, ...), of one application's results (filtered) or
    // of all: the role names delivered and the walk's answer. Stops after more reads than
    // records (a walk without end).
    uint32_t Walk(bool back, bool filtered, std::vector<std::string>& seen) {
        seen.clear();
        if (KS7_Open(&entry, &handle, 'S') != 0) return 1;
        if (filtered) {
            KS7_RESULTFILTER f;
            f.applicationKey = apps[1];
            EXPECT_EQ(KS7_SetFilterPointResult(handle, &f), 0);
        }
        KS7_POINTRESULT res{};
        KS7_POSITION pos{0, 2};
        uint32_t r = 0;
        for (uint32_t mode = back ? 4 : 3; seen.size() <= size_t(4 * kResults); mode = back ? 2 : 1) {
            r = KS7_ReadPointResult(handle, &res, &pos, mode, 0);
            if (r != 0) break;
            seen.push_back(res.roleName);
            KS7_FreeBlobPointResult(handle, &res);
        }
        if (filtered) EXPECT_EQ(KS7_ClearFilter(handle, 41), 0);
        EXPECT_EQ(KS7_Close(handle), 0);
        return r;
    }
};

}  // namespace

// Every byte of every key-2 entry of the point results' table made one less, one more and
// xor 0x69 (the part byte 0x80 made 0x7f once sent a filtered walk back to the key's first
// entry without end: the pre-test's step back met the damage and went to the first entry,
// and the walk stepped onto the record it stood on again). Each walk ends within its
// records, delivers each record at most once and none the undamaged walk does not, and
// either delivers the undamaged walk's records in its order and ends, or answers 3334.
// (A changed key byte may also leave out the one record of its entry on a filtered walk.)
TEST_F(WalkDamageF, EveryEntryByteOfAKeyEndsTheWalkOrDeliversItUndamaged) {
    if (HasFailure()) return;
    const std::vector<uint8_t> good = ReadFile(table);
    const std::vector<size_t> entries = EntriesOfKey(good, 2);
    ASSERT_EQ(entries.size(), size_t(2 * kResults));
    struct WalkT {
        bool back, filtered;
        std::vector<std::string> order;
    };
    std::vector<WalkT> walks;
    for (const bool back : {false, true})
        for (const bool filtered : {false, true}) {
            WalkT w{back, filtered, {}};
            ASSERT_EQ(Walk(back, filtered, w.order), uint32_t(KS7_RC_NO_RECORD));
            ASSERT_EQ(w.order.size(), size_t(filtered ? kResults : 2 * kResults));
            walks.push_back(w);
        }
    int damaged = 0, changes = 0;
    for (const size_t at : entries)
        for (size_t i = at; i < at + 1 + good[at]; ++i)
            for (const uint8_t to : {uint8_t(good[i] - 1), uint8_t(good[i] + 1), uint8_t(good[i] ^ 0x69)}) {
                std::vector<uint8_t> bytes = good;
                bytes[i] = to;
                WriteFile(table, bytes);
                ++changes;
                for (const WalkT& w : walks) {
                    char what[96];
                    std::snprintf(what, sizeof what, "@%zu (entry byte %zu) 0x%02x to 0x%02x, %s%s", i, i - at, good[i],
                                  to, w.back ? "back" : "forward", w.filtered ? ", filtered" : "");
                    std::vector<std::string> seen;
                    const uint32_t r = Walk(w.back, w.filtered, seen);
                    ASSERT_LE(seen.size(), w.order.size()) << what << ": a walk without end";
                    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size())
                        << what << ": a record delivered twice";
                    for (const std::string& s : seen)
                        EXPECT_NE(std::find(w.order.begin(), w.order.end(), s), w.order.end()) << what << ": " << s;
                    if (r == uint32_t(KS7_RC_INVALID)) {
                        ++damaged;
                        continue;
                    }
                    EXPECT_EQ(r, uint32_t(KS7_RC_NO_RECORD)) << what;
                    if (i - at >= 7 && w.filtered) {
                        // A key changed within its leaf's order that the filter's pre-test
                        // rejects on the entry alone leaves its record out, unread (the
                        // class docs/storage.md names): the others come in their order.
                        auto o = w.order.begin();
                        for (const std::string& s : seen) o = std::find(o, w.order.end(), s);
                        EXPECT_NE(o, w.order.end()) << what;
                        EXPECT_GE(seen.size() + 1, w.order.size()) << what;
                    } else {
                        EXPECT_EQ(seen, w.order) << what;
                    }
                }
            }
    WriteFile(table, good);
    EXPECT_GT(damaged, changes);   // most changes are damage on more than one walk
}
