// The position formatters against PROJ: twenty points stored as WGS84 geodetic, printed in a
// set of WGS84 with UTM zone 32 and in one of a Bessel datum reached by a 7-parameter
// Helmert 3D with a Transverse Mercator grid; the order of the position formatters and the
// cases in which they stay silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ConverterFixtures.h"
#include "ODM_DbEntities.h"
#include "ProjOracle.h"
#include "TBX_BasisData.h"
#include "TBX_Controller.h"
#include "TBX_CoordSys.h"
#include "TBX_RecordBlocks.h"
#include "UnitConv.h"
#include "conversion/CVT_Converter.h"
#include "testsupport/TBX_JobBuilder.h"
#include "testsupport/TBX_TestRecords.h"
#include "transformations/CVT_TransformationSet.h"

using namespace TBX;
using TBX::TEST::JobBuilderC;
using TBX::TEST::makePosition;
using TBX::TEST::utm32Set;

namespace {

constexpr double kDeg = cvttest::kDeg;

// WGS84 with a Lambert conformal conic of two standard parallels (the French grid's).
CVT::TransformationSetImplC lambertSet() {
    CVT::TransformationSetImplC set;
    set.SetKind(2);
    CVT::EllipsoidImplC wgs84(u"WGS84", 6378137.0, 1 / 298.257223563);
    set.SetEllipsoid(&wgs84);
    CVT::Lambert2PrjParamImplC lcc;
    lcc.SetFalseEasting(700000), lcc.SetFalseNorthing(6600000);
    lcc.SetLatitudeOfOrigin(46.5 * kDeg), lcc.SetCentralMeridian(3 * kDeg);
    lcc.SetFirstStandardParallel(49 * kDeg), lcc.SetSecondStandardParallel(44 * kDeg);
    CVT::ProjectionImplC projection(u"Lambert 93", &lcc);
    set.SetProjection(&projection);
    return set;
}

struct PointT {
    double lat, lon, h;
};

class PositionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ControllerC::deleteDeviceHolder();
        std::mt19937_64 rng(102);
        std::uniform_real_distribution<double> lat(45.8 * kDeg, 47.8 * kDeg), lon(6.2 * kDeg, 10.4 * kDeg),
            h(300, 2500);
        job.beginWrite();
        std::vector<ODM::DbTechnicalPointC*> made;
        for (int i = 0; i < 20; ++i) {
            const PointT p{lat(rng), lon(rng), h(rng)};
            points.push_back(p);
            made.push_back(job.technicalPoint(nullptr, makePosition(2, 0, 1, p.lat, p.lon, p.h), 1.0));
        }
        ODM::DbTechnicalPointC* heightOnly = job.technicalPoint(nullptr, makePosition(4, 0, 1, 0, 0, 432.5), 1.0);
        job.checkpoint();
        for (auto* t : made) refs.push_back(job.ref(t));
        heightRef = job.ref(heightOnly);
        job.commit();
        job.beginRead();
        block.clearFlags();  // the records are the process's: nothing from an earlier test
    }
    void TearDown() override {
        job.endRead();
        BasisDataC::setJob(nullptr);
        ControllerC::deleteDeviceHolder();
    }
    // Installs the set as the job's (the converter takes a copy).
    void useSet(const CVT::TransformationSetImplC& impl) {
        set = std::make_unique<CVT::TransformationSetC>(new CVT::TransformationSetImplC(impl));
        BasisDataC::setJob(set.get());
    }

    JobBuilderC job;
    std::vector<PointT> points;
    std::vector<ODM::DbTechnicalPointRefC> refs;
    ODM::DbTechnicalPointRefC heightRef;  // system kind 4
    std::unique_ptr<CVT::TransformationSetC> set;
    BasisDataC block;
};

void expectDmsParts(double angle, int16_t signedDegrees, uint16_t degrees, uint16_t minutes, double seconds,
                    double decimalMinutes) {
    int32_t s = 0, d = 0, m = 0;
    double x = 0;
    UTL::RadToDMS(angle, s, d, m, x, -1, 0);
    EXPECT_EQ(signedDegrees, d * s);
    EXPECT_EQ(degrees, d);
    EXPECT_EQ(minutes, m);
    EXPECT_DOUBLE_EQ(seconds, x);
    EXPECT_DOUBLE_EQ(decimalMinutes, m + x / 60.0);
}

