/*
 * Holds one factory pointer per wrapper kind and id in a zero-initialised table, and uses it to
 * build an object's wrapper on the first request. An id of MAX_WRAPPER_ID or more is ignored when
 * registering and finds null.
 */
#include "ODM_WrapperFactory.h"

namespace ODM {

namespace {
WrapperFactoryT s_aFactories[static_cast<uint32_t>(WrapperKindT::COUNT)][MAX_WRAPPER_ID] = {};
}

void registerWrapperFactory(WrapperKindT kind, uint32_t id, WrapperFactoryT factory) {
    const uint32_t k = static_cast<uint32_t>(kind);
    if (k < static_cast<uint32_t>(WrapperKindT::COUNT) && id < MAX_WRAPPER_ID)
        s_aFactories[k][id] = factory;
}

WrapperFactoryT findWrapperFactory(WrapperKindT kind, uint32_t id) {
    const uint32_t k = static_cast<uint32_t>(kind);
    if (k >= static_cast<uint32_t>(WrapperKindT::COUNT) || id >= MAX_WRAPPER_ID) return nullptr;
    return s_aFactories[k][id];
}

void clearWrapperFactories() {
    for (auto& row : s_aFactories)
        for (auto& f : row) f = nullptr;
}

API::BaseC* getOrCreateWrapper(API::ImplObjectC* impl, WrapperKindT kind, uint32_t id) {
    if (!impl) return nullptr;
    if (impl->owner) return impl->owner;
    WrapperFactoryT f = findWrapperFactory(kind, id);
    if (!f) return nullptr;
    API::BaseC* w = f(impl);
    // A factory whose wrapper has already linked itself as owner skips this, so the owner is not
    // set twice.
    if (w && impl->owner != w) {
        w->impl = impl;
        impl->SetOwner(w);
    }
    return impl->owner;
}

}  // namespace ODM
