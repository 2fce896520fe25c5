// Generic results: a named set of variants stored as one binary block.
//
// Block (little-endian): version u8 (1), result-type length u16 and bytes, entry count u16,
// then per entry in key order (bytes compared unsigned) the key as u16 length and bytes and
// the variant's stream form. The current size is always 5 + type length + the sum of
// (2 + key length + variant stream size); a change that would exceed the maximum size is
// refused. Keys have 1 to 16 bytes; keys starting with "_" are internal.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Bss_Hal/API_Base.h"
#include "ODM_ObjectId.h"
#include "ODM_Stream.h"
#include "ODM_Variant_EXP.h"

namespace ODM {

class GenericResultC;

class GenericResultObserverI {
public:
    enum EventT : uint32_t { ABOUT_TO_CHANGE = 0, DESTROYED = 1 };
    virtual ~GenericResultObserverI() = default;
    virtual void notifyGenericResult(uint32_t event, GenericResultC* set) = 0;
};

class GenericResultC : public API::ImplObjectC {
public:
    static constexpr uint32_t MAX_KEY_NAME_SIZE = 16;
    static constexpr uint32_t DEFAULT_MAX_SIZE = 15000;
    static constexpr uint8_t BLOB_VERSION = 1;

    explicit GenericResultC(const char* resultType = nullptr, uint32_t maxSize = DEFAULT_MAX_SIZE);
    GenericResultC(const GenericResultC& o);
    GenericResultC& operator=(const GenericResultC& o);
    ~GenericResultC() override;
    API::BaseC* GetApiObject() override;

    void setVariant(const char* key, const VariantC& value);
    void setVariantInternal(const char* key, const VariantC& value);
    bool getVariant(const char* key, VariantC& value) const;
    // The key buffer holds at least MAX_KEY_NAME_SIZE + 1 bytes.
    bool getFirstVariant(char* key, VariantC& value);
    bool getNextVariant(char* key, VariantC& value);
    const char* getResultType() const { return m_strResultType.c_str(); }
    uint32_t getCurrentSize() const { return m_ulCurrentSize; }
    uint32_t getMaxSize() const { return m_ulMaxSize; }
    static uint32_t getEntrySize(const char* key, const VariantC& value);
    size_t getEntryCount() const { return m_mapEntries.size(); }

    void writeBlob(OutStreamC& out) const;
    void readBlob(InStreamC& in);
    bool isEqual(const GenericResultC& o) const;
    void setDbHandle(DbHandleC* handle) { m_oHandle.reset(handle); }
    DbHandleC* peekDbHandle() const { return m_oHandle.get(); }
    void refreshReferences(const ObjectIdC&) {}

    void setObserver(GenericResultObserverI* observer) { m_poObserver = observer; }
    GenericResultObserverI* getObserver() const { return m_poObserver; }
    bool ownerTold() const { return m_ucOwnerTold != 0; }
    void resetOwnerTold() { m_ucOwnerTold = 0; }

private:
    struct KeyLessT {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    using MapT = std::map<std::string, VariantC, KeyLessT>;
    uint32_t computeSize() const;

    MapT m_mapEntries;
    MapT::iterator m_itCursor;
    bool m_bCursorValid = false;
    std::string m_strResultType;
    DbHandleHoldC m_oHandle;
    uint8_t m_ucVersion = BLOB_VERSION;
    GenericResultObserverI* m_poObserver = nullptr;
    uint8_t m_ucOwnerTold = 0;
    uint32_t m_ulMaxSize;
    uint32_t m_ulCurrentSize;
};

class GenericResultAccessorC : public API::ImplObjectC {
public:
    explicit GenericResultAccessorC(GenericResultC* set = nullptr) : m_poSet(set) {}
    ~GenericResultAccessorC() override { m_poSet = nullptr; }
    virtual const char* getExpectedResultType() const { return ""; }
    virtual void reserved() {}

    void attach(GenericResultC* set, const char* expectedType);
    GenericResultC* createResult();
    GenericResultC* detach();
    GenericResultC* getAttached() const { return m_poSet; }

    void setVariant(const char* key, const VariantC& value);
    bool getVariant(const char* key, VariantC& value) const;
    bool getFirstVariant(char* key, VariantC& value);
    bool getNextVariant(char* key, VariantC& value);
    uint32_t getCurrentSize() const;
    uint32_t getMaxSize() const;
    uint32_t getEntrySize(const char* key, const VariantC& value) const;

private:
    GenericResultC* requireSet() const;
    GenericResultC* m_poSet;
};

class ScanBlobAccessorC {
public:
    ScanBlobAccessorC() : m_oSet(nullptr, GenericResultC::DEFAULT_MAX_SIZE) {}
    explicit ScanBlobAccessorC(const GenericResultC& set) : m_oSet(set) {}
    ScanBlobAccessorC(const ScanBlobAccessorC& o) : m_oSet(o.m_oSet) {}
    ScanBlobAccessorC& operator=(const ScanBlobAccessorC& o) {
        m_oSet = o.m_oSet;
        return *this;
    }
    virtual ~ScanBlobAccessorC() = default;
    void setDisplay(bool display);
    bool getDisplay(bool& display) const;
    const GenericResultC& getSet() const { return m_oSet; }

private:
    GenericResultC m_oSet;
};

}  // namespace ODM
