// The jobs the API tests run on.
//
// ApiStoreFixture: the record-store storage "Vorla_StoreKS7" on real job files in a mkdtemp
// folder, reached through the public wrappers as the converter reaches it (connection,
// select, connect, create, database, open, transaction). Its class mappers are not built yet,
// so objects cannot be stored through it: ApiJobFixture keeps object-level tests on the object
// layer's in-memory test storage (folder "mem"), with commit and reopen.
//
// The store keeps its project list, id registry and shared table in the user's runtime
// folder; each test program gets a private one, as the storage adapter's tests do.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

#include "ODM_Database.h"
#include "ODM_DbConnection.h"
#include "ODM_DbDatabase.h"
#include "ODM_DbRefAny.h"
#include "ODM_DbTransaction.h"
#include "ODM_KS7Storage.h"
#include "ODM_Transaction.h"
#include "testsupport/ODM_TestErrors.h"
#include "testsupport/ODM_TestStorage.h"

namespace ODM::TEST {

struct PrivateRuntimeFolderT {
    std::string path;
    pid_t owner = 0;
    PrivateRuntimeFolderT() {
        // A copy of the program started by a death test (which ends with _Exit, past every
        // destructor) takes its parent's folder instead of making one it would leave behind.
        const char* parent = std::getenv("TABRIX_API_TEST_RUNTIME_DIR");
        const char* current = std::getenv("XDG_RUNTIME_DIR");
        if (parent && current && *parent && std::string(parent) == current) {
            path = parent;
            return;
        }
        std::string templ = (std::filesystem::temp_directory_path() / "api_run_XXXXXX").string();
        if (!mkdtemp(templ.data())) return;
        path = templ;
        owner = ::getpid();
        ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
        ::setenv("TABRIX_API_TEST_RUNTIME_DIR", path.c_str(), 1);
    }
    ~PrivateRuntimeFolderT() {
        if (path.empty() || ::getpid() != owner) return;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};
inline const PrivateRuntimeFolderT g_oApiRuntimeFolder;

// A fresh folder below the temporary folder, removed with everything in it.
struct TempFolderT {
    std::string path;
    TempFolderT() {
        std::string pattern = (std::filesystem::temp_directory_path() / "odm_api_XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~TempFolderT() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempFolderT(const TempFolderT&) = delete;
    TempFolderT& operator=(const TempFolderT&) = delete;
};

class ApiStoreFixture : public ::testing::Test {
public:
    static constexpr const char* JOB = "JOB1";

    void SetUp() override {
        ASSERT_FALSE(m_oFolder.path.empty());
        KS7StorageFactoryC::ensureRegistered();
        connection = std::make_unique<DbConnectionC>();
        ASSERT_TRUE(connection->selectStorage("Vorla_StoreKS7"));
        connection->connect(m_oFolder.path.c_str());
        connection->createDatabase(JOB);
        database = std::make_unique<DbDatabaseC>();
        database->setConnection(connection.get());
        database->open(JOB, 1);
        transaction = std::make_unique<DbTransactionC>();
        transaction->begin(false, true);
    }
    void TearDown() override {
        if (transaction && transaction->isActive()) transaction->abort();
        transaction.reset();
        database.reset();
        connection.reset();
    }
    const std::string& folder() const { return m_oFolder.path; }
    // Reopens the job for writing, runs fill in a write transaction and commits it; then the
    // job is open for reading again inside the fixture's transaction.
    void writeJob(const std::function<void(d_TransactionC&)>& fill) {
        transaction->abort();
        database->close();
        database->open(JOB, 2);
        d_TransactionC write;
        write.begin();
        fill(write);
        write.commit();
        database->close();
        database->open(JOB, 1);
        transaction->begin(false, true);
    }

    TempFolderT m_oFolder;
    std::unique_ptr<DbConnectionC> connection;
    std::unique_ptr<DbDatabaseC> database;
    std::unique_ptr<DbTransactionC> transaction;
};

class ApiJobFixture : public ::testing::Test {
public:
    static constexpr const char* JOB = "JOB";

    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "odm_api_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_strFolder = pattern;
        ensureApiWrappersRegistered();  // objects made below ask for their wrappers
        // The test storage takes the default storage name while the test runs.
        if (KS7StorageFactoryC* f = KS7StorageFactoryC::getInstance(); f && f->isRegistered())
            f->unregisterFactory();
        m_poEnv = std::make_unique<TestStorageEnvC>();
        m_poJob = std::make_unique<TestDbC>(JOB);
    }
    void TearDown() override {
        m_poTransaction.reset();
        m_poJob.reset();
        m_poEnv.reset();
        KS7StorageFactoryC::ensureRegistered();
        std::error_code ec;
        std::filesystem::remove_all(m_strFolder, ec);
    }

    d_DatabaseC& database() { return *m_poJob->database; }
    // The job's public wrapper (extents are built on it).
    DbDatabaseC& apiDatabase() { return *dynamic_cast<DbDatabaseC*>(database().GetApiObject()); }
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
