#pragma once
// One animated span of an AnimationClip: the subclass applies its animation to its target at the
// clip-local time the clip hands it on each tick. The subclass sets its start and duration.
//
// Threading: driven by the thread that ticks its clip.

#include <string>

namespace Orrin::Core {

class AnimationTrack {
public:
    // target is not owned.
    AnimationTrack(const std::string& name, void* target);
    virtual void applyAtTime(float time) = 0;
    virtual ~AnimationTrack();
    AnimationTrack(const AnimationTrack&) = delete;
    AnimationTrack& operator=(const AnimationTrack&) = delete;

    float getStartTime() const { return mStartTime; }
    float getDuration() const { return mDuration; }
    const std::string& getName() const { return mName; }
    void* getTarget() const { return mTarget; }

protected:
    void* mTarget;
    std::string mName;
    // Seconds the track covers, and its start on the clip.
    float mDuration = 0.0f;
    float mStartTime = 0.0f;
};

}  // namespace Orrin::Core
