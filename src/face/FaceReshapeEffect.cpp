#include "face/FaceReshapeEffect.h"

#include "comp/RenderEffectManager.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<FaceReshapeEffect> kRegistration("WY_Face_ReShape");

}  // namespace

FaceReshapeEffect::FaceReshapeEffect(RenderLayer* layer)
    : FaceWarpEffect(layer, FaceWarpTopology::points68(), kMaxFaces) {}

}  // namespace Orrin::Core
