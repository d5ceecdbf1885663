/*
 * Lays filter templates over a render context and takes them off again. addFilter loads the
 * template's compositions and sources, shows the main composition through one layer, and places it
 * with placeLayer, which also records the centre that hasVisibleFilter reads. The maps share the
 * main composition's name as key, so dropFilter can undo a filter from its name alone.
 * removeFilter and removeAll only queue names; clearRemovedFilter does the deleting. The mutex is
 * not recursive, so the helpers that run under it take no lock.
 */
#include "render/FilterManager.h"

#include "comp/LayerManager.h"
#include "comp/RenderAVLayer.h"
#include "foundation/CoreLog.h"
#include "foundation/SemaphoreGuard.h"
#include "foundation/math/Rect.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec3.h"
#include "render/FilterMainComp.h"
#include "render/RenderContext.h"
#include "render/TemplateComps.h"
#include "template/Config.h"
#include "template/TemplateType.h"

namespace Orrin::Core {

namespace {

// AV layer, nested composition, collapsed transformations.
constexpr int64_t kFilterLayerType = RenderLayer::kTypeAV | RenderLayer::kTypeNestedComp | RenderLayer::kTypeCollapse;

}  // namespace

FilterManager::FilterManager(RenderContext* context) : mContext(context) {}

// Takes the context's draw lock, so the context must still exist and the destroying thread must
// not hold that lock.
FilterManager::~FilterManager() { clearRemovedFilter(true); }

void FilterManager::placeLayer(const std::string& name, float cx, float cy) {
    // at() throws for an unknown name; callers look the filter up or insert it first.
    const Entry& entry = mFilters.at(name);
    RenderAVLayer* layer = entry.first;
    const Config* config = entry.second;
    const auto w = static_cast<float>(config->mainCompWidth());
    const auto h = static_cast<float>(config->mainCompHeight());
    const auto width = static_cast<float>(mContext->width(false));
    const auto height = static_cast<float>(mContext->height(false));
    // A template without a size (refused by isValid, but kept safe) is not stretched.
    const float sx = w > 0.0f ? width / w : 1.0f;
    const float sy = h > 0.0f ? height / h : 1.0f;
    // The anchor is the template's centre in template pixels and (cx, cy) is in output pixels, so
    // stretching does not move the centre.
    layer->setTransformAtTime(Vec3(w * 0.5f, h * 0.5f, 0.0f), Vec3(cx, cy, 0.0f), Vec3(0.0f, 0.0f, 0.0f),
                              Vec3(sx, sy, 1.0f), 0);
    mCentres[name] = Vec2(cx, cy);
}

std::string FilterManager::addFilter(Config* config, float x, float y) {
    // The type is a bit mask, so a template with further bits set is still accepted.
    if (config == nullptr || (config->templateType() & TemplateFilter) == 0 || !mContext->isValid()) {
        return {};
    }
    std::lock_guard<std::mutex> lock(mMutex);
    const std::string name = config->mainCompName();
    const auto width = static_cast<float>(mContext->width(false));
    const auto height = static_cast<float>(mContext->height(false));
    auto found = mFilters.find(name);
    if (found != mFilters.end()) {
        // Shown already: only moved, with the Config it was added with.
        placeLayer(name, width * 0.5f + x, height * 0.5f + y);
        RenderAVLayer* layer = found->second.first;
        // The layer is only detached and added again, not deleted, so the pointer in mFilters
        // stays good.
        mContext->removeLayer(layer);
        mContext->addLayer(layer, true, LayerGroupTypeFilter);
        return name;
    }
    auto* layer = new RenderAVLayer(mContext);
    // Entered before placeLayer, which looks the name up and would throw otherwise.
    mFilters[name] = Entry(layer, config);
    // Comes before setSourceID, so that the main composition's source exists when the layer is
    // pointed at it.
    loadFilterTemplate(config);
    layer->setSourceID(name, true);
    layer->setLayerType(kFilterLayerType, true);
    placeLayer(name, width * 0.5f + x, height * 0.5f + y);
    const double fps = mContext->frameRate();
    layer->setLayerInPoint(TimeUnit(static_cast<int64_t>(0), fps));
    // The layer spans the whole render. A 3 second template under a 10 second render repeats,
    // because FilterMainComp wraps its time.
    layer->setLayerDuration(TimeUnit(static_cast<int64_t>(mContext->durationFrame()), fps));
    mContext->addLayer(layer, false, LayerGroupTypeFilter);
    layer->contentLoaded();
    return name;
}

// Takes no lock, as addFilter calls it with the mutex held. Called on its own, it fills the
// composition and source lists without creating an overlay entry.
RenderComp* FilterManager::loadFilterTemplate(Config* config) {
    if (config == nullptr) {
        return nullptr;
    }
    const std::string filter = config->mainCompName();
    // References into a std::map stay valid while other entries are added. An entry is made even
    // when the template turns out to have no compositions.
    std::vector<RenderComp*>& comps = mFilterComps[filter];
    std::vector<std::string>& sources = mFilterSources[filter];
    RenderComp* main = nullptr;
    forEachTemplateComp(config->configContent(), [&](const std::string& name, const rapidjson::Value& element) {
        // The first composition of a name keeps it; a later one is not built.
        if (mContext->comp(name) != nullptr) {
            WYLogWarn("FilterManager: composition \"%s\" is already registered; the filter's is skipped", name.c_str());
            // Left out of comps, so dropping this filter does not remove the composition that
            // already had the name. If the main one is skipped, the result is null.
            return;
        }
        const bool isMain = name == filter;
        RenderComp* comp = isMain ? new FilterMainComp(mContext, name) : new RenderComp(mContext, name);
        comp->loadFromJson(element, config);
        comps.push_back(comp);
        if (isMain) {
            main = comp;
            // Made once the composition knows its size, which the source takes over.
            const std::string key = createOwnCompSource(mContext, comp);
            if (!key.empty()) {
                sources.push_back(key);
            }
        }
    });
    for (const std::string& key : RenderManager::loadTemplateAsset(mContext, config)) {
        // Remembered so that dropFilter can remove the template's assets along with its
        // compositions.
        sources.push_back(key);
    }
    // A second pass, so that contentLoaded runs only after all compositions of the template are
    // built and its assets loaded.
    for (RenderComp* comp : comps) {
        comp->setOITBlend(false);
        comp->contentLoaded();
    }
    return main;
}

void FilterManager::removeFilter(const std::string& name) {
    std::lock_guard<std::mutex> lock(mMutex);
    // The name is not checked: dropFilter ignores an unknown one, and a name queued twice finds
    // nothing the second time.
    mRemovedFilters.push_back(name);
}

void FilterManager::removeAll() {
    std::lock_guard<std::mutex> lock(mMutex);
    for (const auto& entry : mFilters) {
        mRemovedFilters.push_back(entry.first);
    }
}

// Goes from user to used: first the layer, then the compositions, then the sources. Each part is
// looked up separately, so a name with only some of them is handled too.
void FilterManager::dropFilter(const std::string& name) {
    auto layer = mFilters.find(name);
    if (layer != mFilters.end()) {
        // Also deletes when removeLayer reports false but the layer still has the context as its
        // parent.
        if (mContext->removeLayer(layer->second.first) || layer->second.first->parentComp() == mContext) {
            delete layer->second.first;
        }
        mFilters.erase(layer);
    }
    mCentres.erase(name);
    auto comps = mFilterComps.find(name);
    if (comps != mFilterComps.end()) {
        for (RenderComp* comp : comps->second) {
            mContext->removeComp(comp->name(), true);
        }
        mFilterComps.erase(comps);
    }
    auto sources = mFilterSources.find(name);
    if (sources != mFilterSources.end()) {
        for (const std::string& key : sources->second) {
            mContext->removeSource(key, true);
        }
        mFilterSources.erase(sources);
    }
}

void FilterManager::clearRemovedFilter(bool all) {
    // The removal edits the context's layer tree: no other overlay edit (held under the draw
    // lock) may run meanwhile.
    SemaphoreGuard drawing(mContext->drawLock());
    std::lock_guard<std::mutex> lock(mMutex);
    if (all) {
        mRemovedFilters.clear();
        // Names are gathered first because dropFilter erases from the maps being walked.
        std::vector<std::string> names;
        for (const auto& entry : mFilters) names.push_back(entry.first);
        // Covers templates loaded without an overlay, which have no entry in mFilters. A filter
        // usually appears more than once in the list; the repeats do nothing.
        for (const auto& entry : mFilterComps) names.push_back(entry.first);
        for (const auto& entry : mFilterSources) names.push_back(entry.first);
        for (const std::string& name : names) {
            dropFilter(name);
        }
        return;
    }
    while (!mRemovedFilters.empty()) {
        // Copied, since pop_front destroys the queued string.
        const std::string name = mRemovedFilters.front();
        mRemovedFilters.pop_front();
        dropFilter(name);
    }
}

void FilterManager::setFilterEnable(const std::string& name, bool enable) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = mFilters.find(name);
    if (found != mFilters.end()) {
        found->second.first->setEnabled(enable);
    }
}

