// DbVariantC: the public wrapper of one typed value (ODM::VariantC): fourteen value types, a
// unit word beside the value, and for references the database they belong to.
//
// Overloads: every integer constructor takes its exact type; an int literal picks the 32-bit
// signed one, never the boolean one (which takes exactly bool), and a pointer picks a string.
#pragma once

#include <concepts>
#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "ODM_DbRefs.h"
#include "ODM_Variant_EXP.h"

namespace ODM {

class DbVariantC : public API::BaseC {
public:
    static constexpr const char* SOURCE = "ODM_DbVariant";
    // Narrow lengths meaning "up to the terminating zero"; the wide one is -1.
    static constexpr uint32_t WHOLE_TEXT = 0xFFFFFFFFu;
    static constexpr uint32_t WHOLE_TEXT_2 = 0xFFFFFFFEu;

    DbVariantC();
    DbVariantC(const DbVariantC& other);
    explicit DbVariantC(VariantC* impl);
    DbVariantC(uint32_t tag, int8_t value, uint32_t unit);
    DbVariantC(uint32_t tag, uint8_t value, uint32_t unit);
    DbVariantC(uint32_t tag, int16_t value, uint32_t unit);
    DbVariantC(uint32_t tag, uint16_t value, uint32_t unit);
    DbVariantC(uint32_t tag, int32_t value, uint32_t unit);
    DbVariantC(uint32_t tag, uint32_t value, uint32_t unit);
    DbVariantC(uint32_t tag, float value, uint32_t unit);
    DbVariantC(uint32_t tag, double value, uint32_t unit);
    template <class B>
        requires std::same_as<B, bool>
    DbVariantC(uint32_t tag, B value) : DbVariantC(tag, 0u) {
        GetImpl()->setBool(value);
    }
    // A null text keeps the given type with its empty value; a text makes the string type.
    DbVariantC(uint32_t tag, const char* text, uint32_t length = WHOLE_TEXT);
    DbVariantC(uint32_t tag, const char16_t* text, int32_t length = -1);
    DbVariantC(uint32_t tag, const DbTechnicalPointRefC& ref);
    DbVariantC(uint32_t tag, const DbFeatureRefC& ref);
    DbVariantC(uint32_t tag, const DbVectorRefC& ref);
    // The type's empty value; 20025 for a code above 14.
    DbVariantC(uint32_t tag, uint32_t unit);
    ~DbVariantC() override = default;

    DbVariantC& operator=(const DbVariantC& other);
    bool operator==(const DbVariantC& other) const;
    bool operator!=(const DbVariantC& other) const { return !(*this == other); }

    uint32_t getType() const;
    void setUnit(uint32_t unit);
    uint32_t getUnit() const;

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
    template <class B>
        requires std::same_as<B, bool>
    void setBool(B v) {
        GetImpl()->setBool(v);
    }
    bool getBool() const;

    void setWString(const char16_t* text, int32_t length = -1);
    // Copies min(capacity, length) units, the zero only when the length is below the capacity;
    // *capacity becomes the length. 20021 for another type.
    void getWString(char16_t* buffer, uint32_t* capacity) const;
    // The variant's own text; null and length 0 for another type.
    const char16_t* getWStringPtr(uint32_t* length) const;
    void setString(const char* text, uint32_t length = WHOLE_TEXT);
    void getString(char* buffer, uint32_t* capacity) const;
    const char* getStringPtr(uint32_t* length) const;

    void setTechnicalPointRef(const DbTechnicalPointRefC& ref);
    DbTechnicalPointRefC getTechnicalPointRef() const;
    void setFeatureRef(const DbFeatureRefC& ref);
    DbFeatureRefC getFeatureRef() const;
    void setVectorRef(const DbVectorRefC& ref);
    DbVectorRefC getVectorRef() const;

    // Bytes of the stored form (type, unit, value), exact for every length.
    uint32_t getStreamSize() const;

    VariantC* GetImpl() const;
};

}  // namespace ODM
