/*
 * Gives a matrix value semantics over heap storage: each MatrixC owns a MatrixDataC, which owns
 * the lmx matrix, so copies are deep. Element access and products are delegated to the lmx matrix.
 */
#include "MAT_Matrix.h"

#include <cmath>

#include "Bss_Err/BSS_ERR_Assert.h"

namespace MAT {

MatrixDataC::~MatrixDataC() { delete m_poLmxMatrix; }

// Takes ownership of m. Passing the pointer already held must return early, or that matrix could
// be deleted and then kept.
void MatrixDataC::SetLmxMatrix(LmxMatrixT* m) {
    if (m == m_poLmxMatrix) return;
    if (!BSS_ASSERT(0 == m_poLmxMatrix)) delete m_poLmxMatrix;
    m_poLmxMatrix = m;
}

MatrixC::MatrixC(int32_t rows, int32_t cols) : m_poData(new MatrixDataC()) {
    m_poData->SetLmxMatrix(new LmxMatrixT(rows, cols));
}

MatrixC::MatrixC(const MatrixC& o) : m_poData(new MatrixDataC()) {
    m_poData->SetLmxMatrix(new LmxMatrixT(o.Lmx()));
}

MatrixC& MatrixC::operator=(const MatrixC& o) {
    if (this != &o) Lmx() = o.Lmx();
    return *this;
}

MatrixC::~MatrixC() { delete m_poData; }

int32_t MatrixC::Rows() const { return Lmx().rows(); }
int32_t MatrixC::Cols() const { return Lmx().cols(); }

double& MatrixC::operator()(int32_t row, int32_t col) { return Lmx()(row, col); }
const double& MatrixC::operator()(int32_t row, int32_t col) const { return Lmx()(row, col); }

// Divides by the root of the summed squares: a row (3, 4) has norm 5 and gives (0.6, 0.8). A zero
// norm yields zeros instead of 0 / 0.
MatrixC MatrixC::Normalized() const {
    MatrixC r(*this);
    double sum = 0.0;
    for (int32_t i = 0; i < Rows(); ++i)
        for (int32_t j = 0; j < Cols(); ++j) sum += (*this)(i, j) * (*this)(i, j);
    const double norm = std::sqrt(sum);
    for (int32_t i = 0; i < Rows(); ++i)
        for (int32_t j = 0; j < Cols(); ++j) r(i, j) = (norm == 0.0) ? 0.0 : (*this)(i, j) / norm;
    return r;
}

// The copy of a is reshaped to a's rows by b's columns: 2 x 3 times 3 x 1 gives 2 x 1.
MatrixC operator*(const MatrixC& a, const MatrixC& b) {
    MatrixC r(a);
    r.Lmx() *= b.Lmx();
    return r;
}

}  // namespace MAT
