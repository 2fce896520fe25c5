// Shared helpers of the project-layer tests: a private folder per test, a private runtime
// folder (so the shared project table, the lock files and the id registry are the test's
// own), and file helpers.
#pragma once

#include "project/KS7_Context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace prjtest {

// A fresh folder (mkdtemp) removed with everything in it at destruction.
class TempDirC {
public:
    TempDirC();
    ~TempDirC();
    TempDirC(const TempDirC&) = delete;
    TempDirC& operator=(const TempDirC&) = delete;
    const std::string& Dir() const { return m_dir; }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

private:
    std::string m_dir;
};

// Points XDG_RUNTIME_DIR at a private folder for the life of the object and removes the
// shared table of that folder at the end.
class RuntimeDirC {
public:
    RuntimeDirC();
    ~RuntimeDirC();

private:
    TempDirC m_dir;
    std::string m_old;
    bool m_had = false;
};

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool FileExists(const std::string& path);

// A started store with the work database in a private folder and project "P" created and
// opened exclusively; the store is ended at destruction.
struct OpenProjectF : ::testing::Test {
    OpenProjectF();
    ~OpenProjectF() override;
    KS7_PROJECT* C() { return KS7_CurrentContext(); }
    // Creates project `name` beside the fixture's (job gets its entry) and opens it
    // exclusively: its handle, 0 on failure.
    uint16_t CreateAndOpen(KS7_JOB& job, const char* name);

    RuntimeDirC runtime;
    TempDirC work;
    KS7_JOB entry{};
    uint16_t handle = 0;
};

}  // namespace prjtest
