#pragma once
// Chokes a layer's matte: each pixel's alpha is multiplied by the smallest alpha among itself and
// a circle of the edge width around it (64 samples, clamped to the canvas), and the picture is cut
// to a rectangle inset from the canvas edges by the clip fractions. Registered under
// "WY_EdgeChokerEffect"; it reads no JSON, so a template's effect draws with width 0 and no inset,
// which squares soft alpha and leaves opaque pixels as they are. Never grows its canvas.
//
// Threading: the GL thread of its render manager; the setters store plain values read by the
// next draw; no locks.

#include <cstdint>
#include <string>

#include "comp/RenderEffect.h"
#include "effects/EffectSinglePass.h"
#include "foundation/math/Vec4.h"

namespace Orrin::Core {

class EdgeChokerEffect : public RenderEffect {
public:
    explicit EdgeChokerEffect(RenderLayer* layer);
    // Copies width and clip; GL objects start empty.
    EdgeChokerEffect(const EdgeChokerEffect& other);
    ~EdgeChokerEffect() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Frees the shader and the vertex buffer with the pass's target.
    void unprepare() override;
    bool hasAnimation() override { return true; }
    std::string matchName() const override { return "WY_EdgeChokerEffect"; }
    // The circle of the edge width around each pixel (in pixels of the target), and the texel
    // its linear reads take beyond it; 0 without a width.
    int inputReach() const override;
    // The same in template pixels; -1 with an inset, which is a fraction of whatever canvas the
    // effect draws on (a cut canvas would move it).
    int chainReach(const TimeUnit& time) const override;
    // Without a width each pixel is drawn from its own, and the inset is a fraction of the canvas,
    // which a smaller drawing keeps: alike at any ratio. The minimum over a circle a fraction of a
    // drawn pixel wide takes in the linear reads' means (see ChromaKeyEffect::drawsAtAnyRatio).
    bool drawsAtAnyRatio() const override { return !(mEdgeWidth > 0.0f); }

    // The erosion radius in template pixels; 0 or less erodes nothing.
    void setEdgeWidth(float width) { mEdgeWidth = width; }
    // Insets as fractions of the canvas: a and b on the two edges along v, c and d on the left
    // and right edges.
    void setClip(float a, float b, float c, float d) { mClip = Vec4(a, b, c, d); }

    float edgeWidth() const { return mEdgeWidth; }
    const Vec4& clip() const { return mClip; }

private:
    EffectSinglePass mPass;
    float mEdgeWidth = 0.0f;
    Vec4 mClip;
};

}  // namespace Orrin::Core
