/*
 * Solves A·x = b and builds inverses by working on copies of the matrix, so the caller's A stays
 * as it was. Solve and Inverse share GaussJordan; the symmetric pair runs FactorLDLT and then
 * SubstituteLDLT; both conjugate-gradient entry points pass a matrix-vector product to one loop;
 * the banded pair clears the lower band row by row through eliminateBelow. The right-hand side is
 * usually reduced inside x itself, so after a false return x or the inverse may hold partial
 * values.
 */
#include "mesh/wml/LinearSystem.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "mesh/wml/Math.h"

namespace Orrin::Core::Wml {

namespace {

// The assert stops debug builds; with NDEBUG the false return is what callers pass on as a failed
// solve.
bool isSquare(const GMatrix& A) {
    assert(A.GetRows() == A.GetColumns() && "rkA.GetRows() == rkA.GetColumns()");
    return A.GetRows() == A.GetColumns();
}

// Gives m the shape n × n unless it has it already.
void ensureShape(GMatrix& m, int n) {
    if (m.GetRows() != n || m.GetColumns() != n) m.SetSize(n, n);
}

}  // namespace

// Cramer's rule. For rows (2, 1) and (1, 3) with b = (3, 5), det is 5 and x is (0.8, 1.4). The
// tolerance is absolute, so scaling A down can make it count as singular. x must not overlap b,
// because b[0] is read again after x[0] is written.
bool LinearSystem::Solve2(const float A[2][2], const float b[2], float x[2], float tolerance) {
    const float det = A[0][0] * A[1][1] - A[0][1] * A[1][0];
    if (Math::FAbs(det) < tolerance) return false;
    const float inv = 1.0f / det;
    x[0] = (A[1][1] * b[0] - A[0][1] * b[1]) * inv;
    x[1] = (A[0][0] * b[1] - A[1][0] * b[0]) * inv;
    return true;
}

bool LinearSystem::Solve3(const float A[3][3], const float b[3], float x[3], float tolerance) {
    // The adjugate, that is the cofactors already transposed. Its first column times the first row
    // of A therefore gives the determinant, and dividing it by that determinant gives the inverse.
    float C[3][3] = {
        {A[1][1] * A[2][2] - A[1][2] * A[2][1], A[0][2] * A[2][1] - A[0][1] * A[2][2],
         A[0][1] * A[1][2] - A[0][2] * A[1][1]},
        {A[1][2] * A[2][0] - A[1][0] * A[2][2], A[0][0] * A[2][2] - A[0][2] * A[2][0],
         A[0][2] * A[1][0] - A[0][0] * A[1][2]},
        {A[1][0] * A[2][1] - A[1][1] * A[2][0], A[0][1] * A[2][0] - A[0][0] * A[2][1],
         A[0][0] * A[1][1] - A[0][1] * A[1][0]},
    };
    const float det = A[0][0] * C[0][0] + A[0][1] * C[1][0] + A[0][2] * C[2][0];
    if (Math::FAbs(det) < tolerance) return false;
    const float inv = 1.0f / det;
    for (auto& row : C) {
        for (float& c : row) c *= inv;
    }
    for (int r = 0; r < 3; ++r) x[r] = C[r][0] * b[0] + C[r][1] * b[1] + C[r][2] * b[2];
    return true;
}

// Reduces M to the inverse of A in place, up to a column permutation that Inverse undoes from
// rowIndex and colIndex. Both index arrays need n entries when given. A right-hand side in x
// follows every row operation and needs no reordering afterwards: the pivot of column col is moved
// to row col, so x[col] ends up as unknown col.
bool LinearSystem::GaussJordan(GMatrix& M, float* x, int* rowIndex, int* colIndex) {
    const int n = M.GetRows();
    std::vector<bool> pivoted(static_cast<size_t>(n), false);
    for (int s = 0; s < n; ++s) {
        // The largest remaining entry; the first of equal maxima in row-major order wins.
        float maxValue = 0.0f;
        int row = 0, col = 0;
        for (int r = 0; r < n; ++r) {
            if (pivoted[r]) continue;
            for (int c = 0; c < n; ++c) {
                if (pivoted[c]) continue;
                const float a = Math::FAbs(M[r][c]);
                if (a > maxValue) {
                    maxValue = a;
                    row = r;
                    col = c;
                }
            }
        }
        if (maxValue == 0.0f) return false;

        // One flag serves both the row and the column, because the swap below puts the pivot on
        // the diagonal.
        pivoted[col] = true;
        if (row != col) {
            M.SwapRows(row, col);
            if (x) std::swap(x[row], x[col]);
        }
        if (rowIndex) rowIndex[s] = row;
        if (colIndex) colIndex[s] = col;

        // Fetched after the swap, since SwapRows exchanges row pointers and an earlier pointer
        // would follow the old row.
        float* pivotRow = M[col];
        const float inv = 1.0f / pivotRow[col];
        // The pivot column of the identity is stored in the slot being cleared. Setting 1 before
        // scaling leaves 1/pivot here, and setting 0 in the other rows leaves -f/pivot there; a 1
        // × 1 matrix holding 4 becomes 0.25.
        pivotRow[col] = 1.0f;
        for (int j = 0; j < n; ++j) pivotRow[j] *= inv;
        if (x) x[col] *= inv;

        for (int k = 0; k < n; ++k) {
            if (k == col) continue;
            float* rowK = M[k];
            const float f = rowK[col];
            rowK[col] = 0.0f;
            for (int j = 0; j < n; ++j) rowK[j] -= pivotRow[j] * f;
            if (x) x[k] -= x[col] * f;
        }
    }
    return true;
}

bool LinearSystem::Inverse(const GMatrix& A, GMatrix& invA) {
    if (!isSquare(A)) return false;
    const int n = A.GetRows();
    invA = A;
    std::vector<int> rowIndex(static_cast<size_t>(n)), colIndex(static_cast<size_t>(n));
    if (!GaussJordan(invA, nullptr, rowIndex.data(), colIndex.data())) return false;
    // Undo the column permutation of the pivots.
    for (int s = n - 1; s >= 0; --s) {
        // Runs from the last swap to the first, as swaps must be undone in reverse. For rows (0,
        // 2) and (4, 0), the first pivot 4 swaps rows 1 and 0, and reduction leaves diag(0.25,
        // 0.5). Swapping columns 1 and 0 then gives rows (0, 0.25) and (0.5, 0), the inverse.
        if (rowIndex[s] == colIndex[s]) continue;
        for (int r = 0; r < n; ++r) std::swap(invA[r][rowIndex[s]], invA[r][colIndex[s]]);
    }
    return true;
}

bool LinearSystem::Solve(const GMatrix& A, const float* b, float* x) {
    if (!isSquare(A)) return false;
    GMatrix M = A;
    std::copy(b, b + A.GetColumns(), x);
    return GaussJordan(M, x, nullptr, nullptr);
}

// Needs n of at least 1, since d[0] is read at once. x may be the same array as b: each b[i] is
// read before x[i] is written. With no pivoting, a zero pivot fails even for an invertible matrix
// such as rows (0, 1) and (1, 0).
bool LinearSystem::SolveTri(int n, const float* a, const float* d, const float* c, const float* b, float* x) {
    if (d[0] == 0.0f) return false;
    std::vector<float> w(static_cast<size_t>(std::max(n - 1, 0)));
    float e = 1.0f / d[0];
    x[0] = b[0] * e;
    for (int i = 1; i < n; ++i) {
        // w keeps the super-diagonal after scaling to a unit pivot, and e is the reciprocal of the
        // current pivot. For d = (2, 2), a = c = (1) and b = (3, 3): w[0] = 0.5, the second pivot
        // is 1.5, x[1] = 1, and the backward pass gives x[0] = 1.5 - 0.5 = 1.
        w[i - 1] = c[i - 1] * e;
        e = d[i] - a[i - 1] * w[i - 1];
        if (e == 0.0f) return false;
        e = 1.0f / e;
        x[i] = (b[i] - a[i - 1] * x[i - 1]) * e;
    }
    for (int i = n - 2; i >= 0; --i) x[i] -= w[i] * x[i + 1];
    return true;
}

// The same elimination as SolveTri with one value along each diagonal; n must be at least 1 here
// too.
bool LinearSystem::SolveConstTri(int n, float a, float d, float c, const float* b, float* x) {
    if (d == 0.0f) return false;
    std::vector<float> w(static_cast<size_t>(std::max(n - 1, 0)));
    float e = 1.0f / d;
    x[0] = b[0] * e;
    for (int i = 1; i < n; ++i) {
        w[i - 1] = c * e;
        e = d - a * w[i - 1];
        if (e == 0.0f) return false;
        e = 1.0f / e;
        x[i] = (b[i] - a * x[i - 1]) * e;
    }
    for (int i = n - 2; i >= 0; --i) x[i] -= w[i] * x[i + 1];
    return true;
}

// Works column by column and reads only the lower triangle. Afterwards D is on the diagonal, the
// unit factor's entries are below it, and the upper triangle still holds the input. Rows (4, 2)
// and (2, 3) give D = (4, 2) and the multiplier 0.5.
bool LinearSystem::FactorLDLT(GMatrix& L, bool failOnZero) {
    const int n = L.GetRows();
    std::vector<float> v(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        // v[i] is L[j][i]·D[i], computed once here and used both for this diagonal and for all
        // rows below it.
        for (int i = 0; i < j; ++i) v[i] = L[j][i] * L[i][i];
        v[j] = L[j][j];
        for (int i = 0; i < j; ++i) v[j] -= L[j][i] * v[i];
        L[j][j] = v[j];
        // Without failOnZero the small diagonal stays stored, and SubstituteLDLT rejects it by the
        // same bound.
        if (failOnZero && Math::FAbs(v[j]) <= Math::EPSILON) return false;
        const float inv = failOnZero ? 1.0f / v[j] : 0.0f;
        for (int i = j + 1; i < n; ++i) {
            for (int k = 0; k < j; ++k) L[i][j] -= L[i][k] * v[k];
            if (failOnZero) {
                L[i][j] *= inv;
            } else {
                L[i][j] /= v[j];
            }
        }
    }
    return true;
}

// Solves L·y = b, then D·z = y, then Lᵀ·x = z, all inside x. The transpose is read as L[j][i], so
// the stale upper triangle is never touched.
bool LinearSystem::SubstituteLDLT(const GMatrix& L, float* x) {
    const int n = L.GetRows();
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < i; ++j) x[i] -= L[i][j] * x[j];
    }
    for (int i = 0; i < n; ++i) {
        if (Math::FAbs(L[i][i]) <= Math::EPSILON) return false;
        x[i] /= L[i][i];
    }
    for (int i = n - 2; i >= 0; --i) {
        for (int j = i + 1; j < n; ++j) x[i] -= L[j][i] * x[j];
    }
    return true;
}

