#pragma once
// Maps each colour's luminance onto a ramp black - middle - white, mixed with the original by a
// factor in the opposite sense of the tint (1 the unchanged picture, 0 the full tritone).
// "ADBE Tritone"; records of 13 numbers: black, middle and white RGBA, factor.
//
// Threading: the GL thread of its render manager, inside the draw lock; no locks.

#include <string>

#include "effects/color/ColorAdjustEffect.h"
#include "foundation/math/Color.h"

namespace Orrin::Core {

class TritoneEffect : public ColorAdjustEffect {
public:
    explicit TritoneEffect(RenderLayer* layer);
    TritoneEffect(const TritoneEffect& other);

    std::string matchName() const override { return "ADBE Tritone"; }

    const Color& middle() const { return mMiddle; }
    float factor() const { return mFactor; }

protected:
    void applyRecord(const float* record) override;
    void setUniforms(GLShader& shader) const override;

private:
    Color mBlack{0.0f, 0.0f, 0.0f, 1.0f};
    Color mMiddle{0.5f, 0.5f, 0.5f, 1.0f};
    Color mWhite{1.0f, 1.0f, 1.0f, 1.0f};
    float mFactor = 1.0f;
};

}  // namespace Orrin::Core
