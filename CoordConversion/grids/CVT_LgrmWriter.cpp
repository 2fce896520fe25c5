/*
 * Creates LGRM field files and changes blocks of points inside existing ones. Creation writes
 * header, base values and raster in one pass. An update checks the block against the file's
 * header, re-bases the caller's points and copies the file into a draft; Grow then enlarges the
 * grid if needed, and WriteBlock places the points and repairs the checksum. Grow must come first,
 * because it rewrites h.area, from which WriteBlock derives its offsets. The byte offsets assume
 * the layout that CreateFieldFile writes.
 */
#include "grids/CVT_LgrmWriter.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Bss_Os/BSS_OS_Path.h"
#include "Bss_Uti/BSS_UTI_Codec.h"
#include "conversion/CVT_Error.h"
#include "grids/CVT_FieldWrite.h"
#include "grids/CVT_Lgrm.h"

namespace CVT {

namespace {

constexpr uint32_t ERROR_ID = 70;
// File position of min1. The other bounds, the spacings, rows, columns and component count follow
// it, so a header field added earlier moves this value.
constexpr uint64_t BOUNDS_AT = 168;

// Packs the no-data pattern of each component's type in component order; PointWidth() must equal
// the sum of those type widths.
std::vector<uint8_t> NoDataPoint(const LgrmFileBodyImplC& h) {
    std::vector<uint8_t> p(h.PointWidth());
    uint8_t* at = p.data();
    for (uint32_t k = 0; k < h.area.components; ++k) {
        PutLgrmNoData(h.baseValues[k].type, at);
        at += LgrmTypeWidth(h.baseValues[k].type);
    }
    return p;
}

// The fixed header takes 9 x 25 = 225 bytes and each base value 25 (three doubles and a type
// byte), so three components put the raster at 300.
uint64_t DataOffset(const LgrmFileBodyImplC& h) { return (h.area.components + 9ull) * 25; }
uint64_t DataSize(const LgrmFileBodyImplC& h) {
    return uint64_t{h.PointWidth()} * h.area.rows * h.area.columns;
}

// Shifts (or scales) one stored component by f, in its own type; integers wrap like the
// stored words do, never as signed overflow.
bool Rebase(uint8_t type, uint8_t* p, double f, bool factors) {
    if (type == 1 || type == 2) {
        // Integer types take only the whole part of f, so 2.9 shifts by 2. The range test also
        // rejects NaN and keeps v * k within 64 bits.
        const double t = std::trunc(f);
        if (!(t > -2147483648.0 && t < 2147483648.0)) return false;
        const auto k = static_cast<int64_t>(t);
        if (type == 1) {
            const int64_t v = BSS::UTI::DecodeI16(p);
            // Only the low 16 bits are kept: 32767 shifted by 1 is stored as 0x8000 and reads back
            // as -32768.
            BSS::UTI::EncodeU16(p, static_cast<uint16_t>(static_cast<uint64_t>(factors ? v * k : v + k)));
        } else {
            const int64_t v = BSS::UTI::DecodeI32(p);
            BSS::UTI::EncodeU32(p, static_cast<uint32_t>(static_cast<uint64_t>(factors ? v * k : v + k)));
        }
    } else if (type == 4) {
        const float v = BSS::UTI::DecodeF32(p), g = static_cast<float>(f);
        BSS::UTI::EncodeF32(p, factors ? v * g : v + g);
    } else if (type == 8) {
        const double v = BSS::UTI::DecodeF64(p);
        BSS::UTI::EncodeF64(p, factors ? v * f : v + f);
    }
    return true;
}

bool WriteBlock(FILE* f, const LgrmFileBodyImplC& h, const LgrmFileAreaT& area, const LgrmDiffValueT* points) {
    const uint32_t width = h.PointWidth();
    uint64_t i0 = 0, j0 = 0;
    if (area.rows > 0 && area.columns > 0) {
        // Turns the block's lower bounds into the row and column of its first point; the block
        // must also end within the grid.
        if (!NodeSpacings(area.min1, h.area.min1, h.area.sp1, i0) || !NodeSpacings(area.min2, h.area.min2, h.area.sp2, j0) ||
            i0 + area.rows > h.area.rows || j0 + area.columns > h.area.columns)
            return false;
        // With 8 columns, 24-byte points and a block at row 2, column 2, this lands (8 x 2 + 2) x
        // 24 = 432 bytes into the raster.
        if (::fseeko(f, static_cast<off_t>((h.area.columns * i0 + j0) * width + DataOffset(h)), SEEK_SET) != 0)
            return false;
        FieldWriterT w{f, nullptr, ERROR_ID};
        for (uint64_t r = 0; r < area.rows; ++r) {
            for (uint64_t c = 0; c < area.columns; ++c) w.Bytes(points[r * area.columns + c].bytes, width);
            // Skips to the block's first column in the next grid row: a block 4 wide in 8 columns
            // steps over 4 x 24 = 96 bytes.
            if (::fseeko(f, static_cast<off_t>((uint64_t{h.area.columns} - area.columns) * width), SEEK_CUR) != 0)
                return false;
        }
    }
    return RepairCrc(f, LGRM_PREAMBLE_LENGTH, DataOffset(h) + DataSize(h), ERROR_ID);
}

// Enlarges the raster inside the draft to cover the area, fills new nodes with no-data points and
// updates h to match. After a false return the caller leaves without committing the draft.
bool Grow(FILE* f, LgrmFileBodyImplC& h, const LgrmFileAreaT& area) {
    GrowthT p;
    if (!p.Plan(h.area.min1, h.area.min2, h.area.max1, h.area.max2, area.min1, area.min2, area.max1, area.max2,
                h.area.sp1, h.area.sp2))
        return false;
    const uint64_t rb = p.rowsBefore, cb = p.columnsBefore, ra = p.rowsAfter, ca = p.columnsAfter;
    LgrmFileAreaT n = h.area;
    n.min1 = p.min1, n.min2 = p.min2, n.max1 = p.max1, n.max2 = p.max2;
    const uint64_t rows = h.area.rows + rb + ra, columns = h.area.columns + cb + ca;
    const uint32_t width = h.PointWidth();
    if (rows > 0x7FFFFFFF || columns > 0x7FFFFFFF || rows * columns * width > UINT32_MAX) return false;

    const uint64_t oldSize = DataSize(h);
    // The old raster is held in memory because wider rows land on bytes not yet moved: with two
    // columns added in front of 8, row 1 moves from point 8 to point 12.
    std::vector<uint8_t> old(static_cast<size_t>(oldSize));
    if (::fseeko(f, static_cast<off_t>(DataOffset(h)), SEEK_SET) != 0 ||
        (oldSize && std::fread(old.data(), 1, old.size(), f) != old.size()))
        return false;

    FieldWriterT w{f, nullptr, ERROR_ID};
    if (::fseeko(f, static_cast<off_t>(BOUNDS_AT), SEEK_SET) != 0) return false;
    w.F64(n.min1), w.F64(n.min2), w.F64(n.max1), w.F64(n.max2);
    // Steps over sp1 and sp2, which growth leaves unchanged, to reach the row count.
    if (::fseeko(f, 16, SEEK_CUR) != 0) return false;
    w.U32(static_cast<uint32_t>(rows));
    w.U32(static_cast<uint32_t>(columns));
    if (::fseeko(f, static_cast<off_t>(DataOffset(h)), SEEK_SET) != 0) return false;
    const std::vector<uint8_t> none = NoDataPoint(h);
    auto nodata = [&](uint64_t count) {
        for (uint64_t k = 0; k < count; ++k) w.Bytes(none.data(), none.size());
    };
    const uint64_t rowBytes = uint64_t{h.area.columns} * width;
    nodata(rb * columns);
    for (uint64_t r = 0; r < h.area.rows; ++r) {
        nodata(cb);
        w.Bytes(old.data() + r * rowBytes, static_cast<size_t>(rowBytes));
        nodata(ca);
    }
    nodata(ra * columns);
    // Keeps four bytes after the raster for the trailer; the repair in WriteBlock comes later.
    w.U32(0);
    n.rows = static_cast<uint32_t>(rows);
    n.columns = static_cast<uint32_t>(columns);
    h.area = n;
    return true;
}

}  // namespace

LGRMWriterImplC& LGRMWriterImplC::Instance() {
    static LGRMWriterImplC* const instance = new LGRMWriterImplC;
    return *instance;
}

API::BaseC* LGRMWriterImplC::GetApiObject() { return &LGRMWriterC::GetInstance(); }

LGRMWriterC& LGRMWriterC::GetInstance() {
    static LGRMWriterC* const instance = new LGRMWriterC;
    return *instance;
}

bool LGRMWriterImplC::CreateFieldFile(const char* path, const LgrmFieldFileImplC& file, const void* data,
                                      uint32_t size) {
    if (!path || !*path) return false;
    const LgrmFileBodyImplC& h = file.GetBody();
    if (h.baseValues.size() < h.area.components || h.PointWidth() > LGRM_MAX_POINT_WIDTH) return false;
    if (BSS::OS::Exists(BSS::OS::ResolveExisting(path))) return false;
    const uint64_t recordLength = 213 + 25ull * h.area.components + DataSize(h);
    if (recordLength > UINT32_MAX) return false;

    FieldFileDraftC draft;
    if (!draft.Begin(path)) return false;
    uint32_t crc = 0;
    FieldWriterT w{draft.File(), &crc, ERROR_ID};
    w.Preamble(LGRM_FILE_KIND);
    w.Marker(LGRM_RECORD_MARKER);
    w.U32(static_cast<uint32_t>(recordLength));
    w.U8(LGRM_RECORD_ID);
    w.U8(1);
    w.Bytes(h.gridName, 31);
    w.F64(h.headerValue);
    w.U32(h.headerWord);
    w.U8(h.method);
    w.U32(h.interpolationKind);
    w.U8(h.coordinateType);
    w.U16(h.gridFlags);
    w.Bytes(h.headerText, 63);
    w.Bytes(h.gridText, 32);
    const LgrmFileAreaT& a = h.area;
    w.F64(a.min1), w.F64(a.min2), w.F64(a.max1), w.F64(a.max2), w.F64(a.sp1), w.F64(a.sp2);
    w.U32(a.rows);
    w.U32(a.columns);
    w.U8(a.components);
    for (uint32_t k = 0; k < a.components; ++k) {
        const LgrmFileBaseValueImplC& b = h.baseValues[k];
        w.F64(b.base), w.F64(b.minimum), w.F64(b.maximum), w.U8(b.type);
    }
    if (data) {
        w.Bytes(data, size);
    } else {
        const std::vector<uint8_t> none = NoDataPoint(h);
        // With no components a point has no bytes, and the empty test ends the loop at once.
        for (uint64_t k = 0; k < uint64_t{a.rows} * a.columns && !none.empty(); ++k) w.Bytes(none.data(), none.size());
    }
    w.Trailer();
    return draft.CommitNew();
}

bool LGRMWriterImplC::UpdateFieldFile(const char* path, const LgrmFileAreaT& area, const LgrmFileBaseValueImplC* bases,
                                      LgrmDiffValueT* points, uint8_t factors) {
    if (!path || !*path || !bases) return false;
    LgrmFileBodyImplC h;
    uint64_t dataOffset = 0;
    {
        // The scope ends the reader's life before the file is opened again and replaced; only the
        // header and data offset are kept.
        LgrmImplC reader;
        reader.ReadHeaderOf(path, h);
        dataOffset = reader.GetReader().GetDataOffset();
    }
    // Spacings are compared exactly, and factors must agree with the file's flag, since it decides
    // between scaling and shifting below.
    if (h.recordLength == 0 || area.sp1 != h.area.sp1 || area.sp2 != h.area.sp2 ||
        area.components != h.area.components || (factors != 0) != ((h.gridFlags & LGRM_FLAG_FACTORS) != 0))
        return false;
    // Every offset below assumes the marker right after the preamble; subgrids after the
    // raster would be overwritten by the repair and the growth.
    if (dataOffset != DataOffset(h) || (h.gridFlags & LGRM_FLAG_SUBGRIDS)) return false;
    const uint32_t width = h.PointWidth();
    const uint64_t count = uint64_t{area.rows} * area.columns;
    if (count && !points) return false;
    // Rebase and WriteBlock both step through a point by the file's widths, so every point must
    // have exactly that size.
    for (uint64_t k = 0; k < count; ++k)
        if (points[k].byteSize != width) return false;

    uint32_t at = 0;
    for (uint32_t k = 0; k < h.area.components; ++k) {
        const LgrmFileBaseValueImplC& mine = bases[k];
        const LgrmFileBaseValueImplC& theirs = h.baseValues[k];
        if (mine.type != theirs.type) return false;
        if (mine.base != theirs.base) {
            // Keeps base plus value, or base times value, unchanged for floating types: with bases
            // 10 and 8, a stored 0.5 becomes 2.5 by shift or 0.625 by factor.
            const double f = factors ? mine.base / theirs.base : mine.base - theirs.base;
            for (uint64_t p = 0; p < count; ++p)
                if (!Rebase(mine.type, points[p].bytes + at, f, factors != 0)) return false;
        }
        at += LgrmTypeWidth(theirs.type);
    }

    const std::string native = BSS::OS::ResolveExisting(path);
    FILE* original = std::fopen(native.c_str(), "rb");
    if (!original) return false;
    const int64_t size = FieldFileSize(original);
    // Three 8-byte components on an 8 x 8 grid need 300 + 1536 + 4 = 1840 bytes; a shorter file is
    // refused before copying.
    const bool fits = size >= 0 && uint64_t(size) >= DataOffset(h) + DataSize(h) + 4;
    FieldFileDraftC draft;
    const bool copied = fits && draft.Begin(native) && draft.CopyFrom(original);
    std::fclose(original);
    if (!copied) return false;
    FILE* f = draft.File();
    const bool inside = h.area.min1 <= area.min1 && h.area.min2 <= area.min2 && area.max1 <= h.area.max1 &&
                        area.max2 <= h.area.max2;
    if (!inside && !Grow(f, h, area)) return false;
    if (!WriteBlock(f, h, area, points)) return false;
    return draft.CommitReplace();
}

}  // namespace CVT
