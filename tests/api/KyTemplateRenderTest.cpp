#include "api/template/KyTemplateRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>

#include "api/ApiTestUtil.h"
#include "api/KyCommon.h"
#include "foundation/DecodeStop.h"
#include "gl/GLTexture.h"
#include "platform/GLContextPool.h"
#include "platform/GLFrameReader.h"
#include "render/RenderContext.h"
#include "source/MediaFixtures.h"
#include "support/PictureUtil.h"
#include "support/TemplateFixture.h"
#include "support/TestUtil.h"
#include "template/Config.h"

namespace {

using namespace std::chrono_literals;

// Records every report in arrival order; reports come on the thread that drains the main queue
// (the test's), except the cancelled report, which comes on the thread that cancels.
class Recorder : public KyTemplateRenderDelegate {
public:
    void templateRenderStarted() override { events.push_back("started"); }
    void templateRenderProgress(float p) override {
        progress.push_back(p);
        if (onProgress) onProgress(p);
    }
    void templateRenderFinished(const std::string& path) override {
        events.push_back("finished");
        finishedPath = path;
    }
    void templateRenderFailed(const KyError& e) override { events.push_back("failed " + e.message()); }
    void templateRenderCancelled() override { events.push_back("cancelled"); }
    bool ended() const {
        for (const auto& e : events) {
            if (e == "finished" || e.rfind("failed", 0) == 0 || e == "cancelled") return true;
        }
        return false;
    }
    std::vector<std::string> events;
    std::vector<float> progress;
    std::string finishedPath;
    std::function<void(float)> onProgress;
};

std::map<std::string, std::string> probe(const std::string& path, const std::string& stream,
                                         const std::string& entries) {
    return kytest::ffprobeValues(path, stream, entries);
}

// Frame n of a file as ffmpeg decodes it (BT.601 matrix, limited range), R, G, B, A rows top first;
// empty unless it is width x height.
std::vector<uint8_t> fileFrameRGBA(const std::string& path, int n, int width, int height) {
    std::vector<uint8_t> rgba = kytest::ffmpegFrame(path, n, "rgba");
    if (rgba.size() != size_t(width) * height * 4) return {};
    return rgba;
}

// Renders t to output, reporting to recorder, and drains the main queue until the render has
// ended: false when no renderer is made, it does not start, or it has not ended within timeout.
bool renderToTheEnd(const std::shared_ptr<KyTemplate>& t, const std::shared_ptr<Recorder>& recorder,
                    const std::string& output, std::chrono::seconds timeout) {
    auto render = KyTemplateRender::create(t);
    EXPECT_TRUE(render) << "no renderer for the template";
    if (!render) return false;
    render->setDelegate(recorder);
    render->setOutputPath(output);
    return render->start() && KyCommon::drainMainQueueUntil([&] { return recorder->ended(); }, timeout);
}

// The engine's own read-back of some frames of a template folder: drawn by a render context into
// the frame reader's target and read back through its ring, as the renderer does. R, G, B, A rows
// top first, by frame.
std::map<int64_t, std::vector<uint8_t>> engineFrames(const std::string& folder, const std::vector<int64_t>& wanted) {
    using namespace Orrin::Core;
    std::map<int64_t, std::vector<uint8_t>> frames;
    Config config(folder);
    const int w = config.outputWidth(), h = config.outputHeight();
    void* context = GLContextGet(0, 0, nullptr);
    GLContextMakeCurrent(context);
    {
        GLFrameReader reader(w, h);
        EXPECT_TRUE(reader.prepare());
        {
            RenderContext rc(&config, context, true, reader.renderTexture(), -1);
            const GLFrameReader::Lender keep = [&](GLFrameReader::Lease lease) {
                if (std::find(wanted.begin(), wanted.end(), lease.frameIndex()) == wanted.end()) return true;
                std::vector<uint8_t> rgba(size_t(w) * h * 4);
                for (int y = 0; y < h; ++y) {
                    const uint8_t* row = lease.pixels() + size_t(lease.stride()) * (h - 1 - y);  // bottom-up
                    std::memcpy(&rgba[size_t(y) * w * 4], row, size_t(w) * 4);
                }
                if (lease.format() == Mp4PixelFormat::BGRA) {
                    for (size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
                }
                frames[lease.frameIndex()] = std::move(rgba);
                return true;
            };
            const int64_t last = *std::max_element(wanted.begin(), wanted.end());
            int64_t n = 0;
            do {
                rc.draw(GLTexture());
                rc.beginReadContent();
                EXPECT_TRUE(reader.readFrame(n++, keep));
                rc.endReadContent();
            } while (n <= last && rc.stepForward());
            EXPECT_TRUE(reader.flush(keep));
        }
        reader.release();
    }
    GLContextDoneUse(context);
    return frames;
}

// A 720 × 1280, 30 fps, 90-frame template: a red solid over the top half of a blue background,
// and a 440 Hz music file.
class KyTemplateRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
        folder = dir.file("fixture") + "/";
        std::filesystem::create_directories(folder + "assets");
        std::filesystem::create_directories(folder + "datas");
        ASSERT_TRUE(kytest::writeText(folder + "config.json", R"({
  "version": "2.4.0", "type": 1, "fps": 30, "main": "main",
  "assets": [{"key": "red", "type": 4, "name": "#FFFF0000", "size": [720, 640]}],
  "comps": [{"name": "main", "size": [720, 1280], "fps": 30, "duration": 90, "bg": "#FF3060C0",
             "layers": [{"type": 1, "source": "red", "range": [0, 0, 90],
                         "transform": {"a": [360, 320], "p": [360, 320]}}]}]
})"));
        ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=4' "
                                     "-ac 2 -c:a aac -b:a 128k '" +
                                     folder + "music.aac'"),
                  0);
    }

    std::shared_ptr<KyTemplateRender> makeRender(const std::shared_ptr<Recorder>& recorder, const std::string& output) {
        auto t = KyTemplate::create(folder, KyTemplate::TypeExport);
        EXPECT_TRUE(t && t->isVaild());
        auto render = KyTemplateRender::create(t);
        EXPECT_TRUE(render);
        render->setDelegate(recorder);
        render->setOutputPath(output);
        return render;
    }

    kytest::TempDir dir;
    std::string folder;
};

}  // namespace

