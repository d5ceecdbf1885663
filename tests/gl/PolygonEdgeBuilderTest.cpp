// The anti-aliasing fringe of a convex polygon: ring offsets, strip layout and the inputs that
// give no output.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "gl/PolygonEdgeBuilder.h"

using namespace Orrin::Core;

namespace {

// coords[i] belongs to vertices[i], so the two lists must have the same length. The builder is
// given pointers to them, so a Ring has to outlive build().
struct Ring {
    std::vector<Vec2> vertices;
    std::vector<Vec3> coords;
};

// The layer quad as the composite pass hands it: clockwise on a y-down screen.
Ring quad(float w, float h) { return {{{0, 0}, {w, 0}, {w, h}, {0, h}}, {{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}}}; }

void expectPoint(const Vec2& got, float x, float y) {
    EXPECT_NEAR(got.x, x, 1e-4f);
    EXPECT_NEAR(got.y, y, 1e-4f);
}

// setEdgeWidth(1) is stored as 1.01, and half of that goes to each side of the polygon's edge. At
// a right angle the two edge offsets act along x and y, so corner (0, 0) gives the inner point
// (0.505, 0.505) and the outer point (-0.505, -0.505).
TEST(PolygonEdgeBuilder, SquareCornersMoveHalfTheStoredWidthAlongTheDiagonals) {
    Ring r = quad(100, 100);
    PolygonEdgeBuilder builder;
    EXPECT_FLOAT_EQ(builder.edgeWidth(), 1.0f);
    builder.setEdgeWidth(1.0f);
    EXPECT_FLOAT_EQ(builder.edgeWidth(), 1.01f);
    builder.setVertexBuffer(&r.vertices);
    builder.setTextureCoordsBuffer3(&r.coords);
    EXPECT_EQ(builder.textureCoordSize(), 4);
    builder.build();

    ASSERT_EQ(builder.innerVertices().size(), 4u);
    ASSERT_EQ(builder.outerVertices().size(), 4u);
    const float d = 0.505f;
    const float inner[4][2] = {{d, d}, {100 - d, d}, {100 - d, 100 - d}, {d, 100 - d}};
    const float outer[4][2] = {{-d, -d}, {100 + d, -d}, {100 + d, 100 + d}, {-d, 100 + d}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        expectPoint(builder.innerVertices()[static_cast<size_t>(i)], inner[i][0], inner[i][1]);
        expectPoint(builder.outerVertices()[static_cast<size_t>(i)], outer[i][0], outer[i][1]);
    }
}

// Width 2 is stored as 2.02, so the outer corner beside (0, 0) lies at (-1.01, -1.01) and reads u
// = -0.02525 and v = 1.0505. Values outside 0 to 1 are expected here; clamping them would fail the
// test.
TEST(PolygonEdgeBuilder, CoordsThatFollowTheVerticesReadThePictureAtTheRingsOwnPlaces) {
    // A 40 x 20 quad reads u = x / 40 and v = 1 - y / 20 everywhere: each ring vertex, inside and
    // outside, reads that too, so the picture is not squeezed under the fringe.
    Ring r = quad(40, 20);
    PolygonEdgeBuilder builder;
    builder.setEdgeWidth(2.0f);
    builder.setVertexBuffer(&r.vertices);
    builder.setTextureCoordsBuffer3(&r.coords);
    builder.setCoordsFollowVertices(true);
    builder.build();
    ASSERT_EQ(builder.innerCoords().size(), 4u);
    const std::vector<float>& strip = builder.result();
    ASSERT_EQ(strip.size(), 60u);
    for (size_t k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        const float* v = &strip[k * 6];
        EXPECT_NEAR(v[2], v[0] / 40.0f, 1e-5f);
        EXPECT_NEAR(v[3], 1.0f - v[1] / 20.0f, 1e-5f);
    }
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(builder.innerCoords()[i].x, builder.innerVertices()[i].x / 40.0f, 1e-5f);
        EXPECT_NEAR(builder.innerCoords()[i].y, 1.0f - builder.innerVertices()[i].y / 20.0f, 1e-5f);
    }
}

// setCoordsFollowVertices() is not called here, so both vertices of a pair carry their corner's
// coordinate unchanged, although neither lies on the corner.
TEST(PolygonEdgeBuilder, StripAlternatesOuterAndInnerAndClosesOnTheFirstPair) {
    Ring r = quad(40, 20);
    PolygonEdgeBuilder builder;
    builder.setEdgeWidth(2.0f);
    builder.setVertexBuffer(&r.vertices);
    builder.setTextureCoordsBuffer3(&r.coords);
    builder.build();

    const std::vector<float>& strip = builder.result();
    ASSERT_EQ(strip.size(), 60u);  // 10 vertices of six floats
    const size_t n = r.vertices.size();
    for (size_t v = 0; v < 10; ++v) {
        SCOPED_TRACE(v);
        // Two strip vertices share a corner, and the remainder wraps the closing pair: v = 8 and v
        // = 9 give 4 % 4 = 0, the first corner again.
        const size_t corner = (v / 2) % n;
        const bool inner = v % 2 == 1;
        const Vec2 p = inner ? builder.innerVertices()[corner] : builder.outerVertices()[corner];
        const float* f = &strip[v * 6];
        EXPECT_FLOAT_EQ(f[0], p.x);
        EXPECT_FLOAT_EQ(f[1], p.y);
        EXPECT_FLOAT_EQ(f[2], r.coords[corner].x);
        EXPECT_FLOAT_EQ(f[3], r.coords[corner].y);
        EXPECT_FLOAT_EQ(f[4], r.coords[corner].z);
        EXPECT_FLOAT_EQ(f[5], inner ? 1.0f : 0.0f);
    }
    // Floats 48 to 59 are strip vertices 8 and 9. They have to repeat vertices 0 and 1, or the
    // fringe would have a gap along the last side.
    for (size_t k = 0; k < 12; ++k) {
        EXPECT_FLOAT_EQ(strip[48 + k], strip[k]);
    }
}

