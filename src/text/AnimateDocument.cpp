/*
 * Switches a text layer's content by frame. The constructor sorts the texts by starting index, and
 * the prepare methods select the one in force; setContent replaces them all with one fixed text.
 */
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
        mTexts.emplace(index, text);  // a repeated index keeps its first text
    }
    if (mTexts.empty()) return;
    mText = mTexts.begin()->second;
    mAnimated = mTexts.size() > 1;
}

void AnimateDocument::prepareForFrame(int64_t frame) {
    if (!mAnimated) return;
    // Clamped because a plain cast could wrap a huge frame to a wrong index.
    const auto n = static_cast<int32_t>(
        std::clamp<int64_t>(frame, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    // Finds the last index not above n: with texts at 0 and 10, frame 9 shows the first. Frames
    // before the first index use the first text.
    auto it = mTexts.upper_bound(n);
    if (it != mTexts.begin()) --it;
    take(mText, it->second);
}

void AnimateDocument::prepareForFloatFrame(double frame) { prepareForFrame(truncateFrame(frame)); }

void AnimateDocument::setContent(const std::string& text) {
    mTexts.clear();
    // Keeps the prepare methods from searching the emptied map.
    mAnimated = false;
    mText = text;
    mChanged = true;
}

}  // namespace Orrin::Core
