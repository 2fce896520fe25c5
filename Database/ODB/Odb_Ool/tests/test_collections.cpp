// Typed references, extents, iterators, filters and filter lists, sort criteria and result
// sets, generated from the entity table and run on the in-memory test storage.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ODM_ApplicationResultSets.h"
#include "ODM_DbError.h"
#include "ODM_EntityTable.h"
#include "ODM_FilterBase_EXP.h"
#include "ODM_Iterator.h"
#include "ODM_ResultSet.h"
#include "ODM_SortCriterion.h"
#include "ODM_Transaction.h"
#include "ODM_d_Extent_EXP.h"
#include "ODM_d_Ref.h"
#include "testsupport/ODM_TestEntities.h"
#include "testsupport/ODM_TestStorage.h"
#include "testsupport/ODM_TestErrors.h"

using namespace ODM;
using namespace ODM::TEST;

namespace {

using PointT = TestEntityC<2>;   // a technical point: 5 sort kinds, filter code 0
using ApplT = TestEntityC<3>;    // an application
using ResultT = TestEntityC<5>;  // a point result: filter code 200, 4 kinds

// A filter of T with a type and a predicate on the object.
template <class T, uint32_t TYPE, bool SPATIAL = false>
class PredFilterC : public FilterC<T> {
public:
    // The type is a template argument because a list refuses two members of the same type. Tests
    // that need several filters in one list pick different numbers.
    explicit PredFilterC(std::function<bool(const T*)> p) : FilterC<T>(TYPE, false), m_fnPred(std::move(p)) {}
    PredFilterC(const PredFilterC& o) : FilterC<T>(o), m_fnPred(o.m_fnPred) {}
    using FilterC<T>::meets_condition;
    // Overriding one overload hides the inherited ones of the same name, so the using declaration
    // above has to stay for calls through a d_ObjectC pointer.
    bool meets_condition(const T* o) const override { return m_fnPred(o); }
    bool isSpatialFilter() const override { return SPATIAL; }
    // Goes through the copy constructor, so the clone has its own predicate. Swapping the
    // predicate of the original later does not reach it.
    AnyFilterC* clone() const override { return new PredFilterC(*this); }
    std::function<bool(const T*)> m_fnPred;
};
using AtLeastT = PredFilterC<PointT, 1>;
using StatusT = PredFilterC<PointT, 2>;
using ClassT = PredFilterC<PointT, 3>;
using RectT = PredFilterC<PointT, 11, true>;
// The caller owns the result. The limit is captured by value, so the filter does not depend on
// anything in the calling test.
PredFilterC<PointT, 1>* atLeast(int v) {
    return new AtLeastT([v](const PointT* p) { return p->getValue() >= v; });
}

// The parent filter of point results on an application.
class ResParentFilterC : public FilterC<ResultT> {
public:
    explicit ResParentFilterC(const d_RefC<ApplT>& parent) : FilterC<ResultT>(203, false), m_oParent(parent) {}
    ResParentFilterC(const ResParentFilterC& o) : FilterC<ResultT>(o), m_oParent(o.m_oParent) {}
    using FilterC<ResultT>::meets_condition;
    // Only the keys are compared, not the class or the database of the reference.
    bool meets_condition(const ResultT* r) const override { return r->m_oRef.getKey() == m_oParent.getKey(); }
    AnyFilterC* clone() const override { return new ResParentFilterC(*this); }
    d_RefC<ApplT> m_oParent;
};
using PointResultSetT = ChildResultSetC<ResultT, ApplT, ResParentFilterC, 2, WRAP_POINT_RESULT_SET>;

}  // namespace

// ---------------------------------------------------------------------------------------
// The table and the templates generated from it

