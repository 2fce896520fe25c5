// Small persistent classes for tests: a value, a name and one untyped reference.
#pragma once

#include <cstdint>
#include <string>

#include "ODM_EntityTable.h"
#include "ODM_Object.h"
#include "ODM_Points.h"

namespace ODM::TEST {

class TestItemC : public d_ObjectC {
public:
    explicit TestItemC(uint32_t classId, int32_t value = 0) : d_ObjectC(classId), m_lValue(value) {
        ++s_iLive;
    }
    TestItemC(const TestItemC& o)
        : d_ObjectC(o), m_lValue(o.m_lValue), m_strName(o.m_strName), m_oRef(o.m_oRef) {
        ++s_iLive;
    }
    ~TestItemC() override {
        detach();
        --s_iLive;
    }
    d_ObjectC* clone() const override { return new TestItemC(*this); }
    void release() override { m_oRef.clear(); }
    void clearReferenceTo(const d_Ref_AnyC& r) override {
        if (!m_oRef.is_null() && m_oRef == r) m_oRef.clear();
    }

    void setValue(int32_t v) {
        mark_modified();
        m_lValue = v;
    }
    int32_t getValue() const { return m_lValue; }
    void setName(const std::string& n) {
        mark_modified();
        m_strName = n;
    }
    const std::string& getName() const { return m_strName; }

    static int s_iLive;  // objects alive, to see that everything dropped is freed

    int32_t m_lValue;
    std::string m_strName;
    d_Ref_AnyC m_oRef;
};

// One test class per class id, for the typed templates.
template <uint32_t CID>
class TestEntityC : public TestItemC {
public:
    static constexpr uint32_t CLASS_ID = CID;
    explicit TestEntityC(int32_t value = 0) : TestItemC(CID, value) {}
    TestEntityC(const TestEntityC& o) : TestItemC(o) {}
    d_ObjectC* clone() const override { return new TestEntityC(*this); }
};

// A storage-made GNSS container of the test storage (tells itself apart from a plain one).
class TestGpsContainerC : public GPSMeasDataContainerC {
public:
    explicit TestGpsContainerC(const SDI::GPSMeasDataImplC* data) : GPSMeasDataContainerC(data) {}
    TestGpsContainerC(const TestGpsContainerC&) = default;
    GPSMeasDataContainerC* clone() const override { return new TestGpsContainerC(*this); }
};

}  // namespace ODM::TEST

namespace ODM {
// A test class borrows the table row of its class id.
template <uint32_t CID>
struct EntityTraitsC<TEST::TestEntityC<CID>> : EntityRowTraitsC<CID> {};
}  // namespace ODM
