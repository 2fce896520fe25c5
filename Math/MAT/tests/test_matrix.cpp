/*
 * Checks the matrix class and its wrapper: shapes, element values, when the array is kept or
 * freed, and which operands stay unchanged. Make builds inputs and ExpectElements compares
 * results, both taking values row by row. Two tests hold an AssertCapture while they break a rule
 * on purpose, then look for the reported assertion.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "MAT_Matrix.h"
#include "BSS_TestLogCapture.h"

namespace {

using M = MAT::LmxMatrixT;

// v must hold at least r * c values, as the iterator is not checked against its end.
M Make(int32_t r, int32_t c, std::initializer_list<double> v) {
    M m(r, c);
    auto it = v.begin();
    for (int32_t i = 0; i < r; ++i)
        for (int32_t j = 0; j < c; ++j) m(i, j) = *it++;
    return m;
}

void ExpectElements(const M& m, int32_t r, int32_t c, std::initializer_list<double> v) {
    // A wrong shape ends this helper before any element is read, but the calling test goes on.
    ASSERT_EQ(m.rows(), r);
    ASSERT_EQ(m.cols(), c);
    auto it = v.begin();
    for (int32_t i = 0; i < r; ++i)
        for (int32_t j = 0; j < c; ++j) EXPECT_EQ(m(i, j), *it++) << i << "," << j;
}

TEST(LmxMatrix, ConstructionZeroFillsAndEmptyHasNoArray) {
    ExpectElements(M(2, 3), 2, 3, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(M(0, 3).data(), nullptr);
    EXPECT_EQ(M(3, 0).data(), nullptr);
    EXPECT_EQ(M(-2, 3).data(), nullptr);
    const M a = Make(1, 2, {1, 2});
    M b(a);  // deep copy
    b(0, 0) = 9;
    EXPECT_EQ(a(0, 0), 1);
    b = a;
    EXPECT_EQ(b(0, 0), 1);
}

TEST(LmxMatrix, ResizeModes) {
    struct {
        int32_t rows, cols, mode;
        std::initializer_list<double> expected;
    } const cases[] = {
        {3, 3, 2, {1, 2, 0, 3, 4, 0, 0, 0, 0}},  // overlap kept, the rest 0
        {3, 3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0}},  // all 0
        {2, 1, 1, {1, 3}},                       // shrinking relayouts the overlap
        {1, 3, 2, {1, 2, 0}},
        {2, 2, 1, {1, 2, 3, 4}},                 // same shape: kept in place
        {2, 2, 3, {0, 0, 0, 0}},
    };
    // For 1x3 in mode 2 the three elements would fit the old four, yet the new column must read 0
    // and not a leftover value. At an unchanged shape mode 1 keeps the values and mode 3 clears
    // them.
    for (const auto& c : cases) {
        M m = Make(2, 2, {1, 2, 3, 4});
        m.resize(c.rows, c.cols, c.mode);
        ExpectElements(m, c.rows, c.cols, c.expected);
    }
    // Mode 0 within the capacity keeps the array; to 0 rows frees it.
    M m = Make(2, 3, {1, 2, 3, 4, 5, 6});
    const double* before = m.data();
    m.resize(3, 2, 0);
    EXPECT_EQ(m.data(), before);
    EXPECT_EQ(m.capacity(), 6);
    m.resize(0, 2, 2);
    EXPECT_EQ(m.data(), nullptr);
    EXPECT_EQ(m.cols(), 2);
    m.resize(2, 2, 2);  // from nothing, mode 2 zero-fills
    ExpectElements(m, 2, 2, {0, 0, 0, 0});
}

TEST(LmxMatrix, ProductsAndTransposes) {
    const M a = Make(2, 3, {1, 2, 3, 4, 5, 6});
    const M b = Make(3, 1, {7, 8, 9});
    M p;
    // Row 0 gives 1*7 + 2*8 + 3*9 = 50.
    p.multiply(a, b);
    ExpectElements(p, 2, 1, {50, 122});
    const double* array = p.data();
    p.multiply(a, b);  // same shape: no new array
    EXPECT_EQ(p.data(), array);

    M t;
    t.transpose(a);
    ExpectElements(t, 3, 2, {1, 4, 2, 5, 3, 6});
    M sq = Make(2, 2, {1, 2, 3, 4});
    sq *= sq;
    ExpectElements(sq, 2, 2, {7, 10, 15, 22});
    M self = Make(2, 2, {1, 2, 3, 4});
    // Writing straight into the operand would spoil it: with 7 already stored at (0,0), element
    // (0,1) would become 7*2 + 2*4 = 22, not 10.
    self.multiply(self, self);  // aliasing is copied first
    ExpectElements(self, 2, 2, {7, 10, 15, 22});
    self.transpose(self);
    ExpectElements(self, 2, 2, {7, 15, 10, 22});

    M e;
    e.multiply(M(0, 3), Make(3, 1, {1, 2, 3}));
    EXPECT_EQ(e.rows(), 0);
    EXPECT_EQ(e.data(), nullptr);
}

TEST(LmxMatrix, MismatchedShapesAreAssertedAndReadNothingOutside) {
    AssertCapture cap;
    const M a = Make(2, 3, {1, 2, 3, 4, 5, 6});
    const M b = Make(2, 2, {1, 0, 0, 1});
    M p;
    p.multiply(a, b);  // ASan would report a read past b
    // The sum runs over the two inner indices both operands have: row 0 gives 1*1 + 2*0 = 1 and
    // 1*0 + 2*1 = 2, and the third column of a drops out.
    ExpectElements(p, 2, 2, {1, 2, 4, 5});
    const auto lines = cap.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("a.cols() == b.rows()"), std::string::npos);
}

TEST(MatMatrix, WrapperCopiesProductsAndNormalizes) {
    MAT::MatrixC v(2, 1);
    v(0, 0) = 3;
    v(1, 0) = 4;
    const MAT::MatrixC n = v.Normalized();
    EXPECT_DOUBLE_EQ(n(0, 0), 0.6);
    EXPECT_DOUBLE_EQ(n(1, 0), 0.8);
    EXPECT_EQ(v(0, 0), 3);  // the original stays

    // Dividing by the zero norm would give NaN, so zeros must come back as zeros.
    const MAT::MatrixC z = MAT::MatrixC(2, 2).Normalized();
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_EQ(z(i, j), 0.0);

    MAT::MatrixC a(2, 3);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) a(i, j) = i * 3 + j + 1;
    MAT::MatrixC b(3, 1);
    b(0, 0) = 7;
    b(1, 0) = 8;
    b(2, 0) = 9;
    const MAT::MatrixC p = a * b;
    EXPECT_EQ(p.Rows(), 2);
    EXPECT_EQ(p.Cols(), 1);
    EXPECT_EQ(p(0, 0), 50);
    EXPECT_EQ(p(1, 0), 122);
    EXPECT_EQ(a.Cols(), 3);  // operands unchanged

    MAT::MatrixC c(a);
    c(0, 0) = -1;
    EXPECT_EQ(a(0, 0), 1);
    // Assignment must take over the shape as well, from 2x3 to 3x1.
    c = b;
    EXPECT_EQ(c.Rows(), 3);
    EXPECT_EQ(c(2, 0), 9);
}

TEST(MatMatrix, DataTakesItsMatrixOnce) {
    AssertCapture cap;
    MAT::MatrixDataC d;
    d.SetLmxMatrix(new M(1, 1));
    EXPECT_TRUE(cap.Take().empty());
    auto* second = new M(2, 2);
    // The test deletes neither matrix, since d owns what it is given. Setting a second one trips
    // the assertion but still takes effect.
    d.SetLmxMatrix(second);  // reported; the first is freed (LeakSanitizer would tell)
    EXPECT_EQ(d.GetLmxMatrix(), second);
    const auto lines = cap.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("0 == m_poLmxMatrix"), std::string::npos);
    EXPECT_NE(lines[0].find("MAT_Matrix"), std::string::npos);
}

}  // namespace
