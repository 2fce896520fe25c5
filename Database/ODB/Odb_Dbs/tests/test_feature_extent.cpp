// The feature extent on real job files: features committed through the object layer and
// the storage adapter, walked back through the extent in every store order and both
// directions against a sorted model (same order, same count), under the application filter,
// found by id and key; a loaded feature is independent of the iterator that reached it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_FeatureLinks.h"
#include "ODM_Features.h"
#include "ODM_KS7ExtentTable.h"
#include "ODM_KS7FeatureFilterMapper.h"
#include "ODM_KS7FieldCodec.h"
#include "ODM_Transaction.h"
#include "access/KS7_Access.h"
#include "project/KS7_ProjectTables.h"
#include "dbs_fixture.h"
#include "extent_support.h"

#include "GMP_Line.h"
#include "GMP_Multipoint.h"
#include "GMP_Polyline.h"
#include "GMP_SpatialReference.h"

using namespace ODM;
using CriterionC = extent_test::KindC;
using extent_test::walk;

namespace {

// Holds the values a feature was given when it was made, so that expected results come from memory
// and not from a read of the store. The key stays 0 until the checkpoint in SetUp has given the
// object one.
struct FeatureT {
    uint32_t key;
    std::string id;
    // The application's key, or 0 for a feature without one; 0 sorts before real keys, so these
    // features lead the application order.
    uint32_t application;
    double first;
    double second;
    uint32_t flags;
    uint8_t type;  // the feature type (the byte attribute)
    uint32_t geometry = 0;  // the geometry type (0 none, 2 multipoint, 4 polyline)
    // Filled in for features without geometry too, so a test of position must look at the geometry
    // type first.
    double x = 0, y = 0;    // the lower corner of the geometry's unit envelope
};

// A geometry of the given type over the unit square from (x, y), in the spatial reference
// whose features go into spatial index 0.
GMP::RefPtrC<GMP::GeometryC> unitGeometry(uint32_t type, double x, double y) {
    const GMP::RefPtrC<GMP::SpatialReferenceC> ref(new GMP::GeographicCoordinateSystemC());
    if (type == 2) {
        GMP::RefPtrC<GMP::MultipointC> m(new GMP::MultipointC());
        m->Add(GMP::Point3DC(x, y, 0));
        m->Add(GMP::Point3DC(x + 1, y + 1, 0));
        m->SetSpatialReference(ref);
        return GMP::RefPtrC<GMP::GeometryC>(m.Get());
    }
    // Any type other than 2 ends up here, 0 included; SetUp therefore asks for a geometry only
    // when the type is not 0.
    GMP::RefPtrC<GMP::Polyline2DC> p(new GMP::Polyline2DC());
    GMP::RefPtrC<GMP::LineC> l(new GMP::LineC(GMP::Point3DC(x, y, 0), GMP::Point3DC(x + 1, y + 1, 0)));
    p->AppendSegment(l.Get());
    p->SetSpatialReference(ref);
    return GMP::RefPtrC<GMP::GeometryC>(p.Get());
}

// Commits one fixed set of features before each test and keeps a copy of their values in memory. A
// test compares what a walk of the extent returns with the same set filtered and sorted by
// model(). The test body runs inside the member transaction, which SetUp begins after its own has
// been committed and TearDown ends.
class FeatureExtentTest : public extent_test::JobTest {
protected:
    static constexpr int kApplications = 3;  // the last one has no features
    // The multipliers 5, 7 and 11 used in SetUp share no factor with 18, so taking i times each of
    // them modulo 18 gives every number from 0 to 17 once. Another count must keep that: with 21
    // features, i * 7 would yield three ids only, and the orders that rely on unique ids would no
    // longer be determined.
    static constexpr int kFeatures = 18;
    void SetUp() override {
        openNewJob("Features");
        // The applications all carry the same name, so it is the key read back from the added
        // record that tells them apart.
        for (uint32_t& key : applications) {
            KS7_APPLICATION app{};
            std::strcpy(app.applId, "lines");
            ASSERT_EQ(0, KS7_AddApplication(handle(), &app));
            key = app.key;
        }
        d_TransactionC t;
        t.begin();
        std::vector<FeatureC*> made;
        for (int i = 0; i < kFeatures; ++i) {
            // Ids, values and applications out of key order; one negative first value;
            // every fourth feature has no application.
            char id[8];
            // Feature 0 becomes F00, 1 becomes F07, 2 becomes F14 and 3 becomes F03 (21 modulo
            // 18), so an order by id cannot be mistaken for the order of creation.
            std::snprintf(id, sizeof id, "F%02d", (i * 7) % kFeatures);
            // Remainders 0 and 2 go to application 0 (nine features), 1 to application 1 (five)
            // and 3 to none (four). Application 2 is left empty on purpose, as the case of a
            // filter that matches nothing.
            const int a = i % 4;
            const uint32_t app = a < 2 ? applications[a] : a == 2 ? applications[0] : 0;
            // Feature 5 belongs to application 1 (5 modulo 4 is 1), so the negative value sits at
            // the low end of that application's range. The others run from 100 down to 49 in steps
            // of 3, exact as doubles, which lets tests compare them with plain equality.
            const double first = i == 5 ? -1.0 : 100.0 - 3.0 * ((i * 5) % kFeatures);
            const double second = 0.5 * ((i * 11) % kFeatures);
            // The three conditions overlap, so the status filters meet single bits and
            // combinations: feature 9 gets 0x82, feature 6 gets 0x202, feature 1 gets 0x280 and
            // feature 2 gets 0.
            const uint32_t flags = (i % 3 == 0 ? 0x2u : 0u) | (i % 2 ? 0x80u : 0u) | (i % 5 == 1 ? 0x200u : 0u);
            const auto type = static_cast<uint8_t>(i % 4 + 1);
            auto* f = new (db.get()) FeatureC();
            f->setId(std::u16string(id, id + std::strlen(id)).c_str());
            f->setFirstValue(first);
            f->setSecondValue(second);
            f->setFlags(flags, 0);
            f->setByteAttribute(type);
            if (app) f->setApplication(codec::getRef<ApplicationC>(*storage, app));
            // Every third feature without geometry, the others multipoints and polylines
            // along x, at five heights.
            const uint32_t geometry = i % 3 == 0 ? 0 : i % 3 == 1 ? 2 : 4;
            // Neighbouring envelopes leave a gap of 2 in x (0 to 1, 3 to 4, 6 to 7) and a gap of 1
            // in y, which gives the windows of the spatial tests room to run between them.
            const double x = 3.0 * i, y = 2.0 * (i % 5);
            // The temporary that owns the geometry lives to the end of this statement, so the
            // plain pointer is valid for the length of the call.
            if (geometry) f->setGeometry(unitGeometry(geometry, x, y).Get());
            made.push_back(f);
            features.push_back({0, id, app, first, second, flags, type, geometry, x, y});
        }
        // The keys are read after the checkpoint and before the commit, while the pointers in made
        // are still used; features and made were filled in step, so equal indexes mean the same
        // feature.
        t.checkpoint();
        for (size_t i = 0; i < made.size(); ++i) features[i].key = made[i]->peekOid().getKey();
        t.commit();
        transaction.begin();
    }
    void TearDown() override {
        transaction.commit();
        // The database has to go before the members of this class do: reconnection is destroyed
        // ahead of the base class's db, and a database opened through it would otherwise outlive
        // its connection.
        db.reset();
    }
    // Hides the base class's extent(number), which is why tests on relations (20) and feature
    // results (21) have to write JobTest::extent.
    std::unique_ptr<ExtentImplI> extent() { return JobTest::extent(19); }
    // The keys the store's order of a sort kind gives the passing features (ties by key).
    std::vector<uint32_t> model(const std::function<bool(const FeatureT&)>& pass, uint32_t kind,
                                uint32_t direction) const {
        std::vector<FeatureT> s;
        for (const auto& f : features)
            if (pass(f)) s.push_back(f);
        // Every branch ends in a value that is unique, the key or in kind 5 the id, so the order
        // is total and the expected sequence has one form.
        std::sort(s.begin(), s.end(), [&](const FeatureT& a, const FeatureT& b) {
            switch (kind) {
                case 1: return std::tie(a.id, a.key) < std::tie(b.id, b.key);
                case 2: return std::tie(a.first, a.key) < std::tie(b.first, b.key);
                case 3: return std::tie(a.second, a.key) < std::tie(b.second, b.key);
                // This is the order an application filter walks in by default: an application's
                // features lie together, sorted by first value. For application 1 it starts with
                // feature 5 (-1), then 17 (61), 13 (67), 9 (73) and 1 (85).
                case 4: return std::tie(a.application, a.first, a.key) < std::tie(b.application, b.first, b.key);
                case 5: return std::tie(a.geometry, a.type, a.id) < std::tie(b.geometry, b.type, b.id);
                default: return a.key < b.key;
            }
        });
        std::vector<uint32_t> keys;
        for (const auto& f : s) keys.push_back(f.key);
        // Backward is the exact mirror of forward, ties included: features equal in the sort value
        // come out with the larger key first.
        if (direction == 1) std::reverse(keys.begin(), keys.end());
        return keys;
    }

