#pragma once
// The geometry the straight-edge transitions (linear wipe, venetian blinds) share: for an edge
// direction, the canvas corner where the sweep starts and two pairs of opposite canvas corners
// from which the shaders measure how far the sweep has to travel; and the GLSL helpers that
// measure it (a rotation and the distance of a point from a line).
//
// Threading: stateless; the uniforms are set on the GL thread.

#include "foundation/math/Vec2.h"
#include "foundation/math/Vec2i.h"
#include "foundation/math/Vec4.h"

namespace Orrin::Core {

class GLShader;

struct WipeGeometry {
    // Output pixels, GL window coordinates (origin at the bottom left).
    Vec2 startPoint;
    // Two opposite corners (x1, y1, x2, y2) each.
    Vec4 corner;
    Vec4 corner2;

    // degrees folded into [0, 360): each quarter turn starts from its own corner of a w x h canvas.
    static WipeGeometry forAngle(float degrees, const Vec2i& size);
    // Sets startPoint, corner and (when corner2Name is given) corner2 on shader, in use.
    void setUniforms(GLShader& shader, const char* startName, const char* cornerName,
                     const char* corner2Name = nullptr) const;

    // rotation(radians): the matrix with columns (cos, -sin) and (sin, cos).
    // distanceToLine(p, origin, direction): how far p lies from the line through origin along
    // direction (never negative; a zero direction measures from origin itself).
    // edgeStep(e0, e1, x): smoothstep, or a hard step at e1 when the band is empty.
    static constexpr const char* kLineGlsl = R"(mat2 rotation(float radians) {
  float c = cos(radians);
  float s = sin(radians);
  return mat2(c, -s, s, c);
}
float distanceToLine(vec2 p, vec2 origin, vec2 direction) {
  float len2 = dot(direction, direction);
  float b = len2 > 0.0 ? dot(p - origin, direction) / len2 : 0.0;
  return length(p - (origin + b * direction));
}
float edgeStep(float e0, float e1, float x) {
  return e1 > e0 ? smoothstep(e0, e1, x) : step(e1, x);
}
)";
};

}  // namespace Orrin::Core
