// Files of the end-to-end tests: a folder of their own under TMPDIR, removed with all it
// holds when the test ends, and the whole content of a file the program wrote.
#pragma once

#include <string>

namespace E2E {

struct TempFolderT {
    std::string path;  // empty if the folder could not be made
    explicit TempFolderT(const char* stem);
    ~TempFolderT();
    TempFolderT(const TempFolderT&) = delete;
    TempFolderT& operator=(const TempFolderT&) = delete;
};

std::string readAll(const std::string& path);

}  // namespace E2E
