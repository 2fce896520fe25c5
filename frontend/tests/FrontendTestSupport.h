// Shared by the in-process tests of the front end: a temporary folder, a private runtime
// folder for the record store's shared state, file bytes, a small format file.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace frontendtest {

struct TempDirT {
    std::string path;
    TempDirT() {
        std::string p = (std::filesystem::temp_directory_path() / "tabrix_front_XXXXXX").string();
        if (mkdtemp(p.data())) path = p;
    }
    ~TempDirT() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDirT(const TempDirT&) = delete;
    TempDirT& operator=(const TempDirT&) = delete;
};

// The store keeps its shared state in the user's runtime folder: a private one per program.
struct RuntimeFolderT {
    TempDirT dir;
    RuntimeFolderT() { ::setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1); }
};
inline const RuntimeFolderT g_runtimeFolder;

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A format whose output is its file header "head" (and, with a footer, "foot").
inline constexpr const char* kFormatHead =
    "@t:FRT\n@i:SYS7400\nfree\nfree\nfree\nfree\nfree\n@l:System 7400_Field\n"
    "#W G\n#L M\n#T C\n#P T\n&W 1.0\n&L 1.0\n&T 1.0\n&P 1.0\n@Dd--\n@Df-.-\n@Ds?\n"
    "$1400000\"head\x12\"\n";
inline const std::string kFormatHeadFoot = std::string(kFormatHead) + "$1500000\"foot\x12\"\n";

}  // namespace frontendtest
