#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "comp/LayerSizeExtendData.h"
#include "effects/ColorEffectTestUtil.h"
#include "effects/EffectHarness.h"
#include "effects/blur/DirectionalBlurEffect.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

class DirectionalBlurEffectTest : public kytest::EffectOverPictureTest {
protected:
    // pixels (width x height, rows in memory order) through effect; of its output, which the blur
    // grows around the picture, the part over the picture.
    std::vector<uint8_t> overPicture(RenderEffect* effect, const std::vector<uint8_t>& pixels, int width, int height) {
        const GLuint texture = kytest::engineTexture(width, height, pixels);
        effect->draw(GLTexture(texture, false), TimeUnit(int64_t(0), 25.0));
        glDeleteTextures(1, &texture);
        const LayerSizeExtendData& data = effect->parent()->layerSizeExtendData();
        const Vec2i size = data.extendedSize;
        const Vec2i origin(static_cast<int>(data.offset.x), static_cast<int>(data.offset.y));
        // Memory rows run from the bottom: the picture's first lies size.y - height - origin.y up.
        return kytest::crop(kytest::readTextureRGBA(effect->getOutputTexture().id, size.x, size.y), size.x, origin.x,
                            size.y - height - origin.y, width, height);
    }
};

DirectionalBlurEffect* directional(RenderEffect* effect) { return dynamic_cast<DirectionalBlurEffect*>(effect); }

TEST_F(DirectionalBlurEffectTest, GrowsTheCanvasAlongTheDirectionAsFarAsTheSamplesReach) {
    // A length of 30 reaches half of it and a pixel beyond (the first sample lies a pixel out,
    // the others follow by the jittered steps): 16 pixels, on both sides, along the direction
    // only; a margin is a whole multiple of 4 pixels.
    makeManager(1080, 1920, 100);
    struct Case {
        const char* data;
        Vec2i margin;
    };
    const std::vector<Case> cases = {
        {"[0, 30]", Vec2i(0, 16)},     // up and down
        {"[270, 30]", Vec2i(16, 0)},   // sideways
        {"[315, 30]", Vec2i(12, 12)},  // slanted: 16 x cos 45 degrees, rounded up
        {"[90, 6]", Vec2i(4, 0)},      // half of 6 and a pixel
        {"[90, 2]", Vec2i(4, 0)},      // 2, up to a multiple of 4
    };
    for (const Case& c : cases) {
        auto* blur = directional(makeEffect("ADBE Motion Blur", 1080, 1920, c.data));
        ASSERT_NE(blur, nullptr);
        LayerSizeExtendData data;
        data.reset(Vec2i(1080, 1920));
        data.offset = Vec2(5.0f, 7.0f);
        EXPECT_TRUE(blur->willExtendLayerSize(data, 0)) << c.data;
        EXPECT_EQ(data.extendedSize, Vec2i(1080 + 2 * c.margin.x, 1920 + 2 * c.margin.y)) << c.data;
        EXPECT_EQ(data.offset, Vec2(5.0f + c.margin.x, 7.0f + c.margin.y)) << c.data;
        EXPECT_EQ(data.contentOffset, Vec2(float(c.margin.x), float(c.margin.y))) << c.data;
    }

    auto* small = directional(makeEffect("ADBE Motion Blur", 1080, 1920, "[0, 0.4]"));
    small->prepareForFrame(TimeUnit(int64_t(0), 25.0));
    LayerSizeExtendData untouched;
    untouched.reset(Vec2i(1080, 1920));
    EXPECT_FALSE(small->willExtendLayerSize(untouched, 0));
    EXPECT_EQ(untouched.extendedSize, Vec2i(1080, 1920));

    for (int64_t type : {RenderLayer::kTypeAdjustment, RenderLayer::kTypeCollapse}) {
        RenderLayer layer(mManager.get(), type, false);
        DirectionalBlurEffect onLayer(&layer);
        const auto doc = kytest::json(R"({"data": [0, 30]})");
        onLayer.loadFromJson(doc, nullptr);
        onLayer.prepareForFrame(TimeUnit(int64_t(0), 25.0));
        LayerSizeExtendData same;
        same.reset(Vec2i(1080, 1920));
        EXPECT_FALSE(onLayer.willExtendLayerSize(same, 0)) << type;
        EXPECT_EQ(same.extendedSize, Vec2i(1080, 1920));
        onLayer.unprepare();
    }
}

TEST_F(DirectionalBlurEffectTest, GrowthPastTheSideLimitWarnsAndStops) {
    makeManager(1000, 1000, 100);
    auto* blur = directional(makeEffect("ADBE Motion Blur", 1000, 1000, "[0, 3200]"));
    LayerSizeExtendData data;
    data.reset(Vec2i(1000, 1000));
    bool grew = false;
    const std::string log = kytest::captureLog([&] { grew = blur->willExtendLayerSize(data, 0); });
    EXPECT_TRUE(grew);
    EXPECT_NE(log.find("(ADBE Motion Blur extended size:[1000, 4208], Origin Size:[1000, 1000]).It is not recommended "
                       "that the material size exceed 4096."),
              std::string::npos)
        << log;
    EXPECT_EQ(data.extendedSize, Vec2i(1000, 4096));
    EXPECT_EQ(data.contentOffset, Vec2(0.0f, 1548.0f));

    // At half resolution the same canvas is 2600 output pixels: no warning, full growth.
    makeManager(1000, 1000, 50);
    auto* half = directional(makeEffect("ADBE Motion Blur", 1000, 1000, "[0, 3200]"));
    LayerSizeExtendData halfData;
    halfData.reset(Vec2i(1000, 1000));
    EXPECT_EQ(kytest::captureLog([&] { half->willExtendLayerSize(halfData, 0); }), "");
    EXPECT_EQ(halfData.extendedSize, Vec2i(1000, 4208));
}

