#include "effects/key/ChromaKeyEffect.h"

#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<ChromaKeyEffect> kRegistration("WY_Chroma_Key");

// One key; the distance is averaged over a small box around the pixel, its own sample counted once
// and the four neighbours twice.
const char* const kDistance = R"(uniform vec2 chroma_key;
float GetChromaDist(vec3 rgb) {
  return distance(chroma_key, chromaOf(rgb));
}
float GetBoxFilteredChromaDist(vec2 uv) {
  vec2 p0 = vec2(pixel_size.x, pixel_size.y / 2.0);
  vec2 p1 = vec2(pixel_size.x / 2.0, -pixel_size.y);
  float d = GetChromaDist(texture2D(texture_v1e, uv - p0).rgb) + GetChromaDist(texture2D(texture_v1e, uv + p0).rgb)
          + GetChromaDist(texture2D(texture_v1e, uv - p1).rgb) + GetChromaDist(texture2D(texture_v1e, uv + p1).rgb);
  return (2.0 * d + GetChromaDist(texture2D(texture_v1e, uv).rgb)) / 9.0;
}
float keyDistance(vec2 uv) {
  return GetBoxFilteredChromaDist(uv);
}
)";

}  // namespace

ChromaKeyEffect::ChromaKeyEffect(RenderLayer* layer) : GeneralEffectBase(layer), ColorKeyControls(kDistance) {
    declareParams();
    setKeyColor(mKeyColor);
}

ChromaKeyEffect::ChromaKeyEffect(RenderRoot* manager, bool useNewDestination)
    : GeneralEffectBase(manager, useNewDestination), ColorKeyControls(kDistance) {
    declareParams();
    setKeyColor(mKeyColor);
}

ChromaKeyEffect::ChromaKeyEffect(const ChromaKeyEffect& other)
    : GeneralEffectBase(other), ColorKeyControls(other), mChromaKey(other.mChromaKey), mKeyColor(other.mKeyColor) {
    declareParams();
}

ChromaKeyEffect::~ChromaKeyEffect() = default;

void ChromaKeyEffect::declareParams() {
    // List values are used as they stand (only the setters clamp).
    declareColor(1, &mKeyColor);
    declareFloat(2, &mSimilarity);
    declareFloat(3, &mSmoothness);
    declareFloat(4, &mSpillReduce);
    declareFloat(5, &mEdgeThin).byResolution(&mThinWidth);
    declareFloat(6, &mEdgeFeather).byResolution(&mFeatherSize);
}

std::string ChromaKeyEffect::matchName() const {
    std::string name = GeneralEffectBase::matchName();
    return name.empty() ? "WY_Chroma_Key" : name;
}

void ChromaKeyEffect::setKeyColor(const Color& color) {
    mKeyColor = color;
    mChromaKey = ColorKeyPasses::chromaOf(color);
}

void ChromaKeyEffect::prepareForFrame(const TimeUnit& time) {
    GeneralEffectBase::prepareForFrame(time);
    setKeyColor(mKeyColor);
}

void ChromaKeyEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    const float keys[2] = {mChromaKey.x, mChromaKey.y};
    drawKeys(keys, 1, mThinWidth, mFeatherSize, texture, this);
}

void ChromaKeyEffect::unprepare() {
    unprepareKeys();
    GeneralEffectBase::unprepare();
}

}  // namespace Orrin::Core
