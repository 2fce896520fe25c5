/*
 * Checks the path map on real folders: device folder names, root and application paths, folder
 * creation, wildcard search, disk space and device switches kept in a registry store. Tests built
 * on TempTree work in a fresh folder and read the reported errors through a capture bound to the
 * SystemErrorLogger output. Many paths go in with backslashes and are then checked on disk with
 * slashes, so the translation between the two forms is tested along the way. The device
 * configuration is set through a static call and outlives a single map object, so the test that
 * sets it clears it again at its end.
 */
#include "Bss_Hal/BSS_HAL_PathMap.h"
#include "Bss_Os/BSS_OS_Path.h"
#include "Bss_Os/BSS_OS_Registry.h"
#include "Bss_Uti/BSS_UTI_RegistryWrapper.h"
#include "BSS_TestLogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace BSS::HAL;

namespace {

// Turns each byte into one UTF-16 unit without decoding, so pass ASCII only: the two UTF-8 bytes
// of an é would become two wrong units.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::vector<std::string> Lines(CaptureOutput& out) {
    std::vector<std::string> v;
    for (auto& [line, level] : out.Take()) v.push_back(line);
    return v;
}

class TempTree : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = BSS::OS::TempDir() + "/bss-pathmap-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so tmpl holds the real folder name only after this
        // call.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
    }
    // Write permission is given back first, because rm cannot delete entries from a folder that
    // lacks it.
    void TearDown() override { std::system(("chmod -R u+w '" + root + "'; rm -rf '" + root + "'").c_str()); }
    // The content is a known number of bytes, so a test can check the reported size. The parent
    // folder must exist already, since ofstream creates none.
    void Touch(const std::string& rel, size_t bytes = 1) { std::ofstream(root + "/" + rel) << std::string(bytes, 'x'); }
    bool Dir(const std::string& rel) { return BSS::OS::IsDirectory(root + "/" + rel); }
    std::string root;
    CaptureOutput errors{0};
    // Declared after errors because it takes its address: members are destroyed in reverse order,
    // so the scope ends while the capture still exists.
    ScopedOutput scope{"SystemErrorLogger", 0, &errors};
};

TEST(PathMapDevices, FolderNamesOfTheDeviceTable) {
    PathMapCommonWinPC map;
    const struct { uint32_t device; int32_t status; const char* name; } table[] = {
        {0, kStatusOk, "Vorla Kelvaro"}, {1, kStatusOk, "CF Card"}, {2, kStatusOk, "RAM Disk"},
        {3, kStatusNotAvailable, "unchanged"}, {4, kStatusOk, "SD Card"}, {5, kStatusOk, "USB Memory Device"},
        {6, kStatusOk, "Temp"}, {7, kStatusNotAvailable, "unchanged"}, {8, kStatusNotAvailable, "unchanged"}};
    for (auto row : table) {
        // The preset text shows that a device without a folder name (3, 7 and 8) leaves the output
        // as it was.
        std::string out = "unchanged";
        EXPECT_EQ(map.GetDeviceFolderName(row.device, out), row.status) << row.device;
        EXPECT_EQ(out, row.name) << row.device;
    }
}

TEST(PathMapDevices, EnablingWithoutConfigurationAndRefusedDevices) {
    CaptureOutput errors{0};
    ScopedOutput scope{"SystemErrorLogger", 0, &errors};
    PathMapCommonWinPC map;
    // With no configuration set these devices count as enabled, even 7, which has no folder name.
    for (uint32_t d : {0u, 1u, 2u, 4u, 5u, 6u, 7u}) EXPECT_TRUE(map.IsDeviceEnabled(d)) << d;
    EXPECT_TRUE(Lines(errors).empty());
    EXPECT_FALSE(map.IsDeviceEnabled(3));
    EXPECT_FALSE(map.IsDeviceEnabled(8));
    map.SetDeviceEnabled(7, true);
    map.SetDeviceEnabled(0, true);
    auto lines = Lines(errors);
    // Asking for 3 and 8 and switching 7 and 0 give one report each, 2 + 2 = 4. Devices 7 and 0
    // can therefore be asked about but not switched.
    ASSERT_EQ(lines.size(), 4u);
    for (const auto& l : lines) EXPECT_NE(l.find("): !\"NO_DEVICE is not allowed !!!\">>\n"), std::string::npos) << l;
}

