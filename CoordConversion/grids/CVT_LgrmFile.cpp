#include "grids/CVT_LgrmFile.h"

#include <cmath>
#include <cstring>

#include "Bss_Uti/BSS_UTI_Codec.h"
#include "conversion/CVT_Error.h"

namespace CVT {

namespace {

const RecordChecksT kLgrmChecks{LGRM_RECORD_MARKER, LGRM_RECORD_ID, "Wrong record identifier",
                                "Wrong version number"};

void CopyText(char* dst, size_t size, const char* src) {
    const size_t n = src ? std::strlen(src) : 0;
    std::memset(dst, 0, size);
    if (n && n < size) std::memcpy(dst, src, n);
}

}  // namespace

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
    baseValues = o.baseValues;
    return *this;
}

uint32_t LgrmFileBodyImplC::PointWidth() const {
    uint32_t w = 0;
    for (uint32_t k = 0; k < area.components && k < baseValues.size(); ++k)
        w += LgrmTypeWidth(baseValues[k].type);
    return w;
}

API::BaseC* LgrmFileBodyImplC::GetApiObject() { return WrapperOf<LgrmFileBodyC>(this); }

LgrmFileBodyC::LgrmFileBodyC() : API::BaseC(new LgrmFileBodyImplC) {}
LgrmFileBodyC::LgrmFileBodyC(LgrmFileBodyImplC* p) : API::BaseC(p ? p : new LgrmFileBodyImplC) {}
LgrmFileBodyC::LgrmFileBodyC(const LgrmFileBodyC& o) : API::BaseC(new LgrmFileBodyImplC(*o.GetImpl())) {}
LgrmFileBodyC& LgrmFileBodyC::operator=(const LgrmFileBodyC& o) {
    if (this != &o) *GetImpl() = *o.GetImpl();
    return *this;
}

LgrmFieldFileImplC::LgrmFieldFileImplC(const char* path, const char* mode) {
    SetPath(path);
    SetOpenMode(mode);
}

LgrmFieldFileImplC::LgrmFieldFileImplC(const LgrmFieldFileImplC& o) { *this = o; }

LgrmFieldFileImplC& LgrmFieldFileImplC::operator=(const LgrmFieldFileImplC& o) {
    if (this == &o) return *this;
    m_ullDataOffset = o.m_ullDataOffset;
    m_bHeaderRead = o.m_bHeaderRead;
    std::memcpy(m_szMode, o.m_szMode, sizeof m_szMode);
    std::memcpy(m_szPath, o.m_szPath, sizeof m_szPath);
    m_llSubgridAt = o.m_llSubgridAt;
    m_usReadSkip = o.m_usReadSkip;
    m_oBody = o.m_oBody;
    return *this;
}

void LgrmFieldFileImplC::SetPath(const char* path) { CopyText(m_szPath, sizeof m_szPath, path); }
void LgrmFieldFileImplC::SetOpenMode(const char* mode) { CopyText(m_szMode, sizeof m_szMode, mode); }

void LgrmFieldFileImplC::Open() {
    if (IsOpen() && !m_oIo.Close()) ThrowError(70, "The Field File can not be closed", 0);
    // The read-skip switch survives: a cache whose reader skips reads loads no window.
    m_bHeaderRead = false;
    if (!m_oIo.Open(m_szPath, m_szMode)) ThrowError(70, "The Field File can not be opened", 0);
}

void LgrmFieldFileImplC::Close() {
    if (!m_oIo.Close()) ThrowError(70, "The Field File can not be closed", 0);
}

