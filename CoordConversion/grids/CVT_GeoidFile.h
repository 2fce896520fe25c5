// A geoid field file: the record's header in memory (body and area), one decoded raster
// sample, and the reader with its cache of the 256 samples read last.
//
// The reader opens its file when it is closed and closes it again before returning; an open
// file stays open. Every count and size it reads is checked before it is used: a damaged
// header is refused with id 60, a sample outside the raster with 61.
#pragma once

#include <cstdint>
#include <memory>

#include "Bss_Hal/API_Base.h"
#include "Bss_Tsk/BSS_TSK_Mutex.h"
#include "conversion/CVT_Name.h"
#include "grids/CVT_FieldFile.h"
#include "grids/CVT_PointCache.h"

namespace CVT {

class EllipsoidImplC;
class EllipsoidC;

// Flags byte of the geoid record.
constexpr uint8_t GEOID_FLAG_ELLIPSOID = 1;
constexpr uint8_t GEOID_FLAG_NO_ELLIPSOID = 2;
constexpr uint8_t GEOID_FLAG_SECOND_VALUE = 4;
constexpr uint8_t GEOID_FLAG_MANAGER = 8;
constexpr uint8_t GEOID_FLAG_BILINEAR = 16;
constexpr uint8_t GEOID_FLAG_SPLINE = 32;
constexpr uint8_t GEOID_FLAG_BIQUADRATIC = 64;

// Interpolation methods chosen by the flags.
constexpr uint8_t GEOID_BILINEAR = 0;
constexpr uint8_t GEOID_BIQUADRATIC = 1;
constexpr uint8_t GEOID_SPLINE = 2;

constexpr int16_t GEOID_INVALID_I16 = 32767;
constexpr float GEOID_INVALID_F32 = 9999.0f;

// Value-field width of a representation: 2 (i16 thousandths or hundredths), 4 (f32).
inline uint32_t GeoidValueWidth(uint8_t representation) { return representation == 4 ? 4 : 2; }
// Width W of one sample: value field plus the i16 second value with flag 4.
inline uint32_t GeoidSampleWidth(uint8_t representation, uint8_t flags) {
    return GeoidValueWidth(representation) + ((flags & GEOID_FLAG_SECOND_VALUE) ? 2 : 0);
}
// Size H of the grid header from offset 63 up to the raster.
inline uint32_t GeoidGridHeaderSize(uint8_t flags) {
    return ((flags & GEOID_FLAG_ELLIPSOID) ? 108u : 61u) +
           ((flags & GEOID_FLAG_SECOND_VALUE) ? 8u : 0u);
}

class GeoidFileAreaImplC : public API::ImplObjectC {
public:
    GeoidFileAreaImplC();
    GeoidFileAreaImplC(const GeoidFileAreaImplC& o);
    GeoidFileAreaImplC& operator=(const GeoidFileAreaImplC& o);
    ~GeoidFileAreaImplC() override;
    API::BaseC* GetApiObject() override;

    // Null without an ellipsoid block. The setter stores a copy (null leaves none).
    EllipsoidImplC* GetEllipsoid() const { return m_poEllipsoid.get(); }
    void SetEllipsoid(const EllipsoidImplC* e);

    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    double rowSpacing = 0, columnSpacing = 0;
    uint8_t representation = 0;
    float offset = 0;
    double secondScale = 0;
    uint32_t columns = 0;
    uint32_t count = 0;

private:
    std::unique_ptr<EllipsoidImplC> m_poEllipsoid;
};

class GeoidFileAreaC : public API::BaseC {
public:
    GeoidFileAreaC();
    GeoidFileAreaC(const GeoidFileAreaC& o);
    explicit GeoidFileAreaC(GeoidFileAreaImplC* impl);
    GeoidFileAreaC& operator=(const GeoidFileAreaC& o);
    GeoidFileAreaImplC* GetImpl() const { return CheckedImpl<GeoidFileAreaImplC>(impl); }

