// Test-local concrete filter wrappers: Base is an entity's abstract filter wrapper, Impl the
// object-layer filter it holds (the concrete public filters are separate classes).
#pragma once

#include "ODM_DbFilterBase.h"

namespace ODM::TEST {

template <class Base, class Impl>
class TestFilterW : public Base {
public:
    TestFilterW() { this->SetImpl(new Impl()); }
    // A wrapper over a copy of the given object-layer filter.
    explicit TestFilterW(const Impl& value) { this->SetImpl(new Impl(value)); }
    explicit TestFilterW(Impl* impl) : Base(impl) {}
    TestFilterW(const TestFilterW& other) : Base(other) {
        this->SetImpl(new Impl(*dynamic_cast<const Impl*>(other.GetImpl())));
    }
    TestFilterW& operator=(const TestFilterW& other) {
        if (&other != this) *dynamic_cast<Impl*>(this->GetImpl()) = *dynamic_cast<const Impl*>(other.GetImpl());
        return *this;
    }
    DbAnyFilterC* clone() const override {
        AnyFilterC* copy = this->GetImpl()->clone();
        return dynamic_cast<DbAnyFilterC*>(copy->GetApiObject());
    }
};

}  // namespace ODM::TEST
