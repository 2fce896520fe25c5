// The total-station correction (record type 74), calibration (78) and measurement (71)
// blocks. The correction and measurement blocks number their records (312) each on its own;
// the calibration block writes neither 311 nor 312.
#pragma once

#include "TBX_RecordBlocks.h"

namespace TBX {

class OTSCorrectionDataC : public RecordBlockC {
public:
    // A null correction writes 311 and 312 only.
    void fill(const ODM::DbOTSCorrectionRefC& correction);
};

class OTSCalibrationDataC : public RecordBlockC {
public:
    // A null calibration writes nothing.
    void fill(ODM::DbOTSCalibrationRefC calibration);
};

class OTSMeasurementDataC : public RecordBlockC {
public:
    // A null measurement writes 311 and 312 only; a missing or deleted target point leaves
    // the point variables out, a missing set-up the set-up, azimuth and station variables.
    void fill(const ODM::DbOTSMeasurementRefC& measurement);

private:
    void fillTarget(const ODM::DbTechnicalPointRefC& target);
};

}  // namespace TBX
