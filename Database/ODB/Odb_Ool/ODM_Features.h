// Features (class id 19): a line or area with its geometry (loaded from the storage on first
// request), display attributes, numbers and flags, a generic result of at most 4096 bytes, the
// code instances attached to it and its relations; and the eight feature filters.
#pragma once

#include <cstdint>
#include <vector>

#include "GMP_Geometry.h"
#include "ODM_Codes.h"
#include "ODM_Entity.h"
#include "ODM_FeatureLinks.h"
#include "ODM_GenericResultSlot.h"
#include "ODM_ParentFilter.h"
#include "ODM_Position.h"

namespace ODM {

// The feature's geometry: one counted reference while held. Copies follow the feature's copy
// rule (which shares the source's geometry), so a plain copy of the part holds none.
struct GeometryPartC {
    GMP::GeometryC* m_poGeometry = nullptr;
    GeometryPartC() = default;
    GeometryPartC(const GeometryPartC&) {}
    GeometryPartC& operator=(const GeometryPartC&) { return *this; }
    ~GeometryPartC() { release(); }
    // Holds the geometry with a reference of its own (null allowed) and lets the old one go.
    void hold(GMP::GeometryC* g);
    void release();
    bool operator==(const GeometryPartC& o) const { return m_poGeometry == o.m_poGeometry; }
};

#define ODM_FEATURE_ATTRS(A)                                                               \
    A(WTEXT, 16, m_wstrId, Id, {}, NONE, "", "")                                           \
    A(REF, ApplicationC, m_oApplication, Application, {}, NONE, "", "")                    \
    A(VAL, double, m_dFirstValue, FirstValue, 0.0, NONE, "", "")                           \
    A(VAL, double, m_dSecondValue, SecondValue, 0.0, NONE, "", "")                         \
    A(VAL, uint8_t, m_ucByteAttribute, ByteAttribute, 0, NONE, "", "")                     \
    A(HELD, GeometryPartC, m_oGeometry, Geometry, {}, NONE, "", "")                        \
    A(VAL, uint32_t, m_ulFirstKind, FirstKind, 0, NONE, "", "")                            \
    A(FLAGS, uint32_t, m_ulFlags, Flags, 0, NONE, "", "")                                  \
    A(VAL, DisplayAttributesC, m_oDisplayAttributes, DisplayAttributes, {}, NONE, "", "")  \
    A(HELD, GenericResultSlotC, m_oResult, Result, {}, NONE, "", "")                       \
    A(RO, uint32_t, m_ulFixedNumber, FixedNumber, 0, NONE, "", "")                         \
    A(VALNM, uint32_t, m_ulGeometryKey, GeometryKey, 0, NONE, "", "")                      \
    A(RO, uint8_t, m_ucGeometryPending, GeometryPending, 1, NONE, "", "")

ODM_ENTITY_ATTRIBUTES(FeatureC, ODM_FEATURE_ATTRS)

// A feature's generic result holds at most 4096 bytes.
class FeatureC : public EntityC<FeatureC, FeatureCAttrsT>, public GenericResultOwnerT<FeatureC, 4096> {
    ODM_ENTITY_FRAME_BASE(FeatureC)
    friend GenericResultOwnerT<FeatureC, 4096>;
    ODM_ENTITY_ACCESSORS(ODM_FEATURE_ATTRS)

public:
    static constexpr uint32_t MAX_ID_SIZE = 16;

    FeatureC() { bindResult(); }
    // Takes the set over; 20027 for an id over 16 units.
    FeatureC(const ObjectIdC& id, const char16_t* featureId, const d_RefC<ApplicationC>& application,
             double firstValue, double secondValue, uint8_t byteValue, uint32_t firstKind, uint32_t flags,
             const DisplayAttributesC& display, GenericResultC* result, uint32_t fixedNumber, uint32_t geometryKey);
    // Takes the source's geometry through getGeometry (a pending source loads it).
    FeatureC(const FeatureC& o);
    FeatureC(EntityCopyTagT t, const FrameT& o);
    FeatureC& operator=(const FeatureC& o);
    ~FeatureC() override;

    // The geometry with one reference for the caller, or null; a stored feature whose geometry
    // is pending loads it once (20047 without an active transaction).
    GMP::GeometryC* getGeometry();
    // Marks; holds the new geometry (null allowed); the geometry is no longer pending.
    void setGeometry(GMP::GeometryC* geometry);

