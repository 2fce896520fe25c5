// The data blocks that the record iterator fills, with the interface the iterators use.
//
// The blocks of set-up results, coordinate systems and common points belong to the output data blocks still to be built; until then these
// stand-ins keep their interface: every fill clears the validity bytes (so nothing stale
// prints) and writes nothing else. Two members are real already:
// CoordSysDataC::fetchTransformation and StationSetupResultsDataC::mapResultKind.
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
