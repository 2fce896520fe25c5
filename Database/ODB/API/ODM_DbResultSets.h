// The result sets of the API: the point results and feature results of an application and
// the relations of a feature on one side, counted and tested through the storage.
//
// Deleting a set wrapper deletes its set (the rule of API::BaseC): delete only sets you
// constructed, never one an application hands out.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "ODM_ApplicationResultSets.h"
#include "ODM_DbRefAny.h"
#include "ODM_FeatureLinks.h"

namespace ODM {

class DbApplicationC;
class DbObjectC;

// The wrapper of its parent object (made on first request, owned by the object); null for
// none or for a class without a wrapper.
DbObjectC* parentWrapperOf(d_ObjectC* parent);
// The object behind a parent wrapper; null for a null wrapper.
d_ObjectC* parentImplOf(DbObjectC* parent);

// The operations every set wrapper shares. Count is the count's public type. A set whose
// parent has no open database counts 0 and is empty; nothing is locked then.
template <class Self, class Impl, class Count>
class DbResultSetT : public API::BaseC {
public:
    explicit DbResultSetT(Impl* impl) : API::BaseC(impl) { ensureApiWrappersRegistered(); }
    DbResultSetT(const DbResultSetT&) = delete;
    DbResultSetT& operator=(const DbResultSetT&) = delete;

    Count count() const { return static_cast<Count>(GetImpl()->count()); }
    bool isEmpty() const { return GetImpl()->isEmpty(); }
    Impl* GetImpl() const { return checkedImpl<Impl>(impl, Self::SOURCE, __LINE__); }

protected:
    DbObjectC* parent() const { return parentWrapperOf(GetImpl()->getOwner()); }
};

class DbPointResultSetC final : public DbResultSetT<DbPointResultSetC, PointResultSetC, uint32_t> {
public:
    static constexpr const char* SOURCE = "ODM_DbPointResultSet";
    using DbResultSetT::DbResultSetT;
    // Null: no implementation (every operation raises 20003).
    explicit DbPointResultSetC(DbApplicationC* application);
    DbApplicationC* getApplication() const;
};

class DbFeatureResultSetC final : public DbResultSetT<DbFeatureResultSetC, FeatureResultSetC, int32_t> {
public:
    static constexpr const char* SOURCE = "ODM_DbFeatureResultSet";
    using DbResultSetT::DbResultSetT;
    // Null: no implementation (every operation raises 20003).
    explicit DbFeatureResultSetC(DbObjectC* parent);
    DbObjectC* getParent() const { return parent(); }
};

// Side true: the relations whose first feature is the parent; false: the second. Without a
// parent the set is empty and its parent null.
class DbFeatureRelationSetC final : public DbResultSetT<DbFeatureRelationSetC, FeatureRelationSetC, int32_t> {
public:
    static constexpr const char* SOURCE = "ODM_DbFeatureRelationSet";
    using DbResultSetT::DbResultSetT;
    DbFeatureRelationSetC(DbObjectC* parent, bool parentIsFirst);
    void setParent(DbObjectC* parent) { GetImpl()->setOwner(parentImplOf(parent)); }
    void setParentIsFirst(bool first) { GetImpl()->setEnd(first ? 1 : 0); }
    bool getParentIsFirst() const { return GetImpl()->getEnd() == 1; }
    DbObjectC* getParent() const { return parent(); }
};

}  // namespace ODM
