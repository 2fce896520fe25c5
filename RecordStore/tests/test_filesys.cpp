// File-system and time helpers.
#include "ks7_test_util.h"

#include "table/KS7_FileSys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

using namespace ks7test;
namespace fs = std::filesystem;

// Checks the date conversions against known day numbers, and the file helpers against real files
// in a temporary folder. Each file test works in its own TempDirC and compares the helpers'
// results with what std::filesystem or the test helpers see on disk. The steps within a test build
// on each other: a file written early is later copied, renamed, removed or emptied. Paths are
// given with both separators and in different case, since the helpers have to resolve both.
TEST(Time, ModifiedJulianDates) {
    // hs counts hundredths of a second: 23:59:59 with hs 50 is 86399.5 seconds into the day, hence
    // the fraction 86399.5 / 86400.
    struct Case {
        int y, mo, d, h, mi, s, hs;
        double mjd;
    } const cases[] = {
        {1858, 11, 17, 0, 0, 0, 0, 0.0},      {2000, 1, 1, 0, 0, 0, 0, 51544.0},
        {2000, 1, 1, 12, 0, 0, 0, 51544.5},   {2000, 2, 29, 0, 0, 0, 0, 51603.0},
        {2000, 3, 1, 6, 0, 0, 0, 51604.25},   {2024, 12, 31, 18, 0, 0, 0, 60675.75},
        {1999, 12, 31, 23, 59, 59, 50, 51543.0 + (86399.5 / 86400.0)},
    };
    for (const auto& c : cases) {
        double m = -1;
        KS7_DateToMJD(c.y, c.mo, c.d, c.h, c.mi, c.s, c.hs, &m);
        // The tolerance of 1e-9 days is under 0.1 ms, so an error of a single hundredth (about
        // 1.2e-7 days) still fails.
        EXPECT_NEAR(m, c.mjd, 1e-9) << c.y << "-" << c.mo << "-" << c.d;
        // Day 0 cannot make the round trip: the reverse conversion answers 0.0 with zeroed fields,
        // as checked below.
        if (c.mjd <= 0) continue;
        KS7_DATETIME dt;
        KS7_MJDToDateTime(m, &dt);
        EXPECT_EQ(dt.year, c.y);
        EXPECT_EQ(dt.month, uint32_t(c.mo));
        EXPECT_EQ(dt.day, uint32_t(c.d));
        EXPECT_EQ(dt.hour, uint32_t(c.h));
        EXPECT_EQ(dt.minute, uint32_t(c.mi));
        EXPECT_EQ(dt.second, uint32_t(c.s));
        EXPECT_EQ(dt.hundredths, uint32_t(c.hs));
    }
    KS7_DATETIME dt;
    KS7_MJDToDateTime(51544.5, &dt);
    // 1 January 2000 was a Saturday.
    EXPECT_EQ(dt.weekday, 6u);
    // Zero, negative and NaN inputs give zeroed fields. dt still holds the date converted before,
    // so fields left unwritten would show.
    for (double m : {0.0, -3.5, std::nan("")}) {
        KS7_MJDToDateTime(m, &dt);
        EXPECT_EQ(dt.year, 0);
        EXPECT_EQ(dt.month, 0u);
        EXPECT_EQ(dt.weekday, 0u);
    }
    double now = KS7_GetLocalTimeMJD();
    EXPECT_GT(now, 60000.0);
    // Near day 60000 a double resolves less than a microsecond, so a whole-second time scaled back
    // to seconds stays well within 1e-3 of an integer.
    double seconds = now * 86400.0;
    EXPECT_NEAR(seconds, std::round(seconds), 1e-3) << "to the second";
}

TEST(Files, OpenReadWriteSizeCopyRename) {
    TempDirC dir;
    std::string p = dir.Path("list.lst");
    EXPECT_EQ(KS7_FileOpen(p.c_str(), "a"), KS7_INVALID_FILE);
    EXPECT_FALSE(fs::exists(p));
    KS7_FILE f = KS7_FileOpen(p.c_str(), "w");
    ASSERT_NE(f, KS7_INVALID_FILE);
    EXPECT_EQ(KS7_FileOpen(p.c_str(), "r"), KS7_INVALID_FILE) << "w shares nothing";
    EXPECT_EQ(KS7_FileWrite(f, "hello world", 11), 0);
    // The offset counts from the start: byte 6 is the 'w', and the five bytes read from there end
    // exactly at byte 11, so one more byte cannot be had.
    EXPECT_EQ(KS7_FileSeek(f, 6), 0);
    char buf[8] = {};
    EXPECT_EQ(KS7_FileRead(f, buf, 5), 0);
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(KS7_FileRead(f, buf, 1), -1) << "short read";
    EXPECT_EQ(KS7_FileClose(f), 0);
    uint32_t size = 7;
    EXPECT_EQ(KS7_FileSize(p.c_str(), &size), 0);
    EXPECT_EQ(size, 11u);
    // size still holds 11 here; a failed call must overwrite it with 0.
    EXPECT_EQ(KS7_FileSize(dir.Path("none").c_str(), &size), -1);
    EXPECT_EQ(size, 0u);

    std::string q = dir.Path("copy.lst");
    EXPECT_EQ(KS7_CopyFile(p.c_str(), q.c_str()), 0);
    EXPECT_EQ(ReadFile(q), ReadFile(p));
    // A missing source must leave the existing target alone: q is compared with p again below.
    EXPECT_EQ(KS7_CopyFile(dir.Path("none").c_str(), q.c_str()), -1);
    // A copy onto the source itself fails and leaves the file as it was.
    EXPECT_EQ(KS7_CopyFile(p.c_str(), p.c_str()), -1);
    // The same file spelled with a backslash and in capitals must still be recognised as the
    // source.
    EXPECT_EQ(KS7_CopyFile(p.c_str(), (dir.Dir() + "\\LIST.LST").c_str()), -1);
    EXPECT_EQ(ReadFile(p), ReadFile(q));
    // Windows paths: backslashes and names in another case find the file.
    std::string winPath = dir.Dir() + "\\COPY.LST";
    EXPECT_EQ(KS7_FileSize(winPath.c_str(), &size), 0);
    EXPECT_EQ(KS7_RenameFile(q.c_str(), dir.Path("moved").c_str()), 0);
    EXPECT_EQ(KS7_RemoveFile(dir.Path("moved").c_str()), 0);
    EXPECT_NE(KS7_RemoveFile(dir.Path("moved").c_str()), 0);
    f = KS7_FileOpen(p.c_str(), "w+");
    ASSERT_NE(f, KS7_INVALID_FILE);
    EXPECT_EQ(KS7_FileClose(f), 0);
    EXPECT_EQ(KS7_FileSize(p.c_str(), &size), 0);
    EXPECT_EQ(size, 0u) << "w makes the file new";
}

