#include "effects/glow/BlendRender.h"

#include <string>

#include "effects/EffectQuad.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"
#include "gl/blend/BlendModes.h"

namespace Orrin::Core {

namespace {

// P: the layer premultiplied; S: the glow made straight. The blended colour is weighted by how
// much of the union of both alphas the glow covers, then laid over the layer; the output is
// straight colour like every other texture of the engine. A pixel without glow is the layer's own.
const char* const kBlendMain = R"(void main() {
  vec4 texel = texture2D(baseTexture, textureCoords);
  vec4 P = texel;
  P.rgb *= P.a;
  vec4 O = P;
  vec4 S = texture2D(blendTexture, textureCoords);
  P.a = min(P.a, S.a);
  if (S.a < 0.0001) {
    gl_FragColor = texel;
    return;
  }
  S.rgb /= S.a;
  float F = S.a + P.a * (1.0 - S.a);
  vec4 C;
  C.rgb = (1.0 - S.a / F) * P.rgb + (S.a / F) * ((1.0 - P.a) * S.rgb + P.a * blendColor(P.rgb, S.rgb));
  C.a = S.a;
  vec4 R;
  R.rgb = mix(O.rgb, C.rgb, C.a);
  R.a = O.a * (1.0 - C.a) + C.a;
  gl_FragColor = vec4(R.rgb / R.a, R.a);
}
)";

}  // namespace

BlendRender::BlendRender() = default;

BlendRender::~BlendRender() { GLQuad::deleteBuffer(mVertexBuffer); }

BlendMode BlendRender::getBlendModeFromGlow(int mode) {
    switch (mode) {
        case GlowBlendMultiply:
            return BlendModeMultiply;
        case GlowBlendLighten:
            return BlendModeLighten;
        case GlowBlendScreen:
            return BlendModeScreen;
        case GlowBlendOverlay:
            return BlendModeOverlay;
        default:
            return BlendModeAdd;
    }
}

void BlendRender::buildShader() {
    if (mShader != nullptr) return;
    const BlendMode blend = getBlendModeFromGlow(mMode);
    const std::string fragment =
        "varying highp vec2 textureCoords;\nuniform sampler2D baseTexture;\n"
        "uniform sampler2D blendTexture;\n" +
        BlendModes::GetBlendDefineStr(blend) + "\nvec3 blendColor(vec3 base, vec3 blend) {\n  return " +
        BlendModes::GetBlendName(blend) + "(base, blend);\n}\n" + kBlendMain;
    mShader = std::unique_ptr<GLShader>(GLQuad::createShader(EffectQuad::kFlipVertexShader, fragment.c_str()));
}

void BlendRender::draw(GLTexture base, uint32_t glow, int mode, float) {
    if (base.id == 0) return;
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    if (mode != mMode) {
        mMode = mode;
        mShader.reset();
    }
    buildShader();
    OpenGLSuite* gl = Driver::GL();
    gl->glEnable(GL_BLEND);
    gl->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    mShader->useProgram();
    mShader->setUniformTexture("baseTexture", GL_TEXTURE_2D, static_cast<int>(base.id), 0);
    mShader->setUniform1f("flip", base.flip ? -1.0f : 1.0f);
    mShader->setUniformTexture("blendTexture", GL_TEXTURE_2D, static_cast<int>(glow), 1);
    GLQuad::draw(mShader.get(), mVertexBuffer, GL_TRIANGLE_FAN);
    gl->glActiveTexture(GL_TEXTURE1);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glActiveTexture(GL_TEXTURE0);
    // Effects leave blending off for the passes after them.
    gl->glDisable(GL_BLEND);
}

}  // namespace Orrin::Core
