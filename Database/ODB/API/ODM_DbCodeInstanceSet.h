// The set wrappers of the codes: the attribute descriptors of a code descriptor, the code
// instances of one owner (an abstract point, a free code or a feature) and the attribute
// instances of a code instance. The wrapper of an owner's embedded set belongs to that set:
// callers never delete it.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "ODM_Codes.h"
#include "ODM_DbRefAny.h"

namespace ODM {

// One set wrapper over the object layer's set Impl, Self declaring SOURCE. Counting uses the
// set's own sort kind; an owner without an open database gives 0 and empty.
template <class Self, class Impl>
class DbChildSetT : public API::BaseC {
public:
    explicit DbChildSetT(Impl* impl) : API::BaseC(impl) { ensureApiWrappersRegistered(); }
    DbChildSetT(const DbChildSetT&) = delete;
    DbChildSetT& operator=(const DbChildSetT&) = delete;

    uint32_t count() { return GetImpl()->count(); }
    bool isEmpty() { return GetImpl()->isEmpty(); }

    Impl* GetImpl() const { return checkedImpl<Impl>(impl, Self::SOURCE, __LINE__); }
};

#define ODM_DB_CHILD_SET(Stem)                                                      \
    class Db##Stem##SetC final : public DbChildSetT<Db##Stem##SetC, Stem##SetC> {   \
    public:                                                                         \
        static constexpr const char* SOURCE = "ODM_Db" #Stem "Set";                 \
        using DbChildSetT::DbChildSetT;                                             \
    };
ODM_DB_CHILD_SET(CodeAttributeDescriptor)
ODM_DB_CHILD_SET(CodeInstance)
ODM_DB_CHILD_SET(CodeAttributeInstance)
#undef ODM_DB_CHILD_SET

// The one wrapper of an object that holds its own (a set or a bag of an entity): the one
// registered and made on first request, else a new one that the object takes.
template <class W, class Impl>
W* heldWrapperOf(Impl* object) {
    if (!object) return nullptr;
    if (auto* w = dynamic_cast<W*>(object->GetApiObject())) return w;
    return new W(object);
}

}  // namespace ODM
