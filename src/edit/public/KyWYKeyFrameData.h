#pragma once
// A track's keyframes as the edit API sees them: which property a keyframe animates, which easing
// leads from it to the next keyframe, and the public copy of one keyframe.
//
// Threading: plain values; no synchronisation.

#include "edit/public/KyWYSegmentPath.h"
#include "edit/public/KyWYVariant.h"

namespace KyEdit {

// Opacity and rotation take numbers, position and scale two-vectors.
enum KyWYKeyframeType : int {
    KyWYKeyframeTypeOpacity = 0,
    KyWYKeyframeTypePosition = 1,
    KyWYKeyframeTypeScale = 2,
    KyWYKeyframeTypeRotation = 3,
};

// 0 to 31: the numbered easing curves (0 hold, 1 linear, then quadratic, cubic, quartic, quintic,
// sine, circular, exponential, elastic, back and bounce, each in, out and in-out); 32: a custom
// curve given as a path.
enum KyWYProgressInterpolatorType : int {
    KyWYProgressInterpolatorHold = 0,
    KyWYProgressInterpolatorLinear = 1,
    KyWYProgressInterpolatorQuadraticEaseIn = 2,
    KyWYProgressInterpolatorQuadraticEaseOut = 3,
    KyWYProgressInterpolatorQuadraticEaseInOut = 4,
    KyWYProgressInterpolatorCubicIn = 5,
    KyWYProgressInterpolatorCubicOut = 6,
    KyWYProgressInterpolatorCubicInOut = 7,
    KyWYProgressInterpolatorQuarticIn = 8,
    KyWYProgressInterpolatorQuarticOut = 9,
    KyWYProgressInterpolatorQuarticInOut = 10,
    KyWYProgressInterpolatorQuinticIn = 11,
    KyWYProgressInterpolatorQuinticOut = 12,
    KyWYProgressInterpolatorQuinticInOut = 13,
    KyWYProgressInterpolatorSineIn = 14,
    KyWYProgressInterpolatorSineOut = 15,
    KyWYProgressInterpolatorSineInOut = 16,
    KyWYProgressInterpolatorCircualIn = 17,
    KyWYProgressInterpolatorCircualOut = 18,
    KyWYProgressInterpolatorCircualInOut = 19,
    KyWYProgressInterpolatorExponentialIn = 20,
    KyWYProgressInterpolatorExponentialOut = 21,
    KyWYProgressInterpolatorExponentialInOut = 22,
    KyWYProgressInterpolatorElasticIn = 23,
    KyWYProgressInterpolatorElasticOut = 24,
    KyWYProgressInterpolatorElasticInOut = 25,
    KyWYProgressInterpolatorBackEaseIn = 26,
    KyWYProgressInterpolatorBackEaseOut = 27,
    KyWYProgressInterpolatorBackEaseInOut = 28,
    KyWYProgressInterpolatorBounceIn = 29,
    KyWYProgressInterpolatorBounceOut = 30,
    KyWYProgressInterpolatorBounceInOut = 31,
    KyWYProgressInterpolatorPath = 32,
};

struct KyWYKeyFrameData {
    int interpolatorType = KyWYProgressInterpolatorLinear;
    KyWYVariant value;
    // The custom curve; meaningful for KyWYProgressInterpolatorPath.
    KyWYSegmentPath curve;
};

}  // namespace KyEdit
