// Generic results: DbGenericResultC over one ODM::GenericResultC (typed values by key), and
// the accessors that attach to a result and read or write through it, with the point
// annotations of a technical point's "TPGenRes" result.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "ODM_DbVariant.h"
#include "ODM_GenericResult.h"

namespace ODM {

class DbGenericResultC : public API::BaseC {
public:
    static constexpr const char* SOURCE = "ODM_DbGenericResult";
    static constexpr uint32_t MAX_KEY_NAME_SIZE = GenericResultC::MAX_KEY_NAME_SIZE;

    DbGenericResultC(const DbGenericResultC& other);
    DbGenericResultC(const char* resultType, uint32_t maxSize);
    explicit DbGenericResultC(GenericResultC* impl);
    ~DbGenericResultC() override = default;

    // Into a result that a record owns, the owner stays linked and is told of the change.
    DbGenericResultC& operator=(const DbGenericResultC& other);

    // 20016 empty key, 20027 over 16 bytes, 20017 leading underscore, 20019 reference of
    // another database, 20020 over the limit; a failed store changes nothing.
    void setVariant(const char* key, const DbVariantC& value);
    void setReservedVariant(const char* key, const DbVariantC& value);
    bool getVariant(const char* key, DbVariantC& value) const;
    // key: a buffer of at least MAX_KEY_NAME_SIZE + 1 bytes.
    bool getFirstVariant(char* key, DbVariantC& value);
    bool getNextVariant(char* key, DbVariantC& value);
    void writeToStream(OutStreamC& out) const;
    void readFromStream(InStreamC& in);
    const char* getResultType() const;
    uint32_t getSize() const;
    uint32_t getMaxSize() const;
    uint32_t getEntrySize(const char* key, const DbVariantC& value) const;

    GenericResultC* GetImpl() const;
};

class DbApplicationC;
class DbOTSMeasurementC;
class DbPointResultC;
class DbTechnicalPointC;

class DbGenericResultAccessorC : public API::BaseC {
public:
    static constexpr const char* SOURCE = "ODM_DbGenericResultAccessor";

    explicit DbGenericResultAccessorC(DbGenericResultC* result = nullptr);
    explicit DbGenericResultAccessorC(GenericResultAccessorC* impl);
    DbGenericResultAccessorC(const DbGenericResultAccessorC& other);
    ~DbGenericResultAccessorC() override = default;

    // The result type an attach gives a record's new result: "" here.
    virtual const char* getResultTypeName() const { return ""; }
    virtual void reserved() {}

    // Attaches a new empty result (type "", limit 15000) that the caller takes with
    // releaseGenericResult; the result attached before is dropped, not deleted.
    void createGenericResult();
    void attach(DbGenericResultC* result);
    // The record's result (the application's first or second), created first with this
    // accessor's result type when the record has none; it stays the record's.
    void attach(const DbTechnicalPointC& point);
    void attach(const DbApplicationC& application);
    void attachSecond(const DbApplicationC& application);
    void attach(const DbPointResultC& result);
    void attach(const DbOTSMeasurementC& measurement);
    DbGenericResultC* releaseGenericResult();
    DbGenericResultC* getGenericResult() const;

    // Each needs an attached result: 20003 otherwise.
    void setVariant(const char* key, const DbVariantC& value);
    bool getVariant(const char* key, DbVariantC& value) const;
    bool getFirstVariant(char* key, DbVariantC& value);
    bool getNextVariant(char* key, DbVariantC& value);
    uint32_t getSize() const;
    uint32_t getMaxSize() const;
    uint32_t getEntrySize(const char* key, const DbVariantC& value) const;

    DbGenericResultAccessorC& operator=(const DbGenericResultAccessorC& other);
    GenericResultAccessorC* GetImpl() const;

protected:
    GenericResultC* attached(const char* file) const;
};

class DbTechnicalPointGenResultAccessorC : public DbGenericResultAccessorC {
public:
    static constexpr uint32_t ANNOTATION_COUNT = 20;
    static constexpr uint32_t MAX_ANNOTATION_SIZE = 128;

    explicit DbTechnicalPointGenResultAccessorC(DbGenericResultC* result = nullptr)
        : DbGenericResultAccessorC(result) {}
    const char* getResultTypeName() const override { return "TPGenRes"; }
    void reserved() override {}

    // 0 stored, 3 index of 20 or more, 4 text over 128 units (checked before anything).
    uint32_t SetPointAnnotation(uint32_t index, const char16_t* text, uint32_t value);
    // 0 found, 1 absent (or a stored entry that is no annotation text), 2 null buffer,
    // 3 index of 20 or more. buffer: at least 129 units.
    uint32_t GetPointAnnotation(uint32_t index, char16_t* buffer, uint32_t* value) const;
    // The number of "_an<digits>" keys; the highest number read goes to *highest.
    uint32_t GetPointAnnotationCount(uint32_t* highest) const;
};

}  // namespace ODM
