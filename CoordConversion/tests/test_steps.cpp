// Geodetic, Cartesian and grid steps and the datum steps of the converter: closed forms,
// PROJ's cart, helmert and tmerc as oracle for whole chains, and the failures.
#include <gtest/gtest.h>
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "conversion/CVT_Converter.h"
#include "conversion/CVT_Error.h"
#include "conversion/CVT_GeodeticCartesian.h"
#include "projections/CVT_MapProjection.h"
#include "CvtTestSupport.h"
#include "ProjOracle.h"

namespace {

using cvttest::Caught;
using cvttest::Detail;
using ProjOp = oracle::ProjOp;

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180;
// Rotations go to the converter's records in radians, while PROJ's helmert string takes them in
// arc seconds; this factor keeps the two equal.
constexpr double kArcsec = kDeg / 3600;
const double kA = 6378137.0, kF = 1 / 298.257223563;
// Equals kA * (1 - kF), written out so that the expectations at the poles do not depend on the
// code under test.
const double kB = 6356752.314245179;

// Geodetic triples are latitude, longitude, height in radians and metres; Cartesian ones are x, y,
// z in metres. Exact equality is asked only where the arithmetic has no rounding to absorb, as at
// latitude 0 and longitude 0, where x is the equatorial radius itself.
TEST(CvtSteps, ClosedFormsAndPolarAxis) {
    double out[3];
    const double origin[3] = {0, 0, 0};
    CVT::ConverterImplC::GeodeticToCartesian(kA, kF, origin, out);
    EXPECT_EQ(out[0], 6378137.0);
    EXPECT_EQ(out[1], 0.0);
    // The double nearest to a right angle has a cosine of about 6e-17, so x comes out near 4e-10 m
    // instead of 0. That is why the checks at the pole have a tolerance.
    const double pole[3] = {kPi / 2, 0, 0};
    CVT::ConverterImplC::GeodeticToCartesian(kA, kF, pole, out);
    EXPECT_NEAR(out[2], kB, 1e-8);
    EXPECT_NEAR(out[0], 0, 1e-8);
    // A NaN height must count as height 0. NaN never compares equal, so a single NaN reaching out
    // would fail the exact comparison with ref below.
    const double nanH[3] = {0.3, 0.2, NAN}, zeroH[3] = {0.3, 0.2, 0};
    double ref[3];
    CVT::ConverterImplC::GeodeticToCartesian(kA, kF, nanH, out);
    CVT::ConverterImplC::GeodeticToCartesian(kA, kF, zeroH, ref);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k], ref[k]);

    // On the axis the height is |z| - kB: z = 7000000 gives 643247.686 m, and the centre of the
    // earth gives -kB. The centre has no latitude of its own, and 0 is the value fixed for it
    // here.
    const struct {
        double z, lat, h;
    } axis[] = {{0, 0, -kB}, {7000000, kPi / 2, 7000000 - kB}, {-7000000, -kPi / 2, 7000000 - kB}};
    for (const auto& c : axis) {
        const double p[3] = {0, 0, c.z};
        CVT::ConverterImplC::CartesianToGeodetic(kA, kF, p, out);
        EXPECT_EQ(out[0], c.lat);  // the south polar axis belongs to the south pole
        EXPECT_EQ(out[1], 0.0);
        EXPECT_NEAR(out[2], c.h, 1e-8);
    }
}

// The largest deviation of each kind is gathered over the whole loop and judged once at the end,
// so a failure reports the worst case instead of thousands of lines.
TEST(CvtSteps, GeodeticCartesianAgreesWithProjCart) {
    ProjOp cart("+proj=cart +ellps=WGS84");
    // The fixed seed makes a failing draw repeatable with the same standard library.
    std::mt19937_64 rng(4);
    std::uniform_real_distribution<double> lat(-kPi / 2, kPi / 2), lon(-kPi, kPi), h(-500, 9000);
    double worstFwd = 0, worstInvAngle = 0, worstInvH = 0;
    for (int i = 0; i < 3000; ++i) {
        const double g[3] = {lat(rng), lon(rng), h(rng)};
        double X[3], ref[3], back[3];
        CVT::ConverterImplC::GeodeticToCartesian(kA, kF, g, X);
        // PROJ's cart takes longitude before latitude, so the first two values are swapped; its x,
        // y, z come out in the same order as the converter's.
        const double lonLat[3] = {g[1], g[0], g[2]};
        cart.Run(lonLat, ref);
        for (int k = 0; k < 3; ++k) worstFwd = std::max(worstFwd, std::fabs(X[k] - ref[k]));
        CVT::ConverterImplC::CartesianToGeodetic(kA, kF, X, back);
        // The longitude difference is wrapped, so that -180 and 180 degrees count as one meridian,
        // and scaled by the cosine of the latitude, because near a pole a large change of
        // longitude is a tiny distance.
        worstInvAngle = std::max({worstInvAngle, std::fabs(back[0] - g[0]),
                                  std::fabs(std::remainder(back[1] - g[1], 2 * kPi)) * std::cos(g[0])});
        worstInvH = std::max(worstInvH, std::fabs(back[2] - g[2]));
    }
    EXPECT_LT(worstFwd, 1e-6);
    // On the ground 1e-11 radians is about 0.06 mm.
    EXPECT_LT(worstInvAngle, 1e-11);
    EXPECT_LT(worstInvH, 1e-4);
}

