/*
 * Checks how the mesh keeps its flat arrays: four floats a vertex, two a texture coordinate, and
 * the indices returned by appending. Optional arrays can be shorter than the vertex array, and the
 * queries for them report whether the sizes agree. The tests also cover the empty mesh, null
 * arguments and wrong sizes, where results are fixed values rather than errors.
 */
#include "mesh/arap/TriangleMesh.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

using Orrin::Core::ARAP::TriangleMesh;
using Orrin::Core::Wml::Vector2;
using Orrin::Core::Wml::Vector3;

namespace {

void appendXY(TriangleMesh& mesh, float x, float y) {
    const Vector3 p(x, y, 0.0f);
    mesh.AppendVertexData(&p, nullptr, false, nullptr, nullptr);
}

}  // namespace

TEST(TriangleMeshTest, BoundingBoxOfOneVertexAndOfNone) {
    TriangleMesh mesh;
    float box[6];
    mesh.GetBoundingBox(box);
    // The box holds minimum and maximum in turn for x, y and z. With no vertices it is inside out,
    // so the first vertex compared replaces both ends.
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(box[2 * axis], FLT_MAX);
        EXPECT_EQ(box[2 * axis + 1], -FLT_MAX);
    }
    const Vector3 p(1.0f, 2.0f, 3.0f);
    mesh.AppendVertexData(&p, nullptr, false, nullptr, nullptr);
    mesh.GetBoundingBox(box);
    const float expected[6] = {1, 1, 2, 2, 3, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(box[i], expected[i]) << i;
}

TEST(TriangleMeshTest, LongestEdgeIsTheHypotenuse) {
    TriangleMesh mesh;
    EXPECT_EQ(mesh.GetMaxEdgeLength(), 0.0f);
    appendXY(mesh, 0, 0);
    appendXY(mesh, 4, 0);
    appendXY(mesh, 0, 3);
    // Edges come from triangles, so three vertices without one still give 0. The triangle then has
    // sides 3, 4 and 5.
    EXPECT_EQ(mesh.GetMaxEdgeLength(), 0.0f);
    mesh.AppendTriangle(0, 1, 2);
    EXPECT_FLOAT_EQ(mesh.GetMaxEdgeLength(), 5.0f);
}

TEST(TriangleMeshTest, EraseTrianglesKeepsTheOthersInOrderAndIgnoresAWrongFlagCount) {
    TriangleMesh mesh;
    // The corners name vertices that do not exist, which appending accepts. They serve as labels:
    // triangle 2 is (2, 12, 22) and can be recognised after it moves to index 1.
    for (uint32_t t = 0; t < 3; ++t) mesh.AppendTriangle(t, t + 10, t + 20);
    mesh.EraseTriangles({false, true});
    EXPECT_EQ(mesh.GetNumTriangles(), 3u);
    mesh.EraseTriangles({false, true, false});
    ASSERT_EQ(mesh.GetNumTriangles(), 2u);
    uint32_t corners[3];
    mesh.GetTriangle(0, corners);
    EXPECT_EQ(corners[0], 0u);
    mesh.GetTriangle(1, corners);
    EXPECT_EQ(corners[0], 2u);
    EXPECT_EQ(corners[2], 22u);
}

