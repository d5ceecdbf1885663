// Shape echoes on a layer: the cut-out and its echoes against a CPU model of the formulas for
// every shape, the picture inside a circle and nothing outside, and echo counts past the table.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "effects/EffectHarness.h"
#include "effects/paint/ShapeEcho.h"
#include "effects/print/StyleTestParams.h"
#include "foundation/math/Affine.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

using Rgba = std::array<double, 4>;

// Parameters of one drawing, shared by echoJson, which feeds the effect, and modelEcho, which
// computes the expected pixels, so both see the same values. The defaults give one circle of
// radius 50 in the middle of the 160 x 120 test canvas, and a test changes only what it is about.
// Fields marked percent go to the effect as they are and are divided by 100 only in the model.
struct EchoCase {
    int shape = 1;
    float size1 = 50;
    float size2 = 20;
    std::array<float, 2> centre{80, 60};
    float rotation = 0;
    bool drawShadow = true;
    float shadowSize = 20;
    std::array<float, 4> shadowColor{1, 1, 1, 1};
    float shadowAlpha = 0;  // percent
    float strokeSize = 10;
    std::array<float, 4> strokeColor{1, 0, 0, 1};
    float strokeAlpha = 100;  // percent
    bool cutOut = false;
    bool hideBackground = true;
    float instances = 1;
    float size1Step = 0;
    float size2Step = 0;
    std::array<float, 2> offsetStep{0, 0};
    std::array<float, 2> scaleStep{10, 10};  // percent
    float rotationStep = 0;
    float opacityStep = 0;  // percent
};

// Each entry pairs a parameter number with its list of values. The centre and the colours travel
// as one parameter, while the offset and scale steps are split into an x and a y parameter (21 to
// 24). Switches are written as 1 or 0.
std::string echoJson(const EchoCase& c) {
    auto flag = [](bool b) { return b ? 1.0f : 0.0f; };
    return kytest::generalEffectJson("WY_Shape_Echo",
                                     {{1, {static_cast<float>(c.shape)}},
                                      {2, {c.size1}},
                                      {3, {c.size2}},
                                      {4, {c.centre[0], c.centre[1]}},
                                      {5, {c.rotation}},
                                      {9, {flag(c.drawShadow)}},
                                      {10, {c.shadowSize}},
                                      {11, {c.shadowColor[0], c.shadowColor[1], c.shadowColor[2], c.shadowColor[3]}},
                                      {12, {c.shadowAlpha}},
                                      {13, {c.strokeSize}},
                                      {14, {c.strokeColor[0], c.strokeColor[1], c.strokeColor[2], c.strokeColor[3]}},
                                      {15, {c.strokeAlpha}},
                                      {6, {flag(c.cutOut)}},
                                      {7, {flag(c.hideBackground)}},
                                      {18, {c.instances}},
                                      {19, {c.size1Step}},
                                      {20, {c.size2Step}},
                                      {21, {c.offsetStep[0]}},
                                      {22, {c.offsetStep[1]}},
                                      {23, {c.scaleStep[0]}},
                                      {24, {c.scaleStep[1]}},
                                      {25, {c.rotationStep}},
                                      {26, {c.opacityStep}}});
}

