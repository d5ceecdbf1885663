#pragma once
// 4 × 4 matrix of the mesh solvers (sixteen floats row-major): determinant, adjugate and inverse
// by the expansion in 2 × 2 minors. A plain value.

#include "mesh/wml/Matrix.h"

namespace Orrin::Core::Wml {

class Matrix4 : public Matrix<4> {
public:
    Matrix4() = default;
    constexpr Matrix4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20,
                      float m21, float m22, float m23, float m30, float m31, float m32, float m33)
        : Matrix<4>() {
        const float values[16] = {m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33};
        for (int i = 0; i < 16; ++i) mEntry[i] = values[i];
    }
    Matrix4(const Matrix<4>& m) : Matrix<4>(m) {}
    Matrix4& operator=(const Matrix<4>& m) {
        Matrix<4>::operator=(m);
        return *this;
    }
    // Row-major when rowMajor is true, else entry (r, c) = entries[4c + r].
    Matrix4(const float entries[16], bool rowMajor);

    float Determinant() const;
    Matrix4 Adjoint() const;
    // Matrix4::ZERO when |det| is not above EPSILON.
    Matrix4 Inverse() const;

    static const Matrix4 ZERO;
    static const Matrix4 IDENTITY;
};

inline constexpr Matrix4 Matrix4::ZERO{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                       0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Matrix4 Matrix4::IDENTITY{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                                           0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

}  // namespace Orrin::Core::Wml
