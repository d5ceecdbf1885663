#include "effects/geometry/MotionTileEffect.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>

#include "comp/EffectParamTable.h"
#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"
#include "effects/EffectQuad.h"
#include "effects/geometry/WarpRecords.h"
#include "foundation/math/Affine.h"
#include "gl/Driver.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLProgramCache.h"
#include "gl/GLShader.h"
#include "template/JsonUtil.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<MotionTileEffect> kRegistration("ADBE Tile");

constexpr size_t kRecordLength = 9;
// Percentages a record may hold: tiles from a thousandth of the picture (no division by zero),
// outputs up to a hundred times it (the canvas is capped anyway).
constexpr float kMinTilePercent = 0.1f;
constexpr float kMaxPercent = 10000.0f;
constexpr float kMaxPhase = 1.0e6f;

const char* const kVertexShader = R"(attribute vec2 position;
attribute vec2 inCoords;
void main() {
  gl_Position = vec4(position, 0.0, 1.0);
}
)";

// Canvas pixels (y down) to a tile index around the centre and to coordinates in the incoming
// picture; alternate rows or columns shift by the phase, and with mirroring the tiles right of and
// below tile 0 are mirror images so that edges meet seamlessly.
const char* const kFragmentShader = R"(uniform sampler2D texture_v1e;
uniform vec2 viewPort;
uniform vec2 origin;
uniform vec2 sourceSize;
uniform vec2 center;
uniform vec2 tileSize;
uniform float offsetPhase;
uniform float direction;
uniform float isMirror;
uniform float affine[6];
uniform lowp float flip;
bool isOdd(float index) {
  return mod(index, 2.0) != 0.0;
}
void main() {
  vec2 pixel = vec2(gl_FragCoord.x, viewPort.y - gl_FragCoord.y);
  vec2 o = pixel - origin - center + tileSize * 0.5;
  vec2 index = sign(o) * (floor(abs(o) / tileSize) + step(o, vec2(0.0)));
  vec2 p = pixel - origin;
  vec2 coords = vec2(affine[0] * p.x + affine[1] * p.y + affine[2], affine[3] * p.x + affine[4] * p.y + affine[5]);
  coords = mod(coords, sourceSize) / sourceSize;
  coords.y = 1.0 - coords.y;
  if (direction > 0.5) {
    if (isOdd(index.y)) coords.x = mod(coords.x - offsetPhase + 2.0, 2.0);
    if (isMirror > 0.5) {
      if (isOdd(index.y)) coords.y = 1.0 - coords.y;
      if (!isOdd(index.x)) {
        if (mod(coords.x, 2.0) > 1.0) coords.x = 1.0 - mod(coords.x, 1.0);
      } else if (mod(coords.x, 2.0) < 1.0) {
        coords.x = 1.0 - mod(coords.x, 1.0);
      }
    }
  } else {
    if (isOdd(index.x)) coords.y = coords.y + offsetPhase;
    if (isMirror > 0.5) {
      if (isOdd(index.x)) coords.x = 1.0 - coords.x;
      if (!isOdd(index.y)) {
        if (mod(coords.y, 2.0) > 1.0) coords.y = 1.0 - mod(coords.y, 1.0);
      } else if (mod(coords.y, 2.0) < 1.0) {
        coords.y = 1.0 - mod(coords.y, 1.0);
      }
    }
  }
  coords = mod(coords, 1.0);
  gl_FragColor = texture2D(texture_v1e, vec2(coords.x, coords.y * sign(flip) + step(flip, 0.0)));
}
)";

const GLProgramCache::Bindings kBindings = {{"position", 0}, {"inCoords", 1}};

// The tile's canvas keeps its whole extent in template pixels: what is made of it is the part the
// composition shows at the chain's drawing scale, which the canvas budget holds to what a texture
// can be (EffectCanvasBudget). Only a side whose area an int no longer holds is cut.
constexpr float kMaxTemplateSide = 46340.0f;

int cappedSide(float side) {
    if (!(side >= 1.0f)) return 1;
    return static_cast<int>(std::min(side, kMaxTemplateSide));
}

}  // namespace

// ---- DataPack ----

namespace {

// A number refused at loading (NaN) takes the slot's default.
float orDefault(float number, float fallback) { return std::isnan(number) ? fallback : number; }

}  // namespace

