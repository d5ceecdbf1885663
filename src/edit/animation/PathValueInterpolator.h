#pragma once
// A custom easing curve drawn as a path in any rectangle: the path's first point is progress
// (0, 0), its last point progress (1, 1), and the eased progress at x is the path's height there,
// normalised to that range; a straight segment reads as the straight line it is. A path whose ends
// lie at the same height has no range to normalise by: it eases linearly.
//
// Threading: interpolate measures the path lazily, so one thread at a time.

#include <memory>

#include "edit/animation/ProgressInterpolator.h"
#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class Path;

class PathValueInterpolator final : public ProgressInterpolator {
public:
    // Samples per segment when solving the path for x.
    static constexpr int kPrecision = 200;

    // Keeps its own copy of the path.
    explicit PathValueInterpolator(const Path& path);
    PathValueInterpolator(const PathValueInterpolator& other);
    PathValueInterpolator& operator=(const PathValueInterpolator&) = delete;
    ~PathValueInterpolator() override;

    // 0 where no segment of the path covers x.
    float interpolate(float x) override;

    const Path& path() const { return *mPath; }

private:
    // The path's height at x; false where no segment covers x.
    bool yForX(float x, float* y);

    std::unique_ptr<Path> mPath;
    Vec2 mFirst;
    Vec2 mLast;
};

}  // namespace Orrin::Core
