// The feature mapping (class 19): a feature with a polyline committed through the object
// layer learns its geometry type without a read; in a fresh process Find gives it without
// geometry and getGeometry loads it; no geometry, a refused envelope, stored ids that do not
// fit, cache entries of the wrong size and the bag forms.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"
#include "ODM_Transaction.h"
#include "dbs_fixture.h"

#include "GMP_Envelope.h"
#include "GMP_Line.h"
#include "GMP_Polyline.h"
#include "GMP_SpatialReference.h"
#include "access/KS7_FeatureRead.h"

using namespace ODM;

namespace {

const std::u16string kId(16, u'\u0800');

// A 2D polyline of n segments (a zigzag from x0) in a geographic reference (no reference
// held yet: the caller's RefPtrC takes the first).
GMP::GeometryC* polyline(uint32_t n, double x0) {
    auto* p = new GMP::Polyline2DC();
    for (uint32_t i = 0; i < n; ++i) {
        GMP::RefPtrC<GMP::LineC> l(
            new GMP::LineC(GMP::Point3DC(x0 + i, i % 2, 0), GMP::Point3DC(x0 + i + 1, (i + 1) % 2, 0)));
        p->AppendSegment(l.Get());
    }
    p->SetSpatialReference(GMP::RefPtrC<GMP::SpatialReferenceC>(new GMP::GeographicCoordinateSystemC()));
    return p;
}

DisplayAttributesC display() {
    DisplayAttributesC a;
    a.setLineColor(0x00FF8040);
    a.setAttribute1(1);
    a.setAttribute2(0xFFFF);
    a.setAttribute3(3);
    a.setLineWidth(2);
    a.setLineStyle(4);
    a.setFillPattern(5);
    a.setFillColor(0xFF000001);
    return a;
}

// Keys: the feature with a polyline, the feature without geometry, the application.
TEST(FeatureChild, ReadThroughTheObjectLayer) {
    const char* dir = std::getenv("DBS_CHILD_FOLDER");
    const std::vector<uint32_t> k = dbs_test::childKeys();
    if (!dir || k.size() != 3) GTEST_SKIP() << "helper of the fresh-process read";
    dbs_test::ChildChecks expect;
    {
        dbs_test::ObjectLayerDatabase db(dir, "Features");
        d_TransactionC t;
        t.begin();
        d_RefC<FeatureC> ref(d_Ref_AnyC(db.id(19, k[0])));
        FeatureC* f = ref.ptr();
        expect(f != nullptr, "found");
        if (f) {
            expect(f->getId() == kId && f->getApplication().peekOid().getKey() == k[2], "id, application");
            expect(std::isnan(f->getFirstValue()) && f->getSecondValue() == 1e-300 && f->getByteAttribute() == 0xA5,
                   "values");
            expect(f->getFirstKind() == 44 && f->getFlags() == 0x80000003, "kind 300 -> 44, status");
            expect(attributeEqual(f->getDisplayAttributes(), display()), "display");
            expect(f->getGeometryKey() == 4 && f->getFixedNumber() == 0xFFFFFFFFu, "type, further attribute");
            VariantC v;
            expect(f->peekGenericResult() && f->peekGenericResult()->getVariant("w", v) &&
                       v == VariantC(VariantC::VT_LONG, int32_t(-9)),
                   "bag");
            expect(f->getGeometryPending() == 1, "pending");
            // The first request reads the record again.
            GMP::RefPtrC<GMP::GeometryC> g;
            g.Attach(f->getGeometry());
            if (g) g->Release();
            auto* line = dynamic_cast<GMP::Polyline2DC*>(g.Get());
            GMP::EnvelopeC e;
            expect(line && line->GetSegmentCount() == 3 && line->GetEnvelope(e) == GMP::S_OK && e.GetMinX() == 10.0 &&
                       e.GetMaxX() == 13.0,
                   "geometry");
            expect(f->getGeometryPending() == 0, "loaded");
        }
        d_RefC<FeatureC> bare(d_Ref_AnyC(db.id(19, k[1])));
        expect(bare.ptr() && bare.ptr()->getGeometryKey() == 0 && bare.ptr()->getGeometry() == nullptr &&
                   !bare.ptr()->peekGenericResult(),
               "no geometry");
        t.abort();
    }
    expect.finish();
}

class FeatureTest : public dbs_test::StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        createAndOpen("Features");
        KS7_APPLICATION app{};
        std::strcpy(app.applId, "lines");
        ASSERT_EQ(0, KS7_AddApplication(handle(), &app));
        appKey = app.key;
    }
    ObjectIdC featureId(uint32_t key) const { return idOf(19, key); }
    uint32_t appKey = 0;
};

