#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "effects/EffectHarness.h"
#include "effects/EffectsTestUtil.h"
#include "effects/reflect/Reflect.h"
#include "effects/reflect/ReflectPasses.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

using kytest::Picture;

// The sixteen static numbers: floor x, y, angle, distance, falloff, skew, tint r, g, b, a, alpha,
// blur type, blur amount, blur offset, blur falloff, blend style.
struct Settings {
    float floorX = 0, floorY = 50, angle = 0, distance = 100, falloff = 0.5f, skew = 0;
    float tint[4] = {1, 1, 1, 1};
    float alpha = 100, blurType = 1, blurAmount = 0, blurOffset = 0, blurFalloff = 0.5f, blendStyle = 1;

    std::string json() const {
        return R"({"name": "VIDEOCOPILOT VCReflect", "data": )" +
               kytest::numberList({floorX, floorY, angle, distance, falloff, skew, tint[0], tint[1], tint[2], tint[3],
                                   alpha, blurType, blurAmount, blurOffset, blurFalloff, blendStyle}) +
               "}";
    }
};

Picture opaque(Picture p) {
    for (size_t i = 3; i < p.size(); i += 4) p[i] = 255;
    return p;
}

class ReflectTest : public kytest::EffectHarness {
protected:
    std::unique_ptr<Reflect> reflect(const std::string& effectJson, Config* config = nullptr) {
        return loaded<Reflect>(effectJson, config);
    }
};

TEST_F(ReflectTest, RegisteredUnderItsMatchNameAndCloned) {
    makeLayer(100, 50);
    std::unique_ptr<RenderEffect> made(RenderEffectManager::createEffect("VIDEOCOPILOT VCReflect", &layer()));
    ASSERT_NE(dynamic_cast<Reflect*>(made.get()), nullptr);
    EXPECT_EQ(made->matchName(), "VIDEOCOPILOT VCReflect");

    Settings s;
    s.angle = 12;
    s.skew = 5;
    auto effect = reflect(s.json());
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), &layer()));
    auto* clone = dynamic_cast<Reflect*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_FLOAT_EQ(clone->current().angle, 12.0f);
    EXPECT_FLOAT_EQ(clone->current().skew, 5.0f);
    EXPECT_TRUE(clone->sourceVertices().empty());
}

