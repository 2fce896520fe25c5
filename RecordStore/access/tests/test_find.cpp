// Finds against a std::map model in every search mode, selectors of other types, misses,
// filtered finds; the project-list reads, the raw-data request and the free project name.
#include "access/KS7_Filters.h"
#include "access/KS7_Find.h"
#include "access/KS7_MeasurementData.h"

#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"
#include "access_fixture.h"
#include "project/tests/project_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>

using namespace prjtest;

namespace {

// The fixture hides the table's life from the tests. The first record of a test creates table 8
// and later ones find it open, so AddApplication can be called any number of times.
struct FindF : AccessF {
    uint32_t AddApplication(uint32_t kind) {
        // Selected anew on each call, because the table and the row buffer below are taken from
        // the current context, which other calls can change.
        KS7_SelectProject(handle);
        if (KS7_OpenTable(8) != 0) {
            EXPECT_EQ(KS7_CreateTable(8), 0);
        }
        KS7_TABLE* t = &KS7_CurrentContext()->tables[8];
        // The insert takes its values from this shared row buffer, so it is cleared first;
        // otherwise fields of the record before would be stored again. All fields but applKind are
        // therefore zero, domainKind included.
        KS7_CurrentContext()->application = KS7_APPLICATIONBUF{};
        KS7_CurrentContext()->application.rec.applKind = kind;
        EXPECT_EQ(KS7_TblInsert(t, KS7_FieldList(42)), 0);
        return uint32_t(t->curRecord);
    }
};

}  // namespace

// Pairs sort by applKind and then by record number, the order expected of key 1, so each search
// mode can be worked out with lower_bound on the set and compared with the find.
TEST_F(FindF, SearchModesAgainstTheModel) {
    std::set<std::pair<uint32_t, uint32_t>> model;   // (applKind, record number)
    std::mt19937 rng(5);
    for (int i = 0; i < 120; ++i) {
        // Only even values are stored, so each odd value in the loop below falls into a gap, while
        // 8 and 50 lie outside the range at either end.
        uint32_t kind = 10 + 2 * (rng() % 20);   // even values 10..48
        model.insert({kind, AddApplication(kind)});
    }
    for (uint32_t v = 8; v <= 50; ++v) {
        for (uint32_t mode = 1; mode <= 5; ++mode) {
            SCOPED_TRACE("value " + std::to_string(v) + " mode " + std::to_string(mode));
            // lo is the first entry with a value of at least v, hi the first above it. With 10,
            // 12, 12 and 14 stored and v = 12, lo is the first 12 and hi is 14; with v = 11 both
            // are the first 12.
            auto lo = model.lower_bound({v, 0});
            auto hi = model.lower_bound({v + 1, 0});
            const std::pair<uint32_t, uint32_t>* want = nullptr;
            bool exact = lo != model.end() && lo->first == v;
            // Mode 1 wants the value itself, 2 the next greater, 3 the value or else the next
            // greater, 4 the next smaller, 5 the value or else the next smaller. Without 12
            // stored, v = 12 gives nothing in mode 1.
            if ((mode == 1 || mode == 3 || mode == 5) && exact) want = &*lo;
            else if (mode == 2 && hi != model.end()) want = &*hi;
            else if (mode == 3 && lo != model.end()) want = &*lo;
            else if ((mode == 4 || mode == 5) && lo != model.begin()) want = &*std::prev(lo);
            KS7_APPLICATION rec{};
            rec.applKind = v;
            // The start value 77 makes the reset visible: a miss has to set the record number to 0
            // and still report key 1.
            KS7_POSITION pos{77, 0};
            uint32_t r = KS7_FindApplication(handle, &rec, &pos, 60, mode);
            EXPECT_EQ(pos.keyNo, 1);
            if (!want) {
                EXPECT_EQ(r, 3347u);
                EXPECT_EQ(pos.recNo, 0u);
                continue;
            }
            ASSERT_EQ(r, 0u);
            // Mode 4 lands on the last entry below the value: the model's last of that key.
            EXPECT_EQ(rec.applKind, want->first);
            // Several records can share one applKind. Modes 1 to 3 must deliver the lowest record
            // number among them, which is what lower_bound gives; for modes 4 and 5 only the value
            // is compared.
            if (mode != 4 && mode != 5) {
                EXPECT_EQ(rec.key, want->second);
            }
            EXPECT_EQ(pos.recNo, rec.key);
            // A read goes on from the record found.
            KS7_APPLICATION next = rec;
            // The find leaves pos on the found entry, so a read in mode 1 must deliver its
            // successor, which may be a duplicate with the same applKind. After the last entry
            // there is no successor and nothing to compare.
            if (KS7_ReadApplication(handle, &next, &pos, 1, 0) == 0) {
                auto it = model.find({rec.applKind, rec.key});
                ASSERT_NE(it, model.end());
                ASSERT_NE(std::next(it), model.end());
                EXPECT_EQ(next.key, std::next(it)->second);
            }
        }
    }
    // By record number.
    KS7_APPLICATION rec{};
    // Selector 59 looks up by record number and reports key 19, where selector 60 reports key 1.
    rec.key = model.begin()->second;
    KS7_POSITION pos{};
    ASSERT_EQ(KS7_FindApplication(handle, &rec, &pos, 59, 1), 0u);
    EXPECT_EQ(rec.applKind, model.begin()->first);
    EXPECT_EQ(pos.keyNo, 19);
    rec = {};
    rec.key = 99999;
    EXPECT_EQ(KS7_FindApplication(handle, &rec, &pos, 59, 1), 3347u);
    EXPECT_EQ(pos.recNo, 0u);
    // An iteration's first call: an empty record, 3347, the key number set.
    rec = {};
    pos = {};
    EXPECT_EQ(KS7_FindApplication(handle, &rec, &pos, 60, 1), 3347u);
    EXPECT_EQ(pos.keyNo, 1);
}