TEST_F(KyTemplateRenderTest, ExportMeetsTheFileContractAndReportsEveryFrameInOrder) {
    auto recorder = std::make_shared<Recorder>();
    const std::string output = dir.file("out.mp4");
    auto render = makeRender(recorder, output);
    EXPECT_EQ(render->bitRate(), 720 * 1280 * 30 / 4);
    ASSERT_TRUE(render->start());
    ASSERT_TRUE(KyCommon::drainMainQueueUntil([&] { return recorder->ended(); }, 120s));

    ASSERT_EQ(recorder->events, (std::vector<std::string>{"started", "finished"}));
    EXPECT_EQ(recorder->finishedPath, output);
    EXPECT_FALSE(std::filesystem::exists(render->tempPath())) << "the temporary file was moved, not copied";
    ASSERT_EQ(recorder->progress.size(), 90u);
    for (size_t i = 0; i < recorder->progress.size(); ++i) {
        EXPECT_EQ(std::lround(recorder->progress[i] * 90.0f), long(i + 1)) << "report " << i;
    }

    kytest::Mp4Expectation expected;
    expected.width = 720;
    expected.height = 1280;
    expected.frames = 90;
    // The formula is the average the encoder aims at: a flat picture may take less, never much more.
    expected.bitRate = 720.0 * 1280.0 * 30.0 * 0.25;
    expected.seconds = 3.0;
    kytest::expectMp4(output, expected);

    // The template's music reaches the file.
    const auto left = kytest::decodeLeftChannel(output);
    ASSERT_GT(left.size(), 44100u * 2);
    EXPECT_NEAR(kytest::zeroCrossingFrequency(left, 22050, 88200), 440.0, 2.0);
    EXPECT_GT(kytest::rms(left, 22050, 88200), 1000.0);

    // Frame 45 as ffmpeg decodes it (BT.601 matrix, limited range): red on top, the background
    // below, upright; PSNR against the picture the template describes.
    const std::vector<uint8_t> rgb = kytest::ffmpegFrame(output, 45, "rgb24");
    ASSERT_EQ(rgb.size(), size_t(720 * 1280 * 3));
    double squared = 0;
    for (int y = 0; y < 1280; ++y) {
        const uint8_t want[3] = {uint8_t(y < 640 ? 0xFF : 0x30), uint8_t(y < 640 ? 0x00 : 0x60),
                                 uint8_t(y < 640 ? 0x00 : 0xC0)};
        for (int x = 0; x < 720; ++x) {
            for (int c = 0; c < 3; ++c) {
                const double d = double(uint8_t(rgb[(size_t(y) * 720 + x) * 3 + c])) - want[c];
                squared += d * d;
            }
        }
    }
    const double psnr = 10.0 * std::log10(255.0 * 255.0 / (squared / (720.0 * 1280.0 * 3.0)));
    EXPECT_GT(psnr, 35.0);
    for (const auto& [row, r, g, b] : {std::tuple{100, 0xFF, 0x00, 0x00}, std::tuple{1180, 0x30, 0x60, 0xC0}}) {
        const size_t at = (size_t(row) * 720 + 360) * 3;
        EXPECT_NEAR(uint8_t(rgb[at]), r, 6) << "row " << row;
        EXPECT_NEAR(uint8_t(rgb[at + 1]), g, 6) << "row " << row;
        EXPECT_NEAR(uint8_t(rgb[at + 2]), b, 6) << "row " << row;
    }
}

