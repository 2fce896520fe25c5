// Transverse Mercator, UTM, Lambert and polar stereographic checked against PROJ on seeded
// random points, against the worked examples of the methods, and for their failures.
#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "conversion/CVT_Error.h"
#include "projections/CVT_MapProjection.h"
#include "CvtTestSupport.h"

namespace {

using cvttest::Caught;
using cvttest::Detail;

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180.0;
const double kWgsA = 6378137.0, kWgsF = 1 / 298.257223563;

// A PROJ projection for the oracle: lon/lat radians in, easting/northing metres out.
class ProjOracle {
public:
    // Each oracle has a context of its own, and a definition that PROJ rejects is printed with the
    // failure.
    explicit ProjOracle(const std::string& def) {
        ctx_ = proj_context_create();
        pj_ = proj_create(ctx_, def.c_str());
        EXPECT_NE(pj_, nullptr) << def;
    }
    // The projection belongs to the context, so it is destroyed first.
    ~ProjOracle() {
        proj_destroy(pj_);
        proj_context_destroy(ctx_);
    }
    // PROJ takes longitude before latitude and gives easting before northing, the reverse of the
    // order used by the map projection. Both swaps are made here so that the tests can pass
    // latitude and northing first. A plain +proj definition works in radians at this level, so the
    // angles need no conversion.
    void Forward(double lat, double lon, double& n, double& e) const {
        PJ_COORD c = proj_coord(lon, lat, 0, 0);
        PJ_COORD r = proj_trans(pj_, PJ_FWD, c);
        e = r.xy.x;
        n = r.xy.y;
    }
    void Inverse(double n, double e, double& lat, double& lon) const {
        PJ_COORD r = proj_trans(pj_, PJ_INV, proj_coord(e, n, 0, 0));
        lon = r.lp.lam;
        lat = r.lp.phi;
    }
    // The tests read the scale along the meridian and the convergence from the result. The
    // projections compared are conformal, so the scale along the meridian is the scale in every
    // direction.
    PJ_FACTORS Factors(double lat, double lon) const {
        return proj_factors(pj_, proj_coord(lon, lat, 0, 0));
    }

private:
    PJ_CONTEXT* ctx_;
    PJ* pj_;
};

// Seventeen significant digits are enough to recover a double exactly, so PROJ starts from the
// same parameter values as the code under test.
std::string Num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}
// Angles inside a PROJ definition are in degrees, although the coordinates are in radians:
// Deg(0.5) gives about 28.6479.
std::string Deg(double rad) { return Num(rad / kDeg); }
// PROJ takes the reciprocal of the flattening here, about 298.257 for the default ellipsoid. The
// leading space lets the text be appended to a definition.
std::string Ellps(double a, double f) { return " +a=" + Num(a) + " +rf=" + Num(1 / f); }

// The map is built on pointers to the other two members, and the body then sets the record and the
// ellipsoid, so the map must look them up when called. Records are often temporaries that die at
// the end of the declaration, which means these tests depend on the projection keeping the values
// itself.
struct Fixture {
    CVT::EllipsoidImplC ellipsoid{u"", kWgsA, kWgsF};
    CVT::ProjectionImplC projection;
    CVT::MapProjectionImplC map{&projection, &ellipsoid};
    explicit Fixture(const CVT::ProjectionParamImplC& rec, double a = kWgsA, double f = kWgsF) {
        projection.SetProjectionParam(&rec);
        ellipsoid.SetSemiMajorAxis(a);
        ellipsoid.SetFlattening(f);
    }
};

// Angles are in radians, and w is the full width of the zone: 12 * kDeg reaches 6 degrees to
// either side of the central meridian lam0.
CVT::TransverseMercatorPrjParamImplC Tm(double fe, double fn, double phi0, double lam0, double k0,
                                        double w) {
    CVT::TransverseMercatorPrjParamImplC r;
    r.SetFalseEasting(fe);
    r.SetFalseNorthing(fn);
    r.SetLatitudeOfOrigin(phi0);
    r.SetCentralMeridian(lam0);
    r.SetScaleFactor(k0);
    r.SetZoneWidth(w);
    return r;
}

TEST(CvtProjections, TransverseMercatorAgreesWithProj) {
    // The 12-degree width lets points up to 6 degrees from the meridian through without relying on
    // the allowance beyond the zone's edge.
    const auto rec = Tm(500000, 1000, 0.5, 15 * kDeg, 0.9996, 12 * kDeg);
    Fixture fx(rec);
    ProjOracle proj("+proj=tmerc +lat_0=" + Deg(0.5) + " +lon_0=15 +k_0=0.9996 +x_0=500000 +y_0=1000" +
                    Ellps(kWgsA, kWgsF));
    // The fixed seed repeats the same points on each run, so a failure can be reproduced.
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> lat(-80 * kDeg, 80 * kDeg), dlon(-6 * kDeg, 6 * kDeg);
    // Only the largest error of each kind is kept and judged after the loop, which gives one
    // verdict per quantity instead of thousands of messages.
    double worst3 = 0, worst6 = 0, worstRound = 0, worstK = 0, worstGamma = 0;
    for (int i = 0; i < 2000; ++i) {
        const double phi = lat(rng), dl = dlon(rng), lam = 15 * kDeg + dl;
        double n, e, pn, pe;
        fx.map.Geo2Grid(phi, lam, n, e);
        proj.Forward(phi, lam, pn, pe);
        const double d = std::hypot(n - pn, e - pe);
        // Distance from the central meridian decides the series' accuracy.
        if (std::fabs(dl) <= 3 * kDeg)
            worst3 = std::max(worst3, d);
        else
            worst6 = std::max(worst6, d);
        double rphi, rlam;
        fx.map.Grid2Geo(n, e, rphi, rlam);
        if (std::fabs(dl) <= 3 * kDeg)  // a 6-degree zone
            worstRound = std::max({worstRound, std::fabs(rphi - phi), std::fabs(rlam - lam)});
        const PJ_FACTORS pf = proj.Factors(phi, lam);
        // Both queries get the geodetic position directly, so errors of the inverse do not enter
        // the scale and convergence figures.
        worstK = std::max(worstK, std::fabs(fx.map.GetScaleFactor(false, phi, lam) - pf.meridional_scale));
        worstGamma = std::max(worstGamma, std::fabs(fx.map.GetConvergenceAngle(false, phi, lam) - pf.meridian_convergence));
    }
    EXPECT_LT(worst3, 1e-4);
    EXPECT_LT(worst6, 2e-2);  // about 1 cm at 6 degrees
    // On the ground 1e-9 rad is about 6 mm.
    EXPECT_LT(worstRound, 1e-9);
    EXPECT_LT(worstK, 1e-6);
    EXPECT_LT(worstGamma, 1e-7);
    std::printf("TM vs PROJ: %.2g m within 3 deg, %.2g m to 6 deg; round trip %.2g rad; k %.2g; gamma %.2g rad\n",
                worst3, worst6, worstRound, worstK, worstGamma);
}

