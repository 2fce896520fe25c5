// The wrapper frame: references, object wrappers, the type dispatch and the registry.
#include <utility>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "ODM_DbFilterBase.h"

#include <memory>
#include <string>
#include <typeinfo>

#include "ApiFixture.h"
#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"
#include "ODM_DbFactory.h"
#include "ODM_DbRefs.h"
#include "ODM_GeodeticModels.h"
#include "ODM_SortCriterion.h"
#include "ODM_Transaction.h"
#include "ODM_d_Extent_EXP.h"
#include "ODM_FilterBase_EXP.h"
#include "testsupport/ODM_TestEntities.h"

namespace ODM {
// The test item plays row 2 (technical points, whose object-layer class is not built here).
template <>
struct EntityTraitsC<TEST::TestItemC> : EntityRowTraitsC<2> {};
}  // namespace ODM

namespace ODM::TEST {
namespace {

class DbItemC final : public DbEntityT<DbItemC, TestItemC> {
public:
    static constexpr const char* SOURCE = "ODM_DbItem";
    using DbEntityT::DbEntityT;
    DbItemC(const DbItemC&) = default;
};

class DbItemRefC final : public DbRefT<DbItemRefC, TestItemC, DbItemC> {
public:
    using DbRefT::DbRefT;
    using DbRefT::operator=;
    DbItemRefC() = default;
    DbItemRefC(const DbItemRefC&) = default;
    DbItemRefC& operator=(const DbItemRefC& other) {
        DbRefT::operator=(other);
        return *this;
    }
};

const std::string GET_IMPL_TEXT =
    "API-Wrapper-Class: in GetImpl(void)-Function: cannot 'dynamic_cast' from OO-Layer-Object";

// The text of the error a call raises ("" when it raises none).
std::string textOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DbErrorC& e) {
        return e.getText();
    }
    return {};
}

void expectGetImplError(const std::function<void()>& f, const std::string& source) {
    const std::string text = textOf(f);
    EXPECT_EQ(text.rfind("Got an unexpected null pointer.\n" + GET_IMPL_TEXT + "\nSource: " + source +
                             ", line ",
                         0),
              0u)
        << text;
}

using FrameTest = ApiJobFixture;

// ---------------------------------------------------------------------------------------
// Null references and wrappers without implementation

TEST_F(FrameTest, NullReferencesAnswerAsNull) {
    DbRefAnyC any;
    EXPECT_TRUE(any.is_null());
    EXPECT_EQ(any.getObjectKey(), 0u);
    EXPECT_FALSE(any.isResolvable());
    any.delete_object();  // nothing to delete, no transaction needed
    EXPECT_TRUE(any.is_null());

    DbRefAnyC fromNull(static_cast<DbObjectC*>(nullptr));
    EXPECT_TRUE(fromNull.is_null());
    DbItemC empty(static_cast<TestItemC*>(nullptr));
    DbRefAnyC fromEmpty(&empty);
    EXPECT_TRUE(fromEmpty.is_null());

    DbEllipsoidRefC typed(any);
    EXPECT_TRUE(typed.is_null());
    EXPECT_NE(typed.GetImpl(), nullptr);
    DbEllipsoidRefC fromNullWrapper(static_cast<DbEllipsoidC*>(nullptr));
    EXPECT_TRUE(fromNullWrapper.is_null());
}

