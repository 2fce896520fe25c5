// Dense-matrix operations of the transformer, the residual distribution, the collocation
// and the estimators, on the row-major matrices of the math component.
#pragma once

#include "MAT_Lmx.h"

namespace CVT {

using MatrixT = lmx::matrix<double, lmx::allocTypeDynamic<4096, 4096>>;

// N = A^T A (A's column count square).
void MatrixNormal(MatrixT& N, const MatrixT& A);

// Inverts the n x n matrix M in place by Gauss-Jordan elimination with scaled row
// pivoting. Returns false, leaving M undefined, when a pivot vanishes (to rounding, relative
// to the largest element) or is not finite: the caller reports the singular system with its
// own error instead of passing on infinite or undefined values.
bool MatrixInvert(MatrixT& M);

// M = M - B over B's shape (M must have B's shape).
void MatrixSubtractInPlace(MatrixT& M, const MatrixT& B);
// C = A - B with A's shape.
void MatrixDifference(MatrixT& C, const MatrixT& A, const MatrixT& B);
// M takes B's shape and values; nothing when M is B.
void MatrixAssign(MatrixT& M, const MatrixT& B);

}  // namespace CVT
