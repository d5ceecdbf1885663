/*
 * Renders a small session through generic effects and judges the result from the pixels read back.
 * Each test draws a picture with ImageMagick, puts it on a media track, adds effects and draws
 * frames, then compares colours, PSNR, mean brightness or the width of an edge. Attribute changes
 * are seen by drawing again. The last test changes effects from a second thread while this one
 * draws.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "EffectTestUtil.h"
#include "edit/KyMediaTrackImpl.h"
#include "edit/effect/KyGenericEffectImpl.h"
#include "edit/effect/KyGenericEffectManager.h"
#include "support/PictureUtil.h"

using namespace KyEdit;

namespace {

// Frame and source picture have the same size, so pixels correspond one to one and can be compared
// directly. pictureTrack spells out 200x200 in its command and must change together with this.
constexpr int kSize = 200;

class KyGenericEffectRenderTest : public kytest::GLTest {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        KY_REQUIRE_TOOLS("convert", "identify");
        session = edittest::newSession(kSize, kSize, 30, false);
        // 300 frames at 30 a second are 10 s, the length given to the tracks and to most of the
        // effects.
        session->setDurationInFrame(300);
        // Blue is in neither the green nor the red of the key picture, so a blue pixel there can
        // only be the background.
        session->setBackgroundColor(KyWYColor{0.0f, 0.0f, 1.0f, 1.0f});
    }

    // A grouped track over a picture made by ImageMagick with the given drawing.
    KyMediaTrackImpl* pictureTrack(const std::string& name, const std::string& drawing) {
        const std::string path = dir.file(name + ".png");
        edittest::run("convert -size 200x200 " + drawing + " '" + path + "'");
        auto* track = static_cast<KyMediaTrackImpl*>(
            session->createMediaTrack(KyWYResource(KyWYResourceTypeMediaFile, path), 10.0, nullptr));
        // A track that could not be made comes back as null without a group, and the tests assert
        // on that.
        if (track != nullptr) session->addGroupAtIndex(-1)->addTrack(track->trackId(), 0.0);
        return track;
    }

    // An effect of kind over the track's first seconds, as the engine's generic effect.
    static KyGenericEffectImpl* addEffect(KyMediaTrackImpl* track, KyWYGenericEffectType kind, double seconds) {
        return static_cast<KyGenericEffectImpl*>(track->addGenericEffect(kind, seconds, -1, nullptr));
    }

    // Asking for the same frame again draws it again, so a changed attribute shows without moving
    // to another frame.
    std::vector<uint8_t> frameAt(int64_t frame) {
        session->setCurrentFrame(frame);
        session->draw();
        return kytest::readTextureRGBA(session->outputTexture(), kSize, kSize);
    }

    // Four bytes a pixel in rows of kSize: (5, 194) starts at byte (194 * 200 + 5) * 4 = 155220. x
    // and y must be within 0 to 199, and the pointer is valid only while the vector lives.
    static const uint8_t* pixel(const std::vector<uint8_t>& rgba, int x, int y) { return &rgba[(y * kSize + x) * 4]; }

    // ImageMagick's mean of the picture's channels, 0 to 1.
    double magickMean(const std::vector<uint8_t>& rgba, const std::string& name) {
        const std::string path = dir.file(name + ".png");
        // PNG24 stores no alpha, so the mean covers the colour channels alone.
        EXPECT_TRUE(kytest::writeMagickPicture(path, rgba, kSize, kSize, "PNG24"));
        std::string out;
        EXPECT_EQ(kytest::runCommand("identify -format '%[fx:mean]' '" + path + "'", &out), 0);
        return std::stod(out);
    }

    // Pixels over which a row's red rises from 10 % to 90 % of its range at a vertical edge.
    static int edgeWidth(const std::vector<uint8_t>& rgba, int y) {
        int lo = 255, hi = 0;
        for (int x = 0; x < kSize; ++x) {
            lo = std::min<int>(lo, pixel(rgba, x, y)[0]);
            hi = std::max<int>(hi, pixel(rgba, x, y)[0]);
        }
        // The limits follow the row's own range: from 0 to 255 they are 25.5 and 229.5. A row 0,
        // 51, 128, 204, 255 passes the first at 51 and the second at 255, which makes the width 4;
        // a jump from 0 to 255 gives 1. The row has to run from dark to bright. A flat row gives
        // 2, so a vanished edge does not pass as a sharp one.
        const double t10 = lo + 0.1 * (hi - lo), t90 = lo + 0.9 * (hi - lo);
        int first = -1, last = -1;
        for (int x = 0; x < kSize; ++x) {
            const int v = pixel(rgba, x, y)[0];
            if (v > t10 && first < 0) first = x;
            if (v >= t90 && last < 0) last = x;
        }
        return last - first + 1;
    }

    std::unique_ptr<KyWYEditManager> session;
    kytest::TempDir dir;
};

}  // namespace

TEST_F(KyGenericEffectRenderTest, ChromaKeyShowsTheBackgroundThroughTheGreen) {
    KyMediaTrackImpl* track = pictureTrack("key", "xc:'#00FF00' -fill red -draw 'rectangle 50,50 149,149'");
    ASSERT_NE(track, nullptr);
    KyWY_ERROR_CODE error = KyWY_ERROR_FAILED;
    ASSERT_NE(track->addGenericEffect(KyWYGenericEffectChromaKey, 10.0, -1, &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_SUCCESS);
    const auto picture = frameAt(15);
    // The four corners, five pixels in from the borders, all lie in the green outside the red
    // square.
    for (auto [x, y] : {std::pair{5, 5}, {194, 5}, {5, 194}, {194, 194}}) {
        const uint8_t* p = pixel(picture, x, y);
        EXPECT_LT(p[0], 20) << x << "," << y;
        EXPECT_LT(p[1], 20) << x << "," << y;
        EXPECT_GT(p[2], 235) << x << "," << y;
    }
    const uint8_t* centre = pixel(picture, 100, 100);
    EXPECT_GT(centre[0], 235);
    EXPECT_LT(centre[1], 20);
    EXPECT_LT(centre[2], 20);
}

// A track without effects shows its picture through the texture source unchanged; outside its
// window an effect does nothing.
TEST_F(KyGenericEffectRenderTest, ColourAdjustmentBrightensAndZeroRestores) {
    KyMediaTrackImpl* track = pictureTrack("plasma", "plasma:red-blue -seed 7");
    ASSERT_NE(track, nullptr);
    // Frame 10 is a third of a second in, inside the 1 s window given to the effect below; frame
    // 45, at 1.5 s, is outside it.
    const auto plain = frameAt(10);
    const auto reference = kytest::magickRGBA(dir.file("plasma.png"));
    // For 8-bit channels 45 dB is a mean squared error of about 2, which allows rounding but no
    // visible change.
    EXPECT_GE(kytest::psnr(plain, reference), 45.0) << "the texture source shows the picture as it is";
    auto* adjust = addEffect(track, KyWYGenericEffectColorAdjustment, 1.0);
    ASSERT_NE(adjust, nullptr);
    adjust->setAttributeFloat("brightness", 0.5f);
    const auto bright = frameAt(10);
    // The margin of 0.05 is about 13 of 255 levels, far more than rounding could cause.
    EXPECT_GT(magickMean(bright, "bright"), magickMean(plain, "plain") + 0.05);
    EXPECT_GE(kytest::psnr(frameAt(45), plain), 45.0) << "outside the window (1 s) nothing changes";
    adjust->setAttributeFloat("brightness", 0.0f);
    EXPECT_GE(kytest::psnr(frameAt(10), plain), 45.0);
}

// A track's only colour adjustment is applied by the pass that lays the track into the frame; the
// picture is the one the adjustment's own pass gives (a second, empty adjustment makes the first
// draw on its own), and a sharpening, which reads neighbours, always draws on its own.
TEST_F(KyGenericEffectRenderTest, AColourAdjustmentAloneIsAppliedAsTheTrackIsLaidIn) {
    KyMediaTrackImpl* track = pictureTrack("folded", "plasma:red-blue -seed 11");
    ASSERT_NE(track, nullptr);
    auto* adjust = addEffect(track, KyWYGenericEffectColorAdjustment, 10.0);
    ASSERT_NE(adjust, nullptr);
    // Six attributes are moved from zero so that the two ways of drawing are compared over all of
    // them; sharpen is left for the end.
    for (const auto& [name, value] : {std::pair<const char*, float>{"saturation", -0.4f},
                                      {"brightness", 0.2f},
                                      {"contrast", 0.3f},
                                      {"hue", 0.2f},
                                      {"exposure", 0.3f},
                                      {"highlight", 0.2f}}) {
        ASSERT_TRUE(adjust->setAttributeFloat(name, value));
    }
    const auto plain = kytest::magickRGBA(dir.file("folded.png"));
    const auto applied = frameAt(4);
    KyGenericEffectManager* generic = track->existingGenericEffectManager();
    ASSERT_NE(generic, nullptr);
    // Asked after a draw, because it reflects how that frame was made: non-null means the colour
    // step was left to the pass that lays the track in.
    EXPECT_NE(generic->colorStepAwaited(), nullptr);
    // Without this, the comparison below could also pass if neither way of drawing changed
    // anything.
    EXPECT_LT(kytest::psnr(applied, plain), 30.0) << "the adjustment shows";

    auto* empty = addEffect(track, KyWYGenericEffectColorAdjustment, 10.0);
    ASSERT_NE(empty, nullptr);
    const auto ownPass = frameAt(5);
    EXPECT_EQ(generic->colorStepAwaited(), nullptr);
    // Frames 4 and 5 can be compared because the source is a still picture.
    EXPECT_GE(kytest::psnr(applied, ownPass), 45.0);

    // With the empty adjustment gone there is a single one again, so only the sharpening can be
    // the reason for a pass of its own.
    ASSERT_TRUE(track->removeGenericEffect(empty->uuid()));
    ASSERT_TRUE(adjust->setAttributeFloat("sharpen", 0.5f));
    frameAt(6);
    EXPECT_EQ(generic->colorStepAwaited(), nullptr);
}

TEST_F(KyGenericEffectRenderTest, GaussianRadiusWidensAHardEdge) {
    // Black up to x = 99 and white from x = 100, so the edge is one pixel wide before any blur.
    KyMediaTrackImpl* track = pictureTrack("edge", "xc:black -fill white -draw 'rectangle 100,0 199,199'");
    ASSERT_NE(track, nullptr);
    auto* blur = addEffect(track, KyWYGenericEffectGaussianBlur, 10.0);
    ASSERT_NE(blur, nullptr);
    EXPECT_LE(edgeWidth(frameAt(5), 100), 1);
    blur->setAttributeFloat("radius", 8.0f);
    const int wide = edgeWidth(frameAt(6), 100);
    EXPECT_GE(wide, 4);
    // The effect stays on the track; a radius of zero must give the hard edge back.
    blur->setAttributeFloat("radius", 0.0f);
    EXPECT_LE(edgeWidth(frameAt(7), 100), 1);
}

// The engine effects of every kind draw over a track; those without visible change pass it on.
TEST_F(KyGenericEffectRenderTest, EveryKindDraws) {
    KyMediaTrackImpl* track = pictureTrack("all", "plasma:green-yellow -seed 3");
    ASSERT_NE(track, nullptr);
    // All seven kinds, 0 to 6, are stacked on one track, so a single draw runs through the whole
    // chain. The picture's content is not checked, only its size.
    for (int kind = 0; kind <= 6; ++kind) {
        ASSERT_NE(track->addGenericEffect(static_cast<KyWYGenericEffectType>(kind), 10.0, -1, nullptr), nullptr);
    }
    const auto picture = frameAt(3);
    EXPECT_EQ(picture.size(), static_cast<size_t>(kSize * kSize * 4));
    EXPECT_EQ(track->numGenericEffects(), 7);
}

// The host's thread adds, changes and removes effects while the GL thread draws 300 frames; the
// effect it keeps changing is never removed, so it may use it throughout.
TEST_F(KyGenericEffectRenderTest, HostThreadChangesEffectsWhileFramesDraw) {
    KyMediaTrackImpl* track = pictureTrack("busy", "plasma:red-green -seed 5");
    ASSERT_NE(track, nullptr);
    KyWYGenericEffect* kept = track->addGenericEffect(KyWYGenericEffectColorAdjustment, 10.0, -1, nullptr);
    ASSERT_NE(kept, nullptr);
    std::atomic<int> drawn{0};
    std::thread host([&] {
        // Ends after 300 rounds or as soon as the last frame has been drawn, whichever comes
        // first.
        for (int n = 0; n < 300 && drawn.load() < 300; ++n) {
            kept->setAttributeFloat(n % 2 == 0 ? "brightness" : "contrast", static_cast<float>(n % 5) * 0.1f);
            if (n % 10 == 0) {
                // Only this thread removes effects, so the new one can be used after the add
                // without the drawing thread taking it away.
                KyWYGenericEffect* e = track->addGenericEffect(KyWYGenericEffectChromaKey, 10.0, -1, nullptr);
                e->setAttributeFloat("similarity", 0.2f);
            }
            std::vector<KyWYGenericEffect*> list;
            track->getGenericEffects(list);
            // kept was added first and later adds append, so it stays at index 0 and index 1 is
            // always a chroma key. The list grows to 4 at n = 20 and is cut to 3 in the same
            // round.
            if (list.size() > 3) track->removeGenericEffect(list[1]->uuid());
            std::this_thread::yield();
        }
    });
    for (int64_t f = 0; f < 300; ++f) {
        session->setCurrentFrame(f);
        session->draw();
        drawn.store(static_cast<int>(f) + 1);
    }
    // The thread uses locals of this test by reference, so it must finish before they go and
    // before the counts are read.
    host.join();
    EXPECT_LE(track->numGenericEffects(), 4);
    EXPECT_EQ(track->getGenericEffect(kept->uuid()), kept);
}
