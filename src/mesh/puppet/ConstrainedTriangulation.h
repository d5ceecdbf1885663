#pragma once
// Constrained Delaunay triangulation of the area inside one closed outline, with extra points
// inside it as further vertices. Every point carries the index of the mesh vertex it becomes, and
// the triangles come back with copies of their corners, so a caller maps them to its own vertices.
// (The triangulation library is kept inside the .cpp: its headers are heavy.)
//
// Threading: a pure function of its arguments; any thread.

#include <array>
#include <cstdint>
#include <vector>

namespace Orrin::Core {

class ConstrainedTriangulation {
public:
    struct Point {
        double x = 0.0;
        double y = 0.0;
        uint32_t index = 0;
    };
    struct Triangle {
        std::array<Point, 3> corners;
    };

    // The triangles inside the ring boundary (its last point joins its first) whose vertices are
    // the boundary and interior points. False, with a log line and out empty, when the input
    // breaks the triangulation's preconditions: fewer than three boundary points, a boundary that
    // crosses itself, points that coincide, or a triangle corner that is none of the given points.
    // Interior points outside the ring belong to no triangle.
    static bool triangulate(const std::vector<Point>& boundary, const std::vector<Point>& interior,
                            std::vector<Triangle>& out);
};

}  // namespace Orrin::Core
