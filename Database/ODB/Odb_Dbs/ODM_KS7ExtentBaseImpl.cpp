/*
 * Answers queries on an extent by opening an iterator and reading from it, or by asking the store
 * for its record count. The public queries work under the storage mutex and check the transaction
 * before they touch data. Iterators that serve only one call are deleted before it returns; those
 * from create_iterator and select pass to the caller. select_element and count raise a caught
 * database error again with its code and cause, while the other queries let it through.
 */
#include "ODM_KS7ExtentBaseImpl.h"

#include <memory>

#include "ODM_DbError.h"
#include "ODM_KS7Storage.h"
#include "ODM_KS7Storage_GetRet.h"
#include "ODM_NamedMutex.h"
#include "project/KS7_ProjectTables.h"

namespace ODM {

namespace {
// Deletes the iterator however the operation ends.
using IteratorHolderT = std::unique_ptr<IteratorImplI>;
}  // namespace

// Walks an unfiltered iterator to its end, so the cost grows with the extent; count takes the lock
// and checks the transaction.
uint32_t KS7ExtentBaseImplC::cardinality() { return count(nullptr, nullptr, nullptr); }

void KS7ExtentBaseImplC::create_iterator(const AnySortCriterionC* criterion, IteratorImplI** result) {
    ObjectLayerLockC lock(getStorageMutex(), LOCK_TIMEOUT);
    checkTransaction(SOURCE, __LINE__);
    openIterator(nullptr, criterion, result, nullptr);
}

namespace {
// The text of a caught error behind its code's own line (the store's cause: the damaged
// file, the system's text), which the error raised again in its place carries on.
std::string ContextOf(const DbErrorC& e) {
    const std::string& text = e.getText();
    const size_t end = text.find('\n');
    // "Read failed\nfile damaged" gives "file damaged"; a text of one line gives an empty string.
    return end == std::string::npos ? std::string() : text.substr(end + 1);
}
}  // namespace

d_Ref_AnyC KS7ExtentBaseImplC::select_element(const AnyFilterC* filter, const AnySortCriterionC* criterion,
                                              StorageHookI* hook) {
    ObjectLayerLockC lock(getStorageMutex(), LOCK_TIMEOUT);
    checkTransaction(SOURCE, __LINE__);
    d_Ref_AnyC element;
    try {
        IteratorImplI* raw = nullptr;
        openIterator(filter, criterion, &raw, hook);
        IteratorHolderT iterator(raw);
        // Without an iterator the element stays the empty reference, which is also the answer when
        // nothing was opened.
        if (iterator) iterator->get_element(element);
    } catch (const DbErrorC& e) {
        raiseError(e.getCode(), ContextOf(e), "", SOURCE, __LINE__);
    }
    return element;
}

bool KS7ExtentBaseImplC::exists_element(const AnyFilterC* filter, const AnySortCriterionC* criterion,
                                        StorageHookI* hook) {
    ObjectLayerLockC lock(getStorageMutex(), LOCK_TIMEOUT);
    checkTransaction(SOURCE, __LINE__);
    IteratorImplI* raw = nullptr;
    // select takes the same lock again on this thread, so the lock has to be re-entrant.
    select(filter, criterion, &raw, hook);
    IteratorHolderT iterator(raw);
    return iterator && iterator->not_done();
}

void KS7ExtentBaseImplC::select(const AnyFilterC* filter, const AnySortCriterionC* criterion,
                                IteratorImplI** result, StorageHookI* hook) {
    ObjectLayerLockC lock(getStorageMutex(), LOCK_TIMEOUT);
    checkTransaction(SOURCE, __LINE__);
    openIterator(filter, criterion, result, hook);
}

uint32_t KS7ExtentBaseImplC::count(const AnyFilterC* filter, const AnySortCriterionC* criterion,
                                   StorageHookI* hook) {
    ObjectLayerLockC lock(getStorageMutex(), LOCK_TIMEOUT);
    checkTransaction(SOURCE, __LINE__);
    uint32_t n = 0;
    try {
        IteratorImplI* raw = nullptr;
        openIterator(filter, criterion, &raw, hook);
        // Declared after the lock, so it is deleted while the lock is still held.
        IteratorHolderT iterator(raw);
        while (iterator && iterator->not_done()) {
            ++n;
            iterator->advance();
        }
    } catch (const DbErrorC& e) {
        raiseError(e.getCode(), ContextOf(e), "", SOURCE, __LINE__);
    }
    return n;
}

// Takes the caller's source and line, so that an error names the place that asked.
uint32_t KS7ExtentBaseImplC::countRecords(int32_t recordType, const char* source, uint32_t line) const {
    ObjectLayerLockC lock(getStorageMutex(), LOCK_TIMEOUT);
    checkTransaction(source, line);
    uint32_t n = 0;
    const uint16_t rc = KS7_GetNumRec(m_usProjectHandle, recordType, &n);
    if (rc != 0)
        KS7ReturnCodeTextC::throwError(rc, ": Call to KS7_GetNumRec() failed!", 30000, source,
                                       static_cast<int32_t>(line));
    return n;
}

void KS7ExtentBaseImplC::storeError(int32_t code, const std::string& message, uint32_t line) {
    // The message goes in front as it stands and must bring its own line end to be kept apart from
    // the fixed sentence.
    KS7ReturnCodeTextC::throwError(code, message + "An attempt to access the database for reading data failed\n",
                                   20000, SOURCE, static_cast<int32_t>(line));
}

}  // namespace ODM
