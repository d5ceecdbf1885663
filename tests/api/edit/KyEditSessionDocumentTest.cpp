// A live edit session is a function of its document and the time: whatever the session drew or
// exported before, a frame it draws equals that frame of a fresh load of its save, a frame sought
// twice is drawn the same, and two exports are the same picture. Cases found by the seeded sessions
// of KyEditSessionSeedsTest.cpp, each on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "EditApiTestUtil.h"
#include "api/edit/KyEditManager.h"
#include "api/edit/KyGenericEffect.h"
#include "api/edit/KyMediaTrack.h"
#include "api/edit/KyTrackAnimationEffect.h"
#include "edit/effect/EffectTemplateFolders.h"
#include "support/PictureUtil.h"

namespace {

using Picture = std::vector<uint8_t>;

Picture drawn(KyEditManager& manager, int64_t frame) { return editapitest::drawnFrame(manager, frame); }

// Pixels that are not black (the background here), of RGBA or RGB rows.
int litPixels(const Picture& pixels, size_t channels = 4) {
    int lit = 0;
    for (size_t i = 0; i + channels <= pixels.size(); i += channels) {
        lit += std::max({pixels[i], pixels[i + 1], pixels[i + 2]}) > 24 ? 1 : 0;
    }
    return lit;
}

// The frames of an export of the session into path, as ffmpeg decodes them (RGB rows); empty when
// the export failed.
std::map<int, Picture> exported(KyEditManager& manager, const std::string& path, int frames) {
    if (!editapitest::exportSession(manager, path)) return {};
    std::vector<int> indices(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) indices[static_cast<size_t>(i)] = i;
    return kytest::ffmpegFramesRGB(path, indices);
}

KyEditOptions options(int width, int height, int fps, bool audio) {
    KyEditOptions o = editapitest::sessionOptions(width, height, fps);
    o.enableAudioManager = audio;
    return o;
}

// A cropped picture is drawn by every draw of its session: the same frame drawn again after a
// frame far from the track (which lets the track release what it drew), a second export, and the
// reload of its save show it as the first draw did.
TEST(KyEditSessionDocumentTest, ACroppedPictureIsDrawnByEveryDrawAndExport) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    kytest::TempDir dir;
    const std::string png = dir.file("picture.png");
    ASSERT_EQ(kytest::runCommand("convert -size 160x120 xc:'#e03020' '" + png + "'"), 0);
    constexpr int kW = 240;
    constexpr int kH = 136;
    constexpr int kFps = 30;
    constexpr int kFrames = 41;
    constexpr int kShown = 9;  // frames 0 to 8: 0.3 s
    auto manager = KyEditManager::create(options(kW, kH, kFps, false));
    ASSERT_TRUE(manager);
    manager->setDurationInFrame(kFrames);
    auto track =
        std::dynamic_pointer_cast<KyMediaTrack>(manager->createMediaTrack(KyResource(KyResource::MediaFile, png)));
    ASSERT_TRUE(track);
    auto group = manager->addNewGroup();
    ASSERT_TRUE(group && group->addTrack(*track, 0.0));
    track->setDuration(static_cast<double>(kShown) / kFps);
    // The picture's middle 80 × 60, shown at its own size.
    track->cropMediaWithSize(KySize{80, 60}, KyAffineTransform{1, 0, 0, 1, -40, -30});
    const std::string saved = manager->toJson().value_or("");
    ASSERT_LT(saved.size(), 2048u) << saved;

