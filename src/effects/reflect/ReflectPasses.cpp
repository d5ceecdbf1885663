#include "effects/reflect/ReflectPasses.h"

#include <optional>

#include "effects/EffectBlendState.h"
#include "effects/EffectTargetLoan.h"
#include "effects/reflect/ReflectShaders.h"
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
    mProjectionSize.setZero();
}

void ReflectPasses::drawQuad(GLShader& shader, const std::vector<float>& vertices) {
    OpenGLSuite* gl = Driver::GL();
    gl->glBindBuffer(GL_ARRAY_BUFFER, mBuffer);
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                     GL_DYNAMIC_DRAW);
    GLQuad::draw(&shader, mBuffer, GL_TRIANGLE_FAN);
}

void ReflectPasses::setShared(GLShader& shader, GLTexture input, const Frame& frame, float angle) {
    shader.useProgram();
    shader.setUniform1f("flip", input.flip ? -1.0f : 1.0f);
    shader.setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(input.id), 0);
    shader.setUniform4f("box", frame.box);
    shader.setUniformMatrix4f("projection", mProjection, 1);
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
    if (frame.target != mProjectionSize) {
        const float w = static_cast<float>(frame.target.x), h = static_cast<float>(frame.target.y);
        mProjection.setOrtho(-w / 2.0f, w / 2.0f, h / 2.0f, -h / 2.0f, -1.0f, 100.0f);
        mProjectionSize = frame.target;
    }
    gl->glDisable(GL_BLEND);
    gl->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    // The reflection goes into the first blur texture when it is blurred, else into the target.
    std::optional<EffectTargetLoan> loan;
    if (values.blurAmount > 0.01 && values.blurFalloff < 0.99) {
        loan.emplace(root);
        if (loan->valid()) {
            EffectTargetLoan::ensureTexture(mFirst, mFirstSize, frame.target);
            loan->attach(mFirst, frame.target);
            clearForBlur();
        } else {
            loan.reset();
        }
    }

    setShared(*mReflection, input, frame, values.angle);
    mReflection->setUniform4f("tintColor", values.tint);
    mReflection->setUniform1f("opacity", values.alpha / 100.0f);
    mReflection->setUniform1f("distance", values.distance / 100.0f);
    mReflection->setUniform1f("max_dist", frame.depth);
    mReflection->setUniform1f("falloff", values.falloff);
    drawQuad(*mReflection, reflection);

    if (loan) blur(*loan, values, frame);

    if (values.blendStyle != Reflect::BlendNone) {
        setShared(*mSource, input, frame, values.angle);
        mSource->setUniform1i("full", values.blendStyle == Reflect::BlendWhole ? 1 : 0);
        if (values.blendStyle == Reflect::BlendWhole) {
            gl->glEnable(GL_BLEND);
            gl->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        }
        drawQuad(*mSource, source);
    }
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void ReflectPasses::blur(EffectTargetLoan& loan, const Reflect::AnimationData& values, const Frame& frame) {
    loan.restore(frame.target);
    clearForBlur();
    const bool twoSided = values.blurType == Reflect::BlurTwoSided;
    if (twoSided) {
        EffectTargetLoan::ensureTexture(mSecond, mSecondSize, frame.target);
        loan.attach(mSecond, frame.target);
        clearForBlur();
    }
    const Vec2 floorInBox(static_cast<float>(double(frame.floor.x) - frame.box.x - frame.box.z * 0.5),
                          static_cast<float>(frame.box.w * 0.5 - (double(frame.floor.y) - frame.box.y)));
    const auto pass = [&](uint32_t texture, int style) {
        GLShader* shader = mBlur.begin(GLTexture(texture, false));
        shader->setUniform2f("viewSize", frame.box.z, frame.box.w);
        shader->setUniform1f("max_dist", frame.depth);
        shader->setUniform1f("angle", values.angle);
        shader->setUniform2f("floor_pos", floorInBox);
        shader->setUniform1f("amount", values.blurAmount / 100.0f * 3.0f);
        shader->setUniform1f("offset", values.blurOffset / 100.0f);
        shader->setUniform1f("falloff", values.blurFalloff);
        shader->setUniform1i("style", style);
        mBlur.draw();
    };
    pass(mFirst, 1);
    if (twoSided) {
        loan.restore(frame.target);
        pass(mSecond, 2);
    }
}

}  // namespace Orrin::Core