TEST_F(PositionTest, Utm32GridGeodeticAndCartesianAgreeWithProj) {
    useSet(utm32Set(2));
    oracle::ProjOp utm("+proj=utm +zone=32 +ellps=WGS84"), cart("+proj=cart +ellps=WGS84");
    for (size_t i = 0; i < points.size(); ++i) {
        const PointT& p = points[i];
        block.clearFlags();
        block.fillPointPosition(refs[i]);
        const double lonLat[3] = {p.lon, p.lat, p.h};
        double grid[3], xyz[3];
        utm.Run(lonLat, grid);
        cart.Run(lonLat, xyz);
        ASSERT_TRUE(block.isValid<1048>() && block.isValid<1047>()) << i;
        EXPECT_NEAR(block.get<1048>(), grid[1], 1e-3) << i;  // grid X is the northing
        EXPECT_NEAR(block.get<1047>(), grid[0], 1e-3) << i;
        EXPECT_EQ(block.get<1611>(), -block.get<1047>());
        EXPECT_NEAR(block.get<704>(), p.lat, 1e-10);
        EXPECT_NEAR(block.get<705>(), p.lon, 1e-10);
        EXPECT_NEAR(block.get<716>(), p.lat, 1e-10);  // the local datum is WGS84 itself
        EXPECT_NEAR(block.get<717>(), p.lon, 1e-10);
        EXPECT_NEAR(block.get<730>(), xyz[0], 1e-3);
        EXPECT_NEAR(block.get<731>(), xyz[1], 1e-3);
        EXPECT_NEAR(block.get<732>(), xyz[2], 1e-3);
        EXPECT_NEAR(block.get<701>(), p.h, 1e-6);
        expectDmsParts(block.get<704>(), block.get<708>(), block.get<706>(), block.get<710>(), block.get<712>(),
                       block.get<714>());
        expectDmsParts(block.get<717>(), block.get<721>(), block.get<719>(), block.get<723>(), block.get<725>(),
                       block.get<727>());
        EXPECT_STREQ(block.getText<728>(), "N");
        EXPECT_STREQ(block.getText<729>(), "E");
        // Ellipsoidal heights only (no geoid): no orthometric height, no undulation.
        EXPECT_TRUE(block.isValid<702>());
        EXPECT_FALSE(block.isValid<1049>() || block.isValid<703>());
    }
}

TEST_F(PositionTest, LambertTwoParallelsAgreesWithProj) {
    useSet(lambertSet());
    oracle::ProjOp lcc("+proj=lcc +lat_0=46.5 +lon_0=3 +lat_1=49 +lat_2=44 +x_0=700000 +y_0=6600000 +ellps=WGS84");
    for (size_t i = 0; i < points.size(); ++i) {
        const PointT& p = points[i];
        block.clearFlags();
        block.fillPointPosition(refs[i]);
        const double lonLat[3] = {p.lon, p.lat, p.h};
        double grid[3];
        lcc.Run(lonLat, grid);
        ASSERT_TRUE(block.isValid<1048>()) << i;
        EXPECT_NEAR(block.get<1048>(), grid[1], 1e-3) << i;
        EXPECT_NEAR(block.get<1047>(), grid[0], 1e-3) << i;
    }
}

