#pragma once
// Turns the picture into a rotated grid of dots, each sized by a colour channel of the picture at
// its cell's centre: a parameter-list effect under "WY_Half_Tone" with, by "param_index", the cell
// size (template pixels), grid angle (degrees), grid origin (template pixels), dot colour, paper
// colour, transparent paper, the channel (1 luminance, 2 red, 3 green, 4 blue), the affected range
// (percent) and the inversion (dark areas make small dots).
//
// Threading: the GL thread of its render manager, inside the draw lock; no locks.

#include <string>

#include "effects/print/FixedStyleEffect.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class HalfTone : public FixedStyleEffect {
public:
    explicit HalfTone(RenderLayer* layer);
    HalfTone(RenderRoot* manager, bool useNewDestination);
    HalfTone(const HalfTone& other);
    ~HalfTone() override;

    // The frame's values, the channel kept to one of the four, then the base sizing.
    void prepareForFrame(const TimeUnit& time) override;
    std::string matchName() const override { return "WY_Half_Tone"; }
    // A pixel reads the picture at the centres of its own cell and of the four next to it (the
    // grid belongs to the layer's pixels): a cell and a half and the diagonal's half more, in
    // template pixels for the cell size at time.
    int chainReach(const TimeUnit& time) const override;

    // 0 luminance, 1 red, 2 green, 3 blue.
    int affectChannel() const { return mAffectChannel; }
    // Fraction of the tonal range that makes dots.
    float affectRange() const { return mAffectRange; }
    // Output pixels, never below one.
    float cellSize() const;

protected:
    void setUniforms(GLShader& shader, const Vec2& viewPort) override;

private:
    void declareParams();

    float mSize = 20.0f;
    float mRotation = 0.0f;
    Vec2 mOrigin;
    Color mForeground{1.0f, 1.0f, 1.0f, 1.0f};
    Color mBackground{1.0f, 1.0f, 1.0f, 1.0f};
    bool mTransparentBackground = false;
    // As the data gives it, counted from 1.
    float mAffectChannelValue = 1.0f;
    int mAffectChannel = 0;
    float mAffectRangePercent = 100.0f;
    float mAffectRange = 1.0f;
    bool mInvertAffect = false;
    bool mChannelWarned = false;
};

}  // namespace Orrin::Core
