#include "render/RenderContext.h"

#include <rapidjson/document.h>

#include "foundation/CoreLog.h"
#include "gl/FullScreenRenderPass.h"
#include "gl/GLFrameBufferManager.h"
#include "render/CameraTemplateManager.h"
#include "render/FilterManager.h"
#include "render/StickerManager.h"
#include "render/TemplateComps.h"
#include "template/Config.h"
#include "template/JsonUtil.h"
#include "template/TemplateType.h"

namespace Orrin::Core {

RenderContext::RenderContext(Config* config, void* glContext, bool forceFlip, unsigned customOutputTexture,
                             int customOutputFramebuffer)
    : RenderManager(config, glContext, forceFlip, customOutputTexture, customOutputFramebuffer) {
    construct(true);
}

RenderContext::RenderContext(Config* config, bool forceFlip, unsigned customOutputTexture,
                             int customOutputFramebuffer)
    : RenderManager(config, forceFlip, customOutputTexture, customOutputFramebuffer) {
    construct(false);
}

void RenderContext::construct(bool withGLContext) {
    filterManager_ = new FilterManager(this);
    stickerManager_ = new StickerManager(this);
    cameraTemplateManager_ = new CameraTemplateManager(this);
    // The cache comes before any source so that every source registers with it.
    if (withGLContext) {
        createSourceManager();
    }
    loadTemplate();
    if (withGLContext) {
        startSourceManager();
    }
}

RenderContext::~RenderContext() {
    delete filterManager_;
    filterManager_ = nullptr;
    delete stickerManager_;
    stickerManager_ = nullptr;
    delete cameraTemplateManager_;
    cameraTemplateManager_ = nullptr;
}

void RenderContext::loadTemplate() {
    Config* cfg = config();
    if (cfg != nullptr && cfg->isValid() && !cfg->folder().empty()) {
        const bool dynamic = (cfg->templateType() & TemplateDynamic) != 0;
        if (dynamic) {
            loadDynamicTemplate();
        } else {
            loadNormalTemplate();
        }
        // Compositions exist before any source, so a composition asset finds its composition.
        loadTemplateAsset(this, cfg);
        // Bit 0 of the template's "settings" asks for order-independent transparency in every
        // composition, the root included.
        const bool oit = (cfg->attrSettings() & 1) != 0;
        for (const auto& entry : allComps()) {
            if (entry.second != nullptr) {
                entry.second->setOITBlend(oit);
                entry.second->contentLoaded();
            }
        }
        setOITBlend(oit);
    }
    contentLoaded();
}

void RenderContext::loadNormalTemplate() {
    Config* cfg = config();
    forEachTemplateComp(cfg->configContent(), [&](const std::string& name, const rapidjson::Value& element) {
        if (name == cfg->mainCompName()) {
            loadFromJson(element, cfg);
            return;
        }
        // The registry keeps the first composition of a name; a later entry is not even built.
        if (comp(name) != nullptr) {
            WYLogWarn("RenderContext: composition \"%s\" is defined twice; the first one is kept", name.c_str());
            return;
        }
        if (RenderComp* loaded = newRegisteredComp(name)) {
            loaded->loadFromJson(element, cfg);
        }
    });
}

void RenderContext::loadDynamicTemplate() {
    WYLogWarn("RenderContext: dynamic templates are not supported yet; \"%s\" loads no composition",
              config()->folder().c_str());
}

void RenderContext::draw(GLTexture target) {
    if (isValid()) {
        filterManager_->clearRemovedFilter(false);
        stickerManager_->clearRemovedSticker(false);
        cameraTemplateManager_->checkTemplateChange();
    }
    RenderManager::draw(target);
}

void RenderContext::beginReadContent() {
    if (!isValid() || readContentPushed_) {
        return;
    }
    FullScreenRenderPass* output = flipPass();
    GLRenderDestination* destination = nullptr;
    if (output != nullptr && output->useCustomOutputDestination()) {
        destination = output->getDestination();
    } else {
        destination = getDestination();
    }
    if (destination == nullptr) {
        return;
    }
    frameBufferManager()->pushDestination(destination);
    readContentPushed_ = true;
}

void RenderContext::endReadContent() {
    if (!isValid() || !readContentPushed_) {
        return;
    }
    frameBufferManager()->popDestination(false);
    readContentPushed_ = false;
}

void RenderContext::handleConfigReplaceJson(const TextDrawCallback& drawText) {
    // Dynamic templates bind to their assembled segments, which are not built yet; a normal
    // template binds like any manager.
    if ((config() != nullptr && (config()->templateType() & TemplateDynamic) != 0)) {
        return;
    }
    RenderManager::handleConfigReplaceJson(drawText);
}

}  // namespace Orrin::Core
