/*
 * Gives project tests throw-away folders, whole-file helpers and a fixture with one open project.
 * The fixture starts the store, sets its work folder, then creates and opens project "P"; its
 * destructor shuts the store down.
 */
#include "project_test_util.h"

#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/mman.h>
#include <sys/stat.h>

namespace prjtest {

TempDirC::TempDirC() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/ks7prjXXXXXX";
    // mkdtemp rewrites the X's in place, so it needs a writable, NUL-terminated buffer; on failure
    // m_dir stays empty and the destructor removes nothing.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (::mkdtemp(buf.data())) m_dir = buf.data();
}

TempDirC::~TempDirC() {
    std::error_code ec;
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
}

RuntimeDirC::RuntimeDirC() {
    if (const char* x = std::getenv("XDG_RUNTIME_DIR")) {
        // Tells a variable that was set but empty from one that was unset, so the destructor
        // restores either state.
        m_had = true;
        m_old = x;
    }
    ::setenv("XDG_RUNTIME_DIR", m_dir.Dir().c_str(), 1);
}

RuntimeDirC::~RuntimeDirC() {
    // Must precede restoring the variable, while the runtime folder is still the temporary one.
    if (const std::string table = KS7_SharedTableName(); !table.empty()) ::unlink(table.c_str());
    if (m_had)
        ::setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector, just like an empty file.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

OpenProjectF::OpenProjectF() {
    EXPECT_TRUE(KS7_InitProcess(true));
    EXPECT_EQ(KS7_SetWorkDB(work.Dir().c_str()), 0);
    handle = CreateAndOpen(entry, "P");
}

uint16_t OpenProjectF::CreateAndOpen(KS7_JOB& job, const char* name) {
    job = KS7_JOB{};
    // strcpy checks no length: name must fit both fields with its NUL.
    std::strcpy(job.name, name);
    std::strcpy(job.baseName, name);
    job.attrB = 1;
    uint16_t h = 0;
    EXPECT_EQ(KS7_Create(&job), 0);
    EXPECT_EQ(KS7_Open(&job, &h, 'E'), 0);
    return h;
}

OpenProjectF::~OpenProjectF() { KS7_InitProcess(false); }

}  // namespace prjtest
