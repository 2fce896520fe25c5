/*
 * Carries an object-layer iterator over the records of one type. The public steps take the storage
 * lock, join the transaction and translate the walk's direction into a sequence, then leave the
 * move to the derived class's moveIterator. Searches go through findWithRetry, which repeats the
 * store's bounded calls until there is an answer, and setCurrent names the element reached and
 * puts its record into the cache. The record iterator's cursor links these calls, so a record
 * iterator must be set before a search.
 */
#include "ODM_KS7IteratorBaseImpl.h"

#include "ODM_Database.h"
#include "ODM_DbError.h"
#include "ODM_KS7Storage.h"
#include "ODM_KS7Storage_GetRet.h"
#include "ODM_NamedMutex.h"
#include "ODM_Transaction.h"
#include "records/KS7_Formats.h"

namespace ODM {

// The handle's key is the address of its database object, so it may be cast only after the zero
// key and the closed state have been ruled out.
KS7StorageC* storageOfHandle(DbHandleC* handle) {
    if (!handle || handle->getKey() == 0 || handle->getState() == DbHandleC::STATE_CLOSED) return nullptr;
    auto* database = reinterpret_cast<d_DatabaseC*>(handle->getKey());
    return downcast<KS7StorageC>(database->getStorage());
}

// The caller passes its own source and line, so the error points to the operation that needed the
// transaction.
void checkStorageTransaction(DbHandleC* handle, const char* source, uint32_t line) {
    d_TransactionC* t = d_TransactionC::current();
    if (!t || !t->isActive()) raiseError(20047, "", "", source, line);
    t->joinDatabase(handle);
}

KS7IteratorBaseImplC::KS7IteratorBaseImplC(DbHandleC* handle, uint32_t direction, StorageHookI* tryLock)
    : m_oHandle(handle), m_ulDirection(direction), m_poStorage(storageOfHandle(handle)), m_poTryLock(tryLock) {}

// The clone gives the copy a cursor of its own, so moving one iterator leaves the other in place.
// The try-lock hook is shared.
KS7IteratorBaseImplC::KS7IteratorBaseImplC(const KS7IteratorBaseImplC& o)
    : IteratorImplI(),
      m_oHandle(o.m_oHandle),
      m_bValid(o.m_bValid),
      m_oCurrent(o.m_oCurrent),
      m_ulDirection(o.m_ulDirection),
      m_poRecordIterator(o.m_poRecordIterator ? o.m_poRecordIterator->clone() : nullptr),
      m_poStorage(storageOfHandle(o.m_oHandle.get())),
      m_poTryLock(o.m_poTryLock) {}

// Direction 1 swaps the ends: with toEnd 0 it goes to SEQ_LAST and with toEnd 1 to SEQ_FIRST. For
// another direction, toEnd 1 gives SEQ_LAST and other values give SEQ_FIRST.
void KS7IteratorBaseImplC::reset(int32_t toEnd) {
    ObjectLayerLockC lock(getStorageMutex(), STORAGE_LOCK_TIMEOUT);
    checkStorageTransaction(m_oHandle.get(), SOURCE, __LINE__);
    const bool last = m_ulDirection == 1 ? toEnd != 1 : toEnd == 1;
    moveIterator(last ? SEQ_LAST : SEQ_FIRST);
}

void KS7IteratorBaseImplC::advance() {
    ObjectLayerLockC lock(getStorageMutex(), STORAGE_LOCK_TIMEOUT);
    checkStorageTransaction(m_oHandle.get(), SOURCE, __LINE__);
    moveIterator(m_ulDirection == 1 ? SEQ_PREVIOUS : SEQ_NEXT);
}

void KS7IteratorBaseImplC::stepBack() {
    ObjectLayerLockC lock(getStorageMutex(), STORAGE_LOCK_TIMEOUT);
    checkStorageTransaction(m_oHandle.get(), SOURCE, __LINE__);
    moveIterator(m_ulDirection == 1 ? SEQ_NEXT : SEQ_PREVIOUS);
}

namespace {
// get_element's naming of a reference that holds an object (it lets go first): out of the
// frame of a reference that holds none, as a walk hands in.
[[gnu::noinline]] void nameHeld(d_Ref_AnyC& element, const ObjectIdC& id) { element.setId(id); }
}  // namespace

// Without a valid position the caller's reference stays as it was.
void KS7IteratorBaseImplC::get_element(d_Ref_AnyC& element) {
    if (!m_bValid) return;
    if (element.peekHeld()) return nameHeld(element, m_oCurrent);
    element.setId(m_oCurrent);
}

bool KS7IteratorBaseImplC::pauseScan(ScanPauseT& pauses, bool askLock) {
    // Asked at each pause and before yielding, so a scan that is to end does not give up its time
    // slice first.
    if (askLock && m_poTryLock && m_poTryLock->tryLock()) return true;
    if (!pauses.known) {
        // The time slice goes to the other threads that use the object layer; a thread that
        // is the only one with a transaction has nobody to give it to.
        d_TransactionC* t = d_TransactionC::current();
        pauses.yields = t && t->getAllowDirtyReadOnly() && TaskContextRegistryC::instance()->hasOtherThreads();
        pauses.known = true;
    }
    if (pauses.yields) {
        // Both retry loops already hold an ObjectLayerLockC when they call, so this one nests
        // inside theirs.
        ObjectLayerLockC lock(getStorageMutex(), STORAGE_LOCK_TIMEOUT);
        lock.yield(nullptr);
    }
    return false;
}

// Codes 3368, 3368, 0 return 0; 3368 then 3346 returns 3347; 3346 from the first call stays 3346.
uint16_t KS7IteratorBaseImplC::findWithRetry(void* record, uint32_t selector, uint32_t mode, bool fromCurrent) {
    ObjectLayerLockC lock(getStorageMutex(), STORAGE_LOCK_TIMEOUT);
    checkStorageTransaction(m_oHandle.get(), SOURCE, __LINE__);
    if (!m_poRecordIterator) return KS7RC_NOT_INITIALISED;
    if (m_poStorage && m_poStorage->getProjectHandle() == 0) m_poStorage->selectWorkDatabase();
    // Created before the first find so that it spans the retries as well.
    const KS7_DamageWatchT damage;
    uint16_t rc = m_poRecordIterator->findRecord(record, selector, mode, SCAN_ALLOWANCE, fromCurrent);
    bool retried = false;
    ScanPauseT pauses;
    while (rc == KS7RC_AGAIN) {
        if (pauseScan(pauses)) return KS7RC_GIVEN_UP;
        retried = true;
        if (m_poStorage && m_poStorage->getProjectHandle() == 0) m_poStorage->selectWorkDatabase();
        // Retries continue from the cursor whatever the caller asked for; starting over would
        // examine the same first 100 x 100 = 10,000 records again.
        rc = m_poRecordIterator->findRecord(record, selector, mode, SCAN_ALLOWANCE, true);
    }
    // Runs before the 3346 test below, so a miss that becomes 3334 through damage is not reported
    // as 3347.
    if (rc != 0 && rc != KS7RC_GIVEN_UP) rc = damage.miss(rc);
    return retried && rc == KS7RC_NO_MORE ? uint16_t(KS7RC_NOT_FOUND) : rc;
}

void KS7IteratorBaseImplC::setCurrent(uint32_t classId, uint32_t key, const void* record, uint16_t size,
                                      KS7CacheLoanC* loan) {
    // The size alone selects the point path, the only one that uses the loan; records of other
    // sizes go through the plain insert.
    if (size == sizeof(KS7_POINTCOMBI))
        return setCurrentPoint<sizeof(KS7_POINTCOMBI), offsetof(KS7_POINTCOMBI, techPoint.dataBlock)>(classId, key,
                                                                                                     record, loan);
    // The cache entry is filed under m_oCurrent, so the id has to be set first.
    nameCurrent(classId, key);
    if (m_poStorage) m_poStorage->getCache().insert(m_oCurrent, record, size, m_poStorage->getProjectHandle());
}

void KS7IteratorBaseImplC::storeError(int32_t code, const std::string& message, uint32_t line) const {
    KS7ReturnCodeTextC::throwError(code, message + "An attempt to acces database for reading data failed\n", 20000,
                                   SOURCE, static_cast<int32_t>(line));
}

}  // namespace ODM