TEST(TriangleMeshTest, AppendsFillTheArraysAsDocumented) {
    TriangleMesh mesh(16, 8);
    EXPECT_EQ(mesh.GetNumVertices(), 0u);
    EXPECT_EQ(mesh.AppendVertex(Vector3(1, 2, 3), nullptr), 0u);
    EXPECT_EQ(mesh.GetVertices(), (std::vector<float>{1, 2, 3, 1}));
    // With no colour given, the four floats of the position are stored as the colour, while
    // texture coordinates and normals stay empty.
    EXPECT_EQ(mesh.GetColors(), (std::vector<float>{1, 2, 3, 1}));
    EXPECT_TRUE(mesh.GetTextureCoords().empty());
    EXPECT_TRUE(mesh.GetNormals().empty());

    TriangleMesh flipped;
    const Vector3 p(0, 0, 0), n(0, 0, 1);
    flipped.AppendVertexData(&p, &n, true, nullptr, nullptr);
    EXPECT_EQ(flipped.GetNormals(), (std::vector<float>{0, 0, -1, 1}));

    // A null triangle returns 0, which is also the index of the first real one, so the count is
    // what tells the two apart.
    EXPECT_EQ(mesh.AppendTriangleData(nullptr), 0u);
    EXPECT_EQ(mesh.GetNumTriangles(), 0u);
    const uint32_t tri[3] = {0, 0, 0};
    EXPECT_EQ(mesh.AppendTriangleData(tri), 0u);
    EXPECT_EQ(mesh.AppendTriangleData(tri), 1u);
}

TEST(TriangleMeshTest, TextureCoordinatesOutOfStepWithVertices) {
    TriangleMesh mesh;
    const float position[4] = {0, 0, 0, 1};
    const float uv[2] = {0.5f, 0.25f};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(mesh.AppendVertexData(position, nullptr, nullptr, uv), i);
    EXPECT_TRUE(mesh.HasVertexTextureCoords());
    mesh.AppendVertexData(position, nullptr, nullptr, nullptr);
    EXPECT_EQ(mesh.AppendVertexData(position, nullptr, nullptr, nullptr), 5u);
    // Six vertices now face four coordinate pairs, so the mesh reports none, though the pairs
    // already stored can still be read.
    EXPECT_FALSE(mesh.HasVertexTextureCoords());
    Vector2 read;
    mesh.GetTextureCoords(3, read);
    EXPECT_EQ(read, Vector2(0.5f, 0.25f));
}

TEST(TriangleMeshTest, SetAddResizeAndMaskedClear) {
    TriangleMesh mesh;
    const float position[4] = {7, 8, 9, 1};
    // Writing index 2 of an empty mesh enlarges it to three vertices and fills the skipped ones
    // with zeros, w included.
    mesh.AddVertexData(2, position, nullptr, nullptr, nullptr);
    EXPECT_EQ(mesh.GetNumVertices(), 3u);
    Vector3 v;
    mesh.GetVertex(0, v);
    EXPECT_EQ(v, Vector3(0, 0, 0));
    mesh.GetVertex(2, v);
    EXPECT_EQ(v, Vector3(7, 8, 9));
    mesh.SetVertex(1, Vector3(4, 5, 6));
    mesh.GetVertex(1, v);
    EXPECT_EQ(v, Vector3(4, 5, 6));
    EXPECT_EQ(mesh.GetVertices()[7], 0.0f);  // w untouched

    // The mask selects the arrays to resize: two triangles and two coordinate pairs, or four
    // floats. The three vertices are not affected.
    mesh.Resize(TriangleMesh::kTriangles | TriangleMesh::kTexCoords, 2);
    EXPECT_EQ(mesh.GetNumTriangles(), 2u);
    EXPECT_EQ(mesh.GetTextureCoords().size(), 4u);
    const float uv0[2] = {0, 0}, uv1[2] = {1, 0}, uv2[2] = {0, 1};
    mesh.AddTriTexCoordData(1, uv0, uv1, uv2);
    EXPECT_TRUE(mesh.HasTriangleTextureCoords());
    Vector2 a, b, c;
    mesh.GetTriTexCoords(1, a, b, c);
    EXPECT_EQ(c, Vector2(0, 1));
    mesh.Clear(TriangleMesh::kTriangles);
    EXPECT_EQ(mesh.GetNumTriangles(), 0u);
    EXPECT_EQ(mesh.GetNumVertices(), 3u);
    // Unlike the masked call above, which left the vertices in place, this form empties them and
    // the triangle texture coordinates too.
    mesh.Clear(true);
    EXPECT_EQ(mesh.GetNumVertices(), 0u);
    EXPECT_TRUE(mesh.GetTriTexCoords().empty());
}
