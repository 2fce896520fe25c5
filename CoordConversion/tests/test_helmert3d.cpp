// The two 3D Helmert determinations: exact recovery from data made with each model (the
// transposed rotation in the test, PROJ's coordinate-frame Helmert for the converted one),
// agreement with Horn's closed-form absolute orientation on noisy data, fixed-parameter
// masks, pass limits and the error table.
#include <gtest/gtest.h>
#include <proj.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ConverterFixtures.h"
#include "CvtTestSupport.h"
#include "ProjOracle.h"
#include "determination/CVT_Determination.h"
#include "transformations/CVT_Transformer.h"

namespace {

using namespace cvttest;
using cvttest::Caught;
using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

// Zero-initialised C is required because the innermost loop accumulates into it. Applied to a
// column vector, Mul(A, B) turns by B first and then by A.
Mat3 Mul(const Mat3& A, const Mat3& B) {
    Mat3 C{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) C[i][j] += A[i][k] * B[k][j];
    return C;
}

// The model of the stored-coordinates fit: T = t + C + m Rx Ry Rz (S - C).
Vec3 Model(const double p[7], const Vec3& C, const Vec3& S) {
    // The parameter array holds translations in p[0] to p[2], angles in radians in p[3] to p[5]
    // and the scale factor, near 1, in p[6]. The sd arrays of the tests follow the same order.
    const double a = p[3], b = p[4], c = p[5];
    const Mat3 Rx{{{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}}};
    const Mat3 Ry{{{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}}};
    const Mat3 Rz{{{std::cos(c), -std::sin(c), 0}, {std::sin(c), std::cos(c), 0}, {0, 0, 1}}};
    // The order of the factors matters: swapping two rotations changes the result by about the
    // product of their angles. With 2e-5 and 0.001 rad that is 2e-8 rad, far above the 1e-10
    // tolerance on the recovered angles.
    const Mat3 R = Mul(Rx, Mul(Ry, Rz));
    Vec3 T{};
    for (int i = 0; i < 3; ++i) {
        double s = 0;
        for (int j = 0; j < 3; ++j) s += R[i][j] * (S[j] - C[j]);
        // Scale and rotation act on the offset from C alone, and C is added back unscaled. With C
        // at zero this becomes the plain form T = t + m R S.
        T[i] = p[i] + C[i] + p[6] * s;
    }
    return T;
}

// Builds a pair whose residuals start at (7, 7, 7), a value no good fit produces, so a test can
// tell a pair the determination skipped from one it wrote to. The id matters where an error is
// expected, because it comes back as the message.
CVT::ControlPointPairImplC Pair(uint32_t usage, const CrsT& sc, const Vec3& s, const CrsT& tc, const Vec3& t,
                                const char16_t* id = u"P") {
    const CVT::TransformationControlPointImplC src(id, 50, sc, ODM::CoordinatePointC(s[0], s[1], s[2]),
                                                   ODM::CoordinateQualityC());
    const CVT::TransformationControlPointImplC dst(id, 50, tc, ODM::CoordinatePointC(t[0], t[1], t[2]),
                                                   ODM::CoordinateQualityC());
    return CVT::ControlPointPairImplC(usage, src, dst, ODM::CoordinatePointC(7, 7, 7));
}

// Gives n points within 20 km per axis of a place about 6.33e6 m from the origin, so they look
// like geocentric coordinates of a small region. The explicit seed makes a run repeatable, and the
// braced list draws x, y and z in that order.
std::vector<Vec3> Sources(int n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> d(-20000, 20000);
    std::vector<Vec3> s;
    for (int i = 0; i < n; ++i) s.push_back({4.3e6 + d(rng), 6.5e5 + d(rng), 4.6e6 + d(rng)});
    return s;
}

// Horn's absolute orientation: the similarity T = m R S + t of least squares, through the
// unit quaternion of the largest eigenvalue of a symmetric 4 x 4 matrix (cyclic Jacobi).
struct Similarity {
    Mat3 R;
    double m;
    Vec3 t;
    Vec3 operator()(const Vec3& s) const {
        Vec3 r{};
        for (int i = 0; i < 3; ++i) {
            r[i] = t[i];
            for (int j = 0; j < 3; ++j) r[i] += m * R[i][j] * s[j];
        }
        return r;
    }
};

// Centres both clouds, finds the rotation from their cross products, then the scale, then the
// translation, without iterating on the parameters. S and T must have equal, non-zero length, and
// the sources must not all coincide, or ss is 0 and the scale is undefined.
Similarity Horn(const std::vector<Vec3>& S, const std::vector<Vec3>& T) {
    const size_t n = S.size();
    Vec3 cs{}, ct{};
    for (size_t k = 0; k < n; ++k)
        for (int i = 0; i < 3; ++i) cs[i] += S[k][i] / n, ct[i] += T[k][i] / n;
    double M[3][3] = {};
    double ss = 0;
    for (size_t k = 0; k < n; ++k)
        for (int a = 0; a < 3; ++a) {
            ss += (S[k][a] - cs[a]) * (S[k][a] - cs[a]);
            // Rows of M belong to the source axis and columns to the target axis, so Sxy sums
            // source x times target y. Exchanging them would yield the inverse rotation.
            for (int b = 0; b < 3; ++b) M[a][b] += (S[k][a] - cs[a]) * (T[k][b] - ct[b]);
        }
    const double Sxx = M[0][0], Sxy = M[0][1], Sxz = M[0][2], Syx = M[1][0], Syy = M[1][1], Syz = M[1][2],
                 Szx = M[2][0], Szy = M[2][1], Szz = M[2][2];
    // For a unit quaternion q, the product q'Nq equals the sum of dot products between rotated
    // sources and targets, so its maximum is the best rotation. If both clouds are equal, the
    // first row is zero beyond N[0][0], which holds the largest eigenvalue, and q = (1, 0, 0, 0)
    // gives the identity.
    double N[4][4] = {{Sxx + Syy + Szz, Syz - Szy, Szx - Sxz, Sxy - Syx},
                      {Syz - Szy, Sxx - Syy - Szz, Sxy + Syx, Szx + Sxz},
                      {Szx - Sxz, Sxy + Syx, -Sxx + Syy - Szz, Syz + Szy},
                      {Sxy - Syx, Szx + Sxz, Syz + Szy, -Sxx - Syy + Szz}};
    // V starts as the identity and collects each plane rotation, so its columns end as the
    // eigenvectors of N, in the order of the diagonal.
    double V[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int sweep = 0; sweep < 50; ++sweep)
        for (int p = 0; p < 4; ++p)
            for (int q = p + 1; q < 4; ++q) {
                // An entry that is already zero needs no rotation, and the next line would divide
                // by it. This also makes the remaining sweeps cheap once the matrix is diagonal,
                // as there is no other convergence test.
                if (std::fabs(N[p][q]) < 1e-300) continue;
                const double theta = (N[q][q] - N[p][p]) / (2 * N[p][q]);
                // This is the smaller root of t * t + 2 * theta * t - 1 = 0, which keeps the turn
                // at 45 degrees or less and the iteration stable. Equal diagonal entries give
                // theta = 0 and t = 1, exactly 45 degrees.
                const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < 4; ++k) {
                    // Both old values are saved first because each new one needs the pair. Columns
                    // are turned here and rows in the next loop; together they keep N symmetric
                    // and clear N[p][q], while V takes the column step alone.
                    const double kp = N[k][p], kq = N[k][q];
                    N[k][p] = c * kp - s * kq, N[k][q] = s * kp + c * kq;
                }
                for (int k = 0; k < 4; ++k) {
                    const double pk = N[p][k], qk = N[q][k];
                    N[p][k] = c * pk - s * qk, N[q][k] = s * pk + c * qk;
                }
                for (int k = 0; k < 4; ++k) {
                    const double kp = V[k][p], kq = V[k][q];
                    V[k][p] = c * kp - s * kq, V[k][q] = s * kp + c * kq;
                }
            }
    int best = 0;
    // The diagonal now holds the eigenvalues in no particular order, so the largest has to be
    // searched for.
    for (int i = 1; i < 4; ++i)
        if (N[i][i] > N[best][best]) best = i;
    // The column is already of unit length, since V is a product of rotations. Its sign is
    // arbitrary but harmless: each term of R is a product of two components, so q and -q give the
    // same matrix.
    const double q0 = V[0][best], qx = V[1][best], qy = V[2][best], qz = V[3][best];
    Similarity r;
    r.R = {{{q0 * q0 + qx * qx - qy * qy - qz * qz, 2 * (qx * qy - q0 * qz), 2 * (qx * qz + q0 * qy)},
            {2 * (qy * qx + q0 * qz), q0 * q0 - qx * qx + qy * qy - qz * qz, 2 * (qy * qz - q0 * qx)},
            {2 * (qz * qx - q0 * qy), 2 * (qz * qy + q0 * qx), q0 * q0 - qx * qx - qy * qy + qz * qz}}};
    double st = 0;
    for (size_t k = 0; k < n; ++k) {
        Vec3 d{S[k][0] - cs[0], S[k][1] - cs[1], S[k][2] - cs[2]};
        for (int i = 0; i < 3; ++i) {
            double rs = 0;
            for (int j = 0; j < 3; ++j) rs += r.R[i][j] * d[j];
            st += (T[k][i] - ct[i]) * rs;
        }
    }
    // Least-squares scale when the errors are in the targets: for T = 2 S without rotation, st is
    // 2 * ss and m is 2.
    r.m = st / ss;
    for (int i = 0; i < 3; ++i) {
        double rs = 0;
        for (int j = 0; j < 3; ++j) rs += r.R[i][j] * cs[j];
        // The translation carries the source centroid exactly onto the target centroid, so the
        // result applies to absolute coordinates.
        r.t[i] = ct[i] - r.m * rs;
    }
    return r;
}

