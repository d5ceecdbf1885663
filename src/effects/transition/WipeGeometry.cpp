#include "effects/transition/WipeGeometry.h"

#include <cmath>

#include "gl/GLShader.h"

namespace Orrin::Core {

WipeGeometry WipeGeometry::forAngle(float degrees, const Vec2i& size) {
    float a = std::fmod(degrees, 360.0f);
    if (a < 0.0f) a += 360.0f;
    // A tiny negative angle rounds up to 360 itself: that is 0.
    if (a >= 360.0f) a -= 360.0f;
    const float w = static_cast<float>(size.x);
    const float h = static_cast<float>(size.y);
    const Vec4 falling(w, 0.0f, 0.0f, h);
    const Vec4 rising(0.0f, 0.0f, w, h);
    // A non-finite angle (never from bounded data) takes the first quarter.
    if (!(a >= 90.0f)) return {Vec2(0.0f, h), falling, rising};
    if (a < 180.0f) return {Vec2(w, h), rising, falling};
    if (a < 270.0f) return {Vec2(w, 0.0f), falling, rising};
    return {Vec2(0.0f, 0.0f), rising, falling};
}

void WipeGeometry::setUniforms(GLShader& shader, const char* startName, const char* cornerName,
                               const char* corner2Name) const {
    shader.setUniform2f(startName, startPoint);
    shader.setUniform4f(cornerName, corner);
    if (corner2Name != nullptr) shader.setUniform4f(corner2Name, corner2);
}

}  // namespace Orrin::Core
