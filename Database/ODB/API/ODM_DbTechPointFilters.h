// The thirteen kinds of the technical-point filter family. The storage evaluates them when
// an extent selects (in memory only the coordinate-system and application kinds test a
// point); a list of them is an AND. Point ids hold at most 16 units (20027 from the object
// layer, a setter keeping the old text); indexed getters raise 20031 past the count.
#pragma once

#include <cstdint>

#include "ODM_DbControlPoints.h"
#include "ODM_DbFilterBase.h"
#include "ODM_DbRefs.h"
#include "ODM_TechPointFilters.h"
#include "SDI_Position.h"

namespace ODM {

// The frame row of one kind: Db<Kind>C over the object layer's <Kind>C.
#define ODM_API_TECH_POINT_KIND(Kind) \
    class Db##Kind##C final : public DbFilterT<Db##Kind##C, DbTechnicalPointFilterC, Kind##C>

// Points whose id matches the text (pattern flag true: the store's pattern syntax; false:
// equal).
ODM_API_TECH_POINT_KIND(TechPointIdFilter) {
public:
    using DbFilterT::DbFilterT;
    DbTechPointIdFilterC() { SetImpl(new TechPointIdFilterC()); }
    DbTechPointIdFilterC(const char16_t* comparison, bool pattern) {
        SetImpl(new TechPointIdFilterC(comparison, pattern ? 1 : 0));
    }
    void setComparisonString(const char16_t* text) { GetImpl()->setComparisonString(text); }
    const char16_t* getComparisonString() const { return GetImpl()->getComparisonString(); }
    void setPatternComparison(bool pattern) { GetImpl()->setPatternFlag(pattern ? 1 : 0); }
    bool isPatternComparison() const { return GetImpl()->getPatternFlag() != 0; }
};

// Points whose status has every bit of the first mask and none of the second. Without a
// status filter the storage hides points with status bit 1.
ODM_API_TECH_POINT_KIND(TechPointStatusFilter) {
public:
    using DbFilterT::DbFilterT;
    DbTechPointStatusFilterC(uint32_t first, uint32_t second) { SetImpl(new TechPointStatusFilterC(first, second)); }
    void setFirstMask(uint32_t m) { GetImpl()->setFirstMask(m); }
    uint32_t getFirstMask() const { return GetImpl()->getFirstMask(); }
    void setSecondMask(uint32_t m) { GetImpl()->setSecondMask(m); }
    uint32_t getSecondMask() const { return GetImpl()->getSecondMask(); }
};

// Points of the classes whose bits are set (bits 1 to 128: classes 50, 15, 20, ... 45).
ODM_API_TECH_POINT_KIND(TechPointCoordinateClassFilter) {
public:
    using DbFilterT::DbFilterT;
    explicit DbTechPointCoordinateClassFilterC(uint32_t mask) { SetImpl(new TechPointCoordinateClassFilterC(mask)); }
    // A literal mask (the converter passes 0) is a mask, not a null implementation.
    explicit DbTechPointCoordinateClassFilterC(int mask) : DbTechPointCoordinateClassFilterC(static_cast<uint32_t>(mask)) {}
    void setCoordinateClassMask(uint32_t m) { GetImpl()->setCoordinateClassMask(m); }
    uint32_t getCoordinateClassMask() const { return GetImpl()->getCoordinateClassMask(); }
};

// Per point id, the determination of the highest class.
ODM_API_TECH_POINT_KIND(TechPointMainPointFilter) {
public:
    using DbFilterT::DbFilterT;
    DbTechPointMainPointFilterC() { SetImpl(new TechPointMainPointFilterC()); }
};

// Points whose id lies in [first, last]; the range constructor checks the first id first.
ODM_API_TECH_POINT_KIND(TechPointIdRangeFilter) {
public:
    using DbFilterT::DbFilterT;
    DbTechPointIdRangeFilterC() { SetImpl(new TechPointIdRangeFilterC()); }
    DbTechPointIdRangeFilterC(const char16_t* first, const char16_t* last) {
        SetImpl(new TechPointIdRangeFilterC(first, last));
    }
    void setStartPointId(const char16_t* id) { GetImpl()->setStartPointId(id); }
    const char16_t* getStartPointId() const { return GetImpl()->getStartPointId(); }
    void setEndPointId(const char16_t* id) { GetImpl()->setEndPointId(id); }
    const char16_t* getEndPointId() const { return GetImpl()->getEndPointId(); }
};

// Points in the reference system, each of its three kinds compared unless declared any.
ODM_API_TECH_POINT_KIND(TechPointCoordinateSystemFilter) {
public:
    using DbFilterT::DbFilterT;
    DbTechPointCoordinateSystemFilterC() { SetImpl(new TechPointCoordinateSystemFilterC()); }
    DbTechPointCoordinateSystemFilterC(SDI::CoordinateReferenceSystemC crs, bool anyHeight, bool anyDatum,
                                       bool anySystem) {
        SetImpl(new TechPointCoordinateSystemFilterC(sdiValueOf(crs), anyHeight, anyDatum, anySystem));
    }
    void setCoordinateReferenceSystem(SDI::CoordinateReferenceSystemC crs) { GetImpl()->setReferenceSystem(sdiValueOf(crs)); }
    SDI::CoordinateReferenceSystemC getCoordinateReferenceSystem() const {
        return SDI::CoordinateReferenceSystemC(GetImpl()->getReferenceSystem());
    }
    void setAnyHeightKind(bool any) { GetImpl()->setIgnoreHeightKind(any); }
    bool isAnyHeightKind() const { return GetImpl()->getIgnoreHeightKind() != 0; }
    void setAnyDatumKind(bool any) { GetImpl()->setIgnoreDatumKind(any); }
    bool isAnyDatumKind() const { return GetImpl()->getIgnoreDatumKind() != 0; }
    void setAnySystemKind(bool any) { GetImpl()->setIgnoreSystemKind(any); }
    bool isAnySystemKind() const { return GetImpl()->getIgnoreSystemKind() != 0; }
};

// Points whose time lies in [first, last] (defaults 0.0 and 1.7e308).
ODM_API_TECH_POINT_KIND(TechPointTimeRangeFilter) {
public:
    using DbFilterT::DbFilterT;
    DbTechPointTimeRangeFilterC() { SetImpl(new TechPointTimeRangeFilterC()); }
    DbTechPointTimeRangeFilterC(double first, double last) { SetImpl(new TechPointTimeRangeFilterC(first, last)); }
    void setStartTime(double t) { GetImpl()->setFrom(t); }
    double getStartTime() const { return GetImpl()->getFrom(); }
    void setEndTime(double t) { GetImpl()->setTo(t); }
    double getEndTime() const { return GetImpl()->getTo(); }
};

// Points the application produced (by key).
ODM_API_TECH_POINT_KIND(TechPointApplicationFilter) {
public:
    using DbFilterT::DbFilterT;
    DbTechPointApplicationFilterC() { SetImpl(new TechPointApplicationFilterC()); }
    explicit DbTechPointApplicationFilterC(const DbApplicationRefC& application) {
        SetImpl(new TechPointApplicationFilterC(application.requireImpl()));
    }
    void setApplication(const DbApplicationRefC& application) { GetImpl()->setApplication(application.requireImpl()); }
    DbApplicationRefC getApplication() const {
        return DbApplicationRefC(new d_RefC<ApplicationC>(GetImpl()->getApplication()));
    }
};

// Points with a code of one of the groups / descriptors (no check for doubles).
#define ODM_API_TECH_POINT_REF_LIST_KIND(Kind, Stem)                                                \
    ODM_API_TECH_POINT_KIND(Kind) {                                                                 \
    public:                                                                                         \
        using DbFilterT::DbFilterT;                                                                 \
        Db##Kind##C() { SetImpl(new Kind##C()); }                                                   \
        explicit Db##Kind##C(const Db##Stem##RefC& ref) { SetImpl(new Kind##C(ref.requireImpl())); } \
        void add##Stem(const Db##Stem##RefC& ref) { GetImpl()->add##Stem(ref.requireImpl()); }       \
        uint32_t get##Stem##Count() const { return static_cast<uint32_t>(GetImpl()->getCount()); }  \
        Db##Stem##RefC get##Stem(uint32_t index) const {                                            \
            return Db##Stem##RefC(new d_RefC<Stem##C>(GetImpl()->get##Stem(index)));                \
        }                                                                                           \
        void clear##Stem##s() { GetImpl()->clear(); }                                               \
    };
