// The eight kinds of the feature filter family. The storage evaluates all but the
// application kind, which tests each delivered feature in memory (by key). Unlike points,
// features get no default status criterion.
#pragma once

#include <cstdint>

#include "ODM_DbControlPoints.h"
#include "ODM_DbFilterBase.h"
#include "ODM_DbRefs.h"
#include "ODM_Features.h"
#include "SDI_Position.h"

namespace ODM {

class DbFeatureC;

#define ODM_API_FEATURE_KIND(Kind) \
    class Db##Kind##C : public DbFilterT<Db##Kind##C, DbFeatureFilterC, Kind##C>

// Features whose status has every bit of the first mask and none of the second.
ODM_API_FEATURE_KIND(FeatureStatusFilter) {
public:
    using DbFilterT::DbFilterT;
    DbFeatureStatusFilterC(uint32_t first, uint32_t second) { SetImpl(new FeatureStatusFilterC(first, second)); }
    void setFirstMask(uint32_t m) { GetImpl()->setFirstMask(m); }
    uint32_t getFirstMask() const { return GetImpl()->getFirstMask(); }
    void setSecondMask(uint32_t m) { GetImpl()->setSecondMask(m); }
    uint32_t getSecondMask() const { return GetImpl()->getSecondMask(); }
};

// Features whose geometry type is one of the mask's codes (excluding: none of them); 0: all.
ODM_API_FEATURE_KIND(FeatureGeometryTypeFilter) {
public:
    using DbFilterT::DbFilterT;
    DbFeatureGeometryTypeFilterC(uint32_t mask, bool excluding) {
        SetImpl(new FeatureGeometryTypeFilterC(mask, excluding ? 1 : 0));
    }
    void setGeometryTypeMask(uint32_t m) { GetImpl()->setGeometryTypeMask(m); }
    uint32_t getGeometryTypeMask() const { return GetImpl()->getGeometryTypeMask(); }
    void setExcluding(bool excluding) { GetImpl()->setModeFlag(excluding ? 1 : 0); }
    bool isExcluding() const { return GetImpl()->getModeFlag() != 0; }
};

// Features whose type is one of the values (excluding: none of them); empty: all.
ODM_API_FEATURE_KIND(FeatureTypeFilter) {
public:
    using DbFilterT::DbFilterT;
    DbFeatureTypeFilterC() { SetImpl(new FeatureTypeFilterC()); }
    DbFeatureTypeFilterC(uint32_t type, bool excluding) { SetImpl(new FeatureTypeFilterC(type, excluding ? 1 : 0)); }
    void addFeatureType(uint32_t t) { GetImpl()->addFeatureType(t); }
    uint32_t getFeatureTypeCount() const { return GetImpl()->getFeatureTypeCount(); }
    uint32_t getFeatureType(uint32_t index) const { return GetImpl()->getFeatureType(index); }
    void setExcluding(bool excluding) { GetImpl()->setModeFlag(excluding ? 1 : 0); }
    bool isExcluding() const { return GetImpl()->getModeFlag() != 0; }
    void clearFeatureTypes() { GetImpl()->clearFeatureTypes(); }
};

// Features in the rectangle (a spatial kind; no added rectangles).
ODM_API_FEATURE_KIND(FeatureRectangleFilter) {
public:
    using DbFilterT::DbFilterT;
    DbFeatureRectangleFilterC() { SetImpl(new FeatureRectangleFilterC()); }
    explicit DbFeatureRectangleFilterC(const SDI::RectangleC& r) { SetImpl(new FeatureRectangleFilterC(sdiValueOf(r))); }
    void setRectangle(const SDI::RectangleC& r) { GetImpl()->setRectangle(sdiValueOf(r)); }
    SDI::RectangleC getRectangle() const { return SDI::RectangleC(GetImpl()->getRectangle()); }
    // 1 system kind 0 or 4, else 2 a minimum above its maximum, else 0.
    uint32_t checkRectangle() const { return GetImpl()->getRectangleKind(); }
};

// Features with a code of one of the groups / descriptors.
#define ODM_API_FEATURE_REF_LIST_KIND(Kind, Stem)                                                    \
    ODM_API_FEATURE_KIND(Kind) {                                                                     \
    public:                                                                                          \
        using DbFilterT::DbFilterT;                                                                  \
        Db##Kind##C() { SetImpl(new Kind##C()); }                                                    \
        explicit Db##Kind##C(const Db##Stem##RefC& ref) { SetImpl(new Kind##C(ref.requireImpl())); } \
        void add##Stem(const Db##Stem##RefC& ref) { GetImpl()->append##Stem(ref.requireImpl()); }    \
        uint32_t get##Stem##Count() const { return GetImpl()->get##Stem##Count(); }                  \
        Db##Stem##RefC get##Stem(uint32_t index) const {                                             \
            return Db##Stem##RefC(new d_RefC<Stem##C>(GetImpl()->get##Stem(index)));                 \
        }                                                                                            \
        void clear##Stem##s() { GetImpl()->clear##Stem##s(); }                                       \
    };
