#pragma once
// One loaded template ready to be drawn frame by frame: a render manager that reads the
// template's compositions from its Config when it is built, turns the template's assets into
// sources and owns the filter, sticker and camera-template overlays.
//
// Use: build it on the GL thread (with the GL context the render draws in to get a frame cache
// when the settings ask for one), then per frame draw(), beginReadContent(), read the pixels,
// endReadContent(), and stepForward() until isComeToEnd().
//
// Threading: built, drawn and destroyed on the owner's GL thread. Other threads reach the overlays
// only through their managers; draw() applies their queued changes before it takes the draw lock.

#include "render/RenderManager.h"

namespace Orrin::Core {

class CameraTemplateManager;
class FilterManager;
class StickerManager;

class RenderContext : public RenderManager {
public:
    // The template of config, drawn into customOutputTexture (0 for none) or
    // customOutputFramebuffer (negative for none); forceFlip flips the output vertically.
    RenderContext(Config* config, void* glContext, bool forceFlip, unsigned customOutputTexture,
                  int customOutputFramebuffer);
    // The same without a GL context: no frame cache is made.
    RenderContext(Config* config, bool forceFlip, unsigned customOutputTexture, int customOutputFramebuffer);
    ~RenderContext() override;

    RenderContext(const RenderContext&) = delete;
    RenderContext& operator=(const RenderContext&) = delete;

    using RenderManager::draw;
    // Applies the overlay changes queued since the last frame, then draws the frame. Each change
    // step takes the draw lock itself: never called with the draw lock held.
    void draw(GLTexture target) override;

    // Binds the destination that holds the finished frame (the custom output when there is one,
    // else the root's own target) so that its pixels can be read; pair each call with
    // endReadContent(). Nothing happens on an invalid manager or before a frame was drawn.
    void beginReadContent();
    void endReadContent();

    void handleConfigReplaceJson(const TextDrawCallback& drawText) override;

    FilterManager* filterManager() const { return filterManager_; }
    StickerManager* stickerManager() const { return stickerManager_; }
    CameraTemplateManager* cameraTemplateManager() const { return cameraTemplateManager_; }

protected:
    // Called once by the constructors.
    void loadTemplate();
    // The compositions of the "comps" section: the main one into this root, the others registered.
    void loadNormalTemplate();
    // The sections of a dynamic template; assembled by a later part of the library.
    void loadDynamicTemplate();

private:
    void construct(bool withGLContext);

    FilterManager* filterManager_ = nullptr;
    StickerManager* stickerManager_ = nullptr;
    CameraTemplateManager* cameraTemplateManager_ = nullptr;
    // beginReadContent pushed a destination that endReadContent must pop.
    bool readContentPushed_ = false;
};

}  // namespace Orrin::Core
