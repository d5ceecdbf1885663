/*
 * Draws red, green and blue from three separately transformed positions of one texture.
 * loadFromJson fills the settings from nine inline numbers or from a data file with lists;
 * prepareForFrame then copies the frame's list entries over the plain settings, and drawSelf turns
 * those into one matrix per channel for the fragment shader. The plain settings thus serve both as
 * load fallbacks and as current values, so loading belongs before the first frame: a later load
 * would take the last frame's values as its fallbacks.
 */
#include "effects/stylize/ChannelShift.h"

#include <rapidjson/document.h>

#include "comp/EffectParamTable.h"
#include "comp/RenderEffectManager.h"
#include "effects/EffectDataRecords.h"
#include "effects/EffectPassSize.h"
#include "foundation/CoreLog.h"
#include "foundation/math/Vec2.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLShader.h"
#include "template/JsonUtil.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<ChannelShift> kRegistration("WY_Channel_Shift");

constexpr const char* kWho = "ChannelShift";
constexpr size_t kArraySize = 9;

// Far beyond any angle, pixel distance or percentage a template means; keeps the arithmetic finite.
const KeyedRecords::Bounds kOrder{-1.0e6f, 1.0e6f, true};
const KeyedRecords::Bounds kAngle{-1.0e6f, 1.0e6f};
const KeyedRecords::Bounds kDistance{-1.0e5f, 1.0e5f};
// Bounds apply before the division: 150 becomes a factor of 1.5, and the largest factor that can
// result is 1000.
const KeyedRecords::Bounds kScale{-1.0e5f, 1.0e5f, false, 100.0f};
// The result lies in -1 to 1, which keeps abs(channelOpacity) a valid mix weight in the shader.
const KeyedRecords::Bounds kLightness{-100.0f, 100.0f, false, 100.0f};

// The transforms act in the output's own coordinates (y up); the texture is read through the
// input's flip, so that a flipped input moves the same way as any other.
const char* const kFragment = R"(varying highp vec2 textureCoords;
uniform sampler2D texture_v1e;
uniform lowp float flip;
uniform highp vec2 viewSize;
uniform highp vec3 channelOpacity;
uniform highp mat3 channelTransforms[3];
highp vec2 stored(highp vec2 uv) {
  return vec2(uv.x, uv.y * sign(flip) + step(flip, 0.0));
}
highp vec2 shifted(highp mat3 m, highp vec2 uv) {
  highp vec2 q = (m * vec3(uv * viewSize, 1.0)).xy / viewSize;
  return stored(fract(q));
}
void main() {
  highp vec2 uv = stored(textureCoords);
  highp vec3 c = vec3(texture2D(texture_v1e, shifted(channelTransforms[0], uv)).r,
                      texture2D(texture_v1e, shifted(channelTransforms[1], uv)).g,
                      texture2D(texture_v1e, shifted(channelTransforms[2], uv)).b);
  c = mix(c, step(0.0, channelOpacity), abs(channelOpacity));
  gl_FragColor = vec4(c, texture2D(texture_v1e, textureCoords).a);
}
)";

}  // namespace

ChannelShift::ChannelShift(RenderLayer* layer) : RenderEffect(layer), mPass(kFragment) {}

// mTransforms is left out because drawSelf composes it anew before every use.
ChannelShift::ChannelShift(const ChannelShift& other)
    : RenderEffect(other),
      mPass(kFragment),
      mAnimated(other.mAnimated),
      mOrder(other.mOrder),
      mAngle(other.mAngle),
      mDistance(other.mDistance),
      mScale(other.mScale),
      mLightness(other.mLightness),
      mAngles(other.mAngles),
      mDistances(other.mDistances),
      mScales(other.mScales),
      mLightnesses(other.mLightnesses) {}

ChannelShift::~ChannelShift() = default;

void ChannelShift::unprepare() {
    mPass.release();
    RenderEffect::unprepare();
}