TEST_F(PositionTest, Helmert3dDatumAndTransverseMercatorAgreeWithProj) {
    useSet(cvttest::SwissLikeSet());
    oracle::ProjOp datum(cvttest::kDatumPipeline), tmerc(cvttest::kGridStep);
    oracle::ProjOp cartWgs("+proj=cart +ellps=WGS84");
    oracle::ProjOp cartLocal("+proj=cart +a=6377397.155 +rf=299.1528128");
    for (size_t i = 0; i < points.size(); ++i) {
        const PointT& p = points[i];
        block.clearFlags();
        block.fillPointPosition(refs[i]);
        const double lonLat[3] = {p.lon, p.lat, p.h};
        double local[3], grid[3], xyz[3], localXyz[3];
        datum.Run(lonLat, local);
        tmerc.Run(local, grid);
        cartWgs.Run(lonLat, xyz);
        cartLocal.Run(local, localXyz);
        EXPECT_NEAR(block.get<716>(), local[1], 1e-10) << i;
        EXPECT_NEAR(block.get<717>(), local[0], 1e-10) << i;
        // The library's Transverse Mercator series and PROJ's agree to about 0.1 mm here.
        EXPECT_NEAR(block.get<1048>(), grid[1], 1e-3) << i;
        EXPECT_NEAR(block.get<1047>(), grid[0], 1e-3) << i;
        EXPECT_NEAR(block.get<733>(), localXyz[0], 1e-3) << i;
        EXPECT_NEAR(block.get<734>(), localXyz[1], 1e-3) << i;
        EXPECT_NEAR(block.get<735>(), localXyz[2], 1e-3) << i;
        EXPECT_NEAR(block.get<730>(), xyz[0], 1e-3) << i;
        EXPECT_NEAR(block.get<704>(), p.lat, 1e-10) << i;
        // The grid's ellipsoidal height wins over the local geodetic one.
        EXPECT_NEAR(block.get<702>(), local[2], 1e-3) << i;
    }
}

// A run's format that prints neither the global position nor the local cartesian one: the
// fill leaves their conversions out (the converter counts the positions it converts), and
// every other value is the same as with all printed. A variable of a group among the
// printed ones brings its group back. The local geodetic conversion is left out too unless
// the format prints its values or a height it may add.
TEST_F(PositionTest, ConversionsTheFormatDoesNotPrintAreLeftOut) {
    useSet(cvttest::SwissLikeSet());
    struct SeenT {
        bool global, quality, cartesian, localGeodetic;
        uint64_t conversions;
        double north, east, orthometric, ellipsoidal, localLat;
    };
    const CVT::ConverterImplC& converter = BasisDataC::getConverterEngine();
    const auto fill = [&](const std::vector<uint16_t>* printed) {
        BasisDataC::setPrintedVariables(printed);
        block.clearFlags();
        const uint64_t before = converter.GetPositionsConverted();
        block.fillPointPosition(refs[0]);
        const uint64_t conversions = converter.GetPositionsConverted() - before;
        BasisDataC::setPrintedVariables(nullptr);
        EXPECT_TRUE(block.isValid<1048>() && block.isValid<1047>() && block.isValid<702>());
        return SeenT{block.isValid<704>() && block.isValid<701>() && block.isValid<730>(),
                     block.isValid<803>() || block.isValid<809>(), block.isValid<733>(),
                     block.isValid<716>() && block.isValid<727>(), conversions,
                     block.get<1048>(), block.get<1047>(), block.get<702>(), block.get<1049>(), block.get<716>()};
    };
    const SeenT all = fill(nullptr);
    ASSERT_TRUE(all.global && all.cartesian && all.localGeodetic);
    EXPECT_EQ(all.conversions, 5u);  // grid, local cartesian and geodetic, global geodetic and cartesian
    // The grid gives the ellipsoidal height here, no orthometric one (no geoid): the local
    // geodetic conversion is asked for whenever the orthometric height or the undulation prints.
    ASSERT_FALSE(block.isValid<1049>());
    const struct {
        std::vector<uint16_t> printed;
        bool global, cartesian, localGeodetic;
        uint64_t conversions;
    } cases[] = {
        {{277, 1048, 1047, 1049, 1091}, false, false, true, 2},  // points_v1.frt
        {{}, false, false, false, 1},
        {{1048, 705}, true, false, false, 3},
        {{815}, true, false, false, 3},    // a quality figure of the global position
        {{1048, 734}, false, true, false, 2},
        {{701, 735}, true, true, false, 4},
        {{702}, false, false, false, 1},   // known from the grid
        {{703}, false, false, true, 2},
        {{727}, false, false, true, 2},
    };
    for (const auto& c : cases) {
        const SeenT seen = fill(&c.printed);
        EXPECT_EQ(seen.global, c.global) << c.printed.size();
        EXPECT_EQ(seen.quality, c.global && all.quality) << c.printed.size();
        EXPECT_EQ(seen.cartesian, c.cartesian) << c.printed.size();
        EXPECT_EQ(seen.localGeodetic, c.localGeodetic) << c.printed.size();
        EXPECT_EQ(seen.conversions, c.conversions) << c.printed.size();
        EXPECT_EQ(seen.north, all.north);
        EXPECT_EQ(seen.east, all.east);
        EXPECT_EQ(seen.orthometric, all.orthometric);
        EXPECT_EQ(seen.ellipsoidal, all.ellipsoidal);
        if (c.localGeodetic) {
            EXPECT_EQ(seen.localLat, all.localLat);
        }
    }
}

