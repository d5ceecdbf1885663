#include "api/KyReverseVideo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "foundation/TempFolder.h"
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

// A 2 s, 25 fps clip of a test pattern (testsrc by default) with the sound given as an ffmpeg
// lavfi source (none when empty).
bool makeClip(const std::string& path, const std::string& sound, const std::string& pattern = "testsrc=size=160x120") {
    std::string command = "ffmpeg -v error -y -f lavfi -i " + pattern + ":rate=25:d=2 ";
    if (!sound.empty()) command += "-f lavfi -i '" + sound + "' -c:a aac -shortest ";
    return kytest::runCommand(command + "-c:v libx264 -pix_fmt yuv420p '" + path + "'") == 0;
}

// The first sound track of a file as mono 44,100 Hz floats, after an ffmpeg audio filter.
std::vector<float> soundOf(const std::string& path, const std::string& filter, const kytest::TempDir& dir) {
    const std::string raw = dir.file("sound.f32");
    const std::string af = filter.empty() ? "" : "-af " + filter + " ";
    if (kytest::runCommand("ffmpeg -v error -y -i '" + path + "' -map 0:a:0 " + af + "-ac 1 -ar 44100 -f f32le '" +
                           raw + "'") != 0) {
        return {};
    }
    const std::vector<uint8_t> bytes = kytest::readBytes(raw);
    std::vector<float> samples(bytes.size() / sizeof(float));
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// Normalised correlation of a and b over their common length.
double correlation(const std::vector<float>& a, const std::vector<float>& b) {
    const size_t n = std::min(a.size(), b.size());
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// Runs a sound export to its handler: the path it gave and whether it succeeded.
std::pair<std::string, bool> exportSound(KyReverseVideo& reverser) {
    std::promise<std::pair<std::string, bool>> done;
    std::future<std::pair<std::string, bool>> result = done.get_future();
    reverser.accessAudioFromVideoCompletion(
        [&](const std::string& path, bool ok) { done.set_value(std::make_pair(path, ok)); });
    if (result.wait_for(std::chrono::minutes(2)) != std::future_status::ready) return {"", false};
    return result.get();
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
        if (i > 0) {
            EXPECT_GE(job.progress[i], job.progress[i - 1]);
        }
        if (job.progress[i] >= 0.8f) reverseStage = true;
        if (reverseStage) {
            EXPECT_GE(job.progress[i], 0.8f);
        }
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

// The reversed sound is the source's sound played backwards sample by sample: a chirp comes out as
// ffmpeg's areverse gives it.
TEST(KyReverseVideoTest, SoundIsPlayedBackwards) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string input = dir.file("in.mp4"), output = dir.file("out.mp4");
    ASSERT_TRUE(makeClip(input, "aevalsrc=0.5*sin(2*PI*(200+2000*t)*t):s=44100:d=2"));
    auto reverser = KyReverseVideo::create(input, output);
    Job job;
    runJob(*reverser, job);
    ASSERT_EQ(reverser->status(), KyReverseVideo::StatusCompleted) << reverser->error().message();
    const std::vector<float> reversed = soundOf(output, "", dir);
    // Both are turned about the picture's end (2 s); the source's sound runs on by the encoder's
    // padding.
    const std::vector<float> reference = soundOf(input, "atrim=end_sample=88200,areverse", dir);
    ASSERT_GT(reversed.size(), 80000u);
    ASSERT_GT(reference.size(), 80000u);
    EXPECT_NEAR(static_cast<double>(reversed.size()), 88200.0, 1024);
    EXPECT_GE(correlation(reversed, reference), 0.99);
}

// The sound alone: an M4A-style MP4 in the temporary folder, of the source's length and codec; a
// source without sound gives the planned path, false, and no file.
TEST(KyReverseVideoTest, ExportsTheSoundTrackAlone) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    const std::string input = dir.file("in.mp4"), silent = dir.file("silent.mp4");
    ASSERT_TRUE(makeClip(input, "sine=frequency=440:duration=2"));
    ASSERT_TRUE(makeClip(silent, ""));
    auto reverser = KyReverseVideo::create(input, dir.file("out.mp4"));
    const auto [path, ok] = exportSound(*reverser);
    ASSERT_TRUE(ok) << path;
    EXPECT_EQ(std::filesystem::path(path).extension(), ".mp4");
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(Orrin::Core::TempFolder::path()));
    const auto source = kytest::ffprobeValues(input, "a:0", "stream=codec_name,duration");
    const auto sound = kytest::ffprobeValues(path, "a:0", "stream=codec_name,duration");
    EXPECT_EQ(sound.at("codec_name"), source.at("codec_name"));
    EXPECT_NEAR(std::atof(sound.at("duration").c_str()), std::atof(source.at("duration").c_str()), 0.03);
    // One stream: no picture.
    EXPECT_TRUE(kytest::ffprobeValues(path, "v:0", "stream=codec_name").empty());
    std::string brand;
    kytest::runCommand("ffprobe -v error -show_entries format_tags=major_brand -of csv=p=0 '" + path + "'", &brand);
    EXPECT_EQ(brand, "M4A \n");
    std::filesystem::remove(path);

    auto noSound = KyReverseVideo::create(silent, dir.file("out2.mp4"));
    const auto [planned, found] = exportSound(*noSound);
    EXPECT_FALSE(found);
    EXPECT_FALSE(planned.empty());
    EXPECT_FALSE(std::filesystem::exists(planned));
}

