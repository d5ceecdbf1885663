/*
 * Converts seconds to and from milliseconds and frames, and compares them exactly or within a
 * tolerance. The functions with a tolerance flag share withinTolerance(), so two values closer
 * than the epsilon are equal and neither greater nor less. Conversions to integers end in
 * toInt64().
 */
#include "foundation/WyTime.h"

#include <cmath>
#include <limits>

namespace Orrin::Core {

namespace {
bool withinTolerance(double a, double b) { return std::fabs(a - b) < kWySecondsEpsilon; }

// A double to int64 conversion that is defined for every input.
int64_t toInt64(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    // 2^63 itself does not fit in int64_t, so it saturates here; -2^63 does fit, so the lower
    // check is strict.
    if (value >= kLimit) {
        return std::numeric_limits<int64_t>::max();
    }
    if (value < -kLimit) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}
}  // namespace

bool WySecondsIsValid(const double& s) { return !std::isnan(s); }

bool WySecondsIsMax(const double& s) { return s == std::numeric_limits<double>::max(); }

bool WySecondsIsMin(const double& s) { return s == -std::numeric_limits<double>::max(); }

// Equality here is not transitive: 0 equals 0.0000008, which equals 0.0000016, yet 0 against
// 0.0000016 gives -1.
int WySecondsCompare(const double& a, const double& b) {
    if (withinTolerance(a, b)) {
        return 0;
    }
    return a - b > 0 ? 1 : -1;
}

bool WySecondsIsZero(const double& s, bool tolerance) { return tolerance ? withinTolerance(s, 0.0) : s == 0.0; }

bool WySecondsEqual(const double& a, const double& b, bool tolerance) {
    return tolerance ? withinTolerance(a, b) : a == b;
}

bool WySecondsEqual(const double& a, const double& b, double epsilon) { return std::fabs(a - b) < epsilon; }

double WySecondsGetMax(const double& a, const double& b) { return a > b ? a : b; }

double WySecondsGetMin(const double& a, const double& b) { return a < b ? a : b; }

double WySecondsClamp(const double& value, const double& min, const double& max) {
    return WySecondsGetMin(max, WySecondsGetMax(value, min));
}

double WySecondsMod(const double& a, const double& b, bool wrap) {
    if (!wrap) {
        return std::fmod(a, b);
    }
    // fmod keeps the sign of a; adding b and reducing again makes it non-negative for a positive
    // b: -1 with b = 3 gives -1, then 2.
    const double r = std::fmod(std::fmod(a, b) + b, b);
    if (withinTolerance(r, 0.0) || withinTolerance(r, b)) {
        return 0.0;
    }
    return r;
}

bool WySecondsGreaterThan(const double& a, const double& b, bool tolerance) {
    return tolerance ? (a - b > 0 && !withinTolerance(a, b)) : a > b;
}

bool WySecondsGEqualThan(const double& a, const double& b, bool tolerance) {
    return tolerance ? (a - b > 0 || withinTolerance(a, b)) : a >= b;
}

bool WySecondsLessThan(const double& a, const double& b, bool tolerance) {
    return tolerance ? (a - b < 0 && !withinTolerance(a, b)) : a < b;
}

bool WySecondsLEqualThan(const double& a, const double& b, bool tolerance) {
    return tolerance ? (a - b < 0 || withinTolerance(a, b)) : a <= b;
}

double WySecondsFromMilli(int64_t milliseconds) { return static_cast<double>(milliseconds) / 1000.0; }

int64_t WySeconds2Milli(const double& s) { return toInt64(std::round(s * 1000.0)); }

int64_t WySeconds2Frames(const double& s, double fps, bool roundUp) {
    // The 0.001 absorbs rounding error in the product: 2.9999999 still floors to 3, and 3.0000001
    // rounded up stays 3 instead of becoming 4.
    return toInt64(roundUp ? std::ceil(s * fps - 0.001) : std::floor(s * fps + 0.001));
}

double WySecondsFromFrames(int64_t frame, double fps) { return static_cast<double>(frame) / fps; }

}  // namespace Orrin::Core
