/*
 * Blurs a texture in two draws with one program: first along y into the temporary texture, then
 * along x into the target. The step count is baked into the shader text, so changing it marks the
 * shader for rebuilding, while the step is a uniform and needs no rebuild. The temporary texture
 * is either owned, and then sized and released here, or lent, and then only used. drawSelf settles
 * what getOutputTexture returns, so ask for the output after the draw.
 */
#include "face/FastBlurLowQuality.h"

#include <algorithm>
#include <cmath>

#include "comp/RenderLayer.h"
#include "effects/EffectPassSize.h"
#include "effects/EffectTargetLoan.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

FastBlurLowQuality::FastBlurLowQuality(RenderLayer* layer) : BeautyFilterPass(layer) {}

FastBlurLowQuality::FastBlurLowQuality(RenderRoot* manager, bool useNewDestination)
    : BeautyFilterPass(manager, useNewDestination) {}

// The temporary texture is left out because two owners would release the same id.
FastBlurLowQuality::FastBlurLowQuality(const FastBlurLowQuality& other)
    : BeautyFilterPass(other), mBlurStep(other.mBlurStep), mBlurStepCount(other.mBlurStepCount) {}

FastBlurLowQuality::~FastBlurLowQuality() { releaseTempTexture(); }

void FastBlurLowQuality::loadFromJson(const rapidjson::Value&, Config*) {}

// mOutput is filled only when the input was handed on; otherwise its id is 0 and the base names
// the result.
GLTexture FastBlurLowQuality::getOutputTexture() {
    return mOutput.id != 0 ? mOutput : BeautyFilterPass::getOutputTexture();
}

void FastBlurLowQuality::setBlurStep(unsigned int step) { mBlurStep = step; }

void FastBlurLowQuality::setBlurStepCount(unsigned int count) {
    count = std::min(count, kMaxStepCount);
    if (count == mBlurStepCount) return;
    mBlurStepCount = count;
    mShaderDirty = true;
}

// The count must be set first, as the step is derived from it: size 9 with count 2 gives
// round(4.5) = 5, and size 1 with count 7 gives 0, raised to 1. A count of 0 stays until
// setBlurStepCount changes it.
void FastBlurLowQuality::setBlurSize(unsigned int size) {
    if (size == 0 || mBlurStepCount == 0) {
        setBlurStepCount(0);
        return;
    }
    const double step = std::round(static_cast<double>(size) / mBlurStepCount);
    setBlurStep(static_cast<unsigned int>(std::max(1.0, step)));
}

void FastBlurLowQuality::releaseTempTexture() {
    if (mTempOwned) {
        EffectTargetLoan::releaseTexture(mTempTexture, mTempSize);
    }
    mTempTexture = 0;
    mTempSize.setZero();
}

void FastBlurLowQuality::setTempTexture(uint32_t texture, bool owned) {
    // Without this return, setting the same owned texture again would release it and keep the dead
    // id.
    if (texture == mTempTexture && owned == mTempOwned) return;
    releaseTempTexture();
    mTempTexture = texture;
    mTempOwned = owned;
}

void FastBlurLowQuality::unprepare() {
    releaseTempTexture();
    // Once a lent texture is forgotten, the next draw makes its own unless the owner lends one
    // again.
    mTempOwned = true;
    mShaderDirty = true;
    BeautyFilterPass::unprepare();
}

Vec2i FastBlurLowQuality::workingSize() {
    // A tool's size is set by its owner in output pixels already.
    Vec2i size = isIndependent() ? Vec2i(width(false), height(false)) : EffectPassSize::of(this);
    // Only 0 in both directions falls back to the parent; a single zero side stays and makes
    // drawSelf return.
    if (size.x == 0 && size.y == 0 && parent() != nullptr) size.set(parent()->width(true), parent()->height(true));
    return size;
}

