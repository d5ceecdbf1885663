#pragma once
// The geometry the straight-edge transitions (linear wipe, venetian blinds) share: for an edge
// direction, the corner of the layer's picture where the sweep starts and two pairs of opposite
// corners from which the shaders measure how far the sweep has to travel; where that picture lies
// in the effect's target; and the GLSL helpers that measure it (a rotation, the distance of a
// point from a line, and the pixel's place in the layer's picture).
//
// The sweep is laid over the layer's own picture, not over the canvas it is drawn on: a canvas
// grown by earlier effects, or cut by the layer's chain to the part the composition shows, starts
// elsewhere, and the same layer pixel must be masked alike on every one of them.
//
// Threading: stateless; the uniforms are set on the GL thread.

#include "foundation/math/Vec2.h"
#include "foundation/math/Vec2i.h"
#include "foundation/math/Vec4.h"

namespace Orrin::Core {

class GLShader;
class RenderEffect;

struct WipeGeometry {
    // Output pixels, GL window coordinates (origin at the bottom left) of the layer's picture.
    Vec2 startPoint;
    // Two opposite corners (x1, y1, x2, y2) each.
    Vec4 corner;
    Vec4 corner2;
    // The layer's picture in the target: its bottom-left corner in GL window coordinates and its
    // size, output pixels.
    Vec2 layerOrigin;
    Vec2 layerSize;

    // degrees folded into [0, 360): each quarter turn starts from its own corner of a w x h
    // picture that fills its target.
    static WipeGeometry forAngle(float degrees, const Vec2& size);
    static WipeGeometry forAngle(float degrees, const Vec2i& size);
    // forAngle over the picture of effect's layer where it lies in a target of target output
    // pixels (LayerPlacement).
    static WipeGeometry forLayer(float degrees, const RenderEffect& effect, const Vec2i& target);
    // Sets startPoint, corner, (when corner2Name is given) corner2, layerOrigin and layerSize on
    // shader, in use.
    void setUniforms(GLShader& shader, const char* startName, const char* cornerName,
                     const char* corner2Name = nullptr) const;

    // rotation(radians): the matrix with columns (cos, -sin) and (sin, cos).
    // distanceToLine(p, origin, direction): how far p lies from the line through origin along
    // direction (never negative; a zero direction measures from origin itself).
    // layerPoint(): the fragment's place relative to the layer picture's bottom-left corner.
    // distanceInto(p, origin, direction): distanceToLine, negative on the side of the line away
    // from the layer picture's centre (a canvas grown beyond the start corner).
    // edgeStep(e0, e1, x): smoothstep, or a hard step at e1 when the band is empty.
    static constexpr const char* kLineGlsl = R"(uniform vec2 layerOrigin;
uniform vec2 layerSize;
mat2 rotation(float radians) {
  float c = cos(radians);
  float s = sin(radians);
  return mat2(c, -s, s, c);
}
float distanceToLine(vec2 p, vec2 origin, vec2 direction) {
  float len2 = dot(direction, direction);
  float b = len2 > 0.0 ? dot(p - origin, direction) / len2 : 0.0;
  return length(p - (origin + b * direction));
}
vec2 layerPoint() {
  return gl_FragCoord.xy - layerOrigin;
}
float distanceInto(vec2 p, vec2 origin, vec2 direction) {
  vec2 across = vec2(-direction.y, direction.x);
  float side = dot(p - origin, across) * dot(layerSize * 0.5 - origin, across);
  float d = distanceToLine(p, origin, direction);
  return side < 0.0 ? -d : d;
}
float edgeStep(float e0, float e1, float x) {
  return e1 > e0 ? smoothstep(e0, e1, x) : step(e1, x);
}
)";
};

}  // namespace Orrin::Core