void FilterManager::setFilterAlpha(const std::string& name, float alpha) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = mFilters.find(name);
    if (found != mFilters.end()) {
        // Written at frame 0, the same frame getFilterAlpha reads.
        found->second.first->setAlphaAtTime(alpha, 0);
    }
}

float FilterManager::getFilterAlpha(const std::string& name) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = mFilters.find(name);
    return found != mFilters.end() ? found->second.first->getAlpha(0) : 0.0f;
}

void FilterManager::moveFilter(const std::string& name, float xShare, float yShare, float x, float y) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = mFilters.find(name);
    if (found == mFilters.end()) {
        return;
    }
    const auto width = static_cast<float>(mContext->width(false));
    const auto height = static_cast<float>(mContext->height(false));
    // On a 1080 wide output, xShare 0.5 with x 100 centres the filter at 640.
    placeLayer(name, width * xShare + x, height * yShare + y);
}

void FilterManager::translateFilter(const std::string& name, float x, float y) { moveFilter(name, 0.5f, 0.5f, x, y); }

// An amount of 1 moves the centre by a full output: horizontally at width 1080 it goes from 540 to
// 1620, just past the right edge. Any other direction value changes nothing.
void FilterManager::translateFilter(const std::string& name, FilterTranslateDirection direction, float amount) {
    if (direction == FilterTranslateHorizontal) {
        moveFilter(name, 0.5f + amount, 0.5f, 0.0f, 0.0f);
    } else if (direction == FilterTranslateVertical) {
        moveFilter(name, 0.5f, 0.5f + amount, 0.0f, 0.0f);
    }
}

