/*
 * Builds rotations from an axis and angle or from Euler angles, reads them back, and factors 3 × 3
 * matrices. The eigenvalue and singular value solvers share a scheme: reflections reduce the
 * matrix first, then plane rotations are iterated, and each change is repeated on the accompanying
 * transforms so that the product stays equal to the input. The six Euler orders share one
 * extraction routine driven by a table per order. Entries are row-major, so entries 0, 3 and 6
 * form the first column.
 */
#include "mesh/wml/Matrix3.h"

#include <cmath>
#include <utility>

namespace Orrin::Core::Wml {

namespace {

Matrix3 rotationX(float angle) {
    const float c = Math::Cos(angle), s = Math::Sin(angle);
    return Matrix3(1.0f, 0.0f, 0.0f, 0.0f, c, -s, 0.0f, s, c);
}

Matrix3 rotationY(float angle) {
    const float c = Math::Cos(angle), s = Math::Sin(angle);
    return Matrix3(c, 0.0f, s, 0.0f, 1.0f, 0.0f, -s, 0.0f, c);
}

Matrix3 rotationZ(float angle) {
    const float c = Math::Cos(angle), s = Math::Sin(angle);
    return Matrix3(c, -s, 0.0f, s, c, 0.0f, 0.0f, 0.0f, 1.0f);
}

// The regular middle angle of the Euler extractions: the C library's arcsine, unclamped.
float arcSine(float t) { return static_cast<float>(std::asin(static_cast<double>(t))); }

// +1 above 0, -1 otherwise (the Householder reflections choose their sign this way).
float signOf(float x) { return x > 0.0f ? 1.0f : -1.0f; }

// (c, s) of the plane rotation that the bidiagonal steps build from (y, z).
void givens(float y, float z, float& c, float& s) {
    // Applied by rotatePair to (y, z) itself, the rotation gives (-sqrt(y² + z²), 0). For (3, 4),
    // g is 0.2, s 0.8 and c -0.6, and the result is (-5, 0). The pair must not be (0, 0), where c
    // and s become NaN.
    const float g = Math::InvSqrt(y * y + z * z);
    s = z * g;
    c = -y * g;
}

// (x, y) = (c·x - s·y, s·x + c·y), both from the old values.
void rotatePair(float& x, float& y, float c, float s) {
    const float u = x, v = y;
    x = c * u - s * v;
    y = s * u + c * v;
}

// Rows i and j of M: (M(i,k), M(j,k)) = (c·M(i,k) - s·M(j,k), s·M(i,k) + c·M(j,k)).
void rotateRows(Matrix3& M, int i, int j, float c, float s) {
    for (int k = 0; k < 3; ++k) rotatePair(M[i][k], M[j][k], c, s);
}

// Columns i and j of M, the same rotation.
void rotateColumns(Matrix3& M, int i, int j, float c, float s) {
    for (int k = 0; k < 3; ++k) rotatePair(M[k][i], M[k][j], c, s);
}

// The positive root of t² - x·t - 1 = 0, (x + sqrt(x² + 4))/2, in the form that does not cancel
// when x is large and negative.
float positiveRoot(float x) {
    const float root = Math::Sqrt(x * x + 4.0f);
    return x >= 0.0f ? 0.5f * (x + root) : 2.0f / (root - x);
}

// Zeroes A(i, k) against A(j, k) by a rotation of rows i and j of A, kept in L so that L·A stays.
void zeroByRows(Matrix3& A, Matrix3& L, int i, int j, int k) {
    // With h the length of the pair, row i gets c·A(i,k) - s·A(j,k) = 0 and row j gets h. The
    // columns of L turn by the same c and s, which undoes the turn inside the product L·A.
    const float h = Math::Sqrt(A[i][k] * A[i][k] + A[j][k] * A[j][k]);
    if (h == 0.0f) return;
    const float c = A[j][k] / h, s = A[i][k] / h;
    rotateRows(A, i, j, c, s);
    rotateColumns(L, i, j, c, s);
    A[i][k] = 0.0f;
}

// Zeroes A(k, j) against A(k, i) by a rotation of columns i and j of A, kept in R so that A·R stays.
void zeroByColumns(Matrix3& A, Matrix3& R, int i, int j, int k) {
    const float h = Math::Sqrt(A[k][i] * A[k][i] + A[k][j] * A[k][j]);
    if (h == 0.0f) return;
    // The minus sign makes column i take the length h and column j the 0, the reverse of the roles
    // in zeroByRows.
    const float c = A[k][i] / h, s = -A[k][j] / h;
    rotateColumns(A, i, j, c, s);
    rotateRows(R, i, j, c, s);
    A[k][j] = 0.0f;
}

// A zero singular value stalls the shifted steps (and the closed forms divide by the diagonal), so
// a diagonal entry that is negligible against the whole bidiagonal is set to 0 and the
// off-diagonal entries of its row or column are rotated away, splitting the problem.
void deflateZeroDiagonal(Matrix3& A, Matrix3& L, Matrix3& R, float bound) {
    // The entries outside the bidiagonal are zero by construction; the steps do not write all of them.
    A[1][0] = A[2][0] = A[2][1] = A[0][2] = 0.0f;
    const float scale =
        Math::FAbs(A[0][0]) + Math::FAbs(A[0][1]) + Math::FAbs(A[1][1]) + Math::FAbs(A[1][2]) + Math::FAbs(A[2][2]);
    if (Math::FAbs(A[0][0]) <= bound * scale) {
        A[0][0] = 0.0f;
        // Turning rows 0 and 1 clears A(0,1) but moves part of A(1,2) into A(0,2), so the second
        // call clears that against A(2,2). The order matters.
        zeroByRows(A, L, 0, 1, 1);
        zeroByRows(A, L, 0, 2, 2);
    }
    if (Math::FAbs(A[1][1]) <= bound * scale) {
        A[1][1] = 0.0f;
        // With A(1,1) at 0, column 1 holds only A(0,1) and row 1 only A(1,2), so one rotation on
        // each side clears them and nothing new fills in.
        zeroByColumns(A, R, 0, 1, 0);
        zeroByRows(A, L, 1, 2, 2);
    }
    if (Math::FAbs(A[2][2]) <= bound * scale) {
        A[2][2] = 0.0f;
        // The mirror of the first case: clearing A(1,2) by columns fills A(0,2) from A(0,1), and
        // the second rotation clears that against A(0,0).
        zeroByColumns(A, R, 1, 2, 1);
        zeroByColumns(A, R, 0, 2, 0);
    }
}

void swapColumns(Matrix3& M, int i, int j) {
    for (int k = 0; k < 3; ++k) std::swap(M[k][i], M[k][j]);
}

}  // namespace

Matrix3::Matrix3(const float entries[9], bool rowMajor) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) mEntry[3 * r + c] = rowMajor ? entries[3 * r + c] : entries[3 * c + r];
    }
}