// Cartesian from geodetic by the closed form, written here as the oracle of the way back.
void ClosedFormCartesian(double a, double f, double lat, double lon, double h, double out[3]) {
    // N is the radius of curvature across the meridian: a at the equator and a * a / b at the
    // pole. There N * (1 - e2) is b, so z becomes b + h, as it must.
    const double e2 = f * (2 - f), s = std::sin(lat), c = std::cos(lat);
    const double N = a / std::sqrt(1 - e2 * s * s);
    out[0] = (N + h) * c * std::cos(lon);
    out[1] = (N + h) * c * std::sin(lon);
    out[2] = (N * (1 - e2) + h) * s;
}

// Cartesian to geodetic from the polar axis out to 10,000 km above the ellipsoid: the height
// and the position (latitude as metres along the meridian) within 0.1 mm of the closed
// form's point, and the height within 0.1 mm of PROJ's cart up to 10 km of height. The closed form
// p / cos(phi) - N lost 0.32 m at 1 cm from the axis on Bessel.
TEST(CvtSteps, GeodeticFromCartesianHoldsFromTheAxisToFarAbove) {
    // Each PROJ string has to describe the same ellipsoid as the a and f beside it, or the height
    // comparison would measure the difference between two ellipsoids.
    const struct {
        const char* name;
        double a, f;
        const char* proj;
    } ellipsoids[] = {{"WGS84", kA, kF, "+proj=cart +ellps=WGS84"},
                      {"Bessel", 6377397.155, 1 / 299.1528128, "+proj=cart +ellps=bessel"},
                      {"Clarke 1880", 6378249.145, 1 / 293.465, "+proj=cart +a=6378249.145 +rf=293.465"}};
    for (const auto& el : ellipsoids) {
        SCOPED_TRACE(el.name);
        ProjOp cart(el.proj);
        double worstH = 0, worstPos = 0, worstAxisH = 0, worstProjH = 0;
        // Set distances from the axis, on both poles and at heights from below the ellipsoid up.
        for (const double d : {1e-6, 1e-3, 1e-2, 1.0, 1000.0}) {
            for (const double h : {-1000.0, 0.0, 0.1, 2500.0, 1e5, 1e7}) {
                for (const double sign : {1.0, -1.0}) {
                    const double e2 = el.f * (2 - el.f), b = el.a * (1 - el.f);
                    const double rPole = el.a * el.a / b + h;  // N + h at the pole
                    // Distance from the axis is (N + h) * cos(lat), solved here for the latitude
                    // with N taken at the pole. On WGS84 with h = 0 and d = 1 the radius is
                    // 6399593.63 m, so the point lies 1.56e-7 radians from the pole. A small error
                    // in d does no harm, since the result is compared with this latitude and not
                    // with d.
                    const double lat = sign * std::acos(d / rPole);
                    double X[3], back[3];
                    // Longitude 0.7 is arbitrary: this loop compares only height and latitude.
                    ClosedFormCartesian(el.a, el.f, lat, 0.7, h, X);
                    CVT::ConverterImplC::CartesianToGeodetic(el.a, el.f, X, back);
                    const double N = el.a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
                    worstAxisH = std::max(worstAxisH, std::fabs(back[2] - h));
                    // N + h turns the angle into metres. N is never smaller than the radius along
                    // the meridian, so the distance is, if anything, slightly overstated.
                    worstPos = std::max(worstPos, std::fabs(back[0] - lat) * (N + h));
                    EXPECT_LE(std::fabs(back[2] - h), 1e-4) << d << " " << h << " " << sign;
                }
            }
        }
        std::mt19937_64 rng(20261225);
        std::uniform_real_distribution<double> u(0, 1), lon(-kPi, kPi);
        for (int i = 0; i < 4000; ++i) {
            // Half the latitudes within a degree of a pole.
            const double lat = i % 2 ? (kPi / 2) * (2 * u(rng) - 1) : (u(rng) < 0.5 ? -1 : 1) * (kPi / 2 - kDeg * u(rng));
            // Every third height is spread evenly from -1000 to 9000 m. The others are powers of
            // ten from 1 m to 10,000 km, so each decade gets a like share; an even spread would
            // put nearly all of them thousands of kilometres up. Since i % 2 picks the latitude
            // and i % 3 the height, every pairing occurs.
            const double h = i % 3 == 0 ? -1000 + 10000 * u(rng) : std::pow(10.0, 7 * u(rng));
            const double lo = lon(rng);
            double X[3], back[3];
            ClosedFormCartesian(el.a, el.f, lat, lo, h, X);
            CVT::ConverterImplC::CartesianToGeodetic(el.a, el.f, X, back);
            const double e2 = el.f * (2 - el.f), N = el.a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
            // Combined angular distance of both coordinates, with the longitude part shrunk by the
            // cosine of the latitude and wrapped at the antimeridian; times N + h it becomes
            // metres.
            const double along = std::hypot(back[0] - lat, std::remainder(back[1] - lo, 2 * kPi) * std::cos(lat));
            worstH = std::max(worstH, std::fabs(back[2] - h));
            worstPos = std::max(worstPos, along * (N + h));
            EXPECT_LE(std::fabs(back[2] - h), 1e-4) << lat << " " << h;
            EXPECT_LE(along * (N + h), 1e-4) << lat << " " << h;
            if (h < 1e4) {  // PROJ's cart itself drifts 0.8 mm by 300 km
                double g[3];
                // Run backwards, cart returns longitude, latitude, height. Only the height is
                // used, so the order of the angles does not matter here.
                cart.Run(X, g, PJ_INV);
                worstProjH = std::max(worstProjH, std::fabs(back[2] - g[2]));
            }
        }
        EXPECT_LE(worstProjH, 1e-4);
        std::printf("[ geocentric ] %-11s height %.3g mm (at the axis %.3g mm), position %.3g mm, from PROJ's cart "
                    "%.3g mm\n",
                    el.name, worstH * 1e3, worstAxisH * 1e3, worstPos * 1e3, worstProjH * 1e3);
    }
}