TEST(CvtProjections, UtmAgreesWithProjAndFixedPoints) {
    CVT::UtmPrjParamImplC utm;
    // Zone 32 has its central meridian at 6 * 32 - 183 = 9 degrees east, which is why the fixed
    // points below use that longitude.
    utm.SetZoneNumber(32);
    Fixture fx(utm);
    double n, e;
    fx.map.Geo2Grid(0, 9 * kDeg, n, e);
    EXPECT_NEAR(n, 0, 1e-9);
    EXPECT_NEAR(e, 500000, 1e-9);
    // On the central meridian the convergence is exactly zero at any latitude, and the scale is
    // the UTM factor 0.9996.
    EXPECT_EQ(fx.map.GetConvergenceAngle(false, 0.8, 9 * kDeg), 0.0);
    EXPECT_DOUBLE_EQ(fx.map.GetScaleFactor(false, 0.8, 9 * kDeg), 0.9996);
    // The southern hemisphere adds a false northing of 10,000,000 m, so the equator now maps there
    // instead of to zero.
    utm.SetHemisphere(1);
    Fixture south(utm);
    south.map.Geo2Grid(0, 9 * kDeg, n, e);
    EXPECT_NEAR(n, 10000000, 1e-9);

    ProjOracle proj("+proj=utm +zone=32 +south" + Ellps(kWgsA, kWgsF));
    std::mt19937_64 rng(32);
    // The points stay inside zone 32, 6 to 12 degrees east, and south of the equator to match the
    // +south oracle.
    std::uniform_real_distribution<double> lat(-80 * kDeg, 0), lon(6 * kDeg, 12 * kDeg);
    for (int i = 0; i < 500; ++i) {
        const double phi = lat(rng), lam = lon(rng);
        double pn, pe;
        south.map.Geo2Grid(phi, lam, n, e);
        proj.Forward(phi, lam, pn, pe);
        ASSERT_NEAR(n, pn, 1e-4);
        ASSERT_NEAR(e, pe, 1e-4);
    }
    // Zone width allowance: just below one degree beyond half the zone.
    fx.map.Geo2Grid(0.5, 12.9999 * kDeg, n, e);
    // The meridian is at 9 degrees and half the zone is 3, so with the extra degree the limit is 4
    // degrees: 12.9999 passed above, 13 is refused.
    auto err = Caught([&] { fx.map.Geo2Grid(0.5, 13 * kDeg, n, e); });
    EXPECT_EQ(err.GetId(), 21u);
    EXPECT_EQ(Detail(err), "Point outside zone width");
    // 359 degrees east of the central meridian is one degree west.
    CVT::TransverseMercatorPrjParamImplC tm0 = Tm(0, 0, 0, 0, 1, 6 * kDeg);
    Fixture f0(tm0);
    double n1, e1;
    // Without reduction the difference would be 359 degrees, far beyond the 4 allowed for this
    // 6-degree zone, and the call would throw.
    f0.map.Geo2Grid(0.3, 359 * kDeg, n, e);
    f0.map.Geo2Grid(0.3, -1 * kDeg, n1, e1);
    EXPECT_NEAR(n, n1, 1e-6);
    EXPECT_NEAR(e, e1, 1e-6);
}

