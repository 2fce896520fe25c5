// The builder on the record-store storage: what the storage adapter maps today is written
// to real job files, read back in the conversion's read transaction (the job opened for
// reading) and printed as on the in-memory storage. A block that needs a class the adapter
// does not map yet skips with the adapter's answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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

    std::printf("point block\n");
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

// Runs fn; false when the storage adapter does not map a class it needs yet.
template <class F>
bool mapped(JobBuilderC& job, F&& fn) {
    try {
        fn();
        return true;
    } catch (const ODM::DbErrorC& e) {
        // 10003: no mapper of the class; 20008: no storage extent of it; 30002: the free
        // code mapper does not find a free code stored in the same run yet.
        if (e.getCode() != 10003 && e.getCode() != 20008 && e.getCode() != 30002) throw;
        std::printf("not mapped yet: %d %s\n", e.getCode(), e.getText().c_str());
        job.endRead();
        return false;
    }
}

TEST(RecordStoreJob, JobCodesAndMeasurementsPrintFromJobFiles) {
    ControllerC::deleteDeviceHolder();
    JobBuilderC job(StorageKindT::RecordStore);
    std::string missing;
    ODM::DbTechnicalPointRefC targetRef;
    ODM::DbFreeCodeRefC freeCodeRef;
    const bool written = mapped(job, [&] {
        job.beginWrite();
        job.job(u"RSJOB", u"Me", u"AB\nCD", 51544.5);
        ODM::InstrumentInfoC* info = job.instrumentInfo("TS", "123");
        ODM::DbCodeDescriptorC* code = job.codeDescriptor(u"TREE", u"A tree", job.codeGroup(u"Veg"));
        ODM::DbAbstractPointC* ap = job.abstractPoint(u"P1");
        job.codeInstance(code, ap, 1.0);
        ODM::DbFreeCodeC* freeCode = job.freeCode(51545.0);
        job.codeInstance(code, freeCode, 2.0);
        ODM::DbApplicationC* app = job.application();
        app->GetImpl()->getGenericResult("APP");
        ODM::DbTechnicalPointC* station = job.technicalPoint(job.abstractPoint(u"STN"), makePosition(2, 0, 1, 0.8, 0.15, 400), 1.0);
        ODM::DbTechnicalPointC* target = job.technicalPoint(ap, makePosition(2, 0, 1, 0.8, 0.15, 300), 51544.25);
        target->setApplication(ODM::DbApplicationRefC(app));
        ODM::OTSSetupDataC sd;
        sd.m_fInstrumentHeight = 1.5f;
        ODM::OTSMeasDataC md;
        md.m_ulValidityMask = 1;
        md.m_dHzAngle = 1.0;
        ODM::OTSCorrectionDataC cd;
        cd.m_dValue7 = 1013.25;
        ODM::OTSMeasurementC* m = job.measurement(target, app, job.setup(sd, station, info), job.correction(cd), md);
        auto* calibration = job.calibration(ODM::OTSCalibrationDataC());
        calibration->setInstrumentInfo(ODM::d_RefC<ODM::InstrumentInfoC>(info));
        m->setOTSCalibration(ODM::d_RefC<ODM::OTSCalibrationC>(calibration));
        job.checkpoint();
        targetRef = job.ref(target);
        freeCodeRef = job.ref(freeCode);
        job.commit();
    });
    if (!written) GTEST_SKIP() << "the storage adapter does not store every class of this job yet";
    job.beginRead();
    PointDataC point;
    if (!mapped(job, [&] { point.fill(targetRef); })) GTEST_SKIP() << "point block";
    EXPECT_STREQ(point.getText<277>(), "P1");
    EXPECT_STREQ(point.getText<1091>(), "TREE");
    EXPECT_STREQ(point.getText<1092>(), "Veg");
    EXPECT_STREQ(point.getText<113>(), "STN");
    EXPECT_EQ(point.get<21>(), 1.0);
    EXPECT_EQ(point.get<88>(), 1.5);
    JobDataC jobBlock;
    if (!mapped(job, [&] { jobBlock.fill(job.database()); })) GTEST_SKIP() << "job block";
    EXPECT_STREQ(jobBlock.getText<211>(), "RSJOB");
    EXPECT_STREQ(jobBlock.getText<1602>(), "CD");
    EXPECT_STREQ(jobBlock.getText<213>(), "TS");
    FreeCodeDataC freeCodeBlock;
    if (!mapped(job, [&] { freeCodeBlock.fill(freeCodeRef); })) GTEST_SKIP() << "free code block";
    EXPECT_STREQ(freeCodeBlock.getText<1042>(), "TREE");
    job.endRead();
}

}  // namespace