// The part shared by main and subgrid headers: grid text, bounds, spacings, counts and the
// base-value table, each checked before anything relies on it.
void LgrmFieldFileImplC::ReadGridPart(LgrmFileBodyImplC& b, uint32_t maxComponents) {
    char text[32];
    m_oIo.Read(1, 32, text);
    std::memcpy(b.gridText, text, 32);
    b.gridText[32] = 0;
    LgrmFileAreaT a;
    a.min1 = m_oIo.ReadF64();
    a.min2 = m_oIo.ReadF64();
    a.max1 = m_oIo.ReadF64();
    a.max2 = m_oIo.ReadF64();
    a.sp1 = m_oIo.ReadF64();
    a.sp2 = m_oIo.ReadF64();
    a.rows = m_oIo.ReadU32();
    a.columns = m_oIo.ReadU32();
    a.components = m_oIo.ReadU8();
    if (!std::isfinite(a.min1) || !std::isfinite(a.min2) || !std::isfinite(a.max1) ||
        !std::isfinite(a.max2))
        ThrowError(70, "Wrong Lgrm Grid Bounds", 0);
    if (!std::isfinite(a.sp1) || !std::isfinite(a.sp2) || a.sp1 <= 0 || a.sp2 <= 0)
        ThrowError(70, "Wrong Lgrm Grid Spacing", 0);
    if (a.rows > 0x7FFFFFFFu || a.columns > 0x7FFFFFFFu) ThrowError(70, "Wrong Lgrm Grid Size", 0);
    // A subgrid's table is read into the main grid's: it may not hold more entries.
    if (a.components > maxComponents) ThrowError(70, "Wrong Lgrm Subgrid Components", 0);
    if (b.baseValues.size() < a.components) b.baseValues.resize(a.components);
    for (uint32_t k = 0; k < a.components; ++k) {
        LgrmFileBaseValueImplC& v = b.baseValues[k];
        v.base = m_oIo.ReadF64();
        v.minimum = m_oIo.ReadF64();
        v.maximum = m_oIo.ReadF64();
        v.type = m_oIo.ReadU8();
    }
    b.area = a;
    if (b.PointWidth() > LGRM_MAX_POINT_WIDTH) ThrowError(70, "Wrong Lgrm Point Size", 0);
    if (b.gridFlags & LGRM_FLAG_SUBGRIDS) {
        // The last component is the i32 subgrid reference; at least one value precedes it.
        if (a.components < 2 || b.baseValues[a.components - 1].type != 2)
            ThrowError(70, "Wrong Lgrm Subgrid Reference", 0);
    }
}

LgrmFileBodyImplC& LgrmFieldFileImplC::ReadHeader() {
    const bool opened = !IsOpen();
    if (opened) Open();
    const RecordHeaderT rh = m_oIo.ReadRecordHeader(kLgrmChecks);
    LgrmFileBodyImplC b;
    b.marker = rh.marker;
    b.recordLength = rh.length;
    b.recordId = rh.identifier;
    b.recordVersion = rh.version;
    m_oIo.Read(1, 31, b.gridName);
    b.gridName[31] = 0;
    b.headerValue = m_oIo.ReadF64();
    b.headerWord = m_oIo.ReadU32();
    b.method = m_oIo.ReadU8();
    if (b.method > 15) ThrowError(70, "Wrong Lgrm Method", 0);
    b.interpolationKind = m_oIo.ReadU32();
    if (b.interpolationKind > 63) ThrowError(70, "Wrong Lgrm Interpolation Method", 0);
    b.coordinateType = m_oIo.ReadU8();
    if (b.coordinateType > 7) ThrowError(70, "Wrong Lgrm Coord Type", 0);
    b.gridFlags = m_oIo.ReadU16();
    m_oIo.Read(1, 63, b.headerText);
    b.headerText[63] = 0;
    ReadGridPart(b, 255);
    b.baseValues.resize(b.area.components);
    m_ullDataOffset = m_oIo.Position();
    m_oBody = b;
    if (opened) Close();
    m_bHeaderRead = true;
    return m_oBody;
}

LgrmFileBodyImplC& LgrmFieldFileImplC::ReadSubgridHeader() {
    const bool opened = !IsOpen();
    if (opened && !m_oIo.Open(m_szPath, m_szMode)) ThrowError(70, "Could not open LGRM file", 0);
    m_oIo.Seek(m_llSubgridAt, 0);
    // Read into a copy: a refused subgrid header leaves the grid's own as it was.
    LgrmFileBodyImplC b = m_oBody;
    b.gridFlags = static_cast<uint16_t>(b.gridFlags & ~LGRM_FLAG_SUBGRIDS);
    ReadGridPart(b, m_oBody.area.components);
    m_oBody = b;
    m_ullDataOffset = m_oIo.Position();
    if (opened) Close();
    return m_oBody;
}

}  // namespace CVT