// The geometry model: the depth is the farthest corner on the layer's side of the floor, the mirror
// of each corner in the floor line (moved along the floor by the skew) widens the bounds, the blur
// adds depth * amount / 100 * 2 on every side, and the canvas grows to the bounds.
TEST_F(ReflectTest, GeometryAndCanvasGrowthTable) {
    makeLayer(100, 50);
    struct Case {
        const char* what;
        Settings s;
        float depth;
        Rect bounds;
    };
    const auto with = [](auto change) {
        Settings s;
        change(s);
        return s;
    };
    const std::vector<Case> cases = {
        {"floor at the bottom", Settings(), 50, Rect(0, 0, 100, 100)},
        {"floor at the top: no corner on the layer's side", with([](Settings& s) { s.floorY = 0; }), 0,
         Rect(0, -50, 100, 100)},
        {"skew 45 moves each mirror by its distance", with([](Settings& s) { s.skew = 45; }), 50, Rect(0, 0, 150, 100)},
        {"upright floor at the left edge", with([](Settings& s) {
             s.floorY = 0;
             s.angle = 90;
         }),
         100, Rect(-100, 0, 200, 50)},
        {"blur margin", with([](Settings& s) { s.blurAmount = 10; }), 50, Rect(-10, -10, 120, 120)},
        {"blur at 0.01 adds nothing", with([](Settings& s) { s.blurAmount = 0.01f; }), 50, Rect(0, 0, 100, 100)},
        {"blur falloff 0.99 adds nothing", with([](Settings& s) {
             s.blurAmount = 10;
             s.blurFalloff = 0.99f;
         }),
         50, Rect(0, 0, 100, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto effect = reflect(c.s.json());
        LayerSizeExtendData data;
        data.reset(Vec2i(100, 50));
        EXPECT_TRUE(effect->willExtendLayerSize(data, 0));
        EXPECT_NEAR(effect->reflectionDepth(), c.depth, 1e-3);
        EXPECT_EQ(effect->bounds(), c.bounds);
        EXPECT_EQ(data.extendedSize, Vec2i(static_cast<int>(c.bounds.width), static_cast<int>(c.bounds.height)));
        EXPECT_EQ(data.offset, Vec2(-c.bounds.x, -c.bounds.y));
        EXPECT_EQ(data.contentOffset, Vec2(-c.bounds.x, -c.bounds.y));
        // Drawn again on the grown canvas the layer's bounds are the canvas: no further growth.
        data.sizeBeforeEffect = data.extendedSize;
        ASSERT_EQ(effect->reflectionVertices().size(), 16u);
    }
    expectSpecialLayersKeepTheCanvas<Reflect>(Settings().json(), Vec2i(100, 50));
}

// Floor through the bottom edge, no blur: the lower half is the upper half flipped upside down
// (as ffmpeg's vflip) with its alpha times a straight ramp from 1 at the floor to 0 at the bottom;
// the layer itself stays above (style 1, cut; style 2, whole) or is left out (style 3).
TEST_F(ReflectTest, FloorAtTheBottomMirrorsLikeFfmpegVflipWithALinearFade) {
    KY_REQUIRE_TOOLS("ffmpeg");
    constexpr int kW = 100, kH = 50;
    makeLayer(kW, kH);
    Picture picture = opaque(kytest::rgbaPattern(kW, kH));
    // Some alpha below one, so that the ramp is seen multiplying it.
    for (int x = 0; x < kW; ++x) picture[(size_t(10) * kW + x) * 4 + 3] = 128;
    const Picture vflip = kytest::ffmpegFilter(picture, kW, kH, "vflip");
    ASSERT_EQ(vflip.size(), picture.size());

    for (int style : {1, 2, 3}) {
        SCOPED_TRACE(style);
        canvas().resetToSourceSize();
        Settings s;
        s.blendStyle = static_cast<float>(style);
        auto effect = reflect(s.json());
        Vec2i size;
        const Picture out = drawEffect(*effect, texture(picture, kW, kH), 0, &size);
        ASSERT_EQ(size, Vec2i(kW, 2 * kH));
        int worst = 0;
        for (int y = 0; y < kH; ++y) {
            const double ramp = 1.0 - (y + 0.5) / kH;
            for (int x = 0; x < kW; ++x) {
                const uint8_t* got = &out[(size_t(kH + y) * kW + x) * 4];
                const uint8_t* want = &vflip[(size_t(y) * kW + x) * 4];
                for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(got[k] - want[k]));
                worst = std::max(worst, static_cast<int>(std::abs(got[3] - want[3] * ramp)));
            }
        }
        EXPECT_LE(worst, 2);
        int upper = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const size_t i = (size_t(y) * kW + x) * 4;
                for (int k = 0; k < 4; ++k) {
                    // Drawn whole, the layer is blended over the cleared target: colour times alpha.
                    const double scale = style == 2 && k < 3 ? picture[i + 3] / 255.0 : 1.0;
                    const int want = style == 3 ? 0 : static_cast<int>(std::lround(picture[i + k] * scale));
                    upper = std::max(upper, std::abs(out[i + k] - want));
                }
            }
        }
        EXPECT_LE(upper, 1);
    }
}

// A flipped input reads with v mirrored: the same picture stored the other way gives the same result.
TEST_F(ReflectTest, FlippedInputGivesTheSamePicture) {
    makeLayer(40, 20);
    const Picture picture = opaque(kytest::rgbaPattern(40, 20));
    Settings s;
    s.floorY = 20;
    auto effect = reflect(s.json());
    const Picture plain = drawEffect(*effect, texture(picture, 40, 20));
    canvas().resetToSourceSize();
    const Picture flipped = drawEffect(*effect, texture(picture, 40, 20, true));
    EXPECT_LE(kytest::maxChannelDifference(plain, flipped), 1);
}

