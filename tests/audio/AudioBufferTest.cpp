/*
 * Checks sample arithmetic and read positions in the audio buffer, reader, looping source and
 * mixer, using inputs whose correct output can be worked out by hand. A ramp reader gives every
 * sample a value that names its place and channel, and it records the ranges asked of it, so a
 * test can compare both the sound delivered and the reads behind it. Constant sources feed the
 * mixer, where one expected number holds for a whole block. Each test builds its own objects, so
 * their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "AudioTestUtil.h"
#include "audio/AudioBuffer.h"
#include "audio/AudioReader.h"
#include "audio/AudioReaderSource.h"
#include "audio/MixerAudioSource.h"

using namespace Orrin::Audio;

namespace {

// Sample i of channel c is i + 0.25 c.
using RampReader = audiotest::FunctionReader;

// A source that fills its block with a constant.
class ConstantSource : public AudioSource {
public:
    explicit ConstantSource(float v) : mValue(v) {}
    void prepareToPlay(int, double) override {}
    void releaseResources() override {}
    // Writes only the samples from startSample on, numSamples of them, so the mixer can be asked
    // for part of a buffer.
    void getNextAudioBlock(const AudioSourceChannelInfo& info) override {
        for (int c = 0; c < info.buffer->getNumChannels(); ++c) {
            float* d = info.buffer->getWritePointer(c, info.startSample);
            for (int i = 0; i < info.numSamples; ++i) d[i] = mValue;
        }
    }

private:
    float mValue;
};

// Returns a raw pointer that the caller must place: the tests either hand it to an
// AudioReaderSource or wrap it in a unique_ptr.
RampReader* makeRamp(int64_t length, unsigned channels) {
    return new audiotest::FunctionReader(length, 44100, channels,
                                         [](int64_t i, int c) { return static_cast<float>(i) + 0.25f * c; });
}

}  // namespace

TEST(AudioBufferTest, GainRampAndAdd) {
    AudioBuffer<float> b(1, 4);
    for (int i = 0; i < 4; ++i) b.getWritePointer(0)[i] = 1.0f;
    // The gain falls by (1 - 0) / 4 = 0.25 a sample, starting at 1; the end gain belongs to the
    // sample after the last, so the ramp stops at 0.25.
    b.applyGainRamp(0, 0, 4, 1.0f, 0.0f);
    const float expected[] = {1.0f, 0.75f, 0.5f, 0.25f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(b.getReadPointer(0)[i], expected[i]);

    // Filled with 9 so that even one sample added by mistake would show.
    AudioBuffer<float> src(1, 4);
    for (int i = 0; i < 4; ++i) src.getWritePointer(0)[i] = 9.0f;
    b.addFrom(0, 0, src, 0, 0, 4, 0.0f);  // gain 0: untouched
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(b.getReadPointer(0)[i], expected[i]);
    src.clear();
    b.addFrom(0, 0, src, 0, 0, 4);  // silent source: untouched
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(b.getReadPointer(0)[i], expected[i]);

    AudioBuffer<float> silent(1, 4);
    silent.clear();
    for (int i = 0; i < 4; ++i) src.getWritePointer(0)[i] = 2.0f;
    silent.addFrom(0, 0, src, 0, 0, 4, 0.5f);  // into a silent buffer: a copy times gain
    // The silent mark has to go once real samples (2 * 0.5 = 1) are in the buffer.
    EXPECT_FALSE(silent.hasBeenCleared());
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(silent.getReadPointer(0)[i], 1.0f);
}

TEST(AudioBufferTest, SetSizeKeepsContent) {
    AudioBuffer<float> b(2, 5);
    // Every cell gets a value of its own, channel 1 sample 2 being 12, so samples landing in the
    // wrong channel or place are noticed.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 5; ++i) b.getWritePointer(c)[i] = static_cast<float>(10 * c + i);
    const float* before = b.getReadPointer(1);
    b.setSize(2, 5, false, false, false);  // same shape: nothing happens
    // An unchanged address shows that the storage was not replaced.
    EXPECT_EQ(b.getReadPointer(1), before);
    // Growing both dimensions must carry the old samples over and leave zeros in the added tail.
    b.setSize(3, 9, true, true, false);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(b.getReadPointer(c)[i], static_cast<float>(10 * c + i));
    for (int i = 5; i < 9; ++i) EXPECT_FLOAT_EQ(b.getReadPointer(0)[i], 0.0f);
    b.setSize(1, 3, true, false, true);
    EXPECT_EQ(b.getNumChannels(), 1);
    EXPECT_EQ(b.getNumSamples(), 3);
    EXPECT_FLOAT_EQ(b.getReadPointer(0)[2], 2.0f);
}

TEST(AudioReaderSourceTest, LoopWrapsInTwoReads) {
    // The reads are (start, count) pairs expected of a 1000-sample loop, and end is the position
    // afterwards. From 900, 200 samples take 100 up to the loop's end and 100 from 0, ending at
    // 100; a start of 2500 is first brought to 2500 % 1000 = 500.
    struct Case {
        int64_t position;
        int count;
        std::vector<std::pair<int64_t, int>> reads;
        int64_t end;
    } table[] = {
        {900, 200, {{900, 100}, {0, 100}}, 100},
        {300, 1000, {{300, 700}, {0, 300}}, 300},  // a block of exactly the loop length
        {100, 50, {{100, 50}}, 150},
        {2500, 100, {{500, 100}}, 600},
    };
    for (const Case& c : table) {
        // The plain pointer stays usable for looking at the recorded reads only while the source,
        // which is given the reader, is alive.
        auto* reader = makeRamp(1000, 2);
        AudioReaderSource source(reader, true);
        source.setLooping(true);
        source.setNextReadPosition(c.position);
        AudioBuffer<float> buffer(2, c.count);
        source.getNextAudioBlock(AudioSourceChannelInfo(buffer));
        EXPECT_EQ(reader->reads, c.reads) << c.position;
        EXPECT_EQ(source.getNextReadPosition(), c.end) << c.position;
        // The samples are the loop's, continuing across the wrap.
        for (int i = 0; i < c.count; ++i) {
            ASSERT_FLOAT_EQ(buffer.getReadPointer(0)[i], static_cast<float>((c.position + i) % 1000)) << i;
            ASSERT_FLOAT_EQ(buffer.getReadPointer(1)[i], static_cast<float>((c.position + i) % 1000) + 0.25f) << i;
        }
    }
}

// An in point past the file's end leaves a loop of length 0: silence, not a division by 0.
TEST(AudioReaderSourceTest, ZeroLengthLoopIsSilent) {
    auto* reader = makeRamp(0, 2);
    AudioReaderSource source(reader, true);
    source.setLooping(true);
    source.setNextReadPosition(123);
    AudioBuffer<float> buffer(2, 64);
    // Starts from ones, so the silence has to be written by the source and cannot be left over.
    for (int i = 0; i < 64; ++i) buffer.getWritePointer(0)[i] = buffer.getWritePointer(1)[i] = 1.0f;
    source.getNextAudioBlock(AudioSourceChannelInfo(buffer));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(buffer.getReadPointer(0)[i] + buffer.getReadPointer(1)[i], 0.0f);
    // With no loop to advance through, the position stays where it was set and the reader is not
    // asked for anything.
    EXPECT_EQ(source.getNextReadPosition(), 123);
    EXPECT_TRUE(reader->reads.empty());
}

TEST(AudioReaderTest, NegativeStartAndMonoCopies) {
    std::unique_ptr<RampReader> monoReader(makeRamp(1000, 1));
    RampReader& mono = *monoReader;
    AudioBuffer<float> buffer(2, 300);
    // Starting at -100, the first 100 samples lie before the sound and become zeros; the reader is
    // asked only for the remaining 200 from 0, so buffer sample 100 holds source sample 0.
    mono.read(&buffer, 0, 300, -100, true, true);
    ASSERT_EQ(mono.reads.size(), 1u);
    EXPECT_EQ(mono.reads[0], (std::pair<int64_t, int>(0, 200)));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(buffer.getReadPointer(0)[i], 0.0f);
    for (int i = 100; i < 300; ++i) {
        EXPECT_FLOAT_EQ(buffer.getReadPointer(0)[i], static_cast<float>(i - 100));
        EXPECT_FLOAT_EQ(buffer.getReadPointer(1)[i], buffer.getReadPointer(0)[i]);  // mono on both sides
    }
    // Only the right channel wanted: it goes to both sides.
    std::unique_ptr<RampReader> stereoReader(makeRamp(1000, 2));
    RampReader& stereo = *stereoReader;
    stereo.read(&buffer, 0, 10, 5, false, true);
    EXPECT_FLOAT_EQ(buffer.getReadPointer(0)[0], 5.25f);
    EXPECT_FLOAT_EQ(buffer.getReadPointer(1)[0], 5.25f);

    Range<float> levels[2];
    // The range from 10 runs past the ramp's 1000 samples. The real samples alone would give a
    // minimum of 10; the zeros beyond the end bring it down to 0.
    stereo.readMaxLevels(10, 5000, levels, 2);
    EXPECT_FLOAT_EQ(levels[0].start, 0.0f);  // the reader gives 0 past its length
    EXPECT_FLOAT_EQ(levels[0].end, 999.0f);
    EXPECT_FLOAT_EQ(levels[1].end, 999.25f);
}

TEST(MixerAudioSourceTest, SumsInputs) {
    MixerAudioSource mixer;
    AudioBuffer<float> buffer(2, 16);
    // Without inputs, and even before prepareToPlay, the block must come out cleared.
    mixer.getNextAudioBlock(AudioSourceChannelInfo(buffer));
    EXPECT_TRUE(buffer.hasBeenCleared());
    mixer.prepareToPlay(16, 44100);
    mixer.addInputSource(new ConstantSource(0.5f), true);
    mixer.getNextAudioBlock(AudioSourceChannelInfo(buffer));
    EXPECT_FLOAT_EQ(buffer.getReadPointer(1)[15], 0.5f);
    // Kept by name so that this input can be removed later; it must not be used after that, since
    // the mixer was given it to own.
    auto* second = new ConstantSource(0.25f);
    mixer.addInputSource(second, true);
    mixer.addInputSource(new ConstantSource(-2.0f), true);
    // Mixes 8 samples from sample 4, so 4 and 11 are the first and last ones written. The sum 0.5
    // + 0.25 - 2 = -1.25 is limited to -1.
    mixer.getNextAudioBlock(AudioSourceChannelInfo(&buffer, 4, 8));
    // -1.25 and -1.5 summed: the mix stays at full scale.
    EXPECT_FLOAT_EQ(buffer.getReadPointer(0)[4], -1.0f);
    EXPECT_FLOAT_EQ(buffer.getReadPointer(1)[11], -1.0f);
    mixer.removeInputSource(second);
    mixer.getNextAudioBlock(AudioSourceChannelInfo(buffer));
    EXPECT_FLOAT_EQ(buffer.getReadPointer(0)[0], -1.0f);
}

// Whatever its inputs hold (loud sums, a single loud input, not-a-number or infinite samples), the
// mix never leaves [-1, 1].
TEST(MixerAudioSourceTest, OutputStaysAtFullScale) {
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    // Limiting applies to the sum: 0.75 + 0.75 = 1.5 becomes 1, while 0.5 - 0.25 passes unchanged.
    // A not-a-number input spoils the whole sum, so 0.25 with it gives 0, not 0.25; infinities go
    // to the nearer limit.
    struct Case {
        std::vector<float> inputs;
        float expected;
    } table[] = {
        {{1.5f}, 1.0f}, {{-3.0f}, -1.0f}, {{0.75f, 0.75f}, 1.0f}, {{0.5f, -0.25f}, 0.25f},
        {{nan}, 0.0f},  {{inf}, 1.0f},    {{-inf, 0.5f}, -1.0f},  {{0.25f, nan}, 0.0f},
    };
    for (const Case& c : table) {
        MixerAudioSource mixer;
        mixer.prepareToPlay(16, 44100);
        for (float v : c.inputs) mixer.addInputSource(new ConstantSource(v), true);
        AudioBuffer<float> buffer(2, 16);
        mixer.getNextAudioBlock(AudioSourceChannelInfo(buffer));
        for (int ch = 0; ch < 2; ++ch) {
            // Exact comparison also catches a not-a-number left in the mix, as that equals
            // nothing.
            for (int i = 0; i < 16; ++i) ASSERT_EQ(buffer.getReadPointer(ch)[i], c.expected) << c.inputs.size();
        }
    }
}
