#include "effects/blur/GaussianBlurEffect.h"

#include <rapidjson/document.h>

#include "comp/EffectParamTable.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderRoot.h"
#include "effects/EffectDataRecords.h"
#include "effects/EffectPassSize.h"
#include "effects/EffectQuad.h"
#include "effects/blur/GaussianBlurShader.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLQuad.h"
#include "gl/GLRenderDestination.h"
#include "gl/GLShader.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

namespace {

// Every blur name of the authoring tools draws this one Gaussian.
const EffectRegistration<GaussianBlurEffect> kGaussianBlur("WY_Gaussian_Blur");
const EffectRegistration<GaussianBlurEffect> kFastBlur("ADBE Fast Blur");
const EffectRegistration<GaussianBlurEffect> kBoxBlur("ADBE Box Blur2");
const EffectRegistration<GaussianBlurEffect> kAEGaussianBlur("ADBE Gaussian Blur 2");
const EffectRegistration<GaussianBlurEffect> kAEGaussianBlurOld("ADBE Gaussian Blur");

// Blur sizes are whole template pixels inside the blur's range, whatever the template says.
constexpr float kMaxPixels = GaussianBlurShader::kMaxBlurPixels;

}  // namespace

GaussianBlurEffect::GaussianBlurEffect(RenderLayer* layer) : RenderEffect(layer) {}

GaussianBlurEffect::GaussianBlurEffect(RenderRoot* manager, bool useNewDestination)
    : RenderEffect(manager, useNewDestination) {}

GaussianBlurEffect::GaussianBlurEffect(const GaussianBlurEffect& other)
    : RenderEffect(other),
      blurValues_(other.blurValues_),
      color_(other.color_),
      sampleRadius_(other.sampleRadius_),
      sigma_(other.sigma_),
      sizeApplied_(other.sizeApplied_) {}

GaussianBlurEffect::~GaussianBlurEffect() {
    delete shader_;
    GLQuad::deleteBuffer(vertexBuffer_);
    deleteTempTexture();
    delete scratch_;
}

void GaussianBlurEffect::deleteTempTexture() {
    if (tempTexture_ != 0 && ownsTempTexture_) Driver::GL()->glDeleteTextures(1, &tempTexture_);
    tempTexture_ = 0;
    ownsTempTexture_ = false;
}

void GaussianBlurEffect::unprepare() {
    delete shader_;
    shader_ = nullptr;
    shaderDirty_ = true;
    deleteTempTexture();
    delete scratch_;
    scratch_ = nullptr;
    RenderEffect::unprepare();
}

void GaussianBlurEffect::loadFromJson(const rapidjson::Value& value, Config* config) {
    rapidjson::Document doc;
    const rapidjson::Value* data = EffectDataRecords::resolve(value, config, doc, "GaussianBlurEffect");
    if (data == nullptr) return;
    float pixels = 0.0f;
    if (EffectParamTable::boundedNumber(*data, -kMaxPixels, kMaxPixels, true, pixels)) {
        blurValues_.push_back(pixels);
        return;
    }
    // Only a data file holds a list; a refused list keeps the frames of the others in step.
    if (data == &doc) EffectParamTable::boundedNumbers(doc, -kMaxPixels, kMaxPixels, true, blurValues_, "GaussianBlurEffect");
}

bool GaussianBlurEffect::hasAnimation() {
    return blurValues_.size() > 1;
}

void GaussianBlurEffect::addAnimation(float value) {
    blurValues_.push_back(value);
}

void GaussianBlurEffect::prepareForFrame(const TimeUnit& time) {
    RenderEffect::prepareForFrame(time);
    if (blurValues_.empty()) return;
    const int64_t frame = time.frame(false);
    const size_t index =
        frame >= 0 && frame < static_cast<int64_t>(blurValues_.size()) ? static_cast<size_t>(frame) : blurValues_.size() - 1;
    setBlurScale(blurValues_[index]);
}

void GaussianBlurEffect::setBlurScale(float pixels) {
    const float scaled = convertByResolutionRatio(pixels);
    // The defaults (sigma 2, radius 4) are not a size of the rule: the first size always applies,
    // so that a blur of 2 draws the same kernel whatever came before.
    if (sizeApplied_ && GaussianBlurShader::roundedSize(scaled) == sigma_) return;
    GaussianBlurShader::calculateSampleRadiusAndSigmaFromPixel(scaled, sampleRadius_, sigma_);
    sizeApplied_ = true;
    shaderDirty_ = true;
}

