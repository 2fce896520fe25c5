// Scans (class id 33) and scan definitions (34).
//
// A scan keeps its scan value and, in its own generic result, the value's display flag under
// "Display"; a definition keeps its area (one of the four scan definition kinds) and every
// property of the area in its own generic result, so that the whole definition travels in
// the record's block. Each keeps a working copy of its set that mirrors it.
//
// Guarantees: writing an area either replaces area, type and set together or, when the new
// set cannot be built (a point key over 16 bytes, the set's 15,000 bytes), raises and leaves
// all three as they were; a written set holds the new area's properties and points only.
#pragma once

#include <cstdint>
#include <memory>

#include "ODM_Entity.h"
#include "ODM_GenericResult.h"
#include "ODM_Images.h"
#include "ODM_ParentFilter.h"
#include "SDI_Scan.h"

namespace ODM {

// ---------------------------------------------------------------------------------------
// Parts held by value

// A generic result of 15,000 bytes with an empty result type, observed by its owner. Copies
// take the entries, never the observer; assignment keeps the observer it had.
struct ObservedSetC {
    GenericResultC m_oSet{nullptr, GenericResultC::DEFAULT_MAX_SIZE};

    ObservedSetC() = default;
    ObservedSetC(const ObservedSetC& o) : m_oSet(o.m_oSet) { m_oSet.setObserver(nullptr); }
    ObservedSetC& operator=(const ObservedSetC& o) {
        assign(o.m_oSet);
        return *this;
    }
    ~ObservedSetC() { m_oSet.setObserver(nullptr); }
    // Takes the entries of the set without telling the observer, which stays.
    void assign(const GenericResultC& set);
    void release() { assign(GenericResultC(nullptr, GenericResultC::DEFAULT_MAX_SIZE)); }
    bool operator==(const ObservedSetC& o) const { return m_oSet.isEqual(o.m_oSet); }
};

// The properties of a scan definition in a generic result, by key.
#define ODM_SCAN_PROPERTIES(P)                                                        \
    P(AngleResHz, double, VT_DOUBLE, true, AreaValue1)                                \
    P(AngleResV, double, VT_DOUBLE, true, AreaValue2)                                 \
    P(ScanDir, uint32_t, VT_ULONG, true, AreaCode1)                                   \
    P(DistFilterStatus, uint32_t, VT_ULONG, false, Code1)                             \
    P(MinFilterDist, double, VT_DOUBLE, false, Value1)                                \
    P(MaxFilterDist, double, VT_DOUBLE, false, Value2)                                \
    P(ObjectDist, double, VT_DOUBLE, false, Value3)                                   \
    P(ScanRate, uint32_t, VT_ULONG, false, Code2)                                     \
    P(ScanMode, uint32_t, VT_ULONG, true, AreaCode2)                                  \
    P(ScanVel, double, VT_DOUBLE, true, AreaValue3)                                   \
    P(PointReduction, uint16_t, VT_USHORT, true, AreaFlag)

class ScanDefinitionBlobAccessorC {
public:
    static constexpr const char* POINT_HZ = "ScanDefPtHz_";
    static constexpr const char* POINT_V = "ScanDefPtV_";
    static constexpr const char* POINT_DISTANCE = "ScanDefPtDis_";

    ScanDefinitionBlobAccessorC() = default;
    explicit ScanDefinitionBlobAccessorC(const GenericResultC& set) : m_oSet(set) { m_oSet.setObserver(nullptr); }
    ScanDefinitionBlobAccessorC(const ScanDefinitionBlobAccessorC& o) : m_oSet(o.m_oSet) {}
    ScanDefinitionBlobAccessorC& operator=(const ScanDefinitionBlobAccessorC& o) {
        m_oSet = o.m_oSet;
        return *this;
    }
    virtual ~ScanDefinitionBlobAccessorC() = default;

#define ODM_SCAN_PROPERTY_ACCESS(name, type, tag, areaOnly, field) \
    void set##name(type v);                                        \
    bool get##name(type& v) const;
    ODM_SCAN_PROPERTIES(ODM_SCAN_PROPERTY_ACCESS)
#undef ODM_SCAN_PROPERTY_ACCESS

    // Three keys per point, n from 0.
    void setPoints(const SDI::ScanDefPointListT& points);
    // The points up to the first n that misses one of its keys; true when one was read.
    bool getPoints(SDI::ScanDefPointListT& points) const;

