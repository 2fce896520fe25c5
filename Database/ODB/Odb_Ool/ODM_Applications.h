// Applications (class id 3): one run of an application program, with its two sets of result
// values, the instrument and set-up it used and the result sets of what it produced; and the
// application filters.
#pragma once

#include <cstdint>
#include <vector>

#include "ODM_ApplicationResultSets.h"
#include "ODM_StorageHook.h"
#include "ODM_Entity.h"
#include "ODM_FeatureLinks.h"
#include "ODM_GenericResultSlot.h"
#include "ODM_OTS.h"
#include "ODM_ParentFilter.h"
#include "ODM_Results.h"

namespace ODM {

class AllIteratorC;

#define ODM_APPLICATION_ATTRS(A)                                                             \
    A(WTEXT, 32, m_wstrApplId, ApplId, {}, NONE, "", "")                                     \
    A(VAL, uint32_t, m_ulApplNumber, ApplNumber, 0, NONE, "", "")                            \
    A(VAL, uint32_t, m_ulDomainKind, DomainKind, 0, NONE, "", "")                            \
    A(RO, uint32_t, m_ulApplType, ApplType, 0, NONE, "", "")                                 \
    A(FLAGS, uint32_t, m_ulStatus, Status, 0, NONE, "", "")                                  \
    A(FLAGS, uint32_t, m_ulFlags, Flags, 0, NONE, "", "")                                    \
    A(VAL, double, m_dTime, Time, 0.0, NONE, "", "")                                         \
    A(VAL, double, m_dSecondTime, SecondTime, 0.0, NONE, "", "")                             \
    A(HELD, GenericResultSlotC, m_oResult, Result, {}, NONE, "", "")                         \
    A(HELD, GenericResultSlotC, m_oSecondResult, SecondResult, {}, NONE, "", "")             \
    A(REF, InstrumentInfoC, m_oInstrumentInfo, InstrumentInfo, {}, NONE, "", "")             \
    A(REF, OTSInstrumentSetupC, m_oSetup, OTSInstrumentSetup, {}, NONE, "", "")

ODM_ENTITY_ATTRIBUTES(ApplicationC, ODM_APPLICATION_ATTRS)

class ApplicationC : public EntityC<ApplicationC, ApplicationCAttrsT>, public GenericResultObserverI {
    ODM_ENTITY_FRAME_BASE(ApplicationC)
    ODM_ENTITY_ACCESSORS(ODM_APPLICATION_ATTRS)

public:
    static constexpr uint32_t FIRST_SETTABLE_TYPE = 15000;
    static constexpr uint32_t TYPE_LIMIT = 65536;

    ApplicationC() { bindResults(); }
    // 20051 for a type of 65536 or more.
    ApplicationC(uint32_t domainKind, uint32_t applType);
    // 20027 for an id over 32 units, then 20051 for the type.
    ApplicationC(const char16_t* applId, uint32_t domainKind, uint32_t applType);
    // The result sets are the copy's own; the generic results are deep copies.
    ApplicationC(const ApplicationC& o) : FrameT(o) { afterCopy(); }
    ApplicationC(EntityCopyTagT t, const FrameT& o) : FrameT(t, o) { afterCopy(); }
    // Takes both sets over (freed when it raises); 20027 for an id over 32 units; the type
    // is not checked.
    ApplicationC(const ObjectIdC& id, const char16_t* applId, uint32_t applNumber, uint32_t domainKind,
                 uint32_t applType, uint32_t status, uint32_t flags, double time, double secondTime,
                 GenericResultC* result, GenericResultC* secondResult, const d_RefC<InstrumentInfoC>& instrumentInfo,
                 const d_RefC<OTSInstrumentSetupC>& setup);
    // Copies the attributes and copies of the other's sets, without marking and without a
    // database check of the references; the result sets stay.
    ApplicationC& operator=(const ApplicationC& o);

