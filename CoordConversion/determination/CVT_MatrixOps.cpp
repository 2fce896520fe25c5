/*
 * Provides the dense matrix steps behind a least-squares solve: forming the normal matrix,
 * inverting it in place and taking differences. SolveNormalEquations calls them in that order and
 * turns a false from the inversion into an error. Results are written while the inputs are still
 * being read, so the output of MatrixNormal or MatrixDifference must be a separate matrix.
 */
#include "determination/CVT_MatrixOps.h"

#include <cmath>
#include <limits>
#include <vector>

namespace CVT {

void MatrixNormal(MatrixT& N, const MatrixT& A) {
    const int32_t n = A.cols();
    N.resize(n, n, 0);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            double s = 0;
            for (int32_t k = 0; k < A.rows(); ++k) s += A(k, i) * A(k, j);
            N(i, j) = s;
        }
}

bool MatrixInvert(MatrixT& M) {
    const int32_t n = M.rows();
    if (n != M.cols()) return false;
    double largest = 0;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            if (!std::isfinite(M(i, j))) return false;
            largest = std::max(largest, std::fabs(M(i, j)));
        }
    // Scales with the matrix: for n = 7 and a largest element of 1 the limit is about 2.5e-14.
    const double tiny = largest * n * 16 * std::numeric_limits<double>::epsilon();
    std::vector<int32_t> pivots(static_cast<size_t>(n), 0);
    for (int32_t k = 0; k < n; ++k) {
        // Pivot row: largest ratio of |M(r, k)| to the row's remaining absolute sum.
        int32_t pivot = 0;
        // Below any possible ratio, so row k is taken even when its ratio is 0.
        double best = -1;
        for (int32_t r = k; r < n; ++r) {
            double sum = 0;
            for (int32_t j = k; j < n; ++j) sum += std::fabs(M(r, j));
            const double ratio = sum > 0 ? std::fabs(M(r, k)) / sum : 0;
            if (ratio > best) {
                best = ratio;
                pivot = r;
            }
        }
        pivots[static_cast<size_t>(k)] = k;
        if (pivot != k) {
            for (int32_t j = 0; j < n; ++j) std::swap(M(k, j), M(pivot, j));
            pivots[static_cast<size_t>(k)] = pivot;
        }
        const double p = M(k, k);
        // The negated comparison also refuses NaN, and an all-zero matrix fails because 0 > 0 is
        // false.
        if (!(std::fabs(p) > tiny) || !std::isfinite(p)) return false;
        for (int32_t j = 0; j < n; ++j) {
            if (j == k) continue;
            // The update below needs the new row k but the old column k, so that column is divided
            // only after this loop and the pivot is set last.
            M(k, j) = -M(k, j) / p;
            for (int32_t i = 0; i < n; ++i)
                if (i != k) M(i, j) = M(i, j) + M(k, j) * M(i, k);
        }
        for (int32_t i = 0; i < n; ++i) M(i, k) = M(i, k) / p;
        M(k, k) = 1 / p;
    }
    // Row swaps made before inversion become column swaps of the inverse, undone in reverse order.
    for (int32_t k = n - 2; k >= 0; --k) {
        const int32_t p = pivots[static_cast<size_t>(k)];
        if (p != k)
            for (int32_t i = 0; i < n; ++i) std::swap(M(i, k), M(i, p));
    }
    return true;
}

void MatrixSubtractInPlace(MatrixT& M, const MatrixT& B) {
    for (int32_t i = 0; i < B.rows(); ++i)
        for (int32_t j = 0; j < B.cols(); ++j) M(i, j) = M(i, j) - B(i, j);
}

void MatrixDifference(MatrixT& C, const MatrixT& A, const MatrixT& B) {
    C.resize(A.rows(), A.cols(), 0);
    for (int32_t i = 0; i < A.rows(); ++i)
        for (int32_t j = 0; j < A.cols(); ++j) C(i, j) = A(i, j) - B(i, j);
}

void MatrixAssign(MatrixT& M, const MatrixT& B) {
    if (&M != &B) M = B;
}

}  // namespace CVT
