#pragma once
// A point in time that knows its frame rate. Seconds are the master value: everything that starts
// from seconds recomputes the frame as floor(seconds * fps + 0.001).
//
// Threading: a plain value type; no synchronisation.

#include <cstdint>

namespace Orrin::Core {

class TimeUnit {
public:
    TimeUnit() = default;
    // Frame given: seconds = frame / fps.
    TimeUnit(int64_t frame, double fps);
    // Seconds given: frame by the frame rule.
    TimeUnit(double seconds, double fps);

    void set(int64_t frame, double fps);
    // Keeps the frame rate; the frame follows the new seconds.
    void setTime(double seconds);

    double fps() const { return mFps; }
    double seconds() const { return mSeconds; }
    // roundUp: ceil(seconds * fps - 0.001), computed without touching the stored frame.
    int64_t frame(bool roundUp = false) const;
    // The frame of the same instant at another rate (floor rule).
    int64_t convertFrameByFps(double fps) const;
    // A time below one frame, or at a zero frame rate, counts as zero.
    bool isZero() const;

    // Seconds are added or subtracted; the result keeps this object's frame rate.
    TimeUnit& operator+=(const TimeUnit& other);
    TimeUnit& operator-=(const TimeUnit& other);
    TimeUnit operator+(const TimeUnit& other) const;
    TimeUnit operator-(const TimeUnit& other) const;

private:
    int64_t mFrame = 0;
    double mFps = 6000.0;
    double mSeconds = 0.0;
};

}  // namespace Orrin::Core
