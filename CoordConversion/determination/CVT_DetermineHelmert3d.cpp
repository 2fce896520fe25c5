// The two 3D Helmert determinations: on stored coordinates with the transposed rotation and
// exact derivatives, and on converted coordinates with the kind-1 forward transformation and
// its linearised columns.
#include <array>
#include <cmath>
#include <vector>

#include "conversion/CVT_Error.h"
#include "determination/CVT_Determination.h"
#include "determination/CVT_LeastSquares.h"
#include "transformations/CVT_Transformer.h"

namespace CVT {

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

// Estimates the free ones of seven Helmert parameters by iterated least squares over the pairs
// whose usage has both low bits set. Each determination resets the free parameters, refuses
// unsolvable input with error 50 or 51, gathers matching source and target lists and hands Iterate
// a callback that fills the design matrix A and the misclosures L. The record is the shared state:
// every pass builds its transformer from it and writes the corrected values back for the next. The
// bit order of the fixed mask, the column order in A and the order of accepted pairs must agree
// throughout.
const char* const kAllFixed = "all parameres fixed -> no determination possible";
const char* const kTooFew = "not enough observations -> no determination possible";

// The seven parameters in fit order: translations x, y, z, rotations x, y, z, scale.
struct ParamsT {
    double v[7];
};

ParamsT Read(const Helmert3dTrfParamImplC& r) {
    return {{r.GetTranslationX(), r.GetTranslationY(), r.GetTranslationZ(), r.GetRotationX(), r.GetRotationY(),
             r.GetRotationZ(), r.GetScaleFactor()}};
}

void Write(Helmert3dTrfParamImplC& r, const ParamsT& p) {
    r.SetTranslationX(p.v[0]), r.SetTranslationY(p.v[1]), r.SetTranslationZ(p.v[2]);
    r.SetRotationX(p.v[3]), r.SetRotationY(p.v[4]), r.SetRotationZ(p.v[5]);
    r.SetScaleFactor(p.v[6]);
}

// Free parameters take their start values (0, scale 1); returns the number of free ones.
int32_t StartFree(Helmert3dTrfParamImplC& r) {
    // Bit i fixes parameter i in fit order. A mask of 120 (8 + 16 + 32 + 64) fixes the rotations
    // and the scale, so u becomes 3 and only the translations are reset to 0.
    const int32_t fixed = r.GetFixedParameters();
    ParamsT p = Read(r);
    int32_t u = 0;
    for (int i = 0; i < 7; ++i)
        if (!(fixed & (1 << i))) p.v[i] = i == 6 ? 1.0 : 0.0, ++u;
    Write(r, p);
    return u;
}

// Gathering and WriteResiduals must both use this test, or the residual rows would land on the
// wrong pairs.
bool IsBoth(const ControlPointPairImplC& p) { return (p.GetUsage() & 3) == 3; }

Vec3 Of(const ODM::CoordinatePointC& c) { return {c.m_dX, c.m_dY, c.m_dZ}; }

Mat3 Mul(const Mat3& A, const Mat3& B) {
    Mat3 C{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) C[i][j] += A[i][k] * B[k][j];
    return C;
}

Vec3 Apply(const Mat3& A, const Vec3& x) {
    Vec3 y{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) y[i] += A[i][j] * x[j];
    return y;
}

// R = Rx(a) Ry(b) Rz(c) and its three partial derivatives.
struct RotationT {
    // Each derivative follows the product rule: only the factor holding that angle is replaced by
    // its own derivative, the other two stay.
    Mat3 R, dA, dB, dC;
    RotationT(double a, double b, double c) {
        const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
                     sc = std::sin(c);
        const Mat3 Rx{{{1, 0, 0}, {0, ca, -sa}, {0, sa, ca}}}, Ry{{{cb, 0, sb}, {0, 1, 0}, {-sb, 0, cb}}},
            Rz{{{cc, -sc, 0}, {sc, cc, 0}, {0, 0, 1}}};
        const Mat3 dRx{{{0, 0, 0}, {0, -sa, -ca}, {0, ca, -sa}}}, dRy{{{-sb, 0, cb}, {0, 0, 0}, {-cb, 0, -sb}}},
            dRz{{{-sc, -cc, 0}, {cc, -sc, 0}, {0, 0, 0}}};
        R = Mul(Rx, Mul(Ry, Rz));
        dA = Mul(dRx, Mul(Ry, Rz));
        dB = Mul(Rx, Mul(dRy, Rz));
        dC = Mul(Rx, Mul(Ry, dRz));
    }
};

// Adds the corrections to the free parameters and writes their deviations; true when every
// free parameter with a non-zero value moved by less than 1e-5 of it.
bool Update(Helmert3dTrfParamImplC& r, const LeastSquaresT& s, double variance, double sd[7]) {
    const int32_t fixed = r.GetFixedParameters();
    ParamsT p = Read(r);
    bool converged = true;
    // Counts free parameters only, because A has no columns for fixed ones; x and Q are indexed by
    // it while p.v and sd keep all seven places.
    int32_t col = 0;
    for (int i = 0; i < 7; ++i) {
        if (fixed & (1 << i)) {
            sd[i] = 0;
            continue;
        }
        const double dx = s.x(col, 0);
        p.v[i] += dx;
        // Without redundancy the variance is 0, so the deviations come out as 0 too.
        sd[i] = std::sqrt(s.Q[col]) * std::sqrt(variance);
        // The step is measured against the corrected value: a translation of 1000 needs a step
        // below 0.01. One failing parameter keeps the result false for the rest of the loop.
        if (p.v[i] != 0 && converged) converged = std::fabs(dx / p.v[i]) < 1e-5;
        ++col;
    }
    Write(r, p);
    return converged;
}

void WriteResiduals(ControlPointPairSetImplC& pairs, const MatrixT& v) {
    // Advances only on accepted pairs, so pair k owns rows 3k to 3k + 2 of v, as the callbacks
    // laid them out.
    int32_t k = 0;
    for (uint32_t i = 0; i < pairs.Size(); ++i) {
        ControlPointPairImplC& p = pairs.At(i);
        if (!IsBoth(p)) continue;
        p.SetResiduals(ODM::CoordinatePointC(v(3 * k, 0), v(3 * k + 1, 0), v(3 * k + 2, 0)));
        ++k;
    }
}

void SetCentre(Helmert3dTrfParamImplC& r, bool centred, const Vec3& c) {
    // The centred branch leaves the centre kind as it is; the other one forces kind 1 and clears
    // the coordinates.
    if (centred) {
        r.SetRotationCenterX(c[0]), r.SetRotationCenterY(c[1]), r.SetRotationCenterZ(c[2]);
    } else {
        r.SetNoRotationCenter(1);
        r.SetRotationCenterX(0), r.SetRotationCenterY(0), r.SetRotationCenterZ(0);
    }
}

// Passes of a fit: each builds A and L for the record's current values (build(pass, transformer,
// A, L)), solves, updates the free parameters and the centre, and stops once converged or after
// the limit; the residuals of the last pass go into the pairs.
template <class BuildT>
void Iterate(Helmert3dTrfParamImplC& r, int passes, int32_t points, int32_t u, bool centred, const Vec3& c,
             double sd[7], double* variance, ControlPointPairSetImplC& pairs, BuildT build) {
    // Declared outside the loop because the residuals of the last solve are needed after it.
    LeastSquaresT s;
    for (int pass = 0; pass < passes; ++pass) {
        // Built anew in each pass so that it reflects the parameters Update has just written.
        const TransformationImplC current(u"", &r, ControlPointPairSetImplC());
        const TransformerImplC transformer(current);
        MatrixT A(3 * points, u), L(3 * points, 1);
        build(pass, transformer, A, L);
        s = SolveNormalEquations(A, L);
        *variance = UnitVariance(s.v, 3 * points, u);
        // Must follow the variance, which scales the deviations, and the build, which needs the
        // values from before the correction.
        const bool converged = Update(r, s, *variance, sd);
        SetCentre(r, centred, c);
        // Reaching the pass limit raises no error; the record keeps the values of the last pass.
        if (converged) break;
    }
    WriteResiduals(pairs, s.v);
}

}  // namespace

