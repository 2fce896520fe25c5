// Transactions and the task-context registry.
//
// A transaction is the only place where persistent objects live in memory. Each thread has
// at most one current transaction (found by its 32-bit thread id, taken once per thread).
// Between begin and commit or abort the transaction holds the objects loaded or created in
// it, records per database which objects are new, changed or deleted (a unit of work), and
// starts a database's storage transaction the first time that database is touched. Commit
// writes each unit through its storage, tells the database's observers, ends the storage
// transactions and drops every object; abort ends them without writing.
//
// Guarantees of a transaction begun read-only (AllowDirtyReadOnly), which lets go of what a
// walk leaves behind:
// - it keeps a loaded object while a reference holds it (ODM_Object.h), so every reference
//   that still holds an object resolves to that very object: identity holds for every
//   object that is still referenced;
// - of the clean objects that nothing holds it keeps at most the unheld limit, the ones let
//   go of most recently; older ones are dropped (d_ObjectC::destroy) and read again from
//   the storage when they are asked for again;
// - it drops objects only while it loads one, never the one it is loading;
// - it never drops a changed object, a new object or a before-image before commit or abort.
// A transaction begun read-write keeps every object until commit or abort, except where its
// caller writes the pending objects out (writeOut).
//
// Guarantees of a write-out, which bounds the memory of a long transaction of new objects:
// - the pending changes are written within the storage transactions, as a commit writes
//   them, and are not durable: a commit or a checkpoint makes them so, an abort, a failed
//   write or a crash before it undoes them with the rest of the transaction;
// - the new objects it wrote that nothing can reach (no reference holds them, neither they
//   nor their parts have a wrapper) leave memory; every other written object stays, and a
//   released one is read again from the storage, under the id its write gave it, when it is
//   asked for again (a reference keeps naming it by that id);
// - the keys differ from those one commit of all the new objects would have given (each
//   write reserves the keys of its own new objects), the records are the same;
// - a unit whose database has observers is not written out (its events come at commit),
//   nor one whose storage cannot undo a write at abort (the work folder's files);
// - after an abort or a failed commit the references that held written-out new objects
//   name no key, as those of new objects of a failed commit do.
// An object-layer caller that calls it keeps a reference to any new object it goes on using:
// a bare pointer to a new object without wrapper or holder is not valid after it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Bss_Hal/API_Base.h"
#include "ODM_NamedMutex.h"
#include "ODM_Object.h"
#include "ODM_ObjectMap.h"
#include "ODM_PointerSet.h"

namespace GMP {
class GeometryC;
}

namespace ODM {

class StorageI;
class ClassMapperI;
class d_DatabaseC;

// An object with its id as plain numbers, so that sorting copies no id (and takes no hold of
// its handle) and compares without a call; the order of the end of a transaction.
struct ObjectIdOrderT {
    uintptr_t handle;
    int64_t classAndKey;  // class id signed in the high half, key unsigned in the low
    d_ObjectC* object;
    static ObjectIdOrderT of(const ObjectIdC& id, d_ObjectC* object) {
        return {reinterpret_cast<uintptr_t>(id.peekDbHandle()),
                static_cast<int64_t>(static_cast<int32_t>(id.getClassId())) * (int64_t(1) << 32) +
                    static_cast<int64_t>(id.getKey()),
                object};
    }
    bool operator>(const ObjectIdOrderT& o) const {
        return handle != o.handle ? handle > o.handle : classAndKey > o.classAndKey;
    }
};

class UnitOfWorkC {
public:
    UnitOfWorkC(DbHandleC* handle, bool hasObservers);
    ~UnitOfWorkC();  // drops the before-images
    UnitOfWorkC(const UnitOfWorkC&) = delete;
    UnitOfWorkC& operator=(const UnitOfWorkC&) = delete;

    bool hasChanges() const {
        return !m_vecNew.empty() || !m_vecChanged.empty() || !m_vecDeleted.empty();
    }
    // Empties the lists, the before-images and the written-id lists.
    void empty();
    d_ObjectC* findBeforeImage(const ObjectIdC& id) const;
    DbHandleC* getDbHandle() const { return m_oHandle.get(); }

