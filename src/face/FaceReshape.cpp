#include "face/FaceReshape.h"

#include "comp/RenderEffectManager.h"
#include "face/FaceLandmarkReader.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<FaceReshape> kRegistration("WY_Face_ReShape_Mediapipe");

}  // namespace

FaceReshape::FaceReshape(RenderLayer* layer) : FaceWarpEffect(layer, FaceWarpTopology::mesh468(), kMaxFaces) {}

void FaceReshape::addFace(const float* values, size_t count) {
    if (count != 2 * static_cast<size_t>(topology().points)) return;
    appendFace(values, count);
}

std::vector<FaceWarpEffect::FaceInfo> FaceReshape::facesForFrame() const {
    std::vector<FaceInfo> faces;
    // The graph finds the faces in the layer's own picture.
    for (const std::vector<float>& face : FaceLandmarkReader::read(*this, FaceLandmarkReader::layerSize(*this),
                                                                   static_cast<size_t>(topology().points))) {
        faces.push_back(makeFace(face.data(), face.size()));
    }
    return faces;
}

void FaceReshape::prepareForFrame(const TimeUnit& time) {
    clearFaces();
    for (const FaceInfo& face : facesForFrame()) addFace(face.landmarks.data(), face.landmarks.size());
    FaceWarpEffect::prepareForFrame(time);
}

float FaceReshape::eyeStrengthForDraw() const { return eyeEnlargeStrength() == 0.0f ? 0.01f : eyeEnlargeStrength(); }

}  // namespace Orrin::Core
