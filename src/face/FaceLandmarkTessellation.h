#pragma once
// Draws the triangle mesh of every face that the layer source's landmark graph found as red lines
// over the layer picture, under "WY_Face_Landmark_Tessellation" (no parameters), placed on the
// layer's own pixels whatever canvas earlier effects grew or the chain cut. Without a face
// its output is its input itself and nothing is drawn. A face of fewer than 468 points is skipped.
//
// Threading: the GL thread of its render manager, inside the draw lock.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffect.h"

namespace Orrin::Core {

class FullScreenRenderPass;
class LandmarkOverlayShader;

class FaceLandmarkTessellation : public RenderEffect {
public:
    explicit FaceLandmarkTessellation(RenderLayer* layer);
    // Faces and line width; own program; no buffers, no copy pass.
    FaceLandmarkTessellation(const FaceLandmarkTessellation& other);
    ~FaceLandmarkTessellation() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    void prepareForFrame(const TimeUnit& time) override;
    void unprepare() override;
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    // The input itself on a frame without faces, else the drawn picture.
    GLTexture getOutputTexture() override;
    std::string matchName() const override { return "WY_Face_Landmark_Tessellation"; }
    // Each output pixel is its input pixel or a line drawn over it where the face lies in the
    // layer's pixels: a cut canvas draws its part alike. Not drawn at a ratio: its lines are
    // aliased, a drawn pixel wide at least (docs/limitations.md).
    int chainReach(const TimeUnit& time) const override;

    void setLineWidth(float width) { mLineWidth = width; }
    const std::vector<std::vector<float>>& faces() const { return mFaces; }

private:
    void release();

    std::unique_ptr<LandmarkOverlayShader> mShader;
    uint32_t mVertexBuffer = 0;
    uint32_t mIndexBuffer = 0;
    GLTexture mOutput;
    std::unique_ptr<FullScreenRenderPass> mCopyPass;
    std::vector<std::vector<float>> mFaces;
    float mLineWidth = 1.0f;
};

}  // namespace Orrin::Core
