// Mercator, Cassini-Soldner, double stereographic, Lambert, the stereographic of code 9 and
// the oblique Mercator kinds through the map projection object, beside PROJ on a table of
// set-ups: seeded random points across each domain and beyond it (the antimeridian, the poles,
// the far side of the cone or the sphere), and random grid points well outside each image.
// Every forward answer lies within a millimetre of PROJ's; every inverse answer is a point
// the forward answers and that PROJ maps within a millimetre of the grid point given; a
// point the forward refuses has no inverse answer at its grid point, and the inverse refuses
// no grid point of a point the forward answers. Refusals are id 21 and say why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "CvtTestSupport.h"
#include "ProjOracle.h"
#include "conversion/CVT_Error.h"
#include "projections/CVT_MapProjection.h"

namespace {

using cvttest::Caught;
using cvttest::Detail;
using cvttest::Ground;

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180;
constexpr double kMm = 1e-3;

std::string Num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// Angle between two points on a sphere (degrees in, degrees out).
double SphereAngle(double lat1, double lon1, double lat2, double lon2) {
    const double c = std::sin(lat1 * kDeg) * std::sin(lat2 * kDeg) +
                     std::cos(lat1 * kDeg) * std::cos(lat2 * kDeg) * std::cos((lon1 - lon2) * kDeg);
    return std::acos(std::clamp(c, -1.0, 1.0)) / kDeg;
}

double LonDiff(double lon, double lon0) { return std::remainder(lon - lon0, 360.0); }

struct SetUpT {
    const char* name;
    std::function<std::unique_ptr<CVT::ProjectionParamImplC>()> record;
    std::string proj;
    double a, f;
    double lat0, lon0;  // centre of the focused sample, degrees
    double focusLat, focusLon;  // half sizes of the focused sample, degrees
    // Points surely within the kind's reach (degrees): a refusal there is a fault.
    std::function<bool(double lat, double lon)> inner;
    bool convergence;  // compare the convergence with PROJ's
    double fe = 0, fn = 0;
    // Distance allowed from PROJ's grid point. Cassini-Soldner's forward is the fixed series,
    // whose meridian arc (to e^6) lies up to 1 mm from the exact one, PROJ's, at 70 degrees of
    // latitude either side: 2 mm across the equator. Its inverse still returns what its
    // forward maps within a millimetre of the grid point.
    double tolerance = kMm;
};

template <class R>
std::unique_ptr<CVT::ProjectionParamImplC> Record(double fe, double fn, double lon0, const std::function<void(R&)>& more) {
    auto r = std::make_unique<R>();
    r->SetFalseEasting(fe);
    r->SetFalseNorthing(fn);
    r->SetCentralMeridian(lon0 * kDeg);
    more(*r);
    return r;
}

std::string Ell(double a, double f) { return " +a=" + Num(a) + " +rf=" + Num(1 / f); }

const double kWgsA = 6378137, kWgsF = 1 / 298.257223563;
const double kBesA = 6377397.155, kBesF = 1 / 299.1528128;
const double kIntA = 6378388, kIntF = 1 / 297.0;
const double kEvA = 6377298.556, kEvF = 1 / 300.8017;  // Everest 1830 (Sabah and Sarawak)

SetUpT Mercator(const char* name, double lon0, double a, double f) {
    return {name,
            [=] { return Record<CVT::MercatorPrjParamImplC>(1000, 2000, lon0, [](auto&) {}); },
            "+proj=merc +lon_0=" + Num(lon0) + " +x_0=1000 +y_0=2000" + Ell(a, f),
            a, f, 0, lon0, 85, 180,
            [](double lat, double) { return std::fabs(lat) < 89.9; },
            false};
}

SetUpT Cassini(const char* name, double lat0, double lon0, double a, double f) {
    SetUpT t{name,
            [=] {
                return Record<CVT::CassiniSoldnerPrjParamImplC>(
                    50000, 100000, lon0, [&](auto& r) { r.SetLatitudeOfOrigin(lat0 * kDeg); });
            },
            "+proj=cass +lat_0=" + Num(lat0) + " +lon_0=" + Num(lon0) + " +x_0=50000 +y_0=100000" + Ell(a, f),
            a, f, lat0, lon0, 30, 12,
            [=](double lat, double lon) { return std::fabs(LonDiff(lon, lon0)) < 9.9 && std::fabs(lat) < 89.9; },
            false};
    t.tolerance = 2.1e-3;
    return t;
}

SetUpT DoubleStereographic(const char* name, double lat0, double lon0, double k0, double a, double f) {
    const double e2 = f * (2 - f), c = std::cos(lat0 * kDeg);
    const double n = std::sqrt(1 + e2 * c * c * c * c / (1 - e2));
    return {name,
            [=] {
                return Record<CVT::DoubleStereographicPrjParamImplC>(155000, 463000, lon0, [&](auto& r) {
                    r.SetLatitudeOfOrigin(lat0 * kDeg);
                    r.SetScaleFactor(k0);
                });
            },
            "+proj=sterea +lat_0=" + Num(lat0) + " +lon_0=" + Num(lon0) + " +k_0=" + Num(k0) +
                " +x_0=155000 +y_0=463000" + Ell(a, f),
            a, f, lat0, lon0, 40, 60,
            [=](double lat, double lon) {
                return SphereAngle(lat, lon, lat0, lon0) < 165 && std::fabs(LonDiff(lon, lon0)) * n < 179.5;
            },
            true};
}

SetUpT Lambert1(const char* name, double lat0, double phis, double lon0, double k0, double a, double f) {
    return {name,
            [=] {
                return Record<CVT::LambertPrjParamImplC>(600000, 200000, lon0, [&](auto& r) {
                    r.SetLatitudeOfOrigin(lat0 * kDeg);
                    r.SetStandardParallel(phis * kDeg);
                    r.SetScaleFactor(k0);
                });
            },
            "+proj=lcc +lat_1=" + Num(phis) + " +lat_0=" + Num(lat0) + " +lon_0=" + Num(lon0) + " +k_0=" + Num(k0) +
                " +x_0=600000 +y_0=200000" + Ell(a, f),
            a, f, lat0, lon0, 30, 60,
            [=](double lat, double) { return phis > 0 ? lat > -89.9 : lat < 89.9; },
            true};
}

SetUpT Lambert2(const char* name, double lat0, double p1, double p2, double lon0, double a, double f) {
    return {name,
            [=] {
                return Record<CVT::Lambert2PrjParamImplC>(400000, 0, lon0, [&](auto& r) {
                    r.SetLatitudeOfOrigin(lat0 * kDeg);
                    r.SetFirstStandardParallel(p1 * kDeg);
                    r.SetSecondStandardParallel(p2 * kDeg);
                });
            },
            "+proj=lcc +lat_1=" + Num(p1) + " +lat_2=" + Num(p2) + " +lat_0=" + Num(lat0) + " +lon_0=" + Num(lon0) +
                " +x_0=400000" + Ell(a, f),
            a, f, lat0, lon0, 30, 60,
            [=](double lat, double) { return p1 + p2 > 0 ? lat > -89.9 : lat < 89.9; },
            true};
}

SetUpT Stereographic(const char* name, double lat0, double lon0, double k0, double a, double f) {
    return {name,
            [=] {
                return Record<CVT::PolarStereographicPrjParamImplC>(2000000, 2000000, lon0, [&](auto& r) {
                    r.SetLatitudeOfOrigin(lat0 * kDeg);
                    r.SetScaleFactor(k0);
                });
            },
            "+proj=stere +lat_0=" + Num(lat0) + " +lon_0=" + Num(lon0) + " +k_0=" + Num(k0) +
                " +x_0=2000000 +y_0=2000000" + Ell(a, f),
            a, f, lat0, lon0, 40, 180,
            [=](double lat, double lon) { return SphereAngle(lat, lon, lat0, lon0) < 165; },
            false};
}

// Oblique Mercator: azimuth at the centre (angle kind 1) or the rectified grid angle.
SetUpT Oblique(const char* name, bool rectified, double latC, double lonC, double angle, int kind, double k0,
               bool flag, double fe, double fn, double a, double f) {
    const double e2 = f * (2 - f), s = std::sin(latC * kDeg), c = std::cos(latC * kDeg);
    const double B = std::sqrt(1 + e2 * c * c * c * c / (1 - e2));
    const double D = std::max(1.0, B * std::sqrt(1 - e2) / (c * std::sqrt(1 - e2 * s * s)));
    double alphaC = angle * kDeg, gamma0 = angle * kDeg;
    if (kind == 1)
        gamma0 = std::asin(std::sin(alphaC) / D);
    else
        alphaC = std::asin(D * std::sin(gamma0));
    // The natural origin's longitude: the forward's half turn either side of it ends the map.
    const double F = D + (latC >= 0 ? 1 : -1) * std::sqrt(D * D - 1);
    const double lam0 = lonC - std::asin(std::clamp((F - 1 / F) / 2 * std::tan(gamma0), -1.0, 1.0)) / B / kDeg;
    std::string p = "+proj=omerc +lat_0=" + Num(latC) + " +lonc=" + Num(lonC) + " +k_0=" + Num(k0) +
                    " +alpha=" + Num(alphaC / kDeg) + Ell(a, f);
    // Code 5: PROJ's grid unrotated (gamma 0) with the centre's u taken off is (v, u - uc).
    if (rectified)
        p += " +no_uoff +x_0=" + Num(fe) + " +y_0=" + Num(fn) + " +gamma=" + Num((flag ? alphaC : gamma0) / kDeg);
    else
        p += " +gamma=0 +x_0=" + Num(fe) + " +y_0=" + Num(fn);
    SetUpT t{name,
             [=]() -> std::unique_ptr<CVT::ProjectionParamImplC> {
                 if (rectified)
                     return Record<CVT::RectifiedSkewedOrthoPrjParamImplC>(fe, fn, lonC, [&](auto& r) {
                         r.SetLatitudeOfOrigin(latC * kDeg);
                         r.SetAngle(angle * kDeg);
                         r.SetScaleFactor(k0);
                         r.SetRectifyType(kind);
                         r.SetRectifyFlag(flag ? 1 : 0);
                     });
                 return Record<CVT::ObliqueMercatorPrjParamImplC>(fe, fn, lonC, [&](auto& r) {
                     r.SetLatitudeOfOrigin(latC * kDeg);
                     r.SetAngle(angle * kDeg);
                     r.SetScaleFactor(k0);
                     r.SetObliqueMercatorType(kind);
                 });
             },
             p,
             a, f, latC, lonC, 40, 60,
             [=](double lat, double lon) {
                 return SphereAngle(lat, lon, latC, lonC) < 60 && std::fabs(lat) < 89 &&
                        std::fabs(LonDiff(lon, lam0)) * B < 178;
             },
             rectified};
    t.fe = fe, t.fn = fn;
    return t;
}

const SetUpT& SetUpAt(int i) {
    static const SetUpT kSetUps[] = {
        Mercator("Mercator 175 E", 175, kWgsA, kWgsF),
        Mercator("Mercator 180", 180, kBesA, kBesF),
        Mercator("Mercator 0", 0, kIntA, kIntF),
        Cassini("Cassini 16.25 S 179 20 E", -16.25, 179 + 20.0 / 60, kIntA, kIntF),
        Cassini("Cassini Palestine", 31.73409694, 35.21208055, 6378300.789, 1 / 293.466),
        Cassini("Cassini 60 N -179", 60, -179, kBesA, kBesF),
        DoubleStereographic("double stereographic 52 N", 52.15616055555555, 5.38763888888889, 0.9999079, kBesA, kBesF),
        DoubleStereographic("double stereographic 89.5 N 170 E", 89.5, 170, 1, kWgsA, kWgsF),
        DoubleStereographic("double stereographic 46 S -179", -46, -179, 0.9999, kIntA, kIntF),
        DoubleStereographic("double stereographic 10 N", 10, 40, 1.0, kWgsA, kWgsF),
        Lambert1("Lambert 1 parallel 46.8 N", 46.8, 46.8, 2.337229166666667, 0.99987742, 6378249.2, 1 / 293.4660212936269),
        Lambert1("Lambert 1 parallel 30 S, 175 E", -25, -30, 175, 1.0, kWgsA, kWgsF),
        Lambert2("Lambert 2 parallels 33 45 N", 23, 33, 45, -96, kWgsA, kWgsF),
        Lambert2("Lambert 2 parallels 60 70 N, 179 W", 65, 60, 70, -179, kIntA, kIntF),
        Lambert2("Lambert 2 parallels 10 S 40 S", -25, -10, -40, 135, kWgsA, kWgsF),
        Stereographic("stereographic north pole", 90, 0, 0.994, kWgsA, kWgsF),
        Stereographic("stereographic south pole 180", -90, 180, 0.97276901289, kIntA, kIntF),
        Stereographic("stereographic 60 N", 60, -170, 0.9999, kBesA, kBesF),
        Stereographic("stereographic equatorial", 0, 100, 1, kWgsA, kWgsF),
        Oblique("oblique Mercator 46 N", false, 46, 10, 30, 1, 0.9996, true, 100000, 200000, kWgsA, kWgsF),
        Oblique("oblique Mercator azimuth 90", false, 46, 10, 90, 1, 1, true, 0, 0, kWgsA, kWgsF),
        Oblique("oblique Mercator azimuth -90 south", false, -35, 150, -90, 1, 1, true, 0, 0, kWgsA, kWgsF),
        Oblique("oblique Mercator azimuth 270", false, 50, -170, 270, 1, 0.9999, true, 0, 0, kIntA, kIntF),
        Oblique("RSO Borneo", true, 4, 115, 53.31582047222222, 1, 0.99984, false, 0, 0, kEvA, kEvF),
        Oblique("RSO Malaya", true, 4, 102.25, 323.0257964666666, 1, 0.99984, true, 804671, 0, kEvA, kEvF),
        Oblique("RSO azimuth 90, 175 E", true, 30, 175, 90, 1, 1, true, 500000, 0, kWgsA, kWgsF),
        Oblique("RSO grid angle 25", true, 20, 80, 25, 0, 0.9998, false, 0, 0, kWgsA, kWgsF),
    };
    return kSetUps[i];
}
constexpr int kSetUpCount = 27;

struct Runner {
    const SetUpT& s;
    CVT::EllipsoidImplC ellipsoid;
    CVT::ProjectionImplC projection;
    std::unique_ptr<CVT::MapProjectionImplC> map;
    oracle::ProjC proj;
    explicit Runner(const SetUpT& setUp) : s(setUp), ellipsoid(u"", setUp.a, setUp.f), proj(setUp.proj) {
        const auto r = s.record();
        projection.SetProjectionParam(r.get());
        map = std::make_unique<CVT::MapProjectionImplC>(&projection, &ellipsoid);
    }
    // PROJ's grid point in this grid's (northing, easting); false where PROJ gives none.
    bool ProjGrid(double lat, double lon, double& n, double& e) const {
        double x, y;
        proj.Forward(lat, lon, x, y);
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e20 || std::fabs(y) > 1e20) return false;
        n = y;
        e = x;
        return true;
    }
    bool Forward(double lat, double lon, double& n, double& e, std::string& why) const {
        try {
            map->Geo2Grid(lat, lon, n, e);
            return true;
        } catch (const CVT::ErrorC& err) {
            why = err.what();
            EXPECT_TRUE(err.GetId() == 21u || Detail(err) == "divide by zero in Geo2OM") << why;
            return false;
        }
    }
    bool Inverse(double n, double e, double& lat, double& lon, std::string& why) const {
        try {
            map->Grid2Geo(n, e, lat, lon);
            return true;
        } catch (const CVT::ErrorC& err) {
            why = err.what();
            EXPECT_EQ(err.GetId(), 21u) << why;
            return false;
        }
    }
};

