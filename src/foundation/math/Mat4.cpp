/*
 * Implements a 4x4 float matrix acting on column vectors, stored column by column: row r, column c
 * is elements[4 * c + r], and the translation sits in 12 to 14. The builders from setTranslate to
 * setOrtho overwrite all sixteen elements. translate, scale and the rotate calls multiply on the
 * right, so the step added last acts on a point first. compose and decompose convert between a
 * matrix and position, rotation and scale, and the ConvertCoordinate pair re-expresses a matrix in
 * another coordinate system.
 */
#include "foundation/math/Mat4.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace Orrin::Core {

Mat4::Mat4(bool identity) {
    setZero();
    if (identity) {
        elements[0] = elements[5] = elements[10] = elements[15] = 1.0f;
    }
}

Mat4::Mat4(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8, float m9,
           float m10, float m11, float m12, float m13, float m14, float m15, bool storageOrder) {
    const float v[16] = {m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15};
    *this = Mat4(v, storageOrder);
}

Mat4::Mat4(const float* values, bool storageOrder) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Both layouts end up in column order. With storageOrder false, values reads like a
            // matrix on paper: values[3], the end of its first row, goes to elements[12].
            const int k = 4 * c + r;
            elements[k] = storageOrder ? values[k] : values[4 * r + c];
        }
    }
}

Mat4::Mat4(const Vec4& p, const Vec4& q, const Vec4& r, const Vec4& s, bool rows) {
    const Vec4* v[4] = {&p, &q, &r, &s};
    for (int i = 0; i < 4; ++i) {
        if (rows) {
            setRow(i, *v[i]);
        } else {
            setColumn(i, *v[i]);
        }
    }
}

void Mat4::set(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20,
               float m21, float m22, float m23, float m30, float m31, float m32, float m33) {
    *this = Mat4(m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33, false);
}

Mat4& Mat4::setIdentity() {
    *this = Mat4(true);
    return *this;
}

Mat4& Mat4::setZero() {
    std::fill(std::begin(elements), std::end(elements), 0.0f);
    return *this;
}

bool Mat4::operator==(const Mat4& m) const {
    for (int k = 0; k < 16; ++k) {
        // Negated so that a NaN difference counts as unequal.
        if (!(std::fabs(elements[k] - m.elements[k]) <= kTolerance)) return false;
    }
    return true;
}

namespace {
bool validIndex(int i) { return i >= 0 && i < 4; }
}  // namespace

Vec4 Mat4::getRow(int r) const {
    // An index outside 0..3 yields a default Vec4 here, while the setters ignore it and leave the
    // matrix alone.
    if (!validIndex(r)) return {};
    return {elements[r], elements[r + 4], elements[r + 8], elements[r + 12]};
}

Vec4 Mat4::getColumn(int c) const {
    if (!validIndex(c)) return {};
    return {elements[4 * c], elements[4 * c + 1], elements[4 * c + 2], elements[4 * c + 3]};
}

void Mat4::setRow(int r, const Vec4& v) {
    if (!validIndex(r)) return;
    elements[r] = v.x;
    elements[r + 4] = v.y;
    elements[r + 8] = v.z;
    elements[r + 12] = v.w;
}

void Mat4::setColumn(int c, const Vec4& v) {
    if (!validIndex(c)) return;
    elements[4 * c] = v.x;
    elements[4 * c + 1] = v.y;
    elements[4 * c + 2] = v.z;
    elements[4 * c + 3] = v.w;
}

Mat4& Mat4::setTranspose() {
    for (int r = 0; r < 4; ++r) {
        // Starting right of the diagonal swaps each pair once; a full sweep would swap everything
        // back.
        for (int c = r + 1; c < 4; ++c) std::swap(elements[4 * c + r], elements[4 * r + c]);
    }
    return *this;
}

void Mat4::transpose(Mat4& out) const {
    Mat4 t(*this);
    t.setTranspose();
    out = t;
}

void Mat4::add(const Mat4& a, const Mat4& b, Mat4& out) {
    // Element k depends only on element k of the inputs, so out may be a or b, which the in-place
    // add relies on.
    for (int k = 0; k < 16; ++k) out.elements[k] = a.elements[k] + b.elements[k];
}

