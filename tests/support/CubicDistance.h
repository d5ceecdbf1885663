#pragma once
// Test reference: the distance from a point to the nearest cubic of a contour, each cubic sampled
// in double precision on a grid of 4096 steps (which holds every parameter k / 16).

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "gl/shape/Line.h"
#include "gl/shape/Path.h"

namespace kytest {

inline double distanceToCubics(const Orrin::Core::Path& path, Orrin::Core::Vec2 p) {
    double best = std::numeric_limits<double>::max();
    for (Orrin::Core::Line* segment : path.getSegments()) {
        const std::vector<Orrin::Core::Vec2>& c = segment->getPoints();
        if (c.size() != 4) continue;
        constexpr int kSamples = 4096;
        for (int i = 0; i <= kSamples; ++i) {
            const double t = static_cast<double>(i) / kSamples;
            const double s = 1.0 - t;
            const double x = s * s * s * c[0].x + 3 * s * s * t * c[1].x + 3 * s * t * t * c[2].x + t * t * t * c[3].x;
            const double y = s * s * s * c[0].y + 3 * s * s * t * c[1].y + 3 * s * t * t * c[2].y + t * t * t * c[3].y;
            best = std::min(best, std::hypot(x - p.x, y - p.y));
        }
    }
    return best;
}

}  // namespace kytest
