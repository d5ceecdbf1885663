#include "effects/key/ColorKeyControls.h"

#include "gl/GLShader.h"

namespace Orrin::Core {

ColorKeyControls::ColorKeyControls(const char* distanceDeclarations)
    : distanceDeclarations_(distanceDeclarations),
      keyShader_(ColorKeyPasses::createKeyShader(distanceDeclarations)) {}

ColorKeyControls::ColorKeyControls(const ColorKeyControls& other)
    : similarity_(other.similarity_),
      smoothness_(other.smoothness_),
      spillReduce_(other.spillReduce_),
      edgeThin_(other.edgeThin_),
      edgeFeather_(other.edgeFeather_),
      distanceDeclarations_(other.distanceDeclarations_),
      keyShader_(ColorKeyPasses::createKeyShader(other.distanceDeclarations_)) {}

ColorKeyControls::~ColorKeyControls() {
    delete keyShader_;
}

void ColorKeyControls::setSimilarity(float value) {
    similarity_ = ColorKeyPasses::clampLevel(value);
}

void ColorKeyControls::setSmoothness(float value) {
    smoothness_ = ColorKeyPasses::clampLevel(value);
}

void ColorKeyControls::setSpillReduce(float value) {
    spillReduce_ = ColorKeyPasses::clampLevel(value);
}

void ColorKeyControls::setEdgeThin(float value) {
    edgeThin_ = ColorKeyPasses::clampEdge(value);
}

void ColorKeyControls::setEdgeFeather(int value) {
    edgeFeather_ = ColorKeyPasses::clampEdge(static_cast<float>(value));
}

void ColorKeyControls::drawKeys(const float* chromaKeys, int keyCount, float thinWidth, float featherSize,
                                GLTexture texture, RenderEffect* effect) {
    ColorKeyPasses::Values values;
    values.chromaKeys = chromaKeys;
    values.keyCount = keyCount;
    values.similarity = similarity_;
    values.smoothness = smoothness_;
    values.spill = spillReduce_;
    values.thinWidth = thinWidth;
    values.featherSize = featherSize;
    passes_.draw(keyShader_, values, texture, effect);
}

}  // namespace Orrin::Core
