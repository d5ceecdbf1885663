#include "face/FaceTouch.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

#include "comp/RenderEffectManager.h"
#include "effects/EffectParamAt.h"
#include "effects/EffectPassSize.h"
#include "effects/EffectQuad.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<FaceTouch> kRegistration("WY_Face_Touch");

// Uniforms, the shared colour and the head of the colour stages.
const char* const kHeader = R"(varying vec2 textureCoords;
uniform sampler2D videoTexture;
uniform float skinColorRange;
uniform float redden;
uniform float whitening;
uniform float pinking;
uniform float skinHue;
uniform vec2 viewSize;
uniform lowp float flip;
vec4 colourOut;
const vec3 lumaFactor = vec3(0.299, 0.587, 0.114);
vec4 colorAdjust(vec4 fragColor) {
)";

const char* const kWhitening =
    R"(  fragColor.rgb = clamp(mix(fragColor.rgb, 1.0 - (1.0 - fragColor.rgb) * (1.0 - fragColor.rgb),
                            whitening * dot(lumaFactor, fragColor.rgb)), 0.0, 1.0);
)";

// The saturation push (1 + redden) can take a channel below 0; its square root is taken of 0
// there, so that no pixel turns into NaN.
const char* const kReddening =
    R"(  vec3 red = mix(fragColor.rgb, 1.0 - (1.0 - fragColor.rgb) * (1.0 - fragColor.rgb), 0.2 * redden);
  vec3 t3 = mix(vec3(dot(red, lumaFactor)), red, 1.0 + redden);
  vec3 t4 = mix(t3.xyy, t3, 0.5);
  float t5 = dot(t4, lumaFactor);
  fragColor.rgb = clamp(mix(t3, mix(t4, sqrt(max(t4, 0.0)), t5), redden * t5), 0.0, 1.0);
)";

const char* const kPinking = R"(  vec3 pink = vec3(sqrt(fragColor.r) * 0.41 + 0.59 * fragColor.r,
                   sqrt(fragColor.g) * 0.568 + 0.432 * fragColor.g,
                   sqrt(fragColor.b) * 0.7640001 + 0.2359999 * fragColor.b);
  fragColor.rgb = clamp(mix(fragColor.rgb, pink, pinking * dot(lumaFactor, fragColor.rgb)), 0.0, 1.0);
)";

// The hue distance is measured around the circle: a hue just below 1 lies next to a skin hue
// just above 0.
const char* const kSkinTest = R"(  return fragColor;
}
vec3 rgb2hsv(vec3 c) {
  vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
  vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
  vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
  float d = q.x - min(q.w, q.y);
  float e = 1.0e-10;
  return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + e)), d / (q.x + e), q.x);
}
float skinTest(vec3 rgb, float skinRange) {
  float dist = rgb2hsv(rgb).x - skinHue;
  dist -= floor(dist + 0.5);
  return 1.0 - smoothstep(skinRange - 0.01, skinRange, abs(dist) / 0.5);
}
)";

const char* const kMain = R"(void main() {
  vec2 uv = vec2(textureCoords.x, textureCoords.y * sign(flip) + step(flip, 0.0));
  colourOut = texture2D(videoTexture, uv);
  if (skinTest(colourOut.rgb, skinColorRange) > 0.0) {
    colourOut.rgb = bilateralBlur(colourOut);
  }
  gl_FragColor = colorAdjust(colourOut);
}
)";

constexpr float kRangeSigma = 1.0f / FaceTouch::kSigma;

// Six significant digits with a decimal point, in the classic locale whatever the process's.
std::string literal(double value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::showpoint << std::setprecision(6) << value;
    return out.str();
}

float bounded(float value, float hi, float current) {
    return std::isfinite(value) ? std::clamp(value, 0.0f, hi) : current;
}

}  // namespace

FaceTouch::FaceTouch(RenderLayer* layer) : GeneralEffectBase(layer) { declareParams(); }

FaceTouch::FaceTouch(const FaceTouch& other)
    : GeneralEffectBase(other),
      mBlurAmount(other.mBlurAmount),
      mSkinColorRange(other.mSkinColorRange),
      mWhiten(other.mWhiten),
      mRedden(other.mRedden),
      mPinking(other.mPinking),
      mSkinHue(other.mSkinHue) {
    declareParams();
}

FaceTouch::~FaceTouch() { GLQuad::deleteBuffer(mVertexBuffer); }

void FaceTouch::unprepare() {
    mShader.reset();
    GLQuad::deleteBuffer(mVertexBuffer);
    GeneralEffectBase::unprepare();
}

void FaceTouch::declareParams() {
    // The setters' bounds; the range is taken as it stands, as the setter would bound it only
    // for what callers hand in (a range above 100 lets every hue through).
    declareFloat(1, &mBlurAmount).clamp(0.0f, kMaxBlurAmount);
    declareFloat(2, &mSkinColorRange);
    declareFloat(3, &mWhiten).clamp(0.0f, 100.0f);
    declareFloat(4, &mRedden).clamp(0.0f, 100.0f);
    declareFloat(5, &mPinking).clamp(0.0f, 100.0f);
}

std::string FaceTouch::matchName() const {
    std::string name = GeneralEffectBase::matchName();
    return name.empty() ? "WY_Face_Touch" : name;
}

int FaceTouch::chainReach(const TimeUnit& time) const {
    float amount = mBlurAmount;
    // A value that is not a number leaves the member as an earlier frame set it: not known here.
    if (!EffectParamAt::floatAt(*this, 1, time.frame(false), mBlurAmount, amount)) return -1;
    const int reach = variantFor(amount, mWhiten, mRedden, mPinking).reach;
    if (reach <= 0) return 0;
    // The taps lie reach drawn pixels of the full-size drawing away: reach output pixels at the
    // render's resolution ratio, in template pixels that ratio's reciprocal.
    const float ratio = convertByResolutionRatio(1.0f) / std::max(drawingScale(), 1.0e-6f);
    return static_cast<int>(std::ceil(static_cast<float>(reach) / (ratio > 0.0f ? ratio : 1.0f)));
}