    const GenericResultC& getSet() const { return m_oSet; }
    GenericResultC& getSet() { return m_oSet; }
    void setSet(const GenericResultC& set) {
        m_oSet = set;
        m_oSet.setObserver(nullptr);
    }
    void release() { m_oSet = GenericResultC(nullptr, GenericResultC::DEFAULT_MAX_SIZE); }
    bool operator==(const ScanDefinitionBlobAccessorC& o) const { return m_oSet.isEqual(o.m_oSet); }

    // Whether a key is one of the table's or a point key.
    static bool isDefinitionKey(const char* key);

private:
    GenericResultC m_oSet{nullptr, GenericResultC::DEFAULT_MAX_SIZE};
};

// The working copy of a scan's set.
struct ScanWorkingCopyC {
    ScanBlobAccessorC m_oAccessor;
    void release() { m_oAccessor = ScanBlobAccessorC(); }
    bool operator==(const ScanWorkingCopyC& o) const { return m_oAccessor.getSet().isEqual(o.m_oAccessor.getSet()); }
};

// The owned area of a definition: one of the four kinds, or none.
class OwnedAreaC {
public:
    OwnedAreaC() : m_poArea(makeDefault(SDI::ScanDefinitionImplC::TYPE_RECTANGULAR_AREA)) {}
    OwnedAreaC(const OwnedAreaC& o) : m_poArea(copyOf(o.m_poArea.get())) {}
    OwnedAreaC& operator=(const OwnedAreaC& o) {
        if (this != &o) m_poArea.reset(copyOf(o.m_poArea.get()));
        return *this;
    }
    SDI::ScanDefinitionImplC* get() const { return m_poArea.get(); }
    void reset(SDI::ScanDefinitionImplC* area = nullptr) { m_poArea.reset(area); }
    SDI::ScanDefinitionImplC* release_() { return m_poArea.release(); }
    void release() { m_poArea.reset(); }
    bool operator==(const OwnedAreaC& o) const {
        return m_poArea && o.m_poArea && m_poArea->IsEqual(*o.m_poArea);
    }

    // A default definition value of the type (1 to 4), null for any other.
    static SDI::ScanDefinitionImplC* makeDefault(uint32_t type);
    // A copy in the class its own type names, null for none or another type.
    static SDI::ScanDefinitionImplC* copyOf(const SDI::ScanDefinitionImplC* area);
    static SDI::ScanAreaImplC* asArea(SDI::ScanDefinitionImplC* area);

private:
    std::unique_ptr<SDI::ScanDefinitionImplC> m_poArea;
};

// ---------------------------------------------------------------------------------------
// Scans

#define ODM_SCAN_ATTRS(A)                                                                    \
    A(REF, ImgPanoramaC, m_oImgPanorama, ImgPanorama, {}, NONE, "", "")                      \
    A(REF, ImgImageC, m_oImage, Image, {}, NONE, "", "")                                     \
    A(REF, OTSInstrumentSetupC, m_oOTSInstrumentSetup, OTSInstrumentSetup, {}, NONE, "", "") \
    A(REF, ScanDefinitionC, m_oScanDefinition, ScanDefinition, {}, NONE, "", "")             \
    A(RO, SDI::ScanC, m_oScan, Scan, {}, NONE, "", "")                                       \
    A(HELD, ScanWorkingCopyC, m_oWorking, Working, {}, NONE, "", "")                         \
    A(VAL, uint32_t, m_ulFirstValue, FirstValue, 0, NONE, "", "")                            \
    A(HELD, ObservedSetC, m_oSet, Set, {}, NONE, "", "")

ODM_ENTITY_ATTRIBUTES(ScanC, ODM_SCAN_ATTRS)

class ScanC : public EntityC<ScanC, ScanCAttrsT>, public GenericResultObserverI {
    ODM_ENTITY_FRAME_BASE(ScanC)
    ODM_ENTITY_ACCESSORS(ODM_SCAN_ATTRS)

public:
    static constexpr const char* DISPLAY_KEY = "Display";

    ScanC() { bindSet(); }
    ScanC(const ScanC& o);
    ScanC(EntityCopyTagT t, const FrameT& o);
    ScanC(const ObjectIdC& id, const d_RefC<ImgPanoramaC>& panorama, const d_RefC<ImgImageC>& image,
          const d_RefC<OTSInstrumentSetupC>& setup, const d_RefC<ScanDefinitionC>& definition,
          const SDI::ScanC& scan, uint32_t firstValue, const GenericResultC* set);
    ScanC& operator=(const ScanC& o);
    ~ScanC() override;

