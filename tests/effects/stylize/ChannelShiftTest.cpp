/*
 * Draws pictures through a ChannelShift effect and compares the pixels read back with positions
 * worked out by hand, with ffmpeg's rgbashift filter and with a bilinear sampler on the CPU.
 * Settings reach the effect as JSON, either as nine numbers in a row or through a data file whose
 * lists change by frame. A test makes the layer first, then loads the effect, then draws, because
 * the layer's size and resolution ratio set the pixel distances being checked. The remaining tests
 * cover malformed records, cloning and the GL blend state, which outlives a single draw.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffectManager.h"
#include "effects/EffectHarness.h"
#include "effects/EffectsTestUtil.h"
#include "effects/stylize/ChannelShift.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

using kytest::Picture;

// The nine numbers are, in order: channel order, angle in degrees, distance in pixels, the red,
// green and blue scale in percent, and the red, green and blue lightness from -100 to 100.
std::string shiftJson(const std::vector<float>& numbers) {
    return R"({"name": "WY_Channel_Shift", "data": )" + kytest::numberList(numbers) + "}";
}

// Pixels are four bytes each, row after row: channel 2 of (2, 1) in a picture 40 wide is byte (1 *
// 40 + 2) * 4 + 2 = 170. Nothing checks the bounds, so x and y must lie inside the picture.
uint8_t channelAt(const Picture& p, int width, int x, int y, int c) {
    return p[static_cast<size_t>((y * width + x) * 4 + c)];
}

// Black, opaque, with one pixel of white at (x, y).
Picture marker(int width, int height, int x, int y) {
    Picture p = kytest::solidRGBA(width, height, {0, 0, 0, 255});
    // Only the three colour channels are raised; alpha is already 255 from the fill.
    for (int c = 0; c < 3; ++c) p[static_cast<size_t>((y * width + x) * 4 + c)] = 255;
    return p;
}

// Where channel c of a marker picture is lit: (x, y), or (-1, -1).
std::pair<int, int> lit(const Picture& p, int width, int height, int c) {
    // The scan goes row by row and stops at the first value over 128, so it suits pictures with
    // one bright pixel per channel. The threshold lets a small rounding loss through, but a marker
    // spread evenly over two pixels would not count as lit.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (channelAt(p, width, x, y, c) > 128) return {x, y};
        }
    }
    return {-1, -1};
}

class ChannelShiftTest : public kytest::EffectHarness {
protected:
    std::unique_ptr<ChannelShift> shift(const std::string& json, Config* config = nullptr) {
        return loaded<ChannelShift>(json, config);
    }
};

// The factors multiply the distance for red, green and blue, and a factor of -1 moves a channel
// right at angle 0. Orders outside 1 to 6, here 0 and 7, give 1 for the three channels, so the
// picture moves as a whole.
TEST(ChannelShiftOrder, EachOrderMovesItsChannels) {
    const std::vector<std::pair<int, Vec3>> table = {
        {1, {-1, 0, 1}}, {2, {-1, 1, 0}}, {3, {0, -1, 1}}, {4, {1, -1, 0}},
        {5, {0, 1, -1}}, {6, {1, 0, -1}}, {0, {1, 1, 1}},  {7, {1, 1, 1}},
    };
    for (const auto& [order, factors] : table) EXPECT_EQ(ChannelShift::orderFactors(order), factors) << order;
}

TEST_F(ChannelShiftTest, RedAndBlueMatchFfmpegRgbashiftGreenAndAlphaStay) {
    KY_REQUIRE_TOOLS("ffmpeg");
    constexpr int kW = 64;
    constexpr int kH = 48;
    makeLayer(kW, kH);
    kytest::TempDir dir;
    // Runs one raw picture through ffmpeg and returns the result. Raw video has no header, so size
    // and pixel format are spelled out on the command line. The lambda returns a value, which
    // rules out the ASSERT macros inside it; callers therefore check the size of what comes back.
    // It is called twice on the same file names, hence -y to overwrite.
    auto ffmpegShift = [&](const Picture& in) {
        EXPECT_TRUE(kytest::writeBytes(dir.file("in.rgba"), in.data(), in.size()));
        EXPECT_EQ(kytest::runCommand("ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s " + std::to_string(kW) + "x" +
                                     std::to_string(kH) + " -i '" + dir.file("in.rgba") +
                                     "' -vf rgbashift=rh=10:bh=-10:edge=wrap -f rawvideo -pix_fmt rgba '" +
                                     dir.file("out.rgba") + "'"),
                  0);
        return kytest::readBytes(dir.file("out.rgba"));
    };
    // The sign first: ffmpeg's positive red shift moves a marker right, as order 1 moves red.
    const Picture dot = marker(kW, kH, 20, 7);
    const Picture reference = ffmpegShift(dot);
    // A failed ffmpeg run may leave a short or empty picture, and lit() would then read past its
    // end.
    ASSERT_EQ(reference.size(), dot.size());
    EXPECT_EQ(lit(reference, kW, kH, 0), std::make_pair(30, 7));
    EXPECT_EQ(lit(reference, kW, kH, 2), std::make_pair(10, 7));

    // Order 1 at distance 10 has factors -1, 0, 1: red goes 10 right and blue 10 left, the same as
    // rh=10 and bh=-10.
    auto effect = shift(shiftJson({1, 0, 10, 100, 100, 100, 0, 0, 0}));
    const Picture in = kytest::randomRGBA(kW, kH, 7, false);
    const Picture ours = drawEffect(*effect, texture(in, kW, kH));
    const Picture theirs = ffmpegShift(in);
    ASSERT_EQ(ours.size(), in.size());
    ASSERT_EQ(theirs.size(), in.size());
    int worst[4] = {0, 0, 0, 0};
    // Red and blue are held against ffmpeg's bytes, green and alpha against the input, since order
    // 1 gives green the factor 0. The largest error is kept per channel so that a failure names
    // the channel.
    for (size_t i = 0; i < in.size(); ++i) {
        const int c = static_cast<int>(i % 4);
        const int want = c == 0 || c == 2 ? theirs[i] : in[i];
        worst[c] = std::max(worst[c], std::abs(int(ours[i]) - want));
    }
    // Colours may be one step off from rounding in the shader's arithmetic; alpha must match
    // exactly.
    EXPECT_LE(worst[0], 1) << "red";
    EXPECT_LE(worst[1], 1) << "green";
    EXPECT_LE(worst[2], 1) << "blue";
    EXPECT_EQ(worst[3], 0) << "alpha";
}

TEST_F(ChannelShiftTest, DirectionWrapAndTheResolutionRatio) {
    struct Case {
        int ratio;
        std::vector<float> data;
        std::pair<int, int> red, green, blue;  // where the marker at (20, 10) of 40 x 30 lands
    };
    // Landing places follow from start minus factor times distance, wrapped to the picture. For
    // order 6 at distance 25, red has factor 1: 20 - 25 = -5, which wraps to 35 in a width of 40;
    // blue has -1: 20 + 25 = 45, which wraps to 5.
    const std::vector<Case> cases = {
        {100, {1, 0, 10, 100, 100, 100, 0, 0, 0}, {30, 10}, {20, 10}, {10, 10}},
        // 90 degrees turns "right" to "down" in the picture.
        {100, {1, 90, 5, 100, 100, 100, 0, 0, 0}, {20, 15}, {20, 10}, {20, 5}},
        // Past one edge a channel comes back at the other.
        {100, {6, 0, 25, 100, 100, 100, 0, 0, 0}, {35, 10}, {20, 10}, {5, 10}},
        // Order 0: all three channels together.
        {100, {0, 0, 4, 100, 100, 100, 0, 0, 0}, {16, 10}, {16, 10}, {16, 10}},
        // Half the resolution: the marker at (10, 5), the distance halved.
        {50, {1, 0, 10, 100, 100, 100, 0, 0, 0}, {15, 5}, {10, 5}, {5, 5}},
    };
    for (const Case& c : cases) {
        makeLayer(40, 30, c.ratio);
        // The picture handed to the effect has the reduced size. At ratio 50 it is 20 x 15, and
        // the marker at (w / 2, h / 3) falls on (10, 5).
        const int w = 40 * c.ratio / 100;
        const int h = 30 * c.ratio / 100;
        auto effect = shift(shiftJson(c.data));
        // Both settings of the flag must give the same landing place, because the angle refers to
        // the picture as seen. The 90 degree case is the one that would expose a wrong sign in y.
        for (bool flipped : {false, true}) {
            const Picture out = drawEffect(*effect, texture(marker(w, h, w / 2, h / 3), w, h, flipped));
            EXPECT_EQ(lit(out, w, h, 0), c.red) << c.data[0] << " " << c.data[1] << " flipped " << flipped;
            EXPECT_EQ(lit(out, w, h, 1), c.green) << c.data[0] << " " << c.data[1] << " flipped " << flipped;
            EXPECT_EQ(lit(out, w, h, 2), c.blue) << c.data[0] << " " << c.data[1] << " flipped " << flipped;
        }
    }
}

TEST_F(ChannelShiftTest, ScaleAndLightness) {
    constexpr int kW = 32;
    constexpr int kH = 32;
    makeLayer(kW, kH);
    const Picture in = kytest::randomRGBA(kW, kH, 3, true);
    // Unchanged settings reproduce the picture.
    auto same = shift(shiftJson({1, 30, 0, 100, 100, 100, 0, 0, 0}));
    // The angle of 30 must have no effect while the distance is 0.
    EXPECT_LE(kytest::maxDifference(drawEffect(*same, texture(in, kW, kH)), in), 1);
    // Lightness 100 fills red, -100 empties blue, 50 takes green half way to full.
    auto light = shift(shiftJson({1, 0, 0, 100, 100, 100, 100, 50, -100}));
    const Picture lit = drawEffect(*light, texture(in, kW, kH));
    for (size_t i = 0; i < in.size(); i += 4) {
        EXPECT_EQ(lit[i], 255);
        // Half way to full for a green of 101 is (101 + 255) / 2 = 178. Odd sums end in .5, so a
        // tolerance of 1 covers either rounding.
        EXPECT_NEAR(lit[i + 1], (in[i + 1] + 255) / 2.0, 1.0);
        EXPECT_EQ(lit[i + 2], 0);
    }
    // Scale 0: the channel is the colour at the centre everywhere; 200: magnified twice.
    auto scaled = shift(shiftJson({1, 0, 0, 0, 200, 100, 0, 0, 0}));
    const Picture out = drawEffect(*scaled, texture(in, kW, kH));
    // Sampling coordinates put the centre of pixel x at x + 0.5, so (16, 16) is the exact middle
    // of the 32 x 32 picture, on the corner shared by four pixels.
    const auto centre = kytest::sampleBilinear(in, kW, kH, 16.0, 16.0);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            EXPECT_NEAR(channelAt(out, kW, x, y, 0), centre[0], 1.0) << x << "," << y;
            // Magnifying by 2 halves the distance from the centre at which the input is read:
            // output x 0 reads 16 + (0.5 - 16) / 2 = 8.25 and x 31 reads 23.75.
            const auto twice =
                kytest::sampleBilinear(in, kW, kH, 16.0 + (x + 0.5 - 16.0) / 2.0, 16.0 + (y + 0.5 - 16.0) / 2.0);
            EXPECT_NEAR(channelAt(out, kW, x, y, 1), twice[1], 1.0) << x << "," << y;
            // Blue has scale 100 and no shift or lightness, so it must come through to the exact
            // byte while its neighbours are resampled.
            EXPECT_EQ(channelAt(out, kW, x, y, 2), channelAt(in, kW, x, y, 2));
        }
    }
}

// Blend state belongs to the GL context, not to the effect, so whatever a draw changes has to be
// put back or the next drawing would inherit it.
TEST_F(ChannelShiftTest, BlendingIsLeftAsItWasFound) {
    makeLayer(16, 16);
    auto effect = shift(shiftJson({1, 0, 3, 100, 100, 100, 0, 0, 0}));
    const Picture in = kytest::randomRGBA(16, 16, 5, true);
    for (bool enabled : {false, true}) {
        if (enabled) {
            glEnable(GL_BLEND);
            // A pair of factors different from the GL default is chosen, so that a draw which
            // merely reset them to the default would be caught.
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        } else {
            glDisable(GL_BLEND);
        }
        drawEffect(*effect, texture(in, 16, 16));
        EXPECT_EQ(glIsEnabled(GL_BLEND), enabled ? GL_TRUE : GL_FALSE);
        GLint src = 0;
        GLint dst = 0;
        glGetIntegerv(GL_BLEND_SRC_RGB, &src);
        glGetIntegerv(GL_BLEND_DST_RGB, &dst);
        // The factors are compared only in the pass that set them; the first pass checks the
        // enable flag alone.
        if (enabled) {
            EXPECT_EQ(src, GL_SRC_ALPHA);
            EXPECT_EQ(dst, GL_ONE);
        }
    }
    // Returns to GL's defaults, so the additive factors set above do not carry over to later
    // drawing in the same context.
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
}

// The records are too short, long enough but with a string in last place, and not a list. The
// second one holds a valid distance of 10, yet the distance stays 0: a record is taken whole or
// not at all. Loading still has to yield an effect, as the getters are called on it straight away.
TEST_F(ChannelShiftTest, ShortRecordsAreRefusedWithALogLine) {
    makeLayer(16, 16);
    for (const std::string& data :
         {std::string("[1, 0, 10]"), std::string(R"([1, 0, 10, 100, 100, 100, 0, 0, "x"])"), std::string("{}")}) {
        std::unique_ptr<ChannelShift> effect;
        const std::string log =
            kytest::captureLog([&] { effect = shift(R"({"name": "WY_Channel_Shift", "data": )" + data + "}"); });
        EXPECT_NE(log.find("ChannelShift"), std::string::npos) << data;
        EXPECT_EQ(effect->distance(), 0.0f) << data;
        EXPECT_EQ(effect->order(), 1) << data;
        EXPECT_FALSE(effect->hasAnimation()) << data;
    }
}

TEST_F(ChannelShiftTest, DataFileListsChangePerFrame) {
    makeLayer(16, 16);
    kytest::TempDir dir;
    const auto config =
        kytest::templateWithData(dir, {{"shift.json", R"({"order": 6, "angle": {"index": 0, "value": [0, 90]},
                                 "distance": {"index": 2, "value": [1, 2, 3]},
                                 "scale": {"value": [[200, 50], [100, 100, 100]]},
                                 "lightness": {"value": [[10, 20, 30], "x"]}})"}});
    auto effect = shift(R"({"data": "shift.json"})", config.get());
    EXPECT_TRUE(effect->hasAnimation());
    EXPECT_EQ(effect->order(), 6);
    struct Frame {
        int64_t frame;
        float angle, distance;
        Vec3 scale;
    };
    // A list starts at its index and holds its end values outside its range. Distance starts at
    // frame 2, so frames 0 and 1 give 1, frame 3 gives 2 and frame 9 stays at 3. Scale has no
    // index and starts at frame 0, where [200, 50] becomes 2 and 0.5 with 0 for the absent third
    // number.
    for (const Frame& f : std::vector<Frame>{
             {0, 0, 1, {2, 0.5f, 0}}, {1, 90, 1, {1, 1, 1}}, {3, 90, 2, {1, 1, 1}}, {9, 90, 3, {1, 1, 1}}}) {
        // Drawing is what moves the animated values to a frame, so the getters are read after it.
        drawEffect(*effect, texture(kytest::solidRGBA(16, 16, {9, 9, 9, 255}), 16, 16), f.frame);
        EXPECT_EQ(effect->angle(), f.angle) << f.frame;
        EXPECT_EQ(effect->distance(), f.distance) << f.frame;
        EXPECT_EQ(effect->scale(), f.scale) << f.frame;
        // A list holding something that is not a list of numbers is refused whole.
        EXPECT_EQ(effect->lightness(), Vec3(0, 0, 0)) << f.frame;
    }
}

TEST_F(ChannelShiftTest, ACloneDrawsTheSame) {
    makeLayer(24, 24);
    // Apart from the green lightness of 0, the settings would each alter the picture, so one lost
    // in cloning shows up in the byte comparison below.
    auto effect = shift(shiftJson({2, 45, 4, 150, 100, 80, 10, 0, -20}));
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), &layer()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->matchName(), "WY_Channel_Shift");
    const Picture in = kytest::randomRGBA(24, 24, 11, true);
    EXPECT_EQ(drawEffect(*copy, texture(in, 24, 24)), drawEffect(*effect, texture(in, 24, 24)));
}

}  // namespace
