#pragma once
// One animator of a text animation preset: selectors that weight the characters and property
// animations that give the value a weight of 1 applies. The text source reads both directly.
//
// Threading: no locks; prepared and read on the thread that draws the text.

#include <rapidjson/document.h>

#include <map>
#include <memory>

#include "text/BaseAnimation.h"
#include "text/SelectorMixer.h"

namespace Orrin::Core {

class TextAnimator {
public:
    // Iterated in ascending type value.
    using AnimationMap = std::map<BaseAnimation::AnimationType, std::unique_ptr<BaseAnimation>>;

    // Reads an animator object; members of another kind than expected are ignored.
    explicit TextAnimator(const rapidjson::Value& obj);
    TextAnimator(const TextAnimator&) = delete;
    TextAnimator& operator=(const TextAnimator&) = delete;

    // The animations in type order, then the selectors.
    void prepareForFrame(int64_t frame);
    void prepareForFloatFrame(double frame);
    bool changed() const;
    // At least one animation.
    bool isValid() const { return !mAnimations.empty(); }

    SelectorMixer& selectorMixer() { return mSelectorMixer; }
    const SelectorMixer& selectorMixer() const { return mSelectorMixer; }
    const AnimationMap& animations() const { return mAnimations; }
    // The animation of a type, or null.
    BaseAnimation* animation(BaseAnimation::AnimationType type) const;

private:
    SelectorMixer mSelectorMixer;
    AnimationMap mAnimations;
};

}  // namespace Orrin::Core
