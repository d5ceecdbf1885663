// The fill on a layer: the blend modes against ffmpeg's blend filter, the normal mode over a
// translucent pixel, the linear, radial and sweep gradients against CPU models of their formulas,
// and the stop list (ordered, a repeated position keeping its last colour, at most eleven).

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "effects/EffectHarness.h"
#include "effects/paint/WYFill.h"
#include "effects/print/StyleTestParams.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

using kytest::GeneralParam;
using Rgba = std::array<double, 4>;

// The tests turn parameter lists into JSON, load them into a fill, draw it over a small picture
// and compare the pixels with an independent result. For gradients one list of stops feeds both
// sides: withStops writes it as parameters, while mixStops and overOpaque compute the expected
// colour from it. Percentages stay as the data has them until the model divides by 100. State such
// as the sorted stops, the gradient's end and the program is read from the effect after a draw.
struct Stop {
    // Components run from 0 to 1. The model ignores the fourth one and takes the opacity from
    // alpha.
    std::array<float, 4> colour;
    float alpha;     // percent
    float position;  // percent
};

// Gradient parameters with stops k at indices 13 + 5k, 14 + 5k, 15 + 5k.
std::vector<GeneralParam> withStops(std::vector<GeneralParam> params, const std::vector<Stop>& stops) {
    // The data holds the number of stops minus one, so three stops are written as 2. The base list
    // arrives by value, so the caller's copy stays as it was.
    params.push_back({11, {static_cast<float>(stops.size()) - 1.0f}});
    for (size_t k = 0; k < stops.size(); ++k) {
        const int at = 13 + 5 * static_cast<int>(k);
        const Stop& s = stops[k];
        params.push_back({at, {s.colour[0], s.colour[1], s.colour[2], s.colour[3]}});
        params.push_back({at + 1, {s.alpha}});
        params.push_back({at + 2, {s.position}});
    }
    return params;
}

// The stops mixed as the program mixes them, at u; stops in ascending position.
Rgba mixStops(const std::vector<Stop>& stops, double u) {
    // The list must not be empty. With a single stop the loop never runs and that colour holds for
    // every u.
    Rgba colour = {stops[0].colour[0], stops[0].colour[1], stops[0].colour[2], stops[0].alpha / 100.0};
    for (size_t i = 1; i < stops.size(); ++i) {
        // Below its segment t is 0 and above it t is 1, so only the segment containing u leaves a
        // partial mix. With stops at 0, 40 and 100 and u = 0.2, the first step gives t = 0.5 and
        // the second t = 0: half way between the first two colours.
        const double t = kytest::smoothstepRef(stops[i - 1].position / 100.0, stops[i].position / 100.0, u);
        const Rgba next = {stops[i].colour[0], stops[i].colour[1], stops[i].colour[2], stops[i].alpha / 100.0};
        // Alpha is mixed like the colour channels, without premultiplying.
        for (int c = 0; c < 4; ++c) colour[c] += (next[c] - colour[c]) * t;
    }
    return colour;
}

// Normal blending of paint over an opaque picture leaves the paint where it is opaque.
Rgba overOpaque(const Rgba& paint, const std::array<double, 4>& picture) {
    Rgba out{};
    // The paint is in 0 to 1 and the picture in 0 to 255, hence the division on one side only. A
    // black paint of alpha 0.8 over 255 leaves 0.2.
    for (int c = 0; c < 3; ++c) out[c] = (1.0 - paint[3]) * picture[c] / 255.0 + paint[3] * paint[c];
    out[3] = 1.0;
    return out;
}

class WYFillTest : public kytest::EffectHarness {
protected:
    // Returns the concrete class, so that tests can call its getters as well as draw it.
    std::unique_ptr<WYFill> fill(const std::vector<GeneralParam>& params) {
        return loaded<WYFill>(kytest::generalEffectJson("WY_Fill", params));
    }
};

