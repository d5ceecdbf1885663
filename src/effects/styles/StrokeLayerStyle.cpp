/*
 * Draws an outline with one full-quad shader that looks at three textures: the layer alone for its
 * edge, the background for the blend mode, and the picture so far for pixels without an outline.
 * prepareForFrame chooses the record, converts its width to output pixels and keeps the shader in
 * step with the blend mode; drawSelf then binds the textures and passes the record on as uniforms.
 * The shader and the quad are made in prepareForFrame, so it has to come before drawSelf.
 * unprepare drops both, and the records stay.
 */
#include "effects/styles/StrokeLayerStyle.h"

#include <rapidjson/document.h>

#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"
#include "comp/RenderLayerStyleManager.h"
#include "comp/RenderRoot.h"
#include "effects/EffectQuad.h"
#include "effects/styles/LayerStyleRecords.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"
#include "gl/blend/BlendModes.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

namespace {

const LayerStyleRegistration<StrokeLayerStyle> kRegistration("frameFX/enabled");

// Mode at 0, colour at 1 to 4, size at 5 and position at 6.
constexpr size_t kRecordLength = 7;

// L: the layer alone, P: the styled picture so far, Q: what lies under the layer. The outline S
// is laid on Q with the blend mode; where S is empty the picture so far comes through.
std::string fragmentFor(BlendMode mode) {
    // minA and maxA are the lowest and highest layer alpha at the pixel and on the circle around
    // it: maxA above 0 means content is within reach, minA below 0.99 that an edge is. A centred
    // stroke halves the radius, so a width of 10 reaches 5 pixels to either side. Outside, the
    // layer is laid over the colour: with C.a 0.5, an empty pixel near content has f 0.5 and gets
    // the plain colour, while an opaque pixel has f 1 and keeps the layer's own colour.
    return std::string(R"(varying highp vec2 textureCoords;
uniform highp sampler2D layerResultTexture;
uniform highp sampler2D layerPreviousTexture;
uniform highp sampler2D previousTexture;
uniform vec4 color;
uniform float hasPrevious;
uniform highp float WIDTH;
uniform highp vec2 iResolution;
uniform int strokePosition;
uniform lowp float flip;
)") + BlendModes::GetBlendDefineStr(mode) +
           R"(void main() {
  highp vec2 uv = textureCoords;
  vec4 L = texture2D(layerResultTexture, uv);
  vec4 P = texture2D(previousTexture, uv);
  highp float w = WIDTH;
  if (strokePosition == 3) w = w * 0.5;
  float minA = L.a;
  float maxA = L.a;
  for (int i = 0; i < 32; ++i) {
    highp float a = float(i) * (6.2831852 / 32.0);
    highp vec2 at = clamp((uv * iResolution + vec2(w * cos(a), w * sin(a))) / iResolution, 0.0, 1.0);
    float s = texture2D(layerResultTexture, at).a;
    minA = min(minA, s);
    maxA = max(maxA, s);
  }
  vec4 S = vec4(0.0);
  vec4 C = color;
  if (strokePosition == 3) {
    if (maxA > 0.0 && minA < 0.99) S = C;
  } else if (strokePosition == 1) {
    float f = L.a + (1.0 - L.a) * C.a;
    // Over a transparent colour the empty surroundings stay empty instead of dividing by zero.
    if (maxA > 0.0 && f > 0.0) {
      S = vec4((1.0 - L.a / f) * C.rgb + (L.a / f) * ((1.0 - C.a) * L.rgb + C.a * L.rgb), f);
    }
  } else if (strokePosition == 2) {
    if (L.a > 0.0 && minA < 0.99) S = vec4(C.rgb, L.a * C.a);
  }
  if (S.a == 0.0) {
    gl_FragColor = P;
    return;
  }
  if (hasPrevious > 0.0) {
    vec4 Q = texture2D(layerPreviousTexture, vec2(uv.x, uv.y * sign(flip) + step(flip, 0.0)));
    gl_FragColor = vec4((1.0 - Q.a) * S.rgb + Q.a * )" +
           BlendModes::GetBlendName(mode) + R"((Q.rgb, S.rgb), S.a);
  } else {
    gl_FragColor = S;
  }
}
)";
}

}  // namespace

StrokeLayerStyle::StrokeLayerStyle(RenderAVLayer* layer) : RenderLayerStyle(layer, 9) {}

// The shader and the buffer start empty in the copy, whose first prepareForFrame makes its own.
StrokeLayerStyle::StrokeLayerStyle(const StrokeLayerStyle& other)
    : RenderLayerStyle(other), mRecords(other.mRecords), mCurrent(other.mCurrent) {}

