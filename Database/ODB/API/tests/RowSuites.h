// The common shape of every row, as two type-parameterised suites: one over the entity
// wrappers that exist, on a job of the test storage, and one over the sort-criterion wrappers.
// Each test program test_rows_sliceN.cpp instantiates both over slice N of their rows, so that
// no translation unit expands all of them; the ROW_SLICES slices of a list are cut from its
// length and together cover every row exactly once.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <typeinfo>
#include <utility>

#include "ApiFixture.h"
#include "ODM_DbEntities.h"
#include "ODM_DbFactory.h"
#include "ODM_DbSortCriterion.h"
#include "testsupport/ODM_TestEntities.h"

namespace ODM::TEST {
namespace rows {

// A std::tuple of a macro-built list that ends with void.
template <class Acc, class... T>
struct TupleOfT;
template <class... A>
struct TupleOfT<std::tuple<A...>, void> {
    using type = std::tuple<A...>;
};
template <class... A, class H, class... T>
struct TupleOfT<std::tuple<A...>, H, T...> : TupleOfT<std::tuple<A..., H>, T...> {};

#define ODM_TEST_ENTITY_ROW(stem, acc, extra) Db##stem##C,
using EntityRowTupleT = TupleOfT<std::tuple<>, ODM_API_ENTITY_WRAPPERS(ODM_TEST_ENTITY_ROW) void>::type;
#undef ODM_TEST_ENTITY_ROW

#define ODM_TEST_SORT_NOSORT(stem)
#define ODM_TEST_SORT_SORT(stem) Db##stem##SortCriterionC,
#define ODM_TEST_SORT_SORTGET(stem) ODM_TEST_SORT_SORT(stem)
#define ODM_TEST_SORT_ROW(id, stem, source, ptr, kinds, sort) ODM_TEST_SORT_##sort(stem)
using SortRowTupleT = TupleOfT<std::tuple<>, ODM_API_ENTITY_TABLE(ODM_TEST_SORT_ROW) void>::type;
#undef ODM_TEST_SORT_ROW
#undef ODM_TEST_SORT_SORTGET
#undef ODM_TEST_SORT_SORT
#undef ODM_TEST_SORT_NOSORT

// ::testing::Types of the tuple elements [Begin, End).
template <class Tuple, std::size_t Begin, class Seq>
struct SliceOfT;
template <class Tuple, std::size_t Begin, std::size_t... I>
struct SliceOfT<Tuple, Begin, std::index_sequence<I...>> {
    using type = ::testing::Types<std::tuple_element_t<Begin + I, Tuple>...>;
};
template <class Tuple, std::size_t Begin, std::size_t End>
    requires(Begin < End && End <= std::tuple_size_v<Tuple>)
using SliceT = typename SliceOfT<Tuple, Begin, std::make_index_sequence<End - Begin>>::type;

// Slice N of ROW_SLICES of a row list, cut evenly from its length.
inline constexpr std::size_t ROW_SLICES = 4;
template <class Tuple, std::size_t N>
    requires(N < ROW_SLICES)
using RowSliceT = SliceT<Tuple, N * std::tuple_size_v<Tuple> / ROW_SLICES,
                         (N + 1) * std::tuple_size_v<Tuple> / ROW_SLICES>;
template <std::size_t N>
using EntityRowSliceT = RowSliceT<EntityRowTupleT, N>;
template <std::size_t N>
using SortRowSliceT = RowSliceT<SortRowTupleT, N>;

// The text's source file of the database error f raises; empty when it raises none.
inline std::string sourceOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DbErrorC& e) {
        const std::string& t = e.getText();
        const size_t at = t.find("\nSource: ");
        if (at == std::string::npos) return "?";
        const size_t end = t.find(',', at);
        return t.substr(at + 9, end - at - 9);
    }
    return {};
}

template <class W>
class EntityRowTest : public ApiJobFixture {};
TYPED_TEST_SUITE_P(EntityRowTest);

TYPED_TEST_P(EntityRowTest, CreateCommitReopenAndOneWrapperPerObject) {
    using W = TypeParam;
    using RefT = typename W::RefC;
    this->begin();
    W* made = W::create(this->database());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetImpl()->owner, made);
    this->checkpoint();
    const RefT ref(made);
    ASSERT_NE(ref.getObjectKey(), 0u);
    EXPECT_EQ(ref.operator->(), made);
    EXPECT_EQ(RefT(ref).operator->(), made);
    this->commit();
    this->reopen();

    this->begin();
    W* loaded = ref.operator->();
    EXPECT_EQ(ref.operator->(), loaded);
    EXPECT_EQ(typeid(*loaded->GetImpl()), typeid(typename W::ObjectT));
    EXPECT_EQ(loaded->getObjectKey(), ref.getObjectKey());
    if constexpr (requires { ref.ptr(); }) {
        EXPECT_EQ(ref.ptr(), loaded);
        EXPECT_EQ(RefT().ptr(), nullptr);
    }
    // A dereferenced persistent wrapper deleted: the object stays and makes a new one.
    auto* object = loaded->GetImpl();
    delete loaded;
    EXPECT_EQ(ref.operator->()->GetImpl(), object);
    // A clone is transient and the caller's; deleting it frees the copy (LSan).
    std::unique_ptr<W> copy(ref.operator->()->clone());
    EXPECT_EQ(copy->getObjectKey(), 0u);
    EXPECT_TRUE(copy->GetImpl()->peekOid().hasNoDatabase());
    // A persistent copy of a transient source.
    W* second = W::create(this->database(), *copy);
    EXPECT_NE(second->GetImpl(), copy->GetImpl());
    this->commit();
    EXPECT_EQ(TestBackendC::instance().recordCount("mem", ApiJobFixture::JOB, W::CLASS_ID), 2u);
}

