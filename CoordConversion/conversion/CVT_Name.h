// Names held by conversion objects: fixed buffers of 33 UTF-16 units (32 characters and a
// terminator). A setter empties the buffer and copies at most 32 characters of a non-null
// argument, so a null argument leaves the name empty.
#pragma once

#include <cstdint>

#include "Bss_Err/BSS_ERR_Assert.h"

namespace CVT {

constexpr uint32_t MAX_NAME_SIZE = 33;

inline void SetFixedName(char16_t (&dst)[MAX_NAME_SIZE], const char16_t* src) {
    uint32_t i = 0;
    if (src)
        for (; i + 1 < MAX_NAME_SIZE && src[i] != 0; ++i) dst[i] = src[i];
    for (; i < MAX_NAME_SIZE; ++i) dst[i] = 0;
}

// Copies all 33 units (the name and whatever follows its terminator).
inline void CopyFixedName(char16_t (&dst)[MAX_NAME_SIZE], const char16_t (&src)[MAX_NAME_SIZE]) {
    for (uint32_t i = 0; i < MAX_NAME_SIZE; ++i) dst[i] = src[i];
    dst[MAX_NAME_SIZE - 1] = 0;
}

// Checked downcast of a wrapper's implementation.
template <class ImplT, class BaseT>
ImplT* ImplOf(BaseT* wrapper) {
    return wrapper ? dynamic_cast<ImplT*>(wrapper->impl) : nullptr;
}

// A wrapper's own implementation. Every wrapper is built around an implementation of its
// kind, so a mismatch is a broken object and panics rather than yielding null.
template <class ImplT, class ObjT>
ImplT* CheckedImpl(ObjT* impl) {
    ImplT* p = dynamic_cast<ImplT*>(impl);
    if (!p) BSS_PANIC("wrapper without an implementation of its kind", impl, 0);
    return p;
}

// The wrapper of an implementation, created on first request and cached as its owner.
template <class WrapperT, class ImplT>
WrapperT* WrapperOf(ImplT* impl) {
    if (!impl->owner) new WrapperT(impl);  // the wrapper adopts impl and becomes its owner
    return static_cast<WrapperT*>(impl->owner);
}

}  // namespace CVT
