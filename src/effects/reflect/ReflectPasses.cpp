/*
 * Draws a layer's reflection, then the layer itself, into the target bound on entry. draw() sends
 * the reflection's quad straight to that target or, when it is to be blurred, into the first blur
 * texture, from which blur() brings it back in one or two passes; the layer's quad comes last.
 * Both quads go through setShared() and then drawQuad(), which refills the one vertex buffer each
 * time. The GL objects kept between frames are made when missing, so draw() may follow release().
 */
#include "effects/reflect/ReflectPasses.h"

#include <optional>

#include "effects/EffectBlendState.h"
#include "effects/EffectTargetLoan.h"
#include "effects/reflect/ReflectShaders.h"
#include "foundation/math/Mat4.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

// The blur textures start white and transparent, so that what the blur leaves out reads as nothing.
void clearForBlur() {
    OpenGLSuite* gl = Driver::GL();
    gl->glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace

ReflectPasses::ReflectPasses() : mBlur(ReflectShaders::kBlurFragment) {}

ReflectPasses::~ReflectPasses() { release(); }

void ReflectPasses::release() {
    if (mBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mBuffer);
        mBuffer = 0;
    }
    EffectTargetLoan::releaseTexture(mFirst, mFirstSize);
    EffectTargetLoan::releaseTexture(mSecond, mSecondSize);
    mBlur.release();
    mReflection.reset();
    mSource.reset();
}

void ReflectPasses::drawQuad(GLShader& shader, const std::vector<float>& vertices) {
    OpenGLSuite* gl = Driver::GL();
    gl->glBindBuffer(GL_ARRAY_BUFFER, mBuffer);
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                     GL_DYNAMIC_DRAW);
    GLQuad::draw(&shader, mBuffer, GL_TRIANGLE_FAN);
}

void ReflectPasses::setShared(GLShader& shader, GLTexture input, const Frame& frame, const Vec4& box, float angle) {
    shader.useProgram();
    shader.setUniform1f("flip", input.flip ? -1.0f : 1.0f);
    shader.setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(input.id), 0);
    shader.setUniform4f("box", box);
    Mat4 projection;
    // Puts the box's edges on the target's edges, in the centred, y-up units the vertex shader
    // produces. For a box of (-20, -10, 200, 100) the source pixel (-20, -10) becomes (-100, 50),
    // the projection's top-left corner.
    projection.setOrtho(-box.z / 2.0f, box.z / 2.0f, box.w / 2.0f, -box.w / 2.0f, -1.0f, 100.0f);
    shader.setUniformMatrix4f("projection", projection, 1);
    shader.setUniform1f("ratio", frame.ratio);
    shader.setUniform1f("angle", angle);
    shader.setUniform2f("floor", frame.floor);
    shader.setUniform2f("sourceSize", frame.sourceSize);
}

