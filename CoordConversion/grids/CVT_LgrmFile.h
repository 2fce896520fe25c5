// An LGRM field file: the record's header in memory (body, area, base values), the stored
// values of one raster point, and the reader (header and subgrid-header reads), each an
// implementation behind its public wrapper. Every count and width read from the file is
// checked before use: a damaged header is refused with id 70.
#pragma once

#include <cstdint>
#include <cstring>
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

// Most components a point may carry: the widest point (255 bytes) holds no more than 127
// components of 2 bytes, and a storage type of width 0 makes no sense beside them.
constexpr uint32_t LGRM_MAX_COMPONENTS = 127;

// One entry of the base-value table: base value, admitted range, storage type.
class LgrmFileBaseValueImplC : public API::ImplObjectC {
public:
    LgrmFileBaseValueImplC() = default;
    LgrmFileBaseValueImplC(const LgrmFileBaseValueImplC& o) : API::ImplObjectC(o) { *this = o; }
    LgrmFileBaseValueImplC& operator=(const LgrmFileBaseValueImplC& o) {
        base = o.base, minimum = o.minimum, maximum = o.maximum, type = o.type;
        return *this;
    }
    API::BaseC* GetApiObject() override;
    double base = 0;
    double minimum = -1.7976931348623157e308;
    double maximum = 1.7976931348623157e308;
    uint8_t type = 0;
};

// The wrappers of this file offer one getter and one setter per field of their
// implementation, in field order (X(type, Name, field) rows).
#define CVT_LGRM_ACCESSORS(T, Name, field)                                                     \
    T Get##Name() const { return GetImpl()->field; }                                           \
    void Set##Name(T v) { GetImpl()->field = v; }

// The value-class frame of a wrapper: constructors, copy, assignment, GetImpl.
#define CVT_LGRM_VALUE_WRAPPER(Wrapper, Impl)                                                  \
    Wrapper() : API::BaseC(new Impl) {}                                                        \
    Wrapper(const Wrapper& o) : API::BaseC(new Impl(*o.GetImpl())) {}                          \
    explicit Wrapper(Impl* p) : API::BaseC(p ? p : new Impl) {}                                \
    Wrapper& operator=(const Wrapper& o) {                                                     \
        if (this != &o) *GetImpl() = *o.GetImpl();                                             \
        return *this;                                                                          \
    }                                                                                          \
    Impl* GetImpl() const { return CheckedImpl<Impl>(impl); }

class LgrmFileBaseValueC : public API::BaseC {
public:
    CVT_LGRM_VALUE_WRAPPER(LgrmFileBaseValueC, LgrmFileBaseValueImplC)
    CVT_LGRM_ACCESSORS(double, BaseValue, base)
    CVT_LGRM_ACCESSORS(double, Minimum, minimum)
    CVT_LGRM_ACCESSORS(double, Maximum, maximum)
    CVT_LGRM_ACCESSORS(uint8_t, StorageType, type)
};

// The grid's area: bounds, spacings, rows, columns and component count.
class LgrmFileAreaImplC : public API::ImplObjectC {
public:
    LgrmFileAreaImplC() = default;
    LgrmFileAreaImplC(const LgrmFileAreaImplC& o) : API::ImplObjectC(o) { *this = o; }
    LgrmFileAreaImplC& operator=(const LgrmFileAreaImplC& o) {
        min1 = o.min1, min2 = o.min2, max1 = o.max1, max2 = o.max2, sp1 = o.sp1, sp2 = o.sp2;
        rows = o.rows, columns = o.columns, components = o.components;
        return *this;
    }
    API::BaseC* GetApiObject() override;
    double min1 = 0, min2 = 0, max1 = 0, max2 = 0, sp1 = 0, sp2 = 0;
    uint32_t rows = 0, columns = 0;
    uint8_t components = 0;
};

