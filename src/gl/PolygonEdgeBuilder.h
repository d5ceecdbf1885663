#pragma once
// The anti-aliasing fringe of a convex polygon drawn with hard GL edges: every vertex is pushed
// inwards and outwards by half the edge width along its corner's miter, and the two rings are
// joined into a closed triangle strip whose alpha multiplier runs from 1 (inner ring) to 0 (outer
// ring). Each strip vertex is six floats: x, y, u, v, spare, alpha. Plain geometry, no GL.
//
// Threading: no shared state; one builder per caller.

#include <vector>

#include "foundation/math/Vec2.h"
#include "foundation/math/Vec3.h"
#include "foundation/math/Vec4.h"

namespace Orrin::Core {

class PolygonEdgeBuilder {
public:
    PolygonEdgeBuilder() = default;

    // Stores width * 1.01, so neighbouring fringes overlap slightly instead of leaving a seam.
    void setEdgeWidth(float width);
    float edgeWidth() const { return mEdgeWidth; }
    // The input ring; not owned, read at build().
    void setVertexBuffer(std::vector<Vec2>* vertices);
    // One (u, v, spare) per input vertex; not owned. Empties the coordinate outputs.
    void setTextureCoordsBuffer3(std::vector<Vec3>* coords);
    int textureCoordSize() const;
    // With follow set, the rings' coordinates move with their vertices, as the picture's own
    // mapping at each corner carries them: the picture keeps its pixel grid under the fringe
    // instead of being squeezed inside the inner ring (exact where the coordinates are straight
    // in the position, as on a drawn quad). Off by default.
    void setCoordsFollowVertices(bool follow) { mCoordsFollow = follow; }

    void clear();
    // Leaves every output empty when the edge width is not above 2e-6, an input is missing, the
    // coordinate count differs from the vertex count, or the ring has fewer than 3 vertices.
    // A ring wound clockwise on a y-down screen gets its inner ring inside the polygon.
    void build();

    const std::vector<float>& result() const { return mResult; }
    const std::vector<Vec2>& innerVertices() const { return mInnerVertices; }
    const std::vector<Vec2>& outerVertices() const { return mOuterVertices; }
    // The inner ring's coordinates (u, v, spare, alpha 1).
    const std::vector<Vec4>& innerCoords() const { return mInnerCoords; }

    static constexpr int kFloatsPerVertex = 6;

private:
    void appendStripVertex(const Vec2& position, const Vec4& coord);

    std::vector<Vec2>* mVertexBuffer = nullptr;
    std::vector<Vec3>* mTextureCoords = nullptr;
    std::vector<Vec2> mInnerVertices;
    std::vector<Vec2> mOuterVertices;
    std::vector<Vec4> mInnerCoords;
    std::vector<Vec4> mOuterCoords;
    std::vector<float> mResult;
    float mEdgeWidth = 1.0f;
    bool mCoordsFollow = false;
};

}  // namespace Orrin::Core
