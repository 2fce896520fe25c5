// The total-station set-up, correction, calibration and measurement blocks and the image and
// camera-calibration blocks over real job files (the record-store storage): running numbers
// through the record iterator in both orders, the measurement's azimuths and its deleted
// target, the station time and the backsight's source point, the image flag values and the
// chip-window range.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbVariant.h"
#include "TBX_Controller.h"
#include "TBX_ImageData.h"
#include "TBX_OTSRecordData.h"
#include "TBX_OTSStationData.h"
#include "TBX_RecordIterator.h"
#include "testsupport/TBX_JobBuilder.h"
#include "testsupport/TBX_TestRecords.h"
#include "UnitConv.h"
#include "transformations/CVT_TransformationSet.h"

namespace TBX::TEST {
namespace {

// Writes small jobs through a common fixture, reads them back and compares single numbered
// variables with expected values. Control runs the same way in each test: objects are created in
// the write phase, the job is committed and reopened for reading, and then blocks are filled or
// the iterator walks the records. Where blocks are filled directly, references are taken after a
// checkpoint and before the commit, and the read phase uses these instead of the raw pointers.
// Values and validity flags lie in records that the block objects share, so a check sees the
// latest fill and has to stand before the next one.
constexpr double kPi = std::numbers::pi;
// 2011-04-01 12:30:59.6 as a Modified Julian Date.
constexpr double kStationTime = 55652.0 + (12 * 3600 + 30 * 60 + 59.6) / 86400.0;

// Leaves the job in its write phase after SetUp. The test itself must commit and call beginRead,
// because TearDown ends a read phase.
class BlockJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        ControllerC::deleteDeviceHolder();
        BasisDataC::setJob(system.get());
        job.beginWrite();
        info = job.instrumentInfo("TS", "1");
    }
    // The job pointer is cleared here, while the transformation set it points to still exists; the
    // fixture's members are destroyed only afterwards.
    void TearDown() override {
        job.endRead();
        BasisDataC::setJob(nullptr);
    }

    // Latitude is in radians. The fixed longitude of 0.15 is about 8.6 degrees, inside UTM zone
    // 32, which the job's set uses, so the points differ only by latitude, name and time.
    ODM::DbTechnicalPointC* point(const char16_t* id, double lat, double time = 1.0) {
        return job.technicalPoint(job.abstractPoint(id), makePosition(2, 0, 1, lat, 0.15, 400.0), time);
    }
    // One orientation value goes into both orientation fields, so the expected azimuth is the same
    // whichever of the two the block reads.
    ODM::OTSInstrumentSetupC* setup(ODM::DbTechnicalPointC* station, double time = 1.0, double orientation = 0.0) {
        ODM::OTSSetupDataC data;
        data.m_dTime = time;
        data.m_dOrientationCorrection = orientation;
        data.m_dSecondOrientation = orientation;
        return job.setup(data, station, info);
    }
    ODM::OTSCorrectionC* correction(double time) { return correctionAt(job, time); }
    ODM::OTSCalibrationC* calibration(double time) { return calibrationAt(job, time, info); }
    // Bit 1 of the mask makes the horizontal angle valid. The first call also creates the
    // application and a calibration at time 0, which later calls reuse, so a test that measures
    // has one calibration record more than it creates itself.
    ODM::OTSMeasurementC* measurement(ODM::DbTechnicalPointC* target, ODM::OTSInstrumentSetupC* at,
                                      ODM::OTSCorrectionC* correction, double time, double hz,
                                      uint32_t mask = 1, uint32_t face = 1) {
        ODM::OTSMeasDataC data;
        data.m_dTime = time;
        data.m_dHzAngle = hz;
        data.m_ulValidityMask = mask;
        data.m_ulFace = face;
        if (!application) application = job.application();
        ODM::OTSMeasurementC* m = job.measurement(target, application, at, correction, data);
        if (!calibrationOfAll) calibrationOfAll = calibration(0.0);
        m->setOTSCalibration(ODM::d_RefC<ODM::OTSCalibrationC>(calibrationOfAll));
        return m;
    }
    // RefW cannot be deduced from the pointer, so the caller names the reference type.
    template <class RefW, class Obj>
    RefW refOf(Obj* object) {
        return JobBuilderC::ref<RefW>(object);
    }