MotionTileEffect::DataPack::DataPack(const std::vector<float>& n)
    // A refused centre stays NaN: its default, the incoming picture's centre, is known per frame.
    : tileCenter(std::clamp(n[0], -WarpRecords::kMaxCoordinate, WarpRecords::kMaxCoordinate),
                 std::clamp(n[1], -WarpRecords::kMaxCoordinate, WarpRecords::kMaxCoordinate)),
      tileWidth(std::clamp(orDefault(n[2], 100.0f), kMinTilePercent, kMaxPercent) / 100.0f),
      tileHeight(std::clamp(orDefault(n[3], 100.0f), kMinTilePercent, kMaxPercent) / 100.0f),
      outputWidth(std::clamp(orDefault(n[4], 100.0f), 0.0f, kMaxPercent) / 100.0f),
      outputHeight(std::clamp(orDefault(n[5], 100.0f), 0.0f, kMaxPercent) / 100.0f),
      mirrorEdges(static_cast<int64_t>(orDefault(n[6], 0.0f)) != 0),
      phase(std::clamp(orDefault(n[7], 0.0f), -kMaxPhase, kMaxPhase)),
      horizontalPhaseShift(static_cast<int64_t>(orDefault(n[8], 0.0f)) != 0) {}

bool MotionTileEffect::DataPack::loadFromJson(const rapidjson::Value& value) {
    std::vector<float> numbers;
    if (!value.IsArray() || value.Size() != kRecordLength ||
        !EffectParamTable::boundedNumbers(value, -1.0e9f, 1.0e9f, false, numbers, "MotionTileEffect")) {
        return false;
    }
    *this = DataPack(numbers);
    return true;
}

// ---- effect ----

MotionTileEffect::MotionTileEffect(RenderLayer* layer) : RenderEffect(layer) {}

MotionTileEffect::MotionTileEffect(const MotionTileEffect& other)
    : RenderEffect(other), mRecords(other.mRecords), mCurrent(other.mCurrent) {}

MotionTileEffect::~MotionTileEffect() {
    if (mVertexBuffer != 0) Driver::GL()->glDeleteBuffers(1, &mVertexBuffer);
}

void MotionTileEffect::loadFromJson(const rapidjson::Value& json, Config* config) {
    const rapidjson::Value* data = JsonUtil::member(json, "data");
    if (data == nullptr) return;
    std::vector<WarpRecords::Record> numbers;
    WarpRecords::load(*data, config, kRecordLength, -1.0e9f, 1.0e9f, false, "MotionTileEffect", numbers);
    for (const WarpRecords::Record& n : numbers) mRecords.emplace_back(n);
}

float MotionTileEffect::offsetPhase(float degrees) { return std::fmod(std::fmod(degrees / 360.0f, 2.0f) + 2.0f, 2.0f); }

bool MotionTileEffect::willExtendLayerSize(LayerSizeExtendData& data, int64_t frame) {
    const int64_t chosen = WarpRecords::pick(mRecords.size(), frame, false);
    // Without a record, one tile of the whole incoming picture where it lies: the layer passes
    // unchanged.
    const Vec2 pictureCenter(data.sizeBeforeEffect.x / 2.0f - data.offset.x,
                             data.sizeBeforeEffect.y / 2.0f - data.offset.y);
    mCurrent = chosen >= 0 ? mRecords[static_cast<size_t>(chosen)] : DataPack();
    if (chosen < 0) mCurrent.tileCenter = pictureCenter;
    if (std::isnan(mCurrent.tileCenter.x)) mCurrent.tileCenter.x = pictureCenter.x;
    if (std::isnan(mCurrent.tileCenter.y)) mCurrent.tileCenter.y = pictureCenter.y;
    RenderLayer* layer = parent();
    if (layer == nullptr || layer->isCollapse() || layer->isAdjustmentLayer()) return false;
    const Vec2i before = data.sizeBeforeEffect;
    const int width = cappedSide(static_cast<float>(before.x) * mCurrent.outputWidth);
    const int height = cappedSide(static_cast<float>(before.y) * mCurrent.outputHeight);
    if (width == before.x && height == before.y) return false;
    const int gx = (width - before.x) / 2;
    const int gy = (height - before.y) / 2;
    data.offset += Vec2(static_cast<float>(gx), static_cast<float>(gy));
    data.contentOffset = Vec2(static_cast<float>(gx), static_cast<float>(gy));
    data.extendedSize = Vec2i(width, height);
    return true;
}

