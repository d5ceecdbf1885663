/*
 * Maps linear progress to eased progress, one formula per curve. In-out curves squeeze the ease-in
 * into the first half and the ease-out into the second, meeting at 0.5. The bounce classes pass
 * their amplitude to free functions that all end in one helper, with ease-in obtained by mirroring
 * ease-out.
 */
#include "edit/animation/EasingInterpolators.h"

#include <cmath>

namespace Orrin::Core {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707963f;
// Equals (11 / 4) squared, so the first parabola reaches 1 at t = 4 / 11, where the helper changes
// branch.
constexpr float kBounceK = 7.5625f;

float pow2(float x) { return std::pow(2.0f, x); }
// The back curves' core: f^3 - f sin(f pi).
float backCore(float f) { return f * f * f - f * std::sin(f * kPi); }

}  // namespace

// Stays at the start value until progress is complete, then jumps.
float HoldInterpolator::interpolate(float p) { return p < 1.0f ? 0.0f : 1.0f; }

float QuadraticEaseInInterpolator::interpolate(float p) { return p * p; }
float QuadraticEaseOutInterpolator::interpolate(float p) { return -(p * (p - 2.0f)); }
float QuadraticEaseInOutInterpolator::interpolate(float p) {
    // Both halves give 0.5 at p = 0.5.
    return p < 0.5f ? 2.0f * p * p : (-2.0f * p * p) + (4.0f * p) - 1.0f;
}

float CubicInInterpolator::interpolate(float p) { return p * p * p; }
float CubicOutInterpolator::interpolate(float p) {
    const float f = p - 1.0f;
    return f * f * f + 1.0f;
}
float CubicInOutInterpolator::interpolate(float p) {
    if (p < 0.5f) return 4.0f * p * p * p;
    const float f = 2.0f * p - 2.0f;
    return 0.5f * f * f * f + 1.0f;
}

float QuarticInInterpolator::interpolate(float p) { return p * p * p * p; }
float QuarticOutInterpolator::interpolate(float p) {
    const float f = p - 1.0f;
    // The factor 1 - p is -f, which supplies the minus sign an even power needs: p = 0.5 gives 1 -
    // 0.0625 = 0.9375.
    return f * f * f * (1.0f - p) + 1.0f;
}
float QuarticInOutInterpolator::interpolate(float p) {
    if (p < 0.5f) return 8.0f * p * p * p * p;
    const float f = p - 1.0f;
    return -8.0f * f * f * f * f + 1.0f;
}

float QuinticInInterpolator::interpolate(float p) { return p * p * p * p * p; }
float QuinticOutInterpolator::interpolate(float p) {
    const float f = p - 1.0f;
    return f * f * f * f * f + 1.0f;
}
float QuinticInOutInterpolator::interpolate(float p) {
    if (p < 0.5f) return 16.0f * p * p * p * p * p;
    const float f = 2.0f * p - 2.0f;
    return 0.5f * f * f * f * f * f + 1.0f;
}

float SineInInterpolator::interpolate(float p) { return std::sin((p - 1.0f) * kHalfPi) + 1.0f; }
float SineOutInterpolator::interpolate(float p) { return std::sin(p * kHalfPi); }
float SineInOutInterpolator::interpolate(float p) { return 0.5f * (1.0f - std::cos(p * kPi)); }

// Needs p within -1 to 1; beyond that the root's argument is negative and the result NaN.
float CircualInInterpolator::interpolate(float p) { return 1.0f - std::sqrt(1.0f - p * p); }
float CircualOutInterpolator::interpolate(float p) { return std::sqrt((2.0f - p) * p); }
float CircualInOutInterpolator::interpolate(float p) {
    if (p < 0.5f) return 0.5f * (1.0f - std::sqrt(1.0f - 4.0f * (p * p)));
    return 0.5f * (std::sqrt(-((2.0f * p) - 3.0f) * ((2.0f * p) - 1.0f)) + 1.0f);
}

