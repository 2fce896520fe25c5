// The kinds of oblique Mercator, Alaska zone 1, Cassini-Soldner, Mercator, double
// stereographic and the customized grids as the map projection object reaches them: routing
// by type code and record, and which of them answer the convergence and scale queries.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "conversion/CVT_Error.h"
#include "projections/CVT_AlaskaZoneOne.h"
#include "projections/CVT_Ellipsoid.h"
#include "projections/CVT_MapProjection.h"
#include "projections/CVT_ObliqueMercator.h"
#include "projections/CVT_ProjectionParam.h"
#include "projections/CVT_SwissGrid.h"

namespace {

// Turns degrees into radians, the unit in which the records and the map projection take angles: 57
// * kDeg is about 0.9948.
constexpr double kDeg = 3.141592653589793 / 180;

// The map holds pointers to the two members declared before it, and the record is set only after
// the map is built. The map must therefore read the record at each call, and a Fixture must stay
// where it was made.
struct Fixture {
    CVT::EllipsoidImplC ellipsoid{nullptr, 6378137.0, 1 / 298.257222101};
    CVT::ProjectionImplC projection;
    CVT::MapProjectionImplC map{&projection, &ellipsoid};
    explicit Fixture(const CVT::ProjectionParamImplC& record) { projection.SetProjectionParam(&record); }
};

// The angle in degrees is close to atan(-0.75), the value the rectified record below uses. These
// constants together are what gets a record routed to the Alaska formulas, so altering one changes
// which branch is tested.
CVT::ObliqueMercatorPrjParamImplC AlaskaRecord() {
    CVT::ObliqueMercatorPrjParamImplC r;
    r.SetFalseEasting(5000000.0);
    r.SetFalseNorthing(-5000000.0);
    r.SetLatitudeOfOrigin(57 * kDeg);
    r.SetCentralMeridian(-133.66666666666666 * kDeg);
    r.SetAngle(-36.86989777777 * kDeg);
    r.SetScaleFactor(0.9999);
    r.SetObliqueMercatorType(1);
    return r;
}

TEST(ProjectionDispatchGrids, AlaskaRecordIsRoutedToTheAlaskaFormulas) {
    Fixture alaska(AlaskaRecord());
    double n, e;
    alaska.map.Geo2Grid(57.5 * kDeg, -135 * kDeg, n, e);

    // The same constants go straight to the Alaska formulas, without the angle, to give the
    // expected values.
    const auto c = CVT::SetUpAlaskaZoneOne({5000000.0, -5000000.0, 57 * kDeg, -133.66666666666666 * kDeg, 0.9999},
                                           6378137.0, 1 / 298.257222101, true);
    double an, ae, k, g;
    CVT::AlaskaZoneOneForward(c, 57.5 * kDeg, -135 * kDeg, an, ae, k, g);
    // Exact equality holds only if the map ran these same formulas on the same inputs, so it
    // proves the routing and not just closeness.
    EXPECT_EQ(n, an);
    EXPECT_EQ(e, ae);
    EXPECT_NEAR(alaska.map.GetConvergenceAngle(false, 57.5 * kDeg, -135 * kDeg), g, 1e-15);
    double lat, lon;
    alaska.map.Grid2Geo(n, e, lat, lon);
    EXPECT_NEAR(lat, 57.5 * kDeg, 1e-12);
    EXPECT_NEAR(lon, -135 * kDeg, 1e-12);

    // A slightly different false easting makes it an ordinary, unrotated oblique Mercator.
    CVT::ObliqueMercatorPrjParamImplC plain = AlaskaRecord();
    // One millimetre more false easting would by itself move the result by one millimetre; the
    // difference of over a kilometre below shows that another set of formulas ran.
    plain.SetFalseEasting(5000000.001);
    Fixture om(plain);
    double pn, pe;
    om.map.Geo2Grid(57.5 * kDeg, -135 * kDeg, pn, pe);
    EXPECT_GT(std::hypot(pn - n, pe - e), 1000.0);
    // The ordinary oblique Mercator answers both queries; its axes run along the central
    // line, so its convergence differs from the rotated Alaska grid's by the azimuth.
    EXPECT_GT(om.map.GetScaleFactor(false, 57.5 * kDeg, -135 * kDeg), 0.999);
    // The angle is negative, so subtracting it adds about 0.6435 rad.
    EXPECT_NEAR(om.map.GetConvergenceAngle(false, 57.5 * kDeg, -135 * kDeg) - plain.GetAngle(), g, 1e-9);
}

TEST(ProjectionDispatchGrids, RectifiedRecordMatchesAlaskaGrid) {
    CVT::RectifiedSkewedOrthoPrjParamImplC r;
    r.SetFalseEasting(5000000.0);
    r.SetFalseNorthing(-5000000.0);
    r.SetLatitudeOfOrigin(57 * kDeg);
    r.SetCentralMeridian(-133.66666666666666 * kDeg);
    r.SetAngle(std::atan(-0.75));
    r.SetScaleFactor(0.9999);
    r.SetRectifyType(1);
    r.SetRectifyFlag(1);
    Fixture rso(r), alaska(AlaskaRecord());
    double n1, e1, n2, e2;
    rso.map.Geo2Grid(58 * kDeg, -137 * kDeg, n1, e1);
    alaska.map.Geo2Grid(58 * kDeg, -137 * kDeg, n2, e2);
    // The two kinds reach the same grid by different formulas, so a micrometre is allowed here
    // where the routing test asks for equality.
    EXPECT_NEAR(n1, n2, 1e-6);
    EXPECT_NEAR(e1, e2, 1e-6);
}

TEST(ProjectionDispatchGrids, QueriesServeOnlyKindsThatComputeTheValue) {
    CVT::CassiniSoldnerPrjParamImplC cass;
    cass.SetLatitudeOfOrigin(50 * kDeg);
    cass.SetCentralMeridian(10 * kDeg);
    Fixture c(cass);
    EXPECT_THROW(c.map.GetScaleFactor(false, 50 * kDeg, 10.5 * kDeg), CVT::ErrorC);
    EXPECT_THROW(c.map.GetConvergenceAngle(false, 50 * kDeg, 10.5 * kDeg), CVT::ErrorC);

    CVT::MercatorPrjParamImplC merc;
    Fixture m(merc);
    double n, e;
    m.map.Geo2Grid(0, 0, n, e);
    EXPECT_NEAR(n, 0, 1e-9);
    EXPECT_THROW(m.map.GetScaleFactor(false, 10 * kDeg, 0), CVT::ErrorC);

    CVT::DoubleStereographicPrjParamImplC ds;
    ds.SetLatitudeOfOrigin(52 * kDeg);
    ds.SetCentralMeridian(5 * kDeg);
    ds.SetScaleFactor(0.9999);
    Fixture d(ds);
    // At the origin the scale is the record's own factor.
    EXPECT_NEAR(d.map.GetScaleFactor(false, 52 * kDeg, 5 * kDeg), 0.9999, 1e-12);
    // North-east of a northern origin, grid north lies on the positive side.
    EXPECT_GT(d.map.GetConvergenceAngle(false, 53 * kDeg, 6 * kDeg), 0.0);
    // Grid input goes through the inverse first.
    d.map.Geo2Grid(53 * kDeg, 6 * kDeg, n, e);
    EXPECT_NEAR(d.map.GetConvergenceAngle(true, n, e), d.map.GetConvergenceAngle(false, 53 * kDeg, 6 * kDeg), 1e-12);
}

TEST(ProjectionDispatchGrids, CustomizedKindUsesTheSelectorAndIgnoresTheEllipsoid) {
    CVT::CustomizedPrjParamImplC rec;
    rec.SetCustomizedType(1);
    Fixture f(rec);
    // An axis of one metre would shrink the coordinates millions of times if the map used it.
    f.ellipsoid.SetSemiMajorAxis(1.0);  // the grids bring their own ellipsoid
    double n, e, sn, se;
    f.map.Geo2Grid(46.9 * kDeg, 7.9 * kDeg, n, e);
    CVT::Geo2Swiss(46.9 * kDeg, 7.9 * kDeg, sn, se);
    EXPECT_EQ(n, sn);
    EXPECT_EQ(e, se);

    CVT::CustomizedPrjParamImplC none;  // selector 0
    Fixture g(none);
    try {
        // n and e still hold the Swiss result here, so the zeros checked at the end must have been
        // written by the failing call.
        g.map.Grid2Geo(1, 2, n, e);
        ADD_FAILURE();
    } catch (const CVT::ErrorC& err) {
        EXPECT_EQ(err.GetId(), 20u);
        // The message is the general text of the error number followed directly by the detail.
        EXPECT_EQ(std::string(err.what()), std::string(CVT::GetErrorText(20)) + "Wrong Customized Projection Type");
    }
    EXPECT_EQ(n, 0.0);
    EXPECT_EQ(e, 0.0);
}

}  // namespace