void DeterminationImplC::DetermineHelmert3dDirect(ControlPointPairSetImplC& pairs, Helmert3dTrfParamImplC& r,
                                                  double sd[7], double* variance) {
    CountPairs(pairs);
    // Runs before the checks, so the record already holds start values when error 50 or 51 is
    // raised.
    const int32_t u = StartFree(r);
    if (u == 0) ThrowError(50, kAllFixed, 0);
    const int32_t p = static_cast<int32_t>(m_ulBothPairs);
    // Each pair gives three equations. Seven free parameters need three pairs: two give 6 < 7 and
    // are refused, three give 9 and a redundancy of 2. As u is at least 1, this also stops p = 0
    // before the division by p below.
    if (3 * p < u) ThrowError(51, kTooFew, 0);
    const int32_t fixed = r.GetFixedParameters();
    auto isFree = [fixed](int i) { return !(fixed & (1 << i)); };
    const bool centred = r.GetNoRotationCenter() == 2;

    std::vector<Vec3> S, T;
    for (uint32_t i = 0; i < pairs.Size(); ++i)
        if (IsBoth(pairs.At(i))) S.push_back(Of(pairs.At(i).Source().Coordinates())), T.push_back(Of(pairs.At(i).Target().Coordinates()));
    Vec3 c{0, 0, 0};
    if (centred)
        for (const Vec3& s : S)
            for (int i = 0; i < 3; ++i) c[i] += s[i] / p;

    // Start values from the first two pairs.
    if (p >= 2) {
        ParamsT v = Read(r);
        // Differences between two points cancel the translation, so scale and rotation can be
        // estimated before it.
        const Vec3 dS{S[0][0] - S[1][0], S[0][1] - S[1][1], S[0][2] - S[1][2]};
        const Vec3 dT{T[0][0] - T[1][0], T[0][1] - T[1][1], T[0][2] - T[1][2]};
        const double lS = std::sqrt(dS[0] * dS[0] + dS[1] * dS[1] + dS[2] * dS[2]);
        const double lT = std::sqrt(dT[0] * dT[0] + dT[1] * dT[1] + dT[2] * dT[2]);
        // Coinciding source points leave the scale at its start value.
        if (isFree(6) && lS > 0) v.v[6] = lT / lS;
        // atan2 takes x first, so the angles run from the y axis towards x and source minus target
        // gives the turn from x to y. For dS = (0, 1) and dT = (-1, 0) this is 0 - (-pi/2) = pi/2,
        // and Rz(pi/2) does take (0, 1) to (-1, 0).
        if (isFree(5)) v.v[5] = std::atan2(dS[0], dS[1]) - std::atan2(dT[0], dT[1]);
        const RotationT rot(v.v[3], v.v[4], v.v[5]);
        const Vec3 RS = Apply(rot.R, S[1]);
        // Translations come last because they use the scale and rotation chosen just above.
        for (int i = 0; i < 3; ++i)
            if (isFree(i)) v.v[i] = T[1][i] - v.v[6] * RS[i];
        Write(r, v);
    }

    Iterate(r, 25, p, u, centred, c, sd, variance, pairs,
            [&](int, const TransformerImplC& transformer, MatrixT& A, MatrixT& L) {
                // Read again in every pass, so the derivatives belong to the same values as the
                // transformer's model coordinates.
                const ParamsT v = Read(r);
                const RotationT rot(v.v[3], v.v[4], v.v[5]);
                for (int32_t k = 0; k < p; ++k) {
                    double model[3];
                    transformer.TransformHelmert3d(S[k].data(), model);
                    const Vec3 Sp = centred ? Vec3{S[k][0] - c[0], S[k][1] - c[1], S[k][2] - c[2]} : S[k];
                    const Vec3 RS = Apply(rot.R, Sp), dA = Apply(rot.dA, Sp), dB = Apply(rot.dB, Sp),
                               dC = Apply(rot.dC, Sp);
                    for (int i = 0; i < 3; ++i) {
                        const int32_t row = 3 * k + i;
                        // Observation minus model, so the solution is a correction to add to the
                        // current parameters.
                        L(row, 0) = T[k][i] - model[i];
                        // Columns close up over fixed parameters in the order Update walks them.
                        // With only rotation x fixed, rotation y takes column 3 and the scale
                        // column 5.
                        int32_t col = 0;
                        for (int j = 0; j < 3; ++j)
                            if (isFree(j)) A(row, col++) = j == i ? 1 : 0;
                        // The model is translation + scale * R * Sp, so a rotation column carries
                        // the scale factor, while the scale column is R * Sp alone.
                        if (isFree(3)) A(row, col++) = v.v[6] * dA[i];
                        if (isFree(4)) A(row, col++) = v.v[6] * dB[i];
                        if (isFree(5)) A(row, col++) = v.v[6] * dC[i];
                        if (isFree(6)) A(row, col++) = RS[i];
                    }
                }
            });
}

