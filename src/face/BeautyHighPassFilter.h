#pragma once
// The high-pass pass of the beauty chain: per channel clamp(2 d^2 x intensity, 0, 1) of the
// difference d between the picture and its blur (a borrowed texture sampled at the target's own
// coordinates), alpha the picture's. Flat areas give 0, edges and texture a strong signal. Not
// registered: the beauty effect builds it as a tool ("WY_HIGH_PASS_FILTER").
//
// Threading: the GL thread of the owner's render manager; no locks.

#include <cstdint>
#include <string>

#include "face/BeautyFilterPass.h"

namespace Orrin::Core {

class BeautyHighPassFilter : public BeautyFilterPass {
public:
    explicit BeautyHighPassFilter(RenderLayer* layer);
    BeautyHighPassFilter(RenderRoot* manager, bool useNewDestination);
    // The intensity only; the blur texture is not copied.
    BeautyHighPassFilter(const BeautyHighPassFilter& other);
    ~BeautyHighPassFilter() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    std::string matchName() const override { return "WY_HIGH_PASS_FILTER"; }

    // Borrowed: never deleted here.
    void setBlurTexture(uint32_t texture) { mBlurTexture = texture; }
    void setHighPassIntensity(unsigned int intensity) { mHighPassIntensity = intensity; }
    unsigned int highPassIntensity() const { return mHighPassIntensity; }

private:
    uint32_t mBlurTexture = 0;
    unsigned int mHighPassIntensity = 24;
};

}  // namespace Orrin::Core
