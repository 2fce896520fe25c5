// Image entities and the image filters.
#include <gtest/gtest.h>

#include <string>

#include "EntityConformance.h"
#include "ODM_Images.h"

using namespace ODM;
using namespace ODM::TEST;

namespace ODM::TEST {
// Each make() derives its value from the seed, so that different seeds can give values that
// compare as different while the same seed gives the same value again.
template <>
struct SampleValueT<SDI::ImgChipWindowInfoImplC> {
    static SDI::ImgChipWindowInfoImplC make(uint32_t seed) {
        SDI::ImgChipWindowInfoImplC v;
        v.SetX(seed);
        v.SetWidth(seed + 640.0);
        return v;
    }
};
template <>
struct SampleValueT<SDI::ImgInteriorOrientationImplC> {
    static SDI::ImgInteriorOrientationImplC make(uint32_t seed) {
        SDI::ImgInteriorOrientationImplC v;
        v.SetCode(seed);
        v.SetParam(8, seed * 0.5);
        return v;
    }
};
template <>
struct SampleValueT<SDI::ImgCameraInfoImplC> {
    static SDI::ImgCameraInfoImplC make(uint32_t seed) {
        SDI::ImgCameraInfoImplC v;
        v.SetCameraCode(seed);
        // The cast keeps the low 16 bits, so seed 65536 gives 0 here. The camera code above is set
        // from the full seed.
        v.SetSmallCode2(static_cast<uint16_t>(seed));
        return v;
    }
};
template <>
struct SampleValueT<SDI::ImgExteriorOrientationImplC> {
    static SDI::ImgExteriorOrientationImplC make(uint32_t seed) {
        SDI::ImgExteriorOrientationImplC v;
        v.SetAngle3(seed * 0.01);
        return v;
    }
};
template <>
struct SampleValueT<SDI::ImgImageC> {
    static SDI::ImgImageC make(uint32_t seed) {
        SDI::ImgImageC v;
        // Both attributes repeat with the seed: this one every 4 seeds, the text length every 10,
        // so seeds 20 apart give equal values. Seed 2 gives 2 and a text of three characters.
        v.SetAttr15(seed % 4);
        // The added 1 keeps the text from being empty; its length runs from 1 to 10.
        v.SetAttr14(std::u16string(1 + seed % 10, u'f').c_str());
        return v;
    }
};
template <>
struct EntitySampleT<ImgPanoramaC> {
    static ImgPanoramaC* stored(const ObjectIdC& id) { return new ImgPanoramaC(id, u"P1", 3, 4); }
};
template <>
struct EntitySampleT<ImgChipWindowC> {
    static ImgChipWindowC* stored(const ObjectIdC& id) { return new ImgChipWindowC(id, 1, 2, 640, 480); }
};
template <>
struct EntitySampleT<ImgInteriorOrientationC> {
    static ImgInteriorOrientationC* stored(const ObjectIdC& id) {
        return new ImgInteriorOrientationC(id, {}, 7, 0.1, 0.2, 35.0);
    }
};
template <>
struct EntitySampleT<ImgCameraCalibrationC> {
    static ImgCameraCalibrationC* stored(const ObjectIdC& id) {
        return new ImgCameraCalibrationC(id, {}, 1, 2, 3, 0.004, 1.0, 0.1, 0.2, 0.3, 0.01, 0.02, 0.03, 5, 6, 7, 8);
    }
};
template <>
struct EntitySampleT<ImgImageC> {
    // The nested value comes from the same generator as the value samples, with the fixed seed 2,
    // so each stored image sample carries the same content.
    static ImgImageC* stored(const ObjectIdC& id) { return new ImgImageC(id, {}, {}, {}, SampleValueT<SDI::ImgImageC>::make(2)); }
};
template <>
struct EntitySampleT<ImgImageInstanceC> {
    static ImgImageInstanceC* stored(const ObjectIdC& id) { return new ImgImageInstanceC(id, 1, 2, d_Ref_AnyC(), {}); }
};
template <>
struct EntitySampleT<ImgPanoramaInstanceC> {
    static ImgPanoramaInstanceC* stored(const ObjectIdC& id) { return new ImgPanoramaInstanceC(id, {}, {}, 1, 2, 3); }
};
}  // namespace ODM::TEST

using ImageEntityTypes = ::testing::Types<ImgPanoramaC, ImgChipWindowC, ImgInteriorOrientationC, ImgCameraCalibrationC,
                                          ImgImageC, ImgImageInstanceC, ImgPanoramaInstanceC>;
INSTANTIATE_TYPED_TEST_SUITE_P(Images, EntityConformanceTest, ImageEntityTypes);

