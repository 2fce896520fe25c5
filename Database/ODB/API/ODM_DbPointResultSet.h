// The point results of one application, counted and tested through the storage.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "ODM_ApplicationResultSets.h"

namespace ODM {

class DbApplicationC;

// Deleting the wrapper deletes the set (the rule of API::BaseC): delete only sets you
// constructed, never the one an application hands out.
class DbPointResultSetC : public API::BaseC {
public:
    static constexpr const char* SOURCE = "ODM_DbPointResultSet";

    // Null: no implementation (every operation raises 20003).
    explicit DbPointResultSetC(DbApplicationC* application);
    explicit DbPointResultSetC(PointResultSetC* impl);
    DbPointResultSetC(const DbPointResultSetC&) = delete;
    DbPointResultSetC& operator=(const DbPointResultSetC&) = delete;
    ~DbPointResultSetC() override = default;

    // An application without open database: 0 and empty, nothing locked.
    uint32_t count() const;
    bool isEmpty() const;
    DbApplicationC* getApplication() const;

    PointResultSetC* GetImpl() const;
};

}  // namespace ODM
