/*
 * Runs a colour key as up to three passes: key, erosion, feather. The key pass draws straight to
 * the current destination when no edge work is asked for; otherwise it fills a target that the
 * next pass reads, and the last pass writes to the destination. Key colours are converted to
 * chroma on the CPU with the same matrix the shader applies to pixels, so the two can be compared.
 * The reach functions must follow the same thresholds and kernel sizes as draw.
 */
#include "effects/key/ColorKeyPasses.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "comp/RenderEffect.h"
#include "comp/RenderLayer.h"
#include "effects/EffectPassSize.h"
#include "effects/EffectQuad.h"
#include "effects/blur/GaussianBlurShader.h"
#include "effects/key/ColorKeyBlurRender.h"
#include "effects/key/ColorKeyEdgeRender.h"
#include "foundation/math/Mat4.h"
#include "foundation/math/Vec4.h"
#include "gl/Driver.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLQuad.h"
#include "gl/GLRenderDestination.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

// Studio-range BT.709 from (r, g, b, 1), rows Y, Cb, Cr and the fourth.
constexpr float kYuvRows[16] = {
    0.182586f,  0.614231f,  0.062007f,  0.062745f,  //
    -0.100644f, -0.338572f, 0.439216f,  0.501961f,  //
    0.439216f,  -0.398942f, -0.040274f, 0.501961f,  //
    0.0f,       0.0f,       0.0f,       1.0f,       //
};

// A function-local static is initialised once even when several threads arrive together, which
// lets chromaOf run on any thread.
const Mat4& yuvMatrix() {
    static const Mat4 matrix(kYuvRows, false);
    return matrix;
}

}  // namespace

const char* const ColorKeyPasses::kVertexShader = EffectQuad::kFlipVertexShader;

namespace {

// The same sixteen numbers in the same order: a row vector times this matrix gives the rows.
const char* const kKeyHead = R"(varying highp vec2 textureCoords;
uniform sampler2D texture_v1e;
uniform vec2 pixel_size;
uniform float similarity;
uniform float smoothness;
uniform float spill;
const mat4 yuv_mat = mat4(0.182586, 0.614231, 0.062007, 0.062745,
                          -0.100644, -0.338572, 0.439216, 0.501961,
                          0.439216, -0.398942, -0.040274, 0.501961,
                          0.0, 0.0, 0.0, 1.0);
vec2 chromaOf(vec3 rgb) {
  return (vec4(rgb, 1.0) * yuv_mat).yz;
}
)";

// Alpha and colour both recover with distance beyond similarity. With 0.15, 0.07 and 0.3, a
// distance of 0.185 gives base 0.035: alpha is scaled by 0.5^1.5, about 0.35, while only about 4%
// of the colour is kept and the rest is grey, which hides key spill. At or under 0.15 the pixel is
// fully clear.
const char* const kKeyTail = R"(vec4 ProcessChromaKey(vec4 rgba, float distance) {
  float base = distance - similarity;
  float alphaFactor = pow(clamp(base / smoothness, 0.0, 1.0), 1.5);
  float spillFactor = pow(clamp(base / spill, 0.0, 1.0), 1.5);
  rgba.a *= alphaFactor;
  float grey = clamp(dot(rgba.rgb, vec3(0.2126, 0.7152, 0.0722)), 0.0, 1.0);
  rgba.rgb = vec3(grey) * (1.0 - spillFactor) + rgba.rgb * spillFactor;
  return rgba;
}
void main() {
  vec4 rgba = texture2D(texture_v1e, textureCoords);
  gl_FragColor = ProcessChromaKey(rgba, keyDistance(textureCoords));
}
)";

}  // namespace

ColorKeyPasses::~ColorKeyPasses() {
    delete mKeyTarget;
    delete mEdgeTarget;
    delete mEdgeRender;
    delete mBlurRender;
    GLQuad::deleteBuffer(mVertexBuffer);
}

// Pure green (0, 1, 0) gives Cb = 0.501961 - 0.338572 = 0.163389 and Cr = 0.501961 - 0.398942 =
// 0.103019.
Vec2 ColorKeyPasses::chromaOf(const Color& color) {
    const Vec4 yuv = yuvMatrix().mult(Vec4(color.r, color.g, color.b, 1.0f));
    return Vec2(yuv.y, yuv.z);
}

// The order matters, since GLSL needs functions declared before use: the effect's text calls
// chromaOf from the head, and the tail calls its keyDistance.
GLShader* ColorKeyPasses::createKeyShader(const std::string& distanceDeclarations) {
    const std::string fragment = std::string(kKeyHead) + distanceDeclarations + kKeyTail;
    return GLQuad::createShader(kVertexShader, fragment.c_str());
}

// The passes read one after another, so their reaches add up. Box 0 with a thin width of 2.5 and
// no feather gives ceil(2.5) + 1 = 4.
int ColorKeyPasses::reach(int box, float thinWidth, float featherSize) {
    if (!std::isfinite(thinWidth) || !std::isfinite(featherSize)) return -1;
    int64_t pixels = box;
    // Capped before the cast, because converting a float too large for the integer type is
    // undefined.
    if (thinWidth >= kMinThinWidth) pixels += static_cast<int64_t>(std::ceil(std::min(thinWidth, 1048576.0f))) + 1;
    if (featherSize > 0.0f) {
        // The feather's kernel as ColorKeyBlurRender sizes it.
        int64_t radius = 0;
        float sigma = 0.0f;
        GaussianBlurShader::calculateSampleRadiusAndSigmaFromPixel(std::max(featherSize, 1.0f), radius, sigma);
        pixels += radius + 1;
    }
    return static_cast<int>(std::min<int64_t>(pixels, 1 << 21));
}

