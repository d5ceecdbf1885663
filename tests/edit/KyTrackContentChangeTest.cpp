// Tracks whose content changes size: a media track given new media or a crop of another size, and
// a sticker track given a sticker of another size, draw their effects and mask at the new size,
// exactly as the same track made fresh with that content does.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EditTestUtil.h"
#include "comp/RenderComp.h"
#include "edit/KyMediaTrackImpl.h"
#include "edit/KyStickerTrackImpl.h"
#include "effect/TemplateEffectTestUtil.h"
#include "source/AVSource.h"
#include "support/PictureUtil.h"

using namespace KyEdit;

namespace {

// The square frame is larger than each picture and sticker used here, so a wrong width or height
// is not hidden by the frame's edge.
constexpr int kSize = 200;

// Supplies two generated pictures whose sizes are each other's transpose, plus the effects that
// are put on both the changed and the fresh track.
class KyTrackContentChangeTest : public kytest::GLTest {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        KY_REQUIRE_TOOLS("convert");
        // The fixed seed makes the plasma repeatable, and its varied colours make a shift or
        // stretch visible to the picture comparison.
        wide = picture("wide", "160x90", "plasma:red-blue -seed 3");
        tall = picture("tall", "90x160", "plasma:green-yellow -seed 5");
    }

    std::string picture(const std::string& name, const std::string& size, const std::string& drawing) {
        const std::string path = dir.file(name + ".png");
        edittest::run("convert -size " + size + " " + drawing + " PNG24:'" + path + "'");
        return path;
    }

    static std::unique_ptr<KyWYEditManager> newSession() {
        // 250 frames at 25 fps are 10 s, longer than the 5 s tracks.
        auto session = edittest::newSession(kSize, kSize, 25, false);
        session->setDurationInFrame(250);
        return session;
    }

    static KyWYResource media(const std::string& path) { return KyWYResource(KyWYResourceTypeMediaFile, path); }

    // A blur wide enough to show a target of the wrong size, and a brighter picture.
    static void addEffects(KyRenderTrackImpl& track) {
        // The effect's 10 s outlast the track, so it is active on the frames drawn.
        auto* blur =
            dynamic_cast<KyWYGenericEffect*>(track.addGenericEffect(KyWYGenericEffectGaussianBlur, 10.0, -1, nullptr));
        // ASSERT_NE leaves only this helper; the calling test goes on.
        ASSERT_NE(blur, nullptr);
        blur->setAttributeFloat("radius", 6.0f);
        auto* adjust = dynamic_cast<KyWYGenericEffect*>(
            track.addGenericEffect(KyWYGenericEffectColorAdjustment, 10.0, -1, nullptr));
        ASSERT_NE(adjust, nullptr);
        adjust->setAttributeFloat("brightness", 0.3f);
    }

    kytest::TempDir dir;
    std::string wide;
    std::string tall;
};

struct MediaCase {
    const char* what;
    // Changes the track that showed the wide picture into one showing the tall picture.
    std::function<void(KyWYEditManager&, KyMediaTrackImpl&, const KyWYResource& tall)> change;
    // The same track made fresh.
    std::function<void(KyMediaTrackImpl&)> fresh;
    // The size expected of the effect composite and of the texture source after the change.
    int width, height;
};

// Used on the changed track and on the fresh one, so both carry the same mask. 45 and 80 are half
// of the tall picture's 90 by 160.
void ellipseMask(KyMediaTrackImpl& track) {
    KyWYShape shape;
    shape.ellipse(45.0f, 80.0f, 40.0f, 60.0f);
    track.setMaskShape(shape);
}

}  // namespace