// Signed distance of the shapes (negative inside), u the point, o the centre.
double shapeDistance(int type, double ux, double uy, double ox, double oy, double s1, double s2) {
    const double px = ox - ux, py = oy - uy;
    const double len = std::hypot(px, py);
    // A regular polygon: the angle to the middle of the nearest sector gives, by its cosine, the
    // length of the point's projection on that side's normal. So s1 is the distance from the
    // centre to a side, not to a corner. The sector is a full turn divided by the number of sides:
    // a third for type 4, a sixth for 6, an eighth for 7.
    auto polygon = [&](double offset, double sector) {
        const double a = std::atan2(px, py) + offset;
        return std::cos(std::floor(0.5 + a / sector) * sector - a) * len - s1;
    };
    switch (type) {
        case 1:
            return std::hypot(ux - ox, uy - oy) - s1;
        case 2:
            // A ring between radii s2 and s1. With 40 and 15, a point 30 from the centre gives
            // max(-10, -15) = -10, so it is inside.
            return std::max(len - s1, -(len - s2));
        // A cross turned by 45 degrees. max(|x - s2|, |x + s2|) is |x| + s2 for s2 of zero or
        // more, so the arms reach s1 / 2 and are s1 / 2 - s2 to each side of their axis: with 40
        // and 15, 20 long and 5 to each side.
        case 3: {
            const double x = std::sqrt(2.0) / 2.0 * (px - py), y = std::sqrt(2.0) / 2.0 * (px + py);
            return std::max(std::min(std::max(std::abs(x - s2), std::abs(x + s2)),
                                     std::max(std::abs(y - s2), std::abs(y + s2))),
                            std::max(std::abs(x), std::abs(y))) -
                   s1 / 2.0;
        }
        case 4:
            return polygon(1.0471975511965976, 2.0943951023931953);
        // An upright box with half width s1 and half height s2. Outside it the distance is to the
        // nearest side or corner, inside it is the negative distance to the nearest side.
        case 5: {
            const double dx = std::max((ox - s1) - ux, ux - (ox + s1)), dy = std::max((oy - s2) - uy, uy - (oy + s2));
            return std::hypot(std::max(0.0, dx), std::max(0.0, dy)) + std::min(0.0, std::max(dx, dy));
        }
        case 6:
            return polygon(0.5235987755982988, 1.0471975511965976);
        case 7:
            return polygon(0.39269908169872414, 0.7853981633974483);
        // A T lying in a square of half side s1 / 2. With 40 and 15 the bar covers x from 10 to 20
        // and the stem |y| below 5; x is the point's y minus the centre's.
        case 8: {
            const double x = -py, y = px;
            return std::max(std::min(std::max(std::abs(x), std::abs(x - 2.0 * s2)),
                                     std::max(std::abs(y - s2), std::abs(y + s2))),
                            std::max(std::abs(x), std::abs(y))) -
                   s1 / 2.0;
        }
        // A square of half side s1, turned by 45 degrees, less the quarter where x and y are both
        // positive. s2 has no part in it.
        case 9: {
            const double x = (px - py) / std::sqrt(2.0), y = (px + py) / std::sqrt(2.0);
            return std::max(std::max(std::abs(x), std::abs(y)) - s1,
                            -(std::max(std::abs(x - s1), std::abs(y - s1)) - s1));
        }
        default:
            return 0.0;
    }
}

// Source over previous, with colours that are not premultiplied: the previous colour is weighted
// by 1 - source alpha alone, whatever its own alpha. A half-opaque red of 1 over a fully
// transparent 0 gives red 0.5 and alpha 0.5.
Rgba blendColor(const Rgba& previous, const Rgba& source) {
    return {source[3] * source[0] + (1 - source[3]) * previous[0],
            source[3] * source[1] + (1 - source[3]) * previous[1],
            source[3] * source[2] + (1 - source[3]) * previous[2], source[3] + previous[3] * (1 - source[3])};
}

double fold(double x) {
    x = std::abs(x);
    const double f = x - std::floor(x);
    return std::fmod(std::floor(x), 2.0) == 0.0 ? f : 1.0 - f;
}

