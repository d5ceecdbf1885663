#include "gl/RenderPass.h"

#include "foundation/CoreLog.h"
#include "gl/Driver.h"
#include "gl/GLFrameBufferManager.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

RenderPass::RenderPass(PassOwner* parent, bool useNewDestination, int width, int height)
    : width_(width), height_(height), parent_(parent), useNewDestination_(useNewDestination) {}

RenderPass::RenderPass(const RenderPass& other)
    : GLBase(other),
      width_(other.width_),
      height_(other.height_),
      parent_(other.parent_),
      useNewDestination_(other.useNewDestination_) {}

RenderPass::~RenderPass() {
    delete destination_;
}

void RenderPass::drawSelf(GLTexture, const TimeUnit&) {}

void RenderPass::setParent(PassOwner* parent) {
    parent_ = parent;
}

GLRenderDestination* RenderPass::getDestination() {
    return destination_;
}

void RenderPass::setDestination(GLRenderDestination* destination) {
    if (destination != destination_) {
        delete destination_;
        destination_ = destination;
    }
}

void RenderPass::contentLoaded() {}

void RenderPass::unprepare() {
    delete destination_;
    destination_ = nullptr;
}

void RenderPass::prepareForFrame(const TimeUnit&) {}

void RenderPass::loadFromJson(const rapidjson::Value&, Config*) {}

int RenderPass::resolveSize(int fixed, bool scaled, bool horizontal) const {
    if (parent_ == nullptr) {
        return fixed;
    }
    if (fixed == 0) {
        return horizontal ? parent_->width(scaled) : parent_->height(scaled);
    }
    if (scaled) {
        if (const RenderSettings* settings = parent_->renderSettings()) {
            return settings->convertByResolutionRatio(fixed);
        }
    }
    return fixed;
}

int RenderPass::width(bool scaled) const {
    return resolveSize(width_, scaled, true);
}

int RenderPass::height(bool scaled) const {
    return resolveSize(height_, scaled, false);
}

GLTexture RenderPass::getOutputTexture() {
    if (useNewDestination_) {
        return destination_ != nullptr ? destination_->grabTextureForRead(false) : GLTexture();
    }
    return source_;
}

GLTexture RenderPass::getSourceTexture() {
    return source_;
}

void RenderPass::draw(GLTexture texture, const TimeUnit& time) {
    prepareForFrame(time);
    source_ = texture;
    // A pass without a frame-buffer manager to push on draws into whatever is bound.
    GLFrameBufferManager* frameBuffers =
        useNewDestination_ && parent_ != nullptr ? parent_->frameBufferManager() : nullptr;
    if (useNewDestination_ && frameBuffers == nullptr) {
        WYLogWarn("render pass without a frame-buffer manager draws into the bound target");
    }
    if (frameBuffers != nullptr) {
        if (destination_ == nullptr) {
            destination_ = new GLRenderDestination(width(true), height(true), -1, true, -1);
        }
        frameBuffers->pushDestination(destination_);
        OpenGLSuite* gl = Driver::GL();
        gl->glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
    drawSelf(texture, time);
    if (frameBuffers != nullptr) {
        frameBuffers->popDestination(false);
    }
    source_ = GLTexture();
}

bool RenderPass::hasAnimation() {
    return false;
}

}  // namespace Orrin::Core