    // Owned here and lent to BasisDataC as a raw pointer, so it has to outlive every use between
    // SetUp and TearDown.
    std::unique_ptr<CVT::TransformationSetC> system =
        std::make_unique<CVT::TransformationSetC>(new CVT::TransformationSetImplC(utm32Set(2)));
    JobBuilderC job{StorageKindT::RecordStore};
    ODM::InstrumentInfoC* info = nullptr;
    ODM::DbApplicationC* application = nullptr;
    ODM::OTSCalibrationC* calibrationOfAll = nullptr;
    BasisDataC values;  // reads the shared value and flag records
};

// Corrections and measurements number their records each on its own, whatever the order of
// the walk; calibrations write neither 311 nor 312.
TEST_F(BlockJobTest, RunningNumbersInBothOrders) {
    ODM::DbTechnicalPointC* station = point(u"S", 0.8);
    ODM::DbTechnicalPointC* target = point(u"T", 0.81);
    ODM::OTSInstrumentSetupC* at = setup(station);
    ODM::OTSCorrectionC* c1 = correction(10.0);
    correction(30.0);
    // The times fall between those of the corrections (10 and 30), so a counter shared by both
    // types would give other numbers than 1, 2, 3 in the walk by time.
    for (double t : {5.0, 20.0, 40.0}) measurement(target, at, c1, t, 1.0);
    // The second calibration, after the one at time 0 from measurement(). With two corrections and
    // three measurements the walk has seven records.
    calibration(25.0);
    job.commit();
    job.beginRead();
    for (uint32_t mode : {1u, 2u}) {
        // A new iterator for each mode; both walks are expected to count from 1 again.
        PFIteratorC it;
        it.enableRecord74(1);
        it.enableRecord78(1);
        it.enableRecord71(1);
        it.start(&job.database(), mode);
        std::vector<std::pair<uint32_t, int32_t>> numbers;  // (record type, 312 or -1)
        // The guard ends the loop if the iterator never becomes invalid; 50 steps are ample for
        // seven records.
        for (int guard = 0; it.isValid() && guard < 50; ++guard) {
            it.next();
            // A step can end without a record, shown by type 0; it must not enter the list, whose
            // size and positions are checked below.
            if (it.getRecordType() == 0) continue;
            // 311 and 312 have to be written together or not at all. A missing number is kept as
            // -1, which no counted record can have since counting starts at 1.
            const bool counted = values.isValid<312>();
            EXPECT_EQ(values.isValid<311>(), counted) << it.getRecordType();
            numbers.emplace_back(it.getRecordType(), counted ? values.get<312>() : -1);
        }
        std::vector<int32_t> corrections, measurements, calibrations;
        // Whatever is neither 74 nor 71 counts as a calibration, which holds because 78 is the
        // only other type enabled above.
        for (const auto& [type, n] : numbers)
            (type == 74 ? corrections : type == 71 ? measurements : calibrations).push_back(n);
        EXPECT_EQ(corrections, (std::vector<int32_t>{1, 2})) << mode;
        EXPECT_EQ(measurements, (std::vector<int32_t>{1, 2, 3})) << mode;
        EXPECT_EQ(calibrations, (std::vector<int32_t>{-1, -1})) << mode;  // the job's two calibrations
        if (mode == 2) {
            // By time: calibration 0, measurement 5, correction 10, measurement 20 ...
            ASSERT_EQ(numbers.size(), 7u);
            EXPECT_EQ(numbers[1].first, 71u);
            EXPECT_EQ(numbers[2].first, 74u);
        }
    }
}

