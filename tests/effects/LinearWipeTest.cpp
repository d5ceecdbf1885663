// The linear wipe: the soft edge's alpha profile against smoothstep along three directions and at
// half resolution, the shaped feathers' two ends, pass-through at completion 0, the render's
// transparent picture from completion 1 on, the smooth fallback for a feather type outside the
// menu, and one program per feather type kept across frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "effects/EffectHarness.h"
#include "effects/transition/LinearWipe.h"
#include "effects/transition/WipeGeometry.h"
#include "gl/GLShader.h"

using namespace Orrin::Core;

namespace {

using kytest::Picture;

// The fields hold JSON text that wipeJson pastes in as it stands, so "40" becomes a number and
// "[1, 2, 1, 2]" a list by frame, which needs featherTypeFrames = 4. The defaults describe a wipe
// at completion 0.
struct WipeParams {
    std::string progress = "0";
    std::string angle = "0";
    std::string feather = "0";
    std::string featherType;  // none when empty
    std::string shapeSize = "0";
    int featherTypeFrames = 1;
};

// The value goes in without quotes or escaping, so the caller must pass valid JSON text. frames is
// written beside it and not checked against the length of a list.
std::string param(const char* name, int type, const std::string& value, int frames = 1) {
    return R"({"name": ")" + std::string(name) + R"(", "param_index": 0, "type": )" + std::to_string(type) +
           R"(, "frames": )" + std::to_string(frames) + R"(, "value": )" + value + "}";
}

// Feather Type is left out altogether when its text is empty, not written with a default, so that
// a test can see the value the effect starts with.
std::string wipeJson(const WipeParams& p) {
    std::string data = param("Progress", 5, p.progress) + ", " + param("Angle", 5, p.angle) + ", " +
                       param("Feather", 10, p.feather) + ", " + param("Shape Size", 10, p.shapeSize);
    if (!p.featherType.empty()) data += ", " + param("Feather Type", 10, p.featherType, p.featherTypeFrames);
    return R"({"name": "WY_Linear_Wipe", "data": [)" + data + "]}";
}

// The curve of GLSL's smoothstep, worked out in double to check the shader against. e0 must lie
// below e1, as equal edges would divide by zero. With edges 36 and 56, x = 41 gives t = 0.25 and a
// result of 0.0625 * 2.5 = 0.15625.
double smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

class LinearWipeTest : public kytest::EffectHarness {
protected:
    // The transparent placeholder exists from the render's first frame on.
    void firstFrame() {
        if (mManager->transparentTexture().id == 0) mManager->draw(GLTexture());
    }
};

TEST_F(LinearWipeTest, SmoothEdgeFollowsSmoothstepAlongTheWipe) {
    // dist: a pixel centre's distance from the start corner's line, in output pixels (x right,
    // y up from the bottom as GL counts).
    struct Case {
        const char* name;
        const char* angle;
        int ratio;
        std::function<double(double x, double yUp, double w, double h)> dist;
        std::function<double(double w, double h)> extent;
    } cases[] = {
        {"angle 0: left to right", "0", 100, [](double x, double, double, double) { return x; },
         [](double w, double) { return w; }},
        {"angle 180: right to left", "180", 100, [](double x, double, double w, double) { return w - x; },
         [](double w, double) { return w; }},
        {"angle 90: bottom to top", "90", 100, [](double, double y, double, double) { return y; },
         [](double, double h) { return h; }},
        {"angle 0 at half resolution", "0", 50, [](double x, double, double, double) { return x; },
         [](double w, double) { return w; }},
    };
    for (const Case& c : cases) {
        makeLayer(120, 60, c.ratio);
        WipeParams p;
        p.progress = "40";
        p.angle = c.angle;
        p.feather = "20";
        p.featherType = "1";
        auto wipe = loaded<LinearWipe>(wipeJson(p));
        const Picture in = kytest::uvRamp(120, 60);
        Vec2i size;
        const Picture out = drawEffect(*wipe, texture(in, 120, 60), 0, &size);
        const double w = size.x, h = size.y;
        // The template's feather counts pixels at full resolution and shrinks with the ratio: 20
        // stays 20 at ratio 100 and becomes 10 at 50.
        const double feather = 20.0 * c.ratio / 100.0;
        // The leading edge at 40 %. It travels the extent plus the feather, so the soft band
        // starts just outside the picture and ends just past it. For angle 0 at full resolution D
        // = (120 + 20) * 0.4 = 56: alpha is 0 up to 36, climbs through the band and is 255 from 56
        // on. At half resolution D = (60 + 10) * 0.4 = 28 and the band runs from 18 to 28.
        const double D = (c.extent(w, h) + feather) * 0.4;
        int worst = 0;
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x) {
                // Distances are taken at pixel centres. Rows are stored top first while dist
                // counts upwards, so row 0 of a picture 60 high lies at 59.5.
                const double d = c.dist(x + 0.5, h - y - 0.5, w, h);
                const double alpha = 255.0 * smoothstep(D - feather, D, d);
                const size_t at = (static_cast<size_t>(y) * size.x + x) * 4;
                worst = std::max(worst, std::abs(out[at + 3] - static_cast<int>(std::lround(alpha))));
                // Only the alpha changes.
                if (c.ratio == 100) {
                    // Input and output can share an index here because both have the layer's full
                    // size. Red has to survive even where alpha has dropped to 0, so the output is
                    // not premultiplied.
                    ASSERT_EQ(out[at], in[at]) << c.name << " " << x << "," << y;
                }
            }
        }
        EXPECT_LE(worst, 2) << c.name;
        canvas().resetToSourceSize();
    }
}

