#pragma once
// The root composition of one render: owner of the frame-buffer stack every pass of the render
// draws through and of a copy of the template's render settings. It ends the upward walk of
// RenderLayer::manager and RenderLayer::frameBufferManager.
//
// Threading: created, drawn and destroyed on the thread that owns its GL context.

#include "comp/RenderComp.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

class Config;
class GLFrameBufferManager;

class RenderManager : public RenderComp {
public:
    // The root composition of config's main composition. forceFlip, customOutputTexture (0 for
    // none) and customOutputFramebuffer (negative for none) go to the output pass. config must
    // outlive the manager; a null config gives an invalid manager with default settings.
    RenderManager(Config* config, void* glContext, bool forceFlip, unsigned customOutputTexture,
                  int customOutputFramebuffer);
    RenderManager(Config* config, bool forceFlip, unsigned customOutputTexture, int customOutputFramebuffer);
    ~RenderManager() override;

    RenderManager(const RenderManager&) = delete;
    RenderManager& operator=(const RenderManager&) = delete;

    // scaled: the template's output size; otherwise the composition's own size.
    int width(bool scaled) const override;
    int height(bool scaled) const override;
    GLFrameBufferManager* frameBufferManager() override { return frameBufferManager_; }
    RenderManager* manager() override { return this; }

    // The composition of that name known to the manager, or null.
    RenderComp* comp(const std::string& name);

    bool isValid() const { return valid_; }
    Config* config() const { return config_; }
    void* glContext() const { return glContext_; }
    void setGLContext(void* context) { glContext_ = context; }
    // Never null.
    RenderSettings* getRenderSettings() { return &renderSettings_; }
    // Off: composite passes sample textures plainly whatever resampling a layer asks for.
    bool enableAdvanceResample() const { return advanceResample_; }
    void setEnableAdvanceResample(bool enable) { advanceResample_ = enable; }

private:
    RenderSettings renderSettings_;
    bool valid_ = false;
    Config* config_ = nullptr;
    void* glContext_ = nullptr;
    GLFrameBufferManager* frameBufferManager_ = nullptr;
    bool advanceResample_ = true;
};

}  // namespace Orrin::Core
