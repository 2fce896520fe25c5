// The tables of the image wrappers: panorama, chip window, interior orientation, camera
// calibration, image, image instance and panorama instance. Object-layer names where they
// differ: the attributes are its values (the panorama's first and second, the image
// instance's second, the panorama instance's first to third), the owner type its owner kind,
// the instrument set-up its OTS instrument set-up, the panorama instance's panorama its image
// panorama. Every setter of the object layer marks first (20047 for a stored object outside a
// transaction), the value setters too, so a changed camera info or orientation is written.
#pragma once

#include "ODM_DbAccessorKinds.h"
#include "ODM_Images.h"
#include "SDI_ImgData.h"

#define ODM_DB_IMG_PANORAMA_ACCESSORS(A)         \
    A(WTEXT, , ImgPanoramaId, ImgPanoramaId)     \
    A(VAL, uint16_t, FirstAttribute, FirstValue) \
    A(VAL, uint16_t, SecondAttribute, SecondValue)

#define ODM_DB_IMG_CHIP_WINDOW_ACCESSORS(A) A(SDI, ImgChipWindowInfoC, ChipWindowInfo, ChipWindowInfo)

#define ODM_DB_IMG_INTERIOR_ORIENTATION_ACCESSORS(A)                   \
    A(REF, ImgCameraCalibration, CameraCalibration, CameraCalibration) \
    A(SDI, ImgInteriorOrientationC, InteriorOrientation, InteriorOrientation)

#define ODM_DB_IMG_CAMERA_CALIBRATION_ACCESSORS(A)   \
    A(REF, ImgChipWindow, ChipWindow, ChipWindow)    \
    A(SDI, ImgCameraInfoC, CameraInfo, CameraInfo)   \
    A(SDI, ImgExteriorOrientationC, ExteriorOrientation, ExteriorOrientation)

#define ODM_DB_IMG_IMAGE_ACCESSORS(A)                                        \
    A(REF, ImgInteriorOrientation, InteriorOrientation, InteriorOrientation) \
    A(REF, OTSInstrumentSetup, InstrumentSetup, OTSInstrumentSetup)          \
    A(REF, ImgChipWindow, ChipWindow, ChipWindow)                            \
    A(VAL, ::SDI::ImgImageC, Image, Image)

#define ODM_DB_IMG_IMAGE_INSTANCE_ACCESSORS(A)  \
    A(VAL, uint32_t, OwnerType, OwnerKind)      \
    A(VAL, uint32_t, Attribute, SecondValue)    \
    A(REF, ImgImage, Image, Image)

// The owner of any class by value; the owner setters store the reference, then the type (2
// feature, 1 technical point, 3 panorama, or the one given); 20015 leaves both.
#define ODM_DB_IMG_IMAGE_INSTANCE_EXTRA                                                    \
    DbRefAnyC getOwner() const { return DbRefAnyC(new d_Ref_AnyC(GetImpl()->getOwner())); } \
    void setOwner(const DbFeatureRefC& o) { GetImpl()->setOwner(o.requireImpl()); }        \
    void setOwner(const DbTechnicalPointRefC& o) { GetImpl()->setOwner(o.requireImpl()); } \
    void setOwner(const DbImgPanoramaRefC& o) { GetImpl()->setOwner(o.requireImpl()); }    \
    void setOwner(const DbRefAnyC& o, uint32_t ownerType) {                                \
        ImgImageInstanceC* object = GetImpl();                                             \
        const d_Ref_AnyC* ref = o.GetImpl();                                               \
        object->setOwner(ref ? *ref : d_Ref_AnyC(), ownerType);                            \
    }

#define ODM_DB_IMG_PANORAMA_INSTANCE_ACCESSORS(A)     \
    A(REF, ImgPanorama, Panorama, ImgPanorama)        \
    A(REF, ImgImage, Image, Image)                    \
    A(VAL, uint32_t, FirstAttribute, FirstValue)      \
    A(VAL, uint32_t, SecondAttribute, SecondValue)    \
    A(VAL, uint32_t, ThirdAttribute, ThirdValue)
