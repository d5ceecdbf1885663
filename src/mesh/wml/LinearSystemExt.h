#pragma once
// LU factorisation with scaled partial pivoting and its solve, balancing of a square matrix, and
// the eigenvalues of an upper Hessenberg matrix by shifted QR, in single precision. Static
// routines without shared state: any thread may call them on distinct data.

#include <cstdint>
#include <vector>

#include "mesh/wml/GMatrix.h"
#include "mesh/wml/GVector.h"
#include "mesh/wml/Vector2.h"

namespace Orrin::Core::Wml {

class LinearSystemExt {
public:
    // The factors of the row-permuted matrix in place (L below the diagonal, its unit diagonal not
    // stored; U on and above it), and for each step j the row exchanged with row j.
    struct LUData {
        GMatrix factors;
        std::vector<int32_t> pivots;
    };

    // False when A is not square (data untouched) or singular: a row of zeros or a column without a
    // non-zero pivot candidate (data then partly written and not to be used).
    static bool LUDecompose(const GMatrix& A, LUData& data);
    // x solving A·x = b; false when the pivot list or b does not match the factors' size.
    static bool LUBackSub(const LUData& data, const GVector& b, GVector& x);
    // Radix-2 balancing in place; false (A unchanged) when A is not square.
    static bool Balance(GMatrix& A);
    // Eigenvalues (real, imaginary) of the upper Hessenberg A, which is destroyed; out gets n
    // entries. False when A is not square or one eigenvalue takes more than 30 iterations.
    static bool QREigenValues(GMatrix& A, std::vector<Vector2>& out);
};

}  // namespace Orrin::Core::Wml
