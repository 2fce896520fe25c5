/*
 * Fills image entities from ready values and changes the owner of an image instance. Every
 * constructor that gets an object id sets the attributes first and takes the id as its last step.
 * References lead from a panorama instance to a panorama and an image, from an image to its
 * interior orientation and chip window, from the orientation to a camera calibration, and from the
 * calibration to a chip window. setOwner() works on an existing instance, so it checks the
 * database and marks the object before it writes.
 */
#include "ODM_Images.h"

namespace ODM {

// No object id and no values are given here, so both 16-bit values keep their default of 0.
ImgPanoramaC::ImgPanoramaC(const char16_t* id) { initImgPanoramaId(id, "ImgPanoramaC"); }

ImgPanoramaC::ImgPanoramaC(const ObjectIdC& oid, const char16_t* id, uint16_t firstValue,
                           uint16_t secondValue) {
    initImgPanoramaId(id, "ImgPanoramaC");
    takeFirstValue(firstValue);
    takeSecondValue(secondValue);
    takeStoredId(oid);
}

ImgChipWindowC::ImgChipWindowC(const ObjectIdC& oid, double x, double y, double width, double height) {
    // The four numbers go straight into the one value attribute, since the entity has no separate
    // attributes for them.
    m_a.m_oChipWindowInfo.SetX(x);
    m_a.m_oChipWindowInfo.SetY(y);
    m_a.m_oChipWindowInfo.SetWidth(width);
    m_a.m_oChipWindowInfo.SetHeight(height);
    takeStoredId(oid);
}

ImgInteriorOrientationC::ImgInteriorOrientationC(const ObjectIdC& oid,
                                                 const d_RefC<ImgCameraCalibrationC>& calibration,
                                                 uint32_t code, double value1, double value2,
                                                 double value3) {
    takeCameraCalibration(calibration);
    m_a.m_oInteriorOrientation.SetCode(code);
    // Parameter numbers start at 1, not 0: value1 is parameter 1 and value3 is parameter 3.
    m_a.m_oInteriorOrientation.SetParam(1, value1);
    m_a.m_oInteriorOrientation.SetParam(2, value2);
    m_a.m_oInteriorOrientation.SetParam(3, value3);
    takeStoredId(oid);
}

ImgCameraCalibrationC::ImgCameraCalibrationC(const ObjectIdC& oid, const d_RefC<ImgChipWindowC>& chipWindow,
                                             uint32_t code1, uint32_t cameraCode, uint32_t code3,
                                             double pixelSize, double pixelAspect, double offset1,
                                             double offset2, double offset3, double angle1,
                                             double angle2, double angle3, double value1,
                                             double value2, uint32_t code4, uint32_t code5) {
    takeChipWindow(chipWindow);
    // c, and e below, must stay references: the setters then write into this entity's attributes,
    // while a copy would lose the values on return.
    SDI::ImgCameraInfoImplC& c = m_a.m_oCameraInfo;
    c.SetCode1(code1);
    c.SetCameraCode(cameraCode);
    c.SetCode3(code3);
    c.SetPixelSize(pixelSize);
    c.SetPixelAspect(pixelAspect);
    SDI::ImgExteriorOrientationImplC& e = m_a.m_oExteriorOrientation;
    e.SetOffset1(offset1);
    e.SetOffset2(offset2);
    e.SetOffset3(offset3);
    e.SetAngle1(angle1);
    e.SetAngle2(angle2);
    e.SetAngle3(angle3);
    // These two values belong to the camera information, although they follow the angles in the
    // parameter list.
    c.SetValue1(value1);
    c.SetValue2(value2);
    c.SetCode4(code4);
    c.SetCode5(code5);
    takeStoredId(oid);
}

bool ImgCameraCalibrationC::isEqual(const ImgCameraCalibrationC& o, bool) const {
    // The reference is compared by hand and equalAttributes() gets false, so the caller's flag
    // changes nothing: two calibrations with different chip windows are unequal for true and for
    // false.
    return m_a.m_oChipWindow == o.m_a.m_oChipWindow && equalAttributes(o, false);
}

ImgImageC::ImgImageC(const ObjectIdC& oid, const d_RefC<ImgInteriorOrientationC>& interiorOrientation,
                     const d_RefC<ImgChipWindowC>& chipWindow, const d_RefC<OTSInstrumentSetupC>& setup,
                     const SDI::ImgImageC& image) {
    takeInteriorOrientation(interiorOrientation);
    takeChipWindow(chipWindow);
    takeOTSInstrumentSetup(setup);
    takeImage(image);
    takeStoredId(oid);
}

void ImgImageC::release() {
    FrameT::release();
    // The SDI qualifier is needed, because a plain ImgImageC here would name the entity class
    // itself.
    m_a.m_oImage = SDI::ImgImageC();
}

ImgImageInstanceC::ImgImageInstanceC(const ObjectIdC& oid, uint32_t ownerKind, uint32_t secondValue,
                                     const d_Ref_AnyC& owner, const d_RefC<ImgImageC>& image) {
    takeOwnerKind(ownerKind);
    takeSecondValue(secondValue);
    takeOwner(owner);
    takeImage(image);
    takeStoredId(oid);
}

void ImgImageInstanceC::setOwner(const d_Ref_AnyC& owner, uint32_t kind) {
    // Runs before anything is touched, so an owner refused here leaves the instance unmarked, with
    // its old owner and kind.
    checkSameDatabase(*this, owner);
    mark_modified();
    m_a.m_oOwner = owner;
    m_a.m_ulOwnerKind = kind;
}

ImgPanoramaInstanceC::ImgPanoramaInstanceC(const ObjectIdC& oid, const d_RefC<ImgPanoramaC>& panorama,
                                           const d_RefC<ImgImageC>& image, uint32_t firstValue,
                                           uint32_t secondValue, uint32_t thirdValue) {
    takeImgPanorama(panorama);
    takeImage(image);
    takeFirstValue(firstValue);
    takeSecondValue(secondValue);
    takeThirdValue(thirdValue);
    takeStoredId(oid);
}

}  // namespace ODM
