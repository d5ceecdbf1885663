/*
 * Keeps a frame number, a frame rate and seconds in step: set() derives the seconds from the
 * frame, setTime() the frame from the seconds. The arithmetic works on seconds, so the operands
 * may have different rates.
 */
#include "foundation/TimeUnit.h"

#include "foundation/WyTime.h"

namespace Orrin::Core {

TimeUnit::TimeUnit(int64_t frame, double fps) { set(frame, fps); }

// mFps must be set before setTime() runs, which computes the frame from it.
TimeUnit::TimeUnit(double seconds, double fps) : mFps(fps) { setTime(seconds); }

void TimeUnit::set(int64_t frame, double fps) {
    mFrame = frame;
    mFps = fps;
    mSeconds = WySecondsFromFrames(frame, fps);
}

void TimeUnit::setTime(double seconds) {
    mSeconds = seconds;
    mFrame = WySeconds2Frames(seconds, mFps, false);
}

// At 25 fps, 0.05 s is 1.25 frames: frame 1 as stored, 2 rounded up.
int64_t TimeUnit::frame(bool roundUp) const { return roundUp ? WySeconds2Frames(mSeconds, mFps, true) : mFrame; }

int64_t TimeUnit::convertFrameByFps(double fps) const { return WySeconds2Frames(mSeconds, fps, false); }

bool TimeUnit::isZero() const { return mFrame == 0 || mFps == 0.0; }

TimeUnit& TimeUnit::operator+=(const TimeUnit& other) {
    setTime(mSeconds + other.mSeconds);
    return *this;
}

TimeUnit& TimeUnit::operator-=(const TimeUnit& other) {
    setTime(mSeconds - other.mSeconds);
    return *this;
}

TimeUnit TimeUnit::operator+(const TimeUnit& other) const { return TimeUnit(mSeconds + other.mSeconds, mFps); }

TimeUnit TimeUnit::operator-(const TimeUnit& other) const { return TimeUnit(mSeconds - other.mSeconds, mFps); }

}  // namespace Orrin::Core
