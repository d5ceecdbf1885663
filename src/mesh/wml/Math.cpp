/*
 * Computes scalar functions in single precision, mainly by calling the C library in double and
 * rounding, by fixed polynomials, or by expansions for the special functions. The random functions
 * share one draw from the generator passed in, the only state that changes here. The log-gamma
 * value scales both expansions of the incomplete gamma function, which report MAX_REAL when they
 * do not settle, and the error function is the complement of Erfc.
 */
#include "mesh/wml/Math.h"

#include <bit>
#include <cmath>

namespace Orrin::Core::Wml {

namespace {

// Horner's rule from the highest coefficient down: c[0] + y·(c[1] + y·(...)).
template <size_t N>
float polynomial(const float (&c)[N], float y) {
    float result = c[N - 1];
    // Testing before the decrement lets the unsigned index reach 0 without wrapping: N = 3 starts
    // from c[2], then takes in c[1] and c[0].
    for (size_t i = N - 1; i-- > 0;) result = c[i] + y * result;
    return result;
}

// The random functions' draw: a uniform integer in [0, 2^31 - 1], the range of the C library
// generator they were written against.
double drawUnit(Math::RandomGenerator& generator, uint32_t seed) {
    // Seed 0 continues the running sequence; repeating another seed on each call repeats the same
    // number.
    if (seed != 0) generator.seed(seed);
    // The shift keeps the upper 31 of 32 bits, so the largest draw equals the divisor and the
    // result can be exactly 1.
    return static_cast<double>(generator() >> 1) / 2147483647.0;
}

}  // namespace

float Math::ACos(float x) {
    // The negated comparison also sends NaN here. Rounding overshoot is clamped: 1.0000001 gives
    // 0, where the library would return NaN.
    if (!(x > -1.0f)) return PI;
    if (x >= 1.0f) return 0.0f;
    return static_cast<float>(std::acos(static_cast<double>(x)));
}

float Math::ASin(float x) {
    if (!(x > -1.0f)) return -HALF_PI;
    if (x >= 1.0f) return HALF_PI;
    return static_cast<float>(std::asin(static_cast<double>(x)));
}

float Math::ATan(float x) { return static_cast<float>(std::atan(static_cast<double>(x))); }
float Math::ATan2(float y, float x) {
    return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}
float Math::Ceil(float x) { return static_cast<float>(std::ceil(static_cast<double>(x))); }
float Math::Cos(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
float Math::Exp(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
float Math::FAbs(float x) { return static_cast<float>(std::fabs(static_cast<double>(x))); }
float Math::Floor(float x) { return static_cast<float>(std::floor(static_cast<double>(x))); }
float Math::FMod(float x, float y) {
    return static_cast<float>(std::fmod(static_cast<double>(x), static_cast<double>(y)));
}
float Math::InvSqrt(float x) { return static_cast<float>(1.0 / std::sqrt(static_cast<double>(x))); }
float Math::Log(float x) { return static_cast<float>(std::log(static_cast<double>(x))); }
float Math::Pow(float base, float exponent) {
    return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}
float Math::Sin(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
float Math::Sqrt(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }
float Math::Tan(float x) { return static_cast<float>(std::tan(static_cast<double>(x))); }

int Math::Sign(int i) { return i > 0 ? 1 : (i < 0 ? -1 : 0); }

float Math::Sign(float x) {
    if (x > 0.0f) return 1.0f;
    if (x < 0.0f) return -1.0f;
    return 0.0f;
}

float Math::UnitRandom(RandomGenerator& generator, uint32_t seed) {
    return static_cast<float>(drawUnit(generator, seed));
}

float Math::SymmetricRandom(RandomGenerator& generator, uint32_t seed) {
    return static_cast<float>(2.0 * drawUnit(generator, seed) - 1.0);
}

float Math::IntervalRandom(RandomGenerator& generator, float min, float max, uint32_t seed) {
    const float r = static_cast<float>(drawUnit(generator, seed));
    return min + (max - min) * r;
}

// Odd polynomial in x, fitted for angles up to pi/2: there s is 2.4674, the bracket 0.6366 and the
// product 1.0000. Larger angles have to be reduced by the caller.
float Math::FastSin0(float x) {
    const float s = x * x;
    return x * (1.0f + s * (-0.16605f + 0.00761f * s));
}

float Math::FastSin1(float x) {
    const float s = x * x;
    return x * (1.0f + s * (-0.16666667f + s * (0.008333332f + s * (-0.000198409f + s * (2.7526e-6f - 2.39e-8f * s)))));
}

float Math::FastCos0(float x) {
    const float s = x * x;
    return 1.0f + s * (-0.4967f + 0.03705f * s);
}

float Math::FastCos1(float x) {
    const float s = x * x;
    return 1.0f + s * (-0.5f + s * (0.04166664f + s * (-0.0013888397f + s * (2.47609e-5f - 2.605e-7f * s))));
}

float Math::FastTan0(float x) {
    const float s = x * x;
    return x * (1.0f + s * (0.31755f + 0.2033f * s));
}

float Math::FastTan1(float x) {
    const float s = x * x;
    return x * (1.0f +
                s * (0.3333314f +
                     s * (0.1333924f + s * (0.05337406f + s * (0.02456509f + s * (0.002900525f + 0.009516809f * s))))));
}

float Math::FastInvSin(float x) {
    // The root carries the steep end at x = 1, where the result is exactly HALF_PI. The fit holds
    // from 0 to 1; above 1 the root is NaN.
    return HALF_PI - Sqrt(1.0f - x) * (1.5707288f + x * (-0.2121144f + x * (0.074261f - 0.0187293f * x)));
}

float Math::FastInvCos(float x) {
    return Sqrt(1.0f - x) * (1.5707288f + x * (-0.2121144f + x * (0.074261f - 0.0187293f * x)));
}

float Math::FastInvTan0(float x) {
    const float s = x * x;
    return x * (0.999866f + s * (-0.3302995f + s * (0.180141f + s * (-0.085133f + 0.0208351f * s))));
}

float Math::FastInvTan1(float x) {
    const float s = x * x;
    return x *
           (1.0f +
            s * (-0.33333147f +
                 s * (0.19993551f +
                      s * (-0.142089f +
                           s * (0.10656264f +
                                s * (-0.07528964f + s * (0.042909615f + s * (-0.016165737f + 0.0028662258f * s))))))));
}

float Math::FastInvSqrt(float x) {
    // Shifting the bit pattern halves the exponent and the subtraction negates it, a first guess
    // for positive x that one Newton step refines. For x = 1 the guess is 0.9662 and the result
    // 0.9983.
    const int32_t i = std::bit_cast<int32_t>(x);
    const float y = std::bit_cast<float>(static_cast<int32_t>(0x5F3759DF - (i >> 1)));
    return y * (1.5f - 0.5f * x * y * y);
}

float Math::LogGamma(float x) {
    static const float kCoeff[6] = {76.18009f, -86.50532f, 24.0141f, -1.2317395f, 0.00120858f, -5.36382e-6f};
    // Lanczos approximation for x > 0; at x = 0 the first divisor would be 0. For x = 1, t becomes
    // 4.6476 and so does the logarithm, which gives about 0, as Gamma(1) = 1 requires.
    float y = x - 1.0f;
    float t = y + 5.5f;
    t -= (y + 0.5f) * Log(t);
    float sum = 1.0f;
    for (float c : kCoeff) {
        y += 1.0f;
        sum += c / y;
    }
    return -t + Log(2.5066283f * sum);
}

float Math::Gamma(float x) { return Exp(LogGamma(x)); }

// Power series of the normalised lower function. For a = 1, x = 0.5 the terms 1, 0.25, 0.0417 and
// so on add up to 1.2974, scaled to 0.3935 = 1 - exp(-0.5). A negative x or 100 terms without
// convergence gives MAX_REAL.
float Math::IncompleteGammaS(float a, float x) {
    if (x > 0.0f) {
        float sum = 1.0f / a;
        float term = sum;
        float ap = a;
        for (int i = 0; i < 100; ++i) {
            ap += 1.0f;
            term *= x / ap;
            sum += term;
            if (FAbs(term) < FAbs(sum) * 3e-7f) return sum * Exp(a * Log(x) - x - LogGamma(a));
        }
    }
    return x == 0.0f ? 0.0f : MAX_REAL;
}

// Continued fraction for the complement, with numerators b and denominators a built by recurrence;
// fac rescales both so that they do not overflow. For a = 1, x = 2, g is 0.5 in the first two
// passes, which ends the loop with exp(-2) = 0.1353.
float Math::IncompleteGammaCF(float a, float x) {
    float a0 = 1.0f, a1 = x, b0 = 0.0f, b1 = 1.0f, fac = 1.0f, previous = 0.0f;
    for (int n = 1; n <= 100; ++n) {
        const float fn = static_cast<float>(n);
        a0 = (a1 + a0 * (fn - a)) * fac;
        b0 = (b1 + b0 * (fn - a)) * fac;
        a1 = x * a0 + fn * fac * a1;
        b1 = x * b0 + fn * fac * b1;
        if (a1 != 0.0f) {
            fac = 1.0f / a1;
            const float g = b1 * fac;
            if (FAbs((g - previous) / g) < 3e-7f) return g * Exp(a * Log(x) - x - LogGamma(a));
            previous = g;
        }
    }
    return MAX_REAL;
}

float Math::IncompleteGamma(float a, float x) {
    // The series converges fast below a + 1, the fraction above it. A fraction that does not
    // converge comes out as 1 - MAX_REAL, a huge negative value.
    if (x < 1.0f + a) return IncompleteGammaS(a, x);
    return 1.0f - IncompleteGammaCF(a, x);
}

float Math::Erfc(float x) {
    static const float kCoeff[10] = {-1.26551223f, 1.00002368f,  0.37409196f, 0.09678418f,  -0.18628806f,
                                     0.27886807f,  -1.13520398f, 1.48851587f, -0.82215223f, 0.17087277f};
    // Fitted for |x| and mirrored by erfc(-x) = 2 - erfc(x). At x = 0, t is 1 and the coefficients
    // add up to about 0, so the result is 1.
    const float z = FAbs(x);
    const float t = 1.0f / (1.0f + 0.5f * z);
    const float ans = t * Exp(-z * z + polynomial(kCoeff, t));
    return x >= 0.0f ? ans : 2.0f - ans;
}

float Math::Erf(float x) { return 1.0f - Erfc(x); }

float Math::ModBessel0(float x) {
    static const float kSmall[7] = {1.0f, 3.5156229f, 3.0899424f, 1.2067492f, 0.2659732f, 0.0360768f, 0.0045813f};
    static const float kLarge[9] = {0.39894228f,  0.01328592f, 0.00225319f,  -0.00157565f, 0.00916281f,
                                    -0.02057706f, 0.02635537f, -0.01647633f, 0.00392377f};
    const float ax = FAbs(x);
    // Two fits meet at 3.75: one in (x/3.75)², the other in 3.75/|x| as a factor on the growth
    // exp(|x|)/sqrt(|x|).
    if (ax <= 3.75f) {
        const float t = x / 3.75f;
        return polynomial(kSmall, t * t);
    }
    return polynomial(kLarge, 3.75f / ax) * Exp(ax) / Sqrt(ax);
}

float Math::ModBessel1(float x) {
    static const float kSmall[7] = {0.5f, 0.87890594f, 0.51498869f, 0.15084934f, 0.02658733f, 0.00301532f, 0.00032411f};
    static const float kLarge[9] = {0.39894228f, -0.03988024f, -0.00362018f, 0.00163801f, -0.01031555f,
                                    0.02282967f, -0.02895312f, 0.01787654f,  -0.00420059f};
    if (x == 0.0f || std::isnan(x)) return 0.0f;
    const float ax = FAbs(x);
    float result;
    if (ax <= 3.75f) {
        const float t = x / 3.75f;
        result = polynomial(kSmall, t * t) * ax;
    } else {
        result = polynomial(kLarge, 3.75f / ax) * Exp(ax) / Sqrt(ax);
    }
    // The value was computed for |x|; the function is odd, so the sign goes back on last.
    return x < 0.0f ? -result : result;
}

}  // namespace Orrin::Core::Wml