Matrix3::Matrix3(const Vector3& u, const Vector3& v, const Vector3& w, bool columns) {
    const Vector3* vectors[3] = {&u, &v, &w};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) {
            if (columns) {
                mEntry[3 * k + i] = (*vectors[i])[k];
            } else {
                mEntry[3 * i + k] = (*vectors[i])[k];
            }
        }
    }
}

Matrix3::Matrix3(const Vector3* v, bool columns) : Matrix3(v[0], v[1], v[2], columns) {}

Matrix3::Matrix3(const Vector3& u, const Vector3& v) { MakeTensorProduct(u, v); }

Matrix3::Matrix3(float d0, float d1, float d2) { MakeDiagonal(d0, d1, d2); }

Matrix3::Matrix3(const Vector3& axis, float angle) { FromAxisAngle(axis, angle); }

void Matrix3::MakeTensorProduct(const Vector3& u, const Vector3& v) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) mEntry[3 * r + c] = u[r] * v[c];
    }
}

void Matrix3::MakeDiagonal(float d0, float d1, float d2) {
    *this = Matrix3(d0, 0.0f, 0.0f, 0.0f, d1, 0.0f, 0.0f, 0.0f, d2);
}

void Matrix3::FromAxisAngle(const Vector3& axis, float angle) {
    // A rotation only when axis has unit length; it is not normalised here. A quarter turn about
    // (0, 0, 1) has c = 0, s = 1 and k = 1 and gives the rows (0, -1, 0), (1, 0, 0), (0, 0, 1).
    const float c = Math::Cos(angle), s = Math::Sin(angle), k = 1.0f - c;
    const float x = axis.X(), y = axis.Y(), z = axis.Z();
    *this = Matrix3(x * x * k + c, x * y * k - z * s, x * z * k + y * s,  //
                    x * y * k + z * s, y * y * k + c, y * z * k - x * s,  //
                    x * z * k - y * s, y * z * k + x * s, z * z * k + c);
}

