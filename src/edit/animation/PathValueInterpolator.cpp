#include "edit/animation/PathValueInterpolator.h"

#include "gl/shape/Line.h"
#include "gl/shape/Path.h"

namespace Orrin::Core {

PathValueInterpolator::PathValueInterpolator(const Path& path)
    : mPath(std::make_unique<Path>(path)), mFirst(path.getFirstPoint()), mLast(path.getLastPoint()) {}

PathValueInterpolator::PathValueInterpolator(const PathValueInterpolator& other)
    : ProgressInterpolator(other),
      mPath(std::make_unique<Path>(*other.mPath)),
      mFirst(other.mFirst),
      mLast(other.mLast) {}

PathValueInterpolator::~PathValueInterpolator() = default;

float PathValueInterpolator::interpolate(float x) {
    const float range = mLast.y - mFirst.y;
    // Level ends would divide by zero; without a height range the curve cannot shape progress.
    if (Vec2::negligible(range)) return x;
    const Vec2 p = Vec2::lerp(mFirst, mLast, x);
    float y = 0.0f;
    if (!yForX(p.x, &y)) return 0.0f;
    return (y - mFirst.y) / range;
}

bool PathValueInterpolator::yForX(float x, float* y) {
    mPath->updateCache();
    // The segment is found as Path::getYForX finds it (the first whose parameter for x lies in
    // 0..1). A straight segment's parameter there is eased (smoothstep), which would bend a
    // straight curve into an S: its y is taken on the line itself.
    for (Line* segment : mPath->getSegments()) {
        const float t = segment->getTForX(x, kPrecision);
        if (t < 0.0f || t > 1.0f) continue;
        if (segment->getOrder() == 1) {
            const Vec2 a = segment->startPoint();
            const Vec2 b = segment->lastPoint();
            *y = b.x != a.x ? a.y + (b.y - a.y) * ((x - a.x) / (b.x - a.x)) : a.y;
        } else {
            *y = segment->get(t).y;
        }
        return true;
    }
    return false;
}

}  // namespace Orrin::Core