TEST(CvtProjections, TransverseMercatorWorkedExample) {
    // British National Grid on Airy 1830: 50 deg 30' N, 0 deg 30' E.
    const auto rec = Tm(400000, -100000, 49 * kDeg, -2 * kDeg, 0.9996012717, 12 * kDeg);
    Fixture fx(rec, 6377563.396, 1 / 299.3249646);
    double n, e;
    fx.map.Geo2Grid(50.5 * kDeg, 0.5 * kDeg, n, e);
    // The published figures have two decimals, so agreement is asked to a centimetre. The inverse
    // tolerance of 2e-9 rad is about the same distance on the ground.
    EXPECT_NEAR(e, 577274.99, 0.01);
    EXPECT_NEAR(n, 69740.50, 0.01);
    double lat, lon;
    fx.map.Grid2Geo(69740.50, 577274.99, lat, lon);
    EXPECT_NEAR(lat, 50.5 * kDeg, 2e-9);
    EXPECT_NEAR(lon, 0.5 * kDeg, 2e-9);
    // A latitude of origin shifts every northing by -k0 M(phi0).
    const auto at0 = Tm(0, 0, 0, 0, 1, 6 * kDeg), at05 = Tm(0, 0, 0.5, 0, 1, 6 * kDeg);
    Fixture f0(at0), f5(at05);
    double n0, e0, n5, e5;
    f0.map.Geo2Grid(0.5, 0.01, n0, e0);
    f5.map.Geo2Grid(0.5, 0.01, n5, e5);
    // With k0 = 1, origin latitude 0 and a point on the central meridian, n is the meridian arc
    // from the equator to 0.5 rad. That is the amount by which the other origin must lower the
    // northing.
    f0.map.Geo2Grid(0.5, 0, n, e);
    EXPECT_NEAR(n0 - n5, n, 1e-6);
    // Transverse Mercator XX behaves as its first six fields.
    CVT::TransverseMercatorXXPrjParamImplC xx;
    xx.SetLatitudeOfOrigin(0.5);
    xx.SetScaleFactor(1);
    xx.SetZoneWidth(6 * kDeg);
    // Two extra parameters are made nonzero so that the equality below shows they have no effect.
    // The fields left unset must act like the zeros in at05.
    xx.SetExtraParam1(100);
    xx.SetExtraParam4(3);
    Fixture fxx(xx);
    double nx, ex;
    fxx.map.Geo2Grid(0.5, 0.01, nx, ex);
    EXPECT_EQ(nx, n5);
    EXPECT_EQ(ex, e5);
}

TEST(CvtProjections, TransverseMercatorParameterChecks) {
    // Each row breaks a single field: 1.6 exceeds a quarter turn, 3.2 exceeds half a turn, 0.85 is
    // too small a factor and the last width is zero. The two directions differ in the space after
    // the colon, so both texts are listed and neither can stand for the other.
    const struct {
        CVT::TransverseMercatorPrjParamImplC rec;
        const char* forward;
        const char* inverse;
    } cases[] = {
        {Tm(0, 0, 1.6, 0, 1, 1), "Invalid Transverse Mercator Projection Parameter: Latitude of Origin",
         "Invalid Transverse Mercator Projection Parameter: Latitude of Origin"},
        {Tm(0, 0, 0, 3.2, 1, 1), "Invalid Transverse Mercator Projection Parameter:Central Meridian",
         "Invalid Transverse Mercator Projection Parameter: Central Meridian"},
        {Tm(0, 0, 0, 0, 0.85, 1), "Invalid Transverse Mercator Projection Parameter:Scale Factor",
         "Invalid Transverse Mercator Projection Parameter: Scale Factor"},
        {Tm(0, 0, 0, 0, 1, 0), "Invalid Transverse Mercator Projection Parameter:zone width",
         "Invalid Transverse Mercator Projection Parameter: zone width"},
    };
    double a, b;
    for (const auto& c : cases) {
        Fixture fx(c.rec);
        auto f = Caught([&] { fx.map.Geo2Grid(0, 0, a, b); });
        EXPECT_EQ(f.GetId(), 20u);
        EXPECT_EQ(Detail(f), c.forward);
        auto i = Caught([&] { fx.map.Grid2Geo(0, 0, a, b); });
        EXPECT_EQ(Detail(i), c.inverse);
    }
    Fixture neg(Tm(0, 0, 0, 0, -1, 2.001 * kPi));
    neg.map.Geo2Grid(0.1, 0.1, a, b);  // a negative factor and the widest zone pass
    CVT::UtmPrjParamImplC utm;
    // The numbers just outside the valid zones 1 to 60. The two directions again word the failure
    // differently.
    for (uint16_t zone : {0, 61}) {
        utm.SetZoneNumber(zone);
        Fixture fx(utm);
        EXPECT_EQ(Detail(Caught([&] { fx.map.Geo2Grid(0, 0, a, b); })),
                  "Invalid Universe Transverse Mercator Projection Parameter: zone number");
        EXPECT_EQ(Detail(Caught([&] { fx.map.Grid2Geo(0, 0, a, b); })),
                  "Invalid Universal Transverse Mercator Projection Parameter");
    }
    Fixture fx(Tm(0, 0, 0, 0, 1, 1));
    // A northing of 1e8 m is about ten times the distance from the equator to a pole, so no
    // latitude can correspond to it.
    EXPECT_EQ(Detail(Caught([&] { fx.map.Grid2Geo(1e8, 0, a, b); })),
              "Invalid TM Coordinates: northing not within projection");
    // The undefined coordinate never loops: it is refused.
    EXPECT_EQ(Caught([&] { fx.map.Grid2Geo(NAN, 0, a, b); }).GetId(), 21u);
    // Error 21 marks a coordinate that is refused, where 20 above marks a record that is refused.
    EXPECT_EQ(Caught([&] { fx.map.Grid2Geo(0, INFINITY, a, b); }).GetId(), 21u);
}

