// The look-up-table colour effect: identity, swapping and coarse tables built here and held by a
// hidden layer of the composition, compared with ffmpeg's testsrc and colorchannelmixer; the
// table layer's choice, intensities by frame and the pass-through cases.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "comp/RenderEffectManager.h"
#include "effects/LayerEffectTestUtil.h"
#include "effects/color/LookUpImageEffect.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
// The size repeats kWidth and kHeight as text, so the three have to be changed together.
const std::string kTestsrc = "testsrc=size=320x240:rate=25";

using Mapping = std::function<std::array<int, 3>(int r, int g, int b)>;

// A table of levels per channel in tiles of levels x levels, tilesPerRow to a row (rows top
// first): tile k holds blue level k, x runs over red and y over green; each texel holds the
// mapping of its three levels, as bytes.
std::vector<uint8_t> table(int levels, int tilesPerRow, const Mapping& map) {
    // The picture is square, which leaves room for tilesPerRow rows of tiles. tilesPerRow squared
    // must therefore be at least levels, or the writes below run past the buffer. 64 levels with 8
    // tiles to a row make 512 x 512, and 16 levels with 4 make 64 x 64.
    const int side = levels * tilesPerRow;
    std::vector<uint8_t> rgba(static_cast<size_t>(side) * side * 4);
    for (int k = 0; k < levels; ++k) {
        // With 64 levels and 8 tiles to a row, blue level 10 is the tile in column 2 of row 1,
        // which starts at pixel (128, 64).
        const int tileX = (k % tilesPerRow) * levels;
        const int tileY = (k / tilesPerRow) * levels;
        for (int g = 0; g < levels; ++g) {
            for (int r = 0; r < levels; ++r) {
                const std::array<int, 3> out = map(r, g, k);
                uint8_t* p = &rgba[(static_cast<size_t>(tileY + g) * side + tileX + r) * 4];
                // Spreads the levels over the full byte range, with the top level at exactly 255.
                // Of 16 levels, level 8 becomes 8 * 255 / 15 = 136.
                for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(std::lround(out[i] * 255.0 / (levels - 1)));
                p[3] = 255;
            }
        }
    }
    return rgba;
}

std::array<int, 3> identity(int r, int g, int b) { return {r, g, b}; }
std::array<int, 3> swapRedBlue(int r, int g, int b) { return {b, g, r}; }

