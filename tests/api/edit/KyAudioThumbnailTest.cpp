// Audio waveforms: the points against an independent computation from ffmpeg's float decode,
// the time-to-index rule, ranges outside the file, the cache and the progress reports.
#include "api/edit/KyAudioThumbnail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EditApiTestUtil.h"
#include "api/edit/KyAudioThumbnailCache.h"
#include "audio/AudioThumbnailCache.h"
#include "foundation/ThreadTestUtil.h"
#include "support/TestUtil.h"

namespace {

using Points = std::vector<std::vector<KyAudioThumbnail::Point>>;

constexpr int kRate = 44100;
constexpr int kChannels = 2;

// 1.5 s of a 440 Hz sine of amplitude 0.5 (a cosine on the right), then 0.5 s of silence, as
// 32-bit float WAV.
std::string sineThenSilence(const kytest::TempDir& dir) {
    return editapitest::makeMedia(dir, "sine_silence.wav",
                                  "aevalsrc=0.5*sin(2*PI*440*t)|0.5*cos(2*PI*440*t):s=44100:d=1.5,apad=pad_dur=0.5",
                                  "-c:a pcm_f32le");
}

// Planar samples of ffmpeg's own float decode.
std::vector<std::vector<float>> decode(const kytest::TempDir& dir, const std::string& path) {
    const std::string raw = dir.file("decoded.f32");
    EXPECT_EQ(kytest::runCommand("ffmpeg -v error -y -i '" + path + "' -f f32le -ac 2 '" + raw + "'"), 0);
    const std::vector<uint8_t> bytes = kytest::readBytes(raw);
    const size_t frames = bytes.size() / (sizeof(float) * kChannels);
    std::vector<std::vector<float>> planar(kChannels, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < kChannels; ++c) {
            std::memcpy(&planar[c][i], bytes.data() + (i * kChannels + c) * sizeof(float), sizeof(float));
        }
    }
    return planar;
}

int8_t level(float v) { return static_cast<int8_t>(std::clamp(std::nearbyint(v * 127.0f), -128.0f, 127.0f)); }

// Per block of samplesPerPoint samples (the last one partial): the rounded minimum and maximum,
// the maximum kept above the minimum; samples / samplesPerPoint + 1 points.
Points expectedPoints(const std::vector<float>& left, const std::vector<float>& right, int samplesPerPoint) {
    Points out;
    for (const std::vector<float>* channel : {&left, &right}) {
        std::vector<KyAudioThumbnail::Point> points;
        const size_t n = channel->size();
        for (size_t start = 0; start <= n; start += size_t(samplesPerPoint)) {
            const size_t end = std::min(n, start + size_t(samplesPerPoint));
            if (start == end) break;
            const auto [lo, hi] = std::minmax_element(channel->begin() + long(start), channel->begin() + long(end));
            int min = level(*lo);
            int max = level(*hi);
            if (min == max) max < 127 ? ++max : --min;
            points.push_back(KyAudioThumbnail::Point{int8_t(min), int8_t(max)});
        }
        out.push_back(points);
    }
    return out;
}

class Progress : public KyAudioThumbDelegate {
public:
    void analysisProgress(double p) override {
        std::lock_guard<std::mutex> lock(mutex);
        values.push_back(p);
    }
    std::vector<double> seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return values;
    }
    std::mutex mutex;
    std::vector<double> values;
};

void waitAnalysed(const KyAudioThumbnail& thumbnail) {
    kytest::waitUntil([&] { return thumbnail.progress() >= 1.0; }, "the file is analysed");
}

