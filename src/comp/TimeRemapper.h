#pragma once
// Maps a layer's local time to the time of its source that the layer shows: a table of source
// seconds per local frame (the layer key "remap"), a speed curve integrated into such a table,
// or one of three freezes. A remapper of type 0 maps every time to itself.
//
// Threading: the thread that draws (or edits) the layer that owns it.

#include <rapidjson/fwd.h>

#include <cstdint>
#include <vector>

namespace Orrin::Core {

class Path;
class RenderLayer;

class TimeRemapper {
public:
    enum RemapType : int {
        RemapNone = 0,
        RemapSpeedCurve = 1,
        RemapTable = 2,
        FreezeFrame = 3,
        FreezeBeginning = 4,
        FreezeEnd = 5
    };
    // Longest table a speed curve may produce; a curve whose speed falls towards zero would
    // otherwise ask for an unbounded one.
    static constexpr int64_t kMaxTableFrames = int64_t(1) << 22;

    explicit TimeRemapper(double fps);
    // Copies every field and duplicates the speed curve.
    TimeRemapper(const TimeRemapper& other);
    TimeRemapper& operator=(const TimeRemapper& other);
    virtual ~TimeRemapper();

    // Local seconds to source seconds.
    double map2Seconds(double s) const;
    // The source frame (floor rule) at the remapper's rate.
    int64_t map2Frame(double s) const;

    // A table from a remap object {"index": first parent-composition frame, "value": [seconds...]},
    // fitted to layer's visible span when a layer is given.
    void updateAnimationData(const rapidjson::Value& json, RenderLayer* layer);
    void updateAnimationData(const std::vector<double>& values, int64_t start);
    // A table from a speed curve y(x) (x over the curve's bounds = the clip, y = speed) for a clip
    // of duration seconds. A curve without segments changes nothing.
    void updateTimeStretchCurve(Path* curve, double duration);
    // The same with speeds above 1 amplified by ratio, mapped onto [start, start + duration] and
    // capped at limit.
    void updateTimeStretchCurve(Path* curve, double ratio, double duration, double start, double limit);
    // How long a clip of duration seconds plays through the curve.
    static double MapDurationWithStretchCurve(Path* curve, double duration, double fps);
    static double MapDurationWithStretchCurve(Path* curve, double ratio, double duration, double fps);
    // At most n speed samples of the curve at even steps over its bounds.
    static std::vector<float> computeYForPath(Path* curve, int64_t n);

    void freezeFrame(double t);
    void freezeBeginning(double t);
    void freezeEnd(double t);
    // Fits a speed-curve or table remapper to a new clip duration.
    void setDuration(double d);
    // Back to type 0; the frame rate stays.
    void resetRemap();

    int getRemapType() const { return mType; }
    double getFps() const { return mFps; }
    double getDuration() const { return mDuration; }
    Path* getSpeedCurve() const { return mSpeedCurve; }
    int64_t startFrame() const { return mStartFrame; }
    const std::vector<double>& values() const { return mValues; }

private:
    double tableLookup(double s) const;

    int mType = RemapNone;
    double mFreezeTime = 0.0;
    Path* mSpeedCurve = nullptr;
    double mFps = 0.0;
    double mDuration = 0.0;
    int64_t mStartFrame = 0;
    std::vector<double> mValues;
};

}  // namespace Orrin::Core
