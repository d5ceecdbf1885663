#include "render/RenderManager.h"

#include "foundation/CoreLog.h"
#include "gl/GLFrameBufferManager.h"
#include "template/Config.h"

namespace Orrin::Core {

namespace {

std::string mainCompName(const Config* config) {
    return config != nullptr ? config->mainCompName() : std::string();
}

}  // namespace

RenderManager::RenderManager(Config* config, void* glContext, bool forceFlip, unsigned customOutputTexture,
                             int customOutputFramebuffer)
    : RenderComp(nullptr, mainCompName(config), forceFlip, customOutputTexture, customOutputFramebuffer),
      config_(config),
      glContext_(glContext),
      frameBufferManager_(new GLFrameBufferManager()) {
    if (config == nullptr) {
        WYLogError("RenderManager created without a template configuration");
        return;
    }
    renderSettings_ = *config->getSettings();
    valid_ = config->mainCompWidth() != 0 && config->mainCompHeight() != 0 && config->frameRate() > 0;
    setCompSize(config->mainCompWidth(), config->mainCompHeight());
    setCompDuration(static_cast<unsigned long>(config->duration()));
    setBackgroundColor(config->backgroundColor());
    contentLoaded();
}

RenderManager::RenderManager(Config* config, bool forceFlip, unsigned customOutputTexture,
                             int customOutputFramebuffer)
    : RenderManager(config, nullptr, forceFlip, customOutputTexture, customOutputFramebuffer) {}

RenderManager::~RenderManager() {
    unprepare();
    delete frameBufferManager_;
    frameBufferManager_ = nullptr;
}

RenderComp* RenderManager::comp(const std::string& name) {
    // Only the root is known until compositions register themselves with the manager.
    return name == this->name() ? this : nullptr;
}

int RenderManager::width(bool scaled) const {
    if (scaled && config_ != nullptr) {
        return config_->outputWidth();
    }
    return RenderComp::width(scaled);
}

int RenderManager::height(bool scaled) const {
    if (scaled && config_ != nullptr) {
        return config_->outputHeight();
    }
    return RenderComp::height(scaled);
}

}  // namespace Orrin::Core