ODM_API_TECH_POINT_REF_LIST_KIND(TechPointCodeGroupFilter, CodeGroup)
ODM_API_TECH_POINT_REF_LIST_KIND(TechPointCodeDescriptorFilter, CodeDescriptor)
#undef ODM_API_TECH_POINT_REF_LIST_KIND

// Points inside the main rectangle, or inside one of up to three added ones (bounds
// included; class 50 never inside). A spatial kind.
ODM_API_TECH_POINT_KIND(TechPointRectangleFilter) {
public:
    using DbFilterT::DbFilterT;
    DbTechPointRectangleFilterC() { SetImpl(new TechPointRectangleFilterC()); }
    explicit DbTechPointRectangleFilterC(const SDI::RectangleC& main) { SetImpl(new TechPointRectangleFilterC(sdiValueOf(main))); }
    void setRectangle(const SDI::RectangleC& r) { GetImpl()->setRectangle(sdiValueOf(r)); }
    SDI::RectangleC getRectangle() const { return SDI::RectangleC(GetImpl()->getRectangle()); }
    // 0 added, 1 when three are held (nothing added).
    uint32_t addRectangle(const SDI::RectangleC& r) { return GetImpl()->addRectangle(sdiValueOf(r)); }
    // 0 copied, 2 index not below the count, 3 null out.
    uint32_t getAddedRectangle(uint32_t index, SDI::RectangleC* out) const {
        return GetImpl()->getAdditionalRectangle(index, out ? out->GetImpl() : nullptr);
    }
    uint32_t getAddedRectangleCount() const { return GetImpl()->getAdditionalRectangleCount(); }
    void clearAddedRectangles() { GetImpl()->clearAdditionalRectangles(); }
    // 1 a rectangle in use has system kind 0 or 4, else 2 one has a minimum above its
    // maximum, else 0 (in use: the added ones when there are any, else the main one).
    uint32_t checkRectangles() const { return GetImpl()->validate(); }
};

