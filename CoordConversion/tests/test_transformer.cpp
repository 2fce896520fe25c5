// Matrix operations, the transformer of every kind (Helmert against PROJ's helmert, the
// plane kinds against PROJ's affine), residual distribution and collocation.
#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "conversion/CVT_Error.h"
#include "conversion/CVT_GeodeticCartesian.h"
#include "transformations/CVT_Transformer.h"
#include "CvtTestSupport.h"
#include "ProjOracle.h"

namespace {

using cvttest::Caught;
using cvttest::Detail;
using ProjOp = oracle::ProjOp;

constexpr double kPi = 3.141592653589793;
// One arcsecond is about 4.848e-6 rad. The transformer's rotations are set in radians while PROJ's
// helmert reads arcseconds, so the tests draw in arcseconds and convert only for the setters.
constexpr double kArcsec = kPi / 180 / 3600;

// Seventeen significant digits let a double survive the trip through text, so PROJ parses exactly
// the value the transformer was given; with fewer digits the comparison would also measure
// rounding of the parameter string.
std::string Num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// --- matrices

TEST(CvtMatrix, InvertNormalAndAssign) {
    CVT::MatrixT m(2, 2);
    // The zero in the top left corner means elimination must exchange rows before it can divide.
    // The determinant is 0*1 - 2*4 = -8, which gives the inverse {-1/8, 2/8; 4/8, 0} expected
    // below.
    m(0, 0) = 0, m(0, 1) = 2, m(1, 0) = 4, m(1, 1) = 1;
    ASSERT_TRUE(CVT::MatrixInvert(m));
    EXPECT_NEAR(m(0, 0), -1.0 / 8, 1e-15);
    EXPECT_NEAR(m(0, 1), 2.0 / 8, 1e-15);
    EXPECT_NEAR(m(1, 0), 4.0 / 8, 1e-15);
    EXPECT_NEAR(m(1, 1), 0.0, 1e-15);

    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> u(-1, 1);
    // Seven random rows for five columns give the product of the transpose with a full rank, so
    // the 5 x 5 normal matrix can be inverted further down. The seed is fixed to keep it so from
    // run to run.
    CVT::MatrixT a(7, 5), n, inv, prod;
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 5; ++j) a(i, j) = u(rng);
    CVT::MatrixNormal(n, a);
    ASSERT_EQ(n.rows(), 5);
    CVT::MatrixT at;
    at.transpose(a);
    prod.multiply(at, a);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) EXPECT_NEAR(n(i, j), prod(i, j), 1e-14);
    // MatrixInvert works in place, so a copy is inverted and n stays available for the product
    // with its inverse.
    inv = n;
    ASSERT_TRUE(CVT::MatrixInvert(inv));
    prod.multiply(n, inv);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) EXPECT_NEAR(prod(i, j), i == j ? 1.0 : 0.0, 1e-12);

    // Singular systems are reported instead of returning infinite values.
    CVT::MatrixT s(3, 3);
    // The rows are 0 1 2, 1 2 3 and 2 3 4: the first plus the last is twice the middle one, so the
    // rank is 2 although only one element is zero.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s(i, j) = i + j;
    EXPECT_FALSE(CVT::MatrixInvert(s));
    CVT::MatrixT z(2, 2);
    EXPECT_FALSE(CVT::MatrixInvert(z));

    CVT::MatrixT d;
    // d has no size yet, so the difference has to give it one. It then holds zeros, and
    // subtracting n in place must leave exactly -n.
    CVT::MatrixDifference(d, n, n);
    EXPECT_EQ(d(4, 4), 0.0);
    CVT::MatrixSubtractInPlace(d, n);
    EXPECT_EQ(d(1, 2), -n(1, 2));
    CVT::MatrixAssign(n, n);
    EXPECT_EQ(n(1, 2), prod.rows() ? n(1, 2) : 0);
    CVT::MatrixAssign(d, n);
    EXPECT_EQ(d(3, 1), n(3, 1));
}

// --- transformer

struct Bound {
    CVT::TransformationImplC t;
    explicit Bound(const CVT::TransformationParamImplC& rec) { t.SetTransformationParam(&rec); }
    // Builds a new transformer from the stored transformation at each call, so a setting such as a
    // collocation put on one transformer is not found on the next.
    CVT::TransformerImplC tr() const { return CVT::TransformerImplC(t); }
};