void Matrix3::ToAxisAngle(Vector3& axis, float& angle) const {
    const float m00 = mEntry[0], m01 = mEntry[1], m02 = mEntry[2];
    const float m10 = mEntry[3], m11 = mEntry[4], m12 = mEntry[5];
    const float m20 = mEntry[6], m21 = mEntry[7], m22 = mEntry[8];
    // The trace of a rotation is 1 + 2·cos(angle). ACos clamps, so rounding beyond ±1 gives
    // exactly 0 or PI, the values that the tests below single out.
    angle = Math::ACos(0.5f * (m00 + m11 + m22 - 1.0f));
    if (!(angle > 0.0f)) {
        axis = Vector3::UNIT_X;
        return;
    }
    if (angle < Math::PI) {
        // The antisymmetric part equals 2·sin(angle)·axis, and normalising removes the factor. At
        // a half turn it vanishes, hence the diagonal branches below.
        axis = Vector3(m21 - m12, m02 - m20, m10 - m01);
        axis.Normalize();
        return;
    }
    // A half turn: the axis from the largest diagonal entry.
    if (m00 >= m11 && m00 >= m22) {
        axis.X() = 0.5f * Math::Sqrt(m00 - m11 - m22 + 1.0f);
        const float h = 0.5f / axis.X();
        axis.Y() = h * m01;
        axis.Z() = h * m02;
    } else if (m11 > m00 && m11 >= m22) {
        // A half turn is 2·axis·axisᵀ - I, so the root is 2·|y| and m01 is 2·x·y. For the axis
        // (0.6, 0.8, 0), m11 is 0.28 and m01 0.96: y = 0.5·sqrt(2.56) = 0.8, h = 0.625 and x =
        // 0.6. The largest component keeps the divisor away from 0.
        axis.Y() = 0.5f * Math::Sqrt(m11 - m00 - m22 + 1.0f);
        const float h = 0.5f / axis.Y();
        axis.X() = h * m01;
        axis.Z() = h * m12;
    } else {
        axis.Z() = 0.5f * Math::Sqrt(m22 - m00 - m11 + 1.0f);
        const float h = 0.5f / axis.Z();
        axis.X() = h * m02;
        axis.Y() = h * m12;
    }
}

Matrix3 Matrix3::Adjoint() const {
    const float m00 = mEntry[0], m01 = mEntry[1], m02 = mEntry[2];
    const float m10 = mEntry[3], m11 = mEntry[4], m12 = mEntry[5];
    const float m20 = mEntry[6], m21 = mEntry[7], m22 = mEntry[8];
    return Matrix3(m11 * m22 - m12 * m21, m02 * m21 - m01 * m22, m01 * m12 - m02 * m11,  //
                   m12 * m20 - m10 * m22, m00 * m22 - m02 * m20, m02 * m10 - m00 * m12,  //
                   m10 * m21 - m11 * m20, m01 * m20 - m00 * m21, m00 * m11 - m01 * m10);
}

float Matrix3::Determinant() const {
    const float m00 = mEntry[0], m01 = mEntry[1], m02 = mEntry[2];
    const float m10 = mEntry[3], m11 = mEntry[4], m12 = mEntry[5];
    const float m20 = mEntry[6], m21 = mEntry[7], m22 = mEntry[8];
    return m00 * (m11 * m22 - m12 * m21) + m01 * (m12 * m20 - m10 * m22) + m02 * (m10 * m21 - m11 * m20);
}

Matrix3 Matrix3::Inverse() const {
    Matrix3 C = Adjoint();
    // Row 0 times column 0 of the adjoint is the determinant, so no cofactor is computed twice.
    const float det = mEntry[0] * C.mEntry[0] + mEntry[1] * C.mEntry[3] + mEntry[2] * C.mEntry[6];
    // The bound is absolute, so small scales count as singular: 0.004 times the identity has the
    // determinant 6.4e-8 and gives ZERO. NaN also ends here.
    if (!(Math::FAbs(det) > Math::EPSILON)) return ZERO;
    C /= det;
    return C;
}

void Matrix3::Orthonormalize() {
    Vector3 a(mEntry[0], mEntry[3], mEntry[6]);
    Vector3 b(mEntry[1], mEntry[4], mEntry[7]);
    Vector3 c(mEntry[2], mEntry[5], mEntry[8]);
    // Gram-Schmidt from the left: the first column keeps its direction, and each later one loses
    // its parts along those before it. The columns must be linearly independent, or a length of 0
    // is inverted. A reflection stays a reflection.
    a *= Math::InvSqrt(a.Dot(a));
    b -= a * a.Dot(b);
    b *= Math::InvSqrt(b.Dot(b));
    const float dac = a.Dot(c), dbc = b.Dot(c);
    c -= a * dac + b * dbc;
    c *= Math::InvSqrt(c.Dot(c));
    *this = Matrix3(a, b, c, true);
}

