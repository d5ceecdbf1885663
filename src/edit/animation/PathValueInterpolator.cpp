#include "edit/animation/PathValueInterpolator.h"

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
    if (!mPath->getYForX(p.x, &y, kPrecision)) return 0.0f;
    return (y - mFirst.y) / range;
}

}  // namespace Orrin::Core
