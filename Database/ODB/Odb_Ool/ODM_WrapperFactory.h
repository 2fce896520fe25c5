// Registry of public-wrapper factories.
//
// Object-layer objects create their public wrapper on the first request. The wrappers live in
// the database API, which sits above this layer; the API library fills this registry with one
// factory function per (kind, class id) at start-up. With the registry empty every wrapper
// getter answers the wrapper that already owns the object, or none.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"

namespace ODM {

enum class WrapperKindT : uint32_t {
    CORE = 0,        // id: one of CoreWrapperT
    ENTITY,          // id: class id 1..42
    REFERENCE,       // id: class id
    EXTENT,          // id: class id
    ITERATOR,        // id: class id
    FILTER_LIST,     // id: class id
    SORT_CRITERION,  // id: class id
    FILTER,          // id: filter type
    COUNT
};

enum CoreWrapperT : uint32_t {
    WRAP_CONNECTION = 1,
    WRAP_DATABASE,
    WRAP_DATABASE_INFO,
    WRAP_DATABASE_EVENT,
    WRAP_TRANSACTION,
    WRAP_REF_ANY,
    WRAP_VARIANT,
    WRAP_GENERIC_RESULT,
    WRAP_RECTANGLE,
    WRAP_POINT_RESULT_SET,
    WRAP_FEATURE_RESULT_SET,
    WRAP_OTS_MEASUREMENT_SET,
    WRAP_CORE_COUNT
};

constexpr uint32_t MAX_WRAPPER_ID = 2048;

// Builds the public wrapper around the object; the wrapper takes ownership (its constructor
// links itself as the object's owner).
using WrapperFactoryT = API::BaseC* (*)(API::ImplObjectC* impl);

void registerWrapperFactory(WrapperKindT kind, uint32_t id, WrapperFactoryT factory);
WrapperFactoryT findWrapperFactory(WrapperKindT kind, uint32_t id);
void clearWrapperFactories();

// The pattern of every wrapper getter: answer the owner when there is one; otherwise build
// the wrapper through the registry (none when no factory is registered) and keep it.
API::BaseC* getOrCreateWrapper(API::ImplObjectC* impl, WrapperKindT kind, uint32_t id);

}  // namespace ODM
