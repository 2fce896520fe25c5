// The image block (record type 161) and the camera-calibration blocks of the overview
// camera (162) and the on-axis camera (163). The image block numbers its records (312)
// before it reads any value; the calibration blocks write neither 311 nor 312.
#pragma once

#include "TBX_RecordBlocks.h"

namespace TBX {

class ImageDataC : public RecordBlockC {
public:
    // A null image writes nothing and uses up no number.
    void fill(const ODM::DbImgImageRefC& image);
};

class OVCCalibrationDataC : public BasisDataC {
public:
    // 2171-2173 from the interior orientation, 2174 from its camera calibration, 2175 and
    // 2176 from the calibration's chip window (truncated to whole numbers; a value that is
    // no unsigned 32-bit number, or NaN, leaves both invalid). A null orientation writes
    // nothing.
    virtual void fill(const ODM::DbImgInteriorOrientationRefC& orientation);
};

class OACCalibrationDataC : public OVCCalibrationDataC {
public:
    // The overview camera's variables and 2270, the orientation's key.
    void fill(const ODM::DbImgInteriorOrientationRefC& orientation) override;
};

}  // namespace TBX
