#include "api/KyVideoCompositor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "support/TestUtil.h"

// The public class hands everything to the compositor: a GIF with a view watermark (a picture the
// host drew) stretched over the frame, the progress and the completion.
TEST(KyVideoCompositorTest, ConvertsAGifWithAViewWatermark) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe", "convert");
    kytest::TempDir dir;
    const std::string gif = dir.file("a.gif");
    ASSERT_TRUE(kytest::makeGif("-size 32x24 -delay 50 xc:red xc:lime", gif));
    EXPECT_EQ(KyVideoCompositor::contentTypeWithImageData(kytest::readBytes(gif)), "gif");
    EXPECT_TRUE(KyVideoCompositor::isGifWithImageData(kytest::readBytes(gif)));
    const std::string output = dir.file("a.mp4");
    auto compositor = KyVideoCompositor::create(gif, output);
    ASSERT_NE(compositor, nullptr);
    EXPECT_TRUE(compositor->isGif());
    EXPECT_EQ(compositor->gifSize().width, 32);
    EXPECT_NEAR(compositor->outputRange().duration, 1.0, 1e-6);
    // A 2 × 2 picture: blue on the left, transparent on the right.
    KyImage picture;
    picture.width = 2;
    picture.height = 2;
    picture.rgba = {0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0};
    compositor->addViewWatermark(picture);
    double last = 0;
    compositor->setProgressHandler([&](double f) { last = f; });
    std::promise<bool> done;
    ASSERT_TRUE(compositor->finish(KyVideoCompositor::PresetHighest, [&](bool ok) { done.set_value(ok); }));
    EXPECT_TRUE(done.get_future().get());
    compositor->wait();
    EXPECT_DOUBLE_EQ(last, 1.0);
    const auto frame = kytest::ffmpegFrame(output, 0, "rgb24");
    ASSERT_EQ(frame.size(), size_t(32 * 24 * 3));
    const auto at = [&](int x, int y) { return frame.data() + (y * 32 + x) * 3; };
    EXPECT_GT(at(4, 12)[2], 200);  // the blue half
    EXPECT_LT(at(4, 12)[0], 60);
    EXPECT_GT(at(28, 12)[0], 200);  // the GIF's red through the transparent half
}

TEST(KyVideoCompositorTest, RefusesAPicture) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    ASSERT_EQ(kytest::runCommand("convert -size 8x8 xc:red '" + dir.file("p.jpg") + "'"), 0);
    EXPECT_EQ(KyVideoCompositor::create(dir.file("p.jpg"), dir.file("o.mp4")), nullptr);
    EXPECT_EQ(KyVideoCompositor::contentTypeWithImageData(kytest::readBytes(dir.file("p.jpg"))), "jpeg");
}

// Music from which no sound can be read fails the export with the reason, whichever way it was
// added, and leaves no output: the video is not written without the sound asked for.
TEST(KyVideoCompositorTest, UnreadableMusicFailsTheExportWithTheReason) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string clip = dir.file("clip.mp4");
    ASSERT_TRUE(kytest::makeTestsrcClip(clip, "64x48", "10", "1"));
    const std::string music = dir.file("m.wav");
    ASSERT_TRUE(kytest::writeText(music, "not a sound\n"));
    const struct {
        const char* what;
        std::function<void(KyVideoCompositor&)> add;
    } cases[] = {
        {"placed",
         [&](KyVideoCompositor& c) {
             c.addMusic(music, 0, {0, 1}, 1);
         }},
        {"whole", [&](KyVideoCompositor& c) { c.addMusic(music); }},
        {"repeated", [&](KyVideoCompositor& c) { c.addRepeatMusic(music, 1); }},
        {"over a range",
         [&](KyVideoCompositor& c) {
             c.addMusicOver(music, {0, 0}, {0, 0}, 1, false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string output = dir.file("out.mp4");
        auto compositor = KyVideoCompositor::create(clip, output);
        ASSERT_NE(compositor, nullptr);
        c.add(*compositor);
        std::promise<bool> done;
        ASSERT_TRUE(compositor->finish(KyVideoCompositor::PresetLow, [&](bool ok) { done.set_value(ok); }));
        EXPECT_FALSE(done.get_future().get());
        compositor->wait();
        EXPECT_NE(compositor->failure().find(music), std::string::npos) << compositor->failure();
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}
