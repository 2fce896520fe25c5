// Image and image-instance extents on real job files: the image block (kinds, camera types,
// linked instances) and the instance block (owner) against a model predicate in every sort
// order and both directions; plain and filtered iterators of both used in turn, reads and
// finds alike (each sets the read option it needs before every call); linked info in a job
// without instances; clones of a filtered iterator.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_Features.h"
#include "ODM_Images.h"
#include "ODM_KS7ExtentTable.h"
#include "ODM_Points.h"
#include "ODM_Transaction.h"
#include "dbs_fixture.h"
#include "extent_support.h"

using namespace ODM;
using extent_test::KindC;
using extent_test::walk;

namespace {

// One row of the test's own model of an image: what was stored through newImage, plus what the
// fixture learns later. Expected results are computed from these rows and compared by key with
// what the extents return.
struct ImageT {
    uint32_t key = 0;
    uint32_t kind = 0, camera = 0;  // stored values 0-3
    double time = 0;
    std::string file;
    // True once at least one instance refers to the image. SetUp fills it from the links, since
    // newImage stores nothing about it.
    bool linked = false;
};
// Model row of an image instance. An owner is identified by kind and key together (1 the point, 2
// a feature, 3 the panorama), so comparisons must use both: keys of different owner kinds may be
// equal numbers.
struct InstanceT {
    uint32_t key = 0;
    uint32_t ownerKind = 0, owner = 0, image = 0;
};

// The filter bits of stored values (kinds 0x02-0x10, camera types 0x01-0x08).
uint32_t kindBit(uint32_t v) { return 0x02u << v; }
// Camera bits start one position lower than kind bits: stored value 3 is 0x08 here but 0x10 as a
// kind. The same mask therefore selects different stored values in the two filters.
uint32_t cameraBit(uint32_t v) { return 0x01u << v; }

// Stores the kind, camera, time and file name of the model row in a new database object; key and
// linked are ignored. The caller gets a raw pointer to read the key from after a checkpoint, and
// does not delete it.
ImgImageC* newImage(d_DatabaseC* db, const ImageT& m) {
    auto* image = new (db) ImgImageC();
    SDI::ImgImageC v;
    // The name is widened char by char, which is correct for the plain ASCII names used here but
    // would garble multi-byte text.
    v.SetAttr14(std::u16string(m.file.begin(), m.file.end()).c_str());
    v.SetAttr15(m.kind);
    v.SetAttr03(m.camera);
    v.SetAttr04(m.time);
    image->setImage(v);
    return image;
}

using extent_test::inTurn;
// Fixes the second template argument at 1500, so the cases name just the element type.
template <class E>
AnyFilterC* listOf(std::initializer_list<const AnyFilterC*> members) {
    return extent_test::listOf<E, 1500>(members);
}

// Fills a fresh job and keeps a parallel model of it. Tests compute the expected key sequence with
// imageOrder or instanceOrder and compare it with what the extent gives, so a change to the stored
// data must be made in both the objects and the model rows.
class ImageExtentTest : public extent_test::JobTest {
protected:
    // Twelve shares no factor with the multipliers 5 and 7 in SetUp, so times and file names are
    // all different. A count divisible by 5 or 7 would produce duplicates and leave those sort
    // orders to the key tie-break.
    static constexpr int kImages = 12;
    void SetUp() override {
        openNewJob("Images");
        d_TransactionC t;
        t.begin();
        std::vector<FeatureC*> features;
        for (int i = 0; i < 2; ++i) {
            auto* f = new (db.get()) FeatureC();
            f->setId(i ? u"F1" : u"F0");
            features.push_back(f);
        }
        auto* ap = new (db.get()) AbstractPointC(u"P1");
        auto* point = new (db.get()) TechnicalPointC();
        point->setAbstractPoint(d_RefC<AbstractPointC>(ap));
        auto* panorama = new (db.get()) ImgPanoramaC();
        panorama->setImgPanoramaId(u"pano");
        std::vector<ImgImageC*> made;
        // The sort fields deliberately run in different orders from creation: images 0, 1, 2, 3
        // get kinds 0, 3, 2, 1, times 50, 35, 20, 41 and names imga, imgh, imgc, imgj. An iterator
        // that ignored its sort order would thus give a wrong sequence.
        for (int i = 0; i < kImages; ++i) {
            ImageT m;
            m.kind = uint32_t((i * 7) % 4);
            m.camera = uint32_t(i % 4);
            m.time = 50.0 - 3.0 * ((i * 5) % kImages);
            m.file = "img" + std::string(1, char('a' + (i * 7) % kImages)) + ".jpg";
            made.push_back(newImage(db.get(), m));
            // The row goes in at the same index as the object in made; the key loop after the
            // checkpoint relies on that pairing.
            images.push_back(m);
        }
        // Instances: images 0-3 on feature 0, 2 and 5 on feature 1, 7 on the panorama, 9 and
        // 2 on the point.
        const std::pair<int, int> links[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {2, 1}, {5, 1}, {7, 2}, {9, 3}, {2, 3}};
        std::vector<ImgImageInstanceC*> inst;
        // The second number picks the owner: 0 and 1 are features, 2 the panorama, 3 the point.
        // Image 2 gets three instances with three different owners, so sorting by image has ties
        // to resolve.
        for (auto [image, owner] : links) {
            auto* in = new (db.get()) ImgImageInstanceC();
            // The owner kind is not passed here; it follows from the type of the reference. The
            // kinds table further down states the value expected for each owner.
            if (owner < 2) in->setOwner(d_RefC<FeatureC>(features[owner]));
            else if (owner == 2) in->setOwner(d_RefC<ImgPanoramaC>(panorama));
            else in->setOwner(d_RefC<TechnicalPointC>(point));
            in->setImage(d_RefC<ImgImageC>(made[image]));
            inst.push_back(in);
        }
        t.checkpoint();
        // Keys are taken from the objects after the checkpoint, so the model assumes no particular
        // numbering.
        for (int i = 0; i < kImages; ++i) images[i].key = made[i]->peekOid().getKey();
        for (auto* f : features) featureKeys.push_back(f->peekOid().getKey());
        panoramaKey = panorama->peekOid().getKey();
        pointKey = point->peekOid().getKey();
        // inst and links run in step. For i = 4 the link {2, 1} gives image 2 and feature 1, hence
        // owner kind 2; for i = 7 the link {9, 3} gives image 9 and the point, hence kind 1.
        for (size_t i = 0; i < inst.size(); ++i) {
            auto [image, owner] = links[i];
            // Ends up true for images 0, 1, 2, 3, 5, 7 and 9; the other five stay unlinked.
            // Setting it again for image 2 does no harm.
            images[image].linked = true;
            const uint32_t kinds[] = {2, 2, 3, 1};
            const uint32_t owners[] = {featureKeys[0], featureKeys[1], panoramaKey, pointKey};
            instances.push_back({inst[i]->peekOid().getKey(), kinds[owner], owners[owner], images[image].key});
        }
        t.commit();
        // The data is committed under the local transaction; this second one stays open through
        // the test body, and TearDown commits it before the database is released.
        transaction.begin();
    }
    void TearDown() override {
        transaction.commit();
        db.reset();
    }
    // Gives the keys of the passing images as the extent should return them: kind 1 sorts by time,
    // 2 by file name, anything else by key.
    std::vector<uint32_t> imageOrder(const std::function<bool(const ImageT&)>& pass, uint32_t kind,
                                     uint32_t direction) const {
        std::vector<ImageT> s;
        for (const auto& m : images)
            if (pass(m)) s.push_back(m);
        std::sort(s.begin(), s.end(), [kind](const ImageT& a, const ImageT& b) {
            if (kind == 1) return std::tie(a.time, a.key) < std::tie(b.time, b.key);
            if (kind == 2) return std::tie(a.file, a.key) < std::tie(b.file, b.key);
            return a.key < b.key;
        });
        std::vector<uint32_t> keys;
        for (const auto& m : s) keys.push_back(m.key);
        // The finished list is reversed as a whole, so entries tied on the sort field also come
        // out with descending keys.
        if (direction) std::reverse(keys.begin(), keys.end());
        return keys;
    }
    // Instance counterpart of imageOrder: kind 1 sorts by owner, 2 by image, anything else by key.
    // Ties are common here, as feature 0 owns four instances and image 2 has three, so the key as
    // last criterion decides their order, and it too is reversed for the other direction.
    std::vector<uint32_t> instanceOrder(const std::function<bool(const InstanceT&)>& pass, uint32_t kind,
                                        uint32_t direction) const {
        std::vector<InstanceT> s;
        for (const auto& m : instances)
            if (pass(m)) s.push_back(m);
        std::sort(s.begin(), s.end(), [kind](const InstanceT& a, const InstanceT& b) {
            // Owner kind comes before owner key, so the point's instances (1) precede those of the
            // features (2) and of the panorama (3), whatever the key values are.
            if (kind == 1) return std::tie(a.ownerKind, a.owner, a.key) < std::tie(b.ownerKind, b.owner, b.key);
            if (kind == 2) return std::tie(a.image, a.key) < std::tie(b.image, b.key);
            return a.key < b.key;
        });
        std::vector<uint32_t> keys;
        for (const auto& m : s) keys.push_back(m.key);
        if (direction) std::reverse(keys.begin(), keys.end());
        return keys;
    }
    // Wraps the iterator that select hands back through its out parameter, so the caller owns it.
    // Results are compared with direction 0 of the model, that is, ascending.
    std::unique_ptr<IteratorImplI> open(ExtentImplI& e, const AnyFilterC* filter, uint32_t kind) {
        KindC criterion(0, kind);
        IteratorImplI* raw = nullptr;
        e.select(filter, &criterion, &raw, nullptr);
        return std::unique_ptr<IteratorImplI>(raw);
    }
    // Reaches the record iterator inside an extent iterator, to check its type and shared state.
    // The pointer is borrowed: it must not be deleted or used once the extent iterator is gone. An
    // iterator of another class makes the reference cast throw std::bad_cast.
    static KS7RecordIteratorC* recordsOf(IteratorImplI& impl) {
        return dynamic_cast<KS7IteratorBaseImplC&>(impl).getRecordIterator();
    }

