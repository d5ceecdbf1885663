#include "effects/geometry/DisplacementMap.h"

#include <algorithm>
#include <cmath>

#include "comp/GeneralEffectParam1.h"
#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"
#include "effects/EffectPassSize.h"
#include "effects/EffectQuad.h"
#include "effects/LayerPicture.h"
#include "effects/geometry/WarpReadBox.h"
#include "foundation/TimeUnit.h"
#include "foundation/math/Vec4.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<DisplacementMap> kRegistration("WY_Displacement_Map");

// Far past any authored value, small enough that every product below stays finite.
constexpr float kMaxPercent = 100000.0f;
constexpr float kMaxDegrees = 1.0e6f;
// Seeds are divided by 10000 in the shader; beyond this they lose their units in a float.
constexpr float kMaxSeed = 1.0e6f;
// More cells than pixels of any picture would only alias.
constexpr float kMaxCells = 16384.0f;
// pow(0, 0) has no value in GLSL and a negative gamma makes every dark value infinite.
constexpr float kMinGamma = 0.0001f;
constexpr float kMaxGamma = 10000.0f;
constexpr float kDegreesToRadians = 0.017453292f;

const char* const kDeclarations = R"(uniform sampler2D videoTexture;
uniform lowp float v_flip;
uniform float mapGamma;
uniform float invertMap;
uniform float showMap;
uniform float reflect;
uniform vec2 displaceOffset;
uniform vec2 displaceCenter;
uniform vec2 displaceScale;
uniform float displaceRotation;
uniform float displaceAlpha;
uniform float chromaticAberration;
uniform vec4 canvas;
uniform vec4 inputCanvas;
uniform vec2 inputScale;
uniform vec2 sourceSize;
varying vec2 textureCoords;
vec2 sourcePoint() {
  return canvas.xy + vec2(textureCoords.x, 1.0 - textureCoords.y) * canvas.zw;
}
)";

// The map value in [0, 1] of the picture of another layer, laid over mapBox.
const char* const kLayerMap = R"(uniform sampler2D mapTexture;
uniform lowp float m_flip;
uniform int mapChannel;
uniform vec4 mapBox;
uniform vec2 mapScale;
float mapValue() {
  vec2 m = (sourcePoint() - mapBox.xy) * mapScale;
  vec4 c = texture2D(mapTexture, vec2(m.x, (1.0 - m.y) * sign(m_flip) + step(m_flip, 0.0)));
  if (mapChannel == 1) return c.r;
  if (mapChannel == 2) return c.g;
  if (mapChannel == 3) return c.b;
  if (mapChannel == 4) return c.a;
  return dot(c.rgb, vec3(0.2125, 0.7154, 0.0721));
}
)";

// Soft random cells over the source's rectangle: each pixel mixes the colours of the 25 nearest cells by their closeness.
const char* const kPatternMap = R"(uniform vec2 columnsRows;
uniform vec2 patternOffset;
uniform float patternRotation;
uniform float patternBlur;
uniform vec2 patternRandom;
uniform float patternRandomSeed;
uniform float colorRandomSeed;
float hash1(vec2 q) {
  return fract(sin(dot(q, vec2(127.1, 311.7))) * 43758.5453);
}
vec3 hash3(vec2 q) {
  vec3 d = vec3(dot(q, vec2(127.1, 311.7)), dot(q, vec2(269.5, 183.3)), dot(q, vec2(419.2, 371.9)));
  return fract(sin(d) * 43758.5453);
}
float mapValue() {
  vec2 st = sourcePoint() - 0.5 * sourceSize;
  float cr = cos(patternRotation);
  float sr = sin(patternRotation);
  vec2 p = mat2(vec2(cr, -sr), vec2(sr, cr)) * st - patternOffset * sourceSize;
  vec2 block = sourceSize / columnsRows;
  float k = 1.0 + 63.0 * pow(1.0 - patternBlur, 6.0);
  vec2 i = floor(p / block);
  vec2 f = fract(p / block);
  vec2 sum = vec2(0.0);
  for (int y = -2; y <= 2; ++y) {
    for (int x = -2; x <= 2; ++x) {
      vec2 g = vec2(float(x), float(y));
      vec3 o = hash3(i + g + patternRandomSeed) * vec3(patternRandom, 1.0);
      vec2 d = g - f + o.xy;
      float w = pow(1.0 - smoothstep(0.0, 1.414, length(d)), k);
      sum += vec2(hash1(i + g + colorRandomSeed) * w, w);
    }
  }
  // No near cell at all (randomness pushed every one away) reads as 0.
  return sum.y > 0.0 ? sum.x / sum.y : 0.0;
}
)";

