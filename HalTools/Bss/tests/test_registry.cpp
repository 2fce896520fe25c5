/*
 * Checks a registry kept in a file, through the wrapper and through the raw calls beneath it. What
 * one store object writes must be readable by another on the same file, and a damaged file must
 * fail the call without a crash or an overwrite. The fixture gives every test its own store file
 * in a temporary folder; damage is done by writing to that file directly while the store object
 * lives on. The last test only asks for the path of the user's store, under a changed environment.
 */
#include "Bss_Os/BSS_OS_Handle.h"
#include "Bss_Os/BSS_OS_Path.h"
#include "Bss_Os/BSS_OS_Registry.h"
#include "Bss_Uti/BSS_UTI_RegistryWrapper.h"
#include "BSS_TestLogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sys/stat.h>

using BSS::UTI::RegistryWrapperC;
using BSS::UTI::StringC;
namespace OS = BSS::OS;

namespace {

// Only the outer temporary folder is made here. The folders cfg/tabrix are left to the first
// write, and the test of the file modes relies on the store creating them itself.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = OS::TempDir() + "/bss-reg-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        file = dir + "/cfg/tabrix/registry.dat";
        store = std::make_unique<OS::RegistryStoreC>(file);
    }
    void TearDown() override {
        // The store object ends before its folder is removed, so its destructor never runs against
        // a path that is gone.
        store.reset();
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string dir, file;
    std::unique_ptr<OS::RegistryStoreC> store;
};

TEST_F(RegistryTest, BoolAndBinaryRoundTripsAcrossStoreObjects) {
    OS::HKEY root = store->Root();
    EXPECT_FALSE(RegistryWrapperC::KeyExists(root, u"Software\\Dev"));
    bool on = true, off = false, read = false;
    EXPECT_TRUE(RegistryWrapperC::WriteBool(root, u"Software\\Dev\\Configuration", u"CFCard", &on));
    EXPECT_TRUE(RegistryWrapperC::WriteBool(root, u"Software\\Dev\\Configuration", u"SDCard", &off));
    // The zero inside the bytes would shorten the value if it were handled as text; the size of 5
    // read back rules that out.
    const uint8_t blob[5] = {1, 2, 3, 0, 255};
    EXPECT_TRUE(RegistryWrapperC::WriteValue(root, u"Software\\Dev", u"Blob", blob, sizeof blob, OS::kRegBinary));

    // A second store object on the same file sees everything, regardless of case.
    OS::RegistryStoreC again(file);
    OS::HKEY root2 = again.Root();
    EXPECT_TRUE(RegistryWrapperC::KeyExists(root2, u"SOFTWARE\\dev"));
    // Forward slashes and a separator at the end lead to the same key.
    EXPECT_TRUE(RegistryWrapperC::KeyExists(root2, u"Software/Dev/Configuration/"));
    ASSERT_TRUE(RegistryWrapperC::ReadBool(root2, u"software\\dev\\configuration", u"cfcard", &read));
    EXPECT_TRUE(read);
    ASSERT_TRUE(RegistryWrapperC::ReadBool(root2, u"Software\\Dev\\Configuration", u"SDCard", &read));
    EXPECT_FALSE(read);
    uint8_t back[8] = {};
    // The size goes in as the room in the buffer, 8, and comes back as the length of the value, 5.
    uint32_t size = sizeof back;
    ASSERT_TRUE(RegistryWrapperC::ReadValue(root2, u"Software\\Dev", u"Blob", back, &size));
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 5), std::vector<uint8_t>(blob, blob + 5));
    // Too small a buffer fails.
    size = 2;
    EXPECT_FALSE(RegistryWrapperC::ReadValue(root2, u"Software\\Dev", u"Blob", back, &size));
    // Overwriting keeps one value.
    EXPECT_TRUE(RegistryWrapperC::WriteBool(root2, u"Software\\Dev\\Configuration", u"CFCARD", &off));
    // Read through the first store object although the second one wrote: the first must not answer
    // from an older state. The name CFCARD must have replaced CFCard, not joined it.
    ASSERT_TRUE(RegistryWrapperC::ReadBool(root, u"Software\\Dev\\Configuration", u"CFCard", &read));
    EXPECT_FALSE(read);
}

TEST_F(RegistryTest, MissingKeysAndValuesReadNothing) {
    OS::HKEY root = store->Root();
    // Starts as true so that a failed read that stores false would be noticed.
    bool read = true;
    EXPECT_FALSE(RegistryWrapperC::ReadBool(root, u"Nowhere", u"X", &read));
    EXPECT_TRUE(read);  // untouched
    EXPECT_TRUE(RegistryWrapperC::CreateKey(root, u"A\\B"));
    EXPECT_TRUE(RegistryWrapperC::KeyExists(root, u"A"));  // keys above are created too
    EXPECT_FALSE(RegistryWrapperC::ReadBool(root, u"A\\B", u"X", &read));
    EXPECT_TRUE(RegistryWrapperC::CreateKey(root, u"A\\B"));  // exists already
}

