// Database events seen by observers through their wrapper, and the filter-wrapper base.
// Events need stored objects, so they run on the in-memory test storage; the event of a
// destroyed database runs on a real job of the record-store storage.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "ApiFixture.h"
#include "ApiTestFilters.h"
#include "ODM_DbDatabaseEvent.h"
#include "ODM_DbEntities.h"
#include "ODM_DbError.h"
#include "ODM_DbFilterBase.h"

namespace ODM::TEST {
namespace {

// Everything an observer can ask an event, read inside notify.
struct SeenT {
    uint32_t kind, flags, classId, key;
    bool hasCounts;
    std::array<uint32_t, 4> counts;
    DbObjectC* object;
    DbObjectC* related;
    bool hasDatabase;
};

class RecordingObserverC : public DatabaseObserverI {
public:
    void notify(DatabaseEventC& event) override {
        auto* w = dynamic_cast<DbDatabaseEventC*>(event.GetApiObject());
        ASSERT_NE(w, nullptr);
        SeenT s{w->getKind(), w->getFlags(), w->getClassId(), w->getKey(), w->getCounts() != nullptr,
                {}, w->getObject(), w->getRelatedObject(), w->getDatabase() != nullptr};
        if (s.hasCounts)
            for (int i = 0; i < 4; ++i) s.counts[i] = w->getCounts()[i];
        seen.push_back(s);
        if (order) order->push_back(this);
    }
    std::vector<SeenT> seen;
    std::vector<RecordingObserverC*>* order = nullptr;
};

class EventTest : public ApiJobFixture {
protected:
    DbDatabaseC& db() { return *dynamic_cast<DbDatabaseC*>(database().GetApiObject()); }
};

TEST_F(EventTest, OneNewObjectIsOneFirstAndLastEvent) {
    RecordingObserverC obs;
    ASSERT_TRUE(db().addObserver(&obs));
    EXPECT_FALSE(db().addObserver(&obs));
    begin();
    DbEllipsoidC* e = DbEllipsoidC::create(database());
    DbObjectC* seenObject = nullptr;
    struct GrabC : DatabaseObserverI {
        DbObjectC** out;
        void notify(DatabaseEventC& ev) override {
            *out = dynamic_cast<DbDatabaseEventC*>(ev.GetApiObject())->getObject();
        }
    } grab;
    grab.out = &seenObject;
    ASSERT_TRUE(db().addObserver(&grab));
    commit();
    ASSERT_EQ(obs.seen.size(), 1u);
    const SeenT& s = obs.seen[0];
    EXPECT_EQ(s.kind, 1u);
    EXPECT_EQ(s.flags, 3u);
    EXPECT_EQ(s.classId, 12u);
    EXPECT_NE(s.key, 0u);
    ASSERT_TRUE(s.hasCounts);
    EXPECT_EQ(s.counts, (std::array<uint32_t, 4>{1, 0, 0, 1}));
    EXPECT_EQ(s.related, nullptr);
    EXPECT_TRUE(s.hasDatabase);
    EXPECT_EQ(seenObject, e);  // the wrapper create handed out
    EXPECT_TRUE(db().removeObserver(&grab));
    EXPECT_TRUE(db().removeObserver(&obs));
}

TEST_F(EventTest, NewChangedDeletedInOneCommit) {
    begin();
    DbEllipsoidC* a = DbEllipsoidC::create(database());
    DbEllipsoidC* b = DbEllipsoidC::create(database());
    checkpoint();
    DbEllipsoidRefC refA(a), refB(b);
    commit();

    RecordingObserverC obs;
    db().addObserver(&obs);
    begin();
    DbEllipsoidC* c = DbEllipsoidC::create(database());
    DbEllipsoidC::create(database());
    refA->mark_modified();
    const uint32_t keyB = refB.getObjectKey();
    refB.delete_object();
    commit();
    ASSERT_EQ(obs.seen.size(), 4u);
    const uint32_t kinds[] = {1, 1, 2, 3}, flags[] = {1, 0, 0, 2};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(obs.seen[i].kind, kinds[i]);
        EXPECT_EQ(obs.seen[i].flags, flags[i]);
        EXPECT_EQ(obs.seen[i].classId, 12u);
        ASSERT_TRUE(obs.seen[i].hasCounts);
        EXPECT_EQ(obs.seen[i].counts, (std::array<uint32_t, 4>{2, 1, 1, 4}));
    }
    EXPECT_EQ(obs.seen[0].object, c);
    EXPECT_EQ(obs.seen[0].related, nullptr);
    EXPECT_EQ(obs.seen[2].key, refA.getObjectKey());
    EXPECT_NE(obs.seen[2].object, nullptr);
    EXPECT_NE(obs.seen[2].related, nullptr);  // the before-image
    EXPECT_NE(obs.seen[2].related, obs.seen[2].object);
    EXPECT_EQ(obs.seen[3].key, keyB);
    EXPECT_EQ(obs.seen[3].object, nullptr);
    db().removeObserver(&obs);
}

TEST_F(EventTest, NotificationsPerWriteAndNoneWithoutOne) {
    RecordingObserverC first, second;
    std::vector<RecordingObserverC*> order;
    first.order = second.order = &order;
    db().addObserver(&first);
    db().addObserver(&second);
    EXPECT_EQ(db().getObserverCount(), 2u);
    DatabaseObserverI* out = nullptr;
    EXPECT_TRUE(db().getObserver(1, &out));
    EXPECT_EQ(out, &second);
    EXPECT_FALSE(db().getObserver(2, &out));

    begin();
    DbEllipsoidC::create(database());
    checkpoint();
    DbEllipsoidC::create(database());
    commit();
    EXPECT_EQ(first.seen.size(), 2u);  // two notifications of one event each
    EXPECT_EQ(order, (std::vector<RecordingObserverC*>{&first, &second, &first, &second}));

    begin();
    DbEllipsoidC::create(database());
    abort();
    EXPECT_EQ(first.seen.size(), 2u);

    m_poTransaction = std::make_unique<d_TransactionC>();
    m_poTransaction->begin(false, true);
    DbEllipsoidC::create(database());
    EXPECT_EQ(codeOf([&] { m_poTransaction->commit(); }), 20049);
    m_poTransaction.reset();
    EXPECT_EQ(first.seen.size(), 2u);

    EXPECT_TRUE(db().removeObserver(&first));
    EXPECT_FALSE(db().removeObserver(&first));
    begin();
    DbEllipsoidC::create(database());
    commit();
    EXPECT_EQ(first.seen.size(), 2u);
    EXPECT_EQ(second.seen.size(), 3u);
    db().removeObserver(&second);
}

using DestroyedDatabaseEventTest = ApiStoreFixture;

TEST_F(DestroyedDatabaseEventTest, DestroyingTheDatabaseSendsKindFour) {
    RecordingObserverC obs;
    ASSERT_TRUE(database->addObserver(&obs));
    transaction->abort();
    database.reset();  // the event's database wrapper is made during the destruction
    ASSERT_EQ(obs.seen.size(), 1u);
    const SeenT& s = obs.seen[0];
    EXPECT_EQ(s.kind, 4u);
    EXPECT_EQ(s.flags, 0u);
    EXPECT_EQ(s.classId, 0u);
    EXPECT_EQ(s.key, 0u);
    EXPECT_FALSE(s.hasCounts);
    EXPECT_EQ(s.object, nullptr);
    EXPECT_TRUE(s.hasDatabase);
}

TEST(DatabaseEventWrapperTest, EmptyEventCopiesAndMissingEvent) {
    DbDatabaseEventC empty;
    EXPECT_EQ(empty.getKind(), 0u);
    EXPECT_EQ(empty.getFlags(), 0u);
    EXPECT_EQ(empty.getCounts(), nullptr);
    EXPECT_EQ(empty.getDatabase(), nullptr);
    EXPECT_EQ(empty.getObject(), nullptr);

    uint32_t counts[4] = {1, 2, 3, 6};
    DatabaseEventC* raw = new DatabaseEventC();
    raw->m_lKind = 2;
    raw->m_lFlags = 1;
    raw->m_ulClassId = 12;
    raw->m_ulKey = 77;
    raw->m_pulCounts = counts;
    DbDatabaseEventC event(raw);
    DbDatabaseEventC copy(event);
    EXPECT_EQ(copy.getKind(), 2u);
    EXPECT_EQ(copy.getKey(), 77u);
    EXPECT_EQ(copy.getCounts(), counts);
    empty = event;
    EXPECT_EQ(empty.getClassId(), 12u);
    empty = empty;
    EXPECT_EQ(empty.getFlags(), 1u);

    DbDatabaseEventC none(static_cast<DatabaseEventC*>(nullptr));
    const std::function<void()> calls[] = {
        [&] { none.getKind(); }, [&] { none.getFlags(); }, [&] { none.getDatabase(); },
        [&] { none.getClassId(); }, [&] { none.getKey(); }, [&] { none.getObject(); },
        [&] { none.getRelatedObject(); }, [&] { none.getCounts(); },
        [&] { DbDatabaseEventC c(none); }, [&] { empty = none; },
    };
    for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(codeOf(calls[i]), 20003) << i;
}

// ---------------------------------------------------------------------------------------
// Filter base, on test-local concrete wrappers of the transformation filters.

template <class Impl>
using TestTrfFilterC = TestFilterW<DbTransformationFilterC, Impl>;
using StatusFilterW = TestTrfFilterC<TrfStatusFilterC>;
using KindFilterW = TestTrfFilterC<TrfKindFilterC>;

template <class W, class Impl>
API::BaseC* makeFilter(API::ImplObjectC* impl) {
    auto* typed = dynamic_cast<Impl*>(impl);
    return typed ? new W(typed) : nullptr;
}

class FilterBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApiWrappersRegistered();
        registerWrapperFactory(WrapperKindT::FILTER, 501, &makeFilter<StatusFilterW, TrfStatusFilterC>);
        registerWrapperFactory(WrapperKindT::FILTER, 502, &makeFilter<KindFilterW, TrfKindFilterC>);
    }
    void TearDown() override {
        registerWrapperFactory(WrapperKindT::FILTER, 501, nullptr);
        registerWrapperFactory(WrapperKindT::FILTER, 502, nullptr);
    }
};

