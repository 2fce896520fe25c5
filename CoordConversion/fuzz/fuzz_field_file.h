// Shared by the field-file fuzz targets: the readers take a path, so each input is written
// to one private temporary file per process; damaged input may end only in the reader's
// own error ids.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "conversion/CVT_Error.h"

namespace cvtfuzz {

// This process's temporary file (named after stem), removed when the process ends.
struct InputFileT {
    std::string path;
    explicit InputFileT(const char* stem) {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + stem + "-XXXXXX";
        int fd = ::mkstemp(tmpl.data());
        if (fd < 0) return;
        ::close(fd);
        path = tmpl;
    }
    ~InputFileT() {
        if (!path.empty()) ::unlink(path.c_str());
    }
};

// Writes the input to this process's temporary file and answers its path ("" on failure).
inline const std::string& WriteInput(const char* stem, const uint8_t* data, size_t size) {
    static const InputFileT file(stem);
    const std::string& path = file.path;
    static const std::string none;
    if (path.empty()) return none;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return none;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

// Aborts (a finding) unless the error is one of the reader's two ids.
inline void Expect(const CVT::ErrorC& e, uint32_t idFormat, uint32_t idRead) {
    if (e.GetId() != idFormat && e.GetId() != idRead) std::abort();
}

}  // namespace cvtfuzz
