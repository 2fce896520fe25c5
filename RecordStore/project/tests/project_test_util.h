// Shared helpers of the project-layer tests: a private folder per test, a private runtime
// folder (so the shared project table, the lock files and the id registry are the test's
// own), and file helpers.
#pragma once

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

}  // namespace prjtest
