#include "effects/styles/ColorOverlayLayerStyle.h"

#include <rapidjson/document.h>

#include "comp/RenderAVLayer.h"
#include "comp/RenderLayerStyleManager.h"
#include "effects/EffectQuad.h"
#include "effects/styles/LayerStyleRecords.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"
#include "gl/blend/BlendModes.h"

namespace Orrin::Core {

namespace {

const LayerStyleRegistration<ColorOverlayLayerStyle> kRegistration("solidFill/enabled");

constexpr size_t kRecordLength = 5;

// The colour laid over the pixel with the blend mode, weighted by the colour's alpha; the pixel's
// own alpha is kept, and a transparent pixel stays as it is.
std::string fragmentFor(BlendMode mode) {
    return std::string(R"(varying vec2 textureCoords;
uniform highp sampler2D previousTexture;
uniform vec4 color;
uniform float alpha;
)") + BlendModes::GetBlendDefineStr(mode) +
           R"(void main() {
  vec4 p = texture2D(previousTexture, textureCoords);
  if (p.a == 0.0) {
    gl_FragColor = p;
    return;
  }
  float f = color.a + (1.0 - color.a) * p.a;
  vec3 mixed = (1.0 - p.a) * color.rgb + p.a * )" +
           BlendModes::GetBlendName(mode) + R"((p.rgb, color.rgb);
  gl_FragColor = vec4((1.0 - color.a / f) * p.rgb + (color.a / f) * mixed, p.a);
}
)";
}

}  // namespace

ColorOverlayLayerStyle::ColorOverlayLayerStyle(RenderAVLayer* layer) : RenderLayerStyle(layer, 2) {}

ColorOverlayLayerStyle::ColorOverlayLayerStyle(const ColorOverlayLayerStyle& other)
    : RenderLayerStyle(other), records_(other.records_), current_(other.current_), hasCurrent_(other.hasCurrent_) {}

ColorOverlayLayerStyle::~ColorOverlayLayerStyle() {
    delete shader_;
    GLQuad::deleteBuffer(vertexBuffer_);
}

void ColorOverlayLayerStyle::loadFromJson(const rapidjson::Value& value, Config* config) {
    for (const auto& row : LayerStyleRecords::read(value, config, kRecordLength, "ColorOverlayLayerStyle")) {
        Data data;
        data.mode = BlendModes::ValidBlendMode(LayerStyleRecords::toInt(row[0]));
        data.color = LayerStyleRecords::color(row, 1);
        records_.push_back(data);
    }
}

void ColorOverlayLayerStyle::prepareForFrame(const TimeUnit& time) {
    RenderLayerStyle::prepareForFrame(time);
    const int64_t index = LayerStyleRecords::indexFor(records_.size(), time);
    if (index >= 0) {
        current_ = records_[static_cast<size_t>(index)];
        hasCurrent_ = true;
    }
    if (vertexBuffer_ == 0) vertexBuffer_ = GLQuad::createBuffer(EffectQuad::kVertices);
    if (shader_ == nullptr) {
        shader_ = GLQuad::createShader(EffectQuad::kFlipVertexShader, fragmentFor(current_.mode).c_str());
    }
}

void ColorOverlayLayerStyle::drawSelf(GLTexture texture, const TimeUnit&) {
    if (shader_ == nullptr || vertexBuffer_ == 0) return;
    OpenGLSuite* gl = Driver::GL();
    gl->glDisable(GL_BLEND);
    gl->glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    shader_->useProgram();
    shader_->setUniform1f("flip", texture.flip ? -1.0f : 1.0f);
    shader_->setUniformTexture("previousTexture", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    // Without a record the colour is fully transparent, which hands every pixel on unchanged.
    shader_->setUniform4f("color", hasCurrent_ ? current_.color : Color(0.0f, 0.0f, 0.0f, 0.0f));
    shader_->setUniform1f("alpha", parent() != nullptr ? parent()->getCurrentAlpha() : 1.0f);
    GLQuad::draw(shader_, vertexBuffer_, GL_TRIANGLE_FAN);
}

void ColorOverlayLayerStyle::unprepare() {
    RenderLayerStyle::unprepare();
    delete shader_;
    shader_ = nullptr;
    GLQuad::deleteBuffer(vertexBuffer_);
}

}  // namespace Orrin::Core