bool LinearSystem::SolveSymmetric(const GMatrix& A, const float* b, float* x) {
    if (!isSquare(A)) return false;
    GMatrix L = A;
    std::copy(b, b + A.GetRows(), x);
    if (!FactorLDLT(L, true)) return false;
    return SubstituteLDLT(L, x);
}

// invA must be a different matrix from A, because the identity is written into it before A is
// copied.
bool LinearSystem::SymmetricInverse(const GMatrix& A, GMatrix& invA) {
    if (!isSquare(A)) return false;
    const int n = A.GetRows();
    ensureShape(invA, n);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) invA[r][c] = r == c ? 1.0f : 0.0f;
    }
    GMatrix L = A;
    FactorLDLT(L, false);
    std::vector<float> column(static_cast<size_t>(n));
    for (int c = 0; c < n; ++c) {
        // Column c still holds its identity column here; only columns already solved have been
        // overwritten.
        for (int r = 0; r < n; ++r) column[r] = invA[r][c];
        const bool solved = SubstituteLDLT(L, column.data());
        for (int r = 0; r < n; ++r) invA[r][c] = column[r];
        if (!solved) return false;
    }
    return true;
}

template <typename MultiplyFn>
bool LinearSystem::ConjugateGradient(int n, MultiplyFn multiply, const float* b, float* x, float tolerance) {
    std::fill(x, x + n, 0.0f);
    const float bb = Dot(n, b, b);
    // A zero right-hand side is solved by x = 0; the first step would divide 0 by 0.
    if (bb == 0.0f) return true;
    std::vector<float> r(b, b + n), p(b, b + n), w(static_cast<size_t>(n));
    float rho0 = bb;
    multiply(p.data(), w.data());
    float alpha = rho0 / Dot(n, p.data(), w.data());
    UpdateX(n, x, alpha, p.data());
    UpdateR(n, r.data(), alpha, w.data());
    float rho1 = Dot(n, r.data(), r.data());

    const float bound = tolerance * Math::Sqrt(bb);
    int i = 1;
    for (; i < 1024; ++i) {
        if (Math::Sqrt(rho1) <= bound) break;
        // beta needs the residual norms of the last two steps, so rho0 may only be replaced after
        // this step has used it.
        const float beta = rho1 / rho0;
        UpdateP(n, p.data(), beta, r.data());
        multiply(p.data(), w.data());
        alpha = rho1 / Dot(n, p.data(), w.data());
        UpdateX(n, x, alpha, p.data());
        UpdateR(n, r.data(), alpha, w.data());
        rho0 = rho1;
        rho1 = Dot(n, r.data(), r.data());
    }
    return i < 1024;
}

