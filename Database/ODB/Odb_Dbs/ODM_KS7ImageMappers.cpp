// The pictures of a job: panoramas (class 26, record type 60), chip windows (27, 61),
// interior orientations (28, 62), camera calibrations (29, 63), images (30, 64), image
// instances (31, 65) and panorama instances (32, 66). Rows of the mapper frame; the camera
// calibration and the image records carry a reserved variable-length member that a find
// may hand out, which the frame releases.
#include <bit>
#include <cmath>
#include <string>

#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"

namespace ODM {

namespace {
using PanoramaRowT = KS7MapperRowT<26>;
using ChipWindowRowT = KS7MapperRowT<27>;
using InteriorRowT = KS7MapperRowT<28>;
using CalibrationRowT = KS7MapperRowT<29>;
using ImageRowT = KS7MapperRowT<30>;
using ImageInstanceRowT = KS7MapperRowT<31>;
using PanoramaInstanceRowT = KS7MapperRowT<32>;

constexpr codec::TextNameT kPanoramaId{PanoramaRowT::SOURCE, "PanoramaC::m_wstrPanoramaId"};
constexpr codec::TextNameT kFileName{ImageRowT::SOURCE, "ImageC::m_wstrImageFileName"};
constexpr codec::TextNameT kDescription{ImageRowT::SOURCE, "ImageC::m_wstrImageDescription"};
constexpr codec::TextNameT kExtension{ImageRowT::SOURCE, "ImageC::m_wstrImageFileExtension"};
// Writers and readers share these two limits. Changing one affects both directions, and the
// record's character fields must still have room for the converted text.
constexpr uint32_t IMAGE_TEXT = 64;
constexpr uint32_t IMAGE_EXTENSION = 10;

// The class of an image instance's owner kind (0: no owner).
uint32_t ownerClassOf(uint8_t kind) {
    // The numbers are object classes, not record types: 26 is the class that PanoramaRowT maps.
    // The record stores only the owner's kind and key, so this switch is what lets readRecord
    // rebuild a full object id. A new owner kind needs a case here, or its owner is read back as
    // empty.
    switch (kind) {
    case ImgImageInstanceC::OWNER_TECHNICAL_POINT: return 2;
    case ImgImageInstanceC::OWNER_FEATURE: return 19;
    case ImgImageInstanceC::OWNER_PANORAMA: return 26;
    default: return 0;
    }
}

// The stored interior-orientation integer: rounded half away from zero; a NaN or a value
// no 32-bit integer holds is INT32_MIN (converting it would be undefined).
int32_t roundedCode(double stored) {
    // Adding or subtracting the half before cutting off makes both signs symmetric: 2.5 becomes
    // floor(3.0) = 3 and -2.5 becomes ceil(-3.0) = -3. A plain cast would give 2 and -2. A NaN
    // fails the comparison, takes the ceil branch and stays a NaN.
    const double r = stored >= 0.0 ? std::floor(stored + 0.5) : std::ceil(stored - 0.5);
    // The range is tested after rounding, because rounding can cross the limit: 2147483647.4
    // rounds to 2147483647 and fits, while 2147483647.5 rounds to 2147483648 and yields INT32_MIN.
    // The isnan test is needed since both comparisons are false for a NaN.
    if (std::isnan(r) || r < -2147483648.0 || r > 2147483647.0) return INT32_MIN;
    return static_cast<int32_t>(r);
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Panoramas

void PanoramaRowT::writeRecord(KS7StorageC&, ImgPanoramaC& panorama, KS7_IMGPANORAMA& record) {
    char id[sizeof record.panoramaId] = {};
    // Converted into a local buffer first, so an identifier that does not fit raises before the
    // record is cleared.
    codec::putWText(id, panorama.getImgPanoramaId(), IMAGE_TEXT, kPanoramaId);
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = panorama.peekOid().getKey();
    panorama.prepareReferences();
    // Copies the whole field including the zeros behind the text, so the stored bytes depend on
    // the identifier alone.
    std::memcpy(record.panoramaId, id, sizeof id);
    record.field1 = panorama.getFirstValue();
    record.field2 = panorama.getSecondValue();
}
ImgPanoramaC* PanoramaRowT::readRecord(KS7StorageC&, const KS7_IMGPANORAMA& record, const ObjectIdC& id) {
    const auto panoramaId = codec::getWText<IMAGE_TEXT>(record.panoramaId, kPanoramaId);
    // The object gets its identity from the id argument, and the text pointer is valid only until
    // this function returns.
    return new ImgPanoramaC(id, panoramaId.c_str(), record.field1, record.field2);
}
// No extent object is provided for panoramas, nor by the other rows in this file.
ExtentImplI* PanoramaRowT::createExtent(KS7StorageC&) { return nullptr; }

// ---------------------------------------------------------------------------------------
// Chip windows

void ChipWindowRowT::writeRecord(KS7StorageC&, ImgChipWindowC& window, KS7_IMGCHIPWINDOW& record) {
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = window.peekOid().getKey();
    window.prepareReferences();
    // All four numbers come from one copy of the window info, so they belong together.
    const SDI::ImgChipWindowInfoImplC info = window.getChipWindowInfo();
    record.field0 = info.GetX();
    record.field1 = info.GetY();
    record.field2 = info.GetWidth();
    record.field3 = info.GetHeight();
}
ImgChipWindowC* ChipWindowRowT::readRecord(KS7StorageC&, const KS7_IMGCHIPWINDOW& record, const ObjectIdC& id) {
    // The four fields are passed in the order they were written: x, y, width, height. A change to
    // one side must be repeated on the other.
    return new ImgChipWindowC(id, record.field0, record.field1, record.field2, record.field3);
}
ExtentImplI* ChipWindowRowT::createExtent(KS7StorageC&) { return nullptr; }

// ---------------------------------------------------------------------------------------
// Interior orientations: the integer is kept in a double; the fourth to eighth doubles
// are not stored.

void InteriorRowT::writeRecord(KS7StorageC&, ImgInteriorOrientationC& orientation,
                               KS7_IMGINTERIORORIENTATION& record) {
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = orientation.peekOid().getKey();
    // Refreshes the references before the calibration's key is taken; a calibration created in the
    // same transaction would otherwise not have its key yet.
    orientation.prepareReferences();
    codec::putRef(record.field0, orientation.getCameraCalibration());
    const SDI::ImgInteriorOrientationImplC value = orientation.getInteriorOrientation();
    // The step through int32_t keeps large codes reversible. A code of 4294967295 is stored as
    // -1.0; on reading, roundedCode gives -1 and the cast to uint32_t restores 4294967295. Stored
    // directly as a positive double, it would be out of roundedCode's range and come back as
    // INT32_MIN.
    record.field1 = static_cast<double>(static_cast<int32_t>(value.GetCode()));
    record.field2 = value.GetParam1();
    record.field3 = value.GetParam2();
    record.field4 = value.GetFocalLength();
}
ImgInteriorOrientationC* InteriorRowT::readRecord(KS7StorageC& storage, const KS7_IMGINTERIORORIENTATION& record,
                                                  const ObjectIdC& id) {
    // For example, a stored 0.4 rounds to 0. It stays 0 when field4 is 0.0, but becomes 1 when
    // field4 is 35.0 or a NaN. The same holds for a code written as 0 together with a nonzero
    // focal length: it is read back as 1.
    int32_t code = roundedCode(record.field1);
    // A zero integer with a third double set stands for 1 (a NaN is not 0.0).
    if (code == 0 && !(record.field4 == 0.0)) code = 1;
    // Only three parameters are handed over besides the code, matching what writeRecord stores.
    // The code is cast back to unsigned here, after the signed rounding.
    return new ImgInteriorOrientationC(id, codec::getRef<ImgCameraCalibrationC>(storage, record.field0),
                                       static_cast<uint32_t>(code), record.field2, record.field3, record.field4);
}
ExtentImplI* InteriorRowT::createExtent(KS7StorageC&) { return nullptr; }

// ---------------------------------------------------------------------------------------
// Camera calibrations: the second camera value rides in the lowest two bytes of the
// record's f64 field2 (bit for bit, never a numeric conversion); the sixth and seventh
// camera values are not stored.

void CalibrationRowT::writeRecord(KS7StorageC&, ImgCameraCalibrationC& calibration, KS7_IMGCAMERACALIBRATION& record) {
    // Clearing also sets dataBlockLength and dataBlock to zero, and nothing below fills them, so
    // this writer attaches no variable-length data.
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = calibration.peekOid().getKey();
    calibration.prepareReferences();
    codec::putRef(record.field0, calibration.getChipWindow());
    const SDI::ImgCameraInfoImplC info = calibration.getCameraInfo();
    // The camera values and the exterior orientation come from two separate objects and are
    // interleaved in the record: fields 6 to 11 hold the orientation, the fields around them the
    // camera info.
    const SDI::ImgExteriorOrientationImplC exterior = calibration.getExteriorOrientation();
    record.field1 = info.GetCode1();
    // The mask keeps 16 bits, so a code of 0x12345 is stored as 0x2345. The resulting bit pattern
    // is a tiny subnormal double; reading it with a numeric cast would give 0, which is why both
    // directions use bit_cast.
    record.field2 = std::bit_cast<double>(static_cast<uint64_t>(info.GetCameraCode() & 0xFFFFu));
    record.field3 = info.GetCode3();
    record.field4 = info.GetPixelSize();
    record.field5 = info.GetPixelAspect();
    record.field6 = exterior.GetOffset1();
    record.field7 = exterior.GetOffset2();
    record.field8 = exterior.GetOffset3();
    record.field9 = exterior.GetAngle1();
    record.field10 = exterior.GetAngle2();
    record.field11 = exterior.GetAngle3();
    // The two values come before codes 4 and 5 in the record, and readRecord passes them to the
    // constructor in that same order.
    record.field12 = info.GetValue1();
    record.field13 = info.GetValue2();
    record.field14 = info.GetCode4();
    record.field15 = info.GetCode5();
}
void CalibrationRowT::releaseWritten(KS7_IMGCAMERACALIBRATION& record) {
    // Length and pointer are handed over together, as the two describe one block. A change that
    // makes writeRecord fill the block has to allocate it in a way freeBlob can release.
    codec::freeBlob(record.dataBlockLength, record.dataBlock);
}
ImgCameraCalibrationC* CalibrationRowT::readRecord(KS7StorageC& storage, const KS7_IMGCAMERACALIBRATION& record,
                                                   const ObjectIdC& id) {
    // The reverse of the writer's bit_cast. The mask drops the upper 48 bits, so a record whose
    // field2 holds an ordinary double still yields a code between 0 and 65535.
    const uint32_t cameraCode = static_cast<uint32_t>(std::bit_cast<uint64_t>(record.field2) & 0xFFFFu);
    // The camera code takes the place of field2 in the argument list; the remaining fields follow
    // in number order. Most arguments are plain numbers, so a shifted one could compile without
    // complaint.
    return new ImgCameraCalibrationC(id, codec::getRef<ImgChipWindowC>(storage, record.field0), record.field1,
                                     cameraCode, record.field3, record.field4, record.field5, record.field6,
                                     record.field7, record.field8, record.field9, record.field10, record.field11,
                                     record.field12, record.field13, record.field14, record.field15);
}
ExtentImplI* CalibrationRowT::createExtent(KS7StorageC&) { return nullptr; }

// ---------------------------------------------------------------------------------------
// Images: the texts are checked in the order file name, description, extension before the
// record is touched; kind and camera type keep their low 16 bits.

void ImageRowT::writeRecord(KS7StorageC&, ImgImageC& image, KS7_IMGIMAGE& record) {
    // The attributes are read from this copy, whereas the three references below are read from the
    // image itself, after prepareReferences has refreshed them.
    const SDI::ImgImageC value = image.getImage();
    char fileName[sizeof record.fileName] = {};
    char description[sizeof record.description] = {};
    char extension[sizeof record.fileExtension] = {};
    codec::putWText(fileName, value.GetAttr14(), IMAGE_TEXT, kFileName);
    codec::putWText(description, value.GetAttr12(), IMAGE_TEXT, kDescription);
    // The extension has its own, shorter limit of 10, where the other two texts may use 64. Being
    // last, it is checked only when both of those have fitted.
    codec::putWText(extension, value.GetAttr13(), IMAGE_EXTENSION, kExtension);
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = image.peekOid().getKey();
    image.prepareReferences();
    std::memcpy(record.fileName, fileName, sizeof fileName);
    std::memcpy(record.fileExtension, extension, sizeof extension);
    std::memcpy(record.description, description, sizeof description);
    codec::putRef(record.field0, image.getInteriorOrientation());
    codec::putRef(record.field1, image.getOTSInstrumentSetup());
    codec::putRef(record.field2, image.getChipWindow());
    record.field3 = value.GetAttr16();
    // Only the low 16 bits survive here and in the next field: a value of 65537 (0x10001) is read
    // back as 1.
    codec::putInt(record.field4, value.GetAttr15());
    codec::putInt(record.field5, value.GetAttr03());
    // Attribute numbers and field numbers do not run in parallel: field6 holds attribute 08,
    // field7 attribute 19. The list is the exact counterpart of the setters in readRecord, so an
    // entry must be changed in both places.
    record.field6 = value.GetAttr08();
    record.field7 = value.GetAttr19();
    record.field8 = value.GetAttr02();
    record.field9 = value.GetAttr11();
    record.field10 = value.GetAttr20();
    record.field11 = value.GetAttr17();
    record.field12 = value.GetAttr05();
    record.field13 = value.GetAttr07();
    record.field14 = value.GetAttr06();
    record.field18 = value.GetAttr04();
    record.field19 = value.GetAttr18();
    record.field20 = value.GetAttr10();
    record.field21 = value.GetAttr09();
}
// Takes care of the reserved block only; the texts are arrays inside the record and need no
// release.
void ImageRowT::releaseWritten(KS7_IMGIMAGE& record) { codec::freeBlob(record.dataBlockLength, record.dataBlock); }
ImgImageC* ImageRowT::readRecord(KS7StorageC& storage, const KS7_IMGIMAGE& record, const ObjectIdC& id) {
    const auto fileName = codec::getWText<IMAGE_TEXT>(record.fileName, kFileName);
    const auto description = codec::getWText<IMAGE_TEXT>(record.description, kDescription);
    const auto extension = codec::getWText<IMAGE_EXTENSION>(record.fileExtension, kExtension);
    // Filled completely before the image object is created, as the constructor takes the
    // attributes as one value.
    SDI::ImgImageC value;
    value.SetAttr16(record.field3);
    value.SetAttr15(codec::getInt<uint32_t>(record.field4));
    value.SetAttr03(codec::getInt<uint32_t>(record.field5));
    value.SetAttr08(record.field6);
    value.SetAttr19(record.field7);
    value.SetAttr02(record.field8);
    value.SetAttr11(record.field9);
    value.SetAttr20(record.field10);
    value.SetAttr17(record.field11);
    value.SetAttr05(record.field12);
    value.SetAttr07(record.field13);
    value.SetAttr06(record.field14);
    // The text setters report refusal through their result. The first one that returns false ends
    // the chain and raises 20027; no ImgImageC has been allocated at that point, so there is none
    // to free.
    if (!value.SetAttr14(fileName.c_str()) || !value.SetAttr13(extension.c_str()) ||
        !value.SetAttr12(description.c_str()))
        raiseError(20027, "", "", SOURCE, __LINE__);
    value.SetAttr04(record.field18);
    value.SetAttr18(record.field19);
    value.SetAttr10(record.field20);
    value.SetAttr09(record.field21);
    // The chip window (field2) comes before the instrument setup (field1) in the constructor,
    // unlike in the record. Each getRef names its target class, so type and field number have to
    // be changed together.
    return new ImgImageC(id, codec::getRef<ImgInteriorOrientationC>(storage, record.field0),
                         codec::getRef<ImgChipWindowC>(storage, record.field2),
                         codec::getRef<OTSInstrumentSetupC>(storage, record.field1), value);
}
ExtentImplI* ImageRowT::createExtent(KS7StorageC&) { return nullptr; }

// ---------------------------------------------------------------------------------------
// Image instances: the owner kind by its low byte; kinds 1-3 name a technical point, a
// feature or a panorama, any other kind (or key 0) no owner.

void ImageInstanceRowT::writeRecord(KS7StorageC&, ImgImageInstanceC& instance, KS7_IMGIMAGEINSTANCE& record) {
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = instance.peekOid().getKey();
    instance.prepareReferences();
    // The kind must be stored along with the owner's key, because the key alone does not tell
    // which class it belongs to. Only the low byte is kept, so 0x102 is stored as 2 and read as a
    // feature.
    codec::putInt(record.field0, instance.getOwnerKind());
    record.field1 = instance.getSecondValue();
    codec::putRef(record.field2, instance.getOwner());
    codec::putRef(record.field4, instance.getImage());
}
ImgImageInstanceC* ImageInstanceRowT::readRecord(KS7StorageC& storage, const KS7_IMGIMAGEINSTANCE& record,
                                                 const ObjectIdC& id) {
    // With kind 2 and key 57 the owner is object 57 of class 19; with kind 3 the same key means
    // object 57 of class 26. Kind 7 gives class 0, and the owner stays empty even though a key is
    // present.
    const uint32_t ownerClass = ownerClassOf(record.field0);
    const d_Ref_AnyC owner = (ownerClass && record.field2)
                                 ? d_Ref_AnyC(codec::objectIdOf(storage, ownerClass, record.field2))
                                 : d_Ref_AnyC();
    // The stored kind is passed on unchanged even when no owner could be formed, so a nonzero kind
    // does not prove that there is an owner.
    return new ImgImageInstanceC(id, codec::getInt<uint32_t>(record.field0), record.field1, owner,
                                 codec::getRef<ImgImageC>(storage, record.field4));
}
ExtentImplI* ImageInstanceRowT::createExtent(KS7StorageC&) { return nullptr; }

// ---------------------------------------------------------------------------------------
// Panorama instances

void PanoramaInstanceRowT::writeRecord(KS7StorageC&, ImgPanoramaInstanceC& instance,
                                       KS7_IMGPANORAMAINSTANCE& record) {
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = instance.peekOid().getKey();
    // Both the panorama and the image may be new in this transaction, so the refresh has to come
    // before either key is stored.
    instance.prepareReferences();
    codec::putRef(record.field0, instance.getImgPanorama());
    codec::putRef(record.field1, instance.getImage());
    record.field2 = instance.getFirstValue();
    record.field3 = instance.getSecondValue();
    record.field4 = instance.getThirdValue();
}
ImgPanoramaInstanceC* PanoramaInstanceRowT::readRecord(KS7StorageC& storage, const KS7_IMGPANORAMAINSTANCE& record,
                                                       const ObjectIdC& id) {
    // Panorama and image are looked up by key in their own classes, field0 for the panorama and
    // field1 for the image; the three values follow in the order they were written.
    return new ImgPanoramaInstanceC(id, codec::getRef<ImgPanoramaC>(storage, record.field0),
                                    codec::getRef<ImgImageC>(storage, record.field1), record.field2, record.field3,
                                    record.field4);
}
ExtentImplI* PanoramaInstanceRowT::createExtent(KS7StorageC&) { return nullptr; }

}  // namespace ODM
