#pragma once
// Maps each colour's luminance onto the ramp from a black colour to a white colour, mixed with the
// original by a factor (1 the full tint, 0 the unchanged picture). "ADBE Tint"; records of 9
// numbers: black RGBA, white RGBA, factor.
//
// Threading: the GL thread of its render manager, inside the draw lock; no locks.

#include <string>

#include "effects/color/ColorAdjustEffect.h"
#include "foundation/math/Color.h"

namespace Orrin::Core {

class TintEffect : public ColorAdjustEffect {
public:
    explicit TintEffect(RenderLayer* layer);
    TintEffect(const TintEffect& other);

    std::string matchName() const override { return "ADBE Tint"; }

    const Color& black() const { return mBlack; }
    const Color& white() const { return mWhite; }
    float factor() const { return mFactor; }

protected:
    void applyRecord(const float* record) override;
    void setUniforms(GLShader& shader) const override;

private:
    Color mBlack{0.0f, 0.0f, 0.0f, 1.0f};
    Color mWhite{1.0f, 1.0f, 1.0f, 1.0f};
    float mFactor = 1.0f;
};

}  // namespace Orrin::Core