// A reference wrapper answers the implementation it was made with directly; one put in its
// place is checked at every use, also when it lies where the first one lay.
TEST_F(FrameTest, AnImplementationPutInPlaceIsCheckedAtItsUse) {
    DbEllipsoidRefC typed;
    ASSERT_NE(typed.GetImpl(), nullptr);
    EXPECT_EQ(static_cast<API::ImplObjectC*>(typed.GetImpl()), typed.impl);
    EXPECT_EQ(typed.DbRefAnyC::GetImpl(), static_cast<d_Ref_AnyC*>(typed.GetImpl()));

    // Detached and freed: no implementation, the untyped access raises.
    API::ImplObjectC* first = typed.impl;
    first->DetachOwner();
    delete first;
    EXPECT_EQ(typed.GetImpl(), nullptr);
    expectGetImplError([&] { (void)typed.is_null(); }, "ODM_DbRefAny");

    // An untyped reference (often at the freed one's address) is no typed one.
    typed.SetImpl(new d_Ref_AnyC());
    EXPECT_EQ(typed.GetImpl(), nullptr);
    EXPECT_NE(typed.DbRefAnyC::GetImpl(), nullptr);
    EXPECT_TRUE(typed.is_null());

    // An implementation of no reference class raises 20003 at the untyped access.
    DbRefAnyC any;
    API::ImplObjectC* own = any.impl;
    own->DetachOwner();
    delete own;
    any.SetImpl(new API::ImplObjectC());
    expectGetImplError([&] { (void)any.is_null(); }, "ODM_DbRefAny");
    expectGetImplError([&] { (void)any.getObjectKey(); }, "ODM_DbRefAny");
}

// An iterator wrapper checks the implementation it keeps once; one put in its place is
// checked at its first use, also when it lies where the first one lay. downcast answers an
// object of exactly the class without a dynamic cast and any other through one.
TEST_F(FrameTest, AnIteratorWrapperChecksAnImplementationPutInPlace) {
    DbIterator_Ref_BaseC untyped;
    ASSERT_NE(untyped.GetImpl(), nullptr);
    EXPECT_EQ(static_cast<API::ImplObjectC*>(untyped.GetImpl()), untyped.impl);

    API::ImplObjectC* first = untyped.impl;
    first->DetachOwner();
    delete first;
    expectGetImplError([&] { (void)untyped.not_done(); }, "ODM_DbIterator_Ref_Base");
    untyped.SetImpl(new API::ImplObjectC());
    expectGetImplError([&] { (void)untyped.not_done(); }, "ODM_DbIterator_Ref_Base");

    API::ImplObjectC* second = untyped.impl;
    second->DetachOwner();
    delete second;
    auto* typed = new d_IteratorC<d_RefC<EllipsoidC>>();
    untyped.SetImpl(typed);
    EXPECT_EQ(untyped.GetImpl(), static_cast<d_Iterator_Ref_BaseC*>(typed));

    API::ImplObjectC* any = typed;
    EXPECT_EQ((downcast<d_IteratorC<d_RefC<EllipsoidC>>>(any)), typed);
    EXPECT_EQ(downcast<d_Iterator_Ref_BaseC>(any), static_cast<d_Iterator_Ref_BaseC*>(typed));
    EXPECT_EQ(downcast<d_TransactionC>(any), nullptr);
    EXPECT_EQ(downcast<d_TransactionC>(static_cast<API::ImplObjectC*>(nullptr)), nullptr);
}

TEST_F(FrameTest, DereferencingANullReferenceRaises20014) {
    DbEllipsoidRefC ref;
    EXPECT_EQ(codeOf([&] { (void)ref.operator->(); }), 20014);
    begin();
    EXPECT_EQ(codeOf([&] { (void)ref.operator->(); }), 20014);
    EXPECT_EQ(ref.GetImpl()->ptr(), nullptr);  // the object layer's ptr still answers null
}

