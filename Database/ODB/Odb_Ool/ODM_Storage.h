// The storage interface of the object layer and the storage-factory registry.
//
// The object layer stores nothing itself: every connection, database file operation,
// transaction boundary and object load or write goes through StorageI, which the storage
// adapter implements. A storage is made by a factory registered by name; the connection owns
// the storage it made. Slot order of StorageI is fixed (48 operations, slot 0 the destructor).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "ODM_ObjectId.h"

namespace SDI {
class GPSMeasDataImplC;
}
namespace GMP {
class GeometryC;
}

namespace ODM {

class d_ObjectC;
class d_Ref_AnyC;
class DatabaseInfoC;
class UnitOfWorkC;
class ExtentImplI;
class GPSMeasDataContainerC;

// The file-information record that the file queries of a storage fill.
struct DbFileInfoRecordC {
    static constexpr uint32_t MAX_FILE_NAME = 240;
    uint8_t m_ucKind = 0;
    char m_szFileName[MAX_FILE_NAME + 1] = {};
};

class ClassMapperI {
public:
    virtual ~ClassMapperI() = default;
    virtual int32_t reservePrimaryKeys(uint32_t count) = 0;
    virtual ObjectIdC getReservedObjectId() = 0;
    virtual void releaseReservedKey(ObjectIdC id) = 0;
    virtual void Add(d_ObjectC* object) = 0;
    // Loads the object of the id (a new object owned by the caller) or raises 30002.
    virtual d_ObjectC* Find(const ObjectIdC& id) = 0;
    virtual void Update(d_ObjectC* object) = 0;
    virtual void DelByKey(ObjectIdC id) = 0;
    virtual void resetState() = 0;
    // A new storage extent of the class for the open database, owned by the caller, or null.
    virtual ExtentImplI* createExtentImpl() = 0;
    virtual uint32_t getClassId() = 0;
    virtual void onTransactionEnd() {}
};

// Offered by the class mapper of features: the geometry stored for a feature's id, with one
// reference for the caller (null for none).
class FeatureGeometryLoaderI {
public:
    virtual ~FeatureGeometryLoaderI() = default;
    virtual GMP::GeometryC* loadGeometry(const ObjectIdC& id) = 0;
};

class StorageI {
public:
    virtual ~StorageI() = default;                                                    // 0
    virtual void connect(const char* address) = 0;                                    // 1
    virtual void disconnect() = 0;                                                    // 2
    // The buffer holds at least 65 bytes.
    virtual void makeUniqueName(char* name) = 0;                                      // 3
    virtual void copyCodeListByInfo(const DatabaseInfoC& source, const char* sourceFolder,
                                    const DatabaseInfoC& target,
                                    const char* targetFolder) = 0;                    // 4
    virtual void copyCodeList(const char* sourceName, const char* sourceFolder,
                              const char* targetName, const char* targetFolder) = 0;  // 5
    virtual void createDatabaseFromInfo(DatabaseInfoC& info) = 0;                     // 6
    virtual void createDatabase(const char* name) = 0;                                // 7
    virtual void removeDatabase(const char* name) = 0;                                // 8
    virtual bool checkDatabase(const char* name) = 0;                                 // 9
    // Opens the database; the storage takes a counted reference to the handle in the slot.
    virtual void open(const char* name, int32_t access, DbHandleC** handleSlot) = 0;  // 10
    virtual void close() = 0;                                                         // 11
    virtual ObjectIdC lookupObject(const char* name) = 0;                             // 12
    virtual uint32_t getSizeOfOpenDatabase(const char* name) = 0;                     // 13
    virtual uint32_t getSize() = 0;                                                   // 14
    virtual uint32_t getSizeOfDatabase(const char* name) = 0;                         // 15
    virtual uint32_t getSizeOfCodeList(const char* name) = 0;                         // 16
    virtual bool getFileOfDatabase(const char* name, DbFileInfoRecordC& info,
                                   bool next) = 0;                                    // 17
    virtual bool queryReserved(const char* name, DbFileInfoRecordC& info,
                               bool next) = 0;                                        // 18
    virtual bool getFirstDatabaseInfo(DatabaseInfoC& info) = 0;                       // 19
    virtual bool getNextDatabaseInfo(DatabaseInfoC& info) = 0;                        // 20
    virtual void releaseFolderProjects(bool flag) = 0;                                // 21
    virtual void createIndexFiles(const DatabaseInfoC& info, int32_t second) = 0;     // 22
    virtual void createGlobalIndexFiles(int32_t argument) = 0;                        // 23
    virtual void setEngineFlag(int32_t value, bool check) = 0;                        // 24
    virtual uint32_t getVersion() = 0;                                                // 25
    virtual const int32_t* getClassWriteOrder() = 0;                                  // 26
    virtual ClassMapperI* createClassMapper(uint32_t classId) = 0;                    // 27
    virtual void releaseClassMapper(ClassMapperI* mapper) = 0;                        // 28
    virtual uint8_t getFlag() = 0;                                                    // 29
    virtual void beginTransaction(uint8_t allowDirtyReadOnly) = 0;                    // 30
    virtual void commitTransaction() = 0;                                             // 31
    virtual void abortTransaction() = 0;                                              // 32
    virtual void checkpointTransaction() = 0;                                         // 33
    virtual void preCommit() = 0;                                                     // 34
    virtual uint8_t suppressWrittenIds() = 0;                                         // 35
    virtual void commitUnitOfWork(UnitOfWorkC* unit, uint8_t trackChanges) = 0;       // 36
    virtual void rollbackUnitOfWork(UnitOfWorkC* unit, uint8_t trackChanges) = 0;     // 37
    virtual void setParameter(const char16_t* name, const char16_t* value) = 0;       // 38
    virtual const char16_t* getParameter(const char16_t* name) = 0;                   // 39
    virtual const char* getAddress() = 0;                                             // 40
    virtual const char* getDatabaseName() = 0;                                        // 41
    virtual const char* getGlobalTrafoSetName() = 0;                                  // 42
    virtual uint8_t isConnected() = 0;                                                // 43
    virtual uint32_t getOpenDatabaseHandle() = 0;                                     // 44
    virtual GPSMeasDataContainerC* newGpsMeasDataContainer(
        const SDI::GPSMeasDataImplC* data) = 0;                                       // 45
    virtual void closeAllProjectFiles() = 0;                                          // 46
    virtual uint32_t getSizeOfTrafoSet(const d_Ref_AnyC& transformationSet) = 0;      // 47
    // After a unit of work written within the transaction without a checkpoint (a write-out,
    // d_TransactionC::writeOut): the transaction goes on, and what the storage keeps of the
    // records read before the write is forgotten, as a checkpoint forgets it.
    virtual void writtenOut() {}
    // Whether an abort of the storage transaction undoes what was written within it (a
    // journal guards the files): a write-out passes a unit over where it does not, so that
    // an abort still leaves the files as they were.
    virtual bool abortUndoesWrites() const { return false; }
};

// A storage factory; createStorage makes a new storage owned by the caller (or null).
class AbstractStorageFactoryI {
public:
    virtual ~AbstractStorageFactoryI() = default;
    virtual StorageI* createStorage() = 0;
    virtual bool registerFactory() = 0;
    virtual bool unregisterFactory() = 0;
};

// The default storage name; a selection with a null or empty name uses it.
extern const char* const DEFAULT_STORAGE_NAME;  // "Vorla_StoreKS7"

// Process-wide map from storage name to factory (byte-wise, case-sensitive names).
class StorageFactoryRegistryC {
public:
    static StorageFactoryRegistryC* getInstance();
    static bool hasInstance();
    static void destroyInstance();

    bool addFactory(std::string name, AbstractStorageFactoryI* factory);
    // Removes the name; an empty registry deletes itself.
    bool removeFactory(const std::string& name);
    AbstractStorageFactoryI* findFactory(const char* name);
    AbstractStorageFactoryI* getFirstFactory(std::string& name);
    AbstractStorageFactoryI* getNextFactory(std::string& name);

private:
    StorageFactoryRegistryC() = default;
    std::map<std::string, AbstractStorageFactoryI*> m_mapFactories;
    std::map<std::string, AbstractStorageFactoryI*>::iterator m_itCursor;
    bool m_bCursorValid = false;
};

}  // namespace ODM