// Transform is held against PROJ's coordinate frame convention and TransformHelmert3d against
// position vector, which turns the opposite way for the same angles. Each form also goes back
// through its own inverse, and the largest deviation over 400 points is checked once at the end.
TEST(CvtTransformer, Helmert3dAgreesWithProj) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    double worst = 0, worstPv = 0, worstRound = 0;
    for (int trial = 0; trial < 20; ++trial) {
        CVT::Helmert3dTrfParamImplC h;
        h.SetTranslationX(100 * u(rng)), h.SetTranslationY(100 * u(rng)), h.SetTranslationZ(100 * u(rng));
        // Kept in arcseconds and parts per million because PROJ's string takes them so, while the
        // record takes radians and a factor: 20 ppm becomes 1.00002.
        const double rx = 50 * u(rng), ry = 50 * u(rng), rz = 50 * u(rng), ppm = 20 * u(rng);
        h.SetRotationX(rx * kArcsec), h.SetRotationY(ry * kArcsec), h.SetRotationZ(rz * kArcsec);
        h.SetScaleFactor(1 + ppm * 1e-6);
        h.SetNoRotationCenter(1);
        // PROJ's string has no centre, so a centre that crept in would show at once: 50 arcseconds
        // about a point 1e6 away shifts the result by some 240 units.
        h.SetRotationCenterX(1e6);  // ignored
        Bound b(h);
        const std::string params = " +x=" + Num(h.GetTranslationX()) + " +y=" + Num(h.GetTranslationY()) +
                                   " +z=" + Num(h.GetTranslationZ()) + " +rx=" + Num(rx) + " +ry=" + Num(ry) +
                                   " +rz=" + Num(rz) + " +s=" + Num(ppm);
        // Without +exact PROJ uses the small-angle matrix. At 50 arcseconds, 2.4e-4 rad, the
        // dropped second-order terms reach a few tenths of a metre at 6.4e6, far above the 1e-6
        // allowed here.
        ProjOp cf("+proj=helmert +exact +convention=coordinate_frame" + params);
        ProjOp pv("+proj=helmert +exact +convention=position_vector" + params);
        for (int i = 0; i < 20; ++i) {
            const double in[3] = {6.4e6 * u(rng), 6.4e6 * u(rng), 6.4e6 * u(rng)};
            double out[3], ref[3], back[3];
            b.tr().Transform(in, out);
            cf.Run(in, ref);
            for (int k = 0; k < 3; ++k) worst = std::max(worst, std::fabs(out[k] - ref[k]));
            b.tr().TransformHelmert3d(in, out);
            pv.Run(in, ref);
            for (int k = 0; k < 3; ++k) worstPv = std::max(worstPv, std::fabs(out[k] - ref[k]));
            // out holds the position vector result at this point, so only the inverse of that form
            // leads back to in.
            b.tr().InverseTransformHelmert3d(out, back);
            for (int k = 0; k < 3; ++k) worstRound = std::max(worstRound, std::fabs(back[k] - in[k]));
            // The forward is run again because out was overwritten by the other convention;
            // feeding that to InverseTransform would undo the rotation in the wrong sense.
            b.tr().Transform(in, out);
            b.tr().InverseTransform(out, back);
            for (int k = 0; k < 3; ++k) worstRound = std::max(worstRound, std::fabs(back[k] - in[k]));
        }
    }
    EXPECT_LT(worst, 1e-6);
    EXPECT_LT(worstPv, 1e-6);
    EXPECT_LT(worstRound, 1e-6);

    // With 0.001 rad about z the point (1000, 0, 0) goes to x = 1000 cos 0.001 = 999.9995 and y =
    // -1000 sin 0.001 = -0.99999983. The position vector form gives the same y with a plus sign,
    // which pins down the sign of each method without PROJ.
    CVT::Helmert3dTrfParamImplC rz;
    rz.SetRotationZ(0.001);
    Bound b(rz);
    const double p[3] = {1000, 0, 0};
    double out[3];
    b.tr().Transform(p, out);
    EXPECT_NEAR(out[0], 999.9995, 1e-6);
    EXPECT_NEAR(out[1], -0.99999983, 1e-8);
    b.tr().TransformHelmert3d(p, out);
    EXPECT_NEAR(out[1], 0.99999983, 1e-8);

    // The rotation centre is used unless NoRotationCenter is 1.
    CVT::Helmert3dTrfParamImplC c = rz;
    // The centre is put on the point itself, so the rotated difference is zero and the point stays
    // at (1000, 0).
    c.SetRotationCenterX(1000);
    Bound bc(c);
    bc.tr().Transform(p, out);
    EXPECT_NEAR(out[0], 1000, 1e-9);
    EXPECT_NEAR(out[1], 0, 1e-9);
    // 2 is not 1, so the centre still counts; were it dropped, y would be about -1 as in the case
    // above.
    c.SetNoRotationCenter(2);
    Bound bc2(c);
    bc2.tr().Transform(p, out);
    EXPECT_NEAR(out[1], 0, 1e-9);
}

