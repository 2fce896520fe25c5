// The matrix class of the math component: a deep-copying wrapper of one lmx matrix.
#pragma once

#include <cstdint>

#include "MAT_Lmx.h"

namespace MAT {

using LmxMatrixT = lmx::matrix<double, lmx::allocTypeDynamic<4096, 4096>>;

class MatrixDataC {
public:
    MatrixDataC() = default;
    MatrixDataC(const MatrixDataC&) = delete;
    MatrixDataC& operator=(const MatrixDataC&) = delete;
    virtual ~MatrixDataC();

    // Takes ownership. The matrix is set once; a second one is asserted and replaces the
    // first (which is freed).
    void SetLmxMatrix(LmxMatrixT* m);
    LmxMatrixT* GetLmxMatrix() const { return m_poLmxMatrix; }

private:
    LmxMatrixT* m_poLmxMatrix = nullptr;
};

class MatrixC {
public:
    // Zero-filled.
    MatrixC(int32_t rows, int32_t cols);
    MatrixC(const MatrixC& o);
    MatrixC& operator=(const MatrixC& o);
    virtual ~MatrixC();

    int32_t Rows() const;
    int32_t Cols() const;
    // No bounds check.
    double& operator()(int32_t row, int32_t col);
    const double& operator()(int32_t row, int32_t col) const;

    // A copy with every element divided by the Frobenius norm; all 0.0 when the norm is 0.
    MatrixC Normalized() const;

    const LmxMatrixT& Lmx() const { return *m_poData->GetLmxMatrix(); }
    LmxMatrixT& Lmx() { return *m_poData->GetLmxMatrix(); }

private:
    MatrixDataC* m_poData;
};

// A copy of a multiplied in place by b.
MatrixC operator*(const MatrixC& a, const MatrixC& b);

}  // namespace MAT