// The edge mode's GLSL, one program each: with every mode's branches in one program, chosen by a
// uniform, Mesa's software rasteriser read the picture a fraction of a texel off in some columns
// (a displacement of nothing blended a checkerboard's edges).
std::string edgeModeSource(int edgeType) {
    std::string body;
    switch (edgeType) {
        case 0:
            body = "  if (c.x < 0.0 || c.y < 0.0 || c.x >= 1.0 || c.y >= 1.0) alpha = 0.0;\n  return c;\n";
            break;
        case 1:
            body = "  return abs(fract(c));\n";
            break;
        case 2:
            body = "  vec2 f = fract(c);\n  return mix(f, 1.0 - f, mod(floor(c), 2.0));\n";
            break;
        default:
            body = "  return c;\n";
            break;
    }
    return "vec2 edgeMode(vec2 c, out float alpha) {\n  alpha = 1.0;\n" + body + "}\n";
}

// Positions in output pixels of the source's space (y down); edges those of the input canvas.
// Sizes are divided by through reciprocals made on the CPU: the shader's division is not exact
// enough for a canvas of another size to read the same texels.
const char* const kMain = R"(vec4 displace(vec2 pos, float k, float alphaK) {
  float t = displaceRotation * k;
  vec2 s = 1.0 - (displaceScale - 1.0) * k;
  mat2 m = mat2(vec2(cos(t) * s.x, -sin(t) * s.y), vec2(sin(t) * s.x, cos(t) * s.y));
  vec2 p = m * pos - displaceOffset * k * sourceSize;
  float edgeAlpha;
  vec2 c = edgeMode((p + displaceCenter * sourceSize - inputCanvas.xy) * inputScale, edgeAlpha);
  vec4 colour = texture2D(videoTexture, vec2(c.x, (1.0 - c.y) * sign(v_flip) + step(v_flip, 0.0)));
  // A pixel pulled from outside the picture is transparent black, colour and all.
  return vec4(colour.rgb, colour.a + displaceAlpha * alphaK) * edgeAlpha;
}
void main() {
  float a = pow(mapValue(), mapGamma);
  a = mix(a, 1.0 - a, invertMap);
  float v = mix(a, (a - 0.5) * 2.0, reflect);
  vec2 pos = sourcePoint() - displaceCenter * sourceSize;
  float red = displace(pos, v - chromaticAberration, v).r;
  vec4 middle = displace(pos, v, v);
  float blue = displace(pos, v + chromaticAberration, v).b;
  gl_FragColor = mix(vec4(red, middle.g, blue, middle.a), vec4(a, a, a, 1.0), showMap);
}
)";

}  // namespace

DisplacementMap::DisplacementMap(RenderLayer* layer) : GeneralEffectBase(layer) { declareParams(); }

DisplacementMap::DisplacementMap(const DisplacementMap& other) : GeneralEffectBase(other) { declareParams(); }

DisplacementMap::~DisplacementMap() { GLQuad::deleteBuffer(mVertexBuffer); }

