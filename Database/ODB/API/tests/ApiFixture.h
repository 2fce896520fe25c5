// The job every API test runs on: a connection, a created and opened job database and the
// calling task's transaction, with commit and reopen.
//
// The storage is the object layer's in-memory test storage (folder "mem"); the temporary
// folder is made and removed so that a storage on job files only has to open its job there.
// Switching the tests to another storage changes this fixture only.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "ODM_Database.h"
#include "ODM_Transaction.h"
#include "testsupport/ODM_TestErrors.h"
#include "testsupport/ODM_TestStorage.h"

namespace ODM::TEST {

class ApiJobFixture : public ::testing::Test {
public:
    static constexpr const char* JOB = "JOB";

    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "odm_api_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_strFolder = pattern;
        m_poEnv = std::make_unique<TestStorageEnvC>();
        m_poJob = std::make_unique<TestDbC>(JOB);
    }
    void TearDown() override {
        m_poTransaction.reset();
        m_poJob.reset();
        m_poEnv.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_strFolder, ec);
    }

    d_DatabaseC& database() { return *m_poJob->database; }
    void begin() {
        m_poTransaction = std::make_unique<d_TransactionC>();
        m_poTransaction->begin();
    }
    void checkpoint() { m_poTransaction->checkpoint(); }
    void commit() {
        m_poTransaction->commit();
        m_poTransaction.reset();
    }
    void abort() {
        m_poTransaction->abort();
        m_poTransaction.reset();
    }
    // Closes the job and opens it again through the same database object.
    void reopen() {
        database().close();
        database().open(JOB, 1);
    }
    // Ends the job: the database object is destroyed (connection and storage with it).
    void dropDatabase() { m_poJob.reset(); }

    std::string m_strFolder;
    std::unique_ptr<TestStorageEnvC> m_poEnv;
    std::unique_ptr<TestDbC> m_poJob;
    std::unique_ptr<d_TransactionC> m_poTransaction;
};

}  // namespace ODM::TEST
