#pragma once
// Glowing outlines that follow the edge of a layer's alpha: up to 64 strokes at growing distances
// from the edge (inside or outside the shape), each with a soft glow, coloured from a palette of
// up to eight colours (cycled, random or a gradient), revealed from the first or the last stroke
// or at random, alone or laid over the layer. The distances come from a DistanceField; all strokes
// are drawn in one pass. A parameter-list effect under "WY_Neon" with its parameters by name; the
// members hold the template's values (1-based choices, percentages) and the drawing converts them.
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
    std::string matchName() const override;

    // The smallest i in 1 .. 10 with 2^i >= ceil(reach / downscale), 11 when none is.
    static int calculateJFAIteration(float reach, int downscale);

    // The values the next draw uses, converted from the template's.
    bool measuresInside() const { return neonType_ - 1 == 0; }
    int strokeCount() const { return strokeCount_; }
    int colorCount() const { return colorCount_; }
    int downscale() const { return quality_; }
    // ceil(end distance + stroke width + glow size), template pixels.
    float reach() const;
    // Below 0.01 the glow is not random.
    float glowRandom() const;
    // The jump passes of the last draw.
    int jumpSteps() const { return jumpSteps_; }
    const DistanceField* distanceField() const { return distanceField_.get(); }

private:
    void declareParams();
    void buildShader();

    // Template values: 1-based choices, percentages, template pixels.
    int neonType_ = 2;
    int strokeCount_ = 3;
    float startDistance_ = 1.0f;
    float endDistance_ = 100.0f;
    float strokeWidth_ = 10.0f;
    float smooth_ = 2.0f;
    int direction_ = 1;
    float visibility_ = 100.0f;
    int visibilitySeed_ = 0;
    int colorType_ = 1;
    int colorCount_ = 3;
    Color colors_[kMaxColors] = {Color(1, 1, 1, 1), Color(1, 1, 1, 1), Color(1, 1, 1, 1), Color(1, 1, 1, 1),
                                 Color(1, 1, 1, 1), Color(1, 1, 1, 1), Color(1, 1, 1, 1), Color(1, 1, 1, 1)};
    int randomSeed_ = 0;
    float glowSize_ = 50.0f;
    float glowOpacity_ = 30.0f;
    float glowRandom_ = 0.0f;
    int glowRandomSeed_ = 0;
    int composite_ = 1;
    int quality_ = 4;

    uint32_t vertexBuffer_ = 0;
    std::unique_ptr<GLShader> shader_;
    std::unique_ptr<DistanceField> distanceField_;
    int jumpSteps_ = 0;
};

}  // namespace Orrin::Core
