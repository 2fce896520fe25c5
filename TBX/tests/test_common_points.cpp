// The common-point block: the usage code of each status, the layouts by kind code (0: the
// usage only; 2: target local Cartesian, grid differences and residuals apart; others: the
// residuals in the grid-difference variables) and the WGS84 degree splits of the source.
#include <gtest/gtest.h>

#include <memory>
#include <numbers>

#include "ODM_DbControlPoints.h"
#include "ODM_DbEntities.h"
#include "ProjOracle.h"
#include "TBX_Controller.h"
#include "TBX_TrfCommonPointsData.h"
#include "testsupport/TBX_JobBuilder.h"
#include "testsupport/TBX_TestRecords.h"

namespace TBX::TEST {
namespace {

// Writes five control point pairs, one for each status from 0 to 4, into a job, reads them back
// and fills one common-point block from them with the kind codes 0, 3 and 2 in turn. The pairs
// share the same source, target and residuals, so a difference between two fills comes from the
// status or the kind code alone. The expected values are partly literals, partly computed by PROJ
// and partly differences between values of the block itself. The transformation set has to be
// installed before the fills and is taken out again at the end.
constexpr double kDeg = std::numbers::pi / 180.0;

// X takes the latitude and Y the longitude, both in radians, which is why the callers multiply by
// kDeg; Z takes the height in metres.
ODM::DbTransformationControlPointC ControlPoint(const char16_t* id, double lat, double lon, double h) {
    SDI::CoordinateReferenceSystemC crs;
    crs.SetSystemKind(2);
    crs.SetDatumKind(0);
    crs.SetHeightKind(1);
    SDI::CoordinatePointC at;
    at.SetX(lat);
    at.SetY(lon);
    at.SetZ(h);
    return ODM::DbTransformationControlPointC(50, id, crs, at, SDI::CoordinateQualityC());
}

TEST(CommonPoints, UsageLayoutsAndSplits) {
    ControllerC::deleteDeviceHolder();
    // The set is owned here and setJob gets only a raw pointer to it, so the test hands over null
    // at its end while the set is still alive.
    const auto system = std::make_unique<CVT::TransformationSetC>(new CVT::TransformationSetImplC(utm32Set(2)));
    BasisDataC::setJob(system.get());
    JobBuilderC job;
    job.beginWrite();
    ODM::DbTransformationC* t = ODM::DbTransformationC::create(job.database());
    job.checkpoint();
    std::vector<ODM::DbControlPointPairC*> pairs;
    // The index of a pair equals its status, so refs[3] below is the pair with status 3.
    for (uint32_t status = 0; status <= 4; ++status) {
        ODM::DbControlPointPairC* pair = ODM::DbControlPointPairC::create(job.database());
        pair->setTransformation(ODM::DbTransformationRefC(t));
        pair->setStatus(status, 0);
        // Source at -0.5 degrees latitude and 8 30' 15.5" longitude, the target 10 m higher.
        const double lon = (8.0 + 30.0 / 60.0 + 15.5 / 3600.0) * kDeg;
        pair->setSourcePoint(ControlPoint(u"S", -0.5 * kDeg, lon, 100.0));
        pair->setTargetPoint(ControlPoint(u"T", -0.5 * kDeg, lon, 110.0));
        SDI::CoordinatePointC residuals;
        residuals.SetX(0.001);
        residuals.SetY(-0.002);
        residuals.SetZ(0.003);
        pair->setResiduals(residuals);
        pairs.push_back(pair);
    }
    const auto refs = job.commitAndRead(pairs);
    TrfCommonPointsDataC block;

    // Statuses 1, 2 and 3 come out as 2, 3 and 1 and status 4 as 0, so a block that passed the
    // status through would fail on each of them.
    const int32_t usage[] = {0, 2, 3, 1, 0};
    for (uint32_t status = 0; status <= 4; ++status) {
        block.fill(refs[status], 0);
        EXPECT_EQ(block.get<504>(), usage[status]) << status;
        EXPECT_FALSE(block.isValid<461>());
        EXPECT_FALSE(block.isValid<2130>());
    }

    block.fill(refs[3], 3);
    EXPECT_STREQ(block.getText<461>(), "S");
    EXPECT_STREQ(block.getText<468>(), "T");
    // The latitude as one angle keeps its sign, while its split gives 0, 30 and 0.0: zero degrees
    // cannot show a minus.
    EXPECT_NEAR(block.get<2130>(), -0.5 * kDeg, 1e-12);
    EXPECT_EQ(block.get<2131>(), 0);  // the sign is carried by the degrees only
    EXPECT_EQ(block.get<2132>(), 30);
    EXPECT_NEAR(block.get<2133>(), 0.0, 1e-6);
    EXPECT_EQ(block.get<2135>(), 8);
    EXPECT_EQ(block.get<2136>(), 30u);
    EXPECT_NEAR(block.get<2137>(), 15.5, 1e-6);
    EXPECT_NEAR(block.get<2138>(), 100.0, 1e-6);
    // The three residuals differ, so swapped components show up: X goes to 612, Y to 610 and Z to
    // 611.
    EXPECT_DOUBLE_EQ(block.get<612>(), 0.001);
    EXPECT_DOUBLE_EQ(block.get<610>(), -0.002);
    EXPECT_DOUBLE_EQ(block.get<611>(), 0.003);
    for (bool v : {block.isValid<469>(), block.isValid<475>()}) EXPECT_FALSE(v);
    EXPECT_TRUE(block.isValid<473>() && block.isValid<466>() && block.isValid<462>());

    // The source's WGS84 Cartesian and UTM grid values against PROJ, 0.1 mm.
    {
        // Without +south the northing of this point below the equator is negative, with no false
        // northing of 10,000,000 m added.
        oracle::ProjOp utm("+proj=utm +zone=32 +ellps=WGS84"), cart("+proj=cart +ellps=WGS84");
        // PROJ takes the longitude before the latitude, the reverse of ControlPoint, and returns
        // easting before northing, hence the crossed indices in the grid checks.
        const double lonLat[3] = {(8.0 + 30.0 / 60.0 + 15.5 / 3600.0) * kDeg, -0.5 * kDeg, 100.0};
        double grid[3], xyz[3];
        utm.Run(lonLat, grid);
        cart.Run(lonLat, xyz);
        EXPECT_NEAR(block.get<462>(), xyz[0], 1e-4);
        EXPECT_NEAR(block.get<463>(), xyz[1], 1e-4);
        EXPECT_NEAR(block.get<464>(), xyz[2], 1e-4);
        EXPECT_NEAR(block.get<466>(), grid[1], 1e-4);  // northing
        EXPECT_NEAR(block.get<465>(), grid[0], 1e-4);
    }

    block.fill(refs[3], 2);
    // The differences are source minus target, northing in 612 and easting in 610; the residuals
    // that sat in these variables under kind 3 now go to 475 and 477.
    EXPECT_NEAR(block.get<612>(), block.get<466>() - block.get<473>(), 1e-9);
    EXPECT_NEAR(block.get<610>(), block.get<465>() - block.get<472>(), 1e-9);
    EXPECT_NEAR(block.get<611>(), block.get<467>() - block.get<474>(), 1e-9);
    EXPECT_TRUE(block.isValid<469>());
    EXPECT_DOUBLE_EQ(block.get<475>(), 0.001);
    EXPECT_DOUBLE_EQ(block.get<477>(), 0.003);
    job.endRead();
    BasisDataC::setJob(nullptr);
}

}  // namespace
}  // namespace TBX::TEST