    // Indexed by the image number used in the links table.
    std::vector<ImageT> images;
    // In creation order. Tests rely on the first four entries belonging to feature 0, for images 0
    // to 3.
    std::vector<InstanceT> instances;
    std::vector<uint32_t> featureKeys;
    uint32_t panoramaKey = 0, pointKey = 0;
    d_TransactionC transaction;
};

TEST_F(ImageExtentTest, ImageFiltersAgreeWithTheModelInEveryOrder) {
    auto e = extent(30);
    ASSERT_TRUE(e);
    EXPECT_EQ(uint32_t(kImages), e->cardinality());
    using CaseT = extent_test::FilterCaseT<ImageT>;
    // Each case pairs a factory for the filter with the predicate that says which model rows it
    // should keep; a null filter stands for the unfiltered extent.
    std::vector<CaseT> cases = {{"none", [] { return nullptr; }, [](const ImageT&) { return true; }}};
    // Flag 1 inverts the mask, which the predicate expresses with !=. With mask 0x06 and flag 1,
    // kind 2 has bit 0x08, which is not in the mask, so false != true keeps it, while kind 0 is
    // dropped. Mask 0x1E with flag 1 keeps nothing.
    for (uint32_t mask : {0x02u, 0x06u, 0x10u, 0x1Eu, 0x0Cu})
        for (uint8_t flag : {0, 1})
            cases.push_back({"kinds " + std::to_string(mask) + " flag " + std::to_string(flag),
                             [=] { return new ImgImageKindFilterC(mask, flag); },
                             [=](const ImageT& m) { return ((kindBit(m.kind) & mask) != 0) != (flag == 1); }});
    // Same scheme with the lower camera bits: 0x0A selects cameras 1 and 3, and 0x0F with flag 1
    // keeps nothing.
    for (uint32_t mask : {0x01u, 0x02u, 0x05u, 0x0Fu, 0x0Au})
        for (uint8_t flag : {0, 1})
            cases.push_back({"cameras " + std::to_string(mask) + " flag " + std::to_string(flag),
                             [=] { return new ImgCameraTypeFilterC(mask, flag); },
                             [=](const ImageT& m) { return ((cameraBit(m.camera) & mask) != 0) != (flag == 1); }});
    cases.push_back({"linked 0", [] { return new ImgLinkedInfoFilterC(0); }, [](const ImageT&) { return true; }});
    cases.push_back({"linked 1", [] { return new ImgLinkedInfoFilterC(1); }, [](const ImageT& m) { return m.linked; }});
    cases.push_back({"linked 2", [] { return new ImgLinkedInfoFilterC(2); }, [](const ImageT& m) { return !m.linked; }});
    // Members of a list are combined with AND. Kind mask 0x06 with flag 1 excludes kinds 0 and 1,
    // camera mask 0x0E keeps 1 to 3, and the link condition then leaves images 1, 2, 5 and 9;
    // images 6 and 10 pass the first two but have no instance.
    cases.push_back({"kinds, cameras and linked",
                     [] {
                         ImgImageKindFilterC k(0x06, 1);
                         ImgCameraTypeFilterC c(0x0E, 0);
                         ImgLinkedInfoFilterC l(1);
                         return listOf<ImgImageC>({&k, &c, &l});
                     },
                     [](const ImageT& m) { return m.kind >= 2 && m.camera >= 1 && m.linked; }});
    // An empty mask puts no condition on the kind, even with the excluding flag set.
    cases.push_back({"a kind mask of 0 in a list", [] {
                         ImgImageKindFilterC k(0, 1);
                         return listOf<ImgImageC>({&k});
                     }, [](const ImageT&) { return true; }});
    // Sort kind 3 has no order of its own for images: the expected sequence is that of kind 0, by
    // key.
    extent_test::expectCases(*e, cases, {0u, 1u, 2u, 3u}, [this](auto pass, uint32_t kind, uint32_t d) {
        return imageOrder(pass, kind == 3 ? 0 : kind, d);
    });
}

TEST_F(ImageExtentTest, ImageBlocksAndTheirErrors) {
    std::unique_ptr<KS7ImgImageFilterWrapperC> w;
    std::unique_ptr<AnyFilterC> rest;
    // Every kind included writes nothing; every kind excluded keeps only kind 99.
    ImgImageKindFilterC allIn(0x1E, 0), allOut(0x1E, 1);
    KS7ImgImageFilterMapperC::mapFilter(&allIn, w, rest);
    // No wrapper means no restriction, unlike the excluding filter below, which needs a block that
    // matches none of the stored kinds 0 to 3.
    EXPECT_FALSE(w);
    KS7ImgImageFilterMapperC::mapFilter(&allOut, w, rest);
    ASSERT_TRUE(w);
    EXPECT_EQ(std::make_tuple(uint16_t(1), uint16_t(99), 1u),
              std::make_tuple(w->block().field4Count, w->block().field4[0], w->block().field4Mode));
    // The camera bits in the order 0x01, 0x04, 0x08, 0x02.
    ImgCameraTypeFilterC cameras(0x0F, 0);
    KS7ImgImageFilterMapperC::mapFilter(&cameras, w, rest);
    ASSERT_TRUE(w);
    EXPECT_EQ(4, w->block().field5Count);
    // These are stored values, not bits: 0x01 becomes 0, 0x04 becomes 2, 0x08 becomes 3 and 0x02
    // becomes 1. The comparison is by position, so the order of the entries is part of what is
    // fixed here.
    EXPECT_EQ(std::make_tuple(0, 2, 3, 1),
              std::make_tuple(w->block().field5[0], w->block().field5[1], w->block().field5[2], w->block().field5[3]));
    // Linked info 0 still makes a wrapper (an all-zero block).
    ImgLinkedInfoFilterC linked0(0);
    KS7ImgImageFilterMapperC::mapFilter(&linked0, w, rest);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isZero());
    // A single bit outside 0x02-0x10 rejects the whole mask: 0x1F holds all valid kinds plus 0x01
    // and still fails.
    for (uint32_t mask : {0x01u, 0x20u, 0x1Fu, 0x80000000u}) {
        ImgImageKindFilterC f(mask, 0);
        EXPECT_DB_ERROR(20006, KS7ImgImageFilterMapperC::mapFilter(&f, w, rest)) << mask;
        // The wrapper left from the linked info filter is gone after the first failure, so a
        // failed mapping leaves no earlier block behind for a caller to use by mistake.
        EXPECT_FALSE(w);
    }
    // For cameras 0x10 is already out of range, although it is a valid kind bit.
    for (uint32_t mask : {0x10u, 0x1Fu}) {
        ImgCameraTypeFilterC f(mask, 0);
        EXPECT_DB_ERROR(20006, KS7ImgImageFilterMapperC::mapFilter(&f, w, rest)) << mask;
    }
    ImgLinkedInfoFilterC linked3(3);
    EXPECT_DB_ERROR(20006, KS7ImgImageFilterMapperC::mapFilter(&linked3, w, rest));
    std::unique_ptr<KS7ImgImageInstFilterWrapperC> iw;
    // Owner kinds end at 3. Kind 0 is accepted, as the owner tests below show, and matches
    // nothing.
    ImgInstOwnerFilterC owner4(4, 1);
    EXPECT_DB_ERROR(20006, KS7ImgImageInstFilterMapperC::mapFilter(&owner4, iw, rest));
    EXPECT_FALSE(iw);
    ImgInstOwnerFilterC owner(2, 77);
    KS7ImgImageInstFilterMapperC::mapFilter(&owner, iw, rest);
    ASSERT_TRUE(iw);
    EXPECT_EQ(std::make_tuple(77u, uint8_t(2)), std::make_tuple(iw->block().field2, iw->block().field0));
    // An image filter handed to instances is refused before any iterator exists.
    auto e = extent(31);
    KindC criterion(0, 0);
    IteratorImplI* impl = nullptr;
    EXPECT_DB_ERROR(20001, e->select(&linked0, &criterion, &impl, nullptr));
    EXPECT_EQ(nullptr, impl);
}

