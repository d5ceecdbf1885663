/*
 * Turns an amount track and a type track into one spacing vector, which rebuild derives again
 * whenever a prepare step finds the change flag raised.
 */
#include "text/AnimateTracking.h"

#include "template/JsonUtil.h"

namespace Orrin::Core {

AnimateTracking::AnimateTracking(const rapidjson::Value& obj) : BaseAnimation(AnimationTracking) {
    if (const rapidjson::Value* type = JsonUtil::member(obj, "track_type")) readIntTrack(*type, mType);
    if (const rapidjson::Value* amount = JsonUtil::member(obj, "amount")) readIntAsNumberTrack(*amount, mAmount);
    // Types alone do nothing: without amounts the object stays unanimated and rebuild never runs.
    if (mAmount.empty()) return;
    mCurrentAmount = mAmount.first();
    if (!mType.empty()) mCurrentType = mType.first();
    mAnimated = mAmount.varies() || mType.varies();
    rebuild();
}

void AnimateTracking::rebuild() {
    switch (mCurrentType) {
        case TrackingBoth:
            mValue.set(mCurrentAmount * 0.5f, mCurrentAmount * 0.5f);
            break;
        case TrackingHorizontal:
            mValue.set(mCurrentAmount, 0.0f);
            break;
        case TrackingVertical:
            mValue.set(0.0f, mCurrentAmount);
            break;
        default:
            break;
    }
}

void AnimateTracking::prepareForFrame(int64_t frame) {
    if (!mAnimated) return;
    take(mCurrentAmount, mAmount.at(frame));
    if (!mType.empty()) take(mCurrentType, mType.at(frame));
    if (mChanged) rebuild();
}

void AnimateTracking::prepareForFloatFrame(double frame) {
    if (!mAnimated) return;
    take(mCurrentAmount, mAmount.sample(frame, lerpNumber));
    // The amount is interpolated but the type is stepped, because a mix of two types has no
    // meaning: at frame 4.5 the amount lies halfway between its neighbours while the type is still
    // that of frame 4.
    if (!mType.empty()) take(mCurrentType, mType.stepAt(frame));
    if (mChanged) rebuild();
}

}  // namespace Orrin::Core