    // The area's ellipsoid (its wrapper, or null); the setter stores a copy (null: none).
    EllipsoidC* GetEllipsoid() const;
    void SetEllipsoid(const EllipsoidC* e);
#define CVT_GEOID_AREA_FIELDS(X)                                                               \
    X(double, MinX, minX) X(double, MinY, minY) X(double, MaxX, maxX) X(double, MaxY, maxY)     \
    X(double, RowSpacing, rowSpacing) X(double, ColumnSpacing, columnSpacing)                  \
    X(uint8_t, Representation, representation) X(float, Offset, offset)                       \
    X(double, SecondScale, secondScale) X(uint32_t, Columns, columns) X(uint32_t, Count, count)
#define CVT_GEOID_ACCESSORS(T, Name, field)                                                    \
    T Get##Name() const { return GetImpl()->field; }                                           \
    void Set##Name(T v) { GetImpl()->field = v; }
    CVT_GEOID_AREA_FIELDS(CVT_GEOID_ACCESSORS)
};

class GeoidFileBodyImplC : public API::ImplObjectC {
public:
    static constexpr uint32_t NAME_SIZE = 62;

    GeoidFileBodyImplC() = default;
    GeoidFileBodyImplC(const GeoidFileBodyImplC& o);
    GeoidFileBodyImplC& operator=(const GeoidFileBodyImplC& o);
    API::BaseC* GetApiObject() override;

    const char16_t* GetName() const { return m_wszName; }
    void SetName(const char16_t* name);
    uint8_t GetFlags() const { return m_ucFlags; }
    void SetFlags(uint8_t flags) { m_ucFlags = flags; }
    GeoidFileAreaImplC& GetArea() { return m_oArea; }
    const GeoidFileAreaImplC& GetArea() const { return m_oArea; }
    void SetArea(const GeoidFileAreaImplC& a) { m_oArea = a; }

    uint16_t marker = 0;
    uint32_t recordLength = 0;
    uint8_t recordId = 0;
    uint8_t recordVersion = 0;
    double headerValue = 0;

private:
    friend class GeoidFieldFileImplC;
    char16_t m_wszName[NAME_SIZE] = {};
    uint8_t m_ucFlags = 0;
    GeoidFileAreaImplC m_oArea;
};

class GeoidFileBodyC : public API::BaseC {
public:
    GeoidFileBodyC();
    GeoidFileBodyC(const GeoidFileBodyC& o);
    explicit GeoidFileBodyC(GeoidFileBodyImplC* impl);
    GeoidFileBodyC& operator=(const GeoidFileBodyC& o);
    GeoidFileBodyImplC* GetImpl() const { return CheckedImpl<GeoidFileBodyImplC>(impl); }

    // The flags byte of the record (bit values GEOID_FLAG_*); it has no setter.
    uint8_t GetCoordTypeFlags() const { return GetImpl()->GetFlags(); }
    uint8_t GetFlags() const { return GetImpl()->GetFlags(); }
    const char16_t* GetName() const { return GetImpl()->GetName(); }
    void SetName(const char16_t* name) { GetImpl()->SetName(name); }
    // The embedded area's wrapper (it belongs to the body); the setter copies an area in.
    GeoidFileAreaC* GetArea() const {
        return static_cast<GeoidFileAreaC*>(GetImpl()->GetArea().GetApiObject());
    }
    void SetArea(const GeoidFileAreaC& a) { GetImpl()->SetArea(*a.GetImpl()); }
#define CVT_GEOID_BODY_FIELDS(X)                                                               \
    X(uint16_t, Marker, marker) X(uint32_t, RecordLength, recordLength)                        \
    X(uint8_t, RecordId, recordId) X(uint8_t, RecordVersion, recordVersion)                    \
    X(double, HeaderValue, headerValue)
    CVT_GEOID_BODY_FIELDS(CVT_GEOID_ACCESSORS)
};

// One decoded sample; a new point is all zero and not valid.
class GeoidRasterPntImplC : public API::ImplObjectC {
public:
    GeoidRasterPntImplC() = default;
    GeoidRasterPntImplC(const GeoidRasterPntImplC& o) : API::ImplObjectC(o) { *this = o; }
    GeoidRasterPntImplC& operator=(const GeoidRasterPntImplC& o);
    API::BaseC* GetApiObject() override;

