// Homogeneous matrices, points and vectors, and transformations kept with their inverse.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "mesh/arap/Matrix.h"
#include "mesh/arap/Point.h"
#include "mesh/arap/Transformation.h"
#include "mesh/arap/Vector.h"

namespace {

using namespace Orrin::Core::ARAP;

constexpr float kHalfPi = 1.5707964f;

// The entries are the three rows of four, row by row, with the translation in the fourth column.
// The list must hold 12 values, since the iterator advances without looking for its end.
void expectMatrix(const Matrix& m, std::initializer_list<float> entries, float tolerance = 1e-6f) {
    auto it = entries.begin();
    for (int i = 0; i < 12; ++i, ++it) EXPECT_NEAR(m.entries()[i], *it, tolerance) << "entry " << i;
}

// The product of the two, as this · other, on a copy.
Matrix product(const Matrix& a, const Matrix& b) {
    Matrix result = a;
    result.multiply(b);
    return result;
}

const std::initializer_list<float> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

TEST(ArapMatrix, NewMatrixIsTheIdentity) {
    Matrix m;
    EXPECT_EQ(m.kindFlags(), 0);
    expectMatrix(m, kIdentity, 0.0f);
    EXPECT_EQ(m.invert(), 0);
    expectMatrix(m, kIdentity, 0.0f);
}

// An inverse is computed according to the kind flags: a pure translation, scale or rotation
// succeeds with 0, and a mixture is refused with -1. The scale factors are powers of two, so their
// reciprocals 0.5, 0.25 and 2 are exact and can be compared with zero tolerance.
TEST(ArapMatrix, InvertByKind) {
    Matrix translate;
    translate.toTranslate(1, 2, 3);
    EXPECT_EQ(translate.kindFlags(), Matrix::TRANSLATION);
    ASSERT_EQ(translate.invert(), 0);
    expectMatrix(translate, {1, 0, 0, -1, 0, 1, 0, -2, 0, 0, 1, -3}, 0.0f);

    Matrix scale;
    scale.toScale(2, 4, 0.5f);
    ASSERT_EQ(scale.invert(), 0);
    expectMatrix(scale, {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 2, 0}, 0.0f);

    Matrix rotate;
    rotate.toRotateY(0.7f);
    Matrix inverse = rotate;
    ASSERT_EQ(inverse.invert(), 0);
    expectMatrix(product(rotate, inverse), kIdentity);

    Matrix mixed;
    mixed.toRotateX(0.3f);
    mixed.toTranslate(1, 0, 0);
    // The second call adds its flag to the first instead of replacing it, so the matrix counts as
    // both a rotation and a translation.
    EXPECT_EQ(mixed.kindFlags(), 3);
    // The copy is taken before the call to show that a refused inversion leaves the entries as
    // they were.
    const Matrix before = mixed;
    EXPECT_EQ(mixed.invert(), -1);
    expectMatrix(mixed,
                 {before.entries()[0], before.entries()[1], before.entries()[2], before.entries()[3],
                  before.entries()[4], before.entries()[5], before.entries()[6], before.entries()[7],
                  before.entries()[8], before.entries()[9], before.entries()[10], before.entries()[11]},
                 0.0f);
    // A flag value that none of the kinds above uses is refused too, even though the entries are
    // still the identity.
    Matrix refused;
    refused.setKindFlags(1024);
    EXPECT_EQ(refused.invert(), -1);
}

// Fault fixture: the general rotation left the kind flags alone, so a freshly built rotation
// "inverted" successfully by doing nothing and the product with its inverse was not the identity.
TEST(ArapMatrix, GeneralRotationInvertsToItsTranspose) {
    Matrix rotate;
    // The axis (0, 0.6, 0.8) has length 1, as 0.36 + 0.64 = 1, so the result is a true rotation
    // whose transpose is its inverse.
    rotate.toRotate(0.9f, 0.0f, 0.6f, 0.8f);
    EXPECT_EQ(rotate.kindFlags(), Matrix::ROTATION);
    Matrix inverse = rotate;
    ASSERT_EQ(inverse.invert(), 0);
    expectMatrix(product(rotate, inverse), kIdentity);
    // The opposite sense to the single-axis form.
    Matrix general, single;
    // Code that changes from one form to the other has to negate the angle: 0.4 about (0, 0, 1)
    // here equals -0.4 in toRotateZ.
    general.toRotate(0.4f, 0, 0, 1);
    single.toRotateZ(-0.4f);
    expectMatrix(general, {single.entries()[0], single.entries()[1], 0, 0, single.entries()[4], single.entries()[5], 0,
                           0, 0, 0, 1, 0});
}

// The fourth component decides whether a translation applies: points carry w = 1 and are moved,
// vectors carry w = 0 and are not. The quarter turn takes (1, 0, 0) to (0, 1, 0), which fixes the
// sense of toRotateZ.
TEST(ArapMatrix, PointsMoveAndVectorsDoNot) {
    Matrix rotate;
    rotate.toRotateZ(kHalfPi);
    Point p, out;
    p.init(1, 0, 0);
    rotate.multiply(p, out);
    EXPECT_NEAR(out.x, 0.0f, 1e-6f);
    EXPECT_NEAR(out.y, 1.0f, 1e-6f);
    EXPECT_EQ(out.w, 1.0f);

    Matrix translate;
    translate.toTranslate(5, 6, 7);
    translate.multiply(p, out);
    EXPECT_EQ(out.x, 6.0f);
    EXPECT_EQ(out.z, 7.0f);
    Vector v, moved;
    v.init(1, 2, 3);
    EXPECT_EQ(v.w, 0.0f);
    translate.multiply(v, moved);
    EXPECT_EQ(moved.x, 1.0f);
    EXPECT_EQ(moved.y, 2.0f);
    EXPECT_EQ(moved.z, 3.0f);
    EXPECT_EQ(moved.w, 0.0f);

    // The array form works in place and takes w from the fourth element, so the same call leaves
    // (1, 2, 3, 0) alone but turns (1, 2, 3, 1) into (6, 8, 10, 1).
    float direction[4] = {1, 2, 3, 0};
    translate.multiply(direction);
    EXPECT_EQ(direction[0], 1.0f);
    EXPECT_EQ(direction[2], 3.0f);
    float position[4] = {1, 2, 3, 1};
    translate.multiply(position);
    EXPECT_EQ(position[0], 6.0f);
    EXPECT_EQ(position[1], 8.0f);
    EXPECT_EQ(position[2], 10.0f);
    EXPECT_EQ(position[3], 1.0f);
}

TEST(ArapMatrix, TransposeAndMultiply) {
    Matrix m;
    m.toRotateX(0.5f);
    m.toTranslate(1, 2, 3);
    m.transpose();
    // The translation of 1 in this place is gone, because three rows of four have no bottom row to
    // receive it. The flags asserted below still read 3, so they tell how the matrix was built
    // rather than what it now holds.
    EXPECT_EQ(m.at(0, 3), 0.0f);
    EXPECT_NEAR(m.at(1, 2), std::sin(0.5f), 1e-7f);
    EXPECT_EQ(m.kindFlags(), 3);

    Matrix scale, translate;
    scale.toScale(2, 2, 2);
    translate.toTranslate(1, 0, 0);
    // this · m: the translation is scaled by the left-hand matrix.
    expectMatrix(product(scale, translate), {2, 0, 0, 2, 0, 2, 0, 0, 0, 0, 2, 0}, 0.0f);
    // In this order the scale acts first and the translation stays 1, where the product above
    // doubled it to 2.
    expectMatrix(product(translate, scale), {2, 0, 0, 1, 0, 2, 0, 0, 0, 0, 2, 0}, 0.0f);
}

// The chosen values are exact in binary, so the five decimals are exact too. A minus sign takes
// its own character and the columns are not padded to line up.
TEST(ArapMatrix, ToStringOfTheIdentity) {
    EXPECT_EQ(Matrix().toString(),
              "[ 1.00000 0.00000 0.00000 0.00000]\n"
              "[ 0.00000 1.00000 0.00000 0.00000]\n"
              "[ 0.00000 0.00000 1.00000 0.00000]\n");
    Matrix m;
    m.toTranslate(-2.5f, 0.125f, 3.0f);
    EXPECT_EQ(m.toString(),
              "[ 1.00000 0.00000 0.00000 -2.50000]\n"
              "[ 0.00000 1.00000 0.00000 0.12500]\n"
              "[ 0.00000 0.00000 1.00000 3.00000]\n");
}

// Fault fixture: the text was formatted into a fixed 256-character buffer, which entries of 1e12
// and above overran.
TEST(ArapMatrix, ToStringOfHugeEntriesIsComplete) {
    Matrix m;
    // The first two scale factors are close to the largest float and need 39 digits before the
    // point. With the translations, the text comes to about 270 characters, just past the 256
    // asserted below.
    m.toScale(3e38f, -3e38f, 1e30f);
    m.toTranslate(1e20f, 2e25f, -1e15f);
    const std::string text = m.toString();
    EXPECT_GT(text.size(), 256u);
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_EQ(line.front(), '[');
        EXPECT_EQ(line.back(), ']');
    }
    EXPECT_EQ(count, 3);
    // The digits are those of the float nearest to 3e38, written out in full, which is why they do
    // not end in zeros.
    EXPECT_NE(text.find("[ 300000000549775575777803994281145270272.00000 "), std::string::npos) << text;
    EXPECT_NE(text.find(" -999999986991104.00000]"), std::string::npos) << text;
}

