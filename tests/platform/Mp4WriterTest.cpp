#include "platform/Mp4Writer.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>

#include "api/ApiTestUtil.h"
#include "foundation/CoreLog.h"
#include "foundation/ThreadTestUtil.h"
#include "gl/Driver.h"
#include "platform/BackgroundClaim.h"
#include "platform/GLFrameReader.h"
#include "support/GLTestContext.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

// One frame of the fixture: top half red, bottom half blue, and a green square that moves with n
// (GL coordinates: y grows upwards, so the top of the picture is the top of the framebuffer).
void drawFixtureFrame(int width, int height, int64_t n) {
    OpenGLSuite* gl = Driver::GL();
    gl->glViewport(0, 0, width, height);
    gl->glDisable(GL_SCISSOR_TEST);
    gl->glClearColor(0, 0, 1, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    gl->glEnable(GL_SCISSOR_TEST);
    gl->glScissor(0, height / 2, width, height - height / 2);
    gl->glClearColor(1, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    const int side = width / 4;
    gl->glScissor(int((n * 8) % (width - side)), height / 4, side, side);
    gl->glClearColor(0, 1, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    gl->glDisable(GL_SCISSOR_TEST);
}

struct Written {
    bool setUp = false;
    bool finished = false;
    std::vector<uint8_t> keptFrame;  // read-back of the kept frame, RGBA, rows top first
};

// Draws `frames` fixture frames into the reader's render target, reads them back through the
// pixel-buffer ring into the writer, with a 440 Hz tone (amplitude 1/8) as the sound.
Written writeFixture(Mp4Writer& writer, int frames, int64_t keepFrame = -1) {
    Written result;
    const Mp4WriterSettings& s = writer.settings();
    result.setUp = writer.setUp();
    if (!result.setUp) return result;
    GLFrameReader reader(s.width, s.height);
    EXPECT_TRUE(reader.prepare());
    const int spf = writer.samplesPerFrame();
    std::vector<float> block(size_t(spf) * 2);
    auto consumer = [&](const uint8_t* pixels, int stride, Mp4PixelFormat format, int64_t index) {
        if (index == keepFrame) {
            std::vector<uint8_t> bottomUp(size_t(s.width) * s.height * 4);
            for (int y = 0; y < s.height; ++y)
                std::memcpy(&bottomUp[size_t(y) * s.width * 4], pixels + size_t(y) * stride, s.width * 4);
            if (format == Mp4PixelFormat::BGRA) {
                for (size_t i = 0; i < bottomUp.size(); i += 4) std::swap(bottomUp[i], bottomUp[i + 2]);
            }
            result.keptFrame = kytest::reverseRows(bottomUp, s.width, s.height);
        }
        return writer.appendFrame(pixels, stride, format, true, index);
    };
    for (int n = 0; n < frames; ++n) {
        Driver::GL()->glBindFramebuffer(GL_FRAMEBUFFER, reader.framebuffer());
        drawFixtureFrame(s.width, s.height, n);
        Driver::GL()->glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_TRUE(reader.readFrame(n, consumer));
        const int64_t position = int64_t(n) * spf;
        for (int i = 0; i < spf; ++i) {
            const float v = float(std::sin(2 * M_PI * 440.0 * double(position + i) / 44100.0) / 8.0);
            block[2 * i] = v;
            block[2 * i + 1] = v;
        }
        EXPECT_TRUE(writer.appendAudio(block.data(), spf, position));
    }
    EXPECT_TRUE(reader.flush(consumer));
    reader.release();
    result.finished = writer.finish();
    return result;
}

class Mp4WriterTest : public kytest::GLTest {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    }
    // Settings of a file in the test's folder.
    Mp4WriterSettings settings(const std::string& name, int width, int height, double frameRate = 30.0) {
        Mp4WriterSettings s;
        s.path = dir.file(name);
        s.width = width;
        s.height = height;
        s.frameRate = frameRate;
        return s;
    }
    kytest::TempDir dir;
};

}  // namespace

TEST(Mp4WriterProfileTest, PerExporterArithmetic) {
    struct Case {
        double rate;
        int samples;
    } cases[] = {{25, 1764}, {30, 1470}, {24, 1837}, {29.97, 1471}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(Mp4SamplesPerFrame(44100, c.rate), c.samples) << c.rate;
    const Mp4WriterProfile& renderer = Mp4WriterProfile::forExporter(Mp4Exporter::TemplateRenderer);
    const Mp4WriterProfile& edit = Mp4WriterProfile::forExporter(Mp4Exporter::EditExport);
    EXPECT_EQ(renderer.timescale(29.97), 29970);
    EXPECT_EQ(renderer.timeValue(7), 7000);
    EXPECT_EQ(edit.timescale(30), 30);
    EXPECT_EQ(edit.timeValue(7), 7);
    EXPECT_EQ(Mp4AverageBitRate(720, 1280, 30, 0.25), 6912000);
    // The renderer's set-up failures carry 1100 except the sound input's 1300; the edit export's
    // carry 1300 except the texture's 1100.
    for (Mp4WriterStep s : {Mp4WriterStep::AddInput, Mp4WriterStep::TextureCache, Mp4WriterStep::RenderTarget,
                            Mp4WriterStep::Texture, Mp4WriterStep::SoundInput}) {
        EXPECT_EQ(renderer.step(s).code, s == Mp4WriterStep::SoundInput ? 1300 : 1100);
        EXPECT_EQ(edit.step(s).code, s == Mp4WriterStep::Texture ? 1100 : 1300);
    }
    EXPECT_EQ(renderer.message(Mp4WriterStep::RenderTarget, -6662), "render target creation fail -6662");
    EXPECT_EQ(edit.message(Mp4WriterStep::FrameAppend), "compositor error : Error appending pixel mBuffer");
}

// A template's rate may reach the writer through a float (29.97 as 29.9699993…): the renderer's
// timescale is still the rate to three decimals × 1000, the others' the rate truncated, and frame n
// of the first 3,000 lands at n / 29.97 s within 1 ms.
TEST(Mp4WriterProfileTest, RatesThroughAFloatKeepTheirThousandths) {
    const Mp4WriterProfile& renderer = Mp4WriterProfile::forExporter(Mp4Exporter::TemplateRenderer);
    const Mp4WriterProfile& edit = Mp4WriterProfile::forExporter(Mp4Exporter::EditExport);
    struct Case {
        float rate;
        int64_t renderer, edit;
    } cases[] = {{29.97f, 29970, 29}, {23.976f, 23976, 23}, {59.94f, 59940, 59}, {30.0f, 30000, 30},
                 {24.0f, 24000, 24},  {12.5f, 12500, 12},   {0.999f, 999, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(renderer.timescale(double(c.rate)), c.renderer) << c.rate;
        EXPECT_EQ(edit.timescale(double(c.rate)), c.edit) << c.rate;
    }
    const int64_t timescale = renderer.timescale(double(29.97f));
    for (int64_t n = 0; n <= 3000; ++n) {
        ASSERT_NEAR(double(renderer.timeValue(n)) / double(timescale), double(n) / 29.97, 0.001) << "frame " << n;
    }
}

TEST_F(Mp4WriterTest, NinetyFramesMatchFfprobeAndTheReadBack) {
    Mp4WriterSettings s = settings("out.mp4", 720, 1280);
    Mp4Writer writer(s);
    const Written w = writeFixture(writer, 90, 45);
    ASSERT_TRUE(w.setUp) << writer.failure().message;
    ASSERT_TRUE(w.finished) << writer.failure().message;
    EXPECT_EQ(writer.framesEncoded(), 90);

    kytest::Mp4Expectation expected;
    expected.width = 720;
    expected.height = 1280;
    expected.frames = 90;
    expected.rateEntry = "avg_frame_rate";
    expected.colorSpaces = {"smpte170m", "bt470bg"};
    expected.bitRate = 720.0 * 1280 * 30 * 0.25;
    expected.seconds = 3.0;
    kytest::expectMp4(s.path, expected);

    // Frame 45 decoded by ffmpeg against the engine's own read-back of it.
    const std::vector<uint8_t> decoded = kytest::ffmpegFrame(s.path, 45, "rgba");
    ASSERT_EQ(decoded.size(), size_t(720) * 1280 * 4);
    ASSERT_EQ(w.keptFrame.size(), decoded.size());
    EXPECT_GE(kytest::psnr(decoded, w.keptFrame), 32.0);
    // Not upside down: red on top, blue at the bottom, as drawn.
    auto pixel = [&](int x, int y) { return &decoded[(size_t(y) * 720 + x) * 4]; };
    EXPECT_GT(pixel(360, 40)[0], 200);
    EXPECT_LT(pixel(360, 40)[2], 60);
    EXPECT_LT(pixel(360, 1240)[0], 60);
    EXPECT_GT(pixel(360, 1240)[2], 200);

    // The tone is there from start to end.
    const std::vector<int16_t> sound = kytest::decodeLeftChannel(s.path);
    ASSERT_GE(sound.size(), size_t(44100 * 2.9));
    EXPECT_NEAR(kytest::zeroCrossingFrequency(sound, 2048, 22050), 440.0, 2.0);
    EXPECT_NEAR(kytest::zeroCrossingFrequency(sound, sound.size() - 22050, sound.size() - 2048), 440.0, 2.0);
}

TEST_F(Mp4WriterTest, FractionalRateKeepsExactTimestampsThroughASmallQueue) {
    Mp4WriterSettings s = settings("ntsc.mp4", 160, 96, 29.97);
    s.queueCapacity = 1;  // the producer waits for the encoder at every frame: nothing may be lost
    Mp4Writer writer(s);
    EXPECT_EQ(writer.timescale(), 29970);
    const Written w = writeFixture(writer, 60);
    ASSERT_TRUE(w.finished) << writer.failure().message;
    std::string out;
    kytest::runCommand("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 '" + s.path + "'",
                       &out);
    std::istringstream lines(out);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;  // a frame with side data ends in an empty line
        EXPECT_NEAR(std::atof(line.c_str()), n / 29.97, 0.001) << "frame " << n;
        ++n;
    }
    EXPECT_EQ(n, 60);
}

TEST_F(Mp4WriterTest, FailuresAreReportedWithTheExportersCodes) {
    // A folder that does not exist: the file cannot be opened.
    Mp4WriterSettings s = settings("missing/out.mp4", 64, 64);
    for (Mp4Exporter e : {Mp4Exporter::TemplateRenderer, Mp4Exporter::EditExport}) {
        s.exporter = e;
        Mp4Writer writer(s);
        EXPECT_FALSE(writer.setUp());
        EXPECT_EQ(writer.failure().step, Mp4WriterStep::AddInput);
        EXPECT_EQ(writer.failure().code, e == Mp4Exporter::TemplateRenderer ? 1100 : 1300);
        EXPECT_EQ(writer.failure().message, e == Mp4Exporter::TemplateRenderer
                                                ? "fail to add asset writer input"
                                                : "render error: fail to add asset writer input");
        const uint8_t pixel[64 * 64 * 4] = {};
        EXPECT_FALSE(writer.appendFrame(pixel, 256, Mp4PixelFormat::RGBA, true, 0));
        EXPECT_FALSE(writer.finish());
    }

    // A disk that fills up: the frame fits the muxer's buffer, so everything looks fine until the
    // file is completed. That must be reported as a failure, not as a finished file. The file-size
    // limit of the process stands in for the full disk (writes past it fail with EFBIG).
    s.exporter = Mp4Exporter::TemplateRenderer;
    s.path = dir.file("full.mp4");
    s.audioChannels = 0;
    {
        Mp4Writer full(s);
        ASSERT_TRUE(full.setUp());
        std::vector<uint8_t> grey(64 * 64 * 4, 128);
        EXPECT_TRUE(full.appendFrame(grey.data(), 256, Mp4PixelFormat::RGBA, true, 0));
        bool completionOk = true;
        Mp4WriterFailure reported;
        {
            kytest::ScopedFileSizeLimit fullDisk(200);
            full.finishAsync([&](bool ok, const Mp4WriterFailure& failure) {
                completionOk = ok;
                reported = failure;
            });
            EXPECT_FALSE(full.finish());  // waits for the writer's thread; the finish runs once
        }
        EXPECT_FALSE(completionOk);
        EXPECT_EQ(reported.step, Mp4WriterStep::Finish);
        EXPECT_EQ(reported.code, 1100);
        EXPECT_TRUE(full.failed());
    }
    struct stat status {};
    EXPECT_NE(stat(s.path.c_str(), &status), 0);  // the broken file is not left behind
}

// A full disk is met at the write that meets it: writing to /dev/full (every write fails with
// ENOSPC), the writer fails at its header or within the frames the muxer buffers, long before the
// last frame, and an error line names the file and the system's reason whatever the exporter's own
// log level. (kyhost's tests meet a file size limit between frames.)
TEST_F(Mp4WriterTest, AWriteErrorFailsTheWriterAtOnce) {
    Mp4WriterSettings s = settings("unused.mp4", 128, 128);
    s.path = "/dev/full";
    s.audioChannels = 0;
    s.exporter = Mp4Exporter::TemplateRenderer;  // logs its frame failures at debug level only
    std::vector<std::pair<int, std::string>> lines;
    std::mutex linesMutex;
    Log::setSink([&](int level, const std::string& message) {
        std::lock_guard<std::mutex> lock(linesMutex);
        lines.emplace_back(level, message);
    });
    // The sink refers to this test's locals: it goes with them, however the test ends.
    struct SinkReset {
        ~SinkReset() { Log::setSink({}); }
    } sinkReset;
    int appended = 0;
    constexpr int kFrames = 600;
    {
        Mp4Writer writer(s);
        // The muxer writes the file's header at once, so the set-up itself may meet the full disk.
        if (writer.setUp()) {
            // Noise, so that no frame encodes to almost nothing.
            std::vector<uint8_t> noise(128 * 128 * 4);
            uint32_t seed = 1;
            for (; appended < kFrames; ++appended) {
                for (uint8_t& b : noise) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
                if (!writer.appendFrame(noise.data(), 128 * 4, Mp4PixelFormat::RGBA, true, appended)) break;
                if (writer.failed()) break;
            }
            EXPECT_FALSE(writer.finish());
        }
        EXPECT_TRUE(writer.failed());
        EXPECT_LT(appended, kFrames / 2);
    }
    Log::setSink({});
    std::lock_guard<std::mutex> lock(linesMutex);
    const bool said = std::any_of(lines.begin(), lines.end(), [](const auto& line) {
        return line.first == 5 && line.second.find("/dev/full") != std::string::npos &&
               line.second.find(std::strerror(ENOSPC)) != std::string::npos;
    });
    EXPECT_TRUE(said);
    struct stat status {};
    EXPECT_EQ(stat("/dev/full", &status), 0) << "a device is never removed";
}

// The full disk of the test above must not outlive it: a log line written under the limit to a
// standard error that is a file fails, and left std::cerr failed, every later log capture empty.
TEST(ScopedFileSizeLimitTest, TheStandardStreamsWriteAgainAfterIt) {
    testing::internal::CaptureStderr();  // standard error is a file while captured
    {
        kytest::ScopedFileSizeLimit fullDisk(1);
        std::cerr << std::string(64, 'x') << std::flush;
        std::fputs(std::string(64, 'y').c_str(), stderr);
        std::fflush(stderr);
    }
    std::cerr << "cerr after" << std::flush;
    std::fputs("stderr after", stderr);
    std::fflush(stderr);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::cerr.good());
    EXPECT_EQ(std::ferror(stderr), 0);
    EXPECT_NE(written.find("cerr after"), std::string::npos) << written;
    EXPECT_NE(written.find("stderr after"), std::string::npos) << written;
}

TEST_F(Mp4WriterTest, CancelLeavesNoFileAndNoCompletion) {
    Mp4WriterSettings s = settings("cancelled.mp4", 64, 64);
    Mp4Writer writer(s);
    ASSERT_TRUE(writer.setUp());
    std::vector<uint8_t> grey(64 * 64 * 4, 90);
    for (int n = 0; n < 5; ++n) EXPECT_TRUE(writer.appendFrame(grey.data(), 256, Mp4PixelFormat::BGRA, false, n));
    writer.cancel();
    bool called = false;
    writer.finishAsync([&](bool, const Mp4WriterFailure&) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_FALSE(writer.appendFrame(grey.data(), 256, Mp4PixelFormat::BGRA, false, 5));
    struct stat status {};
    EXPECT_NE(stat(s.path.c_str(), &status), 0);
}

TEST_F(Mp4WriterTest, SoundFollowsTheMixPositionAcrossAGap) {
    Mp4WriterSettings s = settings("gap.mp4", 64, 64, 25);
    Mp4Writer writer(s);
    ASSERT_TRUE(writer.setUp());
    const int spf = writer.samplesPerFrame();
    ASSERT_EQ(spf, 1764);
    std::vector<uint8_t> grey(64 * 64 * 4, 100);
    std::vector<float> block(size_t(spf) * 2);
    for (int n = 0; n < 50; ++n) {
        ASSERT_TRUE(writer.appendFrame(grey.data(), 256, Mp4PixelFormat::RGBA, true, n));
        const int64_t position = int64_t(n) * spf;
        for (int i = 0; i < spf; ++i) {
            block[2 * i] = block[2 * i + 1] = float(0.25 * std::sin(2 * M_PI * 440.0 * double(position + i) / 44100.0));
        }
        // Blocks of frames 20..29 never arrive: the next block still sits at its own position.
        if (n < 20 || n >= 30) {
            ASSERT_TRUE(writer.appendAudio(block.data(), spf, position));
        }
    }
    ASSERT_TRUE(writer.finish()) << writer.failure().message;
    const std::vector<int16_t> sound = kytest::decodeLeftChannel(s.path);
    ASSERT_NEAR(double(sound.size()), 2.0 * 44100, 2048);
    // Tone, silence where the blocks are missing (0.8 s to 1.2 s), tone again, in place.
    EXPECT_NEAR(kytest::zeroCrossingFrequency(sound, 4410, 30870), 440.0, 2.0);
    EXPECT_LT(kytest::rms(sound, 37044, 48510), 50.0);
    EXPECT_NEAR(kytest::zeroCrossingFrequency(sound, 57330, 83790), 440.0, 2.0);
    EXPECT_GT(kytest::rms(sound, 57330, 83790), 5000.0);
}

TEST_F(Mp4WriterTest, AFinishingWriterCompletesEvenWhenDroppedOrDestroyedByItsCompletion) {
    Mp4WriterSettings s;
    s.width = 64;
    s.height = 64;
    std::vector<uint8_t> grey(64 * 64 * 4, 100);
    // Dropped by its owner right after asking to finish: the file is still completed.
    s.path = dir.file("dropped.mp4");
    std::atomic<bool> droppedOk{false};
    {
        Mp4Writer writer(s);
        ASSERT_TRUE(writer.setUp());
        for (int n = 0; n < 10; ++n) writer.appendFrame(grey.data(), 256, Mp4PixelFormat::RGBA, true, n);
        writer.finishAsync([&](bool ok, const Mp4WriterFailure&) { droppedOk = ok; });
    }
    EXPECT_TRUE(droppedOk.load());
    EXPECT_EQ(kytest::ffprobeValues(s.path, "v:0", "stream=nb_read_frames")["nb_read_frames"], "10");

    // Destroyed from inside its own completion (on the writer's thread).
    s.path = dir.file("self.mp4");
    auto* writer = new Mp4Writer(s);
    ASSERT_TRUE(writer->setUp());
    writer->appendFrame(grey.data(), 256, Mp4PixelFormat::RGBA, true, 0);
    std::atomic<bool> destroyed{false};
    writer->finishAsync([&](bool, const Mp4WriterFailure&) {
        delete writer;
        destroyed = true;
    });
    kytest::waitUntil([&] { return destroyed.load(); }, "the completion destroyed its writer");
    EXPECT_EQ(kytest::ffprobeValues(s.path, "v:0", "stream=nb_read_frames")["nb_read_frames"], "1");
}

TEST_F(Mp4WriterTest, ColoursSurviveTheConversionInBothByteOrders) {
    // Solid frames of known colours, given once as BGRA and once as RGBA bytes; ffmpeg decodes the
    // file with the matrix the stream is tagged with, so a conversion that used another matrix or
    // range would shift these colours well past the tolerance.
    const uint8_t colours[][3] = {{255, 0, 0},     {0, 255, 0},    {0, 0, 255},
                                  {128, 128, 128}, {200, 150, 60}, {20, 40, 180}};
    const int count = int(std::size(colours));
    for (Mp4PixelFormat format : {Mp4PixelFormat::BGRA, Mp4PixelFormat::RGBA}) {
        Mp4WriterSettings s;
        s.path = dir.file(format == Mp4PixelFormat::BGRA ? "bgra.mp4" : "rgba.mp4");
        s.width = 64;
        s.height = 64;
        s.videoBitRate = 2000000;
        s.audioChannels = 0;
        Mp4Writer writer(s);
        ASSERT_TRUE(writer.setUp());
        std::vector<uint8_t> frame(64 * 64 * 4);
        for (int n = 0; n < count; ++n) {
            const uint8_t* c = colours[n];
            for (size_t i = 0; i < frame.size(); i += 4) {
                frame[i + 0] = format == Mp4PixelFormat::BGRA ? c[2] : c[0];
                frame[i + 1] = c[1];
                frame[i + 2] = format == Mp4PixelFormat::BGRA ? c[0] : c[2];
                frame[i + 3] = 255;
            }
            ASSERT_TRUE(writer.appendFrame(frame.data(), 256, format, true, n));
        }
        ASSERT_TRUE(writer.finish());
        std::string raw;
        kytest::runCommand("ffmpeg -v error -i '" + s.path + "' -f rawvideo -pix_fmt rgba -", &raw);
        ASSERT_EQ(raw.size(), size_t(count) * 64 * 64 * 4);
        for (int n = 0; n < count; ++n) {
            const uint8_t* centre =
                reinterpret_cast<const uint8_t*>(raw.data()) + size_t(n) * 64 * 64 * 4 + (32 * 64 + 32) * 4;
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(centre[k], colours[n][k], 4) << "frame " << n << " channel " << k;
            }
        }
    }
}

// I420 planes are encoded as they are given: ffmpeg decodes the same planes (within the
// encoder's loss at a high quality); planes whose stride is not the width are refused.
TEST_F(Mp4WriterTest, PlanesAreEncodedAsGiven) {
    Mp4WriterSettings s = settings("planes.mp4", 64, 48, 25);
    s.crf = 4;
    s.audioChannels = 0;
    Mp4Writer writer(s);
    ASSERT_TRUE(writer.setUp());
    const int w = 64, h = 48;
    std::vector<uint8_t> planes(w * h + 2 * (w / 2) * (h / 2));
    uint8_t* u = planes.data() + w * h;
    uint8_t* v = u + (w / 2) * (h / 2);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) planes[y * w + x] = static_cast<uint8_t>(16 + 2 * x + y);
    }
    for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < w / 2; ++x) {
            u[y * (w / 2) + x] = static_cast<uint8_t>(60 + 4 * x);
            v[y * (w / 2) + x] = static_cast<uint8_t>(200 - 3 * y);
        }
    }
    EXPECT_FALSE(writer.appendFrame(planes.data(), w * 4, Mp4PixelFormat::I420, false, 0));
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(writer.appendFrame(planes.data(), w, Mp4PixelFormat::I420, false, n));
    ASSERT_TRUE(writer.finish());
    std::string raw;
    kytest::runCommand("ffmpeg -v error -i '" + s.path + "' -frames:v 1 -f rawvideo -pix_fmt yuv420p -", &raw);
    ASSERT_EQ(raw.size(), planes.size());
    int worst = 0;
    for (size_t i = 0; i < planes.size(); ++i) {
        worst = std::max(worst, std::abs(int(static_cast<uint8_t>(raw[i])) - int(planes[i])));
    }
    EXPECT_LE(worst, 3);
}

