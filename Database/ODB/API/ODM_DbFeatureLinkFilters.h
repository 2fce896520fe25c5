// The kinds of the feature-result and feature-relation filter families. The three feature-
// result kinds are the storage's (in memory they pass nothing); the relation parent kind is
// tested on each relation read.
#pragma once

#include <cstdint>

#include "ODM_DbFilterBase.h"
#include "ODM_DbRefs.h"
#include "ODM_FeatureLinks.h"

namespace ODM {

// Results whose role name is byte for byte this one; empty: no condition. Over 16 bytes
// raises 20027 (a setter keeps the old name).
class DbFeatureResultRolenameFilterC final
    : public DbFilterT<DbFeatureResultRolenameFilterC, DbFeatureResultFilterC, FeatureResRolenameFilterC> {
public:
    using DbFilterT::DbFilterT;
    explicit DbFeatureResultRolenameFilterC(const char* roleName) { SetImpl(new FeatureResRolenameFilterC(roleName)); }
    void setRoleName(const char* roleName) { GetImpl()->setRoleName(roleName); }
    // Valid until the name changes or the filter goes.
    const char* getRoleName() const { return GetImpl()->getRoleName(); }
};

// Results whose status has every bit of the first mask and none of the second (0: no
// condition). The storage accepts the bits 0x3 only (20006 when the selection runs).
class DbFeatureResultStatusFilterC final
    : public DbFilterT<DbFeatureResultStatusFilterC, DbFeatureResultFilterC, FeatureResStatusFilterC> {
public:
    using DbFilterT::DbFilterT;
    DbFeatureResultStatusFilterC(uint16_t first, uint16_t second) { SetImpl(new FeatureResStatusFilterC(first, second)); }
    void setFirstMask(uint16_t mask) { GetImpl()->setFirstMask(mask); }
    void setSecondMask(uint16_t mask) { GetImpl()->setSecondMask(mask); }
    uint32_t getFirstMask() const { return GetImpl()->getFirstMask(); }
    uint32_t getSecondMask() const { return GetImpl()->getSecondMask(); }
};

// Results of the application (by primary key); a null reference: no condition.
class DbFeatureResultParentFilterC final
    : public DbFilterT<DbFeatureResultParentFilterC, DbFeatureResultFilterC, FeatureResParentFilterC> {
public:
    using DbFilterT::DbFilterT;
    explicit DbFeatureResultParentFilterC(const DbApplicationRefC& application) {
        SetImpl(new FeatureResParentFilterC(application.requireImpl()));
    }
    void setApplication(const DbApplicationRefC& application) { GetImpl()->setApplication(application.requireImpl()); }
    DbApplicationRefC getApplication() const {
        return DbApplicationRefC(new d_RefC<ApplicationC>(GetImpl()->getApplication()));
    }
};

// Relations whose first feature (side flag 1) or second feature (any other flag) is this
// one, compared by whole object id; a null reference passes the relations with none there.
class DbFeatureRelationParentFilterC final
    : public DbFilterT<DbFeatureRelationParentFilterC, DbFeatureRelationFilterC, FeatureRelationParentFilterC> {
public:
    using DbFilterT::DbFilterT;
    DbFeatureRelationParentFilterC(const DbFeatureRefC& feature, uint8_t compareFirst) {
        SetImpl(new FeatureRelationParentFilterC(feature.requireImpl(), compareFirst));
    }
    void setFeature(const DbFeatureRefC& feature) { GetImpl()->setFeature(feature.requireImpl()); }
    DbFeatureRefC getFeature() const { return DbFeatureRefC(new d_RefC<FeatureC>(GetImpl()->getFeature())); }
    void setCompareFirstFeature(uint8_t compareFirst) { GetImpl()->setEnd(compareFirst); }
    bool isCompareFirstFeature() const { return GetImpl()->getEnd() == 1; }
};

// The kinds of the two families, for registration: X(wrapper stem).
#define ODM_API_FEATURE_LINK_FILTERS(X) \
    X(FeatureResultRolename) X(FeatureResultStatus) X(FeatureResultParent) X(FeatureRelationParent)

}  // namespace ODM
