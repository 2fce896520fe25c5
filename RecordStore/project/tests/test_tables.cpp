// Project tables: every record table created and reopened with its keys and trees; the
// two table-info forms byte for byte and damaged; the stored-version checks of
// TRFSET.DAT and table 1; creation over an existing file; the version table; counts.
#include "project_test_util.h"

#include "Bss_Os/BSS_OS_Path.h"
#include "project/KS7_Commit.h"
#include "project/KS7_Context.h"
#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <ctime>
#include <map>
#include <string>
#include <vector>

using namespace prjtest;

namespace {

// Each test starts with project "P" created in a fresh work folder and opened as the current
// context, with none of the tables made. The constructor uses EXPECT because gtest's ASSERT macros
// contain a return that a constructor cannot take. The destructor body runs before the members are
// destroyed, so the process is shut down while both folder objects still exist.
struct ProjectF : ::testing::Test {
    RuntimeDirC runtime;
    TempDirC work;
    uint16_t handle = 0;
    ProjectF() {
        EXPECT_TRUE(KS7_InitProcess(true));
        EXPECT_EQ(KS7_SetWorkDB(work.Dir().c_str()), 0);
        KS7_JOB e{};
        std::strcpy(e.name, "P");
        std::strcpy(e.baseName, "P");
        e.attrB = 1;
        EXPECT_EQ(KS7_Create(&e), 0);
        EXPECT_EQ(KS7_Open(&e, &handle, 'E'), 0);
    }
    ~ProjectF() override { KS7_InitProcess(false); }
    // Looks the context up on each call, so the pointer belongs to whichever project is current at
    // that moment. The index is not checked.
    KS7_TABLE* T(int n) { return &KS7_CurrentContext()->tables[n]; }
    // Closes the file below the project layer, which therefore does not update the entry; the
    // state is set by hand so that the next KS7_OpenTable goes back to the file. A failed ASSERT
    // here returns from this helper only, and the test goes on.
    void Reclose(int n) {
        ASSERT_EQ(KS7_TblClose(T(n)), 0);
        KS7_CurrentContext()->entry.tableStates[n] = KS7_STATE_CLOSED;
    }
};

}  // namespace

