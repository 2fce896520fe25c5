// Whole-globe round trips of the Lambert cones, the Transverse Mercator, Cassini-Soldner and the
// national grids, table-driven: every kind's forward on a lattice over the whole ellipsoid, the
// poles and 1e-7 degrees from them, and its special lines (a cone's apex meridians and cut,
// Cassini's reach, a grid's area edges and zone edges), each line also 1e-9 degrees either side.
// A point the forward answers lies within the kind's tolerance of the oracle's grid point
// (PROJ, or GeographicLib for the nearly flat cones; within 1e-5 degrees of a pole, where the
// oracles are no better, the round trip alone decides), and its inverse answers that grid point
// within a millimetre of the point. The pole of a kind whose image holds it is answered at
// every longitude. A lattice of grid points far beyond each image: every inverse answer is
// a point the forward maps within a millimetre of the grid point.
//
// CVT_GLOBE_STEP sets the lattice's step in degrees (default 2; 0.5 for the full sweep) and
// CVT_GLOBE_LINE the points along each special line (default 200).
#include <gtest/gtest.h>

#include <GeographicLib/LambertConformalConic.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CvtTestSupport.h"
#include "ProjOracle.h"
#include "conversion/CVT_Error.h"
#include "projections/CVT_DanishGrids.h"
#include "projections/CVT_DutchGrid.h"
#include "projections/CVT_FinnishGrid.h"
#include "projections/CVT_HungarianGrid.h"
#include "projections/CVT_KrovakGrid.h"
#include "projections/CVT_MalayanGrid.h"
#include "projections/CVT_NewZealandGrid.h"
#include "projections/CVT_MapProjection.h"
#include "projections/CVT_RomanianGrid.h"
#include "projections/CVT_SwissGrid.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180;
constexpr double kMm = 1e-3;

// (lat, lon) radians to the kind's (first, second) metres and back; refusals throw.
using DirectionFn = std::function<void(double, double, double&, double&)>;
// The oracle's (first, second) of (lat, lon); false where it gives none.
using OracleFn = std::function<bool(double, double, double&, double&)>;

struct GlobeKindT {
    std::string name;
    double a, f;
    DirectionFn forward, inverse;
    OracleFn oracle;
    double tolerance;  // metres from the oracle
    // Special lines, degrees: each latitude swept along [lonLo, lonHi], each longitude along
    // [latLo, latHi].
    std::vector<double> lats, lons;
    double latLo = -90, latHi = 90, lonLo = -180, lonHi = 180;
    // Edges and cuts in radians, as the kind computes them: each swept along [latLo, latHi] on
    // the doubles a few units of the last place either side.
    std::vector<double> exactLons = {};
    bool northPole = false, southPole = false;  // in the image: answered at every longitude
    double gridN = 0, gridE = 0, gridSpan = 4e7;  // the lattice of grid points
};

double EnvOr(const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v ? std::atof(v) : fallback;
}

