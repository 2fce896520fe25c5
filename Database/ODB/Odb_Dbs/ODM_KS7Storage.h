// The record-store storage: the one implementation of StorageI, its factory and the
// registry of open storages.
//
// A connection creates a KS7StorageC through the factory registered under
// "Vorla_StoreKS7", connects it to an absolute work folder and opens one job database in
// it. Storages of one process that open the same database share its project handle (the
// last to close it closes the project); exclusive access (3) refuses every other open.
// Every operation runs under the storage lock and selects its own work folder as the
// record store's current one before it calls the store.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ODM_KS7FlatMap.h"
#include "ODM_KS7StorageCache.h"
#include "ODM_NamedMutex.h"
#include "ODM_Storage.h"

struct KS7_JOB;

namespace ODM {

class AbstractPointC;
struct PointQueueMarkT;

// The new abstract points of a commit that wait for their technical point, in the order
// they came. A point leaves a hole where it stood, and the slot of its first entry and its
// count of entries are marked on the point itself (PointQueueMarkT, under the queue's
// number), so that taking out n points costs n steps and touches no memory but the queue's
// and the points' (no search of the queue, no move of its tail, no index beside it).
// Adding a point twice queues it twice; a removal or a pop takes its first entry. A point
// waits in one queue at a time (its database's storage's). An emptying gives the queue a
// new number, which leaves the marks of the points it held behind.
class PendingPointsT {
public:
    PendingPointsT() : m_ullNumber(newNumber()) {}
    PendingPointsT(const PendingPointsT&) = delete;
    PendingPointsT& operator=(const PendingPointsT&) = delete;
    void push(AbstractPointC* point);
    bool contains(AbstractPointC* point) const;
    bool remove(AbstractPointC* point);
    AbstractPointC* pop();  // the first point, or null
    void clear();
    // Room for more points beside those queued (a commit's run of new abstract points).
    void reserve(size_t more) { m_vecSlots.reserve(m_vecSlots.size() + more); }
    // For tests: slots the queue looked at (pops passing holes, and the searches for a
    // point's next entry when it was queued more than once).
    uint64_t slotSteps() const { return m_ullSteps; }
    // For tests: the look-ups of points' marks (pushes, removals, pops and questions).
    uint64_t lookups() const { return m_ullLookups; }
    // The point whose last entry a removal or a pop took since forgetTaken, or null: a
    // commit asks it after a technical point's write instead of asking the queue about the
    // point before and after.
    AbstractPointC* lastTaken() const { return m_poLastTaken; }
    void forgetTaken() { m_poLastTaken = nullptr; }
    // The slot of the entry that took the last taken point out, and the slots used so far
    // (the next push takes this one): a commit finds a point's place in its run by them.
    size_t lastTakenSlot() const { return m_uLastTakenSlot; }
    size_t slotCount() const { return m_vecSlots.size(); }

private:
    // A number no queue of the process had before (never 0).
    static uint64_t newNumber();
    // The point's mark when it says that the point is in this queue, else null.
    PointQueueMarkT* markIn(AbstractPointC* point) const;
    void takeFirst(AbstractPointC* point, PointQueueMarkT& mark);
    std::vector<AbstractPointC*> m_vecSlots;  // null: a removed entry
    size_t m_uHead = 0;                       // slots before it are all holes
    size_t m_uPoints = 0;                     // points queued (each once however many entries)
    uint64_t m_ullNumber;
    uint64_t m_ullSteps = 0;
    mutable uint64_t m_ullLookups = 0;
    AbstractPointC* m_poLastTaken = nullptr;
    size_t m_uLastTakenSlot = 0;
};

// Nothing derives from it, so the calls of its mappers and iterators on it need no virtual call.
class KS7StorageC final : public StorageI {
public:
    static constexpr int32_t MAX_DB_NAME = 96;   // name check
    static constexpr int32_t MAX_BASE_NAME = 64; // what the store's base-name field holds

    KS7StorageC();
    ~KS7StorageC() override;
    KS7StorageC(const KS7StorageC&) = delete;
    KS7StorageC& operator=(const KS7StorageC&) = delete;

