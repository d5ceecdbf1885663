/*
 * Turns scaled integers back into a polygon's points: at scale 100, 1299 becomes 12 and -1299
 * becomes -12.
 */
#include "gl/shape/PolygonPrivateData.h"

#include "gl/shape/Polygon.h"

namespace Orrin::Core {

void PolygonPrivateData::ConvertToPolygon(const std::vector<ClipperLib::IntPoint>* ring, Polygon* polygon) {
    if (polygon == nullptr) return;
    polygon->clear();
    // Comes after the clear, so a null ring gives an empty polygon.
    if (ring == nullptr) return;
    const ClipperLib::cInt scale = Polygon::precisionScale();
    for (const ClipperLib::IntPoint& p : *ring) {
        polygon->addPoint(static_cast<float>(p.X / scale), static_cast<float>(p.Y / scale));
    }
}

}  // namespace Orrin::Core