// The power alone would start at 2^-10, about 0.001, so 0 is returned as it is.
float ExponentialInInterpolator::interpolate(float p) { return p == 0.0f ? p : pow2(10.0f * (p - 1.0f)); }
// Likewise the formula stops near 0.999 at p = 1, and the exact end is returned instead.
float ExponentialOutInterpolator::interpolate(float p) { return p == 1.0f ? p : 1.0f - pow2(-10.0f * p); }
float ExponentialInOutInterpolator::interpolate(float p) {
    if (p == 0.0f || p == 1.0f) return p;
    if (p < 0.5f) return 0.5f * pow2(20.0f * p - 10.0f);
    return -0.5f * pow2(-20.0f * p + 10.0f) + 1.0f;
}

// 13 quarter turns end on a sine of 1, so the curve lands on 1 while the power damps the early
// swings.
float ElasticInInterpolator::interpolate(float p) { return std::sin(13.0f * kHalfPi * p) * pow2(10.0f * (p - 1.0f)); }
float ElasticOutInterpolator::interpolate(float p) {
    return std::sin(-13.0f * kHalfPi * (p + 1.0f)) * pow2(-10.0f * p) + 1.0f;
}
float ElasticInOutInterpolator::interpolate(float p) {
    if (p < 0.5f) return 0.5f * std::sin(13.0f * kHalfPi * (2.0f * p)) * pow2(10.0f * ((2.0f * p) - 1.0f));
    return 0.5f * (std::sin(-13.0f * kHalfPi * ((2.0f * p - 1.0f) + 1.0f)) * pow2(-10.0f * (2.0f * p - 1.0f)) + 2.0f);
}

// Dips below the start before rising: p = 0.5 gives 0.125 - 0.5 = -0.375.
float BackEaseInInterpolator::interpolate(float p) { return backCore(p); }
// The ease-in turned by half a turn, so it overshoots instead: p = 0.5 gives 1.375.
float BackEaseOutInterpolator::interpolate(float p) { return 1.0f - backCore(1.0f - p); }
float BackEaseInOutInterpolator::interpolate(float p) {
    if (p < 0.5f) return 0.5f * backCore(2.0f * p);
    return 0.5f * (1.0f - backCore(1.0f - (2.0f * p - 1.0f))) + 0.5f;
}

float BounceInInterpolator::interpolate(float p) { return easeInBounce(p, mAmplitude); }
float BounceOutInterpolator::interpolate(float p) { return easeOutBounce(p, mAmplitude); }
float BounceInOutInterpolator::interpolate(float p) { return easeInOutBounce(p, mAmplitude); }

// Here b is the landing value and c scales only the dips after the first landing; c = 0 leaves the
// curve flat at b from there.
float easeOutBounceHelper_(float t, float b, float c) {
    if (t == 1.0f) return b;
    if (t < 0.36363637f) return b * (kBounceK * t * t);
    float u = 0.0f;
    float top = 0.0f;
    if (t < 0.72727275f) {
        // Each u is measured from the middle of its arc, where the dip is deepest; top is the
        // arc's height there for c = 1, and at the arc's edges the bracket in the return vanishes,
        // so the pieces join at b for any c.
        u = t - 0.54545456f;
        top = 0.75f;
    } else if (t < 0.90909094f) {
        u = t - 0.8181818f;
        top = 0.9375f;
    } else {
        u = t - 0.95454544f;
        top = 0.984375f;
    }
    return -c * (1.0f - (kBounceK * u * u + top)) + b;
}

float easeOutBounce(float t, float c) { return easeOutBounceHelper_(t, 1.0f, c); }
// Runs the ease-out backwards and upside down, so t = 0 hits the helper's exact end and gives 0.
float easeInBounce(float t, float c) { return 1.0f - easeOutBounceHelper_(1.0f - t, 1.0f, c); }
float easeInOutBounce(float t, float c) {
    // For example, t = 0.25 gives half of the ease-in at 0.5.
    if (t < 0.5f) return easeInBounce(2.0f * t, c) / 2.0f;
    if (t == 1.0f) return 1.0f;
    return easeOutBounce(2.0f * t - 1.0f, c) / 2.0f + 0.5f;
}

}  // namespace Orrin::Core