bool MotionTileEffect::inputPartFor(const LayerSizeExtendData& data, const EffectChainCrop::Part&,
                                    EffectChainCrop::Part& input) const {
    return wholeInputPart(data, input);
}

void MotionTileEffect::prepareForFrame(const TimeUnit& time) {
    if (parent() != nullptr) willExtendLayerSize(parent()->layerSizeExtendData(), time.frame(false));
    RenderEffect::prepareForFrame(time);
}

void MotionTileEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0 || parent() == nullptr) return;
    auto* gl = Driver::GL();
    if (mVertexBuffer == 0) {
        gl->glGenBuffers(1, &mVertexBuffer);
        gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
        gl->glBufferData(GL_ARRAY_BUFFER, sizeof(EffectQuad::kVertices), EffectQuad::kVertices, GL_STATIC_DRAW);
    }
    const LayerSizeExtendData& data = parent()->layerSizeExtendData();
    Vec2 origin = data.offset;
    Vec2i sourceSize = data.sizeBeforeEffect;
    Vec2i viewSize = data.extendedSize;
    Vec2 center = mCurrent.tileCenter;
    if (manager() != nullptr) {
        RenderSettings* settings = manager()->getRenderSettings();
        origin = settings->convertByResolutionRatio(origin);
        // At a ratio whose drawn pixels are not a power-of-two fraction of template pixels (20 %,
        // 40 %) the origin has no exact float: a part of the canvas, whose origin lies whole drawn
        // pixels off the whole canvas's, would round differently, and pixel centres that fall on
        // a seam between tiles would take the other tile. On a grid of 1/64 pixel, pixel - origin
        // is exact, so a part draws the very pixels of the whole canvas.
        origin = Vec2(std::round(origin.x * 64.0f) / 64.0f, std::round(origin.y * 64.0f) / 64.0f);
        sourceSize = settings->convertByResolutionRatio(sourceSize);
        viewSize = settings->convertByResolutionRatio(viewSize);
        center = settings->convertByResolutionRatio(center);
    }
    const Vec2 source(static_cast<float>(std::max(sourceSize.x, 1)), static_cast<float>(std::max(sourceSize.y, 1)));

    gl->glDisable(GL_BLEND);
    // Shared with every other tile of the render (each sets every uniform before its draw) and
    // given back when the layer is unprepared.
    if (mShader == nullptr) {
        GLFrameBufferManager* frameBuffers = manager() != nullptr ? manager()->frameBufferManager() : nullptr;
        mShader = GLProgramCache::shaderFrom(frameBuffers != nullptr ? &frameBuffers->programs() : nullptr,
                                             kVertexShader, kFragmentShader, kBindings);
    }
    mShader->useProgram();
    gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    const int stride = 4 * static_cast<int>(sizeof(float));
    mShader->setAttribute2fv(0, nullptr, stride);
    mShader->setAttribute2fv(1, reinterpret_cast<const float*>(2 * sizeof(float)), stride);

    Affine affine;
    affine.set(center, source * 0.5f, Vec2(1.0f / mCurrent.tileWidth, 1.0f / mCurrent.tileHeight), 0.0f);
    const float six[6] = {affine.a, affine.c, affine.tx, affine.b, affine.d, affine.ty};
    mShader->setUniform1f("flip", texture.flip ? -1.0f : 1.0f);
    mShader->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    mShader->setUniform2f("origin", origin);
    mShader->setUniform2f("sourceSize", source);
    mShader->setUniform1fv("affine", six, 6);
    mShader->setUniform2f("center", center);
    mShader->setUniform2f("viewPort", static_cast<float>(viewSize.x), static_cast<float>(viewSize.y));
    mShader->setUniform2f("tileSize", source.x * mCurrent.tileWidth, source.y * mCurrent.tileHeight);
    mShader->setUniform1f("offsetPhase", offsetPhase(mCurrent.phase));
    mShader->setUniform1f("direction", mCurrent.horizontalPhaseShift ? 1.0f : 0.0f);
    mShader->setUniform1f("isMirror", mCurrent.mirrorEdges ? 1.0f : 0.0f);
    gl->glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    mShader->disableVertexAttributeArray(0);
    mShader->disableVertexAttributeArray(1);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void MotionTileEffect::unprepare() {
    RenderEffect::unprepare();
    mShader.reset();
    if (mVertexBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mVertexBuffer);
        mVertexBuffer = 0;
    }
}

}  // namespace Orrin::Core
