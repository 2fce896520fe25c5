// The set wrappers of the codes: the attribute descriptors of a code descriptor, the code
// instances of one owner (an abstract point, a free code or a feature) and the attribute
// instances of a code instance. The wrapper of an owner's embedded set belongs to that set:
// callers never delete it.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "ODM_Codes.h"
#include "ODM_DbRefAny.h"
#include "ODM_DbSets.h"

namespace ODM {

#define ODM_DB_CHILD_SET(Stem) \
    class Db##Stem##IteratorC;    \
    class Db##Stem##SortCriterionC;
ODM_DB_CHILD_SET(CodeAttributeDescriptor)
ODM_DB_CHILD_SET(CodeInstance)
ODM_DB_CHILD_SET(CodeAttributeInstance)
#undef ODM_DB_CHILD_SET
class DbCodeAttributeDescriptorRefC;

// Counting uses the set's own sort kind; select passes the caller's criterion, null
// included. The sets take no further filter.
#define ODM_DB_CHILD_SET(Stem, EXTRA)                                                            \
    class Db##Stem##SetC final : public DbSetT<Db##Stem##SetC, Stem##SetC, uint32_t,             \
                                               Db##Stem##IteratorC, Db##Stem##SortCriterionC> { \
    public:                                                                                    \
        static constexpr const char* SOURCE = "ODM_Db" #Stem "Set";                            \
        using DbSetT::DbSetT;                                                                  \
        EXTRA                                                                                  \
    };
// find: walks the iterator from its start to the first attribute instance of the descriptor
// (true, the iterator stays on it) or to its end (false).
#define ODM_DB_ATTRIBUTE_INSTANCE_SET_EXTRA \
    static bool find(DbCodeAttributeInstanceIteratorC& iterator, const DbCodeAttributeDescriptorRefC& descriptor);
ODM_DB_CHILD_SET(CodeAttributeDescriptor, )
ODM_DB_CHILD_SET(CodeInstance, )
ODM_DB_CHILD_SET(CodeAttributeInstance, ODM_DB_ATTRIBUTE_INSTANCE_SET_EXTRA)
#undef ODM_DB_ATTRIBUTE_INSTANCE_SET_EXTRA
#undef ODM_DB_CHILD_SET

// The one wrapper of an object that holds its own (a set or a bag of an entity): the one
// registered and made on first request, else a new one that the object takes.
template <class W, class Impl>
W* heldWrapperOf(Impl* object) {
    if (!object) return nullptr;
    if (auto* w = downcast<W>(object->GetApiObject())) return w;
    return new W(object);
}

}  // namespace ODM
