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

FilterManager::FilterManager(RenderContext* context) : context_(context) {}

FilterManager::~FilterManager() { clearRemovedFilter(true); }

void FilterManager::placeLayer(const std::string& name, float cx, float cy) {
    const Entry& entry = filters_.at(name);
    RenderAVLayer* layer = entry.first;
    const Config* config = entry.second;
    const auto w = static_cast<float>(config->mainCompWidth());
    const auto h = static_cast<float>(config->mainCompHeight());
    const auto width = static_cast<float>(context_->width(false));
    const auto height = static_cast<float>(context_->height(false));
    // A template without a size (refused by isValid, but kept safe) is not stretched.
    const float sx = w > 0.0f ? width / w : 1.0f;
    const float sy = h > 0.0f ? height / h : 1.0f;
    layer->setTransformAtTime(Vec3(w * 0.5f, h * 0.5f, 0.0f), Vec3(cx, cy, 0.0f), Vec3(0.0f, 0.0f, 0.0f),
                              Vec3(sx, sy, 1.0f), 0);
    centres_[name] = Vec2(cx, cy);
}

std::string FilterManager::addFilter(Config* config, float x, float y) {
    if (config == nullptr || (config->templateType() & TemplateFilter) == 0 || !context_->isValid()) {
        return {};
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string name = config->mainCompName();
    const auto width = static_cast<float>(context_->width(false));
    const auto height = static_cast<float>(context_->height(false));
    auto found = filters_.find(name);
    if (found != filters_.end()) {
        // Shown already: only moved, with the Config it was added with.
        placeLayer(name, width * 0.5f + x, height * 0.5f + y);
        RenderAVLayer* layer = found->second.first;
        context_->removeLayer(layer);
        context_->addLayer(layer, true, LayerGroupTypeFilter);
        return name;
    }
    auto* layer = new RenderAVLayer(context_);
    filters_[name] = Entry(layer, config);
    loadFilterTemplate(config);
    layer->setSourceID(name, true);
    layer->setLayerType(kFilterLayerType, true);
    placeLayer(name, width * 0.5f + x, height * 0.5f + y);
    const double fps = context_->frameRate();
    layer->setLayerInPoint(TimeUnit(static_cast<int64_t>(0), fps));
    layer->setLayerDuration(TimeUnit(static_cast<int64_t>(context_->durationFrame()), fps));
    context_->addLayer(layer, false, LayerGroupTypeFilter);
    layer->contentLoaded();
    return name;
}

RenderComp* FilterManager::loadFilterTemplate(Config* config) {
    if (config == nullptr) {
        return nullptr;
    }
    const std::string filter = config->mainCompName();
    std::vector<RenderComp*>& comps = filterComps_[filter];
    std::vector<std::string>& sources = filterSources_[filter];
    RenderComp* main = nullptr;
    forEachTemplateComp(config->configContent(), [&](const std::string& name, const rapidjson::Value& element) {
        // The first composition of a name keeps it; a later one is not built.
        if (context_->comp(name) != nullptr) {
            WYLogWarn("FilterManager: composition \"%s\" is already registered; the filter's is skipped",
                      name.c_str());
            return;
        }
        const bool isMain = name == filter;
        RenderComp* comp = isMain ? new FilterMainComp(context_, name) : new RenderComp(context_, name);
        comp->loadFromJson(element, config);
        comps.push_back(comp);
        if (isMain) {
            main = comp;
            // Made once the composition knows its size, which the source takes over.
            const std::string key = createOwnCompSource(context_, comp);
            if (!key.empty()) {
                sources.push_back(key);
            }
        }
    });
    for (const std::string& key : RenderManager::loadTemplateAsset(context_, config)) {
        sources.push_back(key);
    }
    for (RenderComp* comp : comps) {
        comp->setOITBlend(false);
        comp->contentLoaded();
    }
    return main;
}

void FilterManager::removeFilter(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    removedFilters_.push_back(name);
}

void FilterManager::removeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : filters_) {
        removedFilters_.push_back(entry.first);
    }
}

