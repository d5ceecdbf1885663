#pragma once
// The animation values of one glyph for one frame, accumulated from every visible animator by a
// text source and turned into the glyph's transform, opacity and colours.
//
// Threading: a plain value.

#include "foundation/math/Color.h"
#include "foundation/math/Vec2.h"

namespace Orrin::Core {

struct AnimationData {
    Vec2 anchor;        // offset of the transform's anchor from the glyph's pivot, text units
    Vec2 position;      // offset of the glyph from its pivot, text units
    Vec2 scale;         // factors
    Vec2 skew;          // x: skew angle, y: skew axis, degrees
    float rotation;     // degrees
    float opacity;      // 0..1
    Color fillColor;    // nil until a fill animation sets it
    Color strokeColor;  // nil until a stroke animation sets it
    Vec2 tracking;      // extra advance for the builder's layoutWithAnim
    Vec2 lineSpacing;   // extra line offset for the builder's layoutWithAnim

    AnimationData() { reset(); }
    void reset() {
        anchor = Vec2(0.0f, 0.0f);
        position = Vec2(0.0f, 0.0f);
        scale = Vec2(1.0f, 1.0f);
        skew = Vec2(0.0f, 0.0f);
        rotation = 0.0f;
        opacity = 1.0f;
        fillColor = Color(-1.0f, -1.0f, -1.0f, -1.0f);
        strokeColor = Color(-1.0f, -1.0f, -1.0f, -1.0f);
        tracking = Vec2(0.0f, 0.0f);
        lineSpacing = Vec2(0.0f, 0.0f);
    }
};

}  // namespace Orrin::Core