// A converter with nothing but the Bessel ellipsoid set, together with the variables that the
// conversion calls read and write through pointers. Each test adds the projection or
// transformation it needs.
struct Local {
    CVT::ConverterImplC conv;
    bool flag = false;
    float N = 0;
    bool valid = false;
    Local() {
        // The ellipsoid ends with the constructor while conv is used long after, so this fixture
        // relies on SetEllipsoid not holding on to the pointer.
        CVT::EllipsoidImplC bessel(u"Bessel 1841", 6377397.155, 1 / 299.1528128);
        conv.SetEllipsoid(&bessel);
    }
};

// Starts from a converter without any set-up, where WGS84 steps must work and local ones must say
// what they lack, then adds a projection, a scaled projection and LGRM models in turn. The order
// matters, because later parts reuse g and grid from earlier ones.
TEST(CvtSteps, SingleStepsStateAndFailures) {
    CVT::ConverterImplC empty;
    bool flag = true;
    float N = 0;
    bool valid = false;
    double X[3] = {4e6, 1e6, 4.8e6}, out[3], back[3];
    empty.ConvertWgs84CartesianToGeodetic(X, &flag, &N, &valid, out);
    double ref[3];
    CVT::CartesianToGeodetic(kA, kF, X, ref);
    EXPECT_EQ(out[2], ref[2]);
    // flag went in as true, so false shows that the step wrote it: heights derived from Cartesian
    // coordinates are ellipsoidal.
    EXPECT_FALSE(flag);
    empty.ConvertWgs84GeodeticToCartesian(out, &N, &valid, back);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], X[k], 1e-4);  // one Bowring step

    EXPECT_EQ(Detail(Caught([&] { empty.ConvertLocalGeodeticToCartesian(out, &flag, &N, &valid, back); })),
              "No local ellipsoid -> Calc not possible");
    EXPECT_EQ(Caught([&] { empty.ConvertLocalCartesianToGeodetic(X, &flag, &N, &valid, back); }).GetId(), 10u);
    // This converter lacks both an ellipsoid and a projection, and the error named must be the
    // missing projection.
    auto e = Caught([&] { empty.ConvertLocalGeodeticToGrid(out, &flag, &N, &valid, back); });
    EXPECT_EQ(e.GetId(), 12u);
    EXPECT_EQ(Detail(e), "No map projection -> Calc not possible");

    Local l;
    CVT::UtmPrjParamImplC utm;
    utm.SetZoneNumber(32);
    CVT::ProjectionImplC proj(u"UTM 32", &utm);
    l.conv.SetProjection(&proj);
    const double g[3] = {47 * kDeg, 8 * kDeg, 400};
    double grid[3], geo[3];
    l.conv.ConvertLocalGeodeticToGrid(g, &l.flag, &l.N, &l.valid, grid);
    double n, east;
    // The expected values come from a map projection built directly on the same projection and
    // ellipsoid. The step should add nothing to it, hence exact equality; the grid order is
    // northing, easting, height.
    CVT::MapProjectionImplC(&proj, l.conv.GetEllipsoid()).Geo2Grid(g[0], g[1], n, east);
    EXPECT_EQ(grid[0], n);
    EXPECT_EQ(grid[1], east);
    EXPECT_EQ(grid[2], 400.0);
    EXPECT_FALSE(l.flag);  // no undulation: heights keep their kind
    l.conv.ConvertLocalGridToGeodetic(grid, &l.flag, &l.N, &l.valid, geo);
    // 1e-10 radians is about 0.6 mm on the ground.
    EXPECT_NEAR(geo[0], g[0], 1e-10);
    EXPECT_NEAR(geo[1], g[1], 1e-10);
    double c[3];
    // Goes from grid to Cartesian and back, which passes through the projection and the ellipsoid
    // in both directions.
    l.conv.ConvertLocalGridToCartesian(grid, &l.flag, &l.N, &l.valid, c);
    l.conv.ConvertLocalCartesianToGrid(c, &l.flag, &l.N, &l.valid, back);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], grid[k], 1e-4);

    // Transverse Mercator XX: (c - ExtraParam) / ExtraParam4 after projecting, and back.
    CVT::TransverseMercatorXXPrjParamImplC xx;
    // Meridian, scale and false easting repeat those of UTM zone 32, so grid from above serves as
    // the plain projected point. ExtraParam1 then applies to the northing and ExtraParam2 to the
    // easting: a plain northing of 5201000 would become (5201000 - 1000) / 2 = 2600000.
    xx.SetCentralMeridian(9 * kDeg);
    xx.SetScaleFactor(0.9996);
    xx.SetFalseEasting(500000);
    xx.SetZoneWidth(6 * kDeg);
    xx.SetExtraParam1(1000);
    xx.SetExtraParam2(2000);
    xx.SetExtraParam4(2);
    CVT::ProjectionImplC pxx(u"", &xx);
    l.conv.SetProjection(&pxx);
    l.conv.ConvertLocalGeodeticToGrid(g, &l.flag, &l.N, &l.valid, back);
    EXPECT_NEAR(back[0], (grid[0] - 1000) / 2, 1e-6);
    EXPECT_NEAR(back[1], (grid[1] - 2000) / 2, 1e-6);
    l.conv.ConvertLocalGridToGeodetic(back, &l.flag, &l.N, &l.valid, geo);
    EXPECT_NEAR(geo[0], g[0], 1e-10);
    // A divisor of 0 must be refused with an error, not turned into infinite coordinates.
    xx.SetExtraParam4(0);
    CVT::ProjectionImplC pxx0(u"", &xx);
    l.conv.SetProjection(&pxx0);
    EXPECT_EQ(Caught([&] { l.conv.ConvertLocalGeodeticToGrid(g, &l.flag, &l.N, &l.valid, back); }).GetId(), 20u);

    // LGRM models that need a grid fail without one.
    l.conv.SetProjection(&proj);
    // Each method is tried in the step that needs its grid: 3 from geodetic to grid, 4 from
    // geodetic to Cartesian, 1 and 2 in the datum step. Setting the model happens outside Caught,
    // so it must succeed without the file; only the conversion may fail.
    for (uint32_t method : {3u, 4u, 1u, 2u}) {
        CVT::LGRMModelImplC lgrm(u"L", "missing.lgr", "", method);
        l.conv.SetLGRMModelOnly(&lgrm);
        auto err = Caught([&] {
            if (method == 3) l.conv.ConvertLocalGeodeticToGrid(g, &l.flag, &l.N, &l.valid, back);
            if (method == 4) l.conv.ConvertLocalGeodeticToCartesian(g, &l.flag, &l.N, &l.valid, back);
            if (method <= 2) l.conv.TransformWgs84ToLocal(X, &l.flag, &l.N, &l.valid, back);
        });
        EXPECT_EQ(err.GetId(), 70u);
        EXPECT_EQ(Detail(err), "No LGRM File");
    }
}

