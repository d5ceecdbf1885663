#pragma once
// As-rigid-as-possible deformation of a planar triangle mesh (Igarashi, Moscovich and Hughes
// 2005): chosen vertices, the handles, sit at given positions and every triangle keeps its rest
// shape as well as it can. Step 1 solves all free vertices at once letting each triangle rotate and
// scale uniformly; in rigid mode step 2 fits each triangle to that result, rescales it to its rest
// size and solves again so that every edge follows its rescaled triangle.
//
// What depends only on the mesh and on which vertices are handles (the setup: one dense inverse
// and two LU factorisations) is built once per handle set; moving handles costs products and back
// substitutions only. A setup that cannot be built (degenerate triangle, vertex on no triangle, a
// connected part with fewer than two handles) is logged once per handle set and the mesh is then
// shown at rest rather than deformed with a missing inverse.
//
// Threading: one thread at a time; the deformer takes no locks.

#include <cstdint>
#include <set>
#include <vector>

#include "mesh/wml/GMatrix.h"
#include "mesh/wml/LinearSystemExt.h"
#include "mesh/wml/Vector2.h"

namespace Orrin::Core::ARAP {

class TriangleMesh;

class RigidMeshDeformer2D {
public:
    struct Vertex {
        Wml::Vector2 position;
    };

    // One handle; handles are ordered by vertex index, one per vertex.
    struct Constraint {
        uint32_t vertexIndex = 0;
        Wml::Vector2 position = Wml::Vector2::ZERO;
        bool operator<(const Constraint& other) const { return vertexIndex < other.vertexIndex; }
    };

    struct Triangle {
        uint32_t vertexIndices[3] = {0, 0, 0};
        // Entry k: corner (k + 2) mod 3 in the frame of the rest edge from corner k to corner
        // (k + 1) mod 3 and its quarter turn clockwise.
        Wml::Vector2 localCoords[3];
        Wml::Vector2 scaledCorners[3];
        Wml::GMatrix fitInverse;   // 4 × 4, -F⁻¹ of the scaling step
        Wml::GMatrix fitCoupling;  // 4 × 6, C of the scaling step
    };

    RigidMeshDeformer2D();
    ~RigidMeshDeformer2D();
    RigidMeshDeformer2D(const RigidMeshDeformer2D&) = delete;
    RigidMeshDeformer2D& operator=(const RigidMeshDeformer2D&) = delete;

    // Takes the rest shape (x, y of every vertex) and the triangles; all handles are dropped. A
    // triangle whose rest corners coincide or are collinear is logged and leaves the mesh unusable
    // (no setup) until a usable mesh is given.
    void InitializeFromMesh(const TriangleMesh* mesh);
    // False (logged, nothing changed) for a vertex index outside the mesh.
    bool SetDeformedHandle(uint32_t vertex, const Wml::Vector2& position);
    bool UpdateConstraint(const Constraint& constraint);
    void RemoveHandle(uint32_t vertex);
    void InvalidateSetup();
    void ForceValidation() { ValidateSetup(); }
    // Builds the setup when it is invalid and there are at least two handles; false when it is
    // not valid afterwards.
    bool ValidateSetup();
    // Deforms, then writes (x, y, 0) of every vertex below the mesh's vertex count: the deformed
    // positions, or the rest positions with fewer than two handles or without a valid setup.
    // False when the deformation could not run although two or more handles are set.
    bool UpdateDeformedMesh(TriangleMesh* mesh, bool rigid);
    bool ValidateDeformedMesh(bool rigid);

    Wml::Vector2 GetInitialVert(uint32_t vertex) const { return mRestVertices[vertex].position; }
    // A point of the deformed shape mapped back to the rest shape through the first deformed
    // triangle that contains it; unchanged when none does.
    void UnTransformPoint(Wml::Vector2& point) const;

    uint32_t GetVertexCount() const { return static_cast<uint32_t>(mRestVertices.size()); }
    const std::vector<Vertex>& GetDeformedVertices() const { return mDeformedVertices; }
    const std::set<Constraint>& GetHandles() const { return mHandles; }
    const std::vector<Triangle>& GetTriangles() const { return mTriangles; }
    bool IsSetupValid() const { return mSetupValid; }
    // How many times the setup has been built (successfully or not) since construction.
    uint64_t GetSetupCount() const { return mSetupCount; }

private:
    bool PrecomputeOrientationMatrix();
    bool PrecomputeScalingMatrices(size_t triangle);
    bool PrecomputeFittingMatrices();
    // Fills mSolveIndex: free vertices 0 .. F - 1 ascending, then the handles in set order.
    bool BuildSolveOrder(std::vector<Constraint>& handles);
    void UpdateScaledTriangle(size_t triangle);
    bool ApplyFittingStep();

    std::vector<Vertex> mRestVertices;
    std::vector<Vertex> mDeformedVertices;
    std::vector<Triangle> mTriangles;
    std::set<Constraint> mHandles;
    bool mSetupValid = false;
    // The last setup of this handle set failed: not retried (nor logged again) until it changes.
    bool mSetupFailed = false;
    // Every rest triangle had usable local coordinates.
    bool mMeshUsable = true;
    uint64_t mSetupCount = 0;
    Wml::GMatrix mHandleToFree;
    std::vector<uint32_t> mSolveIndex;
    Wml::GMatrix mFitMatrixX;
    Wml::GMatrix mFitMatrixY;
    Wml::GMatrix mFitHandleX;
    Wml::GMatrix mFitHandleY;
    Wml::LinearSystemExt::LUData mFitLUX;
    Wml::LinearSystemExt::LUData mFitLUY;
};

// destination(i, j) = source(firstRow + i, firstColumn + j) over the destination's size.
void ExtractSubMatrix(const Wml::GMatrix& source, int firstRow, int firstColumn, Wml::GMatrix& destination);

}  // namespace Orrin::Core::ARAP

namespace Orrin::Core::Wml {
// Scales the triangle (a, b, c) by s about its centroid.
void Scale(Vector2& a, Vector2& b, Vector2& c, float s);
}  // namespace Orrin::Core::Wml