// In all six orders a, b and c belong to the axes in the order of the name, and the last acts
// first on a column vector: XZY turns by c about Y, then b about Z, then a about X.
void Matrix3::FromEulerAnglesXYZ(float a, float b, float c) { *this = rotationX(a) * (rotationY(b) * rotationZ(c)); }
void Matrix3::FromEulerAnglesXZY(float a, float b, float c) { *this = rotationX(a) * (rotationZ(b) * rotationY(c)); }
void Matrix3::FromEulerAnglesYXZ(float a, float b, float c) { *this = rotationY(a) * (rotationX(b) * rotationZ(c)); }
void Matrix3::FromEulerAnglesYZX(float a, float b, float c) { *this = rotationY(a) * (rotationZ(b) * rotationX(c)); }
void Matrix3::FromEulerAnglesZXY(float a, float b, float c) { *this = rotationZ(a) * (rotationX(b) * rotationY(c)); }
void Matrix3::FromEulerAnglesZYX(float a, float b, float c) { *this = rotationZ(a) * (rotationY(b) * rotationX(c)); }

namespace {

// How one order's angles are read back. Entries are row-major indices with a sign; t is the entry
// that holds ±sin of the middle angle. t outside (-1, 1) (or not a number, taken as t >= 1) is
// gimbal lock: the middle angle is then ±HALF_PI, c is 0 and a carries the combined angle.
struct SignedEntry {
    int index;
    float sign;
};

struct EulerExtraction {
    int t;
    float middleSign;  // b = asin(middleSign·t)
    SignedEntry aY, aX, cY, cX;
    float lowSign;  // t <= -1: a = lowSign·atan2(lowY, lowX), b = lowB
    SignedEntry lowY, lowX;
    float lowB;
    float highSign;  // t >= 1: a = highSign·atan2(highY, highX), b = highB
    SignedEntry highY, highX;
    float highB;
};

constexpr float kUp = Math::HALF_PI;
// In this order entry 2 is sin b, entry 5 is -sin a·cos b and entry 8 is cos a·cos b, so
// atan2(-m[5], m[8]) is a. With b at HALF_PI, entries 3 and 4 are the sine and cosine of a + c; at
// -HALF_PI they are those of c - a, hence the lowSign of -1.
constexpr EulerExtraction kXYZ = {2,      1,      {5, -1}, {8, 1}, {1, -1}, {0, 1}, -1,
                                  {3, 1}, {4, 1}, -kUp,    1,      {3, 1},  {4, 1}, kUp};
constexpr EulerExtraction kXZY = {1,      -1,     {7, 1}, {4, 1}, {2, 1},  {0, 1}, 1,
                                  {6, 1}, {8, 1}, kUp,    1,      {6, -1}, {8, 1}, -kUp};
constexpr EulerExtraction kYXZ = {5,      -1,     {2, 1}, {8, 1}, {3, 1},  {4, 1}, 1,
                                  {1, 1}, {0, 1}, kUp,    1,      {1, -1}, {0, 1}, -kUp};
constexpr EulerExtraction kYZX = {3,      1,      {6, -1}, {0, 1}, {5, -1}, {4, 1}, -1,
                                  {7, 1}, {8, 1}, -kUp,    1,      {7, 1},  {8, 1}, kUp};
constexpr EulerExtraction kZXY = {7,      1,      {1, -1}, {4, 1}, {6, -1}, {8, 1}, -1,
                                  {2, 1}, {0, 1}, -kUp,    1,      {2, 1},  {0, 1}, kUp};
constexpr EulerExtraction kZYX = {6,      -1,     {3, 1}, {0, 1}, {7, 1},  {8, 1},  -1,
                                  {1, 1}, {2, 1}, kUp,    1,      {1, -1}, {2, -1}, -kUp};

float entryOf(const float* m, SignedEntry e) { return e.sign * m[e.index]; }

float atan2Of(const float* m, SignedEntry y, SignedEntry x) { return Math::ATan2(entryOf(m, y), entryOf(m, x)); }

// True when the angles are determined; false at gimbal lock, where only the sum or difference of
// the outer angles is known and c = 0 is one choice among many.
bool extractEuler(const float* m, const EulerExtraction& rule, float& a, float& b, float& c) {
    const float t = m[rule.t];
    c = 0.0f;
    if (t < 1.0f) {
        if (t > -1.0f) {
            a = atan2Of(m, rule.aY, rule.aX);
            // t lies strictly between -1 and 1 here, so the unclamped arcsine cannot give NaN.
            b = arcSine(rule.middleSign * t);
            c = atan2Of(m, rule.cY, rule.cX);
            return true;
        }
        a = rule.lowSign * atan2Of(m, rule.lowY, rule.lowX);
        b = rule.lowB;
        return false;
    }
    a = rule.highSign * atan2Of(m, rule.highY, rule.highX);
    b = rule.highB;
    return false;
}

}  // namespace