// Runs the whole chain from WGS84 geodetic to a local grid through Cartesian coordinates and a
// Helmert step, compares it with one PROJ pipeline, and then takes the converter's own grid point
// back to the start.
TEST(CvtSteps, DatumStepsAgainstProjPipeline) {
    Local l;
    l.conv.SetKind(2);
    CVT::Helmert3dTrfParamImplC h;
    h.SetTranslationX(-674.374), h.SetTranslationY(-15.056), h.SetTranslationZ(-405.346);
    // The signs follow PROJ's coordinate_frame convention; position_vector would reverse them. The
    // z rotation of 0.3 arc seconds alone moves points here by over 6 m, so a wrong sign cannot
    // hide within the 0.2 mm tolerance.
    h.SetRotationX(0.1 * kArcsec), h.SetRotationY(-0.2 * kArcsec), h.SetRotationZ(0.3 * kArcsec);
    // The record takes the full factor, PROJ the deviation from 1 in parts per million: 1 + 2.5e-6
    // here is +s=2.5 there.
    h.SetScaleFactor(1 + 2.5e-6);
    h.SetNoRotationCenter(1);
    CVT::TransformationImplC t1(u"CH1903", &h, CVT::ControlPointPairSetImplC());
    l.conv.SetTransformation1(&t1);
    CVT::TransverseMercatorPrjParamImplC tm;
    tm.SetCentralMeridian(8 * kDeg), tm.SetScaleFactor(1), tm.SetZoneWidth(6 * kDeg);
    tm.SetLatitudeOfOrigin(46 * kDeg), tm.SetFalseEasting(600000), tm.SetFalseNorthing(200000);
    CVT::ProjectionImplC proj(u"", &tm);
    l.conv.SetProjection(&proj);

    // Every number repeats a setting made above, so a change in one place needs the same change in
    // the other. +exact selects the full rotation matrix in place of the small-angle form.
    ProjOp pipe(
        "+proj=pipeline +step +proj=cart +ellps=WGS84 "
        "+step +proj=helmert +exact +convention=coordinate_frame +x=-674.374 +y=-15.056 +z=-405.346 "
        "+rx=0.1 +ry=-0.2 +rz=0.3 +s=2.5 "
        "+step +inv +proj=cart +a=6377397.155 +rf=299.1528128 "
        "+step +proj=tmerc +lat_0=46 +lon_0=8 +k_0=1 +x_0=600000 +y_0=200000 +a=6377397.155 +rf=299.1528128");
    std::mt19937_64 rng(8);
    std::uniform_real_distribution<double> lat(45.5 * kDeg, 48 * kDeg), lon(6 * kDeg, 10.5 * kDeg), hh(200, 3000);
    for (int i = 0; i < 300; ++i) {
        const double g[3] = {lat(rng), lon(rng), hh(rng)};
        bool flag = false;
        float N = 0;
        bool valid = false;
        double grid[3], ref[3], back[3];
        l.conv.ConvertWgs84GeodeticToLocalGrid(g, &flag, &N, &valid, grid);
        const double lonLat[3] = {g[1], g[0], g[2]};
        pipe.Run(lonLat, ref);
        // The pipeline ends in easting, northing, height, so its first two values are compared
        // crosswise.
        ASSERT_NEAR(grid[0], ref[1], 2e-4);
        ASSERT_NEAR(grid[1], ref[0], 2e-4);
        ASSERT_NEAR(grid[2], ref[2], 2e-4);
        // flag, N and valid go in as the forward call left them, as they would for a caller who
        // converts there and back.
        l.conv.ConvertLocalGridToWgs84Geodetic(grid, &flag, &N, &valid, back);
        ASSERT_NEAR(back[0], g[0], 1e-10);
        ASSERT_NEAR(back[1], g[1], 1e-10);
        ASSERT_NEAR(back[2], g[2], 1e-4);
    }
}

