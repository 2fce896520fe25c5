// What the estimators share: the solve of the normal equations, the variance of unit weight,
// the source and target positions of a control point and the errors that name a point.
#pragma once

#include <cmath>
#include <vector>

#include "Bss_Uti/BSS_UTI_String.h"
#include "ODM_Position.h"
#include "conversion/CVT_Error.h"
#include "determination/CVT_MatrixOps.h"
#include "transformations/CVT_ControlPoint.h"

namespace CVT {

// x = N^-1 A^T L with N = A^T A; Q the diagonal of N^-1; v = A x - L (model minus observation).
struct LeastSquaresT {
    MatrixT x, v;
    std::vector<double> Q;
};

// A singular system is refused with 50 rather than giving non-finite parameters.
inline LeastSquaresT SolveNormalEquations(const MatrixT& A, const MatrixT& L) {
    MatrixT N;
    MatrixNormal(N, A);
    if (!MatrixInvert(N)) ThrowError(50, "singular normal equations -> no determination possible", 0);
    MatrixT At, AtL, Ax;
    At.transpose(A);
    AtL.multiply(At, L);
    LeastSquaresT s;
    s.x.multiply(N, AtL);
    Ax.multiply(A, s.x);
    MatrixDifference(s.v, Ax, L);
    for (int32_t i = 0; i < N.rows(); ++i) s.Q.push_back(N(i, i));
    return s;
}

// v^T v over the redundancy, 0 without redundancy.
inline double UnitVariance(const MatrixT& v, int32_t observations, int32_t unknowns) {
    const int32_t r = observations - unknowns;
    if (r <= 0) return 0;
    double s = 0;
    for (int32_t i = 0; i < v.rows(); ++i) s += v(i, 0) * v(i, 0);
    return s / r;
}

inline ODM::PositionC PositionOf(const TransformationControlPointImplC& p,
                                 const ODM::UndulationMementoC& memento = ODM::UndulationMementoC()) {
    return ODM::PositionC(p.Crs(), p.Coordinates(), p.Quality(), memento, 50, 0, 0, 0, 0);
}

// The point's id as the whole message (ids 52 to 55 have no table text).
[[noreturn]] inline void RaiseWithPointId(uint32_t id, const TransformationControlPointImplC& p) {
    char narrow[MAX_NAME_SIZE];
    BSS::UTI::WideToAnsi(p.GetPointId(), narrow, sizeof narrow);
    ThrowError(id, narrow, 0);
}

}  // namespace CVT
