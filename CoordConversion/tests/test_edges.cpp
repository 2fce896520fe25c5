// The projections at their edges: PROJ's published vectors walked as one table, a seeded
// sweep of parameters and points per kind in which every answer must be finite and every
// failure a conversion error, the longitudes of UTM zones 1 and 60, and the set-ups that are
// singular or take their limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CvtTestSupport.h"
#include "ProjOracle.h"
#include "conversion/CVT_Error.h"
#include "projections/CVT_MapProjection.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180.0;

// A projection record of one kind on an ellipsoid (a, f), ready for Geo2Grid / Grid2Geo.
struct KindSetup {
    std::unique_ptr<CVT::ProjectionParamImplC> record;
    CVT::EllipsoidImplC ellipsoid{u"", 6378137.0, 1 / 298.257223563};
    CVT::ProjectionImplC projection;
    std::unique_ptr<CVT::MapProjectionImplC> map;
    KindSetup(std::unique_ptr<CVT::ProjectionParamImplC> r, double a, double f) : record(std::move(r)) {
        ellipsoid.SetSemiMajorAxis(a);
        ellipsoid.SetFlattening(f);
        projection.SetProjectionParam(record.get());
        map = std::make_unique<CVT::MapProjectionImplC>(&projection, &ellipsoid);
    }
};

// Kinds by name with PROJ's parameters: angles in degrees.
struct ParamsT {
    std::string kind;
    double lat0 = 0, lon0 = 0, k0 = 1, x0 = 0, y0 = 0, p1 = 0, p2 = 0;
};

template <class R>
std::unique_ptr<CVT::ProjectionParamImplC> Common(const ParamsT& p) {
    auto r = std::make_unique<R>();
    r->SetFalseEasting(p.x0);
    r->SetFalseNorthing(p.y0);
    r->SetCentralMeridian(p.lon0 * kDeg);
    return r;
}

std::unique_ptr<CVT::ProjectionParamImplC> RecordOf(const ParamsT& p) {
    if (p.kind == "tmerc") {
        auto r = Common<CVT::TransverseMercatorPrjParamImplC>(p);
        auto* t = static_cast<CVT::TransverseMercatorPrjParamImplC*>(r.get());
        t->SetLatitudeOfOrigin(p.lat0 * kDeg);
        t->SetScaleFactor(p.k0);
        t->SetZoneWidth(2 * kPi);
        return r;
    }
    if (p.kind == "utm") {
        auto r = std::make_unique<CVT::UtmPrjParamImplC>();
        r->SetZoneNumber(static_cast<uint16_t>(p.p1));
        r->SetHemisphere(p.p2 != 0 ? 1 : 0);
        return r;
    }
    if (p.kind == "lcc1") {
        auto r = Common<CVT::LambertPrjParamImplC>(p);
        auto* l = static_cast<CVT::LambertPrjParamImplC*>(r.get());
        l->SetLatitudeOfOrigin(p.lat0 * kDeg);
        l->SetStandardParallel(p.p1 * kDeg);
        l->SetScaleFactor(p.k0);
        return r;
    }
    if (p.kind == "lcc2") {
        auto r = Common<CVT::Lambert2PrjParamImplC>(p);
        auto* l = static_cast<CVT::Lambert2PrjParamImplC*>(r.get());
        l->SetLatitudeOfOrigin(p.lat0 * kDeg);
        l->SetFirstStandardParallel(p.p1 * kDeg);
        l->SetSecondStandardParallel(p.p2 * kDeg);
        return r;
    }
    if (p.kind == "polar" || p.kind == "sterea") {
        std::unique_ptr<CVT::ProjectionParamImplC> r;
        if (p.kind == "polar") {
            r = Common<CVT::PolarStereographicPrjParamImplC>(p);
            auto* s = static_cast<CVT::PolarStereographicPrjParamImplC*>(r.get());
            s->SetLatitudeOfOrigin(p.lat0 * kDeg);
            s->SetScaleFactor(p.k0);
        } else {
            r = Common<CVT::DoubleStereographicPrjParamImplC>(p);
            auto* s = static_cast<CVT::DoubleStereographicPrjParamImplC*>(r.get());
            s->SetLatitudeOfOrigin(p.lat0 * kDeg);
            s->SetScaleFactor(p.k0);
        }
        return r;
    }
    if (p.kind == "merc") return Common<CVT::MercatorPrjParamImplC>(p);
    if (p.kind == "cass") {
        auto r = Common<CVT::CassiniSoldnerPrjParamImplC>(p);
        static_cast<CVT::CassiniSoldnerPrjParamImplC*>(r.get())->SetLatitudeOfOrigin(p.lat0 * kDeg);
        return r;
    }
    if (p.kind == "krovak") {
        auto r = std::make_unique<CVT::CustomizedPrjParamImplC>();
        r->SetCustomizedType(12);
        return r;
    }
    return nullptr;
}

