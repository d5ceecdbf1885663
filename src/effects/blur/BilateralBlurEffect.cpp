/*
 * Blurs a picture while keeping its edges: each neighbour counts by its distance and by how close
 * its colour is to the centre's. Loading fills a list of sizes, prepareForFrame() picks the one
 * for the frame, and a changed size marks the shader for rebuilding, because the window is written
 * into the fragment text. drawSelf() then rebuilds if needed and draws one pass. chainReach()
 * works out the same window from the list directly, so it can be asked before the frame is
 * prepared.
 */
#include "effects/blur/BilateralBlurEffect.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

#include "comp/EffectParamTable.h"
#include "comp/RenderEffectManager.h"
#include "effects/EffectDataRecords.h"
#include "effects/EffectPassSize.h"
#include "effects/EffectQuad.h"
#include "foundation/CoreLog.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<BilateralBlurEffect> kRegistration("WY_Bilateral_Blur");

// Template values are kept well inside int range; the window itself is bounded when drawn.
constexpr float kMaxValue = 1.0e6f;

// The normal distribution's density, 0.39894 being 1 / sqrt(2 * pi). sigma must not be 0;
// fragmentSource() raises it to at least 1 before calling.
double normpdf(double x, double sigma) { return 0.39894 * std::exp(-0.5 * x * x / (sigma * sigma)) / sigma; }

// Six significant digits, always with a decimal point, whatever the process locale.
std::string glslNumber(double value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // GLSL ES does not turn an integer literal into a float, so 1 has to be written as 1.00000.
    out << std::showpoint << std::setprecision(6) << static_cast<float>(value);
    return out.str();
}

}  // namespace

BilateralBlurEffect::BilateralBlurEffect(RenderLayer* layer) : RenderEffect(layer) {}

// The copy takes the loaded sizes but neither shader nor buffer: each instance deletes its own GL
// objects and builds them at its first draw.
BilateralBlurEffect::BilateralBlurEffect(const BilateralBlurEffect& other)
    : RenderEffect(other), mBlurValues(other.mBlurValues) {}

BilateralBlurEffect::~BilateralBlurEffect() { GLQuad::deleteBuffer(mVertexBuffer); }

// The sizes stay, and drawSelf() builds again on finding no shader, even when the size has not
// changed.
void BilateralBlurEffect::unprepare() {
    mShader.reset();
    GLQuad::deleteBuffer(mVertexBuffer);
    RenderEffect::unprepare();
}

void BilateralBlurEffect::loadFromJson(const rapidjson::Value& value, Config* config) {
    rapidjson::Document doc;
    const rapidjson::Value* data = EffectDataRecords::resolve(value, config, doc, "BilateralBlurEffect");
    if (data == nullptr) return;
    // A size past the float range keeps the size's default, no blur (0), with one warning.
    long long refused = -1;
    // A number beyond float range still adds a record, of size 0, so the sizes after it keep their
    // places. An element that is no number adds none: 5, "x", 7 is stored as 5, 7. The warning
    // names the first refused element by its index in the file.
    const auto take = [&](const rapidjson::Value& number, long long record) {
        float size = 0.0f;
        if (EffectParamTable::beyondFloat(number)) {
            if (refused < 0) refused = record;
        } else if (!EffectParamTable::boundedNumber(number, -kMaxValue, kMaxValue, false, size)) {
            return;
        }
        mBlurValues.push_back(size);
    };
    if (data->IsNumber()) {
        take(*data, 0);
    } else if (data == &doc && doc.IsArray()) {
        // Only a data file holds a list; its elements that are not numbers are skipped.
        mBlurValues.reserve(mBlurValues.size() + doc.Size());
        for (rapidjson::SizeType i = 0; i < doc.Size(); ++i) take(doc[i], i);
    }
    if (refused >= 0) EffectParamTable::warnNotFinite("BilateralBlurEffect", "\"data\"", refused);
}

// A single size holds for the whole effect, so only a second one can make frames differ.
bool BilateralBlurEffect::hasAnimation() { return mBlurValues.size() > 1; }

// An unchanged size returns early, which spares a shader compile on each frame of a constant blur.
void BilateralBlurEffect::setBlurScale(float size) {
    if (size == mBlurSize) return;
    mBlurSize = size;
    mShaderDirty = true;
}

void BilateralBlurEffect::prepareForFrame(const TimeUnit& time) {
    // Without loaded sizes the one given to setBlurScale() stays in force.
    if (!mBlurValues.empty()) {
        setBlurScale(mBlurValues[EffectDataRecords::frameIndex(time.frame(false), mBlurValues.size())]);
    }
    RenderEffect::prepareForFrame(time);
}

// A negative size becomes 0, for which fragmentSource() writes a plain copy.
int BilateralBlurEffect::boundedWindow(int n) { return std::clamp(n, 0, kMaxWindow); }

// The fraction is dropped and anything below -1 is held there: 7.9 gives 7, -0.5 gives 0, -3 gives
// -1. The upper end is left above the largest window so that rebuildShader() can still warn.
int BilateralBlurEffect::windowOf(float size) {
    // Truncated toward zero in double: a value past int range cannot overflow the conversion.
    return static_cast<int>(std::clamp(std::trunc(static_cast<double>(size)), -1.0, static_cast<double>(kMaxValue)));
}

