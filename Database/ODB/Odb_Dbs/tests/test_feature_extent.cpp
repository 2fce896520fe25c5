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
#include "ODM_Features.h"
#include "ODM_KS7ExtentTable.h"
#include "ODM_KS7FieldCodec.h"
#include "ODM_Transaction.h"
#include "access/KS7_Access.h"
#include "dbs_fixture.h"
#include "extent_support.h"

using namespace ODM;
using CriterionC = extent_test::KindC;
using extent_test::walk;

namespace {

struct FeatureT {
    uint32_t key;
    std::string id;
    uint32_t application;
    double first;
    double second;
};

class FeatureExtentTest : public extent_test::JobTest {
protected:
    static constexpr int kApplications = 3;  // the last one has no features
    static constexpr int kFeatures = 18;
    void SetUp() override {
        openNewJob("Features");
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
            std::snprintf(id, sizeof id, "F%02d", (i * 7) % kFeatures);
            const int a = i % 4;
            const uint32_t app = a < 2 ? applications[a] : a == 2 ? applications[0] : 0;
            const double first = i == 5 ? -1.0 : 100.0 - 3.0 * ((i * 5) % kFeatures);
            const double second = 0.5 * ((i * 11) % kFeatures);
            auto* f = new (db.get()) FeatureC();
            f->setId(std::u16string(id, id + std::strlen(id)).c_str());
            f->setFirstValue(first);
            f->setSecondValue(second);
            if (app) f->setApplication(codec::getRef<ApplicationC>(*storage, app));
            made.push_back(f);
            features.push_back({0, id, app, first, second});
        }
        t.checkpoint();
        for (size_t i = 0; i < made.size(); ++i) features[i].key = made[i]->peekOid().getKey();
        t.commit();
        transaction.begin();
    }
    void TearDown() override {
        transaction.commit();
        db.reset();
    }
    std::unique_ptr<ExtentImplI> extent() { return JobTest::extent(19); }
    // The keys the store's order of a sort kind gives the passing features (ties by key).
    std::vector<uint32_t> model(const std::function<bool(const FeatureT&)>& pass, uint32_t kind,
                                uint32_t direction) const {
        std::vector<FeatureT> s;
        for (const auto& f : features)
            if (pass(f)) s.push_back(f);
        std::sort(s.begin(), s.end(), [&](const FeatureT& a, const FeatureT& b) {
            switch (kind) {
                case 1: return std::tie(a.id, a.key) < std::tie(b.id, b.key);
                case 2: return std::tie(a.first, a.key) < std::tie(b.first, b.key);
                case 3: return std::tie(a.second, a.key) < std::tie(b.second, b.key);
                case 4: return std::tie(a.application, a.first, a.key) < std::tie(b.application, b.first, b.key);
                default: return a.key < b.key;
            }
        });
        std::vector<uint32_t> keys;
        for (const auto& f : s) keys.push_back(f.key);
        if (direction == 1) std::reverse(keys.begin(), keys.end());
        return keys;
    }

    uint32_t applications[kApplications] = {};
    std::vector<FeatureT> features;
    d_TransactionC transaction;
};

TEST_F(FeatureExtentTest, EveryOrderAndTheApplicationFilterAgreeWithTheModel) {
    auto e = extent();
    ASSERT_TRUE(e);
    EXPECT_EQ(uint32_t(kFeatures), e->cardinality());
    struct CaseT {
        std::string name;
        std::function<AnyFilterC*()> make;
        std::function<bool(const FeatureT&)> pass;
    };
    std::vector<CaseT> cases = {{"none", [] { return nullptr; }, [](const FeatureT&) { return true; }}};
    for (uint32_t key : applications)
        cases.push_back({"application " + std::to_string(key),
                         [this, key] { return new FeatureApplicationFilterC(codec::getRef<ApplicationC>(*storage, key)); },
                         [key](const FeatureT& f) { return f.application == key; }});
    for (const CaseT& c : cases) {
        std::unique_ptr<AnyFilterC> filter(c.make());
        for (uint32_t kind : {0u, 1u, 2u, 3u, 4u, 9u}) {
            for (uint32_t direction : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << c.name << ", kind " << kind << ", direction " << direction);
                CriterionC criterion(direction, kind);
                IteratorImplI* impl = nullptr;
                e->select(filter.get(), &criterion, &impl, nullptr);
                const auto expected = model(c.pass, kind == 9 ? 0 : kind, direction);
                EXPECT_EQ(expected, walk(impl));
                EXPECT_EQ(expected.size(), e->count(filter.get(), &criterion, nullptr));
            }
        }
    }
}

TEST_F(FeatureExtentTest, FindByIdAndKeyAndTheSpatialKindRefused) {
    auto e = extent();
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
    impl->get_element(first);
    // Walk past it: the cached copy of the first record stays as it was read.
    for (int i = 0; i < 5 && impl->not_done(); ++i) impl->advance();
    d_RefC<FeatureC> ref(first);
    FeatureC* f = ref.ptr();
    ASSERT_NE(nullptr, f);
    const FeatureT& expect = features[0];
    EXPECT_EQ(expect.key, first.peekOid().getKey());
    EXPECT_EQ(std::u16string(expect.id.begin(), expect.id.end()), f->getId());
    EXPECT_EQ(expect.first, f->getFirstValue());
    EXPECT_EQ(expect.second, f->getSecondValue());
    EXPECT_EQ(expect.application, f->getApplication().peekOid().getKey());
}

}  // namespace
