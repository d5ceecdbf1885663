/*
 * Drives PuppetMesh through its whole life on the CPU: an outline and a texture size go in, pins
 * are queued, commit() builds the widened contour and the triangles, and later
 * updateControlPoint() followed by updateDeformedMesh() moves the vertices. The tests read the
 * result back from the vertex array, whose order they rely on: contour points first, then the
 * accepted pins, then the added inner points. Each test builds its own meshes, so no state passes
 * between tests.
 */
#include "mesh/puppet/PuppetMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gl/shape/Polygon.h"
#include "mesh/MeshTestUtil.h"
#include "support/LogCapture.h"

using Orrin::Core::Polygon;
using Orrin::Core::PuppetMesh;
using Orrin::Core::Rect;
using Orrin::Core::Vec2;
using Orrin::Core::Wml::Vector3;

namespace {

// The ring closes from the last corner to the first without repeating it. Triangles taken in this
// corner order have a positive signedArea().
Polygon square(float side) { return Polygon({Vec2(0, 0), Vec2(side, 0), Vec2(side, side), Vec2(0, side)}); }

// Reads the live vertex array, so after updateDeformedMesh() it gives the deformed place, not the
// rest one.
Vec2 vertexAt(const PuppetMesh& mesh, uint32_t i) {
    Vector3 p;
    mesh.mesh().GetVertex(i, p);
    return {p.X(), p.Y()};
}

// Half the cross product of ab and ac, widened to double before subtracting. (0, 0), (10, 0), (0,
// 10) gives 50; swapping the last two gives -50, so the sign tells the orientation.
double signedArea(const Vec2& a, const Vec2& b, const Vec2& c) {
    return 0.5 * ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y));
}

// Distance from p to the ring's nearest edge.
double distanceToRing(const Polygon& ring, const Vec2& p) {
    double best = 1e30;
    const auto& pts = ring.points();
    for (size_t i = 0; i < pts.size(); ++i) {
        // The modulo pairs the last point with the first, which closes the ring.
        const Vec2 a = pts[i], b = pts[(i + 1) % pts.size()];
        const double dx = b.x - a.x, dy = b.y - a.y, len = dx * dx + dy * dy;
        // len is the squared length, so t is the projection of p as a fraction of the edge. A
        // repeated point has len 0 and is measured as a point instead of dividing by zero.
        double t = len > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len : 0;
        // Past an end, the end itself is nearest. For the edge (0, 0) to (10, 0) and p = (13, 4),
        // t = 1.3 becomes 1 and the distance is 5.
        t = std::fmax(0.0, std::fmin(1.0, t));
        best = std::fmin(best, std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)));
    }
    return best;
}

}  // namespace