TEST(CvtSteps, DatumStepCases) {
    CVT::ConverterImplC empty;
    bool flag = true;
    float N = 0;
    bool valid = false;
    const double X[3] = {4e6, 1e6, 4.8e6};
    double out[3];
    // Without a transformation the point passes through unchanged and flag keeps the value it came
    // with.
    empty.TransformWgs84ToLocal(X, &flag, &N, &valid, out);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k], X[k]);
    EXPECT_TRUE(flag);

    // A plane transformation cannot act on Cartesian coordinates, so both directions must refuse
    // it as transformation 1. The same object is valid further down as transformation 3, which
    // works on grid coordinates.
    CVT::Helmert2dTrfParamImplC h2;
    h2.SetTranslationX(10);
    h2.SetRotationAngle(0.01);
    CVT::TransformationImplC t2(u"", &h2, CVT::ControlPointPairSetImplC());
    CVT::ConverterImplC wrong;
    wrong.SetTransformation1(&t2);
    EXPECT_EQ(Detail(Caught([&] { wrong.TransformWgs84ToLocal(X, &flag, &N, &valid, out); })),
              "Wrong Transformation Type -> Calc not possible");
    EXPECT_EQ(Detail(Caught([&] { wrong.TransformLocalToWgs84(X, &flag, &N, &valid, out); })),
              "Wrong Transformation Type. Calculation not possible");

    // Local grid to the secondary grid and back with a Helmert 2D transformation 3.
    CVT::ConverterImplC c;
    c.SetTransformation3(&t2);
    const double grid[3] = {200000, 600000, 500};
    double g2[3], back[3];
    c.TransformLocalGridToGridDatum2(grid, false, 0, false, g2);
    // Without this check, a step that did nothing would pass the round trip.
    EXPECT_NE(g2[0], grid[0]);
    c.TransformGridDatum2ToLocalGrid(g2, back);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], grid[k], 1e-8);

    // Kind 2 with a distribution of kind 0 uses the plain transformation.
    CVT::Helmert3dTrfParamImplC h3;
    h3.SetTranslationZ(5);
    CVT::ControlPointPairSetImplC pairs;
    // With one pair in the set, an empty set cannot be the reason why the plain transformation is
    // used.
    pairs.Add(CVT::ControlPointPairImplC());
    CVT::TransformationImplC t1(u"", &h3, pairs);
    CVT::ConverterImplC k2;
    k2.SetKind(2);
    k2.SetTransformation1(&t1);
    CVT::ResidualDistributionImplC none;
    k2.SetResidualDistribution(&none);
    flag = false;
    k2.TransformWgs84ToLocal(X, &flag, &N, &valid, out);
    // Only a z shift is set, so 4800000 becomes exactly 4800005. This also depends on a new record
    // having no rotation and a scale of 1.
    EXPECT_EQ(out[2], X[2] + 5);
    EXPECT_FALSE(flag);  // Helmert 3D yields ellipsoidal heights

    // An affine transformation with collocation but no collocation built: only a record
    // without observations passes; any other is refused, nothing is dereferenced.
    CVT::AffineCol3dTrfParamImplC a6;
    a6.SetA11(1), a6.SetA22(1), a6.SetCorrelationLength(1000);
    a6.SetOriginLatitude(0.8), a6.SetOriginLongitude(0.1);
    CVT::TransformationImplC t6(u"", &a6, CVT::ControlPointPairSetImplC());
    CVT::ConverterImplC k6;
    k6.SetKind(6);
    k6.SetTransformation1(&t6);
    k6.TransformWgs84ToLocalGrid(X, &flag, &N, &valid, out);
    // flag comes in as false from the step before, so true was written by this one.
    EXPECT_TRUE(flag);
    a6.SetObservationCount(3);
    // The changed record is handed on through both setters again, so the new count reaches the
    // converter whether or not they keep copies.
    t6.SetTransformationParam(&a6);
    k6.SetTransformation1(&t6);
    EXPECT_EQ(Caught([&] { k6.TransformWgs84ToLocalGrid(X, &flag, &N, &valid, out); }).GetId(), 30u);

    // The public wrapper forwards.
    CVT::ConverterC w;
    // With no transformation set, the wrapper must pass the point through just as the bare
    // converter does above.
    w.TransformWgs84ToLocal(X, &flag, &N, &valid, out);
    EXPECT_EQ(out[0], X[0]);
}

}  // namespace
