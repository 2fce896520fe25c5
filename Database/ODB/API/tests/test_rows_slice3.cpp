// The common shape of the rows of slice 3 (see RowSuites.h).
#include "RowSuites.h"

namespace ODM::TEST::rows {
namespace {

INSTANTIATE_TYPED_TEST_SUITE_P(EntityRows3, EntityRowTest, EntityRowSliceT<3>);
INSTANTIATE_TYPED_TEST_SUITE_P(SortRows3, SortRowTest, SortRowSliceT<3>);

}  // namespace
}  // namespace ODM::TEST::rows