struct TallyT {
    int fwd = 0, fwdRefused = 0, inv = 0, invRefused = 0, grid = 0, gridRefused = 0, conv = 0;
    double fwdWorst = 0, invWorst = 0, gridWorst = 0, convWorst = 0;
    double selfWorst = 0;  // the forward of an inverse answer from the grid point
};

// An inverse answer (lat, lon) of the grid point (n, e): a point the forward answers, mapped
// by the forward and by PROJ within a millimetre of the grid point. The worst distance goes
// to worst.
void CheckInverseAnswer(const Runner& r, double n, double e, double lat, double lon, double& worst,
                        double& worstSelf) {
    double fn, fe, pn, pe;
    std::string why;
    ASSERT_TRUE(r.Forward(lat, lon, fn, fe, why)) << "inverse answers " << lat / kDeg << " " << lon / kDeg
                                                  << ", which the forward refuses: " << why;
    const double self = std::hypot(fn - n, fe - e);
    EXPECT_LE(self, kMm) << lat / kDeg << " " << lon / kDeg;
    worstSelf = std::max(worstSelf, self);
    ASSERT_TRUE(r.ProjGrid(lat, lon, pn, pe)) << lat / kDeg << " " << lon / kDeg;
    const double d = std::hypot(pn - n, pe - e);
    EXPECT_LE(d, r.s.tolerance) << "grid " << n << " " << e << " -> " << lat / kDeg << " " << lon / kDeg;
    worst = std::max(worst, d);
}