    const Picture first = drawn(*manager, 0);
    EXPECT_EQ(litPixels(first), 80 * 60) << "the cropped picture";
    EXPECT_EQ(litPixels(drawn(*manager, kFrames - 1)), 0) << "the last frame, past the track";
    EXPECT_EQ(drawn(*manager, 0), first) << "frame 0 drawn again";
    const auto a = exported(*manager, dir.file("a.mp4"), kFrames);
    const auto b = exported(*manager, dir.file("b.mp4"), kFrames);
    ASSERT_EQ(a.size(), static_cast<size_t>(kFrames));
    ASSERT_EQ(b.size(), a.size());
    for (int f = 0; f < kFrames; ++f) {
        EXPECT_EQ(a.at(f), b.at(f)) << "frame " << f << " of two exports";
        // RGB after H.264: the picture's edge may blur by a pixel.
        EXPECT_NEAR(litPixels(a.at(f), 3), f < kShown ? 80 * 60 : 0, f < kShown ? 300 : 0)
            << "frame " << f << " of the first export";
    }
    EXPECT_EQ(drawn(*manager, 0), first) << "frame 0 after two exports";
    auto reload = KyEditManager::create(options(kW, kH, kFps, false), saved);
    ASSERT_EQ(reload->loadError(), "");
    EXPECT_EQ(drawn(*reload, 0), first) << "frame 0 of the save's reload";
    reload->stop();
    manager->stop();
}

// ---- sessions of the media below ----

constexpr int kW = 64;
constexpr int kH = 36;
constexpr int kFps = 10;
constexpr int kFrames = 8;

class KyEditSessionPropertyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sDir = new kytest::TempDir();
        const auto make = [](const std::string& command) { kytest::runCommand(command); };
        make("ffmpeg -v error -y -f lavfi -i testsrc2=size=48x32:rate=1 -frames:v 1 '" + sDir->file("picture.png") +
             "'");
        kytest::makeGif("-size 24x24 -delay 20 xc:red xc:lime xc:blue", sDir->file("anim.gif"));
        // A track animation: a template folder of its module type.
        const auto folder = [](const std::string& name, int type, const std::string& extra) {
            const std::string path = sDir->file(name);
            kytest::runCommand("mkdir -p '" + path + "'");
            kytest::writeText(path + "/config.json",
                              R"({"version":"1.0","mod_type":)" + std::to_string(type) + R"(,"uuid":")" + name +
                                  R"(","size":[100,100],"fps":25,"duration":50,"comps":[])" + extra + "}");
        };
        folder("spin", 5,
               R"(,"transform":{"index":0,"value":[{"a":[50,50,0],"p":[50,50,0],"s":[1,1,1],"r":0,"t":1},)"
               R"({"a":[50,50,0],"p":[50,50,0],"s":[1,1,1],"r":40,"t":0.5}]})");
    }
    static void TearDownTestSuite() {
        delete sDir;
        sDir = nullptr;
    }
    void SetUp() override { KY_REQUIRE_TOOLS("ffmpeg", "convert"); }

    static kytest::TempDir* sDir;
};

kytest::TempDir* KyEditSessionPropertyTest::sDir = nullptr;