TEST(PathMapDevices, UsbDriveIsRecordedOnce) {
    PathMapCommonWinPC map;
    EXPECT_FALSE(map.IsUsbDriveSet());
    map.SetUsbDrive('E');
    // The first letter wins: F is ignored because E is already recorded.
    map.SetUsbDrive('F');
    std::string out;
    map.GetDeviceFolderName(DEVICE_USB, out);
    EXPECT_EQ(out, "E:\\");
    EXPECT_TRUE(map.IsUsbDriveSet());
    // Zero resets only the "set" state. The folder name made from E stays, so the name and
    // IsUsbDriveSet disagree from here on.
    map.SetUsbDrive(0);
    EXPECT_FALSE(map.IsUsbDriveSet());
    map.GetDeviceFolderName(DEVICE_USB, out);
    EXPECT_EQ(out, "E:\\");
    EXPECT_EQ(BSS::UTI::DriveRoot('E'), "E:\\");
}

TEST(PathMapDevices, NamesAndDefaults) {
    PathMapCommonWinPC map;
    std::string out;
    EXPECT_EQ(map.GetRootPath(out), "C:\\System 7500\\QDV\\");
    EXPECT_EQ(map.GetApplicationPath(out), "C:\\System 7500\\QDV\\Vorla Kelvaro\\Quarzonix Orla\\");
    EXPECT_EQ(map.GetTempName(out), "Temp");
    map.SetTempName("");
    EXPECT_EQ(map.GetTempName(out), "");
    map.SetProductName("Other");
    EXPECT_EQ(map.GetApplicationPath(out), "C:\\System 7500\\QDV\\Vorla Kelvaro\\Other\\");
    // Three characters hold the letter, the colon and the terminator. A path without a drive still
    // succeeds and must overwrite the earlier "D:" with an empty string.
    char drive[3] = "zz";
    EXPECT_EQ(map.GetDrive("D:\\dev\\x", drive), kStatusOk);
    EXPECT_STREQ(drive, "D:");
    EXPECT_EQ(map.GetDrive("\\dev\\x", drive), kStatusOk);
    EXPECT_STREQ(drive, "");
    EXPECT_EQ(PathMap::getPathMapperInternal(), PathMap::getPathMapperInternal());
}

TEST_F(TempTree, SetRootPathAddsTheSeparatorAndCreatesTheStandardFolders) {
    PathMapCommonWinPC map;
    map.SetRootPath(root.c_str());
    std::string out;
    EXPECT_EQ(map.GetRootPath(out), root + "\\");
    EXPECT_EQ(map.GetApplicationPath(out), root + "\\Vorla Kelvaro\\Quarzonix Orla\\");
    for (const char* d : {"CF Card/System/Config", "Vorla Kelvaro/Quarzonix Orla/System", "RAM Disk", "Temp"})
        EXPECT_TRUE(Dir(d)) << d;
    // An empty and a null root are each reported and ignored, which gives the two lines below and
    // leaves the earlier root in force.
    map.SetRootPath("");
    map.SetRootPath(nullptr);
    EXPECT_EQ(map.GetRootPath(out), root + "\\");
    EXPECT_EQ(Lines(errors).size(), 2u);
}

