// The application type filter: the applications of the listed types (mode 1: of every
// other type). The storage evaluates it when an extent selects; in memory it passes nothing.
#pragma once

#include <cstdint>

#include "ODM_Applications.h"
#include "ODM_DbFilterBase.h"

namespace ODM {

class DbApplTypeFilterC final
    : public DbFilterT<DbApplTypeFilterC, DbApplicationFilterC, ApplTypeFilterC> {
public:
    using DbFilterT::DbFilterT;
    DbApplTypeFilterC() { SetImpl(new ApplTypeFilterC()); }
    DbApplTypeFilterC(uint32_t type, bool excluding) { SetImpl(new ApplTypeFilterC(type, excluding ? 1 : 0)); }
    void addType(uint32_t type) { GetImpl()->addType(type); }
    void clearTypes() { GetImpl()->clearTypes(); }
    // 0 when no type was added.
    uint32_t getTypeCount() const { return GetImpl()->getApplTypeCount(); }
    // 20031 at or past the count.
    uint32_t getType(uint32_t index) const { return GetImpl()->getApplType(index); }
    void setExcluding(bool excluding) { GetImpl()->setModeFlag(excluding ? 1 : 0); }
    bool isExcluding() const { return GetImpl()->getModeFlag() != 0; }
};

// The kinds, for registration: X(wrapper stem).
#define ODM_API_APPLICATION_FILTERS(X) X(ApplType)

}  // namespace ODM
