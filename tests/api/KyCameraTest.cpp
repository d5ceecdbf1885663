// The public camera: its choices, its controls (nothing without a provider, forwarded to the
// attached one), and a camera template previewed by the template player from a fake camera fed
// with an ffmpeg clip: the player's picture is the fed frame, while camera frames arrive on the
// camera thread and the player draws on its display thread (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/KyCommon.h"
#include "api/internal/EngineAccess.h"
#include "api/template/KyCamera.h"
#include "api/template/KyTemplate.h"
#include "api/template/KyTemplatePlayer.h"
#include "platform/CameraSourceProvider.h"
#include "platform/NullAudioSink.h"
#include "platform/PatternCameraFeed.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"

namespace {

std::shared_ptr<KyTemplatePlayer> silentPlayer(const std::shared_ptr<KyTemplate>& t) {
    return EngineAccess::makeTemplatePlayer(t, "", []() -> std::unique_ptr<Orrin::Core::AudioSink> {
        return std::make_unique<Orrin::Core::NullAudioSink>();
    });
}

}  // namespace

TEST(KyCameraTest, ChoicesGiveSizesAndRates) {
    struct Case {
        uint32_t size;
        int32_t width, height;
    };
    for (const Case c : {Case{0, 480, 640}, Case{1, 720, 1280}, Case{2, 1080, 1920}, Case{7, 720, 1280}}) {
        KyCamera camera(c.size, 0, 0);
        EXPECT_EQ(camera.getSizeFromCamera(), std::make_pair(c.width, c.height)) << c.size;
    }
    const int32_t rates[] = {15, 20, 25, 30, 15};
    for (uint32_t choice = 0; choice < 5; ++choice) {
        EXPECT_EQ(KyCamera(0, choice, 0).getFrameRateFromCamera(), rates[choice]) << choice;
    }
    // A camera template of size choice 1 is 720 × 1280.
    auto t = KyTemplate::createWithCamera(std::make_shared<KyCamera>(1, 3, 1));
    EXPECT_EQ(t->mainCompWidth(), 720);
    EXPECT_EQ(t->mainCompHeight(), 1280);
}

TEST(KyCameraTest, ControlsDoNothingDetachedAndReachTheAttachedProvider) {
    KyCamera camera(0, 0, 0);
    camera.start();
    camera.stop();
    camera.focusAt({1, 2});
    camera.enableTorch(true);
    camera.videoMirrored(true);
    camera.setPosition(1);
    EXPECT_EQ(camera.position, 1u) << "stored even when detached";
    EXPECT_FALSE(camera.hasSourceProvider());

    auto feed = std::make_unique<Orrin::Core::PatternCameraFeed>(480, 640, 15);
    Orrin::Core::PatternCameraFeed* pattern = feed.get();
    Orrin::Core::CameraSourceProvider provider(nullptr, 15, 0, true, std::move(feed));
    EngineAccess::setCameraProvider(camera, &provider);
    camera.focusAt({120.7, 300.2});
    EXPECT_EQ(pattern->focusX(), 120);
    EXPECT_EQ(pattern->focusY(), 300);
    camera.setPosition(0);
    EXPECT_FALSE(provider.isBack());
    camera.setPosition(1);
    EXPECT_TRUE(provider.isBack());
    camera.start();
    EXPECT_TRUE(provider.isValid());
    camera.stop();
    EXPECT_FALSE(provider.isValid());
    EngineAccess::setCameraProvider(camera, nullptr);
    camera.start();
    EXPECT_FALSE(provider.isValid()) << "detached again";
}

TEST(KyCameraTest, PlayerShowsTheFrameAFakeCameraFedFromAClip) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string clip = dir.file("camera.mp4");
    // A still picture as a one-second clip: every frame the camera hands over is the same.
    ASSERT_EQ(
        kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=480x640:rate=15 -frames:v 1 '" +
                           dir.file("still.png") + "' && ffmpeg -v error -y -loop 1 -i '" + dir.file("still.png") +
                           "' -t 1 -r 15 -c:v libx264 -pix_fmt yuv420p -crf 12 '" + clip + "'"),
        0);
    const std::vector<uint8_t> fed = kytest::ffmpegFrame(clip, 0, "rgba");
    ASSERT_EQ(fed.size(), size_t(480) * 640 * 4);

    auto camera = std::make_shared<KyCamera>(0, 0, 0);
    camera->setFeedSource(clip);
    auto t = KyTemplate::createWithCamera(camera);
    auto player = silentPlayer(t);
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->start());
    ASSERT_TRUE(camera->hasSourceProvider()) << "the player attached its provider";
    camera->start();
    // The camera thread delivers while the display thread draws; wait for a shown camera frame.
    double best = 0;
    std::vector<uint8_t> shot;
    int w = 0, h = 0;
    for (int i = 0; i < 400 && best < 35.0; ++i) {
        KyCommon::drainMainQueueUntil([] { return false; }, std::chrono::milliseconds(25));
        if (player->snapshot(shot, w, h) && w == 480 && h == 640) best = kytest::psnr(shot, fed);
    }
    camera->stop();
    player->stop();
    KyCommon::drainMainQueue();
    EXPECT_GE(best, 35.0);
    EXPECT_FALSE(camera->hasSourceProvider()) << "detached when the player tore down";
}