// Each plane or height kind is rewritten as one matrix and one offset for PROJ's affine by
// multiplying out its centre or origin. This checks where a record subtracts its reference point
// and whether it adds it back.
TEST(CvtTransformer, PlaneKindsAgreeWithProjAffine) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int trial = 0; trial < 10; ++trial) {
        CVT::Helmert2dTrfParamImplC h;
        h.SetTranslationX(500 * u(rng)), h.SetTranslationY(500 * u(rng));
        h.SetRotationCenterX(1000 * u(rng)), h.SetRotationCenterY(1000 * u(rng));
        h.SetRotationAngle(u(rng)), h.SetScaleFactor(1 + 0.01 * u(rng));
        const double x0 = h.GetRotationCenterX(), y0 = h.GetRotationCenterY();
        const double p = h.GetScaleFactor() * std::cos(h.GetRotationAngle());
        const double q = h.GetScaleFactor() * std::sin(h.GetRotationAngle());
        // The kind computes T + C + sR(p - C), so the constant part is T + C - sRC. For a quarter
        // turn with scale 1 about (10, 0), p = 0 and q = 1 give offsets 10 and -10, and the centre
        // maps to itself.
        ProjOp h2("+proj=affine +xoff=" + Num(h.GetTranslationX() + x0 - p * x0 + q * y0) +
                  " +yoff=" + Num(h.GetTranslationY() + y0 - q * x0 - p * y0) + " +s11=" + Num(p) +
                  " +s12=" + Num(-q) + " +s21=" + Num(q) + " +s22=" + Num(p));

        CVT::Affine2dTrfParamImplC a;
        a.SetOriginX(100 * u(rng)), a.SetOriginY(100 * u(rng));
        a.SetTranslationX(50 * u(rng)), a.SetTranslationY(50 * u(rng));
        // The diagonal stays within 0.9 to 1.1 and the other terms within 0.1, so the determinant
        // is at least 0.81 - 0.01 = 0.8 and the inverse below exists in every trial.
        a.SetA11(1 + 0.1 * u(rng)), a.SetA12(0.1 * u(rng)), a.SetA21(0.1 * u(rng)), a.SetA22(1 + 0.1 * u(rng));
        // Unlike the centre of the Helmert 2D kind, the origin is subtracted before the matrix and
        // not added back, so the offset is only T - A*O.
        ProjOp af("+proj=affine +xoff=" + Num(a.GetTranslationX() - a.GetA11() * a.GetOriginX() - a.GetA12() * a.GetOriginY()) +
                  " +yoff=" + Num(a.GetTranslationY() - a.GetA21() * a.GetOriginX() - a.GetA22() * a.GetOriginY()) +
                  " +s11=" + Num(a.GetA11()) + " +s12=" + Num(a.GetA12()) + " +s21=" + Num(a.GetA21()) +
                  " +s22=" + Num(a.GetA22()));

        CVT::Approx1dTrfParamImplC k;
        k.SetOriginX(10 * u(rng)), k.SetOriginY(10 * u(rng));
        k.SetSlopeX(1e-4 * u(rng)), k.SetSlopeY(1e-4 * u(rng)), k.SetHeightShift(30 * u(rng));
        // The height gains the shift plus the slopes times the distance from the origin. PROJ's
        // other affine coefficients default to the identity, so x, y and the input height pass
        // through with factor 1.
        ProjOp ap("+proj=affine +zoff=" + Num(k.GetHeightShift() - k.GetSlopeX() * k.GetOriginX() - k.GetSlopeY() * k.GetOriginY()) +
                  " +s31=" + Num(k.GetSlopeX()) + " +s32=" + Num(k.GetSlopeY()));

        Bound bh(h), ba(a), bk(k);
        for (int i = 0; i < 20; ++i) {
            const double in[3] = {1e5 * u(rng), 1e5 * u(rng), 500 * u(rng)};
            double out[3], ref[3], back[3];
            // The third coordinate is compared as well: neither PROJ string touches z, so the
            // plane kinds must hand the height through unchanged in both directions.
            for (auto [b, op] : {std::pair{&bh, &h2}, std::pair{&ba, &af}}) {
                b->tr().Transform(in, out);
                op->Run(in, ref);
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], ref[c], 1e-7);
                b->tr().InverseTransform(out, back);
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], in[c], 1e-7);
            }
            out[0] = in[0], out[1] = in[1];  // the height kind leaves the first two as they were
            bk.tr().Transform(in, out);
            ap.Run(in, ref);
            EXPECT_EQ(out[0], in[0]);
            EXPECT_NEAR(out[2], ref[2], 1e-9);
            // The slopes are evaluated at the x and y found in out, which are those of in. A
            // different plan position would take off a different height correction, so the
            // prefilled values matter here too.
            bk.tr().InverseTransform(out, back);
            EXPECT_NEAR(back[2], in[2], 1e-9);
        }
    }
}