TEST_F(ProjectF, EveryRecordTableIsCreatedAndReopenedWithItsKeysAndTrees) {
    // table -> {key: type}, and {key: tree}.
    const std::map<int, std::pair<std::map<int, int>, std::map<int, int>>> want = {
        {0, {{{1, 0}}, {}}},
        {1, {{{1, 0}, {2, 0}, {3, 7}, {4, 8}, {5, 24}}, {{1, 1}, {3, 3}, {4, 4}, {5, 5}}}},
        {2, {{{1, 0}}, {{1, 1}}}},
        {3, {{{3, 7}, {2, 8}}, {{2, 2}, {3, 3}}}},
        {4, {{{1, 0}, {2, 5}, {3, 10}, {4, 7}, {5, 0}, {6, 0}, {7, 5}, {8, 7}},
             {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}}},
        {5, {{{1, 8}, {2, 5}, {3, 8}, {4, 0}, {5, 5}, {6, 7}}, {{1, 1}, {2, 2}, {3, 3}}}},
        {6, {{{1, 0}, {2, 5}, {4, 0}, {5, 7}, {6, 5}}, {{1, 1}, {2, 2}, {4, 4}, {5, 5}, {6, 6}}}},
        {7, {{{1, 0}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}},
             {{19, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}}}},
        {8, {{{1, 5}, {2, 7}}, {{1, 1}, {2, 2}}}},
        {9, {{{1, 0}}, {{1, 1}}}},
        {10, {{{1, 5}, {2, 8}, {3, 8}}, {{1, 1}, {2, 2}, {3, 3}}}},
        {11, {{}, {}}},
        {12, {{{1, 10}}, {{1, 1}}}},
        {13, {{{1, 5}, {2, 8}}, {{1, 1}, {2, 2}}}},
        {14, {{{1, 5}, {2, 8}, {3, 7}}, {{1, 1}, {2, 2}, {3, 2}}}},
        {15, {{{1, 8}, {2, 8}, {3, 5}}, {{1, 1}, {2, 2}, {3, 3}}}},
        {18, {{{1, 0}}, {}}},
        {20, {{{1, 8}, {2, 0}, {3, 0}, {4, 5}, {5, 5}, {6, 7}, {7, 7}, {8, 8}},
              {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}}}},
        {23, {{{1, 5}}, {{1, 1}}}},
    };
    // Compares only the keys listed in the map. Table 11 lists none, so only its lock and write
    // modes are checked; key 2 of table 1 has a type but no tree to compare. Key and tree numbers
    // may differ: in table 7 key 19 owns tree 1 and pushes key k to tree k + 1, and in table 14
    // keys 2 and 3 share tree 2.
    auto check = [&](int n, const char* when) {
        KS7_TABLE* t = T(n);
        for (const auto& [k, type] : want.at(n).first) EXPECT_EQ(t->keyTypes[k], type) << n << " key " << k << when;
        for (const auto& [k, tree] : want.at(n).second) EXPECT_EQ(t->keyTree[k], tree) << n << " key " << k << when;
        EXPECT_EQ(t->noRecordLocks, 1);
        EXPECT_EQ(t->writeMode, 3);
    };
    for (const auto& [n, _] : want) {
        // The open has to fail first: 3331 shows that the table did not exist, so the success
        // after Reclose can come only from the file created here.
        ASSERT_EQ(KS7_OpenTable(n), 3331) << n;
        ASSERT_EQ(KS7_CreateTable(n), 0) << n;
        EXPECT_EQ(KS7_CurrentContext()->entry.tableStates[n], KS7_STATE_OPEN);
        check(n, " created");
        Reclose(n);
        ASSERT_EQ(KS7_OpenTable(n), 0) << n;
        check(n, " reopened");
        KS7_TABLEINFO info;
        // Table 6 carries the other info form, KS7_CODELISTINFO, which is recognised by its mark
        // and has no project id to compare.
        if (n != 6) {
            ASSERT_EQ(KS7_ReadTableInfo(T(n), &info, 1), 0);
            EXPECT_STREQ(info.text, "May  8 2015");
            EXPECT_EQ(info.version[0], 4);
            // Version byte 2 is 2 for table 1 alone, the table whose index set depends on that
            // byte: 1 means without key 5, 2 means with it.
            EXPECT_EQ(info.version[2], n == 1 ? 2 : 1);
            EXPECT_EQ(info.projectId, KS7_CurrentContext()->entry.id);
            // Dates count in days, with 51544 for 1 January 2000, so this bound rules out a date
            // that was never filled in without depending on the clock.
            EXPECT_GT(info.created, 50000.0);
        } else {
            KS7_CODELISTINFO cl;
            ASSERT_EQ(KS7_ReadTableInfo(T(6), &cl, 0), 0);
            EXPECT_EQ(cl.mark, KS7_CODELIST_MARK);
        }
    }
}

