#include "effects/transition/LinearWipe.h"

#include <algorithm>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"
#include "effects/EffectQuad.h"
#include "effects/transition/WipeGeometry.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<LinearWipe> kRegistration("WY_Linear_Wipe");

constexpr float kMaxAngle = 1.0e6f;
constexpr float kMaxPixels = 100000.0f;

// The edge runs along `on`; `dist` is a pixel's distance from the line through the layer
// picture's start corner (negative before it, on a canvas grown there), maxDist the picture's
// extent across the edge, and the edge itself lies at D = (maxDist + feather) x completion: pixels
// at D or beyond stay, those a feather before it are gone, and the band between fades (or shrinks
// its shapes). Distances are taken from the layer's picture, wherever the canvas puts it.
const char* const kCommon = R"(uniform sampler2D texture_v1e;
uniform float completion;
uniform float angle;
uniform float feather;
uniform float featherSize;
uniform vec2 startPoint;
uniform vec2 viewSize;
uniform vec4 corner;
uniform vec4 corner2;
varying vec2 textureCoords;
float transition(float dist, float D, vec2 p);
void main() {
  vec2 on = rotation(angle * 0.017453292519943) * vec2(0.0, 1.0);
  float maxDist = distanceToLine(corner.xy, vec2(0.0), on) + distanceToLine(corner.zw, vec2(0.0), on);
  vec2 p = layerPoint();
  float dist = distanceInto(p, startPoint, on);
  float D = (maxDist + feather) * completion;
  vec4 color = texture2D(texture_v1e, textureCoords);
  gl_FragColor = vec4(color.rgb, color.a * transition(dist, D, p));
}
)";

const char* const kSmooth = R"(float transition(float dist, float D, vec2 p) {
  return edgeStep(D - feather, D, dist);
}
)";

const char* const kStripes = R"(float transition(float dist, float D, vec2 p) {
  float centre = dist - mod(dist, featherSize) + featherSize / 2.0;
  float s = featherSize * 0.5 * edgeStep(D - feather, D, centre);
  float shape = 1.0 - smoothstep(s - 1.0, s, abs(dist - centre));
  return max(shape, step(D, dist));
}
)";

// Squares and circles: a second distance, along the edge, places the cells in two dimensions.
const char* const kCells = R"(float cellShape(vec2 q, vec2 c, float s);
float transition(float dist, float D, vec2 p) {
  float dist2 = distanceInto(p, corner2.xy, rotation(angle * 0.017453292519943) * vec2(1.0, 0.0));
  vec2 q = vec2(dist, dist2);
  vec2 c = q - mod(q, featherSize) + featherSize / 2.0;
  float s = featherSize * 0.5 * edgeStep(D - feather, D, c.x);
  return max(cellShape(q, c, s), step(D, dist));
}
)";

const char* const kSquare = R"(float cellShape(vec2 q, vec2 c, float s) {
  return (1.0 - smoothstep(s - 1.0, s, abs(q.x - c.x))) * (1.0 - smoothstep(s - 1.0, s, abs(q.y - c.y)));
}
)";

const char* const kCircle = R"(float cellShape(vec2 q, vec2 c, float s) {
  return 1.0 - smoothstep(s - 1.0, s, length(q - c));
}
)";

}  // namespace

LinearWipe::LinearWipe(RenderLayer* layer) : GeneralEffectBase(layer) { declareParams(); }

LinearWipe::LinearWipe(RenderRoot* manager, bool useNewDestination) : GeneralEffectBase(manager, useNewDestination) {
    declareParams();
}

LinearWipe::LinearWipe(const LinearWipe& other) : GeneralEffectBase(other) { declareParams(); }

LinearWipe::~LinearWipe() { GLQuad::deleteBuffer(mVertexBuffer); }

void LinearWipe::declareParams() {
    // Past either end the wipe is complete (or not begun) whatever the number says.
    declareFloat("Progress", &mCompletionPercent).clamp(0.0f, 100.0f);
    declareFloat("Angle", &mAngle).clamp(-kMaxAngle, kMaxAngle);
    declareInt("Feather", &mFeather).clamp(0.0f, kMaxPixels);
    // Values outside the menu are kept as such (and drawn smooth).
    declareInt("Feather Type", &mFeatherTypeMenu).clamp(-1.0e6f, 1.0e6f);
    declareInt("Shape Size", &mShapeSize).clamp(0.0f, kMaxPixels);
}

