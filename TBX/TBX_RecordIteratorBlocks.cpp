#include "TBX_RecordIteratorBlocks.h"

#include "ODM_DbEntities.h"

namespace TBX {
void CoordSysDataC::fill(const ODM::DbTransformationSetRefC&, uint32_t&) {
    standInFill();
}
void TrfCommonPointsDataC::fill(const ODM::DbControlPointPairRefC&, uint32_t) {
    standInFill();
}

uint32_t CoordSysDataC::fetchTransformation(const ODM::DbTransformationSetRefC& set) {
    if (set.is_null()) return 999;
    const ODM::DbTransformationSetC* s = set.operator->();
    switch (s->getKind()) {
        case 0:
        case 8: return 0;
        case 1: return s->getTransformation1().is_null() ? 20 : 2;
        case 2: return 3;
        case 3: return 6;
        default: return 999;
    }
}

}  // namespace TBX
