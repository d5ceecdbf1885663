/*
 * Turns one JSON animator object into typed animations and a selector mixer, then passes frame
 * preparation and change queries on to both. The constructor walks the object's members once: the
 * "selector" array goes to the mixer, and other keys are looked up in a table that pairs a key
 * with an animation type and a factory. After that the set of animations stays fixed, and a frame
 * has to be prepared before values for it are read.
 */
#include "text/TextAnimator.h"

#include <algorithm>
#include <string>

#include "template/JsonUtil.h"
#include "text/AnimateAnchor.h"
#include "text/AnimateFillColor.h"
#include "text/AnimateLineSpace.h"
#include "text/AnimateOpacity.h"
#include "text/AnimatePosition.h"
#include "text/AnimateRotation.h"
#include "text/AnimateScale.h"
#include "text/AnimateSkew.h"
#include "text/AnimateStrokeColor.h"
#include "text/AnimateTracking.h"

namespace Orrin::Core {

namespace {

// Leaves the animator parameter unnamed because only skew needs it; the signature has to match
// PropertyKey::create.
template <typename T>
std::unique_ptr<BaseAnimation> make(const rapidjson::Value& obj, const rapidjson::Value&) {
    return std::make_unique<T>(obj);
}

// Skew needs a second member of the animator, so it reads "skew_axis" beside its own object and
// passes null when that is absent or not an object. The key has no table entry, so the
// constructor's loop skips it.
std::unique_ptr<BaseAnimation> makeSkew(const rapidjson::Value& obj, const rapidjson::Value& animator) {
    const rapidjson::Value* axis = JsonUtil::member(animator, "skew_axis");
    return std::make_unique<AnimateSkew>(obj, axis && axis->IsObject() ? axis : nullptr);
}

// The animator members that make an animation, each holding an object.
struct PropertyKey {
    const char* key;
    BaseAnimation::AnimationType type;
    std::unique_ptr<BaseAnimation> (*create)(const rapidjson::Value& obj, const rapidjson::Value& animator);
};

// Each type appears once. Two keys with one type would compete for one map slot, and the key met
// first in the document would win.
const PropertyKey kProperties[] = {
    {"anchor", BaseAnimation::AnimationAnchor, make<AnimateAnchor>},
    {"position", BaseAnimation::AnimationPosition, make<AnimatePosition>},
    {"scale", BaseAnimation::AnimationScale, make<AnimateScale>},
    {"skew", BaseAnimation::AnimationSkew, makeSkew},
    {"rotate", BaseAnimation::AnimationRotate, make<AnimateRotation>},
    {"opacity", BaseAnimation::AnimationOpacity, make<AnimateOpacity>},
    {"text_fill", BaseAnimation::AnimationFillColor, make<AnimateFillColor>},
    {"text_stroke", BaseAnimation::AnimationStrokeColor, make<AnimateStrokeColor>},
    {"text_track", BaseAnimation::AnimationTracking, make<AnimateTracking>},
    {"line_spacing", BaseAnimation::AnimationLineSpacing, make<AnimateLineSpace>},
};

const PropertyKey* findProperty(const std::string& key) {
    for (const auto& p : kProperties) {
        if (key == p.key) return &p;
    }
    return nullptr;
}

}  // namespace

TextAnimator::TextAnimator(const rapidjson::Value& obj) {
    if (!obj.IsObject()) return;
    for (const auto& m : obj.GetObject()) {
        const std::string key(m.name.GetString(), m.name.GetStringLength());
        if (key == "selector") {
            if (m.value.IsArray()) mSelectorMixer.loadFromJson(m.value);
            continue;
        }
        const PropertyKey* property = findProperty(key);
        if (!property || !m.value.IsObject()) continue;
        // A key met twice keeps its first animation.
        if (mAnimations.count(property->type)) continue;
        // The whole animator goes along so that makeSkew can reach the axis.
        mAnimations.emplace(property->type, property->create(m.value, obj));
    }
}

BaseAnimation* TextAnimator::animation(BaseAnimation::AnimationType type) const {
    auto it = mAnimations.find(type);
    return it == mAnimations.end() ? nullptr : it->second.get();
}

void TextAnimator::prepareForFrame(int64_t frame) {
    for (auto& [type, animation] : mAnimations) animation->prepareForFrame(frame);
    mSelectorMixer.prepareForFrame(frame);
}

void TextAnimator::prepareForFloatFrame(double frame) {
    for (auto& [type, animation] : mAnimations) animation->prepareForFloatFrame(frame);
    mSelectorMixer.prepareForFloatFrame(frame);
}

bool TextAnimator::changed() const {
    return std::any_of(mAnimations.begin(), mAnimations.end(), [](const auto& a) { return a.second->changed(); }) ||
           mSelectorMixer.changed();
}

}  // namespace Orrin::Core
