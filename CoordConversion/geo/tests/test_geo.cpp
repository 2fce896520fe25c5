// Position comparison and the inverse problem between two positions on an installed active
// coordinate system, against PROJ's geodesic solution and grid conversion.
#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>

#include "ConverterFixtures.h"
#include "MAT_Geo.h"
#include "MAT_VincentyOracle.h"
#include "ProjOracle.h"
#include "SDI_Position.h"
#include "conversion/CVT_ActiveCoordSys.h"

namespace {

using namespace cvttest;
using MAT::GeoHelperC;

// Installs a set as the active system for one test and resets it after.
struct Active {
    // Tests may install further sets while this object lives; the one reset at the end covers them
    // too.
    explicit Active(const CVT::TransformationSetImplC& set) { CVT::ActiveCoordSysImplC().SetActiveTransformationSet(set); }
    ~Active() { CVT::ActiveCoordSysC().Reset(); }
};

SDI::PositionC At(const CrsT& crs, double x, double y, double z) { return SDI::PositionC(Position(crs, x, y, z)); }

TEST(MatGeo, ComparePositionsCases) {
    Active active(SwissLikeSet());
    const CrsT grid(3, 1, 2), flat(3, 1, 0), cart(1, 1, 1);
    // The offsets are chosen around the tolerance of 1e-4. In the radial 2D case 0.00008 per axis
    // passes on each axis, but the distance is about 0.000113 and falls outside. For "2D and
    // height" the position agrees, and 0.00005 in height exceeds 1e-5.
    const struct {
        const char* name;
        CrsT crs;
        double d;  // offset in every axis
        int32_t mode, norm;
        double tolH, tolV;
        int32_t want;
    } cases[] = {
        {"3D per axis, 0.00005", grid, 0.00005, 3, 0, 1e-4, 1e-4, 14},
        {"3D radial, 0.00005", grid, 0.00005, 3, 1, 1e-4, 1e-4, 14},
        {"3D radial, 0.00006", grid, 0.00006, 3, 1, 1e-4, 1e-4, 15},
        {"2D per axis", grid, 0.00005, 1, 0, 1e-4, 0, 14},
        {"2D per axis, outside", grid, 0.0002, 1, 0, 1e-4, 1, 15},
        {"2D radial", grid, 0.00008, 1, 1, 1e-4, 0, 15},
        {"height only per axis", grid, 0.3, 0, 0, 0, 0.5, 14},
        {"height only radial, outside", grid, 0.6, 0, 1, 0, 0.5, 15},
        {"2D and height", grid, 0.00005, 2, 0, 1e-4, 1e-5, 15},
        {"2D and height radial", grid, 0.00005, 2, 1, 1e-4, 1e-4, 14},
        {"no height in mode 0", flat, 0, 0, 0, 1, 1, 16},
        {"no height in 2D", flat, 0.00005, 1, 0, 1e-4, 0, 14},
        {"local Cartesian, compared on the local grid", cart, 0.00009, 3, 0, 1e-4, 1e-9, 15},
        {"bad norm", grid, 0, 3, 2, 1, 1, 16},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Cartesian cases need coordinates about as long as an earth radius, here some 6.33e6 from
        // the centre, to be convertible to the grid; the others use plain grid values.
        const double x = k.crs.m_ulSystemKind == 1 ? 4.3e6 : 200000, y = k.crs.m_ulSystemKind == 1 ? 6e5 : 600000,
                     z = k.crs.m_ulSystemKind == 1 ? 4.6e6 : 500;
        // In the Cartesian case every axis differs by 0.00009, below the 1e-4 that a Cartesian
        // comparison would apply to all three. The expected 15 therefore shows that the grid is
        // tried first, where the height has to meet 1e-9.
        const SDI::PositionC a = At(k.crs, x, y, z), b = At(k.crs, x + k.d, y + k.d, z + k.d);
        EXPECT_EQ(MAT::ComparePositions(a, b, k.mode, k.norm, k.tolH, k.tolV), k.want);
    }
    // Geodetic positions compare by lengths: 1e-11 rad of latitude is about 0.06 mm.
    const SDI::PositionC g1 = At(CrsT(2, 0, 1), 0.8, 0.1, 400), g2 = At(CrsT(2, 0, 1), 0.8 + 1e-11, 0.1, 400);
    EXPECT_EQ(MAT::ComparePositions(g1, g2, 1, 0, 1e-4, 0), 14);
    const SDI::PositionC g3 = At(CrsT(2, 0, 1), 0.8 + 3e-11, 0.1, 400);
    // 3e-11 rad times a radius of about 6.39e6 is roughly 0.19 mm, more than the tolerance of 0.1
    // mm.
    EXPECT_EQ(MAT::ComparePositions(g1, g3, 1, 0, 1e-4, 0), 15);
}

TEST(MatGeo, ComputeInverseCodes) {
    Active active(SwissLikeSet());
    double az, zen, slope, hor, dh;
    // Unless told otherwise, this runs without reduction and with no heights above the points. The
    // results go to the shared variables, so a check on them has to follow its own run directly.
    auto run = [&](SDI::PositionC a, SDI::PositionC b, uint32_t mode = 0, uint32_t onEllipsoid = 0) {
        return GeoHelperC::ComputeInverse(az, zen, slope, hor, dh, a, b, mode, 0, 0, onEllipsoid);
    };
    const CrsT grid(3, 1, 2);
    // Within 0.0001 on each axis, so the coincidence check ends the run before any direction is
    // computed.
    EXPECT_EQ(run(At(grid, 200000, 600000, 500), At(grid, 200000.00005, 600000.00005, 500.00005)), 14);
    // A height alone against a position without height: dimensions 1 and 2 share nothing.
    EXPECT_EQ(run(At(CrsT(4, 1, 2), 0, 0, 500), At(CrsT(3, 1, 0), 1, 1, 0)), 6);
    // Two heights alone give the height code and 530 - 500 = 30.
    EXPECT_EQ(run(At(CrsT(4, 1, 2), 0, 0, 500), At(CrsT(4, 1, 2), 0, 0, 530)), 9);
    EXPECT_DOUBLE_EQ(dh, 30);
    // Without heights on either side only azimuth and distance are available. Steps of 100 on both
    // axes give 45 degrees and 100 times the root of 2.
    EXPECT_EQ(run(At(CrsT(3, 1, 0), 200000, 600000, 0), At(CrsT(3, 1, 0), 200100, 600100, 0)), 10);
    EXPECT_NEAR(az, std::atan2(1.0, 1.0), 1e-12);
    EXPECT_NEAR(hor, 100 * std::sqrt(2.0), 1e-9);
    // 100 along the first axis and 100 up, so the zenith angle is 45 degrees.
    EXPECT_EQ(run(At(grid, 200000, 600000, 500), At(grid, 200100, 600000, 600)), 11);
    EXPECT_NEAR(zen, std::atan2(100.0, 100.0), 1e-12);
    EXPECT_GT(slope, 141.4);  // the Cartesian length of the grid difference
    EXPECT_LT(slope, 141.5);
    // A WGS84 position 30 degrees east of the central meridian is outside the zone (21 -> 18).
    EXPECT_EQ(run(At(CrsT(2, 0, 1), 47 * kDeg, 38 * kDeg, 0), At(grid, 200000, 600000, 500)), 18);
    // No projection (12 -> 21).
    CVT::TransformationSetImplC noProjection = SwissLikeSet();
    // The points are 0.1 degree apart, so the coincidence check does not end the run, and the grid
    // conversion has to report the missing projection.
    noProjection.SetProjection(nullptr);
    CVT::ActiveCoordSysImplC().SetActiveTransformationSet(noProjection);
    EXPECT_EQ(run(At(CrsT(2, 0, 1), 47 * kDeg, 8 * kDeg, 0), At(CrsT(2, 0, 1), 47.1 * kDeg, 8 * kDeg, 0)), 21);
    // A geoid model whose raw kinds are those of a height-only position is looked up directly;
    // outside its field file (61 -> 19).
    {
        // Declared in this block so that the fakes stay alive while the set with the geoid model
        // is in use.
        FakeGrids fakes(true, false);
        CVT::TransformationSetImplC set = SwissLikeSet();
        CVT::GeoidModelImplC geoid(u"G", "g.bin", 4, 1);
        set.SetGeoidModel(&geoid);
        CVT::ActiveCoordSysImplC().SetActiveTransformationSet(set);
        // For system kind 4 OnGrid calls the height conversion outside its own try, so the error
        // reaches ComputeInverse and is mapped there.
        EXPECT_EQ(run(At(CrsT(4, 1, 1), 65 * kDeg, 0, 500), At(CrsT(4, 1, 1), 65 * kDeg, 0, 530)), 19);
    }
    // An LGRM grid that raises 71 at the local ellipsoid (method 4): 20.
    {
        // Both directions raise, so the outcome does not depend on which one the conversion takes.
        struct Raising : FakeLgrmC {
            void GetCorrection(const double[3], double[3]) override { CVT::ThrowError(71, "", 0); }
            void GetInverseCorrection(const double[3], double[3]) override { CVT::ThrowError(71, "", 0); }
        };
        // The factory has to be in place before the set is installed. It is cleared right after,
        // so that other tests do not get the raising grid.
        CVT::SetLgrmGridFactory([](const CVT::LGRMModelImplC&, const CVT::EllipsoidImplC*,
                                   const CVT::TransformationImplC*) -> CVT::LgrmGridI* { return new Raising; });
        CVT::TransformationSetImplC set = SwissLikeSet();
        CVT::LGRMModelImplC lgrm(u"L", "l.bin", "", 4);
        set.SetLGRMModel(&lgrm);
        CVT::ActiveCoordSysImplC().SetActiveTransformationSet(set);
        CVT::SetLgrmGridFactory(nullptr);
        EXPECT_EQ(run(At(CrsT(2, 0, 1), 47 * kDeg, 8 * kDeg, 0), At(CrsT(2, 0, 1), 47.1 * kDeg, 8 * kDeg, 0)), 20);
    }
}

TEST(MatGeo, ReducedDistanceAgreesWithVincentyAndMirroringKeepsTheGridAzimuth) {
    Active active(SwissLikeSet());
    oracle::ProjOp toLocal(kDatumPipeline), tmerc(kGridStep);
    // Latitude, longitude and ellipsoidal height of the two points.
    const double wgs[2][3] = {{46.9 * kDeg, 7.9 * kDeg, 600}, {47.3 * kDeg, 8.2 * kDeg, 900}};
    SDI::PositionC grid[2];
    for (int i = 0; i < 2; ++i) {
        // Grid coordinates belong to the system active at the time, which is why they are computed
        // again after the mirrored set is installed.
        CVT::ActiveCoordSysC().ConvertToLocalGrid(At(CrsT(2, 0, 1), wgs[i][0], wgs[i][1], wgs[i][2]), &grid[i]);
    }
    double az, zen, slope, hor, dh;
    // Working copies for the overload that takes references and converts its arguments in place.
    SDI::PositionC a = grid[0], b = grid[1];
    // Grid solution with reduction: the distance is the WGS84 geodesic, but the azimuth remains
    // that of the grid and can be compared with the mirrored system below.
    ASSERT_EQ(GeoHelperC::ComputeInverse(az, zen, slope, hor, dh, a, b, MAT::REDUCTION_WGS84, 0, 0, 0, nullptr), 11);
    const auto v = mat_oracle::Vincenty(wgs[0][0], wgs[0][1], wgs[1][0], wgs[1][1], 6378137.0, 1 / 298.257223563);
    ASSERT_TRUE(v.converged);
    // The grid positions are converted back to WGS84 for the geodesic, so the 2 mm also have to
    // absorb that round trip.
    EXPECT_NEAR(hor, v.s, 2e-3);
    const double gridAzimuth = az;

    // The same points on a grid with mirrored axes: the grid azimuth comes out the same.
    CVT::TransformationSetImplC mirrored = SwissLikeSet(3);
    CVT::Affine2dTrfParamImplC m;
    // Keeps the first axis and reverses the second.
    m.SetA11(1), m.SetA22(-1);
    CVT::TransformationImplC t2(u"mirror", &m, CVT::ControlPointPairSetImplC());
    mirrored.SetTransformation2(&t2);
    ASSERT_TRUE(CVT::ActiveCoordSysImplC().SetActiveTransformationSet(mirrored));
    for (int i = 0; i < 2; ++i)
        CVT::ActiveCoordSysC().ConvertToLocalGrid(At(CrsT(2, 0, 1), wgs[i][0], wgs[i][1], wgs[i][2]), &grid[i]);
    a = grid[0], b = grid[1];
    ASSERT_EQ(GeoHelperC::ComputeInverse(az, zen, slope, hor, dh, a, b, MAT::REDUCTION_NONE, 0, 0, 0, nullptr), 11);
    // Reversing one axis reverses the sense in which a grid azimuth turns. Agreement to 1e-9 rad
    // therefore requires the inverse to undo it.
    EXPECT_NEAR(az, gridAzimuth, 1e-9);
}

TEST(MatGeo, OnTheEllipsoid) {
    Active active(SwissLikeSet());
    double az, zen, slope, hor, dh;
    // Full kind from a point on the equator: the normal's radicand is clamped at 0.
    SDI::PositionC a = At(CrsT(2, 0, 1), 0, 0.1, 100), b = At(CrsT(2, 0, 1), 0.001, 0.1005, 250);
    // The heights 1.5 and 2 above the points enter the difference: (250 + 2) - (100 + 1.5) =
    // 150.5.
    ASSERT_EQ(GeoHelperC::ComputeInverse(az, zen, slope, hor, dh, a, b, MAT::REDUCTION_WGS84, 1.5, 2, 1, nullptr), 11);
    EXPECT_TRUE(std::isfinite(zen));
    EXPECT_GT(zen, 0);
    // B lies about 7 km away and some 150 m higher. The earth's curvature takes off only about 4 m
    // over that distance, so the line still rises and the zenith angle stays below 90 degrees.
    EXPECT_LT(zen, kPi / 2);
    EXPECT_NEAR(dh, 150.5, 1e-9);
    const auto v = mat_oracle::Vincenty(0, 0.1, 0.001, 0.1005, 6378137.0, 1 / 298.257223563);
    ASSERT_TRUE(v.converged);
    EXPECT_NEAR(hor, v.s, 1e-3);
    // On the ellipsoid the azimuth is the geodesic's own, not the grid's.
    EXPECT_NEAR(az, v.az1, 1e-9);
    // Position kind; the radius given for a raised ellipsoid scales the distance.
    SDI::PositionC c = At(CrsT(2, 0, 0), 0.8, 0.1, 0), d = At(CrsT(2, 0, 0), 0.8005, 0.1, 0);
    // Height kind 0 makes these positions two-dimensional, so the code is the one for position
    // only.
    ASSERT_EQ(GeoHelperC::ComputeInverse(az, zen, slope, hor, dh, c, d, MAT::REDUCTION_WGS84, 0, 0, 1, nullptr), 10);
    const double plain = hor;
    // Set up afresh, because the call before may have converted the positions in place.
    c = At(CrsT(2, 0, 0), 0.8, 0.1, 0), d = At(CrsT(2, 0, 0), 0.8005, 0.1, 0);
    // Doubling the radius while the flattening stays the same scales the whole ellipsoid, so the
    // geodesic doubles exactly, from about 3.18 km to 6.37 km.
    const double radius = 6378137.0 * 2;
    ASSERT_EQ(GeoHelperC::ComputeInverse(az, zen, slope, hor, dh, c, d, MAT::REDUCTION_WGS84_RAISED, 0, 0, 1, &radius), 10);
    EXPECT_NEAR(hor, 2 * plain, 1e-6);
}

}  // namespace