int BilateralBlurEffect::chainReach(const TimeUnit& time) const {
    float size = mBlurSize;
    if (!mBlurValues.empty()) size = mBlurValues[EffectDataRecords::frameIndex(time.frame(false), mBlurValues.size())];
    // The same half width as the shader's kSize: windows 7 and 8 both reach 3 texels, and windows
    // 0 to 2 reach none.
    const int half = (boundedWindow(windowOf(size)) - 1) / 2;
    if (half <= 0) return 0;
    // The shader's offsets are pixels of the full-size output, so the drawing scale is divided
    // out. At a ratio of 0.5 a half width of 3 is a reach of 6; rounding up keeps the reach from
    // falling short.
    const float ratio = convertByResolutionRatio(1.0f) / drawingScale();
    return static_cast<int>(std::ceil(static_cast<float>(half) / (ratio > 0.0f ? ratio : 1.0f)));
}

// Writes the whole fragment stage for a window of n texels. GLSL ES 1.00 wants constant loop
// bounds and array sizes, so the window goes in as text and not as a uniform.
std::string BilateralBlurEffect::fragmentSource(int n, int sigma) {
    n = boundedWindow(n);
    if (sigma < 1) sigma = 1;
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << "varying vec2 textureCoords;\nuniform sampler2D texture_v1e;\nuniform int blurSize;\nuniform vec2 viewSize;\n"
         "uniform float drawing;\n";
    s << "#define SIGMA " << sigma << "\n";
    std::ostringstream bsigma;
    bsigma.imbue(std::locale::classic());
    bsigma << 1.0 / sigma;
    s << "#define BSIGMA " << bsigma.str() << "\n";
    if (n == 0) {
        s << "void main() {\n  gl_FragColor = texture2D(texture_v1e, textureCoords);\n}\n";
        return s.str();
    }
    // The window is centred on a texel, so an even n loses one: 8 gives k = 3 and 7 weights, as 7
    // does.
    const int k = (n - 1) / 2;
    s << "#define kSize " << k << "\n";
    s << "float kernel[" << 2 * k + 1 << "];\n";
    // The inverse of the colour weight's peak, so that a neighbour of exactly the centre's colour
    // gets a colour weight of 1. For sigma 10 the peak is 3.9894 and bZ is 0.250664.
    s << "const float bZ = " << glslNumber(1.0 / normpdf(0.0, 1.0 / sigma)) << ";\n";
    s << "float normpdf(float x, float sigma) {\n  return 0.39894 * exp(-0.5 * x * x / (sigma * sigma)) / sigma;\n}\n";
    s << "float normpdf3(vec3 v, float sigma) {\n  return 0.39894 * exp(-0.5 * dot(v, v) / (sigma * sigma)) / "
         "sigma;\n}\n";
    s << "void main() {\n";
    // The weights are symmetric, so each is computed once and written on both sides of the centre
    // k; at i = 0 both sides are the same element.
    for (int i = 0; i <= k; ++i) {
        const std::string weight = glslNumber(normpdf(i, sigma));
        s << "  kernel[" << k + i << "] = " << weight << ";\n";
        if (i > 0) s << "  kernel[" << k - i << "] = " << weight << ";\n";
    }
    // The distance weights need not add up to 1, since the sum is divided by the weights used. The
    // centre texel has the full colour weight, which keeps that divisor above 0. Colour alone is
    // blurred; alpha is the centre's.
    s << "  vec4 c = texture2D(texture_v1e, textureCoords);\n"
         "  vec3 total = vec3(0.0);\n"
         "  float weights = 0.0;\n"
         "  for (int i = -kSize; i <= kSize; ++i) {\n"
         "    for (int j = -kSize; j <= kSize; ++j) {\n"
         "      vec3 q = texture2D(texture_v1e, (textureCoords * viewSize + vec2(float(i), float(j)) * drawing) / "
         "viewSize).rgb;\n"
         "      float w = normpdf3(q - c.rgb, BSIGMA) * bZ * kernel[kSize + j] * kernel[kSize + i];\n"
         "      weights += w;\n"
         "      total += w * q;\n"
         "    }\n"
         "  }\n"
         "  gl_FragColor = vec4(total / weights, c.a);\n"
         "}\n";
    return s.str();
}

void BilateralBlurEffect::rebuildShader(int n, int sigma) {
    // Told here and not in drawSelf(), so the warning comes once per rebuild and not with each
    // frame; fragmentSource() does the actual limiting.
    if (n > kMaxWindow) {
        WYLogWarn("BilateralBlurEffect: blur size %d is wider than the largest window; drawn at %d", n, kMaxWindow);
    }
    mShader.reset(GLQuad::createShader(EffectQuad::kFlipVertexShader, fragmentSource(n, sigma).c_str()));
    mShaderDirty = false;
}

void BilateralBlurEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0) return;
    // Must come before useProgram(), as a rebuild replaces the shader object.
    if (mShaderDirty || mShader == nullptr) {
        rebuildShader(windowOf(mBlurSize), kSigma);
    }
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    // The result, alpha included, replaces what the target holds instead of being mixed with it.
    Driver::GL()->glDisable(GL_BLEND);
    const Vec2i size = EffectPassSize::of(this);
    mShader->useProgram();
    mShader->setUniform1f("flip", texture.flip ? -1.0f : 1.0f);
    mShader->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    // Bounded while still a float, because converting a value past int range is undefined.
    mShader->setUniform1i("blurSize",
                          static_cast<int>(std::clamp(convertByResolutionRatio(mBlurSize), -kMaxValue, kMaxValue)));
    // The window's texels are pixels of the full-size output: drawn at a fraction of that size,
    // they are read that much nearer, between the reduced input's texels.
    mShader->setUniform1f("drawing", drawingScale());
    // A canvas of 0 x 0 would divide by zero in every sample position.
    mShader->setUniform2f("viewSize", static_cast<float>(std::max(size.x, 1)), static_cast<float>(std::max(size.y, 1)));
    GLQuad::draw(mShader.get(), mVertexBuffer, GL_TRIANGLE_FAN);
}

}  // namespace Orrin::Core