void Mat4::subtract(const Mat4& a, const Mat4& b, Mat4& out) {
    for (int k = 0; k < 16; ++k) out.elements[k] = a.elements[k] - b.elements[k];
}

Mat4 Mat4::operator+(const Mat4& m) const {
    Mat4 out(false);
    add(*this, m, out);
    return out;
}

Mat4 Mat4::operator-(const Mat4& m) const {
    Mat4 out(false);
    subtract(*this, m, out);
    return out;
}

Mat4& Mat4::add(const Mat4& m) {
    add(*this, m, *this);
    return *this;
}

Mat4& Mat4::subtract(const Mat4& m) {
    subtract(*this, m, *this);
    return *this;
}

Mat4 Mat4::operator*(float s) const {
    Mat4 out(*this);
    for (float& e : out.elements) e *= s;
    return out;
}

void Mat4::mult(const Mat4& a, const Mat4& b, Mat4& out) {
    // Collects the product apart from out, because the in-place mult passes *this as both a and
    // out; writing directly would feed new entries into later sums.
    Mat4 tmp(false);
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            float sum = 0.0f;
            // Row r of a times column c of b, so a point is mapped by b first and by a afterwards.
            for (int k = 0; k < 4; ++k) sum += a.elements[4 * k + r] * b.elements[4 * c + k];
            tmp.elements[4 * c + r] = sum;
        }
    }
    out = tmp;
}

Mat4 Mat4::operator*(const Mat4& m) const {
    Mat4 out(false);
    mult(*this, m, out);
    return out;
}

Mat4& Mat4::mult(const Mat4& m) {
    mult(*this, m, *this);
    return *this;
}

Vec4 Mat4::mult(const Vec4& v) const {
    const float* e = elements;
    return {e[0] * v.x + e[4] * v.y + e[8] * v.z + e[12] * v.w, e[1] * v.x + e[5] * v.y + e[9] * v.z + e[13] * v.w,
            e[2] * v.x + e[6] * v.y + e[10] * v.z + e[14] * v.w, e[3] * v.x + e[7] * v.y + e[11] * v.z + e[15] * v.w};
}

// The 1 in w lets the translation act. The resulting w is dropped without dividing, which suits
// matrices whose bottom row is (0, 0, 0, 1).
Vec3 Mat4::mult(const Vec3& p) const { return mult(Vec4(p, 1.0f)).getVec3(); }

Vec3 Mat4::multWithoutTranslate(const Vec3& v) const { return mult(Vec4(v, 0.0f)).getVec3(); }

Vec3 Mat4::multAndProject(const Vec3& p) const {
    const Vec4 q = mult(Vec4(p, 1.0f));
    // Perspective divide; a w of 0 makes the factor infinite.
    return q.getVec3() * (1.0f / q.w);
}

namespace {
// Cofactor matrix (transposed: the adjugate) in storage order, and the determinant from it.
void adjugate(const float* m, float* inv) {
    // Each entry is a signed 3x3 minor written out as six products. inv must not overlap m, whose
    // elements are read to the end.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];
}

float determinantFrom(const float* m, const float* adj) {
    // Expands along the first column of m, whose cofactors form row 0 of the adjugate.
    return m[0] * adj[0] + m[1] * adj[4] + m[2] * adj[8] + m[3] * adj[12];
}
}  // namespace

float Mat4::determinant() const {
    float adj[16];
    adjugate(elements, adj);
    return determinantFrom(elements, adj);
}

bool Mat4::getInverse(Mat4& out) const {
    float adj[16];
    adjugate(elements, adj);
    const float det = determinantFrom(elements, adj);
    // Only an exact zero is refused; a tiny determinant still gives an inverse. The adjugate is
    // complete by now, so out may be this matrix.
    if (det == 0.0f) {
        out.setIdentity();
        return false;
    }
    const float k = 1.0f / det;
    for (int i = 0; i < 16; ++i) out.elements[i] = adj[i] * k;
    return true;
}

