#pragma once
// Seconds values (double) converted and compared with a fixed tolerance.
// "Within tolerance" means abs(a - b) < kWySecondsEpsilon, strictly.
//
// Threading: pure functions.

#include <cstdint>

namespace Orrin::Core {

// The single-precision value nearest to 1e-6, widened to double.
constexpr double kWySecondsEpsilon = static_cast<double>(1e-6f);

bool WySecondsIsValid(const double& s);
bool WySecondsIsMax(const double& s);
bool WySecondsIsMin(const double& s);
// 0 within tolerance, else 1 when a > b, else -1.
int WySecondsCompare(const double& a, const double& b);
bool WySecondsIsZero(const double& s, bool tolerance);
bool WySecondsEqual(const double& a, const double& b, bool tolerance);
bool WySecondsEqual(const double& a, const double& b, double epsilon);
double WySecondsGetMax(const double& a, const double& b);
double WySecondsGetMin(const double& a, const double& b);
// The upper bound wins when min > max.
double WySecondsClamp(const double& value, const double& min, const double& max);
// wrap: a non-negative remainder in [0, b), snapped to 0 within tolerance of 0 or b.
double WySecondsMod(const double& a, const double& b, bool wrap);
bool WySecondsGreaterThan(const double& a, const double& b, bool tolerance);
bool WySecondsGEqualThan(const double& a, const double& b, bool tolerance);
bool WySecondsLessThan(const double& a, const double& b, bool tolerance);
bool WySecondsLEqualThan(const double& a, const double& b, bool tolerance);
double WySecondsFromMilli(int64_t milliseconds);
// Rounded to the nearest millisecond, halves away from zero.
int64_t WySeconds2Milli(const double& s);
// floor(s * fps + 0.001), or with roundUp ceil(s * fps - 0.001). NaN gives 0 and values beyond
// the 64-bit range saturate.
int64_t WySeconds2Frames(const double& s, double fps, bool roundUp);
double WySecondsFromFrames(int64_t frame, double fps);

}  // namespace Orrin::Core