TEST_F(FilterBaseTest, TypeIdsFlagsAndWalk) {
    StatusFilterW status;
    DbAnyFilterListC list;
    EXPECT_EQ(status.getFilterType(), 501u);
    EXPECT_FALSE(status.isList());
    EXPECT_TRUE(list.isList());
    EXPECT_TRUE(list.isFilterList());
    EXPECT_EQ(list.getFilterType(), 0u);
    EXPECT_EQ(list.getFirst(), nullptr);
    list.append(nullptr);
    EXPECT_EQ(list.GetImpl()->size(), 0u);
    list.append(&status);
    EXPECT_EQ(list.getFirst(), &status);  // a non-owning list holds the caller's filter
    EXPECT_EQ(list.clone(), nullptr);

    // An owning list holds a copy, whose wrapper the copy makes on request.
    DbAnyFilterListC owning(new AnyFilterListC(true));
    owning.append(&status);
    DbAnyFilterC* member = owning.getFirst();
    ASSERT_NE(member, nullptr);
    EXPECT_NE(member, &status);
    EXPECT_EQ(member->getFilterType(), 501u);

    // Assignment: the non-owning target takes the source's pointers.
    DbAnyFilterListC copy;
    copy = list;
    EXPECT_EQ(copy.getFirst(), &status);
    copy = copy;
    EXPECT_EQ(copy.GetImpl()->size(), 1u);

    // The typed base names its family in the 20003 text.
    StatusFilterW none(static_cast<TrfStatusFilterC*>(nullptr));
    const DbErrorC e = [&] {
        try {
            none.DbTransformationFilterC::GetImpl();
        } catch (const DbErrorC& raised) {
            return raised;
        }
        return DbErrorC();
    }();
    EXPECT_EQ(e.getCode(), 20003);
    EXPECT_NE(e.getText().find("ODM_DbTransformationFilter"), std::string::npos);
    EXPECT_EQ(std::string(DbImgImageInstFilterC::SOURCE), "ODM_DbImgImageInstFilter");
    EXPECT_EQ(std::string(DbScanDefinitionBaseFilterC::SOURCE), "ODM_DbScanDefinitionBaseFilter");
}