struct VectorT {
    ParamsT params;
    double a, rf;
    char direction;
    double in1, in2, exp1, exp2, tolerance;
};

std::vector<VectorT> ReadVectors() {
    std::ifstream in(std::string(CVT_TEST_DATA_DIR) + "/proj_gie_vectors.txt");
    std::vector<VectorT> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream is(line);
        VectorT v;
        ParamsT& p = v.params;
        is >> p.kind >> v.a >> v.rf >> p.lat0 >> p.lon0 >> p.k0 >> p.x0 >> p.y0 >> p.p1 >> p.p2 >> v.direction >>
            v.in1 >> v.in2 >> v.exp1 >> v.exp2 >> v.tolerance;
        if (is) rows.push_back(v);
    }
    return rows;
}

// PROJ's vectors (data/proj_gie_vectors.txt, made by data/make_gie_table.py from the gie
// files). Left out because the records cannot express them: the oblique Mercator cases (the
// two-point form, +gamma, +no_rot on a sphere, or the centre-offset variant, none of which
// codes 5 and 10 are); the New Zealand, Swiss and default Krovak cases (on GRS80 or a sphere,
// where the national grids have their own ellipsoids built in); non-polar stere; a Lambert
// with two parallels and a scale factor; other units, +hyperbolic, +approx, +algo and +R_C;
// degenerate ellipsoids (b = 0.2, 0.9); and the cases PROJ expects to fail.
//
// gie's forward takes (longitude, latitude) degrees to (easting, northing),
// its inverse the other way. An inverse is compared on the ground (metres along the meridian
// and the parallel). A vector is either within its tolerance or refused with a conversion
// error; a wrong finite answer is a failure only inside the range of the formulas, so each
// kind's count within tolerance is held at what its formulas reach (printed per kind).
TEST(CvtEdges, ProjPublishedVectors) {
    const std::vector<VectorT> rows = ReadVectors();
    ASSERT_GT(rows.size(), 150u);
    struct StatsT {
        int run = 0, within = 0, refused = 0;
        double worst = 0;
    };
    std::map<std::string, StatsT> kinds;
    for (const VectorT& v : rows) {
        SCOPED_TRACE(testing::Message() << v.params.kind << " " << v.direction << " " << v.in1 << " " << v.in2);
        StatsT& st = kinds[v.params.kind];
        ++st.run;
        double diff = 0;
        try {
            KindSetup s(RecordOf(v.params), v.a, v.rf == 0 ? 0.0 : 1 / v.rf);
            if (v.direction == 'f') {
                double n, e;
                s.map->Geo2Grid(v.in2 * kDeg, v.in1 * kDeg, n, e);
                ASSERT_TRUE(std::isfinite(n) && std::isfinite(e));
                if (v.params.kind == "krovak") {
                    // The grid's (southing, westing), PROJ's (-westing, -southing) or with
                    // +czech (westing, southing).
                    const double x = v.params.p1 != 0 ? e : -e, y = v.params.p1 != 0 ? n : -n;
                    n = y, e = x;
                }
                diff = std::hypot(e - v.exp1, n - v.exp2);
            } else {
                double lat, lon;
                s.map->Grid2Geo(v.in2, v.in1, lat, lon);
                ASSERT_TRUE(std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= kPi / 2 &&
                            std::fabs(lon) <= kPi);
                const double dlon = std::remainder(lon - v.exp1 * kDeg, 2 * kPi);
                diff = v.a * std::hypot(lat - v.exp2 * kDeg, std::cos(v.exp2 * kDeg) * dlon);
            }
        } catch (const CVT::ErrorC& e) {
            EXPECT_TRUE(e.GetId() == 20 || e.GetId() == 21) << e.what();
            ++st.refused;
            continue;
        }
        // The worst difference, of the vectors that ask for a metre or better (PROJ gives some
        // near the poles of Mercator with a tolerance of 300,000 km).
        if (v.tolerance <= 1) st.worst = std::max(st.worst, diff);
        // An answer is right to its tolerance, or (TM and UTM out at 4 degrees, where their
        // series lose the millimetre) to 2 mm; a point the formulas cannot map is refused.
        EXPECT_LE(diff, std::max(v.tolerance, 2e-3));
        // Tolerances below a nanometre (PROJ's own round-off) count as one nanometre.
        if (diff <= std::max(v.tolerance, 1e-9))
            ++st.within;
        else if (std::getenv("CVT_EDGES_VERBOSE"))
            std::printf("outside: %s %c %.10g %.10g by %.3g m\n", v.params.kind.c_str(), v.direction, v.in1, v.in2, diff);
    }
    std::printf("%-7s %4s %6s %7s %12s\n", "kind", "run", "within", "refused", "worst m");
    for (const auto& [kind, st] : kinds)
        std::printf("%-7s %4d %6d %7d %12.3g\n", kind.c_str(), st.run, st.within, st.refused, st.worst);
    // What each kind's formulas reach: TM and UTM are series, right to a fraction of a
    // millimetre within about 4 degrees of the meridian, refused beyond 9 degrees and beyond
    // UTM's zone (PROJ's vectors go to 180 degrees off the meridian); some TM vectors ask for
    // a micrometre.
    const std::map<std::string, int> atLeast = {{"cass", 16}, {"krovak", 2}, {"lcc2", 23}, {"merc", 28}, {"polar", 10},
                                                {"sterea", 32}, {"tmerc", 29}, {"utm", 2}};
    for (const auto& [kind, n] : atLeast) EXPECT_GE(kinds[kind].within, n) << kind;
}

}  // namespace