namespace {

TEST(Images, PanoramaIdLimitAndDefaults) {
    ImgPanoramaC p;
    // A new panorama hands out an empty string, not a null pointer; building the u16string from
    // null would be undefined.
    EXPECT_EQ(std::u16string(p.getImgPanoramaId()), u"");
    EXPECT_EQ(p.getFirstValue(), 0);
    EXPECT_EQ(p.getSecondValue(), 0);
    // The limit is 64 units. The id of 64 is taken whole and the one of 65 is refused, by the
    // public constructor as well as by the one for stored objects.
    const std::u16string id64(64, u'i'), id65(65, u'i');
    EXPECT_EQ(std::u16string(ImgPanoramaC(id64.c_str()).getImgPanoramaId()), id64);
    EXPECT_EQ(extraOf([&] { ImgPanoramaC(id65.c_str()); }),
              "\nImgPanoramaC::ImgPanoramaC()\nString attribute 'm_wstrImgPanoramaId' has max size "
              "'MAX_PANORAMA_ID_SIZE'\n");
    // The first 29 characters are the line break and the name of the constructor, so this compares
    // the reported place and leaves the rest of the text open.
    EXPECT_EQ(extraOf([&] { ImgPanoramaC(ObjectIdC(), id65.c_str(), 0, 0); }).substr(0, 29), "\nImgPanoramaC::ImgPanoramaC()");
}

TEST(Images, OwnerKinds) {
    // A typed reference fixes the owner kind by its class, even when it is null. An untyped one
    // takes the kind from the caller, so a feature reference can carry kind 7.
    struct CaseT {
        std::function<void(ImgImageInstanceC&)> set;
        uint32_t kind;
    } cases[] = {
        {[](auto& i) { i.setOwner(d_RefC<TechnicalPointC>()); }, 1},
        {[](auto& i) { i.setOwner(d_RefC<FeatureC>()); }, 2},
        {[](auto& i) { i.setOwner(d_RefC<ImgPanoramaC>()); }, 3},
        {[](auto& i) { i.setOwner(d_Ref_AnyC(ObjectIdC(nullptr, CID_FEATURE, 4)), 7); }, 7},
    };
    for (const CaseT& c : cases) {
        ImgImageInstanceC i;
        c.set(i);
        EXPECT_EQ(i.getOwnerKind(), c.kind);
    }
}

TEST(Images, EqualityRules) {
    ImgChipWindowC w1, w2;
    // The two windows differ in nothing but their ids, 1 and 2, so any difference found between
    // the calibrations below comes from the reference.
    w1.takeStoredId(ObjectIdC(nullptr, CID_IMG_CHIP_WINDOW, 1));
    w2.takeStoredId(ObjectIdC(nullptr, CID_IMG_CHIP_WINDOW, 2));
    ImgCameraCalibrationC a, b;
    a.setChipWindow(d_RefC<ImgChipWindowC>(&w1));
    b.setChipWindow(d_RefC<ImgChipWindowC>(&w2));
    EXPECT_FALSE(a.isEqual(b, false));  // the chip window always takes part
    b.setChipWindow(d_RefC<ImgChipWindowC>(&w1));
    EXPECT_TRUE(a.isEqual(b, false));
    ImgCameraCalibrationC c1, c2;
    ImgInteriorOrientationC i1, i2;
    c1.takeStoredId(ObjectIdC(nullptr, CID_IMG_CAMERA_CALIBRATION, 1));
    c2.takeStoredId(ObjectIdC(nullptr, CID_IMG_CAMERA_CALIBRATION, 2));
    i1.setCameraCalibration(d_RefC<ImgCameraCalibrationC>(&c1));
    i2.setCameraCalibration(d_RefC<ImgCameraCalibrationC>(&c2));
    // The second argument decides whether the calibration reference takes part. The references
    // name keys 1 and 2, so the orientations are equal without it and different with it.
    EXPECT_TRUE(i1.isEqual(i2, false));
    EXPECT_FALSE(i1.isEqual(i2, true));
    ImgImageInstanceC x, y;
    // Plain values of an image instance are compared in either mode, so one changed value is
    // enough with false.
    y.setSecondValue(1);
    EXPECT_FALSE(x.isEqual(y, false));
}

TEST(Images, FiltersAnswerFalseInMemory) {
    ImgImageC image;
    // The mask joins two kinds by their bits: 0x2 and 0x4 give the 0x6 read back below.
    ImgImageKindFilterC kinds(0x2 | 0x4, 1);
    EXPECT_EQ(kinds.getFilterType(), 1501u);
    EXPECT_EQ(kinds.getImageKinds(), 0x6u);
    EXPECT_EQ(kinds.getModeFlag(), 1);
    EntityFilterListC<ImgImageC> list;
    list.appendFilter(&kinds);
    // The list passes on the answer of its one filter. These filters answer false for an object in
    // memory whatever it holds, so a false here does not mean that storage would find no match.
    EXPECT_FALSE(list.meets_condition(&image));
    EXPECT_FALSE(ImgCameraTypeFilterC(1, 0).meets_condition(&image));
    ImgLinkedInfoFilterC linked(2, 99);
    EXPECT_EQ(linked.getLinkedInfo(), 2u);
    EXPECT_FALSE(linked.meets_condition(&image));
    ImgInstOwnerFilterC owner(3, 12);
    // clone() hands a new filter to the caller, here owned by the unique_ptr. It comes back as the
    // base type, so the cast is needed to read the owner key 12 that the copy took over.
    std::unique_ptr<AnyFilterC> copy(owner.clone());
    EXPECT_EQ(static_cast<ImgInstOwnerFilterC*>(copy.get())->getOwnerKey(), 12u);
    ImgImageInstanceC instance;
    EXPECT_FALSE(owner.meets_condition(&instance));
    EXPECT_EQ(EntityFilterListC<ImgImageInstanceC>::ENTITY_CODE, 1500u);
}

TEST(Images, ReleaseFreesTheImageValue) {
    ImgImageC image;
    image.setImage(SampleValueT<SDI::ImgImageC>::make(5));
    // The reference is made from a bare id without a database. It is not resolved in this test, so
    // no stored window is needed.
    image.setChipWindow(d_RefC<ImgChipWindowC>(d_Ref_AnyC(ObjectIdC(nullptr, CID_IMG_CHIP_WINDOW, 3))));
    // release() empties the object but leaves it usable: the getters below return a null reference
    // and a default value instead of the sample with its six-character text.
    image.release();
    EXPECT_TRUE(image.getChipWindow().is_null());
    EXPECT_TRUE(image.getImage() == SDI::ImgImageC());
}

}  // namespace