void DisplacementMap::declareParams() {
    declareInt(2, &mMapKindMenu).clamp(1.0f, 2.0f);
    declareInt(4, &mPattern.columns).clamp(1.0f, kMaxCells);
    declareInt(5, &mPattern.rows).clamp(1.0f, kMaxCells);
    declareFloat(6, &mPatternOffsetPercent.x).clamp(-kMaxPercent, kMaxPercent);
    declareFloat(7, &mPatternOffsetPercent.y).clamp(-kMaxPercent, kMaxPercent);
    declareFloat(8, &mPattern.rotation).clamp(-kMaxDegrees, kMaxDegrees);
    // Past 100 % the sharpness would take a power of a negative number.
    declareFloat(9, &mPatternBlurPercent).clamp(0.0f, 100.0f);
    declareFloat(10, &mPatternRandomPercent.x).clamp(-kMaxPercent, kMaxPercent);
    declareFloat(11, &mPatternRandomPercent.y).clamp(-kMaxPercent, kMaxPercent);
    declareInt(12, &mPattern.randomSeed).clamp(-kMaxSeed, kMaxSeed);
    declareInt(13, &mPattern.colorRandomSeed).clamp(-kMaxSeed, kMaxSeed);
    declareString(16, &mMapLayerId);
    declareInt(17, &mMapChannelMenu).clamp(1.0f, 5.0f);
    declareFloat(19, &mMapGamma).clamp(kMinGamma, kMaxGamma);
    declareBool(20, &mInvertMap);
    declareBool(21, &mShowMap);
    declareBool(24, &mDisplacement.reflect);
    declareFloat(25, &mOffsetPercent.x).clamp(-kMaxPercent, kMaxPercent);
    declareFloat(26, &mOffsetPercent.y).clamp(-kMaxPercent, kMaxPercent);
    declareFloat(27, &mCenterPercent.x).clamp(-kMaxPercent, kMaxPercent);
    declareFloat(28, &mCenterPercent.y).clamp(-kMaxPercent, kMaxPercent);
    declareFloat(29, &mScalePercent.x).clamp(-kMaxPercent, kMaxPercent);
    declareFloat(30, &mScalePercent.y).clamp(-kMaxPercent, kMaxPercent);
    declareFloat(31, &mDisplacement.rotation).clamp(-kMaxDegrees, kMaxDegrees);
    declareFloat(32, &mAlphaPercent).clamp(-kMaxPercent, kMaxPercent);
    declareInt(33, &mEdgeTypeMenu).clamp(1.0f, 4.0f);
    declareFloat(34, &mChromaticAberrationPercent).clamp(-kMaxPercent, kMaxPercent);
}

std::string DisplacementMap::matchName() const {
    std::string name = GeneralEffectBase::matchName();
    return name.empty() ? "WY_Displacement_Map" : name;
}

void DisplacementMap::prepareForFrame(const TimeUnit& time) {
    GeneralEffectBase::prepareForFrame(time);
    // The menus are clamped as loaded; a value set before any load is counted from 1 as well.
    mMapKind = std::clamp(mMapKindMenu - 1, 0, 1) == 1 ? MapLayer : MapPattern;
    mMapChannel = std::clamp(mMapChannelMenu - 1, 0, 4);
    mDisplacement.edgeType = std::clamp(mEdgeTypeMenu - 1, 0, 3);
    mPattern.offset = mPatternOffsetPercent * 0.01f;
    mPattern.blur = mPatternBlurPercent / 100.0f;
    mPattern.randomness = mPatternRandomPercent * 0.01f;
    mDisplacement.offset = mOffsetPercent * 0.01f;
    mDisplacement.center = mCenterPercent * 0.01f;
    mDisplacement.scale = mScalePercent * 0.01f;
    mDisplacement.alpha = mAlphaPercent / 100.0f;
    mDisplacement.chromaticAberration = mChromaticAberrationPercent / 100.0f;
}

namespace {

float reciprocal(float size) { return size > 0.0f ? static_cast<float>(1.0 / double(size)) : 0.0f; }

}  // namespace

bool DisplacementMap::Motion::movedOnly() const {
    return rotation == 0.0f && scale.x == 1.0f && scale.y == 1.0f && (edgeType == 0 || edgeType == 3);
}

