/*
 * Moves image and camera-calibration values from database references into the numbered variables
 * of a block. Each fill follows a chain of references and returns at the first null one, so
 * variables put before that point stay and later ones are left out.
 */
#include "TBX_ImageData.h"

#include <cmath>

#include "ODM_DbEntities.h"
#include "ODM_DbRefs.h"

namespace TBX {
namespace {

// A chip-window value as an unsigned 32-bit number, truncated toward zero; false for NaN,
// -1 or less and 2^32 or more.
bool ToUnsigned(double value, uint32_t& out) {
    // The negated test also catches NaN, for which both comparisons are false. It must precede the
    // cast, because converting a double outside the target range is undefined; 4294967295.5 still
    // passes and becomes 4294967295.
    if (!(value > -1.0 && value < 4294967296.0)) return false;
    out = static_cast<uint32_t>(std::trunc(value));  // -0.5 gives -0.0, that is 0
    return true;
}

}  // namespace

void ImageDataC::fill(const ODM::DbImgImageRefC& image) {
    clearFlags();
    if (image.is_null()) return;
    writeBlockCounter();
    ODM::DbImgImageC* i = image.operator->();
    m_dTime = i->getImage().GetAttr04();
    fillImage(image);
    const SDI::ImgImageC data = i->getImage();
    const uint32_t flags = data.GetAttr02();
    // Two flag bits gate the optional values independently: 0x08 gives 1361 alone, 0x18 gives
    // both.
    if (flags & 0x8u) put<1361>(data.GetAttr18());
    if (flags & 0x10u) put<1362>(data.GetAttr17());
    fillInteriorOrientationKey(i->getInteriorOrientation());
}

void OVCCalibrationDataC::fill(const ODM::DbImgInteriorOrientationRefC& orientation) {
    clearFlags();
    if (orientation.is_null()) return;
    ODM::DbImgInteriorOrientationC* o = orientation.operator->();
    const SDI::ImgInteriorOrientationC interior = o->getInteriorOrientation();
    put<2171>(interior.GetFocalLength());
    put<2172>(interior.GetParam1());
    put<2173>(interior.GetParam2());
    const ODM::DbImgCameraCalibrationRefC calibration = o->getCameraCalibration();
    if (calibration.is_null()) return;
    ODM::DbImgCameraCalibrationC* c = calibration.operator->();
    put<2174>(c->getCameraInfo().GetPixelSize());
    const ODM::DbImgChipWindowRefC chip = c->getChipWindow();
    if (chip.is_null()) return;
    const SDI::ImgChipWindowInfoC window = chip->getChipWindowInfo();
    uint32_t width = 0, height = 0;
    // Both sides are converted before either is put, so width 640 with a NaN height writes
    // neither.
    if (!ToUnsigned(window.GetWidth(), width) || !ToUnsigned(window.GetHeight(), height)) return;
    put<2175>(width);
    put<2176>(height);
}

void OACCalibrationDataC::fill(const ODM::DbImgInteriorOrientationRefC& orientation) {
    // The base fill clears the flags, so it must run before the key is added.
    OVCCalibrationDataC::fill(orientation);
    fillInteriorOrientationKey(orientation);
}

}  // namespace TBX