TEST_F(FeatureTest, GeometryIsWrittenAndLoadedOnDemand) {
    storage->close();
    uint32_t lineKey = 0, bareKey = 0;
    {
        dbs_test::ObjectLayerDatabase db(folder.path().c_str(), "Features", 2);
        d_TransactionC t;
        t.begin();
        auto* f = new (db.database()) FeatureC();
        f->setId(kId.c_str());
        f->setApplication(d_RefC<ApplicationC>(d_Ref_AnyC(db.id(3, appKey))));
        f->setFirstValue(std::nan(""));
        f->setSecondValue(1e-300);
        f->setByteAttribute(0xA5);
        f->setFirstKind(300);
        f->setFlags(0x80000003, 0);
        f->setDisplayAttributes(display());
        f->getGenericResult("props")->setVariant("w", VariantC(VariantC::VT_LONG, int32_t(-9)));
        const GMP::RefPtrC<GMP::GeometryC> line(polyline(3, 10.0));
        f->setGeometry(line.Get());
        auto* bare = new (db.database()) FeatureC();
        bare->setId(u"bare");
        bare->setApplication(d_RefC<ApplicationC>(d_Ref_AnyC(db.id(3, appKey))));
        t.checkpoint();
        // The store's geometry type without a read.
        EXPECT_EQ(4u, f->getGeometryKey());
        EXPECT_EQ(0u, bare->getGeometryKey());
        lineKey = f->peekOid().getKey();
        bareKey = bare->peekOid().getKey();
        t.commit();
    }
    const pid_t child = dbs_test::spawnSelf(
        "FeatureChild.ReadThroughTheObjectLayer",
        {{"DBS_CHILD_FOLDER", folder.path()},
         {"DBS_CHILD_KEYS", std::to_string(lineKey) + " " + std::to_string(bareKey) + " " + std::to_string(appKey)}});
    EXPECT_EQ(0, dbs_test::waitChild(child));
}

// A geometry the store cannot hold fails before any store call with its code in the text.
TEST_F(FeatureTest, EnvelopeIsRefused) {
    storage->beginTransaction(0);
    ClassMapperI* mapper = storage->createClassMapper(19);
    mapper->reservePrimaryKeys(1);
    FeatureC f(mapper->getReservedObjectId(), u"env", codec::getRef<ApplicationC>(*storage, appKey), 0, 0, 0, 0, 0,
               {}, nullptr, 0, 0);
    GMP::RefPtrC<GMP::EnvelopeC> envelope(new GMP::EnvelopeC());
    envelope->Set2D(0, 0, 1, 1);
    f.setGeometry(envelope.Get());
    const auto before = dbs_test::hashFolder(folder.path());
    const DbErrorC e = dbs_test::errorOf([&] { mapper->Add(&f); });
    EXPECT_EQ(20013, e.getCode());
    EXPECT_NE(std::string::npos,
              std::string(e.what()).find("Cannot store geometry reference; KS7_FEATURE.SetGeometry() returns 3334 \n"));
    EXPECT_EQ(before, dbs_test::hashFolder(folder.path()));
    storage->commitTransaction();
}

