// The kinds of five small filter families: applications (type list, domain kinds), point
// results (role name, status, parent application), control-point pairs (status, parent
// transformation), projections (status) and free codes (time range, application).
//
// The application and point-result kinds are the storage's: it checks their values when the
// selection runs (more than 64 types 20012; a domain bit above 8 or a point-result status
// bit outside 0x3 20006) and in memory they pass nothing. The other kinds test each object
// read. Status kinds differ: a projection or point result needs every bit of the first mask,
// a control-point pair any one of them.
#pragma once

#include <cstdint>

#include "ODM_DbFilterKinds.h"
#include "ODM_Applications.h"
#include "ODM_Projection.h"
#include "ODM_Results.h"
#include "ODM_Transformations.h"

namespace ODM {

// Applications of the listed types (excluding: of none of them); an empty list restricts
// nothing. getApplType past the count raises 20031.
class DbApplTypeFilterC final : public DbFilterT<DbApplTypeFilterC, DbApplicationFilterC, ApplTypeFilterC> {
public:
    using DbFilterT::DbFilterT;
    DbApplTypeFilterC() { SetImpl(new ApplTypeFilterC()); }
    DbApplTypeFilterC(uint32_t type, bool excluding) { SetImpl(new ApplTypeFilterC(type, excluding ? 1 : 0)); }
    void addType(uint32_t type) { GetImpl()->addType(type); }
    uint32_t getApplTypeCount() const { return GetImpl()->getApplTypeCount(); }
    uint32_t getApplType(uint32_t index) const { return GetImpl()->getApplType(index); }
    void setExcluding(bool excluding) { GetImpl()->setModeFlag(excluding ? 1 : 0); }
    bool isExcluding() const { return GetImpl()->getModeFlag() != 0; }
    void clearApplTypes() { GetImpl()->clearTypes(); }
};

// Bits 1, 2, 4, 8 stand for the domain kinds 0 to 3; 0 or all four restrict nothing (all four
// with the flag: nothing passes).
ODM_API_VALUE_KIND(ApplDomainFilter, ApplDomainFilter, Application, DomainKindMask, DomainKinds, EXCLUDING)

// Point results whose role name is this one; over 16 bytes raises 20027 (a setter keeps the
// old name).
class DbPointResRolenameFilterC final
    : public DbFilterT<DbPointResRolenameFilterC, DbPointResultFilterC, PointResRolenameFilterC> {
public:
    using DbFilterT::DbFilterT;
    explicit DbPointResRolenameFilterC(const char* roleName) { SetImpl(new PointResRolenameFilterC(roleName)); }
    void setRoleName(const char* roleName) { GetImpl()->setRoleName(roleName); }
    // Valid until the name changes or the filter goes.
    const char* getRoleName() const { return GetImpl()->getRoleName(); }
};

ODM_API_MASK_PAIR_KIND(PointResStatusFilter, PointResult, uint16_t)
// The point results of the application (by primary key).
ODM_API_REF_KIND(PointResParentFilter, PointResParentFilter, PointResult, Application, Application)

ODM_API_MASK_PAIR_KIND(CtrlPntPairStatusFilter, ControlPointPair, uint8_t)
// The pairs of the transformation, compared by whole object id (database, class, key).
ODM_API_REF_KIND(CtrlPntPairParentFilter, CtrlPntPairParentFilter, ControlPointPair, Transformation, Transformation)

ODM_API_MASK_PAIR_KIND(PrjStatusFilter, Projection, uint8_t)

// Free codes whose time lies in [first, last], both ends included (defaults 0.0, 1.7e308).
class DbFreeCodeTimeRangeFilterC final
    : public DbFilterT<DbFreeCodeTimeRangeFilterC, DbFreeCodeFilterC, FreeCodeTimeRangeFilterC> {
public:
    using DbFilterT::DbFilterT;
    DbFreeCodeTimeRangeFilterC() { SetImpl(new FreeCodeTimeRangeFilterC()); }
    DbFreeCodeTimeRangeFilterC(double first, double last) { SetImpl(new FreeCodeTimeRangeFilterC(first, last)); }
    void setStartTime(double t) { GetImpl()->setFrom(t); }
    double getStartTime() const { return GetImpl()->getFrom(); }
    void setEndTime(double t) { GetImpl()->setTo(t); }
    double getEndTime() const { return GetImpl()->getTo(); }
};

// The free codes of the application (by primary key).
ODM_API_REF_KIND(FreeCodeApplicationFilter, FreeCodeApplicationFilter, FreeCode, Application, Application)

// The kinds, for registration: X(wrapper stem).
#define ODM_API_APPLICATION_FILTERS(X)                                                              \
    X(ApplType) X(ApplDomain) X(PointResRolename) X(PointResStatus) X(PointResParent)              \
    X(CtrlPntPairStatus) X(CtrlPntPairParent) X(PrjStatus) X(FreeCodeTimeRange) X(FreeCodeApplication)

}  // namespace ODM
