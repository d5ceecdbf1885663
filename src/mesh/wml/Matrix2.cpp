/*
 * Builds and inverts 2 × 2 matrices, orthonormalises their columns and splits symmetric ones into
 * eigenvalues and eigenvectors. Apart from the row-major array copy, the builders end in the
 * constructor that takes four entries. Entries 0 and 2 form the first column.
 */
#include "mesh/wml/Matrix2.h"

namespace Orrin::Core::Wml {

Matrix2::Matrix2(const float entries[4], bool rowMajor) {
    if (rowMajor) {
        for (int i = 0; i < 4; ++i) mEntry[i] = entries[i];
    } else {
        *this = Matrix2(entries[0], entries[2], entries[1], entries[3]);
    }
}

Matrix2::Matrix2(const Vector2& u, const Vector2& v, bool columns) {
    if (columns) {
        *this = Matrix2(u.X(), v.X(), u.Y(), v.Y());
    } else {
        *this = Matrix2(u.X(), u.Y(), v.X(), v.Y());
    }
}

Matrix2::Matrix2(const Vector2* v, bool columns) : Matrix2(v[0], v[1], columns) {}

Matrix2::Matrix2(const Vector2& u, const Vector2& v) { MakeTensorProduct(u, v); }

Matrix2::Matrix2(float d0, float d1) { MakeDiagonal(d0, d1); }

Matrix2::Matrix2(float angle) { FromAngle(angle); }

void Matrix2::MakeTensorProduct(const Vector2& u, const Vector2& v) {
    *this = Matrix2(u[0] * v[0], u[0] * v[1], u[1] * v[0], u[1] * v[1]);
}

void Matrix2::MakeDiagonal(float d0, float d1) { *this = Matrix2(d0, 0.0f, 0.0f, d1); }

void Matrix2::FromAngle(float angle) {
    const float c = Math::Cos(angle);
    const float s = Math::Sin(angle);
    *this = Matrix2(c, -s, s, c);
}

// Reads the first column (cos, sin) back, so the angle lies between -PI and PI.
void Matrix2::ToAngle(float& angle) const { angle = Math::ATan2(mEntry[2], mEntry[0]); }

float Matrix2::Determinant() const { return mEntry[0] * mEntry[3] - mEntry[1] * mEntry[2]; }

Matrix2 Matrix2::Adjoint() const { return Matrix2(mEntry[3], -mEntry[1], -mEntry[2], mEntry[0]); }

Matrix2 Matrix2::Inverse() const {
    const float det = Determinant();
    // The bound is absolute: 1e-4 times the identity has the determinant 1e-8 and gives ZERO. NaN
    // also ends here.
    if (!(Math::FAbs(det) > Math::EPSILON)) return ZERO;
    const float inv = 1.0f / det;
    return Matrix2(mEntry[3] * inv, -mEntry[1] * inv, -mEntry[2] * inv, mEntry[0] * inv);
}

void Matrix2::Orthonormalize() {
    // The first column keeps its direction and the second loses its part along it. Both must be
    // non-zero and not parallel, or a length of 0 is inverted.
    float g = Math::InvSqrt(mEntry[0] * mEntry[0] + mEntry[2] * mEntry[2]);
    mEntry[0] *= g;
    mEntry[2] *= g;
    const float d = mEntry[0] * mEntry[1] + mEntry[2] * mEntry[3];
    mEntry[1] -= d * mEntry[0];
    mEntry[3] -= d * mEntry[2];
    g = Math::InvSqrt(mEntry[1] * mEntry[1] + mEntry[3] * mEntry[3]);
    mEntry[1] *= g;
    mEntry[3] *= g;
}

void Matrix2::EigenDecomposition(Matrix2& rot, Matrix2& diag) const {
    const float m00 = mEntry[0], m01 = mEntry[1], m11 = mEntry[3];
    const float trace = m00 + m11;
    const float diff = m00 - m11;
    const float disc = Math::Sqrt(diff * diff + 4.0f * m01 * m01);
    const float e0 = 0.5f * (trace - disc);
    const float e1 = 0.5f * (trace + disc);
    diag.MakeDiagonal(e0, e1);

    const Vector2 row0(m00 - e0, m01);
    const Vector2 row1(m01, m11 - e0);
    const float length0 = row0.Length();
    const float length1 = row1.Length();
    const Vector2& chosen = length0 > length1 ? row0 : row1;
    const float length = length0 > length1 ? length0 : length1;
    if (length > Math::EPSILON) {
        rot = Matrix2(chosen.Y(), chosen.X(), -chosen.X(), chosen.Y());
    } else {
        // A multiple of the identity leaves both rows at 0, and any basis serves.
        rot = IDENTITY;
    }
}

}  // namespace Orrin::Core::Wml
