// The data blocks that the record iterator fills, with the interface the iterators use.
//
// Station set-up results (TBX_StationSetupResults.h), point, free code, line and area
// (TBX_RecordBlocks.h, TBX_FeatureBlocks.h), total station (TBX_OTSStationData.h,
// TBX_OTSRecordData.h), GNSS baselines (TBX_GPSBaselinesData.h), images (TBX_ImageData.h),
// coordinate systems (TBX_CoordSysData.h) and common points (TBX_TrfCommonPointsData.h).
#pragma once

#include <cstdint>
#include <vector>

#include "ODM_DbRefs.h"
#include "TBX_ApplicationBasis.h"
#include "TBX_BasisData.h"
#include "TBX_CoordSysData.h"
#include "TBX_StakeCheckBlocks.h"
#include "TBX_StationSetupResults.h"
#include "TBX_FeatureBlocks.h"
#include "TBX_GPSBaselinesData.h"
#include "TBX_ImageData.h"
#include "TBX_OTSRecordData.h"
#include "TBX_OTSStationData.h"
#include "TBX_RecordBlocks.h"
#include "TBX_TrfCommonPointsData.h"

namespace TBX {

using PointBlockT = PointDataC;
using FreeCodeBlockT = FreeCodeDataC;
using LineBlockT = LineDataC;
using AreaBlockT = AreaDataC;

}  // namespace TBX
