/*
 * Keys a picture against up to three colours at once, judging each pixel by its nearest key.
 * Colours are converted to chroma when they are set, and each draw hands the stored pairs to the
 * shared key passes with the edge sizes unconverted, since they already count output pixels.
 */
#include "effects/key/MultipleColorKeyEffect.h"

#include <algorithm>

#include "comp/RenderLayer.h"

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

MultipleColorKeyEffect::MultipleColorKeyEffect(RenderLayer* layer) : RenderEffect(layer), ColorKeyControls(kDistance) {
    setKeyColor({kGreen});
}

MultipleColorKeyEffect::MultipleColorKeyEffect(RenderRoot* manager, bool useNewDestination)
    : RenderEffect(manager, useNewDestination), ColorKeyControls(kDistance) {
    // Below the setters' floor of 1: the shader divides by at least 1/1000.
    mSimilarity = 10.0f;
    // Raised to 0.001 in the shader: with similarity at 0.01, alpha climbs from clear to full
    // between distances 0.01 and 0.011, nearly a hard cut.
    mSmoothness = 0.0f;
    mSpillReduce = 0.0f;
    setKeyColor({kGreen});
}

MultipleColorKeyEffect::MultipleColorKeyEffect(const MultipleColorKeyEffect& other)
    : RenderEffect(other), ColorKeyControls(other), mChromaKeys(other.mChromaKeys), mKeyColors(other.mKeyColors) {}

MultipleColorKeyEffect::~MultipleColorKeyEffect() = default;

// Colours past kMaxKeys are dropped. The shader takes the minimum over all three slots, so unused
// ones need a chroma far from any pixel's, or they would key the picture too; an empty list leaves
// every slot unused.
void MultipleColorKeyEffect::setKeyColor(const std::vector<Color>& colors) {
    mChromaKeys.fill(Vec2(kUnusedChroma, kUnusedChroma));
    mKeyColors.assign(colors.begin(), colors.begin() + static_cast<std::ptrdiff_t>(std::min(colors.size(), kMaxKeys)));
    for (size_t i = 0; i < mKeyColors.size(); ++i) mChromaKeys[i] = ColorKeyPasses::chromaOf(mKeyColors[i]);
}

void MultipleColorKeyEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    // Flattened to x, y pairs for the vec2 array uniform, whose length of 3 must match kMaxKeys.
    float keys[2 * kMaxKeys];
    for (size_t i = 0; i < kMaxKeys; ++i) {
        keys[2 * i] = mChromaKeys[i].x;
        keys[2 * i + 1] = mChromaKeys[i].y;
    }
    drawKeys(keys, static_cast<int>(kMaxKeys), mEdgeThin, mEdgeFeather, texture, this);
}

// The box is 0 because the distance reads only the pixel itself. With thin width 2 and no feather
// this gives -1, while chainReach gives 2 + 1 = 3.
int MultipleColorKeyEffect::inputReach() const { return ColorKeyPasses::singlePassReach(0, mEdgeThin, mEdgeFeather); }

int MultipleColorKeyEffect::chainReach(const TimeUnit&) const {
    return ColorKeyPasses::reach(0, mEdgeThin, mEdgeFeather);
}

void MultipleColorKeyEffect::unprepare() {
    unprepareKeys();
    RenderEffect::unprepare();
}

}  // namespace Orrin::Core
