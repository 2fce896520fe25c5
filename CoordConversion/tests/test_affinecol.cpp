// Determination of the affine transformation with collocation: counts, the correlation
// length from the control points' spacing, exact recovery of affine data, agreement with an
// independent generalised least-squares solve (Cholesky whitening, then QR), kind 5's
// residuals and the errors.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ConverterFixtures.h"
#include "LeastSquaresOracle.h"
#include "CvtTestSupport.h"
#include "conversion/CVT_GeodeticCartesian.h"
#include "determination/CVT_Determination.h"
#include "transformations/CVT_Collocation.h"

namespace {

using namespace cvttest;
using cvttest::Caught;

// Pair stores each source point in kWgs as latitude, longitude (radians) and height. Targets
// default to kGrid, whose three values are plane X, Y and height; a test that needs another target
// system passes it explicitly.
const CrsT kWgs(2, 0, 1), kGrid(3, 1, 2);
// In the order A11, A12, A21, A22, A31, A32, then the X, Y and Z translations, the same order as
// the got arrays below. At u = v = 0 and h = 500 these give the target (600000, 200000, 450.5).
const double kCoeff[9] = {0.9999, 0.0002, -0.0003, 1.0001, 1e-5, -2e-5, 600000, 200000, -49.5};

// Angles are in radians. u and v stay 0 until PlanePoints fills them, so calling Affine before
// that would yield the bare translations for every site.
struct Site {
    double lat, lon, h;
    double u = 0, v = 0;
};

// Plane points about the mean of the sites, as the determination forms them.
void PlanePoints(std::vector<Site>& sites, double& phi0, double& lam0) {
    // Two passes, because each plane point refers to the finished mean. The origin is returned so
    // that a test can compare it with the one the determination stores.
    phi0 = lam0 = 0;
    for (auto& s : sites) phi0 += s.lat / sites.size(), lam0 += s.lon / sites.size();
    for (auto& s : sites) {
        const double g[3] = {s.lat, s.lon, s.h};
        double c[3];
        CVT::GeodeticToCartesian(6378137.0, 1 / 298.257223563, g, c);
        CVT::CollocationPlanePoint(phi0, lam0, g, c, s.u, s.v);
    }
}

// The usage decides what a pair contributes: 1 gives two position observations, 2 gives one
// height, 3 gives all three. Eight pairs of usage 3 thus make 24 observations, 16 of them for
// position.
CVT::ControlPointPairImplC Pair(uint32_t usage, const Site& s, const double t[3], const char16_t* id = u"C",
                                const CrsT& targetCrs = kGrid, float cofactor = 0.0004f) {
    ODM::CoordinateQualityC q;
    // The six values fill a symmetric matrix row by row from the diagonal, so the first, fourth
    // and sixth are the X, Y and height cofactors. The height product is formed in float, which
    // the noisy-data test repeats when it rebuilds the covariance.
    q.m_oQMatrix.set(cofactor, 0, 0, cofactor, 0, 2.25f * cofactor);
    const CVT::TransformationControlPointImplC src(id, 50, kWgs, ODM::CoordinatePointC(s.lat, s.lon, s.h), q);
    const CVT::TransformationControlPointImplC dst(id, 50, targetCrs, ODM::CoordinatePointC(t[0], t[1], t[2]), q);
    return CVT::ControlPointPairImplC(usage, src, dst, ODM::CoordinatePointC(7, 7, 7));
}

// Needs u and v from PlanePoints. The third row adds to the source height instead of scaling it,
// so the height observation of the adjustment is the target height minus h.
void Affine(const double p[9], const Site& s, double t[3]) {
    t[0] = p[0] * s.u + p[1] * s.v + p[6];
    t[1] = p[2] * s.u + p[3] * s.v + p[7];
    t[2] = s.h + p[4] * s.u + p[5] * s.v + p[8];
}

// The braced list evaluates its draws from left to right, so a seed always yields latitude,
// longitude and height in the same sequence. u and v are left at 0.
std::vector<Site> Sites(int n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> lat(46.8, 47.2), lon(7.3, 7.7), h(400, 900);
    std::vector<Site> s;
    for (int i = 0; i < n; ++i) s.push_back({lat(rng) * M_PI / 180, lon(rng) * M_PI / 180, h(rng)});
    return s;
}

// A determination whose converter holds kind 6 with the WGS84 ellipsoid.
struct Kind6 {
    CVT::DeterminationImplC d;
    Kind6() { d.InitKind6(nullptr); }
};

TEST(CvtAffineCol, PureAffineDataAreRecovered) {
    std::vector<Site> sites = Sites(8, 1);
    double phi0, lam0;
    PlanePoints(sites, phi0, lam0);
    CVT::ControlPointPairSetImplC pairs;
    for (auto& s : sites) {
        double t[3];
        Affine(kCoeff, s, t);
        pairs.Add(Pair(3, s, t));
    }
    Kind6 k;
    CVT::AffineCol3dTrfParamImplC r;
    double sd[9], var;
    k.d.DetermineKind6(pairs, r, sd, &var);
    EXPECT_EQ(r.GetObservationCount(), 24);
    EXPECT_EQ(r.GetPositionObservationCount(), 16);
    EXPECT_NEAR(r.GetOriginLatitude(), phi0, 1e-15);
    const double got[9] = {r.GetA11(), r.GetA12(), r.GetA21(), r.GetA22(), r.GetA31(),
                           r.GetA32(), r.GetTranslationX(), r.GetTranslationY(), r.GetTranslationZ()};
    // The max makes the tolerance relative for large values and absolute for small ones: the
    // translation 600000 may be off by 6e-4, the slope 1e-5 by 1e-9.
    for (int i = 0; i < 9; ++i) EXPECT_LT(std::fabs(got[i] - kCoeff[i]) / std::max(1.0, std::fabs(kCoeff[i])), 1e-9) << i;
    // 24 observations less 9 unknowns leave a redundancy of 15, so this variance comes from real
    // residuals, which vanish because the targets are exactly affine.
    EXPECT_NEAR(var, 0, 1e-12);
    for (uint32_t i = 0; i < pairs.Size(); ++i) {
        EXPECT_NEAR(pairs.At(i).Residuals().m_dX, 0, 1e-6);
        EXPECT_NEAR(pairs.At(i).Residuals().m_dZ, 0, 1e-6);
    }
    EXPECT_EQ(k.d.GetConverter().GetKind(), 6u);
}

TEST(CvtAffineCol, NoisyDataAgreeWithWhitenedLeastSquares) {
    std::vector<Site> sites = Sites(7, 2);
    double phi0, lam0;
    PlanePoints(sites, phi0, lam0);
    std::mt19937_64 rng(5);
    std::normal_distribution<double> noise(0, 0.03);
    CVT::ControlPointPairSetImplC pairs;
    std::vector<std::array<double, 3>> targets;
    for (auto& s : sites) {
        double t[3];
        Affine(kCoeff, s, t);
        for (double& x : t) x += noise(rng);
        targets.push_back({t[0], t[1], t[2]});
        // Cofactors above the signal variance keep C positive definite for the whitening.
        pairs.Add(Pair(3, s, t, u"C", kGrid, 5.0f));
    }
    Kind6 k;
    CVT::AffineCol3dTrfParamImplC r;
    double sd[9], var;
    k.d.DetermineKind6(pairs, r, sd, &var);

    // The same covariance from the record's constants; C = L L^T, then QR on L^-1 A, L^-1 l.
    const int n = 21, P = 7;
    // The sigmas and the correlation length are taken from the determined record, so this test
    // checks the adjustment given those constants; the next test checks how the constants
    // themselves arise.
    const double sp2 = r.GetPositionSigma() * r.GetPositionSigma(), sh2 = r.GetHeightSigma() * r.GetHeightSigma();
    const double L2 = r.GetCorrelationLength() * r.GetCorrelationLength();
    std::vector<std::vector<double>> A(n, std::vector<double>(9, 0)), C(n, std::vector<double>(n, 0));
    std::vector<double> l(n), U(n), V(n);
    for (int k2 = 0; k2 < P; ++k2) {
        const Site& s = sites[k2];
        // Observations are grouped by axis, not by site: rows 0 to 6 hold X, 7 to 13 hold Y and 14
        // to 20 hold heights. The block test for the covariance below relies on this layout.
        const int ix = k2, iy = P + k2, ih = 2 * P + k2;
        for (int i : {ix, iy, ih}) U[i] = s.u, V[i] = s.v;
        A[ix][0] = s.u, A[ix][1] = s.v, A[ix][6] = 1, l[ix] = targets[k2][0];
        A[iy][2] = s.u, A[iy][3] = s.v, A[iy][7] = 1, l[iy] = targets[k2][1];
        // The source height moves to the observation side because it enters the model with the
        // fixed factor 1 and is no unknown.
        A[ih][4] = s.u, A[ih][5] = s.v, A[ih][8] = 1, l[ih] = targets[k2][2] - s.h;
        // The diagonal holds the cofactor alone: no signal variance is added, and the 5.0 counts
        // once although Pair gives it to both points. Off the diagonal, close sites approach the
        // signal variance, so the cofactor has to dominate.
        C[ix][ix] = C[iy][iy] = 5.0;
        C[ih][ih] = static_cast<double>(2.25f * 5.0f);
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (i == j) continue;
            const bool pi = i < 2 * P, pj = j < 2 * P;
            // Only observations of the same axis correlate. Rows 2 and 9 are X and Y of the same
            // site at distance 0, yet their covariance stays 0.
            const bool sameBlock = (i < P && j < P) || (i >= P && i < 2 * P && j >= P && j < 2 * P) || (!pi && !pj);
            if (!sameBlock) continue;
            const double d2 = (U[i] - U[j]) * (U[i] - U[j]) + (V[i] - V[j]) * (V[i] - V[j]);
            // Gaussian decay: two sites exactly one correlation length apart keep exp(-1), about
            // 0.37, of the signal variance.
            C[i][j] = (pi ? sp2 : sh2) * std::exp(-d2 / L2);
        }
    std::vector<std::vector<double>> Lc(n, std::vector<double>(n, 0));
    // Row by row, since each entry uses the entries to its left and the rows above. Were C not
    // positive definite, the root would give NaN, which fails the EXPECT_LT comparisons at the
    // end.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            double s = C[i][j];
            for (int k2 = 0; k2 < j; ++k2) s -= Lc[i][k2] * Lc[j][k2];
            Lc[i][j] = i == j ? std::sqrt(s) : s / Lc[j][j];
        }
    // Forward substitution for L y = b on a by-value copy. It must run upwards, as b[i] needs the
    // already solved b[0..i-1]. Applied to the columns of A and to l, it turns the weighted
    // problem into an ordinary one with the same minimiser.
    auto whiten = [&](std::vector<double> b) {
        for (int i = 0; i < n; ++i) {
            for (int k2 = 0; k2 < i; ++k2) b[i] -= Lc[i][k2] * b[k2];
            b[i] /= Lc[i][i];
        }
        return b;
    };
    std::vector<std::vector<double>> WA(n, std::vector<double>(9));
    for (int c = 0; c < 9; ++c) {
        std::vector<double> col(n);
        for (int i = 0; i < n; ++i) col[i] = A[i][c];
        col = whiten(col);
        for (int i = 0; i < n; ++i) WA[i][c] = col[i];
    }
    const std::vector<double> Wl = whiten(l);
    // The whitened system by Householder QR.
    const std::vector<double> x = QrSolve(WA, Wl).x;
    const double got[9] = {r.GetA11(), r.GetA12(), r.GetA21(), r.GetA22(), r.GetA31(),
                           r.GetA32(), r.GetTranslationX(), r.GetTranslationY(), r.GetTranslationZ()};
    for (int i = 0; i < 9; ++i) EXPECT_LT(std::fabs(got[i] - x[i]) / std::max(1.0, std::fabs(x[i])), 1e-8) << i;
    EXPECT_GT(var, 0);
}