TEST_F(WYFillTest, SolidPaintBlendsAsFfmpegBlend) {
    KY_REQUIRE_TOOLS("ffmpeg");
    constexpr int kW = 64;
    constexpr int kH = 32;
    kytest::Picture picture;
    std::vector<uint8_t> pictureRgb;
    std::vector<uint8_t> paintRgb;
    // The same three bytes go to ffmpeg as they are and to the effect divided by 255, so both
    // blend an identical paint.
    const std::array<uint8_t, 3> paint = {204, 77, 140};
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // The factors keep each channel inside a byte on 64 x 32: red ends at 252, green at
            // 248, and blue falls from 255 to 129.
            const std::array<uint8_t, 3> p = {static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 8),
                                              static_cast<uint8_t>(255 - x * 2)};
            // The effect gets four bytes a pixel and ffmpeg three, in the same pixel order. The
            // comparison below relies on that.
            picture.insert(picture.end(), {p[0], p[1], p[2], 255});
            pictureRgb.insert(pictureRgb.end(), p.begin(), p.end());
            paintRgb.insert(paintRgb.end(), paint.begin(), paint.end());
        }
    }
    kytest::TempDir dir;
    ASSERT_TRUE(kytest::writeBytes(dir.file("picture.rgb"), pictureRgb.data(), pictureRgb.size()));
    ASSERT_TRUE(kytest::writeBytes(dir.file("paint.rgb"), paintRgb.data(), paintRgb.size()));
    makeLayer(kW, kH);
    const struct {
        int mode;  // as the data counts, from 1
        const char* ffmpeg;
    } modes[] = {{2, "multiply"}, {3, "addition"}, {4, "screen"}, {5, "overlay"}};
    for (const auto& m : modes) {
        const std::string size = std::to_string(kW) + "x" + std::to_string(kH);
        const std::string out = dir.file(std::string(m.ffmpeg) + ".rgb");
        // The picture is the first input and the paint the second. Multiply, addition and screen
        // give the same either way, but overlay picks its branch by the first input. The gbrp
        // format makes the filter work on the colour planes themselves rather than on luma and
        // chroma.
        ASSERT_EQ(kytest::runCommand(
                      "ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s " + size + " -i '" + dir.file("picture.rgb") +
                      "' -f rawvideo -pix_fmt rgb24 -s " + size + " -i '" + dir.file("paint.rgb") +
                      "' -filter_complex '[0:v]format=gbrp[a];[1:v]format=gbrp[b];[a][b]blend=all_mode=" + m.ffmpeg +
                      ",format=rgb24' -f rawvideo '" + out + "'"),
                  0)
            << m.ffmpeg;
        const std::vector<uint8_t> want = kytest::readBytes(out);
        // Checked before the loop below indexes this buffer by the picture's size.
        ASSERT_EQ(want.size(), pictureRgb.size()) << m.ffmpeg;
        auto effect =
            fill({{1, {1}}, {2, {204 / 255.0f, 77 / 255.0f, 140 / 255.0f, 1}}, {10, {static_cast<float>(m.mode)}}});
        const kytest::Picture got = drawEffect(*effect, texture(picture, kW, kH));
        // The effect counts modes from 0, so 2 in the data (multiply) reads back as 1.
        EXPECT_EQ(effect->blendMode(), m.mode - 1);
        int worst = 0;
        for (int i = 0; i < kW * kH; ++i) {
            for (int c = 0; c < 3; ++c) {
                // Strides differ: four bytes a pixel in the drawn picture, three in ffmpeg's. The
                // bytes promote to int, so the difference can go negative before abs.
                worst = std::max(worst,
                                 std::abs(got[static_cast<size_t>(i) * 4 + c] - want[static_cast<size_t>(i) * 3 + c]));
            }
            ASSERT_EQ(got[static_cast<size_t>(i) * 4 + 3], 255);
        }
        EXPECT_LE(worst, 2) << m.ffmpeg;
    }
}

