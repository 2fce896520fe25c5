// Variants: one typed value (number, text, flag or reference to a technical point, vector or
// feature) with a unit code that travels with it.
//
// Stream form (little-endian): the tag's low byte, the unit's low byte, then the payload:
// tags 1, 2 one byte; 3, 4 two; 5, 6, 7 four; 8 eight; 9 a u16 count and UTF-16 units;
// 10 a u16 count and bytes; 11 the character "1" or "0"; 12-14 the primary key (u32);
// 0 and tags above 14 nothing. Texts hold at most 255 units.
#pragma once

#include <cstdint>
#include <type_traits>

#include "Bss_Hal/API_Base.h"
#include "ODM_ObjectId.h"
#include "ODM_Stream.h"
#include "ODM_d_Ref.h"

namespace ODM {

class VariantC : public API::ImplObjectC {
public:
    enum TypeT : uint32_t {
        VT_EMPTY = 0, VT_CHAR, VT_UCHAR, VT_SHORT, VT_USHORT, VT_LONG, VT_ULONG, VT_FLOAT,
        VT_DOUBLE, VT_WSTRING, VT_STRING, VT_BOOL, VT_TECHPOINT_REF, VT_VECTOR_REF,
        VT_FEATURE_REF, VT_LAST = VT_FEATURE_REF
    };
    static constexpr uint32_t MAX_TEXT = 255;
    static constexpr uint32_t WHOLE_TEXT = 0xFFFFFFFFu;

    VariantC() = default;
    VariantC(const VariantC& o);
    VariantC& operator=(const VariantC& o);
    ~VariantC() override;
    // The neutral value of the tag's kind; 20025 for a tag above 14.
    VariantC(uint32_t tag, uint32_t unit);
    // A number or a boolean stored as the tag's kind.
    template <class V, class = std::enable_if_t<std::is_arithmetic_v<V>>>
    VariantC(uint32_t tag, V value, uint32_t unit = 0) : VariantC(tag, unit) {
        int64_t i = 0;
        if constexpr (std::is_floating_point_v<V>) {
            if (value > -9.2e18 && value < 9.2e18) i = static_cast<int64_t>(value);
        } else {
            i = static_cast<int64_t>(value);
        }
        storeNumber(static_cast<double>(value), i);
    }
    VariantC(uint32_t tag, const char* text, uint32_t length);
    VariantC(uint32_t tag, const char16_t* text, int32_t length);
    VariantC(uint32_t tag, const d_RefC<TechnicalPointC>& ref);
    VariantC(uint32_t tag, const d_RefC<VectorC>& ref);
    VariantC(uint32_t tag, const d_RefC<FeatureC>& ref);

    API::BaseC* GetApiObject() override;

    uint32_t getType() const { return m_ulType; }
    uint32_t getUnit() const { return m_ulUnit; }
    void setUnit(uint32_t unit) { m_ulUnit = unit; }
    DbHandleC* getDbHandle() const;
    DbHandleC* peekDbHandle() const { return m_oHandle.get(); }
    void setDbHandle(DbHandleC* handle) { m_oHandle.reset(handle); }

    void checkType(uint32_t tag) const;

    void setChar(int8_t v);
    int8_t getChar() const;
    void setUChar(uint8_t v);
    uint8_t getUChar() const;
    void setShort(int16_t v);
    int16_t getShort() const;
    void setUShort(uint16_t v);
    uint16_t getUShort() const;
    void setLong(int32_t v);
    int32_t getLong() const;
    void setULong(uint32_t v);
    uint32_t getULong() const;
    void setFloat(float v);
    float getFloat() const;
    void setDouble(double v);
    double getDouble() const;
    void setBool(bool v);
    bool getBool() const;

    void setWString(const char16_t* text, int32_t length = -1);
    void setString(const char* text, uint32_t length = WHOLE_TEXT);
    void getWString(char16_t* buffer, uint32_t& length) const;
    void getString(char* buffer, uint32_t& length) const;
    const char16_t* getWStringPtr(uint32_t* length = nullptr) const;
    const char* getStringPtr(uint32_t* length = nullptr) const;

    void setReference(const d_RefC<TechnicalPointC>& ref);
    void setReference(const d_RefC<VectorC>& ref);
    void setReference(const d_RefC<FeatureC>& ref);
    void getReference(d_RefC<TechnicalPointC>& out) const;
    void getReference(d_RefC<VectorC>& out) const;
    void getReference(d_RefC<FeatureC>& out) const;
    uint32_t getReferenceKey() const { return isReference() ? m_uPayload.l : 0; }
    bool isReference() const { return m_ulType >= VT_TECHPOINT_REF && m_ulType <= VT_FEATURE_REF; }

    bool isEqual(const VariantC& o) const;
    bool operator==(const VariantC& o) const { return isEqual(o); }
    bool isLessOrEqual(const VariantC& o) const;
    bool operator<=(const VariantC& o) const { return isLessOrEqual(o); }

    void write(OutStreamC& out) const;
    void read(InStreamC& in);
    int32_t getStreamSize() const;

private:
    void switchTo(uint32_t tag);
    void freeText();
    void storeNumber(double d, int64_t i);
    template <class C>
    void setText(uint32_t tag, const C* text, size_t length);
    void storeReference(uint32_t tag, const d_Ref_AnyC& ref);
    void readReference(uint32_t tag, uint32_t classId, d_Ref_AnyC& out) const;

    union PayloadT {
        int8_t c;
        uint8_t uc;
        int16_t s;
        uint16_t us;
        int32_t l;
        uint32_t ul;
        float f;
        double d;
        uint64_t raw;
    };
    PayloadT m_uPayload{};
    void* m_pvText = nullptr;   // char16_t[] for tag 9, char[] for tag 10, with a NUL
    uint16_t m_usCapacity = 0;  // characters the buffer holds besides the NUL
    uint16_t m_usLength = 0;
    uint32_t m_ulType = VT_EMPTY;
    uint32_t m_ulUnit = 0;
    mutable int32_t m_lStreamSize = -1;
    DbHandleHoldC m_oHandle;
};

}  // namespace ODM