    void connect(const char* address) override;
    void disconnect() override;
    void makeUniqueName(char* name) override;
    void copyCodeListByInfo(const DatabaseInfoC& source, const char* sourceFolder,
                            const DatabaseInfoC& target, const char* targetFolder) override;
    void copyCodeList(const char* sourceName, const char* sourceFolder, const char* targetName,
                      const char* targetFolder) override;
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
    bool getFileOfDatabase(const char* name, DbFileInfoRecordC& info, bool next) override;
    bool queryReserved(const char* name, DbFileInfoRecordC& info, bool next) override;
    bool getFirstDatabaseInfo(DatabaseInfoC& info) override;
    bool getNextDatabaseInfo(DatabaseInfoC& info) override;
    void releaseFolderProjects(bool flag) override;
    void createIndexFiles(const DatabaseInfoC& info, int32_t second) override;
    void createGlobalIndexFiles(int32_t argument) override;
    void setEngineFlag(int32_t value, bool check) override;
    uint32_t getVersion() override { return 0x1000005Bu; }
    // The commit rank of every class id, built on the first call (slot 26 of the interface).
    const int32_t* getClassRanks();
    const int32_t* getClassWriteOrder() override { return getClassRanks(); }

    ClassMapperI* createClassMapper(uint32_t classId) override;
    void releaseClassMapper(ClassMapperI*) override {}
    uint8_t getFlag() override { return m_bTransaction ? 1 : 0; }
    void beginTransaction(uint8_t allowDirtyReadOnly) override;
    void commitTransaction() override;
    void abortTransaction() override;
    void checkpointTransaction() override;
    void preCommit() override {}
    void writtenOut() override;
    // A job opened for writing: its journal guards it (the work folder's files it does not).
    bool abortUndoesWrites() const override { return transactionProject() != 0; }
    uint8_t suppressWrittenIds() override { return 0; }
    void commitUnitOfWork(UnitOfWorkC* unit, uint8_t trackChanges) override;
    void rollbackUnitOfWork(UnitOfWorkC* unit, uint8_t trackChanges) override;
    void setParameter(const char16_t* name, const char16_t* value) override;
    const char16_t* getParameter(const char16_t* name) override;
    const char* getAddress() override { return m_strWorkFolder.empty() ? nullptr : m_strWorkFolder.c_str(); }
    const char* getDatabaseName() override {
        return m_strDatabaseName.empty() ? nullptr : m_strDatabaseName.c_str();
    }
    const char* getGlobalTrafoSetName() override { return GLOBAL_TRAFO_SET; }
    uint8_t isConnected() override { return m_bConnected ? 1 : 0; }
    uint32_t getOpenDatabaseHandle() override { return static_cast<uint32_t>(m_lAccess); }
    // Open for writing (neither closed nor read-only) and in a transaction: what every write
    // check lets pass, asked inline before any of their texts is made.
    bool isWritable() const { return m_lAccess != 0 && m_lAccess != 1 && m_bTransaction; }
    GPSMeasDataContainerC* newGpsMeasDataContainer(const SDI::GPSMeasDataImplC* data) override;
    void closeAllProjectFiles() override;
    // The size of a transformation set's data, of all sets for a null reference (slot 47).
    uint32_t getTrafoSetSize(const d_Ref_AnyC& transformationSet);
    uint32_t getSizeOfTrafoSet(const d_Ref_AnyC& transformationSet) override {
        return getTrafoSetSize(transformationSet);
    }

    // Database key: name "@" upper-cased folder "(" storage name ")", separators as ",".
    std::string makeDatabaseKey(const char* name);
    static std::string replaceByComma(std::string text, char c);
    // The stored key; empty (and emptied) while no database is open.
    std::string getDatabaseKey();
    // Makes the work folder the record store's current one (nothing when not connected).
    void selectWorkDatabase();
    int16_t getProjectHandle() const { return m_sProjectHandle; }
    // The database handle with one more use (the caller releases it), or null.
    DbHandleC* getDbHandle();
    // The handle without raising its count.
    DbHandleC* peekDbHandle() const { return m_poDbHandle; }
    void deleteClassMappers();
    KS7StorageCacheC& getCache() { return *m_poCache; }
    uint32_t getJobKey() const { return m_ulJobKey; }
    uint32_t getTransactionTask() const { return m_ulTransactionTask; }