TEST_F(ImageExtentTest, OwnerFilterAgreesWithTheModel) {
    auto e = extent(31);
    EXPECT_EQ(uint32_t(instances.size()), e->cardinality());
    struct CaseT {
        uint32_t kind, key;
    };
    // Besides the four real owners: a feature key under the point's kind, kind 0 with and without
    // a key, a feature key of 999, and a panorama key of 0. They check that kind and key must both
    // match.
    std::vector<CaseT> cases = {{2, featureKeys[0]}, {2, featureKeys[1]}, {3, panoramaKey}, {1, pointKey},
                                {1, featureKeys[0]}, {0, 0}, {0, featureKeys[0]}, {2, 999}, {3, 0}};
    for (const CaseT& c : cases) {
        ImgInstOwnerFilterC filter(c.kind, c.key);
        // Kind 5 is not a known sort order and is expected to behave like kind 0.
        for (uint32_t kind : {0u, 1u, 2u, 5u}) {
            for (uint32_t direction : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << "owner " << c.kind << "/" << c.key << ", kind " << kind
                                                << ", direction " << direction);
                // An owner kind of 0 keeps no instance.
                const auto expected = instanceOrder(
                    [&](const InstanceT& m) { return c.kind != 0 && m.ownerKind == c.kind && m.owner == c.key; },
                    kind == 5 ? 0 : kind, direction);
                EXPECT_EQ(expected, extent_test::select(*e, &filter, kind, direction));
            }
        }
    }
    for (uint32_t direction : {0u, 1u})
        EXPECT_EQ(instanceOrder([](const InstanceT&) { return true; }, 1, direction),
                  extent_test::select(*e, nullptr, 1, direction));
}

