// Parameter determination: the 2D Helmert cases, the height plane and the 2D affine fit on
// generated data (exact recovery) and on noisy data against an independent least-squares
// solve (Householder QR), the edge cases of each estimator, and the entry methods.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ConverterFixtures.h"
#include "LeastSquaresOracle.h"
#include "CvtTestSupport.h"
#include "determination/CVT_Determination.h"

namespace {

using namespace cvttest;
using cvttest::Caught;
using cvttest::Detail;

// The third argument is the height kind. The undulation test below pairs 1 with ellipsoidal and 2
// with orthometric heights, so points built on this system carry orthometric ones. A first
// argument of 3 goes with grid metres, while 2 goes with latitude and longitude in radians.
const CrsT kGrid(3, 1, 2);

// Relative error for large values, absolute error once the expected value is below 1. With a bound
// of 1e-9, a translation of 500000 may be off by 5e-4, while an angle of 0.003 must agree to 1e-9
// radians. The floor of 1 also avoids a division by zero when the expected value is 0.
double Rel(double got, double want) { return std::fabs(got - want) / std::max(1.0, std::fabs(want)); }

// Usage is a bit mask: 1 takes part in the position fit, 2 in the height fit, 3 in both and 0 in
// neither. The residuals start at 7 in all three components, so a later 7 proves that an estimator
// did not write that component.
CVT::ControlPointPairImplC GridPair(uint32_t usage, const double s[3], const double t[3], const char16_t* id = u"P") {
    const CVT::TransformationControlPointImplC src(id, 50, kGrid, ODM::CoordinatePointC(s[0], s[1], s[2]),
                                                   ODM::CoordinateQualityC());
    const CVT::TransformationControlPointImplC dst(id, 50, kGrid, ODM::CoordinatePointC(t[0], t[1], t[2]),
                                                   ODM::CoordinateQualityC());
    return CVT::ControlPointPairImplC(usage, src, dst, ODM::CoordinatePointC(7, 7, 7));
}

// The Helmert 2D model of the transformer about centre (cx, cy).
void Helmert(double tx, double ty, double angle, double m, double cx, double cy, const double in[3], double out[3]) {
    // With p = m cos(angle) and q = m sin(angle) the model is linear in (tx, ty, p, q), which the
    // QR comparison below relies on. At the centre the differences vanish and the result is the
    // centre plus (tx, ty). The translation is therefore the shift of the centre, not of the
    // coordinate origin, and it changes with the choice of centre.
    const double p = m * std::cos(angle), q = m * std::sin(angle);
    out[0] = tx + cx + p * (in[0] - cx) - q * (in[1] - cy);
    out[1] = ty + cy + q * (in[0] - cx) + p * (in[1] - cy);
    out[2] = in[2];
}

// Random source points in a 20 km square about (200000, 600000). The seed is fixed, so repeated
// runs see the same points and the tolerances stay meaningful. The braces in the loop guarantee
// the draw order x, y, z; a plain function call would leave that order open.
struct Cloud {
    std::vector<std::array<double, 3>> src;
    explicit Cloud(int n, unsigned seed = 7) {
        std::mt19937_64 rng(seed);
        std::uniform_real_distribution<double> x(190000, 210000), y(590000, 610000), z(300, 900);
        for (int i = 0; i < n; ++i) src.push_back({x(rng), y(rng), z(rng)});
    }
};

// Noise-free targets are generated from known parameters, so the fit must return those parameters
// with zero variance and zero residuals, whichever subset is held fixed.
TEST(CvtDetermination, Helmert2dCasesRecoverTheirParameters) {
    const Cloud cloud(6);
    double mx = 0, my = 0;
    // The estimator rotates about the centroid of the source points. The targets have to be
    // generated about the same point, otherwise the recovered translations would differ from tx
    // and ty even for a perfect fit.
    for (auto& s : cloud.src) mx += s[0] / 6, my += s[1] / 6;
    const struct {
        const char* name;
        // Mask of held parameters: 1 translation x, 2 translation y, 4 angle, 8 scale. For example
        // 12 = 4 + 8 leaves the two translations free, and 11 = 1 + 2 + 8 leaves the angle alone.
        int32_t fixed;
        double tx, ty, angle, m;
    } cases[] = {
        {"A: all free", 0, 12.5, -40.25, 0.003, 1.00002},
        {"B: scale fixed", 8, 12.5, -40.25, 0.003, 1.00002},
        {"C: angle fixed", 4, 12.5, -40.25, 0.003, 1.00002},
        {"D: angle and scale fixed", 12, 12.5, -40.25, 0.003, 1.00002},
        {"B with translations fixed far from 0", 11, 500000, 0, 0.2, 0.9999},
        {"A with translation x fixed", 1, 3, 4, -0.01, 1.1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        CVT::ControlPointPairSetImplC pairs;
        for (auto& s : cloud.src) {
            double t[3];
            Helmert(k.tx, k.ty, k.angle, k.m, mx, my, s.data(), t);
            // The case with mask 11 uses pairs of usage 3, which must enter the position fit just
            // like usage 1. The count of position pairs is therefore six in every case.
            pairs.Add(GridPair(k.fixed == 11 ? 3 : 1, s.data(), t));
        }
        // The target is an unrelated cloud point, so letting this pair into the fit would visibly
        // spoil the recovered parameters. It sits at index 6, behind the six real pairs.
        pairs.Add(GridPair(2, cloud.src[0].data(), cloud.src[1].data()));  // a height pair takes no part
        CVT::Helmert2dTrfParamImplC r;
        r.SetFixedParameters(k.fixed);
        // A held parameter is an input: its value has to be in the record before the call, because
        // the estimator solves for the remaining ones around it.
        if (k.fixed & 1) r.SetTranslationX(k.tx);
        if (k.fixed & 2) r.SetTranslationY(k.ty);
        if (k.fixed & 4) r.SetRotationAngle(k.angle);
        if (k.fixed & 8) r.SetScaleFactor(k.m);
        CVT::DeterminationImplC d;
        // The variance starts at -1 so that an estimator that never writes it fails the check
        // against 0.
        double sd[4], var = -1;
        d.DetermineHelmert2d(pairs, r, sd, &var);
        EXPECT_LT(Rel(r.GetTranslationX(), k.tx), 1e-9);
        EXPECT_LT(Rel(r.GetTranslationY(), k.ty), 1e-9);
        EXPECT_LT(Rel(r.GetRotationAngle(), k.angle), 1e-9);
        EXPECT_LT(Rel(r.GetScaleFactor(), k.m), 1e-9);
        EXPECT_EQ(r.GetNoRotationCenter(), 2);
        EXPECT_NEAR(r.GetRotationCenterX(), mx, 1e-6);
        EXPECT_NEAR(var, 0, 1e-12);
        EXPECT_EQ(d.GetPositionPairs(), k.fixed == 11 ? 6u : 6u);
        for (uint32_t i = 0; i < 6; ++i) {
            EXPECT_NEAR(pairs.At(i).Residuals().m_dX, 0, 1e-6);
            EXPECT_EQ(pairs.At(i).Residuals().m_dZ, 7.0);  // z kept
        }
        EXPECT_EQ(pairs.At(6).Residuals().m_dX, 7.0);  // the height pair untouched
    }
}

// With noise there is no exact answer to compare with, so an independent QR solution of the same
// least-squares problem supplies the expected parameters, standard deviations and residuals.
TEST(CvtDetermination, Helmert2dWithNoiseAgreesWithQr) {
    const Cloud cloud(12, 9);
    std::mt19937_64 rng(23);
    std::normal_distribution<double> noise(0, 0.02);
    double mx = 0, my = 0;
    for (auto& s : cloud.src) mx += s[0] / 12, my += s[1] / 12;
    std::vector<std::array<double, 3>> tgt;
    for (auto& s : cloud.src) {
        double t[3];
        Helmert(100, 200, 0.01, 1.00001, mx, my, s.data(), t);
        tgt.push_back({t[0] + noise(rng), t[1] + noise(rng), t[2]});
    }
    CVT::ControlPointPairSetImplC pairs;
    for (size_t i = 0; i < cloud.src.size(); ++i) pairs.Add(GridPair(1, cloud.src[i].data(), tgt[i].data()));

    // Case A: linear in (tx, ty, a, b) on reduced coordinates.
    std::vector<std::vector<double>> A;
    std::vector<double> b;
    for (size_t i = 0; i < cloud.src.size(); ++i) {
        const double X = cloud.src[i][0] - mx, Y = cloud.src[i][1] - my;
        // Unknowns in order tx, ty, a = m cos(angle), b = m sin(angle). The x row reads tx + a X -
        // b Y and the y row ty + b X + a Y. Subtracting the source centroid from the targets as
        // well makes tx and ty the shift of the centre, as in the estimator's record.
        A.push_back({1, 0, X, -Y});
        b.push_back(tgt[i][0] - mx);
        A.push_back({0, 1, Y, X});
        b.push_back(tgt[i][1] - my);
    }
    const QrSolution q = QrSolve(A, b);
    CVT::Helmert2dTrfParamImplC r;
    CVT::DeterminationImplC d;
    double sd[4], var;
    d.DetermineHelmert2d(pairs, r, sd, &var);
    EXPECT_LT(Rel(r.GetTranslationX(), q.x[0]), 1e-8);
    EXPECT_LT(Rel(r.GetTranslationY(), q.x[1]), 1e-8);
    // The linear unknowns are turned back into the record's form: the angle is atan2(b, a) and the
    // scale is the length of (a, b).
    EXPECT_LT(Rel(r.GetRotationAngle(), std::atan2(q.x[3], q.x[2])), 1e-8);
    EXPECT_LT(Rel(r.GetScaleFactor(), std::hypot(q.x[2], q.x[3])), 1e-8);
    double vv = 0;
    for (double v : q.v) vv += v * v;
    // Twelve pairs give 24 observations; less 4 unknowns, that leaves 20 degrees of freedom.
    const double variance = vv / (24 - 4);
    EXPECT_LT(Rel(var, variance), 1e-8);
    // The standard deviation is the square root of the unknown's cofactor times the variance. Both
    // sides must use the same degrees of freedom or this drifts even when the parameters agree.
    EXPECT_LT(Rel(sd[0], std::sqrt(q.q[0] * variance)), 1e-8);
    EXPECT_LT(Rel(sd[1], std::sqrt(q.q[1] * variance)), 1e-8);
    // The QR rows alternate x and y for each pair, so the x residual of pair i is at 2 * i. The
    // comparison also pins the sign convention of the stored residuals.
    for (size_t i = 0; i < cloud.src.size(); ++i) EXPECT_NEAR(pairs.At(i).Residuals().m_dX, q.v[2 * i], 1e-8);

    // Case B: the least-squares angle at a held scale, in closed form (centred data).
    double sxy = 0, sxx = 0;
    for (size_t i = 0; i < cloud.src.size(); ++i) {
        const double X = cloud.src[i][0] - mx, Y = cloud.src[i][1] - my;
        // Starting from minus the source centroid and adding the target mean gives the shift
        // between the two centroids. Subtracting it below leaves Lx and Ly as target coordinates
        // about their own centroid.
        double lx = -mx, ly = -my;
        for (auto& t : tgt) lx += t[0] / 12, ly += t[1] / 12;
        const double Lx = tgt[i][0] - mx - (lx), Ly = tgt[i][1] - my - (ly);
        // Sums of cross and dot products of the centred vectors. Their atan2 is the best angle for
        // any positive held scale, since the scale only multiplies the quantity being maximised.
        sxy += X * Ly - Y * Lx;
        sxx += X * Lx + Y * Ly;
    }
    CVT::Helmert2dTrfParamImplC rb;
    rb.SetFixedParameters(8);
    rb.SetScaleFactor(1.00001);
    d.DetermineHelmert2d(pairs, rb, sd, &var);
    EXPECT_LT(Rel(rb.GetRotationAngle(), std::atan2(sxy, sxx)), 1e-8);
    // A held parameter reports a standard deviation of exactly 0, while the free angle next to it
    // gets a real one.
    EXPECT_EQ(sd[3], 0.0);
    EXPECT_GT(sd[2], 0.0);
}

// One determination object serves most of the blocks, so this also shows that a thrown error does
// not prevent the next fit from working.
TEST(CvtDetermination, Helmert2dEdgeCases) {
    const double a[3] = {200000, 600000, 0}, b[3] = {200100, 600000, 0}, c[3] = {200000, 600100, 0};
    CVT::DeterminationImplC d;
    double sd[4], var;
    // One pair: 2 observations, 4 unknowns.
    {
        CVT::ControlPointPairSetImplC one;
        one.Add(GridPair(1, a, a));
        CVT::Helmert2dTrfParamImplC r;
        const CVT::ErrorC e = Caught([&] { d.DetermineHelmert2d(one, r, sd, &var); });
        EXPECT_EQ(e.GetId(), 51u);
        EXPECT_STREQ(e.what(), "not enough observations -> no determination possible");
    }
    // Two pairs fit exactly; 90 degrees about the centroid with a shift of (100, 200).
    {
        // Centroid of a and b. Point a lies 50 west of it in the first coordinate, at (-50, 0);
        // turned by 90 degrees that becomes (0, -50), and with the shift the target is (200150,
        // 600150). Point b goes to (200150, 600250).
        const double mx = 200050, my = 600000;
        double ta[3], tb[3];
        Helmert(100, 200, M_PI / 2, 1, mx, my, a, ta);
        Helmert(100, 200, M_PI / 2, 1, mx, my, b, tb);
        CVT::ControlPointPairSetImplC two;
        two.Add(GridPair(1, a, ta));
        two.Add(GridPair(1, b, tb));
        CVT::Helmert2dTrfParamImplC r;
        d.DetermineHelmert2d(two, r, sd, &var);
        EXPECT_NEAR(r.GetRotationAngle(), M_PI / 2, 1e-12);
        EXPECT_NEAR(r.GetScaleFactor(), 1, 1e-12);
        EXPECT_NEAR(r.GetTranslationX(), 100, 1e-8);
        EXPECT_NEAR(r.GetTranslationY(), 200, 1e-8);
        // Four observations for four unknowns leave no redundancy, so the variance is exactly 0
        // rather than a rounding residue divided by zero.
        EXPECT_EQ(var, 0.0);
        EXPECT_EQ(r.GetNoRotationCenter(), 2);
        EXPECT_EQ(r.GetRotationCenterX(), mx);
    }
    // All fixed: 50 before any pair is read (an empty set would give 51).
    {
        CVT::ControlPointPairSetImplC none;
        CVT::Helmert2dTrfParamImplC r;
        r.SetFixedParameters(15);
        EXPECT_STREQ(Caught([&] { d.DetermineHelmert2d(none, r, sd, &var); }).what(),
                     "A severe determination failure has occured. all parameres fixed -> no determination possible");
    }
    // Data no rotation can reach within ten iterations: the leading blank is kept.
    {
        CVT::ControlPointPairSetImplC far;
        const double ta[3] = {200000, 600000, 0}, tb[3] = {-1e9, 4e9, 0}, tc[3] = {7e8, -3e9, 0};
        far.Add(GridPair(1, a, ta));
        far.Add(GridPair(1, b, tb));
        far.Add(GridPair(1, c, tc));
        CVT::Helmert2dTrfParamImplC r;
        r.SetFixedParameters(8);
        // At this held scale the 100 m source triangle shrinks to a tenth of a millimetre, while
        // the targets lie millions of kilometres apart in coordinate terms. The angle iteration
        // does not settle, and the call must end with an error instead of returning its last step.
        r.SetScaleFactor(1e-6);
        const CVT::ErrorC e = Caught([&] { d.DetermineHelmert2d(far, r, sd, &var); });
        EXPECT_EQ(e.GetId(), 50u);
        EXPECT_EQ(Detail(e), " 10 iterations reached -> no determination possible");
    }
    // Height pairs only: 51. Usage 0 counts nowhere.
    {
        CVT::ControlPointPairSetImplC heights;
        heights.Add(GridPair(2, a, a));
        heights.Add(GridPair(0, b, b));
        CVT::Helmert2dTrfParamImplC r;
        EXPECT_EQ(Caught([&] { d.DetermineHelmert2d(heights, r, sd, &var); }).GetId(), 51u);
        // The pair counters are filled before the check for enough observations, so they can be
        // read after the failure.
        EXPECT_EQ(d.GetHeightPairs(), 1u);
        EXPECT_EQ(d.GetBothPairs() + d.GetPositionPairs(), 0u);
    }
    // A source outside the projection: 53 with the point's id as wide text.
    {
        CVT::DeterminationImplC withSet;
        const CVT::TransformationSetImplC set = SwissLikeSet(4);
        withSet.InitKind4(set.GetEllipsoid(), set.GetProjection(), set.GetTransformation1(), nullptr);
        CVT::ControlPointPairSetImplC outside;
        // The source is geodetic in radians, about 45.8 degrees north and 40.1 degrees east. It
        // has to go through the installed projection before the fit can use it, and that
        // conversion is what fails.
        const CVT::TransformationControlPointImplC src(u"FAR-EAST-17", 50, CrsT(2, 1, 1),
                                                       ODM::CoordinatePointC(0.8, 0.7, 0), ODM::CoordinateQualityC());
        outside.Add(CVT::ControlPointPairImplC(1, src, src, ODM::CoordinatePointC()));
        CVT::Helmert2dTrfParamImplC r;
        const CVT::ErrorC e = Caught([&] { withSet.DetermineHelmert2d(outside, r, sd, &var); });
        EXPECT_EQ(e.GetId(), 53u);
        // The narrow text stays empty; a caller that wants to name the offending point must read
        // the wide text.
        EXPECT_STREQ(e.what(), "");
        EXPECT_EQ(std::u16string(e.GetWideText()), u"FAR-EAST-17");
    }
}

TEST(CvtDetermination, HeightPlane) {
    CVT::DeterminationImplC d;
    double sd[3], var;
    const Cloud cloud(7, 5);
    // An exact plane: slopes recovered, residuals 0; a position pair changes nothing.
    {
        CVT::ControlPointPairSetImplC pairs;
        for (auto& s : cloud.src) {
            // The height difference is a plane about (200000, 600000). A point 1000 farther along
            // x gets 1.25 + 0.02 = 1.27.
            const double t[3] = {s[0], s[1], s[2] + 1.25 + 2e-5 * (s[0] - 200000) - 3e-5 * (s[1] - 600000)};
            pairs.Add(GridPair(2, s.data(), t));
        }
        pairs.Add(GridPair(1, cloud.src[0].data(), cloud.src[1].data()));
        CVT::Approx1dTrfParamImplC r;
        d.DetermineApprox1d(pairs, r, sd, &var);
        EXPECT_LT(Rel(r.GetSlopeX(), 2e-5), 1e-9);
        EXPECT_LT(Rel(r.GetSlopeY(), -3e-5), 1e-9);
        // The slopes do not depend on the reference point but the shift does. The expected shift
        // is therefore the generating plane evaluated at the origin the estimator chose.
        const double shiftAtOrigin = 1.25 + 2e-5 * (r.GetOriginX() - 200000) - 3e-5 * (r.GetOriginY() - 600000);
        EXPECT_LT(Rel(r.GetHeightShift(), shiftAtOrigin), 1e-9);
        EXPECT_NEAR(var, 0, 1e-18);
        for (uint32_t i = 0; i < 7; ++i) EXPECT_NEAR(pairs.At(i).Residuals().m_dZ, 0, 1e-9);
        EXPECT_EQ(pairs.At(7).Residuals().m_dZ, 7.0);
    }
    // With noise and a fixed slope, against QR on the reduced observations.
    {
        std::mt19937_64 rng(3);
        std::normal_distribution<double> noise(0, 0.01);
        CVT::ControlPointPairSetImplC pairs;
        double mx = 0, my = 0;
        for (auto& s : cloud.src) mx += s[0] / 7, my += s[1] / 7;
        std::vector<std::vector<double>> A;
        std::vector<double> b;
        for (auto& s : cloud.src) {
            const double dz = 2 + 1e-4 * (s[1] - 600000) + noise(rng);
            const double t[3] = {s[0], s[1], s[2] + dz};
            pairs.Add(GridPair(3, s.data(), t));
            A.push_back({s[1] - my, 1});
            // The held slope contributes a known amount, which moves to the observation side and
            // leaves slope y and the shift as unknowns. The data has no slope in x, so the held
            // 0.001 shows up as misfit in the residuals and the variance, on both sides of the
            // comparison.
            b.push_back(dz - 0.001 * (s[0] - mx));
        }
        CVT::Approx1dTrfParamImplC r;
        r.SetFixedParameters(1);
        r.SetSlopeX(0.001);
        d.DetermineApprox1d(pairs, r, sd, &var);
        const QrSolution q = QrSolve(A, b);
        EXPECT_EQ(r.GetSlopeX(), 0.001);
        EXPECT_LT(Rel(r.GetSlopeY(), q.x[0]), 1e-8);
        EXPECT_LT(Rel(r.GetHeightShift(), q.x[1]), 1e-8);
        double vv = 0;
        for (double v : q.v) vv += v * v;
        // Seven height pairs less two free parameters leave 5 degrees of freedom.
        EXPECT_LT(Rel(var, vv / 5), 1e-8);
        EXPECT_EQ(sd[0], 0.0);
        EXPECT_LT(Rel(sd[1], std::sqrt(q.q[0] * vv / 5)), 1e-8);
    }
    // One and two height pairs; all fixed; none.
    const double s1[3] = {200000, 600000, 400}, t1[3] = {200000, 600000, 401.5};
    const double s2[3] = {200100, 600000, 400}, t2a[3] = {200000, 600000, 401}, t2b[3] = {200100, 600000, 402};
    {
        CVT::ControlPointPairSetImplC one;
        one.Add(GridPair(2, s1, t1));
        CVT::Approx1dTrfParamImplC r;
        d.DetermineApprox1d(one, r, sd, &var);
        // A single pair fixes just the shift, 401.5 - 400 = 1.5, with the origin at that point.
        // The residuals are not written on this path.
        EXPECT_EQ(r.GetHeightShift(), 1.5);
        EXPECT_EQ(r.GetOriginX(), 200000.0);
        EXPECT_EQ(var, 0.0);
        EXPECT_EQ(one.At(0).Residuals().m_dZ, 7.0);  // untouched
    }
    {
        CVT::ControlPointPairSetImplC two;
        two.Add(GridPair(2, s1, t2a));
        two.Add(GridPair(2, s2, t2b));
        CVT::Approx1dTrfParamImplC r;
        r.SetFixedParameters(3);  // not consulted for two points
        d.DetermineApprox1d(two, r, sd, &var);
        // The differences are 1 and 2, so the shift is their mean, 1.5, and the residuals, mean
        // minus observed, are 0.5 and -0.5. Their squares sum to 0.5 over one degree of freedom,
        // which is the variance. The standard deviation of the mean is sqrt(0.5 / 2) = 0.5.
        EXPECT_EQ(r.GetHeightShift(), 1.5);
        EXPECT_EQ(var, 0.5);
        EXPECT_EQ(sd[0], 0.0);
        EXPECT_EQ(sd[1], 0.0);
        EXPECT_EQ(sd[2], 0.5);
        EXPECT_EQ(two.At(0).Residuals().m_dZ, 0.5);
        EXPECT_EQ(two.At(1).Residuals().m_dZ, -0.5);
    }
    {
        CVT::ControlPointPairSetImplC one;
        one.Add(GridPair(2, s1, t1));
        CVT::Approx1dTrfParamImplC r;
        // Mask 7 holds both slopes and the shift. The refusal must come before the single-pair
        // shortcut, which would otherwise overwrite the held shift.
        r.SetFixedParameters(7);
        EXPECT_EQ(Caught([&] { d.DetermineApprox1d(one, r, sd, &var); }).GetId(), 50u);
        CVT::ControlPointPairSetImplC none;
        none.Add(GridPair(1, s1, t1));
        CVT::Approx1dTrfParamImplC free;
        EXPECT_EQ(Caught([&] { d.DetermineApprox1d(none, free, sd, &var); }).GetId(), 51u);
    }
}

TEST(CvtDetermination, HeightsTakeTheSourceUndulationWhenTheFieldFileSaysSo) {
    // A geoid grid whose flags byte has bit value 8: the target height is brought to the
    // record's kind with the undulation at the source point's WGS84 position.
    struct Flagged : FakeGeoidC {
        uint8_t GetFlags() const override { return 8; }
    };
    // The factory is set before InitKind4, after which the converter is expected to hold a grid.
    CVT::SetGeoidGridFactory([](const CVT::GeoidModelImplC&) -> CVT::GeoidGridI* { return new Flagged; });
    const CVT::TransformationSetImplC set = SwissLikeSet(4);
    CVT::GeoidModelImplC geoid(u"G", "g.bin", 2, 0);
    CVT::DeterminationImplC d;
    d.InitKind4(set.GetEllipsoid(), set.GetProjection(), set.GetTransformation1(), &geoid);
    ASSERT_NE(d.GetConverter().GetGeoidGrid(), nullptr);
    const double s[3] = {200000, 600000, 400};
    ODM::PositionC geo;
    d.GetConverter().ConvertToWgs84Geodetic(Position(kGrid, s[0], s[1], s[2]), &geo);
    const double N = FakeGeoidC::Undulation(geo.m_oPoint.m_dX, geo.m_oPoint.m_dY);
    double sd[3], var;
    for (int32_t kind : {2, 1}) {
        SCOPED_TRACE(kind);
        // Orthometric wanted from an ellipsoidal target, and the other way round.
        const CrsT targetCrs(3, 1, kind == 2 ? 1 : 2);
        // Ellipsoidal height is orthometric height plus undulation. For kind 2 the target 401.5 +
        // N is reduced by N, for kind 1 the target 401.5 - N is raised by N. Both end at 401.5
        // against a source height of 400, so the shift is 1.5; a wrong sign would be off by 2N.
        const double z = kind == 2 ? 400 + 1.5 + N : 400 + 1.5 - N;
        const CVT::TransformationControlPointImplC src(u"S", 50, kGrid, ODM::CoordinatePointC(s[0], s[1], s[2]),
                                                       ODM::CoordinateQualityC());
        const CVT::TransformationControlPointImplC dst(u"T", 50, targetCrs, ODM::CoordinatePointC(s[0], s[1], z),
                                                       ODM::CoordinateQualityC());
        CVT::ControlPointPairSetImplC one;
        one.Add(CVT::ControlPointPairImplC(2, src, dst, ODM::CoordinatePointC()));
        CVT::Approx1dTrfParamImplC r;
        r.SetHeightKind(kind);
        d.DetermineApprox1d(one, r, sd, &var);
        EXPECT_NEAR(r.GetHeightShift(), 1.5, 1e-4);
    }
    EXPECT_NE(d.GetConverter().GetGeoidModel(), nullptr);  // put back after every point
    // The factory outlives this test, so it is cleared to keep later tests from getting the fake
    // grid.
    CVT::SetGeoidGridFactory(nullptr);
}

TEST(CvtDetermination, Affine2d) {
    CVT::DeterminationImplC d;
    double sd[6], var;
    const Cloud cloud(9, 11);
    const double p[6] = {1000.5, 1.0001, 0.002, -2000.25, -0.0015, 0.9998};  // tx, a11, a12, ty, a21, a22
    // Exact data from the transformer's formula about an origin of its own.
    {
        CVT::ControlPointPairSetImplC pairs;
        // This origin is deliberately not the centroid: the four matrix terms must come out the
        // same about any origin, while the translation has to be carried over to the fitted one.
        const double ox = 199000, oy = 601000;
        for (auto& s : cloud.src) {
            const double dx = s[0] - ox, dy = s[1] - oy;
            const double t[3] = {p[0] + p[1] * dx + p[2] * dy, p[3] + p[4] * dx + p[5] * dy, 0};
            pairs.Add(GridPair(1, s.data(), t));
        }
        CVT::Affine2dTrfParamImplC r;
        d.DetermineAffine2d(pairs, r, sd, &var);
        EXPECT_LT(Rel(r.GetA11(), p[1]), 1e-9);
        EXPECT_LT(Rel(r.GetA12(), p[2]), 1e-9);
        EXPECT_LT(Rel(r.GetA21(), p[4]), 1e-9);
        EXPECT_LT(Rel(r.GetA22(), p[5]), 1e-9);
        // Same model about the fitted origin.
        const double dx = r.GetOriginX() - ox, dy = r.GetOriginY() - oy;
        EXPECT_LT(Rel(r.GetTranslationX(), p[0] + p[1] * dx + p[2] * dy), 1e-9);
        EXPECT_NEAR(var, 0, 1e-12);
    }
    // One pair: a shift; two pairs: a similarity (90 degrees about the centroid).
    {
        const double s[3] = {1000, 2000, 0}, t[3] = {1010, 1990, 0};
        CVT::ControlPointPairSetImplC one;
        one.Add(GridPair(1, s, t));
        CVT::Affine2dTrfParamImplC r;
        d.DetermineAffine2d(one, r, sd, &var);
        // The affine translation is the absolute target position of the origin, so a shift of 10
        // is reported as 1010 at origin 1000. The Helmert record would hold the difference
        // instead.
        EXPECT_EQ(r.GetTranslationX(), 1010.0);
        EXPECT_EQ(r.GetOriginX(), 1000.0);
        EXPECT_EQ(r.GetA11(), 1.0);
        EXPECT_EQ(r.GetA12(), 0.0);
        EXPECT_EQ(var, 0.0);
        EXPECT_EQ(one.At(0).Residuals().m_dX, 7.0);

        // Two pairs give four observations, too few for six free parameters, so a similarity is
        // fitted. About the source centroid (1050, 2000), (50, 0) maps to (0, 50). That fixes a11
        // = 0 and a21 = 1, and the similarity form supplies a12 = -1 and a22 = 0.
        const double s2[3] = {1100, 2000, 0}, u1[3] = {1050, 1950, 0}, u2[3] = {1050, 2050, 0};
        CVT::ControlPointPairSetImplC two;
        two.Add(GridPair(1, s, u1));
        two.Add(GridPair(1, s2, u2));
        d.DetermineAffine2d(two, r, sd, &var);
        EXPECT_NEAR(r.GetA11(), 0, 1e-12);
        EXPECT_NEAR(r.GetA22(), 0, 1e-12);
        EXPECT_NEAR(r.GetA21(), 1, 1e-12);
        EXPECT_NEAR(r.GetA12(), -1, 1e-12);
        EXPECT_NEAR(two.At(0).Residuals().m_dX, 0, 1e-9);
    }
    // Four noisy pairs against QR; variance v^T v / 2.
    {
        std::mt19937_64 rng(1);
        std::normal_distribution<double> noise(0, 0.05);
        CVT::ControlPointPairSetImplC pairs;
        double mx = 0, my = 0;
        for (int i = 0; i < 4; ++i) mx += cloud.src[i][0] / 4, my += cloud.src[i][1] / 4;
        std::vector<std::vector<double>> A;
        std::vector<double> b;
        for (int i = 0; i < 4; ++i) {
            const auto& s = cloud.src[i];
            const double t[3] = {s[0] + 3 + noise(rng), s[1] - 4 + noise(rng), 0};
            pairs.Add(GridPair(1, s.data(), t));
            A.push_back({1, s[0] - mx, s[1] - my, 0, 0, 0});
            // The targets are not reduced by the centroid here, because the affine translation is
            // an absolute coordinate.
            b.push_back(t[0]);
            A.push_back({0, 0, 0, 1, s[0] - mx, s[1] - my});
            b.push_back(t[1]);
        }
        CVT::Affine2dTrfParamImplC r;
        d.DetermineAffine2d(pairs, r, sd, &var);
        const QrSolution q = QrSolve(A, b);
        EXPECT_LT(Rel(r.GetTranslationX(), q.x[0]), 1e-8);
        EXPECT_LT(Rel(r.GetA12(), q.x[2]), 1e-8);
        EXPECT_LT(Rel(r.GetA22(), q.x[5]), 1e-8);
        double vv = 0;
        for (double v : q.v) vv += v * v;
        // Eight observations less six unknowns leave 2 degrees of freedom.
        EXPECT_LT(Rel(var, vv / 2), 1e-8);
        EXPECT_LT(Rel(sd[4], std::sqrt(q.q[4] * vv / 2)), 1e-8);
    }
    // Three collinear points leave the normal equations singular: 50, record untouched.
    {
        // All points satisfy x = y, so the two coordinate columns are identical. Six observations
        // for six unknowns pass a mere count check, which means the singularity has to be found
        // while solving.
        const double s1[3] = {0, 0, 0}, s2[3] = {10, 10, 0}, s3[3] = {20, 20, 0};
        CVT::ControlPointPairSetImplC line;
        line.Add(GridPair(1, s1, s1));
        line.Add(GridPair(1, s2, s2));
        line.Add(GridPair(1, s3, s3));
        CVT::Affine2dTrfParamImplC r;
        r.SetA11(42);
        const CVT::ErrorC e = Caught([&] { d.DetermineAffine2d(line, r, sd, &var); });
        EXPECT_EQ(e.GetId(), 50u);
        EXPECT_EQ(Detail(e), "singular normal equations -> no determination possible");
        EXPECT_EQ(r.GetA11(), 42.0);
        EXPECT_EQ(line.At(0).Residuals().m_dX, 7.0);
    }
    CVT::ControlPointPairSetImplC heights;
    const double h[3] = {0, 0, 0};
    heights.Add(GridPair(2, h, h));
    CVT::Affine2dTrfParamImplC r;
    EXPECT_EQ(Caught([&] { d.DetermineAffine2d(heights, r, sd, &var); }).GetId(), 51u);
}

TEST(CvtDetermination, SetUpAndEntryMethods) {
    const CVT::TransformationSetImplC set = SwissLikeSet(4);
    CVT::DeterminationImplC d;
    EXPECT_EQ(Detail(Caught([&] { d.InitKind2(set.GetEllipsoid(), nullptr, nullptr, nullptr); })),
              "ellipsoid or projection not set");
    EXPECT_EQ(Detail(Caught([&] { d.InitKind4(set.GetEllipsoid(), set.GetProjection(), nullptr, nullptr); })),
              "ellipsoid, projection or datum transformation not set");
    d.InitKind8(set.GetEllipsoid(), set.GetProjection(), nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(d.GetConverter().GetKind(), 8u);

    const double a[3] = {200000, 600000, 400}, b[3] = {200100, 600050, 420};
    const double ta[3] = {200010, 600020, 400}, tb[3] = {200110, 600070, 420};
    CVT::ControlPointPairSetImplC positions;
    positions.Add(GridPair(1, a, ta));
    positions.Add(GridPair(1, b, tb));
    CVT::Helmert2dTrfParamImplC h;
    CVT::Approx1dTrfParamImplC height;
    // The record and the height statistics are preloaded with non-zero values, so the zeros
    // expected after the call prove a reset.
    height.SetHeightKind(1);
    height.SetHeightShift(9);
    double psd[4], pvar, hsd[3] = {1, 1, 1}, hvar = 1;
    // Kind 8 needs ellipsoid and projection only; kind 4 also a transformation.
    d.DetermineKind8(positions, h, height, psd, &pvar, hsd, &hvar);
    EXPECT_NEAR(h.GetTranslationX(), 10, 1e-8);
    // The height step without height pairs resets the record but keeps its height kind.
    EXPECT_EQ(height.GetHeightShift(), 0.0);
    EXPECT_EQ(height.GetHeightKind(), 1);
    EXPECT_EQ(hsd[0] + hsd[1] + hsd[2] + hvar, 0.0);
    // Kind 8 was set up without a datum transformation, so the kind 4 entry must refuse. The
    // marker 55 shows that it does so before touching the record.
    h.SetTranslationX(55);
    EXPECT_EQ(Detail(Caught([&] { d.DetermineKind4(positions, h, height, psd, &pvar, hsd, &hvar); })),
              "not initialisized -> no determination possible");
    EXPECT_EQ(h.GetTranslationX(), 55.0);  // untouched
    d.InitKind4(set.GetEllipsoid(), set.GetProjection(), set.GetTransformation1(), nullptr);
    CVT::ControlPointPairSetImplC both;
    both.Add(GridPair(3, a, ta));
    both.Add(GridPair(3, b, tb));
    d.DetermineKind4(both, h, height, psd, &pvar, hsd, &hvar);
    EXPECT_NEAR(h.GetTranslationY(), 20, 1e-8);
    EXPECT_NEAR(height.GetHeightShift(), 0, 1e-9);
    // The entry method switches the converter to kind 7 while keeping the set installed for kind
    // 4. The copy check at the end depends on this state.
    d.DetermineKind7(both, h, height, psd, &pvar, hsd, &hvar);
    EXPECT_EQ(d.GetConverter().GetKind(), 7u);

    // Kind 3: the local projection about the mean WGS84 position of the position pairs.
    CVT::DeterminationImplC k3;
    k3.InitKind3(nullptr);
    CVT::ControlPointPairSetImplC geo;
    const double deg = M_PI / 180;
    for (auto [lat, lon] : {std::pair{10.0, 30.0}, {20.0, 40.0}}) {
        const CVT::TransformationControlPointImplC src(u"G", 50, CrsT(2, 0, 1), ODM::CoordinatePointC(lat * deg, lon * deg, 0),
                                                       ODM::CoordinateQualityC());
        const CVT::TransformationControlPointImplC dst(u"G", 50, kGrid, ODM::CoordinatePointC(lat * 1000, lon * 1000, 0),
                                                       ODM::CoordinateQualityC());
        geo.Add(CVT::ControlPointPairImplC(1, src, dst, ODM::CoordinatePointC()));
    }
    CVT::TransverseMercatorPrjParamImplC tm;
    // A leftover value that the kind 3 entry must overwrite, since the local projection is defined
    // with zero false easting.
    tm.SetFalseEasting(500000);
    // The points lie 5 degrees from the new central meridian, outside the 6-degree zone: the
    // origin is computed and installed, then the 2D Helmert refuses the first point.
    EXPECT_EQ(Caught([&] { k3.DetermineKind3(geo, h, height, psd, &pvar, hsd, &hvar, tm); }).GetId(), 53u);
    EXPECT_NEAR(tm.GetLatitudeOfOrigin(), 15 * deg, 1e-15);
    EXPECT_NEAR(tm.GetCentralMeridian(), 35 * deg, 1e-15);
    EXPECT_EQ(tm.GetScaleFactor(), 1.0);
    EXPECT_EQ(tm.GetFalseEasting(), 0.0);
    EXPECT_NEAR(tm.GetZoneWidth(), 6 * deg, 1e-15);
    EXPECT_EQ(k3.GetConverter().GetKind(), 3u);
    EXPECT_NEAR(k3.GetConverter().GetEllipsoid()->GetSemiMajorAxis(), 6378137.0, 0);
    // Closer points complete: the grid of the local projection, shifted.
    CVT::ControlPointPairSetImplC near;
    for (auto [lat, lon] : {std::pair{46.0, 7.0}, {47.0, 8.0}, {46.5, 8.5}}) {
        const CVT::TransformationControlPointImplC src(u"N", 50, CrsT(2, 0, 1), ODM::CoordinatePointC(lat * deg, lon * deg, 0),
                                                       ODM::CoordinateQualityC());
        // The origin comes from the sources alone, so the default target coordinates have no
        // influence on the values checked below. The mean longitude is 23.5 / 3, about 7.83
        // degrees, and no point is farther than 0.84 degrees from it, well within the zone.
        const CVT::TransformationControlPointImplC dst(u"N", 50, kGrid, ODM::CoordinatePointC(), ODM::CoordinateQualityC());
        near.Add(CVT::ControlPointPairImplC(3, src, dst, ODM::CoordinatePointC()));
    }
    k3.DetermineKind3(near, h, height, psd, &pvar, hsd, &hvar, tm);
    EXPECT_NEAR(tm.GetLatitudeOfOrigin(), 46.5 * deg, 1e-15);
    EXPECT_NEAR(tm.GetCentralMeridian(), 23.5 / 3 * deg, 1e-15);
    // Without a position pair the origin is not computed: 51 before anything is installed.
    CVT::ControlPointPairSetImplC onlyHeights;
    onlyHeights.Add(GridPair(2, a, ta));
    EXPECT_EQ(Caught([&] { k3.DetermineKind3(onlyHeights, h, height, psd, &pvar, hsd, &hvar, tm); }).GetId(), 51u);
    // The record still held 46.5 degrees from the previous call. A mean over zero position pairs
    // would divide by zero, so the entry resets the record and reports the missing observations.
    EXPECT_EQ(tm.GetLatitudeOfOrigin(), 0.0);  // reset, no NaN

    // The wrapper refuses missing arguments with 50.
    CVT::DeterminationC w;
    CVT::Helmert2dTrfParamC hw;
    EXPECT_EQ(Caught([&] { w.DetermineHelmert2d(nullptr, &hw, psd, &pvar); }).GetId(), 50u);
    CVT::ControlPointPairSetC pw;
    EXPECT_EQ(Caught([&] { w.DetermineHelmert2d(&pw, nullptr, psd, &pvar); }).GetId(), 50u);
    // With both arguments present the call reaches the estimator, and the empty set produces its
    // own error, 51.
    EXPECT_EQ(Caught([&] { w.DetermineHelmert2d(&pw, &hw, psd, &pvar); }).GetId(), 51u);
    // Copies carry the installed set.
    CVT::DeterminationImplC copy(d);
    EXPECT_EQ(copy.GetConverter().GetKind(), 7u);
    // Different ellipsoid addresses show that the copy has its own objects instead of sharing the
    // source's, so changing or destroying one does not affect the other's ellipsoid.
    EXPECT_NE(copy.GetConverter().GetEllipsoid(), d.GetConverter().GetEllipsoid());
}

}  // namespace
