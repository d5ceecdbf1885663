// The vignette on a layer: its records from JSON and data files, the centre in pixels or as
// fractions, and the picture drawn on a 1080 x 1920 layer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffectManager.h"
#include "effects/LayerEffectTestUtil.h"
#include "effects/color/VignetteEffect.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 1920;
constexpr kytest::Rgba kColour{200, 100, 50, 255};
constexpr kytest::Rgba kBlack{0, 0, 0, 255};

class VignetteEffectTest : public kytest::LayerEffectTest {
protected:
    // The tall layer in colour with a vignette loaded from data.
    VignetteEffect* vignetteOn(const kytest::Rgba& colour, const std::string& data) {
        RenderLayer* layer = singleLayer(kWidth, kHeight, kytest::solid(kWidth, kHeight, colour));
        auto* effect = new VignetteEffect(layer);
        const auto doc = kytest::json("{\"data\": " + data + "}");
        effect->loadFromJson(doc, mConfig.get());
        layer->addEffect(effect);
        return effect;
    }
    kytest::Rgba at(const std::vector<uint8_t>& out, int x, int y) { return pixel(out, kWidth, x, y); }
};

// The vignette written out: the colour mixed towards opaque black by the smoothstep of the
// distance, in texture coordinates, of the pixel's centre from (0.5, 0.5).
kytest::Rgba expectedAt(const kytest::Rgba& colour, int x, int y, double start, double end) {
    const double u = (x + 0.5) / kWidth - 0.5;
    const double v = (y + 0.5) / kHeight - 0.5;
    const double k = std::clamp((std::sqrt(u * u + v * v) - start) / (end - start), 0.0, 1.0);
    const double t = k * k * (3.0 - 2.0 * k);
    kytest::Rgba out{};
    for (int i = 0; i < 3; ++i) out[i] = static_cast<uint8_t>(std::lround(colour[i] * (1.0 - t)));
    out[3] = static_cast<uint8_t>(std::lround(colour[3] / 255.0 * (1.0 - t) * 255.0 + t * 255.0));
    return out;
}

TEST_F(VignetteEffectTest, CentreUnchangedAndCornerFollowsTheSmoothstep) {
    struct Case {
        const char* record;
        double start;
        double end;
    } cases[] = {{"[540, 960, 0, 0, 0, 1, 30, 80]", 0.3, 0.8}, {"[540, 960, 0, 0, 0, 1, 30, 60]", 0.3, 0.6}};
    const std::vector<std::pair<int, int>> points = {{540, 960}, {840, 960}, {540, 1520}, {940, 1660}, {1040, 1860},
                                                     {0, 0},     {1079, 0},  {0, 1919},   {1079, 1919}};
    for (const Case& c : cases) {
        for (const kytest::Rgba& colour : {kColour, kytest::Rgba{0, 0, 0, 0}}) {
            vignetteOn(colour, c.record);
            const std::vector<uint8_t> out = drawFrame(0);
            // Within the start radius: unchanged, exactly.
            EXPECT_EQ(at(out, 540, 960), colour) << c.record;
            EXPECT_EQ(at(out, 540 + 300, 960), colour) << c.record;
            for (const auto& [x, y] : points) {
                const kytest::Rgba got = at(out, x, y);
                const kytest::Rgba want = expectedAt(colour, x, y, c.start, c.end);
                for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1) << c.record << " at " << x << "," << y;
            }
        }
    }
    // The corners lie 0.707 from the centre: beyond an end of 60 % they are exactly opaque black,
    // transparent pixels included.
    for (const kytest::Rgba& colour : {kColour, kytest::Rgba{0, 0, 0, 0}}) {
        vignetteOn(colour, "[540, 960, 0, 0, 0, 1, 30, 60]");
        const std::vector<uint8_t> out = drawFrame(0);
        for (const auto& [x, y] : {std::pair{0, 0}, {kWidth - 1, 0}, {0, kHeight - 1}, {kWidth - 1, kHeight - 1}}) {
            EXPECT_EQ(at(out, x, y), kBlack) << x << "," << y;
        }
    }
}

