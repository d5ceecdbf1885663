/*
 * Builds linear systems with small integer entries from a seed and measures how far a solver's
 * float answer lies from the known one. The matrix is in place first, then x is drawn, and b = A·x
 * is computed last in integers, so b carries no rounding. Matrix and x share one generator, so
 * changing the order or number of draws gives another system for the same seed.
 */
#include "mesh/MeshTestUtil.h"

#include <algorithm>
#include <cmath>

namespace meshtest {

using Orrin::Core::Wml::BandedMatrix;
using Orrin::Core::Wml::GMatrix;
using Orrin::Core::Wml::Matrix3;

namespace {

// Needs n, a and x to be set. The assign also clears the b of a copied system, since the loop adds
// to what is there. The row {8, 1} with x = {3, -2} gives 24 - 2 = 22.
void fillRhs(IntegerSystem& s) {
    s.b.assign(static_cast<size_t>(s.n), 0);
    for (int r = 0; r < s.n; ++r) {
        for (int c = 0; c < s.n; ++c) s.b[r] += s.a[r * s.n + c] * s.x[c];
    }
}

void randomSolution(IntegerSystem& s, std::mt19937& rng) {
    std::uniform_int_distribution<int> value(-9, 9);
    s.x.resize(static_cast<size_t>(s.n));
    for (auto& v : s.x) v = value(rng);
}

}  // namespace

GMatrix IntegerSystem::matrix() const {
    std::vector<float> values(a.begin(), a.end());
    return GMatrix(n, n, values.data());
}

std::vector<float> IntegerSystem::rhs() const { return std::vector<float>(b.begin(), b.end()); }

double IntegerSystem::residual(const float* v) const {
    double worst = 0.0;
    for (int r = 0; r < n; ++r) {
        // Summing in double keeps the rounding of this check well below the float error it
        // measures.
        double sum = 0.0;
        for (int c = 0; c < n; ++c) sum += static_cast<double>(a[r * n + c]) * v[c];
        worst = std::max(worst, std::fabs(sum - static_cast<double>(b[r])));
    }
    return worst;
}

double IntegerSystem::error(const float* v) const {
    double worst = 0.0;
    for (int i = 0; i < n; ++i) worst = std::max(worst, std::fabs(static_cast<double>(v[i]) - x[i]));
    return worst;
}

// A row has n - 1 off-diagonal entries of size 1 at most, so the diagonal wins by at least 6: for
// n = 10 it is 15 or more against a sum of at most 9.
IntegerSystem symmetricSystem(int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> offDiagonal(-1, 1);
    std::uniform_int_distribution<int> diagonal(n + 5, n + 15);
    IntegerSystem s;
    s.n = n;
    s.a.assign(static_cast<size_t>(n * n), 0);
    for (int r = 0; r < n; ++r) {
        s.a[r * n + r] = diagonal(rng);
        for (int c = r + 1; c < n; ++c) s.a[r * n + c] = s.a[c * n + r] = offDiagonal(rng);
    }
    randomSolution(s, rng);
    fillRhs(s);
    return s;
}

IntegerSystem withSolution(const IntegerSystem& system, uint32_t seed) {
    std::mt19937 rng(seed);
    IntegerSystem s = system;
    randomSolution(s, rng);
    fillRhs(s);
    return s;
}

// Dominance depends on the widths: off-diagonal entries reach 3 and the diagonal starts at 20, so
// lower + upper must be 6 or less to guarantee it.
IntegerSystem bandedSystem(int n, int lower, int upper, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> offDiagonal(-3, 3);
    std::uniform_int_distribution<int> diagonal(20, 30);
    IntegerSystem s;
    s.n = n;
    s.a.assign(static_cast<size_t>(n * n), 0);
    for (int r = 0; r < n; ++r) {
        for (int c = std::max(r - lower, 0); c <= std::min(r + upper, n - 1); ++c) {
            s.a[r * n + c] = r == c ? diagonal(rng) : offDiagonal(rng);
        }
    }
    randomSolution(s, rng);
    fillRhs(s);
    return s;
}

// The widths should be those the system was built with, because entries outside them are not
// copied.
BandedMatrix bandedMatrix(const IntegerSystem& system, int lower, int upper) {
    BandedMatrix m(system.n, lower, upper);
    for (int r = 0; r < system.n; ++r) {
        for (int c = std::max(r - lower, 0); c <= std::min(r + upper, system.n - 1); ++c) {
            m(r, c) = static_cast<float>(system.a[r * system.n + c]);
        }
    }
    return m;
}

float maxDifference(const Matrix3& a, const Matrix3& b) {
    float worst = 0.0f;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(a[r][c] - b[r][c]));
    }
    return worst;
}

float orthogonalityError(const Matrix3& m) { return maxDifference(m.TransposeTimes(m), Matrix3::IDENTITY); }

// A side emits its starting corner and leaves its end to the next side, so no corner appears
// twice. Side 10 with step 5 gives 2 points a side, 8 in all. If step does not divide side, the
// last gap of a side is longer than step.
Orrin::Core::Polygon squareOutline(float origin, float side, float step) {
    Orrin::Core::Polygon outline;
    const int n = static_cast<int>(side / step);
    for (int i = 0; i < n; ++i) outline.addPoint(origin + i * step, origin);
    for (int i = 0; i < n; ++i) outline.addPoint(origin + side, origin + i * step);
    for (int i = 0; i < n; ++i) outline.addPoint(origin + side - i * step, origin + side);
    for (int i = 0; i < n; ++i) outline.addPoint(origin, origin + side - i * step);
    return outline;
}

}  // namespace meshtest
