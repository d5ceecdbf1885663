/*
 * Collects finite points into a running minimum and maximum, then rounds that box outwards to a
 * pixel rectangle.
 */
#include "effects/geometry/WarpReadBox.h"

#include <algorithm>
#include <cmath>

namespace Orrin::Core {

void WarpReadBox::add(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    if (mEmpty) {
        mMinX = mMaxX = x;
        mMinY = mMaxY = y;
        mEmpty = false;
        return;
    }
    mMinX = std::min(mMinX, x);
    mMaxX = std::max(mMaxX, x);
    mMinY = std::min(mMinY, y);
    mMaxY = std::max(mMaxY, y);
}

bool WarpReadBox::empty() const { return mEmpty; }

bool WarpReadBox::part(double width, double height, double sampling, EffectChainCrop::Part& out) const {
    if (mEmpty) return false;
    const auto inside = [](double v, double hi) { return static_cast<int>(std::clamp(v, 0.0, hi)); };
    // Left stops at width - 1 so that the one-pixel minimum still fits: a box at 150 to 160 in a
    // width of 100 gives left 99, width 1. Width and height must be at least 1, or the clamp's
    // bounds would cross.
    const int left = inside(std::floor(mMinX - sampling), width - 1.0);
    const int top = inside(std::floor(mMinY - sampling), height - 1.0);
    const int right = inside(std::ceil(mMaxX + sampling), width);
    const int bottom = inside(std::ceil(mMaxY + sampling), height);
    out = EffectChainCrop::Part{left, top, std::max(1, right - left), std::max(1, bottom - top)};
    return true;
}

}  // namespace Orrin::Core