TEST(CvtTransformer, KindsHybridAndFailures) {
    // out starts with values that differ from in, so a coordinate a kind leaves alone can be told
    // from one it copies.
    double in[3] = {1, 2, 3}, out[3] = {7, 8, 9};
    CVT::UndefinedTrfParamImplC undef;
    // Binding a record of the undefined kind succeeds; the refusal comes only when a coordinate is
    // transformed, in either direction.
    Bound bu(undef);
    auto e = Caught([&] { bu.tr().Transform(in, out); });
    EXPECT_EQ(e.GetId(), 30u);
    EXPECT_EQ(Detail(e), "Wrong Transformation Type");
    EXPECT_EQ(Detail(Caught([&] { bu.tr().InverseTransform(in, out); })), "Wrong Transformation Type");

    // Kind 4 writes only the height.
    CVT::Approx1dTrfParamImplC k;
    k.SetHeightShift(5);
    k.SetSlopeX(0.5);
    Bound bk(k);
    // The slope uses x = 1 of the input, not the 7 standing in out: 3 + 5 + 0.5 * 1 = 8.5.
    bk.tr().Transform(in, out);
    EXPECT_EQ(out[0], 7.0);
    EXPECT_EQ(out[1], 8.0);
    EXPECT_EQ(out[2], 3 + 5 + 0.5);

    // Hybrid of a Helmert 2D and a height part: forward the height is taken at the input,
    // inverse at what the first part's inverse produced.
    CVT::Helmert2dTrfParamImplC h2;
    h2.SetTranslationX(100);
    CVT::TransformationImplC t1, t2;
    t1.SetTransformationParam(&h2);
    t2.SetTransformationParam(&k);
    CVT::Hybrid3dTrfParamImplC hy;
    hy.SetTransformation1(t1);
    hy.SetTransformation2(t2);
    Bound bh(hy);
    // The order shows in the numbers: the plane part moves x from 1 to 101, and a height taken
    // there would gain 50.5 instead of 0.5 from the slope.
    bh.tr().Transform(in, out);
    EXPECT_EQ(out[0], 101.0);
    EXPECT_EQ(out[2], 3 + 5 + 0.5 * 1);
    double back[3];
    // The plane part is undone first, which brings x back to 1, and then 8.5 - 5 - 0.5 = 3.
    // Undoing the height at x = 101 would give -47.
    bh.tr().InverseTransform(out, back);
    EXPECT_NEAR(back[0], 1, 1e-12);
    EXPECT_NEAR(back[2], 3, 1e-12);

    // Singular inverses are refused rather than giving non-finite coordinates.
    CVT::Helmert2dTrfParamImplC zero;
    // A zero scale maps the whole plane onto one point, so there is no inverse to compute; the
    // same holds for the 3D record below.
    zero.SetScaleFactor(0);
    Bound bz(zero);
    EXPECT_EQ(Caught([&] { bz.tr().InverseTransform(in, out); }).GetId(), 30u);
    CVT::Helmert3dTrfParamImplC zero3;
    zero3.SetScaleFactor(0);
    Bound bz3(zero3);
    EXPECT_EQ(Caught([&] { bz3.tr().InverseTransform(in, out); }).GetId(), 30u);
    CVT::Affine2dTrfParamImplC sing;
    // The second row is twice the first: 1 * 4 - 2 * 2 = 0, so the matrix cannot be inverted
    // although no element is zero.
    sing.SetA11(1), sing.SetA12(2), sing.SetA21(2), sing.SetA22(4);
    Bound bs(sing);
    EXPECT_EQ(Caught([&] { bs.tr().InverseTransform(in, out); }).GetId(), 30u);

    // The public wrapper forwards.
    CVT::TransformationC tw;
    CVT::Helmert2dTrfParamC hw;
    hw.SetTranslationY(3);
    tw.SetTransformationParam(hw);
    CVT::TransformerC w(tw);
    // in is still (1, 2, 3), so y = 2 + 3 = 5. This also relies on a new record having scale 1 and
    // no rotation.
    w.Transform(in, out);
    EXPECT_EQ(out[1], 5.0);
}

// --- residual distribution

CVT::ControlPointPairImplC Pair(uint32_t usage, double x, double y, double z, double r1, double r2, double r3) {
    // Builds a pair from a source position and a ready-made residual; the target stays empty
    // because the residual is given directly. As the tests below use it, usage 1 counts for the
    // plane, 2 for the height, 3 for both, and 0 and 4 for neither.
    CVT::TransformationControlPointImplC src(u"", 50, ODM::CoordinateReferenceSystemC(1, 0, 1),
                                             ODM::CoordinatePointC(x, y, z), ODM::CoordinateQualityC());
    return CVT::ControlPointPairImplC(usage, src, CVT::TransformationControlPointImplC(),
                                      ODM::CoordinatePointC(r1, r2, r3));
}

// Keeps everything one residual distribution needs in one place. Pairs are added first, then Init
// prepares the distribution from them, and only then is At asked for a correction.
struct Distribution {
    CVT::TransformationSetImplC set;
    CVT::ControlPointPairSetImplC pairs;
    CVT::GlobalDatumConversionC converter;
    CVT::ResidualDistributionImplC dist;
    Distribution(uint32_t setKind, uint32_t kind) {
        set.SetKind(setKind);
        set.SetDistributionKind(kind);
    }
    void Init() { dist.Init(set, converter, pairs); }
    std::array<double, 3> At(double x, double y, double z) const {
        const double p[3] = {x, y, z};
        // Left uninitialised on purpose of the call below: Distribute has to write all three
        // components, including the zeros it gives where no pair of that usage exists.
        std::array<double, 3> out;
        dist.Distribute(p, out.data());
        return out;
    }
};

