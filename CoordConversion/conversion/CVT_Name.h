// Names held by conversion objects: fixed buffers of 33 UTF-16 units (32 characters and a
// terminator). A setter empties the buffer and copies at most 32 characters of a non-null
// argument, so a null argument leaves the name empty.
#pragma once

#include <cstdint>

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

// The wrapper of an implementation, created on first request and cached as its owner.
template <class WrapperT, class ImplT>
WrapperT* WrapperOf(ImplT* impl) {
    if (!impl->owner) new WrapperT(impl);  // the wrapper adopts impl and becomes its owner
    return static_cast<WrapperT*>(impl->owner);
}

}  // namespace CVT