TEST(Files, FindFilesAndFolders) {
    TempDirC dir;
    fs::create_directories(dir.Path("JobA"));
    fs::create_directories(dir.Path("jobB"));
    for (const char* n : {"a.XCF", "b.xcf", "c.X01"}) WriteFile(dir.Path(n), {1});
    std::set<std::string> found;
    KS7_FOUNDFILE ff;
    std::string pattern = dir.Dir() + "\\*.xcf";
    // The first call fills ff and the next ones continue from it until a result other than 0. The
    // names go into a set because the order of a folder's entries is not fixed.
    for (int32_t r = KS7_FindFirstFile(pattern.c_str(), &ff); r == 0; r = KS7_FindNextFile(&ff))
        found.insert(std::string(ff.name) + (ff.isFolder ? "/" : ""));
    EXPECT_EQ(found, (std::set<std::string>{"a.XCF", "b.xcf"}));
    found.clear();
    // As on Windows, *.* also matches names without a dot, such as JobA. The exact comparison also
    // rules out "." and ".." entries.
    pattern = dir.Dir() + "/*.*";
    for (int32_t r = KS7_FindFirstFile(pattern.c_str(), &ff); r == 0; r = KS7_FindNextFile(&ff))
        found.insert(std::string(ff.name) + (ff.isFolder ? "/" : ""));
    EXPECT_EQ(found, (std::set<std::string>{"a.XCF", "b.xcf", "c.X01", "JobA/", "jobB/"}));
    EXPECT_EQ(KS7_FindNextFile(&ff), -1);
    pattern = dir.Dir() + "/*.none";
    EXPECT_EQ(KS7_FindFirstFile(pattern.c_str(), &ff), -1);

    // The buffer must be writable with room to spare: KS7_FindFirstDir appends *.* to the folder
    // in place, so it is formatted anew before the next search.
    char folder[512];
    std::snprintf(folder, sizeof folder, "%s\\", dir.Dir().c_str());
    char name[KS7_FOUND_NAME_MAX + 1];
    found.clear();
    for (int32_t r = KS7_FindFirstDir(folder, name); r == 0; r = KS7_FindNextDir(name))
        found.insert(name);
    EXPECT_EQ(found, (std::set<std::string>{"JobA\\", "jobB\\"}));
    EXPECT_EQ(std::string(folder), dir.Dir() + "\\*.*");
    // A folder that holds only files has no sub-folders.
    std::snprintf(folder, sizeof folder, "%s/JobA/", dir.Dir().c_str());
    WriteFile(dir.Path("JobA/x.X01"), {1});
    // x.X01 matches the pattern but is no folder, so the search ends without a result.
    EXPECT_EQ(KS7_FindFirstDir(folder, name), -1);
}

TEST(Files, MakeDirs) {
    TempDirC dir;
    std::string deep = dir.Dir() + "\\one\\two/three";
    EXPECT_EQ(KS7_MakeDirs(deep.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(dir.Path("one/two/three")));
    // A folder's modification time changes when an entry is added or removed directly in it, so an
    // equal stamp shows that the second call did not make "two" again.
    auto stamp = fs::last_write_time(dir.Path("one"));
    EXPECT_EQ(KS7_MakeDirs(deep.c_str()), 0) << "everything exists";
    EXPECT_EQ(fs::last_write_time(dir.Path("one")), stamp);
    // An existing folder in another case is used, not doubled.
    std::string other = dir.Dir() + "\\ONE\\Two\\four";
    EXPECT_EQ(KS7_MakeDirs(other.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(dir.Path("one/two/four")));
    WriteFile(dir.Path("file"), {1});
    // A plain file in the middle of the path cannot serve as a folder.
    std::string blocked = dir.Dir() + "/file/sub";
    EXPECT_EQ(KS7_MakeDirs(blocked.c_str()), -1);
    EXPECT_EQ(KS7_MakeDirs(std::string(300, 'x').c_str()), -1);
}