TEST_F(ImageExtentTest, PlainInstanceReadsAndFindsAfterAFilteredOneSeeEveryInstance) {
    auto e = extent(31);
    const auto all = instanceOrder([](const InstanceT&) { return true; }, 0, 0);
    // The first filter keeps the two instances of feature 1, the second keeps none. Both must
    // still get a filtered record iterator, so an empty result comes from the filter and not from
    // a missing one.
    for (const ImgInstOwnerFilterC& f : {ImgInstOwnerFilterC(2, featureKeys[1]), ImgInstOwnerFilterC(0, 0)}) {
        SCOPED_TRACE(testing::Message() << "owner kind " << f.getOwnerKind());
        auto filtered = open(*e, &f, 0);
        ASSERT_NE(nullptr, dynamic_cast<KS7FilteredRecordIteratorT<KS7ImgImageInstanceRowC>*>(recordsOf(*filtered)));
        auto plain = open(*e, nullptr, 0);
        // Reads alternate between the two iterators on one table, so a read option left over from
        // the other would show up as missing or extra instances.
        auto [seenF, seenP] = inTurn(*filtered, *plain);
        // The last read was the plain iterator's: the option is off.
        uint16_t option = 9;
        ASSERT_EQ(0, KS7_GetReadOptionImgImageInstance(handle(), &option));
        EXPECT_EQ(0, option);
        EXPECT_EQ(instanceOrder([&](const InstanceT& m) {
                      return f.getOwnerKind() != 0 && m.ownerKind == 2 && m.owner == f.getOwnerKey();
                  }, 0, 0),
                  seenF);
        EXPECT_EQ(all, seenP);
        // A plain find by owner after the filtered iterator read last: the first instance of
        // feature 0, which the filter does not pass.
        auto byOwner = open(*e, nullptr, 1);
        auto filteredByOwner = open(*e, &f, 1);
        // Makes the filtered iterator the last one positioned, ahead of the finds.
        filteredByOwner->reset(0);
        ImgImageInstanceC probe;
        probe.setOwner(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 19, featureKeys[0])), 2);
        KindC kind1(0, 1);
        // The probe names feature 0, which neither filter lets through, so the find fails. It
        // still leaves the read option on, as checked next, and the plain find after it has to
        // switch the option off itself.
        EXPECT_FALSE(e->find(filteredByOwner.get(), &probe, &kind1, 1));
        ASSERT_EQ(0, KS7_GetReadOptionImgImageInstance(handle(), &option));
        EXPECT_EQ(1, option);
        ASSERT_TRUE(e->find(byOwner.get(), &probe, &kind1, 1));
        d_Ref_AnyC at;
        byOwner->get_element(at);
        // Four instances have feature 0 as owner; mode 1 stops at the first of them in the order
        // by owner and key.
        EXPECT_EQ(instances[0].key, at.peekOid().getKey());
        // Mode 6: the instance of that owner with the probe's key.
        ImgImageInstanceC exact(ObjectIdC(db->peekDbHandle(), 31, instances[2].key), 2, 0,
                                d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 19, featureKeys[0])), d_RefC<ImgImageC>());
        ASSERT_TRUE(e->find(byOwner.get(), &exact, &kind1, 6));
        byOwner->get_element(at);
        EXPECT_EQ(instances[2].key, at.peekOid().getKey());
    }
}

