#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "AudioTestUtil.h"
#include "audio/AudioFFmpegReader.h"
#include "audio/AudioThumbnail.h"
#include "audio/AudioThumbnailCache.h"
#include "audio/HashCode.h"
#include "audio/MemoryInputStream.h"
#include "audio/MemoryOutputStream.h"
#include "audio/Time.h"
#include "support/SoundFixtures.h"
#include "support/TestUtil.h"

using namespace Orrin::Audio;

namespace {

class CountingListener : public ChangeListener {
public:
    void changeListenerCallback(AudioThumbnail*) override { ++calls; }
    std::atomic<int> calls{0};
};

void waitNextMillisecond() {
    const int64_t now = Time::currentTimeMillis();
    while (Time::currentTimeMillis() == now) std::this_thread::yield();
}

// The waveform of `path`, of 80 samples an entry, against ffmpeg's decoding of it: as many entries
// as ffmpeg's samples, each within 1 of the levels ffmpeg's samples give.
void expectFfmpegsSummary(const std::string& path) {
    constexpr int kPerEntry = 80;
    const auto dump = audiotest::dumpPlanar(path, 2);
    ASSERT_FALSE(dump[0].empty());
    AudioThumbnailCache cache(2);
    AudioThumbnail thumb(kPerEntry, cache);
    auto* reader = new AudioFFmpegReader(path, AudioFFmpegReader::ChannelMode::Source);
    ASSERT_TRUE(reader->valid());
    const int64_t length = reader->lengthInSamples;
    thumb.setReader(reader, HashCode(path));
    ASSERT_TRUE(audiotest::waitFor([&] { return thumb.getProportionComplete() >= 1.0; }));
    const size_t decoded = dump[0].size();
    EXPECT_EQ(length, static_cast<int64_t>(decoded));
    for (int ch = 0; ch < 2; ++ch) {
        const auto entries = thumb.getEntries(ch);
        ASSERT_EQ(entries.size(), (decoded + kPerEntry - 1) / kPerEntry) << ch;
        for (size_t i = 0; i < entries.size(); ++i) {
            const auto from = dump[ch].begin() + static_cast<std::ptrdiff_t>(i * kPerEntry);
            const auto to = dump[ch].begin() + static_cast<std::ptrdiff_t>(std::min(decoded, (i + 1) * kPerEntry));
            const auto [lo, hi] = std::minmax_element(from, to);
            MinMaxValue expected;
            expected.setFloat(Range<float>(*lo, *hi));
            ASSERT_NEAR(entries[i].getMinValue(), expected.getMinValue(), 1) << "channel " << ch << " entry " << i;
            ASSERT_NEAR(entries[i].getMaxValue(), expected.getMaxValue(), 1) << "channel " << ch << " entry " << i;
        }
    }
}

}  // namespace

TEST(AudioThumbnailTest, LevelEntries) {
    struct Case {
        float lo, hi;
        int min, max;
    } table[] = {{0.0f, 0.0f, 0, 1},
                 {1.0f, 1.0f, 126, 127},
                 {-1.5f, 2.0f, -128, 127},
                 {-0.5f, 0.5f, -64, 64},
                 {0.02f, 0.02f, 3, 4}};
    for (const Case& c : table) {
        MinMaxValue v;
        v.setFloat(Range<float>(c.lo, c.hi));
        EXPECT_EQ(v.getMinValue(), c.min) << c.lo << " " << c.hi;
        EXPECT_EQ(v.getMaxValue(), c.max) << c.lo << " " << c.hi;
    }
    EXPECT_EQ(HashCode(""), 0);
    EXPECT_EQ(HashCode("a"), 97);
    EXPECT_EQ(HashCode("ab"), 9895);
    EXPECT_EQ(HashCode("\xff"), -1);  // characters are signed bytes
}

