// Transverse Mercator and UTM (codes 1, 2, 12) beside PROJ's exact tmerc (Poder/Engsager),
// which shares no code with the projection: a table of zones, random points in bins of
// distance from the central meridian on the ground. Every answer of the forward and of the
// inverse lies within a millimetre of PROJ's; every refusal lies outside the zone width,
// beyond the pole or beyond the reach; the inverse refuses what the forward refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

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
constexpr double kAllowance = 0.01745329251994;  // beyond half the zone width
constexpr double kMm = 1e-3;

std::string Num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

struct ZoneT {
    const char* name;
    int utm;  // UTM zone number (code 2), or 0 for a code-1 record
    bool south;
    double fe, fn, lat0, lon0, k0, width;  // code 1: degrees, width in radians
    double a, f;
    double latLo, latHi, dlMax;  // where the points are drawn, degrees
};

const double kWgsA = 6378137, kWgsF = 1 / 298.257223563, kGrsF = 1 / 298.257222101;
const ZoneT kZones[] = {
    {"UTM 1 N", 1, false, 0, 0, 0, 0, 0, 0, kWgsA, kWgsF, 0, 84, 9},
    {"UTM 1 S", 1, true, 0, 0, 0, 0, 0, 0, kWgsA, kWgsF, -80, 0, 9},
    {"UTM 32 N", 32, false, 0, 0, 0, 0, 0, 0, kWgsA, kWgsF, 0, 84, 9},
    {"UTM 32 S", 32, true, 0, 0, 0, 0, 0, 0, kWgsA, kWgsF, -80, 0, 9},
    {"UTM 60 N", 60, false, 0, 0, 0, 0, 0, 0, kWgsA, kWgsF, 0, 84, 9},
    {"UTM 60 S", 60, true, 0, 0, 0, 0, 0, 0, kWgsA, kWgsF, -80, 0, 9},
    {"GK 6 Bessel", 0, false, 5500000, 0, 0, 15, 1, 6 * kDeg, 6377397.155, 1 / 299.1528128, 45, 56, 9},
    {"wide GRS80", 0, false, 500000, 100000, 23, -100, 0.9999, 2.001 * kPi, kWgsA, kGrsF, -80, 80, 75},
    {"wide polar Intl", 0, false, 0, 0, 0, 30, 1, 2.001 * kPi, 6378388, 1 / 297.0, 85, 89.9999, 180},
};

struct ZoneSetup {
    CVT::EllipsoidImplC ellipsoid;
    CVT::ProjectionImplC projection;
    double lon0, k0, fe, width;
    std::string proj;
    explicit ZoneSetup(const ZoneT& z) : ellipsoid(u"", z.a, z.f) {
        double fn;
        if (z.utm) {
            CVT::UtmPrjParamImplC r;
            r.SetZoneNumber(static_cast<uint16_t>(z.utm));
            r.SetHemisphere(z.south ? 1 : 0);
            projection.SetProjectionParam(&r);
            lon0 = 6.0 * z.utm - 183, k0 = 0.9996, fe = 500000, fn = z.south ? 1e7 : 0, width = 6 * kDeg;
            proj = "+proj=tmerc +algo=poder_engsager +lat_0=0";
        } else {
            CVT::TransverseMercatorPrjParamImplC r;
            r.SetFalseEasting(z.fe);
            r.SetFalseNorthing(z.fn);
            r.SetLatitudeOfOrigin(z.lat0 * kDeg);
            r.SetCentralMeridian(z.lon0 * kDeg);
            r.SetScaleFactor(z.k0);
            r.SetZoneWidth(z.width);
            projection.SetProjectionParam(&r);
            lon0 = z.lon0, k0 = z.k0, fe = z.fe, fn = z.fn, width = z.width;
            proj = "+proj=tmerc +algo=poder_engsager +lat_0=" + Num(z.lat0);
        }
        proj += " +lon_0=" + Num(lon0) + " +k_0=" + Num(k0) + " +x_0=" + Num(fe) + " +y_0=" + Num(fn) +
                " +a=" + Num(z.a) + " +rf=" + Num(1 / z.f);
    }
};