TEST(CvtProjections, DispatchAndFactorQueries) {
    CVT::UndefinedPrjParamImplC undef;
    Fixture fx(undef);
    // The nonzero start values make the zeros checked below meaningful: the failing call has to
    // clear both outputs.
    double n = 5, e = 5;
    auto err = Caught([&] { fx.map.Geo2Grid(0.1, 0.1, n, e); });
    EXPECT_EQ(err.GetId(), 20u);
    EXPECT_EQ(Detail(err), "Wrong Projection Type");
    EXPECT_EQ(n, 0.0);
    EXPECT_EQ(e, 0.0);
    EXPECT_EQ(Detail(Caught([&] { fx.map.GetConvergenceAngle(false, 0, 0); })),
              "Not implemented for thease projections");
    // The height scale factor needs only the ellipsoid, and h = 0 gives 1.
    EXPECT_EQ(fx.map.GetHgtScaleFactor(false, 0.5, 0, 0), 1.0);
    // Grid input has to go through the inverse projection to find the latitude, which an undefined
    // kind cannot do, so the query that just succeeded with geodetic input fails.
    EXPECT_EQ(Detail(Caught([&] { fx.map.GetHgtScaleFactor(true, 0.5, 0, 0); })), "Wrong Projection Type");
    const double R = std::sqrt(6378137.0 * (1 - 0.00669438) * 6378137.0 / (1 - 0.00669438)) ;
    (void)R;
    const double h = 1000, f = fx.map.GetHgtScaleFactor(false, 0.5, 0, h);
    // (R + h)/(R + 2h) with the Gaussian radius at 0.5 rad.
    const double e2 = 2 * kWgsF - kWgsF * kWgsF, s = std::sin(0.5), W2 = 1 - e2 * s * s;
    // The Gaussian radius is the square root of the product of the meridian radius a(1 -
    // e2)/W2^1.5 and the prime vertical radius a/sqrt(W2). At 0.5 rad it is about 6,366,548 m, so
    // 1000 m of height gives a factor near 0.999843.
    const double Rg = std::sqrt(kWgsA * (1 - e2) / std::pow(W2, 1.5) * kWgsA / std::sqrt(W2));
    EXPECT_NEAR(f, (Rg + h) / (Rg + 2 * h), 1e-15);
    // This height makes the denominator Rg + 2h vanish, and the query must report an error instead
    // of dividing.
    EXPECT_EQ(Caught([&] { fx.map.GetHgtScaleFactor(false, 0.5, 0, -Rg / 2); }).GetId(), 20u);

    // Mercator gives no convergence; polar stereographic gives a scale but no convergence.
    CVT::MercatorPrjParamImplC merc;
    Fixture fm(merc);
    EXPECT_EQ(Detail(Caught([&] { fm.map.GetConvergenceAngle(false, 0, 0); })),
              "Not implemented for thease projections");
    CVT::PolarStereographicPrjParamImplC ps;
    ps.SetLatitudeOfOrigin(kPi / 2);
    ps.SetScaleFactor(1);
    Fixture fp(ps);
    EXPECT_GT(fp.map.GetScaleFactor(false, 1.4, 0.2), 0.9);
    EXPECT_EQ(Caught([&] { fp.map.GetConvergenceAngle(false, 1.4, 0.2); }).GetId(), 20u);

    // Grid and geodetic queries agree.
    CVT::UtmPrjParamImplC utm;
    utm.SetZoneNumber(33);
    Fixture fu(utm);
    double lat, lon;
    fu.map.Grid2Geo(5500000, 600000, lat, lon);
    // The latitude and longitude come from the same inverse that the grid query runs internally,
    // so the two results must be identical and need no tolerance.
    EXPECT_EQ(fu.map.GetScaleFactor(true, 5500000, 600000), fu.map.GetScaleFactor(false, lat, lon));

    // The public wrapper forwards.
    CVT::ProjectionC pw;
    CVT::UtmPrjParamC up;
    up.SetZoneNumber(33);
    pw.SetProjectionParam(up);
    CVT::EllipsoidC ew(u"WGS 1984", kWgsA, kWgsF);
    CVT::MapProjectionC mp(pw, ew);
    double wn, we;
    mp.Geo2Grid(lat, lon, wn, we);
    // The position came from this grid point through the implementation classes, so the wrapper
    // must lead back to it.
    EXPECT_NEAR(wn, 5500000, 1e-3);
    EXPECT_NEAR(we, 600000, 1e-3);
    CVT::MapProjectionC copy(mp);
    // A copied wrapper must answer from the same projection and ellipsoid values as its source.
    EXPECT_EQ(copy.GetScaleFactor(false, lat, lon), mp.GetScaleFactor(false, lat, lon));
}

// The standard parallel phis is separate from the latitude of origin phi0: k is the scale on phis,
// while phi0 only fixes where the false northing applies.
CVT::LambertPrjParamImplC Lcc1(double fe, double fn, double phi0, double lam0, double phis, double k) {
    CVT::LambertPrjParamImplC r;
    r.SetFalseEasting(fe);
    r.SetFalseNorthing(fn);
    r.SetLatitudeOfOrigin(phi0);
    r.SetCentralMeridian(lam0);
    r.SetStandardParallel(phis);
    r.SetScaleFactor(k);
    return r;
}
// Two parallels of true scale replace the scale factor, and their order carries no hemisphere
// rule.
CVT::Lambert2PrjParamImplC Lcc2(double fe, double fn, double phi0, double lam0, double pa, double pb) {
    CVT::Lambert2PrjParamImplC r;
    r.SetFalseEasting(fe);
    r.SetFalseNorthing(fn);
    r.SetLatitudeOfOrigin(phi0);
    r.SetCentralMeridian(lam0);
    r.SetFirstStandardParallel(pa);
    r.SetSecondStandardParallel(pb);
    return r;
}