namespace {

using cvttest::Caught;

ParamsT Params(const char* kind, double lat0, double lon0, double k0 = 1, double p1 = 0, double p2 = 0) {
    ParamsT p;
    p.kind = kind;
    p.lat0 = lat0, p.lon0 = lon0, p.k0 = k0, p.p1 = p1, p.p2 = p2;
    return p;
}

// The double stereographic at either pole is the polar stereographic (PROJ's stere); at the
// south pole its constant was 0 / 0 and every point NaN, without an error.
TEST(CvtEdges, DoubleStereographicAtThePolesIsThePolarStereographic) {
    const double a = 6378137.0, f = 1 / 298.257222101;
    for (const double pole : {90.0, -90.0}) {
        SCOPED_TRACE(pole);
        KindSetup s(RecordOf(Params("sterea", pole, 10, 0.994)), a, f);
        oracle::ProjC stere("+proj=stere +lat_0=" + std::to_string(pole) + " +lon_0=10 +k_0=0.994 +ellps=GRS80");
        std::mt19937_64 rng(11);
        std::uniform_real_distribution<double> lat(45, 89.9), lon(-180, 180);
        for (int i = 0; i < 200; ++i) {
            const double phi = (pole > 0 ? 1 : -1) * lat(rng) * kDeg, lam = lon(rng) * kDeg;
            double n, e, x, y, la, lo;
            s.map->Geo2Grid(phi, lam, n, e);
            stere.Forward(phi, lam, x, y);
            ASSERT_NEAR(e, x, 1e-4);
            ASSERT_NEAR(n, y, 1e-4);
            s.map->Grid2Geo(n, e, la, lo);
            EXPECT_NEAR(la, phi, 1e-10);
            EXPECT_NEAR(std::remainder(lo - lam, 2 * kPi), 0, 1e-9);
        }
    }
}

// Results that were NaN or infinite with success: each now raises "outside the projection".
TEST(CvtEdges, NonFiniteResultsRaiseOutsideTheProjection) {
    const double a = 6378137.0, f = 1 / 298.257223563;
    double n, e, lat, lon;
    {
        KindSetup s(RecordOf(Params("tmerc", 0, 9, 0.9996)), a, f);
        EXPECT_EQ(Caught([&] { s.map->Grid2Geo(5e6, -1e200, lat, lon); }).GetId(), 21u);
        EXPECT_EQ(Caught([&] { s.map->Grid2Geo(NAN, 5e5, lat, lon); }).GetId(), 21u);
        EXPECT_EQ(Caught([&] { s.map->Geo2Grid(0.5, INFINITY, n, e); }).GetId(), 21u);
    }
    {
        // The antipode of the origin of the double stereographic maps to infinity (on a
        // sphere the conformal sphere is the sphere itself; NaN and infinity before).
        KindSetup s(RecordOf(Params("sterea", 52, 5, 0.9999)), 6371000.0, 0.0);
        EXPECT_EQ(Caught([&] { s.map->Geo2Grid(-52 * kDeg, -175 * kDeg, n, e); }).GetId(), 21u);
        EXPECT_EQ(Caught([&] { s.map->GetScaleFactor(false, -52 * kDeg, -175 * kDeg); }).GetId(), 21u);
        EXPECT_EQ(Caught([&] { s.map->GetConvergenceAngle(false, -52 * kDeg, -175 * kDeg); }).GetId(), 21u);
        // The point at infinity of the grid would be the antipode, which the forward refuses:
        // so does the inverse.
        EXPECT_EQ(Caught([&] { s.map->Grid2Geo(1e308, 1e308, lat, lon); }).GetId(), 21u);
    }
    {
        // A Lambert point at the pole opposite the apex has no place on the map; at the apex
        // it is the apex itself.
        KindSetup s(RecordOf(Params("lcc2", 0, 0, 1, 0.5, 2)), 6378137.0, 1 / 298.257222101);
        EXPECT_EQ(Caught([&] { s.map->Geo2Grid(-kPi / 2, 0, n, e); }).GetId(), 21u);
        s.map->Geo2Grid(kPi / 2, 0, n, e);
        EXPECT_NEAR(n, 292411117.537841, 1e-3);  // PROJ
        EXPECT_EQ(e, 0.0);
    }
}

// Set-ups that are singular: refused (20), never a projection that answers NaN.
TEST(CvtEdges, SingularSetUpsAreRefused) {
    const double a = 6378137.0, f = 1 / 298.257223563;
    double n, e;
    for (const auto& p : {Params("lcc2", 0, 0, 1, 90, 90), Params("lcc2", 0, 0, 1, -90, -90),
                          Params("lcc2", 0, 0, 1, 90, 90 - 1e-12), Params("lcc2", 0, 0, 1, 30, 30)}) {
        SCOPED_TRACE(testing::Message() << p.p1 << " " << p.p2);
        KindSetup s(RecordOf(p), a, f);
        EXPECT_EQ(Caught([&] { s.map->Geo2Grid(0.5, 0.1, n, e); }).GetId(), 20u);
    }
}

// UTM zones 1 and 60 lie against the antimeridian: every inverse longitude is within
// [-pi, pi] (a quarter of them came back beyond 180 degrees) and agrees with PROJ.
TEST(CvtEdges, UtmZonesOneAndSixtyKeepLongitudesInRange) {
    const double a = 6378137.0, f = 1 / 298.257223563;
    int walked = 0;
    for (const int zone : {1, 60})
        for (const int south : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "zone " << zone << (south ? " south" : " north"));
            KindSetup s(RecordOf(Params("utm", 0, 0, 1, zone, south)), a, f);
            oracle::ProjC pj("+proj=utm +zone=" + std::to_string(zone) + (south ? " +south" : "") + " +ellps=WGS84");
            for (double e = 170000; e <= 830000; e += 16500)
                for (double nn = south ? 1.2e6 : 0; nn <= (south ? 1e7 : 8.8e6); nn += 2.2e5) {
                    double lat, lon, plat, plon;
                    pj.Inverse(e, nn, plat, plon);
                    try {
                        s.map->Grid2Geo(nn, e, lat, lon);
                    } catch (const CVT::ErrorC& err) {
                        EXPECT_EQ(err.GetId(), 21u);  // beyond the series' reach
                        continue;
                    }
                    ASSERT_TRUE(lon >= -kPi && lon <= kPi) << lon;
                    ++walked;
                    const double cm = (6.0 * zone - 183) * kDeg;
                    if (std::fabs(std::remainder(plon - cm, 2 * kPi)) > 3.4 * kDeg) continue;
                    // Within the series' millimetre: on the ground.
                    const double ground = a * std::hypot(lat - plat, std::cos(plat) * std::remainder(lon - plon, 2 * kPi));
                    EXPECT_LT(ground, 2e-3) << nn << " " << e;
                }
        }
    EXPECT_GT(walked, 5000);
}

