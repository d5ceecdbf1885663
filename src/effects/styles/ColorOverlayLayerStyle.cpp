/*
 * Turns a list of per-frame records into a single full-quad draw that recolours the incoming
 * picture. Loading fills the list, prepareForFrame copies the frame's record into mCurrent and
 * makes the quad and the shader where they are missing, and drawSelf passes that record to the
 * shader as uniforms. So prepareForFrame has to run before drawSelf, which otherwise returns
 * without drawing. unprepare drops the GL objects but keeps the records, and the next
 * prepareForFrame makes the objects again.
 */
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

// The blend mode at 0 and the four colour numbers at 1 to 4; loadFromJson indexes a row up to
// here.
constexpr size_t kRecordLength = 5;

// The colour laid over the pixel with the blend mode, weighted by the colour's alpha; the pixel's
// own alpha is kept, and a transparent pixel stays as it is.
std::string fragmentFor(BlendMode mode) {
    // f is the coverage of colour and pixel together. With p.a 0.5 and color.a 0.5 it is 0.75,
    // mixed is half plain colour and half blended colour, and mixed gets a weight of 2/3 against
    // the pixel's own 1/3. The early return also keeps the division sound: once p.a is above 0, f
    // is above 0 for a colour alpha between 0 and 1.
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

// The shader and the buffer stay at their null and zero defaults. Both objects delete what they
// hold, so a shared shader pointer would be deleted twice.
ColorOverlayLayerStyle::ColorOverlayLayerStyle(const ColorOverlayLayerStyle& other)
    : RenderLayerStyle(other), mRecords(other.mRecords), mCurrent(other.mCurrent), mHasCurrent(other.mHasCurrent) {}

ColorOverlayLayerStyle::~ColorOverlayLayerStyle() {
    delete mShader;
    GLQuad::deleteBuffer(mVertexBuffer);
}

void ColorOverlayLayerStyle::loadFromJson(const rapidjson::Value& value, Config* config) {
    for (const auto& row : LayerStyleRecords::read(value, config, kRecordLength, "ColorOverlayLayerStyle")) {
        Data data;
        // toInt clamps first, so even a huge number in the template reaches the mode check as a
        // valid int32.
        data.mode = BlendModes::ValidBlendMode(LayerStyleRecords::toInt(row[0]));
        data.color = LayerStyleRecords::color(row, 1);
        mRecords.push_back(data);
    }
}

void ColorOverlayLayerStyle::prepareForFrame(const TimeUnit& time) {
    RenderLayerStyle::prepareForFrame(time);
    const int64_t index = LayerStyleRecords::indexFor(mRecords.size(), time);
    // The index is negative just for an empty list; mCurrent then keeps its defaults and
    // mHasCurrent stays false.
    if (index >= 0) {
        mCurrent = mRecords[static_cast<size_t>(index)];
        mHasCurrent = true;
    }
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    // The mode is compiled into the shader text, while the colour is a uniform and can change from
    // frame to frame without a rebuild.
    if (mShader == nullptr) {
        mShader = GLQuad::createShader(EffectQuad::kFlipVertexShader, fragmentFor(mCurrent.mode).c_str());
    }
}

void ColorOverlayLayerStyle::drawSelf(GLTexture texture, const TimeUnit&) {
    if (mShader == nullptr || mVertexBuffer == 0) return;
    OpenGLSuite* gl = Driver::GL();
    // The shader has already mixed colour and pixel, so its result must replace the target's
    // content rather than be blended with it again.
    gl->glDisable(GL_BLEND);
    gl->glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    mShader->useProgram();
    mShader->setUniform1f("flip", texture.flip ? -1.0f : 1.0f);
    mShader->setUniformTexture("previousTexture", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    // Without a record the colour is fully transparent, which hands every pixel on unchanged.
    mShader->setUniform4f("color", mHasCurrent ? mCurrent.color : Color(0.0f, 0.0f, 0.0f, 0.0f));
    mShader->setUniform1f("alpha", parent() != nullptr ? parent()->getCurrentAlpha() : 1.0f);
    GLQuad::draw(mShader, mVertexBuffer, GL_TRIANGLE_FAN);
}

// With mShader null, drawSelf does nothing until prepareForFrame has run again.
void ColorOverlayLayerStyle::unprepare() {
    RenderLayerStyle::unprepare();
    delete mShader;
    mShader = nullptr;
    GLQuad::deleteBuffer(mVertexBuffer);
}

}  // namespace Orrin::Core
