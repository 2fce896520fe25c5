/*
 * Prepares the surroundings of the adapter tests and runs parts of them in fresh processes. A
 * static object points the runtime folder variables at a private folder, which spawned children
 * inherit. A parent starts its own executable with a test filter and environment additions, waits
 * for it, and reads back the one line it left in the file named by DBS_OUT. The database helpers
 * keep one order: select the storage, connect to the folder, attach the connection, then open.
 */
#include "dbs_fixture.h"
#include "GMP_Polyline.h"
#include "ODM_Features.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace dbs_test {

namespace fs = std::filesystem;

namespace {
// The store keeps its project list, id registry and shared table of open projects in the
// user's runtime folder. Test programs run side by side under ctest, so each one (with the
// children it spawns, which inherit the variable) gets a private runtime folder of its own,
// made before the store starts and removed by the program that made it.
struct PrivateRuntimeFolder {
    // Stays empty in a child that inherited its folder and when mkdtemp fails; the destructor then
    // removes nothing.
    std::string path;
    pid_t owner = 0;
    PrivateRuntimeFolder() {
        // A child works in its parent's folder, so both see the same project list and shared
        // table.
        if (const char* inherited = std::getenv("DBS_TEST_RUNTIME_DIR")) {
            ::setenv("XDG_RUNTIME_DIR", inherited, 1);
            return;
        }
        // mkdtemp writes the final name over the six X characters, so the string has to be
        // modifiable.
        std::string templ = (fs::temp_directory_path() / "dbs_run_XXXXXX").string();
        if (!mkdtemp(templ.data())) return;
        path = templ;
        owner = ::getpid();
        ::setenv("DBS_TEST_RUNTIME_DIR", path.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    }
    ~PrivateRuntimeFolder() {
        // The process id check keeps a forked copy of this process from deleting the folder while
        // its maker still uses it.
        if (path.empty() || ::getpid() != owner) return;
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};
const PrivateRuntimeFolder g_runtimeFolder;
}  // namespace

WorkFolder::WorkFolder() {
    std::string templ = (fs::temp_directory_path() / "dbs_XXXXXX").string();
    std::vector<char> buf(templ.begin(), templ.end());
    // The iterators copy only the characters, and mkdtemp needs a terminated string.
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    m_path = buf.data();
}

WorkFolder::~WorkFolder() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

namespace {
// Maps each regular file's path relative to the folder to f's result. Relative keys in a sorted
// map make two folders comparable, whatever their location or the order in which the iterator
// lists them.
template <class F>
std::map<std::string, uint64_t> walk(const std::string& folder, F f) {
    std::map<std::string, uint64_t> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        out[fs::relative(e.path(), folder).string()] = f(e.path());
    }
    return out;
}
}  // namespace

std::map<std::string, uint64_t> hashFolder(const std::string& folder) {
    return walk(folder, [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        // An empty file keeps this start value, so it still differs from a missing file, which has
        // no entry.
        uint64_t h = 1469598103934665603ull;
        char c;
        while (in.get(c)) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
        return h;
    });
}

std::map<std::string, uint64_t> fileSizes(const std::string& folder) {
    return walk(folder, [](const fs::path& p) { return static_cast<uint64_t>(fs::file_size(p)); });
}

void connectStorage(ODM::KS7StorageC& s, const std::string& folder) { s.connect(folder.c_str()); }
void createJob(ODM::KS7StorageC& s, const char* name) { s.createDatabase(name); }
void openJob(ODM::KS7StorageC& s, const char* name, int32_t access) { s.open(name, access, nullptr); }

// Exceptions of other types pass through. When nothing is thrown, the recorded failure fails the
// test even if the caller compares with code 0.
ODM::DbErrorC errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const ODM::DbErrorC& e) {
        return e;
    }
    ADD_FAILURE() << "no database error thrown";
    return ODM::DbErrorC(0);
}

