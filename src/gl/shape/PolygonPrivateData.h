#pragma once
// The integer copy of a Polygon's ring that the Clipper library works on: each float point scaled
// by kPrecisionScale and truncated towards zero.
//
// Threading: belongs to its polygon (one thread at a time).

#include <vector>

#include <polyclipping/clipper.hpp>

namespace Orrin::Core {

class Polygon;

class PolygonPrivateData {
public:
    std::vector<ClipperLib::IntPoint> scaledPoints;

    // Clears polygon, then adds each integer point divided by kPrecisionScale in integer
    // arithmetic (truncated towards zero), so results have whole-number coordinates.
    static void ConvertToPolygon(const std::vector<ClipperLib::IntPoint>* ring, Polygon* polygon);
};

}  // namespace Orrin::Core
