// Typed references: d_RefC<T> is a d_Ref_AnyC that knows T's class id. It checks the id
// when built from an untyped reference or assigned an object, and hands the resolved object
// out as a T (null for an object of another class). It adds no field.
#pragma once

#include "ODM_DbError.h"
#include "ODM_EntityTable.h"
#include "ODM_Object.h"
#include "ODM_WrapperFactory.h"

namespace ODM {

template <class T>
class d_RefC : public d_Ref_AnyC {
public:
    using element_type = T;
    static constexpr uint32_t CLASS_ID = EntityTraitsC<T>::classId;

    d_RefC() = default;
    d_RefC(const d_RefC& o) : d_Ref_AnyC(o) {}
    explicit d_RefC(T* object) : d_Ref_AnyC(static_cast<d_ObjectC*>(object)) {}
    // Checked: 20005 when the untyped reference names another class.
    d_RefC(const d_Ref_AnyC& ref) : d_Ref_AnyC(ref) { checkClass(CLASS_ID); }
    ~d_RefC() override = default;

    d_RefC& operator=(const d_RefC& o) {
        d_Ref_AnyC::operator=(o);
        return *this;
    }
    d_RefC& operator=(T* object) {
        set(static_cast<d_ObjectC*>(object), CLASS_ID);
        return *this;
    }

    T* ptr() const { return downcast<T>(d_Ref_AnyC::ptr(nullptr)); }
    T* operator->() const { return ptr(); }

    API::BaseC* GetApiObject() override {
        return getOrCreateWrapper(this, WrapperKindT::REFERENCE, CLASS_ID);
    }
};

// The public reference wrapper of a class id around a reference (none when the API has
// registered no factory for it).
inline API::BaseC* createRefWrapperByType(uint32_t classId, d_Ref_AnyC* ref) {
    WrapperFactoryT f = findWrapperFactory(WrapperKindT::REFERENCE, classId);
    return f ? f(ref) : nullptr;
}

}  // namespace ODM
