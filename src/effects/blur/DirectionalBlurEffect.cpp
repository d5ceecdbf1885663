#include "effects/blur/DirectionalBlurEffect.h"

#include <algorithm>
#include <cmath>

#include <rapidjson/document.h>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"
#include "effects/EffectDataRecords.h"
#include "effects/EffectPassSize.h"
#include "foundation/CoreLog.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<DirectionalBlurEffect> kRegistration("ADBE Motion Blur");

// Directions far past a few turns are still finite numbers.
constexpr float kBound = 1e6f;

// Positions in pixels (y down) of the canvas grown by the margin, centred by texSize.
const char* const kVertexShader = R"(attribute vec2 position;
attribute vec2 inCoords;
uniform mat4 projection;
uniform vec2 texSize;
uniform vec2 offset;
uniform lowp float flip;
varying vec2 textureCoords;
varying vec2 inputPixel;
void main() {
  vec2 vertex = vec2(position.x - texSize.x * 0.5 + offset.x, texSize.y * 0.5 - position.y + offset.y);
  gl_Position = projection * vec4(vertex, 0.0, 1.0);
  textureCoords = vec2(inCoords.x, inCoords.y * sign(flip) + step(flip, 0.0));
  inputPixel = position;
}
)";

// The loop counts samples, not pixels: at most 16 a side (one each way per step) whatever the
// length, and a length below one template pixel takes none. Each sample lies at a fraction of the
// length (firstFraction, then stepFraction apart, each step jittered), the same fractions at any
// resolution ratio. Samples outside the picture are transparent but keep their weight.
//
// Each sample's jitter is a hash of the layer's own pixel (the template pixel of the layer's source
// space under the drawn pixel) and of the sample, never of where that pixel lies in the canvas: a
// canvas grown by earlier effects, cut to the part the composition shows or moved with the layer
// draws the same pixels, so a frame depends on its document and time alone. inputPixel counts
// drawn pixels of the input canvas, rows from the top; layerOrigin is where the layer's (0, 0) lies
// in it, in template pixels; pixelScale is drawn pixels per template pixel.
const char* const kFragmentShader = R"(varying vec2 textureCoords;
varying vec2 inputPixel;
uniform sampler2D texture_v1e;
uniform vec2 direction;
uniform float samples;
uniform float firstFraction;
uniform float stepFraction;
uniform vec2 layerOrigin;
uniform float pixelScale;
float inside(vec2 p) {
  return step(0.0, p.x) * step(0.0, p.y) * (1.0 - step(1.0, p.x)) * (1.0 - step(1.0, p.y));
}
float jitter(vec2 cell, float i) {
  vec3 p = fract(vec3(cell, i) * 0.1031);
  p += dot(p, p.zyx + 31.32);
  return fract((p.x + p.y) * p.z);
}
void main() {
  vec2 t = textureCoords;
  vec2 cell = floor((floor(inputPixel) + 0.5) / pixelScale - layerOrigin);
  vec4 sum = texture2D(texture_v1e, t) * inside(t);
  float amount = 1.0;
  for (int k = 0; k < 16; ++k) {
    if (float(k) >= samples) break;
    float percent = firstFraction + (float(k) + jitter(cell, float(k))) * stepFraction - 0.5;
    float w = 1.0 - abs(percent);
    vec2 ahead = t + direction * percent;
    vec2 behind = t - direction * percent;
    sum += (texture2D(texture_v1e, ahead) * inside(ahead) + texture2D(texture_v1e, behind) * inside(behind)) * w;
    amount += 2.0 * w;
  }
  vec4 colour = sum / amount;
  gl_FragColor = colour.a > 0.0 ? vec4(colour.rgb / colour.a, colour.a) : vec4(0.0);
}
)";

// The samples a side of a blur of length template pixels: one a pixel up to 16, then 16 spread
// over the length; none below a pixel.
int sampleCount(float length) { return length >= 1.0f ? static_cast<int>(std::min(16.0f, std::floor(length))) : 0; }

// The margin that holds a reach of pixels: whole pixels (a hair over a whole number counted as
// that number, for a direction's cosine is seldom exactly 0 or 1), then up to a multiple of 4, so
// that the canvas drawn at a half or a quarter of its size (a chain drawn smaller, a resolution
// ratio of 50 or 25 %) keeps the picture on whole drawn pixels.
int marginFor(double pixels) {
    const int whole = std::max(0, static_cast<int>(std::ceil(pixels - 1e-4)));
    return (whole + 3) / 4 * 4;
}