    // Primary-key reserve per class. Reserving and taking require an open, writable
    // database and a running transaction (20039, 20041, 20047); releasing checks nothing.
    void reservePrimaryKeys(int32_t classId, uint16_t count);
    uint32_t getReservedPrimaryKey(int32_t classId);
    void releaseReservedPrimaryKey(int32_t classId, uint32_t key);
    // A new key from the record store, bypassing the reserve; 10003 for the job (4) and
    // ids outside 1-42.
    uint32_t getNewPrimaryKey(int32_t classId);
    // For tests: the keys of a class's reserve in order.
    std::vector<uint32_t> reservedKeys(int32_t classId) const;

    // Unit of work (ODM_KS7Storage_UoW.cpp): the queue of new abstract points that wait for
    // their technical point, each under the storage lock, and the table of abstract-point
    // keys the record store changed when a technical point moved (old key -> new key).
    void addPendingAbstractPoint(AbstractPointC* point);
    bool removePendingAbstractPoint(AbstractPointC* point);
    AbstractPointC* popPendingAbstractPoint();
    // For tests: the pending queue (its steps).
    const PendingPointsT& pendingAbstractPoints() const { return m_oPendingPoints; }
    // For tests: the searches of the map of key reserves by class id that key draws and
    // returns made (a class's reserve is searched once, then found by its id).
    uint64_t keyReserveSearches() const { return m_ullKeyReserveSearches; }
    // For tests: the new objects whose references commits visited for references to objects
    // written after them (a class whose references all name classes of a lower rank is
    // never visited).
    uint64_t forwardReferenceVisits() const { return m_ullForwardReferenceVisits; }
    // For tests: the new objects that writes noted as stored (a checkpoint's; a commit's
    // write notes none).
    uint64_t storedNotes() const { return m_ullStoredNotes; }
    std::map<uint32_t, uint32_t>& getChangedAbstractPointKeys() { return m_mapRekeyedPoints; }

    // The database information of a project-list entry: its texts are outside input,
    // converted with the field as the byte limit (20027 over 255 characters, 30009 for bad
    // UTF-8) and cut to the information's widths.
    void fillDatabaseInfo(const KS7_JOB& job, DatabaseInfoC& info);

    // The mapper maker of a class id, over the mapper table's (null: the table's maker; a class without
    // either gives 10003 on request). For tests.
    using MapperMakerT = ClassMapperI* (*)(KS7StorageC& storage);
    static void setMapperMaker(uint32_t classId, MapperMakerT maker);

    static constexpr const char* GLOBAL_TRAFO_SET = "GLOBAL_TRAFO_SET";
    static constexpr const char* SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7Storage";

    // The record store's table option word (slot 24; 0 until a connection sets one).
    static uint32_t getTableOption();

private:
    void checkName(const char* name) const;
    void checkConnected(const std::string& text) const;
    void checkKeyAccess(const char* operation, int32_t classId) const {
        if (isWritable()) return;
        checkKeyAccessOther(operation, classId);
    }
    void checkKeyAccessOther(const char* operation, int32_t classId) const;
    // 20050 with the hook's text, the task and the code when a transaction hook fails.
    void checkHook(uint16_t rc, const char* text) const;
    // The project handle the record store's transaction hooks guard (0: none).
    uint16_t transactionProject() const;
    void checkClosed() const;
    uint32_t openProjectSize(uint16_t handle);
    // The checks of a size query by name (20042, 20038, 30016 while open) and the job
    // record that names the database.
    void closedDatabaseJob(const char* name, KS7_JOB& job);
    void releaseDbHandle();
    // The new objects that refer to new objects written after them (ODM_KS7Storage_UoW.cpp).
    class ForwardReferencesC;
    // The new objects a write stored, with their ids (ODM_KS7Storage_UoW.cpp).
    class StoredNotesC;
    // The write of new objects notes their references in forward, when given, each object
    // just before its mapper writes it, and the objects it stored in notes, when given.
    void writeObjects(UnitOfWorkC* unit, bool newObjects, bool collect, ForwardReferencesC* forward = nullptr,
                      const std::vector<size_t>* runEnds = nullptr, StoredNotesC* notes = nullptr);
    void writePendingAbstractPoints(UnitOfWorkC* unit, bool collect, StoredNotesC* notes = nullptr);
    void deleteObjects(UnitOfWorkC* unit, bool collect);
    void undoDeletes(UnitOfWorkC* unit);
    void undoUpdates(UnitOfWorkC* unit);
    void undoInserts(UnitOfWorkC* unit);
    bool renameAbstractPoint(UnitOfWorkC* unit, d_Ref_AnyC oldRef, d_Ref_AnyC newRef);
    uint32_t rankOf(uint32_t classId);

