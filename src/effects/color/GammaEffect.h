#pragma once
// Raises every colour channel to a power. "WY_Gamma"; one number per frame (inline a bare
// number, in a data file a list of numbers), kept positive so that black stays black.
//
// Threading: the GL thread of its render manager, inside the draw lock; no locks.

#include <string>

#include "effects/color/ColorAdjustEffect.h"

namespace Orrin::Core {

class GammaEffect : public ColorAdjustEffect {
public:
    explicit GammaEffect(RenderLayer* layer);
    GammaEffect(const GammaEffect& other);

    std::string matchName() const override { return "WY_Gamma"; }

    float gamma() const { return mGamma; }

protected:
    void applyRecord(const float* record) override;
    void setUniforms(GLShader& shader) const override;

private:
    float mGamma = 1.0f;
};

}  // namespace Orrin::Core