TEST_F(FrameTest, GetImplErrorsCarryTheTextAndTheSourceOfTheirClass) {
    DbRefAnyC noRef(static_cast<d_Ref_AnyC*>(nullptr));
    expectGetImplError([&] { noRef.is_null(); }, "ODM_DbRefAny");
    expectGetImplError([&] { DbRefAnyC copy(noRef); }, "ODM_DbRefAny");

    // A typed reference's GetImpl is unchecked.
    DbEllipsoidRefC wrongRef(static_cast<d_RefC<EllipsoidC>*>(nullptr));
    wrongRef.SetImpl(new d_RefC<GeoidModelC>());
    EXPECT_EQ(wrongRef.GetImpl(), nullptr);

    // DbObjectC lets null pass; its operations raise.
    DbItemC noObject(static_cast<TestItemC*>(nullptr));
    EXPECT_EQ(noObject.DbObjectC::GetImpl(), nullptr);
    expectGetImplError([&] { noObject.getObjectKey(); }, "ODM_DbObject");
    expectGetImplError([&] { noObject.mark_modified(); }, "ODM_DbObject");
    expectGetImplError([&] { noObject.isSameDatabase(DbRefAnyC()); }, "ODM_DbObject");

    // A foreign implementation: the object root and the entity row name their own sources;
    // the destructor cannot raise and deletes it (LSan).
    DbObjectC foreign(new d_Ref_AnyC());
    expectGetImplError([&] { foreign.GetImpl(); }, "ODM_DbObject");
    DbEllipsoidC mismatched(static_cast<EllipsoidC*>(nullptr));
    mismatched.SetImpl(new GeoidModelC());
    expectGetImplError([&] { mismatched.GetImpl(); }, "ODM_DbEllipsoid");
    expectGetImplError([&] { DbEllipsoidC copy(mismatched); }, "ODM_DbEllipsoid");
    DbEllipsoidC target;
    expectGetImplError([&] { target = mismatched; }, "ODM_DbEllipsoid");
}

// ---------------------------------------------------------------------------------------
// Class checks

TEST_F(FrameTest, TypedReferencesCheckTheClassBothWays) {
    begin();
    DbGeoidModelC* geoid = DbGeoidModelC::create(database());
    DbRefAnyC any(geoid);
    EXPECT_EQ(codeOf([&] { DbEllipsoidRefC wrong(any); }), 20005);  // nothing leaks (LSan)
    DbGeoidModelRefC right(any);
    EXPECT_EQ(right.operator->(), geoid);

    auto* foreignObject = new TestItemC(5);  // an item of class 5 behind the row-2 wrapper
    DbItemC foreign(foreignObject);
    DbItemRefC item;
    EXPECT_EQ(codeOf([&] { item = &foreign; }), 20005);
    EXPECT_TRUE(item.is_null());
    DbItemC own(new TestItemC(2, 7));
    item = &own;
    EXPECT_FALSE(item.is_null());
    item = static_cast<DbItemC*>(nullptr);
    EXPECT_TRUE(item.is_null());
    abort();
}

// ---------------------------------------------------------------------------------------
// Identity and ownership

TEST_F(FrameTest, OneLoadedObjectHasOneWrapperThatCanBeDroppedAndMadeAgain) {
    begin();
    DbEllipsoidC* made = DbEllipsoidC::create(database());
    made->GetImpl()->setSemiMajorAxis(6378137.0);
    checkpoint();
    const DbEllipsoidRefC first(made);
    const DbEllipsoidRefC second(first);
    ASSERT_NE(first.getObjectKey(), 0u);
    EXPECT_EQ(first.operator->(), made);
    EXPECT_EQ(second.operator->(), made);
    commit();

    begin();
    DbEllipsoidC* loaded = first.operator->();
    EXPECT_EQ(second.operator->(), loaded);
    EXPECT_EQ(loaded->GetImpl()->getSemiMajorAxis(), 6378137.0);
    EllipsoidC* object = loaded->GetImpl();
    delete loaded;  // a persistent object only loses its wrapper
    DbEllipsoidC* again = second.operator->();
    EXPECT_EQ(again->GetImpl(), object);
    EXPECT_EQ(again->GetImpl()->getSemiMajorAxis(), 6378137.0);
    EXPECT_TRUE(first.isResolvable());
    commit();
}