// Bins of the angular distance from the central meridian on the ground.
const double kBinEdges[] = {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 6, 7, 8, 9, 20, 35, 50, 60, 1e9};
constexpr int kBins = sizeof kBinEdges / sizeof kBinEdges[0] - 1;
int BinOf(double sigmaDeg) {
    int b = 0;
    while (b + 1 < kBins && sigmaDeg >= kBinEdges[b + 1]) ++b;
    return b;
}

struct BinT {
    int fwd = 0, inv = 0, fwdRefused = 0, invRefused = 0;
    double fwdWorst = 0, invWorst = 0;
};

TEST(CvtTmAccuracy, EveryAnswerWithinAMillimetreOfProjOrRefused) {
    // CVT_TM_TABLE=1 prints the table of each zone; CVT_TM_POINTS draws more points a zone.
    const bool verbose = std::getenv("CVT_TM_TABLE") != nullptr;
    const char* points = std::getenv("CVT_TM_POINTS");
    const int perZone = points ? std::max(100, std::atoi(points)) : 2500;
    std::mt19937_64 rng(172);
    for (const ZoneT& z : kZones) {
        SCOPED_TRACE(z.name);
        ZoneSetup s(z);
        CVT::MapProjectionImplC map(&s.projection, &s.ellipsoid);
        oracle::ProjC proj(s.proj);
        const double reach = std::fabs(s.k0) * z.a * std::atanh(std::sin(60 * kDeg));
        std::uniform_real_distribution<double> lat(z.latLo, z.latHi), dlon(-z.dlMax, z.dlMax);
        BinT bins[kBins];
        int factorChecks = 0;
        double worstK = 0, worstGamma = 0;
        for (int i = 0; i < perZone; ++i) {
            const double phi = lat(rng) * kDeg, dl = dlon(rng) * kDeg, lam = s.lon0 * kDeg + dl;
            const bool farSide = std::fabs(dl) > kPi / 2;
            const double sigma = farSide ? 90 : std::asin(std::cos(phi) * std::sin(std::fabs(dl))) / kDeg;
            const double gate = std::fabs(dl) - kAllowance - s.width / 2;
            if (std::fabs(gate) < 1e-9) continue;  // on the gate itself
            const bool inGate = gate < 0;
            BinT& bin = bins[BinOf(sigma)];
            double x, y;
            proj.Forward(phi, lam, x, y);
            const bool projFinite = std::isfinite(x) && std::isfinite(y) && std::fabs(x) < 1e30;
            const bool beyondReach = !projFinite || std::fabs(x - s.fe) > reach * (1 - 1e-9);
            const bool nearReach = projFinite && std::fabs(std::fabs(x - s.fe) - reach) < 1e-3;
            double n, e;
            try {
                map.Geo2Grid(phi, lam, n, e);
                EXPECT_TRUE(inGate && !farSide && !beyondReach) << phi / kDeg << " " << dl / kDeg;
                const double err = std::hypot(n - y, e - x);
                EXPECT_LE(err, kMm) << phi / kDeg << " " << dl / kDeg;
                ++bin.fwd;
                bin.fwdWorst = std::max(bin.fwdWorst, err);
                if (i % 8 == 0 && std::fabs(phi) < 89 * kDeg) {
                    // Scale and convergence from the same method: beside PROJ's factors.
                    double gamma, k;
                    proj.Factors(phi, lam, gamma, k);
                    worstK = std::max(worstK, std::fabs(map.GetScaleFactor(false, phi, lam) - k));
                    worstGamma = std::max(worstGamma, std::fabs(map.GetConvergenceAngle(false, phi, lam) - gamma));
                    ++factorChecks;
                }
            } catch (const CVT::ErrorC& err) {
                EXPECT_EQ(err.GetId(), 21u);
                EXPECT_TRUE(!inGate || farSide || beyondReach || nearReach)
                    << phi / kDeg << " " << dl / kDeg << ": " << err.what();
                ++bin.fwdRefused;
            }
            if (!projFinite || farSide) continue;
            // The inverse of PROJ's grid point: the same point, or refused where the forward is.
            double la, lo;
            try {
                map.Grid2Geo(y, x, la, lo);
                EXPECT_TRUE(inGate && !beyondReach) << phi / kDeg << " " << dl / kDeg;
                const double err = Ground(z.a, z.f, la, lo, phi, lam);
                EXPECT_LE(err, kMm) << phi / kDeg << " " << dl / kDeg;
                ++bin.inv;
                bin.invWorst = std::max(bin.invWorst, err);
            } catch (const CVT::ErrorC& err) {
                EXPECT_EQ(err.GetId(), 21u);
                EXPECT_TRUE(!inGate || beyondReach || nearReach) << phi / kDeg << " " << dl / kDeg << ": " << err.what();
                ++bin.invRefused;
            }
        }
        EXPECT_LT(worstK, 1e-9);
        EXPECT_LT(worstGamma, 1e-8);
        EXPECT_GT(factorChecks, 50);
        std::printf("%s: scale within %.2g, convergence within %.2g rad of PROJ (%d points)\n", z.name, worstK,
                    worstGamma, factorChecks);
        if (!verbose) continue;
        std::printf("  %-11s %6s %9s %6s %6s %9s %6s\n", "ground deg", "fwd", "max mm", "refus", "inv", "max mm",
                    "refus");
        for (int b = 0; b < kBins; ++b) {
            const BinT& r = bins[b];
            if (r.fwd + r.fwdRefused + r.inv + r.invRefused == 0) continue;
            std::printf("  %4.1f-%-6.4g %6d %9.4f %6d %6d %9.4f %6d\n", kBinEdges[b], kBinEdges[b + 1], r.fwd,
                        r.fwdWorst / kMm, r.fwdRefused, r.inv, r.invWorst / kMm, r.invRefused);
        }
    }
}

