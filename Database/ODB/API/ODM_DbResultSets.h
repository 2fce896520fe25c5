// The result sets of the API: the point results and feature results of an application and
// the relations of a feature on one side, selected, counted and tested through the storage
// (ODM_DbSets.h). Deleting a set wrapper deletes its set: delete only sets you constructed,
// never one an application or a feature hands out.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "ODM_ApplicationResultSets.h"
#include "ODM_DbRefAny.h"
#include "ODM_DbSets.h"
#include "ODM_FeatureLinks.h"

namespace ODM {

class DbApplicationC;
class DbFeatureRelationIteratorC;
class DbFeatureRelationSortCriterionC;
class DbFeatureResultFilterC;
class DbFeatureResultIteratorC;
class DbFeatureResultSortCriterionC;
class DbPointResultFilterListC;
class DbPointResultIteratorC;
class DbPointResultSortCriterionC;

// Restricted by a point-result filter list.
class DbPointResultSetC final
    : public DbSetT<DbPointResultSetC, PointResultSetC, uint32_t, DbPointResultIteratorC,
                    DbPointResultSortCriterionC, DbPointResultFilterListC> {
public:
    static constexpr const char* SOURCE = "ODM_DbPointResultSet";
    using DbSetT::DbSetT;
    // Null: no implementation (every operation raises 20003).
    explicit DbPointResultSetC(DbApplicationC* application);
    DbApplicationC* getApplication() const;
};

// Restricted by one feature-result filter.
class DbFeatureResultSetC final
    : public DbSetT<DbFeatureResultSetC, FeatureResultSetC, int32_t, DbFeatureResultIteratorC,
                    DbFeatureResultSortCriterionC, DbFeatureResultFilterC> {
public:
    static constexpr const char* SOURCE = "ODM_DbFeatureResultSet";
    using DbSetT::DbSetT;
    // Null: no implementation (every operation raises 20003).
    explicit DbFeatureResultSetC(DbObjectC* parent);
    DbObjectC* getParent() const { return parent(); }
};

// Side true: the relations whose first feature is the parent; false: the second. Without a
// parent the set is empty and its parent null.
class DbFeatureRelationSetC final
    : public DbSetT<DbFeatureRelationSetC, FeatureRelationSetC, int32_t, DbFeatureRelationIteratorC,
                    DbFeatureRelationSortCriterionC> {
public:
    static constexpr const char* SOURCE = "ODM_DbFeatureRelationSet";
    using DbSetT::DbSetT;
    DbFeatureRelationSetC(DbObjectC* parent, bool parentIsFirst);
    void setParent(DbObjectC* parent) { GetImpl()->setOwner(parentImplOf(parent)); }
    void setParentIsFirst(bool first) { GetImpl()->setEnd(first ? 1 : 0); }
    bool getParentIsFirst() const { return GetImpl()->getEnd() == 1; }
    DbObjectC* getParent() const { return parent(); }
};

}  // namespace ODM