// The echoes written out at output pixel (x, y) (rows top first) of a w x h canvas at ratio 1.
Rgba modelEcho(const EchoCase& c, const kytest::Picture& picture, int w, int h, int x, int y) {
    auto sample = [&](double tx, double ty) {  // texture coordinates, v up
        const std::array<double, 4> s = kytest::sampleBilinear(picture, w, h, tx * w, (1.0 - ty) * h);
        return Rgba{s[0] / 255.0, s[1] / 255.0, s[2] / 255.0, s[3] / 255.0};
    };
    const Vec2 centre(c.centre[0], c.centre[1]);
    const double px = x + 0.5, py = y + 0.5;
    Rgba o = sample(px / w, 1.0 - py / h);
    // Only the alpha is cleared. The colour stays and still mixes into partly covered pixels,
    // because blendColor does not weight it by its alpha.
    if (c.hideBackground) o[3] = 0.0;
    const int n = std::clamp(static_cast<int>(c.instances), 0, 20);
    // The edge is either a shadow or a stroke, never both; drawShadow picks its colour, alpha and
    // width together.
    const std::array<float, 4> edgeColour = c.drawShadow ? c.shadowColor : c.strokeColor;
    const double edgeAlpha = (c.drawShadow ? c.shadowAlpha : c.strokeAlpha) / 100.0;
    const double width = c.drawShadow ? c.shadowSize : c.strokeSize;
    Affine shape;
    shape.set(centre, centre, Vec2(1, 1), c.rotation);
    // The last echo is drawn first, so that echo 0, which has no offset, scaling, turn or fading
    // from the steps, ends on top.
    for (int i = n - 1; i >= 0; --i) {
        Affine forward;
        forward.set(centre, Vec2(centre.x - i * c.offsetStep[0], centre.y - i * c.offsetStep[1]),
                    Vec2(1.0f - i * c.scaleStep[0] / 100.0f, 1.0f - i * c.scaleStep[1] / 100.0f), i * c.rotationStep);
        // Takes the output pixel back to the echo's own space, so the scale must not reach zero.
        // The strongest step used with the model, 12 % over echoes 0 to 4, leaves 0.52.
        const Affine inverse = forward.getInverse();
        const double qx = inverse.a * px + inverse.c * py + inverse.tx,
                     qy = inverse.b * px + inverse.d * py + inverse.ty;
        // The shape's own rotation applies only to the point that is measured. The picture is read
        // at q below, so it follows the echo's turn but not this one.
        const double rx = shape.a * qx + shape.c * qy + shape.tx, ry = shape.b * qx + shape.d * qy + shape.ty;
        // The sign makes d positive where the picture is kept: inside the shape, or outside it for
        // a cut-out.
        const double d = (c.cutOut ? 1.0 : -1.0) * shapeDistance(c.shape, rx, ry, centre.x, centre.y,
                                                                 c.size1 + c.size1Step * i, c.size2 + c.size2Step * i);
        const double cover = kytest::smoothstepRef(0, 1, d);
        double edge = 0.0;
        // The edge lies where the picture's cover is not yet full, measured outwards from d = 1. A
        // stroke of 6 is solid at d = -4 (out 5) and gone at d = -6 (out 7). A shadow of 20 is at
        // 0.5 when d = -9 (out 10), and counts as 0.25 once squared below.
        if (d - 1.0 < 0.0) {
            const double out = std::abs(d - 1.0);
            edge = std::clamp(c.drawShadow ? 1.0 - kytest::smoothstepRef(0, width, out)
                                           : 1.0 - kytest::smoothstepRef(width, width + 1, out),
                              0.0, 1.0);
        }
        Rgba colour = sample(fold(qx / w), fold(1.0 - qy / h));
        colour[3] *= cover;
        Rgba e =
            blendColor({edgeColour[0], edgeColour[1], edgeColour[2], edgeColour[3] * edge * edge * edgeAlpha}, colour);
        // Fades picture and edge together, after they are blended: with a step of 20 %, echo 4
        // keeps 0.2 of its alpha.
        e[3] *= std::clamp(1.0 - c.opacityStep / 100.0 * i, 0.0, 1.0);
        o = blendColor(o, e);
    }
    return o;
}

class ShapeEchoTest : public kytest::EffectHarness {
protected:
    static constexpr int kW = 160;
    static constexpr int kH = 120;

