/*
 * Turns a wipe direction into a start corner and two diagonals, and hands them to a shader.
 * forLayer asks LayerPlacement where the effect's picture lies and passes its size to forAngle.
 * setUniforms then uploads the result for the draw.
 */
#include "effects/transition/WipeGeometry.h"

#include <cmath>

#include "effects/LayerPlacement.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

// 450 degrees folds to 90 and -90 to 270, which start at (w, h) and (0, 0).
WipeGeometry WipeGeometry::forAngle(float degrees, const Vec2& size) {
    float a = std::fmod(degrees, 360.0f);
    if (a < 0.0f) a += 360.0f;
    // A tiny negative angle rounds up to 360 itself: that is 0.
    if (a >= 360.0f) a -= 360.0f;
    const float w = size.x;
    const float h = size.y;
    const Vec4 falling(w, 0.0f, 0.0f, h);
    const Vec4 rising(0.0f, 0.0f, w, h);
    // A non-finite angle (never from bounded data) takes the first quarter.
    if (!(a >= 90.0f)) return {Vec2(0.0f, h), falling, rising, Vec2(), size};
    if (a < 180.0f) return {Vec2(w, h), rising, falling, Vec2(), size};
    if (a < 270.0f) return {Vec2(w, 0.0f), falling, rising, Vec2(), size};
    return {Vec2(0.0f, 0.0f), rising, falling, Vec2(), size};
}

WipeGeometry WipeGeometry::forAngle(float degrees, const Vec2i& size) {
    return forAngle(degrees, Vec2(static_cast<float>(size.x), static_cast<float>(size.y)));
}

WipeGeometry WipeGeometry::forLayer(float degrees, const RenderEffect& effect, const Vec2i& target) {
    const LayerPlacement placement = LayerPlacement::of(effect, target);
    WipeGeometry geometry = forAngle(degrees, placement.size);
    // The corners stay relative to the picture, since layerPoint() already subtracts this origin;
    // adding it to them would shift the sweep twice.
    geometry.layerOrigin = placement.origin;
    return geometry;
}

void WipeGeometry::setUniforms(GLShader& shader, const char* startName, const char* cornerName,
                               const char* corner2Name) const {
    shader.setUniform2f(startName, startPoint);
    shader.setUniform4f(cornerName, corner);
    // A shader with no second diagonal gives no name.
    if (corner2Name != nullptr) shader.setUniform4f(corner2Name, corner2);
    shader.setUniform2f("layerOrigin", layerOrigin);
    shader.setUniform2f("layerSize", layerSize);
}

}  // namespace Orrin::Core
