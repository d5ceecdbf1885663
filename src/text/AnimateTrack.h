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
        if (m_animated) take(m_value, m_track.at(frame));
    }
    void prepareForFloatFrame(double frame) override {
        if (!m_animated) return;
        take(m_value, m_track.sample(frame, [](const T& a, const T& b, double f) { return lerp(a, b, f); }));
    }
    // The current value; clears the change flag.
    T readValue() {
        m_changed = false;
        return m_value;
    }

protected:
    // Reads the track object; every number is divided by divisor (100 for percentages). initial
    // is the value while the track holds nothing.
    AnimateTrack(AnimationType type, const rapidjson::Value& obj, float divisor, const T& initial)
        : BaseAnimation(type), m_value(initial) {
        read(obj, m_track, divisor);
        if (m_track.empty()) return;
        m_value = m_track.first();
        m_animated = m_track.varies();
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

    BakedTrack<T> m_track;
    T m_value;
};

}  // namespace Orrin::Core
