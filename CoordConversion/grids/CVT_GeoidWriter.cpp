/*
 * Writes geoid field files in two ways: CreateFieldFile lays down the header fields and the raster
 * in file order, while UpdateFieldFile puts a block of samples into a draft copy of an existing
 * file. An update reads the header, checks spacings and layout, lets Grow rebuild the raster when
 * the block reaches past the bounds, and then lets WriteInPlace store the samples and repair the
 * checksum. Both helpers share one FileGridT, so Grow must bring its bounds, columns and rows up
 * to date before WriteInPlace derives offsets from them.
 */
#include "grids/CVT_GeoidWriter.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Bss_Os/BSS_OS_Path.h"
#include "Bss_Uti/BSS_UTI_Codec.h"
#include "Bss_Uti/BSS_UTI_String.h"
#include "conversion/CVT_Error.h"
#include "grids/CVT_FieldWrite.h"
#include "grids/CVT_Geoid.h"
#include "projections/CVT_Ellipsoid.h"

namespace CVT {

namespace {

constexpr uint32_t ERROR_ID = 60;
constexpr uint64_t RASTER_AT = 63;  // offset of the grid header

// One invalid sample of the layout.
std::vector<uint8_t> InvalidSample(uint8_t representation, uint8_t flags) {
    // The length of this vector is also the sample width, so fill bytes and offsets cannot
    // disagree. Representation 4 with a second value gives 4 + 2 = 6 bytes; with none of the low
    // three bits set and no second value the sample is empty.
    std::vector<uint8_t> s;
    if (representation & 3)
        BSS::UTI::PutI16(s, GEOID_INVALID_I16);
    else if (representation & 4)
        BSS::UTI::PutF32(s, GEOID_INVALID_F32);
    if (flags & GEOID_FLAG_SECOND_VALUE) BSS::UTI::PutI16(s, GEOID_INVALID_I16);
    return s;
}

uint32_t SampleWidth(uint8_t representation, uint8_t flags) {
    return static_cast<uint32_t>(InvalidSample(representation, flags).size());
}

// The 31-byte text field of a wide text.
void PutText(FieldWriterT& w, const char16_t* text) {
    // Zeroed and one byte longer than the field: a short text is padded with zeros and the last
    // byte stays out of the file.
    char buf[32] = {};
    BSS::UTI::WideToAnsi(text ? text : u"", buf, sizeof buf);
    w.Bytes(buf, FIELD_TEXT_SIZE);
}

// Offset of the first grid bound.
uint64_t BoundsAt(uint8_t flags) { return (flags & GEOID_FLAG_ELLIPSOID) ? 110 : 63; }

struct FileGridT {
    GeoidFileBodyImplC body;
    uint32_t width = 0;
    uint64_t rows = 0;
};

bool WriteInPlace(FILE* f, const FileGridT& g, const GeoidFileAreaImplC& block, const GeoidRasterPntImplC* points) {
    const GeoidFileAreaImplC& a = g.body.GetArea();
    const uint8_t flags = g.body.GetFlags();
    const uint64_t rasterAt = RASTER_AT + GeoidGridHeaderSize(flags);
    // Whole rows only: a count of 10 with 4 columns gives 2 rows. With no rows at all, just the
    // checksum is repaired.
    const uint64_t blockRows = block.columns ? block.count / block.columns : 0;
    uint64_t i0 = 0, j0 = 0;
    if (blockRows > 0) {
        // The whole block must land inside the file's raster.
        if (!NodeSpacings(block.minX, a.minX, a.rowSpacing, i0) ||
            !NodeSpacings(block.minY, a.minY, a.columnSpacing, j0) || i0 + blockRows > g.rows ||
            j0 + block.columns > a.columns)
            return false;
        // Samples lie row by row: with 10 file columns, width 4 and a block starting at row 2,
        // column 3, the first sample is (10 x 2 + 3) x 4 = 92 bytes into the raster.
        if (::fseeko(f, static_cast<off_t>(rasterAt + (a.columns * i0 + j0) * g.width), SEEK_SET) != 0)
            return false;
        FieldWriterT w{f, nullptr, ERROR_ID};
        for (uint64_t r = 0; r < blockRows; ++r) {
            for (uint64_t c = 0; c < block.columns; ++c) {
                const GeoidRasterPntImplC& p = points[r * block.columns + c];
                w.F32(p.n);
                if (flags & GEOID_FLAG_SECOND_VALUE) {
                    // Truncation is toward zero, so -7.9 gives -7. The limits below lie just
                    // inside the int64 range, which keeps that conversion defined; the low 16 bits
                    // are then stored, 65541 as 5.
                    const double q = std::trunc(p.second / block.secondScale);
                    // Cut to 16 bits; a value that is no number at all is written invalid.
                    const uint16_t raw = (q > -9.2e18 && q < 9.2e18)
                                             ? static_cast<uint16_t>(static_cast<int64_t>(q))
                                             : static_cast<uint16_t>(GEOID_INVALID_I16);
                    w.U16(raw);
                }
            }
            // Skips the file's columns to the right of the block and, in the next row, those to
            // its left.
            if (::fseeko(f, static_cast<off_t>((a.columns - block.columns) * g.width), SEEK_CUR) != 0)
                return false;
        }
    }
    return RepairCrc(f, GEOID_PREAMBLE_LENGTH, rasterAt + a.count * uint64_t{g.width}, ERROR_ID);
}

// Rewrites the raster for the enlarged bounds, with invalid samples around the old rows. A 3 x 4
// grid that gains one row before and two columns after becomes 4 x 6: six invalid samples, then
// each old row of four followed by two invalid ones.
bool Grow(FILE* f, FileGridT& g, const GeoidFileAreaImplC& block) {
    GeoidFileAreaImplC& a = g.body.GetArea();
    const uint8_t flags = g.body.GetFlags();
    GrowthT p;
    if (!p.Plan(a.minX, a.minY, a.maxX, a.maxY, block.minX, block.minY, block.maxX, block.maxY, block.rowSpacing,
                block.columnSpacing))
        return false;
    const uint64_t rb = p.rowsBefore, cb = p.columnsBefore, ra = p.rowsAfter, ca = p.columnsAfter;
    const uint64_t rows = g.rows + rb + ra, columns = uint64_t{a.columns} + cb + ca;
    if (columns > UINT32_MAX || rows * columns > UINT32_MAX) return false;

    const uint64_t rasterAt = RASTER_AT + GeoidGridHeaderSize(flags);
    const uint64_t oldSize = uint64_t{a.count} * g.width;
    // The whole raster is held in memory before anything is written, because the moved rows would
    // overwrite ones not yet read.
    std::vector<uint8_t> old(static_cast<size_t>(oldSize));
    if (::fseeko(f, static_cast<off_t>(rasterAt), SEEK_SET) != 0 ||
        (oldSize && std::fread(old.data(), 1, old.size(), f) != old.size()))
        return false;

    FieldWriterT w{f, nullptr, ERROR_ID};
    // With an ellipsoid the bounds start 31 + 8 + 8 = 47 bytes later. C also requires a
    // positioning call here, between reading and writing the same stream.
    if (::fseeko(f, static_cast<off_t>(BoundsAt(flags)), SEEK_SET) != 0) return false;
    w.F64(p.min1), w.F64(p.min2), w.F64(p.max1), w.F64(p.max2);
    // Steps over the two spacings, the representation and the offset, 16 + 1 + 4 = 21 bytes, and
    // over the 8-byte second scale where there is one.
    if (::fseeko(f, (flags & GEOID_FLAG_SECOND_VALUE) ? 29 : 21, SEEK_CUR) != 0) return false;
    w.U32(static_cast<uint32_t>(columns));
    w.U32(static_cast<uint32_t>(rows * columns));
    if (::fseeko(f, static_cast<off_t>(rasterAt), SEEK_SET) != 0) return false;
    const std::vector<uint8_t> invalid = InvalidSample(a.representation, flags);
    auto invalids = [&](uint64_t n) {
        for (uint64_t k = 0; k < n; ++k) w.Bytes(invalid.data(), invalid.size());
    };
    const uint64_t rowBytes = uint64_t{a.columns} * g.width;
    invalids(rb * columns);
    for (uint64_t r = 0; r < g.rows; ++r) {
        invalids(cb);
        w.Bytes(old.data() + r * rowBytes, static_cast<size_t>(rowBytes));
        invalids(ca);
    }
    invalids(ra * columns);
    // Four bytes after the raster hold the place of the checksum until RepairCrc runs at the end
    // of WriteInPlace.
    w.U32(0);

    a.minX = p.min1, a.minY = p.min2, a.maxX = p.max1, a.maxY = p.max2;
    a.columns = static_cast<uint32_t>(columns);
    a.count = static_cast<uint32_t>(rows * columns);
    g.rows = rows;
    return true;
}

}  // namespace

GeoidWriterImplC& GeoidWriterImplC::Instance() {
    static GeoidWriterImplC* const instance = new GeoidWriterImplC;
    return *instance;
}

API::BaseC* GeoidWriterImplC::GetApiObject() { return &GeoidWriterC::GetInstance(); }

GeoidWriterC& GeoidWriterC::GetInstance() {
    static GeoidWriterC* const instance = new GeoidWriterC;
    return *instance;
}

bool GeoidWriterImplC::CreateFieldFile(const char* path, const GeoidFieldFileImplC& file, const void* raster,
                                       uint32_t rasterSize) {
    if (!path || !*path) return false;
    const GeoidFileBodyImplC& body = file.GetBody();
    const GeoidFileAreaImplC& a = body.GetArea();
    const uint8_t flags = body.GetFlags();
    // The ellipsoid block has no source without an ellipsoid.
    if ((flags & GEOID_FLAG_ELLIPSOID) && !a.GetEllipsoid()) return false;
    if (BSS::OS::Exists(BSS::OS::ResolveExisting(path))) return false;
    const uint32_t width = SampleWidth(a.representation, flags);
    const uint64_t rasterBytes = uint64_t{a.count} * width;
    const uint64_t recordLength = rasterBytes + 50 + GeoidGridHeaderSize(flags);
    if (recordLength > UINT32_MAX || (raster && rasterSize != rasterBytes)) return false;

    FieldFileDraftC draft;
    if (!draft.Begin(path)) return false;
    uint32_t crc = 0;
    // The checksum accumulates in crc as the fields go out, so their order and the closing Trailer
    // call matter; the update path passes null and repairs it afterwards.
    FieldWriterT w{draft.File(), &crc, ERROR_ID};
    w.Preamble(GEOID_FILE_KIND);
    w.Marker(GEOID_RECORD_MARKER);
    w.U32(static_cast<uint32_t>(recordLength));
    w.U8(GEOID_RECORD_ID);
    w.U8(1);
    w.F64(body.headerValue);
    PutText(w, body.GetName());
    w.U8(flags);
    if (flags & GEOID_FLAG_ELLIPSOID) {
        PutText(w, a.GetEllipsoid()->GetName());
        w.F64(a.GetEllipsoid()->GetSemiMajorAxis());
        w.F64(a.GetEllipsoid()->GetFlattening());
    }
    w.F64(a.minX), w.F64(a.minY), w.F64(a.maxX), w.F64(a.maxY);
    w.F64(a.rowSpacing), w.F64(a.columnSpacing);
    w.U8(a.representation);
    w.F32(a.offset);
    if (flags & GEOID_FLAG_SECOND_VALUE) w.F64(a.secondScale);
    w.U32(a.columns);
    w.U32(a.count);
    if (raster) {
        w.Bytes(raster, rasterSize);
    } else {
        const std::vector<uint8_t> invalid = InvalidSample(a.representation, flags);
        for (uint32_t k = 0; k < a.count && !invalid.empty(); ++k) w.Bytes(invalid.data(), invalid.size());
    }
    w.Trailer();
    return draft.CommitNew();
}

bool GeoidWriterImplC::UpdateFieldFile(const char* path, const GeoidFileAreaImplC& area,
                                       GeoidRasterPntImplC* points) {
    if (!path || !*path) return false;
    FileGridT g;
    uint64_t rasterStart = 0;
    {
        // The reader lives only in this scope, so it is gone before the file is opened again and
        // replaced; the header and raster start are copied out.
        GeoidImplC reader;
        g.body = reader.ReadHeader(path);
        rasterStart = reader.GetFieldFile().GetRasterStart();
    }
    GeoidFileAreaImplC& a = g.body.GetArea();
    const uint8_t flags = g.body.GetFlags();
    if (g.body.recordLength == 0 || area.rowSpacing != a.rowSpacing || area.columnSpacing != a.columnSpacing)
        return false;
    // Every offset below assumes the marker right after the preamble.
    if (rasterStart != RASTER_AT + GeoidGridHeaderSize(flags)) return false;
    // The in-place write stores f32 values: only representation 4 has that layout.
    if (a.representation != 4 || area.columns == 0 || (area.count && !points)) return false;
    g.width = SampleWidth(a.representation, flags);
    g.rows = a.count / a.columns;

    // Changes the caller's array: with a block offset of 45.5 and a file offset of 40, each N
    // rises by 5.5. The change stays even if a later step fails, so the same array must not be
    // passed again as if untouched.
    if (area.offset != a.offset)
        for (uint32_t k = 0; k < area.count; ++k) points[k].n += area.offset - a.offset;

    const std::string native = BSS::OS::ResolveExisting(path);
    FILE* original = std::fopen(native.c_str(), "rb");
    if (!original) return false;
    // The raster the header declares must be in the file before any of it is read.
    const int64_t size = FieldFileSize(original);
    const bool fits = size >= 0 && uint64_t(size) >= rasterStart + uint64_t{a.count} * g.width + 4;
    FieldFileDraftC draft;
    const bool copied = fits && draft.Begin(native) && draft.CopyFrom(original);
    std::fclose(original);
    if (!copied) return false;

    FILE* f = draft.File();
    const bool inside = a.minX <= area.minX && a.minY <= area.minY && area.maxX <= a.maxX && area.maxY <= a.maxY;
    if (!inside && !Grow(f, g, area)) return false;
    if (!WriteInPlace(f, g, area, points)) return false;
    return draft.CommitReplace();
}

}  // namespace CVT
