#include "comp/RenderComp.h"

#include "gl/FullScreenRenderPass.h"
#include "render/RenderManager.h"
#include "template/Config.h"

namespace Orrin::Core {

RenderComp::RenderComp(RenderComp* parent, const std::string& name, bool forceFlip, unsigned outputTexture,
                       int outputFramebuffer)
    : RenderAVLayer(parent), compType_(CompTypeMain), compName_(name), flipPassEnable_(true) {
    flipPass_ = new FullScreenRenderPass(this, forceFlip, outputTexture, outputFramebuffer);
}

RenderComp::~RenderComp() {
    delete flipPass_;
}

void RenderComp::setCompSize(int width, int height) {
    setWidth(width);
    setHeight(height);
    const float w = static_cast<float>(this->width(true));
    const float h = static_cast<float>(this->height(true));
    orthoProjection_.setOrtho(-w / 2.0f, w / 2.0f, -h / 2.0f, h / 2.0f, -1.0f, 100.0f);
}

double RenderComp::frameRate() const {
    if (compFrameRate_ != 0.0) {
        return compFrameRate_;
    }
    RenderManager* root = const_cast<RenderComp*>(this)->manager();
    if (root == nullptr) {
        return compFrameRate_;
    }
    if (static_cast<const RenderComp*>(root) == this) {
        return root->config() != nullptr ? root->config()->frameRate() : 0.0;
    }
    return root->frameRate();
}

bool RenderComp::setCurrentCompTime(const TimeUnit& t) {
    const double fps = frameRate();
    if (t.seconds() < 0.0) {
        currentTime_ = TimeUnit(int64_t(0), fps);
        return false;
    }
    if (static_cast<uint64_t>(t.frame(false)) < static_cast<uint64_t>(durationFrame())) {
        currentTime_ = TimeUnit(t.seconds(), fps);
        return true;
    }
    currentTime_ = TimeUnit(static_cast<int64_t>(durationFrame()) - 1, fps);
    return false;
}

void RenderComp::setBackgroundColor(const Color& color) {
    bgColor_ = color;
    if (flipPass_ != nullptr) {
        flipPass_->setBackgroundColor(color);
    }
}

void RenderComp::layerAdded(RenderLayer* layer) {
    if (layer != nullptr) {
        layer->setParentComp(this);
    }
    markContentDirty(true);
}

void RenderComp::layerRemoved(RenderLayer*) {
    markContentDirty(true);
}

}  // namespace Orrin::Core
