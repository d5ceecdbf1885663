#include "render/RenderManager.h"

#include "foundation/CoreLog.h"
#include "gl/GLFrameBufferManager.h"
#include "source/AVSource.h"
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
    // Compositions go first so that none outlives a source it draws. No other thread may use
    // the manager now, so the registries are walked without their mutexes.
    for (auto& entry : comps_) {
        delete entry.second;
    }
    comps_.clear();
    for (auto& entry : sources_) {
        delete entry.second;
    }
    sources_.clear();
    delete frameBufferManager_;
    frameBufferManager_ = nullptr;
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

void RenderManager::addSource(AVSource* source) {
    if (!valid_ || source == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(sourcesMutex_);
    sources_.emplace(source->key(), source);
}

AVSource* RenderManager::source(const std::string& key) {
    std::lock_guard<std::mutex> lock(sourcesMutex_);
    auto it = sources_.find(key);
    return it != sources_.end() ? it->second : nullptr;
}

void RenderManager::removeSource(const std::string& key, bool deleteIt) {
    if (!valid_ || key.empty()) {
        return;
    }
    AVSource* removed = nullptr;
    {
        std::lock_guard<std::mutex> lock(sourcesMutex_);
        auto it = sources_.find(key);
        if (it == sources_.end()) {
            return;
        }
        removed = it->second;
        sources_.erase(it);
    }
    if (deleteIt) {
        delete removed;
    }
}

void RenderManager::addComp(RenderComp* comp) {
    if (!valid_ || comp == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(compsMutex_);
    comps_.emplace(comp->name(), comp);
}

RenderComp* RenderManager::comp(const std::string& name) {
    std::lock_guard<std::mutex> lock(compsMutex_);
    auto it = comps_.find(name);
    return it != comps_.end() ? it->second : nullptr;
}

void RenderManager::removeComp(const std::string& name, bool deleteIt) {
    if (!valid_ || name.empty()) {
        return;
    }
    RenderComp* removed = nullptr;
    {
        std::lock_guard<std::mutex> lock(compsMutex_);
        auto it = comps_.find(name);
        if (it == comps_.end()) {
            return;
        }
        removed = it->second;
        comps_.erase(it);
    }
    if (deleteIt) {
        delete removed;
    }
}

}  // namespace Orrin::Core
