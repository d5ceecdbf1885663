/*
 * Draws a zoom or spin blur in a single pass, with a fragment shader put together from text pieces
 * for the type in force. prepareForFrame lets the base fill the declared members, then derives the
 * integer type and drops the shader if that type is new. drawSelf builds the quad and shader when
 * they are absent, converts centre and step to drawn pixels and draws. mType is what links the
 * two: the shader text depends on it alone, while amount, quality and centre travel as uniforms
 * and need no rebuild.
 */
#include "effects/blur/CCRadialBlur.h"

#include <cmath>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "effects/EffectPassSize.h"
#include "effects/EffectQuad.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<CCRadialBlur> kRegistration("CC Radial Blur");

// Bounds that keep every value finite and every sample count small: amounts past a hundred turns
// (or zooms past a hundred times the distance) and qualities outside 0.01 .. 10000 are cut.
constexpr float kMaxAmount = 36000.0f;
constexpr float kMinQuality = 0.01f;
constexpr float kMaxQuality = 10000.0f;
constexpr float kMaxCentre = 1e6f;

// Reads outside the picture return transparent black, yet accumulate still counts their weight in
// samplesA, so the blur fades towards the borders. Colour is summed times alpha, which keeps
// transparent texels from tinting the result. readPixel takes pixels with y down and turns them
// into texture coordinates with y up.
const char* const kCommon = R"(varying vec2 textureCoords;
uniform sampler2D texture_v1e;
uniform lowp float flip;
uniform vec2 texSize;
uniform vec2 center;
uniform float blur;
uniform float quality;
uniform float pixelScale;
const float maxSamples = MAX_SAMPLES;
vec4 read(vec2 p) {
  float inside = step(0.0, p.x) * step(0.0, p.y) * (1.0 - step(1.0, p.x)) * (1.0 - step(1.0, p.y));
  return texture2D(texture_v1e, vec2(p.x, p.y * sign(flip) + step(flip, 0.0))) * inside;
}
vec4 readPixel(vec2 q) {
  return read(vec2(q.x / texSize.x, 1.0 - q.y / texSize.y));
}
vec2 rotate(vec2 v, float a) {
  return vec2(v.x * cos(a) - v.y * sin(a), v.x * sin(a) + v.y * cos(a));
}
void accumulate(vec4 s, float weight, inout vec3 colour, inout float alpha, inout float samples, inout float samplesA) {
  colour += s.rgb * s.a * weight;
  alpha += s.a * weight;
  samples += s.a * weight;
  samplesA += weight;
}
)";

// The pixel itself enters with weight 1, so samplesA is never zero. At quality 10 the step is 1 /
// 0.1^1.5, about 31.6 template pixels.
const char* const kStart = R"(void main() {
  vec2 t = textureCoords;
  vec4 s0 = read(t);
  vec2 pos = vec2(t.x, 1.0 - t.y) * texSize;
  float stepSize = pixelScale / pow(quality, 1.5);
  float weight = 1.0;
  vec3 colour = s0.rgb * s0.a;
  float alpha = s0.a;
  float samples = s0.a;
  float samplesA = 1.0;
)";

const char* const kEnd = R"(  gl_FragColor = vec4(samples > 0.0 ? colour / samples : vec3(0.0), alpha / samplesA);
}
)";

}  // namespace

std::string CCRadialBlur::fragmentShader(int type) {
    std::string text = kCommon;
    // The ".0" makes the number a float literal, for GLSL ES does not convert an int implicitly.
    text.replace(text.find("MAX_SAMPLES"), 11, std::to_string(kMaxSamples) + ".0");
    // GLSL ES 1.00 wants a constant loop bound, so shorter paths leave by break.
    const std::string loop = "  for (int k = 0; k < " + std::to_string(kMaxSamples) + "; ++k) {\n";
    if (type == 1 || type == 2 || type == 3) {
        text += kStart;
        // Type 3 runs both ways and takes half the strength for each: amount 100 reaches half the
        // distance to the centre for types 1 and 2, a quarter each way for type 3.
        text += std::string("  float strength = abs(blur) / ") + (type == 3 ? "400.0" : "200.0") + ";\n";
        text += R"(  vec2 dir = pos - center;
  float len = length(dir) * strength;
  stepSize = max(min(stepSize, len), len / maxSamples);
)";
        text += loop;
        // The first sample lies at pixelScale, which is above zero, so at the centre, where len is
        // 0, the loop breaks before dividing by it.
        text +=
            "    float i = pixelScale + float(k) * stepSize;\n    if (i > len) break;\n    float percent = i / len;\n";
        if (type == 2) text += "    weight = 1.0 - percent;\n";
        text +=
            "    accumulate(readPixel(pos - percent * dir * strength), weight, colour, alpha, samples, samplesA);\n";
        if (type == 3) {
            text +=
                "    accumulate(readPixel(pos + percent * dir * strength), weight, colour, alpha, samples, "
                "samplesA);\n";
        }
        text += "  }\n";
        text += kEnd;
    } else if (type == 5 || type == 6 || type == 7) {
        text += kStart;
        // The path length is the arc in drawn pixels: 90 degrees at 100 pixels from the centre is
        // about 157. A step below arc / 256 is widened so that the samples still span the arc.
        text += R"(  vec2 rel = pos - center;
  float radial = blur * 0.017453292519943;
  float arc = abs(length(rel) * radial);
  stepSize = max(min(stepSize, arc), arc / maxSamples);
)";
        text += loop;
        text += std::string("    float i = pixelScale + float(k) * stepSize;\n    if (i ") + (type == 6 ? ">" : ">=") +
                " arc) break;\n    float percent = i / arc;\n";
        if (type == 7) text += "    weight = 1.0 - percent;\n";
        text +=
            "    accumulate(readPixel(rotate(rel, radial * percent) + center), weight, colour, alpha, samples, "
            "samplesA);\n";
        // Unlike the two-way zoom, each direction here covers the full angle.
        if (type == 6) {
            text +=
                "    accumulate(readPixel(rotate(rel, -radial * percent) + center), weight, colour, alpha, samples, "
                "samplesA);\n";
        }
        text += "  }\n";
        text += kEnd;
    } else {
        text += "void main() {\n  gl_FragColor = read(textureCoords);\n}\n";
    }
    return text;
}

