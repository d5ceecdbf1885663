// Run-time sized vectors and matrices: empty shapes, storage reuse on assignment, row swaps that
// permute the row table only, storage-order arithmetic, bit-pattern ordering and products.

#include <gtest/gtest.h>

#include "mesh/wml/GMatrix.h"
#include "mesh/wml/GVector.h"
#include "mesh/wml/Math.h"

namespace {

using namespace Orrin::Core::Wml;

// The pointer carries no length, so the list must hold rows * cols values, given row by row.
GMatrix matrixOf(int rows, int cols, std::initializer_list<float> values) {
    return GMatrix(rows, cols, std::data(values));
}

// Reads through m(r, c), so the expected list follows the current row order, which after a row
// swap differs from storage order. The size check comes first because the iterator would otherwise
// run past a shorter list; a failure there leaves only this helper, and the calling test goes on.
void expectEntries(const GMatrix& m, std::initializer_list<float> logical) {
    ASSERT_EQ(static_cast<size_t>(m.GetQuantity()), logical.size());
    auto it = logical.begin();
    for (int r = 0; r < m.GetRows(); ++r) {
        for (int c = 0; c < m.GetColumns(); ++c) EXPECT_EQ(m(r, c), *it++) << "(" << r << ", " << c << ")";
    }
}

TEST(WmlGVector, EmptyAndResizedVectors) {
    // Zero and negative sizes both give an empty vector with null storage, whose length and
    // normalisation result are 0.
    for (int size : {0, -3}) {
        GVector v(size);
        EXPECT_EQ(v.GetSize(), 0);
        EXPECT_EQ(static_cast<const float*>(v), nullptr);
        EXPECT_EQ(v.Length(), 0.0f);
        EXPECT_EQ(v.Normalize(), 0.0f);
    }
    const float values[3] = {3.0f, 0.0f, 4.0f};
    GVector v(3, values);
    EXPECT_EQ(v.Length(), 5.0f);
    // Resizing clears the contents instead of keeping the leading values: element 0 was 3 and now
    // reads 0.
    v.SetSize(2);
    EXPECT_EQ(v.GetSize(), 2);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 0.0f);
    GVector filled(3, values);
    filled = GVector();
    EXPECT_EQ(filled.GetSize(), 0);
}

TEST(WmlGVector, ArithmeticComparisonAndDivisionByZero) {
    const float av[3] = {1.0f, 2.0f, 3.0f}, bv[3] = {4.0f, 5.0f, 6.0f};
    const GVector a(3, av), b(3, bv);
    EXPECT_EQ(a.Dot(b), 32.0f);
    const GVector sum = a + b;
    EXPECT_EQ(sum[2], 9.0f);
    EXPECT_EQ((b - a)[0], 3.0f);
    EXPECT_EQ((2.0f * a)[1], 4.0f);
    EXPECT_EQ((-a)[2], -3.0f);
    EXPECT_EQ((a / 2.0f)[0], 0.5f);
    const GVector inf = a / 0.0f;
    // Division by zero fills the vector with the largest finite float, not infinity.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(inf[i], 3.4028235e38f);
    GVector c = a;
    c += b;
    c -= a;
    EXPECT_TRUE(c == b);
    // Halving and doubling are exact for these values, so strict equality with b is a fair check.
    c *= 0.5f;
    c /= 0.5f;
    EXPECT_TRUE(c == b);
    EXPECT_TRUE(c != a);

    // Ordering by bit pattern: -1 above 1, -0 above +0.
    const float minusOne = -1.0f, one = 1.0f, minusZero = -0.0f, zero = 0.0f;
    // The sign is the top bit: -1 is 0xBF800000 against 0x3F800000 for 1, and -0 is 0x80000000
    // against 0. The two zeros therefore compare as unequal, unlike plain floats.
    EXPECT_TRUE(GVector(1, &minusOne) > GVector(1, &one));
    EXPECT_TRUE(GVector(1, &minusZero) > GVector(1, &zero));
    EXPECT_FALSE(GVector(1, &minusZero) == GVector(1, &zero));
    EXPECT_EQ(a.CompareArrays(a), 0);
    EXPECT_TRUE(a <= a && a >= a);
    EXPECT_TRUE(a < b);
}