// The sweep: seeded random parameters of every kind and random points, inside and far
// outside each projection. Every answer is finite (latitudes within the poles, longitudes
// within [-pi, pi]) and every failure is a conversion error. CVT_SWEEP_ROUNDS runs more.
TEST(CvtEdges, SweepGivesNoNonFiniteSuccess) {
    int rounds = 60;
    if (const char* v = std::getenv("CVT_SWEEP_ROUNDS")) rounds = std::max(1, std::atoi(v));
    std::mt19937_64 rng(144);
    std::uniform_real_distribution<double> u(0, 1);
    const auto pick = [&](std::initializer_list<double> special, double lo, double hi) {
        const size_t k = static_cast<size_t>(u(rng) * (special.size() + 3));
        return k < special.size() ? *(special.begin() + k) : lo + (hi - lo) * u(rng);
    };
    const char* kinds[] = {"tmerc", "utm", "lcc1", "lcc2", "polar", "sterea", "merc", "cass", "om", "rso", "cust"};
    std::map<std::string, std::pair<int, int>> counts;  // answered, refused
    for (int round = 0; round < rounds; ++round)
        for (const char* kind : kinds) {
            ParamsT p;
            p.kind = kind;
            p.lat0 = pick({-90, 90, 0, -89.9999999}, -90, 90);
            p.lon0 = pick({-180, 180, 0}, -180, 180);
            p.k0 = pick({0.9, 1.1, 1}, 0.9, 1.1);
            p.x0 = pick({0, 5e5}, -1e7, 1e7);
            p.y0 = pick({0, 1e7}, -1e7, 1e7);
            p.p1 = pick({-90, 90, 0, 1e-12}, -90, 90);
            p.p2 = pick({-90, 90, 0, -p.p1, p.p1}, -90, 90);
            if (p.kind == "utm") p.p1 = std::floor(1 + 60 * u(rng)), p.p2 = u(rng) < 0.5;
            if (p.kind == "polar") p.lat0 = u(rng) < 0.5 ? 90 : -90;
            std::unique_ptr<CVT::ProjectionParamImplC> record;
            if (p.kind == "om" || p.kind == "rso") {
                std::unique_ptr<CVT::ProjectionParamImplC> r;
                if (p.kind == "om") {
                    auto o = std::make_unique<CVT::ObliqueMercatorPrjParamImplC>();
                    o->SetLatitudeOfOrigin(p.lat0 * kDeg), o->SetCentralMeridian(p.lon0 * kDeg);
                    o->SetAngle(p.p1 * kDeg), o->SetScaleFactor(p.k0), o->SetObliqueMercatorType(u(rng) < 0.5 ? 1 : 2);
                    o->SetFalseEasting(p.x0), o->SetFalseNorthing(p.y0);
                    r = std::move(o);
                } else {
                    auto o = std::make_unique<CVT::RectifiedSkewedOrthoPrjParamImplC>();
                    o->SetLatitudeOfOrigin(p.lat0 * kDeg), o->SetCentralMeridian(p.lon0 * kDeg);
                    o->SetAngle(p.p1 * kDeg), o->SetScaleFactor(p.k0), o->SetRectifyType(u(rng) < 0.5 ? 1 : 2);
                    o->SetFalseEasting(p.x0), o->SetFalseNorthing(p.y0);
                    r = std::move(o);
                }
                record = std::move(r);
            } else if (p.kind == "cust") {
                auto c = std::make_unique<CVT::CustomizedPrjParamImplC>();
                c->SetCustomizedType(static_cast<int32_t>(1 + 17 * u(rng)));
                record = std::move(c);
            } else {
                record = RecordOf(p);
            }
            const double f = pick({0, 1 / 298.257223563}, 1 / 310.0, 1 / 290.0);
            KindSetup s(std::move(record), pick({6378137.0}, 6e6, 7e6), f);
            auto& [answered, refused] = counts[kind];
            for (int i = 0; i < 40; ++i) {
                const double lat = pick({-kPi / 2, kPi / 2, 0, -p.lat0 * kDeg}, -kPi / 2, kPi / 2);
                const double lon = pick({-kPi, kPi, p.lon0 * kDeg + kPi}, -kPi, kPi);
                const double scale = std::pow(10.0, pick({}, 0, 200));
                const double n = pick({0, p.y0}, -1, 1) * scale, e = pick({0, p.x0}, -1, 1) * scale;
                try {
                    double gn, ge;
                    s.map->Geo2Grid(lat, lon, gn, ge);
                    ASSERT_TRUE(std::isfinite(gn) && std::isfinite(ge)) << kind << " " << lat << " " << lon;
                    ++answered;
                } catch (const CVT::ErrorC& err) {
                    ASSERT_TRUE(err.GetId() == 20 || err.GetId() == 21) << err.what();
                    ++refused;
                }
                try {
                    double la, lo;
                    s.map->Grid2Geo(n, e, la, lo);
                    ASSERT_TRUE(std::isfinite(la) && std::isfinite(lo) && std::fabs(la) <= kPi / 2 &&
                                std::fabs(lo) <= kPi)
                        << kind << " " << n << " " << e << " -> " << la << " " << lo;
                    ++answered;
                } catch (const CVT::ErrorC& err) {
                    ASSERT_TRUE(err.GetId() == 20 || err.GetId() == 21) << err.what();
                    ++refused;
                }
                for (const bool grid : {false, true}) {
                    for (int which = 0; which < 2; ++which) {
                        try {
                            const double v = which == 0 ? s.map->GetConvergenceAngle(grid, grid ? n : lat, grid ? e : lon)
                                                        : s.map->GetScaleFactor(grid, grid ? n : lat, grid ? e : lon);
                            ASSERT_TRUE(std::isfinite(v)) << kind << (which ? " scale" : " convergence");
                        } catch (const CVT::ErrorC&) {
                        }
                    }
                }
            }
        }
    for (const auto& [kind, c] : counts) std::printf("%-7s answered %5d refused %5d\n", kind.c_str(), c.first, c.second);
}

}  // namespace

