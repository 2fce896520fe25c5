// The GNSS baseline block on the in-memory test storage (the record store keeps no GNSS data
// on a new technical point yet): running numbers, observation times in local time (TZ pinned
// to UTC), the duration, DOPs with an unset TDOP, the WGS84 degree splits and letters, the
// gaps of the local systems by the system's kind, the reference end and the differences.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <numbers>

#include "Bss_Tim/BSS_TIM_Time.h"
#include "ODM_DbCollections.h"
#include "ProjOracle.h"
#include "ODM_DbEntities.h"
#include "SDI_GPSMeasData.h"
#include "TBX_Controller.h"
#include "TBX_GPSBaselinesData.h"
#include "testsupport/TBX_JobBuilder.h"
#include "testsupport/TBX_TestRecords.h"

namespace TBX::TEST {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// The GNSS week time of a local time of day on 2011-04-01 (MJD 55652).
BSS::TIM::WeekTimeC LocalWeekTime(double secondsOfDay) {
    BSS::TIM::MjdC mjd(55652.0 + secondsOfDay / 86400.0, BSS::TIM::TIMEBASE_LOCAL);
    EXPECT_TRUE(mjd.toTimeBase(BSS::TIM::TIMEBASE_GPS));
    return mjd.GetWeekTime();
}

class GpsBaselineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        ControllerC::deleteDeviceHolder();
        useSystem(2);
        job.beginWrite();
    }
    void TearDown() override {
        job.endRead();
        BasisDataC::setJob(nullptr);
    }
    void useSystem(uint32_t kind) {
        system = std::make_unique<CVT::TransformationSetC>(new CVT::TransformationSetImplC(utm32Set(kind)));
        BasisDataC::setJob(system.get());
    }

    // A GNSS point at the latitude (degrees), with a generic result and GNSS data observed
    // from `start` (seconds of the local day) for `duration` seconds, measured from the
    // reference station (0: none).
    ODM::DbTechnicalPointC* rover(const char16_t* id, double latitude, double start, uint32_t duration,
                                  uint32_t stationKey = 0) {
        ODM::DbTechnicalPointC* t =
            job.technicalPoint(job.abstractPoint(id), makePosition(2, 0, 1, latitude * kDeg, 8.0 * kDeg, 500.0), 1.0);
        t->getGenericResult("GNSS");
        SDI::GPSMeasDataImplC g;
        g.m_usValidity = SDI::GPSMeasDataImplC::VALID_ANTENNA_HEIGHT | SDI::GPSMeasDataImplC::VALID_DOPS;
        g.m_oAntennaHeight.SetHeight(1.8f, 0);
        g.m_oDOPs.SetHDOP(12);
        g.m_oDOPs.SetVDOP(20);  // TDOP unset
        g.SetStartTime(LocalWeekTime(start));
        BSS::TIM::WeekTimeC d;
        d.AddMs(duration * 1000u);
        g.SetDuration(d);
        if (stationKey) {
            g.SetRefStationCount(1);
            SDI::GPSMeasDataImplC::RefStationT entry;
            entry.ulNumber = 1;
            entry.ulKey = stationKey;
            g.SetRefStation(entry, 0, 3);
        }
        t->setGPSMeasData(SDI::GPSMeasDataC(g));
        return t;
    }
    uint32_t station(double latitude) {
        ODM::DbTechnicalPointC* base =
            job.technicalPoint(job.abstractPoint(u"BASE"), makePosition(2, 0, 1, latitude * kDeg, 8.0 * kDeg, 400.0), 1.0);
        job.checkpoint();
        ODM::DbGpsReferenceStationC* s = ODM::DbGpsReferenceStationC::create(job.database());
        s->setAntennaHeight(2.25f);
        s->setTechnicalPoint(ODM::DbTechnicalPointRefC(base));
        job.checkpoint();
        return s->getObjectKey();
    }

    JobBuilderC job{StorageKindT::Memory};
    std::unique_ptr<CVT::TransformationSetC> system;
};

