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
#define ODM_API_ACC_MASK32(T, W, O)                                                  \
    T get##W() const { return this->GetImpl()->get##O(); }                          \
    void set##W(T setBits, T clearBits) { this->GetImpl()->set##O(setBits, clearBits); }
// A reference to entity T (a stem): a typed reference wrapper by value, set from one
// (20015 from the object layer for another database).
#define ODM_API_ACC_REF(T, W, O)                                                      \
    ::ODM::Db##T##RefC get##W() const {                                               \
        return ::ODM::Db##T##RefC(new ::ODM::d_RefC<::ODM::T##C>(this->GetImpl()->get##O())); \
    }                                                                                 \
    void set##W(const ::ODM::Db##T##RefC& ref) { this->GetImpl()->set##O(ref.requireImpl()); }
// A spatial value: a new SDI value built from a copy; set from the SDI value's own.
#define ODM_API_ACC_SDI(T, W, O)                                                       \
    ::SDI::T get##W() const { return ::SDI::T(this->GetImpl()->get##O()); }            \
    void set##W(const ::SDI::T& v) { this->GetImpl()->set##O(::ODM::sdiValueOf(v)); }
// A control point of a pair: a caller-owned value wrapper by value.
#define ODM_API_ACC_CTRLPT(T, W, O)                                                              \
    ::ODM::DbTransformationControlPointC get##W() const {                                       \
        return ::ODM::DbTransformationControlPointC(                                             \
            new ::ODM::TransformationControlPointC(this->GetImpl()->get##O()));                  \
    }                                                                                            \
    void set##W(const ::ODM::DbTransformationControlPointC& p) { this->GetImpl()->set##O(*p.GetImpl()); }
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

#define ODM_DB_TRANSFORMATION_SET_ACCESSORS(A)                 \
    A(VAL, uint32_t, Kind, Kind)                               \
    A(WTEXT, , Name, Name)                                     \
    A(VAL, double, NumericAttribute1, Value)                   \
    A(MASK8, uint8_t, Flags, Status)                           \
    A(VAL, uint32_t, NumericAttribute2, FirstSetting)          \
    A(REF, Ellipsoid, Ellipsoid, Ellipsoid)                    \
    A(REF, GeoidModel, GeoidModel, GeoidModel)                 \
    A(REF, LGRMModel, LGRMModel, LGRMModel)                    \
    A(REF, Projection, Projection, Projection)                 \
    A(REF, Transformation, Transformation1, Transformation1)   \
    A(REF, Transformation, Transformation2, Transformation2)   \
    A(REF, Transformation, Transformation3, Transformation3)   \
    A(VAL, uint32_t, NumericAttribute3, SecondSetting)

#define ODM_DB_CONTROL_POINT_PAIR_ACCESSORS(A)                \
    A(REF, Transformation, Transformation, Transformation)    \
    A(MASK32, uint32_t, Status, Status)                       \
    A(CTRLPT, , SourcePoint, SourcePoint)                     \
    A(CTRLPT, , TargetPoint, TargetPoint)                     \
    A(SDI, CoordinatePointC, Residuals, Residuals)

// The value constructor: the control points' objects are fetched first (20003 for one
// without), then the object layer stores everything and raises 20015 for a transformation of
// another database; no pair is made then.
#define ODM_DB_CONTROL_POINT_PAIR_EXTRA                                                          \
    DbControlPointPairC(const DbTransformationRefC& transformation, uint8_t status,              \
                        const DbTransformationControlPointC& source,                             \
                        const DbTransformationControlPointC& target,                             \
                        const ::SDI::CoordinatePointC& residuals)                                \
        : DbEntityT(static_cast<ControlPointPairC*>(nullptr)) {                                  \
        const TransformationControlPointC& from = *source.GetImpl();                             \
        const TransformationControlPointC& to = *target.GetImpl();                               \
        const auto& ref = transformation.requireImpl();                                          \
        SetImpl(new ControlPointPairC(ref, status, from, to, ::ODM::sdiValueOf(residuals)));    \
    }
