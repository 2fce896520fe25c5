/*
 * Wraps a d_DatabaseC, and separates calls that need an open database from those that do not. The
 * usual order is setConnection, open, work, close. Sizes, parameters, the job, the name and the
 * storage handle go through withStorage, which raises 20038 while no storage is attached;
 * observers and the connection need only the implementation. The file layout functions are static
 * and act on process-wide flags, not on one database.
 */
#include "ODM_DbDatabase.h"

#include "ODM_DbConnection.h"
#include "ODM_DbDatabaseInfo.h"
#include "ODM_DbError.h"
#include "ODM_DbRefAny.h"
#include "project/KS7_Projects.h"

namespace ODM {

DbDatabaseC::DbDatabaseC() : API::BaseC(new d_DatabaseC()) { ensureApiWrappersRegistered(); }
DbDatabaseC::DbDatabaseC(const char* name) : API::BaseC(new d_DatabaseC(name)) {
    ensureApiWrappersRegistered();
}
DbDatabaseC::DbDatabaseC(d_DatabaseC* impl) : API::BaseC(impl) { ensureApiWrappersRegistered(); }
DbDatabaseC::DbDatabaseC(const DbDatabaseC& other) : API::BaseC(other) {
    // The copy constructor is defined, not deleted, so a copy compiles and is refused only when it
    // runs.
    raiseError(20001, "", "", SOURCE, __LINE__);
}
DbDatabaseC& DbDatabaseC::operator=(const DbDatabaseC& other) {
    if (&other != this) raiseError(20001, "", "", SOURCE, __LINE__);
    return *this;
}

d_DatabaseC* DbDatabaseC::GetImpl() const { return checkedImpl<d_DatabaseC>(impl, SOURCE, __LINE__); }

d_DatabaseC* DbDatabaseC::withStorage() const {
    d_DatabaseC* db = GetImpl();
    // This tests the same pointer as isOpen, so callers can avoid the error by asking isOpen
    // first.
    if (!db->getStorage()) raiseError(20038, "", "", SOURCE, __LINE__);
    return db;
}

d_DatabaseC* databaseImplOf(DbDatabaseC& database) { return database.GetImpl(); }

uint32_t DbDatabaseC::getVersion() { return d_DatabaseC::getVersion(); }

void DbDatabaseC::setConnection(DbConnectionC* connection) {
    // Null leaves the current connection in place; it does not detach it.
    if (!connection) return;
    GetImpl()->setConnection(connection->GetImpl());
}

DbConnectionC* DbDatabaseC::getConnection() const {
    ConnectionC* c = GetImpl()->getConnection();
    // Null is also the answer when the connection's API object is not a DbConnectionC.
    return c ? dynamic_cast<DbConnectionC*>(c->GetApiObject()) : nullptr;
}

void DbDatabaseC::open(const char* name, int32_t access) { GetImpl()->open(name, access); }
void DbDatabaseC::open(const DbDatabaseInfoC& info, int32_t access) {
    GetImpl()->open(info.getName(), access);
}
void DbDatabaseC::close() { GetImpl()->close(); }
bool DbDatabaseC::isOpen() const { return GetImpl()->getStorage() != nullptr; }
void DbDatabaseC::closeAllProjectFiles() { GetImpl()->closeAllProjectFiles(); }
void DbDatabaseC::set_object_name(const DbRefAnyC&, const char*) {
    raiseError(20001, "", "", SOURCE, __LINE__);
}

DbJobRefC DbDatabaseC::getJob() {
    // The storage answers an untyped reference; its class id must be the job's or unset.
    const d_Ref_AnyC found = withStorage()->lookup_object("JOB");
    // The class is checked before the typed reference is allocated, so a mismatch leaves nothing
    // to free.
    found.checkClass(DbJobRefC::CLASS_ID);
    auto* typed = new DbJobRefC::RefT();
    // The assignment goes through the untyped base, which copies the found reference into the
    // typed one without needing a conversion between the two types.
    static_cast<d_Ref_AnyC&>(*typed) = found;
    return DbJobRefC(typed);
}

int32_t DbDatabaseC::getSize() { return static_cast<int32_t>(withStorage()->getSize()); }
int32_t DbDatabaseC::getTransformationSetSize(const DbTransformationSetRefC& set) {
    d_DatabaseC* db = withStorage();
    // The qualified call picks the base class accessor, because the size query takes an untyped
    // reference.
    return static_cast<int32_t>(db->getSizeOfTrafoSet(*set.DbRefAnyC::GetImpl()));
}

// Observers do not need storage, so they can be added before open.
bool DbDatabaseC::addObserver(DatabaseObserverI* o) { return GetImpl()->addObserver(o); }
bool DbDatabaseC::removeObserver(DatabaseObserverI* o) { return GetImpl()->removeObserver(o); }
uint32_t DbDatabaseC::getObserverCount() const { return GetImpl()->getObserverCount(); }
bool DbDatabaseC::getObserver(uint32_t index, DatabaseObserverI** out) const {
    return GetImpl()->getObserver(index, out);
}

void DbDatabaseC::setParameter(const char16_t* name, const char16_t* value) {
    withStorage()->setParameter(name, value);
}
const char16_t* DbDatabaseC::getParameter(const char16_t* name) {
    return withStorage()->getParameter(name);
}
const char* DbDatabaseC::getName() { return withStorage()->getDatabaseName(); }
uint32_t DbDatabaseC::getStorageHandle() { return withStorage()->getStorageHandle(); }

void DbDatabaseC::setFileLayout(uint8_t mask) {
    // The bits are inverted: mask 1 sets the project flag to 0 and the flat flag to 1, and
    // getFileLayout then returns 1. Higher bits are ignored, so 7 reads back as 3.
    KS7_SetProjectLayoutFlag((mask & 1) ? 0 : 1);
    KS7_SetFlatLayoutFlag((mask & 2) ? 0 : 1);
}

uint8_t DbDatabaseC::getFileLayout() {
    // A flag holding anything other than 1 is reported as a set bit; with both flags at 1 the
    // result is 0.
    return static_cast<uint8_t>((KS7_GetProjectLayoutFlag() == 1 ? 0 : 1) |
                                (KS7_GetFlatLayoutFlag() == 1 ? 0 : 2));
}

}  // namespace ODM