// A picture over another with a blend mode other than normal: the reload of the save
// draws it as the session does, and a copy of the track blends as the track does.
TEST_F(KyEditSessionPropertyTest, ABlendModeIsSavedAndCopied) {
    auto manager = KyEditManager::create(options(kW, kH, kFps, false));
    ASSERT_TRUE(manager);
    manager->setDurationInFrame(kFrames);
    // The picture twice, the second one over the first, shifted.
    auto below = std::dynamic_pointer_cast<KyMediaTrack>(
        manager->createMediaTrack(KyResource(KyResource::MediaFile, sDir->file("picture.png"))));
    auto media = std::dynamic_pointer_cast<KyMediaTrack>(
        manager->createMediaTrack(KyResource(KyResource::MediaFile, sDir->file("picture.png"))));
    ASSERT_TRUE(below && media);
    below->setPosition(KyPoint{24, 18});
    media->setPosition(KyPoint{40, 18});
    ASSERT_TRUE(manager->addNewGroup()->addTrack(*below, 0.0));
    ASSERT_TRUE(manager->addNewGroup()->addTrack(*media, 0.0));
    const Picture normal = drawn(*manager, 0);
    media->setBlendMode(1);  // multiply
    const Picture multiplied = drawn(*manager, 0);
    ASSERT_LT(kytest::psnr(normal, multiplied), 30.0) << "the blend mode changes the picture";
    const std::string saved = manager->toJson().value_or("");
    auto reload = KyEditManager::create(options(kW, kH, kFps, false), saved);
    ASSERT_EQ(reload->loadError(), "");
    EXPECT_TRUE(drawn(*reload, 0) == multiplied) << saved;
    EXPECT_EQ(reload->toJson().value_or(""), saved);
    // A copy in the place of the track.
    auto copy = std::dynamic_pointer_cast<KyMediaTrack>(manager->cloneTrack(media->trackId()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->blendMode(), 1u);
    reload->stop();
    manager->stop();
}

// A cropped GIF shows the picture of the frame drawn, whatever frame was drawn before: the crop
// reads the media at every frame, not the picture the media held when the crop took over.
TEST_F(KyEditSessionPropertyTest, ACroppedClipShowsTheFrameOfItsTime) {
    auto manager = KyEditManager::create(options(kW, kH, kFps, false));
    ASSERT_TRUE(manager);
    manager->setDurationInFrame(kFrames);
    auto media = std::dynamic_pointer_cast<KyMediaTrack>(
        manager->createMediaTrack(KyResource(KyResource::MediaFile, sDir->file("anim.gif"))));
    ASSERT_TRUE(media);
    media->setDuration(0.6);
    media->cropMediaWithSize(KySize{20, 16}, KyAffineTransform{1, 0, 0, 1, -2, -4});
    ASSERT_TRUE(manager->addNewGroup()->addTrack(*media, 0.0));
    const std::string saved = manager->toJson().value_or("");
    auto reload = KyEditManager::create(options(kW, kH, kFps, false), saved);
    ASSERT_EQ(reload->loadError(), "");
    // Red, then lime from 0.2 s, then blue from 0.4 s.
    const Picture red = drawn(*reload, 0);
    const Picture blue = drawn(*reload, 5);
    ASSERT_LT(kytest::psnr(red, blue), 20.0) << "frame 5 of the reload shows the GIF's third picture, not its first";
    for (int f : {5, 0, 3, 0}) {
        const Picture live = drawn(*manager, f);
        EXPECT_TRUE(live == drawn(*reload, f)) << "frame " << f << ", PSNR " << kytest::psnr(live, drawn(*reload, f));
    }
    reload->stop();
    manager->stop();
}

// A frame drawn right after a frame inside a track animation (the track still linked to the
// animation's layer) and the same frame drawn after another frame past it are one picture, for a
// track with a colour adjustment whose scale is keyframed.
TEST_F(KyEditSessionPropertyTest, AFrameAfterATrackAnimationIsDrawnTheSameWhateverCameBefore) {
    auto manager = KyEditManager::create(options(kW, kH, kFps, false));
    ASSERT_TRUE(manager);
    manager->setDurationInFrame(kFrames);
    auto media = std::dynamic_pointer_cast<KyMediaTrack>(
        manager->createMediaTrack(KyResource(KyResource::MediaFile, sDir->file("picture.png"))));
    ASSERT_TRUE(media);
    media->setDuration(0.6);
    media->setPosition(KyPoint{40, 10});
    auto spin = media->addTrackAnimation(KyResource(KyResource::TrackAnimation, sDir->file("spin")), -1);
    ASSERT_TRUE(spin);
    spin->setDuration(0.35);
    auto effect = media->addGenericEffect(KyGenericEffect::ColorAdjustment, -1);
    ASSERT_TRUE(effect);
    effect->setAttributeFloat("brightness", 0.25f);
    ASSERT_TRUE(media->addKeyframeData(KyRenderTrack::KeyframeScale, 0, KyPoint{1.4, 0.8}, 1));
    ASSERT_TRUE(media->addKeyframeData(KyRenderTrack::KeyframeScale, 250, KyPoint{1.0, 0.8}, 1));
    ASSERT_TRUE(manager->addNewGroup()->addTrack(*media, 0.2));
    for (int f : {0, 3, 1, 4, 5, 6, 7}) drawn(*manager, f);
    const Picture afterLater = drawn(*manager, 6);
    drawn(*manager, 2);  // inside the animation
    const Picture afterAnimation = drawn(*manager, 6);
    EXPECT_TRUE(afterAnimation == afterLater) << "PSNR " << kytest::psnr(afterAnimation, afterLater);
    manager->stop();
}

}  // namespace
