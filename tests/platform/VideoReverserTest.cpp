#include "platform/VideoReverser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/TempFolder.h"
#include "platform/MainDispatcher.h"
#include "support/ChildPeak.h"
#include "support/FolderFiles.h"
#include "support/TestUtil.h"

using Orrin::Core::MainDispatcher;
using Orrin::Core::TempFolder;
using Orrin::Core::VideoReverser;

namespace {

// Runs a job to its end, draining the main queue; the progress values seen.
std::vector<float> runJob(VideoReverser& reverser, int* completions = nullptr) {
    std::vector<float> progress;
    std::atomic<int> done{0};
    reverser.start([&] { ++done; }, [&](float value) { progress.push_back(value); });
    EXPECT_TRUE(MainDispatcher::shared().drainUntil([&] { return done.load() > 0; }, std::chrono::minutes(2)));
    MainDispatcher::shared().drain();
    if (completions) *completions = done.load();
    return progress;
}

// The presentation times of a file's video frames, in seconds.
std::vector<double> frameTimes(const std::string& path) {
    std::string text;
    kytest::runCommand("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 '" + path + "'",
                       &text);
    std::vector<double> times;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) times.push_back(std::stod(line));
    }
    return times;
}

}  // namespace

// A file whose frames come far denser than its nominal rate in one stretch (one frame a second
// for 20 s, then 200 frames in one second): a range of 20 nominal frame durations would hold
// hundreds of frames. Ranges are counted in frames, so the job never holds more than its slots,
// and every frame comes out, in reverse, with its spacing mirrored.
TEST(VideoReverserTest, DenseStretchStaysWithinTheSlots) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    const std::string slow = dir.file("slow.mp4"), fast = dir.file("fast.mp4"), list = dir.file("list.txt");
    const std::string input = dir.file("in.mp4"), output = dir.file("out.mp4");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=1:d=20 -c:v libx264 "
                                 "-pix_fmt yuv420p -video_track_timescale 1000 '" +
                                 slow + "'"),
              0);
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=200:d=1 -c:v libx264 "
                                 "-pix_fmt yuv420p -video_track_timescale 1000 '" +
                                 fast + "'"),
              0);
    ASSERT_TRUE(kytest::writeText(list, "file '" + slow + "'\nfile '" + fast + "'\n"));
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f concat -safe 0 -i '" + list + "' -c copy '" + input + "'"), 0);
    const std::vector<double> in = frameTimes(input);
    ASSERT_EQ(in.size(), 220u);

    VideoReverser reverser(input, output);
    runJob(reverser);
    ASSERT_EQ(reverser.status(), VideoReverser::Completed) << reverser.error().message;
    const std::vector<double> out = frameTimes(output);
    ASSERT_EQ(out.size(), in.size());
    // Output frame k shows input frame n - 1 - k and lasts as long as input frame n - k did.
    const size_t n = in.size();
    for (size_t k = 1; k + 1 < out.size(); ++k) {
        const double gap = out[k + 1] - out[k];
        const double source = in[n - k] - in[n - 1 - k];
        EXPECT_NEAR(gap, source, 0.002) << k;
    }
}

// The sound is played backwards from a temporary file, a block at a time: reversing 3 minutes
// with sound (60 MiB of decoded stereo float) costs far less memory than that sound, and the
// output's sound lasts as long as its picture.
TEST(VideoReverserTest, TheSoundIsNotHeldWhole) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    const std::string input = dir.file("in.mp4"), output = dir.file("out.mp4");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=32x32:rate=1:d=180 -f lavfi -i "
                                 "sine=frequency=440:sample_rate=44100:d=180 -ac 2 -c:v libx264 -preset ultrafast "
                                 "-pix_fmt yuv420p -c:a aac -b:a 64k -shortest '" +
                                 input + "'"),
              0);
    const kytest::ChildPeak peak = kytest::measureInChild([&] {
        VideoReverser reverser(input, output);
        runJob(reverser);
        return reverser.status() == VideoReverser::Completed;
    });
    ASSERT_TRUE(peak.ran);
    EXPECT_TRUE(peak.result);
    EXPECT_GE(peak.growthKb, 0);
    EXPECT_LT(peak.growthKb, kytest::peakBoundKb(30 * 1024));
    EXPECT_NEAR(std::atof(kytest::ffprobeValues(output, "a:0", "stream=duration")["duration"].c_str()), 180.0, 0.1);
}