// The fitted model's value at a source point, through the transformer.
Vec3 Fitted(const CVT::Helmert3dTrfParamImplC& r, const Vec3& s, bool transposed) {
    // The flag must match the determination that produced r: true for DetermineHelmert3dDirect,
    // false for DetermineHelmert3d. The two models use transposed rotations, so the wrong choice
    // would turn the points the opposite way.
    const CVT::TransformationImplC t(u"", &r, CVT::ControlPointPairSetImplC());
    Vec3 out;
    if (transposed)
        CVT::TransformerImplC(t).TransformHelmert3d(s.data(), out.data());
    else
        CVT::TransformerImplC(t).Transform(s.data(), out.data());
    return out;
}

// The first argument, 1, marks Cartesian coordinates; the second tells local (1) from WGS84 (0).
const CrsT kCart(1, 1, 1), kWgsCart(1, 0, 1);

TEST(CvtHelmert3d, StoredCoordinatesRecoverTheModel) {
    // The Z angle is large enough to expose a small-angle shortcut: 1 - cos(0.001) is 5e-7, which
    // moves a coordinate of 4.3e6 m by about 2 m, against tolerances of 1e-6.
    const double p[7] = {100, 200, 300, 2e-5, -3e-5, 0.001, 1.00001};
    const std::vector<Vec3> S = Sources(6, 3);
    // Centroid of the six pairs that take part. The seventh pair added below must not shift the
    // rotation centre reported for nrc 2.
    Vec3 c{};
    for (auto& s : S)
        for (int i = 0; i < 3; ++i) c[i] += s[i] / 6;
    for (int32_t nrc : {1, 2}) {
        SCOPED_TRACE(nrc);
        CVT::ControlPointPairSetImplC pairs;
        // The data are made about the same centre the fit will use, the origin for 1 and the
        // centroid for 2. Otherwise the translations found would differ from p although the points
        // still matched.
        for (auto& s : S) pairs.Add(Pair(3, kCart, s, kCart, Model(p, nrc == 2 ? c : Vec3{0, 0, 0}, s)));
        pairs.Add(Pair(1, kCart, S[0], kCart, S[1]));  // position only: not used
        CVT::Helmert3dTrfParamImplC r;
        r.SetNoRotationCenter(nrc);
        CVT::DeterminationImplC d;
        double sd[7], var;
        d.DetermineHelmert3dDirect(pairs, r, sd, &var);
        EXPECT_NEAR(r.GetTranslationX(), p[0], 1e-6);
        EXPECT_NEAR(r.GetTranslationY(), p[1], 1e-6);
        EXPECT_NEAR(r.GetTranslationZ(), p[2], 1e-6);
        EXPECT_NEAR(r.GetRotationX(), p[3], 1e-10);
        EXPECT_NEAR(r.GetRotationY(), p[4], 1e-10);
        EXPECT_NEAR(r.GetRotationZ(), p[5], 1e-10);
        EXPECT_NEAR(r.GetScaleFactor(), p[6], 1e-10);
        EXPECT_EQ(r.GetNoRotationCenter(), nrc);
        EXPECT_NEAR(r.GetRotationCenterX(), nrc == 2 ? c[0] : 0, 1e-6);
        for (uint32_t i = 0; i < 6; ++i) EXPECT_NEAR(pairs.At(i).Residuals().m_dZ, 0, 1e-6);
        // The unused pair still carries the 7 that Pair gave it, so the determination left its
        // residuals alone.
        EXPECT_EQ(pairs.At(6).Residuals().m_dX, 7.0);
    }
}