// The inverse of A · B is B⁻¹ · A⁻¹, so a matrix that joins the forward product on one side must
// have its inverse join on the other. Using both ways of adding, and checking the product in both
// orders, would expose a mix-up of sides.
TEST(ArapTransformation, KeepsTheInverseInStep) {
    Transformation t;
    expectMatrix(t.forward(), kIdentity, 0.0f);
    Matrix rotate, translate, scale;
    rotate.toRotateZ(0.6f);
    translate.toTranslate(1, -2, 3);
    scale.toScale(2, 3, 4);
    ASSERT_TRUE(t.addMatrix(rotate));
    ASSERT_TRUE(t.addMatrix(translate));
    ASSERT_TRUE(t.addMatrixPremultiply(scale));
    expectMatrix(product(t.forward(), t.inverse()), kIdentity, 1e-5f);
    expectMatrix(product(t.inverse(), t.forward()), kIdentity, 1e-5f);

    Point p, q, back;
    p.init(0.5f, 1.5f, -2.0f);
    t.forward().multiply(p, q);
    t.inverse().multiply(q, back);
    EXPECT_NEAR(back.x, p.x, 1e-5f);
    EXPECT_NEAR(back.y, p.y, 1e-5f);
    EXPECT_NEAR(back.z, p.z, 1e-5f);

    // This mixture cannot be inverted, so both ways of adding must refuse it before touching
    // either matrix. Otherwise forward and inverse would no longer belong together.
    Matrix mixed;
    mixed.toRotateX(0.2f);
    mixed.toTranslate(1, 1, 1);
    const std::string before = t.forward().toString() + t.inverse().toString();
    EXPECT_FALSE(t.addMatrix(mixed));
    EXPECT_FALSE(t.addMatrixPremultiply(mixed));
    EXPECT_EQ(t.forward().toString() + t.inverse().toString(), before);
}

}  // namespace
