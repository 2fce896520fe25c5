// The geoid and LGRM model values: which field file a local coordinate system uses and how
// its grid is to be read. Plain values; the field files and grids that they name are read
// elsewhere.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "conversion/CVT_Name.h"

namespace CVT {

constexpr uint32_t MAX_FIELD_FILE_NAME_SIZE = 322;  // 321 characters and the terminator

// Copies a narrow text cut to the buffer and always terminated; null leaves it empty.
inline void SetFixedText(char (&dst)[MAX_FIELD_FILE_NAME_SIZE], const char* src) {
    uint32_t i = 0;
    if (src)
        for (; i + 1 < MAX_FIELD_FILE_NAME_SIZE && src[i] != 0; ++i) dst[i] = src[i];
    for (; i < MAX_FIELD_FILE_NAME_SIZE; ++i) dst[i] = 0;
}

class GeoidModelImplC : public API::ImplObjectC {
public:
    GeoidModelImplC() = default;
    GeoidModelImplC(const char16_t* name, const char* fileName, uint32_t coordinateType,
                    uint32_t datumKind);
    GeoidModelImplC(const GeoidModelImplC& o);
    GeoidModelImplC& operator=(const GeoidModelImplC& o);
    ~GeoidModelImplC() override = default;

    API::BaseC* GetApiObject() override;

    const char16_t* GetName() const { return m_wszName; }
    void SetName(const char16_t* n) { SetFixedName(m_wszName, n); }
    const char* GetFileName() const { return m_szFileName; }
    void SetFileName(const char* n) { SetFixedText(m_szFileName, n); }
    // 2: geodetic coordinates with ellipsoidal heights; other: grid with orthometric heights.
    uint32_t GetCoordinateType() const { return m_ulCoordinateType; }
    void SetCoordinateType(uint32_t t) { m_ulCoordinateType = t; }
    // 0 global, other local.
    uint32_t GetDatumKind() const { return m_ulDatumKind; }
    void SetDatumKind(uint32_t k) { m_ulDatumKind = k; }

private:
    char16_t m_wszName[MAX_NAME_SIZE] = {};
    char m_szFileName[MAX_FIELD_FILE_NAME_SIZE] = {};
    uint32_t m_ulCoordinateType = 2;
    uint32_t m_ulDatumKind = 0;
};

class GeoidModelC : public API::BaseC {
public:
    GeoidModelC();
    GeoidModelC(const GeoidModelC& o);
    explicit GeoidModelC(GeoidModelImplC* impl);
    GeoidModelC& operator=(const GeoidModelC& o);
    ~GeoidModelC() override = default;
    GeoidModelImplC* GetImpl() const { return CheckedImpl<GeoidModelImplC>(impl); }
};

class LGRMModelImplC : public API::ImplObjectC {
public:
    LGRMModelImplC() = default;
    LGRMModelImplC(const char16_t* name, const char* fileName, const char* originalFileName,
                   uint32_t method);
    LGRMModelImplC(const LGRMModelImplC& o);
    LGRMModelImplC& operator=(const LGRMModelImplC& o);
    ~LGRMModelImplC() override = default;

    API::BaseC* GetApiObject() override;

    const char16_t* GetName() const { return m_wszName; }
    void SetName(const char16_t* n) { SetFixedName(m_wszName, n); }
    const char* GetFileName() const { return m_szFileName; }
    void SetFileName(const char* n) { SetFixedText(m_szFileName, n); }
    const char* GetOriginalFileName() const { return m_szOriginalFileName; }
    void SetOriginalFileName(const char* n) { SetFixedText(m_szOriginalFileName, n); }
    // Where the corrections apply: 1 and 2 datum step, 3 map projection, 4 local ellipsoid.
    uint32_t GetMethod() const { return m_ulMethod; }
    void SetMethod(uint32_t m) { m_ulMethod = m; }

private:
    char16_t m_wszName[MAX_NAME_SIZE] = {};
    char m_szFileName[MAX_FIELD_FILE_NAME_SIZE] = {};
    char m_szOriginalFileName[MAX_FIELD_FILE_NAME_SIZE] = {};
    uint32_t m_ulMethod = 0;
};

class LGRMModelC : public API::BaseC {
public:
    LGRMModelC();
    LGRMModelC(const LGRMModelC& o);
    explicit LGRMModelC(LGRMModelImplC* impl);
    LGRMModelC& operator=(const LGRMModelC& o);
    ~LGRMModelC() override = default;
    LGRMModelImplC* GetImpl() const { return CheckedImpl<LGRMModelImplC>(impl); }
};

}  // namespace CVT