TEST_F(GpsBaselineTest, NumbersTimesDurationAndDops) {
    ODM::DbTechnicalPointC* a = rover(u"G1", 47.0, 12 * 3600 + 30 * 60 + 59.6, 60);
    ODM::DbTechnicalPointC* deleted = rover(u"GX", 47.0, 100.0, 10);
    deleted->setIntAttr(1, 0);
    ODM::DbTechnicalPointC* b = rover(u"G2", 47.0, 10 * 3600.0, 3600);
    const auto refs = job.commitAndRead(std::vector<ODM::DbTechnicalPointC*>{a, deleted, b});
    GPSBaselinesDataC block;

    block.fill(refs[0]);
    EXPECT_EQ(block.get<312>(), 1);
    EXPECT_STREQ(block.getText<301>(), "G1");
    EXPECT_EQ(block.get<1706>(), 2011u);
    EXPECT_EQ(block.get<1708>(), 11u);
    EXPECT_EQ(block.get<1709>(), 12u);
    EXPECT_EQ(block.get<1710>(), 31u);           // the minute of the rounded time
    EXPECT_NEAR(block.get<1711>(), -0.4, 1e-6);  // the exact second relative to it
    EXPECT_STREQ(block.getText<757>(), "60");
    EXPECT_DOUBLE_EQ(block.get<747>(), 1.8f);
    EXPECT_DOUBLE_EQ(block.get<431>(), 1.2);
    EXPECT_DOUBLE_EQ(block.get<432>(), 2.0);
    EXPECT_EQ(block.get<429>(), -1.0);  // GDOP needs the TDOP
    EXPECT_EQ(block.get<433>(), -1.0);
    EXPECT_TRUE(block.isValid<405>() && block.isValid<827>() && block.isValid<392>());
    // No reference station: its end, the differences and the distances stay out.
    for (bool v : {block.isValid<746>(), block.isValid<316>(), block.isValid<389>(), block.isValid<31>()})
        EXPECT_FALSE(v);

    block.fill(refs[1]);  // deleted: 311 only, no number used
    EXPECT_TRUE(block.isValid<311>());
    EXPECT_FALSE(block.isValid<312>());
    EXPECT_FALSE(block.isValid<301>());

    block.fill(refs[2]);
    EXPECT_EQ(block.get<312>(), 2);
    EXPECT_EQ(block.get<1709>(), 10u);
    EXPECT_EQ(block.get<1710>(), 0u);
    EXPECT_STREQ(block.getText<757>(), "3600");
    EXPECT_EQ(block.get<1716>(), 11u);
}

// WGS84 splits of -47.5 degrees; the reference end and the rover-minus-reference differences.
TEST_F(GpsBaselineTest, SplitsReferenceEndAndDifferences) {
    const uint32_t key = station(-47.5);
    ODM::DbTechnicalPointC* r = rover(u"G1", -47.25, 1000.0, 10, key);
    const auto refs = job.commitAndRead(std::vector<ODM::DbTechnicalPointC*>{r});
    GPSBaselinesDataC block;
    block.fill(refs[0]);
    // The reference end at -47.5 degrees.
    EXPECT_EQ(block.get<326>(), -47);
    EXPECT_EQ(block.get<320>(), 47);
    EXPECT_EQ(block.get<330>(), 30);
    EXPECT_NEAR(block.get<340>(), 30.0, 1e-6);
    EXPECT_STREQ(block.getText<370>(), "S");
    EXPECT_STREQ(block.getText<372>(), "E");
    EXPECT_STREQ(block.getText<300>(), "BASE");
    EXPECT_DOUBLE_EQ(block.get<746>(), 2.25);
    // The rover at -47.25 degrees.
    EXPECT_EQ(block.get<327>(), -47);
    EXPECT_EQ(block.get<333>(), 15);
    EXPECT_STREQ(block.getText<371>(), "S");
    EXPECT_NEAR(block.get<389>(), 0.25 * kDeg, 1e-12);
    EXPECT_NEAR(block.get<391>(), 100.0, 1e-6);
    EXPECT_NEAR(block.get<386>(), block.get<375>() - block.get<374>(), 1e-9);
    EXPECT_NEAR(block.get<1621>(), -block.get<302>(), 0.0);
    EXPECT_NEAR(block.get<1622>(), -block.get<303>(), 0.0);
}