TEST_F(KyTemplateRenderTest, CancelReportsAtOnceAndLeavesNoFile) {
    auto recorder = std::make_shared<Recorder>();
    const std::string output = dir.file("cancelled.mp4");
    auto render = makeRender(recorder, output);
    std::vector<std::string> atCancel;
    recorder->onProgress = [&](float) {
        if (!render->isRender()) return;
        render->cancel();
        atCancel = recorder->events;  // the cancelled report came before cancel returned
    };
    ASSERT_TRUE(render->start());
    ASSERT_TRUE(KyCommon::drainMainQueueUntil([&] { return recorder->ended(); }, 60s));
    EXPECT_EQ(atCancel, (std::vector<std::string>{"started", "cancelled"}));
    const std::string temp = render->tempPath();
    // Destruction waits for the render thread's release; whatever it posted is then drained.
    render.reset();
    KyCommon::drainMainQueue();
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"started", "cancelled"}));
    EXPECT_EQ(recorder->progress.size(), 1u) << "no progress after the cancel";
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_FALSE(std::filesystem::exists(temp)) << "the partial file is removed";
}

// A decode step's hook, once armed: holds the decode at that step until the test has cancelled the
// export (from its own thread, as a host does), then notes whether the decode's stop was raised.
std::atomic<bool> g_holdNextStep{false};
std::atomic<bool> g_heldAtStep{false};
std::atomic<bool> g_cancelled{false};
std::atomic<bool> g_stopRaisedByCancel{false};

void holdForCancel(const std::atomic<bool>& stop) {
    if (!g_holdNextStep.exchange(false)) return;
    g_heldAtStep = true;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!g_cancelled.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    g_stopRaisedByCancel = stop.load();
}