TEST_F(RegistryTest, StoreFilesArePrivate) {
    bool on = true;
    ASSERT_TRUE(RegistryWrapperC::WriteBool(store->Root(), u"K", u"V", &on));
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Any permission bit for the group or for others fails the test, here and for the folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir + "/cfg/tabrix").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RegistryTest, RawFunctionsFollowTheWindowsConventions) {
    OS::HKEY key = nullptr;
    EXPECT_EQ(OS::RegOpenKeyEx(store->Root(), u"Missing", &key), OS::kErrorFileNotFound);
    EXPECT_EQ(key, nullptr);
    ASSERT_EQ(OS::RegCreateKeyEx(store->Root(), u"Top\\Sub", &key), OS::kErrorSuccess);
    OS::SharedRegKeyT held = OS::SharedHandleTraits<OS::HKEY>::Make(key);
    const char16_t text[] = u"abc";
    // Sizes are in bytes and include the closing zero: three letters and the zero at two bytes
    // each give 8.
    ASSERT_EQ(OS::RegSetValueEx(key, u"Name", OS::kRegSz, text, sizeof text), OS::kErrorSuccess);
    uint32_t type = 0, size = 0;
    // Without a buffer the query succeeds and gives just the type and the size, so a caller can
    // ask first and allocate then.
    EXPECT_EQ(OS::RegQueryValueEx(key, u"name", &type, nullptr, &size), OS::kErrorSuccess);
    EXPECT_EQ(type, OS::kRegSz);
    EXPECT_EQ(size, sizeof text);
    char16_t small[2];
    size = sizeof small;
    // The buffer has room for 4 bytes and the value needs 8. The call fails, but size is still set
    // to the 8 needed.
    EXPECT_EQ(OS::RegQueryValueEx(key, u"Name", nullptr, small, &size), OS::kErrorMoreData);
    EXPECT_EQ(size, sizeof text);
    EXPECT_EQ(OS::RegDeleteValue(key, u"NAME"), OS::kErrorSuccess);
    EXPECT_EQ(OS::RegQueryValueEx(key, u"Name", nullptr, nullptr, &size), OS::kErrorFileNotFound);
    EXPECT_EQ(OS::RegQueryValueEx(nullptr, u"Name", nullptr, nullptr, &size), OS::kErrorInvalidHandle);
    OS::CheckedRegKeyClose(nullptr);  // ignored
}

TEST_F(RegistryTest, ACorruptStoreIsNeverWritten) {
    bool on = true;
    ASSERT_TRUE(RegistryWrapperC::WriteBool(store->Root(), u"K", u"V", &on));
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << "not a store"; }
    // The capture is declared before the scope that points to it, so it is destroyed after it.
    CaptureOutput errors{0};
    ScopedOutput scope{"SystemErrorLogger", 0, &errors};
    bool read = false;
    // The store object was opened while the file was still good, so this fails only if the changed
    // file is noticed on a later call.
    EXPECT_FALSE(RegistryWrapperC::ReadBool(store->Root(), u"K", u"V", &read));
    EXPECT_FALSE(RegistryWrapperC::WriteBool(store->Root(), u"K", u"V", &on));
    auto lines = errors.Take();
    // Two calls failed but one line is expected: the failed read logs nothing, the failed write
    // reports that the key could not be created.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].first.find("!\"Could not create registry key\">>"), std::string::npos) << lines[0].first;
    std::ifstream in(file, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "not a store");
}

TEST_F(RegistryTest, MutatedStoreFilesNeverCrashTheReader) {
    bool on = true;
    const uint8_t blob[16] = {9, 9, 9};
    ASSERT_TRUE(RegistryWrapperC::WriteBool(store->Root(), u"A\\B", u"V", &on));
    ASSERT_TRUE(RegistryWrapperC::WriteValue(store->Root(), u"A\\C", u"W", blob, sizeof blob, OS::kRegBinary));
    std::ifstream in(file, std::ios::binary);
    std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(good.size(), 20u);
    // The fixed seed gives the same damaged files on each run, so a crash can be repeated.
    std::mt19937 rng(20261215);
    CaptureOutput quiet{0};
    ScopedOutput scope{"SystemErrorLogger", 0, &quiet};
    for (int i = 0; i < 300; ++i) {
        std::string bad = good;
        int edits = 1 + static_cast<int>(rng() % 4);
        // Edits may hit the same byte twice or put back the value it had, so a damaged copy can
        // equal the good file. That is why the loop below expects no particular result.
        for (int e = 0; e < edits; ++e) bad[rng() % bad.size()] = static_cast<char>(rng());
        // About one file in five is also cut, to a length from zero up to one byte less than the
        // whole, so an empty store can occur too.
        if (rng() % 5 == 0) bad.resize(rng() % bad.size());
        { std::ofstream(file, std::ios::binary | std::ios::trunc) << bad; }
        bool read = false;
        uint8_t back[16];
        // Set anew in every round, since a read changes it.
        uint32_t size = sizeof back;
        // Results are ignored on purpose: a read may succeed or fail, and the test is passed by
        // getting through all 300 rounds.
        RegistryWrapperC::ReadBool(store->Root(), u"A\\B", u"V", &read);
        RegistryWrapperC::ReadValue(store->Root(), u"A\\C", u"W", back, &size);
        RegistryWrapperC::KeyExists(store->Root(), u"A");
    }
}

TEST(RegistryUserStore, LivesInTheUserConfigurationFolder) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // A copy is kept because setenv may invalidate the pointer that getenv returned.
    std::string keep = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/somewhere/cfg", 1);
    EXPECT_EQ(OS::RegistryStoreC::UserStoreFile(), "/somewhere/cfg/tabrix/registry.dat");
    ::unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // Without a home folder there is no expected path to compare with, so the fallback is left
    // unchecked.
    if (home && home[0]) {
        EXPECT_EQ(OS::RegistryStoreC::UserStoreFile(), std::string(home) + "/.config/tabrix/registry.dat");
    }
    // If the variable was not set at the start, it stays unset, as it was. The checks above do not
    // end the test on failure, so this line is reached either way.
    if (saved) ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
}

}  // namespace
