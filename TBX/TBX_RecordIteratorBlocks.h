// The data blocks that the record iterator fills, with the interface the iterators use.
//
// The blocks of coordinate systems and common points belong to the output data blocks still to be built; until then these
// stand-ins keep their interface: every fill clears the validity bytes (so nothing stale
// prints) and writes nothing else. One member is real already:
// CoordSysDataC::fetchTransformation (the set-up results block is TBX_StationSetupResults.h).
//
// The point, free-code, line, area, total-station, GNSS baseline and image blocks are the
// real ones (TBX_RecordBlocks.h, TBX_FeatureBlocks.h, TBX_OTSStationData.h,
// TBX_OTSRecordData.h, TBX_GPSBaselinesData.h, TBX_ImageData.h).
#pragma once

#include <cstdint>
#include <vector>

#include "ODM_DbRefs.h"
#include "TBX_ApplicationBasis.h"
#include "TBX_BasisData.h"
#include "TBX_StakeCheckBlocks.h"
#include "TBX_StationSetupResults.h"
#include "TBX_FeatureBlocks.h"
#include "TBX_GPSBaselinesData.h"
#include "TBX_ImageData.h"
#include "TBX_OTSRecordData.h"
#include "TBX_OTSStationData.h"
#include "TBX_RecordBlocks.h"

namespace TBX {

// Base of the stand-ins: a fill clears the flags.
class StandInBlockC : public BasisDataC {
protected:
    void standInFill() { clearFlags(); }
};

class CoordSysDataC : public StandInBlockC {
public:
    void fill(const ODM::DbTransformationSetRefC& set, uint32_t& code);
    // From the set's kind: 0 and 8 give 0; 1 gives 2 when the set's first transformation
    // exists, else 20; 2 gives 3; 3 gives 6; any other 999.
    uint32_t fetchTransformation(const ODM::DbTransformationSetRefC& set);
};
class TrfCommonPointsDataC : public StandInBlockC {
public:
    void fill(const ODM::DbControlPointPairRefC& pair, uint32_t code);
};

using PointBlockT = PointDataC;
using FreeCodeBlockT = FreeCodeDataC;
using LineBlockT = LineDataC;
using AreaBlockT = AreaDataC;

}  // namespace TBX
