/*
 * Keeps the tracks, the play head and the play state of one clip. Adding or removing a track
 * recomputes the span, from which the durations follow; each tick asks shouldTick whether to run,
 * wraps the play head into one pass, applies the tracks and advances.
 */
#include "edit/animation/AnimationClip.h"

#include <algorithm>
#include <cmath>

namespace Orrin::Core {

std::unique_ptr<AnimationClip> AnimationClip::create(const std::string& name) {
    return std::make_unique<AnimationClip>(name);
}

AnimationClip::AnimationClip(const std::string& name) : mName(name) {}

AnimationClip::~AnimationClip() = default;

// A repeat count of 0 makes the total 0, which shouldTick reads as no end.
void AnimationClip::updateTotalDuration() { mTotalDuration = mDuration * static_cast<float>(mRepeatCount); }

void AnimationClip::updateSpan() {
    if (mTracks.empty()) return;
    mStartTime = mTracks.front()->getStartTime();
    mEndTime = mStartTime + mTracks.front()->getDuration();
    for (const auto& track : mTracks) {
        mStartTime = std::min(mStartTime, track->getStartTime());
        mEndTime = std::max(mEndTime, track->getStartTime() + track->getDuration());
    }
}

bool AnimationClip::addTrack(AnimationTrack* track) {
    if (track == nullptr || mState == StatePlaying) return false;
    const auto found =
        std::find_if(mTracks.begin(), mTracks.end(), [track](const auto& t) { return t.get() == track; });
    if (found != mTracks.end()) return false;
    // From here the clip owns the track and deletes it with itself.
    mTracks.emplace_back(track);
    updateSpan();
    // Tracks covering 1 to 3 and 2 to 5 give a duration of 4.
    if (!mDurationFixed) mDuration = mEndTime - mStartTime;
    updateTotalDuration();
    return true;
}

bool AnimationClip::removeTrack(AnimationTrack* track, bool deleteTrack) {
    if (track == nullptr || mState == StatePlaying) return false;
    const auto found =
        std::find_if(mTracks.begin(), mTracks.end(), [track](const auto& t) { return t.get() == track; });
    if (found == mTracks.end()) return false;
    // Released first, so that the erase destroys an empty pointer and not the track.
    if (!deleteTrack) found->release();
    mTracks.erase(found);
    updateSpan();
    updateTotalDuration();
    return true;
}

void AnimationClip::setDuration(float seconds) {
    mDurationFixed = true;
    mDuration = seconds;
    updateTotalDuration();
}

void AnimationClip::setRepeatCount(unsigned int count) {
    mRepeatCount = count;
    updateTotalDuration();
}

void AnimationClip::gotoTime(unsigned int time) {
    mElapsedTime = static_cast<float>(time);
    mJumped = true;
}

// The state turns to playing only at the first tick past the delay, so tracks may still be added
// until then.
void AnimationClip::play() {
    mPaused = false;
    mElapsedTime = 0.0f;
    mDelayLeft = mDelayTime;
    mState = StateIdle;
}

// Not a plain query: it uses up a pending jump, counts down the delay and sets the state, so an
// extra call between ticks changes playback.
bool AnimationClip::shouldTick(float /*dt*/) {
    if (mTracks.empty()) return false;
    if (mJumped) {
        mJumped = false;
    } else if (mPaused) {
        return false;
    }
    if (mDelayLeft > 0.0f) {
        mDelayLeft -= 1.0f;
        return false;
    }
    // Forward play ends past the total, backward play below zero.
    if (mElapsedTime >= 0.0f && mTimeScale > 0.0f) {
        mState = (mTotalDuration == 0.0f || mElapsedTime <= mTotalDuration) ? StatePlaying : StateFinished;
    } else if (mTimeScale < 0.0f) {
        mState = (mTotalDuration == 0.0f || mElapsedTime >= 0.0f) ? StatePlaying : StateFinished;
    }
    return mState == StatePlaying;
}

void AnimationClip::tick(float dt) {
    if (!shouldTick(dt)) return;
    // A clip without length has no pass to wrap into (fmod by zero would hand the tracks NaN).
    float t = 0.0f;
    // The second fmod brings a negative play head into range: with duration 2, -0.5 becomes 1.5.
    if (mDuration != 0.0f) t = std::fmod(std::fmod(mElapsedTime, mDuration) + mDuration, mDuration);
    // Exactly at the end the wrap gives 0, which would throw the tracks back to their first pose.
    if (mTotalDuration > 0.0f && mElapsedTime == mTotalDuration) t = mEndTime;
    for (const auto& track : mTracks) track->applyAtTime(t);
    // A jump made while paused shows its frame without moving on.
    if (!mPaused) mElapsedTime += dt * mTimeScale;
}

std::vector<AnimationTrack*> AnimationClip::getTracks() const {
    std::vector<AnimationTrack*> out;
    out.reserve(mTracks.size());
    for (const auto& track : mTracks) out.push_back(track.get());
    return out;
}

}  // namespace Orrin::Core