// Face 2: horizontal angle + orientation - pi, folded into 0..2 pi; an invalid horizontal
// angle writes no azimuth; a deleted target drops only the point variables.
TEST_F(BlockJobTest, MeasurementAzimuthsAndDeletedTarget) {
    ODM::DbTechnicalPointC* station = point(u"S", 0.8);
    ODM::DbTechnicalPointC* target = point(u"T", 0.81);
    ODM::DbTechnicalPointC* deleted = point(u"D", 0.82);
    // This attribute makes the point count as deleted, while the measurement made below still
    // refers to it.
    deleted->setIntAttr(1, 0);
    ODM::OTSInstrumentSetupC* at = setup(station, 1.0, 0.3);
    ODM::OTSCorrectionC* c = correction(1.0);
    ODM::OTSMeasurementC* face2 = measurement(target, at, c, 2.0, kPi - 0.8, 1, 2);  // sum - pi = -0.5
    // Mask 2 lacks bit 1, so the stored angle of 1.0 must be ignored.
    ODM::OTSMeasurementC* noHz = measurement(target, at, c, 3.0, 1.0, 2);
    ODM::OTSMeasurementC* ofDeleted = measurement(deleted, at, c, 4.0, 1.0);
    job.checkpoint();
    const auto rFace2 = refOf<ODM::DbOTSMeasurementRefC>(face2);
    const auto rNoHz = refOf<ODM::DbOTSMeasurementRefC>(noHz);
    const auto rDeleted = refOf<ODM::DbOTSMeasurementRefC>(ofDeleted);
    job.commit();
    job.beginRead();
    // One block serves all four fills, so its running number goes up from 1 to 4 and values of an
    // earlier fill must not show through in a later one.
    OTSMeasurementDataC block;

    block.fill(rFace2);
    ASSERT_TRUE(block.isValid<1231>());
    // The sum is (pi - 0.8) + 0.3 - pi = -0.5; adding a full turn gives about 5.783.
    EXPECT_NEAR(block.get<1231>(), 2 * kPi - 0.5, 1e-12);
    EXPECT_NEAR(block.get<1383>(), 2 * kPi - 0.5, 1e-12);
    EXPECT_NEAR(block.get<1763>(), 0.3, 1e-15);
    int32_t sign = 0, d = 0, m = 0, s = 0;
    // The angle is about 331 degrees 21 minutes 7.6 seconds. The expected whole parts come from
    // the shared conversion, so the test sets no rounding rule of its own.
    UTL::RadToDMSInt(2 * kPi - 0.5, sign, d, m, s, -1, 0);
    EXPECT_EQ(block.get<1760>(), d);
    EXPECT_EQ(block.get<1761>(), m);
    EXPECT_EQ(block.get<1762>(), s);
    EXPECT_STREQ(block.getText<277>(), "T");
    EXPECT_STREQ(block.getText<113>(), "S");
    EXPECT_TRUE(block.isValid<2271>());

    block.fill(rNoHz);
    // The orientation 1763 goes missing together with the angle, although the set-up still holds
    // 0.3.
    for (bool v : {block.isValid<21>(), block.isValid<1383>(), block.isValid<1231>(), block.isValid<1760>(),
                   block.isValid<1763>()})
        EXPECT_FALSE(v);
    EXPECT_TRUE(block.isValid<2271>());

    block.fill(rDeleted);
    // 277 was valid after the first fill, so this also shows that a fill drops what an earlier one
    // wrote.
    EXPECT_FALSE(block.isValid<277>());
    EXPECT_FALSE(block.isValid<1048>());
    EXPECT_FALSE(block.isValid<800>());
    EXPECT_TRUE(block.isValid<21>());
    EXPECT_TRUE(block.isValid<532>());  // the correction
    EXPECT_TRUE(block.isValid<113>());  // the station
    EXPECT_EQ(block.get<312>(), 3);

    // An empty reference still takes a running number, the fourth, but writes no measurement
    // values.
    block.fill(ODM::DbOTSMeasurementRefC());
    EXPECT_TRUE(block.isValid<311>());
    EXPECT_EQ(block.get<312>(), 4);
    EXPECT_FALSE(block.isValid<21>());
}