// A cancel that comes while the frame's user photo decodes on the render thread stops that decode
// at its next step (a band of rows), not after the whole photo for a frame that goes nowhere.
TEST_F(KyTemplateRenderTest, CancelStopsThePhotoDecodeAtWork) {
    ASSERT_TRUE(kytest::writeWhitePng(folder + "assets/slot.png", 64, 48));
    const std::string photo = dir.file("photo.png");
    ASSERT_TRUE(kytest::writeWhitePng(photo, 4000, 3000));
    ASSERT_TRUE(kytest::writeText(folder + "config.json", R"({
  "version": "2.4.0", "type": 1, "fps": 30, "main": "main",
  "assets": [{"key": "slot", "type": 1, "name": "slot.png", "size": [64, 48], "ui": {"type": 1}, "ui_key": "slot"}],
  "comps": [{"name": "main", "size": [720, 1280], "fps": 30, "duration": 30, "bg": "#FF3060C0",
             "layers": [{"type": 1, "source": "slot", "ui_key": "slot", "range": [0, 0, 30]}]}]
})"));
    auto t = KyTemplate::create(folder, KyTemplate::TypeExport);
    ASSERT_TRUE(t && t->isVaild());
    // Fitted by cover, as kyhost fills a slot: the photo is decoded for the frame on the render thread.
    t->setReplaceableJson(R"([{"type": 1, "main_file": ")" + photo + R"(", "attr": {"adapt_type": 1}}])");
    auto render = KyTemplateRender::create(t);
    ASSERT_TRUE(render);
    auto recorder = std::make_shared<Recorder>();
    const std::string output = dir.file("stopped.mp4");
    render->setDelegate(recorder);
    render->setOutputPath(output);
    const int64_t abandoned = Orrin::Core::DecodeStop::abandonedCount();
    g_heldAtStep = false;
    g_cancelled = false;
    g_stopRaisedByCancel = false;
    g_holdNextStep = true;
    Orrin::Core::DecodeStop::setStepHook(&holdForCancel);
    ASSERT_TRUE(render->start());
    // The held render thread posts nothing: the main queue is drained in short turns meanwhile.
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (!g_heldAtStep.load() && !recorder->ended() && std::chrono::steady_clock::now() < giveUp) {
        KyCommon::drainMainQueueUntil([&] { return g_heldAtStep.load() || recorder->ended(); }, 20ms);
    }
    const bool held = g_heldAtStep.load();
    render->cancel();
    g_cancelled = true;
    const bool ended = KyCommon::drainMainQueueUntil([&] { return recorder->ended(); }, 60s);
    render.reset();
    Orrin::Core::DecodeStop::setStepHook(nullptr);
    g_holdNextStep = false;
    KyCommon::drainMainQueue();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(held) << "no decode step of the photo was asked about a stop";
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"started", "cancelled"}));
    EXPECT_TRUE(g_stopRaisedByCancel.load()) << "the photo's decode asks about a stop the cancel does not raise";
    EXPECT_GT(Orrin::Core::DecodeStop::abandonedCount(), abandoned);
    EXPECT_FALSE(std::filesystem::exists(output));
    // The template exported again after the cancel draws the photo: the decode given up left
    // nothing behind that the next export takes for the picture.
    auto again = std::make_shared<Recorder>();
    auto second = KyTemplateRender::create(t);
    ASSERT_TRUE(second);
    const std::string exported = dir.file("again.mp4");
    second->setDelegate(again);
    second->setOutputPath(exported);
    ASSERT_TRUE(second->start());
    ASSERT_TRUE(KyCommon::drainMainQueueUntil([&] { return again->ended(); }, 120s));
    second.reset();
    KyCommon::drainMainQueue();
    EXPECT_EQ(again->events, (std::vector<std::string>{"started", "finished"}));
    // The slot's layer (64 x 48 at the corner, the photo fitted by cover) is white over the blue
    // background; an empty slot would leave the background.
    const std::vector<uint8_t> frame = kytest::ffmpegFrame(exported, 0, "rgb24");
    ASSERT_EQ(frame.size(), size_t(720) * 1280 * 3);
    size_t white = 0;
    for (size_t i = 0; i + 2 < frame.size(); i += 3)
        white += frame[i] > 235 && frame[i + 1] > 235 && frame[i + 2] > 235;
    EXPECT_GE(white, size_t(60) * 44);
}

TEST_F(KyTemplateRenderTest, TwoExportsAtOnceBothFinish) {
    auto first = std::make_shared<Recorder>();
    auto second = std::make_shared<Recorder>();
    auto a = makeRender(first, dir.file("a.mp4"));
    auto b = makeRender(second, dir.file("b.mp4"));
    EXPECT_NE(a->tempPath(), b->tempPath());
    ASSERT_TRUE(a->start());
    ASSERT_TRUE(b->start());
    ASSERT_TRUE(KyCommon::drainMainQueueUntil([&] { return first->ended() && second->ended(); }, 180s));
    for (const auto& [recorder, path] : {std::pair{first, dir.file("a.mp4")}, std::pair{second, dir.file("b.mp4")}}) {
        EXPECT_EQ(recorder->events, (std::vector<std::string>{"started", "finished"}));
        EXPECT_EQ(kytest::ffprobeValues(path, "v:0", "stream=nb_read_frames")["nb_read_frames"], "90") << path;
    }
}

TEST_F(KyTemplateRenderTest, WithoutAnOutputPathTheTemporaryFileIsDelivered) {
    auto recorder = std::make_shared<Recorder>();
    auto render = makeRender(recorder, "");
    ASSERT_TRUE(render->start());
    ASSERT_TRUE(KyCommon::drainMainQueueUntil([&] { return recorder->ended(); }, 120s));
    ASSERT_EQ(recorder->events, (std::vector<std::string>{"started", "finished"}));
    EXPECT_EQ(recorder->finishedPath, render->tempPath());
    EXPECT_TRUE(std::filesystem::exists(render->tempPath()));
    std::filesystem::remove(render->tempPath());
}