TEST_F(LinearWipeTest, ShapedFeathersKeepWhatThePassedEdgeLeavesAndDropWhatIsFarBehind) {
    for (const char* type : {"2", "3", "4"}) {
        makeLayer(160, 80);
        WipeParams p;
        p.progress = "50";
        p.feather = "30";
        p.featherType = type;
        p.shapeSize = "16";
        auto wipe = loaded<LinearWipe>(wipeJson(p));
        const Picture in(160 * 80 * 4, 255);
        const Picture out = drawEffect(*wipe, texture(in, 160, 80));
        // D = 95, with the band from 65 to 95. Columns from x = 95 on must still be opaque.
        // Columns up to x = 48 must be empty, as a cell of 16 may reach back from 65 to 49.
        // Columns 49 to 64 are left unchecked, since the remains of a shape may stand there.
        const double D = (160.0 + 30.0) * 0.5;
        int partial = 0;
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 160; ++x) {
                const int alpha = out[(static_cast<size_t>(y) * 160 + x) * 4 + 3];
                const double d = x + 0.5;
                if (d >= D) {
                    ASSERT_EQ(alpha, 255) << "type " << type << " at " << x;
                }
                // A whole cell behind the band: the shapes have shrunk to nothing.
                if (d < D - 30.0 - 16.0) {
                    ASSERT_EQ(alpha, 0) << "type " << type << " at " << x;
                }
                if (d > D - 30.0 && d < D && alpha > 0 && alpha < 255) ++partial;
            }
        }
        // Within the band the shapes are drawn with soft edges.
        EXPECT_GT(partial, 0) << "type " << type;
        // The template counts feather types from 1 and the drawn type from 0, so "2" is drawn as
        // 1.
        EXPECT_EQ(wipe->drawnFeatherType(), std::stoi(type) - 1);
    }
}

TEST_F(LinearWipeTest, CompletionZeroPassesTheInputTextureThrough) {
    makeLayer(40, 20);
    WipeParams p;
    p.feather = "10";
    p.featherType = "1";
    auto wipe = loaded<LinearWipe>(wipeJson(p));
    const Picture in = kytest::uvRamp(40, 20);
    const GLTexture input = texture(in, 40, 20);
    EXPECT_EQ(drawEffect(*wipe, input), in);
    EXPECT_EQ(wipe->getOutputTexture().id, input.id);
    EXPECT_EQ(wipe->shaderFor(0), nullptr);
}

TEST_F(LinearWipeTest, CompletionOneOrPastItGivesTheTransparentPicture) {
    // Stripes a wide cell apart would leave half cells standing at completion 1 without this.
    for (const char* progress : {"100", "150"}) {
        makeLayer(80, 40);
        // The placeholder needs a real id before the comparison below; with 0 on both sides it
        // could pass without proving anything.
        firstFrame();
        WipeParams p;
        p.progress = progress;
        p.featherType = "2";
        p.shapeSize = "200";
        auto wipe = loaded<LinearWipe>(wipeJson(p));
        const Picture out = drawEffect(*wipe, texture(Picture(80 * 40 * 4, 255), 80, 40));
        EXPECT_EQ(wipe->getOutputTexture().id, mManager->transparentTexture().id) << progress;
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0) << progress;
        EXPECT_FLOAT_EQ(wipe->completion(), 1.0f);
    }
}