TEST_F(FindF, SelectorsOfOtherTypesAndForeignTags) {
    // Every type answers 3337 for a selector of another type, before any search.
    for (int table : {4, 7, 8, 9, 10, 12}) ASSERT_EQ(KS7_CreateTable(table), 0);
    struct C { int type; uint32_t selector; };
    const C foreign[] = {{42, 65}, {43, 59}, {45, 70}, {54, 69}, {60, 167}, {67, 188}, {68, 180}, {41, 130}, {12, 62}};
    for (const C& c : foreign) {
        // KS7_FindRecord takes the caller's record untyped, so one zeroed, aligned block stands in
        // for the structures of all the types in the list.
        alignas(16) unsigned char rec[4096] = {};
        KS7_POSITION pos{5, 3};
        EXPECT_EQ(KS7_FindRecord(c.type, handle, rec, &pos, c.selector, 1, 0), 3337u) << c.type;
        // A refused selector must leave the position alone, unlike a miss, which sets the record
        // number to 0.
        EXPECT_EQ(pos.recNo, 5u) << c.type;
    }
    EXPECT_EQ(KS7_KeyOfSelector(67, 184), 4);
    EXPECT_EQ(KS7_KeyOfSelector(52, 137), 1);
    // Table 12: a type-46 find by the number of a type-45 record.
    KS7_TABLE* t = &KS7_CurrentContext()->tables[12];
    // One table holds several record types, told apart by recKind, so it has to match the field
    // list at each insert: 42 with list 45 here, 53 with list 54 below.
    t->recKind = 42;
    ASSERT_EQ(KS7_TblInsert(t, KS7_FieldList(45)), 0);
    uint32_t k45 = uint32_t(t->curRecord);
    KS7_OTSINSTRUMENTSETUP s{};
    s.key = k45;
    KS7_POSITION pos{};
    // The number exists in the table but belongs to another type, so this find misses while the
    // instrument find with the same number succeeds.
    EXPECT_EQ(KS7_FindOTSInstrumentSetup(handle, &s, &pos, 70, 1), 3347u);
    KS7_INSTRUMENTINFO i{};
    i.key = k45;
    ASSERT_EQ(KS7_FindInstrumentInfo(handle, &i, &pos, 69, 1), 0u);
    EXPECT_EQ(KS7_PositionBlockOf(KS7_CurrentContext(), 54).recNo, k45);   // blocks of the table
    // GNSS reference stations by their 16-bit key.
    for (uint16_t v : {5, 9, 5}) {
        KS7_CurrentContext()->gpsReferenceStation = KS7_GPSREFERENCESTATIONBUF{};
        KS7_CurrentContext()->gpsReferenceStation.rec.field2 = v;
        t->recKind = 53;
        ASSERT_EQ(KS7_TblInsert(t, KS7_FieldList(54)), 0);
    }
    KS7_GPSREFERENCESTATION g{};
    g.field2 = 9;
    ASSERT_EQ(KS7_FindGpsReferenceStation(handle, &g, &pos, 151, 1), 0u);
    EXPECT_EQ(g.field2, 9);
    g.field2 = 6;
    // No station has 6, so mode 3 goes on from the stored 5s to 9. An exact find, as for 7 below,
    // misses instead.
    ASSERT_EQ(KS7_FindGpsReferenceStation(handle, &g, &pos, 151, 3), 0u);
    EXPECT_EQ(g.field2, 9);
    g.field2 = 7;
    EXPECT_EQ(KS7_FindGpsReferenceStation(handle, &g, &pos, 151, 1), 3347u);
}