// Without a projection the grid gives nothing: the heights come from the local geodetic
// conversion alone, which a format printing only a height keeps.
TEST_F(PositionTest, AHeightOnlyTheLocalGeodeticConversionGivesKeepsIt) {
    CVT::TransformationSetC defaults;
    TBX::setDefaultTransformationSet(defaults);
    useSet(*defaults.GetImpl());
    block.clearFlags();
    block.fillPointPosition(refs[0]);
    ASSERT_FALSE(block.isValid<1048>());
    ASSERT_TRUE(block.isValid<702>());
    const double ellipsoidal = block.get<702>();
    const std::vector<uint16_t> printed{702};
    BasisDataC::setPrintedVariables(&printed);
    block.clearFlags();
    block.fillPointPosition(refs[0]);
    BasisDataC::setPrintedVariables(nullptr);
    ASSERT_TRUE(block.isValid<702>());
    EXPECT_EQ(block.get<702>(), ellipsoidal);
}

// Printing one variable alone gives that variable as the point record's fill with every
// variable printed gives it: a value the fill puts in a group it leaves out would print as
// missing.
TEST_F(PositionTest, EveryVariablePrintedAloneKeepsItsValue) {
    useSet(cvttest::SwissLikeSet());
    struct FetchedT {
        uint32_t status;
        std::string bytes;
    };
    const auto fetch = [&](uint16_t n) {
        const uint32_t status = block.fetchVariable(&n);
        std::string bytes;
        if (status == 0) {
            const VariableEntryT* e = findVariableEntry(n);
            if (e->type == kTypeText || e->type == kTypeTextAlias) {
                bytes = BasisDataC::getFetchedText();
            } else {
                const double v = BasisDataC::getFetchedNumber();
                bytes.assign(reinterpret_cast<const char*>(&v), sizeof v);
            }
        }
        return FetchedT{status, bytes};
    };
    // A fresh block each time: its record counter starts again.
    const auto fill = [&] { PointDataC().fill(refs[0]); };
    fill();
    std::vector<std::pair<uint16_t, FetchedT>> all;
    for (uint32_t n = 1; n <= kMaxVariableNumber; ++n)
        if (findVariableEntry(n)) all.emplace_back(uint16_t(n), fetch(uint16_t(n)));
    ASSERT_GT(all.size(), 100u);
    size_t valid = 0;
    for (const auto& [n, expected] : all) {
        const std::vector<uint16_t> printed{n};
        BasisDataC::setPrintedVariables(&printed);
        fill();
        BasisDataC::setPrintedVariables(nullptr);
        const FetchedT seen = fetch(n);
        EXPECT_EQ(seen.status, expected.status) << "variable " << n;
        EXPECT_EQ(seen.bytes, expected.bytes) << "variable " << n;
        valid += expected.status == 0;
    }
    EXPECT_GT(valid, 30u);  // the fill gives the global, local and cartesian groups
    // Among them the record date and the local geodetic, global and cartesian positions.
    for (const uint16_t n : {439, 716, 730, 733}) {
        const auto it = std::find_if(all.begin(), all.end(), [&](const auto& a) { return a.first == n; });
        EXPECT_TRUE(it != all.end() && it->second.status == 0) << "variable " << n;
    }
}

