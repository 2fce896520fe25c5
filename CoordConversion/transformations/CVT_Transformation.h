// Datum-transformation parameter records (type codes 0 to 6) and the transformation that
// names one and keeps the control-point pairs it was determined from.
//
// A record is a plain value: a type code and its fields, copied by Clone (a hybrid record
// copies both embedded transformations whole). No record checks its values. A
// transformation always holds exactly one record; the undefined record (code 0) stands for
// "no transformation".
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "conversion/CVT_Name.h"
#include "projections/CVT_ProjectionParam.h"  // the field macros
#include "transformations/CVT_ControlPoint.h"

namespace CVT {

// The values must equal the codes in CVT_TRANSFORMATION_KINDS. Code that switches on GetType then
// casts the record statically to the matching class, so a mismatch would read one record through
// the layout of another.
enum TransformationTypeT : int32_t {
    TRF_Undefined = 0,
    TRF_Helmert3d = 1,
    TRF_Helmert2d = 2,
    TRF_Affine2d = 3,
    TRF_Approx1d = 4,
    TRF_Hybrid3d = 5,
    TRF_AffineCol3d = 6,
};

class TransformationParamC;

// Base of the parameter records. The type code is set once by the constructor of the concrete kind
// and has no setter; only assignment between records copies it, and the generated assignment takes
// its own kind, which leaves the code unchanged.
class TransformationParamImplC : public API::ImplObjectC {
public:
    explicit TransformationParamImplC(int32_t type) : m_lType(type) {}
    TransformationParamImplC(const TransformationParamImplC&) = default;
    TransformationParamImplC& operator=(const TransformationParamImplC&) = default;
    ~TransformationParamImplC() override = default;

    // Returns a new heap object of the same concrete kind, owned by the caller. It lets a
    // transformation copy its record without knowing the kind.
    virtual TransformationParamImplC* Clone() const = 0;
    int32_t GetType() const { return m_lType; }

private:
    int32_t m_lType;
};

// Wrapper side of a record. The type is read from the implementation object, so the wrapper has no
// second copy that could go stale.
class TransformationParamC : public API::BaseC {
public:
    ~TransformationParamC() override = default;
    virtual TransformationParamC* Clone() const = 0;
    // Not virtual: each concrete wrapper hides it with a version returning its own implementation
    // type. Through a base reference only the common interface is reached.
    TransformationParamImplC* GetImpl() const { return CheckedImpl<TransformationParamImplC>(impl); }
    int32_t GetType() const { return GetImpl()->GetType(); }

protected:
    TransformationParamC() = default;
    explicit TransformationParamC(TransformationParamImplC* p) : API::BaseC(p) {}
};

// A transformation: name, owned record, pairs.
class TransformationImplC : public API::ImplObjectC {
public:
    TransformationImplC();
    TransformationImplC(const TransformationImplC& o);
    // A null param gives the undefined record; otherwise param and pairs are copied and the caller
    // keeps its own.
    TransformationImplC(const char16_t* name, const TransformationParamImplC* param,
                        const ControlPointPairSetImplC& pairs);
    TransformationImplC& operator=(const TransformationImplC& o);
    ~TransformationImplC() override;

    API::BaseC* GetApiObject() override;

    // Points into this object, so the text changes with SetName or assignment and ends with the
    // object.
    const char16_t* GetName() const { return m_wszName; }
    void SetName(const char16_t* name) { SetFixedName(m_wszName, name); }
    // Stores a clone of param; null selects the undefined record.
    void SetTransformationParam(const TransformationParamImplC* param);
    // The record stays owned by the transformation. The pointer is valid only until the next
    // SetTransformationParam or assignment, both of which replace the object even when the kind
    // stays the same.
    const TransformationParamImplC* GetTransformationParam() const { return m_poParam; }
    TransformationParamImplC* GetTransformationParam() { return m_poParam; }
    int32_t GetTransformationKind() const { return m_poParam->GetType(); }
    // Replaces the stored pairs with a copy and returns how many are now held. The parameter
    // record is left as it is, so new pairs do not recompute it.
    uint32_t SetControlPointPairSet(const ControlPointPairSetImplC& pairs);
    uint32_t GetControlPointPairCount() const { return m_oPairs.Size(); }
    // Gives direct access to the stored pairs; changes made through it take effect in this
    // transformation without touching the record.
    ControlPointPairSetImplC& GetControlPointPairSet() { return m_oPairs; }
    const ControlPointPairSetImplC& GetControlPointPairSet() const { return m_oPairs; }

private:
    char16_t m_wszName[MAX_NAME_SIZE] = {};
    // Owned and not null once a constructor has run. It has no default initializer, so each
    // constructor must set it; the accessors and the destructor rely on that.
    TransformationParamImplC* m_poParam;
    ControlPointPairSetImplC m_oPairs;
};

// Wrapper with value semantics: copying or assigning it copies the whole transformation, record
// and pairs included, so the two can then be changed independently.
class TransformationC : public API::BaseC {
public:
    TransformationC();
    TransformationC(const TransformationC& o);
    TransformationC(const char16_t* name, const TransformationParamC& param,
                    const ControlPointPairSetC& pairs);
    explicit TransformationC(TransformationImplC* impl);
    TransformationC& operator=(const TransformationC& o);
    ~TransformationC() override = default;