float Mat4::getMaxScaleOnAxis() const {
    // Compares squared column lengths so that one square root suffices. A scale of (2, 3, 1) gives
    // 3, whatever rotation follows it.
    const float sx = getColumn(0).getVec3().lengthSquare();
    const float sy = getColumn(1).getVec3().lengthSquare();
    const float sz = getColumn(2).getVec3().lengthSquare();
    return std::sqrt(std::max(sx, std::max(sy, sz)));
}

Mat4& Mat4::setTranslate(float x, float y, float z) {
    setIdentity();
    elements[12] = x;
    elements[13] = y;
    elements[14] = z;
    return *this;
}

Mat4& Mat4::setScale(float x, float y, float z) {
    setZero();
    elements[0] = x;
    elements[5] = y;
    elements[10] = z;
    elements[15] = 1.0f;
    return *this;
}

Mat4& Mat4::setXRotation(float a) {
    setIdentity();
    const float c = std::cos(a), s = std::sin(a);
    elements[5] = c;
    elements[6] = s;
    elements[9] = -s;
    elements[10] = c;
    return *this;
}

Mat4& Mat4::setYRotation(float a) {
    setIdentity();
    // The signs sit the other way round from the X and Z versions, because a positive angle turns
    // +z towards +x.
    const float c = std::cos(a), s = std::sin(a);
    elements[0] = c;
    elements[2] = -s;
    elements[8] = s;
    elements[10] = c;
    return *this;
}

Mat4& Mat4::setZRotation(float a) {
    setIdentity();
    const float c = std::cos(a), s = std::sin(a);
    elements[0] = c;
    elements[1] = s;
    elements[4] = -s;
    elements[5] = c;
    return *this;
}

Mat4& Mat4::setRotation(float a, float ax, float ay, float az) {
    Vec3 axis(ax, ay, az);
    axis.normalize();
    const float x = axis.x, y = axis.y, z = axis.z;
    const float c = std::cos(a), s = std::sin(a), t = 1.0f - c;
    setIdentity();
    float* e = elements;
    // Axis-angle formula for a unit axis, hence the normalising above. The s terms change sign
    // across the diagonal, which fixes the direction of turn.
    e[0] = c + t * x * x;
    e[1] = t * x * y + z * s;
    e[2] = t * x * z - y * s;
    e[4] = t * x * y - z * s;
    e[5] = c + t * y * y;
    e[6] = t * y * z + x * s;
    e[8] = t * x * z + y * s;
    e[9] = t * y * z - x * s;
    e[10] = c + t * z * z;
    return *this;
}

Mat4& Mat4::setWithQuaternion(const Quaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    setIdentity();
    float* e = elements;
    // Assumes a unit quaternion, since q is not normalised here. For (0, 0, 0.7071, 0.7071), e[0]
    // is 1 - 2 * 0.5 = 0 and e[1] is 2 * 0.5 = 1, a quarter turn about z.
    e[0] = 1.0f - 2.0f * (y * y + z * z);
    e[4] = 2.0f * (x * y - w * z);
    e[8] = 2.0f * (x * z + w * y);
    e[1] = 2.0f * (x * y + w * z);
    e[5] = 1.0f - 2.0f * (x * x + z * z);
    e[9] = 2.0f * (y * z - w * x);
    e[2] = 2.0f * (x * z - w * y);
    e[6] = 2.0f * (y * z + w * x);
    e[10] = 1.0f - 2.0f * (x * x + y * y);
    return *this;
}

Mat4& Mat4::setWithAffine(const Affine& t) {
    setIdentity();
    elements[0] = t.a;
    elements[1] = t.b;
    elements[4] = t.c;
    elements[5] = t.d;
    elements[12] = t.tx;
    elements[13] = t.ty;
    return *this;
}

Affine Mat4::getAffine() const {
    // Anything in the z row, z column or bottom row is lost; values written by setWithAffine come
    // back unchanged.
    return Affine(elements[0], elements[1], elements[4], elements[5], elements[12], elements[13]);
}