// Both ends against PROJ: the UTM grid, the WGS84 Cartesian coordinates and their
// differences, 0.1 mm.
TEST_F(GpsBaselineTest, PositionsAgreeWithProj) {
    const uint32_t key = station(46.9);
    ODM::DbTechnicalPointC* r = rover(u"G1", 47.3, 1000.0, 10, key);
    const auto refs = job.commitAndRead(std::vector<ODM::DbTechnicalPointC*>{r});
    GPSBaselinesDataC block;
    block.fill(refs[0]);
    oracle::ProjOp utm("+proj=utm +zone=32 +ellps=WGS84"), cart("+proj=cart +ellps=WGS84");
    const double rover[3] = {8.0 * kDeg, 47.3 * kDeg, 500.0}, base[3] = {8.0 * kDeg, 46.9 * kDeg, 400.0};
    double roverGrid[3], baseGrid[3], roverXyz[3], baseXyz[3];
    utm.Run(rover, roverGrid);
    utm.Run(base, baseGrid);
    cart.Run(rover, roverXyz);
    cart.Run(base, baseXyz);
    EXPECT_NEAR(block.get<305>(), roverGrid[1], 1e-4);  // grid X is the northing
    EXPECT_NEAR(block.get<303>(), roverGrid[0], 1e-4);
    EXPECT_NEAR(block.get<304>(), baseGrid[1], 1e-4);
    EXPECT_NEAR(block.get<302>(), baseGrid[0], 1e-4);
    const double roverOut[3] = {block.get<375>(), block.get<377>(), block.get<379>()};
    const double baseOut[3] = {block.get<374>(), block.get<376>(), block.get<378>()};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(roverOut[i], roverXyz[i], 1e-4) << i;
        EXPECT_NEAR(baseOut[i], baseXyz[i], 1e-4) << i;
    }
    EXPECT_NEAR(block.get<386>(), roverXyz[0] - baseXyz[0], 1e-4);
    EXPECT_NEAR(block.get<387>(), roverXyz[1] - baseXyz[1], 1e-4);
    EXPECT_NEAR(block.get<388>(), roverXyz[2] - baseXyz[2], 1e-4);
    EXPECT_NEAR(block.get<317>(), 47.3 * kDeg, 1e-10);
    EXPECT_NEAR(block.get<309>(), 500.0, 1e-6);
    // The local datum is WGS84 itself.
    EXPECT_NEAR(block.get<347>(), 47.3 * kDeg, 1e-10);
}

// A system of kind 1 or 9 prints no local Cartesian values, one of kind 3 or 4 no local
// geodetic ones; the grid and WGS84 values print in every case.
TEST_F(GpsBaselineTest, LocalSystemsByKind) {
    ODM::DbTechnicalPointC* r = rover(u"G1", 47.0, 1000.0, 10);
    const auto refs = job.commitAndRead(std::vector<ODM::DbTechnicalPointC*>{r});
    for (uint32_t kind : {0u, 1u, 9u, 3u, 4u}) {
        useSystem(kind);
        GPSBaselinesDataC block;
        block.fill(refs[0]);
        EXPECT_TRUE(block.isValid<305>() && block.isValid<317>() && block.isValid<375>()) << kind;
        EXPECT_EQ(block.isValid<381>(), kind != 1 && kind != 9) << kind;
        EXPECT_EQ(block.isValid<347>(), kind != 3 && kind != 4) << kind;
        EXPECT_EQ(block.isValid<355>(), kind != 3 && kind != 4) << kind;
    }
}

}  // namespace
}  // namespace TBX::TEST
