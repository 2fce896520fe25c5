// Connection, database, database registry, database information and database events.
//
// A caller selects a storage by name and connects it to an address through a ConnectionC,
// attaches a d_DatabaseC to the connection and opens the database by name, then begins a
// transaction. The connection owns the storage; the database borrows it while open. Every
// database object has a record in the database registry (its DbHandleC), which object ids
// carry; the record outlives the database while ids still refer to it.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Bss_Hal/API_Base.h"
#include "ODM_NamedMutex.h"
#include "ODM_Object.h"
#include "ODM_ObjectId.h"
#include "ODM_Storage.h"

namespace ODM {

class d_DatabaseC;
class AbstractStorageFactoryI;

class DatabaseInfoC : public API::ImplObjectC {
public:
    static constexpr uint32_t MAX_DB_NAME = 64, MAX_JOB_NAME = 32, MAX_CREATOR = 32,
                              MAX_COMMENT = 64, MAX_SUBFOLDER = 64;
    DatabaseInfoC();
    DatabaseInfoC(const DatabaseInfoC& o) = default;
    DatabaseInfoC& operator=(const DatabaseInfoC& o) = default;
    API::BaseC* GetApiObject() override;

    // The record store's setting for projects in sub-folders presets the sub-folder flag;
    // the storage adapter installs the function that reads it (none: 0).
    using LayoutFlagSourceT = uint16_t (*)();
    static void setLayoutFlagSource(LayoutFlagSourceT f);

    char m_szDatabaseName[MAX_DB_NAME + 1];
    char16_t m_wszJobName[MAX_JOB_NAME + 1];
    char16_t m_wszCreator[MAX_CREATOR + 1];
    char16_t m_wszComment[MAX_COMMENT + 1];
    double m_dDate;
    uint32_t m_ulNumber1, m_ulNumber2, m_ulNumber3;
    uint8_t m_aucFlags[3];
    char m_szSubFolderName[MAX_SUBFOLDER + 1];
};

class DatabaseEventC : public API::ImplObjectC {
public:
    enum KindT : int32_t { CREATED = 1, CHANGED = 2, DELETED = 3, DATABASE_DESTROYED = 4 };
    enum FlagT : int32_t { FIRST = 1, LAST = 2 };
    DatabaseEventC() = default;
    API::BaseC* GetApiObject() override;

    int32_t m_lKind = 0;
    int32_t m_lFlags = 0;
    d_DatabaseC* m_poDatabase = nullptr;
    uint32_t m_ulClassId = 0;
    uint32_t m_ulKey = 0;
    d_ObjectC* m_poObject = nullptr;
    d_ObjectC* m_poBeforeImage = nullptr;
    const uint32_t* m_pulCounts = nullptr;  // created, changed, deleted, total
};

class DatabaseObserverI {
public:
    virtual ~DatabaseObserverI() = default;
    virtual void notify(DatabaseEventC& event) = 0;
};

// The process-wide holder of the record store's three callback words; the second is the
// GNSS raw-record reader.
class ReaderCallbackHolderC {
public:
    static ReaderCallbackHolderC* instance();
    void* getFirst(uint32_t index) const { return index < 3 ? m_apWords[index] : nullptr; }
    void* m_apWords[3] = {nullptr, nullptr, nullptr};
};

class ConnectionC : public API::ImplObjectC {
public:
    ConnectionC() = default;
    ~ConnectionC() override;
    ConnectionC(const ConnectionC&) = delete;
    ConnectionC& operator=(const ConnectionC&) = delete;
    API::BaseC* GetApiObject() override;

    bool selectStorage(const char* name);
    void connect(const char* address);
    void disconnect();

    uint32_t getStorageVersion();
    void makeUniqueName(char* name);
    void copyCodeList(const char* sourceName, const char* sourceFolder, const char* targetName,
                      const char* targetFolder);
    void copyCodeListByInfo(const DatabaseInfoC* source, const char* sourceFolder,
                            const DatabaseInfoC* target, const char* targetFolder);
    void createDatabase(const char* name);
    void createDatabaseFromInfo(DatabaseInfoC& info);
    void removeDatabase(const char* name);
    bool checkDatabase(const char* name);
    bool getFirstDatabaseInfo(DatabaseInfoC& info);
    bool getNextDatabaseInfo(DatabaseInfoC& info);
    void releaseFolderProjects(bool flag);
    uint32_t getSizeOfCodeList(const char* name);
    uint32_t getSizeOfDatabase(const char* name);
    const char* getAddress();
    const char* getGlobalTrafoSetName();
    bool isConnected();
    void createIndexFiles(const DatabaseInfoC& info, int32_t second);
    void createGlobalIndexFiles(int32_t argument);
    void setEngineFlag(int32_t value);
    // Reaches the first files of a database through a temporary connection of the same
    // storage and address (a job-file walk of kind 1); true when the walk started.
    bool walkJobFiles(const char* name);