bool LinearSystem::SolveSymmetricCG(const GMatrix& A, const float* b, float* x, float tolerance) {
    if (!isSquare(A)) return false;
    return ConjugateGradient(
        A.GetRows(), [&A](const float* in, float* out) { Multiply(A, in, out); }, b, x, tolerance);
}

bool LinearSystem::SolveSymmetricCG(int n, const SparseMatrix& A, const float* b, float* x, float tolerance) {
    return ConjugateGradient(
        n, [n, &A](const float* in, float* out) { Multiply(n, A, in, out); }, b, x, tolerance);
}

float LinearSystem::Dot(int n, const float* a, const float* b) {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

void LinearSystem::Multiply(const GMatrix& A, const float* x, float* prod) {
    const int n = A.GetRows();
    std::fill(prod, prod + n, 0.0f);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) prod[r] += A[r][c] * x[c];
    }
}

// Each off-diagonal entry also acts as its mirror image, so storing both (r, c) and (c, r) would
// count it twice. An entry 3 at (0, 1) with x = (1, 2) adds 6 to prod[0] and 3 to prod[1]. Indices
// must lie in 0..n-1, and prod must not overlap x.
void LinearSystem::Multiply(int n, const SparseMatrix& A, const float* x, float* prod) {
    std::fill(prod, prod + n, 0.0f);
    for (const auto& [key, value] : A) {
        const int r = key.first;
        const int c = key.second;
        prod[r] += value * x[c];
        if (r != c) prod[c] += value * x[r];
    }
}

