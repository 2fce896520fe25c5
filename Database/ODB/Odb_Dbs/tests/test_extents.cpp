// Storage extents and iterators of the extent rows on real job files: objects committed
// through the object layer, walked in every sort kind and both directions against a model,
// counted, found, cloned, and the errors of a missing transaction and a closed project.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_GeodeticModels.h"
#include "ODM_Images.h"
#include "ODM_Parameters.h"
#include "ODM_Projection.h"
#include "ODM_Stations.h"
#include "ODM_Transformations.h"
#include "ODM_KS7ExtentTable.h"
#include "ODM_KS7FilterWrapper.h"
#include "ODM_Transaction.h"
#include "ODM_d_Extent_EXP.h"
#include "dbs_fixture.h"
#include "extent_support.h"
#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"

using namespace ODM;

namespace {

using RawCriterionC = extent_test::KindC;
using extent_test::TryLockAtC;
using extent_test::walk;

// One stored object of a model: its key and its name as UTF-8.
struct StoredT {
    uint32_t key;
    std::string name;
};

// The geodetic rows: how to make the n-th object and how it is named.
struct ModelRowT {
    uint32_t classId;
    std::function<d_ObjectC*(d_DatabaseC*, const char16_t*)> make;
    int count = 7;  // a job holds one transformation set
};

std::u16string nameOf(int i) {
    // Names out of key order; mixed case and a multi-byte character.
    static const char16_t* names[] = {u"Mike", u"alpha", u"Zulu", u"\u00c4rger", u"bravo", u"Echo", u"a"};
    return names[i % 7];
}
std::string utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

const ModelRowT kRows[] = {
    {12, [](d_DatabaseC* db, const char16_t* n) -> d_ObjectC* { return new (db) EllipsoidC(n, 6378137.0, 0.003, 0, 0); }},
    {13, [](d_DatabaseC* db, const char16_t* n) -> d_ObjectC* { return new (db) GeoidModelC(n, "g.ggf", 2, 0, 0); }},
    {14, [](d_DatabaseC* db, const char16_t* n) -> d_ObjectC* {
         return new (db) LGRMModelC(n, "l.lgr", "o.lgr", 1, 0);
     }},
    {16, [](d_DatabaseC* db, const char16_t* n) -> d_ObjectC* { return new (db) TransformationC(n, 0.0, 0, nullptr); }},
    {17, [](d_DatabaseC* db, const char16_t* n) -> d_ObjectC* {
         return new (db) TransformationSetC(1, n, 0, 0, 0.0, 0);
     }, 1},
    {18, [](d_DatabaseC* db, const char16_t* n) -> d_ObjectC* { return new (db) ProjectionC(n, 0.0, 0, nullptr); }},
    {26, [](d_DatabaseC* db, const char16_t* n) -> d_ObjectC* {
         auto* p = new (db) ImgPanoramaC();
         p->setImgPanoramaId(n);
         return p;
     }},
    {42, [](d_DatabaseC* db, const char16_t* n) -> d_ObjectC* {
         auto* a = new (db) JobAttachmentC();
         a->setName(n);
         a->setText("file.txt");
         return a;
     }},
};

class ExtentRowsTest : public extent_test::JobTest {
protected:
    void SetUp() override { openNewJob("Ext"); }
    void TearDown() override {
        t.reset();
        db.reset();
    }
    // Commits count objects of the row; answers them in key order.
    std::vector<StoredT> store(const ModelRowT& row, int count) {
        std::vector<d_ObjectC*> made;
        {
            d_TransactionC tx;
            tx.begin();
            for (int i = 0; i < count; ++i) made.push_back(row.make(db.get(), nameOf(i).c_str()));
            tx.checkpoint();
            std::vector<StoredT> stored;
            for (int i = 0; i < count; ++i) stored.push_back({made[i]->peekOid().getKey(), utf8(nameOf(i))});
            tx.commit();
            std::sort(stored.begin(), stored.end(), [](auto& a, auto& b) { return a.key < b.key; });
            return stored;
        }
    }
    void begin() {
        t = std::make_unique<d_TransactionC>();
        t->begin();
    }
    std::unique_ptr<ExtentImplI> extentOf(uint32_t classId) { return extent(classId); }
    std::unique_ptr<d_TransactionC> t;
};

// The model's order for a sort kind: names for kind 1 (byte order of the UTF-8 text, the
// table layer's comparison of name keys), keys for every other kind.
std::vector<uint32_t> modelOrder(std::vector<StoredT> s, uint32_t kind, uint32_t direction) {
    if (kind == 1) std::stable_sort(s.begin(), s.end(), [](auto& a, auto& b) { return a.name < b.name; });
    std::vector<uint32_t> keys;
    for (auto& e : s) keys.push_back(e.key);
    if (direction == 1) std::reverse(keys.begin(), keys.end());
    return keys;
}

TEST_F(ExtentRowsTest, EveryRowWalksEverySortKindInBothDirectionsLikeTheModel) {
    for (const ModelRowT& row : kRows) {
        SCOPED_TRACE(row.classId);
        const auto stored = store(row, row.count);
        begin();
        auto extent = extentOf(row.classId);
        ASSERT_NE(nullptr, extent);
        EXPECT_EQ(uint32_t(row.count), extent->cardinality());
        EXPECT_FALSE(extent->is_empty());
        for (uint32_t kind : {0u, 1u, 2u, 7u, 0xFFFFFFFFu}) {
            for (uint32_t direction : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << "kind " << kind << " direction " << direction);
                RawCriterionC c(direction, kind);
                const auto expected = modelOrder(stored, kind, direction);
                IteratorImplI* impl = nullptr;
                extent->select(&c, &impl);
                EXPECT_EQ(expected, walk(impl));
                // A filter has no effect on these rows.
                impl = nullptr;
                extent->select(nullptr, &c, &impl, nullptr);
                EXPECT_EQ(expected, walk(impl));
                EXPECT_EQ(uint32_t(row.count), extent->count(nullptr, &c, nullptr));
                EXPECT_EQ(expected.front(), extent->select_element(nullptr, &c, nullptr).peekOid().getKey());
                EXPECT_TRUE(extent->exists_element(nullptr, &c, nullptr));
            }
        }
        t->commit();
    }
}

