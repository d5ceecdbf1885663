// 3 × 3 decompositions: symmetric eigen (M = R·D·Rᵀ, ascending), singular values of random
// matrices (M = L·S·R with L, R orthogonal and S >= 0), QDU, tridiagonal reduction, and the
// non-convergence that is now reported.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "mesh/MeshTestUtil.h"
#include "mesh/wml/Matrix3.h"

namespace {

using namespace Orrin::Core::Wml;
using meshtest::maxDifference;
using meshtest::orthogonalityError;

// Reads the row-ordered entries back as if they ran by columns, which is the transpose.
Matrix3 transposed(const Matrix3& m) { return Matrix3(static_cast<const float*>(m), false); }

TEST(WmlMatrix3Decomposition, Tridiagonalize) {
    // The corner entry 4 has to vanish. The length of (3, 4) is 5, giving the factors 0.6 and 0.8,
    // and q = 2 · 0.6 · 0 + 0.8 · (5 - 2) = 2.4. The new diagonal is then 1, 2 + 0.8 · 2.4 = 3.92
    // and 5 - 1.92 = 3.08, and the side entries are 5 and 0 - 0.6 · 2.4 = -1.44.
    Matrix3 m(1, 3, 4, 3, 2, 0, 4, 0, 5);
    float diag[3], subd[3];
    m.Tridiagonalize(diag, subd);
    EXPECT_FLOAT_EQ(diag[0], 1.0f);
    EXPECT_FLOAT_EQ(diag[1], 3.92f);
    EXPECT_FLOAT_EQ(diag[2], 3.08f);
    EXPECT_FLOAT_EQ(subd[0], 5.0f);
    EXPECT_FLOAT_EQ(subd[1], -1.44f);
    EXPECT_EQ(subd[2], 0.0f);
    // The call replaces m by the orthogonal transformation. Its determinant is -0.36 - 0.64 = -1,
    // a reflection, so the full eigen decomposition must still flip a sign to deliver the rotation
    // that the tests below demand.
    EXPECT_LT(maxDifference(m, Matrix3(1, 0, 0, 0, 0.6f, 0.8f, 0, 0.8f, -0.6f)), 1e-6f);
}

TEST(WmlMatrix3Decomposition, SymmetricEigenDecomposition) {
    Matrix3 rot, diag;
    // Three floats build a diagonal matrix. Its values are out of order on purpose of the check,
    // as the decomposition has to sort them; no iteration is needed, so the result is exact.
    ASSERT_TRUE(Matrix3(3.0f, 1.0f, 2.0f).EigenDecomposition(rot, diag));
    EXPECT_EQ(maxDifference(diag, Matrix3(1.0f, 2.0f, 3.0f)), 0.0f);

    // Already tridiagonal (m02 = 0): eigenvalues 2 - sqrt 2, 2, 2 + sqrt 2.
    const Matrix3 tridiagonal(2, 1, 0, 1, 2, 1, 0, 1, 2);
    ASSERT_TRUE(tridiagonal.EigenDecomposition(rot, diag));
    EXPECT_NEAR(diag[0][0], 2.0f - std::sqrt(2.0f), 1e-6f);
    EXPECT_NEAR(diag[1][1], 2.0f, 1e-6f);
    EXPECT_NEAR(diag[2][2], 2.0f + std::sqrt(2.0f), 1e-6f);
    // The columns of rot are the eigenvectors, so the matrix is rebuilt with the transpose on the
    // right.
    EXPECT_LT(maxDifference(rot * diag * transposed(rot), tridiagonal), 1e-5f);
    EXPECT_NEAR(rot.Determinant(), 1.0f, 1e-5f);

    std::mt19937 rng(8);
    std::uniform_real_distribution<float> entry(-1.0f, 1.0f);
    for (int trial = 0; trial < 1000; ++trial) {
        const float a = entry(rng), b = entry(rng), c = entry(rng), d = entry(rng), e = entry(rng), f = entry(rng);
        // Six draws are mirrored across the diagonal, because the symmetric decomposition is valid
        // just for such input.
        const Matrix3 m(a, b, c, b, d, e, c, e, f);
        ASSERT_TRUE(m.EigenDecomposition(rot, diag)) << "trial " << trial;
        EXPECT_LT(maxDifference(rot * diag * transposed(rot), m), 1e-5f) << "trial " << trial;
        EXPECT_LT(orthogonalityError(rot), 1e-5f) << "trial " << trial;
        EXPECT_NEAR(rot.Determinant(), 1.0f, 1e-5f) << "trial " << trial;
        EXPECT_LE(diag[0][0], diag[1][1]);
        EXPECT_LE(diag[1][1], diag[2][2]);
    }
}

TEST(WmlMatrix3Decomposition, SingularValueDecompositionOfRandomMatrices) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> entry(-1.0f, 1.0f);
    Matrix3 L, S, R;
    for (int trial = 0; trial < 1000; ++trial) {
        float values[9];
        for (float& v : values) v = entry(rng);
        const Matrix3 m(values, true);
        ASSERT_TRUE(m.SingularValueDecomposition(L, S, R)) << "trial " << trial;
        // R is already the transposed right-hand factor, so the product takes no further
        // transpose.
        EXPECT_LT(maxDifference(L * S * R, m), 1e-4f) << "trial " << trial;
        EXPECT_LT(orthogonalityError(L), 1e-4f) << "trial " << trial;
        EXPECT_LT(orthogonalityError(R), 1e-4f) << "trial " << trial;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                if (r == c) {
                    EXPECT_GE(S[r][c], 0.0f) << "trial " << trial;
                } else {
                    // Off the diagonal S must be exactly zero, not merely small, so that callers
                    // can treat it as a diagonal matrix.
                    EXPECT_EQ(S[r][c], 0.0f) << "trial " << trial;
                }
            }
        }
        Matrix3 composed;
        // Composition is the inverse operation and must give back the same matrix as multiplying
        // the factors by hand.
        composed.SingularValueComposition(L, S, R);
        EXPECT_LT(maxDifference(composed, m), 1e-4f) << "trial " << trial;
    }
}

