#include "text/AnimateDocument.h"

#include <algorithm>
#include <limits>

#include "template/JsonUtil.h"

namespace Orrin::Core {

AnimateDocument::AnimateDocument(const rapidjson::Value& obj) : BaseAnimation(AnimationDocument) {
    const rapidjson::Value* entries = JsonUtil::member(obj, "value");
    if (!entries || !entries->IsArray()) return;
    // An entry lacking an index or a text takes that of the entry before it.
    int index = 0;
    std::string text;
    for (const auto& entry : entries->GetArray()) {
        if (!entry.IsObject()) continue;
        JsonUtil::getInt(entry, "index", index);
        JsonUtil::getString(entry, "value", text);
        m_texts.emplace(index, text);  // a repeated index keeps its first text
    }
    if (m_texts.empty()) return;
    m_text = m_texts.begin()->second;
    m_animated = m_texts.size() > 1;
}

void AnimateDocument::prepareForFrame(int64_t frame) {
    if (!m_animated) return;
    const auto n = static_cast<int32_t>(std::clamp<int64_t>(frame, std::numeric_limits<int32_t>::min(),
                                                            std::numeric_limits<int32_t>::max()));
    auto it = m_texts.upper_bound(n);
    if (it != m_texts.begin()) --it;
    take(m_text, it->second);
}

void AnimateDocument::prepareForFloatFrame(double frame) {
    prepareForFrame(truncateFrame(frame));
}

void AnimateDocument::setContent(const std::string& text) {
    m_texts.clear();
    m_animated = false;
    m_text = text;
    m_changed = true;
}

}  // namespace Orrin::Core
