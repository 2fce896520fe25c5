// Further accessor kinds of the entity-wrapper tables (see ODM_DbAccessors.h):
//     F32     a 32-bit float stored by the object, read widened to double
//     MARKED  get/set of a value whose object-layer setter does not mark the object (it serves
//             the storage's loading): the wrapper marks first, so the change is written
//     MASK16  getter of the type, setter (16-bit set, 16-bit clear)
//     GET     getter only
#pragma once

#include <cstdint>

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
#define ODM_API_ACC_MASK16(T, W, O)                                                     \
    T get##W() const { return static_cast<T>(this->GetImpl()->get##O()); }              \
    void set##W(uint16_t setBits, uint16_t clearBits) {                                 \
        this->GetImpl()->set##O(static_cast<uint32_t>(setBits), static_cast<uint32_t>(clearBits)); \
    }
#define ODM_API_ACC_GET(T, W, O) \
    auto get##W() const { return this->GetImpl()->get##O(); }
