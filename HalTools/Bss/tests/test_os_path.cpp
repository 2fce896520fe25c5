#include "Bss_Os/BSS_OS_Path.h"
#include "Bss_Os/BSS_OS_Replacement.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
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

// The lookup, one path at a time and several at once, against a model of it over the folder
// as std::filesystem lists it: a path there as named stays as given; otherwise each non-empty
// part is taken as named where it is there, else as the entry of its folder that equals it
// without regard to ASCII case; a part found neither way ("." and ".." only as named) leaves
// the whole path as given.
std::string ModelLookup(const std::string& native) {
    std::error_code ec;
    if (std::filesystem::exists(native, ec)) return native;
    std::string out = native[0] == '/' ? "/" : "";
    size_t pos = out.size();
    while (pos <= native.size()) {
        size_t next = native.find('/', pos);
        if (next == std::string::npos) next = native.size();
        const std::string part = native.substr(pos, next - pos);
        pos = next + 1;
        if (part.empty()) continue;
        std::string taken;
        if (std::filesystem::exists(out + part, ec)) {
            taken = part;
        } else if (part != "." && part != "..") {
            for (const auto& e : std::filesystem::directory_iterator(out.empty() ? "." : out, ec)) {
                const std::string name = e.path().filename().string();
                if (name.size() == part.size() && std::equal(name.begin(), name.end(), part.begin(), [](char a, char b) {
                        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                    })) {
                    taken = name;
                    break;
                }
            }
        }
        if (taken.empty()) return native;
        out += taken;
        if (next < native.size()) out += '/';
    }
    return out;
}

TEST_F(PathTree, LookupsOfOneAndOfManyAgreeWithTheModel) {
    ::mkdir((root + "/Jobs/Sub").c_str(), 0700);
    std::ofstream(root + "/Jobs/Sub/Deep.X03") << "y";
    std::ofstream(root + "/Jobs/Demo.XCF") << "z";
    const std::vector<std::string> cases = {
        "/Jobs/Demo.X01",      "/JOBS/demo.x01",       "/Jobs/New.X02",        "/JOBS/New.X02",
        "/Jobs//demo.x01",     "/Jobs/./demo.x01",     "/Jobs/../jobs/DEMO.X01", "/Missing/demo.x01",
        "/Jobs/Demo.X01/x",    "/jobs/",               "/Jobs/sub/deep.x03",   "/Jobs/demo.x01/",
        "/Jobs/.",             "/Jobs/..",             "/Jobs/sub/New.X04",    "\\Jobs\\DEMO.xcf",
    };
    std::vector<std::string> paths, expected;
    for (const std::string& c : cases) {
        paths.push_back(root + c);
        expected.push_back(ModelLookup(BSS::OS::NativePath(root + c)));
        EXPECT_EQ(BSS::OS::ResolveExisting(root + c), expected.back()) << c;
    }
    EXPECT_EQ(BSS::OS::ResolveExistingEach(paths), expected);
    // Names of one folder, there as named or in another case or not at all, looked up at once.
    const std::vector<std::string> names = {"Demo.X01", "DEMO.XCF", "demo.xjn", "Sub", "sub", "Demo.X01~"};
    paths.clear();
    expected.clear();
    for (const std::string& n : names) {
        paths.push_back(root + "/Jobs/" + n);
        expected.push_back(ModelLookup(paths.back()));
    }
    EXPECT_EQ(BSS::OS::ResolveExistingEach(paths), expected);
    // The same names relative to the folder, as bare names and below ".".
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(root + "/Jobs");
    for (const std::string& prefix : {std::string(), std::string("./")}) {
        paths.clear();
        expected.clear();
        for (const std::string& n : names) {
            paths.push_back(prefix + n);
            expected.push_back(ModelLookup(paths.back()));
        }
        EXPECT_EQ(BSS::OS::ResolveExistingEach(paths), expected) << prefix;
    }
    std::filesystem::current_path(cwd);
}

// The runtime folder is made again when it is gone, and refused when what stands at its name
// is not an owner-only folder of this user (a file, or a link to a folder).
TEST(PrivateRuntimeDir, IsMadeAgainAndRefusesWhatIsNotItsFolder) {
    std::string tmpl = BSS::OS::TempDir() + "/bss-rt-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", tmpl.c_str(), 1);
    const std::string dir = tmpl + "/tabrix";
    EXPECT_EQ(BSS::OS::PrivateRuntimeDir(), dir);
    EXPECT_EQ(BSS::OS::PrivateRuntimeDir(), dir);
    ASSERT_EQ(::rmdir(dir.c_str()), 0);
    EXPECT_EQ(BSS::OS::PrivateRuntimeDir(), dir) << "made again";
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    EXPECT_EQ(BSS::OS::PrivateRuntimeDir(), dir);
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "narrowed to the owner again";
    ASSERT_EQ(::rmdir(dir.c_str()), 0);
    std::ofstream(dir) << "not a folder";
    EXPECT_EQ(BSS::OS::PrivateRuntimeDir(), "");
    ASSERT_EQ(::unlink(dir.c_str()), 0);
    ::mkdir((tmpl + "/elsewhere").c_str(), 0700);
    ASSERT_EQ(::symlink((tmpl + "/elsewhere").c_str(), dir.c_str()), 0);
    EXPECT_EQ(BSS::OS::PrivateRuntimeDir(), "");
    if (old) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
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
