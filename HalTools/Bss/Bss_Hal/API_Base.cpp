/*
 * Keeps the two pointers of a wrapper and implementation pair in step when they are linked,
 * separated or destroyed.
 */
#include "Bss_Hal/API_Base.h"

namespace API {

BaseC::BaseC(ImplObjectC* p) : impl(p) {
    if (impl) impl->SetOwner(this);
}

BaseC::~BaseC() {
    if (impl) {
        ImplObjectC* p = impl;
        p->owner = nullptr;  // so the implementation does not come back here
        impl = nullptr;
        delete p;
    }
}

void BaseC::SetImpl(ImplObjectC* p) {
    if (p == impl) return;
    impl = p;
    if (p) p->SetOwner(this);
}

void ImplObjectC::SetOwner(BaseC* newOwner) {
    if (newOwner == owner) return;
    if (owner) {
        BaseC* old = owner;
        // Cleared before the delete below, since the old wrapper's destructor would otherwise
        // delete this implementation while it is still in use.
        old->impl = nullptr;
        owner = nullptr;
        delete old;
    }
    owner = newOwner;
}

void ImplObjectC::DetachOwner() {
    if (owner) owner->impl = nullptr;
    owner = nullptr;
}

}  // namespace API