TEST_F(KyTrackContentChangeTest, MediaTrackDrawsItsEffectsAndMaskAtTheNewSize) {
    const std::vector<MediaCase> cases = {
        {"replaced media",
         [](KyWYEditManager&, KyMediaTrackImpl& t, const KyWYResource& r) {
             // A failed assertion returns from this lambda only, and the comparisons after it
             // still run.
             ASSERT_TRUE(t.replaceMediaResource(r, nullptr));
         },
         [](KyMediaTrackImpl&) {}, 90, 160},
        {"replaced media under a mask",
         [](KyWYEditManager& s, KyMediaTrackImpl& t, const KyWYResource& r) {
             ellipseMask(t);
             // Drawing here makes the mask take effect while the track is still 160 by 90, so the
             // replacement has to deal with a mask already in use.
             edittest::drawnFrame(s, 4, kSize, kSize);
             ASSERT_TRUE(t.replaceMediaResource(r, nullptr));
         },
         ellipseMask, 90, 160},
        {"a crop of another size",
         [](KyWYEditManager& s, KyMediaTrackImpl& t, const KyWYResource& r) {
             ASSERT_TRUE(t.replaceMediaResource(r, nullptr));
             // This frame is drawn at 90 by 160, so the crop to 60 by 100 is a size change of its
             // own and is not merged with the replacement.
             edittest::drawnFrame(s, 4, kSize, kSize);
             t.setCropData(60, 100, KyWYAffine{1, 0, 0, 1, -10, -20});
         },
         [](KyMediaTrackImpl& t) {
             t.setCropData(60, 100, KyWYAffine{1, 0, 0, 1, -10, -20});
         },
         60, 100},
    };
    for (const MediaCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new session per case keeps the mask or crop of one case away from the next.
        auto changed = newSession();
        KyMediaTrackImpl* track = edittest::groupedMediaTrack(*changed, wide, 5.0);
        ASSERT_NE(track, nullptr);
        addEffects(*track);
        // The effects must have been drawn at the old size before the change; otherwise they would
        // be set up at the new size from the start and the test would prove nothing.
        edittest::drawnFrame(*changed, 3, kSize, kSize);
        c.change(*changed, *track, media(tall));
        const std::vector<uint8_t> after = edittest::drawnFrame(*changed, 6, kSize, kSize);
        EXPECT_EQ(track->getEffectComp()->width(false), c.width);
        EXPECT_EQ(track->getEffectComp()->height(false), c.height);
        EXPECT_EQ(track->getTextureSource()->width(false), c.width);
        EXPECT_EQ(track->getTextureSource()->height(false), c.height);

        // The reference has never shown another size. It gets the same mask or crop and the same
        // effects, and is drawn at the same frame 6.
        auto fresh = newSession();
        KyMediaTrackImpl* reference = edittest::groupedMediaTrack(*fresh, tall, 5.0);
        ASSERT_NE(reference, nullptr);
        c.fresh(*reference);
        addEffects(*reference);
        const std::vector<uint8_t> expected = edittest::drawnFrame(*fresh, 6, kSize, kSize);
        // 45 dB on 8-bit pictures is a root mean square difference of about 1.4 levels, which
        // allows rounding but not a blur computed at another size.
        EXPECT_GE(kytest::psnr(after, expected), 45.0);
    }
}

TEST_F(KyTrackContentChangeTest, StickerTrackDrawsItsEffectsAtTheNewSize) {
    auto stickerOf = [&](const std::string& name, int w, int h, const std::string& colour) {
        return KyWYResource(
            KyWYResourceTypeSticker,
            templatetest::writeTemplate(dir, name, 66, w, h, 50, templatetest::solidAsset("c", colour, w, h),
                                        templatetest::solidLayer("c", w, h, 50)));
    };
    // Going from 100 by 100 to 40 by 150 makes one side shorter and the other longer, so keeping
    // either old side would be noticed.
    const KyWYResource square = stickerOf("square", 100, 100, "#FFFF0000");
    const KyWYResource narrow = stickerOf("narrow", 40, 150, "#FF00FF00");
    auto stickerTrack = [](KyWYEditManager& session, const KyWYResource& r) {
        auto* t = dynamic_cast<KyStickerTrackImpl*>(session.createStickerTrack(r, 5.0, nullptr));
        // A null track is returned without being grouped, leaving the caller's assertion to report
        // it.
        if (t != nullptr) session.addGroupAtIndex(-1)->addTrack(t->trackId(), 0.0);
        return t;
    };

    auto changed = newSession();
    KyStickerTrackImpl* track = stickerTrack(*changed, square);
    ASSERT_NE(track, nullptr);
    addEffects(*track);
    // As with the media track, one frame at the old size comes before the change.
    edittest::drawnFrame(*changed, 3, kSize, kSize);
    ASSERT_TRUE(track->setResource(narrow, 5.0, nullptr));
    // Frame 5 is drawn before frame 6 here and in the fresh session, so both reach the compared
    // frame by the same steps.
    edittest::drawnFrame(*changed, 5, kSize, kSize);
    const std::vector<uint8_t> after = edittest::drawnFrame(*changed, 6, kSize, kSize);
    EXPECT_EQ(track->getEffectComp()->width(false), 40);
    EXPECT_EQ(track->getEffectComp()->height(false), 150);

    auto fresh = newSession();
    KyStickerTrackImpl* reference = stickerTrack(*fresh, narrow);
    ASSERT_NE(reference, nullptr);
    addEffects(*reference);
    edittest::drawnFrame(*fresh, 5, kSize, kSize);
    EXPECT_GE(kytest::psnr(after, edittest::drawnFrame(*fresh, 6, kSize, kSize)), 45.0);
}
