// Linear systems: every dense, symmetric, conjugate-gradient and banded solver on 40 × 40 integer
// systems whose exact solution is known, the singular and pivoting cases, and the tolerance that is
// a per-call argument rather than a process-wide setting.

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "mesh/MeshTestUtil.h"
#include "mesh/wml/LinearSystem.h"

namespace {

using namespace Orrin::Core::Wml;
using meshtest::IntegerSystem;

// Order of the generated systems. Right-hand side, solution and inverse all take their size from
// it, because the solvers receive bare float pointers and get no length to check against.
constexpr int kSize = 40;

// The list must hold rows × cols values, since the constructor gets a pointer to the first one and
// no count. The matrices built with it here are symmetric, so their meaning does not depend on
// reading the list by rows or by columns.
GMatrix matrixOf(int rows, int cols, std::initializer_list<float> values) {
    return GMatrix(rows, cols, std::data(values));
}

// x = M·b for an inverse M.
std::vector<float> applyInverse(const GMatrix& inverse, const std::vector<float>& b) {
    // Multiply writes through a bare pointer, so x needs its full length beforehand. Taking that
    // length from b is right because the inverse is square.
    std::vector<float> x(b.size());
    LinearSystem::Multiply(inverse, b.data(), x.data());
    return x;
}

// Residual and error are bounded separately because a small residual alone does not prove that x
// is near the known solution. The label names the solver in a failure message, as many results
// pass through these same two checks, and EXPECT lets the remaining solvers still run.
void expectSolves(const IntegerSystem& s, const std::vector<float>& x, const char* solver) {
    EXPECT_LT(s.residual(x.data()), 1e-3) << solver;
    EXPECT_LT(s.error(x.data()), 1e-4) << solver;
}

TEST(WmlLinearSystem, DenseSolversOnAWellConditionedSystem) {
    const IntegerSystem s = meshtest::symmetricSystem(kSize, 2024);
    // One const matrix and one right-hand side serve all the solvers below, so each is judged on
    // the same system.
    const GMatrix A = s.matrix();
    const std::vector<float> b = s.rhs();
    std::vector<float> x(kSize);

    GMatrix inverse(kSize, kSize);
    // An inverse has no solution vector of its own, so it is judged by the x it yields for b.
    // ASSERT ends the test on failure, because the matrix would then hold nothing worth checking.
    ASSERT_TRUE(LinearSystem::Inverse(A, inverse));
    expectSolves(s, applyInverse(inverse, b), "Inverse");

    ASSERT_TRUE(LinearSystem::Solve(A, b.data(), x.data()));
    expectSolves(s, x, "Solve");

    ASSERT_TRUE(LinearSystem::SolveSymmetric(A, b.data(), x.data()));
    expectSolves(s, x, "SolveSymmetric");

    GMatrix symmetricInverse(kSize, kSize);
    ASSERT_TRUE(LinearSystem::SymmetricInverse(A, symmetricInverse));
    expectSolves(s, applyInverse(symmetricInverse, b), "SymmetricInverse");

    ASSERT_TRUE(LinearSystem::SolveSymmetricCG(A, b.data(), x.data()));
    expectSolves(s, x, "SolveSymmetricCG");

    LinearSystem::SparseMatrix sparse;
    for (int r = 0; r < kSize; ++r) {
        // The column starts at the row, so just the diagonal and the upper half are stored, at
        // most 40 · 41 / 2 = 820 entries. The sparse product applies an off-diagonal entry to both
        // of its rows; storing the mirrored entry too would count that pair twice.
        for (int c = r; c < kSize; ++c) {
            if (A(r, c) != 0.0f) sparse[{r, c}] = A(r, c);
        }
    }
    ASSERT_TRUE(LinearSystem::SolveSymmetricCG(kSize, sparse, b.data(), x.data()));
    expectSolves(s, x, "SolveSymmetricCG (sparse)");
}

TEST(WmlLinearSystem, BandedSolversOnAFiveBandSystem) {
    // Two bands below and two above the diagonal make five with the diagonal itself. The same 2, 2
    // must go to bandedMatrix, or the banded copy would not match the system that s checks
    // against.
    const IntegerSystem s = meshtest::bandedSystem(kSize, 2, 2, 77);
    const BandedMatrix A = meshtest::bandedMatrix(s, 2, 2);
    const std::vector<float> b = s.rhs();
    std::vector<float> x(kSize);
    ASSERT_TRUE(LinearSystem::SolveBanded(A, b.data(), x.data()));
    expectSolves(s, x, "SolveBanded");

    GMatrix inverse(kSize, kSize);
    ASSERT_TRUE(LinearSystem::Invert(A, inverse));
    expectSolves(s, applyInverse(inverse, b), "Invert");
    // The solvers work on copies.
    EXPECT_EQ(A(0, 0), static_cast<float>(s.a[0]));
}

TEST(WmlLinearSystem, SingularMatricesFail) {
    // The second row is twice the first, so the determinant is 1 · 4 - 2 · 2 = 0. With b = (1, 2)
    // the equations agree and have infinitely many solutions, yet the solvers must still refuse
    // because none of them is unique.
    const GMatrix singular = matrixOf(2, 2, {1, 2, 2, 4});
    GMatrix inverse(2, 2);
    EXPECT_FALSE(LinearSystem::Inverse(singular, inverse));
    const float b[2] = {1, 2};
    // Left uninitialised on purpose of the checks: the calls on this matrix are expected to fail
    // and just their return values are examined.
    float x[2];
    EXPECT_FALSE(LinearSystem::Solve(singular, b, x));
    EXPECT_FALSE(LinearSystem::SolveSymmetric(singular, b, x));
    const float a2[2][2] = {{1, 2}, {2, 4}};
    EXPECT_FALSE(LinearSystem::Solve2(a2, b, x));
    // Row 1 is twice row 0, which makes the determinant zero whatever the last row holds.
    const float a3[3][3] = {{1, 2, 3}, {2, 4, 6}, {0, 0, 1}};
    const float b3[3] = {1, 2, 3};
    // The nines are markers: finding 9 afterwards shows that a refused Solve3 did not write its
    // first output element.
    float x3[3] = {9, 9, 9};
    EXPECT_FALSE(LinearSystem::Solve3(a3, b3, x3));
    EXPECT_EQ(x3[0], 9.0f);

    BandedMatrix zeroPivot(3, 1, 1);
    zeroPivot.SetIdentity();
    // Clearing the middle diagonal entry of an identity leaves row 1 empty, so the matrix is truly
    // singular and no exchange of rows could rescue it. Elimination passes row 0 and then meets
    // the zero pivot.
    zeroPivot(1, 1) = 0.0f;
    float xb[3];
    const float bb[3] = {1, 1, 1};
    EXPECT_FALSE(LinearSystem::SolveBanded(zeroPivot, bb, xb));
    EXPECT_FALSE(LinearSystem::Invert(zeroPivot, inverse));
}

TEST(WmlLinearSystem, FullPivotingExchangesRows) {
    // Both diagonal entries are zero, so elimination without an exchange would divide by zero at
    // its first step, although the matrix is invertible and is its own inverse. Only zeros and
    // ones take part, hence the exact comparisons.
    const GMatrix swap = matrixOf(2, 2, {0, 1, 1, 0});
    GMatrix inverse(2, 2);
    ASSERT_TRUE(LinearSystem::Inverse(swap, inverse));
    EXPECT_EQ(inverse(0, 0), 0.0f);
    EXPECT_EQ(inverse(0, 1), 1.0f);
    EXPECT_EQ(inverse(1, 0), 1.0f);
    EXPECT_EQ(inverse(1, 1), 0.0f);
    // The system reads x1 = 2 and x0 = 3, so the solution is b with its two entries exchanged.
    const float b[2] = {2, 3};
    float x[2];
    ASSERT_TRUE(LinearSystem::Solve(swap, b, x));
    EXPECT_EQ(x[0], 3.0f);
    EXPECT_EQ(x[1], 2.0f);
    // LDLᵀ does not pivot.
    EXPECT_FALSE(LinearSystem::SolveSymmetric(swap, b, x));

    // The result goes into the 2 × 2 matrix left from above; the row count of 1 checked afterwards
    // shows that Inverse resizes its output to fit the input.
    GMatrix one(1, 1);
    one(0, 0) = 4.0f;
    ASSERT_TRUE(LinearSystem::Inverse(one, inverse));
    EXPECT_EQ(inverse.GetRows(), 1);
    EXPECT_EQ(inverse(0, 0), 0.25f);
}

TEST(WmlLinearSystem, ClosedFormAndSymmetricSmallSystems) {
    // The determinant is 2 · 3 - 1 · 1 = 5, which gives x0 = (3 · 3 - 1 · 5) / 5 = 0.8 and x1 = (2
    // · 5 - 1 · 3) / 5 = 1.4.
    const float a2[2][2] = {{2, 1}, {1, 3}};
    const float b2[2] = {3, 5};
    float x2[2];
    ASSERT_TRUE(LinearSystem::Solve2(a2, b2, x2));
    EXPECT_FLOAT_EQ(x2[0], 0.8f);
    EXPECT_FLOAT_EQ(x2[1], 1.4f);

    // The determinant is -20 + 21 + 2 = 3, so the system is regular. Its solution is checked by
    // putting it back into the three equations instead of against listed values.
    const float a3[3][3] = {{4, 3, 2}, {2, 1, 3}, {3, 2, 1}};
    const float b3[3] = {1, 2, 3};
    float x3[3];
    ASSERT_TRUE(LinearSystem::Solve3(a3, b3, x3));
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(a3[r][0] * x3[0] + a3[r][1] * x3[1] + a3[r][2] * x3[2], b3[r], 1e-5f);

    // b is half of the first column, so x must be (0.5, 0). In the factorisation the pivots are 4
    // and 3 - 2 · 2 / 4 = 2, both positive, so no exchange is needed.
    const GMatrix spd = matrixOf(2, 2, {4, 2, 2, 3});
    const float b[2] = {2, 1};
    float x[2];
    ASSERT_TRUE(LinearSystem::SolveSymmetric(spd, b, x));
    EXPECT_FLOAT_EQ(x[0], 0.5f);
    EXPECT_FLOAT_EQ(x[1], 0.0f);
}

TEST(WmlLinearSystem, TridiagonalSystems) {
    // A single row has no neighbours, so both side bands may be null and the answer is 2 / 4 =
    // 0.5.
    const float d1[1] = {4}, b1[1] = {2};
    float x1[1];
    ASSERT_TRUE(LinearSystem::SolveTri(1, nullptr, d1, nullptr, b1, x1));
    EXPECT_EQ(x1[0], 0.5f);
    // A zero first pivot has to be caught before the first division, even when there is just one
    // row.
    const float zero[1] = {0};
    EXPECT_FALSE(LinearSystem::SolveTri(1, nullptr, zero, nullptr, b1, x1));

    // [[2, 1, 0], [1, 2, 1], [0, 1, 2]]·(1, -1, 2) = (1, 1, 3).
    const float a[2] = {1, 1}, d[3] = {2, 2, 2}, c[2] = {1, 1}, b[3] = {1, 1, 3};
    // Elimination gives the pivots 2, 2 - 1/2 = 1.5 and 2 - 1/1.5 = 4/3. The forward pass yields
    // 1/2, 1/3 and 2; going back gives x1 = 1/3 - 2 · 2/3 = -1 and x0 = 1/2 + 1/2 = 1.
    float x[3];
    ASSERT_TRUE(LinearSystem::SolveTri(3, a, d, c, b, x));
    EXPECT_NEAR(x[0], 1.0f, 1e-6f);
    EXPECT_NEAR(x[1], -1.0f, 1e-6f);
    EXPECT_NEAR(x[2], 2.0f, 1e-6f);
    // One number per band replaces the arrays. The values 1, 2, 1 describe the same matrix as
    // above, so the same solution is expected.
    ASSERT_TRUE(LinearSystem::SolveConstTri(3, 1, 2, 1, b, x));
    EXPECT_NEAR(x[1], -1.0f, 1e-6f);
    // [[1, 1], [1, 1]] meets a zero pivot on the second row.
    const float ones[2] = {1, 1};
    // The second pivot is 1 - 1 · 1 / 1 = 0. A single array can stand for all three bands and the
    // right-hand side because they are inputs and equal.
    EXPECT_FALSE(LinearSystem::SolveTri(2, ones, ones, ones, ones, x));
    EXPECT_FALSE(LinearSystem::SolveConstTri(2, 1, 1, 1, ones, x));
}

TEST(WmlLinearSystem, ConjugateGradientStepsAndNonConvergence) {
    GMatrix identity(2, 2);
    // Just the diagonal is written, so this is an identity only because the constructor leaves the
    // other entries at zero. Conjugate gradients from a zero start then need one step: r·r = 5 and
    // p·Ap = 5 give a step length of 1 and x = b exactly.
    identity(0, 0) = identity(1, 1) = 1.0f;
    const float b[2] = {1, 2};
    float x[2];
    ASSERT_TRUE(LinearSystem::SolveSymmetricCG(identity, b, x));
    EXPECT_EQ(x[0], 1.0f);
    EXPECT_EQ(x[1], 2.0f);

    // Indefinite: the first step divides by p·Ap = 0 and the iteration never settles.
    const GMatrix indefinite = matrixOf(2, 2, {1, 0, 0, -1});
    // With p = (1, 1) the product A·p is (1, -1), so p·Ap = 1 - 1 = 0 while r·r = 2, and the step
    // length is not finite.
    const float ones[2] = {1, 1};
    EXPECT_FALSE(LinearSystem::SolveSymmetricCG(indefinite, ones, x));

    // A zero right-hand side is solved by zero (the first step would be 0/0).
    const float zeros[2] = {0, 0};
    // The sevens make sure that the zeros found afterwards were written by the solver and are not
    // left over.
    x[0] = x[1] = 7.0f;
    EXPECT_TRUE(LinearSystem::SolveSymmetricCG(identity, zeros, x));
    EXPECT_EQ(x[0], 0.0f);
    EXPECT_EQ(x[1], 0.0f);
    // Row 1 has no entry, so this matrix is singular, but zero still solves the system exactly and
    // the call has to succeed.
    EXPECT_TRUE(LinearSystem::SolveSymmetricCG(2, LinearSystem::SparseMatrix{{{0, 0}, 1.0f}}, zeros, x));
}

TEST(WmlLinearSystem, SparseProductCountsEachOffDiagonalPairOnce) {
    // The pair is stored here under the lower key (1, 0), while the dense test stores upper keys;
    // either half will do as long as a pair appears once. The 3 counts in both rows: 2 · 1 + 3 ·
    // 10 = 32 and 3 · 1 + 4 · 10 = 43.
    const LinearSystem::SparseMatrix sparse = {{{0, 0}, 2.0f}, {{1, 0}, 3.0f}, {{1, 1}, 4.0f}};
    const float v[2] = {1, 10};
    float out[2];
    LinearSystem::Multiply(2, sparse, v, out);
    EXPECT_EQ(out[0], 2.0f + 30.0f);
    EXPECT_EQ(out[1], 3.0f + 40.0f);
    EXPECT_EQ(LinearSystem::Dot(2, v, v), 101.0f);
    // The three updates run on the same p, each starting from the previous result, so their order
    // matters. The second element goes 1 + 2 · 10 = 21, then 21 - 1 · 10 = 11, then 10 + 0.5 · 11
    // = 15.5: UpdateP scales the old p and adds v, unlike the other two.
    float p[2] = {1, 1};
    LinearSystem::UpdateX(2, p, 2.0f, v);
    EXPECT_EQ(p[1], 21.0f);
    LinearSystem::UpdateR(2, p, 1.0f, v);
    EXPECT_EQ(p[1], 11.0f);
    LinearSystem::UpdateP(2, p, 0.5f, v);
    EXPECT_EQ(p[1], 15.5f);
}

TEST(WmlLinearSystem, BandedWithoutSideBandsDividesByTheDiagonal) {
    // With no side bands there is nothing to eliminate. The diagonal holds powers of two, so the
    // quotients are exact in binary and can be compared with EXPECT_EQ.
    BandedMatrix diagonal(3, 0, 0);
    diagonal(0, 0) = 2.0f;
    diagonal(1, 1) = 4.0f;
    diagonal(2, 2) = 8.0f;
    const float b[3] = {1, 1, 1};
    float x[3];
    ASSERT_TRUE(LinearSystem::SolveBanded(diagonal, b, x));
    EXPECT_EQ(x[0], 0.5f);
    EXPECT_EQ(x[1], 0.25f);
    EXPECT_EQ(x[2], 0.125f);
}

// Fault fixture: the tolerance was one process-wide mutable float, so a caller lowering it for one
// nearly singular solve changed every later solve on every thread. It is now an argument.
TEST(WmlLinearSystem, ToleranceIsPerCall) {
    // A returned reference could let a caller assign to the tolerance and so change it for others;
    // returning a value rules that out at compile time.
    static_assert(!std::is_reference_v<decltype(LinearSystem::Tolerance())>);
    EXPECT_EQ(LinearSystem::Tolerance(), 1e-6f);
    // The determinant is 1e-7, which is below the default tolerance of 1e-6 and above the 1e-8
    // passed later. The matrix therefore counts as singular or regular by the argument alone, and
    // its true solution is (1, 1).
    const float a[2][2] = {{1e-7f, 0}, {0, 1}};
    const float b[2] = {1e-7f, 1};
    float x[2] = {0, 0};
    EXPECT_FALSE(LinearSystem::Solve2(a, b, x));
    EXPECT_EQ(x[0], 0.0f);
    ASSERT_TRUE(LinearSystem::Solve2(a, b, x, 1e-8f));
    EXPECT_FLOAT_EQ(x[0], 1.0f);
    EXPECT_FLOAT_EQ(x[1], 1.0f);
    // A later call without its own tolerance still uses the default.
    EXPECT_FALSE(LinearSystem::Solve2(a, b, x));
}

TEST(WmlLinearSystem, NonSquareMatricesAreRefused) {
    // Two rows and three columns. What happens depends on the build: with NDEBUG the assertion is
    // gone and the solvers return false, otherwise the assertion ends the process first.
    const GMatrix wide(2, 3);
    GMatrix out;
    const float b[3] = {1, 1, 1};
    float x[3];
#ifdef NDEBUG
    EXPECT_FALSE(LinearSystem::Inverse(wide, out));
    EXPECT_FALSE(LinearSystem::Solve(wide, b, x));
    EXPECT_FALSE(LinearSystem::SolveSymmetric(wide, b, x));
    EXPECT_FALSE(LinearSystem::SolveSymmetricCG(wide, b, x));
#else
    // The death test runs the call in a child process, so the abort does not end the test run. The
    // pattern is a regular expression, so the parentheses of the asserted condition need escaping.
    EXPECT_DEATH(LinearSystem::Inverse(wide, out), "rkA.GetRows\\(\\) == rkA.GetColumns\\(\\)");
    (void)b;
    (void)x;
#endif
}

}  // namespace