    // Application keys in order of creation; the tests address them by index, since the store
    // hands out the keys.
    uint32_t applications[kApplications] = {};
    std::vector<FeatureT> features;
    // Open for the whole test body, so objects a test adds are given their keys by a checkpoint on
    // it. A test that commits it must begin it again, because TearDown commits once more.
    d_TransactionC transaction;
    // Empty except in the test that closes the job and opens it again; it keeps the new connection
    // alive for as long as db uses it.
    std::unique_ptr<ConnectionC> reconnection;
};

TEST_F(FeatureExtentTest, EveryOrderAndTheApplicationFilterAgreeWithTheModel) {
    auto e = extent();
    ASSERT_TRUE(e);
    EXPECT_EQ(uint32_t(kFeatures), e->cardinality());
    // A filter together with its in-memory counterpart. The filter is made by a function and not
    // stored, so each case builds a fresh one whose ownership passes to the loop.
    struct CaseT {
        std::string name;
        std::function<AnyFilterC*()> make;
        std::function<bool(const FeatureT&)> pass;
        bool application = false;  // kind 0 walks in the application's order
    };
    std::vector<CaseT> cases = {{"none", [] { return nullptr; }, [](const FeatureT&) { return true; }}};
    for (uint32_t key : applications)
        cases.push_back({"application " + std::to_string(key),
                         [this, key] { return new FeatureApplicationFilterC(codec::getRef<ApplicationC>(*storage, key)); },
                         [key](const FeatureT& f) { return f.application == key; }, true});
    for (const CaseT& c : cases) {
        std::unique_ptr<AnyFilterC> filter(c.make());
        // Kind 9 has no order of its own in the model and is expected to fall back to the order by
        // key, under a filter too.
        for (uint32_t kind : {0u, 1u, 2u, 3u, 4u, 9u}) {
            for (uint32_t direction : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << c.name << ", kind " << kind << ", direction " << direction);
                CriterionC criterion(direction, kind);
                IteratorImplI* impl = nullptr;
                e->select(filter.get(), &criterion, &impl, nullptr);
                // The expected kind can differ from the one asked for. Under an application filter
                // kind 0 becomes 4, the application's order, while kind 9 stays with the key
                // order; every other kind is taken as it is.
                const auto expected = model(c.pass, c.application && kind == 0 ? 4 : kind == 9 ? 0 : kind, direction);
                EXPECT_EQ(expected, walk(impl));
                // The count must follow the filter as the walk does, so the empty application
                // gives 0 here and an empty vector above.
                EXPECT_EQ(expected.size(), e->count(filter.get(), &criterion, nullptr));
            }
        }
    }
}

TEST_F(FeatureExtentTest, FindByIdAndKeyAndTheSpatialKindRefused) {
    auto e = extent();
    // Feature 7 has id F13, first value 49 and no application. That puts it at a different place
    // in each order: five features remain from it by id, 17 by first value, and all 18 by
    // application, where it comes first.
    const FeatureT& target = features[7];
    d_RefC<FeatureC> targetRef(ref(19, target.key));
    FeatureC* loaded = targetRef.ptr();
    ASSERT_NE(nullptr, loaded);
    for (uint32_t kind : {0u, 1u, 2u, 4u}) {
        SCOPED_TRACE(kind);
        CriterionC criterion(0, kind);
        IteratorImplI* raw = nullptr;
        e->select(nullptr, &criterion, &raw, nullptr);
        std::unique_ptr<IteratorImplI> impl(raw);
        ASSERT_TRUE(e->find(impl.get(), loaded, &criterion, 1));
        d_Ref_AnyC at;
        impl->get_element(at);
        EXPECT_EQ(target.key, at.peekOid().getKey());
        // The walk goes on from the found feature in the order of its key.
        const auto order = model([](const FeatureT&) { return true; }, kind, 0);
        const auto from = std::find(order.begin(), order.end(), target.key);
        // The iterator is given up to walk here, so it must not be touched afterwards; from
        // includes the target itself, because find leaves the iterator on the feature and not
        // behind it.
        EXPECT_EQ(std::vector<uint32_t>(from, order.end()), walk(impl.release()));
    }
    // A search object with an id no feature has: not found.
    FeatureC absent;
    absent.setId(u"ZZ");
    CriterionC byId(0, 1);
    IteratorImplI* raw = nullptr;
    e->select(nullptr, &byId, &raw, nullptr);
    std::unique_ptr<IteratorImplI> impl(raw);
    EXPECT_FALSE(e->find(impl.get(), &absent, &byId, 1));
    // The iterator was opened in the order by id; it is the kind in the criterion handed to find
    // that is refused, with an error instead of a plain false.
    CriterionC spatial(0, 6);
    EXPECT_DB_ERROR(20030, e->find(impl.get(), loaded, &spatial, 1));
}

TEST_F(FeatureExtentTest, ALoadedFeatureIsIndependentOfTheIteratorThatReachedIt) {
    auto e = extent();
    CriterionC byKey(0, 0);
    IteratorImplI* raw = nullptr;
    e->select(nullptr, &byKey, &raw, nullptr);
    std::unique_ptr<IteratorImplI> impl(raw);
    ASSERT_TRUE(impl->not_done());
    d_Ref_AnyC first;
    // The reference is taken while the iterator stands on the first record, but the object is not
    // loaded through it until the iterator has moved five places on. Data shared with the iterator
    // would show up as the values of a later feature.
    impl->get_element(first);
    // Walk past it: the cached copy of the first record stays as it was read.
    for (int i = 0; i < 5 && impl->not_done(); ++i) impl->advance();
    d_RefC<FeatureC> ref(first);
    FeatureC* f = ref.ptr();
    ASSERT_NE(nullptr, f);
    // Relies on the keys rising in the order of creation, so that the first feature by key is the
    // first one made; the key comparison below checks just that.
    const FeatureT& expect = features[0];
    EXPECT_EQ(expect.key, first.peekOid().getKey());
    // Copying char by char into 16-bit units is enough here because the ids are plain ASCII.
    EXPECT_EQ(std::u16string(expect.id.begin(), expect.id.end()), f->getId());
    EXPECT_EQ(expect.first, f->getFirstValue());
    EXPECT_EQ(expect.second, f->getSecondValue());
    EXPECT_EQ(expect.application, f->getApplication().peekOid().getKey());
}