TEST(AudioThumbnailTest, EmptyRangesAndRecordRoundTrip) {
    AudioThumbnailCache cache(4);
    AudioThumbnail thumb(512, cache);
    thumb.reset(2, 44100, 44100);
    float lo = 0, hi = 0;
    thumb.getApproximateMinMax(0.0, 0.5, 0, lo, hi);
    EXPECT_FLOAT_EQ(lo, 1.0f / 128);
    EXPECT_FLOAT_EQ(hi, 0.0f);
    thumb.getApproximateMinMax(0.0, 0.5, 5, lo, hi);  // no such channel
    EXPECT_FLOAT_EQ(lo, 0.0f);
    EXPECT_FLOAT_EQ(hi, 0.0f);

    AudioBuffer<float> block(2, 44100);
    for (int i = 0; i < 44100; ++i) {
        block.getWritePointer(0)[i] = 0.5f * std::sin(i * 0.01f);
        block.getWritePointer(1)[i] = -0.25f;
    }
    thumb.addBlock(0, block, 0, 44100);
    EXPECT_EQ(thumb.getEntries(0).size(), 87u);
    MemoryOutputStream out;
    thumb.saveTo(out);
    EXPECT_EQ(out.getDataSize(), 52u + 348u);

    AudioThumbnail loaded(256, cache);
    MemoryInputStream in(out.getData(), out.getDataSize(), false);
    ASSERT_TRUE(loaded.loadFrom(in));
    EXPECT_EQ(loaded.getSamplesPerThumbSample(), 512);
    EXPECT_EQ(loaded.getNumChannels(), 2);
    // addBlock summarised 87 whole entries, which the total grows to cover.
    EXPECT_DOUBLE_EQ(loaded.getTotalLength(), 87 * 512 / 44100.0);
    EXPECT_EQ(loaded.getNumSamplesFinished(), 87 * 512);
    for (int c = 0; c < 2; ++c) {
        const auto a = thumb.getEntries(c);
        const auto b = loaded.getEntries(c);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i].getMinValue(), b[i].getMinValue());
            ASSERT_EQ(a[i].getMaxValue(), b[i].getMaxValue());
        }
    }
    loaded.getApproximateMinMax(0.0, 1.0, 1, lo, hi);
    EXPECT_FLOAT_EQ(lo, -32.0f / 128);
    EXPECT_FLOAT_EQ(hi, -31.0f / 128);
    EXPECT_NEAR(thumb.getApproximatePeak(), 64.0f / 127, 1e-6);
}

// Records that claim more than they hold, or are not records at all, change nothing.
TEST(AudioThumbnailTest, HostileRecordsAreRefused) {
    AudioThumbnailCache cache(1);
    AudioThumbnail thumb(512, cache);
    thumb.reset(1, 44100, 1000);
    auto record = [](int32_t spts, int32_t entries, int32_t channels, size_t payload, int64_t total = 1000,
                     int64_t finished = 1000) {
        MemoryOutputStream out;
        out.write("jatm", 4);
        out.writeInt(spts);
        out.writeInt64(total);
        out.writeInt64(finished);
        out.writeInt(entries);
        out.writeInt(channels);
        out.writeInt(44100);
        out.writeInt64(0);
        out.writeInt64(0);
        out.writeRepeatedByte(0, payload);
        return out.getMemoryBlock();
    };
    struct Case {
        const char* what;
        MemoryBlock bytes;
    } table[] = {
        {"not a record", MemoryBlock("RIFF....", 8)},
        {"a billion entries", record(512, 1000000000, 2, 16)},
        {"negative entries", record(512, -5, 1, 0)},
        {"too many channels", record(512, 1, 100000, 0)},
        {"zero samples per entry", record(0, 1, 1, 2)},
        {"payload one byte short", record(512, 4, 2, 15)},
        {"10^12 samples in four entries", record(512, 4, 2, 16, 1000000000000LL, 1000000000000LL)},
        {"more samples than its entries cover", record(512, 4, 2, 16, 2049, 1000)},
        {"negative sample count", record(512, 4, 2, 16, -1, 0)},
        {"more finished than covered", record(512, 4, 2, 16, 1000, 1LL << 40)},
        {"negative finished count", record(512, 4, 2, 16, 1000, -7)},
    };
    for (const Case& c : table) {
        MemoryInputStream in(c.bytes, false);
        EXPECT_FALSE(thumb.loadFrom(in)) << c.what;
        EXPECT_EQ(thumb.getNumChannels(), 1) << c.what;
        EXPECT_EQ(thumb.getEntries(0).size(), 2u) << c.what;
    }
    MemoryBlock exact = record(512, 4, 2, 16, 2048, 2048);
    MemoryInputStream in(exact, false);
    EXPECT_TRUE(thumb.loadFrom(in));
    EXPECT_EQ(thumb.getNumChannels(), 2);
    // Times past the end, before the start or not numbers select no entry beyond the record's.
    for (const auto& [from, to] : std::vector<std::pair<double, double>>{
             {0.0, thumb.getTotalLength()}, {0.0, 1e15}, {-1e15, 1e15}, {std::nan(""), std::nan("")}}) {
        float low = 7, high = 7;
        thumb.getApproximateMinMax(from, to, 0, low, high);
        EXPECT_LE(std::fabs(low), 1.0f);
        EXPECT_LE(std::fabs(high), 1.0f);
    }
}

