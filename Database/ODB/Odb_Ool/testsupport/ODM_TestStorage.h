// In-memory storage for tests of the object layer and of the layers above it.
//
// A backend keeps folders (addresses) of databases; each database keeps records per class
// id and key (clones of the objects written). Several storages (one per connection) may
// connect to one folder and open different databases. A storage transaction belongs to the
// thread that started it; writes are journalled so that abort and rollback restore the
// state at the transaction's start. Every storage call is appended to one ordered call log
// ("<operation>@<database>"), and any call can be made to fail with a database error code.
// Finds rebuild a fresh object from the record (clone, then the stored id and state 1).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "ODM_Database.h"
#include "ODM_Object.h"
#include "ODM_Storage.h"

namespace GMP {
class GeometryC;
}

namespace ODM {
class AnyFilterC;
class AnySortCriterionC;
}

namespace ODM::TEST {

using RecordPtrT = std::shared_ptr<d_ObjectC>;
using RecordMapT = std::map<uint32_t, std::map<uint32_t, RecordPtrT>>;  // class id -> key -> record

struct TestDatabaseC {
    RecordMapT records;
    uint32_t nextKey = 1;
    std::vector<std::string> files;  // what the file-of-database query lists
};

// A sort value: a number, or a UTF-16 text compared by code units.
using SortValueT = std::variant<double, std::u16string>;

class TestStorageC;

class TestBackendC {
public:
    static TestBackendC& instance();
    // Forgets every folder, the log and the faults.
    void reset();

    void createDatabase(const std::string& folder, const std::string& name);
    TestDatabaseC* findDatabase(const std::string& folder, const std::string& name);
    // Stores a clone of the prototype as a record; answers its key.
    uint32_t seed(const std::string& folder, const std::string& name, const d_ObjectC& prototype);
    size_t recordCount(const std::string& folder, const std::string& name, uint32_t classId);

    std::vector<std::string> databaseNames(const std::string& folder) const;
    std::vector<std::string>& log() { return m_vecLog; }
    void clearLog() { m_vecLog.clear(); }
    // Calls of operation op on database db (empty: any) fail with code, `times` times.
    void injectFault(const std::string& op, const std::string& db, int32_t code, int times = 1);
    void clearFaults() { m_vecFaults.clear(); }
    // Classes for which createClassMapper answers null.
    std::set<uint32_t>& unknownClasses() { return m_setUnknown; }
    // Classes whose mapper makes no storage extent (besides the abstract point and the job).
    std::set<uint32_t>& noExtentClasses() { return m_setNoExtent; }
    // Sort value of an object for a sort kind (tests with several orders); default: none.
    std::function<SortValueT(const d_ObjectC&, uint32_t kind)> sortValue;
    // When set, edits the keys a selection of a class yields, after sorting (a key 0 is an
    // element whose reference is null).
    std::function<void(uint32_t classId, std::vector<uint32_t>& keys)> editSelection;
    // When set, storages make their own GNSS containers (TestGpsContainerC) and count them.
    bool makeGpsContainers = false;
    int gpsContainersMade = 0;
    // The stored geometry of a feature key (the backend holds one reference), and how often the
    // feature mapper loaded one.
    void seedFeatureGeometry(uint32_t key, GMP::GeometryC* geometry);
    GMP::GeometryC* featureGeometry(uint32_t key) const;
    int geometryLoads = 0;
    // The storage's own evaluation of the filters of one filter type (filters that answer
    // false in memory and exist for the storage's translation): used for such filters and
    // for such members of filter lists in place of meets_condition. Registered after every
    // reset: 101 (the application-type list), 203 and 1403 (the point and feature results of
    // an application).
    using StoragePredicateT = std::function<bool(const AnyFilterC& filter, const d_ObjectC& object)>;
    std::map<uint32_t, StoragePredicateT>& storagePredicates() { return m_mapPredicates; }
    // Whether the object passes the filter as the storage evaluates it.
    bool passes(const AnyFilterC& filter, const d_ObjectC& object) const;
    // A record of the object: a clone whose references keep their ids only, so that no
    // object rebuilt from it points into a transaction that has ended.
    static RecordPtrT makeRecord(const d_ObjectC& object);

    void record(const std::string& op, const std::string& db);  // logs and raises a fault

private:
    struct FaultT {
        std::string op, db;
        int32_t code;
        int times;
    };
    std::map<std::string, std::map<std::string, TestDatabaseC>> m_mapFolders;
    std::vector<std::string> m_vecLog;
    std::vector<FaultT> m_vecFaults;
    std::set<uint32_t> m_setUnknown;
    std::set<uint32_t> m_setNoExtent;
    std::map<uint32_t, StoragePredicateT> m_mapPredicates;
    std::map<uint32_t, GMP::GeometryC*> m_mapGeometries;
};

class TestStorageC : public StorageI {
public:
    TestStorageC();
    ~TestStorageC() override;