TEST_F(ExtentRowsTest, FindPositionsOnTheObjectByKeyAndByNameAndAFalseAnswerLeavesTheIterator) {
    const auto stored = store(kRows[0], 7);
    begin();
    auto extent = extentOf(12);
    for (uint32_t kind : {0u, 1u}) {
        RawCriterionC c(0, kind);
        const auto order = modelOrder(stored, kind, 0);
        for (int mode : {1, 6}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " mode " << mode);
            IteratorImplI* raw = nullptr;
            extent->select(&c, &raw);
            std::unique_ptr<IteratorImplI> impl(raw);
            const uint32_t target = order[3];
            d_RefC<EllipsoidC> object(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 12, target)));
            ASSERT_NE(nullptr, object.ptr());
            ASSERT_TRUE(extent->find(impl.get(), object.ptr(), &c, mode));
            // The walk goes on in the order from the found element.
            EXPECT_EQ(std::vector<uint32_t>(order.begin() + 3, order.end()), walk(impl.release()));
        }
    }
    // An object the job does not hold: false, and the caller's iterator stays (the object
    // layer finds on a clone).
    d_ExtentC<EllipsoidC> objectExtent(db.get(), false);
    d_IteratorC<d_RefC<EllipsoidC>> iterator;
    SortCriterionC<EllipsoidC> byName(0, 1);
    objectExtent.select(&byName, iterator);
    iterator.advance();
    const uint32_t before = iterator.get_element().peekOid().getKey();
    EllipsoidC absent(ObjectIdC(db->peekDbHandle(), 12, 999), u"absent", 1, 0, 0, 0);
    EXPECT_FALSE(objectExtent.find(iterator, &absent, &byName, 1));
    EXPECT_EQ(before, iterator.get_element().peekOid().getKey());
    SortCriterionC<EllipsoidC> byKey(0, 0);
    EXPECT_FALSE(objectExtent.find(iterator, &absent, &byKey, 6));
    EXPECT_EQ(before, iterator.get_element().peekOid().getKey());
    t->commit();
}

TEST_F(ExtentRowsTest, AnEmptyJobCountsZeroAndItsIteratorsAreDone) {
    begin();
    for (const ModelRowT& row : kRows) {
        auto extent = extentOf(row.classId);
        EXPECT_EQ(0u, extent->cardinality());
        EXPECT_TRUE(extent->is_empty());
        EXPECT_EQ(0u, extent->count(nullptr, nullptr, nullptr));
        EXPECT_TRUE(extent->select_element(nullptr, nullptr, nullptr).peekOid().isNull());
        EXPECT_FALSE(extent->exists_element(nullptr, nullptr, nullptr));
        RawCriterionC backward(1, 1);
        IteratorImplI* impl = nullptr;
        extent->select(&backward, &impl);
        ASSERT_NE(nullptr, impl);
        EXPECT_FALSE(impl->not_done());
        d_Ref_AnyC untouched(ObjectIdC(db->peekDbHandle(), row.classId, 77));
        impl->get_element(untouched);
        EXPECT_EQ(77u, untouched.peekOid().getKey());
        delete impl;
    }
    t->commit();
}

TEST_F(ExtentRowsTest, OutsideATransactionEveryOperationRaises20047AndTheExtentStillWorks) {
    store(kRows[1], 3);
    begin();
    auto extent = extentOf(13);
    IteratorImplI* raw = nullptr;
    extent->select(nullptr, &raw);
    std::unique_ptr<IteratorImplI> impl(raw);
    t->commit();
    EXPECT_DB_ERROR(20047, extent->cardinality());
    EXPECT_DB_ERROR(20047, extent->count(nullptr, nullptr, nullptr));
    EXPECT_DB_ERROR(20047, extent->select_element(nullptr, nullptr, nullptr));
    EXPECT_DB_ERROR(20047, extent->exists_element(nullptr, nullptr, nullptr));
    EXPECT_DB_ERROR(20047, impl->advance());
    EXPECT_DB_ERROR(20047, impl->reset(0));
    IteratorImplI* none = nullptr;
    EXPECT_DB_ERROR(20047, extent->select(nullptr, &none));
    EXPECT_EQ(nullptr, none);
    begin();
    EXPECT_EQ(3u, extent->cardinality());
    impl->reset(0);
    EXPECT_EQ(3u, walk(impl.release()).size());
    t->commit();
}

