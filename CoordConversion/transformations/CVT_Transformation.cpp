/*
 * Implements the ownership rules of a transformation and stamps out, from the kind list, the two
 * functions that link each record with its wrapper. A transformation holds its record through a
 * raw pointer, and each path that fills that pointer stores a fresh clone or a new undefined
 * record, so no two transformations share one. The wrapper classes hold no parameter data: they
 * turn wrapper arguments into implementation objects and forward the call.
 */
#include "transformations/CVT_Transformation.h"

namespace CVT {

// Clone copies the implementation first and then asks that copy for its own wrapper, so the
// returned wrapper and the new record belong together. The cast holds because GetApiObject of the
// same kind is generated from the same row.
#define CVT_DEFINE_TRF_KIND(Stem, Code, FIELDS)                                          \
    API::BaseC* Stem##ImplC::GetApiObject() { return WrapperOf<Stem##C>(this); }         \
    TransformationParamC* Stem##C::Clone() const {                                       \
        TransformationParamImplC* c = GetImpl()->Clone();                                \
        return static_cast<Stem##C*>(c->GetApiObject());                                 \
    }
CVT_TRANSFORMATION_KINDS(CVT_DEFINE_TRF_KIND)
#undef CVT_DEFINE_TRF_KIND

// --- TransformationImplC

TransformationImplC::TransformationImplC() : m_poParam(new UndefinedTrfParamImplC) {}

TransformationImplC::TransformationImplC(const TransformationImplC& o)
    : API::ImplObjectC(o), m_poParam(o.m_poParam->Clone()), m_oPairs(o.m_oPairs) {
    CopyFixedName(m_wszName, o.m_wszName);
}

TransformationImplC::TransformationImplC(const char16_t* name,
                                         const TransformationParamImplC* param,
                                         const ControlPointPairSetImplC& pairs)
    : m_poParam(param ? param->Clone() : new UndefinedTrfParamImplC), m_oPairs(pairs) {
    SetFixedName(m_wszName, name);
}

// Self-assignment is skipped.
TransformationImplC& TransformationImplC::operator=(const TransformationImplC& o) {
    if (this != &o) {
        // The record goes last: o may live inside it (a part of a hybrid record).
        CopyFixedName(m_wszName, o.m_wszName);
        m_oPairs = o.m_oPairs;
        SetTransformationParam(o.m_poParam);
    }
    return *this;
}

TransformationImplC::~TransformationImplC() { delete m_poParam; }

// The clone is made before the old record is deleted, so param may be the record now held or lie
// inside it. Pointers obtained earlier from GetTransformationParam dangle afterwards.
void TransformationImplC::SetTransformationParam(const TransformationParamImplC* param) {
    TransformationParamImplC* fresh = param ? param->Clone() : new UndefinedTrfParamImplC;
    delete m_poParam;
    m_poParam = fresh;
}

uint32_t TransformationImplC::SetControlPointPairSet(const ControlPointPairSetImplC& pairs) {
    m_oPairs = pairs;
    return m_oPairs.Size();
}

API::BaseC* TransformationImplC::GetApiObject() { return WrapperOf<TransformationC>(this); }

// --- TransformationC

TransformationC::TransformationC() : API::BaseC(new TransformationImplC) {}
TransformationC::TransformationC(const TransformationC& o)
    : API::BaseC(new TransformationImplC(*o.GetImpl())) {}
TransformationC::TransformationC(const char16_t* name, const TransformationParamC& param,
                                 const ControlPointPairSetC& pairs)
    : API::BaseC(new TransformationImplC(name, param.GetImpl(), *pairs.GetImpl())) {}
TransformationC::TransformationC(TransformationImplC* p)
    : API::BaseC(p ? p : new TransformationImplC) {}
TransformationC& TransformationC::operator=(const TransformationC& o) {
    if (this != &o) *GetImpl() = *o.GetImpl();
    return *this;
}
// A null param resets the transformation to the undefined record.
void TransformationC::SetTransformationParam(const TransformationParamC* param) {
    GetImpl()->SetTransformationParam(param ? param->GetImpl() : nullptr);
}
TransformationParamC* TransformationC::GetTransformationParam() const {
    return static_cast<TransformationParamC*>(GetImpl()->GetTransformationParam()->GetApiObject());
}

}  // namespace CVT
