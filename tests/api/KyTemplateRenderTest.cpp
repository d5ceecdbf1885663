#include "api/template/KyTemplateRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <tuple>

#include "api/ApiTestUtil.h"
#include "api/KyCommon.h"
#include "support/TestUtil.h"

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
                                     "-ac 2 -c:a aac -b:a 128k '" + folder + "music.aac'"),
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
    // A flat picture costs the encoder little: the rate control pads to the average with filler,
    // so the stream's rate is held to the formula, not merely below it.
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