TEST_F(ImageExtentTest, PlainAndFilteredImageIteratorsInTurnAndPlainFinds) {
    auto e = extent(30);
    ImgImageKindFilterC kind0(0x02, 0);
    auto filtered = open(*e, &kind0, 0);
    auto plain = open(*e, nullptr, 0);
    auto [seenF, seenP] = inTurn(*filtered, *plain);
    EXPECT_EQ(imageOrder([](const ImageT& m) { return m.kind == 0; }, 0, 0), seenF);
    EXPECT_EQ(imageOrder([](const ImageT&) { return true; }, 0, 0), seenP);
    // A plain find by file name of an image the filter does not pass, right after a
    // filtered read; the filtered find refuses it.
    const ImageT& other = *std::find_if(images.begin(), images.end(), [](const ImageT& m) { return m.kind != 0; });
    auto filteredByName = open(*e, &kind0, 2);
    auto byName = open(*e, nullptr, 2);
    // Leaves a filtered read as the latest one before the finds.
    filteredByName->advance();
    KindC kind2(0, 2);
    ImgImageC probe;
    SDI::ImgImageC v;
    v.SetAttr14(std::u16string(other.file.begin(), other.file.end()).c_str());
    probe.setImage(v);
    EXPECT_FALSE(e->find(filteredByName.get(), &probe, &kind2, 1));
    ASSERT_TRUE(e->find(byName.get(), &probe, &kind2, 1));
    d_Ref_AnyC at;
    byName->get_element(at);
    EXPECT_EQ(other.key, at.peekOid().getKey());
    // Linked info 0: the filtered iterator over an all-zero block returns every image.
    ImgLinkedInfoFilterC linked0(0);
    auto every = open(*e, &linked0, 0);
    // An all-zero block still selects the filtered iterator type, so this walk exercises the
    // filtered read path and not the plain one.
    EXPECT_NE(nullptr, dynamic_cast<KS7FilteredRecordIteratorT<KS7ImgImageRowC>*>(recordsOf(*every)));
    // release() gives the iterator away to walk, so the unique_ptr is empty from here on.
    EXPECT_EQ(imageOrder([](const ImageT&) { return true; }, 0, 0), walk(every.release()));
}

