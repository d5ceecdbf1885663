#pragma once
// The numbered easing curves other than linear, one small class each, and the bounce functions
// they share. Single-precision arithmetic with pi = 3.1415927. The back curves use the sine form
// p^3 - p sin(p pi); the bounce curves scale their dips by an amplitude (create() passes 1.70158,
// so BounceOut dips to 1 - 0.25 * 1.70158 at 1.5 / 2.75).
//
// Threading: immutable after construction.

#include "edit/animation/ProgressInterpolator.h"

namespace Orrin::Core {

// The curves without state: (type, name); the class is <name>Interpolator, its typeName <name>.
#define KY_EASING_CURVES(X)  \
    X(0, Hold)               \
    X(2, QuadraticEaseIn)    \
    X(3, QuadraticEaseOut)   \
    X(4, QuadraticEaseInOut) \
    X(5, CubicIn)            \
    X(6, CubicOut)           \
    X(7, CubicInOut)         \
    X(8, QuarticIn)          \
    X(9, QuarticOut)         \
    X(10, QuarticInOut)      \
    X(11, QuinticIn)         \
    X(12, QuinticOut)        \
    X(13, QuinticInOut)      \
    X(14, SineIn)            \
    X(15, SineOut)           \
    X(16, SineInOut)         \
    X(17, CircualIn)         \
    X(18, CircualOut)        \
    X(19, CircualInOut)      \
    X(20, ExponentialIn)     \
    X(21, ExponentialOut)    \
    X(22, ExponentialInOut)  \
    X(23, ElasticIn)         \
    X(24, ElasticOut)        \
    X(25, ElasticInOut)      \
    X(26, BackEaseIn)        \
    X(27, BackEaseOut)       \
    X(28, BackEaseInOut)

// The bounce curves, each holding its amplitude.
#define KY_BOUNCE_CURVES(X) \
    X(29, BounceIn)         \
    X(30, BounceOut)        \
    X(31, BounceInOut)

#define KY_DECLARE_EASING_CURVE(type, Name)                        \
    class Name##Interpolator final : public ProgressInterpolator { \
    public:                                                        \
        float interpolate(float p) override;                       \
    };
KY_EASING_CURVES(KY_DECLARE_EASING_CURVE)
#undef KY_DECLARE_EASING_CURVE

#define KY_DECLARE_BOUNCE_CURVE(type, Name)                                     \
    class Name##Interpolator final : public ProgressInterpolator {              \
    public:                                                                     \
        explicit Name##Interpolator(float amplitude) : mAmplitude(amplitude) {} \
        float interpolate(float p) override;                                    \
                                                                                \
    private:                                                                    \
        float mAmplitude;                                                       \
    };
KY_BOUNCE_CURVES(KY_DECLARE_BOUNCE_CURVE)
#undef KY_DECLARE_BOUNCE_CURVE

// b at t = 1; otherwise the four parabolas of the bounce, the dips scaled by c.
float easeOutBounceHelper_(float t, float b, float c);
float easeOutBounce(float t, float c);
float easeInBounce(float t, float c);
float easeInOutBounce(float t, float c);

}  // namespace Orrin::Core
