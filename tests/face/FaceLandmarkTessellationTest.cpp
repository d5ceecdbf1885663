#include "face/FaceLandmarkTessellation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "comp/RenderEffectManager.h"
#include "face/FaceLandmarkTessellationIndex.h"
#include "face/FaceStandIn.h"

using namespace Orrin::Core;
using namespace kytest;

namespace {

// Puts the smaller index first, so that an edge walked in opposite directions by two neighbouring
// triangles counts under one key.
std::pair<int, int> edge(int a, int b) { return {std::min(a, b), std::max(a, b)}; }

TEST(FaceLandmarkTessellationTableTest, HoldsTheMeshOfTheFaceLayout) {
    // Each triangle is stored as three edges of two indexes, six in all, so 5112 values are 852
    // triangles.
    EXPECT_EQ(kFaceLandmarkTessellationIndex.size(), 5112u);
    const std::vector<std::array<int, 3>> first = {{127, 34, 139}, {11, 0, 37},     {232, 231, 120}, {72, 37, 39},
                                                   {128, 121, 47}, {232, 121, 128}, {104, 69, 67}};
    for (size_t t = 0; t < first.size(); ++t) {
        for (int e = 0; e < 3; ++e) {
            // The triangle (127, 34, 139) is stored as 127, 34, then 34, 139, then 139, 127; the
            // remainder by 3 closes the last edge back to the first corner.
            EXPECT_EQ(kFaceLandmarkTessellationIndex[6 * t + 2 * e], static_cast<uint32_t>(first[t][e])) << t;
            EXPECT_EQ(kFaceLandmarkTessellationIndex[6 * t + 2 * e + 1], static_cast<uint32_t>(first[t][(e + 1) % 3]));
        }
    }
    std::set<uint32_t> points(kFaceLandmarkTessellationIndex.begin(), kFaceLandmarkTessellationIndex.end());
    EXPECT_EQ(points.size(), 468u);
    // 468 distinct unsigned values with 467 as the largest leave no gap: each index from 0 to 467
    // is used.
    EXPECT_EQ(*points.rbegin(), 467u);
    std::map<std::pair<int, int>, int> uses;
    for (size_t i = 0; i < kFaceLandmarkTessellationIndex.size(); i += 2) {
        ++uses[edge(kFaceLandmarkTessellationIndex[i], kFaceLandmarkTessellationIndex[i + 1])];
    }
    int twice = 0, once = 0;
    // An edge used more than twice is counted in neither sum. Since 1234 + 88 is 1322, the number
    // of distinct edges, there is none, and 2 * 1234 + 88 gives the 2556 edges stored.
    for (const auto& [e, n] : uses) (n == 2 ? twice : once) += (n == 1 || n == 2) ? 1 : 0;
    EXPECT_EQ(uses.size(), 1322u);
    EXPECT_EQ(twice, 1234);
    EXPECT_EQ(once, 88);
}

TEST(FaceLandmarkTessellationTableTest, TilesTheStandInFaceWithoutOverlap) {
    ASSERT_TRUE(FaceLandmarkLibrary::load(KY_FACE_STANDIN));
    auto layout = standInControl<void (*)(float*, int*)>("ky_standin_layout");
    ASSERT_NE(layout, nullptr);
    std::vector<float> xy(936);
    std::vector<int> rings(88);
    // Fills 468 x, y pairs and the point indexes of four rings, laid one after another. It has to
    // run before the unload, since the function belongs to the library; this test has no fixture,
    // so it unloads for itself.
    layout(xy.data(), rings.data());
    FaceLandmarkLibrary::unload();
    // Twice the signed area of the triangle a, b, c. For (0, 0), (0, 1), (1, 0) it is -1, which
    // adds 0.5 to the area below.
    auto cross = [&](int a, int b, int c) {
        return (double(xy[2 * b]) - xy[2 * a]) * (double(xy[2 * c + 1]) - xy[2 * a + 1]) -
               (double(xy[2 * b + 1]) - xy[2 * a + 1]) * (double(xy[2 * c]) - xy[2 * a]);
    };
    double area = 0;
    for (int t = 0; t < kFaceLandmarkTriangleCount; ++t) {
        const double c =
            cross(kFaceLandmarkTriangles[3 * t], kFaceLandmarkTriangles[3 * t + 1], kFaceLandmarkTriangles[3 * t + 2]);
        EXPECT_LT(c, -1e-7) << "triangle " << t << " turns the other way or is flat";
        // As the triangles all have to turn the same way, overlaps cannot cancel: an overlap would
        // push this sum above the area the rings enclose.
        area += -c / 2;
    }
    // The oval less the three openings (shoelace over each ring).
    auto ringArea = [&](int from, int n) {
        double a = 0;
        for (int k = 0; k < n; ++k) {
            // The remainder joins the last point of a ring to its first, within the ring's own
            // span.
            const int p = rings[from + k], q = rings[from + (k + 1) % n];
            a += double(xy[2 * p]) * xy[2 * q + 1] - double(xy[2 * q]) * xy[2 * p + 1];
        }
        return std::abs(a) / 2;
    };
    const double expected = ringArea(0, 36) - ringArea(36, 16) - ringArea(52, 16) - ringArea(68, 20);
    EXPECT_NEAR(area, expected, 1e-4);
    // The edges used once are exactly the rings.
    std::map<std::pair<int, int>, int> uses;
    for (size_t i = 0; i < kFaceLandmarkTessellationIndex.size(); i += 2) {
        ++uses[edge(kFaceLandmarkTessellationIndex[i], kFaceLandmarkTessellationIndex[i + 1])];
    }
    const std::array<std::pair<int, int>, 4> ringSpans = {{{0, 36}, {36, 16}, {52, 16}, {68, 20}}};
    for (const auto& [from, n] : ringSpans) {
        // The rings have 36 + 16 + 16 + 20 = 88 edges, as many as the table test finds used once.
        // A ring edge missing from the mesh is read as 0 here and fails too.
        for (int k = 0; k < n; ++k) EXPECT_EQ(uses[edge(rings[from + k], rings[from + (k + 1) % n])], 1);
    }
}

class FaceLandmarkTessellationTest : public FaceEffectTest {
protected:
    // Projects the point on the segment and holds t within 0 to 1, so beyond an end the distance
    // is to that end. For (5, 3) and the segment (0, 0) to (4, 0), t is 1.25, held at 1, and the
    // distance is about 3.16. A segment of no length counts as its first point.
    static double segmentDistance(double px, double py, double ax, double ay, double bx, double by) {
        const double dx = bx - ax, dy = by - ay;
        const double len2 = dx * dx + dy * dy;
        const double t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0.0;
        return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
    }
};

TEST_F(FaceLandmarkTessellationTest, RedPixelsLieOnTheSegmentsOfEveryFace) {
    ASSERT_TRUE(loadStandIn());
    constexpr int kSide = 256;
    const Picture black(kSide * kSide * 4, 0);
    Picture input = black;
    for (size_t i = 3; i < input.size(); i += 4) input[i] = 255;
    makeFaceLayer(kSide, kSide, input, 2);
    FaceLandmarkTessellation effect(&layer());
    const GLTexture in = texture(input, kSide, kSide);
    const Picture out = drawEffect(effect, in);
    ASSERT_EQ(effect.faces().size(), 2u);
    EXPECT_NE(effect.getOutputTexture().id, in.id);
    const std::vector<std::vector<double>> faces = standInFaces(kSide, kSide);
    int red = 0, off = 0, left = 0, right = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const uint8_t* p = &out[(static_cast<size_t>(y) * kSide + x) * 4];
            if (p[0] < 128) {
                EXPECT_EQ(p[1], 0);
                continue;
            }
            ++red;
            (x < kSide / 2 ? left : right)++;
            // Searches the edges of both faces for the one nearest to the pixel's centre, hence
            // the 0.5. A red pixel may lie up to one pixel from it.
            double nearest = 1e9;
            for (const std::vector<double>& f : faces) {
                for (size_t i = 0; i < kFaceLandmarkTessellationIndex.size(); i += 2) {
                    const uint32_t a = kFaceLandmarkTessellationIndex[i], b = kFaceLandmarkTessellationIndex[i + 1];
                    nearest = std::min(
                        nearest, segmentDistance(x + 0.5, y + 0.5, f[2 * a], f[2 * a + 1], f[2 * b], f[2 * b + 1]));
                }
            }
            off += nearest > 1.0;
        }
    }
    // Requires plenty of red in each half, since an empty picture or a single face would also give
    // no pixel off the lines.
    EXPECT_GT(left, 1000);
    EXPECT_GT(right, 1000);
    EXPECT_EQ(off, 0) << "of " << red << " red pixels";
}

