#include "effects/key/MultipleColorKeyEffect.h"

#include <algorithm>

#include "comp/RenderLayer.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

// The pixel's own chroma against the nearest of the three keys.
const char* const kDistance = R"(uniform vec2 chroma_key[3];
float GetChromaDist(vec3 rgb) {
  vec2 c = chromaOf(rgb);
  return min(distance(c, chroma_key[0]), min(distance(c, chroma_key[1]), distance(c, chroma_key[2])));
}
float keyDistance(vec2 uv) {
  return GetChromaDist(texture2D(texture_v1e, uv).rgb);
}
)";

const Color kGreen(0.0f, 1.0f, 0.0f, 1.0f);

}  // namespace

MultipleColorKeyEffect::MultipleColorKeyEffect(RenderLayer* layer)
    : RenderEffect(layer), keyShader_(ColorKeyPasses::createKeyShader(kDistance)) {
    setKeyColor({kGreen});
}

MultipleColorKeyEffect::MultipleColorKeyEffect(RenderManager* manager, bool useNewDestination)
    : RenderEffect(manager, useNewDestination),
      keyShader_(ColorKeyPasses::createKeyShader(kDistance)),
      similarity_(10.0f),
      smoothness_(0.0f),
      spillReduce_(0.0f) {
    setKeyColor({kGreen});
}

MultipleColorKeyEffect::MultipleColorKeyEffect(const MultipleColorKeyEffect& other)
    : RenderEffect(other),
      keyShader_(ColorKeyPasses::createKeyShader(kDistance)),
      chromaKeys_(other.chromaKeys_),
      keyColors_(other.keyColors_),
      similarity_(other.similarity_),
      smoothness_(other.smoothness_),
      spillReduce_(other.spillReduce_),
      edgeThin_(other.edgeThin_),
      edgeFeather_(other.edgeFeather_) {}

MultipleColorKeyEffect::~MultipleColorKeyEffect() {
    delete keyShader_;
}

void MultipleColorKeyEffect::setKeyColor(const std::vector<Color>& colors) {
    chromaKeys_.fill(Vec2(kUnusedChroma, kUnusedChroma));
    keyColors_.assign(colors.begin(), colors.begin() + static_cast<std::ptrdiff_t>(std::min(colors.size(), kMaxKeys)));
    for (size_t i = 0; i < keyColors_.size(); ++i) chromaKeys_[i] = ColorKeyPasses::chromaOf(keyColors_[i]);
}

void MultipleColorKeyEffect::setSimilarity(float value) {
    similarity_ = ColorKeyPasses::clampLevel(value);
}

void MultipleColorKeyEffect::setSmoothness(float value) {
    smoothness_ = ColorKeyPasses::clampLevel(value);
}

void MultipleColorKeyEffect::setSpillReduce(float value) {
    spillReduce_ = ColorKeyPasses::clampLevel(value);
}

void MultipleColorKeyEffect::setEdgeThin(float value) {
    edgeThin_ = ColorKeyPasses::clampEdge(value);
}

void MultipleColorKeyEffect::setEdgeFeather(int value) {
    edgeFeather_ = ColorKeyPasses::clampEdge(static_cast<float>(value));
}

void MultipleColorKeyEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    float keys[2 * kMaxKeys];
    for (size_t i = 0; i < kMaxKeys; ++i) {
        keys[2 * i] = chromaKeys_[i].x;
        keys[2 * i + 1] = chromaKeys_[i].y;
    }
    ColorKeyPasses::Values values;
    values.chromaKeys = keys;
    values.keyCount = static_cast<int>(kMaxKeys);
    values.similarity = similarity_;
    values.smoothness = smoothness_;
    values.spill = spillReduce_;
    values.thinWidth = edgeThin_;
    values.featherSize = edgeFeather_;
    passes_.draw(keyShader_, values, texture, this);
}

void MultipleColorKeyEffect::unprepare() {
    passes_.unprepare();
    RenderEffect::unprepare();
}

}  // namespace Orrin::Core