// Installing the filter also switches the read option on, so the finds below are filtered until
// the option is set to 0. The 250 records all have domainKind 0 and are all rejected.
TEST_F(FindF, FilteredFindStopsAtTheScanLimit) {
    for (int i = 0; i < 250; ++i) AddApplication(4);
    KS7_APPLICATIONFILTER f;
    f.kindMode = 1;
    f.kindCount = 1;
    f.kinds[0] = 9;   // no record has domainKind 9
    ASSERT_EQ(KS7_SetFilterApplication(handle, &f), 0);
    KS7_APPLICATION rec{};
    rec.applKind = 4;
    KS7_POSITION pos{};
    // The last argument switches the scan limit on. The find gives up with 3368 before the 250
    // records are through and leaves a position; without the limit it runs to the end and answers
    // 3347.
    EXPECT_EQ(KS7_FindApplication(handle, &rec, &pos, 60, 3, 1), 3368u);
    EXPECT_NE(pos.recNo, 0u);
    rec = {};
    rec.applKind = 4;
    EXPECT_EQ(KS7_FindApplication(handle, &rec, &pos, 60, 3, 0), 3347u);
    // With the option off the find delivers the first.
    ASSERT_EQ(KS7_SetReadOptionApplication(handle, 0), 0);
    EXPECT_EQ(KS7_FindApplication(handle, &rec, &pos, 60, 1, 0), 0u);
}

// KS7_Read walks the project list: 3 first, 4 last, 1 next, 2 previous, 0 the current entry again.
// The order of the list is not assumed, so the names are compared as a set.
TEST_F(FindF, ProjectListReads) {
    KS7_Close(handle);
    CreateAndOpen("K2", 0);
    CreateAndOpen("K3", 0);
    KS7_JOB e;
    ASSERT_EQ(KS7_Read(&e, 3), 0u);
    std::string first = e.baseName;
    ASSERT_EQ(KS7_Read(&e, 1), 0u);
    std::string second = e.baseName;
    ASSERT_EQ(KS7_Read(&e, 1), 0u);
    std::string third = e.baseName;
    EXPECT_EQ(KS7_Read(&e, 1), 3346u);
    // Running off the end does not lose the place: mode 0 still delivers the third project.
    EXPECT_EQ(KS7_Read(&e, 0), 0u);
    EXPECT_EQ(third, e.baseName);
    EXPECT_EQ((std::set<std::string>{first, second, third}), (std::set<std::string>{"P", "K2", "K3"}));
    ASSERT_EQ(KS7_Read(&e, 3), 0u);
    EXPECT_EQ(KS7_Read(&e, 2), 3346u);
    ASSERT_EQ(KS7_Read(&e, 4), 0u);
    ASSERT_EQ(KS7_Read(&e, 2), 0u);
    EXPECT_EQ(second, e.baseName);
    // By base name, then on from it.
    KS7_JOB q{};
    std::strcpy(q.baseName, "K2");
    ASSERT_EQ(KS7_ReadJob(&q, 1, 1), 0u);
    EXPECT_STREQ(q.baseName, "K2");
    std::strcpy(q.baseName, "K25");
    // An exact search does not settle for a name that merely begins alike: K2 is no answer to K25.
    EXPECT_EQ(KS7_ReadJob(&q, 1, 1), 3347u);
    EXPECT_EQ(KS7_ReadJob(&q, 7, 1), 3337u);
    std::strcpy(q.baseName, "K");
    // Mode 2 wants a name greater than K. Both K2 and K3 would satisfy the check.
    ASSERT_EQ(KS7_ReadJob(&q, 1, 2), 0u);
    EXPECT_EQ(std::string(q.baseName).substr(0, 1), "K");
}

namespace {
std::string g_stem;
int32_t g_answer = 0;
int32_t FakeReader(void*, const KS7_MDBREQUEST* r) {
    // Copied into a string, so that the test can look at the stem after the request is gone.
    g_stem = r->stem;
    return g_answer;
}
}  // namespace

