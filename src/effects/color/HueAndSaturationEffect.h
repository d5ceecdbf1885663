#pragma once
// Turns the hue (a rotation in YIQ by the given degrees, modulo a full turn) and then scales the
// saturation around the luminance. "WY_Hue_And_Saturation"; records of 2 numbers: hue in degrees,
// saturation. Without records it leaves the picture unchanged (hue 0, saturation 1).
//
// Threading: the GL thread of its render manager, inside the draw lock; no locks.

#include <string>

#include "effects/color/ColorAdjustEffect.h"

namespace Orrin::Core {

class HueAndSaturationEffect : public ColorAdjustEffect {
public:
    explicit HueAndSaturationEffect(RenderLayer* layer);
    HueAndSaturationEffect(const HueAndSaturationEffect& other);

    std::string matchName() const override { return "WY_Hue_And_Saturation"; }

    float hue() const { return mHue; }
    float saturation() const { return mSaturation; }

protected:
    void applyRecord(const float* record) override;
    void setUniforms(GLShader& shader) const override;

private:
    float mHue = 0.0f;
    float mSaturation = 1.0f;
};

}  // namespace Orrin::Core