TEST_F(VignetteEffectTest, TenElementRecordUsesItsRelativeCentre) {
    // Start 10 %, end 20 %: the pixel centre (0.5, 0.5) lies 0.25 from the relative centre.
    vignetteOn(kColour, "[540, 960, 0, 0, 0, 1, 10, 20, 0.25, 0.5]");
    std::vector<uint8_t> out = drawFrame(0);
    EXPECT_EQ(at(out, 270, 960), kColour);
    EXPECT_EQ(at(out, 540, 960), kBlack);
    // A relative centre of (0, 0) is worked out from the pixel centre.
    vignetteOn(kColour, "[540, 960, 0, 0, 0, 1, 10, 20, 0, 0]");
    out = drawFrame(0);
    EXPECT_EQ(at(out, 540, 960), kColour);
    EXPECT_EQ(at(out, 270, 960), kBlack);
}

TEST_F(VignetteEffectTest, RecordsFromDataFilesByFrame) {
    kytest::TempDir dir;
    auto config = kytest::templateWithData(
        dir, {{"three.json", "[[1, 2, 0, 0, 0, 1, 10, 20], [3, 4, 0, 0, 0, 1, 10, 20], [5, 6, 1, 0, 0, 1, 30, 40]]"},
              {"mixed.json", "[[1, 2, 0, 0, 0, 1, 10, 20, 0.25, 0.75], [3, 4, 0, 0, 0, 1, 10, 20]]"},
              {"short.json", "[[1, 2, 0, 0, 0, 1, 10], [3, 4, 0, 0, 0, 1, 10, 20]]"},
              {"text.json", "[[1, 2, 0, 0, \"0\", 1, 10, 20], 7, [3, 4, 0, 0, 0, 1, 10, 20]]"},
              {"object.json", "{\"a\": 1}"}});
    struct Case {
        std::string data;
        size_t records;
        bool logs;
    };
    const std::vector<Case> cases = {
        {"[540, 960, 0, 0, 0, 1, 30, 80]", 1, false},
        {"[540, 960, 0, 0, 0, 1, 30, 80, 0.5, 0.5]", 1, false},
        {"\"three.json\"", 3, false},
        {"\"mixed.json\"", 2, false},
        // Short or non-numeric records are refused, each with a log line; the rest are kept.
        {"[540, 960, 0, 0, 0, 1, 30]", 0, true},
        {"[540, 960, 0, 0, 0, 1, 30, \"80\"]", 0, true},
        {"\"short.json\"", 1, true},
        {"\"text.json\"", 1, true},
        {"\"object.json\"", 0, true},
        {"\"missing.json\"", 0, true},
        {"\"../outside.json\"", 0, true},
        {"7", 0, true},
    };
    makeAt(64, 64, 100);
    RenderLayer layer(mManager.get(), 0, false);
    for (const Case& c : cases) {
        VignetteEffect effect(&layer);
        const auto doc = kytest::json("{\"data\": " + c.data + "}");
        const std::string log = kytest::captureLog([&] { effect.loadFromJson(doc, config.get()); });
        EXPECT_EQ(effect.records().size(), c.records) << c.data;
        EXPECT_EQ(!log.empty(), c.logs) << c.data << ": " << log;
    }

    VignetteEffect three(&layer);
    three.loadFromJson(kytest::json(R"({"data": "three.json"})"), config.get());
    EXPECT_TRUE(three.hasAnimation());
    for (int64_t frame : {int64_t(7), int64_t(-1), int64_t(2)}) {
        three.prepareForFrame(TimeUnit(frame, 25.0));
        EXPECT_EQ(three.currentRecord().center.x, 5.0f) << frame;
        EXPECT_EQ(three.currentRecord().color.r, 1.0f) << frame;
        EXPECT_EQ(three.currentRecord().start, 30.0f) << frame;
    }
    three.prepareForFrame(TimeUnit(int64_t(1), 25.0));
    EXPECT_EQ(three.currentRecord().center.x, 3.0f);

    // Each record stands alone: an eight-number record after a ten-number one has no relative
    // centre of its own.
    VignetteEffect mixed(&layer);
    mixed.loadFromJson(kytest::json(R"({"data": "mixed.json"})"), config.get());
    ASSERT_EQ(mixed.records().size(), 2u);
    EXPECT_EQ(mixed.records()[0].relativeCenter.y, 0.75f);
    EXPECT_EQ(mixed.records()[1].relativeCenter.x, 0.0f);
    EXPECT_EQ(mixed.records()[1].relativeCenter.y, 0.0f);
}

