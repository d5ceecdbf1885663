#pragma once
// A small timeline: tracks that each cover a span of the clip, advanced by ticks. Each tick hands
// every track the play head wrapped into one pass of the clip, then moves the play head by
// dt * timeScale. The clip repeats repeatCount times (0: for ever); a delay after play() counts
// ticks, not seconds. Tracks cannot be added or removed while the clip plays.
//
// Threading: one thread (the one that ticks it).

#include <memory>
#include <string>
#include <vector>

#include "edit/animation/AnimationTrack.h"

namespace Orrin::Core {

class AnimationClip {
public:
    enum State : int {
        StateIdle = 0,
        StatePlaying = 1,
        StateFinished = 2,
    };

    static std::unique_ptr<AnimationClip> create(const std::string& name);
    explicit AnimationClip(const std::string& name);
    ~AnimationClip();
    AnimationClip(const AnimationClip&) = delete;
    AnimationClip& operator=(const AnimationClip&) = delete;

    // Takes ownership; false (the track stays the caller's) for null, a track already in the
    // clip, or while playing.
    bool addTrack(AnimationTrack* track);
    // False for null, a track not in the clip, or while playing. Without deleteTrack the
    // ownership goes back to the caller.
    bool removeTrack(AnimationTrack* track, bool deleteTrack);
    // Fixes the duration: tracks added later no longer change it.
    void setDuration(float seconds);
    void setRepeatCount(unsigned int count);
    void setTimeScale(float scale) { mTimeScale = scale; }
    void setDelayTime(int ticks) { mDelayTime = static_cast<float>(ticks); }
    void setName(const std::string& name) { mName = name; }
    // Moves the play head; the next tick runs even when paused.
    void gotoTime(unsigned int time);
    void play();
    void stop() { mState = StateIdle; }
    void pause() { mPaused = true; }
    void resume() { mPaused = false; }

    bool shouldTick(float dt);
    void tick(float dt);

    std::vector<AnimationTrack*> getTracks() const;
    int getState() const { return mState; }
    float getEndTime() const { return mEndTime; }
    float getElapsedTime() const { return mElapsedTime; }
    float getStartTime() const { return mStartTime; }
    float getDuration() const { return mDuration; }
    float getTotalDuration() const { return mTotalDuration; }
    float getRepeatCount() const { return static_cast<float>(mRepeatCount); }
    const std::string& getName() const { return mName; }

private:
    void updateTotalDuration();
    void updateSpan();

    bool mJumped = false;
    bool mDurationFixed = false;
    float mDuration = 0.0f;
    float mTotalDuration = 0.0f;
    float mStartTime = 0.0f;
    float mEndTime = 0.0f;
    float mElapsedTime = 0.0f;
    float mDelayLeft = 0.0f;
    unsigned int mRepeatCount = 1;
    float mDelayTime = 0.0f;
    float mTimeScale = 1.0f;
    bool mPaused = false;
    int mState = StateIdle;
    std::string mName;
    std::vector<std::unique_ptr<AnimationTrack>> mTracks;
};

}  // namespace Orrin::Core
