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
#include "effects/key/ColorKeyControls.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class MultipleColorKeyEffect : public RenderEffect, public ColorKeyControls {
public:
    static constexpr size_t kMaxKeys = 3;
    // The chroma of an unused key: farther than 11 from the chroma of any colour, so it never
    // decides the smallest distance.
    static constexpr float kUnusedChroma = 9.0f;

    // Similarity 150, smoothness 70, spill reduce 300, one green key.
    explicit MultipleColorKeyEffect(RenderLayer* layer);
    // Similarity 10, smoothness 0, spill reduce 0 (the shader divides by at least 1/1000), one
    // green key.
    MultipleColorKeyEffect(RenderRoot* manager, bool useNewDestination);
    MultipleColorKeyEffect(const MultipleColorKeyEffect& other);
    ~MultipleColorKeyEffect() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    void unprepare() override;
    std::string matchName() const override { return "WY_MULTIPLE_COLOR_KEY"; }
    // Each key decided by the pixel's own chroma: 0; -1 when the edge is thinned or feathered
    // (ColorKeyPasses::singlePassReach).
    int inputReach() const override;
    // The erosion's circle and the feather's kernel in template pixels (the edge sizes are output
    // pixels, which the chain cuts only where they are template pixels).
    int chainReach(const TimeUnit& time) const override;
    // Each pixel keyed by its own colour: alike at any ratio when the edge is neither thinned nor
    // feathered (see ChromaKeyEffect::drawsAtAnyRatio).
    bool drawsAtAnyRatio() const override {
        return !(mEdgeThin >= ColorKeyPasses::kMinThinWidth) && !(mEdgeFeather > 0.0f);
    }

    // The first three colours key; the pairs of missing ones stay unused. The other settings
    // (edge thin and feather in output pixels) are ColorKeyControls'.
    void setKeyColor(const std::vector<Color>& colors);

    const std::vector<Color>& keyColors() const { return mKeyColors; }
    const std::array<Vec2, kMaxKeys>& chromaKeys() const { return mChromaKeys; }

private:
    std::array<Vec2, kMaxKeys> mChromaKeys;
    std::vector<Color> mKeyColors;
};

}  // namespace Orrin::Core
