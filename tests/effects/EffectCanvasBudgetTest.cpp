// One canvas budget for every effect that grows its layer: a template's extreme numbers (a tile's
// output of 1e9 percent, a reflection floor far away, warp corners at 1e9) never allocate canvases
// of gigabytes: a warp draws only the part of its canvas the composition shows, other growth leaves
// the layer drawn as if the effect were off, with one warning naming the effect; warp corners that
// meet draw nothing, without a framebuffer error.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comp/EffectCanvasBudget.h"
#include "effects/EffectHarness.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

using kytest::Picture;

std::string effectJson(const char* name, const std::vector<float>& numbers) {
    return std::string(R"({"name": ")") + name + R"(", "data": )" + kytest::numberList(numbers) + "}";
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

class EffectCanvasBudgetTest : public kytest::EffectHarness {};

TEST(EffectCanvasBudget, FitsBySideAndByArea) {
    struct Case {
        Vec2i size;
        bool fits;
    };
    const Case cases[] = {
        {{1080, 1920}, true}, {{4 * 1080, 4 * 1920}, true}, {{16384, 2048}, true},   {{16385, 1}, false},
        {{1, 16385}, false},  {{6000, 6000}, false},        {{16384, 16384}, false}, {{0, 0}, true},
        {{-1, 10}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(EffectCanvasBudget::fits(c.size), c.fits) << c.size.x << "x" << c.size.y;
}

// A warp whose whole canvas is beyond the budget draws the part the composition shows; any other
// growth beyond it leaves the layer as if the effect were off, with one warning.
TEST_F(EffectCanvasBudgetTest, ExtremeGrowthIsDrawnWhereSeenOrPassesTheLayerThroughWithOneWarning) {
    // Big enough that the tile's bounded percentages (at most a hundredfold) still overflow.
    makeLayer(256, 128, 100, 256, 128);
    const Picture ramp = kytest::uvRamp(256, 128);
    const Picture plain = drawComposition(R"({"effects": []})", ramp, 256, 128);
    ASSERT_EQ(plain.size(), size_t(256) * 128 * 4);
    // The corners at 1e9 are held at 8192 from the origin: the picture spread over 16384 x 16384,
    // of which the composition shows the middle four by one pixels (ramp values 128-132, 128-130).
    const auto pinnedMiddle = [](const Picture& frame) {
        for (size_t i = 0; i < frame.size(); i += 4) {
            if (frame[i] < 126 || frame[i] > 134 || frame[i + 1] < 126 || frame[i + 1] > 133 || frame[i + 2] != 0 ||
                frame[i + 3] != 255) {
                return false;
            }
        }
        return !frame.empty();
    };
    struct Case {
        const char* name;
        const char* registered;
        std::vector<float> data;
        bool passedThrough;
        // Drawn, the layer shows nothing (else the plain picture, or the pinned middle).
        bool nothingShown = false;
    };
    const Case cases[] = {
        // Tile centre, tile size, output width and height (percent), mirror, phase, horizontal phase:
        // the middle tile, the picture itself, is what the composition shows.
        {"ADBE Tile", "ADBE Tile", {128, 64, 100, 100, 1e9f, 1e9f, 0, 0, 0}, false},
        // Corners of top-left, top-right, bottom-left, bottom-right far apart.
        {"ADBE Corner Pin", "WY_Corner_Pin", {-1e9f, -1e9f, 1e9f, -1e9f, -1e9f, 1e9f, 1e9f, 1e9f}, false},
        // Floor far below at a slant: the reflection lies a long way off; the part shown is the
        // layer itself, above the floor.
        {"VIDEOCOPILOT VCReflect",
         "VIDEOCOPILOT VCReflect",
         {0, 1e7f, 30, 100, 0.5f, 0, 1, 1, 1, 1, 100, 1, 0, 0, 0.5f, 1},
         false},
        // Floor far above: the layer lies beyond it and is cut away, its reflection has no length.
        {"VIDEOCOPILOT VCReflect",
         "VIDEOCOPILOT VCReflect",
         {0, -1e7f, 30, 100, 0.5f, 0, 1, 1, 1, 1, 100, 1, 0, 0, 0.5f, 1},
         false,
         true},
    };
    for (const Case& c : cases) {
        Picture frame, again;
        const std::string layer = std::string(R"({"effects": [)") + effectJson(c.name, c.data) + "]}";
        const std::string log = kytest::captureLog([&] {
            frame = drawComposition(layer, ramp, 256, 128);
            again = drawComposition(layer, ramp, 256, 128, 1);
        });
        if (std::string(c.name) == "ADBE Corner Pin") {
            EXPECT_TRUE(pinnedMiddle(frame));
            EXPECT_TRUE(pinnedMiddle(again));
        } else if (c.nothingShown) {
            EXPECT_EQ(frame, Picture(plain.size(), 0)) << c.name;
            EXPECT_EQ(again, Picture(plain.size(), 0)) << c.name;
        } else {
            EXPECT_EQ(frame, plain) << c.name;
            EXPECT_EQ(again, plain) << c.name;
        }
        // Each drawing loads the layer anew: one warning per loaded effect passed through, naming it.
        EXPECT_EQ(occurrences(log, std::string("effect \"") + c.registered + "\": a canvas of"),
                  c.passedThrough ? 2u : 0u)
            << c.name << "\n"
            << log;
        EXPECT_EQ(log.find("framebuffer incomplete"), std::string::npos) << log;
        const Vec2i size = canvas().extendedSize;
        EXPECT_TRUE(EffectCanvasBudget::fits(size)) << c.name << " " << size.x << "x" << size.y;
    }
}

TEST_F(EffectCanvasBudgetTest, CornersThatMeetDrawNothingWithoutAFramebufferError) {
    makeLayer(64, 32, 100, 128, 64);
    const Picture ramp = kytest::uvRamp(64, 32);
    for (const char* name : {"ADBE Corner Pin"}) {
        Picture frame;
        const std::string layer =
            std::string(R"({"effects": [)") + effectJson(name, {20, 10, 20, 10, 20, 10, 20, 10}) + "]}";
        const std::string log = kytest::captureLog([&] { frame = drawComposition(layer, ramp, 64, 32); });
        ASSERT_EQ(frame.size(), size_t(128) * 64 * 4);
        for (size_t i = 3; i < frame.size(); i += 4) ASSERT_EQ(frame[i], 0) << name << " pixel " << i / 4;
        EXPECT_EQ(log.find("framebuffer incomplete"), std::string::npos) << name << "\n" << log;
    }
    // The same layer with corners apart draws again afterwards.
    const Picture apart = drawComposition(
        std::string(R"({"effects": [)") + effectJson("ADBE Corner Pin", {0, 0, 64, 0, 0, 32, 64, 32}) + "]}", ramp, 64,
        32);
    EXPECT_EQ(apart[(static_cast<size_t>(16) * 128 + 32) * 4 + 3], 255);
}

}  // namespace