    uint32_t row = 0;
    uint32_t column = 0;
    float n = 0;
    double second = 0;
    uint8_t valid = 0;
    double x = 0;
    double y = 0;
};

// The public form of a sample: a getter and a setter per field.
class GeoidRasterPntC : public API::BaseC {
public:
    GeoidRasterPntC();
    GeoidRasterPntC(const GeoidRasterPntC& o);
    explicit GeoidRasterPntC(GeoidRasterPntImplC* impl);
    GeoidRasterPntC& operator=(const GeoidRasterPntC& o);
    GeoidRasterPntImplC* GetImpl() const { return CheckedImpl<GeoidRasterPntImplC>(impl); }

    uint32_t GetRow() const { return GetImpl()->row; }
    void SetRow(uint32_t v) { GetImpl()->row = v; }
    uint32_t GetColumn() const { return GetImpl()->column; }
    void SetColumn(uint32_t v) { GetImpl()->column = v; }
    float GetUndulation() const { return GetImpl()->n; }
    void SetUndulation(float v) { GetImpl()->n = v; }
    double GetSecondValue() const { return GetImpl()->second; }
    void SetSecondValue(double v) { GetImpl()->second = v; }
    uint8_t GetValid() const { return GetImpl()->valid; }
    void SetValid(uint8_t v) { GetImpl()->valid = v; }
    double GetX() const { return GetImpl()->x; }
    void SetX(double v) { GetImpl()->x = v; }
    double GetY() const { return GetImpl()->y; }
    void SetY(double v) { GetImpl()->y = v; }
};

// The reader: the shared field-file reading (name, mode, stream, header flag, raster
// start, raster bytes read) with the geoid body, the interpolation method the flags choose
// and the cache of the 256 samples read last.
class GeoidFieldFileImplC : public API::ImplObjectC, public FieldFileReaderC {
public:
    static constexpr uint32_t CACHE_SIZE = 256;

    GeoidFieldFileImplC();
    GeoidFieldFileImplC(const char* path, const char* mode);
    // The copy takes the header, body and settings but starts closed: one stream never has
    // two owners. The cache and the lock are new.
    GeoidFieldFileImplC(const GeoidFieldFileImplC& o);
    GeoidFieldFileImplC& operator=(const GeoidFieldFileImplC& o);
    ~GeoidFieldFileImplC() override;
    API::BaseC* GetApiObject() override;

    // Raise id 60 "The Field File can not be opened" / "... can not be closed".
    void Open();
    void Close();

    // Reads and checks the record header; returns the body (kept in this object).
    GeoidFileBodyImplC& ReadHeader();
    // The sample at (row, column), through the cache. The locked form holds the file lock.
    // A sample the cache lacks is decoded from the raster bytes read before, or from the
    // segment of the file holding it, read once (no seek per sample).
    void ReadRasterPoint(uint32_t row, uint32_t column, GeoidRasterPntImplC& out);
    void ReadRasterPointLocked(uint32_t row, uint32_t column, GeoidRasterPntImplC& out);
    // Under the file lock, marks every cache entry unused and forgets the raster bytes read.
    void ClearCache();

    // While a batch is open, a file that a read opens stays open until the batch ends (one
    // open for a block of samples, not one per segment). Batches do not nest.
    void BeginBatch() { m_bBatch = true; }
    void EndBatch();

    uint64_t GetRasterStart() const { return GetDataOffset(); }
    void SetRasterStart(uint64_t s) { SetDataOffset(s); }
    uint16_t GetSpareWord() const { return m_usSpare; }
    void SetSpareWord(uint16_t w) { m_usSpare = w; }
    GeoidFileBodyImplC& GetBody() { return m_oBody; }
    const GeoidFileBodyImplC& GetBody() const { return m_oBody; }
    void SetBody(const GeoidFileBodyImplC& b) { m_oBody = b; }
    uint8_t GetInterpolationMethod() const { return m_ucMethod; }
    void SetInterpolationMethod(uint8_t m) { m_ucMethod = m; }
    BSS::TSK::CriticalSectionC& GetLock() { return m_oLock; }
    // Samples decoded for the cache (its misses); the reads of the file itself are the raster
    // store's segment reads.
    uint64_t GetFileReads() const { return m_ullFileReads; }

private:
    // Opens a closed file for one read; true when it did.
    bool OpenForRead();
    void CloseAfterRead();