// The cases of the zone gate, the pole and the reach, each with its own detail.
TEST(CvtTmAccuracy, GateReachAndPoleRefusalsSayWhy) {
    double n, e, lat, lon;
    // Zone 1 south, 9 degrees off the meridian: the series answered 0.8 m off as a success.
    {
        ZoneSetup s(kZones[1]);
        CVT::MapProjectionImplC map(&s.projection, &s.ellipsoid);
        const auto err = Caught([&] { map.Grid2Geo(3864726.031832, 1074431.692766, lat, lon); });
        EXPECT_EQ(err.GetId(), 21u);
        EXPECT_EQ(Detail(err), "Invalid TM Coordinates: point outside zone width");
    }
    // Zone 32: 12.9999 degrees is answered both ways, 13 and its grid point are refused.
    {
        ZoneSetup s(kZones[2]);
        CVT::MapProjectionImplC map(&s.projection, &s.ellipsoid);
        oracle::ProjC proj(s.proj);
        double x, y;
        proj.Forward(0.5, 12.9999 * kDeg, x, y);
        map.Geo2Grid(0.5, 12.9999 * kDeg, n, e);
        EXPECT_NEAR(n, y, kMm);
        EXPECT_NEAR(e, x, kMm);
        map.Grid2Geo(y, x, lat, lon);
        EXPECT_LE(Ground(kWgsA, kWgsF, lat, lon, 0.5, 12.9999 * kDeg), kMm);
        EXPECT_EQ(Detail(Caught([&] { map.Geo2Grid(0.5, 13 * kDeg, n, e); })), "Point outside zone width");
        proj.Forward(0.5, 13.00001 * kDeg, x, y);
        EXPECT_EQ(Detail(Caught([&] { map.Grid2Geo(y, x, lat, lon); })),
                  "Invalid TM Coordinates: point outside zone width");
    }
    // Wide zone near the pole: 5.6 m from the meridian, 30 degrees of longitude off it.
    {
        ZoneSetup s(kZones[8]);
        CVT::MapProjectionImplC map(&s.projection, &s.ellipsoid);
        oracle::ProjC proj(s.proj);
        const double phi = 89.9999 * kDeg, lam = 60 * kDeg;
        double x, y;
        proj.Forward(phi, lam, x, y);
        map.Geo2Grid(phi, lam, n, e);
        EXPECT_NEAR(e, 5.59, 0.02);
        EXPECT_LE(std::hypot(n - y, e - x), kMm);
        map.Grid2Geo(n, e, lat, lon);
        EXPECT_LE(Ground(6378388, 1 / 297.0, lat, lon, phi, lam), kMm);
        // Beyond a quarter turn the point lies past the pole, where the inverse answers
        // nothing; the pole itself is answered whatever its longitude.
        EXPECT_EQ(Detail(Caught([&] { map.Geo2Grid(80 * kDeg, 150 * kDeg, n, e); })),
                  "Point beyond the pole, on the far side of the central meridian");
        map.Geo2Grid(kPi / 2, 150 * kDeg, n, e);
        EXPECT_NEAR(e, 0, 1e-6);
        proj.Forward(kPi / 2, 30 * kDeg, x, y);
        EXPECT_NEAR(n, y, kMm);
    }
    // A wide zone answers out to 60 degrees from the meridian on the ground, no farther.
    {
        ZoneSetup s(kZones[7]);
        CVT::MapProjectionImplC map(&s.projection, &s.ellipsoid);
        map.Geo2Grid(0.1, -41 * kDeg, n, e);
        EXPECT_EQ(Detail(Caught([&] { map.Geo2Grid(0.1, -38 * kDeg, n, e); })),
                  "Point farther than 60 degrees from the central meridian");
        EXPECT_EQ(Detail(Caught([&] { map.Grid2Geo(1e6, 500000 + 0.9999 * 1.4 * kWgsA, lat, lon); })),
                  "Invalid TM Coordinates: farther than 60 degrees from the central meridian");
    }
    // A negative scale factor mirrors the map beyond the series as within them.
    for (const double dl : {1.0, 10.0}) {
        CVT::TransverseMercatorPrjParamImplC r;
        r.SetFalseEasting(1000);
        r.SetFalseNorthing(2000);
        r.SetScaleFactor(1);
        r.SetZoneWidth(2.001 * kPi);
        CVT::EllipsoidImplC ell(u"", kWgsA, kGrsF);
        CVT::ProjectionImplC pos, neg;
        pos.SetProjectionParam(&r);
        r.SetScaleFactor(-1);
        neg.SetProjectionParam(&r);
        CVT::MapProjectionImplC mp(&pos, &ell), mn(&neg, &ell);
        double n2, e2;
        mp.Geo2Grid(0.7, dl * kDeg, n, e);
        mn.Geo2Grid(0.7, dl * kDeg, n2, e2);
        EXPECT_NEAR(n2 - 2000, -(n - 2000), 1e-6);
        EXPECT_NEAR(e2 - 1000, -(e - 1000), 1e-6);
        mn.Grid2Geo(n2, e2, lat, lon);
        EXPECT_NEAR(lat, 0.7, 1e-12);
        EXPECT_NEAR(lon, dl * kDeg, 1e-12);
    }
    // An ellipsoid beyond both methods (flattening 0.1) is refused, and says so.
    {
        CVT::UtmPrjParamImplC r;
        r.SetZoneNumber(32);
        CVT::EllipsoidImplC ell(u"", kWgsA, 0.1);
        CVT::ProjectionImplC p;
        p.SetProjectionParam(&r);
        CVT::MapProjectionImplC map(&p, &ell);
        EXPECT_EQ(Detail(Caught([&] { map.Geo2Grid(0.5, 9 * kDeg, n, e); })),
                  "Point beyond the reach of the TM series, and no other method holds on this ellipsoid");
        EXPECT_EQ(Detail(Caught([&] { map.Grid2Geo(5e6, 500000, lat, lon); })),
                  "Invalid TM Coordinates: beyond the reach of the series, and no other method holds on "
                  "this ellipsoid");
    }
}

}  // namespace