TEST_F(FeatureExtentTest, TheApplicationRangeLoadsItsFeaturesAndOneMore) {
    // Applications 0 and 1 have features, 2 none: in the default order an application's walk
    // loads its own features (their first values include -1) and the next one, forward and
    // backward, also when no feature follows it.
    KS7StorageC::setMapperMaker(19, &extent_test::makeCountingMapper<19>);
    // SetUp has already used the storage, so mappers exist. They are dropped after the maker is
    // set and before the extent is fetched; in another order the extent could work through a
    // mapper that does not count.
    storage->deleteClassMappers();
    auto e = extent();
    for (int a = 0; a < kApplications; ++a) {
        const uint32_t key = applications[a];
        FeatureApplicationFilterC filter(codec::getRef<ApplicationC>(*storage, key));
        const auto own = [key](const FeatureT& f) { return f.application == key; };
        for (uint32_t direction : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "application " << a << ", direction " << direction);
            const auto expected = model(own, 4, direction);
            // The counter is global and keeps adding up, so it is cleared directly before the
            // walk. Working out the expected order first keeps anything else from falling between
            // the reset and the check.
            extent_test::g_finds = 0;
            EXPECT_EQ(expected, extent_test::select(*e, &filter, 0, direction));
            // One more than its own unless the walk ran off the end of key 124; the last
            // application (no features) loads nothing forward and the last feature of all
            // backward.
            const auto all = model([](const FeatureT&) { return true; }, 4, direction);
            // With application keys rising, the order runs: four features without application,
            // nine of application 0, five of application 1. Application 0 then loads 10 in both
            // directions. Application 1 loads 5 forward, where the index ends, and 6 backward.
            // Application 2 loads 0 forward and 1 backward, which is the value of direction
            // itself.
            const size_t loads = expected.empty() ? direction : expected.size() + (expected.back() == all.back() ? 0 : 1);
            EXPECT_EQ(loads, size_t(extent_test::g_finds));
        }
    }
    // The maker belongs to the class and not to this storage, so left in place it would still be
    // used by tests that run later.
    KS7StorageC::setMapperMaker(19, nullptr);
}

TEST_F(FeatureExtentTest, FeatureResultsFilteredInTheStoreAgreeWithTheModel) {
    // The in-memory twin of a feature result, with the same role FeatureT has for features.
    struct ResultT {
        uint32_t key, application, feature;
        std::string role;
        uint32_t flags;
        double time;
    };
    std::vector<ResultT> results;
    {
        std::vector<FeatureResultC*> made;
        for (int i = 0; i < 12; ++i) {
            const uint32_t app = applications[i % 2];
            // Steps of 5 spread the twelve results over twelve different features (0, 5, 10, 15,
            // 2, 7 and so on), so the order by feature differs clearly from the order by key.
            const uint32_t feature = features[(i * 5) % kFeatures].key;
            const std::string role = i % 3 ? "area" : "line";
            // The flags run through 0 to 3, all combinations of the two low bits. Requiring 0x1
            // and forbidding 0x2 therefore leaves exactly the value 1, which is results 1, 5 and
            // 9.
            const uint32_t flags = uint32_t(i % 4);
            auto* r = new (db.get()) FeatureResultC();
            r->setApplication(codec::getRef<ApplicationC>(*storage, app));
            r->setFeature(codec::getRef<FeatureC>(*storage, feature));
            r->setRoleName(role.c_str());
            r->setFlags(flags, 0);
            r->setTime(double((i * 7) % 12));
            made.push_back(r);
            results.push_back({0, app, feature, role, flags, double((i * 7) % 12)});
        }
        // The results live in the fixture's open transaction; the checkpoint gives them their keys
        // without ending it.
        transaction.checkpoint();
        for (size_t i = 0; i < made.size(); ++i) results[i].key = made[i]->peekOid().getKey();
    }
    auto e = JobTest::extent(21);
    ASSERT_TRUE(e);
    EXPECT_EQ(12u, e->cardinality());
    const uint32_t app1 = applications[1];
    struct CaseT {
        std::string name;
        std::function<AnyFilterC*()> make;
        std::function<bool(const ResultT&)> pass;
    };
    const std::vector<CaseT> cases = {
        {"none", [] { return nullptr; }, [](const ResultT&) { return true; }},
        {"role line", [] { return new FeatureResRolenameFilterC("line"); },
         [](const ResultT& r) { return r.role == "line"; }},
        {"status all of 0x1, none of 0x2", [] { return new FeatureResStatusFilterC(0x1, 0x2); },
         [](const ResultT& r) { return r.flags == 1; }},
        {"application 1 and role area",
         [this, app1] {
             auto* list = new EntityFilterListC<FeatureResultC>(true);
             // The parts are locals of this function and gone once the list is returned, so the
             // walk can rely only on what the list itself holds. Both conditions must be met:
             // results 1, 5, 7 and 11 remain.
             FeatureResParentFilterC parent(codec::getRef<ApplicationC>(*storage, app1));
             FeatureResRolenameFilterC role("area");
             list->appendFilter(&parent);
             list->appendFilter(&role);
             return list;
         },
         [app1](const ResultT& r) { return r.application == app1 && r.role == "area"; }},
    };
    for (const CaseT& c : cases) {
        std::unique_ptr<AnyFilterC> filter(c.make());
        // Kind 0 is the order by key, also under the parent filter in the list; kind 3 sorts by
        // feature and then by key.
        for (uint32_t kind : {0u, 3u}) {
            for (uint32_t direction : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << c.name << ", kind " << kind << ", direction " << direction);
                std::vector<ResultT> s;
                for (const auto& r : results)
                    if (c.pass(r)) s.push_back(r);
                std::sort(s.begin(), s.end(), [&](const ResultT& a, const ResultT& b) {
                    return kind == 3 ? std::tie(a.feature, a.key) < std::tie(b.feature, b.key) : a.key < b.key;
                });
                std::vector<uint32_t> expected;
                for (const auto& r : s) expected.push_back(r.key);
                if (direction == 1) std::reverse(expected.begin(), expected.end());
                EXPECT_EQ(expected, extent_test::select(*e, filter.get(), kind, direction));
            }
        }
    }
    // A status bit the store filter does not take raises an error; it is not silently ignored and
    // does not give an empty result.
    FeatureResStatusFilterC bad(0x4, 0);
    EXPECT_DB_ERROR(20006, extent_test::select(*e, &bad, 0, 0));
}

