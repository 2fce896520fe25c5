// Test fixtures for geoid field files: the container and record layout written field by
// field from the documented offsets, with a bitwise CRC of its own, independent of the
// library's readers and writers. Also a private temporary folder per test.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "Bss_Uti/BSS_UTI_Codec.h"

namespace cvttest {

using Bytes = std::vector<uint8_t>;

// Bit by bit, the reflected CRC-32 of IEEE 802.3.
inline uint32_t BitwiseCrc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// The trailer over a whole file of preamble length P: CRC of [0, P) and [P+2, L-4).
inline uint32_t TrailerCrc(const Bytes& file, size_t p) {
    Bytes covered(file.begin(), file.begin() + static_cast<long>(p));
    covered.insert(covered.end(), file.begin() + static_cast<long>(p + 2), file.end() - 4);
    return BitwiseCrc32(covered.data(), covered.size());
}

inline void PutText31(Bytes& b, const std::string& s) {
    for (size_t i = 0; i < 31; ++i) b.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}

struct GeoidFileSpec {
    std::string junk;  // bytes before the preamble
    uint8_t identifier = 100;
    uint8_t version = 1;
    double headerValue = 0;
    std::string name = "Test geoid";
    uint8_t flags = 16;
    std::string ellipsoid = "Bessel 1841";
    double a = 6377397.155, f = 1 / 299.1528128;
    double minX = 0, minY = 0, maxX = 7, maxY = 7;
    double rowSpacing = 1, columnSpacing = 1;
    uint8_t representation = 4;
    float offset = 0;
    double secondScale = 0.001;
    uint32_t columns = 8;
    uint32_t count = 64;
    std::vector<double> values;   // raw values, row-major (f32 or i16 as the representation)
    std::vector<int16_t> seconds;  // with flag 4
    bool withRaster = true;
};

// A grid of rows x columns nodes, spacing 1 from (0, 0), values from f(x, y).
template <class F>
GeoidFileSpec GeoidGrid(uint32_t rows, uint32_t columns, uint8_t flags, F f) {
    GeoidFileSpec s;
    s.flags = flags;
    s.columns = columns;
    s.count = rows * columns;
    s.maxX = rows - 1.0;
    s.maxY = columns - 1.0;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c) s.values.push_back(f(double(r), double(c)));
    return s;
}

inline Bytes BuildGeoidFile(const GeoidFileSpec& s) {
    using namespace BSS::UTI;
    Bytes b(s.junk.begin(), s.junk.end());
    const size_t start = b.size();
    PutU16(b, 15);
    PutU16(b, 102);
    PutU16(b, 1);
    PutU16(b, 1);
    PutU8(b, 6);
    PutBytes(b, "Geoid", 6);
    PutU16(b, 40110);
    const size_t lengthAt = b.size();
    PutU32(b, 0);
    PutU8(b, s.identifier);
    PutU8(b, s.version);
    PutF64(b, s.headerValue);
    PutText31(b, s.name);
    PutU8(b, s.flags);
    if (s.flags & 1) {
        PutText31(b, s.ellipsoid);
        PutF64(b, s.a);
        PutF64(b, s.f);
    }
    PutF64(b, s.minX);
    PutF64(b, s.minY);
    PutF64(b, s.maxX);
    PutF64(b, s.maxY);
    PutF64(b, s.rowSpacing);
    PutF64(b, s.columnSpacing);
    PutU8(b, s.representation);
    PutF32(b, s.offset);
    if (s.flags & 4) PutF64(b, s.secondScale);
    PutU32(b, s.columns);
    PutU32(b, s.count);
    if (s.withRaster)
        for (size_t i = 0; i < s.values.size(); ++i) {
            if (s.representation == 4)
                PutF32(b, static_cast<float>(s.values[i]));
            else
                PutI16(b, static_cast<int16_t>(s.values[i]));
            if (s.flags & 4) PutI16(b, i < s.seconds.size() ? s.seconds[i] : 0);
        }
    PutU32(b, 0);
    EncodeU32(b.data() + lengthAt, static_cast<uint32_t>(b.size() - start - 17));
    Bytes file(b.begin() + static_cast<long>(start), b.end());
    const uint32_t crc = TrailerCrc(file, 15);
    EncodeU32(b.data() + b.size() - 4, crc);
    return b;
}

// A private folder removed with its contents at the end of the test.
class TempDirC {
public:
    TempDirC() {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/cvtgrid-XXXXXX";
        if (::mkdtemp(tmpl.data())) m_path = tmpl;
    }
    ~TempDirC() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    TempDirC(const TempDirC&) = delete;
    TempDirC& operator=(const TempDirC&) = delete;
    std::string Path(const std::string& name) const { return m_path + "/" + name; }
    std::string Write(const std::string& name, const Bytes& bytes) const {
        const std::string p = Path(name);
        FILE* f = std::fopen(p.c_str(), "wb");
        if (f) {
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return p;
    }

private:
    std::string m_path;
};

inline Bytes ReadAll(const std::string& path) {
    Bytes b;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
        std::fclose(f);
    }
    return b;
}

}  // namespace cvttest