TEST(CvtAffineCol, CountsCorrelationLengthAndErrors) {
    double sd[9], var;
    // Three usage-3 pairs: n = 9, m = 6, no redundancy.
    {
        std::vector<Site> sites = Sites(3, 3);
        double phi0, lam0;
        PlanePoints(sites, phi0, lam0);
        CVT::ControlPointPairSetImplC pairs;
        std::mt19937_64 rng(1);
        std::normal_distribution<double> noise(0, 0.05);
        for (auto& s : sites) {
            double t[3];
            Affine(kCoeff, s, t);
            // Disturbing X still gives zero variance: nine observations fix nine unknowns, so the
            // noise is absorbed by the coefficients. The exact comparisons below demand stored
            // zeros, not small rounding remainders.
            t[0] += noise(rng);
            pairs.Add(Pair(3, s, t));
        }
        Kind6 k;
        CVT::AffineCol3dTrfParamImplC r;
        k.d.DetermineKind6(pairs, r, sd, &var);
        EXPECT_EQ(r.GetObservationCount(), 9);
        EXPECT_EQ(r.GetPositionObservationCount(), 6);
        EXPECT_EQ(var, 0.0);
        for (double s : sd) EXPECT_EQ(s, 0.0);
    }
    // Four position pairs: n = 8.
    {
        // Eight observations cannot fix nine unknowns, whatever the targets hold, so zeros are
        // enough here.
        std::vector<Site> sites = Sites(4, 4);
        CVT::ControlPointPairSetImplC pairs;
        for (auto& s : sites) {
            const double t[3] = {0, 0, 0};
            pairs.Add(Pair(1, s, t));
        }
        Kind6 k;
        CVT::AffineCol3dTrfParamImplC r;
        const CVT::ErrorC e = Caught([&] { k.d.DetermineKind6(pairs, r, sd, &var); });
        EXPECT_EQ(e.GetId(), 51u);
        EXPECT_STREQ(e.what(), "not enough observations -> no determination possible");
    }
    // Two position pairs 1,000 m apart and a third 3,000 m from both (targets as stored):
    // classes of width 2,000 / 2.8 from 1,000 - w / 10, the median at start + 2 w.
    {
        const double a = 1000, b = std::sqrt(3000.0 * 3000 - 500 * 500);
        const double tgt[3][3] = {{200000, 600000, 500}, {200000, 601000, 500}, {200000 + b, 600500, 500}};
        std::vector<Site> sites = Sites(3, 6);
        CVT::ControlPointPairSetImplC pairs;
        for (int i = 0; i < 3; ++i) pairs.Add(Pair(3, sites[i], tgt[i]));
        Kind6 k;
        CVT::AffineCol3dTrfParamImplC r;
        k.d.DetermineKind6(pairs, r, sd, &var);
        // Three classes must span the range plus a tenth of a class at each end: 3 w = 2000 + 0.2
        // w, so w is about 714.29 and the first class starts at about 928.57.
        const double w = (3000 - a) / (3 - 0.2), median = a - 0.1 * w + 2 * w;
        // The plane distances of these random sites decide the classes: recompute them.
        std::vector<Site> s2 = sites;
        double phi0, lam0;
        PlanePoints(s2, phi0, lam0);
        std::vector<int> count(3, 0);
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j) {
                // The class limits come from the target distances, but the counts come from the
                // plane distances of the sites. Values outside the limits are clamped: 20,000 m
                // gives x of about 26.7 and lands in the last class.
                const double d = std::hypot(s2[i].u - s2[j].u, s2[i].v - s2[j].v), x = (d - (a - 0.1 * w)) / w;
                ++count[x < 0 ? 0 : std::min(2, static_cast<int>(x))];
            }
        // Adds up classes until more than one of the three couples is covered; i then stands one
        // past the median class. The counts sum to 3, so the loop ends.
        int c = 0, i = 0;
        while (1 >= c) c += count[i++];
        // Interpolates back from the upper edge of the median class. With counts 0, 0, 3 this is
        // start + 3 w - (2/3) w, about 2595.24, and a correlation length of about 3892.86.
        const double want = a - 0.1 * w + i * w - ((c - 1.0) / count[i - 1]) * w;
        EXPECT_NEAR(r.GetCorrelationLength(), 1.5 * want, 1e-9);
        (void)median;
        const double s = r.GetCorrelationLength() / 10000;
        EXPECT_NEAR(r.GetPositionSigma(), 3 * 0.029 * s * s, 1e-15);
        EXPECT_NEAR(r.GetHeightSigma(), 0.036 * s * s * s + 0.034 * s * s, 1e-15);
    }
    // The worked numbers: a median of 10,000 m, from three position pairs on an equilateral
    // triangle of 10,000 m (all couples equal: the class width is 0 and the median is that
    // distance).
    {
        std::vector<Site> sites = Sites(3, 7);
        const double t0[3] = {200000, 600000, 500}, t1[3] = {210000, 600000, 500},
                     t2[3] = {205000, 600000 + 5000 * std::sqrt(3.0), 500};
        CVT::ControlPointPairSetImplC pairs;
        pairs.Add(Pair(3, sites[0], t0));
        pairs.Add(Pair(3, sites[1], t1));
        pairs.Add(Pair(3, sites[2], t2));
        Kind6 k;
        CVT::AffineCol3dTrfParamImplC r;
        k.d.DetermineKind6(pairs, r, sd, &var);
        EXPECT_NEAR(r.GetCorrelationLength(), 15000, 1e-9);
        // With L = 15000 the scale s is 1.5: 0.087 * 2.25 = 0.19575 for position, and 0.036 *
        // 3.375 + 0.034 * 2.25 = 0.198 for height.
        EXPECT_NEAR(r.GetPositionSigma(), 0.19575, 1e-12);
        EXPECT_NEAR(r.GetHeightSigma(), 0.19800, 1e-12);
    }
    // Two position pairs (and heights for the count): one couple, class width 0, so the median
    // is its distance and L is finite; two points then leave the plane coefficients
    // undetermined, which the singular normal equations report with 50.
    {
        std::vector<Site> sites = Sites(5, 12);
        const double t0[3] = {200000, 600000, 500}, t1[3] = {204000, 603000, 500}, th[3] = {0, 0, 500};
        CVT::ControlPointPairSetImplC pairs;
        pairs.Add(Pair(3, sites[0], t0));
        pairs.Add(Pair(3, sites[1], t1));
        // Three heights bring the count to 2 * 3 + 3 = 9, just enough to get past error 51. The
        // zero X and Y of these targets must not form couples.
        for (int i = 2; i < 5; ++i) pairs.Add(Pair(2, sites[i], th));
        Kind6 k;
        CVT::AffineCol3dTrfParamImplC r;
        const CVT::ErrorC e = Caught([&] { k.d.DetermineKind6(pairs, r, sd, &var); });
        EXPECT_EQ(e.GetId(), 50u);
        // The offsets 4000 and 3000 make the couple 5000 m long. Reading r after the throw
        // requires the correlation length to be stored before the equations are solved.
        EXPECT_EQ(r.GetCorrelationLength(), 1.5 * 5000);
    }
    // Fewer than two position pairs with enough observations from heights: 51.
    {
        std::vector<Site> sites = Sites(7, 8);
        const double t[3] = {200000, 600000, 500};
        CVT::ControlPointPairSetImplC pairs;
        pairs.Add(Pair(3, sites[0], t));
        // Three observations plus six heights reach the required nine, so the error here comes
        // from the single position pair, which forms no couple.
        for (int i = 1; i < 7; ++i) pairs.Add(Pair(2, sites[i], t));
        Kind6 k;
        CVT::AffineCol3dTrfParamImplC r;
        EXPECT_EQ(Caught([&] { k.d.DetermineKind6(pairs, r, sd, &var); }).GetId(), 51u);
    }
    // A target outside the projection: 52 with the point's id as the whole message.
    {
        std::vector<Site> sites = Sites(3, 9);
        double phi0, lam0;
        PlanePoints(sites, phi0, lam0);
        CVT::ControlPointPairSetImplC pairs;
        for (int i = 0; i < 3; ++i) {
            double t[3];
            Affine(kCoeff, sites[i], t);
            if (i == 2) {
                // This target is latitude and longitude in its own system, so it has to be
                // projected before it can serve as an observation. The converter is therefore
                // filled from a full transformation set instead of through Kind6.
                const double far[3] = {46 * M_PI / 180, 38 * M_PI / 180, 500};
                pairs.Add(Pair(3, sites[i], far, u"FAR-1", CrsT(2, 1, 1)));
            } else {
                pairs.Add(Pair(3, sites[i], t));
            }
        }
        CVT::DeterminationImplC d;
        d.GetConverter().SetTransformationSet(SwissLikeSet(6));
        CVT::AffineCol3dTrfParamImplC r;
        const CVT::ErrorC e = Caught([&] { d.DetermineAffineCol3d(pairs, r, sd, &var); });
        EXPECT_EQ(e.GetId(), 52u);
        EXPECT_STREQ(e.what(), "FAR-1");
    }
}