template <uint32_t... I>
void checkEveryRow(std::integer_sequence<uint32_t, I...>) {
    (
        [] {
            // The sequence counts from 0 and class ids from 1. The fold calls one lambda per row,
            // so each class gets its own instantiation and its own checks.
            constexpr uint32_t cid = I + 1;
            using T = TestEntityC<cid>;
            // Checked at compile time: a reference type generated with the wrong class id stops
            // the build before any test runs.
            static_assert(d_RefC<T>::CLASS_ID == cid);
            d_RefC<T> r;
            EXPECT_TRUE(r.is_null());
            // A row without sort kinds must not even instantiate the criterion template. With if
            // constexpr the block is dropped for such a row, where a plain if would still compile
            // it.
            if constexpr (EntityRowTraitsC<cid>::sortKinds > 0) {
                constexpr int32_t n = EntityRowTraitsC<cid>::sortKinds;
                // Kinds below the count stay; the count, above it and the signed-negative
                // values are clamped as a signed comparison says.
                for (int32_t k = 0; k < n; ++k) EXPECT_EQ(SortCriterionC<T>(0, k).getSortKind(), uint32_t(k));
                EXPECT_EQ(SortCriterionC<T>(1, n).getSortKind(), 0u) << cid;
                EXPECT_EQ(SortCriterionC<T>(1, 0xFFFFFFFFu).getSortKind(), 0xFFFFFFFFu) << cid;
                EXPECT_EQ(SortCriterionC<T>(1).getSortKind(), 0u);
                EXPECT_EQ(SortCriterionC<T>(1, 0).getDirection(), 1u);
            }
            // Filter code 0 is valid, the technical point has it, so only a negative code means
            // that the class has no filter list.
            if constexpr (EntityRowTraitsC<cid>::filterCode >= 0) {
                EntityFilterListC<T> list(true);
                EXPECT_EQ(list.getFilterType(), uint32_t(EntityRowTraitsC<cid>::filterCode));
                EXPECT_TRUE(list.isFilterList());
                T obj;
                // A list without members accepts any object of its class. The cast selects the
                // untyped overload, which checks the class before it asks the members.
                EXPECT_TRUE(list.meets_condition(static_cast<const d_ObjectC*>(&obj)));
            }
        }(),
        ...);
}

TEST(EntityTable, CountsAndEveryRowsTemplates) {
    // The flags are added up as 0 or 1. A new row in the table changes these totals and also the
    // length of the sequence passed to checkEveryRow, which has to cover each class id.
    int refs = 0, extents = 0, iterators = 0, criteria = 0, lists = 0;
    for (const auto& row : g_aEntityTable) {
        ++refs;
        extents += row.hasExtent;
        iterators += row.hasIterator;
        criteria += row.sortKinds > 0;
        lists += row.filterCode >= 0;
    }
    EXPECT_EQ(refs, 42);
    EXPECT_EQ(extents, 39);
    EXPECT_EQ(iterators, 40);
    EXPECT_EQ(criteria, 40);
    EXPECT_EQ(lists, 19);
    EXPECT_STREQ(entityRow(19).name, "FeatureC");
    EXPECT_EQ(entityRow(2).sortKinds, 5);
    EXPECT_EQ(entityRow(19).sortKinds, 7);
    EXPECT_EQ(entityRow(31).filterCode, 1500);
    EXPECT_EQ(classIdOf<TechnicalPointC>(), 2u);
    EXPECT_EQ(classIdOf<JobAttachmentC>(), 42u);
    checkEveryRow(std::make_integer_sequence<uint32_t, 42>{});
}

TEST(SortCriterion, KindClampingTable) {
    // The technical point has the kinds 0 to 4, so 5 and 7 fall back to 0. The limit is compared
    // as a signed number: 0x80000000 and 0xFFFFFFFF are negative there, lie below 5 and stay as
    // they are.
    struct CaseT {
        uint32_t kind;
        uint32_t expect;
    } point[] = {{5, 0}, {7, 0}, {4, 4}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {0x80000000u, 0x80000000u}, {0, 0}};
    for (auto c : point) EXPECT_EQ(SortCriterionC<PointT>(0, c.kind).getSortKind(), c.expect) << c.kind;
    // With a single order the only valid kind is 0, so 1 is already too high.
    EXPECT_EQ(SortCriterionC<TestEntityC<27>>(0, 1).getSortKind(), 0u);  // chip window: one order
    EXPECT_EQ(SortCriterionC<TestEntityC<9>>(0, 1).getSortKind(), 0u);   // set-up: one order
    SortCriterionC<PointT> a(1, 3), b;
    SortCriterionC<PointT> c(a);
    EXPECT_EQ(c.getDirection(), 1u);
    EXPECT_EQ(c.getSortKind(), 3u);
    b = a;
    EXPECT_EQ(b.getSortKind(), 3u);
    EXPECT_TRUE(sameOrder(a, b));
    EXPECT_EQ(b.GetApiObject(), nullptr);  // no wrapper factory registered
}

