// A program that touches one wrapper finds every factory: the registration is reached from
// the frame roots' constructors, not from static registrars that a static library drops.
#include <gtest/gtest.h>

#include <cstdlib>
#include <typeinfo>

#include "ODM_DbEntities.h"
#include "ODM_WrapperFactory.h"

namespace ODM {
namespace {

// The check runs in a freshly started copy of the test program: in one process with the other
// tests, an earlier test has touched a wrapper already and every factory is registered.
TEST(RegistrationTest, OneWrapperBringsEveryFactory) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool ok = findWrapperFactory(WrapperKindT::ENTITY, 13) == nullptr;
            { const DbEllipsoidRefC touch; }
            ok = ok && findWrapperFactory(WrapperKindT::REFERENCE, 1) != nullptr;
            GeoidModelC geoid;
            API::BaseC* wrapper = geoid.GetApiObject();
            ok = ok && wrapper != nullptr && typeid(*wrapper) == typeid(DbGeoidModelC);
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ODM
