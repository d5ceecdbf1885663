#pragma once
// A parameter-list effect drawn by one fixed fragment stage over the layer's canvas: nothing for
// an input of id 0, otherwise the stage with the input on unit 0 ("texture_v1e", "flip" set from
// its flag), "viewPort" the canvas in output pixels, "sourceRect" the layer's source in the
// target's window pixels (LayerPlacement: a pattern placed from it belongs to the
// layer's pixels, whatever canvas earlier effects or the chain's cut left), "drawing" the chain's
// drawing scale (EffectChainScale), "samples" and the subclass's own uniforms. A pattern is laid
// in pixels of the full-size output, (window - sourceRect.xy) / drawing, so that a chain drawn at
// a fraction of its size draws the same pattern seen smaller: a drawn pixel takes the mean of the
// pattern at samples x samples places spread over it, the full-size pixels it stands for (one at
// full size, four at a half, up to sixty-four).
//
// Threading: the GL thread of its render manager, inside the draw lock; no locks.

#include "comp/GeneralEffectBase.h"
#include "effects/EffectSinglePass.h"
#include "foundation/math/Rect.h"
#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class GLShader;

class FixedStyleEffect : public GeneralEffectBase {
public:
    // Below an eighth of the full size a drawn pixel's samples lie more than a full-size pixel
    // apart, and the patterns' edges are smoothed over that spacing.
    static constexpr int kMaxSamples = 8;

    FixedStyleEffect(RenderLayer* layer, const char* fragment);
    FixedStyleEffect(RenderRoot* manager, bool useNewDestination, const char* fragment);
    // Parameters copied by the base; a pass of its own, built at its first draw.
    FixedStyleEffect(const FixedStyleEffect& other);
    ~FixedStyleEffect() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Frees the program and the quad buffer with the target.
    void unprepare() override;
    // The pattern is laid in full-size output pixels and a drawn pixel takes its mean over the
    // full-size pixels it stands for, so drawn smaller it follows the drawing scale; the dots
    // and bricks are then the full pattern seen smaller but for their tone, read from the reduced
    // picture (docs/limitations.md), the engraving is not (MoneyFilter).
    bool drawsAtAnyRatio() const override { return true; }
    bool followsDrawingScale() const override { return true; }
    // Hard edged dots, bricks and lines finer than a composition pixel alias when read once a
    // composition pixel: drawn at the scale shown instead.
    bool aliasesShownSmall() const override { return true; }

protected:
    // The member's uniforms, the program in use; viewPort in output pixels.
    virtual void setUniforms(GLShader& shader, const Vec2& viewPort) = 0;
    // This draw's "sourceRect": the layer's source in the target, bottom-left corner and size in
    // window pixels (rows from the bottom of the picture).
    const Rect& sourceRect() const { return mSource; }
    // Output pixels of template pixels at the chain's full size (without the drawing scale), in
    // whole pixels as the render settings round them.
    int convertWhole(int pixels) const;
    // Samples a side of a drawn pixel: the full-size pixels it stands for, at most kMaxSamples.
    int samplesPerSide() const;
    // Output pixels at the chain's full size of template pixels.
    float convertFull(float pixels) const { return convertByResolutionRatio(pixels) / drawingScale(); }

private:
    const char* mFragment;
    EffectSinglePass mPass;
    Rect mSource;
};

}  // namespace Orrin::Core
