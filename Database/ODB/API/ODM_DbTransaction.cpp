/*
 * Forwards transaction control to the wrapped d_TransactionC and looks up the calling task's
 * active transaction. The forwarding calls go through GetImpl, so the implementation is checked
 * before it is used.
 */
#include "ODM_DbTransaction.h"

#include "ODM_DbRefAny.h"

namespace ODM {

DbTransactionC::DbTransactionC() : API::BaseC(new d_TransactionC()) { ensureApiWrappersRegistered(); }
DbTransactionC::DbTransactionC(d_TransactionC* impl) : API::BaseC(impl) {
    ensureApiWrappersRegistered();
}

d_TransactionC* DbTransactionC::GetImpl() const {
    return checkedImpl<d_TransactionC>(impl, SOURCE, __LINE__);
}

void DbTransactionC::begin(bool beginFlag, bool allowDirtyReadOnly) {
    GetImpl()->begin(beginFlag, allowDirtyReadOnly);
}
void DbTransactionC::commit() { GetImpl()->commit(); }
void DbTransactionC::abort() { GetImpl()->abort(); }
void DbTransactionC::checkpoint() { GetImpl()->checkpoint(); }
void DbTransactionC::writeOut() { GetImpl()->writeOut(); }
bool DbTransactionC::isActive() const { return GetImpl()->isActive(); }
bool DbTransactionC::isAllowDirtyReadOnly() const { return GetImpl()->getAllowDirtyReadOnly(); }
bool DbTransactionC::getBeginFlag() const { return GetImpl()->getTrackChanges(); }

DbTransactionC* DbTransactionC::current() {
    // A static call may come before any wrapper has been constructed, so registration is ensured
    // here, ahead of GetApiObject, which may have to make the wrapper.
    ensureApiWrappersRegistered();
    d_TransactionC* t = d_TransactionC::current();
    if (!t || !t->isActive()) return nullptr;  // an ended transaction is no longer the task's
    return downcast<DbTransactionC>(t->GetApiObject());
}

}  // namespace ODM
