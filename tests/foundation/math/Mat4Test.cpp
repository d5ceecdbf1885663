/*
 * Checks the 4x4 matrix class in two ways: against GLM on 50 rounds of random input, and against
 * small cases worked out by hand. Elements are stored column by column, so row r, column c sits at
 * elements[4 * c + r], and many checks depend on that. The hand-made cases fix what GLM cannot
 * settle: argument order, the meaning of the row or column flags, behaviour on singular or flat
 * matrices, and the side on which the modifiers multiply.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "foundation/math/Mat4.h"
#include "foundation/math/MathTestExpect.h"

using namespace Orrin::Core;
using namespace kytest;

namespace {
constexpr float kGlmTolerance = 1e-4f;

// Both store column by column, so element k must match element k.
void expectMatchesGlm(const Mat4& m, const glm::mat4& g, float tol = kGlmTolerance) {
    // The tolerance is absolute up to magnitude 1 and relative beyond: an element of 500 may
    // differ by 0.05, since float rounding grows with size.
    const float* ge = glm::value_ptr(g);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(m.elements[k], ge[k], tol * std::max(1.0f, std::fabs(ge[k]))) << "element " << k;
}

glm::vec3 toGlm(const Vec3& v) { return {v.x, v.y, v.z}; }
// GLM's constructor takes w first, unlike our x, y, z, w order.
glm::quat toGlm(const Quaternion& q) { return glm::quat(q.w, q.x, q.y, q.z); }

// The fixed seed makes a run repeatable, and both libraries are fed the same drawn values. Adding
// or moving a draw changes the inputs of the checks after it.
struct Random {
    std::mt19937 gen{20261213};
    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); }
    Vec3 vec(float lo, float hi) { return {uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)}; }
    Quaternion unitQuat() {
        Quaternion q(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
        return q.normalize();
    }
};
}  // namespace

TEST(Mat4Test, ConstructionOrders) {
    const Mat4 id(true), zero(false);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(id.elements[k], (k % 5 == 0) ? 1.0f : 0.0f);
        EXPECT_EQ(zero.elements[k], 0.0f);
    }
    // With false the numbers are read as rows, so 2 (row 0, column 1) lands in elements[4] and 5
    // (row 1, column 0) in elements[1].
    const Mat4 rows(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, false);
    EXPECT_EQ(rows.elements[4], 2.0f);
    EXPECT_EQ(rows.elements[1], 5.0f);
    EXPECT_TRUE(rows.getRow(0) == Vec4(1, 2, 3, 4));
    const Mat4 cols(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, true);
    EXPECT_TRUE(cols.getColumn(1) == Vec4(5, 6, 7, 8));
    float values[16];
    for (int k = 0; k < 16; ++k) values[k] = float(k + 1);
    EXPECT_TRUE(Mat4(values, false) == rows);
    EXPECT_TRUE(Mat4(values, true) == cols);
    Mat4 set;
    set.set(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_TRUE(set == rows);
    // The vector form's flag means rows when true.
    const Vec4 p(1, 2, 3, 4), q(5, 6, 7, 8), r(9, 10, 11, 12), s(13, 14, 15, 16);
    EXPECT_TRUE(Mat4(p, q, r, s, true) == rows);
    EXPECT_TRUE(Mat4(p, q, r, s, false) == cols);
    // The setters ignore an index outside 0 to 3, and the getters below return a default Vec4 for
    // one.
    Mat4 guarded(rows);
    guarded.setRow(4, Vec4(9, 9, 9, 9));
    guarded.setColumn(-1, Vec4(9, 9, 9, 9));
    EXPECT_TRUE(guarded == rows);
    EXPECT_TRUE(rows.getRow(4) == Vec4());
    EXPECT_TRUE(rows.getColumn(-1) == Vec4());
    Mat4 t;
    rows.transpose(t);
    EXPECT_TRUE(t == cols);
    Mat4 u(rows);
    u.setTranspose();
    EXPECT_TRUE(u == cols);
    // A difference of 1e-6 in one element still compares equal (inclusive).
    EXPECT_TRUE(Mat4(true) == Mat4(1 + 1e-6f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, true));
    EXPECT_FALSE(Mat4(true) == Mat4(1 + 3e-6f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, true));
}

TEST(Mat4Test, InverseEdgeCases) {
    Mat4 out;
    out.setTranslate(1, 2, 3);
    // A singular matrix makes getInverse return false and overwrite out with the identity; the
    // translation set before shows that it was written.
    EXPECT_FALSE(Mat4(false).getInverse(out));
    EXPECT_TRUE(out == Mat4(true));
    EXPECT_TRUE(Mat4().setScale(2, 2, 2).getInverse(out));
    EXPECT_TRUE(out == Mat4().setScale(0.5f, 0.5f, 0.5f));
    EXPECT_FLOAT_EQ(Mat4().setScale(2, 3, 4).determinant(), 24.0f);
}

TEST(Mat4Test, RandomTableAgreesWithGlm) {
    Random rnd;
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        const Vec3 anchor = rnd.vec(-100, 100), position = rnd.vec(-500, 500), scale = rnd.vec(0.2f, 3.0f);
        const Quaternion q = rnd.unitQuat();

        // Quaternion to matrix.
        expectMatchesGlm(Mat4().setWithQuaternion(q), glm::mat4_cast(toGlm(q)));

        // Layer transform T(position) * R * S * T(-anchor).
        const glm::mat4 ref = glm::translate(glm::mat4(1), toGlm(position)) * glm::mat4_cast(toGlm(q)) *
                              glm::scale(glm::mat4(1), toGlm(scale)) * glm::translate(glm::mat4(1), -toGlm(anchor));
        expectMatchesGlm(Mat4().compose(anchor, position, q, scale), ref);
        const glm::mat4 ref2 = glm::translate(glm::mat4(1), toGlm(position)) * glm::mat4_cast(toGlm(q)) *
                               glm::scale(glm::mat4(1), toGlm(scale));
        expectMatchesGlm(Mat4().compose(position, q, scale), ref2);

        // Inverse of a general matrix.
        Mat4 general(false);
        for (float& e : general.elements) e = rnd.uniform(-2, 2);
        Mat4 inv;
        ASSERT_TRUE(general.getInverse(inv));
        const glm::mat4 g = glm::make_mat4(general.elements);
        // Inverting a matrix with a small determinant magnifies rounding, so the tolerance is ten
        // times wider.
        expectMatchesGlm(inv, glm::inverse(g), 1e-3f);
        EXPECT_NEAR(general.determinant(), glm::determinant(g), 1e-3f * std::max(1.0f, std::fabs(glm::determinant(g))));
        // Products agree too.
        expectMatchesGlm(general * Mat4().setWithQuaternion(q), g * glm::mat4_cast(toGlm(q)));

        // Projections.
        const float l = rnd.uniform(-20, -1), r = rnd.uniform(1, 20), b = rnd.uniform(-20, -1), t = rnd.uniform(1, 20);
        const float n = rnd.uniform(0.1f, 2), f = rnd.uniform(10, 200);
        // setOrtho takes top before bottom, but setFrustum takes bottom before top; a swap flips
        // y.
        expectMatchesGlm(Mat4().setOrtho(l, r, t, b, n, f), glm::ortho(l, r, b, t, n, f));
        expectMatchesGlm(Mat4().setFrustum(l, r, b, t, n, f), glm::frustum(l, r, b, t, n, f));
        const float fov = rnd.uniform(0.3f, 2.5f), aspect = rnd.uniform(0.5f, 2.5f);
        expectMatchesGlm(Mat4().setPerspective(fov, aspect, n, f), glm::perspective(fov, aspect, n, f));

        // Look-at writes the rotation whose rows the GL view matrix uses: our 3x3 is its transpose.
        const Vec3 eye = rnd.vec(-50, 50), target = rnd.vec(-50, 50);
        const Vec3 up(0, 1, 0);
        Mat4 look;
        // This translation must survive setLookAt, which writes the 3x3 part.
        look.setTranslate(7, 8, 9);
        look.setLookAt(eye, target, up);
        const glm::mat4 view = glm::lookAt(toGlm(eye), toGlm(target), toGlm(up));
        for (int row = 0; row < 3; ++row) {
            // GLM indexes by column first, so view[row][col] is the element at row col, column
            // row: the transpose.
            for (int col = 0; col < 3; ++col) EXPECT_NEAR(look.elements[4 * col + row], view[row][col], kGlmTolerance);
        }
        EXPECT_EQ(look.elements[12], 7.0f);  // the translation is left alone
        Mat4 look2;
        look2.setLookAt(eye.x, eye.y, eye.z, target.x, target.y, target.z, up.x, up.y, up.z);
        for (int k : {0, 1, 2, 4, 5, 6, 8, 9, 10}) EXPECT_EQ(look2.elements[k], look.elements[k]);

        // Axis-angle rotation.
        const Vec3 axis = rnd.vec(-1, 1);
        const float angle = rnd.uniform(-3, 3);
        expectMatchesGlm(Mat4().setRotation(angle, axis),
                         glm::rotate(glm::mat4(1), angle, glm::normalize(toGlm(axis))));
        expectMatchesGlm(
            Mat4().setTranslate(position).rotate(angle, axis),
            glm::rotate(glm::translate(glm::mat4(1), toGlm(position)), angle, glm::normalize(toGlm(axis))));
    }
}

TEST(Mat4Test, ComposeAndDecompose) {
    const Mat4 m = Mat4().compose(Vec3(10, 20, 0), Vec3(100, 50, 0), Quaternion(), Vec3(2, 2, 1));
    // The anchor lands on the position; one unit to its right becomes two through the scale,
    // giving 102.
    expectVec(m * Vec3(10, 20, 0), 100, 50, 0);
    expectVec(m * Vec3(11, 20, 0), 102, 50, 0);

    Vec3 position, scale;
    Quaternion q;
    // A mirrored matrix has a negative determinant. decompose puts the sign on x and leaves the
    // rotation as the identity.
    Mat4().setScale(-1, 1, 1).decompose(position, q, scale);
    expectVec(scale, -1, 1, 1);
    EXPECT_NEAR(std::fabs(q.w), 1.0f, 1e-6f);
    Mat4 flat;
    flat.setColumn(1, Vec4(0, 0, 0, 0));
    flat.decompose(position, q, scale);
    // A collapsed axis reports a scale of 1e-6 instead of 0.
    EXPECT_FLOAT_EQ(scale.y, 1e-6f);

    Random rnd;
    for (int i = 0; i < 20; ++i) {
        const Vec3 anchor = rnd.vec(-100, 100), pos = rnd.vec(-500, 500), sc = rnd.vec(0.2f, 3.0f);
        const Quaternion rot = rnd.unitQuat();
        Vec3 p2, s2;
        Quaternion q2;
        // decompose needs the anchor that compose was given, or the recovered position would be
        // off by the rotated and scaled anchor.
        Mat4().compose(anchor, pos, rot, sc).decompose(anchor, p2, q2, s2);
        expectVec(p2, pos.x, pos.y, pos.z, 1e-2f);
        expectVec(s2, sc.x, sc.y, sc.z, 1e-4f);
        // q and -q are the same rotation, so the dot product may be 1 or -1.
        EXPECT_NEAR(std::fabs(q2.dot(rot)), 1.0f, 1e-4f);
    }
}

TEST(Mat4Test, ModifiersAndConversions) {
    // The origin moves from the top left corner to the centre, and y and z change sign: 1920 - 960
    // = 960, 540 - 1080 = -540.
    const Mat4 ae = Mat4::getAEToGLConversionMatrix(1920, 1080);
    expectVec(ae * Vec3(0, 0, 0), -960, 540, 0);
    expectVec(ae * Vec3(1920, 1080, 10), 960, -540, -10);
    const float w = 640, h = 360;
    const Mat4 ortho = Mat4().setOrtho(-w / 2, w / 2, h / 2, -h / 2, -1, 100);
    // z is -(f + n) / (f - n) = -(100 - 1) / (100 + 1).
    expectVec(ortho * Vec3(w / 2, h / 2, 0), 1, 1, -99.0f / 101.0f, 1e-6f);

    // Right-multiplied modifiers act on the point first.
    Mat4 m = Mat4().setTranslate(10, 0, 0);
    m.scale(2, 2, 2);
    expectVec(m * Vec3(1, 0, 0), 12, 0, 0);
    Mat4 n = Mat4().setScale(2, 2, 2);
    // Here the translation acts first: (1 + 10) * 2 = 22, against 1 * 2 + 10 = 12 above.
    n.translate(10, 0, 0);
    expectVec(n * Vec3(1, 0, 0), 22, 0, 0);
    Mat4 r = Mat4().setTranslate(1, 0, 0);
    r.rotateZ(M_PI / 2);
    expectVec(r * Vec3(1, 0, 0), 1, 1, 0);
    Mat4 pos;
    // position replaces the translation and leaves the scale in place, so the offset is not
    // tripled.
    pos.setScale(3, 3, 3).position(Vec3(1, 2, 3));
    EXPECT_EQ(pos.elements[0], 3.0f);
    expectVec(pos * Vec3(0, 0, 0), 1, 2, 3);

    // Rotations turn counter-clockwise seen from the axis tip.
    expectVec(Mat4().setXRotation(M_PI / 2) * Vec3(0, 1, 0), 0, 0, 1);
    expectVec(Mat4().setYRotation(M_PI / 2) * Vec3(0, 0, 1), 1, 0, 0);
    expectVec(Mat4().setRotation(M_PI / 2, 0, 0, 0) * Vec3(0, 1, 0), 0, 0, 1);  // zero axis means x

    const Affine t(1, 2, 3, 4, 5, 6);
    const Mat4 fromAffine = Mat4().setWithAffine(t);
    EXPECT_TRUE(fromAffine.getAffine() == t);
    expectVec(fromAffine * Vec3(1, 1, 0), 9, 12, 0);

    const Vec3 projected = Mat4(false) * Vec3(1, 1, 1);
    EXPECT_EQ(projected.x, 0.0f);
    // Every element is 0, so w is 0; multAndProject divides by it and the result is not finite.
    EXPECT_FALSE(std::isfinite(Mat4(false).multAndProject(Vec3(1, 1, 1)).x));
    expectVec(Mat4().setTranslate(1, 2, 3).multWithoutTranslate(Vec3(1, 1, 1)), 1, 1, 1);
    EXPECT_FLOAT_EQ(Mat4().setScale(1, 4, 2).getMaxScaleOnAxis(), 4.0f);
    Mat4 sum = Mat4() + Mat4();
    EXPECT_TRUE(sum == Mat4() * 2.0f);
    sum.subtract(Mat4());
    EXPECT_TRUE(sum == Mat4());
    Mat4 alias = Mat4().setTranslate(1, 0, 0);
    // The output is also both inputs, so the product must not be computed from half-written
    // elements; two unit shifts give 2.
    Mat4::mult(alias, alias, alias);
    expectVec(alias * Vec3(0, 0, 0), 2, 0, 0);
}