    // Loads a new effect for every drawing, so no state passes from one case to the next.
    kytest::Picture drawCase(const EchoCase& c, const kytest::Picture& picture) {
        auto effect = loaded<ShapeEcho>(echoJson(c));
        return drawEffect(*effect, texture(picture, kW, kH));
    }
};

TEST_F(ShapeEchoTest, CircleShowsThePictureInsideAndNothingOutside) {
    makeLayer(kW, kH);
    const kytest::Picture ramp = kytest::uvRamp(kW, kH);
    EchoCase c;  // circle r = 50 at (80, 60), one echo, no cut-out, background hidden, shadow alpha 0
    const kytest::Picture out = drawCase(c, ramp);
    for (bool cut : {false, true}) {
        c.cutOut = cut;
        const kytest::Picture got = cut ? drawCase(c, ramp) : out;
        int checked = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const double r = std::hypot(x + 0.5 - 80, y + 0.5 - 60);
                // Leaves out a band of 2 pixels on each side of the circle, where the cover may be
                // partial.
                if (std::abs(r - 50) < 2) continue;
                const bool shown = (r < 50) != cut;
                const size_t at = (static_cast<size_t>(y) * kW + x) * 4;
                if (shown) {
                    for (int k = 0; k < 4; ++k)
                        ASSERT_NEAR(got[at + k], ramp[at + k], 1) << x << "," << y << " cut " << cut;
                } else {
                    // Only alpha is compared, since a hidden background keeps its colour.
                    ASSERT_LE(got[at + 3], 1) << x << "," << y << " cut " << cut;
                }
                ++checked;
            }
        }
        // Makes sure the loop really compared pixels: the band is about 2 * pi * 50 * 4 = 1257 of
        // 19200, which leaves more than nine tenths.
        EXPECT_GT(checked, kW * kH * 9 / 10);
    }
}

TEST_F(ShapeEchoTest, EchoesMatchTheModel) {
    makeLayer(kW, kH);
    const kytest::Picture ramp = kytest::uvRamp(kW, kH);
    std::vector<std::pair<std::string, EchoCase>> cases;
    EchoCase five;
    five.instances = 5;
    five.offsetStep = {10, 5};
    five.opacityStep = 20;
    five.shadowAlpha = 40;
    five.hideBackground = false;
    cases.emplace_back("five echoes with shadow", five);
    // Keeps the shadow, offsets and fading of the previous case. The cut-out shows the picture
    // outside the shape, where shrunken echoes read past its borders, so the mirrored repeat is
    // tested too.
    EchoCase turning = five;
    turning.rotationStep = 15;
    turning.size1Step = 4;
    turning.scaleStep = {5, 12};
    turning.cutOut = true;
    cases.emplace_back("turning cut-out", turning);
    for (int type = 2; type <= 9; ++type) {
        EchoCase stroke;
        stroke.shape = type;
        stroke.size1 = 40;
        stroke.size2 = 15;
        stroke.rotation = 30;
        stroke.drawShadow = false;
        stroke.strokeSize = 6;
        stroke.instances = 2;
        // The steps are subtracted from the centre, so the second echo sits at (92, 52).
        stroke.offsetStep = {-12, 8};
        // Even types hide the background and odd ones show it, so both ways run among the stroked
        // shapes.
        stroke.hideBackground = type % 2 == 0;
        cases.emplace_back("stroked shape " + std::to_string(type), stroke);
    }
    // Named references, not a structured binding: clang before 16 refuses to capture a binding in a lambda.
    for (const auto& entry : cases) {
        const std::string& name = entry.first;
        const EchoCase& c = entry.second;
        const kytest::Picture out = drawCase(c, ramp);
        EXPECT_GT(kytest::variedShare(out), 0.1) << name;
        kytest::expectMatchesModel(
            out, kW, kH, [&](int x, int y) { return modelEcho(c, ramp, kW, kH, x, y); }, 3, 0.02, name);
    }
}

