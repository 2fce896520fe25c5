// DbDatabaseEventC: what a database observer is told after a commit or checkpoint (one event
// per new, modified and deleted object) and when the database is destroyed (kind 4).
//
// Lifetimes: the object layer's event, the counts it points to and the wrapper it makes on
// request exist only while the observer's notify runs. A copy made with the copy constructor
// keeps the same database, object and counts pointers, which dangle once notify returns: an
// observer that keeps information copies the values, not the event.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "ODM_Database.h"

namespace ODM {

class DbDatabaseC;
class DbObjectC;

class DbDatabaseEventC : public API::BaseC {
public:
    static constexpr const char* SOURCE = "ODM_DbDatabaseEvent";

    // Every field 0 or null.
    DbDatabaseEventC();
    explicit DbDatabaseEventC(DatabaseEventC* impl);
    // The other's eight fields; 20003 when the other has no event.
    DbDatabaseEventC(const DbDatabaseEventC& other);
    DbDatabaseEventC& operator=(const DbDatabaseEventC& other);
    ~DbDatabaseEventC() override = default;

    // 1 new, 2 modified, 3 deleted object, 4 database destroyed.
    uint32_t getKind() const;
    // Bit 0 the notification's first event, bit 1 its last.
    uint32_t getFlags() const;
    // The database's wrapper; during kind 4 one that dies with the database.
    DbDatabaseC* getDatabase() const;
    uint32_t getClassId() const;
    uint32_t getKey() const;
    // The new or modified object's wrapper (it belongs to the object), or null.
    DbObjectC* getObject() const;
    // Kinds 2 and 3: the object the transaction held before the change (the before-image), or
    // null.
    DbObjectC* getRelatedObject() const;
    // New, modified, deleted and total of the notification; null for kind 4.
    const uint32_t* getCounts() const;

    DatabaseEventC* GetImpl() const;
};

}  // namespace ODM