class ProjectionSweep : public testing::TestWithParam<int> {};

TEST_P(ProjectionSweep, AnswersWithinAMillimetreOfProjOrRefusesBothWays) {
    const SetUpT& s = SetUpAt(GetParam());
    SCOPED_TRACE(s.name);
    Runner r(s);
    // CVT_SWEEP_POINTS draws more points a set-up; CVT_SWEEP_SEED another seed.
    const char* points = std::getenv("CVT_SWEEP_POINTS");
    const char* seed = std::getenv("CVT_SWEEP_SEED");
    const int count = points ? std::max(100, std::atoi(points)) : 3000;
    std::mt19937_64 rng((seed ? std::strtoull(seed, nullptr, 10) : 2718) * 100 + GetParam());
    std::uniform_real_distribution<double> unit(-1, 1);
    TallyT t;
    for (int i = 0; i < count; ++i) {
        // Half the points across the whole ellipsoid, half near the set-up's centre.
        double latD, lonD;
        if (i % 2 == 0) {
            latD = std::asin(unit(rng)) / kDeg;
            lonD = 180 * unit(rng);
        } else {
            latD = std::clamp(s.lat0 + s.focusLat * unit(rng), -90.0, 90.0);
            lonD = std::remainder(s.lon0 + s.focusLon * unit(rng), 360.0);
        }
        const double lat = latD * kDeg, lon = lonD * kDeg;
        const bool inner = s.inner(latD, lonD);
        double pn, pe, n, e;
        std::string why;
        const bool projAnswers = r.ProjGrid(lat, lon, pn, pe);
        const bool answers = r.Forward(lat, lon, n, e, why);
        if (answers) {
            ASSERT_TRUE(projAnswers) << latD << " " << lonD;
            const double d = std::hypot(n - pn, e - pe);
            EXPECT_LE(d, s.tolerance) << latD << " " << lonD;
            t.fwdWorst = std::max(t.fwdWorst, d);
            ++t.fwd;
            if (s.convergence && i % 4 == 1 && std::fabs(latD) < 89) {
                double gamma, k;
                r.proj.Factors(lat, lon, gamma, k);
                const double own = r.map->GetConvergenceAngle(false, lat, lon);
                const double dg = std::fabs(std::remainder(own - gamma, 2 * kPi));
                EXPECT_LT(dg, 1e-8) << latD << " " << lonD << ": " << own / kDeg << " vs " << gamma / kDeg;
                t.convWorst = std::max(t.convWorst, dg);
                ++t.conv;
            }
        } else {
            EXPECT_FALSE(inner) << latD << " " << lonD << ": " << why;
            ++t.fwdRefused;
        }
        if (!projAnswers) continue;
        // PROJ's grid point back: the same point where the forward answers it; never the
        // point the forward refuses.
        double la, lo;
        if (r.Inverse(pn, pe, la, lo, why)) {
            CheckInverseAnswer(r, pn, pe, la, lo, t.invWorst, t.selfWorst);
            if (answers) EXPECT_LE(Ground(s.a, s.f, la, lo, lat, lon), s.tolerance) << latD << " " << lonD;
            if (!answers) EXPECT_GT(Ground(s.a, s.f, la, lo, lat, lon), 1.0) << latD << " " << lonD;
            ++t.inv;
        } else {
            EXPECT_FALSE(inner) << latD << " " << lonD << ": " << why;
            ++t.invRefused;
        }
    }
    // Grid points anywhere within 40,000 km of the false origin, many outside the image.
    for (int i = 0; i < count / 2; ++i) {
        const double n = s.fn + 4e7 * unit(rng) * std::fabs(unit(rng));
        const double e = s.fe + 4e7 * unit(rng) * std::fabs(unit(rng));
        double la, lo;
        std::string why;
        if (r.Inverse(n, e, la, lo, why)) {
            CheckInverseAnswer(r, n, e, la, lo, t.gridWorst, t.selfWorst);
            ++t.grid;
        } else {
            ++t.gridRefused;
        }
    }
    EXPECT_GT(t.fwd, count / 10);
    EXPECT_GT(t.inv, count / 10);
    if (s.convergence) EXPECT_GT(t.conv, count / 40);
    std::printf("%-38s fwd %5d (worst %.3g mm, %d refused), inv %5d (worst %.3g mm, %d refused), grid %4d (worst %.3g "
                "mm, %d refused), convergence %.2g rad, forward of the inverse %.2g mm\n",
                s.name, t.fwd, t.fwdWorst / kMm, t.fwdRefused, t.inv, t.invWorst / kMm, t.invRefused, t.grid,
                t.gridWorst / kMm, t.gridRefused, t.convWorst, t.selfWorst / kMm);
}

