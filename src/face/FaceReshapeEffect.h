#pragma once
// The 68-point twin of FaceReshape, under "WY_Face_ReShape": the same eight warps for up to three
// faces that a host hands in (addFace), kept until clearFaces. It reads no landmark graph; a
// layer that lists it and gets no faces shows its picture unchanged.
//
// Threading: the GL thread of its render manager (see FaceWarpEffect).

#include <cstddef>
#include <string>

#include "face/FaceWarpEffect.h"

namespace Orrin::Core {

class FaceReshapeEffect : public FaceWarpEffect {
public:
    static constexpr int kMaxFaces = 3;

    explicit FaceReshapeEffect(RenderLayer* layer);
    FaceReshapeEffect(const FaceReshapeEffect& other) = default;

    // Appends a face of count values ((x, y) pairs, the layer's pixels); nothing for 0. A face of fewer
    // than 68 points is kept but never drawn.
    void addFace(const float* values, size_t count) { appendFace(values, count); }

    bool hasAnimation() override { return false; }
    std::string matchName() const override { return "WY_Face_ReShape"; }
};

}  // namespace Orrin::Core