TEST(SortCriterion, WrapperIsCreatedOnceThroughTheRegistry) {
    struct W : API::BaseC {
        explicit W(API::ImplObjectC* i) : API::BaseC(i) {}
    };
    // Static because the factory lambda captures nothing and could not reach a local counter
    // otherwise.
    static int made = 0;
    registerWrapperFactory(WrapperKindT::SORT_CRITERION, 2, [](API::ImplObjectC* i) -> API::BaseC* {
        ++made;
        return new W(i);
    });
    auto* sc = new SortCriterionC<PointT>(0, 1);
    API::BaseC* w = sc->GetApiObject();
    ASSERT_NE(w, nullptr);
    // The second call must return the wrapper made by the first, without going to the factory
    // again. That is what the count of 1 confirms.
    EXPECT_EQ(sc->GetApiObject(), w);
    EXPECT_EQ(made, 1);
    delete w;  // the wrapper owns the criterion
    // The registry is shared by the whole program. A factory left behind would make other tests
    // fail that expect a null wrapper, such as KindClampingTable.
    clearWrapperFactories();
}

// ---------------------------------------------------------------------------------------
// Typed references

TEST(TypedRef, CheckedConstructionAssignmentAndResolution) {
    PointT p1(1), p2(2);
    ApplT app;
    d_Ref_AnyC untypedPoint(&p1);
    // The point is of class 2 and the reference wants class 3, so construction is refused with
    // 20005. An empty untyped reference has no class to conflict with and passes.
    EXPECT_EQ(codeOf([&] { d_RefC<ApplT> bad(untypedPoint); }), 20005);
    d_RefC<ApplT> fromNull{d_Ref_AnyC()};
    EXPECT_TRUE(fromNull.is_null());
    d_RefC<PointT> r(&p1);
    r = &p2;
    EXPECT_EQ(r.ptr(), &p2);  // transient: resolved without a transaction
    EXPECT_EQ(r->getValue(), 2);
    d_RefC<PointT> n;
    // The cast selects the assignment from an object pointer. Assigning null empties the
    // reference, and resolving it then gives null without an error.
    n = static_cast<PointT*>(nullptr);
    EXPECT_TRUE(n.is_null());
    EXPECT_EQ(n.ptr(), nullptr);
    // Assigning an object of another class (a T whose id says otherwise) is refused.
    struct Odd : PointT {
        // In C++ this is still a point, so the assignment below compiles. The stored id says class
        // 3, and it is the id that the reference checks.
        Odd() { takeStoredId(ObjectIdC(nullptr, 3, 0)); }
    } odd;
    EXPECT_EQ(codeOf([&] { r = &odd; }), 20005);
    EXPECT_EQ(r.ptr(), &p2);  // unchanged
    d_RefC<PointT> copy(r);
    EXPECT_TRUE(copy == r);
    EXPECT_EQ(copy.GetApiObject(), nullptr);
}

// ---------------------------------------------------------------------------------------
// Filters and lists

