// The common shape of the rows of slice 0 (see RowSuites.h), and the untyped sort criterion.
#include "RowSuites.h"

namespace ODM::TEST::rows {
namespace {

INSTANTIATE_TYPED_TEST_SUITE_P(EntityRows0, EntityRowTest, EntityRowSliceT<0>);
INSTANTIATE_TYPED_TEST_SUITE_P(SortRows0, SortRowTest, SortRowSliceT<0>);

TEST(SortCriterionTest, UntypedCriteria) {
    DbAnySortCriterionC any(1u);
    EXPECT_EQ(any.GetImpl()->getDirection(), 1u);
    DbAnySortCriterionC none(static_cast<AnySortCriterionC*>(nullptr));
    EXPECT_EQ(none.GetImpl(), nullptr);
    DbAnySortCriterionC copyOfNone(none);
    EXPECT_EQ(copyOfNone.GetImpl()->getDirection(), 0u);
    none = any;  // nothing to copy into; raises nothing
    DbAnySortCriterionC other(0);
    other = any;
    EXPECT_EQ(other.GetImpl()->getDirection(), 1u);
    DbTechnicalPointSortCriterionC typed(0u, 3);
    typed.GetImpl()->AnySortCriterionC::operator=(AnySortCriterionC(1));
    other = DbAnySortCriterionC(0);
    static_cast<DbAnySortCriterionC&>(typed) = other;  // the direction only
    EXPECT_EQ(typed.getDirection(), 0u);
    EXPECT_EQ(typed.getSortKind(), 3);
}

}  // namespace
}  // namespace ODM::TEST::rows