TEST(KyTemplateRenderRefusalTest, PreviewAndCameraTemplatesAndInvalidTemplates) {
    // Camera templates are made for preview only, so the renderer refuses them at creation.
    std::shared_ptr<KyTemplateRender> render;
    testing::internal::CaptureStderr();
    render = KyTemplateRender::create(KyTemplate::createWithCamera(nullptr));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(render, nullptr);
    EXPECT_NE(log.find("KyTemplateRender: init with error template type"), std::string::npos) << log;
    EXPECT_EQ(KyTemplateRender::create(nullptr), nullptr);

    // A template that did not load: start refuses and nothing is reported.
    kytest::TempDir empty;
    auto invalid = KyTemplate::create(empty.path(), KyTemplate::TypeExport);
    ASSERT_TRUE(invalid);
    auto refused = KyTemplateRender::create(invalid);
    ASSERT_TRUE(refused);
    auto recorder = std::make_shared<Recorder>();
    refused->setDelegate(recorder);
    EXPECT_FALSE(refused->start());
    KyCommon::drainMainQueue();
    EXPECT_TRUE(recorder->events.empty());
}

// The fixture with a moving picture in its lower half: a testsrc clip (a frame counter and moving
// bars), so that neighbouring frames differ.
TEST_F(KyTemplateRenderTest, FileFrameMatchesTheEnginesOwnReadBackOfThatFrame) {
    const std::string textured = dir.file("textured") + "/";
    std::filesystem::create_directories(textured + "assets");
    std::filesystem::create_directories(textured + "datas");
    ASSERT_TRUE(kytest::makeTestsrcClip(textured + "assets/clip.mp4", "720x640", "30", "3"));
    ASSERT_TRUE(kytest::writeText(textured + "config.json", R"({
  "version": "2.4.0", "type": 1, "fps": 30, "main": "main",
  "assets": [{"key": "red", "type": 4, "name": "#FFFF0000", "size": [720, 640]},
             {"key": "clip", "type": 1, "name": "clip.mp4", "size": [720, 640]}],
  "comps": [{"name": "main", "size": [720, 1280], "fps": 30, "duration": 90, "bg": "#FF3060C0",
             "layers": [{"type": 1, "source": "red", "range": [0, 0, 90],
                         "transform": {"a": [360, 320], "p": [360, 320]}},
                        {"type": 1, "source": "clip", "range": [0, 0, 90],
                         "transform": {"a": [360, 320], "p": [360, 960]}}]}]
})"));
    auto recorder = std::make_shared<Recorder>();
    const std::string output = dir.file("textured.mp4");
    auto t = KyTemplate::create(textured, KyTemplate::TypeExport);
    ASSERT_TRUE(t && t->isVaild());
    ASSERT_TRUE(renderToTheEnd(t, recorder, output, 180s));
    ASSERT_EQ(recorder->events, (std::vector<std::string>{"started", "finished"}));

    const auto engine = engineFrames(textured, {44, 45, 46});
    ASSERT_EQ(engine.size(), 3u);
    const auto file45 = fileFrameRGBA(output, 45, 720, 1280);
    ASSERT_FALSE(file45.empty());
    const double same = kytest::psnr(file45, engine.at(45));
    EXPECT_GE(same, 32.0);
    // The file's frame 45 is the engine's frame 45, not a neighbour.
    EXPECT_GT(same, kytest::psnr(file45, engine.at(44)) + 1.0);
    EXPECT_GT(same, kytest::psnr(file45, engine.at(46)) + 1.0);
    // Upright: the red half on top.
    const size_t top = (size_t(100) * 720 + 360) * 4;
    EXPECT_NEAR(file45[top], 0xFF, 6);
    EXPECT_NEAR(file45[top + 1], 0x00, 6);
    EXPECT_NEAR(file45[top + 2], 0x00, 6);
}

