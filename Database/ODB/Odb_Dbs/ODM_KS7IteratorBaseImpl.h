// The iterator frame of the record-store storage: the record iterator base (cursor and
// initialised flag over one record type's finds and reads) and the iterator implementation
// base that the object layer's iterators drive (direction, current element, the reads and
// finds that are retried while the record store asks to be called again, and the record
// cache that each reached element goes into).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ODM_Iterator.h"
#include "ODM_KS7Storage.h"
#include "ODM_NamedMutex.h"
#include "ODM_ObjectId.h"
#include "ODM_StorageHook.h"
#include "project/KS7_Context.h"
#include "table/KS7_Table.h"

namespace ODM {

class KS7StorageC;
class d_ObjectC;

// The step of moveIterator and of the record store's sequential reads.
enum SequenceEnumT : uint32_t { SEQ_NEXT = 1, SEQ_PREVIOUS = 2, SEQ_FIRST = 3, SEQ_LAST = 4 };

// Store codes this frame acts on.
enum : uint16_t {
    KS7RC_OK = 0,
    KS7RC_DAMAGED = 3334,  // the store met damaged bytes: never the end of a walk
    KS7RC_NOT_INITIALISED = 3336,
    KS7RC_NO_MORE = 3346,
    KS7RC_NOT_FOUND = 3347,
    KS7RC_NULL = 3351,
    KS7RC_GIVEN_UP = 3365,
    KS7RC_AGAIN = 3368,
};

// A counted use of a database handle (the handle's own u16 count).
class KS7DbHandleRefC {
public:
    KS7DbHandleRefC() = default;
    explicit KS7DbHandleRefC(DbHandleC* handle) : m_poHandle(handle) {
        if (m_poHandle) m_poHandle->addRef();
    }
    KS7DbHandleRefC(const KS7DbHandleRefC& o) : KS7DbHandleRefC(o.m_poHandle) {}
    KS7DbHandleRefC& operator=(const KS7DbHandleRefC&) = delete;
    ~KS7DbHandleRefC() {
        if (m_poHandle) m_poHandle->release();
    }
    DbHandleC* get() const { return m_poHandle; }

private:
    DbHandleC* m_poHandle = nullptr;
};

// The storage of a database handle's database; null when the handle is closed or gone.
KS7StorageC* storageOfHandle(DbHandleC* handle);
// The transaction check of every extent and iterator operation: joins the handle's database
// to the calling task's active transaction, else raises 20047 naming the source.
void checkStorageTransaction(DbHandleC* handle, const char* source, uint32_t line);

class KS7RecordIteratorC {
public:
    explicit KS7RecordIteratorC(uint16_t projectHandle) : m_usProjectHandle(projectHandle) {}
    KS7RecordIteratorC(const KS7RecordIteratorC&) = default;
    KS7RecordIteratorC& operator=(const KS7RecordIteratorC&) = delete;
    virtual ~KS7RecordIteratorC() = default;

    virtual KS7RecordIteratorC* clone() const = 0;
    // Positions the cursor at the start of the key; 0 also for an empty index.
    virtual uint16_t setIndex(uint32_t selector) = 0;
    // The untyped forms: record is the record type's structure.
    virtual uint16_t readRecord(void* record, uint32_t sequence, uint32_t allowance) = 0;
    virtual uint16_t findRecord(void* record, uint32_t selector, uint32_t mode, uint32_t allowance,
                                bool fromCurrent) = 0;

    uint16_t getProjectHandle() const { return m_usProjectHandle; }
    bool isInitialised() const { return m_bInitialised; }
    const KS7_POSITION& getCursor() const { return m_oCursor; }

    // For a walk whose first move is an exact find: the find positions the cursor, so the
    // key's start is not sought before it. It is sought (settleIndex) only when a read or a
    // find from the cursor comes first, or to tell whether the failure of that find was the
    // key's own.
    void deferIndex(uint32_t selector) {
        m_ulDeferredSelector = selector;
        m_bIndexDeferred = true;
    }
    // setIndex of the deferred key now (0 when none is deferred).
    uint16_t settleIndex() {
        if (!m_bIndexDeferred) return 0;
        m_bIndexDeferred = false;
        return setIndex(m_ulDeferredSelector);
    }

protected:
    // What a positioning find leaves of a deferred key: the cursor is the find's, and the
    // iterator stands initialised as the key's start would have left it.
    void foundWithIndexDeferred() {
        m_bIndexDeferred = false;
        m_bInitialised = true;
    }

    uint16_t m_usProjectHandle;
    bool m_bInitialised = false;
    bool m_bIndexDeferred = false;
    uint32_t m_ulDeferredSelector = 0;
    KS7_POSITION m_oCursor{};
};

class KS7IteratorBaseImplC : public IteratorImplI {
public:
    // Records the record store examines per call: allowance x 100.
    static constexpr uint32_t SCAN_ALLOWANCE = 100;
    static constexpr const char* SOURCE = "Database\\ODB\\Odb_Dbs\\ODM_KS7IteratorBaseImpl";
    static constexpr uint32_t STORAGE_LOCK_TIMEOUT = 30000;

    KS7IteratorBaseImplC(DbHandleC* handle, uint32_t direction, StorageHookI* tryLock);
    // A copy clones the record iterator and looks the storage up again.
    KS7IteratorBaseImplC(const KS7IteratorBaseImplC& o);
    KS7IteratorBaseImplC& operator=(const KS7IteratorBaseImplC&) = delete;
    ~KS7IteratorBaseImplC() override = default;

