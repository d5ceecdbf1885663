#pragma once
// The last pass of the beauty chain: the picture mixed towards its blur by
// k = (1 - m / (m + 0.2)) x value x intensity, where m is the largest channel of the blurred
// high-pass signal (low on flat skin, high on edges and detail) and value = clamp((min(blue of
// picture, blue of blur) - 0.2) x 5, 0, 1) keeps dark areas sharp; alpha the picture's. The blur
// and blurred high-pass textures are borrowed and sampled at the target's own coordinates. Not
// registered: the beauty effect builds it as a tool ("WY_BEAUTY_ADJUST_FILTER").
//
// Threading: the GL thread of the owner's render manager; no locks.

#include <cstdint>
#include <string>

#include "face/BeautyFilterPass.h"

namespace Orrin::Core {

class BeautyAdjustFilter : public BeautyFilterPass {
public:
    explicit BeautyAdjustFilter(RenderLayer* layer);
    BeautyAdjustFilter(RenderRoot* manager, bool useNewDestination);
    // The intensity only; the borrowed textures are not copied.
    BeautyAdjustFilter(const BeautyAdjustFilter& other);
    ~BeautyAdjustFilter() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    std::string matchName() const override { return "WY_BEAUTY_ADJUST_FILTER"; }

    // Percent; not clamped (above 100 pushes past the blur).
    void setAdjustIntensity(unsigned int intensity) { mAdjustIntensity = intensity; }
    void setBlurTexture(uint32_t texture) { mBlurTexture = texture; }
    void setHighPassBlurTexture(uint32_t texture) { mHighPassBlurTexture = texture; }
    unsigned int adjustIntensity() const { return mAdjustIntensity; }

private:
    uint32_t mBlurTexture = 0;
    uint32_t mHighPassBlurTexture = 0;
    unsigned int mAdjustIntensity = 0;
};

}  // namespace Orrin::Core