TEST(CvtHelmert3d, StoredCoordinatesWithNoiseAgreeWithHorn) {
    const double p[7] = {-50, 80, 20, 1e-4, 2e-4, -5e-4, 0.99998};
    const std::vector<Vec3> S = Sources(10, 5);
    std::mt19937_64 rng(6);
    std::normal_distribution<double> noise(0, 0.03);
    std::vector<Vec3> T;
    CVT::ControlPointPairSetImplC pairs;
    for (auto& s : S) {
        Vec3 t = Model(p, {0, 0, 0}, s);
        for (double& x : t) x += noise(rng);
        // The noisy targets are kept so that Horn's fit sees exactly the data given to the
        // determination.
        T.push_back(t);
        pairs.Add(Pair(3, kCart, s, kCart, t));
    }
    CVT::Helmert3dTrfParamImplC r;
    r.SetNoRotationCenter(2);
    CVT::DeterminationImplC d;
    double sd[7], var;
    d.DetermineHelmert3dDirect(pairs, r, sd, &var);
    const Similarity h = Horn(S, T);
    double vv = 0;
    for (size_t k = 0; k < S.size(); ++k) {
        // Mapped points are compared instead of parameters, because the two fits express the
        // translation differently: one about a centroid, the other about the origin.
        const Vec3 got = Fitted(r, S[k], true), want = h(S[k]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(got[i], want[i], 1e-6);
            vv += (want[i] - T[k][i]) * (want[i] - T[k][i]);
        }
    }
    // Ten points give 30 equations for 7 unknowns, so the variance is the squared residual sum
    // over 23. The residuals come from Horn's fit, which makes this an independent check.
    EXPECT_NEAR(var, vv / (30 - 7), 1e-9);
    for (double s : sd) EXPECT_GT(s, 0);
}

