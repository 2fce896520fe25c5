// Test fixtures for geoid field files: the container and record layout written field by
// field from the documented offsets, with a bitwise CRC of its own, independent of the
// library's readers and writers. Also a private temporary folder per test.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

struct GeoidFileLayout {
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
GeoidFileLayout GeoidGrid(uint32_t rows, uint32_t columns, uint8_t flags, F f) {
    GeoidFileLayout s;
    s.flags = flags;
    s.columns = columns;
    s.count = rows * columns;
    s.maxX = rows - 1.0;
    s.maxY = columns - 1.0;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c) s.values.push_back(f(double(r), double(c)));
    return s;
}

inline Bytes BuildGeoidFile(const GeoidFileLayout& s) {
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

// --- LGRM files ----------------------------------------------------------------------------

struct LgrmComponent {
    double base = 0;
    double minimum = -1.7976931348623157e308;
    double maximum = 1.7976931348623157e308;
    uint8_t type = 8;
};

inline uint32_t LgrmWidth(uint8_t type) { return (type & 1) ? 2 : (type & 6) ? 4 : (type & 8) ? 8 : 0; }

inline void PutLgrmValue(Bytes& b, uint8_t type, double v) {
    using namespace BSS::UTI;
    if (type & 1) PutI16(b, static_cast<int16_t>(v));
    else if (type & 6) {
        if (type == 4) PutF32(b, static_cast<float>(v));
        else PutI32(b, static_cast<int32_t>(v));
    } else if (type & 8) PutF64(b, v);
}

// One grid's part from the grid text on: bounds, counts, table and raster.
struct LgrmGridLayout {
    std::string text = "grid";
    double min1 = 0, min2 = 0, max1 = 0, max2 = 0, sp1 = 1, sp2 = 1;
    uint32_t rows = 0, columns = 0;
    std::vector<LgrmComponent> components;
    // values(r, c) gives the stored values of the point, one per component.
    std::vector<std::vector<double>> points;
};

template <class F>
LgrmGridLayout LgrmGrid(uint32_t rows, uint32_t columns, std::vector<LgrmComponent> comps, F f,
                      double min1 = 0, double min2 = 0, double sp1 = 1, double sp2 = 1) {
    LgrmGridLayout g;
    g.min1 = min1, g.min2 = min2, g.sp1 = sp1, g.sp2 = sp2;
    g.max1 = min1 + (rows - 1) * sp1, g.max2 = min2 + (columns - 1) * sp2;
    g.rows = rows, g.columns = columns, g.components = std::move(comps);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c) g.points.push_back(f(r, c));
    return g;
}

struct LgrmFileLayout {
    std::string junk;
    uint8_t identifier = 113;
    uint8_t version = 1;
    std::string name = "Test lgrm";
    double headerValue = 0;
    uint32_t headerWord = 0;
    uint8_t method = 2;
    uint32_t kind = 1;
    uint8_t coordinateType = 0;
    uint16_t flags = 0;
    LgrmGridLayout grid;
    // Subgrids appended after the main raster; the main points' last value names them by
    // index (0, 1 ...) through subgridOf, replaced by the offset when written.
    std::vector<LgrmGridLayout> subgrids;
};

inline void PutLgrmGridPart(Bytes& b, const LgrmGridLayout& g, const std::vector<int64_t>* offsets) {
    using namespace BSS::UTI;
    Bytes text(32, 0);
    for (size_t i = 0; i < g.text.size() && i < 32; ++i) text[i] = static_cast<uint8_t>(g.text[i]);
    PutBytes(b, text.data(), 32);
    for (double v : {g.min1, g.min2, g.max1, g.max2, g.sp1, g.sp2}) PutF64(b, v);
    PutU32(b, g.rows);
    PutU32(b, g.columns);
    PutU8(b, static_cast<uint8_t>(g.components.size()));
    for (const LgrmComponent& c : g.components) {
        PutF64(b, c.base);
        PutF64(b, c.minimum);
        PutF64(b, c.maximum);
        PutU8(b, c.type);
    }
    for (const auto& p : g.points)
        for (size_t k = 0; k < g.components.size(); ++k) {
            double v = k < p.size() ? p[k] : 0;
            // The reference component: a subgrid index becomes its header's offset.
            if (offsets && k + 1 == g.components.size() && v >= 0 && v < double(offsets->size()))
                v = double((*offsets)[static_cast<size_t>(v)]);
            PutLgrmValue(b, g.components[k].type, v);
        }
}