TEST(CvtResidualDistribution, WeightsAndWorkedValues) {
    Distribution k2(2, 2);
    k2.pairs.Add(Pair(1, 1, 0, 0, 1, 0, 0));
    k2.pairs.Add(Pair(1, 2, 0, 0, 0, 0, 0));
    k2.Init();
    // Kind 2 weights by 1/d^2: distances 1 and 2 give weights 1 and 0.25, so the residuals 1 and 0
    // average to 1 / 1.25 = 0.8.
    EXPECT_NEAR(k2.At(0, 0, 0)[0], 0.8, 1e-15);
    EXPECT_EQ(k2.At(0, 0, 0)[2], 0.0);  // no height pairs

    Distribution k3(2, 3);
    k3.pairs.Add(Pair(1, 1, 0, 0, 0, 0, 0));
    k3.pairs.Add(Pair(1, 4, 0, 0, 9, 0, 0));
    k3.Init();
    // Kind 3 weights by d^-1.5: distance 4 gives 1/8, so the residuals 0 and 9 average to (9 / 8)
    // / (1 + 1 / 8) = 1. With 1/d^2 the answer would be about 0.53.
    EXPECT_NEAR(k3.At(0, 0, 0)[0], 1.0, 1e-15);

    Distribution k1(6, 1);
    k1.pairs.Add(Pair(3, 0, 0, 0, 5, 6, 7));
    k1.pairs.Add(Pair(3, 100, 0, 0, 0, 0, 0));
    k1.Init();
    // The point asked for is the position of the first pair, at distance zero. The answer has to
    // stay finite and come out as that pair's own residual.
    const auto at = k1.At(0, 0, 0);
    EXPECT_NEAR(at[0], 5, 1e-6);
    EXPECT_NEAR(at[2], 7, 1e-6);

    Distribution k4(2, 4);
    k4.pairs.Add(Pair(1, 0, 0, 0, 1, -1, 0));
    k4.pairs.Add(Pair(1, 100, 0, 0, 2, 0, 0));
    k4.pairs.Add(Pair(1, 0, 100, 0, -3, 4, 0));
    k4.Init();
    const double pts[3][2] = {{0, 0}, {100, 0}, {0, 100}}, res[3][2] = {{1, -1}, {2, 0}, {-3, 4}};
    // Kind 4 must reproduce each residual at its own pair, for both plane components. The height
    // stays exactly zero because all three pairs have usage 1.
    for (int i = 0; i < 3; ++i) {
        const auto c = k4.At(pts[i][0], pts[i][1], 0);
        EXPECT_NEAR(c[0], res[i][0], 1e-6);
        EXPECT_NEAR(c[1], res[i][1], 1e-6);
        EXPECT_EQ(c[2], 0.0);
    }
    // Two pairs of one usage at one position: no coefficients; refused.
    Distribution same(2, 4);
    same.pairs.Add(Pair(1, 5, 5, 5, 1, 1, 1));
    same.pairs.Add(Pair(1, 5, 5, 5, 2, 2, 2));
    // The refusal comes from Init, so a set that cannot be solved never reaches Distribute.
    EXPECT_EQ(Caught([&] { same.Init(); }).GetId(), 40u);

    Distribution h(2, 2);
    h.pairs.Add(Pair(2, 0, 0, 0, 9, 9, 1));
    h.pairs.Add(Pair(2, 3, 0, 0, 9, 9, 1));
    h.Init();
    // Usage 2 feeds the height only: the plane residuals of 9 must not appear. Both heights are 1,
    // so the weighted mean is 1 whatever the distances.
    const auto hc = h.At(1, 1, 1);
    EXPECT_EQ(hc[0], 0.0);
    EXPECT_NEAR(hc[2], 1.0, 1e-15);
}

