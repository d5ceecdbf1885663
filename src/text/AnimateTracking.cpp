#include "text/AnimateTracking.h"

#include "template/JsonUtil.h"

namespace Orrin::Core {

AnimateTracking::AnimateTracking(const rapidjson::Value& obj) : BaseAnimation(AnimationTracking) {
    if (const rapidjson::Value* type = JsonUtil::member(obj, "track_type")) readIntTrack(*type, m_type);
    if (const rapidjson::Value* amount = JsonUtil::member(obj, "amount")) readIntAsNumberTrack(*amount, m_amount);
    if (m_amount.empty()) return;
    m_currentAmount = m_amount.first();
    if (!m_type.empty()) m_currentType = m_type.first();
    m_animated = m_amount.varies() || m_type.varies();
    rebuild();
}

void AnimateTracking::rebuild() {
    switch (m_currentType) {
    case TrackingBoth:
        m_value.set(m_currentAmount * 0.5f, m_currentAmount * 0.5f);
        break;
    case TrackingHorizontal:
        m_value.set(m_currentAmount, 0.0f);
        break;
    case TrackingVertical:
        m_value.set(0.0f, m_currentAmount);
        break;
    default:
        break;
    }
}

void AnimateTracking::prepareForFrame(int64_t frame) {
    if (!m_animated) return;
    take(m_currentAmount, m_amount.at(frame));
    if (!m_type.empty()) take(m_currentType, m_type.at(frame));
    if (m_changed) rebuild();
}

void AnimateTracking::prepareForFloatFrame(double frame) {
    if (!m_animated) return;
    take(m_currentAmount, m_amount.sample(frame, lerpNumber));
    if (!m_type.empty()) take(m_currentType, m_type.stepAt(frame));
    if (m_changed) rebuild();
}

}  // namespace Orrin::Core