TEST_F(FeatureExtentTest, FeatureRelationsByFirstAndSecondFeatureInBothDirections) {
    struct RelationT {
        uint32_t key, first, second, kind;
    };
    std::vector<RelationT> relations;
    {
        std::vector<FeatureRelationC*> made;
        for (int i = 0; i < 10; ++i) {
            // The first feature repeats every 3 relations and the second every 4, so a pair would
            // not come back before the twelfth step. The ten pairs are thus distinct, as the store
            // demands.
            const uint32_t first = features[i % 3].key, second = features[3 + (i * 7) % 4].key;
            // The largest relation kind too: a walk back from the end of a feature's run finds it.
            const uint32_t kind = i == 4 ? 0xFFFFFFFFu : uint32_t((i * 3) % 5);
            auto* r = new (db.get()) FeatureRelationC();
            r->setFirstFeature(codec::getRef<FeatureC>(*storage, first));
            r->setSecondFeature(codec::getRef<FeatureC>(*storage, second));
            r->setRelationKind(kind);
            made.push_back(r);
            relations.push_back({0, first, second, kind});
        }
        transaction.checkpoint();
        for (size_t i = 0; i < made.size(); ++i) relations[i].key = made[i]->peekOid().getKey();
    }
    auto e = JobTest::extent(20);
    ASSERT_TRUE(e);
    EXPECT_EQ(10u, e->cardinality());
    const uint32_t f0 = features[0].key, f4 = features[4].key;
    struct CaseT {
        std::string name;
        std::function<AnyFilterC*()> make;
        std::function<bool(const RelationT&)> pass;
        // The sort kind that stands for kind 0 in this case: 1 for the first feature, 2 for the
        // second, 0 for the order by key. It is not the filter's own end argument, which is 1 for
        // the first feature and 0 for the second.
        uint32_t side = 0;  // a parent filter's default order
    };
    const std::vector<CaseT> cases = {
        {"none", [] { return nullptr; }, [](const RelationT&) { return true; }},
        {"first feature 0", [this, f0] { return new FeatureRelationParentFilterC(codec::getRef<FeatureC>(*storage, f0), 1); },
         [f0](const RelationT& r) { return r.first == f0; }, 1},
        {"second feature 4", [this, f4] { return new FeatureRelationParentFilterC(codec::getRef<FeatureC>(*storage, f4), 0); },
         [f4](const RelationT& r) { return r.second == f4; }, 2},
    };
    for (const CaseT& c : cases) {
        std::unique_ptr<AnyFilterC> filter(c.make());
        for (uint32_t kind : {0u, 1u, 2u}) {
            for (uint32_t direction : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << c.name << ", kind " << kind << ", direction " << direction);
                std::vector<RelationT> s;
                for (const auto& r : relations)
                    if (c.pass(r)) s.push_back(r);
                const uint32_t walked = kind == 0 ? c.side : kind;
                std::sort(s.begin(), s.end(), [&](const RelationT& a, const RelationT& b) {
                    // The record store's key 128 orders the relation kind as a signed value.
                    if (walked == 1)
                        return std::make_tuple(a.first, int32_t(a.kind), a.key) <
                               std::make_tuple(b.first, int32_t(b.kind), b.key);
                    if (walked == 2) return std::tie(a.second, a.key) < std::tie(b.second, b.key);
                    return a.key < b.key;
                });
                std::vector<uint32_t> expected;
                for (const auto& r : s) expected.push_back(r.key);
                if (direction == 1) std::reverse(expected.begin(), expected.end());
                EXPECT_EQ(expected, extent_test::select(*e, filter.get(), kind, direction));
            }
        }
    }
}

// Relations of one relation kind (a filter of the caller's own, tested in memory).
class RelationKindFilterC : public TypedFilterC<FeatureRelationC, 1390> {
public:
    explicit RelationKindFilterC(uint32_t kind) : m_kind(kind) {}
    using FilterC<FeatureRelationC>::meets_condition;
    // A null relation does not pass. The kinds are compared unsigned here, whatever order the
    // store sorts them in.
    bool meets_condition(const FeatureRelationC* r) const override { return r && r->getRelationKind() == m_kind; }
    AnyFilterC* clone() const override { return new RelationKindFilterC(*this); }

private:
    uint32_t m_kind;
};

