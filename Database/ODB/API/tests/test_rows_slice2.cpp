// The common shape of the rows of slice 2 (see RowSuites.h).
#include "RowSuites.h"

namespace ODM::TEST::rows {
namespace {

INSTANTIATE_TYPED_TEST_SUITE_P(EntityRows2, EntityRowTest, EntityRowSliceT<2>);
INSTANTIATE_TYPED_TEST_SUITE_P(SortRows2, SortRowTest, SortRowSliceT<2>);

}  // namespace
}  // namespace ODM::TEST::rows
