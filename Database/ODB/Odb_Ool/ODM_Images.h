// Image entities: panoramas (26), chip windows (27), interior orientations (28), camera
// calibrations (29), images (30), image instances (31) and panorama instances (32); and the
// image filters, which take effect in the storage only.
#pragma once

#include <cstdint>

#include "ODM_Entity.h"
#include "ODM_ParentFilter.h"
#include "SDI_ImgData.h"

namespace ODM {

// ---------------------------------------------------------------------------------------

#define ODM_IMG_PANORAMA_ATTRS(A)                                                           \
    A(WTEXT, 64, m_wstrImgPanoramaId, ImgPanoramaId, {}, ATTR, "MAX_PANORAMA_ID_SIZE",       \
      "m_wstrImgPanoramaId")                                                                \
    A(VAL, uint16_t, m_usFirstValue, FirstValue, 0, NONE, "", "")                           \
    A(VAL, uint16_t, m_usSecondValue, SecondValue, 0, NONE, "", "")

// A panorama holds no references itself. Images are tied to it from outside, either by a panorama
// instance or by an image instance whose owner is the panorama.
ODM_ENTITY_ATTRIBUTES(ImgPanoramaC, ODM_IMG_PANORAMA_ATTRS)

class ImgPanoramaC : public EntityC<ImgPanoramaC, ImgPanoramaCAttrsT> {
    ODM_ENTITY_FRAME(ImgPanoramaC)
    ODM_ENTITY_ACCESSORS(ODM_IMG_PANORAMA_ATTRS)

public:
    // Must stay equal to the 64 in the id row of the attribute list, which repeats the number and
    // names this constant as text.
    static constexpr uint32_t MAX_PANORAMA_ID_SIZE = 64;
    ImgPanoramaC() = default;
    // Explicit, so that a plain text pointer is not silently turned into a panorama.
    explicit ImgPanoramaC(const char16_t* id);
    // The two 16-bit values stand next to each other and have the same type, so the compiler does
    // not notice when they are swapped.
    ImgPanoramaC(const ObjectIdC& oid, const char16_t* id, uint16_t firstValue, uint16_t secondValue);
    bool isEqual(const ImgPanoramaC& o, bool withReferences) const { return equalAttributes(o, withReferences); }
};

// Position and size travel together in a single value, so code that changes one coordinate through
// the attribute has to supply the whole window information.
#define ODM_IMG_CHIP_WINDOW_ATTRS(A) \
    A(VAL, SDI::ImgChipWindowInfoImplC, m_oChipWindowInfo, ChipWindowInfo, {}, NONE, "", "")

// Camera calibrations and images both refer to chip windows, so a change to one stored window can
// concern entities of both kinds.
ODM_ENTITY_ATTRIBUTES(ImgChipWindowC, ODM_IMG_CHIP_WINDOW_ATTRS)

class ImgChipWindowC : public EntityC<ImgChipWindowC, ImgChipWindowCAttrsT> {
    ODM_ENTITY_FRAME(ImgChipWindowC)
    ODM_ENTITY_ACCESSORS(ODM_IMG_CHIP_WINDOW_ATTRS)

public:
    ImgChipWindowC() = default;
    // Takes the corner position first and then the size: 10, 20, 300, 200 gives x 10, y 20, width
    // 300 and height 200.
    ImgChipWindowC(const ObjectIdC& oid, double x, double y, double width, double height);
    bool isEqual(const ImgChipWindowC& o, bool withReferences) const { return equalAttributes(o, withReferences); }
};

#define ODM_IMG_INTERIOR_ORIENTATION_ATTRS(A)                                                      \
    A(REF, ImgCameraCalibrationC, m_oCameraCalibration, CameraCalibration, {}, NONE, "", "")       \
    A(VAL, SDI::ImgInteriorOrientationImplC, m_oInteriorOrientation, InteriorOrientation, {}, NONE, \
      "", "")

// The calibration class is defined further down, so the list above and the constructor below name
// it through d_RefC and rely on an earlier declaration of the name. An orientation keeps a
// reference to its calibration, not the camera data, so several orientations can share one
// calibration.
ODM_ENTITY_ATTRIBUTES(ImgInteriorOrientationC, ODM_IMG_INTERIOR_ORIENTATION_ATTRS)

class ImgInteriorOrientationC : public EntityC<ImgInteriorOrientationC, ImgInteriorOrientationCAttrsT> {
    ODM_ENTITY_FRAME(ImgInteriorOrientationC)
    ODM_ENTITY_ACCESSORS(ODM_IMG_INTERIOR_ORIENTATION_ATTRS)

public:
    ImgInteriorOrientationC() = default;
    // The code and the first three values; the other five keep their defaults.
    ImgInteriorOrientationC(const ObjectIdC& oid, const d_RefC<ImgCameraCalibrationC>& calibration,
                            uint32_t code, double value1, double value2, double value3);
    // The flag is handed on unchanged, unlike in the camera calibration, which overrides it.
    bool isEqual(const ImgInteriorOrientationC& o, bool withReferences) const {
        return equalAttributes(o, withReferences);
    }
};

#define ODM_IMG_CAMERA_CALIBRATION_ATTRS(A)                                                        \
    A(REF, ImgChipWindowC, m_oChipWindow, ChipWindow, {}, NONE, "", "")                            \
    A(VAL, SDI::ImgCameraInfoImplC, m_oCameraInfo, CameraInfo, {}, NONE, "", "")                   \
    A(VAL, SDI::ImgExteriorOrientationImplC, m_oExteriorOrientation, ExteriorOrientation, {}, NONE, \
      "", "")

// A calibration joins two values, the camera information and the exterior orientation, with a
// reference to a chip window. Its isEqual() is written out in the source file because it treats
// that reference differently from the other entities here.
ODM_ENTITY_ATTRIBUTES(ImgCameraCalibrationC, ODM_IMG_CAMERA_CALIBRATION_ATTRS)

class ImgCameraCalibrationC : public EntityC<ImgCameraCalibrationC, ImgCameraCalibrationCAttrsT> {
    ODM_ENTITY_FRAME(ImgCameraCalibrationC)
    ODM_ENTITY_ACCESSORS(ODM_IMG_CAMERA_CALIBRATION_ATTRS)

public:
    ImgCameraCalibrationC() = default;
    // In this order; the camera information's two 16-bit values keep their defaults.
    ImgCameraCalibrationC(const ObjectIdC& oid, const d_RefC<ImgChipWindowC>& chipWindow,
                          uint32_t code1, uint32_t cameraCode, uint32_t code3, double pixelSize,
                          double pixelAspect, double offset1, double offset2, double offset3,
                          double angle1, double angle2, double angle3, double value1,
                          double value2, uint32_t code4, uint32_t code5);
    // The chip-window reference always takes part, whatever the flag.
    bool isEqual(const ImgCameraCalibrationC& o, bool withReferences) const;
};

// Two classes share the name ImgImageC: the entity in ODM and the image value in SDI, which the
// entity holds as its last attribute. Keep the SDI qualifier wherever the value is meant, since
// inside this namespace the bare name is the entity.
#define ODM_IMG_IMAGE_ATTRS(A)                                                                  \
    A(REF, ImgInteriorOrientationC, m_oInteriorOrientation, InteriorOrientation, {}, NONE, "", "") \
    A(REF, ImgChipWindowC, m_oChipWindow, ChipWindow, {}, NONE, "", "")                          \
    A(REF, OTSInstrumentSetupC, m_oOTSInstrumentSetup, OTSInstrumentSetup, {}, NONE, "", "")     \
    A(VAL, SDI::ImgImageC, m_oImage, Image, {}, NONE, "", "")

ODM_ENTITY_ATTRIBUTES(ImgImageC, ODM_IMG_IMAGE_ATTRS)

class ImgImageC : public EntityC<ImgImageC, ImgImageCAttrsT> {
    ODM_ENTITY_FRAME(ImgImageC)
    ODM_ENTITY_ACCESSORS(ODM_IMG_IMAGE_ATTRS)

public:
    ImgImageC() = default;
    // The three references come in the order of the attribute list, with the image value after
    // them.
    ImgImageC(const ObjectIdC& oid, const d_RefC<ImgInteriorOrientationC>& interiorOrientation,
              const d_RefC<ImgChipWindowC>& chipWindow, const d_RefC<OTSInstrumentSetupC>& setup,
              const SDI::ImgImageC& image);
    bool isEqual(const ImgImageC& o, bool withReferences) const { return equalAttributes(o, withReferences); }
    // Clears the references and frees the image value.
    void release() override;
};

#define ODM_IMG_IMAGE_INSTANCE_ATTRS(A)                                   \
    A(VAL, uint32_t, m_ulOwnerKind, OwnerKind, 0, NONE, "", "")           \
    A(VAL, uint32_t, m_ulSecondValue, SecondValue, 0, NONE, "", "")       \
    A(REF, ImgImageC, m_oImage, Image, {}, NONE, "", "")                  \
    A(REFANY, -, m_oOwner, Owner, {}, NONE, "", "")

// The owner may be of several classes, so its reference is untyped and the kind beside it tells
// which class to expect. The two belong together: writing one without the other leaves an instance
// whose kind does not describe its owner. The setOwner() functions write both.
ODM_ENTITY_ATTRIBUTES(ImgImageInstanceC, ODM_IMG_IMAGE_INSTANCE_ATTRS)

class ImgImageInstanceC : public EntityC<ImgImageInstanceC, ImgImageInstanceCAttrsT> {
    ODM_ENTITY_FRAME(ImgImageInstanceC)
    ODM_ENTITY_ACCESSORS(ODM_IMG_IMAGE_INSTANCE_ATTRS)

public:
    // The numbers run from 0 to 3 and are kept as a plain uint32_t in the instance, whose default
    // of 0 is OWNER_NONE. Add new kinds at the end, because inserting one in the middle would
    // change the meaning of kinds already recorded.
    enum OwnerKindT : uint32_t { OWNER_NONE = 0, OWNER_TECHNICAL_POINT, OWNER_FEATURE, OWNER_PANORAMA };

