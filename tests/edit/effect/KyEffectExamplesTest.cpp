// The sample effect templates under examples/edit/effects load and draw as their README says.
#include <gtest/gtest.h>

#include "EffectTestUtil.h"
#include "TemplateEffectTestUtil.h"
#include "edit/KyMediaTrackImpl.h"
#include "support/PictureUtil.h"

using namespace KyEdit;

namespace {

constexpr int kW = 320;
constexpr int kH = 180;
const std::string kExamples = std::string(KY_SOURCE_DIR) + "/examples/edit/effects/";

class KyEffectExamplesTest : public kytest::GLTest {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        KY_REQUIRE_TOOLS("convert");
        session = edittest::newSession(kW, kH, 25, false);
        // 100 frames at 25 a second are the 4 seconds that the track lasts.
        session->setDurationInFrame(100);
        picture = templatetest::gradientPicture(dir, "picture", kW, kH);
        track = edittest::groupedMediaTrack(*session, picture, 4.0);
        ASSERT_NE(track, nullptr);
    }

    // The box x0, y0, x1, y1 (exclusive) of an RGBA picture of width kW.
    static std::vector<uint8_t> crop(const std::vector<uint8_t>& rgba, int width, int x0, int y0, int x1, int y1) {
        // The width is that of the source picture's rows, so one helper cuts both the 320-wide
        // frame and the 256-wide reference. Nothing clamps the box: the caller must keep it inside
        // the picture.
        std::vector<uint8_t> out;
        for (int y = y0; y < y1; ++y) {
            out.insert(out.end(), rgba.begin() + (y * width + x0) * 4, rgba.begin() + (y * width + x1) * 4);
        }
        return out;
    }

    kytest::TempDir dir;
    std::string picture;
    std::unique_ptr<KyWYEditManager> session;
    KyMediaTrackImpl* track = nullptr;
};

}  // namespace

TEST_F(KyEffectExamplesTest, NegativeFilterMatchesImageMagick) {
    const KyWYResource filter(KyWYResourceTypeFilter, kExamples + "filter-negative");
    ASSERT_TRUE(filter.isValid());
    KyWY_ERROR_CODE error = KyWY_ERROR_FAILED;
    ASSERT_NE(track->addFilter(filter, 4.0, -1, &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_SUCCESS);
    const std::vector<uint8_t> out = edittest::drawnFrame(*session, 10, kW, kH);
    EXPECT_GE(kytest::psnr(out, kytest::magickRGBA(picture, "-negate")), 35.0);
}

// The template (1280 x 720) covers the 320 x 180 track at a quarter: the picture at 80 % (256 x
// 144) inside the gold solid at 85 % (272 x 153) on the dark ground.
TEST_F(KyEffectExamplesTest, FrameVideoEffectShowsThePictureInsideItsFrame) {
    const KyWYResource frame(KyWYResourceTypeVideoEffect, kExamples + "video-frame");
    ASSERT_TRUE(frame.isValid());
    KyWY_ERROR_CODE error = KyWY_ERROR_FAILED;
    KyWYVideoEffect* effect = track->addVideoEffect(frame, 4.0, -1, &error);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(error, KyWY_ERROR_SUCCESS);
    EXPECT_EQ(effect->extendType(), KyWYEffectTimeExtendLoop) << "the template's timing";
    const std::vector<uint8_t> out = edittest::drawnFrame(*session, 10, kW, kH);

    const std::string resized = dir.file("resized.png");
    // The "!" forces exactly 256x144 whatever the aspect ratio, and Triangle is ImageMagick's
    // linear filter.
    edittest::run("convert '" + picture + "' -filter Triangle -resize 256x144! PNG24:'" + resized + "'");
    const std::vector<uint8_t> reference = kytest::magickRGBA(resized);
    // The centred picture starts at (320 - 256) / 2 = 32 across and (180 - 144) / 2 = 18 down, so
    // frame pixel (40, 26) is reference pixel (8, 8). Both boxes are 240x128 and stay 8 pixels
    // clear of the picture's edges, where it blends with the gold.
    EXPECT_GE(kytest::psnr(crop(out, kW, 40, 26, 280, 154), crop(reference, 256, 8, 8, 248, 136)), 30.0);
    // The gold starts at (320 - 272) / 2 = 24 and the picture at 32, so x = 28 is the middle of
    // the 8-pixel strip between them, at half height.
    const uint8_t* gold = &out[(90 * kW + 28) * 4];
    EXPECT_NEAR(gold[0], 0xF2, 3);
    EXPECT_NEAR(gold[1], 0xC1, 3);
    EXPECT_NEAR(gold[2], 0x4E, 3);
    // (5, 5) lies outside the gold, which starts at x = 24, so only the ground shows there.
    const uint8_t* ground = &out[(5 * kW + 5) * 4];
    EXPECT_NEAR(ground[0], 0x20, 3);
    EXPECT_NEAR(ground[1], 0x28, 3);
    EXPECT_NEAR(ground[2], 0x30, 3);
}
