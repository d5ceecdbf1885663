/*
 * Samples a skew angle and its axis from two tracks as one pair, so a change of either raises the
 * single change flag.
 */
#include "text/AnimateSkew.h"

namespace Orrin::Core {

AnimateSkew::AnimateSkew(const rapidjson::Value& skew, const rapidjson::Value* axis) : BaseAnimation(AnimationSkew) {
    mSkew.reset(0, 0.0f);
    mAxis.reset(0, 0.0f);
    readNumberTrack(skew, mSkew);
    // Reading empties the track first, so the 0 set above stays only for a null axis.
    if (axis) readNumberTrack(*axis, mAxis);
    if (mSkew.empty()) return;
    mValue.set(mSkew.first(), mAxis.empty() ? 0.0f : mAxis.first());
    mAnimated = mSkew.varies() || mAxis.varies();
}

void AnimateSkew::prepareForFrame(int64_t frame) {
    if (!mAnimated) return;
    take(mValue, Vec2(mSkew.at(frame), mAxis.empty() ? mValue.y : mAxis.at(frame)));
}

void AnimateSkew::prepareForFloatFrame(double frame) {
    if (!mAnimated) return;
    const float axis = mAxis.empty() ? mValue.y : mAxis.sample(frame, lerpNumber);
    take(mValue, Vec2(mSkew.sample(frame, lerpNumber), axis));
}

}  // namespace Orrin::Core
