// Shared by the object-layer benchmarks: a fresh folder per run and the seconds a call takes.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace odbbench {

// A fresh folder in $TMPDIR (else /tmp) whose name starts with stem, removed with its content
// at the end; its path is empty when none could be made.
struct FolderT {
    explicit FolderT(const char* stem) {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + stem + "XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (::mkdtemp(buf.data())) path = buf.data();
    }
    ~FolderT() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    FolderT(const FolderT&) = delete;
    FolderT& operator=(const FolderT&) = delete;
    std::string path;
};

template <class Fn>
double seconds(Fn fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace odbbench