TEST_F(FeatureExtentTest, AParentFilterJumpsToItsFeaturesRelationsAndEndsBehindThem) {
    struct RelationT {
        uint32_t key, first, second, kind;
    };
    // Feature 1 is first of relations of every signed extreme; features 0 and 2 around it,
    // feature 3 is second of some; feature 4 takes part in none. (A pair of features has
    // at most one relation: the store keeps the pair unique.)
    uint32_t f[8];
    for (int i = 0; i < 8; ++i) f[i] = features[i].key;
    // Each entry holds the index of the first feature, that of the second, and the kind. The six
    // relations of feature 1 sort by signed kind as 0x80000000, 0xFFFFFFFF, 0, 5, 6, 0x7FFFFFFF.
    // Its run thus begins with the smallest signed value and ends with the largest, and a jump to
    // either end that starts one too far in would lose a relation.
    const std::vector<std::tuple<int, int, uint32_t>> links = {
        {1, 3, 5}, {0, 2, 1}, {1, 0, 0xFFFFFFFFu}, {2, 3, 7}, {1, 2, 0x7FFFFFFFu},
        {1, 5, 0x80000000u}, {0, 3, 0}, {1, 6, 0}, {2, 1, 2}, {1, 7, 6},
    };
    std::vector<RelationT> relations;
    {
        std::vector<FeatureRelationC*> made;
        for (const auto& [a, b, kind] : links) {
            auto* r = new (db.get()) FeatureRelationC();
            r->setFirstFeature(codec::getRef<FeatureC>(*storage, f[a]));
            r->setSecondFeature(codec::getRef<FeatureC>(*storage, f[b]));
            r->setRelationKind(kind);
            made.push_back(r);
            relations.push_back({0, f[a], f[b], kind});
        }
        transaction.checkpoint();
        for (size_t i = 0; i < made.size(); ++i) relations[i].key = made[i]->peekOid().getKey();
    }
    KS7StorageC::setMapperMaker(20, &extent_test::makeCountingMapper<20>);
    storage->deleteClassMappers();
    auto e = JobTest::extent(20);
    // The store's orders: key 128 (first feature, signed kind), key 127 (second feature).
    const auto order = [&](uint32_t kind, uint32_t direction, const std::function<bool(const RelationT&)>& pass) {
        std::vector<RelationT> s;
        for (const auto& r : relations)
            if (pass(r)) s.push_back(r);
        std::sort(s.begin(), s.end(), [&](const RelationT& a, const RelationT& b) {
            if (kind == 1)
                return std::make_tuple(a.first, int32_t(a.kind), a.key) < std::make_tuple(b.first, int32_t(b.kind), b.key);
            if (kind == 2) return std::tie(a.second, a.key) < std::tie(b.second, b.key);
            return a.key < b.key;
        });
        std::vector<uint32_t> keys;
        for (const auto& r : s) keys.push_back(r.key);
        if (direction == 1) std::reverse(keys.begin(), keys.end());
        return keys;
    };
    const auto all = [](const RelationT&) { return true; };
    struct CaseT {
        std::string name;
        std::function<AnyFilterC*()> make;
        std::function<bool(const RelationT&)> pass;
        uint32_t side;    // the sort kind the parent's run is contiguous in, 0 without a parent
        uint32_t runKey;  // the parent's feature
    };
    // The end argument picks the side: 1 for the relation's first feature, 0 for its second. The
    // caller owns the filter.
    const auto parent = [this, &f](int i, uint8_t end) {
        return new FeatureRelationParentFilterC(codec::getRef<FeatureC>(*storage, f[i]), end);
    };
    const std::vector<CaseT> cases = {
        {"first feature 1", [&] { return parent(1, 1); }, [&](const RelationT& r) { return r.first == f[1]; }, 1, f[1]},
        {"first feature 2 (the last run)", [&] { return parent(2, 1); },
         [&](const RelationT& r) { return r.first == f[2]; }, 1, f[2]},
        {"first feature 0 (the first run)", [&] { return parent(0, 1); },
         [&](const RelationT& r) { return r.first == f[0]; }, 1, f[0]},
        {"second feature 3", [&] { return parent(3, 0); }, [&](const RelationT& r) { return r.second == f[3]; }, 2, f[3]},
        {"second feature 0", [&] { return parent(0, 0); }, [&](const RelationT& r) { return r.second == f[0]; }, 2, f[0]},
        {"first feature 4 (no relations)", [&] { return parent(4, 1); }, [](const RelationT&) { return false; }, 1, f[4]},
        {"second feature 4 (no relations)", [&] { return parent(4, 0); }, [](const RelationT&) { return false; }, 2, f[4]},
        {"first feature 1 and kind 5",
         [&] {
             // The relation kind is tested after loading, so one relation matches but the whole
             // run of feature 1 is still read. The expected loads are therefore derived from
             // runKey and not from the size of the result.
             auto* list = new EntityFilterListC<FeatureRelationC>(true);
             std::unique_ptr<AnyFilterC> p(parent(1, 1));
             RelationKindFilterC kind(5);
             // The owning pointer has the general filter type, while the list takes filters of its
             // own entity type, hence the cast.
             list->appendFilter(static_cast<FilterC<FeatureRelationC>*>(p.get()));
             list->appendFilter(&kind);
             return list;
         },
         [&](const RelationT& r) { return r.first == f[1] && r.kind == 5; }, 1, f[1]},
        {"kind 0 without a parent", [] { return new RelationKindFilterC(0); },
         [](const RelationT& r) { return r.kind == 0; }, 0, 0},
    };
    for (const CaseT& c : cases) {
        std::unique_ptr<AnyFilterC> filter(c.make());
        for (uint32_t kind : {0u, 1u, 2u}) {
            for (uint32_t direction : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << c.name << ", kind " << kind << ", direction " << direction);
                // Kind 0 walks in the parent's side order; the other side's order has no run.
                const uint32_t walked = kind == 0 ? c.side : kind;
                const auto expected = order(walked, direction, c.pass);
                extent_test::g_finds = 0;
                EXPECT_EQ(expected, extent_test::select(*e, filter.get(), kind, direction));
                if (c.side != 0 && walked == c.side) {
                    // The parent's run and the record behind it, unless the index ends there;
                    // with no run, the last record of all backward (the probe finds none behind).
                    const auto run = order(walked, direction, [&](const RelationT& r) {
                        return (c.side == 1 ? r.first : r.second) == c.runKey;
                    });
                    const auto full = order(walked, direction, all);
                    // Feature 1 as first feature loads 6 + 1 = 7 in either direction. Feature 2,
                    // the last run, loads 2 forward and 3 backward; feature 0, the first run,
                    // loads 3 forward and 2 backward. Feature 4, without relations, loads 0
                    // forward and 1 backward.
                    const size_t loads = run.empty() ? direction : run.size() + (run.back() == full.back() ? 0 : 1);
                    EXPECT_EQ(loads, size_t(extent_test::g_finds));
                } else {
                    EXPECT_EQ(relations.size(), size_t(extent_test::g_finds));
                }
            }
        }
    }
    // A find on the first-feature order under the parent filter lands inside the run and
    // answers false for a relation of another feature.
    FeatureRelationParentFilterC p1(codec::getRef<FeatureC>(*storage, f[1]), 1);
    CriterionC byFirst(0, 1);
    IteratorImplI* raw = nullptr;
    e->select(&p1, &byFirst, &raw, nullptr);
    std::unique_ptr<IteratorImplI> impl(raw);
    // Relation 4 is the last of feature 1's run, as its kind 0x7FFFFFFF is the largest signed
    // value; relation 1 belongs to feature 0 and lies in front of the run.
    d_RefC<FeatureRelationC> inside(ref(20, relations[4].key)), outside(ref(20, relations[1].key));
    ASSERT_TRUE(e->find(impl.get(), inside.ptr(), &byFirst, 1));
    d_Ref_AnyC at;
    impl->get_element(at);
    EXPECT_EQ(relations[4].key, at.peekOid().getKey());
    // The outside relation does exist in the index searched, so false shows that the parent filter
    // bounds the find as well as the walk.
    EXPECT_FALSE(e->find(impl.get(), outside.ptr(), &byFirst, 1));
    KS7StorageC::setMapperMaker(20, nullptr);
}

// A feature-type filter over the given types (mode 1 excludes them).
FeatureTypeFilterC* typeFilter(std::initializer_list<uint32_t> types, uint8_t mode = 0) {
    auto* f = new FeatureTypeFilterC();
    for (uint32_t t : types) f->addFeatureType(t);
    f->setModeFlag(mode);
    return f;
}

TEST_F(FeatureExtentTest, StoreFiltersAndListsAgreeWithTheModel) {
    auto e = extent();
    const uint32_t app0 = applications[0];
    struct CaseT {
        std::string name;
        std::function<AnyFilterC*()> make;
        std::function<bool(const FeatureT&)> pass;
    };
    // The flags set on the features are combinations of 0x2, 0x80 and 0x200. By number, all of
    // 0x82 matches features 3, 9 and 15, none of 0x202 leaves nine, and 0x80 without 0x200 leaves
    // seven: the odd ones except 1 and 11.
    const std::vector<CaseT> cases = {
        {"status: all of 0x82", [] { return new FeatureStatusFilterC(0x82, 0); },
         [](const FeatureT& f) { return (f.flags & 0x82) == 0x82; }},
        {"status: none of 0x202", [] { return new FeatureStatusFilterC(0, 0x202); },
         [](const FeatureT& f) { return (f.flags & 0x202) == 0; }},
        {"status: 0x80 and none of 0x200", [] { return new FeatureStatusFilterC(0x80, 0x200); },
         [](const FeatureT& f) { return (f.flags & 0x80) && !(f.flags & 0x200); }},
        {"types 1 and 3", [] { return typeFilter({1, 3}); }, [](const FeatureT& f) { return f.type == 1 || f.type == 3; }},
        {"not type 2", [] { return typeFilter({2}, 1); }, [](const FeatureT& f) { return f.type != 2; }},
        {"empty type list", [] { return typeFilter({}); }, [](const FeatureT&) { return true; }},
        {"list: type 4, status 0x80, application 0",
         [this, app0] {
             auto* list = new EntityFilterListC<FeatureC>(true);
             std::unique_ptr<AnyFilterC> type(typeFilter({4}));
             FeatureStatusFilterC status(0x80, 0);
             FeatureApplicationFilterC app(codec::getRef<ApplicationC>(*storage, app0));
             list->appendFilter(static_cast<FilterC<FeatureC>*>(type.get()));
             list->appendFilter(&status);
             list->appendFilter(&app);
             return list;
         },
         [app0](const FeatureT& f) { return f.type == 4 && (f.flags & 0x80) && f.application == app0; }},
    };
    for (const CaseT& c : cases) {
        std::unique_ptr<AnyFilterC> filter(c.make());
        for (uint32_t kind : {0u, 1u, 2u, 4u}) {
            for (uint32_t direction : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << c.name << ", kind " << kind << ", direction " << direction);
                const auto expected = model(c.pass, kind, direction);
                EXPECT_EQ(expected, extent_test::select(*e, filter.get(), kind, direction));
            }
        }
    }
    // A plain iterator after the filtered ones sees every feature again.
    EXPECT_EQ(model([](const FeatureT&) { return true; }, 0, 0), extent_test::select(*e, nullptr, 0, 0));
}

