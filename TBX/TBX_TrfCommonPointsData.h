// The common-point block (record type 35): one control-point pair of the job's datum
// transformation in the layout of the coordinate system's kind code (kept by the record
// iterator from the coordinate-system block): its usage, the ids of its points, the source
// point's WGS84 and local grid coordinates, the target's local coordinates and the
// residuals. Conversion errors pass to the caller.
#pragma once

#include <cstdint>

#include "ODM_DbRefs.h"
#include "TBX_BasisData.h"

namespace TBX {

class TrfCommonPointsDataC : public BasisDataC {
public:
    // Kind code 0: the usage (504) only; 2: target local Cartesian, grid differences and
    // residuals apart; any other: the residuals in the grid-difference variables.
    void fill(const ODM::DbControlPointPairRefC& pair, uint32_t code);
    // 504 from the low byte of the status: 1 gives 2, 2 gives 3, 3 gives 1, any other 0.
    static int32_t usageCode(uint32_t status);
};

}  // namespace TBX
