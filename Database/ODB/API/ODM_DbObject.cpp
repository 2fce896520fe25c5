/*
 * Ties an entity wrapper to its object-layer object and decides which of the two goes when either
 * is deleted. An object whose id carries a database outlives its wrapper; one without goes with
 * it. The remaining methods need an object and raise an error when there is none.
 */
#include "ODM_DbObject.h"

#include "Bss_Dbg/BSS_DBG_LogFile.h"

namespace ODM {

namespace {
BSS::DBG::DbgLogFileC& apiLog() {
    // Allocated once and not deleted, so a wrapper destroyed during program exit can still log.
    static BSS::DBG::DbgLogFileC* s_poLog = new BSS::DBG::DbgLogFileC("ODM_Api");
    return *s_poLog;
}
}  // namespace

DbObjectC::DbObjectC(API::ImplObjectC* impl) : API::BaseC(impl) { ensureApiWrappersRegistered(); }

DbObjectC::~DbObjectC() {
    if (!impl) return;
    auto* object = dynamic_cast<d_ObjectC*>(impl);
    if (!object) {
        // A destructor cannot raise the GetImpl error; ~BaseC still deletes the implementation.
        apiLog().Log("%s: cannot 'dynamic_cast' from OO-Layer-Object in ~DbObjectC\n", SOURCE);
        return;
    }
    if (!object->peekOid().hasNoDatabase()) object->DetachOwner();  // the transaction keeps it
}

d_ObjectC* DbObjectC::GetImpl() const {
    if (!impl) return nullptr;
    return checkedImpl<d_ObjectC>(impl, SOURCE, __LINE__);
}

d_ObjectC* DbObjectC::requireImpl() const {
    d_ObjectC* object = GetImpl();
    if (!object) raiseGetImplError(SOURCE, __LINE__);
    return object;
}

void DbObjectC::mark_modified() { requireImpl()->mark_modified(); }

void DbObjectC::destroy(DbObjectC* wrapper) {
    if (!wrapper) return;
    d_ObjectC* object = wrapper->GetImpl();
    // Deleting just the wrapper of such an object would detach it and leave the object stored.
    if (object && !object->peekOid().hasNoDatabase()) delete object;  // takes the wrapper along
    else delete wrapper;
}

bool DbObjectC::isSameDatabase(const DbRefAnyC& ref) const {
    const d_ObjectC* object = requireImpl();
    return object->peekOid().sameDatabase(ref.GetImpl()->peekOid());
}

uint32_t DbObjectC::getObjectKey() const { return requireImpl()->peekOid().getKey(); }

}  // namespace ODM