// Needs no job file: mapFilter turns a filter into the block the store reads and a rest list for
// what the block cannot express. Both results are passed in again for every call, so the checks
// also show that a call replaces what the one before it left.
TEST(FeatureFilterMapper, BlockFieldsRestListAndErrors) {
    std::unique_ptr<KS7FeatureFilterWrapperC> w;
    std::unique_ptr<AnyFilterC> rest;
    // Geometry-type bits to codes in bit order (13 and 18 have no bit); mode flag 1 excludes.
    FeatureGeometryTypeFilterC geometry(0x1 | 0x1000 | 0x2000 | 0x20000, 1);
    KS7FeatureFilterMapperC::mapFilter(&geometry, w, rest);
    ASSERT_TRUE(w);
    EXPECT_FALSE(rest);
    // Refers into the wrapper that w owns, so it must not be used after the next mapFilter call,
    // which replaces w.
    const KS7_FEATUREFILTER& b = w->block();
    ASSERT_EQ(4u, b.geometryTypeCount);
    EXPECT_EQ((std::vector<uint32_t>{0, 12, 14, 19}), std::vector<uint32_t>(b.geometryTypes, b.geometryTypes + 4));
    EXPECT_EQ(2u, b.geometryTypeMode);
    // 0x40000 is bit 18, one above the highest bit used before. The call fails, and the wrapper of
    // the previous call must be gone afterwards, so that no caller goes on with an old block.
    EXPECT_DB_ERROR(20006, KS7FeatureFilterMapperC::mapFilter(std::make_unique<FeatureGeometryTypeFilterC>(0x40000).get(), w, rest));
    EXPECT_FALSE(w);
    // Status: the allowed bits pass, any other is refused; no default status filter.
    FeatureStatusFilterC status(0xEE86, 0x2);
    KS7FeatureFilterMapperC::mapFilter(&status, w, rest);
    ASSERT_TRUE(w);
    EXPECT_EQ(0xEE86u, w->block().flagsIncMask);
    EXPECT_EQ(1u, w->block().flagsIncMode);
    EXPECT_EQ(2u, w->block().flagsExcMode);
    FeatureStatusFilterC bad(0x1, 0);
    EXPECT_DB_ERROR(20006, KS7FeatureFilterMapperC::mapFilter(&bad, w, rest));
    // 16 feature types pass, 17 give 20012.
    std::unique_ptr<FeatureTypeFilterC> types(typeFilter({}));
    // The values are 10 to 25, so the last of the 16 slots must hold 25; this shows that the order
    // of adding is kept and that the block is filled to its end.
    for (uint32_t t = 0; t < 16; ++t) types->addFeatureType(t + 10);
    KS7FeatureFilterMapperC::mapFilter(types.get(), w, rest);
    ASSERT_TRUE(w);
    EXPECT_EQ(16u, w->block().byteCount);
    EXPECT_EQ(25u, w->block().bytes[15]);
    types->addFeatureType(99);
    // One type too many raises an error instead of dropping the surplus, which would change the
    // result without notice; both outputs are left empty.
    EXPECT_DB_ERROR(20012, KS7FeatureFilterMapperC::mapFilter(types.get(), w, rest));
    EXPECT_FALSE(w);
    EXPECT_FALSE(rest);
    // The application filter goes to the rest list; it is no spatial filter.
    FeatureApplicationFilterC app;
    KS7FeatureFilterMapperC::mapFilter(&app, w, rest);
    EXPECT_FALSE(w);
    ASSERT_TRUE(rest);
    // Even a single left-over filter arrives wrapped in a list, so a caller has one form to deal
    // with.
    EXPECT_TRUE(rest->isFilterList());
    EXPECT_FALSE(KS7FeatureFilterMapperC::hasSpatialFilter(app));
    EXPECT_TRUE(KS7FeatureFilterMapperC::hasSpatialFilter(FeatureRectangleFilterC()));
}

// The geometry-type filter bit of a geometry type code.
uint32_t geometryBit(uint32_t code) { return 1u << code; }

TEST_F(FeatureExtentTest, OneGeometryTypeReadsItsPartOfTheTypeOrder) {
    auto e = extent();
    struct CaseT {
        std::string name;
        std::function<AnyFilterC*()> make;
        std::function<bool(const FeatureT&)> pass;
    };
    // Geometry types repeat every 3 features and feature types every 4, so each geometry type has
    // six features of mixed feature type. Polylines of type 3 are features 2 and 14; multipoints
    // of types 1 and 2 are 1, 4, 13 and 16.
    const std::vector<CaseT> cases = {
        {"polylines", [] { return new FeatureGeometryTypeFilterC(geometryBit(4), 0); },
         [](const FeatureT& f) { return f.geometry == 4; }},
        {"multipoints", [] { return new FeatureGeometryTypeFilterC(geometryBit(2), 0); },
         [](const FeatureT& f) { return f.geometry == 2; }},
        {"no geometry", [] { return new FeatureGeometryTypeFilterC(geometryBit(0), 0); },
         [](const FeatureT& f) { return f.geometry == 0; }},
        {"a type no feature has", [] { return new FeatureGeometryTypeFilterC(geometryBit(7), 0); },
         [](const FeatureT&) { return false; }},
        {"all but polylines (no narrowing)", [] { return new FeatureGeometryTypeFilterC(geometryBit(4), 1); },
         [](const FeatureT& f) { return f.geometry != 4; }},
        {"polylines of feature type 3",
         [] {
             auto* list = new EntityFilterListC<FeatureC>(true);
             FeatureGeometryTypeFilterC geometry(geometryBit(4), 0);
             std::unique_ptr<AnyFilterC> type(typeFilter({3}));
             list->appendFilter(&geometry);
             list->appendFilter(static_cast<FilterC<FeatureC>*>(type.get()));
             return list;
         },
         [](const FeatureT& f) { return f.geometry == 4 && f.type == 3; }},
        {"multipoints of feature types 1 and 2",
         [] {
             auto* list = new EntityFilterListC<FeatureC>(true);
             FeatureGeometryTypeFilterC geometry(geometryBit(2), 0);
             std::unique_ptr<AnyFilterC> type(typeFilter({1, 2}));
             list->appendFilter(&geometry);
             list->appendFilter(static_cast<FilterC<FeatureC>*>(type.get()));
             return list;
         },
         [](const FeatureT& f) { return f.geometry == 2 && (f.type == 1 || f.type == 2); }},
    };
    for (const CaseT& c : cases) {
        std::unique_ptr<AnyFilterC> filter(c.make());
        for (uint32_t direction : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", direction " << direction);
            // In this order the sequence is geometry type, feature type, id. The polylines come as
            // features 8, 17, 5, 14, 2, 11: feature 17 precedes 5 because both have type 2 and F11
            // sorts before F17.
            const auto expected = model(c.pass, 5, direction);
            EXPECT_EQ(expected, extent_test::select(*e, filter.get(), 5, direction));
            CriterionC criterion(direction, 5);
            EXPECT_EQ(expected.size(), e->count(filter.get(), &criterion, nullptr));
        }
    }
    // A find on key 125 under a single type lands on a feature of that type and walks on
    // in its part; a feature of another type is not found.
    FeatureGeometryTypeFilterC polylines(geometryBit(4), 0);
    CriterionC byType(0, 5);
    const auto order = model([](const FeatureT& f) { return f.geometry == 4; }, 5, 0);
    // The loop takes the third polyline as its target, so that a find which simply stayed at the
    // start of the part would be noticed.
    ASSERT_GE(order.size(), 3u);
    // Both modes must land on the feature itself, as it is present in the part; the walk that
    // follows starts with it.
    for (uint32_t mode : {1, 6}) {
        SCOPED_TRACE(mode);
        IteratorImplI* raw = nullptr;
        e->select(&polylines, &byType, &raw, nullptr);
        std::unique_ptr<IteratorImplI> impl(raw);
        d_RefC<FeatureC> target(ref(19, order[2]));
        ASSERT_TRUE(e->find(impl.get(), target.ptr(), &byType, int32_t(mode)));
        EXPECT_EQ(std::vector<uint32_t>(order.begin() + 2, order.end()), walk(impl.release()));
    }
    // The multipoint is present in the same index, just outside the part for polylines, so the
    // find must respect the part's bounds to answer false.
    const auto other = std::find_if(features.begin(), features.end(), [](const FeatureT& f) { return f.geometry == 2; });
    IteratorImplI* raw = nullptr;
    e->select(&polylines, &byType, &raw, nullptr);
    std::unique_ptr<IteratorImplI> impl(raw);
    d_RefC<FeatureC> multipoint(ref(19, other->key));
    EXPECT_FALSE(e->find(impl.get(), multipoint.ptr(), &byType, 1));
}