    DbHandleHoldC m_oHandle;
    uint8_t m_ucHasObservers;
    std::vector<d_ObjectC*> m_vecNew;
    // The class id of each new object as it was registered (255 for 255 and above), so that
    // the storage orders a long list of new objects by class without reading each object
    // again. It speaks for m_vecNew only while the two have the same length (newClasses):
    // a registration pushes to both, a removal takes the same places out of both, and any
    // other change of m_vecNew leaves the lengths apart until both are emptied.
    std::vector<uint8_t> m_vecNewClasses;
    static uint8_t classByte(uint32_t classId) { return static_cast<uint8_t>(classId < 255 ? classId : 255); }
    std::vector<uint8_t>* newClasses() {
        return m_vecNewClasses.size() == m_vecNew.size() ? &m_vecNewClasses : nullptr;
    }
    // Registers a new object (see m_vecNewClasses).
    void pushNew(d_ObjectC* object);
    // Removes every entry of object from m_vecNew, and from m_vecNewClasses at the same
    // places; counts the entries compared.
    void eraseNew(const d_ObjectC* object, uint64_t& steps);
    std::vector<d_ObjectC*> m_vecChanged;
    std::vector<ObjectIdC> m_vecDeleted;
    std::map<ObjectIdC, d_ObjectC*, ObjectIdGreaterT> m_mapBeforeImages;
    std::vector<ObjectIdC> m_vecWrittenNew;
    // The new objects a write stored, each with its id as the write left it (a key), when
    // the storage notes them (m_bNewStoredNoted, set once the whole unit is written and every
    // object it noted has a key): a checkpoint then takes the stored objects from here
    // instead of reading each object again, provided every new object is here once (as many
    // entries as new objects).
    std::vector<ObjectIdOrderT> m_vecNewStored;
    bool m_bNewStoredNoted = false;
    // Whether the write is to note the new objects it stores: set for a checkpoint, which
    // takes them from the notes; a commit destroys its new objects from m_vecNew and notes
    // none.
    bool m_bNoteNewStored = true;
    std::vector<ObjectIdC> m_vecWrittenChanged;
    std::vector<ObjectIdC> m_vecWrittenDeleted;

    // Which objects and ids the three lists hold, so that the transaction checks a list
    // before a push or a removal without searching it (a transaction that changes every
    // point of a large job pushes one entry a point). Each set holds the first entries of
    // its list (as many as its count says): a push costs nothing more, and the set enters
    // the others when a check next needs it (a commit that only makes new objects never
    // fills a set). The storage sorts and edits the lists while it writes them, so the sets
    // serve only between write phases: the transaction drops them when a write phase
    // begins and they enter the lists again when next needed.
    PointerSetT<const d_ObjectC> m_setNew;
    PointerSetT<const d_ObjectC> m_setChanged;
    ObjectMapC m_setDeleted;  // the ids of m_vecDeleted that name a database (values unused)
    size_t m_uIndexedNew = 0;
    size_t m_uIndexedChanged = 0;
    size_t m_uIndexedDeleted = 0;
    // Enter the entries pushed since the set last caught up with its list.
    void indexNew();
    void indexChanged();
    void indexDeleted();
    void dropListIndex();
};

class d_TransactionC : public API::ImplObjectC {
public:
    enum StateT : uint32_t { STATE_IDLE = 0, STATE_ACTIVE = 1, STATE_WRITING = 2, STATE_ABORTING = 3 };

    d_TransactionC();
    ~d_TransactionC() override;
    d_TransactionC(const d_TransactionC&) = delete;
    d_TransactionC& operator=(const d_TransactionC&) = delete;

    API::BaseC* GetApiObject() override;

    void begin(bool trackChanges = true, bool allowDirtyReadOnly = false);
    void commit();
    void abort();
    void checkpoint();
    // Writes the pending changes out within the transaction (above); the errors of commit,
    // after which the transaction has ended with abort.
    void writeOut();
    bool isActive() const { return m_ulState == STATE_ACTIVE || m_ulState == STATE_WRITING; }
    uint32_t getState() const { return m_ulState; }
    static d_TransactionC* current();
    bool getTrackChanges() const { return m_ucTrackChanges != 0; }
    bool getAllowDirtyReadOnly() const { return m_ucAllowDirtyReadOnly != 0; }

    // Used by the persistent objects, the references and the storage.
    void registerObject(d_ObjectC* object);
    void markModified(d_ObjectC* object);
    void markDeleted(const ObjectIdC& id);
    void forgetObject(d_ObjectC* object);
    void keepBeforeImage(d_ObjectC* object);
    void rekeyObject(d_ObjectC* object, const ObjectIdC& oldId, const ObjectIdC& newId);
    d_ObjectC* getObject(const ObjectIdC& id, bool reload = false);
    d_ObjectC* loadObject(const ObjectIdC& id);
    // The stored geometry of a feature, through its class mapper (10003 when the mapper loads
    // no geometry), with one reference for the caller; the checks of loadObject.
    GMP::GeometryC* loadFeatureGeometry(const ObjectIdC& id);
    d_ObjectC* findInMap(const ObjectIdC& id) const;
    bool findLoaded(const ObjectIdC& id, d_ObjectC*& out) const;
    bool findByPointer(const d_ObjectC* object, ObjectIdC* outId) const;
    // The database the transaction joined last is joined (each step of a walk asks again).
    void joinDatabase(DbHandleC* handle) {
        if (handle && handle != m_poJoined) joinOther(handle);
    }
    UnitOfWorkC* getUnitOfWork(DbHandleC* handle) {
        return handle && handle == m_poLastUnitHandle ? m_poLastUnit : makeUnitOfWork(handle);
    }
    // The checks and storage steps of loading, for loaders of parts of objects (geometry):
    // returns the class mapper of the id's class; hand it back with releaseMapper.
    ClassMapperI* acquireMapper(const ObjectIdC& id, StorageI** storageOut);
    void clearReferencesTo(const d_Ref_AnyC& ref);
    void replaceReference(const d_Ref_AnyC& oldRef, const d_Ref_AnyC& newRef);

