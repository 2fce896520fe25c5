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

    // The flags byte of the record (bit values GEOID_FLAG_*).
    uint8_t GetCoordTypeFlags() const { return GetImpl()->GetFlags(); }
    const char16_t* GetName() const { return GetImpl()->GetName(); }
    GeoidFileAreaC* GetArea() const {
        return static_cast<GeoidFileAreaC*>(GetImpl()->GetArea().GetApiObject());
    }
};

// One decoded sample; a new point is all zero and not valid.
class GeoidRasterPntImplC : public API::ImplObjectC {
public:
    GeoidRasterPntImplC() = default;
    GeoidRasterPntImplC(const GeoidRasterPntImplC& o) : API::ImplObjectC(o) { *this = o; }
    GeoidRasterPntImplC& operator=(const GeoidRasterPntImplC& o);

    uint32_t row = 0;
    uint32_t column = 0;
    float n = 0;
    double second = 0;
    uint8_t valid = 0;
    double x = 0;
    double y = 0;
};

class GeoidFieldFileImplC : public API::ImplObjectC {
public:
    static constexpr uint32_t PATH_SIZE = 256;  // 255 characters and the terminator
    static constexpr uint32_t MODE_SIZE = 5;
    static constexpr uint32_t CACHE_SIZE = 256;

    GeoidFieldFileImplC();
    GeoidFieldFileImplC(const char* path, const char* mode);
    // The copy takes the header, body and settings but starts closed: one stream never has
    // two owners.
    GeoidFieldFileImplC(const GeoidFieldFileImplC& o);
    GeoidFieldFileImplC& operator=(const GeoidFieldFileImplC& o);
    ~GeoidFieldFileImplC() override;

    // Raise id 60 "The Field File can not be opened" / "... can not be closed".
    void Open();
    void Close();
    void Read(size_t elemSize, size_t count, void* buffer, size_t* outCount = nullptr) {
        m_oIo.Read(elemSize, count, buffer, outCount);
    }
    void Seek(int64_t offset, uint8_t origin) { m_oIo.Seek(offset, origin); }

    // Reads and checks the record header; returns the body (kept in this object).
    GeoidFileBodyImplC& ReadHeader();
    // The sample at (row, column), through the cache. The locked form holds the file lock.
    void ReadRasterPoint(uint32_t row, uint32_t column, GeoidRasterPntImplC& out);
    void ReadRasterPointLocked(uint32_t row, uint32_t column, GeoidRasterPntImplC& out);
    // Under the file lock, marks every cache entry unused.
    void ClearCache();

    uint64_t GetRasterStart() const { return m_ullRasterStart; }
    void SetRasterStart(uint64_t s) { m_ullRasterStart = s; }
    bool IsHeaderRead() const { return m_bHeaderRead; }
    void SetHeaderRead(bool b) { m_bHeaderRead = b; }
    const char* GetOpenMode() const { return m_szMode; }
    void SetOpenMode(const char* mode);
    const char* GetPath() const { return m_szPath; }
    // False (and the path left empty) when the path does not fit the 255-character field:
    // a longer path is never cut to another one.
    bool SetPath(const char* path);
    bool IsOpen() const { return m_oIo.IsOpen(); }
    FILE* GetHandle() const { return m_oIo.Handle(); }
    uint64_t GetPosition() const { return m_oIo.Position(); }
    uint16_t GetSpareWord() const { return m_usSpare; }
    void SetSpareWord(uint16_t w) { m_usSpare = w; }
    GeoidFileBodyImplC& GetBody() { return m_oBody; }
    const GeoidFileBodyImplC& GetBody() const { return m_oBody; }
    void SetBody(const GeoidFileBodyImplC& b) { m_oBody = b; }
    uint8_t GetInterpolationMethod() const { return m_ucMethod; }
    void SetInterpolationMethod(uint8_t m) { m_ucMethod = m; }
    BSS::TSK::CriticalSectionC& GetLock() { return m_oLock; }
    // Number of raster samples read from the file (not served by the cache).
    uint64_t GetFileReads() const { return m_ullFileReads; }

private:
    uint64_t m_ullRasterStart = 0;
    bool m_bHeaderRead = false;
    char m_szMode[MODE_SIZE] = "rb";
    char m_szPath[PATH_SIZE] = {};
    FieldFileIoC m_oIo{60};
    uint16_t m_usSpare = 0;
    GeoidFileBodyImplC m_oBody;
    uint8_t m_ucMethod = GEOID_BIQUADRATIC;
    PointCacheT<GeoidRasterPntImplC, CACHE_SIZE> m_oCache;
    BSS::TSK::CriticalSectionC m_oLock;
    uint64_t m_ullFileReads = 0;
};

}  // namespace CVT