// An odd-sized input loses its last column and row as ffmpeg's crop cuts them, at every
// subsampling (4:2:0, a camera's MJPEG 4:2:2 in MOV, H.264 4:4:4): reversed, it gives the very
// frames that ffmpeg's lossless crop of it gives reversed. A chroma resampled from the odd width
// instead of cut on the even grid drifts from left to right and shows here.
TEST(VideoReverserTest, AnOddSizeIsCutAsFfmpegCropsIt) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const struct {
        const char* name;
        const char* codec;
        const char* pixelFormat;
        const char* lossless;  // a codec Matroska keeps the pixel format and range in
    } cases[] = {
        {"odd420.mkv", "-c:v ffv1", "yuv420p", "ffv1"},
        {"odd422.mov", "-c:v mjpeg -q:v 2", "yuvj422p", "rawvideo"},
        {"odd444.mp4", "-c:v libx264 -crf 12", "yuv444p", "ffv1"},
    };
    kytest::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir.file(c.name), cropped = dir.file(std::string(c.name) + ".crop.mkv");
        // testsrc keeps an odd size (testsrc2 would round it down) and has sharp colour edges.
        ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=213x121:rate=25:d=0.2 " +
                                     std::string(c.codec) + " -pix_fmt " + c.pixelFormat + " '" + input + "'"),
                  0);
        ASSERT_EQ(kytest::ffprobeValues(input, "v:0", "stream=width")["width"], "213");
        // The crop kept in the input's own pixel format and range, losslessly.
        ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -i '" + input + "' -vf crop=212:120:0:0 -c:v " + c.lossless +
                                     " -pix_fmt " + c.pixelFormat + " '" + cropped + "'"),
                  0);
        const std::string ours = dir.file(std::string(c.name) + ".out.mp4"),
                          theirs = dir.file(std::string(c.name) + ".crop.out.mp4");
        for (const auto& [from, to] : {std::pair{input, ours}, std::pair{cropped, theirs}}) {
            VideoReverser reverser(from, to);
            runJob(reverser);
            ASSERT_EQ(reverser.status(), VideoReverser::Completed) << reverser.error().message;
        }
        auto video = kytest::ffprobeValues(ours, "v:0", "stream=width,height");
        EXPECT_EQ(video["width"], "212");
        EXPECT_EQ(video["height"], "120");
        const auto psnr = kytest::ffmpegPsnr(ours, theirs, "format=yuv444p", "format=yuv444p");
        ASSERT_EQ(psnr.size(), 3u);
        for (const char* plane : {"y", "u", "v"}) EXPECT_GE(psnr.at(plane), 60.0) << plane;
    }
}

// Fails before it starts: no video (duration 0) gives -11820 "Output URL not set", the
// completion runs at once on the caller's thread, and nothing is written.
TEST(VideoReverserTest, NoDurationFailsAtOnce) {
    kytest::TempDir dir;
    ASSERT_TRUE(kytest::writeText(dir.file("in.mp4"), "not a video"));
    VideoReverser reverser(dir.file("in.mp4"), dir.file("out.mp4"));
    int calls = 0;
    reverser.start([&] { ++calls; }, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(reverser.error().code, -11820);
    EXPECT_EQ(reverser.error().domain, "AVFoundationErrorDomain");
    EXPECT_EQ(reverser.error().message, "Output URL not set");
    EXPECT_EQ(reverser.status(), VideoReverser::Failed);
    // Without a completion nothing starts.
    VideoReverser again(dir.file("in.mp4"), dir.file("out.mp4"));
    again.start(nullptr, nullptr);
    EXPECT_EQ(again.status(), VideoReverser::Unknown);
}

// Cancelling calls the completion exactly once, resets status and error, and leaves neither the
// intermediate nor the partial output behind; a later job runs on its own.
TEST(VideoReverserTest, CancelCallsTheCompletionOnceAndCleansUp) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string input = dir.file("in.mp4"), output = dir.file("out.mp4");
    ASSERT_TRUE(kytest::makeTestsrcClip(input, "320x240", "25", "4"));
    const int before = kytest::fileCount(Orrin::Core::TempFolder::path());
    VideoReverser reverser(input, output);
    reverser.cancel();  // no job: nothing
    EXPECT_EQ(reverser.status(), VideoReverser::Unknown);
    std::atomic<int> calls{0};
    reverser.start([&] { ++calls; }, nullptr);
    EXPECT_EQ(reverser.status(), VideoReverser::Exporting);
    reverser.cancel();
    EXPECT_EQ(reverser.status(), VideoReverser::Unknown);
    EXPECT_EQ(reverser.error().code, 0);
    MainDispatcher::shared().drain();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_FALSE(kytest::haveTool(output));
    EXPECT_EQ(kytest::fileCount(Orrin::Core::TempFolder::path()), before);
    // The next job is not touched by the cancellation.
    int completions = 0;
    runJob(reverser, &completions);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(reverser.status(), VideoReverser::Completed);
    EXPECT_TRUE(kytest::haveTool(output));
    EXPECT_EQ(kytest::fileCount(Orrin::Core::TempFolder::path()), before);
}

// A job whose output cannot be written fails: status 4, the writer's error, no intermediate left.
TEST(VideoReverserTest, UnwritableOutputFailsAndCleansUp) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string input = dir.file("in.mp4");
    ASSERT_TRUE(kytest::makeTestsrcClip(input, "64x48", "25", "1"));
    const int before = kytest::fileCount(Orrin::Core::TempFolder::path());
    VideoReverser reverser(input, dir.file("missing/out.mp4"));
    int completions = 0;
    runJob(reverser, &completions);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(reverser.status(), VideoReverser::Failed);
    EXPECT_NE(reverser.error().code, 0);
    EXPECT_EQ(kytest::fileCount(Orrin::Core::TempFolder::path()), before);
}
