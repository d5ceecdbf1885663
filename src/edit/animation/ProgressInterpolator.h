#pragma once
// An easing curve: maps the linear progress between two keyframes to an eased progress. This base
// class is itself the linear curve; the other 31 numbered curves derive from it
// (EasingInterpolators.h). Inputs are not clamped: values outside 0..1 follow the same formulas.
//
// Threading: immutable after construction; interpolate may be called from any thread.

#include <memory>
#include <string>

namespace Orrin::Core {

// The numbered curves, the same numbers as the edit API's interpolator types.
enum ProgressInterpolatorType : int {
    ProgressInterpolatorHold = 0,
    ProgressInterpolatorLinear = 1,
    ProgressInterpolatorQuadraticEaseIn = 2,
    ProgressInterpolatorQuadraticEaseOut = 3,
    ProgressInterpolatorQuadraticEaseInOut = 4,
    ProgressInterpolatorCubicIn = 5,
    ProgressInterpolatorCubicOut = 6,
    ProgressInterpolatorCubicInOut = 7,
    ProgressInterpolatorQuarticIn = 8,
    ProgressInterpolatorQuarticOut = 9,
    ProgressInterpolatorQuarticInOut = 10,
    ProgressInterpolatorQuinticIn = 11,
    ProgressInterpolatorQuinticOut = 12,
    ProgressInterpolatorQuinticInOut = 13,
    ProgressInterpolatorSineIn = 14,
    ProgressInterpolatorSineOut = 15,
    ProgressInterpolatorSineInOut = 16,
    ProgressInterpolatorCircualIn = 17,
    ProgressInterpolatorCircualOut = 18,
    ProgressInterpolatorCircualInOut = 19,
    ProgressInterpolatorExponentialIn = 20,
    ProgressInterpolatorExponentialOut = 21,
    ProgressInterpolatorExponentialInOut = 22,
    ProgressInterpolatorElasticIn = 23,
    ProgressInterpolatorElasticOut = 24,
    ProgressInterpolatorElasticInOut = 25,
    ProgressInterpolatorBackEaseIn = 26,
    ProgressInterpolatorBackEaseOut = 27,
    ProgressInterpolatorBackEaseInOut = 28,
    ProgressInterpolatorBounceIn = 29,
    ProgressInterpolatorBounceOut = 30,
    ProgressInterpolatorBounceInOut = 31,
    ProgressInterpolatorTypeCount = 32,
};

class ProgressInterpolator {
public:
    // The amplitude of the bounce curves that create() makes.
    static constexpr float kBounceAmplitude = 1.70158f;

    ProgressInterpolator() = default;
    virtual ~ProgressInterpolator();
    ProgressInterpolator(const ProgressInterpolator&) = default;
    ProgressInterpolator& operator=(const ProgressInterpolator&) = default;

    virtual float interpolate(float progress) { return progress; }

    // A new curve of the type; null outside 0..31.
    static std::unique_ptr<ProgressInterpolator> create(int type);
    // "Hold", "Linear", "QuadraticEaseIn", ... ("Circual" as the type names spell it); empty
    // outside 0..31.
    static std::string typeName(int type);
};

}  // namespace Orrin::Core
