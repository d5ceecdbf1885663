#include "comp/EffectChainScale.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "comp/EffectCanvasBudget.h"
#include "comp/EffectChainBudget.h"
#include "comp/RenderEffect.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

namespace {

// The depth (W) below which a point counts as behind the camera.
constexpr double kNearestDepth = 1e-6;
// Below this a canvas side has no pixels left to reduce.
constexpr float kSmallestScale = 1.0f / 1024.0f;

Vec2i sizeAt(const Vec2i& canvas, double factor) {
    const auto side = [factor](int v) { return std::max(1, static_cast<int>(std::floor(std::max(0, v) * factor))); };
    return Vec2i(side(canvas.x), side(canvas.y));
}

}  // namespace

bool EffectChainScale::fits(const std::vector<RenderEffect*>& effects, const std::vector<Vec2i>& canvases,
                            const TimeUnit& time, float ratio, float scale, const EffectChainBudget& budget) {
    const double factor = static_cast<double>(ratio) * scale;
    double work = 0.0;
    int64_t input = 0;  // the source picture is not the chain's
    for (size_t i = 0; i < effects.size() && i < canvases.size(); ++i) {
        const Vec2i size = sizeAt(canvases[i], factor);
        const int64_t area = int64_t(size.x) * size.y;
        if (!EffectCanvasBudget::fits(size) || input + area > budget.maxHeld()) return false;
        const double perPixel = effects[i]->workPerPixelAt(time, ratio * scale);
        if (std::isfinite(perPixel) && perPixel > 0.0) work += perPixel * static_cast<double>(area);
        if (work > static_cast<double>(budget.maxWork())) return false;
        input = area;
    }
    return true;
}

float EffectChainScale::choose(const std::function<bool(float)>& fitsAt, double shown, float smallest,
                               bool fitsAtFullSize) {
    if (!(shown <= 0.5) || !(smallest <= 0.5f) || fitsAtFullSize) return 1.0f;
    // The composite reads one bilinear sample a pixel: texels beyond the margin are not averaged
    // but skipped, so a larger fraction would alias more, not show more. The smallest fraction
    // the margin allows is also the cheapest: when it does not fit, no other does.
    if (!(0.5 >= kSamplingMargin * shown)) return 1.0f;
    float scale = 0.5f;
    while (scale * 0.5f >= std::max(kSmallestScale, smallest) && scale * 0.5f >= kSamplingMargin * shown) {
        scale *= 0.5f;
    }
    return fitsAt(scale) ? scale : 1.0f;
}

float EffectChainScale::smallestAligned(const std::vector<Vec2>& offsets) {
    float smallest = 1.0f;
    for (float scale = 0.5f; scale >= kSmallestScale; scale *= 0.5f) {
        // How far, in template pixels, a drawn pixel's edge lies from v.
        const auto off = [scale](float v) {
            const double drawn = static_cast<double>(v) * scale;
            return std::fabs(drawn - std::round(drawn)) / scale;
        };
        for (const Vec2& offset : offsets) {
            if (!(off(offset.x) <= 1.0) || !(off(offset.y) <= 1.0)) return smallest;
        }
        smallest = scale;
    }
    return smallest;
}

double EffectChainScale::shownScale(const EffectChainCrop::Placement& placement, double x0, double y0, double x1,
                                    double y1) {
    const auto& m = placement.map;
    const double points[5][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}, {(x0 + x1) / 2, (y0 + y1) / 2}};
    double largest = 0.0;
    for (const auto& p : points) {
        const double w = m[2][0] * p[0] + m[2][1] * p[1] + m[2][2];
        if (!(w > kNearestDepth)) return std::numeric_limits<double>::infinity();
        const double u = (m[0][0] * p[0] + m[0][1] * p[1] + m[0][2]) / w;
        const double v = (m[1][0] * p[0] + m[1][1] * p[1] + m[1][2]) / w;
        // The map's derivative at the point, and its larger singular value.
        const double a = (m[0][0] - u * m[2][0]) / w, b = (m[0][1] - u * m[2][1]) / w;
        const double c = (m[1][0] - v * m[2][0]) / w, d = (m[1][1] - v * m[2][1]) / w;
        const double sum = a * a + b * b + c * c + d * d;
        const double det = a * d - b * c;
        const double scale = std::sqrt(0.5 * (sum + std::sqrt(std::max(0.0, sum * sum - 4.0 * det * det))));
        if (!std::isfinite(scale)) return std::numeric_limits<double>::infinity();
        largest = std::max(largest, scale);
    }
    return largest;
}

EffectChainScale::Drawing::Drawing(RenderSettings* settings, float scale) : mSettings(settings) {
    if (mSettings == nullptr) return;
    mBefore = mSettings->drawingScale();
    mSettings->setDrawingScale(mBefore * scale);
}

EffectChainScale::Drawing::~Drawing() {
    if (mSettings != nullptr) mSettings->setDrawingScale(mBefore);
}

}  // namespace Orrin::Core