class LookUpImageEffectTest : public kytest::LayerEffectTest {
protected:
    // testsrc's frame (the tests require ffmpeg) on layer "L" with a table effect of data, over a hidden table layer "T".
    LookUpImageEffect* lutOn(const std::vector<uint8_t>& lut, int lutSide, const std::string& data) {
        mInput = kytest::ffmpegRGBA(kTestsrc, "");
        makeAt(kWidth, kHeight, 100);
        linearSource("pic", mInput, kWidth, kHeight);
        linearSource("lut", lut, lutSide, lutSide);
        // Positions count from the top and the layer listed last is the topmost, so "layer": 1 in
        // an effect on L means T, and 0 means L itself. T is disabled to keep the table out of the
        // drawn picture; the effect can still read it.
        loadLayers(R"({"layers": [
            {"type": 1, "uuid": "T", "source": "lut", "range": [0, 10], "enabled": false},
            {"type": 1, "uuid": "L", "source": "pic", "range": [0, 10],
             "effects": [{"name": "WY_Look_Up_Image", "data": )" +
                   data + "}]}]}");
        RenderLayer* layer = mManager->layer("L");
        // Null when the layer is missing or its first effect is of another class, so a failed load
        // shows up in the caller's check.
        return layer != nullptr ? dynamic_cast<LookUpImageEffect*>(layer->getEffectByIndex(0)) : nullptr;
    }
    std::vector<uint8_t> mInput;
};

TEST_F(LookUpImageEffectTest, IdentityTablesKeepTheTestsrcFrame) {
    KY_REQUIRE_TOOLS("ffmpeg");
    struct Case {
        const char* name;
        int levels;
        int tilesPerRow;
        std::string data;
        // Largest difference allowed per channel. At 0 % the input must come back byte for byte;
        // at 100 % the colours have gone through a table of rounded bytes and may be off by 2.
        int tolerance;
    } cases[] = {
        {"512 x 512 at 100 %", 64, 8, R"({"layer": 1, "type": 1, "intensity": 100})", 2},
        {"512 x 512 at 0 %", 64, 8, R"({"layer": 1, "type": 1, "intensity": 0})", 0},
        {"512 x 512 by layer id", 64, 8, R"({"layer": "T", "intensity": 100})", 2},
        {"64 x 64 at 100 %", 16, 4, R"({"layer": 1, "type": 2, "intensity": 100})", 2},
        {"64 x 64 at 0 %", 16, 4, R"({"layer": 1, "type": 2, "intensity": 0})", 0},
    };
    for (const Case& c : cases) {
        LookUpImageEffect* effect = lutOn(table(c.levels, c.tilesPerRow, identity), c.levels * c.tilesPerRow, c.data);
        ASSERT_NE(effect, nullptr) << c.name;
        // Stops here if ffmpeg gave no full frame, since the comparison below would then have no
        // proper reference.
        ASSERT_EQ(mInput.size(), size_t(kWidth * kHeight * 4));
        const std::vector<uint8_t> out = drawFrame(0);
        EXPECT_LE(kytest::maxChannelDifference(out, mInput), c.tolerance) << c.name;
    }
}

TEST_F(LookUpImageEffectTest, SwappingTableMatchesColorChannelMixer) {
    KY_REQUIRE_TOOLS("ffmpeg");
    // The mixer takes red wholly from blue and blue wholly from red and leaves green alone, the
    // same mapping as swapRedBlue.
    const std::vector<uint8_t> reference = kytest::ffmpegRGBA(kTestsrc, "colorchannelmixer=rr=0:rb=1:br=1:bb=0");
    for (const auto& [levels, tiles, type] : {std::tuple{64, 8, 1}, std::tuple{16, 4, 2}}) {
        lutOn(table(levels, tiles, swapRedBlue), levels * tiles,
              R"({"layer": 1, "type": )" + std::to_string(type) + R"(, "intensity": 100})");
        const std::vector<uint8_t> out = drawFrame(0);
        EXPECT_LE(kytest::maxChannelDifference(out, reference), 3) << "type " << type;
    }
    // Half intensity lies halfway between the input and the swapped colours.
    lutOn(table(64, 8, swapRedBlue), 512, R"({"layer": 1, "intensity": 50})");
    // This effect was loaded without a type, so the draw also shows that a 512 x 512 table is read
    // correctly by default.
    const std::vector<uint8_t> half = drawFrame(0);
    std::vector<uint8_t> mid(mInput.size());
    for (size_t i = 0; i < mid.size(); ++i)
        mid[i] = static_cast<uint8_t>(std::lround((mInput[i] + reference[i]) / 2.0));
    // The expected value is the rounded mean of both pictures: an input of 200 that swaps to 40
    // should give about 120.
    EXPECT_LE(kytest::maxChannelDifference(half, mid), 3);
}

TEST_F(LookUpImageEffectTest, MissingTableOrUnknownTypePassesTheInputThrough) {
    KY_REQUIRE_TOOLS("ffmpeg");
    struct Case {
        const char* name;
        std::string data;
        bool logs;
    } cases[] = {
        {"type 3", R"({"layer": 1, "type": 3})", false}, {"position past the list", R"({"layer": 2})", true},
        {"negative position", R"({"layer": -4})", true}, {"no such id", R"({"layer": "nobody"})", true},
        {"no layer given", R"({"type": 1})", true},
    };
    for (const Case& c : cases) {
        // The swapping table makes a wrong lookup visible; with an identity table the picture
        // would look untouched even if the table had been used.
        LookUpImageEffect* effect = lutOn(table(64, 8, swapRedBlue), 512, c.data);
        ASSERT_NE(effect, nullptr) << c.name;
        std::vector<uint8_t> out;
        // Reported once, not at every frame.
        const std::string log = kytest::captureLog([&] {
            drawFrame(1);
            out = drawFrame(0);
        });
        EXPECT_EQ(out, mInput) << c.name;
        const size_t lines = log.find("passes through") == std::string::npos ? 0 : 1;
        EXPECT_EQ(lines, c.logs ? 1u : 0u) << c.name << ": " << log;
        if (c.logs) {
            // The count above tells just whether the message is there. First and last match at the
            // same place mean that it was logged once over the two frames.
            EXPECT_EQ(log.find("passes through"), log.rfind("passes through")) << c.name << ": " << log;
        }
    }
}

TEST_F(LookUpImageEffectTest, TableLayerByPositionFromTheTop) {
    KY_REQUIRE_TOOLS("ffmpeg");
    LookUpImageEffect* effect = lutOn(table(16, 4, identity), 64, R"({"layer": 1, "type": 2})");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->getLayer(), mManager->layer("T"));
    effect->setTableLayer(0);
    EXPECT_EQ(effect->getLayer(), mManager->layer("L"));
    effect->setTableLayerId("T");
    EXPECT_EQ(effect->getLayer(), mManager->layer("T"));
    EXPECT_EQ(effect->tableType(), 2);
    EXPECT_EQ(effect->matchName(), "WY_Look_Up_Image");
    // A still table: no animation. Tables that look back at the asking layer end the question.
    EXPECT_FALSE(effect->hasAnimation());
    EXPECT_FALSE(mManager->layer("L")->hasAnimation());
    // The effect now reads the layer it sits on. Asking that layer for animation leads back to
    // this effect, so the question has to end with false instead of recursing without end.
    effect->setTableLayerId("L");
    EXPECT_FALSE(effect->hasAnimation());
    // Builds a ring of two: an effect on T that reads L, while the effect on L reads T. Either end
    // may be asked first.
    auto* back = new LookUpImageEffect(mManager->layer("T"));
    back->setTableLayerId("L");
    mManager->layer("T")->addEffect(back);
    effect->setTableLayerId("T");
    EXPECT_FALSE(effect->hasAnimation());
    EXPECT_FALSE(back->hasAnimation());
    // The effect had no intensities so far. A second value makes it change over time, and the
    // effect on T must notice this through layer L, so the guard against rings may not cut the
    // search short too early.
    effect->addIntensity(10.0f);
    effect->addIntensity(20.0f);
    EXPECT_TRUE(back->hasAnimation());
}

TEST_F(LookUpImageEffectTest, IntensitiesByFrame) {
    kytest::TempDir dir;
    auto config = kytest::templateWithData(dir, {{"ramp.json", "[0, 50, 100]"},
                                                 {"text.json", "[0, \"50\"]"},
                                                 {"object.json", "{\"a\": 1}"},
                                                 {"broken.json", "[0, 5"}});
    makeAt(16, 16, 100);
    RenderLayer layer(mManager.get(), 0, false);
    struct Case {
        std::string data;
        std::vector<float> intensities;
        bool logs;
    };
    // Numbers are clamped to 0 to 100: 250 becomes 100 and -5 becomes 0. A file has to hold a list
    // of numbers and lie inside the template's folder. Refused input leaves the list empty and is
    // logged, while a missing intensity is no error and stays silent. Fractional type and layer
    // values are refused with a log line too.
    const std::vector<Case> cases = {
        {R"({"intensity": 40})", {40.0f}, false},
        {R"({"intensity": 250})", {100.0f}, false},
        {R"({"intensity": -5})", {0.0f}, false},
        {R"({"intensity": "ramp.json"})", {0.0f, 50.0f, 100.0f}, false},
        {R"({"intensity": "text.json"})", {}, true},
        {R"({"intensity": "object.json"})", {}, true},
        {R"({"intensity": "broken.json"})", {}, true},
        {R"({"intensity": "../../ramp.json"})", {}, true},
        {R"({"intensity": true})", {}, true},
        {R"({"type": 1.5, "layer": 2.5})", {}, true},
        {R"([1, 2])", {}, true},
        {R"({})", {}, false},
    };
    for (const Case& c : cases) {
        LookUpImageEffect effect(&layer);
        const auto doc = kytest::json("{\"data\": " + c.data + "}");
        const std::string log = kytest::captureLog([&] { effect.loadFromJson(doc, config.get()); });
        EXPECT_EQ(effect.intensities(), c.intensities) << c.data;
        EXPECT_EQ(!log.empty(), c.logs) << c.data << ": " << log;
    }

    LookUpImageEffect effect(&layer);
    // No intensity at all: full strength at every frame, negative ones included.
    for (int64_t frame : {int64_t(-1), int64_t(0), int64_t(9)}) {
        effect.prepareForFrame(TimeUnit(frame, 25.0));
        EXPECT_EQ(effect.intensity(), 100.0f) << frame;
    }
    EXPECT_FALSE(effect.hasAnimation());
    effect.loadFromJson(kytest::json(R"({"data": {"intensity": "ramp.json"}})"), config.get());
    EXPECT_TRUE(effect.hasAnimation());
    // The list has three values, for frames 0 to 2. Frame 3 and the negative frame -1 fall outside
    // it and both give the last one, 100.
    const std::vector<std::pair<int64_t, float>> frames = {
        {0, 0.0f}, {1, 50.0f}, {2, 100.0f}, {3, 100.0f}, {-1, 100.0f}};
    for (const auto& [frame, intensity] : frames) {
        effect.prepareForFrame(TimeUnit(frame, 25.0));
        EXPECT_EQ(effect.intensity(), intensity) << frame;
    }

    RenderLayer other(mManager.get(), 0, false);
    effect.setTableLayerId("T");
    effect.setTableType(2);
    // The clone carries over the settings but belongs to the layer passed in, not to the source
    // effect's layer.
    std::unique_ptr<RenderEffect> clone(RenderEffectManager::cloneEffect(&effect, &other));
    auto* cloned = dynamic_cast<LookUpImageEffect*>(clone.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(cloned->intensities(), effect.intensities());
    EXPECT_EQ(cloned->tableType(), 2);
    EXPECT_EQ(cloned->parent(), &other);
}

}  // namespace