CCRadialBlur::CCRadialBlur(RenderLayer* layer) : GeneralEffectBase(layer) { declareParams(); }

CCRadialBlur::CCRadialBlur(const CCRadialBlur& other)
    : GeneralEffectBase(other),
      mType(other.mType),
      mTypeValue(other.mTypeValue),
      mAmount(other.mAmount),
      mQuality(other.mQuality) {
    // The declarations hold addresses of members, so a copy declares its own.
    declareParams();
}

CCRadialBlur::~CCRadialBlur() { GLQuad::deleteBuffer(mVertexBuffer); }

std::string CCRadialBlur::matchName() const {
    std::string name = GeneralEffectBase::matchName();
    return name.empty() ? "CC Radial Blur" : name;
}

void CCRadialBlur::declareParams() {
    declareFloat(1, &mTypeValue).clamp(-1000.0f, 1000.0f);
    declareFloat(2, &mAmount).clamp(-kMaxAmount, kMaxAmount);
    declareFloat(3, &mQuality).clamp(kMinQuality, kMaxQuality);
    declarePoint(4, &mCentre).clamp(-kMaxCentre, kMaxCentre);
}

void CCRadialBlur::unprepare() {
    mShader.reset();
    GLQuad::deleteBuffer(mVertexBuffer);
    GeneralEffectBase::unprepare();
}

void CCRadialBlur::prepareForFrame(const TimeUnit& time) {
    // Seeded first, so the current type stands if the base writes none.
    mTypeValue = static_cast<float>(mType);
    // The declared values first (the base loads them), then the base sizing it runs as well.
    GeneralEffectBase::prepareForFrame(time);
    // Fractions are cut towards zero: 2.9 is type 2.
    const int type = static_cast<int>(std::trunc(mTypeValue));
    if (type != mType) {
        mType = type;
        mShader.reset();
    }
}

void CCRadialBlur::buildShader() {
    if (mShader != nullptr) return;
    mShader.reset(GLQuad::createShader(EffectQuad::kPlainVertexShader, fragmentShader(mType).c_str()));
    ++mGenerations;
}

void CCRadialBlur::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0) return;
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    Driver::GL()->glDisable(GL_BLEND);
    buildShader();
    mShader->useProgram();
    const Vec2i size = EffectPassSize::of(this);
    Vec2 offset;
    if (RenderLayer* layer = parent(); layer != nullptr && !isIndependent())
        offset = layer->layerSizeExtendData().offset;
    mShader->setUniform1f("flip", texture.flip ? -1.0f : 1.0f);
    mShader->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    mShader->setUniform2f("texSize", static_cast<float>(size.x), static_cast<float>(size.y));
    // The centre counts from the layer's corner, so the canvas growth is added before scaling:
    // centre 100 with offset 20 is drawn pixel 60 at half resolution.
    mShader->setUniform2f("center", convertByResolutionRatio(offset.x + mCentre.x),
                          convertByResolutionRatio(offset.y + mCentre.y));
    mShader->setUniform1f("blur", -mAmount);
    mShader->setUniform1f("quality", mQuality / 100.0f);
    const float pixelScale = convertByResolutionRatio(1.0f);
    // A zero here would let the shader divide 0 by 0 at the centre.
    mShader->setUniform1f("pixelScale", pixelScale > 0.0f ? pixelScale : 1.0f);
    GLQuad::draw(mShader.get(), mVertexBuffer, GL_TRIANGLE_FAN);
}

}  // namespace Orrin::Core
