#include "api/KyReverseVideo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/MainDispatcher.h"
#include "support/TestUtil.h"

using Orrin::Core::MainDispatcher;

namespace {

// The lowest PSNR over the frames of a against the frames of b played backwards (b as ffmpeg
// shows it, turned upright); -1 when ffmpeg fails.
double minReversedPsnr(const std::string& a, const std::string& b) {
    std::string text;
    if (kytest::runCommand("ffmpeg -nostats -hide_banner -i '" + a + "' -i '" + b +
                               "' -filter_complex '[1:v]reverse[r];[0:v][r]psnr' -f null - 2>&1",
                           &text) != 0) {
        return -1;
    }
    const size_t at = text.rfind("min:");
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + 4);
}

struct Job {
    std::vector<float> progress;
    std::atomic<int> completions{0};
};

void runJob(KyReverseVideo& reverser, Job& job) {
    reverser.exportAsynchronously([&] { ++job.completions; }, [&](float value) { job.progress.push_back(value); });
    ASSERT_TRUE(
        MainDispatcher::shared().drainUntil([&] { return job.completions.load() > 0; }, std::chrono::minutes(2)));
    MainDispatcher::shared().drain();
}

}  // namespace

// A 2 s, 25 fps testsrc clip with a tone: output frame k matches input frame 49 - k, every frame is
// a key frame, the sound is AAC 44,100 Hz stereo near 128 kbit/s, progress only goes up and stays
// at 0.8 or above once the reverse stage has begun.
TEST(KyReverseVideoTest, ReversesPictureAndSound) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    const std::string input = dir.file("in.mp4"), output = dir.file("out.mp4");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:d=2 -f lavfi -i "
                                 "sine=frequency=440:duration=2 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest '" +
                                 input + "'"),
              0);
    EXPECT_EQ(KyReverseVideo::create("", output), nullptr);
    EXPECT_EQ(KyReverseVideo::create(input, ""), nullptr);
    auto reverser = KyReverseVideo::create(input, output);
    ASSERT_NE(reverser, nullptr);
    Job job;
    runJob(*reverser, job);
    EXPECT_EQ(job.completions.load(), 1);
    ASSERT_EQ(reverser->status(), KyReverseVideo::StatusCompleted) << reverser->error().message();
    EXPECT_EQ(reverser->error().code, 0);

    const auto video = kytest::ffprobeValues(output, "v:0", "stream=width,height,nb_read_frames");
    EXPECT_EQ(video.at("width"), "320");
    EXPECT_EQ(video.at("height"), "240");
    EXPECT_EQ(video.at("nb_read_frames"), "50");
    std::string keys;
    kytest::runCommand("ffprobe -v error -select_streams v:0 -show_entries frame=key_frame -of default=nw=1 '" +
                           output + "' | grep -c '^key_frame=1$'",
                       &keys);
    EXPECT_EQ(std::atoi(keys.c_str()), 50) << keys;
    EXPECT_GE(minReversedPsnr(output, input), 30.0);
    const auto audio = kytest::ffprobeValues(output, "a:0", "stream=codec_name,sample_rate,channels,bit_rate");
    EXPECT_EQ(audio.at("codec_name"), "aac");
    EXPECT_EQ(audio.at("sample_rate"), "44100");
    EXPECT_EQ(audio.at("channels"), "2");
    EXPECT_NEAR(std::atof(audio.at("bit_rate").c_str()), 128000, 20000);

    ASSERT_FALSE(job.progress.empty());
    bool reverseStage = false;
    for (size_t i = 0; i < job.progress.size(); ++i) {
        if (i > 0) EXPECT_GE(job.progress[i], job.progress[i - 1]);
        if (job.progress[i] >= 0.8f) reverseStage = true;
        if (reverseStage) EXPECT_GE(job.progress[i], 0.8f);
    }
    EXPECT_FLOAT_EQ(job.progress.back(), 1.0f);
}

// A source turned by 90 degrees comes out upright, 240 × 320.
TEST(KyReverseVideoTest, TurnsARotatedSourceUpright) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    const std::string plain = dir.file("plain.mp4"), input = dir.file("in.mp4"), output = dir.file("out.mp4");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:d=1 -c:v libx264 "
                                 "-pix_fmt yuv420p '" +
                                 plain + "'"),
              0);
    ASSERT_EQ(
        kytest::runCommand("ffmpeg -v error -y -i '" + plain + "' -c copy -metadata:s:v:0 rotate=90 '" + input + "'"),
        0);
    auto reverser = KyReverseVideo::create(input, output);
    ASSERT_NE(reverser, nullptr);
    Job job;
    runJob(*reverser, job);
    ASSERT_EQ(reverser->status(), KyReverseVideo::StatusCompleted) << reverser->error().message();
    const auto video = kytest::ffprobeValues(output, "v:0", "stream=width,height");
    EXPECT_EQ(video.at("width"), "240");
    EXPECT_EQ(video.at("height"), "320");
    // ffmpeg shows the input turned as its display matrix says: the same picture.
    EXPECT_GE(minReversedPsnr(output, input), 30.0);
}

// A source of duration 0 fails at once with -11820 "Output URL not set".
TEST(KyReverseVideoTest, DurationZeroFailsWithOutputUrlNotSet) {
    kytest::TempDir dir;
    ASSERT_TRUE(kytest::writeText(dir.file("empty.mp4"), ""));
    auto reverser = KyReverseVideo::create(dir.file("empty.mp4"), dir.file("out.mp4"));
    ASSERT_NE(reverser, nullptr);
    int calls = 0;
    reverser->exportAsynchronously([&] { ++calls; }, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(reverser->error().code, -11820);
    EXPECT_EQ(reverser->error().message(), "Output URL not set");
}
