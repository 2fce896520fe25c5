// A sample job written in one transaction: made in the connection's jobs folder, opened for
// writing, filled, committed and closed.
#pragma once

#include <memory>

#include "ODM_DbConnection.h"
#include "ODM_DbDatabase.h"
#include "ODM_Transaction.h"

namespace SAMPLE {

// Makes the job `job` and commits what fill(db, transaction) stores in it.
template <class FillT>
void writeJobInOneTransaction(ODM::DbConnectionC& connection, const char* job, FillT&& fill) {
    constexpr int32_t kWriteAccess = 2;
    connection.createDatabase(job);
    ODM::DbDatabaseC db;
    db.setConnection(&connection);
    db.open(job, kWriteAccess);
    auto transaction = std::make_unique<ODM::d_TransactionC>();
    transaction->begin();
    fill(db, *transaction);
    transaction->commit();
    transaction.reset();
    db.close();
}

}  // namespace SAMPLE