TEST_F(ProjectF, FeatureTableAndGeometryFilesGoTogether) {
    EXPECT_EQ(KS7_OpenTable(16), 3331);
    EXPECT_EQ(KS7_OpenTable(24), 3331);
    // One call makes both files; table 24 is not created separately in this test.
    ASSERT_EQ(KS7_CreateTable(16), 0);
    EXPECT_TRUE(FileExists(work.Path("P.X16")));
    EXPECT_TRUE(FileExists(work.Path("P.X24")));
    // Keys count from 1, so types[0] is only a filler that the loop never reads.
    const int types[8] = {0, 0, 7, 7, 8, 5, 8, 8};
    for (int k = 1; k <= 7; ++k) {
        EXPECT_EQ(T(16)->keyTypes[k], types[k]) << k;
        EXPECT_EQ(T(16)->keyTree[k], k) << k;
    }
    EXPECT_EQ(KS7_OpenTable(24), 0);
    ASSERT_EQ(KS7_CreateTable(22), 0);
    EXPECT_TRUE(FileExists(work.Path("P.X22")));
    // Closing comes before the files are touched, so that every later open has to judge what is on
    // disk and not a table already open.
    ASSERT_EQ(KS7_CloseAllPrjFiles(handle), 0);
    EXPECT_EQ(KS7_OpenTable(16), 0);
    EXPECT_EQ(KS7_OpenTable(22), 0);
    ASSERT_EQ(KS7_CloseAllPrjFiles(handle), 0);
    // X16 without X24, and X24 without X16: a file the project lists as present that is
    // gone or empty is damage that names the file; one the project never had is missing.
    const auto x24 = ReadFile(work.Path("P.X24"));
    std::remove(work.Path("P.X24").c_str());
    // Clears the name left by any earlier failure, so the name found below must come from the open
    // that follows.
    KS7_ClearLastDamagedFile();
    EXPECT_EQ(KS7_OpenTable(16), 3334);
    EXPECT_NE(std::string(KS7_LastDamagedFile()).find("P.X24"), std::string::npos) << KS7_LastDamagedFile();
    WriteFile(work.Path("P.X24"), std::vector<uint8_t>());
    EXPECT_EQ(KS7_OpenTable(24), 3334);
    std::remove(work.Path("P.X24").c_str());
    // The file is just as absent as before, but the entry no longer lists it, and the result
    // changes from 3334 to 3331. The state of the geometry file is reached through this accessor,
    // which returns a reference.
    KS7_GeometryFileState(KS7_CurrentContext()->entry) = KS7_STATE_MISSING;
    EXPECT_EQ(KS7_OpenTable(16), 3331);
    // Puts the saved bytes back so that X16 is now the only absent half of the pair.
    WriteFile(work.Path("P.X24"), x24);
    std::remove(work.Path("P.X16").c_str());
    KS7_ClearLastDamagedFile();
    EXPECT_EQ(KS7_OpenTable(16), 3334);
    EXPECT_NE(std::string(KS7_LastDamagedFile()).find("P.X16"), std::string::npos) << KS7_LastDamagedFile();
    KS7_CurrentContext()->entry.tableStates[16] = KS7_STATE_MISSING;
    EXPECT_EQ(KS7_OpenTable(16), 3331);
    // Table 24 opens by itself from the restored file, although the test last set its state to
    // KS7_STATE_MISSING and table 16 is gone.
    EXPECT_EQ(KS7_OpenTable(24), 0);
    // A table listed as present that is empty or gone, and one never made.
    ASSERT_EQ(KS7_CloseAllPrjFiles(handle), 0);
    ASSERT_EQ(KS7_CreateTable(3), 0);
    ASSERT_EQ(KS7_CloseAllPrjFiles(handle), 0);
    WriteFile(work.Path("P.X03"), std::vector<uint8_t>());
    EXPECT_EQ(KS7_OpenTable(3), 3334);
    std::remove(work.Path("P.X03").c_str());
    EXPECT_EQ(KS7_OpenTable(3), 3334);
    EXPECT_NE(std::string(KS7_LastDamagedFile()).find("P.X03"), std::string::npos) << KS7_LastDamagedFile();
    EXPECT_EQ(KS7_OpenTable(2), 3331);
    EXPECT_EQ(KS7_Close(handle), 0);
}

