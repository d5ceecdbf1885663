#include "foundation/TimeUnit.h"

#include "foundation/WyTime.h"

namespace Orrin::Core {

TimeUnit::TimeUnit(int64_t frame, double fps) {
    set(frame, fps);
}

TimeUnit::TimeUnit(double seconds, double fps) : m_fps(fps) {
    setTime(seconds);
}

void TimeUnit::set(int64_t frame, double fps) {
    m_frame = frame;
    m_fps = fps;
    m_seconds = WySecondsFromFrames(frame, fps);
}

void TimeUnit::setTime(double seconds) {
    m_seconds = seconds;
    m_frame = WySeconds2Frames(seconds, m_fps, false);
}

int64_t TimeUnit::frame(bool roundUp) const {
    return roundUp ? WySeconds2Frames(m_seconds, m_fps, true) : m_frame;
}

int64_t TimeUnit::convertFrameByFps(double fps) const {
    return WySeconds2Frames(m_seconds, fps, false);
}

bool TimeUnit::isZero() const {
    return m_frame == 0 || m_fps == 0.0;
}

TimeUnit& TimeUnit::operator+=(const TimeUnit& other) {
    setTime(m_seconds + other.m_seconds);
    return *this;
}

TimeUnit& TimeUnit::operator-=(const TimeUnit& other) {
    setTime(m_seconds - other.m_seconds);
    return *this;
}

TimeUnit TimeUnit::operator+(const TimeUnit& other) const {
    return TimeUnit(m_seconds + other.m_seconds, m_fps);
}

TimeUnit TimeUnit::operator-(const TimeUnit& other) const {
    return TimeUnit(m_seconds - other.m_seconds, m_fps);
}

}  // namespace Orrin::Core