TEST_F(FrameTest, TransientWrappersOwnTheirObjects) {
    const int live = TestItemC::s_iLive;
    auto* item = new DbItemC(new TestItemC(2, 3));
    std::unique_ptr<DbItemC> copy(item->clone());
    EXPECT_EQ(copy->GetImpl()->getValue(), 3);
    EXPECT_EQ(copy->getObjectKey(), 0u);
    EXPECT_NE(copy->GetImpl(), item->GetImpl());
    EXPECT_EQ(TestItemC::s_iLive, live + 2);
    delete item;
    EXPECT_EQ(TestItemC::s_iLive, live + 1);
    DbObjectC::destroy(copy.release());
    EXPECT_EQ(TestItemC::s_iLive, live);

    // Assignment copies values, never the identity; self-assignment does nothing.
    DbEllipsoidC a, b;
    a.GetImpl()->setSemiMajorAxis(1.0);
    b = a;
    EXPECT_EQ(b.GetImpl()->getSemiMajorAxis(), 1.0);
    EXPECT_NE(b.GetImpl(), a.GetImpl());
    b = std::as_const(b);  // assigned to itself on purpose: that it changes nothing is the point
}

TEST_F(FrameTest, DestroyDeletesAPersistentObjectFromTheDatabase) {
    begin();
    DbEllipsoidC* made = DbEllipsoidC::create(database());
    checkpoint();
    DbEllipsoidRefC ref(made);
    commit();
    begin();
    DbObjectC::destroy(ref.operator->());
    commit();
    begin();
    EXPECT_FALSE(ref.isResolvable());
    EXPECT_EQ(codeOf([&] { (void)ref.operator->(); }), 30002);
    commit();
}

TEST_F(FrameTest, DeleteObjectThroughAnUntypedReference) {
    begin();
    DbEllipsoidC* made = DbEllipsoidC::create(database());
    checkpoint();
    DbRefAnyC ref(made);
    const uint32_t key = ref.getObjectKey();
    commit();
    begin();
    ref.delete_object();
    EXPECT_TRUE(ref.is_null());
    commit();
    EXPECT_EQ(TestBackendC::instance().findDatabase("mem", JOB)->records[12].count(key), 0u);
}

// ---------------------------------------------------------------------------------------
// Transactions and databases

TEST_F(FrameTest, CreateAndChangesNeedATransaction) {
    EXPECT_EQ(codeOf([&] { DbEllipsoidC::create(database()); }), 20047);
    DbEllipsoidC source;
    EXPECT_EQ(codeOf([&] { DbEllipsoidC::create(database(), source); }), 20047);

    begin();
    DbEllipsoidC* made = DbEllipsoidC::create(database(), source);
    checkpoint();
    DbEllipsoidRefC ref(made);
    commit();
    EXPECT_EQ(codeOf([&] { (void)ref.operator->(); }), 20047);

    // A stored object held outside any transaction cannot be marked.
    DbHandleHoldC handle(database().getDbHandle(), true);
    auto* stored = new EllipsoidC(ObjectIdC(handle.get(), 12, ref.getObjectKey()), u"E", 1.0, 0.0,
                                  0.0, 0);
    auto* wrapper = new DbEllipsoidC(stored);
    EXPECT_EQ(codeOf([&] { wrapper->mark_modified(); }), 20047);
    delete wrapper;  // persistent: only the link is cut
    EXPECT_EQ(stored->owner, nullptr);
    d_ObjectC::destroy(stored);
}

TEST_F(FrameTest, CreateFromABrokenSourceLeavesNothingPending) {
    begin();
    DbEllipsoidC broken(static_cast<EllipsoidC*>(nullptr));
    expectGetImplError([&] { DbEllipsoidC::create(database(), broken); }, "ODM_DbEllipsoid");
    // The next allocation is unaffected and the commit writes one object only.
    DbEllipsoidC::create(database());
    commit();
    EXPECT_EQ(TestBackendC::instance().recordCount("mem", JOB, 12), 1u);
}

TEST_F(FrameTest, CreateOnAClosedDatabaseRaises30018) {
    database().close();
    begin();
    EXPECT_EQ(codeOf([&] { DbEllipsoidC::create(database()); }), 30018);
    abort();
}