void LinearSystem::UpdateX(int n, float* x, float alpha, const float* p) {
    for (int i = 0; i < n; ++i) x[i] += alpha * p[i];
}

void LinearSystem::UpdateR(int n, float* r, float alpha, const float* w) {
    for (int i = 0; i < n; ++i) r[i] -= alpha * w[i];
}

void LinearSystem::UpdateP(int n, float* p, float beta, const float* r) {
    for (int i = 0; i < n; ++i) p[i] = r[i] + beta * p[i];
}

namespace {

// One step of banded elimination without pivoting: row i of A is scaled to a unit pivot and the
// rows below it within the band are cleared. The right-hand side follows through scaleRow(i, 1/d)
// and subtractRow(r, i, f) (row r -= f·row i).
template <typename ScaleRow, typename SubtractRow>
bool eliminateBelow(int i, BandedMatrix& A, ScaleRow scaleRow, SubtractRow subtractRow) {
    const float d = A(i, i);
    if (d == 0.0f) return false;
    const float inv = 1.0f / d;
    A(i, i) = 1.0f;
    const int n = A.GetSize();
    // Exclusive ends, clipped to the matrix: with i = 1, one upper band and n = 5, cmax is 3 and
    // only column 2 is touched.
    const int cmax = std::min(i + 1 + A.GetUBands(), n);
    const int rmax = std::min(i + 1 + A.GetLBands(), n);
    for (int j = i + 1; j < cmax; ++j) A(i, j) *= inv;
    // Must precede the row subtractions, which use the already scaled right-hand side of row i.
    scaleRow(i, inv);
    for (int r = i + 1; r < rmax; ++r) {
        const float f = A(r, i);
        A(r, i) = 0.0f;
        for (int j = i + 1; j < cmax; ++j) A(r, j) -= f * A(i, j);
        subtractRow(r, i, f);
    }
    return true;
}

}  // namespace

