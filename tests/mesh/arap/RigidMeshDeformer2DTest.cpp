/*
 * Pins handles to vertices of small meshes, runs the deformer and compares the vertices it writes
 * back with positions worked out by hand. The rest shape is taken when the deformer is
 * initialized, and each update overwrites the mesh it is given, so tests that need the original
 * positions keep a second grid. Setup depends on which vertices are handles and not on where they
 * are: moving a handle reuses it, while adding or removing one makes it invalid. Captured log text
 * and the setup count show how often that work ran.
 */
#include "mesh/arap/RigidMeshDeformer2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mesh/arap/TriangleMesh.h"
#include "support/LogCapture.h"

using Orrin::Core::ARAP::RigidMeshDeformer2D;
using Orrin::Core::ARAP::TriangleMesh;
using Orrin::Core::Wml::Vector2;
using Orrin::Core::Wml::Vector3;

namespace {

// Vertices are numbered row by row, so vertex j * 10 + i lies at (10 * i, 10 * j): 34 is at (40,
// 30) and 99 at (90, 90). The tests rely on this numbering.
constexpr int kGrid = 10;
constexpr float kSpacing = 10.0f;

// A kGrid × kGrid grid of points kSpacing apart, two triangles a cell.
TriangleMesh gridMesh() {
    TriangleMesh mesh;
    for (int j = 0; j < kGrid; ++j) {
        for (int i = 0; i < kGrid; ++i) mesh.AppendVertex(Vector3(i * kSpacing, j * kSpacing, 0.0f), nullptr);
    }
    for (int j = 0; j + 1 < kGrid; ++j) {
        for (int i = 0; i + 1 < kGrid; ++i) {
            // The two triangles of a cell share the diagonal from a to d and wind the same way.
            // The first cell has a = 0, b = 1, c = 10 and d = 11, giving (0, 1, 11) and (0, 11,
            // 10).
            const uint32_t a = j * kGrid + i, b = a + 1, c = a + kGrid, d = c + 1;
            mesh.AppendTriangle(a, b, d);
            mesh.AppendTriangle(a, d, c);
        }
    }
    return mesh;
}

// (0, 0), (1, 0), (0, 1).
TriangleMesh unitTriangle() {
    TriangleMesh mesh;
    mesh.AppendVertex(Vector3(0, 0, 0), nullptr);
    mesh.AppendVertex(Vector3(1, 0, 0), nullptr);
    mesh.AppendVertex(Vector3(0, 1, 0), nullptr);
    mesh.AppendTriangle(0, 1, 2);
    return mesh;
}

Vector2 vertexXY(const TriangleMesh& mesh, uint32_t i) {
    Vector3 p;
    mesh.GetVertex(i, p);
    return {p.X(), p.Y()};
}

int countOf(const std::string& text, const std::string& needle) {
    int count = 0;
    // The search resumes one character after the last match, so overlapping matches would be
    // counted separately.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// The rigid motion used below: a turn by angle about centre, then a translation.
Vector2 moved(const Vector2& p, const Vector2& centre, float angle, const Vector2& shift) {
    const float c = std::cos(angle), s = std::sin(angle);
    // The turn is applied to the offset from centre, so centre itself only takes the shift. In the
    // test below, vertex 11 at (10, 10) turns by 30 degrees about (45, 45), shifts by (15, -7) and
    // lands near (47.19, -9.81).
    const Vector2 d = p - centre;
    return Vector2(c * d.X() - s * d.Y() + centre.X() + shift.X(), s * d.X() + c * d.Y() + centre.Y() + shift.Y());
}

}  // namespace

TEST(RigidMeshDeformer2DTest, UnitTriangleLocalCoordinates) {
    TriangleMesh mesh = unitTriangle();
    RigidMeshDeformer2D deformer;
    deformer.InitializeFromMesh(&mesh);
    ASSERT_EQ(deformer.GetTriangles().size(), 1u);
    // Entry i describes corner i + 2, counted round the triangle, in a frame that starts at corner
    // i, has the edge to corner i + 1 as its first axis and that edge turned from (x, y) to (y,
    // -x) as its second. For entry 0 the edge is (1, 0) and the second axis (0, -1), so corner 2
    // at (0, 1) becomes (0, -1).
    const Vector2* local = deformer.GetTriangles()[0].localCoords;
    EXPECT_EQ(local[0], Vector2(0.0f, -1.0f));
    EXPECT_EQ(local[1], Vector2(0.5f, -0.5f));
    EXPECT_EQ(local[2], Vector2(1.0f, -1.0f));
}

TEST(RigidMeshDeformer2DTest, GridHandlesAtRestKeepTheRestShape) {
    for (bool rigid : {false, true}) {
        TriangleMesh mesh = gridMesh();
        const TriangleMesh rest = gridMesh();
        RigidMeshDeformer2D deformer;
        deformer.InitializeFromMesh(&mesh);
        std::string log = kytest::captureLog([&] {
            // A failed ASSERT inside the lambda leaves the lambda and not the test. The residual
            // count below would then fail as well, because the update was never reached.
            for (uint32_t handle : {0u, 99u}) ASSERT_TRUE(deformer.SetDeformedHandle(handle, vertexXY(rest, handle)));
            deformer.ForceValidation();
            EXPECT_TRUE(deformer.UpdateDeformedMesh(&mesh, rigid));
        });
        EXPECT_EQ(countOf(log, "(test) Residual is"), 1) << log;
        float worst = 0.0f;
        for (uint32_t i = 0; i < mesh.GetNumVertices(); ++i) {
            worst = std::max(worst, Vector2(vertexXY(mesh, i) - vertexXY(rest, i)).Length());
        }
        EXPECT_LT(worst, 1e-4f) << "rigid " << rigid;
    }
}

TEST(RigidMeshDeformer2DTest, GridFollowsTwoHandlesTurnedAndMovedAndSetupRunsOncePerHandleSet) {
    for (bool rigid : {false, true}) {
        TriangleMesh mesh = gridMesh();
        const TriangleMesh rest = gridMesh();
        RigidMeshDeformer2D deformer;
        deformer.InitializeFromMesh(&mesh);
        const uint32_t first = 11, second = 88;
        // The centre is the midpoint of (10, 10) and (80, 80), which is (45, 45).
        const Vector2 centre = (vertexXY(rest, first) + vertexXY(rest, second)) * 0.5f;
        const float angle = static_cast<float>(M_PI / 6.0);
        const Vector2 shift(15.0f, -7.0f);
        std::string log = kytest::captureLog([&] {
            // At rest first, then moved: the move reuses the setup.
            deformer.SetDeformedHandle(first, vertexXY(rest, first));
            deformer.SetDeformedHandle(second, vertexXY(rest, second));
            deformer.UpdateDeformedMesh(&mesh, rigid);
            EXPECT_EQ(deformer.GetSetupCount(), 1u);
            deformer.SetDeformedHandle(first, moved(vertexXY(rest, first), centre, angle, shift));
            deformer.SetDeformedHandle(second, moved(vertexXY(rest, second), centre, angle, shift));
            deformer.ForceValidation();
            EXPECT_TRUE(deformer.UpdateDeformedMesh(&mesh, rigid));
        });
        EXPECT_EQ(deformer.GetSetupCount(), 1u);
        EXPECT_EQ(countOf(log, "Computing matrices for mesh with 100 verts"), 1) << log;
        float worst = 0.0f;
        for (uint32_t i = 0; i < mesh.GetNumVertices(); ++i) {
            const Vector2 expected = moved(vertexXY(rest, i), centre, angle, shift);
            worst = std::max(worst, Vector2(vertexXY(mesh, i) - expected).Length());
        }
        // Both handles follow one rigid motion, so the whole grid can follow it without any
        // distortion, and the same result is expected with and without the rigid step.
        EXPECT_LE(worst, 1e-3f) << "rigid " << rigid;

        // A third handle is a new handle set.
        deformer.SetDeformedHandle(55, vertexXY(mesh, 55));
        EXPECT_FALSE(deformer.IsSetupValid());
        EXPECT_TRUE(deformer.UpdateDeformedMesh(&mesh, rigid));
        EXPECT_EQ(deformer.GetSetupCount(), 2u);
    }
}

TEST(RigidMeshDeformer2DTest, FewerThanTwoHandlesWriteTheRestShape) {
    TriangleMesh mesh = gridMesh();
    RigidMeshDeformer2D deformer;
    deformer.InitializeFromMesh(&mesh);
    // Vertex 5 is displaced after initialization, so getting (50, 0) back shows that the update
    // writes the stored rest shape and not what the mesh held.
    mesh.SetVertex(5, Vector3(500, 500, 7));
    EXPECT_TRUE(deformer.UpdateDeformedMesh(&mesh, true));
    EXPECT_EQ(vertexXY(mesh, 5), Vector2(50, 0));
    // One handle leaves the turn about it undetermined, so its target (60, 60) is not used. The
    // call still succeeds, z returns to 0 and no setup is run.
    deformer.SetDeformedHandle(5, Vector2(60, 60));
    EXPECT_TRUE(deformer.UpdateDeformedMesh(&mesh, true));
    Vector3 p;
    mesh.GetVertex(5, p);
    EXPECT_EQ(p, Vector3(50, 0, 0));
    EXPECT_EQ(deformer.GetSetupCount(), 0u);
}

TEST(RigidMeshDeformer2DTest, AHandleOutsideTheMeshIsRefused) {
    TriangleMesh mesh = gridMesh();
    RigidMeshDeformer2D deformer;
    deformer.InitializeFromMesh(&mesh);
    bool accepted = true;
    // The grid has vertices 0 to 99, so 100 is the first index outside it.
    const std::string log = kytest::captureLog([&] { accepted = deformer.SetDeformedHandle(100, Vector2(1, 1)); });
    EXPECT_FALSE(accepted);
    EXPECT_NE(log.find("handle on vertex 100 refused"), std::string::npos) << log;
    EXPECT_TRUE(deformer.GetHandles().empty());
    // Adding 1 to this index would wrap round to 0, so it tests the bound at its extreme. The
    // unchanged size of 100 shows that a refused handle does not enlarge the vertex list.
    EXPECT_FALSE(deformer.SetDeformedHandle(UINT32_MAX, Vector2(1, 1)));
    EXPECT_EQ(deformer.GetDeformedVertices().size(), 100u);
}

// A failed setup is remembered for the current handle set. The second update, in the other mode,
// fails without trying again, which is why one log line and a setup count of 1 are expected after
// two calls.
TEST(RigidMeshDeformer2DTest, AFailedSetupStopsDeformationOnceWithALogLine) {
    struct Case {
        const char* name;
        bool degenerate;   // two coincident corners
        bool strayVertex;  // a vertex on no triangle
    };
    for (const Case& c : {Case{"degenerate", true, false}, Case{"stray vertex", false, true}}) {
        TriangleMesh mesh = gridMesh();
        // Vertex 1 now coincides with vertex 0, so triangle (0, 1, 11) has no area and no usable
        // frame along that edge.
        if (c.degenerate) mesh.SetVertex(1, Vector3(0, 0, 0));
        if (c.strayVertex) mesh.AppendVertex(Vector3(500, 500, 0), nullptr);
        RigidMeshDeformer2D deformer;
        std::string log = kytest::captureLog([&] {
            deformer.InitializeFromMesh(&mesh);
            deformer.SetDeformedHandle(11, Vector2(0, 0));
            deformer.SetDeformedHandle(88, Vector2(200, 300));
            EXPECT_FALSE(deformer.UpdateDeformedMesh(&mesh, true)) << c.name;
            EXPECT_FALSE(deformer.UpdateDeformedMesh(&mesh, false)) << c.name;
        });
        EXPECT_EQ(countOf(log, "ARAP: setup failed"), 1) << c.name << "\n" << log;
        EXPECT_EQ(deformer.GetSetupCount(), 1u) << c.name;
        // The handle on vertex 88 asked for (200, 300), but a failed update writes the rest
        // position (80, 80) instead.
        EXPECT_FALSE(deformer.IsSetupValid());
        // The mesh is shown at rest, every coordinate finite.
        EXPECT_EQ(vertexXY(mesh, 88), Vector2(80, 80)) << c.name;
        for (uint32_t i = 0; i < mesh.GetNumVertices(); ++i) {
            const Vector2 p = vertexXY(mesh, i);
            EXPECT_TRUE(std::isfinite(p.X()) && std::isfinite(p.Y())) << c.name << " " << i;
        }
    }
}

TEST(RigidMeshDeformer2DTest, APartWithOneHandleIsRefused) {
    // Two triangles that share no edge, both handles in the first.
    TriangleMesh mesh;
    // The second pass adds vertices 3 to 5 as a copy of the first three, 100 to the right.
    for (float x : {0.0f, 100.0f}) {
        mesh.AppendVertex(Vector3(x, 0, 0), nullptr);
        mesh.AppendVertex(Vector3(x + 10, 0, 0), nullptr);
        mesh.AppendVertex(Vector3(x, 10, 0), nullptr);
    }
    mesh.AppendTriangle(0, 1, 2);
    mesh.AppendTriangle(3, 4, 5);
    RigidMeshDeformer2D deformer;
    deformer.InitializeFromMesh(&mesh);
    deformer.SetDeformedHandle(0, Vector2(1, 1));
    deformer.SetDeformedHandle(1, Vector2(11, 1));
    const std::string log = kytest::captureLog([&] { EXPECT_FALSE(deformer.UpdateDeformedMesh(&mesh, true)); });
    EXPECT_NE(log.find("fewer than two handles"), std::string::npos) << log;
    // With a handle in each part... two in each.
    deformer.SetDeformedHandle(3, Vector2(101, 1));
    deformer.SetDeformedHandle(4, Vector2(111, 1));
    EXPECT_TRUE(deformer.UpdateDeformedMesh(&mesh, true));
    EXPECT_NEAR(vertexXY(mesh, 5).X(), 101.0f, 1e-4f);
    EXPECT_NEAR(vertexXY(mesh, 5).Y(), 11.0f, 1e-4f);
}

// No vertex is left to solve for, and the handle positions are taken exactly. They stretch the
// sides of length 1 to 2 and 4, so even the rigid mode must not pull a handle back towards the
// rest shape.
TEST(RigidMeshDeformer2DTest, EveryVertexAHandleGivesTheHandles) {
    TriangleMesh mesh = unitTriangle();
    RigidMeshDeformer2D deformer;
    deformer.InitializeFromMesh(&mesh);
    deformer.SetDeformedHandle(0, Vector2(5, 5));
    deformer.SetDeformedHandle(1, Vector2(7, 5));
    deformer.SetDeformedHandle(2, Vector2(5, 9));
    EXPECT_TRUE(deformer.UpdateDeformedMesh(&mesh, true));
    EXPECT_EQ(vertexXY(mesh, 2), Vector2(5, 9));
}

TEST(RigidMeshDeformer2DTest, RemoveHandleResetsTheVertexAndInvalidates) {
    TriangleMesh mesh = gridMesh();
    RigidMeshDeformer2D deformer;
    deformer.InitializeFromMesh(&mesh);
    deformer.SetDeformedHandle(0, Vector2(0, 0));
    deformer.SetDeformedHandle(99, Vector2(90, 90));
    EXPECT_TRUE(deformer.ValidateSetup());
    // Removing a vertex that was never a handle still invalidates the setup and leaves the vertex
    // at its rest position (50, 40).
    deformer.RemoveHandle(45);  // not a handle
    EXPECT_FALSE(deformer.IsSetupValid());
    EXPECT_EQ(deformer.GetDeformedVertices()[45].position, Vector2(50, 40));
    deformer.SetDeformedHandle(99, Vector2(300, 300));
    deformer.RemoveHandle(99);
    EXPECT_EQ(deformer.GetDeformedVertices()[99].position, Vector2(90, 90));
    EXPECT_EQ(deformer.GetHandles().size(), 1u);
}

TEST(RigidMeshDeformer2DTest, UnTransformPointMapsBackToTheRestShape) {
    TriangleMesh mesh = gridMesh();
    RigidMeshDeformer2D deformer;
    deformer.InitializeFromMesh(&mesh);
    deformer.SetDeformedHandle(0, Vector2(20, 30));
    deformer.SetDeformedHandle(99, Vector2(110, 120));  // moved by (20, 30)
    ASSERT_TRUE(deformer.UpdateDeformedMesh(&mesh, true));
    // Both handles move by (20, 30), so vertex 34 goes from (40, 30) to about (60, 60), and
    // mapping it back must return the first position.
    Vector2 p = vertexXY(mesh, 34);
    deformer.UnTransformPoint(p);
    EXPECT_NEAR(p.X(), 40.0f, 1e-3f);
    EXPECT_NEAR(p.Y(), 30.0f, 1e-3f);
    // This point lies in no deformed triangle, so there is nothing to map it through and it comes
    // back unchanged.
    Vector2 outside(-500, -500);
    deformer.UnTransformPoint(outside);
    EXPECT_EQ(outside, Vector2(-500, -500));
}
