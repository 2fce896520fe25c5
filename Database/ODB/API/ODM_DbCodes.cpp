/*
 * Forwards code creation, parent changes and attribute lookup from the wrappers to the object
 * layer. Created objects come back through heldWrapperOf, so a wrapper already registered on the
 * object is reused and a null object gives null.
 */
#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"

namespace ODM {

DbCodeInstanceC* DbCodeDescriptorC::createCodeInstance(bool transient) {
    CodeInstanceC* made = GetImpl()->createCodeInstance(transient);
    return heldWrapperOf<DbCodeInstanceC>(made);
}

DbCodeAttributeInstanceC* DbCodeAttributeDescriptorC::createCodeAttributeInstance(bool transient) {
    CodeAttributeInstanceC* made = GetImpl()->createCodeAttributeInstance(transient);
    return heldWrapperOf<DbCodeAttributeInstanceC>(made);
}

void DbCodeInstanceC::setParent(const DbRefAnyC& parent, uint32_t kind) {
    CodeInstanceC* object = GetImpl();
    const d_Ref_AnyC* ref = parent.GetImpl();
    // A wrapper holding no reference stores an empty one, still with the caller's kind.
    object->setParent(ref ? *ref : d_Ref_AnyC(), kind);
}

bool DbCodeAttributeInstanceSetC::find(DbCodeAttributeInstanceIteratorC& iterator,
                                       const DbCodeAttributeDescriptorRefC& descriptor) {
    auto* it = iterator.GetImpl();
    const auto& ref = descriptor.requireImpl();
    return CodeAttributeInstanceSetC::containsDescriptor(*it, ref);
}

}  // namespace ODM
