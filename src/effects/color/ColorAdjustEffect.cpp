/*
 * Draws the input through a per-pixel colour shader whose parameters come from records of mWidth
 * floats, laid end to end in mRecords. loadFromJson fills them, prepareForFrame picks the frame's
 * record and hands it to applyRecord, and drawSelf calls setUniforms before drawing.
 * appendReuseKey reads the index prepareForFrame stored, so it has to run after it for the same
 * frame.
 */
#include "effects/color/ColorAdjustEffect.h"

#include <string>
#include <utility>

#include <rapidjson/document.h>

#include "effects/EffectDataRecords.h"
#include "effects/EffectQuad.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

// There is no main here: the body given to the constructor is appended and must supply it, and may
// call luma.
const char* const kPrologue = R"(varying vec2 textureCoords;
uniform sampler2D texture_v1e;
float luma(vec3 rgb) {
  return dot(rgb, vec3(0.2125, 0.7154, 0.0721));
}
)";

}  // namespace

// mWidth is taken from mDefaults because the parameter has been moved from by then, so mDefaults
// must stay declared before mWidth.
ColorAdjustEffect::ColorAdjustEffect(RenderLayer* layer, const char* body, std::vector<float> defaults, float lo,
                                     float hi)
    : RenderEffect(layer), mBody(body), mDefaults(std::move(defaults)), mWidth(mDefaults.size()), mLo(lo), mHi(hi) {}

// The program and vertex buffer are left out: with a shared buffer, both destructors would delete
// the same one.
ColorAdjustEffect::ColorAdjustEffect(const ColorAdjustEffect& other)
    : RenderEffect(other),
      mBody(other.mBody),
      mDefaults(other.mDefaults),
      mWidth(other.mWidth),
      mLo(other.mLo),
      mHi(other.mHi),
      mRecords(other.mRecords) {}

ColorAdjustEffect::~ColorAdjustEffect() { GLQuad::deleteBuffer(mVertexBuffer); }

void ColorAdjustEffect::unprepare() {
    mShader.reset();
    GLQuad::deleteBuffer(mVertexBuffer);
    RenderEffect::unprepare();
}

void ColorAdjustEffect::loadFromJson(const rapidjson::Value& value, Config* config) {
    if (mWidth == 0) return;
    const std::string who = matchName();
    EffectDataRecords::readRecords(value, config, mDefaults, mLo, mHi, mRecords, who.c_str());
}

bool ColorAdjustEffect::hasAnimation() { return recordCount() > 1; }

void ColorAdjustEffect::prepareForFrame(const TimeUnit& time) {
    const size_t count = recordCount();
    if (count > 0) {
        mRecordIndex = EffectDataRecords::frameIndex(time.frame(false), count);
        // With mWidth 3 and index 2 the record starts at float 6.
        applyRecord(&mRecords[mRecordIndex * mWidth]);
    }
    RenderEffect::prepareForFrame(time);
}

bool ColorAdjustEffect::appendReuseKey(std::vector<double>& key) const {
    if (recordCount() == 0) return false;
    const auto record = mRecords.begin() + static_cast<std::ptrdiff_t>(mRecordIndex * mWidth);
    key.insert(key.end(), record, record + static_cast<std::ptrdiff_t>(mWidth));
    return true;
}

void ColorAdjustEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0) return;
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    if (mShader == nullptr) {
        mShader.reset(GLQuad::createShader(EffectQuad::kFlipVertexShader, (std::string(kPrologue) + mBody).c_str()));
    }
    // The result replaces the target's pixels, alpha included, instead of mixing with them.
    Driver::GL()->glDisable(GL_BLEND);
    mShader->useProgram();
    mShader->setUniform1f("flip", texture.flip ? -1.0f : 1.0f);
    mShader->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    setUniforms(*mShader);
    GLQuad::draw(mShader.get(), mVertexBuffer, GL_TRIANGLE_FAN);
}

}  // namespace Orrin::Core
