// A program that touches one wrapper finds every factory: the registration is reached from
// the frame roots' constructors, not from static registrars that a static library drops.
#include <gtest/gtest.h>

#include <typeinfo>

#include "ODM_DbEntities.h"
#include "ODM_WrapperFactory.h"

namespace ODM {
namespace {

TEST(RegistrationTest, OneWrapperBringsEveryFactory) {
    EXPECT_EQ(findWrapperFactory(WrapperKindT::ENTITY, 13), nullptr);
    { const DbEllipsoidRefC touch; }
    EXPECT_NE(findWrapperFactory(WrapperKindT::REFERENCE, 1), nullptr);
    GeoidModelC geoid;
    API::BaseC* wrapper = geoid.GetApiObject();
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(typeid(*wrapper), typeid(DbGeoidModelC));
}

}  // namespace
}  // namespace ODM
