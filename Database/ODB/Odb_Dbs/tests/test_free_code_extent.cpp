// The free-code extent on real job files: free codes committed through the object layer,
// walked under the application (parent) and time-range filters against a model predicate
// (same order, same count), in every sort kind and both directions; in the parent's order
// the walk loads only the parent's records and the one that follows them.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_KS7ExtentTable.h"
#include "ODM_KS7FieldCodec.h"
#include "ODM_Results.h"
#include "ODM_Transaction.h"
#include "dbs_fixture.h"
#include "extent_support.h"

using namespace ODM;
using CriterionC = extent_test::KindC;
using extent_test::g_finds;
using extent_test::walk;

namespace {

// The test's own copy of a free code, from which model() computes the expected order. An
// application of 0 stands for no application.
struct CodeT {
    uint32_t key;
    uint32_t application;
    double time;
};

class FreeCodeExtentTest : public extent_test::JobTest {
protected:
    static constexpr int kApplications = 4;  // the last one has no free codes
    void SetUp() override {
        openNewJob("Free");
        // The applications share one applId, so only the key that the record layer writes back
        // into app tells them apart.
        for (uint32_t& key : applications) {
            KS7_APPLICATION app{};
            std::strcpy(app.applId, "survey");
            ASSERT_EQ(0, KS7_AddApplication(static_cast<uint16_t>(storage->getProjectHandle()), &app));
            key = app.key;
        }
        d_TransactionC t;
        t.begin();
        std::vector<FreeCodeC*> made;
        for (int i = 0; i < 20; ++i) {
            // Applications 0-2 and none; times out of key order, one negative.
            const int a = i % 4;
            // 7 and 20 share no factor, so (i * 7) % 20 takes 20 different values and the times do
            // not collide: 10, 17, 24, 11 and so on. Code 5 would have 25 but gets -1, and since 5
            // % 4 = 1 it belongs to application 1.
            const double time = i == 5 ? -1.0 : 10.0 + double((i * 7) % 20);
            auto* code = new (db.get()) FreeCodeC();
            code->setTime(time);
            if (a < 3) code->setApplication(codec::getRef<ApplicationC>(*storage, applications[a]));
            made.push_back(code);
            // The key is a placeholder until the checkpoint. The entry is pushed in step with
            // made, so that the same index means the same code in both vectors.
            codes.push_back({0, a < 3 ? applications[a] : 0, time});
        }
        // The keys are read after the checkpoint has given the new objects their identity, and
        // while the transaction that made them is still open.
        t.checkpoint();
        for (size_t i = 0; i < made.size(); ++i) codes[i].key = made[i]->peekOid().getKey();
        t.commit();
        // This second transaction stays open for the body of the test and is ended in TearDown.
        transaction.begin();
    }
    void TearDown() override {
        transaction.commit();
        // The maker is set on the class, not on this storage, so a counting maker left in place
        // would carry over into later tests.
        KS7StorageC::setMapperMaker(40, nullptr);
        db.reset();
    }
    std::unique_ptr<ExtentImplI> extent() { return JobTest::extent(40); }
    // Computes the expected keys without the extent: keep the codes that pass, sort them by the
    // rule of the kind, and reverse the result for direction 1.
    std::vector<uint32_t> model(const std::function<bool(const CodeT&)>& pass, uint32_t kind,
                                uint32_t direction) const {
        std::vector<CodeT> s;
        for (const auto& c : codes)
            if (pass(c)) s.push_back(c);
        // Kind 1 sorts by time, kind 2 by application and then time. Other kinds, here 0 and 5,
        // fall through to the key, which also breaks ties.
        std::stable_sort(s.begin(), s.end(), [&](const CodeT& a, const CodeT& b) {
            if (kind == 1 && a.time != b.time) return a.time < b.time;
            // Codes without an application have 0 here and so come first in kind 2.
            if (kind == 2 && (a.application != b.application || a.time != b.time))
                return std::make_pair(a.application, a.time) < std::make_pair(b.application, b.time);
            return a.key < b.key;
        });
        std::vector<uint32_t> keys;
        for (const auto& c : s) keys.push_back(c.key);
        // The finished list is reversed, so ties on time come out in descending key order too.
        if (direction == 1) std::reverse(keys.begin(), keys.end());
        return keys;
    }

