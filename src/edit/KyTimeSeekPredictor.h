#pragma once
// Watches the positions an edit session asks to draw and guesses the next one, with a mode that
// tells the frame cache in which direction and how far the requests move (the cache picks its
// preload window by it):
//   0 forward by exactly one frame duration per request, 1 forward by steps of at most the
//   threshold (half a second), 2 forward by larger steps, 3, 4, 5 the same backwards,
//   7 no prediction.
// Positions are milliseconds: the frame duration and the threshold are milliseconds. A caller that
// counts frames uses updateFrame and predictFrame, which map frame n to n frame durations and
// back, so steady playback reads as mode 0 and the prediction is the next frame. Samples without a
// step (the first of a history, a repeated position) tell no direction and are not judged.
//
// Threading: no lock; one thread feeds and asks it (the session's frame-setting path).

#include <chrono>
#include <cstdint>
#include <deque>

#include "source/SourceManager.h"

namespace KyEdit {

using Orrin::Core::WyAssetTimeSeekPredictMode;

class KyTimeSeekPredictor {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr WyAssetTimeSeekPredictMode kForwardStep = 0;
    static constexpr WyAssetTimeSeekPredictMode kForwardNear = 1;
    static constexpr WyAssetTimeSeekPredictMode kForwardFar = 2;
    static constexpr WyAssetTimeSeekPredictMode kBackwardStep = 3;
    static constexpr WyAssetTimeSeekPredictMode kBackwardNear = 4;
    static constexpr WyAssetTimeSeekPredictMode kBackwardFar = 5;
    static constexpr WyAssetTimeSeekPredictMode kNoPrediction = 7;
    // Samples examined by the exact-step test.
    static constexpr int kExactStepSamples = 4;

    // One requested position.
    struct TimeSample {
        // Started a fresh history: no step known.
        bool isFirst = false;
        // This position minus the previous one.
        int64_t step = 0;
        int64_t time = 0;
        Clock::time_point stamp;
        int64_t elapsedMicros = 0;
        // Change of step, per microsecond in real-time mode, else per request.
        double velocity = 0.0;
        const KyTimeSeekPredictor* owner = nullptr;

        void updateVelocity(const TimeSample& previous);
        // Position plus the step (one frame duration for a first sample).
        void predictDefault(int64_t* value) const;
        // Position plus the step plus the velocity.
        void predict(int64_t* value) const;
    };

    KyTimeSeekPredictor(float fps, uint64_t duration, bool realTime);

    // Records a requested position (milliseconds).
    void update(int64_t value);
    // The same with the sample's wall-clock stamp given.
    void update(int64_t value, Clock::time_point stamp);
    // The predicted next position (milliseconds) and its mode.
    void predict(WyAssetTimeSeekPredictMode* mode, int64_t* value);
    // Frame forms of update and predict.
    void updateFrame(int64_t frame);
    void predictFrame(WyAssetTimeSeekPredictMode* mode, int64_t* frame);

    void updateDuration(uint64_t duration) { mDuration = duration; }
    uint64_t duration() const { return mDuration; }
    // Drops the oldest samples until at most keep remain.
    void clearSamples(unsigned keep);
    size_t sampleCount() const { return mSamples.size(); }
    bool realTimeMode() const { return mRealTime; }
    int64_t frameDuration() const { return mFrameDuration; }

    // 1000 / fps in single precision, rounded half away from zero (30 -> 33, 60 -> 17); 0 for a
    // rate that is not positive.
    static int64_t GetFrameDurationFromFrameRate(float fps);
    // ms / 1000 * fps, rounded the same way.
    static int64_t GetFrameCountFromMilliseconds(int64_t ms, double fps);

private:
    // The exact-step and range passes over the history; kNoPrediction when neither decides.
    // moving: some sample of the history has a step.
    WyAssetTimeSeekPredictMode classify(int64_t* value, bool* moving) const;

    bool mHasNewSample = true;
    bool mRealTime;
    float mFps;
    uint64_t mDuration;
    int64_t mFrameDuration;
    std::deque<TimeSample> mSamples;
    int64_t mLastValue = 0;
    WyAssetTimeSeekPredictMode mLastMode = kNoPrediction;
};

}  // namespace KyEdit