TYPED_TEST_P(EntityRowTest, Errors) {
    using W = TypeParam;
    using RefT = typename W::RefC;
    EXPECT_EQ(codeOf([&] { W::create(this->database()); }), 20047);

    W foreign(static_cast<typename W::ObjectT*>(nullptr));
    foreign.SetImpl(new TestItemC(W::CLASS_ID == 1 ? 2 : 1));
    EXPECT_EQ(sourceOf([&] { foreign.GetImpl(); }), apiEntityRow(W::CLASS_ID).source);
    EXPECT_EQ(sourceOf([&] { W copy(foreign); }), apiEntityRow(W::CLASS_ID).source);

    // A reference from another row's reference; nothing leaks.
    DbHandleHoldC handle(this->database().getDbHandle(), true);
    const uint32_t otherId = W::CLASS_ID == 42 ? 41 : W::CLASS_ID + 1;
    const DbRefAnyC other(new d_Ref_AnyC(ObjectIdC(handle.get(), otherId, 1)));
    EXPECT_EQ(codeOf([&] { RefT wrong(other); }), 20005);

    this->begin();
    const RefT null;
    EXPECT_EQ(codeOf([&] { (void)null.operator->(); }), 20014);
    this->abort();
}

REGISTER_TYPED_TEST_SUITE_P(EntityRowTest, CreateCommitReopenAndOneWrapperPerObject, Errors);

template <class S>
class SortRowTest : public ::testing::Test {};
TYPED_TEST_SUITE_P(SortRowTest);

TYPED_TEST_P(SortRowTest, KindsAreClampedAndCopied) {
    using S = TypeParam;
    const int32_t count = S::KIND_COUNT;
    const struct {
        int32_t given, kept;
    } cases[] = {{count - 1, count - 1}, {count, 0}, {count + 1, 0}, {-1, -1}, {INT32_MIN, INT32_MIN}};
    for (const auto& c : cases) {
        S s(1u, c.given);
        EXPECT_EQ(static_cast<int32_t>(s.GetImpl()->getSortKind()), c.kept) << c.given;
        EXPECT_EQ(s.GetImpl()->getDirection(), 1u);
        S copy(s);
        EXPECT_EQ(static_cast<int32_t>(copy.GetImpl()->getSortKind()), c.kept);
        S assigned;
        assigned = s;
        EXPECT_EQ(static_cast<int32_t>(assigned.GetImpl()->getSortKind()), c.kept);
        EXPECT_EQ(assigned.GetImpl()->getDirection(), 1u);
        if constexpr (S::HAS_GETTERS) {
            EXPECT_EQ(s.getSortKind(), c.kept);
            EXPECT_EQ(s.getDirection(), 1u);
        }
        // The untyped copy keeps the direction only.
        DbAnySortCriterionC any(static_cast<const DbAnySortCriterionC&>(s));
        EXPECT_EQ(any.GetImpl()->getDirection(), 1u);
        EXPECT_EQ(any.GetImpl()->getSortKind(), 0u);
    }
    const S plain;
    EXPECT_EQ(plain.GetImpl()->getSortKind(), 0u);
    EXPECT_EQ(plain.GetImpl()->getDirection(), 0u);
    const S direction(1);
    EXPECT_EQ(direction.GetImpl()->getDirection(), 1u);

    // The object layer's criterion makes this wrapper through the registry.
    ensureApiWrappersRegistered();
    typename S::ImplT raw(0, 0);
    EXPECT_EQ(typeid(*raw.GetApiObject()), typeid(S));

    // A criterion over another implementation: 20003 naming the class's source.
    S wrong(static_cast<typename S::ImplT*>(nullptr));
    wrong.SetImpl(new AnySortCriterionC(0));
    EXPECT_EQ(sourceOf([&] { wrong.GetImpl(); }), S::SOURCE);
    EXPECT_EQ(sourceOf([&] { S copy(wrong); }), S::SOURCE);
    S target;
    EXPECT_EQ(sourceOf([&] { target = wrong; }), S::SOURCE);
    EXPECT_EQ(std::string(S::SOURCE).rfind("ODM_Db", 0), 0u);
}
REGISTER_TYPED_TEST_SUITE_P(SortRowTest, KindsAreClampedAndCopied);

}  // namespace rows
}  // namespace ODM::TEST
