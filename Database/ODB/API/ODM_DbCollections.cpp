/*
 * Holds the untyped part of the iterator and extent wrappers, which the typed templates build on.
 * Each call fetches the checked implementation and forwards to it, so position and results live in
 * the object layer.
 */
#include "ODM_DbCollections.h"

#include "ODM_DbError.h"

namespace ODM {

DbIterator_Ref_BaseC::DbIterator_Ref_BaseC() : API::BaseC(new d_Iterator_Ref_BaseC()) {
    ensureApiWrappersRegistered();
}
DbIterator_Ref_BaseC::DbIterator_Ref_BaseC(d_Iterator_Ref_BaseC* impl) : API::BaseC(impl) {
    ensureApiWrappersRegistered();
}

void DbIterator_Ref_BaseC::reset(uint8_t flag) { GetImpl()->reset(flag); }
bool DbIterator_Ref_BaseC::not_done() { return GetImpl()->not_done(); }
void DbIterator_Ref_BaseC::advance() { GetImpl()->advance(); }
void DbIterator_Ref_BaseC::retreat() { GetImpl()->stepBack(); }

DbIterator_Ref_BaseC& DbIterator_Ref_BaseC::operator=(const DbIterator_Ref_BaseC& other) {
    if (&other == this) return *this;
    const d_Iterator_Ref_BaseC* from = other.GetImpl();
    d_Iterator_Ref_BaseC* to = GetImpl();
    // Two distinct wrappers can hold the same implementation; copying it onto itself is skipped.
    if (from != to) *to = *from;
    return *this;
}

d_Extent_BaseC* DbExtentBaseC::GetImpl() const {
    return checkedImpl<d_Extent_BaseC>(impl, SOURCE, __LINE__);
}
uint32_t DbExtentBaseC::cardinality() const { return GetImpl()->cardinality(); }
bool DbExtentBaseC::is_empty() const { return GetImpl()->is_empty(); }

d_DatabaseC* DbExtentBaseC::openDatabaseOf(DbDatabaseC& database, const char* source) {
    d_DatabaseC* db = database.GetImpl();
    // DbExtentT's constructor calls this while building its argument, so a closed database raises
    // before any extent exists; source names the concrete wrapper.
    if (!db->getStorage()) raiseError(30018, "", "", source, __LINE__);
    return db;
}

}  // namespace ODM
