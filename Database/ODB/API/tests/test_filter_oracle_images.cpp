// The image and image-instance filter kinds against the oracle on a job of real record-store
// files (image kinds, camera types, linked images, instance owners; the values refused when
// the selection runs), and the converter's read: the images of a point and of a feature
// through one owner filter with a sort criterion.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FilterOracle.h"
#include "ODM_DbImageFilters.h"

namespace ODM::TEST {
namespace {

using ImageOracleTest = JobFileFixture;

// The number becomes a single digit in the file name, so n has to stay between 0 and 9; 3 gives
// "image3" and a time of 59003. The description is never empty, which the read at the end of the
// first test relies on.
SDI::ImgImageC imageData(uint32_t kind, uint32_t camera, int n) {
    SDI::ImgImageC data;
    const std::u16string name = u"image" + std::u16string(1, static_cast<char16_t>(u'0' + n));
    data.SetAttr14(name.c_str());  // file name
    data.SetAttr13(u"jpg");
    data.SetAttr12(u"description");
    data.SetAttr04(59000.0 + n);  // time
    data.SetAttr15(kind);
    data.SetAttr03(camera);
    return data;
}

TEST_F(ImageOracleTest, ImagesAndInstances) {
    // Kinds 0-3 and 5, camera types 0-3 and 7; images 0, 1 and 4 have instances.
    const uint32_t kinds[] = {0, 1, 2, 3, 5, 0};
    const uint32_t cameras[] = {0, 1, 2, 3, 7, 2};
    // The keys are copied out of the writing step because the object pointers are local to it,
    // while the filters are built later against the reopened view of the data.
    uint32_t pointKey = 0, featureKey = 0;
    std::vector<uint32_t> imageKeys;
    writeJob([&](d_TransactionC& t) {
        DbAbstractPointC* a = DbAbstractPointC::create(*database);
        a->setPointId(u"P1");
        DbTechnicalPointC* ends[2];
        for (DbTechnicalPointC*& p : ends) {
            p = DbTechnicalPointC::create(*database);
            p->setAbstractPoint(DbAbstractPointRefC(a));
        }
        DbImgImageC* images[6];
        for (int i = 0; i < 6; ++i) {
            images[i] = DbImgImageC::create(*database);
            images[i]->setImage(imageData(kinds[i], cameras[i], i));
        }
        // The points are checkpointed before the line is built on them, and the line itself before
        // an instance refers to it as its owner.
        t.checkpoint();
        DbFeatureC* feature = lineFeature(*database, u"L1", *ends[0], *ends[1]);
        t.checkpoint();
        // Two images of the first point (in reverse order of their keys), one of the feature.
        const struct {
            int image;
            bool onFeature;
        } owned[] = {{1, false}, {0, false}, {4, true}};
        for (const auto& o : owned) {
            DbImgImageInstanceC* instance = DbImgImageInstanceC::create(*database);
            instance->setImage(DbImgImageRefC(images[o.image]));
            if (o.onFeature)
                instance->setOwner(DbFeatureRefC(feature));
            else
                instance->setOwner(DbTechnicalPointRefC(ends[0]));
        }
        pointKey = ends[0]->getObjectKey();
        featureKey = feature->getObjectKey();
        for (DbImgImageC* i : images) imageKeys.push_back(i->getObjectKey());
    });

    {
        ODM_TEST_ORACLE(ImgImage, ImgImage, ImgImage) oracle(*database);
        ASSERT_EQ(oracle.all().size(), 6u);
        using RefT = DbImgImageRefC;
        // The bit for a kind is 2 shifted left by the kind, so kinds 0 to 3 have bits 2, 4, 8 and
        // 16. Mask 12 is therefore kinds 1 and 2. The test for less than 4 keeps kind 5 from
        // matching any mask.
        const auto kindIn = [](uint32_t mask) {
            return [mask](const RefT& r) { return r->getImage().GetAttr15() < 4 && (mask & (2u << r->getImage().GetAttr15())) != 0; };
        };
        // Camera types start one bit lower than kinds: type 0 has bit 1, so 15 covers types 0 to 3
        // and 6 covers types 1 and 2. Type 7 matches no mask.
        const auto cameraIn = [](uint32_t mask) {
            return [mask](const RefT& r) { return r->getImage().GetAttr03() < 4 && (mask & (1u << r->getImage().GetAttr03())) != 0; };
        };
        const auto any = [](const RefT&) { return true; };
        const std::vector<uint32_t> linkedKeys = {imageKeys[0], imageKeys[1], imageKeys[4]};
        const auto linked = [&](const RefT& r) {
            return std::find(linkedKeys.begin(), linkedKeys.end(), r.getObjectKey()) != linkedKeys.end();
        };
        DbImgImageKindFilterC k0(0, true), k2(2, false), k2x(2, true), k30(30, false), k30x(30, true), k12(12, false);
        DbImgCameraTypeFilterC c0(0, false), c15(15, false), c15x(15, true), c6(6, false);
        DbImgLinkedInfoFilterC l0(0), l1(1), l2(2);
        const DbImgCameraTypeFilterC partnerFilter(3, false);
        const ODM_TEST_ORACLE(ImgImage, ImgImage, ImgImage)::RowT partner{"cameras 0, 1", &partnerFilter, cameraIn(3)};
        // The full masks behave differently. Kind mask 30 passes every image, even the one of kind
        // 5, and passes none when excluding. Camera mask 15 leaves out the image of type 7, which
        // the excluding form then returns. A mask of 0 restricts nothing, and for kinds that holds
        // even with the excluding flag set.
        oracle.checkAll({{"kind mask 0", &k0, any},
                         {"kind 0", &k2, kindIn(2)},
                         {"not kind 0", &k2x, [&](const RefT& r) { return !kindIn(2)(r); }},
                         {"kinds 1, 2", &k12, kindIn(12)},
                         {"every kind", &k30, any},
                         {"every kind excluded", &k30x, [](const RefT&) { return false; }},
                         {"camera mask 0", &c0, any},
                         {"cameras 0-3 (not 7)", &c15, cameraIn(15)},
                         {"cameras 0-3 excluded", &c15x, [&](const RefT& r) { return !cameraIn(15)(r); }},
                         {"cameras 1, 2", &c6, cameraIn(6)},
                         {"linked 0", &l0, any},
                         {"linked", &l1, linked},
                         {"not linked", &l2, [&](const RefT& r) { return !linked(r); }}},
                        &partner);
        // These lie just outside the accepted values: kind bits run from 2 to 16, camera bits from
        // 1 to 8, and the linked setting from 0 to 2. The constructors take them, and the error
        // comes later.
        const DbImgImageKindFilterC k1(1, false), k32(32, true);
        const DbImgCameraTypeFilterC c16(16, false);
        const DbImgLinkedInfoFilterC l3(3);
        oracle.checkErrors({{"kind bit 1", &k1, 20006}, {"kind bit 32", &k32, 20006}, {"camera bit 16", &c16, 20006},
                            {"linked 3", &l3, 20006}});
    }
    {
        ODM_TEST_ORACLE(ImgImageInstance, ImgImageInst, ImgImageInst) oracle(*database);
        ASSERT_EQ(oracle.all().size(), 3u);
        using RefT = DbImgImageInstanceRefC;
        // Type and key must both match, and type 0 matches nothing. The values are captured by
        // copy because the returned lambda outlives the parameters.
        const auto owner = [](uint32_t type, uint32_t key) {
            return [=](const RefT& r) { return type != 0 && r->getOwnerType() == type && r->getOwner().getObjectKey() == key; };
        };
        // The third filter pairs the feature type with the point's key. Keys alone do not identify
        // an owner, so a filter that ignored the type would wrongly return the point's instances.
        DbImgInstOwnerFilterC ofPoint(1, pointKey), ofFeature(2, featureKey), featureOfPointKey(2, pointKey),
            noType(0, pointKey), keyZero(1, 0);
        oracle.checkAll({{"the point", &ofPoint, owner(1, pointKey)},
                         {"the feature", &ofFeature, owner(2, featureKey)},
                         {"a feature of the point's key", &featureOfPointKey, owner(2, pointKey)},
                         {"owner type 0", &noType, owner(0, pointKey)},
                         {"key 0", &keyZero, owner(1, 0)}});
        // A fixed number backs up the comparison with the oracle, which would also hold if both
        // sides found nothing.
        EXPECT_EQ(oracle.selected(&ofPoint).size(), 2u);
        const DbImgInstOwnerFilterC type4(4, pointKey);
        oracle.checkErrors({{"owner type 4", &type4, 20006}});

        // The converter's read: the instances of the point (then of the feature) in the
        // criterion's order, each instance's image read.
        const DbImgImageInstanceSortCriterionC byImage(0u, 2);
        // The instance of image 1 was created before that of image 0, so the expected order, image
        // 0 first, cannot come from the order of creation. It has to come from the criterion.
        for (const auto& [type, key, want] :
             {std::tuple{1u, pointKey, std::vector<uint32_t>{imageKeys[0], imageKeys[1]}},
              std::tuple{2u, featureKey, std::vector<uint32_t>{imageKeys[4]}}}) {
            const DbImgInstOwnerFilterC owned(type, key);
            DbImgImageInstanceIteratorC it;
            oracle.extent().select(&owned, &byImage, it);
            std::vector<uint32_t> images;
            for (DbImgImageInstanceRefC r; it.next(r);) {
                const DbImgImageRefC image = r->getImage();
                // Following the reference and finding a description shows that the image's own
                // data was read, not just its key.
                EXPECT_FALSE(image->getImage().GetAttr12()[0] == u'\0');
                images.push_back(image.getObjectKey());
            }
            EXPECT_EQ(images, want) << "owner type " << type;
        }
    }
}

// Without an instance file no image is linked.
TEST_F(ImageOracleTest, NoImageIsLinkedWithoutInstances) {
    // All three images share one kind and one camera type, as only the absence of instances
    // matters here.
    writeJob([&](d_TransactionC&) {
        for (int i = 0; i < 3; ++i) DbImgImageC::create(*database)->setImage(imageData(0, 0, i));
    });
    ODM_TEST_ORACLE(ImgImage, ImgImage, ImgImage) oracle(*database);
    ASSERT_EQ(oracle.all().size(), 3u);
    // With no instances at all, the selection for linked images must come back empty and the
    // opposite one must return all three, without an error in either case.
    DbImgLinkedInfoFilterC linked(1), unlinked(2);
    oracle.checkAll({{"linked", &linked, [](const DbImgImageRefC&) { return false; }},
                     {"not linked", &unlinked, [](const DbImgImageRefC&) { return true; }}});
}

}  // namespace
}  // namespace ODM::TEST
