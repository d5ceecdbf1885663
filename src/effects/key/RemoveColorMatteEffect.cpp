/*
 * Recovers a pixel's own colour from its blend over a matte as (stored - (1 - alpha) * matte) /
 * alpha, in one shader pass. loadFromJson gathers the colours, prepareForFrame picks the one for
 * the frame's time into mCurrent, and drawSelf hands mCurrent to the shader. A draw therefore uses
 * the colour chosen by the last prepareForFrame.
 */
#include "effects/key/RemoveColorMatteEffect.h"

#include <algorithm>

#include <rapidjson/document.h>

#include "comp/RenderEffectManager.h"
#include "effects/EffectDataRecords.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<RemoveColorMatteEffect> kRegistration("ADBE Remove Color Matting");

constexpr size_t kColorSize = 4;

// A pixel of alpha 0 has no colour to recover and passes unchanged; results outside 0..1 are
// clamped by the 8-bit target.
const char* const kFragment = R"(varying highp vec2 textureCoords;
uniform sampler2D texture_v1e;
uniform highp vec4 color;
void main() {
  highp vec4 c = texture2D(texture_v1e, textureCoords);
  if (c.a > 0.0) c.rgb = (c.rgb - (1.0 - c.a) * color.rgb) / c.a;
  gl_FragColor = c;
}
)";

}  // namespace

RemoveColorMatteEffect::RemoveColorMatteEffect(RenderLayer* layer) : RenderEffect(layer), mPass(kFragment) {}

RemoveColorMatteEffect::RemoveColorMatteEffect(const RemoveColorMatteEffect& other)
    : RenderEffect(other), mPass(kFragment), mColors(other.mColors), mCurrent(other.mCurrent) {}

RemoveColorMatteEffect::~RemoveColorMatteEffect() = default;

void RemoveColorMatteEffect::unprepare() {
    mPass.release();
    RenderEffect::unprepare();
}

void RemoveColorMatteEffect::loadFromJson(const rapidjson::Value& value, Config* config) {
    rapidjson::Document doc;
    const rapidjson::Value* data = EffectDataRecords::resolve(value, config, doc, "RemoveColorMatteEffect");
    if (data == nullptr) return;
    std::vector<std::vector<float>> lists;
    EffectDataRecords::numberRecords(*data, kColorSize, 1.0f, {0.0f, 0.0f, 0.0f, 1.0f}, lists,
                                     "RemoveColorMatteEffect");
    // Negative components become 0. Colours are appended, so a second load continues the list and
    // the earlier colours keep their places in it.
    for (const std::vector<float>& list : lists) {
        mColors.emplace_back(std::max(list[0], 0.0f), std::max(list[1], 0.0f), std::max(list[2], 0.0f),
                             std::max(list[3], 0.0f));
    }
}

bool RemoveColorMatteEffect::hasAnimation() { return mColors.size() > 1; }

void RemoveColorMatteEffect::prepareForFrame(const TimeUnit& time) {
    // With no colour mCurrent stays opaque black, and the shader's formula comes down to c.rgb /
    // c.a.
    if (!mColors.empty()) mCurrent = mColors[EffectDataRecords::frameIndex(time.frame(false), mColors.size())];
    RenderEffect::prepareForFrame(time);
}

void RemoveColorMatteEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0) return;
    // With a matte of 0.2, a stored 0.6 at alpha 0.5 gives (0.6 - 0.5 * 0.2) / 0.5 = 1.0.
    mPass.begin(texture)->setUniform4f("color", mCurrent);
    mPass.draw();
}

}  // namespace Orrin::Core