class LgrmFileAreaC : public API::BaseC {
public:
    CVT_LGRM_VALUE_WRAPPER(LgrmFileAreaC, LgrmFileAreaImplC)
    CVT_LGRM_ACCESSORS(double, Min1, min1)
    CVT_LGRM_ACCESSORS(double, Min2, min2)
    CVT_LGRM_ACCESSORS(double, Max1, max1)
    CVT_LGRM_ACCESSORS(double, Max2, max2)
    CVT_LGRM_ACCESSORS(double, Spacing1, sp1)
    CVT_LGRM_ACCESSORS(double, Spacing2, sp2)
    CVT_LGRM_ACCESSORS(uint32_t, Rows, rows)
    CVT_LGRM_ACCESSORS(uint32_t, Columns, columns)
    CVT_LGRM_ACCESSORS(uint8_t, ComponentCount, components)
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
    // The header's own copies of as many entries as the area's component count.
    void SetBaseValues(const LgrmFileBaseValueImplC* values);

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
    LgrmFileAreaImplC area;
    std::vector<LgrmFileBaseValueImplC> baseValues;
};

class LgrmFileBodyC : public API::BaseC {
public:
    CVT_LGRM_VALUE_WRAPPER(LgrmFileBodyC, LgrmFileBodyImplC)
    CVT_LGRM_ACCESSORS(uint16_t, Marker, marker)
    CVT_LGRM_ACCESSORS(uint32_t, RecordLength, recordLength)
    CVT_LGRM_ACCESSORS(uint8_t, RecordId, recordId)
    CVT_LGRM_ACCESSORS(uint8_t, RecordVersion, recordVersion)
    CVT_LGRM_ACCESSORS(double, HeaderValue, headerValue)
    CVT_LGRM_ACCESSORS(uint32_t, HeaderWord, headerWord)
    CVT_LGRM_ACCESSORS(uint8_t, GridMethod, method)
    CVT_LGRM_ACCESSORS(uint32_t, InterpolationKind, interpolationKind)
    CVT_LGRM_ACCESSORS(uint8_t, CoordinateType, coordinateType)
    CVT_LGRM_ACCESSORS(uint16_t, GridFlags, gridFlags)
    // The grid method byte (its older name).
    uint8_t GetMethodFlags() const { return GetImpl()->method; }
    // Texts: the setters copy the text cut to the field's size.
    const char* GetGridName() const { return GetImpl()->gridName; }
    void SetGridName(const char* text);
    const char* GetHeaderText() const { return GetImpl()->headerText; }
    void SetHeaderText(const char* text);
    const char* GetGridText() const { return GetImpl()->gridText; }
    void SetGridText(const char* text);
    // The embedded area's wrapper (it belongs to the header); the setter copies an area in.
    LgrmFileAreaC* GetArea() const { return static_cast<LgrmFileAreaC*>(GetImpl()->area.GetApiObject()); }
    void SetArea(const LgrmFileAreaC& a) { GetImpl()->area = *a.GetImpl(); }
    uint8_t GetComponentCount() const { return GetImpl()->area.components; }
    // Entry i of the base-value table (its wrapper, which belongs to the header), or null.
    LgrmFileBaseValueC* GetBaseValue(uint32_t i) const;
    // The header takes its own copies of the area's component count of entries.
    void SetBaseValues(const LgrmFileBaseValueC* values, uint32_t count);
};

// The stored values of one raster point: the bytes of its value components and the storage
// types they are read with. Values live in the object (a point's bytes are at most 255).
class LgrmDiffValueImplC : public API::ImplObjectC {
public:
    LgrmDiffValueImplC() = default;
    LgrmDiffValueImplC(const LgrmDiffValueImplC& o) : API::ImplObjectC(o) { *this = o; }
    LgrmDiffValueImplC& operator=(const LgrmDiffValueImplC& o) {
        byteSize = o.byteSize;
        componentCount = o.componentCount;
        std::memcpy(bytes, o.bytes, byteSize);
        std::memcpy(types, o.types, componentCount);
        return *this;
    }
    API::BaseC* GetApiObject() override;