// Orders by distance from the reference point (a spatial kind).
ODM_API_TECH_POINT_KIND(TechPointDistanceSortFilter) {
public:
    using DbFilterT::DbFilterT;
    DbTechPointDistanceSortFilterC() { SetImpl(new TechPointDistanceSortFilterC()); }
    DbTechPointDistanceSortFilterC(const SDI::CoordinateReferenceSystemC& crs, const SDI::CoordinatePointC& point) {
        SetImpl(new TechPointDistanceSortFilterC(sdiValueOf(crs), sdiValueOf(point)));
    }
    void setCoordinateReferenceSystem(const SDI::CoordinateReferenceSystemC& crs) {
        GetImpl()->setReferenceSystem(sdiValueOf(crs));
    }
    void setReferencePoint(const SDI::CoordinatePointC& p) { GetImpl()->setReferencePoint(sdiValueOf(p)); }
    SDI::CoordinateReferenceSystemC getCoordinateReferenceSystem() const {
        return SDI::CoordinateReferenceSystemC(GetImpl()->getReferenceSystem());
    }
    SDI::CoordinatePointC getReferencePoint() const { return SDI::CoordinatePointC(GetImpl()->getReferencePoint()); }
    bool hasUndefinedSystem() const { return GetImpl()->hasInappropriateReferenceSystem(); }
};

// Points measured with an instrument of one of the groups (excluding: of none of them).
ODM_API_TECH_POINT_KIND(TechPointInstrumentGroupFilter) {
public:
    using DbFilterT::DbFilterT;
    DbTechPointInstrumentGroupFilterC() { SetImpl(new TechPointInstrumentGroupFilterC()); }
    DbTechPointInstrumentGroupFilterC(uint32_t group, bool excluding) {
        SetImpl(new TechPointInstrumentGroupFilterC(group, excluding ? 1 : 0));
    }
    void addInstrumentGroup(uint32_t g) { GetImpl()->addInstrumentGroup(g); }
    uint32_t getInstrumentGroupCount() const { return static_cast<uint32_t>(GetImpl()->getInstrumentGroupCount()); }
    uint32_t getInstrumentGroup(uint32_t index) const { return GetImpl()->getInstrumentGroup(index); }
    void setExcluding(bool excluding) { GetImpl()->setMode(excluding ? 1 : 0); }
    bool isExcluding() const { return GetImpl()->getMode() != 0; }
    void clearInstrumentGroups() { GetImpl()->clearInstrumentGroups(); }
};

#undef ODM_API_TECH_POINT_KIND

// The kinds, for registration: X(wrapper stem).
#define ODM_API_TECH_POINT_FILTERS(X)                                                          \
    X(TechPointId) X(TechPointStatus) X(TechPointCoordinateClass) X(TechPointMainPoint)        \
    X(TechPointIdRange) X(TechPointCoordinateSystem) X(TechPointTimeRange)                     \
    X(TechPointApplication) X(TechPointCodeGroup) X(TechPointCodeDescriptor)                   \
    X(TechPointRectangle) X(TechPointDistanceSort) X(TechPointInstrumentGroup)

}  // namespace ODM
