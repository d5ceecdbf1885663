// Matrices of size 2 and 4: inverses and their singular cases, angles, the 2 × 2 eigen
// decomposition, constructors, and the 4 × 4 inverse of random matrices checked by M⁻¹·M = I.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "mesh/wml/Matrix2.h"
#include "mesh/wml/Matrix4.h"

namespace {

using namespace Orrin::Core::Wml;

// Largest absolute difference over the N · N entries, read through the matrix's conversion to a
// flat float pointer. A result of 0.0f therefore means that no entry differs, which the exact
// checks below rely on.
template <int N>
float maxDifference(const Matrix<N>& a, const Matrix<N>& b) {
    const float* pa = a;
    const float* pb = b;
    float worst = 0.0f;
    for (int i = 0; i < N * N; ++i) worst = std::max(worst, std::fabs(pa[i] - pb[i]));
    return worst;
}

TEST(WmlMatrix2, InverseAndSingularCases) {
    // The determinant is 1 · 4 - 2 · 3 = -2, and (4, -2, -3, 1) divided by it gives the expected
    // entries.
    EXPECT_LT(maxDifference<2>(Matrix2(1, 2, 3, 4).Inverse(), Matrix2(-2, 1, 1.5f, -0.5f)), 1e-6f);
    // Inverse has no failure flag: a singular matrix is answered with the zero matrix, which a
    // caller has to recognise.
    EXPECT_EQ(maxDifference<2>(Matrix2(1, 2, 2, 4).Inverse(), Matrix2::ZERO), 0.0f);
    // A determinant of exactly EPSILON is not above it.
    EXPECT_EQ(maxDifference<2>(Matrix2(Math::EPSILON, 0, 0, 1).Inverse(), Matrix2::ZERO), 0.0f);
    EXPECT_EQ(Matrix2(1, 2, 3, 4).Determinant(), -2.0f);
    EXPECT_EQ(maxDifference<2>(Matrix2(1, 2, 3, 4).Adjoint(), Matrix2(4, -2, -3, 1)), 0.0f);
}

TEST(WmlMatrix2, AnglesAndConstructors) {
    float angle = 0.0f;
    // A single float is an angle, not a fill value, so Matrix2(0.0f) below is the identity and not
    // the zero matrix.
    Matrix2(0.5f).ToAngle(angle);
    EXPECT_FLOAT_EQ(angle, 0.5f);
    EXPECT_EQ(maxDifference<2>(Matrix2(0.0f), Matrix2::IDENTITY), 0.0f);

    const float values[4] = {1, 2, 3, 4};
    // The flag says whether the array runs by rows. With false, 1 and 2 form the first column.
    EXPECT_EQ(maxDifference<2>(Matrix2(values, false), Matrix2(1, 3, 2, 4)), 0.0f);
    EXPECT_EQ(maxDifference<2>(Matrix2(values, true), Matrix2(1, 2, 3, 4)), 0.0f);
    const Vector2 u(1, 2), v(3, 4);
    // For vectors the flag has the opposite sense: true makes them columns. Mixing up the two
    // conventions yields the transpose.
    EXPECT_EQ(maxDifference<2>(Matrix2(u, v, true), Matrix2(1, 3, 2, 4)), 0.0f);
    EXPECT_EQ(maxDifference<2>(Matrix2(u, v, false), Matrix2(1, 2, 3, 4)), 0.0f);
    const Vector2 pair[2] = {u, v};
    EXPECT_EQ(maxDifference<2>(Matrix2(pair, true), Matrix2(1, 3, 2, 4)), 0.0f);
    // Without a flag, two vectors form the outer product u·vᵀ: 1 · 3, 1 · 4, 2 · 3, 2 · 4.
    EXPECT_EQ(maxDifference<2>(Matrix2(u, v), Matrix2(3, 4, 6, 8)), 0.0f);
    EXPECT_EQ(maxDifference<2>(Matrix2(2.0f, 5.0f), Matrix2(2, 0, 0, 5)), 0.0f);

    // The work goes by columns: (2, 0) is scaled to (1, 0), then (1, 1) loses its part along it
    // and becomes (0, 1).
    Matrix2 m(2, 1, 0, 1);
    m.Orthonormalize();
    EXPECT_LT(maxDifference<2>(m, Matrix2::IDENTITY), 1e-6f);

    Matrix2 divided(1, 2, 3, 4);
    // Division by zero fills the matrix with MAX_REAL instead of infinities or NaN.
    divided /= 0.0f;
    EXPECT_EQ(maxDifference<2>(divided, Matrix2(Math::MAX_REAL, Math::MAX_REAL, Math::MAX_REAL, Math::MAX_REAL)), 0.0f);
    // A vector on the left acts as a row: (1 + 3, 2 + 4) = (4, 6).
    const Vector2 row = Vector<2>(Vector2(1, 1)) * Matrix<2>(Matrix2(1, 2, 3, 4));
    EXPECT_EQ(row, Vector2(4, 6));
    EXPECT_EQ(maxDifference<2>(2.0f * Matrix<2>(Matrix2::IDENTITY), Matrix2(2, 0, 0, 2)), 0.0f);
    // The flat index is two per row plus the column, so row 1, column 0 is 2.
    EXPECT_EQ(Matrix2::I(1, 0), 2);
}

TEST(WmlMatrix2, EigenDecomposition) {
    Matrix2 rot, diag;
    // The eigenvalues 1 and 3 come out ascending, with (1, -1) and (1, 1) as the matching columns
    // of rot.
    Matrix2(2, 1, 1, 2).EigenDecomposition(rot, diag);
    EXPECT_LT(maxDifference<2>(diag, Matrix2(1, 0, 0, 3)), 1e-6f);
    // Equal row lengths take the second row; the columns are not scaled to unit length.
    EXPECT_LT(maxDifference<2>(rot, Matrix2(1, 1, -1, 1)), 1e-6f);

    // For the zero matrix any direction is an eigenvector, so the identity is the agreed answer.
    Matrix2::ZERO.EigenDecomposition(rot, diag);
    EXPECT_EQ(maxDifference<2>(diag, Matrix2::ZERO), 0.0f);
    EXPECT_EQ(maxDifference<2>(rot, Matrix2::IDENTITY), 0.0f);
}

TEST(WmlMatrix4, InverseOfRandomMatrices) {
    EXPECT_EQ(maxDifference<4>(Matrix4::IDENTITY.Inverse(), Matrix4::IDENTITY), 0.0f);
    const Matrix4 twoEqualRows(1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 0, 1, 5, 0, 2, 1);
    EXPECT_EQ(maxDifference<4>(twoEqualRows.Inverse(), Matrix4::ZERO), 0.0f);
    EXPECT_EQ(twoEqualRows.Determinant(), 0.0f);

    std::mt19937 rng(4);
    std::uniform_real_distribution<float> entry(-1.0f, 1.0f);
    for (int trial = 0; trial < 200; ++trial) {
        float values[16];
        for (float& v : values) v = entry(rng);
        // Index 5 · i walks the diagonal of a flat 4 × 4 array. Adding 4 leaves diagonal entries
        // of at least 3 against at most 3 in total from the rest of the row, which keeps the
        // random matrices away from singular ones.
        for (int i = 0; i < 4; ++i) values[5 * i] += 4.0f;
        const Matrix4 m(values, true);
        const Matrix4 inverse = m.Inverse();
        EXPECT_LT(maxDifference<4>(inverse * m, Matrix4::IDENTITY), 1e-5f) << "trial " << trial;
        // The adjugate is the inverse times the determinant.
        Matrix4 scaled = inverse;
        // Dividing by the reciprocal multiplies by the determinant. That is in the order of 4⁴ =
        // 256 here, so rounding errors grow with it and the bound is wider than for the inverse.
        scaled /= 1.0f / m.Determinant();
        EXPECT_LT(maxDifference<4>(scaled, m.Adjoint()), 1e-3f) << "trial " << trial;
        // Column-major input is the transpose.
        const Matrix4 transposed(values, false);
        EXPECT_EQ(transposed[1][0], m[0][1]);
    }
}

}  // namespace