TEST_F(ExtentRowsTest, ClonesWalkIndependentlyAndAReachedElementResolvesAfterItsRecordIsDeleted) {
    const auto stored = store(kRows[2], 5);
    begin();
    auto extent = extentOf(14);
    std::unique_ptr<ExtentImplI> copy(extent->clone());
    IteratorImplI* raw = nullptr;
    copy->select(nullptr, &raw);
    std::unique_ptr<IteratorImplI> impl(raw);
    impl->advance();
    std::unique_ptr<IteratorImplI> twin(impl->clone());
    impl->advance();
    d_Ref_AnyC a, b;
    impl->get_element(a);
    twin->get_element(b);
    EXPECT_EQ(stored[2].key, a.peekOid().getKey());
    EXPECT_EQ(stored[1].key, b.peekOid().getKey());
    EXPECT_EQ(4u, walk(twin.release()).size());  // 1..4 from the clone's own position
    // The record goes from the store; the reached element still loads from the record cache.
    KS7_LGRMMODEL record{};
    record.key = stored[2].key;
    auto* storage = dynamic_cast<KS7StorageC*>(db->getStorage());
    ASSERT_EQ(0u, KS7_DelByKeyRecord(40, static_cast<uint16_t>(storage->getProjectHandle()), &record));
    std::unique_ptr<d_ObjectC> loaded(storage->createClassMapper(14)->Find(a.peekOid()));
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(u"Zulu", std::u16string(static_cast<LGRMModelC*>(loaded.get())->getName()));
    EXPECT_LE(storage->getCache().count(), KS7StorageCacheC::CAPACITY);
    t->abort();
}

TEST_F(ExtentRowsTest, AStoreErrorCarriesTheRowsTextAndCountReraisesItsCode) {
    store(kRows[0], 2);
    begin();
    auto extent = extentOf(12);
    auto* storage = dynamic_cast<KS7StorageC*>(db->getStorage());
    const auto handle = static_cast<uint16_t>(storage->getProjectHandle());
    ASSERT_EQ(0, KS7_Close(handle));  // closed under the storage
    const DbErrorC card = dbs_test::errorOf([&] { extent->cardinality(); });
    EXPECT_NE(std::string::npos, std::string(card.what()).find(": Call to KS7_GetNumRec() failed!"));
    RawCriterionC c(0, 1);
    IteratorImplI* impl = nullptr;
    const DbErrorC open = dbs_test::errorOf([&] { extent->select(&c, &impl); });
    EXPECT_NE(std::string::npos, std::string(open.what()).find("KS7EllipsoidExtentImplC::selectIndex\n"));
    EXPECT_EQ(nullptr, impl);
    EXPECT_EQ(open.getCode(), dbs_test::errorOf([&] { extent->count(nullptr, &c, nullptr); }).getCode());
    EXPECT_EQ(open.getCode(), dbs_test::errorOf([&] { extent->select_element(nullptr, &c, nullptr); }).getCode());
    t->abort();
}

TEST_F(ExtentRowsTest, ATakableTryLockEndsAWaitingScanWithoutError) {
    // The try-lock is asked only when the store answers 3368; the geodetic rows never do, so
    // an iterator with a lock that is always free still walks every record.
    store(kRows[0], 3);
    begin();
    auto extent = extentOf(12);
    TryLockAtC lock(1);
    IteratorImplI* impl = nullptr;
    extent->select(nullptr, nullptr, &impl, &lock);
    EXPECT_EQ(3u, walk(impl).size());
    EXPECT_EQ(0, lock.calls);
    t->commit();
}

// A test-only row: the ellipsoid tested on each loaded object with the whole filter (the
// generic filtered implementation of the frame).
struct RestEllipsoidRowC : KS7EllipsoidRowC {
    static constexpr KS7FilterUseT FILTERS = KS7FilterUseT::REST;
};

// Passes ellipsoids whose name begins with one of the letters; counts its tests.
class InitialFilterC : public AnyFilterC {
public:
    explicit InitialFilterC(std::string initials, int* tests) : m_initials(std::move(initials)), m_tests(tests) {}
    bool meets_condition(const d_ObjectC* object) const override {
        ++*m_tests;
        const char16_t first = static_cast<const EllipsoidC*>(object)->getName()[0];
        return m_initials.find(static_cast<char>(first)) != std::string::npos;
    }
    AnyFilterC* clone() const override { return new InitialFilterC(*this); }

private:
    std::string m_initials;
    int* m_tests;
};