TEST_F(WYFillTest, NormalOverTranslucentPixelAndReplaceKeepTheAlpha) {
    makeLayer(8, 8);
    const kytest::Picture half = kytest::solidPicture(8, 8, {0, 0, 255, 128});
    auto normal = fill({{1, {1}}, {2, {1, 0, 0, 1}}, {10, {1}}});
    const kytest::Picture out = drawEffect(*normal, texture(half, 8, 8));
    // One third picture, two thirds red, alpha 0.75 (for alpha 128/255 exactly as the formula gives).
    const double ba = 128.0 / 255.0, a = ba + ba * (1.0 - ba), k = ba / a;
    // The opaque red counts with the picture's own alpha of 0.502, which gives a = 0.502 + 0.502 *
    // 0.498 = 0.752 and k = 0.502 / 0.752 = 0.668. In bytes that is about 170 red, 85 blue and
    // alpha 192.
    const std::array<double, 4> want = {255.0 * k, 0.0, 255.0 * (1.0 - k), 255.0 * a};
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(out[static_cast<size_t>(c)], want[static_cast<size_t>(c)], 1) << c;
    EXPECT_NEAR(out[0], 170, 2);
    EXPECT_NEAR(out[2], 85, 2);
    EXPECT_NEAR(out[3], 191, 2);

    // Mode 6 puts the paint's colour in place of the picture's with no mixing, so the blue
    // disappears, while the alpha stays at 128 although the paint is opaque.
    auto replace = fill({{1, {1}}, {2, {1, 0.5f, 0, 1}}, {10, {6}}});
    const kytest::Picture replaced = drawEffect(*replace, texture(half, 8, 8));
    EXPECT_NEAR(replaced[0], 255, 1);
    EXPECT_NEAR(replaced[1], 128, 1);
    EXPECT_NEAR(replaced[2], 0, 1);
    EXPECT_NEAR(replaced[3], 128, 1);
}

TEST_F(WYFillTest, LinearGradientIsHalfWayAtTheMiddle) {
    const struct {
        Vec2i canvas;
        // Where the layer's corner lies on the canvas. The second canvas leaves 20 pixels at
        // either side and 3 above and below, so a gradient laid out from the canvas corner instead
        // of the layer's would fail.
        Vec2 offset;
    } canvases[] = {{{200, 10}, {0, 0}}, {{240, 16}, {20, 3}}};
    // Black to white makes any colour channel a direct reading of the mixing factor.
    const std::vector<Stop> stops = {{{0, 0, 0, 1}, 100, 0}, {{1, 1, 1, 1}, 100, 100}};
    for (const auto& cv : canvases) {
        makeLayer(200, 10);
        setCanvas(cv.canvas, cv.offset);
        const kytest::Picture grey = kytest::solidPicture(cv.canvas.x, cv.canvas.y, {90, 90, 90, 255});
        // The gradient spans only the first 100 of the layer's 200 pixels, so the row also covers
        // the part past its end, which must stay white.
        auto effect = fill(withStops({{1, {2}}, {3, {0, 0}}, {4, {100, 0}}, {10, {1}}}, stops));
        const kytest::Picture out = drawEffect(*effect, texture(grey, cv.canvas.x, cv.canvas.y));
        ASSERT_EQ(out.size(), static_cast<size_t>(cv.canvas.x * cv.canvas.y * 4));
        const int row = cv.canvas.y / 2;
        auto at = [&](int x) { return out[(static_cast<size_t>(row) * cv.canvas.x + x) * 4]; };
        for (int x = 0; x < cv.canvas.x; ++x) {
            // Pixel centres, moved from canvas to layer coordinates. With an offset of 20, x = 20
            // gives 0.005, and x = 0 gives -0.195, which smoothstep holds at 0.
            const double u = (x + 0.5 - cv.offset.x) / 100.0;
            ASSERT_NEAR(at(x), 255.0 * kytest::smoothstepRef(0, 1, u), 1) << x;
        }
        // x = 50 (the boundary between pixels 49 and 50 past the offset) is 0.5.
        const int x50 = 50 + static_cast<int>(cv.offset.x);
        // The two centres give u = 0.495 and 0.505. Smoothstep is symmetric about 0.5, so their
        // values, about 125.6 and 129.4, average to 127.5.
        EXPECT_NEAR((at(x50 - 1) + at(x50)) / 2.0, 127.5, 1.0);
    }
}