TEST(FilterList, AppendRulesAsATable) {
    struct CaseT {
        std::vector<uint32_t> target;   // types already in the list
        std::vector<uint32_t> source;   // types of a list appended to it
        std::vector<uint32_t> expected; // types afterwards
        int32_t code;                   // error raised, 0 none
    } cases[] = {
        {{3}, {1, 2}, {3, 1, 2}, 0},
        {{2}, {1, 2}, {2, 1}, 20023},
        {{}, {1, 2}, {1, 2}, 0},
        {{1}, {}, {1}, 0},
    };
    auto make = [](uint32_t type) -> FilterC<PointT>* {
        switch (type) {
            case 1: return new AtLeastT([](const PointT*) { return true; });
            case 2: return new StatusT([](const PointT*) { return true; });
            default: return new ClassT([](const PointT*) { return true; });
        }
    };
    for (const auto& c : cases) {
        // Both lists own their members and so store clones. That is what allows the filters made
        // in the loops below to be freed at the end of each pass.
        EntityFilterListC<PointT> target(true), source(true);
        for (uint32_t t : c.target) {
            std::unique_ptr<FilterC<PointT>> f(make(t));
            target.appendFilter(f.get());
        }
        for (uint32_t t : c.source) {
            std::unique_ptr<FilterC<PointT>> f(make(t));
            source.appendFilter(f.get());
        }
        EXPECT_EQ(codeOf([&] { target.appendFilter(&source); }), c.code);
        std::vector<uint32_t> got;
        for (AnyFilterC* f = target.members().first(); f; f = target.members().next()) got.push_back(f->getFilterType());
        EXPECT_EQ(got, c.expected);
    }
    EntityFilterListC<PointT> self(true), empty(true);
    std::unique_ptr<FilterC<PointT>> f(make(1)), g(make(1));
    // Appending an empty list to itself adds nothing and is no error. With one member the same
    // call meets its own type and gives 20023, as does a second filter object of type 1.
    EXPECT_EQ(codeOf([&] { empty.appendFilter(&empty); }), 0);
    EXPECT_EQ(empty.members().size(), 0u);
    self.appendFilter(f.get());
    EXPECT_EQ(codeOf([&] { self.appendFilter(&self); }), 20023);
    EXPECT_EQ(codeOf([&] { self.appendFilter(g.get()); }), 20023);
    EXPECT_EQ(self.members().size(), 1u);
    try {
        self.appendFilter(nullptr);
    } catch (const DbErrorC& e) {
        EXPECT_EQ(e.getCode(), 20014);
        EXPECT_NE(std::string(e.what()).find("Parameter: FilterC<T>* = NULL was passed.\n"), std::string::npos);
    }
}