DisplacementMap::Motion DisplacementMap::motionAt(int64_t frame) const {
    // As the declared table loads them: a parameter whose records are incomplete, or a value that
    // is not finite, keeps the value held.
    const auto number = [&](int index, float held, float limit) {
        const GeneralEffectParam1* p = paramForIndex(index);
        if (p == nullptr || !p->recordsComplete()) return held;
        float v = held;
        GeneralEffectParam1::LoadParamValueForFrame(p, frame, v, false);
        return std::isfinite(v) ? std::clamp(v, -limit, limit) : held;
    };
    Motion m;
    m.offset = Vec2(number(25, mOffsetPercent.x, kMaxPercent), number(26, mOffsetPercent.y, kMaxPercent)) * 0.01f;
    m.scale = Vec2(number(29, mScalePercent.x, kMaxPercent), number(30, mScalePercent.y, kMaxPercent)) * 0.01f;
    m.rotation = number(31, mDisplacement.rotation, kMaxDegrees) * kDegreesToRadians;
    m.aberration = number(34, mChromaticAberrationPercent, kMaxPercent) / 100.0f * 0.1f;
    int edge = mEdgeTypeMenu;
    if (const GeneralEffectParam1* p = paramForIndex(33); p != nullptr && p->recordsComplete()) {
        GeneralEffectParam1::LoadParamValueForFrame(p, frame, edge, false);
    }
    m.edgeType = std::clamp(edge - 1, 0, 3);
    m.center = Vec2(number(27, mCenterPercent.x, kMaxPercent), number(28, mCenterPercent.y, kMaxPercent)) * 0.01f;
    if (const GeneralEffectParam1* p = paramForIndex(24); p != nullptr && p->recordsComplete()) {
        GeneralEffectParam1::LoadParamValueForFrame(p, frame, m.reflect);
    } else {
        m.reflect = mDisplacement.reflect;
    }
    return m;
}

int DisplacementMap::chainReach(const TimeUnit& time) const {
    const RenderLayer* layer = parent();
    if (isIndependent() || layer == nullptr) return -1;
    const Motion m = motionAt(time.frame(false));
    if (!m.movedOnly()) return -1;
    // The map value shaped (gamma, inversion) lies in [0, 1], signed in [-1, 1]; the chromatic
    // aberration moves red and blue a little further either way.
    const double k = 1.0 + std::fabs(m.aberration);
    const Vec2i source = const_cast<RenderLayer*>(layer)->layerSizeExtendData().sourceSize;
    const double reach = k * std::max(std::fabs(m.offset.x) * source.x, std::fabs(m.offset.y) * source.y);
    // And the filtering's pixel, with one for rounding.
    return reach < 1e6 ? static_cast<int>(std::ceil(reach)) + 2 : -1;
}

bool DisplacementMap::willExtendLayerSize(LayerSizeExtendData&, int64_t frame) {
    mPlannedMotion = motionAt(frame);
    return false;
}