TEST(CvtHelmert3d, ConvertedCoordinatesAgainstProj) {
    // Sources WGS84 Cartesian, targets local Cartesian: no conversion runs.
    oracle::ProjOp helmert(
        "+proj=helmert +exact +convention=coordinate_frame +x=-674.374 +y=-15.056 +z=-405.346 "
        "+rx=0.1 +ry=-0.2 +rz=0.3 +s=2.5");
    // PROJ takes these rotations in arc seconds and the scale in parts per million, so +s=2.5 is a
    // factor of 1 + 2.5e-6.
    const double arcsec = M_PI / 180 / 3600;
    const std::vector<Vec3> S = Sources(8, 9);
    Vec3 c{};
    for (auto& s : S)
        for (int i = 0; i < 3; ++i) c[i] += s[i] / 8;
    std::vector<Vec3> T;
    for (auto& s : S) {
        Vec3 t;
        helmert.Run(s.data(), t.data());
        T.push_back(t);
    }
    for (int32_t nrc : {1, 2}) {
        SCOPED_TRACE(nrc);
        CVT::ControlPointPairSetImplC pairs;
        for (size_t k = 0; k < S.size(); ++k) pairs.Add(Pair(3, kWgsCart, S[k], kCart, T[k]));
        CVT::Helmert3dTrfParamImplC r;
        r.SetNoRotationCenter(nrc);
        CVT::DeterminationImplC d;
        double sd[7], var;
        d.DetermineHelmert3d(pairs, r, sd, &var);
        EXPECT_NEAR(r.GetRotationX(), 0.1 * arcsec, 1e-10);
        EXPECT_NEAR(r.GetRotationY(), -0.2 * arcsec, 1e-10);
        EXPECT_NEAR(r.GetRotationZ(), 0.3 * arcsec, 1e-10);
        EXPECT_NEAR(r.GetScaleFactor(), 1 + 2.5e-6, 1e-10);
        // PROJ rotates about the origin, so its translations are comparable for centre 1 alone.
        // About the centroid c they become t + m R c - c, and the mapped points further down check
        // that case instead.
        if (nrc == 1) {
            EXPECT_NEAR(r.GetTranslationX(), -674.374, 1e-6);
            EXPECT_NEAR(r.GetTranslationZ(), -405.346, 1e-6);
        } else {
            EXPECT_NEAR(r.GetRotationCenterY(), c[1], 1e-6);
        }
        for (size_t k = 0; k < S.size(); ++k) {
            const Vec3 got = Fitted(r, S[k], false);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], T[k][i], 1e-6);
        }
        EXPECT_NEAR(var, 0, 1e-10);
    }
    // With noise: within 1e-4 m of Horn's fit (the columns are linearised).
    std::mt19937_64 rng(2);
    std::normal_distribution<double> noise(0, 0.05);
    CVT::ControlPointPairSetImplC noisy;
    std::vector<Vec3> Tn;
    for (size_t k = 0; k < S.size(); ++k) {
        Vec3 t = T[k];
        for (double& x : t) x += noise(rng);
        Tn.push_back(t);
        noisy.Add(Pair(3, kWgsCart, S[k], kCart, t));
    }
    CVT::Helmert3dTrfParamImplC r;
    r.SetNoRotationCenter(2);
    CVT::DeterminationImplC d;
    double sd[7], var;
    d.DetermineHelmert3d(noisy, r, sd, &var);
    const Similarity h = Horn(S, Tn);
    for (size_t k = 0; k < S.size(); ++k) {
        const Vec3 got = Fitted(r, S[k], false), want = h(S[k]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-4);
    }
}