bool Matrix3::ToEulerAnglesXYZ(float& a, float& b, float& c) const { return extractEuler(mEntry, kXYZ, a, b, c); }
bool Matrix3::ToEulerAnglesXZY(float& a, float& b, float& c) const { return extractEuler(mEntry, kXZY, a, b, c); }
bool Matrix3::ToEulerAnglesYXZ(float& a, float& b, float& c) const { return extractEuler(mEntry, kYXZ, a, b, c); }
bool Matrix3::ToEulerAnglesYZX(float& a, float& b, float& c) const { return extractEuler(mEntry, kYZX, a, b, c); }
bool Matrix3::ToEulerAnglesZXY(float& a, float& b, float& c) const { return extractEuler(mEntry, kZXY, a, b, c); }
bool Matrix3::ToEulerAnglesZYX(float& a, float& b, float& c) const { return extractEuler(mEntry, kZYX, a, b, c); }

Matrix3 Matrix3::Slerp(float t, const Matrix3& R0, const Matrix3& R1) {
    Vector3 axis;
    float angle;
    const Matrix3 P = R0.TransposeTimes(R1);
    P.ToAxisAngle(axis, angle);
    return Matrix3(axis, t * angle);
}

void Matrix3::Tridiagonalize(float diag[3], float subd[3]) {
    // The matrix is taken as symmetric: only the diagonal and the entries above it are read.
    const float a = mEntry[0], d = mEntry[4], f = mEntry[8], e = mEntry[5];
    float b = mEntry[1], c = mEntry[2];
    diag[0] = a;
    // subd[i] links diag[i] and diag[i + 1]. The third slot links nothing, but QLAlgorithm writes
    // to it.
    subd[2] = 0.0f;
    if (Math::FAbs(c) >= Math::EPSILON) {
        // The reflection built from (m01, m02) moves their whole length into m01: 3 and 4 become 5
        // and 0, with b = 0.6 and c = 0.8. It also changes the lower 2 × 2 block, which q accounts
        // for.
        const float length = Math::Sqrt(b * b + c * c);
        const float inv = 1.0f / length;
        b *= inv;
        c *= inv;
        const float q = 2.0f * b * e + c * (f - d);
        diag[1] = d + c * q;
        diag[2] = f - c * q;
        subd[0] = length;
        subd[1] = e - b * q;
        *this = Matrix3(1.0f, 0.0f, 0.0f, 0.0f, b, c, 0.0f, c, -b);
        return;
    }
    // Already tridiagonal (m02 negligible): the transform is the identity.
    diag[1] = d;
    diag[2] = f;
    subd[0] = b;
    subd[1] = e;
    *this = IDENTITY;
}

// Implicit QL with shifts: the sweeps shrink subd[i0] until diag[i0] stands alone as an
// eigenvalue. On entry *this must hold the transform from Tridiagonalize; its columns turn into
// the eigenvectors. False when an eigenvalue has not settled within 32 sweeps.
bool Matrix3::QLAlgorithm(float diag[3], float subd[3]) {
    for (int i0 = 0; i0 < 3; ++i0) {
        bool converged = false;
        for (int sweep = 0; sweep < 32; ++sweep) {
            int i2 = i0;
            for (; i2 <= 1; ++i2) {
                const float tmp = Math::FAbs(diag[i2]) + Math::FAbs(diag[i2 + 1]);
                // Negligible means that adding the entry does not change the float sum of its
                // neighbours: 1e-9 beside 1 and 1 vanishes. i2 ends at the last row of the block
                // that starts at i0.
                if (Math::FAbs(subd[i2]) + tmp == tmp) break;
            }
            if (i2 == i0) {
                converged = true;
                break;
            }

            // The shift comes from the leading 2 × 2 block. subd[i0] is not 0, or the search would
            // have stopped at i0; adding r with the sign of g avoids cancellation.
            float g = (diag[i0 + 1] - diag[i0]) / (2.0f * subd[i0]);
            float r = Math::Sqrt(g * g + 1.0f);
            g = diag[i2] - diag[i0] + subd[i0] / (g < 0.0f ? g - r : g + r);
            float s = 1.0f, c = 1.0f, p = 0.0f;
            for (int i3 = i2 - 1; i3 >= i0; --i3) {
                float f = s * subd[i3];
                const float b = c * subd[i3];
                // Dividing the smaller by the larger keeps the ratio within ±1, so its square
                // cannot overflow.
                if (Math::FAbs(f) >= Math::FAbs(g)) {
                    c = g / f;
                    r = Math::Sqrt(c * c + 1.0f);
                    subd[i3 + 1] = f * r;
                    s = 1.0f / r;
                    c *= s;
                } else {
                    s = f / g;
                    r = Math::Sqrt(s * s + 1.0f);
                    subd[i3 + 1] = g * r;
                    c = 1.0f / r;
                    s *= c;
                }
                g = diag[i3 + 1] - p;
                r = (diag[i3] - g) * s + 2.0f * c * b;
                p = s * r;
                diag[i3 + 1] = g + p;
                g = c * r - b;
                for (int k = 0; k < 3; ++k) {
                    f = mEntry[3 * k + i3 + 1];
                    mEntry[3 * k + i3 + 1] = s * mEntry[3 * k + i3] + c * f;
                    mEntry[3 * k + i3] = c * mEntry[3 * k + i3] - s * f;
                }
            }
            diag[i0] -= p;
            subd[i0] = g;
            subd[i2] = 0.0f;
        }
        if (!converged) return false;
    }
    return true;
}