// The constants derived from a record and an ellipsoid are kept between calls: every
// setter of the record held by the projection, and any change of the ellipsoid, must give
// what a projection built afresh with the same values gives, bit for bit; a record that
// fails its checks fails on every call and, mended, works again.
TEST(CvtProjections, KeptConstantsFollowEverySetterAndTheEllipsoid) {
    // Gives the expected result from a new projection loaded with the current values, so that it
    // does not depend on the earlier calls made through the projection under test.
    auto fresh = [](const CVT::ProjectionParamImplC& rec, const CVT::EllipsoidImplC& ell, double lat,
                    double lon, double& n, double& e) {
        CVT::ProjectionImplC projection;
        projection.SetProjectionParam(&rec);
        CVT::MapProjectionImplC(&projection, &ell).Geo2Grid(lat, lon, n, e);
    };
    CVT::EllipsoidImplC ellipsoid{u"", kWgsA, kWgsF};
    CVT::ProjectionImplC tm, lcc;
    // The point used below is at 11 degrees east, so it stays within reach of the central
    // meridians 9, 10 and 12 that the 6-degree zones take in turn.
    const auto tm9 = Tm(500000, 0, 0, 9 * kDeg, 0.9996, 6 * kDeg), tm12 = Tm(0, 0, 0, 12 * kDeg, 1, 6 * kDeg);
    tm.SetProjectionParam(&tm9);
    CVT::Lambert2PrjParamImplC l2;
    l2.SetLatitudeOfOrigin(46.5 * kDeg);
    l2.SetCentralMeridian(3 * kDeg);
    l2.SetFirstStandardParallel(44 * kDeg);
    l2.SetSecondStandardParallel(49 * kDeg);
    lcc.SetProjectionParam(&l2);
    // These references point at the records held by the projections, so the changes below alter
    // them in place and the projection is not told through SetProjectionParam.
    auto& tmRec = static_cast<CVT::TransverseMercatorPrjParamImplC&>(*tm.GetProjectionParam());
    auto& lccRec = static_cast<CVT::Lambert2PrjParamImplC&>(*lcc.GetProjectionParam());

    // The changes add up, and the empty first one checks the starting state. Replacing the whole
    // record comes last because tmRec may no longer refer to the held record afterwards.
    const std::function<void()> changes[] = {
        [] {},
        [&] { tmRec.SetCentralMeridian(10 * kDeg); },
        [&] { tmRec.SetLatitudeOfOrigin(0.3); },
        [&] { lccRec.SetSecondStandardParallel(50 * kDeg); },
        [&] { lccRec.SetFalseNorthing(6600000); },
        [&] { ellipsoid.SetSemiMajorAxis(6378388.0); },
        [&] { ellipsoid.SetFlattening(1 / 297.0); },
        [&] { tm.SetProjectionParam(&tm12); },
    };
    const double lat = 47 * kDeg, lon = 11 * kDeg;
    double n, e, n0, e0;
    for (const auto& change : changes) {
        change();
        // Both projections are checked after each change, including the one that was not touched,
        // so constants mixed up between the two records would show.
        for (CVT::ProjectionImplC* p : {&tm, &lcc}) {
            // The map projection object is made per point, as the engine does.
            CVT::MapProjectionImplC(p, &ellipsoid).Geo2Grid(lat, lon, n, e);
            fresh(*p->GetProjectionParam(), CVT::EllipsoidImplC{u"", ellipsoid.GetSemiMajorAxis(),
                                                                ellipsoid.GetFlattening()},
                  lat, lon, n0, e0);
            // Derived constants left over from older values would give a different result, and
            // even a small difference counts because the comparison is exact.
            EXPECT_EQ(n, n0);
            EXPECT_EQ(e, e0);
        }
    }

    // More records in turn than are kept: each still answers for its own values.
    std::vector<CVT::ProjectionImplC> zones(7);
    // The central meridians run from 3 to 39 degrees in steps of 6.
    for (int i = 0; i < 7; ++i) {
        const auto zone = Tm(500000, 0, 0, (3 + 6 * i) * kDeg, 0.9996, 6 * kDeg);
        zones[i].SetProjectionParam(&zone);
    }
    // The second round returns to zones whose constants may have been displaced by the later ones.
    // A point on its own central meridian has an easting of exactly 500000, while the constants of
    // a neighbouring zone would put it 6 degrees away.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 7; ++i) {
            CVT::MapProjectionImplC(&zones[i], &ellipsoid).Geo2Grid(lat, (3 + 6 * i) * kDeg, n, e);
            EXPECT_EQ(e, 500000.0) << i;
        }

    // A failing record fails every time, with the text of each direction; mended it works.
    auto& tmNow = static_cast<CVT::TransverseMercatorPrjParamImplC&>(*tm.GetProjectionParam());
    tmNow.SetScaleFactor(0.5);
    // The second pass shows that a failed check leaves nothing behind that a later call could take
    // for valid constants.
    for (int i = 0; i < 2; ++i) {
        CVT::MapProjectionImplC map(&tm, &ellipsoid);
        EXPECT_EQ(Detail(Caught([&] { map.Geo2Grid(lat, lon, n, e); })),
                  "Invalid Transverse Mercator Projection Parameter:Scale Factor");
        EXPECT_EQ(Detail(Caught([&] { map.Grid2Geo(5e6, 5e5, n, e); })),
                  "Invalid Transverse Mercator Projection Parameter: Scale Factor");
    }
    tmNow.SetScaleFactor(1.0);
    // The inverse writes latitude to n and longitude to e. The record now held has a false easting
    // of 0, so easting 0 lies on its central meridian, 12 degrees.
    CVT::MapProjectionImplC(&tm, &ellipsoid).Grid2Geo(5e6, 0, n, e);
    EXPECT_NEAR(e, 12 * kDeg, 1e-12);
}