TEST_F(FilterBaseTest, AssignmentKeepsTheTypeIdOfTheClass) {
    StatusFilterW a, b;
    KindFilterW kind;
    a = b;
    EXPECT_EQ(a.getFilterType(), 501u);
    EXPECT_EQ(codeOf([&] { static_cast<DbAnyFilterC&>(a) = kind; }), 20005);
    EXPECT_EQ(a.getFilterType(), 501u);
    EXPECT_EQ(kind.getFilterType(), 502u);
    DbAnyFilterListC list;
    EXPECT_EQ(codeOf([&] { static_cast<DbAnyFilterC&>(a) = list; }), 20005);
    EXPECT_FALSE(a.isList());
}

TEST_F(FilterBaseTest, ListsThatWouldHoldThemselvesAreRefused) {
    DbAnyFilterListC outer, inner;
    EXPECT_EQ(codeOf([&] { outer.append(&outer); }), 20023);
    EXPECT_EQ(outer.GetImpl()->size(), 0u);
    outer.append(&inner);
    EXPECT_EQ(codeOf([&] { inner.append(&outer); }), 20023);
    EXPECT_EQ(inner.GetImpl()->size(), 0u);
    StatusFilterW status;
    inner.append(&status);
    EXPECT_EQ(outer.GetImpl()->size(), 1u);
}