// The same pictures encode to the same file again, on the encoder's threads and whatever the
// memory held before (x264's rate buffer across frame threads and its macroblock tree would not
// repeat). A busy picture (noise that moves) is encoded at about the average rate asked for.
TEST_F(Mp4WriterTest, TheSamePicturesEncodeTheSameTwiceAtTheAverageRate) {
    const int w = 320, h = 240, frames = 60;
    std::vector<uint8_t> planes(w * h * 3 / 2);
    std::vector<std::string> md5s;
    for (int round = 0; round < 3; ++round) {
        // Memory the encoder may be given next holds something else each round.
        for (int block = 0; block < 64; ++block) {
            std::unique_ptr<char[]> spent(new char[1 << 16]);
            std::memset(spent.get(), 0x80 | (17 * round + block), 1 << 16);
            EXPECT_NE(spent[1000], 0);  // keeps the fill
        }
        Mp4WriterSettings s = settings("again" + std::to_string(round) + ".mp4", w, h, 30);
        s.audioChannels = 0;
        s.videoBitRate = 1500000;
        s.threads = 6;
        Mp4Writer writer(s);
        ASSERT_TRUE(writer.setUp()) << writer.failure().message;
        uint32_t seed = 7;
        for (int n = 0; n < frames; ++n) {
            for (size_t i = 0; i < planes.size(); ++i) {
                seed = seed * 1664525u + 1013904223u;
                const int smooth = int((i + size_t(n) * 3) % 200);
                planes[i] = static_cast<uint8_t>(16 + smooth + int(seed >> 28));
            }
            ASSERT_TRUE(writer.appendFrame(planes.data(), w, Mp4PixelFormat::I420, false, n));
        }
        ASSERT_TRUE(writer.finish()) << writer.failure().message;
        std::string md5;
        ASSERT_EQ(kytest::runCommand("ffmpeg -v error -i '" + s.path + "' -map 0:v -c copy -f framemd5 -", &md5), 0);
        md5s.push_back(md5);
        if (round == 0) {
            auto video = kytest::ffprobeValues(s.path, "v:0", "stream=bit_rate");
            EXPECT_NEAR(std::atof(video["bit_rate"].c_str()), 1500000.0, 1500000.0 * 0.2) << video["bit_rate"];
        }
    }
    EXPECT_FALSE(md5s[0].empty());
    EXPECT_EQ(md5s[0], md5s[1]);
    EXPECT_EQ(md5s[0], md5s[2]);
}