INSTANTIATE_TEST_SUITE_P(SetUps, ProjectionSweep, testing::Range(0, kSetUpCount),
                         [](const testing::TestParamInfo<int>& info) {
                             std::string n = SetUpAt(info.param).name;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace

namespace {

// Each kind's refusals, with their own texts: a table of (set-up, direction, input, detail).
TEST(ProjectionSweep, RefusalsSayWhy) {
    struct CaseT {
        int setUp;
        bool forward;
        double first, second;  // degrees (forward) or metres (inverse: northing, easting)
        const char* detail;
    };
    const double piA = kPi * kWgsA;
    const CaseT kCases[] = {
        {0, false, 2000, 1000 + piA + 1, "Invalid Mercator Coordinates: easting beyond half a turn from the central meridian"},
        {0, false, 2000, 1000 - piA - 1, "Invalid Mercator Coordinates: easting beyond half a turn from the central meridian"},
        {3, true, -16, 179 + 20.0 / 60 - 10.5,
         "Invalid Cassini-Soldner Coordinates: farther than 10 degrees from the central meridian"},
        {3, false, 100000, 50000 + 3e6,
         "Invalid Cassini-Soldner Coordinates: no point within 10 degrees of the central meridian maps onto them"},
        {6, true, -50, -170, "Invalid DoubleStereographic Coordinates: farther than 170 degrees from the origin"},
        {6, false, 1e9, 1e9, "Invalid DoubleStereographic Coordinates: farther than 170 degrees from the origin"},
        {6, true, 0, 5.38763888888889 + 179.95,
         "Invalid DoubleStereographic Coordinates: beyond half a turn of the sphere from the central meridian"},
        {12, false, 3e7, 400000 + 1e5, "Invalid Lambert Coordinates: beyond the cut of the cone"},
        {15, true, -81, 30, "Invalid PolarStereographic Coordinates: farther than 170 degrees from the origin"},
        {15, false, 2e6 + 2e8, 2e6, "Invalid PolarStereographic Coordinates: farther than 170 degrees from the origin"},
        {18, true, 0, -80, "Invalid PolarStereographic Coordinates: farther than 170 degrees from the origin"},
        {19, false, 200000, 100000 + 1e8, "Invalid Oblique Mercator Coordinates: farther than 89 degrees from the central line"},
        {19, false, 200000 + 3e7, 100000,
         "Invalid Oblique Mercator Coordinates: beyond half a turn of the sphere along the central line"},
    };
    for (const CaseT& c : kCases) {
        const SetUpT& s = SetUpAt(c.setUp);
        SCOPED_TRACE(testing::Message() << s.name << " " << c.first << " " << c.second);
        Runner r(s);
        double a, b;
        const CVT::ErrorC err = Caught([&] {
            if (c.forward)
                r.map->Geo2Grid(c.first * kDeg, c.second * kDeg, a, b);
            else
                r.map->Grid2Geo(c.first, c.second, a, b);
        });
        EXPECT_EQ(err.GetId(), 21u);
        EXPECT_EQ(Detail(err), c.detail);
    }
}

// Points that were answered wrong: across the antimeridian and where the convergence's arc
// tangent flipped by half a turn.
TEST(ProjectionSweep, AntimeridianAndConvergenceCases) {
    {
        Runner r(SetUpAt(0));  // Mercator on 175 E: (0, -179) was 39,407 km west
        double n, e;
        r.map->Geo2Grid(0, -179 * kDeg, n, e);
        EXPECT_NEAR(e, 1000 + 667916.94, 0.01);
        double pn, pe;
        ASSERT_TRUE(r.ProjGrid(0, -179 * kDeg, pn, pe));
        EXPECT_LE(std::hypot(n - pn, e - pe), kMm);
    }
    {
        // Double stereographic at 89.5 N: the convergence near the far meridian is about
        // -180 degrees, not +0.026.
        SetUpT s = DoubleStereographic("double stereographic 89.5 N 0", 89.5, 0, 1, kWgsA, kWgsF);
        Runner r(s);
        const double lat = 84.5804 * kDeg, lon = -179.9743 * kDeg;
        double gamma, k;
        r.proj.Factors(lat, lon, gamma, k);
        const double own = r.map->GetConvergenceAngle(false, lat, lon);
        EXPECT_NEAR(own / kDeg, -179.974, 0.001);
        EXPECT_LT(std::fabs(std::remainder(own - gamma, 2 * kPi)), 1e-8);
    }
}

}  // namespace
