/*
 * Checks that a SuperPattern effect on one layer can fill its cells with the picture of another
 * layer, here a hidden one. The fixture loads a composition of two layers from JSON and hands back
 * the effect; drawing the whole frame then runs it. The content has a different colour in each
 * quadrant, so single pixels reveal stretching and mirroring. The last test swaps the content
 * texture for a picture file and checks which source times the effect asks for.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "comp/RenderLayer.h"
#include "effects/LayerEffectTestUtil.h"
#include "effects/stylize/SuperPattern.h"

using namespace Orrin::Core;

namespace {

// Four quadrants, rows top first: red, green above; blue, white below.
std::vector<uint8_t> quadrants(int w, int h) {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // For 40 x 30 the right half starts at x 20 and the lower half at y 15.
            const bool right = x >= w / 2;
            const bool bottom = y >= h / 2;
            const kytest::Rgba c = !bottom ? (right ? kytest::Rgba{0, 255, 0, 255} : kytest::Rgba{255, 0, 0, 255})
                                           : (right ? kytest::Rgba{255, 255, 255, 255} : kytest::Rgba{0, 0, 255, 255});
            rgba.insert(rgba.end(), c.begin(), c.end());
        }
    }
    return rgba;
}

[[maybe_unused]] kytest::Rgba pixel(const std::vector<uint8_t>& p, int width, int x, int y) {
    // Expects tightly packed rows of four bytes per pixel and a point inside the picture; there is
    // no bounds check.
    const size_t i = static_cast<size_t>((y * width + x) * 4);
    return {p[i], p[i + 1], p[i + 2], p[i + 3]};
}

class SuperPatternContentTest : public kytest::LayerEffectTest {
protected:
    // An 80 x 60 composition: layer "L" shows a grey picture under a pattern of columns cells of
    // the picture of the hidden layer "P" (the quadrants), stretched, mirrored by mirrorMode.
    // With a path, the quadrants come from that picture file instead of a texture.
    SuperPattern* patternOf(int columns, int mirrorMode, const std::string& file = std::string()) {
        makeAt(80, 60, 100);
        linearSource("pic", kytest::solid(80, 60, {128, 128, 128, 255}), 80, 60);
        if (file.empty()) {
            linearSource("content", quadrants(40, 30), 40, 30);
        } else {
            // Both branches register their picture under the same id "content", so the JSON below
            // serves either one unchanged.
            EXPECT_EQ(mManager->createAVFileSource(file, "content", 0.0, ""), "content");
        }
        // Layer P is disabled and so does not show by itself; it is there for the effect, which
        // names it by uuid in parameter 5. Parameter 1 takes the number of columns and parameter 8
        // the mirror mode.
        loadLayers(R"({"layers": [
            {"type": 1, "uuid": "P", "source": "content", "range": [0, 10], "enabled": false},
            {"type": 1, "uuid": "L", "source": "pic", "range": [0, 10], "effects": [{"name": "WY_Super_Pattern",
             "data": [{"param_index": 1, "type": 10, "frames": 1, "value": )" +
                   std::to_string(columns) + R"(},
                      {"param_index": 2, "type": 10, "frames": 1, "value": 1},
                      {"param_index": 3, "type": 10, "frames": 1, "value": 11},
                      {"param_index": 5, "type": 9, "frames": 1, "value": "P"},
                      {"param_index": 6, "type": 10, "frames": 1, "value": 3},
                      {"param_index": 8, "type": 10, "frames": 1, "value": )" +
                   std::to_string(mirrorMode) + "}]}]}]}");
        RenderLayer* layer = mManager->layer("L");
        // Null when the layer is absent or its first effect is of another type, so tests assert on
        // the result before drawing. The pointer is borrowed from the layer and must not be
        // deleted.
        return layer != nullptr ? dynamic_cast<SuperPattern*>(layer->getEffectByIndex(0)) : nullptr;
    }
};

TEST_F(SuperPatternContentTest, AnotherLayersPictureStretchedIntoTheCells) {
    ASSERT_NE(patternOf(1, 1), nullptr);
    // One column makes a single 80 x 60 cell, twice the content's size. Each quadrant covers 40 x
    // 30, and the probes sit at the quadrant centres, away from blended borders.
    const std::vector<uint8_t> out = drawFrame(0);
    EXPECT_EQ(pixel(out, 80, 20, 15), (kytest::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(out, 80, 60, 15), (kytest::Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixel(out, 80, 20, 45), (kytest::Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixel(out, 80, 60, 45), (kytest::Rgba{255, 255, 255, 255}));
}

TEST_F(SuperPatternContentTest, OddColumnsMirrored) {
    ASSERT_NE(patternOf(2, 2), nullptr);
    const std::vector<uint8_t> out = drawFrame(0);
    // The first cell (40 x 60) as it is; the second mirrored left to right.
    EXPECT_EQ(pixel(out, 80, 10, 15), (kytest::Rgba{255, 0, 0, 255}));
    // Each cell is 40 wide, so a colour fills 20 pixels and the probes at 10, 30, 50 and 70 hit
    // the middles. Read across, red, green, green, red is the mirror image.
    EXPECT_EQ(pixel(out, 80, 30, 15), (kytest::Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixel(out, 80, 50, 15), (kytest::Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixel(out, 80, 70, 15), (kytest::Rgba{255, 0, 0, 255}));
    // Blue remains in the lower half, under red: the mirroring swaps left and right but not top
    // and bottom.
    EXPECT_EQ(pixel(out, 80, 70, 45), (kytest::Rgba{0, 0, 255, 255}));
}

TEST_F(SuperPatternContentTest, TheContentLayersSourceFramesAreAnnounced) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    const std::vector<uint8_t> picture = quadrants(40, 30);
    ASSERT_TRUE(kytest::writeBytes(dir.file("q.rgba"), picture.data(), picture.size()));
    // The raw bytes have no header, so size and depth are given to convert, which writes them as a
    // picture file that can be opened as a source.
    ASSERT_EQ(kytest::runCommand("convert -size 40x30 -depth 8 'rgba:" + dir.file("q.rgba") + "' '" +
                                 dir.file("q.png") + "'"),
              0);
    SuperPattern* effect = patternOf(1, 1, dir.file("q.png"));
    ASSERT_NE(effect, nullptr);
    std::map<std::string, std::vector<double>> times;
    // Asks for frame 3 at 25 frames per second. The map is keyed by source id, not by layer uuid,
    // so layer P appears as "content". The effect's own layer source "pic" must not be added here.
    effect->generateSourceTime(TimeUnit(int64_t{3}, 25.0), times);
    EXPECT_EQ(times.count("content"), 1u);
    EXPECT_EQ(times.count("pic"), 0u);
    // The file's picture is drawn as the texture's was.
    const std::vector<uint8_t> out = drawFrame(3);
    EXPECT_EQ(pixel(out, 80, 60, 45), (kytest::Rgba{255, 255, 255, 255}));
}

}  // namespace