TEST(PolygonEdgeBuilder, MiterKeepsTheFringeWidthOnEverySideOfAConvexPolygon) {
    // A clockwise (y-down) hexagon of radius 50 and a thin rhombus: every inner vertex lies half
    // the stored width inside both of its edges.
    const float kPi = 3.14159265f;
    std::vector<Ring> rings;
    Ring hexagon;
    for (int i = 0; i < 6; ++i) {
        const float a = static_cast<float>(i) * kPi / 3.0f;
        hexagon.vertices.emplace_back(60 + 50 * std::cos(a), 60 + 50 * std::sin(a));
        hexagon.coords.emplace_back(0.0f, 0.0f, 0.0f);
    }
    rings.push_back(hexagon);
    // At the left tip the edges meet at about 22.6 degrees, so the miter reaches 1.515 / sin(11.3
    // degrees), about 7.7 units, from the corner. A shorter miter limit would fail the distance
    // checks. The coordinates can be zeros because just their count matters.
    rings.push_back({{{0, 10}, {50, 0}, {100, 10}, {50, 20}}, {{}, {}, {}, {}}});
    for (Ring& r : rings) {
        PolygonEdgeBuilder builder;
        builder.setEdgeWidth(3.0f);
        builder.setVertexBuffer(&r.vertices);
        builder.setTextureCoordsBuffer3(&r.coords);
        builder.build();
        const size_t n = r.vertices.size();
        ASSERT_EQ(builder.innerVertices().size(), n);
        for (size_t i = 0; i < n; ++i) {
            // These are the edge that ends at vertex i and the edge that starts there. Adding n
            // before subtracting keeps the unsigned index from wrapping: i = 0 with n = 4 gives
            // edge 3.
            for (size_t edge : {(i + n - 1) % n, i}) {
                const Vec2 a = r.vertices[edge];
                const Vec2 b = r.vertices[(edge + 1) % n];
                const Vec2 dir = (b - a).normalize();
                // On a clockwise ring with y down this normal points inwards: a top edge along (1,
                // 0) gives (0, 1), which is down. Inner distances are therefore positive and outer
                // ones negative, each half of the stored 3.03.
                const Vec2 normal(-dir.y, dir.x);
                EXPECT_NEAR((builder.innerVertices()[i] - a).dot(normal), 1.515f, 1e-3f);
                EXPECT_NEAR((builder.outerVertices()[i] - a).dot(normal), -1.515f, 1e-3f);
            }
        }
    }
}

TEST(PolygonEdgeBuilder, InputsThatGiveNoOutput) {
    Ring square = quad(10, 10);
    Ring two{{{0, 0}, {10, 0}}, {{0, 0, 0}, {1, 0, 0}}};
    std::vector<Vec3> threeCoords = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    std::vector<Vec3> noCoords;

    struct Case {
        const char* name;
        std::vector<Vec2>* vertices;
        std::vector<Vec3>* coords;
        float width;
    };
    // A row has a single fault. The two-vertex row, for example, brings two coordinates, so its
    // counts agree and the number of vertices alone stops the build.
    const Case cases[] = {
        {"two vertices", &two.vertices, &two.coords, 1.0f},
        {"coordinate count differs", &square.vertices, &threeCoords, 1.0f},
        {"no coordinates", &square.vertices, &noCoords, 1.0f},
        {"missing coordinates", &square.vertices, nullptr, 1.0f},
        {"missing vertices", nullptr, &square.coords, 1.0f},
        {"zero width", &square.vertices, &square.coords, 0.0f},
        {"tiny width", &square.vertices, &square.coords, 1e-6f},
        {"NaN width", &square.vertices, &square.coords, std::nanf("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PolygonEdgeBuilder builder;
        // Outputs of an earlier good build must not survive a failed one.
        builder.setVertexBuffer(&square.vertices);
        builder.setTextureCoordsBuffer3(&square.coords);
        builder.build();
        ASSERT_FALSE(builder.result().empty());

        builder.setEdgeWidth(c.width);
        builder.setVertexBuffer(c.vertices);
        builder.setTextureCoordsBuffer3(c.coords);
        builder.build();
        EXPECT_TRUE(builder.result().empty());
        EXPECT_TRUE(builder.innerVertices().empty());
        EXPECT_TRUE(builder.outerVertices().empty());
    }
}

// Round the ring the edge directions are (1, 0), (1, 0) and then (-1, 0) back to the start. At
// both ends the neighbouring normals cancel, and dividing by the length of their sum would give
// infinity or NaN.
TEST(PolygonEdgeBuilder, ClearEmptiesTheOutputsAndDegenerateTurnsStayFinite) {
    // A turn straight back (collinear ring) has no miter: the offsets stay finite.
    std::vector<Vec2> line = {{0, 0}, {10, 0}, {20, 0}};
    std::vector<Vec3> coords(3);
    PolygonEdgeBuilder builder;
    builder.setVertexBuffer(&line);
    builder.setTextureCoordsBuffer3(&coords);
    builder.build();
    // The degenerate ring still gets a full strip: (3 + 1) * 2 vertices of six floats.
    ASSERT_EQ(builder.result().size(), 48u);
    for (float f : builder.result()) {
        EXPECT_TRUE(std::isfinite(f));
    }
    builder.clear();
    EXPECT_TRUE(builder.result().empty());
    EXPECT_TRUE(builder.innerVertices().empty());
    EXPECT_TRUE(builder.outerVertices().empty());
}

}  // namespace
