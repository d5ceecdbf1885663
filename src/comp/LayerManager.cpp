/*
 * Keeps the layer stack as six linked lists, one per group, and a map from each layer to its group
 * and list node. Both change together: place() and unplace() are the pair the adding, moving and
 * removing methods go through, and the clearing methods empty the two side by side. A full walk
 * visits the lists from the first group to the last, which gives the drawing order. The map makes
 * lookup by pointer quick, while lookup by id walks the lists.
 */
#include "comp/LayerManager.h"

#include <iterator>
#include <utility>

#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"

namespace Orrin::Core {

LayerManager::LayerManager() = default;

LayerManager::~LayerManager() {
    for (Band& layers : mBands) {
        for (RenderLayer* layer : layers) delete layer;
        layers.clear();
    }
    mPlaces.clear();
}

std::vector<int> LayerManager::groupRange(LayerGroupType group) const {
    if (!validGroup(group)) return {0, 0};
    // A group starts where the sizes of all lower groups add up to. With 2, 0 and 3 layers in
    // groups 1 to 3, group 3 gives {2, 5} and the empty group 2 gives {2, 2}.
    int start = 0;
    for (int g = LayerGroupTypeFirst; g < group; ++g) {
        start += static_cast<int>(mBands[static_cast<size_t>(g - LayerGroupTypeFirst)].size());
    }
    return {start, start + static_cast<int>(mBands[static_cast<size_t>(group - LayerGroupTypeFirst)].size())};
}

void LayerManager::place(RenderLayer* layer, LayerGroupType group, Band::iterator before) {
    // List and map are both up to date before layerAdded runs, so an override can already look the
    // layer up. A move within the list ends here too and reports layerAdded without a layerRemoved
    // before it.
    mPlaces[layer] = Place{group, band(group).insert(before, layer)};
    layerAdded(layer);
}

void LayerManager::unplace(RenderLayer* layer) {
    auto found = mPlaces.find(layer);
    if (found == mPlaces.end()) return;
    band(found->second.group).erase(found->second.at);
    mPlaces.erase(found);
}

void LayerManager::addLayer(RenderLayer* layer, bool atGroupStart, LayerGroupType group) {
    if (layer == nullptr || !validGroup(group)) return;
    if (RenderComp* owner = layer->parentComp()) {
        // The layer leaves its owner before begin() or end() is read below. The owner may be this
        // very list, and begin() could then be the node that is about to be erased.
        static_cast<LayerManager*>(owner)->removeLayer(layer);
    }
    Band& layers = band(group);
    place(layer, group, atGroupStart ? layers.begin() : layers.end());
}

void LayerManager::insertLayerAt(RenderLayer* layer, unsigned long index, LayerGroupType group) {
    if (layer == nullptr || !validGroup(group)) return;
    // Held twice, the layer would be drawn twice and deleted twice.
    unplace(layer);
    Band& layers = band(group);
    auto before = layers.begin();
    // Walking to the index costs time in proportion to it; the group's end is taken directly.
    if (index < layers.size()) {
        std::advance(before, static_cast<long>(index));
    } else {
        before = layers.end();
    }
    place(layer, group, before);
}

void LayerManager::insetLayerAbove(RenderLayer* layer, RenderLayer* reference) {
    if (layer == nullptr || layer == reference) return;
    auto found = mPlaces.find(reference);
    if (found == mPlaces.end()) return;
    // Erasing one map entry leaves iterators to the others valid, so found still describes the
    // reference.
    unplace(layer);
    // The node after the reference is read only now: before unplace() it could have been the
    // layer's own node.
    place(layer, found->second.group, std::next(found->second.at));
}

void LayerManager::insetLayerBelow(RenderLayer* layer, RenderLayer* reference) {
    if (layer == nullptr || layer == reference) return;
    auto found = mPlaces.find(reference);
    if (found == mPlaces.end()) return;
    unplace(layer);
    place(layer, found->second.group, found->second.at);
}

bool LayerManager::removeLayer(RenderLayer* layer) {
    if (mPlaces.find(layer) == mPlaces.end()) return false;
    unplace(layer);
    layerRemoved(layer);
    return true;
}

void LayerManager::swapLayer(RenderLayer* a, RenderLayer* b) {
    auto ia = mPlaces.find(a);
    auto ib = mPlaces.find(b);
    if (ia == mPlaces.end() || ib == mPlaces.end() || a == b) return;
    // The nodes stay where they are and exchange their layers.
    *ia->second.at = b;
    *ib->second.at = a;
    // Each node now holds the other layer, so the map entries, group included, must change hands
    // as well.
    std::swap(ia->second, ib->second);
}

std::vector<RenderLayer*> LayerManager::layers() const {
    std::vector<RenderLayer*> all;
    all.reserve(mPlaces.size());
    for (const Band& layers : mBands) all.insert(all.end(), layers.begin(), layers.end());
    return all;
}

RenderLayer* LayerManager::layer(const std::string& id) const {
    if (id.empty()) return nullptr;
    for (const Band& layers : mBands) {
        for (RenderLayer* l : layers) {
            if (l != nullptr && l->layerID() == id) return l;
        }
    }
    return nullptr;
}

RenderLayer* LayerManager::nextLayer(const std::string& id) const {
    if (id.empty()) return nullptr;
    bool found = false;
    for (const Band& layers : mBands) {
        for (RenderLayer* l : layers) {
            // The flag outlives the end of a band, so the layer after the last one of a group is
            // the first of the next group that has any.
            if (found) return l;
            found = l != nullptr && l->layerID() == id;
        }
    }
    return nullptr;
}

RenderLayer* LayerManager::lastLayer(const std::string& id) const {
    if (id.empty()) return nullptr;
    bool found = false;
    for (auto band = mBands.rbegin(); band != mBands.rend(); ++band) {
        for (auto it = band->rbegin(); it != band->rend(); ++it) {
            if (found) return *it;
            found = *it != nullptr && (*it)->layerID() == id;
        }
    }
    return nullptr;
}

LayerGroupType LayerManager::layerGroup(const std::string& id) const {
    const RenderLayer* found = layer(id);
    if (found == nullptr) return LayerGroupTypeNone;
    return mPlaces.at(found).group;
}

void LayerManager::clearGroup(LayerGroupType group) {
    if (!validGroup(group)) return;
    Band& layers = band(group);
    // The map entries go first, while the band still lists which layers to forget.
    for (const RenderLayer* l : layers) mPlaces.erase(l);
    layers.clear();
}

void LayerManager::clearLayer() {
    for (Band& layers : mBands) layers.clear();
    mPlaces.clear();
}

void LayerManager::clearLayerSource() {
    for (const Band& layers : mBands) {
        for (RenderLayer* l : layers) {
            if (l != nullptr && (l->layerType() & RenderLayer::kTypeAV) != 0) {
                if (auto* av = dynamic_cast<RenderAVLayer*>(l)) av->setAVSource(nullptr);
            }
        }
    }
}

void LayerManager::layerAdded(RenderLayer*) {}

void LayerManager::layerRemoved(RenderLayer*) {}

}  // namespace Orrin::Core