    TransformationImplC* GetImpl() const { return CheckedImpl<TransformationImplC>(impl); }
    const char16_t* GetName() const { return GetImpl()->GetName(); }
    void SetName(const char16_t* name) { GetImpl()->SetName(name); }
    // The argument is cloned, so later changes to the caller's record do not reach the
    // transformation. Null selects the undefined record.
    void SetTransformationParam(const TransformationParamC* param);
    void SetTransformationParam(const TransformationParamC& param) { SetTransformationParam(&param); }
    // The wrapper of the record held; it belongs to the transformation.
    TransformationParamC* GetTransformationParam() const;
    int32_t GetTransformationKind() const { return GetImpl()->GetTransformationKind(); }
    uint32_t GetControlPointPairCount() const { return GetImpl()->GetControlPointPairCount(); }
    uint32_t SetControlPointPairSet(const ControlPointPairSetC& pairs) {
        return GetImpl()->SetControlPointPairSet(*pairs.GetImpl());
    }
};

// Each field list applies F(type, name, default) to its fields. The lists are expanded twice per
// kind, once for the implementation and once for the wrapper, so both sides stay in step when a
// field is added here.
#define CVT_TRF_FIELDS_UNDEFINED(F)
// The defaults describe the identity: no shift, no rotation, scale 1. Rotations are in radians,
// since they go straight into sine and cosine, and ScaleFactor is the full factor: 1.000001 for
// one part per million, not 1 or 0.000001. NoRotationCenter equal to 1 makes the transformer take
// the centre as zero whatever the centre fields hold.
#define CVT_TRF_FIELDS_HELMERT3D(F)                                                      \
    F(int32_t, FixedParameters, 0) F(int32_t, HeightKind, 1)                             \
    F(double, RotationCenterX, 0.0) F(double, RotationCenterY, 0.0)                      \
    F(double, RotationCenterZ, 0.0) F(double, TranslationX, 0.0)                         \
    F(double, TranslationY, 0.0) F(double, TranslationZ, 0.0) F(double, RotationX, 0.0)  \
    F(double, RotationY, 0.0) F(double, RotationZ, 0.0) F(double, ScaleFactor, 1.0)      \
    F(int32_t, NoRotationCenter, 0)
// Acts on the first two components and passes the third through. The defaults are the identity,
// the angle is in radians, and the centre is ignored when NoRotationCenter is 1.
#define CVT_TRF_FIELDS_HELMERT2D(F)                                                      \
    F(int32_t, FixedParameters, 0) F(double, RotationCenterX, 0.0)                       \
    F(double, RotationCenterY, 0.0) F(double, TranslationX, 0.0)                         \
    F(double, TranslationY, 0.0) F(double, RotationAngle, 0.0)                           \
    F(double, ScaleFactor, 1.0) F(int32_t, NoRotationCenter, 0)
// The defaults are not the identity. With all four matrix elements at 0 each position maps to the
// translation, and the inverse throws because the determinant is 0, so the matrix must be filled
// before use.
#define CVT_TRF_FIELDS_AFFINE2D(F)                                                       \
    F(double, OriginX, 0.0) F(double, OriginY, 0.0) F(double, TranslationX, 0.0)         \
    F(double, A11, 0.0) F(double, A12, 0.0) F(double, TranslationY, 0.0)                 \
    F(double, A21, 0.0) F(double, A22, 0.0)
// A height shift that varies as a tilted plane: SlopeX * (x - OriginX) + SlopeY * (y - OriginY) +
// HeightShift. With SlopeX 0.001, OriginX 1000, SlopeY 0 and HeightShift 2, a point at x = 1500
// gets 0.5 + 2 = 2.5. The defaults give no shift.
#define CVT_TRF_FIELDS_APPROX1D(F)                                                       \
    F(int32_t, FixedParameters, 0) F(int32_t, HeightKind, 2) F(double, OriginX, 0.0)     \
    F(double, OriginY, 0.0) F(double, SlopeX, 0.0) F(double, SlopeY, 0.0)                \
    F(double, HeightShift, 0.0)
// The parts are not fields but embedded transformations, added by the extra members below.
// HeightKind here belongs to the hybrid itself and is not derived from its parts.
#define CVT_TRF_FIELDS_HYBRID3D(F) F(int32_t, HeightKind, 2)
// The matrix has no third column: the transformer takes the height's own coefficient as 1, so A31
// and A32 only tilt the height over the plane. The signal is scaled by the squared sigmas and
// divides squared distances by the squared CorrelationLength, which therefore has to be set to a
// nonzero value when there are observations. The origin angles are in radians.
#define CVT_TRF_FIELDS_AFFINECOL3D(F)                                                    \
    F(int32_t, HeightKind, 2) F(double, TranslationX, 0.0) F(double, TranslationY, 0.0)  \
    F(double, TranslationZ, 0.0) F(double, A11, 0.0) F(double, A12, 0.0)                \
    F(double, A21, 0.0) F(double, A22, 0.0) F(double, A31, 0.0) F(double, A32, 0.0)      \
    F(double, OriginLatitude, 0.0) F(double, OriginLongitude, 0.0)                       \
    F(double, PositionSigma, 0.0) F(double, HeightSigma, 0.0)                            \
    F(double, CorrelationLength, 0.0)

// One row per kind: name stem, type code, field list. The rows generate the classes here and their
// remaining functions in the source file. A new kind needs a row, an enumerator with the same
// code, a field list and both extra-member macros, because their names are pasted from the stem;
// until the transformer's switches also get a case, its use ends in the wrong-type error.
#define CVT_TRANSFORMATION_KINDS(X)                                                      \
    X(UndefinedTrfParam, 0, CVT_TRF_FIELDS_UNDEFINED)                                    \
    X(Helmert3dTrfParam, 1, CVT_TRF_FIELDS_HELMERT3D)                                    \
    X(Helmert2dTrfParam, 2, CVT_TRF_FIELDS_HELMERT2D)                                    \
    X(Affine2dTrfParam, 3, CVT_TRF_FIELDS_AFFINE2D)                                      \
    X(Approx1dTrfParam, 4, CVT_TRF_FIELDS_APPROX1D)                                      \
    X(Hybrid3dTrfParam, 5, CVT_TRF_FIELDS_HYBRID3D)                                      \
    X(AffineCol3dTrfParam, 6, CVT_TRF_FIELDS_AFFINECOL3D)

// Members a kind adds beyond its field list.
#define CVT_TRF_EXTRA_IMPL_UndefinedTrfParam
#define CVT_TRF_EXTRA_IMPL_Helmert3dTrfParam
#define CVT_TRF_EXTRA_IMPL_Helmert2dTrfParam
#define CVT_TRF_EXTRA_IMPL_Affine2dTrfParam
#define CVT_TRF_EXTRA_IMPL_Approx1dTrfParam
// Embeds both parts by value, so the generated copy constructor, and with it Clone, copies them
// completely. TransformationImplC must therefore be a complete type before the kinds are declared.
// A part may itself hold any kind of record, another hybrid included. The text switches to private
// at its end, so it has to stay last in the class body.
#define CVT_TRF_EXTRA_IMPL_Hybrid3dTrfParam                                              \
public:                                                                                  \
    TransformationImplC& Transformation1() { return m_oTransformation1; }                \
    const TransformationImplC& Transformation1() const { return m_oTransformation1; }    \
    TransformationImplC& Transformation2() { return m_oTransformation2; }                \
    const TransformationImplC& Transformation2() const { return m_oTransformation2; }    \
    void SetTransformation1(const TransformationImplC& t) { m_oTransformation1 = t; }    \
    void SetTransformation2(const TransformationImplC& t) { m_oTransformation2 = t; }    \
                                                                                         \
private:                                                                                 \
    TransformationImplC m_oTransformation1;                                              \
    TransformationImplC m_oTransformation2;
// The counts tie the record to the collocation data it was determined with: the transformer
// compares the observation count with that of its collocation parameters and throws when they
// differ. Both start at 0 and are copied with the record.
#define CVT_TRF_EXTRA_IMPL_AffineCol3dTrfParam                                           \
public:                                                                                  \
    int32_t GetObservationCount() const { return m_lObservationCount; }                  \
    int32_t GetPositionObservationCount() const { return m_lPositionObservationCount; }  \
    /* written by the affine-with-collocation determination */                           \
    void SetObservationCount(int32_t n) { m_lObservationCount = n; }                     \
    void SetPositionObservationCount(int32_t m) { m_lPositionObservationCount = m; }     \
                                                                                         \
private:                                                                                 \
    int32_t m_lObservationCount = 0;                                                     \
    int32_t m_lPositionObservationCount = 0;

#define CVT_TRF_EXTRA_WRAPPER_UndefinedTrfParam
#define CVT_TRF_EXTRA_WRAPPER_Helmert3dTrfParam
#define CVT_TRF_EXTRA_WRAPPER_Helmert2dTrfParam
#define CVT_TRF_EXTRA_WRAPPER_Affine2dTrfParam
#define CVT_TRF_EXTRA_WRAPPER_Approx1dTrfParam
// The getters return independent copies, unlike TransformationC::GetTransformationParam, which
// gives access to the record held. To change a part, get it, modify the copy and pass it back to
// the matching setter.
#define CVT_TRF_EXTRA_WRAPPER_Hybrid3dTrfParam                                           \
    void SetTransformation1(const TransformationC& t) { GetImpl()->SetTransformation1(*t.GetImpl()); } \
    void SetTransformation2(const TransformationC& t) { GetImpl()->SetTransformation2(*t.GetImpl()); } \
    TransformationC GetTransformation1() const {                                         \
        return TransformationC(new TransformationImplC(GetImpl()->Transformation1()));   \
    }                                                                                    \
    TransformationC GetTransformation2() const {                                         \
        return TransformationC(new TransformationImplC(GetImpl()->Transformation2()));   \
    }
// The wrapper can only read the counts; setting them needs the implementation object.
#define CVT_TRF_EXTRA_WRAPPER_AffineCol3dTrfParam                                        \
    int32_t GetObservationCount() const { return GetImpl()->GetObservationCount(); }     \
    int32_t GetPositionObservationCount() const { return GetImpl()->GetPositionObservationCount(); }

// Generates the implementation and wrapper classes of one kind. The implementation's copy
// operations are defaulted, so each field or extra member must copy correctly by itself. The
// wrapper's are written out because it has to copy the implementation object, not share the
// pointer. GetApiObject and the wrapper's Clone are only declared here; CVT_DEFINE_TRF_KIND
// supplies their bodies.
#define CVT_DECLARE_TRF_KIND(Stem, Code, FIELDS)                                         \
    class Stem##C;                                                                       \
    class Stem##ImplC : public TransformationParamImplC {                                \
    public:                                                                              \
        static constexpr int32_t TYPE = Code;                                            \
        Stem##ImplC() : TransformationParamImplC(Code) {}                                \
        Stem##ImplC(const Stem##ImplC&) = default;                                       \
        Stem##ImplC& operator=(const Stem##ImplC&) = default;                            \
        ~Stem##ImplC() override = default;                                               \
        API::BaseC* GetApiObject() override;                                             \
        TransformationParamImplC* Clone() const override { return new Stem##ImplC(*this); } \
        FIELDS(CVT_PARAM_IMPL_FIELD)                                                     \
        CVT_TRF_EXTRA_IMPL_##Stem                                                        \
    };                                                                                   \
    class Stem##C : public TransformationParamC {                                        \
    public:                                                                              \
        Stem##C() : TransformationParamC(new Stem##ImplC) {}                             \
        Stem##C(const Stem##C& o) : TransformationParamC(new Stem##ImplC(*o.GetImpl())) {} \
        explicit Stem##C(Stem##ImplC* p) : TransformationParamC(p ? p : new Stem##ImplC) {} \
        Stem##C& operator=(const Stem##C& o) {                                           \
            if (this != &o) *GetImpl() = *o.GetImpl();                                   \
            return *this;                                                                \
        }                                                                                \
        ~Stem##C() override = default;                                                   \
        TransformationParamC* Clone() const override;                                    \
        Stem##ImplC* GetImpl() const { return CheckedImpl<Stem##ImplC>(impl); }          \
        FIELDS(CVT_PARAM_WRAPPER_FIELD)                                                  \
        CVT_TRF_EXTRA_WRAPPER_##Stem                                                     \
    };

// Expanded after TransformationImplC and TransformationC, because the hybrid kind embeds the first
// by value and its inline functions construct the second.
CVT_TRANSFORMATION_KINDS(CVT_DECLARE_TRF_KIND)

}  // namespace CVT