TEST_F(WYFillTest, RadialAndSweepMatchTheModel) {
    constexpr int kW = 120;
    constexpr int kH = 90;
    // The middle stop is only 80 % opaque, so the picture shows through and the compositing is
    // tested along with the gradient.
    const std::vector<Stop> stops = {{{1, 0, 0, 1}, 100, 0}, {{0, 1, 0, 1}, 80, 40}, {{0, 0, 1, 1}, 100, 100}};
    const kytest::Picture picture = kytest::uvRamp(kW, kH);
    makeLayer(kW, kH);
    const struct {
        float angle;
        float distance;
    } focal[] = {{0, 0}, {30, 50}, {-120, 80}, {0, 100}};
    for (const auto& f : focal) {
        auto effect =
            fill(withStops({{1, {3}}, {5, {40}}, {6, {60, 45}}, {7, {f.angle}}, {8, {f.distance}}, {10, {1}}}, stops));
        const kytest::Picture out = drawEffect(*effect, texture(picture, kW, kH));
        // The focal distance is a percentage of the radius: 50 of a radius of 40 puts the focal
        // point 20 pixels from the centre.
        float reach = f.distance / 100.0f * 40.0f;
        // With the focal point on the circle, the distance to the edge would shrink to zero for
        // rays leaving the circle there, and u would lose its divisor.
        if (reach == 40.0f) reach -= 1.0f;
        const Vec2 end = Vec2(60 + reach, 45).rotateAround(-f.angle, Vec2(60, 45));
        EXPECT_NEAR(effect->gradientEnd().x, end.x, 1e-4);
        EXPECT_NEAR(effect->gradientEnd().y, end.y, 1e-4);
        // Here u is the distance from the focal point to the pixel, divided by the distance from
        // the focal point to the circle along the same ray. The centre lies h away from that ray,
        // so sqrt(40 * 40 - h * h) is half the chord, and g shifts it to start at the focal point.
        // With the focal point at (99, 45), a pixel straight to its left has r = 40 + 39 = 79, and
        // one straight to its right has r = 1.
        auto model = [&](int x, int y) {
            const double px = x + 0.5, py = y + 0.5;
            const double dx = end.x - px, dy = end.y - py;
            const double len = std::hypot(dx, dy);
            // The focal point itself has no direction, so it keeps the first stop's colour and
            // skips the division by len.
            double u = 0.0;
            if (len > 0.0) {
                const double nx = -dy / len, ny = dx / len;
                const double ex = end.x - 60.0, ey = end.y - 45.0;
                const double h = ex * nx + ey * ny;
                const double g = (ex * dx + ey * dy) / len;
                const double r = std::sqrt(std::max(40.0 * 40.0 - h * h, 0.0)) + g;
                // Pixels beyond the circle are held at 1, the last stop.
                u = r <= 0.0 ? 1.0 : std::min(1.0, len / r);
            }
            return overOpaque(mixStops(stops, u), kytest::sampleBilinear(picture, kW, kH, px, py));
        };
        kytest::expectMatchesModel(out, kW, kH, model, 2, 0.01,
                                   "radial focal " + std::to_string(f.angle) + " " + std::to_string(f.distance));
    }
    // The focal point on the circle sits one pixel inside it.
    auto onCircle = fill(withStops({{1, {3}}, {5, {40}}, {6, {60, 45}}, {7, {0}}, {8, {100}}}, stops));
    drawEffect(*onCircle, texture(picture, kW, kH));
    // 60 + 40 - 1, with an angle of 0 leaving y alone.
    EXPECT_NEAR(onCircle->gradientEnd().x, 99.0f, 1e-4);

    auto sweep = fill(withStops({{1, {4}}, {9, {50, 40}}, {10, {1}}}, stops));
    const kytest::Picture out = drawEffect(*sweep, texture(picture, kW, kH));
    auto model = [&](int x, int y) {
        const double wx = x + 0.5 - 50.0, wy = y + 0.5 - 40.0;
        // The factor is 1 / (2 * pi), which turns radians into turns from -0.5 to 0.5.
        const double turn = std::atan2(wy, wx) * 0.15915494309;
        // Subtracting the floor wraps negative turns into 0 to 1: for wx = 0 and wy = -1, -0.25
        // becomes 0.75.
        return overOpaque(mixStops(stops, turn - std::floor(turn)),
                          kytest::sampleBilinear(picture, kW, kH, x + 0.5, y + 0.5));
    };
    // The seam at angle 0 (positive x) jumps from the last colour to the first.
    kytest::expectMatchesModel(out, kW, kH, model, 2, 0.02, "sweep");
}

