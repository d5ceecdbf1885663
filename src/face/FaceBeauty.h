#pragma once
// Skin beautifying over the whole picture (no face landmarks), under "WY_Face_Beauty": camera
// templates add it and drive its two intensities (percent, not clamped); a template layer may list
// it by name, without parameters. Each frame runs a fixed chain of passes:
//   1. complexion (tone curve and colour grade mixed in by the complexion intensity), full size;
//   2. an 11-tap box blur of the picture on the half grid: texels of two full-size drawn pixels
//      (in template pixels, two over the resolution ratio), laid from the layer's own pixels
//      (LayerPlacement), so that a canvas grown by earlier effects or cut to the part shown
//      smooths the same layer pixels alike; drawn smaller, the grid keeps its texels' place in
//      the picture (its texture is then larger than half the target);
//   3. the high-pass signal (squared, amplified difference of picture and blur) on that grid;
//   4. a 5-tap box blur of that signal;
//   5. the adjust pass at full size: the picture mixed towards its blur where the blurred signal
//      is low (flat skin) and blue is not dark, scaled by the adjust intensity.
// Both intensities 0 hand the input on and draw nothing; complexion alone draws only step 1.
// The intermediate textures are made at the first frame that needs them and made again when the
// canvas size changes; unprepare releases them.
//
// Threading: the GL thread of its render manager; the setters store plain values read by the next
// frame (camera templates call them on the drawing thread between frames); no locks.

#include <cstdint>
#include <memory>
#include <string>

#include "comp/RenderEffect.h"
#include "effects/LayerPlacement.h"
#include "foundation/math/Vec2i.h"
#include "foundation/math/Vec4.h"

namespace Orrin::Core {

class BeautyAdjustFilter;
class BeautyComplexionFilter;
class BeautyHighPassFilter;
class FastBlurLowQuality;

class FaceBeauty : public RenderEffect {
public:
    explicit FaceBeauty(RenderLayer* layer);
    // The two intensities only: no passes, no textures.
    FaceBeauty(const FaceBeauty& other);
    ~FaceBeauty() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Deletes the passes and the four textures; the next frame makes them again.
    void unprepare() override;
    // The passes when missing, then the base sizing.
    void prepareForFrame(const TimeUnit& time) override;
    // No JSON parameters.
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    // The input itself when nothing was drawn.
    GLTexture getOutputTexture() override;
    std::string matchName() const override { return "WY_Face_Beauty"; }

    void setComplexionIntensity(unsigned int intensity) { mComplexionIntensity = intensity; }
    void setAdjustIntensity(unsigned int intensity) { mAdjustIntensity = intensity; }
    unsigned int complexionIntensity() const { return mComplexionIntensity; }
    unsigned int adjustIntensity() const { return mAdjustIntensity; }

    // What a test reads: the passes and the intermediate textures with their sizes.
    bool hasPasses() const { return mComplexion != nullptr; }
    uint32_t complexionTexture() const { return mComplexionTexture; }
    uint32_t blurTexture() const { return mBlurTexture; }
    uint32_t highPassTexture() const { return mHighPassTexture; }
    uint32_t tempTexture() const { return mTempTexture; }
    Vec2i fullSize() const { return mComplexionSize; }
    Vec2i halfSize() const { return mBlurSize; }
    // How far an output pixel reads its input, template pixels: the texels the two blurs, the
    // bilinear reads of the grid and the cells themselves span. Colour alone (no adjust) reads
    // only its own pixel.
    int chainReach(const TimeUnit& time) const override;
    bool drawsAtAnyRatio() const override { return true; }

    // The half grid over a target of full pixels whose layer picture lies at placement: each
    // axis's texel count and the maps between the grid's and the target's texture coordinates
    // (see BeautyFilterPass::setCoordinateMap).
    struct HalfGrid {
        Vec2i size;
        Vec4 toFull;
        Vec4 fromFull;
    };
    static HalfGrid halfGrid(const Vec2i& full, const LayerPlacement& placement, float drawingScale);

    // Full-size drawn pixels a half-grid texel spans.
    static constexpr float kCell = 2.0f;

private:
    void releaseTextures();
    // Steps 2 to 5 into the current target.
    void drawAdjusted(GLTexture input, const Vec2i& full, const TimeUnit& time);

    GLTexture mOutput;
    std::unique_ptr<BeautyComplexionFilter> mComplexion;
    std::unique_ptr<FastBlurLowQuality> mFirstBlur;
    std::unique_ptr<BeautyHighPassFilter> mHighPass;
    std::unique_ptr<FastBlurLowQuality> mSecondBlur;
    std::unique_ptr<BeautyAdjustFilter> mAdjust;
    uint32_t mComplexionTexture = 0;
    uint32_t mBlurTexture = 0;
    uint32_t mHighPassTexture = 0;
    uint32_t mTempTexture = 0;
    Vec2i mComplexionSize;
    Vec2i mBlurSize;
    Vec2i mHighPassSize;
    Vec2i mTempSize;
    unsigned int mComplexionIntensity = 50;
    unsigned int mAdjustIntensity = 50;
};

}  // namespace Orrin::Core