TEST(AudioThumbnailTest, CacheDropsTheOldest) {
    AudioThumbnailCache cache(2);
    AudioThumbnail thumb(512, cache);
    thumb.reset(1, 44100, 2048);
    cache.storeThumb(thumb, 1);
    waitNextMillisecond();
    cache.storeThumb(thumb, 2);
    waitNextMillisecond();
    cache.storeThumb(thumb, 3);
    EXPECT_EQ(cache.hashes(), (std::vector<int64_t>{3, 2}));
    AudioThumbnail loaded(512, cache);
    EXPECT_TRUE(cache.loadThumb(loaded, 2));
    EXPECT_EQ(loaded.getNumChannels(), 1);
    EXPECT_FALSE(cache.loadThumb(loaded, 1));
    cache.removeThumb(2);
    EXPECT_EQ(cache.hashes(), (std::vector<int64_t>{3}));
    cache.clear();
    EXPECT_EQ(cache.getNumEntries(), 0);
}

// A 44,100-sample file at 512 per entry, read on the "thumb cache" thread: the entry count, the
// loading figures and each entry's levels from ffmpeg's own decoding; then cached by hash.
TEST(AudioThumbnailTest, ReadsAFileInTheBackground) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    const std::string path = dir.file("one_second.wav");
    ASSERT_TRUE(
        audiotest::ffmpeg("-f lavfi -i 'sine=frequency=300:sample_rate=44100:duration=1' -af volume=0.7 -ac 2 -c:a "
                          "pcm_s16le '" +
                          path + "'"));
    const auto dump = audiotest::dumpPlanar(path, 2);
    ASSERT_EQ(dump[0].size(), 44100u);

    AudioThumbnailCache cache(4);
    CountingListener listener;
    {
        AudioThumbnail thumb(512, cache);
        thumb.setChangeListener(&listener);
        thumb.setReader(new AudioFFmpegReader(path), HashCode(path));
        EXPECT_EQ(thumb.getHashCode(), HashCode(path));
        ASSERT_TRUE(audiotest::waitFor([&] { return thumb.isFullyLoaded(); }));
        ASSERT_TRUE(audiotest::waitFor([&] { return cache.getNumEntries() == 1; }));
        // 86 whole entries and the last one from the 68 samples left.
        EXPECT_EQ(thumb.getNumSamplesFinished(), 44100);
        EXPECT_DOUBLE_EQ(thumb.getTotalLength(), 1.0);
        EXPECT_GT(listener.calls.load(), 0);
        for (int c = 0; c < 2; ++c) {
            const auto entries = thumb.getEntries(c);
            ASSERT_EQ(entries.size(), 87u);
            for (size_t i = 0; i < 87; ++i) {
                float lo = dump[c][i * 512], hi = lo;
                for (size_t k = i * 512; k < std::min<size_t>((i + 1) * 512, 44100); ++k) {
                    lo = std::min(lo, dump[c][k]);
                    hi = std::max(hi, dump[c][k]);
                }
                MinMaxValue expected;
                expected.setFloat(Range<float>(lo, hi));
                ASSERT_EQ(entries[i].getMinValue(), expected.getMinValue()) << c << " " << i;
                ASSERT_EQ(entries[i].getMaxValue(), expected.getMaxValue()) << c << " " << i;
            }
        }
        thumb.setChangeListener(nullptr);
    }
    // A second thumbnail of the same file comes from the cache.
    AudioThumbnail again(512, cache);
    again.setReader(new AudioFFmpegReader(path), HashCode(path));
    EXPECT_TRUE(again.isFullyLoaded());
    EXPECT_EQ(again.getEntries(1).size(), 87u);
    again.clear();
    EXPECT_EQ(again.getNumChannels(), 0);
}

