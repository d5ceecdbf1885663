#pragma once
// 4x4 single-precision matrix in OpenGL conventions: column vectors, stored column by column
// (element 4*column + row), handed to GL without transposing; angles in radians.

#include "foundation/math/Affine.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vec3.h"
#include "foundation/math/Vec4.h"

namespace Orrin::Core {

class Mat4 {
public:
    float elements[16];

    static constexpr float kTolerance = 1e-6f;

    // All zeros, then the diagonal set to 1 when identity is true.
    explicit Mat4(bool identity = true);
    // storageOrder true: elements 0..15 column after column; false: given row after row.
    Mat4(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8, float m9, float m10,
         float m11, float m12, float m13, float m14, float m15, bool storageOrder);
    Mat4(const float* values, bool storageOrder);
    // rows true: p, q, r, s are the rows; false: the columns (the reverse sense of the float forms).
    Mat4(const Vec4& p, const Vec4& q, const Vec4& r, const Vec4& s, bool rows);

    // Arguments row after row.
    void set(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20,
             float m21, float m22, float m23, float m30, float m31, float m32, float m33);
    static Mat4 identity() { return Mat4(true); }
    Mat4& setIdentity();
    Mat4& setZero();
    bool operator==(const Mat4& m) const;
    bool operator!=(const Mat4& m) const { return !(*this == m); }

    // An index outside 0..3 reads (0, 0, 0, 0) and writes nothing.
    Vec4 getRow(int r) const;
    Vec4 getColumn(int c) const;
    void setRow(int r, const Vec4& v);
    void setColumn(int c, const Vec4& v);
    Mat4& setTranspose();
    void transpose(Mat4& out) const;

    Mat4 operator+(const Mat4& m) const;
    Mat4 operator-(const Mat4& m) const;
    Mat4& add(const Mat4& m);
    Mat4& subtract(const Mat4& m);
    static void add(const Mat4& a, const Mat4& b, Mat4& out);
    static void subtract(const Mat4& a, const Mat4& b, Mat4& out);
    Mat4 operator*(float s) const;
    // this * m: m acts on a point first.
    Mat4 operator*(const Mat4& m) const;
    Mat4& mult(const Mat4& m);
    // out = a * b; out may alias a or b.
    static void mult(const Mat4& a, const Mat4& b, Mat4& out);
    Vec4 mult(const Vec4& v) const;
    Vec4 operator*(const Vec4& v) const { return mult(v); }
    // First three components of M * (p, 1), without dividing by w.
    Vec3 mult(const Vec3& p) const;
    Vec3 operator*(const Vec3& p) const { return mult(p); }
    Vec3 multWithoutTranslate(const Vec3& v) const;
    Vec3 multAndProject(const Vec3& p) const;
    float determinant() const;
    // False (and the identity in out) when the determinant is exactly 0.
    bool getInverse(Mat4& out) const;
    float getMaxScaleOnAxis() const;

    Mat4& setTranslate(float x, float y, float z);
    Mat4& setTranslate(const Vec3& v) { return setTranslate(v.x, v.y, v.z); }
    Mat4& setScale(float x, float y, float z);
    Mat4& setScale(const Vec3& v) { return setScale(v.x, v.y, v.z); }
    Mat4& setXRotation(float a);
    Mat4& setYRotation(float a);
    Mat4& setZRotation(float a);
    // Rotation by a about the axis (normalised first; a zero axis means x).
    Mat4& setRotation(float a, float x, float y, float z);
    Mat4& setRotation(float a, const Vec3& axis) { return setRotation(a, axis.x, axis.y, axis.z); }
    Mat4& setWithQuaternion(const Quaternion& q);
    Mat4& setWithAffine(const Affine& t);
    Affine getAffine() const;
    Mat4& setPerspective(float fovY, float aspect, float near, float far);
    Mat4& setFrustum(float left, float right, float bottom, float top, float near, float far);
    // Note the order: top before bottom.
    Mat4& setOrtho(float left, float right, float top, float bottom, float near, float far);
    // Writes only the upper 3x3: a rotation turning +z towards eye - target (not a view matrix).
    Mat4& setLookAt(const Vec3& eye, const Vec3& target, const Vec3& up);
    Mat4& setLookAt(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ, float upX,
                    float upY, float upZ);
    // T(position) * R(q) * S(scale).
    Mat4& compose(const Vec3& position, const Quaternion& q, const Vec3& scale);
    // T(position) * R(q) * S(scale) * T(-anchor): the anchor lands on position.
    Mat4& compose(const Vec3& anchor, const Vec3& position, const Quaternion& q, const Vec3& scale);
    void decompose(Vec3& position, Quaternion& q, Vec3& scale) const;
    void decompose(const Vec3& anchor, Vec3& position, Quaternion& q, Vec3& scale) const;
    // Top-left, y-down composition of w x h to the centred, y-up, z-flipped GL frame.
    static Mat4 getAEToGLConversionMatrix(float w, float h);
    // C * m * C^-1, C mapping a point of a width x height canvas to the centred, y-up space:
    // a transform written in top-left pixel coordinates re-expressed for GL.
    static Mat4 ConvertCoordinateFrom2DTo3D(const Mat4& m, float width, float height);
    // C^-1 * m * C: a GL transform re-expressed in top-left pixel coordinates.
    static Mat4 ConvertCoordinateFrom3DTo2D(const Mat4& m, float width, float height);

    // In-place modifiers multiply on the right: the new step acts on a point first.
    Mat4& translate(float x, float y, float z);
    Mat4& translate(const Vec3& v) { return translate(v.x, v.y, v.z); }
    Mat4& translate(const Vec4& v) { return translate(v.x, v.y, v.z); }
    Mat4& scale(float x, float y, float z);
    Mat4& scale(const Vec3& v) { return scale(v.x, v.y, v.z); }
    Mat4& scale(const Vec4& v) { return scale(v.x, v.y, v.z); }
    Mat4& rotate(float a, float x, float y, float z);
    Mat4& rotate(float a, const Vec3& axis) { return rotate(a, axis.x, axis.y, axis.z); }
    Mat4& rotate(float a, const Vec4& axis) { return rotate(a, axis.x, axis.y, axis.z); }
    Mat4& rotateX(float a);
    Mat4& rotateY(float a);
    Mat4& rotateZ(float a);
    // Sets the translation (elements 12..14) only.
    Mat4& position(const Vec3& p);
};

}  // namespace Orrin::Core