TEST_F(TempTree, DirectoryChains) {
    const std::string base = root + "\\";
    // The last part is left out when it looks like a file name: a\b\file.txt makes only a and a/b,
    // while c\d, with no dot at its end, makes both. A trailing slash or a doubled backslash adds
    // no folder.
    struct Case {
        std::string path;
        int32_t status;
        std::vector<std::string> made, notMade;
    } cases[] = {
        {base + "a\\b\\file.txt", kStatusOk, {"a", "a/b"}, {"a/b/file.txt"}},
        {base + "c\\d", kStatusOk, {"c", "c/d"}, {}},
        {root + "/e/f/", kStatusOk, {"e", "e/f"}, {}},
        {base + "g\\\\h", kStatusOk, {"g", "g/h"}, {}},
        {base + "plain\\file.txt\\x.y", kStatusRefused, {}, {}},  // a file is in the way
    };
    Touch("plain");
    for (const Case& c : cases) {
        EXPECT_EQ(PathMap::CreateDirectoryChain(Wide(c.path).c_str()), c.status) << c.path;
        for (const auto& d : c.made) EXPECT_TRUE(Dir(d)) << c.path << " " << d;
        for (const auto& d : c.notMade) EXPECT_FALSE(BSS::OS::Exists(root + "/" + d)) << d;
    }
    // Existing folders are found regardless of case.
    ASSERT_EQ(PathMap::CreateDirectoryChain(Wide(base + "A\\B\\New").c_str()), kStatusOk);
    // A and B resolve to the a and b made by the first case, and New keeps its spelling because
    // nothing matched it.
    EXPECT_TRUE(Dir("a/b/New"));
    EXPECT_NE(::access((root + "/A").c_str(), F_OK), 0);  // no second folder of another case
    EXPECT_TRUE(Lines(errors).empty());
}

TEST_F(TempTree, RelativeChainsCreateTheirFirstFolderToo) {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(root.c_str()), 0);
    int32_t rc = PathMap::CreateDirectoryChain(u"rel\\x\\y.txt");
    // The working folder belongs to the whole process, so it is restored before the result is
    // checked. Otherwise a failed check could leave later tests inside a deleted folder.
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(rc, kStatusOk);
    EXPECT_TRUE(Dir("rel/x"));
    EXPECT_EQ(PathMap::CreateDirectoryChain(u"file.txt"), kStatusRefused);  // no folder at all
}

TEST_F(TempTree, DirectoryChainLengthLimits) {
    // The path is padded to exactly 260 characters, the longest accepted; one more makes 261 and
    // is refused.
    std::string path = root + "/";
    while (path.size() < 260) path += "d";
    ASSERT_EQ(path.size(), 260u);
    EXPECT_EQ(PathMap::CreateDirectoryChain(Wide(path).c_str()), kStatusOk);
    EXPECT_TRUE(BSS::OS::IsDirectory(path));
    EXPECT_TRUE(Lines(errors).empty());
    path += "d";
    EXPECT_EQ(PathMap::CreateDirectoryChain(Wide(path).c_str()), kStatusRefused);
    EXPECT_EQ(PathMap::CreateDirectoryChain(u""), kStatusRefused);
    EXPECT_EQ(PathMap::CreateDirectoryChain(nullptr), kStatusRefused);
    auto lines = Lines(errors);
    // One report for each refusal, in call order: too long, empty, null.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(": !\"given directory name is either 0 length or too long\">>"), std::string::npos);
    EXPECT_NE(lines[2].find(": !\"the given directory name string is NULL\">>"), std::string::npos);
    PathMapCommonWinPC map;
    EXPECT_EQ(map.CreateDirectoryChain(BSS::UTI::StringC((root + "\\via\\map").c_str())), kStatusOk);
    EXPECT_TRUE(Dir("via/map"));
}

// Collects every match of a pattern. Folder order is not fixed, so the names go into a multiset,
// where a name returned twice would still show. The optional outputs receive the status of
// FindFirst and the extensionCheck flag as it stands after that call.
std::multiset<std::string> Search(PathMapI& map, const std::string& pattern, int32_t* first = nullptr,
                                  bool* check = nullptr) {
    std::multiset<std::string> names;
    FindHandleT h = kInvalidFindHandle;
    FindDataC data;
    int32_t rc = map.FindFirst(pattern.c_str(), &h, &data);
    if (first) *first = rc;
    if (check) *check = data.extensionCheck;
    // The guard ends the loop after 100 entries should FindNext never report the end.
    for (int guard = 0; rc == kStatusOk && guard < 100; ++guard) {
        names.insert(data.name);
        rc = map.FindNext(&h, &data);
    }
    PathMap::FindClose(h);
    return names;
}

