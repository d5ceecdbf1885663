#include "gl/RenderPass.h"

#include "foundation/CoreLog.h"
#include "gl/Driver.h"
#include "gl/GLFrameBufferManager.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

RenderPass::RenderPass(PassOwner* parent, bool useNewDestination, int width, int height)
    : mWidth(width), mHeight(height), mParent(parent), mUseNewDestination(useNewDestination) {}

RenderPass::RenderPass(const RenderPass& other)
    : GLBase(other),
      mWidth(other.mWidth),
      mHeight(other.mHeight),
      mParent(other.mParent),
      mUseNewDestination(other.mUseNewDestination) {}

RenderPass::~RenderPass() { delete mDestination; }

void RenderPass::drawSelf(GLTexture, const TimeUnit&) {}

void RenderPass::setParent(PassOwner* parent) { mParent = parent; }

GLRenderDestination* RenderPass::getDestination() { return mDestination; }

void RenderPass::setDestination(GLRenderDestination* destination) {
    if (destination != mDestination) {
        delete mDestination;
        mDestination = destination;
    }
}

void RenderPass::contentLoaded() {}

void RenderPass::unprepare() {
    delete mDestination;
    mDestination = nullptr;
}

void RenderPass::prepareForFrame(const TimeUnit&) {}

void RenderPass::loadFromJson(const rapidjson::Value&, Config*) {}

int RenderPass::resolveSize(int fixed, bool scaled, bool horizontal) const {
    if (mParent == nullptr) {
        return fixed;
    }
    if (fixed == 0) {
        return horizontal ? mParent->width(scaled) : mParent->height(scaled);
    }
    if (scaled) {
        if (const RenderSettings* settings = mParent->renderSettings()) {
            return settings->convertByResolutionRatio(fixed);
        }
    }
    return fixed;
}

int RenderPass::width(bool scaled) const { return resolveSize(mWidth, scaled, true); }

int RenderPass::height(bool scaled) const { return resolveSize(mHeight, scaled, false); }

GLTexture RenderPass::getOutputTexture() {
    if (mUseNewDestination) {
        return mDestination != nullptr ? mDestination->grabTextureForRead(false) : GLTexture();
    }
    return mSource;
}

GLTexture RenderPass::getSourceTexture() { return mSource; }

namespace {

// The job drawing the frame of a pass under owner was stopped (an export cancelled): the frame
// goes nowhere.
bool jobStopped(PassOwner* owner) {
    const RenderSettings* settings = owner != nullptr ? owner->renderSettings() : nullptr;
    return settings != nullptr && settings->stopped();
}

}  // namespace

void RenderPass::draw(GLTexture texture, const TimeUnit& time) {
    // Preparing a layer reads its source (a picture decoded, a video stepped): not for a frame
    // that will not be used.
    if (jobStopped(mParent)) return;
    prepareForFrame(time);
    drawPrepared(texture, time);
}

void RenderPass::drawPrepared(GLTexture texture, const TimeUnit& time) {
    // A job stopped while its frame draws does not use the frame: no pass of it is drawn any more
    // (a layer, an effect, a part of one), so that the stop waits for no more than the pass at work.
    if (jobStopped(mParent)) return;
    mSource = texture;
    // A pass without a frame-buffer manager to push on draws into whatever is bound.
    GLFrameBufferManager* frameBuffers =
        mUseNewDestination && mParent != nullptr ? mParent->frameBufferManager() : nullptr;
    if (mUseNewDestination && frameBuffers == nullptr) {
        WYLogWarn("render pass without a frame-buffer manager draws into the bound target");
    }
    if (frameBuffers != nullptr) {
        if (mDestination == nullptr) {
            mDestination = new GLRenderDestination(width(true), height(true), -1, true, -1);
        }
        frameBuffers->pushDestination(mDestination);
        OpenGLSuite* gl = Driver::GL();
        gl->glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
    drawSelf(texture, time);
    if (frameBuffers != nullptr) {
        frameBuffers->popDestination(false);
    }
    mSource = GLTexture();
}

bool RenderPass::hasAnimation() { return false; }

}  // namespace Orrin::Core
