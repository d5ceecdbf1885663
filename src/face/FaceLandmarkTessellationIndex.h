#pragma once
// The line table of the face landmark tessellation: 852 triangles over the 468 points of a face
// mesh (the outline with the two eye openings and the mouth opening left open), each triangle as
// its closed outline (a, b), (b, c), (c, a): 5,112 indices read as 2,556 segments. The first
// triangles are those every face mesh of this layout starts with; the rest triangulate the
// layout of the synthetic test face (a constrained Delaunay triangulation).
//
// Threading: constant data; any thread.

#include <array>
#include <cstdint>

namespace Orrin::Core {

constexpr int kFaceLandmarkPointCount = 468;
constexpr int kFaceLandmarkTriangleCount = 852;
constexpr int kFaceLandmarkTessellationIndexCount = 6 * kFaceLandmarkTriangleCount;

// Triangle t is (3t, 3t + 1, 3t + 2).
extern const std::array<uint16_t, 3 * kFaceLandmarkTriangleCount> kFaceLandmarkTriangles;
// Segment pairs, three per triangle in table order.
extern const std::array<uint32_t, kFaceLandmarkTessellationIndexCount> kFaceLandmarkTessellationIndex;

}  // namespace Orrin::Core