    uint8_t byteSize = 0;
    uint8_t bytes[LGRM_MAX_POINT_WIDTH + 1] = {};
    uint8_t componentCount = 0;
    uint8_t types[LGRM_MAX_COMPONENTS] = {};
};

class LgrmDiffValueC : public API::BaseC {
public:
    CVT_LGRM_VALUE_WRAPPER(LgrmDiffValueC, LgrmDiffValueImplC)
    uint8_t GetByteSize() const { return GetImpl()->byteSize; }
    void SetByteSize(uint8_t n) { GetImpl()->byteSize = n; }
    const uint8_t* GetBuffer() const { return GetImpl()->bytes; }
    // Copies the byte size's bytes from p.
    void SetBuffer(const uint8_t* p);
    uint8_t GetComponentCount() const { return GetImpl()->componentCount; }
    // A count above LGRM_MAX_COMPONENTS is cut to it.
    void SetComponentCount(uint8_t n);
    const uint8_t* GetTypeArray() const { return GetImpl()->types; }
    // Copies the component count's storage types from p.
    void SetTypeArray(const uint8_t* p);
};

// One raster point of a grid as a window holds it.
class LgrmRasterPntDiffValueImplC : public API::ImplObjectC {
public:
    LgrmRasterPntDiffValueImplC() = default;
    LgrmRasterPntDiffValueImplC(const LgrmRasterPntDiffValueImplC& o) : API::ImplObjectC(o) { *this = o; }
    LgrmRasterPntDiffValueImplC& operator=(const LgrmRasterPntDiffValueImplC& o) {
        row = o.row, column = o.column, reference = o.reference;
        referenceValid = o.referenceValid, filled = o.filled;
        c1 = o.c1, c2 = o.c2;
        values = o.values;
        return *this;
    }
    API::BaseC* GetApiObject() override;
    // Row, column, reference, the two flags and the two coordinates to 0.
    void Clear() { row = column = reference = 0, referenceValid = filled = 0, c1 = c2 = 0; }

    int32_t row = 0;
    int32_t column = 0;
    int32_t reference = 0;
    uint8_t referenceValid = 0;
    uint8_t filled = 0;
    double c1 = 0;
    double c2 = 0;
    LgrmDiffValueImplC values;
};

class LgrmRasterPntDiffValueC : public API::BaseC {
public:
    CVT_LGRM_VALUE_WRAPPER(LgrmRasterPntDiffValueC, LgrmRasterPntDiffValueImplC)
    CVT_LGRM_ACCESSORS(int32_t, Row, row)
    CVT_LGRM_ACCESSORS(int32_t, Column, column)
    CVT_LGRM_ACCESSORS(int32_t, SubgridReference, reference)
    CVT_LGRM_ACCESSORS(uint8_t, ReferenceValid, referenceValid)
    CVT_LGRM_ACCESSORS(uint8_t, Filled, filled)
    CVT_LGRM_ACCESSORS(double, Coordinate1, c1)
    CVT_LGRM_ACCESSORS(double, Coordinate2, c2)
    // The values' wrapper (it belongs to the point); the setter copies values in.
    LgrmDiffValueC* GetValues() const { return static_cast<LgrmDiffValueC*>(GetImpl()->values.GetApiObject()); }
    void SetValues(const LgrmDiffValueC& v) { GetImpl()->values = *v.GetImpl(); }
    void Clear() { GetImpl()->Clear(); }
};

// The reader: the shared field-file reading with the LGRM header, the subgrid-header read
// and the read-skip switch of the window caches.
class LgrmFieldFileImplC : public API::ImplObjectC, public FieldFileReaderC {
public:
    LgrmFieldFileImplC();
    LgrmFieldFileImplC(const char* path, const char* mode);
    // The copy starts closed: one stream never has two owners.
    LgrmFieldFileImplC(const LgrmFieldFileImplC& o);
    LgrmFieldFileImplC& operator=(const LgrmFieldFileImplC& o);
    API::BaseC* GetApiObject() override;