TEST_F(ExtentRowsTest, TheRestListIsTestedOnEachLoadedObjectInBothDirectionsAndInFind) {
    const auto stored = store(kRows[0], 7);  // Mike alpha Zulu Arger bravo Echo a
    begin();
    auto* storage = dynamic_cast<KS7StorageC*>(db->getStorage());
    KS7ExtentImplT<RestEllipsoidRowC> extent(db->peekDbHandle(), static_cast<uint16_t>(storage->getProjectHandle()));
    int tests = 0;
    InitialFilterC filter("aZ", &tests);
    std::vector<StoredT> passing;
    for (const auto& e : stored)
        if (e.name[0] == 'a' || e.name[0] == 'Z') passing.push_back(e);
    for (uint32_t kind : {0u, 1u}) {
        for (uint32_t direction : {0u, 1u}) {
            RawCriterionC c(direction, kind);
            IteratorImplI* impl = nullptr;
            tests = 0;
            extent.select(&filter, &c, &impl, nullptr);
            EXPECT_EQ(modelOrder(passing, kind, direction), walk(impl));
            EXPECT_EQ(7, tests);  // every record loaded and tested once
            EXPECT_EQ(3u, extent.count(&filter, &c, nullptr));
        }
    }
    // Find by name: the failing first hit is passed over only within the same key, so a
    // name that does not pass answers false; a passing one is found.
    RawCriterionC byName(0, 1);
    IteratorImplI* raw = nullptr;
    extent.select(&filter, &byName, &raw, nullptr);
    std::unique_ptr<IteratorImplI> impl(raw);
    EllipsoidC mike(ObjectIdC(db->peekDbHandle(), 12, stored[0].key), u"Mike", 1, 0, 0, 0);
    EXPECT_FALSE(extent.find(impl.get(), &mike, &byName, 1));
    EllipsoidC zulu(ObjectIdC(db->peekDbHandle(), 12, stored[2].key), u"Zulu", 1, 0, 0, 0);
    EXPECT_TRUE(extent.find(impl.get(), &zulu, &byName, 6));
    d_Ref_AnyC at;
    impl->get_element(at);
    EXPECT_EQ(stored[2].key, at.peekOid().getKey());
    // A clone carries its own copy of the rest list.
    std::unique_ptr<IteratorImplI> twin(impl->clone());
    impl.reset();
    twin->advance();  // byte order: "Zulu" < "a"
    twin->get_element(at);
    EXPECT_EQ(stored[6].key, at.peekOid().getKey());
    t->commit();
}

// Projections are tested on each loaded object with their own filters.
TEST_F(ExtentRowsTest, AProjectionStatusFilterKeepsTheProjectionsWithTheRequiredBitsAndNoExcludedOne) {
    std::vector<uint32_t> keys;
    {
        d_TransactionC tx;
        tx.begin();
        std::vector<ProjectionC*> made;
        for (int i = 0; i < 7; ++i)
            made.push_back(new (db.get()) ProjectionC(nameOf(i).c_str(), 0.0, uint32_t(i % 4), nullptr));
        tx.checkpoint();
        for (int i = 0; i < 7; ++i)
            if ((i % 4 & 1) && !(i % 4 & 2)) keys.push_back(made[i]->peekOid().getKey());
        tx.commit();
    }
    std::sort(keys.begin(), keys.end());
    begin();
    auto extent = extentOf(18);
    PrjStatusFilterC required1excluded2(0x1, 0x2);
    RawCriterionC byKey(0, 0);
    IteratorImplI* impl = nullptr;
    extent->select(&required1excluded2, &byKey, &impl, nullptr);
    EXPECT_EQ(keys, walk(impl));
    PrjStatusFilterC none(0x8, 0);
    EXPECT_FALSE(extent->exists_element(&none, &byKey, nullptr));
    t->commit();
}

