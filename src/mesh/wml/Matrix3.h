#pragma once
// 3 × 3 matrix of the mesh solvers (nine floats row-major): inverse, rotations as axis-angle pairs
// and Euler angles, orthonormalisation, interpolation of rotations, and the symmetric eigen, singular
// value and QDU decompositions. A plain value; rotations act on column vectors (v' = R·v).

#include "mesh/wml/Matrix.h"
#include "mesh/wml/Vector3.h"

namespace Orrin::Core::Wml {

class Matrix3 : public Matrix<3> {
public:
    Matrix3() = default;
    constexpr Matrix3(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21, float m22)
        : Matrix<3>() {
        mEntry[0] = m00;
        mEntry[1] = m01;
        mEntry[2] = m02;
        mEntry[3] = m10;
        mEntry[4] = m11;
        mEntry[5] = m12;
        mEntry[6] = m20;
        mEntry[7] = m21;
        mEntry[8] = m22;
    }
    Matrix3(const Matrix<3>& m) : Matrix<3>(m) {}
    Matrix3& operator=(const Matrix<3>& m) {
        Matrix<3>::operator=(m);
        return *this;
    }
    // Row-major when rowMajor is true, else entry (r, c) = entries[3c + r].
    Matrix3(const float entries[9], bool rowMajor);
    // The vectors become the columns when columns is true, else the rows.
    Matrix3(const Vector3& u, const Vector3& v, const Vector3& w, bool columns);
    Matrix3(const Vector3* v, bool columns);
    // The tensor product u·vᵀ.
    Matrix3(const Vector3& u, const Vector3& v);
    Matrix3(float d0, float d1, float d2);
    Matrix3(const Vector3& axis, float angle);

    void MakeTensorProduct(const Vector3& u, const Vector3& v);
    void MakeDiagonal(float d0, float d1, float d2);
    // The rotation by angle (radians) about axis, which is taken as given (not normalised).
    void FromAxisAngle(const Vector3& axis, float angle);
    // Angle in [0, pi]; a zero rotation gives the axis (1, 0, 0).
    void ToAxisAngle(Vector3& axis, float& angle) const;

    Matrix3 Adjoint() const;
    float Determinant() const;
    // Matrix3::ZERO when |det| is not above EPSILON.
    Matrix3 Inverse() const;
    // Gram-Schmidt on the columns.
    void Orthonormalize();

    // this = R_P(a)·R_Q(b)·R_R(c) for the order PQR of each name.
    void FromEulerAnglesXYZ(float a, float b, float c);
    void FromEulerAnglesXZY(float a, float b, float c);
    void FromEulerAnglesYXZ(float a, float b, float c);
    void FromEulerAnglesYZX(float a, float b, float c);
    void FromEulerAnglesZXY(float a, float b, float c);
    void FromEulerAnglesZYX(float a, float b, float c);
    // The inverse of the From form; false when the factorisation is not unique (gimbal lock: the
    // middle angle is then +-HALF_PI, c is 0 and a carries the combined angle).
    bool ToEulerAnglesXYZ(float& a, float& b, float& c) const;
    bool ToEulerAnglesXZY(float& a, float& b, float& c) const;
    bool ToEulerAnglesYXZ(float& a, float& b, float& c) const;
    bool ToEulerAnglesYZX(float& a, float& b, float& c) const;
    bool ToEulerAnglesZXY(float& a, float& b, float& c) const;
    bool ToEulerAnglesZYX(float& a, float& b, float& c) const;

    // The rotation by t times the angle of R0ᵀ·R1 about its axis (R0 does not multiply the result).
    static Matrix3 Slerp(float t, const Matrix3& R0, const Matrix3& R1);

    // Householder reduction of a symmetric matrix (upper triangle read) to tridiagonal form; this
    // matrix becomes the transform.
    void Tridiagonalize(float diag[3], float subd[3]);
    // QL with implicit shifts on the tridiagonal form, accumulating rotations into this matrix;
    // false when an eigenvalue has not converged after 32 sweeps.
    bool QLAlgorithm(float diag[3], float subd[3]);
    // For a symmetric matrix: this = rot·diag·rotᵀ with unit eigenvectors in the columns of the
    // rotation rot and the eigenvalues ascending; false when the iteration did not converge.
    bool EigenDecomposition(Matrix3& rot, Matrix3& diag) const;

    // Householder bidiagonalisation: this = L·A·R with A upper bidiagonal.
    static void Bidiagonalize(Matrix3& A, Matrix3& L, Matrix3& R);
    // One implicitly shifted QR step on the upper bidiagonal A.
    static void GolubKahanStep(Matrix3& A, Matrix3& L, Matrix3& R);
    // this = L·S·R with L, R orthogonal and S diagonal, non-negative; false (S left zero) when the
    // iteration did not settle within 32 steps.
    bool SingularValueDecomposition(Matrix3& L, Matrix3& S, Matrix3& R) const;
    // this = L·(S·R).
    void SingularValueComposition(const Matrix3& L, const Matrix3& S, const Matrix3& R);
    // this = Q·D·U: Q orthogonal with determinant +1, D diagonal, U upper unit-triangular.
    void QDUDecomposition(Matrix3& Q, Matrix3& D, Matrix3& U) const;

    static const Matrix3 ZERO;
    static const Matrix3 IDENTITY;
};

inline constexpr Matrix3 Matrix3::ZERO{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Matrix3 Matrix3::IDENTITY{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

}  // namespace Orrin::Core::Wml