    // Raise id 70 "The Field File can not be opened" / "... can not be closed".
    void Open();
    void Close();

    // Reads and checks the whole header into the embedded one (kept as it was on failure).
    LgrmFileBodyImplC& ReadHeader();
    // Reads a subgrid header at the position into the embedded header.
    LgrmFileBodyImplC& ReadSubgridHeader();
    // Where the next subgrid-header read starts.
    void SetSubgridPosition(int64_t offset) { m_llSubgridAt = offset; }

    uint16_t GetReadSkip() const { return m_usReadSkip; }
    void SetReadSkip(uint16_t s) { m_usReadSkip = s; }
    LgrmFileBodyImplC& GetBody() { return m_oBody; }
    const LgrmFileBodyImplC& GetBody() const { return m_oBody; }
    void SetBody(const LgrmFileBodyImplC& b) { m_oBody = b; }

private:
    void ReadGridPart(LgrmFileBodyImplC& b, uint32_t maxComponents);

    int64_t m_llSubgridAt = 0;
    uint16_t m_usReadSkip = 0;
    LgrmFileBodyImplC m_oBody;
};

class LgrmFieldFileC : public API::BaseC {
public:
    CVT_LGRM_VALUE_WRAPPER(LgrmFieldFileC, LgrmFieldFileImplC)
    LgrmFieldFileC(const char* path, const char* mode) : API::BaseC(new LgrmFieldFileImplC(path, mode)) {}

    uint32_t GetDataOffset() const { return static_cast<uint32_t>(GetImpl()->GetDataOffset()); }
    void SetDataOffset(uint32_t o) { GetImpl()->SetDataOffset(o); }
    uint8_t GetHeaderRead() const { return GetImpl()->IsHeaderRead() ? 1 : 0; }
    void SetHeaderRead(uint8_t b) { GetImpl()->SetHeaderRead(b != 0); }
    const char* GetOpenMode() const { return GetImpl()->GetOpenMode(); }
    void SetOpenMode(const char* mode) { GetImpl()->SetOpenMode(mode); }
    const char* GetFileName() const { return GetImpl()->GetPath(); }
    void SetFileName(const char* path) { GetImpl()->SetPath(path); }
    // True while a handle is held.
    bool IsOpen() const { return GetImpl()->IsOpen(); }
    FILE* GetHandle() const { return GetImpl()->GetHandle(); }
    // The handle is the reader's own: this setter does nothing.
    void SetHandle(FILE*) {}
    uint32_t GetPosition() const { return static_cast<uint32_t>(GetImpl()->GetPosition()); }
    uint16_t GetReadSkip() const { return GetImpl()->GetReadSkip(); }
    void SetReadSkip(uint16_t s) { GetImpl()->SetReadSkip(s); }
    // The header's wrapper (it belongs to the reader); the setter copies a header in.
    LgrmFileBodyC* GetHeader() const { return static_cast<LgrmFileBodyC*>(GetImpl()->GetBody().GetApiObject()); }
    void SetHeader(const LgrmFileBodyC& h) { GetImpl()->SetBody(*h.GetImpl()); }
    void Open() { GetImpl()->Open(); }
    void Close() { GetImpl()->Close(); }
    LgrmFileBodyC* ReadHeader() { return static_cast<LgrmFileBodyC*>(GetImpl()->ReadHeader().GetApiObject()); }
    LgrmFileBodyC* ReadSubgridHeader() {
        return static_cast<LgrmFileBodyC*>(GetImpl()->ReadSubgridHeader().GetApiObject());
    }
};

#undef CVT_LGRM_ACCESSORS
#undef CVT_LGRM_VALUE_WRAPPER

}  // namespace CVT