// Each codec's file, 0.5 s of a 48 kHz stereo tone (24,000 samples) at 80 samples per entry: as
// many entries as ffmpeg's decoding gives samples (the last one ends with the sound: no empty entry
// after it), each within 1 of the levels of ffmpeg's own decoding, the first and the last ones
// included: an AAC or MP3 encoder's priming samples and an MP3's or Opus stream's padding at the end
// are left out as ffmpeg leaves them out, in a WebM file too, whose milliseconds do not tell where a
// sample lies.
TEST(AudioThumbnailTest, EveryCodecIsSummarisedAsFfmpegDecodesIt) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    struct Case {
        const char* file;
        const char* args;
    } table[] = {
        {"s16.wav", "-c:a pcm_s16le"},      {"mulaw.wav", "-c:a pcm_mulaw"},
        {"u8.wav", "-c:a pcm_u8"},          {"tone.flac", "-c:a flac"},
        {"tone.m4a", "-c:a aac -b:a 192k"}, {"tone.aac", "-c:a aac -f adts"},
        {"tone.mp3", "-c:a libmp3lame"},    {"tone.ogg", "-c:a libvorbis"},
        {"tone.opus", "-c:a libopus"},      {"vbr.mp3", "-c:a libmp3lame -q:a 2"},
        {"tone.webm", "-c:a libopus"},
    };
    // Every codec's file from one ffmpeg run: one output each.
    std::string outputs;
    for (const Case& c : table) outputs += " " + std::string(c.args) + " '" + dir.file(c.file) + "'";
    ASSERT_TRUE(
        audiotest::ffmpeg("-f lavfi -i 'aevalsrc=exprs=0.7*sin(2*PI*1000*t)|0.5*sin(2*PI*700*t):c=stereo:"
                          "s=48000:d=0.5'" +
                          outputs));
    for (const Case& c : table) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        // The sound ends where ffmpeg's decoding ends it: an MP4 track's last AAC frame whole,
        // wherever the track says it ends.
        expectFfmpegsSummary(path);
    }
}

// A file whose header states another length than its frames give (an MP3 without a Xing header,
// whose length FFmpeg guesses from the bit rate; an Info header's frame count ten times too large
// or too small; an Ogg Opus pre-skip of 24000 or 65535 samples) is summarised over the samples
// ffmpeg decodes from it, no more and no fewer.
TEST(AudioThumbnailTest, MisleadingHeadersAreSummarisedAsFfmpegDecodesThem) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    std::vector<kytest::MisleadingSound> sounds;
    ASSERT_TRUE(kytest::makeMisleadingSounds(dir, sounds));
    for (const kytest::MisleadingSound& sound : sounds) {
        SCOPED_TRACE(sound.name);
        expectFfmpegsSummary(sound.path);
    }
}