void ChannelShift::loadFromJson(const rapidjson::Value& value, Config* config) {
    rapidjson::Document doc;
    const rapidjson::Value* data = EffectDataRecords::resolve(value, config, doc, kWho);
    if (data == nullptr) return;
    // A result that is doc itself is the root of a parsed data file; any other pointer is the
    // inline value and must be the nine-number array.
    if (data != &doc) {
        // Checked before any member is written, so a refused array leaves all the defaults in
        // place. Eight numbers are refused; of ten, the last is ignored.
        if (!KeyedRecords::isNumberArray(*data, kArraySize, kWho)) return;
        const rapidjson::Value& d = *data;
        // A number past the float range keeps the member's default, which it still holds.
        mOrder = static_cast<int>(KeyedRecords::number(d[0], kOrder, static_cast<float>(mOrder)));
        mAngle = KeyedRecords::number(d[1], kAngle, mAngle);
        mDistance = KeyedRecords::number(d[2], kDistance, mDistance);
        mScale = Vec3(KeyedRecords::number(d[3], kScale, mScale.x), KeyedRecords::number(d[4], kScale, mScale.y),
                      KeyedRecords::number(d[5], kScale, mScale.z));
        mLightness = Vec3(KeyedRecords::number(d[6], kLightness, mLightness.x),
                          KeyedRecords::number(d[7], kLightness, mLightness.y),
                          KeyedRecords::number(d[8], kLightness, mLightness.z));
        return;
    }
    if (!data->IsObject()) {
        WYLogWarn("%s: the data file does not hold an object; ignored", kWho);
        return;
    }
    // Stays true even when every list below is absent or refused; prepareForFrame skips empty
    // lists, so those settings keep their present values.
    mAnimated = true;
    if (const rapidjson::Value* order = JsonUtil::member(*data, "order"); order != nullptr && order->IsNumber()) {
        // number() falls back silently, so the warning is given here; the list readers below give
        // their own.
        if (EffectParamTable::beyondFloat(*order)) EffectParamTable::warnNotFinite(kWho, "\"order\"", 0);
        mOrder = static_cast<int>(KeyedRecords::number(*order, kOrder, static_cast<float>(mOrder)));
    }
    if (const rapidjson::Value* o = JsonUtil::getObject(*data, "angle")) {
        KeyedRecords::readList(*o, kAngle, mAngle, mAngles, kWho, "angle");
    }
    if (const rapidjson::Value* o = JsonUtil::getObject(*data, "distance")) {
        KeyedRecords::readList(*o, kDistance, mDistance, mDistances, kWho, "distance");
    }
    if (const rapidjson::Value* o = JsonUtil::getObject(*data, "scale")) {
        KeyedRecords::readTriples(*o, kScale, mScale, mScales, kWho, "scale");
    }
    if (const rapidjson::Value* o = JsonUtil::getObject(*data, "lightness")) {
        KeyedRecords::readTriples(*o, kLightness, mLightness, mLightnesses, kWho, "lightness");
    }
}

void ChannelShift::prepareForFrame(const TimeUnit& time) {
    if (mAnimated) {
        const int64_t frame = time.frame(false);
        if (!mAngles.empty()) mAngle = mAngles.at(frame);
        if (!mDistances.empty()) mDistance = mDistances.at(frame);
        if (!mScales.empty()) mScale = mScales.at(frame);
        if (!mLightnesses.empty()) mLightness = mLightnesses.at(frame);
    }
    RenderEffect::prepareForFrame(time);
}

// Orders 1 to 6 hold one channel still and move the other two in opposite directions. With order
// 1, distance 10 and angle 0, red samples at -10, green at 0 and blue at +10; an unknown order
// moves all three together.
Vec3 ChannelShift::orderFactors(int order) {
    switch (order) {
        case 1:
            return {-1.0f, 0.0f, 1.0f};
        case 2:
            return {-1.0f, 1.0f, 0.0f};
        case 3:
            return {0.0f, -1.0f, 1.0f};
        case 4:
            return {1.0f, -1.0f, 0.0f};
        case 5:
            return {0.0f, 1.0f, -1.0f};
        case 6:
            return {1.0f, 0.0f, -1.0f};
        default:
            return {1.0f, 1.0f, 1.0f};
    }
}

// The matrices map an output pixel to the place it is read from, the inverse of what is seen: a
// sample offset of +10 shows the content 10 pixels to the left, and scale 2 needs the multiplier
// 0.5. On a 100-pixel width with scale 2 and offset 10, pixel 90 reads (90 - 50) * 0.5 + 50 + 10 =
// 80.
void ChannelShift::composeTransform(const Vec2i& size) {
    const Vec3 factors = orderFactors(mOrder);
    const float multiples[3] = {factors.x, factors.y, factors.z};
    const float scales[3] = {mScale.x, mScale.y, mScale.z};
    const float d = convertByResolutionRatio(mDistance);
    const Vec2 centre(static_cast<float>(size.x) / 2.0f, static_cast<float>(size.y) / 2.0f);
    for (int k = 0; k < 3; ++k) {
        Vec2 offset(multiples[k] * d, 0.0f);
        offset.rotate(mAngle);
        // A scale of 0 would divide by zero; with 0 as the multiplier every pixel of the channel
        // reads the same point instead.
        const float m = scales[k] == 0.0f ? 0.0f : static_cast<float>(1.0 / static_cast<double>(scales[k]));
        mTransforms[k].set(centre, Vec2(centre.x + offset.x, centre.y - offset.y), Vec2(m, m), 0.0f);
    }
}

void ChannelShift::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0) return;
    const Vec2i size = EffectPassSize::of(this);
    composeTransform(size);
    OpenGLSuite* gl = Driver::GL();
    // Read before mPass.begin, so that it is the caller's state and not one the pass has set.
    const bool blending = gl->glIsEnabled(GL_BLEND) == GL_TRUE;
    GLShader* shader = mPass.begin(texture);
    // Must be the size given to composeTransform: the shader multiplies by it to reach pixels,
    // applies the matrix and divides by it again.
    shader->setUniform2f("viewSize", static_cast<float>(size.x), static_cast<float>(size.y));
    // The sign picks the target, full or no intensity, and the magnitude the share of it: a
    // channel at 0.4 becomes 0.7 with lightness 0.5 and 0.2 with -0.5.
    shader->setUniform3f("channelOpacity", mLightness);
    shader->setUniformMatrix3f("channelTransforms", mTransforms, 3);
    mPass.draw();
    if (blending) gl->glEnable(GL_BLEND);
}

}  // namespace Orrin::Core
