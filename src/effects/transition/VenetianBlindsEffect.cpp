#include "effects/transition/VenetianBlindsEffect.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "comp/EffectParamTable.h"
#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"
#include "effects/EffectDataRecords.h"
#include "effects/EffectSinglePass.h"
#include "effects/transition/WipeGeometry.h"
#include "foundation/CoreLog.h"
#include "gl/GLShader.h"
#include "template/JsonUtil.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<VenetianBlindsEffect> kRegistration("ADBE Venetian Blinds");

constexpr float kTolerance = 1e-6f;
constexpr float kLimit = 1.0e6f;

// d: a pixel's distance from the line through the layer picture's start corner along the blinds
// (negative before it, on a canvas grown there); m: the middle line's. Both are taken from the
// layer's picture, wherever the canvas puts it. Past the middle (side 1) a blind is hidden from its start up to completion x width;
// before it (side 0) it stays visible for 1 - completion of its width.
const char* const kBlinds = R"(uniform sampler2D texture_v1e;
uniform float completion;
uniform float angle;
uniform float width;
uniform float feather;
uniform vec2 startPoint;
uniform vec4 corner;
varying vec2 textureCoords;
void main() {
  vec2 on = rotation(angle * 0.017453292519943) * vec2(0.0, 1.0);
  float m = 0.5 * (distanceToLine(corner.xy, vec2(0.0), on) + distanceToLine(corner.zw, vec2(0.0), on));
  float d = distanceInto(layerPoint(), startPoint, on);
  float side = step(m, d);
  float local = mod(abs(d - m), width);
  float limit = width * mix(1.0 - completion, completion, side);
  float alpha = mix(1.0 - step(limit, local), step(limit, local), side);
  vec4 color = texture2D(texture_v1e, textureCoords);
  gl_FragColor = vec4(color.rgb, color.a * alpha);
}
)";

std::string blindsSource() { return std::string(WipeGeometry::kLineGlsl) + kBlinds; }

float bounded(float value) { return std::clamp(value, -kLimit, kLimit); }

// A track's value at frame f when it holds more than one; otherwise current stays.
void sampleTrack(const BakedTrack<float>& track, int64_t frame, float& current) {
    if (track.varies()) current = bounded(track.at(frame));
}

// A track object read into track; its first value becomes current. A keyframe past the float range
// keeps the parameter's default, 0, with one warning naming the parameter.
void loadTrack(const rapidjson::Value& object, const std::string& name, BakedTrack<float>& track, float divisor,
               float& current) {
    readNumberTrack(object, track, divisor);
    long long refused = -1;
    for (size_t i = 0; i < track.values.size(); ++i) {
        if (std::isfinite(track.values[i])) continue;
        if (refused < 0) refused = static_cast<long long>(i);
        track.values[i] = 0.0f;
    }
    if (refused >= 0) EffectParamTable::warnNotFinite("VenetianBlindsEffect", "\"" + name + "\"", refused);
    if (!track.empty()) current = bounded(track.first());
}

}  // namespace

VenetianBlindsEffect::VenetianBlindsEffect(RenderLayer* layer)
    : RenderEffect(layer), mPass(std::make_unique<EffectSinglePass>(blindsSource())) {}

VenetianBlindsEffect::VenetianBlindsEffect(const VenetianBlindsEffect& other)
    : RenderEffect(other),
      mAnimated(other.mAnimated),
      mCompletionTrack(other.mCompletionTrack),
      mDirectionTrack(other.mDirectionTrack),
      mWidthTrack(other.mWidthTrack),
      mFeatherTrack(other.mFeatherTrack),
      mPass(std::make_unique<EffectSinglePass>(blindsSource())),
      mCompletion(other.mCompletion),
      mDirection(other.mDirection),
      mWidth(other.mWidth),
      mFeather(other.mFeather) {}

VenetianBlindsEffect::~VenetianBlindsEffect() = default;

