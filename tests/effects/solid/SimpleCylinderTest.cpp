// The simple cylinder: segment counts rounded and bounded before the geometry is sized, the
// surface's points and triangles on the CPU, its silhouette against a pinhole camera, a texture
// change that keeps the geometry while a shape change rebuilds it, and the blend state given back.

#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "comp/RenderLayer.h"
#include "effects/LayerEffectTestUtil.h"
#include "effects/ParamListJson.h"
#include "effects/solid/SimpleCylinder.h"
#include "render/RenderManager.h"

using namespace Orrin::Core;

namespace {

using Picture = std::vector<uint8_t>;
using kytest::ListParam;

// The first and last columns of row y whose alpha is above half; -1 when none.
std::array<int, 2> opaqueSpan(const Picture& rgba, int w, int y) {
    std::array<int, 2> s{-1, -1};
    for (int x = 0; x < w; ++x) {
        if (rgba[(static_cast<size_t>(y) * w + x) * 4 + 3] < 128) continue;
        // The left end is set once and the right end at each hit, so a gap inside the row still
        // counts as part of the span.
        if (s[0] < 0) s[0] = x;
        s[1] = x;
    }
    return s;
}

class SimpleCylinderTest : public kytest::LayerEffectTest {
protected:
    // Layer "T" (hidden) shows a side x side picture, layer "L" of w x h carries the cylinder.
    SimpleCylinder* cylinderOn(int w, int h, int side, const std::vector<ListParam>& params) {
        makeAt(w, h, 100);
        linearSource("t", kytest::solid(side, side, {200, 120, 40, 255}), side, side);
        linearSource("pic", kytest::solid(w, h, {90, 90, 90, 255}), w, h);
        loadLayers(R"({"layers": [{"type": 1, "uuid": "T", "source": "t", "range": [0, 10], "enabled": false},
            {"type": 1, "uuid": "L", "source": "pic", "range": [0, 10], "effects": [)" +
                   kytest::paramListJson("WY_Simple_Cylinder", params) + "]}]}");
        drawFrame(0);
        RenderLayer* layer = mManager->layer("L");
        return layer != nullptr ? dynamic_cast<SimpleCylinder*>(layer->getEffectByIndex(0)) : nullptr;
    }
};

// Rounding half to even would turn 4.5 into 4, and this expects 5. The result decides whether to
// draw: 0.5 still gives one segment, while 0.49, negatives and NaN give none. Large values stop at
// 256.
TEST(SimpleCylinderGeometryTest, SegmentCountsRoundHalvesAwayFromZeroAndStayBounded) {
    struct Case {
        float value;
        bool drawn;
        int count;
    } cases[] = {{4.5f, true, 5},  {4.49f, true, 4},  {1.0f, true, 1},     {0.5f, true, 1},     {0.49f, false, 0},
                 {0.0f, false, 0}, {-3.0f, false, 0}, {256.4f, true, 256}, {1.0e6f, true, 256}, {NAN, false, 0}};
    for (const Case& c : cases) {
        // A value no case expects, so the check on count also shows that it is written when
        // SegmentCount returns false.
        int count = -7;
        EXPECT_EQ(SimpleCylinder::SegmentCount(c.value, count), c.drawn) << c.value;
        EXPECT_EQ(count, c.count) << c.value;
    }
}

TEST(SimpleCylinderGeometryTest, TheSurfaceRunsFromTheTopEdgeRoundItsAngles) {
    SimpleCylinder::Shape shape;
    shape.topRadius = 0.0f;
    shape.bottomRadius = 40.0f;
    shape.radialSegments = 5;
    shape.heightSegments = 3;
    // A quarter turn of start and a half turn of length cover the angles from 90 to 270 degrees,
    // the half where z is not positive.
    shape.start = 0.25f * 6.2831855f;
    shape.length = 0.5f * 6.2831855f;
    std::vector<SolidPoint> points;
    std::vector<uint32_t> indices;
    SimpleCylinder::GenerateTorso(shape, 90, points, indices);
    // One more column and row than segments, so u and v can run the full way from edge to edge: 6
    // x 4 = 24 points. Each of the 5 x 3 cells takes two triangles, 90 indices in all.
    ASSERT_EQ(points.size(), 6u * 4u);
    ASSERT_EQ(indices.size(), 5u * 3u * 6u);
    // A cone with its tip at the top; the half facing away (z <= 0).
    for (int x = 0; x <= 5; ++x) {
        EXPECT_NEAR(points[x].x, 0.0f, 1e-5f);
        EXPECT_NEAR(points[x].y, 45.0f, 1e-5f);
        EXPECT_NEAR(points[x].v, 1.0f, 1e-6f);
    }
    for (const SolidPoint& p : points) EXPECT_LE(p.z, 1e-4f);
    // The last point ends the bottom row: y is minus half the height of 90, the distance from the
    // axis is the bottom radius, and u has reached 1.
    const SolidPoint& last = points.back();
    EXPECT_NEAR(last.y, -45.0f, 1e-4f);
    EXPECT_NEAR(std::hypot(last.x, last.z), 40.0f, 1e-4f);
    EXPECT_NEAR(last.u, 1.0f, 1e-6f);
    for (uint32_t i : indices) EXPECT_LT(i, points.size());
    // Counts outside the bounds give no geometry rather than a buffer of any size.
    shape.radialSegments = 0;
    // The vectors still hold the cone's 24 points and 90 indices, so finding them empty shows that
    // a refused shape also clears earlier output.
    SimpleCylinder::GenerateTorso(shape, 90, points, indices);
    EXPECT_TRUE(points.empty());
    EXPECT_TRUE(indices.empty());
    shape.radialSegments = SimpleCylinder::kMaxSegments + 1;
    SimpleCylinder::GenerateTorso(shape, 90, points, indices);
    EXPECT_TRUE(points.empty());
}

TEST_F(SimpleCylinderTest, EqualRadiiShowThePinholeSilhouette) {
    constexpr float kRadius = 60.0f;
    // With 256 segments the flat sides stay within about 0.005 pixels of the true circle of radius
    // 60, so the formula for a round cylinder holds well inside the 1-pixel tolerance.
    SimpleCylinder* cylinder = cylinderOn(
        200, 200, 100,
        {{1, 9, R"("T")"}, {2, 5, "60"}, {3, 5, "60"}, {4, 5, "256"}, {5, 5, "4"}, {6, 5, "0"}, {7, 5, "100"}});
    ASSERT_NE(cylinder, nullptr);
    const Picture out = drawAlone(cylinder, kytest::solid(200, 200, {0, 0, 0, 0}), 200, 200);
    EXPECT_EQ(cylinder->wrappedSize(), Vec2i(100, 100));
    EXPECT_EQ(cylinder->pointCount(), 257u * 5u);
    const double f = 100.0 / std::tan(0.34557518);
    // The outline is where rays from the camera, f away from the axis, touch the circle, not where
    // the diameter projects. With f about 277.8 this gives about 122.9 pixels instead of 120.
    const double width = 2.0 * f * kRadius / std::sqrt(f * f - kRadius * kRadius);
    const auto span = opaqueSpan(out, 200, 100);
    // Both ends are inclusive, hence the + 1. An empty row would give a width of 1 and fail here.
    EXPECT_NEAR(span[1] - span[0] + 1, width, 1.0);
    EXPECT_NEAR(0.5 * (span[0] + span[1] + 1), 100.0, 1.0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(SimpleCylinderTest, ATextureChangeKeepsTheGeometryAndARadiusChangeRebuildsIt) {
    // The three-value lists hold one value per frame. From frame 0 to 1 only the texture offset
    // and scale change; from 1 to 2 only the top or bottom radius given by parameter 2 does.
    SimpleCylinder* cylinder = cylinderOn(120, 120, 60,
                                          {{1, 9, R"("T")"},
                                           {2, 5, "[30, 30, 40]", 3},
                                           {3, 5, "30"},
                                           {4, 5, "4.5"},
                                           {5, 5, "2"},
                                           {9, 5, "[0, 50, 50]", 3},
                                           {11, 5, "[100, 200, 200]", 3}});
    ASSERT_NE(cylinder, nullptr);
    const Picture blank = kytest::solid(120, 120, {0, 0, 0, 0});
    drawAlone(cylinder, blank, 120, 120, 0);
    EXPECT_EQ(cylinder->shape().radialSegments, 5);
    // 4.5 radial segments round to 5 and there are 2 along the height, so 6 x 3 points.
    EXPECT_EQ(cylinder->pointCount(), 6u * 3u);
    // Taken after frame 0 is drawn, and compared only relatively, because cylinderOn has already
    // drawn a frame of its own.
    const uint64_t first = cylinder->generations();
    drawAlone(cylinder, blank, 120, 120, 1);
    EXPECT_EQ(cylinder->generations(), first);
    EXPECT_FLOAT_EQ(cylinder->textureOffset().x, 0.5f);
    EXPECT_FLOAT_EQ(cylinder->textureScale().x, 2.0f);
    drawAlone(cylinder, blank, 120, 120, 2);
    EXPECT_EQ(cylinder->generations(), first + 1);
}

TEST_F(SimpleCylinderTest, BlendingIsGivenBackAsItWas) {
    SimpleCylinder* cylinder =
        cylinderOn(120, 120, 60, {{1, 9, R"("T")"}, {2, 5, "30"}, {3, 5, "30"}, {4, 5, "12"}, {5, 5, "1"}});
    ASSERT_NE(cylinder, nullptr);
    // Both states are needed: an effect that simply left blending off would pass the first round
    // and fail the second.
    for (bool on : {false, true}) {
        if (on) {
            glEnable(GL_BLEND);
        } else {
            glDisable(GL_BLEND);
        }
        // Colour and alpha get different factors, so restoring one pair for both would show. If
        // the effect drew with these factors while blending is on, alpha would stay as the target
        // had it and the check for 255 could not rely on the cylinder.
        glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ZERO, GL_ONE);
        const Picture out = drawAlone(cylinder, kytest::solid(120, 120, {0, 0, 0, 0}), 120, 120);
        EXPECT_EQ(out[(60 * 120 + 60) * 4 + 3], 255) << on;
        EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, on);
        GLint v[4] = {};
        glGetIntegerv(GL_BLEND_SRC_RGB, &v[0]);
        glGetIntegerv(GL_BLEND_DST_RGB, &v[1]);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &v[2]);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &v[3]);
        EXPECT_EQ(v[0], GL_ONE);
        EXPECT_EQ(v[1], GL_ZERO);
        EXPECT_EQ(v[2], GL_ZERO);
        EXPECT_EQ(v[3], GL_ONE);
    }
    // Puts back GL's initial blend state, since the loop leaves blending enabled with its own
    // factors.
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
}

