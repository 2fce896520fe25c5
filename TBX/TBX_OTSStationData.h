// The total-station station set-up block (record type 11): the set-up's values, the station
// point (time, id, code, local grid position, annotations), the backsight point (id, code,
// attributes, local grid position or that of its source point, annotations) and the values
// of the backsight measurement. It reads through the database API and writes nothing to it.
#pragma once

#include <cstdint>

#include "ODM_DbRefs.h"
#include "TBX_RecordBlocks.h"

namespace TBX {

class OTSStationDataC : public RecordBlockC {
public:
    // A null set-up writes 311 and 312 only. Database errors other than those of the
    // backsight's source point leave the fill.
    void fill(ODM::DbOTSInstrumentSetupRefC setup);

private:
    void fillBacksight(const ODM::DbOTSInstrumentSetupRefC& setup, const ODM::DbTechnicalPointRefC& backsight);
    void fillBacksightPosition(const ODM::DbTechnicalPointRefC& point);
    void fillBacksightSource(const ODM::DbApplicationRefC& application, const ODM::DbAbstractPointRefC& point);
    void fillStationTime(double time);
};

}  // namespace TBX