    uint32_t applications[kApplications] = {};
    std::vector<CodeT> codes;
    d_TransactionC transaction;
};

TEST_F(FreeCodeExtentTest, ParentAndTimeFiltersAgreeWithTheModelInEveryOrder) {
    auto e = extent();
    // make builds the filter under test and pass states the same condition for the model, so the
    // two must be changed together.
    struct CaseT {
        std::string name;
        std::function<AnyFilterC*()> make;
        std::function<bool(const CodeT&)> pass;
        bool parent = false;  // with a parent filter, kind 0 walks in the parent's order
    };
    std::vector<CaseT> cases = {
        {"none", [] { return nullptr; }, [](const CodeT&) { return true; }},
        {"time range alone, bounds included", [] { return new FreeCodeTimeRangeFilterC(12.0, 20.0); },
         [](const CodeT& c) { return c.time >= 12.0 && c.time <= 20.0; }},
    };
    for (int a = 0; a < kApplications; ++a) {
        const uint32_t key = applications[a];
        cases.push_back({"application " + std::to_string(a),
                         [this, key] { return new FreeCodeApplicationFilterC(codec::getRef<ApplicationC>(*storage, key)); },
                         [key](const CodeT& c) { return c.application == key; }, true});
        cases.push_back({"application " + std::to_string(a) + " and a time range",
                         [this, key] {
                             auto* list = new EntityFilterListC<FreeCodeC>(true);
                             // The lower bound lies below the single negative time, so application
                             // 1 keeps its code at -1 while its code at 29 falls out.
                             FreeCodeTimeRangeFilterC time(-5.0, 22.0);
                             FreeCodeApplicationFilterC app(codec::getRef<ApplicationC>(*storage, key));
                             list->appendFilter(&time);
                             list->appendFilter(&app);
                             return list;
                         },
                         [key](const CodeT& c) { return c.application == key && c.time >= -5.0 && c.time <= 22.0; },
                         true});
    }
    for (const CaseT& c : cases) {
        // The filter is freed after the eight walks of its case. For the case "none" the pointer
        // is null, which select and count must take as no filter.
        std::unique_ptr<AnyFilterC> filter(c.make());
        for (uint32_t kind : {0u, 1u, 2u, 5u}) {
            for (uint32_t direction : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << c.name << ", kind " << kind << ", direction " << direction);
                CriterionC criterion(direction, kind);
                IteratorImplI* impl = nullptr;
                e->select(filter.get(), &criterion, &impl, nullptr);
                // With a parent filter, kind 0 is expected in the order of kind 2. As one
                // application is left by then, that means time and then key.
                const auto expected = model(c.pass, c.parent && kind == 0 ? 2 : kind, direction);
                EXPECT_EQ(expected, walk(impl));
                EXPECT_EQ(expected.size(), e->count(filter.get(), &criterion, nullptr));
            }
        }
    }
    // The cardinality is that of the whole extent, untouched by the filters used above.
    EXPECT_EQ(20u, e->cardinality());
}

TEST_F(FreeCodeExtentTest, InTheParentsOrderOnlyTheParentsRecordsAndOneMoreAreLoaded) {
    // The mappers used in SetUp are dropped first, so that class 40 gets a new one through the
    // counting maker.
    storage->deleteClassMappers();
    KS7StorageC::setMapperMaker(40, &extent_test::makeCountingMapper<40>);
    auto e = extent();
    FreeCodeApplicationFilterC app(codec::getRef<ApplicationC>(*storage, applications[1]));
    const auto expected = model([&](const CodeT& c) { return c.application == applications[1]; }, 2, 0);
    // Codes 1, 5, 9, 13 and 17 belong to application 1, with the times 17, -1, 13, 21 and 29.
    ASSERT_EQ(5u, expected.size());
    g_finds = 0;
    IteratorImplI* impl = nullptr;
    e->select(&app, nullptr, &impl, nullptr);  // kind 0 takes the parent's order
    EXPECT_EQ(expected, walk(impl));
    // Five records are loaded for the application and a sixth to see that the parent has changed,
    // which ends the walk. A walk over the whole extent would give 20.
    EXPECT_EQ(int(expected.size()) + 1, g_finds);
    // Kind 1 (time) has no parent shortcut: every record is loaded, the same set comes back.
    g_finds = 0;
    CriterionC byTime(0, 1);
    e->select(&app, &byTime, &impl, nullptr);
    auto byTimeKeys = walk(impl);
    EXPECT_EQ(20, g_finds);
    // Only the set of keys is compared here, so both lists are sorted by key.
    std::sort(byTimeKeys.begin(), byTimeKeys.end());
    auto sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(sortedExpected, byTimeKeys);
}

TEST_F(FreeCodeExtentTest, AFilteredFindPassesOverAFailingHitAndAnswersFalseOnceTheParentChanges) {
    auto e = extent();
    // The list combines the time range with the parent, so a record of the right application can
    // still fail.
    EntityFilterListC<FreeCodeC> list(true);
    FreeCodeTimeRangeFilterC late(15.0, 100.0);
    FreeCodeApplicationFilterC app(codec::getRef<ApplicationC>(*storage, applications[0]));
    list.appendFilter(&late);
    list.appendFilter(&app);
    CriterionC byParent(0, 2);
    IteratorImplI* raw = nullptr;
    e->select(&list, &byParent, &raw, nullptr);
    // The iterator from select is owned here and is the one that both finds below move.
    std::unique_ptr<IteratorImplI> impl(raw);
    // The application's earliest free code fails the time range: the find goes on to the
    // first that passes.
    const auto all = model([&](const CodeT& c) { return c.application == applications[0]; }, 2, 0);
    // Application 0 has the times 10, 14, 18, 22 and 26. From 15 on, 18, 22 and 26 pass, so the
    // find has to step over two records.
    const auto passing = model([&](const CodeT& c) { return c.application == applications[0] && c.time >= 15.0; }, 2, 0);
    ASSERT_FALSE(passing.empty());
    ASSERT_NE(all.front(), passing.front());
    // Search objects outside the database (the key is not part of key 49).
    const d_RefC<ApplicationC> parent = codec::getRef<ApplicationC>(*storage, applications[0]);
    // A time of -1e300 sorts before the stored ones, so the search starts at the application's
    // first record.
    FreeCodeC probe(ObjectIdC(), -1e300, parent);
    ASSERT_TRUE(e->find(impl.get(), &probe, &byParent, 3));
    d_Ref_AnyC at;
    impl->get_element(at);
    EXPECT_EQ(passing.front(), at.peekOid().getKey());
    // Past the application's last free code nothing passes: false.
    FreeCodeC after(ObjectIdC(), 1e300, parent);
    // The record after this position belongs to another parent or does not exist. The find must
    // answer false and not stop on a code of another application.
    EXPECT_FALSE(e->find(impl.get(), &after, &byParent, 3));
}

}  // namespace