// Every file a job's tables, project file and journal are made under is a name of the
// store's (whatever its letter case), and so are the temporary files of their replacement;
// names beside them that the store makes nothing under are not.
TEST_F(ProjectF, TheStoresNamesInAJobFolder) {
    // Table 24 is asked for after table 16 has already made P.X24, and the call must still return
    // 0.
    for (int n = 0; n <= 24; ++n)
        if (n != 17 && n != 19 && n != 21 && n != 6) EXPECT_EQ(KS7_CreateTable(n), 0) << n;
    std::vector<std::string> made;
    if (DIR* d = ::opendir(work.Dir().c_str())) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') made.push_back(e->d_name);
        ::closedir(d);
    }
    // The journal's name is taken from its path, cut after the last separator of either kind, so
    // the check does not depend on a journal being in the folder at this moment. The name with "~"
    // added has to be recognised too.
    const std::string journal = KS7_ProjectJournalPath(KS7_CurrentContext());
    made.push_back(journal.substr(journal.find_last_of("\\/") + 1));
    made.push_back(made.back() + "~");
    // Guards against a short directory listing, with which the loop below would pass while
    // checking almost nothing. The loop above makes 25 - 4 = 21 tables, and the journal adds two
    // names.
    ASSERT_GE(made.size(), 24u);
    for (const std::string& name : made) {
        EXPECT_TRUE(KS7_IsJobFolderFileName(name)) << name;
        std::string lower = name;
        for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(KS7_IsJobFolderFileName(lower)) << lower;
        EXPECT_TRUE(KS7_IsJobFolderFileName("." + name + ".Ab3xY9")) << name;
    }
    // Each name misses a rule narrowly: 25 is one above the highest table number, "P.XJN~~" has
    // one tilde too many, "ab3" is shorter than the six-character ending accepted above, "ab3x-9"
    // has six characters but one is neither letter nor digit, and "X01" has no project name before
    // it.
    for (const char* name : {"", "notes.txt", "P.X25", "P.XC", "P.X01.bak", "P.XJN~~", ".P.XCF.ab3", ".P.XCF.ab3x-9",
                             ".notes.txt.Ab3xY9", "TRFSET.DAT.old", "X01"})
        EXPECT_FALSE(KS7_IsJobFolderFileName(name)) << name;
}