    // 20051 when the current type is a fixed one (1 to 14999) or the new type is not in
    // 15000..65535; both checked before marking.
    void setApplType(uint32_t applType);

    GenericResultC* getGenericResult(const char* resultType) { return m_a.m_oResult.getOrCreate(resultType); }
    GenericResultC* peekGenericResult() const { return m_a.m_oResult.peek(); }
    void setGenericResult(GenericResultC* set) { m_a.m_oResult.set(set); }
    GenericResultC* getSecondGenericResult(const char* resultType) {
        return m_a.m_oSecondResult.getOrCreate(resultType);
    }
    GenericResultC* peekSecondGenericResult() const { return m_a.m_oSecondResult.peek(); }
    void setSecondGenericResult(GenericResultC* set) { m_a.m_oSecondResult.set(set); }
    // The second set first.
    void releaseGenericResults() {
        m_a.m_oSecondResult.release();
        m_a.m_oResult.release();
    }
    void notifyGenericResult(uint32_t event, GenericResultC* set) override;

    PointResultSetC& getPointResultSet() { return m_oPointResults; }
    FeatureResultSetC& getFeatureResultSet() { return m_oFeatureResults; }
    OTSMeasurementSetC& getOTSMeasurementSet() { return m_oMeasurements; }
    // False without a database handle or key; otherwise whether the storage counts a child.
    bool hasPointResults() const;
    bool hasFeatureResults() const;
    bool hasOTSMeasurements() const;
    // Prepares and starts an all-objects iterator over this application: database id 0 (the
    // iterator then raises 20033) without a database or with a closed one.
    void initAllIterator(AllIteratorC& iterator, uint32_t kindMask, StorageHookI* hook = nullptr);

    // Not symmetric: the other's generic results are looked at only where this one holds one.
    bool isEqual(const ApplicationC& o, bool withReferences) const;

    void release() override;
    void markClean() override;
    void prepareReferences() override;

private:
    void bindResults() {
        m_a.m_oResult.bind(this, this);
        m_a.m_oSecondResult.bind(this, this);
    }
    void afterCopy();
    template <class Child, class Filter>
    bool hasChildren() const;

    PointResultSetC m_oPointResults{this};
    FeatureResultSetC m_oFeatureResults{this};
    OTSMeasurementSetC m_oMeasurements{this};
};

// ---------------------------------------------------------------------------------------
// Application filters (for the storage: false in memory)

class ApplTypeFilterC : public TypedFilterC<ApplicationC, 101> {
public:
    ApplTypeFilterC() { m_vecTypes.reserve(4); }
    ApplTypeFilterC(uint32_t type, uint8_t mode) : ApplTypeFilterC() {
        m_vecTypes.push_back(type);
        m_ucMode = mode;
    }
    ApplTypeFilterC(const ApplTypeFilterC&) = default;
    ApplTypeFilterC& operator=(const ApplTypeFilterC&) = default;
    void addType(uint32_t type) { m_vecTypes.push_back(type); }
    void clearTypes() { m_vecTypes.clear(); }
    uint32_t getApplTypeCount() const { return static_cast<uint32_t>(m_vecTypes.size()); }
    uint32_t getApplType(uint32_t index) const;  // 20031 at or past the count
    uint8_t getModeFlag() const { return m_ucMode; }
    void setModeFlag(uint8_t m) { m_ucMode = m; }
    using FilterC<ApplicationC>::meets_condition;
    bool meets_condition(const ApplicationC*) const override { return false; }
    AnyFilterC* clone() const override { return new ApplTypeFilterC(*this); }

private:
    std::vector<uint32_t> m_vecTypes;
    uint8_t m_ucMode = 0;
};

// Bit k of the mask selects domain kind k (0 to 3).
ODM_STORAGE_VALUE_FILTER(ApplDomainFilterC, ApplicationC, 102, DomainKinds)

}  // namespace ODM