TEST(WmlGMatrix, ShapesAndAssignment) {
    // One zero dimension collapses the whole shape, so the 4 columns are not remembered.
    GMatrix empty(0, 4);
    EXPECT_EQ(empty.GetRows(), 0);
    EXPECT_EQ(empty.GetColumns(), 0);
    EXPECT_EQ(empty.GetQuantity(), 0);

    GMatrix m = matrixOf(2, 2, {1, 2, 3, 4});
    m.SetSize(2, 3);
    expectEntries(m, {0, 0, 0, 0, 0, 0});

    // Same shape: the destination keeps its storage.
    GMatrix target(2, 3);
    // Taken before the assignment, so that an equal pointer afterwards shows the buffer was
    // reused.
    const float* storage = target;
    target = matrixOf(2, 3, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(static_cast<const float*>(target), storage);
    expectEntries(target, {1, 2, 3, 4, 5, 6});
    target = GMatrix();
    EXPECT_EQ(target.GetQuantity(), 0);
    EXPECT_EQ(static_cast<const float*>(target), nullptr);

    const float row0[2] = {7, 8}, row1[2] = {9, 10};
    const float* rows[2] = {row0, row1};
    // This constructor takes a table of row pointers, so the rows need not lie next to each other
    // in memory.
    expectEntries(GMatrix(2, 2, rows), {7, 8, 9, 10});
    int r = 0, c = 0;
    GMatrix(3, 5).GetSize(r, c);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(c, 5);
}

TEST(WmlGMatrix, SwapRowsPermutesTheRowTableOnly) {
    GMatrix m = matrixOf(2, 2, {1, 2, 3, 4});
    m.SwapRows(0, 1);
    EXPECT_EQ(m[0][0], 3.0f);
    EXPECT_EQ(m[0][1], 4.0f);
    // The conversion to a pointer exposes raw storage, which still holds 1, 2, 3, 4 after the
    // swap.
    const float* storage = m;
    EXPECT_EQ(storage[0], 1.0f);
    EXPECT_EQ(storage[3], 4.0f);
    // The transpose follows the swapped rows {3, 4} and {1, 2}; working from storage would give
    // {1, 3, 2, 4}.
    expectEntries(m.Transpose(), {3, 1, 4, 2});
    // Element-wise sums pair entries by storage position.
    expectEntries(m + GMatrix(2, 2), {1, 2, 3, 4});
    // A copy goes through the row table.
    expectEntries(GMatrix(m), {3, 4, 1, 2});
}

TEST(WmlGMatrix, RowsColumnsAndColumnMajor) {
    GMatrix m = matrixOf(2, 3, {1, 2, 3, 4, 5, 6});
    float out[6];
    m.GetColumnMajor(out);
    // Columns are written one after another: 1, 4, then 2, 5, then 3, 6.
    const float expected[6] = {1, 4, 2, 5, 3, 6};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]);
    const GVector row = m.GetRow(1);
    EXPECT_EQ(row[2], 6.0f);
    const GVector column = m.GetColumn(2);
    EXPECT_EQ(column[0], 3.0f);
    EXPECT_EQ(column[1], 6.0f);
    m.SetRow(0, GVector(3));
    // The column is set after the row, so entry (0, 1) ends as 3 rather than 0. The vector still
    // holds {3, 6} although SetRow has just cleared (0, 2), the entry its 3 was read from.
    m.SetColumn(1, column);
    expectEntries(m, {0, 3, 0, 4, 6, 6});
}

TEST(WmlGMatrix, Products) {
    const GMatrix a = matrixOf(1, 2, {1, 2});
    // A 1x2 matrix times its own transpose is the single value 1 + 4 = 5; the other order gives
    // the 2x2 outer product.
    expectEntries(a.TimesTranspose(a), {5});
    expectEntries(a.TransposeTimes(a), {1, 2, 2, 4});
    const GMatrix b = matrixOf(2, 3, {1, 2, 3, 4, 5, 6});
    // The first entry is 1 * 1 + 2 * 4 = 9.
    expectEntries(a * b, {9, 12, 15});
    const float vv[3] = {1, 0, -1};
    const GVector v(3, vv);
    const GVector bv = b * v;
    EXPECT_EQ(bv[0], -2.0f);
    EXPECT_EQ(bv[1], -2.0f);
    const float uv[2] = {1, 1};
    const GVector u(2, uv);
    // With the vector on the left, u acts as a row and sums the columns of b: 1 + 4 = 5 and 3 + 6
    // = 9.
    const GVector ub = u * b;
    EXPECT_EQ(ub[0], 5.0f);
    EXPECT_EQ(ub[2], 9.0f);
    // The form is u . (b v) = -2 + -2 = -4, so u matches the rows of b and v its columns.
    EXPECT_EQ(b.QForm(u, v), -4.0f);
}

TEST(WmlGMatrix, ScalingAndDivisionByZero) {
    const GMatrix m = matrixOf(2, 2, {1, -2, 3, 4});
    expectEntries(m * 2.0f, {2, -4, 6, 8});
    expectEntries(0.5f * m, {0.5f, -1, 1.5f, 2});
    expectEntries(-m, {-1, 2, -3, -4});
    expectEntries(m - m, {0, 0, 0, 0});
    // The sign of the dividend is ignored: the -2 entry also becomes positive MAX_REAL.
    expectEntries(m / 0.0f, {Math::MAX_REAL, Math::MAX_REAL, Math::MAX_REAL, Math::MAX_REAL});
    GMatrix n = m;
    n /= 0.0f;
    EXPECT_EQ(n(1, 1), 3.4028235e38f);
    EXPECT_TRUE(m == GMatrix(m));
    EXPECT_TRUE(m != n);
    // The first entries differ and settle the order: 1 is below MAX_REAL.
    EXPECT_TRUE(m < n);
}

}  // namespace