ODM_API_FEATURE_REF_LIST_KIND(FeatureCodeGroupFilter, CodeGroup)
ODM_API_FEATURE_REF_LIST_KIND(FeatureCodeDescriptorFilter, CodeDescriptor)
#undef ODM_API_FEATURE_REF_LIST_KIND

// Not available: both constructors raise 20001 (no wrapper results).
ODM_API_FEATURE_KIND(FeatureDistanceSortFilter) {
public:
    using DbFilterT::DbFilterT;
    DbFeatureDistanceSortFilterC() { SetImpl(new FeatureDistanceSortFilterC()); }
    DbFeatureDistanceSortFilterC(const SDI::CoordinateReferenceSystemC& crs, const SDI::CoordinatePointC& point) {
        SetImpl(new FeatureDistanceSortFilterC(sdiValueOf(crs), sdiValueOf(point)));
    }
    void setCoordinateReferenceSystem(const SDI::CoordinateReferenceSystemC& crs) {
        GetImpl()->setCoordinateReferenceSystem(sdiValueOf(crs));
    }
    void setReferencePoint(const SDI::CoordinatePointC& p) { GetImpl()->setReferencePoint(sdiValueOf(p)); }
    SDI::CoordinateReferenceSystemC getCoordinateReferenceSystem() const {
        return SDI::CoordinateReferenceSystemC(GetImpl()->getCoordinateReferenceSystem());
    }
    SDI::CoordinatePointC getReferencePoint() const { return SDI::CoordinatePointC(GetImpl()->getReferencePoint()); }
    bool hasUndefinedSystem() const { return GetImpl()->hasUndefinedSystem(); }
};

// Features of the application (by key), tested in memory; no copy constructor.
ODM_API_FEATURE_KIND(FeatureApplicationFilter) {
public:
    using DbFilterT::DbFilterT;
    DbFeatureApplicationFilterC() { SetImpl(new FeatureApplicationFilterC()); }
    explicit DbFeatureApplicationFilterC(DbApplicationRefC application) {
        SetImpl(new FeatureApplicationFilterC(application.requireImpl()));
    }
    DbFeatureApplicationFilterC(const DbFeatureApplicationFilterC&) = delete;
    DbFeatureApplicationFilterC& operator=(const DbFeatureApplicationFilterC&) = default;
    void setApplication(const DbApplicationRefC& application) { GetImpl()->setApplication(application.requireImpl()); }
    DbApplicationRefC getApplication() const {
        return DbApplicationRefC(new d_RefC<ApplicationC>(GetImpl()->getApplication()));
    }
    // False for null; else the object layer's answer for the feature.
    virtual bool meets_condition(const DbFeatureC* feature) const;
};

#undef ODM_API_FEATURE_KIND

// The kinds registered by type id: X(wrapper stem). The application kind's filter hands out
// the wrapper that made it, never a new one.
#define ODM_API_FEATURE_FILTERS(X)                                                      \
    X(FeatureStatus) X(FeatureGeometryType) X(FeatureType) X(FeatureRectangle)          \
    X(FeatureCodeGroup) X(FeatureCodeDescriptor) X(FeatureDistanceSort)

}  // namespace ODM