TEST_F(WYFillTest, StopsAreOrderedAndARepeatedPositionKeepsItsLastColour) {
    makeLayer(8, 8);
    WYFill direct(&layer());
    // Inserted straight into the object, last position first, so the order checked below cannot
    // come from the order of the calls.
    direct.insertColorRecord(1.0f, Color(1, 0, 0, 1));
    direct.insertColorRecord(0.5f, Color(0, 1, 0, 1));
    direct.insertColorRecord(0.0f, Color(0, 0, 1, 1));
    direct.insertColorRecord(0.5f, Color(1, 1, 0, 1));
    const auto stops = direct.sortedStops();
    ASSERT_EQ(stops.size(), 3u);
    EXPECT_FLOAT_EQ(stops[0].first, 0.0f);
    EXPECT_EQ(stops[0].second, Color(0, 0, 1, 1));
    EXPECT_FLOAT_EQ(stops[1].first, 0.5f);
    EXPECT_EQ(stops[1].second, Color(1, 1, 0, 1));
    EXPECT_FLOAT_EQ(stops[2].first, 1.0f);

    // From the data: given in descending order, one position twice; a stop without alpha or
    // position is opaque at the stop before's position (so it replaces that stop's colour).
    auto effect = fill(
        withStops({{1, {2}}, {4, {100, 0}}},
                  {{{1, 0, 0, 1}, 100, 100}, {{0, 1, 0, 1}, 50, 60}, {{0, 0, 1, 1}, 100, 60}, {{0, 0, 0, 1}, 100, 0}}));
    const kytest::Picture ramp = kytest::uvRamp(8, 8);
    drawEffect(*effect, texture(ramp, 8, 8));
    const auto loadedStops = effect->sortedStops();
    ASSERT_EQ(loadedStops.size(), 3u);
    EXPECT_FLOAT_EQ(loadedStops[0].first, 0.0f);
    EXPECT_FLOAT_EQ(loadedStops[1].first, 0.6f);
    EXPECT_EQ(loadedStops[1].second, Color(0, 0, 1, 1));
    EXPECT_FLOAT_EQ(loadedStops[2].first, 1.0f);

    // The second stop has only its colour, at index 18. It takes position 30 from the first but
    // not that stop's alpha of 50, so one opaque green stop remains at 0.3.
    auto partial = loaded<WYFill>(R"({"name": "WY_Fill", "data": [
        {"param_index": 1, "type": 5, "frames": 1, "value": 2},
        {"param_index": 11, "type": 5, "frames": 1, "value": 1},
        {"param_index": 13, "type": 6, "frames": 1, "value": [1, 0, 0, 1]},
        {"param_index": 14, "type": 5, "frames": 1, "value": 50},
        {"param_index": 15, "type": 5, "frames": 1, "value": 30},
        {"param_index": 18, "type": 6, "frames": 1, "value": [0, 1, 0, 1]}]})");
    drawEffect(*partial, texture(ramp, 8, 8));
    const auto partialStops = partial->sortedStops();
    ASSERT_EQ(partialStops.size(), 1u);
    EXPECT_FLOAT_EQ(partialStops[0].first, 0.3f);
    EXPECT_EQ(partialStops[0].second, Color(0, 1, 0, 1));
}