// Whose a name is, judged on the folder it lies in: every name of the runtime folder is the
// store's; a job folder's names are the store's in a folder that holds an entry file (or is
// the caller's job folder, entry or not), and nobody's in any other folder; a link to a
// folder is that folder.
TEST_F(ProjectF, TheStoresFilesInAnyFolder) {
    const std::string runtime = BSS::OS::PrivateRuntimeDir();
    ASSERT_FALSE(runtime.empty());
    const std::string root = work.Dir();
    const std::string jobs = root + "/jobs", plain = root + "/plain", link = root + "/link";
    ASSERT_EQ(::mkdir(jobs.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(plain.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(jobs.c_str(), link.c_str()), 0);
    // A single byte under a lower-case extension is enough to make this a folder with an entry
    // file.
    WriteFile(jobs + "/Some.xcf", std::vector<uint8_t>{1});
    // Another runtime folder: it holds a lock file of a name this process's holds.
    const std::string otherRuntime = root + "/other-runtime";
    ASSERT_EQ(::mkdir(otherRuntime.c_str(), 0700), 0);
    std::string lock;
    if (DIR* d = ::opendir(runtime.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            // The length test requires something before ".lock" and keeps size() - 5 from wrapping
            // round on shorter names. If several names fit, the last one read is used.
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0) lock = name;
        }
        ::closedir(d);
    }
    ASSERT_FALSE(lock.empty()) << "no lock file in " << runtime;
    WriteFile(otherRuntime + "/" + lock, std::vector<uint8_t>());
    using K = KS7_StoreFileT;
    // The same name gets different answers by folder: "Some.X01" in the plain folder is nobody's,
    // becomes the store's when that folder is passed as the job folder, and stays nobody's when
    // another folder is passed. The named files need not exist, and neither does the folder
    // "/none".
    const struct {
        std::string folder, name, jobFolder;
        K want;
    } cases[] = {
        {runtime, "DBM.LST", "", K::RuntimeFolder},   {runtime, "notes.txt", "", K::RuntimeFolder},
        {jobs, "Other.XJN", "", K::JobFolder},        {jobs, "Some.X01", "", K::JobFolder},
        {link, "some.x07", "", K::JobFolder},          {jobs, "notes.txt", "", K::None},
        {plain, "Some.X01", "", K::None},              {plain, "Some.X01", plain, K::JobFolder},
        {plain, "Some.X01", link, K::None},            {root + "/none", "Some.X01", "", K::None},
        {plain, "", "", K::None},                     {otherRuntime, "DBM.LST", "", K::RuntimeFolder},
        {otherRuntime, "any.txt", "", K::RuntimeFolder},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KS7_StoreFileIn(c.folder, c.name, c.jobFolder), c.want) << c.folder << " " << c.name;
    // std::remove takes away the link itself, not the folder behind it. The files go before the
    // folders because rmdir removes only empty ones.
    std::remove(link.c_str());
    std::remove((jobs + "/Some.xcf").c_str());
    std::remove((otherRuntime + "/" + lock).c_str());
    ::rmdir(otherRuntime.c_str());
    ::rmdir(jobs.c_str());
    ::rmdir(plain.c_str());
}

TEST(TableInfo, BothFormsByteForByte) {
    KS7_TABLEINFO info;
    const uint8_t v[4] = {4, 0, 2, 0};
    std::memcpy(info.version, v, 4);
    info.word[0] = 0x11223344;
    info.word[1] = 0x55667788;
    std::strcpy(info.text, "May  8 2015");
    info.created = 51544.5;   // bits 0x40E92B1000000000
    info.projectId = 10001;
    for (int i = 0; i < 7; ++i) info.counts[i] = uint32_t(i + 1);
    // Numbers are stored low byte first, so 0x11223344 becomes 44 33 22 11. The text is written at
    // its real length plus a NUL, not at the size of its array, so the position of every later
    // field depends on it.
    std::vector<uint8_t> want = {4, 0, 2, 0, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
    for (char c : std::string("May  8 2015")) want.push_back(uint8_t(c));
    want.push_back(0);
    for (uint8_t b : {0, 0, 0, 0, 0x10, 0x2B, 0xE9, 0x40}) want.push_back(b);
    // The project id takes two bytes: 10001 is 0x2711, stored as 11 27.
    want.push_back(0x11);
    want.push_back(0x27);
    for (int i = 0; i < 7; ++i)
        for (uint8_t b : {uint8_t(i + 1), uint8_t(0), uint8_t(0), uint8_t(0)}) want.push_back(b);
    // 4 version bytes, 8 for the two words, 12 for the text and its NUL, 8 for the date, 2 for the
    // id and 7 * 4 for the counts make 62.
    ASSERT_EQ(want.size(), 62u);
    uint8_t out[243];
    ASSERT_EQ(KS7_EncodeTableInfo(info, out, sizeof out), 62);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 62), want);
    KS7_TABLEINFO back;
    KS7_DecodeTableInfo(want.data(), int32_t(want.size()), &back);
    EXPECT_STREQ(back.text, info.text);
    EXPECT_EQ(back.created, info.created);
    EXPECT_EQ(back.counts[6], 7u);
    EXPECT_EQ(back.projectId, 10001);

    KS7_CODELISTINFO cl;
    std::memcpy(cl.version, v, 4);
    cl.word = 9;
    cl.counts[0] = 1;
    cl.counts[1] = 2;
    cl.counts[2] = 3;
    cl.created = 51544.5;
    std::strcpy(cl.text1, "ab");
    std::strcpy(cl.text2, "xyz");
    cl.tail[0] = 0xA1;
    cl.tail[1] = 0xB2;
    // The mark is expected at byte 4 although the test never sets it. Both texts follow the date
    // at byte 32, each closed by its NUL, then come the two tail words of four bytes and one last
    // zero byte.
    std::vector<uint8_t> w0 = {4, 0, 2, 0, 0x0E, 0x0C, 0x0B, 0x0A, 9, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0,
                               3, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x2B, 0xE9, 0x40, 'a', 'b', 0, 'x', 'y', 'z', 0,
                               0xA1, 0, 0, 0, 0xB2, 0, 0, 0, 0};
    // The two texts have 2 and 3 characters; the other 43 bytes are 32 before the texts, two NULs,
    // 8 of tail and the closing zero.
    ASSERT_EQ(w0.size(), 2u + 3u + 43u);
    ASSERT_EQ(KS7_EncodeCodeListInfo(cl, out, sizeof out), 48);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 48), w0);
    KS7_CODELISTINFO cb;
    KS7_DecodeCodeListInfo(w0.data(), int32_t(w0.size()), &cb);
    EXPECT_STREQ(cb.text2, "xyz");
    EXPECT_EQ(cb.tail[1], 0xB2u);
    EXPECT_EQ(cb.mark, KS7_CODELIST_MARK);
}