bool LinearSystem::ForwardEliminate(int i, BandedMatrix& A, float* b) {
    return eliminateBelow(
        i, A, [b](int row, float s) { b[row] *= s; }, [b](int row, int pivot, float f) { b[row] -= f * b[pivot]; });
}

// Only columns 0..i of B can be non-zero yet when B starts as the identity.
bool LinearSystem::ForwardEliminate(int i, BandedMatrix& A, GMatrix& B) {
    return eliminateBelow(
        i, A,
        [&B, i](int row, float s) {
            for (int j = 0; j <= i; ++j) B(row, j) *= s;
        },
        [&B, i](int row, int pivot, float f) {
            for (int j = 0; j <= i; ++j) B(row, j) -= f * B(pivot, j);
        });
}

// Expects unit pivots from ForwardEliminate and calls with i descending. Row i of A then has only
// its diagonal left, so clearing A(r, i) changes nothing else in A, while B needs its full rows
// updated.
void LinearSystem::BackwardEliminate(int i, BandedMatrix& A, GMatrix& B) {
    const int rmin = std::max(i - A.GetUBands(), 0);
    for (int r = i - 1; r >= rmin; --r) {
        const float f = A(r, i);
        A(r, i) = 0.0f;
        for (int j = 0; j < B.GetColumns(); ++j) B(r, j) -= f * B(i, j);
    }
}

bool LinearSystem::SolveBanded(const BandedMatrix& A, const float* b, float* x) {
    BandedMatrix M = A;
    const int n = M.GetSize();
    std::copy(b, b + n, x);
    for (int i = 0; i < n; ++i) {
        if (!ForwardEliminate(i, M, x)) return false;
    }
    for (int i = n - 2; i >= 0; --i) {
        const int cmax = std::min(i + 1 + M.GetUBands(), n);
        // No division is needed, since forward elimination left a unit diagonal.
        for (int j = i + 1; j < cmax; ++j) x[i] -= M(i, j) * x[j];
    }
    return true;
}

bool LinearSystem::Invert(const BandedMatrix& A, GMatrix& invA) {
    BandedMatrix M = A;
    const int n = M.GetSize();
    ensureShape(invA, n);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) invA(r, c) = r == c ? 1.0f : 0.0f;
    }
    for (int i = 0; i < n; ++i) {
        if (!ForwardEliminate(i, M, invA)) return false;
    }
    // Starts only after every forward step has succeeded; row 0 has nothing above it to clear.
    for (int i = n - 1; i >= 1; --i) BackwardEliminate(i, M, invA);
    return true;
}

}  // namespace Orrin::Core::Wml
