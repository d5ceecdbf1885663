#pragma once
// Keys out up to three colours at once: a pixel becomes transparent when its chroma lies near the
// chroma of any key colour, with the spill greying, erosion and feather of the chroma key. Driven
// by calls only (the edit layer); no JSON form and not in the effect registry. Edge thin and
// feather are output pixels, used without the resolution ratio.
//
// Threading: the GL thread of its render manager; the setters store plain values read by the next
// draw; no locks.

#include <array>
#include <string>
#include <vector>

#include "comp/RenderEffect.h"
#include "effects/key/ColorKeyBlurRender.h"
#include "effects/key/ColorKeyEdgeRender.h"
#include "effects/key/ColorKeyPasses.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class GLShader;

class MultipleColorKeyEffect : public RenderEffect {
public:
    using EdgeRender = ColorKeyEdgeRender;
    using GaussianBlurRender = ColorKeyBlurRender;

    static constexpr size_t kMaxKeys = 3;
    // The chroma of an unused key: farther than 11 from the chroma of any colour, so it never
    // decides the smallest distance.
    static constexpr float kUnusedChroma = 9.0f;

    // Similarity 150, smoothness 70, spill reduce 300, one green key.
    explicit MultipleColorKeyEffect(RenderLayer* layer);
    // Similarity 10, smoothness 0, spill reduce 0 (the shader divides by at least 1/1000), one
    // green key.
    MultipleColorKeyEffect(RenderManager* manager, bool useNewDestination);
    MultipleColorKeyEffect(const MultipleColorKeyEffect& other);
    ~MultipleColorKeyEffect() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    void unprepare() override;
    std::string matchName() const override { return "WY_MULTIPLE_COLOR_KEY"; }

    // The first three colours key; the pairs of missing ones stay unused.
    void setKeyColor(const std::vector<Color>& colors);
    // Each clamped to [1, 1000].
    void setSimilarity(float value);
    void setSmoothness(float value);
    void setSpillReduce(float value);
    // Clamped to [0, 10] output pixels.
    void setEdgeThin(float value);
    void setEdgeFeather(int value);

    const std::vector<Color>& keyColors() const { return keyColors_; }
    const std::array<Vec2, kMaxKeys>& chromaKeys() const { return chromaKeys_; }
    float similarity() const { return similarity_; }
    float smoothness() const { return smoothness_; }
    float spillReduce() const { return spillReduce_; }
    float edgeThin() const { return edgeThin_; }
    float edgeFeather() const { return edgeFeather_; }
    const ColorKeyPasses& passes() const { return passes_; }

private:
    GLShader* keyShader_ = nullptr;
    ColorKeyPasses passes_;
    std::array<Vec2, kMaxKeys> chromaKeys_;
    std::vector<Color> keyColors_;
    float similarity_ = 150.0f;
    float smoothness_ = 70.0f;
    float spillReduce_ = 300.0f;
    float edgeThin_ = 0.0f;
    float edgeFeather_ = 0.0f;
};

}  // namespace Orrin::Core
