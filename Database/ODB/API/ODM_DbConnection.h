// DbConnectionC: selects a storage by name and connects it to an address (the folder of job
// databases); a database attaches itself to it with DbDatabaseC::setConnection.
//
// The connection owns its storage, which is why it cannot be copied or assigned: two
// connections would delete one storage (copy and assignment raise 20001, self-assignment does
// nothing). Storage errors reach the caller unchanged; the wrapper adds no text of its own.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "ODM_Database.h"

namespace ODM {

class DbDatabaseInfoC;

class DbConnectionC : public API::BaseC {
public:
    static constexpr const char* SOURCE = "ODM_DbConnection";

    DbConnectionC();
    explicit DbConnectionC(ConnectionC* impl);
    DbConnectionC(const DbConnectionC&) = delete;
    // 20001 unless other is this connection.
    DbConnectionC& operator=(const DbConnectionC& other);
    ~DbConnectionC() override = default;

    // Null or "" selects "Vorla_StoreKS7"; false when no factory has the name.
    bool selectStorage(const char* storageName);
    // 20032 without a selected factory, 20035 when a storage exists; 0 on success.
    uint32_t connect(const char* address);
    void disconnect();
    uint32_t& getStorageVersion(uint32_t& version);

    // `name` is a buffer of at least 65 bytes: the storage shortens the name in it where
    // needed and appends "_" and a time stamp "%m%d_%H%M%S". 20003 for null.
    void makeUniqueDatabaseName(char* name);
    void copyCodeList(const char* source, const char* sourceFolder, const char* target,
                      const char* targetFolder);
    void copyCodeList(const DbDatabaseInfoC& source, const char* sourceFolder,
                      const DbDatabaseInfoC& target, const char* targetFolder);
    void createDatabase(const char* name);
    void createDatabase(const DbDatabaseInfoC& info);
    void removeDatabase(const char* name);
    void removeDatabase(const DbDatabaseInfoC& info);
    bool isDatabaseOpen(const char* name);
    // With createDefault, an empty folder gets the database "Default" and is asked again.
    bool getFirstDatabaseInfo(DbDatabaseInfoC& info, bool createDefault);
    bool getNextDatabaseInfo(DbDatabaseInfoC& info);
    void releaseProjectFiles(uint8_t flag);
    int32_t getDatabaseSize(const char* name);
    int32_t getCodeListSize(const char* name);
    // Walks the first files of a database (kind 1) with a job-file enumerator on a second,
    // temporary connection to the same folder with the same storage: true when the database
    // has a file. 20038 when not connected; the enumerator's errors (20003 for a null name,
    // 30016 while the database is open, 20042 for a bad name) pass on unchanged.
    bool enumerateJobFiles(const char* databaseName);
    // Null when not connected.
    const char* getAddress();
    void createIndexFiles(const DbDatabaseInfoC& info, int32_t value);
    void createTransformationSetIndexFiles(int32_t value);
    // Installs the GNSS raw-observation reader as the process-wide record callback, once.
    void initRawDataReader();
    // 20038 without storage, 20040 while a database is open.
    void setEngineFlag(uint32_t value);

    // Unchecked: a connection wrapper always has its connection.
    ConnectionC* GetImpl() const { return static_cast<ConnectionC*>(impl); }
};

}  // namespace ODM