TEST_F(KyTemplateRenderTest, VideoFileTemplateExportsTheFileFrameForFrame) {
    const std::string clip = dir.file("clip.mp4");
    ASSERT_TRUE(kytest::makeTestsrcClip(clip, "320x240", "25", "2"));
    auto t = KyTemplate::createWithVideo(clip, KyTemplate::TypeExport);
    ASSERT_TRUE(t && t->isVaild());
    ASSERT_EQ(t->videoDuration(), 50);
    auto recorder = std::make_shared<Recorder>();
    const std::string output = dir.file("video.mp4");
    ASSERT_TRUE(renderToTheEnd(t, recorder, output, 120s));
    ASSERT_EQ(recorder->events, (std::vector<std::string>{"started", "finished"}));
    EXPECT_EQ(recorder->progress.size(), 50u);

    auto video = probe(output, "v:0", "stream=nb_read_frames,width,height,r_frame_rate");
    EXPECT_EQ(video["nb_read_frames"], "50");
    EXPECT_EQ(video["width"], "320");
    EXPECT_EQ(video["height"], "240");
    EXPECT_EQ(video["r_frame_rate"], "25/1");
    // Frame for frame and upright (testsrc is asymmetric): both decoded by ffmpeg.
    for (int n : {0, 20, 49}) {
        const auto source = fileFrameRGBA(clip, n, 320, 240);
        const auto exported = fileFrameRGBA(output, n, 320, 240);
        ASSERT_FALSE(source.empty() || exported.empty()) << "frame " << n;
        EXPECT_GE(kytest::psnr(source, exported), 30.0) << "frame " << n;
    }
}

// A video file exported as a video template keeps its own sound: the export's sound is the
// file's, at its level (both measured by ffmpeg), from the start to the end.
TEST_F(KyTemplateRenderTest, VideoFileTemplateExportsTheFilesSound) {
    KY_REQUIRE_TOOLS("ffmpeg");
    const std::string clip = dir.file("voiced.mp4");
    ASSERT_TRUE(kytest::makeTestsrcClipWithTone(clip, "160x120", "25", "2", 440, "-af volume=1.5"));
    auto t = KyTemplate::createWithVideo(clip, KyTemplate::TypeExport);
    ASSERT_TRUE(t && t->isVaild());
    auto recorder = std::make_shared<Recorder>();
    const std::string output = dir.file("voiced-out.mp4");
    ASSERT_TRUE(renderToTheEnd(t, recorder, output, 120s));
    ASSERT_EQ(recorder->events, (std::vector<std::string>{"started", "finished"}));
    // Mean levels over the first and the second half of each file.
    const auto level = [&](const std::string& path, const char* trim) {
        std::string log;
        kytest::runCommand(
            "ffmpeg -nostats -i '" + path + "' -vn -af " + std::string(trim) + ",volumedetect -f null - 2>&1", &log);
        const size_t at = log.find("mean_volume: ");
        return at == std::string::npos ? -200.0 : std::atof(log.c_str() + at + 13);
    };
    // The source's mono sound as FFmpeg mixes it to stereo, as the export mixes it.
    for (const char* trim : {"atrim=0.1:1", "atrim=1:1.9"}) {
        SCOPED_TRACE(trim);
        const double source = level(clip, (std::string(trim) + ",aformat=channel_layouts=stereo").c_str());
        ASSERT_GT(source, -30.0);
        EXPECT_NEAR(level(output, trim), source, 1.5);
    }
}

TEST(KyTemplateRenderCameraTest, CameraTemplateReportsStartedOnlyAndLogsThatItCanNotRender) {
    auto camera = KyTemplate::createWithCamera(nullptr, KyTemplate::TypeExport);
    ASSERT_TRUE(camera && camera->isVaild());
    auto render = KyTemplateRender::create(camera);
    ASSERT_TRUE(render) << "a camera template made for export is accepted";
    auto recorder = std::make_shared<Recorder>();
    render->setDelegate(recorder);
    testing::internal::CaptureStderr();
    const bool started = render->start();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(started);
    EXPECT_NE(log.find("[ERROR] [KyWYSdk] camera can not render"), std::string::npos) << log;
    const std::string temp = render->tempPath();
    // Destruction ends the render thread after whatever it had queued; nothing more is reported.
    KyCommon::drainMainQueue();
    render.reset();
    KyCommon::drainMainQueue();
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"started"}));
    EXPECT_TRUE(recorder->progress.empty());
    EXPECT_FALSE(std::filesystem::exists(temp)) << "the unused temporary file is removed";
}

