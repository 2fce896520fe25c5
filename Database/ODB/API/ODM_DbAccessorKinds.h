// Further accessor kinds of the entity-wrapper tables (see ODM_DbAccessors.h):
//     F32     a 32-bit float stored by the object, read widened to double
//     MARKED  get/set of a value whose object-layer setter does not mark the object (it serves
//             the storage's loading): the wrapper marks first, so the change is written
//     MASK16  getter of the type, setter (set and clear bits, each cut to its low 16 bits)
//     GET     getter only
//     CAST    get/set of a value of the type over an object-layer value of another width or
//             signedness (converted both ways)
#pragma once

#include <cstdint>
#include <type_traits>

#include "ODM_DbAccessors.h"

#define ODM_API_ACC_F32(T, W, O)                            \
    double get##W() const { return this->GetImpl()->get##O(); } \
    void set##W(float v) { this->GetImpl()->set##O(v); }
#define ODM_API_ACC_MARKED(T, W, O)                        \
    T get##W() const { return this->GetImpl()->get##O(); } \
    void set##W(T v) {                                     \
        auto* object = this->GetImpl();                    \
        object->mark_modified();                           \
        object->set##O(v);                                 \
    }
#define ODM_API_ACC_MASK16(T, W, O)                                                        \
    T get##W() const { return static_cast<T>(this->GetImpl()->get##O()); }                 \
    void set##W(T setBits, T clearBits) {                                                  \
        this->GetImpl()->set##O(static_cast<uint32_t>(setBits) & 0xFFFFu,                   \
                                static_cast<uint32_t>(clearBits) & 0xFFFFu);                \
    }
#define ODM_API_ACC_CAST(T, W, O)                                                   \
    T get##W() const { return static_cast<T>(this->GetImpl()->get##O()); }             \
    void set##W(T v) {                                                                 \
        using StoredT = std::remove_cvref_t<decltype(this->GetImpl()->get##O())>;      \
        this->GetImpl()->set##O(static_cast<StoredT>(v));                              \
    }
#define ODM_API_ACC_GET(T, W, O) \
    auto get##W() const { return this->GetImpl()->get##O(); }
