/*
 * Makes a uniquely named temporary folder owned by one object and reads files whole; a file that
 * cannot be opened gives an empty string.
 */
#include "E2E_Files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <stdlib.h>

namespace E2E {

TempFolderT::TempFolderT(const char* stem) {
    std::string p = (std::filesystem::temp_directory_path() / (std::string(stem) + "_XXXXXX")).string();
    // mkdtemp writes the final name over the X's in p.
    if (mkdtemp(p.data())) path = p;
}

TempFolderT::~TempFolderT() {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace E2E