TEST_F(PositionTest, GeoidHeightsAndUndulation) {
    cvttest::FakeGrids fakes(true, false);
    CVT::TransformationSetImplC impl = utm32Set(2);
    CVT::GeoidModelImplC geoid(u"Fake geoid", "fake.bin", 2, 0);
    impl.SetGeoidModel(&geoid);
    useSet(impl);
    for (size_t i = 0; i < points.size(); ++i) {
        const PointT& p = points[i];
        block.clearFlags();
        block.fillPointPosition(refs[i]);
        const double n = cvttest::FakeGeoidC::Undulation(p.lat, p.lon);
        ASSERT_TRUE(block.isValid<702>() && block.isValid<1049>() && block.isValid<703>()) << i;
        EXPECT_NEAR(block.get<702>(), p.h, 1e-6) << i;
        EXPECT_NEAR(block.get<1049>(), p.h - n, 1e-3) << i;
        EXPECT_DOUBLE_EQ(block.get<703>(), block.get<702>() - block.get<1049>());
    }
}

TEST_F(PositionTest, LocalGridOutParametersMatchTheGridFormatter) {
    useSet(utm32Set(2));
    for (size_t i = 0; i < 3; ++i) {
        block.clearFlags();
        block.fillLocalGrid(refs[i]);
        double x = 0, y = 0, ortho = 0, ellipsoidal = 0;
        bool xv = false, yv = false, ov = true, ev = false;
        block.computeLocalGrid(refs[i], x, xv, y, yv, ortho, ov, ellipsoidal, ev);
        ASSERT_TRUE(xv && yv && ev);
        EXPECT_FALSE(ov);  // no geoid
        EXPECT_EQ(x, block.get<1048>());
        EXPECT_EQ(y, block.get<1047>());
        EXPECT_EQ(ellipsoidal, block.get<702>());
    }
    BasisDataC::setJob(nullptr);
    double x = 0, y = 0, ortho = 0, ellipsoidal = 0;
    bool xv = true, yv = true, ov = true, ev = true;
    block.computeLocalGrid(refs[0], x, xv, y, yv, ortho, ov, ellipsoidal, ev);
    EXPECT_FALSE(xv || yv || ov || ev);  // no set: all four false
}

TEST_F(PositionTest, AConversionErrorStaysInsideItsFormatter) {
    // A local datum whose geoid grid fails north of 60 degrees (the fake grid's band): the
    // point up there gets no orthometric height, everything else still prints.
    cvttest::FakeGrids fakes(true, false);
    CVT::TransformationSetImplC impl = utm32Set(2);
    CVT::GeoidModelImplC geoid(u"Fake geoid", "fake.bin", 2, 0);
    impl.SetGeoidModel(&geoid);
    useSet(impl);
    job.endRead();
    job.beginWrite();
    ODM::DbTechnicalPointC* north = job.technicalPoint(nullptr, makePosition(2, 0, 1, 61 * kDeg, 9 * kDeg, 100), 1.0);
    job.checkpoint();
    const auto ref = job.ref(north);
    job.commit();
    job.beginRead();
    block.clearFlags();
    EXPECT_NO_THROW(block.fillPointPosition(ref));
    EXPECT_TRUE(block.isValid<808>() && block.isValid<700>());
    EXPECT_TRUE(block.isValid<704>() && block.isValid<730>());
    // The undulation fails: the grid, the ellipsoidal height and the other systems stay.
    EXPECT_TRUE(block.isValid<1048>() && block.isValid<702>() && block.isValid<716>() && block.isValid<733>());
    EXPECT_FALSE(block.isValid<1049>());
    EXPECT_FALSE(block.isValid<703>());
}