TEST(CvtProjections, LambertAgreesWithProj) {
    struct Case {
        bool two;
        double phi0, lam0, p1, p2k;  // p2k: second parallel (2SP) or scale factor (1SP)
    };
    // Both forms are tried in both hemispheres. In the southern rows the standard parallels are
    // negative, which turns the cone over and reverses its signs.
    const Case cases[] = {
        {true, 40 * kDeg, 10 * kDeg, 35 * kDeg, 45 * kDeg},
        {true, -30 * kDeg, -60 * kDeg, -25 * kDeg, -40 * kDeg},
        {false, 46 * kDeg, 3 * kDeg, 44 * kDeg, 0.9998},
        {false, -20 * kDeg, 140 * kDeg, -25 * kDeg, 1.0},
    };
    std::mt19937_64 rng(3);
    double worst = 0, worstRound = 0, worstK = 0;
    for (const Case& c : cases) {
        std::string def = "+proj=lcc +lat_0=" + Deg(c.phi0) + " +lon_0=" + Deg(c.lam0) +
                          " +x_0=700000 +y_0=6600000" + Ellps(kWgsA, kWgsF);
        CVT::ProjectionImplC dummy;
        std::unique_ptr<CVT::ProjectionParamImplC> rec;
        if (c.two) {
            // The record is held through its base class so that one loop can serve both forms, and
            // the PROJ text gets the matching parameters beside it.
            rec.reset(new CVT::Lambert2PrjParamImplC(Lcc2(700000, 6600000, c.phi0, c.lam0, c.p1, c.p2k)));
            def += " +lat_1=" + Deg(c.p1) + " +lat_2=" + Deg(c.p2k);
        } else {
            rec.reset(new CVT::LambertPrjParamImplC(Lcc1(700000, 6600000, c.phi0, c.lam0, c.p1, c.p2k)));
            def += " +lat_1=" + Deg(c.p1) + " +k_0=" + Num(c.p2k);
        }
        Fixture fx(*rec);
        ProjOracle proj(def);
        // Latitudes spread 15 degrees to each side of the first parallel, so the first row covers
        // 20 to 50 degrees north and the points stay well away from the poles.
        const double mid = c.p1;
        std::uniform_real_distribution<double> lat(mid - 15 * kDeg, mid + 15 * kDeg),
            lon(c.lam0 - 20 * kDeg, c.lam0 + 20 * kDeg);
        for (int i = 0; i < 500; ++i) {
            const double phi = lat(rng), lam = lon(rng);
            double n, e, pn, pe, rphi, rlam;
            fx.map.Geo2Grid(phi, lam, n, e);
            proj.Forward(phi, lam, pn, pe);
            worst = std::max(worst, std::hypot(n - pn, e - pe));
            fx.map.Grid2Geo(n, e, rphi, rlam);
            worstRound = std::max({worstRound, std::fabs(rphi - phi), std::fabs(rlam - lam)});
            worstK = std::max(worstK, std::fabs(fx.map.GetScaleFactor(false, phi, lam) -
                                                proj.Factors(phi, lam).meridional_scale));
        }
    }
    // The forward formulas are closed expressions and not a series in the longitude difference, so
    // the limits are far tighter than for transverse Mercator although the points lie up to 20
    // degrees from the meridian.
    EXPECT_LT(worst, 1e-6);
    EXPECT_LT(worstRound, 1e-12);
    EXPECT_LT(worstK, 1e-9);
    std::printf("Lambert vs PROJ: %.2g m; round trip %.2g rad; k %.2g\n", worst, worstRound, worstK);
}

