/*
 * Loads a text animation preset and turns a time on the owner's timeline into a frame of that
 * preset for its animators. prepareForTime tests the window first, then applies start, speed and
 * loop or clamp, and multiplies by the preset's frame rate. changed() depends on the visibility
 * left by the last prepare call, so a prepare has to come before it.
 */
#include "text/TextAnimatorGroup.h"

#include <rapidjson/pointer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/FileManager.h"
#include "foundation/WyTime.h"
#include "template/JsonUtil.h"
#include "text/TextJsonFile.h"

namespace Orrin::Core {

TextAnimatorGroup::TextAnimatorGroup(const std::string& path) {
    rapidjson::Document doc;
    if (readTextJsonFile(path, doc)) mValid = loadFromJson(doc);
}

TextAnimatorGroup::TextAnimatorGroup(const rapidjson::Value& preset) { mValid = loadFromJson(preset); }

// Copying the list copies shared pointers, so preparing one group also moves the animators of its
// copies. The timing is separate in each.
TextAnimatorGroup::TextAnimatorGroup(const TextAnimatorGroup& other)
    : mValid(other.mValid),
      mVisible(false),
      mDescription(other.mDescription),
      mTextSize(other.mTextSize),
      mFrames(other.mFrames),
      mPresetDuration(other.mPresetDuration),
      mFrameRate(other.mFrameRate),
      mAnimators(other.mAnimators),
      mStartTime(other.mStartTime),
      mDuration(other.mDuration),
      mSpeed(other.mSpeed),
      mLoop(other.mLoop) {}

bool TextAnimatorGroup::loadFromJson(const rapidjson::Value& preset) {
    if (!preset.IsObject()) return false;
    const rapidjson::Value* v = rapidjson::Pointer("/description").Get(preset);
    if (v && v->IsString()) mDescription.assign(v->GetString(), v->GetStringLength());
    v = rapidjson::Pointer("/fps").Get(preset);
    // Read before the duration, which needs the rate: 60 frames at 30 fps make 2.0 seconds.
    if (v && JsonUtil::isIntOrFraction(*v)) mFrameRate = v->IsInt() ? v->GetInt() : v->GetDouble();
    v = rapidjson::Pointer("/duration").Get(preset);
    if (v && JsonUtil::isInt(*v)) {
        mFrames = JsonUtil::intOrZero(*v);
        if (mFrameRate > 0.0) mPresetDuration = static_cast<double>(mFrames) / mFrameRate;
    }
    v = rapidjson::Pointer("/text_property/size").Get(preset);
    if (v && JsonUtil::isInt(*v)) mTextSize = JsonUtil::intOrZero(*v);

    v = rapidjson::Pointer("/animator").Get(preset);
    // What was read above stays in place even when this returns false.
    if (!v || !v->IsArray() || v->Empty()) return false;
    mAnimators.reserve(mAnimators.size() + v->Size());
    // An element that is not an object still adds an animator, one without animations.
    for (const auto& animator : v->GetArray()) mAnimators.push_back(std::make_shared<TextAnimator>(animator));
    return true;
}

uint32_t TextAnimatorGroup::generateAnimationTypes() const {
    uint32_t types = 0;
    for (const auto& animator : mAnimators) {
        for (const auto& [type, animation] : animator->animations()) {
            // The types are single bits, so OR gathers them and repeats change nothing.
            if (type >= BaseAnimation::AnimationAnchor && type <= BaseAnimation::AnimationLineSpacing) types |= type;
        }
    }
    return types;
}

float TextAnimatorGroup::sizeRatio(float fontSize) const {
    if (mTextSize <= 0) return 1.0f;
    return fontSize / static_cast<float>(mTextSize);
}

bool TextAnimatorGroup::isVisibleAtTime(double seconds) const {
    // The end is exclusive, so with a duration of 0 the group is never visible.
    return !mAnimators.empty() && mStartTime <= seconds && seconds < mStartTime + mDuration;
}

void TextAnimatorGroup::prepareForTime(double seconds) {
    mVisible = isVisibleAtTime(seconds);
    if (!mVisible) return;
    // With start 2, speed 2 and a looping preset of 2 s at 30 fps, second 3.5 gives local 3.0,
    // wrapped to 1.0, which is frame 30.
    double local = (seconds - mStartTime) * static_cast<double>(mSpeed);
    if (mLoop) {
        // A preset without a length (no frame rate or no frame count) stays at its first frame.
        local = mPresetDuration > 0.0 ? std::fmod(local, mPresetDuration) : 0.0;
    } else {
        // Past its length a preset that does not loop holds its end position.
        local = std::min(local, mPresetDuration);
    }
    const double presetFrame = local * mFrameRate;
    for (auto& animator : mAnimators) animator->prepareForFloatFrame(presetFrame);
}

void TextAnimatorGroup::prepareForFrame(int64_t frame) {
    mVisible = true;
    for (auto& animator : mAnimators) animator->prepareForFrame(frame);
}

bool TextAnimatorGroup::changed() const {
    if (!mVisible) return false;
    return std::any_of(mAnimators.begin(), mAnimators.end(), [](const auto& a) { return a->changed(); });
}

void TextAnimatorGroup::setFpsAndDuration(double fps, double seconds) {
    mFrameRate = fps;
    mPresetDuration = seconds;
    mDuration = seconds;
    mSpeed = 1.0f;
    mFrames = WySeconds2Frames(seconds, fps, true);
}

void TextAnimatorGroup::resetUserData() {
    mStartTime = 0.0;
    mDuration = 0.0;
    mSpeed = 1.0f;
}

}  // namespace Orrin::Core