void DeterminationImplC::DetermineHelmert3d(ControlPointPairSetImplC& pairs, Helmert3dTrfParamImplC& r, double sd[7],
                                            double* variance) {
    CountPairs(pairs);
    const int32_t u = StartFree(r);
    if (u == 0) ThrowError(50, kAllFixed, 0);
    const int32_t b = static_cast<int32_t>(m_ulBothPairs);
    if (3 * b < u) ThrowError(51, kTooFew, 0);
    const int32_t fixed = r.GetFixedParameters();
    auto isFree = [fixed](int i) { return !(fixed & (1 << i)); };
    const bool centred = r.GetNoRotationCenter() == 2;
    const bool orthometric = r.GetHeightKind() == 2;

    // Sources in WGS84 Cartesian and targets in local Cartesian, once: the converter's
    // results do not change between iterations.
    std::vector<Vec3> S, T;
    for (uint32_t i = 0; i < pairs.Size(); ++i) {
        const ControlPointPairImplC& pair = pairs.At(i);
        if (!IsBoth(pair)) continue;
        ODM::PositionC src = PositionOf(pair.Source());
        try {
            m_oConverter.ConvertToWgs84Cartesian(src, &src);
        } catch (const ErrorC& e) {
            // Id 60 is passed over and the pair stays in with src as it then stands; other errors
            // are raised again with their id and text.
            if (e.GetId() != 60) ThrowError(e.GetId(), e.what(), 1);
        }
        ODM::PositionC tgt = PositionOf(pair.Target());
        // Targets already of system kind 1 and datum kind 1 are used unchanged.
        if (!(tgt.m_oCrs.m_ulSystemKind == 1 && tgt.m_oCrs.m_ulDatumKind == 1)) {
            try {
                m_oConverter.ConvertToLocalGeodetic(tgt, &tgt);
                // The undulation step runs only when the height kind differs from the one the
                // record calls for, and before the conversion to Cartesian.
                if (orthometric && tgt.m_oCrs.m_ulHeightKind != 2)
                    m_oConverter.ComputeUndulationEllipsoidal(&tgt);
                else if (!orthometric && tgt.m_oCrs.m_ulHeightKind != 1)
                    m_oConverter.ComputeUndulationOrthometric(&tgt);
                m_oConverter.ConvertToLocalCartesian(tgt, &tgt);
            } catch (const ErrorC& e) {
                switch (e.GetId()) {
                    // RaiseWithPointId does not return, so these cases cannot fall through. Ids 21
                    // and 71 become 52 and 55 with the target's point id as message; 61 becomes 54
                    // only for height kind 2.
                    case 21: RaiseWithPointId(52, pair.Target());
                    case 71: RaiseWithPointId(55, pair.Target());
                    case 61:
                        if (tgt.m_oCrs.m_ulHeightKind == 2) RaiseWithPointId(54, pair.Target());
                        break;  // passed over: the pair is used as the converter left it
                    default: ThrowError(e.GetId(), e.what(), 1);
                }
            }
        }
        // Also reached after a tolerated error, so S and T keep one entry for each accepted pair
        // and index k stays aligned with the residual rows.
        S.push_back(Of(src.m_oPoint));
        T.push_back(Of(tgt.m_oPoint));
    }
    // Computed in either case, but the callback and SetCentre use it only when centred.
    Vec3 c{0, 0, 0};
    for (const Vec3& s : S)
        for (int i = 0; i < 3; ++i) c[i] += s[i] / b;

    Iterate(r, 15, b, u, centred, c, sd, variance, pairs,
            [&](int iteration, const TransformerImplC& transformer, MatrixT& A, MatrixT& L) {
                for (int32_t k = 0; k < b; ++k) {
                    Vec3 X = S[k];
                    // The first pass compares the targets with the untransformed sources; the
                    // transformer is applied from the second pass on.
                    if (iteration > 0) transformer.Transform(S[k].data(), X.data());
                    for (int i = 0; i < 3; ++i) L(3 * k + i, 0) = T[k][i] - X[i];
                    const Vec3 Xr = centred ? Vec3{X[0] - c[0], X[1] - c[1], X[2] - c[2]} : X;
                    // Derivatives for small rotations, taken at the already transformed point. For
                    // Xr = (10, 20, 30) the rotation x column is (0, 30, -20) and the scale column
                    // (10, 20, 30). The rotation signs are opposite to those of RotationT at zero
                    // angles, so the two sets of columns cannot be exchanged.
                    const double columns[7][3] = {{1, 0, 0},         {0, 1, 0},          {0, 0, 1},
                                                  {0, Xr[2], -Xr[1]}, {-Xr[2], 0, Xr[0]}, {Xr[1], -Xr[0], 0},
                                                  {Xr[0], Xr[1], Xr[2]}};
                    int32_t col = 0;
                    for (int j = 0; j < 7; ++j) {
                        if (!isFree(j)) continue;
                        for (int i = 0; i < 3; ++i) A(3 * k + i, col) = columns[j][i];
                        ++col;
                    }
                }
            });
}

void DeterminationImplC::DetermineKind2(ControlPointPairSetImplC& pairs, Helmert3dTrfParamImplC& record, double sd[7],
                                        double* variance) {
    // Checked first, so a refusal here leaves the record and the pairs untouched.
    if (!m_oConverter.GetEllipsoid() || !m_oConverter.GetProjection())
        ThrowError(50, "not initialisized -> no determination possible", 0);
    DetermineHelmert3d(pairs, record, sd, variance);
}

}  // namespace CVT