namespace {

// A latitude beyond a pole is refused by every kind (TM, UTM, Cassini and the polar
// stereographic answered it from their formulas), so is the polar stereographic's far pole, and the TM's
// reach of 60 degrees from the central meridian on the ground holds both ways: a point the
// forward maps within it comes back, one beyond is refused.
TEST(CvtEdges, BeyondAPoleAndBeyondTheReachAreRefused) {
    const double a = 6378137.0, f = 1 / 298.257223563;
    for (const char* kind : {"tmerc", "utm", "lcc2", "polar", "sterea", "merc", "cass"}) {
        ParamsT p = Params(kind, std::string(kind) == "polar" ? 90 : 40, 10, 1, 30, 50);
        if (std::string(kind) == "utm") p.p1 = 32, p.p2 = 0;
        KindSetup s(RecordOf(p), a, f);
        double n, e;
        for (const double lat : {2.0, -1.7, kPi / 2 + 1e-9})
            EXPECT_EQ(Caught([&] { s.map->Geo2Grid(lat, 0.17, n, e); }).GetId(), 21u) << kind << " " << lat;
    }
    // The polar stereographic maps its own pole to the origin and refuses the other (a point
    // some 1e23 m away before).
    for (const double pole : {90.0, -90.0}) {
        KindSetup s(RecordOf(Params("polar", pole, 10, 0.994)), a, f);
        double n, e;
        s.map->Geo2Grid(pole * kDeg, 0.3, n, e);
        EXPECT_NEAR(std::hypot(n, e), 0, 1e-6);
        EXPECT_EQ(Caught([&] { s.map->Geo2Grid(-pole * kDeg, 0.3, n, e); }).GetId(), 21u) << pole;
        // and a latitude within rounding of it (its sine is -1 or 1)
        EXPECT_EQ(Caught([&] { s.map->Geo2Grid(-pole * kDeg * (1 - 1e-15), 0.3, n, e); }).GetId(), 21u) << pole;
    }
    KindSetup s(RecordOf(Params("tmerc", 0, 0, 1)), a, f);
    double n, e, lat, lon;
    s.map->Geo2Grid(kPi / 2 + 1e-13, 0.1, n, e);  // a pole's rounding is the pole
    EXPECT_NEAR(e, 0, 1e-6);
    // Within 60 degrees on the ground (at 1.4 rad far beyond 9 degrees of longitude) the
    // point comes back; beyond, it is refused.
    for (const auto& [phi, dl] : {std::pair{0.0, 34.0}, {0.7, 75.0}, {1.4, 80.0}}) {
        SCOPED_TRACE(phi);
        s.map->Geo2Grid(phi, dl * kDeg, n, e);
        s.map->Grid2Geo(n, e, lat, lon);
        EXPECT_NEAR(lon, dl * kDeg, 1e-12);
        EXPECT_NEAR(lat, phi, 1e-12);
    }
    for (const auto& [phiOut, dlOut] : {std::pair{0.0, 62.0}, {0.5, 89.0}}) {
        const double p = phiOut, l = dlOut * kDeg;
        EXPECT_EQ(Caught([&] { s.map->Geo2Grid(p, l, n, e); }).GetId(), 21u) << p;
    }
    // The grid point of 62.6 degrees on the ground (by PROJ) is beyond the reach on the way back.
    oracle::ProjC tm("+proj=tmerc +lat_0=0 +lon_0=0 +k_0=1 +ellps=WGS84");
    double x, y;
    tm.Forward(0.2, 65 * kDeg, x, y);
    EXPECT_EQ(Caught([&] { s.map->Grid2Geo(y, x, lat, lon); }).GetId(), 21u);
}

}  // namespace
