/*
 * Implements the untyped reference wrapper by forwarding to the d_Ref_AnyC it holds. The
 * constructors record that reference through own, so GetImpl can return it without a cast.
 * Operations that need the object resolve it with ptr(), whose errors reach the caller except
 * where isResolvable turns 30002 into false.
 */
#include "ODM_DbRefAny.h"

#include "ODM_DbObject.h"

namespace ODM {

namespace {
constexpr const char* GET_IMPL_TEXT =
    "API-Wrapper-Class: in GetImpl(void)-Function: cannot 'dynamic_cast' from OO-Layer-Object";
}

void raiseGetImplError(const char* source, uint32_t line) {
    raiseError(20003, GET_IMPL_TEXT, "", source, line);
}

DbRefAnyC::DbRefAnyC() : DbRefAnyC(new d_Ref_AnyC()) {}

DbRefAnyC::DbRefAnyC(const DbRefAnyC& other) : API::BaseC(other) {
    ensureApiWrappersRegistered();
    const d_Ref_AnyC& source = *other.GetImpl();
    d_Ref_AnyC* ref = new d_Ref_AnyC(source);
    // SetImpl must come before own: it drops the recorded reference when the implementation
    // changes.
    SetImpl(ref);
    own(ref);
}

DbRefAnyC::DbRefAnyC(DbObjectC* object) : API::BaseC() {
    ensureApiWrappersRegistered();
    d_ObjectC* o = object ? object->GetImpl() : nullptr;
    d_Ref_AnyC* ref = new d_Ref_AnyC(o);
    SetImpl(ref);
    own(ref);
}

DbRefAnyC::DbRefAnyC(d_Ref_AnyC* impl) : API::BaseC(impl) {
    ensureApiWrappersRegistered();
    own(impl);
}

DbRefAnyC& DbRefAnyC::operator=(const DbRefAnyC& other) {
    if (&other != this) {
        // Assigns into the reference already held, so the implementation and its recorded pointer
        // stay the same.
        d_Ref_AnyC* target = GetImpl();
        *target = *other.GetImpl();
    }
    return *this;
}


void DbRefAnyC::clear() { GetImpl()->clear(); }

uint32_t DbRefAnyC::getObjectKey() const { return GetImpl()->getKey(); }

bool DbRefAnyC::is_null() const { return GetImpl()->is_null(); }

void DbRefAnyC::delete_object() {
    d_Ref_AnyC* ref = GetImpl();
    if (ref->is_null()) return;
    d_ObjectC* object = ref->ptr();
    delete object;  // the transaction records the deletion; the object's wrapper goes with it
    // Cleared last, so that this reference no longer names the deleted object.
    ref->clear();
}

bool DbRefAnyC::isResolvable() const {
    const d_Ref_AnyC* ref = GetImpl();
    // Answers without attempting a resolution when the identifier carries no database.
    if (ref->peekOid().hasNoDatabase()) return false;
    try {
        return ref->ptr() != nullptr;
    } catch (const DbErrorC& e) {
        if (e.getCode() == 30002) return false;
        throw;
    }
}

d_ObjectC* DbRefAnyC::resolveOr20014() const {
    d_ObjectC* object = GetImpl()->ptr();
    if (!object) raiseError(20014, "", "", SOURCE, __LINE__);
    return object;
}

}  // namespace ODM
