#pragma once
// Draws up to 68 landmark points, handed in from outside (updateLandmark), as black dots over the
// layer picture, under "WY_Face_Landmark_Display" (no parameters). Without points it shows the
// picture unchanged. Points are in output pixels (after the resolution ratio) of the layer's own
// picture, from its top-left corner, y downwards: drawn where the layer's pixels lie in a canvas
// that earlier effects grew or the chain cut.
//
// Threading: the GL thread of its render manager, inside the draw lock.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffect.h"

namespace Orrin::Core {

class FullScreenRenderPass;
class LandmarkOverlayShader;

class FaceLandmarkDisplay : public RenderEffect {
public:
    static constexpr int kMaxPoints = 68;

    explicit FaceLandmarkDisplay(RenderLayer* layer);
    // Points and point size; own program and copy pass; no buffer.
    FaceLandmarkDisplay(const FaceLandmarkDisplay& other);
    ~FaceLandmarkDisplay() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    void unprepare() override;
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    bool hasAnimation() override { return false; }
    std::string matchName() const override { return "WY_Face_Landmark_Display"; }
    // Each output pixel is its input pixel or a dot drawn over it, the dots placed from the
    // layer's pixels: a cut canvas draws its part alike. Not drawn at a ratio: its dots are
    // aliased squares (docs/limitations.md).
    int chainReach(const TimeUnit& time) const override;

    // Replaces the points by count values ((x, y) pairs); the first 68 points are drawn, and of a
    // shorter list only the points it holds.
    void updateLandmark(const float* values, size_t count);
    void setPointSize(float size) { mPointSize = size; }
    // The points the next draw takes.
    int drawnPoints() const;

private:
    std::unique_ptr<LandmarkOverlayShader> mShader;
    uint32_t mVertexBuffer = 0;
    std::vector<float> mPoints;
    float mPointSize = 5.0f;
    std::unique_ptr<FullScreenRenderPass> mCopyPass;
};

}  // namespace Orrin::Core
