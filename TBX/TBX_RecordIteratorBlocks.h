// The data blocks that the record iterator fills, with the interface the iterators use.
//
// The set-up result block belongs to the application blocks still to be built; until then
// its stand-in keeps the interface (its results print nothing); its mapResultKind is real.
//
// The other blocks are the real ones: point, free code, line and area (TBX_RecordBlocks.h,
// TBX_FeatureBlocks.h), total station (TBX_OTSStationData.h, TBX_OTSRecordData.h), GNSS
// baselines (TBX_GPSBaselinesData.h), images (TBX_ImageData.h), coordinate systems
// (TBX_CoordSysData.h) and common points (TBX_TrfCommonPointsData.h).
#pragma once

#include <cstdint>
#include <vector>

#include "ODM_DbRefs.h"
#include "TBX_ApplicationBasis.h"
#include "TBX_BasisData.h"
#include "TBX_CoordSysData.h"
#include "TBX_StakeCheckBlocks.h"
#include "TBX_FeatureBlocks.h"
#include "TBX_GPSBaselinesData.h"
#include "TBX_ImageData.h"
#include "TBX_OTSRecordData.h"
#include "TBX_OTSStationData.h"
#include "TBX_RecordBlocks.h"
#include "TBX_TrfCommonPointsData.h"

namespace TBX {

// Base of the stand-ins: a fill clears the flags.
class StandInBlockC : public BasisDataC {
protected:
    void standInFill() { clearFlags(); }
};

class StationSetupResultsDataC : public ApplicationBasisC {
public:
    explicit StationSetupResultsDataC(uint32_t applicationType)
        : ApplicationBasisC(applicationType, 0, 1400, 1433) {}
    // Always clears the end flag: hasData is true right after it; next ends the walk.
    void first(const ODM::DbApplicationRefC& application) override;
    void next() override { m_end = true; }
    // The record type of the current result's format block id: 1401 125, 1402 126,
    // 1403 132, 1408 121, 1413 122, 1415 123, 1416 124, 1417 131, 1422 127, 1423 128,
    // 1424 133, 1431 129, 1432 130, any other 0.
    uint32_t mapResultKind() const { return mapResultKind(m_applicationId); }
    static uint32_t mapResultKind(uint32_t resultBlockId);
};


using PointBlockT = PointDataC;
using FreeCodeBlockT = FreeCodeDataC;
using LineBlockT = LineDataC;
using AreaBlockT = AreaDataC;

}  // namespace TBX