    void reset(int32_t toEnd) override;
    bool not_done() override { return m_bValid; }
    void advance() override;
    void stepBack() override;
    void get_element(d_Ref_AnyC& element) override;

    virtual void moveIterator(uint32_t sequence) = 0;
    virtual bool FW_find(const d_ObjectC* object, uint32_t selector, uint32_t direction, int32_t mode) = 0;

    // Takes ownership.
    void setRecordIterator(KS7RecordIteratorC* iterator) { m_poRecordIterator.reset(iterator); }
    KS7RecordIteratorC* getRecordIterator() const { return m_poRecordIterator.get(); }
    KS7StorageC* getStorage() const { return m_poStorage; }
    DbHandleC* getDbHandle() const { return m_oHandle.get(); }
    uint32_t getDirection() const { return m_ulDirection; }
    StorageHookI* getTryLock() const { return m_poTryLock; }
    const ObjectIdC& getCurrent() const { return m_oCurrent; }

protected:
    // Sequential read, called again while the store answers 3368 (3365 once the try-lock is
    // taken). A read that fails after the store met damage or a failed read of a file on its
    // way answers 3334, whatever the store made of it: never the end of the walk.
    uint16_t readWithRetry(void* record, uint32_t sequence) {
        KS7RecordIteratorC* records = m_poRecordIterator.get();
        return readWithRetry(sequence, [records, record](uint32_t s) { return records->readRecord(record, s, SCAN_ALLOWANCE); });
    }
    // The same over read(sequence), the record iterator's read: an iterator that knows the
    // type of its record iterator calls the read in place instead of through the virtual call.
    template <class ReadT>
    uint16_t readWithRetry(uint32_t sequence, ReadT&& read) {
        ObjectLayerLockC lock(getStorageMutex(), STORAGE_LOCK_TIMEOUT);
        if (!m_poRecordIterator) return KS7RC_NOT_INITIALISED;
        ScanPauseT pauses;
        const KS7_DamageWatchT damage;
        for (;;) {
            if (m_poStorage && m_poStorage->getProjectHandle() == 0) m_poStorage->selectWorkDatabase();
            const uint16_t rc = read(sequence);
            if (rc != KS7RC_AGAIN) return rc == 0 ? rc : damage.miss(rc);
            // Go on from the cursor in the same direction.
            sequence = (sequence == SEQ_PREVIOUS || sequence == SEQ_LAST) ? SEQ_PREVIOUS : SEQ_NEXT;
            if (pauseScan(pauses)) return KS7RC_GIVEN_UP;
        }
    }
    // Find, continued from the cursor while the store answers 3368; 3346 after a retry is
    // 3347; damage met on the way is 3334, as for readWithRetry.
    uint16_t findWithRetry(void* record, uint32_t selector, uint32_t mode, bool fromCurrent);
    // What the pauses of one scan know: whether they give up the time slice (asked at the
    // first pause).
    struct ScanPauseT {
        bool known = false;
        bool yields = false;
    };
    // Between two calls of a long scan: true when the try-lock was taken (the scan ends);
    // gives up the time slice for an AllowDirtyReadOnly transaction while another thread
    // has a transaction too. The try-lock is asked only when askLock is set.
    bool pauseScan(ScanPauseT& pauses, bool askLock = true);
    // The element becomes current and a copy of its record goes into the record cache.
    // With a loan, the record lies in the loan's records (a run read ahead), which the cache
    // may name in place.
    void setCurrent(uint32_t classId, uint32_t key, const void* record, uint16_t size, KS7CacheLoanC* loan = nullptr);
    // setCurrent of a point record of both parts (SIZE bytes, its data block pointer at
    // BLOCK_AT), in the frame of the step that reached it.
    template <size_t SIZE, size_t BLOCK_AT>
    void setCurrentPoint(uint32_t classId, uint32_t key, const void* record, KS7CacheLoanC* loan) {
        nameCurrent(classId, key);
        if (m_poStorage)
            m_poStorage->getCache().insertPoint<SIZE, BLOCK_AT>(m_oCurrent, record, m_poStorage->getProjectHandle(),
                                                                loan);
    }
    void setValid(bool valid) { m_bValid = valid; }
    void setDirection(uint32_t direction) { m_ulDirection = direction; }
    [[noreturn]] void storeError(int32_t code, const std::string& message, uint32_t line) const;

private:
    // The current element's id becomes (classId, key).
    void nameCurrent(uint32_t classId, uint32_t key) {
        if (m_oCurrent.peekDbHandle() == m_oHandle.get() && m_oCurrent.getClassId() == classId && !m_oCurrent.isNull())
            m_oCurrent.setKey(key);  // the next element of the same walk: the handle stays counted
        else
            m_oCurrent = ObjectIdC(m_oHandle.get(), classId, key);
    }

    KS7DbHandleRefC m_oHandle;
    bool m_bValid = false;
    ObjectIdC m_oCurrent;
    uint32_t m_ulDirection;
    std::unique_ptr<KS7RecordIteratorC> m_poRecordIterator;
    KS7StorageC* m_poStorage;
    StorageHookI* m_poTryLock;
};

}  // namespace ODM