TEST_F(SimpleCylinderTest, SegmentCountsBelowOneDrawNothingAndHugeOnesAreCapped) {
    SimpleCylinder* none =
        cylinderOn(80, 80, 40, {{1, 9, R"("T")"}, {2, 5, "30"}, {3, 5, "30"}, {4, 5, "0"}, {5, 5, "3"}});
    ASSERT_NE(none, nullptr);
    // The input is fully transparent, so any alpha at the centre could only come from the
    // cylinder.
    const Picture empty = drawAlone(none, kytest::solid(80, 80, {0, 0, 0, 0}), 80, 80);
    EXPECT_FALSE(none->drawable());
    EXPECT_EQ(empty[(40 * 80 + 40) * 4 + 3], 0);

    SimpleCylinder* huge =
        cylinderOn(80, 80, 40, {{1, 9, R"("T")"}, {2, 5, "30"}, {3, 5, "30"}, {4, 5, "1e9"}, {5, 5, "1e9"}});
    ASSERT_NE(huge, nullptr);
    drawAlone(huge, kytest::solid(80, 80, {0, 0, 0, 0}), 80, 80);
    // Both counts of 1e9 are capped at 256, giving 257 x 257 = 66049 points and 393216 indices.
    // The highest point number is then 66048, beyond what a 16-bit index can hold.
    const size_t side = SimpleCylinder::kMaxSegments + 1;
    EXPECT_EQ(huge->pointCount(), side * side);
    EXPECT_EQ(huge->indexCount(), 6u * SimpleCylinder::kMaxSegments * SimpleCylinder::kMaxSegments);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
