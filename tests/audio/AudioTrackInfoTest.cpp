#include <gtest/gtest.h>

#include "audio/AudioTrackInfo.h"

using Orrin::Audio::AudioTrackInfo;

TEST(AudioTrackInfoRecordTest, Validity) {
    struct Case {
        float inPoint, outPoint, startTime, displayTime;
        bool valid;
    } table[] = {
        {-1, -1, 0, 0, true},  // the defaults: whole file at mix time 0
        {2, 2, 0, 0, false},   // out point not after the in point
        {5, 0, 0, 0, true},    // out point 0: the file's end
        {1, 3, 2, 1, false},   // display time before the start time
        {1, 3, -2, -1, true},  // a track that started before the mix did
    };
    for (const Case& c : table) {
        AudioTrackInfo info;
        info.inPoint = c.inPoint;
        info.outPoint = c.outPoint;
        info.startTime = c.startTime;
        info.displayTime = c.displayTime;
        EXPECT_EQ(info.isValid(), c.valid)
            << c.inPoint << " " << c.outPoint << " " << c.startTime << " " << c.displayTime;
    }
    AudioTrackInfo defaults;
    EXPECT_FLOAT_EQ(defaults.gain, 1.0f);
    EXPECT_FLOAT_EQ(defaults.speed, 1.0f);
    EXPECT_FLOAT_EQ(defaults.pitch, 1.0f);
    EXPECT_TRUE(defaults.enabled);
    EXPECT_FALSE(defaults.loop);
    AudioTrackInfo copy = defaults;
    copy.sequence.items.push_back({1.0, "a.wav"});
    EXPECT_TRUE(defaults.sequence.items.empty());
}