TEST_F(VignetteEffectTest, CentreFollowsAnEnlargedCanvasAndCopiesKeepRecords) {
    makeAt(64, 64, 100);
    RenderLayer layer(mManager.get(), 0, false);
    VignetteEffect effect(&layer);
    effect.loadFromJson(kytest::json(R"({"data": [20, 30, 0, 0, 0, 1, 10, 20]})"), nullptr);
    LayerSizeExtendData& size = layer.layerSizeExtendData();
    size.reset(Vec2i(40, 60));
    effect.prepareForFrame(TimeUnit(int64_t(0), 25.0));
    EXPECT_FLOAT_EQ(effect.canvasCenter().x, 0.5f);
    EXPECT_FLOAT_EQ(effect.canvasCenter().y, 0.5f);
    // An earlier effect grew the canvas by 10 on every side: the same point of the picture.
    size.extendedSize = Vec2i(60, 80);
    size.offset = Vec2(10.0f, 10.0f);
    EXPECT_FLOAT_EQ(effect.canvasCenter().x, 30.0f / 60.0f);
    EXPECT_FLOAT_EQ(effect.canvasCenter().y, 40.0f / 80.0f);
    // A source of 0 x 0 divides nothing.
    size.reset(Vec2i(0, 0));
    EXPECT_FLOAT_EQ(effect.canvasCenter().x, 0.0f);

    RenderLayer other(mManager.get(), 0, false);
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(&effect, &other));
    auto* copied = dynamic_cast<VignetteEffect*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->matchName(), "WY_Vignette");
    EXPECT_EQ(copied->records().size(), 1u);
    EXPECT_EQ(copied->parent(), &other);
    EXPECT_FALSE(copied->hasAnimation());
}

TEST_F(VignetteEffectTest, FlippedInputKeepsTheCentreOnThePicture) {
    // A centre in the top-left quarter, whichever way up the input texture is stored.
    RenderLayer* layer = singleLayer(64, 64, kytest::solid(64, 64, kColour));
    VignetteEffect effect(layer);
    effect.loadFromJson(kytest::json(R"({"data": [0, 0, 0, 0, 0, 1, 5, 10, 0.25, 0.25]})"), nullptr);
    const std::vector<uint8_t> plain = drawAlone(&effect, kytest::solid(64, 64, kColour), 64, 64);
    EXPECT_EQ(pixel(plain, 64, 16, 16), kColour);
    EXPECT_EQ(pixel(plain, 64, 16, 48), kBlack);
    // Rows top first, marked flipped.
    const GLuint flipped = kytest::engineTexture(64, 64, kytest::solid(64, 64, kColour));
    mTextures.push_back(flipped);
    effect.draw(GLTexture(flipped, true), TimeUnit(int64_t(0), 25.0));
    const std::vector<uint8_t> out =
        kytest::reverseRows(kytest::readTextureRGBA(effect.getOutputTexture().id, 64, 64), 64, 64);
    EXPECT_EQ(out, plain);
}

TEST_F(VignetteEffectTest, NoRecordLeavesThePictureAlone) {
    RenderLayer* layer = singleLayer(32, 32, kytest::solid(32, 32, kColour));
    VignetteEffect effect(layer);
    const std::vector<uint8_t> out = drawAlone(&effect, kytest::solid(32, 32, kColour), 32, 32);
    EXPECT_EQ(out, kytest::solid(32, 32, kColour));
}

}  // namespace