bool DisplacementMap::inputPartFor(const LayerSizeExtendData& data, const EffectChainCrop::Part& output,
                                   EffectChainCrop::Part& input) const {
    if (!wholeInputPart(data, input)) return false;
    const Motion& m = mPlannedMotion;
    // Wrapped edges read across the input.
    if (m.edgeType == 1 || m.edgeType == 2) return true;
    const double sourceX = data.sourceSize.x, sourceY = data.sourceSize.y;
    // The map value scales the motion by k: the shaped value lies in [0, 1], signed in [-1, 1],
    // and the chromatic aberration moves red and blue a little further either way.
    const double spread = std::fabs(double(m.aberration));
    const double low = (m.reflect ? -1.0 : 0.0) - spread, high = 1.0 + spread;
    // A source point p reads M(k) (p - c) - o k + c, M(k) the map's turn by k times the rotation
    // after its scale by 1 - (s - 1) k, all in the source's space (the shader's, in template pixels
    // here).
    const double cx = double(m.center.x) * sourceX, cy = double(m.center.y) * sourceY;
    const double ox = double(m.offset.x) * sourceX, oy = double(m.offset.y) * sourceY;
    const double sx = double(m.scale.x) - 1.0, sy = double(m.scale.y) - 1.0;
    const double turn = m.rotation;
    double corners[4][2];
    double farthest = 0.0;
    for (int c = 0; c < 4; ++c) {
        corners[c][0] = output.x + (c & 1 ? output.width : 0) - double(data.offset.x) - cx;
        corners[c][1] = output.y + (c & 2 ? output.height : 0) - double(data.offset.y) - cy;
        farthest = std::max(farthest, std::hypot(corners[c][0], corners[c][1]));
    }
    // How fast a read point moves with k: it bounds where the reads between the k sampled lie.
    const double stretch = std::max(
        {std::fabs(1.0 - sx * low), std::fabs(1.0 - sx * high), std::fabs(1.0 - sy * low), std::fabs(1.0 - sy * high)});
    const double speed =
        (std::max(std::fabs(sx), std::fabs(sy)) + std::fabs(turn) * stretch) * farthest + std::hypot(ox, oy);
    const double range = (high - low) * speed;
    if (!std::isfinite(range)) return true;
    constexpr int kMostSteps = 4096;
    const int steps = static_cast<int>(std::clamp(std::ceil(range), 1.0, double(kMostSteps)));
    const double between = range / steps * 0.5;
    // Input pixels of a source point: where the source lies in the input canvas.
    const double inX = double(data.offset.x - data.contentOffset.x) + cx;
    const double inY = double(data.offset.y - data.contentOffset.y) + cy;
    WarpReadBox box;
    for (int i = 0; i <= steps; ++i) {
        const double k = low + (high - low) * i / steps;
        const double t = turn * k, cosT = std::cos(t), sinT = std::sin(t);
        const double ax = 1.0 - sx * k, ay = 1.0 - sy * k;
        for (const auto& p : corners) {
            box.add(inX + ax * (cosT * p[0] + sinT * p[1]) - ox * k, inY + ay * (cosT * p[1] - sinT * p[0]) - oy * k);
        }
    }
    // A bilinear read takes the texels on both sides of its point.
    box.part(data.sizeBeforeEffect.x, data.sizeBeforeEffect.y, 2.0 + between, input);
    return true;
}

void DisplacementMap::generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& times) {
    const GeneralEffectParam1* kind = paramForIndex(2);
    int menu = mMapKindMenu;
    if (kind != nullptr && kind->recordsComplete())
        GeneralEffectParam1::LoadParamValueForFrame(kind, time.frame(false), menu, false);
    if (menu - 1 != MapLayer) return;
    LayerPicture::requestSourceTimes(*this, LayerPicture::idAt(*this, 16, time.frame(false)), time, times);
}

std::string DisplacementMap::fragmentSource(MapKind kind, int edgeType) {
    return std::string(kDeclarations) + (kind == MapLayer ? kLayerMap : kPatternMap) + edgeModeSource(edgeType) + kMain;
}

