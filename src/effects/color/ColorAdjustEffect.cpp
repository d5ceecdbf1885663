#include "effects/color/ColorAdjustEffect.h"

#include <string>

#include <rapidjson/document.h>

#include "effects/EffectDataRecords.h"
#include "effects/EffectQuad.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const char* const kPrologue = R"(varying vec2 textureCoords;
uniform sampler2D texture_v1e;
float luma(vec3 rgb) {
  return dot(rgb, vec3(0.2125, 0.7154, 0.0721));
}
)";

}  // namespace

ColorAdjustEffect::ColorAdjustEffect(RenderLayer* layer, const char* body, size_t width, float lo, float hi)
    : RenderEffect(layer), body_(body), width_(width), lo_(lo), hi_(hi) {}

ColorAdjustEffect::ColorAdjustEffect(const ColorAdjustEffect& other)
    : RenderEffect(other),
      body_(other.body_),
      width_(other.width_),
      lo_(other.lo_),
      hi_(other.hi_),
      records_(other.records_) {}

ColorAdjustEffect::~ColorAdjustEffect() {
    GLQuad::deleteBuffer(vertexBuffer_);
}

void ColorAdjustEffect::unprepare() {
    shader_.reset();
    GLQuad::deleteBuffer(vertexBuffer_);
    RenderEffect::unprepare();
}

void ColorAdjustEffect::loadFromJson(const rapidjson::Value& value, Config* config) {
    if (width_ == 0) return;
    const std::string who = matchName();
    EffectDataRecords::readRecords(value, config, width_, lo_, hi_, records_, who.c_str());
}

bool ColorAdjustEffect::hasAnimation() {
    return recordCount() > 1;
}

void ColorAdjustEffect::prepareForFrame(const TimeUnit& time) {
    const size_t count = recordCount();
    if (count > 0) {
        applyRecord(&records_[EffectDataRecords::frameIndex(time.frame(false), count) * width_]);
    }
    RenderEffect::prepareForFrame(time);
}

void ColorAdjustEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0) return;
    if (vertexBuffer_ == 0) vertexBuffer_ = GLQuad::createBuffer(EffectQuad::kVertices);
    if (shader_ == nullptr) {
        shader_.reset(GLQuad::createShader(EffectQuad::kFlipVertexShader, (std::string(kPrologue) + body_).c_str()));
    }
    Driver::GL()->glDisable(GL_BLEND);
    shader_->useProgram();
    shader_->setUniform1f("flip", texture.flip ? -1.0f : 1.0f);
    shader_->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    setUniforms(*shader_);
    GLQuad::draw(shader_.get(), vertexBuffer_, GL_TRIANGLE_FAN);
}

}  // namespace Orrin::Core
