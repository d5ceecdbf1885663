#pragma once
// The enumerations of the edit effects: the effect kinds, how an effect's time window follows its
// track, how a content of its own length fills the window, and the generic effect kinds.

#include <cstdint>

namespace KyEdit {

enum KyWYEffectType : int32_t {
    KyWYEffectTypeTransition = 0,
    KyWYEffectTypeTextAnimation = 3,
    KyWYEffectTypeFilter = 4,
    KyWYEffectTypeAnimation = 5,
    KyWYEffectTypeVideoEffect = 6,
    KyWYEffectTypeTrackAnimation = 7,
    KyWYEffectTypeGeneric = 8,
};

enum KyWYEffectTimeFollowType : int32_t {
    // Start counted from the track's local time 0.
    KyWYEffectTimeFollowAbsolute = 0,
    // Start counted from the track's visible beginning.
    KyWYEffectTimeFollowBegin = 1,
    // Start counted backwards from the track's visible end.
    KyWYEffectTimeFollowEnd = 2,
    // The whole visible track.
    KyWYEffectTimeFollowWhole = 3,
};

enum KyWYEffectTimeExtendType : int32_t {
    KyWYEffectTimeExtendLoopAtSpeed = 0,
    KyWYEffectTimeExtendLoop = 1,
    KyWYEffectTimeExtendStretch = 2,
    KyWYEffectTimeExtendOnce = 3,
};

enum KyWYGenericEffectType : int32_t {
    KyWYGenericEffectColorAdjustment = 0,
    KyWYGenericEffectChromaKey = 1,
    KyWYGenericEffectGaussianBlur = 2,
    KyWYGenericEffectFaceBeauty = 3,
    KyWYGenericEffectMultipleColorKey = 4,
    KyWYGenericEffectTrackMatte = 5,
    KyWYGenericEffectFastBlur = 6,
};

}  // namespace KyEdit