void GaussianBlurEffect::setColor(const Color& color) {
    if (color == color_) return;
    color_ = color;
    shaderDirty_ = true;
}

void GaussianBlurEffect::setTempTex(uint32_t texture, bool own) {
    deleteTempTexture();
    tempTexture_ = texture;
    ownsTempTexture_ = own;
    tempTextureSize_.setZero();
}

void GaussianBlurEffect::buildShader() {
    delete shader_;
    GaussianBlurShader::Options options;
    options.colored = !color_.isNil();
    shader_ = GLQuad::createShader(GaussianBlurShader::getVertexFunction(sampleRadius_, sigma_, options).c_str(),
                                   GaussianBlurShader::getFragmentFunction(sampleRadius_, sigma_, options).c_str());
    shaderDirty_ = false;
}

void GaussianBlurEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    drawPasses(texture, EffectPassSize::of(this));
}

void GaussianBlurEffect::blurTexture(GLTexture input, int width, int height, GLRenderDestination* target) {
    GLFrameBufferManager* frameBuffers = manager() != nullptr ? manager()->frameBufferManager() : nullptr;
    if (frameBuffers == nullptr || target == nullptr) return;
    frameBuffers->pushDestination(target);
    drawPasses(input, Vec2i(width, height));
    frameBuffers->popDestination(false);
}

void GaussianBlurEffect::drawPass(GLTexture input, const Vec2i& size, float offsetX, float offsetY, float flip) {
    shader_->useProgram();
    shader_->setUniform2f("viewSize", static_cast<float>(size.x), static_cast<float>(size.y));
    shader_->setUniform2f("texelOffset", offsetX, offsetY);
    if (!color_.isNil()) shader_->setUniform4f("color", color_);
    shader_->setUniform1f("flip", flip);
    shader_->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(input.id), 0);
    GLQuad::draw(shader_, vertexBuffer_, GL_TRIANGLE_FAN);
}

void GaussianBlurEffect::drawPasses(GLTexture input, const Vec2i& size) {
    if (input.id == 0) return;
    OpenGLSuite* gl = Driver::GL();
    if (vertexBuffer_ == 0) vertexBuffer_ = GLQuad::createBuffer(EffectQuad::kVertices);
    if (shaderDirty_ || shader_ == nullptr) buildShader();
    gl->glDisable(GL_BLEND);
    const float flip = input.flip ? -1.0f : 1.0f;
    if (sampleRadius_ < 1) {
        drawPass(input, size, 0.0f, 0.0f, flip);
        return;
    }
    if (size.x <= 0 || size.y <= 0) return;
    if (tempTexture_ == 0 || (ownsTempTexture_ && tempTextureSize_ != size)) {
        deleteTempTexture();
        tempTexture_ = CreateTexture(size.x, size.y, true, nullptr);
        ownsTempTexture_ = true;
        tempTextureSize_ = size;
    }
    GLFrameBufferManager* frameBuffers = manager() != nullptr ? manager()->frameBufferManager() : nullptr;
    GLRenderDestination* destination = frameBuffers != nullptr ? frameBuffers->currentDestination() : nullptr;
    GLint bound = 0;
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    if (destination != nullptr && !destination->isExternal() && destination->texture() != 0 &&
        static_cast<uint32_t>(bound) == destination->framebuffer()) {
        // The current target lends its framebuffer: its texture is swapped for the temporary one
        // for the first pass and comes back with its former ownership.
        const bool owned = destination->ownTexture();
        const uint32_t own = destination->peelTexture().id;
        destination->setTexture(tempTexture_, false, true);
        drawPass(input, size, 0.0f, 1.0f, flip);
        destination->setTexture(own, owned, true);
    } else {
        // A caller's framebuffer (or none on the stack): the first pass goes through a scratch
        // framebuffer, and the binding and viewport drawn into come back afterwards.
        GLint viewport[4] = {0, 0, 0, 0};
        gl->glGetIntegerv(GL_VIEWPORT, viewport);
        if (scratch_ == nullptr || scratch_->width() != size.x || scratch_->height() != size.y) {
            delete scratch_;
            scratch_ = new GLRenderDestination(size.x, size.y, static_cast<int>(tempTexture_), false, -1);
        }
        scratch_->setTexture(tempTexture_, false, false);
        scratch_->bindDestination();
        drawPass(input, size, 0.0f, 1.0f, flip);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
        gl->glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    }
    gl->glClear(GL_COLOR_BUFFER_BIT);
    drawPass(GLTexture(tempTexture_, false), size, 1.0f, 0.0f, 1.0f);
}

}  // namespace Orrin::Core
