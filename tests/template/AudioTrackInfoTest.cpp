/*
 * Checks that AudioTrackInfo can be copied, assigned and moved without losing a value, and how it
 * works out its out point. Each test starts from the same sample, whose numeric fields all differ,
 * so a copy that mixed up two of them would fail in expectNumbers.
 */
#include "template/AudioTrackInfo.h"

#include <gtest/gtest.h>

#include <utility>

using Orrin::Public::AudioTrackInfo;

namespace {

AudioTrackInfo sample() {
    AudioTrackInfo t;
    t.id = "track-1";
    t.path = "/music/a-rather-long-file-name-that-is-not-inlined.mp3";
    t.startTime = 2;
    t.duration = 3;
    t.clipStart = 0.5f;
    t.clipEnd = 4.5f;
    t.loop = true;
    t.volume = 0.8f;
    t.fadeIn = 0.25f;
    t.fadeOut = 0.75f;
    return t;
}

void expectNumbers(const AudioTrackInfo& t) {
    EXPECT_FLOAT_EQ(t.startTime, 2);
    EXPECT_FLOAT_EQ(t.duration, 3);
    EXPECT_FLOAT_EQ(t.clipStart, 0.5f);
    EXPECT_FLOAT_EQ(t.clipEnd, 4.5f);
    EXPECT_TRUE(t.loop);
    EXPECT_FLOAT_EQ(t.volume, 0.8f);
    EXPECT_FLOAT_EQ(t.fadeIn, 0.25f);
    EXPECT_FLOAT_EQ(t.fadeOut, 0.75f);
}

TEST(AudioTrackInfoTest, CopyIsIndependent) {
    AudioTrackInfo source = sample();
    AudioTrackInfo copy(source);
    copy.id = "other";
    copy.path = "/elsewhere.wav";
    EXPECT_EQ(source.id, "track-1");
    EXPECT_EQ(source.path, sample().path);
    expectNumbers(copy);

    AudioTrackInfo assigned;
    assigned = source;
    EXPECT_EQ(assigned.path, source.path);
    expectNumbers(assigned);
}

TEST(AudioTrackInfoTest, MoveTakesStringsAndCopiesNumbers) {
    AudioTrackInfo source = sample();
    AudioTrackInfo moved(std::move(source));
    EXPECT_EQ(moved.id, "track-1");
    EXPECT_EQ(moved.path, sample().path);
    expectNumbers(moved);
    // Reading the moved-from object is fine for its plain numbers; its strings are left unchecked
    // because a moved-from std::string has an unspecified value.
    expectNumbers(source);  // numbers and flag are copied, not reset
}

TEST(AudioTrackInfoTest, OutPoint) {
    AudioTrackInfo t = sample();
    // 5 agrees with startTime 2 plus duration 3.
    EXPECT_FLOAT_EQ(t.outPoint(), 5.0f);
    t.duration = 0;
    // A duration of 0 gives 0 and not the startTime of 2, so callers must treat 0 as a special
    // value.
    EXPECT_FLOAT_EQ(t.outPoint(), 0.0f);  // plays to the end of the file
}

}  // namespace
