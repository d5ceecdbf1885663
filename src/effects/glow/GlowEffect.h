#pragma once
// Makes the bright parts of a layer glow: pixels whose luminance passes the threshold are blurred
// into a pyramid of up to five ever coarser levels, the levels are added with weights that favour
// the coarse ones as the intensity grows, and the sum is composited over the layer with one of
// five blend modes. A parameter-list effect under "WY_Glow" with four parameters by
// "param_index": 1 threshold, 2 fine weight, 3 intensity (percent each), 4 blend mode (1-based:
// multiply, add, lighten, screen, overlay; any other adds). The layer is not enlarged.
//
// Threading: the GL thread of its render manager; no locks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comp/GeneralEffectBase.h"
#include "foundation/math/Vec2i.h"

namespace Orrin::Core {

class BlendRender;
class GaussianBlurPyramid;
class MergeRender;

class GlowEffect : public GeneralEffectBase {
public:
    // The base blur size of the pyramid's first level.
    static constexpr int kPyramidRadius = 2;
    static constexpr int kLargestLevels = 10;
    static constexpr int kLevelCap = 5;

    explicit GlowEffect(RenderLayer* layer);
    // Parameters only; defaults and no GL objects; declared again.
    GlowEffect(const GlowEffect& other);
    ~GlowEffect() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Frees the renderers, the pyramid and the glow texture; the next frame makes them again.
    void unprepare() override;
    // The frame's parameter values, then the renderers when missing and the base sizing.
    void prepareForFrame(const TimeUnit& time) override;
    std::string matchName() const override;
    // The pyramid's coarsest level reads its blur radius and its filtering a few of its pixels,
    // each 2^kLevelCap of the canvas's, away.
    int chainReach(const TimeUnit&) const override { return (kPyramidRadius + 4) << kLevelCap; }
    // The layer with the glow added: the glow's bright parts are cut at the threshold, sharp, and
    // spread by the pyramid's first level at the least.
    double outputSpread(const TimeUnit& time, double input) const override;
    // The threshold, the pyramid's passes, the merge and the blend.
    double workPerPixel() const override;
    // Drawn smaller, each level finer than the drawn pixels is drawn at the drawn size: about as
    // dear as the first level (see GaussianBlurPyramid).
    double workPerPixelAt(const TimeUnit& time, float ratio) const override;
    // Drawn at a power-of-two fraction of its size, the pyramid is the full-size one seen at that
    // fraction (GaussianBlurPyramid's finer levels): its levels' spread follows the ratio.
    bool drawsAtAnyRatio() const override { return true; }
    // The levels of the full-size pyramid finer than the pixels drawn at drawing scale.
    static int finerLevels(float drawingScale);

    // Per level i of n: scale a * ((1 + c - d) * (1 - d) + b * d) with c = 1 / n, d = 1 - c * i,
    // and bias 0, as (scale, bias) pairs.
    static std::vector<float> ComputeWeights(int levels, float intensity, float fineWeight);

    // The pyramid for a level-0 size drawn at 1 / 2^finer of the full size, replaced when either
    // differs from the current one.
    GaussianBlurPyramid* getPyramid(int width, int height, int finer = 0);

    float threshold() const { return mThresholdPercent / 100.0f; }
    float intensity() const { return mIntensityPercent / 100.0f; }
    float fineWeight() const { return mFineWeightPercent / 100.0f; }
    int blendMode() const { return mBlendChoice - 1; }
    uint32_t glowTexture() const { return mGlowTexture; }
    Vec2i glowTextureSize() const { return mGlowTextureSize; }
    const GaussianBlurPyramid* pyramid() const { return mPyramid.get(); }

private:
    void declareParams();
    void releaseGL();

    // Template values: percentages, and the 1-based blend choice.
    float mThresholdPercent = 80.0f;
    float mIntensityPercent = 50.0f;
    float mFineWeightPercent = 50.0f;
    int mBlendChoice = 2;
    uint32_t mGlowTexture = 0;
    Vec2i mGlowTextureSize;
    std::unique_ptr<MergeRender> mMerge;
    std::unique_ptr<BlendRender> mBlend;
    std::unique_ptr<GaussianBlurPyramid> mPyramid;
};

}  // namespace Orrin::Core
