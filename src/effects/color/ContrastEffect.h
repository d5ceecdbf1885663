#pragma once
// Contrast around mid grey, then a brightness offset in percent: (rgb - 0.5) x contrast + 0.5 +
// brightness / 100. "WY_Contrast"; records of 2 numbers: contrast, brightness. Without records it
// leaves the picture unchanged (contrast 1, brightness 0).
//
// Threading: the GL thread of its render manager, inside the draw lock; no locks.

#include <string>

#include "effects/color/ColorAdjustEffect.h"

namespace Orrin::Core {

class ContrastEffect : public ColorAdjustEffect {
public:
    explicit ContrastEffect(RenderLayer* layer);
    ContrastEffect(const ContrastEffect& other);

    std::string matchName() const override { return "WY_Contrast"; }

    float contrast() const { return mContrast; }
    float brightness() const { return mBrightness; }

protected:
    void applyRecord(const float* record) override;
    void setUniforms(GLShader& shader) const override;

private:
    float mContrast = 1.0f;
    float mBrightness = 0.0f;
};

}  // namespace Orrin::Core
