#pragma once
// Face slimming and feature reshaping of camera templates, under "WY_Face_ReShape_Mediapipe":
// every frame it reads the 468-point faces that its layer source's landmark graph found in the
// layer's picture and warps the picture about the first two (FaceWarpEffect). Without a face (no landmark library,
// no graph, no face found) the picture is copied unchanged, upright.
//
// Threading: the GL thread of its render manager (see FaceWarpEffect).

#include <cstddef>
#include <string>
#include <vector>

#include "face/FaceWarpEffect.h"

namespace Orrin::Core {

class FaceReshape : public FaceWarpEffect {
public:
    static constexpr int kMaxFaces = 2;

    explicit FaceReshape(RenderLayer* layer);
    FaceReshape(const FaceReshape& other) = default;

    // Appends a face of exactly 468 points (936 values, the layer's pixels); any other count adds
    // nothing.
    void addFace(const float* values, size_t count);

    // The faces of the frame, read from the layer source's graph, then the base's sizing.
    void prepareForFrame(const TimeUnit& time) override;
    std::string matchName() const override { return "WY_Face_ReShape_Mediapipe"; }

protected:
    // An eye strength of exactly 0 still magnifies a trace, as the warp was tuned.
    float eyeStrengthForDraw() const override;
    // The faces the layer source's graph holds, read without preparing the frame.
    std::vector<FaceInfo> facesForFrame() const override;
};

}  // namespace Orrin::Core