TEST(CvtResidualDistribution, EmptyCasesAndFailures) {
    Distribution none(2, 0);
    none.pairs.Add(Pair(1, 0, 0, 0, 1, 1, 1));
    none.pairs.Add(Pair(1, 1, 0, 0, 1, 1, 1));
    // Kind 0 accepts the pairs but lays nothing over, so the answer is 0 although every residual
    // is 1.
    none.Init();
    EXPECT_EQ(none.At(0, 0, 0)[0], 0.0);
    Distribution one(2, 2);
    one.pairs.Add(Pair(1, 0, 0, 0, 1, 1, 1));
    one.Init();
    // A single pair gives no correction either, not even at its own position, where the residual
    // is 1.
    EXPECT_EQ(one.At(0, 0, 0)[0], 0.0);

    Distribution unused(2, 2);
    unused.pairs.Add(Pair(0, 0, 0, 0, 1, 1, 1));
    unused.pairs.Add(Pair(4, 1, 0, 0, 1, 1, 1));
    // Pairs are present but none has a usage that counts, and that is an error. A set with no
    // pairs at all, as in k5 below, is accepted and stays empty.
    EXPECT_EQ(Detail(Caught([&] { unused.Init(); })), "no control point pairs -> distribution not possible");

    // The same two pairs would serve with set kind 2, so the refusal is due to the set kind alone.
    for (uint32_t setKind : {1u, 9u}) {
        Distribution wrong(setKind, 2);
        wrong.pairs.Add(Pair(1, 0, 0, 0, 1, 1, 1));
        wrong.pairs.Add(Pair(1, 1, 0, 0, 1, 1, 1));
        EXPECT_EQ(Detail(Caught([&] { wrong.Init(); })), "wrong trfset in initialization");
    }
    Distribution k5(2, 5);
    k5.Init();  // no pairs: stays empty
    EXPECT_EQ(k5.At(0, 0, 0)[0], 0.0);
    k5.pairs.Add(Pair(1, 0, 0, 0, 1, 1, 1));
    k5.pairs.Add(Pair(1, 1, 0, 0, 1, 1, 1));
    k5.Init();
    // Init does not object to kind 5; it is refused only when a correction is asked for and there
    // are pairs to work with. The empty set above returned zeros without the kind being refused.
    EXPECT_EQ(Detail(Caught([&] { k5.At(0, 0, 0); })), "wrong distribution kind");
}

TEST(CvtResidualDistribution, TransformerLaysItOver) {
    Distribution d(2, 2);
    d.pairs.Add(Pair(3, 0, 0, 0, 0.5, -0.5, 0.25));
    d.pairs.Add(Pair(3, 1000, 0, 0, 0.1, 0.2, 0.3));
    d.Init();
    CVT::Helmert2dTrfParamImplC h;
    h.SetTranslationX(10);
    h.SetRotationAngle(0.1);
    Bound b(h);
    const double in[3] = {300, 400, 50};
    double out[3], back[3];
    b.tr().TransformWithResiduals(in, d.dist, out);
    double plain[3], c[3];
    b.tr().Transform(in, plain);
    d.dist.Distribute(in, c);
    // The correction is taken at the source position and subtracted from the transformed point.
    // Equality is exact, so the combined call must do the same arithmetic as the two separate
    // ones.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k], plain[k] - c[k]);
    // The inverse converges on every component and applies its last correction.
    b.tr().InverseTransformWithResiduals(out, d.dist, back);
    // The correction depends on the source position, which the inverse is still looking for, so it
    // has to approach it step by step. Hence 2e-4 here against the 1e-7 of the plain plane
    // inverse.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], in[k], 2e-4);

    Distribution none(2, 0);
    none.Init();
    b.tr().InverseTransform(out, plain);
    b.tr().InverseTransformWithResiduals(out, none.dist, back);
    // With nothing to distribute the inverse must equal the plain one to the last bit, with no
    // trace of the iteration.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(back[k], plain[k]);
}

// --- affine with collocation

CVT::AffineCol3dTrfParamImplC AffineCol() {
    CVT::AffineCol3dTrfParamImplC p;
    p.SetOriginLatitude(47 * kPi / 180);
    p.SetOriginLongitude(8 * kPi / 180);
    p.SetA11(0.9999), p.SetA12(0.001), p.SetA21(-0.001), p.SetA22(1.0001);
    p.SetA31(1e-5), p.SetA32(-2e-5);
    p.SetTranslationX(200000), p.SetTranslationY(600000), p.SetTranslationZ(-48);
    // The signal between two points has covariance sigma^2 * exp(-d^2 / L^2): 0.0025 for position
    // and 0.0009 for height near distance zero, down to 1/e of that at 5000. No observation counts
    // are set here; tests with pairs add them.
    p.SetPositionSigma(0.05), p.SetHeightSigma(0.03), p.SetCorrelationLength(5000);
    return p;
}

TEST(CvtCollocation, AffineModelWithoutObservations) {
    const auto rec = AffineCol();
    Bound b(rec);
    const double g[3] = {47.01 * kPi / 180, 8.02 * kPi / 180, 520};
    double X[3], out[3], back[3];
    CVT::GeodeticToCartesian(CVT::WGS84_SEMI_MAJOR_AXIS, CVT::Wgs84Flattening(), g, X);
    b.tr().Transform(X, out);
    double u, v;
    CVT::CollocationPlanePoint(rec.GetOriginLatitude(), rec.GetOriginLongitude(), g, X, u, v);
    // Without observations there is no signal, so the result is the bare affine model of the plane
    // point (u, v), with the ellipsoidal height carried into the third coordinate.
    EXPECT_NEAR(out[0], rec.GetA11() * u + rec.GetA12() * v + 200000, 1e-6);
    EXPECT_NEAR(out[2], 520 + rec.GetA31() * u + rec.GetA32() * v - 48, 1e-6);
    // The inverse leaves out the (phi - phi0) h and (lam - lam0) h terms of the plane
    // coordinates: about 1e-4 rad times the height here.
    b.tr().InverseTransform(out, back);
    // At a height of 520 the omitted terms come to about 1.7e-4 * 520 = 0.09 for latitude and
    // 3.5e-4 * 520 = 0.18 for longitude, hence the wide tolerance.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], X[k], 0.3);
}

