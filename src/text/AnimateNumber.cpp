/*
 * Plays one baked track of numbers: a whole frame picks a stored value, a fractional frame mixes
 * two neighbours, and a track of one value or none ignores frames altogether.
 */
#include "text/AnimateNumber.h"

namespace Orrin::Core {

AnimateNumber::AnimateNumber(AnimationType type, const rapidjson::Value& obj, float divisor, float initial)
    : BaseAnimation(type), m_value(initial) {
    readNumberTrack(obj, m_track, divisor);
    if (m_track.empty()) return;
    m_changed = true;
    m_value = m_track.first();
    m_animated = m_track.varies();
}

void AnimateNumber::prepareForFrame(int64_t frame) {
    if (m_animated) take(m_value, m_track.at(frame));
}

void AnimateNumber::prepareForFloatFrame(double frame) {
    if (m_animated) take(m_value, m_track.sample(frame, lerpNumber));
}

}  // namespace Orrin::Core
