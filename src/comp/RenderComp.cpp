#include "comp/RenderComp.h"

#include "gl/FullScreenRenderPass.h"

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

void RenderComp::setBackgroundColor(const Color& color) {
    bgColor_ = color;
    if (flipPass_ != nullptr) {
        flipPass_->setBackgroundColor(color);
    }
}

}  // namespace Orrin::Core
