// The read transaction of one section or step of a walk: begun (dirty reads, no process
// lock) only when the calling task has none active, and aborted when the scope ends.
#pragma once

#include "ODM_DbTransaction.h"

namespace TBX {

class ReadTransactionT {
public:
    ReadTransactionT() {
        ODM::DbTransactionC* current = ODM::DbTransactionC::current();
        if (!current || !current->isActive()) {
            m_transaction.begin(false, true);
            m_begun = true;
        }
    }
    ~ReadTransactionT() {
        if (!m_begun) return;
        try {
            if (m_transaction.isActive()) m_transaction.abort();
        } catch (...) {
            // An abort that fails leaves nothing to undo: the transaction read only.
        }
    }
    ReadTransactionT(const ReadTransactionT&) = delete;
    ReadTransactionT& operator=(const ReadTransactionT&) = delete;

private:
    ODM::DbTransactionC m_transaction;
    bool m_begun = false;
};

}  // namespace TBX