// Stored ids are outside input; a cache entry of another size fails Find and the load.
TEST_F(FeatureTest, StoredIdsAndCacheEntries) {
    struct CaseT {
        std::string id;
        int32_t code;
    };
    // A stored id always ends within its 49 bytes (the record's copy terminates it), so 17
    // three-byte characters cannot be stored; a cut sequence is the 30009 case.
    const CaseT cases[] = {{std::string(17, 'A'), 20027}, {"ab\xE0\xA0", 30009}, {"\xFF", 30009}};
    uint32_t key = 50;
    for (const CaseT& c : cases) {
        KS7_FEATURE record;
        std::memcpy(record.id, c.id.data(), c.id.size());
        storage->getCache().insert(featureId(++key), &record, sizeof record, handle());
        EXPECT_DB_ERROR(c.code, storage->createClassMapper(19)->Find(featureId(key))) << c.id;
    }
    // The cache keeps a feature entry only from a whole record; a longer entry is the wrong size.
    KS7_FEATURE record;
    storage->getCache().insert(featureId(70), &record, sizeof record + 8, handle());
    ClassMapperI* mapper = storage->createClassMapper(19);
    EXPECT_DB_ERROR(20005, mapper->Find(featureId(70)));
    auto* loader = dynamic_cast<FeatureGeometryLoaderI*>(mapper);
    ASSERT_NE(nullptr, loader);
    EXPECT_DB_ERROR(20005, loader->loadGeometry(featureId(70)));
}

// Update writes the new geometry and keeps the type in memory; a deleted feature is gone.
TEST_F(FeatureTest, UpdateAndDelete) {
    storage->beginTransaction(0);
    ClassMapperI* mapper = storage->createClassMapper(19);
    mapper->reservePrimaryKeys(1);
    FeatureC f(mapper->getReservedObjectId(), u"road", codec::getRef<ApplicationC>(*storage, appKey), 0, 0, 0, 0, 0,
               {}, nullptr, 0, 0);
    f.getGenericResult("props")->setVariant("a", VariantC(VariantC::VT_BOOL, true, 0));
    const GMP::RefPtrC<GMP::GeometryC> first(polyline(2, 0.0));
    f.setGeometry(first.Get());
    mapper->Add(&f);
    EXPECT_EQ(4u, f.getGeometryKey());
    f.setGeometryKey(9);
    const GMP::RefPtrC<GMP::GeometryC> second(polyline(5, 100.0));
    f.setGeometry(second.Get());
    mapper->Update(&f);
    EXPECT_EQ(9u, f.getGeometryKey());  // not copied back by an update
    storage->commitTransaction();
    auto* loader = dynamic_cast<FeatureGeometryLoaderI*>(mapper);
    GMP::RefPtrC<GMP::GeometryC> g;
    g.Attach(loader->loadGeometry(f.peekOid()));
    if (g) g->Release();
    auto* line = dynamic_cast<GMP::Polyline2DC*>(g.Get());
    ASSERT_NE(nullptr, line);
    EXPECT_EQ(5u, line->GetSegmentCount());
    storage->beginTransaction(0);
    mapper->DelByKey(f.peekOid());
    storage->commitTransaction();
    EXPECT_DB_ERROR(30002, mapper->Find(f.peekOid()));
}

// No bag stores length 0; an empty bag stores its header.
TEST_F(FeatureTest, BagForms) {
    using RowT = KS7MapperRowT<19>;
    FeatureC none(featureId(3), u"n", {}, 0, 0, 0, 0, 0, {}, nullptr, 0, 0);
    KS7_FEATURE a;
    RowT::writeRecord(*storage, none, a);
    EXPECT_EQ(0u, a.dataBlockLength);
    EXPECT_EQ(nullptr, a.dataBlock);
    FeatureC empty(featureId(4), u"e", {}, 0, 0, 0, 0, 0, {}, new GenericResultC(), 0, 0);
    KS7_FEATURE b;
    RowT::writeRecord(*storage, empty, b);
    const uint8_t header[] = {1, 0, 0, 0, 0};
    ASSERT_EQ(sizeof header, b.dataBlockLength);
    EXPECT_EQ(0, std::memcmp(header, b.dataBlock, sizeof header));
    codec::freeBlob(b.dataBlockLength, b.dataBlock);
}

}  // namespace
