// DbTransactionC: brackets every read and write of persistent objects. A task (thread) has
// at most one active transaction; current() finds it.
//
// Destroying an active transaction aborts it. Assignment copies nothing.
#pragma once

#include "Bss_Hal/API_Base.h"
#include "ODM_Transaction.h"

namespace ODM {

class DbTransactionC : public API::BaseC {
public:
    static constexpr const char* SOURCE = "ODM_DbTransaction";

    DbTransactionC();
    explicit DbTransactionC(d_TransactionC* impl);
    DbTransactionC(const DbTransactionC&) = delete;
    DbTransactionC& operator=(const DbTransactionC&) { return *this; }
    ~DbTransactionC() override = default;

    // 20048 when this transaction or the task's is active. Without allowDirtyReadOnly the
    // transaction holds the transaction lock until it ends; with it, a commit or checkpoint
    // of changes raises 20049.
    void begin(bool beginFlag, bool allowDirtyReadOnly);
    void commit();
    void abort();
    void checkpoint();
    // Writes the pending changes out within the transaction, not yet durable, and lets go of
    // the written new objects that nothing reaches: objects whose wrappers were deleted and
    // that no reference holds (d_TransactionC::writeOut). A wrapper that is not deleted
    // keeps its object.
    void writeOut();
    bool isActive() const;
    bool isAllowDirtyReadOnly() const;
    bool getBeginFlag() const;

    // The wrapper of the calling task's transaction (made on first request and then owned by
    // the transaction unless the caller made it); null when the task has none.
    static DbTransactionC* current();

    d_TransactionC* GetImpl() const;
};

}  // namespace ODM
