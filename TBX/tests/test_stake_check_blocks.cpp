// The stake-out and check-and-adjust blocks where the sample job cannot reach: the OTS
// measurement of a staked point (its set-up's orientation replaced by "_Azimuth"), and the
// calibration named by "_CalibUniqueId" (another kind ends the walk, a dangling key does not).
#include <gtest/gtest.h>

#include "ODM_DbEntities.h"
#include "ODM_DbError.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbVariant.h"
#include "ODM_OTS.h"
#include "TBX_Controller.h"
#include "TBX_StakeCheckBlocks.h"
#include "testsupport/ODM_TestStorage.h"
#include "testsupport/TBX_JobBuilder.h"

using namespace TBX;
using TBX::TEST::JobBuilderC;
using TBX::TEST::makePosition;

namespace {

// Writes small jobs with one kind of application each, then reads them back through the stake-out
// and check-and-adjust blocks. Each test builds its objects while the job is writing, takes
// references to the applications, commits, and only then starts reading. A block is walked by
// first() with a reference and next() per line, after which the numbered fields hold that line's
// values. Both tests turn on what the stored results say: "_Azimuth" for a staked point,
// "_CalibUniqueId" for a calibration.
class StakeCheckTest : public TBX::TEST::JobBlockTest {};

TEST_F(StakeCheckTest, StakedPointWithItsMeasurement) {
    job.beginWrite();
    ODM::DbApplicationC* app = job.application(10005);
    ODM::DbTechnicalPointC* station = job.technicalPoint(job.abstractPoint(u"STN"), makePosition(3, 1, 2, 0, 0, 0), 1.0);
    ODM::OTSSetupDataC sd;
    // Deliberately different from the stored azimuth of 1.5, so a value taken from the set-up
    // would show up as 0.25 in field 1231.
    sd.m_dOrientationCorrection = 0.25;
    auto* setup = job.setup(sd, station, nullptr);
    ODM::OTSMeasDataC md;
    md.m_ulValidityMask = 1;
    md.m_dHzAngle = 1.0;
    md.m_dTime = 1.0;
    ODM::DbTechnicalPointC* staked[2];
    for (int i = 0; i < 2; ++i) {
        staked[i] = job.technicalPoint(job.abstractPoint(i ? u"P2" : u"P1"), makePosition(3, 1, 2, 10, 20, 30), 51544.5);
        staked[i]->setApplication(ODM::DbApplicationRefC(app));
        // Both points get the same measurement and set-up, which leaves "_Azimuth" as the only
        // difference that matters between the two lines.
        job.measurement(staked[i], app, setup, nullptr, md);
        ODM::DbPointResultC* r = ODM::DbPointResultC::create(job.database());
        r->setApplication(ODM::DbApplicationRefC(app));
        r->setTechnicalPoint(ODM::DbTechnicalPointRefC(staked[i]));
        // The first carries "_Azimuth", the second does not.
        if (i == 0) r->getGenericResult("S")->setReservedVariant("_Azimuth", ODM::DbVariantC(8, 1.5, 0u));
    }
    job.checkpoint();
    const ODM::DbApplicationRefC ref(app);
    job.commit();
    job.beginRead();

    StakeOutPointsDataC block;
    block.first(ref);
    ASSERT_TRUE(block.hasData());
    block.next();
    EXPECT_EQ(block.getApplicationId(), 1301u);
    EXPECT_EQ(block.get<21>(), 1.0);  // the measurement's horizontal angle
    EXPECT_EQ(block.get<1231>(), 1.5);
    block.next();
    EXPECT_TRUE(block.isValid<21>());
    EXPECT_FALSE(block.isValid<1231>());  // the set-up's orientation does not stand
    EXPECT_FALSE(block.hasData());
}

TEST_F(StakeCheckTest, CalibrationByKey) {
    job.beginWrite();
    ODM::OTSCalibrationC* calibration = job.calibration(ODM::OTSCalibrationDataC(1.0, 0.5, 0.25, 0, 0, 0, 0, 0, 0, 0));
    job.checkpoint();
    // The key is read after the checkpoint, and the applications below store it as a plain number.
    const uint32_t key = JobBuilderC::ref<ODM::DbOTSCalibrationRefC>(calibration).getObjectKey();
    ODM::DbApplicationC* good = job.application(10100);
    good->getSecondGenericResult("C")->setReservedVariant("_CalibUniqueId", ODM::DbVariantC(6, key, 0u));
    ODM::DbApplicationC* dangling = job.application(10100);
    // The kind is right but the number is moved by 100, away from the one calibration stored here.
    dangling->getSecondGenericResult("C")->setReservedVariant("_CalibUniqueId", ODM::DbVariantC(6, key + 100, 0u));
    ODM::DbApplicationC* wrongKind = job.application(10100);
    // The number is the right key, but it is stored signed as kind 5 instead of kind 6, so only
    // the kind can cause the failure.
    wrongKind->getSecondGenericResult("C")->setReservedVariant("_CalibUniqueId",
                                                               ODM::DbVariantC(5, static_cast<int32_t>(key), 0u));
    job.checkpoint();
    const ODM::DbApplicationRefC rGood(good), rDangling(dangling), rWrong(wrongKind);
    job.commit();
    job.beginRead();

    CheckAndAdjustDataC block;
    block.first(rGood);
    block.next();
    EXPECT_EQ(block.get<1333>(), 0.5);
    EXPECT_EQ(block.get<1334>(), 0.25);
    block.first(rDangling);
    block.next();
    EXPECT_FALSE(block.isValid<1333>());
    block.first(rWrong);
    // first() accepts the application; the error comes when the line is filled.
    EXPECT_THROW(block.next(), ODM::DbErrorC);
}

}  // namespace