void ReflectPasses::draw(RenderRoot* root, GLTexture input, const Reflect::AnimationData& values, const Frame& frame,
                         const std::vector<float>& reflection, const std::vector<float>& source) {
    if (source.empty() || input.id == 0) return;
    const EffectBlendState callerBlending;
    OpenGLSuite* gl = Driver::GL();
    if (mBuffer == 0) gl->glGenBuffers(1, &mBuffer);
    if (!mReflection)
        mReflection.reset(GLQuad::createShader(ReflectShaders::kVertex, ReflectShaders::kReflectionFragment));
    if (!mSource) mSource.reset(GLQuad::createShader(ReflectShaders::kVertex, ReflectShaders::kSourceFragment));
    // With blending off the reflection's colour is stored unmultiplied beside its alpha, as the
    // blur needs when it weights each colour by its alpha.
    gl->glDisable(GL_BLEND);
    gl->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    // The reflection goes into the first blur texture when it is blurred, else into the target.
    std::optional<EffectTargetLoan> loan;
    Vec4 reflectionBox = frame.box;
    if (values.blurAmount > 0.01 && values.blurFalloff < 0.99) {
        loan.emplace(root);
        if (loan->valid()) {
            EffectTargetLoan::ensureTexture(mFirst, mFirstSize, frame.regionSize);
            loan->attach(mFirst, frame.regionSize);
            clearForBlur();
            // The texture holds the region and not the box, so the quad has to be placed against
            // the region for the blur to find its pixels.
            reflectionBox = regionBox(frame);
        } else {
            loan.reset();
        }
    }

    setShared(*mReflection, input, frame, reflectionBox, values.angle);
    mReflection->setUniform4f("tintColor", values.tint);
    mReflection->setUniform1f("opacity", values.alpha / 100.0f);
    // With a depth of 200 and a distance of 50 the reflection ends 100 pixels from the floor.
    // Falloff 0.5 fades evenly over them, 0.75 keeps full strength for the first 50 and fades over
    // the rest, 0.25 fades out within the first 50.
    mReflection->setUniform1f("distance", values.distance / 100.0f);
    mReflection->setUniform1f("max_dist", frame.depth);
    mReflection->setUniform1f("falloff", values.falloff);
    drawQuad(*mReflection, reflection);

    if (loan) blur(*loan, values, frame);

    if (values.blendStyle != Reflect::BlendNone) {
        setShared(*mSource, input, frame, frame.box, values.angle);
        mSource->setUniform1i("full", values.blendStyle == Reflect::BlendWhole ? 1 : 0);
        // Drawn whole, the layer covers the reflection by its alpha, and the alphas combine: 0.5
        // over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75. Drawn cut, the shader discards what lies beyond
        // the floor, so the reflection stays there.
        if (values.blendStyle == Reflect::BlendWhole) {
            gl->glEnable(GL_BLEND);
            gl->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        }
        drawQuad(*mSource, source);
    }
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void ReflectPasses::blur(EffectTargetLoan& loan, const Reflect::AnimationData& values, const Frame& frame) {
    // The target is cleared now even when two-sided, since the later restore is followed directly
    // by the last pass. That pass discards pixels on the layer's side of the floor, which keep
    // this clear.
    loan.restore(frame.target);
    clearForBlur();
    // Two-sided, the first pass blurs the region into the second texture (the second pass reads
    // along the floor, as far as the first read along its normal) and the second the box.
    const bool twoSided = values.blurType == Reflect::BlurTwoSided;
    const Vec4 region = regionBox(frame);
    if (twoSided) {
        EffectTargetLoan::ensureTexture(mSecond, mSecondSize, frame.regionSize);
        loan.attach(mSecond, frame.regionSize);
        clearForBlur();
    }
    const auto pass = [&](uint32_t texture, int style, const Vec4& box) {
        GLShader* shader = mBlur.begin(GLTexture(texture, false));
        shader->setUniform4f("box", box);
        shader->setUniform4f("region", region);
        shader->setUniform2f("regionScale", static_cast<float>(1.0 / double(region.z)),
                             static_cast<float>(1.0 / double(region.w)));
        shader->setUniform1f("max_dist", frame.depth);
        shader->setUniform1f("angle", values.angle);
        shader->setUniform2f("floor_pos", frame.floor);
        // An amount of 20 becomes 0.6. With falloff 0.5, no offset and a depth of 200, a pixel 100
        // from the floor gets 0.6 * 2.5 * 0.5 = 0.75 of the depth: 150 pixels, read in 40 steps of
        // 3.75.
        shader->setUniform1f("amount", values.blurAmount / 100.0f * 3.0f);
        shader->setUniform1f("offset", values.blurOffset / 100.0f);
        shader->setUniform1f("falloff", values.blurFalloff);
        shader->setUniform1i("style", style);
        mBlur.draw();
    };
    pass(mFirst, 1, twoSided ? region : frame.box);
    if (twoSided) {
        loan.restore(frame.target);
        pass(mSecond, 2, frame.box);
    }
}

Vec4 ReflectPasses::regionBox(const Frame& frame) {
    return Vec4(frame.box.x + static_cast<float>(frame.regionCorner.x),
                frame.box.y + static_cast<float>(frame.regionCorner.y), static_cast<float>(frame.regionSize.x),
                static_cast<float>(frame.regionSize.y));
}

}  // namespace Orrin::Core