// The station time rounded to the second; a set-up without backsight leaves the backsight
// variables out; a backsight whose application's first point result is "Backsight" for the
// same point takes its source point's coordinates, one of role "backsight" does not.
TEST_F(BlockJobTest, StationTimeAndBacksightSource) {
    // The date is put on the station point, while the set-up keeps its default time of 1.0; the
    // 2011 values below can therefore only come from the point.
    ODM::DbTechnicalPointC* station = point(u"S", 0.8, kStationTime);
    ODM::DbTechnicalPointC* source = point(u"SRC", 0.7);
    std::vector<ODM::OTSInstrumentSetupC*> setups = {setup(station)};
    std::vector<ODM::DbTechnicalPointC*> backsights;
    // The two roles differ only in the case of the first letter and everything else is built
    // alike, so the comparison has to be case-sensitive.
    for (const char* role : {"Backsight", "backsight"}) {
        ODM::DbApplicationC* a = job.application();
        ODM::DbTechnicalPointC* b = point(backsights.empty() ? u"B1" : u"B2", 0.9 + 0.01 * backsights.size());
        // The link by which the application's point results are reached from the backsight.
        b->setApplication(ODM::DbApplicationRefC(a));
        backsights.push_back(b);
        job.checkpoint();
        ODM::DbPointResultC* r = ODM::DbPointResultC::create(job.database());
        r->setRoleName(role);
        r->setTechnicalPoint(ODM::DbTechnicalPointRefC(b));
        r->setApplication(ODM::DbApplicationRefC(a));
        // Both backsights store the source reference under the same names, so the second one
        // ignores it because of its role and not because it is absent.
        ODM::DbVariantC value;
        value.setTechnicalPointRef(ODM::DbTechnicalPointRefC(source));
        r->getGenericResult("STP")->setReservedVariant("_STP_SourceRef", value);
        ODM::OTSInstrumentSetupC* s = setup(station);
        s->setSecondPoint(ODM::d_RefC<ODM::TechnicalPointC>(b->GetImpl()));
        setups.push_back(s);
    }
    // 1e9 days are more than two million years.
    setups.push_back(setup(point(u"LATE", 0.75, 1e9)));  // beyond the calendar
    job.checkpoint();
    std::vector<ODM::DbOTSInstrumentSetupRefC> refs;
    for (auto* s : setups) refs.push_back(refOf<ODM::DbOTSInstrumentSetupRefC>(s));
    const auto sourceRef = job.ref(source);
    const auto backsightRef = job.ref(backsights[1]);
    job.commit();
    job.beginRead();

    // The oracle of the local grid values: the shared conversion on each point.
    auto grid = [&](const ODM::DbTechnicalPointRefC& p) {
        double x = 0, y = 0, o = 0, e = 0;
        bool xv = false, yv = false, ov = false, ev = false;
        values.computeLocalGrid(p, x, xv, y, yv, o, ov, e, ev);
        EXPECT_TRUE(xv && yv);
        return std::pair{x, y};
    };
    const auto [sourceX, sourceY] = grid(sourceRef);
    const auto [ownX, ownY] = grid(backsightRef);
    // If the source and the backsight had equal coordinates, the checks below could not tell which
    // point was used.
    ASSERT_NE(sourceX, ownX);

    OTSStationDataC block;
    block.fill(refs[0]);
    EXPECT_EQ(block.get<312>(), 1);
    EXPECT_EQ(block.get<1481>(), 2011u);
    EXPECT_EQ(block.get<1483>(), 11u);
    EXPECT_EQ(block.get<1482>(), 4u);
    EXPECT_EQ(block.get<1480>(), 1u);
    EXPECT_EQ(block.get<1484>(), 12u);
    // 12:30:59.6 rounds to 60 seconds, which carries over: minute 31, second 0.
    EXPECT_EQ(block.get<1485>(), 31u);
    EXPECT_EQ(block.get<1486>(), 0u);
    EXPECT_STREQ(block.getText<113>(), "S");
    for (bool v : {block.isValid<1512>(), block.isValid<1513>(), block.isValid<1516>(), block.isValid<233>(),
                   block.isValid<1606>()})
        EXPECT_FALSE(v);

    block.fill(refs[1]);
    EXPECT_EQ(block.get<312>(), 2);
    EXPECT_STREQ(block.getText<233>(), "B1");
    // x, the northing, is expected in 1513 and y in 1512; 1606 is 1512 with its sign changed.
    EXPECT_NEAR(block.get<1513>(), sourceX, 1e-9);
    EXPECT_NEAR(block.get<1512>(), sourceY, 1e-9);
    EXPECT_DOUBLE_EQ(block.get<1606>(), -block.get<1512>());
    EXPECT_TRUE(block.isValid<1516>());

    block.fill(refs[2]);
    EXPECT_NEAR(block.get<1513>(), ownX, 1e-9);
    EXPECT_NEAR(block.get<1512>(), ownY, 1e-9);

    // A station time the calendar refuses leaves the time variables unwritten.
    block.fill(refs[3]);
    EXPECT_STREQ(block.getText<113>(), "LATE");
    for (bool v : {block.isValid<1480>(), block.isValid<1481>(), block.isValid<1483>(), block.isValid<1486>()})
        EXPECT_FALSE(v);

    // As with measurements, the empty reference is counted: it is the fifth fill of this block.
    block.fill(ODM::DbOTSInstrumentSetupRefC());
    EXPECT_EQ(block.get<312>(), 5);
    EXPECT_FALSE(block.isValid<2271>());
}

