// Test fixture of the storage adapter: a work folder from mkdtemp, helpers that connect a
// storage and create and open a job in it, a runner that starts this test program again
// as a fresh process for one helper test, and a hash of every file of a folder.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_DbError.h"
#include "ODM_Database.h"
#include "ODM_KS7Storage.h"

namespace ODM {
class FeatureC;
}

namespace dbs_test {

// A fresh folder below the temporary folder, removed with everything in it.
class WorkFolder {
public:
    WorkFolder();
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Relative path -> FNV-1a hash of the contents, for every regular file below folder.
std::map<std::string, uint64_t> hashFolder(const std::string& folder);
// Relative path -> size in bytes, for every regular file below folder.
std::map<std::string, uint64_t> fileSizes(const std::string& folder);

// Connects the storage to the folder; creates the job when asked and opens it.
void connectStorage(ODM::KS7StorageC& s, const std::string& folder);
void createJob(ODM::KS7StorageC& s, const char* name);
void openJob(ODM::KS7StorageC& s, const char* name, int32_t access = 1);

// The database error that fn throws; fails the test when it throws none.
ODM::DbErrorC errorOf(const std::function<void()>& fn);
#define EXPECT_DB_ERROR(code, stmt) EXPECT_EQ((code), ::dbs_test::errorOf([&] { stmt; }).getCode())

// Starts this test program again running only `test` (a helper test that skips unless
// the environment names its role) with the given environment additions.
pid_t spawnSelf(const std::string& test, const std::vector<std::pair<std::string, std::string>>& env);
// A connection of the default storage connected to folder, and job `name` opened through
// a database object on it.
std::unique_ptr<ODM::d_DatabaseC> openDatabase(ODM::ConnectionC& connection, const std::string& folder,
                                               const char* name, int32_t access);
// Runs helper test `test` in a fresh process (env plus DBS_OUT, a file in folder), expects
// exit status 0 and returns the line the helper wrote with writeChildOutput.
std::string childOutput(const std::string& test, const std::string& folder,
                        std::vector<std::pair<std::string, std::string>> env);
// In a helper: writes the line to the file named by DBS_OUT (false without one).
bool writeChildOutput(const std::string& line);

// Exit status of a child (or -signal when a signal ended it).
int waitChild(pid_t pid);
// Waits up to timeoutMs for a file to appear.
bool waitForFile(const std::string& path, int timeoutMs);

// A database opened through the object layer (a connection on the default storage), for
// the helper processes that read back what a test wrote; the keys such a helper gets are
// the decimal list of its environment variable DBS_CHILD_KEYS.
class ObjectLayerDatabase {
public:
    ObjectLayerDatabase(const char* folder, const char* name, int32_t access = 1);
    ~ObjectLayerDatabase();
    ObjectLayerDatabase(const ObjectLayerDatabase&) = delete;
    ObjectLayerDatabase& operator=(const ObjectLayerDatabase&) = delete;
    ODM::ObjectIdC id(uint32_t classId, uint32_t key) const;
    ODM::d_DatabaseC* database() const { return m_database; }

private:
    ODM::ConnectionC m_connection;
    ODM::d_DatabaseC* m_database = nullptr;
};
std::vector<uint32_t> childKeys();

// Gives f a geometry (an envelope) the store refuses to write: a write that reaches f fails.
void giveRefusedGeometry(ODM::FeatureC& f);
// A new feature of the database's transaction with that geometry.
ODM::FeatureC* newRefusedFeature(ODM::d_DatabaseC* db);

// The checks of a helper process: the names of the failed ones, and the end of the process
// (exit status 0 when none failed; the names go to stderr).
class ChildChecks {
public:
    void operator()(bool ok, const char* what) {
        if (!ok) m_failed += std::string(what) + " ";
    }
    [[noreturn]] void finish() const;

private:
    std::string m_failed;
};

// A storage connected to a fresh work folder, and room for a second one; both are
// destroyed before the folder.
class StorageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        storage = std::make_unique<ODM::KS7StorageC>();
        connectStorage(*storage, folder.path());
    }
    void TearDown() override {
        other.reset();
        storage.reset();
    }
    // Creates job `name` and opens it for writing.
    void createAndOpen(const char* name) {
        createJob(*storage, name);
        openJob(*storage, name, 2);
    }
    uint16_t handle() const { return static_cast<uint16_t>(storage->getProjectHandle()); }
    // An object id of the storage's open database.
    ODM::ObjectIdC idOf(uint32_t classId, uint32_t key) const;
    // A reserved object id of the class (inside a storage transaction).
    ODM::ObjectIdC reserve(uint32_t classId) const;
    // A second storage connected to the same folder.
    ODM::KS7StorageC& connectOther() {
        other = std::make_unique<ODM::KS7StorageC>();
        connectStorage(*other, folder.path());
        return *other;
    }
    WorkFolder folder;
    std::unique_ptr<ODM::KS7StorageC> storage, other;
};

}  // namespace dbs_test