TEST(TableInfo, DamagedHeadersDecodeWithinTheirBytes) {
    std::vector<std::vector<uint8_t>> cases = {
        std::vector<uint8_t>(243, 'A'),
        std::vector<uint8_t>{4, 0, 1},
        [] {
            std::vector<uint8_t> b(40, 'B');   // a text with no NUL
            b[0] = 4;
            return b;
        }(),
        std::vector<uint8_t>{},
    };
    for (const auto& c : cases) {
        // The decoders get a buffer of exactly the stated length, so a read beyond it leaves the
        // vector's elements, where a memory checker can report it. The last case has length 0, and
        // its data() may be null.
        std::vector<uint8_t> exact(c);
        KS7_TABLEINFO a;
        KS7_DecodeTableInfo(exact.data(), int32_t(exact.size()), &a);
        EXPECT_LT(std::strlen(a.text), sizeof a.text);
        KS7_CODELISTINFO b;
        KS7_DecodeCodeListInfo(exact.data(), int32_t(exact.size()), &b);
        EXPECT_LT(std::strlen(b.text1), sizeof b.text1);
        EXPECT_LT(std::strlen(b.text2), sizeof b.text2);
    }
    KS7_TABLEINFO a;
    std::vector<uint8_t> big(243, 'A');
    KS7_DecodeTableInfo(big.data(), 243, &a);
    // With the text starting at byte 12, 231 letters follow and no NUL; the decoder keeps 23 and
    // ends them itself.
    EXPECT_EQ(std::string(a.text), std::string(23, 'A'));
}

TEST_F(ProjectF, TransformationSetFileVersionMatrix) {
    ASSERT_EQ(KS7_CreateWorkDbTrafoSet(0), 0);
    EXPECT_EQ(KS7_CreateWorkDbTrafoSet(0), 3332);
    ASSERT_EQ(KS7_Close(0), 0);
    std::string path = work.Path("TRFSET.DAT");
    const std::vector<uint8_t> orig = ReadFile(path);
    ASSERT_GT(orig.size(), 100u);
    // The table info starts at byte 92 of the file, so version bytes 0 and 2 lie at 92 and 94, the
    // two bytes changed below.
    ASSERT_EQ(orig[92], 4);
    struct Case {
        int at0, at2;   // new values of version bytes 0 and 2, -1 unchanged
        uint16_t want;
    } cases[] = {{-1, -1, 0}, {5, -1, 3352}, {-1, 7, 3369}, {5, 7, 3352}};
    // Byte 0 is judged before byte 2: 7 in byte 2 alone gives 3369, but together with 5 in byte 0
    // the result is 3352, as for byte 0 alone. Each case starts again from the original bytes, so
    // no change carries over.
    for (const auto& c : cases) {
        auto b = orig;
        if (c.at0 >= 0) b[92] = uint8_t(c.at0);
        if (c.at2 >= 0) b[94] = uint8_t(c.at2);
        WriteFile(path, b);
        ASSERT_EQ(KS7_SelectProjectOrWorkDb(0), 0);
        EXPECT_EQ(KS7_OpenTable(19), c.want) << c.at0 << " " << c.at2;
        KS7_Close(0);
    }
    // The file still holds the last case's changed bytes. This call returns 3334 and leaves it in
    // place, while the call with 0 removes it.
    EXPECT_EQ(KS7_RemoveWorkDbTrafoSet(3), 3334);
    EXPECT_EQ(KS7_RemoveWorkDbTrafoSet(0), 0);
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(KS7_RemoveWorkDbTrafoSet(0), 3331);
}

TEST_F(ProjectF, CreatingOverAnExistingFileLeavesItUntouched) {
    const std::vector<uint8_t> junk(1500, 0x5A);
    WriteFile(work.Path("P.X03"), junk);
    EXPECT_EQ(KS7_CreateTable(3), 3328);
    // Comparing all the bytes shows that the refused creation neither truncated the file nor wrote
    // a header into it.
    EXPECT_EQ(ReadFile(work.Path("P.X03")), junk);
}