bool Matrix3::EigenDecomposition(Matrix3& rot, Matrix3& diag) const {
    float d[3], e[3];
    rot = *this;
    rot.Tridiagonalize(d, e);
    // Sorting and orientation follow even without convergence, so the outputs are filled but only
    // approximate when false is returned.
    const bool converged = rot.QLAlgorithm(d, e);
    // Three exchanges sort ascending: 3, 2, 1 becomes 2, 3, 1, then 2, 1, 3, then 1, 2, 3. The
    // columns move along so that each stays with its eigenvalue.
    if (d[1] < d[0]) {
        std::swap(d[0], d[1]);
        swapColumns(rot, 0, 1);
    }
    if (d[2] < d[1]) {
        std::swap(d[1], d[2]);
        swapColumns(rot, 1, 2);
    }
    if (d[1] < d[0]) {
        std::swap(d[0], d[1]);
        swapColumns(rot, 0, 1);
    }
    // The Householder transform is a reflection and each exchange of columns flips the orientation
    // again; flipping every column at the end keeps them eigenvectors and makes rot a rotation.
    if (rot.Determinant() < 0.0f) {
        for (float& v : rot.mEntry) v = -v;
    }
    diag.MakeDiagonal(d[0], d[1], d[2]);
    return converged;
}

// Makes A upper bidiagonal with reflections from both sides, while L·A·R stays equal to the matrix
// passed in.
void Matrix3::Bidiagonalize(Matrix3& A, Matrix3& L, Matrix3& R) {
    float& a00 = A[0][0];
    float& a01 = A[0][1];
    float& a02 = A[0][2];
    float& a10 = A[1][0];
    float& a11 = A[1][1];
    float& a12 = A[1][2];
    float& a20 = A[2][0];
    float& a21 = A[2][1];
    float& a22 = A[2][2];
    bool identity = false;

    // First column: a10 and a20 are annihilated (their stale values are never read again).
    float length = Math::Sqrt(a00 * a00 + a10 * a10 + a20 * a20);
    if (length > 0.0f) {
        // Adding the length with the sign of a00 avoids cancellation and a divisor of 0. For the
        // column (3, 0, 4), t is 1/8, h2 0.5, k -1.6 and w0 -8, and a00 ends at -5, the length
        // with the sign turned.
        const float t = 1.0f / (a00 + signOf(a00) * length);
        const float h1 = a10 * t, h2 = a20 * t;
        const float k = -2.0f / (1.0f + h1 * h1 + h2 * h2);
        const float w0 = k * (a00 + a10 * h1 + a20 * h2);
        const float w1 = k * (a01 + a11 * h1 + a21 * h2);
        const float w2 = k * (a02 + a12 * h1 + a22 * h2);
        a00 += w0;
        a01 += w1;
        a02 += w2;
        a11 += h1 * w1;
        a12 += h1 * w2;
        a21 += h2 * w1;
        a22 += h2 * w2;
        L = Matrix3(1.0f + k, k * h1, k * h2, k * h1, 1.0f + k * h1 * h1, k * h1 * h2, k * h2, k * h1 * h2,
                    1.0f + k * h2 * h2);
    } else {
        L = IDENTITY;
        identity = true;
    }

    // First row: a02 is annihilated.
    length = Math::Sqrt(a01 * a01 + a02 * a02);
    if (length > 0.0f) {
        // The same kind of reflection on columns 1 and 2. Column 0 is left alone, so the zeros
        // made there survive.
        const float h2 = a02 / (a01 + signOf(a01) * length);
        const float k = -2.0f / (1.0f + h2 * h2);
        const float w0 = k * (a01 + a02 * h2);
        const float w1 = k * (a11 + a12 * h2);
        const float w2 = k * (a21 + a22 * h2);
        a01 += w0;
        a11 += w1;
        a12 += w1 * h2;
        a21 += w2;
        a22 += w2 * h2;
        R = Matrix3(1.0f, 0.0f, 0.0f, 0.0f, 1.0f + k, k * h2, 0.0f, k * h2, 1.0f + k * h2 * h2);
    } else {
        R = IDENTITY;
    }

    // Second column: a21 is annihilated.
    length = Math::Sqrt(a11 * a11 + a21 * a21);
    if (length > 0.0f) {
        const float h2 = a21 / (a11 + signOf(a11) * length);
        const float k = -2.0f / (1.0f + h2 * h2);
        const float w1 = k * (a11 + a21 * h2);
        const float w2 = k * (a12 + a22 * h2);
        a11 += w1;
        a12 += w2;
        a22 += h2 * w2;
        const float p = 1.0f + k, q = k * h2, s = 1.0f + q * h2;
        // The reflection is multiplied onto L from the right, with p, q and s as its lower block;
        // when L is still the identity, the product is the reflection itself.
        if (identity) {
            L = Matrix3(1.0f, 0.0f, 0.0f, 0.0f, p, q, 0.0f, q, s);
        } else {
            for (int r = 0; r < 3; ++r) {
                const float l1 = L[r][1], l2 = L[r][2];
                L[r][1] = p * l1 + q * l2;
                L[r][2] = q * l1 + s * l2;
            }
        }
    }
}

