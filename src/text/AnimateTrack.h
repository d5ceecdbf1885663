#pragma once
// A property animation of one baked track whose current value is the track's value: numbers
// (rotation, opacity) or [x, y] pairs (anchor, position, scale, line spacing).
//
// Threading: no locks; prepared and read on the thread that draws the text.

#include <rapidjson/document.h>

#include "foundation/math/Vec2.h"
#include "text/BaseAnimation.h"

namespace Orrin::Core {

template <typename T>
class AnimateTrack : public BaseAnimation {
public:
    void prepareForFrame(int64_t frame) override {
        if (mAnimated) take(mValue, mTrack.at(frame));
    }
    void prepareForFloatFrame(double frame) override {
        if (!mAnimated) return;
        take(mValue, mTrack.sample(frame, [](const T& a, const T& b, double f) { return lerp(a, b, f); }));
    }
    // The current value; clears the change flag.
    T readValue() {
        mChanged = false;
        return mValue;
    }

protected:
    // Reads the track object; every number is divided by divisor (100 for percentages). initial
    // is the value while the track holds nothing.
    AnimateTrack(AnimationType type, const rapidjson::Value& obj, float divisor, const T& initial)
        : BaseAnimation(type), mValue(initial) {
        read(obj, mTrack, divisor);
        if (mTrack.empty()) return;
        mValue = mTrack.first();
        mAnimated = mTrack.varies();
    }

private:
    static void read(const rapidjson::Value& obj, BakedTrack<float>& track, float divisor) {
        readNumberTrack(obj, track, divisor);
    }
    static void read(const rapidjson::Value& obj, BakedTrack<Vec2>& track, float divisor) {
        readPairTrack(obj, track, divisor);
    }
    static float lerp(float a, float b, double f) { return lerpNumber(a, b, f); }
    static Vec2 lerp(const Vec2& a, const Vec2& b, double f) { return lerpVec2(a, b, f); }

    BakedTrack<T> mTrack;
    T mValue;
};

}  // namespace Orrin::Core