Vec2i toOutput(const RenderEffect& effect, const Vec2i& size) {
    return effect.manager() != nullptr ? effect.manager()->getRenderSettings()->convertByResolutionRatio(size) : size;
}

}  // namespace

DirectionalBlurEffect::DirectionalBlurEffect(RenderLayer* layer) : RenderEffect(layer) {}

DirectionalBlurEffect::DirectionalBlurEffect(const DirectionalBlurEffect& other)
    : RenderEffect(other), mDirection(other.mDirection), mLength(other.mLength), mRecords(other.mRecords) {}

DirectionalBlurEffect::~DirectionalBlurEffect() { GLQuad::deleteBuffer(mVertexBuffer); }

void DirectionalBlurEffect::unprepare() {
    mShader.reset();
    GLQuad::deleteBuffer(mVertexBuffer);
    RenderEffect::unprepare();
}

void DirectionalBlurEffect::loadFromJson(const rapidjson::Value& value, Config* config) {
    EffectDataRecords::readRecords(value, config, {0.0f, 0.0f}, -kBound, kBound, mRecords, "ADBE Motion Blur");
}

bool DirectionalBlurEffect::hasAnimation() { return recordCount() > 1; }

void DirectionalBlurEffect::prepareForFrame(const TimeUnit& time) {
    const size_t count = recordCount();
    if (count > 0) {
        const size_t index = EffectDataRecords::frameIndex(time.frame(false), count);
        mDirection = mRecords[index * 2];
        mLength = std::clamp(mRecords[index * 2 + 1], -kMaxLength, kMaxLength);
    }
    // The canvas grows before the base sizes the target by it.
    if (RenderLayer* layer = parent(); layer != nullptr && !isIndependent()) {
        willExtendLayerSize(layer->layerSizeExtendData(), time.frame(false));
    }
    RenderEffect::prepareForFrame(time);
}

float DirectionalBlurEffect::lengthAt(int64_t frame) const {
    const size_t count = recordCount();
    if (count == 0) return mLength;
    return std::clamp(mRecords[EffectDataRecords::frameIndex(frame, count) * 2 + 1], -kMaxLength, kMaxLength);
}

float DirectionalBlurEffect::directionAt(int64_t frame) const {
    const size_t count = recordCount();
    return count == 0 ? mDirection : mRecords[EffectDataRecords::frameIndex(frame, count) * 2];
}

float DirectionalBlurEffect::kernelReach(float length) {
    // The farthest sample lies at (1 + count x step + a jitter below a step) / length - 0.5 of
    // the length, and count x step is the length, or at most it below 16 samples.
    return sampleCount(length) > 0 ? length * 0.5f + 1.0f : 0.0f;
}

int DirectionalBlurEffect::chainReach(const TimeUnit& time) const {
    const float reach = kernelReach(lengthAt(time.frame(false)));
    // The filtered reads take a texel beyond a sample's point.
    return reach > 0.0f ? static_cast<int>(std::ceil(reach)) + 2 : 0;
}

bool DirectionalBlurEffect::willExtendLayerSize(LayerSizeExtendData& data, int64_t frame) {
    RenderLayer* layer = parent();
    if (layer != nullptr && (layer->isCollapse() || layer->isAdjustmentLayer())) return false;
    const double reach = kernelReach(lengthAt(frame));
    if (!(reach > 0.0)) return false;
    const double theta = (static_cast<double>(directionAt(frame)) - 270.0) * M_PI / 180.0;
    // The smear reaches as far on both sides, along the direction only (a margin across it would
    // stay empty).
    int marginX = marginFor(reach * std::fabs(std::cos(theta)));
    int marginY = marginFor(reach * std::fabs(std::sin(theta)));
    if (marginX == 0 && marginY == 0) return false;
    const Vec2i before = data.sizeBeforeEffect;
    const Vec2i extended(before.x + 2 * marginX, before.y + 2 * marginY);
    const Vec2i converted = toOutput(*this, extended);
    if (converted.x > kMaxCanvasSide || converted.y > kMaxCanvasSide) {
        WYLogWarn(
            "(%s extended size:[%d, %d], Origin Size:[%d, %d]).It is not recommended that the material size exceed "
            "4096.",
            matchName().c_str(), extended.x, extended.y, before.x, before.y);
        // The widest margins whose canvas stays within the side limit in output pixels.
        const float scale = convertByResolutionRatio(1.0f);
        const int limit =
            static_cast<int>(std::floor(static_cast<float>(kMaxCanvasSide) / (scale > 0.0f ? scale : 1.0f)));
        marginX = std::max(0, std::min(marginX, (limit - before.x) / 2));
        marginY = std::max(0, std::min(marginY, (limit - before.y) / 2));
        if (marginX == 0 && marginY == 0) return false;
    }
    const Vec2 margin(static_cast<float>(marginX), static_cast<float>(marginY));
    data.offset += margin;
    data.contentOffset = margin;
    data.extendedSize = Vec2i(before.x + 2 * marginX, before.y + 2 * marginY);
    return true;
}

void DirectionalBlurEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0) return;
    OpenGLSuite* gl = Driver::GL();
    if (mVertexBuffer == 0) gl->glGenBuffers(1, &mVertexBuffer);
    if (mShader == nullptr) mShader.reset(GLQuad::createShader(kVertexShader, kFragmentShader));
    Vec2i before = EffectPassSize::of(this);
    Vec2i extended = before;
    Vec2 offset;
    // The source's top-left corner in the input canvas, before this effect's own growth.
    Vec2 origin;
    if (RenderLayer* layer = parent(); layer != nullptr && !isIndependent()) {
        const LayerSizeExtendData& data = layer->layerSizeExtendData();
        before = toOutput(*this, data.sizeBeforeEffect);
        extended = toOutput(*this, data.extendedSize);
        offset = Vec2(convertByResolutionRatio(data.contentOffset.x), convertByResolutionRatio(data.contentOffset.y));
        origin = Vec2(data.offset.x - data.contentOffset.x, data.offset.y - data.contentOffset.y);
    }
    if (before.x <= 0 || before.y <= 0 || extended.x <= 0 || extended.y <= 0) return;
    if (extended != mProjectionSize) {
        const float w = static_cast<float>(extended.x) * 0.5f;
        const float h = static_cast<float>(extended.y) * 0.5f;
        mProjection.setOrtho(-w, w, h, -h, -1.0f, 100.0f);
        mProjectionSize = extended;
    }
    const float w0 = static_cast<float>(before.x);
    const float h0 = static_cast<float>(before.y);
    // The whole target: the input canvas and the margins grown around it, in input pixels.
    const float left = -offset.x;
    const float top = -offset.y;
    const float right = static_cast<float>(extended.x) - offset.x;
    const float bottom = static_cast<float>(extended.y) - offset.y;
    const float vertices[16] = {
        right, top,    right / w0, 1.0f - top / h0,     //
        right, bottom, right / w0, 1.0f - bottom / h0,  //
        left,  top,    left / w0,  1.0f - top / h0,     //
        left,  bottom, left / w0,  1.0f - bottom / h0,  //
    };
    gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    gl->glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_DYNAMIC_DRAW);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glDisable(GL_BLEND);
    mShader->useProgram();
    // The samples' fractions of the length come from the template length, the length on the
    // canvas from the drawn one: the same positions at any ratio.
    const int samples = sampleCount(mLength);
    const float drawnLength = samples > 0 ? convertByResolutionRatio(mLength) : 0.0f;
    const float theta = (mDirection - 270.0f) * 0.017453292f;
    mShader->setUniform2f("offset", offset.x, -offset.y);
    mShader->setUniformMatrix4f("projection", mProjection, 1);
    mShader->setUniform1f("flip", texture.flip ? -1.0f : 1.0f);
    mShader->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    mShader->setUniform2f("texSize", static_cast<float>(extended.x), static_cast<float>(extended.y));
    mShader->setUniform2f("direction", drawnLength * std::cos(theta) / w0, drawnLength * std::sin(theta) / h0);
    mShader->setUniform1f("samples", static_cast<float>(samples));
    mShader->setUniform1f("firstFraction", samples > 0 ? 1.0f / mLength : 0.0f);
    mShader->setUniform1f("stepFraction", samples > 0 ? 1.0f / std::min(16.0f, mLength) : 0.0f);
    const float pixelScale = convertByResolutionRatio(1.0f);
    mShader->setUniform2f("layerOrigin", origin.x, origin.y);
    mShader->setUniform1f("pixelScale", pixelScale > 0.0f ? pixelScale : 1.0f);
    GLQuad::draw(mShader.get(), mVertexBuffer, GL_TRIANGLE_STRIP);
}

}  // namespace Orrin::Core
