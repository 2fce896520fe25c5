/*
 * Reads the headers of LGRM field files and carries them, with the values of single raster points,
 * in plain implementation objects behind public wrappers. ReadHeader fills a local body through
 * ReadGridPart, which checks bounds, spacings, counts and point width, and stores the body in the
 * reader only when all checks pass. ReadSubgridHeader runs the same grid part from a position set
 * beforehand and replaces only the grid-specific fields. Both leave the data offset just behind
 * the base-value table. The wrapper setters cut texts and counts to what the fixed fields can
 * hold.
 */
#include "grids/CVT_LgrmFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Bss_Uti/BSS_UTI_Codec.h"
#include "conversion/CVT_Error.h"

namespace CVT {

namespace {

const RecordChecksT kLgrmChecks{LGRM_RECORD_MARKER, LGRM_RECORD_ID, "Wrong record identifier",
                                "Wrong version number"};

// Copies at most n characters of the text into the field and terminates it.
void CopyCut(char* dst, size_t n, const char* src) {
    // The field needs n + 1 bytes. A null text leaves it empty, and a 40-character grid name keeps
    // its first 31 characters.
    std::memset(dst, 0, n + 1);
    if (src) std::memcpy(dst, src, strnlen(src, n));
}

}  // namespace

// The bits are tested in the same order as in LgrmTypeWidth, so the pattern written fills exactly
// the component's width: type 3 counts as bit 0 and gets 2 bytes. A type with none of the four low
// bits has width 0 and writes nothing.
void PutLgrmNoData(uint8_t type, uint8_t* p) {
    if (type & 1)
        BSS::UTI::EncodeI16(p, 32767);
    else if (type & 2)
        BSS::UTI::EncodeI32(p, 2147483647);
    else if (type & 4)
        BSS::UTI::EncodeU32(p, 0x60AD78ECu);
    else if (type & 8)
        BSS::UTI::EncodeU64(p, 0x54B249AD2594C37Dull);
}

API::BaseC* LgrmFileBaseValueImplC::GetApiObject() { return WrapperOf<LgrmFileBaseValueC>(this); }
API::BaseC* LgrmFileAreaImplC::GetApiObject() { return WrapperOf<LgrmFileAreaC>(this); }
API::BaseC* LgrmDiffValueImplC::GetApiObject() { return WrapperOf<LgrmDiffValueC>(this); }
API::BaseC* LgrmRasterPntDiffValueImplC::GetApiObject() { return WrapperOf<LgrmRasterPntDiffValueC>(this); }

LgrmFileBodyImplC::LgrmFileBodyImplC(const LgrmFileBodyImplC& o) : API::ImplObjectC(o) { *this = o; }

LgrmFileBodyImplC& LgrmFileBodyImplC::operator=(const LgrmFileBodyImplC& o) {
    if (this == &o) return *this;
    marker = o.marker;
    recordLength = o.recordLength;
    recordId = o.recordId;
    recordVersion = o.recordVersion;
    std::memcpy(gridName, o.gridName, sizeof gridName);
    headerValue = o.headerValue;
    headerWord = o.headerWord;
    method = o.method;
    interpolationKind = o.interpolationKind;
    coordinateType = o.coordinateType;
    gridFlags = o.gridFlags;
    std::memcpy(headerText, o.headerText, sizeof headerText);
    std::memcpy(gridText, o.gridText, sizeof gridText);
    area = o.area;
    // The array is replaced only when the lengths differ.
    if (baseValues.size() != o.baseValues.size()) baseValues.resize(o.baseValues.size());
    // With equal lengths the entries are overwritten in place, so pointers to them stay valid.
    for (size_t k = 0; k < baseValues.size(); ++k) baseValues[k] = o.baseValues[k];
    return *this;
}

// Both limits matter, because the area and the table can be set separately and may disagree in
// length. The subgrid reference counts too: types 4, 4 and 2 give 4 + 4 + 4 = 12 bytes.
uint32_t LgrmFileBodyImplC::PointWidth() const {
    uint32_t w = 0;
    for (uint32_t k = 0; k < area.components && k < baseValues.size(); ++k)
        w += LgrmTypeWidth(baseValues[k].type);
    return w;
}

// The area must be set first, and values must hold at least its component count of entries. Null
// empties the table.
void LgrmFileBodyImplC::SetBaseValues(const LgrmFileBaseValueImplC* values) {
    baseValues.resize(values ? area.components : 0);
    for (size_t k = 0; k < baseValues.size(); ++k) baseValues[k] = values[k];
}

API::BaseC* LgrmFileBodyImplC::GetApiObject() { return WrapperOf<LgrmFileBodyC>(this); }

void LgrmFileBodyC::SetGridName(const char* text) { CopyCut(GetImpl()->gridName, 31, text); }
void LgrmFileBodyC::SetHeaderText(const char* text) { CopyCut(GetImpl()->headerText, 63, text); }
void LgrmFileBodyC::SetGridText(const char* text) { CopyCut(GetImpl()->gridText, 32, text); }

LgrmFileBaseValueC* LgrmFileBodyC::GetBaseValue(uint32_t i) const {
    auto& values = GetImpl()->baseValues;
    return i < values.size() ? static_cast<LgrmFileBaseValueC*>(values[i].GetApiObject()) : nullptr;
}

// The table may end up shorter than the component count: 3 components and a count of 2 leave 2
// entries.
void LgrmFileBodyC::SetBaseValues(const LgrmFileBaseValueC* values, uint32_t count) {
    LgrmFileBodyImplC& h = *GetImpl();
    const uint32_t n = values ? std::min<uint32_t>(count, h.area.components) : 0;
    h.baseValues.resize(n);
    for (uint32_t k = 0; k < n; ++k) h.baseValues[k] = *values[k].GetImpl();
}

// Set the byte size first, as it decides how much is read from p.
void LgrmDiffValueC::SetBuffer(const uint8_t* p) {
    if (p) std::memcpy(GetImpl()->bytes, p, GetImpl()->byteSize);
}

void LgrmDiffValueC::SetComponentCount(uint8_t n) {
    GetImpl()->componentCount = static_cast<uint8_t>(std::min<uint32_t>(n, LGRM_MAX_COMPONENTS));
}

// Set the component count first; its cut to 127 keeps this copy inside the type array.
void LgrmDiffValueC::SetTypeArray(const uint8_t* p) {
    if (p) std::memcpy(GetImpl()->types, p, GetImpl()->componentCount);
}

LgrmFieldFileImplC::LgrmFieldFileImplC() : FieldFileReaderC(70, kLgrmChecks) {}

LgrmFieldFileImplC::LgrmFieldFileImplC(const char* path, const char* mode) : LgrmFieldFileImplC() {
    SetPath(path);
    SetOpenMode(mode);
}

LgrmFieldFileImplC::LgrmFieldFileImplC(const LgrmFieldFileImplC& o) : API::ImplObjectC(o), FieldFileReaderC(o) {
    *this = o;
}

LgrmFieldFileImplC& LgrmFieldFileImplC::operator=(const LgrmFieldFileImplC& o) {
    if (this == &o) return *this;
    FieldFileReaderC::operator=(o);
    m_llSubgridAt = o.m_llSubgridAt;
    m_usReadSkip = o.m_usReadSkip;
    m_oBody = o.m_oBody;
    return *this;
}

API::BaseC* LgrmFieldFileImplC::GetApiObject() { return WrapperOf<LgrmFieldFileC>(this); }

void LgrmFieldFileImplC::Open() {
    if (IsOpen() && !CloseStream()) ThrowError(70, "The Field File can not be closed", 0);
    // The read-skip switch survives: a cache whose reader skips reads loads no window.
    SetHeaderRead(false);
    if (!OpenStream()) ThrowError(70, "The Field File can not be opened", 0);
}

void LgrmFieldFileImplC::Close() {
    if (!CloseStream()) ThrowError(70, "The Field File can not be closed", 0);
}

// The part shared by main and subgrid headers: grid text, bounds, spacings, counts and the
// base-value table, each checked before anything relies on it.
void LgrmFieldFileImplC::ReadGridPart(LgrmFileBodyImplC& b, uint32_t maxComponents) {
    FieldFileIoC& io = Io();
    char text[32];
    io.Read(1, 32, text);
    std::memcpy(b.gridText, text, 32);
    b.gridText[32] = 0;
    LgrmFileAreaImplC a;
    a.min1 = io.ReadF64();
    a.min2 = io.ReadF64();
    a.max1 = io.ReadF64();
    a.max2 = io.ReadF64();
    a.sp1 = io.ReadF64();
    a.sp2 = io.ReadF64();
    a.rows = io.ReadU32();
    a.columns = io.ReadU32();
    a.components = io.ReadU8();
    if (!std::isfinite(a.min1) || !std::isfinite(a.min2) || !std::isfinite(a.max1) ||
        !std::isfinite(a.max2))
        ThrowError(70, "Wrong Lgrm Grid Bounds", 0);
    // The finite test has to be there for NaN, which would pass the comparison with 0.
    if (!std::isfinite(a.sp1) || !std::isfinite(a.sp2) || a.sp1 <= 0 || a.sp2 <= 0)
        ThrowError(70, "Wrong Lgrm Grid Spacing", 0);
    // Rows and columns are held as int32_t in the raster points, so larger counts could not be
    // addressed.
    if (a.rows > 0x7FFFFFFFu || a.columns > 0x7FFFFFFFu) ThrowError(70, "Wrong Lgrm Grid Size", 0);
    // A subgrid's table is read into the main grid's: it may not hold more entries.
    if (a.components > maxComponents) ThrowError(70, "Wrong Lgrm Subgrid Components", 0);
    if (a.components > LGRM_MAX_COMPONENTS) ThrowError(70, "Wrong Lgrm Point Size", 0);
    // The table only grows here. A subgrid with fewer components leaves the main grid's further
    // entries behind, and PointWidth ignores them.
    if (b.baseValues.size() < a.components) b.baseValues.resize(a.components);
    for (uint32_t k = 0; k < a.components; ++k) {
        LgrmFileBaseValueImplC& v = b.baseValues[k];
        v.base = io.ReadF64();
        v.minimum = io.ReadF64();
        v.maximum = io.ReadF64();
        v.type = io.ReadU8();
    }
    // The area goes in before the width check, since PointWidth takes its component count from it.
    // 31 components of 8 bytes make 248 and pass; 32 make 256 and are refused.
    b.area = a;
    if (b.PointWidth() > LGRM_MAX_POINT_WIDTH) ThrowError(70, "Wrong Lgrm Point Size", 0);
    if (b.gridFlags & LGRM_FLAG_SUBGRIDS) {
        // The last component is the i32 subgrid reference; at least one value precedes it.
        if (a.components < 2 || b.baseValues[a.components - 1].type != 2)
            ThrowError(70, "Wrong Lgrm Subgrid Reference", 0);
    }
}

LgrmFileBodyImplC& LgrmFieldFileImplC::ReadHeader() {
    // A stream that was already open stays open; one opened here is closed again before returning.
    const bool opened = !IsOpen();
    if (opened) Open();
    const RecordHeaderT rh = ReadRecordHeader();
    FieldFileIoC& io = Io();
    LgrmFileBodyImplC b;
    b.marker = rh.marker;
    b.recordLength = rh.length;
    b.recordId = rh.identifier;
    b.recordVersion = rh.version;
    io.Read(1, 31, b.gridName);
    b.gridName[31] = 0;
    b.headerValue = io.ReadF64();
    b.headerWord = io.ReadU32();
    b.method = io.ReadU8();
    if (b.method > 15) ThrowError(70, "Wrong Lgrm Method", 0);
    b.interpolationKind = io.ReadU32();
    if (b.interpolationKind > 63) ThrowError(70, "Wrong Lgrm Interpolation Method", 0);
    b.coordinateType = io.ReadU8();
    if (b.coordinateType > 7) ThrowError(70, "Wrong Lgrm Coord Type", 0);
    b.gridFlags = io.ReadU16();
    io.Read(1, 63, b.headerText);
    b.headerText[63] = 0;
    // A u8 count cannot exceed 255, so for a main grid only the LGRM_MAX_COMPONENTS limit takes
    // effect.
    ReadGridPart(b, 255);
    b.baseValues.resize(b.area.components);
    // The position must be taken before the stream is closed.
    SetDataOffset(GetPosition());
    m_oBody = b;
    if (opened) Close();
    // Set after the close, because Open has cleared the flag and a failed check or close must not
    // set it.
    SetHeaderRead(true);
    return m_oBody;
}

// Needs SetSubgridPosition and a header read before: name, method and interpolation kind carry
// over from the embedded header, and its component count limits the subgrid's. The result replaces
// that header, so a further read is limited by this subgrid's count. OpenStream is used because
// Open would clear the header-read flag.
LgrmFileBodyImplC& LgrmFieldFileImplC::ReadSubgridHeader() {
    const bool opened = !IsOpen();
    if (opened && !OpenStream()) ThrowError(70, "Could not open LGRM file", 0);
    Io().Seek(m_llSubgridAt, 0);
    // Read into a copy: a refused subgrid header leaves the grid's own as it was.
    LgrmFileBodyImplC b = m_oBody;
    // Without the flag ValueComponents counts every component as a value, and ReadGridPart asks
    // for no trailing reference. Flags 12 become 8.
    b.gridFlags = static_cast<uint16_t>(b.gridFlags & ~LGRM_FLAG_SUBGRIDS);
    ReadGridPart(b, m_oBody.area.components);
    m_oBody = b;
    SetDataOffset(GetPosition());
    if (opened) Close();
    return m_oBody;
}

}  // namespace CVT
