#include "Bss_Os/BSS_OS_Path.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace {

class PathTree : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = BSS::OS::TempDir() + "/bss-path-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        ::mkdir((root + "/Jobs").c_str(), 0700);
        std::ofstream(root + "/Jobs/Demo.X01") << "x";
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }
    std::string root;
};

TEST(NativePath, BackslashesBecomeSlashes) {
    EXPECT_EQ(BSS::OS::NativePath("a\\b/c\\"), "a/b/c/");
    EXPECT_EQ(BSS::OS::NativePath(""), "");
}

TEST_F(PathTree, ExactAndCaselessLookup) {
    EXPECT_EQ(BSS::OS::ResolveExisting(root + "/Jobs/Demo.X01"), root + "/Jobs/Demo.X01");
    EXPECT_EQ(BSS::OS::ResolveExisting(root + "\\JOBS\\demo.x01"), root + "/Jobs/Demo.X01");
    EXPECT_TRUE(BSS::OS::IsRegularFile(root + "/jobs/DEMO.x01"));
    EXPECT_TRUE(BSS::OS::IsDirectory(root + "/jobs/"));
    EXPECT_FALSE(BSS::OS::Exists(root + "/Jobs/Other.X01"));
    // A missing name keeps its composed form.
    EXPECT_EQ(BSS::OS::ResolveExisting(root + "\\Jobs\\New.X02"), root + "/Jobs/New.X02");
}

TEST_F(PathTree, ReplaceFileSwapsWholeContentAndLeavesNothingBehind) {
    const std::string target = root + "/Jobs/Demo.X01";
    const std::string bytes = "new content";
    ASSERT_EQ(BSS::OS::ReplaceFile(target, bytes.data(), bytes.size(), 0640), 0);
    std::ifstream in(target);
    std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(read, bytes);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // A folder that does not exist: an error, and no file appears.
    EXPECT_EQ(BSS::OS::ReplaceFile(root + "/Missing/File", "x", 1, 0600), ENOENT);
    // Only the target is left in the folder: no temporary file survives.
    int entries = 0;
    for (auto* d = ::opendir((root + "/Jobs").c_str()); d;) {
        dirent* e = ::readdir(d);
        if (!e) { ::closedir(d); break; }
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(PlainName, RefusesSeparatorsAndDots) {
    struct { const char* name; bool ok; } cases[] = {
        {"Job1", true}, {"a.b", true}, {"", false}, {".", false}, {"..", false},
        {"a/b", false}, {"a\\b", false}, {"..\\x", false},
    };
    for (auto& c : cases) EXPECT_EQ(BSS::OS::IsPlainName(c.name), c.ok) << c.name;
}

TEST(PrivateRuntimeDir, IsOwnerOnly) {
    std::string d = BSS::OS::PrivateRuntimeDir();
    ASSERT_FALSE(d.empty());
    struct stat st;
    ASSERT_EQ(::stat(d.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(MapErrno, Categories) {
    using K = BSS::OS::ErrorKindT;
    EXPECT_EQ(BSS::OS::MapErrno(EACCES), K::AccessDenied);
    EXPECT_EQ(BSS::OS::MapErrno(EROFS), K::WriteProtected);
    EXPECT_EQ(BSS::OS::MapErrno(ENOSPC), K::DiskFull);
    EXPECT_EQ(BSS::OS::MapErrno(ENOENT), K::PathNotFound);
    EXPECT_EQ(BSS::OS::MapErrno(EEXIST), K::AlreadyExists);
    EXPECT_EQ(BSS::OS::MapErrno(0), K::None);
}

}  // namespace
