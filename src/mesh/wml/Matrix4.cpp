/*
 * Both the determinant and the adjugate are built from the same twelve 2 × 2 minors, so the
 * inverse computes these once and uses them twice. Each call works on local values and leaves the
 * matrix unchanged. The inverse is the adjugate divided by the determinant, with a zero matrix
 * standing for a determinant too small to divide by.
 */
#include "mesh/wml/Matrix4.h"

namespace Orrin::Core::Wml {

namespace {

// The 2 × 2 minors of rows 0-1 (A) and rows 2-3 (B) and the determinant built from them.
struct Minors {
    // Column pairs run 01, 02, 03, 12, 13, 23 in both arrays, so a[i] and b[5 - i] cover
    // complementary columns.
    float a[6];
    float b[6];
    float det;
};

Minors minorsOf(const float* m) {
    Minors r;
    r.a[0] = m[0] * m[5] - m[1] * m[4];
    r.a[1] = m[0] * m[6] - m[2] * m[4];
    r.a[2] = m[0] * m[7] - m[3] * m[4];
    r.a[3] = m[1] * m[6] - m[2] * m[5];
    r.a[4] = m[1] * m[7] - m[3] * m[5];
    r.a[5] = m[2] * m[7] - m[3] * m[6];
    r.b[0] = m[8] * m[13] - m[9] * m[12];
    r.b[1] = m[8] * m[14] - m[10] * m[12];
    r.b[2] = m[8] * m[15] - m[11] * m[12];
    r.b[3] = m[9] * m[14] - m[10] * m[13];
    r.b[4] = m[9] * m[15] - m[11] * m[13];
    r.b[5] = m[10] * m[15] - m[11] * m[14];
    r.det = r.a[0] * r.b[5] - r.a[1] * r.b[4] + r.a[2] * r.b[3] + r.a[3] * r.b[2] - r.a[4] * r.b[1] + r.a[5] * r.b[0];
    return r;
}

// The cofactors are stored already transposed: r[1][0] is the cofactor of entry (0, 1). Columns 0
// and 1 of the result need the minors of rows 2-3, columns 2 and 3 those of rows 0-1, so n must
// come from the same m.
Matrix4 adjugate(const float* m, const Minors& n) {
    const float* A = n.a;
    const float* B = n.b;
    Matrix4 r;
    r[0][0] = m[5] * B[5] - m[6] * B[4] + m[7] * B[3];
    r[1][0] = -m[4] * B[5] + m[6] * B[2] - m[7] * B[1];
    r[2][0] = m[4] * B[4] - m[5] * B[2] + m[7] * B[0];
    r[3][0] = -m[4] * B[3] + m[5] * B[1] - m[6] * B[0];
    r[0][1] = -m[1] * B[5] + m[2] * B[4] - m[3] * B[3];
    r[1][1] = m[0] * B[5] - m[2] * B[2] + m[3] * B[1];
    r[2][1] = -m[0] * B[4] + m[1] * B[2] - m[3] * B[0];
    r[3][1] = m[0] * B[3] - m[1] * B[1] + m[2] * B[0];
    r[0][2] = m[13] * A[5] - m[14] * A[4] + m[15] * A[3];
    r[1][2] = -m[12] * A[5] + m[14] * A[2] - m[15] * A[1];
    r[2][2] = m[12] * A[4] - m[13] * A[2] + m[15] * A[0];
    r[3][2] = -m[12] * A[3] + m[13] * A[1] - m[14] * A[0];
    r[0][3] = -m[9] * A[5] + m[10] * A[4] - m[11] * A[3];
    r[1][3] = m[8] * A[5] - m[10] * A[2] + m[11] * A[1];
    r[2][3] = -m[8] * A[4] + m[9] * A[2] - m[11] * A[0];
    r[3][3] = m[8] * A[3] - m[9] * A[1] + m[10] * A[0];
    return r;
}

}  // namespace

Matrix4::Matrix4(const float entries[16], bool rowMajor) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) mEntry[4 * r + c] = rowMajor ? entries[4 * r + c] : entries[4 * c + r];
    }
}

float Matrix4::Determinant() const { return minorsOf(mEntry).det; }

Matrix4 Matrix4::Adjoint() const { return adjugate(mEntry, minorsOf(mEntry)); }

Matrix4 Matrix4::Inverse() const {
    const Minors minors = minorsOf(mEntry);
    // The negated test also rejects a NaN determinant. The limit is absolute and the determinant
    // grows with the fourth power of scale: 0.1 times the identity has only 0.0001.
    if (!(Math::FAbs(minors.det) > Math::EPSILON)) return ZERO;
    Matrix4 result = adjugate(mEntry, minors);
    const float inv = 1.0f / minors.det;
    for (float& v : result.mEntry) v *= inv;
    return result;
}

}  // namespace Orrin::Core::Wml