TEST_F(FilterBaseTest, MissingImplementationsRaise20003) {
    DbAnyFilterListC none(static_cast<AnyFilterListC*>(nullptr));
    StatusFilterW noFilter(static_cast<TrfStatusFilterC*>(nullptr));
    StatusFilterW status;
    DbAnyFilterListC list;
    const std::function<void()> calls[] = {
        [&] { none.getFirst(); }, [&] { none.append(&status); }, [&] { list.append(&noFilter); },
        [&] { none.clone(); }, [&] { noFilter.getFilterType(); }, [&] { noFilter.isList(); },
        [&] { list = none; }, [&] { none = list; },
        [&] { static_cast<DbAnyFilterC&>(status) = noFilter; },
    };
    for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(codeOf(calls[i]), 20003) << i;
}

TEST_F(FilterBaseTest, EntityFilterListsAppendMergeAndClone) {
    DbTransformationFilterListC list(false);
    EXPECT_EQ(list.getFilterType(), 500u);
    EXPECT_TRUE(list.isFilterList());
    EXPECT_EQ(list.first(), nullptr);
    list.appendFilter(nullptr);
    StatusFilterW status, status2;
    KindFilterW kind;
    list.appendFilter(&status);
    EXPECT_EQ(list.first(), &status);
    const DbErrorC twice = [&] {
        try {
            list.appendFilter(&status2);
        } catch (const DbErrorC& e) {
            return e;
        }
        return DbErrorC();
    }();
    EXPECT_EQ(twice.getCode(), 20023);
    EXPECT_NE(twice.getText().find("Only one filter ptr of each type can be stored in filter list!\n"),
              std::string::npos);
    list.appendFilter(&kind);
    EXPECT_EQ(list.first(), &status);
    EXPECT_EQ(list.next(), &kind);
    EXPECT_EQ(list.next(), nullptr);
    EXPECT_EQ(codeOf([&] { list.appendFilter(&list); }), 20023);

    // clone always owns: its members are copies with wrappers of their own.
    std::unique_ptr<DbTransformationFilterC> copy(list.clone());
    auto* cloned = dynamic_cast<DbTransformationFilterListC*>(copy.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_TRUE(cloned->GetImpl()->members().ownsFilters());
    DbTransformationFilterC* m = cloned->first();
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m, &status);
    EXPECT_EQ(m->getFilterType(), 501u);

    // A list of the same entity merges member by member; earlier members stay on a refusal.
    DbTransformationFilterListC target(false), source(true);
    KindFilterW kind2;
    source.appendFilter(&kind2);
    source.appendFilter(&status2);
    target.appendFilter(&kind);
    EXPECT_EQ(codeOf([&] { target.appendFilter(&source); }), 20023);
    DbTransformationFilterListC merged(false);
    merged.appendFilter(&source);
    EXPECT_EQ(merged.GetImpl()->members().size(), 2u);
    // A copy of a non-owning list shares the callers' filters.
    DbTransformationFilterListC shared(list);
    EXPECT_EQ(shared.first(), &status);
    shared = shared;
    DbTransformationFilterListC other(true);
    other = list;
    EXPECT_EQ(other.first(), &status);
}

}  // namespace
}  // namespace ODM::TEST
