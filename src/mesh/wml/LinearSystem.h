#pragma once
// Solvers and inverses for linear systems A·x = b in single precision: closed-form 2 × 2 and 3 × 3,
// Gauss-Jordan with full pivoting, tridiagonal, symmetric (LDLᵀ and conjugate gradients, dense or
// sparse) and banded. Static and re-entrant: no state is shared between calls, so any thread may
// solve. Each returns true when it produced a solution and false when the matrix was found singular
// or the iteration did not converge; nothing throws or logs.

#include <cstdint>
#include <map>
#include <utility>

#include "mesh/wml/BandedMatrix.h"
#include "mesh/wml/GMatrix.h"

namespace Orrin::Core::Wml {

class LinearSystem {
public:
    // Sparse symmetric matrix: each off-diagonal pair once (either triangle) and the diagonal.
    using SparseMatrix = std::map<std::pair<int32_t, int32_t>, float>;

    // Determinant bound of Solve2 and Solve3 and relative residual bound of the conjugate-gradient
    // solvers, unless a call passes its own.
    static constexpr float DEFAULT_TOLERANCE = 1e-06f;
    static float Tolerance() { return DEFAULT_TOLERANCE; }

    // |det| below tolerance fails and leaves x untouched.
    static bool Solve2(const float A[2][2], const float b[2], float x[2], float tolerance = DEFAULT_TOLERANCE);
    static bool Solve3(const float A[3][3], const float b[3], float x[3], float tolerance = DEFAULT_TOLERANCE);

    // Gauss-Jordan with full pivoting; any non-zero pivot is used. A must be square.
    static bool Inverse(const GMatrix& A, GMatrix& invA);
    static bool Solve(const GMatrix& A, const float* b, float* x);

    // Thomas elimination without pivoting: sub-diagonal a[n-1], diagonal d[n], super-diagonal c[n-1].
    static bool SolveTri(int n, const float* a, const float* d, const float* c, const float* b, float* x);
    static bool SolveConstTri(int n, float a, float d, float c, const float* b, float* x);

    // LDLᵀ without pivoting; a diagonal of D at or below EPSILON in magnitude fails.
    static bool SolveSymmetric(const GMatrix& A, const float* b, float* x);
    static bool SymmetricInverse(const GMatrix& A, GMatrix& invA);

    // Conjugate gradients from x = 0, at most 1024 steps; false when the residual did not fall to
    // tolerance·|b| (x then holds the last iterate).
    static bool SolveSymmetricCG(const GMatrix& A, const float* b, float* x, float tolerance = DEFAULT_TOLERANCE);
    static bool SolveSymmetricCG(int n, const SparseMatrix& A, const float* b, float* x,
                                 float tolerance = DEFAULT_TOLERANCE);

    // Gaussian elimination within the band, without pivoting; an exactly zero pivot fails.
    static bool SolveBanded(const BandedMatrix& A, const float* b, float* x);
    static bool Invert(const BandedMatrix& A, GMatrix& invA);

    static float Dot(int n, const float* a, const float* b);
    // prod[r] = sum over c < rows of A(r, c)·x[c].
    static void Multiply(const GMatrix& A, const float* x, float* prod);
    static void Multiply(int n, const SparseMatrix& A, const float* x, float* prod);
    static void UpdateX(int n, float* x, float alpha, const float* p);
    static void UpdateR(int n, float* r, float alpha, const float* w);
    static void UpdateP(int n, float* p, float beta, const float* r);

    static bool ForwardEliminate(int i, BandedMatrix& A, float* b);
    static bool ForwardEliminate(int i, BandedMatrix& A, GMatrix& B);
    static void BackwardEliminate(int i, BandedMatrix& A, GMatrix& B);

private:
    // The conjugate-gradient loop over either matrix form, given A·p.
    template <typename MultiplyFn>
    static bool ConjugateGradient(int n, MultiplyFn multiply, const float* b, float* x, float tolerance);
    // Gauss-Jordan reduction of M in place, applying the same row operations to x when given.
    static bool GaussJordan(GMatrix& M, float* x, int* rowIndex, int* colIndex);
    // The LDLᵀ factorisation of L in place; failOnZero makes a vanishing diagonal fail.
    static bool FactorLDLT(GMatrix& L, bool failOnZero);
    // Forward, diagonal and backward substitution with the factors of FactorLDLT.
    static bool SubstituteLDLT(const GMatrix& L, float* x);
};

}  // namespace Orrin::Core::Wml
