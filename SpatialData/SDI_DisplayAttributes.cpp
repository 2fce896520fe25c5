/*
 * Copies drawing attributes as plain values and ties a value object to the wrapper that hands it
 * out. A wrapper works on the implementation it holds; copying or assigning wrappers transfers the
 * value, so source and target keep separate implementations.
 */
#include "SDI_DisplayAttributes.h"

namespace ODM {

// The fields start at their defaults and the assignment then overwrites them, which keeps the list
// of copied fields in one place.
DisplayAttributesC::DisplayAttributesC(const DisplayAttributesC& o) : API::ImplObjectC(o) {
    *this = o;
}

DisplayAttributesC& DisplayAttributesC::operator=(const DisplayAttributesC& o) {
    if (this != &o) {
        m_ulLineColor = o.m_ulLineColor;
        m_usAttribute1 = o.m_usAttribute1;
        m_usAttribute2 = o.m_usAttribute2;
        m_usAttribute3 = o.m_usAttribute3;
        m_usLineWidth = o.m_usLineWidth;
        m_usLineStyle = o.m_usLineStyle;
        m_usFillPattern = o.m_usFillPattern;
        m_ulFillColor = o.m_ulFillColor;
    }
    return *this;
}

API::BaseC* DisplayAttributesC::GetApiObject() {
    if (!owner) new SDI::DisplayAttributesC(this);  // links itself as owner
    return owner;
}

}  // namespace ODM

namespace SDI {

DisplayAttributesC::DisplayAttributesC() { SetImpl(new ODM::DisplayAttributesC); }
DisplayAttributesC::DisplayAttributesC(ODM::DisplayAttributesC* p)
    : API::BaseC(p ? p : new ODM::DisplayAttributesC) {}
DisplayAttributesC::DisplayAttributesC(const ODM::DisplayAttributesC& value) {
    SetImpl(new ODM::DisplayAttributesC(value));
}
DisplayAttributesC::DisplayAttributesC(const DisplayAttributesC& o) : API::BaseC(o) {
    SetImpl(new ODM::DisplayAttributesC(o.Impl()));
}
DisplayAttributesC& DisplayAttributesC::operator=(const DisplayAttributesC& o) {
    if (this != &o) Impl() = o.Impl();
    return *this;
}
// Null when the object held is of another class, because the cast checks the type at run time.
ODM::DisplayAttributesC* DisplayAttributesC::GetImpl() {
    return dynamic_cast<ODM::DisplayAttributesC*>(impl);
}
const ODM::DisplayAttributesC* DisplayAttributesC::GetImpl() const {
    return dynamic_cast<const ODM::DisplayAttributesC*>(impl);
}

}  // namespace SDI