TEST_F(FaceLandmarkTessellationTest, WithoutFacesTheOutputIsTheInputItself) {
    const Picture ramp = uvRamp(32, 32);
    makeFaceLayer(32, 32, ramp, 1);  // no library: no graph
    EXPECT_EQ(mSource->faceLandmarkGraph(), 0);
    std::unique_ptr<RenderEffect> effect(RenderEffectManager::createEffect("WY_Face_Landmark_Tessellation", &layer()));
    ASSERT_NE(dynamic_cast<FaceLandmarkTessellation*>(effect.get()), nullptr);
    const GLTexture in = texture(ramp, 32, 32, true);
    EXPECT_EQ(drawEffect(*effect, in), ramp);
    // Beyond equal pixels, the very same texture is handed on, with its flip flag kept; no copy is
    // drawn.
    EXPECT_EQ(effect->getOutputTexture().id, in.id);
    EXPECT_TRUE(effect->getOutputTexture().flip);
}

TEST_F(FaceLandmarkTessellationTest, ShortFacesAreNotDrawn) {
    ASSERT_TRUE(loadStandIn());
    auto setPoints = standInControl<void (*)(int)>("ky_standin_setPointCount");
    ASSERT_NE(setPoints, nullptr);
    // The mesh refers to points up to 467, so a face of 100 points cannot supply its edges and has
    // to be left out before drawing.
    setPoints(100);
    const Picture ramp = uvRamp(64, 64);
    makeFaceLayer(64, 64, ramp, 1);
    FaceLandmarkTessellation effect(&layer());
    EXPECT_EQ(drawEffect(effect, texture(ramp, 64, 64)), ramp);
    EXPECT_TRUE(effect.faces().empty());
}

}  // namespace
