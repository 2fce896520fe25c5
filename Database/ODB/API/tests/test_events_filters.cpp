// Database events seen by observers through their wrapper, and the filter-wrapper base.
// Events need stored objects, so they run on the in-memory test storage; the event of a
// destroyed database runs on a real job of the record-store storage.
#include <utility>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ApiFixture.h"
#include "ApiTestFilters.h"
#include "ODM_DbDatabaseEvent.h"
#include "ODM_DbEntities.h"
#include "ODM_DbError.h"
#include "ODM_DbFilterBase.h"
#include "ODM_DbFeatureFilters.h"
#include "ODM_DbTechPointFilters.h"
#include "ODM_DbCollections.h"

namespace ODM::TEST {
namespace {

// Everything an observer can ask an event, read inside notify.
struct SeenT {
    uint32_t kind, flags, classId, key;
    bool hasCounts;
    // In the order new, changed, deleted and their total, as the commit with 2 new, 1 changed and
    // 1 deleted object shows: {2, 1, 1, 4}. Stays zero when the event has no counts.
    std::array<uint32_t, 4> counts;
    // This pointer and the related one are compared by the tests, not followed, after the
    // notification has ended.
    DbObjectC* object;
    DbObjectC* related;
    bool hasDatabase;
};

// Copies each event into seen while notify runs, so the tests can check it after the commit.
// Observers that share one order vector also log the sequence in which they were called.
class RecordingObserverC : public DatabaseObserverI {
public:
    void notify(DatabaseEventC& event) override {
        auto* w = dynamic_cast<DbDatabaseEventC*>(event.GetApiObject());
        // On a failure the ASSERT returns from notify alone, not from the test; the event is then
        // missing in seen, and the size checks of the tests fail as well.
        ASSERT_NE(w, nullptr);
        SeenT s{w->getKind(), w->getFlags(), w->getClassId(), w->getKey(), w->getCounts() != nullptr,
                {}, w->getObject(), w->getRelatedObject(), w->getDatabase() != nullptr};
        // The four values are copied because getCounts hands out a pointer, not a copy. An event
        // without counts gives null, which must not be read.
        if (s.hasCounts)
            for (int i = 0; i < 4; ++i) s.counts[i] = w->getCounts()[i];
        seen.push_back(s);
        if (order) order->push_back(this);
    }
    std::vector<SeenT> seen;
    // Null by default, in which case no sequence is logged. The vector belongs to the test and has
    // to outlive the notifications.
    std::vector<RecordingObserverC*>* order = nullptr;
};

class EventTest : public ApiJobFixture {
protected:
    // The fixture gives the object layer's database; observers are added through its API wrapper.
    // The cast result is used unchecked, so the database must have a DbDatabaseC as its wrapper.
    DbDatabaseC& db() { return *dynamic_cast<DbDatabaseC*>(database().GetApiObject()); }
};

TEST_F(EventTest, OneNewObjectIsOneFirstAndLastEvent) {
    RecordingObserverC obs;
    // Adding the same observer again returns false and does not register it twice: the commit
    // below leaves one entry in seen, not two.
    ASSERT_TRUE(db().addObserver(&obs));
    EXPECT_FALSE(db().addObserver(&obs));
    begin();
    DbEllipsoidC* e = DbEllipsoidC::create(database());
    DbObjectC* seenObject = nullptr;
    // A second, minimal observer that passes the event's object out of notify, so that it can be
    // compared with the wrapper from create.
    struct GrabC : DatabaseObserverI {
        DbObjectC** out;
        void notify(DatabaseEventC& ev) override {
            *out = dynamic_cast<DbDatabaseEventC*>(ev.GetApiObject())->getObject();
        }
    } grab;
    // Has to be set before the commit, because notify writes through this pointer.
    grab.out = &seenObject;
    ASSERT_TRUE(db().addObserver(&grab));
    commit();
    ASSERT_EQ(obs.seen.size(), 1u);
    const SeenT& s = obs.seen[0];
    EXPECT_EQ(s.kind, 1u);
    // 3 is 1 for the first event of a notification plus 2 for the last; a single event is both.
    // With several events the two bits are on different ones, as the next test shows.
    EXPECT_EQ(s.flags, 3u);
    EXPECT_EQ(s.classId, 12u);
    EXPECT_NE(s.key, 0u);
    ASSERT_TRUE(s.hasCounts);
    // One new object, none changed, none deleted, one in total.
    EXPECT_EQ(s.counts, (std::array<uint32_t, 4>{1, 0, 0, 1}));
    EXPECT_EQ(s.related, nullptr);
    EXPECT_TRUE(s.hasDatabase);
    EXPECT_EQ(seenObject, e);  // the wrapper create handed out
    // The observers are local objects and the database keeps pointers to them, so they are removed
    // before they go out of scope.
    EXPECT_TRUE(db().removeObserver(&grab));
    EXPECT_TRUE(db().removeObserver(&obs));
}

TEST_F(EventTest, NewChangedDeletedInOneCommit) {
    begin();
    DbEllipsoidC* a = DbEllipsoidC::create(database());
    DbEllipsoidC* b = DbEllipsoidC::create(database());
    // The two ellipsoids have to be stored before the observed commit, so that there one can count
    // as changed and the other as deleted instead of new.
    checkpoint();
    DbEllipsoidRefC refA(a), refB(b);
    commit();

    RecordingObserverC obs;
    // Added after the first commit, so the events of a and b being new are not in seen.
    db().addObserver(&obs);
    begin();
    DbEllipsoidC* c = DbEllipsoidC::create(database());
    DbEllipsoidC::create(database());
    // Marking is enough to make the object count as changed; no field is touched.
    refA->mark_modified();
    // Read while refB still has its object. The event of a deletion carries no object, so the key
    // is what identifies it below.
    const uint32_t keyB = refB.getObjectKey();
    refB.delete_object();
    commit();
    ASSERT_EQ(obs.seen.size(), 4u);
    // The events come as new, new, changed, deleted, whatever the order of the calls. Bit 1 sits
    // on the first event and bit 2 on the last, which gives the flags 1, 0, 0, 2.
    const uint32_t kinds[] = {1, 1, 2, 3}, flags[] = {1, 0, 0, 2};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(obs.seen[i].kind, kinds[i]);
        EXPECT_EQ(obs.seen[i].flags, flags[i]);
        EXPECT_EQ(obs.seen[i].classId, 12u);
        ASSERT_TRUE(obs.seen[i].hasCounts);
        // The totals of the whole commit are on all four events, not a running count.
        EXPECT_EQ(obs.seen[i].counts, (std::array<uint32_t, 4>{2, 1, 1, 4}));
    }
    // Within the new objects the one created first comes first.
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
    // Both observers log into the same vector, so the sequence across them can be checked.
    first.order = second.order = &order;
    db().addObserver(&first);
    db().addObserver(&second);
    EXPECT_EQ(db().getObserverCount(), 2u);
    DatabaseObserverI* out = nullptr;
    // Indexes start at 0 in the order of adding. With two observers, index 2 is past the end and
    // gives false.
    EXPECT_TRUE(db().getObserver(1, &out));
    EXPECT_EQ(out, &second);
    EXPECT_FALSE(db().getObserver(2, &out));