    // Installs the GNSS raw-record reader into the callback holder once; when any word is
    // already set, answers the first set word (second, first, third) and changes nothing.
    static void* installRawReader();
    // The storage adapter supplies its reader here.
    static void setRawReaderFunction(void* reader);

    bool isUsed() const { return m_poDatabase != nullptr; }
    StorageI* getStorage() const { return m_poStorage; }
    void setDatabase(d_DatabaseC* database) { m_poDatabase = database; }
    AbstractStorageFactoryI* getFactory() const { return m_poFactory; }

private:
    StorageI* connectedStorage();  // 20038 unless a connected storage exists
    StorageI* anyStorage();        // 20038 unless a storage exists

    d_DatabaseC* m_poDatabase = nullptr;
    StorageI* m_poStorage = nullptr;
    AbstractStorageFactoryI* m_poFactory = nullptr;
};

class d_DatabaseC : public API::ImplObjectC {
public:
    d_DatabaseC();
    explicit d_DatabaseC(const char* name);
    ~d_DatabaseC() override;
    d_DatabaseC(const d_DatabaseC&) = delete;
    d_DatabaseC& operator=(const d_DatabaseC&) = delete;
    API::BaseC* GetApiObject() override;

    static uint32_t getVersion();

    void setConnection(ConnectionC* connection);
    void open(const char* name, int32_t access);
    void close();
    void closeQuietly(bool alsoForgetConnection = false);
    void set_object_name(const d_Ref_AnyC& ref, const char* name);
    d_Ref_AnyC lookup_object(const char* name);
    uint32_t getSize();
    void closeAllProjectFiles();
    uint32_t getSizeOfTrafoSet(const d_Ref_AnyC& ref);
    void setParameter(const char16_t* name, const char16_t* value);
    const char16_t* getParameter(const char16_t* name);
    GPSMeasDataContainerC* newGpsMeasDataContainer(const SDI::GPSMeasDataImplC* data);
    const char* getDatabaseName();
    uint32_t getStorageHandle();

    bool addObserver(DatabaseObserverI* observer);
    bool removeObserver(DatabaseObserverI* observer);
    uint32_t getObserverCount() const { return static_cast<uint32_t>(m_vecObservers.size()); }
    bool getObserver(uint32_t index, DatabaseObserverI** out) const;

    // A copy of the handle pointer with its use count raised; the caller lowers it.
    DbHandleC* getDbHandle() const;
    DbHandleC* peekDbHandle() const { return m_poHandle; }
    ConnectionC* getConnection() const { return m_poConnection; }
    StorageI* getStorage() const { return m_poStorage; }
    const std::string& getName() const { return m_strName; }

private:
    void registerSelf();
    StorageI* requireStorage(const char* extra);

    std::string m_strName;
    DbHandleC* m_poHandle = nullptr;
    ConnectionC* m_poConnection = nullptr;
    StorageI* m_poStorage = nullptr;
    std::vector<DatabaseObserverI*> m_vecObservers;
};

class DatabaseRegistryC {
public:
    static DatabaseRegistryC* instance();
    DbHandleC* registerDatabase(uintptr_t key, const std::string& name);
    DbHandleC* find(uintptr_t key) const;
    // The handle of a registry id that is not gone, or null.
    DbHandleC* findById(uint32_t id) const;
    int32_t setState(uintptr_t key, int32_t state);
    void markGone(uintptr_t key);
    void purge(bool onlyUnused);
    uint16_t count() const { return static_cast<uint16_t>(m_lstRecords.size()); }
    uint16_t getCounter() const { return m_usCounter; }

private:
    uint16_t m_usCounter = 0;
    std::list<DbHandleC*> m_lstRecords;
};

}  // namespace ODM
