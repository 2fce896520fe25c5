/*
 * Passes calls on a connection wrapper through to the ConnectionC held in its base class, turning
 * wrapper arguments into object-layer pointers, references or plain names on the way. A storage
 * has to be selected before connect, and the calls that work on databases follow after that. No
 * connection state is cached here: results are fetched from the ConnectionC at every call, and its
 * errors pass through uncaught.
 */
#include "ODM_DbConnection.h"

#include "ODM_DbDatabaseInfo.h"
#include "ODM_DbError.h"
#include "ODM_DbRefAny.h"

namespace ODM {

DbConnectionC::DbConnectionC() : API::BaseC(new ConnectionC()) { ensureApiWrappersRegistered(); }
DbConnectionC::DbConnectionC(ConnectionC* impl) : API::BaseC(impl) { ensureApiWrappersRegistered(); }

DbConnectionC& DbConnectionC::operator=(const DbConnectionC& other) {
    if (&other != this) raiseError(20001, "", "", SOURCE, __LINE__);
    return *this;
}

bool DbConnectionC::selectStorage(const char* name) { return GetImpl()->selectStorage(name); }
uint32_t DbConnectionC::connect(const char* address) {
    // The return value is the constant 0, so a failure is visible only as a raised error, not by
    // testing the result.
    GetImpl()->connect(address);
    return 0;
}
void DbConnectionC::disconnect() { GetImpl()->disconnect(); }
uint32_t& DbConnectionC::getStorageVersion(uint32_t& version) {
    // The result is a reference to the caller's own variable and stays valid only as long as that
    // variable does.
    version = GetImpl()->getStorageVersion();
    return version;
}
void DbConnectionC::makeUniqueDatabaseName(char* name) { GetImpl()->makeUniqueName(name); }
void DbConnectionC::copyCodeList(const char* s, const char* sf, const char* t, const char* tf) {
    GetImpl()->copyCodeList(s, sf, t, tf);
}
void DbConnectionC::copyCodeList(const DbDatabaseInfoC& s, const char* sf, const DbDatabaseInfoC& t,
                                 const char* tf) {
    GetImpl()->copyCodeListByInfo(s.GetImpl(), sf, t.GetImpl(), tf);
}
void DbConnectionC::createDatabase(const char* name) { GetImpl()->createDatabase(name); }
void DbConnectionC::createDatabase(const DbDatabaseInfoC& info) {
    GetImpl()->createDatabaseFromInfo(*info.GetImpl());
}
void DbConnectionC::removeDatabase(const char* name) { GetImpl()->removeDatabase(name); }
void DbConnectionC::removeDatabase(const DbDatabaseInfoC& info) {
    // Only the name is taken from the info, whereas createDatabase hands over the whole info.
    GetImpl()->removeDatabase(info.getName());
}
bool DbConnectionC::isDatabaseOpen(const char* name) { return GetImpl()->checkDatabase(name); }

bool DbConnectionC::getFirstDatabaseInfo(DbDatabaseInfoC& info, bool createDefault) {
    ConnectionC* c = GetImpl();
    // With createDefault on an empty folder, this query fails, "Default" is created and the second
    // query fills info. Without it, the call returns false and creates nothing. The second answer
    // is returned as it is, so callers must still test it.
    if (c->getFirstDatabaseInfo(*info.GetImpl())) return true;
    if (!createDefault) return false;
    c->createDatabase("Default");
    return c->getFirstDatabaseInfo(*info.GetImpl());
}
bool DbConnectionC::getNextDatabaseInfo(DbDatabaseInfoC& info) {
    return GetImpl()->getNextDatabaseInfo(*info.GetImpl());
}
// Any nonzero flag means true, so 2 acts like 1.
void DbConnectionC::releaseProjectFiles(uint8_t flag) { GetImpl()->releaseFolderProjects(flag != 0); }
int32_t DbConnectionC::getDatabaseSize(const char* name) {
    return static_cast<int32_t>(GetImpl()->getSizeOfDatabase(name));
}
int32_t DbConnectionC::getCodeListSize(const char* name) {
    return static_cast<int32_t>(GetImpl()->getSizeOfCodeList(name));
}
bool DbConnectionC::enumerateJobFiles(const char* databaseName) { return GetImpl()->walkJobFiles(databaseName); }
const char* DbConnectionC::getAddress() { return GetImpl()->getAddress(); }
void DbConnectionC::createIndexFiles(const DbDatabaseInfoC& info, int32_t value) {
    GetImpl()->createIndexFiles(*info.GetImpl(), value);
}
void DbConnectionC::createTransformationSetIndexFiles(int32_t value) {
    GetImpl()->createGlobalIndexFiles(value);
}
void DbConnectionC::initRawDataReader() { ConnectionC::installRawReader(); }
void DbConnectionC::setEngineFlag(uint32_t value) {
    // The cast keeps the bit pattern: 0xFFFFFFFF arrives as -1.
    GetImpl()->setEngineFlag(static_cast<int32_t>(value));
}

}  // namespace ODM