    begin();
    DbEllipsoidC::create(database());
    // The checkpoint is a write of its own and notifies at once. The commit then reports just the
    // second ellipsoid, not the first one again.
    checkpoint();
    DbEllipsoidC::create(database());
    commit();
    EXPECT_EQ(first.seen.size(), 2u);  // two notifications of one event each
    // For each write, first is called before second, in the order they were added.
    EXPECT_EQ(order, (std::vector<RecordingObserverC*>{&first, &second, &first, &second}));

    begin();
    DbEllipsoidC::create(database());
    // Nothing is written on an abort, so the created ellipsoid gives no event and the count stays
    // at 2.
    abort();
    EXPECT_EQ(first.seen.size(), 2u);

    // Puts a transaction with the flags false and true in place of the fixture's. Its commit is
    // refused with 20049, and a refused write must not notify either.
    m_poTransaction = std::make_unique<d_TransactionC>();
    m_poTransaction->begin(false, true);
    DbEllipsoidC::create(database());
    EXPECT_EQ(codeOf([&] { m_poTransaction->commit(); }), 20049);
    m_poTransaction.reset();
    EXPECT_EQ(first.seen.size(), 2u);

    EXPECT_TRUE(db().removeObserver(&first));
    // The observer is no longer registered, so the second removal returns false.
    EXPECT_FALSE(db().removeObserver(&first));
    begin();
    DbEllipsoidC::create(database());
    commit();
    EXPECT_EQ(first.seen.size(), 2u);
    // Two events from before and one from this commit; the removed observer stays at 2.
    EXPECT_EQ(second.seen.size(), 3u);
    db().removeObserver(&second);
}

using DestroyedDatabaseEventTest = ApiStoreFixture;

TEST_F(DestroyedDatabaseEventTest, DestroyingTheDatabaseSendsKindFour) {
    RecordingObserverC obs;
    ASSERT_TRUE(database->addObserver(&obs));
    // Ends the fixture's transaction first, so the one event expected comes from destroying the
    // database.
    transaction->abort();
    database.reset();  // the event's database wrapper is made during the destruction
    ASSERT_EQ(obs.seen.size(), 1u);
    const SeenT& s = obs.seen[0];
    // This event is about the database itself: it has no object, class, key or counts, and its
    // flags are 0, although it is the only one in its notification.
    EXPECT_EQ(s.kind, 4u);
    EXPECT_EQ(s.flags, 0u);
    EXPECT_EQ(s.classId, 0u);
    EXPECT_EQ(s.key, 0u);
    EXPECT_FALSE(s.hasCounts);
    EXPECT_EQ(s.object, nullptr);
    // The database was still available inside notify. obs needs no removal, since the database it
    // was added to is gone.
    EXPECT_TRUE(s.hasDatabase);
}

TEST(DatabaseEventWrapperTest, EmptyEventCopiesAndMissingEvent) {
    // A default event has an implementation, so its getters answer with 0 or null. That differs
    // from none below, whose getters raise 20003.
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
    // The event refers to the array and does not copy it: the copied wrapper gives back this same
    // address. The array therefore has to live as long as the events are read.
    raw->m_pulCounts = counts;
    DbDatabaseEventC event(raw);
    DbDatabaseEventC copy(event);
    EXPECT_EQ(copy.getKind(), 2u);
    EXPECT_EQ(copy.getKey(), 77u);
    EXPECT_EQ(copy.getCounts(), counts);
    empty = event;
    EXPECT_EQ(empty.getClassId(), 12u);
    empty = std::as_const(empty);  // assigned to itself on purpose: that it changes nothing is the point
    EXPECT_EQ(empty.getFlags(), 1u);

    // Building a wrapper on null raises nothing; using it does. The calls below include copying
    // from it and assigning from it.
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
    // An implementation of another class gives no wrapper but null, so a type id registered with
    // the wrong function would not produce a mistyped wrapper.
    auto* typed = dynamic_cast<Impl*>(impl);
    return typed ? new W(typed) : nullptr;
}

class FilterBaseTest : public ::testing::Test {
protected:
    // Registers a creation function for the filter types 501 and 502. Lists that own their filters
    // hold copies without a wrapper, and asking such a copy for one needs these entries.
    void SetUp() override {
        ensureApiWrappersRegistered();
        registerWrapperFactory(WrapperKindT::FILTER, 501, &makeFilter<StatusFilterW, TrfStatusFilterC>);
        registerWrapperFactory(WrapperKindT::FILTER, 502, &makeFilter<KindFilterW, TrfKindFilterC>);
    }
    void TearDown() override {
        // The registry outlives the fixture, so the test-local wrappers are taken out again by
        // setting their entries to null.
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
    // Null is ignored: no error and no member.
    list.append(nullptr);
    EXPECT_EQ(list.GetImpl()->size(), 0u);
    list.append(&status);
    EXPECT_EQ(list.getFirst(), &status);  // a non-owning list holds the caller's filter
    // This general list has no clone and gives null, unlike the lists of one entity, whose clone
    // is tested further down.
    EXPECT_EQ(list.clone(), nullptr);

    // An owning list holds a copy, whose wrapper the copy makes on request.
    DbAnyFilterListC owning(new AnyFilterListC(true));
    owning.append(&status);
    // The copy's wrapper comes from the function registered for 501 in SetUp; hence an address
    // other than that of status with the same type id.
    DbAnyFilterC* member = owning.getFirst();
    ASSERT_NE(member, nullptr);
    EXPECT_NE(member, &status);
    EXPECT_EQ(member->getFilterType(), 501u);

    // Assignment: the non-owning target takes the source's pointers.
    DbAnyFilterListC copy;
    copy = list;
    EXPECT_EQ(copy.getFirst(), &status);
    copy = std::as_const(copy);  // assigned to itself on purpose: that it changes nothing is the point
    EXPECT_EQ(copy.GetImpl()->size(), 1u);

    // The typed base names its family in the 20003 text.
    StatusFilterW none(static_cast<TrfStatusFilterC*>(nullptr));
    // The whole error is returned, not just its code, because its text is checked as well.
    const DbErrorC e = [&] {
        try {
            // The qualified name makes the call go to the GetImpl of DbTransformationFilterC,
            // whatever a derived wrapper declares; it is that class's name that the text must
            // contain.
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
    // Through the base reference the compiler accepts any filter as a source, so the mismatch has
    // to be found at run time. The refused assignment changes neither side: a stays 501 and kind
    // stays 502.
    EXPECT_EQ(codeOf([&] { static_cast<DbAnyFilterC&>(a) = kind; }), 20005);
    EXPECT_EQ(a.getFilterType(), 501u);
    EXPECT_EQ(kind.getFilterType(), 502u);
    DbAnyFilterListC list;
    // A list is refused for a single filter in the same way.
    EXPECT_EQ(codeOf([&] { static_cast<DbAnyFilterC&>(a) = list; }), 20005);
    EXPECT_FALSE(a.isList());
}

TEST_F(FilterBaseTest, ListsThatWouldHoldThemselvesAreRefused) {
    DbAnyFilterListC outer, inner;
    EXPECT_EQ(codeOf([&] { outer.append(&outer); }), 20023);
    EXPECT_EQ(outer.GetImpl()->size(), 0u);
    // Sets up the indirect case: outer holds inner, so adding outer to inner would close a circle,
    // although neither list is added to itself directly.
    outer.append(&inner);
    EXPECT_EQ(codeOf([&] { inner.append(&outer); }), 20023);
    // The refusal comes before anything is stored, so inner is still empty.
    EXPECT_EQ(inner.GetImpl()->size(), 0u);
    StatusFilterW status;
    inner.append(&status);
    // size counts direct members. inner has gained one, but outer still has inner alone.
    EXPECT_EQ(outer.GetImpl()->size(), 1u);
}

TEST_F(FilterBaseTest, MissingImplementationsRaise20003) {
    DbAnyFilterListC none(static_cast<AnyFilterListC*>(nullptr));
    StatusFilterW noFilter(static_cast<TrfStatusFilterC*>(nullptr));
    StatusFilterW status;
    DbAnyFilterListC list;
    // The missing implementation is tried as the called object, as the argument, and as source and
    // target of an assignment; each has to raise.
    const std::function<void()> calls[] = {
        [&] { none.getFirst(); }, [&] { none.append(&status); }, [&] { list.append(&noFilter); },
        [&] { none.clone(); }, [&] { noFilter.getFilterType(); }, [&] { noFilter.isList(); },
        [&] { list = none; }, [&] { none = list; },
        [&] { static_cast<DbAnyFilterC&>(status) = noFilter; },
    };
    for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(codeOf(calls[i]), 20003) << i;
}

TEST_F(FilterBaseTest, EntityFilterListsAppendMergeAndClone) {
    // false means that the list does not own its filters: it keeps the callers' pointers, so these
    // must outlive it.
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
            // status2 is another object of the same type 501. The type decides here, not the
            // address, so it is refused although it is not yet in the list.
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
    // first starts the walk and next goes on from there, in the order of appending; null marks the
    // end.
    EXPECT_EQ(list.first(), &status);
    EXPECT_EQ(list.next(), &kind);
    EXPECT_EQ(list.next(), nullptr);
    EXPECT_EQ(codeOf([&] { list.appendFilter(&list); }), 20023);

    // clone always owns: its members are copies with wrappers of their own.
    std::unique_ptr<DbTransformationFilterC> copy(list.clone());
    // clone returns the base class of the entity's filters, so the cast checks that the copy is a
    // list again.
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
    // Both lists hold a filter of type 502, kind in target and kind2 in source, so the merge is
    // refused.
    EXPECT_EQ(codeOf([&] { target.appendFilter(&source); }), 20023);
    DbTransformationFilterListC merged(false);
    merged.appendFilter(&source);
    // Two members, not one: the filters of source were taken over, not source itself as a nested
    // list.
    EXPECT_EQ(merged.GetImpl()->members().size(), 2u);
    // A copy of a non-owning list shares the callers' filters.
    DbTransformationFilterListC shared(list);
    EXPECT_EQ(shared.first(), &status);
    shared = std::as_const(shared);  // assigned to itself on purpose: that it changes nothing is the point
    DbTransformationFilterListC other(true);
    // other was made as an owning list, yet after the assignment it hands out the caller's own
    // status and not a copy.
    other = list;
    EXPECT_EQ(other.first(), &status);
}

// ---------------------------------------------------------------------------------------
// Technical-point filter kinds

// Every kind: its type id, a clone of its own class and contents, a list member handing
// out its own kind's wrapper.
template <class F, class List = DbTechnicalPointFilterListC>
void expectKindFrame(const F& filter, uint32_t type) {
    // Called by the tests below for the different kinds. The wrappers have to be registered
    // before, because the member of the owning list gets its wrapper from the registry.
    EXPECT_EQ(filter.getFilterType(), type);
    EXPECT_FALSE(filter.isFilterList());
    std::unique_ptr<DbAnyFilterC> clone(filter.clone());
    // An ASSERT leaves this helper alone; the calling test goes on with its next kind.
    ASSERT_NE(clone, nullptr);
    {  // the object is taken first, so that typeid evaluates no call
        const auto& held = *clone;
        // typeid on a reference gives the real class, so a clone that came back as a more general
        // wrapper would fail here.
        EXPECT_EQ(typeid(held), typeid(F)) << type;
    }
    // The clone has a filter of its own, not a second wrapper on the same one.
    EXPECT_NE(clone->GetImpl(), filter.GetImpl());
    // An owning list stores a copy of the filter, so the member's wrapper must have the same class
    // but another address.
    List owning(true);
    owning.appendFilter(&filter);
    DbAnyFilterC* member = owning.first();
    ASSERT_NE(member, nullptr);
    {  // the object is taken first, so that typeid evaluates no call
        const auto& held = *member;
        EXPECT_EQ(typeid(held), typeid(F)) << type;
    }
    EXPECT_NE(member, &filter);
}

TEST(TechPointFilterTest, KindsValuesDefaultsAndLimits) {
    ensureApiWrappersRegistered();
    // 16 characters are the longest id accepted and 17 the first refused, so the limit is checked
    // on both sides.
    const std::u16string id16(16, u'p'), id17(17, u'p');
    DbTechPointIdFilterC id;
    EXPECT_TRUE(id.isPatternComparison());
    id.setComparisonString(id16.c_str());
    EXPECT_EQ(codeOf([&] { id.setComparisonString(id17.c_str()); }), 20027);
    // The refused call must leave the earlier text in place. The constructor below has the same
    // limit.
    EXPECT_EQ(std::u16string(id.getComparisonString()), id16);
    EXPECT_EQ(codeOf([&] { DbTechPointIdFilterC bad(id17.c_str(), false); }), 20027);
    DbTechPointIdFilterC exact(u"A1", false);
    EXPECT_FALSE(exact.isPatternComparison());
    DbTechPointIdFilterC copy(exact);
    // Changing the copy must not reach the filter it was made from; its text is its own.
    copy.setComparisonString(u"B2");
    EXPECT_EQ(std::u16string(exact.getComparisonString()), u"A1");
    copy = exact;
    EXPECT_EQ(std::u16string(copy.getComparisonString()), u"A1");
    expectKindFrame(exact, 1);

    DbTechPointIdRangeFilterC range;
    // The default range runs from the lowest non-zero character to the highest value a char16_t
    // can hold, each as a text of one character.
    EXPECT_EQ(std::u16string(range.getStartPointId()), std::u16string(1, char16_t(1)));
    EXPECT_EQ(std::u16string(range.getEndPointId()), std::u16string(1, char16_t(0xFFFF)));
    EXPECT_EQ(codeOf([&] { range.setEndPointId(id17.c_str()); }), 20027);
    EXPECT_EQ(std::u16string(range.getEndPointId()), std::u16string(1, char16_t(0xFFFF)));
    EXPECT_EQ(codeOf([&] { DbTechPointIdRangeFilterC bad(u"A", id17.c_str()); }), 20027);
    expectKindFrame(DbTechPointIdRangeFilterC(u"A", u"B"), 5);

    DbTechPointStatusFilterC status(0x200, 0x1);
    status.setSecondMask(0x3);
    EXPECT_EQ(status.getFirstMask(), 0x200u);
    EXPECT_EQ(status.getSecondMask(), 0x3u);
    expectKindFrame(status, 2);
    DbTechPointCoordinateClassFilterC classes(3);
    EXPECT_EQ(classes.getCoordinateClassMask(), 3u);
    expectKindFrame(classes, 3);
    expectKindFrame(DbTechPointMainPointFilterC(), 4);

    DbTechPointCoordinateSystemFilterC crs;
    // The default reference system has datum kind 1, and none of the three "any" switches is on.
    EXPECT_EQ(crs.getCoordinateReferenceSystem().GetImpl()->getDatumKind(), 1u);
    EXPECT_FALSE(crs.isAnyHeightKind() || crs.isAnyDatumKind() || crs.isAnySystemKind());
    crs.setAnyDatumKind(true);
    EXPECT_TRUE(crs.isAnyDatumKind());
    expectKindFrame(crs, 6);

    DbTechPointTimeRangeFilterC times;
    EXPECT_EQ(times.getStartTime(), 0.0);
    // The default end lies close to the largest double, so the range is in effect open upwards.
    // The start may be set below zero.
    EXPECT_EQ(times.getEndTime(), 1.7e308);
    times.setStartTime(-2.0);
    EXPECT_EQ(times.getStartTime(), -2.0);
    expectKindFrame(times, 7);

    DbTechPointApplicationFilterC app;
    EXPECT_TRUE(app.getApplication().is_null());
    expectKindFrame(app, 8);

    DbTechPointCodeGroupFilterC groups;
    EXPECT_EQ(groups.getCodeGroupCount(), 0u);
    groups.addCodeGroup(DbCodeGroupRefC());
    groups.addCodeGroup(DbCodeGroupRefC());  // doubles are kept
    EXPECT_EQ(groups.getCodeGroupCount(), 2u);
    // With two groups the valid indexes are 0 and 1; 2 is the first one past the end and raises
    // 20031. The cast to void drops the unused result.
    EXPECT_EQ(codeOf([&] { (void)groups.getCodeGroup(2); }), 20031);
    groups.clearCodeGroups();
    EXPECT_EQ(groups.getCodeGroupCount(), 0u);
    expectKindFrame(groups, 9);
    // The braces matter: with round brackets the line would declare a function instead of a
    // filter.
    DbTechPointCodeDescriptorFilterC descriptors{DbCodeDescriptorRefC()};
    EXPECT_EQ(descriptors.getCodeDescriptorCount(), 1u);
    expectKindFrame(descriptors, 10);

    DbTechPointInstrumentGroupFilterC instruments(7, true);
    // The constructor already stored 7 at index 0, so 9 gets index 1.
    instruments.addInstrumentGroup(9);
    EXPECT_TRUE(instruments.isExcluding());
    EXPECT_EQ(instruments.getInstrumentGroupCount(), 2u);
    EXPECT_EQ(instruments.getInstrumentGroup(1), 9u);
    EXPECT_EQ(codeOf([&] { (void)instruments.getInstrumentGroup(2); }), 20031);
    expectKindFrame(instruments, 13);
}

TEST(TechPointFilterTest, RectanglesAndDistanceSort) {
    ensureApiWrappersRegistered();
    const SDI::CoordinateReferenceSystemC grid(CoordinateReferenceSystemC(3, 1, 0));
    // Builds a rectangle from x0 to x1 with y from 0 to 1. The corners are passed on unsorted, so
    // x0 greater than x1 gives a reversed one.
    auto rect = [&](double x0, double x1) {
        return SDI::RectangleC(RectangleC(*grid.GetImpl(), CoordinatePointC(x0, 0.0, 0.0), CoordinatePointC(x1, 1.0, 0.0)));
    };
    DbTechPointRectangleFilterC filter;
    EXPECT_EQ(filter.checkRectangles(), 1u);  // the default main rectangle has system kind 0
    filter.setRectangle(rect(0.0, 1.0));
    EXPECT_EQ(filter.checkRectangles(), 0u);
    EXPECT_EQ(filter.getRectangle().GetImpl()->getCRS().getSystemKind(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(filter.addRectangle(rect(i, i + 1.0)), 0u);
    // Three added rectangles are the most; the fourth is answered with 1 instead of an error and
    // is not stored, so the count stays 3.
    EXPECT_EQ(filter.addRectangle(rect(5.0, 6.0)), 1u);
    EXPECT_EQ(filter.getAddedRectangleCount(), 3u);
    SDI::RectangleC out;
    // Without a place for the result the answer is 3 although index 0 is valid. Index 3 is past
    // the three rectangles and gives 2; 0 means success.
    EXPECT_EQ(filter.getAddedRectangle(0, nullptr), 3u);
    EXPECT_EQ(filter.getAddedRectangle(3, &out), 2u);
    EXPECT_EQ(filter.getAddedRectangle(2, &out), 0u);
    filter.clearAddedRectangles();
    EXPECT_EQ(filter.getAddedRectangleCount(), 0u);
    filter.addRectangle(rect(2.0, 1.0));  // in use now, and reversed
    // The main rectangle is valid since setRectangle, so the 2 comes from the added one, whose x
    // runs from 2 down to 1.
    EXPECT_EQ(filter.checkRectangles(), 2u);
    expectKindFrame(filter, 11);

    DbTechPointDistanceSortFilterC sort(grid, SDI::CoordinatePointC(1.0, 2.0, 3.0));
    EXPECT_FALSE(sort.hasUndefinedSystem());
    EXPECT_EQ(sort.getReferencePoint().GetY(), 2.0);
    EXPECT_TRUE(DbTechPointDistanceSortFilterC().hasUndefinedSystem());
    expectKindFrame(sort, 12);
}

// The converter's list: main point plus the class filter, non-owning; the application kind
// selects through the extent (it tests each point in memory).
using TechPointSelectTest = ApiJobFixture;
TEST_F(TechPointSelectTest, TheConvertersListAndTheApplicationKind) {
    DbTechnicalPointFilterListC list(false);
    DbTechPointMainPointFilterC main;
    DbTechPointCoordinateClassFilterC classes(0);
    list.appendFilter(&main);
    classes.setCoordinateClassMask(3);
    list.appendFilter(&classes);
    EXPECT_EQ(list.first(), &main);
    EXPECT_EQ(list.next(), &classes);
    EXPECT_EQ(list.next(), nullptr);
    // The type is already in the list, so the very same filter is refused as a second one of its
    // kind would be.
    EXPECT_EQ(codeOf([&] { list.appendFilter(&classes); }), 20023);
    EXPECT_TRUE(list.isFilterList());
    EXPECT_EQ(list.getFilterType(), 0u);

    begin();
    DbApplicationC* apps[] = {DbApplicationC::create(database()), DbApplicationC::create(database())};
    // Counts the points given to each application, as the number expected from the extent.
    int of[2] = {};
    for (int n = 0; n < 7; ++n) {
        DbTechnicalPointC* p = DbTechnicalPointC::create(database());
        // The remainder spreads the seven points: 0, 3 and 6 go to the first application, 1 and 4
        // to the second, and 2 and 5 get none. The expected counts are 3 and 2, and points without
        // an application must not be selected.
        if (n % 3 != 2) {
            p->setApplication(DbApplicationRefC(apps[n % 3]));
            ++of[n % 3];
        }
    }
    // The points are written before the extent is asked about them; the transaction goes on, as
    // reading them needs one until the commit below.
    checkpoint();
    DbTechnicalPointExtentC extent(apiDatabase(), true);
    for (int a = 0; a < 2; ++a) {
        const DbTechPointApplicationFilterC produced{DbApplicationRefC(apps[a])};
        EXPECT_EQ(extent.count(&produced, nullptr), static_cast<uint32_t>(of[a]));
        DbTechnicalPointIteratorC it;
        extent.select(&produced, nullptr, it);
        // next returns false at the end of the selection, which ends the loop. The count is
        // checked before it, so an empty selection cannot pass unnoticed.
        for (DbTechnicalPointRefC r; it.next(r);)
            EXPECT_EQ(r->getApplication().getObjectKey(), apps[a]->getObjectKey());
    }
    commit();
}

// ---------------------------------------------------------------------------------------
// Feature filter kinds

TEST(FeatureFilterTest, KindsValuesAndTheConvertersList) {
    // Has to come first: expectKindFrame asks copied list members for their wrappers.
    ensureApiWrappersRegistered();
    using List = DbFeatureFilterListC;
    DbFeatureStatusFilterC status(2, 4);
    EXPECT_EQ(status.getSecondMask(), 4u);
    expectKindFrame<DbFeatureStatusFilterC, List>(status, 1201);
    DbFeatureGeometryTypeFilterC geometry(0x30, false);
    EXPECT_EQ(geometry.getGeometryTypeMask(), 0x30u);
    EXPECT_FALSE(geometry.isExcluding());
    geometry.setExcluding(true);
    EXPECT_TRUE(geometry.isExcluding());
    expectKindFrame<DbFeatureGeometryTypeFilterC, List>(geometry, 1202);
    DbFeatureTypeFilterC types(1, false);
    types.addFeatureType(7);
    EXPECT_EQ(types.getFeatureTypeCount(), 2u);
    EXPECT_EQ(types.getFeatureType(1), 7u);
    EXPECT_EQ(codeOf([&] { (void)types.getFeatureType(2); }), 20031);
    // Done before the list of types is cleared, so the clone is taken from a filter with contents.
    expectKindFrame<DbFeatureTypeFilterC, List>(types, 1203);
    types.clearFeatureTypes();
    EXPECT_EQ(types.getFeatureTypeCount(), 0u);
    DbFeatureRectangleFilterC rectangle;
    // As with the technical points, the default rectangle is not usable and gives 1 until one is
    // set.
    EXPECT_EQ(rectangle.checkRectangle(), 1u);
    expectKindFrame<DbFeatureRectangleFilterC, List>(rectangle, 1204);
    // Braces again, as round brackets would declare a function. The filter starts with one group,
    // so index 1 is already out of range.
    DbFeatureCodeGroupFilterC groups{DbCodeGroupRefC()};
    EXPECT_EQ(groups.getCodeGroupCount(), 1u);
    EXPECT_EQ(codeOf([&] { (void)groups.getCodeGroup(1); }), 20031);
    expectKindFrame<DbFeatureCodeGroupFilterC, List>(groups, 1205);
    DbFeatureCodeDescriptorFilterC descriptors;
    descriptors.addCodeDescriptor(DbCodeDescriptorRefC());
    descriptors.clearCodeDescriptors();
    EXPECT_EQ(descriptors.getCodeDescriptorCount(), 0u);
    expectKindFrame<DbFeatureCodeDescriptorFilterC, List>(descriptors, 1206);
    // Not available: no wrapper results, nothing leaks (LSan).
    EXPECT_EQ(codeOf([] { DbFeatureDistanceSortFilterC none; }), 20001);
    // The constructor with arguments has to refuse with the same code as the default one.
    EXPECT_EQ(codeOf([] {
                  DbFeatureDistanceSortFilterC none{SDI::CoordinateReferenceSystemC(), SDI::CoordinatePointC()};
              }),
              20001);

    // The converter's list: feature type 1 and geometry bits 16 and 32, non-owning.
    DbFeatureFilterListC list(false);
    DbFeatureTypeFilterC lines(1, false);
    DbFeatureGeometryTypeFilterC shapes(0x30, false);
    list.appendFilter(&lines);
    list.appendFilter(&shapes);
    EXPECT_EQ(list.first(), &lines);
    EXPECT_EQ(list.next(), &shapes);
    // A clone of the non-owning list owns copies of both.
    std::unique_ptr<DbAnyFilterC> owned(list.clone());
    // The clone must be a list of the same entity, not just some filter.
    auto* ownedList = dynamic_cast<DbFeatureFilterListC*>(owned.get());
    ASSERT_NE(ownedList, nullptr);
    DbFeatureFilterC* first = ownedList->first();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, &lines);
    // 1203 is the type of lines, so the clone keeps the order of the members while handing out
    // copies.
    EXPECT_EQ(first->getFilterType(), 1203u);
}

using FeatureFilterSelectTest = ApiJobFixture;
TEST_F(FeatureFilterSelectTest, TheApplicationKindTestsEachFeature) {
    begin();
    DbApplicationC* app = DbApplicationC::create(database());
    DbFeatureC* mine = DbFeatureC::create(database());
    DbFeatureC* other = DbFeatureC::create(database());
    mine->setApplication(DbApplicationRefC(app));
    // Both features are written before the extent counts them below.
    checkpoint();
    // The braces keep this an object; with round brackets it would be read as a function with a
    // parameter named app.
    DbFeatureApplicationFilterC produced{DbApplicationRefC(app)};
    EXPECT_EQ(produced.getApplication().getObjectKey(), app->getObjectKey());
    EXPECT_TRUE(produced.meets_condition(mine));
    EXPECT_FALSE(produced.meets_condition(other));
    // Null does not meet the condition; it is answered with false, not with an error.
    EXPECT_FALSE(produced.meets_condition(nullptr));
    // Its filter hands out the wrapper that made it.
    EXPECT_EQ(produced.GetImpl()->GetApiObject(), &produced);
    DbFeatureExtentC extent(apiDatabase(), true);
    // Two features are stored, and the one without the application is left out.
    EXPECT_EQ(extent.count(&produced, nullptr), 1u);
    DbFeatureApplicationFilterC assigned;
    // The assigned filter takes over the application and needs no further setting.
    assigned = produced;
    EXPECT_EQ(assigned.getApplication().getObjectKey(), app->getObjectKey());
    commit();
}

}  // namespace
}  // namespace ODM::TEST
