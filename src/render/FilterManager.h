#pragma once
// The filter overlays of a render context. A filter is a small template (a Config of type bit 4)
// whose main composition is laid over the whole render as one layer of the context's filter
// group; it loops for as long as it is shown. Filters are named by their main composition. They
// can be moved (the public classes slide from one filter to the next), faded, switched on and off
// and removed; removals wait in a queue until the context's next frame.
//
// Ownership: the overlay layers; the filters' compositions and sources belong to the context's
// registries and are deleted through them. The Config given to addFilter stays the caller's and
// must outlive the filter (it is read again by translateFilter and hasVisibleFilter).
//
// Threading: every operation takes the manager's own mutex, so the queue and the filter map are
// safe from any thread. The operations that change layers (addFilter, setFilterEnable,
// setFilterAlpha, translateFilter) run while no frame draws: callers on other threads hold the
// context's draw lock. clearRemovedFilter runs on the drawing thread before the frame draw and
// takes the draw lock itself (so it must not be called with it held). hasVisibleFilter only reads
// and needs neither. Lock order: draw lock, then this manager's mutex, then the registry mutexes.

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/math/Vec2.h"

namespace Orrin::Core {

class Config;
class RenderAVLayer;
class RenderComp;
class RenderContext;

enum FilterTranslateDirection : int { FilterTranslateHorizontal = 0, FilterTranslateVertical = 1 };

class FilterManager {
public:
    explicit FilterManager(RenderContext* context);
    // Removes every filter at once.
    ~FilterManager();

    FilterManager(const FilterManager&) = delete;
    FilterManager& operator=(const FilterManager&) = delete;

    RenderContext* context() const { return mContext; }

    // Adds the filter template config over the render, shifted by (x, y) pixels, and returns its
    // name; a filter of that name already shown is only re-placed and brought to the bottom of
    // the filter group. Empty (nothing changed) for a null Config or one that is not a filter.
    std::string addFilter(Config* config, float x, float y);
    // Loads the template's compositions and sources into the context; the filter's main
    // composition, or null when the template has none.
    RenderComp* loadFilterTemplate(Config* config);
    // Queues the filter for removal at the next frame; it stays a current filter until then.
    void removeFilter(const std::string& name);
    // Queues every current filter, in name order.
    void removeAll();
    // Carries out the queued removals, or with all true removes every filter at once.
    void clearRemovedFilter(bool all);

    // A name that is not a current filter changes nothing (and reads opacity 0).
    void setFilterEnable(const std::string& name, bool enable);
    void setFilterAlpha(const std::string& name, float alpha);
    float getFilterAlpha(const std::string& name);
    // Re-places the filter shifted by (x, y) pixels.
    void translateFilter(const std::string& name, float x, float y);
    // Re-places the filter shifted by amount output widths (horizontal) or heights (vertical).
    void translateFilter(const std::string& name, FilterTranslateDirection direction, float amount);
    // Some enabled filter still overlaps the output by more than a pixel.
    bool hasVisibleFilter();

    // ---- read by tests ----
    // The overlay layer of the filter; null when there is none.
    RenderAVLayer* filterLayer(const std::string& name);
    std::vector<std::string> filterNames();
    size_t pendingRemovals();

private:
    using Entry = std::pair<RenderAVLayer*, Config*>;

    // At frame 0: the filter's layer stretched over the output, centred at (cx, cy); mutex held.
    void placeLayer(const std::string& name, float cx, float cy);
    // Re-places the filter centred at (width x xShare + x, height x yShare + y) of the output.
    void moveFilter(const std::string& name, float xShare, float yShare, float x, float y);
    // Takes the filter's layer, compositions and sources out and deletes them; mutex held.
    void dropFilter(const std::string& name);

    std::map<std::string, Entry> mFilters;
    // Where each filter's layer was last centred, for hasVisibleFilter.
    std::map<std::string, Vec2> mCentres;
    std::map<std::string, std::vector<RenderComp*>> mFilterComps;
    std::map<std::string, std::vector<std::string>> mFilterSources;
    std::deque<std::string> mRemovedFilters;
    RenderContext* mContext = nullptr;
    std::mutex mMutex;
};

}  // namespace Orrin::Core
