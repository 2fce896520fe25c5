// Generated forwarding accessors of entity wrappers. An accessor table lists, per attribute,
//     A(kind, type, WrapperAccessor, ObjectAccessor)
// with the kinds
//     VAL    get/set of a value of the type
//     WTEXT  get/set of a wide text (the object layer checks the limit: 20027)
//     NTEXT  get/set of a narrow text
//     MASK8  getter of the type (a wider word is cut to it), setter (8-bit set, 8-bit clear)
// Every accessor fetches the object with GetImpl (20003) and calls the object-layer accessor.
#pragma once

#include <cstdint>

#define ODM_API_ACC_VAL(T, W, O)                       \
    T get##W() const { return this->GetImpl()->get##O(); } \
    void set##W(T v) { this->GetImpl()->set##O(v); }
#define ODM_API_ACC_WTEXT(T, W, O)                                      \
    const char16_t* get##W() const { return this->GetImpl()->get##O(); } \
    void set##W(const char16_t* v) { this->GetImpl()->set##O(v); }
#define ODM_API_ACC_NTEXT(T, W, O)                                  \
    const char* get##W() const { return this->GetImpl()->get##O(); } \
    void set##W(const char* v) { this->GetImpl()->set##O(v); }
#define ODM_API_ACC_MASK8(T, W, O)                                                     \
    T get##W() const { return static_cast<T>(this->GetImpl()->get##O()); }             \
    void set##W(uint8_t setBits, uint8_t clearBits) {                                  \
        this->GetImpl()->set##O(static_cast<uint32_t>(setBits), static_cast<uint32_t>(clearBits)); \
    }
#define ODM_API_ACC(kind, T, W, O) ODM_API_ACC_##kind(T, W, O)

#define ODM_API_NO_ACCESSORS(A)
#define ODM_API_NO_EXTRA

// ---------------------------------------------------------------------------------------
// The tables of the coordinate-system entities

#define ODM_DB_ELLIPSOID_ACCESSORS(A)                 \
    A(WTEXT, , Name, Name)                            \
    A(VAL, double, SemiMajorAxis, SemiMajorAxis)      \
    A(VAL, double, Flattening, Flattening)            \
    A(VAL, double, ThirdValue, ThirdValue)            \
    A(MASK8, uint32_t, Flag, Status)

#define ODM_DB_GEOID_MODEL_ACCESSORS(A)                 \
    A(WTEXT, , Name, Name)                              \
    A(NTEXT, , FileName, FileName)                      \
    A(VAL, uint32_t, CoordinateType, CoordinateType)    \
    A(VAL, uint32_t, DatumKind, DatumKind)              \
    A(VAL, double, Value, Value)

#define ODM_DB_LGRM_MODEL_ACCESSORS(A)                    \
    A(WTEXT, , Name, Name)                                \
    A(NTEXT, , FileName, FileName)                        \
    A(NTEXT, , OriginalFileName, OriginalFileName)        \
    A(VAL, uint32_t, Method, Method)                      \
    A(VAL, double, Value, Value)

#define ODM_DB_PROJECTION_ACCESSORS(A) \
    A(WTEXT, , Name, Name)             \
    A(VAL, double, Value, Value)       \
    A(MASK8, uint8_t, Status, Status)

#define ODM_DB_TRANSFORMATION_ACCESSORS(A) \
    A(WTEXT, , Name, Name)                 \
    A(VAL, double, Value, Value)           \
    A(MASK8, uint8_t, Status, Status)