void FaceTouch::setBlurAmount(float amount) { mBlurAmount = bounded(amount, kMaxBlurAmount, mBlurAmount); }
void FaceTouch::setSkinColorRange(float range) { mSkinColorRange = bounded(range, 100.0f, mSkinColorRange); }
void FaceTouch::setWhiten(float whiten) { mWhiten = bounded(whiten, 100.0f, mWhiten); }
void FaceTouch::setRedden(float redden) { mRedden = bounded(redden, 100.0f, mRedden); }
void FaceTouch::setPinking(float pinking) { mPinking = bounded(pinking, 100.0f, mPinking); }
void FaceTouch::setSkinHue(float hue) { mSkinHue = bounded(hue, 1.0f, mSkinHue); }

float FaceTouch::normpdf(float x, float sigma) { return 0.39894f * std::exp(-0.5f * x * x / (sigma * sigma)) / sigma; }

FaceTouch::ShaderVariant FaceTouch::variantFor(float blurAmount, float whiten, float redden, float pinking) {
    ShaderVariant v;
    // A kernel of 1 or 2 is the pixel alone, which the blur would return unchanged.
    const int size = std::isfinite(blurAmount) ? static_cast<int>(std::clamp(blurAmount, 0.0f, kMaxBlurAmount)) : 0;
    v.reach = size > 0 ? (size - 1) / 2 : 0;
    v.taps = std::min(v.reach, kMaxTapsPerSide);
    v.whitening = whiten >= 1.0f;
    v.reddening = redden >= 1.0f;
    v.pinking = pinking >= 1.0f;
    return v;
}

FaceTouch::ShaderVariant FaceTouch::variant() const { return variantFor(mBlurAmount, mWhiten, mRedden, mPinking); }

std::string FaceTouch::fragmentSource(const ShaderVariant& variant) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << kHeader;
    if (variant.whitening) s << kWhitening;
    if (variant.reddening) s << kReddening;
    if (variant.pinking) s << kPinking;
    s << kSkinTest;
    const int taps = std::clamp(variant.taps, 0, std::max(0, variant.reach));
    if (taps == 0) {
        s << "vec3 bilateralBlur(vec4 srcColor) {\n  return srcColor.rgb;\n}\n";
    } else {
        s << "float normpdf3(vec3 v) {\n  return 0.39894 * exp(-0.5 * dot(v, v) / "
          << literal(kRangeSigma * kRangeSigma) << ") / " << literal(kRangeSigma) << ";\n}\n";
        s << "vec3 bilateralBlur(vec4 srcColor) {\n  vec3 sum = vec3(0.0);\n  float Z = 0.0;\n  vec3 cc;\n"
             "  float factor;\n";
        const double bZ = 1.0 / normpdf(0.0f, kRangeSigma);
        const double spacing = static_cast<double>(variant.reach) / taps;
        for (int i = -taps; i <= taps; ++i) {
            const double j = i * spacing;
            for (int m = -taps; m <= taps; ++m) {
                const double k = m * spacing;
                const double w = bZ * normpdf(static_cast<float>(k), kSigma) * normpdf(static_cast<float>(j), kSigma);
                s << "  cc = texture2D(videoTexture, vec2(textureCoords.x + " << literal(j)
                  << " / viewSize.x, (textureCoords.y + " << literal(k)
                  << " / viewSize.y) * sign(flip) + step(flip, 0.0))).rgb;\n"
                  << "  factor = normpdf3(cc - colourOut.rgb) * " << literal(w) << ";\n"
                  << "  Z += factor;\n  sum += factor * cc;\n";
            }
        }
        s << "  return sum / Z;\n}\n";
    }
    s << kMain;
    return s.str();
}

void FaceTouch::buildShader() {
    const ShaderVariant wanted = variant();
    if (mShader != nullptr && wanted == mBuiltVariant) return;
    mShader.reset(GLQuad::createShader(EffectQuad::kPlainVertexShader, fragmentSource(wanted).c_str()));
    mBuiltVariant = wanted;
    ++mShaderBuilds;
}

void FaceTouch::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0) return;
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    OpenGLSuite* gl = Driver::GL();
    gl->glDisable(GL_BLEND);
    buildShader();
    const Vec2i size = EffectPassSize::of(this);
    mShader->useProgram();
    mShader->setUniformTexture("videoTexture", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    mShader->setUniform1f("flip", texture.flip ? -1.0f : 1.0f);
    // A canvas of 0 x 0 would divide by zero in every tap position. Drawn smaller, the taps keep
    // their place in the picture: the view is counted in full-size drawn pixels.
    const float scale = std::max(drawingScale(), 1.0e-6f);
    mShader->setUniform2f("viewSize", static_cast<float>(std::max(size.x, 1)) / scale,
                          static_cast<float>(std::max(size.y, 1)) / scale);
    mShader->setUniform1f("redden", mRedden / 100.0f);
    mShader->setUniform1f("skinHue", mSkinHue);
    mShader->setUniform1f("pinking", mPinking / 100.0f);
    mShader->setUniform1f("whitening", mWhiten / 100.0f);
    mShader->setUniform1f("skinColorRange", mSkinColorRange / 100.0f);
    GLQuad::draw(mShader.get(), mVertexBuffer, GL_TRIANGLE_FAN);
}

}  // namespace Orrin::Core
