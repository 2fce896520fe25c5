// The common shape of the rows of slice 1 (see RowSuites.h).
#include "RowSuites.h"

namespace ODM::TEST::rows {
namespace {

INSTANTIATE_TYPED_TEST_SUITE_P(EntityRows1, EntityRowTest, EntityRowSliceT<1>);
INSTANTIATE_TYPED_TEST_SUITE_P(SortRows1, SortRowTest, SortRowSliceT<1>);

}  // namespace
}  // namespace ODM::TEST::rows
