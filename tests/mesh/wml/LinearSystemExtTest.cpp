// LU factorisation and solve (factor once, many right-hand sides, against exact integer systems),
// singular matrices that must not be reported as factored, balancing, and QR eigenvalues against
// known roots.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "mesh/MeshTestUtil.h"
#include "mesh/wml/LinearSystemExt.h"

namespace {

using namespace Orrin::Core::Wml;
using Data = LinearSystemExt::LUData;

GMatrix matrixOf(int rows, int cols, std::initializer_list<float> values) {
    return GMatrix(rows, cols, std::data(values));
}

GVector vectorOf(std::initializer_list<float> values) {
    return GVector(static_cast<int>(values.size()), std::data(values));
}

TEST(WmlLinearSystemExt, FactorOnceSolveManyRightHandSides) {
    const meshtest::IntegerSystem base = meshtest::symmetricSystem(40, 31);
    // Make it non-symmetric so the pivoting is exercised on a general matrix.
    meshtest::IntegerSystem general = base;
    for (int r = 0; r < general.n; ++r) general.a[r * general.n + (r + 3) % general.n] += 2;
    Data data;
    ASSERT_TRUE(LinearSystemExt::LUDecompose(general.matrix(), data));
    ASSERT_EQ(data.pivots.size(), 40u);
    for (uint32_t k = 0; k < 10; ++k) {
        const meshtest::IntegerSystem s = meshtest::withSolution(general, 100 + k);
        const std::vector<float> b = s.rhs();
        GVector x;
        ASSERT_TRUE(LinearSystemExt::LUBackSub(data, GVector(40, b.data()), x));
        ASSERT_EQ(x.GetSize(), 40);
        EXPECT_LT(s.residual(x), 1e-3) << "right-hand side " << k;
        EXPECT_LT(s.error(x), 1e-4) << "right-hand side " << k;
    }
}

TEST(WmlLinearSystemExt, PivotingAndSmallSystems) {
    Data data;
    ASSERT_TRUE(LinearSystemExt::LUDecompose(matrixOf(2, 2, {0, 1, 1, 0}), data));
    EXPECT_EQ(data.pivots, (std::vector<int32_t>{1, 1}));
    GVector x;
    ASSERT_TRUE(LinearSystemExt::LUBackSub(data, vectorOf({2, 3}), x));
    EXPECT_EQ(x[0], 3.0f);
    EXPECT_EQ(x[1], 2.0f);

    // Equal scaled candidates: the upper row wins.
    ASSERT_TRUE(LinearSystemExt::LUDecompose(matrixOf(2, 2, {1, 1, 1, -1}), data));
    EXPECT_EQ(data.pivots, (std::vector<int32_t>{0, 1}));

    const GMatrix a = matrixOf(3, 3, {4, 3, 2, 2, 1, 3, 3, 2, 1});
    ASSERT_TRUE(LinearSystemExt::LUDecompose(a, data));
    ASSERT_TRUE(LinearSystemExt::LUBackSub(data, vectorOf({1, 2, 3}), x));
    const GVector ax = a * x;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(ax[i], static_cast<float>(i + 1), 1e-5f);

    // A zero right-hand side never starts the forward pass.
    ASSERT_TRUE(LinearSystemExt::LUBackSub(data, GVector(3), x));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(x[i], 0.0f);
}

TEST(WmlLinearSystemExt, RefusedShapes) {
    Data data;
    EXPECT_FALSE(LinearSystemExt::LUDecompose(GMatrix(2, 3), data));
    EXPECT_TRUE(data.pivots.empty());
    EXPECT_FALSE(LinearSystemExt::LUDecompose(matrixOf(2, 2, {1, 2, 0, 0}), data));
    GVector x;
    EXPECT_FALSE(LinearSystemExt::LUBackSub(Data{}, vectorOf({1}), x));
}

// Fault fixture: a column without a non-zero pivot was "factored" anyway (the zero pivot replaced
// by EPSILON, or the row of an earlier column swapped in) and reported as success, so solves went
// on with factors that do not reproduce the matrix.
TEST(WmlLinearSystemExt, SingularMatricesAreNotReportedAsFactored) {
    Data data;
    EXPECT_FALSE(LinearSystemExt::LUDecompose(matrixOf(2, 2, {1, 2, 2, 4}), data));
    EXPECT_FALSE(LinearSystemExt::LUDecompose(matrixOf(2, 2, {1, 1, 1, 1}), data));
    EXPECT_FALSE(LinearSystemExt::LUDecompose(matrixOf(3, 3, {1, 2, 3, 2, 4, 6, 1, 0, 1}), data));
}

// Fault fixture: the solve did not check the right-hand side against the factors and read past
// the end of a short vector.
TEST(WmlLinearSystemExt, RightHandSideOfTheWrongSizeIsRefused) {
    Data data;
    ASSERT_TRUE(LinearSystemExt::LUDecompose(matrixOf(2, 2, {2, 0, 0, 2}), data));
    GVector x;
    EXPECT_FALSE(LinearSystemExt::LUBackSub(data, vectorOf({1}), x));
    EXPECT_FALSE(LinearSystemExt::LUBackSub(data, vectorOf({1, 2, 3}), x));
}

TEST(WmlLinearSystemExt, Balance) {
    GMatrix a = matrixOf(2, 2, {1, 100, 0.01f, 1});
    ASSERT_TRUE(LinearSystemExt::Balance(a));
    EXPECT_FLOAT_EQ(a(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(a(0, 1), 0.78125f);
    EXPECT_FLOAT_EQ(a(1, 0), 1.28f);
    EXPECT_FLOAT_EQ(a(1, 1), 1.0f);

    GMatrix diagonal = matrixOf(2, 2, {3, 0, 0, 5});
    ASSERT_TRUE(LinearSystemExt::Balance(diagonal));
    EXPECT_TRUE(diagonal == matrixOf(2, 2, {3, 0, 0, 5}));
    GMatrix wide = matrixOf(1, 2, {1, 2});
    EXPECT_FALSE(LinearSystemExt::Balance(wide));
    EXPECT_TRUE(wide == matrixOf(1, 2, {1, 2}));
}

// Sorted by real part, then imaginary part.
std::vector<std::pair<float, float>> sorted(const std::vector<Vector2>& values) {
    std::vector<std::pair<float, float>> result;
    for (const Vector2& v : values) result.emplace_back(v.X(), v.Y());
    std::sort(result.begin(), result.end());
    return result;
}

TEST(WmlLinearSystemExt, QREigenValuesOfKnownMatrices) {
    std::vector<Vector2> out;
    GMatrix upper = matrixOf(3, 3, {1, 5, 6, 0, 2, 7, 0, 0, 3});
    ASSERT_TRUE(LinearSystemExt::QREigenValues(upper, out));
    ASSERT_EQ(out.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(out[k].X(), static_cast<float>(k + 1));
        EXPECT_EQ(out[k].Y(), 0.0f);
    }

    GMatrix rotation = matrixOf(2, 2, {0, -1, 1, 0});
    ASSERT_TRUE(LinearSystemExt::QREigenValues(rotation, out));
    EXPECT_EQ(out[0], Vector2(0.0f, -1.0f));
    EXPECT_EQ(out[1], Vector2(0.0f, 1.0f));

    GMatrix symmetric = matrixOf(2, 2, {2, 1, 1, 2});
    ASSERT_TRUE(LinearSystemExt::QREigenValues(symmetric, out));
    EXPECT_EQ(out[0], Vector2(3.0f, 0.0f));
    EXPECT_EQ(out[1], Vector2(1.0f, 0.0f));

    GMatrix wide(2, 3);
    EXPECT_FALSE(LinearSystemExt::QREigenValues(wide, out));
}

TEST(WmlLinearSystemExt, QREigenValuesOfACompanionMatrix) {
    // (x - 1)(x - 2)(x - 3)(x - 4)(x - 5) = x^5 - 15x^4 + 85x^3 - 225x^2 + 274x - 120.
    GMatrix companion = matrixOf(5, 5, {15, -85, 225, -274, 120,  //
                                        1,  0,   0,   0,    0,    //
                                        0,  1,   0,   0,    0,    //
                                        0,  0,   1,   0,    0,    //
                                        0,  0,   0,   1,    0});
    std::vector<Vector2> out;
    ASSERT_TRUE(LinearSystemExt::QREigenValues(companion, out));
    const auto roots = sorted(out);
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(roots[k].first, static_cast<float>(k + 1), 1e-3f);
        EXPECT_NEAR(roots[k].second, 0.0f, 1e-3f);
    }
}

TEST(WmlLinearSystemExt, QREigenValuesThroughExceptionalShifts) {
    // The cyclic permutation stalls the standard shifts; its eigenvalues are the cube roots of 1.
    GMatrix cyclic = matrixOf(3, 3, {0, 0, 1, 1, 0, 0, 0, 1, 0});
    std::vector<Vector2> out;
    ASSERT_TRUE(LinearSystemExt::QREigenValues(cyclic, out));
    const auto roots = sorted(out);
    const float h = std::sqrt(3.0f) / 2.0f;
    EXPECT_NEAR(roots[0].first, -0.5f, 1e-4f);
    EXPECT_NEAR(roots[0].second, -h, 1e-4f);
    EXPECT_NEAR(roots[1].first, -0.5f, 1e-4f);
    EXPECT_NEAR(roots[1].second, h, 1e-4f);
    EXPECT_NEAR(roots[2].first, 1.0f, 1e-4f);
    EXPECT_NEAR(roots[2].second, 0.0f, 1e-4f);

    // Not a number never converges: the routine gives up after 30 iterations.
    GMatrix broken = matrixOf(3, 3, {1, 2, 3, NAN, 1, 2, 0, 1, 1});
    EXPECT_FALSE(LinearSystemExt::QREigenValues(broken, out));
}

}  // namespace