// Image flag values 8 and 0x10; chip windows 639.9, -0.5, -1.0 and none; an orientation
// without calibration; the on-axis block adds the orientation's key.
TEST_F(BlockJobTest, ImagesAndCameraCalibrations) {
    std::vector<ODM::DbImgImageC*> images;
    // The four combinations of the two bits. Both values are set on each image, so only the flags
    // decide whether 1361 and 1362 are written.
    for (uint32_t flags : {0u, 8u, 0x10u, 0x18u}) {
        SDI::ImgImageC data;
        data.SetAttr02(flags);
        data.SetAttr18(1.25);
        data.SetAttr17(2.5);
        data.SetAttr04(flags == 0 ? 0.0 : 55652.5);
        const std::u16string name = u"img" + std::u16string(1, char16_t(u'0' + images.size())) + u".jpg";
        data.SetAttr14(name.c_str());
        images.push_back(job.image(data));
    }
    // (The record store keeps no interior orientation without camera calibration.)
    struct OrientationT {
        double width;
        bool valid;
        uint32_t expected;
        bool window = true;
    };
    // The width is cut towards zero and must then fit 32 unsigned bits: -0.5 gives 0 and
    // 4294967295.9 still fits, while -1.0, 2 to the power of 32 and NaN are refused. The last row
    // has no chip window at all.
    const OrientationT rows[] = {{639.9, true, 639},        {-0.5, true, 0}, {-1.0, false, 0},
                                 {4294967295.9, true, 4294967295u}, {4294967296.0, false, 0},
                                 {std::nan(""), false, 0}, {1.0, false, 0, false}};
    std::vector<ODM::DbImgInteriorOrientationC*> orientations;
    for (const OrientationT& r : rows) {
        // Made in the order of their references: window, calibration, orientation.
        ODM::DbImgChipWindowC* w = nullptr;
        if (r.window) {
            w = ODM::DbImgChipWindowC::create(job.database());
            SDI::ImgChipWindowInfoC window;
            window.GetImpl()->SetWidth(r.width);
            window.GetImpl()->SetHeight(480.0);
            w->setChipWindowInfo(window);
            job.checkpoint();
        }
        ODM::DbImgCameraCalibrationC* c = ODM::DbImgCameraCalibrationC::create(job.database());
        SDI::ImgCameraInfoC camera;
        camera.GetImpl()->SetPixelSize(2e-6);
        c->setCameraInfo(camera);
        if (w) c->setChipWindow(ODM::DbImgChipWindowRefC(w));
        job.checkpoint();
        ODM::DbImgInteriorOrientationC* o = ODM::DbImgInteriorOrientationC::create(job.database());
        SDI::ImgInteriorOrientationC interior;
        interior.GetImpl()->SetParam(1, 0.5);
        interior.GetImpl()->SetParam(2, 0.25);
        interior.GetImpl()->SetFocalLength(0.035);
        o->setInteriorOrientation(interior);
        // The block gets from the orientation to the window through the calibration, so both links
        // are needed for 2175 and 2176.
        o->setCameraCalibration(ODM::DbImgCameraCalibrationRefC(c));
        orientations.push_back(o);
    }
    job.checkpoint();
    std::vector<ODM::DbImgImageRefC> imageRefs;
    for (auto* i : images) imageRefs.push_back(job.ref(i));
    std::vector<ODM::DbImgInteriorOrientationRefC> orientationRefs;
    for (auto* o : orientations) orientationRefs.push_back(job.ref(o));
    job.commit();
    job.beginRead();

    ImageDataC image;
    // Unlike the set-up and measurement blocks, an empty reference is not counted here, so the
    // first real image gets number 1.
    image.fill(ODM::DbImgImageRefC());  // uses up no number
    for (size_t n = 0; n < imageRefs.size(); ++n) {
        image.fill(imageRefs[n]);
        EXPECT_EQ(image.get<312>(), int32_t(n + 1));
        EXPECT_FALSE(image.isValid<311>());
        const uint32_t flags = n == 0 ? 0u : n == 1 ? 8u : n == 2 ? 0x10u : 0x18u;
        EXPECT_EQ(image.isValid<1361>(), (flags & 8u) != 0) << n;
        EXPECT_EQ(image.isValid<1362>(), (flags & 0x10u) != 0) << n;
        if (flags & 8u) {
            EXPECT_EQ(image.get<1361>(), 1.25);
        }
        if (flags & 0x10u) {
            EXPECT_EQ(image.get<1362>(), 2.5);
        }
        EXPECT_EQ(image.isValid<2162>(), n != 0);  // a time of 0 writes no date
        EXPECT_TRUE(image.isValid<2160>());
    }

    OVCCalibrationDataC overview;
    OACCalibrationDataC onAxis;
    for (size_t n = 0; n < std::size(rows); ++n) {
        // The cast gives both list entries one pointer type. The on-axis block is thus filled
        // through its base class and must still write 2270; the overview block, filled again in
        // the next round, must not show it.
        for (OVCCalibrationDataC* block : {&overview, static_cast<OVCCalibrationDataC*>(&onAxis)}) {
            block->fill(orientationRefs[n]);
            EXPECT_DOUBLE_EQ(block->get<2171>(), 0.035);
            EXPECT_DOUBLE_EQ(block->get<2172>(), 0.5);
            EXPECT_DOUBLE_EQ(block->get<2173>(), 0.25);
            EXPECT_TRUE(block->isValid<2174>()) << n;
            EXPECT_EQ(block->isValid<2175>(), rows[n].valid) << n;
            // The height of 480 is valid in itself, but it is left out whenever the width is
            // refused.
            EXPECT_EQ(block->isValid<2176>(), rows[n].valid) << n;
            if (rows[n].valid) {
                EXPECT_EQ(block->get<2175>(), rows[n].expected);
                EXPECT_EQ(block->get<2176>(), 480u);
            }
            EXPECT_EQ(block->isValid<2270>(), block == &onAxis);
            if (block == &onAxis) {
                EXPECT_EQ(block->get<2270>(), orientationRefs[n].getObjectKey());
            }
            EXPECT_FALSE(block->isValid<311>() || block->isValid<312>());
        }
    }
    overview.fill(ODM::DbImgInteriorOrientationRefC());
    EXPECT_FALSE(overview.isValid<2171>());
}

}  // namespace
}  // namespace TBX::TEST