// A 29.97 fps template of 3,001 frames at 64 × 64: the file's video timescale is 29970 and frame n lands at n / 29.97 s within 1 ms, to frame 3,000 (100 s).
TEST(KyTemplateRenderRateTest, NtscRateKeepsItsTimescaleAndFrameTimes) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    constexpr int kFrames = 3001;
    kytest::TempDir dir;
    const std::string folder = dir.file("ntsc") + "/";
    std::filesystem::create_directories(folder + "assets");
    std::filesystem::create_directories(folder + "datas");
    ASSERT_TRUE(kytest::writeText(folder + "config.json", R"({
  "version": "2.4.0", "type": 1, "fps": 29.97, "main": "main",
  "assets": [{"key": "red", "type": 4, "name": "#FFFF0000", "size": [16, 16]}],
  "comps": [{"name": "main", "size": [64, 64], "fps": 29.97, "duration": 3001, "bg": "#FF3060C0",
             "layers": [{"type": 1, "source": "red", "range": [0, 0, 3001],
                         "transform": {"a": [8, 8], "p": [32, 32]}}]}]
})"));
    auto t = KyTemplate::create(folder, KyTemplate::TypeExport);
    ASSERT_TRUE(t && t->isVaild());
    auto recorder = std::make_shared<Recorder>();
    const std::string output = dir.file("ntsc.mp4");
    ASSERT_TRUE(renderToTheEnd(t, recorder, output, 300s));
    ASSERT_EQ(recorder->events, (std::vector<std::string>{"started", "finished"}));

    EXPECT_EQ(probe(output, "v:0", "stream=time_base")["time_base"], "1/29970");
    std::string out;
    ASSERT_EQ(
        kytest::runCommand(
            "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + output + "'", &out),
        0);
    std::vector<double> times;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) times.push_back(std::atof(line.c_str()));
    }
    std::sort(times.begin(), times.end());  // packets come in decoding order
    ASSERT_EQ(times.size(), size_t(kFrames));
    for (int n = 0; n < kFrames; ++n) ASSERT_NEAR(times[size_t(n)], n / 29.97, 0.001) << "frame " << n;
}