// Checks the properties and not particular factors, because with zero or repeated singular values
// many pairs L, R are equally valid. A failed ASSERT leaves just this helper, so the caller goes
// on to its next matrix.
void expectSingularValueDecomposition(const Matrix3& m, const char* what) {
    Matrix3 L, S, R;
    ASSERT_TRUE(m.SingularValueDecomposition(L, S, R)) << what;
    EXPECT_LT(maxDifference(L * S * R, m), 1e-4f) << what;
    EXPECT_LT(orthogonalityError(L), 1e-4f) << what;
    EXPECT_LT(orthogonalityError(R), 1e-4f) << what;
    for (int i = 0; i < 3; ++i) EXPECT_GE(S[i][i], 0.0f) << what;
}

// A zero singular value stalls the shifted steps and makes the closed forms divide by zero; such
// matrices (a zero row or column, rank 1 or 2, and most small integer matrices) must still settle.
TEST(WmlMatrix3Decomposition, SingularValueDecompositionOfRankDeficientMatrices) {
    expectSingularValueDecomposition(Matrix3::ZERO, "zero");
    expectSingularValueDecomposition(Matrix3(0, 1, 2, 0, 3, 4, 0, 5, 7), "zero column");
    expectSingularValueDecomposition(Matrix3(1, 2, 3, 0, 0, 0, 4, 5, 7), "zero row");
    // Row 0 plus row 2 is twice row 1, so one singular value is zero.
    expectSingularValueDecomposition(Matrix3(1, 2, 3, 4, 5, 6, 7, 8, 9), "rank 2");
    // Two vectors give their outer product, in which each row is a multiple of the second vector.
    expectSingularValueDecomposition(Matrix3(Vector3(1, 2, 3), Vector3(-1, 0.5f, 2)), "rank 1");
    expectSingularValueDecomposition(Matrix3(1, 1, 1, 1, 1, 1, 1, 1, 1), "ones");
    std::mt19937 rng(1);
    // With just five possible values per entry, zero rows and dependent rows come up often, and
    // many entries tie exactly.
    std::uniform_int_distribution<int> entry(-2, 2);
    for (int trial = 0; trial < 2000; ++trial) {
        float values[9];
        for (float& v : values) v = static_cast<float>(entry(rng));
        expectSingularValueDecomposition(Matrix3(values, true), "integer matrix");
    }
}