// With a file named for the reversed video and a sound file: the reversed video is written there
// and the output is that video with the sound laid under it. Without a sound file the output is a
// copy of it.
TEST(KyReverseVideoTest, LaysASoundFileUnderTheReversedVideo) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    const std::string input = dir.file("in.mp4"), music = dir.file("music.m4a");
    ASSERT_TRUE(makeClip(input, ""));
    ASSERT_EQ(
        kytest::runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=880:duration=3 -c:a aac '" + music + "'"), 0);
    const std::string reversed = dir.file("reversed.mp4"), output = dir.file("out.mp4");
    auto reverser = KyReverseVideo::create(input, output);
    reverser->setReverseTempURL(reversed);
    reverser->setAuidoURL(music);
    EXPECT_EQ(reverser->reverseTempURL(), reversed);
    EXPECT_EQ(reverser->auidoURL(), music);
    Job job;
    runJob(*reverser, job);
    ASSERT_EQ(reverser->status(), KyReverseVideo::StatusCompleted) << reverser->error().message();
    EXPECT_EQ(job.completions.load(), 1);
    // The reversed video, without sound, where it was asked for.
    EXPECT_EQ(kytest::ffprobeValues(reversed, "v:0", "stream=nb_read_frames")["nb_read_frames"], "50");
    EXPECT_TRUE(kytest::ffprobeValues(reversed, "a:0", "stream=codec_name").empty());
    // Both streams in the output, the picture still reversed, the music cut to the picture.
    EXPECT_EQ(kytest::ffprobeValues(output, "v:0", "stream=nb_read_frames")["nb_read_frames"], "50");
    EXPECT_EQ(kytest::ffprobeValues(output, "a:0", "stream=codec_name")["codec_name"], "aac");
    EXPECT_NEAR(std::atof(kytest::ffprobeValues(output, "a:0", "stream=duration")["duration"].c_str()), 2.0, 0.1);
    EXPECT_GE(minReversedPsnr(output, input), 30.0);
    const std::vector<float> sound = soundOf(output, "", dir);
    const std::vector<float> tone = soundOf(music, "", dir);
    ASSERT_GT(sound.size(), 44100u);
    // The 880 Hz tone: its own samples line up after the encoder's delay.
    double best = 0;
    for (size_t lag = 0; lag < 4096 && lag < sound.size(); ++lag) {
        best = std::max(best, correlation(std::vector<float>(sound.begin() + lag, sound.end()), tone));
    }
    EXPECT_GE(best, 0.9);

    // No sound file: the output is a copy of the reversed video.
    const std::string copied = dir.file("copied.mp4"), reversed2 = dir.file("reversed2.mp4");
    auto copier = KyReverseVideo::create(input, copied);
    copier->setReverseTempURL(reversed2);
    Job second;
    runJob(*copier, second);
    ASSERT_EQ(copier->status(), KyReverseVideo::StatusCompleted) << copier->error().message();
    EXPECT_FALSE(kytest::readBytes(copied).empty());
    EXPECT_EQ(kytest::readBytes(copied), kytest::readBytes(reversed2));
}