Mat4& Mat4::setPerspective(float fovY, float aspect, float near, float far) {
    // fovY is the full vertical angle in radians, hence the half.
    const float f = 1.0f / std::tan(fovY / 2.0f);
    setZero();
    elements[0] = f / aspect;
    elements[5] = f;
    elements[10] = (far + near) / (near - far);
    // The camera looks down -z, and the -1 below puts -z into w for the later divide. With near 1
    // and far 3, elements[10] is -2 and elements[14] is -3: z = -1 gives -1 / 1 = -1, and z = -3
    // gives 3 / 3 = 1.
    elements[11] = -1.0f;
    elements[14] = 2.0f * far * near / (near - far);
    return *this;
}

Mat4& Mat4::setFrustum(float left, float right, float bottom, float top, float near, float far) {
    setIdentity();
    elements[0] = 2.0f * near / (right - left);
    elements[5] = 2.0f * near / (top - bottom);
    elements[8] = (right + left) / (right - left);
    elements[9] = (top + bottom) / (top - bottom);
    elements[10] = -(far + near) / (far - near);
    elements[11] = -1.0f;
    elements[14] = -2.0f * far * near / (far - near);
    // Clears the 1 left by setIdentity; otherwise w would be 1 - z instead of -z.
    elements[15] = 0.0f;
    return *this;
}

Mat4& Mat4::setOrtho(float left, float right, float top, float bottom, float near, float far) {
    setZero();
    elements[0] = 2.0f / (right - left);
    // top comes before bottom in the parameter list, the reverse of setFrustum; exchanging them
    // flips y.
    elements[5] = 2.0f / (top - bottom);
    elements[10] = -2.0f / (far - near);
    elements[12] = -(right + left) / (right - left);
    elements[13] = -(top + bottom) / (top - bottom);
    elements[14] = -(far + near) / (far - near);
    elements[15] = 1.0f;
    return *this;
}

Mat4& Mat4::setLookAt(const Vec3& eye, const Vec3& target, const Vec3& up) {
    // z points from target back to eye. The two must differ, and up must not be parallel to the
    // line between them, or an axis degenerates to zero.
    Vec3 z = eye - target;
    z.normalize();
    Vec3 x = up.cross(z);
    x.normalize();
    const Vec3 y = z.cross(x);
    float* e = elements;
    // The axes fill the columns, which makes this the viewer's orientation and not its inverse.
    // Translation and bottom row keep what they held, so they must be set beforehand.
    e[0] = x.x;
    e[1] = x.y;
    e[2] = x.z;
    e[4] = y.x;
    e[5] = y.y;
    e[6] = y.z;
    e[8] = z.x;
    e[9] = z.y;
    e[10] = z.z;
    return *this;
}

Mat4& Mat4::setLookAt(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ, float upX,
                      float upY, float upZ) {
    return setLookAt(Vec3(eyeX, eyeY, eyeZ), Vec3(targetX, targetY, targetZ), Vec3(upX, upY, upZ));
}

Mat4& Mat4::compose(const Vec3& position, const Quaternion& q, const Vec3& scaleV) {
    setWithQuaternion(q);
    // Multiplying the columns gives R * S, so a point is scaled first and then turned. position
    // afterwards writes column 3 outright.
    scale(scaleV);
    return this->position(position);
}

Mat4& Mat4::compose(const Vec3& anchor, const Vec3& position, const Quaternion& q, const Vec3& scaleV) {
    // The anchor is scaled in advance because translate runs while the matrix still holds the bare
    // rotation; translating after the column scaling would apply the scale twice. With no
    // rotation, scale 2, anchor (1, 0, 0) and position 0, column 3 holds -2 in x, and the anchor
    // maps to 2 - 2 = 0.
    const Vec3 as = anchor * scaleV;
    setWithQuaternion(q);
    this->position(position);
    translate(as.negate());
    const float factors[3] = {scaleV.x, scaleV.y, scaleV.z};
    for (int c = 0; c < 3; ++c) {
        if (factors[c] == 1.0f) continue;
        for (int r = 0; r < 3; ++r) elements[4 * c + r] *= factors[c];
    }
    return *this;
}