// Borrowed frames are given back exactly once whatever becomes of them: converted, refused, or
// dropped from the queue by a cancel (before cancel returns, so that their owner may reuse them).
TEST_F(Mp4WriterTest, BorrowedFramesAreGivenBackOnceWhetherEncodedRefusedOrCancelled) {
    Mp4WriterSettings s = settings("borrowed.mp4", 64, 64);
    s.queueCapacity = 3;
    std::vector<uint8_t> grey(64 * 64 * 4, 90);
    {
        Mp4Writer writer(s);
        ASSERT_TRUE(writer.setUp());
        std::atomic<int> given{0};
        for (int n = 0; n < 8; ++n) {
            EXPECT_TRUE(writer.appendFrameBorrowed(grey.data(), 256, Mp4PixelFormat::BGRA, true, n, [&] { ++given; }));
        }
        EXPECT_TRUE(writer.finish());
        EXPECT_EQ(given.load(), 8);
        EXPECT_EQ(kytest::ffprobeValues(s.path, "v:0", "stream=nb_read_frames")["nb_read_frames"], "8");
    }
    {
        Mp4Writer writer(s);
        ASSERT_TRUE(writer.setUp());
        std::atomic<int> given{0};
        for (int n = 0; n < 3; ++n) {
            EXPECT_TRUE(writer.appendFrameBorrowed(grey.data(), 256, Mp4PixelFormat::BGRA, true, n, [&] { ++given; }));
        }
        writer.cancel();
        EXPECT_EQ(given.load(), 3) << "queued frames go back with the cancel";
        EXPECT_FALSE(writer.appendFrameBorrowed(grey.data(), 256, Mp4PixelFormat::BGRA, true, 3, [&] { ++given; }));
        EXPECT_EQ(given.load(), 4) << "a refused frame goes back at once";
    }
    Mp4Writer never(s);
    int given = 0;
    EXPECT_FALSE(never.appendFrameBorrowed(grey.data(), 256, Mp4PixelFormat::BGRA, true, 0, [&] { ++given; }));
    EXPECT_EQ(given, 1) << "a writer that was never set up";
}