// One implicitly shifted QR step on AᵀA, done without forming that product: the first rotation
// creates an entry outside the bidiagonal, and the later ones push it through a10, a02 and a21
// until it drops out. Zero diagonal and negligible off-diagonal entries must be dealt with before
// the call, or givens could receive two zeros.
void Matrix3::GolubKahanStep(Matrix3& A, Matrix3& L, Matrix3& R) {
    float& a00 = A[0][0];
    float& a01 = A[0][1];
    float& a02 = A[0][2];
    float& a10 = A[1][0];
    float& a11 = A[1][1];
    float& a12 = A[1][2];
    float& a21 = A[2][1];
    float& a22 = A[2][2];

    // The Wilkinson shift from the trailing 2 × 2 block of AᵀA.
    const float t11 = a01 * a01 + a11 * a11;
    const float t22 = a12 * a12 + a22 * a22;
    const float t12 = a11 * a12;
    const float trace = t11 + t22, diff = t11 - t22;
    const float disc = Math::Sqrt(diff * diff + 4.0f * t12 * t12);
    const float root1 = 0.5f * (trace + disc), root2 = 0.5f * (trace - disc);
    // The eigenvalue nearer to t22 is the shift, which drives a12 towards 0.
    const float mu = Math::FAbs(root1 - t22) <= Math::FAbs(root2 - t22) ? root1 : root2;

    float c, s;
    givens(a00 * a00 - mu, a00 * a01, c, s);
    rotatePair(a00, a01, c, s);
    // a10 starts as 0 and is filled from a11, so it has to be computed before a11 is scaled.
    a10 = -s * a11;
    a11 = c * a11;
    rotateRows(R, 0, 1, c, s);

    givens(a00, a10, c, s);
    a00 = c * a00 - s * a10;
    rotatePair(a01, a11, c, s);
    a02 = -s * a12;
    a12 = c * a12;
    rotateColumns(L, 0, 1, c, s);

    // Clears a02 and fills a21; the last rotation then clears a21 and nothing is left over.
    givens(a01, a02, c, s);
    a01 = c * a01 - s * a02;
    rotatePair(a11, a12, c, s);
    a21 = -s * a22;
    a22 = c * a22;
    rotateRows(R, 1, 2, c, s);

    givens(a11, a21, c, s);
    a11 = c * a11 - s * a21;
    rotatePair(a12, a22, c, s);
    rotateColumns(L, 1, 2, c, s);
}