pid_t spawnSelf(const std::string& test, const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    // Pointers are taken only once envs is complete, since a growing vector moves its strings and
    // would leave them dangling.
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Linux resolves this link to the running program, whatever path or working directory the test
    // was started with.
    std::string exe = "/proc/self/exe", filter = "--gtest_filter=" + test;
    char* argv[] = {exe.data(), filter.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

int waitChild(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1000;
    // An exit status is defined only for a normal exit, so signals come first: SIGKILL gives -9,
    // while exit(1) gives 1.
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return WEXITSTATUS(status);
}

// Looks every 10 ms: a timeout of 25 gives looks at about 0, 10 and 20 ms, and a timeout of 0
// gives none. Existence does not mean that the writer has finished.
bool waitForFile(const std::string& path, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (fs::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::unique_ptr<ODM::d_DatabaseC> openDatabase(ODM::ConnectionC& connection, const std::string& folder,
                                               const char* name, int32_t access) {
    connection.selectStorage(nullptr);
    connection.connect(folder.c_str());
    auto database = std::make_unique<ODM::d_DatabaseC>(name);
    database->setConnection(&connection);
    database->open(name, access);
    return database;
}

std::string childOutput(const std::string& test, const std::string& folder,
                        std::vector<std::pair<std::string, std::string>> env) {
    const std::string out = folder + "/child.txt";
    // Without this, a child that writes nothing would seem to return the line of an earlier run.
    std::remove(out.c_str());
    env.emplace_back("DBS_OUT", out);
    EXPECT_EQ(0, waitChild(spawnSelf(test, env)));
    std::string text;
    if (FILE* f = std::fopen(out.c_str(), "r")) {
        char buffer[1024] = {};
        // Only the first line is read, up to 1023 characters, with its newline if it has one.
        if (std::fgets(buffer, sizeof buffer, f)) text = buffer;
        std::fclose(f);
    }
    return text;
}

bool writeChildOutput(const std::string& line) {
    const char* out = std::getenv("DBS_OUT");
    if (!out) return false;
    FILE* f = std::fopen(out, "w");
    if (!f) return false;
    std::fputs(line.c_str(), f);
    // Buffered text may reach the file only at the close, so its result decides success.
    return std::fclose(f) == 0;
}

ObjectLayerDatabase::ObjectLayerDatabase(const char* folder, const char* name, int32_t access) {
    m_connection.selectStorage(nullptr);
    m_connection.connect(folder);
    m_database = new ODM::d_DatabaseC(name);
    m_database->setConnection(&m_connection);
    m_database->open(name, access);
}
// The body runs before members are destroyed, so the database goes while its connection still
// exists.
ObjectLayerDatabase::~ObjectLayerDatabase() { delete m_database; }
ODM::ObjectIdC ObjectLayerDatabase::id(uint32_t classId, uint32_t key) const {
    return ODM::ObjectIdC(m_database->peekDbHandle(), classId, key);
}

void ChildChecks::finish() const {
    if (!m_failed.empty()) std::fprintf(stderr, "failed: %s\n", m_failed.c_str());
    // _Exit skips static destructors and the rest of the gtest run, so these checks alone decide
    // the exit status.
    std::_Exit(m_failed.empty() ? 0 : 1);
}

ODM::ObjectIdC StorageFixture::idOf(uint32_t classId, uint32_t key) const {
    ODM::DbHandleC* h = storage->getDbHandle();
    ODM::ObjectIdC id(h, classId, key);
    if (h) h->release();
    return id;
}

ODM::ObjectIdC StorageFixture::reserve(uint32_t classId) const {
    ODM::ClassMapperI* mapper = storage->createClassMapper(classId);
    mapper->reservePrimaryKeys(1);
    return mapper->getReservedObjectId();
}

std::vector<uint32_t> childKeys() {
    std::vector<uint32_t> keys;
    const char* at = std::getenv("DBS_CHILD_KEYS");
    while (at && *at) {
        char* end = nullptr;
        const unsigned long key = std::strtoul(at, &end, 10);
        // strtoul skips leading blanks but stops at other characters: "12 7" gives 12 and 7, while
        // "12,7" gives only 12.
        if (end == at) break;
        keys.push_back(static_cast<uint32_t>(key));
        at = end;
    }
    return keys;
}

void giveRefusedGeometry(ODM::FeatureC& f) {
    GMP::RefPtrC<GMP::EnvelopeC> envelope(new GMP::EnvelopeC());
    envelope->Set2D(0, 0, 1, 1);
    f.setGeometry(envelope.Get());
}

ODM::FeatureC* newRefusedFeature(ODM::d_DatabaseC* db) {
    auto* f = new (db) ODM::FeatureC();
    f->setId(u"refused");
    giveRefusedGeometry(*f);
    return f;
}

}  // namespace dbs_test
