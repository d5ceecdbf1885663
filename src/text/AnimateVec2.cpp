/*
 * Plays one baked track of pairs: a whole frame picks a stored pair, a fractional frame mixes both
 * components by one fraction, and fewer than two pairs ignore frames altogether.
 */
#include "text/AnimateVec2.h"

namespace Orrin::Core {

AnimateVec2::AnimateVec2(AnimationType type, const rapidjson::Value& obj, float divisor, const Vec2& initial)
    : BaseAnimation(type), m_value(initial) {
    readPairTrack(obj, m_track, divisor);
    if (m_track.empty()) return;
    m_changed = true;
    m_value = m_track.first();
    m_animated = m_track.varies();
}

void AnimateVec2::prepareForFrame(int64_t frame) {
    if (m_animated) take(m_value, m_track.at(frame));
}

void AnimateVec2::prepareForFloatFrame(double frame) {
    if (m_animated) take(m_value, m_track.sample(frame, lerpVec2));
}

}  // namespace Orrin::Core