// A UTM job with a WGS84 geodetic geoid: for a grid point above 60 degrees north the geoid
// has no undulation, so no ellipsoidal height can be formed: 701, 702 and the WGS84 Cartesian
// values (730 to 732) stay missing instead of carrying the orthometric height; latitude and
// longitude still print. A grid point 4.5 degrees from the central meridian lies beyond the
// zone width, where the projection answers neither way: it has no latitude and longitude and
// no ellipsoidal height. 701 and 702 are printed together or missing together.
TEST_F(PositionTest, AnEllipsoidalHeightThatCannotBeFormedIsMissing) {
    cvttest::FakeGrids fakes(true, false);
    CVT::TransformationSetImplC impl = utm32Set(2);
    CVT::GeoidModelImplC geoid(u"Fake geoid", "fake.bin", 2, 0);
    impl.SetGeoidModel(&geoid);
    useSet(impl);
    job.endRead();
    job.beginWrite();
    ODM::DbTechnicalPointC* inside = job.technicalPoint(nullptr, makePosition(3, 1, 2, 5210000, 600000, 400), 1.0);
    ODM::DbTechnicalPointC* far = job.technicalPoint(nullptr, makePosition(3, 1, 2, 5210000, 845000, 400), 1.0);
    ODM::DbTechnicalPointC* north = job.technicalPoint(nullptr, makePosition(3, 1, 2, 6800000, 600000, 400), 1.0);
    const auto refsOf = job.commitAndRead(std::vector<ODM::DbTechnicalPointC*>{inside, far, north});
    const struct {
        const char* name;
        bool mapped, formed;
    } rows[] = {{"inside the zone", true, true},
                {"4.5 degrees from the central meridian", false, false},
                {"beyond the geoid", true, false}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].name);
        block.clearFlags();
        block.fillPointPosition(refsOf[i]);
        EXPECT_EQ(block.isValid<704>() && block.isValid<705>(), rows[i].mapped);
        EXPECT_TRUE(block.isValid<1048>() && block.isValid<1049>());
        EXPECT_EQ(block.get<1049>(), 400.0);
        EXPECT_EQ(block.isValid<701>(), rows[i].formed);
        EXPECT_EQ(block.isValid<702>(), rows[i].formed);
        EXPECT_EQ(block.isValid<730>() && block.isValid<731>() && block.isValid<732>(), rows[i].formed);
        EXPECT_FALSE(block.isValid<731>() != block.isValid<730>() || block.isValid<732>() != block.isValid<730>());
        if (rows[i].formed) {
            const double n = cvttest::FakeGeoidC::Undulation(block.get<704>(), block.get<705>());
            EXPECT_NEAR(block.get<701>(), 400 + n, 0.01);
        }
    }
}

TEST_F(PositionTest, QualityFiguresFromTheConvertedCofactors) {
    useSet(utm32Set(2));
    job.endRead();
    job.beginWrite();
    SDI::PositionC p = makePosition(2, 0, 1, 47 * kDeg, 9 * kDeg, 500);
    ODM::CoordinateQualityC& q = *p.GetCoordinateQuality().GetImpl();
    q.setScaleFactor(2.0f);
    q.getQMatrix().setQxx(4e-6f);
    q.getQMatrix().setQyy(9e-6f);
    q.getQMatrix().setQzz(2.5e-5f);
    q.setComponentMask(7);
    ODM::DbTechnicalPointC* t = job.technicalPoint(nullptr, p, 1.0);
    const auto refs = job.commitAndRead(std::vector<ODM::DbTechnicalPointC*>{t});
    block.clearFlags();
    block.fillCoordinateQuality(refs[0]->getPosition());
    EXPECT_EQ(block.get<808>(), 2.0);
    ASSERT_TRUE(block.isValid<815>() && block.isValid<809>());
    // Each standard deviation is the scale factor times the root of its cofactor.
    EXPECT_NEAR(block.get<803>(), 2.0 * std::sqrt(block.get<815>()), 1e-12);
    EXPECT_NEAR(block.get<804>(), 2.0 * std::sqrt(block.get<818>()), 1e-12);
    EXPECT_NEAR(block.get<805>(), 2.0 * std::sqrt(block.get<820>()), 1e-12);
    EXPECT_NEAR(block.get<806>(), 2.0 * std::sqrt(block.get<809>()), 1e-12);
    EXPECT_NEAR(block.get<807>(), 2.0 * std::sqrt(block.get<812>()), 1e-12);
    EXPECT_NEAR(block.get<415>(), 2.0 * std::sqrt(block.get<814>()), 1e-12);
    // Geodetic cofactors are the stored ones (the point is WGS84 geodetic already).
    EXPECT_NEAR(block.get<815>(), 4e-6, 1e-12);
    EXPECT_NEAR(block.get<820>(), 2.5e-5, 1e-12);
    float cq = 0;
    refs[0]->getPosition().CalculateCQ(2, cq);
    EXPECT_EQ(block.get<801>(), static_cast<double>(cq));
}