TEST_F(TempTree, SearchPatternsIgnoreCase) {
    Touch("a.frt");
    Touch("B.FRT");
    // A longer extension, which *.frt must not match.
    Touch("x.frtx");
    Touch("c.fr");
    // Brackets would form a character class in a shell-style matcher; here they must count as
    // plain characters.
    Touch("[odd].frt");
    ::mkdir((root + "/Sub").c_str(), 0700);
    PathMapCommonWinPC map;
    const std::string dir = root + "\\";
    using Set = std::multiset<std::string>;
    bool check = false;
    // The flag is expected for *.frt, but not for *.fr or a bare * further down.
    EXPECT_EQ(Search(map, dir + "*.frt", nullptr, &check), (Set{"a.frt", "B.FRT", "[odd].frt"}));
    EXPECT_TRUE(check);
    EXPECT_EQ(Search(map, dir + "*.fr", nullptr, &check), (Set{"c.fr"}));
    EXPECT_FALSE(check);
    // The question mark stands for exactly one character, so a and B match while the five
    // characters of [odd] do not.
    EXPECT_EQ(Search(map, dir + "?.FrT"), (Set{"a.frt", "B.FRT"}));
    EXPECT_EQ(Search(map, dir + "[odd].*"), (Set{"[odd].frt"}));
    EXPECT_EQ(Search(map, dir + "sub"), (Set{"Sub"}));
    Set all{".", "..", "a.frt", "B.FRT", "x.frtx", "c.fr", "[odd].frt", "Sub"};
    EXPECT_EQ(Search(map, dir + "*", nullptr, &check), all);
    EXPECT_FALSE(check);
    // *.* also matches names without a dot, such as Sub.
    EXPECT_EQ(Search(map, dir + "*.*"), all);
    // The folder itself is found regardless of case too.
    ::mkdir((root + "/Jobs").c_str(), 0700);
    Touch("Jobs/Demo.X01");
    EXPECT_EQ(Search(map, root + "\\JOBS\\*.x01"), (Set{"Demo.X01"}));
}

TEST_F(TempTree, SearchFailuresAndEntryFields) {
    PathMapCommonWinPC map;
    FindHandleT h = reinterpret_cast<FindHandleT>(&map);  // anything but invalid
    FindDataC data;
    // The cast selects the narrow overload, since a bare nullptr would fit the wide one too.
    EXPECT_EQ(map.FindFirst(static_cast<const char*>(nullptr), &h, &data), kStatusNullArgument);
    EXPECT_EQ(h, kInvalidFindHandle);
    int32_t rc = 0;
    EXPECT_TRUE(Search(map, root + "\\missing\\*", &rc).empty());
    EXPECT_EQ(rc, kStatusRefused);
    // A folder without a match gives the same status as a missing folder, so callers cannot tell
    // the two apart by it.
    EXPECT_TRUE(Search(map, root + "\\*.none", &rc).empty());
    EXPECT_EQ(rc, kStatusRefused);
    EXPECT_EQ(map.FindFirst(std::string(300, 'a').c_str(), &h, &data), kStatusRefused);

    Touch("big.dat", 1234);
    ::chmod((root + "/big.dat").c_str(), 0400);
    ASSERT_EQ(map.FindFirst((root + "\\BIG.DAT").c_str(), &h, &data), kStatusOk);
    EXPECT_STREQ(data.name, "big.dat");
    EXPECT_EQ(std::u16string(data.wideName), u"big.dat");
    EXPECT_EQ(data.size, 1234u);
    // Mode 0400 has no write bit, which appears as the read-only attribute beside archive.
    EXPECT_EQ(data.attributes, kAttrArchive | kAttrReadOnly);
    EXPECT_GE(data.lastWritten.year, 2024);
    EXPECT_GE(data.created.year, 2024);
    // The pattern has a single match, so this status marks the end of the search; the handle still
    // has to be closed.
    EXPECT_EQ(map.FindNext(&h, &data), kStatusRefused);
    PathMap::FindClose(h);

    EXPECT_EQ(map.MakeWritable((root + "\\big.dat").c_str()), kStatusOk);
    ASSERT_EQ(map.FindFirst((root + "\\big.dat").c_str(), &h, &data), kStatusOk);
    EXPECT_EQ(data.attributes, kAttrArchive);
    PathMap::FindClose(h);
    EXPECT_EQ(map.MakeWritable((root + "\\nothing").c_str()), kStatusRefused);

    ::mkdir((root + "/folder").c_str(), 0700);
    ASSERT_EQ(map.FindFirst((root + "\\folder").c_str(), &h, &data), kStatusOk);
    EXPECT_EQ(data.attributes & kAttrDirectory, kAttrDirectory);
    PathMap::FindClose(h);
}

