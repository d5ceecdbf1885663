/*
 * Checks the audio sinks from the sample helpers up to the choice of device. Two tests feed fixed
 * values to the stereo interleaving and to the 16-bit conversion. The others run sinks: the null
 * one must call back for sound no faster than real time until it is stopped, and the default one
 * must match what the machine offers.
 */
#include "platform/AudioSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>

#include "foundation/ThreadTestUtil.h"
#include "platform/AlsaAudioSink.h"
#include "platform/NullAudioSink.h"
#include "platform/WavFileAudioSink.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

TEST(AudioSinkTest, InterleaveTakesLeftAndRightInTurn) {
    // Counts around the four-frame step: empty, a tail only, whole steps, steps plus a tail.
    for (uint32_t frames : {0u, 1u, 3u, 4u, 8u, 11u}) {
        // Two extra floats hold -9 as a marker, a value that neither channel produces, so a write
        // past the end shows.
        std::vector<float> left(frames), right(frames), out(frames * 2 + 2, -9.0f);
        for (uint32_t i = 0; i < frames; ++i) {
            left[i] = float(i);
            // The half keeps every right value different from every left one, even at frame 0, so
            // swapped channels cannot pass.
            right[i] = -float(i) - 0.5f;
        }
        // The last argument counts output samples, not frames: 11 frames are passed as 22.
        InterleaveFloatChannel2(left.data(), right.data(), out.data(), frames * 2);
        for (uint32_t i = 0; i < frames; ++i) {
            EXPECT_EQ(out[2 * i], left[i]);
            EXPECT_EQ(out[2 * i + 1], right[i]);
        }
        EXPECT_EQ(out[frames * 2], -9.0f);  // nothing written past the count
    }
}

TEST(AudioSinkTest, WavSampleConversionClampsAndRounds) {
    // The scale is 32767 on both sides, so -1 gives -32767 and not -32768. 0.5 * 32767 = 16383.5
    // rounds to 16384, 0.49 of a step rounds to 0, and NaN becomes silence.
    struct Case {
        float in;
        int16_t out;
    } cases[] = {{0.0f, 0},       {1.0f, 32767}, {-1.0f, -32767},           {2.0f, 32767},
                 {-3.0f, -32767}, {0.5f, 16384}, {1.0f / 32767 * 0.49f, 0}, {NAN, 0}};
    for (const Case& c : cases) EXPECT_EQ(WavFileAudioSink::toInt16(c.in), c.out) << c.in;
}

TEST(AudioSinkTest, NullSinkPullsInRealTime) {
    NullAudioSink sink;
    ASSERT_TRUE(sink.open());
    std::atomic<uint64_t> pulled{0};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(sink.start([&](float* out, uint32_t frames, uint32_t channels) {
        EXPECT_EQ(channels, 2u);
        out[0] = 1.0f;
        pulled += frames;
    }));
    // 11,025 frames are a quarter of a second of sound: they cannot have gone out sooner.
    kytest::waitUntil([&] { return sink.framesRendered() >= 11025; }, "a quarter second pulled");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(sink.stop());
    const uint64_t afterStop = pulled.load();
    // The frames counted may run ahead of the clock by one slice, and 2 ms more are allowed for
    // timing.
    EXPECT_GE(seconds, (double(sink.framesRendered()) - AudioSink::kSliceFrames) / 44100.0 - 0.002);
    EXPECT_FALSE(sink.isRunning());
    EXPECT_EQ(pulled.load(), afterStop);  // no callback after stop returned
    EXPECT_STREQ(sink.kind(), "null");
}

TEST(AudioSinkTest, DefaultSinkIsAlsaOnlyWithADevice) {
    std::unique_ptr<AudioSink> sink = createDefaultAudioSink();
    ASSERT_TRUE(sink);
    // The expected kind comes from the same device check, so the test holds on machines with and
    // without sound hardware.
    EXPECT_STREQ(sink->kind(), AlsaAudioSink::deviceAvailable() ? "alsa" : "null");
    AlsaAudioSink missing("ky_no_such_device");
    EXPECT_FALSE(missing.open());
    // After the failed open, start must report failure too.
    EXPECT_FALSE(missing.start([](float*, uint32_t, uint32_t) {}));
}
