/*
 * Gives an ellipsoid value its copy behaviour across two layers. The wrapper's constructors
 * allocate an impl or take one over, and copying a wrapper clones the impl, so later changes to
 * one copy leave the other alone.
 */
#include "projections/CVT_Ellipsoid.h"

namespace CVT {

EllipsoidImplC::EllipsoidImplC(const EllipsoidImplC& o)
    : API::ImplObjectC(o), m_dSemiMajorAxis(o.m_dSemiMajorAxis), m_dFlattening(o.m_dFlattening) {
    CopyFixedName(m_wszName, o.m_wszName);
}

EllipsoidImplC::EllipsoidImplC(const char16_t* name, double a, double f)
    : m_dSemiMajorAxis(a), m_dFlattening(f) {
    SetFixedName(m_wszName, name);
}

// Copies the three values only; the ImplObjectC base is not assigned, whereas the copy constructor
// does pass it on.
EllipsoidImplC& EllipsoidImplC::operator=(const EllipsoidImplC& o) {
    if (this != &o) {
        m_dSemiMajorAxis = o.m_dSemiMajorAxis;
        m_dFlattening = o.m_dFlattening;
        CopyFixedName(m_wszName, o.m_wszName);
    }
    return *this;
}

API::BaseC* EllipsoidImplC::GetApiObject() { return WrapperOf<EllipsoidC>(this); }

EllipsoidC::EllipsoidC() : API::BaseC(new EllipsoidImplC) {}
EllipsoidC::EllipsoidC(const EllipsoidC& o) : API::BaseC(new EllipsoidImplC(*o.GetImpl())) {}
EllipsoidC::EllipsoidC(const char16_t* name, double a, double f)
    : API::BaseC(new EllipsoidImplC(name, a, f)) {}
// A null impl is replaced by a default one; otherwise the wrapper works on the given object
// itself, not a copy.
EllipsoidC::EllipsoidC(EllipsoidImplC* impl) : API::BaseC(impl ? impl : new EllipsoidImplC) {}
EllipsoidC& EllipsoidC::operator=(const EllipsoidC& o) {
    if (this != &o) *GetImpl() = *o.GetImpl();
    return *this;
}

}  // namespace CVT