TEST(CvtCollocation, WeightsAgainstDirectSolveAndPrediction) {
    auto rec = AffineCol();
    // Three pairs of both kinds and one unused pair between them.
    CVT::ControlPointPairSetImplC pairs;
    const double pts[4][3] = {{47.00, 8.00, 500}, {47.02, 8.03, 510}, {0, 0, 0}, {46.98, 8.05, 300}};
    // The unused pair sits third so that a gap would show: the last pair must take the third place
    // in each group of weights, not the fourth.
    const uint32_t usage[4] = {3, 3, 0, 3};
    CVT::TransformationImplC t;
    std::vector<std::array<double, 2>> uv;
    std::vector<std::array<double, 3>> obs;
    for (int i = 0; i < 4; ++i) {
        const double g[3] = {pts[i][0] * kPi / 180, pts[i][1] * kPi / 180, pts[i][2]};
        double X[3];
        CVT::GeodeticToCartesian(CVT::WGS84_SEMI_MAJOR_AXIS, CVT::Wgs84Flattening(), g, X);
        double u, v;
        CVT::CollocationPlanePoint(rec.GetOriginLatitude(), rec.GetOriginLongitude(), g, X, u, v);
        ODM::QMatrixC q;
        q.set(0.0001f, 0, 0, 0.0001f, 0, 0.0004f);
        CVT::TransformationControlPointImplC src(u"", 50, ODM::CoordinateReferenceSystemC(2, 0, 1),
                                                 ODM::CoordinatePointC(g[0], g[1], g[2]),
                                                 ODM::CoordinateQualityC(1, q, 7));
        // Targets: the affine model plus a few centimetres.
        const double tx = rec.GetA11() * u + rec.GetA12() * v + 200000 + 0.03 * (i + 1);
        const double ty = rec.GetA21() * u + rec.GetA22() * v + 600000 - 0.02 * i;
        const double tz = g[2] + rec.GetA31() * u + rec.GetA32() * v - 48 + 0.01 * i;
        if (i == 3) {  // the height of the last pair is 300 m, its target height 253 m
            EXPECT_GT(tz, 0);
        }
        CVT::TransformationControlPointImplC dst(u"", 50, ODM::CoordinateReferenceSystemC(3, 1, 2),
                                                 ODM::CoordinatePointC(tx, ty, tz), ODM::CoordinateQualityC());
        pairs.Add(CVT::ControlPointPairImplC(usage[i], src, dst, ODM::CoordinatePointC()));
        if (usage[i]) {
            uv.push_back({u, v});
            // The height enters as target minus source height, because A31, A32 and -48 describe a
            // change of height. The first pair, at the origin, gives about -48.
            obs.push_back({tx, ty, tz - g[2]});
        }
    }
    // Three used pairs give two position observations and one height each: 9 in all, 6 of them for
    // position. Init compares the pairs with these counts, so they are set before the record is
    // bound to t.
    rec.SetObservationCount(9);
    rec.SetPositionObservationCount(6);
    t.SetTransformationParam(&rec);
    CVT::CollocationParameterImplC col;
    col.Init(t, pairs);
    ASSERT_EQ(col.GetObservationCount(), 9u);

    // Independent reference: the three groups are uncorrelated, so each 3 x 3 block is solved
    // on its own by Cramer's rule.
    const double model[3][3] = {{rec.GetA11(), rec.GetA12(), 200000},
                                {rec.GetA21(), rec.GetA22(), 600000},
                                {rec.GetA31(), rec.GetA32(), -48}};
    // The same float literals as in the quality matrix, so the reference works with the same
    // rounded variances as the code under test.
    const double var[3] = {0.0001f, 0.0001f, 0.0004f};
    const double sig2[3] = {0.05 * 0.05, 0.05 * 0.05, 0.03 * 0.03};
    for (int grp = 0; grp < 3; ++grp) {
        double C[3][3], r[3];
        for (int i = 0; i < 3; ++i) {
            r[i] = obs[i][grp] - (model[grp][0] * uv[i][0] + model[grp][1] * uv[i][1] + model[grp][2]);
            for (int j = 0; j < 3; ++j) {
                const double du = uv[i][0] - uv[j][0], dv = uv[i][1] - uv[j][1];
                // The diagonal holds the variance of the observation alone, in place of the signal
                // variance, and the other elements hold the signal covariance. Two points 5000
                // apart give 0.0025 / e, about 0.00092, for a position group.
                C[i][j] = i == j ? var[grp] : sig2[grp] * std::exp(-(du * du + dv * dv) / (5000.0 * 5000.0));
            }
        }
        auto det = [](double m[3][3]) {
            return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                   m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        };
        const double D = det(C);
        for (int k = 0; k < 3; ++k) {
            double Ck[3][3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) Ck[i][j] = j == k ? r[i] : C[i][j];
            // The weights solve C w = r, so weight k is the determinant with column k replaced by
            // r, divided by D. The rows run by group, then by pair: row 7 is the height of the
            // second used pair.
            EXPECT_NEAR(col.GetWeights()(grp * 3 + k, 0), det(Ck) / D, 1e-6 * std::fabs(det(Ck) / D) + 1e-9);
        }
    }
    // Plane points of the three observations of one pair coincide.
    EXPECT_EQ(col.GetPlanePoints()(1, 0), col.GetPlanePoints()(4, 0));
    EXPECT_EQ(col.GetPlanePoints()(1, 1), col.GetPlanePoints()(7, 1));

    // Forward and inverse through the transformer with this collocation.
    CVT::TransformerImplC tr(t);
    tr.SetCollocation(col);
    const double g[3] = {47.01 * kPi / 180, 8.01 * kPi / 180, 400};
    double X[3], out[3], back[3];
    CVT::GeodeticToCartesian(CVT::WGS84_SEMI_MAJOR_AXIS, CVT::Wgs84Flattening(), g, X);
    tr.Transform(X, out);
    tr.InverseTransform(out, back);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], X[k], 0.3);

    // A record of another observation count is refused; so is a collocation-less transformer.
    CVT::TransformerImplC bare(t);
    EXPECT_EQ(Detail(Caught([&] { bare.Transform(X, out); })),
              "diffrent Control Point Pair Set as in initializaition of collocation");
    // Counts too small for the pairs: refused, not written past the matrices.
    rec.SetObservationCount(7);
    rec.SetPositionObservationCount(4);
    t.SetTransformationParam(&rec);
    EXPECT_EQ(Detail(Caught([&] { col.Init(t, pairs); })), "Control Point Pair Set in initializaition of collocation");
    // The position count is right this time, but 8 - 6 leaves room for only two of the three
    // heights, so the total has to be checked as well.
    rec.SetObservationCount(8);
    rec.SetPositionObservationCount(6);
    t.SetTransformationParam(&rec);
    EXPECT_EQ(Detail(Caught([&] { col.Init(t, pairs); })), "Control Point Pair Set in initializaition of collocation");
    // The wrapper with no transformation changes nothing.
    CVT::CollocationParameterC w;
    w.Init(nullptr, CVT::ControlPointPairSetC());
    EXPECT_EQ(w.GetImpl()->GetObservationCount(), 0u);
}

}  // namespace

