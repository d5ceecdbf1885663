/*
 * Keys out one colour by its distance in chroma. The class supplies the distance shader, the
 * parameters and the key's chroma, while ColorKeyControls does the drawing. Each frame,
 * prepareForFrame must run before drawSelf and inputReach, since it brings the chroma and the
 * sizes in output pixels up to date. The reach over time and the ratio check work from the
 * template values instead.
 */
#include "effects/key/ChromaKeyEffect.h"

#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"
#include "effects/EffectParamAt.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<ChromaKeyEffect> kRegistration("WY_Chroma_Key");

// Used both to declare the parameters and to look up their values over time, so the two cannot
// drift apart.
constexpr int kThinIndex = 5;
constexpr int kFeatherIndex = 6;
// The box reads a pixel away with linear reads: two pixels.
constexpr int kBoxReach = 2;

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
    // Gives the default green its chroma, so that the key is usable before any frame is prepared.
    setKeyColor(mKeyColor);
}

ChromaKeyEffect::ChromaKeyEffect(RenderRoot* manager, bool useNewDestination)
    : GeneralEffectBase(manager, useNewDestination), ColorKeyControls(kDistance) {
    declareParams();
    setKeyColor(mKeyColor);
}

ChromaKeyEffect::ChromaKeyEffect(const ChromaKeyEffect& other)
    : GeneralEffectBase(other), ColorKeyControls(other), mChromaKey(other.mChromaKey), mKeyColor(other.mKeyColor) {
    // Declarations hold the addresses of members, so the copy has to bind its own. The thin width
    // and feather size are not copied and stay 0 until the copy's first prepareForFrame.
    declareParams();
}

ChromaKeyEffect::~ChromaKeyEffect() = default;

void ChromaKeyEffect::declareParams() {
    // List values are used as they stand (only the setters clamp).
    declareColor(1, &mKeyColor);
    declareFloat(2, &mSimilarity);
    declareFloat(3, &mSmoothness);
    declareFloat(4, &mSpillReduce);
    // Two values come from one parameter: mEdgeThin in template pixels and mThinWidth scaled to
    // the output. The feather below is split the same way.
    declareFloat(kThinIndex, &mEdgeThin).byResolution(&mThinWidth);
    declareFloat(kFeatherIndex, &mEdgeFeather).byResolution(&mFeatherSize);
}

std::string ChromaKeyEffect::matchName() const {
    std::string name = GeneralEffectBase::matchName();
    return name.empty() ? "WY_Chroma_Key" : name;
}

void ChromaKeyEffect::setKeyColor(const Color& color) {
    mKeyColor = color;
    // Colour and chroma must change together, because drawing reads only the chroma.
    mChromaKey = ColorKeyPasses::chromaOf(color);
}

void ChromaKeyEffect::prepareForFrame(const TimeUnit& time) {
    GeneralEffectBase::prepareForFrame(time);
    // The base call writes the frame's colour straight into mKeyColor, past the setter. Without
    // this line an animated key would go on drawing with the earlier chroma.
    setKeyColor(mKeyColor);
}

// Goes by the sizes of the frame last prepared, unlike chainReach, which looks up the given time.
int ChromaKeyEffect::inputReach() const { return ColorKeyPasses::singlePassReach(kBoxReach, mThinWidth, mFeatherSize); }

int ChromaKeyEffect::chainReach(const TimeUnit& time) const {
    const int64_t frame = time.frame(false);
    float thin = 0.0f, feather = 0.0f;
    // If either size cannot be had for this frame, -1 is returned instead of a reach that might be
    // too small.
    if (!EffectParamAt::floatAt(*this, kThinIndex, frame, mEdgeThin, thin) ||
        !EffectParamAt::floatAt(*this, kFeatherIndex, frame, mEdgeFeather, feather)) {
        return -1;
    }
    return ColorKeyPasses::reach(kBoxReach, thin, feather);
}

bool ChromaKeyEffect::drawsAtAnyRatio() const {
    // Judged by the largest values, so a single frame that thins or feathers is enough to answer
    // false. A thinning below kMinThinWidth counts as none, and so does a NaN, since its
    // comparison is false before the negation.
    return !(EffectParamAt::largest(*this, kThinIndex, mEdgeThin) >= ColorKeyPasses::kMinThinWidth) &&
           !(EffectParamAt::largest(*this, kFeatherIndex, mEdgeFeather) > 0.0f);
}

void ChromaKeyEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    // One key is one pair of numbers, matching the vec2 chroma_key in the distance shader; the 1
    // passed below is the number of keys.
    const float keys[2] = {mChromaKey.x, mChromaKey.y};
    // The box reads a template pixel away whatever the ratio.
    drawKeys(keys, 1, mThinWidth, mFeatherSize, texture, this, convertByResolutionRatio(1.0f));
}

void ChromaKeyEffect::unprepare() {
    unprepareKeys();
    GeneralEffectBase::unprepare();
}

}  // namespace Orrin::Core