// The features whose unit envelope lies in x from x1 to x2 and y from y1 to y2 (the test's
// windows cut no envelope).
std::vector<uint32_t> inWindow(const std::vector<FeatureT>& features, double x1, double x2, double y1, double y2,
                               const std::function<bool(const FeatureT&)>& pass = nullptr) {
    std::vector<uint32_t> keys;
    for (const auto& f : features)
        if (f.geometry && f.x >= x1 && f.x + 1 <= x2 && f.y >= y1 && f.y + 1 <= y2 && (!pass || pass(f)))
            keys.push_back(f.key);
    std::sort(keys.begin(), keys.end());
    return keys;
}
// The spatial walk promises no order by key, so its result is sorted before comparing. Duplicates
// survive the sort, so a feature delivered twice still makes the comparison fail.
std::vector<uint32_t> sorted(std::vector<uint32_t> keys) {
    std::sort(keys.begin(), keys.end());
    return keys;
}

// A rectangle filter over x from x1 to x2 and y from y1 to y2 in the reference of index 0
// (a rectangle's first value is the geometry's y).
FeatureRectangleFilterC* window(double x1, double x2, double y1, double y2) {
    return new FeatureRectangleFilterC(
        RectangleC(CoordinateReferenceSystemC(2, 0, 0), CoordinatePointC(y1, x1, 0), CoordinatePointC(y2, x2, 0)));
}

TEST_F(FeatureExtentTest, TheSpatialOrderGivesTheFeaturesInTheWindow) {
    auto e = extent();
    struct CaseT {
        std::string name;
        std::function<AnyFilterC*()> make;
        std::vector<uint32_t> expected;
    };
    const std::vector<CaseT> cases = {
        {"window", [] { return window(10.5, 40.5, -0.5, 5.5); }, inWindow(features, 10.5, 40.5, -0.5, 5.5)},
        {"everything", [] { return window(-10, 100, -10, 100); }, inWindow(features, -10, 100, -10, 100)},
        {"an empty window", [] { return window(200, 300, 200, 300); }, {}},
        {"window and polylines",
         [] {
             auto* list = new EntityFilterListC<FeatureC>(true);
             std::unique_ptr<AnyFilterC> w(window(10.5, 40.5, -0.5, 5.5));
             FeatureGeometryTypeFilterC geometry(geometryBit(4), 0);
             list->appendFilter(static_cast<FilterC<FeatureC>*>(w.get()));
             list->appendFilter(&geometry);
             return list;
         },
         inWindow(features, 10.5, 40.5, -0.5, 5.5, [](const FeatureT& f) { return f.geometry == 4; })},
        {"window and application 0 (rest list)",
         [this] {
             auto* list = new EntityFilterListC<FeatureC>(true);
             std::unique_ptr<AnyFilterC> w(window(-10, 100, -10, 100));
             FeatureApplicationFilterC app(codec::getRef<ApplicationC>(*storage, applications[0]));
             list->appendFilter(static_cast<FilterC<FeatureC>*>(w.get()));
             list->appendFilter(&app);
             return list;
         },
         inWindow(features, -10, 100, -10, 100, [this](const FeatureT& f) { return f.application == applications[0]; })},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<AnyFilterC> filter(c.make());
        const auto got = extent_test::select(*e, filter.get(), 6, 0);
        EXPECT_EQ(c.expected, sorted(got));
        CriterionC criterion(0, 6);
        EXPECT_EQ(c.expected.size(), e->count(filter.get(), &criterion, nullptr));
    }
    // Keeps the comparisons from passing on nearly empty sets: the large window must hold the
    // features with geometry, twelve of them.
    ASSERT_GE(cases[1].expected.size(), 10u);
    // Backward is refused; a find on the spatial order too.
    std::unique_ptr<AnyFilterC> all(window(-10, 100, -10, 100));
    EXPECT_DB_ERROR(20001, extent_test::select(*e, all.get(), 6, 1));
}

TEST_F(FeatureExtentTest, ClonesOfASpatialWalkShareItsSearches) {
    // A clone reads the searches of the walk it was made from: the one destroyed first
    // leaves them to the other, which walks to the end; the last releases them.
    auto e = extent();
    std::unique_ptr<AnyFilterC> all(window(-10, 100, -10, 100));
    const auto expected = inWindow(features, -10, 100, -10, 100);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        CriterionC spatial(0, 6);
        IteratorImplI* raw = nullptr;
        e->select(all.get(), &spatial, &raw, nullptr);
        std::unique_ptr<IteratorImplI> first(raw);
        std::vector<uint32_t> seen;
        // Three features are read before the clone is made, so the clone has to take over a
        // position in the middle of the walk and not just the start.
        for (int i = 0; i < 3 && first->not_done(); ++i) {
            d_Ref_AnyC at;
            first->get_element(at);
            seen.push_back(at.peekOid().getKey());
            first->advance();
        }
        std::unique_ptr<IteratorImplI> second(first->clone());
        // Destroying the original before the clone has read anything is the point of the test: if
        // that released the shared searches, the clone would lose the nine features still to come.
        first.reset();
        const auto rest = walk(second.release());
        seen.insert(seen.end(), rest.begin(), rest.end());
        // Both parts together must give each feature once: a clone that started over would add
        // duplicates, one that skipped would leave a gap.
        EXPECT_EQ(expected, sorted(seen));
    }
    // Many walks one after another leave the store's search list as short as one walk does
    // (its first group stays).
    for (int i = 0; i < 50; ++i) EXPECT_EQ(expected.size(), extent_test::select(*e, all.get(), 6, 0).size());
    // Selects this job before the current context is read, since the cache inspected next hangs on
    // that context.
    ASSERT_EQ(0, KS7_SelectProject(handle()));
    EXPECT_LE(KS7_CurrentContext()->geometryCache.size(), 3u);
}