TEST(FilterList, MeetsConditionOwnershipAndClone) {
    PointT low(1), high(9);
    ApplT other;
    // This list only borrows its members, so the filters belong to the test and a later change to
    // one of them is visible through the list.
    EntityFilterListC<PointT> list(false);
    std::unique_ptr<AtLeastT> f(atLeast(5));
    std::unique_ptr<StatusT> s(new StatusT([](const PointT*) { return true; }));
    EXPECT_EQ(list.appendFilter(s.get()), s.get());
    EXPECT_EQ(list.appendFilter(f.get()), s.get());  // answers the first member
    // All members must agree. The status filter accepts everything, so the value decides: 1 is
    // below the limit of 5 and 9 is not.
    EXPECT_FALSE(list.meets_condition(static_cast<const d_ObjectC*>(&low)));
    EXPECT_TRUE(list.meets_condition(static_cast<const d_ObjectC*>(&high)));
    // An object of another class is an error, 20005, and not just a false. Null gives 20003, on
    // the typed list as well as on the member list inside it.
    EXPECT_EQ(codeOf([&] { list.meets_condition(static_cast<const d_ObjectC*>(&other)); }), 20005);
    EXPECT_EQ(codeOf([&] { list.meets_condition(static_cast<const d_ObjectC*>(nullptr)); }), 20003);
    EXPECT_EQ(codeOf([&] { list.members().meets_condition(nullptr); }), 20003);
    EXPECT_FALSE(list.isSpatialFilter());

    // An owning list keeps clones: changing the caller's filter changes nothing in it.
    EntityFilterListC<PointT> owning(true);
    owning.appendFilter(f.get());
    f->m_fnPred = [](const PointT*) { return false; };
    EXPECT_TRUE(owning.meets_condition(static_cast<const d_ObjectC*>(&high)));
    EXPECT_FALSE(list.meets_condition(static_cast<const d_ObjectC*>(&high)));  // the non-owning list sees it

    std::unique_ptr<AnyFilterC> c(list.clone());  // clone of a non-owning list owns clones
    auto* cl = static_cast<EntityFilterListC<PointT>*>(c.get());
    EXPECT_TRUE(cl->members().ownsFilters());
    EXPECT_EQ(cl->members().size(), 2u);
    EntityFilterListC<PointT> copied(owning);
    EXPECT_TRUE(copied.members().ownsFilters());
    // The copy of an owning list must hold its own clones. Shared pointers would be freed twice,
    // once by each list.
    EXPECT_NE(copied.members().first(), owning.members().first());

    std::unique_ptr<RectT> rect(new RectT([](const PointT*) { return true; }));
    owning.appendFilter(rect.get());
    // One spatial member is enough to make the whole list spatial. The same question to the first
    // list, which has none, gave false.
    EXPECT_TRUE(owning.isSpatialFilter());
    AnyFilterListC fresh(false);
    // Asking for the next member before the first is allowed and gives null, so a new list needs
    // no special handling.
    EXPECT_EQ(fresh.next(), nullptr);
    EXPECT_EQ(fresh.first(), nullptr);
    EXPECT_EQ(codeOf([&] { fresh.append(nullptr); }), 20014);

    // An untyped member list has no copy of its own: an owning list refuses it rather than
    // keeping a null member; a non-owning list holds it.
    AnyFilterListC inner(false), outer(true), borrowing(false);
    inner.append(f.get());  // f now rejects everything
    EXPECT_EQ(inner.clone(), nullptr);
    EXPECT_EQ(codeOf([&] { outer.append(&inner); }), 20003);
    EXPECT_EQ(outer.size(), 0u);
    // The refused append left no trace, and a list without members accepts everything. The
    // borrowing list does hold the inner one and rejects through it.
    EXPECT_TRUE(outer.meets_condition(static_cast<const d_ObjectC*>(&high)));
    borrowing.append(&inner);
    EXPECT_FALSE(borrowing.meets_condition(static_cast<const d_ObjectC*>(&high)));
}

// ---------------------------------------------------------------------------------------
// Extents and iterators on the test storage

namespace {
// Opens the database "E" with three stored points and an active transaction, so the tests can
// select and resolve at once.
class ExtentTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = new TestDbC("E");
        // The values are deliberately not in key order: by key they read 30, 10, 20 and by value
        // 10, 20, 30, so each order can be told from the other. keys[0] belongs to 30, keys[1] to
        // 10 and keys[2] to 20.
        for (int v : {30, 10, 20}) keys.push_back(TestBackendC::instance().seed("mem", "E", PointT(v)));
        // Kind 1 orders by value.
        TestBackendC::instance().sortValue = [](const d_ObjectC& o, uint32_t) {
            return static_cast<double>(static_cast<const TestItemC&>(o).getValue());
        };
        t.begin();
    }
    void TearDown() override {
        // Some tests end the transaction themselves, hence the check. An open one has to be
        // aborted before the database it works on is deleted.
        if (t.isActive()) t.abort();
        delete db;
    }
    std::vector<int> walk(d_IteratorC<d_RefC<PointT>>& it) {
        std::vector<int> v;
        d_RefC<PointT> r;
        // Starts at the current position of the iterator and uses it up. The guard ends the walk
        // after 100 elements, so an iterator that never finishes fails a comparison and does not
        // hang the run.
        for (int guard = 0; guard < 100 && it.next(r); ++guard) v.push_back(r->getValue());
        return v;
    }
    TestStorageEnvC env;
    TestDbC* db = nullptr;
    std::vector<uint32_t> keys;
    d_TransactionC t;
};
}  // namespace

