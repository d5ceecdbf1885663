#pragma once
// Turns the picture into the wavy line engraving of a banknote: six layers of wavy lines at
// three angles, each engraved where the picture's posterised luma is dark enough. A
// parameter-list effect under "WY_Money_Filter" with, by "param_index", the wavelength factor and
// the amplitude of the lines (template pixels), the engraved share of the tonal range (percent),
// the ink colour, whether the ink takes the picture's own colour, the pattern origin (output
// pixels) and transparent paper.
//
// Threading: the GL thread of its render manager, inside the draw lock; no locks.

#include <string>

#include "effects/print/FixedStyleEffect.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class MoneyFilter : public FixedStyleEffect {
public:
    explicit MoneyFilter(RenderLayer* layer);
    MoneyFilter(RenderRoot* manager, bool useNewDestination);
    MoneyFilter(const MoneyFilter& other);
    ~MoneyFilter() override;

    // The frame's values, the threshold made a fraction, then the base sizing.
    void prepareForFrame(const TimeUnit& time) override;
    std::string matchName() const override { return "WY_Money_Filter"; }
    // Each pixel from its own input pixel, its lines placed from the layer's pixels: a canvas cut
    // around what is shown draws the same pixels.
    int chainReach(const TimeUnit&) const override { return 0; }
    // Each drawn pixel's lines are placed by its own posterised tone: drawn smaller, the tone of
    // the reduced picture's mean is not the mean of the full-size pixels' tones (7 levels at a
    // half and at a quarter, docs/limitations.md), so the engraving is drawn smaller only as a
    // last resort (followsDrawingScale).
    bool drawsAtAnyRatio() const override { return false; }
    bool aliasesShownSmall() const override { return false; }

    float threshold() const { return mThreshold; }
    // Output pixels at the chain's full size; never so near 0 that the lines' phase divides by zero.
    float waveWidth() const;

protected:
    void setUniforms(GLShader& shader, const Vec2& viewPort) override;

private:
    void declareParams();

    float mWaveWidth = 10.0f;
    float mWaveHeight = 5.0f;
    float mThresholdPercent = 50.0f;
    float mThreshold = 0.5f;
    Color mBackgroundColor{1.0f, 1.0f, 1.0f, 1.0f};
    bool mUseLayerColor = false;
    Vec2 mOrigin;
    bool mTransparentBackground = false;
};

}  // namespace Orrin::Core
