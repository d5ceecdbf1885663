/*
 * Flattens a segment's layer tree into two parallel lists, source compositions and the layers
 * showing them, which the file assignment and the lookups by path then walk by index. The lists
 * don't follow later edits of the tree, so loadSourceComps must run again after layers change and
 * before files are handed out.
 */
#include "render/DynamicSegmentComp.h"

#include <algorithm>

#include "comp/CompTreeQuery.h"
#include "comp/RenderAVLayer.h"
#include "render/DynamicSourceComp.h"
#include "source/AVSource.h"

namespace Orrin::Core {

DynamicSegmentComp::DynamicSegmentComp(RenderComp* parent, const std::string& name)
    : DynamicComp(parent, name, DynamicElementSegment) {}

DynamicSegmentComp::DynamicSegmentComp(RenderComp* parent, const std::string& name, DynamicElementType element)
    : DynamicComp(parent, name, element) {}

// The other segment's lists are not copied, as they point into its own layers; the base has
// finished copying when the body searches the new tree.
DynamicSegmentComp::DynamicSegmentComp(const DynamicSegmentComp& other) : DynamicComp(other) { loadSourceComps(); }

DynamicSegmentComp::DynamicSegmentComp(const DynamicSegmentComp& other, std::map<std::string, std::string>& keyMap)
    : DynamicComp(other, keyMap) {
    loadSourceComps();
}

namespace {

// Walks comp's layers in order: a layer that shows a dynamic source composition (one that shows a
// user file) appends it with the layer, unless a composition of that name is listed already; a
// layer that shows any other nested composition leads into it the same way.
void digDynamicSources(RenderComp* comp, std::vector<DynamicSourceComp*>& comps, std::vector<RenderAVLayer*>& layers,
                       int depth) {
    // The depth limit ends the recursion even if compositions nest in a cycle; sources deeper than
    // that stay unlisted.
    if (comp == nullptr || depth >= CompTreeQuery::kMaxDepth) return;
    for (RenderLayer* layer : comp->layers()) {
        RenderComp* nested = CompTreeQuery::nestedComp(layer);
        if (nested == nullptr) continue;
        // Segments answer isDynamic too, so the cast decides.
        auto* source = nested->isDynamic() ? dynamic_cast<DynamicSourceComp*>(nested) : nullptr;
        if (source == nullptr) {
            digDynamicSources(nested, comps, layers, depth + 1);
            continue;
        }
        // Layers showing A, B, A give the list A, B: A takes one file, and its second layer is not
        // recorded.
        const bool listed = std::any_of(comps.begin(), comps.end(),
                                        [source](const DynamicSourceComp* c) { return c->name() == source->name(); });
        if (listed) continue;
        // Pushed as a pair, so that one index serves both lists.
        comps.push_back(source);
        layers.push_back(static_cast<RenderAVLayer*>(layer));
    }
}

}  // namespace

void DynamicSegmentComp::loadSourceComps() {
    mSourceComps.clear();
    mSourceLayers.clear();
    digDynamicSources(this, mSourceComps, mSourceLayers, 0);
}

DynamicSourceComp* DynamicSegmentComp::getSourceForFile(const std::string& path) const {
    // An empty path would otherwise match a composition whose file is empty.
    if (path.empty()) return nullptr;
    for (DynamicSourceComp* comp : mSourceComps) {
        if (comp->sourceFile() == path) return comp;
    }
    return nullptr;
}

void DynamicSegmentComp::getSourcesForFile(const std::string& path, std::vector<DynamicSourceComp*>& out) const {
    if (path.empty()) return;
    for (DynamicSourceComp* comp : mSourceComps) {
        if (comp->sourceFile() == path) out.push_back(comp);
    }
}

RenderAVLayer* DynamicSegmentComp::getLayerForFile(const std::string& path) const {
    if (path.empty()) return nullptr;
    for (size_t i = 0; i < mSourceComps.size(); ++i) {
        if (mSourceComps[i]->sourceFile() == path) return mSourceLayers[i];
    }
    return nullptr;
}

void DynamicSegmentComp::getLayerForFile(const std::string& path, std::vector<RenderAVLayer*>& out) const {
    if (path.empty()) return;
    for (size_t i = 0; i < mSourceComps.size(); ++i) {
        if (mSourceComps[i]->sourceFile() != path) continue;
        AVSource* source = mSourceLayers[i]->layerSource();
        if (source == nullptr) continue;
        // Appends without clearing or removing duplicates, so compositions sharing a source repeat
        // its layers.
        for (RenderAVLayer* user : source->passesUseThisSource()) out.push_back(user);
    }
}

void DynamicSegmentComp::setReplaceableFiles(const std::vector<WyReplaceableAssetInfo>& files,
                                             std::vector<RenderAVLayer*>* layers) {
    // Reset before the count check, so a refused call still leaves one null per file. With 3
    // compositions, 2 files change nothing and give two nulls; 5 files fill entries 0 to 2 and
    // leave 3 and 4 null.
    if (layers != nullptr) layers->assign(files.size(), nullptr);
    if (files.size() < mSourceComps.size()) return;
    for (size_t i = 0; i < mSourceComps.size(); ++i) {
        mSourceComps[i]->setNewSourceFile(files[i], DynamicSourceComp::defaultStartTime());
        if (layers != nullptr) (*layers)[i] = mSourceLayers[i];
    }
}

}  // namespace Orrin::Core