TEST_F(ExtentTest, SelectOrdersCountsAndFirstElement) {
    d_ExtentC<PointT> ext(db->database, true);
    EXPECT_EQ(ext.cardinality(), 3u);
    EXPECT_FALSE(ext.is_empty());
    d_IteratorC<d_RefC<PointT>> it;
    ext.select(nullptr, it);
    EXPECT_EQ(walk(it), (std::vector<int>{30, 10, 20}));  // kind 0: key order
    SortCriterionC<PointT> byValue(0, 1), byValueDown(1, 1);
    // The same iterator is filled again by each select and starts anew, although the walk before
    // left it at the end.
    ext.select(&byValue, it);
    EXPECT_EQ(walk(it), (std::vector<int>{10, 20, 30}));
    ext.select(&byValueDown, it);
    EXPECT_EQ(walk(it), (std::vector<int>{30, 20, 10}));
    std::unique_ptr<AtLeastT> f(atLeast(15));
    ext.select(f.get(), &byValue, it);
    // The limit of 15 drops 10 and the criterion orders the rest. The first element in that order
    // is 20, which is also what select_element has to return below.
    EXPECT_EQ(walk(it), (std::vector<int>{20, 30}));
    EXPECT_EQ(ext.count(f.get(), nullptr), 2u);
    EXPECT_TRUE(ext.exists_element(f.get(), nullptr));
    EXPECT_EQ(ext.select_element(f.get(), &byValue)->getValue(), 20);
    std::unique_ptr<AtLeastT> none(atLeast(100));
    EXPECT_TRUE(ext.select_element(none.get(), nullptr).is_null());
    EXPECT_FALSE(ext.exists_element(none.get(), nullptr));
    d_ExtentC<TestEntityC<6>> empty(db->database, true);
    EXPECT_TRUE(empty.is_empty());
    EXPECT_EQ(empty.cardinality(), 0u);
    d_IteratorC<d_RefC<TestEntityC<6>>> eit;
    empty.select(nullptr, eit);
    EXPECT_FALSE(eit.not_done());
}

TEST_F(ExtentTest, IteratorWalkResetCopiesAndErrors) {
    d_ExtentC<PointT> ext(db->database, true);
    d_IteratorC<d_RefC<PointT>> it;
    // An iterator that no select has filled gives 20009 when it is used, while copying it is
    // reported as 20003.
    EXPECT_EQ(codeOf([&] { it.not_done(); }), 20009);
    EXPECT_EQ(codeOf([&] { d_IteratorC<d_RefC<PointT>> c(it); }), 20003);
    EXPECT_EQ(codeOf([&] { d_RefC<PointT> r; it.next(r); }), 20009);
    {
        d_ExtentC<PointT> shortLived(db->database, true);
        shortLived.select(nullptr, it);
    }  // the iterator outlives its extent
    EXPECT_EQ(it.get_element().getKey(), it.get_element().getKey());  // twice, same element
    d_IteratorC<d_RefC<PointT>> copy(it);
    // The copy has a position of its own: moving it on to the second key leaves the original on
    // the first.
    copy.advance();
    EXPECT_EQ(it.get_element().getKey(), keys[0]);
    EXPECT_EQ(copy.get_element().getKey(), keys[1]);
    it = std::as_const(it);  // assigned to itself on purpose: that it changes nothing is the point
    EXPECT_EQ(walk(it).size(), 3u);
    d_RefC<PointT> last;
    // At the end next answers false, while advance, get_element and stepBack raise 20010. A loop
    // over next therefore needs no other check.
    EXPECT_FALSE(it.next(last));
    EXPECT_TRUE(last.is_null());  // left untouched
    EXPECT_EQ(codeOf([&] { it.advance(); }), 20010);
    EXPECT_EQ(codeOf([&] { it.get_element(); }), 20010);
    EXPECT_EQ(codeOf([&] { it.stepBack(); }), 20010);
    it.reset();
    EXPECT_EQ(walk(it).front(), 30);
    d_Iterator_Ref_BaseC& base = copy;
    base = it;  // the base assignment clones too
    it.setImpl(new IteratorImplForEmptySetC());
    EXPECT_FALSE(it.not_done());
    d_RefC<PointT> r;
    EXPECT_FALSE(it.next(r));
    IteratorImplForEmptySetC direct;
    // The empty set differs from an unfilled iterator. not_done and next work and answer false,
    // but moving or reading it directly gives 30001 and not 20009.
    EXPECT_EQ(codeOf([&] { direct.advance(); }), 30001);
    EXPECT_EQ(codeOf([&] { direct.get_element(r); }), 30001);
    // Outside a transaction: next sets the element first, then the storage refuses.
    d_IteratorC<d_RefC<PointT>> live;
    ext.select(nullptr, live);
    t.abort();
    d_RefC<PointT> e;
    EXPECT_EQ(codeOf([&] { live.next(e); }), 20047);
    EXPECT_EQ(e.getKey(), keys[0]);
    // The refused call did not move the iterator: it still stands on the first element, the same
    // one that e received.
    EXPECT_EQ(live.get_element().getKey(), keys[0]);
}

