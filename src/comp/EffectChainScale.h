#pragma once
// A layer shown far smaller than its canvas (a tile grew the canvas, the layer is scaled far
// down) may have an effect chain that does not fit the chain's budget (EffectChainBudget) at full
// size, while the composition shows only a few of its pixels. When every effect of the chain
// draws alike at any resolution ratio (RenderEffect::drawsAtAnyRatio; as a last resort, where
// every effect follows the drawing scale, RenderEffect::followsDrawingScale), the chain draws at a
// power-of-two fraction of its size instead of passing effects through: the source picture is
// reduced first by area averages, the render settings scale every effect's target and pixel
// parameters by the fraction while the chain draws (RenderSettings::setDrawingScale), and the
// composite places the smaller picture where the whole canvas would lie (the layer's size and
// matrix stay in template pixels; only the texture is smaller).
//
// Threading: owned by its layer; the layer's drawing thread, GL context current.

#include <functional>
#include <vector>

#include "comp/EffectChainCrop.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec2i.h"
#include "gl/AreaReduction.h"
#include "gl/GLTexture.h"

namespace Orrin::Core {

class GLProgramCache;

class EffectChainBudget;
class RenderEffect;
class RenderSettings;
class TimeUnit;

class EffectChainScale {
public:
    // The composite reads the picture bilinearly: it keeps at least this many texels for each
    // composition pixel along either axis, so that a reduced picture reads as the full one does.
    static constexpr double kSamplingMargin = 2.0;

    EffectChainScale() = default;
    ~EffectChainScale() = default;
    EffectChainScale(const EffectChainScale&) = delete;
    EffectChainScale& operator=(const EffectChainScale&) = delete;

    // Whether effects (each drawing a canvas of canvases[i] template pixels) fit budget at
    // ratio (the output's) times scale: each effect's canvas within the canvas budget
    // (EffectCanvasBudget) and with its input held beside it, and the work of all of them in a
    // frame.
    static bool fits(const std::vector<RenderEffect*>& effects, const std::vector<Vec2i>& canvases,
                     const TimeUnit& time, float ratio, float scale, const EffectChainBudget& budget);
    // The scale at which the chain draws: 1 when it fits at full size or the layer is not shown
    // at half its size or less (shown: the largest scale of the output canvas on the
    // composition); else the smallest of 1/2, 1/4, ... not below kSamplingMargin * shown, when
    // it fits; 1 otherwise (the budget then cuts the chain as it would). None below smallest;
    // fitsAtFullSize says whether the chain fits at full size (where it draws parts of canvases).
    // fitsAt(scale) says whether the chain fits its budget drawn at scale (fits, over the parts of
    // its canvases it makes at that scale).
    static float choose(const std::function<bool(float)>& fitsAt, double shown, float smallest, bool fitsAtFullSize);
    // The smallest fraction whose drawn pixels lie on the reduced source picture's in every
    // canvas, within a template pixel: each offset (where a canvas puts the source picture's
    // corner, template pixels) that near a whole number of drawn pixels. A fraction that splits
    // one by more blurs the tiled picture across its seams (a tile of a picture 240 rows high to
    // 2000 % drawn at 1 / 16: by half a drawn pixel, 8 template pixels).
    static float smallestAligned(const std::vector<Vec2>& offsets);
    // The largest scale, along any direction, at which placement maps the rectangle (x0, y0) -
    // (x1, y1) of a canvas onto the composition, taken at its corners and its centre; infinity
    // where a point lies behind the camera or the map is not finite.
    static double shownScale(const EffectChainCrop::Placement& placement, double x0, double y0, double x1, double y1);

    // A scale every chain of the layer whose effects can draws at (tests hold the reduced path
    // against the plain one); 0, the default, chooses by the rule above.
    void force(float scale) { mForced = scale; }
    float forced() const { return mForced; }

    // picture reduced to about size by halving passes, each pixel the mean of the two by two
    // pixels under it in premultiplied colour, given in straight colour (a point-sampled
    // reduction would alias a tiled picture): the last level before a halving would go below size.
    // The picture itself when it is not twice size along both axes; no picture when it cannot be
    // read. The levels are owned here until the next reduction. programs: where the halving
    // programs are shared (may be null).
    GLTexture reduce(GLTexture picture, const Vec2i& size, GLProgramCache* programs) {
        return mReduction.reduce(picture, size, 0, AreaReduction::Colour::Straight, programs);
    }

    // While alive, settings scale every conversion by scale; the scale before comes back after.
    class Drawing {
    public:
        Drawing(RenderSettings* settings, float scale);
        ~Drawing();
        Drawing(const Drawing&) = delete;
        Drawing& operator=(const Drawing&) = delete;

    private:
        RenderSettings* mSettings = nullptr;
        float mBefore = 1.0f;
    };

private:
    AreaReduction mReduction;
    float mForced = 0.0f;
};

}  // namespace Orrin::Core