TEST(PuppetMeshTest, SquareWithThreePinsTriangulatesInsideTheWidenedContour) {
    const Polygon outline = meshtest::squareOutline(0, 200, 5);
    PuppetMesh mesh(&outline, Vec2(200, 200));
    const Vec2 pins[3] = {{50, 50}, {150, 60}, {100, 160}};
    for (const Vec2& p : pins) mesh.addControlPoint(p.x, p.y);
    mesh.commit();
    ASSERT_NE(mesh.contour(), nullptr);
    const Polygon& contour = *mesh.contour();
    const uint32_t n = static_cast<uint32_t>(contour.getPointCount());
    ASSERT_GE(n, 4u);

    // The contour lies kContourMargin outside the square: its box is the square grown by it.
    Rect box;
    // The first point seeds a box of zero size, so the default Rect never enters the union.
    for (size_t i = 0; i < contour.points().size(); ++i) {
        box = i == 0 ? Rect(contour.points()[i], Vec2()) : box.getInclude(contour.points()[i]);
    }
    EXPECT_NEAR(box.x, -PuppetMesh::kContourMargin, 1.0);
    EXPECT_NEAR(box.getRight(), 200 + PuppetMesh::kContourMargin, 1.0);
    EXPECT_NEAR(box.y, -PuppetMesh::kContourMargin, 1.0);
    EXPECT_NEAR(box.getBottom(), 200 + PuppetMesh::kContourMargin, 1.0);

    // Pins are the vertices n .. n + 2, at their positions.
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(mesh.controlVertexIndex(i), n + i);
        // Compared exactly: a pin must enter the mesh unmoved, not snapped to a nearby vertex.
        EXPECT_EQ(vertexAt(mesh, n + i), pins[i]);
    }
    // Contour points first, in order.
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(vertexAt(mesh, i), contour.points()[i]);

    // Every triangle has positive area, one orientation, lies inside the contour, and together
    // they cover it.
    const auto& m = mesh.mesh();
    ASSERT_GT(m.GetNumTriangles(), 0u);
    double total = 0.0;
    std::vector<bool> used(m.GetNumVertices(), false);
    for (uint32_t t = 0; t < m.GetNumTriangles(); ++t) {
        uint32_t c[3];
        m.GetTriangle(t, c);
        for (uint32_t k : c) {
            // Asserted rather than expected, because the next line indexes used with k.
            ASSERT_LT(k, m.GetNumVertices());
            used[k] = true;
        }
        const Vec2 a = vertexAt(mesh, c[0]), b = vertexAt(mesh, c[1]), d = vertexAt(mesh, c[2]);
        const double area = signedArea(a, b, d);
        // The area is signed, so this bound fails a flipped triangle as well as a sliver.
        EXPECT_GT(area, 1e-3) << "triangle " << t;
        total += area;
        const Vec2 centre((a.x + b.x + d.x) / 3, (a.y + b.y + d.y) / 3);
        EXPECT_TRUE(contour.isPointInside(centre)) << "triangle " << t;
        for (const Vec2& corner : {a, b, d}) {
            // The inside test may go either way for a corner lying on the contour itself, hence
            // the distance as a second chance.
            EXPECT_TRUE(contour.isPointInside(corner) || distanceToRing(contour, corner) < 1e-3) << "triangle " << t;
        }
    }
    // A gap would lower the sum and an overlap would raise it. The tolerance is relative: for
    // 40,000 square pixels it is 0.4.
    EXPECT_NEAR(total, contour.getArea(), contour.getArea() * 1e-5);
    for (uint32_t v = 0; v < used.size(); ++v) EXPECT_TRUE(used[v]) << "vertex " << v << " is on no triangle";
    // Texture coordinates are the rest positions over the texture size.
    Orrin::Core::Wml::Vector2 uv;
    // Vertex n + 1 is the second pin, (150, 60), so the expected coordinates are 0.75 and 0.3.
    m.GetTextureCoords(n + 1, uv);
    EXPECT_FLOAT_EQ(uv.X(), 150.0f / 200.0f);
    EXPECT_FLOAT_EQ(uv.Y(), 60.0f / 200.0f);
}

TEST(PuppetMeshTest, PinsOutsideOnTheContourOrOnAnotherPinAreRejected) {
    const Polygon outline = square(200);
    PuppetMesh mesh(&outline, Vec2(200, 200));
    mesh.addControlPoint(-100, 50);  // outside
    mesh.addControlPoint(50, 50);
    mesh.addControlPoint(50, 50);  // on the previous pin
    mesh.addControlPoint(150, 150);
    mesh.addControlPoint(NAN, 10);  // not a position
    // Pins are only judged at commit(), so the capture has to wrap that call and not the
    // addControlPoint() calls.
    std::string log = kytest::captureLog([&] { mesh.commit(); });
    ASSERT_NE(mesh.contour(), nullptr);
    EXPECT_EQ(mesh.contour()->points().size() > 3, true);
    const uint32_t n = static_cast<uint32_t>(mesh.contour()->getPointCount());
    // A rejected pin keeps its pin index but gets no vertex. Vertices are numbered over the
    // accepted pins alone, so pins 1 and 3 take n and n + 1.
    EXPECT_EQ(mesh.controlVertexIndex(0), PuppetMesh::kNoVertex);
    EXPECT_EQ(mesh.controlVertexIndex(1), n);
    EXPECT_EQ(mesh.controlVertexIndex(2), PuppetMesh::kNoVertex);
    EXPECT_EQ(mesh.controlVertexIndex(3), n + 1);
    EXPECT_EQ(mesh.controlVertexIndex(4), PuppetMesh::kNoVertex);
    EXPECT_EQ(mesh.getControlPointCount(), 5u);
    EXPECT_NE(log.find("pin 0 at (-100, 50) is not inside the outline"), std::string::npos) << log;

    // A pin on the contour itself.
    PuppetMesh onEdge(&outline, Vec2(200, 200));
    // This mesh only serves to find a contour point; the second one uses the same outline and
    // places a pin exactly there.
    onEdge.addControlPoint(100, 100);
    onEdge.commit();
    const Vec2 corner = onEdge.contour()->points()[0];
    PuppetMesh second(&outline, Vec2(200, 200));
    second.addControlPoint(corner.x, corner.y);
    second.addControlPoint(100, 100);
    second.commit();
    EXPECT_EQ(second.controlVertexIndex(0), PuppetMesh::kNoVertex);
    EXPECT_NE(second.controlVertexIndex(1), PuppetMesh::kNoVertex);

    // A rejected pin never moves the mesh.
    const Vec2 before = vertexAt(mesh, n);
    // The update is dropped whole: the stored location stays at (-100, 50) too, not just the
    // vertices.
    mesh.updateControlPoint(0, Vec2(10, 10));
    EXPECT_EQ(mesh.getControlPointLocation(0), Vec2(-100, 50));
    mesh.updateDeformedMesh();
    EXPECT_EQ(vertexAt(mesh, n), before);
}