TEST_F(ProjectF, TableOneWrittenByAnEarlierFormatOpensWithoutKeyFive) {
    // An earlier store wrote table 1 without key 5 and version byte 2 = 1.
    KS7_TABLE t;
    // Built with the table layer directly, because KS7_CreateTable would write the present format
    // with key 5.
    ASSERT_EQ(KS7_TblCreate(&t, work.Path("P.X01").c_str(), 'E', 1, KS7_IndexDefsTable1(false)), 0);
    KS7_TABLEINFO info;
    KS7_MakeTableInfo(1, 0, &info);
    ASSERT_EQ(info.version[2], 1);
    ASSERT_EQ(KS7_WriteTableInfo(&t, &info, 1), 0);
    ASSERT_EQ(KS7_TblClose(&t), 0);
    // The project layer took no part in making this file, so the entry has to be told that the
    // table exists.
    KS7_CurrentContext()->entry.tableStates[1] = KS7_STATE_CLOSED;
    EXPECT_EQ(KS7_OpenTable(1), 0);   // with key 5 the stored key types would not match
    Reclose(1);
    // The same file claiming byte 2 = 2 is opened with key 5, which it lacks.
    ASSERT_EQ(KS7_TblOpen(&t, work.Path("P.X01").c_str(), 'E', 2, KS7_IndexDefsTable1(false)), 0);
    // Only the version byte changes; the indexes in the file remain those without key 5, so the
    // claim and the contents now disagree.
    info.version[2] = 2;
    ASSERT_EQ(KS7_WriteTableInfo(&t, &info, 1), 0);
    ASSERT_EQ(KS7_TblClose(&t), 0);
    EXPECT_EQ(KS7_OpenTable(1), 3334);
}

TEST_F(ProjectF, TypeVersionRowIsInsertedOnceAndFoundNextTime) {
    KS7_PROJECT* c = KS7_CurrentContext();
    EXPECT_EQ(KS7_RegisterTypeVersion(42), 0);
    // The call that inserts the row leaves the flag at 0; it is set by the next call, which finds
    // the row.
    EXPECT_EQ(c->versionRegistered[42], 0);
    EXPECT_EQ(KS7_RegisterTypeVersion(42), 0);
    EXPECT_EQ(c->versionRegistered[42], 1);
    EXPECT_EQ(c->versionRow.type, 42u);
    EXPECT_EQ(c->versionRow.version[0], 4);
    EXPECT_EQ(KS7_RegisterTypeVersion(42), 0);
    EXPECT_EQ(KS7_RegisterTypeVersion(36), 0);
    EXPECT_EQ(KS7_RegisterTypeVersion(36), 0);
    ASSERT_EQ(KS7_TblGetRecCount(T(23)), 0);
    // KS7_TblGetRecCount leaves the count in recNo. Five registrations of two types, 42 and 36,
    // have made two rows.
    EXPECT_EQ(T(23)->recNo, 2);
    EXPECT_EQ(c->versionRow.type, 36u);
}

TEST_F(ProjectF, RecordCounts) {
    // Starts at a value no count here can have, so the 0 checked below proves that the call wrote
    // it.
    uint32_t n = 99;
    EXPECT_EQ(KS7_GetNumRec(handle, 0, &n), 3353);
    // 81 is refused while 80 is accepted below, which puts the upper end of the accepted types at
    // 80.
    EXPECT_EQ(KS7_GetNumRec(handle, 81, &n), 3353);
    EXPECT_EQ(KS7_GetNumRec(handle, 3, &n), 5);
    EXPECT_EQ(KS7_GetNumRec(handle, 46, &n), 0);   // no X12
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(KS7_GetNumRec(handle, 80, &n), 0);
    KS7_RegisterTypeVersion(42);
    // Type 80 counts the rows of the version table, so the one registration just made gives 1.
    EXPECT_EQ(KS7_GetNumRec(handle, 80, &n), 0);
    EXPECT_EQ(n, 1u);
    ASSERT_EQ(KS7_Close(handle), 0);
    KS7_JOB e{};
    e.attrB = 1;
    ASSERT_EQ(KS7_Create(&e), 0);
    EXPECT_EQ(KS7_GetNumRec(0, 2, &n), 0);   // the project list, no project open
    // The list holds "P" and the project just created with an empty name.
    EXPECT_EQ(n, 2u);
    // Type 46 was accepted above, so the error here comes from the handle, which was never opened.
    EXPECT_EQ(KS7_GetNumRec(77, 46, &n), 3329);
}

