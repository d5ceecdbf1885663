#pragma once
// A blur on a shrunken copy: the layer is scaled down by an integer divisor (strength + 1) onto
// cells of its own grid, each the mean of the pixels it covers (so that any canvas holding it and
// any drawing ratio give the same cells), the small copy blurred by the Gaussian with the radius
// in its own pixels, and the result scaled back up, so the cost falls with the square of the
// divisor and the visible blur grows with it. A parameter-list effect under "WY_Fast_Blur" (1
// strength, 1-based; 2 radius in template pixels), also driven through the setters by the edit
// layer. A radius that comes to 0 draws nothing and hands the input on. The layer is not enlarged.
//
// Threading: the GL thread of its render manager; the setters store plain values read by the
// next frame; no locks.

#include <cstdint>
#include <memory>
#include <string>

#include "comp/GeneralEffectBase.h"
#include "foundation/math/Vec2i.h"

namespace Orrin::Core {

class GaussianBlurRender;
class ResizeRender;

class FastBlur : public GeneralEffectBase {
public:
    // Bounds what template data can ask of one frame: the divisor and the radius.
    static constexpr int kMaxStrength = 63;
    static constexpr int kMaxRadius = 1024;

    explicit FastBlur(RenderLayer* layer);
    // Parameters only; strength 1 and radius 8 (setter values are not copied); declared again.
    FastBlur(const FastBlur& other);
    ~FastBlur() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Frees renderers, quad and small texture; the next frame makes them again.
    void unprepare() override;
    // The frame's parameter values (unbound ones keep what the setters stored), then the
    // renderers when missing and the base sizing.
    void prepareForFrame(const TimeUnit& time) override;
    // The input itself when nothing was drawn, else the destination's texture.
    GLTexture getOutputTexture() override;
    // The Gaussian's taps on the copy, and a cell either side, at the frame's strength and
    // radius.
    int chainReach(const TimeUnit& time) const override;
    // The copy's cells and the Gaussian's radius are the full-size drawing's at any ratio, so
    // that the smaller picture enlarges the same blurred cells, when the divisor is 4 at every
    // frame: the full-size copy holds each cell's exact mean, and a cell is a whole drawn pixel at
    // a quarter. Other divisors straddle drawn pixels, make the copy larger than the canvas, or
    // shrink by a sampled mean: 2 to 6 levels on average from the full picture seen smaller at a
    // quarter (docs/limitations.md).
    bool drawsAtAnyRatio() const override;
    // Its cells and radius follow the drawing scale at any divisor: drawn smaller as a last resort.
    bool followsDrawingScale() const override { return true; }
    std::string matchName() const override;

    // 0 is taken as 1.
    void setBlurStrength(unsigned strength);
    // Truncated toward zero.
    void setBlurRadius(float radius);

    // The divisor minus one, within 0..kMaxStrength.
    int strength() const;
    int blurRadius() const;
    uint32_t smallTexture() const { return mSmallTexture; }
    Vec2i smallTextureSize() const { return mSmallTextureSize; }
    const GaussianBlurRender* blurRender() const { return mBlur.get(); }

private:
    void declareParams();
    void releaseGL();
    // The divisor and the Gaussian's radius (pixels of the copy) the strength (0-based) and the
    // radius (template pixels) give at the output's own ratio.
    void shrinkAndRadius(int strengthValue, int radiusValue, int& divisor, int& radius) const;

    GLTexture mOutput;
    // The strength as the template counts it (divisor = this value; strength + 1).
    int mStrengthChoice = 2;
    int mBlurRadius = 8;
    uint32_t mVertexBuffer = 0;
    uint32_t mSmallTexture = 0;
    Vec2i mSmallTextureSize;
    std::unique_ptr<ResizeRender> mResize;
    std::unique_ptr<GaussianBlurRender> mBlur;
};

}  // namespace Orrin::Core