    ImgImageInstanceC() = default;
    // The kind comes before the owner here but after it in setOwner(). Kind and second value have
    // the same type, so a swapped pair compiles.
    ImgImageInstanceC(const ObjectIdC& oid, uint32_t ownerKind, uint32_t secondValue,
                      const d_Ref_AnyC& owner, const d_RefC<ImgImageC>& image);
    // Each: 20015 first, mark, then the reference and the kind.
    void setOwner(const d_RefC<TechnicalPointC>& owner) { setOwner(owner, OWNER_TECHNICAL_POINT); }
    // The typed overloads pick the kind from the static type of the reference, so the pair
    // matches; a feature gives 2.
    void setOwner(const d_RefC<FeatureC>& owner) { setOwner(owner, OWNER_FEATURE); }
    void setOwner(const d_RefC<ImgPanoramaC>& owner) { setOwner(owner, OWNER_PANORAMA); }
    // The kind is stored as given and is not compared with the class of the reference. The caller
    // must pass a matching pair, such as a panorama with OWNER_PANORAMA (3).
    void setOwner(const d_Ref_AnyC& owner, uint32_t kind);
    bool isEqual(const ImgImageInstanceC& o, bool withReferences) const { return equalAttributes(o, withReferences); }
};

#define ODM_IMG_PANORAMA_INSTANCE_ATTRS(A)                                \
    A(REF, ImgPanoramaC, m_oImgPanorama, ImgPanorama, {}, NONE, "", "")   \
    A(REF, ImgImageC, m_oImage, Image, {}, NONE, "", "")                  \
    A(VAL, uint32_t, m_ulFirstValue, FirstValue, 0, NONE, "", "")         \
    A(VAL, uint32_t, m_ulSecondValue, SecondValue, 0, NONE, "", "")       \
    A(VAL, uint32_t, m_ulThirdValue, ThirdValue, 0, NONE, "", "")

// Links one image to one panorama and adds three values to the link. Several instances may name
// the same panorama, which is how it gets more than one image.
ODM_ENTITY_ATTRIBUTES(ImgPanoramaInstanceC, ODM_IMG_PANORAMA_INSTANCE_ATTRS)

class ImgPanoramaInstanceC : public EntityC<ImgPanoramaInstanceC, ImgPanoramaInstanceCAttrsT> {
    ODM_ENTITY_FRAME(ImgPanoramaInstanceC)
    ODM_ENTITY_ACCESSORS(ODM_IMG_PANORAMA_INSTANCE_ATTRS)

public:
    ImgPanoramaInstanceC() = default;
    // The last three parameters have the same type and are told apart by position alone.
    ImgPanoramaInstanceC(const ObjectIdC& oid, const d_RefC<ImgPanoramaC>& panorama,
                         const d_RefC<ImgImageC>& image, uint32_t firstValue, uint32_t secondValue,
                         uint32_t thirdValue);
    bool isEqual(const ImgPanoramaInstanceC& o, bool withReferences) const {
        return equalAttributes(o, withReferences);
    }
};

// ---------------------------------------------------------------------------------------
// Filters that take effect in the storage only: in memory they answer false.

ODM_STORAGE_VALUE_FILTER(ImgImageKindFilterC, ImgImageC, 1501, ImageKinds)
ODM_STORAGE_VALUE_FILTER(ImgCameraTypeFilterC, ImgImageC, 1502, CameraTypes)

class ImgLinkedInfoFilterC : public TypedFilterC<ImgImageC, 1503> {
public:
    // The second argument is not stored.
    explicit ImgLinkedInfoFilterC(uint32_t linkedInfo = 0, uint32_t = 0) : m_ulLinkedInfo(linkedInfo) {}
    uint32_t getLinkedInfo() const { return m_ulLinkedInfo; }
    // Changes this filter object alone; a clone made earlier keeps the value it was copied with.
    void setLinkedInfo(uint32_t v) { m_ulLinkedInfo = v; }
    using FilterC<ImgImageC>::meets_condition;
    // The argument is not looked at, so a null pointer gives false as well. The using-declaration
    // above keeps other inherited overloads visible, which this override would otherwise hide.
    bool meets_condition(const ImgImageC*) const override { return false; }
    // Returns a new heap object of the same concrete type, which the receiver has to delete.
    AnyFilterC* clone() const override { return new ImgLinkedInfoFilterC(*this); }

private:
    uint32_t m_ulLinkedInfo;
};

// Selects image instances by owner, described by a kind and a key rather than by a reference. Both
// numbers are just carried here for the storage to evaluate.
class ImgInstOwnerFilterC : public TypedFilterC<ImgImageInstanceC, 1504> {
public:
    // With one argument the key stays 0. The constructor is not explicit, so a bare number also
    // converts to a filter with that owner kind.
    ImgInstOwnerFilterC(uint32_t ownerKind = 0, uint32_t ownerKey = 0) : m_ulOwnerKind(ownerKind), m_ulOwnerKey(ownerKey) {}
    uint32_t getOwnerKind() const { return m_ulOwnerKind; }
    void setOwnerKind(uint32_t v) { m_ulOwnerKind = v; }
    uint32_t getOwnerKey() const { return m_ulOwnerKey; }
    void setOwnerKey(uint32_t v) { m_ulOwnerKey = v; }
    using FilterC<ImgImageInstanceC>::meets_condition;
    bool meets_condition(const ImgImageInstanceC*) const override { return false; }
    AnyFilterC* clone() const override { return new ImgInstOwnerFilterC(*this); }

private:
    uint32_t m_ulOwnerKind;
    uint32_t m_ulOwnerKey;
};

}  // namespace ODM