TEST(Dates, CalendarTimeToModifiedJulianDate) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so 100, 0, 1 is 1 January 2000;
    // KS7_DATEFIELDS below takes the year and month as written.
    tm.tm_year = 100;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    double mjd = -1;
    EXPECT_EQ(KS7_TmToMJD(&tm, &mjd), 0);
    EXPECT_EQ(mjd, 51544.0);
    KS7_DATEFIELDS f{2000, 1, 1, 12, 0, 0, 0};
    EXPECT_EQ(KS7_DateTimeToMJD(&f, &mjd), 0);
    // Noon adds half a day. The tolerance of 1e-9 day is under a tenth of a millisecond.
    EXPECT_NEAR(mjd, 51544.5, 1e-9);
    KS7_DATEFIELDS back{};
    KS7_MJDToDateTimeFields(mjd, &back);
    EXPECT_EQ(back.year, 2000);
    EXPECT_EQ(back.hour, 12);
}

TEST_F(ProjectF, StoredVersionKindsAndCopyKinds) {
    uint8_t v[40];
    EXPECT_EQ(KS7_ReadStoredVersion(3, "P", "", v), 3353);
    EXPECT_EQ(KS7_ReadStoredVersion(9, "P", "", v), 3353);
    // A name that contains a path step is refused with its own code, 3343, whether it stands in
    // the first or the second name argument.
    EXPECT_EQ(KS7_ReadStoredVersion(0, "../P", "", v), 3343);
    EXPECT_EQ(KS7_ReadStoredVersion(7, "P", "..", v), 3343);
    ASSERT_EQ(KS7_ReadStoredVersion(0, "P", "", v), 0);
    EXPECT_EQ(v[0], 4);
    EXPECT_EQ(KS7_ReadStoredVersion(1, "P", "", v), 3346);   // no table file yet
    ASSERT_EQ(KS7_CreateTable(9), 0);
    EXPECT_EQ(KS7_ReadStoredVersion(1, "P", "", v), 3346);   // held exclusively
    // Once the table is closed the same call succeeds, so the 3346 before it came from the open
    // table and not from the file's contents.
    Reclose(9);
    ASSERT_EQ(KS7_ReadStoredVersion(1, "P", "", v), 0);
    EXPECT_EQ(v[2], 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(v + 12)), "May  8 2015");   // stored form: text at 12
    EXPECT_EQ(KS7_CopyDatabaseFiles(0, "P", work.Dir().c_str()), 5);
}

TEST_F(ProjectF, TransformationSetFileIsCopiedWithRebuiltIndexes) {
    ASSERT_EQ(KS7_CreateWorkDbTrafoSet(0), 0);
    // The set is closed before it is copied, so the copy is taken from a file no longer in use
    // here.
    ASSERT_EQ(KS7_Close(0), 0);
    TempDirC target;
    // Kind 8 copies the work folder's TRFSET.DAT and needs no project name, so null is passed.
    ASSERT_EQ(KS7_CopyDatabaseFiles(8, nullptr, target.Dir().c_str()), 0);
    KS7_TABLE t;
    // The copy lies outside the current work folder, so it is opened through the table layer with
    // the index definitions of table 19 and then checked as a whole.
    ASSERT_EQ(KS7_TblOpen(&t, target.Path("TRFSET.DAT").c_str(), 'E', 1, KS7_IndexDefs(19)), 0);
    KS7_CHECKREPORT rep;
    EXPECT_EQ(KS7_TblCheck(&t, &rep), 0) << rep.message;
    KS7_TblClose(&t);
    EXPECT_EQ(KS7_CopyDatabaseFiles(7, "../P", target.Dir().c_str()), 3343);
    EXPECT_EQ(KS7_CopyDatabaseFiles(7, "NONE", target.Dir().c_str()), 3331);
}
