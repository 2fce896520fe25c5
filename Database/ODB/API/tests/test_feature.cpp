// Feature and scan-definition wrappers: attributes through commit and reopen, the geometry on
// demand, the property bag, the held scan definition and the errors of both.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ApiFixture.h"
#include "ODM_DbCollections.h"
#include "GMP_Multipoint.h"
#include "ODM_DbEntities.h"
#include "ODM_DbFactory.h"

namespace ODM::TEST {
namespace {

using FeatureTest = ApiJobFixture;

std::u16string text(const char16_t* t) { return t ? std::u16string(t) : std::u16string(u"<null>"); }

SDI::DisplayAttributesC display(uint32_t color) {
    DisplayAttributesC d;
    d.setFillColor(color);
    return SDI::DisplayAttributesC(d);
}

TEST_F(FeatureTest, EveryAttributeSurvivesCommitAndReopen) {
    begin();
    DbFeatureC* f = DbFeatureC::create(database());
    f->setId(std::u16string(16, u'f').c_str());
    f->setDoubleAttr1(45000.25);
    f->setDoubleAttr2(45001.5);
    f->setFeatureType(0xA5);
    f->setKind(7);
    f->setStatus(0x6, 0);
    f->setStatus(0x1, 0x4);
    f->setDisplayAttributes(display(0x00FF8040));
    f->setGeometryType(3);
    auto* line = new GMP::MultipointC();
    f->setGeometry(line);
    EXPECT_EQ(f->getNumericAttribute(), 0u);
    checkpoint();
    const DbFeatureRefC ref(f);
    commit();
    reopen();
    begin();
    DbFeatureC& r = *ref.operator->();
    EXPECT_EQ(text(r.getId()), std::u16string(16, u'f'));
    EXPECT_EQ(r.getDoubleAttr1(), 45000.25);
    EXPECT_EQ(r.getDoubleAttr2(), 45001.5);
    EXPECT_EQ(r.getFeatureType(), 0xA5);
    EXPECT_EQ(r.getKind(), 7u);
    EXPECT_EQ(r.getStatus(), 0x3u);
    EXPECT_EQ(r.getDisplayAttributes().GetImpl()->getFillColor(), 0x00FF8040u);
    EXPECT_EQ(r.getGeometryType(), 3u);
    EXPECT_EQ(r.getGeometry().Get(), line);
    EXPECT_TRUE(r.getApplication().is_null());
    commit();
}

TEST_F(FeatureTest, ApplicationOfTheSameDatabaseOnly) {
    begin();
    DbFeatureC* f = DbFeatureC::create(database());
    DbApplicationC* a = DbApplicationC::create(database());
    TestDbC other("OTHER");
    DbApplicationC* foreign = DbApplicationC::create(*other.database);
    checkpoint();
    f->setApplication(DbApplicationRefC(a));
    EXPECT_EQ(codeOf([&] { f->setApplication(DbApplicationRefC(foreign)); }), 20015);
    EXPECT_EQ(f->getApplication().getObjectKey(), DbApplicationRefC(a).getObjectKey());
    DbFreeCodeC* code = DbFreeCodeC::create(database());
    checkpoint();
    EXPECT_EQ(codeOf([&] { code->setApplication(DbApplicationRefC(foreign)); }), 20015);
    EXPECT_TRUE(code->getApplication().is_null());
    DbFreeCodeC transient;
    transient.setApplication(DbApplicationRefC(foreign));  // a transient free code takes any
    EXPECT_FALSE(transient.getApplication().is_null());
    abort();
}

// A feature as the storage builds it: geometry pending, numeric attribute all bits set.
TEST_F(FeatureTest, StoredGeometryLoadsOnceInsideATransaction) {
    auto* stored = new GMP::MultipointC();
    TestBackendC::instance().seedFeatureGeometry(4, stored);
    DbHandleHoldC handle(database().getDbHandle(), true);
    auto feature = std::make_unique<DbFeatureC>(new FeatureC(ObjectIdC(handle.get(), 19, 4), u"F", {}, 0, 0, 0,
                                                             0, 0, {}, nullptr, 0xFFFFFFFFu, 0));
    EXPECT_EQ(feature->getNumericAttribute(), 0xFFFFFFFFu);
    EXPECT_EQ(codeOf([&] { (void)feature->getGeometry(); }), 20047);
    begin();
    {
        GMP::RefPtrC<GMP::GeometryC> g = feature->getGeometry();
        EXPECT_EQ(g.Get(), stored);
        EXPECT_EQ(stored->GetRefCount(), 3u);  // backend, feature, caller: the pointer's one only
        EXPECT_EQ(feature->getGeometry().Get(), stored);
        EXPECT_EQ(TestBackendC::instance().geometryLoads, 1);
    }
    EXPECT_EQ(stored->GetRefCount(), 2u);
    feature->setGeometry(nullptr);
    EXPECT_EQ(feature->getGeometry().Get(), nullptr);
    abort();
    d_ObjectC::destroy(feature.release()->GetImpl());  // a stored object: its wrapper goes with it
    EXPECT_EQ(stored->GetRefCount(), 1u);  // nothing leaked, nothing released twice
}

TEST_F(FeatureTest, PropertyBag) {
    begin();
    DbFeatureC* f = DbFeatureC::create(database());
    EXPECT_EQ(f->peekGenericResult(), nullptr);
    DbGenericResultC* made = f->getGenericResult("x");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(f->peekGenericResult(), made);
    EXPECT_EQ(f->getGenericResult("y"), made);

    // Over the feature's limit: refused, the bag stays the caller's and the held one stays.
    auto big = std::make_unique<DbGenericResultC>("big", 15000);
    EXPECT_EQ(codeOf([&] { f->setGenericResult(big.get()); }), 20020);
    EXPECT_EQ(f->peekGenericResult(), made);

    // Within it: the feature takes bag and wrapper over.
    auto* bag = new DbGenericResultC("bag", 4096);
    bag->setVariant("k", DbVariantC(5, 42, 0u));
    f->setGenericResult(bag);
    EXPECT_EQ(f->peekGenericResult(), bag);
    checkpoint();
    const DbFeatureRefC ref(f);
    commit();
    reopen();
    begin();
    DbGenericResultC* back = ref->peekGenericResult();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(back->getResultType()), "bag");
    DbVariantC v;
    ASSERT_TRUE(back->getVariant("k", v));
    EXPECT_EQ(v.getLong(), 42);
    ref->setGenericResult(nullptr);
    EXPECT_EQ(ref->peekGenericResult(), nullptr);
    EXPECT_EQ(ref->getCodeInstanceSet(), ref->getCodeInstanceSet());
    EXPECT_NE(ref->getCodeInstanceSet(), nullptr);
    commit();
}

TEST_F(FeatureTest, IdLimitAndErrors) {
    DbFeatureC f;
    f.setId(u"kept");
    EXPECT_EQ(codeOf([&] { f.setId(std::u16string(17, u'x').c_str()); }), 20027);
    EXPECT_EQ(text(f.getId()), u"kept");
    f.setId(std::u16string(16, u'x').c_str());
    EXPECT_EQ(text(f.getId()), std::u16string(16, u'x'));
    DbGenericResultC noBag(static_cast<GenericResultC*>(nullptr));
    EXPECT_EQ(codeOf([&] { f.setGenericResult(&noBag); }), 20003);

    EXPECT_EQ(codeOf([&] { DbFeatureC::create(database()); }), 20047);
    EXPECT_EQ(codeOf([&] { DbScanDefinitionC::create(database()); }), 20047);
    // The extra operations fetch the object as the generated ones do.
    DbFeatureC wrong(static_cast<FeatureC*>(nullptr));
    wrong.SetImpl(new EllipsoidC());
    EXPECT_EQ(codeOf([&] { (void)wrong.getGeometry(); }), 20003);
    EXPECT_EQ(codeOf([&] { (void)wrong.peekGenericResult(); }), 20003);
    DbScanDefinitionC wrongDef(static_cast<ScanDefinitionC*>(nullptr));
    wrongDef.SetImpl(new EllipsoidC());
    EXPECT_EQ(codeOf([&] { (void)wrongDef.getScanDefinition(); }), 20003);

    begin();
    database().close();
    EXPECT_EQ(codeOf([&] { DbFeatureC::create(database()); }), 30018);
    abort();
}

// A scan-definition value of a class the table does not have, of any type.
class OddAreaImplC : public SDI::ScanAreaImplC {
public:
    explicit OddAreaImplC(uint32_t type) : ScanAreaImplC(type) {}
    API::BaseC* GetApiObject() override { return nullptr; }
};
class OddAreaC : public SDI::ScanAreaC {
public:
    explicit OddAreaC(uint32_t type) { SetImpl(new OddAreaImplC(type)); }
};

TEST_F(FeatureTest, ScanDefinitionHoldsItsOwnCopy) {
    SDI::ScanRectangularAreaC rect;
    rect.SetCode1(11);
    SDI::ScanPolygonAreaC polygon;
    polygon.SetValue1(2.5);
    SDI::ScanDomeAreaC dome;
    dome.SetAreaValue1(3.5);
    SDI::ScanPointListC points;
    points.AddPoint(SDI::ScanDefPointC(0.1, 0.2, 5.0));
    const SDI::ScanDefinitionC* values[] = {&rect, &polygon, &dome, &points};

    begin();
    DbScanDefinitionC* d = DbScanDefinitionC::create(database());
    checkpoint();
    const DbScanDefinitionRefC ref(d);
    for (const SDI::ScanDefinitionC* v : values) {
        ref->setScanDefinition(v);
        checkpoint();
        commit();
        reopen();
        begin();
        const SDI::ScanDefinitionC* held = ref->getScanDefinition();
        ASSERT_NE(held, nullptr) << v->GetType();
        EXPECT_NE(held, v);
        EXPECT_EQ(held->GetType(), v->GetType());
        EXPECT_TRUE(*held == *v) << v->GetType();
        EXPECT_EQ(ref->GetImpl()->getDefinitionType(), v->GetType());
    }
    // Another class, even of a known type, and an unknown type: no value, type unchanged.
    for (uint32_t type : {7u, 2u}) {
        const OddAreaC odd(type);
        ref->setScanDefinition(&odd);
        EXPECT_EQ(ref->getScanDefinition(), nullptr) << type;
        EXPECT_EQ(ref->GetImpl()->getDefinitionType(), 4u);
    }
    ref->setScanDefinition(&rect);
    ref->setScanDefinition(nullptr);
    EXPECT_EQ(ref->getScanDefinition(), nullptr);
    EXPECT_EQ(ref->GetImpl()->getDefinitionType(), 1u);
    abort();

    // Assignment and clone: each side owns its own copy (ASan: no shared value freed twice).
    auto a = std::make_unique<DbScanDefinitionC>();
    auto b = std::make_unique<DbScanDefinitionC>();
    a->setScanDefinition(&polygon);
    *b = *a;
    EXPECT_NE(b->getScanDefinition(), a->getScanDefinition());
    EXPECT_TRUE(*b->getScanDefinition() == polygon);
    std::unique_ptr<DbScanDefinitionC> c(a->clone());
    a.reset();
    EXPECT_TRUE(*c->getScanDefinition() == polygon);
    b.reset();
    EXPECT_TRUE(*c->getScanDefinition() == polygon);
}

// find on features as the blocks use it: by feature id (mode 1), then walked in the order
// criterion's order, application and time (kind 4). The in-memory storage orders kind 1 by
// the number in the id and kind 4 by application key, then time.
TEST_F(FeatureTest, FindByIdThenWalkByApplicationAndTime) {
    TestBackendC::instance().sortValue = [](const d_ObjectC& o, uint32_t kind) {
        const auto* f = dynamic_cast<const FeatureC*>(&o);
        if (!f) return static_cast<double>(o.peekOid().getKey());
        if (kind == 1) return static_cast<double>(f->getId()[1] - u'0');
        return f->getApplication().getKey() * 1000.0 + f->getFirstValue();
    };
    begin();
    DbApplicationC* apps[] = {DbApplicationC::create(database()), DbApplicationC::create(database())};
    const struct {
        const char16_t* id;
        int app;
        double time;
    } rows[] = {{u"F3", 0, 2.0}, {u"F1", 1, 1.0}, {u"F4", 0, 1.0}, {u"F2", 1, 0.5}, {u"F5", 1, 3.0}};
    for (const auto& r : rows) {
        DbFeatureC* f = DbFeatureC::create(database());
        f->setId(r.id);
        f->setApplication(DbApplicationRefC(apps[r.app]));
        f->setDoubleAttr1(r.time);
    }
    commit();

    begin();
    DbFeatureExtentC extent(apiDatabase(), true);
    const DbFeatureSortCriterionC byId(0u, 1), byAppTime(0u, 4), byAppTimeDown(1u, 4);
    auto ids = [](DbFeatureIteratorC& it) {
        std::u16string out;
        for (DbFeatureRefC r; it.next(r);) out += text(r->getId()).substr(1) + u" ";
        return out;
    };
    DbFeatureC pattern;
    pattern.setId(u"F2");
    DbFeatureIteratorC it;
    // Null and equal order criteria: positioned once, walked in the id order.
    extent.select(nullptr, it);
    ASSERT_TRUE(extent.find(it, pattern, &byId, 1));
    EXPECT_EQ(ids(it), u"2 3 4 5 ");
    extent.select(&byId, it);
    ASSERT_TRUE(extent.find(it, pattern, &byId, 1, &byId));
    EXPECT_EQ(ids(it), u"2 3 4 5 ");
    // By application and time from the found feature on, both directions.
    extent.select(nullptr, it);
    ASSERT_TRUE(extent.find(it, pattern, &byId, 1, &byAppTime));
    EXPECT_EQ(ids(it), u"2 1 5 ");
    extent.select(nullptr, it);
    ASSERT_TRUE(extent.find(it, pattern, &byId, 1, &byAppTimeDown));
    EXPECT_EQ(ids(it), u"2 3 4 ");
    pattern.setId(u"F9");
    extent.select(nullptr, it);
    EXPECT_FALSE(extent.find(it, pattern, &byId, 1, &byAppTime));
    EXPECT_TRUE(it.not_done());  // the position is kept
    commit();
    TestBackendC::instance().sortValue = nullptr;
}

}  // namespace
}  // namespace ODM::TEST