StrokeLayerStyle::~StrokeLayerStyle() {
    delete mShader;
    GLQuad::deleteBuffer(mVertexBuffer);
}

void StrokeLayerStyle::loadFromJson(const rapidjson::Value& value, Config* config) {
    for (const auto& row : LayerStyleRecords::read(value, config, kRecordLength, "StrokeLayerStyle")) {
        // read returns rows of seven numbers here, so index 6 exists. The position is stored
        // unchecked; the shader compares it with 1, 2 and 3.
        mRecords.emplace_back(BlendModes::ValidBlendMode(LayerStyleRecords::toInt(row[0])),
                              LayerStyleRecords::color(row, 1), LayerStyleRecords::toFloat(row[5]),
                              LayerStyleRecords::toInt(row[6]));
    }
}

void StrokeLayerStyle::prepareForFrame(const TimeUnit& time) {
    RenderLayerStyle::prepareForFrame(time);
    // Taken before mCurrent is replaced, as it is the mode the existing shader was built with.
    const BlendMode previousMode = mCurrent.mode;
    const int64_t index = LayerStyleRecords::indexFor(mRecords.size(), time);
    if (index >= 0) {
        mCurrent = mRecords[static_cast<size_t>(index)];
        RenderRoot* manager = parent() != nullptr ? parent()->manager() : nullptr;
        // The conversion touches the copy in mCurrent. mRecords keeps the template width, so
        // preparing the same frame twice does not scale it twice.
        if (manager != nullptr) mCurrent.size = manager->getRenderSettings()->convertByResolutionRatio(mCurrent.size);
    }
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    // The mode is part of the shader text, so a change needs a new program; colour, width and
    // position are uniforms and need none. With a null mShader the delete below does nothing.
    if (mShader == nullptr || mCurrent.mode != previousMode) {
        delete mShader;
        mShader = GLQuad::createShader(EffectQuad::kPlainVertexShader, fragmentFor(mCurrent.mode).c_str());
    }
}

void StrokeLayerStyle::drawSelf(GLTexture texture, const TimeUnit&) {
    const GLTexture layer = layerTexture();
    // Without a layer texture there is no alpha to find an edge in, so the target is left as it
    // was.
    if (layer.id == 0 || mShader == nullptr || mVertexBuffer == 0) return;
    const GLTexture background = backgroundTexture();
    RenderComp* comp = parent() != nullptr ? parent()->parentComp() : nullptr;
    OpenGLSuite* gl = Driver::GL();
    // The shader's output is the finished pixel, including the picture so far where no outline
    // falls, so it must overwrite the target.
    gl->glDisable(GL_BLEND);
    mShader->useProgram();
    mShader->setUniformTexture("layerResultTexture", GL_TEXTURE_2D, static_cast<int>(layer.id), 0);
    // The texture id serves as a flag: the shader tests it against 0, and without a background the
    // outline is written unblended.
    mShader->setUniform1f("hasPrevious", static_cast<float>(background.id));
    // The sign turns the background's rows in the shader: 1 reads it at uv.y, -1 at 1 - uv.y, so
    // that it lines up with the other two textures.
    mShader->setUniform1f("flip", background.flip ? -1.0f : 1.0f);
    mShader->setUniformTexture("layerPreviousTexture", GL_TEXTURE_2D, static_cast<int>(background.id), 1);
    mShader->setUniformTexture("previousTexture", GL_TEXTURE_2D, static_cast<int>(texture.id), 2);
    // The shader goes to pixels and back with this size, which keeps the outline equally wide in
    // both directions. At 1000 pixels across, a width of 5 moves a sample by 0.005 in texture
    // coordinates.
    mShader->setUniform2f("iResolution", comp != nullptr ? static_cast<float>(comp->width(true)) : 1.0f,
                          comp != nullptr ? static_cast<float>(comp->height(true)) : 1.0f);
    mShader->setUniform4f("color", mCurrent.color);
    mShader->setUniform1f("WIDTH", mCurrent.size);
    mShader->setUniform1i("strokePosition", mCurrent.position);
    GLQuad::draw(mShader, mVertexBuffer, GL_TRIANGLE_FAN);
    // GLQuad unbinds unit 0; the other two go as well, leaving unit 0 active.
    for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE2}) {
        gl->glActiveTexture(unit);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    }
    gl->glActiveTexture(GL_TEXTURE0);
}

// Clearing mShader makes the next prepareForFrame build a shader even if the mode has not changed,
// and stops drawSelf until then.
void StrokeLayerStyle::unprepare() {
    delete mShader;
    mShader = nullptr;
    GLQuad::deleteBuffer(mVertexBuffer);
    RenderLayerStyle::unprepare();
}

}  // namespace Orrin::Core
