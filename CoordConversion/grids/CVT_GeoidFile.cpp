#include "grids/CVT_GeoidFile.h"

#include <cmath>
#include <cstring>

#include "Bss_Dbg/BSS_DBG_Channels.h"
#include "conversion/CVT_Error.h"
#include "conversion/CVT_Name.h"
#include "projections/CVT_Ellipsoid.h"

namespace CVT {

namespace {

BSS::DBG::DbgLogFileC& Log() { return BSS::DBG::Channels::GeoidImpl(); }

constexpr int32_t LOG_FINE = 3;
constexpr int32_t LOG_ERROR = 6;

const RecordChecksT kGeoidChecks{GEOID_RECORD_MARKER, GEOID_RECORD_ID,
                                 "Wrong record identifier from geoid file",
                                 "Wrong version number of Geoid file"};

// Opens a closed file for the length of one call and closes it again on the way out; a
// failed call leaves the file open (as the reader is specified), a passed one closes it.
class TemporaryOpenT {
public:
    // The header stays read: opening for one call reads nothing new.
    explicit TemporaryOpenT(GeoidFieldFileImplC& f) : m_f(f) {
        if (!f.IsOpen()) {
            const bool headerRead = f.IsHeaderRead();
            f.Open();
            f.SetHeaderRead(headerRead);
            m_opened = true;
        }
    }
    void Done() {
        if (m_opened) m_f.Close();
        m_opened = false;
    }

private:
    GeoidFieldFileImplC& m_f;
    bool m_opened = false;
};

bool Finite(double v) { return std::isfinite(v); }

}  // namespace

// ---- area ---------------------------------------------------------------------------------

GeoidFileAreaImplC::GeoidFileAreaImplC() = default;
GeoidFileAreaImplC::~GeoidFileAreaImplC() = default;
GeoidFileAreaImplC::GeoidFileAreaImplC(const GeoidFileAreaImplC& o) : API::ImplObjectC(o) {
    *this = o;
}
GeoidFileAreaImplC& GeoidFileAreaImplC::operator=(const GeoidFileAreaImplC& o) {
    if (this == &o) return *this;
    SetEllipsoid(o.m_poEllipsoid.get());
    minX = o.minX;
    minY = o.minY;
    maxX = o.maxX;
    maxY = o.maxY;
    rowSpacing = o.rowSpacing;
    columnSpacing = o.columnSpacing;
    representation = o.representation;
    offset = o.offset;
    secondScale = o.secondScale;
    columns = o.columns;
    count = o.count;
    return *this;
}
void GeoidFileAreaImplC::SetEllipsoid(const EllipsoidImplC* e) {
    m_poEllipsoid.reset(e ? new EllipsoidImplC(*e) : nullptr);
}
API::BaseC* GeoidFileAreaImplC::GetApiObject() { return WrapperOf<GeoidFileAreaC>(this); }

GeoidFileAreaC::GeoidFileAreaC() : API::BaseC(new GeoidFileAreaImplC) {}
GeoidFileAreaC::GeoidFileAreaC(const GeoidFileAreaC& o)
    : API::BaseC(new GeoidFileAreaImplC(*o.GetImpl())) {}
GeoidFileAreaC::GeoidFileAreaC(GeoidFileAreaImplC* p) : API::BaseC(p ? p : new GeoidFileAreaImplC) {}
GeoidFileAreaC& GeoidFileAreaC::operator=(const GeoidFileAreaC& o) {
    if (this != &o) *GetImpl() = *o.GetImpl();
    return *this;
}

// ---- body ---------------------------------------------------------------------------------

GeoidFileBodyImplC::GeoidFileBodyImplC(const GeoidFileBodyImplC& o) : API::ImplObjectC(o) {
    *this = o;
}
GeoidFileBodyImplC& GeoidFileBodyImplC::operator=(const GeoidFileBodyImplC& o) {
    if (this == &o) return *this;
    marker = o.marker;
    recordLength = o.recordLength;
    recordId = o.recordId;
    recordVersion = o.recordVersion;
    headerValue = o.headerValue;
    std::memcpy(m_wszName, o.m_wszName, sizeof m_wszName);
    m_ucFlags = o.m_ucFlags;
    m_oArea = o.m_oArea;
    return *this;
}
void GeoidFileBodyImplC::SetName(const char16_t* name) {
    uint32_t i = 0;
    if (name)
        for (; i + 1 < NAME_SIZE && name[i]; ++i) m_wszName[i] = name[i];
    for (; i < NAME_SIZE; ++i) m_wszName[i] = 0;
}
API::BaseC* GeoidFileBodyImplC::GetApiObject() { return WrapperOf<GeoidFileBodyC>(this); }

GeoidFileBodyC::GeoidFileBodyC() : API::BaseC(new GeoidFileBodyImplC) {}
GeoidFileBodyC::GeoidFileBodyC(const GeoidFileBodyC& o)
    : API::BaseC(new GeoidFileBodyImplC(*o.GetImpl())) {}
GeoidFileBodyC::GeoidFileBodyC(GeoidFileBodyImplC* p) : API::BaseC(p ? p : new GeoidFileBodyImplC) {}
GeoidFileBodyC& GeoidFileBodyC::operator=(const GeoidFileBodyC& o) {
    if (this != &o) *GetImpl() = *o.GetImpl();
    return *this;
}

// ---- raster point -------------------------------------------------------------------------

GeoidRasterPntImplC& GeoidRasterPntImplC::operator=(const GeoidRasterPntImplC& o) {
    row = o.row;
    column = o.column;
    n = o.n;
    second = o.second;
    valid = o.valid;
    x = o.x;
    y = o.y;
    return *this;
}

// ---- field file ---------------------------------------------------------------------------

GeoidFieldFileImplC::GeoidFieldFileImplC() = default;

GeoidFieldFileImplC::GeoidFieldFileImplC(const char* path, const char* mode) {
    SetPath(path);
    SetOpenMode(mode);
}

GeoidFieldFileImplC::GeoidFieldFileImplC(const GeoidFieldFileImplC& o) : API::ImplObjectC(o) {
    *this = o;
}

GeoidFieldFileImplC& GeoidFieldFileImplC::operator=(const GeoidFieldFileImplC& o) {
    if (this == &o) return *this;
    m_ullRasterStart = o.m_ullRasterStart;
    m_bHeaderRead = o.m_bHeaderRead;
    std::memcpy(m_szMode, o.m_szMode, sizeof m_szMode);
    std::memcpy(m_szPath, o.m_szPath, sizeof m_szPath);
    m_usSpare = o.m_usSpare;
    m_oBody = o.m_oBody;
    m_ucMethod = o.m_ucMethod;
    return *this;
}

GeoidFieldFileImplC::~GeoidFieldFileImplC() {
    if (IsOpen() && !m_oIo.Close())
        Log().Log(LOG_ERROR, "GeoidFieldFileImplC::Close: closing of existing fileHandle=%p failed\n",
                  static_cast<void*>(GetHandle()));
}

bool GeoidFieldFileImplC::SetPath(const char* path) {
    const size_t n = path ? std::strlen(path) : 0;
    std::memset(m_szPath, 0, sizeof m_szPath);
    if (n >= PATH_SIZE) return false;
    if (n) std::memcpy(m_szPath, path, n);
    return true;
}

void GeoidFieldFileImplC::SetOpenMode(const char* mode) {
    const size_t n = mode ? std::strlen(mode) : 0;
    std::memset(m_szMode, 0, sizeof m_szMode);
    if (n < MODE_SIZE && n) std::memcpy(m_szMode, mode, n);
}

void GeoidFieldFileImplC::Open() {
    if (IsOpen()) {
        Log().Log(LOG_FINE, "GeoidFieldFileImplC::Open: closing of existing fileHandle=%p\n",
                  static_cast<void*>(GetHandle()));
        Close();
    }
    m_usSpare = 0;
    m_bHeaderRead = false;
    if (!m_oIo.Open(m_szPath, m_szMode)) {
        Log().Log(LOG_ERROR, "GeoidFieldFileImplC::Open: open failed\n");
        ThrowError(60, "The Field File can not be opened", 0);
    }
    Log().Log(LOG_FINE, "GeoidFieldFileImplC::Open: file opened - fileHandle=%p\n",
              static_cast<void*>(GetHandle()));
}

void GeoidFieldFileImplC::Close() {
    Log().Log(LOG_FINE, "GeoidFieldFileImplC::Close: closing fileHandle=%p\n",
              static_cast<void*>(GetHandle()));
    FILE* h = GetHandle();
    if (!m_oIo.Close()) {
        Log().Log(LOG_ERROR, "GeoidFieldFileImplC::Close: closing of existing fileHandle=%p failed\n",
                  static_cast<void*>(h));
        ThrowError(60, "The Field File can not be closed", 0);
    }
}

GeoidFileBodyImplC& GeoidFieldFileImplC::ReadHeader() {
    TemporaryOpenT scope(*this);
    const RecordHeaderT rh = m_oIo.ReadRecordHeader(kGeoidChecks);

    GeoidFileBodyImplC body;
    body.marker = rh.marker;
    body.recordLength = rh.length;
    body.recordId = rh.identifier;
    body.recordVersion = rh.version;
    body.headerValue = m_oIo.ReadF64();
    m_oIo.ReadText(body.m_wszName);

    const uint8_t flags = m_oIo.ReadU8();
    if (flags >= 127) ThrowError(60, "Wrong Coordinate Type", 0);
    m_ucMethod = (flags & GEOID_FLAG_BILINEAR)  ? GEOID_BILINEAR
                 : (flags & GEOID_FLAG_SPLINE) ? GEOID_SPLINE
                                               : GEOID_BIQUADRATIC;
    body.m_ucFlags = flags;

    GeoidFileAreaImplC& a = body.m_oArea;
    if (flags & GEOID_FLAG_ELLIPSOID) {
        char16_t name[FIELD_TEXT_SIZE + 1];
        m_oIo.ReadText(name);
        const double semiMajor = m_oIo.ReadF64();
        const double flattening = m_oIo.ReadF64();
        const EllipsoidImplC e(name, semiMajor, flattening);
        a.SetEllipsoid(&e);
    }
    a.minX = m_oIo.ReadF64();
    a.minY = m_oIo.ReadF64();
    a.maxX = m_oIo.ReadF64();
    a.maxY = m_oIo.ReadF64();
    a.rowSpacing = m_oIo.ReadF64();
    a.columnSpacing = m_oIo.ReadF64();
    a.representation = m_oIo.ReadU8();
    // Representation 0 has no consistent sample size: refused with the others.
    if (a.representation == 0 || a.representation > 4)
        ThrowError(60, "Wrong Representation of Geoid-Ellipsoid Separations", 0);
    a.offset = m_oIo.ReadF32();
    if (flags & GEOID_FLAG_SECOND_VALUE) a.secondScale = m_oIo.ReadF64();
    a.columns = m_oIo.ReadU32();
    a.count = m_oIo.ReadU32();

    // A damaged header would make the block arithmetic undefined.
    if (!Finite(a.minX) || !Finite(a.minY) || !Finite(a.maxX) || !Finite(a.maxY))
        ThrowError(60, "Wrong Grid Bounds", 0);
    if (!Finite(a.rowSpacing) || !Finite(a.columnSpacing) || a.rowSpacing <= 0 ||
        a.columnSpacing <= 0)
        ThrowError(60, "Wrong Grid Spacing", 0);
    if (a.columns == 0) ThrowError(60, "Wrong Number of Grid Columns", 0);
    if ((flags & GEOID_FLAG_SECOND_VALUE) && !Finite(a.secondScale))
        ThrowError(60, "Wrong Scale of Second Values", 0);

    m_ullRasterStart = m_oIo.Position();
    m_oBody = body;
    scope.Done();
    m_bHeaderRead = true;
    return m_oBody;
}

void GeoidFieldFileImplC::ClearCache() {
    BSS::TSK::GuardC g(m_oLock);
    m_oCache.Clear();
}

void GeoidFieldFileImplC::ReadRasterPoint(uint32_t row, uint32_t column, GeoidRasterPntImplC& out) {
    if (const GeoidRasterPntImplC* cached = m_oCache.Find(row, column)) {
        out = *cached;
        return;
    }
    const GeoidFileAreaImplC& a = m_oBody.m_oArea;
    const uint32_t rows = a.columns ? a.count / a.columns : 0;
    if (static_cast<int32_t>(row) < 0 || row >= rows || static_cast<int32_t>(column) < 0 ||
        column >= a.columns)
        ThrowError(61, "Raster Point is outside of Geoid file", 0);

    TemporaryOpenT scope(*this);
    const uint8_t flags = m_oBody.m_ucFlags;
    const uint64_t width = GeoidSampleWidth(a.representation, flags);
    GeoidRasterPntImplC p;
    p.row = row;
    p.column = column;
    try {
        // 64-bit offsets: row x columns x width reaches beyond 32 bits in large files.
        const uint64_t index = static_cast<uint64_t>(row) * a.columns + column;
        m_oIo.Seek(static_cast<int64_t>(m_ullRasterStart + index * width), 0);
        if (a.representation == 4) {
            const float raw = m_oIo.ReadF32();
            p.n = raw + a.offset;
            p.valid = raw != GEOID_INVALID_F32;
        } else {
            const int16_t raw = m_oIo.ReadI16();
            const double divisor = (a.representation & 1) ? 1000.0 : 100.0;
            p.n = static_cast<float>(raw / divisor) + a.offset;
            p.valid = raw != GEOID_INVALID_I16;
        }
        if (flags & GEOID_FLAG_SECOND_VALUE) p.second = m_oIo.ReadI16() * a.secondScale;
    } catch (const ErrorC&) {
        ThrowError(60, "Error in Read raster point from file", 0);
    }
    p.x = a.minX + row * a.rowSpacing;
    p.y = a.minY + column * a.columnSpacing;
    ++m_ullFileReads;
    m_oCache.Insert(row, column, p);
    scope.Done();
    out = p;
}

void GeoidFieldFileImplC::ReadRasterPointLocked(uint32_t row, uint32_t column,
                                                GeoidRasterPntImplC& out) {
    BSS::TSK::GuardC g(m_oLock);
    ReadRasterPoint(row, column, out);
}

}  // namespace CVT