    // Pending allocation of d_ObjectC::operator new (memory, database).
    void setPendingAllocation(void* memory, d_DatabaseC* database) {
        m_pvPendingMemory = memory;
        m_poPendingDatabase = database;
    }
    bool takePendingAllocation(void* memory, d_DatabaseC** database);

    // --- holds (read-only transactions; ODM_Object.h) ---
    // A walk lets go of what lies behind it and asks for none of it again: a conversion loads
    // each object once with any limit. A small set keeps the objects it drops in the cache
    // (with 1,024 each drop touched memory a thousand loads old).
    static constexpr size_t DEFAULT_UNHELD_LIMIT = 128;
    // The most clean unheld objects kept (at least 1); takes effect at the next load.
    void setUnheldLimit(size_t limit) { m_uUnheldLimit = limit < 1 ? 1 : limit; }
    size_t getUnheldLimit() const { return m_uUnheldLimit; }
    size_t getUnheldCount() const { return m_uUnheldCount; }
    // Counts since begin, for tests and diagnostics: the most entries the object map had at
    // once, the objects loaded into it and those dropped from it because nothing held them.
    size_t getPeakObjectMapSize() const { return m_uPeakObjects; }
    uint64_t getLoadedCount() const { return m_ullLoaded; }
    uint64_t getDroppedCount() const { return m_ullDropped; }
    // The objects that checkpoints stored and that then entered the object map (each when the
    // map was next used after its checkpoint) since begin.
    uint64_t getStoredEnteredCount() const { return m_ullStoredEntered; }
    // The new objects whose ids checkpoints read from the objects themselves since begin
    // (none where the storage noted what it stored).
    uint64_t getCheckpointIdReads() const { return m_ullCheckpointIdReads; }
    // Entries of the units' new, changed and deleted lists compared by searches since begin
    // (the checks of markModified and markDeleted and the removals of forgetObject).
    uint64_t getListSearchSteps() const { return m_ullListSteps; }
    // The most objects the transaction held at once (new, in the object map and stored by
    // checkpoints or write-outs), counted before each write-out and before the commit's
    // write, since begin; and the new objects write-outs released from memory since begin.
    size_t getPeakHeldObjects() const { return m_uPeakHeld; }
    uint64_t getReleasedCount() const { return m_ullReleased; }
    // Told by references and objects: the object's last holder let go / it is held again
    // or leaves memory.
    void noteUnheld(d_ObjectC* object);
    void takeFromUnheld(d_ObjectC* object);

    // For inspection by tests and the storage.
    size_t getObjectMapSize() const { return objectMap().size(); }
    size_t getUnitCount() const { return m_mapUnits.size(); }
    UnitOfWorkC* peekUnitOfWork(DbHandleC* handle) const;
    bool hasLock() const { return m_poLock != nullptr; }

private:
    // joinDatabase of a handle other than the one joined last.
    void joinOther(DbHandleC* handle);
    struct UnitEntryT {
        DbHandleHoldC hold;
        UnitOfWorkC* unit = nullptr;
        // Set by a commit whose storage transaction ended well: the unit's new objects are
        // stored under the ids the write phase gave them.
        bool stored = false;
    };
    using UnitMapT = std::map<DbHandleC*, UnitEntryT>;
    // Hashed: a walk looks an id up a few times per object it loads and lets most of them go
    // again, so the map is searched, filled and emptied at every step; a commit fills it
    // with all its new objects at once. Nothing depends on its order; the end of a
    // transaction destroys its objects in the ids' greater order.
    using ObjectMapT = ObjectMapC;

