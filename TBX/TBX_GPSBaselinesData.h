// The GNSS baseline block (record type 70): a GNSS point of the job (the rover) and the
// reference station it was measured from. For both ends the position in the local grid,
// local Cartesian, local geodetic, WGS84 geodetic and WGS84 Cartesian systems with degree
// splits and hemisphere letters; the differences between the ends, their distance and
// azimuth; for the rover its observation times (local time), antenna height, DOPs, quality,
// code and annotations. Conversion errors leave only their own variables invalid.
#pragma once

#include <cstdint>

#include "ODM_DbRefs.h"
#include "TBX_RecordBlocks.h"

namespace TBX {

class GPSBaselinesDataC : public RecordBlockC {
public:
    // A null or deleted rover writes 311 only and uses up no running number.
    void fill(const ODM::DbTechnicalPointRefC& rover);
    void fillRoverEnd(const ODM::DbTechnicalPointRefC& point);
    void fillReferenceEnd(const ODM::DbTechnicalPointRefC& point);

private:
    template <class End>
    void fillEnd(const ODM::DbTechnicalPointRefC& point);
    void fillObservation(const ODM::DbTechnicalPointRefC& rover);
    void fillRoverQuality(const ODM::DbTechnicalPointRefC& rover);
    void fillReference(const ODM::DbTechnicalPointRefC& rover);
};

}  // namespace TBX