// The sound cannot be laid under the reversed video (the output's folder does not exist): the job
// fails with "WYError" 1100 and leaves no output.
TEST(KyReverseVideoTest, FailedCompositionReports1100) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string input = dir.file("in.mp4"), music = dir.file("music.wav");
    ASSERT_TRUE(makeClip(input, ""));
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i sine=duration=2 '" + music + "'"), 0);
    const std::string output = dir.file("missing/out.mp4");
    auto reverser = KyReverseVideo::create(input, output);
    reverser->setReverseTempURL(dir.file("reversed.mp4"));
    reverser->setAuidoURL(music);
    Job job;
    runJob(*reverser, job);
    EXPECT_EQ(job.completions.load(), 1);
    EXPECT_EQ(reverser->status(), KyReverseVideo::StatusFailed);
    EXPECT_EQ(reverser->error().domain, "WYError");
    EXPECT_EQ(reverser->error().code, 1100);
    EXPECT_EQ(reverser->error().message(), "record compositor error: 视频导出错误");
    EXPECT_FALSE(std::filesystem::exists(output));
}

// A sound file has no picture to reverse: the export fails at once, saying so.
TEST(KyReverseVideoTest, SoundFileFailsWithNoVideoStream) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string input = dir.file("in.m4a");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i sine=duration=1 -c:a aac '" + input + "'"), 0);
    auto reverser = KyReverseVideo::create(input, dir.file("out.mp4"));
    int calls = 0;
    reverser->exportAsynchronously([&] { ++calls; }, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(reverser->status(), KyReverseVideo::StatusFailed);
    EXPECT_EQ(reverser->error().code, 1100);
    EXPECT_EQ(reverser->error().message(), "no video stream in " + input);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.mp4")));
    // Its sound can still be taken out.
    const auto [path, ok] = exportSound(*reverser);
    EXPECT_TRUE(ok);
    std::filesystem::remove(path);
}

// Nothing is drawn over a reversed video: its colour detail stays as ffmpeg's reverse keeps it at
// the same encoder settings (every frame a key frame, CRF 18).
TEST(KyReverseVideoTest, KeepsTheColourDetail) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string input = dir.file("in.mp4"), output = dir.file("out.mp4"), ffmpeg = dir.file("ff.mp4");
    ASSERT_TRUE(makeClip(input, "", "testsrc2=size=320x240"));
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -i '" + input +
                                 "' -vf reverse -c:v libx264 -preset veryfast -crf 18 -g 1 -pix_fmt yuv420p '" +
                                 ffmpeg + "'"),
              0);
    auto reverser = KyReverseVideo::create(input, output);
    Job job;
    runJob(*reverser, job);
    ASSERT_EQ(reverser->status(), KyReverseVideo::StatusCompleted) << reverser->error().message();
    const auto ours = kytest::ffmpegPsnr(output, input, "", "reverse");
    const auto theirs = kytest::ffmpegPsnr(ffmpeg, input, "", "reverse");
    ASSERT_EQ(ours.size(), 3u);
    ASSERT_EQ(theirs.size(), 3u);
    for (const char* plane : {"y", "u", "v"}) EXPECT_GE(ours.at(plane), theirs.at(plane) - 2.0) << plane;
}
