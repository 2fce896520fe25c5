// Dense matrix template of the least-squares estimation: row-major storage whose array is
// reused whenever its capacity suffices, so repeated products and transposes of one shape
// allocate nothing.
//
// Element (i, j) lives at i x cols + j. The template arguments name the type only; no
// operation checks dimensions against them. Negative dimensions count as 0.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Bss_Err/BSS_ERR_Assert.h"

namespace lmx {

template <int R, int C>
class allocBase {
public:
    virtual ~allocBase() = default;
};

// Resize modes: 0 contents undefined, 1 keep the overlapping block, 2 keep the overlapping
// block and zero the rest, 3 zero everything.
template <class T, int R, int C>
class allocDynamic : public allocBase<R, C> {
public:
    allocDynamic() = default;
    allocDynamic(const allocDynamic& o) {
        if (o.m_rows > 0 && o.m_cols > 0) {
            Allocate(o.Count());
            m_rows = o.m_rows;
            m_cols = o.m_cols;
            std::copy(o.m_data, o.m_data + o.Count(), m_data);
        }
    }
    allocDynamic& operator=(const allocDynamic& o) {
        if (this != &o) {
            resize(o.m_rows, o.m_cols, 0);
            if (m_data) std::copy(o.m_data, o.m_data + o.Count(), m_data);
        }
        return *this;
    }
    ~allocDynamic() override { delete[] m_data; }

    int32_t rows() const { return m_rows; }
    int32_t cols() const { return m_cols; }
    int64_t capacity() const { return m_capacity; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }

    void resize(int32_t rows, int32_t cols, int32_t mode) {
        rows = std::max<int32_t>(rows, 0);
        cols = std::max<int32_t>(cols, 0);
        const int64_t count = int64_t{rows} * cols;
        if (count == 0) {
            Free();
            m_rows = rows;
            m_cols = cols;
            return;
        }
        const bool same = rows == m_rows && cols == m_cols;
        if (count <= m_capacity && ((mode != 1 && mode != 2) || same)) {
            if (mode == 3) std::fill(m_data, m_data + count, T(0));
            m_rows = rows;
            m_cols = cols;
            return;
        }
        // Value-initialised, so that no element is ever read uninitialised.
        T* fresh = new T[static_cast<size_t>(count)]();
        if (m_capacity >= 1 && (mode == 1 || mode == 2)) {
            const int32_t r = std::min(rows, m_rows), c = std::min(cols, m_cols);
            for (int32_t i = 0; i < r; ++i)
                for (int32_t j = 0; j < c; ++j)
                    fresh[int64_t{i} * cols + j] = m_data[int64_t{i} * m_cols + j];
        }
        delete[] m_data;
        m_data = fresh;
        m_capacity = count;
        m_rows = rows;
        m_cols = cols;
    }

private:
    int64_t Count() const { return int64_t{m_rows} * m_cols; }
    void Allocate(int64_t count) {
        m_data = new T[static_cast<size_t>(count)]();
        m_capacity = count;
    }
    void Free() {
        delete[] m_data;
        m_data = nullptr;
        m_capacity = 0;
    }

    int32_t m_rows = 0;
    int32_t m_cols = 0;
    T* m_data = nullptr;
    int64_t m_capacity = 0;  // elements of the array, rows x cols when it was allocated
};

template <int R, int C>
struct allocTypeDynamic {
    template <class T>
    using type = allocDynamic<T, R, C>;
};

template <class T, class A>
class matrix {
public:
    using storage_type = typename A::template type<T>;

    matrix() = default;
    matrix(int32_t rows, int32_t cols) { m_alloc.resize(rows, cols, 3); }
    matrix(const matrix& o) = default;
    matrix& operator=(const matrix& o) = default;
    virtual ~matrix() = default;

    int32_t rows() const { return m_alloc.rows(); }
    int32_t cols() const { return m_alloc.cols(); }
    int64_t capacity() const { return m_alloc.capacity(); }
    const T* data() const { return m_alloc.data(); }
    void resize(int32_t rows, int32_t cols, int32_t mode) { m_alloc.resize(rows, cols, mode); }

    // No bounds check.
    T& operator()(int32_t i, int32_t j) { return m_alloc.data()[int64_t{i} * cols() + j]; }
    const T& operator()(int32_t i, int32_t j) const {
        return m_alloc.data()[int64_t{i} * cols() + j];
    }

    // this = a x b, accumulating over k in increasing order. Shapes must match (a.cols ==
    // b.rows); a mismatch is asserted and only the common inner range is summed, so nothing
    // is read outside either array. a or b may be this.
    void multiply(const matrix& a, const matrix& b) {
        if (&a == this || &b == this) {
            const matrix copy(*this);
            multiply(&a == this ? copy : a, &b == this ? copy : b);
            return;
        }
        const int32_t inner = std::min(a.cols(), b.rows());
        BSS_ASSERT(a.cols() == b.rows());
        Shape(a.rows(), b.cols());
        for (int32_t i = 0; i < rows(); ++i)
            for (int32_t j = 0; j < cols(); ++j) {
                T& e = (*this)(i, j);
                e = T(0);
                for (int32_t k = 0; k < inner; ++k) e += a(i, k) * b(k, j);
            }
    }

    matrix& operator*=(const matrix& b) {
        const matrix tmp(*this);
        multiply(tmp, b);
        return *this;
    }

    // this = the transpose of b; b may be this.
    void transpose(const matrix& b) {
        if (&b == this) {
            const matrix copy(*this);
            transpose(copy);
            return;
        }
        Shape(b.cols(), b.rows());
        for (int32_t i = 0; i < b.rows(); ++i)
            for (int32_t j = 0; j < b.cols(); ++j) (*this)(j, i) = b(i, j);
    }

private:
    // Dimensions n x m, the array kept when large enough (contents undefined).
    void Shape(int32_t n, int32_t m) { m_alloc.resize(n, m, 0); }

    storage_type m_alloc;
};

}  // namespace lmx
