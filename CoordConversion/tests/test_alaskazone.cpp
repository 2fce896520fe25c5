// Alaska zone 1 across the antimeridian and far from its centre, beside PROJ's Hotine oblique
// Mercator (omerc without the u offset), which shares nothing with the zone's formulas: seeded
// random points over the whole northern hemisphere and beyond the equator, forward and the
// inverse of PROJ's grid point, each within a millimetre or refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "ProjOracle.h"
#include "conversion/CVT_Error.h"
#include "projections/CVT_AlaskaZoneOne.h"

namespace {

using oracle::kDeg;
constexpr double kPi = 3.141592653589793;
constexpr double kA = 6378137.0, kF = 1 / 298.257222101;

const char* const kOmerc =
    "+proj=omerc +no_uoff +lat_0=57 +lonc=-133.66666666666666 +alpha=-36.869897645844 "
    "+gamma=-36.869897645844 +k=0.9999 +x_0=5000000 +y_0=-5000000 +ellps=GRS80";

CVT::AlaskaZoneOneParamS Zone() { return {5000000.0, -5000000.0, 57 * kDeg, -133.66666666666666 * kDeg, 0.9999}; }

double Ground(double lat1, double lon1, double lat2, double lon2) {
    return std::hypot(lat1 - lat2, std::remainder(lon1 - lon2, 2 * kPi) * std::cos(lat1)) * 6.37e6;
}

TEST(AlaskaZoneOneReach, EasternLongitudesLieAcrossTheAntimeridian) {
    // (52 N, 179 E) was mirrored to 179 W, 144.6 km off.
    oracle::ProjC pj(kOmerc);
    const auto fwd = CVT::SetUpAlaskaZoneOne(Zone(), kA, kF, true);
    const auto inv = CVT::SetUpAlaskaZoneOne(Zone(), kA, kF, false);
    const double cases[][2] = {{52, 179}, {52, -179}, {60, 170}, {51.5, 175.5}, {57, 180}, {57, -180}, {70, 100}};
    for (const auto& c : cases) {
        double n, e, k, g, x, y, lat, lon;
        CVT::AlaskaZoneOneForward(fwd, c[0] * kDeg, c[1] * kDeg, n, e, k, g);
        pj.Forward(c[0] * kDeg, c[1] * kDeg, x, y);
        EXPECT_LE(std::hypot(n - y, e - x), 1e-3) << c[0] << " " << c[1];
        CVT::AlaskaZoneOneInverse(inv, n, e, lat, lon);
        EXPECT_LE(Ground(lat, lon, c[0] * kDeg, c[1] * kDeg), 1e-3) << c[0] << " " << c[1];
        EXPECT_LE(std::fabs(lon), kPi) << c[0] << " " << c[1];
        double gamma, scale;
        pj.Factors(c[0] * kDeg, c[1] * kDeg, gamma, scale);
        EXPECT_NEAR(k, scale, 1e-9) << c[0] << " " << c[1];
        EXPECT_NEAR(std::remainder(g - gamma, 2 * kPi), 0, 1e-9) << c[0] << " " << c[1];
    }
}

TEST(AlaskaZoneOneReach, EveryAnswerWithinAMillimetreOfProj) {
    oracle::ProjC pj(kOmerc);
    const auto fwd = CVT::SetUpAlaskaZoneOne(Zone(), kA, kF, true);
    const auto inv = CVT::SetUpAlaskaZoneOne(Zone(), kA, kF, false);
    std::mt19937_64 rng(20261225);
    std::uniform_real_distribution<double> lat(-30, 89.9), lon(-180, 180), sliver(78.3, 78.7);
    int answered = 0, refused = 0, far = 0;
    double worstFwd = 0, worstInv = 0, worstK = 0, worstGamma = 0;
    for (int i = 0; i < 20000; ++i) {
        const double phi = lat(rng) * kDeg, lam = (i % 10 ? lon(rng) : sliver(rng)) * kDeg;
        double x, y;
        pj.Forward(phi, lam, x, y);
        // Far from the central line the grid runs off to infinity; PROJ stops there too.
        if (!std::isfinite(x) || !std::isfinite(y) || std::hypot(x - 5e6, y + 5e6) > 2e7) {
            ++far;
            continue;
        }
        double n, e, k, g;
        try {
            CVT::AlaskaZoneOneForward(fwd, phi, lam, n, e, k, g);
        } catch (const CVT::ErrorC& err) {
            // Only in the sliver where the grid repeats, half a turn from the natural origin.
            EXPECT_EQ(err.GetId(), 21u) << err.what();
            EXPECT_NEAR(std::fabs(std::remainder(lam - 78.5 * kDeg, 2 * kPi)), 0, 0.1 * kDeg) << lam / kDeg;
            ++refused;
            continue;
        }
        ++answered;
        const double off = std::hypot(n - y, e - x);
        worstFwd = std::max(worstFwd, off);
        EXPECT_LE(off, 1e-3) << phi / kDeg << " " << lam / kDeg;
        double la, lo;
        CVT::AlaskaZoneOneInverse(inv, y, x, la, lo);
        const double back = Ground(la, lo, phi, lam);
        worstInv = std::max(worstInv, back);
        EXPECT_LE(back, 1e-3) << phi / kDeg << " " << lam / kDeg;
        if (std::fabs(phi) < 89 * kDeg) {
            double gamma, scale;
            pj.Factors(phi, lam, gamma, scale);
            worstK = std::max(worstK, std::fabs(k - scale) / scale);
            worstGamma = std::max(worstGamma, std::fabs(std::remainder(g - gamma, 2 * kPi)));
        }
    }
    std::printf("[ Alaska 1 ] %d answered (%d refused, %d beyond PROJ's reach): forward %.3g mm, inverse %.3g mm, "
                "scale %.2g, convergence %.2g rad\n",
                answered, refused, far, worstFwd * 1e3, worstInv * 1e3, worstK, worstGamma);
    EXPECT_GT(answered, 10000);
    EXPECT_LT(worstK, 2e-8);
    EXPECT_LT(worstGamma, 2e-8);
    EXPECT_GT(refused, 0);
}

}  // namespace
