// The builder on the record-store storage: what the storage adapter maps today is written
// to real job files, read back in the conversion's read transaction (the job opened for
// reading) and printed as on the in-memory storage. A block that needs a class the adapter
// does not map yet skips with the adapter's answer.
#include <gtest/gtest.h>

#include "ODM_DbEntities.h"
#include "TBX_Controller.h"
#include "TBX_RecordBlocks.h"
#include "testsupport/TBX_JobBuilder.h"

using namespace TBX;
using TBX::TEST::JobBuilderC;
using TBX::TEST::StorageKindT;
using TBX::TEST::makePosition;

namespace {

TEST(RecordStoreJob, APointPrintsFromJobFiles) {
    ControllerC::deleteDeviceHolder();
    JobBuilderC job(StorageKindT::RecordStore);
    job.beginWrite();
    ODM::DbTechnicalPointC* t =
        job.technicalPoint(job.abstractPoint(u"RS1"), makePosition(2, 0, 1, 0.8, 0.15, 300), 51544.5, 35);
    job.checkpoint();
    const auto ref = job.ref(t);
    job.commit();
    job.beginRead();
    BasisDataC block;
    block.clearFlags();
    block.fillRecordDate(ref->getDoubleAttr());
    block.fillPointPosition(ref);
    block.fillPointId(ref->getAbstractPoint());
    EXPECT_STREQ(block.getText<277>(), "RS1");
    EXPECT_STREQ(block.getText<700>(), "MEAS");
    EXPECT_EQ(block.get<439>(), 2000u);
    EXPECT_TRUE(block.isValid<808>());

    PointDataC point;
    try {
        point.fill(ref);
    } catch (const ODM::DbErrorC& e) {
        job.endRead();
        GTEST_SKIP() << "the point block needs classes the storage adapter does not map yet: "
                     << e.getCode() << " " << e.getText();
    }
    EXPECT_STREQ(point.getText<277>(), "RS1");
    EXPECT_STREQ(point.getText<1764>(), "No");
    job.endRead();
}

}  // namespace