void DisplacementMap::drawSelf(GLTexture texture, const TimeUnit& time) {
    if (texture.id == 0) return;
    const GLTexture map = mMapKind == MapLayer ? LayerPicture::take(*this, mMapLayerId, time, texture) : GLTexture();
    // The canvas drawn (the whole one or the part the chain asked for), the input's and the
    // source's rectangle, in output pixels of the source's space.
    const Vec2i target = EffectPassSize::of(this);
    Vec4 canvas(0.0f, 0.0f, static_cast<float>(target.x), static_cast<float>(target.y));
    Vec4 inputCanvas = canvas;
    Vec2 sourceSize(canvas.z, canvas.w);
    if (!isIndependent() && parent() != nullptr && manager() != nullptr) {
        const LayerSizeExtendData& data = parent()->layerSizeExtendData();
        const float ratio = convertByResolutionRatio(1.0f);
        const Vec2 offset = data.offset * ratio;
        const Vec2 inputOffset = (data.offset - data.contentOffset) * ratio;
        const Vec2i inputSize = manager()->getRenderSettings()->convertByResolutionRatio(data.sizeBeforeEffect);
        const Vec2 source(convertByResolutionRatio(static_cast<float>(data.sourceSize.x)),
                          convertByResolutionRatio(static_cast<float>(data.sourceSize.y)));
        canvas.x = -offset.x;
        canvas.y = -offset.y;
        if (inputSize.x > 0 && inputSize.y > 0) {
            inputCanvas =
                Vec4(-inputOffset.x, -inputOffset.y, static_cast<float>(inputSize.x), static_cast<float>(inputSize.y));
        }
        if (source.x > 0.0f && source.y > 0.0f) sourceSize = source;
    }

    std::unique_ptr<GLShader>& shader = mShaders[shaderIndex(mMapKind, mDisplacement.edgeType)];
    if (shader == nullptr) {
        shader.reset(GLQuad::createShader(EffectQuad::kPlainVertexShader,
                                          fragmentSource(mMapKind, mDisplacement.edgeType).c_str()));
    }
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    // The quad replaces the cleared target.
    Driver::GL()->glDisable(GL_BLEND);
    shader->useProgram();
    shader->setUniformTexture("videoTexture", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    shader->setUniform1f("v_flip", texture.flip ? -1.0f : 1.0f);
    if (mMapKind == MapLayer) {
        shader->setUniformTexture("mapTexture", GL_TEXTURE_2D, static_cast<int>(map.id), 1);
        shader->setUniform1f("m_flip", map.flip ? -1.0f : 1.0f);
        shader->setUniform1i("mapChannel", mMapChannel);
        // The map lies over the source, or, when it is the picture reaching the effect (its own
        // adjustment layer), where that picture lies.
        const Vec4 mapBox = map.id == texture.id ? inputCanvas : Vec4(0.0f, 0.0f, sourceSize.x, sourceSize.y);
        shader->setUniform4f("mapBox", mapBox);
        shader->setUniform2f("mapScale", reciprocal(mapBox.z), reciprocal(mapBox.w));
    } else {
        shader->setUniform2f("columnsRows", static_cast<float>(mPattern.columns), static_cast<float>(mPattern.rows));
        shader->setUniform2f("patternOffset", mPattern.offset);
        shader->setUniform1f("patternRotation", mPattern.rotation * kDegreesToRadians);
        shader->setUniform1f("patternBlur", mPattern.blur);
        shader->setUniform2f("patternRandom", mPattern.randomness);
        shader->setUniform1f("patternRandomSeed", static_cast<float>(mPattern.randomSeed) / 10000.0f);
        shader->setUniform1f("colorRandomSeed", static_cast<float>(mPattern.colorRandomSeed) / 10000.0f);
    }
    shader->setUniform1f("mapGamma", mMapGamma);
    shader->setUniform1f("invertMap", mInvertMap ? 1.0f : 0.0f);
    shader->setUniform1f("showMap", mShowMap ? 1.0f : 0.0f);
    shader->setUniform1f("reflect", mDisplacement.reflect ? 1.0f : 0.0f);
    shader->setUniform2f("displaceOffset", mDisplacement.offset);
    shader->setUniform2f("displaceCenter", mDisplacement.center);
    shader->setUniform2f("displaceScale", mDisplacement.scale);
    shader->setUniform1f("displaceRotation", mDisplacement.rotation * kDegreesToRadians);
    shader->setUniform1f("displaceAlpha", mDisplacement.alpha);
    shader->setUniform1f("chromaticAberration", mDisplacement.chromaticAberration * 0.1f);
    shader->setUniform4f("canvas", canvas);
    shader->setUniform4f("inputCanvas", inputCanvas);
    shader->setUniform2f("inputScale", reciprocal(inputCanvas.z), reciprocal(inputCanvas.w));
    shader->setUniform2f("sourceSize", sourceSize);
    GLQuad::draw(shader.get(), mVertexBuffer, GL_TRIANGLE_FAN);
    if (mMapKind == MapLayer) {
        // The map is let go as well as the picture.
        OpenGLSuite* gl = Driver::GL();
        gl->glActiveTexture(GL_TEXTURE1);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        gl->glActiveTexture(GL_TEXTURE0);
    }
}

void DisplacementMap::unprepare() {
    for (std::unique_ptr<GLShader>& shader : mShaders) shader.reset();
    GLQuad::deleteBuffer(mVertexBuffer);
    GeneralEffectBase::unprepare();
}

}  // namespace Orrin::Core
