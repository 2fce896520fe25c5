// An independent least-squares solve for the determination tests.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace cvttest {

// Least squares by Householder QR: x minimising |A x - b|, v = A x - b and the diagonal of
// (A^T A)^-1 from R.
struct QrSolution {
    std::vector<double> x, v, q;
};

inline QrSolution QrSolve(std::vector<std::vector<double>> A, std::vector<double> b) {
    const size_t m = A.size(), n = A[0].size();
    const std::vector<std::vector<double>> A0 = A;
    const std::vector<double> b0 = b;
    for (size_t k = 0; k < n; ++k) {
        double norm = 0;
        for (size_t i = k; i < m; ++i) norm += A[i][k] * A[i][k];
        norm = std::sqrt(norm);
        const double alpha = A[k][k] > 0 ? -norm : norm;
        std::vector<double> u(m, 0.0);
        for (size_t i = k; i < m; ++i) u[i] = A[i][k];
        u[k] -= alpha;
        double uu = 0;
        for (size_t i = k; i < m; ++i) uu += u[i] * u[i];
        if (uu == 0) continue;
        for (size_t j = k; j < n; ++j) {
            double d = 0;
            for (size_t i = k; i < m; ++i) d += u[i] * A[i][j];
            for (size_t i = k; i < m; ++i) A[i][j] -= 2 * d / uu * u[i];
        }
        double d = 0;
        for (size_t i = k; i < m; ++i) d += u[i] * b[i];
        for (size_t i = k; i < m; ++i) b[i] -= 2 * d / uu * u[i];
    }
    QrSolution s;
    s.x.assign(n, 0);
    for (size_t k = n; k-- > 0;) {
        double t = b[k];
        for (size_t j = k + 1; j < n; ++j) t -= A[k][j] * s.x[j];
        s.x[k] = t / A[k][k];
    }
    // R^-1 by back substitution; diag((R^T R)^-1) = row sums of squares of R^-1.
    std::vector<std::vector<double>> Ri(n, std::vector<double>(n, 0));
    for (size_t c = 0; c < n; ++c)
        for (size_t k = n; k-- > 0;) {
            double t = k == c ? 1 : 0;
            for (size_t j = k + 1; j < n; ++j) t -= A[k][j] * Ri[j][c];
            Ri[k][c] = t / A[k][k];
        }
    for (size_t i = 0; i < n; ++i) {
        double t = 0;
        for (size_t j = 0; j < n; ++j) t += Ri[i][j] * Ri[i][j];
        s.q.push_back(t);
    }
    for (size_t i = 0; i < m; ++i) {
        double t = -b0[i];
        for (size_t j = 0; j < n; ++j) t += A0[i][j] * s.x[j];
        s.v.push_back(t);
    }
    return s;
}

}  // namespace cvttest