TEST_F(FeatureExtentTest, TwoFeatureResultIteratorsReadAlternatelyEachSeeTheirOwn) {
    // The feature-result block is the job's; each filtered iterator installs its own before
    // every read, so two of them (and a plain one after) can be read in turn.
    std::vector<std::pair<uint32_t, std::string>> results;  // key, role
    {
        std::vector<FeatureResultC*> made;
        for (int i = 0; i < 9; ++i) {
            auto* r = new (db.get()) FeatureResultC();
            r->setApplication(codec::getRef<ApplicationC>(*storage, applications[i % 2]));
            r->setFeature(codec::getRef<FeatureC>(*storage, features[i].key));
            r->setRoleName(i % 3 == 0 ? "line" : "area");
            r->setTime(double(i));
            made.push_back(r);
        }
        transaction.checkpoint();
        for (int i = 0; i < 9; ++i) results.push_back({made[size_t(i)]->peekOid().getKey(), i % 3 == 0 ? "line" : "area"});
    }
    auto e = JobTest::extent(21);
    // Role line matches results 0, 3 and 6 and role area the other six, so the two sets share
    // nothing, and a block taken from the other iterator would show as a foreign key or a missing
    // one.
    FeatureResRolenameFilterC line("line"), area("area");
    CriterionC byKey(0, 0);
    IteratorImplI *rl = nullptr, *ra = nullptr;
    e->select(&line, &byKey, &rl, nullptr);
    e->select(&area, &byKey, &ra, nullptr);
    std::unique_ptr<IteratorImplI> il(rl), ia(ra);
    std::vector<uint32_t> seenLine, seenArea;
    while (il->not_done() || ia->not_done()) {
        // One step of each iterator per round. The line walk is done after three rounds, the area
        // walk goes on to six, so the last reads also run next to a finished iterator.
        for (auto [impl, seen] : {std::make_pair(il.get(), &seenLine), std::make_pair(ia.get(), &seenArea)}) {
            if (!impl->not_done()) continue;
            d_Ref_AnyC at;
            impl->get_element(at);
            seen->push_back(at.peekOid().getKey());
            impl->advance();
        }
    }
    std::vector<uint32_t> expectLine, expectArea, all;
    for (const auto& [key, role] : results) {
        (role == "line" ? expectLine : expectArea).push_back(key);
        all.push_back(key);
    }
    std::sort(expectLine.begin(), expectLine.end());
    std::sort(expectArea.begin(), expectArea.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(expectLine, seenLine);
    EXPECT_EQ(expectArea, seenArea);
    // A walk without a filter directly after the filtered ones must see all nine results, so no
    // role may be left set in the job.
    EXPECT_EQ(all, extent_test::select(*e, nullptr, 0, 0));
}

// Flipped bytes in the feature table give a database error or a walk that ends, never a
// crash or a hang: every order, the spatial one, the application range and relations.
TEST_F(FeatureExtentTest, FlippedBytesInTheFeatureTableEndTheWalkOrRaise) {
    {
        // Gives the walks over relations something to find; the other features take part in none.
        auto* r = new (db.get()) FeatureRelationC();
        r->setFirstFeature(codec::getRef<FeatureC>(*storage, features[1].key));
        r->setSecondFeature(codec::getRef<FeatureC>(*storage, features[2].key));
        transaction.checkpoint();
    }
    transaction.commit();
    // The file name depends on the selected project and must be fetched while the job is still
    // open. The database is closed after that and before the bytes are changed.
    ASSERT_EQ(0, KS7_SelectProject(handle()));
    std::string file = KS7_TableFileName(16);
    db.reset();
    int walked = 0;
    extent_test::withFlippedCopies(file, 4711, 40, [&](int) {
        try {
            ConnectionC c;
            // Every changed copy gets a connection and database of its own. The locals are
            // destroyed in reverse order, so the extents go before the transaction, the database
            // and the connection they depend on.
            auto again = dbs_test::openDatabase(c, folder.path(), "Features", 1);
            auto* s = dynamic_cast<KS7StorageC*>(again->getStorage());
            d_TransactionC tx;
            tx.begin();
            std::unique_ptr<ExtentImplI> features19(s->createClassMapper(19)->createExtentImpl());
            std::unique_ptr<ExtentImplI> relations20(s->createClassMapper(20)->createExtentImpl());
            // The references come from the newly opened storage; the fixture's storage pointer
            // belongs to the closed database and must not be used here.
            FeatureApplicationFilterC app(codec::getRef<ApplicationC>(*s, applications[0]));
            FeatureGeometryTypeFilterC polylines(geometryBit(4), 0);
            std::unique_ptr<AnyFilterC> all(window(-10, 100, -10, 100));
            FeatureRelationParentFilterC parent(codec::getRef<FeatureC>(*s, features[1].key), 1);
            // Catches the error of a single walk, so one that raises does not keep the following
            // ones from being tried on the same copy. The size limit catches a walk that repeats
            // records but still ends.
            const auto tryWalk = [&](ExtentImplI& e, const AnyFilterC* f, uint32_t kind, uint32_t direction) {
                try {
                    EXPECT_LE(extent_test::select(e, f, kind, direction).size(), size_t(kFeatures));
                } catch (const DbErrorC&) {
                }
            };
            for (uint32_t kind : {0u, 1u, 2u, 3u, 4u, 5u})
                for (uint32_t direction : {0u, 1u}) tryWalk(*features19, nullptr, kind, direction);
            tryWalk(*features19, &app, 0, 0);
            tryWalk(*features19, &app, 0, 1);
            tryWalk(*features19, &polylines, 5, 0);
            tryWalk(*features19, all.get(), 6, 0);
            tryWalk(*relations20, &parent, 0, 0);
            tryWalk(*relations20, &parent, 0, 1);
            // Reached when the job could be opened and all walks were tried, whether or not some
            // of them raised. An error while opening goes to the outer handler and the copy is not
            // counted.
            ++walked;
            tx.abort();
        } catch (const DbErrorC&) {
        }
    });
    // Without this the test would also pass if every copy failed to open and no walk ever ran.
    EXPECT_GT(walked, 0);
    // The fixture's own end: the job open again (through a connection of its own).
    reconnection = std::make_unique<ConnectionC>();
    db = dbs_test::openDatabase(*reconnection, folder.path(), "Features", 2);
    // The old pointer went with the closed database, so it is set again together with db; the
    // transaction is begun because TearDown commits it.
    storage = dynamic_cast<KS7StorageC*>(db->getStorage());
    transaction.begin();
}

TEST_F(FeatureExtentTest, TheSpatialKindNeedsASpatialFilter) {
    auto e = extent();
    // A filter the store can apply, but without a window. The spatial order takes its searches
    // from such a window, so this one is refused just like no filter at all.
    FeatureTypeFilterC type(1, 0);
    EXPECT_DB_ERROR(20030, extent_test::select(*e, &type, 6, 0));
    EXPECT_DB_ERROR(20030, extent_test::select(*e, nullptr, 6, 0));
}

}  // namespace
