// A whole conversion through the controller of a job with total-station records, images and
// camera calibrations on real job files: the lines of record types 11, 74, 78, 71, 161, 162
// and 163 with their values and running numbers, in database order and in time order. The
// expected lines are built here from the stored values.
#include <gtest/gtest.h>

#include <cstdio>
#include <numbers>
#include <string>

#include "DriverTestSupport.h"
#include "TBX_Controller.h"
#include "TBX_Driver.h"
#include "testsupport/TBX_JobBuilder.h"
#include "testsupport/TBX_TestRecords.h"

namespace TBX::TEST {
namespace {

constexpr double kPi = std::numbers::pi;

std::string Fixed(const char* format, double v) {
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

class RecordConversionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        ControllerC::deleteDeviceHolder();
        job.beginWrite();
        ODM::InstrumentInfoC* info = job.instrumentInfo("TS", "7");
        ODM::DbTechnicalPointC* station = point(u"STN", 10.0);
        ODM::DbTechnicalPointC* target = point(u"TGT", 12.0);
        ODM::OTSSetupDataC setupData;
        setupData.m_dTime = 11.0;
        setupData.m_dOrientationCorrection = 0.25;
        ODM::OTSInstrumentSetupC* setup = job.setup(setupData, station, info);
        ODM::OTSCorrectionC* correction = correctionAt(job, 11.5);
        ODM::OTSCalibrationC* calibration = calibrationAt(job, 9.0, info);
        calibration->setCalibrationData([] {
            ODM::OTSCalibrationDataC d;
            d.m_adValue[0] = 9.0;
            d.m_adValue[1] = 0.0125;
            return d;
        }());
        ODM::DbApplicationC* application = job.application();
        for (const auto& [time, hz, face] : {std::tuple{13.0, 1.0, 1u}, std::tuple{14.0, kPi - 0.75, 2u}}) {
            ODM::OTSMeasDataC data;
            data.m_dTime = time;
            data.m_dHzAngle = hz;
            data.m_ulValidityMask = 1;
            data.m_ulFace = face;
            ODM::OTSMeasurementC* m = job.measurement(target, application, setup, correction, data);
            m->setOTSCalibration(ODM::d_RefC<ODM::OTSCalibrationC>(calibration));
        }
        // Two camera images on the orientations of camera types 1 and 3 (camera code 1); the
        // overview camera's chip window is out of range (-1.0), the on-axis camera's is not.
        for (const auto& [cameraType, width] : {std::pair{1u, -1.0}, std::pair{3u, 639.9}}) {
            ODM::DbImgChipWindowC* w = ODM::DbImgChipWindowC::create(job.database());
            SDI::ImgChipWindowInfoC window;
            window.GetImpl()->SetWidth(width);
            window.GetImpl()->SetHeight(480.0);
            w->setChipWindowInfo(window);
            job.checkpoint();
            ODM::DbImgCameraCalibrationC* c = ODM::DbImgCameraCalibrationC::create(job.database());
            SDI::ImgCameraInfoC camera;
            camera.GetImpl()->SetCameraCode(1);
            c->setCameraInfo(camera);
            c->setChipWindow(ODM::DbImgChipWindowRefC(w));
            job.checkpoint();
            ODM::DbImgInteriorOrientationC* o = ODM::DbImgInteriorOrientationC::create(job.database());
            o->setCameraCalibration(ODM::DbImgCameraCalibrationRefC(c));
            job.checkpoint();
            orientationKeys.push_back(o->getObjectKey());
            SDI::ImgImageC picture;
            picture.SetAttr03(cameraType);
            picture.SetAttr04(20.0 + cameraType);
            picture.SetAttr02(8);
            picture.SetAttr18(0.5);
            const std::u16string name = cameraType == 1 ? u"ovc.jpg" : u"oac.jpg";
            picture.SetAttr14(name.c_str());
            ODM::DbImgImageC* image = job.image(picture);
            image->setInteriorOrientation(ODM::DbImgInteriorOrientationRefC(o));
        }
        job.commit();
        job.beginRead();
        WriteFile(dir.file("f.frt"),
                  Format(Block(4, 0, "H\x12") + Block(1, 11, "S[%s][%.0f]\x12", Item(113) + Item(312)) +
                         Block(1, 74, "C[%.0f][%.0f]\x12", Item(312) + Item(311)) +
                         Block(1, 78, "K[%.4f][%.0f]\x12", Item(1333) + Item(312)) +
                         Block(1, 71, "M[%s][%.0f][%.6f][%.0f]\x12", Item(277) + Item(312) + Item(1231) + Item(1219)) +
                         Block(1, 161, "I[%s][%.0f][%.1f]\x12", Item(2160) + Item(312) + Item(1361)) +
                         Block(1, 162, "O[%.0f][%.0f]\x12", Item(2175) + Item(2176)) +
                         Block(1, 163, "A[%.0f][%.0f]\x12", Item(2175) + Item(2270)) + Block(5, 0, "E\x12")));
    }
    void TearDown() override { job.endRead(); }