TEST_F(LinearWipeTest, FeatherTypeOutsideTheMenuIsDrawnSmooth) {
    makeLayer(100, 20);
    const Picture in(100 * 20 * 4, 255);
    WipeParams smooth;
    smooth.progress = "50";
    smooth.feather = "20";
    smooth.featherType = "1";
    auto reference = loaded<LinearWipe>(wipeJson(smooth));
    const Picture expected = drawEffect(*reference, texture(in, 100, 20));
    // Missing (the type stays -1), 0 and past the menu: no transition function of their own.
    for (const char* type : {"", "0", "9"}) {
        WipeParams p = smooth;
        p.featherType = type;
        auto wipe = loaded<LinearWipe>(wipeJson(p));
        const Picture out = drawEffect(*wipe, texture(in, 100, 20));
        EXPECT_EQ(out, expected) << "type \"" << type << "\"";
        EXPECT_EQ(wipe->drawnFeatherType(), LinearWipe::FeatherSmooth);
        ASSERT_NE(wipe->shaderFor(0), nullptr);
        // Slot 0 is the smooth feather's. A type without a function of its own must end up with
        // that working program, not with a shader that failed to build.
        EXPECT_NE(wipe->shaderFor(0)->program(), 0u) << "type \"" << type << "\"";
    }
    EXPECT_EQ(loaded<LinearWipe>(wipeJson(WipeParams{}))->featherType(), -1);
}

TEST_F(LinearWipeTest, EachFeatherTypeBuildsItsProgramOnceAcrossFrames) {
    makeLayer(60, 20);
    WipeParams p;
    p.progress = "50";
    p.feather = "10";
    p.shapeSize = "8";
    // Frames 0 to 3 ask for types 1, 2, 1 and 2: the first two draws build slots 0 and 1, the last
    // two have to find them there.
    p.featherType = "[1, 2, 1, 2]";
    p.featherTypeFrames = 4;
    auto wipe = loaded<LinearWipe>(wipeJson(p));
    const GLTexture input = texture(Picture(60 * 20 * 4, 255), 60, 20);
    drawEffect(*wipe, input, 0);
    drawEffect(*wipe, input, 1);
    ASSERT_NE(wipe->shaderFor(0), nullptr);
    ASSERT_NE(wipe->shaderFor(1), nullptr);
    const GLShader* smooth = wipe->shaderFor(0);
    const GLShader* stripes = wipe->shaderFor(1);
    const uint32_t smoothProgram = smooth->program();
    const uint32_t stripesProgram = stripes->program();
    drawEffect(*wipe, input, 2);
    drawEffect(*wipe, input, 3);
    // The pointers show that the shader objects were kept, the program ids below that they were
    // not built anew in place.
    EXPECT_EQ(wipe->shaderFor(0), smooth);
    EXPECT_EQ(wipe->shaderFor(1), stripes);
    EXPECT_EQ(smooth->program(), smoothProgram);
    EXPECT_EQ(stripes->program(), stripesProgram);
    EXPECT_EQ(wipe->shaderFor(2), nullptr);
    // unprepare lets them go; the next frame builds again.
    wipe->unprepare();
    EXPECT_EQ(wipe->shaderFor(0), nullptr);
    drawEffect(*wipe, input, 0);
    EXPECT_NE(wipe->shaderFor(0), nullptr);
}

TEST(WipeGeometryTest, QuarterTurnsStartFromTheirCorner) {
    // Results for a 100 x 40 picture. Angles are brought into one turn first, so -90 gives what
    // 270 gives and 720 what 0 gives. The awkward input is -1e-9: adding 360 to it in float rounds
    // to 360 itself, which still has to count as the first quarter.
    struct Case {
        float degrees;
        Vec2 start;
        Vec4 corner;
    } cases[] = {
        {0.0f, {0, 40}, {100, 0, 0, 40}},    {45.0f, {0, 40}, {100, 0, 0, 40}},  {90.0f, {100, 40}, {0, 0, 100, 40}},
        {180.0f, {100, 0}, {100, 0, 0, 40}}, {270.0f, {0, 0}, {0, 0, 100, 40}},  {-90.0f, {0, 0}, {0, 0, 100, 40}},
        {-0.0f, {0, 40}, {100, 0, 0, 40}},   {720.0f, {0, 40}, {100, 0, 0, 40}}, {-1e-9f, {0, 40}, {100, 0, 0, 40}},
    };
    for (const Case& c : cases) {
        const WipeGeometry g = WipeGeometry::forAngle(c.degrees, Vec2i(100, 40));
        EXPECT_EQ(g.startPoint, c.start) << c.degrees;
        EXPECT_EQ(g.corner.x, c.corner.x) << c.degrees;
        EXPECT_EQ(g.corner.y, c.corner.y) << c.degrees;
        EXPECT_EQ(g.corner.z, c.corner.z) << c.degrees;
        EXPECT_EQ(g.corner.w, c.corner.w) << c.degrees;
        // The second pair is always the other diagonal.
        EXPECT_EQ(g.corner2.x + g.corner.x, 100.0f) << c.degrees;
    }
}

}  // namespace
