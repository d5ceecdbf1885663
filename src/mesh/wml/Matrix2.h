#pragma once
// 2 × 2 matrix of the mesh solvers (m00, m01, m10, m11 row-major): a plain value. Rotations act on
// column vectors.

#include "mesh/wml/Matrix.h"
#include "mesh/wml/Vector2.h"

namespace Orrin::Core::Wml {

class Matrix2 : public Matrix<2> {
public:
    Matrix2() = default;
    constexpr Matrix2(float m00, float m01, float m10, float m11) : Matrix<2>() {
        mEntry[0] = m00;
        mEntry[1] = m01;
        mEntry[2] = m10;
        mEntry[3] = m11;
    }
    Matrix2(const Matrix<2>& m) : Matrix<2>(m) {}
    Matrix2& operator=(const Matrix<2>& m) {
        Matrix<2>::operator=(m);
        return *this;
    }
    // Row-major when rowMajor is true, else the array is read transposed.
    Matrix2(const float entries[4], bool rowMajor);
    // u and v become the columns when columns is true, else the rows.
    Matrix2(const Vector2& u, const Vector2& v, bool columns);
    Matrix2(const Vector2* v, bool columns);
    // The tensor product u·vᵀ.
    Matrix2(const Vector2& u, const Vector2& v);
    Matrix2(float d0, float d1);
    explicit Matrix2(float angle);

    void MakeTensorProduct(const Vector2& u, const Vector2& v);
    void MakeDiagonal(float d0, float d1);
    // [[cos a, -sin a], [sin a, cos a]].
    void FromAngle(float angle);
    void ToAngle(float& angle) const;

    float Determinant() const;
    Matrix2 Adjoint() const;
    // The zero matrix when |det| is not above EPSILON.
    Matrix2 Inverse() const;
    // Gram-Schmidt on the columns.
    void Orthonormalize();
    // For a symmetric matrix: diag holds the eigenvalues ascending, the columns of rot the matching
    // eigenvectors (of equal length, not scaled to unit length).
    void EigenDecomposition(Matrix2& rot, Matrix2& diag) const;

    static const Matrix2 ZERO;
    static const Matrix2 IDENTITY;
};

inline constexpr Matrix2 Matrix2::ZERO{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Matrix2 Matrix2::IDENTITY{1.0f, 0.0f, 0.0f, 1.0f};

}  // namespace Orrin::Core::Wml