TEST_F(ImageExtentTest, ClonesOfAFilteredIteratorShareOneBlock) {
    auto e = extent(31);
    ImgInstOwnerFilterC f(2, featureKeys[0]);
    auto first = open(*e, &f, 0);
    std::unique_ptr<IteratorImplI> second(first->clone());
    using FilteredT = KS7FilteredRecordIteratorT<KS7ImgImageInstanceRowC>;
    // Taken from the clone and not from the original, so the pointer stays valid when first is
    // destroyed.
    auto* records = dynamic_cast<FilteredT*>(recordsOf(*second));
    ASSERT_NE(nullptr, records);
    // The original and its clone hold one block between them; destroying the original drops the
    // count to 1 and must leave the block usable for the clone.
    EXPECT_EQ(2u, records->getFilterWrapper().shareCount());
    first.reset();
    EXPECT_EQ(1u, records->getFilterWrapper().shareCount());
    // A plain walk in between sees all nine instances. The clone read afterwards must put its own
    // filter back in force, even though the iterator it came from no longer exists.
    EXPECT_EQ(instances.size(), extent_test::select(*e, nullptr, 0, 0).size());
    second->reset(0);
    EXPECT_EQ(instanceOrder([&](const InstanceT& m) { return m.ownerKind == 2 && m.owner == featureKeys[0]; }, 0, 0),
              walk(second.release()));
}

