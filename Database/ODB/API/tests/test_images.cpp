// Image, scan and job-attachment wrappers: values through commit and reopen, the marking value
// setters, panorama ids, owners, the scan's display flag and the attachment's limits and bag.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ApiFixture.h"
#include "ODM_DbEntities.h"

namespace ODM::TEST {
namespace {

using ImageTest = ApiJobFixture;

// Building a string from a null pointer is undefined, so null becomes a visible marker and a
// missing text shows up as a failed comparison.
std::u16string text(const char16_t* t) { return t ? std::u16string(t) : std::u16string(u"<null>"); }

// The pixel size is the part that varies: the caller stores 0.5 first and 0.75 later to tell the
// two writes apart.
SDI::ImgCameraInfoC cameraInfo(double pixelSize) {
    SDI::ImgCameraInfoImplC v;
    v.SetValue1(pixelSize);
    v.SetCode5(9);
    return SDI::ImgCameraInfoC(v);
}

// Builds a chain from panorama instance to image, interior orientation, calibration and chip
// window, then follows it after the reopen. The image also refers to the chip window directly, so
// the same object is reached by two routes.
TEST_F(ImageTest, ValuesAndReferencesSurviveCommitAndReopen) {
    begin();
    DbImgChipWindowC* chip = DbImgChipWindowC::create(database());
    SDI::ImgChipWindowInfoImplC window;
    window.SetX(12.5);
    chip->setChipWindowInfo(SDI::ImgChipWindowInfoC(window));
    DbImgCameraCalibrationC* calibration = DbImgCameraCalibrationC::create(database());
    EXPECT_TRUE(calibration->getChipWindow().is_null());
    calibration->setCameraInfo(cameraInfo(0.5));
    DbImgInteriorOrientationC* interior = DbImgInteriorOrientationC::create(database());
    DbImgImageC* image = DbImgImageC::create(database());
    EXPECT_TRUE(image->getImage() == SDI::ImgImageC());  // never set: the default value
    // Stays in memory across the reopen and serves as the expected value for the whole image
    // comparison.
    SDI::ImgImageC data;
    data.SetAttr12(u"image.jpg");
    data.SetAttr05(77);
    image->setImage(data);
    DbImgPanoramaC* panorama = DbImgPanoramaC::create(database());
    panorama->setImgPanoramaId(std::u16string(64, u'p').c_str());
    panorama->setFirstAttribute(0xFFFF);
    panorama->setSecondAttribute(2);
    DbImgPanoramaInstanceC* pi = DbImgPanoramaInstanceC::create(database());
    pi->setFirstAttribute(1);
    pi->setSecondAttribute(2);
    pi->setThirdAttribute(3);
    checkpoint();
    // The links are set after the checkpoint, on objects that it has already processed, and must
    // still reach the file with the commit.
    calibration->setChipWindow(DbImgChipWindowRefC(chip));
    interior->setCameraCalibration(DbImgCameraCalibrationRefC(calibration));
    image->setInteriorOrientation(DbImgInteriorOrientationRefC(interior));
    image->setChipWindow(DbImgChipWindowRefC(chip));
    pi->setPanorama(DbImgPanoramaRefC(panorama));
    pi->setImage(DbImgImageRefC(image));
    const DbImgImageRefC iref(image);
    const DbImgPanoramaInstanceRefC piref(pi);
    const DbImgCameraCalibrationRefC cref(calibration);
    commit();
    reopen();
    begin();
    EXPECT_TRUE(iref->getImage() == data);
    EXPECT_EQ(text(iref->getImage().GetAttr12()), u"image.jpg");
    DbImgInteriorOrientationC* io = iref->getInteriorOrientation().operator->();
    DbImgCameraCalibrationC* cal = io->getCameraCalibration().operator->();
    EXPECT_EQ(cal->getCameraInfo().GetImpl()->GetValue1(), 0.5);
    EXPECT_EQ(cal->getChipWindow()->getChipWindowInfo().GetX(), 12.5);
    // Equal keys show that both routes end at one chip window and not at two copies.
    EXPECT_EQ(iref->getChipWindow().getObjectKey(), cal->getChipWindow().getObjectKey());
    EXPECT_EQ(text(piref->getPanorama()->getImgPanoramaId()), std::u16string(64, u'p'));
    EXPECT_EQ(piref->getPanorama()->getFirstAttribute(), 0xFFFF);
    EXPECT_EQ(piref->getImage().getObjectKey(), iref.getObjectKey());
    // Gives each attribute its own decimal place: 1 + 2 * 10 + 3 * 100 = 321. Swapping any two of
    // them would change the sum.
    EXPECT_EQ(piref->getFirstAttribute() + piref->getSecondAttribute() * 10 + piref->getThirdAttribute() * 100, 321u);

    // A value setter alone on a stored calibration is written (it marks first).
    cref->setCameraInfo(cameraInfo(0.75));
    commit();
    reopen();
    begin();
    EXPECT_EQ(cref->getCameraInfo().GetImpl()->GetValue1(), 0.75);
    commit();
}

TEST_F(ImageTest, PanoramaIdAndOwners) {
    DbImgPanoramaC p;
    p.setImgPanoramaId(u"kept");
    // 64 units are accepted in the test above; one more is refused and the earlier id stays.
    EXPECT_EQ(codeOf([&] { p.setImgPanoramaId(std::u16string(65, u'x').c_str()); }), 20027);
    EXPECT_EQ(text(p.getImgPanoramaId()), u"kept");

    begin();
    DbFeatureC* feature = DbFeatureC::create(database());
    DbImgPanoramaC* panorama = DbImgPanoramaC::create(database());
    DbImgImageInstanceC* instance = DbImgImageInstanceC::create(database());
    checkpoint();
    DbHandleHoldC handle(database().getDbHandle(), true);
    // Each row pairs a setter call with the owner type and key expected afterwards. The lambdas
    // run later, in the loop, and capture by reference.
    struct RowT {
        std::function<void()> set;
        uint32_t type;
        uint32_t key;
    };
    // The typed overloads imply the type: 2 for a feature, 1 for a technical point, 3 for a
    // panorama. The untyped reference needs it as an argument, here 7. Keys 9 and 5 sit in
    // hand-built object ids; the test creates no objects for them and compares just the keys.
    const RowT rows[] = {
        {[&] { instance->setOwner(DbFeatureRefC(feature)); }, 2, feature->getObjectKey()},
        {[&] { instance->setOwner(DbTechnicalPointRefC(new d_RefC<TechnicalPointC>(d_Ref_AnyC(ObjectIdC(handle.get(), classIdOf<TechnicalPointC>(), 9))))); }, 1, 9},
        {[&] { instance->setOwner(DbImgPanoramaRefC(panorama)); }, 3, panorama->getObjectKey()},
        {[&] { instance->setOwner(DbRefAnyC(new d_Ref_AnyC(ObjectIdC(handle.get(), 19, 5))), 7); }, 7, 5},
    };
    for (const RowT& r : rows) {
        // All rows work on the same instance, so each call must replace both the type and the key
        // left by the row before.
        r.set();
        EXPECT_EQ(instance->getOwnerType(), r.type);
        EXPECT_EQ(instance->getOwner().getObjectKey(), r.key);
    }
    instance->setOwner(DbFeatureRefC(feature));
    // Overrides the type alone; the reference must go on naming the feature, although its own type
    // would be 2.
    instance->setOwnerType(5);
    EXPECT_EQ(instance->getOwnerType(), 5u);
    EXPECT_EQ(instance->getOwner().getObjectKey(), feature->getObjectKey());

    TestDbC other("OTHER");
    // A feature from a second database, which the owner reference must not accept.
    DbFeatureC* foreign = DbFeatureC::create(*other.database);
    checkpoint();
    EXPECT_EQ(codeOf([&] { instance->setOwner(DbFeatureRefC(foreign)); }), 20015);
    // The refusal must come before anything is changed: the type is still the overridden 5, not
    // the 2 a feature would set.
    EXPECT_EQ(instance->getOwnerType(), 5u);
    EXPECT_EQ(instance->getOwner().getObjectKey(), feature->getObjectKey());
    // Discards the changes, among them the instance's owner data.
    abort();
}

TEST_F(ImageTest, ScanKeepsItsDisplayFlag) {
    begin();
    DbScanC* scan = DbScanC::create(database());
    SDI::ScanC value;
    value.SetScanName(u"Scan 1");
    // The zero flag is what the test follows through the setter, the commit, the reopen and
    // finally the copy constructor.
    value.GetImpl()->SetFlag(0);
    scan->setScan(value);
    EXPECT_TRUE(scan->getScan() == value);
    DbScanDefinitionC* definition = DbScanDefinitionC::create(database());
    checkpoint();
    scan->setScanDefinition(DbScanDefinitionRefC(definition));
    const DbScanRefC ref(scan);
    commit();
    reopen();
    begin();
    EXPECT_EQ(ref->getScan().GetImpl()->GetFlag(), 0);
    EXPECT_EQ(text(ref->getScan().GetScanName()), u"Scan 1");
    VariantC display;
    // Looks beneath the wrapper at the scan's generic result, where the flag is kept under
    // "Display". ASSERT stops the test here, since the next checks need a filled variant.
    ASSERT_TRUE(ref->GetImpl()->getGenericResult()->getVariant("Display", display));
    EXPECT_EQ(display.getType(), uint32_t{VariantC::VT_BOOL});  // the object layer stores a boolean byte
    EXPECT_FALSE(display.getBool());
    EXPECT_FALSE(ref->getScanDefinition().is_null());
    // The copy must carry the flag over too, not fall back to a default.
    DbScanC copy(*ref.operator->());
    EXPECT_EQ(copy.getScan().GetImpl()->GetFlag(), 0);
    commit();
}

TEST_F(ImageTest, JobAttachmentLimitsAndBag) {
    DbJobAttachmentC a;
    a.setName(std::u16string(16, u'n').c_str());
    // 16 units fit and 17 are refused, with the old name kept; the text below follows the same
    // pattern at 240 bytes.
    EXPECT_EQ(codeOf([&] { a.setName(std::u16string(17, u'x').c_str()); }), 20027);
    EXPECT_EQ(text(a.getName()), std::u16string(16, u'n'));
    a.setText(std::string(240, 't').c_str());
    EXPECT_EQ(codeOf([&] { a.setText(std::string(241, 'x').c_str()); }), 20027);
    EXPECT_EQ(std::string(a.getText()), std::string(240, 't'));
    // A null text is accepted and clears the attribute, so the getter returns an empty string.
    a.setText(nullptr);
    EXPECT_EQ(std::string(a.getText()), "");

    begin();
    DbJobAttachmentC* avg = DbJobAttachmentC::create(database());
    avg->setName(u"AVG_METHOD");
    avg->setAttribute(300);
    // The first call creates the bag. The name does not select among several: the next line passes
    // another one and gets the same pointer.
    DbGenericResultC* bag = avg->getGenericResult("AVG_METHOD");
    EXPECT_EQ(avg->getGenericResult("ignored"), bag);
    bag->setVariant("AVG_USE_WEIGHT", DbVariantC(5, 1, 0u));
    DbJobAttachmentC* other = DbJobAttachmentC::create(database());
    other->setName(u"OTHER");
    checkpoint();
    const DbJobAttachmentRefC aref(avg);
    const DbJobAttachmentRefC oref(other);
    commit();
    reopen();
    begin();
    // The converter's read: the attachment named "AVG_METHOD", its bag, the weight key.
    int found = 0;
    // The attachment that must be skipped comes first, so the search cannot succeed by taking the
    // first entry.
    for (const DbJobAttachmentRefC* r : {&oref, &aref}) {
        DbJobAttachmentC* att = r->ptr();
        // The name is tested before the bag is requested, because asking for a missing bag would
        // create one and mark the attachment as modified.
        if (!att || text(att->getName()) != u"AVG_METHOD") continue;
        DbVariantC weight;
        ASSERT_TRUE(att->getGenericResult("AVG_METHOD")->getVariant("AVG_USE_WEIGHT", weight));
        EXPECT_EQ(weight.getLong(), 1);
        ++found;
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(aref->getAttribute(), 300u);  // the job-file store keeps 8 bits (44); this one all

    // The current bag again: nothing at all; null removes it.
    DbJobAttachmentC* stored = aref.operator->();
    // peekGenericResult returns the current bag without creating one. Setting that same pointer
    // must leave the object clean, which also shows that the reads above did not mark it.
    stored->setGenericResult(stored->peekGenericResult());
    EXPECT_EQ(stored->GetImpl()->getState(), d_ObjectC::STATE_CLEAN);
    stored->setGenericResult(nullptr);
    // Checked with peek, since getGenericResult would create a new bag and hide the removal.
    EXPECT_EQ(stored->peekGenericResult(), nullptr);
    // Reading a bag that does not exist creates one and marks.
    DbJobAttachmentC* plain = oref.operator->();
    ASSERT_NE(plain->getGenericResult("x"), nullptr);
    EXPECT_EQ(plain->GetImpl()->getState(), d_ObjectC::STATE_MODIFIED);
    commit();
}

}  // namespace
}  // namespace ODM::TEST
