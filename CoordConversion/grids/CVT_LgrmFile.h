// An LGRM field file: the record's header in memory, the stored values of one raster
// point, and the reader (header and subgrid-header reads). Every count and width read from
// the file is checked before use: a damaged header is refused with id 70.
#pragma once

#include <cstdint>
#include <vector>

#include "Bss_Hal/API_Base.h"
#include "conversion/CVT_Name.h"
#include "grids/CVT_FieldFile.h"

namespace CVT {

// Grid-flag bits of the header.
constexpr uint16_t LGRM_FLAG_SUBGRIDS = 4;
constexpr uint16_t LGRM_FLAG_FACTORS = 8;
constexpr int32_t LGRM_NO_SUBGRID = 2147483647;
// The widest point a raster point can hold (its byte size is a u8).
constexpr uint32_t LGRM_MAX_POINT_WIDTH = 255;

// Width of a component by the bits of its storage type: bit 0: 2, bit 1 or 2: 4, bit 3: 8.
inline uint32_t LgrmTypeWidth(uint8_t type) {
    if (type & 1) return 2;
    if (type & 6) return 4;
    if (type & 8) return 8;
    return 0;
}

// Writes the no-data pattern of a storage type (LgrmTypeWidth bytes): i16 32767, i32
// 2147483647 (also "no subgrid"), the f32 bits 0x60AD78EC, or 1e100.
void PutLgrmNoData(uint8_t type, uint8_t* p);

class LgrmFileBaseValueImplC : public API::ImplObjectC {
public:
    LgrmFileBaseValueImplC() = default;
    LgrmFileBaseValueImplC(const LgrmFileBaseValueImplC& o) : API::ImplObjectC(o) { *this = o; }
    LgrmFileBaseValueImplC& operator=(const LgrmFileBaseValueImplC& o) {
        base = o.base, minimum = o.minimum, maximum = o.maximum, type = o.type;
        return *this;
    }
    double base = 0;
    double minimum = -1.7976931348623157e308;
    double maximum = 1.7976931348623157e308;
    uint8_t type = 0;
};

struct LgrmFileAreaT {
    double min1 = 0, min2 = 0, max1 = 0, max2 = 0, sp1 = 0, sp2 = 0;
    uint32_t rows = 0, columns = 0;
    uint8_t components = 0;
};

class LgrmFileBodyImplC : public API::ImplObjectC {
public:
    LgrmFileBodyImplC() = default;
    LgrmFileBodyImplC(const LgrmFileBodyImplC& o);
    LgrmFileBodyImplC& operator=(const LgrmFileBodyImplC& o);
    API::BaseC* GetApiObject() override;

    // The grid method (0 to 15).
    uint8_t GetMethod() const { return method; }
    // Point width W: the widths of all components.
    uint32_t PointWidth() const;
    // Number of value components: all, or all but the subgrid reference.
    uint32_t ValueComponents() const {
        return (gridFlags & LGRM_FLAG_SUBGRIDS) ? area.components - 1u : area.components;
    }

    uint16_t marker = 0;
    uint32_t recordLength = 0;
    uint8_t recordId = 0;
    uint8_t recordVersion = 0;
    char gridName[32] = {};
    double headerValue = 0;
    uint32_t headerWord = 0;
    uint8_t method = 0;
    uint32_t interpolationKind = 0;
    uint8_t coordinateType = 0;
    uint16_t gridFlags = 0;
    char headerText[64] = {};
    char gridText[33] = {};
    LgrmFileAreaT area;
    std::vector<LgrmFileBaseValueImplC> baseValues;
};

class LgrmFileBodyC : public API::BaseC {
public:
    LgrmFileBodyC();
    explicit LgrmFileBodyC(LgrmFileBodyImplC* impl);
    LgrmFileBodyC(const LgrmFileBodyC& o);
    LgrmFileBodyC& operator=(const LgrmFileBodyC& o);
    LgrmFileBodyImplC* GetImpl() const { return CheckedImpl<LgrmFileBodyImplC>(impl); }
    // The grid method byte.
    uint8_t GetMethodFlags() const { return GetImpl()->method; }
    uint8_t GetCoordinateType() const { return GetImpl()->coordinateType; }
    uint32_t GetInterpolationKind() const { return GetImpl()->interpolationKind; }
};

// The stored values of one raster point: the bytes of its value components.
struct LgrmDiffValueT {
    uint8_t byteSize = 0;
    uint8_t bytes[LGRM_MAX_POINT_WIDTH + 1] = {};
};

// One raster point of a grid as the window holds it.
struct LgrmRasterPntT {
    int32_t row = 0;
    int32_t column = 0;
    int32_t reference = 0;
    uint8_t referenceValid = 0;
    uint8_t filled = 0;
    double c1 = 0;
    double c2 = 0;
    LgrmDiffValueT values;
};

class LgrmFieldFileImplC {
public:
    static constexpr uint32_t PATH_SIZE = 256;
    static constexpr uint32_t MODE_SIZE = 5;

    LgrmFieldFileImplC() = default;
    LgrmFieldFileImplC(const char* path, const char* mode);
    // The copy starts closed: one stream never has two owners.
    LgrmFieldFileImplC(const LgrmFieldFileImplC& o);
    LgrmFieldFileImplC& operator=(const LgrmFieldFileImplC& o);

    // Raise id 70 "The Field File can not be opened" / "... can not be closed".
    void Open();
    void Close();
    bool IsOpen() const { return m_oIo.IsOpen(); }
    void Read(size_t elemSize, size_t count, void* buffer) { m_oIo.Read(elemSize, count, buffer); }
    void Seek(int64_t offset, uint8_t origin) { m_oIo.Seek(offset, origin); }
    uint64_t GetPosition() const { return m_oIo.Position(); }

    // Reads and checks the whole header into the embedded one (kept as it was on failure).
    LgrmFileBodyImplC& ReadHeader();
    // Reads a subgrid header at the position into the embedded header.
    LgrmFileBodyImplC& ReadSubgridHeader();
    // Where the next subgrid-header read starts.
    void SetSubgridPosition(int64_t offset) { m_llSubgridAt = offset; }

    uint64_t GetDataOffset() const { return m_ullDataOffset; }
    bool IsHeaderRead() const { return m_bHeaderRead; }
    void SetHeaderRead(bool b) { m_bHeaderRead = b; }
    const char* GetPath() const { return m_szPath; }
    // A path of more than 255 characters or a mode of more than 4 leaves the field empty,
    // so that opening fails instead of opening a cut name.
    void SetPath(const char* path);
    void SetOpenMode(const char* mode);
    uint16_t GetReadSkip() const { return m_usReadSkip; }
    void SetReadSkip(uint16_t s) { m_usReadSkip = s; }
    LgrmFileBodyImplC& GetBody() { return m_oBody; }
    const LgrmFileBodyImplC& GetBody() const { return m_oBody; }
    // Offset of the marker found by the last header read.
    uint64_t GetMarkerOffset() const { return m_oIo.MarkerOffset(); }

private:
    void ReadGridPart(LgrmFileBodyImplC& b, uint32_t maxComponents);

    uint64_t m_ullDataOffset = 0;
    bool m_bHeaderRead = false;
    char m_szMode[MODE_SIZE] = "rb";
    char m_szPath[PATH_SIZE] = {};
    FieldFileIoC m_oIo{70};
    int64_t m_llSubgridAt = 0;
    uint16_t m_usReadSkip = 0;
    LgrmFileBodyImplC m_oBody;
};

}  // namespace CVT