// Transformations against a model predicate: status (all required bits, no excluded one),
// kind lists in both modes (an empty list passes nothing in mode 0 and everything else
// otherwise), and a list of both; by key and by name, both directions, order and count.
TEST_F(ExtentRowsTest, TransformationFiltersSelectLikeTheModelInEveryOrder) {
    struct ModelT {
        uint32_t key;
        std::string name;
        uint32_t status, kind;
        std::u16string wide;
    };
    std::vector<ModelT> model;
    {
        d_TransactionC tx;
        tx.begin();
        std::vector<TransformationC*> made;
        const Helmert3dTrfParamC helmert3d;
        const Helmert2dTrfParamC helmert2d;
        const Affine2dTrfParamC affine2d;
        const TransformationParamC* params[] = {nullptr, &helmert3d, &helmert2d, &affine2d};
        for (int i = 0; i < 14; ++i) {
            const std::u16string name = nameOf(i) + char16_t(u'0' + i % 10);
            made.push_back(new (db.get()) TransformationC(name.c_str(), 0.0, uint32_t(i % 4), params[i % 3 == 2 ? 3 : i % 3]));
        }
        tx.checkpoint();
        for (auto* m : made)
            model.push_back({m->peekOid().getKey(), utf8(m->getName()), m->getStatus(), m->getTransformationKind(),
                             m->getName()});
        tx.commit();
    }
    auto kinds = [](std::vector<uint32_t> list, uint8_t mode) {
        auto* f = new TrfKindFilterC();
        for (uint32_t k : list) f->addKind(k);
        f->setMode(mode);
        return std::unique_ptr<AnyFilterC>(f);
    };
    auto inList = [](const std::vector<uint32_t>& list, uint32_t kind, uint8_t mode) {
        const bool found = std::find(list.begin(), list.end(), kind) != list.end();
        return mode == 0 ? found : !found;
    };
    struct CaseT {
        const char* what;
        std::function<std::unique_ptr<AnyFilterC>()> filter;
        std::function<bool(const ModelT&)> passes;
    };
    const std::vector<CaseT> cases = {
        {"status 1 not 2", [] { return std::unique_ptr<AnyFilterC>(new TrfStatusFilterC(0x1, 0x2)); },
         [](const ModelT& m) { return (m.status & 1) && !(m.status & 2); }},
        {"status none", [] { return std::unique_ptr<AnyFilterC>(new TrfStatusFilterC(0, 0)); },
         [](const ModelT&) { return true; }},
        {"kinds 1 3 keep", [&] { return kinds({1, 3}, 0); }, [&](const ModelT& m) { return inList({1, 3}, m.kind, 0); }},
        {"kinds 1 3 drop", [&] { return kinds({1, 3}, 1); }, [&](const ModelT& m) { return inList({1, 3}, m.kind, 1); }},
        {"no kinds keep", [&] { return kinds({}, 0); }, [](const ModelT&) { return false; }},
        {"no kinds drop", [&] { return kinds({}, 1); }, [](const ModelT&) { return true; }},
        {"list", [&] {
             auto* list = new EntityFilterListC<TransformationC>();
             TrfStatusFilterC status(0x2, 0);
             TrfKindFilterC kind(0, 1);
             list->appendFilter(&status);
             list->appendFilter(&kind);
             return std::unique_ptr<AnyFilterC>(list);
         },
         [](const ModelT& m) { return (m.status & 2) && m.kind != 0; }},
        {"empty list", [] { return std::unique_ptr<AnyFilterC>(new EntityFilterListC<TransformationC>()); },
         [](const ModelT&) { return true; }},
    };
    begin();
    auto extent = extentOf(16);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<StoredT> passing;
        for (const auto& m : model)
            if (c.passes(m)) passing.push_back({m.key, m.name});
        std::sort(passing.begin(), passing.end(), [](auto& a, auto& b) { return a.key < b.key; });
        const auto filter = c.filter();
        for (uint32_t kind : {0u, 1u}) {
            for (uint32_t direction : {0u, 1u}) {
                RawCriterionC order(direction, kind);
                IteratorImplI* impl = nullptr;
                extent->select(filter.get(), &order, &impl, nullptr);
                EXPECT_EQ(modelOrder(passing, kind, direction), walk(impl)) << kind << direction;
                EXPECT_EQ(passing.size(), extent->count(filter.get(), &order, nullptr));
            }
        }
    }
    // A filtered find on the name key: false for a name whose record does not pass, true
    // (and standing on it) for one that does.
    TrfStatusFilterC status(0x1, 0x2);
    RawCriterionC byName(0, 1);
    IteratorImplI* raw = nullptr;
    extent->select(&status, &byName, &raw, nullptr);
    std::unique_ptr<IteratorImplI> impl(raw);
    for (const auto& m : model) {
        TransformationC probe(ObjectIdC(db->peekDbHandle(), 16, m.key), m.wide.c_str(), 0.0, m.status, nullptr);
        const bool passes = (m.status & 1) && !(m.status & 2);
        EXPECT_EQ(passes, extent->find(impl.get(), &probe, &byName, 1)) << m.name;
        if (!passes) continue;
        d_Ref_AnyC at;
        impl->get_element(at);
        EXPECT_EQ(m.key, at.peekOid().getKey());
    }
    t->commit();
}

// The try-lock of a filtered walk is asked on the 9th, 19th ... record that fails: one that
// can be taken there ends the scan, one that cannot (or none) lets it run to the end.
TEST_F(ExtentRowsTest, AFilteredProjectionWalkAsksTheTryLockOnTheNinthRecord) {
    {
        d_TransactionC tx;
        tx.begin();
        for (int i = 0; i < 25; ++i) {
            const std::u16string name = u"P" + std::u16string(1, char16_t(u'A' + i));  // names are unique
            new (db.get()) ProjectionC(name.c_str(), 0.0, 0, nullptr);
        }
        tx.commit();
    }
    begin();
    auto extent = extentOf(18);
    PrjStatusFilterC none(0x8, 0);  // no projection passes
    RawCriterionC byKey(0, 0);
    const struct {
        int takeAt;  // 0: no lock
        int calls;
    } rows[] = {{1, 1}, {2, 2}, {100, 2}, {0, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.takeAt);
        TryLockAtC lock(r.takeAt);
        IteratorImplI* impl = nullptr;
        extent->select(&none, &byKey, &impl, r.takeAt ? &lock : nullptr);
        EXPECT_TRUE(walk(impl).empty());
        EXPECT_EQ(r.calls, lock.calls);
    }
    t->commit();
}

// Reference stations sort by their 16-bit kind, where several share a value: find mode 1
// stands on the first of the kind, mode 6 steps over the others to the object's own record.
TEST_F(ExtentRowsTest, StationsOfEqualKindWalkAsGroupsAndModeSixFindsTheObjectsOwnRecord) {
    std::vector<std::pair<uint16_t, uint32_t>> stored;  // kind, key
    {
        d_TransactionC tx;
        tx.begin();
        std::vector<GpsReferenceStationC*> made;
        const uint16_t kinds[] = {7, 3, 7, 1, 3, 7};
        for (uint16_t kind : kinds) {
            auto* station = new (db.get()) GpsReferenceStationC();
            station->setFirstValue(kind);
            made.push_back(station);
        }
        tx.checkpoint();
        for (size_t i = 0; i < made.size(); ++i) stored.push_back({kinds[i], made[i]->peekOid().getKey()});
        tx.commit();
    }
    std::sort(stored.begin(), stored.end());
    std::vector<uint32_t> byKind;
    for (auto& e : stored) byKind.push_back(e.second);
    begin();
    auto extent = extentOf(41);
    EXPECT_EQ(6u, extent->cardinality());
    RawCriterionC c(0, 1);
    IteratorImplI* raw = nullptr;
    extent->select(&c, &raw);
    EXPECT_EQ(byKind, walk(raw));
    // The last station of kind 7 by mode 6; the first of kind 7 by mode 1.
    const uint32_t last7 = byKind.back(), first7 = byKind[3];
    d_RefC<GpsReferenceStationC> station(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 41, last7)));
    ASSERT_NE(nullptr, station.ptr());
    for (int mode : {6, 1}) {
        extent->select(&c, &raw);
        std::unique_ptr<IteratorImplI> impl(raw);
        ASSERT_TRUE(extent->find(impl.get(), station.ptr(), &c, mode));
        d_Ref_AnyC at;
        impl->get_element(at);
        EXPECT_EQ(mode == 6 ? last7 : first7, at.peekOid().getKey()) << mode;
    }
    t->commit();
}