TEST(CvtAffineCol, KindFiveKeepsTheHelmertPositionResiduals) {
    std::vector<Site> sites = Sites(5, 10);
    const CVT::TransformationSetImplC set = SwissLikeSet(5);
    CVT::DeterminationImplC d;
    d.InitKind5(set.GetEllipsoid(), set.GetProjection(), set.GetTransformation1(), nullptr);
    // Targets: the sources' local grid positions, disturbed.
    CVT::ControlPointPairSetImplC pairs;
    std::mt19937_64 rng(4);
    std::normal_distribution<double> noise(0, 0.05);
    for (auto& s : sites) {
        ODM::PositionC p = Position(kWgs, s.lat, s.lon, s.h), g;
        d.GetConverter().ConvertToLocalGrid(p, &g);
        const double t[3] = {g.m_oPoint.m_dX + noise(rng), g.m_oPoint.m_dY + noise(rng), g.m_oPoint.m_dZ + noise(rng)};
        pairs.Add(Pair(3, s, t));
    }
    // Copied before either determination runs, because both write residuals into the set they are
    // given; each then starts from identical pairs.
    CVT::ControlPointPairSetImplC helmertOnly = pairs;
    CVT::Helmert2dTrfParamImplC h, h2;
    CVT::AffineCol3dTrfParamImplC a;
    double psd[4], pvar, asd[9], avar;
    d.DetermineHelmert2d(helmertOnly, h2, psd, &pvar);
    d.DetermineKind5(pairs, h, a, psd, &pvar, asd, &avar);
    for (uint32_t i = 0; i < pairs.Size(); ++i) {
        // Exact equality is intended: the collocation step must leave the X and Y residuals of the
        // Helmert step untouched and change only the height residual.
        EXPECT_EQ(pairs.At(i).Residuals().m_dX, helmertOnly.At(i).Residuals().m_dX);
        EXPECT_EQ(pairs.At(i).Residuals().m_dY, helmertOnly.At(i).Residuals().m_dY);
        EXPECT_NE(pairs.At(i).Residuals().m_dZ, helmertOnly.At(i).Residuals().m_dZ);
    }
    CVT::DeterminationImplC empty;
    // Without InitKind5 the determination must refuse with 50, even though the same pairs have
    // just been solved by the initialised one.
    EXPECT_EQ(Caught([&] { empty.DetermineKind5(pairs, h, a, psd, &pvar, asd, &avar); }).GetId(), 50u);
}

}  // namespace
