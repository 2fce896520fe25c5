// Abstract point, technical point and point result wrappers and the point-result set,
// through commit and reopen of a job.
#include <gtest/gtest.h>

#include <string>

#include "ApiFixture.h"
#include "ODM_DbEntities.h"
#include "ODM_DbResultSets.h"

namespace ODM::TEST {
namespace {

using PointsTest = ApiJobFixture;

// 16 units with a surrogate pair at the end.
const std::u16string kId16 = std::u16string(14, u'p') + u"\xD83D\xDE00";

SDI::GPSMeasDataC gnssData(uint32_t stationKey) {
    SDI::GPSMeasDataImplC data;
    data.SetRefStationCount(1);
    data.SetRefStation({7, stationKey}, 0, 3);
    data.SetTotalSatellites(9, 4);
    return SDI::GPSMeasDataC(data);
}

TEST_F(PointsTest, EveryAttributeSurvivesCommitAndReopen) {
    begin();
    DbApplicationC* app = DbApplicationC::create(database());
    DbAbstractPointC* ap = DbAbstractPointC::create(database());
    ap->setPointId(kId16.c_str());
    ap->setIntAttr(0xFFFFFFFFu, 0);
    DbTechnicalPointC* tp = DbTechnicalPointC::create(database());
    tp->setAbstractPoint(DbAbstractPointRefC(ap));
    tp->setApplication(DbApplicationRefC(app));
    tp->setDoubleAttr(-12.5);
    tp->setIntAttr(0xFFFFFFFFu, 0);
    tp->setSecondIntAttr(0xFFFFFFFFu, 0);
    tp->setCoordinateClass(SDI::PositionC::CC_Adjusted);
    tp->setGPSMeasData(gnssData(77));
    tp->getGenericResult("TPGenRes")->setVariant("k", DbVariantC(5, int32_t{42}, 0u));
    DbPointResultC* pr = DbPointResultC::create(database());
    pr->setRoleName(std::string(16, 'r').c_str());
    pr->setTime(-3.25);
    pr->setKind(-7);
    pr->setTechnicalPoint(DbTechnicalPointRefC(tp));
    pr->setApplication(DbApplicationRefC(app));
    pr->setStatus(0xFFFFFFFFu, 0);
    pr->getGenericResult("PR")->setVariant("v", DbVariantC(8, 2.5, 0u));
    checkpoint();
    const DbAbstractPointRefC apr(ap);
    const DbTechnicalPointRefC tpr(tp);
    const DbPointResultRefC prr(pr);
    const DbApplicationRefC appr(app);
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
    EXPECT_TRUE(tpr->getGPSMeasData(nullptr));
    SDI::GPSMeasDataC back;
    ASSERT_TRUE(tpr->getGPSMeasData(&back));
    SDI::GPSMeasDataImplC::RefStationT entry;
    ASSERT_TRUE(back.GetImpl()->GetRefStation(entry, 0));
    EXPECT_EQ(entry.ulKey, 77u);
    DbGenericResultC* result = tpr->peekGenericResult();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::string(result->getResultType()), "TPGenRes");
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
    tp.setIntAttr(0x201, 0);
    EXPECT_EQ(tp.getIntAttr(), 0x201u);
    tp.setIntAttr(0x2, 0x1);
    EXPECT_EQ(tp.getIntAttr(), 0x202u);
    tp.setIntAttr(0x4, 0x4);
    EXPECT_EQ(tp.getIntAttr(), 0x202u);
    tp.setSecondIntAttr(0x12345, 0);
    EXPECT_EQ(tp.getSecondIntAttr(), 0x2345u);
    tp.setSecondIntAttr(0, 0x10000);  // cut to 0: clears nothing
    EXPECT_EQ(tp.getSecondIntAttr(), 0x2345u);

    DbAbstractPointC ap(kId16.c_str());
    EXPECT_EQ(codeOf([&] { ap.setPointId(std::u16string(17, u'x').c_str()); }), 20027);
    EXPECT_EQ(std::u16string(ap.getPointId()), kId16);
    EXPECT_EQ(codeOf([&] { DbAbstractPointC too(std::u16string(17, u'x').c_str()); }), 20027);
    ap.setIntAttr(0x12345, 0);
    EXPECT_EQ(ap.getIntAttr(), 0x2345u);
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
    EXPECT_EQ(codeOf([&] { (void)tp.getAbstractPoint()->getPointId(); }), 20014);
    EXPECT_FALSE(tp.getGPSMeasData(nullptr));
    EXPECT_EQ(tp.peekGenericResult(), nullptr);
    DbGenericResultC* r = tp.getGenericResult("TPGenRes");
    EXPECT_EQ(std::string(r->getResultType()), "TPGenRes");
    EXPECT_EQ(r->getMaxSize(), 15000u);
    EXPECT_EQ(tp.getGenericResult("Other"), r);
    tp.setGenericResult(nullptr);
    EXPECT_EQ(tp.peekGenericResult(), r);
    auto* given = new DbGenericResultC("Given", 100);  // the point takes it over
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
    there->setAbstractPoint(DbAbstractPointRefC(foreign));
    EXPECT_EQ(codeOf([&] { here->setAbstractPoint(DbAbstractPointRefC(foreign)); }), 20015);
    EXPECT_EQ(codeOf([&] { pr->setTechnicalPoint(DbTechnicalPointRefC(there)); }), 20015);
    EXPECT_EQ(here->getAbstractPoint().getObjectKey(), ap->getObjectKey());
    // A failing assignment leaves the target as it was.
    here->setDoubleAttr(4.0);
    there->setDoubleAttr(9.0);
    EXPECT_EQ(codeOf([&] { *here = *there; }), 20015);
    EXPECT_EQ(here->getDoubleAttr(), 4.0);
    EXPECT_TRUE(here->hasGPSMeasData());
    // A source without GNSS data empties the target's.
    DbTechnicalPointC plain;
    plain.setDoubleAttr(5.0);
    *here = plain;
    EXPECT_EQ(here->getDoubleAttr(), 5.0);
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
        DbPointResultSetC set(app);
        EXPECT_EQ(set.count(), static_cast<uint32_t>(perApp[i]));
        EXPECT_FALSE(set.isEmpty());
        EXPECT_EQ(set.getApplication(), app);
    }
    DbPointResultSetC none(refs[2].operator->());
    EXPECT_EQ(none.count(), 0u);
    EXPECT_TRUE(none.isEmpty());
    commit();

    DbApplicationC transient;
    DbPointResultSetC unsaved(&transient);
    EXPECT_EQ(unsaved.count(), 0u);
    EXPECT_TRUE(unsaved.isEmpty());
    DbPointResultSetC null(static_cast<DbApplicationC*>(nullptr));
    EXPECT_EQ(codeOf([&] { (void)null.count(); }), 20003);
}

}  // namespace
}  // namespace ODM::TEST
