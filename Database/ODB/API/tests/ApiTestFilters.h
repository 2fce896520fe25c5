// Test-local concrete filter wrappers: Base is an entity's abstract filter wrapper, Impl the
// object-layer filter kind it holds (for kinds whose public wrapper is built elsewhere).
#pragma once

#include "ODM_DbFilterBase.h"

namespace ODM::TEST {

template <class Base, class Impl>
class TestFilterW final : public DbFilterT<TestFilterW<Base, Impl>, Base, Impl> {
public:
    using DbFilterT<TestFilterW, Base, Impl>::DbFilterT;
    TestFilterW() { this->SetImpl(new Impl()); }
    // A wrapper over a copy of the given filter.
    explicit TestFilterW(const Impl& value) { this->SetImpl(new Impl(value)); }
};

}  // namespace ODM::TEST