// With a count of 0 no echo is blended, and what remains is the background: the picture itself, or
// alpha 0 when hidden.
TEST_F(ShapeEchoTest, NoEchoesDrawThePictureOrNothing) {
    makeLayer(kW, kH);
    const kytest::Picture ramp = kytest::uvRamp(kW, kH);
    EchoCase c;
    c.instances = 0;
    for (bool hide : {false, true}) {
        c.hideBackground = hide;
        const kytest::Picture out = drawCase(c, ramp);
        for (size_t i = 0; i < out.size(); i += 4) {
            if (hide) {
                ASSERT_EQ(out[i + 3], 0) << i / 4;
            } else {
                for (int k = 0; k < 4; ++k) ASSERT_NEAR(out[i + k], ramp[i + k], 1) << i / 4;
            }
        }
    }
}

TEST_F(ShapeEchoTest, EchoCountIsKeptToTheTableAndLoggedOnce) {
    makeLayer(64, 48);
    // The limits are 0 and 20: a count on a limit passes in silence, one beyond it is clamped and
    // logged.
    const struct {
        float value;
        int instances;
        bool logged;
    } cases[] = {{5, 5, false}, {20, 20, false}, {50, 20, true}, {1.0e9f, 20, true}, {-3, 0, true}};
    for (const auto& c : cases) {
        EchoCase e;
        e.instances = c.value;
        e.centre = {32, 24};
        e.size1 = 10;
        auto effect = loaded<ShapeEcho>(echoJson(e));
        const GLTexture input = texture(kytest::uvRamp(64, 48), 64, 48);
        // Draws the same effect twice within one capture, so a message repeated on the second
        // drawing would be found.
        const std::string log = kytest::captureLog([&] {
            drawEffect(*effect, input, 0);
            drawEffect(*effect, input, 1);
        });
        EXPECT_EQ(effect->instances(), c.instances) << c.value;
        const size_t first = log.find("ShapeEcho: ");
        EXPECT_EQ(first != std::string::npos, c.logged) << c.value << ": " << log;
        if (first != std::string::npos) {
            EXPECT_EQ(log.find("ShapeEcho: ", first + 1), std::string::npos);
        }
    }
}

TEST_F(ShapeEchoTest, AbsentParametersAndUnknownShapes) {
    makeLayer(64, 48);
    // With no parameters the effect falls back on its own defaults, which are not those of
    // EchoCase: five echoes and a cut-out, instead of one echo and none.
    auto bare = loaded<ShapeEcho>(R"({"name": "WY_Shape_Echo", "data": []})");
    drawEffect(*bare, texture(kytest::uvRamp(64, 48), 64, 48));
    EXPECT_EQ(bare->shapeType(), 1);
    EXPECT_EQ(bare->instances(), 5);
    EXPECT_TRUE(bare->drawShadow());
    EXPECT_TRUE(bare->cutOut());
    EXPECT_TRUE(bare->hideBackground());

    for (int type = 1; type <= 9; ++type) EXPECT_FALSE(ShapeEcho::shapeFunc(type).empty()) << type;
    EXPECT_TRUE(ShapeEcho::shapeFunc(0).empty());
    EXPECT_TRUE(ShapeEcho::shapeFunc(10).empty());
    EchoCase odd;
    // A type past 9 must be named in the log and read back as 0, a type for which shapeFunc gives
    // an empty string.
    odd.shape = 12;
    auto unknown = loaded<ShapeEcho>(echoJson(odd));
    const std::string log = kytest::captureLog([&] { drawEffect(*unknown, texture(kytest::uvRamp(64, 48), 64, 48)); });
    EXPECT_NE(log.find("ShapeEcho: shape type 12"), std::string::npos) << log;
    EXPECT_EQ(unknown->shapeType(), 0);
}

}  // namespace
