/*
 * Wraps the event record that a database observer receives and reads its fields without changing
 * them. Each access goes through GetImpl, which checks the held pointer first, and objects and the
 * database are handed out as the API wrappers attached to them. Copying duplicates the record's
 * values, not what its pointers refer to.
 */
#include "ODM_DbDatabaseEvent.h"

#include "ODM_DbDatabase.h"
#include "ODM_DbObject.h"
#include "ODM_DbRefAny.h"

namespace ODM {

namespace {
DbObjectC* wrapperOf(d_ObjectC* object) {
    // The cast also gives null when the object's API wrapper is missing or is not a DbObjectC, so
    // callers test one result for all cases.
    return object ? dynamic_cast<DbObjectC*>(object->GetApiObject()) : nullptr;
}
}  // namespace

DbDatabaseEventC::DbDatabaseEventC() : API::BaseC(new DatabaseEventC()) { ensureApiWrappersRegistered(); }
DbDatabaseEventC::DbDatabaseEventC(DatabaseEventC* impl) : API::BaseC(impl) {
    ensureApiWrappersRegistered();
}
DbDatabaseEventC::DbDatabaseEventC(const DbDatabaseEventC& other) : API::BaseC(other) {
    // The source is checked before the new record is allocated, so a failure here leaves nothing
    // to free.
    const DatabaseEventC& from = *other.GetImpl();
    SetImpl(new DatabaseEventC(from));
}
DbDatabaseEventC& DbDatabaseEventC::operator=(const DbDatabaseEventC& other) {
    // The values go into the record this wrapper already holds, so both sides need one.
    if (&other != this) *GetImpl() = *other.GetImpl();
    return *this;
}

DatabaseEventC* DbDatabaseEventC::GetImpl() const {
    return checkedImpl<DatabaseEventC>(impl, SOURCE, __LINE__);
}

uint32_t DbDatabaseEventC::getKind() const { return static_cast<uint32_t>(GetImpl()->m_lKind); }
uint32_t DbDatabaseEventC::getFlags() const { return static_cast<uint32_t>(GetImpl()->m_lFlags); }
DbDatabaseC* DbDatabaseEventC::getDatabase() const {
    d_DatabaseC* db = GetImpl()->m_poDatabase;
    return db ? dynamic_cast<DbDatabaseC*>(db->GetApiObject()) : nullptr;
}
uint32_t DbDatabaseEventC::getClassId() const { return GetImpl()->m_ulClassId; }
uint32_t DbDatabaseEventC::getKey() const { return GetImpl()->m_ulKey; }
DbObjectC* DbDatabaseEventC::getObject() const { return wrapperOf(GetImpl()->m_poObject); }
DbObjectC* DbDatabaseEventC::getRelatedObject() const {
    return wrapperOf(GetImpl()->m_poBeforeImage);
}
const uint32_t* DbDatabaseEventC::getCounts() const { return GetImpl()->m_pulCounts; }

}  // namespace ODM
