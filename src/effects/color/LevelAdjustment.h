#pragma once
// Levels per colour channel: the input range minimum .. maximum stretched to 0 .. 1, bent by a
// middle (gamma) and mapped onto the output range. "WY_Level_Adjustment"; it reads no template
// parameters, so from a template it draws with its defaults (input 0 .. 1, middle 1, output
// 0 .. 1), which leave every colour unchanged; callers set values with the setters.
//
// Threading: the GL thread of its render manager, inside the draw lock; no locks.

#include <string>

#include "effects/color/ColorAdjustEffect.h"
#include "foundation/math/Vec3.h"

namespace Orrin::Core {

class LevelAdjustment : public ColorAdjustEffect {
public:
    explicit LevelAdjustment(RenderLayer* layer);
    LevelAdjustment(const LevelAdjustment& other);

    std::string matchName() const override { return "WY_Level_Adjustment"; }
    bool hasAnimation() override { return false; }

    // Minimum input, middle, maximum input, minimum output, maximum output of one channel or all;
    // the three-argument forms use the output range 0 .. 1.
    void setRed(float minimum, float middle, float maximum, float minOutput = 0.0f, float maxOutput = 1.0f);
    void setGreen(float minimum, float middle, float maximum, float minOutput = 0.0f, float maxOutput = 1.0f);
    void setBlue(float minimum, float middle, float maximum, float minOutput = 0.0f, float maxOutput = 1.0f);
    void set(float minimum, float middle, float maximum, float minOutput = 0.0f, float maxOutput = 1.0f);

    const Vec3& levelMinimum() const { return mMinimum; }
    const Vec3& levelMiddle() const { return mMiddle; }
    const Vec3& levelMaximum() const { return mMaximum; }

protected:
    void applyRecord(const float* record) override;
    void setUniforms(GLShader& shader) const override;

private:
    void setChannel(int channel, float minimum, float middle, float maximum, float minOutput, float maxOutput);

    Vec3 mMinimum;
    Vec3 mMiddle;
    Vec3 mMaximum;
    Vec3 mMinOutput;
    Vec3 mMaxOutput;
};

}  // namespace Orrin::Core
