#pragma once
// Stroke tessellation of a drawable shape: one triangle strip per contour with round, bevel or
// miter joins and, on open contours, round, square or butt caps. Anti-aliasing is carried by the
// vertices' (u, v): u runs across the stroke (0 and 1 at its sides, 0.5 on the centre of a fan),
// v along it (falling to 0 at the far edge of a butt cap's fringe band).
//
// Threading: GL thread, with the drawable that owns it; no lock.

#include "gl/shape/ShapeCache.h"

namespace Orrin::Core {

class ShapeStrokeCache : public ShapeCache {
public:
    explicit ShapeStrokeCache(DrawableShape* drawable);
    ~ShapeStrokeCache() override = default;

    bool cacheShape(bool force) override;

    // Divisions of a round cap or join of radius r spanning arc radians within tol; at least 2 and
    // at most kMaxCurveDivs.
    static int hvCurveDivsS(float r, float arc, float tol);

    // Caps write from vertex dst and return the next free index. (dx, dy) is the unit direction of
    // the contour at p, w the half width, d the cap's reach and aa the fringe band.
    int buttCapStartS(int dst, const PathFlattenPoint* p, float dx, float dy, float w, float d, float aa);
    int buttCapEndS(int dst, const PathFlattenPoint* p, float dx, float dy, float w, float d, float aa);
    int squareCapStartS(int dst, const PathFlattenPoint* p, float dx, float dy, float w, float d, float aa);
    int squareCapEndS(int dst, const PathFlattenPoint* p, float dx, float dy, float w, float d, float aa);
    // Fans of ncap spokes; aa is not used.
    int roundCapStartS(int dst, const PathFlattenPoint* p, float dx, float dy, float w, int ncap, float aa);
    int roundCapEndS(int dst, const PathFlattenPoint* p, float dx, float dy, float w, int ncap, float aa);
    // A round join at p1; writes 2k + 4 vertices (k between 2 and ncap). The fringe is not used.
    int roundJoinS(int dst, const PathFlattenPoint* p0, const PathFlattenPoint* p1, float lw, float rw, float lu,
                   float ru, int ncap, float fringe);

    static constexpr float kMaxStrokeWidth = 200.0f;
    // Bounds the vertex count of round caps and joins when the tolerance degenerates.
    static constexpr int kMaxCurveDivs = 256;
};

}  // namespace Orrin::Core