// Whether a record iterator is plain (read in place, past its virtual reads) follows its own
// type, however often it or the iterator it was copied from was asked before: a filtered
// iterator and its clones never are, a plain one and any plain copy (also one cut from a
// filtered iterator) always are.
TEST_F(ImageExtentTest, AnIteratorIsPlainByItsOwnTypeWhateverItsSourceAnswered) {
    using PlainT = KS7RecordIteratorT<KS7ImgImageInstanceRowC>;
    auto e = extent(31);
    ImgInstOwnerFilterC f(2, featureKeys[0]);
    auto filtered = open(*e, &f, 0);
    auto every = open(*e, nullptr, 0);
    // The cast succeeds for a filtered iterator too, because its type derives from the plain one.
    // That is why isPlain is needed to tell them apart.
    auto* narrow = dynamic_cast<PlainT*>(recordsOf(*filtered));
    auto* wide = dynamic_cast<PlainT*>(recordsOf(*every));
    ASSERT_NE(nullptr, narrow);
    ASSERT_NE(nullptr, wide);
    // Asked twice, so that a remembered first answer would be compared as well. The clones and the
    // sliced copy are made after this, when their sources have already answered.
    for (int ask = 0; ask < 2; ++ask) {
        EXPECT_FALSE(narrow->isPlain());
        EXPECT_TRUE(wide->isPlain());
    }
    std::unique_ptr<KS7RecordIteratorC> narrowTwin(narrow->clone()), wideTwin(wide->clone());
    EXPECT_FALSE(static_cast<PlainT*>(narrowTwin.get())->isPlain());
    EXPECT_TRUE(static_cast<PlainT*>(wideTwin.get())->isPlain());
    // Copying through the base type slices off the filtered part. The copy must answer for what it
    // now is, without changing the answer of its source.
    const PlainT cut(*narrow);
    EXPECT_TRUE(cut.isPlain());
    EXPECT_FALSE(narrow->isPlain());
    // The walks give what the iterators' own types read.
    EXPECT_EQ(instanceOrder([&](const InstanceT& m) { return m.ownerKind == 2 && m.owner == featureKeys[0]; }, 0, 0),
              walk(filtered.release()));
    // From these walks on, narrow and wide must not be used, since the iterators that own them
    // have been given away.
    EXPECT_EQ(instanceOrder([](const InstanceT&) { return true; }, 0, 0), walk(every.release()));
}