TEST(KyAudioThumbnailTest, PointsEqualAnIndependentComputationForEachSamplesPerPoint) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string path = sineThenSilence(dir);
    const std::vector<std::vector<float>> planar = decode(dir, path);
    ASSERT_EQ(planar[0].size(), size_t(2 * kRate));
    // 400 is not a divisor of the length either, so both end in a partial point; its points per
    // second are 110, where 512 gives 86.
    struct Case {
        int samplesPerPoint;
        int perSecond;
    };
    for (const Case c : {Case{512, 86}, Case{400, 110}}) {
        SCOPED_TRACE(c.samplesPerPoint);
        KyAudioThumbnailCache cache(4);
        auto thumbnail = KyAudioThumbnail::create(path, &cache, c.samplesPerPoint);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->sampleRate(), kRate);
        waitAnalysed(*thumbnail);
        const Points expected = expectedPoints(planar[0], planar[1], c.samplesPerPoint);
        ASSERT_EQ(expected[0].size(), size_t(2 * kRate / c.samplesPerPoint + 1));
        // A range far past the end reads every point there is and nothing beyond.
        const Points all = thumbnail->getThumbData(0.0, 1e9);
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all, expected);
        // 0.5 × 127 = 63.5: a block's peaks lie just below or at it.
        EXPECT_NEAR(all[0][10][0], -63.5, 0.5) << "the sine's trough";
        EXPECT_NEAR(all[0][10][1], 63.5, 0.5) << "the sine's crest";
        EXPECT_EQ(all[0].back(), (KyAudioThumbnail::Point{0, 1})) << "silence";

        // One second from 1.0: the points per second of the thumbnail's own samples per point.
        const Points second = thumbnail->getThumbData(1.0, 1.0);
        ASSERT_EQ(second[0].size(), size_t(c.perSecond));
        EXPECT_EQ(second[1].front(), expected[1][size_t(c.perSecond)]);
        // A range starting before the file reads from its first point.
        const Points early = thumbnail->getThumbData(-5.0, 6.0);
        ASSERT_EQ(early[0].size(), size_t(c.perSecond));
        EXPECT_EQ(early[0].front(), expected[0][0]);
        EXPECT_TRUE(thumbnail->getThumbData(50.0, 1.0)[0].empty());
    }
}

TEST(KyAudioThumbnailTest, IndicesOfATimeRangeAt44100Hz) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string path = sineThenSilence(dir);
    KyAudioThumbnailCache cache(2);
    auto thumbnail = KyAudioThumbnail::create(path, &cache, 512);
    ASSERT_TRUE(thumbnail);
    waitAnalysed(*thumbnail);
    const Points all = thumbnail->getThumbData(0.0, 10.0);
    EXPECT_EQ(thumbnail->getThumbData(0.0, 1.0)[0].size(), 86u) << "indices 0 to 85";
    const Points range = thumbnail->getThumbData(1.5, 0.5);
    ASSERT_EQ(range[0].size(), 43u) << "indices 129 to 171";
    EXPECT_EQ(range[0].front(), all[0][129]);
    EXPECT_EQ(range[0].back(), all[0][171]);
}

TEST(KyAudioThumbnailTest, ASecondThumbnailOnTheSameCacheIsCompleteAtOnce) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string path = sineThenSilence(dir);
    KyAudioThumbnailCache cache(4);
    auto progress = std::make_shared<Progress>();
    Points first;
    {
        auto thumbnail = KyAudioThumbnail::create(path, &cache, 512);
        ASSERT_TRUE(thumbnail);
        thumbnail->setDelegate(progress);
        waitAnalysed(*thumbnail);
        kytest::waitUntil([&] { return !progress->seen().empty() && progress->seen().back() >= 1.0; },
                          "the delegate hears of the end");
        first = thumbnail->getThumbData(0.0, 10.0);
    }
    EXPECT_EQ(cache.getAudioThumbnailCache()->getNumEntries(), 1);

    auto again = KyAudioThumbnail::create(path, &cache, 512);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->progress(), 1.0) << "the finished points come from the cache";
    EXPECT_EQ(again->getThumbData(0.0, 10.0), first);
    auto late = std::make_shared<Progress>();
    again->setDelegate(late);
    EXPECT_EQ(late->seen(), std::vector<double>{1.0}) << "a delegate set after the end is told at once";

    cache.removeThumbnail(path);
    EXPECT_EQ(cache.getAudioThumbnailCache()->getNumEntries(), 0);
    cache.removeThumbnail("");
}

