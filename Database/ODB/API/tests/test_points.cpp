// Abstract point, technical point and point result wrappers and the point-result set,
// through commit and reopen of a job.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ApiFixture.h"
#include "ApiTestFilters.h"
#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"
#include "ODM_DbResultSets.h"
#include "ODM_DbTechPointFilters.h"

namespace ODM::TEST {
namespace {

using PointsTest = ApiJobFixture;

// 16 units with a surrogate pair at the end.
const std::u16string kId16 = std::u16string(14, u'p') + u"\xD83D\xDE00";

// Makes GNSS data with one reference station at index 0. The station key is the mark by which a
// caller recognises its data later: it comes back as ulKey of that entry.
SDI::GPSMeasDataC gnssData(uint32_t stationKey) {
    SDI::GPSMeasDataImplC data;
    data.SetRefStationCount(1);
    data.SetRefStation({7, stationKey}, 0, 3);
    data.SetTotalSatellites(9, 4);
    return SDI::GPSMeasDataC(data);
}

// Fills the attributes in one transaction, reopens the job and reads them through references in a
// second one. Limits are written where there are some, such as 16-unit names and all-ones masks,
// so a field stored too narrow shows up as a cut value.
TEST_F(PointsTest, EveryAttributeSurvivesCommitAndReopen) {
    begin();
    DbApplicationC* app = DbApplicationC::create(database());
    DbAbstractPointC* ap = DbAbstractPointC::create(database());
    // Exactly the longest id allowed: 14 letters plus the two units of the surrogate pair make 16.
    // The length counts units and not characters.
    ap->setPointId(kId16.c_str());
    // All 32 bits are given but 16 are kept, so 0xFFFF is expected after the reopening. The
    // technical point keeps all 32 bits of its first word and 16 of its second.
    ap->setIntAttr(0xFFFFFFFFu, 0);
    DbTechnicalPointC* tp = DbTechnicalPointC::create(database());
    tp->setAbstractPoint(DbAbstractPointRefC(ap));
    tp->setApplication(DbApplicationRefC(app));
    tp->setDoubleAttr(-12.5);
    tp->setIntAttr(0xFFFFFFFFu, 0);
    tp->setSecondIntAttr(0xFFFFFFFFu, 0);
    tp->setCoordinateClass(SDI::PositionC::CC_Adjusted);
    tp->setGPSMeasData(gnssData(77));
    // The bag does not exist yet; asking for it by type creates it on the point.
    tp->getGenericResult("TPGenRes")->setVariant("k", DbVariantC(5, int32_t{42}, 0u));
    DbPointResultC* pr = DbPointResultC::create(database());
    pr->setRoleName(std::string(16, 'r').c_str());
    pr->setTime(-3.25);
    pr->setKind(-7);
    pr->setTechnicalPoint(DbTechnicalPointRefC(tp));
    pr->setApplication(DbApplicationRefC(app));
    pr->setStatus(0xFFFFFFFFu, 0);
    pr->getGenericResult("PR")->setVariant("v", DbVariantC(8, 2.5, 0u));
    // The references below are taken after this write-out, so that they hold keys which are still
    // good once the job has been closed and opened again.
    checkpoint();
    const DbAbstractPointRefC apr(ap);
    const DbTechnicalPointRefC tpr(tp);
    const DbPointResultRefC prr(pr);
    const DbApplicationRefC appr(app);
    // The clone is made before the commit and serves as the expected value after the reopening. It
    // belongs to the test, which deletes it at the end.
    DbTechnicalPointC* copy = tp->clone();
    commit();
    reopen();

    begin();
    EXPECT_EQ(std::u16string(apr->getPointId()), kId16);
    EXPECT_EQ(apr->getIntAttr(), 0xFFFFu);
    EXPECT_EQ(tpr->getAbstractPoint().getObjectKey(), apr.getObjectKey());
    EXPECT_EQ(tpr->getApplication().getObjectKey(), appr.getObjectKey());
    EXPECT_EQ(tpr->getDoubleAttr(), -12.5);
    EXPECT_EQ(tpr->getIntAttr(), 0xFFFFFFFFu);
    EXPECT_EQ(tpr->getSecondIntAttr(), 0xFFFFu);
    EXPECT_EQ(tpr->getCoordinateClass(), uint32_t{SDI::PositionC::CC_Adjusted});
    EXPECT_TRUE(tpr->hasGPSMeasData());
    // With a null target the call just tells whether there is data. On a point without any it
    // returns false, as the next test shows.
    EXPECT_TRUE(tpr->getGPSMeasData(nullptr));
    SDI::GPSMeasDataC back;
    ASSERT_TRUE(tpr->getGPSMeasData(&back));
    SDI::GPSMeasDataImplC::RefStationT entry;
    ASSERT_TRUE(back.GetImpl()->GetRefStation(entry, 0));
    EXPECT_EQ(entry.ulKey, 77u);
    DbGenericResultC* result = tpr->peekGenericResult();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::string(result->getResultType()), "TPGenRes");
    // Used twice: first for the number in the technical point's bag, then for the one in the point
    // result's bag.
    DbVariantC value;
    ASSERT_TRUE(result->getVariant("k", value));
    EXPECT_EQ(value.getLong(), 42);
    EXPECT_TRUE(tpr->isEqual(*copy, true));
    EXPECT_TRUE(tpr->isEqual(*copy, false));
    EXPECT_EQ(std::string(prr->getRoleName()), std::string(16, 'r'));
    EXPECT_EQ(prr->getTime(), -3.25);
    EXPECT_EQ(prr->getKind(), -7);
    EXPECT_EQ(prr->getTechnicalPoint().getObjectKey(), tpr.getObjectKey());
    EXPECT_EQ(prr->getApplication().getObjectKey(), appr.getObjectKey());
    EXPECT_EQ(prr->getStatus(), 0xFFFFFFFFu);
    ASSERT_NE(prr->peekGenericResult(), nullptr);
    EXPECT_TRUE(prr->peekGenericResult()->getVariant("v", value));
    EXPECT_EQ(value.getDouble(), 2.5);
    delete copy;
    commit();
}

TEST_F(PointsTest, MasksIdsAndRoleNames) {
    DbTechnicalPointC tp;
    // The first argument holds bits to set, the second bits to clear.
    tp.setIntAttr(0x201, 0);
    EXPECT_EQ(tp.getIntAttr(), 0x201u);
    // From 0x201, setting 0x2 gives 0x203 and clearing 0x1 leaves 0x202.
    tp.setIntAttr(0x2, 0x1);
    EXPECT_EQ(tp.getIntAttr(), 0x202u);
    // A bit named in both arguments ends up cleared, so clearing comes after setting. The other
    // order would give 0x206.
    tp.setIntAttr(0x4, 0x4);
    EXPECT_EQ(tp.getIntAttr(), 0x202u);
    // The second word keeps 16 bits: 0x12345 is cut to 0x2345.
    tp.setSecondIntAttr(0x12345, 0);
    EXPECT_EQ(tp.getSecondIntAttr(), 0x2345u);
    tp.setSecondIntAttr(0, 0x10000);  // cut to 0: clears nothing
    EXPECT_EQ(tp.getSecondIntAttr(), 0x2345u);

    DbAbstractPointC ap(kId16.c_str());
    // One unit more than allowed. The length is checked before anything is stored, so the former
    // id is still there afterwards.
    EXPECT_EQ(codeOf([&] { ap.setPointId(std::u16string(17, u'x').c_str()); }), 20027);
    EXPECT_EQ(std::u16string(ap.getPointId()), kId16);
    // The constructor applies the same limit as the setter.
    EXPECT_EQ(codeOf([&] { DbAbstractPointC too(std::u16string(17, u'x').c_str()); }), 20027);
    ap.setIntAttr(0x12345, 0);
    EXPECT_EQ(ap.getIntAttr(), 0x2345u);
    // A transient point has no stored technical points to look through, so both forms answer with
    // a null reference and raise nothing.
    EXPECT_TRUE(ap.getTechnicalPoint(1, 2).is_null());
    EXPECT_TRUE(ap.getTechnicalPoint(1).is_null());
    DbAbstractPointC other;
    other = ap;
    EXPECT_TRUE(other.isEqual(ap));

    DbPointResultC pr;
    pr.setRoleName(std::string(16, 'a').c_str());
    EXPECT_EQ(codeOf([&] { pr.setRoleName(std::string(17, 'b').c_str()); }), 20027);
    EXPECT_EQ(std::string(pr.getRoleName()), std::string(16, 'a'));

    EXPECT_TRUE(tp.getAbstractPoint().is_null());
    // Going through a null reference raises error 20014 instead of reaching a null pointer.
    EXPECT_EQ(codeOf([&] { (void)tp.getAbstractPoint()->getPointId(); }), 20014);
    EXPECT_FALSE(tp.getGPSMeasData(nullptr));
    EXPECT_EQ(tp.peekGenericResult(), nullptr);
    DbGenericResultC* r = tp.getGenericResult("TPGenRes");
    EXPECT_EQ(std::string(r->getResultType()), "TPGenRes");
    EXPECT_EQ(r->getMaxSize(), 15000u);
    // Once a bag exists, the type asked for no longer matters: the existing bag is returned and
    // keeps its own type. A caller that depends on the type has to check getResultType.
    EXPECT_EQ(tp.getGenericResult("Other"), r);
    // Passing null is ignored and does not remove the bag.
    tp.setGenericResult(nullptr);
    EXPECT_EQ(tp.peekGenericResult(), r);
    auto* given = new DbGenericResultC("Given", 100);  // the point takes it over
    // From here the bag in r is no longer the point's, so the test does not touch r again.
    tp.setGenericResult(given);
    EXPECT_EQ(tp.peekGenericResult(), given);
}

TEST_F(PointsTest, StoredPointsAcrossDatabasesAndAssignment) {
    TestDbC other("OTHER");
    begin();
    DbTechnicalPointC* here = DbTechnicalPointC::create(database());
    DbAbstractPointC* ap = DbAbstractPointC::create(database());
    DbAbstractPointC* foreign = DbAbstractPointC::create(*other.database);
    DbTechnicalPointC* there = DbTechnicalPointC::create(*other.database);
    DbPointResultC* pr = DbPointResultC::create(database());
    here->setAbstractPoint(DbAbstractPointRefC(ap));
    here->setGPSMeasData(gnssData(1));
    // Gives the foreign point a reference within its own database. This is what makes the
    // assignment further down fail, since copying it would carry a foreign reference into the
    // local point.
    there->setAbstractPoint(DbAbstractPointRefC(foreign));
    EXPECT_EQ(codeOf([&] { here->setAbstractPoint(DbAbstractPointRefC(foreign)); }), 20015);
    EXPECT_EQ(codeOf([&] { pr->setTechnicalPoint(DbTechnicalPointRefC(there)); }), 20015);
    EXPECT_EQ(here->getAbstractPoint().getObjectKey(), ap->getObjectKey());
    // A failing assignment leaves the target as it was.
    here->setDoubleAttr(4.0);
    // Differs from the 4.0 of the target, so a copy that stopped half-way would be visible.
    there->setDoubleAttr(9.0);
    // The references have to be checked before the first value is copied. Otherwise the target
    // would already hold 9.0, or have lost its GNSS data, when the error is raised.
    EXPECT_EQ(codeOf([&] { *here = *there; }), 20015);
    EXPECT_EQ(here->getDoubleAttr(), 4.0);
    EXPECT_TRUE(here->hasGPSMeasData());
    // A source without GNSS data empties the target's.
    DbTechnicalPointC plain;
    plain.setDoubleAttr(5.0);
    *here = plain;
    EXPECT_EQ(here->getDoubleAttr(), 5.0);
    // Starts with one station in it, so the count of 0 below proves that the call overwrote the
    // value and did not just leave it alone.
    SDI::GPSMeasDataC emptied = gnssData(5);
    ASSERT_TRUE(here->getGPSMeasData(&emptied));  // an empty value, not none
    EXPECT_EQ(emptied.GetImpl()->GetRefStationCount(), 0u);
    *here = *here;  // nothing
    commit();
}

TEST_F(PointsTest, PointResultSetsCountTheirApplicationsResults) {
    begin();
    DbApplicationC* a = DbApplicationC::create(database());
    DbApplicationC* b = DbApplicationC::create(database());
    DbApplicationC* empty = DbApplicationC::create(database());
    // Different counts, so a set that looked at the wrong application would be noticed.
    const int perApp[] = {2, 3};
    DbApplicationC* apps[] = {a, b};
    for (int i = 0; i < 2; ++i)
        for (int n = 0; n < perApp[i]; ++n) DbPointResultC::create(database())->setApplication(DbApplicationRefC(apps[i]));
    DbPointResultC::create(database());  // of no application
    checkpoint();
    const DbApplicationRefC refs[] = {DbApplicationRefC(a), DbApplicationRefC(b), DbApplicationRefC(empty)};
    commit();

    begin();
    for (int i = 0; i < 2; ++i) {
        DbApplicationC* app = refs[i].operator->();
        // A set can also be built directly on an application, without asking the application for
        // its own. It finds its results by looking for those that refer to this application.
        DbPointResultSetC set(app);
        EXPECT_EQ(set.count(), static_cast<uint32_t>(perApp[i]));
        EXPECT_FALSE(set.isEmpty());
        EXPECT_EQ(set.getApplication(), app);
    }
    DbPointResultSetC none(refs[2].operator->());
    EXPECT_EQ(none.count(), 0u);
    EXPECT_TRUE(none.isEmpty());
    commit();

    // A transient application cannot be the target of any stored result, so its set is empty and
    // counting is no error.
    DbApplicationC transient;
    DbPointResultSetC unsaved(&transient);
    EXPECT_EQ(unsaved.count(), 0u);
    EXPECT_TRUE(unsaved.isEmpty());
    // A set can be constructed on null; the error comes with the first count. The cast gives the
    // null its pointer type.
    DbPointResultSetC null(static_cast<DbApplicationC*>(nullptr));
    EXPECT_EQ(codeOf([&] { (void)null.count(); }), 20003);
}

// The keys an iterator walks from where it stands.
template <class Iter, class Ref>
std::vector<uint32_t> keysOf(Iter& it) {
    // Walking uses up the iterator, which is taken by reference. A caller has to select again
    // before it can read the same elements once more.
    std::vector<uint32_t> keys;
    Ref r;
    while (it.next(r)) keys.push_back(r.getObjectKey());
    return keys;
}

using RoleFilterW = TestFilterW<DbPointResultFilterC, PointResRolenameFilterC>;
using ParentFilterW = TestFilterW<DbPointResultFilterC, PointResParentFilterC>;

TEST_F(PointsTest, PointResultSetsSelectTheirApplicationsResults) {
    // The role-name filter is the storage's; the in-memory storage answers it so.
    TestBackendC::instance().storagePredicates()[201] = [](const AnyFilterC& f, const d_ObjectC& o) {
        // The storage hands in a general object, so anything that is not a point result is
        // rejected here before its role name is read.
        auto* result = dynamic_cast<const PointResultC*>(&o);
        return result && std::strcmp(result->getRoleName(),
                                     static_cast<const PointResRolenameFilterC&>(f).getRoleName()) == 0;
    };
    begin();
    DbApplicationC* apps[] = {DbApplicationC::create(database()), DbApplicationC::create(database()),
                              DbApplicationC::create(database())};  // the third has none
    const char* roles[] = {"Stn", "Bs", "Stn", "Fs", "Stn"};
    for (int n = 0; n < 5; ++n) {
        DbPointResultC* r = DbPointResultC::create(database());
        // Applications alternate: the first gets results 0, 2 and 4, which are all "Stn", the
        // second gets 1 and 3 with "Bs" and "Fs". So the role filter keeps everything of the first
        // and nothing of the second.
        r->setApplication(DbApplicationRefC(apps[n % 2]));
        r->setRoleName(roles[n]);
    }
    // Has the wanted role but no application, so it would show up if a set applied the role filter
    // without its own parent filter.
    DbPointResultC::create(database())->setRoleName("Stn");  // of no application
    checkpoint();
    const DbApplicationRefC refs[] = {DbApplicationRefC(apps[0]), DbApplicationRefC(apps[1]),
                                      DbApplicationRefC(apps[2])};
    commit();

    begin();
    // The oracle: every stored point result, by application key and role.
    std::map<uint32_t, std::vector<uint32_t>> all, stations;
    {
        // The oracle reads the whole extent and sorts the results by itself, independent of the
        // sets under test. Its lists keep the order of the walk, and the comparisons below are
        // sensitive to that order too.
        DbPointResultExtentC extent(apiDatabase(), true);
        DbPointResultIteratorC it;
        extent.select(nullptr, it);
        DbPointResultRefC r;
        while (it.next(r)) {
            const uint32_t app = r->getApplication().getObjectKey();
            all[app].push_back(r.getObjectKey());
            if (std::string(r->getRoleName()) == "Stn") stations[app].push_back(r.getObjectKey());
        }
    }
    RoleFilterW station(PointResRolenameFilterC("Stn"));
    DbPointResultFilterListC filters(false);
    filters.appendFilter(&station);
    const DbPointResultSortCriterionC sort;
    for (const DbApplicationRefC& ref : refs) {
        // Refers to the set that the application owns, unlike the sets built on the stack in the
        // test above.
        DbPointResultSetC& set = *ref->getPointResultSet();
        const uint32_t key = ref.getObjectKey();
        DbPointResultIteratorC it;
        set.select(nullptr, it);
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro's arguments. For the third application the map lookup creates an empty list, which
        // is the expected answer.
        EXPECT_EQ((keysOf<DbPointResultIteratorC, DbPointResultRefC>(it)), all[key]);
        EXPECT_EQ(set.count(), all[key].size());
        EXPECT_EQ(set.isEmpty(), all[key].empty());
        set.select(filters, sort, it);
        EXPECT_EQ((keysOf<DbPointResultIteratorC, DbPointResultRefC>(it)), stations[key]);
        EXPECT_EQ(set.count(&filters), stations[key].size());
        EXPECT_EQ(set.count(nullptr), 0u);  // no list: 0, whatever the application holds
    }
    // Guards the comparisons above: if the oracle were empty, they would hold without proving
    // anything. The numbers follow from the alternating assignment.
    ASSERT_EQ(all[refs[0].getObjectKey()].size(), 3u);
    ASSERT_EQ(stations[refs[0].getObjectKey()].size(), 3u);
    ASSERT_EQ(stations[refs[1].getObjectKey()].size(), 0u);

    // The set holds its parent filter: a caller's one raises 20023, the iterator stays.
    ParentFilterW parent(PointResParentFilterC(d_RefC<ApplicationC>(refs[0]->GetImpl())));
    DbPointResultFilterListC withParent(false);
    withParent.appendFilter(&parent);
    DbPointResultSetC& set = *refs[0]->getPointResultSet();
    DbPointResultIteratorC it;
    // Gives the iterator a valid selection first, so that the failing select has something it
    // could spoil.
    set.select(nullptr, it);
    EXPECT_EQ(codeOf([&] { set.select(withParent, sort, it); }), 20023);
    EXPECT_EQ(codeOf([&] { (void)set.count(&withParent); }), 20023);
    // All three results still come out, so the list is refused before the iterator is touched.
    EXPECT_EQ((keysOf<DbPointResultIteratorC, DbPointResultRefC>(it)), all[refs[0].getObjectKey()]);
    commit();

    // A transient application selects nothing, with or without filters.
    DbApplicationC transient;
    DbPointResultSetC unsaved(&transient);
    DbPointResultIteratorC none;
    unsaved.select(nullptr, none);
    EXPECT_FALSE(none.not_done());
    // The same iterator is used again, and it must come back empty from this overload as well.
    unsaved.select(filters, sort, none);
    EXPECT_FALSE(none.not_done());
    EXPECT_EQ(unsaved.count(&filters), 0u);
}

TEST_F(PointsTest, AbstractPointsHandOutTheirCodeInstanceSet) {
    begin();
    DbAbstractPointC* point = DbAbstractPointC::create(database());
    DbCodeInstanceSetC* set = point->getCodeInstanceSet();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(point->getCodeInstanceSet(), set);  // the set's one wrapper
    // The wrapper stands for the set inside the point's own implementation object, not for a copy,
    // hence the comparison of addresses.
    EXPECT_EQ(set->GetImpl(), &point->GetImpl()->getCodeInstanceSet());
    EXPECT_TRUE(set->isEmpty());
    commit();
    DbAbstractPointC transient;
    EXPECT_EQ(transient.getCodeInstanceSet()->count(), 0u);
}

// The same selection on a job file of the record-store storage.
using PointsStoreTest = ApiStoreFixture;
TEST_F(PointsStoreTest, PointResultSetsSelectOnAJobFile) {
    // Written with the job open for writing, read back with it open for reading.
    transaction->abort();
    // The fixture leaves the job open for reading with a transaction running. That transaction has
    // to end before the database is closed and opened again in mode 2 for writing.
    database->close();
    database->open(JOB, 2);
    d_TransactionC write;
    write.begin();
    DbApplicationC* apps[] = {DbApplicationC::create(*database), DbApplicationC::create(*database)};
    for (DbApplicationC* app : apps) {
        app->setApplId(u"Stakeout");
        app->setApplicationType(15000);
        app->setDoubleAttr(45000.0);
    }
    // Writes the applications out before the point results that refer to them are made.
    write.checkpoint();
    const int perApp[] = {3, 1};
    for (int a = 0; a < 2; ++a)
        for (int n = 0; n < perApp[a]; ++n) {
            DbPointResultC* r = DbPointResultC::create(*database);
            r->setApplication(DbApplicationRefC(apps[a]));
            // The first result of each application is a "Stn", the others are "Bs". The filtered
            // count is therefore 1 for both, while the full counts are 3 and 1.
            r->setRoleName(n == 0 ? "Stn" : "Bs");
        }
    write.checkpoint();
    // Plain numbers are kept across the closing of the job, and the references are made anew from
    // them through the extent.
    const uint32_t keys[] = {apps[0]->getObjectKey(), apps[1]->getObjectKey()};
    write.commit();
    database->close();
    database->open(JOB, 1);
    transaction->begin(false, true);
    DbApplicationExtentC extent(*database, true);
    const DbApplicationRefC refs[] = {extent.at(keys[0]), extent.at(keys[1])};
    for (int a = 0; a < 2; ++a) {
        DbPointResultSetC* set = refs[a]->getPointResultSet();
        EXPECT_EQ(set->count(), static_cast<uint32_t>(perApp[a]));
        EXPECT_FALSE(set->isEmpty());
        EXPECT_TRUE(refs[a]->hasPointResults());
        DbPointResultIteratorC it;
        set->select(nullptr, it);
        int walked = 0;
        // Counts the elements by hand, so that select is checked against the written number
        // separately from count.
        for (DbPointResultRefC r; it.next(r); ++walked)
            EXPECT_EQ(r->getApplication().getObjectKey(), refs[a].getObjectKey());
        EXPECT_EQ(walked, perApp[a]);
        // The role-name kind is the storage's own here.
        RoleFilterW station(PointResRolenameFilterC("Stn"));
        DbPointResultFilterListC filters(false);
        filters.appendFilter(&station);
        EXPECT_EQ(set->count(&filters), 1u);
    }
}

// Technical points on a job file: the storage's order by point id (kind 1) and by time
// (kind 2) in both directions, its status filter, and an empty point list hiding status bit 1
// (the storage's default for a list without a status filter).
TEST_F(PointsStoreTest, TechnicalPointOrderAndStatus) {
    // Ends the fixture's reading transaction so that the job can be reopened for writing.
    transaction->abort();
    database->close();
    database->open(JOB, 2);
    d_TransactionC write;
    write.begin();
    // Written in an order that is neither of the sorted ones. By id the times run 5, 2, 3, 1, 4;
    // by time the ids run P4, P2, P3, P5, P1. An unsorted result or one sorted by the wrong kind
    // cannot pass. P1 carries bit 0x200, which no filter here tests, so it counts among the points
    // without bit 1.
    const struct {
        const char16_t* id;
        double time;
        uint32_t status;
    } rows[] = {{u"P3", 3.0, 0}, {u"P1", 5.0, 0x200}, {u"P4", 1.0, 0x1}, {u"P2", 2.0, 0}, {u"P5", 4.0, 0x1}};
    for (const auto& r : rows) {
        DbAbstractPointC* a = DbAbstractPointC::create(*database);
        a->setPointId(r.id);
        DbTechnicalPointC* t = DbTechnicalPointC::create(*database);
        // The id is kept in the abstract point, so an order by point id has to follow this
        // reference, whereas the time is in the technical point itself.
        t->setAbstractPoint(DbAbstractPointRefC(a));
        t->setDoubleAttr(r.time);
        t->setIntAttr(r.status, 0);
    }
    write.commit();
    database->close();
    database->open(JOB, 1);
    transaction->begin(false, true);

    DbTechnicalPointExtentC extent(*database, true);
    // Returns id and time in the order delivered, so one walk serves both the size checks and the
    // order checks.
    auto walk = [&](const DbTechnicalPointFilterC* filter, const DbTechnicalPointSortCriterionC* sort) {
        DbTechnicalPointIteratorC it;
        extent.select(filter, sort, it);
        std::vector<std::pair<std::u16string, double>> out;
        for (DbTechnicalPointRefC r; it.next(r);)
            out.emplace_back(r->getAbstractPoint()->getPointId(), r->getDoubleAttr());
        return out;
    };
    // Status filters: (0, 0) restricts nothing, bit 1 required or refused splits the points.
    const DbTechPointStatusFilterC all(0, 0), flagged(0x1, 0), unflagged(0, 0x1);
    EXPECT_EQ(walk(&all, nullptr).size(), 5u);
    EXPECT_EQ(extent.count(&all, nullptr), 5u);
    // P4 and P5 have the bit, P3, P1 and P2 do not: 2 + 3 makes the 5 points.
    EXPECT_EQ(extent.count(&flagged, nullptr), 2u);
    EXPECT_EQ(extent.count(&unflagged, nullptr), 3u);
    const DbTechnicalPointFilterListC empty(false);
    // An empty list is not the same as the (0, 0) filter: it leaves out P4 and P5. This is why the
    // sorted walks below pass the (0, 0) filter, as they need all five.
    EXPECT_EQ(walk(&empty, nullptr).size(), 3u);
    // Both kinds, both directions: the attribute read through the getters is monotone.
    for (const int32_t kind : {1, 2})
        for (const uint32_t direction : {0u, 1u}) {
            // The direction comes first and the kind second, the reverse of the loops' nesting.
            const DbTechnicalPointSortCriterionC sort(direction, kind);
            const auto got = walk(&all, &sort);
            ASSERT_EQ(got.size(), 5u) << kind << direction;
            // Comparing neighbours is enough to prove the order of the whole list. Together with
            // the size check it also rules out lost rows.
            for (size_t i = 1; i < got.size(); ++i) {
                const bool ordered = kind == 1 ? got[i - 1].first <= got[i].first : got[i - 1].second <= got[i].second;
                const bool reversed = kind == 1 ? got[i - 1].first >= got[i].first : got[i - 1].second >= got[i].second;
                EXPECT_TRUE(direction == 0 ? ordered : reversed) << "kind " << kind << " direction " << direction << " at " << i;
            }
        }
}

// A write-out through the transaction wrapper lets go of the points whose wrappers were
// deleted; a wrapper still held keeps its point, which it changes after the write-out; the
// commit then holds every point as written and changed.
TEST_F(PointsStoreTest, AWriteOutKeepsThePointsWhoseWrappersAreHeld) {
    transaction->abort();
    database->close();
    database->open(JOB, 2);
    // The wrapper class is used here instead of d_TransactionC, since the release of objects at a
    // write-out is what the test is about.
    DbTransactionC write;
    write.begin(true, false);
    DbTechnicalPointC* kept = nullptr;
    for (int i = 0; i < 30; ++i) {
        DbAbstractPointC* a = DbAbstractPointC::create(*database);
        // The last letter is 'A' + 29, which lies beyond 'Z'. This does no harm, as the ids merely
        // have to differ.
        a->setPointId((u"P" + std::u16string(1, static_cast<char16_t>(u'A' + i))).c_str());
        DbTechnicalPointC* t = DbTechnicalPointC::create(*database);
        t->setAbstractPoint(DbAbstractPointRefC(a));
        t->setDoubleAttr(i);
        delete a;  // the transaction keeps the objects
        // The point with the id PH keeps its wrapper through the write-out; the other 29 are
        // deleted at once.
        if (i == 7) kept = t;
        else delete t;
    }
    write.writeOut();
    // 30 abstract and 30 technical points make 60 objects, and 58 are let go. The two that stay
    // are the held point and one more, which fits the abstract point it refers to, although that
    // one's wrapper was deleted.
    EXPECT_EQ(write.GetImpl()->getReleasedCount(), 58u);
    // The change has to reach the object that the transaction still tracks. If the write-out had
    // released it as well, the commit would leave the old value 7 in the job.
    kept->setDoubleAttr(100.0);
    write.commit();
    database->close();
    database->open(JOB, 1);
    transaction->begin(false, true);
    DbTechnicalPointExtentC extent(*database, true);
    DbTechnicalPointIteratorC it;
    const DbTechPointStatusFilterC all(0, 0);
    extent.select(&all, nullptr, it);
    // Keyed by id, so the order of the extent plays no part, and a lost point shows up as a
    // difference between the maps.
    std::map<std::u16string, double> read;
    for (DbTechnicalPointRefC r; it.next(r);) read[r->getAbstractPoint()->getPointId()] = r->getDoubleAttr();
    std::map<std::u16string, double> expected;
    // Time i for each point except number 7, which must show the 100.0 set after the write-out.
    for (int i = 0; i < 30; ++i) expected[u"P" + std::u16string(1, static_cast<char16_t>(u'A' + i))] = i == 7 ? 100.0 : i;
    EXPECT_EQ(read, expected);
}

}  // namespace
}  // namespace ODM::TEST
