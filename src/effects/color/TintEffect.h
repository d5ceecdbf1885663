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

    const Color& black() const { return black_; }
    const Color& white() const { return white_; }
    float factor() const { return factor_; }

protected:
    void applyRecord(const float* record) override;
    void setUniforms(GLShader& shader) const override;

private:
    Color black_{0.0f, 0.0f, 0.0f, 1.0f};
    Color white_{1.0f, 1.0f, 1.0f, 1.0f};
    float factor_ = 1.0f;
};

}  // namespace Orrin::Core
