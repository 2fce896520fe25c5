// A job on the object layer's in-memory test storage, reached through the API as the
// conversion reaches it, with one transaction open: for the tests that need stored objects
// of classes the record store cannot map yet, or a storage call that fails.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "ODM_DbDatabase.h"
#include "ODM_DbFactory.h"
#include "ODM_DbRefAny.h"
#include "ODM_KS7Storage.h"
#include "ODM_Transaction.h"
#include "testsupport/ODM_TestStorage.h"

namespace TBX::TEST {

class MemoryJobFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ODM::ensureApiWrappersRegistered();
        // The test storage takes the default storage name while the test runs.
        if (ODM::KS7StorageFactoryC* f = ODM::KS7StorageFactoryC::getInstance(); f && f->isRegistered())
            f->unregisterFactory();
        env = std::make_unique<ODM::TEST::TestStorageEnvC>();
        job = std::make_unique<ODM::TEST::TestDbC>("JOB");
        transaction = std::make_unique<ODM::d_TransactionC>();
        transaction->begin();
    }
    void TearDown() override {
        if (transaction) transaction->abort();
        transaction.reset();
        job.reset();
        env.reset();
        ODM::KS7StorageFactoryC::ensureRegistered();
    }
    ODM::d_DatabaseC& db() { return *job->database; }
    ODM::DbDatabaseC& api() { return *dynamic_cast<ODM::DbDatabaseC*>(db().GetApiObject()); }
    // Commits what was made and begins a new transaction (no object cached).
    void restart() {
        transaction->commit();
        transaction = std::make_unique<ODM::d_TransactionC>();
        transaction->begin();
    }

    std::unique_ptr<ODM::TEST::TestStorageEnvC> env;
    std::unique_ptr<ODM::TEST::TestDbC> job;
    std::unique_ptr<ODM::d_TransactionC> transaction;
};

}  // namespace TBX::TEST
