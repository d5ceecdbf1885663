#pragma once
// One outline of a layer turned into a deformable triangle mesh bent by pins. commit() smooths
// the outline, widens it by kContourMargin pixels, cuts its long straight stretches into short
// pieces, triangulates the enclosed area (the pins and the centres of a first triangulation as
// interior vertices) and hands the mesh to the as-rigid-as-possible deformer; afterwards moving a
// pin deforms the mesh lazily and the next draw uploads the moved vertices. Each vertex keeps the
// texture coordinate of its rest position (position / texture size), so the picture bends with
// the mesh.
//
// Vertex indices: the n contour points are 0 .. n - 1, then every accepted pin in the order added,
// then the centres. A pin outside the widened outline, on it, or on another pin gets no vertex
// (logged at commit): it keeps its stored position and never moves the mesh.
//
// Threading: one thread at a time (the drawing thread, or a caller holding the draw lock); GL work
// (draw, releaseBuffers, the destructor once drawn) only on the thread whose GL context is current.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/math/Rect.h"
#include "foundation/math/Vec2.h"
#include "gl/GLBase.h"
#include "mesh/arap/RigidMeshDeformer2D.h"
#include "mesh/arap/TriangleMesh.h"
#include "mesh/puppet/ConstrainedTriangulation.h"

namespace Orrin::Core {

class GLShader;
class Polygon;

class PuppetMesh : public GLBase {
public:
    // Marks a pin without a mesh vertex.
    static constexpr uint32_t kNoVertex = UINT32_MAX;
    // How far the outline is widened before triangulation, in layer pixels.
    static constexpr float kContourMargin = 16.0f;

    // Copies the outline's points; textureSize maps positions to texture coordinates.
    PuppetMesh(const Polygon* outline, const Vec2& textureSize);
    ~PuppetMesh() override;
    PuppetMesh(const PuppetMesh&) = delete;
    PuppetMesh& operator=(const PuppetMesh&) = delete;

    void addControlPoint(float x, float y);
    uint32_t getControlPointCount() const { return static_cast<uint32_t>(mControlPoints.size()); }
    // Builds contour, triangulation, mesh and deformer once; later calls do nothing.
    void commit();
    bool isCommitted() const { return mCommitted; }
    // Moves pin i when it received a vertex at commit; otherwise nothing.
    void updateControlPoint(uint32_t i, const Vec2& position);
    // The stored pin position; (0, 0) out of range.
    Vec2 getControlPointLocation(uint32_t i) const;
    // The mesh vertex of pin i, kNoVertex when it has none (rejected, added after commit, out of
    // range).
    uint32_t controlVertexIndex(uint32_t i) const;
    void invalidateConstrains() { mConstraintsValid = false; }
    // Hands the pins' current positions to the deformer as handles.
    void validateConstrains();
    // Recomputes the deformed positions when a pin moved since the last call.
    void updateDeformedMesh();
    // The deformed mesh's bounds in layer pixels; empty before commit or without vertices.
    Rect getBoundingBox() const;
    // Uploads moved vertices and draws the triangles with shader (in use; "position" at location 0,
    // 3 floats, and texture coordinates at location 1, 2 floats).
    void draw(GLShader* shader);
    // Deletes the GL buffers; the next draw makes them again.
    void releaseBuffers();

    // The processed outline (null before commit or when the outline gave none).
    const Polygon* contour() const { return mContour.get(); }
    const ARAP::TriangleMesh& mesh() const { return mMesh; }
    const ARAP::RigidMeshDeformer2D& deformer() const { return mDeformer; }
    const std::vector<ConstrainedTriangulation::Point>& meshPoints() const { return mMeshPoints; }
    const std::vector<ConstrainedTriangulation::Triangle>& triangles() const { return mTriangles; }

private:
    void updateContour(const Polygon* outline);
    void updateMeshPoints();
    void initDeformMesh();
    void updateBuffer();
    // Inside the contour, clear of its edges, and not on a pin accepted before.
    bool acceptsPin(const Vec2& p, const std::vector<ConstrainedTriangulation::Point>& accepted) const;

    bool mBuffersDirty = true;
    uint32_t mVertexBuffer = 0;
    uint32_t mIndexBuffer = 0;
    uint32_t mIndexCount = 0;
    bool mCommitted = false;
    bool mDeformationDirty = true;
    std::vector<uint32_t> mControlVertexIndices;
    std::vector<Vec2> mControlPoints;
    ARAP::TriangleMesh mMesh;
    ARAP::RigidMeshDeformer2D mDeformer;
    std::vector<ConstrainedTriangulation::Point> mMeshPoints;
    std::vector<ConstrainedTriangulation::Triangle> mTriangles;
    Vec2 mTextureSize;
    std::unique_ptr<Polygon> mContour;
    std::unique_ptr<Polygon> mOutline;
    bool mConstraintsValid = false;
};

}  // namespace Orrin::Core
