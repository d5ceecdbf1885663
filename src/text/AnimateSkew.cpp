#include "text/AnimateSkew.h"

namespace Orrin::Core {

AnimateSkew::AnimateSkew(const rapidjson::Value& skew, const rapidjson::Value* axis) : BaseAnimation(AnimationSkew) {
    m_skew.reset(0, 0.0f);
    m_axis.reset(0, 0.0f);
    readNumberTrack(skew, m_skew);
    if (axis) readNumberTrack(*axis, m_axis);
    if (m_skew.empty()) return;
    m_value.set(m_skew.first(), m_axis.empty() ? 0.0f : m_axis.first());
    m_animated = m_skew.varies() || m_axis.varies();
}

void AnimateSkew::prepareForFrame(int64_t frame) {
    if (!m_animated) return;
    take(m_value, Vec2(m_skew.at(frame), m_axis.empty() ? m_value.y : m_axis.at(frame)));
}

void AnimateSkew::prepareForFloatFrame(double frame) {
    if (!m_animated) return;
    const float axis = m_axis.empty() ? m_value.y : m_axis.sample(frame, lerpNumber);
    take(m_value, Vec2(m_skew.sample(frame, lerpNumber), axis));
}

}  // namespace Orrin::Core
