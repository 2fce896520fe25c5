// DbDatabaseC: one database opened on a connection's storage, its job object, sizes,
// storage parameters, observers and the record store's file layout.
//
// A database is not copied or assigned: a copy would share the handle, connection and
// storage, and destroying it would close the other's database (copy and assignment raise
// 20001, self-assignment does nothing). Storage errors reach the caller unchanged.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "ODM_Database.h"
#include "ODM_DbRefs.h"

namespace ODM {

class DbConnectionC;
class DbDatabaseInfoC;
class DbRefAnyC;

class DbDatabaseC : public API::BaseC {
public:
    static constexpr const char* SOURCE = "ODM_DbDatabase";

    DbDatabaseC();
    explicit DbDatabaseC(const char* name);
    explicit DbDatabaseC(d_DatabaseC* impl);
    // Not supported: 20001.
    DbDatabaseC(const DbDatabaseC& other);
    // 20001 unless other is this database.
    DbDatabaseC& operator=(const DbDatabaseC& other);
    ~DbDatabaseC() override = default;

    // 0x4000003.
    static uint32_t getVersion();

    // Null does nothing; 20034 when the connection serves another database.
    void setConnection(DbConnectionC* connection);
    // The attached connection's wrapper, or null.
    DbConnectionC* getConnection() const;

    void open(const char* name, int32_t accessStatus);
    void open(const DbDatabaseInfoC& info, int32_t accessStatus);
    void close();
    // Whether the database is open; 20003 without implementation.
    bool isOpen() const;
    void closeAllProjectFiles();
    // Not supported: 20001.
    void set_object_name(const DbRefAnyC& object, const char* name);

    // The object registered as "JOB"; a null reference when there is none. 20005 when it is
    // of another class.
    DbJobRefC getJob();
    int32_t getSize();
    int32_t getTransformationSetSize(const DbTransformationSetRefC& set);

    // Observers are called with every commit's events and when the database is destroyed.
    bool addObserver(DatabaseObserverI* observer);
    bool removeObserver(DatabaseObserverI* observer);
    uint32_t getObserverCount() const;
    bool getObserver(uint32_t index, DatabaseObserverI** out) const;

    void setParameter(const char16_t* name, const char16_t* value);
    const char16_t* getParameter(const char16_t* name);
    // 20038 without storage; null or 0 when the storage has no database open.
    const char* getName();
    uint32_t getStorageHandle();

    // Bit 0 set: the record store's sub-folder layout flag := 0, else 1; bit 1 the same for
    // its flat layout flag. Both are process-wide and start at 1.
    static void setFileLayout(uint8_t mask);
    static uint8_t getFileLayout();

    d_DatabaseC* GetImpl() const;

private:
    d_DatabaseC* withStorage() const;  // 20038 without storage
};

// The object-layer database of a create given the database wrapper.
d_DatabaseC* databaseImplOf(DbDatabaseC& database);

}  // namespace ODM