// Tap pair i shares one vec4, the minus side in xy and the plus side in zw. count must be at least
// 1, as GLSL has no arrays of length 0; drawSelf returns before that case.
std::string FastBlurLowQuality::vertexSource(unsigned int count) {
    const std::string n = std::to_string(count);
    return "attribute vec2 position;\n"
           "attribute vec2 inCoords;\n"
           "uniform highp float texelWidthOffset;\n"
           "uniform highp float texelHeightOffset;\n"
           "uniform lowp float flip;\n"
           "uniform vec4 coordinateMap;\n"
           "varying vec2 textureCoordinate;\n"
           "varying vec4 blurShiftCoordinates[" +
           n +
           "];\n"
           "void main() {\n"
           "  gl_Position = vec4(position, 0.0, 1.0);\n"
           "  vec2 at = inCoords * coordinateMap.xy + coordinateMap.zw;\n"
           "  textureCoordinate = vec2(at.x, at.y * sign(flip) + step(flip, 0.0));\n"
           "  vec2 offset = vec2(texelWidthOffset, texelHeightOffset) * coordinateMap.xy;\n"
           "  for (int i = 0; i < " +
           n +
           "; ++i) {\n"
           "    float d = float(i + 1);\n"
           "    blurShiftCoordinates[i] = vec4(textureCoordinate - d * offset, textureCoordinate + d * offset);\n"
           "  }\n"
           "}\n";
}

// The varying array needs the same count as in vertexSource, or the program does not link. For
// count 2 the divisor is written 5.0, because GLSL ES 1.00 does not convert integers to floats.
std::string FastBlurLowQuality::fragmentSource(unsigned int count) {
    const std::string n = std::to_string(count);
    return "uniform sampler2D inputTexture;\n"
           "varying vec2 textureCoordinate;\n"
           "varying vec4 blurShiftCoordinates[" +
           n +
           "];\n"
           "void main() {\n"
           "  vec4 centre = texture2D(inputTexture, textureCoordinate);\n"
           "  vec3 sum = centre.rgb;\n"
           "  for (int i = 0; i < " +
           n +
           "; ++i) {\n"
           "    sum += texture2D(inputTexture, blurShiftCoordinates[i].xy).rgb;\n"
           "    sum += texture2D(inputTexture, blurShiftCoordinates[i].zw).rgb;\n"
           "  }\n"
           "  gl_FragColor = vec4(sum / " +
           std::to_string(2 * count + 1) +
           ".0, centre.a);\n"
           "}\n";
}

void FastBlurLowQuality::drawSelf(GLTexture texture, const TimeUnit&) {
    mOutput = GLTexture();
    if (mBlurStepCount == 0 || mBlurStep == 0) {
        mOutput = texture;
        return;
    }
    const Vec2i size = workingSize();
    if (size.x <= 0 || size.y <= 0) return;
    if (mTempTexture == 0) mTempOwned = true;
    // An own temporary texture follows the working size; a lent one is its owner's business.
    if (mTempOwned) EffectTargetLoan::ensureTexture(mTempTexture, mTempSize, size);
    EffectTargetLoan loan(manager());
    if (!loan.valid()) return;
    // Dropping the old program here leaves shader() null below, which is what gets the new texts
    // generated.
    if (mShaderDirty) {
        dropShader();
        mShaderDirty = false;
    }
    // The texts are only needed when the shader is to be made.
    std::string vertex;
    std::string fragment;
    if (shader() == nullptr) {
        vertex = vertexSource(mBlurStepCount);
        fragment = fragmentSource(mBlurStepCount);
    }

    loan.attach(mTempTexture, size);
    GLShader* shader = useShader(vertex.c_str(), fragment.c_str());
    shader->setUniform1f("texelWidthOffset", 0.0f);
    shader->setUniform1f("texelHeightOffset", static_cast<float>(mBlurStep) / static_cast<float>(size.y));
    shader->setUniform1f("flip", flipSign(texture));
    shader->setUniformTexture("inputTexture", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    // Only this pass reads the input, whose grid may be another; the next reads the temporary
    // texture, drawn on its own grid.
    setMapUniform(shader);
    drawQuad();

    // The temporary texture has to be detached before it is read, since GL leaves sampling the
    // texture being drawn to undefined.
    loan.restore(size);
    OpenGLSuite* gl = Driver::GL();
    gl->glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    shader = useShader(vertex.c_str(), fragment.c_str());
    shader->setUniform1f("texelWidthOffset", static_cast<float>(mBlurStep) / static_cast<float>(size.x));
    shader->setUniform1f("texelHeightOffset", 0.0f);
    shader->setUniform1f("flip", 1.0f);
    shader->setUniformTexture("inputTexture", GL_TEXTURE_2D, static_cast<int>(mTempTexture), 0);
    // The program still holds the first pass's map, so the identity has to be set explicitly.
    shader->setUniform4f("coordinateMap", 1.0f, 1.0f, 0.0f, 0.0f);
    drawQuad();
}

}  // namespace Orrin::Core