TEST_F(ExtentTest, FindWithOneAndTwoCriteria) {
    d_ExtentC<PointT> ext(db->database, true);
    SortCriterionC<PointT> byKey(0, 0), byKey2(0, 0), byValue(0, 1), byValueDown(1, 1);
    PointT probe(20);
    // The probe is a transient object given the key of the stored 20. Key and value both match
    // that record, so a search by either order can find it.
    probe.takeStoredId(ObjectIdC(nullptr, 2, keys[2]));
    // A second criterion costs a second search only if it orders differently. Another object with
    // the same kind and direction counts as the same. The walk afterwards follows the second
    // order: 20 is last by key, is followed by 30 by value, and by 10 by falling value.
    struct CaseT {
        const SortCriterionC<PointT>* first;
        const SortCriterionC<PointT>* second;
        int searches;       // find calls on the storage
        bool found;
        std::vector<int> rest;  // the walk from the found position
    } cases[] = {
        {&byKey, nullptr, 1, true, {20}},
        {&byKey, &byKey, 1, true, {20}},    // the criterion itself
        {&byKey, &byKey2, 1, true, {20}},   // equal in kind and direction
        {&byKey, &byValue, 2, true, {20, 30}},
        {&byKey, &byValueDown, 2, true, {20, 10}},
        {&byValue, nullptr, 1, true, {20, 30}},
    };
    for (const auto& c : cases) {
        d_IteratorC<d_RefC<PointT>> it;
        ext.select(c.first, it);
        // Cleared after the select, so the count below contains only the searches of this one
        // case.
        TestBackendC::instance().clearLog();
        EXPECT_EQ(ext.find(it, &probe, c.first, 0, c.second), c.found);
        EXPECT_EQ(std::count(TestBackendC::instance().log().begin(), TestBackendC::instance().log().end(), "find@E"), c.searches);
        EXPECT_EQ(walk(it), c.rest);
    }
    PointT missing(99);
    d_IteratorC<d_RefC<PointT>> it;
    ext.select(&byValue, it);
    // Moves on to 20 first, so that a failed search which reset the iterator would be noticed: it
    // would then stand on 10.
    it.advance();
    EXPECT_FALSE(ext.find(it, &missing, &byValue, 0));
    EXPECT_EQ(it.get_element()->getValue(), 20);  // left where it was
    EXPECT_EQ(codeOf([&] { ext.find(it, &probe, nullptr, 0); }), 20003);
    d_IteratorC<d_RefC<PointT>> unfilled;
    EXPECT_EQ(codeOf([&] { ext.find(unfilled, &probe, &byKey, 0); }), 20009);
}

