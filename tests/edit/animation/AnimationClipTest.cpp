/*
 * Drives an AnimationClip with recording tracks and compares the times it hands them with expected
 * lists. Tests add tracks made with new and leave them to the clip, which owns them until
 * removeTrack gives one back. After play, a tick that gets through hands out the current time
 * first and then moves the play head by its delta, so a run begins with 0. The vector is declared
 * before the clip because the tracks keep a plain pointer to it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "edit/animation/AnimationClip.h"

using Orrin::Core::AnimationClip;
using Orrin::Core::AnimationTrack;

namespace {

// Records every time the clip hands it.
class RecordingTrack : public AnimationTrack {
public:
    RecordingTrack(float start, float duration, std::vector<float>* times, int* deleted = nullptr)
        : AnimationTrack("track", nullptr), mTimes(times), mDeleted(deleted) {
        mStartTime = start;
        mDuration = duration;
    }
    ~RecordingTrack() override {
        if (mDeleted != nullptr) ++*mDeleted;
    }
    void applyAtTime(float time) override { mTimes->push_back(time); }

private:
    std::vector<float>* mTimes;
    // Null unless a test counts deletions; otherwise the counter must outlive the track.
    int* mDeleted;
};

TEST(AnimationClipTest, SpanDurationAndRepeats) {
    std::vector<float> times;
    auto clip = AnimationClip::create("clip");
    EXPECT_EQ(clip->getName(), "clip");
    EXPECT_TRUE(clip->addTrack(new RecordingTrack(1, 2, &times)));
    EXPECT_TRUE(clip->addTrack(new RecordingTrack(2, 3, &times)));
    // The spans are 1 to 3 and 2 to 5, so the clip runs from the smallest start to the largest
    // end.
    EXPECT_FLOAT_EQ(clip->getStartTime(), 1);
    EXPECT_FLOAT_EQ(clip->getEndTime(), 5);
    EXPECT_FLOAT_EQ(clip->getDuration(), 4);
    EXPECT_FLOAT_EQ(clip->getTotalDuration(), 4);
    clip->setRepeatCount(2);
    EXPECT_FLOAT_EQ(clip->getTotalDuration(), 8);
    EXPECT_FLOAT_EQ(clip->getRepeatCount(), 2);
    // A count of 0 makes the total 0, which in play means endless repeats and not an empty run.
    clip->setRepeatCount(0);
    EXPECT_FLOAT_EQ(clip->getTotalDuration(), 0);
}

TEST(AnimationClipTest, FixedDurationIgnoresTracks) {
    std::vector<float> times;
    AnimationClip clip("c");
    // Set before the tracks arrive, the duration stays 10 although they reach to 30; the end time
    // still follows them.
    clip.setDuration(10);
    clip.addTrack(new RecordingTrack(1, 2, &times));
    clip.addTrack(new RecordingTrack(0, 30, &times));
    EXPECT_FLOAT_EQ(clip.getDuration(), 10);
    EXPECT_FLOAT_EQ(clip.getEndTime(), 30);
}

TEST(AnimationClipTest, AddAndRemoveRules) {
    std::vector<float> times;
    int deleted = 0;
    AnimationClip clip("c");
    auto* a = new RecordingTrack(0, 2, &times, &deleted);
    auto* b = new RecordingTrack(1, 4, &times, &deleted);
    EXPECT_FALSE(clip.addTrack(nullptr));
    EXPECT_TRUE(clip.addTrack(a));
    EXPECT_FALSE(clip.addTrack(a));
    EXPECT_TRUE(clip.addTrack(b));
    EXPECT_FLOAT_EQ(clip.getEndTime(), 5);

    clip.play();
    clip.tick(0.5f);
    ASSERT_EQ(clip.getState(), AnimationClip::StatePlaying);
    // Lives on the stack because the playing clip must refuse it; a clip that took it would hold a
    // pointer to a local.
    RecordingTrack extra(0, 1, &times);
    EXPECT_FALSE(clip.addTrack(&extra));
    EXPECT_FALSE(clip.removeTrack(a, true));
    EXPECT_EQ(clip.getTracks().size(), 2u);
    clip.stop();

    EXPECT_FALSE(clip.removeTrack(&extra, false));
    EXPECT_TRUE(clip.removeTrack(b, false));  // back to the caller
    EXPECT_EQ(deleted, 0);
    EXPECT_FLOAT_EQ(clip.getEndTime(), 2);
    EXPECT_FLOAT_EQ(clip.getDuration(), 5);  // the duration stays
    delete b;
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(clip.removeTrack(a, true));
    EXPECT_EQ(deleted, 2);
    EXPECT_TRUE(clip.getTracks().empty());
}

TEST(AnimationClipTest, DelayCountsTicks) {
    std::vector<float> times;
    AnimationClip clip("c");
    clip.addTrack(new RecordingTrack(0, 4, &times));
    clip.setDelayTime(2);
    clip.play();
    clip.tick(1);
    clip.tick(1);
    EXPECT_TRUE(times.empty());
    // Two ticks of 1 used up the delay of 2, so the third hands 0.
    clip.tick(1);
    EXPECT_EQ(times, std::vector<float>{0});
}

TEST(AnimationClipTest, PlaysToTheEndThenFinishes) {
    std::vector<float> times;
    AnimationClip clip("c");
    clip.addTrack(new RecordingTrack(1, 4, &times));  // start 1, end 5, duration 4
    clip.play();
    // The fifth tick finds the play head at 4, the total, and hands the end time 5; the sixth
    // finds it at 5 and finishes the clip.
    for (int i = 0; i < 6; ++i) clip.tick(1);
    // 0, 1, 2, 3 wrapped into the pass; exactly the total hands the end time; past it, nothing.
    EXPECT_EQ(times, (std::vector<float>{0, 1, 2, 3, 5}));
    EXPECT_EQ(clip.getState(), AnimationClip::StateFinished);
}

TEST(AnimationClipTest, RepeatsWrapAndReverseRuns) {
    std::vector<float> times;
    AnimationClip clip("c");
    clip.addTrack(new RecordingTrack(0, 2, &times));
    clip.setRepeatCount(0);  // for ever
    clip.play();
    // The play head stands at 0, 0.75, 1.5, 2.25 and 3, and the last two wrap at length 2. These
    // steps are exact in binary, so whole vectors can be compared.
    for (int i = 0; i < 5; ++i) clip.tick(0.75f);
    EXPECT_EQ(times, (std::vector<float>{0, 0.75f, 1.5f, 0.25f, 1.0f}));
    times.clear();
    clip.setTimeScale(-1);
    clip.gotoTime(1);
    // Hands 1, then moves the play head back by 1.5 to the -0.5 that the next tick wraps.
    clip.tick(1.5f);
    clip.tick(1.0f);
    EXPECT_EQ(times, (std::vector<float>{1.0f, 1.5f}));  // -0.5 wraps to 1.5
}

TEST(AnimationClipTest, GotoTimeLetsOneTickThroughAPause) {
    std::vector<float> times;
    AnimationClip clip("c");
    clip.addTrack(new RecordingTrack(0, 4, &times));
    clip.play();
    clip.pause();
    clip.tick(1);
    EXPECT_TRUE(times.empty());
    clip.gotoTime(2);
    clip.tick(1);
    clip.tick(1);
    EXPECT_EQ(times, std::vector<float>{2});
    EXPECT_FLOAT_EQ(clip.getElapsedTime(), 2);  // paused: the play head stays
    clip.resume();
    clip.tick(1);
    EXPECT_FLOAT_EQ(clip.getElapsedTime(), 3);
}

// A clip of zero length hands its tracks time 0, never NaN.
TEST(AnimationClipTest, ZeroLengthClipHandsZero) {
    std::vector<float> times;
    AnimationClip clip("c");
    clip.addTrack(new RecordingTrack(2, 0, &times));
    clip.play();
    clip.tick(1);
    clip.tick(1);
    // Stops here if no times arrived, since the loop below would pass on an empty vector.
    ASSERT_EQ(times.size(), 2u);
    for (float t : times) {
        EXPECT_FALSE(std::isnan(t));
        EXPECT_EQ(t, 0.0f);
    }
}

TEST(AnimationClipTest, NoTracksNoTicks) {
    AnimationClip clip("c");
    clip.play();
    EXPECT_FALSE(clip.shouldTick(1));
    clip.setName("d");
    EXPECT_EQ(clip.getName(), "d");
}

}  // namespace