// A NaN fails both comparisons and goes on to reach, which also answers -1.
int ColorKeyPasses::singlePassReach(int box, float thinWidth, float featherSize) {
    return thinWidth >= kMinThinWidth || featherSize > 0.0f ? -1 : reach(box, thinWidth, featherSize);
}

float ColorKeyPasses::clampLevel(float value) { return std::clamp(value, 1.0f, 1000.0f); }

float ColorKeyPasses::clampEdge(float value) { return std::clamp(value, 0.0f, 10.0f); }

// An effect without a parent layer has no stack to push on, so it gets the key pass alone.
void ColorKeyPasses::draw(GLShader* keyShader, const Values& values, GLTexture input, RenderEffect* effect) {
    RenderLayer* parent = effect->parent();
    draw(keyShader, values, input, EffectPassSize::of(effect),
         parent != nullptr ? parent->frameBufferManager() : nullptr);
}

// The blur renderer itself survives with its radius and sigma, so setBlurScale may still skip an
// unchanged size afterwards.
void ColorKeyPasses::unprepare() {
    delete mKeyTarget;
    mKeyTarget = nullptr;
    delete mEdgeTarget;
    mEdgeTarget = nullptr;
    if (mBlurRender != nullptr) mBlurRender->unprepare();
    GLQuad::deleteBuffer(mVertexBuffer);
}

void ColorKeyPasses::draw(GLShader* keyShader, const Values& values, GLTexture input, const Vec2i& size,
                          GLFrameBufferManager* frameBuffers) {
    if (input.id == 0 || keyShader == nullptr) return;
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    Driver::GL()->glDisable(GL_BLEND);
    auto fits = [&size](GLRenderDestination* target) {
        return target == nullptr || (target->width() == size.x && target->height() == size.y);
    };
    // Targets of another size go first, so that keep below finds null and makes new ones at the
    // current size.
    if (!fits(mKeyTarget)) {
        delete mKeyTarget;
        mKeyTarget = nullptr;
    }
    if (!fits(mEdgeTarget)) {
        delete mEdgeTarget;
        mEdgeTarget = nullptr;
    }
    const bool thin = values.thinWidth >= kMinThinWidth;
    const bool feather = values.featherSize > 0.0f;
    // Without a stack to push on, the key pass alone draws into whatever is bound.
    const bool staged = (thin || feather) && frameBuffers != nullptr;
    // Creates a missing target or frees one no longer needed. Afterwards mKeyTarget is non-null
    // exactly when staged is true, which the tests below rely on.
    auto keep = [&size](GLRenderDestination*& target, bool needed) {
        if (needed && target == nullptr) target = new GLRenderDestination(size.x, size.y, -1, true, -1);
        if (!needed) {
            delete target;
            target = nullptr;
        }
    };
    keep(mKeyTarget, staged);
    keep(mEdgeTarget, staged && thin && feather);

    if (mKeyTarget != nullptr) frameBuffers->pushDestination(mKeyTarget);
    keyShader->useProgram();
    keyShader->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(input.id), 0);
    // Only this pass handles the input's flip; the erosion sets its own to 1.
    keyShader->setUniform1f("flip", input.flip ? -1.0f : 1.0f);
    keyShader->setUniform2fv("chroma_key", values.chromaKeys, values.keyCount);
    // One step of the key distance in texture coordinates: a boxScale of 2 on a width of 1000
    // gives 0.002, two pixels.
    keyShader->setUniform2f("pixel_size", size.x > 0 ? values.boxScale / static_cast<float>(size.x) : 0.0f,
                            size.y > 0 ? values.boxScale / static_cast<float>(size.y) : 0.0f);
    keyShader->setUniform1f("similarity", values.similarity / 1000.0f);
    // Thousandths become shader units, 70 to 0.07; a smoothness of 0 is raised to 0.001 to keep
    // the division defined.
    keyShader->setUniform1f("smoothness", std::max(values.smoothness, kMinDivisor) / 1000.0f);
    keyShader->setUniform1f("spill", std::max(values.spill, kMinDivisor) / 1000.0f);
    GLQuad::draw(keyShader, mVertexBuffer, GL_TRIANGLE_FAN);
    if (mKeyTarget == nullptr) return;
    frameBuffers->popDestination(false);

    const GLTexture keyed = mKeyTarget->grabTextureForRead(false);
    if (thin && mEdgeRender == nullptr) mEdgeRender = new ColorKeyEdgeRender();
    if (feather && mBlurRender == nullptr) mBlurRender = new ColorKeyBlurRender();
    // With the key target popped, a null target sends the erosion to the caller's destination.
    if (thin && !feather) {
        mEdgeRender->draw(mVertexBuffer, size, values.thinWidth, keyed, nullptr, frameBuffers);
    } else if (thin) {
        // The feather samples the eroded matte while writing to the destination, so the erosion
        // needs a target of its own.
        mEdgeRender->draw(mVertexBuffer, size, values.thinWidth, keyed, mEdgeTarget, frameBuffers);
        mBlurRender->setBlurScale(std::max(values.featherSize, 1.0f));
        mBlurRender->draw(mVertexBuffer, size, mEdgeTarget->grabTextureForRead(false), frameBuffers);
    } else {
        // Feathers under one pixel blur as one pixel, the same floor reach uses.
        mBlurRender->setBlurScale(std::max(values.featherSize, 1.0f));
        mBlurRender->draw(mVertexBuffer, size, keyed, frameBuffers);
    }
}

}  // namespace Orrin::Core