    // Marks, takes the value, keeps its display flag in the set.
    void setScan(const SDI::ScanC& scan);
    // The own set (never null); changes to it reach the scan.
    GenericResultC* getGenericResult() { return &m_a.m_oSet.m_oSet; }
    void setGenericResult(const GenericResultC& set);
    // The four references when asked, then the scan values.
    bool isEqual(const ScanC& o, bool withReferences) const;

    void release() override;
    void notifyGenericResult(uint32_t event, GenericResultC* set) override;

private:
    void bindSet() { m_a.m_oSet.m_oSet.setObserver(this); }
    // The working copy becomes a copy of the set; "Display" there sets the value's flag.
    void takeDisplayBack();
};

// ---------------------------------------------------------------------------------------
// Scan definitions

#define ODM_SCAN_DEFINITION_ATTRS(A)                                                      \
    A(RO, uint32_t, m_ulDefinitionType, DefinitionType, 1, NONE, "", "")                  \
    A(VAL, uint32_t, m_ulFirstValue, FirstValue, 0, NONE, "", "")                         \
    A(VAL, uint32_t, m_ulSecondValue, SecondValue, 0, NONE, "", "")                       \
    A(HELD, ObservedSetC, m_oSet, Set, {}, NONE, "", "")                                  \
    A(HELD, OwnedAreaC, m_oArea, Area, {}, NONE, "", "")                                  \
    A(HELD, ScanDefinitionBlobAccessorC, m_oWorking, Working, {}, NONE, "", "")

ODM_ENTITY_ATTRIBUTES(ScanDefinitionC, ODM_SCAN_DEFINITION_ATTRS)

class ScanDefinitionC : public EntityC<ScanDefinitionC, ScanDefinitionCAttrsT>, public GenericResultObserverI {
    ODM_ENTITY_FRAME_BASE(ScanDefinitionC)
    ODM_ENTITY_ACCESSORS(ODM_SCAN_DEFINITION_ATTRS)

public:
    ScanDefinitionC() { bindSet(); }
    ScanDefinitionC(const ScanDefinitionC& o);
    ScanDefinitionC(EntityCopyTagT t, const FrameT& o);
    ScanDefinitionC(const ObjectIdC& id, uint32_t type, uint32_t firstValue, double maxFilterDist,
                    double minFilterDist, double objectDist, uint32_t secondValue,
                    const GenericResultC* set);
    ScanDefinitionC& operator=(const ScanDefinitionC& o);
    ~ScanDefinitionC() override;

    // Marks, stores the type, replaces the area by the default of the type (none outside
    // 1 to 4); the set stays.
    void setDefinitionType(uint32_t type);
    // 0.0 without an area or for a point list.
    double getMaxFilterDist() const;
    double getMinFilterDist() const;
    double getObjectDist() const;
    // Mark, build the default area when there is none, store into an area only.
    void setMaxFilterDist(double v);
    void setMinFilterDist(double v);
    void setObjectDist(double v);

    SDI::ScanDefinitionImplC* getScanDefinition() const { return m_a.m_oArea.get(); }
    // Marks; a value of one of the four kinds becomes the area (its type the definition's)
    // and is written into the set; none, or another type, leaves no area.
    void setScanDefinition(const SDI::ScanDefinitionImplC* definition);
    GenericResultC* getGenericResult() { return &m_a.m_oSet.m_oSet; }
    void setGenericResult(const GenericResultC& set);
    // False when either has no area; else the areas' equality.
    bool isEqual(const ScanDefinitionC& o, bool withReferences) const;

    void notifyGenericResult(uint32_t event, GenericResultC* set) override;

private:
    void bindSet() { m_a.m_oSet.m_oSet.setObserver(this); }
    void afterCopy();
    void ensureArea();
    // The working copy becomes a copy of the set, and the area takes its properties and points.
    void readArea();
    void setDistance(void (SDI::ScanDefinitionImplC::*set)(double), double v);
    double getDistance(double (SDI::ScanDefinitionImplC::*get)() const) const;
};

// ---------------------------------------------------------------------------------------
// Filters (storage only)

ODM_STORAGE_VALUE_FILTER(ScanDefinitionFilterC, ScanC, 1601, ScanDefinitionKey)
ODM_STORAGE_VALUE_FILTER(InstrumentSetupFilterC, ScanC, 1602, InstrumentSetupKey)
ODM_STORAGE_VALUE_FILTER(ScanStateFilterC, ScanC, 1603, ScanState)
ODM_STORAGE_VALUE_FILTER(ScanDefinitionTypeFilterC, ScanDefinitionC, 1701, ScanDefinitionType)

}  // namespace ODM