TEST_F(ExtentTest, GetRefByKeyCopiesAndErrors) {
    d_ExtentC<PointT> ext(db->database, true);
    d_RefC<PointT> zero = ext.getRefByKey(0);
    // Key 0 counts as null, but the id still carries the class and the database of the extent.
    EXPECT_TRUE(zero.getOid().isNull());
    EXPECT_EQ(zero.getOid().getClassId(), 2u);
    EXPECT_EQ(zero.getOid().peekDbHandle(), db->database->peekDbHandle());
    d_RefC<PointT> ghost = ext.getRefByKey(777);
    EXPECT_FALSE(ghost.is_null());
    EXPECT_EQ(codeOf([&] { ghost.ptr(); }), 30002);  // asked only on resolution
    EXPECT_EQ(ext.getRefByKey(keys[1])->getValue(), 10);
    d_ExtentC<PointT> copy(ext);
    copy = std::as_const(copy);  // assigned to itself on purpose: that it changes nothing is the point
    {
        // Starts with the flag false so that the assignment has something to change. It is
        // destroyed at the end of the block, and the other two extents must go on working.
        d_ExtentC<PointT> other(db->database, false);
        other = ext;
        EXPECT_TRUE(other.getFlag());
    }
    EXPECT_EQ(copy.cardinality(), 3u);  // independent storage extents
    // A known class without an extent gives 20008 and a class the database does not know gives
    // 10003, both already on construction. The set of unknown classes is emptied again so that
    // class 6 is usable afterwards.
    TestBackendC::instance().noExtentClasses().insert(12);
    EXPECT_EQ(codeOf([&] { d_ExtentC<TestEntityC<12>> none(db->database, true); }), 20008);
    TestBackendC::instance().unknownClasses().insert(6);
    EXPECT_EQ(codeOf([&] { d_ExtentC<TestEntityC<6>> none(db->database, true); }), 10003);
    TestBackendC::instance().unknownClasses().clear();
    // An untyped answer of another class is refused by the typed first-element search.
    EXPECT_EQ(codeOf([&] { d_RefC<ApplT> wrong(ext.select_element(nullptr, nullptr)); }), 20005);
}

// ---------------------------------------------------------------------------------------
// Result sets

TEST_F(ExtentTest, ResultSetsOfAnApplication) {
    auto* app = new (db->database) ApplT(1);
    // Created in the database but not yet written, the application has no key, so no result can
    // refer to it. The set is then empty and raises nothing.
    PointResultSetT unsaved(app);
    d_IteratorC<d_RefC<ResultT>> it;
    unsaved.select(nullptr, it);
    EXPECT_FALSE(it.not_done());
    EXPECT_EQ(unsaved.count(), 0u);
    EXPECT_TRUE(unsaved.isEmpty());
    t.checkpoint();  // the application gets its key
    ASSERT_NE(app->getOid().getKey(), 0u);
    for (int v : {5, 3, 8}) {
        auto* r = new (db->database) ResultT(v);
        r->m_oRef = d_Ref_AnyC(app);
    }
    new (db->database) ResultT(4);  // another owner's
    t.checkpoint();
    TestBackendC::instance().sortValue = [](const d_ObjectC& o, uint32_t kind) {
        // Each kind other than 2 gives the same value for all results. The order 3, 5 expected
        // below can therefore only come from kind 2, since the results were created as 5, 3, 8.
        return kind == 2 ? static_cast<double>(static_cast<const TestItemC&>(o).getValue()) : 0.0;
    };
    PointResultSetT set(app);
    EXPECT_EQ(set.getDatabaseId(), db->database->peekDbHandle()->getId());
    EXPECT_EQ(set.count(), 3u);
    EXPECT_FALSE(set.isEmpty());
    auto odd = std::make_unique<PredFilterC<ResultT, 202>>([](const ResultT* r) { return r->getValue() % 2 == 1; });
    // Applied on top of the parent filter: of the results 5, 3 and 8 two are odd. The 4 without
    // this owner is outside the set from the start.
    EXPECT_EQ(set.count(odd.get()), 2u);
    set.select(odd.get(), nullptr, it);  // a null criterion with a further filter: the own order, kind 2
    std::vector<int> got;
    d_RefC<ResultT> r;
    while (it.next(r)) got.push_back(r->getValue());
    EXPECT_EQ(got, (std::vector<int>{3, 5}));
    PointResultSetT copy(set);
    EXPECT_EQ(copy.getOwner(), app);
    db->database->close();
    EXPECT_EQ(set.count(), 0u);  // a closed database: empty
    EXPECT_TRUE(set.isEmpty());
    // Ended here by the test itself, after the close. TearDown then finds no active transaction
    // and only deletes the database.
    t.abort();
}