// Splits the matrix into L·S·R. R already stands transposed, its rows being the right singular
// vectors. The singular values are not sorted, and L or R may be a reflection. Steps run until the
// off-diagonal entries are negligible or one 2 × 2 block is left, which a closed form finishes.
bool Matrix3::SingularValueDecomposition(Matrix3& L, Matrix3& S, Matrix3& R) const {
    Matrix3 A = *this;
    Bidiagonalize(A, L, R);
    S = ZERO;
    const float bound = 1e-06f;
    bool settled = false;
    for (int step = 0; step < 32 && !settled; ++step) {
        // Has to come before the tests: it clears leftovers outside the bidiagonal and keeps zero
        // diagonal entries out of the divisors of the closed forms.
        deflateZeroDiagonal(A, L, R, bound);
        const float a00 = A[0][0], a01 = A[0][1], a11 = A[1][1], a12 = A[1][2], a22 = A[2][2];
        const bool test1 = Math::FAbs(a01) <= bound * (Math::FAbs(a00) + Math::FAbs(a11));
        const bool test2 = Math::FAbs(a12) <= bound * (Math::FAbs(a11) + Math::FAbs(a22));
        if (test1 && test2) {
            S.MakeDiagonal(a00, a11, a22);
            settled = true;
        } else if (test1) {
            // Closed form on the lower 2 × 2 block.
            const float x = (a11 * a11 - a22 * a22 + a12 * a12) / (a12 * a22);
            // t0 is the tangent of the left rotation, and t1 gives the right one. For a11 = 2, a12
            // = 3, a22 = 2, x is 1.5, t0 2 and t1 -0.5, and the block becomes diag(1, 4), whose
            // product matches the block's determinant 4.
            const float t0 = positiveRoot(x);
            const float c0 = Math::InvSqrt(1.0f + t0 * t0), s0 = t0 * c0;
            rotateColumns(L, 1, 2, c0, s0);
            const float t1 = (a12 - a22 * t0) / a11;
            const float c1 = Math::InvSqrt(1.0f + t1 * t1), s1 = -t1 * c1;
            rotateRows(R, 1, 2, c1, s1);
            S.MakeDiagonal(a00, c0 * c1 * a11 - s1 * (c0 * a12 - s0 * a22), s0 * s1 * a11 + c1 * (s0 * a12 + c0 * a22));
            settled = true;
        } else if (test2) {
            // Closed form on the upper 2 × 2 block.
            const float x = (a00 * a00 - a11 * a11 + a01 * a01) / (a01 * a11);
            const float t0 = positiveRoot(x);
            const float c0 = Math::InvSqrt(1.0f + t0 * t0), s0 = t0 * c0;
            rotateColumns(L, 0, 1, c0, s0);
            const float t1 = (a01 - a11 * t0) / a00;
            const float c1 = Math::InvSqrt(1.0f + t1 * t1), s1 = -t1 * c1;
            rotateRows(R, 0, 1, c1, s1);
            S.MakeDiagonal(c0 * c1 * a00 - s1 * (c0 * a01 - s0 * a11), s0 * s1 * a00 + c1 * (s0 * a01 + c0 * a11), a22);
            settled = true;
        } else {
            GolubKahanStep(A, L, R);
        }
    }
    // S is still zero here, and L and R hold an unfinished state.
    if (!settled) return false;
    for (int i = 0; i < 3; ++i) {
        // Turning the sign of S(i,i) together with row i of R leaves the product as it was: -2
        // times a row r equals 2 times -r.
        if (S[i][i] < 0.0f) {
            S[i][i] = -S[i][i];
            for (int j = 0; j < 3; ++j) R[i][j] = -R[i][j];
        }
    }
    return true;
}

void Matrix3::SingularValueComposition(const Matrix3& L, const Matrix3& S, const Matrix3& R) { *this = L * (S * R); }

void Matrix3::QDUDecomposition(Matrix3& Q, Matrix3& D, Matrix3& U) const {
    const Vector3 m0(mEntry[0], mEntry[3], mEntry[6]);
    const Vector3 m1(mEntry[1], mEntry[4], mEntry[7]);
    const Vector3 m2(mEntry[2], mEntry[5], mEntry[8]);

    // Gram-Schmidt on the columns, which have to be linearly independent, since each remaining
    // length is inverted.
    Vector3 q0 = m0 * Math::InvSqrt(m0.Dot(m0));
    Vector3 q1 = m1 - q0 * q0.Dot(m1);
    q1 *= Math::InvSqrt(q1.Dot(q1));
    const float d0 = q0.Dot(m2), d1 = q1.Dot(m2);
    Vector3 q2 = m2 - q0 * d0;
    q2 -= q1 * d1;
    q2 *= Math::InvSqrt(q2.Dot(q2));
    Q = Matrix3(q0, q1, q2, true);
    // Q is made a rotation by turning all three columns. The products below use the turned
    // vectors, so D absorbs the sign: diag(1, 1, -1) gives Q = diag(-1, -1, 1) and D = -I, whose
    // product is the input.
    if (Q.Determinant() < 0.0f) {
        for (float& v : Q.mEntry) v = -v;
        q0 = q0 * -1.0f;
        q1 = q1 * -1.0f;
        q2 = q2 * -1.0f;
    }

    const float r00 = q0.Dot(m0), r01 = q0.Dot(m1), r02 = q0.Dot(m2);
    const float r11 = q1.Dot(m1), r12 = q1.Dot(m2), r22 = q2.Dot(m2);
    D.MakeDiagonal(r00, r11, r22);
    const float inv00 = 1.0f / r00;
    // Each row of the triangular factor is divided by its diagonal entry, which leaves ones on the
    // diagonal of U and keeps Q·D·U equal to the input.
    U = Matrix3(1.0f, r01 * inv00, r02 * inv00, 0.0f, 1.0f, r12 / r11, 0.0f, 0.0f, 1.0f);
}

}  // namespace Orrin::Core::Wml