TEST_F(PositionTest, SetKindsSilenceTheirFormatters) {
    struct RowT {
        uint32_t kind;
        bool localCartesian, localGeodetic;
    };
    const RowT rows[] = {{1, false, true}, {9, false, true}, {3, true, false}, {4, true, false}, {2, true, true}};
    for (const RowT& r : rows) {
        useSet(utm32Set(r.kind));
        block.clearFlags();
        block.fillPointPosition(refs[0]);
        EXPECT_EQ(block.isValid<733>(), r.localCartesian) << r.kind;
        EXPECT_EQ(block.isValid<716>(), r.localGeodetic) << r.kind;
        EXPECT_EQ(block.isValid<724>(), r.localGeodetic) << r.kind;
        EXPECT_TRUE(block.isValid<704>()) << r.kind;
    }
}

// A job without a coordinate system has the default set (WGS84 ellipsoid, no projection):
// a grid point keeps its grid values and quality figures and nothing else; a WGS84 point
// every system but the grid, the local Cartesian one (set kind 1) and the heights that need
// an undulation.
TEST_F(PositionTest, TheDefaultSetConvertsWhatNeedsNoProjection) {
    CVT::TransformationSetC defaults;
    TBX::setDefaultTransformationSet(defaults);
    useSet(*defaults.GetImpl());
    job.endRead();
    job.beginWrite();
    ODM::DbTechnicalPointC* grid = job.technicalPoint(nullptr, makePosition(3, 1, 2, 512345.25, 5401234.5, 312.5), 1.0);
    const auto refsOf = job.commitAndRead(std::vector<ODM::DbTechnicalPointC*>{grid});
    struct RowT {
        const ODM::DbTechnicalPointRefC* point;
        bool quality, grid, localGeodetic, wgs84, gridHeight;
    };
    const RowT rows[] = {{&refsOf[0], false, true, false, false, true}, {&refs[0], true, false, true, true, false}};
    for (const RowT& r : rows) {
        SCOPED_TRACE(&r == rows ? "grid point" : "WGS84 point");
        block.clearFlags();
        block.fillPointPosition(*r.point);
        EXPECT_TRUE(block.isValid<808>() && block.isValid<800>() && block.isValid<801>() && block.isValid<802>());
        EXPECT_EQ(block.isValid<815>() && block.isValid<803>() && block.isValid<805>(), r.quality);
        EXPECT_EQ(block.isValid<809>() && block.isValid<806>() && block.isValid<415>(), r.quality);
        EXPECT_EQ(block.isValid<1048>() && block.isValid<1047>() && block.isValid<1611>(), r.grid);
        EXPECT_EQ(block.isValid<1049>(), r.gridHeight);
        EXPECT_FALSE(block.isValid<733>());
        EXPECT_EQ(block.isValid<716>() && block.isValid<724>(), r.localGeodetic);
        EXPECT_EQ(block.isValid<704>() && block.isValid<701>() && block.isValid<728>(), r.wgs84);
        EXPECT_EQ(block.isValid<730>(), r.wgs84);
        EXPECT_FALSE(block.isValid<703>());
    }
    EXPECT_DOUBLE_EQ(block.get<704>(), points[0].lat);
}

TEST_F(PositionTest, HeightsAloneAreNotConverted) {
    useSet(utm32Set(2));
    ASSERT_EQ(static_cast<uint32_t>(heightRef->getPosition().GetCRS().GetSystemKind()), 4u);
    block.fillPointPosition(heightRef);
    EXPECT_EQ(block.get<701>(), 432.5);
    EXPECT_EQ(block.get<702>(), 432.5);
    EXPECT_FALSE(block.isValid<1048>());
    EXPECT_FALSE(block.isValid<704>());
    EXPECT_FALSE(block.isValid<716>());
    EXPECT_FALSE(block.isValid<730>());
    // The local Cartesian formatter does not look at the kind: it asks the converter, which
    // refuses a height alone; the refusal stays inside the formatter.
    bool refused = false;
    try {
        SDI::PositionC out;
        BasisDataC::getConverter().ConvertToLocalCartesian(heightRef->getPosition(), &out);
    } catch (const CVT::ErrorC&) {
        refused = true;
    }
    EXPECT_EQ(block.isValid<733>(), !refused);
}

}  // namespace