TEST_F(TempTree, UnicodeNamesRoundTrip) {
    std::string utf8 = "caf\xC3\xA9.frt";  // "café.frt"
    Touch(utf8);
    PathMapCommonWinPC map;
    FindHandleT h = kInvalidFindHandle;
    FindDataC data;
    ASSERT_EQ(map.FindFirst(Wide(root + "\\*.frt").c_str(), &h, &data), kStatusOk);
    // On disk the é is the two bytes C3 A9. The wide name gives it as one unit, 00E9, and the
    // narrow name as one byte, E9.
    EXPECT_EQ(std::u16string(data.wideName), u"caf\u00e9.frt");
    EXPECT_STREQ(data.name, "caf\xE9.frt");  // Latin-1
    PathMap::FindClose(h);
}

TEST_F(TempTree, DiskSpace) {
    PathMapCommonWinPC map;
    uint64_t total = 1, free = 1;
    ASSERT_EQ(map.GetDiskSpace(root.c_str(), &total, &free), kStatusOk);
    EXPECT_GT(total, 0u);
    EXPECT_LE(free, total);
    EXPECT_EQ(map.GetTotalSpace(root.c_str()), total);
    // Other processes can change the free space between two calls, so it is not compared with the
    // earlier figure as the total is.
    EXPECT_GT(map.GetFreeSpace(root.c_str()), 0u);
    // A failed query must also clear both outputs, which still hold the figures of the successful
    // one.
    EXPECT_EQ(map.GetDiskSpace((root + "/missing/deeper").c_str(), &total, &free), kStatusNotAvailable);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(free, 0u);
    EXPECT_EQ(map.GetDiskSpace(nullptr, &total, nullptr), kStatusNullArgument);
    EXPECT_EQ(map.GetTotalSpace(nullptr), 0u);
}

TEST_F(TempTree, DeviceConfigurationThroughTheRegistry) {
    BSS::OS::RegistryStoreC store(root + "/registry.dat");
    PathMap::SetDeviceConfiguration(store.Root(), u"Software\\Device");
    PathMapCommonWinPC map;
    // Once a configuration is set, a missing value means disabled, the reverse of the unconfigured
    // case.
    EXPECT_FALSE(map.IsDeviceEnabled(DEVICE_CF_CARD));  // nothing written yet
    map.SetDeviceEnabled(DEVICE_CF_CARD, true);
    map.SetDeviceEnabled(DEVICE_SD_CARD, false);
    EXPECT_TRUE(map.IsDeviceEnabled(DEVICE_CF_CARD));
    EXPECT_FALSE(map.IsDeviceEnabled(DEVICE_SD_CARD));
    // The RAM disk was never written either, yet it counts as enabled, so the missing-value rule
    // does not apply to it.
    EXPECT_TRUE(map.IsDeviceEnabled(DEVICE_RAM_DISK));
    map.SetUsbDrive('G');
    EXPECT_TRUE(map.IsDeviceEnabled(DEVICE_USB));
    bool value = false;
    // Reads the store directly to show that setting a drive letter also wrote the USB switch, in
    // the Configuration key below the given path.
    EXPECT_TRUE(BSS::UTI::RegistryWrapperC::ReadBool(store.Root(), u"Software\\Device\\Configuration", u"USBDevice", &value));
    EXPECT_TRUE(value);
    // An empty key path is reported and the operation goes on.
    PathMap::SetDeviceConfiguration(store.Root(), u"");
    map.IsDeviceEnabled(DEVICE_SD_CARD);
    auto lines = Lines(errors);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("0 != strRegPath.GetLength()"), std::string::npos);
    // Clears the static configuration before the local store it refers to is destroyed. The SD
    // card, switched off above, then answers as enabled again.
    PathMap::SetDeviceConfiguration(nullptr, u"");
    EXPECT_TRUE(map.IsDeviceEnabled(DEVICE_SD_CARD));
}

}  // namespace
