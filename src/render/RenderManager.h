#pragma once
// The root composition of one render: owner of the frame-buffer stack every pass of the render
// draws through and of a copy of the template's render settings. It ends the upward walk of
// RenderLayer::manager and RenderLayer::frameBufferManager.
//
// It is also the registry of every source and composition made for the render: it owns them and
// deletes them when it is destroyed (compositions before sources).
//
// Threading: created, drawn and destroyed on the thread that owns its GL context. The registries
// may be read and changed from any thread (one mutex each, never held together). Any thread that
// changes layers, sources, masks or effects while the manager may draw holds drawLock(), which
// every frame draw holds for its whole duration; it is not re-entrant.

#include <map>
#include <mutex>
#include <string>

#include "comp/RenderComp.h"
#include "foundation/Semaphore.h"
#include "gl/GLTexture.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

class AVSource;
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

    bool isValid() const { return valid_; }
    Config* config() const { return config_; }
    void* glContext() const { return glContext_; }
    void setGLContext(void* context) { glContext_ = context; }
    // Never null.
    RenderSettings* getRenderSettings() { return &renderSettings_; }
    // Off: composite passes sample textures plainly whatever resampling a layer asks for.
    bool enableAdvanceResample() const { return advanceResample_; }
    void setEnableAdvanceResample(bool enable) { advanceResample_ = enable; }

    Semaphore* drawLock() { return &drawLock_; }
    // 10x10 transparent black, drawn for sources without a frame; id 0 until the first frame draw.
    GLTexture transparentTexture() const { return transparentTexture_; }

    // Source registry, keyed by AVSource::key. A key already present keeps its first source.
    // Mutations do nothing on an invalid manager; lookups work on any manager.
    void addSource(AVSource* source);
    AVSource* source(const std::string& key);
    // The registry itself, read without its mutex (key order).
    const std::map<std::string, AVSource*>& allSources() const { return sources_; }
    void removeSource(const std::string& key, bool deleteIt);

    // Composition registry, keyed by RenderComp::name, with the same rules.
    void addComp(RenderComp* comp);
    RenderComp* comp(const std::string& name);
    void removeComp(const std::string& name, bool deleteIt);

private:
    RenderSettings renderSettings_;
    bool valid_ = false;
    Config* config_ = nullptr;
    void* glContext_ = nullptr;
    GLFrameBufferManager* frameBufferManager_ = nullptr;
    bool advanceResample_ = true;
    Semaphore drawLock_{1};
    GLTexture transparentTexture_;
    std::map<std::string, AVSource*> sources_;
    std::map<std::string, RenderComp*> comps_;
    std::mutex sourcesMutex_;
    std::mutex compsMutex_;
};

}  // namespace Orrin::Core
