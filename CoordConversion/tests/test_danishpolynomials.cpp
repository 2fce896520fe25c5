// The Danish UTM-to-local polynomials: worked values, the forward/inverse pair, and what
// the incomplete Jylland and Sjelland tables give (PROJ supplies the UTM step here).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ProjOracle.h"
#include "projections/CVT_DanishGrids.h"

namespace {

using oracle::kDeg;

TEST(DanishPolynomials, BornholmWorkedValues) {
    double first, second;
    CVT::EvaluateDanishPolynomial(CVT::BornholmForwardPolynomial(), 6110000, 495000, first, second);
    EXPECT_NEAR(first, 52576.619, 1e-3);
    EXPECT_NEAR(second, 48010.249, 1e-3);
    // The second coordinate decreases as the easting grows.
    double f2, s2;
    CVT::EvaluateDanishPolynomial(CVT::BornholmForwardPolynomial(), 6110000, 495001, f2, s2);
    EXPECT_NEAR(s2 - second, -1.0004, 1e-4);

    oracle::ProjC utm33("+proj=utm +zone=33 +ellps=intl");
    double e, n;
    utm33.Forward(55.1 * kDeg, 14.9 * kDeg, e, n);
    CVT::EvaluateDanishPolynomial(CVT::BornholmForwardPolynomial(), n, e, first, second);
    EXPECT_NEAR(first, 48630.016, 1e-3);
    EXPECT_NEAR(second, 49386.250, 1e-3);
}

struct PairCaseS {
    const char* name;
    const CVT::DanishPolynomialS& forward;
    const CVT::DanishPolynomialS& inverse;
    double n0, n1, e0, e1;  // UTM box
    double tolerance;
};

TEST(DanishPolynomials, ForwardThenInverseReturnsTheUtmPoint) {
    const PairCaseS cases[] = {
        {"Bornholm", CVT::BornholmForwardPolynomial(), CVT::BornholmInversePolynomial(), 6090000, 6140000, 470000,
         520000, 0.007},
        // The truncated tables (see below) are not inverses of each other away from their
        // centres: these bounds record the state, they are no accuracy promise.
        {"Jylland (truncated)", CVT::JyllandForwardPolynomial(), CVT::JyllandInversePolynomial(), 6050000, 6400000,
         450000, 720000, 100.0},
        {"Sjelland (truncated)", CVT::SjellandForwardPolynomial(), CVT::SjellandInversePolynomial(), 6050000, 6250000,
         600000, 760000, 1.0},
    };
    for (const PairCaseS& c : cases) {
        std::mt19937 gen(9);
        std::uniform_real_distribution<double> n(c.n0, c.n1), e(c.e0, c.e1);
        double worst = 0;
        for (int i = 0; i < 200; ++i) {
            const double N = n(gen), E = e(gen);
            double a, b, N2, E2;
            CVT::EvaluateDanishPolynomial(c.forward, N, E, a, b);
            CVT::EvaluateDanishPolynomial(c.inverse, a, b, N2, E2);
            worst = std::max(worst, std::hypot(N2 - N, E2 - E));
        }
        std::printf("[ agreement ] %s polynomial pair %.3g m\n", c.name, worst);
        EXPECT_LT(worst, c.tolerance) << c.name;
    }
}

// Jylland and Sjelland: only four entries of each 78-entry block are known, so their worked
// values cannot be met. Record how far the truncated tables are off.
TEST(DanishPolynomials, TruncatedJyllandTableIsMeasured) {
    oracle::ProjC utm32("+proj=utm +zone=32 +ellps=intl");
    double e, n, first, second;
    utm32.Forward(56 * kDeg, 10 * kDeg, e, n);
    CVT::EvaluateDanishPolynomial(CVT::JyllandForwardPolynomial(), n, e, first, second);
    const double off = std::hypot(first - 174388.983, second - 233494.207);
    std::printf("[ agreement ] Jylland truncated table off the worked value by %.3g m\n", off);
    // The leading terms alone still land within a metre of the point near the table centre.
    EXPECT_LT(off, 1.0);
}

}  // namespace

namespace {

// The slopes the inverses refine with, against central differences of the polynomials
// themselves, over each table's area.
TEST(DanishPolynomials, JacobianMatchesCentralDifferences) {
    struct CaseT {
        const char* name;
        const CVT::DanishPolynomialS& poly;
        double a0, a1, b0, b1;  // inputs swept
    };
    const CaseT kCases[] = {
        {"Bornholm forward", CVT::BornholmForwardPolynomial(), 6000000, 6200000, 400000, 600000},
        {"Bornholm inverse", CVT::BornholmInversePolynomial(), -50000, 150000, -50000, 150000},
        {"Jylland forward", CVT::JyllandForwardPolynomial(), 5900000, 6500000, 300000, 900000},
        {"Jylland inverse", CVT::JyllandInversePolynomial(), -100000, 500000, -100000, 500000},
        {"Sjelland forward", CVT::SjellandForwardPolynomial(), 5900000, 6400000, 400000, 1000000},
        {"Sjelland inverse", CVT::SjellandInversePolynomial(), -100000, 400000, -100000, 400000},
    };
    for (const CaseT& c : kCases) {
        SCOPED_TRACE(c.name);
        double worst = 0;
        for (int i = 0; i <= 20; ++i)
            for (int k = 0; k <= 20; ++k) {
                const double a = c.a0 + (c.a1 - c.a0) * i / 20, b = c.b0 + (c.b1 - c.b0) * k / 20, h = 0.5;
                double f, s, j[2][2], fa, sa, fA, sA, fb, sb, fB, sB;
                CVT::EvaluateDanishJacobian(c.poly, a, b, f, s, j);
                CVT::EvaluateDanishPolynomial(c.poly, a + h, b, fA, sA);
                CVT::EvaluateDanishPolynomial(c.poly, a - h, b, fa, sa);
                CVT::EvaluateDanishPolynomial(c.poly, a, b + h, fB, sB);
                CVT::EvaluateDanishPolynomial(c.poly, a, b - h, fb, sb);
                double f0, s0;
                CVT::EvaluateDanishPolynomial(c.poly, a, b, f0, s0);
                EXPECT_NEAR(f, f0, 1e-9 * (1 + std::fabs(f0)));
                EXPECT_NEAR(s, s0, 1e-9 * (1 + std::fabs(s0)));
                const double d[2][2] = {{(fA - fa) / (2 * h), (fB - fb) / (2 * h)}, {(sA - sa) / (2 * h), (sB - sb) / (2 * h)}};
                for (int r = 0; r < 2; ++r)
                    for (int q = 0; q < 2; ++q)
                        worst = std::max(worst, std::fabs(j[r][q] - d[r][q]) / (1e-3 + std::fabs(d[r][q])));
            }
        EXPECT_LT(worst, 1e-5);
    }
}

}  // namespace