TEST(KyAudioThumbnailTest, MissingInputs) {
    KyAudioThumbnailCache cache(1);
    EXPECT_FALSE(KyAudioThumbnail::create("", &cache, 512));
    EXPECT_FALSE(KyAudioThumbnail::create("/no/such/file.wav", nullptr, 512));
    EXPECT_FALSE(KyAudioThumbnail::create("/no/such/file.wav", &cache, 0));
    auto missing = KyAudioThumbnail::create("/no/such/file.wav", &cache, 512);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->sampleRate(), 0.0);
    EXPECT_EQ(missing->progress(), 0.0);
    EXPECT_TRUE(missing->getThumbData(0.0, 1.0).empty());
}

// A file that cannot be analysed says so at once, with the reason: the thumbnail's state right
// after it is made, and its delegate as soon as it is set (on the caller's thread); the progress
// stays 0 and no point is made. A missing file, a text file, and a video without a sound track.
TEST(KyAudioThumbnailTest, AFileThatCannotBeAnalysedReportsTheFailureAtOnce) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string text = dir.file("notes.wav");
    ASSERT_TRUE(kytest::writeText(text, "these are notes, not sound\n"));
    const std::string silentVideo =
        editapitest::makeMedia(dir, "silent.mp4", "testsrc=size=64x48:rate=10:duration=1", "-an -c:v libx264");
    class Failures : public KyAudioThumbDelegate {
    public:
        void analysisFailed(const std::string& reason) override { reasons.push_back(reason); }
        void analysisProgress(double p) override { progress.push_back(p); }
        std::vector<std::string> reasons;
        std::vector<double> progress;
    };
    struct Case {
        std::string path;
        const char* reason;  // a part of the reason given
    } table[] = {
        {dir.file("missing.wav"), "No such file or directory"},
        {text, "Invalid data"},
        {silentVideo, "No sound"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.path);
        KyAudioThumbnailCache cache(1);
        auto thumbnail = KyAudioThumbnail::create(c.path, &cache, 512);
        ASSERT_TRUE(thumbnail);
        EXPECT_TRUE(thumbnail->failed());
        EXPECT_NE(thumbnail->failureReason().find(c.reason), std::string::npos) << thumbnail->failureReason();
        EXPECT_NE(thumbnail->failureReason().find(c.path), std::string::npos) << thumbnail->failureReason();
        auto delegate = std::make_shared<Failures>();
        thumbnail->setDelegate(delegate);
        ASSERT_EQ(delegate->reasons.size(), 1u);
        EXPECT_EQ(delegate->reasons[0], thumbnail->failureReason());
        EXPECT_TRUE(delegate->progress.empty());
        EXPECT_EQ(thumbnail->progress(), 0.0);
        EXPECT_TRUE(thumbnail->getThumbData(0.0, 1.0).empty());
    }
    // A file that can be analysed has not failed.
    KyAudioThumbnailCache cache(1);
    auto good = KyAudioThumbnail::create(editapitest::sineWav(dir, 0.5), &cache, 512);
    ASSERT_TRUE(good);
    EXPECT_FALSE(good->failed());
    EXPECT_TRUE(good->failureReason().empty());
}

// 24,000 samples at 80 samples a point: 300 points, the last one from the sound's last 80
// samples, never an empty point after them.
TEST(KyAudioThumbnailTest, PointCountIsTheBlocksTheSoundFills) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string path = editapitest::makeMedia(
        dir, "exact.wav", "sine=frequency=440:sample_rate=48000:duration=0.5", "-ac 2 -c:a pcm_s16le");
    const std::vector<std::vector<float>> planar = decode(dir, path);
    ASSERT_EQ(planar[0].size(), 24000u);
    KyAudioThumbnailCache cache(2);
    auto thumbnail = KyAudioThumbnail::create(path, &cache, 80);
    ASSERT_TRUE(thumbnail);
    waitAnalysed(*thumbnail);
    const Points all = thumbnail->getThumbData(0.0, 1e9);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all, expectedPoints(planar[0], planar[1], 80));
    ASSERT_EQ(all[0].size(), 300u);
    EXPECT_NE(all[0].back(), (KyAudioThumbnail::Point{0, 0}));
}

}  // namespace