// Metres between two points of the ellipsoid (the chord, which the pole's longitude cannot
// disturb).
double Chord(double a, double f, double lat1, double lon1, double lat2, double lon2) {
    const auto xyz = [&](double lat, double lon, double p[3]) {
        const double e2 = f * (2 - f), s = std::sin(lat), n = a / std::sqrt(1 - e2 * s * s);
        p[0] = n * std::cos(lat) * std::cos(lon), p[1] = n * std::cos(lat) * std::sin(lon), p[2] = n * (1 - e2) * s;
    };
    double p[3], q[3];
    xyz(lat1, lon1, p);
    xyz(lat2, lon2, q);
    return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

bool Try(const DirectionFn& fn, double x, double y, double& u, double& v, std::string& why) {
    try {
        fn(x, y, u, v);
        if (!std::isfinite(u) || !std::isfinite(v)) {
            why = "not finite";
            return false;
        }
        return true;
    } catch (const CVT::ErrorC& e) {
        why = e.what();
        EXPECT_EQ(e.GetId(), 21u) << why;
        return false;
    }
}

// The faults of one kind: counted, the first of each check shown.
struct FaultsT {
    int count = 0;
    void Add(const std::string& what) {
        if (++count <= 5) ADD_FAILURE() << what;
    }
};

std::string At(double latD, double lonD) {
    char b[96];
    std::snprintf(b, sizeof b, "(%.12g, %.12g)", latD, lonD);
    return b;
}

struct SweepT {
    explicit SweepT(const GlobeKindT& kind) : k(kind) {}
    const GlobeKindT& k;
    FaultsT faults;
    int answered = 0, refused = 0, gridAnswered = 0;
    double worstOracle = 0, worstRoundTrip = 0, worstOwn = 0;

    void Point(double latD, double lonD) {
        latD = std::clamp(latD, -90.0, 90.0);
        lonD = std::remainder(lonD, 360.0);
        PointAt(latD * kDeg, lonD * kDeg, latD, lonD);
    }
    void PointAt(double lat, double lon, double latD, double lonD) {
        double a, b, la, lo;
        std::string why;
        const bool pole = (latD == 90 && k.northPole) || (latD == -90 && k.southPole);
        if (!Try(k.forward, lat, lon, a, b, why)) {
            ++refused;
            if (pole) faults.Add("the pole refused at " + At(latD, lonD) + ": " + why);
            return;
        }
        ++answered;
        double oa, ob;
        if (std::fabs(latD) < 90 - 1e-5 && k.oracle) {
            if (!k.oracle(lat, lon, oa, ob)) {
                faults.Add("the oracle gives no grid point of " + At(latD, lonD));
            } else {
                const double d = std::hypot(a - oa, b - ob);
                worstOracle = std::max(worstOracle, d);
                if (d > k.tolerance) faults.Add(At(latD, lonD) + " is " + std::to_string(d) + " m from the oracle");
            }
        }
        if (!Try(k.inverse, a, b, la, lo, why)) {
            faults.Add("the inverse refuses the forward's grid point of " + At(latD, lonD) + ": " + why);
            return;
        }
        const double d = Chord(k.a, k.f, la, lo, lat, lon);
        worstRoundTrip = std::max(worstRoundTrip, d);
        if (d > kMm) faults.Add("the round trip of " + At(latD, lonD) + " is " + std::to_string(d) + " m off");
    }

    void GridPoint(double first, double second) {
        double lat, lon, a, b;
        std::string why;
        if (!Try(k.inverse, first, second, lat, lon, why)) return;
        ++gridAnswered;
        if (!Try(k.forward, lat, lon, a, b, why)) {
            faults.Add("the inverse of " + std::to_string(first) + " " + std::to_string(second) + " answers " +
                       At(lat / kDeg, lon / kDeg) + ", which the forward refuses: " + why);
            return;
        }
        const double d = std::hypot(a - first, b - second);
        worstOwn = std::max(worstOwn, d);
        if (d > kMm)
            faults.Add("the inverse of " + std::to_string(first) + " " + std::to_string(second) + " answers " +
                       At(lat / kDeg, lon / kDeg) + ", " + std::to_string(d) + " m off its forward");
    }

    void Run() {
        const double step = EnvOr("CVT_GLOBE_STEP", 2), line = std::max(10.0, EnvOr("CVT_GLOBE_LINE", 200));
        for (double latD = -90; latD <= 90; latD += step)
            for (double lonD = -180; lonD <= 180; lonD += step) Point(latD, lonD);
        for (double lonD = -180; lonD <= 180; lonD += step)
            for (double latD : {90.0, 90 - 1e-7, -90.0, -90 + 1e-7}) Point(latD, lonD);
        for (double L : k.lats)
            for (double beside : {0.0, 1e-9, -1e-9})
                for (int i = 0; i <= line; ++i) Point(L + beside, k.lonLo + (k.lonHi - k.lonLo) * i / line);
        for (double M : k.lons)
            for (double beside : {0.0, 1e-9, -1e-9}) {
                for (int i = 0; i <= line; ++i) Point(k.latLo + (k.latHi - k.latLo) * i / line, M + beside);
                for (double latD : {90.0, 90 - 1e-7, -90.0, -90 + 1e-7}) Point(latD, M + beside);
            }
        for (double M : k.exactLons) {
            double lon = M;
            for (int u = 0; u < 6; ++u) lon = std::nextafter(lon, -10.0);
            for (int u = 0; u <= 12; ++u, lon = std::nextafter(lon, 10.0))
                for (int i = 0; i <= line; ++i) {
                    const double latD = k.latLo + (k.latHi - k.latLo) * i / line;
                    PointAt(latD * kDeg, lon, latD, lon / kDeg);
                }
        }
        const int n = 120;
        for (int i = -n; i <= n; ++i)
            for (int j = -n; j <= n; ++j) {
                // Denser near the false origin: the span times the cube of the fraction.
                const double u = double(i) / n, v = double(j) / n;
                GridPoint(k.gridN + k.gridSpan * u * u * u, k.gridE + k.gridSpan * v * v * v);
            }
        std::printf("%-34s %6d answered (oracle worst %.3g mm, round trip worst %.3g mm), %6d refused; %5d grid "
                    "points answered (worst %.3g mm off their forward)\n",
                    k.name.c_str(), answered, worstOracle / kMm, worstRoundTrip / kMm, refused, gridAnswered,
                    worstOwn / kMm);
        EXPECT_EQ(faults.count, 0) << k.name;
        EXPECT_GT(answered, 0) << k.name;
    }
};

// --- Kinds through the map projection object -------------------------------------------

struct MapKindS {
    CVT::EllipsoidImplC ellipsoid;
    CVT::ProjectionImplC projection;
    std::unique_ptr<CVT::MapProjectionImplC> map;
    MapKindS(double a, double f, const CVT::ProjectionParamImplC& record) : ellipsoid(u"", a, f) {
        projection.SetProjectionParam(&record);
        map = std::make_unique<CVT::MapProjectionImplC>(&projection, &ellipsoid);
    }
};

std::string Deg(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// A kind through the map projection object; PROJ (the definition given, on the ellipsoid) its
// oracle unless the definition is empty.
template <class R>
GlobeKindT MapKind(std::string name, double a, double f, R record, const std::string& proj, double tolerance) {
    auto kind = std::make_shared<MapKindS>(a, f, record);
    GlobeKindT k;
    k.name = std::move(name);
    k.a = a, k.f = f;
    k.forward = [kind](double lat, double lon, double& n, double& e) { kind->map->Geo2Grid(lat, lon, n, e); };
    k.inverse = [kind](double n, double e, double& lat, double& lon) { kind->map->Grid2Geo(n, e, lat, lon); };
    if (!proj.empty()) {
        auto pj = std::make_shared<oracle::ProjC>(proj + " +a=" + Deg(a) + " +rf=" + Deg(1 / f));
        k.oracle = [pj](double lat, double lon, double& n, double& e) {
            pj->Forward(lat, lon, e, n);
            return std::isfinite(n) && std::isfinite(e) && std::fabs(n) < 1e20;
        };
    }
    k.tolerance = tolerance;
    k.gridN = record.GetFalseNorthing(), k.gridE = record.GetFalseEasting();
    return k;
}

const double kWgsA = 6378137, kWgsF = 1 / 298.257223563;
const double kIntA = 6378388, kIntF = 1 / 297.0;
const double kClkA = 6378206.4, kClkF = 1 / 294.978698213898;  // Clarke 1866

// The cone constant of parallels (p1, p2), from GeographicLib: its apex meridians lie 90 / n
// degrees from the central one.
double ConeN(double a, double f, double p1, double p2) {
    return std::sin(GeographicLib::LambertConformalConic(a, f, p1, p2, 1).OriginLatitude() * kDeg);
}

GlobeKindT Lambert2(std::string name, double a, double f, double lat0, double p1, double p2, double lon0) {
    CVT::Lambert2PrjParamImplC r;
    r.SetFalseEasting(500000), r.SetFalseNorthing(1000000), r.SetCentralMeridian(lon0 * kDeg);
    r.SetLatitudeOfOrigin(lat0 * kDeg), r.SetFirstStandardParallel(p1 * kDeg), r.SetSecondStandardParallel(p2 * kDeg);
    GlobeKindT k = MapKind(std::move(name), a, f, r,
                           "+proj=lcc +lat_0=" + Deg(lat0) + " +lat_1=" + Deg(p1) + " +lat_2=" + Deg(p2) +
                               " +lon_0=" + Deg(lon0) + " +x_0=500000 +y_0=1000000",
                           kMm);
    const double n = ConeN(a, f, p1, p2);
    k.lons = {lon0 + 90 / n, lon0 - 90 / n, lon0 + 180, lon0 - 180 + 1e-13};
    (n > 0 ? k.northPole : k.southPole) = true;
    return k;
}

// A cone against GeographicLib (which holds the nearly flat cones, where PROJ's northing
// loses the digits of the cone's vast radius), false origin (1000 km, 500 km).
void LambertOracle(GlobeKindT& k, std::shared_ptr<GeographicLib::LambertConformalConic> lcc, double lat0,
                   double lon0) {
    double x0, y0, g, s;
    lcc->Forward(0, lat0, 0, x0, y0, g, s);
    k.oracle = [lcc, lon0, y0](double lat, double lon, double& n, double& e) {
        double x, y, g, s;
        lcc->Forward(lon0, lat / kDeg, lon / kDeg, x, y, g, s);
        n = 1000000 + (y - y0), e = 500000 + x;
        return std::isfinite(n) && std::isfinite(e);
    };
    const double n = std::sin(lcc->OriginLatitude() * kDeg);
    k.lons.clear();
    if (std::fabs(90 / n) < 720) k.lons = {lon0 + 90 / n, lon0 - 90 / n};
    k.lons.push_back(lon0 + 180);
    // The apex of a nearly flat cone (its radius a / tan(phi1) and more) lies beyond the reach,
    // 1e10 m from the false origin.
    k.northPole = k.southPole = false;
    if (std::fabs(k.a / std::tan(lcc->OriginLatitude() * kDeg)) < 1e10) (n > 0 ? k.northPole : k.southPole) = true;
}

// One standard parallel with a scale factor.
GlobeKindT Lambert1(std::string name, double a, double f, double lat0, double phis, double k0, double lon0) {
    CVT::LambertPrjParamImplC r;
    r.SetFalseEasting(500000), r.SetFalseNorthing(1000000), r.SetCentralMeridian(lon0 * kDeg);
    r.SetLatitudeOfOrigin(lat0 * kDeg), r.SetStandardParallel(phis * kDeg), r.SetScaleFactor(k0);
    GlobeKindT k = MapKind(std::move(name), a, f, r, "", kMm);
    LambertOracle(k, std::make_shared<GeographicLib::LambertConformalConic>(a, f, phis, k0), lat0, lon0);
    return k;
}

// Two parallels against GeographicLib: nearly symmetric about the equator (a nearly flat cone
// too), or within a hundredth of a degree of a pole, whose radii out to the reach (1e10 m) are
// held to 1e-13 by GeographicLib.
GlobeKindT Lambert2Flat(std::string name, double a, double f, double lat0, double p1, double p2, double lon0) {
    GlobeKindT k = Lambert2(std::move(name), a, f, lat0, p1, p2, lon0);
    LambertOracle(k, std::make_shared<GeographicLib::LambertConformalConic>(a, f, p1, p2, 1), lat0, lon0);
    return k;
}

GlobeKindT Tm(std::string name, double a, double f, double lon0, double width) {
    CVT::TransverseMercatorPrjParamImplC r;
    r.SetFalseEasting(500000), r.SetCentralMeridian(lon0 * kDeg), r.SetScaleFactor(0.9996);
    r.SetZoneWidth(width * kDeg);
    GlobeKindT k = MapKind(std::move(name), a, f, r, "+proj=tmerc +lon_0=" + Deg(lon0) + " +k_0=0.9996 +x_0=500000",
                           kMm);
    // The zone's edges lie just below a degree beyond half its width.
    k.lons = {lon0 + width / 2, lon0 - width / 2, lon0 + width / 2 + 1, lon0 - width / 2 - 1, lon0 + 180};
    // The gate's own edges, 0.01745329251994 rad beyond half the width.
    const double edge = width * kDeg / 2 + 0.01745329251994;
    k.exactLons = {std::remainder(lon0 * kDeg + edge, 2 * kPi), std::remainder(lon0 * kDeg - edge, 2 * kPi)};
    k.northPole = k.southPole = true;
    return k;
}

GlobeKindT Cassini(std::string name, double a, double f, double lat0, double lon0) {
    CVT::CassiniSoldnerPrjParamImplC r;
    r.SetFalseEasting(50000), r.SetFalseNorthing(100000), r.SetCentralMeridian(lon0 * kDeg);
    r.SetLatitudeOfOrigin(lat0 * kDeg);
    // The forward is the fixed series, whose arc lies up to 2 mm from PROJ's exact one.
    GlobeKindT k = MapKind(std::move(name), a, f, r,
                           "+proj=cass +lat_0=" + Deg(lat0) + " +lon_0=" + Deg(lon0) + " +x_0=50000 +y_0=100000",
                           2.1e-3);
    k.lons = {lon0 + 10, lon0 - 10, lon0 + 180};
    k.exactLons = {std::remainder(lon0 * kDeg + 10 * kPi / 180, 2 * kPi),
                   std::remainder(lon0 * kDeg - 10 * kPi / 180, 2 * kPi)};
    k.northPole = k.southPole = true;
    k.gridSpan = 2e7;
    return k;
}

// --- The national grids, called directly ------------------------------------------------

const double kBesA = 6377397.155, kBesF = 1 / 299.1528128;

// A grid on its own functions; PROJ's (x, y) is its (second, first) where northSecond.
GlobeKindT Grid(std::string name, double a, double f, void (*fwd)(double, double, double&, double&),
                void (*inv)(double, double, double&, double&), const std::string& proj, bool northSecond,
                double tolerance, double lat0, double lat1, double lon0, double lon1, double gridN, double gridE) {
    GlobeKindT k;
    k.name = std::move(name);
    k.a = a, k.f = f, k.forward = fwd, k.inverse = inv, k.tolerance = tolerance;
    if (!proj.empty()) {
        auto pj = std::make_shared<oracle::ProjC>(proj);
        k.oracle = [pj, northSecond](double lat, double lon, double& first, double& second) {
            double x, y;
            pj->Forward(lat, lon, x, y);
            first = northSecond ? y : x, second = northSecond ? x : y;
            return std::isfinite(x) && std::isfinite(y);
        };
    }
    k.lats = {lat0, lat1};
    k.lons = {lon0, lon1};
    k.latLo = lat0 - 0.5, k.latHi = lat1 + 0.5, k.lonLo = lon0 - 0.5, k.lonHi = lon1 + 0.5;
    k.gridN = gridN, k.gridE = gridE, k.gridSpan = 2e7;
    return k;
}

const GlobeKindT& KindAt(int i) {
    static const std::vector<GlobeKindT> kKinds = [] {
        std::vector<GlobeKindT> v;
        v.push_back(Lambert2("Lambert 33 45 N", kWgsA, kWgsF, 23, 33, 45, -96));
        v.push_back(Lambert2("Lambert polar 70 80 N, origin at the pole", kIntA, kIntF, 90, 70, 80, -40));
        v.push_back(Lambert2("Lambert polar 85 89 N, 179 E", kWgsA, kWgsF, 80, 85, 89, 179));
        v.push_back(Lambert2("Lambert 10 40 S", kWgsA, kWgsF, -25, -10, -40, 135));
        v.push_back(Lambert1("Lambert 1 parallel 18 N Clarke", kClkA, kClkF, 18, 18, 0.99987, -66));
        v.push_back(Lambert1("Lambert 1 parallel 44 S", kIntA, kIntF, -44, -44, 1, 170));
        v.push_back(Lambert1("Lambert 1 parallel 1e-5 N", kWgsA, kWgsF, 5, 1e-5, 1, 10));
        v.push_back(Lambert1("Lambert 1 parallel 1e-7 S", kWgsA, kWgsF, -3, -1e-7, 1, -20));
        v.push_back(Lambert1("Lambert 1 parallel 1e-9 N", kWgsA, kWgsF, 0, 1e-9, 0.9999, 100));
        v.push_back(Lambert2Flat("Lambert 2 parallels 20 S 20.000001 N", kIntA, kIntF, 0, -20, 20.000001, -60));
        // Cones at a pole: their set-up's psi keeps its digits there.
        v.push_back(Lambert2Flat("Lambert polar 89.99 89.999 N", kWgsA, kWgsF, 89, 89.99, 89.999, 0));
        v.push_back(Lambert2Flat("Lambert polar 89.999 89.9999 S", kIntA, kIntF, -89.5, -89.999, -89.9999, 170));
        v.push_back(Lambert1("Lambert 1 parallel 89.9999 N", kWgsA, kWgsF, 89.9999, 89.9999, 1, -45));
        v.push_back(Tm("TM 180, 6 degrees", kWgsA, kWgsF, 180, 6));
        v.push_back(Tm("TM 0, 10 degrees", kIntA, kIntF, 0, 10));
        v.push_back(Cassini("Cassini 0, 10 degrees reach", kWgsA, kWgsF, 30, 0));
        v.push_back(Cassini("Cassini 16.25 S 179 20 E", kIntA, kIntF, -16.25, 179 + 20.0 / 60));
        v.push_back(Grid("Swiss LV03", kBesA, kBesF, CVT::Geo2Swiss, CVT::Swiss2Geo,
                         "+proj=somerc +lat_0=46.95240555555556 +lon_0=7.43958333333333 +k_0=1 +x_0=600000 "
                         "+y_0=200000 +ellps=bessel",
                         true, kMm, 45.7, 48.1, 5.8, 10.6, 200000, 600000));
        v.push_back(Grid("Hungarian EOV", 6378160, 1 / 298.247167427, CVT::Geo2Hungarian, CVT::Hungarian2Geo,
                         "+proj=somerc +lat_0=47.14439372222222 +lon_0=19.04857177777778 +k_0=0.99993 "
                         "+x_0=650000 +y_0=200000 +ellps=GRS67",
                         true, 0.05, 44.95, 49.1, 14.6, 24.0, 200000, 650000));
        GlobeKindT kkj = Grid("Finnish KKJ", kIntA, kIntF, CVT::Geo2Finnish, CVT::Finnish2Geo, "", true, 0, 58.9,
                              71.1, 19.0, 33.0, 7000000, 3500000);
        kkj.lons.insert(kkj.lons.end(), {19.5, 22.5, 25.5, 28.5});
        v.push_back(kkj);
        v.push_back(Grid("Krovak", kBesA, kBesF, CVT::Geo2Krovak, CVT::Krovak2Geo,
                         "+proj=krovak +lat_0=49.5 +lon_0=24.83333333333333 +alpha=30.28813972222222 +k=0.9999 "
                         "+x_0=0 +y_0=0 +ellps=bessel +axis=swu",
                         false, 0.05, 47.5, 51.5, 12.0, 23.0, 1100000, 650000));
        v.push_back(Grid("Romanian Stereo 70", 6378245, 1 / 298.3, CVT::Geo2Romania, CVT::Romania2Geo,
                         "+proj=sterea +lat_0=46 +lon_0=25 +k=0.99975 +x_0=500000 +y_0=500000 +ellps=krass", true,
                         0.5, 43.5, 48.5, 20, 30, 500000, 500000));
        // No area but a reach, 90 degrees from the origin on the sphere: the whole globe, its
        // lines the meridians a quarter and a half turn round.
        GlobeKindT rd = Grid("Dutch RD", kBesA, kBesF, CVT::Geo2Dutch, CVT::Dutch2Geo,
                             "+proj=sterea +lat_0=52.15616055555555 +lon_0=5.38763888888889 +k=0.9999079 "
                             "+x_0=155000 +y_0=463000 +ellps=bessel",
                             true, kMm, -90, 90, -180, 180, 463000, 155000);
        rd.lats = {52.15616055555555};
        rd.lons = {5.38763888888889 + 90, 5.38763888888889 - 90, 5.38763888888889 + 180, 5.38763888888889};
        rd.latLo = -90, rd.latHi = 90, rd.lonLo = -180, rd.lonHi = 180;
        // Its cut, half a turn of the sphere (the longitude times 1.00047585668) round.
        const double rdLon0 = kPi * 5.387638889 / 180, rdN = 1.00047585668;
        rd.exactLons = {std::remainder(rdLon0 + kPi / rdN, 2 * kPi), std::remainder(rdLon0 - kPi / rdN, 2 * kPi)};
        rd.northPole = true;  // 38 degrees from the origin; the south pole lies beyond the reach
        rd.gridSpan = 4e7;
        v.push_back(rd);
        v.push_back(Grid("New Zealand Map Grid", kIntA, kIntF, CVT::Geo2NewZealand, CVT::NewZealand2Geo,
                         "+proj=nzmg +lat_0=-41 +lon_0=173 +x_0=2510000 +y_0=6023150 +ellps=intl", true, kMm, -48,
                         -33.5, 164.8, 179.4, 6023150, 2510000));
        {
            // The grid's own oblique Mercator, rotated by the azimuth at its centre.
            const double f = 1 / 300.8017, e2 = 2 * f - f * f, phiC = 4 * kDeg;
            const double B = std::sqrt(1 + e2 * std::pow(std::cos(phiC), 4) / (1 - e2));
            const double D =
                B * std::sqrt(1 - e2) / (std::cos(phiC) * std::sqrt(1 - e2 * std::sin(phiC) * std::sin(phiC)));
            const std::string alpha = Deg(std::asin(D * std::sin(323.130102354156 * kDeg)) / kDeg);
            v.push_back(Grid("Malayan RSO", 6377304.063181056, f, CVT::Geo2Malayan, CVT::Malayan2Geo,
                             "+proj=omerc +no_uoff +lat_0=4 +lonc=102.25 +alpha=" + alpha + " +gamma=" + alpha +
                                 " +k=0.99984 +x_0=804671.299784 +y_0=0 +a=6377304.063181056 +rf=300.8017",
                             true, kMm, 0, 8.15, 97.9, 105.25, 450000, 400000));
        }
        // The Danish grids: no oracle (PROJ has none of their tables); their areas are boxes of
        // UTM (their edges are swept below), so the lattice of grid points is taken dense over
        // the image.
        using GridFn = void (*)(double, double, double&, double&);
        struct DanishT {
            const char* name;
            GridFn forward, inverse;
            double first, second;  // the table's centre on the local grid
        };
        for (const DanishT& d : {DanishT{"Danish Bornholm", CVT::Geo2Bornholm, CVT::Bornholm2Geo, 50000, 50000},
                                 DanishT{"Danish Jylland", CVT::Geo2Jylland, CVT::Jylland2Geo, 180000, 260000},
                                 DanishT{"Danish Sjelland", CVT::Geo2Sjelland, CVT::Sjelland2Geo, 110000, 120000}}) {
            GlobeKindT dk = Grid(d.name, kIntA, kIntF, d.forward, d.inverse, "", true, 0, 53, 58, 6, 16, d.first,
                                 d.second);
            // Parallels and meridians across the areas (the lattice's step passes over Bornholm).
            dk.lats = {54.25, 54.75, 55.25, 55.75, 56.25, 56.75, 57.25};
            dk.lons = {8.25, 9.25, 10.25, 11.25, 12.25, 13.25, 14.25, 14.75, 15.25};
            dk.gridSpan = 1.5e6;
            v.push_back(dk);
        }
        GlobeKindT mk = Grid("Krovak modified", kBesA, kBesF, CVT::Geo2KrovakModified, CVT::KrovakModified2Geo, "",
                             false, 0, 35, 65, 0, 40, 1089000, 654000);
        mk.lats.clear(), mk.lons = {24.83333333333333};
        v.push_back(mk);
        return v;
    }();
    return kKinds.at(i);
}
constexpr int kKindCount = 29;

class GlobeSweep : public testing::TestWithParam<int> {};

TEST_P(GlobeSweep, RoundTripsWithinAMillimetreAndThePoleAtAnyLongitude) {
    const GlobeKindT& k = KindAt(GetParam());
    SCOPED_TRACE(k.name);
    SweepT s(k);
    s.Run();
}

INSTANTIATE_TEST_SUITE_P(Kinds, GlobeSweep, testing::Range(0, kKindCount), [](const testing::TestParamInfo<int>& info) {
    std::string n = KindAt(info.param).name;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

// The Danish grids at the edges of their areas (boxes of UTM northing and easting, strict) and
// of Sjelland's reach (190 km of easting either side of its table's centre): points a hair
// either side of each edge (their UTM point's inverse by PROJ), both ways. A point the forward
// answers comes back within a millimetre; every grid point near its grid point that the
// inverse answers is one the forward maps within a millimetre of it.
TEST(GlobeSweep, DanishGridsAnswerBothWaysAtTheirEdges) {
    struct CaseT {
        const char* name;
        DirectionFn forward, inverse;
        int zone;
        double n0, n1, e0, e1;
        std::vector<double> reach;  // easting edges of the reach
    };
    const double sjC = CVT::SjellandForwardPolynomial().c2;
    const CaseT kCases[] = {
        {"Bornholm", CVT::Geo2Bornholm, CVT::Bornholm2Geo, 33, 6000000, 6200000, 400000, 600000, {}},
        {"Jylland", CVT::Geo2Jylland, CVT::Jylland2Geo, 32, 5900000, 6500000, 300000, 900000, {}},
        {"Sjelland", CVT::Geo2Sjelland, CVT::Sjelland2Geo, 32, 5900000, 6400000, 400000, 1000000,
         {sjC - 190000, sjC + 190000}},
    };
    for (const CaseT& c : kCases) {
        SCOPED_TRACE(c.name);
        oracle::ProjC utm("+proj=utm +zone=" + std::to_string(c.zone) + " +ellps=intl");
        FaultsT faults;
        int answered = 0, refused = 0, gridAnswered = 0;
        double worstBack = 0, worstOwn = 0;
        const auto point = [&](double north, double east) {
            double lat, lon, a, b, la, lo;
            std::string why;
            utm.Inverse(east, north, lat, lon);
            if (!Try(c.forward, lat, lon, a, b, why)) {
                ++refused;
                return;
            }
            ++answered;
            if (!Try(c.inverse, a, b, la, lo, why)) {
                faults.Add("the inverse refuses the forward's grid point of UTM " + std::to_string(north) + " " +
                           std::to_string(east) + ": " + why);
                return;
            }
            const double back = Chord(kIntA, kIntF, la, lo, lat, lon);
            worstBack = std::max(worstBack, back);
            if (back > kMm) faults.Add("UTM " + std::to_string(north) + " " + std::to_string(east) + " comes back " +
                                       std::to_string(back) + " m off");
            for (double d : {-1e-3, -1e-6, 1e-6, 1e-3})
                for (const auto& [da, db] : {std::pair{d, 0.0}, std::pair{0.0, d}}) {
                    double g1, g2;
                    if (!Try(c.inverse, a + da, b + db, la, lo, why)) continue;
                    ++gridAnswered;
                    if (!Try(c.forward, la, lo, g1, g2, why)) {
                        faults.Add("the inverse answers a point the forward refuses: " + why);
                        continue;
                    }
                    const double own = std::hypot(g1 - (a + da), g2 - (b + db));
                    worstOwn = std::max(worstOwn, own);
                    if (own > kMm) faults.Add("an inverse answer " + std::to_string(own) + " m off its forward");
                }
        };
        const int kAlong = 400;
        std::vector<double> eastEdges = {c.e0, c.e1};
        eastEdges.insert(eastEdges.end(), c.reach.begin(), c.reach.end());
        for (int i = 0; i <= kAlong; ++i)
            for (double off : {-1e-6, -1e-9, 0.0, 1e-9, 1e-6}) {
                const double e = c.e0 + (c.e1 - c.e0) * i / kAlong, n = c.n0 + (c.n1 - c.n0) * i / kAlong;
                point(c.n0 + off, e), point(c.n1 + off, e);
                for (double edge : eastEdges) point(n, edge + off);
            }
        std::printf("[ edges ] Danish %-9s %5d answered (round trip worst %.3g mm), %5d refused; %5d grid points "
                    "beside theirs answered (worst %.3g mm off their forward)\n",
                    c.name, answered, worstBack / kMm, refused, gridAnswered, worstOwn / kMm);
        EXPECT_EQ(faults.count, 0);
        EXPECT_GT(answered, 0);
    }
}

// The refusals the sweep meets, each with its own text: (kind, direction, input, detail).
TEST(GlobeSweep, RefusalsSayWhy) {
    struct CaseT {
        const char* kind;
        bool forward;
        double first, second;  // degrees (forward) or metres (inverse)
        const char* detail;
    };
    const CaseT kCases[] = {
        {"Lambert 33 45 N", true, 10, 84, "Invalid Lambert Coordinates: on the cut of the cone"},
        {"Lambert 33 45 N", true, 40, -96 - 180, "Invalid Lambert Coordinates: on the cut of the cone"},
        {"Lambert 33 45 N", true, -90, 0, "Invalid Lambert Coordinates: pole opposite the apex"},
        {"Lambert 33 45 N", true, -89.99999, 0, "Invalid Lambert Coordinates: beyond the reach of the cone, near the pole opposite the apex"},
        {"Lambert 33 45 N", false, 1000000 - 2e10, 500000,
         "Invalid Lambert Coordinates: beyond the reach of the cone, near the pole opposite the apex"},
        {"Lambert 1 parallel 1e-9 N", true, 90, 0, "Invalid Lambert Coordinates: beyond the reach of the cone, near the pole opposite the apex"},
        {"Cassini 0, 10 degrees reach", true, 45, 10.5, "Invalid Cassini-Soldner Coordinates: farther than 10 degrees from the central meridian"},
        {"Dutch RD", true, -52, 5, "Outside of Dutch projection: farther than 90 degrees from the origin"},
        {"Dutch RD", false, 463000 + 2e7, 155000, "Outside of Dutch projection: farther than 90 degrees from the origin"},
        {"Dutch RD", true, 89.9, 5.38763888888889 + 179.95, "Outside of Dutch projection: beyond half a turn of the sphere"},
        {"Krovak modified", true, 0, 0, "Outside of Chech. rep. & Slovakia projection: beyond the reach of the modified grid"},
        {"Krovak modified", false, 0, 0, "Outside of Chech. rep. & Slovakia projection: beyond the reach of the modified grid"},
        {"Krovak modified", true, 49, 60, "Outside of Chech. rep. & Slovakia projection: beyond the reach of the modified grid"},
    };
    for (const CaseT& c : kCases) {
        int i = 0;
        while (i < kKindCount && KindAt(i).name != c.kind) ++i;
        ASSERT_LT(i, kKindCount) << c.kind;
        const GlobeKindT& k = KindAt(i);
        SCOPED_TRACE(testing::Message() << k.name << " " << c.first << " " << c.second);
        double a, b;
        const CVT::ErrorC err = cvttest::Caught([&] {
            if (c.forward)
                k.forward(c.first * kDeg, c.second * kDeg, a, b);
            else
                k.inverse(c.first, c.second, a, b);
        });
        EXPECT_EQ(err.GetId(), 21u);
        EXPECT_EQ(cvttest::Detail(err), c.detail);
    }
}

}  // namespace