TEST_F(DirectionalBlurEffectTest, RecordsAndFrames) {
    kytest::TempDir dir;
    auto config = kytest::templateWithData(
        dir, {{"motion.json", "[[270, 4], [0, 8], [90, 12]]"}, {"short.json", "[[270, 4], [0]]"}});
    struct Case {
        std::string data;
        size_t records;
        bool logs;
    };
    const std::vector<Case> cases = {
        {"[270, 20]", 1, false},       {"[270]", 0, true},          {"20", 0, true},
        {"\"motion.json\"", 3, false}, {"\"short.json\"", 0, true}, {"[270, \"20\"]", 0, true},
    };
    for (const Case& c : cases) {
        auto* blur = directional(makeEffect("ADBE Motion Blur", 8, 8));
        const auto doc = kytest::json("{\"data\": " + c.data + "}");
        const std::string log = kytest::captureLog([&] { blur->loadFromJson(doc, config.get()); });
        EXPECT_EQ(blur->recordCount(), c.records) << c.data;
        EXPECT_EQ(!log.empty(), c.logs) << c.data << ": " << log;
        EXPECT_EQ(blur->hasAnimation(), c.records > 1) << c.data;
    }
    auto* blur = directional(makeEffect("ADBE Motion Blur", 8, 8, "\"motion.json\"", config.get()));
    for (const auto& [frame, length] : std::vector<std::pair<int64_t, float>>{{0, 4}, {1, 8}, {7, 12}, {-1, 12}}) {
        blur->prepareForFrame(TimeUnit(frame, 25.0));
        EXPECT_EQ(blur->length(), length) << frame;
    }
    // The canvas a frame grows to is that frame's (sideways by 4: 3 pixels, up to 4), whatever
    // frame was drawn last (sideways by 12).
    LayerSizeExtendData first;
    first.reset(Vec2i(8, 8));
    EXPECT_TRUE(blur->willExtendLayerSize(first, 0));
    EXPECT_EQ(first.extendedSize, Vec2i(16, 8));
    // A length far past any canvas is cut, so that the blur still ends.
    auto* huge = directional(makeEffect("ADBE Motion Blur", 8, 8, "[270, 1e30]"));
    huge->prepareForFrame(TimeUnit(int64_t(0), 25.0));
    EXPECT_EQ(huge->length(), DirectionalBlurEffect::kMaxLength);
    const auto in = kytest::randomRGBA(8, 8, 2, true);
    EXPECT_EQ(drawThrough(huge, in, 8, 8).size(), in.size());
}

TEST_F(DirectionalBlurEffectTest, NoLengthDrawsThePicture) {
    const auto in = kytest::randomRGBA(24, 16, 8, true);
    EXPECT_EQ(drawThrough(makeEffect("ADBE Motion Blur", 24, 16), in, 24, 16), in);
    EXPECT_EQ(drawThrough(makeEffect("ADBE Motion Blur", 24, 16, "[270, 0.6]"), in, 24, 16), in);
}

TEST_F(DirectionalBlurEffectTest, AVerticalLineSpreadsEvenlyAcrossTheLength) {
    // Opaque black with a white column at x = 40; a horizontal blur of 20 pixels spreads it over
    // about 10 pixels on each side, the same way on both sides, and no further.
    constexpr int kW = 81;
    constexpr int kH = 7;
    std::vector<uint8_t> in = kytest::solidRGBA(kW, kH, {0, 0, 0, 255});
    for (int y = 0; y < kH; ++y) {
        uint8_t* p = &in[static_cast<size_t>((y * kW + 40) * 4)];
        p[0] = p[1] = p[2] = 255;
    }
    const auto out = overPicture(makeEffect("ADBE Motion Blur", kW, kH, "[270, 20]"), in, kW, kH);
    for (int y = 0; y < kH; ++y) {
        auto at = [&](int x) { return static_cast<int>(out[static_cast<size_t>((y * kW + x) * 4)]); };
        int left = 0;
        int right = 0;
        for (int d = 1; d <= 8; ++d) {
            EXPECT_GT(at(40 - d), 0) << "row " << y << " left " << d;
            EXPECT_GT(at(40 + d), 0) << "row " << y << " right " << d;
            EXPECT_NEAR(at(40 - d), at(40 + d), 24) << "row " << y << " distance " << d;
            left += at(40 - d);
            right += at(40 + d);
        }
        EXPECT_NEAR(left, right, (left + right) / 10) << "row " << y;
        for (int d = 13; d <= 40; ++d) {
            EXPECT_EQ(at(40 - d), 0) << "row " << y << " left " << d;
            EXPECT_EQ(at(40 + d), 0) << "row " << y << " right " << d;
        }
        EXPECT_GT(at(40), 0);
        EXPECT_EQ(out[static_cast<size_t>((y * kW + 40) * 4 + 3)], 255);
    }
}

}  // namespace