// The template's music is read to its end whatever its header states (a FLAC file an encoder wrote
// to a pipe states no length: the export carries its tone), and music no sound can be read from
// fails the export naming the file: an AIFF file is named as a kind not read, a text as no sound.
TEST_F(KyTemplateRenderTest, TemplateMusicIsReadToItsEndOrFailsTheExport) {
    const std::string music = folder + "music.mp3";  // taken before music.aac
    const std::string tone = "-f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=4' -ac 2";
    const struct {
        const char* kind;
        std::string make;     // writes music.mp3
        std::string failure;  // empty: the export finishes with the tone
    } cases[] = {
        {"flac written to a pipe", "ffmpeg -v error -y " + tone + " -f flac - > '" + music + "'", ""},
        {"aiff", "ffmpeg -v error -y " + tone + " -f aiff '" + music + "'",
         music + ": a kind of sound file not read (Audio IFF"},
        {"text", "echo 'no samples here' > '" + music + "'",
         music + ": no sound that can be read (not a sound file, or a damaged one) (the template's music)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_EQ(kytest::runCommand(c.make), 0);
        auto recorder = std::make_shared<Recorder>();
        const std::string output = dir.file("out.mp4");
        std::filesystem::remove(output);
        auto render = makeRender(recorder, output);
        ASSERT_TRUE(render->start());
        ASSERT_TRUE(KyCommon::drainMainQueueUntil([&] { return recorder->ended(); }, 120s));
        if (!c.failure.empty()) {
            ASSERT_EQ(recorder->events.size(), 2u);
            EXPECT_EQ(recorder->events[1].rfind("failed KyTemplateRender: " + c.failure, 0), 0u) << recorder->events[1];
            EXPECT_FALSE(std::filesystem::exists(output));
            continue;
        }
        ASSERT_EQ(recorder->events, (std::vector<std::string>{"started", "finished"}));
        const auto left = kytest::decodeLeftChannel(output);
        ASSERT_GT(left.size(), 44100u * 2);
        EXPECT_NEAR(kytest::zeroCrossingFrequency(left, 22050, 88200), 440.0, 2.0);
        EXPECT_GT(kytest::rms(left, 22050, 88200), 1000.0);
    }
}

// A user's file the engine cannot draw (a picture over the loader's limits, a video whose sample
// table claims 10^9 frames) fails the export through the delegate, naming the file and the
// reason, before a frame is drawn; nothing is written at the output path.
TEST(KyTemplateRenderUserFileTest, AFileThatCannotBeDrawnFailsTheExport) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string huge = dir.file("huge.png"), lying = dir.file("lying.mp4"), cover = dir.file("cover.mp3");
    ASSERT_TRUE(kytest::writePngHeader(huge, 20000, 20000));
    ASSERT_TRUE(kytest::makeLyingSampleTableMp4(lying));
    // Music with its album art is no video, whatever stream the art comes in.
    ASSERT_TRUE(kytest::makeMp3WithCover(cover));
    for (const auto& [file, reason] : {std::pair<std::string, std::string>{huge, "a picture of 20000x20000 is larger"},
                                       {lying, "its sample table claims 1000000000 samples"},
                                       {cover, "neither a picture nor a video that can be read"}}) {
        SCOPED_TRACE(file);
        auto t = KyTemplate::create(std::string(KY_SOURCE_DIR) + "/examples/templates/basic", KyTemplate::TypeExport);
        ASSERT_TRUE(t && t->isVaild());
        t->setReplaceableFilePaths({file});
        auto recorder = std::make_shared<Recorder>();
        const std::string output = dir.file("out.mp4");
        ASSERT_TRUE(renderToTheEnd(t, recorder, output, 60s));
        ASSERT_EQ(recorder->events.size(), 2u);
        EXPECT_EQ(recorder->events[0], "started");
        EXPECT_EQ(recorder->events[1].rfind("failed KyTemplateRender: " + file + ": " + reason, 0), 0u)
            << recorder->events[1];
        EXPECT_TRUE(recorder->progress.empty());
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

// A template's own picture that is there but cannot be decoded (a slot's placeholder no user file
// fills, a plain layer's asset) fails the export as a user's file does, naming it; a placeholder
// the user's photo replaces is not drawn, and does not matter.
TEST(KyTemplateRenderUserFileTest, ATemplatesOwnPictureThatCannotBeDecodedFailsTheExport) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    kytest::TempDir dir;
    const std::string basic = dir.file("basic"), layered = dir.file("layered"), photo = dir.file("photo.png");
    std::filesystem::copy(std::string(KY_SOURCE_DIR) + "/examples/templates/basic", basic,
                          std::filesystem::copy_options::recursive);
    ASSERT_TRUE(kytest::writeText(basic + "/assets/photo.jpg", "not a picture at all, though named one"));
    ASSERT_TRUE(kytest::writeSolidUnderPictureTemplate(layered));
    // The PNG cut short inside its header.
    std::vector<uint8_t> png = kytest::readBytes(layered + "/assets/asset.png");
    ASSERT_GT(png.size(), 20u);
    png.resize(20);
    ASSERT_TRUE(kytest::writeBytes(layered + "/assets/asset.png", png.data(), png.size()));
    ASSERT_EQ(kytest::runCommand("convert -size 54x96 xc:red '" + photo + "'"), 0);
    // Named as a picture, each is refused with the picture reader's reason.
    const std::string unread = ": a picture that cannot be read (";
    const struct {
        std::string folder;
        std::vector<std::string> files;
        std::string failure;  // empty: the export finishes
        std::string key;      // the asset's key, after the number the engine puts before it
    } cases[] = {
        {basic, {}, basic + "/assets/photo.jpg" + unread, "&photo\" of config.json)"},
        {layered, {}, layered + "/assets/asset.png" + unread, "&picture\" of config.json)"},
        {basic, {photo}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + (c.files.empty() ? "" : " with a photo"));
        auto t = KyTemplate::create(c.folder, KyTemplate::TypeExport);
        ASSERT_TRUE(t && t->isVaild());
        if (!c.files.empty()) t->setReplaceableFilePaths(c.files);
        auto recorder = std::make_shared<Recorder>();
        const std::string output = dir.file("out.mp4");
        std::filesystem::remove(output);
        ASSERT_TRUE(renderToTheEnd(t, recorder, output, 120s));
        ASSERT_FALSE(recorder->events.empty());
        if (c.failure.empty()) {
            EXPECT_EQ(recorder->events.back(), "finished");
            EXPECT_TRUE(std::filesystem::exists(output));
            continue;
        }
        ASSERT_EQ(recorder->events.size(), 2u);
        EXPECT_NE(recorder->events[1].find("failed KyTemplateRender: "), std::string::npos) << recorder->events[1];
        EXPECT_NE(recorder->events[1].find(c.failure), std::string::npos) << recorder->events[1];
        EXPECT_NE(recorder->events[1].find(c.key), std::string::npos) << recorder->events[1];
        EXPECT_TRUE(recorder->progress.empty());
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}