// Control-point pairs below their transformation: with a parent filter the walk runs on the
// transformation's records only (and one more), in both directions; a status filter alone
// tests every pair.
TEST_F(ExtentRowsTest, ControlPointPairsWalkTheirTransformationsRecords) {
    std::vector<uint32_t> transformations;
    std::vector<std::vector<uint32_t>> pairs(3);
    std::map<uint32_t, uint32_t> statusOf;
    {
        d_TransactionC tx;
        tx.begin();
        std::vector<TransformationC*> made;
        for (const char16_t* n : {u"t1", u"t2", u"t3"}) made.push_back(new (db.get()) TransformationC(n, 0.0, 0, nullptr));
        std::vector<std::pair<int, ControlPointPairC*>> created;
        for (int i = 0; i < 6; ++i) {
            const int owner = i % 3 == 2 ? 1 : 0;  // t1: four pairs, t2: two, t3: none
            const std::u16string id = u"S" + std::u16string(1, char16_t(u'0' + i));
            const TransformationControlPointC source(id.c_str(), 15, CoordinateReferenceSystemC(1, 0, 0),
                                                     CoordinatePointC(i, i, 0), CoordinateQualityC());
            const TransformationControlPointC target(id.c_str(), 15, CoordinateReferenceSystemC(1, 0, 0),
                                                     CoordinatePointC(i, i, 1), CoordinateQualityC());
            auto* pair = new (db.get()) ControlPointPairC(d_RefC<TransformationC>(made[owner]),
                                                          uint32_t(i % 2 ? 0x4 : 0x1), source, target,
                                                          CoordinatePointC(0, 0, 0));
            created.push_back({owner, pair});
        }
        tx.checkpoint();
        for (auto* t : made) transformations.push_back(t->peekOid().getKey());
        for (auto& [owner, pair] : created) {
            pairs[owner].push_back(pair->peekOid().getKey());
            statusOf[pair->peekOid().getKey()] = pair->getStatus();
        }
        tx.commit();
    }
    begin();
    storage->deleteClassMappers();
    KS7StorageC::setMapperMaker(15, &extent_test::makeCountingMapper<15>);
    auto e = extent(15);
    EXPECT_EQ(6u, e->cardinality());
    for (int owner = 0; owner < 3; ++owner) {
        SCOPED_TRACE(owner);
        CtrlPntPairParentFilterC parent(d_RefC<TransformationC>(ref(16, transformations[owner])));
        extent_test::g_finds = 0;
        EXPECT_EQ(pairs[owner], extent_test::select(*e, &parent, 0, 0));
        EXPECT_LE(extent_test::g_finds, int(pairs[owner].size()) + 1);
        std::vector<uint32_t> backward(pairs[owner].rbegin(), pairs[owner].rend());
        EXPECT_EQ(backward, extent_test::select(*e, &parent, 1, 1));
    }
    CtrlPntPairStatusFilterC status(0x4, 0);
    extent_test::g_finds = 0;
    EXPECT_EQ(3u, extent_test::select(*e, &status, 0, 0).size());
    EXPECT_EQ(6, extent_test::g_finds);

    // Sort kind 1 without a filter: every pair, those of one transformation together.
    const auto byOwner = extent_test::select(*e, nullptr, 1, 0);
    std::vector<uint32_t> expected = pairs[0];
    expected.insert(expected.end(), pairs[1].begin(), pairs[1].end());
    EXPECT_EQ(std::set<uint32_t>(expected.begin(), expected.end()), std::set<uint32_t>(byOwner.begin(), byOwner.end()));
    auto ownerOf = [&](uint32_t key) { return std::count(pairs[0].begin(), pairs[0].end(), key) ? 0 : 1; };
    ASSERT_EQ(6u, byOwner.size());
    for (size_t i = 1; i < byOwner.size(); ++i)
        EXPECT_LE(ownerOf(byOwner[i - 1]), ownerOf(byOwner[i]));  // transformation keys ascend

    // The parent inside a list with a status filter; the pair set of each transformation
    // (the same list, built by the set) answers the model's count and selection.
    for (int owner = 0; owner < 3; ++owner) {
        SCOPED_TRACE(owner);
        std::vector<uint32_t> model;
        for (uint32_t key : pairs[owner])
            if (statusOf[key] & 0x4) model.push_back(key);
        EntityFilterListC<ControlPointPairC> list;
        CtrlPntPairParentFilterC parent(d_RefC<TransformationC>(ref(16, transformations[owner])));
        list.appendFilter(&parent);
        list.appendFilter(&status);
        extent_test::g_finds = 0;
        EXPECT_EQ(model, extent_test::select(*e, &list, 0, 0));
        EXPECT_LE(extent_test::g_finds, int(pairs[owner].size()) + 1);
        EXPECT_EQ(std::vector<uint32_t>(model.rbegin(), model.rend()), extent_test::select(*e, &list, 0, 1));

        d_RefC<TransformationC> transformation(ref(16, transformations[owner]));
        ControlPointPairSetC& set = transformation->getControlPointPairSet();
        EXPECT_EQ(pairs[owner].size(), set.count());
        EXPECT_EQ(model.size(), set.count(&status));
        EXPECT_EQ(pairs[owner].empty(), set.isEmpty());
        d_IteratorC<d_RefC<ControlPointPairC>> it;
        set.select(&status, nullptr, it);
        std::vector<uint32_t> seen;
        d_RefC<ControlPointPairC> pair;
        while (it.next(pair)) seen.push_back(pair.peekOid().getKey());
        EXPECT_EQ(model, seen);
    }
    KS7StorageC::setMapperMaker(15, nullptr);
    t->commit();
}