std::string LinearWipe::matchName() const {
    std::string name = GeneralEffectBase::matchName();
    return name.empty() ? "WY_Linear_Wipe" : name;
}

int LinearWipe::drawnFeatherType() const {
    return mFeatherType >= 0 && mFeatherType < kFeatherTypes ? mFeatherType : FeatherSmooth;
}

const GLShader* LinearWipe::shaderFor(int drawnType) const {
    return drawnType >= 0 && drawnType < kFeatherTypes ? mShaders[static_cast<size_t>(drawnType)].get() : nullptr;
}

std::string LinearWipe::fragmentSource(int drawnType) {
    std::string text = std::string(WipeGeometry::kLineGlsl) + kCommon;
    switch (drawnType) {
        case FeatherStripes:
            return text + kStripes;
        case FeatherSquares:
            return text + kCells + kSquare;
        case FeatherCircles:
            return text + kCells + kCircle;
        default:
            return text + kSmooth;
    }
}

void LinearWipe::prepareForFrame(const TimeUnit& time) {
    GeneralEffectBase::prepareForFrame(time);
    // The menu counts from 1; without the parameter the type is -1, which is drawn smooth.
    mFeatherType = mFeatherTypeMenu - 1;
    mCompletion = mCompletionPercent / 100.0f;
}

GLTexture LinearWipe::getOutputTexture() {
    return mPassThrough.id != 0 ? mPassThrough : RenderEffect::getOutputTexture();
}

void LinearWipe::drawSelf(GLTexture texture, const TimeUnit&) {
    mPassThrough = GLTexture();
    if (texture.id == 0 || mCompletion <= 0.0f) {
        mPassThrough = texture;
        return;
    }
    if (mCompletion >= 1.0f) {
        // Nothing is left of the layer; the cleared destination stands in until the render has
        // made its transparent picture.
        if (manager() != nullptr) mPassThrough = manager()->transparentTexture();
        return;
    }
    Vec2i size = isIndependent() || parent() == nullptr ? Vec2i(width(false), height(false))
                                                        : parent()->layerSizeExtendData().extendedSize;
    if (size.isZero() && parent() != nullptr) size = Vec2i(parent()->width(false), parent()->height(false));
    RenderSettings* settings = manager() != nullptr ? manager()->getRenderSettings() : nullptr;
    const auto toOutput = [settings](int pixels) {
        return settings != nullptr ? settings->convertByResolutionRatio(pixels) : pixels;
    };
    size = Vec2i(toOutput(size.x), toOutput(size.y));

    const int type = drawnFeatherType();
    std::unique_ptr<GLShader>& shader = mShaders[static_cast<size_t>(type)];
    if (shader == nullptr) {
        shader.reset(GLQuad::createShader(EffectQuad::kFlipVertexShader, fragmentSource(type).c_str()));
    }
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    Driver::GL()->glDisable(GL_BLEND);
    shader->useProgram();
    WipeGeometry::forLayer(-mAngle, *this, size).setUniforms(*shader, "startPoint", "corner", "corner2");
    shader->setUniform2f("viewSize", static_cast<float>(size.x), static_cast<float>(size.y));
    shader->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    shader->setUniform1f("flip", texture.flip ? -1.0f : 1.0f);
    shader->setUniform1f("completion", mCompletion);
    shader->setUniform1f("angle", -mAngle);
    // Unrounded, so that at any drawing scale the band is the full-size one seen smaller.
    shader->setUniform1f("feather", convertByResolutionRatio(static_cast<float>(mFeather)));
    // Cells at least a pixel apart: a size of 0 would divide by zero.
    shader->setUniform1f("featherSize", std::max(convertByResolutionRatio(static_cast<float>(mShapeSize)), 1.0f));
    GLQuad::draw(shader.get(), mVertexBuffer, GL_TRIANGLE_FAN);
}

void LinearWipe::unprepare() {
    for (std::unique_ptr<GLShader>& shader : mShaders) shader.reset();
    GLQuad::deleteBuffer(mVertexBuffer);
    GeneralEffectBase::unprepare();
}

}  // namespace Orrin::Core
