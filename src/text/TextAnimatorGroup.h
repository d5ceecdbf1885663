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

    bool isValid() const { return m_valid; }
    bool isVisible() const { return m_visible; }
    int32_t textSize() const { return m_textSize; }
    const std::string& name() const { return m_description; }
    int64_t frame() const { return m_frames; }
    float frameRate() const { return static_cast<float>(m_frameRate); }
    double presetDuration() const { return m_presetDuration; }
    // The animators in document order; the group keeps its share of them.
    AnimatorList animations() const { return m_animators; }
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

    void setStartTime(double seconds) { m_startTime = seconds; }
    void setDuration(double seconds) { m_duration = seconds; }
    void setLoop(bool loop) { m_loop = loop; }
    void setSpeed(float speed) { m_speed = speed; }
    // The owner's frame rate and length replace the preset's; the window becomes the length.
    void setFpsAndDuration(double fps, double seconds);
    // Start 0, duration 0, speed 1; loop unchanged.
    void resetUserData();

    double startTime() const { return m_startTime; }
    double duration() const { return m_duration; }
    float speed() const { return m_speed; }
    bool loop() const { return m_loop; }

private:
    bool m_valid = false;
    bool m_visible = false;
    std::string m_description;
    int32_t m_textSize = 0;
    int64_t m_frames = 0;
    double m_presetDuration = 0.0;
    double m_frameRate = 0.0;
    AnimatorList m_animators;
    double m_startTime = 0.0;
    double m_duration = 0.0;
    float m_speed = 1.0f;
    bool m_loop = true;
};

}  // namespace Orrin::Core