TEST(WmlMatrix3Decomposition, SingularValueDecompositionOfADiagonalMatrix) {
    Matrix3 L, S, R;
    // The singular value for -3 must be 3, so the sign moves into the factors: (-1) · 2 · (-1) =
    // 2, (-1) · 3 · 1 = -3 and 1. The determinant of the input is negative, so L and R cannot both
    // be rotations; here R is the reflection.
    ASSERT_TRUE(Matrix3(2.0f, -3.0f, 1.0f).SingularValueDecomposition(L, S, R));
    EXPECT_EQ(maxDifference(L, Matrix3(-1.0f, -1.0f, 1.0f)), 0.0f);
    EXPECT_EQ(maxDifference(S, Matrix3(2.0f, 3.0f, 1.0f)), 0.0f);
    EXPECT_EQ(maxDifference(R, Matrix3(-1.0f, 1.0f, 1.0f)), 0.0f);
}

// Fault fixture: a decomposition that never settled returned as if it had (the symmetric one with
// whatever the last sweep left, the singular one with S silently zero).
TEST(WmlMatrix3Decomposition, NonConvergenceIsReported) {
    // NaN spreads through the arithmetic and never compares equal, so a test for a negligible side
    // entry cannot succeed and the iteration has to give up.
    const Matrix3 broken(1, NAN, 0, NAN, 1, 1, 0, 1, 1);
    Matrix3 rot, diag;
    EXPECT_FALSE(broken.EigenDecomposition(rot, diag));
    float d[3] = {1, 2, 3}, e[3] = {NAN, 0, 0};
    // QLAlgorithm multiplies its rotations into the matrix it is called on, so a direct call
    // starts from the identity.
    Matrix3 accumulator = Matrix3::IDENTITY;
    EXPECT_FALSE(accumulator.QLAlgorithm(d, e));

    Matrix3 L, S, R;
    EXPECT_FALSE(broken.SingularValueDecomposition(L, S, R));
    // After a failure S is zero, which is also the correct S for a zero matrix; the return value
    // alone tells the two apart.
    EXPECT_EQ(maxDifference(S, Matrix3::ZERO), 0.0f);
}

TEST(WmlMatrix3Decomposition, QDUDecomposition) {
    Matrix3 Q, D, U;
    // The input is already upper triangular with a positive diagonal, so Q is the identity, D
    // takes the diagonal, and U holds the rows divided by it: (2, 2, 0) / 2 = (1, 1, 0).
    Matrix3(2, 2, 0, 0, 3, 0, 0, 0, 4).QDUDecomposition(Q, D, U);
    EXPECT_LT(maxDifference(Q, Matrix3::IDENTITY), 1e-6f);
    EXPECT_LT(maxDifference(D, Matrix3(2.0f, 3.0f, 4.0f)), 1e-6f);
    EXPECT_LT(maxDifference(U, Matrix3(1, 1, 0, 0, 1, 0, 0, 0, 1)), 1e-6f);

    // The reflection found first is negated into a rotation.
    Matrix3(-1.0f, 1.0f, 1.0f).QDUDecomposition(Q, D, U);
    // Flipping all of Q must be balanced by flipping all of D, or the product would change sign: 1
    // · (-1) = -1 and (-1) · (-1) = 1 give back the input, and U is unaffected.
    EXPECT_EQ(maxDifference(Q, Matrix3(1.0f, -1.0f, -1.0f)), 0.0f);
    EXPECT_EQ(maxDifference(D, Matrix3(-1.0f, -1.0f, -1.0f)), 0.0f);
    EXPECT_EQ(maxDifference(U, Matrix3::IDENTITY), 0.0f);

    // The determinant is 3 - 30 = -27, so this full matrix also needs the sign flip, and Q must
    // still end up as a rotation.
    const Matrix3 m(1, 2, 0, 3, 1, 1, 0, 2, 5);
    m.QDUDecomposition(Q, D, U);
    EXPECT_LT(maxDifference(Q * D * U, m), 1e-5f);
    EXPECT_NEAR(Q.Determinant(), 1.0f, 1e-5f);
}

}  // namespace
