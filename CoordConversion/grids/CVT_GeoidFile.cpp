/*
 * Turns the bytes of a geoid record into a checked header and decoded undulation samples.
 * ReadHeader fills a body with its area, picks the interpolation method and notes where the raster
 * starts; ReadRasterPoint relies on all of that to find, scale and label one sample, so the header
 * has to come first. Samples pass through two stores, the decoded cache and the raster bytes held
 * by the base reader, before the file itself is touched. Opening and closing around a read is
 * shared by both paths through OpenForRead, which a batch changes so that the file stays open
 * between samples. The wrapper classes forward to the implementation objects and copy them by
 * value.
 */
#include "grids/CVT_GeoidFile.h"

#include <cmath>
#include <cstring>
#include <string>

#include "Bss_Dbg/BSS_DBG_Channels.h"
#include "Bss_Uti/BSS_UTI_Codec.h"
#include "conversion/CVT_Error.h"
#include "conversion/CVT_Name.h"
#include "projections/CVT_Ellipsoid.h"

namespace CVT {

namespace {

BSS::DBG::DbgLogFileC& Log() { return BSS::DBG::Channels::GeoidImpl(); }

constexpr int32_t LOG_FINE = 3;
constexpr int32_t LOG_ERROR = 6;

// Handed to the base reader by the constructor, together with error id 60, as the marker, record
// id and messages for its record checks.
const RecordChecksT kGeoidChecks{GEOID_RECORD_MARKER, GEOID_RECORD_ID,
                                 "Wrong record identifier from geoid file",
                                 "Wrong version number of Geoid file"};

bool Finite(double v) { return std::isfinite(v); }


}  // namespace

// ---- area ---------------------------------------------------------------------------------

GeoidFileAreaImplC::GeoidFileAreaImplC() = default;
// Defined here because the unique_ptr needs the complete EllipsoidImplC to delete it, and the
// header only declares that class.
GeoidFileAreaImplC::~GeoidFileAreaImplC() = default;
GeoidFileAreaImplC::GeoidFileAreaImplC(const GeoidFileAreaImplC& o) : API::ImplObjectC(o) {
    *this = o;
}
// Copies field by field and gives this area its own ellipsoid. The base class's assignment is not
// called, so what the base holds stays with this object. A field added to the class must be added
// here too, or copies of areas and bodies lose it.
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
// The copy is made before reset deletes the old ellipsoid, so passing the one already held works.
// A pointer taken earlier from GetEllipsoid is dangling afterwards.
void GeoidFileAreaImplC::SetEllipsoid(const EllipsoidImplC* e) {
    m_poEllipsoid.reset(e ? new EllipsoidImplC(*e) : nullptr);
}
API::BaseC* GeoidFileAreaImplC::GetApiObject() { return WrapperOf<GeoidFileAreaC>(this); }

GeoidFileAreaC::GeoidFileAreaC() : API::BaseC(new GeoidFileAreaImplC) {}
GeoidFileAreaC::GeoidFileAreaC(const GeoidFileAreaC& o)
    : API::BaseC(new GeoidFileAreaImplC(*o.GetImpl())) {}
// A null implementation is replaced by a new default one, so the accessors have an object to work
// on; the other wrappers here do the same.
GeoidFileAreaC::GeoidFileAreaC(GeoidFileAreaImplC* p) : API::BaseC(p ? p : new GeoidFileAreaImplC) {}
GeoidFileAreaC& GeoidFileAreaC::operator=(const GeoidFileAreaC& o) {
    if (this != &o) *GetImpl() = *o.GetImpl();
    return *this;
}
EllipsoidC* GeoidFileAreaC::GetEllipsoid() const {
    EllipsoidImplC* e = GetImpl()->GetEllipsoid();
    return e ? static_cast<EllipsoidC*>(e->GetApiObject()) : nullptr;
}
void GeoidFileAreaC::SetEllipsoid(const EllipsoidC* e) { GetImpl()->SetEllipsoid(e ? e->GetImpl() : nullptr); }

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
// Copies at most 61 characters and fills the rest with zeros, so the name is terminated and
// nothing of a longer earlier name remains. A null name clears the field. With "abc" the first
// loop stops at i = 3 and slots 3 to 61 become 0.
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
API::BaseC* GeoidRasterPntImplC::GetApiObject() { return WrapperOf<GeoidRasterPntC>(this); }

GeoidRasterPntC::GeoidRasterPntC() : API::BaseC(new GeoidRasterPntImplC) {}
GeoidRasterPntC::GeoidRasterPntC(const GeoidRasterPntC& o) : API::BaseC(new GeoidRasterPntImplC(*o.GetImpl())) {}
GeoidRasterPntC::GeoidRasterPntC(GeoidRasterPntImplC* p) : API::BaseC(p ? p : new GeoidRasterPntImplC) {}
GeoidRasterPntC& GeoidRasterPntC::operator=(const GeoidRasterPntC& o) {
    if (this != &o) *GetImpl() = *o.GetImpl();
    return *this;
}

// ---- field file ---------------------------------------------------------------------------

GeoidFieldFileImplC::GeoidFieldFileImplC() : FieldFileReaderC(60, kGeoidChecks) {}

GeoidFieldFileImplC::GeoidFieldFileImplC(const char* path, const char* mode) : GeoidFieldFileImplC() {
    SetPath(path);
    SetOpenMode(mode);
}

GeoidFieldFileImplC::GeoidFieldFileImplC(const GeoidFieldFileImplC& o)
    : API::ImplObjectC(o), FieldFileReaderC(o) {
    *this = o;
}

// The cache, the lock, the batch flags and the miss counter are not assigned; they belong to the
// object, not to the file's description.
GeoidFieldFileImplC& GeoidFieldFileImplC::operator=(const GeoidFieldFileImplC& o) {
    if (this == &o) return *this;
    FieldFileReaderC::operator=(o);
    m_usSpare = o.m_usSpare;
    m_oBody = o.m_oBody;
    m_ucMethod = o.m_ucMethod;
    return *this;
}

// Uses CloseStream rather than Close, because Close raises on failure and an exception leaving a
// destructor ends the program. A failure is only logged.
GeoidFieldFileImplC::~GeoidFieldFileImplC() {
    FILE* h = GetHandle();
    if (IsOpen() && !CloseStream())
        Log().Log(LOG_ERROR, "GeoidFieldFileImplC::Close: closing of existing fileHandle=%p failed\n",
                  static_cast<void*>(h));
}

API::BaseC* GeoidFieldFileImplC::GetApiObject() { return WrapperOf<GeoidFieldFileC>(this); }

// Reopens from the start: an open stream is closed first, and if that close fails the error leaves
// here before anything is opened.
void GeoidFieldFileImplC::Open() {
    if (IsOpen()) {
        Log().Log(LOG_FINE, "GeoidFieldFileImplC::Open: closing of existing fileHandle=%p\n",
                  static_cast<void*>(GetHandle()));
        Close();
    }
    m_usSpare = 0;
    // A newly opened file counts as having no header read. OpenForRead puts the flag back when it
    // opens the file for a single read.
    SetHeaderRead(false);
    if (!OpenStream()) {
        Log().Log(LOG_ERROR, "GeoidFieldFileImplC::Open: open failed\n");
        ThrowError(60, "The Field File can not be opened", 0);
    }
    Log().Log(LOG_FINE, "GeoidFieldFileImplC::Open: file opened - fileHandle=%p\n",
              static_cast<void*>(GetHandle()));
}

void GeoidFieldFileImplC::Close() {
    Log().Log(LOG_FINE, "GeoidFieldFileImplC::Close: closing fileHandle=%p\n",
              static_cast<void*>(GetHandle()));
    // Kept for the log message, since the stream is given up before the message is written.
    FILE* h = GetHandle();
    if (!CloseStream()) {
        Log().Log(LOG_ERROR, "GeoidFieldFileImplC::Close: closing of existing fileHandle=%p failed\n",
                  static_cast<void*>(h));
        ThrowError(60, "The Field File can not be closed", 0);
    }
}

// The header stays read: opening for one call reads nothing new.
bool GeoidFieldFileImplC::OpenForRead() {
    if (IsOpen()) return false;
    // Open clears this flag, so it is saved here and restored after the call.
    const bool headerRead = IsHeaderRead();
    Open();
    SetHeaderRead(headerRead);
    // In a batch the result is false although the file was opened: the caller then leaves it open,
    // and EndBatch closes it because of the flag set here.
    if (m_bBatch) {
        m_bOpenedForBatch = true;
        return false;
    }
    return true;
}

void GeoidFieldFileImplC::CloseAfterRead() { Close(); }

// Closes the file only if a read within the batch opened it; one that was open before stays open.
// Both flags are reset before Close, so an error raised there does not leave the batch active.
void GeoidFieldFileImplC::EndBatch() {
    m_bBatch = false;
    if (!m_bOpenedForBatch) return;
    m_bOpenedForBatch = false;
    if (IsOpen()) Close();
}

// Reads the fields strictly in file order, as each read continues where the last one ended.
// Optional fields shift all that follow, so the flags must be known before the area is read.
GeoidFileBodyImplC& GeoidFieldFileImplC::ReadHeader() {
    const bool opened = OpenForRead();
    const RecordHeaderT rh = ReadRecordHeader();
    FieldFileIoC& io = Io();

    // Filled locally and copied to m_oBody only after the last check, so a refused header leaves
    // the former body in place.
    GeoidFileBodyImplC body;
    body.marker = rh.marker;
    body.recordLength = rh.length;
    body.recordId = rh.identifier;
    body.recordVersion = rh.version;
    body.headerValue = io.ReadF64();
    io.ReadText(body.m_wszName);

    const uint8_t flags = io.ReadU8();
    // 126 is the highest value accepted: bit 7 is refused, and so is 127, where all seven flags
    // are set at once.
    if (flags >= 127) ThrowError(60, "Wrong Coordinate Type", 0);
    // Bilinear wins over spline, and biquadratic is the fallback even when its own bit is not set.
    // Flags 48 (16 + 32) give bilinear, 32 gives spline, and both 64 and 0 give biquadratic.
    m_ucMethod = (flags & GEOID_FLAG_BILINEAR)  ? GEOID_BILINEAR
                 : (flags & GEOID_FLAG_SPLINE) ? GEOID_SPLINE
                                               : GEOID_BIQUADRATIC;
    body.m_ucFlags = flags;

    GeoidFileAreaImplC& a = body.m_oArea;
    if (flags & GEOID_FLAG_ELLIPSOID) {
        char16_t name[FIELD_TEXT_SIZE + 1];
        io.ReadText(name);
        const double semiMajor = io.ReadF64();
        const double flattening = io.ReadF64();
        const EllipsoidImplC e(name, semiMajor, flattening);
        a.SetEllipsoid(&e);
    }
    a.minX = io.ReadF64();
    a.minY = io.ReadF64();
    a.maxX = io.ReadF64();
    a.maxY = io.ReadF64();
    a.rowSpacing = io.ReadF64();
    a.columnSpacing = io.ReadF64();
    a.representation = io.ReadU8();
    // Representation 0 has no consistent sample size: refused with the others.
    if (a.representation == 0 || a.representation > 4)
        ThrowError(60, "Wrong Representation of Geoid-Ellipsoid Separations", 0);
    a.offset = io.ReadF32();
    // Without the flag the file has no such field, and the scale keeps its default of 0.
    if (flags & GEOID_FLAG_SECOND_VALUE) a.secondScale = io.ReadF64();
    a.columns = io.ReadU32();
    a.count = io.ReadU32();

    // A damaged header would make the block arithmetic undefined.
    if (!Finite(a.minX) || !Finite(a.minY) || !Finite(a.maxX) || !Finite(a.maxY))
        ThrowError(60, "Wrong Grid Bounds", 0);
    // The finite test is needed beside the comparison, because NaN <= 0 is false and would pass.
    if (!Finite(a.rowSpacing) || !Finite(a.columnSpacing) || a.rowSpacing <= 0 ||
        a.columnSpacing <= 0)
        ThrowError(60, "Wrong Grid Spacing", 0);
    // ReadRasterPoint divides the sample count by this number to get the rows.
    if (a.columns == 0) ThrowError(60, "Wrong Number of Grid Columns", 0);
    if ((flags & GEOID_FLAG_SECOND_VALUE) && !Finite(a.secondScale))
        ThrowError(60, "Wrong Scale of Second Values", 0);

    // The raster begins right after the last header field. The position must be taken here, before
    // the file may be closed.
    SetDataOffset(GetPosition());
    m_oBody = body;
    if (opened) CloseAfterRead();
    SetHeaderRead(true);
    return m_oBody;
}

// Both stores must go together: with only the samples cleared, the next miss would decode the old
// raster bytes again.
void GeoidFieldFileImplC::ClearCache() {
    BSS::TSK::GuardC g(m_oLock);
    m_oCache.Clear();
    GetRasterStore().Clear();
}

// Takes no lock itself, though it changes the cache and the raster bytes. Callers that share the
// object hold the file lock or use ReadRasterPointLocked.
void GeoidFieldFileImplC::ReadRasterPoint(uint32_t row, uint32_t column, GeoidRasterPntImplC& out) {
    if (const GeoidRasterPntImplC* cached = m_oCache.Find(row, column)) {
        out = *cached;
        return;
    }
    const GeoidFileAreaImplC& a = m_oBody.m_oArea;
    // Integer division leaves out an incomplete last row: 1005 samples in 100 columns give 10
    // rows. Before a header is read columns is 0, so rows is 0 and the point is refused with id
    // 61.
    const uint32_t rows = a.columns ? a.count / a.columns : 0;
    // The signed tests refuse indexes from 2^31 up, which is what a negative index becomes when
    // converted to unsigned.
    if (static_cast<int32_t>(row) < 0 || row >= rows || static_cast<int32_t>(column) < 0 ||
        column >= a.columns)
        ThrowError(61, "Raster Point is outside of Geoid file", 0);

    const uint8_t flags = m_oBody.m_ucFlags;
    const uint32_t width = GeoidSampleWidth(a.representation, flags);
    GeoidRasterPntImplC p;
    p.row = row;
    p.column = column;
    // The widest sample takes 6 bytes: a 4-byte float and the 2-byte second value.
    uint8_t raw[8];
    // 64-bit offsets: row x columns x width reaches beyond 32 bits in large files.
    const uint64_t at = GetRasterStart() + (static_cast<uint64_t>(row) * a.columns + column) * width;
    // The bytes held from earlier reads are tried first; the file is opened only when they do not
    // cover this sample. For row 2, column 5, 100 columns and width 4 the sample lies 205 * 4 =
    // 820 bytes after the raster start.
    if (!CopyRasterBytes(at, raw, width)) {
        const bool opened = OpenForRead();
        try {
            ReadRasterBytes(at, raw, width);
        } catch (const ErrorC&) {
            // Replaces whatever the read raised by one error with id 60. A failure to open is
            // outside the try and keeps its own message.
            ThrowError(60, "Error in Read raster point from file", 0);
        }
        if (opened) CloseAfterRead();
    }
    if (a.representation == 4) {
        const float v = BSS::UTI::DecodeF32(raw);
        p.n = v + a.offset;
        // Compares the stored value, before the offset is added. An invalid sample still gets a
        // number in n, so users must check valid first.
        p.valid = v != GEOID_INVALID_F32;
    } else {
        const int16_t v = BSS::UTI::DecodeI16(raw);
        // Representations 1 and 3 hold thousandths, 2 holds hundredths. A stored 1234 with offset
        // 10 becomes 11.234 for 1 and 22.34 for 2.
        const double divisor = (a.representation & 1) ? 1000.0 : 100.0;
        p.n = static_cast<float>(v / divisor) + a.offset;
        p.valid = v != GEOID_INVALID_I16;
    }
    // The second value follows the value field, at byte 4 for floats and byte 2 otherwise. It is
    // scaled but gets no offset, and stays 0 without the flag.
    if (flags & GEOID_FLAG_SECOND_VALUE)
        p.second = BSS::UTI::DecodeI16(raw + GeoidValueWidth(a.representation)) * a.secondScale;
    // Rows advance x and columns advance y: with minX 40 and row spacing 0.5, row 2 lies at x =
    // 41.
    p.x = a.minX + row * a.rowSpacing;
    p.y = a.minY + column * a.columnSpacing;
    ++m_ullFileReads;
    // Reached only after a successful decode, so a failed read is tried again next time. Samples
    // marked invalid are cached like the others.
    m_oCache.Insert(row, column, p);
    out = p;
}

void GeoidFieldFileImplC::ReadRasterPointLocked(uint32_t row, uint32_t column,
                                                GeoidRasterPntImplC& out) {
    // The guard also releases the lock when the read raises.
    BSS::TSK::GuardC g(m_oLock);
    ReadRasterPoint(row, column, out);
}

GeoidFieldFileC::GeoidFieldFileC() : API::BaseC(new GeoidFieldFileImplC) {}
GeoidFieldFileC::GeoidFieldFileC(const char* path, const char* mode)
    : API::BaseC(new GeoidFieldFileImplC(path, mode)) {}
GeoidFieldFileC::GeoidFieldFileC(const GeoidFieldFileC& o) : API::BaseC(new GeoidFieldFileImplC(*o.GetImpl())) {}
GeoidFieldFileC::GeoidFieldFileC(GeoidFieldFileImplC* p) : API::BaseC(p ? p : new GeoidFieldFileImplC) {}
GeoidFieldFileC& GeoidFieldFileC::operator=(const GeoidFieldFileC& o) {
    if (this != &o) *GetImpl() = *o.GetImpl();
    return *this;
}
// Reports the count on failure too, so a caller can tell how much arrived before the error; it is
// 0 if nothing was counted.
void GeoidFieldFileC::Read(uint16_t elementSize, uint16_t elementCount, void* buffer, uint16_t* outCount) {
    size_t got = 0;
    try {
        GetImpl()->Read(elementSize, elementCount, buffer, &got);
    } catch (const ErrorC&) {
        if (outCount) *outCount = static_cast<uint16_t>(got);
        throw;
    }
    if (outCount) *outCount = static_cast<uint16_t>(got);
}

}  // namespace CVT