TEST(CvtProjections, LambertWorkedExamplesAndChecks) {
    // Texas South Central on Clarke 1866, in US survey feet converted to metres.
    const double ft = 1200.0 / 3937.0;
    // Degrees and minutes are turned into decimal degrees first: 27 degrees 50 minutes becomes
    // 27.8333.
    const auto rec = Lcc2(2000000 * ft, 0, (27 + 50.0 / 60) * kDeg, -99 * kDeg, (28 + 23.0 / 60) * kDeg,
                          (30 + 17.0 / 60) * kDeg);
    Fixture fx(rec, 6378206.4, 1 / 294.9786982);
    double n, e, lat, lon;
    fx.map.Geo2Grid(28.5 * kDeg, -96 * kDeg, n, e);
    EXPECT_NEAR(e, 2963503.91 * ft, 0.01);
    EXPECT_NEAR(n, 254759.80 * ft, 0.01);
    fx.map.Grid2Geo(254759.80 * ft, 2963503.91 * ft, lat, lon);
    EXPECT_NEAR(lat, 28.5 * kDeg, 5e-9);
    EXPECT_NEAR(lon, -96 * kDeg, 5e-9);
    // Scale 1 on both parallels, below 1 between them.
    EXPECT_NEAR(fx.map.GetScaleFactor(false, (28 + 23.0 / 60) * kDeg, -99 * kDeg), 1.0, 1e-12);
    // The longitude differs from the line before because the scale of a conic projection depends
    // on latitude alone.
    EXPECT_NEAR(fx.map.GetScaleFactor(false, (30 + 17.0 / 60) * kDeg, -96 * kDeg), 1.0, 1e-12);
    EXPECT_LT(fx.map.GetScaleFactor(false, 29.3 * kDeg, -96 * kDeg), 1.0);

    // One parallel: the origin maps to the false origin, the scale on the parallel is k0.
    Fixture f1(Lcc1(100, 200, 40 * kDeg, 5 * kDeg, 45 * kDeg, 0.9997));
    // Latitude 40 is the origin but not the standard parallel, so this point tests the false
    // origin and the scale check at 45 tests k0.
    f1.map.Geo2Grid(40 * kDeg, 5 * kDeg, n, e);
    EXPECT_NEAR(n, 200, 1e-6);
    EXPECT_NEAR(e, 100, 1e-6);
    EXPECT_NEAR(f1.map.GetScaleFactor(false, 45 * kDeg, 7 * kDeg), 0.9997, 1e-12);
    EXPECT_GT(f1.map.GetConvergenceAngle(false, 45 * kDeg, 7 * kDeg), 0);
    Fixture fs(Lcc1(0, 0, -40 * kDeg, 5 * kDeg, -45 * kDeg, 1));
    // East of the central meridian the convergence is positive on a northern cone and negative on
    // a southern one, and exactly zero on the meridian itself.
    EXPECT_LT(fs.map.GetConvergenceAngle(false, -45 * kDeg, 7 * kDeg), 0);
    EXPECT_EQ(f1.map.GetConvergenceAngle(false, 45 * kDeg, 5 * kDeg), 0.0);

    // Records of two types share one table through base pointers, and each is deleted at the end
    // of its turn. A parallel on the equator and the pair 0.5 and -0.5 both give a cone constant
    // of zero, so there is no cone to project on. The other rows put one field out of range or
    // make the parallels equal.
    const struct {
        CVT::ProjectionParamImplC* rec;
        const char* detail;
    } bad[] = {
        {new CVT::LambertPrjParamImplC(Lcc1(0, 0, 0, 0, 0, 1)), "Invalid Lambert Projection Parameter: Standard Parallel"},
        {new CVT::LambertPrjParamImplC(Lcc1(0, 0, 0, 0, 0.5, -1)), "Invalid Lambert Projection Parameter: Scale Factor"},
        {new CVT::LambertPrjParamImplC(Lcc1(0, 0, 2, 0, 0.5, 1)), "Invalid Lambert Projection Parameter: Latitude of Origin"},
        {new CVT::LambertPrjParamImplC(Lcc1(0, 0, 0, 4, 0.5, 1)), "Invalid Lambert Projection Parameter: Central Meridian"},
        {new CVT::Lambert2PrjParamImplC(Lcc2(0, 0, 0, 0, 0.5, 0.5)), "Invalid Lambert2 Projection Parameter: Standard Parallel are identical"},
        {new CVT::Lambert2PrjParamImplC(Lcc2(0, 0, 0, 0, 2, 0.5)), "Invalid Lambert2 Projection Parameter: First Standard Parallel"},
        {new CVT::Lambert2PrjParamImplC(Lcc2(0, 0, 0, 0, 0.5, -2)), "Invalid Lambert2 Projection Parameter: Second Standard Parallel"},
        {new CVT::Lambert2PrjParamImplC(Lcc2(0, 0, 0, 0, 0.5, -0.5)), "Invalid Lambert2 Projection Parameter: Standard Parallel give no cone"},
    };
    for (const auto& b : bad) {
        Fixture f(*b.rec);
        auto err = Caught([&] { f.map.Geo2Grid(0.5, 0, n, e); });
        EXPECT_EQ(err.GetId(), 20u);
        EXPECT_EQ(Detail(err), b.detail);
        // Both directions give the same text here, unlike transverse Mercator.
        EXPECT_EQ(Detail(Caught([&] { f.map.Grid2Geo(0, 0, n, e); })), b.detail);
        delete b.rec;
    }
    // Factors 0.9 and 1.1 are both accepted; the calls only have to return without throwing.
    Fixture ok(Lcc1(0, 0, 0, 0, 0.5, 0.9));
    ok.map.Geo2Grid(0.5, 0, n, e);
    Fixture ok2(Lcc1(0, 0, 0, 0, 0.5, 1.1));
    ok2.map.Geo2Grid(0.5, 0, n, e);
    EXPECT_EQ(Caught([&] { ok.map.Grid2Geo(NAN, 0, n, e); }).GetId(), 21u);
    // 350 degrees east is 10 degrees west.
    double n2, e2;
    ok.map.Geo2Grid(0.5, 350 * kDeg, n, e);
    ok.map.Geo2Grid(0.5, -10 * kDeg, n2, e2);
    EXPECT_NEAR(n, n2, 1e-6);
    EXPECT_NEAR(e, e2, 1e-6);
}

// The latitude of origin phi0 chooses the aspect: plus or minus kPi / 2 is polar, 0 equatorial,
// and other values oblique.
CVT::PolarStereographicPrjParamImplC Ps(double fe, double fn, double phi0, double lam0, double k0) {
    CVT::PolarStereographicPrjParamImplC r;
    r.SetFalseEasting(fe);
    r.SetFalseNorthing(fn);
    r.SetLatitudeOfOrigin(phi0);
    r.SetCentralMeridian(lam0);
    r.SetScaleFactor(k0);
    return r;
}