inline Bytes BuildLgrmFile(const LgrmFileLayout& s) {
    using namespace BSS::UTI;
    Bytes b(s.junk.begin(), s.junk.end());
    const size_t start = b.size();
    PutU16(b, 14);
    PutU16(b, 113);
    PutU16(b, 1);
    PutU16(b, 1);
    PutU8(b, 5);
    PutBytes(b, "LGRM", 5);
    PutU16(b, 44700);
    const size_t lengthAt = b.size();
    PutU32(b, 0);
    PutU8(b, s.identifier);
    PutU8(b, s.version);
    PutText31(b, s.name);
    PutF64(b, s.headerValue);
    PutU32(b, s.headerWord);
    PutU8(b, s.method);
    PutU32(b, s.kind);
    PutU8(b, s.coordinateType);
    PutU16(b, s.flags);
    Bytes text(63, 0);
    PutBytes(b, text.data(), 63);
    // Offsets of the subgrid headers: after the main raster, one after the other.
    uint32_t w = 0;
    for (const auto& c : s.grid.components) w += LgrmWidth(c.type);
    int64_t at = static_cast<int64_t>(b.size() - start) + 32 + 48 + 9 +
                 25 * static_cast<int64_t>(s.grid.components.size()) +
                 int64_t{s.grid.rows} * s.grid.columns * w + static_cast<int64_t>(start);
    std::vector<int64_t> offsets;
    for (const auto& g : s.subgrids) {
        offsets.push_back(at);
        uint32_t sw = 0;
        for (const auto& c : g.components) sw += LgrmWidth(c.type);
        at += 32 + 48 + 9 + 25 * static_cast<int64_t>(g.components.size()) + int64_t{g.rows} * g.columns * sw;
    }
    PutLgrmGridPart(b, s.grid, (s.flags & 4) ? &offsets : nullptr);
    for (const auto& g : s.subgrids) PutLgrmGridPart(b, g, nullptr);
    PutU32(b, 0);
    EncodeU32(b.data() + lengthAt, static_cast<uint32_t>(b.size() - start - 16));
    Bytes file(b.begin() + static_cast<long>(start), b.end());
    EncodeU32(b.data() + b.size() - 4, TrailerCrc(file, 14));
    return b;
}

// --- the same grids in PROJ's formats --------------------------------------------------

// Big-endian GTX: origin latitude, longitude, steps (degrees), rows, columns, then f32 rows
// from the south.
inline void WriteGtx(const std::string& path, double lat0, double lon0, double step, int rows, int cols,
              const std::vector<float>& v) {
    Bytes b;
    auto be64 = [&](double d) {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        for (int i = 7; i >= 0; --i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
    };
    auto be32 = [&](uint32_t u) {
        for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
    };
    be64(lat0), be64(lon0), be64(step), be64(step);
    be32(static_cast<uint32_t>(rows)), be32(static_cast<uint32_t>(cols));
    for (float f : v) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        be32(u);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// CTable2: 160-byte header (magic, id, lower-left lon/lat, steps in radians, counts), then
// f32 pairs (longitude shift, latitude shift) in radians, rows from the south.
inline void WriteCtable2(const std::string& path, double lon0, double lat0, double step, int32_t cols, int32_t rows,
                  const std::vector<std::pair<float, float>>& v) {
    Bytes b(160, 0);
    std::memcpy(b.data(), "CTABLE V2.0", 11);
    BSS::UTI::EncodeF64(b.data() + 96, lon0);
    BSS::UTI::EncodeF64(b.data() + 104, lat0);
    BSS::UTI::EncodeF64(b.data() + 112, step);
    BSS::UTI::EncodeF64(b.data() + 120, step);
    BSS::UTI::EncodeI32(b.data() + 128, cols);
    BSS::UTI::EncodeI32(b.data() + 132, rows);
    for (auto [dl, dp] : v) {
        BSS::UTI::PutF32(b, dl);
        BSS::UTI::PutF32(b, dp);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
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
