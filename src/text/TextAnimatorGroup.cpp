#include "text/TextAnimatorGroup.h"

#include <rapidjson/pointer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/FileManager.h"
#include "foundation/WyTime.h"
#include "template/JsonUtil.h"

namespace Orrin::Core {

TextAnimatorGroup::TextAnimatorGroup(const std::string& path) {
    char* data = nullptr;
    size_t size = 0;
    if (!FileManager::readFile(path, data, size)) return;
    rapidjson::Document doc;
    const bool parsed = JsonUtil::parse(doc, data, size);
    std::free(data);
    if (parsed) m_valid = loadFromJson(doc);
}

TextAnimatorGroup::TextAnimatorGroup(const rapidjson::Value& preset) {
    m_valid = loadFromJson(preset);
}

TextAnimatorGroup::TextAnimatorGroup(const TextAnimatorGroup& other)
    : m_valid(other.m_valid),
      m_visible(false),
      m_description(other.m_description),
      m_textSize(other.m_textSize),
      m_frames(other.m_frames),
      m_presetDuration(other.m_presetDuration),
      m_frameRate(other.m_frameRate),
      m_animators(other.m_animators),
      m_startTime(other.m_startTime),
      m_duration(other.m_duration),
      m_speed(other.m_speed),
      m_loop(other.m_loop) {}

bool TextAnimatorGroup::loadFromJson(const rapidjson::Value& preset) {
    if (!preset.IsObject()) return false;
    const rapidjson::Value* v = rapidjson::Pointer("/description").Get(preset);
    if (v && v->IsString()) m_description.assign(v->GetString(), v->GetStringLength());
    v = rapidjson::Pointer("/fps").Get(preset);
    if (v && JsonUtil::isIntOrFraction(*v)) m_frameRate = v->IsInt() ? v->GetInt() : v->GetDouble();
    v = rapidjson::Pointer("/duration").Get(preset);
    if (v && JsonUtil::isInt(*v)) {
        m_frames = v->GetInt();
        if (m_frameRate > 0.0) m_presetDuration = static_cast<double>(m_frames) / m_frameRate;
    }
    v = rapidjson::Pointer("/text_property/size").Get(preset);
    if (v && JsonUtil::isInt(*v)) m_textSize = v->GetInt();

    v = rapidjson::Pointer("/animator").Get(preset);
    if (!v || !v->IsArray() || v->Empty()) return false;
    m_animators.reserve(m_animators.size() + v->Size());
    for (const auto& animator : v->GetArray()) m_animators.push_back(std::make_shared<TextAnimator>(animator));
    return true;
}

uint32_t TextAnimatorGroup::generateAnimationTypes() const {
    uint32_t types = 0;
    for (const auto& animator : m_animators) {
        for (const auto& [type, animation] : animator->animations()) {
            if (type >= BaseAnimation::AnimationAnchor && type <= BaseAnimation::AnimationLineSpacing) types |= type;
        }
    }
    return types;
}

float TextAnimatorGroup::sizeRatio(float fontSize) const {
    if (m_textSize <= 0) return 1.0f;
    return fontSize / static_cast<float>(m_textSize);
}

bool TextAnimatorGroup::isVisibleAtTime(double seconds) const {
    return !m_animators.empty() && m_startTime <= seconds && seconds < m_startTime + m_duration;
}

void TextAnimatorGroup::prepareForTime(double seconds) {
    m_visible = isVisibleAtTime(seconds);
    if (!m_visible) return;
    double local = (seconds - m_startTime) * static_cast<double>(m_speed);
    if (m_loop) {
        // A preset without a length (no frame rate or no frame count) stays at its first frame.
        local = m_presetDuration > 0.0 ? std::fmod(local, m_presetDuration) : 0.0;
    } else {
        local = std::min(local, m_presetDuration);
    }
    const double presetFrame = local * m_frameRate;
    for (auto& animator : m_animators) animator->prepareForFloatFrame(presetFrame);
}

void TextAnimatorGroup::prepareForFrame(int64_t frame) {
    m_visible = true;
    for (auto& animator : m_animators) animator->prepareForFrame(frame);
}

bool TextAnimatorGroup::changed() const {
    if (!m_visible) return false;
    return std::any_of(m_animators.begin(), m_animators.end(), [](const auto& a) { return a->changed(); });
}

void TextAnimatorGroup::setFpsAndDuration(double fps, double seconds) {
    m_frameRate = fps;
    m_presetDuration = seconds;
    m_duration = seconds;
    m_speed = 1.0f;
    m_frames = WySeconds2Frames(seconds, fps, true);
}

void TextAnimatorGroup::resetUserData() {
    m_startTime = 0.0;
    m_duration = 0.0;
    m_speed = 1.0f;
}

}  // namespace Orrin::Core