    uint16_t m_usSpare = 0;
    GeoidFileBodyImplC m_oBody;
    uint8_t m_ucMethod = GEOID_BIQUADRATIC;
    PointCacheT<GeoidRasterPntImplC, CACHE_SIZE> m_oCache;
    BSS::TSK::CriticalSectionC m_oLock;
    uint64_t m_ullFileReads = 0;
    bool m_bBatch = false;
    bool m_bOpenedForBatch = false;
};

// The public form of the reader; ReadHeader returns the body's wrapper and ReadRasterPoint
// takes the file's lock.
class GeoidFieldFileC : public API::BaseC {
public:
    GeoidFieldFileC();
    GeoidFieldFileC(const char* path, const char* mode);
    GeoidFieldFileC(const GeoidFieldFileC& o);
    explicit GeoidFieldFileC(GeoidFieldFileImplC* impl);
    GeoidFieldFileC& operator=(const GeoidFieldFileC& o);
    GeoidFieldFileImplC* GetImpl() const { return CheckedImpl<GeoidFieldFileImplC>(impl); }

    void Open() { GetImpl()->Open(); }
    void Close() { GetImpl()->Close(); }
    void Read(uint16_t elementSize, uint16_t elementCount, void* buffer, uint16_t* outCount = nullptr);
    void Seek(uint32_t offset, uint8_t origin) { GetImpl()->Seek(offset, origin); }
    GeoidFileBodyC* ReadHeader() {
        return static_cast<GeoidFileBodyC*>(GetImpl()->ReadHeader().GetApiObject());
    }
    void ReadRasterPoint(uint32_t row, uint32_t column, GeoidRasterPntC& out) {
        GetImpl()->ReadRasterPointLocked(row, column, *out.GetImpl());
    }
    void ClearCache() { GetImpl()->ClearCache(); }

    uint32_t GetRasterStart() const { return static_cast<uint32_t>(GetImpl()->GetRasterStart()); }
    void SetRasterStart(uint32_t s) { GetImpl()->SetRasterStart(s); }
    bool IsHeaderRead() const { return GetImpl()->IsHeaderRead(); }
    void SetHeaderRead(bool b) { GetImpl()->SetHeaderRead(b); }
    const char* GetOpenMode() const { return GetImpl()->GetOpenMode(); }
    void SetOpenMode(const char* mode) { GetImpl()->SetOpenMode(mode); }
    const char* GetPath() const { return GetImpl()->GetPath(); }
    bool SetPath(const char* path) { return GetImpl()->SetPath(path); }
    bool IsOpen() const { return GetImpl()->IsOpen(); }
    FILE* GetHandle() const { return GetImpl()->GetHandle(); }
    uint32_t GetPosition() const { return static_cast<uint32_t>(GetImpl()->GetPosition()); }
    uint16_t GetSpareWord() const { return GetImpl()->GetSpareWord(); }
    void SetSpareWord(uint16_t w) { GetImpl()->SetSpareWord(w); }
    GeoidFileBodyC* GetBody() const { return static_cast<GeoidFileBodyC*>(GetImpl()->GetBody().GetApiObject()); }
    void SetBody(const GeoidFileBodyC& b) { GetImpl()->SetBody(*b.GetImpl()); }
    uint8_t GetInterpolationMethod() const { return GetImpl()->GetInterpolationMethod(); }
    void SetInterpolationMethod(uint8_t m) { GetImpl()->SetInterpolationMethod(m); }
};

#undef CVT_GEOID_AREA_FIELDS
#undef CVT_GEOID_BODY_FIELDS
#undef CVT_GEOID_ACCESSORS

}  // namespace CVT
