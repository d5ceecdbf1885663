#include "effects/stylize/SuperGlitch.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "effects/EffectDataRecords.h"
#include "effects/EffectPassSize.h"
#include "effects/LayerPlacement.h"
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

// Both looks are laid over the layer's own picture (LayerPlacement), not over the canvas: place()
// is the fragment's place in it (fractions of its size, rows from the bottom) and at(q) reads the
// input where such a place lies, so a canvas grown by earlier effects or cut by the chain shows
// the same bands and ripples on the same layer pixels. The ripples' rows are pixels of the
// full-size output, which drawing (the chain's drawing scale) turns a drawn pixel into, so that a
// chain drawn at a fraction of its size draws them seen smaller.
const char* const kLayerGlsl = R"(varying highp vec2 textureCoords;
uniform sampler2D texture_v1e;
uniform lowp float flip;
uniform highp float drawing;
uniform highp vec2 viewSize;
uniform highp vec2 layerOrigin;
uniform highp vec2 layerSize;
highp vec2 place() {
  return (gl_FragCoord.xy - layerOrigin) / layerSize;
}
highp vec4 at(highp vec2 q) {
  highp vec2 uv = (q * layerSize + layerOrigin) / viewSize;
  return texture2D(texture_v1e, vec2(uv.x, uv.y * sign(flip) + step(flip, 0.0)));
}
)";

// Two bands (the loop runs while i < 10 x AMT) move sideways, then one channel is read from an
// offset; everything is a function of the step number, so a step looks the same throughout.
const char* const kSliceFragment = R"(uniform highp float iTime;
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
  highp vec2 uv = place();
  highp float time = floor(iTime * SPEED * 60.0);
  highp vec4 colour = texture2D(texture_v1e, textureCoords);
  for (int i = 0; i < 2; i++) {
    highp float fi = float(i);
    highp float sliceY = random2d(vec2(time, 2345.0 + fi));
    highp float sliceH = random2d(vec2(time, 9035.0 + fi)) * 0.25;
    highp float hOffset = randomRange(vec2(time, 9625.0 + fi), -AMT / 2.0, AMT / 2.0);
    if (insideRange(uv.y, sliceY, fract(sliceY + sliceH)) == 1.0) {
      colour = at(vec2(uv.x + hOffset, uv.y));
    }
  }
  highp float rnd = random2d(vec2(time, 9545.0));
  highp vec2 colOffset = vec2(randomRange(vec2(time, 9545.0), -AMT / 6.0, AMT / 6.0),
                              randomRange(vec2(time, 7205.0), -AMT / 6.0, AMT / 6.0));
  highp vec4 moved = at(uv + colOffset);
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
const char* const kWaveFragment = R"(uniform highp float iTime;
highp float rand(highp vec2 c) {
  return fract(sin(dot(c, vec2(12.9898, 78.233))) * 43758.5453);
}
void main() {
  highp vec2 p = (gl_FragCoord.xy - layerOrigin) / drawing;
  highp vec2 full = layerSize / drawing;
  highp float rnd = rand(vec2(iTime, iTime)) * 4.0;
  highp vec2 uv2;
  highp vec2 split;
  if (rnd > 1.0e-3 && mod(p.y, rnd) > rnd / 8.0) {
    highp float of = sin(p.y / rnd * iTime) * rnd * 2.0;
    uv2 = vec2(p.x + of, p.y + of / 2.0) / full;
    split = of * rnd * vec2(0.005, 0.0);
  } else {
    uv2 = vec2(p.x - rnd * 4.0, p.y + rnd / 2.0) / full;
    split = rnd * vec2(0.05, 0.0);
  }
  highp vec4 c = at(uv2);
  c.r *= at(uv2 + split).r;
  c.g *= c.g;
  c.b *= at(uv2 - split).b;
  gl_FragColor = c * 1.5;
}
)";

std::string sliceSource() { return std::string(kLayerGlsl) + kSliceFragment; }
std::string waveSource() { return std::string(kLayerGlsl) + kWaveFragment; }

}  // namespace

SuperGlitch::SuperGlitch(RenderLayer* layer) : RenderEffect(layer), mSlice(sliceSource()), mWave(waveSource()) {}

SuperGlitch::SuperGlitch(const SuperGlitch& other)
    : RenderEffect(other),
      mSlice(sliceSource()),
      mWave(waveSource()),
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

bool SuperGlitch::drawsAtAnyRatio() const {
    if (mAnimated && !mTypeKeys.empty()) {
        return std::all_of(mTypeKeys.keys.begin(), mTypeKeys.keys.end(),
                           [](const auto& key) { return key.second == 1; });
    }
    return mType == 1;
}

int SuperGlitch::chainReach(const TimeUnit& time) const {
    RenderLayer* layer = isIndependent() ? nullptr : parent();
    if (layer == nullptr) return -1;
    const Vec2i source = layer->layerSizeExtendData().sourceSize;
    if (source.x <= 0 || source.y <= 0) return -1;
    int type = mType;
    if (mAnimated && mTypeKeys.keys.size() > 1) type = mTypeKeys.at(time.frame(false));
    const double w = source.x;
    const double h = source.y;
    double reach = 0.0;
    if (type == 1) {
        // A band moves by up to a tenth of the picture's width; the moved channel by up to a
        // thirtieth of its width or height.
        reach = std::max(0.1 * w, 0.034 * std::max(w, h));
    } else {
        // The ripple moves by up to 16 pixels of the full-size output, the split by up to a
        // fifth of the width.
        const float scale = convertByResolutionRatio(1.0f) / drawingScale();
        reach = 0.2 * w + 16.0 / static_cast<double>(scale > 0.0f ? scale : 1.0f);
    }
    // And the filtering's pixel.
    return static_cast<int>(std::ceil(reach)) + 2;
}

void SuperGlitch::drawSelf(GLTexture texture, const TimeUnit& time) {
    if (texture.id == 0) return;
    const Vec2i size = EffectPassSize::of(this);
    EffectSinglePass& pass = mType == 1 ? mSlice : mWave;
    GLShader* shader = pass.begin(texture);
    shader->setUniform1f("iTime", static_cast<float>(time.seconds() * static_cast<double>(mSpeed)));
    const LayerPlacement placement = LayerPlacement::of(*this, size);
    shader->setUniform2f("viewSize", static_cast<float>(size.x), static_cast<float>(size.y));
    shader->setUniform2f("layerOrigin", placement.origin);
    shader->setUniform2f("layerSize", placement.size);
    shader->setUniform1f("drawing", drawingScale());
    pass.draw();
}

}  // namespace Orrin::Core