// The image-geometry rows without a model row: chip windows (one key), interior
// orientations, camera calibrations and panorama instances on an empty job and with records.
TEST_F(ExtentRowsTest, ImageGeometryRowsCountAndWalk) {
    {
        d_TransactionC tx;
        tx.begin();
        for (int i = 0; i < 3; ++i) new (db.get()) ImgChipWindowC();
        tx.commit();
    }
    begin();
    for (uint32_t classId : {27u, 28u, 29u, 32u}) {
        SCOPED_TRACE(classId);
        auto e = extentOf(classId);
        const uint32_t n = classId == 27 ? 3 : 0;
        EXPECT_EQ(n, e->cardinality());
        for (uint32_t kind : {0u, 1u})
            for (uint32_t direction : {0u, 1u}) EXPECT_EQ(n, extent_test::select(*e, nullptr, kind, direction).size());
    }
    t->commit();
}

// Flipped bytes in the coordinate-system table give a database error or a walk that ends,
// never a crash or a hang.
TEST_F(ExtentRowsTest, FlippedBytesInTheCoordinateSystemTableEndTheWalkOrRaise) {
    store(kRows[0], 7);
    auto* storage = dynamic_cast<KS7StorageC*>(db->getStorage());
    KS7_SelectProject(static_cast<uint16_t>(storage->getProjectHandle()));
    std::string file = KS7_TableFileName(18);
    db.reset();
    extent_test::withFlippedCopies(file, 12345, 24, [&](int) {
        try {
            ConnectionC c;
            auto again = dbs_test::openDatabase(c, folder.path(), "Ext", 1);
            d_TransactionC tx;
            tx.begin();
            d_ExtentC<EllipsoidC> extent(again.get(), false);
            for (uint32_t kind : {0u, 1u}) {
                RawCriterionC order(0, kind);
                IteratorImplI* impl = nullptr;
                extent.getImpl()->select(&order, &impl);
                EXPECT_LE(walk(impl).size(), 7u);
            }
            tx.abort();
        } catch (const DbErrorC&) {
        }
    });
}

// The work folder's transformation-set database (project handle 0) holds its own models.
TEST(ExtentWorkDatabase, HandleZeroWalksTheTransformationSetDatabase) {
    dbs_test::WorkFolder folder;
    {
        KS7StorageC creator;
        dbs_test::connectStorage(creator, folder.path());
        ASSERT_EQ(0, KS7_CreateWorkDbTrafoSet(0));
    }
    ConnectionC connection;
    auto db = dbs_test::openDatabase(connection, folder.path(), KS7StorageC::GLOBAL_TRAFO_SET, 2);
    auto* storage = dynamic_cast<KS7StorageC*>(db->getStorage());
    ASSERT_EQ(0, storage->getProjectHandle());
    std::vector<uint32_t> keys;
    {
        d_TransactionC t;
        t.begin();
        auto* a = new (db.get()) EllipsoidC(u"WGS", 6378137.0, 0.003, 0, 0);
        auto* b = new (db.get()) EllipsoidC(u"Bessel", 6377397.0, 0.003, 0, 0);
        t.checkpoint();
        keys = {b->peekOid().getKey(), a->peekOid().getKey()};  // name order
        t.commit();
    }
    d_TransactionC t;
    t.begin();
    d_ExtentC<EllipsoidC> extent(db.get(), false);
    EXPECT_EQ(2u, extent.cardinality());
    SortCriterionC<EllipsoidC> byName(0, 1);
    d_IteratorC<d_RefC<EllipsoidC>> it;
    extent.select(&byName, it);
    std::vector<uint32_t> seen;
    d_RefC<EllipsoidC> e;
    while (it.next(e)) seen.push_back(e.peekOid().getKey());
    EXPECT_EQ(keys, seen);
    t.commit();
}

// A job holds one set: a second one is refused (the store's 3340, a unique constraint) and
// the job keeps the first, which the extent still walks.
TEST_F(ExtentRowsTest, AJobRefusesASecondTransformationSet) {
    store(kRows[4], 1);
    int32_t code = 0;
    try {
        d_TransactionC tx;
        tx.begin();
        new (db.get()) TransformationSetC(1, u"second", 0, 0, 0.0, 0);
        tx.commit();
    } catch (const DbErrorC& e) {
        code = e.getCode();
    }
    EXPECT_EQ(40004, code);
    begin();
    d_ExtentC<TransformationSetC> extent(db.get(), false);
    EXPECT_EQ(1u, extent.cardinality());
    SortCriterionC<TransformationSetC> first(0, 1);
    d_IteratorC<d_RefC<TransformationSetC>> it;
    extent.select(&first, it);
    ASSERT_TRUE(it.not_done());
    EXPECT_EQ(std::u16string(nameOf(0)), it.get_element()->getName());
    t->commit();
}