    void connect(const char* address) override;
    void disconnect() override;
    void makeUniqueName(char* name) override;
    void copyCodeListByInfo(const DatabaseInfoC&, const char*, const DatabaseInfoC&, const char*) override;
    void copyCodeList(const char*, const char*, const char*, const char*) override;
    void createDatabaseFromInfo(DatabaseInfoC& info) override;
    void createDatabase(const char* name) override;
    void removeDatabase(const char* name) override;
    bool checkDatabase(const char* name) override;
    void open(const char* name, int32_t access, DbHandleC** handleSlot) override;
    void close() override;
    ObjectIdC lookupObject(const char* name) override;
    uint32_t getSizeOfOpenDatabase(const char* name) override;
    uint32_t getSize() override;
    uint32_t getSizeOfDatabase(const char* name) override;
    uint32_t getSizeOfCodeList(const char* name) override;
    bool getFileOfDatabase(const char*, DbFileInfoRecordC&, bool) override;
    bool queryReserved(const char*, DbFileInfoRecordC&, bool) override { return false; }
    bool getFirstDatabaseInfo(DatabaseInfoC& info) override;
    bool getNextDatabaseInfo(DatabaseInfoC& info) override;
    void releaseFolderProjects(bool) override;
    void createIndexFiles(const DatabaseInfoC&, int32_t) override;
    void createGlobalIndexFiles(int32_t) override;
    void setEngineFlag(int32_t value, bool check) override;
    uint32_t getVersion() override { return 0x1000005Bu; }
    const int32_t* getClassWriteOrder() override { return nullptr; }
    ClassMapperI* createClassMapper(uint32_t classId) override;
    void releaseClassMapper(ClassMapperI* mapper) override;
    uint8_t getFlag() override { return 0; }
    void beginTransaction(uint8_t allowDirtyReadOnly) override;
    void commitTransaction() override;
    void abortTransaction() override;
    void checkpointTransaction() override;
    void preCommit() override;
    uint8_t suppressWrittenIds() override { return 0; }
    void commitUnitOfWork(UnitOfWorkC* unit, uint8_t trackChanges) override;
    void rollbackUnitOfWork(UnitOfWorkC* unit, uint8_t trackChanges) override;
    void setParameter(const char16_t* name, const char16_t* value) override;
    const char16_t* getParameter(const char16_t* name) override;
    const char* getAddress() override { return m_strAddress.empty() ? nullptr : m_strAddress.c_str(); }
    const char* getDatabaseName() override { return m_strDbName.empty() ? nullptr : m_strDbName.c_str(); }
    const char* getGlobalTrafoSetName() override { return "GLOBAL_TRAFO_SET"; }
    uint8_t isConnected() override { return m_bConnected ? 1 : 0; }
    uint32_t getOpenDatabaseHandle() override { return m_ulOpenHandle; }
    // Null (a storage that makes none), or with the backend's switch a counting test container.
    GPSMeasDataContainerC* newGpsMeasDataContainer(const SDI::GPSMeasDataImplC* data) override;
    void closeAllProjectFiles() override;
    uint32_t getSizeOfTrafoSet(const d_Ref_AnyC&) override { return 0; }

    // For the mappers, extents and iterators of the test storage.
    TestDatabaseC* openDatabase();       // 20039 when none is open
    DbHandleC* getDbHandle() const { return m_oHandle.get(); }
    d_ObjectC* rebuild(uint32_t classId, uint32_t key);  // a fresh loaded object or null
    void requireActiveTransaction() const;               // 20047 outside a transaction
    bool transactionRunning() const { return m_bTransaction; }
    const std::string& label() const { return m_strDbName; }
    int32_t getAccess() const { return m_lAccess; }

private:
    void call(const char* op);
    void requireConnected() const;
    void checkName(const char* name) const;

    std::string m_strAddress;
    std::string m_strDbName;
    bool m_bConnected = false;
    int32_t m_lAccess = 0;
    uint32_t m_ulOpenHandle = 0;
    DbHandleHoldC m_oHandle;
    bool m_bTransaction = false;
    uint32_t m_ulTransactionThread = 0;
    TestDatabaseC m_oJournal;  // the state at the start of the storage transaction
    std::u16string m_wstrSecurity = u"HIGH";
    std::vector<std::string> m_vecInfoNames;
    size_t m_uInfoCursor = 0;
    size_t m_uFileCursor = 0;
};

class TestStorageFactoryC : public AbstractStorageFactoryI {
public:
    StorageI* createStorage() override { return new TestStorageC(); }
    bool registerFactory() override;
    bool unregisterFactory() override;
};

// Registers a test factory under the default storage name for the lifetime of the object,
// and resets the backend.
class TestStorageEnvC {
public:
    TestStorageEnvC();
    ~TestStorageEnvC();
    TestStorageFactoryC m_oFactory;
};

// A connection and an open database on the test storage: folder "mem", database `name`.
struct TestDbC {
    explicit TestDbC(const char* name, bool create = true);
    ~TestDbC();
    ConnectionC connection;
    d_DatabaseC* database;
};

}  // namespace ODM::TEST
