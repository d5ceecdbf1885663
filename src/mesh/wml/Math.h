#pragma once
// Scalar toolbox of the mesh solvers, in single precision: constants, wrappers over the C library
// computed in double and rounded, fast polynomial approximations and special functions. Static and
// pure; the random functions draw from a generator that the caller owns, so any thread may call.

#include <cfloat>
#include <cstdint>
#include <random>

namespace Orrin::Core::Wml {

class Math {
public:
    // The generator behind the random functions. Each caller keeps its own, so sequences never
    // interleave between threads or libraries and no process-wide state is touched.
    using RandomGenerator = std::mt19937;

    static constexpr float MAX_REAL = FLT_MAX;
    static constexpr float EPSILON = FLT_EPSILON;
    // 4·atan(1) in double rounded to float, then the derived constants in float arithmetic.
    static constexpr float PI = static_cast<float>(3.14159265358979323846);
    static constexpr float TWO_PI = 2.0f * PI;
    static constexpr float HALF_PI = 0.5f * PI;
    static constexpr float INV_PI = 1.0f / PI;
    static constexpr float INV_TWO_PI = 1.0f / TWO_PI;
    static constexpr float DEG_TO_RAD = PI / 180.0f;
    static constexpr float RAD_TO_DEG = 180.0f / PI;

    static float ACos(float x);
    static float ASin(float x);
    static float ATan(float x);
    static float ATan2(float y, float x);
    static float Ceil(float x);
    static float Cos(float x);
    static float Exp(float x);
    static float FAbs(float x);
    static float Floor(float x);
    static float FMod(float x, float y);
    static float InvSqrt(float x);
    static float Log(float x);
    static float Pow(float base, float exponent);
    static float Sin(float x);
    static float Sqr(float x) { return x * x; }
    static float Sqrt(float x);
    static float Tan(float x);

    static int Sign(int i);
    static float Sign(float x);

    // In [0, 1]. A seed other than 0 first reseeds the caller's generator.
    static float UnitRandom(RandomGenerator& generator, uint32_t seed = 0);
    // In [-1, 1], same reseeding.
    static float SymmetricRandom(RandomGenerator& generator, uint32_t seed = 0);
    // In [min, max], same reseeding.
    static float IntervalRandom(RandomGenerator& generator, float min, float max, uint32_t seed = 0);

    // Polynomial approximations (Abramowitz and Stegun 4.3.96-4.3.101, 4.4.45, 4.4.47, 4.4.49);
    // the argument is neither checked nor reduced.
    static float FastSin0(float x);
    static float FastSin1(float x);
    static float FastCos0(float x);
    static float FastCos1(float x);
    static float FastTan0(float x);
    static float FastTan1(float x);
    static float FastInvSin(float x);
    static float FastInvCos(float x);
    static float FastInvTan0(float x);
    static float FastInvTan1(float x);
    static float FastInvSqrt(float x);

    static float LogGamma(float x);
    static float Gamma(float x);
    static float IncompleteGamma(float a, float x);
    static float IncompleteGammaS(float a, float x);
    static float IncompleteGammaCF(float a, float x);
    static float Erf(float x);
    static float Erfc(float x);
    static float ModBessel0(float x);
    static float ModBessel1(float x);
};

}  // namespace Orrin::Core::Wml
