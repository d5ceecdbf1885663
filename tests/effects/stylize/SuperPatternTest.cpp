/*
 * Checks a grid pattern effect by loading it from JSON text, drawing it over a plain blue picture
 * and comparing pixels, cell vertices or build counts with values worked out by hand. Parameters
 * go by number, so a test takes a short list of param() strings, often redCircles(), and appends
 * the ones it studies. Each fixture test makes its layer before loading the effect. The grid test
 * skips drawing and reads the cells after prepareForFrame() and buildGrid(). One test outside the
 * fixture covers the corner choice of LineTransition.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffectManager.h"
#include "effects/EffectHarness.h"
#include "effects/EffectsTestUtil.h"
#include "effects/stylize/LineTransition.h"
#include "effects/stylize/SuperPattern.h"
#include "gl/GLShader.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

using kytest::Picture;

// One parameter of the list: a single value, or per-frame values when frames > 1.
std::string param(int index, int type, const std::string& value, int frames = 1) {
    return R"({"param_index": )" + std::to_string(index) + R"(, "type": )" + std::to_string(type) +
           R"(, "start_frame": 0, "frames": )" + std::to_string(frames) + R"(, "value": )" + value + "}";
}

std::string patternJson(const std::vector<std::string>& params) {
    std::string list;
    for (const std::string& p : params) list += (list.empty() ? "" : ", ") + p;
    return R"({"name": "WY_Super_Pattern", "data": [)" + list + "]}";
}

// Three columns, two rows of red circles.
std::vector<std::string> redCircles() {
    return {param(1, 10, "3"), param(2, 10, "2"), param(3, 10, "1"), param(4, 6, "[1, 0, 0, 1]")};
}

// Rows are packed without padding, four bytes a pixel: in a picture 300 wide, channel 3 of pixel
// (50, 10) is byte (10 * 300 + 50) * 4 + 3 = 12203.
uint8_t at(const Picture& p, int width, int x, int y, int c) { return p[static_cast<size_t>((y * width + x) * 4 + c)]; }

class SuperPatternTest : public kytest::EffectHarness {
protected:
    std::unique_ptr<SuperPattern> pattern(const std::vector<std::string>& params) {
        return loaded<SuperPattern>(patternJson(params));
    }
    // The source is opaque blue, so any of it showing through would be seen as alpha in the gaps
    // between the shapes.
    Picture draw(SuperPattern& effect, int w, int h, int64_t frame = 0) {
        return drawEffect(effect, texture(kytest::solidRGBA(w, h, {0, 0, 255, 255}), w, h), frame);
    }
};

TEST(LineTransitionCorner, AnglesPickTheirStartCorner) {
    struct Case {
        float degrees;
        Vec2 start;
        Vec4 corner;
    };
    // Opposite directions share a diagonal and differ in the end they start from: 0 and 180 both
    // give (0, 0)-(300, 200), 90 and 270 both give (300, 0)-(0, 200). The last three cases pin the
    // wrapping: -45 acts as 315, 450 as 90 and -360 as 0.
    const std::vector<Case> cases = {
        {0, {0, 0}, {0, 0, 300, 200}},       {45, {0, 0}, {0, 0, 300, 200}},    {90, {300, 0}, {300, 0, 0, 200}},
        {180, {300, 200}, {0, 0, 300, 200}}, {270, {0, 200}, {300, 0, 0, 200}}, {-45, {0, 200}, {300, 0, 0, 200}},
        {450, {300, 0}, {300, 0, 0, 200}},   {-360, {0, 0}, {0, 0, 300, 200}},
    };
    for (const Case& c : cases) {
        Vec2 start(-1, -1);
        Vec4 corner;
        ASSERT_TRUE(LineTransition::corner(c.degrees, 300, 200, start, corner)) << c.degrees;
        EXPECT_EQ(start, c.start) << c.degrees;
        EXPECT_TRUE(corner.x == c.corner.x && corner.y == c.corner.y && corner.z == c.corner.z &&
                    corner.w == c.corner.w)
            << c.degrees;
    }
    // NaN has no direction: the call must report failure and leave the caller's start as it was,
    // which the unlikely value (7, 7) shows.
    Vec2 start(7, 7);
    Vec4 corner;
    EXPECT_FALSE(LineTransition::corner(std::numeric_limits<float>::quiet_NaN(), 300, 200, start, corner));
    EXPECT_EQ(start, Vec2(7, 7));
}

TEST_F(SuperPatternTest, SixRedDiscsWithTransparentCorners) {
    makeLayer(300, 200);
    auto effect = pattern(redCircles());
    const Picture out = draw(*effect, 300, 200);
    int worst = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 300; ++x) {
            // The circle of each 100 x 100 cell with an edge of one hundredth of the cell.
            const double u = (x % 100 + 0.5) / 100.0 - 0.5;
            const double v = (y % 100 + 0.5) / 100.0 - 0.5;
            const double d = std::hypot(u, v);
            // Smoothstep from opaque at 0.49 of a cell to clear at 0.5. In a cell's leftmost
            // column at mid height u is -0.495 and v 0.005, so d is about 0.495, t about 0.5 and
            // alpha about a half.
            const double t = std::clamp((d - 0.49) / 0.01, 0.0, 1.0);
            const double alpha = 1.0 - t * t * (3.0 - 2.0 * t);
            worst = std::max(worst, std::abs(at(out, 300, x, y, 3) - static_cast<int>(std::lround(alpha * 255.0))));
        }
    }
    EXPECT_LE(worst, 2);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 3; ++column) {
            const int cx = column * 100 + 50;
            const int cy = row * 100 + 50;
            EXPECT_EQ(at(out, 300, cx, cy, 0), 255) << column << "," << row;
            EXPECT_EQ(at(out, 300, cx, cy, 1), 0) << column << "," << row;
            EXPECT_EQ(at(out, 300, cx, cy, 3), 255) << column << "," << row;
            for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{{-48, -48}, {48, -48}, {-48, 48}, {48, 48}}) {
                EXPECT_EQ(at(out, 300, cx + dx, cy + dy, 3), 0) << column << "," << row;
            }
        }
    }
}

TEST_F(SuperPatternTest, AShapeChangeRebuildsOnceAColourChangeNothing) {
    makeLayer(300, 200);
    // The colour changes alone at frames 1 and 3 and the shape alone at frame 2, so the two kinds
    // of change can be told apart. The two expected builds are the one for the first draw and the
    // one for shape 2.
    auto effect = pattern({param(1, 10, "3"), param(2, 10, "2"), param(3, 10, "[1, 1, 2, 2]", 4),
                           param(4, 6, "[[1, 0, 0, 1], [0, 1, 0, 1], [0, 1, 0, 1], [1, 0, 0, 1]]", 4)});
    const uint64_t before = GLShader::buildCount();
    std::vector<Picture> frames;
    for (int64_t frame = 0; frame < 4; ++frame) frames.push_back(draw(*effect, 300, 200, frame));
    EXPECT_EQ(GLShader::buildCount() - before, 2u);
    EXPECT_EQ(at(frames[0], 300, 50, 50, 0), 255);
    EXPECT_EQ(at(frames[1], 300, 50, 50, 1), 255);
    // A ring is empty in its middle, a circle is not.
    EXPECT_EQ(at(frames[1], 300, 50, 50, 3), 255);
    EXPECT_EQ(at(frames[2], 300, 50, 50, 3), 0);
    EXPECT_EQ(at(frames[2], 300, 50, 10, 3), 255);
}

TEST_F(SuperPatternTest, OffsetsAreConvertedOnceNotEveryFrame) {
    // Half resolution: the 20-pixel offset is 10 output pixels on every frame.
    makeLayer(300, 200, 50);
    std::vector<std::string> params = redCircles();
    params.push_back(param(10, 10, "0"));
    params.push_back(param(12, 5, "100"));
    params.push_back(param(16, 5, "20"));
    params.push_back(param(40, 5, "40"));
    params.push_back(param(45, 5, "8"));
    auto effect = pattern(params);
    std::vector<Picture> frames;
    for (int64_t frame = 0; frame < 3; ++frame) {
        frames.push_back(draw(*effect, 150, 100, frame));
        // Converting the stored value again on each draw would give 10, 5 and 2.5 here; a check of
        // frame 0 alone would miss that.
        EXPECT_FLOAT_EQ(effect->offsetX(), 10.0f) << frame;
        EXPECT_FLOAT_EQ(effect->stagger(), 20.0f) << frame;
        EXPECT_FLOAT_EQ(effect->gapX(), 4.0f) << frame;
    }
    EXPECT_EQ(frames[0], frames[2]);
    // The first disc (cell 50 x 50 at the origin) is drawn 10 pixels right of its centre.
    EXPECT_EQ(at(frames[0], 150, 35, 25, 3), 255);
    // This pixel proves the move: an unmoved disc spans x from 0 to 50 and would cover it, while
    // the moved one begins at 10.
    EXPECT_EQ(at(frames[0], 150, 2, 25, 3), 0);
}

TEST_F(SuperPatternTest, GridOrderStaggerAndWrap) {
    makeLayer(300, 200);
    struct Case {
        std::vector<std::string> extra;
        std::vector<std::pair<float, float>> origins;  // in drawing order
    };
    // Three columns and two rows on 300 x 200 make cells of 100 x 100. Wrapping goes by a cell's
    // origin: shifted by 250, the origins 100 and 200 reach 350 and 450 and come back as 50 and
    // 150, while 250 stays although half the cell is off the canvas. Gaps widen the pitch and not
    // the cell.
    const std::vector<Case> cases = {
        {{}, {{0, 0}, {100, 0}, {200, 0}, {0, 100}, {100, 100}, {200, 100}}},
        {{param(44, 10, "1")}, {{0, 100}, {100, 100}, {200, 100}, {0, 0}, {100, 0}, {200, 0}}},
        {{param(43, 10, "1")}, {{200, 0}, {100, 0}, {0, 0}, {200, 100}, {100, 100}, {0, 100}}},
        {{param(39, 10, "1"), param(40, 5, "50")}, {{0, 0}, {100, 0}, {200, 0}, {50, 100}, {150, 100}, {250, 100}}},
        // Pushed wholly past the canvas, a cell comes back from the left.
        {{param(39, 10, "1"), param(40, 5, "250")}, {{0, 0}, {100, 0}, {200, 0}, {250, 100}, {50, 100}, {150, 100}}},
        // Odd columns shift down instead.
        {{param(39, 10, "2"), param(40, 5, "30")}, {{0, 0}, {100, 30}, {200, 0}, {0, 100}, {100, 130}, {200, 100}}},
        {{param(45, 5, "10"), param(46, 5, "5")}, {{0, 0}, {110, 0}, {220, 0}, {0, 105}, {110, 105}, {220, 105}}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        std::vector<std::string> params = redCircles();
        params.insert(params.end(), cases[i].extra.begin(), cases[i].extra.end());
        auto effect = pattern(params);
        effect->prepareForFrame(TimeUnit(int64_t{0}, 25.0));
        ASSERT_TRUE(effect->buildGrid(Vec2i(300, 200))) << i;
        ASSERT_EQ(effect->rects().size(), cases[i].origins.size()) << i;
        for (size_t c = 0; c < cases[i].origins.size(); ++c) {
            // A vertex takes six floats, with its position in 0 and 1 and the cell's origin in 4
            // and 5.
            const float* v = effect->rects()[c].vertices;
            EXPECT_FLOAT_EQ(v[4], cases[i].origins[c].first) << i << " cell " << c;
            EXPECT_FLOAT_EQ(v[5], cases[i].origins[c].second) << i << " cell " << c;
            // Two triangles: origin, down, across; across, right, origin.
            EXPECT_FLOAT_EQ(v[6 * 2 + 0] - v[0], 100.0f) << i;
            EXPECT_FLOAT_EQ(v[6 * 2 + 1] - v[1], 100.0f) << i;
        }
    }
}

TEST_F(SuperPatternTest, GridSizeIsBoundedBeforeAnythingIsReserved) {
    makeLayer(64, 64);
    // 4096 x 4096 is 16,777,216 cells and is refused with a log line, as is 1000000 x 70; a count
    // of zero or less draws nothing and logs nothing.
    for (const auto& [columns, rows, logged] : std::vector<std::tuple<std::string, std::string, bool>>{
             {"4096", "4096", true}, {"1000000", "70", true}, {"0", "3", false}, {"-4", "3", false}}) {
        auto effect = pattern({param(1, 10, columns), param(2, 10, rows)});
        Picture out;
        const std::string log = kytest::captureLog([&] { out = draw(*effect, 64, 64); });
        EXPECT_EQ(log.find("cells") != std::string::npos, logged) << columns << " x " << rows << ": " << log;
        EXPECT_TRUE(effect->rects().empty());
        for (size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], 0) << columns;
        // The stored counts are bounded too: 1000000 x 70 kept as given would be 70,000,000 and
        // fail here.
        EXPECT_LE(static_cast<int64_t>(effect->columns()) * effect->rows(), int64_t{4096} * 4096);
    }
}

TEST_F(SuperPatternTest, RandomChoiceFadesAllOrNone) {
    makeLayer(120, 80);
    // Shares of 0 and 100 percent take the chance out of the random choice, so the first cell's
    // result is known beforehand.
    for (const auto& [percent, visible] : std::vector<std::pair<std::string, bool>>{{"0", true}, {"100", false}}) {
        std::vector<std::string> params = redCircles();
        params.push_back(param(10, 10, "0"));
        params.push_back(param(12, 5, percent));
        params.push_back(param(33, 5, "100"));
        auto effect = pattern(params);
        const Picture out = draw(*effect, 120, 80);
        EXPECT_EQ(at(out, 120, 20, 20, 3), visible ? 255 : 0) << percent;
    }
}

TEST_F(SuperPatternTest, UnknownShapesFallBackToTheCircleAndClonesDrawTheSame) {
    makeLayer(120, 80);
    std::vector<std::string> params = redCircles();
    params[2] = param(3, 10, "12");
    std::unique_ptr<SuperPattern> unknown;
    Picture out;
    const std::string log = kytest::captureLog([&] {
        unknown = pattern(params);
        out = draw(*unknown, 120, 80);
    });
    EXPECT_NE(log.find("WY_Super_Pattern"), std::string::npos) << log;
    auto circles = pattern(redCircles());
    EXPECT_EQ(out, draw(*circles, 120, 80));
    // The clone is made from an effect that has already drawn, and is held to the picture of the
    // unknown shape, which was just compared with the circles.
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(circles.get(), &layer()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->matchName(), "WY_Super_Pattern");
    EXPECT_EQ(drawEffect(*copy, texture(kytest::solidRGBA(120, 80, {0, 0, 255, 255}), 120, 80)), out);
}

}  // namespace
