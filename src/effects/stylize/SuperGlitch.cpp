#include "effects/stylize/SuperGlitch.h"

#include <rapidjson/document.h>

#include "comp/RenderEffectManager.h"
#include "effects/EffectDataRecords.h"
#include "effects/EffectPassSize.h"
#include "foundation/CoreLog.h"
#include "gl/GLShader.h"
#include "template/JsonUtil.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<SuperGlitch> kRegistration("WY_Super_Glitch");

constexpr const char* kWho = "SuperGlitch";
const KeyedRecords::Bounds kType{-1.0e6f, 1.0e6f, true};
// A clock a thousand times faster than layer time is already noise.
const KeyedRecords::Bounds kSpeed{-1000.0f, 1000.0f};

// Two bands (the loop runs while i < 10 x AMT) move sideways, then one channel is read from an
// offset; everything is a function of the step number, so a step looks the same throughout.
const char* const kSliceFragment = R"(varying highp vec2 textureCoords;
uniform sampler2D texture_v1e;
uniform highp float iTime;
const highp float AMT = 0.2;
const highp float SPEED = 0.6;
highp float random2d(highp vec2 n) {
  return fract(sin(dot(n, vec2(12.9898, 4.1414))) * 43758.5453);
}
highp float randomRange(highp vec2 seed, highp float lo, highp float hi) {
  return lo + random2d(seed) * (hi - lo);
}
highp float insideRange(highp float v, highp float bottom, highp float top) {
  return step(bottom, v) - step(top, v);
}
void main() {
  highp vec2 uv = textureCoords;
  highp float time = floor(iTime * SPEED * 60.0);
  highp vec4 colour = texture2D(texture_v1e, uv);
  for (int i = 0; i < 2; i++) {
    highp float fi = float(i);
    highp float sliceY = random2d(vec2(time, 2345.0 + fi));
    highp float sliceH = random2d(vec2(time, 9035.0 + fi)) * 0.25;
    highp float hOffset = randomRange(vec2(time, 9625.0 + fi), -AMT / 2.0, AMT / 2.0);
    if (insideRange(uv.y, sliceY, fract(sliceY + sliceH)) == 1.0) {
      colour = texture2D(texture_v1e, vec2(uv.x + hOffset, uv.y));
    }
  }
  highp float rnd = random2d(vec2(time, 9545.0));
  highp vec2 colOffset = vec2(randomRange(vec2(time, 9545.0), -AMT / 6.0, AMT / 6.0),
                              randomRange(vec2(time, 7205.0), -AMT / 6.0, AMT / 6.0));
  highp vec4 moved = texture2D(texture_v1e, uv + colOffset);
  if (rnd < 0.33) {
    colour.r = moved.r;
  } else if (rnd < 0.66) {
    colour.g = moved.g;
  } else {
    colour.b = moved.b;
  }
  gl_FragColor = colour;
}
)";

// The ripple's period is the random value of the instant, which is 0 at clock 0 (the first
// instant, or every instant at speed 0): the row test and the ripple would divide by it, so such
// an instant takes the plain split, which does not.
const char* const kWaveFragment = R"(varying highp vec2 textureCoords;
uniform sampler2D texture_v1e;
uniform highp float iTime;
uniform highp vec2 texSize;
highp float rand(highp vec2 c) {
  return fract(sin(dot(c, vec2(12.9898, 78.233))) * 43758.5453);
}
void main() {
  highp vec2 p = textureCoords * texSize;
  highp float rnd = rand(vec2(iTime, iTime)) * 4.0;
  highp vec2 uv2;
  highp vec2 split;
  if (rnd > 1.0e-3 && mod(p.y, rnd) > rnd / 8.0) {
    highp float of = sin(p.y / rnd * iTime) * rnd * 2.0;
    uv2 = vec2(p.x + of, p.y + of / 2.0) / texSize;
    split = of * rnd * vec2(0.005, 0.0);
  } else {
    uv2 = vec2(p.x - rnd * 4.0, p.y + rnd / 2.0) / texSize;
    split = rnd * vec2(0.05, 0.0);
  }
  highp vec4 c = texture2D(texture_v1e, uv2);
  c.r *= texture2D(texture_v1e, uv2 + split).r;
  c.g *= c.g;
  c.b *= texture2D(texture_v1e, uv2 - split).b;
  gl_FragColor = c * 1.5;
}
)";

}  // namespace

SuperGlitch::SuperGlitch(RenderLayer* layer) : RenderEffect(layer), mSlice(kSliceFragment), mWave(kWaveFragment) {}

SuperGlitch::SuperGlitch(const SuperGlitch& other)
    : RenderEffect(other),
      mSlice(kSliceFragment),
      mWave(kWaveFragment),
      mAnimated(other.mAnimated),
      mTypeKeys(other.mTypeKeys),
      mSpeeds(other.mSpeeds),
      mType(other.mType),
      mSpeed(other.mSpeed) {}

SuperGlitch::~SuperGlitch() = default;

void SuperGlitch::unprepare() {
    mSlice.release();
    mWave.release();
    RenderEffect::unprepare();
}

void SuperGlitch::loadFromJson(const rapidjson::Value& value, Config* config) {
    rapidjson::Document doc;
    const rapidjson::Value* data = EffectDataRecords::resolve(value, config, doc, kWho);
    if (data == nullptr) return;
    if (data != &doc) {
        if (!KeyedRecords::isNumberArray(*data, 2, kWho)) return;
        mType = static_cast<int>(KeyedRecords::number((*data)[0], kType, static_cast<float>(mType)));
        mSpeed = KeyedRecords::number((*data)[1], kSpeed, mSpeed);
        return;
    }
    if (!data->IsObject()) {
        WYLogWarn("%s: the data file does not hold an object; ignored", kWho);
        return;
    }
    mAnimated = true;
    if (const rapidjson::Value* o = JsonUtil::getObject(*data, "type")) {
        int32_t first = mType;
        if (KeyedRecords::readSteps(*o, kType, mType, mTypeKeys, first, kWho, "type")) mType = first;
    }
    if (const rapidjson::Value* o = JsonUtil::getObject(*data, "speed")) {
        if (KeyedRecords::readList(*o, kSpeed, mSpeed, mSpeeds, kWho, "speed") && !mSpeeds.empty()) {
            mSpeed = mSpeeds.values.front();
        }
    }
}

void SuperGlitch::prepareForFrame(const TimeUnit& time) {
    if (mAnimated) {
        const int64_t frame = time.frame(false);
        if (mTypeKeys.keys.size() > 1) mType = mTypeKeys.at(frame);
        if (mSpeeds.values.size() > 1) mSpeed = mSpeeds.at(frame);
    }
    RenderEffect::prepareForFrame(time);
}

void SuperGlitch::drawSelf(GLTexture texture, const TimeUnit& time) {
    if (texture.id == 0) return;
    const Vec2i size = EffectPassSize::of(this);
    EffectSinglePass& pass = mType == 1 ? mSlice : mWave;
    GLShader* shader = pass.begin(texture);
    shader->setUniform1f("iTime", static_cast<float>(time.seconds() * static_cast<double>(mSpeed)));
    shader->setUniform2f("texSize", static_cast<float>(size.x), static_cast<float>(size.y));
    pass.draw();
}

}  // namespace Orrin::Core
