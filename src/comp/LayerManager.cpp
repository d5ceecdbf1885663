#include "comp/LayerManager.h"

#include <algorithm>
#include <iterator>

#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"

namespace Orrin::Core {

LayerManager::LayerManager() { resetGroup(); }

LayerManager::~LayerManager() {
    for (RenderLayer* layer : mLayerList) {
        delete layer;
    }
    mLayerList.clear();
}

void LayerManager::resetGroup() {
    mGroupEnds.clear();
    for (int g = LayerGroupTypeFirst; g <= LayerGroupTypeTop; ++g) {
        mGroupEnds[static_cast<LayerGroupType>(g)] = 0;
    }
}

std::vector<int> LayerManager::groupRange(LayerGroupType group) const {
    if (!validGroup(group)) return {0, 0};
    const int end = mGroupEnds.at(group);
    if (group == LayerGroupTypeFirst) return {0, end};
    return {mGroupEnds.at(static_cast<LayerGroupType>(group - 1)), end};
}

void LayerManager::updateGroupIndex(LayerGroupType group, int delta) {
    if (!validGroup(group)) return;
    for (auto& [g, end] : mGroupEnds) {
        if (g >= group) end += delta;
    }
}

long LayerManager::indexOf(const RenderLayer* layer) const {
    long i = 0;
    for (const RenderLayer* l : mLayerList) {
        if (l == layer) return i;
        ++i;
    }
    return -1;
}

LayerGroupType LayerManager::groupOfIndex(long index, long* offset) const {
    if (index < 0) return LayerGroupTypeNone;
    long start = 0;
    for (const auto& [g, end] : mGroupEnds) {
        if (start <= index && index < end) {
            if (offset != nullptr) *offset = index - start;
            return g;
        }
        start = end;
    }
    return LayerGroupTypeNone;
}

void LayerManager::insertAtPosition(RenderLayer* layer, long position) {
    auto it = mLayerList.begin();
    std::advance(it, std::clamp<long>(position, 0, static_cast<long>(mLayerList.size())));
    mLayerList.insert(it, layer);
}

void LayerManager::addLayer(RenderLayer* layer, bool atGroupStart, LayerGroupType group) {
    if (layer == nullptr || !validGroup(group)) return;
    if (RenderComp* owner = layer->parentComp()) {
        static_cast<LayerManager*>(owner)->removeLayer(layer);
    }
    const std::vector<int> range = groupRange(group);
    insertAtPosition(layer, atGroupStart ? range[0] : range[1]);
    layerAdded(layer);
    updateGroupIndex(group, 1);
}

void LayerManager::insertLayerAt(RenderLayer* layer, unsigned long index, LayerGroupType group) {
    if (layer == nullptr || !validGroup(group)) return;
    const std::vector<int> range = groupRange(group);
    const unsigned long size = static_cast<unsigned long>(std::max(0, range[1] - range[0]));
    insertAtPosition(layer, index < size ? range[0] + static_cast<long>(index) : range[1]);
    layerAdded(layer);
    updateGroupIndex(group, 1);
}

void LayerManager::insetLayerAbove(RenderLayer* layer, RenderLayer* reference) {
    long offset = 0;
    const LayerGroupType group = groupOfIndex(indexOf(reference), &offset);
    if (group != LayerGroupTypeNone) insertLayerAt(layer, static_cast<unsigned long>(offset + 1), group);
}

void LayerManager::insetLayerBelow(RenderLayer* layer, RenderLayer* reference) {
    long offset = 0;
    const LayerGroupType group = groupOfIndex(indexOf(reference), &offset);
    if (group != LayerGroupTypeNone) insertLayerAt(layer, static_cast<unsigned long>(offset), group);
}

bool LayerManager::removeLayer(RenderLayer* layer) {
    const long index = indexOf(layer);
    const LayerGroupType group = groupOfIndex(index, nullptr);
    if (group == LayerGroupTypeNone) return false;
    auto it = mLayerList.begin();
    std::advance(it, index);
    mLayerList.erase(it);
    layerRemoved(layer);
    updateGroupIndex(group, -1);
    return true;
}

void LayerManager::swapLayer(RenderLayer* a, RenderLayer* b) {
    auto ia = std::find(mLayerList.begin(), mLayerList.end(), a);
    auto ib = std::find(mLayerList.begin(), mLayerList.end(), b);
    if (ia == mLayerList.end() || ib == mLayerList.end()) return;
    std::iter_swap(ia, ib);
}

std::vector<RenderLayer*> LayerManager::layers() const { return {mLayerList.begin(), mLayerList.end()}; }

RenderLayer* LayerManager::layer(const std::string& id) const {
    if (id.empty()) return nullptr;
    for (RenderLayer* l : mLayerList) {
        if (l != nullptr && l->layerID() == id) return l;
    }
    return nullptr;
}

RenderLayer* LayerManager::nextLayer(const std::string& id) const {
    if (id.empty()) return nullptr;
    for (auto it = mLayerList.begin(); it != mLayerList.end(); ++it) {
        if (*it != nullptr && (*it)->layerID() == id) {
            auto next = std::next(it);
            return next == mLayerList.end() ? nullptr : *next;
        }
    }
    return nullptr;
}

RenderLayer* LayerManager::lastLayer(const std::string& id) const {
    if (id.empty()) return nullptr;
    for (auto it = mLayerList.rbegin(); it != mLayerList.rend(); ++it) {
        if (*it != nullptr && (*it)->layerID() == id) {
            auto before = std::next(it);
            return before == mLayerList.rend() ? nullptr : *before;
        }
    }
    return nullptr;
}

LayerGroupType LayerManager::layerGroup(const std::string& id) const {
    const RenderLayer* found = layer(id);
    return found == nullptr ? LayerGroupTypeNone : groupOfIndex(indexOf(found), nullptr);
}

void LayerManager::clearGroup(LayerGroupType group) {
    if (!validGroup(group)) return;
    const std::vector<int> range = groupRange(group);
    if (range[1] > range[0]) {
        auto first = mLayerList.begin();
        std::advance(first, range[0]);
        auto last = first;
        std::advance(last, range[1] - range[0]);
        mLayerList.erase(first, last);
    }
    updateGroupIndex(group, range[0] - range[1]);
}

void LayerManager::clearLayer() {
    mLayerList.clear();
    resetGroup();
}

void LayerManager::clearLayerSource() {
    for (RenderLayer* l : mLayerList) {
        if (l != nullptr && (l->layerType() & RenderLayer::kTypeAV) != 0) {
            if (auto* av = dynamic_cast<RenderAVLayer*>(l)) av->setAVSource(nullptr);
        }
    }
}

void LayerManager::layerAdded(RenderLayer*) {}

void LayerManager::layerRemoved(RenderLayer*) {}

}  // namespace Orrin::Core
