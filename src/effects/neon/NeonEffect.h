#pragma once
// Glowing outlines that follow the edge of a layer's alpha: up to 64 strokes at growing distances
// from the edge (inside or outside the shape), each with a soft glow, coloured from a palette of
// up to eight colours (cycled, random or a gradient), revealed from the first or the last stroke
// or at random, alone or laid over the layer. The distances come from a DistanceField; all strokes
// are drawn in one pass. The map is made on cells of the layer's own grid (LayerPlacement), what
// lies beyond the canvas counting as transparent, as on a canvas grown around the layer. A
// parameter-list effect under "WY_Neon" with its parameters by name; the members hold the
// template's values (1-based choices, percentages) and the drawing converts them.
//
// Threading: the GL thread of its render manager; no locks.

#include <cstdint>
#include <memory>
#include <string>

#include "comp/GeneralEffectBase.h"
#include "foundation/math/Color.h"

namespace Orrin::Core {

class DistanceField;
class GLShader;

class NeonEffect : public GeneralEffectBase {
public:
    static constexpr int kMaxStrokes = 64;
    static constexpr int kMaxColors = 8;

    explicit NeonEffect(RenderLayer* layer);
    // The parameters (declared again); no distance field and no GL objects.
    NeonEffect(const NeonEffect& other);
    ~NeonEffect() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // Frees the shader, the vertex buffer and the distance field.
    void unprepare() override;
    // The frame's declared values, then the distance field when missing, then the base sizing.
    void prepareForFrame(const TimeUnit& time) override;
    // How far the jump passes that find a map cell's nearest edge read (beyond the last stroke
    // and its glow), the map's smoothing and a cell either side, at the frame's values (template
    // pixels): a canvas cut by that much around a part makes the same map under it.
    int chainReach(const TimeUnit& time) const override;
    // Not at a fraction of the chain's size (drawsAtAnyRatio stays false), though the map's
    // cells are the full-size drawing's at any ratio: its seeds come from the reduced picture and
    // a stroke's edges are two drawn pixels soft, which leaves strokes 4 template pixels wide over
    // 3 levels on average from the full-size picture seen smaller at a quarter, and strokes inside
    // the shape over 10 at a half (docs/limitations.md).
    std::string matchName() const override;
    // Its map's cells and its widths follow the drawing scale: drawn smaller as a last resort.
    bool followsDrawingScale() const override { return true; }

    // The smallest i in 1 .. 10 with 2^i >= ceil(reach / downscale), 11 when none is.
    static int calculateJFAIteration(float reach, int downscale);

    // The values the next draw uses, converted from the template's.
    bool measuresInside() const { return mNeonType - 1 == 0; }
    int strokeCount() const { return mStrokeCount; }
    int colorCount() const { return mColorCount; }
    int downscale() const { return mQuality; }
    // ceil(end distance + stroke width + glow size), template pixels.
    float reach() const;
    // Below 0.01 the glow is not random.
    float glowRandom() const;
    // The jump passes of the last draw.
    int jumpSteps() const { return mJumpSteps; }
    const DistanceField* distanceField() const { return mDistanceField.get(); }

private:
    void declareParams();
    void buildShader();

    // Template values: 1-based choices, percentages, template pixels.
    int mNeonType = 2;
    int mStrokeCount = 3;
    float mStartDistance = 1.0f;
    float mEndDistance = 100.0f;
    float mStrokeWidth = 10.0f;
    float mSmooth = 2.0f;
    int mDirection = 1;
    float mVisibility = 100.0f;
    int mVisibilitySeed = 0;
    int mColorType = 1;
    int mColorCount = 3;
    Color mColors[kMaxColors] = {Color(1, 1, 1, 1), Color(1, 1, 1, 1), Color(1, 1, 1, 1), Color(1, 1, 1, 1),
                                 Color(1, 1, 1, 1), Color(1, 1, 1, 1), Color(1, 1, 1, 1), Color(1, 1, 1, 1)};
    int mRandomSeed = 0;
    float mGlowSize = 50.0f;
    float mGlowOpacity = 30.0f;
    float mGlowRandom = 0.0f;
    int mGlowRandomSeed = 0;
    int mComposite = 1;
    int mQuality = 4;

    uint32_t mVertexBuffer = 0;
    std::unique_ptr<GLShader> mShader;
    std::unique_ptr<DistanceField> mDistanceField;
    int mJumpSteps = 0;
};

}  // namespace Orrin::Core
