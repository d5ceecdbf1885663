/*
 * Tests the playback chain stage by stage: the 16-bit sonic stream, the resampler, the read-ahead
 * buffer and the transport that joins them. A source with a known signal, a ramp or a constant
 * 0.25, sits at the far end, and each getNextAudioBlock call pulls from it through the stages
 * under test. The checks compare output samples, the amount of input pulled and the reported
 * positions. Stages are prepared before their first block, and read-ahead fills only while its
 * TimeSliceThread runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "AudioTestUtil.h"
#include "audio/AudioReader.h"
#include "audio/AudioReaderSource.h"
#include "audio/AudioTransportSource.h"
#include "audio/BufferingAudioSource.h"
#include "audio/ResamplingAudioSource.h"
#include "audio/SonicAudioSource.h"
#include "audio/SonicChannels.h"
#include "audio/TimeSliceThread.h"
#include "support/LogCapture.h"

using namespace Orrin::Audio;

namespace {

// Counts the samples pulled from it; fills with a ramp.
class CountingSource : public AudioSource {
public:
    void prepareToPlay(int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock(const AudioSourceChannelInfo& info) override {
        // Raised before the fill, so the loop subtracts numSamples again to get each sample's
        // index since the start. The ramp therefore runs on across blocks and is the same in every
        // channel.
        pulled += info.numSamples;
        for (int c = 0; c < info.buffer->getNumChannels(); ++c) {
            float* d = info.buffer->getWritePointer(c, info.startSample);
            for (int i = 0; i < info.numSamples; ++i)
                d[i] = 0.001f * static_cast<float>((pulled - info.numSamples + i) % 100);
        }
    }
    int64_t pulled = 0;
};

// A stereo reader of a given length and rate at a constant 0.25.
audiotest::FunctionReader* constantReader(int64_t length, double rate) {
    return new audiotest::FunctionReader(length, rate, 2, [](int64_t, int) { return 0.25f; });
}

}  // namespace

TEST(SonicChannelsTest, SixteenBitConversion) {
    // Input beyond full scale is clamped and does not wrap around: 2.0 stores 32767 and -3.0
    // stores -32768. The two limits differ because a short has one more negative value.
    struct Case {
        float x;
        short stored;
    } table[] = {{1.0f, 32767}, {-1.0f, -32768}, {2.0f, 32767}, {-3.0f, -32768}, {0.0f, 0}, {0.5f, 16384}};
    for (const Case& c : table) EXPECT_EQ(sonicSampleFromFloat(c.x), c.stored) << c.x;

    // Through a stream at speed 1: 32767 reads back as 1.0 on both sides.
    sonicStream stream = sonicCreateStream(44100, 2);
    std::vector<float> left(4096, 1.0f), right(4096, -0.5f);
    ASSERT_EQ(sonicWriteChannelsToStream(stream, left.data(), right.data(), 4096), 1);
    // Writing no samples counts as success.
    EXPECT_EQ(sonicWriteChannelsToStream(stream, left.data(), right.data(), 0), 1);
    // Pushes out what the stream still holds back, so that the read below can get it.
    sonicFlushStream(stream);
    std::vector<float> outL(4096), outR(4096);
    const int got = sonicReadChannelsFromStream(stream, outL.data(), outR.data(), 4096);
    // The stream may return fewer than the 4096 samples written; the checks only need index 500 to
    // be real output.
    ASSERT_GT(got, 1000);
    EXPECT_FLOAT_EQ(outL[500], 1.0f);
    // Half scale is stored as 16384 but read back over 32767, which gives about 0.500015, hence
    // the tolerance.
    EXPECT_NEAR(outR[500], -0.5f, 1e-4);
    sonicDestroyStream(stream);

    sonicStream empty = sonicCreateStream(44100, 2);
    EXPECT_EQ(sonicReadChannelsFromStream(empty, outL.data(), outR.data(), 16), 0);
    sonicDestroyStream(empty);
}

TEST(ResamplingAudioSourceTest, InputNeededPerBlock) {
    // The ratio is input samples per output sample. Each expected count is the whole part of ratio
    // times block, plus 3: 0.5 * 2048 + 3 = 1027, and 48000 / 44100 * 1024 = 1114.6 gives 1114 + 3
    // = 1117.
    struct Case {
        double ratio;
        int block;
        int64_t pulled;
    } table[] = {{0.5, 2048, 1027}, {1.0, 1024, 1027}, {48000.0 / 44100.0, 1024, 1117}};
    for (const Case& c : table) {
        CountingSource input;
        ResamplingAudioSource resampler(&input, false, 2);
        resampler.setResamplingRatio(c.ratio);
        resampler.setResamplingRatio(-1.0);  // ignored
        EXPECT_DOUBLE_EQ(resampler.getResamplingRatio(), c.ratio);
        resampler.prepareToPlay(c.block, 44100);
        AudioBuffer<float> out(2, c.block);
        resampler.getNextAudioBlock(AudioSourceChannelInfo(out));
        EXPECT_EQ(input.pulled, c.pulled) << c.ratio;
    }
}

// A larger block than prepared grows the ring without scrambling what it holds.
TEST(ResamplingAudioSourceTest, GrowingBlockKeepsSignalContinuous) {
    CountingSource input;
    ResamplingAudioSource resampler(&input, false, 1);
    resampler.prepareToPlay(64, 44100);
    AudioBuffer<float> small(1, 64), big(1, 3000);
    resampler.getNextAudioBlock(AudioSourceChannelInfo(small));
    // The small block used up samples 0 to 63, so big starts at 0.064 and the ramp wraps to 0 at
    // big[36]. One sample lost or doubled while the ring grows would shift the values by 0.001,
    // far above the tolerance.
    resampler.getNextAudioBlock(AudioSourceChannelInfo(big));
    // Ratio 1: output sample k is input sample k (a ramp of 0.001 steps modulo 100).
    for (int i = 0; i < 3000; ++i) ASSERT_NEAR(big.getReadPointer(0)[i], 0.001f * ((64 + i) % 100), 1e-6) << i;
}

TEST(BufferingAudioSourceTest, PrefillAndBoundedWait) {
    TimeSliceThread thread("audio buffer");
    thread.startThread();
    AudioReaderSource source(constantReader(1000000, 44100), true);
    BufferingAudioSource buffering(&source, thread, false, 32768, 2, true);
    buffering.prepareToPlay(1024, 44100);
    // A quarter of a second at 44100 Hz. It can be checked at once because prepareToPlay waits for
    // the prefill, which needs the thread started above.
    EXPECT_GE(buffering.bufferedSamples(), 11025);
    AudioBuffer<float> out(2, 1024);
    buffering.getNextAudioBlock(AudioSourceChannelInfo(out));
    EXPECT_FLOAT_EQ(out.getReadPointer(1)[1023], 0.25f);
    EXPECT_EQ(buffering.getNextReadPosition(), 1024);

    // With the thread not running the prefill gives up (with a log line) instead of waiting forever.
    TimeSliceThread idle("audio idle");
    AudioReaderSource source2(constantReader(1000000, 44100), true);
    BufferingAudioSource starving(&source2, idle, false, 32768, 2, true);
    const auto begin = std::chrono::steady_clock::now();
    const std::string log = kytest::captureLog([&] { starving.prepareToPlay(1024, 44100); });
    // The extra second leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - begin,
              std::chrono::milliseconds(BufferingAudioSource::kPrefillTimeoutMs + 1000));
    EXPECT_NE(log.find("read-ahead not filled"), std::string::npos) << log;
    // An underrun plays silence and the position still advances.
    starving.getNextAudioBlock(AudioSourceChannelInfo(out));
    // The buffer still held 0.25 from the first source, so silence here means the underrun cleared
    // it and did not just leave it alone.
    EXPECT_TRUE(out.hasBeenCleared());
    EXPECT_EQ(starving.getNextReadPosition(), 1024);
}

TEST(AudioTransportSourceTest, PositionsScaleBySpeedAndRate) {
    TimeSliceThread thread("audio buffer");
    thread.startThread();
    AudioReaderSource source(constantReader(10 * 48000, 48000), true);
    AudioTransportSource transport;
    transport.setSource(&source, 32768, &thread, 48000, 2);
    transport.prepareToPlay(1024, 44100);
    transport.setSpeed(1.5f);
    transport.setPosition(2.0);
    ASSERT_NE(transport.readAheadSource(), nullptr);
    // Positions count source samples: 2 s * speed 1.5 * 48000 = 144000.
    EXPECT_EQ(transport.readAheadSource()->getNextReadPosition(), 144000);
    // The length is given at the output rate and ignores the speed: 480000 * 44100 / 48000 =
    // 441000.
    EXPECT_EQ(transport.getTotalLength(), 441000);
    transport.setSource(nullptr);
}

TEST(AudioTransportSourceTest, StreamFinishesOnlyWithoutLoop) {
    for (bool loop : {false, true}) {
        TimeSliceThread thread("audio buffer");
        thread.startThread();
        AudioReaderSource source(constantReader(4000, 44100), true);
        source.setLooping(loop);
        AudioTransportSource transport;
        transport.setSource(&source, 32768, &thread, 44100, 2);
        transport.prepareToPlay(1024, 44100);
        transport.start();
        AudioBuffer<float> out(2, 1024);
        // Twenty blocks ask for 20480 samples, about five times the 4000 there are. A source that
        // does not loop is well past its end by then, while a looping one has started over several
        // times.
        for (int i = 0; i < 20; ++i) transport.getNextAudioBlock(AudioSourceChannelInfo(out));
        EXPECT_EQ(transport.hasStreamFinished(), !loop) << loop;
        // Reaching the end also ends playing, with no call to stop().
        EXPECT_EQ(transport.isPlaying(), loop) << loop;
        transport.setSource(nullptr);
    }
}

// A block's gain is its own: the gains given for its samples, else the gain set last, never a ramp
// from an earlier block's.
TEST(AudioTransportSourceTest, EachBlockTakesItsOwnGains) {
    AudioReaderSource source(constantReader(1000000, 44100), true);
    AudioTransportSource transport;
    transport.setSource(&source, 0, nullptr, 0, 2);  // no read-ahead, no resampler
    transport.prepareToPlay(1024, 44100);
    transport.start();
    AudioBuffer<float> out(2, 1024);
    for (int i = 0; i < 4; ++i) transport.getNextAudioBlock(AudioSourceChannelInfo(out));  // sonic latency
    // The stored 16-bit level (0.25 → 8192/32767).
    const float level = 8192.0f / 32767.0f;
    transport.setGain(0.0f);
    transport.getNextAudioBlock(AudioSourceChannelInfo(out));
    EXPECT_FLOAT_EQ(out.getReadPointer(0)[0], 0.0f);
    transport.setGain(0.5f);
    transport.getNextAudioBlock(AudioSourceChannelInfo(out));
    // The first sample is the telling one: a ramp up from the previous gain of 0 would start near
    // silence.
    EXPECT_NEAR(out.getReadPointer(0)[0], level * 0.5f, 1e-4);
    EXPECT_NEAR(out.getReadPointer(1)[1023], level * 0.5f, 1e-4);
    std::vector<float> gains(1024);
    for (int i = 0; i < 1024; ++i) gains[static_cast<size_t>(i)] = static_cast<float>(i) / 1024.0f;
    transport.setBlockGains(gains.data(), 1024);
    transport.getNextAudioBlock(AudioSourceChannelInfo(out));
    EXPECT_FLOAT_EQ(out.getReadPointer(0)[0], 0.0f);
    // Gain 512 is 0.5. Given gains replace the set gain of 0.5; multiplied with it they would
    // leave only a quarter of the level here.
    EXPECT_NEAR(out.getReadPointer(1)[512], level * 0.5f, 1e-4);
    EXPECT_NEAR(out.getReadPointer(0)[1000], level * 1000.0f / 1024.0f, 1e-4);
    // Given for one block only, and only for a block of their length.
    transport.getNextAudioBlock(AudioSourceChannelInfo(out));
    // The ramp's first gain is 0, so a ramp used again would silence this sample.
    EXPECT_NEAR(out.getReadPointer(0)[0], level * 0.5f, 1e-4);
    // 512 gains do not fit a block of 1024, so the whole set is passed over, even for the first
    // 512 samples.
    transport.setBlockGains(gains.data(), 512);
    transport.getNextAudioBlock(AudioSourceChannelInfo(out));
    EXPECT_NEAR(out.getReadPointer(0)[0], level * 0.5f, 1e-4);
    transport.stop();
    // Full gain makes sure the silence below comes from stop() and not from the gain.
    transport.setGain(1.0f);
    transport.getNextAudioBlock(AudioSourceChannelInfo(out));
    EXPECT_TRUE(out.hasBeenCleared());
}