namespace {

struct ThreadClaim {
    std::string name;
    int policy = -1;
    int nice = 0;
};

// The threads of this process with their names, scheduling policies and nice values, from
// /proc/self/task/<tid>/stat (fields 2, 41 and 19).
std::map<int, ThreadClaim> processThreads() {
    std::map<int, ThreadClaim> threads;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;  // the thread has ended meanwhile
        const size_t open = stat.find('(');
        const size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::vector<std::string> fields;  // fields[0] is field 3
        for (std::string field; rest >> field;) fields.push_back(field);
        if (fields.size() < 39) continue;
        ThreadClaim claim;
        claim.name = stat.substr(open + 1, close - open - 1);
        claim.nice = std::stoi(fields[16]);
        claim.policy = std::stoi(fields[38]);
        threads[std::stoi(entry.path().filename().string())] = claim;
    }
    return threads;
}

}  // namespace

// With the setting on, the threads the writer starts (x264's workers inside the encoder's opening,
// the writer's own) run at the batch policy and a higher nice value, while the calling thread keeps
// exactly its own; off, every thread keeps the caller's. Either way the file is the same.
TEST_F(Mp4WriterTest, YieldingToDrawingLowersOnlyTheWritersThreads) {
    const int callerPolicy = sched_getscheduler(0);
    const int callerNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    for (const bool yield : {false, true}) {
        Mp4WriterSettings s = settings(yield ? "yield.mp4" : "plain.mp4", 64, 48);
        s.threads = 4;
        s.audioChannels = 0;
        s.yieldToDrawing = yield;
        const std::map<int, ThreadClaim> before = processThreads();
        Mp4Writer writer(s);
        ASSERT_TRUE(writer.setUp()) << writer.failure().message;
        EXPECT_EQ(sched_getscheduler(0), callerPolicy) << yield;
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), callerNice) << yield;

        // A borrowed frame is given back on the writer's thread, after that thread set itself up.
        std::vector<uint8_t> pixels(size_t(s.width) * s.height * 4, 128);
        std::promise<void> converted;
        ASSERT_TRUE(writer.appendFrameBorrowed(pixels.data(), s.width * 4, Mp4PixelFormat::RGBA, false, 0,
                                               [&] { converted.set_value(); }));
        converted.get_future().wait();
        int started = 0;
        bool writerThreadSeen = false;
        for (const auto& [tid, claim] : processThreads()) {
            if (before.count(tid) != 0) continue;
            ++started;
            writerThreadSeen = writerThreadSeen || claim.name == "ky.mp4.writer";
            EXPECT_EQ(claim.policy, yield ? SCHED_BATCH : callerPolicy) << claim.name << " " << yield;
            EXPECT_EQ(claim.nice, yield ? std::min(19, callerNice + BackgroundClaim::kNiceIncrement) : callerNice)
                << claim.name << " " << yield;
            if (yield && claim.name != "ky.mp4.writer") {
                EXPECT_EQ(claim.name, "ky.mp4.x264");
            }
        }
        EXPECT_TRUE(writerThreadSeen) << yield;
        EXPECT_GE(started, 3) << yield;  // the writer's thread and x264's workers

        for (int n = 1; n < 10; ++n) {
            ASSERT_TRUE(writer.appendFrame(pixels.data(), s.width * 4, Mp4PixelFormat::RGBA, false, n));
        }
        ASSERT_TRUE(writer.finish()) << writer.failure().message;
        EXPECT_EQ(sched_getscheduler(0), callerPolicy) << yield;
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), callerNice) << yield;
        auto probed = kytest::ffprobeValues(s.path, "v:0", "stream=codec_name,width,height,nb_read_frames");
        EXPECT_EQ(probed["codec_name"], "h264") << yield;
        EXPECT_EQ(probed["width"], "64") << yield;
        EXPECT_EQ(probed["height"], "48") << yield;
        EXPECT_EQ(probed["nb_read_frames"], "10") << yield;
    }
}