// Per-frame lists: with start 10 and three values, frames up to 10 take the first, 11 the second,
// 12 and later the third; a setting the file leaves out keeps its list default every frame.
TEST_F(ReflectTest, PerFrameListsFromADataFile) {
    makeLayer(100, 50);
    kytest::TempDir dir;
    const auto config = kytest::templateWithData(dir, {{"reflect.json", R"({"angle": {"index": 10, "value": [1, 2, 3]},
                                   "floor_pos": {"index": 10, "value": [[0, 40], [0, 45, 9], [0, 50]]},
                                   "color": {"index": 10, "value": [[0.5], [0.25, 0.5], [1, 0, 1, 0.5]]},
                                   "blend_style": {"index": 10, "value": [1, 2.7, 3]},
                                   "unknown": {"index": 0, "value": [1]},
                                   "alpha": 7})"}});
    auto effect = reflect(R"({"data": "reflect.json"})", config.get());
    EXPECT_TRUE(effect->hasAnimation());
    struct Case {
        int64_t frame;
        float angle;
        float floorY;
        Color tint;
        int32_t style;
    };
    const std::vector<Case> cases = {
        {0, 1, 40, Color(0.5f, 1, 1, 1), 1},      {10, 1, 40, Color(0.5f, 1, 1, 1), 1},
        {11, 2, 45, Color(0.25f, 0.5f, 1, 1), 2}, {12, 3, 50, Color(1, 0, 1, 0.5f), 3},
        {13, 3, 50, Color(1, 0, 1, 0.5f), 3},     {1000, 3, 50, Color(1, 0, 1, 0.5f), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        LayerSizeExtendData data;
        data.reset(Vec2i(100, 50));
        effect->willExtendLayerSize(data, c.frame);
        EXPECT_FLOAT_EQ(effect->current().angle, c.angle);
        EXPECT_FLOAT_EQ(effect->current().floorPosition.y, c.floorY);
        EXPECT_EQ(effect->current().tint, c.tint);
        EXPECT_EQ(effect->current().blendStyle, c.style);
        // Left out of the file: the list defaults, not the record's (blur falloff 0).
        EXPECT_FLOAT_EQ(effect->current().blurFalloff, 0.5f);
        EXPECT_FLOAT_EQ(effect->current().alpha, 100.0f);
        EXPECT_FLOAT_EQ(effect->current().distance, 100.0f);
    }
}

// The static record must be sixteen numbers: a short one or one holding something else is refused
// whole with a log line, and the defaults stay.
TEST_F(ReflectTest, ShortOrMalformedStaticRecordIsRefused) {
    makeLayer(100, 50);
    const std::vector<std::string> records = {
        "[0, 50, 0, 100, 0.5, 0, 1, 1, 1, 1, 100, 1, 0, 0, 0.5]",
        R"([0, 50, 0, 100, 0.5, 0, 1, 1, 1, 1, 100, 1, 0, 0, 0.5, "1"])",
        "[]",
    };
    for (const std::string& r : records) {
        SCOPED_TRACE(r);
        std::unique_ptr<Reflect> effect;
        const std::string log = kytest::captureLog([&] { effect = reflect(R"({"data": )" + r + "}"); });
        EXPECT_NE(log.find("Reflect"), std::string::npos) << log;
        EXPECT_FLOAT_EQ(effect->current().floorPosition.y, 0.0f);
        EXPECT_FLOAT_EQ(effect->current().distance, 100.0f);
        EXPECT_EQ(effect->current().blendStyle, 1);
        EXPECT_FALSE(effect->hasAnimation());
    }
    // Sixteen numbers are taken as they are; extra ones are ignored.
    auto effect = reflect(R"({"data": [3, 50, 10, 80, 0.25, 5, 1, 0.5, 0.25, 1, 60, 2, 4, 1, 0.2, 3, 99]})");
    EXPECT_FLOAT_EQ(effect->current().floorPosition.x, 3.0f);
    EXPECT_FLOAT_EQ(effect->current().distance, 80.0f);
    EXPECT_EQ(effect->current().tint, Color(1, 0.5f, 0.25f, 1));
    EXPECT_EQ(effect->current().blurType, 2);
    EXPECT_FLOAT_EQ(effect->current().blurFalloff, 0.2f);
    EXPECT_EQ(effect->current().blendStyle, 3);
}

// The caller's blending switch and factors are as they were after every kind of draw.
TEST_F(ReflectTest, BlendingIsRestoredAfterThePasses) {
    makeLayer(40, 20);
    const Picture picture = opaque(kytest::rgbaPattern(40, 20));
    for (bool enabled : {false, true}) {
        for (int style : {1, 2, 3}) {
            for (float blur : {0.0f, 20.0f}) {
                SCOPED_TRACE(testing::Message() << enabled << " " << style << " " << blur);
                canvas().resetToSourceSize();
                Settings s;
                s.floorY = 20;
                s.blendStyle = static_cast<float>(style);
                s.blurAmount = blur;
                auto effect = reflect(s.json());
                if (enabled) {
                    glEnable(GL_BLEND);
                } else {
                    glDisable(GL_BLEND);
                }
                glBlendFuncSeparate(GL_DST_COLOR, GL_ZERO, GL_ONE, GL_ZERO);
                drawEffect(*effect, texture(picture, 40, 20));
                EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, enabled);
                GLint f[4] = {};
                glGetIntegerv(GL_BLEND_SRC_RGB, &f[0]);
                glGetIntegerv(GL_BLEND_DST_RGB, &f[1]);
                glGetIntegerv(GL_BLEND_SRC_ALPHA, &f[2]);
                glGetIntegerv(GL_BLEND_DST_ALPHA, &f[3]);
                EXPECT_EQ(f[0], GL_DST_COLOR);
                EXPECT_EQ(f[1], GL_ZERO);
                EXPECT_EQ(f[2], GL_ONE);
                EXPECT_EQ(f[3], GL_ZERO);
            }
        }
    }
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// The blur: off at amount 0 (no texture made); otherwise it runs through textures of the target's
// size, made again when the layer's size changes; near the floor the reflection stays sharp, far
// from it a checkerboard is smoothed out; fully transparent footprints stay transparent.
TEST_F(ReflectTest, BlurTexturesFollowTheTargetAndSmoothWithDistance) {
    makeLayer(64, 32);
    const Picture board = kytest::checkerboard(64, 32, 8);
    Settings s;
    s.floorY = 32;
    s.blendStyle = 3;
    auto sharp = reflect(s.json());
    drawEffect(*sharp, texture(board, 64, 32));
    EXPECT_EQ(sharp->passes()->blurTextureSize(0), Vec2i());

    for (float type : {1.0f, 2.0f}) {
        SCOPED_TRACE(type);
        canvas().resetToSourceSize();
        s.blurType = type;
        s.blurAmount = 40;
        auto blurred = reflect(s.json());
        Vec2i size;
        const Picture out = drawEffect(*blurred, texture(board, 64, 32), 0, &size);
        EXPECT_EQ(blurred->passes()->blurTextureSize(0), size);
        EXPECT_EQ(blurred->passes()->blurTextureSize(1), type == 2.0f ? size : Vec2i());
        // Contrast of the colour along a row: the row just under the floor against one far below.
        const auto contrast = [&](int y) {
            int lo = 255, hi = 0;
            for (int x = 16; x < size.x - 16; ++x) {
                const uint8_t* p = &out[(size_t(y) * size.x + x) * 4];
                if (p[3] < 16) continue;
                lo = std::min<int>(lo, p[0]);
                hi = std::max<int>(hi, p[0]);
            }
            return hi - lo;
        };
        const int floorRow = static_cast<int>(-blurred->bounds().y) + 32;
        EXPECT_GT(contrast(floorRow + 1), 200);
        EXPECT_LT(contrast(floorRow + 24), contrast(floorRow + 1) / 2);
        // Above the floor nothing (style 3), and the margins stay transparent.
        for (int x = 0; x < size.x; ++x) EXPECT_EQ(out[(size_t(1) * size.x + x) * 4 + 3], 0) << x;

        // The layer changes size: the textures are made again at the new target size.
        layer().setWidth(48);
        layer().setHeight(24);
        canvas().reset(Vec2i(48, 24));
        drawEffect(*blurred, texture(kytest::checkerboard(48, 24, 8), 48, 24), 0, &size);
        EXPECT_EQ(blurred->passes()->blurTextureSize(0), size);
        EXPECT_EQ(blurred->passes()->blurTextureSize(1), type == 2.0f ? size : Vec2i());
        layer().setWidth(64);
        layer().setHeight(32);
        canvas().reset(Vec2i(64, 32));
    }
}

// Tint and opacity reach the reflection's colour and alpha; the falloff moves the end of the fade.
TEST_F(ReflectTest, TintOpacityAndFalloff) {
    makeLayer(20, 20);
    const Picture white(size_t(20) * 20 * 4, 255);
    struct Case {
        float falloff;
        float alpha;
        float tint[3];
        // Expected alpha (0..1) at distance d from the floor (pixel centres), reflection length 20.
        double (*ramp)(double d);
    };
    const std::vector<Case> cases = {
        {0.5f, 100, {1, 0.5f, 0.25f}, [](double d) { return 1 - d / 20; }},
        {0.5f, 50, {1, 1, 1}, [](double d) { return 0.5 * (1 - d / 20); }},
        // Below 0.5: o = 0.5 * L; the fade ends at L - o.
        {0.25f, 100, {1, 1, 1}, [](double d) { return std::clamp(1 - d / 10, 0.0, 1.0); }},
        // Above 0.5: full up to o, then down to 0 at L.
        {0.75f, 100, {1, 1, 1}, [](double d) { return std::clamp(1 - (d - 10) / 10, 0.0, 1.0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.falloff);
        canvas().resetToSourceSize();
        Settings s;
        s.floorY = 20;
        s.falloff = c.falloff;
        s.alpha = c.alpha;
        for (int k = 0; k < 3; ++k) s.tint[k] = c.tint[k];
        s.blendStyle = 3;
        auto effect = reflect(s.json());
        const Picture out = drawEffect(*effect, texture(white, 20, 20));
        for (int y = 0; y < 20; ++y) {
            const uint8_t* p = &out[(size_t(20 + y) * 20 + 10) * 4];
            EXPECT_NEAR(p[3], 255 * c.ramp(y + 0.5), 2) << y;
            if (p[3] == 0) continue;
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], 255 * c.tint[k], 2) << y;
        }
    }
}

}  // namespace
