#include <gtest/gtest.h>

#include <vector>

#include "edit/KyTimeSeekPredictor.h"

using KyEdit::KyTimeSeekPredictor;
using KyEdit::WyAssetTimeSeekPredictMode;

namespace {

struct Step {
    int64_t position;
    WyAssetTimeSeekPredictMode mode;
    int64_t predicted;
};

void run(KyTimeSeekPredictor& predictor, const std::vector<Step>& steps, bool frames) {
    for (const Step& s : steps) {
        WyAssetTimeSeekPredictMode mode = -1;
        int64_t value = -1;
        if (frames) {
            predictor.updateFrame(s.position);
            predictor.predictFrame(&mode, &value);
        } else {
            predictor.update(s.position);
            predictor.predict(&mode, &value);
        }
        EXPECT_EQ(mode, s.mode) << "at " << s.position;
        EXPECT_EQ(value, s.predicted) << "at " << s.position;
    }
}

TEST(KyTimeSeekPredictorTest, FrameDurationAndCounts) {
    struct Case {
        float fps;
        int64_t duration;
    };
    for (const Case c : {Case{30, 33}, Case{25, 40}, Case{60, 17}, Case{24, 42}, Case{0, 0}, Case{-5, 0}}) {
        EXPECT_EQ(KyTimeSeekPredictor::GetFrameDurationFromFrameRate(c.fps), c.duration) << c.fps;
    }
    EXPECT_EQ(KyTimeSeekPredictor::GetFrameCountFromMilliseconds(1000, 30), 30);
    EXPECT_EQ(KyTimeSeekPredictor::GetFrameCountFromMilliseconds(50, 30), 2);  // 1.5 rounds away
    EXPECT_EQ(KyTimeSeekPredictor::GetFrameCountFromMilliseconds(-50, 30), -2);
    KyTimeSeekPredictor p(30, 0, false);
    EXPECT_EQ(p.frameDuration(), 33);
    EXPECT_FALSE(p.realTimeMode());
    p.updateDuration(900);
    EXPECT_EQ(p.duration(), 900u);
}

// Positions in milliseconds at 30 fps: frame duration 33, threshold 495.
TEST(KyTimeSeekPredictorTest, MillisecondRuns) {
    struct Run {
        const char* name;
        std::vector<Step> steps;
    };
    const Run runs[] = {
        {"slow forward", {{10, 0, 43}, {11, 1, 13}, {12, 1, 13}}},
        {"jump", {{0, 0, 33}, {600, 2, 1800}}},
        {"exact forward", {{100, 0, 133}, {133, 0, 166}, {166, 0, 199}}},
        {"exact backward", {{100, 0, 133}, {67, 3, 34}, {34, 3, 34}, {1, 3, -32}, {-32, 3, -65}}},
        {"far backward", {{5000, 0, 5033}, {4000, 5, 2000}}},
        {"near backward", {{5000, 0, 5033}, {4900, 4, 4700}}},
        // Mixed directions predict nothing new and clear the history; the backward steps that
        // follow are judged alone.
        {"reverse",
         {{0, 0, 33}, {33, 0, 66}, {66, 0, 99}, {0, 0, 99}, {-10, 0, 99}, {-20, 4, -40}, {-30, 4, -40}, {-40, 4, -60}}},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.name);
        KyTimeSeekPredictor predictor(30, 0, false);
        run(predictor, r.steps, false);
    }
}

TEST(KyTimeSeekPredictorTest, NothingToPredictAndRepeats) {
    KyTimeSeekPredictor predictor(30, 0, false);
    WyAssetTimeSeekPredictMode mode = -1;
    int64_t value = -1;
    predictor.predict(&mode, &value);
    EXPECT_EQ(mode, KyTimeSeekPredictor::kNoPrediction);
    EXPECT_EQ(value, 0);
    predictor.update(100);
    predictor.update(101);
    predictor.predict(&mode, &value);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(value, 103);
    predictor.predict(&mode, &value);  // no new sample: the same answer
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(value, 103);
}

TEST(KyTimeSeekPredictorTest, HistoryIsBoundedByTheFrameRate) {
    KyTimeSeekPredictor predictor(24.5f, 0, false);
    for (int i = 0; i < 100; ++i) predictor.update(i);
    EXPECT_EQ(predictor.sampleCount(), 26u);  // ceil(24.5) + 1
    predictor.clearSamples(3);
    EXPECT_EQ(predictor.sampleCount(), 3u);
}

// Frames fed as frames: steady playback is the exact one-frame mode and the prediction is the next
// frame (fed as raw positions, frames read as tiny millisecond steps: mode 1, and a first guess 33
// frames ahead).
TEST(KyTimeSeekPredictorTest, FramesAreOneUnit) {
    struct Run {
        const char* name;
        float fps;
        std::vector<Step> steps;
    };
    const Run runs[] = {
        {"playback 30", 30, {{10, 0, 11}, {11, 0, 12}, {12, 0, 13}}},
        {"playback 25", 25, {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 0, 4}}},
        // After the reversal the history restarts; the position without a step is not read as
        // moving forward, so reverse playback stays backward.
        {"reverse playback", 30, {{50, 0, 51}, {49, 3, 48}, {48, 3, 48}, {47, 3, 46}, {46, 3, 45}, {45, 3, 44}}},
        {"scrub forward", 30, {{10, 0, 11}, {13, 1, 19}, {16, 1, 19}}},
        {"repeated frame", 30, {{10, 0, 11}, {11, 0, 12}, {11, 0, 12}, {12, 0, 13}}},
        {"jump", 30, {{0, 0, 1}, {600, 2, 1800}}},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.name);
        KyTimeSeekPredictor predictor(r.fps, 0, false);
        run(predictor, r.steps, true);
    }
}

TEST(KyTimeSeekPredictorTest, VelocityIsTheChangeOfStep) {
    KyTimeSeekPredictor predictor(30, 0, false);
    const auto t0 = KyTimeSeekPredictor::Clock::now();
    predictor.update(0, t0);
    predictor.update(10, t0);
    predictor.update(30, t0);
    WyAssetTimeSeekPredictMode mode = -1;
    int64_t value = -1;
    predictor.predict(&mode, &value);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(value, 30 + 20 + 10);
}

// Real-time mode divides by the elapsed microseconds; two requests stamped alike give no rate
// rather than an infinite one.
TEST(KyTimeSeekPredictorTest, RealTimeVelocityPerMicrosecond) {
    const auto t0 = KyTimeSeekPredictor::Clock::now();
    struct Case {
        int64_t micros;
        int64_t predicted;
    };
    for (const Case c : {Case{10, 30 + 20 + 1}, Case{0, 30 + 20}}) {
        KyTimeSeekPredictor predictor(30, 0, true);
        predictor.update(0, t0);
        predictor.update(10, t0 + std::chrono::microseconds(10));
        predictor.update(30, t0 + std::chrono::microseconds(10 + c.micros));
        WyAssetTimeSeekPredictMode mode = -1;
        int64_t value = -1;
        predictor.predict(&mode, &value);
        EXPECT_EQ(mode, 1);
        EXPECT_EQ(value, c.predicted) << c.micros;
    }
}

}  // namespace