void FilterManager::dropFilter(const std::string& name) {
    auto layer = filters_.find(name);
    if (layer != filters_.end()) {
        if (context_->removeLayer(layer->second.first) || layer->second.first->parentComp() == context_) {
            delete layer->second.first;
        }
        filters_.erase(layer);
    }
    centres_.erase(name);
    auto comps = filterComps_.find(name);
    if (comps != filterComps_.end()) {
        for (RenderComp* comp : comps->second) {
            context_->removeComp(comp->name(), true);
        }
        filterComps_.erase(comps);
    }
    auto sources = filterSources_.find(name);
    if (sources != filterSources_.end()) {
        for (const std::string& key : sources->second) {
            context_->removeSource(key, true);
        }
        filterSources_.erase(sources);
    }
}

void FilterManager::clearRemovedFilter(bool all) {
    // The removal edits the context's layer tree: no other overlay edit (held under the draw
    // lock) may run meanwhile.
    SemaphoreGuard drawing(context_->drawLock());
    std::lock_guard<std::mutex> lock(mutex_);
    if (all) {
        removedFilters_.clear();
        std::vector<std::string> names;
        for (const auto& entry : filters_) names.push_back(entry.first);
        for (const auto& entry : filterComps_) names.push_back(entry.first);
        for (const auto& entry : filterSources_) names.push_back(entry.first);
        for (const std::string& name : names) {
            dropFilter(name);
        }
        return;
    }
    while (!removedFilters_.empty()) {
        const std::string name = removedFilters_.front();
        removedFilters_.pop_front();
        dropFilter(name);
    }
}

void FilterManager::setFilterEnable(const std::string& name, bool enable) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = filters_.find(name);
    if (found != filters_.end()) {
        found->second.first->setEnabled(enable);
    }
}

void FilterManager::setFilterAlpha(const std::string& name, float alpha) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = filters_.find(name);
    if (found != filters_.end()) {
        found->second.first->setAlphaAtTime(alpha, 0);
    }
}

float FilterManager::getFilterAlpha(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = filters_.find(name);
    return found != filters_.end() ? found->second.first->getAlpha(0) : 0.0f;
}

void FilterManager::moveFilter(const std::string& name, float xShare, float yShare, float x, float y) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = filters_.find(name);
    if (found == filters_.end()) {
        return;
    }
    const auto width = static_cast<float>(context_->width(false));
    const auto height = static_cast<float>(context_->height(false));
    placeLayer(name, width * xShare + x, height * yShare + y);
}

void FilterManager::translateFilter(const std::string& name, float x, float y) { moveFilter(name, 0.5f, 0.5f, x, y); }

void FilterManager::translateFilter(const std::string& name, FilterTranslateDirection direction, float amount) {
    if (direction == FilterTranslateHorizontal) {
        moveFilter(name, 0.5f + amount, 0.5f, 0.0f, 0.0f);
    } else if (direction == FilterTranslateVertical) {
        moveFilter(name, 0.5f, 0.5f + amount, 0.0f, 0.0f);
    }
}

bool FilterManager::hasVisibleFilter() {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto width = static_cast<float>(context_->width(false));
    const auto height = static_cast<float>(context_->height(false));
    Rect output(0.0f, 0.0f, width - 2.0f, height - 2.0f);
    output.setCenter(Vec2(width * 0.5f, height * 0.5f));
    for (const auto& entry : filters_) {
        if (!entry.second.first->enabled()) {
            continue;
        }
        // The centre the layer was placed at: its position at frame 0, which nothing but this
        // manager sets. (The layer's own matrices are cached by the drawing thread as it reads
        // them, so they are not read from here.)
        const Vec2 position = centres_.at(entry.first);
        Rect shown(0.0f, 0.0f, width, height);
        shown.setCenter(Vec2(position.x, position.y));
        if (shown.intersects(output)) {
            return true;
        }
    }
    return false;
}

RenderAVLayer* FilterManager::filterLayer(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = filters_.find(name);
    return found != filters_.end() ? found->second.first : nullptr;
}

std::vector<std::string> FilterManager::filterNames() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> names;
    for (const auto& entry : filters_) names.push_back(entry.first);
    return names;
}

size_t FilterManager::pendingRemovals() {
    std::lock_guard<std::mutex> lock(mutex_);
    return removedFilters_.size();
}

}  // namespace Orrin::Core