TEST(PuppetMeshTest, NoPinsOrOnePinStayUndeformed) {
    const Polygon outline = square(100);
    for (int pins : {0, 1}) {
        PuppetMesh mesh(&outline, Vec2(100, 100));
        if (pins == 1) mesh.addControlPoint(50, 50);
        mesh.commit();
        const uint32_t n = static_cast<uint32_t>(mesh.contour()->getPointCount());
        // More vertices than contour points plus pins means that inner points were added even
        // without pins.
        EXPECT_GT(mesh.mesh().GetNumVertices(), n + pins) << "centres are added";
        std::vector<float> rest = mesh.mesh().GetVertices();
        // With no pins, index 0 is out of range and must be ignored. With one pin, the pull from
        // 50 to 70 must not even shift the mesh.
        mesh.updateControlPoint(0, Vec2(70, 70));
        mesh.updateDeformedMesh();
        EXPECT_EQ(mesh.mesh().GetVertices(), rest) << pins;
        EXPECT_EQ(mesh.deformer().GetSetupCount(), 0u);
    }
}

TEST(PuppetMeshTest, MovingOnePinBendsTheMeshAndTheOtherPinsStay) {
    const Polygon outline = square(200);
    PuppetMesh mesh(&outline, Vec2(200, 200));
    mesh.addControlPoint(30, 100);
    mesh.addControlPoint(170, 100);
    mesh.addControlPoint(100, 30);
    mesh.commit();
    mesh.updateDeformedMesh();
    // Copied after an update with unmoved pins, so the later difference can only come from the
    // move.
    const std::vector<float> rest = mesh.mesh().GetVertices();
    const Rect restBox = mesh.getBoundingBox();
    EXPECT_NEAR(restBox.x, -PuppetMesh::kContourMargin, 1.0);

    mesh.updateControlPoint(0, Vec2(10, 130));
    EXPECT_EQ(mesh.getControlPointLocation(0), Vec2(10, 130));
    mesh.updateDeformedMesh();
    // Pins are hard constraints, met exactly both by the moved pin and by those that hold; the
    // vertices between them take up the bend.
    EXPECT_EQ(vertexAt(mesh, mesh.controlVertexIndex(0)), Vec2(10, 130));
    EXPECT_EQ(vertexAt(mesh, mesh.controlVertexIndex(1)), Vec2(170, 100));
    EXPECT_EQ(vertexAt(mesh, mesh.controlVertexIndex(2)), Vec2(100, 30));
    EXPECT_NE(mesh.mesh().GetVertices(), rest);
    EXPECT_EQ(mesh.deformer().GetSetupCount(), 1u);
    // Moving a pin again reuses the setup.
    mesh.updateControlPoint(0, Vec2(20, 120));
    mesh.updateDeformedMesh();
    // The setup depends on which vertices are pinned, not on where they are pulled, so a drag does
    // not pay for it again.
    EXPECT_EQ(mesh.deformer().GetSetupCount(), 1u);
}