// The work database holds any number of sets: the converter's first set (sort kind 1,
// direction 0) is the first name, and the walk by name runs both ways; the storage selects
// its work folder before each call, so a job opened in between does not disturb it.
TEST(ExtentWorkDatabase, TransformationSetsWalkByNameInTheWorkDatabase) {
    dbs_test::WorkFolder folder;
    {
        KS7StorageC creator;
        dbs_test::connectStorage(creator, folder.path());
        ASSERT_EQ(0, KS7_CreateWorkDbTrafoSet(0));
        dbs_test::createJob(creator, "Other");
    }
    ConnectionC connection;
    auto db = dbs_test::openDatabase(connection, folder.path(), KS7StorageC::GLOBAL_TRAFO_SET, 2);
    ASSERT_EQ(0, dynamic_cast<KS7StorageC*>(db->getStorage())->getProjectHandle());
    const char16_t* names[] = {u"Zulu", u"alpha", u"Mike", u"Bravo"};
    std::map<std::string, uint32_t> byName;  // byte order of the UTF-8 names
    {
        d_TransactionC t;
        t.begin();
        std::vector<TransformationSetC*> made;
        for (const char16_t* n : names) made.push_back(new (db.get()) TransformationSetC(1, n, 0, 0, 0.0, 0));
        t.checkpoint();
        for (size_t i = 0; i < made.size(); ++i) byName[utf8(names[i])] = made[i]->peekOid().getKey();
        t.commit();
    }
    std::vector<uint32_t> ascending;
    for (const auto& [name, key] : byName) ascending.push_back(key);
    std::vector<uint32_t> descending(ascending.rbegin(), ascending.rend());

    ConnectionC otherConnection;
    auto other = dbs_test::openDatabase(otherConnection, folder.path(), "Other", 1);
    d_TransactionC t;
    t.begin();
    d_ExtentC<TransformationSetC> extent(db.get(), false);
    EXPECT_EQ(4u, extent.cardinality());
    for (uint32_t direction : {0u, 1u}) {
        SortCriterionC<TransformationSetC> byNameOrder(direction, 1);
        d_IteratorC<d_RefC<TransformationSetC>> it;
        extent.select(&byNameOrder, it);
        std::vector<uint32_t> seen;
        d_RefC<TransformationSetC> e;
        while (it.next(e)) seen.push_back(e.peekOid().getKey());
        EXPECT_EQ(direction == 0 ? ascending : descending, seen) << direction;
    }
    SortCriterionC<TransformationSetC> first(0, 1);
    d_IteratorC<d_RefC<TransformationSetC>> it;
    extent.select(&first, it);
    ASSERT_TRUE(it.not_done());
    EXPECT_EQ(std::u16string(u"Bravo"), it.get_element()->getName());
    t.commit();
}

// ---------------------------------------------------------------------------------------
// Store filter wrappers.

class FilterWrapperTest : public dbs_test::StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        dbs_test::createJob(*storage, "Flt");
        dbs_test::openJob(*storage, "Flt", 2);
    }
    uint16_t handle() const { return static_cast<uint16_t>(storage->getProjectHandle()); }
};

TEST_F(FilterWrapperTest, CopiesShareTheBlockAndTheLastOneFreesTheArrays) {
    auto* first = new KS7PointFilterWrapperC();
    uint32_t* keys = first->allocate<uint32_t>(0, 2);
    keys[0] = 5;
    keys[1] = 9;
    first->block().selectionCount = 2;
    first->block().selectionKeys = keys;
    std::unique_ptr<KS7PointFilterWrapperC> second(first->clone());
    KS7PointFilterWrapperC third(*second);
    EXPECT_EQ(3u, third.shareCount());
    delete first;
    EXPECT_EQ(9u, third.block().selectionKeys[1]);  // still intact (ASan checks the read)
    second.reset();
    EXPECT_EQ(1u, third.shareCount());
    // Reset on a shared holder takes a new one and leaves the other copy alone.
    KS7PointFilterWrapperC fourth(third);
    fourth.reset();
    EXPECT_TRUE(fourth.isZero());
    EXPECT_EQ(2, third.block().selectionCount);
}

TEST_F(FilterWrapperTest, AZeroBlockClearsTheInstalledBlockAndAWrittenOneIsInstalled) {
    KS7PointFilterWrapperC wrapper;
    wrapper.block().statusExcMode = 2;
    wrapper.block().statusExcMask = 1;
    ASSERT_EQ(0, wrapper.apply(handle()));
    KS7_POINTFILTER installed{};
    ASSERT_EQ(0, KS7_GetFilterPoint(handle(), &installed));
    EXPECT_EQ(1u, installed.statusExcMask);
    KS7PointFilterWrapperC zero;
    EXPECT_TRUE(zero.isZero());
    ASSERT_EQ(0, zero.apply(handle()));
    ASSERT_EQ(0, KS7_GetFilterPoint(handle(), &installed));
    EXPECT_EQ(0u, installed.statusExcMask);
    EXPECT_EQ(0u, installed.statusExcMode);
}

}  // namespace
