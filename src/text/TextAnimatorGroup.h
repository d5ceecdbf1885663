#pragma once
// One loaded text animation preset: its animators, its own frame rate, length and reference text
// size, and the timing that places it on an owner's timeline (start, window, loop, speed).
// The preset document is read by JSON pointer:
//   "/description" string, "/fps" number, "/duration" integer frames,
//   "/text_property/size" integer, "/animator" array of animator objects.
// Members of another kind are ignored.
//
// Threading: no locks. The owner prepares a group and reads its animators on one thread (the one
// that draws the text) and must not change it from another at the same time.

#include <rapidjson/document.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "text/TextAnimator.h"

namespace Orrin::Core {

class TextAnimatorGroup {
public:
    using AnimatorList = std::vector<std::shared_ptr<TextAnimator>>;

    // An empty, invalid group.
    TextAnimatorGroup() = default;
    // Reads a preset file; a file that cannot be read or parsed leaves the group invalid.
    explicit TextAnimatorGroup(const std::string& path);
    explicit TextAnimatorGroup(const rapidjson::Value& preset);
    // Shares the animators of other (shared ownership, so the copy may outlive it) and starts not
    // visible.
    TextAnimatorGroup(const TextAnimatorGroup& other);
    TextAnimatorGroup& operator=(const TextAnimatorGroup&) = delete;
    virtual ~TextAnimatorGroup() = default;

    // Reads the preset; false (nothing changed) for a value that is not an object, false for a
    // preset without animators. Animators are appended to those already held.
    virtual bool loadFromJson(const rapidjson::Value& preset);

    bool isValid() const { return mValid; }
    bool isVisible() const { return mVisible; }
    int32_t textSize() const { return mTextSize; }
    const std::string& name() const { return mDescription; }
    int64_t frame() const { return mFrames; }
    float frameRate() const { return static_cast<float>(mFrameRate); }
    double presetDuration() const { return mPresetDuration; }
    // The animators in document order; the group keeps its share of them.
    AnimatorList animations() const { return mAnimators; }
    // The bitwise OR of the animation types (2 .. 2048) that some animator holds.
    uint32_t generateAnimationTypes() const;

    // The factor on the preset's distances for text of fontSize: fontSize / textSize(), or 1 when
    // the preset names no text size.
    float sizeRatio(float fontSize) const;

    // start time <= seconds < start time + duration, with at least one animator.
    bool isVisibleAtTime(double seconds) const;
    // Brings every animator to the preset frame of a time on the owner's timeline; outside the
    // window nothing moves and the group is invisible.
    void prepareForTime(double seconds);
    // Brings every animator to preset frame n, whatever the timing.
    void prepareForFrame(int64_t frame);
    // Visible and some animator changed since its values were last read.
    bool changed() const;

    void setStartTime(double seconds) { mStartTime = seconds; }
    void setDuration(double seconds) { mDuration = seconds; }
    void setLoop(bool loop) { mLoop = loop; }
    void setSpeed(float speed) { mSpeed = speed; }
    // The owner's frame rate and length replace the preset's; the window becomes the length.
    void setFpsAndDuration(double fps, double seconds);
    // Start 0, duration 0, speed 1; loop unchanged.
    void resetUserData();

    double startTime() const { return mStartTime; }
    double duration() const { return mDuration; }
    float speed() const { return mSpeed; }
    bool loop() const { return mLoop; }

private:
    bool mValid = false;
    bool mVisible = false;
    std::string mDescription;
    int32_t mTextSize = 0;
    int64_t mFrames = 0;
    double mPresetDuration = 0.0;
    double mFrameRate = 0.0;
    AnimatorList mAnimators;
    double mStartTime = 0.0;
    double mDuration = 0.0;
    float mSpeed = 1.0f;
    bool mLoop = true;
};

}  // namespace Orrin::Core