TEST_F(FrameTest, IsSameDatabase) {
    TestDbC other("OTHER");
    begin();
    DbEllipsoidC* here = DbEllipsoidC::create(database());
    DbEllipsoidC* there = DbEllipsoidC::create(*other.database);
    checkpoint();
    EXPECT_TRUE(here->isSameDatabase(DbRefAnyC(here)));
    EXPECT_FALSE(here->isSameDatabase(DbRefAnyC(there)));
    EXPECT_TRUE(here->isSameDatabase(DbRefAnyC()));
    DbEllipsoidC transient;
    EXPECT_TRUE(transient.isSameDatabase(DbRefAnyC(there)));
    EXPECT_NE(here->getObjectKey(), 0u);
    EXPECT_EQ(transient.getObjectKey(), 0u);
    abort();
}

TEST_F(FrameTest, ReferencesOutliveTheirTransactionAndDatabase) {
    auto ref = std::make_unique<DbEllipsoidRefC>();
    auto any = std::make_unique<DbRefAnyC>();
    begin();
    DbEllipsoidC* made = DbEllipsoidC::create(database());
    checkpoint();
    *ref = made;
    *any = DbRefAnyC(made);
    commit();
    dropDatabase();
    // The handle record lives until the last id goes (ASan).
    EXPECT_NE(ref->getObjectKey(), 0u);
    EXPECT_FALSE(any->is_null());
    DbEllipsoidRefC copy(*ref);
    ref.reset();
    any.reset();
    EXPECT_NE(copy.getObjectKey(), 0u);
}

// ---------------------------------------------------------------------------------------
// Type dispatch and registry

// Whether the API registers a factory of this kind and id (the dispatch table restricted to
// the classes whose wrappers exist).
bool expectedFactory(WrapperKindT kind, uint32_t id) {
    switch (kind) {
    case WrapperKindT::REFERENCE:
        return id >= 1 && id <= 42;
    case WrapperKindT::ENTITY:
        return id >= 1 && id <= 42;
    case WrapperKindT::SORT_CRITERION:
        return id >= 1 && id <= 42 && entityRow(id).sortKinds > 0;
    case WrapperKindT::FILTER:
        return id >= 1 && id <= 13;  // the technical-point kinds; the others have ids above 43
    case WrapperKindT::FILTER_LIST:
        return std::find(std::begin(g_aApiFilterIds), std::end(g_aApiFilterIds), id) != std::end(g_aApiFilterIds);
    case WrapperKindT::ITERATOR:
        return id >= 2 && id <= 42 && id != 4;
    case WrapperKindT::EXTENT:
        return id >= 2 && id <= 42 && id != 4 && id != 34;
    case WrapperKindT::CORE:
        return id == WRAP_CONNECTION || id == WRAP_DATABASE || id == WRAP_DATABASE_INFO || id == WRAP_DATABASE_EVENT ||
               id == WRAP_TRANSACTION || id == WRAP_REF_ANY || id == WRAP_VARIANT || id == WRAP_GENERIC_RESULT ||
               (id >= prjParamWrapperId(0) && id <= prjParamWrapperId(12)) ||
               (id >= trfParamWrapperId(0) && id <= trfParamWrapperId(6)) ||
               id == WRAP_TRANSFORMATION_CONTROL_POINT || id == WRAP_CONTROL_POINT_PAIR_SET ||
               id == WRAP_CODE_INSTANCE_SET || id == WRAP_CODE_ATTRIBUTE_DESCRIPTOR_SET ||
               id == WRAP_CODE_ATTRIBUTE_INSTANCE_SET || id == WRAP_POINT_RESULT_SET ||
               id == WRAP_FEATURE_RESULT_SET || id == WRAP_FEATURE_RELATION_SET || id == WRAP_OTS_MEASUREMENT_SET ||
               id == WRAP_ALL_ITERATOR || id == WRAP_JOB_IMPORT_MEMENTO ||
               id == WRAP_JOB_FILE_ENUMERATOR || id == WRAP_FILE_INFO;
    default:
        return false;  // collection wrappers come with their own parts
    }
}

