#pragma once
// Base of the two face reshape effects: eight strengths (face shave, eye enlarge, chin change,
// face slim, mouth adjust, nose length, nose width, forehead), the faces of the frame, and one
// full-screen pass that warps the picture about them (FaceWarpShader) or, without a face, copies
// it upright. Subclasses choose the landmark layout, the face slots and where faces come from.
//
// A face with fewer points than the layout needs is never drawn; a face with more uses the first.
// Faces are given in the layer's own pixels (template pixels, y downwards): the warp places them
// where the layer's picture lies in its canvas (the record's offset), so that a canvas grown by
// earlier effects or cut to the part shown warps the same face. The warp works in template
// pixels and reads its input through texture coordinates, so it draws alike at any ratio; it can
// draw a part of its canvas from the part of its input within its largest displacement.
//
// Threading: the GL thread of its render manager; the setters store plain values read by the next
// draw (camera templates call them between frames on the drawing thread); no locks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "comp/RenderEffect.h"
#include "face/FaceWarpShader.h"
#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class EffectSinglePass;
class GLShader;

class FaceWarpEffect : public RenderEffect {
public:
    // One face: landmark (x, y) pairs in the layer's pixels (y downwards), eye centres and distance.
    struct FaceInfo {
        std::vector<float> landmarks;
        Vec2 leftEyeCenter;
        Vec2 rightEyeCenter;
        float eyeDistance = 0.0f;

        Vec2 getLandmark(size_t index) const;
        // Copies the values; the eye values are computed only for exactly the layout's points.
        void updateLandmark(const float* values, size_t count, const FaceWarpTopology& topology);
    };

    // The plain copy of a picture, upright (for EffectSinglePass).
    static constexpr const char* kCopyFragment = R"(varying vec2 textureCoords;
uniform sampler2D texture_v1e;
void main() {
  gl_FragColor = texture2D(texture_v1e, textureCoords);
}
)";

    FaceWarpEffect(RenderLayer* layer, const FaceWarpTopology& topology, int slots);
    // The strengths; own programs, no buffer, no faces.
    FaceWarpEffect(const FaceWarpEffect& other);
    ~FaceWarpEffect() override;

    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    void unprepare() override;
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    bool drawsAtAnyRatio() const override { return true; }
    // The output part grown by the largest displacement of the frame's faces at the current
    // strengths and the texels a filtered read takes; the whole input when a strength makes the
    // displacement unbounded (a shrinking eye or mouth at 12 x 0.12 and beyond).
    bool inputPartFor(const LayerSizeExtendData& data, const EffectChainCrop::Part& output,
                      EffectChainCrop::Part& input) const override;
    // How far, in the face's pixels, the warps at the current strengths move any point of the
    // picture for face (an infinity when unbounded).
    float largestDisplacement(const FaceInfo& face) const;

    void updateFaceShaveStrength(float strength) { mFaceShave = strength; }
    void updateEyeEnlargeStrength(float strength) { mEyeEnlarge = strength; }
    void updateChinChangeStrength(float strength) { mChinChange = strength; }
    void updateFaceSlimStrength(float strength) { mFaceSlim = strength; }
    void updateMouthAdjustStrength(float strength) { mMouthAdjust = strength; }
    void updateNoseAdjustStrength(float strength) { mNoseLength = strength; }
    void updateNoseWidthStrength(float strength) { mNoseWidth = strength; }
    void updateForeHeadStrength(float strength) { mForeHead = strength; }

    float faceShaveStrength() const { return mFaceShave; }
    float eyeEnlargeStrength() const { return mEyeEnlarge; }
    float chinChangeStrength() const { return mChinChange; }
    float faceSlimStrength() const { return mFaceSlim; }
    float mouthAdjustStrength() const { return mMouthAdjust; }
    float noseLengthStrength() const { return mNoseLength; }
    float noseWidthStrength() const { return mNoseWidth; }
    float foreHeadStrength() const { return mForeHead; }

    void clearFaces() { mFaces.clear(); }
    const std::vector<FaceInfo>& faces() const { return mFaces; }
    // The faces the next draw warps: at most the slots, only those with the layout's points.
    std::vector<const FaceInfo*> drawnFaces() const;
    static std::vector<const FaceInfo*> drawnOf(const std::vector<FaceInfo>& faces, const FaceWarpTopology& topology,
                                                int slots);

protected:
    void appendFace(const float* values, size_t count);
    // The eye strength the warp receives.
    virtual float eyeStrengthForDraw() const { return mEyeEnlarge; }
    // The faces the frame at hand draws, before the frame is prepared (what the chain asks to cut
    // by): the faces held, by default.
    virtual std::vector<FaceInfo> facesForFrame() const { return mFaces; }
    FaceInfo makeFace(const float* values, size_t count) const;
    const FaceWarpTopology& topology() const { return mTopology; }

private:
    const FaceWarpTopology& mTopology;
    int mSlots = 1;
    std::unique_ptr<GLShader> mWarpShader;
    std::unique_ptr<EffectSinglePass> mCopy;
    uint32_t mVertexBuffer = 0;
    float mFaceShave = 0.0f;
    float mEyeEnlarge = 0.0f;
    float mChinChange = 0.0f;
    float mFaceSlim = 0.0f;
    float mMouthAdjust = 0.0f;
    float mNoseLength = 0.0f;
    float mNoseWidth = 0.0f;
    float mForeHead = 0.0f;
    std::vector<FaceInfo> mFaces;
};

}  // namespace Orrin::Core