bool FilterManager::hasVisibleFilter() {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto width = static_cast<float>(mContext->width(false));
    const auto height = static_cast<float>(mContext->height(false));
    // One pixel smaller on each side, so a filter resting against the edge does not count. At
    // width 1080 this spans 1 to 1079: a filter centred at 1620 starts at 1080 and misses it, one
    // centred at 1618 starts at 1078 and counts.
    Rect output(0.0f, 0.0f, width - 2.0f, height - 2.0f);
    output.setCenter(Vec2(width * 0.5f, height * 0.5f));
    for (const auto& entry : mFilters) {
        if (!entry.second.first->enabled()) {
            continue;
        }
        // The centre the layer was placed at: its position at frame 0, which nothing but this
        // manager sets. (The layer's own matrices are cached by the drawing thread as it reads
        // them, so they are not read from here.)
        const Vec2 position = mCentres.at(entry.first);
        // placeLayer stretches a filter to the output, so its shown size is the output's.
        Rect shown(0.0f, 0.0f, width, height);
        shown.setCenter(Vec2(position.x, position.y));
        if (shown.intersects(output)) {
            return true;
        }
    }
    return false;
}

// The lock ends with the call, so the pointer is good only until clearRemovedFilter deletes the
// layer.
RenderAVLayer* FilterManager::filterLayer(const std::string& name) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = mFilters.find(name);
    return found != mFilters.end() ? found->second.first : nullptr;
}

// Includes filters queued for removal but not yet dropped.
std::vector<std::string> FilterManager::filterNames() {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<std::string> names;
    for (const auto& entry : mFilters) names.push_back(entry.first);
    return names;
}

size_t FilterManager::pendingRemovals() {
    std::lock_guard<std::mutex> lock(mMutex);
    // Counts queued names, so a filter queued twice counts as two.
    return mRemovedFilters.size();
}

}  // namespace Orrin::Core