TEST_F(FindF, RawDataRequestsAndFreeNames) {
    KS7_MDBLOCATOR loc;
    loc.offset = 12;
    std::strcpy(loc.extension, "G01");
    KS7_SetCallbackWords(nullptr);
    EXPECT_EQ(KS7_ReadMDBRecord(handle, &loc, nullptr), 3346);
    // The reader goes into the second of the three words. Its answer decides the result: 0 gives
    // 0, and 1 gives 3346, the same as having no reader at all.
    void* words[3] = {nullptr, reinterpret_cast<void*>(&FakeReader), nullptr};
    KS7_SetCallbackWords(words);
    uint16_t sub = CreateAndOpen("SUBJ", 1);
    g_answer = 0;
    ASSERT_EQ(KS7_ReadMDBRecord(sub, &loc, nullptr), 0);
    // The expected stem is the folder, the project name as subfolder and the name again, with no
    // extension.
    EXPECT_EQ(g_stem, std::string(KS7_CurrentContext()->workDbFolder) + "SUBJ\\SUBJ");
    g_answer = 1;
    EXPECT_EQ(KS7_ReadMDBRecord(sub, &loc, nullptr), 3346);
    KS7_SetCallbackWords(nullptr);
    // Stored extensions.
    struct C { const char* ext; int size; uint16_t want; };
    // The target holds seven bytes, so six characters and the terminator are the most that fit.
    // ABCDEFG is terminated within its eight bytes but still too long. Path separators and two
    // dots are refused, an empty extension is accepted.
    const C exts[] = {{"G01", 7, 0}, {"ABCDEF", 7, 0}, {"ABCDEFG", 8, 3346}, {"A/B", 7, 3346},
                      {"A\\B", 7, 3346}, {"..", 7, 3346}, {"", 7, 0}};
    for (const C& c : exts) {
        char buf[16] = {};
        std::strcpy(buf, c.ext);
        char out[7];
        EXPECT_EQ(KS7_CopyExtension(out, buf, c.size), c.want) << c.ext;
    }
    char unterminated[7];
    // Seven characters without a terminator inside the given size must be refused.
    std::memset(unterminated, 'X', sizeof unterminated);
    char out[7];
    EXPECT_EQ(KS7_CopyExtension(out, unterminated, 7), 3346);
    // Free project names around PRJ0998 and PRJ0999.
    KS7_JOB e{};
    for (int n = 1; n <= 998; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "PRJ%04d.XCF", n);
        // The temporary stream closes at the end of the statement, so the file is on disk before
        // the search for a free name.
        std::ofstream(work.Path(name)).put('x');
    }
    ASSERT_EQ(KS7_FindFreeProjectName(&e), 0);
    EXPECT_STREQ(e.baseName, "PRJ0999");
    // With 0999 taken as well, the numbers are used up and the answer is 3328.
    std::ofstream(work.Path("PRJ0999.XCF")).put('x');
    EXPECT_EQ(KS7_FindFreeProjectName(&e), 3328);
    e.subFolderFlag = 1;
    // The numbers are still used up, so 3343 instead of 3328 shows that the subfolder name is
    // judged by itself.
    std::strcpy(e.subFolderName, "..");
    EXPECT_EQ(KS7_FindFreeProjectName(&e), 3343);
}

TEST_F(FindF, ProjectInformation) {
    ASSERT_EQ(KS7_CreateTable(0), 0);
    KS7_TABLE* t = &KS7_CurrentContext()->tables[0];
    uint16_t keys[2];
    int i = 0;
    for (const char* n : {"NORTH", "SOUTH"}) {
        KS7_CurrentContext()->projectInfo = KS7_PROJECTINFOBUF{};
        std::strcpy(KS7_CurrentContext()->projectInfo.rec.name, n);
        KS7_CurrentContext()->projectInfo.rec.value3 = 1.5 + i;
        t->recKind = 20;
        ASSERT_EQ(KS7_TblInsert(t, KS7_FieldList(5)), 0);
        // The index moves on only here, after value3 was set from it: NORTH gets 1.5 and SOUTH
        // 2.5.
        keys[i++] = uint16_t(t->curRecord);
    }
    KS7_PROJECTINFO r{};
    std::strcpy(r.name, "SOUTH");
    ASSERT_EQ(KS7_FindProjectInfo(handle, &r, 4, 1), 0u);
    EXPECT_EQ(r.key, keys[1]);
    EXPECT_DOUBLE_EQ(r.value3, 2.5);
    std::strcpy(r.name, "O");
    ASSERT_EQ(KS7_FindProjectInfo(handle, &r, 4, 3), 0u);   // first name not less than "O"
    EXPECT_STREQ(r.name, "SOUTH");
    std::strcpy(r.name, "WEST");
    EXPECT_EQ(KS7_FindProjectInfo(handle, &r, 4, 1), 3347u);
    r = {};
    r.key = keys[0];
    ASSERT_EQ(KS7_FindProjectInfo(handle, &r, 5, 1), 0u);
    EXPECT_STREQ(r.name, "NORTH");
    // This find has no position argument, so the key it used is read from the context: 19, the
    // record numbers.
    EXPECT_EQ(KS7_CurrentContext()->readKeys[5], 19u);
    EXPECT_EQ(KS7_FindProjectInfo(handle, &r, 6, 1), 3337u);
}
