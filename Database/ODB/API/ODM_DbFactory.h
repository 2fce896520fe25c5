// The type dispatch from object-layer references to their public wrappers, and the one
// registration of every API wrapper factory with the object layer's registry.
//
// The extent, iterator, sort-criterion and filter-list dispatch are the object layer's
// registry lookups (createExtentWrapper ... in Ext_Hdr and ODM_SortCriterion.h); the API
// registers their factories here as their wrappers are built.
#pragma once

#include <cstdint>
#include <typeinfo>

#include "Bss_Hal/API_Base.h"
#include "ODM_Object.h"
#include "ODM_WrapperFactory.h"

namespace ODM {

// A new Db<E>RefC around the reference for class ids 1 to 42 (the caller owns it); null for
// any other id, or for a reference that is not a d_RefC of that class.
API::BaseC* createRefWrapper(uint32_t classId, d_Ref_AnyC* impl);
// The class id whose d_RefC<E> type is `type`, then createRefWrapper; null for any other type
// (the untyped d_Ref_AnyC included).
API::BaseC* createRefWrapperByType(const std::type_info& type, d_Ref_AnyC* impl);
// The class id of a typed reference type; 0 for any other type.
uint32_t classIdOfRefType(const std::type_info& type);

// Registers every factory again (after a test cleared the registry).
void registerApiWrappers();

}  // namespace ODM
