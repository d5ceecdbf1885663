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

void FaceReshape::prepareForFrame(const TimeUnit& time) {
    const Vec2i canvas = FaceLandmarkReader::canvasSize(*this);
    clearFaces();
    for (const std::vector<float>& face :
         FaceLandmarkReader::read(*this, canvas, static_cast<size_t>(topology().points))) {
        addFace(face.data(), face.size());
    }
    FaceWarpEffect::prepareForFrame(time);
}

float FaceReshape::eyeStrengthForDraw() const { return eyeEnlargeStrength() == 0.0f ? 0.01f : eyeEnlargeStrength(); }

}  // namespace Orrin::Core
