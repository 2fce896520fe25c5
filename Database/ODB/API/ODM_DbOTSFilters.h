// The kinds of the total-station measurement and transformation filter families. The
// measurement status and target-point kinds are the storage's; the measurement parent and
// both transformation kinds test each object in memory.
#pragma once

#include <cstdint>

#include "ODM_DbFilterBase.h"
#include "ODM_DbRefs.h"
#include "ODM_OTS.h"
#include "ODM_Transformations.h"

namespace ODM {

// Measurements whose status has every bit of the first mask and none of the second.
class DbOTSMeasStatusFilterC final
    : public DbFilterT<DbOTSMeasStatusFilterC, DbOTSMeasurementFilterC, OTSMeasStatusFilterC> {
public:
    using DbFilterT::DbFilterT;
    DbOTSMeasStatusFilterC(uint32_t first, uint32_t second) { SetImpl(new OTSMeasStatusFilterC(first, second)); }
    void setFirstMask(uint32_t m) { GetImpl()->setFirstMask(m); }
    uint32_t getFirstMask() const { return GetImpl()->getFirstMask(); }
    void setSecondMask(uint32_t m) { GetImpl()->setSecondMask(m); }
    uint32_t getSecondMask() const { return GetImpl()->getSecondMask(); }
};

// Measurements of the target point (by key); null: no condition.
class DbOTSMeasTechPointFilterC final
    : public DbFilterT<DbOTSMeasTechPointFilterC, DbOTSMeasurementFilterC, OTSMeasTechPointFilterC> {
public:
    using DbFilterT::DbFilterT;
    explicit DbOTSMeasTechPointFilterC(const DbTechnicalPointRefC& point) {
        SetImpl(new OTSMeasTechPointFilterC(point.requireImpl()));
    }
    void setTechnicalPoint(const DbTechnicalPointRefC& point) { GetImpl()->setTechnicalPoint(point.requireImpl()); }
    DbTechnicalPointRefC getTechnicalPoint() const {
        return DbTechnicalPointRefC(new d_RefC<TechnicalPointC>(GetImpl()->getTechnicalPoint()));
    }
};

// Measurements of the application; a reference to another class raises 20005 (a setter keeps
// the old one, a constructor makes no filter).
class DbOTSMeasParentFilterC final
    : public DbFilterT<DbOTSMeasParentFilterC, DbOTSMeasurementFilterC, OTSMeasParentFilterC> {
public:
    using DbFilterT::DbFilterT;
    explicit DbOTSMeasParentFilterC(const DbRefAnyC& application) {
        SetImpl(new OTSMeasParentFilterC(*application.GetImpl()));
    }
    void setApplication(const DbRefAnyC& application) { GetImpl()->setParent(*application.GetImpl()); }
    DbRefAnyC getApplication() const { return DbRefAnyC(new d_Ref_AnyC(GetImpl()->getParent())); }
};

// Transformations whose status has every bit of the first mask and none of the second; the
// masks are bytes.
class DbTrfStatusFilterC final : public DbFilterT<DbTrfStatusFilterC, DbTransformationFilterC, TrfStatusFilterC> {
public:
    using DbFilterT::DbFilterT;
    DbTrfStatusFilterC(uint8_t first, uint8_t second) { SetImpl(new TrfStatusFilterC(first, second)); }
    void setFirstMask(uint8_t m) { GetImpl()->setFirstMask(m); }
    uint32_t getFirstMask() const { return GetImpl()->getFirstMask(); }
    void setSecondMask(uint8_t m) { GetImpl()->setSecondMask(m); }
    uint32_t getSecondMask() const { return GetImpl()->getSecondMask(); }
};

// Transformations of the listed kinds (excluding: of the others). An empty list delivers
// nothing, or everything when excluding; doubles are kept.
class DbTrfKindFilterC final : public DbFilterT<DbTrfKindFilterC, DbTransformationFilterC, TrfKindFilterC> {
public:
    using DbFilterT::DbFilterT;
    DbTrfKindFilterC() { SetImpl(new TrfKindFilterC()); }
    DbTrfKindFilterC(uint32_t kind, bool excluding) { SetImpl(new TrfKindFilterC(kind, excluding ? 1 : 0)); }
    void addTransformationKind(uint32_t kind) { GetImpl()->addKind(kind); }
    uint32_t getTransformationKindCount() const { return static_cast<uint32_t>(GetImpl()->getKindCount()); }
    uint32_t getTransformationKind(uint32_t index) const { return GetImpl()->getKind(index); }
    void setExcluding(bool excluding) { GetImpl()->setMode(excluding ? 1 : 0); }
    bool isExcluding() const { return GetImpl()->getMode() != 0; }
    void clearTransformationKinds() { GetImpl()->clearKinds(); }
};

// The kinds, for registration: X(wrapper stem).
#define ODM_API_OTS_TRF_FILTERS(X) X(OTSMeasStatus) X(OTSMeasTechPoint) X(OTSMeasParent) X(TrfStatus) X(TrfKind)

}  // namespace ODM