    // Whether the unit's list sets serve: while the transaction is active and not writing
    // (otherwise the sets are dropped and the lists are searched).
    bool listsIndexed(UnitOfWorkC* u) const;
    // The handle's unit, made when it has none (the database joined first).
    UnitOfWorkC* makeUnitOfWork(DbHandleC* handle);
    static StorageI* storageOf(DbHandleC* handle);
    static d_DatabaseC* databaseOf(DbHandleC* handle);
    std::vector<UnitMapT::iterator> entries();
    enum class PhaseT { COMMIT, CHECKPOINT, WRITE_OUT };
    // Whether a write-out passes the unit over (its database has observers, or its storage
    // cannot undo a write at abort).
    bool keptForCommit(DbHandleC* handle, const UnitOfWorkC* u) const;
    void writePhase(PhaseT phase);
    // The checks of commit (20047, the lock), then the write phase; a failed write ends the
    // transaction with abort and its error passes on.
    void writeOrEnd(PhaseT phase);
    // The new objects of each written unit after a write-out: the unreachable leave memory,
    // the others join the stored objects.
    void releaseWritten();
    void noteHeld();
    void rollBack(size_t fromIndex);
    void end(bool abort);
    void clear();
    void notifyObservers();
    void dropLock();
    // A loaded object joins the kept objects of a read-only transaction; unheld objects
    // beyond the limit are dropped, never `loaded` itself.
    void keepLoaded(d_ObjectC* loaded);
    void trimUnheld(const d_ObjectC* keep);
    // The object map's objects are no longer kept (before they are dropped at the end).
    void forgetKept();

    // The object map, with the objects the checkpoints stored entered first.
    ObjectMapT& objectMap() const {
        if (!m_vecStored.empty()) enterStored();
        return m_mapObjects;
    }
    void enterStored() const;

    uint32_t m_ulState = STATE_IDLE;
    mutable ObjectMapT m_mapObjects;
    // The new objects that checkpoints stored (each with its id), in the order they were
    // written, that the map does not hold yet: they enter it when it is next used, so that
    // a transaction that checkpoints and ends without asking for any of them puts none of
    // them in the map (the end destroys them from here, in the order of the ids noted when
    // they came, without reading each object once more before it goes: a stored object
    // whose id changes is re-keyed through the map, which takes them all in first).
    mutable std::vector<ObjectIdOrderT> m_vecStored;
    // The ids (as numbers: the objects are never read from here) of the new objects that
    // write-outs wrote and kept in memory since begin or the last checkpoint: an end that
    // does not commit takes their keys, which the storage gives again, back from them.
    std::vector<ObjectIdOrderT> m_vecKeptWritten;
    UnitMapT m_mapUnits;
    // The handle joined last, while it is in the units (the walks join it once a step).
    DbHandleC* m_poJoined = nullptr;
    // The unit asked for last and its handle (every new or changed object asks; a unit lives
    // until clear, and its entry holds the handle, so the pair stays true until then).
    DbHandleC* m_poLastUnitHandle = nullptr;
    UnitOfWorkC* m_poLastUnit = nullptr;
    void* m_pvPendingMemory = nullptr;
    d_DatabaseC* m_poPendingDatabase = nullptr;
    uint8_t m_ucTrackChanges = 1;
    uint8_t m_ucAllowDirtyReadOnly = 0;
    ObjectLayerLockC* m_poLock = nullptr;

    // Clean objects of the object map that nothing holds, oldest first.
    d_ObjectC* m_poUnheldFirst = nullptr;
    d_ObjectC* m_poUnheldLast = nullptr;
    size_t m_uUnheldCount = 0;
    bool m_bKeptAny = false;  // an object of the map was kept (its keeper this) since the last clear
    size_t m_uUnheldLimit = DEFAULT_UNHELD_LIMIT;
    size_t m_uPeakObjects = 0;
    uint64_t m_ullLoaded = 0;
    uint64_t m_ullDropped = 0;
    mutable uint64_t m_ullStoredEntered = 0;
    uint64_t m_ullCheckpointIdReads = 0;
    uint64_t m_ullListSteps = 0;
    size_t m_uPeakHeld = 0;
    uint64_t m_ullReleased = 0;
};

// The calling thread's 32-bit id (gettid), asked of the system once per thread (and again
// in the child of a fork).
uint32_t currentThreadId();

struct TaskContextC {
    d_TransactionC* m_poTransaction = nullptr;
};

// Process-wide map from thread id to task context. Thread ids are reused by the system, so
// an entry ends with the transaction it holds (destroying a transaction removes every entry
// that still names it) and with its thread (a thread's entry is removed when it exits).
class TaskContextRegistryC {
public:
    static TaskContextRegistryC* instance();
    TaskContextC* get();
    // Stores the context for the calling thread, deleting the one stored before.
    void set(TaskContextC* context);
    // Removes every entry holding the transaction.
    void forgetTransaction(const d_TransactionC* transaction);
    // Removes the entry of a thread (run when the thread ends).
    void forgetThread(uint32_t threadId);
    // Whether a thread other than the caller has a task context (a transaction of its own).
    bool hasOtherThreads();
    size_t size() const { return m_mapContexts.size(); }

private:
    std::map<uint32_t, TaskContextC*> m_mapContexts;
};

}  // namespace ODM