void Mat4::decompose(Vec3& position, Quaternion& q, Vec3& scaleV) const {
    float lx = getColumn(0).getVec3().length();
    const float ly0 = getColumn(1).getVec3().length();
    const float lz0 = getColumn(2).getVec3().length();
    // Column lengths lose the sign, so a mirroring matrix has its reflection put into x, leaving a
    // proper rotation. A scale of (1, -1, 1) comes back as (-1, 1, 1) with a half turn about z.
    if (determinant() < 0.0f) lx = -lx;
    position.set(elements[12], elements[13], elements[14]);
    // A zero length would make the reciprocal below infinite; the substitute is also what scaleV
    // reports for that axis.
    const float l[3] = {lx == 0.0f ? kTolerance : lx, ly0 == 0.0f ? kTolerance : ly0, lz0 == 0.0f ? kTolerance : lz0};
    Mat4 rotation(*this);
    for (int c = 0; c < 3; ++c) {
        const float inv = 1.0f / l[c];
        for (int r = 0; r < 3; ++r) rotation.elements[4 * c + r] *= inv;
    }
    q.setWithMat4(rotation);
    scaleV.set(l[0], l[1], l[2]);
}

void Mat4::decompose(const Vec3& anchor, Vec3& position, Quaternion& q, Vec3& scaleV) const {
    decompose(position, q, scaleV);
    // The anchored compose stores position - R * S * anchor in column 3; adding the mapped anchor
    // back recovers position.
    position += multWithoutTranslate(anchor);
}

Mat4 Mat4::getAEToGLConversionMatrix(float w, float h) {
    // Moves the origin to the centre and flips y and z. For w = 200 and h = 100, (0, 0) maps to
    // (-100, 50) and (100, 50) to the origin.
    return Mat4(1.0f, 0.0f, 0.0f, -w * 0.5f,  //
                0.0f, -1.0f, 0.0f, h * 0.5f,  //
                0.0f, 0.0f, -1.0f, 0.0f,      //
                0.0f, 0.0f, 0.0f, 1.0f, false);
}

namespace {

// The inverse of Mat4::getAEToGLConversionMatrix(width, height), written row after row.
Mat4 glToAEConversionMatrix(float width, float height) {
    return Mat4(1.0f, 0.0f, 0.0f, width * 0.5f, 0.0f, -1.0f, 0.0f, height * 0.5f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f,
                0.0f, 1.0f, false);
}

}  // namespace

Mat4 Mat4::ConvertCoordinateFrom2DTo3D(const Mat4& m, float width, float height) {
    // Read from the right: a point is taken into the other system, transformed by m there and
    // brought back.
    return getAEToGLConversionMatrix(width, height) * m * glToAEConversionMatrix(width, height);
}

Mat4 Mat4::ConvertCoordinateFrom3DTo2D(const Mat4& m, float width, float height) {
    return glToAEConversionMatrix(width, height) * m * getAEToGLConversionMatrix(width, height);
}

Mat4& Mat4::translate(float x, float y, float z) {
    // Multiplying by a translation on the right changes column 3 alone. The offset is in local
    // units: after a scale of 2, translate(3, 0, 0) moves the origin by 6.
    setColumn(3, mult(Vec4(x, y, z, 1.0f)));
    return *this;
}

Mat4& Mat4::scale(float x, float y, float z) {
    const float f[3] = {x, y, z};
    for (int c = 0; c < 3; ++c) {
        // Includes row 3, as a full product with a scale matrix would. Column 3 is left out, so
        // the translation is not scaled.
        for (int r = 0; r < 4; ++r) elements[4 * c + r] *= f[c];
    }
    return *this;
}

Mat4& Mat4::rotate(float a, float x, float y, float z) { return mult(Mat4().setRotation(a, x, y, z)); }

Mat4& Mat4::rotateX(float a) { return mult(Mat4().setXRotation(a)); }

Mat4& Mat4::rotateY(float a) { return mult(Mat4().setYRotation(a)); }

Mat4& Mat4::rotateZ(float a) { return mult(Mat4().setZRotation(a)); }

Mat4& Mat4::position(const Vec3& p) {
    // Replaces the translation outright, regardless of the rotation and scale already present,
    // unlike translate.
    elements[12] = p.x;
    elements[13] = p.y;
    elements[14] = p.z;
    return *this;
}

}  // namespace Orrin::Core