    std::map<uint32_t, uint32_t> m_mapRekeyedPoints;
    DbHandleC* m_poDbHandle = nullptr;
    uint32_t m_ulJobKey = 0;
    std::string m_strWorkFolder;
    std::string m_strDatabaseName;
    std::string m_strDatabaseKey;
    bool m_bConnected = false;
    int32_t m_lAccess = 0;
    bool m_bTransaction = false;
    int16_t m_sProjectHandle = -1;
    struct KeyReserveT {
        std::deque<uint32_t> keys;  // first in, first out
        KeySetT members;
    };
    std::map<int32_t, KeyReserveT> m_mapKeyReserve;
    // The reserves of class ids below 64 as found in the map (its entries stay where they
    // are until it is cleared), so that a commit's key draws and returns search it once a
    // class; emptied with the map.
    std::array<KeyReserveT*, 64> m_aKeyReserveOf{};
    KeyReserveT& keyReserveOf(int32_t classId) {
        if (classId >= 0 && classId < 64)
            if (KeyReserveT* r = m_aKeyReserveOf[static_cast<size_t>(classId)]) return *r;
        return searchKeyReserve(classId);
    }
    KeyReserveT& searchKeyReserve(int32_t classId);
    // The next key of a reserve, taken as getReservedPrimaryKey takes it, for a caller whose
    // draw of the same class passed the checks; 0 (nothing taken) when the reserve has no key
    // to give, so that the caller draws through the checked path.
    static uint32_t takeReservedKey(KeyReserveT& r) {
        if (r.keys.empty() || r.keys.front() == 0) return 0;
        const uint32_t key = r.keys.front();
        r.keys.pop_front();
        r.members.erase(key);
        return key;
    }
    uint64_t m_ullKeyReserveSearches = 0;
    uint64_t m_ullForwardReferenceVisits = 0;
    uint64_t m_ullStoredNotes = 0;
    void clearKeyReserves() {
        m_mapKeyReserve.clear();
        m_aKeyReserveOf.fill(nullptr);
    }
    PendingPointsT m_oPendingPoints;
    std::map<int32_t, std::unique_ptr<ClassMapperI>> m_mapMappers;
    bool m_bEnumerating = false;
    std::unique_ptr<int32_t[]> m_pCommitOrder;
    bool m_bUnitOfWorkFlag = false;
    std::unique_ptr<KS7StorageCacheC> m_poCache;
    std::unique_ptr<ObjectLayerLockC> m_poTransactionLock;
    uint32_t m_ulTransactionTask = 0;
};

class KS7StorageFactoryC : public AbstractStorageFactoryI {
public:
    KS7StorageFactoryC();
    ~KS7StorageFactoryC() override;
    StorageI* createStorage() override;
    bool registerFactory() override;
    bool unregisterFactory() override;
    bool isRegistered();
    static KS7StorageFactoryC* getInstance();
    static void ensureRegistered();

private:
    bool m_bInitialised = false;
};

class KS7StorageRegistryC {
public:
    static KS7StorageRegistryC* getInstance();

    void registerStorage(KS7StorageC* storage, const std::string& key, int32_t access, uint16_t handle);
    bool unregisterStorage(KS7StorageC* storage);
    // 0 nobody, 1 or 2 shared, 3 exclusive.
    int32_t getStrongestAccess(const std::string& key);
    // 0 open it, 2 share the project handle, 1 refused.
    int32_t checkAccess(KS7StorageC* storage, const std::string& key, int32_t requested);
    uint16_t findProjectHandle(const std::string& key);
    bool isOpenByOtherStorage(KS7StorageC* storage);

private:
    struct EntryT {
        std::string key;
        int32_t access;
        uint16_t handle;
    };
    KS7StorageRegistryC() = default;
    std::map<KS7StorageC*, EntryT> m_mapEntries;
};

}  // namespace ODM