// A job with images and no instances: linked info 1 keeps none, 2 keeps all.
using LonelyImagesTest = extent_test::JobTest;
// Checks the linked info filter when the table it depends on does not exist, which must count as
// no image being linked and not as an error.
TEST_F(LonelyImagesTest, LinkedInfoWithoutInstances) {
    openNewJob("Lonely");
    std::vector<uint32_t> keys;
    {
        d_TransactionC t;
        t.begin();
        std::vector<ImgImageC*> made;
        // The braces fill key, kind, camera, time and file in that order, so reordering the fields
        // of ImageT would change what is stored here.
        for (int i = 0; i < 3; ++i) made.push_back(newImage(db.get(), {0, 0, 0, double(i), "l" + std::to_string(i)}));
        t.checkpoint();
        for (auto* m : made) keys.push_back(m->peekOid().getKey());
        t.commit();
    }
    // The instance table (.X05) was never made.
    size_t instanceTables = 0, images = 0;
    for (const auto& f : std::filesystem::recursive_directory_iterator(folder.path())) {
        // Adds 1 for a matching extension, 0 otherwise.
        instanceTables += f.path().extension() == ".X05";
        images += f.path().extension() == ".X04";
    }
    EXPECT_EQ(0u, instanceTables);
    // Finding the image table proves that the search looks in the right folder, so the zero count
    // for instances means something.
    EXPECT_EQ(1u, images);
    d_TransactionC t;
    t.begin();
    auto e = extent(30);
    ImgLinkedInfoFilterC linked(1), unlinked(2);
    EXPECT_TRUE(extent_test::select(*e, &linked, 0, 0).empty());
    // Compares the sequence too: the keys were collected in creation order and are expected back
    // in key order.
    EXPECT_EQ(keys, extent_test::select(*e, &unlinked, 0, 0));
    // This test uses the base fixture, without the member transaction and TearDown of
    // ImageExtentTest, so it commits and releases the database itself.
    t.commit();
    db.reset();
}

}  // namespace
