#pragma once
// The camera-template overlay of a render context: a camera template shown over the camera feed.
// Changes requested from any thread are picked up by the context at the start of its next frame.
// Nothing is shown yet: the overlay itself is not part of this library so far.
//
// Threading: made, used and deleted on the render context's GL thread.

namespace Orrin::Core {

class RenderContext;

class CameraTemplateManager {
public:
    explicit CameraTemplateManager(RenderContext* context) : context_(context) {}
    ~CameraTemplateManager() = default;

    CameraTemplateManager(const CameraTemplateManager&) = delete;
    CameraTemplateManager& operator=(const CameraTemplateManager&) = delete;

    RenderContext* context() const { return context_; }

    // Picks up a pending camera-template change; run by the context at the start of each frame,
    // before the draw lock is taken.
    void checkTemplateChange();

private:
    RenderContext* context_ = nullptr;
};

}  // namespace Orrin::Core
