#pragma once
// Shared fixtures of the mesh solver tests: exact integer linear systems (whose solution is known
// exactly, so a solver's answer is checked against arithmetic rather than against itself) and
// comparisons of small matrices.

#include <cstdint>
#include <random>
#include <vector>

#include "gl/shape/Polygon.h"
#include "mesh/wml/BandedMatrix.h"
#include "mesh/wml/GMatrix.h"
#include "mesh/wml/Matrix3.h"

namespace meshtest {

// A·x = b with integer A, x and b, all exactly representable in float.
struct IntegerSystem {
    int n = 0;
    std::vector<int64_t> a;  // row-major n × n
    std::vector<int64_t> x;
    std::vector<int64_t> b;

    Orrin::Core::Wml::GMatrix matrix() const;
    std::vector<float> rhs() const;
    // max over rows of |A·v - b|, in double.
    double residual(const float* v) const;
    // max over entries of |v - x|.
    double error(const float* v) const;
};

// Symmetric and strictly diagonally dominant with a positive diagonal (so positive definite and
// well conditioned): off-diagonal entries in {-1, 0, 1}, diagonal n + 5 .. n + 15, x in -9 .. 9.
IntegerSystem symmetricSystem(int n, uint32_t seed);
// The same kind of system with right-hand side b = A·x for a fresh integer x.
IntegerSystem withSolution(const IntegerSystem& system, uint32_t seed);
// Non-symmetric, diagonally dominant, non-zero only within lower and upper bands of the diagonal.
IntegerSystem bandedSystem(int n, int lower, int upper, uint32_t seed);
Orrin::Core::Wml::BandedMatrix bandedMatrix(const IntegerSystem& system, int lower, int upper);

// Largest |a - b| over the nine entries.
float maxDifference(const Orrin::Core::Wml::Matrix3& a, const Orrin::Core::Wml::Matrix3& b);
// Largest |MᵀM - I|.
float orthogonalityError(const Orrin::Core::Wml::Matrix3& m);

// The outline of the square from (origin, origin) with sides of side pixels, a point every step
// pixels, as a traced layer outline comes.
Orrin::Core::Polygon squareOutline(float origin, float side, float step);

}  // namespace meshtest
