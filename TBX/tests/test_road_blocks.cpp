// The road and rail blocks where the sample job cannot reach: a point whose application
// recorded an OTS measurement of it (only 87, 21 and the azimuth come from the measurement),
// the walk's block ids, and the text tables.
#include <gtest/gtest.h>

#include <cstring>

#include "ODM_DbEntities.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbVariant.h"
#include "ODM_OTS.h"
#include "TBX_Controller.h"
#include "TBX_RoadBlocks.h"
#include "testsupport/ODM_TestStorage.h"
#include "testsupport/TBX_JobBuilder.h"

using namespace TBX;
using TBX::TEST::JobBuilderC;
using TBX::TEST::makePosition;

namespace {

class RoadBlocksTest : public TBX::TEST::JobBlockTest {};

TEST_F(RoadBlocksTest, PointLineTakesOnlyReflectorHeightAngleAndAzimuthOfTheMeasurement) {
    job.beginWrite();
    ODM::DbApplicationC* app = job.application(10041);
    app->getGenericResult("A")->setReservedVariant("_StringlineName", ODM::DbVariantC(9, u"SL", 2));
    ODM::DbTechnicalPointC* station = job.technicalPoint(job.abstractPoint(u"STN"), makePosition(3, 1, 2, 0, 0, 0), 1.0);
    ODM::OTSSetupDataC sd;
    sd.m_dOrientationCorrection = 0.25;
    auto* setup = job.setup(sd, station, nullptr);
    ODM::OTSMeasDataC md;
    md.m_ulValidityMask = 1 | 2;  // horizontal and vertical angle
    md.m_dHzAngle = 1.0;
    md.m_dVAngle = 1.25;
    md.m_fFloatValue = 1.5f;
    md.m_dTime = 1.0;
    ODM::DbTechnicalPointC* point = job.technicalPoint(job.abstractPoint(u"R1"), makePosition(3, 1, 2, 10, 20, 30), 51544.5);
    point->setApplication(ODM::DbApplicationRefC(app));
    job.measurement(point, app, setup, nullptr, md);
    ODM::DbPointResultC* r = ODM::DbPointResultC::create(job.database());
    r->setApplication(ODM::DbApplicationRefC(app));
    r->setTechnicalPoint(ODM::DbTechnicalPointRefC(point));
    r->getGenericResult("P")->setReservedVariant("_CLineType", ODM::DbVariantC(2, static_cast<uint8_t>(16), 0u));
    r->getGenericResult("P")->setReservedVariant("_CurrDesEast", ODM::DbVariantC(8, 12.5, 0u));
    job.checkpoint();
    const ODM::DbApplicationRefC ref(app);
    job.commit();
    job.beginRead();

    std::unique_ptr<ApplicationBasisC> made = makeRoadBlock(kAppRoadStringline, 10041);
    ASSERT_TRUE(made);
    ApplicationBasisC& block = *made;
    EXPECT_EQ(block.getBlockId(), 10041u);
    EXPECT_EQ(block.getHeaderBlockId(), 1700u);
    EXPECT_EQ(block.getFooterBlockId(), 1730u);
    block.first(ref);
    ASSERT_TRUE(block.hasData());
    block.next();  // first line
    EXPECT_EQ(block.getApplicationId(), 1701u);
    EXPECT_STREQ(block.getText<1458>(), "SL");
    EXPECT_TRUE(block.isValid<1224>());  // no driver: an empty name
    EXPECT_STREQ(block.getText<1224>(), "");
    EXPECT_FALSE(block.isValid<277>());
    block.next();  // the same point result as a point line
    EXPECT_EQ(block.getApplicationId(), 1702u);
    EXPECT_TRUE(block.hasData());
    EXPECT_STREQ(block.getText<277>(), "R1");
    EXPECT_EQ(block.get<87>(), 1.5);
    EXPECT_EQ(block.get<21>(), 1.0);
    EXPECT_TRUE(block.isValid<1231>());
    EXPECT_EQ(block.get<1763>(), 0.25);
    EXPECT_FALSE(block.isValid<22>());  // no other measurement value
    EXPECT_STREQ(block.getText<1406>(), "Partial Exit  B");
    EXPECT_EQ(block.get<1646>(), -12.5);
    EXPECT_FALSE(block.isValid<1458>());  // the point key is "_StrlineName"
    block.next();  // the end line: no fill
    EXPECT_EQ(block.getApplicationId(), 1731u);
    EXPECT_FALSE(block.hasData());
    EXPECT_STREQ(block.getText<277>(), "R1");
}

TEST(RoadTexts, ElementAndOffsetDirection) {
    EXPECT_STREQ(centreLineElementText(11), "Multipoint Segment");
    EXPECT_STREQ(centreLineElementText(14), "Exit  Bloss");
    EXPECT_EQ(centreLineElementText(17), nullptr);
    EXPECT_STREQ(offsetDirectionText(2), "North Azimuth");
    EXPECT_EQ(offsetDirectionText(3), nullptr);
    EXPECT_EQ(makeRoadBlock(kAppStakeOutPoints, 10005), nullptr);
    EXPECT_EQ(makeRoadBlock(kAppRailStakeTrack, 12052)->getBlockId(), 12052u);
}

}  // namespace