TEST_F(WYFillTest, StopCountIsKeptToElevenAndLoggedOnce) {
    makeLayer(16, 16);
    const kytest::Picture ramp = kytest::uvRamp(16, 16);
    std::vector<Stop> many;
    // Positions step by 5 from 0 to 100, so no two coincide and none merge. The number of sorted
    // stops is then exactly the number read.
    for (int k = 0; k < 21; ++k) many.push_back({{k / 20.0f, 0, 1 - k / 20.0f, 1}, 100, k * 5.0f});
    const struct {
        // One is added on reading: 10 means eleven stops, the most allowed, and passes silently;
        // 20 means 21 and is cut to eleven; -5 is raised to a single stop.
        float count;  // index 11 (stops minus one)
        size_t stops;
        bool logged;
    } cases[] = {{20, 11, true}, {10, 11, false}, {2, 3, false}, {-5, 1, true}, {1.0e9f, 11, true}};
    for (const auto& c : cases) {
        std::vector<GeneralParam> params = withStops({{1, {2}}, {4, {16, 0}}}, many);
        // Only the count is overwritten. All 21 stops stay in the data, so the count alone decides
        // how many are read.
        for (GeneralParam& p : params) {
            if (p.index == 11) p.values = {c.count};
        }
        auto effect = fill(params);
        // Two draws of one object, so a message repeated on each draw would show up twice.
        const std::string log = kytest::captureLog([&] {
            drawEffect(*effect, texture(ramp, 16, 16), 0);
            drawEffect(*effect, texture(ramp, 16, 16), 1);
        });
        EXPECT_EQ(effect->sortedStops().size(), c.stops) << c.count;
        // Matches any message with this prefix, so the cases that are not logged must draw without
        // a single one.
        const size_t first = log.find("WYFill: ");
        EXPECT_EQ(first != std::string::npos, c.logged) << c.count << ": " << log;
        if (first != std::string::npos) {
            EXPECT_EQ(log.find("WYFill: ", first + 1), std::string::npos);
        }
    }
}

TEST_F(WYFillTest, AbsentParametersAndUnknownModes) {
    makeLayer(8, 8);
    const kytest::Picture half = kytest::solidPicture(8, 8, {10, 20, 30, 128});
    auto bare = loaded<WYFill>(R"({"name": "WY_Fill", "data": []})");
    const kytest::Picture out = drawEffect(*bare, texture(half, 8, 8));
    EXPECT_EQ(bare->gradientType(), WYFill::kSolid);
    EXPECT_EQ(bare->blendMode(), WYFill::kNormal);
    // White over the picture, the picture's alpha grown as the formula gives.
    const double ba = 128.0 / 255.0, a = ba + ba * (1.0 - ba), k = ba / a;
    // With k = 0.668 the red is 0.332 * 10 + 0.668 * 255, about 173.5.
    EXPECT_NEAR(out[0], (1.0 - k) * 10.0 + k * 255.0, 1);
    EXPECT_NEAR(out[3], 191, 1);

    // These arguments count from 0: four gradient types and six blend modes, so 4 and 6 are the
    // first values past the end and -1 the one before the start.
    EXPECT_TRUE(WYFill::fragmentFor(4, 0).empty());
    EXPECT_TRUE(WYFill::fragmentFor(0, 6).empty());
    EXPECT_TRUE(WYFill::fragmentFor(-1, 0).empty());
    EXPECT_NE(WYFill::fragmentFor(1, 0), WYFill::fragmentFor(2, 0));
    auto unknown = fill({{1, {7}}, {10, {9}}});
    const std::string log = kytest::captureLog([&] { drawEffect(*unknown, texture(half, 8, 8)); });
    // The message gives the type as the data counts it, 7, not the zero-based 6.
    EXPECT_NE(log.find("WYFill: gradient type 7"), std::string::npos) << log;

    // New stop colours alone keep the program; another gradient type replaces it.
    auto linear = fill(withStops({{1, {2}}, {4, {8, 0}}}, {{{1, 0, 0, 1}, 100, 0}, {{0, 0, 1, 1}, 100, 100}}));
    drawEffect(*linear, texture(half, 8, 8));
    const GLShader* program = linear->program();
    // Needed before the comparison below, since two null pointers would also be equal.
    ASSERT_NE(program, nullptr);
    drawEffect(*linear, texture(half, 8, 8), 3);
    EXPECT_EQ(linear->program(), program);
}

}  // namespace
