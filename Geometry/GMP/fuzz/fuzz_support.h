// The fuzz input as a data file: written to one private temporary file per process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace gmpfuzz {

// The process's temporary file, removed when the process ends.
struct InputFileT {
    std::string path;
    InputFileT() {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/gmpfuzz-XXXXXX";
        const int fd = ::mkstemp(tmpl.data());
        if (fd < 0) return;
        ::close(fd);
        path = tmpl;
    }
    ~InputFileT() {
        if (!path.empty()) ::unlink(path.c_str());
    }
};

// The path of the file that now holds the input, or empty when it could not be written.
inline std::string WriteInput(const uint8_t* data, size_t size) {
    static const InputFileT file;
    const std::string& path = file.path;
    FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
    if (!f) return std::string();
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok ? path : std::string();
}

}  // namespace gmpfuzz
