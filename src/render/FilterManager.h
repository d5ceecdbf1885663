#pragma once
// The filter overlays of a render context: filter templates laid over the whole render as layers
// of its filter group. Removals wait in a queue until the context's next frame.
// Nothing is shown yet: the overlay itself is not part of this library so far.
//
// Threading: made, used and deleted on the render context's GL thread.

namespace Orrin::Core {

class RenderContext;

class FilterManager {
public:
    explicit FilterManager(RenderContext* context) : context_(context) {}
    ~FilterManager() = default;

    FilterManager(const FilterManager&) = delete;
    FilterManager& operator=(const FilterManager&) = delete;

    RenderContext* context() const { return context_; }

    // Drops the filters queued for removal (all of them when all is true); run by the context at
    // the start of each frame, before the draw lock is taken.
    void clearRemovedFilter(bool all);

private:
    RenderContext* context_ = nullptr;
};

}  // namespace Orrin::Core
