#pragma once
// The sticker overlays of a render context. Removals wait in a queue until the context's next
// frame.
// Nothing is shown yet: the overlay itself is not part of this library so far.
//
// Threading: made, used and deleted on the render context's GL thread.

namespace Orrin::Core {

class RenderContext;

class StickerManager {
public:
    explicit StickerManager(RenderContext* context) : context_(context) {}
    ~StickerManager() = default;

    StickerManager(const StickerManager&) = delete;
    StickerManager& operator=(const StickerManager&) = delete;

    RenderContext* context() const { return context_; }

    // Drops the stickers queued for removal (all of them when all is true); run by the context at
    // the start of each frame, before the draw lock is taken.
    void clearRemovedSticker(bool all);

private:
    RenderContext* context_ = nullptr;
};

}  // namespace Orrin::Core