TEST(PuppetMeshTest, UpdatesBeforeCommitOrOutOfRangeAndASecondCommitChangeNothing) {
    const Polygon outline = square(100);
    PuppetMesh mesh(&outline, Vec2(100, 100));
    mesh.addControlPoint(30, 30);
    mesh.addControlPoint(70, 70);
    mesh.updateControlPoint(0, Vec2(1, 1));
    EXPECT_EQ(mesh.getControlPointLocation(0), Vec2(30, 30));
    EXPECT_EQ(mesh.getBoundingBox(), Rect());
    mesh.commit();
    const uint32_t vertices = mesh.mesh().GetNumVertices();
    mesh.addControlPoint(50, 20);  // after commit: no vertex
    mesh.commit();
    EXPECT_EQ(mesh.mesh().GetNumVertices(), vertices);
    // The late pin is still counted and keeps its location, but without a vertex it cannot be
    // moved.
    EXPECT_EQ(mesh.getControlPointCount(), 3u);
    EXPECT_EQ(mesh.controlVertexIndex(2), PuppetMesh::kNoVertex);
    mesh.updateControlPoint(2, Vec2(60, 20));
    mesh.updateControlPoint(3, Vec2(60, 20));
    EXPECT_EQ(mesh.getControlPointLocation(2), Vec2(50, 20));
    // Pin 3 was never added; asking for it yields the zero vector.
    EXPECT_EQ(mesh.getControlPointLocation(3), Vec2(0, 0));
}

TEST(PuppetMeshTest, RepeatedOutlinePointsAndOutlinesTooSmallForAContour) {
    const Polygon repeated({Vec2(0, 0), Vec2(0, 0), Vec2(100, 0), Vec2(100, 0), Vec2(100, 100), Vec2(0, 100)});
    PuppetMesh mesh(&repeated, Vec2(100, 100));
    mesh.commit();
    ASSERT_NE(mesh.contour(), nullptr);
    const auto& pts = mesh.contour()->points();
    for (size_t i = 0; i < pts.size(); ++i) {
        // Compares all pairs, not just neighbours, so a point repeated elsewhere on the ring is
        // caught too.
        for (size_t j = i + 1; j < pts.size(); ++j) EXPECT_FALSE(pts[i] == pts[j]) << i << " " << j;
    }
    EXPECT_GT(mesh.mesh().GetNumTriangles(), 0u);

    const Polygon notANumber({Vec2(0, 0), Vec2(100, 0), Vec2(NAN, 100), Vec2(0, 100)});
    // Too few points, none at all, and a coordinate that is not a number each leave the mesh
    // without a contour, vertices or box.
    for (const Polygon& bad : {Polygon({Vec2(0, 0), Vec2(10, 10)}), Polygon(), notANumber}) {
        PuppetMesh empty(&bad, Vec2(100, 100));
        empty.addControlPoint(5, 5);
        empty.commit();
        EXPECT_EQ(empty.contour(), nullptr);
        EXPECT_EQ(empty.mesh().GetNumVertices(), 0u);
        EXPECT_EQ(empty.getBoundingBox(), Rect());
        // Both calls must be harmless on an empty mesh; the test passes by getting through them.
        empty.updateControlPoint(0, Vec2(1, 1));
        empty.updateDeformedMesh();
    }
    PuppetMesh none(nullptr, Vec2(100, 100));
    none.commit();
    EXPECT_EQ(none.mesh().GetNumVertices(), 0u);
}
TEST(PuppetMeshTest, AFourPointOutlineIsSmoothedAndStillCoversItsCorners) {
    const Polygon outline = square(200);
    PuppetMesh mesh(&outline, Vec2(200, 200));
    mesh.commit();
    ASSERT_NE(mesh.contour(), nullptr);
    // Smoothing cuts corners, so the widening has to outweigh it or the picture's corners would
    // fall outside the mesh.
    for (const Vec2& corner : outline.points()) EXPECT_TRUE(mesh.contour()->isPointInside(corner));
    EXPECT_GT(mesh.mesh().GetNumTriangles(), 0u);
}