TEST(CvtProjections, PolarStereographicWorkedExampleAndAspects) {
    Fixture ups(Ps(2000000, 2000000, kPi / 2, 0, 0.994));
    double n, e, lat, lon;
    ups.map.Geo2Grid(73 * kDeg, 44 * kDeg, n, e);
    EXPECT_NEAR(e, 3320416.75, 0.01);
    EXPECT_NEAR(n, 632668.43, 0.01);
    ups.map.Grid2Geo(632668.43, 3320416.75, lat, lon);
    EXPECT_NEAR(lat, 73 * kDeg, 2e-9);
    EXPECT_NEAR(lon, 44 * kDeg, 2e-9);
    // The pole is the centre of this aspect and maps to the false origin whatever longitude is
    // given.
    ups.map.Geo2Grid(kPi / 2, 0, n, e);
    EXPECT_NEAR(n, 2000000, 1e-6);
    EXPECT_NEAR(e, 2000000, 1e-6);
    ups.map.Geo2Grid(80 * kDeg, 0, n, e);
    // Moving from the north pole along the central meridian leads down the grid, so the northing
    // falls. At 90 degrees east the point lies level with the pole, and only the easting grows.
    EXPECT_LT(n, 2000000);
    ups.map.Geo2Grid(80 * kDeg, 90 * kDeg, n, e);
    EXPECT_GT(e, 2000000);
    EXPECT_NEAR(n, 2000000, 1e-6);

    // The south polar aspect is the reflection of the north polar one.
    Fixture south(Ps(2000000, 2000000, -kPi / 2, 0, 0.994));
    double sn, se;
    // The longitude changes sign along with the latitude. The offsets from the false origin must
    // then be the negatives of the northern ones, so both signs are tested at once.
    south.map.Geo2Grid(-73 * kDeg, -44 * kDeg, sn, se);
    ups.map.Geo2Grid(73 * kDeg, 44 * kDeg, n, e);
    EXPECT_NEAR(sn - 2000000, -(n - 2000000), 1e-6);
    EXPECT_NEAR(se - 2000000, -(e - 2000000), 1e-6);
    south.map.Geo2Grid(-kPi / 2, 0, sn, se);
    EXPECT_NEAR(sn, 2000000, 1e-6);

    // Equatorial: origin to the false origin with scale k0. Oblique origin: rho = 0.
    Fixture eq(Ps(10, 20, 0, 0.3, 0.9999));
    eq.map.Geo2Grid(0, 0.3, n, e);
    EXPECT_NEAR(n, 20, 1e-9);
    EXPECT_NEAR(e, 10, 1e-9);
    EXPECT_NEAR(eq.map.GetScaleFactor(false, 0, 0.3), 0.9999, 1e-12);
    Fixture ob(Ps(10, 20, 52 * kDeg, 0.3, 0.9999));
    // At the centre the distance is zero and the direction is undefined, so the longitude must
    // come out as exactly the central meridian instead of an arctangent of two zeros.
    ob.map.Grid2Geo(20, 10, lat, lon);
    EXPECT_EQ(lon, 0.3);
    EXPECT_NEAR(lat, 52 * kDeg, 1e-12);

    auto err = Caught([] {
        Fixture f(Ps(0, 0, kPi / 2, 0, 0.85));
        double a, b;
        f.map.Geo2Grid(1, 0, a, b);
    });
    EXPECT_EQ(Detail(err), "Invalid PolarStereographic Projection Parameter: Scale Factor");
    EXPECT_EQ(Caught([&] { ups.map.Grid2Geo(NAN, 0, lat, lon); }).GetId(), 21u);
}

TEST(CvtProjections, PolarStereographicAgreesWithProj) {
    struct Case {
        double phi0, lam0, k0, latLo, latHi, dlon;
        std::string def;
    };
    // The rows cover both poles, both oblique hemispheres and the equator. The polar rows take in
    // all longitudes but stop at 89.9 degrees, because longitude loses its meaning at the pole
    // itself.
    const Case cases[] = {
        {kPi / 2, 0.2, 0.994, 50 * kDeg, 89.9 * kDeg, 180 * kDeg, "+proj=stere +lat_0=90 +lat_ts=90"},
        {-kPi / 2, -0.4, 0.97, -89.9 * kDeg, -50 * kDeg, 180 * kDeg, "+proj=stere +lat_0=-90 +lat_ts=-90"},
        {52 * kDeg, 0.1, 0.9999, 20 * kDeg, 80 * kDeg, 120 * kDeg, "+proj=stere +lat_0=52"},
        {-35 * kDeg, 0.1, 1.0, -70 * kDeg, -5 * kDeg, 60 * kDeg, "+proj=stere +lat_0=-35"},
        {0, 0.1, 1.0, -50 * kDeg, 50 * kDeg, 60 * kDeg, "+proj=stere +lat_0=0"},
    };
    std::mt19937_64 rng(5);
    double worst = 0, worstRound = 0, worstK = 0;
    for (const Case& c : cases) {
        // PROJ's polar aspect takes the pole scale factor through k_0 as well.
        ProjOracle proj(c.def + " +lon_0=" + Deg(c.lam0) + " +k_0=" + Num(c.k0) +
                        " +x_0=1000 +y_0=2000" + Ellps(kWgsA, kWgsF));
        Fixture fx(Ps(1000, 2000, c.phi0, c.lam0, c.k0));
        std::uniform_real_distribution<double> lat(c.latLo, c.latHi), lon(c.lam0 - c.dlon, c.lam0 + c.dlon);
        for (int i = 0; i < 500; ++i) {
            const double phi = lat(rng), lam = lon(rng);
            double n, e, pn, pe, rphi, rlam;
            fx.map.Geo2Grid(phi, lam, n, e);
            proj.Forward(phi, lam, pn, pe);
            // The divisor stays at 1 until a coordinate lies more than 1e9 m from the grid origin,
            // so below that the error is in metres.
            worst = std::max(worst, std::hypot(n - pn, e - pe) / std::max(1.0, std::hypot(n, e) * 1e-9));
            fx.map.Grid2Geo(n, e, rphi, rlam);
            // A longitude may come back a whole turn away from the one drawn. With lam0 = 0.2 the
            // draws reach about 3.34, which may return as about -2.94; the remainder counts this
            // as no difference.
            double dl = std::remainder(rlam - lam, 2 * kPi);
            worstRound = std::max({worstRound, std::fabs(rphi - phi), std::fabs(dl)});
            worstK = std::max(worstK, std::fabs(fx.map.GetScaleFactor(false, phi, lam) -
                                                proj.Factors(phi, lam).meridional_scale));
        }
    }
    EXPECT_LT(worst, 1e-3);
    EXPECT_LT(worstRound, 1e-11);
    EXPECT_LT(worstK, 1e-8);
    std::printf("Stereographic vs PROJ: %.2g m; round trip %.2g rad; k %.2g\n", worst, worstRound, worstK);
}

}  // namespace