    ODM::DbTechnicalPointC* point(const char16_t* id, double time) {
        return job.technicalPoint(job.abstractPoint(id), makePosition(2, 0, 1, 0.8, 0.1, 1), time);
    }
    std::string convert(uint32_t sortMode) {
        ControllerC controller(boost::shared_ptr<BridgeTargetI>(), 1, -1, 1);
        const std::string out = dir.file("out.txt");
        std::u16string format, output;
        for (char c : dir.file("f.frt")) format.push_back(static_cast<unsigned char>(c));
        for (char c : out) output.push_back(static_cast<unsigned char>(c));
        EXPECT_EQ(controller.run(&job.database(), format, output, sortMode), 0);
        return ReadFile(out);
    }
    std::string lines(std::initializer_list<std::string> all) {
        std::string out;
        for (const std::string& l : all) out += l + "\r\n";
        return out;
    }
    std::string measurement(int n, double azimuth, int face) {
        return "M[TGT][" + std::to_string(n) + "][" + Fixed("%.6f", azimuth) + "][" + std::to_string(face) + "]";
    }

    TempDirT dir;
    JobBuilderC job{StorageKindT::RecordStore};
    std::vector<uint32_t> orientationKeys;
};

TEST_F(RecordConversionTest, DatabaseOrderAndTimeOrder) {
    const std::string m1 = measurement(1, 1.25, 1);
    const std::string m2 = measurement(2, 2 * kPi - 0.5, 2);  // hz + 0.25 - pi = -0.5, folded
    const std::string oac = "A[639][" + std::to_string(orientationKeys[1]) + "]";
    // Database order: set-ups, corrections, calibrations, measurements, images, cameras 1, 3.
    // The overview camera's chip window (-1.0) prints its values missing and the walk goes on.
    // 311 is the run's record counter, which only a printed 311 advances; a calibration has
    // no running number.
    EXPECT_EQ(convert(1), lines({"H", "S[STN][1]", "C[1][1]", "K[0.0125][-.-]", m1, m2, "I[ovc.jpg][1][0.5]",
                                 "I[oac.jpg][2][0.5]", "O[-.-][-.-]", oac, "E"}));
    // Time order: the camera calibrations first, then calibration 9, set-up 11, correction
    // 11.5, measurements 13 and 14, the images 21 and 23 last. The running numbers of each
    // block start at 1 again in the new run.
    EXPECT_EQ(convert(2), lines({"H", "O[-.-][-.-]", oac, "K[0.0125][-.-]", "S[STN][1]", "C[1][1]", m1, m2,
                                 "I[ovc.jpg][1][0.5]", "I[oac.jpg][2][0.5]", "E"}));
}

}  // namespace
}  // namespace TBX::TEST