    // Marks; 20020 for another set over 4096 bytes (then the caller keeps it); else takes it.
    void setGenericResult(GenericResultC* set);

    CodeInstanceSetC& getCodeInstanceSet() { return m_oCodes; }
    FeatureRelationSetC& getRelationsAsFirstFeature() { return m_oAsFirst; }
    FeatureRelationSetC& getRelationsAsSecondFeature() { return m_oAsSecond; }

    void release() override;
    void markClean() override;
    void prepareReferences() override;

private:
    void copyFrom(const FrameT& o);
    // Loads a pending geometry of a stored feature (the source of a copy too).
    static void loadIfPending(FrameT& feature);

    CodeInstanceSetC m_oCodes{this, CodeInstanceC::PARENT_FEATURE};
    FeatureRelationSetC m_oAsSecond{this, 0};
    FeatureRelationSetC m_oAsFirst{this, 1};
};

// ---------------------------------------------------------------------------------------
// Filters: 1201-1207 for the storage (false in memory), 1208 in memory (keys only)

class FeatureStatusFilterC : public TypedFilterC<FeatureC, 1201> {
public:
    FeatureStatusFilterC(uint32_t first = 0, uint32_t second = 0) : m_ulFirst(first), m_ulSecond(second) {}
    uint32_t getFirstMask() const { return m_ulFirst; }
    void setFirstMask(uint32_t m) { m_ulFirst = m; }
    uint32_t getSecondMask() const { return m_ulSecond; }
    void setSecondMask(uint32_t m) { m_ulSecond = m; }
    using FilterC<FeatureC>::meets_condition;
    bool meets_condition(const FeatureC*) const override { return false; }
    AnyFilterC* clone() const override { return new FeatureStatusFilterC(*this); }

private:
    uint32_t m_ulFirst, m_ulSecond;
};

ODM_STORAGE_VALUE_FILTER(FeatureGeometryTypeFilterC, FeatureC, 1202, GeometryTypeMask)

class FeatureTypeFilterC : public TypedFilterC<FeatureC, 1203> {
public:
    FeatureTypeFilterC() { m_vecTypes.reserve(4); }
    FeatureTypeFilterC(uint32_t type, uint8_t mode) : FeatureTypeFilterC() {
        m_vecTypes.push_back(type);
        m_ucMode = mode;
    }
    FeatureTypeFilterC(const FeatureTypeFilterC&) = default;
    void addFeatureType(uint32_t t) { m_vecTypes.push_back(t); }
    uint32_t getFeatureTypeCount() const { return static_cast<uint32_t>(m_vecTypes.size()); }
    uint32_t getFeatureType(uint32_t index) const;  // 20031 past the count
    void clearFeatureTypes() { m_vecTypes.clear(); }
    uint8_t getModeFlag() const { return m_ucMode; }
    void setModeFlag(uint8_t m) { m_ucMode = m; }
    using FilterC<FeatureC>::meets_condition;
    bool meets_condition(const FeatureC*) const override { return false; }
    AnyFilterC* clone() const override { return new FeatureTypeFilterC(*this); }

private:
    std::vector<uint32_t> m_vecTypes;
    uint8_t m_ucMode = 0;
};

class FeatureRectangleFilterC : public TypedFilterC<FeatureC, 1204> {
public:
    FeatureRectangleFilterC() = default;
    explicit FeatureRectangleFilterC(const RectangleC& r) : m_oRectangle(r) {}
    RectangleC getRectangle() const { return m_oRectangle; }
    void setRectangle(const RectangleC& r) { m_oRectangle = r; }
    // 1 for system kind 0 or 4, else 2 for reversed corners, else 0.
    uint32_t getRectangleKind() const;
    bool isSpatialFilter() const override { return true; }
    using FilterC<FeatureC>::meets_condition;
    bool meets_condition(const FeatureC*) const override { return false; }
    AnyFilterC* clone() const override { return new FeatureRectangleFilterC(*this); }

private:
    RectangleC m_oRectangle;
};

template <class X, uint32_t TYPE, class R>
class FeatureRefListFilterC : public TypedFilterC<FeatureC, TYPE> {
public:
    using FilterC<FeatureC>::meets_condition;
    bool meets_condition(const FeatureC*) const override { return false; }
    AnyFilterC* clone() const override { return new X(static_cast<const X&>(*this)); }

protected:
    FeatureRefListFilterC() = default;
    explicit FeatureRefListFilterC(const d_RefC<R>& r) { m_oRefs.add(r); }
    FeatureRefListFilterC(const FeatureRefListFilterC&) = default;
    RefListC<R, 19> m_oRefs;
};

class FeatureCodeGroupFilterC : public FeatureRefListFilterC<FeatureCodeGroupFilterC, 1205, CodeGroupC> {
public:
    FeatureCodeGroupFilterC() = default;
    explicit FeatureCodeGroupFilterC(const d_RefC<CodeGroupC>& g) : FeatureRefListFilterC(g) {}
    void appendCodeGroup(const d_RefC<CodeGroupC>& g) { m_oRefs.add(g); }
    uint32_t getCodeGroupCount() const { return m_oRefs.size(); }
    d_RefC<CodeGroupC> getCodeGroup(uint32_t index) const { return m_oRefs.at(index); }
    void clearCodeGroups() { m_oRefs.clear(); }
};

class FeatureCodeDescriptorFilterC
    : public FeatureRefListFilterC<FeatureCodeDescriptorFilterC, 1206, CodeDescriptorC> {
public:
    FeatureCodeDescriptorFilterC() = default;
    explicit FeatureCodeDescriptorFilterC(const d_RefC<CodeDescriptorC>& d) : FeatureRefListFilterC(d) {}
    void appendCodeDescriptor(const d_RefC<CodeDescriptorC>& d) { m_oRefs.add(d); }
    uint32_t getCodeDescriptorCount() const { return m_oRefs.size(); }
    d_RefC<CodeDescriptorC> getCodeDescriptor(uint32_t index) const { return m_oRefs.at(index); }
    void clearCodeDescriptors() { m_oRefs.clear(); }
};

// Not implemented: both constructors raise 20001.
class FeatureDistanceSortFilterC : public TypedFilterC<FeatureC, 1207> {
public:
    FeatureDistanceSortFilterC();
    FeatureDistanceSortFilterC(const CoordinateReferenceSystemC& crs, const CoordinatePointC& point);
    CoordinateReferenceSystemC getCoordinateReferenceSystem() const { return m_oCrs; }
    void setCoordinateReferenceSystem(const CoordinateReferenceSystemC& crs) { m_oCrs = crs; }
    CoordinatePointC getReferencePoint() const { return m_oPoint; }
    void setReferencePoint(const CoordinatePointC& p) { m_oPoint = p; }
    bool hasUndefinedSystem() const { return m_oCrs.getSystemKind() == 0 || m_oCrs.getSystemKind() == 4; }
    bool isSpatialFilter() const override { return true; }
    using FilterC<FeatureC>::meets_condition;
    bool meets_condition(const FeatureC*) const override { return false; }
    AnyFilterC* clone() const override { return new FeatureDistanceSortFilterC(*this); }

private:
    FeatureDistanceSortFilterC(const FeatureDistanceSortFilterC&) = default;
    CoordinateReferenceSystemC m_oCrs;
    CoordinatePointC m_oPoint;
};

// Keys only. Its wrapper registers itself as the owner: the getter creates none.
class FeatureApplicationFilterC : public TypedFilterC<FeatureC, 1208> {
public:
    explicit FeatureApplicationFilterC(const d_RefC<ApplicationC>& a = d_RefC<ApplicationC>()) : m_oApplication(a) {}
    FeatureApplicationFilterC(const FeatureApplicationFilterC&) = default;
    FeatureApplicationFilterC& operator=(const FeatureApplicationFilterC&) = default;
    d_RefC<ApplicationC> getApplication() const { return m_oApplication; }
    void setApplication(const d_RefC<ApplicationC>& a) { m_oApplication = a; }
    API::BaseC* GetApiObject() override { return owner; }
    using FilterC<FeatureC>::meets_condition;
    bool meets_condition(const FeatureC* feature) const override;
    AnyFilterC* clone() const override { return new FeatureApplicationFilterC(*this); }

private:
    d_RefC<ApplicationC> m_oApplication;
};

}  // namespace ODM
