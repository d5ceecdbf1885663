/*
 * Keeps a short history of requested positions and extrapolates the next one from the steps
 * between them. An update turns a position into a sample, with its step and change of step taken
 * from the sample before it. A prediction judges the history once per new sample, first by exact
 * frame steps and then by direction and size. When neither test decides, the last answer is
 * repeated, so updates and predictions both depend on the remembered mode.
 */
#include "edit/KyTimeSeekPredictor.h"

#include <cmath>
#include <limits>

namespace KyEdit {

namespace {

// Saturating conversion of a finite or infinite double to int64 (NaN gives 0).
int64_t saturate(double v) {
    if (std::isnan(v)) return 0;
    constexpr double kMax = 9.2233720368547748e18;  // 2^63, the first value past int64's range
    // Equality counts as too large because 2^63 itself does not fit in int64, and casting a value
    // outside the range is undefined behaviour.
    if (v >= kMax) return std::numeric_limits<int64_t>::max();
    if (v <= -kMax) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

int64_t roundHalfAway(double v) { return saturate(std::round(v)); }

bool isForward(WyAssetTimeSeekPredictMode mode) { return mode <= KyTimeSeekPredictor::kForwardFar; }

}  // namespace

void KyTimeSeekPredictor::TimeSample::updateVelocity(const TimeSample& previous) {
    step = time - previous.time;
    elapsedMicros = std::chrono::duration_cast<std::chrono::microseconds>(stamp - previous.stamp).count();
    const double change = static_cast<double>(step) - static_cast<double>(previous.step);
    if (owner != nullptr && owner->realTimeMode()) {
        // Two requests within the same microsecond (or a clock that did not advance) give no rate.
        velocity = elapsedMicros > 0 ? change / static_cast<double>(elapsedMicros) : 0.0;
    } else {
        velocity = change;
    }
}

void KyTimeSeekPredictor::TimeSample::predictDefault(int64_t* value) const {
    const int64_t frame = owner != nullptr ? owner->frameDuration() : 0;
    *value = time + (isFirst ? frame : step);
}

void KyTimeSeekPredictor::TimeSample::predict(int64_t* value) const {
    if (isFirst) {
        predictDefault(value);
        return;
    }
    *value = saturate(static_cast<double>(time) + static_cast<double>(step) + velocity);
}

KyTimeSeekPredictor::KyTimeSeekPredictor(float fps, uint64_t duration, bool realTime)
    : mRealTime(realTime), mFps(fps), mDuration(duration), mFrameDuration(GetFrameDurationFromFrameRate(fps)) {}

int64_t KyTimeSeekPredictor::GetFrameDurationFromFrameRate(float fps) {
    // Written as a negated comparison so that NaN also ends here, with 0.
    if (!(fps > 0.0f)) return 0;
    return roundHalfAway(static_cast<double>((1.0f / fps) * 1000.0f));
}

int64_t KyTimeSeekPredictor::GetFrameCountFromMilliseconds(int64_t ms, double fps) {
    return roundHalfAway(static_cast<double>(ms) / 1000.0 * fps);
}

void KyTimeSeekPredictor::clearSamples(unsigned keep) {
    while (mSamples.size() > keep) mSamples.pop_front();
}

void KyTimeSeekPredictor::update(int64_t value) { update(value, Clock::now()); }

void KyTimeSeekPredictor::update(int64_t value, Clock::time_point stamp) {
    const float keep = mFps > 0.0f ? std::ceil(mFps) : 0.0f;
    // Trimming comes before the new sample is added, so at 30 fps the history holds up to 31
    // samples. At a rate that is not positive nothing is kept and no sample gets a step.
    clearSamples(static_cast<unsigned>(std::min(keep, 4294967295.0f)));
    TimeSample sample;
    sample.time = value;
    sample.stamp = stamp;
    sample.owner = this;
    if (mSamples.empty()) {
        // After a reversal has emptied the history the last mode is already set, so this sample is
        // not marked first; its step stays 0, which keeps it from being judged all the same.
        sample.isFirst = mLastMode == kNoPrediction;
    } else {
        sample.updateVelocity(mSamples.back());
    }
    mSamples.push_back(sample);
    mHasNewSample = true;
}

WyAssetTimeSeekPredictMode KyTimeSeekPredictor::classify(int64_t* value, bool* moving) const {
    *moving = false;
    if (mSamples.empty()) return kNoPrediction;
    const TimeSample& newest = mSamples.back();
    // A sample without a step (the first of a history, or a repeated position) tells no direction.
    const auto tellsNothing = [](const TimeSample& s) { return s.isFirst || s.step == 0; };

    bool forward = true;
    bool backward = true;
    int examined = 0;
    // Fewer than four moving samples are enough: at 30 fps a single step of 33 reads as forward by
    // one frame, while a 34 among the last four fails the test.
    for (auto it = mSamples.rbegin(); it != mSamples.rend() && examined < kExactStepSamples; ++it) {
        if (tellsNothing(*it)) continue;
        ++examined;
        forward = forward && it->step == mFrameDuration;
        backward = backward && it->step == -mFrameDuration;
        if (!forward && !backward) break;
    }
    *moving = examined > 0;
    if (examined > 0 && (forward || backward)) {
        *value = newest.time + (forward ? mFrameDuration : -mFrameDuration);
        return forward ? kForwardStep : kBackwardStep;
    }

    // At 30 fps this is 33 * 15 = 495 ms, at 60 fps 17 * 30 = 510 ms.
    const int64_t threshold =
        static_cast<int64_t>(static_cast<double>(mFrameDuration) * (static_cast<double>(mFps) * 0.5));
    bool fwdNear = true, fwdFar = true, backNear = true, backFar = true;
    examined = 0;
    // Unlike the exact test this pass covers the whole history, and one step of another direction
    // or size rules a class out. Positions 0, 100 and 300 at 30 fps give steps of 100 and 200,
    // both near; outside real-time mode the prediction is 300 + 200 + 100 = 600.
    for (auto it = mSamples.rbegin(); it != mSamples.rend(); ++it) {
        if (tellsNothing(*it)) continue;
        ++examined;
        if (it->step > 0) {
            fwdNear = fwdNear && it->step <= threshold;
            fwdFar = fwdFar && it->step > threshold;
            backNear = backFar = false;
        } else {
            backNear = backNear && it->step >= -threshold;
            backFar = backFar && it->step < -threshold;
            fwdNear = fwdFar = false;
        }
        if (!fwdNear && !fwdFar && !backNear && !backFar) break;
    }
    if (examined == 0) return kNoPrediction;
    WyAssetTimeSeekPredictMode mode = kNoPrediction;
    if (fwdNear) {
        mode = kForwardNear;
    } else if (fwdFar) {
        mode = kForwardFar;
    } else if (backNear) {
        mode = kBackwardNear;
    } else if (backFar) {
        mode = kBackwardFar;
    }
    if (mode != kNoPrediction) newest.predict(value);
    return mode;
}

void KyTimeSeekPredictor::predict(WyAssetTimeSeekPredictMode* mode, int64_t* value) {
    WyAssetTimeSeekPredictMode m = kNoPrediction;
    int64_t v = 0;
    if (mHasNewSample) {
        bool moving = false;
        m = classify(&v, &moving);
        // A change of direction (no prediction counts as backward) starts the history afresh. Without
        // a moving sample there is no direction to change: clearing then would drop every new
        // sample after a reversal and hold the old prediction for ever.
        if (moving && isForward(m) != isForward(mLastMode)) clearSamples(0);
        mHasNewSample = false;
    }
    // Falls back to the last answer, then to the newest sample's default: a lone request for 990
    // at 30 fps predicts 1023. kNoPrediction gets out only when there is neither an earlier answer
    // nor a sample.
    if (m == kNoPrediction) {
        if (mLastMode != kNoPrediction) {
            m = mLastMode;
            v = mLastValue;
        } else if (mSamples.empty()) {
            v = 0;
        } else {
            m = kForwardStep;
            mSamples.back().predictDefault(&v);
        }
    }
    mLastMode = m;
    mLastValue = v;
    if (mode != nullptr) *mode = m;
    if (value != nullptr) *value = v;
}

void KyTimeSeekPredictor::updateFrame(int64_t frame) {
    // At 30 fps frame 10 becomes 330 ms, not 333, so consecutive frames differ by exactly the 33
    // the exact test looks for, and the predicted 363 divides back to frame 11. A frame duration
    // of 0 passes frame numbers through unscaled.
    update(mFrameDuration > 0 ? saturate(static_cast<double>(frame) * static_cast<double>(mFrameDuration)) : frame);
}

void KyTimeSeekPredictor::predictFrame(WyAssetTimeSeekPredictMode* mode, int64_t* frame) {
    int64_t ms = 0;
    predict(mode, &ms);
    if (frame != nullptr) {
        *frame = mFrameDuration > 0 ? roundHalfAway(static_cast<double>(ms) / static_cast<double>(mFrameDuration)) : ms;
    }
}

}  // namespace KyEdit