void VenetianBlindsEffect::loadFromJson(const rapidjson::Value& json, Config* config) {
    mAnimated = false;
    const rapidjson::Value* data = JsonUtil::member(json, "data");
    if (data != nullptr && data->IsArray()) {
        // A number past the float range keeps its parameter's default, 0.
        std::vector<float> numbers;
        if (data->Size() < 4 || !EffectParamTable::frameNumbers(rapidjson::Value(), data, -kLimit, kLimit, false, 0.0f,
                                                                numbers, "VenetianBlindsEffect", "data")) {
            WYLogWarn("VenetianBlindsEffect: \"data\" is not four numbers; the layer passes unchanged");
            return;
        }
        mCompletion = numbers[0] / 100.0f;
        mDirection = numbers[1];
        mWidth = numbers[2];
        mFeather = numbers[3];
        return;
    }
    if (data == nullptr || !data->IsString()) {
        WYLogWarn("VenetianBlindsEffect: \"data\" is neither four numbers nor a data-file name; ignored");
        return;
    }
    rapidjson::Document doc;
    const rapidjson::Value* tracks = EffectDataRecords::resolveValue(*data, config, doc, "VenetianBlindsEffect");
    if (tracks == nullptr) return;
    if (!tracks->IsObject()) {
        WYLogWarn("VenetianBlindsEffect: data file \"%s\" holds no object of tracks; ignored", data->GetString());
        return;
    }
    mAnimated = true;
    for (const auto& member : tracks->GetObject()) {
        if (!member.value.IsObject()) continue;
        const std::string name = JsonUtil::stringOf(member.name);
        if (name == "completion") loadTrack(member.value, name, mCompletionTrack, 100.0f, mCompletion);
        if (name == "direction") loadTrack(member.value, name, mDirectionTrack, 1.0f, mDirection);
        if (name == "width") loadTrack(member.value, name, mWidthTrack, 1.0f, mWidth);
        if (name == "feather") loadTrack(member.value, name, mFeatherTrack, 1.0f, mFeather);
    }
}

void VenetianBlindsEffect::prepareForFrame(const TimeUnit& time) {
    if (mAnimated) {
        const int64_t frame = time.frame(false);
        sampleTrack(mCompletionTrack, frame, mCompletion);
        sampleTrack(mDirectionTrack, frame, mDirection);
        sampleTrack(mWidthTrack, frame, mWidth);
        sampleTrack(mFeatherTrack, frame, mFeather);
    }
    RenderEffect::prepareForFrame(time);
}

GLTexture VenetianBlindsEffect::getOutputTexture() {
    return mPassThrough.id != 0 ? mPassThrough : RenderEffect::getOutputTexture();
}

void VenetianBlindsEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    mPassThrough = GLTexture();
    // Not begun (or less than that): every blind is open.
    if (mCompletion <= kTolerance) {
        mPassThrough = texture;
        return;
    }
    // Closed (or more than that): nothing of the layer is left.
    if (mCompletion >= 1.0f - kTolerance) {
        if (manager() != nullptr) mPassThrough = manager()->transparentTexture();
        return;
    }
    if (texture.id == 0) return;
    Vec2i size =
        parent() != nullptr ? parent()->layerSizeExtendData().extendedSize : Vec2i(width(false), height(false));
    RenderSettings* settings = manager() != nullptr ? manager()->getRenderSettings() : nullptr;
    if (settings != nullptr) size = settings->convertByResolutionRatio(size);

    GLShader* shader = mPass->begin(texture);
    WipeGeometry::forLayer(mDirection, *this, size).setUniforms(*shader, "startPoint", "corner");
    shader->setUniform1f("completion", mCompletion);
    shader->setUniform1f("angle", mDirection);
    // A blind at least a pixel wide: a width of 0 would divide by zero.
    shader->setUniform1f("width", std::max(convertByResolutionRatio(mWidth), 1.0f));
    shader->setUniform1f("feather", convertByResolutionRatio(mFeather));
    mPass->draw();
}

void VenetianBlindsEffect::unprepare() {
    mPass->release();
    RenderEffect::unprepare();
}

}  // namespace Orrin::Core