TEST(CvtHelmert3d, MasksLimitsAndErrors) {
    const std::vector<Vec3> S = Sources(5, 4);
    // With zero angles the two rotation conventions coincide, so the same pairs serve both
    // determinations, and rotations held at their default of 0 agree with the data.
    const double p[7] = {10, -20, 30, 0, 0, 0, 1.00002};
    CVT::ControlPointPairSetImplC pairs;
    for (auto& s : S) pairs.Add(Pair(3, kCart, s, kCart, Model(p, {0, 0, 0}, s)));
    CVT::DeterminationImplC d;
    double sd[7], var;
    // Masks: fixed parameters keep their values and report 0; the columns move left.
    const struct {
        // Bit i holds parameter i: 1, 2, 4 for the translations, 8, 16, 32 for the rotations and
        // 64 for the scale. Thus 127 - 7 = 120 leaves just the translations free.
        int32_t fixed;
        bool direct;
    } masks[] = {{8 | 16 | 32, true}, {8 | 16 | 32, false}, {1 | 8 | 16 | 32, true}, {127 - 7, false}};
    for (const auto& m : masks) {
        SCOPED_TRACE(m.fixed);
        CVT::Helmert3dTrfParamImplC r;
        r.SetFixedParameters(m.fixed);
        // A held parameter needs the value the data were made with, or the free ones would absorb
        // the difference and miss their expected values.
        if (m.fixed & 1) r.SetTranslationX(10);
        if (m.fixed & 64) r.SetScaleFactor(1.00002);
        // The determination writes residuals into its pairs, so each case works on a copy.
        CVT::ControlPointPairSetImplC q = pairs;
        if (m.direct)
            d.DetermineHelmert3dDirect(q, r, sd, &var);
        else
            d.DetermineHelmert3d(q, r, sd, &var);
        EXPECT_NEAR(r.GetTranslationX(), 10, 1e-6);
        EXPECT_NEAR(r.GetTranslationY(), -20, 1e-6);
        EXPECT_NEAR(r.GetScaleFactor(), 1.00002, 1e-10);
        EXPECT_EQ(r.GetRotationX(), 0.0);
        // Deviations are indexed by parameter, not by the reduced column number, so a zero must
        // appear at each held position.
        for (int i = 0; i < 7; ++i)
            if (m.fixed & (1 << i)) {
                EXPECT_EQ(sd[i], 0.0);
            }
    }
    // Only the translations free: one pair suffices, no redundancy, deviations 0.
    {
        CVT::ControlPointPairSetImplC one;
        one.Add(Pair(3, kCart, S[0], kCart, {S[0][0] + 1, S[0][1] + 2, S[0][2] + 3}));
        CVT::Helmert3dTrfParamImplC r;
        r.SetFixedParameters(127 - 7);
        d.DetermineHelmert3d(one, r, sd, &var);
        EXPECT_NEAR(r.GetTranslationZ(), 3, 1e-9);
        // Three equations and three unknowns leave a redundancy of 0, so the variance has to be
        // reported as 0 and not computed as 0 / 0.
        EXPECT_EQ(var, 0.0);
        EXPECT_EQ(sd[0], 0.0);
        EXPECT_EQ(r.GetNoRotationCenter(), 1);
    }
    // Coinciding first source points leave the start scale at 1 (no division by zero).
    {
        CVT::ControlPointPairSetImplC twin;
        twin.Add(Pair(3, kCart, S[0], kCart, Model(p, {0, 0, 0}, S[0])));
        // The loop adds S[0] a second time, so the first two pairs are identical and their
        // distance is 0 in both systems.
        for (auto& s : S) twin.Add(Pair(3, kCart, s, kCart, Model(p, {0, 0, 0}, s)));
        CVT::Helmert3dTrfParamImplC r;
        d.DetermineHelmert3dDirect(twin, r, sd, &var);
        EXPECT_TRUE(std::isfinite(r.GetScaleFactor()));
        EXPECT_NEAR(r.GetScaleFactor(), 1.00002, 1e-10);
    }
    // Pass limits end without an error: with no rotation in the data the free angles settle at
    // rounding noise, whose relative corrections never fall below 1e-5, so every pass runs.
    {
        CVT::Helmert3dTrfParamImplC r, r2;
        CVT::ControlPointPairSetImplC q = pairs;
        d.DetermineHelmert3dDirect(q, r, sd, &var);
        d.DetermineHelmert3d(q, r2, sd, &var);
        for (const auto* x : {&r, &r2}) {
            EXPECT_NEAR(x->GetTranslationY(), -20, 1e-6);
            EXPECT_NEAR(x->GetScaleFactor(), 1.00002, 1e-10);
            EXPECT_NEAR(x->GetRotationZ(), 0, 1e-12);
        }
    }
    // Degenerate data (all sources on one point) leave the normal equations singular: 50.
    {
        // Nine equations for seven unknowns pass a simple count, but identical points supply just
        // three independent ones.
        CVT::ControlPointPairSetImplC same;
        for (int i = 0; i < 3; ++i) same.Add(Pair(3, kCart, S[0], kCart, S[1]));
        CVT::Helmert3dTrfParamImplC r;
        EXPECT_EQ(Caught([&] { d.DetermineHelmert3d(same, r, sd, &var); }).GetId(), 50u);
    }
    // 51 without usage-3 pairs; 50 when all seven are fixed.
    CVT::ControlPointPairSetImplC partial;
    partial.Add(Pair(1, kCart, S[0], kCart, S[0]));
    partial.Add(Pair(2, kCart, S[1], kCart, S[1]));
    CVT::Helmert3dTrfParamImplC r;
    EXPECT_EQ(Caught([&] { d.DetermineHelmert3dDirect(partial, r, sd, &var); }).GetId(), 51u);
    EXPECT_EQ(Caught([&] { d.DetermineHelmert3d(partial, r, sd, &var); }).GetId(), 51u);
    // The pairs still hold nothing usable, so getting 50 here instead of 51 shows that the mask is
    // checked before the pairs.
    r.SetFixedParameters(127);
    EXPECT_EQ(Caught([&] { d.DetermineHelmert3d(partial, r, sd, &var); }).GetId(), 50u);

    // Conversion errors of the targets: 52 outside the projection, 54 outside the geoid file
    // for an orthometric target, 55 outside the LGRM file; kind 2 needs its set-up.
    CVT::Helmert3dTrfParamImplC h;
    h.SetFixedParameters(127 - 7);  // one pair is enough for the three translations
    CVT::ControlPointPairSetImplC one;
    one.Add(Pair(3, kWgsCart, S[0], CrsT(3, 1, 2), {3e7, 600000, 500}, u"TGT-52"));
    // This call has to come before InitKind2, since d keeps that set-up for the calls that follow.
    EXPECT_EQ(Caught([&] { d.DetermineKind2(one, h, sd, &var); }).GetId(), 50u);
    const CVT::TransformationSetImplC set = SwissLikeSet();
    d.InitKind2(set.GetEllipsoid(), set.GetProjection(), nullptr, nullptr);
    CVT::ErrorC e = Caught([&] { d.DetermineKind2(one, h, sd, &var); });
    EXPECT_EQ(e.GetId(), 52u);
    EXPECT_STREQ(e.what(), "TGT-52");  // the point's id is the whole message
    {
        FakeGrids fakes(true, false);
        CVT::GeoidModelImplC geoid(u"G", "g.bin", 2, 1);
        d.InitKind2(set.GetEllipsoid(), set.GetProjection(), &geoid, nullptr);
        CVT::ControlPointPairSetImplC north;
        north.Add(Pair(3, kWgsCart, S[0], CrsT(2, 1, 2), {65 * M_PI / 180, 0.1, 500}, u"TGT-54"));
        CVT::Helmert3dTrfParamImplC hk1;
        hk1.SetHeightKind(1);
        hk1.SetFixedParameters(127 - 7);
        e = Caught([&] { d.DetermineHelmert3d(north, hk1, sd, &var); });
        EXPECT_EQ(e.GetId(), 54u);
        EXPECT_STREQ(e.what(), "TGT-54");
    }
    {
        // Both directions raise 71 for any position, so the case does not depend on where the
        // target lies. The determination is expected to turn 71 into 55 and name the point.
        struct Raising : FakeLgrmC {
            void GetCorrection(const double[3], double[3]) override { CVT::ThrowError(71, "", 0); }
            void GetInverseCorrection(const double[3], double[3]) override { CVT::ThrowError(71, "", 0); }
        };
        // The factory must be in place when InitKind2 runs, as the model's grid is created there.
        // It is cleared straight afterwards so that later tests do not receive the raising grid.
        CVT::SetLgrmGridFactory([](const CVT::LGRMModelImplC&, const CVT::EllipsoidImplC*,
                                   const CVT::TransformationImplC*) -> CVT::LgrmGridI* { return new Raising; });
        CVT::LGRMModelImplC lgrm(u"L", "l.bin", "", 4);
        d.InitKind2(set.GetEllipsoid(), set.GetProjection(), nullptr, &lgrm);
        CVT::SetLgrmGridFactory(nullptr);
        CVT::ControlPointPairSetImplC any;
        any.Add(Pair(3, kWgsCart, S[0], CrsT(2, 1, 1), {0.8, 0.1, 500}, u"TGT-55"));
        e = Caught([&] { d.DetermineHelmert3d(any, h, sd, &var); });
        EXPECT_EQ(e.GetId(), 55u);
        EXPECT_STREQ(e.what(), "TGT-55");
    }
}

}  // namespace