TEST(DispatchTest, TheRegistryHoldsExactlyTheBuiltCells) {
    ensureApiWrappersRegistered();
    for (uint32_t k = 0; k < static_cast<uint32_t>(WrapperKindT::COUNT); ++k) {
        const auto kind = static_cast<WrapperKindT>(k);
        for (uint32_t id = 0; id <= 43; ++id)
            EXPECT_EQ(findWrapperFactory(kind, id) != nullptr, expectedFactory(kind, id))
                << "kind " << k << " id " << id;
    }
    EXPECT_EQ(findWrapperFactory(WrapperKindT::EXTENT, 34), nullptr);
    for (uint32_t id : {1201u, 1202u, 1203u, 1204u, 1205u, 1206u, 1207u, 1301u, 1401u, 1402u, 1403u})
        EXPECT_NE(findWrapperFactory(WrapperKindT::FILTER, id), nullptr) << id;
    // The feature application kind's filter hands out the wrapper that made it.
    for (uint32_t id : {1208u, 1404u}) EXPECT_EQ(findWrapperFactory(WrapperKindT::FILTER, id), nullptr) << id;
}

TEST(DispatchTest, FactoriesAnswerNullOutsideTheirIds) {
    ensureApiWrappersRegistered();
    d_Ref_AnyC ref;
    EXPECT_EQ(createRefWrapper(0, &ref), nullptr);
    EXPECT_EQ(createRefWrapper(43, &ref), nullptr);
    EXPECT_EQ(createExtentWrapper(1, nullptr), nullptr);
    EXPECT_EQ(createExtentWrapper(4, nullptr), nullptr);
    EXPECT_EQ(createFilterListWrapper(6, nullptr), nullptr);
    EXPECT_EQ(createRefWrapperByType(typeid(d_Ref_AnyC), &ref), nullptr);
    EXPECT_EQ(createRefWrapperByType(typeid(int), &ref), nullptr);
    // An untyped reference makes its own untyped wrapper.
    auto* own = dynamic_cast<DbRefAnyC*>(ref.GetApiObject());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetImpl(), &ref);
}

template <class W>
void expectRefDispatch(uint32_t id) {
    auto* ref = new typename W::RefT();
    API::BaseC* made = createRefWrapperByType(typeid(*ref), ref);
    ASSERT_NE(made, nullptr) << id;
    {  // the object is taken first, so that typeid evaluates no call
        const auto& held = *made;
        EXPECT_EQ(typeid(held), typeid(W)) << id;
    }
    EXPECT_EQ(made->impl, ref);
    EXPECT_EQ(ref->owner, made);
    EXPECT_EQ(classIdOfRefType(typeid(*ref)), id);
    EXPECT_EQ(static_cast<W*>(made)->GetImpl(), ref);
    delete made;  // takes the reference along (LSan)

    // The object layer's reference makes its wrapper through the registry, once.
    typename W::RefT held;
    API::BaseC* first = held.GetApiObject();
    {  // the object is taken first, so that typeid evaluates no call
        const auto& held = *first;
        EXPECT_EQ(typeid(held), typeid(W));
    }
    EXPECT_EQ(held.GetApiObject(), first);
}

TEST(DispatchTest, EveryTypedReferenceMapsToItsWrapper) {
    ensureApiWrappersRegistered();
#define ODM_TEST_REF(id, stem, source, ptr, kinds, sort) expectRefDispatch<Db##stem##RefC>(id);
    ODM_API_ENTITY_TABLE(ODM_TEST_REF)
#undef ODM_TEST_REF
}

TEST(DispatchTest, RegistrationSurvivesAClearedRegistry) {
    clearWrapperFactories();
    registerApiWrappers();
    EXPECT_NE(findWrapperFactory(WrapperKindT::REFERENCE, 42), nullptr);
    EXPECT_NE(findWrapperFactory(WrapperKindT::ENTITY, 12), nullptr);
}

}  // namespace
}  // namespace ODM::TEST
