#pragma once
// Pushes each of red, green and blue towards 1 (a positive adjustment) or 0 (a negative one),
// then scales the saturation around the luminance. "WY_Color_Channel_Adjustment"; records of 4
// numbers: red, green, blue adjustment, saturation. The setters store values directly; the next
// frame with records overwrites them.
//
// Threading: the GL thread of its render manager, inside the draw lock; no locks.

#include <string>

#include "effects/color/ColorAdjustEffect.h"
#include "foundation/math/Vec3.h"

namespace Orrin::Core {

class ColorChannelAdjustment : public ColorAdjustEffect {
public:
    explicit ColorChannelAdjustment(RenderLayer* layer);
    ColorChannelAdjustment(const ColorChannelAdjustment& other);

    std::string matchName() const override { return "WY_Color_Channel_Adjustment"; }

    void setSaturation(float saturation) { mSaturation = saturation; }
    void setChannel(const Vec3& channel) { mChannel = channel; }
    const Vec3& channel() const { return mChannel; }
    float saturation() const { return mSaturation; }

protected:
    void applyRecord(const float* record) override;
    void setUniforms(GLShader& shader) const override;

private:
    Vec3 mChannel{0.0f, 0.0f, 0.0f};
    float mSaturation = 1.0f;
};

}  // namespace Orrin::Core