namespace {

TEST(CvtCollocation, InverseSignalIterationIsCapped) {
    // One first-coordinate observation whose signal is steep against the correlation
    // length: the fixed-point search for the signal falls into a cycle and never settles;
    // the inverse stops with id 30 instead of looping.
    auto rec = AffineCol();
    // An identity matrix leaves the translation and the signal as the only changes to the plane
    // point, so the search in the inverse depends on the signal alone.
    rec.SetA11(1), rec.SetA12(0), rec.SetA21(0), rec.SetA22(1), rec.SetA31(0), rec.SetA32(0);
    rec.SetPositionSigma(1);
    rec.SetCorrelationLength(1);
    // Two position observations and no height: row 0 belongs to the first coordinate and row 1 to
    // the second, whose weight is zero.
    rec.SetObservationCount(2);
    rec.SetPositionObservationCount(2);
    CVT::TransformationImplC t;
    t.SetTransformationParam(&rec);
    const double g[3] = {47 * kPi / 180, 8 * kPi / 180, 0};
    double X[3], u, v;
    CVT::GeodeticToCartesian(CVT::WGS84_SEMI_MAJOR_AXIS, CVT::Wgs84Flattening(), g, X);
    CVT::CollocationPlanePoint(rec.GetOriginLatitude(), rec.GetOriginLongitude(), g, X, u, v);
    CVT::MatrixT w(2, 1), pts(2, 2);
    // With sigma and length 1 the signal at distance d is 1.25 * exp(-d^2). At d = 0.9 it is about
    // 0.556 and its slope 1.25 * 1.8 * 0.445, just over 1, so an error does not shrink from one
    // pass to the next.
    w(0, 0) = 1.25, w(1, 0) = 0;
    pts(0, 0) = u + 0.9, pts(0, 1) = v;
    pts(1, 0) = u, pts(1, 1) = v;
    CVT::CollocationParameterImplC col;
    // Set puts weights and points in directly, without pairs to solve. Its counts have to match
    // the record's 2 and 2, or the transformer would refuse the collocation before it came to
    // iterate.
    col.Set(2, 2, w, pts);
    CVT::TransformerImplC tr(t);
    tr.SetCollocation(col);
    double out[3] = {0, 0, 0}, back[3];
    // The forward takes the signal once, at a known position, and so succeeds with the same
    // collocation that stops the inverse.
    tr.Transform(X, out);
    const auto e = Caught([&] { tr.InverseTransform(out, back); });
    EXPECT_EQ(e.GetId(), 30u);
    EXPECT_EQ(Detail(e), "collocation signal does not converge");
}

}  // namespace
